#include "document/CTessaronDoc.h"

#include "common/AppEnvironment.h"
#include "input/CommandIds.h"
#include "document/DocFileUtil.h"
#include "document/NewLayerUndo.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "SafeSave.h"
#include "common/StringTable.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <new>
#include <vector>

int g_nSaveAsFilterIndex = 1;

namespace {

enum : int {
    kStrFileExists = 76,
    kStrMemory = 88,
    kStrWrongSize = 93,
    kStrBackground = 113,
};

constexpr int kStripRows = 256;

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

// Shows a message through the program's host; Cancel without one.
int ShowMessage(const QString& text) {
    IDocumentHost* host = GetDocumentHost();
    return host ? host->Message(text) : IDCANCEL;
}

void WaitCursor(bool on) {
    if (IDocumentHost* host = GetDocumentHost())
        host->WaitCursor(on);
}

std::unique_ptr<IProgressReport> BeginProgress(const QString& text, int maximum) {
    IDocumentHost* host = GetDocumentHost();
    return host ? host->BeginProgress(text, maximum) : nullptr;
}

// "save error", with the reason when the data model gave one.
void ShowSaveError(const QString& reason) {
    QString text = QStringLiteral("save error");
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    ShowMessage(text);
}

// A progress report driven by the image manager's progress reports for the lifetime of one file
// operation. A hook already set on the manager keeps getting the reports after the report has
// stepped, and is put back at the end; destroying the report ends it, also when the operation
// fails.
class FileProgress {
public:
    FileProgress(CImageManager& manager, int textId)
        : m_manager(manager), m_outer(manager.GetProgress()), m_bar(BeginProgress(GetQString(textId), 100)) {
        manager.SetProgress([this](int done, int total) { return Advance(done, total); });
    }
    ~FileProgress() { m_manager.SetProgress(std::move(m_outer)); }
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

private:
    bool Advance(int done, int total) {
        if (total > 0 && m_bar) {
            if (total != m_total) {
                m_bar->SetRange(0, total, 1);
                m_total = total;
                m_done = 0;
            }
            // One step at a time: stepping lets the window repaint now and then.
            for (const int target = std::clamp(done, 0, total); m_done < target; ++m_done)
                m_bar->StepIt();
        }
        return m_outer ? m_outer(done, total) : true;
    }

    CImageManager& m_manager;
    PlxProgressFn m_outer;
    std::unique_ptr<IProgressReport> m_bar;
    int m_total = 100;
    int m_done = 0;
};

QString OpenFailed(const QString& path, const QString& reason) {
    QString text = docfile::OpenFailedMessage(path);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

} // namespace

CTessaronDoc::CTessaronDoc(QObject* parent)
    : QObject(parent), m_nLanguageIndex(g_nLanguage), m_undo({}, UndoFileConfig()) {
    m_imageManager.SetIndexLang(g_nLanguage);
    m_imageManager.m_rawParams = [](RawParams& p, bool forWrite) {
        const RawParamsAsker& asker = RawAskerSeam();
        return asker ? asker(p, forWrite) : false;
    };
    m_undoList.SetTarget([this](const CUndoCall&) -> CUndoRasterTarget* { return &m_undoTarget; });
    m_undoList.Register(m_undo.Dispatch());
    m_bucketLayers.Register(m_undo.Dispatch());
    RegisterVectorLayerUndo();
    m_vectorUndo.SetTarget([this](const CUndoCall& call) {
        CVectorUndo::Target t;
        t.manager = &m_imageManager;
        t.tool = m_pVectorUndoListener;
        t.invalidateAll = [this] { m_undoTarget.InvalidateAll(); };
        t.reportDamaged = [this, type = call.type] { m_undoTarget.RecordDamaged(type); };
        return t;
    });
    m_vectorUndo.Register(m_undo.Dispatch());
    RegisterNewLayerUndo(m_undo.Dispatch());
    m_undo.SetHooks(MakeUndoHooks());
    if (IDocumentHost* host = GetDocumentHost())
        m_undo.SetFileCounter(host->UndoFileCounter());
}

CTessaronDoc::~CTessaronDoc() {
    m_undo.CloseUndoFile();
}

CUndoHistory::Hooks CTessaronDoc::MakeUndoHooks() {
    CUndoHistory::Hooks h;
    h.getString = [](int id) { return GetQString(id); };
    h.message = [](int id) { return ShowMessage(GetQString(id)) == IDOK; };
    h.updateHistoryList = [this](const QStringList& names, int pos) {
        if (IDocumentHost* host = GetDocumentHost())
            host->HistoryChanged(*this, names, pos);
    };
    h.setModified = [this] { SetModifiedFlag(true); };
    h.handlerDocument = [this] { return this; };
    h.cannotRun = [](int type, UndoRole role) {
        const QString name = UndoHistoryName(type, [](int id) { return GetQString(id); });
        const bool undo = role == UndoRole::Undo;
        ShowMessage(GetLanguage() == 0
                        ? QString::fromUtf16(undo ? u"无法撤销“%1”：历史记录停留在此步骤。" : u"无法重做“%1”：历史记录停留在此步骤。").arg(name)
                        : QStringLiteral("\"%1\" cannot be %2 here; the history stays where it is.")
                              .arg(name, undo ? QStringLiteral("undone") : QStringLiteral("redone")));
    };
    // Storage that only discarded steps named goes back to the pixel store.
    h.stepsCleared = [this] {
        m_undoList.ClearHolders();
        m_bucketLayers.Clear();
        m_undoList.ReclaimStorage(m_undo);
    };
    h.stepDropped = [this] {
        m_bucketLayers.Prune(m_undo);
        m_undoList.ReclaimStorage(m_undo);
    };
    h.waitCursor = &WaitCursor;
    return h;
}

CTessaronDoc::Loader CTessaronDoc::SetLoader(Loader loader) {
    Loader old = std::move(CurrentLoader());
    CurrentLoader() = loader ? std::move(loader) : Loader(&CTessaronDoc::ReadWithImageManager);
    return old;
}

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

CTessaronDoc::RawParamsAsker CTessaronDoc::SetRawParamsAsker(RawParamsAsker asker) {
    RawParamsAsker old = std::move(RawAskerSeam());
    RawAskerSeam() = std::move(asker);
    return old;
}

CUndoFile::Config& CTessaronDoc::UndoFileConfig() {
    static CUndoFile::Config config;
    return config;
}

NewImageParams& CTessaronDoc::NewImageSettings() {
    static NewImageParams params;
    return params;
}

QString CTessaronDoc::CurrentUndoFolder() {
    const IDocumentHost* host = GetDocumentHost();
    const QString folder = host ? host->UndoFolder() : QString();
    if (!folder.isEmpty())
        return appenv::WithSlash(folder);
    return appenv::DefaultUndoFolder();
}

void CTessaronDoc::PrepareImageManager() {
    m_imageManager.SetTmpFolder(CurrentUndoFolder());
}

void CTessaronDoc::SetTitle(const QString& title) {
    if (title == m_strTitle)
        return;
    m_strTitle = title;
    emit titleChanged();
}

void CTessaronDoc::SetPathName(const QString& path, bool addToRecent) {
    m_strPathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
    if (!addToRecent)
        return;
    if (IDocumentHost* host = GetDocumentHost())
        host->AddToRecentFiles(m_strPathName);
}

void CTessaronDoc::SetModifiedFlag(bool modified) {
    const bool changed = m_bModified != modified;
    m_bModified = modified;
    if (changed)
        emit modifiedChanged(modified);
}

QList<LayerListItem> CTessaronDoc::LayerListItems() const {
    QList<LayerListItem> items;
    for (int i = 0; i < m_imageManager.GetLayerCount(); ++i) {
        const CQlvLayer* l = m_imageManager.GetLayer(i);
        items.append(LayerListItem{l ? l->m_strName : QString(), !l || l->m_bRemoved});
    }
    return items;
}

void CTessaronDoc::AttachView(CTessaronView* widget, IDocumentView* link) {
    m_pViewWidget = widget;
    m_pViewLink = link;
}

void CTessaronDoc::DetachView(const IDocumentView* link) {
    if (m_pViewLink != link)
        return;
    m_pViewWidget = nullptr;
    m_pViewLink = nullptr;
}

void CTessaronDoc::UpdateAllViews() {
    if (m_pViewLink)
        m_pViewLink->DocumentChanged();
}

// ---- New canvas -------------------------------------------------------------------------------

bool CTessaronDoc::OnNewDocument() {
    const NewImageParams params = NewImageSettings();
    // Sizes are truncated to whole pixels; less than one pixel, a size beyond what a channel can
    // hold, or NaN, is refused before anything is made.
    const float fw = params.pixelWidth;
    const float fh = params.pixelHeight;
    if (!(fw >= 1.0f) || !(fh >= 1.0f)) {
        ShowMessage(GetQString(kStrWrongSize));
        return false;
    }
    if (!(fw <= float(CImgData::kMaxSide)) || !(fh <= float(CImgData::kMaxSide))) {
        ShowMessage(GetQString(kStrMemory));
        return false;
    }
    const int width = int(fw);
    const int height = int(fh);
    if (int64_t(width) > (int64_t(1) << 32) / int64_t(height)) {
        ShowMessage(GetQString(kStrMemory));
        return false;
    }

    // The pixels (three channels and their reduced levels) must fit the temporary folder.
    const QStorageInfo disk(CurrentUndoFolder());
    const double needed = 3.0 * double(width) * double(height) * 4.0 / 3.0;
    if (disk.isValid() && disk.bytesAvailable() >= 0 && needed > double(disk.bytesAvailable())) {
        ShowMessage(GetQString(kStrMemory));
        return false;
    }

    SetModifiedFlag(true);
    m_bCreatedNew = true;
    m_undo.OpenUndoFile(CurrentUndoFolder());

    const IDocumentHost* host = GetDocumentHost();
    const COLORREF back = params.fillChoice == 0 ? COLORREF(0xFFFFFF) : (host ? host->BackgroundColour() : 0xFFFFFF);
    if (!CreateCanvas(params, back)) {
        m_undo.CloseUndoFile();
        return false;
    }
    m_bLoaded = true;
    UpdateAllViews();
    return true;
}

bool CTessaronDoc::CreateCanvas(const NewImageParams& params, COLORREF back) {
    const int width = int(params.pixelWidth);
    const int height = int(params.pixelHeight);

    PrepareImageManager();
    m_imageManager.SetTmpFileOBJ(QStringLiteral("new"));
    CTmpFile* tmp = m_imageManager.GetTmpFileObJ();
    auto* image = new (std::nothrow) CRasterImage;
    if (!image || !tmp) {
        delete image;
        ShowMessage(GetQString(kStrMemory));
        return false;
    }
    std::unique_ptr<CRasterImage> owned(image);
    if (!image->Create(tmp, width, height, CImage::kTrueColor, params.name)) {
        ShowMessage(GetQString(kStrMemory));
        return false;
    }
    image->m_ptCenter = PlxPoint{(width - 1) / 2, (height - 1) / 2};
    image->m_ptZoomCenter = image->m_ptCenter;

    // One strip of 256 rows, filled with one colour component per channel.
    std::vector<uint8_t> strip;
    try {
        strip.resize(size_t(width) * kStripRows);
    } catch (const std::bad_alloc&) {
        ShowMessage(GetQString(kStrMemory));
        return false;
    }
    const uint8_t components[3] = {uint8_t((back >> 16) & 0xFF), uint8_t((back >> 8) & 0xFF),
                                   uint8_t(back & 0xFF)};
    const int strips = (height + kStripRows - 1) / kStripRows;
    std::unique_ptr<IProgressReport> progress;
    if (int64_t(width) * height >= int64_t(4) << 20)
        progress = BeginProgress(GetQString(10), 3 * (strips + 1)); // strips, then levels
    for (int c = 0; c < 3; ++c) {
        CImgData* data = image->GetImgData(c);
        if (!data)
            return false;
        std::fill(strip.begin(), strip.end(), components[c]);
        for (int i = 0; i < strips; ++i) {
            const PlxRect r{0, i * kStripRows, width, std::min(i * kStripRows + kStripRows, height)};
            if (!data->WritePBottom(strip.data(), r)) {
                ShowMessage(GetQString(kStrMemory));
                return false;
            }
            if (progress)
                progress->StepIt();
        }
        data->FinishPyramid();
        if (progress)
            progress->StepIt();
    }
    image->CreateImgChannelInfoStruct(3);

    auto* layer = new (std::nothrow) CImageLayer;
    if (!layer) {
        ShowMessage(GetQString(kStrMemory));
        return false;
    }
    layer->m_strName = params.name.isEmpty() ? GetQString(kStrBackground) : params.name;
    layer->AddRasterImage(owned.release());
    layer->m_ptCenter = image->m_ptCenter;

    m_imageManager.ClearLayers();
    m_imageManager.m_nCanvasWidth = width;
    m_imageManager.m_nCanvasHeight = height;
    m_imageManager.AddLayer(layer);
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
    WaitCursor(true);
    bool ok;
    {
        FileProgress progress(doc.m_imageManager, 11);
        ok = doc.m_imageManager.ReadFile(path);
    }
    WaitCursor(false);
    if (!ok) {
        if (message)
            *message = OpenFailed(path, doc.m_imageManager.GetLastError());
        return false;
    }
    return true;
}

bool CTessaronDoc::OnOpenDocument(const QString& path) {
    m_strLastError.clear();
    m_bLoaded = false;
    QString message;
    const Loader loader = CurrentLoader(); // a copy: the loader may replace itself
    if (!loader(*this, path, &message)) {
        m_strLastError = message.isEmpty() ? OpenFailed(path, QString()) : message;
        return false;
    }
    m_undo.OpenUndoFile(CurrentUndoFolder());
    SetPathName(path, false);
    m_bLoaded = true;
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
    // The data model replaces the file safely (links followed, read-only targets refused, a
    // temporary file synced and renamed over the target); a writer put in by tests gets the
    // same temporary file.
    QString error;
    bool ok;
    {
        FileProgress progress(m_imageManager, 35);
        WaitCursor(true);
        const Writer& writer = WriterSeam();
        if (writer) {
            ok = plx::SaveFileSafely(target.absoluteFilePath(), [&](plx::SafeSave& save, QString& e) {
                return writer(m_imageManager, save.TempPath(), &e);
            }, error);
        } else {
            ok = m_imageManager.WriteFile(target.absoluteFilePath());
            if (!ok)
                error = m_imageManager.GetLastError();
        }
        WaitCursor(false);
    }
    if (!ok) {
        ShowSaveError(error);
        return false;
    }
    SetPathName(target.absoluteFilePath(), true);
    SetModifiedFlag(false);
    return true;
}

bool CTessaronDoc::OnFileSave() {
    if (m_bCreatedNew || m_strPathName.isEmpty() || !docfile::IsWritableExtension(m_strPathName))
        return OnFileSaveAs();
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

    int filter = std::clamp(g_nSaveAsFilterIndex, 1, 9);
    QString path;
    if (const SaveAsChooser& chooser = SaveAsChooserSeam())
        path = chooser(defaultName, filter);
    else if (IDocumentHost* host = GetDocumentHost())
        path = host->ChooseSaveAsPath(defaultName, filter);
    if (path.isEmpty())
        return false;
    g_nSaveAsFilterIndex = std::clamp(filter, 1, 9);

    if (m_imageManager.GetLayerCount() == 0) {
        SetModifiedFlag(false);
        return false;
    }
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
    const QFileInfo fi(path);
    if (fi.exists()) {
        if (fi.isDir()) {
            ShowSaveError(QStringLiteral("This is a folder."));
            return false;
        }
        if (ShowMessage(GetQString(kStrFileExists)) != IDOK)
            return false;
    }
    return DoSave(path);
}

// ---- Load new layer ---------------------------------------------------------------------------

bool CTessaronDoc::OnLoadNewLayer() {
    QString path;
    if (const LayerChooser& chooser = LayerChooserSeam())
        path = chooser();
    else if (IDocumentHost* host = GetDocumentHost())
        path = host->ChooseLayerFile();
    if (path.isEmpty())
        return false;
    return LoadNewLayer(path);
}

bool CTessaronDoc::LoadNewLayer(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isReadable()) {
        ShowMessage(OpenFailed(path, fi.isDir() ? QStringLiteral("This is a folder.") : QString()));
        return false;
    }
    PrepareImageManager();
    WaitCursor(true);
    bool ok;
    {
        FileProgress progress(m_imageManager, 11);
        ok = m_imageManager.LoadImgLayerFromFile(path);
    }
    WaitCursor(false);
    if (!ok) {
        ShowMessage(OpenFailed(path, m_imageManager.GetLastError()));
        return false;
    }
    if (m_pViewLink)
        m_pViewLink->CanvasSizeChanged();
    CUndoStepRecord record;
    record.PutI32(m_imageManager.m_nActiveLayer);
    m_undo.RecordStep(kUndoStepLoadLayer, record);
    SetModifiedFlag(true);
    if (IDocumentHost* host = GetDocumentHost()) {
        host->LayerListChanged(*this, LayerListItems(), ActiveLayerIndex());
        host->NavigatorChanged(*this);
    }
    UpdateAllViews();
    return true;
}

// ---- Close ------------------------------------------------------------------------------------

bool CTessaronDoc::CanCloseFrame() {
    if (!m_bModified || !m_bLoaded)
        return true;
    CloseAnswer answer = CloseAnswer::Cancel;
    if (const CloseQuestion& question = CloseQuestionSeam())
        answer = question(*this);
    else if (IDocumentHost* host = GetDocumentHost())
        answer = host->AskSaveChanges(*this);
    switch (answer) {
    case CloseAnswer::Save:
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
    m_bucketLayers.Clear();
    if (IDocumentHost* host = GetDocumentHost())
        host->DocumentClosing(*this);
}

// ---- Undo -------------------------------------------------------------------------------------

double CTessaronDoc::UndoTarget::Zoom() const {
    IDocumentView* view = m_doc->ViewLink();
    return view ? view->Zoom() : 1.0;
}

void CTessaronDoc::UndoTarget::InvalidateAll() {
    m_doc->UpdateAllViews();
}

void CTessaronDoc::UndoTarget::InvalidateImageRect(const PlxRect& r) {
    if (IDocumentView* view = m_doc->ViewLink())
        view->InvalidateImageRect(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)).normalized());
}

void CTessaronDoc::UndoTarget::CanvasChanged() {
    if (IDocumentView* view = m_doc->ViewLink())
        view->CanvasSizeChanged();
}

void CTessaronDoc::UndoTarget::NavigatorChanged() {
    if (IDocumentHost* host = GetDocumentHost())
        host->NavigatorChanged(*m_doc);
}

void CTessaronDoc::UndoTarget::LayerListChanged(int active) {
    if (IDocumentHost* host = GetDocumentHost())
        host->LayerListChanged(*m_doc, m_doc->LayerListItems(), active);
}

void CTessaronDoc::UndoTarget::Message(int id) {
    ShowMessage(GetQString(id));
}

void CTessaronDoc::UndoTarget::RecordDamaged(int) {
    ShowMessage(GetLanguage() == 0
                    ? QString::fromUtf16(u"历史记录已损坏，此步骤未能撤销。")
                    : QStringLiteral("The history record of this step is damaged; the step was "
                                     "left as it was."));
}

void CTessaronDoc::UndoTarget::ControlPointAdded(int layerNumber, PlxPoint p) {
    if (IDocumentView* view = m_doc->ViewLink())
        view->ControlPointAdded(layerNumber, p);
}

void CTessaronDoc::UndoTarget::ControlPointRemoved(int layerNumber, bool none) {
    if (IDocumentView* view = m_doc->ViewLink())
        view->ControlPointRemoved(layerNumber, none);
}

void CTessaronDoc::UndoTarget::ControlPointMoved(int layerNumber, int index, PlxPoint p) {
    if (IDocumentView* view = m_doc->ViewLink())
        view->ControlPointMoved(layerNumber, index, p);
}

void CTessaronDoc::UndoTarget::ApplyViewState(const CUndoViewState& state) {
    if (!CUndoList::RestoreViewState(m_doc->m_imageManager, state))
        Message(CUndoList::kStrMemoryNotEnough);
}

void CTessaronDoc::OnEditUndo() {
    if (m_undo.CanUndo())
        m_undo.Undo();
}

void CTessaronDoc::OnEditRedo() {
    if (m_undo.CanRedo())
        m_undo.Redo();
}

// ---- Commands ---------------------------------------------------------------------------------

bool CTessaronDoc::OnCommand(int id) {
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
    case cmd::DeleteHistoryList:
        // Asks first; OK empties the history and frees its blocks.
        m_undo.ClearHistoryCommand();
        return true;
    default:
        return OnVectorCommand(id);
    }
}

bool CTessaronDoc::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.m_nID) {
    case cmd::FileSave:
        // A document made by File > New is saved through Save As only.
        ui.Enable(m_bLoaded && !m_bCreatedNew && (!m_pViewLink || !m_pViewLink->InFreeTransform()));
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
    case cmd::LoadNewLayer:
        ui.Enable(m_bLoaded && !ViewInTransformOrCrop());
        return true;
    case cmd::DeleteHistoryList:
        ui.Enable(m_undo.CanClearHistory() && !ViewInTransformOrCrop());
        return true;
    default:
        return OnUpdateVectorCommand(ui);
    }
}
