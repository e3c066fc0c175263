#include "SpanRegion.h"

#include <algorithm>
#include <cmath>

namespace brushkit {

namespace {
struct Edge {
    double xa, ya, xb, yb; // ya < yb
};
} // namespace

void CSpanRegion::Build(const CPoint* pts, size_t count, const CRect& limit) {
    m_rowStart.clear();
    m_spans.clear();
    m_box = CRect();
    m_top = 0;
    if (!pts || count < 3 || limit.IsEmpty()) return;

    std::vector<Edge> edges;
    edges.reserve(count);
    int minY = pts[0].y, maxY = pts[0].y;
    for (size_t i = 0; i < count; ++i) {
        const CPoint& a = pts[i];
        const CPoint& b = pts[(i + 1) % count];
        minY = std::min(minY, a.y);
        maxY = std::max(maxY, a.y);
        if (a.y == b.y) continue; // horizontal edges cross no sample line
        // Canonical direction (top to bottom) so that an edge shared by two polygons gives the
        // same crossing in both.
        if (a.y < b.y)
            edges.push_back({double(a.x), double(a.y), double(b.x), double(b.y)});
        else
            edges.push_back({double(b.x), double(b.y), double(a.x), double(a.y)});
    }
    const int top = std::max(minY, limit.top);
    const int bottom = std::min(maxY, limit.bottom); // rows top..bottom-1
    if (bottom <= top || edges.empty()) return;

    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.ya < r.ya; });
    m_top = top;
    m_rowStart.reserve(static_cast<size_t>(bottom - top) + 1);
    std::vector<double> xs;
    std::vector<const Edge*> active;
    size_t next = 0;
    int boxL = limit.right, boxR = limit.left, boxT = bottom, boxB = top;
    for (int y = top; y < bottom; ++y) {
        m_rowStart.push_back(m_spans.size());
        const double yc = y + 0.5;
        while (next < edges.size() && edges[next].ya <= yc) active.push_back(&edges[next++]);
        xs.clear();
        size_t keep = 0;
        for (const Edge* e : active) {
            if (e->yb <= yc) continue; // finished
            active[keep++] = e;
            if (e->ya <= yc) xs.push_back(e->xa + (yc - e->ya) * (e->xb - e->xa) / (e->yb - e->ya));
        }
        active.resize(keep);
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            double l = std::ceil(xs[i] - 0.5), r = std::ceil(xs[i + 1] - 0.5);
            l = std::max(l, double(limit.left));
            r = std::min(r, double(limit.right));
            if (r <= l) continue;
            Span s{static_cast<int>(l), static_cast<int>(r)};
            // Spans of a row are kept apart: one that touches the previous one joins it.
            if (m_spans.size() > m_rowStart.back() && m_spans.back().x1 >= s.x0) {
                m_spans.back().x1 = std::max(m_spans.back().x1, s.x1);
            } else {
                m_spans.push_back(s);
            }
            boxL = std::min(boxL, s.x0);
            boxR = std::max(boxR, s.x1);
            boxT = std::min(boxT, y);
            boxB = std::max(boxB, y + 1);
        }
    }
    m_rowStart.push_back(m_spans.size());
    if (m_spans.empty()) {
        m_rowStart.clear();
        return;
    }
    m_box = CRect(boxL, boxT, boxR, boxB);
}

bool CSpanRegion::Contains(int x, int y) const {
    if (m_spans.empty() || y < m_top) return false;
    const size_t r = static_cast<size_t>(y - m_top);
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
