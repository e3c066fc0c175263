// The property commands of a document view for vector objects and the info box: path
// properties and point-symbol properties from the view's context menus, and the font and
// alignment of the info box's current cell from its menu. The dialogs are reached through the
// seams of VectorPropDialogs, which the program fills with its windows and tests with answers;
// each change goes through the vector-editing controller, which records its undo step.
#pragma once

#include "input/CommandRegistry.h"
#include "PlxTextMeasure.h"
#include "PlximTypes.h"
#include "VectorPropLogic.h"

#include <functional>

class CTessaronView;
class CVectorTool;

struct VectorPropDialogs {
    // The path-property dialog over its logic; true on OK.
    std::function<bool(CCurvePropLogic&)> curve;
    // The point-symbol-property dialog; true on OK.
    std::function<bool(CSymbolPropLogic&)> symbol;
    // The font dialog with a colour; true on OK.
    std::function<bool(PlxLogFont& font, COLORREF& colour)> font;

    static VectorPropDialogs& Get();
};

class CViewPropCommands : public CCommandTarget {
public:
    explicit CViewPropCommands(CTessaronView& view) : m_view(view) {}
    bool OnCommand(int id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;

    void OnPathProperties();
    void OnPointProperties();
    void OnInfoBoxFont();
    void OnInfoBoxAlign(uint32_t format);

private:
    CVectorTool* Tool() const;

    CTessaronView& m_view;
};
