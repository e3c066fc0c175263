// Antialiased drawing of small filled polygons and one-pixel lines straight into an image's
// pixels, for the many small paths of a vector layer. QPainter spends most of a small path's
// time setting up its rasteriser and stroker; this draws the same picture (within a grey level
// or two at edge pixels) at a fraction of the cost.
//
// Coverage is the exact area of each pixel inside the shape, accumulated cell by cell in
// integers from coordinates in 1/256 pixel (rounded to 1/64, as the painter rounds them): a
// pixel's value depends only on the shape and on where the device's pixel grid lies, never on
// the clip or on the order of the sums, so every device over the same canvas draws it alike.
#pragma once

#include <QImage>
#include <QPen>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <vector>

class QPainter;

namespace PlxCoverage {

// Where a painter's drawing lands in its image: the pixels, the translation from the painter's
// coordinates to the image's, and the clip rectangle (image pixels).
struct Target {
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    QRect clip;
    double dx = 0, dy = 0;
    bool valid = false;
};

// Paths whose drawn box is wider or taller than this many device pixels are left to QPainter:
// the decision depends only on the path and the zoom, so it is the same on every device.
constexpr double kMaxExtent = 1024.0;
// So are paths of more points than this.
constexpr int kMaxPoints = 16000;

// The target of a painter that draws on a QImage of 32-bit RGB or premultiplied ARGB through
// the raster engine, with no more than a translation, at most one clip rectangle, source-over
// composition and full opacity; invalid for anything else.
Target TargetOf(QPainter& p);

// While a scope lives, Current answers its painter's target on this thread (the layer draws
// many paths with one painter state, and working the target out costs more than a small path).
class Scope {
public:
    explicit Scope(QPainter& p);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const void* m_prevPainter;
    Target m_prevTarget;
};
// The target of the innermost scope when `p` is its painter and the painter still has the
// scope's translation, composition and opacity; null otherwise.
const Target* Current(QPainter& p);
// The same, or else the painter's target worked out now into `scratch` (null when invalid): a
// path drawn on its own looks as one drawn in a list.
const Target* Current(QPainter& p, Target& scratch);

// Asks the memory for the pixels of a box (the painter's coordinates) the next shape will draw
// on, while the current one draws: a layer's shapes lie scattered over a picture larger than
// the caches. At most the first rows and columns of a large box are asked for.
void Prefetch(const Target& t, const QRectF& box);

// Whether a polygon of these points suits the drawing here (finite, within kMaxExtent, at most
// kMaxPoints).
bool Suits(const QPointF* pts, int n);

// Fills the polygon (closed from the last point to the first) with the colour, a QRgb that is
// not premultiplied, by the odd-even rule or, with oddEven false, the non-zero winding rule.
void FillPolygon(const Target& t, const QPointF* pts, int n, bool oddEven, QRgb colour);

// Strokes the polyline (closed back to its first point when `closed`) one device pixel wide:
// along each segment a strip one pixel across in the direction the segment runs less, so every
// column of a flat segment and every row of a steep one carries one pixel of colour.
void StrokeHairline(const Target& t, const QPointF* pts, int n, bool closed, QRgb colour);

// Dashes of a one-pixel line: lengths in pixels along the line's major axis, on and off in
// turn, as the painter lays out the patterns of its one-pixel pens.
struct Dashes {
    const int* lengths = nullptr;
    int count = 0;
};
// The pattern of a pen style (none for a solid line or a style without one).
Dashes DashesOf(Qt::PenStyle style);
// The same with the dashes of the pattern: they run on from one segment to the next, measured
// along each segment's major axis from the line's first point.
void StrokeHairline(const Target& t, const QPointF* pts, int n, bool closed, QRgb colour, Dashes dashes);

// FillPolygon with `fill`, then StrokeHairline (solid) with `line` over the same points, drawn
// as the two calls draw them; the points are made ready once (a path's area and outline).
void FillAndStrokeHairline(const Target& t, const QPointF* pts, int n, bool oddEven, QRgb fill, bool closed, QRgb line);

// A point in whole 1/256 pixels of a target's image.
struct FixedPoint {
    int64_t x, y;
};

// A polygon's points made ready for one target in a single pass over them: checked as Suits
// checks them, moved onto the target's pixels in whole sub-pixel units and bounded. The calls
// below then draw them as the calls above draw the same points on the same target, without
// another pass of their own (most of a small path's cost beside its pixels).
class Points {
public:
    // Whether the points suit the drawing here (as Suits answers); only then are they kept,
    // for `t` alone.
    bool Prepare(const Target& t, const QPointF* pts, int n);
    int Count() const { return m_count; }

private:
    friend void FillPolygon(const Target&, const Points&, bool, QRgb);
    friend void StrokeHairline(const Target&, const Points&, bool, QRgb, Dashes);
    friend void FillAndStrokeHairline(const Target&, const Points&, bool, QRgb, bool, QRgb);
    bool For(const Target& t) const { return m_count > 0 && t.valid && t.dx == m_dx && t.dy == m_dy; }

    std::vector<FixedPoint> m_fixed;
    FixedPoint m_min{0, 0}, m_max{0, 0}; // the bounds of the points kept
    int m_count = 0;
    double m_dx = 0, m_dy = 0; // the translation of the target they were made for
};

// FillPolygon, StrokeHairline and FillAndStrokeHairline over prepared points (nothing is drawn
// on a target other than the one they were prepared for).
void FillPolygon(const Target& t, const Points& pts, bool oddEven, QRgb colour);
void StrokeHairline(const Target& t, const Points& pts, bool closed, QRgb colour, Dashes dashes = {});
void FillAndStrokeHairline(const Target& t, const Points& pts, bool oddEven, QRgb fill, bool closed, QRgb line);

} // namespace PlxCoverage
