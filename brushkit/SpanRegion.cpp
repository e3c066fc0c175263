/*
 * Turns a polygon into rows of pixel spans and answers questions about them. Build stores the
 * spans in one flat array, with m_rowStart giving the index where each row begins; Contains,
 * ForEachSpan and ToQRegion walk these two arrays. Each Build replaces the earlier region.
 */
#include "SpanRegion.h"

#include "PolygonScan.h"

#include <algorithm>
#include <cmath>

namespace brushkit {

void CSpanRegion::Build(const CPoint* pts, size_t count, const CRect& limit) {
    m_rowStart.clear();
    m_spans.clear();
    m_box = CRect();
    m_top = 0;
    // Starts inside out, so that the first span sets every side through the minimum and maximum
    // below.
    int boxL = limit.right, boxR = limit.left, boxT = limit.bottom, boxB = limit.top;
    bool first = true;
    ScanPolygon(pts, count, false, limit, [&](int32_t y, const ScanSpan* spans, size_t n) {
        if (first) {
            m_top = y;
            first = false;
        }
        // Rows the scan skipped hold no span.
        while (m_top + static_cast<int>(m_rowStart.size()) < y) m_rowStart.push_back(m_spans.size());
        m_rowStart.push_back(m_spans.size());
        for (size_t i = 0; i < n; ++i) m_spans.push_back(Span{spans[i].left, spans[i].right});
        if (n > 0) {
            boxL = std::min(boxL, spans[0].left);
            boxR = std::max(boxR, spans[n - 1].right);
            boxT = std::min(boxT, int(y));
            boxB = std::max(boxB, int(y) + 1);
        }
    });
    // The closing entry lets row r always end at m_rowStart[r + 1]. Rows with 1, 0 and 2 spans
    // give 0, 1, 1, 3.
    m_rowStart.push_back(m_spans.size());
    if (m_spans.empty()) {
        m_rowStart.clear();
        m_top = 0;
        return;
    }
    m_box = CRect(boxL, boxT, boxR, boxB);
}

bool CSpanRegion::Contains(int x, int y) const {
    if (m_spans.empty() || y < m_top) return false;
    const size_t r = static_cast<size_t>(y - m_top);
    // The last entry is an end mark and not a row, hence the + 1.
    if (r + 1 >= m_rowStart.size()) return false;
    for (size_t i = m_rowStart[r]; i < m_rowStart[r + 1]; ++i)
        if (x >= m_spans[i].x0 && x < m_spans[i].x1) return true;
    return false;
}

QRegion CSpanRegion::ToQRegion(int dx, int dy) const {
    // Rows with the same spans are merged into one band; the rectangles are then already in the
    // banded order that QRegion expects, so it takes them in one call.
    std::vector<QRect> rects;
    rects.reserve(m_spans.size());
    const size_t rows = m_rowStart.empty() ? 0 : m_rowStart.size() - 1;
    size_t r = 0;
    while (r < rows) {
        size_t r2 = r + 1;
        const size_t n = m_rowStart[r + 1] - m_rowStart[r];
        // Extends the band while the following row has the same number of spans with equal edges;
        // ten equal rows of one span become one rectangle of height 10. Empty rows group together
        // too and add no rectangle.
        while (r2 < rows && m_rowStart[r2 + 1] - m_rowStart[r2] == n &&
               std::equal(m_spans.begin() + m_rowStart[r], m_spans.begin() + m_rowStart[r + 1],
                          m_spans.begin() + m_rowStart[r2],
                          [](const Span& a, const Span& b) { return a.x0 == b.x0 && a.x1 == b.x1; }))
            ++r2;
        for (size_t i = m_rowStart[r]; i < m_rowStart[r + 1]; ++i)
            rects.emplace_back(m_spans[i].x0 + dx, m_top + static_cast<int>(r) + dy, m_spans[i].x1 - m_spans[i].x0,
                               static_cast<int>(r2 - r));
        r = r2;
    }
    QRegion reg;
    if (!rects.empty()) reg.setRects(rects.data(), static_cast<int>(rects.size()));
    return reg;
}

} // namespace brushkit
