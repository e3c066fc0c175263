// Undo, redo and release of the vector-editing steps: paths and anchors made, moved, reshaped,
// converted, joined, transformed by the box, marquee regions, shapes cut, deleted, pasted or
// moved, path attributes and texts along paths, text annotations, point symbols and the
// canvas info box. Each handler reads its step's record whole (VectorUndoSteps.h) before it changes
// anything: a record that does not read back, or that names an object the document no longer
// has, changes nothing and is reported.
#pragma once

#include "undo/VectorUndoSteps.h"

#include <functional>

class CImageManager;
class CUndoDispatch;
struct CUndoCall;

class CVectorUndo {
public:
    struct Target {
        CImageManager* manager = nullptr;
        IVectorUndoListener* tool = nullptr;  // the view's controller, when there is one
        std::function<void()> invalidateAll;  // repaint the whole view
        // Repaint a rectangle of image pixels (the layers there render again); without it, every
        // step repaints the whole view.
        std::function<void(const LFRECT&)> invalidateRect;
        std::function<void()> repaintOverlay; // repaint what the view paints over its picture
        std::function<void()> reportDamaged;  // a record did not read back or names a lost object
    };
    using TargetFn = std::function<Target(const CUndoCall&)>;

    explicit CVectorUndo(TargetFn target = {}) : m_target(std::move(target)) {}
    void SetTarget(TargetFn target) { m_target = std::move(target); }
    // Puts the handlers of the steps VectorUndoSteps.h reads into the dispatch table.
    void Register(CUndoDispatch& dispatch);

    // The state before the step (undo) or after it (redo). False, with nothing changed, when an
    // object the step names is missing. The shapes change in place (their kept flattenings stay
    // wherever their curves do); a step that changes only shapes repaints their old and new
    // places through invalidateRect, anything else the whole view.
    static bool Apply(const VectorStep& step, bool redo, const Target& target);
    // Frees what only an undone step that is dropped for good still names.
    static void Release(const VectorStep& step, const Target& target);
    // Step types these handlers serve.
    static bool Serves(int type);

private:
    TargetFn m_target;
};
