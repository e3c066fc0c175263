// Several receivers in one slot of a view's input chain (the view's own modes are the move tool,
// the hand and zoom tools, the crop rubber band and the control points): each is offered the
// event in the order they were added, and the first that stops it ends the event there.
#pragma once

#include "input/ViewInput.h"

#include <algorithm>
#include <vector>

class CViewInputGroup : public IViewInputHandler {
public:
    void Add(IViewInputHandler* handler) {
        if (handler && std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
            m_handlers.push_back(handler);
    }
    void Remove(IViewInputHandler* handler) {
        m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler), m_handlers.end());
    }
    bool OnViewInput(const ViewInputEvent& event) override {
        for (IViewInputHandler* h : m_handlers)
            if (h->OnViewInput(event))
                return true;
        return false;
    }
    bool HoverKeepsDocuments(const ViewInputEvent& event) const override {
        return std::all_of(m_handlers.begin(), m_handlers.end(),
                           [&](const IViewInputHandler* h) { return h->HoverKeepsDocuments(event); });
    }

private:
    std::vector<IViewInputHandler*> m_handlers;
};
