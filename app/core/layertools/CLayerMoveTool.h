// The move tool on the active image layer: a drag moves the layer's images (with their masks),
// its selection outline and its live paint strokes by whole image pixels, always from where they
// were at the press; the release records the move. The arrow keys nudge the layer by one pixel
// without an undo step. The background layer (index 0) never moves, and a locked layer refuses
// the move at the press with a message.
#pragma once

#include "layertools/ViewEditHost.h"
#include "input/ViewInput.h"

#include "PlxRaster.h"
#include "PlximTypes.h"

#include <QPointF>

#include <vector>

class CImageLayer;

class CLayerMoveTool : public IViewInputHandler {
public:
    static constexpr int kToolMove = 17;
    static constexpr int kStepMoveLayer = 61;
    static constexpr int kStrTargetHidden = 82;
    static constexpr int kStrLayerLocked = 373;

    explicit CLayerMoveTool(IViewEditHost& host) : m_host(host) {}

    bool OnViewInput(const ViewInputEvent& event) override;
    bool HoverKeepsDocuments(const ViewInputEvent& event) const override;

    // The press: snapshots the active image layer's image rectangles. False (after a message
    // where one is due) when the press must stop there.
    bool BeginDrag(const QPointF& window);
    // A drag step: the layer shows at its place at the press plus the distance so far.
    void Drag(const QPointF& window);
    // The release: the layer takes the final distance, its strokes and outline keep it, and the
    // move is recorded.
    void EndDrag(const QPointF& window);
    // An arrow key: one image pixel.
    void Nudge(int dx, int dy);
    bool IsDragging() const { return m_bDragging; }
    // Forgets a drag in progress (the document changed under it).
    void Reset() { m_bDragging = false; m_moveRects.clear(); }

private:
    CImageLayer* DragLayer() const;
    QPoint Distance(const QPointF& window) const;
    // Places the outline, strokes and images at the press state moved by d.
    void Apply(CImageLayer& layer, QPoint d);

    IViewEditHost& m_host;
    bool m_bDragging = false;
    QPointF m_ptAnchor;
    int m_nIndex = -1;
    PlxId m_layerId = 0;
    std::vector<PlxRect> m_moveRects;
};
