// The control-point commands of the geometry commands: adding, moving and showing control points
// with the mouse, their undo notifications, and three-point rectification.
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

// ---- Control points -----------------------------------------------------------------------------

void CGeometryCommands::MarkControlPoints(bool show) {
    // The walk ends at the first null entry of the list. Layers of other kinds are passed over, as
    // control points belong to image layers here.
    CTessaronDoc* doc = Doc();
    if (!doc)
        return;
    for (CQlvLayer* l : doc->GetImageManager().m_layers) {
        if (!l)
            break;
        if (l->GetKind() == CQlvLayer::kImageLayer)
            l->m_bShowPoints = show;
    }
    doc->UpdateAllViews();
}

// The panel comes from a factory in the dialog hooks. With no factory set, m_pRectify stays null,
// so callers test it again after this call.
void CGeometryCommands::EnsureRectifyPanel() {
    if (!m_pRectify && Dialogs().makeRectifyPanel)
        m_pRectify.reset(Dialogs().makeRectifyPanel(*this));
}

// Works as a switch: the first call turns the mode on, the next turns it off. Switching off stops
// the placing of points but leaves the placed points and their markers as they are.
void CGeometryCommands::OnAddControlPoint() {
    if (!Doc())
        return;
    if (m_pRectify)
        m_pRectify->ShowPanel();
    if (m_bCtrlPointMode) {
        m_bCtrlPointMode = false;
        return;
    }
    m_bCtrlPointMode = true;
    // Clicks now place points: no tool stays chosen.
    if (m_pView)
        m_pView->ResetToolButtons();
    MarkControlPoints(true);
    // The dialog exists whenever control-point mode is on.
    EnsureRectifyPanel();
    if (m_pRectify)
        m_pRectify->ShowPanel();
}

// Unlike the add command this one does not toggle: calling it again leaves the mode on. It shows
// the points of the active layer alone, and only if that is a visible image layer.
void CGeometryCommands::OnMoveControlPoint() {
    // Only a dialog that exists is shown: picking a point needs none.
    if (m_pRectify)
        m_pRectify->ShowPanel();
    m_bCtrlPointMode = true;
    if (m_pView)
        m_pView->ResetToolButtons();
    CTessaronDoc* doc = Doc();
    CQlvLayer* active = doc ? doc->GetImageManager().GetActiveLayer() : nullptr;
    if (active && active->GetKind() == CQlvLayer::kImageLayer && active->m_bVisible) {
        active->m_bShowPoints = true;
        doc->UpdateAllViews();
    }
}

void CGeometryCommands::OnShowControlPointInfo() {
    // Without a panel the command does nothing at all; the markers are not switched on either.
    if (!m_pRectify)
        return;
    m_pRectify->ShowPanel();
    m_pRectify->m_bShown = true;
    MarkControlPoints(true);
}

// A press either picks up an existing point of the active layer or, if none is near, appends a new
// one. Picking only stores the drag state; the undo step for a move comes with the release.
void CGeometryCommands::ControlPointPress(QPoint canvasPixel) {
    CTessaronDoc* doc = Doc();
    if (!doc || !m_bCtrlPointMode)
        return;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = mgr.GetActiveImageLayer();
    // The image layer must be the active layer itself, because the undo record and m_points
    // identify it by m_nActiveLayer.
    if (!layer || !layer->m_pCurRaster || mgr.GetActiveLayer() != layer)
        return;
    EnsureRectifyPanel();
    const PlxRect r = layer->m_pCurRaster->GetImageRect();
    // Points are kept relative to the raster's corner, not the canvas. With the raster at left
    // 100, top 50, a click at (130, 90) is stored as (30, 40).
    const PlxPoint p{canvasPixel.x() - r.left, canvasPixel.y() - r.top};
    for (int i = 0; i < layer->GetCtrlPointCount(); ++i) {
        const PlxPoint q = *layer->GetCtrlPoint(i);
        // The distance must be below 12: an offset of (7, 9) is about 11.4 and picks the point, an
        // offset of (12, 0) does not. The lowest index within reach wins, even if a later point is
        // nearer.
        if (std::hypot(double(q.x - p.x), double(q.y - p.y)) < 12.0) {
            // The old position is kept so that the release can tell a move from a mere pick and
            // can write both positions into the undo record.
            m_ptCtrlPointOld = q;
            m_nCtrlPointIndex = i;
            m_bDragCtrlPoint = true;
            return;
        }
    }
    // Three point pairs fix an affine transform, so a layer takes no fourth point. The test
    // follows the search above so that the points of a full layer can still be picked and dragged.
    if (layer->GetCtrlPointCount() >= 3)
        return;
    // Layer numbers in the undo records and in m_points count from 1, while the image manager's
    // index counts from 0. The record holds number, x and y in this order.
    const int number = mgr.m_nActiveLayer + 1;
    CUndoStepRecord rec;
    rec.PutI32(number);
    rec.PutI32(p.x);
    rec.PutI32(p.y);
    doc->AddUndoStep(kStepAddControlPoint, rec);
    layer->AppendCtrlPoint(p);
    ControlPointAdded(number, p);
    doc->UpdateAllViews();
}

// Moves the point in both places that hold it, the layer's own list and m_points. No undo step is
// written here, so a whole drag makes one step in the history.
void CGeometryCommands::ControlPointDrag(QPoint canvasPixel) {
    CTessaronDoc* doc = Doc();
    if (!doc || !m_bDragCtrlPoint)
        return;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = mgr.GetActiveImageLayer();
    if (!layer || !layer->m_pCurRaster)
        return;
    const PlxRect r = layer->m_pCurRaster->GetImageRect();
    const PlxPoint p{canvasPixel.x() - r.left, canvasPixel.y() - r.top};
    if (PlxPoint* q = layer->GetCtrlPoint(m_nCtrlPointIndex))
        *q = p;
    m_points.MovePoint(mgr.m_nActiveLayer + 1, m_nCtrlPointIndex, p);
    if (m_pRectify)
        m_pRectify->UpdatePointTexts();
    doc->UpdateAllViews();
}

void CGeometryCommands::ControlPointRelease(QPoint canvasPixel) {
    CTessaronDoc* doc = Doc();
    if (!doc || !m_bDragCtrlPoint)
        return;
    // This must run before the flag is cleared, since ControlPointDrag returns at once when no
    // drag is on. It brings the point to the place of the release even if no move event came for
    // it.
    ControlPointDrag(canvasPixel);
    m_bDragCtrlPoint = false;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = mgr.GetActiveImageLayer();
    const PlxPoint* q = layer ? layer->GetCtrlPoint(m_nCtrlPointIndex) : nullptr;
    if (!q || (q->x == m_ptCtrlPointOld.x && q->y == m_ptCtrlPointOld.y))
        return; // a pick without a move changes nothing
    // The record holds six values in this order: layer number, point index, old x, old y, new x,
    // new y.
    CUndoStepRecord rec;
    for (int v : {mgr.m_nActiveLayer + 1, m_nCtrlPointIndex, m_ptCtrlPointOld.x, m_ptCtrlPointOld.y, q->x, q->y})
        rec.PutI32(v);
    doc->AddUndoStep(kStepMoveControlPoint, rec);
}

// Brings m_points and the panel into line with a point added to a layer. The layer's own list is
// the caller's task, as in ControlPointPress.
void CGeometryCommands::ControlPointAdded(int layerNumber, PlxPoint p) {
    if (m_points.AddPoint(&p, layerNumber) == RectifyPoints::ThirdLayer)
        Say(kStrTooManyLayers);
    if (m_pRectify)
        m_pRectify->UpdatePointTexts();
}

// No index is needed: points are appended at the end, so taking an addition back removes the last
// one.
void CGeometryCommands::ControlPointRemoved(int layerNumber, bool) {
    m_points.RemoveLastPoint(layerNumber);
    if (m_pRectify)
        m_pRectify->UpdatePointTexts();
}

void CGeometryCommands::ControlPointMoved(int layerNumber, int index, PlxPoint p) {
    m_points.MovePoint(layerNumber, index, p);
    // Ends a drag in progress, so that a later release does not record a move that starts from an
    // outdated position.
    m_bDragCtrlPoint = false;
    if (m_pRectify)
        m_pRectify->UpdatePointTexts();
}

// Computes the affine transform from the point pairs, resamples the target layer with it and swaps
// the raster in as an undoable step. False means that the points were unusable or the raster could
// not be made or replaced; true is also returned when there is no document or fewer than two
// layers.
bool CGeometryCommands::Rectify() {
    KAffine t;
    switch (m_points.Compute(t)) {
    case RectifyPoints::NotEnough:
        Say(RectifyPoints::NotEnough);
        return false;
    case RectifyPoints::Degenerate:
        Say(Text(u"控制点重合或共线，无法纠正。请在每层上指定三个不在一条直线上的点。",
                 "The control points coincide or lie on one line; pick three points that form a triangle "
                 "on each layer."));
        return false;
    case RectifyPoints::Ok:
        break;
    }
    CTessaronDoc* doc = Doc();
    if (!doc)
        return true;
    CImageManager& mgr = doc->GetImageManager();
    if (mgr.GetLayerCount() < 2)
        return true;
    // Back from the 1-based layer numbers of m_points to list indexes.
    const int target = m_points.m_nTarget - 1;
    CImageLayer* layer = AsImageLayer(mgr.GetLayer(target));
    CImageLayer* reference = AsImageLayer(mgr.GetLayer(m_points.m_nReference - 1));
    if (layer && !layer->m_bRemoved && layer->m_pCurRaster) {
        // The points are relative to their own rasters' corners; the result is placed from the
        // target's corner, so the corners' difference is added.
        if (reference && reference->m_pCurRaster) {
            const PlxRect rr = reference->m_pCurRaster->GetImageRect();
            const PlxRect tr = layer->m_pCurRaster->GetImageRect();
            // With the reference at left 100 and the target at left 30, t.c grows by 70. Without
            // this the result would be off by the distance between the two corners.
            t.c += double(rr.left) - tr.left;
            t.f += double(rr.top) - tr.top;
        }
        CRasterImage* n = Resample(*layer->m_pCurRaster, t, nullptr);
        // Leaving here keeps the markers, the points and the mode, so the user can correct the
        // points and try again.
        if (!n || !ReplaceLayerRaster(kStepCorrect, target, layer, n))
            return false;
    }
    if (layer)
        layer->m_bShowPoints = false;
    if (reference)
        reference->m_bShowPoints = false;
    // If the bottom layer was the target, the canvas is fitted to the largest width and the
    // largest height among the image layers not removed. Rasters of 800 x 600 and 640 x 900 give a
    // canvas of 800 x 900.
    if (target == 0) {
        int w = 0, h = 0;
        bool complete = true;
        for (CQlvLayer* l : mgr.m_layers) {
            CImageLayer* il = AsImageLayer(l);
            if (!il || il->m_bRemoved)
                continue;
            if (!il->m_pCurRaster) {
                // One image layer without a raster leaves the maximum unknown, so the canvas keeps
                // its size.
                complete = false;
                break;
            }
            w = std::max(w, il->m_pCurRaster->m_nWidth);
            h = std::max(h, il->m_pCurRaster->m_nHeight);
        }
        if (complete) {
            mgr.m_head.m_nImageWidth = w;
            mgr.m_head.m_nImageHeight = h;
            mgr.SetCanvasSize(w, h, 2835);
        }
    }
    m_bCtrlPointMode = false;
    RefreshAfterLayerChange(mgr.m_nActiveLayer);
    return true;
}

// Hides the markers and ends the mode; the points themselves stay in the layers and in m_points.
void CGeometryCommands::CancelRectify() {
    MarkControlPoints(false);
    m_bCtrlPointMode = false;
}

// ---- Mouse in control-point mode ----------------------------------------------------------------

bool CGeometryCommands::OnViewInput(const ViewInputEvent& event) {
    // A running drag is served even after the mode was switched off, so that its release still
    // arrives and closes it.
    if (!m_bCtrlPointMode && !m_bDragCtrlPoint)
        return false;
    const QPoint image = m_pView->WindowToImage(event.window.toPoint());
    switch (event.type) {
    case ViewInputEvent::Type::Press:
        if (event.button != Qt::LeftButton)
            return false;
        m_bButtonDown = true;
        ControlPointPress(image);
        return true;
    case ViewInputEvent::Type::Move:
        // Moves are reported as not handled even during a drag; left presses and releases are
        // reported as handled.
        if (m_bButtonDown && m_bDragCtrlPoint)
            ControlPointDrag(image);
        return false;
    case ViewInputEvent::Type::Release:
        if (event.button != Qt::LeftButton)
            return false;
        m_bButtonDown = false;
        ControlPointRelease(image);
        return true;
    default:
        return false;
    }
}
