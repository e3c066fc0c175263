// What the text-properties and path-text dialogs keep and check, without widgets: the text, the
// font (its height in screen pixels, as the dialogs show it) and the colour; the preview font of
// their text field; and the checks of a chosen font and of OK.
#pragma once

#include "PlxTextMeasure.h"
#include "PlximTypes.h"

#include <string>

class TextDialogLogic {
public:
    enum class Kind { TextProperties, PathText };
    // Why a value was refused.
    enum class Refusal { None, EmptyText, TextTooLong, NoFace, SizeOutOfRange };

    // The longest text the records of both dialogs hold, UTF-16 units.
    static constexpr int kMaxTextUnits = 127;
    // Font sizes the dialogs take, in points (as the text tool bar).
    static constexpr int kMinPoints = 1;
    static constexpr int kMaxPoints = 300;

    TextDialogLogic(Kind kind, std::u16string text, const PlxLogFont& fontPixels, COLORREF colour, int dpi = 96);

    Kind GetKind() const { return m_kind; }
    int CaptionId() const { return m_kind == Kind::TextProperties ? 337 : 329; }

    const std::u16string& Text() const { return m_text; }
    const PlxLogFont& Font() const { return m_font; }
    COLORREF Colour() const { return m_colour; }
    void SetText(std::u16string text) { m_text = std::move(text); }
    void SetColour(COLORREF c) { m_colour = c; }
    // A font chosen in the font dialog (height in pixels): refused when it has no face or its
    // size is outside kMinPoints..kMaxPoints; the escapement stays as it was.
    Refusal SetFont(const PlxLogFont& fontPixels);

    // The preview field's font: the face and attributes of the font at a fixed display size,
    // 20 pixels high (8 wide for the text properties, the face's own width along a path).
    PlxLogFont PreviewFont() const;
    static constexpr int kPreviewHeight = 20;

    // OK: the text must fit the records, and a text annotation must not be empty (a path may
    // carry no text).
    Refusal CheckAccept() const;

    // Pixel height limits at the dialog's resolution.
    int MinPixels() const;
    int MaxPixels() const;

private:
    Kind m_kind;
    std::u16string m_text;
    PlxLogFont m_font;
    COLORREF m_colour;
    int m_dpi;
};
