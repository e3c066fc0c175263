// A pixel region built from a polygon with the even-odd rule, kept as rows of spans.
// A pixel (x, y) belongs to the region when its centre (x + 0.5, y + 0.5) lies inside the
// polygon; spans are half-open [x0, x1). The same rule serves the clipping of every tool's
// drawing and the paint bucket's selection test, so that both agree pixel for pixel.
#pragma once

#include "BrushkitTypes.h"

#include <QRegion>
#include <cstddef>
#include <vector>

namespace brushkit {

class CSpanRegion {
public:
    // Builds the region of the polygon, limited to the rectangle `limit`. A polygon of fewer
    // than three vertices gives an empty region.
    void Build(const CPoint* pts, size_t count, const CRect& limit);

    bool IsEmpty() const { return m_spans.empty(); }
    bool Contains(int x, int y) const;
    // Bounding box of the region's pixels (empty rectangle when the region is empty).
    CRect BoundingBox() const { return m_box; }
    // The region moved by (dx, dy) as a QRegion, for a painter's clip.
    QRegion ToQRegion(int dx, int dy) const;
    // Calls f(y, x0, x1) for every span, rows from the top.
    template <class F> void ForEachSpan(F&& f) const {
        for (size_t r = 0; r + 1 < m_rowStart.size(); ++r)
            for (size_t i = m_rowStart[r]; i < m_rowStart[r + 1]; ++i) f(m_top + static_cast<int>(r), m_spans[i].x0, m_spans[i].x1);
    }

private:
    struct Span {
        int x0;
        int x1;
    };
    int m_top = 0;
    std::vector<size_t> m_rowStart; // one entry per row plus one
    std::vector<Span> m_spans;
    CRect m_box;
};

} // namespace brushkit
