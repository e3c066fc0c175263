// Basic types shared by the symbol library: colour conversion, symbol kinds, database kinds and the
// float-to-integer conversion every drawing step uses.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ColorRef.h"

// Kind of a symbol: 1 raster symbol (a small image), 0 vector symbol (a list of glyphs).
// A database may give other values; they mark vector symbols too.
using STYPE = int;

// Which set of table names a database open uses: 0 the point-symbol tables, any other
// value the line-symbol tables.
using SBLDBTYPE = int;

inline QColor SblColor(COLORREF c) {
    return QColor(int(ColorR(c)), int(ColorG(c)), int(ColorB(c)));
}

// Truncation toward zero into a 32-bit int. NaN gives 0 and values beyond the range are
// clamped, so that no undefined conversion can happen whatever the input.
inline int SblTrunc(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}
