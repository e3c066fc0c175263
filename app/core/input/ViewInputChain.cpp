/*
 * Passes an event through up to five handler slots in an order chosen by its type. Dispatch and
 * HoverKeepsDocuments both take that order from Order, so the hover answer covers the handlers
 * Dispatch could reach. Slots hold plain pointers that are not owned here; clear a slot with null
 * before its handler is destroyed.
 */
#include "input/ViewInputChain.h"

void CViewInputChain::SetHandler(ViewInputStage stage, IViewInputHandler* handler) {
    // Count is the size of the array and not a slot, so it must not serve as an index.
    if (stage >= ViewInputStage::Count)
        return;
    m_handlers[size_t(stage)] = handler;
}

IViewInputHandler* CViewInputChain::Handler(ViewInputStage stage) const {
    return stage < ViewInputStage::Count ? m_handlers[size_t(stage)] : nullptr;
}

std::vector<ViewInputStage> CViewInputChain::Order(const ViewInputEvent& event) {
    using S = ViewInputStage;
    using T = ViewInputEvent::Type;
    switch (event.type) {
    case T::Move:
        return {S::ViewModes, S::CropBox, S::LayerTransformBox, S::VectorTool, S::PaintDriver};
    case T::Press:
        if (event.button != Qt::LeftButton)
            return {S::VectorTool, S::ViewModes};
        break;
    case T::KeyRelease:
        return {S::ViewModes, S::VectorTool};
    default:
        break;
    }
    return {S::ViewModes, S::LayerTransformBox, S::CropBox, S::VectorTool, S::PaintDriver};
}

bool CViewInputChain::Dispatch(const ViewInputEvent& event) const {
    for (ViewInputStage stage : Order(event)) {
        // Read afresh at each stage: a handler may remove a later one.
        IViewInputHandler* handler = Handler(stage);
        if (handler && handler->OnViewInput(event))
            return true;
    }
    return false;
}

bool CViewInputChain::HoverKeepsDocuments(const ViewInputEvent& event) const {
    if (!IViewInputHandler::IsHover(event))
        return false;
    // Every handler is asked, also those a handler before them could stop the event short of.
    for (ViewInputStage stage : Order(event))
        if (IViewInputHandler* handler = Handler(stage); handler && !handler->HoverKeepsDocuments(event))
            return false;
    // Also reached when no slot is filled, as no handler then objects.
    return true;
}
