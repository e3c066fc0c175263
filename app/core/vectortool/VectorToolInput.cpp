/*
 * Hands a view's mouse and key events to the vector controller and answers whether later handlers
 * are to be kept from them; only a right-button press can stop the chain, by the answer of
 * ShowContextMenu.
 */
#include "vectortool/VectorToolInput.h"

#include "vectortool/CVectorTool.h"

bool CVectorToolInput::HoverKeepsDocuments(const ViewInputEvent& e) const {
    if (!IsHover(e))
        return false;
    // Leaving needs no question to the tool, since OnViewInput does nothing with it.
    return e.type == ViewInputEvent::Type::Leave || m_tool.HoverKeepsDocuments();
}

bool CVectorToolInput::OnViewInput(const ViewInputEvent& e) {
    const QPoint at = e.WindowPoint();
    switch (e.type) {
    case ViewInputEvent::Type::Press:
        if (e.button == Qt::LeftButton) m_tool.OnLButtonDown(at, e.modifiers);
        else if (e.button == Qt::RightButton) return m_tool.ShowContextMenu(at);
        return false;
    case ViewInputEvent::Type::Move: m_tool.OnMouseMove(at, e.modifiers); return false;
    case ViewInputEvent::Type::Release:
        if (e.button == Qt::LeftButton) m_tool.OnLButtonUp(at, e.modifiers);
        return false;
    case ViewInputEvent::Type::DoubleClick:
        if (e.button == Qt::LeftButton) m_tool.OnLButtonDblClk(at, e.modifiers);
        return false;
    case ViewInputEvent::Type::KeyPress:
    case ViewInputEvent::Type::KeyRelease:
        if (e.key == Qt::Key_Shift || e.key == Qt::Key_Control) m_tool.OnModifiersChanged(e.modifiers);
        else if (e.key == Qt::Key_Delete && e.type == ViewInputEvent::Type::KeyPress && !e.autoRepeat)
            m_tool.DeleteSelection();
        return false;
    default: return false;
    }
}
