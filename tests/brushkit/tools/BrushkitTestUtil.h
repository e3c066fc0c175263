// Helpers shared by the brushkit tests: render a stroke into a plain image and look at pixels.
#pragma once

#include "Brushkit.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>
#include <vector>

namespace bktest {

using brushkit::CPoint;
using brushkit::CRect;

constexpr QRgb kBg = 0xff102030;

// Renders the stroke into an image of the view's size filled with `bg`.
inline QImage Render(CPaintShape& s, const CRect& view, double zoom, QRgb bg = kBg) {
    QImage img(view.Width(), view.Height(), QImage::Format_RGB32);
    img.fill(bg);
    QPainter p(&img);
    s.Draw(&p, &view, zoom);
    p.end();
    return img;
}

// Pixels that differ from the background, in view-image coordinates.
inline std::vector<QPoint> Changed(const QImage& img, QRgb bg = kBg) {
    std::vector<QPoint> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) out.emplace_back(x, y);
    return out;
}

// A clip polygon as the driver hands it over (allocated with new[]).
inline CPoint* NewPoly(const std::vector<CPoint>& pts) {
    CPoint* p = new CPoint[pts.size()];
    for (size_t i = 0; i < pts.size(); ++i) p[i] = pts[i];
    return p;
}

// Independent even-odd test of a pixel centre against a polygon.
inline bool InsidePoly(const std::vector<CPoint>& poly, int px, int py) {
    const double x = px + 0.5, y = py + 0.5;
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        double xa = poly[j].x, ya = poly[j].y, xb = poly[i].x, yb = poly[i].y;
        if (ya > yb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        if (ya <= y && y < yb) {
            const double xc = xa + (y - ya) * (xb - xa) / (yb - ya);
            if (x >= xc) in = !in;
        }
    }
    return in;
}

// A five-pointed self-intersecting star (its centre pentagon is outside under even-odd).
inline std::vector<CPoint> Star(int cx, int cy, int r) {
    std::vector<CPoint> s;
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        s.emplace_back(static_cast<int>(cx + r * std::cos(a)), static_cast<int>(cy + r * std::sin(a)));
    }
    return s;
}

// A packed 24-bit bitmap (bottom-up) filled by f(x, y) -> 0xRRGGBB with y counted from the top.
inline void* NewDib(int w, int h, const std::function<uint32_t(int, int)>& f, size_t* bytes) {
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
    const size_t n = 40 + stride * h;
    uint8_t* d = new uint8_t[n]();
    auto put32 = [&](int off, int32_t v) {
        for (int i = 0; i < 4; ++i) d[off + i] = uint8_t(uint32_t(v) >> (8 * i));
    };
    put32(0, 40);
    put32(4, w);
    put32(8, h);
    d[12] = 1;
    d[14] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = f(x, y);
            uint8_t* px = d + 40 + size_t(h - 1 - y) * stride + size_t(x) * 3;
            px[0] = uint8_t(c);
            px[1] = uint8_t(c >> 8);
            px[2] = uint8_t(c >> 16);
        }
    if (bytes) *bytes = n;
    return d;
}

} // namespace bktest
