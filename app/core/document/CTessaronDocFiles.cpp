// The document's file commands: a new canvas, open, save, Save As and loading a file as a new
// layer, with their progress reports and messages.
#include "document/CTessaronDoc.h"

#include "common/AppEnvironment.h"
#include "common/StringTable.h"
#include "document/DocFileUtil.h"
#include "input/CommandIds.h"

#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "SafeSave.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <new>
#include <utility>
#include <vector>

// One-based filter of the Save As dialog, kept between calls for the whole run. Values 1 to 8 pick
// an entry of docfile::SaveAsExtensions(), and 9 leaves the extension to the typed name.
// OnFileSaveAs clamps it to 1..9 both when reading and when storing it.
int g_nSaveAsFilterIndex = 1;

namespace {

enum : int {
    kStrFileExists = 76,
    kStrMemory = 88,
    kStrWrongSize = 93,
    kStrBackground = 113,
};

// Rows written per call when a new canvas is filled. Only one strip is held in memory, so the
// buffer grows with the width and not with the height.
constexpr int kStripRows = 256;

// Returns a reference to a function-local static, so SetLoader can replace the loader in place. It
// starts as ReadWithImageManager and is shared by all documents.
CTessaronDoc::Loader& CurrentLoader() {
    static CTessaronDoc::Loader loader = &CTessaronDoc::ReadWithImageManager;
    return loader;
}

// The result is null when there is no host, so callers must test it before stepping.
std::unique_ptr<IProgressReport> BeginProgress(const QString& text, int maximum) {
    IDocumentHost* host = GetDocumentHost();
    return host ? host->BeginProgress(text, maximum) : nullptr;
}

// "save error", with the reason when the data model gave one.
void ShowSaveError(const QString& reason) {
    QString text = QStringLiteral("save error");
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    HostMessage(text);
}

// A progress report driven by the image manager's progress reports for the lifetime of one file
// operation. A hook already set on the manager keeps getting the reports after the report has
// stepped, and is put back at the end; destroying the report ends it, also when the operation
// fails.
class FileProgress {
public:
    // The members are initialised in their declared order, so m_outer takes the old hook before
    // the body installs the new one. The lambda holds this, so the report must stay at one address
    // while the hook is set.
    FileProgress(CImageManager& manager, int textId)
        : m_manager(manager), m_outer(manager.GetProgress()), m_bar(BeginProgress(GetQString(textId), 100)) {
        manager.SetProgress([this](int done, int total) { return Advance(done, total); });
    }
    // Putting the old hook back also drops the lambda that points to this object; without it the
    // manager would call into a destroyed report.
    ~FileProgress() { m_manager.SetProgress(std::move(m_outer)); }
    // A copy would put the outer hook back a second time, while the installed lambda still pointed
    // to the first object.
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

private:
    // Turns an absolute position into single steps. If the total changes from 100 to 40, the range
    // is set to 0..40 and the count restarts; done = 10 then makes ten steps, and a later done =
    // 25 makes fifteen more. A smaller done makes none, so the bar does not run backwards within
    // one total.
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
        // The outer hook's answer goes back to the manager unchanged, whether or not there is a
        // bar. Without an outer hook the answer is true.
        return m_outer ? m_outer(done, total) : true;
    }

    CImageManager& m_manager;
    PlxProgressFn m_outer;
    std::unique_ptr<IProgressReport> m_bar;
    // Matches the maximum of 100 given to BeginProgress, so a first report with a total of 100
    // needs no new range.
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

// Returns the former loader so that the caller can put it back later. An empty loader restores
// ReadWithImageManager, which keeps CurrentLoader() callable for OnOpenDocument.
CTessaronDoc::Loader CTessaronDoc::SetLoader(Loader loader) {
    Loader old = std::move(CurrentLoader());
    CurrentLoader() = loader ? std::move(loader) : Loader(&CTessaronDoc::ReadWithImageManager);
    return old;
}

// Here an empty chooser is stored as it is: OnFileSaveAs then asks the host instead.
CTessaronDoc::SaveAsChooser CTessaronDoc::SetSaveAsChooser(SaveAsChooser chooser) {
    return std::exchange(DocHook<SaveAsChooser>(), std::move(chooser));
}

CTessaronDoc::LayerChooser CTessaronDoc::SetLayerChooser(LayerChooser chooser) {
    return std::exchange(DocHook<LayerChooser>(), std::move(chooser));
}

// With an empty writer DoSave goes through the image manager's own WriteFile.
CTessaronDoc::Writer CTessaronDoc::SetWriter(Writer writer) {
    return std::exchange(DocHook<Writer>(), std::move(writer));
}

// ---- New canvas -------------------------------------------------------------------------------

bool CTessaronDoc::OnNewDocument() {
    const NewImageParams params = NewImageSettings();
    // Sizes are truncated to whole pixels; less than one pixel, a size beyond what a channel can
    // hold, or NaN, is refused before anything is made.
    const float fw = params.pixelWidth;
    const float fh = params.pixelHeight;
    // The tests are negated because every ordered comparison with NaN is false; fw < 1.0f would
    // let NaN through. A width of 0.9 is refused, and 1.9 becomes 1.
    if (!(fw >= 1.0f) || !(fh >= 1.0f)) {
        HostMessage(GetQString(kStrWrongSize));
        return false;
    }
    // This must come before the conversion to int, which is undefined for a value int cannot hold.
    // It also stops infinity.
    if (!(fw <= float(CImgData::kMaxSide)) || !(fh <= float(CImgData::kMaxSide))) {
        HostMessage(GetQString(kStrMemory));
        return false;
    }
    const int width = int(fw);
    const int height = int(fh);
    // Limits the canvas to 2^32 pixels. Dividing the limit by the height is safe because the
    // height is at least 1 here.
    if (int64_t(width) > (int64_t(1) << 32) / int64_t(height)) {
        HostMessage(GetQString(kStrMemory));
        return false;
    }

    // The pixels (three channels and their reduced levels) must fit the temporary folder.
    const QStorageInfo disk(CurrentUndoFolder());
    // Each reduced level has a quarter of the pixels of the one before, and 1 + 1/4 + 1/16 + ...
    // approaches 4/3. At one byte per sample, 3000 x 2000 pixels need 3 * 6,000,000 * 4/3 =
    // 24,000,000 bytes.
    const double needed = 3.0 * double(width) * double(height) * 4.0 / 3.0;
    // When the free space can't be determined the test is skipped and the canvas is still tried.
    if (disk.isValid() && disk.bytesAvailable() >= 0 && needed > double(disk.bytesAvailable())) {
        HostMessage(GetQString(kStrMemory));
        return false;
    }

    SetModifiedFlag(true);
    // Makes OnFileSave go to Save As, since a new canvas has no file to write back to.
    m_bCreatedNew = true;
    // Opened before the canvas is made, so the failure path below has to close it again.
    m_undo.OpenUndoFile(CurrentUndoFolder());

    const IDocumentHost* host = GetDocumentHost();
    // Fill choice 0 is white. Any other choice takes the host's background colour, or white when
    // there is no host.
    const COLORREF back = params.fillChoice == 0 ? COLORREF(0xFFFFFF) : (host ? host->BackgroundColour() : 0xFFFFFF);
    if (!CreateCanvas(params, back)) {
        m_undo.CloseUndoFile();
        return false;
    }
    m_bLoaded = true;
    UpdateAllViews();
    return true;
}

// Expects sizes already checked by OnNewDocument and repeats the same truncation. The manager's
// layers are cleared only when the new image and its layer are complete, so the failures before
// that point leave the layer list alone.
bool CTessaronDoc::CreateCanvas(const NewImageParams& params, COLORREF back) {
    const int width = int(params.pixelWidth);
    const int height = int(params.pixelHeight);

    PrepareImageManager();
    m_imageManager.SetTmpFileOBJ(QStringLiteral("new"));
    CTmpFile* tmp = m_imageManager.GetTmpFileObJ();
    auto* image = new (std::nothrow) CRasterImage;
    // Either pointer may be null here; deleting a null image does nothing.
    if (!image || !tmp) {
        delete image;
        HostMessage(GetQString(kStrMemory));
        return false;
    }
    // From here the early returns free the image, until release() hands it to the layer.
    std::unique_ptr<CRasterImage> owned(image);
    if (!image->Create(tmp, width, height, CImage::kTrueColor, params.name)) {
        HostMessage(GetQString(kStrMemory));
        return false;
    }
    // The centre is a pixel index counted from 0: a width of 101 gives 50, and a width of 100
    // gives 49.
    image->m_ptCenter = PlxPoint{(width - 1) / 2, (height - 1) / 2};
    image->m_ptZoomCenter = image->m_ptCenter;

    // One strip of 256 rows, filled with one colour component per channel.
    std::vector<uint8_t> strip;
    try {
        strip.resize(size_t(width) * kStripRows);
    } catch (const std::bad_alloc&) {
        HostMessage(GetQString(kStrMemory));
        return false;
    }
    // A COLORREF holds red in its lowest byte, so the channels are filled in the order blue,
    // green, red. Pure red, 0x0000FF, gives 0, 0, 255.
    const uint8_t components[3] = {uint8_t((back >> 16) & 0xFF), uint8_t((back >> 8) & 0xFF),
                                   uint8_t(back & 0xFF)};
    // Rounds up: 600 rows give (600 + 255) / 256 = 3 strips, the last one covering rows 512 to
    // 599.
    const int strips = (height + kStripRows - 1) / kStripRows;
    std::unique_ptr<IProgressReport> progress;
    // Progress is shown from 4,194,304 pixels up, for example 2048 x 2048. That size has 8 strips,
    // so the bar runs to 3 * 9 = 27. Smaller canvases leave the pointer null.
    if (int64_t(width) * height >= int64_t(4) << 20)
        progress = BeginProgress(GetQString(10), 3 * (strips + 1)); // strips, then levels
    for (int c = 0; c < 3; ++c) {
        CImgData* data = image->GetImgData(c);
        if (!data)
            return false;
        std::fill(strip.begin(), strip.end(), components[c]);
        for (int i = 0; i < strips; ++i) {
            // The bottom edge is exclusive and cut to the canvas height, so a short last strip
            // uses only the start of the buffer.
            const PlxRect r{0, i * kStripRows, width, std::min(i * kStripRows + kStripRows, height)};
            if (!data->WritePBottom(strip.data(), r)) {
                HostMessage(GetQString(kStrMemory));
                return false;
            }
            if (progress)
                progress->StepIt();
        }
        // Runs once per channel, after its last strip is written, and accounts for the one extra
        // step in the maximum above.
        data->FinishPyramid();
        if (progress)
            progress->StepIt();
    }
    image->CreateImgChannelInfoStruct(3);

    auto* layer = new (std::nothrow) CImageLayer;
    if (!layer) {
        HostMessage(GetQString(kStrMemory));
        return false;
    }
    layer->m_strName = params.name.isEmpty() ? GetQString(kStrBackground) : params.name;
    // The layer takes over the image here. The raw pointer is still used on the next line, but
    // owned no longer deletes it.
    layer->AddRasterImage(owned.release());
    layer->m_ptCenter = image->m_ptCenter;

    // Clearing before adding puts the new layer at index 0, which is what the active layer is set
    // to below.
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
    // The default loader. The path is checked before the manager is prepared, so a missing or
    // unreadable file does not touch it. The message pointer may be null.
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
    HostWaitCursor(true);
    bool ok;
    {
        // The inner block ends the report and restores the manager's hook before the outcome is
        // looked at.
        FileProgress progress(doc.m_imageManager, 11);
        ok = doc.m_imageManager.ReadFile(path);
    }
    HostWaitCursor(false);
    if (!ok) {
        if (message)
            *message = OpenFailed(path, doc.m_imageManager.GetLastError());
        return false;
    }
    return true;
}

// The loaded flag is cleared first, so a failed open leaves the document marked as not loaded. The
// failure text is kept in m_strLastError and not shown from here. The undo file is opened only
// after the loader succeeds.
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

void CTessaronDoc::RestartUndoIn(const QString& folder) {
    m_undo.RestartUndoIn(folder);
}

// ---- Save -------------------------------------------------------------------------------------

bool CTessaronDoc::DoSave(const QString& path) {
    // Shared by Save and Save As. The path name and the modified flag change only after a
    // successful write, so after a failure the document keeps its former path and still counts as
    // unsaved if it did before.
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
        HostWaitCursor(true);
        const Writer& writer = DocHook<Writer>();
        if (writer) {
            // The writer gets the temporary path and not the target, so a failing writer does not
            // write into the existing file.
            ok = plx::SaveFileSafely(target.absoluteFilePath(), [&](plx::SafeSave& save, QString& e) {
                return writer(m_imageManager, save.TempPath(), &e);
            }, error);
        } else {
            ok = m_imageManager.WriteFile(target.absoluteFilePath());
            if (!ok)
                error = m_imageManager.GetLastError();
        }
        HostWaitCursor(false);
    }
    // Reported after the block, when the progress report has ended and the wait cursor is off.
    if (!ok) {
        ShowSaveError(error);
        return false;
    }
    SetPathName(target.absoluteFilePath(), true);
    SetModifiedFlag(false);
    return true;
}

bool CTessaronDoc::OnFileSave() {
    // A new canvas, a document without a path, and a file type that can be read but not written
    // all need a name and format chosen first.
    if (m_bCreatedNew || m_strPathName.isEmpty() || !docfile::IsWritableExtension(m_strPathName))
        return OnFileSaveAs();
    // Without layers there is nothing to write, and the file on disk is left as it is.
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
    // A chooser set through SetSaveAsChooser goes before the host. With neither, the path stays
    // empty and the command ends as if cancelled.
    if (const SaveAsChooser& chooser = DocHook<SaveAsChooser>())
        path = chooser(defaultName, filter);
    else if (IDocumentHost* host = GetDocumentHost())
        path = host->ChooseSaveAsPath(defaultName, filter);
    if (path.isEmpty())
        return false;
    // The filter is remembered once a path is chosen, even if the save then fails; cancelling
    // leaves the old one. It is clamped again because the chooser may have changed it.
    g_nSaveAsFilterIndex = std::clamp(filter, 1, 9);

    if (m_imageManager.GetLayerCount() == 0) {
        SetModifiedFlag(false);
        return false;
    }
    // The filter decides the extension whatever was typed: filter 3 takes list entry 2.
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
    // Tested after the extension change, so the question concerns the file that will really be
    // written.
    if (fi.exists()) {
        if (fi.isDir()) {
            ShowSaveError(QStringLiteral("This is a folder."));
            return false;
        }
        if (HostMessage(GetQString(kStrFileExists)) != IDOK)
            return false;
    }
    return DoSave(path);
}

// ---- Load new layer ---------------------------------------------------------------------------

bool CTessaronDoc::OnLoadNewLayer() {
    QString path;
    if (const LayerChooser& chooser = DocHook<LayerChooser>())
        path = chooser();
    else if (IDocumentHost* host = GetDocumentHost())
        path = host->ChooseLayerFile();
    if (path.isEmpty())
        return false;
    return LoadNewLayer(path);
}

// Adds to the open document, so the path name stays and no new undo file is opened. A failed load
// is reported and returns before an undo step is recorded or the modified flag is set.
bool CTessaronDoc::LoadNewLayer(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isReadable()) {
        HostMessage(OpenFailed(path, fi.isDir() ? QStringLiteral("This is a folder.") : QString()));
        return false;
    }
    PrepareImageManager();
    HostWaitCursor(true);
    bool ok;
    {
        FileProgress progress(m_imageManager, 11);
        ok = m_imageManager.LoadImgLayerFromFile(path);
    }
    HostWaitCursor(false);
    if (!ok) {
        HostMessage(OpenFailed(path, m_imageManager.GetLastError()));
        return false;
    }
    // The view link is told after every successful load, without comparing the old and new canvas
    // size.
    if (m_pViewLink)
        m_pViewLink->CanvasSizeChanged();
    CUndoStepRecord record;
    // The step holds one value, the active layer index as it stands after the load.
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
