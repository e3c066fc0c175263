#include "CBezierVector.h"

#include "PlxByteIO.h"
#include "PlxCoverageRaster.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

CSblLib* CBezierVector::m_slib = nullptr;

namespace {

double Dist(LFPOINT a, LFPOINT b) { return std::hypot(a.x - b.x, a.y - b.y); }
LFPOINT Lerp(LFPOINT a, LFPOINT b, double t) { return LFPOINT{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
bool Finite(LFPOINT p) { return std::isfinite(p.x) && std::isfinite(p.y); }

LFRECT BoxOf(LFPOINT p) { return LFRECT{p.x, p.y, p.x, p.y}; }
void Grow(LFRECT& r, LFPOINT p) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
}
LFRECT Normalised(const LFRECT& r) {
    return LFRECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                  std::max(r.top, r.bottom)};
}
bool InRect(LFPOINT p, const LFRECT& r) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

// Proper or touching intersection of segments p1-p2 and q1-q2.
bool SegmentsCross(LFPOINT p1, LFPOINT p2, LFPOINT q1, LFPOINT q2) {
    auto orient = [](LFPOINT a, LFPOINT b, LFPOINT c) {
        double v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        return (v > 0) - (v < 0);
    };
    auto onSeg = [](LFPOINT a, LFPOINT b, LFPOINT c) {
        return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
               c.y <= std::max(a.y, b.y);
    };
    int o1 = orient(p1, p2, q1), o2 = orient(p1, p2, q2), o3 = orient(q1, q2, p1), o4 = orient(q1, q2, p2);
    if (o1 != o2 && o3 != o4) return true;
    if (o1 == 0 && onSeg(p1, p2, q1)) return true;
    if (o2 == 0 && onSeg(p1, p2, q2)) return true;
    if (o3 == 0 && onSeg(q1, q2, p1)) return true;
    if (o4 == 0 && onSeg(q1, q2, p2)) return true;
    return false;
}

bool IsStraight(const CBezierPoint& a, const CBezierPoint& b) { return a.Fwd() == a.Anchor() && b.Bwd() == b.Anchor(); }

// What flattening one path's segments at a scale and tolerance works out once for all of them
// (each segment would otherwise divide for both).
struct SegmentSetup {
    double scale, tol, minStep;
    bool shortAsLine;
    double k;      // 0.75 / tol (tol at least 1e-3): PiecesFor
    double lineR2; // how near its chord (squared) both controls of a curve drawn as the chord lie
    SegmentSetup(double s, double t, double m, bool shortLine)
        : scale(s), tol(t), minStep(m), shortAsLine(shortLine), k(0.75 / std::max(t, 1e-3)) {
        const double r = t / (0.75 * s);
        lineR2 = r * r;
    }
};

// Number of line pieces that keep a cubic within tol of its chords (scale applied).
inline int PiecesFor(LFPOINT p0, LFPOINT c0, LFPOINT c1, LFPOINT p1, const SegmentSetup& set) {
    double ax = p0.x - 2 * c0.x + c1.x, ay = p0.y - 2 * c0.y + c1.y;
    double bx = c0.x - 2 * c1.x + p1.x, by = c0.y - 2 * c1.y + p1.y;
    // n = ceil(sqrt(0.75 * dd / tol)) with dd the larger second difference, scaled; the small
    // counts that zoomed-out drawing needs are found without a square root.
    const double dd2 = std::max(ax * ax + ay * ay, bx * bx + by * by) * set.scale * set.scale;
    const double k = set.k;
    const double q2 = dd2 * k * k; // (0.75 dd / tol)^2
    if (!std::isfinite(q2)) return 1;
    if (q2 <= 1.0) return 1;
    if (q2 <= 16.0) return 2;
    if (q2 <= 81.0) return 3;
    if (q2 <= 256.0) return 4;
    double n = std::ceil(std::sqrt(std::sqrt(q2)));
    return static_cast<int>(std::clamp(n, 1.0, 256.0));
}

// Whether (px, py) lies within sqrt(r2) of the segment from (ax, ay) along (dx, dy), len2 its
// squared length. No division: the drawing loops call this for every point.
inline bool NearSegment(double px, double py, double ax, double ay, double dx, double dy, double len2, double r2) {
    const double ex = px - ax, ey = py - ay;
    const double dot = ex * dx + ey * dy;
    if (dot <= 0 || len2 <= 0) return ex * ex + ey * ey <= r2;
    if (dot >= len2) {
        const double fx = ex - dx, fy = ey - dy;
        return fx * fx + fy * fy <= r2;
    }
    const double cross = ex * dy - ey * dx;
    return cross * cross <= r2 * len2;
}

// The same answer as NearSegment, every case worked out and one taken without a branch: the
// flattening asks it of points whose side of the segment follows no pattern.
inline bool NearSegmentAll(double px, double py, double ax, double ay, double dx, double dy, double len2, double r2) {
    const double ex = px - ax, ey = py - ay;
    const double dot = ex * dx + ey * dy;
    const double fx = ex - dx, fy = ey - dy;
    const double cross = ex * dy - ey * dx;
    const bool before = (dot <= 0) | (len2 <= 0), after = dot >= len2;
    const bool nearA = ex * ex + ey * ey <= r2, nearB = fx * fx + fy * fy <= r2, nearLine = cross * cross <= r2 * len2;
    return (before & nearA) | (!before & after & nearB) | (!before & !after & nearLine);
}

// Appends (x, y) unless it lies within minStep (on both axes) of the last point.
template <class Buf> inline void AppendPoint(Buf& out, double x, double y, double minStep) {
    if (minStep > 0 && !out.empty()) {
        const QPointF& l = out.back();
        if (std::abs(l.x() - x) < minStep && std::abs(l.y() - y) < minStep) return;
    }
    out.push_back(QPointF(x, y));
}

// Appends the segment a-b (without its first point) to out, scaled. With minStep > 0 points
// closer than that to the previous one are left out (drawing at small zooms).
template <class Buf>
inline void AppendSegment(Buf& out, const LFPOINT p0, const LFPOINT c0, const LFPOINT c1, const LFPOINT p1,
                          const SegmentSetup& set) {
    const double scale = set.scale, minStep = set.minStep;
    if (c0 == p0 && c1 == p1) {
        AppendPoint(out, p1.x * scale, p1.y * scale, minStep);
        return;
    }
    // Every point of the curve is a weighted mean of its four points in which the two controls
    // weigh at most 3/4 together, so it lies within 3/4 of the controls' distance from the
    // chord: when that is within the tolerance, the chord alone will do.
    if (set.shortAsLine) {
        const double dx = p1.x - p0.x, dy = p1.y - p0.y, len2 = dx * dx + dy * dy;
        const double r2 = set.lineR2;
        if (NearSegmentAll(c0.x, c0.y, p0.x, p0.y, dx, dy, len2, r2) & NearSegmentAll(c1.x, c1.y, p0.x, p0.y, dx, dy, len2, r2)) {
            AppendPoint(out, p1.x * scale, p1.y * scale, minStep);
            return;
        }
    }
    const int n = PiecesFor(p0, c0, c1, p1, set);
    // Forward differences of P(t) = A t^3 + B t^2 + C t + p0, stepping t by 1/n.
    const double h = 1.0 / n, h2 = h * h, h3 = h2 * h;
    const double Ax = p1.x - p0.x + 3 * (c0.x - c1.x), Ay = p1.y - p0.y + 3 * (c0.y - c1.y);
    const double Bx = 3 * (p0.x - 2 * c0.x + c1.x), By = 3 * (p0.y - 2 * c0.y + c1.y);
    const double Cx = 3 * (c0.x - p0.x), Cy = 3 * (c0.y - p0.y);
    double fx = p0.x, fy = p0.y;
    double dfx = Ax * h3 + Bx * h2 + Cx * h, dfy = Ay * h3 + By * h2 + Cy * h;
    double ddfx = 6 * Ax * h3 + 2 * Bx * h2, ddfy = 6 * Ay * h3 + 2 * By * h2;
    const double dddfx = 6 * Ax * h3, dddfy = 6 * Ay * h3;
    for (int i = 1; i < n; ++i) {
        fx += dfx;
        fy += dfy;
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        AppendPoint(out, fx * scale, fy * scale, minStep);
    }
    // The segment ends exactly on its anchor, whatever the rounding of the differences.
    AppendPoint(out, p1.x * scale, p1.y * scale, minStep);
}
template <class Buf>
inline void AppendSegment(Buf& out, const CBezierPoint& a, const CBezierPoint& b, double scale, double tol,
                          double minStep = 0) {
    AppendSegment(out, a.Anchor(), a.Fwd(), b.Bwd(), b.Anchor(), SegmentSetup(scale, tol, minStep, false));
}

// Receives the points of a flattened path one by one and passes on only those that the
// polyline needs to stay within eps of every point it received: a point is left out when it,
// and the points left out since the last one passed on, lie within eps of the line from that
// last point to the next one. Linear in the points (runs of left-out points are bounded).
class PolylineReducer {
public:
    PolylineReducer(std::vector<QPointF>& out, double eps) : m_out(out), m_eps2(eps * eps) { m_out.clear(); }
    bool empty() const { return m_out.empty(); }
    const QPointF& back() const { return m_pending ? m_last : m_out.back(); }
    void push_back(const QPointF& q) {
        if (m_eps2 <= 0) {
            m_out.push_back(q);
        } else if (m_out.empty()) {
            m_out.push_back(q);
        } else if (!m_pending) {
            m_last = q;
            m_pending = true;
        } else if (m_run < kMaxRun && Fits(q)) {
            m_left[m_run++] = m_last;
            m_last = q;
        } else {
            m_out.push_back(m_last);
            m_run = 0;
            m_last = q;
        }
    }
    // Passes on the last point received (with eps 0 every point is passed on at once).
    void Finish() {
        if (m_pending) m_out.push_back(m_last);
        m_pending = false;
        m_run = 0;
    }

private:
    static constexpr int kMaxRun = 8;
    // Whether the pending point and those left out before it stay within eps of kept-to-q.
    bool Fits(const QPointF& q) const {
        const QPointF& a = m_out.back();
        const double ax = a.x(), ay = a.y(), dx = q.x() - ax, dy = q.y() - ay;
        const double len2 = dx * dx + dy * dy;
        // Every point is asked, without a branch on each answer.
        bool all = NearSegmentAll(m_last.x(), m_last.y(), ax, ay, dx, dy, len2, m_eps2);
        for (int i = 0; i < m_run; ++i) all &= NearSegmentAll(m_left[i].x(), m_left[i].y(), ax, ay, dx, dy, len2, m_eps2);
        return all;
    }

    std::vector<QPointF>& m_out;
    double m_eps2;
    QPointF m_last;        // the last point received, not yet passed on
    bool m_pending = false;
    int m_run = 0;         // points left out since the last one passed on (besides m_last)
    QPointF m_left[kMaxRun];
};

// The points of a path whose live anchors are given as (anchor, forward, backward) triples,
// side by side: the first anchor, then every segment to the next anchor, and for a closed path
// the segment back to the first. Reading the triples from one array rather than from the list's
// nodes is what makes flattening anew at another zoom cheap.
template <class Buf>
void FlattenTriples(Buf& out, const LFPOINT* t, size_t anchors, bool closed, double scale, double tol, double minStep,
                    bool shortAsLine) {
    if (anchors == 0) return;
    const SegmentSetup set(scale, tol, minStep, shortAsLine);
    out.push_back(QPointF(t[0].x * scale, t[0].y * scale));
    for (size_t i = 1; i < anchors; ++i) {
        const LFPOINT* a = t + 3 * (i - 1);
        const LFPOINT* b = t + 3 * i;
        AppendSegment(out, a[0], a[1], b[2], b[0], set);
    }
    if (closed && anchors > 1) {
        const LFPOINT* a = t + 3 * (anchors - 1);
        AppendSegment(out, a[0], a[1], t[2], t[0], set);
    }
}

// A thread's buffer that a very long path grew is given back rather than held for good.
template <class T> void ReleaseIfLarge(std::vector<T>& v) {
    if (v.capacity() > (size_t(1) << 18)) std::vector<T>().swap(v);
}

// The live anchors of a list as those triples.
void GatherTriples(const PlxList<CBezierPoint>& list, std::vector<LFPOINT>& out) {
    out.clear();
    list.ForEach([&](const CBezierPoint* b, PlxPos) {
        if (!b->IsRemoved()) out.insert(out.end(), {b->Anchor(), b->Fwd(), b->Bwd()});
    });
}

// The drawing flattening of the triples into pts (cleared first): with `reduced` curves near
// their chords become lines and points within eps of the line that replaces them are left out
// (FlattenReduced), else every point of a flattening to tol is kept (FlattenInto).
void FlattenForDrawing(std::vector<QPointF>& pts, const LFPOINT* t, size_t anchors, bool closed, double scale,
                       double tol, bool reduced, double eps) {
    if (reduced) {
        PolylineReducer out(pts, std::max(eps, 0.0));
        FlattenTriples(out, t, anchors, closed, scale, tol, 0.0, true);
        out.Finish();
    } else {
        pts.clear();
        FlattenTriples(pts, t, anchors, closed, scale, tol, 0.0, false);
    }
    if (closed && pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
}

double DistToPolyline(LFPOINT p, const QPolygonF& poly, bool closed) {
    if (poly.isEmpty()) return std::numeric_limits<double>::infinity();
    if (poly.size() == 1) return Dist(p, LFPOINT{poly[0].x(), poly[0].y()});
    double best = std::numeric_limits<double>::infinity();
    const qsizetype n = poly.size();
    const qsizetype last = closed ? n : n - 1;
    for (qsizetype i = 0; i < last; ++i) {
        const QPointF& a = poly[i];
        const QPointF& b = poly[(i + 1) % n];
        best = std::min(best, PlxDistanceToSegment(p, LFPOINT{a.x(), a.y()}, LFPOINT{b.x(), b.y()}));
    }
    return best;
}

// Even-odd rule on a polygon closed implicitly.
bool InsideEvenOdd(LFPOINT p, const QPolygonF& poly) {
    bool in = false;
    const qsizetype n = poly.size();
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const QPointF& a = poly[i];
        const QPointF& b = poly[j];
        if ((a.y() > p.y) != (b.y() > p.y)) {
            double x = (b.x() - a.x()) * (p.y - a.y()) / (b.y() - a.y()) + a.x();
            if (p.x < x) in = !in;
        }
    }
    return in;
}

Qt::PenStyle PenStyleOf(int32_t style) {
    switch (style & 0xF) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

Qt::BrushStyle BrushStyleOf(int32_t fillType) {
    switch (fillType) {
    case 1: return Qt::HorPattern;
    case 2: return Qt::VerPattern;
    case 3: return Qt::FDiagPattern;
    case 4: return Qt::BDiagPattern;
    case 5: return Qt::CrossPattern;
    case 6: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

QColor ColorOf(COLORREF c, int alpha) {
    return QColor(static_cast<int>(ColorR(c)), static_cast<int>(ColorG(c)), static_cast<int>(ColorB(c)),
                  std::clamp(alpha, 0, 255));
}

constexpr uint32_t kMaxPathText = 1u << 16;
// Stored coordinates beyond a billion pixels are taken as damage, not as drawing.
constexpr double kMaxStoredCoord = 1e9;

} // namespace

double PlxDistanceToSegment(LFPOINT p, LFPOINT a, LFPOINT b) {
    double vx = b.x - a.x, vy = b.y - a.y;
    double len2 = vx * vx + vy * vy;
    if (len2 <= 0 || !std::isfinite(len2)) return Dist(p, a);
    double t = ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2;
    t = std::clamp(t, 0.0, 1.0);
    return Dist(p, LFPOINT{a.x + t * vx, a.y + t * vy});
}

// ---------------------------------------------------------------------------------------------
// Attributes

void PlxPathAttr::Write(PlxByteWriter& w) const {
    w.U8(lineAlpha);
    w.I32(width);
    w.I32(style);
    w.U32(line);
    w.U8(transparency);
    w.U8(fillAlpha);
    w.U32(fill);
    w.I32(lineSymbol);
    w.I32(fillType);
}

bool PlxPathAttr::Read(PlxByteReader& r) {
    PlxPathAttr a;
    r.U8(a.lineAlpha);
    r.I32(a.width);
    r.I32(a.style);
    r.U32(a.line);
    r.U8(a.transparency);
    r.U8(a.fillAlpha);
    r.U32(a.fill);
    r.I32(a.lineSymbol);
    r.I32(a.fillType);
    if (!r.Ok()) return false;
    if (a.width < 0 || a.width > kMaxWidth) {
        r.Fail();
        return false;
    }
    *this = a;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Construction

CBezierVector::CBezierVector(int style, int width, int fillType, COLORREF line, COLORREF fill, CSblLib* lib)
    : CVectorShape(kPath), m_pLib(lib) {
    m_attr.style = style;
    m_attr.width = width;
    m_attr.fillType = fillType;
    m_attr.line = line;
    m_attr.fill = fill;
    m_textFont.lfHeight = 1200;
}

CBezierVector::CBezierVector(const CBezierVector& o)
    : CVectorShape(o), m_pLib(o.m_pLib), m_bClosed(o.m_bClosed), m_bEdit(o.m_bEdit), m_bPtSelected(o.m_bPtSelected),
      m_nForm(o.m_nForm), m_bMarquee(o.m_bMarquee), m_bRgnActive(o.m_bRgnActive), m_text(o.m_text),
      m_textFont(o.m_textFont), m_crText(o.m_crText), m_attr(o.m_attr), m_rcBorder(o.m_rcBorder),
      m_rcCtrl(o.m_rcCtrl) {
    o.List().ForEach([&](CBezierPoint* p, PlxPos) { m_pointList.AddTail(new CBezierPoint(*p)); });
}

CBezierVector::~CBezierVector() = default;

std::unique_ptr<CVectorShape> CBezierVector::CloneShape() const { return std::make_unique<CBezierVector>(*this); }

void CBezierVector::AttachRegistry(CObjectRegistry* reg) {
    CVectorShape::AttachRegistry(reg);
    List().ForEach([&](CBezierPoint* p, PlxPos) { p->AttachRegistry(reg); });
}

PlxPos CBezierVector::AddTail(CBezierPoint* p) {
    if (!p) return 0;
    p->AttachRegistry(m_reg);
    return ChangeList().AddTail(p);
}

CBezierPoint* CBezierVector::CloneBP(const CBezierPoint* p) const {
    if (!p) return nullptr;
    auto* c = new CBezierPoint(*p);
    c->AttachRegistry(m_reg);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Live neighbours

PlxPos CBezierVector::LiveHead() const {
    PlxPos p = List().GetHeadPosition();
    while (p && List().GetAt(p)->IsRemoved()) p = List().Next(p);
    return p;
}

PlxPos CBezierVector::LiveTail() const {
    PlxPos p = List().GetTailPosition();
    while (p && List().GetAt(p)->IsRemoved()) p = List().Prev(p);
    return p;
}

size_t CBezierVector::LiveCount() const {
    size_t n = 0;
    List().ForEach([&](CBezierPoint* p, PlxPos) { n += p->IsRemoved() ? 0 : 1; });
    return n;
}

PlxPos CBezierVector::LiveNext(PlxPos pos) const {
    if (!List().IsValid(pos)) return 0;
    PlxPos p = List().Next(pos);
    while (p && List().GetAt(p)->IsRemoved()) p = List().Next(p);
    if (!p && m_bClosed) {
        p = LiveHead();
        if (p == pos) return 0;
    }
    return p;
}

PlxPos CBezierVector::LivePrev(PlxPos pos) const {
    if (!List().IsValid(pos)) return 0;
    PlxPos p = List().Prev(pos);
    while (p && List().GetAt(p)->IsRemoved()) p = List().Prev(p);
    if (!p && m_bClosed) {
        p = LiveTail();
        if (p == pos) return 0;
    }
    return p;
}

template <class F> void CBezierVector::ForEachSegment(F&& f) const {
    PlxPos first = LiveHead();
    if (!first) return;
    PlxPos a = first;
    for (;;) {
        PlxPos b = List().Next(a);
        while (b && List().GetAt(b)->IsRemoved()) b = List().Next(b);
        if (!b) break;
        f(*List().GetAt(a), *List().GetAt(b), a);
        a = b;
    }
    if (m_bClosed && a != first) f(*List().GetAt(a), *List().GetAt(first), a);
}

// ---------------------------------------------------------------------------------------------
// Geometry

LFPOINT CBezierVector::GetPoint(const LFPOINT& p0, const LFPOINT& c0, const LFPOINT& c1, const LFPOINT& p1, double t) {
    double u = 1.0 - t;
    double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return LFPOINT{b0 * p0.x + b1 * c0.x + b2 * c1.x + b3 * p1.x, b0 * p0.y + b1 * c0.y + b2 * c1.y + b3 * p1.y};
}

LFPOINT CBezierVector::GetPoint(PlxPos pos, double t) const {
    const CBezierPoint* a = List().GetAt(pos);
    if (!a) return LFPOINT{};
    PlxPos nb = LiveNext(pos);
    const CBezierPoint* b = List().GetAt(nb);
    if (!b || b == a) return a->Anchor();
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, 0.0, 1.0);
    return GetPoint(a->Anchor(), a->Fwd(), b->Bwd(), b->Anchor(), t);
}

std::vector<QPolygonF> CBezierVector::Flatten(double scale, double tolPx) const {
    std::vector<QPolygonF> out;
    QPolygonF poly;
    FlattenInto(poly, scale, tolPx);
    if (!poly.isEmpty()) out.push_back(std::move(poly));
    return out;
}

QPainterPath CBezierVector::ToPainterPath(double scale) const {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    PlxPos head = LiveHead();
    if (!head) return path;
    const CBezierPoint* h = List().GetAt(head);
    path.moveTo(h->Anchor().x * scale, h->Anchor().y * scale);
    ForEachSegment([&](const CBezierPoint& a, const CBezierPoint& b, PlxPos) {
        if (IsStraight(a, b)) path.lineTo(b.Anchor().x * scale, b.Anchor().y * scale);
        else
            path.cubicTo(a.Fwd().x * scale, a.Fwd().y * scale, b.Bwd().x * scale, b.Bwd().y * scale,
                         b.Anchor().x * scale, b.Anchor().y * scale);
    });
    if (m_bClosed) path.closeSubpath();
    return path;
}

std::vector<QPoint> CBezierVector::GetRegionPoints() const {
    std::vector<QPoint> pts;
    for (const QPolygonF& poly : Flatten(1.0, 0.5)) {
        for (const QPointF& q : poly) {
            double x = std::clamp(std::round(q.x()), -2.0e9, 2.0e9);
            double y = std::clamp(std::round(q.y()), -2.0e9, 2.0e9);
            QPoint ip(static_cast<int>(x), static_cast<int>(y));
            if (pts.empty() || pts.back() != ip) pts.push_back(ip);
        }
    }
    if (m_bClosed && pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
    return pts;
}

// ---------------------------------------------------------------------------------------------
// Boxes

// Exact bounds of the curve: the anchors and the points where a coordinate's derivative is 0.
static bool CurveBounds(const CBezierVector& v, LFRECT& r) {
    PlxPos head = v.LiveHead();
    if (!head) return false;
    r = BoxOf(v.GetAt(head)->Anchor());
    auto extremes = [](double p0, double c0, double c1, double p1, double out[2]) {
        double a = -p0 + 3 * c0 - 3 * c1 + p1, b = 2 * (p0 - 2 * c0 + c1), c = c0 - p0;
        int n = 0;
        if (std::abs(a) < 1e-12) {
            if (std::abs(b) > 1e-12) out[n++] = -c / b;
        } else {
            double disc = b * b - 4 * a * c;
            if (disc >= 0) {
                double sq = std::sqrt(disc);
                out[n++] = (-b + sq) / (2 * a);
                out[n++] = (-b - sq) / (2 * a);
            }
        }
        return n;
    };
    for (PlxPos pa = head; pa;) {
        PlxPos pb = v.LiveNext(pa);
        if (!pb || (pb == head && !v.m_bClosed)) break;
        const CBezierPoint& a = *v.GetAt(pa);
        const CBezierPoint& b = *v.GetAt(pb);
        Grow(r, b.Anchor());
        double ts[4];
        int n = extremes(a.Anchor().x, a.Fwd().x, b.Bwd().x, b.Anchor().x, ts);
        n += extremes(a.Anchor().y, a.Fwd().y, b.Bwd().y, b.Anchor().y, ts + n);
        for (int i = 0; i < n; ++i)
            if (ts[i] > 0 && ts[i] < 1) Grow(r, CBezierVector::GetPoint(a.Anchor(), a.Fwd(), b.Bwd(), b.Anchor(), ts[i]));
        if (pb == head) break; // closing segment done
        pa = pb;
    }
    return true;
}

namespace {
// Bit for bit: a box that stays as it was records no change.
bool SameBox(const LFRECT& a, const LFRECT& b) { return std::memcmp(&a, &b, sizeof(LFRECT)) == 0; }
} // namespace

void CBezierVector::UpdateBorderBox() {
    LFRECT r{};
    const LFRECT box = CurveBounds(*this, r) ? r : LFRECT{};
    if (SameBox(box, m_rcBorder)) return;
    m_rcBorder = box;
    Changed();
}

void CBezierVector::UpdateAnCtrlBox() {
    bool any = false;
    LFRECT r{};
    List().ForEach([&](CBezierPoint* p, PlxPos) {
        if (p->IsRemoved()) return;
        for (LFPOINT q : {p->Anchor(), p->Fwd(), p->Bwd()}) {
            if (!any) r = BoxOf(q), any = true;
            else Grow(r, q);
        }
    });
    if (SameBox(r, m_rcCtrl)) return;
    m_rcCtrl = r;
    Changed();
}

LFRECT CBezierVector::GetAnchorBox(PlxPos pos) const {
    const CBezierPoint* p = List().GetAt(pos);
    if (!p) return LFRECT{};
    LFRECT r = BoxOf(p->Anchor());
    Grow(r, p->Fwd());
    Grow(r, p->Bwd());
    return r;
}

bool CBezierVector::GetInvaRect(LFRECT& out, int toolType) const {
    if (m_bRemoved || !LiveHead()) return false;
    if (toolType == 6 && !IsBSelected() && !m_bPtSelected) return false;
    out = PlxUnion(m_rcCtrl, m_rcBorder);
    return true;
}

LFRECT CBezierVector::GetBox() const { return PlxUnion(m_rcCtrl, m_rcBorder); }

// ---------------------------------------------------------------------------------------------
// Hit tests

static int AnchorFlag(const CBezierVector& v, PlxPos pos) {
    if (!v.m_bClosed) {
        if (pos == v.LiveHead()) return kPlfHead;
        if (pos == v.LiveTail()) return kPlfTail;
    }
    return kPlfInner;
}

bool CBezierVector::GetAnCtrlPt(LFPOINT pt, PlxPos& pos, int& flag, double tol) const {
    flag = kPlfNone;
    if (!Finite(pt)) return false;
    for (PlxPos p = List().GetHeadPosition(); p; p = List().Next(p)) {
        const CBezierPoint* b = List().GetAt(p);
        if (!b->IsRemoved() && Dist(b->Anchor(), pt) <= tol) {
            pos = p;
            flag = AnchorFlag(*this, p);
            return true;
        }
    }
    for (PlxPos p = List().GetHeadPosition(); p; p = List().Next(p)) {
        const CBezierPoint* b = List().GetAt(p);
        if (b->IsRemoved()) continue;
        if (b->m_bFwdShown && !(b->Fwd() == b->Anchor()) && Dist(b->Fwd(), pt) <= tol) {
            pos = p;
            flag = kPlfForward;
            return true;
        }
        if (b->m_bBwdShown && !(b->Bwd() == b->Anchor()) && Dist(b->Bwd(), pt) <= tol) {
            pos = p;
            flag = kPlfBackward;
            return true;
        }
    }
    return false;
}

bool CBezierVector::GetPointPos(LFPOINT pt, PlxPos& pos, int& flag, double tol) const {
    if (GetAnCtrlPt(pt, pos, flag, tol)) return true;
    flag = kPlfNone;
    if (!Finite(pt)) return false;
    bool hit = false;
    ForEachSegment([&](const CBezierPoint& a, const CBezierPoint& b, PlxPos posA) {
        if (hit) return;
        QPolygonF seg;
        seg.append(QPointF(a.Anchor().x, a.Anchor().y));
        AppendSegment(seg, a, b, 1.0, 0.1);
        if (DistToPolyline(pt, seg, false) <= tol) {
            hit = true;
            pos = posA;
        }
    });
    if (hit) flag = kPlfSegment;
    return hit;
}

bool CBezierVector::GetHdOrTL(LFPOINT pt, PlxPos& pos, int& flag, double tol) const {
    flag = kPlfNone;
    if (m_bClosed || !Finite(pt)) return false;
    PlxPos h = LiveHead(), t = LiveTail();
    if (h && Dist(List().GetAt(h)->Anchor(), pt) <= tol) {
        pos = h;
        flag = kPlfHead;
        return true;
    }
    if (t && Dist(List().GetAt(t)->Anchor(), pt) <= tol) {
        pos = t;
        flag = kPlfTail;
        return true;
    }
    return false;
}

bool CBezierVector::IsPtInArea(LFPOINT pt, double tol) const {
    if (!Finite(pt)) return false;
    auto polys = Flatten(1.0, 0.1);
    if (polys.empty()) return false;
    const QPolygonF& poly = polys.front();
    if ((m_bClosed || m_attr.fillType != kFillNone) && poly.size() >= 3 && InsideEvenOdd(pt, poly)) return true;
    double halfWidth = PlxTextMeasure::LPToPixels(std::max(0, m_attr.width)) / 2.0;
    return DistToPolyline(pt, poly, m_bClosed) <= tol + halfWidth;
}

bool CBezierVector::CurveInRect(const LFRECT& rcIn) {
    LFRECT rc = Normalised(rcIn);
    bool any = false;
    List().ForEach([&](CBezierPoint* p, PlxPos) {
        if (p->IsRemoved() || !InRect(p->Anchor(), rc)) return;
        p->m_bSelected = true;
        p->m_bFwdShown = true;
        p->m_bBwdShown = true;
        any = true;
    });
    if (any) SetPtSelected(true);
    return any;
}

bool CBezierVector::CurveInterRect(const LFRECT& rcIn) {
    LFRECT rc = Normalised(rcIn);
    auto polys = Flatten(1.0, 0.1);
    if (polys.empty()) return false;
    const QPolygonF& poly = polys.front();
    const LFPOINT c[4] = {{rc.left, rc.top}, {rc.right, rc.top}, {rc.right, rc.bottom}, {rc.left, rc.bottom}};
    bool hit = false;
    const qsizetype n = poly.size();
    for (qsizetype i = 0; i < n && !hit; ++i)
        if (InRect(LFPOINT{poly[i].x(), poly[i].y()}, rc)) hit = true;
    const qsizetype last = m_bClosed ? n : n - 1;
    for (qsizetype i = 0; i < last && !hit; ++i) {
        LFPOINT a{poly[i].x(), poly[i].y()};
        LFPOINT b{poly[(i + 1) % n].x(), poly[(i + 1) % n].y()};
        for (int e = 0; e < 4 && !hit; ++e)
            if (SegmentsCross(a, b, c[e], c[(e + 1) % 4])) hit = true;
    }
    if (hit) SetSelected(true);
    return hit;
}

// ---------------------------------------------------------------------------------------------
// Selection

void CBezierVector::UnSelectAllPt(int anchors, int pathFlag, int fwd, int bwd) {
    List().ForEach([&](CBezierPoint* p, PlxPos) {
        if (anchors) p->m_bSelected = false;
        if (fwd) p->m_bFwdShown = false;
        if (bwd) p->m_bBwdShown = false;
    });
    if (pathFlag) SetPtSelected(false);
}

void CBezierVector::SetCtrlPole(PlxPos pos, int segment, int on) {
    CBezierPoint* p = List().GetAt(pos);
    if (!p) return;
    if (segment) {
        p->m_bFwdShown = on != 0;
        if (CBezierPoint* n = List().GetAt(LiveNext(pos))) n->m_bBwdShown = on != 0;
    } else {
        p->m_bSelected = on != 0;
        p->m_bFwdShown = on != 0;
        p->m_bBwdShown = on != 0;
    }
    if (on) SetPtSelected(true);
}

bool CBezierVector::IsBSelected() const {
    if (m_bSelected) return true;
    bool any = false;
    List().ForEach([&](CBezierPoint* p, PlxPos) { any = any || (!p->IsRemoved() && p->m_bSelected); });
    return any;
}

void CBezierVector::UnSelecte() {
    CVectorShape::UnSelecte();
    UnSelectAllPt(1, 1, 1, 1);
}

// ---------------------------------------------------------------------------------------------
// Edits

void CBezierVector::Reverse() {
    std::vector<CBezierPoint*> pts;
    PlxList<CBezierPoint>& list = ChangeList();
    while (!list.IsEmpty()) pts.push_back(list.Detach(list.GetHeadPosition()));
    for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
        (*it)->ExchangeHT();
        list.AddTail(*it);
    }
}

CBezierPoint* CBezierVector::AddAnchor(PlxPos pos, LFPOINT pt, PlxPos* posOut) {
    CBezierPoint* a = List().GetAt(pos);
    if (!a || a->IsRemoved()) return nullptr;
    CBezierPoint* b = List().GetAt(LiveNext(pos));
    if (!b || b == a) return nullptr;
    const LFPOINT p0 = a->Anchor(), c0 = a->Fwd(), c1 = b->Bwd(), p1 = b->Anchor();
    // Parameter of the curve point nearest to pt: coarse scan, then narrowing.
    double bestT = 0.5;
    if (Finite(pt)) {
        double bestD = std::numeric_limits<double>::infinity();
        const int kSteps = 64;
        for (int i = 0; i <= kSteps; ++i) {
            double t = static_cast<double>(i) / kSteps;
            double d = Dist(GetPoint(p0, c0, c1, p1, t), pt);
            if (d < bestD) bestD = d, bestT = t;
        }
        double lo = std::max(0.0, bestT - 1.0 / kSteps), hi = std::min(1.0, bestT + 1.0 / kSteps);
        for (int it = 0; it < 40; ++it) {
            double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (Dist(GetPoint(p0, c0, c1, p1, m1), pt) < Dist(GetPoint(p0, c0, c1, p1, m2), pt)) hi = m2;
            else lo = m1;
        }
        bestT = (lo + hi) / 2;
    }
    const double t = bestT;
    CBezierPoint* np = nullptr;
    if (IsStraight(*a, *b)) {
        LFPOINT s = GetPoint(p0, c0, c1, p1, t);
        np = new CBezierPoint(s, s, s, 0, 0, 0, 0);
    } else {
        LFPOINT q0 = Lerp(p0, c0, t), q1 = Lerp(c0, c1, t), q2 = Lerp(c1, p1, t);
        LFPOINT r0 = Lerp(q0, q1, t), r1 = Lerp(q1, q2, t);
        LFPOINT s = Lerp(r0, r1, t);
        a->SetFwd(q0);
        b->SetBwd(q2);
        np = new CBezierPoint(s, r1, r0, 1, 0, 0, 0);
        a->BakPoint();
        b->BakPoint();
    }
    np->AttachRegistry(m_reg);
    PlxPos npos = ChangeList().InsertAfter(pos, np);
    if (posOut) *posOut = npos;
    return np;
}

void CBezierVector::AlterCtrlPt(PlxPos pos, double dx, double dy, int forward) {
    CBezierPoint* p = List().GetAt(pos);
    if (!p) return;
    const LFPOINT bakMoved = forward ? p->m_bakFwd : p->m_bakBwd;
    const LFPOINT bakOther = forward ? p->m_bakBwd : p->m_bakFwd;
    const LFPOINT moved{bakMoved.x + dx, bakMoved.y + dy};
    auto place = [&](LFPOINT movedCtrl, LFPOINT otherCtrl) {
        if (forward) p->SetPoints(p->Anchor(), movedCtrl, otherCtrl);
        else p->SetPoints(p->Anchor(), otherCtrl, movedCtrl);
    };
    if (!p->m_bSmooth) {
        place(moved, forward ? p->Bwd() : p->Fwd());
        return;
    }
    double vx = moved.x - p->Anchor().x, vy = moved.y - p->Anchor().y;
    double len = std::hypot(vx, vy);
    double otherLen = Dist(bakOther, p->m_bakAnchor);
    if (!(len > 0) || !std::isfinite(len)) {
        place(moved, bakOther);
        return;
    }
    if (otherLen <= 0) otherLen = len; // no handle on the other side yet: a full mirror
    place(moved, LFPOINT{p->Anchor().x - vx / len * otherLen, p->Anchor().y - vy / len * otherLen});
}

void CBezierVector::RotatePt(double s, double c, LFPOINT o) {
    auto rot = [&](LFPOINT q) {
        return LFPOINT{o.x + (q.x - o.x) * c - (q.y - o.y) * s, o.y + (q.y - o.y) * c + (q.x - o.x) * s};
    };
    List().ForEach([&](CBezierPoint* p, PlxPos) {
        if (!IsTransformTarget(p)) return;
        p->SetAnchor(rot(p->m_bakAnchor));
        p->SetFwd(rot(p->m_bakFwd));
        p->SetBwd(rot(p->m_bakBwd));
    });
}

void CBezierVector::MoveBSAnchorOneStep(double dx, double dy) {
    List().ForEach([&](CBezierPoint* p, PlxPos) {
        if (!p->IsRemoved()) p->MoveFromBak(dx, dy);
    });
}

void CBezierVector::MoveAnchorOneStep(double dx, double dy) {
    List().ForEach([&](CBezierPoint* p, PlxPos) {
        if (IsTransformTarget(p)) p->MoveFromBak(dx, dy);
    });
}

void CBezierVector::Move(double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    List().ForEach([&](CBezierPoint* p, PlxPos) { p->MoveFromBak(dx, dy); });
    UpdateBorderBox();
    UpdateAnCtrlBox();
}

void CBezierVector::BakBPoint() {
    List().ForEach([&](CBezierPoint* p, PlxPos) { p->BakPoint(); });
}

void CBezierVector::Translate(double dx, double dy) {
    List().ForEach([&](CBezierPoint* p, PlxPos) { p->Translate(dx, dy); });
    UpdateBorderBox();
    UpdateAnCtrlBox();
}

void CBezierVector::ScaleTranslation(double sx, double sy, double dx, double dy) {
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0 || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    List().ForEach([&](CBezierPoint* p, PlxPos) { p->ScaleTranslation(sx, sy, dx, dy); });
    UpdateBorderBox();
    UpdateAnCtrlBox();
}

void CBezierVector::SetFreeTansBox(int boxType, LFRECT& rc, bool& found) const {
    if (m_bRemoved) return;
    auto add = [&](const LFRECT& r) {
        if (!found) rc = r, found = true;
        else rc = PlxUnion(rc, r);
    };
    if (boxType == 1) {
        if (!m_bSelected || !LiveHead()) return;
        LFRECT r{};
        if (CurveBounds(*this, r)) add(r);
    } else {
        List().ForEach([&](CBezierPoint* p, PlxPos) {
            if (!p->IsRemoved() && p->m_bSelected) add(BoxOf(p->Anchor()));
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

static void DrawTextAlong(QPainter& p, const QPolygonF& line, const std::u16string& text, const PlxLogFont& font,
                          COLORREF colour, double zoom) {
    if (text.empty() || line.size() < 2) return;
    double px = PlxTextMeasure::LPToPixels(std::abs(static_cast<double>(font.lfHeight))) * zoom;
    if (!(px >= 1.0) || px > 4000) return;
    QFont qf = PlxTextMeasure::MakeFont(font, px);
    p.save();
    p.setFont(qf);
    p.setPen(ColorOf(colour, 255));
    const QString s = QString::fromStdU16String(text);
    qsizetype seg = 0;
    double segStart = 0; // arc length at line[seg]
    double at = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        QString ch = s.mid(i, 1);
        double adv = PlxTextMeasure::Measure(font, px, ch).width();
        // Walk to the segment that holds the arc length `at`.
        while (seg + 1 < line.size()) {
            double len = QLineF(line[seg], line[seg + 1]).length();
            if (at <= segStart + len || seg + 2 >= line.size()) break;
            segStart += len;
            ++seg;
        }
        if (seg + 1 >= line.size()) break;
        QLineF l(line[seg], line[seg + 1]);
        double len = l.length();
        if (at > segStart + len) break; // past the end of the path
        double t = len > 0 ? (at - segStart) / len : 0;
        QPointF pos = l.pointAt(t);
        p.save();
        p.translate(pos);
        p.rotate(-l.angle());
        p.drawText(QPointF(0, 0), ch);
        p.restore();
        at += adv;
    }
    p.restore();
}

void CBezierVector::FlattenInto(std::vector<QPointF>& pts, double scale, double tolPx, double minStep) const {
    pts.clear();
    PlxPos head = LiveHead();
    if (!head) return;
    const CBezierPoint* h = List().GetAt(head);
    pts.push_back(QPointF(h->Anchor().x * scale, h->Anchor().y * scale));
    ForEachSegment([&](const CBezierPoint& a, const CBezierPoint& b, PlxPos) {
        AppendSegment(pts, a, b, scale, tolPx, minStep);
    });
    if (m_bClosed && pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
}

void CBezierVector::FlattenReduced(std::vector<QPointF>& pts, double scale, double tolPx, double eps) const {
    // The same points as drawing makes: from the live anchors gathered side by side.
    thread_local std::vector<LFPOINT> triples;
    GatherTriples(List(), triples);
    FlattenForDrawing(pts, triples.data(), triples.size() / 3, m_bClosed, scale, tolPx, true, eps);
    ReleaseIfLarge(triples);
}

void CBezierVector::FlattenInto(QPolygonF& poly, double scale, double tolPx, double minStep) const {
    thread_local std::vector<QPointF> pts;
    FlattenInto(pts, scale, tolPx, minStep);
    poly.clear();
    poly.reserve(static_cast<qsizetype>(pts.size()));
    for (const QPointF& q : pts) poly.append(q);
}

namespace {

// Flattening used for drawing. At zoom 1 and above, and whenever full detail is asked, curves
// are flattened to half a device pixel and every point is kept. Below zoom 1 paths are often
// only a few device pixels across: a curve whose controls lie near its chord becomes one line,
// points within half a pixel of the line that replaces them are left out (solid lines only),
// and a path under one pixel is drawn as a dot. The drawn line stays within a pixel of the
// curve.
struct DrawDetail {
    bool reduced; // flattened by FlattenReduced, tiny paths as dots
    double tol;   // flatness of curves, device pixels
    double eps;   // how far a left-out point may lie from the line that replaces it
};
// The points of a line with every segment longer than kCosmeticPiece cut into equal pieces
// (the closing segment of a closed line too, without repeating the first point).
// Leaves out empty when no segment is that long (the line is drawn from its own points).
void SplitLongLines(const QPointF* in, int n, bool closed, std::vector<QPointF>& out) {
    out.clear();
    // A segment whose squared length is below this is surely no longer than a piece: most are,
    // and they skip the exact length.
    constexpr double kShort2 = (CBezierVector::kCosmeticPiece - 0.5) * (CBezierVector::kCosmeticPiece - 0.5);
    auto longSegment = [](const QPointF& a, const QPointF& b) {
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        return !(dx * dx + dy * dy < kShort2) && std::hypot(dx, dy) > CBezierVector::kCosmeticPiece;
    };
    bool any = closed && n > 2 && longSegment(in[n - 1], in[0]);
    for (int i = 1; i < n && !any; ++i) any = longSegment(in[i - 1], in[i]);
    if (!any) return;
    out.reserve(size_t(n));
    auto segment = [&out](const QPointF& a, const QPointF& b) {
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        if (dx * dx + dy * dy < kShort2) return;
        const double len = std::hypot(dx, dy);
        if (!(len > CBezierVector::kCosmeticPiece)) return;
        // A segment crossing the whole of a huge zoom is left whole rather than cut into
        // millions of pieces: no device reaches from its ends.
        const double pieces = std::min(std::ceil(len / CBezierVector::kCosmeticPiece), 4096.0);
        for (int k = 1; k < int(pieces); ++k) {
            const double t = double(k) / pieces;
            out.emplace_back(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t);
        }
    };
    for (int i = 0; i < n; ++i) {
        if (i > 0) segment(in[i - 1], in[i]);
        out.push_back(in[i]);
    }
    if (closed && n > 2) segment(in[n - 1], in[0]);
}

// Dashes of a wide line at most laid out by Draw itself.
constexpr double kMaxOwnDashes = 20000;

// About how many dashes a line of the width makes (Qt's dash patterns repeat within 12 widths).
double DashCount(const QPointF* pts, int n, bool closed, double width) {
    double len = 0;
    for (int i = 1; i < n; ++i) len += std::hypot(pts[i].x() - pts[i - 1].x(), pts[i].y() - pts[i - 1].y());
    if (closed && n > 1) len += std::hypot(pts[0].x() - pts[n - 1].x(), pts[0].y() - pts[n - 1].y());
    return std::isfinite(len) ? len / std::max(width, 1.0) : 1e300;
}

DrawDetail DetailFor(const PlxDrawContext& dc, double zoom) {
    if (dc.fullDetail || zoom >= 1.0) return DrawDetail{false, 0.5, 0.0};
    return DrawDetail{true, 0.5, 0.5};
}

// Pens and brushes are replaced only when they change, so that paths of equal attributes drawn
// one after the other cost no state change in the painter.
void UsePen(QPainter& p, const QPen& pen) {
    if (p.pen() != pen) p.setPen(pen);
}
void UseBrush(QPainter& p, const QBrush& brush) {
    if (p.brush() != brush) p.setBrush(brush);
}

std::atomic<int64_t> g_drawCacheBytes{0};
std::atomic<int64_t> g_drawCacheBudget{CBezierVector::kDrawCacheBudget};

// Paths whose kept flattening is read or replaced share one of these locks, each on a cache line
// of its own (threads drawing different paths then do not contend for one line).
std::mutex& DrawCacheLock(const void* path) {
    struct alignas(64) Lock {
        std::mutex m;
    };
    static Lock locks[64];
    return locks[(reinterpret_cast<uintptr_t>(path) >> 6) % 64].m;
}

// A path longer than this (anchors or flattened points) is flattened at every draw.
constexpr size_t kMaxCachedPoints = 1 << 16;
// The most cache lines of a kept flattening's points asked for ahead of its drawing, and the
// bits of the points' address that hold that count less one (free: points lie on multiples of
// their alignment).
constexpr size_t kHintLines = 8;
constexpr uintptr_t kHintLineBits = 7;
static_assert(alignof(QPointF) > kHintLineBits && kHintLines - 1 <= kHintLineBits);

} // namespace

// The points a path was drawn with at one zoom, and what they were made from: the flattening is
// a function of the live anchors with their controls (compared bit for bit), the closed flag and
// the zoom, tolerance and reduction, so a later draw that finds the same inputs draws the very
// same points without flattening again. At another zoom the kept anchors are flattened again
// straight from `input`, without walking the path's list.
struct CBezierVector::DrawCache {
    double zoom = 0, tol = 0, eps = 0;
    bool reduced = false, closed = false, hasPieces = false;
    std::vector<LFPOINT> input; // anchor, forward and backward control of every live anchor
    std::vector<QPointF> pts;   // the flattening
    // Its long lines cut for one-pixel strokes (when hasPieces); empty when no line is long
    // enough to be cut: the strokes then take pts as they are.
    std::vector<QPointF> pieces;
    int64_t counted = 0;        // bytes counted in the budget
    // CBezierPoint::ShapeEpoch() when the path's points were last found to be `input` (0: never):
    // while the epoch stays there, no point of any path changed and the walk over them is left
    // out. Band threads drawing the same path record it at once.
    mutable std::atomic<uint64_t> checkedAt{0};
    DrawCache() = default;
    DrawCache(const DrawCache&) = delete;
    DrawCache& operator=(const DrawCache&) = delete;
    ~DrawCache() {
        if (counted) g_drawCacheBytes -= counted;
    }
    // Everything but the bytes counted.
    void CopyFrom(const DrawCache& o) {
        zoom = o.zoom, tol = o.tol, eps = o.eps;
        reduced = o.reduced, closed = o.closed, hasPieces = o.hasPieces;
        input = o.input;
        pts = o.pts;
        pieces = o.pieces;
        checkedAt.store(o.checkedAt.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    bool SameDetail(bool closedNow, double z, bool red, double t, double e) const {
        return zoom == z && reduced == red && tol == t && eps == e && closed == closedNow;
    }
    // Whether `input` still holds the live points of the list.
    bool SameInput(const PlxList<CBezierPoint>& points) const {
        const uint64_t epoch = CBezierPoint::ShapeEpoch();
        if (checkedAt.load(std::memory_order_relaxed) == epoch) return true;
        // Once after any change of any path's points: the points are walked straight over the
        // list's nodes, up to the first difference.
        size_t i = 0;
        const bool same = points.AllOf([&](const CBezierPoint* b) {
            if (b->IsRemoved()) return true;
            if (i + 3 > input.size() || std::memcmp(&input[i], &b->Anchor(), sizeof(LFPOINT)) ||
                std::memcmp(&input[i + 1], &b->Fwd(), sizeof(LFPOINT)) || std::memcmp(&input[i + 2], &b->Bwd(), sizeof(LFPOINT)))
                return false;
            i += 3;
            return true;
        });
        if (!same || i != input.size()) return false;
        checkedAt.store(epoch, std::memory_order_relaxed);
        return true;
    }
};

namespace {
std::atomic<int64_t> g_flatteningsMade{0};
}

int64_t CBezierVector::DrawCacheBytes() { return g_drawCacheBytes; }
void CBezierVector::SetDrawCacheBudget(int64_t bytes) { g_drawCacheBudget = std::max<int64_t>(bytes, 0); }

int64_t CBezierVector::FlatteningsMade() { return g_flatteningsMade.load(std::memory_order_relaxed); }

std::shared_ptr<const CBezierVector::DrawCache> CBezierVector::DrawFlattening(double zoom, bool reduced, double tol,
                                                                               double eps, bool pieces,
                                                                               bool transient) const {
    std::shared_ptr<const DrawCache> kept;
    {
        std::lock_guard lock(DrawCacheLock(this));
        kept = m_drawCache;
    }
    // The kept anchors serve a flattening at another zoom too while they are the path's.
    const bool sameInput = kept && kept->SameInput(List());
    if (sameInput && kept->SameDetail(m_bClosed, zoom, reduced, tol, eps) && (kept->hasPieces || !pieces)) return kept;
    // Made again: in the path's own entry when no other thread holds it (a new zoom then
    // allocates nothing), else on this thread's buffers, copied into a new entry. A transient
    // drawing (not the view's) leaves the kept entry as it is and keeps nothing.
    std::shared_ptr<DrawCache> own;
    if (!transient) {
        std::lock_guard lock(DrawCacheLock(this));
        if (kept && m_drawCache == kept && m_drawCache.use_count() == 2) own = std::move(m_drawCache);
    }
    thread_local DrawCache scratch;
    DrawCache& c = own ? *own : scratch;
    if (!sameInput) {
        // The points are read at this epoch: the entry made from them is known to fit until it
        // advances.
        c.checkedAt.store(CBezierPoint::ShapeEpoch(), std::memory_order_relaxed);
        GatherTriples(List(), c.input);
    }
    const std::vector<LFPOINT>& input = sameInput ? kept->input : c.input;
    c.zoom = zoom, c.reduced = reduced, c.tol = tol, c.eps = eps, c.closed = m_bClosed;
    FlattenForDrawing(c.pts, input.data(), input.size() / 3, m_bClosed, zoom, tol, reduced, eps);
    const size_t anchors = input.size() / 3;
    if (!transient) g_flatteningsMade.fetch_add(1, std::memory_order_relaxed);
    if (sameInput && &c != kept.get() && !transient) {
        // A new entry on this thread's buffers, to be kept: it holds the anchors too.
        c.checkedAt.store(kept->checkedAt.load(std::memory_order_relaxed), std::memory_order_relaxed);
        c.input = kept->input;
    }
    kept.reset();
    if (c.pts.empty()) return nullptr;
    c.hasPieces = pieces && c.pts.size() > 1;
    c.pieces.clear();
    if (c.hasPieces) SplitLongLines(c.pts.data(), int(std::min<size_t>(c.pts.size(), INT32_MAX)), m_bClosed, c.pieces);
    const std::shared_ptr<const DrawCache> unkept = own ? std::shared_ptr<const DrawCache>(own)
                                                        : std::shared_ptr<const DrawCache>(std::shared_ptr<void>(), &scratch);
    if (transient || anchors > kMaxCachedPoints || c.pts.size() > kMaxCachedPoints ||
        c.pieces.size() > kMaxCachedPoints) {
        // The caller reads only the points; a very long path's anchors are not held on to.
        if (!own) ReleaseIfLarge(scratch.input);
        return unkept;
    }
    std::shared_ptr<DrawCache> entry = own;
    if (!entry) {
        if (g_drawCacheBytes + int64_t(sizeof(DrawCache) + c.input.size() * sizeof(LFPOINT)) > g_drawCacheBudget) return unkept;
        entry = std::make_shared<DrawCache>();
        entry->CopyFrom(c);
    }
    // Counted by what the entry holds allocated; an entry over the budget is not kept (and
    // gives its bytes back when the caller is done with it).
    const int64_t bytes = int64_t(sizeof(DrawCache) + entry->input.capacity() * sizeof(LFPOINT) +
                                  (entry->pts.capacity() + entry->pieces.capacity()) * sizeof(QPointF));
    const int64_t total = g_drawCacheBytes.fetch_add(bytes - entry->counted) + bytes - entry->counted;
    entry->counted = bytes;
    if (total > g_drawCacheBudget) return entry;
    {
        std::lock_guard lock(DrawCacheLock(this));
        m_drawCache = entry;
    }
    const uintptr_t lines = std::min<size_t>(entry->pts.size() * sizeof(QPointF) / 64 + 1, kHintLines);
    m_drawHint.entry.store(entry.get(), std::memory_order_relaxed);
    m_drawHint.points.store((reinterpret_cast<uintptr_t>(entry->pts.data()) & ~kHintLineBits) | (lines - 1),
                            std::memory_order_relaxed);
    return entry;
}

void CBezierVector::PrefetchDrawing() const {
    const char* entry = static_cast<const char*>(m_drawHint.entry.load(std::memory_order_relaxed));
    if (!entry) return;
    // The entry's detail and the headers of its vectors, and the first lines of its points.
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + 64);
    const uintptr_t hint = m_drawHint.points.load(std::memory_order_relaxed);
    const char* points = reinterpret_cast<const char*>(hint & ~kHintLineBits);
    for (uintptr_t l = 0; l <= (hint & kHintLineBits); ++l) __builtin_prefetch(points + 64 * l);
}

void CBezierVector::Draw(QPainter& p, const PlxDrawContext& dc) const {
    if (m_bRemoved) return;
    const double zoom = (std::isfinite(dc.zoom) && dc.zoom > 0) ? dc.zoom : 1.0;
    // A line width belongs to the drawing like its coordinates: it grows and shrinks with the
    // zoom. Selection outlines stay one device pixel whatever the zoom.
    const bool outline = m_bMarquee || m_bRgnActive;
    if (outline && !dc.showRegionOutlines) return;
    const double widthImg = PlxTextMeasure::LPToPixels(std::max(0, m_attr.width));
    // Wider than a few thousand pixels a line only covers the window: the cap keeps Qt's
    // stroker from working on absurd pens.
    const double widthPx = outline ? 1.0 : std::clamp(widthImg * zoom, 1.0, 4096.0);
    const LFRECT box = GetBox();
    if (!PlxRectsTouch(PlxInflate(box, widthImg + 1), dc.visible)) return;

    const DrawDetail detail = DetailFor(dc, zoom);
    if (p.testRenderHint(QPainter::Antialiasing) != dc.antialias) p.setRenderHint(QPainter::Antialiasing, dc.antialias);
    CSblLib* lib = m_pLib ? m_pLib : m_slib;
    const bool symbol = m_attr.lineSymbol != 0 && lib && SymbolHooks().drawLine;
    const Qt::PenStyle penStyle = PenStyleOf(m_attr.style);
    const bool stroke = penStyle != Qt::NoPen && m_attr.lineAlpha > 0;
    const int fillAlpha = m_attr.fillType == kFillNone ? 0 : m_attr.fillAlpha * (255 - m_attr.transparency) / 255;
    // Lines of one device pixel use Qt's fast cosmetic stroker; wider ones bevel their joins.
    const double penWidth = widthPx < 1.5 ? 0.0 : widthPx;

    const bool dot = detail.reduced && !symbol && m_text.empty() && penWidth == 0.0 && (box.right - box.left) * zoom < 1.0 &&
                     (box.bottom - box.top) * zoom < 1.0 && LiveHead() != 0;
    if (dot) {
        // The whole path lies within one device pixel: its line (or, without one, its solid
        // fill) shows as that pixel, and nothing needs flattening.
        QColor c;
        if (stroke) c = ColorOf(m_attr.line, m_attr.lineAlpha);
        else if (fillAlpha > 0 && BrushStyleOf(m_attr.fillType) == Qt::SolidPattern) c = ColorOf(m_attr.fill, fillAlpha);
        if (c.isValid()) {
            UsePen(p, QPen(c, 0.0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
            p.drawPoint(QPointF((box.left + box.right) * 0.5 * zoom, (box.top + box.bottom) * 0.5 * zoom));
        }
    } else {
        // Dash patterns, line symbols and texts are laid out along the length of the line,
        // which left-out points would shorten: those keep every point of the flattening.
        const bool alongLength = symbol || !m_text.empty() || (stroke && penStyle != Qt::SolidLine);
        const bool onePixelLine = stroke && penWidth == 0.0 && !symbol;
        // Kept from the last draw at this zoom while the anchors stay, else made now.
        const std::shared_ptr<const DrawCache> flat =
            DrawFlattening(zoom, detail.reduced, detail.tol, detail.reduced && !alongLength ? detail.eps : 0.0, onePixelLine,
                           dc.transient);
        if (!flat) return;
        const QPointF* poly = flat->pts.data();
        const int count = static_cast<int>(std::min<size_t>(flat->pts.size(), INT32_MAX));
        const bool fill = fillAlpha > 0 && count >= 3;
        // The pen is made only when the painter draws the line: a pen of its own costs an
        // allocation, which the many small paths drawn straight into the pixels do without.
        const QColor lineColour = stroke ? ColorOf(m_attr.line, m_attr.lineAlpha) : QColor();
        auto makePen = [&] { return stroke ? QPen(lineColour, penWidth, penStyle, Qt::FlatCap, Qt::BevelJoin) : QPen(Qt::NoPen); };
        // A one-pixel line is stepped from where it enters the paint device, so a line cut by
        // the device's edge is drawn a little differently from the same line left whole. Lines
        // longer than kCosmeticPiece device pixels are drawn in pieces of equal length: a
        // device reaching that far past the pixels kept then shows every line exactly as any
        // other device does, whatever part of the canvas it covers.
        const QPointF* outline = poly;
        int outlineCount = count;
        if (onePixelLine && count > 1 && !flat->pieces.empty()) {
            outline = flat->pieces.data();
            outlineCount = static_cast<int>(std::min<size_t>(flat->pieces.size(), INT32_MAX));
        }
        // A wide dashed line is dashed by the painter only within its device, from where the
        // line enters it: the dashes are laid out here instead, over the whole line, and the
        // outline they make is filled (a line of more dashes than kMaxOwnDashes is left to the
        // painter).
        const bool ownDashes = stroke && !symbol && penWidth > 0.0 && penStyle != Qt::SolidLine && count > 1 &&
                               DashCount(poly, count, m_bClosed, penWidth) <= kMaxOwnDashes;
        auto strokeOwnDashes = [&] {
            QPainterPath line;
            line.moveTo(poly[0]);
            for (int i = 1; i < count; ++i) line.lineTo(poly[i]);
            if (m_bClosed) line.closeSubpath();
            QPainterPathStroker dasher(makePen());
            const QPainterPath dashes = dasher.createStroke(line);
            UsePen(p, QPen(Qt::NoPen));
            UseBrush(p, QBrush(lineColour));
            p.drawPath(dashes);
        };
        // Solid fills and one-pixel lines (solid or dashed) of paths of a moderate size go
        // straight into the pixels of an image the layer draws on: QPainter's setup for each
        // small path costs more than its pixels. Hatches, wide lines and symbols stay its own.
        // The points are checked, moved onto the image's pixels and bounded in one pass, for
        // both the area and the outline.
        PlxCoverage::Target scratch;
        const PlxCoverage::Target* direct = dc.antialias && (fill || stroke) ? PlxCoverage::Current(p, scratch) : nullptr;
        thread_local PlxCoverage::Points prepared;
        if (direct && !prepared.Prepare(*direct, poly, count)) direct = nullptr;
        const bool directFill = direct && fill && BrushStyleOf(m_attr.fillType) == Qt::SolidPattern;
        const bool directLine = direct && stroke && !symbol && penWidth == 0.0 && count > 1 &&
                                (penStyle == Qt::SolidLine || PlxCoverage::DashesOf(penStyle).count > 0);
        // A solid one-pixel outline over a solid fill of the same points: both in one call.
        const bool directBoth = directFill && directLine && penStyle == Qt::SolidLine;
        if (directBoth) {
            PlxCoverage::FillAndStrokeHairline(*direct, prepared, true, ColorOf(m_attr.fill, fillAlpha).rgba(), m_bClosed,
                                               lineColour.rgba());
        } else if (directFill) {
            PlxCoverage::FillPolygon(*direct, prepared, true, ColorOf(m_attr.fill, fillAlpha).rgba());
        }
        if (fill && stroke && m_bClosed && !symbol && !ownDashes && !directFill && !directLine) {
            // Area and outline in one call: the painter fills, then strokes the same polygon.
            UsePen(p, makePen());
            UseBrush(p, QBrush(ColorOf(m_attr.fill, fillAlpha), BrushStyleOf(m_attr.fillType)));
            p.drawPolygon(outline, outlineCount, Qt::OddEvenFill);
        } else {
            if (fill && !directFill) {
                UsePen(p, QPen(Qt::NoPen));
                UseBrush(p, QBrush(ColorOf(m_attr.fill, fillAlpha), BrushStyleOf(m_attr.fillType)));
                p.drawPolygon(poly, count, Qt::OddEvenFill);
            }
            bool symbolDrawn = false;
            if (symbol) {
                QPolygonF line(count + 1);
                std::copy(poly, poly + count, line.begin());
                if (m_bClosed) line[count] = poly[0];
                else line.removeLast();
                symbolDrawn = SymbolHooks().drawLine(lib, p, m_attr.lineSymbol, line, widthPx, m_attr.line);
            }
            if (directBoth) {
                // Drawn with the fill above.
            } else if (directLine) {
                // Dashes run along the same points as the painter's (the long lines cut in
                // pieces), each piece counting the pixels it touches; a line not cut in pieces
                // draws from the points made ready above.
                if (penStyle == Qt::SolidLine) PlxCoverage::StrokeHairline(*direct, prepared, m_bClosed, lineColour.rgba());
                else if (outline == poly) PlxCoverage::StrokeHairline(*direct, prepared, m_bClosed, lineColour.rgba(), PlxCoverage::DashesOf(penStyle));
                else PlxCoverage::StrokeHairline(*direct, outline, outlineCount, m_bClosed, lineColour.rgba(), PlxCoverage::DashesOf(penStyle));
            } else if (!symbolDrawn && stroke && ownDashes) {
                strokeOwnDashes();
            } else if (!symbolDrawn && stroke) {
                UsePen(p, makePen());
                UseBrush(p, QBrush(Qt::NoBrush));
                if (count == 1) p.drawPoint(poly[0]);
                else if (m_bClosed) p.drawPolygon(outline, outlineCount);
                else p.drawPolyline(outline, outlineCount);
            }
        }
        if (!m_text.empty()) {
            QPolygonF line(count);
            std::copy(poly, poly + count, line.begin());
            if (m_bClosed && count > 1) line.append(poly[0]);
            DrawTextAlong(p, line, m_text, m_textFont, m_crText, zoom);
        }
    }

    if (dc.showPoints) DrawMarks(p, dc);
}

void CBezierVector::DrawMarks(QPainter& p, const PlxDrawContext& dc) const {
    if (m_bRemoved || !(m_bEdit || m_bPtSelected || m_bSelected)) return;
    const double zoom = (std::isfinite(dc.zoom) && dc.zoom > 0) ? dc.zoom : 1.0;
    const double widthImg = PlxTextMeasure::LPToPixels(std::max(0, m_attr.width));
    if (!PlxRectsTouch(PlxInflate(GetBox(), widthImg + 1), dc.visible)) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    List().ForEach([&](CBezierPoint* b, PlxPos) {
        if (b->IsRemoved()) return;
        QPointF a(b->Anchor().x * zoom, b->Anchor().y * zoom);
        for (int k = 0; k < 2; ++k) {
            bool shown = k == 0 ? b->m_bFwdShown : b->m_bBwdShown;
            const LFPOINT& c = k == 0 ? b->Fwd() : b->Bwd();
            if (!shown || c == b->Anchor()) continue;
            QPointF cp(c.x * zoom, c.y * zoom);
            p.drawLine(a, cp);
            p.fillRect(QRectF(cp.x() - 2, cp.y() - 2, 4, 4), Qt::black);
        }
        QRectF sq(a.x() - 3, a.y() - 3, 6, 6);
        if (b->m_bSelected || m_bSelected) p.fillRect(sq, Qt::black);
        else {
            p.fillRect(sq, Qt::white);
            p.drawRect(sq);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Layer-body record of a path

namespace {
constexpr uint8_t kPathClosed = 1, kPathEdit = 2, kPathPtSel = 4, kPathMarquee = 8, kPathRgnActive = 16;
constexpr uint8_t kPtSmooth = 1, kPtSel = 2, kPtFwd = 4, kPtBwd = 8, kPtRemoved = 16;
constexpr size_t kPointRecord = 6 * 8 + 1;
} // namespace

void CBezierVector::WriteBody(PlxByteWriter& w, bool keepRemoved) const {
    m_attr.Write(w);
    uint8_t f = (m_bClosed ? kPathClosed : 0) | (m_bEdit ? kPathEdit : 0) | (m_bPtSelected ? kPathPtSel : 0) |
                (m_bMarquee ? kPathMarquee : 0) | (m_bRgnActive ? kPathRgnActive : 0);
    w.U8(f);
    w.I32(m_nForm);
    m_textFont.Write(w);
    w.U32(m_crText);
    w.Text16(m_text);
    const size_t countAt = w.Size();
    w.U32(0);
    uint32_t n = 0;
    List().ForEach([&](CBezierPoint* p, PlxPos) {
        if (p->IsRemoved() && !keepRemoved) return;
        for (LFPOINT q : {p->Anchor(), p->Fwd(), p->Bwd()}) {
            w.F64(q.x);
            w.F64(q.y);
        }
        w.U8((p->m_bSmooth ? kPtSmooth : 0) | (p->m_bSelected ? kPtSel : 0) | (p->m_bFwdShown ? kPtFwd : 0) |
             (p->m_bBwdShown ? kPtBwd : 0) | (p->IsRemoved() ? kPtRemoved : 0));
        ++n;
    });
    w.PatchU32(countAt, n);
}

std::unique_ptr<CBezierVector> CBezierVector::ReadBody(PlxByteReader& r, uint16_t /*version*/) {
    PlxPathAttr attr;
    if (!attr.Read(r)) return nullptr;
    auto v = std::make_unique<CBezierVector>(attr.style, attr.width, attr.fillType, attr.line, attr.fill, m_slib);
    v->m_attr = attr;
    uint8_t f = 0;
    int32_t form = 0;
    r.U8(f);
    r.I32(form);
    if (!r.Ok() || form < 0 || form > 3) return nullptr;
    v->m_bClosed = f & kPathClosed;
    v->SetEdit(f & kPathEdit);
    v->SetPtSelected(f & kPathPtSel);
    v->m_bMarquee = f & kPathMarquee;
    v->m_bRgnActive = f & kPathRgnActive;
    v->m_nForm = form;
    if (!v->m_textFont.Read(r)) return nullptr;
    r.U32(v->m_crText);
    if (!r.Text16(v->m_text, kMaxPathText)) return nullptr;
    uint32_t n = 0;
    if (!r.U32(n) || n > r.Remaining() / kPointRecord) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        LFPOINT q[3];
        for (auto& pt : q) {
            r.F64(pt.x);
            r.F64(pt.y);
        }
        uint8_t pf = 0;
        r.U8(pf);
        if (!r.Ok()) return nullptr;
        for (const LFPOINT& pt : q)
            if (std::abs(pt.x) > kMaxStoredCoord || std::abs(pt.y) > kMaxStoredCoord) return nullptr;
        auto* p = new CBezierPoint(q[0], q[1], q[2], pf & kPtSmooth, pf & kPtSel, pf & kPtFwd, pf & kPtBwd);
        p->SetRemoved(pf & kPtRemoved);
        v->ChangeList().AddTail(p);
    }
    v->UpdateBorderBox();
    v->UpdateAnCtrlBox();
    return v;
}
