/*
 * Assembles both pages inside their constructors: the initialiser lists create the child widgets,
 * the bodies give them start values and lay them out in a form. No value is stored or applied
 * here, so a caller presets and reads the widgets through the getters. The pattern list reuses the
 * owner-drawn list of its base class by handing it a painter that forwards to PaintEntry.
 */
#include "CPathPropPages.h"

#include "common/StringTable.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSpinBox>

namespace {

QString PageTitle(const char16_t* chinese, const char* english) {
    return GetLanguage() == 0 ? QString::fromUtf16(chinese) : QString::fromLatin1(english);
}

// The range is set before the value because QSpinBox clamps a value to its current range, which
// starts as 0 to 99.
QSpinBox* RangeBox(int low, int high, int value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

// The entry painter of the pattern list; the library and ids of the symbol list are not used.
void PaintPatternEntry(QPainter& p, const QRect& r, int index, const CSblLib*, const std::vector<int>&) {
    CRgnCombox::PaintEntry(p, r, index);
}

} // namespace

CRgnCombox::CRgnCombox(QWidget* parent) : CLineCombox(&PaintPatternEntry, 20, parent) {
    setObjectName(QStringLiteral("CRgnCombox"));
    // The entries carry no text; only their number counts, since the painter works from the row
    // index.
    AddItems(kEntries);
}

Qt::BrushStyle CRgnCombox::Pattern(int index) {
    static constexpr Qt::BrushStyle kPatterns[kEntries] = {Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
                                                          Qt::FDiagPattern,  Qt::BDiagPattern, Qt::CrossPattern,
                                                          Qt::DiagCrossPattern};
    return index >= 0 && index < kEntries ? kPatterns[index] : Qt::NoBrush;
}

void CRgnCombox::PaintEntry(QPainter& p, const QRect& r, int index) {
    p.save();
    p.fillRect(r, Qt::white);
    // The outline of drawRect reaches one pixel past the width and height, so right and bottom
    // lose 4 where left and top lose 3. A 20 by 20 entry at 0,0 has its frame on pixels 3 to 16,
    // with 3 free on each side.
    const QRect sample = r.adjusted(3, 3, -4, -4);
    p.setPen(Qt::black);
    p.setBrush(QBrush(Qt::black, Pattern(index)));
    p.drawRect(sample);
    p.restore();
}

CBVCurvePPage::CBVCurvePPage(const CSblLib* lineLib, QWidget* parent)
    : QWidget(parent), m_width(RangeBox(1, 9999, 1, this)), m_unit(new QComboBox(this)),
      m_colour(new CColorCombox(this)), m_style(new CLineCombox(this)), m_transparency(RangeBox(0, 255, 0, this)) {
    setWindowTitle(PageTitle(u"线条属性", "Line properties"));
    for (int id : {333, 192, 193, 194, 195})
        m_unit->addItem(GetQString(id));
    // The library must be set first: that fills the id list whose size is added to the dash styles
    // for the entry count.
    m_style->SetLibrary(lineLib);
    m_style->AddItems(CCurvePropLogic::kDashStyles + int(m_style->Ids().size()));
    m_style->setCurrentIndex(0);
    m_colour->SetColour(0);
    auto* form = new QFormLayout(this);
    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(m_width);
    widthRow->addWidget(m_unit);
    form->addRow(GetQString(186), widthRow);
    form->addRow(GetQString(117), m_colour);
    form->addRow(GetQString(203), m_style);
    form->addRow(PageTitle(u"透明度", "Transparency"), m_transparency);
}

CBVFillPPage::CBVFillPPage(QWidget* parent)
    : QWidget(parent), m_pattern(new CRgnCombox(this)), m_background(new CColorCombox(this)),
      m_grid(new CColorCombox(this)), m_backAlpha(RangeBox(0, 255, 0, this)), m_gridAlpha(RangeBox(0, 255, 0, this)),
      m_fill(new QCheckBox(PageTitle(u"填充", "Fill"), this)) {
    setWindowTitle(PageTitle(u"填充属性", "Fill properties"));
    m_pattern->setCurrentIndex(0);
    m_background->SetColour(0xFFFFFF);
    m_grid->SetColour(0);
    auto* form = new QFormLayout(this);
    form->addRow(PageTitle(u"图案", "Pattern"), m_pattern);
    form->addRow(GetQString(252), m_background);
    form->addRow(PageTitle(u"背景透明度", "Background transparency"), m_backAlpha);
    form->addRow(PageTitle(u"网格线颜色", "Grid line colour"), m_grid);
    form->addRow(PageTitle(u"网格线透明度", "Grid line transparency"), m_gridAlpha);
    form->addRow(m_fill);
}
