/*
 * Sends what the view receives, such as input stages, painting, cursor queries and commands, to
 * the tool that owns it. No state is kept here: the box modes are read from the host on each call.
 * OnUpdateCommand disables all three commands while a box waits, but OnCommand runs them without
 * checking this again.
 */
#include "layertools/CViewLayerTools.h"

#include "input/CommandIds.h"

#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QPainter>

IViewInputHandler* CViewLayerTools::Handler(ViewInputStage stage) {
    switch (stage) {
    case ViewInputStage::ViewModes:
        return &m_move;
    case ViewInputStage::LayerTransformBox:
        return &m_transform;
    case ViewInputStage::CropBox:
        return &m_crop;
    default:
        return nullptr;
    }
}

void CViewLayerTools::Paint(QPainter& p) const {
    // The order sets the stacking: what the crop tool draws lands over the transform tool's
    // drawing.
    m_transform.Paint(p);
    m_crop.Paint(p);
}

int CViewLayerTools::BoxCursorId(const QPoint& window) const {
    if (m_host.FreeTransformMode())
        return m_host.TransformBox().CursorAt(m_host, window);
    if (m_host.CropMode())
        return m_host.CropBox().CursorAt(m_host, window);
    return -1;
}

bool CViewLayerTools::OnCommand(int id) {
    switch (id) {
    case cmd::EditCopy:
        // The result is dropped; true means the command was handled, even when nothing was copied.
        m_clipboard.Copy();
        return true;
    case cmd::EditPaste:
        m_clipboard.Paste();
        return true;
    case cmd::FreeTransform:
        m_transform.Begin();
        return true;
    default:
        return false;
    }
}

bool CViewLayerTools::OnUpdateCommand(CCmdUI& ui) {
    CImageManager* mgr = m_host.Manager();
    switch (ui.m_nID) {
    case cmd::EditCopy:
        ui.Enable(mgr && !InBoxMode());
        return true;
    case cmd::EditPaste:
        ui.Enable(mgr && !InBoxMode() && m_clipboard.CanPaste());
        return true;
    case cmd::FreeTransform: {
        const CQlvLayer* active = mgr ? mgr->GetActiveLayer() : nullptr;
        // A null manager leaves active null, so the test stops before mgr is used.
        ui.Enable(active && active->GetKind() == CQlvLayer::kImageLayer && active->m_bVisible &&
                  mgr->GetBackRasterImageInActiveLayer() && mgr->GetActiveImageLayer() && !InBoxMode());
        return true;
    }
    default:
        return false;
    }
}
