/*
 * Edits path, point-symbol and font properties through three modal dialogs built from the small
 * widgets defined first. The path and symbol dialogs work on a logic object passed by reference:
 * the constructor fills the controls from it, accept lets it check the typed number, and a refusal
 * puts the user back in that field. The font dialog holds its own values and gives them out
 * through getters. Line styles and symbols have no item text; a paint function draws each entry
 * from its index, the library and the id list. The installed callbacks open the dialogs for the
 * rest of the program.
 */
#include "CVectorPropDialogs.h"

#include "CBezierVector.h"
#include "CMainFrameBase.h"
#include "CMessageDlg.h"
#include "CPointUnit.h"
#include "common/StringTable.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

constexpr int kStrOk = 177, kStrCancel = 178;

QDialogButtonBox* OkCancel(QDialog* dlg) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    box->button(QDialogButtonBox::Ok)->setText(GetQString(kStrOk));
    box->button(QDialogButtonBox::Cancel)->setText(GetQString(kStrCancel));
    // QDialog::accept is virtual, so a dialog that overrides it gets its own check run before
    // closing.
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}

void Refuse(const VecPropInputError& e, QLineEdit* edit, QWidget* parent) {
    ShowMessage(e.Text(GetLanguage()), parent);
    edit->setFocus();
    edit->selectAll();
}

// Paints each entry of a list through a painting function of its index.
class EntryDelegate : public QStyledItemDelegate {
public:
    using Paint = std::function<void(QPainter&, const QRect&, int)>;
    EntryDelegate(Paint paint, int height, QObject* parent)
        : QStyledItemDelegate(parent), m_paint(std::move(paint)), m_height(height) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        // The base class paint is not called, so the background, including the highlight of the
        // selected row, has to be drawn here before the entry.
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        m_paint(*p, option.rect, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), m_height));
        return s;
    }

private:
    Paint m_paint;
    int m_height;
};

// The selection field of an owner-drawn list: the frame and arrow of the style, the current
// entry painted inside.
void PaintField(QComboBox* box, const std::function<void(QPainter&, const QRect&, int)>& paint) {
    QStylePainter p(box);
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.currentText.clear();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    // The edit-field part excludes the frame and the arrow; the clip set below keeps a paint
    // function from drawing over them.
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    p.fillRect(field, box->palette().base());
    p.setClipRect(field);
    paint(p, field, box->currentIndex());
}

} // namespace

// ---- Spin edit ------------------------------------------------------------------------------

CStepEdit::CStepEdit(int low, int high, QWidget* parent) : QLineEdit(parent), m_low(low), m_high(high) {}

// A high end below the low one is raised to it, since std::clamp needs an ordered range. The text
// in the field is not touched and may lie outside the new range until the next step or check.
void CStepEdit::SetRange(int low, int high) {
    m_low = low;
    m_high = std::max(low, high);
}

// Only the Up and Down keys step and clamp; typed digits go through unchecked. With a range of 1
// to 100, Down on 500 gives 100, Up on 100 stays at 100, and Up on text that is not a whole number
// gives 1.
void CStepEdit::keyPressEvent(QKeyEvent* e) {
    const int step = e->key() == Qt::Key_Up ? 1 : e->key() == Qt::Key_Down ? -1 : 0;
    if (!step) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    bool ok = false;
    const int v = text().trimmed().toInt(&ok);
    setText(QString::number(ok ? std::clamp(v + step, m_low, m_high) : m_low));
    selectAll();
}

// ---- Colour button --------------------------------------------------------------------------

CColourButton::CColourButton(QWidget* parent) : QPushButton(parent) {
    setMinimumWidth(60);
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(ColourOf(m_colour), this);
        if (c.isValid()) SetColour(ColourRefOf(c));
    });
    SetColour(0);
}

// The signal goes out on each call, also when the colour is set from code or stays the same.
void CColourButton::SetColour(COLORREF c) {
    m_colour = c;
    QPixmap swatch(40, 12);
    swatch.fill(ColourOf(c));
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
    emit colourChanged(c);
}

// ---- Line-style and symbol lists ------------------------------------------------------------

CSymbolListBox::CSymbolListBox(Painter paint, int entryHeight, QWidget* parent) : QComboBox(parent), m_paint(paint) {
    // The lambda reads the library and the ids when it paints, so a later SetLibrary takes effect
    // without a new delegate. The list is the delegate's parent, so the two go away together.
    setItemDelegate(new EntryDelegate(
        [this](QPainter& p, const QRect& r, int i) { m_paint(p, r, i, m_pLib, m_ids); }, entryHeight, this));
    setMinimumHeight(entryHeight);
}

// Keeps the pointer for painting, so the library has to stay alive while the list is in use. No
// entries are added here; that is left to AddItems.
void CSymbolListBox::SetLibrary(const CSblLib* lib) {
    m_pLib = lib;
    m_ids = SymbolListIds(lib);
}

void CSymbolListBox::AddItems(int n) {
    for (int i = 0; i < n; ++i) addItem(QString());
}

// Replaces the painting of the combo box entirely, since the blank item text would leave the
// closed field empty.
void CSymbolListBox::paintEvent(QPaintEvent*) {
    PaintField(this, [this](QPainter& p, const QRect& r, int i) { m_paint(p, r, i, m_pLib, m_ids); });
}

CLineCombox::CLineCombox(QWidget* parent) : CSymbolListBox(&PaintLineStyleEntry, 24, parent) {
    setObjectName(QStringLiteral("CLineCombox"));
}

CSymbolCombox::CSymbolCombox(QWidget* parent) : CSymbolListBox(&PaintSymbolEntry, 30, parent) {
    setObjectName(QStringLiteral("CSymbolCombox"));
}

// ---- Colour list ----------------------------------------------------------------------------

namespace {
const struct {
    const char* name;
    COLORREF colour;
} kNamedColours[CColorCombox::kNamed] = {
    {"Black", PlxRGB(0, 0, 0)},       {"Maroon", PlxRGB(128, 0, 0)},   {"Green", PlxRGB(0, 128, 0)},
    {"Olive", PlxRGB(128, 128, 0)},   {"Navy", PlxRGB(0, 0, 128)},     {"Purple", PlxRGB(128, 0, 128)},
    {"Teal", PlxRGB(0, 128, 128)},    {"Grey", PlxRGB(128, 128, 128)}, {"Silver", PlxRGB(192, 192, 192)},
    {"Red", PlxRGB(255, 0, 0)},       {"Lime", PlxRGB(0, 255, 0)},     {"Yellow", PlxRGB(255, 255, 0)},
    {"Blue", PlxRGB(0, 0, 255)},      {"Fushcia", PlxRGB(255, 0, 255)}, {"Aqua", PlxRGB(0, 255, 255)},
    {"White", PlxRGB(255, 255, 255)},
};

QIcon Swatch(COLORREF c) {
    QPixmap px(16, 12);
    px.fill(ColourOf(c));
    return QIcon(px);
}
} // namespace

CColorCombox::CColorCombox(QWidget* parent) : QComboBox(parent) {
    // The colour goes in as an unsigned item value, the same type that SetColour searches for.
    for (const auto& c : kNamedColours) addItem(Swatch(c.colour), QString::fromLatin1(c.name), QVariant(uint(c.colour)));
}

// A colour is looked up by its item data, not its name. Setting (1,2,3) adds an entry at index
// kNamed, and setting it again finds that entry; (4,5,6) then overwrites it, so the list does not
// grow further.
void CColorCombox::SetColour(COLORREF c) {
    const int found = findData(QVariant(uint(c)));
    if (found >= 0) {
        setCurrentIndex(found);
        return;
    }
    // One entry beyond the table holds the last colour that is not in it.
    if (count() == kNamed) addItem(QString());
    setItemIcon(kNamed, Swatch(c));
    setItemText(kNamed, QStringLiteral("newOne"));
    setItemData(kNamed, QVariant(uint(c)));
    setCurrentIndex(kNamed);
}

COLORREF CColorCombox::Colour() const { return currentIndex() >= 0 ? COLORREF(currentData().toUInt()) : 0; }

// ---- Path properties ------------------------------------------------------------------------

CCurvePropDlg::CCurvePropDlg(CCurvePropLogic& logic, const CSblLib* lineLib, QWidget* parent)
    : QDialog(parent), m_logic(logic) {
    setWindowTitle(GetQString(182));
    auto* lineGroup = new QGroupBox(GetQString(184), this);
    auto* lineForm = new QFormLayout(lineGroup);
    m_width = new CStepEdit(CCurvePropLogic::kMinShownWidth, m_logic.MaxShownWidth(m_logic.m_nUnit), lineGroup);
    m_unit = new QComboBox(lineGroup);
    // The order of these entries fixes the unit numbers: the list index is what the logic receives
    // as its unit.
    for (int id : {333, 192, 193, 194, 195}) m_unit->addItem(GetQString(id));
    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(m_width);
    widthRow->addWidget(new QLabel(GetQString(185), lineGroup));
    widthRow->addWidget(m_unit);
    lineForm->addRow(GetQString(187), widthRow);
    m_style = new CLineCombox(lineGroup);
    m_style->SetLibrary(lineLib);
    // The entries follow the logic's list of symbols, whatever the library holds now.
    m_style->AddItems(m_logic.EntryCount());
    m_line = new CColourButton(lineGroup);
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(m_style, 1);
    styleRow->addWidget(new QLabel(GetQString(117), lineGroup));
    styleRow->addWidget(m_line);
    lineForm->addRow(GetQString(189), styleRow);

    auto* fillGroup = new QGroupBox(GetQString(202), this);
    auto* fillRow = new QHBoxLayout(fillGroup);
    m_fillCheck = new QCheckBox(GetQString(274), fillGroup);
    m_fill = new CColourButton(fillGroup);
    fillRow->addWidget(m_fillCheck);
    fillRow->addWidget(new QLabel(GetQString(117), fillGroup));
    fillRow->addWidget(m_fill);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lineGroup);
    layout->addWidget(fillGroup);
    layout->addWidget(OkCancel(this));

    // The controls are filled before the signal is connected further down. Otherwise this call
    // could run OnUnitChanged while the width field is still empty.
    m_unit->setCurrentIndex(m_logic.m_nUnit);
    m_style->setCurrentIndex(m_logic.m_nLineStyle);
    m_line->SetColour(m_logic.m_clrLine);
    m_fill->SetColour(m_logic.m_clrFill);
    m_fillCheck->setChecked(m_logic.m_bFill);
    m_width->setText(QString::number(m_logic.m_nShownWidth));
    connect(m_unit, &QComboBox::currentIndexChanged, this, &CCurvePropDlg::OnUnitChanged);
    m_width->setFocus();
}

void CCurvePropDlg::OnUnitChanged(int unit) {
    if (const VecPropInputError e = m_logic.ChangeUnit(m_width->text(), unit)) {
        // The number stays to be corrected in the unit it was typed in.
        QSignalBlocker block(m_unit);
        // Puts back the unit the logic holds; without the blocker this would call OnUnitChanged
        // again.
        m_unit->setCurrentIndex(m_logic.m_nUnit);
        Refuse(e, m_width, this);
        return;
    }
    // On success the logic supplies the number to show for the new unit, and the limit of the
    // arrow keys follows. SetRange does not alter the text, so the order of the two lines is free.
    m_width->setText(QString::number(m_logic.m_nShownWidth));
    m_width->SetRange(CCurvePropLogic::kMinShownWidth, m_logic.MaxShownWidth(m_logic.m_nUnit));
}

// The width is checked first, and the style, colours and fill flag are copied only when it passes,
// so a refused OK writes none of them.
void CCurvePropDlg::accept() {
    if (const VecPropInputError e = m_logic.Accept(m_width->text(), m_unit->currentIndex())) {
        Refuse(e, m_width, this);
        return;
    }
    m_logic.m_nLineStyle = m_style->currentIndex();
    m_logic.m_clrLine = m_line->Colour();
    m_logic.m_clrFill = m_fill->Colour();
    m_logic.m_bFill = m_fillCheck->isChecked();
    QDialog::accept();
}

// ---- Point-symbol properties ----------------------------------------------------------------

CSymbolPropDlg::CSymbolPropDlg(CSymbolPropLogic& logic, const CSblLib* pointLib, QWidget* parent)
    : QDialog(parent), m_logic(logic) {
    setWindowTitle(GetQString(253));
    auto* styleGroup = new QGroupBox(GetQString(203), this);
    auto* styleForm = new QFormLayout(styleGroup);
    m_list = new CSymbolCombox(styleGroup);
    m_list->SetLibrary(pointLib);
    m_list->AddItems(m_logic.EntryCount());
    m_list->setMinimumWidth(110);
    styleForm->addRow(GetQString(255), m_list);
    auto* sizeGroup = new QGroupBox(GetQString(254), this);
    auto* sizeForm = new QFormLayout(sizeGroup);
    m_radius = new CStepEdit(CSymbolPropLogic::kMinRadius, CSymbolPropLogic::kMaxRadius, sizeGroup);
    sizeForm->addRow(GetQString(256), m_radius);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(styleGroup);
    left->addWidget(sizeGroup);
    layout->addLayout(left);
    auto* buttons = OkCancel(this);
    buttons->setOrientation(Qt::Vertical);
    layout->addWidget(buttons, 0, Qt::AlignTop);

    m_list->setCurrentIndex(m_logic.m_nSymbol);
    m_radius->setText(QString::number(m_logic.m_nRadius));
    // Each choice goes to the logic at once, before OK, so Cancel does not take it back here and a
    // caller has to look at the dialog's result. The connection comes after the preset, which is
    // therefore not sent back.
    connect(m_list, &QComboBox::currentIndexChanged, this, [this](int i) { m_logic.SetSymbolIndex(i); });
}

void CSymbolPropDlg::accept() {
    if (const VecPropInputError e = m_logic.Accept(m_radius->text())) {
        Refuse(e, m_radius, this);
        return;
    }
    QDialog::accept();
}

// ---- Font and colour ------------------------------------------------------------------------

CFontColourDlg::CFontColourDlg(const PlxLogFont& font, COLORREF colour, QWidget* parent)
    : QDialog(parent), m_base(font) {
    setWindowTitle(GetQString(338));
    m_font = new QFontDialog(FontBlockToQFont(font), this);
    // The enclosing dialog has its own OK and Cancel, so the embedded one shows none. A native
    // font dialog cannot be placed inside another window, hence Qt's own.
    m_font->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // Turns the font dialog from a top-level window into a plain child widget that the layout can
    // hold.
    m_font->setWindowFlags(Qt::Widget);
    m_colour = new CColourButton(this);
    m_colour->SetColour(colour);
    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(new QLabel(GetQString(117), this));
    colourRow->addWidget(m_colour);
    colourRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_font);
    layout->addLayout(colourRow);
    layout->addWidget(OkCancel(this));
}

// currentFont is read because the embedded dialog is never accepted itself, which is when
// selectedFont would be set. The font block given at construction goes along as the base of the
// conversion.
PlxLogFont CFontColourDlg::Font() const { return QFontToFontBlock(m_font->currentFont(), m_base); }

COLORREF CFontColourDlg::Colour() const { return m_colour->Colour(); }

// ---- Installing -----------------------------------------------------------------------------

void InstallVectorPropDialogs() {
    VectorPropDialogs& d = VectorPropDialogs::Get();
    d.curve = [](CCurvePropLogic& logic) {
        // The library pointer is read each time the dialog opens, not when the callbacks are
        // installed, so a library set later is the one used.
        CCurvePropDlg dlg(logic, CBezierVector::m_slib, GetMainFrame());
        return dlg.exec() == QDialog::Accepted;
    };
    d.symbol = [](CSymbolPropLogic& logic) {
        CSymbolPropDlg dlg(logic, CPointUnit::m_slib, GetMainFrame());
        return dlg.exec() == QDialog::Accepted;
    };
    d.font = [](PlxLogFont& font, COLORREF& colour) {
        CFontColourDlg dlg(font, colour, GetMainFrame());
        // Cancel returns before the copies, leaving the caller's font and colour unchanged.
        if (dlg.exec() != QDialog::Accepted) return false;
        font = dlg.Font();
        colour = dlg.Colour();
        return true;
    };
}
