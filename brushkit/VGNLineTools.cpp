/*
 * Records mouse strokes and paints them as round-capped polylines. AddPoint clamps each point,
 * grows the stroke's bounds and stores the point unscaled; Draw later maps the stored points by
 * the zoom and strokes them with a pen sized for it. The three tools share this path and differ in
 * the pen. Every early return in a Draw comes before BeginDraw succeeds, because from then on
 * EndDraw has to follow.
 */
#include "VGNLineTools.h"

#include <QBrush>
#include <QPainter>
#include <QPen>

using brushkit::CPoint;
using brushkit::CRect;
using brushkit::TruncSat;

namespace {
QColor ToQColor(COLORREF c) { return QColor(ColorR(c), ColorG(c), ColorB(c)); }

// Widths are clamped so that a pen never exceeds what a stroke's bounds can hold.
int SaneWidth(int w) { return std::clamp(w, 0, brushkit::kCoordLimit / 4); }
} // namespace

// ---- pencil -------------------------------------------------------------------------------------

CVGNPencil::CVGNPencil(COLORREF colour, CPoint*& clip, int count) {
    m_nKind = 2;
    m_crColor = colour;
    TakeClip(clip, count);
}

CVGNPencil::~CVGNPencil() = default;

void CVGNPencil::AddPoint(CPoint point) {
    // Clamping comes first, so that the bounds and the stored point are made from the same value.
    point = CPoint(brushkit::ClampCoord(point.x), brushkit::ClampCoord(point.y));
    GrowBounds(m_rcBounds, m_bHasBounds, point, 1);
    m_points.push_back(point);
}

// The box exists from the first point on, although Draw needs two. The stored bounds stay
// undisplaced; the offset is added at each call, so a later move needs no update here.
CRect CVGNPencil::GetBoundingRect() { return m_bHasBounds ? OffsetBounds(m_rcBounds) : CRect(); }

void CVGNPencil::Draw(QPainter* pDC, const CRect* pView, double zoom) {
    if (m_points.size() < 2 || !m_bHasBounds) return;
    if (!BeginDraw(pDC, pView, zoom, m_rcBounds, nullptr)) return;
    // The width truncates: a zoom of 2.9 gives a pen of 2.
    const int w = TruncSat(zoom); // a zoom below 1 gives a one-pixel pen
    QPen pen(ToQColor(m_crColor), w <= 1 ? 1 : w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pDC->setPen(pen);
    pDC->setBrush(Qt::NoBrush);
    DrawMappedPolyline(pDC, m_points, zoom, m_mapped);
    EndDraw(pDC);
}

// ---- paint brush --------------------------------------------------------------------------------

CVGNPaintBrush::CVGNPaintBrush(int width, COLORREF colour, CPoint*& clip, int count) : m_nWidth(SaneWidth(width)) {
    m_nKind = 1;
    m_crColor = colour;
    TakeClip(clip, count);
}

CVGNPaintBrush::~CVGNPaintBrush() = default;

void CVGNPaintBrush::AddPoint(CPoint point) {
    point = CPoint(brushkit::ClampCoord(point.x), brushkit::ClampCoord(point.y));
    GrowBounds(m_rcBounds, m_bHasBounds, point, m_nWidth);
    m_points.push_back(point);
}

CRect CVGNPaintBrush::GetBoundingRect() { return m_bHasBounds ? OffsetBounds(m_rcBounds) : CRect(); }

void CVGNPaintBrush::Draw(QPainter* pDC, const CRect* pView, double zoom) {
    // Width 0 has to be caught here, since the fallback to one pixel below would otherwise draw it
    // as a thin line.
    if (m_points.size() < 2 || !m_bHasBounds || m_nWidth <= 0) return;
    if (!BeginDraw(pDC, pView, zoom, m_rcBounds, nullptr)) return;
    // The product is truncated, not the factors: width 5 at zoom 1.5 gives 7. Width 3 at zoom 0.25
    // gives 0 and is raised to 1, so a thin stroke stays visible when zoomed out.
    const int w = TruncSat(zoom * m_nWidth);
    QPen pen(ToQColor(m_crColor), w <= 1 ? 1 : w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pDC->setPen(pen);
    pDC->setBrush(Qt::NoBrush);
    DrawMappedPolyline(pDC, m_points, zoom, m_mapped);
    EndDraw(pDC);
}

// ---- pattern stamp ------------------------------------------------------------------------------

CVGNPatStamp::CVGNPatStamp(int width, void*& pattern, size_t patternBytes, CPoint*& clip, int count)
    : m_nWidth(SaneWidth(width)) {
    m_nKind = 4;
    // The bytes are owned before anything else runs and are freed when the constructor ends,
    // whether or not they parse. The image made from them must therefore hold its own pixels.
    brushkit::OwnedBytes owned = brushkit::TakeBytes(pattern);
    TakeClip(clip, count);
    brushkit::DibInfo info;
    // If parsing fails, m_pattern stays null, which is what HasPattern and Draw test.
    if (brushkit::ParsePackedDib24(owned.get(), patternBytes, &info)) m_pattern = brushkit::PackedDibToImage(owned.get(), info);
}

CVGNPatStamp::~CVGNPatStamp() = default;

void CVGNPatStamp::AddPoint(CPoint point) {
    point = CPoint(brushkit::ClampCoord(point.x), brushkit::ClampCoord(point.y));
    GrowBounds(m_rcBounds, m_bHasBounds, point, m_nWidth);
    m_points.push_back(point);
}

CRect CVGNPatStamp::GetBoundingRect() { return m_bHasBounds ? OffsetBounds(m_rcBounds) : CRect(); }

void CVGNPatStamp::Draw(QPainter* pDC, const CRect* pView, double zoom) {
    if (m_points.size() < 2 || !m_bHasBounds || m_pattern.isNull() || m_nWidth <= 0) return;
    // The ink at this zoom; a size that truncates to 0 leaves nothing to draw with.
    const int pw = TruncSat(m_pattern.width() * zoom), ph = TruncSat(m_pattern.height() * zoom);
    const int w = TruncSat(m_nWidth * zoom);
    if (pw <= 0 || ph <= 0 || w <= 0) return;
    if (!BeginDraw(pDC, pView, zoom, m_rcBounds, nullptr)) return;
    // Both sides truncate separately, so the aspect ratio may shift slightly: a 5 x 3 pattern at
    // zoom 1.5 becomes 7 x 4. Fast scaling repeats or drops pixels and mixes no new colours into
    // the ink.
    const QImage ink = (pw == m_pattern.width() && ph == m_pattern.height())
                           ? m_pattern
                           : m_pattern.scaled(pw, ph, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QBrush brush(ink);
    // Tiles are anchored at the stroke's displaced canvas origin, so that they keep their place on
    // the canvas whatever the scroll position and move with the layer.
    const CPoint o = TotalOffset();
    // An offset of (10, 4) at zoom 1.5 puts the tile origin at (15, 6).
    brush.setTransform(QTransform::fromTranslate(TruncSat(zoom * o.x), TruncSat(zoom * o.y)));
    pDC->setPen(QPen(brush, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    pDC->setBrush(Qt::NoBrush);
    DrawMappedPolyline(pDC, m_points, zoom, m_mapped);
    EndDraw(pDC);
}
