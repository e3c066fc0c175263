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
        // Each channel is linear along the row: start value and step per pixel.
        double v[3], step[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = planes[k].v0 + planes[k].gx * (double(x0) - a.x) + planes[k].gy * dy;
            step[k] = planes[k].gx;
        }
        for (int x = x0; x < x1s; ++x) {
            int ch[3];
            for (int k = 0; k < 3; ++k) {
                const double c = v[k] < planes[k].lo ? planes[k].lo : (v[k] > planes[k].hi ? planes[k].hi : v[k]);
                ch[k] = static_cast<int>(c) >> 8;
                v[k] += step[k];
            }
            line[x] = 0xff000000u | (uint32_t(ch[0]) << 16) | (uint32_t(ch[1]) << 8) | uint32_t(ch[2]);
        }
    });
}

} // namespace brushkit
