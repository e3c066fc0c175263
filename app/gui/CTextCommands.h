// The view's text commands: the properties of the text under the right click (text, font and
// colour through the text-properties dialog) and the text carried along the one selected path
// (the path-text dialog). The dialogs are reached through the seams of TextCommandDialogs(),
// which the program fills with its windows and tests with scripted answers.
#pragma once

#include "PlxTextMeasure.h"
#include "PlximTypes.h"

#include <functional>
#include <string>

class CTessaronView;

struct TextDialogs {
    // Both edit the text, the font (its height and width in screen pixels) and the colour; false
    // when cancelled.
    using Edit = std::function<bool(CTessaronView& view, std::u16string& text, PlxLogFont& font, COLORREF& colour)>;
    Edit textProperties;
    Edit pathText;
};
TextDialogs& TextCommandDialogs();

// Each does nothing (false) without its object or when the dialog is cancelled; true when the
// change was made and recorded.
bool RunTextProperties(CTessaronView& view);
bool RunTextAlongPath(CTessaronView& view);
// Whether each command has an object to act on.
bool CanEditTextProperties(const CTessaronView& view);
bool CanEditPathText(const CTessaronView& view);
