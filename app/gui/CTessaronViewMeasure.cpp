// The view's measurement commands (length and area of the measured path, the measurement
// parameters) and the image information.
#include "CTessaronView.h"

#include "CBezierVector.h"
#include "CShapeList.h"
#include "CViewVectorTool.h"
#include "vectortool/CVectorTool.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "vectorfiles/MeasureCommand.h"
#include "QlvLayer.h"
#include "common/StringTable.h"
#include "vectorfiles/VectorCommandUi.h"

namespace {

// Language 0 gets the Chinese text and every other value the English one. The language is asked on
// each call, so a switch of language takes effect with the next message.
QString RayMissedText() {
    return GetLanguage() == 0
               ? QString::fromUtf16(u"路径上有一点的视线在地平线上或以上，无法在倾斜照相中测量。")
               : QStringLiteral("A point of the path looks at or above the horizon: it cannot be measured "
                                "on the oblique photograph.");
}

} // namespace

// Copies the view's ten measurement fields into a value that callers may change freely; nothing
// reaches the view until SetMeasureParams. A parameter added here must be added there too, or an
// edit in the dialog is lost.
MeasureParams CTessaronView::GetMeasureParams() const {
    MeasureParams p;
    p.photoMode = m_nPhotoMode;
    p.azimuth = m_dAzimuth;
    p.flyHeight = m_dFlyHeight;
    p.projLat = m_dProjLat;
    p.projLon = m_dProjLon;
    p.tilt = m_dTilt;
    p.customScale = m_bCustomScale;
    p.pixelSize = m_dPixelSize;
    p.scanDpi = m_dScanDpi;
    p.scale = m_dScale;
    return p;
}

void CTessaronView::SetMeasureParams(const MeasureParams& p) {
    m_nPhotoMode = p.photoMode;
    m_dAzimuth = p.azimuth;
    m_dFlyHeight = p.flyHeight;
    m_dProjLat = p.projLat;
    m_dProjLon = p.projLon;
    m_dTilt = p.tilt;
    m_bCustomScale = p.customScale;
    m_dPixelSize = p.pixelSize;
    m_dScanDpi = p.scanDpi;
    m_dScale = p.scale;
}

// An installed measurePath hook decides alone: even its null is final and the document is not
// looked at.
CBezierVector* CTessaronView::MeasureTarget() {
    if (vecui::Ui().measurePath)
        return vecui::Ui().measurePath(*this);
    if (!m_pDocument)
        return nullptr;
    const CQlvLayer* layer = m_pDocument->GetImageManager().GetActiveLayer();
    if (!layer || !layer->m_pShapeList)
        return nullptr;
    // The path the vector tools hit last, however many are selected; without one (a selection
    // made other than by the mouse), the one selected path.
    if (m_pVectorTool) {
        // The hit path counts only while it is not removed and is still in the active layer's
        // list. After a switch to another layer, for example, Find fails and the selection decides
        // instead.
        CBezierVector* hit = m_pVectorTool->Tool().ActivePath();
        if (hit && !hit->IsRemoved() && layer->m_pShapeList->Find(hit))
            return hit;
    }
    // Exactly one selected path is accepted. With none or with two the result is null, since there
    // would be no telling which one to measure.
    CBezierVector* first = nullptr;
    return layer->m_pShapeList->GetSelectedBVNum(&first) == 1 ? first : nullptr;
}

namespace {

// Both measurements share this path from input to message and differ only in the final call.
// Without a document or a target path it returns silently.
void Measure(CTessaronView& view, bool area) {
    CTessaronDoc* doc = view.GetDocument();
    if (!doc)
        return;
    const CBezierVector* path = view.MeasureTarget();
    if (!path)
        return;
    const CImageManager& mgr = doc->GetImageManager();
    MeasureInput in;
    in.params = view.GetMeasureParams();
    in.geo = mgr.m_geo;
    // The oblique model needs the photograph's size in pixels: the head's image size (its
    // canvas size is in hundredths of a millimetre).
    in.canvasWidth = mgr.m_head.m_nImageWidth > 0 ? mgr.m_head.m_nImageWidth : mgr.m_nCanvasWidth;
    // Each axis falls back on its own: a head height of 0 takes the canvas height even when the
    // width came from the head.
    in.canvasHeight = mgr.m_head.m_nImageHeight > 0 ? mgr.m_head.m_nImageHeight : mgr.m_nCanvasHeight;
    in.points = path->GetRegionPoints();
    in.closed = path->m_bClosed;
    const MeasureOutcome out = area ? MeasurePathArea(in) : MeasurePathLength(in);
    // A missed ray replaces the result text, so no figure is shown for such a path.
    vecui::Message(out.rayMissed ? RayMissedText() : out.Text());
}

} // namespace

void CTessaronView::OnMeasureLength() {
    Measure(*this, false);
}

void CTessaronView::OnMeasureArea() {
    Measure(*this, true);
}

void CTessaronView::OnMeasureParams() {
    if (!vecui::Ui().measureParams)
        return;
    CMeasureParamLogic dlg;
    dlg.Load(GetMeasureParams(), m_pDocument ? &m_pDocument->GetImageManager().m_geo : nullptr);
    if (!vecui::Ui().measureParams(dlg))
        return;
    // Store writes over the view's present values, so a field it leaves alone keeps its value. A
    // refused dialog has returned before this and changes nothing.
    MeasureParams p = GetMeasureParams();
    dlg.Store(p);
    SetMeasureParams(p);
}

void CTessaronView::OnImageInfo() {
    if (!m_pDocument || !vecui::Ui().imageInfo)
        return;
    const CImageManager& mgr = m_pDocument->GetImageManager();
    CImageInfoLogic dlg;
    // The head's size is passed as it stands, without the fall-back to the canvas size that
    // Measure uses.
    dlg.SetImageInfo(m_pDocument->GetPathName(), mgr.m_head.m_nImageWidth, mgr.m_head.m_nImageHeight);
    dlg.InputGeoData(mgr.m_geo);
    vecui::Ui().imageInfo(dlg);
}

// True means the id belongs to this group, even when the handler found nothing to do; false leaves
// the id to the caller.
bool CTessaronView::OnMeasureCommand(int id) {
    switch (id) {
    case cmd::MeasureLength:
        OnMeasureLength();
        return true;
    case cmd::MeasureArea:
        OnMeasureArea();
        return true;
    case cmd::MeasureParams:
        OnMeasureParams();
        return true;
    case cmd::ImageInfo:
        OnImageInfo();
        return true;
    default:
        return false;
    }
}

bool CTessaronView::OnUpdateMeasureCommand(CCmdUI& ui) {
    const bool busy = m_bFreeTransform || m_bCropMode;
    switch (ui.m_nID) {
    case cmd::MeasureLength:
    case cmd::MeasureParams:
    case cmd::ImageInfo:
        ui.Enable(m_pDocument && !busy);
        return true;
    case cmd::MeasureArea: {
        const CBezierVector* path = MeasureTarget();
        // An area needs a closed path, so an open one disables the command. The length command is
        // enabled without looking for a path.
        ui.Enable(path && path->m_bClosed);
        return true;
    }
    default:
        return false;
    }
}
