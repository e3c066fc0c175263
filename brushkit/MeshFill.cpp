/*
 * Fills polygons and colour-blended triangles straight into the scan lines of a 32-bit image. Both
 * functions let CSpanRegion decide which pixels are covered, limited to the image rectangle, and
 * then write opaque values over the half-open spans it reports. The triangle fill first solves one
 * colour plane per channel, then steps it along each row in integers.
 */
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
    // Zero means that the corners lie on one line or coincide; the slopes below divide by det.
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
        // Solves d1 = gx x1 + gy y1 and d2 = gx x2 + gy y2. With a = (0, 0), b = (4, 0), c = (0,
        // 4) and intensities 0, 1024, 0, det is 16, gx is 1024 * 4 / 16 = 256 per pixel and gy is
        // 0.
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
            // The limit of 2^28 becomes 2^60 once scaled, so a value plus one step still fits in
            // 64 bits, even for a sliver with a huge slope.
            v[k] = static_cast<int64_t>(std::clamp(start, -268435456.0, 268435456.0) * kOne);
            step[k] = static_cast<int64_t>(std::clamp(planes[k].gx, -268435456.0, 268435456.0) * kOne);
            lo[k] = static_cast<int64_t>(planes[k].lo * kOne);
            hi[k] = static_cast<int64_t>(planes[k].hi * kOne);
        }
        // Past the far end of its range in the direction it moves, a value never comes back: it
        // is held there, so that long rows cannot overflow.
        auto channel = [](int64_t& val, int64_t st, int64_t l, int64_t h) {
            // A covered pixel's corner can lie outside the triangle, so its raw value may leave
            // the vertices' range; only the returned copy is clamped here.
            const int64_t cl = val < l ? l : (val > h ? h : val);
            val += st;
            if (st > 0 && val > h) val = h + 1;
            if (st < 0 && val < l) val = l - 1;
            // Drops the 32 fraction bits and the intensity's low 8 bits: 0xFF00 gives 0xFF.
            return static_cast<uint32_t>(cl >> 40);
        };
        int64_t vr = v[0], vg = v[1], vb = v[2];
        const int64_t sr = step[0], sg = step[1], sb = step[2];
        const int64_t lr = lo[0], lg = lo[1], lb = lo[2], hr = hi[0], hg = hi[1], hb = hi[2];
        for (int x = x0; x < x1s; ++x) {
            const uint32_t r = channel(vr, sr, lr, hr);
            const uint32_t g = channel(vg, sg, lg, hg);
            const uint32_t b = channel(vb, sb, lb, hb);
            line[x] = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    });
}

} // namespace brushkit
