/*
 * Lets the user pick a folder and hands it back only once it passes the usable-folder check.
 * DoModal builds the dialog on its stack and lends it to the other methods through m_dialog and
 * m_status, which are null outside that call. Highlight changes pass through OnSelChanged into
 * m_folder and the status line. A runner, if set, supplies the answer instead of the user.
 */
#include "CFolderBrowser.h"

#include "common/AppEnvironment.h"
#include "CMessageDlg.h"
#include "document/DocumentHost.h"
#include "common/StringTable.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace {

CFolderBrowser::Runner& RunnerSeam() {
    static CFolderBrowser::Runner runner;
    return runner;
}

QString UnwritableMessage(const QString& folder) {
    return GetLanguage() == 0 ? QString::fromUtf16(u"无法在此文件夹中写入文件，请选择其他文件夹：\n") + folder
                              : QStringLiteral("Files cannot be written in this folder; please choose another one:\n") + folder;
}

} // namespace

CFolderBrowser::Runner CFolderBrowser::SetRunner(Runner runner) {
    Runner old = std::move(RunnerSeam());
    RunnerSeam() = std::move(runner);
    return old;
}

CFolderBrowser::CFolderBrowser(const QString& startFolder, unsigned flags, QWidget* parent)
    : m_startFolder(startFolder), m_flags(flags), m_parent(parent) {}

CFolderBrowser::~CFolderBrowser() = default;

// A path of 36 characters comes out as 38: its first 35 plus three dots.
QString CFolderBrowser::CompactPath(const QString& path) {
    return path.size() <= 35 ? path : path.left(35) + QStringLiteral("...");
}

void CFolderBrowser::SetSelection(const QString& path) {
    if (m_dialog)
        m_dialog->setDirectory(path);
}

void CFolderBrowser::SetStatusText(const QString& text) {
    if (m_status)
        m_status->setText(text);
}

QString CFolderBrowser::StatusText() const {
    return m_status ? m_status->text() : QString();
}

void CFolderBrowser::OnInitialized() {
    SetSelection(m_startFolder);
    SetStatusText(CompactPath(m_startFolder));
}

void CFolderBrowser::OnSelChanged(const QString& path) {
    // Follows the highlight even if the dialog is then cancelled, so GetFolderPath counts only
    // after IDOK.
    m_folder = path;
    SetStatusText(CompactPath(path));
}

int CFolderBrowser::DoModal() {
    m_folder = m_startFolder;
    QFileDialog dialog(m_parent, QStringLiteral("Current Selection"));
    // A native dialog would have no Qt layout to take the status label.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    auto* status = new QLabel(&dialog);
    status->setObjectName(QStringLiteral("FolderStatus"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(status, grid->rowCount(), 0, 1, -1);
    // Both pointers must be set before OnInitialized, whose setters do nothing while they are
    // null.
    m_dialog = &dialog;
    m_status = status;
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [this](const QString& path) { OnSelChanged(path); });
    OnInitialized();

    QString chosen;
    if (const Runner& runner = RunnerSeam()) {
        chosen = runner(*this);
    } else if (dialog.exec() == QDialog::Accepted) {
        // An empty selection gives an empty string, handled below as a cancel.
        chosen = dialog.selectedFiles().value(0);
    }
    // The dialog and its child label die on return, so neither pointer may outlive this call.
    m_dialog = nullptr;
    m_status = nullptr;
    if (chosen.isEmpty())
        return IDCANCEL;
    // Only a folder on disk counts; the undo files need to be written there.
    const QString folder = QDir::cleanPath(QDir(chosen).absolutePath());
    if (!appenv::IsUsableFolder(folder)) {
        ShowMessage(UnwritableMessage(folder), m_parent);
        return IDCANCEL;
    }
    m_folder = folder;
    return IDOK;
}
