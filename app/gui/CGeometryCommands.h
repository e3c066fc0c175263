// The layer, canvas, geometry and control-point commands of a document view: new vector layer,
// delete image layer, grey and true colour, rotate, canvas size, alternate display, the
// control-point mode with its rectification, the dialogs that ask whether to apply a waiting
// free transform or crop (the boxes themselves are the view's layer tools), and the enabling
// rules of the file commands while a transform or crop is pending.
//
// Every resampling is computed before anything is recorded or changed: when it fails the
// document stays as it was and a message says why. The view hands its commands here first
// (CTessaronView::OnCommand); the dialogs are reached through the seams of Dialogs(), which
// the program fills with its windows and tests with scripted answers.
#pragma once

#include "input/CommandRegistry.h"
#include "GeometryLogic.h"
#include "input/ViewInput.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class CGeometryCommands;
class CImageLayer;
class CRasterImage;
class CQlvLayer;
class CTessaronDoc;
class CTessaronView;
struct ResampleOptions;

// The modeless rectification dialog as the view drives it.
class CRectifyPanel {
public:
    virtual ~CRectifyPanel() = default;
    virtual void ShowPanel() = 0;
    virtual void HidePanel() = 0;
    // Refreshes the point and layer-number edits from the command object's points.
    virtual void UpdatePointTexts() = 0;
    // Set by Show control point information.
    bool m_bShown = false;
};

struct GeometryDialogs {
    // Rotate: the angle in degrees; false when cancelled.
    std::function<bool(double& angle)> rotate;
    // Canvas size: the dialog edits and validates the values; false when cancelled.
    std::function<bool(CanvasSizeValues& values)> canvasSize;
    // New vector layer: the name, preset with the default; false when cancelled.
    std::function<bool(QString& name)> newVectorLayer;
    // New (raster) layer: the name and opacity; false when cancelled.
    std::function<bool(QString& name, unsigned& opacity)> newLayer;
    // The alternate display of the two top image layers (modal).
    std::function<void(CTessaronView& view)> alternateShow;
    // Whether to apply a pending free transform, whether to crop.
    enum FreeTransformAnswer { Cancel = 0, Apply = 1, NotApply = 2 };
    std::function<int()> freeTransform;
    std::function<int()> crop;
    // Makes the view's rectification dialog (owned by the command object).
    std::function<CRectifyPanel*(CGeometryCommands& commands)> makeRectifyPanel;
};

class CGeometryCommands : public QObject, public CCommandTarget, public IViewInputHandler {
    Q_OBJECT
public:
    explicit CGeometryCommands(CTessaronView* view);
    ~CGeometryCommands() override;

    static GeometryDialogs& Dialogs();
    // Options of every resampling (tests choose threads and tiles); the progress bar is added.
    static ResampleOptions& Resampling();

    bool OnCommand(int id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;

    // ---- Operations (the commands without their dialogs) ----
    // Rotates the active image layer (not the background) about its image's centre. False
    // when nothing changed.
    bool RotateActiveLayer(double angle);
    // What a tool button does while a free transform or a crop waits in the view: the dialog
    // asks, then the view's box is applied, dropped or kept. AskPending is true when a dialog
    // took the press.
    void AskFreeTransform();
    void AskCrop();
    bool AskPending();
    // Writes the canvas-size values into the document (step 82), resampling the bottom image
    // when its proportions differ from the frame's.
    bool ApplyCanvasSize(const CanvasSizeValues& values);
    bool NewVectorLayer(const QString& name);
    // A raster layer over the whole background image, white, with the name and opacity given.
    bool NewLayer(const QString& name, unsigned opacity);
    void AddNewLayer(CTessaronDoc& doc, CQlvLayer* layer);
    bool DeleteImageLayer();
    bool ToGrey();
    bool ToTrueColor();
    // Edit > Select all: the background image's whole rectangle becomes the selection.
    void SelectAll();

    // ---- Control points ----
    void OnAddControlPoint();
    void OnMoveControlPoint();
    void OnShowControlPointInfo();
    // Mouse in control-point mode, in canvas pixels: a press picks a point within 12 pixels or
    // adds one (step 63, at most 3 per layer); a drag moves the picked point; the release
    // records the move (step 64).
    void ControlPointPress(QPoint canvasPixel);
    void ControlPointDrag(QPoint canvasPixel);
    void ControlPointRelease(QPoint canvasPixel);
    RectifyPoints& Points() { return m_points; }
    CRectifyPanel* RectifyPanel() const { return m_pRectify.get(); }
    // The rectification dialog's OK: false (dialog kept, message shown) when the points do not
    // make a transform; true when the dialog closes.
    bool Rectify();
    // Its Cancel: the marks go and control-point mode ends.
    void CancelRectify();
    // Undo and redo of control-point steps keep the dialog's lists in step.
    void ControlPointAdded(int layerNumber, PlxPoint p);
    void ControlPointRemoved(int layerNumber, bool none);
    void ControlPointMoved(int layerNumber, int index, PlxPoint p);

    bool m_bCtrlPointMode = false;
    bool m_bDragCtrlPoint = false;
    int m_nCtrlPointIndex = 0;
    PlxPoint m_ptCtrlPointOld;
    int m_nNewVectorLayers = 0;

protected:
    // Control-point mode takes the left button in the view's own-modes stage of the input chain.
    bool OnViewInput(const ViewInputEvent& event) override;
    // A control point moves only in a drag of it with the button down.
    bool HoverKeepsDocuments(const ViewInputEvent& event) const override {
        return IsHover(event) && !(m_bButtonDown && m_bDragCtrlPoint);
    }

private:
    CTessaronDoc* Doc() const;
    // Records the replacement of the layer's images by N (the layer's images before, N after)
    // as a step of the type, then puts N in place. Takes N.
    bool ReplaceLayerRaster(int type, int index, CImageLayer* layer, CRasterImage* n);
    // Runs a resampling with the status-bar progress bar.
    CRasterImage* Resample(const CRasterImage& src, const struct KAffine& t, int* message);
    void MarkControlPoints(bool show);
    void EnsureRectifyPanel();
    void RefreshAfterLayerChange(int active);
    bool ActiveIsVisibleImageWithRaster(int* colorKind = nullptr) const;

    CTessaronView* m_pView;
    RectifyPoints m_points;
    std::unique_ptr<CRectifyPanel> m_pRectify;
    bool m_bButtonDown = false;
};
