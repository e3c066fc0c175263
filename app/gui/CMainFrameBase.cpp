/*
 * Gives documents, views and dialogs one place to reach the main window. The constructor registers
 * the frame as the run's main frame and as the documents' host, and the destructor withdraws both.
 * Host calls from documents are turned into dialogs, a status-bar progress bar, or the virtual
 * update methods. The base versions of the layer, history, zoom and scroll updates just store what
 * was last given, which the accessors read back.
 */
#include "CMainFrameBase.h"

#include "CDocManager.h"
#include "CMessageDlg.h"
#include "CProgressBar.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "document/DocFileUtil.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

namespace {
// A QPointer turns null by itself when the widget is destroyed, so GetMainFrame does not hand out
// a dangling frame.
QPointer<CMainFrameBase> g_mainFrame;
}

CMainFrameBase* GetMainFrame() {
    return g_mainFrame.data();
}

CTessaronView* GetActiveTessaronView() {
    CMainFrameBase* frame = GetMainFrame();
    return frame ? frame->ActiveView() : nullptr;
}

CMainFrameBase::CMainFrameBase(QWidget* parent) : QMainWindow(parent) {
    g_mainFrame = this;
    SetDocumentHost(this);
}

CMainFrameBase::~CMainFrameBase() {
    // Both entries are cleared only if they still name this frame; one registered later stays in
    // place.
    if (g_mainFrame == this)
        g_mainFrame = nullptr;
    if (GetDocumentHost() == this)
        SetDocumentHost(nullptr);
}

// Removed layers are left out of the list, so the document's index must be turned into a row. With
// layers A, B (removed), C and active index 2, the names are A, C, one removed layer lies before
// the active one, and row 1 is selected.
void CMainFrameBase::UpdateLayerList(const QList<LayerListItem>& layers, int activeIndex) {
    m_layerNames.clear();
    m_layerSelection = -1;
    int removedBefore = 0;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (layers[i].removed) {
            if (i < activeIndex)
                ++removedBefore;
            continue;
        }
        m_layerNames.append(layers[i].name);
    }
    // A removed active layer or an index outside the list leaves the selection at -1.
    if (activeIndex >= 0 && activeIndex < layers.size() && !layers[activeIndex].removed)
        m_layerSelection = activeIndex - removedBefore;
}

void CMainFrameBase::UpdateHistoryList(const QStringList& names, int position) {
    m_historyNames = names;
    m_historySelection = (position >= 0 && position < names.size()) ? position : -1;
}

void CMainFrameBase::UpdateNavigator(CTessaronDoc*, int, int) {}

void CMainFrameBase::UpdateCoordGeo() {}

void CMainFrameBase::SetStatusText(const QString& text) {
    statusBar()->showMessage(text);
}

void CMainFrameBase::ShowOptionBars(bool) {}

void CMainFrameBase::ReleaseTool() {
    CToolSettings& tools = CToolSettings::Program();
    // The change is announced while the settings still hold the old tool, so whoever listens can
    // finish work that depends on it. Setting the code first would take that away.
    tools.AnnounceToolChange(0);
    tools.SetToolCode(0);
    tools.SetCursorId(0);
}

void CMainFrameBase::SetZoomSlider(double zoom, bool apply) {
    // The factor is stored in both cases. A view reporting its own zoom passes apply as false,
    // which keeps the report from calling SetZoom on it again.
    m_dSliderZoom = zoom;
    if (apply)
        if (CTessaronView* view = ActiveView())
            view->SetZoom(zoom);
}

void CMainFrameBase::SyncNavigator(int scrollX, int scrollY) {
    m_navigatorScroll = QPoint(scrollX, scrollY);
}

// ---- The documents' host -----------------------------------------------------------------------

namespace {
// A status-bar progress bar as a document's progress report.
class StatusProgress : public IProgressReport {
public:
    // Takes 40 percent of the space left beside the text in pane 0. The bar is a member, so it
    // disappears when the document drops the report object.
    StatusProgress(const QString& text, int maximum) { m_bar.Create(text, 40, maximum, true, 0); }
    void SetRange(int lower, int upper, int step) override { m_bar.SetRange(lower, upper, step); }
    void StepIt() override { m_bar.StepIt(); }

private:
    CProgressBar m_bar;
};
} // namespace

int CMainFrameBase::Message(const QString& text) {
    return ShowMessage(text, this);
}

QString CMainFrameBase::ChooseSaveAsPath(const QString& defaultName, int& filterIndex) {
    const QString filters = docfile::DialogFilter(docfile::SaveAsFilterList());
    const QStringList list = filters.split(QStringLiteral(";;"));
    // The name is proposed with the extension of the chosen type: the dialog replaces what
    // follows the last point with the extension of a type the user picks, so "a.b" alone would
    // become "a.qdx".
    const QString ext = docfile::SaveAsExtensions().value(filterIndex - 1);
    // filterIndex counts from 1. An index outside the list yields an empty extension, and the name
    // is then proposed unchanged.
    const QString proposed = defaultName.isEmpty() || ext.isEmpty() ? defaultName : defaultName + ext;
    QFileDialog dlg(this, GetQString(36), proposed, filters);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true); // the document asks in the program's words
    dlg.selectNameFilter(list.value(filterIndex - 1));
    // An empty path means that the user cancelled; filterIndex then keeps the caller's value.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    // Reports the chosen type back, counted from 1 again: the first filter gives 1, and a filter
    // not found in the list gives 0.
    filterIndex = int(list.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first();
}

QString CMainFrameBase::ChooseLayerFile() {
    return QFileDialog::getOpenFileName(this, GetQString(31), QString(),
                                        docfile::DialogFilter(docfile::LoadLayerFilterList()));
}

// The standard buttons get Chinese texts by hand when the language is 0. The answer is read from
// the button's role, not its text, so both languages share the code below.
DocCloseAnswer CMainFrameBase::AskSaveChanges(const CTessaronDoc& doc) {
    const bool chinese = GetLanguage() == 0;
    QMessageBox box(QMessageBox::Question, GetQString(0),
                    chinese ? QString::fromUtf16(u"是否保存对“%1”的修改?").arg(doc.GetTitle())
                            : QStringLiteral("Save changes to %1?").arg(doc.GetTitle()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    if (chinese) {
        box.button(QMessageBox::Save)->setText(QString::fromUtf16(u"保存"));
        box.button(QMessageBox::Discard)->setText(QString::fromUtf16(u"不保存"));
        box.button(QMessageBox::Cancel)->setText(GetQString(178));
    }
    const int r = box.exec();
    // Closing the box or pressing Esc counts as Cancel, so the document stays open unless the user
    // chooses otherwise.
    return r == QMessageBox::Save      ? DocCloseAnswer::Save
           : r == QMessageBox::Discard ? DocCloseAnswer::Discard
                                       : DocCloseAnswer::Cancel;
}

std::unique_ptr<IProgressReport> CMainFrameBase::BeginProgress(const QString& text, int maximum) {
    return std::make_unique<StatusProgress>(text, maximum);
}

void CMainFrameBase::WaitCursor(bool on) {
    // Qt keeps override cursors on a stack, so each call with true needs one with false, or the
    // wait cursor stays.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CMainFrameBase::LayerListChanged(CTessaronDoc&, const QList<LayerListItem>& layers, int active) {
    UpdateLayerList(layers, active);
}

void CMainFrameBase::HistoryChanged(CTessaronDoc& doc, const QStringList& names, int position) {
    // A document in the background may report too; its history must not replace the one shown for
    // the active document.
    if (ActiveDocument() == &doc)
        UpdateHistoryList(names, position);
}

void CMainFrameBase::NavigatorChanged(CTessaronDoc& doc) {
    UpdateNavigator(&doc, doc.CanvasWidth(), doc.CanvasHeight());
}

void CMainFrameBase::DocumentClosing(CTessaronDoc& doc) {
    // The panels are also emptied when no document is active any more. Closing a background
    // document leaves them to the active one.
    if (ActiveDocument() == &doc || ActiveDocument() == nullptr) {
        UpdateLayerList({}, -1);
        UpdateHistoryList({}, -1);
        UpdateNavigator(nullptr, 0, 0);
    }
}

void CMainFrameBase::AddToRecentFiles(const QString& path) {
    // The document manager is looked up among the frame's child objects; without one the path is
    // not recorded.
    if (auto* docs = findChild<CDocManager*>())
        docs->AddToRecentFiles(path);
}

COLORREF CMainFrameBase::BackgroundColour() const {
    return CToolSettings::Program().BackColor();
}
