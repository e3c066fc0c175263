/*
 * Keeps an edit field, a font and a colour in step with a TextDialogLogic object, which decides
 * what is accepted. Typed text goes to the logic as it changes; a font or colour from a chooser is
 * converted to the program's own format, given to the logic and then shown again through
 * ShowPreview. OK reads the field once more and closes only when the logic has no refusal. The
 * installed callbacks copy text, font and colour back to the caller after that.
 */
#include "CTextDialogs.h"

#include "CMessageDlg.h"
#include "CTessaronView.h"
#include "CTextCommands.h"
#include "CTextEdit.h"
#include "vectortool/CVectorTool.h"
#include "common/StringTable.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <type_traits>

namespace {

// The chooser is a replaceable std::function held in a local static, so both dialogs share it. The
// default writes the result only when the font dialog was accepted.
CTextDlgBase::FontChooser& Fonts() {
    static CTextDlgBase::FontChooser chooser = [](const QFont& current, QFont* chosen) {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, current, nullptr, QString(), QFontDialog::ScalableFonts);
        if (ok) *chosen = f;
        return ok;
    };
    return chooser;
}

CTextDlgBase::ColourChooser& Colours() {
    static CTextDlgBase::ColourChooser chooser = [](QRgb current, QRgb* chosen) {
        const QColor c = QColorDialog::getColor(QColor::fromRgb(current));
        if (!c.isValid()) return false;
        *chosen = c.rgb();
        return true;
    };
    return chooser;
}

// COLORREF keeps red in the low byte and QRgb keeps it in bits 16 to 23, so the channels have to
// be swapped: 0x0000FF is pure red here and becomes 0xFFFF0000.
QRgb ToRgb(COLORREF c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// The alpha byte of the QRgb is dropped, leaving the top byte zero.
COLORREF ToColorRef(QRgb c) { return COLORREF(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)); }

} // namespace

CTextDlgBase::FontChooser CTextDlgBase::SetFontChooser(FontChooser chooser) {
    FontChooser old = Fonts();
    Fonts() = std::move(chooser);
    return old;
}

CTextDlgBase::ColourChooser CTextDlgBase::SetColourChooser(ColourChooser chooser) {
    ColourChooser old = Colours();
    Colours() = std::move(chooser);
    return old;
}

CTextDlgBase::CTextDlgBase(TextDialogLogic::Kind kind, const std::u16string& text, const PlxLogFont& fontPixels,
                           COLORREF colour, QWidget* parent)
    : QDialog(parent), m_logic(kind, text, fontPixels, colour, parent ? parent->logicalDpiX() : 96),
      m_edit(new CTextEdit(this)), m_style(new QPushButton(this)), m_colour(new QPushButton(this)) {
    setObjectName(kind == TextDialogLogic::Kind::TextProperties ? QStringLiteral("textProperties")
                                                                : QStringLiteral("pathText"));
    setWindowTitle(GetQString(m_logic.CaptionId()));
    auto* layout = new QVBoxLayout(this);
    // The field sits directly in the dialog unless the kind is path text, which moves it into a
    // titled group box with a layout of its own.
    QWidget* holder = this;
    QVBoxLayout* inner = layout;
    if (kind == TextDialogLogic::Kind::PathText) {
        auto* group = new QGroupBox(GetQString(330), this);
        inner = new QVBoxLayout(group);
        layout->addWidget(group);
        holder = group;
    }
    m_edit->setParent(holder);
    m_edit->SetMode(CTextEdit::kDialogField);
    m_edit->SetLimit(TextDialogLogic::kMaxTextUnits);
    m_edit->setText(QString::fromStdU16String(text.size() > size_t(TextDialogLogic::kMaxTextUnits)
                                                  ? text.substr(0, TextDialogLogic::kMaxTextUnits)
                                                  : text));
    m_edit->setMinimumWidth(260);
    inner->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(this);
    m_style->setText(GetQString(203));
    m_style->setObjectName(QStringLiteral("style"));
    m_colour->setText(GetQString(117));
    m_colour->setObjectName(QStringLiteral("colour"));
    buttons->addButton(m_style, QDialogButtonBox::ActionRole);
    buttons->addButton(m_colour, QDialogButtonBox::ActionRole);
    QPushButton* ok = buttons->addButton(GetQString(177), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    buttons->addButton(GetQString(178), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTextDlgBase::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_style, &QPushButton::clicked, this, &CTextDlgBase::OnStyle);
    connect(m_colour, &QPushButton::clicked, this, &CTextDlgBase::OnColour);
    // Connected after the field was filled, so the initial text, which may have been cut to the
    // limit, is not reported; accept hands it over in the end.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) { m_logic.SetText(t.toStdU16String()); });
    ShowPreview();
    m_edit->setFocus();
}

// Fields not set here come from base, as does the height when neither size is positive. QFont
// gives -1 as pixel size when its size was set in points; these are converted as points * dpi /
// 72, so 12 points at 96 dpi give 16 pixels.
PlxLogFont CTextDlgBase::FromQFont(const QFont& f, const PlxLogFont& base, int dpi) {
    PlxLogFont out = base;
    out.SetFaceName(f.family().toStdU16String());
    if (f.pixelSize() > 0) out.lfHeight = f.pixelSize();
    else if (f.pointSizeF() > 0) out.lfHeight = int32_t(std::lround(f.pointSizeF() * (dpi > 0 ? dpi : 96) / 72.0));
    out.lfWeight = f.weight();
    out.lfItalic = f.italic() ? 1 : 0;
    out.lfUnderline = f.underline() ? 1 : 0;
    out.lfStrikeOut = f.strikeOut() ? 1 : 0;
    return out;
}

void CTextDlgBase::ShowPreview() {
    const PlxLogFont preview = m_logic.PreviewFont();
    m_edit->SetTextFont(preview, preview.lfHeight);
    m_edit->SetTextColor(m_logic.Colour());
}

QString CTextDlgBase::RefusalText(TextDialogLogic::Refusal r) {
    const bool zh = GetLanguage() == 0;
    switch (r) {
    case TextDialogLogic::Refusal::EmptyText:
        return zh ? QString::fromUtf16(u"请输入文本") : QStringLiteral("Please enter a text");
    case TextDialogLogic::Refusal::TextTooLong: return CVectorTool::TextTooLongMessage();
    case TextDialogLogic::Refusal::NoFace:
        return zh ? QString::fromUtf16(u"请选择字体") : QStringLiteral("Please choose a font");
    case TextDialogLogic::Refusal::SizeOutOfRange: return GetQString(110);
    case TextDialogLogic::Refusal::None: break;
    }
    return {};
}

void CTextDlgBase::OnStyle() {
    const PlxLogFont& f = m_logic.Font();
    QFont chosen;
    // The height of a font block may be negative, as in a Windows LOGFONT, so it is passed without
    // its sign. An empty chooser or Cancel leaves the font as it was.
    if (!Fonts() || !Fonts()(PlxTextMeasure::MakeFont(f, std::abs(f.lfHeight)), &chosen)) return;
    const auto refusal = m_logic.SetFont(FromQFont(chosen, f, logicalDpiX()));
    if (refusal != TextDialogLogic::Refusal::None) ::ShowMessage(RefusalText(refusal), this);
    // Runs after a refusal too, so the field shows the font the logic holds at that point.
    ShowPreview();
    m_edit->setFocus();
}

void CTextDlgBase::OnColour() {
    QRgb chosen = 0;
    if (!Colours() || !Colours()(ToRgb(m_logic.Colour()), &chosen)) return;
    m_logic.SetColour(ToColorRef(chosen));
    ShowPreview();
    m_edit->setFocus();
}

void CTextDlgBase::accept() {
    m_logic.SetText(m_edit->text().toStdU16String());
    const auto refusal = m_logic.CheckAccept();
    if (refusal != TextDialogLogic::Refusal::None) {
        ::ShowMessage(RefusalText(refusal), this);
        m_edit->setFocus();
        return;
    }
    QDialog::accept();
}

void InstallTextDialogs() {
    auto run = [](auto* dlg, std::u16string& text, PlxLogFont& font, COLORREF& colour) {
        // The dialog has the view as its parent, which alone would keep it until the view is
        // destroyed. The owner deletes it on both return paths, after the results have been copied
        // out.
        std::unique_ptr<std::remove_pointer_t<decltype(dlg)>> owner(dlg);
        if (dlg->exec() != QDialog::Accepted) return false;
        text = dlg->Logic().Text();
        font = dlg->Logic().Font();
        colour = dlg->Logic().Colour();
        return true;
    };
    // The helper is captured by copy because the stored callback outlives this function.
    TextCommandDialogs().textProperties = [run](CTessaronView& view, std::u16string& text, PlxLogFont& font,
                                                COLORREF& colour) {
        return run(new CTextPropDlg(text, font, colour, &view), text, font, colour);
    };
    TextCommandDialogs().pathText = [run](CTessaronView& view, std::u16string& text, PlxLogFont& font,
                                          COLORREF& colour) {
        return run(new CPathTextDlg(text, font, colour, &view), text, font, colour);
    };
}
