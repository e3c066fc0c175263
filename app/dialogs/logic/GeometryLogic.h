// What the geometry and layer dialogs decide, without windows: the rotation angle, the canvas
// size checks and the frame's proportion, the new-layer fields, the control-point pairs of the
// three-point rectification, and the alternate display of the two top image layers.
#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "KAffine.h"
#include "PlxRaster.h"

class CImageManager;

// ---- Rotate -----------------------------------------------------------------------------------

namespace rotatelogic {
inline constexpr double kMinAngle = 0.0000001;
inline constexpr double kMaxAngle = 360.0;
// The edit's text as an angle in degrees: a number within -360..360.
bool ParseAngle(const QString& text, double& angle);
// Angles this small rotate nothing (no undo step).
inline bool IsNoRotation(double angle) {
    return !(angle >= kMinAngle || angle <= -kMinAngle);
}
} // namespace rotatelogic

// ---- Canvas size ------------------------------------------------------------------------------

// The canvas-size dialog's values; lengths in millimetres, sizes in pixels.
struct CanvasSizeValues {
    float canvasWidth = 0, canvasHeight = 0;
    float frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
    int imageWidth = 0, imageHeight = 0;
    bool keepRatio = true;
    bool sideInfoBox = false;
    bool drawFrameLine = false;
    float frameLineWidth = 0;
    uint32_t frameLineColour = 0;
    uint32_t background = 0xFFFFFF;
    bool drawGraticule = false;
    int graticuleKind = 0;
    int graticuleLineWidth = 1;
    bool georeferenced = false;
    int layerCount = 1;
};

class CanvasSizeLogic {
public:
    // The checks of OK, in order; the value is the message's string id (0 for none).
    enum Check { Ok = 0, CanvasTooNarrow = 388, CanvasTooLow = 389, NeedsResample = 390, BadFrame = -1 };

    explicit CanvasSizeLogic(const CanvasSizeValues& v);

    // Fills the values from the canvas: head, canvas and frame in millimetres, info box,
    // georeferencing, layer count.
    static CanvasSizeValues FromDocument(const CImageManager& mgr);

    CanvasSizeValues& Values() { return m_v; }
    const CanvasSizeValues& Values() const { return m_v; }
    // Image width / height; 1 for an image without height.
    double Aspect() const { return m_dAspect; }
    // With keep ratio on, a changed frame width sets the height and the other way round.
    void FrameWidthChanged(float width);
    void FrameHeightChanged(float height);
    // The keep-ratio box can be changed only with one layer.
    bool KeepRatioEditable() const { return m_v.layerCount <= 1; }
    bool FrameLineEditable() const { return m_v.drawFrameLine; }
    bool GraticuleCheckEditable() const { return m_v.georeferenced; }
    bool GraticuleOptionsEditable() const { return m_v.georeferenced && m_v.drawGraticule; }

    Check Validate() const;

    // d = trunc((frame width / frame height - image width / image height) x 100) != 0. A zero
    // frame or image height never matches.
    static bool ProportionsDiffer(double frameW, double frameH, int imageW, int imageH);
    // The size the bottom image takes so that its proportions equal the frame's.
    static bool ResampledSize(double frameW, double frameH, int imageW, int imageH, int& newW, int& newH);

private:
    CanvasSizeValues m_v;
    double m_dAspect = 1.0;
};

// ---- New layer and new vector layer -----------------------------------------------------------

namespace newlayerlogic {
inline constexpr int kMaxNameLength = 10;
// The new-layer fields: a name of at most 10 characters, an opacity 0..255. False when refused.
bool Validate(const QString& name, const QString& opacityText, unsigned& opacity);
// "< Vector layer-n >" with the language's text for "Vector layer".
QString DefaultVectorLayerName(const QString& vectorLayer, int number);
} // namespace newlayerlogic

// ---- Three-point rectification ----------------------------------------------------------------

// The affine transform that carries the triangle (x1, y1), (x2, y2), (x3, y3) onto
// (u1, v1), (u2, v2), (u3, v3). False when either triangle is degenerate (its points coincide or
// lie on one line).
bool MapTriangle(const double from[6], const double to[6], KAffine& out);

class RectifyPoints {
public:
    enum AddResult { Added, ThirdLayer, NoPoint };
    enum Check { Ok = 0, NotEnough = 85, Degenerate = -1 };

    // A click on the layer with the 1-based number: the first point's layer is the reference,
    // the first other layer the target; a third layer is refused (message 86).
    AddResult AddPoint(const PlxPoint* point, int layerNumber);
    // The last point of the layer's list is taken back (undo of a click).
    void RemoveLastPoint(int layerNumber);
    // Point i of the layer's list moves (undo and redo of a control-point drag).
    void MovePoint(int layerNumber, int index, PlxPoint p);

    // The transform that maps the target's three points onto the reference's.
    Check Compute(KAffine& out) const;

    // The twelve point edits' texts (reference x, y of rows 1-3, then target), "%f" or empty,
    // and the two layer-number edits.
    QStringList PointTexts() const;
    QString ReferenceNumberText() const;
    QString TargetNumberText() const;

    int m_nReference = -1;
    int m_nTarget = -1;
    int m_nCount = 0;
    int m_nStage = 0;
    std::vector<QPointF> m_reference;
    std::vector<QPointF> m_target;
};

// ---- Alternate display ------------------------------------------------------------------------

class AlternateShowLogic {
public:
    enum Mode { Horizontal = 0, Vertical = 1, Flicker = 2 };
    static constexpr int kTimerId = 1;

    // Applies the mode and ratio to every raster of the top image layer (shown or hidden); in
    // flicker mode the layer's visibility is inverted. False without a top image layer.
    bool Apply(CImageManager& mgr) const;
    // One tick of the automatic mode: flicker applies; a swipe moves the ratio by 5 and turns
    // at 0 and 100.
    void Tick();
    // The slider's notification: the new position from the code (SB_ codes of a scroll bar).
    enum ScrollCode { LineLeft = 0, LineRight = 1, PageLeft = 2, PageRight = 3, ThumbPosition = 4, ThumbTrack = 5,
                      Left = 6, Right = 7, EndScroll = 8 };
    static int SliderPosition(ScrollCode code, int current, int reported, int minimum = 0, int maximum = 100);
    // Closing: ratio 100 and the top layer hidden, then applied (every mode leaves it whole
    // and shown).
    void Close(CImageManager& mgr);
    // Moves the active image layer by (dx, dy); nothing for the background or a vector layer.
    static bool Nudge(CImageManager& mgr, int dx, int dy);

    int m_nMode = Horizontal;
    int m_nRatio = 50;
    int m_nInterval = 5;
    // Direction of the automatic swipe, kept for the whole run.
    static bool s_bRising;
};
