// The controller's retained previews and the transform box overlay.
//
// Previews are kept as primitives in image pixels and painted by the view after the layers,
// inverting the pixels below. All primitives of one paint are first rasterised into one
// coverage mask, so that a pixel that two primitives share (a handle line starting at the end
// of a segment, an outline crossing itself) is inverted once. Lines follow the rules of the
// platform the previews were designed for: the last pixel of a line is not drawn, a rectangle
// from (l, t) to (r, b) covers columns l to r - 1 and rows t to b - 1.
#include "vectortool/CVectorTool.h"

#include "CBezierVector.h"
#include "ImageManager.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. Infinity and NaN give 0, and large values stop
// at one thousand million either way, because converting a double outside the range of int is
// undefined.
int TruncI(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}

// Coverage of the pixels to invert over one window rectangle.
class CoverageMask {
public:
    // One byte per pixel: 0 not covered, anything else covered.
    explicit CoverageMask(const QRect& area) : m_area(area), m_img(area.size(), QImage::Format_Grayscale8) {
        // A new QImage holds undefined bytes, so the mask must be cleared before anything is
        // drawn.
        m_img.fill(0);
    }
    const QRect& Area() const { return m_area; }
    QImage& Image() { return m_img; }

    // Takes window coordinates. With an area starting at -2, window x 0 is column 2 of the mask.
    // The bounds test is what keeps the direct write inside the image.
    void Set(int x, int y) {
        if (!m_area.contains(x, y)) return;
        m_img.scanLine(y - m_area.top())[x - m_area.left()] = 255;
    }
    // A line from a to b without its last pixel unless `withEnd`; `pattern` lists on and off
    // lengths (empty: solid) and `phase` carries the pattern on from line to line.
    void Line(QPoint a, QPoint b, const std::vector<int>& pattern, int& phase, bool withEnd = false) {
        // Clip to the area grown by one pixel so far coordinates cost nothing.
        const QRectF box = QRectF(m_area).adjusted(-2, -2, 2, 2);
        double x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y();
        // t0 to t1 is the part of the line inside the box, and each edge can only narrow it. With
        // an area of columns 0 to 9 the box runs from -2 to 12, so a level line from x 0 to 100
        // keeps t 0 to 0.12 and ends at x 12.
        double t0 = 0, t1 = 1;
        const double dx = x1 - x0, dy = y1 - y0;
        auto clip = [&](double p, double q) {
            // Here the line runs parallel to this edge, so it is wholly inside or wholly outside
            // it. The test also avoids dividing by zero.
            if (p == 0) return q >= 0;
            const double r = q / p;
            if (p < 0) {
                if (r > t1) return false;
                t0 = std::max(t0, r);
            } else {
                if (r < t0) return false;
                t1 = std::min(t1, r);
            }
            return true;
        };
        if (!clip(-dx, x0 - box.left()) || !clip(dx, box.right() - x0) || !clip(-dy, y0 - box.top()) ||
            !clip(dy, box.bottom() - y0))
            return;
        // A cut end is not the line's real last pixel, so it is not left out.
        if (t1 < 1) withEnd = true;
        int ax = int(std::lround(x0 + t0 * dx)), ay = int(std::lround(y0 + t0 * dy));
        const int bx = int(std::lround(x0 + t1 * dx)), by = int(std::lround(y0 + t1 * dy));
        const int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
        const int ddx = std::abs(bx - ax), ddy = -std::abs(by - ay);
        // Integer stepping with one error term for both axes. From (0,0) to (4,2) ddx is 4, ddy is
        // -2 and err starts at 2. The pixels set are (0,0), (1,1), (2,1) and (3,2), and (4,2) is
        // left out unless withEnd is set.
        int err = ddx + ddy;
        for (;;) {
            const bool last = ax == bx && ay == by;
            // A line whose ends are the same pixel therefore sets nothing without withEnd.
            if (last && !withEnd) break;
            if (On(pattern, phase)) Set(ax, ay);
            ++phase;
            if (last) break;
            const int e2 = 2 * err;
            if (e2 >= ddy) {
                err += ddy;
                ax += sx;
            }
            if (e2 <= ddx) {
                err += ddx;
                ay += sy;
            }
        }
    }
    void Polyline(const std::vector<QPoint>& pts, const std::vector<int>& pattern) {
        // One phase runs through all the segments, so dashes carry on round corners. Each segment
        // leaves out its last pixel, which the next one starts with, so a joint is not counted
        // twice. Fewer than two points draw nothing.
        int phase = 0;
        for (size_t i = 1; i < pts.size(); ++i) Line(pts[i - 1], pts[i], pattern, phase);
    }
    // Outline of a rectangle given by two corners.
    void Rect(QPoint a, QPoint b, const std::vector<int>& pattern) {
        // The right and bottom corners are exclusive: (10,10) and (20,15) cover columns 10 to 19
        // and rows 10 to 14.
        const int l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x()) - 1;
        const int t = std::min(a.y(), b.y()), btm = std::max(a.y(), b.y()) - 1;
        // With equal corners the subtraction would put the right edge left of l. The maximum keeps
        // one pixel.
        const int rr = std::max(l, r), bb = std::max(t, btm);
        // A rectangle one pixel thick is drawn as a single line with its end. Going round it would
        // run back over the same pixels and fill the gaps of the dashes.
        if (rr == l || bb == t) {
            int phase = 0;
            Line(QPoint(l, t), QPoint(rr, bb), pattern, phase, true);
            return;
        }
        // The first corner is repeated to close the outline. It is set as the first pixel and left
        // out as the last.
        Polyline({QPoint(l, t), QPoint(rr, t), QPoint(rr, bb), QPoint(l, bb), QPoint(l, t)}, pattern);
    }
    void Ellipse(QPoint a, QPoint b, const std::vector<int>& pattern) {
        const int l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
        const int t = std::min(a.y(), b.y()), btm = std::max(a.y(), b.y());
        // The size passed to the painter below is one less than the span, so a span of 2 would
        // leave an ellipse only 1 wide.
        if (r - l <= 2 || btm - t <= 2) {
            Rect(a, b, pattern);
            return;
        }
        // Far outside the window the outline is clipped by the painter.
        QPainter p(&m_img);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Width 0 is Qt's cosmetic pen, one pixel wide at any scale. White gives non-zero bytes,
        // which count as covered.
        QPen pen(Qt::white, 0);
        if (!pattern.empty()) {
            QList<qreal> dashes;
            for (int v : pattern) dashes << v;
            pen.setDashPattern(dashes);
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Moves window coordinates to the mask's own origin.
        p.translate(-m_area.left(), -m_area.top());
        // An outline drawn without antialiasing covers one pixel more than the rectangle's size.
        // From 10 to 20 the width is 9 and columns 10 to 19 are covered, as in Rect.
        p.drawEllipse(QRect(l, t, r - l - 1, btm - t - 1));
    }
    void FillSquare(QPoint c, int half) {
        // The square is 2 * half pixels wide: half 3 round x 10 covers columns 7 to 12. Outside
        // the area the intersection is empty and the loops do not run.
        const QRect r = QRect(QPoint(c.x() - half, c.y() - half), QPoint(c.x() + half - 1, c.y() + half - 1)).intersected(m_area);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) Set(x, y);
    }
    // Inverts the covered pixels on the painter, one span per run of a row.
    void InvertOnto(QPainter& p) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        // This mode inverts what is already on the painter and ignores the source, so the black
        // used for the fill has no effect on the result.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        for (int y = 0; y < m_img.height(); ++y) {
            const uchar* row = m_img.constScanLine(y);
            int x = 0;
            while (x < m_img.width()) {
                if (!row[x]) {
                    ++x;
                    continue;
                }
                int e = x;
                while (e < m_img.width() && row[e]) ++e;
                p.fillRect(QRect(m_area.left() + x, m_area.top() + y, e - x, 1), Qt::black);
                x = e;
            }
        }
        p.restore();
    }

private:
    // Even entries of the pattern are on, odd ones off. For {9, 6, 3, 6} the period is 24: phase
    // 12 leaves 3 after the first entry and is off, phase 17 leaves 2 at the third entry and is
    // on, and phase 25 starts again at 1.
    static bool On(const std::vector<int>& pattern, int phase) {
        if (pattern.empty()) return true;
        int period = 0;
        for (int v : pattern) period += v;
        // Lengths that add up to nothing count as solid, which also keeps the modulo from dividing
        // by zero.
        if (period <= 0) return true;
        int k = phase % period;
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (k < pattern[i]) return i % 2 == 0;
            k -= pattern[i];
        }
        return true;
    }
    QRect m_area;
    QImage m_img;
};

} // namespace

// Dash patterns of the preview pens (lengths in window pixels).
static std::vector<int> StylePattern(int style) {
    // Lengths alternate on and off, starting with on. A style not listed gives an empty pattern,
    // which means solid, so PaintOverlay has to skip style 5 before it calls this.
    switch (style) {
    case 1: return {18, 6};
    case 2: return {3, 3};
    case 3: return {9, 6, 3, 6};
    case 4: return {9, 3, 3, 3, 3, 3};
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------------
// Preview state

QRect CVectorTool::ItemBounds(const PreviewItem& item) const {
    // The box round the points also holds a Bezier item, because a cubic curve stays within the
    // hull of its four control points. The margin of half + 1 makes room for squares and rounding.
    // An item without points gives a null rectangle.
    QRect r;
    for (const LFPOINT& p : item.pts) {
        const QPoint c = ImageToClient(p);
        const QRect pr = QRect(c, c).adjusted(-item.half - 1, -item.half - 1, item.half + 1, item.half + 1);
        r = r.isNull() ? pr : r.united(pr);
    }
    return r;
}

QRect CVectorTool::PreviewBounds() const {
    QRect r;
    for (const PreviewItem& item : m_preview) {
        const QRect b = ItemBounds(item);
        r = r.isNull() ? b : r.united(b);
    }
    // Limited to the window plus two pixels on each side, the same limit PaintOverlay uses, so a
    // shape far outside cannot ask for a huge area.
    if (!r.isNull() && View()) r = r.intersected(QRect(QPoint(-2, -2), View()->ClientSize() + QSize(4, 4)));
    return r;
}

void CVectorTool::SetPreview(std::vector<PreviewItem> items) {
    // The old bounds must be measured before the items are replaced. Both places are invalidated,
    // since the old inversion goes away only when the view repaints there.
    const QRect before = PreviewBounds();
    m_preview = std::move(items);
    const QRect after = PreviewBounds();
    const QRect both = before.isEmpty() ? after : (after.isEmpty() ? before : before.united(after));
    if (!both.isEmpty() && View()) View()->InvalidatePreview(both);
}

void CVectorTool::ClearPreview() {
    // An empty preview is left alone, so no repaint is asked for.
    if (!m_preview.empty()) SetPreview({});
}

void CVectorTool::BoxCorners(int /*tool*/, QPoint end, Qt::KeyboardModifiers mods, QPoint& a, QPoint& b) const {
    QPoint c = end;
    // Shift is applied first, so that Control mirrors the corner already made square. With the
    // press at (50,50) and c at (70,60), Control gives a = (30,40) and b = (70,60), with the press
    // in the middle.
    if (mods.testFlag(Qt::ShiftModifier)) c = ConstrainSquare(m_ptDown, c);
    a = mods.testFlag(Qt::ControlModifier) ? m_ptDown * 2 - c : m_ptDown;
    b = c;
}

// Builds the band for the current tool from the press state without changing anything. An empty
// list means there is nothing to show, as when the button is up for a shape tool.
std::vector<CVectorTool::PreviewItem> CVectorTool::RubberBandItems(QPoint end, Qt::KeyboardModifiers mods) const {
    std::vector<PreviewItem> out;
    const int tool = ToolCode();
    auto lf = [](QPoint p) { return LFPOINT{double(p.x()), double(p.y())}; };
    PreviewItem item;
    item.pen = PreviewItem::Styled;
    switch (tool) {
    case VecTool::kLine:
        if (!m_bButtonDown || !m_bDragging) break;
        item.kind = PreviewItem::Line;
        item.pts = {lf(m_ptDown), lf(end)};
        out.push_back(item);
        break;
    case VecTool::kPolyline:
    case VecTool::kPolygon:
        // The polyline's band starts at m_polyLast and needs no button, only a polyline in
        // progress.
        if (!m_bLineDrawing) break;
        item.kind = PreviewItem::Line;
        item.pts = {lf(m_polyLast), lf(end)};
        out.push_back(item);
        break;
    case VecTool::kRectangle:
    case VecTool::kEllipse:
    case VecTool::kRectMarquee:
    case VecTool::kEllipseMarquee: {
        // Unlike the plain line, the box shapes show nothing until the drag passes the threshold,
        // below which the release makes no shape or region either.
        if (!m_bButtonDown || !m_bDragging || IsWithinDragThreshold()) break;
        QPoint a, b;
        BoxCorners(tool, end, mods, a, b);
        item.kind = (tool == VecTool::kEllipse || tool == VecTool::kEllipseMarquee) ? PreviewItem::Ellipse : PreviewItem::Rect;
        // Marquees get their own fixed dash, so m_penStyle does not affect them.
        if (tool == VecTool::kRectMarquee || tool == VecTool::kEllipseMarquee) item.pen = PreviewItem::Marquee;
        item.pts = {lf(a), lf(b)};
        out.push_back(item);
        break;
    }
    case VecTool::kCustomShape: {
        if (!m_bButtonDown || !m_bDragging || IsWithinDragThreshold()) break;
        QPoint outline[8];
        BuildArrowOutline(outline, m_ptDown, end);
        // The points are joined in the order given, and Polyline adds no closing line of its own.
        item.kind = PreviewItem::Polyline;
        for (const QPoint& p : outline) item.pts.push_back(lf(p));
        out.push_back(item);
        break;
    }
    default: break;
    }
    return out;
}

void CVectorTool::AddSegmentItem(std::vector<PreviewItem>& out, const CBezierPoint* p, const CBezierPoint* q) const {
    // Callers may pass a neighbour that does not exist, or the same point when a path has no other
    // to join.
    if (!p || !q || p == q) return;
    PreviewItem item;
    item.kind = PreviewItem::Bezier;
    // The cubic's control points in order: the start, its forward handle, the end's backward
    // handle, the end. Swapping p and q would use the wrong handles.
    item.pts = {p->Anchor(), p->Fwd(), q->Bwd(), q->Anchor()};
    out.push_back(item);
}

void CVectorTool::AddHandleItems(std::vector<PreviewItem>& out, const CBezierPoint* p, int width, bool fwd, bool bwd,
                                 bool anchor) const {
    if (!p) return;
    // Without a view, 96 dots per inch is assumed.
    const int dpi = View() ? View()->LogicalDpiX() : 96;
    const int w = LineWidthToPixelsAt(width, 0, dpi);
    // Half sizes that grow with the line, with anchors larger than handles. At w 6 they are 4 and
    // 6, giving squares 8 and 12 pixels wide. At w 0 they are still 2 and 3.
    const int s = w / 3 + 2, a = w / 2 + 3;
    auto handle = [&](const LFPOINT& c) {
        PreviewItem line;
        line.kind = PreviewItem::Line;
        line.pts = {p->Anchor(), c};
        out.push_back(line);
        PreviewItem sq;
        sq.kind = PreviewItem::Square;
        sq.pts = {c};
        sq.half = s;
        out.push_back(sq);
    };
    if (fwd) handle(p->Fwd());
    if (bwd) handle(p->Bwd());
    if (anchor) {
        PreviewItem sq;
        sq.kind = PreviewItem::Square;
        sq.pts = {p->Anchor()};
        sq.half = a;
        out.push_back(sq);
    }
}

void CVectorTool::AddSelectedAnchorItems(std::vector<PreviewItem>& out) const {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    list->ForEach([&](CVectorShape* s, PlxPos) {
        // The cast below relies on this kind test.
        if (s->IsRemoved() || s->GetKind() != CVectorShape::kPath) return;
        auto* v = static_cast<CBezierVector*>(s);
        std::as_const(*v).Points().ForEach([&](CBezierPoint* p, PlxPos pos) {
            if (p->IsRemoved() || !p->m_bSelected) return;
            CBezierPoint* prev = v->GetAt(v->LivePrev(pos));
            // A selected neighbour adds this segment itself as its next one. In a path A, B, C
            // with B and C selected, B adds A-B and B-C, and C does not add B-C again.
            if (prev && !prev->m_bSelected) AddSegmentItem(out, prev, p);
            AddHandleItems(out, p, v->GetAttr().width, p->m_bFwdShown, p->m_bBwdShown, true);
            AddSegmentItem(out, p, v->GetAt(v->LiveNext(pos)));
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Painting

void CVectorTool::PaintOverlay(QPainter& p) {
    if (!View()) return;
    // The zoom is read anew for each paint, because the box outline and its handles are both
    // placed with it. The negated test also catches NaN, which falls back to 1.
    m_zoom = View()->Zoom();
    if (!(m_zoom > 0) || !std::isfinite(m_zoom)) m_zoom = 1.0;
    const bool box = m_bTransformBox && Doc();
    if (m_preview.empty() && !box) return;

    QRect area = PreviewBounds();
    std::vector<QPoint> outline;
    if (box) {
        const QPoint o = View()->DrawOrigin();
        // Five steps over four corners, so the first is repeated and the outline closes.
        for (int i = 0; i <= 4; ++i) {
            const LFPOINT& c = m_box[i % 4];
            outline.push_back(QPoint(TruncI(c.x * m_zoom - o.x()), TruncI(c.y * m_zoom - o.y())));
        }
        QRect b;
        for (const QPoint& q : outline) b = b.isNull() ? QRect(q, q) : b.united(QRect(q, q));
        b = b.adjusted(-1, -1, 1, 1);
        area = area.isNull() ? b : area.united(b);
    }
    // Clipped again because the box outline was added after PreviewBounds made its own cut. An
    // empty area skips only the mask, not the box handles below.
    area = area.intersected(QRect(QPoint(-2, -2), View()->ClientSize() + QSize(4, 4)));
    if (!area.isEmpty()) {
        CoverageMask mask(area);
        for (const PreviewItem& item : m_preview) {
            std::vector<int> pattern;
            if (item.pen == PreviewItem::Styled) {
                if (m_penStyle == 5) continue; // a pen that draws nothing
                pattern = StylePattern(m_penStyle);
            } else if (item.pen == PreviewItem::Marquee) {
                pattern = {6, 6};
            } else if (item.pen == PreviewItem::Dotted) {
                pattern = {2, 2};
            }
            std::vector<QPoint> pts;
            // Items are kept in image pixels and converted at each paint, so they follow zoom and
            // scrolling.
            for (const LFPOINT& q : item.pts) pts.push_back(ImageToClient(q));
            switch (item.kind) {
            case PreviewItem::Line:
            case PreviewItem::Polyline: mask.Polyline(pts, pattern); break;
            // Rect and Ellipse items must hold two points, and Bezier items four. The counts are
            // not tested here, so code that adds an item has to keep to them.
            case PreviewItem::Rect: mask.Rect(pts[0], pts[1], pattern); break;
            case PreviewItem::Ellipse: mask.Ellipse(pts[0], pts[1], pattern); break;
            case PreviewItem::Square: mask.FillSquare(pts[0], item.half); break;
            case PreviewItem::Bezier: {
                // 33 points: the first anchor, then the curve at t = 1/32 .. 32/32.
                std::vector<QPoint> curve{pts[0]};
                // The curve is worked out in image coordinates and each point is then converted,
                // so rounding to window pixels does not bend the control points.
                for (int i = 1; i <= 32; ++i)
                    curve.push_back(ImageToClient(
                        CBezierVector::GetPoint(item.pts[0], item.pts[1], item.pts[2], item.pts[3], i / 32.0)));
                mask.Polyline(curve, pattern);
                break;
            }
            }
        }
        if (box) mask.Polyline(outline, {});
        // One inversion for the whole mask. Inverting item by item would turn a shared pixel back
        // to its old colour.
        mask.InvertOnto(p);
    }
    // The handles come last and in plain colours, so they cover the inverted outline and are not
    // inverted themselves.
    if (box) PaintTransformBox(p);
}

void CVectorTool::PaintTransformBox(QPainter& p) const {
    // View() is used without a test because PaintOverlay has already returned if there is none.
    const QPoint o = View()->DrawOrigin();
    auto at = [&](const LFPOINT& c) { return QPointF(c.x * m_zoom - o.x(), c.y * m_zoom - o.y()); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::white);
    // The pen adds one pixel to the size, so the square covers l to r - 1 and t to b - 1. A corner
    // at x 10.5 gives 6 to 14 and covers columns 6 to 13.
    auto square = [&](int l, int t, int r, int b) { p.drawRect(QRect(l, t, r - l - 1, b - t - 1)); };
    for (int i = 0; i < 4; ++i) {
        const QPointF c = at(m_box[i]);
        square(TruncI(c.x() - 4.0), TruncI(c.y() - 4.0), TruncI(c.x() + 4.0), TruncI(c.y() + 4.0));
    }
    for (int i = 0; i < 4; ++i) {
        // The modulo joins the last corner to the first, so each of the four sides gets a handle
        // at its middle.
        const QPointF a = at(m_box[i]), b = at(m_box[(i + 1) % 4]);
        const int X = TruncI((a.x() + b.x()) / 2), Y = TruncI((a.y() + b.y()) / 2);
        square(X - 4, Y - 4, X + 4, Y + 4);
    }
    // The centre comes from m_boxCentre and is not worked out from the corners. It shows as a
    // small circle with four ticks running outward from 4 to 7 pixels.
    const QPointF c = at(m_boxCentre);
    const int X = TruncI(c.x()), Y = TruncI(c.y());
    p.drawEllipse(QRect(X - 4, Y - 4, 8, 8));
    p.drawLine(X, Y - 4, X, Y - 7);
    p.drawLine(X, Y + 4, X, Y + 7);
    p.drawLine(X - 4, Y, X - 7, Y);
    p.drawLine(X + 4, Y, X + 7, Y);
    // The blue dot is drawn after the circle, whose white fill would otherwise cover it.
    p.setPen(QPen(QColor(0, 0, 255), 0));
    p.drawPoint(X, Y);
    p.restore();
}
