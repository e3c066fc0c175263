// The input chain of a document view: one handler slot per ViewInputStage and the order in which
// an event visits them. Every handler the chain reaches is called; one that returns true ends
// the event there. Empty slots are skipped.
//
// The order follows the view's message handlers:
//   left press, release, double click, wheel, key press, leave:
//        view modes, layer free-transform box, crop box, vector controller, paint driver;
//   mouse move: view modes, crop box, layer free-transform box, vector controller, paint
//        driver (the crop box follows the mouse before the transform box);
//   right or middle press: vector controller (its context menu comes first), then view modes;
//   key release: view modes, vector controller (the modifier state of rubber bands).
// What the view does itself when no handler stopped the event (scroll keys, wheel scrolling)
// comes after the chain.
#pragma once

#include "input/ViewInput.h"

#include <array>
#include <vector>

class CViewInputChain {
public:
    void SetHandler(ViewInputStage stage, IViewInputHandler* handler);
    IViewInputHandler* Handler(ViewInputStage stage) const;

    // The stages an event visits, in order.
    static std::vector<ViewInputStage> Order(const ViewInputEvent& event);
    // Offers the event to the handlers in order; true when one of them stopped it.
    bool Dispatch(const ViewInputEvent& event) const;
    // True when the event is hover and every handler it would visit handles it without changing
    // a document (IViewInputHandler::HoverKeepsDocuments).
    bool HoverKeepsDocuments(const ViewInputEvent& event) const;

private:
    std::array<IViewInputHandler*, size_t(ViewInputStage::Count)> m_handlers{};
};
