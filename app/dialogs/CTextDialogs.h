// The text-properties dialog ("Note opinion") and the path-text dialog ("Note along path"): a
// preview field for the text, a Style button that opens the font dialog, a Colour button, OK and
// Cancel. The view presets the text, the font (height in pixels) and the colour and reads them
// back after OK; what the dialogs keep and check is TextDialogLogic's.
#pragma once

#include "TextDialogLogic.h"

#include <QDialog>

#include <functional>

class CTextEdit;
class QFont;
class QPushButton;

class CTextDlgBase : public QDialog {
    Q_OBJECT
public:
    // The choosers the buttons open (the font and colour dialogs unless replaced, as tests do);
    // each returns false when cancelled. Each setter returns the chooser it replaced.
    using FontChooser = std::function<bool(const QFont& current, QFont* chosen)>;
    using ColourChooser = std::function<bool(QRgb current, QRgb* chosen)>;
    static FontChooser SetFontChooser(FontChooser chooser);
    static ColourChooser SetColourChooser(ColourChooser chooser);

    TextDialogLogic& Logic() { return m_logic; }
    const TextDialogLogic& Logic() const { return m_logic; }
    CTextEdit* TextField() const { return m_edit; }
    QPushButton* StyleButton() const { return m_style; }
    QPushButton* ColourButton() const { return m_colour; }

    // The font of a font block at a pixel height, and back (weight, italic, underline and
    // strike-out kept; the height taken from the pixel or point size).
    static PlxLogFont FromQFont(const QFont& f, const PlxLogFont& base, int dpi);

    void OnStyle();
    void OnColour();
    void accept() override;

protected:
    CTextDlgBase(TextDialogLogic::Kind kind, const std::u16string& text, const PlxLogFont& fontPixels, COLORREF colour,
                 QWidget* parent);

private:
    void ShowPreview();
    // The message of a refusal.
    static QString RefusalText(TextDialogLogic::Refusal r);

    TextDialogLogic m_logic;
    CTextEdit* m_edit;
    QPushButton* m_style;
    QPushButton* m_colour;
};

class CTextPropDlg : public CTextDlgBase {
    Q_OBJECT
public:
    CTextPropDlg(const std::u16string& text, const PlxLogFont& fontPixels, COLORREF colour, QWidget* parent = nullptr)
        : CTextDlgBase(TextDialogLogic::Kind::TextProperties, text, fontPixels, colour, parent) {}
};

class CPathTextDlg : public CTextDlgBase {
    Q_OBJECT
public:
    CPathTextDlg(const std::u16string& text, const PlxLogFont& fontPixels, COLORREF colour, QWidget* parent = nullptr)
        : CTextDlgBase(TextDialogLogic::Kind::PathText, text, fontPixels, colour, parent) {}
};

// Fills the view's text-command seams with these dialogs (the program does at start).
void InstallTextDialogs();
