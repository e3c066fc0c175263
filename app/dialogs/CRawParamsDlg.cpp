/*
 * Collects raw-file parameters in one of two forms, chosen at construction, and hands them back as
 * a whole RawParams. Ask builds the dialog from the caller's values, runs it through the hook or
 * modally, and copies Params() back only on acceptance. Radio button ids are the parameter values
 * themselves, so reading a choice needs no lookup.
 */
#include "CRawParamsDlg.h"

#include "CMainFrameBase.h"
#include "common/StringTable.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace {
// An empty hook means that Ask runs the dialog modally. The function-local static is built at
// first use, so a caller during start-up finds it ready.
CRawParamsDlg::RunHook& RunHookSeam() {
    static CRawParamsDlg::RunHook hook;
    return hook;
}

QGroupBox* RadioGroup(QWidget* parent, const QString& title, const QList<std::pair<int, int>>& items,
                      QButtonGroup* group, int checked) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    for (const auto& [stringId, value] : items) {
        auto* b = new QRadioButton(GetQString(stringId).trimmed(), box);
        group->addButton(b, value);
        layout->addWidget(b);
        if (value == checked)
            b->setChecked(true);
    }
    // A value that matches no button, such as interleave 7, would leave the group without a
    // choice; the first button is taken then. In the save form that is the one with value 2.
    if (!group->checkedButton() && !group->buttons().isEmpty())
        group->buttons().first()->setChecked(true);
    return box;
}
} // namespace

CRawParamsDlg::RunHook CRawParamsDlg::SetRunHook(RunHook hook) {
    // The moved-from hook is in an unspecified state until the next line assigns the new one.
    RunHook old = std::move(RunHookSeam());
    RunHookSeam() = std::move(hook);
    return old;
}

CRawParamsDlg::CRawParamsDlg(const RawParams& params, bool forWrite, QWidget* parent)
    : QDialog(parent), m_params(params), m_bForWrite(forWrite) {
    auto* layout = new QVBoxLayout(this);
    m_interleave = new QButtonGroup(this);
    m_dataType = new QButtonGroup(this);
    if (forWrite) {
        // Save form: how the samples are interleaved.
        setWindowTitle(GetQString(528).trimmed());
        layout->addWidget(RadioGroup(this, GetQString(529), {{530, 2}, {531, 1}, {532, 0}}, m_interleave,
                                     params.interleave));
    } else {
        setWindowTitle(GetQString(533).trimmed());
        auto* form = new QFormLayout;
        auto spin = [this](int minimum, int maximum, int value) {
            auto* s = new QSpinBox(this);
            s->setRange(minimum, maximum);
            s->setValue(std::clamp(value, minimum, maximum));
            return s;
        };
        // A width or height of zero or less starts at 1; one above 16777216 (1 << 24) is cut to
        // that.
        m_width = spin(1, 1 << 24, params.width > 0 ? params.width : 1);
        m_height = spin(1, 1 << 24, params.height > 0 ? params.height : 1);
        m_header = spin(0, INT_MAX, params.headerSize);
        m_channels = spin(1, 16, params.channels);
        form->addRow(GetQString(187), m_width);
        form->addRow(GetQString(188), m_height);
        auto* headerRow = new QHBoxLayout;
        headerRow->addWidget(m_header, 1);
        headerRow->addWidget(new QLabel(GetQString(535), this));
        form->addRow(GetQString(534), headerRow);
        form->addRow(GetQString(536), m_channels);
        layout->addLayout(form);
        layout->addWidget(RadioGroup(this, GetQString(537), {{538, 0}, {539, 1}, {540, 2}}, m_interleave,
                                     params.interleave));
        layout->addWidget(RadioGroup(this, GetQString(541),
                                     {{542, 0}, {543, 1}, {544, 2}, {545, 3}, {546, 4}}, m_dataType,
                                     params.dataType));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(GetQString(177));
    buttons->button(QDialogButtonBox::Cancel)->setText(GetQString(178));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Starts from the values given at construction, so the save form returns everything but the
// interleaving unchanged. That form creates no spin boxes and their pointers stay null, which is
// why they are read only in the other form.
RawParams CRawParamsDlg::Params() const {
    RawParams p = m_params;
    // checkedId is -1 when no button is checked; the clamp turns that into 0.
    p.interleave = std::clamp(m_interleave->checkedId(), 0, 2);
    if (!m_bForWrite) {
        p.width = m_width->value();
        p.height = m_height->value();
        p.headerSize = m_header->value();
        p.channels = m_channels->value();
        p.dataType = std::clamp(m_dataType->checkedId(), 0, 4);
    }
    return p;
}

bool CRawParamsDlg::Ask(RawParams& params, bool forWrite) {
    CRawParamsDlg dlg(params, forWrite, GetMainFrame());
    const RunHook& hook = RunHookSeam();
    const bool ok = hook ? hook(dlg) : dlg.exec() == QDialog::Accepted;
    if (ok)
        params = dlg.Params();
    return ok;
}
