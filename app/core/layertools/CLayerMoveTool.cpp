/*
 * Moves the active image layer by the distance between the press and the pointer, turned into
 * whole image pixels. The press keeps each image's rectangle and the layer's index and id; each
 * drag step looks the layer up again, checks it against these and places it from the press state,
 * so rounding does not add up over a drag. The release applies the last distance, fixes it for the
 * outline and the strokes and records an undo step. Arrow keys take a path of their own that needs
 * no snapshot.
 */
#include "layertools/CLayerMoveTool.h"

#include "undo/CUndoStepRecord.h"

#include "CBezierVector.h"
#include "ImageManager.h"
#include "PaintShape.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <algorithm>
#include <cmath>

namespace {

// Window distances become image pixels truncated toward zero, clamped far from overflow.
int ToPixels(double window, double zoom) {
    // At zoom 2 the distances 5 and -5 give 2 and -2. A zoom of 0 would give an infinity or NaN,
    // which the next test turns into 0.
    const double v = window / zoom;
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

} // namespace

bool CLayerMoveTool::OnViewInput(const ViewInputEvent& e) {
    if (m_host.ToolCode() != kToolMove) {
        // Dropping the snapshot here means that coming back to the move tool cannot resume the old
        // drag.
        Reset();
        return false;
    }
    CImageManager* mgr = m_host.Manager();
    if (!mgr)
        return false;
    switch (e.type) {
    case ViewInputEvent::Type::Press:
        if (e.button != Qt::LeftButton || mgr->GetActiveLayerType() != CQlvLayer::kImageLayer)
            return false;
        // A refused press is answered true and stops here; a started drag answers false.
        return !BeginDrag(e.window);
    case ViewInputEvent::Type::Move:
        if (m_bDragging && e.buttons.testFlag(Qt::LeftButton))
            Drag(e.window);
        return false;
    case ViewInputEvent::Type::Release:
        if (e.button == Qt::LeftButton && m_bDragging)
            EndDrag(e.window);
        return false;
    case ViewInputEvent::Type::KeyPress: {
        // With a layer above the background the move tool takes every key.
        if (mgr->m_nActiveLayer == 0 || !mgr->GetActiveLayer())
            return false;
        if (mgr->GetActiveLayerType() == CQlvLayer::kImageLayer) {
            const int dx = e.key == Qt::Key_Left ? -1 : e.key == Qt::Key_Right ? 1 : 0;
            const int dy = e.key == Qt::Key_Up ? -1 : e.key == Qt::Key_Down ? 1 : 0;
            // A key other than an arrow gives (0, 0), and the layer stays where it is.
            Nudge(dx, dy);
        }
        return true;
    }
    default:
        return false;
    }
}

// A move drags the layer only with the left button held; with another tool the move forgets a
// drag whose release was lost, which only a drag in progress has to forget.
bool CLayerMoveTool::HoverKeepsDocuments(const ViewInputEvent& e) const {
    return IsHover(e) && (m_host.ToolCode() == kToolMove || (!m_bDragging && m_moveRects.empty()));
}

bool CLayerMoveTool::BeginDrag(const QPointF& window) {
    Reset();
    CImageManager* mgr = m_host.Manager();
    CImageLayer* layer = mgr ? mgr->GetActiveImageLayer() : nullptr;
    if (!layer) {
        m_host.Message(kStrTargetHidden);
        return false;
    }
    // A locked background passes without the message, but DragLayer refuses index 0, so that drag
    // moves nothing.
    if (layer->m_bLocked && mgr->m_nActiveLayer != 0) {
        m_host.Message(kStrLayerLocked);
        return false;
    }
    // A null image still gets an empty rectangle, which keeps m_moveRects[i] paired with
    // m_rasterImages[i] in Apply.
    for (const CRasterImage* img : layer->m_rasterImages)
        m_moveRects.push_back(img ? img->GetImageRect() : PlxRect{});
    m_nIndex = mgr->m_nActiveLayer;
    m_layerId = layer->m_id;
    m_ptAnchor = window;
    m_bDragging = true;
    return true;
}

// Null unless the active layer is still the pressed one: same index, same id and as many images as
// rectangles were kept. Without these checks a change of layers during the drag could move the
// wrong layer or make Apply index past m_moveRects.
CImageLayer* CLayerMoveTool::DragLayer() const {
    CImageManager* mgr = m_host.Manager();
    if (!m_bDragging || !mgr || m_nIndex <= 0 || mgr->m_nActiveLayer != m_nIndex)
        return nullptr;
    CImageLayer* layer = mgr->GetActiveImageLayer();
    if (!layer || layer->m_id != m_layerId || layer->m_rasterImages.size() != m_moveRects.size())
        return nullptr;
    return layer;
}

// Measured from the press point, not from the last event. At zoom 0.5, 30 window pixels are 60
// image pixels; a zoom of 0 or less counts as 1.
QPoint CLayerMoveTool::Distance(const QPointF& window) const {
    const double zoom = m_host.Zoom() > 0.0 ? m_host.Zoom() : 1.0;
    return QPoint(ToPixels(window.x() - m_ptAnchor.x(), zoom), ToPixels(window.y() - m_ptAnchor.y(), zoom));
}

// The outline and the strokes get the whole distance since the press at every step, while the
// images get only what is still lacking.
void CLayerMoveTool::Apply(CImageLayer& layer, QPoint d) {
    if (layer.m_pRegionPath)
        layer.m_pRegionPath->Move(d.x(), d.y());
    for (CPaintShape* s : layer.m_paintShapes)
        if (s)
            s->OffSetMouseMove(d.x(), d.y());
    for (size_t i = 0; i < layer.m_rasterImages.size(); ++i) {
        CRasterImage* img = layer.m_rasterImages[i];
        if (!img)
            continue;
        // From the image's place now to its place at the press plus d; the mask moves along.
        const PlxRect now = img->GetImageRect();
        // An image pressed at left 100 and now at 107, with d.x at 10, moves by 100 + 10 - 107 =
        // 3. A second event at the same distance moves it by 0.
        img->MoveImageRect(m_moveRects[i].left + d.x() - now.left, m_moveRects[i].top + d.y() - now.top);
    }
    m_host.InvalidateAll();
}

void CLayerMoveTool::Drag(const QPointF& window) {
    if (CImageLayer* layer = DragLayer())
        Apply(*layer, Distance(window));
}

void CLayerMoveTool::EndDrag(const QPointF& window) {
    // Looked up while m_bDragging is still set, because DragLayer answers null without it.
    CImageLayer* layer = DragLayer();
    const QPoint d = Distance(window);
    m_bDragging = false;
    if (!layer) {
        m_moveRects.clear();
        return;
    }
    Apply(*layer, d);
    if (layer->m_pRegionPath)
        layer->m_pRegionPath->BakBPoint();
    for (CPaintShape* s : layer->m_paintShapes)
        if (s)
            s->OffSet(d.x(), d.y());
    // The order is layer index, x distance, y distance; whatever reads this step must take them
    // the same way.
    CUndoStepRecord rec;
    rec.PutI32(m_nIndex);
    rec.PutI32(d.x());
    rec.PutI32(d.y());
    m_host.RecordStep(kStepMoveLayer, rec);
    m_host.SetModified();
    m_moveRects.clear();
}

void CLayerMoveTool::Nudge(int dx, int dy) {
    CImageManager* mgr = m_host.Manager();
    CImageLayer* layer = mgr ? mgr->GetActiveImageLayer() : nullptr;
    if (!layer || mgr->m_nActiveLayer == 0)
        return;
    if (layer->m_bLocked) {
        m_host.Message(kStrLayerLocked);
        return;
    }
    // Each key press is a finished move, so the outline and the strokes are moved and fixed at
    // once.
    if (layer->m_pRegionPath) {
        layer->m_pRegionPath->Move(dx, dy);
        layer->m_pRegionPath->BakBPoint();
    }
    for (CPaintShape* s : layer->m_paintShapes) {
        if (!s)
            continue;
        s->OffSetMouseMove(dx, dy);
        s->OffSet(dx, dy);
    }
    // MoveImageRect takes a relative distance, so the step goes in directly.
    for (CRasterImage* img : layer->m_rasterImages)
        if (img)
            img->MoveImageRect(dx, dy);
    m_host.InvalidateAll();
}
