// What the view's layer tools (move, crop, free transform of a raster layer, the clipboard) need
// of their view: the document's image manager and undo recording, the view's mapping and zoom,
// repaints, messages, the frame's panels and tool buttons, and the view's box state, which the
// menu commands and enabling rules read as well. The view implements it; tests implement it with
// a document-free fake.
#pragma once

#include "CRectBoxFreeTransform.h"

#include <QString>

class CImageManager;
class CUndoStepRecord;

class IViewEditHost : public IQuadwarpHost {
public:
    ~IViewEditHost() override = default;

    // The document's layers (null without a document).
    virtual CImageManager* Manager() = 0;
    // Records an undo step of the type with its record built in memory; false when it was not
    // kept.
    virtual bool RecordStep(int type, const CUndoStepRecord& record) = 0;
    // The current tool code of the tool box.
    virtual int ToolCode() const = 0;

    virtual void InvalidateAll() = 0;
    // Shows a message by UI string id, or a text.
    virtual void Message(int stringId) = 0;
    virtual void MessageText(const QString& text) = 0;
    // The canvas size changed: scroll sizes and the navigator follow.
    virtual void CanvasChanged() {}
    // The layer list changed (layers added, the active index moved).
    virtual void LayerListChanged() {}
    // The three floating panels of the main frame: disabled while a box waits, enabled again
    // when it is applied or dropped.
    virtual void SetPanelsEnabled(bool enabled) { (void)enabled; }
    // Releases every tool button of the tool box.
    virtual void ResetToolButtons() {}
    // A box is gone: the view shows the current tool's cursor again.
    virtual void RestoreToolCursor() {}
    // The document changed.
    virtual void SetModified() {}
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}

    // The view's box state.
    virtual bool& FreeTransformMode() = 0;
    virtual bool& CropMode() = 0;
    virtual CRectBoxFreeTransform& TransformBox() = 0;
    virtual CRectBoxFreeTransform& CropBox() = 0;
    // The window point at which image pixel (0, 0) of the canvas is drawn.
    virtual QPoint ViewOrigin() const {
        const QPointF o = ImageToWindow(QPointF(0, 0));
        return QPoint(int(o.x()), int(o.y()));
    }
};
