/*
 * Holds what the strokes share: the two offsets, the clip polygon, the bounds arithmetic and the
 * setup of the painter. A point passes through MapPoint and a rectangle through ZoomBounds, and
 * both add the offsets before zooming, so that drawing, clipping and culling agree. A Draw
 * implementation brackets its painting with BeginDraw and EndDraw; DrawInto is the way in for
 * callers that hold an image instead of a painter.
 */
#include "PaintShape.h"

#include <algorithm>

#include <QImage>
#include <QPainter>

#include <memory>

using brushkit::ClampCoord;
using brushkit::CPoint;
using brushkit::CRect;
using brushkit::TruncSat;

CPaintShape::~CPaintShape() = default;

void CPaintShape::OffSetMouseMove(int dx, int dy) {
    // Replaces rather than adds: the displacement is measured from the committed position, so
    // moves of 5 and then 8 leave 8 pending, not 13.
    m_ptPending = CPoint(ClampCoord(dx), ClampCoord(dy));
}

void CPaintShape::OffSet(int, int) {
    m_ptCommitted = CPoint(ClampCoord(int64_t(m_ptCommitted.x) + m_ptPending.x),
                           ClampCoord(int64_t(m_ptCommitted.y) + m_ptPending.y));
    // Cleared in the same step, so TotalOffset is the same before and after the fold and the
    // stroke does not jump.
    m_ptPending = CPoint();
}

void CPaintShape::TakeClip(CPoint*& clip, int count) {
    // Owned from here on, also when reserving memory below fails.
    const std::unique_ptr<CPoint[]> owned(clip);
    const CPoint* taken = owned.get();
    clip = nullptr;
    m_clip.clear();
    m_bClipBroken = false;
    // A broken clip is remembered separately, because an empty m_clip alone means an unclipped
    // stroke and would let the tool paint everywhere.
    if (count < 0 || (count > 0 && (!taken || count < 3))) {
        m_bClipBroken = true;
    } else if (count > 0) {
        m_clip.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) m_clip.emplace_back(ClampCoord(taken[i].x), ClampCoord(taken[i].y));
        m_zoomedClip.resize(m_clip.size());
    }
}

CPoint CPaintShape::TotalOffset() const {
    return CPoint(ClampCoord(int64_t(m_ptCommitted.x) + m_ptPending.x),
                  ClampCoord(int64_t(m_ptCommitted.y) + m_ptPending.y));
}

CPoint CPaintShape::MapPoint(CPoint p, double zoom) const {
    const CPoint o = TotalOffset();
    // Truncation goes toward zero: at zoom 0.5, 3 maps to 1 and -3 maps to -1. Adding in double
    // keeps the sum exact before it is scaled.
    return CPoint(TruncSat((double(p.x) + o.x) * zoom), TruncSat((double(p.y) + o.y) * zoom));
}

CRect CPaintShape::ZoomBounds(const CRect& b, double zoom) const {
    // Offsets are added before zooming, as for the stroke's points, and the edges are rounded
    // outward, so that the zoomed bounds hold every zoomed pixel of the canvas bounds.
    const CPoint o = TotalOffset();
    // At zoom 0.5 the edges 3 and 5 become 1.5 and 2.5 and are widened to 1 and 3.
    return CRect(brushkit::FloorSat((double(b.left) + o.x) * zoom), brushkit::FloorSat((double(b.top) + o.y) * zoom),
                 brushkit::CeilSat((double(b.right) + o.x) * zoom), brushkit::CeilSat((double(b.bottom) + o.y) * zoom));
}

CRect CPaintShape::OffsetBounds(const CRect& b) const {
    if (b.IsEmpty()) return b;
    const CPoint o = TotalOffset();
    return CRect(ClampCoord(int64_t(b.left) + o.x), ClampCoord(int64_t(b.top) + o.y), ClampCoord(int64_t(b.right) + o.x),
                 ClampCoord(int64_t(b.bottom) + o.y));
}

void CPaintShape::GrowBounds(CRect& bounds, bool& has, CPoint p, int w) {
    const CRect box(ClampCoord(int64_t(p.x) - w), ClampCoord(int64_t(p.y) - w), ClampCoord(int64_t(p.x) + w),
                    ClampCoord(int64_t(p.y) + w));
    UniteBounds(bounds, has, box);
}

void CPaintShape::GrowBoundsInWindow(CRect& bounds, bool& has, CPoint p, int w, CPoint origin, int width,
                                     int height) {
    // The point's box of the stroke width, each edge held inside the window.
    const int64_t wl = origin.x, wr = int64_t(origin.x) + width;
    const int64_t wt = origin.y, wb = int64_t(origin.y) + height;
    // Both edges are clamped, so a point far outside collapses onto the window's border: with a
    // window from 0 to 100, p.x = 150 and w = 10, left and right both become 100.
    const CRect box(ClampCoord(std::clamp<int64_t>(int64_t(p.x) - w, wl, wr)),
                    ClampCoord(std::clamp<int64_t>(int64_t(p.y) - w, wt, wb)),
                    ClampCoord(std::clamp<int64_t>(int64_t(p.x) + w, wl, wr)),
                    ClampCoord(std::clamp<int64_t>(int64_t(p.y) + w, wt, wb)));
    UniteBounds(bounds, has, box);
}

void CPaintShape::UniteBounds(CRect& bounds, bool& has, const CRect& box) {
    // Before the first box the contents of bounds mean nothing, and a minimum with them would drag
    // in a stray corner.
    if (!has) {
        bounds = box;
        has = true;
        return;
    }
    bounds.left = std::min(bounds.left, box.left);
    bounds.top = std::min(bounds.top, box.top);
    bounds.right = std::max(bounds.right, box.right);
    bounds.bottom = std::max(bounds.bottom, box.bottom);
}

void CPaintShape::BuildZoomedClipRegion(double zoom, const CRect& limit, brushkit::CSpanRegion* out) {
    m_zoomedClip.resize(m_clip.size());
    // The vertices are rounded by MapPoint one by one, exactly as the stroke's points are, so
    // outline and paint shift together at each zoom.
    for (size_t i = 0; i < m_clip.size(); ++i) m_zoomedClip[i] = MapPoint(m_clip[i], zoom);
    out->Build(m_zoomedClip.data(), m_zoomedClip.size(), limit);
}

bool CPaintShape::BeginDraw(QPainter* p, const CRect* view, double zoom, const CRect& bounds, CRect* zoomedBounds) {
    if (!p || !view || !p->isActive() || !ZoomOk(zoom) || !m_bVisible || m_bClipBroken) return false;
    if (bounds.IsEmpty() || view->IsEmpty()) return false;
    const CRect z = ZoomBounds(bounds, zoom);
    const CRect d = z.Intersected(*view);
    if (d.IsEmpty()) return false;
    // The region is built before the painter is saved, so every early return leaves the painter
    // untouched. EndDraw may therefore be called only after a true result, or it would restore a
    // state that was not saved here.
    brushkit::CSpanRegion region;
    if (!m_clip.empty()) {
        BuildZoomedClipRegion(zoom, d, &region);
        if (region.IsEmpty()) return false;
    }
    p->save();
    // Must come before the clip is set, because the region and d are in zoomed canvas coordinates.
    p->translate(-view->left, -view->top);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The region was already limited to d, so it needs no second rectangle. Both branches
    // intersect, which keeps a clip the caller had set.
    if (!m_clip.empty())
        p->setClipRegion(region.ToQRegion(0, 0), Qt::IntersectClip);
    else
        p->setClipRect(QRect(d.left, d.top, d.Width(), d.Height()), Qt::IntersectClip);
    if (zoomedBounds) *zoomedBounds = z;
    return true;
}

void CPaintShape::EndDraw(QPainter* p) { p->restore(); }

void CPaintShape::DrawInto(QImage& target, CPoint origin, double zoom) {
    if (target.isNull()) return;
    QPainter p(&target);
    // The view has the image's own size, so a band narrower than the stroke only receives its
    // part.
    const CRect view(origin.x, origin.y, ClampCoord(int64_t(origin.x) + target.width()),
                     ClampCoord(int64_t(origin.y) + target.height()));
    Draw(&p, &view, zoom);
}

void CPaintShape::DrawMappedPolyline(QPainter* painter, const std::vector<brushkit::CPoint>& points, double zoom,
                                     std::vector<QPoint>& scratch) const {
    scratch.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const brushkit::CPoint q = MapPoint(points[i], zoom);
        scratch[i] = QPoint(q.x, q.y);
    }
    painter->drawPolyline(scratch.data(), static_cast<int>(scratch.size()));
}

std::vector<brushkit::CPoint> CPaintShape::OffsetClip() const {
    const brushkit::CPoint o = TotalOffset();
    std::vector<brushkit::CPoint> clip;
    clip.reserve(m_clip.size());
    // The sum needs no clamp: vertex and offset are each within 2^28, so it stays within 2^29.
    for (const brushkit::CPoint& v : m_clip) clip.push_back(v + o);
    return clip;
}
