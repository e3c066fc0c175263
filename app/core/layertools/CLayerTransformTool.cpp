/*
 * Maps the layer's current image onto a box the user drags, first as a preview and then as a new
 * image. Begin puts the box in the host and turns the mode on; OnViewInput passes the mouse to the
 * box, and a change it reports goes to UpdatePreview, which stores the matrix from ImageTransform
 * in the image. Apply works that matrix out afresh, has the image render itself through it and
 * swaps the result in. Apply and Cancel both leave through EndMode. Box and mode flag are host
 * state, so the layer is looked up again at each step.
 */
#include "layertools/CLayerTransformTool.h"

#include "layertools/LayerImageEdit.h"
#include "common/StringTable.h"

#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QPainter>

#include <cmath>
#include <memory>

namespace {

// Non-finite values count as 0, and the clamp keeps the cast within int for corners dragged far
// off the canvas.
int Trunc(double v) {
    return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e9, 1e9)) : 0;
}

// Language 0 gets the Chinese text, any other number the English one.
QString CollapsedMessage() {
    return GetLanguage() == 0 ? QString::fromUtf16(u"变换框已退化为线或点，无法变换。")
                              : QStringLiteral("The transform box has collapsed to a line or a point; nothing was transformed.");
}

} // namespace

bool CLayerTransformTool::ImageTransform(const CRectBoxFreeTransform& box, const PlxRect& place, KAffine& out) {
    QTransform t;
    out.Reset();
    // A collapsed box yields no transform; out then stays as Reset left it.
    if (!box.GetTransform(QRectF(place.left, place.top, place.Width(), place.Height()), t))
        return false;
    // Canvas to canvas, moved so that it works on the image's own pixels: q -> t(q + corner) - corner.
    out.a = t.m11();
    // QTransform computes x' = m11 * x + m21 * y + dx, so the row a, b takes m11 and m21, not m11
    // and m12. Swapping b and d would turn a rotation the other way.
    out.b = t.m21();
    out.d = t.m12();
    out.e = t.m22();
    // For an image at left 100 that is doubled in width about its left edge, m11 is 2 and dx is
    // -100, so c = 2 * 100 - 100 - 100 = 0: the first column stays put.
    out.c = t.m11() * place.left + t.m21() * place.top + t.dx() - place.left;
    out.f = t.m12() * place.left + t.m22() * place.top + t.dy() - place.top;
    return true;
}

CImageLayer* CLayerTransformTool::TransformLayer() const {
    CImageManager* mgr = m_host.Manager();
    if (!mgr || !m_host.FreeTransformMode() || mgr->m_nActiveLayer <= 0)
        return nullptr;
    CQlvLayer* l = mgr->GetActiveLayer();
    return l && l->GetKind() == CQlvLayer::kImageLayer ? static_cast<CImageLayer*>(l) : nullptr;
}

CRasterImage* CLayerTransformTool::TransformImage() const {
    CImageLayer* layer = TransformLayer();
    if (!layer)
        return nullptr;
    // Begin picks the image by this same rule, so the box, the preview and Apply agree on which
    // one is transformed.
    return layer->m_pCurRaster ? layer->m_pCurRaster : layer->GetRasterImage(0);
}

bool CLayerTransformTool::Begin() {
    CImageManager* mgr = m_host.Manager();
    if (!mgr || mgr->m_nActiveLayer <= 0)
        return false;
    m_host.ResetToolButtons();
    CQlvLayer* l = mgr->GetActiveLayer();
    if (!l || l->GetKind() != CQlvLayer::kImageLayer)
        return false;
    auto* layer = static_cast<CImageLayer*>(l);
    CRasterImage* img = layer->m_pCurRaster ? layer->m_pCurRaster : layer->GetRasterImage(0);
    if (!img)
        return false;
    const PlxRect r = img->GetImageRect();
    // Clockwise from the top left. PlxRect's right and bottom lie one past the last pixel, so the
    // box spans the full width and height that ImageTransform works with.
    const QPoint corners[4] = {QPoint(r.left, r.top), QPoint(r.right, r.top), QPoint(r.right, r.bottom),
                               QPoint(r.left, r.bottom)};
    m_host.TransformBox() = CRectBoxFreeTransform(corners);
    m_host.TransformBox().SetFreeTrans(1);
    m_host.TransformBox().m_dZoom = m_host.Zoom();
    m_host.FreeTransformMode() = true;
    layer->m_bInTransform = true;
    // A matrix left from earlier would show through the fresh box, so the image starts with
    // nothing pending.
    img->m_freeTrans.Reset();
    img->m_bFreeTransPending = false;
    m_host.SetPanelsEnabled(false);
    m_host.InvalidateAll();
    return true;
}

bool CLayerTransformTool::OnViewInput(const ViewInputEvent& e) {
    if (!m_host.FreeTransformMode() || !m_host.Manager())
        return false;
    CRectBoxFreeTransform& box = m_host.TransformBox();
    const QPoint pt = e.WindowPoint();
    switch (e.type) {
    case ViewInputEvent::Type::Press:
        if (e.button == Qt::LeftButton)
            box.LButtonDown(&m_host, pt);
        return false;
    case ViewInputEvent::Type::Move:
        if (box.IsDragging()) {
            if (box.MouseMove(&m_host, pt))
                UpdatePreview();
        } else {
            box.SetCursor(&m_host, pt);
        }
        return false;
    case ViewInputEvent::Type::Release:
        // The button test stands first, so the box does not hear of another button's release.
        if (e.button == Qt::LeftButton && box.LButtonUp(&m_host, pt))
            UpdatePreview();
        return false;
    case ViewInputEvent::Type::KeyPress:
        if (e.key == Qt::Key_Return || e.key == Qt::Key_Enter)
            Apply();
        else if (e.key == Qt::Key_Escape)
            Cancel();
        return false;
    default:
        return false;
    }
}

// Without a drag of the box a move only shows the cursor of the handle under it.
bool CLayerTransformTool::HoverKeepsDocuments(const ViewInputEvent& e) const {
    if (!IsHover(e))
        return false;
    return !m_host.FreeTransformMode() || !m_host.Manager() || e.type == ViewInputEvent::Type::Leave ||
           !m_host.TransformBox().IsDragging();
}

void CLayerTransformTool::UpdatePreview() {
    CImageLayer* layer = TransformLayer();
    CRasterImage* img = TransformImage();
    if (!layer || !img)
        return;
    const CRectBoxFreeTransform& box = m_host.TransformBox();
    KAffine t;
    // An unchanged box is not asked for a transform and a collapsed one gives none; either way the
    // image shows untransformed. The image's rectangle is not altered by the preview, so each
    // update starts from the original place.
    img->m_bFreeTransPending = box.m_bChanged && ImageTransform(box, img->GetImageRect(), t);
    img->m_freeTrans = img->m_bFreeTransPending ? t : KAffine{};
    // The preview values: the box's angle, its bounds, its first corner (image pixels) and its
    // centre (zoomed pixels).
    const QRect b = box.GetBoundRect();
    const DOUBLEPT c = box.GetCentre();
    layer->m_nPreviewAngle = box.GetAngle();
    // QRect's right() and bottom() are the last pixels inside, hence the + 1: a box from 10 with
    // width 5 has right() 14 and gives 15.
    layer->m_previewRect = PlxRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    layer->m_previewPt2 = PlxPoint{Trunc(box.m_pt[0].x), Trunc(box.m_pt[0].y)};
    layer->m_previewPt1 = PlxPoint{Trunc(c.x * m_host.Zoom()), Trunc(c.y * m_host.Zoom())};
    img->m_previewPt1 = layer->m_previewPt1;
    img->m_previewPt2 = layer->m_previewPt2;
    m_host.InvalidateAll();
}

void CLayerTransformTool::EndMode() {
    // This must come before the mode flag is cleared: TransformLayer answers null once the mode is
    // off, and the layer would stay marked as being transformed.
    if (CImageLayer* layer = TransformLayer()) {
        layer->m_bInTransform = false;
        // All images are cleared, since the layer's current image need not be the one that Begin
        // chose.
        for (CRasterImage* img : layer->m_rasterImages) {
            if (!img)
                continue;
            img->m_bFreeTransPending = false;
            img->m_freeTrans.Reset();
        }
    }
    m_host.FreeTransformMode() = false;
    m_host.TransformBox().m_bChanged = 0;
    m_host.InvalidateAll();
    m_host.SetPanelsEnabled(true);
    m_host.RestoreToolCursor();
}

bool CLayerTransformTool::Apply() {
    CImageManager* mgr = m_host.Manager();
    CImageLayer* layer = TransformLayer();
    CRasterImage* img = TransformImage();
    // Enter on an untouched box only ends the mode, with no new image and no undo step.
    if (!mgr || !layer || !img || !m_host.TransformBox().m_bChanged) {
        EndMode();
        return true;
    }
    KAffine t;
    if (!ImageTransform(m_host.TransformBox(), img->GetImageRect(), t)) {
        m_host.MessageText(CollapsedMessage());
        return false;
    }
    // The rendering call takes no arguments; the matrix reaches it through these two fields of the
    // image.
    img->m_freeTrans = t;
    img->m_bFreeTransPending = true;
    // The new image is made before anything is recorded.
    m_host.BeginWaitCursor();
    // Owned here until ReplaceLayerImages takes it over. Null leaves the layer's images in place
    // and the mode on.
    std::unique_ptr<CRasterImage> out(img->RotateRasterImageToNewOne());
    m_host.EndWaitCursor();
    if (!out) {
        m_host.Message(layeredit::kStrMemoryNotEnough);
        return false;
    }
    if (!layeredit::ReplaceLayerImages(m_host, *layer, mgr->m_nActiveLayer, std::move(out),
                                       layeredit::kStepFreeTransform))
        return false;
    EndMode();
    return true;
}

// The pixels stay untouched until Apply, so ending the mode is enough.
void CLayerTransformTool::Cancel() {
    EndMode();
}

void CLayerTransformTool::Paint(QPainter& p) const {
    if (!m_host.FreeTransformMode())
        return;
    // The current origin and zoom go into a copy, so a repaint does not alter the box a drag is
    // working on.
    CRectBoxFreeTransform box = m_host.TransformBox();
    box.SetViewOrg(m_host.ViewOrigin());
    box.m_dZoom = m_host.Zoom();
    box.DrawTransBox(p);
}
