// The document: its canvas and layers, title, path and modified flag, its views, the undo history
// and the raster undo target, closing, and the commands it answers. The file commands are in
// CTessaronDocFiles.cpp, the vector-file commands in CTessaronDocVector.cpp.
#include "document/CTessaronDoc.h"

#include "common/AppEnvironment.h"
#include "common/StringTable.h"
#include "document/NewLayerUndo.h"
#include "input/CommandIds.h"

#include "QlvLayer.h"

#include <QFileInfo>

#include <utility>

namespace {

enum : int {
    kStrMemory = 88,
};

} // namespace

// The undo lists and the lambdas set here keep pointers into this object, so they are wired once,
// after all members exist, and must not be called once the document is gone.
CTessaronDoc::CTessaronDoc(QObject* parent)
    : QObject(parent), m_nLanguageIndex(g_nLanguage), m_undo({}, UndoFileConfig()) {
    m_imageManager.SetIndexLang(g_nLanguage);
    // The asker is looked up at each call, so one installed after this document was made is still
    // used. With none installed the answer is false, as if the user had cancelled.
    m_imageManager.m_rawParams = [](RawParams& p, bool forWrite) {
        const RawParamsAsker& asker = DocHook<RawParamsAsker>();
        return asker ? asker(p, forWrite) : false;
    };
    // Each call gets the same target, whatever its step type, because a document has one canvas to
    // change and refresh.
    m_undoList.SetTarget([this](const CUndoCall&) -> CUndoRasterTarget* { return &m_undoTarget; });
    m_undoList.Register(m_undo.Dispatch());
    m_bucketLayers.Register(m_undo.Dispatch());
    RegisterVectorLayerUndo();
    // The target is built anew for each call, so it carries the listener that SetVectorTool set
    // last, or null when there is none.
    m_vectorUndo.SetTarget([this](const CUndoCall& call) {
        CVectorUndo::Target t;
        t.manager = &m_imageManager;
        t.tool = m_pVectorUndoListener;
        t.invalidateAll = [this] { m_undoTarget.InvalidateAll(); };
        // The rectangle's corners may come in either order. With left 30 and right 10 the QRectF
        // has width -20, and normalized() turns it into 10 to 30.
        t.invalidateRect = [this](const LFRECT& r) {
            if (IDocumentView* view = ViewLink())
                view->InvalidateImageRect(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)).normalized());
        };
        t.repaintOverlay = [this] {
            if (IDocumentView* view = ViewLink())
                view->OverlayChanged();
        };
        // The step type is copied into the closure, because call is only a reference and the
        // closure may run after it has ended.
        t.reportDamaged = [this, type = call.type] { m_undoTarget.RecordDamaged(type); };
        return t;
    });
    m_vectorUndo.Register(m_undo.Dispatch());
    RegisterNewLayerUndo(m_undo.Dispatch());
    m_undo.SetHooks(MakeUndoHooks());
    if (IDocumentHost* host = GetDocumentHost())
        m_undo.SetFileCounter(host->UndoFileCounter());
}

// The body runs while all members are still alive, so hooks that the history calls on closing can
// reach the layer lists. After OnCloseDocument this is a second close.
CTessaronDoc::~CTessaronDoc() {
    m_undo.CloseUndoFile();
}

CUndoHistory::Hooks CTessaronDoc::MakeUndoHooks() {
    CUndoHistory::Hooks h;
    h.getString = [](int id) { return GetQString(id); };
    h.message = [](int id) { return HostMessage(GetQString(id)) == IDOK; };
    // The host is looked up at call time, so without one the history still works and just shows no
    // list.
    h.updateHistoryList = [this](const QStringList& names, int pos) {
        if (IDocumentHost* host = GetDocumentHost())
            host->HistoryChanged(*this, names, pos);
    };
    // This hook only sets the flag; undoing back to the saved state does not clear it here.
    h.setModified = [this] { SetModifiedFlag(true); };
    h.handlerDocument = [this] { return this; };
    h.cannotRun = [](int type, UndoRole role) {
        const QString name = UndoHistoryName(type, [](int id) { return GetQString(id); });
        const bool undo = role == UndoRole::Undo;
        // The English text passes both values in one arg() call, which fills the places in a
        // single pass, so a "%2" inside a step name would stay as text.
        HostMessage(GetLanguage() == 0
                        ? QString::fromUtf16(undo ? u"无法撤销“%1”：历史记录停留在此步骤。" : u"无法重做“%1”：历史记录停留在此步骤。").arg(name)
                        : QStringLiteral("\"%1\" cannot be %2 here; the history stays where it is.")
                              .arg(name, undo ? QStringLiteral("undone") : QStringLiteral("redone")));
    };
    // Storage that only discarded steps named goes back to the pixel store.
    h.stepsCleared = [this] {
        // The holders and the parked layers let go of their blocks first; reclaiming last lets it
        // find the storage they gave up.
        m_undoList.ClearHolders();
        m_bucketLayers.Clear();
        m_undoList.ReclaimStorage(m_undo);
    };
    h.stepDropped = [this] {
        // Prune instead of Clear, since the remaining steps may still name a parked layer and need
        // it for undo or redo.
        m_bucketLayers.Prune(m_undo);
        m_undoList.ReclaimStorage(m_undo);
    };
    h.waitCursor = &HostWaitCursor;
    return h;
}

// Returns the previous question so that a caller can put it back later. The hook is static and so
// serves every document.
CTessaronDoc::CloseQuestion CTessaronDoc::SetCloseQuestion(CloseQuestion question) {
    return std::exchange(DocHook<CloseQuestion>(), std::move(question));
}

CTessaronDoc::RawParamsAsker CTessaronDoc::SetRawParamsAsker(RawParamsAsker asker) {
    return std::exchange(DocHook<RawParamsAsker>(), std::move(asker));
}

// One object for the whole program, made at the first call. The constructor reads it, so sizes
// must be set before a document is made.
CUndoFile::Config& CTessaronDoc::UndoFileConfig() {
    static CUndoFile::Config config;
    return config;
}

NewImageParams& CTessaronDoc::NewImageSettings() {
    static NewImageParams params;
    return params;
}

// Asks the host each time, so a changed setting counts from the next call; an empty answer falls
// back to the default folder.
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
    // An unchanged title sends no signal, so listeners do no needless work.
    if (title == m_strTitle)
        return;
    m_strTitle = title;
    emit titleChanged();
}

void CTessaronDoc::SetPathName(const QString& path, bool addToRecent) {
    // A relative path is resolved against the current directory: "pics/a.tif" in /home/u becomes
    // /home/u/pics/a.tif, with the title "a.tif".
    m_strPathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
    if (!addToRecent)
        return;
    if (IDocumentHost* host = GetDocumentHost())
        host->AddToRecentFiles(m_strPathName);
}

void CTessaronDoc::SetModifiedFlag(bool modified) {
    const bool changed = m_bModified != modified;
    // The flag is stored before the signal goes out, so a slot that calls IsModified() sees the
    // new value.
    m_bModified = modified;
    if (changed)
        emit modifiedChanged(modified);
}

QList<LayerListItem> CTessaronDoc::LayerListItems() const {
    QList<LayerListItem> items;
    for (int i = 0; i < m_imageManager.GetLayerCount(); ++i) {
        const CQlvLayer* l = m_imageManager.GetLayer(i);
        // Null and removed layers still get an entry, marked by the second value, so row numbers
        // equal layer indices and the active index fits the list unchanged.
        items.append(LayerListItem{l ? l->m_strName : QString(), !l || l->m_bRemoved});
    }
    return items;
}

void CTessaronDoc::AttachView(CTessaronView* widget, IDocumentView* link) {
    m_pViewWidget = widget;
    m_pViewLink = link;
}

void CTessaronDoc::DetachView(const IDocumentView* link) {
    // A view that leaves after another has attached must not clear the newer link.
    if (m_pViewLink != link)
        return;
    m_pViewWidget = nullptr;
    m_pViewLink = nullptr;
}

void CTessaronDoc::UpdateAllViews() {
    if (m_pViewLink)
        m_pViewLink->DocumentChanged();
}

// ---- Close ------------------------------------------------------------------------------------

bool CTessaronDoc::CanCloseFrame() {
    if (!m_bModified || !m_bLoaded)
        return true;
    // Cancel is the starting answer, so a modified document with neither a question nor a host
    // stays open. An installed question goes before the host.
    CloseAnswer answer = CloseAnswer::Cancel;
    if (const CloseQuestion& question = DocHook<CloseQuestion>())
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
    // The history closes before the parked layers are freed, because its steps name those layers.
    // The host is told last, while the document object still exists.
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
    HostMessage(GetQString(id));
}

// The type is ignored, as the text is the same for each step; damaged vector steps arrive here
// too, through reportDamaged.
void CTessaronDoc::UndoTarget::RecordDamaged(int) {
    HostMessage(GetLanguage() == 0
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

// A pending free-transform or crop box works on the layers as they stand: undo and redo (menu,
// keys and history page alike) wait until it is applied or cancelled.
void CTessaronDoc::OnEditUndo() {
    if (m_undo.CanUndo() && !ViewInTransformOrCrop())
        m_undo.Undo();
}

void CTessaronDoc::OnEditRedo() {
    if (m_undo.CanRedo() && !ViewInTransformOrCrop())
        m_undo.Redo();
}

// ---- Commands ---------------------------------------------------------------------------------

bool CTessaronDoc::OnCommand(int id) {
    // True means that the id was handled, not that the command succeeded: a cancelled save also
    // returns true.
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
        // The same test as in OnEditUndo, which repeats it because a command may arrive without
        // this update having run.
        ui.Enable(m_undo.CanUndo() && !ViewInTransformOrCrop());
        return true;
    case cmd::EditRedo:
        ui.Enable(m_undo.CanRedo() && !ViewInTransformOrCrop());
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
