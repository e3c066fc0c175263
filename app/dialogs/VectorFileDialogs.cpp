/*
 * Builds the modal windows for exporting vector layers and shapefiles, entering measurement
 * parameters and showing image information, and hands them to the vector commands. Each static Run
 * puts a dialog over the caller's logic object and executes it, or passes it to a run hook when
 * one is set. The export and measurement dialogs copy their fields into the logic on OK; the
 * export logic can refuse with a message id, while the measurement fields are checked here, and a
 * refusal keeps the window open. InstallVectorCommandDialogs connects these Run functions and the
 * file choosers to the command hooks, so it has to run before the commands use them.
 */
#include "VectorFileDialogs.h"

#include "CMainFrameBase.h"
#include "CMessageDlg.h"
#include "input/CToolSettings.h"
#include "common/AppEnvironment.h"
#include "common/StringTable.h"
#include "vectorfiles/VectorCommandUi.h"

#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Holds one hook per type for the life of the program. The type is the only key, so two aliases
// that name the same type would share a slot.
template <class Hook> Hook& Seam() {
    static Hook hook;
    return hook;
}

// The OK button runs onOk and nothing else, so the dialog closes only if onOk calls accept(); this
// is how a refused input keeps it open. Cancel rejects directly. The dialog owns the box and is
// the context of both connections.
QDialogButtonBox* OkCancel(QDialog* dlg, const std::function<void()>& onOk) {
    auto* box = new QDialogButtonBox(dlg);
    QPushButton* ok = box->addButton(GetQString(177), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(GetQString(178), QDialogButtonBox::RejectRole);
    QObject::connect(ok, &QPushButton::clicked, dlg, onOk);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    return box;
}

// Writes with a decimal point whatever the system locale, as ReadBack expects when it parses the
// text again. Twelve significant digits are kept, so a longer value comes back rounded:
// 0.12345678901234 is shown as 0.123456789012.
QString Number(double v) {
    return QLocale::c().toString(v, 'g', 12);
}

} // namespace

// ---- Export vector layers -------------------------------------------------------------------

CExportVectorDlg::CExportVectorDlg(CExportVectorLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
    setWindowTitle(GetQString(33));
    auto* layout = new QVBoxLayout(this);
    auto* layers = new QGroupBox(GetQString(306), this);
    auto* ll = new QVBoxLayout(layers);
    m_list = new QListWidget(layers);
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    // List rows follow logic.names, and OnOK stores each selection under the same index.
    m_list->addItems(logic.names);
    ll->addWidget(m_list);
    layout->addWidget(layers);
    auto* kind = new QGroupBox(GetQString(307), this);
    auto* kl = new QHBoxLayout(kind);
    m_vpf = new QRadioButton(QStringLiteral("vpf"), kind);
    m_shp = new QRadioButton(QStringLiteral("shp"), kind);
    // The choice starts at vpf, whatever logic.vpfChosen holds.
    m_vpf->setChecked(true);
    kl->addWidget(m_vpf);
    kl->addWidget(m_shp);
    layout->addWidget(kind);
    layout->addWidget(OkCancel(this, [this] { OnOK(); }));
}

// Copies the choices into the logic first, because Accept judges them there. A nonzero result is
// the string id of the reason for refusing; the dialog then stays open and the next OK overwrites
// the choices.
void CExportVectorDlg::OnOK() {
    m_logic.vpfChosen = m_vpf->isChecked();
    // Sized afresh on each OK, so no selection from a refused attempt is left over.
    m_logic.selected.assign(size_t(m_list->count()), false);
    for (int i = 0; i < m_list->count(); ++i)
        m_logic.selected[size_t(i)] = m_list->item(i)->isSelected();
    if (const int msg = m_logic.Accept(m_flags)) {
        ShowMessage(GetQString(msg), this);
        return;
    }
    accept();
}

namespace {
CMeasureParamDlg::HelpOpener& HelpOpenerSeam() {
    static CMeasureParamDlg::HelpOpener opener;
    return opener;
}
} // namespace

// Returns the former opener so that a caller can put it back. Setting an empty one returns OnHelp
// to the desktop's own handler.
CMeasureParamDlg::HelpOpener CMeasureParamDlg::SetHelpOpener(HelpOpener opener) {
    HelpOpener old = std::move(HelpOpenerSeam());
    HelpOpenerSeam() = std::move(opener);
    return old;
}

// The relative path is appended without a separator, so ProgramFolder() has to end in one. The
// fragment names a place within the page and is not part of toLocalFile(), which lets OnHelp test
// for the plain file.
QUrl CMeasureParamDlg::HelpUrl() {
    // The measuring page of the program's own help, beside the executable.
    QUrl url = QUrl::fromLocalFile(appenv::ProgramFolder() + QStringLiteral("help/measure.html"));
    url.setFragment(QStringLiteral("use"));
    return url;
}

void CMeasureParamDlg::OnHelp() {
    const QUrl url = HelpUrl();
    const QString missing = GetLanguage() == 0 ? QString::fromUtf16(u"无法打开帮助文件：")
                                               : QStringLiteral("The help file cannot be opened: ");
    // A missing page is reported with its path before an opener is tried; an opener that returns
    // false leads to the same message.
    if (!QFileInfo(url.toLocalFile()).isFile()) {
        ShowMessage(missing + url.toLocalFile(), this);
        return;
    }
    const HelpOpener& opener = HelpOpenerSeam();
    if (!(opener ? opener(url) : QDesktopServices::openUrl(url)))
        ShowMessage(missing + url.toLocalFile(), this);
}

// Returns the previous hook, so a caller can restore it afterwards; an empty hook brings back the
// real exec().
CExportVectorDlg::RunHook CExportVectorDlg::SetRunHook(RunHook hook) {
    return std::exchange(Seam<RunHook>(), std::move(hook));
}

// The dialog keeps a reference to the logic and lives only for this call. True means accepted, or
// whatever the hook answers in place of exec().
bool CExportVectorDlg::Run(CExportVectorLogic& logic) {
    CExportVectorDlg dlg(logic, GetMainFrame());
    const RunHook& hook = Seam<RunHook>();
    return hook ? hook(dlg) : dlg.exec() == QDialog::Accepted;
}

// ---- Export shapefiles ----------------------------------------------------------------------

CExportShpDlg::CExportShpDlg(CExportShpLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
    setWindowTitle(GetQString(331));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(GetQString(332), this);
    auto* grid = new QGridLayout(group);
    // The row index is cast to CExportShpLogic::Kind in OnBrowse, so the labels must keep the
    // order of that enum.
    const QString labels[3] = {QString::fromUtf16(u"点"), GetQString(334), GetQString(335)};
    for (int k = 0; k < 3; ++k) {
        m_check[k] = new QCheckBox(labels[k], group);
        m_edit[k] = new QLineEdit(group);
        m_browse[k] = new QPushButton(QStringLiteral("..."), group);
        grid->addWidget(m_check[k], k, 0);
        grid->addWidget(m_edit[k], k, 1);
        grid->addWidget(m_browse[k], k, 2);
        // The flag reaches the logic at once, while the path text waits for ReadBack. The signal
        // also comes from setChecked in ShowFields, where it merely writes back the value just
        // shown.
        connect(m_check[k], &QCheckBox::toggled, this, [this, k](bool on) {
            m_logic.exportOn[k] = on;
            m_edit[k]->setEnabled(on);
            m_browse[k]->setEnabled(on);
        });
        connect(m_browse[k], &QPushButton::clicked, this, [this, k] { OnBrowse(k); });
    }
    layout->addWidget(group);
    layout->addWidget(OkCancel(this, [this] { OnOK(); }));
    ShowFields();
}

void CExportShpDlg::ReadBack() {
    for (int k = 0; k < 3; ++k) {
        m_logic.exportOn[k] = m_check[k]->isChecked();
        m_logic.paths[k] = m_edit[k]->text();
    }
}

// The reverse of ReadBack: overwrites the three rows from the logic, so text that has not been
// read back is lost.
void CExportShpDlg::ShowFields() {
    for (int k = 0; k < 3; ++k) {
        m_check[k]->setChecked(m_logic.exportOn[k]);
        m_edit[k]->setText(m_logic.paths[k]);
        // Set here as well as in the toggled handler, because setChecked sends no signal when the
        // state is unchanged. A new box starts unchecked, and a kind that is off would otherwise
        // keep its edit enabled.
        m_edit[k]->setEnabled(m_logic.exportOn[k]);
        m_browse[k]->setEnabled(m_logic.exportOn[k]);
    }
}

// An empty name means the chooser was cancelled, and nothing changes. Otherwise the order matters:
// the fields go into the logic, Browse works on them there, and ShowFields then redraws the three
// rows with whatever it changed.
void CExportShpDlg::OnBrowse(int kind) {
    const BrowseHook& hook = Seam<BrowseHook>();
    const QString chosen = hook ? hook()
                                : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                               QStringLiteral("Bin Files(*.shp)"), nullptr,
                                                               QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;
    ReadBack(); // typed paths survive
    m_logic.Browse(CExportShpLogic::Kind(kind), chosen);
    ShowFields();
}

// Paths typed by hand reach the logic only through this ReadBack, so it has to come before Accept.
// As in the layer export, a nonzero result is a string id and the dialog stays open.
void CExportShpDlg::OnOK() {
    ReadBack();
    if (const int msg = m_logic.Accept()) {
        ShowMessage(GetQString(msg), this);
        return;
    }
    accept();
}

CExportShpDlg::RunHook CExportShpDlg::SetRunHook(RunHook hook) {
    return std::exchange(Seam<RunHook>(), std::move(hook));
}

CExportShpDlg::BrowseHook CExportShpDlg::SetBrowseHook(BrowseHook hook) {
    return std::exchange(Seam<BrowseHook>(), std::move(hook));
}

bool CExportShpDlg::Run(CExportShpLogic& logic) {
    CExportShpDlg dlg(logic, GetMainFrame());
    const RunHook& hook = Seam<RunHook>();
    return hook ? hook(dlg) : dlg.exec() == QDialog::Accepted;
}

// ---- Measurement parameters -----------------------------------------------------------------

CMeasureParamDlg::CMeasureParamDlg(CMeasureParamLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
    setWindowTitle(GetQString(287));
    auto* layout = new QVBoxLayout(this);
    auto* modeBox = new QGroupBox(GetQString(296), this);
    auto* ml = new QHBoxLayout(modeBox);
    m_vertical = new QRadioButton(GetQString(293), modeBox);
    m_oblique = new QRadioButton(GetQString(294), modeBox);
    ml->addWidget(m_vertical);
    ml->addWidget(m_oblique);
    layout->addWidget(modeBox);
    for (auto& e : m_edits)
        e = new QLineEdit(this);
    // The edits are created under the dialog and the unit labels without a parent; adding the row
    // to the form hands both to the group box that holds it.
    auto row = [](QFormLayout* form, const QString& label, QLineEdit* edit, const QString& unit) {
        auto* h = new QHBoxLayout;
        h->addWidget(edit);
        if (!unit.isEmpty())
            h->addWidget(new QLabel(unit));
        form->addRow(label, h);
    };
    auto* vertical = new QGroupBox(GetQString(297), this);
    auto* vf = new QFormLayout(vertical);
    m_custom = new QCheckBox(GetQString(304), vertical);
    vf->addRow(m_custom);
    row(vf, GetQString(298), m_edits[kResolution], GetQString(300));
    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(new QLabel(QStringLiteral("1:")));
    scaleRow->addWidget(m_edits[kScale]);
    vf->addRow(GetQString(299), scaleRow);
    row(vf, GetQString(301), m_edits[kScanDpi], QStringLiteral("dpi"));
    layout->addWidget(vertical);
    auto* oblique = new QGroupBox(GetQString(295), this);
    auto* of = new QFormLayout(oblique);
    row(of, GetQString(288), m_edits[kFlyHeight], GetQString(302));
    row(of, GetQString(289), m_edits[kAzimuth], GetQString(328));
    row(of, GetQString(290), m_edits[kLongitude], GetQString(328));
    row(of, GetQString(291), m_edits[kLatitude], GetQString(328));
    row(of, GetQString(292), m_edits[kTilt], GetQString(328));
    layout->addWidget(oblique);
    QDialogButtonBox* buttons = OkCancel(this, [this] { OnOK(); });
    m_help = buttons->addButton(GetQString(305), QDialogButtonBox::HelpRole);
    m_help->setObjectName(QStringLiteral("MeasureHelp"));
    connect(m_help, &QPushButton::clicked, this, &CMeasureParamDlg::OnHelp);
    layout->addWidget(buttons);

    const MeasureParams& v = logic.values;
    // Indexed by Field, so the order must match that enum, the targets in ReadBack and
    // kParamRanges. Latitude comes before longitude here, although the form shows them the other
    // way round.
    const double shown[kFieldCount] = {v.azimuth, v.flyHeight, v.projLat, v.projLon, v.tilt, v.pixelSize, v.scale, v.scanDpi};
    for (int f = 0; f < kFieldCount; ++f)
        m_edits[f]->setText(Number(shown[f]));
    m_custom->setChecked(v.customScale);
    // Uses clicked, not toggled, so the setChecked call in ApplyEnables does not come back in
    // here.
    connect(m_vertical, &QRadioButton::clicked, this, [this] {
        m_logic.mode = 0;
        ApplyEnables();
    });
    connect(m_oblique, &QRadioButton::clicked, this, [this] {
        m_logic.mode = 1;
        ApplyEnables();
    });
    connect(m_custom, &QCheckBox::clicked, this, [this] { ApplyEnables(); });
    // Must come after the check box is set: ApplyEnables reads the fields back, and an unset box
    // would overwrite customScale with false.
    ApplyEnables();
}

namespace {

// The values each measurement parameter takes: beyond them (and for infinities and NaN) the
// measurement shows nonsense. lowOpen: the low end itself is refused (a flying height, scale or
// scan resolution of 0); a resolution of 0 means "not set" and is taken.
struct ParamRange {
    double low, high;
    bool lowOpen, highOpen;
};
// One row per Field value, in enum order. The open ends at the obliquity refuse exactly -90 and 90
// but take 89.9.
constexpr ParamRange kParamRanges[CMeasureParamDlg::kFieldCount] = {
    {-360.0, 360.0, false, false}, // azimuth, degrees
    {0.0, 1.0e7, true, false},     // flying height, metres
    {-90.0, 90.0, false, false},   // latitude of the projection point
    {-360.0, 360.0, false, false}, // longitude of the projection point
    {-90.0, 90.0, true, true},     // centre obliquity
    {0.0, 1.0e6, false, false},    // resolution, metres per pixel
    {0.0, 1.0e9, true, false},     // scale denominator
    {0.0, 1.0e6, true, false},     // scan resolution, dpi
};

// Infinities and NaN are refused before the ends are compared.
bool InRange(double d, const ParamRange& r) {
    if (!std::isfinite(d))
        return false;
    const bool lowOk = r.lowOpen ? d > r.low : d >= r.low;
    const bool highOk = r.highOpen ? d < r.high : d <= r.high;
    return lowOk && highOk;
}

// Chinese for language 0, English otherwise. The second wording says "greater than", so it fits
// only ranges whose low end is open, as it is in each table row with an open end. The flying
// height gives "greater than 0 and at most 10000000".
QString RangeMessage(const ParamRange& r) {
    const QString lo = QLocale::c().toString(r.low, 'g', 10), hi = QLocale::c().toString(r.high, 'g', 10);
    if (GetLanguage() == 0) {
        if (!r.lowOpen && !r.highOpen)
            return QString::fromUtf16(u"请输入 %1 到 %2 之间的数。").arg(lo, hi);
        return QString::fromUtf16(u"请输入大于 %1 且%2 %3 的数。")
            .arg(lo, r.highOpen ? QString::fromUtf16(u"小于") : QString::fromUtf16(u"不大于"), hi);
    }
    if (!r.lowOpen && !r.highOpen)
        return QStringLiteral("Please enter a number from %1 to %2.").arg(lo, hi);
    return QStringLiteral("Please enter a number greater than %1 and %2 %3.")
        .arg(lo, r.highOpen ? QStringLiteral("less than") : QStringLiteral("at most"), hi);
}

} // namespace

// Works on a copy of the values and stores it at the end. With report, the first bad field shows a
// message, gets the focus and returns false, leaving the logic's values untouched. Without report,
// bad fields are skipped, the good ones are stored and the result is true.
bool CMeasureParamDlg::ReadBack(bool report) {
    MeasureParams v = m_logic.values;
    double* targets[kFieldCount] = {&v.azimuth, &v.flyHeight, &v.projLat, &v.projLon,
                                    &v.tilt,    &v.pixelSize, &v.scale,   &v.scanDpi};
    for (int f = 0; f < kFieldCount; ++f) {
        bool ok = false;
        const double d = QLocale::c().toDouble(m_edits[f]->text().trimmed(), &ok);
        // A field the user cannot edit in this mode keeps its value; an editable one must be
        // in its range.
        const bool inRange = ok && InRange(d, kParamRanges[f]);
        // Text that is no number is refused even in a disabled field, while the range counts only
        // for enabled ones. A scale of 0 is thus refused while it can be edited and stored as it
        // stands while it cannot.
        if (!inRange && (!ok || m_edits[f]->isEnabled())) {
            if (report) {
                ShowMessage(!ok ? (GetLanguage() == 0 ? QString::fromUtf16(u"请输入一个数。")
                                                      : QStringLiteral("Please enter a number."))
                                : RangeMessage(kParamRanges[f]),
                            this);
                m_edits[f]->setFocus();
                m_edits[f]->selectAll();
                return false;
            }
            continue;
        }
        *targets[f] = d;
    }
    v.customScale = m_custom->isChecked();
    m_logic.values = v;
    return true;
}

void CMeasureParamDlg::ApplyEnables() {
    (m_logic.mode ? m_oblique : m_vertical)->setChecked(true);
    // Runs before GetEnables so that the logic knows the current tick of the custom box, and
    // before the setEnabled calls so that each field is judged by the state it had while it was
    // edited. It is silent, since a mode change should not stop at a half-typed number.
    ReadBack(false);
    const CMeasureParamLogic::Enables e = m_logic.GetEnables();
    for (Field f : {kAzimuth, kFlyHeight, kLatitude, kLongitude, kTilt})
        m_edits[f]->setEnabled(e.oblique);
    m_custom->setEnabled(e.custom);
    m_edits[kResolution]->setEnabled(e.resolution);
    m_edits[kScale]->setEnabled(e.scale);
    // The scan resolution has no flag of its own; it is enabled together with the scale.
    m_edits[kScanDpi]->setEnabled(e.scale);
}

void CMeasureParamDlg::OnOK() {
    if (!ReadBack(true))
        return;
    accept();
}

CMeasureParamDlg::RunHook CMeasureParamDlg::SetRunHook(RunHook hook) {
    return std::exchange(Seam<RunHook>(), std::move(hook));
}

// Mode clicks and ApplyEnables write to the logic while the dialog is open, so a caller has to go
// by the result and not by whether the values changed.
bool CMeasureParamDlg::Run(CMeasureParamLogic& logic) {
    CMeasureParamDlg dlg(logic, GetMainFrame());
    const RunHook& hook = Seam<RunHook>();
    return hook ? hook(dlg) : dlg.exec() == QDialog::Accepted;
}

// ---- Image information ----------------------------------------------------------------------

CImageInfoDlg::CImageInfoDlg(const CImageInfoLogic& info, QWidget* parent) : QDialog(parent) {
    setWindowTitle(GetQString(525));
    auto* layout = new QVBoxLayout(this);
    // Each row's number serves twice: as the string id of its label and as the key under which
    // FieldText finds the edit. The values are copied into read-only edits, so the dialog shows
    // the state at the time it was built.
    auto group = [&](int title, std::initializer_list<std::pair<int, QString>> rows) {
        auto* box = new QGroupBox(GetQString(title), this);
        auto* form = new QFormLayout(box);
        for (const auto& [label, text] : rows) {
            auto* edit = new QLineEdit(text, box);
            edit->setReadOnly(true);
            form->addRow(GetQString(label), edit);
            m_fields.emplace_back(label, edit);
        }
        layout->addWidget(box);
    };
    group(317, {{311, info.imageName}, {319, QString::number(info.width)}, {320, QString::number(info.height)}});
    group(524, {{309, info.projection}, {308, info.datum}, {310, info.ellipsoid}, {312, info.mapUnit}});
    group(318, {{321, Number(info.resolutionX)},
                {322, Number(info.resolutionY)},
                {313, Number(info.topLeftX)},
                {315, Number(info.topLeftY)},
                {314, Number(info.bottomRightX)},
                {316, Number(info.bottomRightY)}});
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* help = buttons->addButton(GetQString(28), QDialogButtonBox::HelpRole);
    help->setEnabled(false);
    QPushButton* close = buttons->addButton(GetQString(523), QDialogButtonBox::RejectRole);
    // The only live button rejects, the same end as Escape; Run ignores the result because there
    // is nothing to accept.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Returns an empty string for an unknown label, which looks the same as a field that is empty.
QString CImageInfoDlg::FieldText(int labelId) const {
    for (const auto& [id, edit] : m_fields)
        if (id == labelId)
            return edit->text();
    return QString();
}

CImageInfoDlg::RunHook CImageInfoDlg::SetRunHook(RunHook hook) {
    return std::exchange(Seam<RunHook>(), std::move(hook));
}

void CImageInfoDlg::Run(CImageInfoLogic& info) {
    CImageInfoDlg dlg(info, GetMainFrame());
    if (const RunHook& hook = Seam<RunHook>())
        hook(dlg);
    else
        dlg.exec();
}

// ---- Installation ---------------------------------------------------------------------------

void InstallVectorCommandDialogs() {
    // The hooks are plain functions and lambdas without captures, so they hold no object that
    // could go away. The main frame is looked up when a chooser opens, not at installation.
    vecui::Hooks& ui = vecui::Ui();
    // A cancelled chooser returns an empty string, here and in saveVpfFile.
    ui.openVectorFile = [] {
        return QFileDialog::getOpenFileName(GetMainFrame(), QString(), QString(),
                                            QStringLiteral("KOVA Files(*.vpf);;Shape Files(*.shp)"));
    };
    // The document asks before it overwrites (its name may differ from the chosen one).
    ui.saveVpfFile = [] {
        return QFileDialog::getSaveFileName(GetMainFrame(), QString(), QString(), QStringLiteral("KOVA Files(*.vpf)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    // These point at the Run functions, so a run hook set on a dialog also takes effect when a
    // command opens it.
    ui.exportLayers = &CExportVectorDlg::Run;
    ui.exportShp = &CExportShpDlg::Run;
    ui.measureParams = &CMeasureParamDlg::Run;
    ui.imageInfo = &CImageInfoDlg::Run;
    // Reads the program's tool settings on each call, so a changed width or colour counts from the
    // next call on. Members of PathStyle that are not set here keep their defaults.
    ui.pathStyle = [] {
        const CToolSettings& t = CToolSettings::Program();
        shpio::PathStyle s;
        s.width = t.LineWidth();
        s.line = t.ForeColor();
        s.fill = t.BackColor();
        return s;
    };
}
