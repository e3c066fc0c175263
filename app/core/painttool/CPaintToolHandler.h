// The paint-stroke driver of a document view: turns left-button drags into raster edits of the
// active image layer with the Brushkit paint tools (paint brush, pencil, eraser, bitmap
// airbrush), the clone and pattern stamps, the gradient and the retouch brushes (blur, sharpen, dodge, burn, sponge).
//
// The pick-colour tool takes the colour the window shows into the foreground colour (left
// button) or, dragged with the right button, the background colour.
//
// A stroke is one Brushkit object, made at the press with the current option values, fed the
// mouse points while the button is held and previewed by the view through Paint(). The release
// commits it into the active layer's raster (CommitStroke) and records one raster-edit undo
// step. At most one stroke is pending; it is always finished: the release commits it, and a tool
// change, a lost release (a press arriving while one is pending) or the end of the driver commits
// it too, so no stroke is lost and none outlives its document.
//
// Widget-free: the view is reached through IPaintToolHost.
#pragma once

#include "input/ViewInput.h"

#include "PlxRaster.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class CImageManager;
class CPaintShape;
class CRasterImage;
class CTessaronDoc;
class CToolSettings;
class QPainter;

class IPaintToolHost {
public:
    virtual ~IPaintToolHost() = default;
    virtual CTessaronDoc* Document() = 0;
    virtual double Zoom() const = 0;
    // The zoomed canvas point shown at window point (0, 0): scroll position plus draw origin.
    virtual QPoint ViewOrigin() const = 0;
    virtual QSize ClientSize() const = 0;
    // Repaints a window rectangle of the preview (the layers below are unchanged).
    virtual void InvalidatePreview(const QRect& window) = 0;
    virtual void ShowMessage(int stringId) = 0;
    // The colour the window shows at a window point (previews and overlays included); false
    // outside the window.
    virtual bool ShownColour(const QPoint& window, QColor* colour) = 0;
    // Starts or stops the pixel airbrush's timer: while it runs, OnSprayTick comes every 10 ms.
    virtual void SetSprayTimer(bool run) { (void)run; }
    // True while a modal window (a message box, a dialog) takes the input away from the view: the
    // release of a held button then never reaches the view.
    virtual bool InputBlocked() const { return false; }
    // Shows a message of the program's own wording (no UI string holds it).
    virtual void ShowMessageText(const QString& text) { (void)text; }
    // True when the canvas info box took the press now under way (it moves its lines then).
    virtual bool PressOnInfoBox() const { return false; }
};

class CPaintToolHandler : public IViewInputHandler {
public:
    // Tool codes handled.
    static constexpr int kPickColour = 24;
    static constexpr int kAirbrush = 27;
    static constexpr int kPaintBrush = 28;
    static constexpr int kPencil = 29;
    static constexpr int kEraser = 32;
    static constexpr int kCloneStamp = 30;
    static constexpr int kPatternStamp = 31;
    static constexpr int kGradient = 33;
    static constexpr int kPaintBucket = 34;
    static constexpr int kBlur = 35;
    static constexpr int kSharpen = 36;
    static constexpr int kDodge = 38;
    static constexpr int kBurn = 39;
    static constexpr int kSponge = 40;

    // Messages (UI string ids).
    static constexpr int kStrNoRaster = 81;
    static constexpr int kStrTargetHidden = 82;
    static constexpr int kStrNoImageLayer = 94;
    static constexpr int kStrFalseColour = 95;
    static constexpr int kStrCloneNoSource = 96;
    static constexpr int kStrLayerLocked = 373;
    // Period of the pixel airbrush's spray, milliseconds.
    static constexpr int kSprayPeriodMs = 10;
    // The largest circle cursor (side in window pixels); a larger circle is drawn by the view.
    static constexpr int kMaxCursorSide = 64;

    CPaintToolHandler(IPaintToolHost& host, CToolSettings& settings);
    ~CPaintToolHandler() override;
    CPaintToolHandler(const CPaintToolHandler&) = delete;
    CPaintToolHandler& operator=(const CPaintToolHandler&) = delete;

    bool OnViewInput(const ViewInputEvent& event) override;
    // Strokes, gradients and the colour picker act only with a button held: hover moves the
    // tool's circle over the picture and nothing else.
    bool HoverKeepsDocuments(const ViewInputEvent& event) const override { return IsHover(event); }

    // True for the tool codes this driver strokes with.
    static bool IsStrokeTool(int toolCode);
    // The undo step type of a tool's stroke (0 for codes that are not stroke tools).
    static int StepTypeOf(int toolCode);

    // The pending stroke, null when idle.
    CPaintShape* Stroke() const { return m_stroke.get(); }
    int StrokeTool() const { return m_nStrokeTool; }
    // Commits the pending stroke (when there is one) and leaves the driver idle.
    void FinishStroke();
    // Drops the pending stroke without changing the raster (the document is going away).
    void DropStroke();

    // Draws the pending stroke's preview with the painter in window coordinates, and the tool's
    // circle around the mouse when it is too large for a cursor.
    void Paint(QPainter& painter) const;

    // One spray of the pixel airbrush at its last point (the timer's tick). A tick that finds the
    // stroke's layer no longer active drops the stroke; one that finds the input taken by a modal
    // window ends it as drawn so far. Either way the timer stops.
    void OnSprayTick();
    bool SprayTimerRunning() const { return m_bSprayTimer; }

    // The circle size of the current paint tool in window pixels (its radius option times the
    // zoom, at least 1), 0 for tools without a circle cursor.
    int CircleSize() const;
    // The circle cursor of a size: side x side pixels (the smallest multiple of 16 that holds the
    // size), the circle's pixels (1-based as x + (y - 1) * side counts them, here as 0-based
    // points) of radius side / 2 - 1 around (side / 2, side / 2).
    static std::vector<QPoint> CircleCursorPoints(int size, int* side);
    // The last window point of the mouse over the view (none after it left).
    bool HoverPoint(QPoint* window) const;
    // The message of a paint-bucket press on an image that is not in colour.
    static QString BucketNeedsColourText();

    // The rows of a commit, cut at every multiple of 256: each band as (first row, end row).
    struct Band {
        int y0;
        int y1;
    };
    static std::vector<Band> Bands(int top, int bottom);

    // Draws the stroke (canvas pixels) into the raster image (placed on the canvas) band by
    // band through the data model's copy-on-write writes, and records the raster-edit step of
    // the type over the changed rectangle. Returns false (and changes nothing) when the raster
    // has a channel count other than 1 and 3 or when the record cannot be made.
    // A packed 24-bit bitmap (allocated with new uint8_t[], `bytes` long) of the rectangle of the
    // raster (raster pixels): byte i of a pixel carries channel i, a grey raster fills all three.
    // Null for channel counts other than 1 and 3 or a size that cannot be made.
    static void* BuildWindowDib(const CRasterImage& raster, int x, int y, int width, int height, size_t* bytes);

    // The pattern stamp's tile n (1..10) as a packed 24-bit bitmap of 68 x 70 pixels (allocated
    // with new uint8_t[], `bytes` long), grey for grey images; null for n outside 1..10.
    static constexpr int kPatternWidth = 68;
    static constexpr int kPatternHeight = 70;
    static void* MakePatternTile(int pattern, bool grey, size_t* bytes);

    static bool CommitStroke(CTessaronDoc& doc, CRasterImage& raster, CPaintShape& shape, int stepType);

private:
    void OnPress(const ViewInputEvent& event);
    void OnMove(const ViewInputEvent& event);
    void PickColour(const QPoint& window, bool foreground);
    // Checks the active layer at a press; shows the refusal message and returns null when no
    // stroke may start.
    CRasterImage* PressTarget();
    void AddPoint(const QPoint& image);
    // The window rectangle of the stroke's current bounds.
    QRect WindowRectOfStroke() const;
    void DetachFromLayer();
    QRect GradientLineRect() const;
    // Fills the layer with the gradient of the finished drag (none for a drag under 2 pixels).
    void ApplyGradient();
    void FillBucket(const QPoint& image);
    QRect HoverCircleRect() const;
    void StopSpray();

    IPaintToolHost& m_host;
    CToolSettings& m_settings;
    std::unique_ptr<CPaintShape> m_stroke;
    int m_nStrokeTool = 0;
    int m_nLayerId = 0;   // the layer whose stroke list holds the stroke
    QRect m_lastWindowRect;
    bool m_bFinishing = false;
    // The press point of the stroke, and whether the mouse has left its pixel since.
    QPoint m_ptPress;
    bool m_bMoved = false;
    // The pixel airbrush: its timer runs from the press to the end of the stroke; it sprays at
    // the last mouse point.
    bool m_bSprayTimer = false;
    bool m_bPixelSpray = false;
    QPoint m_ptSpray;
    // The mouse over the view, window pixels.
    bool m_bHover = false;
    QPoint m_ptHover;
    // The gradient's drag: its start and current end, image pixels.
    bool m_bGradientDrag = false;
    QPoint m_ptGradientStart;
    QPoint m_ptGradientEnd;
    // The clone source (Ctrl+click) and the destination anchor of its first stroke; kept across
    // strokes and tools for the life of the driver.
    bool m_bCloneSourceSet = false;
    bool m_bCloneDestSet = false;
    QPoint m_ptCloneSource;
    QPoint m_ptCloneDest;
};
