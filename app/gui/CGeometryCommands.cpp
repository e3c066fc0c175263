/*
 * Carries out the layer, canvas and colour commands of one document view. OnCommand maps a command
 * id to an operation, getting values first from a dialog slot in Dialogs() where one is needed;
 * OnUpdateCommand sets the enabled and checked state for the same ids. Rotating, greying and
 * resizing the canvas build their new raster first, record an undo step while the old one is still
 * in the layer, then swap. The layer list, navigator, scroll sizes and views are brought up to
 * date through RefreshAfterLayerChange. The dialog slots and the resampling options are shared by
 * all views, while the new-layer counter and control-point state belong to one view.
 */
#include "CGeometryCommands.h"
#include "GeometryCommandsSupport.h"

#include "layertools/CViewClipboard.h"

#include "CMainFrameBase.h"
#include "CMessageDlg.h"
#include "CProgressBar.h"
#include "CScription.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "layertools/CViewLayerTools.h"
#include "CViewVectorTool.h"
#include "vectortool/CVectorTool.h"
#include "undo/CUndoStepRaster.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "document/NewLayerUndo.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "RasterResample.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace geomcmd;

// One set of slots serves the whole program, built on the first call. A slot nobody has filled is
// an empty std::function, and calling that throws, so each use in this code tests the slot before
// calling it.
GeometryDialogs& CGeometryCommands::Dialogs() {
    static GeometryDialogs dialogs;
    return dialogs;
}

// The shared defaults for each resampling. Resample works on a copy, so its own progress callback
// does not stay behind in these options.
ResampleOptions& CGeometryCommands::Resampling() {
    static ResampleOptions options;
    return options;
}

// The view is also the QObject parent, so Qt destroys this object along with it and no one else
// may delete it.
CGeometryCommands::CGeometryCommands(CTessaronView* view) : QObject(view), m_pView(view) {}

CGeometryCommands::~CGeometryCommands() = default;

CTessaronDoc* CGeometryCommands::Doc() const {
    return m_pView ? m_pView->GetDocument() : nullptr;
}

// ---- Command routing ----------------------------------------------------------------------------

bool CGeometryCommands::OnCommand(int id) {
    // True means the command is used up, even when the user cancels or there is no document. False
    // is returned only for ids not listed here, so that the caller can route them elsewhere.
    switch (id) {
    case cmd::Rotate: {
        CTessaronDoc* doc = Doc();
        if (!doc || doc->GetImageManager().m_nActiveLayer == 0)
            return true; // the background layer is not rotated
        double angle = 0;
        if (Dialogs().rotate && Dialogs().rotate(angle))
            RotateActiveLayer(angle);
        return true;
    }
    case cmd::CanvasSize: {
        CTessaronDoc* doc = Doc();
        if (!doc)
            return true;
        // The dialog starts from the document's present values and edits this copy, so a cancel
        // leaves the document as it was.
        CanvasSizeValues v = CanvasSizeLogic::FromDocument(doc->GetImageManager());
        if (Dialogs().canvasSize && Dialogs().canvasSize(v))
            ApplyCanvasSize(v);
        return true;
    }
    case cmd::NewVectorLayer: {
        if (!Doc())
            return true;
        // The counter of layers made so far goes into the suggested name. NewVectorLayer raises it
        // only after a layer was added, so a cancelled dialog does not use up a number.
        QString name = newlayerlogic::DefaultVectorLayerName(GetQString(kStrVectorLayer), m_nNewVectorLayers);
        if (Dialogs().newVectorLayer && Dialogs().newVectorLayer(name))
            NewVectorLayer(name);
        return true;
    }
    case cmd::NewLayer: {
        QString name;
        // The dialog receives an empty name and 255, the top of the opacity range that NewLayer
        // accepts.
        unsigned opacity = 255;
        if (Doc() && Dialogs().newLayer && Dialogs().newLayer(name, opacity))
            NewLayer(name, opacity);
        return true;
    }
    case cmd::DeleteImageLayer:
        DeleteImageLayer();
        return true;
    case cmd::SelectAll:
        SelectAll();
        return true;
    case cmd::AlternateShow:
        if (Dialogs().alternateShow)
            Dialogs().alternateShow(*m_pView);
        return true;
    case cmd::ToGrey:
        ToGrey();
        return true;
    case cmd::ToTrueColor:
        ToTrueColor();
        return true;
    case cmd::AddControlPoint:
        OnAddControlPoint();
        return true;
    case cmd::MoveControlPoint:
        OnMoveControlPoint();
        return true;
    case cmd::ShowControlPoints:
        OnShowControlPointInfo();
        return true;
    default:
        return false;
    }
}

// Requires a live, visible image layer that has a raster. colorKind is written only on success, so
// a caller has to preset it or test the result before using it.
bool CGeometryCommands::ActiveIsVisibleImageWithRaster(int* colorKind) const {
    CTessaronDoc* doc = Doc();
    if (!doc)
        return false;
    const CImageManager& mgr = doc->GetImageManager();
    CQlvLayer* active = mgr.GetActiveLayer();
    if (!active || active->m_bRemoved || !active->m_bVisible || active->GetKind() != CQlvLayer::kImageLayer)
        return false;
    CRasterImage* r = mgr.GetBackRasterImageInActiveLayer();
    if (!r || !mgr.GetActiveImageLayer())
        return false;
    if (colorKind)
        *colorKind = r->m_nColorKind;
    return true;
}

// False leaves the state of the command to whoever is asked next; true means it was settled here.
bool CGeometryCommands::OnUpdateCommand(CCmdUI& ui) {
    CTessaronDoc* doc = Doc();
    // A waiting free transform or crop blocks nearly all of these commands, since they would
    // change the layer or canvas under the pending box.
    const bool busy = m_pView->m_bFreeTransform || m_pView->m_bCropMode;
    switch (ui.m_nID) {
    case cmd::CanvasSize:
    case cmd::NewVectorLayer:
    case cmd::NewLayer:
        ui.Enable(doc && !busy);
        return true;
    case cmd::DeleteImageLayer: {
        CQlvLayer* active = doc ? doc->GetImageManager().GetActiveLayer() : nullptr;
        // Visibility is not tested here, so a hidden image layer can still be deleted. The
        // background also passes; DeleteImageLayer refuses it with a message.
        ui.Enable(!busy && active && active->GetKind() == CQlvLayer::kImageLayer);
        return true;
    }
    case cmd::SelectAll:
        // Only on the background image, and not while a crop waits.
        ui.Enable(doc && !m_pView->m_bCropMode && doc->GetImageManager().m_nActiveLayer == 0);
        return true;
    case cmd::AlternateShow:
        ui.Enable(doc && !busy && doc->GetImageManager().IsAtleast2RasterImageLayers());
        return true;
    case cmd::Rotate:
        ui.Enable(!busy && ActiveIsVisibleImageWithRaster());
        return true;
    case cmd::ToGrey:
    case cmd::ToTrueColor: {
        int kind = -1;
        const bool ok = ActiveIsVisibleImageWithRaster(&kind);
        // A conversion is offered only when it would change the kind: a grey image allows true
        // colour only, a true-colour image allows grey only, and a false-colour image allows both.
        const bool wanted = ui.m_nID == cmd::ToGrey ? kind == CImage::kFalseColor || kind == CImage::kTrueColor
                                                    : kind == CImage::kGrey || kind == CImage::kFalseColor;
        ui.Enable(!busy && ok && wanted);
        return true;
    }
    case cmd::AddControlPoint:
    case cmd::MoveControlPoint:
    case cmd::ShowControlPoints: {
        CImageLayer* layer = doc ? doc->GetImageManager().GetActiveImageLayer() : nullptr;
        bool on = !busy && ActiveIsVisibleImageWithRaster() && layer;
        if (on) {
            // Not null here, because ActiveIsVisibleImageWithRaster has already found this raster.
            const CRasterImage* r = doc->GetImageManager().GetBackRasterImageInActiveLayer();
            const bool falseWithRegion = r->m_nColorKind == CImage::kFalseColor && layer->m_pRegionPath;
            // A layer holds at most three control points, so adding is offered with 0, 1 or 2 and
            // moving from 1 upwards. A false-colour image with a region path allows none of the
            // three commands.
            if (ui.m_nID == cmd::AddControlPoint)
                on = layer->GetCtrlPointCount() < 3 && !falseWithRegion;
            else if (ui.m_nID == cmd::MoveControlPoint)
                on = layer->GetCtrlPointCount() >= 1 && !falseWithRegion;
            else
                on = m_pRectify && !falseWithRegion;
        }
        ui.Enable(on);
        // Checked while the mode is on, unless a rectification panel exists and is not marked as
        // shown.
        if (ui.m_nID == cmd::AddControlPoint)
            ui.SetCheck(m_bCtrlPointMode && (!m_pRectify || m_pRectify->m_bShown));
        else if (ui.m_nID == cmd::MoveControlPoint)
            ui.SetCheck(m_bDragCtrlPoint);
        return true;
    }
    case cmd::FileNew:
    case cmd::FileOpen:
    case cmd::FileSave:
    case cmd::FileSaveAs:
    case cmd::FilePrintSetup:
    case cmd::FilePrint:
    case cmd::FilePrintPreview:
        // Nothing that saves, prints or opens files while a transform or crop is pending.
        if (!busy)
            return false;
        // When nothing is pending, the false above leaves these ids to their usual handler. Only
        // the busy state is decided here, and it is always disabled.
        ui.Enable(false);
        return true;
    default:
        return false;
    }
}

// ---- Shared pieces ------------------------------------------------------------------------------

CRasterImage* CGeometryCommands::Resample(const CRasterImage& src, const KAffine& t, int* message) {
    WaitCursor wait;
    CProgressBar bar;
    bool created = false;
    int shown = 0;
    // A copy, because the callback set below refers to local variables that are gone once this
    // method returns.
    ResampleOptions o = Resampling();
    const auto outer = o.progress;
    o.progress = [&](int done, int total) {
        // The bar is made on the first report because the total is known only then. The max keeps
        // its range at 1 or more when the total is 0.
        if (!created) {
            bar.Create(GetQString(kStrImageProcessing), 40, std::max(1, total), true, 0);
            created = true;
        }
        // Reports may skip values, so the bar catches up one step at a time: after 3 was shown, a
        // report of 5 gives two steps.
        for (; shown < done; ++shown)
            bar.StepIt();
        if (outer)
            outer(done, total);
    };
    ResampleError err = ResampleError::None;
    CRasterImage* n = ResampleAffine(src, t, o, &err);
    // On failure the bar is cleared before the message appears, and null is returned. Callers
    // therefore need no message of their own. On success the caller owns the new raster.
    if (!n) {
        bar.Clear();
        SayResampleError(err);
        if (message)
            *message = int(err);
    }
    return n;
}

bool CGeometryCommands::ReplaceLayerRaster(int type, int index, CImageLayer* layer, CRasterImage* n) {
    // Ownership of n is taken at once, so the raster is freed if the record cannot be saved.
    // Callers must not use or delete n after the call, whatever the result.
    std::unique_ptr<CRasterImage> img(n);
    CTessaronDoc* doc = Doc();
    CUndoStepRecord rec;
    rec.PutI32(index);
    // The record needs both the old and the new images, so it is saved while the layer still holds
    // the old ones. A failure here leaves the layer and the history unchanged.
    if (!CUndoList::SaveLayerReplacement(rec, layer, img.get())) {
        Say(kStrMemory);
        return false;
    }
    doc->AddUndoStep(type, rec);
    CRasterImage* done = img.release();
    // The zoomed centre is the image centre times the view's zoom, cut to whole pixels: a centre x
    // of 101 at zoom 0.5 gives 50.
    done->m_ptZoomCenter = PlxPoint{int(done->m_ptCenter.x * m_pView->GetZoom()),
                                    int(done->m_ptCenter.y * m_pView->GetZoom())};
    // From here on the layer's former raster is gone, so a pointer to it that the caller fetched
    // earlier must not be used again.
    layer->DeleteAllRasImg();
    layer->AddRasterImage(done);
    layer->m_pCurRaster = done;
    layer->m_ptCenter = done->m_ptCenter;
    layer->m_ptZoomCenter = done->m_ptZoomCenter;
    layer->m_bInTransform = false;
    doc->SetModifiedFlag(true);
    return true;
}

void CGeometryCommands::RefreshAfterLayerChange(int active) {
    CTessaronDoc* doc = Doc();
    // The main frame may be absent; the view's scroll sizes and the document's views are still
    // updated then.
    if (CMainFrameBase* frame = GetMainFrame()) {
        frame->UpdateLayerList(doc->LayerListItems(), active);
        frame->UpdateNavigator(doc, doc->CanvasWidth(), doc->CanvasHeight());
    }
    m_pView->UpdateScrollSizes();
    doc->UpdateAllViews();
}

// ---- Rotate and free transform ------------------------------------------------------------------

bool CGeometryCommands::RotateActiveLayer(double angle) {
    // Turns without effect and angles that are NaN or infinite are refused before any work, so
    // they leave no undo step.
    if (rotatelogic::IsNoRotation(angle) || !std::isfinite(angle))
        return false;
    CTessaronDoc* doc = Doc();
    if (!doc)
        return false;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = mgr.GetActiveImageLayer();
    CRasterImage* r = mgr.GetBackRasterImageInActiveLayer();
    if (!layer || !r || mgr.m_nActiveLayer == 0)
        return false;
    CRasterImage* n = Resample(*r, RotationAboutCentre(*r, angle), nullptr);
    // A null n ends the test before ReplaceLayerRaster, so a failed resampling records nothing.
    // Resample has already told the user why.
    if (!n || !ReplaceLayerRaster(kStepRotate, mgr.m_nActiveLayer, layer, n))
        return false;
    RefreshAfterLayerChange(mgr.m_nActiveLayer);
    return true;
}

void CGeometryCommands::AskFreeTransform() {
    if (!m_pView->m_bFreeTransform || !Dialogs().freeTransform)
        return;
    CLayerTransformTool& tool = m_pView->LayerTools().Transform();
    // NotApply and Cancel are different answers. NotApply drops the transform through
    // tool.Cancel(), whereas Cancel only closes the question and falls into the default branch.
    switch (Dialogs().freeTransform()) {
    case GeometryDialogs::Apply:
        tool.Apply(); // on failure the message is shown and the box stays
        break;
    case GeometryDialogs::NotApply:
        tool.Cancel();
        break;
    default:
        break; // the transform stays pending, the panels stay disabled
    }
}

void CGeometryCommands::AskCrop() {
    if (!m_pView->m_bCropMode || !Dialogs().crop)
        return;
    CCropTool& tool = m_pView->LayerTools().Crop();
    switch (Dialogs().crop()) {
    case GeometryDialogs::Apply:
        tool.Apply();
        break;
    case GeometryDialogs::NotApply:
        tool.Drop();
        break;
    default:
        break;
    }
}

// Asks at most one question per call. A transform box that has not been changed raises none, and
// the crop is looked at instead. The result is true whatever the user answers, so the caller must
// not carry on with its own action.
bool CGeometryCommands::AskPending() {
    if (m_pView->m_bFreeTransform && m_pView->m_transformBox.m_bChanged) {
        AskFreeTransform();
        return true;
    }
    if (m_pView->m_bCropMode) {
        AskCrop();
        return true;
    }
    return false;
}

// ---- Canvas size --------------------------------------------------------------------------------

bool CGeometryCommands::ApplyCanvasSize(const CanvasSizeValues& v) {
    CTessaronDoc* doc = Doc();
    if (!doc)
        return false;
    // The frame is checked first because the frame height is a divisor further down.
    const CanvasSizeLogic logic(v);
    if (logic.Validate() == CanvasSizeLogic::BadFrame) {
        Say(Text(u"图廓的宽度和高度必须大于0。", "The outline's width and height must be greater than 0."));
        return false;
    }
    CImageManager& mgr = doc->GetImageManager();
    // The resampled bottom image is made before anything changes.
    CImageLayer* bottom = AsImageLayer(mgr.GetLayer(0));
    CRasterImage* old = bottom && bottom->GetRasterCount() > 0 ? bottom->GetRasterImage(0) : nullptr;
    std::unique_ptr<CRasterImage> resampled;
    int newW = v.imageWidth, newH = v.imageHeight;
    // A new raster is needed only when the frame and the image differ in proportions. Otherwise
    // the bottom image stays and only the layout values change.
    if (old && CanvasSizeLogic::ProportionsDiffer(v.frameWidth, v.frameHeight, v.imageWidth, v.imageHeight)) {
        if (!CanvasSizeLogic::ResampledSize(v.frameWidth, v.frameHeight, v.imageWidth, v.imageHeight, newW, newH)) {
            SayResampleError(ResampleError::TooLarge);
            return false;
        }
        KAffine t;
        // Each axis gets its own factor, new size over old: 1000 pixels wide going to 2000 gives
        // 2.0. The cast to double prevents an integer division.
        t.Scale(double(newW) / old->m_nWidth, double(newH) / old->m_nHeight);
        resampled.reset(Resample(*old, t, nullptr));
        if (!resampled)
            return false;
        resampled->InitMask();
        // The same ground in fewer or more pixels: the pixel size follows.
        GEODataStructure& g = resampled->m_geo;
        if (g.IsGeoreferenced() && resampled->m_nWidth > 0 && resampled->m_nHeight > 0) {
            // The ground covered stays equal: 1000 pixels of size 2.0 cover 2000 units, and after
            // resampling to 2000 pixels the size becomes 1.0.
            g.m_dPixelWidth *= double(old->m_nWidth) / resampled->m_nWidth;
            g.m_dPixelHeight *= double(old->m_nHeight) / resampled->m_nHeight;
        }
    }
    CUndoStepRecord images;
    if (resampled) {
        // Saved before the header is touched, so running out of memory here still leaves the
        // document unchanged. The old raster must still be in the layer at this point.
        if (!CUndoList::SaveLayerReplacement(images, bottom, resampled.get())) {
            Say(kStrMemory);
            return false;
        }
    }
    // Has to be taken before the header writes below, or undo would restore the new values.
    const CUndoViewState before = CUndoList::CaptureViewState(mgr);

    QLVFileHead& h = mgr.m_head;
    // The header stores lengths as whole hundredths, so 21.5 becomes 2150 and anything finer is
    // cut off.
    h.m_nCanvasWidth = int32_t(v.canvasWidth * 100);
    h.m_nCanvasHeight = int32_t(v.canvasHeight * 100);
    h.m_nFrameLeft = int32_t(v.frameLeft * 100);
    h.m_nFrameTop = int32_t(v.frameTop * 100);
    // Right and bottom are built from the stored left and top, so their difference is exactly the
    // stored width and height, with no extra rounding step.
    h.m_nFrameRight = h.m_nFrameLeft + int32_t(v.frameWidth * 100);
    h.m_nFrameBottom = h.m_nFrameTop + int32_t(v.frameHeight * 100);
    h.m_nReserved1 = 0;
    h.m_nReserved2 = 0;
    h.m_crBackground = v.background;
    h.m_nFrameLineFlag = v.drawFrameLine ? 1 : 0;
    h.m_nFrameLineWidth = int32_t(v.frameLineWidth * 100);
    h.m_crFrameLine = v.frameLineColour;
    h.m_nGraticuleFlag = v.drawGraticule ? 1 : 0;
    h.m_nGraticuleKind = v.graticuleKind;
    if (v.sideInfoBox) {
        // An existing box is kept with its contents; a new one is made only when there is none.
        if (!mgr.m_pScription) {
            mgr.m_pScription = new (std::nothrow) CScription;
            if (!mgr.m_pScription)
                Say(kStrInfoBoxFailed);
        }
        h.m_nInfoBoxState = 1;
    } else {
        mgr.DeleteScription();
        h.m_nInfoBoxState = -1;
    }
    if (resampled) {
        CRasterImage* n = resampled.release();
        bottom->DeleteAllRasImg();
        bottom->AddRasterImage(n);
        bottom->m_pCurRaster = n;
        bottom->m_ptCenter = n->m_ptCenter;
        // The image size in the header changes only together with the raster itself.
        h.m_nImageWidth = newW;
        h.m_nImageHeight = newH;
    }
    // Pixels per unit of frame length, applied to both directions: an image height of 1000 over a
    // frame height of 20 gives 50, so a canvas 25 wide becomes 1250 pixels.
    const double k = double(v.imageHeight) / v.frameHeight;
    const int cw = int(v.canvasWidth * k), ch = int(v.canvasHeight * k);
    // Compared before the old sizes are overwritten below. The flag is only ever raised here, not
    // cleared.
    if (cw != mgr.m_nCanvasWidth || ch != mgr.m_nCanvasHeight)
        mgr.m_bCanvasChanged = true;
    mgr.m_nCanvasWidth = cw;
    mgr.m_nCanvasHeight = ch;
    mgr.m_nFrameLeft = int(v.frameLeft * k);
    mgr.m_nFrameTop = int(v.frameTop * k);

    // Layout of the step: state before, a flag of 1 or 0 for whether images follow, the images if
    // there are any, state after. Whatever replays the step must read it in this order.
    CUndoStepRecord rec;
    AppendViewState(rec, before);
    rec.PutI32(images.Size() > 0 ? 1 : 0);
    rec.Append(images);
    AppendViewState(rec, CUndoList::CaptureViewState(mgr));
    doc->AddUndoStep(kStepCanvasSize, rec);
    doc->SetModifiedFlag(true);
    RefreshAfterLayerChange(mgr.m_nActiveLayer);
    return true;
}

// ---- Layers -------------------------------------------------------------------------------------

bool CGeometryCommands::NewVectorLayer(const QString& name) {
    CTessaronDoc* doc = Doc();
    if (!doc)
        return false;
    // A text being typed goes into the layer where it began, before the new one takes over.
    if (m_pView->VectorTool())
        m_pView->VectorTool()->Tool().FinishText(true);
    auto* layer = new CVectorLayer;
    layer->m_strName = name;
    layer->m_nOpacity = 255;
    AddNewLayer(*doc, layer);
    // The controller lets go of the old layer: its transform box goes, nothing stays selected,
    // and only the active image layer shows its selection.
    if (m_pView->VectorTool()) {
        m_pView->VectorTool()->Tool().DeselectAll();
        m_pView->VectorTool()->Tool().SetRegionState();
    }
    ++m_nNewVectorLayers;
    return true;
}

// The layer goes on top and becomes the active one; the new-layer step undoes and redoes any
// kind of layer by its id.
void CGeometryCommands::AddNewLayer(CTessaronDoc& doc, CQlvLayer* layer) {
    CImageManager& mgr = doc.GetImageManager();
    // Read before the active layer is switched, so undo can return to the layer that was active
    // earlier.
    const int before = mgr.m_nActiveLayer;
    const int index = mgr.AddLayer(layer);
    mgr.m_nActiveLayer = index;
    CUndoStepRecord rec;
    rec.PutU32(layer->m_id);
    rec.PutI32(before);
    rec.PutI32(index);
    doc.AddUndoStep(kUndoNewVectorLayer, rec);
    doc.SetModifiedFlag(true);
    RefreshAfterLayerChange(index);
}

bool CGeometryCommands::NewLayer(const QString& name, unsigned opacity) {
    CTessaronDoc* doc = Doc();
    if (!doc)
        return false;
    // The new raster layer is made from the active layer's image (the background's when the
    // active layer holds none), in its place on the canvas; the copy shares its pixel blocks
    // until either is written.
    CImageManager& mgr = doc->GetImageManager();
    // Gives null for a missing layer and for a layer that is not an image layer, which makes the
    // fallback to the bottom layer below work for an active vector layer.
    auto imageOf = [](const CQlvLayer* l) -> const CRasterImage* {
        return l && l->GetKind() == CQlvLayer::kImageLayer ? static_cast<const CImageLayer*>(l)->m_pCurRaster : nullptr;
    };
    const CRasterImage* base = imageOf(mgr.GetActiveLayer());
    if (!base)
        base = imageOf(mgr.GetLayerCount() > 0 ? mgr.m_layers[0] : nullptr);
    std::unique_ptr<CRasterImage> img(base ? base->Clone() : nullptr);
    if (!img)
        return false;
    // The copy starts without the pending transform its source may carry; otherwise the new layer
    // would begin with a transform nobody asked for on it.
    img->m_bFreeTransPending = false;
    img->m_freeTrans.Reset();
    auto* layer = new CImageLayer;
    layer->m_strName = name;
    // Values above 255 are limited, so 300 becomes 255.
    layer->m_nOpacity = int(std::min(opacity, 255u));
    CRasterImage* raw = img.release();
    layer->AddRasterImage(raw);
    layer->m_ptCenter = raw->m_ptCenter;
    layer->m_ptZoomCenter = raw->m_ptZoomCenter;
    AddNewLayer(*doc, layer);
    // The step undoes like a new vector layer's, but its history entry names the command.
    doc->UndoHistory().NameLastStep(kStrNewLayer);
    return true;
}

bool CGeometryCommands::DeleteImageLayer() {
    CTessaronDoc* doc = Doc();
    if (!doc)
        return false;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = mgr.GetHideActImgLayer();
    if (!layer)
        return false;
    const int index = mgr.m_nActiveLayer;
    if (index == 0) {
        Say(kStrBackgroundLayer);
        return false;
    }
    // Asked before anything is recorded, so declining leaves neither a step nor a change.
    if (Say(kStrDeleteLayerQuestion) != IDOK)
        return false;
    CUndoStepRecord rec;
    rec.PutI32(index);
    doc->AddUndoStep(kStepDeleteLayer, rec);
    // The layer is only marked and keeps its place in the list. Other layers' indexes stay valid,
    // and the step needs nothing but the index.
    layer->m_bRemoved = true;
    // The nearest live layer above, else below; the background always stays.
    int active = index;
    // With layers 0 to 4, layer 2 being deleted and 3 already removed, layer 4 becomes active. If
    // 4 is removed as well, the search below picks layer 1.
    for (int i = index + 1; i < mgr.GetLayerCount(); ++i)
        if (mgr.GetLayer(i) && !mgr.GetLayer(i)->m_bRemoved) {
            active = i;
            break;
        }
    // Still equal to index only when no live layer was found above.
    if (active == index)
        for (int i = index - 1; i >= 0; --i)
            if (mgr.GetLayer(i) && !mgr.GetLayer(i)->m_bRemoved) {
                active = i;
                break;
            }
    mgr.m_nActiveLayer = active;
    mgr.SetMaxCanves();
    doc->SetModifiedFlag(true);
    RefreshAfterLayerChange(active);
    return true;
}

bool CGeometryCommands::ToGrey() {
    CTessaronDoc* doc = Doc();
    if (!doc)
        return false;
    WaitCursor wait;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = mgr.GetActiveImageLayer();
    CRasterImage* r = mgr.GetBackRasterImageInActiveLayer();
    if (!layer || !r || (r->m_nColorKind != CImage::kFalseColor && r->m_nColorKind != CImage::kTrueColor))
        return false;
    // True colour and false colour each have their own conversion. The result is a new raster, so
    // the layer is untouched if this fails.
    std::unique_ptr<CRasterImage> n(r->m_nColorKind == CImage::kTrueColor ? r->Grey() : r->FalseColorToGrey());
    if (!n) {
        Say(kStrMemory);
        return false;
    }
    if (!ReplaceLayerRaster(kStepGrey, mgr.m_nActiveLayer, layer, n.release()))
        return false;
    // The colour the colour page edits becomes a grey of its red level.
    CToolSettings& tools = CToolSettings::Program();
    const CMainFrameBase* frame = GetMainFrame();
    const bool back = frame && frame->EditsBackgroundColour();
    // A COLORREF keeps red in its lowest byte. The colour 0x336699 has red 0x99, so the grey
    // becomes 0x999999. Without a main frame the foreground colour is the one changed.
    const int level = int((back ? tools.BackColor() : tools.ForeColor()) & 0xFF);
    const COLORREF grey = COLORREF(level | level << 8 | level << 16);
    if (back)
        tools.SetBackColor(grey);
    else
        tools.SetForeColor(grey);
    RefreshAfterLayerChange(mgr.m_nActiveLayer);
    return true;
}

bool CGeometryCommands::ToTrueColor() {
    // The question comes first because this conversion cannot be undone; declining leaves the
    // image and the history as they are.
    if (Say(kStrTrueColorQuestion) != IDOK)
        return false;
    CTessaronDoc* doc = Doc();
    if (!doc)
        return false;
    WaitCursor wait;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = mgr.GetActiveImageLayer();
    if (!layer)
        return false;
    // Not undoable: the history starts again.
    doc->RestartUndo();
    CRasterImage* r = mgr.GetBackRasterImageInActiveLayer();
    if (!r || (r->m_nColorKind != CImage::kGrey && r->m_nColorKind != CImage::kFalseColor))
        return false;
    CRasterImage* n = r->True();
    if (!n) {
        Say(kStrMemory);
        return false;
    }
    // The kind is held both in the raster and in its head, and the two must agree.
    n->m_nColorKind = CImage::kTrueColor;
    n->m_head.m_nColorKind = CImage::kTrueColor;
    // The swap is done directly, not through ReplaceLayerRaster, because that would record an undo
    // step.
    layer->DeleteAllRasImg();
    layer->AddRasterImage(n);
    layer->m_pCurRaster = n;
    layer->m_ptCenter = n->m_ptCenter;
    doc->SetModifiedFlag(true);
    RefreshAfterLayerChange(mgr.m_nActiveLayer);
    return true;
}

void CGeometryCommands::SelectAll() {
    CTessaronDoc* doc = Doc();
    CImageLayer* layer = doc ? doc->GetImageManager().GetHideActImgLayer() : nullptr;
    if (!layer)
        return;
    // A hidden layer gets a message, whereas having no image layer at all ends the command
    // silently.
    if (!layer->m_bVisible) {
        Say(kStrTargetHidden);
        return;
    }
    CViewVectorTool* tool = m_pView->VectorTool();
    if (!tool || !layer->m_pCurRaster)
        return;
    // The selection becomes a rectangle around the whole image.
    tool->Tool().AddRectanglePath(layer->m_pCurRaster->m_nWidth, layer->m_pCurRaster->m_nHeight);
    doc->UpdateAllViews();
}
