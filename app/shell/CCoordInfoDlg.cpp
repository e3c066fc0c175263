/*
 * Shows coordinate texts that a CCoordInfo member produces; the page itself only copies them into
 * labels and passes on the combo choice. SetGeo refills the choices, ShowPoint supplies positions,
 * and OnTypeChanged switches the representation. Labels change with the type, values through
 * Refresh.
 */
#include "CCoordInfoDlg.h"

#include "CMainFrameBase.h"
#include "common/StringTable.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

CCoordInfoDlg::CCoordInfoDlg(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(this)), m_combo(new QComboBox(this)), m_xLabel(new QLabel(this)),
      m_yLabel(new QLabel(this)), m_xValue(new QLabel(this)), m_yValue(new QLabel(this)) {
    setObjectName(QStringLiteral("CoordInfoPage"));
    // The control numbers serve as object names, so a child can be found by its number.
    m_title->setObjectName(QString::number(kTitleId));
    m_combo->setObjectName(QString::number(kTypeComboId));
    m_xLabel->setObjectName(QString::number(kXLabelId));
    m_yLabel->setObjectName(QString::number(kYLabelId));
    m_xValue->setObjectName(QString::number(kXValueId));
    m_yValue->setObjectName(QString::number(kYValueId));
    m_combo->setFocusPolicy(Qt::NoFocus);
    // The map values are right-aligned in ten characters: a fixed-pitch face keeps them lined up.
    QFont fixed(QStringLiteral("monospace"));
    // Lets Qt pick another fixed-pitch face where no family has that name.
    fixed.setStyleHint(QFont::TypeWriter);
    for (QLabel* value : {m_xValue, m_yValue}) {
        value->setFont(fixed);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(m_title, 0, 0, 1, 2);
    grid->addWidget(m_combo, 1, 0, 1, 2);
    grid->addWidget(m_xLabel, 2, 0);
    grid->addWidget(m_xValue, 2, 1);
    grid->addWidget(m_yLabel, 3, 0);
    grid->addWidget(m_yValue, 3, 1);
    grid->setColumnStretch(1, 1);
    // The empty fifth row takes the spare height and keeps the others at the top.
    grid->setRowStretch(4, 1);
    m_title->setText(GetQString(286));
    m_xLabel->setText(m_info.XLabel());
    m_yLabel->setText(m_info.YLabel());
    connect(m_combo, &QComboBox::currentIndexChanged, this, &CCoordInfoDlg::OnTypeChanged);
}

// The returned string ids fill the combo in order, and OnTypeChanged later passes the bare index
// back to m_info, so the items must not be sorted or filtered here.
void CCoordInfoDlg::SetGeo(const GEODataStructure* geo) {
    const QList<int> entries = m_info.SetGeo(geo);
    // Clearing and filling the combo raises currentIndexChanged. The flag keeps OnTypeChanged from
    // setting types and writing to the status bar for these passing states.
    m_filling = true;
    m_combo->clear();
    for (int id : entries)
        m_combo->addItem(GetQString(id));
    m_combo->setCurrentIndex(0);
    m_filling = false;
    m_xLabel->setText(m_info.XLabel());
    m_yLabel->setText(m_info.YLabel());
    m_title->setText(GetQString(115));
    Refresh();
}

// The values are rewritten only when m_info reports true, so other calls leave the labels
// untouched.
void CCoordInfoDlg::ShowPoint(const GEODataStructure* geo, int x, int y) {
    if (m_info.ShowPoint(geo, x, y))
        Refresh();
}

// Index -1 means that nothing is selected and is not a type.
void CCoordInfoDlg::OnTypeChanged(int index) {
    if (m_filling || index < 0)
        return;
    m_info.SetType(index);
    m_xLabel->setText(m_info.XLabel());
    m_yLabel->setText(m_info.YLabel());
    Refresh();
    // Without a main frame the page still updates and only the status text is left out.
    if (CMainFrameBase* frame = GetMainFrame())
        frame->SetStatusText(m_info.GetStatusText());
}

// Leaves the axis labels alone; callers that may have changed the type set those first.
void CCoordInfoDlg::Refresh() {
    m_xValue->setText(m_info.XText());
    m_yValue->setText(m_info.YText());
}

// Reads the label rather than m_info, so the answer is what is on display; the getters below do
// the same.
QString CCoordInfoDlg::XText() const {
    return m_xValue->text();
}

QString CCoordInfoDlg::YText() const {
    return m_yValue->text();
}

QString CCoordInfoDlg::XLabel() const {
    return m_xLabel->text();
}

QString CCoordInfoDlg::YLabel() const {
    return m_yLabel->text();
}

QString CCoordInfoDlg::Title() const {
    return m_title->text();
}
