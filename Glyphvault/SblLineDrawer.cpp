/*
 * Walks a polyline, cuts it into pieces one period long and draws a scaled glyph set on each. Draw
 * scales the private symbol copy, then gathers points in m_piece until a period is full. Pieces
 * with a vertex are placed edge by edge along their segments, straight ones go through a Mapper
 * that turns along and across distances into device points, and the leftover is clipped at the
 * line's end. Throughout, u runs along the line and v across it, positive to the right of travel
 * on a y-down screen. SetSymbol must come before each Draw, because Draw consumes the copy.
 */
#include "SblLineDrawer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace {
// Drawers are made on every thread that draws a line symbol (the view draws in bands on
// several threads at once).
std::atomic<int> g_liveDrawers{0};

constexpr double kPi = 3.1415926;
constexpr double kHalfAngleLimit = 0.08722;

// Rounding to whole pixels happens here, after all mapping has been done in floating point, so
// errors do not build up from one mapping step to the next.
std::vector<QPoint> ToInt(const std::vector<CSblPointF>& pts) {
    std::vector<QPoint> out;
    out.reserve(pts.size());
    for (const CSblPointF& p : pts) out.emplace_back(SblTrunc(p.x), SblTrunc(p.y));
    return out;
}

// An empty list counts as all the same; the loop body that reads front() is then never entered.
bool AllSame(const std::vector<QPoint>& pts) {
    for (const QPoint& p : pts)
        if (p != pts.front()) return false;
    return true;
}

// An outline of at least two distinct points; a line that does not move draws nothing.
void DrawPolyline(QPainter* painter, const std::vector<QPoint>& pts) {
    if (pts.size() < 2 || AllSame(pts)) return;
    painter->drawPolyline(pts.data(), static_cast<int>(pts.size()));
}

// Uses fillPath, so no pen is involved and callers draw the outline afterwards, on top. With the
// odd-even rule, areas that a self-crossing polygon covers twice stay unfilled.
void FillPolygon(QPainter* painter, const std::vector<QPoint>& pts, COLORREF color) {
    if (pts.size() < 3) return;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
    path.closeSubpath();
    painter->fillPath(path, QBrush(SblColor(color)));
}

// After the start point each curve takes three more points: with used = 7 the loop runs for i = 1
// and 4 and adds two cubics. The brush set by BeginGlyph is empty, so drawPath strokes the curve
// without filling it.
void DrawBezier(QPainter* painter, const std::vector<QPoint>& pts) {
    const int used = SblBezierCount(static_cast<int>(pts.size()));
    if (used < 4) return;
    QPainterPath path(pts[0]);
    for (int i = 1; i + 2 < used; i += 3) path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    painter->drawPath(path);
}

// A glyph given by its mapped points: a closed polygon (6, filled when asked), an open polyline
// (7) or a Bezier curve.
void DrawPointGlyph(QPainter* painter, const CGlyph& g, std::vector<QPoint>& pts) {
    // Reads pts[0], so callers must not pass an empty list. The first point is appended only after
    // filling, since closeSubpath already closes the filled shape while drawPolyline needs the
    // repeated point.
    if (g.graph_type == 6) {
        if (g.is_fill == 1) FillPolygon(painter, pts, g.fill_color);
        pts.push_back(pts[0]);
        DrawPolyline(painter, pts);
    } else if (g.graph_type == 7) {
        DrawPolyline(painter, pts);
    } else {
        DrawBezier(painter, pts);
    }
}

// An ellipse over the box, turned by the angle about (cx, cy).
void DrawRotatedEllipse(QPainter* painter, const CGlyph& g, int l, int t, int r, int b, double degrees, float cx,
                        float cy) {
    // The callers' atan of dy / dx is NaN when a segment has no length (0 / 0); such an ellipse is
    // drawn unturned instead of handing NaN to the transform.
    if (!std::isfinite(degrees)) degrees = 0;
    CSblXForm xf;
    xf.Rotate(degrees, cx, cy);
    painter->save();
    // Passing true combines the rotation with the transform already on the painter, so the
    // caller's own scaling or scrolling still applies after it.
    painter->setWorldTransform(xf.ToQTransform(), true);
    if (g.is_fill == 1)
        painter->setBrush(QBrush(SblColor(g.fill_color)));
    else
        painter->setBrush(Qt::NoBrush);
    // Corners may arrive in either order, for instance after scaling by a negative factor, so they
    // are sorted to give QRect a width and height that are not negative.
    const int x0 = std::min(l, r), x1 = std::max(l, r), y0 = std::min(t, b), y1 = std::max(t, b);
    painter->drawEllipse(QRect(x0, y0, x1 - x0, y1 - y0));
    painter->restore();
}

// Saves the painter state for one glyph. The loops that call this must reach their
// painter->restore() for each glyph, or states pile up and pen settings leak into later drawing.
void BeginGlyph(QPainter* painter, const CGlyph& g) {
    painter->save();
    painter->setPen(SblMakePen(g.edge_type, g.edge_width, g.edge_color));
    painter->setBrush(Qt::NoBrush);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}
}  // namespace

// ---- CSblXForm ----

void CSblXForm::Translate(float dx, float dy) {
    // Points are row vectors multiplied from the left, so a mapping appended last acts on the
    // finished result and a translation only has to add to the offsets.
    eDx += dx;
    eDy += dy;
}

int CSblXForm::Multiply(const CSblXForm& o) {
    // A zero determinant means the other mapping flattens the plane to a line or point.
    if (o.eM11 * o.eM22 == o.eM12 * o.eM21) return 0;
    // The products go to locals first because each result needs the old values of this matrix;
    // writing eM11 at once would spoil m12 and dx.
    const float m11 = eM11 * o.eM11 + eM12 * o.eM21;
    const float m12 = eM11 * o.eM12 + eM12 * o.eM22;
    const float m21 = eM21 * o.eM11 + eM22 * o.eM21;
    const float m22 = eM21 * o.eM12 + eM22 * o.eM22;
    const float dx = eDx * o.eM11 + eDy * o.eM21 + o.eDx;
    const float dy = eDx * o.eM12 + eDy * o.eM22 + o.eDy;
    eM11 = m11;
    eM12 = m12;
    eM21 = m21;
    eM22 = m22;
    eDx = dx;
    eDy = dy;
    return 1;
}

// Moves the centre to the origin, turns, and moves it back; the order matters. Turning 90 degrees
// about (10, 0) takes (11, 0) to (1, 0), then (0, 1), and finally (10, 1), which is below the
// centre on a y-down screen.
void CSblXForm::Rotate(double degrees, float cx, float cy) {
    const double t = degrees * 0.017453292519944444;
    CSblXForm r;
    r.eM11 = static_cast<float>(std::cos(t));
    r.eM12 = static_cast<float>(std::sin(t));
    r.eM21 = static_cast<float>(-std::sin(t));
    r.eM22 = static_cast<float>(std::cos(t));
    Translate(-cx, -cy);
    Multiply(r);
    Translate(cx, cy);
}

// ---- drawer ----

CSblLineDrawer::CSblLineDrawer() { ++g_liveDrawers; }

CSblLineDrawer::~CSblLineDrawer() { --g_liveDrawers; }

int CSblLineDrawer::LiveCount() { return g_liveDrawers.load(); }

// A null source still leaves a newly made CSummary in m_symbol, so the previous symbol is gone and
// Draw passes its m_symbol test.
void CSblLineDrawer::SetSymbol(const CSummary* source) {
    m_symbol = std::make_unique<CSummary>();
    if (source) source->CopyGlyphsTo(m_symbol.get());
}

// Snaps a symbol coordinate to a grid of 20 units per cell, then scales the cell number. A value
// of 200 is cell 10, which lands at 10 * f1, exactly one period along.
int CSblLineDrawer::CellAlong(int value, float f1) {
    const int cell = SblTrunc(value / 20.0 + 0.5);
    return SblTrunc(static_cast<double>(cell) * f1);
}

// Same grid as CellAlong, but shifted by five cells so that row 5 falls on the line itself. With
// f2 = 2, a value of 100 gives cell 5 and offset 0, and 140 gives cell 7 and offset 4.
int CSblLineDrawer::CellAcross(int value, float f2) {
    const int cell = SblTrunc(value / 20.0 + 0.5);
    return SblTrunc((static_cast<double>(cell) - 5) * f2);
}

// Overwrites the glyphs in place, so it may run only once per copy; a second run would snap and
// scale coordinates that are already in device units.
void CSblLineDrawer::ScaleSymbol(float f1, float f2, int defaultEdgeWidth, COLORREF edgeColor, COLORREF fillColor) {
    if (!m_symbol) return;
    for (auto& g : m_symbol->glyphs) {
        g->rect.top = CellAcross(g->rect.top, f2);
        g->rect.bottom = CellAcross(g->rect.bottom, f2);
        g->rect.left = CellAlong(g->rect.left, f1);
        g->rect.right = CellAlong(g->rect.right, f1);
        if (g->edge_width == 0 && defaultEdgeWidth != 0) g->edge_width = defaultEdgeWidth;
        if (edgeColor != 0) g->edge_color = edgeColor;
        if (fillColor != 0) g->fill_color = fillColor;
        // Glyphs with a point list need those points scaled as well, because the point-based cases
        // draw from them and not from rect.
        if (auto* poly = dynamic_cast<CPolygon*>(g.get()))
            for (QPoint& p : poly->points) p = QPoint(CellAlong(p.x(), f1), CellAcross(p.y(), f2));
    }
}

double CSblLineDrawer::Distance(CSblPointF a, CSblPointF b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Sums the path through the first k points of m_piece; k of 0 or 1 gives 0.
double CSblLineDrawer::PieceLength(std::size_t k) const {
    double len = 0;
    for (std::size_t i = 1; i < k && i < m_piece.size(); ++i) len += Distance(m_piece[i - 1], m_piece[i]);
    return len;
}

// Interpolates linearly, so r beyond the length of a-b would land past b. Without a length there
// is no direction to follow, and a is returned.
CSblPointF CSblLineDrawer::PointAtDistance(double r, CSblPointF a, CSblPointF b) {
    const double len = Distance(a, b);
    if (!(len > 0)) return a;
    return CSblPointF{static_cast<float>(a.x + (static_cast<double>(b.x) - a.x) * r / len),
                      static_cast<float>(a.y + (static_cast<double>(b.y) - a.y) * r / len)};
}

// Zero-length segments carry no direction: a point equal to the last one is not appended.
void CSblLineDrawer::AppendPiece(CSblPointF p) {
    if (!m_piece.empty() && m_piece.back() == p) return;
    m_piece.push_back(p);
}

// The tolerance is relative to a.x and can hold only for positive x. A vertical line at zero or
// negative x takes the sloped path, where dividing by zero gives an infinite slope and atan turns
// that into a right angle.
bool CSblLineDrawer::IsVertical(CSblPointF a, CSblPointF b) {
    return a.x * 0.9999999 < b.x && b.x < a.x * 1.00000001;
}

int CSblLineDrawer::Draw(QPainter* painter, const QPoint* points, int n, float f1, float f2, int /*id*/,
                         int defaultEdgeWidth, COLORREF edgeColor, COLORREF fillColor) {
    m_period = f1 * 10.0f;
    m_acrossScale = f2;
    m_piece.clear();
    ScaleSymbol(f1, f2, defaultEdgeWidth, edgeColor, fillColor);
    const double period = m_period;
    // A period that is not positive, or scales that are not numbers, draw nothing.
    if (painter && points && n > 0 && m_symbol && std::isfinite(period) && period > 0 && std::isfinite(f2)) {
        // With a period of 10 and points (0, 0) and (25, 0), the segment is cut at 10 and that
        // period is drawn. DrawWholePeriods adds 10 to 20, and the piece left over, from 20 to 25,
        // goes to DrawRemainder.
        m_piece.reserve(static_cast<std::size_t>(n) + 1);
        for (int i = 0; i < n; ++i) {
            const CSblPointF c{static_cast<float>(points[i].x()), static_cast<float>(points[i].y())};
            if (m_piece.empty()) {
                m_piece.push_back(c);
                continue;
            }
            if (i > 0 && points[i] == points[i - 1]) continue;
            // Length the piece would have with c added. While it stays below the period the vertex
            // is only collected, so one period can bend around several vertices.
            const double len = PieceLength(m_piece.size()) + Distance(m_piece.back(), c);
            if (period > len && len != 0) {
                AppendPiece(c);
                continue;
            }
            // Copied, because m_piece is cleared below while this point is still needed to measure
            // the segment.
            const CSblPointF last = m_piece.back();
            // What is still missing to fill the period, measured from the last vertex towards c.
            // If the piece is already 4 long and the period is 10, the cut lies 6 along the new
            // segment.
            const double r = period - PieceLength(m_piece.size());
            const CSblPointF cut = PointAtDistance(r, last, c);
            AppendPiece(cut);
            DrawPeriodBent(painter);
            m_piece.clear();
            // Tests the full segment and not the part after the cut, so fewer than one period may
            // remain; DrawWholePeriods then draws nothing and returns cut unchanged.
            if (Distance(last, c) > period) {
                m_piece.push_back(DrawWholePeriods(painter, cut, c));
            } else {
                m_piece.push_back(cut);
            }
            // The rest of the segment opens the next piece. If c coincides with its start,
            // AppendPiece drops it.
            AppendPiece(c);
        }
        DrawRemainder(painter);
    }
    m_piece.clear();
    // The copy has been scaled in place and is used up. A further Draw without SetSymbol finds no
    // symbol, draws nothing and still returns 1.
    m_symbol.reset();
    return 1;
}

// Draws as many full periods as fit between a and b and returns where the last one ended, which
// becomes the start of the next piece. From (10, 0) to (47, 0) with period 10 it draws three and
// returns (40, 0).
CSblPointF CSblLineDrawer::DrawWholePeriods(QPainter* painter, CSblPointF a, CSblPointF b) {
    const double period = m_period;
    if (IsVertical(a, b)) {
        const float step = b.y > a.y ? m_period : -m_period;
        const int count = SblTrunc(std::fabs(static_cast<double>(b.y) - a.y) / period);
        for (int j = 0; j < count; ++j) {
            // Each start is computed from a.y, not from the previous end, so rounding does not
            // accumulate over a long run.
            const CSblPointF s{a.x, static_cast<float>(a.y + static_cast<double>(j) * step)};
            const CSblPointF e{a.x, s.y + step};
            DrawPeriodVertical(painter, s, e);
        }
        return CSblPointF{a.x, static_cast<float>(a.y + static_cast<double>(count) * step)};
    }
    // The absolute slope gives an angle between 0 and 90 degrees; sx and sy put the direction of
    // travel back into the steps.
    const double m = std::fabs((static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x));
    const double ang = std::atan(m);
    const double sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const float stepX = static_cast<float>(sx * std::cos(ang) * period);
    const float stepY = static_cast<float>(sy * std::sin(ang) * period);
    const int count = SblTrunc(Distance(a, b) / period);
    CSblPointF s = a;
    for (int j = 0; j < count; ++j) {
        const CSblPointF e{s.x + stepX, s.y + stepY};
        DrawPeriodSloped(painter, static_cast<float>(m), s, e);
        s = e;
    }
    return s;
}

CSblPointF CSblLineDrawer::DrawPeriodStraight(QPainter* painter, CSblPointF a, CSblPointF b) {
    if (a == b) return b;  // no direction: nothing to lay out
    if (IsVertical(a, b)) {
        DrawPeriodVertical(painter, a, b);
    } else {
        const float m = std::fabs((b.y - a.y) / (b.x - a.x));
        DrawPeriodSloped(painter, m, a, b);
    }
    return b;
}

struct CSblLineDrawer::Mapper {
    std::function<CSblPointF(double, double)> map;
};

// Builds a unit direction (dx, dy) and maps (u, v) to s + u along it + v along its normal (-dy,
// dx). Going right from (0, 0), u = 3 and v = 2 give (3, 2), which is below the line on screen.
void CSblLineDrawer::DrawPeriodSloped(QPainter* painter, float m, CSblPointF s, CSblPointF e) {
    const double ang = std::atan(static_cast<double>(m));
    const double dx = (s.x < e.x ? 1 : -1) * std::cos(ang);
    const double dy = (s.y < e.y ? 1 : -1) * std::sin(ang);
    Mapper mp{[=](double u, double v) {
        return CSblPointF{static_cast<float>(s.x + u * dx - v * dy), static_cast<float>(s.y + u * dy + v * dx)};
    }};
    // Only ellipses use this angle. It loses the sense of travel, which does not matter since an
    // ellipse looks the same after half a turn.
    const double deg = std::atan((static_cast<double>(e.y) - s.y) / (static_cast<double>(e.x) - s.x)) / kPi * 180;
    DrawGlyphsStraight(painter, mp, deg);
}

void CSblLineDrawer::DrawPeriodVertical(QPainter* painter, CSblPointF s, CSblPointF e) {
    const bool down = s.y < e.y;
    // The same mapping as the sloped one with direction (0, 1) or (0, -1) written out, so x stays
    // exact and no slope is needed.
    Mapper mp{[=](double u, double v) {
        if (down) return CSblPointF{static_cast<float>(s.x - v), static_cast<float>(s.y + u)};
        return CSblPointF{static_cast<float>(s.x + v), static_cast<float>(s.y - u)};
    }};
    const double deg = std::atan((static_cast<double>(e.y) - s.y) / (static_cast<double>(e.x) - s.x)) / kPi * 180;
    DrawGlyphsStraight(painter, mp, deg);
}

// Draws the glyphs for one period without a bend. The Mapper carries position and direction, so
// this code is shared by sloped and vertical runs.
void CSblLineDrawer::DrawGlyphsStraight(QPainter* painter, const Mapper& mp, double degrees) {
    for (const auto& gp : m_symbol->glyphs) {
        const CGlyph& g = *gp;
        BeginGlyph(painter, g);
        const CRect& rc = g.rect;
        switch (g.graph_type) {
        case 1: {
            const std::vector<QPoint> pts = ToInt({mp.map(rc.left, rc.top), mp.map(rc.right, rc.bottom)});
            DrawPolyline(painter, pts);
            break;
        }
        case 2: {
            const std::vector<QPoint> pts = ToInt({mp.map(rc.left, rc.top), mp.map(rc.right, rc.top),
                                                   mp.map(rc.right, rc.bottom), mp.map(rc.left, rc.bottom)});
            if (g.is_fill == 1) FillPolygon(painter, pts, g.fill_color);
            std::vector<QPoint> outline = pts;
            outline.push_back(pts[0]);
            DrawPolyline(painter, outline);
            break;
        }
        case 5: {
            // The mapped corners serve only to find the centre. The box takes its size from the
            // unmapped rect, because DrawRotatedEllipse does the turning; sizing it from mapped
            // corners would turn it twice.
            const CSblPointF p1 = mp.map(rc.left, rc.top), p2 = mp.map(rc.right, rc.bottom);
            const CSblPointF c{static_cast<float>((static_cast<double>(p1.x) + p2.x) / 2),
                               static_cast<float>((static_cast<double>(p1.y) + p2.y) / 2)};
            const long long w = (static_cast<long long>(rc.right) - rc.left);
            const long long h = (static_cast<long long>(rc.bottom) - rc.top);
            const double x0 = c.x - static_cast<double>(w / 2), y0 = c.y - static_cast<double>(h / 2);
            DrawRotatedEllipse(painter, g, SblTrunc(x0), SblTrunc(y0), SblTrunc(x0 + w), SblTrunc(y0 + h), degrees,
                               c.x, c.y);
            break;
        }
        case 6: case 7: case 9: {
            const auto* poly = dynamic_cast<const CPolygon*>(&g);
            if (!poly) break;
            // The glyph's own count may differ from the number of points held; taking the smaller
            // keeps the index inside the list.
            const std::size_t n = std::min<std::size_t>(poly->graph_num, poly->points.size());
            std::vector<CSblPointF> mapped;
            mapped.reserve(n + 1);
            for (std::size_t i = 0; i < n; ++i) mapped.push_back(mp.map(poly->points[i].x(), poly->points[i].y()));
            std::vector<QPoint> pts = ToInt(mapped);
            if (pts.empty()) break;
            DrawPointGlyph(painter, g, pts);
            break;
        }
        default:
            break;
        }
        // The cases leave only the switch, even when they give up early, so this restore always
        // pairs with the save in BeginGlyph.
        painter->restore();
    }
}

// ---- bent pieces and the remainder ----

CSblPointF CSblLineDrawer::MapOnSegment(CSblPointF a, CSblPointF b, double u, double v) {
    if (b.x * 0.9999999 < a.x && a.x < b.x * 1.00000001) {
        if (b.y > a.y) return CSblPointF{static_cast<float>(a.x - v), static_cast<float>(a.y + u)};
        return CSblPointF{static_cast<float>(a.x + v), static_cast<float>(a.y - u)};
    }
    const double len = Distance(a, b);
    if (!(len > 0)) return CSblPointF{static_cast<float>(a.x + v), static_cast<float>(a.y - u)};
    const double dx = (static_cast<double>(b.x) - a.x) / len, dy = (static_cast<double>(b.y) - a.y) / len;
    return CSblPointF{static_cast<float>(a.x + u * dx - v * dy), static_cast<float>(a.y + u * dy + v * dx)};
}

// Like MapOnSegment but with a direction vector of any length, which it normalises. A zero vector,
// as Bisector returns for two opposite directions, counts as pointing up.
CSblPointF CSblLineDrawer::OffsetAlongDir(CSblPointF direction, CSblPointF point, double u, double v) {
    if (-1e-9 < direction.x && direction.x < 1e-9) {
        if (direction.y > 0) return CSblPointF{static_cast<float>(point.x - v), static_cast<float>(point.y + u)};
        return CSblPointF{static_cast<float>(point.x + v), static_cast<float>(point.y - u)};
    }
    const double len = std::sqrt(static_cast<double>(direction.x) * direction.x +
                                 static_cast<double>(direction.y) * direction.y);
    const double dx = direction.x / len, dy = direction.y / len;
    return CSblPointF{static_cast<float>(point.x + u * dx - v * dy), static_cast<float>(point.y + u * dy + v * dx)};
}

// Gets the angle at b from the law of cosines: pi on a straight run, 0 on a full reversal. For (0,
// 0), (10, 0), (10, 10) the sides squared are 100, 100 and 200, so the cosine is 0 and the angle
// is a right one.
double CSblLineDrawer::VertexAngle(CSblPointF a, CSblPointF b, CSblPointF c) {
    const double ab = Distance(a, b), bc = Distance(b, c), ac = Distance(a, c);
    if (!(ab > 0) || !(bc > 0)) return kPi;  // no turn without two real segments
    double cosine = (ab * ab + bc * bc - ac * ac) / (2 * ab * bc);
    // Rounding can push collinear vertices just outside the cosine's range.
    cosine = std::clamp(cosine, -1.0, 1.0);
    return std::acos(cosine);
}

// Sign of the cross product of the two segments. Going right and then up on a y-down screen gives
// a negative product and 1, a left turn; right turns and straight runs give 0.
int CSblLineDrawer::TurnSide(CSblPointF a, CSblPointF b, CSblPointF c) {
    const double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - b.y) -
                         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - b.x);
    return cross < 0 ? 1 : 0;
}

// Adds the two unit vectors, so a long segment does not outweigh a short one. The sum is not
// normalised; OffsetAlongDir does that.
CSblPointF CSblLineDrawer::Bisector(CSblPointF a, CSblPointF b) {
    const double la = std::sqrt(static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y);
    const double lb = std::sqrt(static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y);
    double x = 0, y = 0;
    if (la > 0) {
        x += a.x / la;
        y += a.y / la;
    }
    if (lb > 0) {
        x += b.x / lb;
        y += b.y / lb;
    }
    return CSblPointF{static_cast<float>(x), static_cast<float>(y)};
}

namespace {
// Along-distance ranges of the piece's segments.
struct Segments {
    std::vector<double> cum, next;
    explicit Segments(const std::vector<CSblPointF>& b) {
        double at = 0;
        for (std::size_t i = 0; i + 1 < b.size(); ++i) {
            cum.push_back(at);
            at += CSblLineDrawer::Distance(b[i], b[i + 1]);
            next.push_back(at);
        }
    }
    // The upper end is rounded up because glyph coordinates are whole numbers while segment ends
    // rarely are: a segment ending at 14.14 still holds 15. Neighbouring ranges can overlap, so
    // callers take the first that holds.
    bool Holds(std::size_t i, double u) const { return cum[i] <= u && u <= std::ceil(next[i]); }
};

// Offset of edge p-q at along-distance x, by linear interpolation. An edge straight across the
// line has no slope in x and yields q.y.
double AcrossAt(CSblPointF p, CSblPointF q, double x) {
    if (p.x == q.x) return q.y;
    return p.y + (static_cast<double>(q.y) - p.y) * (x - p.x) / (static_cast<double>(q.x) - p.x);
}
}  // namespace

// Bends an edge around the piece's vertices: the start point, corner points at each vertex passed,
// then the end point. If no segment holds p.x it writes nothing and returns 0; if q lies past the
// piece, no end point is added.
int CSblLineDrawer::MitreEdge(CSblPointF p, CSblPointF q, std::vector<CSblPointF>& out) const {
    const std::vector<CSblPointF>& b = m_piece;
    if (b.size() < 2) return 0;
    const Segments seg(b);
    const std::size_t first = out.size();
    bool started = false;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        if (!started && seg.Holds(i, p.x)) {
            if (q.x <= std::ceil(seg.next[i])) {
                out.push_back(MapOnSegment(b[i], b[i + 1], p.x - seg.cum[i], p.y));
                out.push_back(MapOnSegment(b[i], b[i + 1], q.x - seg.cum[i], q.y));
                return 2;
            }
            out.push_back(MapOnSegment(b[i], b[i + 1], p.x - seg.cum[i], p.y));
            started = true;
            continue;
        }
        if (!started) continue;
        // The segment holding p ended in continue, so i is at least 1 here and b[i - 1] exists.
        // The edge's offset is taken where it crosses vertex i.
        const double v = AcrossAt(p, q, seg.cum[i]);
        const double h = VertexAngle(b[i - 1], b[i], b[i + 1]) / 2;
        const CSblPointF din{b[i].x - b[i - 1].x, b[i].y - b[i - 1].y};
        const CSblPointF dout{b[i + 1].x - b[i].x, b[i + 1].y - b[i].y};
        const CSblPointF mid = Bisector(din, dout);
        const int side = TurnSide(b[i - 1], b[i], b[i + 1]);
        // Positive v is right of travel, so it is on the outside of a left turn (side 1), and
        // negative v is on the outside of the others.
        const bool outer = (side == 1 && v > 0) || (side == 0 && v < 0);
        if (outer) {
            // On the outside the two offset segments leave a gap; three points at the same
            // distance from the vertex bridge it with a blunt corner.
            out.push_back(OffsetAlongDir(din, b[i], 0, v));
            out.push_back(OffsetAlongDir(mid, b[i], 0, v));
            out.push_back(OffsetAlongDir(dout, b[i], 0, v));
        } else if (h > kHalfAngleLimit) {
            // On the inside the offset segments cross, and their meeting point lies v / sin(h)
            // from the vertex. For a right angle h is 45 degrees, so an offset of 2 becomes about
            // 2.83. At sharper angles the point is left out.
            out.push_back(OffsetAlongDir(mid, b[i], 0, v / std::sin(h)));
        }
        if (q.x <= std::ceil(seg.next[i])) {
            out.push_back(MapOnSegment(b[i], b[i + 1], q.x - seg.cum[i], q.y));
            return static_cast<int>(out.size() - first);
        }
    }
    return static_cast<int>(out.size() - first);
}

// Variant of MitreEdge that ends the edge where the piece ends. Each vertex passed gets a single
// point on the bisector's normal at plain distance v, with no mitre stretch.
int CSblLineDrawer::ClipEdge(CSblPointF p, CSblPointF q, std::vector<CSblPointF>& out) const {
    const std::vector<CSblPointF>& b = m_piece;
    if (b.size() < 2) return 0;
    const Segments seg(b);
    const std::size_t first = out.size();
    const std::size_t lastSeg = b.size() - 2;
    bool started = false;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        if (!started && seg.Holds(i, p.x)) {
            // Must come before the rounded-up test below: with an end at 12.4, that test would
            // accept q.x = 13 and draw past the line's end. Here the edge is cut at 12.4 with its
            // offset interpolated there.
            if (i == lastSeg && q.x > seg.next[i]) {
                out.push_back(MapOnSegment(b[i], b[i + 1], p.x - seg.cum[i], p.y));
                out.push_back(MapOnSegment(b[i], b[i + 1], seg.next[i] - seg.cum[i], AcrossAt(p, q, seg.next[i])));
                return 2;
            }
            if (q.x <= std::ceil(seg.next[i])) {
                out.push_back(MapOnSegment(b[i], b[i + 1], p.x - seg.cum[i], p.y));
                out.push_back(MapOnSegment(b[i], b[i + 1], q.x - seg.cum[i], q.y));
                return 2;
            }
            out.push_back(MapOnSegment(b[i], b[i + 1], p.x - seg.cum[i], p.y));
            started = true;
            continue;
        }
        if (!started) continue;
        const double v = AcrossAt(p, q, seg.cum[i]);
        const CSblPointF din{b[i].x - b[i - 1].x, b[i].y - b[i - 1].y};
        const CSblPointF dout{b[i + 1].x - b[i].x, b[i + 1].y - b[i].y};
        out.push_back(OffsetAlongDir(Bisector(din, dout), b[i], 0, v));
        if (q.x <= std::ceil(seg.next[i])) {
            out.push_back(MapOnSegment(b[i], b[i + 1], q.x - seg.cum[i], q.y));
            return static_cast<int>(out.size() - first);
        }
        if (i == lastSeg && q.x > seg.next[i]) {
            out.push_back(MapOnSegment(b[i], b[i + 1], seg.next[i] - seg.cum[i], AcrossAt(p, q, seg.next[i])));
            return static_cast<int>(out.size() - first);
        }
    }
    return static_cast<int>(out.size() - first);
}

// A full period between two points has no bend and takes the straight route; anything longer is
// placed edge by edge.
void CSblLineDrawer::DrawPeriodBent(QPainter* painter) {
    if (m_piece.size() == 2) {
        DrawPeriodStraight(painter, m_piece[0], m_piece[1]);
        return;
    }
    if (m_piece.size() < 2) return;
    DrawAlongPiece(painter, false);
}

// Even a straight remainder avoids DrawPeriodStraight, which would draw the entire period beyond
// the end of the line.
void CSblLineDrawer::DrawRemainder(QPainter* painter) {
    if (m_piece.size() < 2) return;
    DrawAlongPiece(painter, true);
}

// Needs at least two points in m_piece, since it reads the last segment's end; both callers check
// this. The flag selects clipping for lines and point glyphs, while rectangles are clipped in
// either case.
void CSblLineDrawer::DrawAlongPiece(QPainter* painter, bool remainder) {
    const std::vector<CSblPointF>& b = m_piece;
    const Segments seg(b);
    const double pieceLength = seg.next.back();
    // Places one edge in the glyph's own direction, appending its points to out.
    const auto place = [&](CSblPointF p, CSblPointF q, bool clip, std::vector<CSblPointF>& out) {
        // The edge functions expect p.x <= q.x. An edge running backwards is swapped and its
        // points reversed afterwards, so the outline keeps its order and does not cross itself.
        const bool swapped = p.x > q.x;
        if (swapped) std::swap(p, q);
        std::vector<CSblPointF> pts;
        if (clip)
            ClipEdge(p, q, pts);
        else
            MitreEdge(p, q, pts);
        if (swapped) std::reverse(pts.begin(), pts.end());
        out.insert(out.end(), pts.begin(), pts.end());
    };
    const auto pt = [](int x, int y) { return CSblPointF{static_cast<float>(x), static_cast<float>(y)}; };

    for (const auto& gp : m_symbol->glyphs) {
        const CGlyph& g = *gp;
        BeginGlyph(painter, g);
        const CRect& rc = g.rect;
        switch (g.graph_type) {
        case 1: {
            std::vector<CSblPointF> out;
            place(pt(rc.left, rc.top), pt(rc.right, rc.bottom), remainder, out);
            DrawPolyline(painter, ToInt(out));
            break;
        }
        case 2: {
            std::vector<CSblPointF> out;
            // With a remainder of 5 and a rectangle from 2 to 8, the top edge stops at 5, the
            // right edge yields no points, and the bottom edge starts again at 5, so the shape
            // closes along the cut.
            place(pt(rc.left, rc.top), pt(rc.right, rc.top), true, out);
            place(pt(rc.right, rc.top), pt(rc.right, rc.bottom), true, out);
            place(pt(rc.right, rc.bottom), pt(rc.left, rc.bottom), true, out);
            place(pt(rc.left, rc.bottom), pt(rc.left, rc.top), true, out);
            std::vector<QPoint> pts = ToInt(out);
            if (pts.empty()) break;
            if (g.is_fill == 1) FillPolygon(painter, pts, g.fill_color);
            pts.push_back(pts[0]);
            DrawPolyline(painter, pts);
            break;
        }
        case 5: {
            const double uc = (static_cast<double>(rc.left) + rc.right) / 2;
            const double vc = (static_cast<double>(rc.top) + rc.bottom) / 2;
            // Ellipses are not clipped: one whose centre lies beyond the end is dropped, and
            // others are drawn whole.
            if (remainder && uc > pieceLength) break;
            for (std::size_t i = 0; i + 1 < b.size(); ++i) {
                // Both ends are inclusive and the first match wins, so a centre exactly on a
                // vertex takes the angle of the incoming segment.
                if (!(seg.cum[i] <= uc && uc <= seg.next[i])) continue;
                const CSblPointF c = MapOnSegment(b[i], b[i + 1], uc - seg.cum[i], vc);
                const double hw = std::fabs(static_cast<double>(rc.right) - rc.left) / 2;
                const double hh = std::fabs(static_cast<double>(rc.bottom) - rc.top) / 2;
                const double deg = std::atan((static_cast<double>(b[i + 1].y) - b[i].y) /
                                             (static_cast<double>(b[i + 1].x) - b[i].x)) / kPi * 180;
                DrawRotatedEllipse(painter, g, SblTrunc(c.x - hw), SblTrunc(c.y - hh), SblTrunc(c.x + hw),
                                   SblTrunc(c.y + hh), deg, c.x, c.y);
                break;
            }
            break;
        }
        case 6: case 7: case 9: {
            const auto* poly = dynamic_cast<const CPolygon*>(&g);
            if (!poly) break;
            const std::size_t n = std::min<std::size_t>(poly->graph_num, poly->points.size());
            // Also protects the index n - 1 used for the closing edge.
            if (n == 0) break;
            std::vector<CSblPointF> out;
            for (std::size_t i = 0; i + 1 < n; ++i)
                place(pt(poly->points[i].x(), poly->points[i].y()),
                      pt(poly->points[i + 1].x(), poly->points[i + 1].y()), remainder, out);
            if (g.graph_type == 6)
                place(pt(poly->points[n - 1].x(), poly->points[n - 1].y()),
                      pt(poly->points[0].x(), poly->points[0].y()), remainder, out);
            std::vector<QPoint> pts = ToInt(out);
            if (pts.empty()) break;
            DrawPointGlyph(painter, g, pts);
            break;
        }
        default:
            break;
        }
        painter->restore();
    }
}
