// The layer tools of one view in one place: the move tool, the crop tool and box, the free-
// transform box of the active raster layer and the clipboard commands, over the view's
// IViewEditHost. The view registers the input handlers with its input chain, paints the tools'
// previews over the layers and passes them the commands they own: Edit > Copy, Edit > Paste and
// Edit > Free transform.
#pragma once

#include "layertools/CCropTool.h"
#include "layertools/CLayerMoveTool.h"
#include "layertools/CLayerTransformTool.h"
#include "layertools/CViewClipboard.h"
#include "input/CommandRegistry.h"
#include "layertools/ViewEditHost.h"
#include "input/ViewInput.h"

class QPainter;

class CViewLayerTools : public CCommandTarget {
public:
    explicit CViewLayerTools(IViewEditHost& host)
        : m_host(host), m_move(host), m_crop(host), m_transform(host), m_clipboard(host) {}

    CLayerMoveTool& Move() { return m_move; }
    CCropTool& Crop() { return m_crop; }
    CLayerTransformTool& Transform() { return m_transform; }
    CViewClipboard& Clipboard() { return m_clipboard; }

    // The handler of a stage of the view's input chain, or null: the move tool among the view's
    // own modes, the transform box, the crop box.
    IViewInputHandler* Handler(ViewInputStage stage);
    // The rubber band and the boxes, over the layers.
    void Paint(QPainter& p) const;
    // While a box waits, the cursor id for the window point (the handle under it, the move or
    // the rotate cursor); -1 when no box decides the cursor.
    int BoxCursorId(const QPoint& window) const;

    bool OnCommand(int id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;

private:
    bool InBoxMode() const { return m_host.FreeTransformMode() || m_host.CropMode(); }

    IViewEditHost& m_host;
    CLayerMoveTool m_move;
    CCropTool m_crop;
    CLayerTransformTool m_transform;
    CViewClipboard m_clipboard;
};
