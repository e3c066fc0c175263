// Feeds a view's input events to its vector-editing controller: left-button presses, moves,
// releases and double clicks, the right-button press (the info box's menu and the end of a pen
// path), Shift and Ctrl changes during a drag, and the Delete key (the selected shapes).
#pragma once

#include "input/ViewInput.h"

class CVectorTool;

class CVectorToolInput : public IViewInputHandler {
public:
    explicit CVectorToolInput(CVectorTool& tool) : m_tool(tool) {}
    // Stops the chain only when the right button opened the info box's menu.
    bool OnViewInput(const ViewInputEvent& event) override;
    // The pointer leaving is not handled; a move without a button is hover where the tool says.
    bool HoverKeepsDocuments(const ViewInputEvent& event) const override;

private:
    CVectorTool& m_tool;
};
