// The ten patterns of the pattern stamp, drawn in code so that every run paints the same pixels:
// a 68 x 70 tile per pattern in a colour set (for colour images) and a grey set (for grey
// images), and the small pictures the pattern picker and the pattern-stamp bar show.
#pragma once

#include <QImage>

namespace patterns {

inline constexpr int kPatternCount = 10;
inline constexpr int kTileWidth = 68;
inline constexpr int kTileHeight = 70;

// The tile of pattern 1..10: RGB32 for the colour set, Grayscale8 for the grey set. A null image
// outside 1..10.
QImage PatternTile(int pattern, bool grey = false);
// The tile scaled into a square of the given side (the picker's buttons, the bar's swatch).
QImage PatternPicture(int pattern, int side);

} // namespace patterns
