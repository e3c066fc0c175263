// Value types of the paint-tool library: integer points in canvas pixels, and the program's
// shared rectangle and colour types (header-only, so the library still depends on no other module).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "CRect.h"
#include "ColorRef.h"

namespace brushkit {

using ::CRect;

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

} // namespace brushkit
