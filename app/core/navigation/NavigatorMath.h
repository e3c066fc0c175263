// The arithmetic of the navigator page and its zoom slider, without widgets: the zoom steps of
// the two buttons, the typed percentage, the slider's zoom for a mouse x and its thumb for a
// zoom, the overview's place in its box, the view rectangle in the overview and the scroll
// position a point of the overview asks for.
//
// Pixel values are truncated toward zero. Every size may be zero or negative (no document, a
// window not yet laid out): the results are then empty and ask for no scrolling.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace navmath {

// ---- Zoom ---------------------------------------------------------------------------------------

inline constexpr double kMaxZoom = 8.0;
inline constexpr double kMinPercent = 0.01;
inline constexpr double kMaxPercent = 800.0;

// Zoom in: from 1 and above the next whole factor (at most 8); below 1 the largest power of two
// not above twice the zoom, at most 1.
double ZoomInStep(double zoom);
// Zoom out: above 1 the whole factor below (at least 1); from 1 down twice the largest power of
// two p (p at most 1/2) with p + 0.0001 not above half the zoom, and 0.0001 when half the zoom
// is below 0.0001 (or no such p exists).
double ZoomOutStep(double zoom);
// The zoom of a typed percentage: the number at the start of the text, read in the C locale
// whatever the user's locale ("150%" gives 150; text without a number gives 0), clamped to
// 0.01 .. 800, times 0.01.
double ParsePercent(const QString& text);
// The percentage text of a zoom: "%5.2lf%%" of zoom × 100 ("100.00%").
QString PercentText(double zoom);

// ---- Slider (pixels of the slider's own area) -------------------------------------------------

inline constexpr int kTrackLeft = 7;   // x of zoom 0, the left limit of the mouse
inline constexpr int kTrackRight = 75; // the right limit of the mouse, zoom 8
inline constexpr QRect kTrackRect{QPoint(7, 2), QPoint(77, 3)}; // drawn track (7, 2, 78, 4)
inline constexpr QPoint kSliderPos{64, 90};  // where the slider sits in the page
inline constexpr QSize kSliderSize{84, 13};
inline constexpr int kThumbWidth = 12;
inline constexpr int kThumbHeight = 8;
inline constexpr int kThumbTop = 5;

// The zoom of a mouse x on the slider: x clamped to 7 .. 75, d = x - 7; d × 0.025 up to d = 40
// (0 .. 1), (d - 40) × 0.25 + 1 beyond (1.25 .. 8).
double SliderZoomAt(int x);
// The thumb's centre for a zoom: 7 + trunc(40 z) up to 1, 47 + trunc(4 (z - 1)) above, kept on
// the track (7 .. 75).
int ThumbCentre(double zoom);
// The thumb's rectangle: 12 × 8 at (centre - 6, 5).
QRect ThumbRect(double zoom);

// ---- Overview ----------------------------------------------------------------------------------

// Where the overview of a canvas sits in its box: the canvas pixels per overview pixel are
// 1/scale; the drawn image is drawnSize, offset from the box's top-left corner.
struct Fit {
    double scale = 0.0;
    QPoint offset;
    QSize drawn;
    bool IsEmpty() const { return drawn.width() <= 0 || drawn.height() <= 0; }
};
// A canvas smaller than the box both ways is drawn 1:1 and centred; otherwise it fills the box
// along its longer side and is centred along the other.
Fit FitOverview(QSize canvas, QSize box);

// What the view shows: its client size, zoom and the canvas size.
struct ViewState {
    QSize client;
    double zoom = 1.0;
    QSize canvas;
    bool IsValid() const;
};

// The view rectangle (in drawn-image pixels, right and bottom exclusive as stored) around a
// point of the drawn image: the whole drawn image when the zoomed canvas fits in the view,
// else a rectangle of the view's share of the overview centred on the point and shifted back
// inside the image. Empty for an invalid view or an empty overview.
QRect PlaceViewRect(QPoint onImage, const Fit& fit, const ViewState& view);
// The scroll position that centres the view on a point of the drawn image; nothing when the
// zoomed canvas fits in the view both ways (or nothing is valid).
std::optional<QPoint> ScrollTarget(QPoint onImage, const Fit& fit, QSize box, const ViewState& view);
// The point of the drawn image the view's centre stands for, from its scroll position.
std::optional<QPoint> ViewCentreOnImage(QPoint scroll, const Fit& fit, const ViewState& view);

// The rectangle as the page draws it: right and bottom clipped to the drawn image; when the
// canvas is smaller than the box both ways, moved to start at the image's top-left corner.
// Empty when right or bottom is not positive.
QRect ShownViewRect(const QRect& viewRect, const Fit& fit);

// Rectangles are kept as (left, top, right, bottom) with right and bottom exclusive.
inline QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}
inline int RightEdge(const QRect& r) { return r.x() + r.width(); }
inline int BottomEdge(const QRect& r) { return r.y() + r.height(); }

} // namespace navmath
