#include "WindowInk.h"

#include "SpanRegion.h"

#include <QBrush>
#include <QPainter>
#include <QPen>
#include <cstring>

namespace brushkit {

WindowExtents ComputeWindowExtents(int range, int imageWidth, int imageHeight, const CPoint* anchors, int anchorCount,
                                   CPoint clipAnchor, const std::vector<CPoint>* clip) {
    WindowExtents e;
    if (range <= 0 || imageWidth <= 0 || imageHeight <= 0 || anchorCount <= 0) return e;
    int64_t left = range, right = range, up = range, down = range;
    for (int i = 0; i < anchorCount; ++i) {
        const CPoint a = anchors[i];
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

bool CWindowInk::Take(void*& image, size_t bytes, int width, int height) {
    OwnedBytes owned = TakeBytes(image);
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
    if (m_bytes) m_ink = PackedDibToImage(m_bytes.get(), m_info);
    if (m_ink.isNull()) m_bytes.reset();
}

std::vector<uint8_t> CWindowInk::GetRectDIB(const CRect& r) const {
    if (!m_bytes || r.IsRectEmpty() || r.left < 0 || r.top < 0 || r.right > m_info.width || r.bottom > m_info.height)
        return {};
    std::vector<uint8_t> out = MakePackedDib24(r.Width(), r.Height());
    if (out.empty()) return out;
    const size_t outStride = DibStride(r.Width());
    const uint8_t* src = m_bytes.get() + kDibHeaderSize;
    for (int i = 0; i < r.Height(); ++i) {
        const size_t srcRow = static_cast<size_t>(m_info.height - r.bottom + i);
        std::memcpy(out.data() + kDibHeaderSize + static_cast<size_t>(i) * outStride,
                    src + srcRow * m_info.stride + static_cast<size_t>(r.left) * 3, static_cast<size_t>(r.Width()) * 3);
    }
    return out;
}

void CWindowInk::Draw(QPainter* p, const CRect& view, double zoom, CPoint origin, const CRect& bounds,
                      const std::vector<CPoint>* clip, const std::vector<Line>& lines) const {
    if (!p || m_ink.isNull() || !(zoom > 0.0)) return;
    // The canvas pixels that show in the view, within the bounds and the window.
    const CRect viewCanvas(FloorSat(view.left / zoom), FloorSat(view.top / zoom), CeilSat(view.right / zoom),
                           CeilSat(view.bottom / zoom));
    const CRect window(origin.x, origin.y, ClampCoord(int64_t(origin.x) + m_info.width),
                       ClampCoord(int64_t(origin.y) + m_info.height));
    const CRect r = CRect::Intersect(CRect::Intersect(viewCanvas, bounds), window);
    if (r.IsRectEmpty()) return;
    CSpanRegion region;
    if (clip) {
        region.Build(clip->data(), clip->size(), r);
        if (region.IsEmpty()) return;
    }
    QImage layer(r.Width(), r.Height(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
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
    if (zoom == 1.0)
        p->drawImage(QPoint(r.left, r.top), layer);
    else
        p->drawImage(QRectF(r.left * zoom, r.top * zoom, r.Width() * zoom, r.Height() * zoom), layer);
    p->restore();
}

} // namespace brushkit
