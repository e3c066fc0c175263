/*
 * Works out how far a window may reach around its anchor points, then holds that window's 24-bit
 * bitmap and paints it through the lines of a stroke. Take accepts the buffer and Freeze wraps the
 * same memory in a QImage; until Freeze has run, Draw has no image and paints nothing, while
 * GetRectDIB reads the buffer in either row order. Draw picks one of two paths by zoom, and both
 * use the image as a pen texture anchored at the window's corner. The reduced image is kept
 * between draws while the zoom stays the same.
 */
#include "WindowInk.h"

#include "SpanRegion.h"

#include <QBrush>
#include <QPainter>
#include <QPen>
#include <cstring>

namespace brushkit {

// One set of extents serves all the anchors, so windows placed around each of them have the same
// size. With range 50, a 200 x 100 image and anchors (30,40) and (120,90), left is 30, right 50,
// up 40 and down 10: a window of 80 x 50. The sums are 64-bit so that extreme coordinates cannot
// overflow.
WindowExtents ComputeWindowExtents(int range, int imageWidth, int imageHeight, const CPoint* anchors, int anchorCount,
                                   CPoint clipAnchor, const std::vector<CPoint>* clip) {
    WindowExtents e;
    if (range <= 0 || imageWidth <= 0 || imageHeight <= 0 || anchorCount <= 0) return e;
    int64_t left = range, right = range, up = range, down = range;
    for (int i = 0; i < anchorCount; ++i) {
        const CPoint a = anchors[i];
        // An anchor outside the image makes a side negative: at x = -5, left is -5, which puts the
        // window's edge back at column 0.
        left = std::min<int64_t>(left, a.x);
        right = std::min<int64_t>(right, int64_t(imageWidth) - a.x);
        up = std::min<int64_t>(up, a.y);
        down = std::min<int64_t>(down, int64_t(imageHeight) - a.y);
    }
    if (clip && !clip->empty()) {
        int64_t minX = (*clip)[0].x, maxX = minX, minY = (*clip)[0].y, maxY = minY;
        for (const CPoint& v : *clip) {
            minX = std::min<int64_t>(minX, v.x);
            maxX = std::max<int64_t>(maxX, v.x);
            minY = std::min<int64_t>(minY, v.y);
            maxY = std::max<int64_t>(maxY, v.y);
        }
        // The polygon limits the window around clipAnchor only; the other anchors do not enter
        // here.
        left = std::min<int64_t>(left, clipAnchor.x - minX);
        right = std::min<int64_t>(right, maxX - clipAnchor.x);
        up = std::min<int64_t>(up, clipAnchor.y - minY);
        down = std::min<int64_t>(down, maxY - clipAnchor.y);
    }
    e.left = ClampCoord(left);
    e.right = ClampCoord(right);
    e.up = ClampCoord(up);
    e.down = ClampCoord(down);
    return e;
}

// Ownership passes before anything is checked, so a rejected buffer is freed when `owned` goes out
// of scope. The previous ink is gone in that case too.
bool CWindowInk::Take(void*& image, size_t bytes, int width, int height) {
    OwnedBytes owned = TakeBytes(image);
    // The image may point into m_bytes, so it is let go before the bytes are freed.
    m_ink = QImage();
    m_bTopDown = false;
    m_bytes.reset();
    m_ink = QImage();
    m_info = DibInfo();
    DibInfo info;
    if (!ParsePackedDib24(owned.get(), bytes, &info) || info.width != width || info.height != height) return false;
    m_bytes = std::move(owned);
    m_info = info;
    return true;
}

void CWindowInk::Freeze() {
    // The scaled copy is recognised by its zoom alone, so it has to be dropped here or a new
    // bitmap would be drawn with the old one's pixels.
    m_scaledInk = QImage();
    m_scaledZoom = 0.0;
    if (!m_bytes || m_bTopDown) return;
    // Turn the rows top-down in place and let the image use the buffer as it is (its bytes are
    // blue, green, red), so that a large window is neither copied nor converted.
    uint8_t* bits = m_bytes.get() + kDibHeaderSize;
    std::vector<uint8_t> tmp(m_info.stride);
    // The rows are swapped in pairs from the outside in; with 5 rows, 0 and 4, then 1 and 3 change
    // places and row 2 stays.
    for (int i = 0, j = m_info.height - 1; i < j; ++i, --j) {
        uint8_t* a = bits + static_cast<size_t>(i) * m_info.stride;
        uint8_t* b = bits + static_cast<size_t>(j) * m_info.stride;
        std::memcpy(tmp.data(), a, m_info.stride);
        std::memcpy(a, b, m_info.stride);
        std::memcpy(b, tmp.data(), m_info.stride);
    }
    m_bTopDown = true;
    m_ink = QImage(bits, m_info.width, m_info.height, static_cast<qsizetype>(m_info.stride), QImage::Format_BGR888);
    // Without an image nothing can be drawn, so the bytes go as well and HasInk agrees with Draw.
    if (m_ink.isNull()) m_bytes.reset();
}

std::vector<uint8_t> CWindowInk::GetRectDIB(const CRect& r) const {
    if (!m_bytes || r.IsEmpty() || r.left < 0 || r.top < 0 || r.right > m_info.width || r.bottom > m_info.height)
        return {};
    std::vector<uint8_t> out = MakePackedDib24(r.Width(), r.Height());
    if (out.empty()) return out;
    const size_t outStride = DibStride(r.Width());
    const uint8_t* src = m_bytes.get() + kDibHeaderSize;
    // For a window 10 high and r.bottom = 5, result row 0 is window row 4: buffer row 4 once
    // top-down, buffer row 10 - 5 + 0 = 5 while still bottom-up.
    for (int i = 0; i < r.Height(); ++i) {
        // Row i of the result, counted from its bottom, is window row r.bottom - 1 - i.
        const size_t srcRow = m_bTopDown ? static_cast<size_t>(r.bottom - 1 - i) : static_cast<size_t>(m_info.height - r.bottom + i);
        std::memcpy(out.data() + kDibHeaderSize + static_cast<size_t>(i) * outStride,
                    src + srcRow * m_info.stride + static_cast<size_t>(r.left) * 3, static_cast<size_t>(r.Width()) * 3);
    }
    return out;
}

void CWindowInk::Draw(QPainter* p, const CRect& view, double zoom, CPoint origin, const CRect& bounds,
                      const std::vector<CPoint>* clip, const std::vector<Line>& lines) const {
    // The negated comparison also turns away a NaN zoom.
    if (!p || m_ink.isNull() || !(zoom > 0.0) || view.IsEmpty()) return;
    if (zoom <= 1.0)
        DrawDirect(p, view, zoom, origin, bounds, clip, lines);
    else
        DrawLayered(p, view, zoom, origin, bounds, clip, lines);
}

void CWindowInk::DrawDirect(QPainter* p, const CRect& view, double zoom, CPoint origin, const CRect& bounds,
                            const std::vector<CPoint>* clip, const std::vector<Line>& lines) const {
    // The zoomed window and bounds; the ink must not tile beyond the window.
    const CRect w(TruncSat(zoom * origin.x), TruncSat(zoom * origin.y), TruncSat(zoom * origin.x) + TruncSat(zoom * m_info.width),
                  TruncSat(zoom * origin.y) + TruncSat(zoom * m_info.height));
    // The bounds are rounded outward so that partly covered pixels stay in: at zoom 0.5, 3..9
    // becomes 1..5.
    const CRect zb(FloorSat(bounds.left * zoom), FloorSat(bounds.top * zoom), CeilSat(bounds.right * zoom),
                   CeilSat(bounds.bottom * zoom));
    const CRect d = w.Intersected(zb).Intersected(view);
    if (d.IsEmpty()) return;
    CSpanRegion region;
    if (clip) {
        std::vector<CPoint> zoomed(clip->size());
        for (size_t i = 0; i < clip->size(); ++i)
            zoomed[i] = CPoint(TruncSat((*clip)[i].x * zoom), TruncSat((*clip)[i].y * zoom));
        region.Build(zoomed.data(), zoomed.size(), d);
        if (region.IsEmpty()) return;
    }
    const QImage* ink = &m_ink;
    if (zoom != 1.0) {
        // The width of w comes from the window's width alone, not from its zoomed right edge, so
        // the cached image still fits when the origin moves. At zoom 0.5 a window 101 wide is 50
        // wide wherever it lies.
        if (m_scaledZoom != zoom || m_scaledInk.isNull()) {
            const int sw = w.Width(), sh = w.Height();
            if (sw <= 0 || sh <= 0) return;
            m_scaledInk = m_ink.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            m_scaledZoom = zoom;
        }
        ink = &m_scaledInk;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // From here on coordinates are zoomed canvas pixels, and the view's top-left lands on the
    // painter's origin. The clip is intersected so that one already set by the caller still holds.
    p->translate(-view.left, -view.top);
    if (clip)
        p->setClipRegion(region.ToQRegion(0, 0), Qt::IntersectClip);
    else
        p->setClipRect(QRect(d.left, d.top, d.Width(), d.Height()), Qt::IntersectClip);
    QBrush brush(*ink);
    // A texture brush starts at the coordinate origin; the shift puts its first pixel on the
    // window's corner, so each place shows its own ink pixel.
    brush.setTransform(QTransform::fromTranslate(w.left, w.top));
    std::vector<QPoint> pts;
    for (const Line& line : lines) {
        if (!line.points || line.points->size() < 2 || line.width <= 0) continue;
        // The width is held at 1 or more: at zoom 0.1 a pen of 5 would truncate to 0.
        p->setPen(QPen(brush, std::max(1, TruncSat(zoom * line.width)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        pts.clear();
        for (const CPoint& q : *line.points) pts.emplace_back(w.left + TruncSat(zoom * q.x), w.top + TruncSat(zoom * q.y));
        p->drawPolyline(pts.data(), static_cast<int>(pts.size()));
    }
    p->restore();
}

// Works in whole canvas pixels: at zoom 4, a view from 10 to 50 needs canvas columns 2 to 13,
// drawn at 8 to 52, and the excess falls outside the view.
void CWindowInk::DrawLayered(QPainter* p, const CRect& view, double zoom, CPoint origin, const CRect& bounds,
                             const std::vector<CPoint>* clip, const std::vector<Line>& lines) const {
    // The canvas pixels that show in the view, within the bounds and the window.
    const CRect viewCanvas(FloorSat(view.left / zoom), FloorSat(view.top / zoom), CeilSat(view.right / zoom),
                           CeilSat(view.bottom / zoom));
    const CRect window(origin.x, origin.y, ClampCoord(int64_t(origin.x) + m_info.width),
                       ClampCoord(int64_t(origin.y) + m_info.height));
    const CRect r = viewCanvas.Intersected(bounds).Intersected(window);
    if (r.IsEmpty()) return;
    CSpanRegion region;
    if (clip) {
        region.Build(clip->data(), clip->size(), r);
        if (region.IsEmpty()) return;
    }
    QImage layer(r.Width(), r.Height(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    // Pixels that no line touches stay transparent and leave the target as it is.
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing, false);
        lp.translate(-r.left, -r.top);
        if (clip)
            lp.setClipRegion(region.ToQRegion(0, 0));
        else
            lp.setClipRect(QRect(r.left, r.top, r.Width(), r.Height()));
        QBrush ink(m_ink);
        ink.setTransform(QTransform::fromTranslate(origin.x, origin.y));
        std::vector<QPoint> pts;
        // Overlapping lines lay down the same ink pixels, so their order does not affect the
        // result.
        for (const Line& line : lines) {
            if (!line.points || line.points->size() < 2 || line.width <= 0) continue;
            lp.setPen(QPen(ink, line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            pts.clear();
            for (const CPoint& q : *line.points) pts.emplace_back(q.x + origin.x, q.y + origin.y);
            lp.drawPolyline(pts.data(), static_cast<int>(pts.size()));
        }
    }
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->translate(-view.left, -view.top);
    // The target rectangle comes from r and not from the view, so the enlarged pixels keep their
    // place on the canvas while the view scrolls.
    p->drawImage(QRectF(r.left * zoom, r.top * zoom, r.Width() * zoom, r.Height() * zoom), layer);
    p->restore();
}

} // namespace brushkit
