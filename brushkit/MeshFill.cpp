#include "MeshFill.h"

#include "SpanRegion.h"

#include <algorithm>

namespace brushkit {

void FillPolygonFlat(QImage& img, const CPoint* pts, int count, QRgb colour) {
    if (img.isNull() || !pts || count < 3) return;
    CSpanRegion region;
    region.Build(pts, static_cast<size_t>(count), CRect(0, 0, img.width(), img.height()));
    region.ForEachSpan([&](int y, int x0, int x1) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        std::fill(line + x0, line + x1, colour);
    });
}

void FillTriangleGouraud(QImage& img, const CMeshVertex& a, const CMeshVertex& b, const CMeshVertex& c) {
    if (img.isNull()) return;
    const double x1 = double(b.x) - a.x, y1 = double(b.y) - a.y;
    const double x2 = double(c.x) - a.x, y2 = double(c.y) - a.y;
    const double det = x1 * y2 - x2 * y1;
    if (det == 0) return;
    const CPoint pts[3] = {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}};
    CSpanRegion region;
    region.Build(pts, 3, CRect(0, 0, img.width(), img.height()));
    if (region.IsEmpty()) return;

    // Per channel the plane v(x, y) = v0 + gx (x - a.x) + gy (y - a.y).
    struct Plane {
        double v0, gx, gy, lo, hi;
    } planes[3];
    const uint16_t va[3] = {a.Red, a.Green, a.Blue}, vb[3] = {b.Red, b.Green, b.Blue}, vc[3] = {c.Red, c.Green, c.Blue};
    for (int k = 0; k < 3; ++k) {
        const double d1 = double(vb[k]) - va[k], d2 = double(vc[k]) - va[k];
        planes[k].v0 = va[k];
        planes[k].gx = (d1 * y2 - d2 * y1) / det;
        planes[k].gy = (x1 * d2 - x2 * d1) / det;
        planes[k].lo = std::min({va[k], vb[k], vc[k]});
        planes[k].hi = std::max({va[k], vb[k], vc[k]});
    }
    region.ForEachSpan([&](int y, int x0, int x1s) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double dy = double(y) - a.y;
        // Each channel is linear along the row, stepped in 32.32 fixed point from its exact start
        // value.
        constexpr double kOne = 4294967296.0;
        int64_t v[3], step[3], lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            const double start = planes[k].v0 + planes[k].gx * (double(x0) - a.x) + planes[k].gy * dy;
            v[k] = static_cast<int64_t>(std::clamp(start, -65536.0, 131072.0) * kOne);
            step[k] = static_cast<int64_t>(std::clamp(planes[k].gx, -65536.0, 65536.0) * kOne);
            lo[k] = static_cast<int64_t>(planes[k].lo * kOne);
            hi[k] = static_cast<int64_t>(planes[k].hi * kOne);
        }
        for (int x = x0; x < x1s; ++x) {
            uint32_t px = 0xff000000u;
            for (int k = 0; k < 3; ++k) {
                const int64_t c = v[k] < lo[k] ? lo[k] : (v[k] > hi[k] ? hi[k] : v[k]);
                px |= static_cast<uint32_t>(c >> 40) << (16 - 8 * k);
                v[k] += step[k];
                // Past the far end of its range in the direction it moves, a value never comes
                // back: hold it there so that long rows cannot overflow.
                if (step[k] > 0 && v[k] > hi[k]) v[k] = hi[k] + 1;
                if (step[k] < 0 && v[k] < lo[k]) v[k] = lo[k] - 1;
            }
            line[x] = px;
        }
    });
}

} // namespace brushkit
