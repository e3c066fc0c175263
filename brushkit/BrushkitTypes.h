// Value types of the paint-tool library: integer points and rectangles in canvas pixels and
// colours in the 0x00BBGGRR layout. The library depends on no other module of the project, so it
// carries its own small types; they live in namespace brushkit to stay clear of other modules'.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

using COLORREF = uint32_t; // 0x00BBGGRR: red is the low byte

namespace brushkit {

constexpr COLORREF BkRGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xffu) | ((g & 0xffu) << 8) | ((b & 0xffu) << 16);
}
constexpr unsigned BkGetR(COLORREF c) { return c & 0xffu; }
constexpr unsigned BkGetG(COLORREF c) { return (c >> 8) & 0xffu; }
constexpr unsigned BkGetB(COLORREF c) { return (c >> 16) & 0xffu; }

// Coordinates are kept within ±kCoordLimit so that sums of a point, a reach and two offsets,
// and their products with any accepted zoom, stay far from the int range.
constexpr int kCoordLimit = 1 << 28;
constexpr double kMaxZoom = 64.0;

inline int ClampCoord(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -kCoordLimit, kCoordLimit));
}

// Truncation toward zero of a zoomed coordinate, saturated to a safe int range (NaN gives 0).
inline int TruncSat(double v) {
    if (!(v == v)) return 0;
    constexpr double lim = 536870912.0; // 2^29
    if (v > lim) return static_cast<int>(lim);
    if (v < -lim) return -static_cast<int>(lim);
    return static_cast<int>(std::trunc(v));
}

// Floor and ceiling of a zoomed edge, saturated the same way.
inline int FloorSat(double v) { return (v == v) ? TruncSat(std::floor(v)) : 0; }
inline int CeilSat(double v) { return (v == v) ? TruncSat(std::ceil(v)) : 0; }

struct CPoint {
    int x = 0;
    int y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(int x_, int y_) : x(x_), y(y_) {}
    friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
    friend constexpr CPoint operator+(CPoint a, CPoint b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr CPoint operator-(CPoint a, CPoint b) { return {a.x - b.x, a.y - b.y}; }
};

// A rectangle whose right and bottom edges are exclusive: it covers the pixels
// left <= x < right, top <= y < bottom.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    friend constexpr bool operator==(const CRect&, const CRect&) = default;
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // The common part of two rectangles; an empty result is (0, 0, 0, 0).
    static constexpr CRect Intersect(const CRect& a, const CRect& b) {
        CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        if (r.IsRectEmpty()) return CRect();
        return r;
    }
};

} // namespace brushkit
