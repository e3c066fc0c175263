/*
 * Creates, opens, saves and closes one image document, whose layers live in m_imageManager, and
 * ties its undo history to the view and the main window. New and opened documents start an undo
 * file and set m_bLoaded once they are ready, which enables the commands. A save that writes a
 * file goes through DoSave, which fills a temporary sibling and renames it over the target.
 * Replaceable functions for loading, writing and asking the user are static and so shared by all
 * documents. The view and the main window may both be absent, so they are looked up and tested at
 * each use.
 */
#include "CTessaronDoc.h"

#include "CGeometryCommands.h"
#include "AppEnvironment.h"
#include "CChildFrame.h"
#include "CDocManager.h"
#include "CMessageDlg.h"
#include "CProgressBar.h"
#include "CTessaronView.h"
#include "CommandIds.h"
#include "DocFileUtil.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "StringTable.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <new>
#include <vector>

// Counts from 1 and is shared by all documents, so the next Save As starts with the last filter
// used.
int g_nSaveAsFilterIndex = 1;

namespace {

enum : int {
    kStrCaption = 0,
    kStrFileExists = 76,
    kStrMemory = 88,
    kStrWrongSize = 93,
    kStrBackground = 113,
};

constexpr int kStripRows = 256;
constexpr int kUndoLoadLayer = 67;

// The static inside the function is built on first use, so a setter works even during start-up of
// other static objects. The loader is never empty, since SetLoader puts the default back; the
// functions below may be empty, which selects the built-in behaviour.
CTessaronDoc::Loader& CurrentLoader() {
    static CTessaronDoc::Loader loader = &CTessaronDoc::ReadWithImageManager;
    return loader;
}
CTessaronDoc::SaveAsChooser& SaveAsChooserSeam() {
    static CTessaronDoc::SaveAsChooser chooser;
    return chooser;
}
CTessaronDoc::LayerChooser& LayerChooserSeam() {
    static CTessaronDoc::LayerChooser chooser;
    return chooser;
}
CTessaronDoc::CloseQuestion& CloseQuestionSeam() {
    static CTessaronDoc::CloseQuestion question;
    return question;
}
CTessaronDoc::Writer& WriterSeam() {
    static CTessaronDoc::Writer writer;
    return writer;
}
CTessaronDoc::RawParamsAsker& RawAskerSeam() {
    static CTessaronDoc::RawParamsAsker asker;
    return asker;
}

// Null without a main window; the dialogs then simply have no parent.
QWidget* DialogParent() {
    return GetMainFrame();
}

// "save error", with the reason when the data model gave one.
void ShowSaveError(const QString& reason) {
    QString text = QStringLiteral("save error");
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    ShowMessage(text, DialogParent());
}

// A status-bar progress bar driven by the image manager's progress reports for the lifetime of
// one file operation. A hook already set on the manager keeps getting the reports after the bar
// has stepped, and is put back at the end; the bar's destructor hides it and restores the pane,
// also when the operation fails.
class FileProgress {
public:
    // The old hook is saved before the new one replaces it. The new hook captures this, so the
    // object must stay in place while the manager can call it, which is why copying is off.
    FileProgress(CImageManager& manager, int textId) : m_manager(manager), m_outer(manager.GetProgress()) {
        m_bar.Create(GetQString(textId), 40, 100, true, 0);
        manager.SetProgress([this](int done, int total) { return Advance(done, total); });
    }
    // The body runs before the members are destroyed, so the manager has lost its link to this
    // object by the time the bar goes away.
    ~FileProgress() { m_manager.SetProgress(std::move(m_outer)); }
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

private:
    bool Advance(int done, int total) {
        if (total > 0) {
            // A new total starts the bar afresh. After a total of 50, reports of 10 and then 25
            // give 10 steps and then 15; a count that goes backwards gives none. m_total starts at
            // 100 to match the range given to Create.
            if (total != m_total) {
                m_bar.SetRange(0, total, 1);
                m_total = total;
                m_done = 0;
            }
            // One step at a time: stepping lets the window repaint now and then.
            for (const int target = std::clamp(done, 0, total); m_done < target; ++m_done)
                m_bar.StepIt();
        }
        // The manager gets the outer hook's answer, or true when there is none.
        return m_outer ? m_outer(done, total) : true;
    }

    CImageManager& m_manager;
    PlxProgressFn m_outer;
    CProgressBar m_bar;
    int m_total = 100;
    int m_done = 0;
};

QString OpenFailed(const QString& path, const QString& reason) {
    QString text = CDocManager::OpenFailedMessage(path);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

// A new, unused name next to the target (same folder, same extension), or empty when the
// folder takes no new file.
QString SiblingTemp(const QString& target) {
    const QFileInfo fi(target);
    // The extension is kept because this path is all the writer is told about the target.
    const QString ext = docfile::ExtensionOf(fi.fileName());
    QTemporaryFile probe(fi.absoluteDir().filePath(QStringLiteral(".") + fi.completeBaseName() +
                                                   QStringLiteral(".save-XXXXXX") + ext));
    // The created file stays on disk to reserve the name, so the caller must rename or remove it.
    probe.setAutoRemove(false);
    if (!probe.open())
        return QString();
    const QString name = probe.fileName();
    probe.close();
    return name;
}

} // namespace

CTessaronDoc::CTessaronDoc(QObject* parent)
    : QObject(parent), m_nLanguageIndex(g_nLanguage), m_undo({}, UndoFileConfig()) {
    m_imageManager.SetIndexLang(g_nLanguage);
    // The asker is looked up at each call, so one set after this document was built still takes
    // effect. Without one the request is answered with false.
    m_imageManager.m_rawParams = [](RawParams& p, bool forWrite) {
        const RawParamsAsker& asker = RawAskerSeam();
        return asker ? asker(p, forWrite) : false;
    };
    // Every undo call acts on this document's own m_undoTarget, whatever the call holds.
    m_undoList.SetTarget([this](const CUndoCall&) -> CUndoRasterTarget* { return &m_undoTarget; });
    m_undoList.Register(m_undo.Dispatch());
    CGeometryCommands::RegisterUndo(m_undo.Dispatch());
    m_undo.SetHooks(MakeUndoHooks());
    // The counter lives in the main window, so documents built while it exists share one
    // numbering.
    if (CMainFrameBase* frame = GetMainFrame())
        m_undo.SetFileCounter(&frame->m_nUndoFileNumber);
}

// Also covers a document destroyed without OnCloseDocument.
CTessaronDoc::~CTessaronDoc() {
    m_undo.CloseUndoFile();
}

// Builds the callbacks through which the undo history reaches the user interface. Several capture
// this, which holds because m_undo is a member of the same document.
CUndoHistory::Hooks CTessaronDoc::MakeUndoHooks() {
    CUndoHistory::Hooks h;
    h.getString = [](int id) { return GetQString(id); };
    h.message = [](int id) { return ShowMessage(GetQString(id), DialogParent()) == IDOK; };
    h.updateHistoryList = [this](const QStringList& names, int pos) {
        CMainFrameBase* frame = GetMainFrame();
        // The history list is shared by all documents; without this test a document in the
        // background would overwrite the active one's steps.
        if (frame && frame->ActiveDocument() == this)
            frame->UpdateHistoryList(names, pos);
    };
    h.setModified = [this] { SetModifiedFlag(true); };
    h.handlerTarget = [this]() -> std::pair<CTessaronView*, CTessaronDoc*> { return {GetView(), this}; };
    h.stepsCleared = [this] { m_undoList.ClearHolders(); };
    h.waitCursor = [](bool on) {
        // Qt stacks override cursors, so each call with true needs one with false.
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    return h;
}

// Returns the previous loader so that the caller can put it back. An empty argument selects the
// built-in one, which lets OnOpenDocument call the loader without a test.
CTessaronDoc::Loader CTessaronDoc::SetLoader(Loader loader) {
    Loader old = std::move(CurrentLoader());
    CurrentLoader() = loader ? std::move(loader) : Loader(&CTessaronDoc::ReadWithImageManager);
    return old;
}

// An empty chooser brings back the file dialog in OnFileSaveAs.
CTessaronDoc::SaveAsChooser CTessaronDoc::SetSaveAsChooser(SaveAsChooser chooser) {
    SaveAsChooser old = std::move(SaveAsChooserSeam());
    SaveAsChooserSeam() = std::move(chooser);
    return old;
}

CTessaronDoc::LayerChooser CTessaronDoc::SetLayerChooser(LayerChooser chooser) {
    LayerChooser old = std::move(LayerChooserSeam());
    LayerChooserSeam() = std::move(chooser);
    return old;
}

CTessaronDoc::CloseQuestion CTessaronDoc::SetCloseQuestion(CloseQuestion question) {
    CloseQuestion old = std::move(CloseQuestionSeam());
    CloseQuestionSeam() = std::move(question);
    return old;
}

CTessaronDoc::Writer CTessaronDoc::SetWriter(Writer writer) {
    Writer old = std::move(WriterSeam());
    WriterSeam() = std::move(writer);
    return old;
}

void CTessaronDoc::SetRawParamsAsker(RawParamsAsker asker) {
    RawAskerSeam() = std::move(asker);
}

CUndoFile::Config& CTessaronDoc::UndoFileConfig() {
    static CUndoFile::Config config;
    return config;
}

NewImageParams& CTessaronDoc::NewImageSettings() {
    static NewImageParams params;
    return params;
}

// Asked afresh at each use, so a changed folder applies from the next new, opened or added image.
// Pixel files and the undo file both go here, and OnNewDocument measures free space in the same
// place.
QString CTessaronDoc::CurrentUndoFolder() {
    CMainFrameBase* frame = GetMainFrame();
    if (frame && !frame->m_strUndoPath.isEmpty())
        return appenv::WithSlash(frame->m_strUndoPath);
    return appenv::DefaultUndoFolder();
}

// Must run before the manager creates or reads an image, so that its temporary files land in the
// current folder.
void CTessaronDoc::PrepareImageManager() {
    m_imageManager.SetTmpFolder(CurrentUndoFolder());
}

void CTessaronDoc::SetTitle(const QString& title) {
    if (title == m_strTitle)
        return;
    m_strTitle = title;
    emit titleChanged();
}

// Stores an absolute path, so a later change of working directory does not affect Save. Opening
// passes false for addToRecent and a finished save passes true.
void CTessaronDoc::SetPathName(const QString& path, bool addToRecent) {
    m_strPathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
    if (!addToRecent)
        return;
    CMainFrameBase* frame = GetMainFrame();
    if (!frame)
        return;
    if (auto* docs = frame->findChild<CDocManager*>())
        docs->AddToRecentFiles(m_strPathName);
}

void CTessaronDoc::SetModifiedFlag(bool modified) {
    m_bModified = modified;
}

// A missing layer is listed as removed instead of being left out, so that positions in the list
// stay equal to layer numbers; UpdateLayerList depends on that for the active index.
QList<LayerListItem> CTessaronDoc::LayerListItems() const {
    QList<LayerListItem> items;
    for (int i = 0; i < m_imageManager.GetLayerCount(); ++i) {
        const CQlvLayer* l = m_imageManager.GetLayer(i);
        items.append(LayerListItem{l ? l->m_strName : QString(), !l || l->m_bRemoved});
    }
    return items;
}

// The parent object must be the child frame; with another parent, or none, there is no view.
CTessaronView* CTessaronDoc::GetView() const {
    auto* frame = qobject_cast<CChildFrame*>(parent());
    return frame ? frame->GetActiveView() : nullptr;
}

void CTessaronDoc::UpdateAllViews() {
    if (CTessaronView* view = GetView())
        view->OnUpdate();
}

// ---- New canvas -------------------------------------------------------------------------------

bool CTessaronDoc::OnNewDocument() {
    const NewImageParams params = NewImageSettings();
    // Sizes are truncated to whole pixels; less than one pixel, a size beyond what a channel can
    // hold, or NaN, is refused before anything is made.
    const float fw = params.pixelWidth;
    const float fh = params.pixelHeight;
    // Comparisons with NaN are false, so the negated form refuses it, where fw < 1.0f would let it
    // pass.
    if (!(fw >= 1.0f) || !(fh >= 1.0f)) {
        ShowMessage(GetQString(kStrWrongSize), DialogParent());
        return false;
    }
    if (!(fw <= float(CImgData::kMaxSide)) || !(fh <= float(CImgData::kMaxSide))) {
        ShowMessage(GetQString(kStrMemory), DialogParent());
        return false;
    }
    const int width = int(fw);
    const int height = int(fh);
    // Limits the canvas to 2^32 pixels: at a height of 65536 the width may be at most 65536.
    if (int64_t(width) > (int64_t(1) << 32) / int64_t(height)) {
        ShowMessage(GetQString(kStrMemory), DialogParent());
        return false;
    }

    // The pixels (three channels and their reduced levels) must fit the temporary folder.
    const QStorageInfo disk(CurrentUndoFolder());
    // Each reduced level has a quarter of the pixels of the one before, which adds about a third
    // in total. A canvas of 3000 by 2000 needs 3 x 6,000,000 x 4 / 3 = 24,000,000 bytes.
    const double needed = 3.0 * double(width) * double(height) * 4.0 / 3.0;
    // When the free space cannot be determined the test is skipped and creation goes on.
    if (disk.isValid() && disk.bytesAvailable() >= 0 && needed > double(disk.bytesAvailable())) {
        ShowMessage(GetQString(kStrMemory), DialogParent());
        return false;
    }

    SetModifiedFlag(true);
    // Sends a later Save to Save As.
    m_bCreatedNew = true;
    m_undo.OpenUndoFile(CurrentUndoFolder());

    const CMainFrameBase* frame = GetMainFrame();
    // Choice 0 is white; other choices take the main window's background colour, or white without
    // a main window.
    const COLORREF back = params.fillChoice == 0 ? COLORREF(0xFFFFFF) : (frame ? frame->m_crBack : 0xFFFFFF);
    if (!CreateCanvas(params, back)) {
        m_undo.CloseUndoFile();
        return false;
    }
    m_bLoaded = true;
    UpdateAllViews();
    return true;
}

// Builds the image completely before the manager's layers are cleared, so the earlier exits do not
// touch the layer list. The size must have passed the checks in OnNewDocument, because it is
// converted to int here without further tests.
bool CTessaronDoc::CreateCanvas(const NewImageParams& params, COLORREF back) {
    const int width = int(params.pixelWidth);
    const int height = int(params.pixelHeight);

    PrepareImageManager();
    // Comes before GetTmpFileObJ, which supplies the file that the image is created on.
    m_imageManager.SetTmpFileOBJ(QStringLiteral("new"));
    CTmpFile* tmp = m_imageManager.GetTmpFileObJ();
    auto* image = new (std::nothrow) CRasterImage;
    if (!image || !tmp) {
        delete image;
        ShowMessage(GetQString(kStrMemory), DialogParent());
        return false;
    }
    // From here each early return frees the image.
    std::unique_ptr<CRasterImage> owned(image);
    if (!image->Create(tmp, width, height, CImage::kTrueColor, params.name)) {
        ShowMessage(GetQString(kStrMemory), DialogParent());
        return false;
    }
    // Halves are rounded down: a 100 by 51 image has its centre at (49, 25).
    image->m_ptCenter = PlxPoint{(width - 1) / 2, (height - 1) / 2};
    image->m_ptZoomCenter = image->m_ptCenter;

    // One strip of 256 rows, filled with one colour component per channel.
    std::vector<uint8_t> strip;
    try {
        strip.resize(size_t(width) * kStripRows);
    } catch (const std::bad_alloc&) {
        ShowMessage(GetQString(kStrMemory), DialogParent());
        return false;
    }
    // Channel 0 takes bits 16 to 23, channel 1 bits 8 to 15 and channel 2 the lowest byte, so
    // 0x0000FF fills the channels with 0, 0 and 255.
    const uint8_t components[3] = {uint8_t((back >> 16) & 0xFF), uint8_t((back >> 8) & 0xFF),
                                   uint8_t(back & 0xFF)};
    // Rounded up so that a partial strip is counted: 600 rows give 3 strips, the last covering
    // rows 512 to 599.
    const int strips = (height + kStripRows - 1) / kStripRows;
    CProgressBar progress;
    // The bar appears from 4,194,304 pixels upwards. Each channel takes one step per strip and one
    // for its reduced levels, so 3 strips make 12 steps.
    if (int64_t(width) * height >= int64_t(4) << 20)
        progress.Create(GetQString(10), 40, 3 * (strips + 1), true, 0); // strips, then levels
    for (int c = 0; c < 3; ++c) {
        CImgData* data = image->GetImgData(c);
        if (!data)
            return false;
        std::fill(strip.begin(), strip.end(), components[c]);
        for (int i = 0; i < strips; ++i) {
            const PlxRect r{0, i * kStripRows, width, std::min(i * kStripRows + kStripRows, height)};
            if (!data->WritePBottom(strip.data(), r)) {
                ShowMessage(GetQString(kStrMemory), DialogParent());
                return false;
            }
            progress.StepIt();
        }
        // Follows the channel's last strip, because the reduced levels are derived from the
        // full-size pixels.
        data->FinishPyramid();
        progress.StepIt();
    }
    image->CreateImgChannelInfoStruct(3);

    auto* layer = new (std::nothrow) CImageLayer;
    if (!layer) {
        ShowMessage(GetQString(kStrMemory), DialogParent());
        return false;
    }
    layer->m_strName = params.name.isEmpty() ? GetQString(kStrBackground) : params.name;
    // Ownership leaves the smart pointer here, and image stays usable as a plain pointer for the
    // next line.
    layer->AddRasterImage(owned.release());
    layer->m_ptCenter = image->m_ptCenter;

    m_imageManager.ClearLayers();
    m_imageManager.m_nCanvasWidth = width;
    m_imageManager.m_nCanvasHeight = height;
    m_imageManager.AddLayer(layer);
    // The heads are initialised first and given their sizes afterwards, so that initialising
    // cannot wipe the sizes.
    CAigFormat::InitializeFileHead(m_imageManager.m_head);
    CAigFormat::InitializeGEO(m_imageManager.m_geo);
    m_imageManager.m_head.m_nImageWidth = width;
    m_imageManager.m_head.m_nImageHeight = height;
    m_imageManager.SetCanvasSize(width, height, 2835);
    m_imageManager.m_nActiveLayer = 0;
    return true;
}

// ---- Open -------------------------------------------------------------------------------------

bool CTessaronDoc::ReadWithImageManager(CTessaronDoc& doc, const QString& path, QString* message) {
    // The path is examined before the manager is involved, so that the message can tell a folder
    // or a lack of permission from a damaged file.
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile()) {
        if (message)
            *message = OpenFailed(path, fi.isDir() ? QStringLiteral("This is a folder.") : QString());
        return false;
    }
    if (!fi.isReadable()) {
        if (message)
            *message = OpenFailed(path, QStringLiteral("Permission denied."));
        return false;
    }
    doc.PrepareImageManager();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok;
    {
        // The block ends the progress bar and restores the old hook before the cursor is reset and
        // an error is reported.
        FileProgress progress(doc.m_imageManager, 11);
        ok = doc.m_imageManager.ReadFile(path);
    }
    QApplication::restoreOverrideCursor();
    if (!ok) {
        if (message)
            *message = OpenFailed(path, doc.m_imageManager.GetLastError());
        return false;
    }
    return true;
}

// Shows no message itself: the reason for a failure is left in m_strLastError. m_bLoaded stays
// false until loading has succeeded, which keeps the save commands disabled.
bool CTessaronDoc::OnOpenDocument(const QString& path) {
    m_strLastError.clear();
    m_bLoaded = false;
    QString message;
    const Loader loader = CurrentLoader(); // a copy: the loader may replace itself
    if (!loader(*this, path, &message)) {
        // A loader that fails without a message still leaves a general text naming the path.
        m_strLastError = message.isEmpty() ? OpenFailed(path, QString()) : message;
        return false;
    }
    m_undo.OpenUndoFile(CurrentUndoFolder());
    SetPathName(path, false);
    m_bLoaded = true;
    // Cleared at the end, so that nothing done while loading counts as an edit.
    m_bModified = false;
    return true;
}

void CTessaronDoc::RestartUndo() {
    m_undo.RestartUndo();
}

// ---- Save -------------------------------------------------------------------------------------

bool CTessaronDoc::DoSave(const QString& path) {
    const QFileInfo target(path);
    if (target.isDir()) {
        ShowSaveError(QStringLiteral("This is a folder."));
        return false;
    }
    // Writing goes to a temporary file in the same folder, so a failed write leaves the existing
    // file as it was, and the later rename stays within one file system.
    const QString temp = SiblingTemp(target.absoluteFilePath());
    if (temp.isEmpty()) {
        ShowSaveError(QStringLiteral("The folder cannot be written."));
        return false;
    }
    QString error;
    bool ok;
    {
        FileProgress progress(m_imageManager, 35);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const Writer& writer = WriterSeam();
        if (writer) {
            ok = writer(m_imageManager, temp, &error);
        } else {
            ok = m_imageManager.WriteFile(temp);
            if (!ok)
                error = m_imageManager.GetLastError();
        }
        QApplication::restoreOverrideCursor();
    }
    if (ok) {
        // The new file keeps the permissions of the one it replaces.
        if (target.exists())
            QFile::setPermissions(temp, QFile::permissions(target.absoluteFilePath()));
        // std::rename takes bytes, so the names are converted to the file system's encoding first.
        const QByteArray from = QFile::encodeName(temp);
        const QByteArray to = QFile::encodeName(target.absoluteFilePath());
        // On POSIX systems this replaces an existing target in one step, whereas QFile::rename
        // refuses one that exists.
        if (std::rename(from.constData(), to.constData()) != 0) {
            ok = false;
            error = QStringLiteral("The file cannot be replaced.");
        }
    }
    // Failed writes and failed renames both end here. The temporary file is removed, while the
    // path and the modified flag stay unchanged.
    if (!ok) {
        QFile::remove(temp);
        ShowSaveError(error);
        return false;
    }
    // The saved file becomes the document's path, so after Save As the title and the next default
    // name follow it.
    SetPathName(target.absoluteFilePath(), true);
    SetModifiedFlag(false);
    return true;
}

bool CTessaronDoc::OnFileSave() {
    // Save As also takes over for files opened from a format that cannot be written.
    if (m_bCreatedNew || m_strPathName.isEmpty() || !docfile::IsWritableExtension(m_strPathName))
        return OnFileSaveAs();
    // Without layers there is nothing to write, so the document counts as saved and no file is
    // touched.
    if (m_imageManager.GetLayerCount() == 0) {
        SetModifiedFlag(false);
        return true;
    }
    return DoSave(m_strPathName);
}

bool CTessaronDoc::OnFileSaveAs() {
    // Default name: the path without its extension; a new document has none.
    QString defaultName = m_strPathName;
    const QString ext = docfile::ExtensionOf(defaultName);
    if (!ext.isEmpty())
        defaultName.chop(ext.size());

    // The filter counts from 1 while the lists count from 0, hence the filter - 1 below.
    int filter = std::clamp(g_nSaveAsFilterIndex, 1, 9);
    QString path;
    if (const SaveAsChooser& chooser = SaveAsChooserSeam()) {
        path = chooser(defaultName, filter);
    } else {
        const QString filters = docfile::DialogFilter(docfile::SaveAsFilterList());
        const QStringList list = filters.split(QStringLiteral(";;"));
        QString selected = list.value(filter - 1);
        QFileDialog dlg(DialogParent(), GetQString(36), defaultName, filters);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true); // asked below, in the program's words
        dlg.selectNameFilter(selected);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            path = dlg.selectedFiles().first();
            filter = int(list.indexOf(dlg.selectedNameFilter())) + 1;
        }
    }
    if (path.isEmpty())
        return false;
    // Stored only after the cancel test, so a cancelled dialog does not change the remembered
    // filter.
    g_nSaveAsFilterIndex = std::clamp(filter, 1, 9);

    if (m_imageManager.GetLayerCount() == 0) {
        SetModifiedFlag(false);
        return false;
    }
    // Filters 1 to 8 each stand for one format and put its extension on the path; otherwise the
    // user's own extension decides.
    if (filter >= 1 && filter <= 8) {
        if (!ChangeFileExtension(path, docfile::SaveAsExtensions().at(filter - 1))) {
            ShowSaveError(QStringLiteral("No file name was given."));
            return false;
        }
    } else if (!docfile::IsWritableExtension(path)) {
        // "All above files": the name must carry one of the eight extensions.
        ShowSaveError(
            QStringLiteral("Give the file one of the extensions .qdx, .raw, .bmp, .jpg, .pcx, .png, "
                           ".tga or .tif."));
        return false;
    }
    // Looked up only now because the step above may have changed the name; an earlier question
    // could concern a different file.
    const QFileInfo fi(path);
    if (fi.exists()) {
        if (fi.isDir()) {
            ShowSaveError(QStringLiteral("This is a folder."));
            return false;
        }
        if (ShowMessage(GetQString(kStrFileExists), DialogParent()) != IDOK)
            return false;
    }
    return DoSave(path);
}

// ---- Load new layer ---------------------------------------------------------------------------

bool CTessaronDoc::OnLoadNewLayer() {
    QString path;
    if (const LayerChooser& chooser = LayerChooserSeam())
        path = chooser();
    else
        path = QFileDialog::getOpenFileName(DialogParent(), GetQString(31), QString(),
                                            docfile::DialogFilter(docfile::LoadLayerFilterList()));
    if (path.isEmpty())
        return false;
    return LoadNewLayer(path);
}

// Adds the file's content to this document. The undo step, the modified flag and the panels are
// touched only after a successful load.
bool CTessaronDoc::LoadNewLayer(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isReadable()) {
        ShowMessage(OpenFailed(path, fi.isDir() ? QStringLiteral("This is a folder.") : QString()),
                    DialogParent());
        return false;
    }
    PrepareImageManager();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok;
    {
        FileProgress progress(m_imageManager, 11);
        ok = m_imageManager.LoadImgLayerFromFile(path);
    }
    QApplication::restoreOverrideCursor();
    if (!ok) {
        ShowMessage(OpenFailed(path, m_imageManager.GetLastError()), DialogParent());
        return false;
    }
    CTessaronView* view = GetView();
    // The scroll ranges are brought up to date before the repaint at the end.
    if (view)
        view->UpdateScrollSizes();
    CUndoStepRecord record;
    // Read after loading, so the step holds the number of the layer active at this point.
    record.PutI32(m_imageManager.m_nActiveLayer);
    m_undo.RecordStep(kUndoLoadLayer, record);
    SetModifiedFlag(true);
    if (CMainFrameBase* frame = GetMainFrame()) {
        frame->UpdateLayerList(LayerListItems(), ActiveLayerIndex());
        frame->UpdateNavigator(this, CanvasWidth(), CanvasHeight());
    }
    UpdateAllViews();
    return true;
}

// ---- Close ------------------------------------------------------------------------------------

bool CTessaronDoc::CanCloseFrame() {
    // Returns true when the frame may close. An unchanged document, or one that never finished
    // loading, closes without a question.
    if (!m_bModified || !m_bLoaded)
        return true;
    CloseAnswer answer;
    if (const CloseQuestion& question = CloseQuestionSeam()) {
        answer = question(*this);
    } else {
        const bool chinese = GetLanguage() == 0;
        QMessageBox box(QMessageBox::Question, GetQString(kStrCaption),
                        chinese ? QString::fromUtf16(u"是否保存对“%1”的修改?").arg(m_strTitle)
                                : QStringLiteral("Save changes to %1?").arg(m_strTitle),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, DialogParent());
        if (chinese) {
            box.button(QMessageBox::Save)->setText(QString::fromUtf16(u"保存"));
            box.button(QMessageBox::Discard)->setText(QString::fromUtf16(u"不保存"));
            box.button(QMessageBox::Cancel)->setText(GetQString(178));
        }
        const int r = box.exec();
        // Pressing Escape or closing the box counts as Cancel, so the document stays open.
        answer = r == QMessageBox::Save      ? CloseAnswer::Save
                 : r == QMessageBox::Discard ? CloseAnswer::Discard
                                             : CloseAnswer::Cancel;
    }
    switch (answer) {
    case CloseAnswer::Save:
        // A save that fails or is cancelled returns false and thereby stops the closing.
        return OnFileSave();
    case CloseAnswer::Discard:
        return true;
    case CloseAnswer::Cancel:
        break;
    }
    return false;
}

void CTessaronDoc::OnCloseDocument() {
    m_undo.CloseUndoFile();
    CMainFrameBase* frame = GetMainFrame();
    // The panels are emptied if they belong to this document or if no document is active;
    // otherwise they show another document and must be left alone.
    if (frame && (frame->ActiveDocument() == this || frame->ActiveDocument() == nullptr)) {
        frame->UpdateLayerList({}, -1);
        frame->UpdateHistoryList({}, -1);
        frame->UpdateNavigator(nullptr, 0, 0);
    }
}

// ---- Undo -------------------------------------------------------------------------------------

double CTessaronDoc::UndoTarget::Zoom() const {
    // Without a view the undo code works at a zoom of 1.
    CTessaronView* view = m_doc->GetView();
    return view ? view->GetZoom() : 1.0;
}

void CTessaronDoc::UndoTarget::InvalidateAll() {
    m_doc->UpdateAllViews();
}

void CTessaronDoc::UndoTarget::InvalidateImageRect(const PlxRect& r) {
    CTessaronView* view = m_doc->GetView();
    if (!view)
        return;
    const QPointF a = view->ImageToWindow(QPointF(r.left, r.top));
    const QPointF b = view->ImageToWindow(QPointF(r.right, r.bottom));
    // The conversion may swap the corners, so the rectangle is normalized and then grown to whole
    // pixels. The margin of two pixels covers what is drawn on the border: edges at 10.4 and 20.2
    // become 10 and 21, then 8 and 23.
    view->viewport()->update(QRectF(a, b).normalized().toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CTessaronDoc::UndoTarget::CanvasChanged() {
    if (CTessaronView* view = m_doc->GetView())
        view->UpdateScrollSizes();
}

void CTessaronDoc::UndoTarget::NavigatorChanged() {
    if (CMainFrameBase* frame = GetMainFrame())
        frame->UpdateNavigator(m_doc, m_doc->CanvasWidth(), m_doc->CanvasHeight());
}

void CTessaronDoc::UndoTarget::LayerListChanged(int active) {
    // Uses the active layer given by the undo step rather than asking the document for it.
    if (CMainFrameBase* frame = GetMainFrame())
        frame->UpdateLayerList(m_doc->LayerListItems(), active);
}

void CTessaronDoc::UndoTarget::Message(int id) {
    ShowMessage(GetQString(id), DialogParent());
}

void CTessaronDoc::UndoTarget::RecordDamaged(int) {
    ShowMessage(GetLanguage() == 0
                    ? QString::fromUtf16(u"历史记录已损坏，此步骤未能撤销。")
                    : QStringLiteral("The history record of this step is damaged; the step was "
                                     "left as it was."),
                DialogParent());
}

void CTessaronDoc::UndoTarget::ControlPointAdded(int layerNumber, PlxPoint p) {
    // The geometry object is reached through the view, so without a view there is nothing to
    // update.
    if (CTessaronView* view = m_doc->GetView())
        view->Geometry()->ControlPointAdded(layerNumber, p);
}

void CTessaronDoc::UndoTarget::ControlPointRemoved(int layerNumber, bool none) {
    if (CTessaronView* view = m_doc->GetView())
        view->Geometry()->ControlPointRemoved(layerNumber, none);
}

void CTessaronDoc::UndoTarget::ControlPointMoved(int layerNumber, int index, PlxPoint p) {
    if (CTessaronView* view = m_doc->GetView())
        view->Geometry()->ControlPointMoved(layerNumber, index, p);
}

void CTessaronDoc::UndoTarget::ApplyViewState(const CUndoViewState& state) {
    // A failed restore is reported to the user as a lack of memory.
    if (!CUndoList::RestoreViewState(m_doc->m_imageManager, state))
        Message(CUndoList::kStrMemoryNotEnough);
}

void CTessaronDoc::OnEditUndo() {
    // Tested here as well as in OnUpdateCommand, because OnCommand runs the command without asking
    // whether it is enabled.
    if (m_undo.CanUndo())
        m_undo.Undo();
}

void CTessaronDoc::OnEditRedo() {
    if (m_undo.CanRedo())
        m_undo.Redo();
}

// ---- Commands ---------------------------------------------------------------------------------

bool CTessaronDoc::OnCommand(int id) {
    // The result tells whether the id belongs to the document, not whether the command succeeded:
    // a cancelled save still returns true.
    switch (id) {
    case cmd::FileSave:
        OnFileSave();
        return true;
    case cmd::FileSaveAs:
        OnFileSaveAs();
        return true;
    case cmd::LoadNewLayer:
        OnLoadNewLayer();
        return true;
    case cmd::EditUndo:
        OnEditUndo();
        return true;
    case cmd::EditRedo:
        OnEditRedo();
        return true;
    default:
        return false;
    }
}

// Handles the same ids as OnCommand; a command added to one belongs in the other too.
bool CTessaronDoc::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.m_nID) {
    case cmd::FileSave:
        // A document made by File > New is saved through Save As only.
        ui.Enable(m_bLoaded && !m_bCreatedNew && (!GetView() || !GetView()->IsInTransformMode()));
        return true;
    case cmd::FileSaveAs:
        ui.Enable(m_bLoaded);
        return true;
    case cmd::EditUndo:
        ui.Enable(m_undo.CanUndo());
        return true;
    case cmd::EditRedo:
        ui.Enable(m_undo.CanRedo());
        return true;
    case cmd::LoadNewLayer: {
        CTessaronView* view = GetView();
        // A layer cannot be added during a free transform or a crop; without a view only the
        // loaded state counts.
        ui.Enable(m_bLoaded && !(view && (view->m_bFreeTransform || view->m_bCropMode)));
        return true;
    }
    default:
        return false;
    }
}
