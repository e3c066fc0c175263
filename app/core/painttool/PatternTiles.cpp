/*
 * Computes the ten patterns from pixel coordinates alone, with no stored pictures or random state.
 * PatternTile calls Pixel for each pixel; Pixel picks a formula by pattern number, takes its
 * irregularity from Hash and Noise, and often turns a 0..1 value into a colour with Mix.
 * PatternPicture starts from the same colour tile, so picker and stamp agree. The seeds are part
 * of the formulas: changing one changes what is painted.
 */
#include "painttool/PatternTiles.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace patterns {
namespace {

// A fixed hash of a lattice point and a seed, 0..1: the same on every machine and run.
double Hash(int x, int y, int seed) {
    // Unsigned arithmetic wraps at 32 bits, so negative coordinates and overflowing products still
    // give a defined, repeatable result.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Divided by the largest 24-bit value, so exactly 1.0 can come out as well as 0.0.
    return (h & 0xFFFFFF) / double(0xFFFFFF);
}

// Smooth value noise with a period of the tile, so that tiles join without seams.
double Noise(double x, double y, int cell, int seed) {
    // Only whole cells fit the period: cell 12 gives 68 / 12 = 5 columns of 13.6 pixels each.
    const int cellsX = std::max(1, kTileWidth / cell), cellsY = std::max(1, kTileHeight / cell);
    const double fx = x * cellsX / kTileWidth, fy = y * cellsY / kTileHeight;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    // Wraps lattice indices, negative ones included. With cell 17 there are 4 columns, so x = 60
    // lies in column 3 and blends towards column 4, which is column 0 again.
    auto at = [&](int i, int j) { return Hash(((i % cellsX) + cellsX) % cellsX, ((j % cellsY) + cellsY) % cellsY, seed); };
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// The weights add up to 1, which keeps the sum in 0..1; separate seeds keep the layers from
// sharing lattice values.
double Clouds(double x, double y, int seed) {
    return 0.5 * Noise(x, y, 17, seed) + 0.3 * Noise(x, y, 9, seed + 1) + 0.2 * Noise(x, y, 4, seed + 2);
}

QRgb Mix(QColor a, QColor b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return qRgb(int(a.red() + (b.red() - a.red()) * t), int(a.green() + (b.green() - a.green()) * t),
                int(a.blue() + (b.blue() - a.blue()) * t));
}

QRgb Pixel(int pattern, int x, int y) {
    constexpr double kTau = 6.283185307179586;
    const double u = double(x) / kTileWidth, v = double(y) / kTileHeight;
    switch (pattern) {
    case 1: { // stones: cells of noise with dark joints
        const double n = Noise(x, y, 12, 11);
        const double joint = std::abs(Noise(x, y, 12, 12) - 0.5);
        return Mix(QColor(70, 80, 100), QColor(160, 170, 190), joint < 0.04 ? 0.0 : n);
    }
    case 2: { // web: thin dark lines in two directions over grey
        const bool line = (x + y) % 11 == 0 || (x - y + 70) % 13 == 0 || y % 17 == 0;
        return line ? qRgb(30, 30, 30) : Mix(QColor(90, 90, 90), QColor(120, 120, 120), Noise(x, y, 10, 21));
    }
    case 3: { // fine weave
        const bool over = ((x / 2) + (y / 2)) % 2 == 0;
        const double shade = over ? 0.7 : 0.35;
        return Mix(QColor(60, 75, 100), QColor(180, 190, 210), shade + 0.2 * Hash(x, y, 31));
    }
    case 4: { // brushed orange: horizontal streaks
        const double streak = 0.6 * Noise(x * 0.2, y, 4, 41) + 0.4 * Hash(0, y, 42);
        return Mix(QColor(200, 90, 10), QColor(255, 190, 80), streak);
    }
    case 5: { // rainbow bands
        // The sine can pull u below 0 and fmod keeps the sign, so -0.15 is turned into hue 0.85
        // below; fromHsvF needs 0..1.
        const double hue = std::fmod(u + 0.15 * std::sin(v * kTau), 1.0);
        return QColor::fromHsvF(hue < 0 ? hue + 1 : hue, 0.8, 0.95).rgb();
    }
    case 6: { // folds
        const double f = 0.5 + 0.5 * std::sin((u * 3 + 0.4 * Noise(x, y, 17, 61)) * kTau);
        return Mix(QColor(60, 60, 60), QColor(210, 210, 210), f);
    }
    case 7: { // warped checks
        const double wx = u + 0.06 * std::sin(v * kTau), wy = v + 0.06 * std::sin(u * kTau);
        // The sum can be negative near the edges; an odd one then gives -1, which still counts as
        // white.
        const bool black = (int(std::floor(wx * 4)) + int(std::floor(wy * 4))) % 2 == 0;
        return black ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    case 8: { // swirls
        const double dx = u - 0.5, dy = v - 0.5;
        const double angle = std::atan2(dy, dx) / kTau + 2.0 * std::sqrt(dx * dx + dy * dy);
        const double hue = angle - std::floor(angle);
        return QColor::fromHsvF(hue, 0.7, 0.9).rgb();
    }
    case 9: // clouds
        return Mix(QColor(110, 110, 110), QColor(235, 235, 235), Clouds(x, y, 91));
    case 10: { // strokes: short slanted black marks on white
        const int row = y / 10;
        const int shift = int(Hash(row, 0, 101) * 17);
        // The period 17 divides the width 68, so strokes meet at the side edges. Adding y % 10
        // slants them left going down.
        const int along = (x + shift + (y % 10)) % 17;
        return along < 3 && (y % 10) < 7 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    default:
        return qRgb(255, 255, 255);
    }
}

} // namespace

QImage PatternTile(int pattern, bool grey) {
    if (pattern < 1 || pattern > kPatternCount)
        return {};
    QImage tile(kTileWidth, kTileHeight, QImage::Format_RGB32);
    for (int y = 0; y < kTileHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < kTileWidth; ++x)
            line[x] = Pixel(pattern, x, y);
    }
    return grey ? tile.convertToFormat(QImage::Format_Grayscale8) : tile;
}

// The cut is 68 x 68, without the last two rows, so scaling to a square does not distort it.
QImage PatternPicture(int pattern, int side) {
    const QImage tile = PatternTile(pattern);
    if (tile.isNull() || side <= 0)
        return {};
    // The top-left square of the tile, scaled: the same picture wherever it is shown.
    return tile.copy(0, 0, kTileWidth, kTileWidth).scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace patterns
