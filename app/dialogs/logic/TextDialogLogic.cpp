/*
 * Holds the values a text dialog edits and judges them before they are used. SetFont replaces the
 * stored font only once all its checks pass, and CheckAccept tests the text when the dialog is
 * confirmed; both answer with a Refusal and leave the stored values alone on failure.
 */
#include "TextDialogLogic.h"

#include <algorithm>
#include <cstdlib>

TextDialogLogic::TextDialogLogic(Kind kind, std::u16string text, const PlxLogFont& fontPixels, COLORREF colour, int dpi)
    : m_kind(kind), m_text(std::move(text)), m_font(fontPixels), m_colour(colour), m_dpi(dpi > 0 ? dpi : 96) {
    // The dialogs show no turned text.
    m_font.lfEscapement = 0;
}

// Adding 36, half of 72, rounds to the nearest pixel: 300 points at 96 dpi give 28836 / 72 = 400.
// At a very low dpi the lower limit would round to 0, so it is kept at 1.
int TextDialogLogic::MinPixels() const { return std::max(1, (kMinPoints * m_dpi + 36) / 72); }
int TextDialogLogic::MaxPixels() const { return (kMaxPoints * m_dpi + 36) / 72; }

TextDialogLogic::Refusal TextDialogLogic::SetFont(const PlxLogFont& f) {
    if (f.FaceName().empty()) return Refusal::NoFace;
    const long h = std::labs(long(f.lfHeight));
    if (h < MinPixels() || h > MaxPixels()) return Refusal::SizeOutOfRange;
    const int32_t escapement = m_font.lfEscapement;
    m_font = f;
    m_font.lfHeight = int32_t(h);
    m_font.lfEscapement = escapement;
    return Refusal::None;
}

PlxLogFont TextDialogLogic::PreviewFont() const {
    PlxLogFont f = m_font;
    f.lfHeight = kPreviewHeight;
    f.lfWidth = m_kind == Kind::TextProperties ? 8 : 0;
    f.lfEscapement = 0;
    return f;
}

TextDialogLogic::Refusal TextDialogLogic::CheckAccept() const {
    if (int(m_text.size()) > kMaxTextUnits) return Refusal::TextTooLong;
    if (m_kind == Kind::TextProperties && m_text.empty()) return Refusal::EmptyText;
    return Refusal::None;
}
