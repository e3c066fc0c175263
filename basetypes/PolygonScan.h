// Scan conversion of polygons by pixel centres, the one rasteriser of the program: the paint
// tools' clip regions and the data model's pixel regions both use it, so they agree pixel for
// pixel. A pixel (x, y) belongs to the polygon when its centre (x + 0.5, y + 0.5) lies inside,
// by the even-odd rule or by non-zero winding. Crossings are computed as
// xa + (yc - ya) * (xb - xa) / (yb - ya), which is exact whenever the true crossing is
// representable, so a crossing that falls exactly on a pixel centre is decided the same way
// whatever the edge's slope.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CRect.h"

struct ScanSpan {
    std::int32_t left = 0; // pixels left <= x < right of one row
    std::int32_t right = 0;
    friend constexpr bool operator==(const ScanSpan&, const ScanSpan&) = default;
};

namespace polygon_scan {

// Vertices are clamped to this magnitude: far beyond any pixel a clip rectangle can name, so the
// geometry inside the clip is exact for every integer vertex, while products of two coordinate
// differences stay finite for vertices read from files.
constexpr double kVertexLimit = 1125899906842624.0; // 2^50

inline double ClampVertex(double v) { return std::clamp(v, -kVertexLimit, kVertexLimit); }
inline std::int64_t FirstCentreAtOrAfter(double v) { return static_cast<std::int64_t>(std::ceil(v - 0.5)); }

struct Edge {
    double xa, ya, xb, yb; // ya < yb
    std::int64_t rowBegin, rowEnd; // rows whose centre lies in [ya, yb), within the clip
    int dir;
};

} // namespace polygon_scan

// Rasterises the polygon through pts[0..count) (closed implicitly) inside clip. Fewer than three
// points, a point that is not finite or an empty clip give nothing. onRow(y, spans, n) is called
// top-down for the rows that edges cross (n may be 0 for a row inside the polygon's height that
// holds no pixel); the spans of a row are sorted, apart and non-empty.
template <class P, class RowFn>
void ScanPolygon(const P* pts, std::size_t count, bool winding, const CRect& clip, RowFn&& onRow) {
    using namespace polygon_scan;
    if (!pts || count < 3 || clip.IsEmpty()) return;
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(double(pts[i].x)) || !std::isfinite(double(pts[i].y))) return;
    std::vector<Edge> edges;
    edges.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const P& p = pts[i];
        const P& q = pts[(i + 1) % count];
        double xa = ClampVertex(double(p.x)), ya = ClampVertex(double(p.y));
        double xb = ClampVertex(double(q.x)), yb = ClampVertex(double(q.y));
        if (ya == yb) continue; // horizontal edges cross no sample line
        int dir = 1;
        // Canonical direction (top to bottom), so that an edge shared by two polygons gives the
        // same crossing in both.
        if (ya > yb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
            dir = -1;
        }
        Edge e{xa, ya, xb, yb, std::max<std::int64_t>(FirstCentreAtOrAfter(ya), clip.top),
               std::min<std::int64_t>(FirstCentreAtOrAfter(yb), clip.bottom), dir};
        if (e.rowBegin < e.rowEnd) edges.push_back(e);
    }
    if (edges.empty()) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.rowBegin < b.rowBegin; });

    struct Cross {
        double x;
        int dir;
    };
    std::vector<const Edge*> active;
    std::vector<Cross> cross;
    std::vector<ScanSpan> spans;
    std::size_t next = 0;
    std::int64_t y = edges.front().rowBegin;
    while (next < edges.size() || !active.empty()) {
        if (active.empty() && next < edges.size()) y = std::max(y, edges[next].rowBegin);
        while (next < edges.size() && edges[next].rowBegin <= y) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->rowEnd <= y; }),
                     active.end());
        if (active.empty()) continue;
        const double yc = double(y) + 0.5;
        cross.clear();
        for (const Edge* e : active)
            cross.push_back(Cross{e->xa + (yc - e->ya) * (e->xb - e->xa) / (e->yb - e->ya), e->dir});
        std::sort(cross.begin(), cross.end(), [](const Cross& a, const Cross& b) { return a.x < b.x; });
        spans.clear();
        int wind = 0;
        for (std::size_t k = 0; k + 1 < cross.size(); ++k) {
            wind += winding ? cross[k].dir : 1;
            if (winding ? wind == 0 : (wind & 1) == 0) continue;
            const std::int64_t l = std::max<std::int64_t>(FirstCentreAtOrAfter(cross[k].x), clip.left);
            const std::int64_t r = std::min<std::int64_t>(FirstCentreAtOrAfter(cross[k + 1].x), clip.right);
            if (l >= r) continue;
            // A span that touches or overlaps the previous one joins it.
            if (!spans.empty() && spans.back().right >= l)
                spans.back().right = std::max(spans.back().right, std::int32_t(r));
            else
                spans.push_back(ScanSpan{std::int32_t(l), std::int32_t(r)});
        }
        onRow(std::int32_t(y), spans.data(), spans.size());
        ++y;
    }
}
