/*
 * Asks for the name, size and background of a new image and keeps the size in pixels alongside the
 * number shown in the chosen unit. DoModal fills the controls through OnInitDialog before exec,
 * which matters because the constructor leaves the unit lists empty. Typing runs OnEditChanged,
 * which reads the fields and recomputes the pixels; choosing a unit runs OnUnitChanged, which
 * rewrites the field from the pixels. OK passes through OnOK, and the dialog closes only if that
 * returns true.
 */
#include "CNewImageDlg.h"

#include "CMessageDlg.h"
#include "common/StringTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Both tables are indexed by the position in the unit lists and hold reciprocal factors, so a new
// unit needs an entry in each, at the same place as its list text. Index 2 is the pixel itself.
constexpr double kPixelsPerUnit[3] = {2.835, 28.35, 1.0};
constexpr double kUnitsPerPixel[3] = {0.35273368606701944, 0.035273368606701945, 1.0};
} // namespace

double CNewImageDlg::PixelsPerUnit(int unit) {
    return unit >= 0 && unit < 3 ? kPixelsPerUnit[unit] : 1.0;
}

double CNewImageDlg::UnitsPerPixel(int unit) {
    return unit >= 0 && unit < 3 ? kUnitsPerPixel[unit] : 1.0;
}

CNewImageDlg::CNewImageDlg(QWidget* parent) : QDialog(parent) {
    m_strName = QString::fromUtf16(u"无标题");
    setWindowTitle(GetQString(247));
    auto* layout = new QVBoxLayout(this);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(GetQString(248), this));
    m_editName = new QLineEdit(this);
    nameRow->addWidget(m_editName, 1);
    layout->addLayout(nameRow);

    auto* sizeBox = new QGroupBox(GetQString(249), this);
    auto* sizeForm = new QFormLayout(sizeBox);
    auto* numbers =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), this);
    m_editWidth = new QLineEdit(sizeBox);
    m_editHeight = new QLineEdit(sizeBox);
    m_unitWidth = new QComboBox(sizeBox);
    m_unitHeight = new QComboBox(sizeBox);
    for (QLineEdit* e : {m_editWidth, m_editHeight})
        e->setValidator(numbers);
    auto* wRow = new QHBoxLayout;
    wRow->addWidget(m_editWidth, 1);
    wRow->addWidget(m_unitWidth);
    auto* hRow = new QHBoxLayout;
    hRow->addWidget(m_editHeight, 1);
    hRow->addWidget(m_unitHeight);
    sizeForm->addRow(GetQString(187), wRow);
    sizeForm->addRow(GetQString(188), hRow);
    layout->addWidget(sizeBox);

    auto* backBox = new QGroupBox(GetQString(250), this);
    auto* backRow = new QHBoxLayout(backBox);
    m_radioWhite = new QRadioButton(GetQString(251), backBox);
    m_radioBack = new QRadioButton(GetQString(252), backBox);
    backRow->addWidget(m_radioWhite);
    backRow->addWidget(m_radioBack);
    layout->addWidget(backBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(GetQString(177));
    buttons->button(QDialogButtonBox::Cancel)->setText(GetQString(178));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated fires only when the user picks an entry, so filling the lists in OnInitDialog does
    // not convert anything.
    connect(m_unitWidth, &QComboBox::activated, this, [this](int i) { OnUnitChanged(0, i); });
    connect(m_unitHeight, &QComboBox::activated, this, [this](int i) { OnUnitChanged(1, i); });
    connect(m_editWidth, &QLineEdit::textChanged, this, [this] { OnEditChanged(0); });
    connect(m_editHeight, &QLineEdit::textChanged, this, [this] { OnEditChanged(1); });
    connect(m_radioWhite, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_nFillChoice = 0;
    });
    connect(m_radioBack, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_nFillChoice = 1;
    });
}

// Changing the text emits textChanged, so OnEditChanged takes the pixels from the rounded number
// again: 100 pixels in unit 1 show as 3.53, which gives 3.53 * 28.35, about 100.08.
void CNewImageDlg::SetShown(int axis, double value) {
    (axis == 0 ? m_editWidth : m_editHeight)->setText(QString::asprintf("%.2f", value));
}

void CNewImageDlg::OnInitDialog() {
    m_strName = GetQString(345);
    // Without the flag, setting the width would run ReadBack, which could replace m_fShownHeight
    // with the old text of the height field before it is shown.
    m_bUpdating = true;
    m_editName->setText(m_strName);
    m_editWidth->setText(QString::number(double(m_fShownWidth), 'g', 9));
    m_editHeight->setText(QString::number(double(m_fShownHeight), 'g', 9));
    for (QComboBox* box : {m_unitWidth, m_unitHeight}) {
        box->clear();
        box->addItems({GetQString(346), GetQString(347), GetQString(348)});
        box->setCurrentIndex(2);
    }
    m_radioWhite->setChecked(true);
    m_nFillChoice = 0;
    m_bUpdating = false;
    // The lists now stand at index 2, where one unit is one pixel, so the shown numbers are taken
    // over unchanged.
    m_fPixelWidth = m_fShownWidth;
    m_fPixelHeight = m_fShownHeight;
}

int CNewImageDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Both numbers are checked before anything is stored, so a failure leaves all the fields as they
// were. The limits apply to the numbers as typed, whatever the unit.
bool CNewImageDlg::ReadBack() {
    bool okW = false;
    bool okH = false;
    const double w = m_editWidth->text().toDouble(&okW);
    const double h = m_editHeight->text().toDouble(&okH);
    // The height, as a whole number, lies within 0..100000, the width within 0..1000000.
    if (!okW || !okH || !(w >= 0.0 && w <= 1000000.0) || !(std::trunc(h) >= 0.0 && std::trunc(h) <= 100000.0))
        return false;
    m_fShownWidth = float(w);
    m_fShownHeight = float(h);
    m_strName = m_editName->text();
    return true;
}

void CNewImageDlg::OnUnitChanged(int axis, int unit) {
    if (axis == 0)
        SetShown(0, double(m_fPixelWidth) * UnitsPerPixel(unit));
    else
        SetShown(1, double(m_fPixelHeight) * UnitsPerPixel(unit));
}

void CNewImageDlg::OnEditChanged(int axis) {
    if (m_bUpdating || !ReadBack())
        return;
    if (axis == 0)
        m_fPixelWidth = float(double(m_fShownWidth) * PixelsPerUnit(m_unitWidth->currentIndex()));
    else
        m_fPixelHeight = float(double(m_fShownHeight) * PixelsPerUnit(m_unitHeight->currentIndex()));
}

// ReadBack accepts 0, so the smallest pixel size is tested here. The name edit has no handler, and
// this ReadBack is what picks up a name typed last.
bool CNewImageDlg::OnOK() {
    if (m_fPixelWidth >= 0.001f && m_fPixelHeight >= 0.001f && ReadBack())
        return true;
    ShowMessage(GetQString(93), this);
    return false;
}
