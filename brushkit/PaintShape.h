// CPaintShape: one stroke of one raster paint or retouch tool, from the mouse press to the
// release. It keeps the stroke's clip polygon (the selection outline, canvas pixels), its colour,
// a visible flag and two offsets (the committed position and the displacement of a drag in
// progress), and renders itself through a QPainter at a zoom.
//
// Drawing contract, common to every tool: the painter's coordinates (on top of whatever transform
// it already carries) are device pixels, and device pixel (0, 0) shows the zoomed canvas point
// (pView->left, pView->top). A canvas point p is drawn at trunc((p + committed + pending) * zoom)
// in zoomed canvas coordinates. pView is the zoomed-canvas rectangle being drawn: the view's
// visible part for a preview, a band of the raster at zoom 1.0 for the commit. Every tool paints
// only inside its reported bounds and inside its clip polygon, and leaves the painter's state as
// it found it.
#pragma once

#include "BrushkitTypes.h"
#include "SpanRegion.h"

#include <vector>

class QImage;
class QPainter;

class CPaintShape {
public:
    virtual ~CPaintShape();
    CPaintShape(const CPaintShape&) = delete;
    CPaintShape& operator=(const CPaintShape&) = delete;

    // The area, in canvas pixels, that the stroke can change, moved by the two offsets.
    virtual brushkit::CRect GetBoundingRect() = 0;
    // Renders the stroke (see the contract above). Nothing happens for a null painter or view,
    // a zoom outside (0, 64], an invisible stroke or one whose bounds miss the view.
    virtual void Draw(QPainter* pDC, const brushkit::CRect* pView, double zoom) = 0;

    // Draws into an image whose pixel (0, 0) shows the zoomed canvas point `origin`: at zoom 1
    // with the raster position of a band's top-left corner this is the commit of one band; at the
    // view's zoom with the scroll position it is the preview.
    void DrawInto(QImage& target, brushkit::CPoint origin, double zoom);

    void SetVisible(int visible) { m_bVisible = visible; }
    int GetVisible() const { return m_bVisible; }
    // Replaces the pending offset.
    void OffSetMouseMove(int dx, int dy);
    // Folds the pending offset into the committed one and clears it; the arguments are unused.
    void OffSet(int dx, int dy);

    int GetKind() const { return m_nKind; }
    brushkit::CPoint GetCommittedOffset() const { return m_ptCommitted; }
    brushkit::CPoint GetPendingOffset() const { return m_ptPending; }
    int GetClipCount() const { return static_cast<int>(m_clip.size()); }

    // Stroke kind: 0 airbrush, 1 paint brush, 2 pencil, 3 clone stamp, 4 pattern stamp,
    // 6 gradient, 7 paint bucket, 8 blur, 9 sharpen, 11 dodge, 12 burn, 13 sponge.
    int m_nKind = -1;

protected:
    CPaintShape() = default;

    // Takes the clip polygon over (allocated with new CPoint[]): the caller's pointer becomes
    // null. A count of 0 means "not clipped"; a negative count, a null polygon with a positive
    // count or fewer than three vertices make a clip that cannot form a region, and such a
    // stroke draws nothing.
    void TakeClip(brushkit::CPoint*& clip, int count);
    bool HasClip() const { return !m_clip.empty() || m_bClipBroken; }
    bool ClipBroken() const { return m_bClipBroken; }
    const std::vector<brushkit::CPoint>& Clip() const { return m_clip; }
    // The clip polygon moved by the committed and pending offsets (empty without a clip).
    std::vector<brushkit::CPoint> OffsetClip() const;

    // committed + pending.
    brushkit::CPoint TotalOffset() const;
    // A canvas point with the offsets added, then zoomed.
    brushkit::CPoint MapPoint(brushkit::CPoint p, double zoom) const;
    // The bounds moved by the offsets and zoomed, edges rounded outward: used for culling and as
    // a clip, so that nothing is painted outside the reported bounds at any zoom.
    brushkit::CRect ZoomBounds(const brushkit::CRect& bounds, double zoom) const;
    // The bounds moved by the two offsets.
    brushkit::CRect OffsetBounds(const brushkit::CRect& bounds) const;
    // Draws the canvas points as one polyline at the zoom with the painter's pen; `scratch` is a
    // buffer the caller keeps so that repeated draws do not allocate.
    void DrawMappedPolyline(QPainter* painter, const std::vector<brushkit::CPoint>& points, double zoom,
                            std::vector<QPoint>& scratch) const;

    // Common start of Draw: checks the arguments, the visible flag, the clip and culling against
    // the view. On success saves the painter, moves it to zoomed canvas coordinates, clips it to
    // the zoomed bounds and, when there is a clip polygon, to the polygon's region at this zoom;
    // returns false (painter untouched) when there is nothing to draw. `zoomedBounds` receives
    // the zoomed bounds.
    bool BeginDraw(QPainter* p, const brushkit::CRect* view, double zoom, const brushkit::CRect& bounds,
                   brushkit::CRect* zoomedBounds);
    void EndDraw(QPainter* p);

    // The clip polygon's region with the offsets added and zoomed, limited to `limit`
    // (zoomed canvas coordinates). Reuses the stroke's zoomed clip buffer.
    void BuildZoomedClipRegion(double zoom, const brushkit::CRect& limit, brushkit::CSpanRegion* out);

    static bool ZoomOk(double zoom) { return zoom > 0.0 && zoom <= brushkit::kMaxZoom; }

    // Grows `bounds` (or initialises it when `has` is false) by the box of p with reach w.
    static void GrowBounds(brushkit::CRect& bounds, bool& has, brushkit::CPoint p, int w);
    // As GrowBounds, with the point's box held inside the window at origin of width x height.
    static void GrowBoundsInWindow(brushkit::CRect& bounds, bool& has, brushkit::CPoint p, int w,
                                   brushkit::CPoint origin, int width, int height);
    static void UniteBounds(brushkit::CRect& bounds, bool& has, const brushkit::CRect& box);

    COLORREF m_crColor = 0;
    int m_bVisible = 1;
    brushkit::CPoint m_ptCommitted;
    brushkit::CPoint m_ptPending;

private:
    std::vector<brushkit::CPoint> m_clip;
    std::vector<brushkit::CPoint> m_zoomedClip; // reused by every Draw
    bool m_bClipBroken = false;
};
