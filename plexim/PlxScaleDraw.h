// The raster's scaling onto a painter: every destination pixel is worked out from its own
// position, so a picture drawn in bands, strips or under clips at any offsets gets the very
// pixels the whole picture drawn at once gets.
#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

namespace PlxScaleDraw {

// Draws `source` of `img` scaled onto `target` (logical coordinates of the painter): bilinear
// when the painter's smooth pixmap hint is on (the 2 x 2 samples around the pixel's centre,
// clamped to the source rectangle), nearest otherwise. A device pixel is drawn when its centre
// lies in the target, within the painter's clip, opacity and device. A painter that turns or
// shears, or draws with another composition than source-over, gets the painter's own drawing.
void Draw(QPainter& p, const QRectF& target, const QImage& img, const QRectF& source);

} // namespace PlxScaleDraw
