/*
 * Turns left-button input into a crop box in image pixels and hands that box to the shared layer
 * crop. A press with the crop tool anchors a band in window pixels, moves stretch it, and the
 * release converts it to image pixels and puts the host in crop mode. From then on the host's box
 * takes the presses made with another tool, until Enter or Esc ends the mode. The box and the mode
 * flag live in the host; only the band is kept here. OnViewInput answers false on every path, so
 * it never claims an event.
 */
#include "layertools/CCropTool.h"

#include "layertools/LayerImageEdit.h"

#include "ImageManager.h"
#include "QlvLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Window pixels around the rubber band that a repaint covers.
constexpr int kBandPad = 2;

// Non-finite values become 0 and the rest is clamped before the cast, because converting a double
// outside the range of int is undefined. The cast drops the fraction toward zero: 12.9 gives 12
// and -0.5 gives 0.
int Trunc(double v) {
    return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e9, 1e9)) : 0;
}

} // namespace

bool CCropTool::ImageLayerActive() const {
    CImageManager* mgr = m_host.Manager();
    return mgr && mgr->GetActiveLayerType() == CQlvLayer::kImageLayer;
}

bool CCropTool::OnViewInput(const ViewInputEvent& e) {
    if (!m_host.Manager())
        return false;
    const bool cropTool = m_host.ToolCode() == kToolCrop;
    const QPoint pt = e.WindowPoint();
    switch (e.type) {
    case ViewInputEvent::Type::Press:
        if (e.button != Qt::LeftButton)
            return false;
        // With the crop tool a press starts a new band even over a waiting box.
        if (cropTool) {
            BeginRubberBand(pt);
        } else if (m_host.CropMode() && ImageLayerActive()) {
            m_host.CropBox().LButtonDown(&m_host, pt);
        }
        return false;
    case ViewInputEvent::Type::Move:
        if (m_host.CropMode() && ImageLayerActive()) {
            CRectBoxFreeTransform& box = m_host.CropBox();
            if (box.IsDragging())
                box.MouseMove(&m_host, pt);
            else
                box.SetCursor(&m_host, pt);
        }
        // The held button is tested along with the flag, so a band whose release never arrived
        // does not follow a bare hover.
        if (m_bCropDrag && e.buttons.testFlag(Qt::LeftButton) && cropTool && ImageLayerActive())
            TrackRubberBand(pt);
        return false;
    case ViewInputEvent::Type::Release:
        if (e.button != Qt::LeftButton)
            return false;
        if (m_bCropDrag && cropTool && ImageLayerActive())
            EndRubberBand(pt);
        // The flag drops even when the tool or the layer changed during the drag; no box is made
        // then.
        m_bCropDrag = false;
        // The layer kind is not tested here, so a box drag still ends if another kind of layer
        // became active meanwhile.
        if (m_host.CropMode())
            m_host.CropBox().LButtonUp(&m_host, pt);
        return false;
    case ViewInputEvent::Type::KeyPress:
        if (!m_host.CropMode())
            return false;
        if (e.key == Qt::Key_Return || e.key == Qt::Key_Enter)
            Apply();
        else if (e.key == Qt::Key_Escape)
            Drop();
        return false;
    default:
        return false;
    }
}

// Without a drag of the crop box a move only shows the cursor of the handle under it; the
// rubber band follows only a held button.
bool CCropTool::HoverKeepsDocuments(const ViewInputEvent& e) const {
    if (!IsHover(e))
        return false;
    return !m_host.Manager() || e.type == ViewInputEvent::Type::Leave ||
           !(m_host.CropMode() && ImageLayerActive() && m_host.CropBox().IsDragging());
}

void CCropTool::BeginRubberBand(const QPoint& window) {
    // A new crop drag replaces a box that was waiting.
    if (m_host.CropMode()) {
        m_host.CropMode() = false;
        m_host.InvalidateAll();
    }
    m_bCropDrag = true;
    m_ptAnchor = m_ptRubber = window;
}

// QRect's two-point constructor takes inclusive corners, so bottomRight() gives back exactly the
// larger coordinates. A drag in any direction is put in order: anchor (50, 40) and point (10, 90)
// give (10, 40) to (50, 90).
QRect CCropTool::RubberBand() const {
    return QRect(QPoint(std::min(m_ptAnchor.x(), m_ptRubber.x()), std::min(m_ptAnchor.y(), m_ptRubber.y())),
                 QPoint(std::max(m_ptAnchor.x(), m_ptRubber.x()), std::max(m_ptAnchor.y(), m_ptRubber.y())));
}

void CCropTool::TrackRubberBand(const QPoint& window) {
    // The old band is read before the corner moves: both places need a repaint, or the former
    // outline would stay on the screen.
    const QRect old = RubberBand();
    m_ptRubber = window;
    const int p = kBandPad;
    m_host.InvalidateWindowRect(old.adjusted(-p, -p, p, p));
    m_host.InvalidateWindowRect(RubberBand().adjusted(-p, -p, p, p));
}

void CCropTool::EndRubberBand(const QPoint& window) {
    m_ptRubber = window;
    m_bCropDrag = false;
    const QRect band = RubberBand();
    // Each edge becomes the image pixel it lies in.
    const QPointF a = m_host.WindowToImage(QPointF(band.topLeft()));
    const QPointF b = m_host.WindowToImage(QPointF(band.bottomRight()));
    // The floor matters left of and above the image: -0.5 becomes -1, where truncation alone would
    // give 0.
    const int l = Trunc(std::floor(a.x())), t = Trunc(std::floor(a.y()));
    const int r = Trunc(std::floor(b.x())), btm = Trunc(std::floor(b.y()));
    m_host.InvalidateAll();
    // Edges that map to 2.0 and 2.75 both become 2, so a band within one image pixel makes no box.
    if (r <= l || btm <= t)
        return; // a click, not a box
    // Clockwise from the top left. CropRect relies on this order when it takes corner 0 as left
    // and top and corner 2 as right and bottom.
    const QPoint corners[4] = {QPoint(l, t), QPoint(r, t), QPoint(r, btm), QPoint(l, btm)};
    CRectBoxFreeTransform box(corners);
    box.SetFreeTrans(0);
    box.m_dZoom = m_host.Zoom();
    m_host.CropBox() = box;
    m_host.CropMode() = true;
    m_host.ResetToolButtons();
    m_host.SetPanelsEnabled(false);
}

PlxRect CCropTool::CropRect() const {
    const CRectBoxFreeTransform& box = m_host.CropBox();
    return PlxRect{Trunc(box.m_pt[0].x), Trunc(box.m_pt[0].y), Trunc(box.m_pt[2].x), Trunc(box.m_pt[2].y)};
}

void CCropTool::Apply() {
    if (!m_host.CropMode())
        return;
    // Kept leaves the box and the mode as they are, so the user can adjust the box or press Esc.
    if (layeredit::CropActiveLayer(m_host, CropRect()) == layeredit::CropResult::Kept)
        return;
    m_host.CropMode() = false;
    m_host.InvalidateAll();
    m_host.SetPanelsEnabled(true);
    m_host.RestoreToolCursor();
}

void CCropTool::Drop() {
    m_host.CropMode() = false;
    m_host.InvalidateAll();
    m_host.SetPanelsEnabled(true);
    m_host.RestoreToolCursor();
}

void CCropTool::Paint(QPainter& p) const {
    if (m_bCropDrag) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        // This mode inverts the pixels under the pen, so the band shows on dark and light pictures
        // alike and the pen's colour plays no part.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(RubberBand());
        p.restore();
    }
    if (m_host.CropMode()) {
        // The current origin and zoom go into a copy, so painting leaves the host's box unchanged.
        CRectBoxFreeTransform box = m_host.CropBox();
        box.SetViewOrg(m_host.ViewOrigin());
        box.m_dZoom = m_host.Zoom();
        box.DrawTransBox(p);
    }
}
