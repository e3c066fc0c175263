// The document's vector-file commands: import of .vpf files and shapefiles, export of chosen
// vector layers to a .vpf file or to shapefiles, and deletion of a vector layer.
#include "document/CTessaronDoc.h"

#include "input/CommandIds.h"
#include "document/DocumentHost.h"
#include "undo/UndoDispatch.h"
#include "CShapeList.h"
#include "CVectorShape.h"
#include "QlvLayer.h"
#include "vectorfiles/ShapeFileIO.h"
#include "common/StringTable.h"
#include "vectorfiles/VectorCommandUi.h"
#include "vectorfiles/VectorFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The texts ending in A and B are the two halves of one sentence, with the file path placed
// between them.
enum : int {
    kStrExistsA = 364,
    kStrExistsB = 365,
    kStrCreateError = 366,
    kStrOpenA = 367,
    kStrOpenB = 368,
    kStrDeleteLayer = 372,
};
// These step numbers are used both when a step is recorded and when its handlers are registered.
// The two uses must agree, or undo would not find its handler.
constexpr int kUndoDeleteVectorLayer = 31;
constexpr int kUndoImportVector = 37;

// A deleted layer stays in the list with m_bRemoved set, so code that walks the list has to filter
// with this test. A null entry counts as not live.
bool IsLiveVectorLayer(const CQlvLayer* l) {
    return l && l->GetKind() == CQlvLayer::kVectorLayer && !l->m_bRemoved;
}

// The layer that becomes active when the one at i goes: the first live layer after it, else the
// nearest live one before it, else i.
int LiveLayerNear(const CImageManager& mgr, int i) {
    // With layers 0 to 4 and layer 3 removed, i = 2 gives 4; if 4 is removed too, the second loop
    // gives 1. Layer i itself is not looked at, so its flag may be set before or after the call.
    // When i comes back because no other layer is live, it may name a removed layer.
    for (int j = i + 1; j < mgr.GetLayerCount(); ++j)
        if (const CQlvLayer* l = mgr.GetLayer(j); l && !l->m_bRemoved)
            return j;
    for (int j = i - 1; j >= 0; --j)
        if (const CQlvLayer* l = mgr.GetLayer(j); l && !l->m_bRemoved)
            return j;
    return i;
}

// The live layers of the document: the most a document holds bounds what an import may add.
uint32_t LiveLayerCount(const CImageManager& mgr) {
    // Removed layers stay in the list but take up none of the allowance, so GetLayerCount() would
    // be too strict here.
    uint32_t n = 0;
    for (int i = 0; i < mgr.GetLayerCount(); ++i)
        if (const CQlvLayer* l = mgr.GetLayer(i); l && !l->m_bRemoved)
            ++n;
    return n;
}

// An import refused because the document could not hold what it brings (and could then not
// be saved and opened again).
void ReportBeyondLimits(const QString& path) {
    // Language 0 gets the Chinese text, any other language the English one.
    vecui::Message(GetLanguage() == 0
                       ? path + QString::fromUtf16(u"\n文件中的图形超出文档所能容纳的范围（坐标不超过 ±1,000,000,000 像素，"
                                                    u"最多 65,536 个图层），未导入任何内容。")
                       : path + QStringLiteral("\nThe file holds more than a document can hold (coordinates within "
                                               "±1,000,000,000 pixels, at most 65,536 layers); nothing was "
                                               "imported."));
}

// A writer's failure with its reason.
void ReportWriteFailure(const QString& path, const QString& reason) {
    QString text = GetQString(kStrCreateError) + QLatin1Char('\n') + path;
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    vecui::Message(text);
}

} // namespace

namespace vecui {

// One set of hooks for the whole program, made on first use. A hook may be empty, so callers test
// it before calling; an empty one acts as a cancelled dialog, or gives the default path style.
Hooks& Ui() {
    static Hooks hooks;
    return hooks;
}

// Without a host the answer is IDCANCEL, so questions count as refused: no file is overwritten and
// no layer is deleted unasked.
int Message(const QString& text) {
    IDocumentHost* host = GetDocumentHost();
    return host ? host->Message(text) : IDCANCEL;
}

} // namespace vecui

void CTessaronDoc::NotifyLayerList() {
    if (IDocumentHost* host = GetDocumentHost())
        host->LayerListChanged(*this, LayerListItems(), ActiveLayerIndex());
}

// The count must use the same test as the name list in OnExportVector and as ChosenLayers, since
// export flags are matched to layers by position.
int CTessaronDoc::CountVectorLayers() const {
    int n = 0;
    for (const CQlvLayer* l : m_imageManager.m_layers)
        n += IsLiveVectorLayer(l) ? 1 : 0;
    return n;
}

// A live vector layer with no shape list or no shapes doesn't count, so Export stays disabled for
// a document that has only such layers.
bool CTessaronDoc::HasVectorShapes() const {
    for (const CQlvLayer* l : m_imageManager.m_layers)
        if (IsLiveVectorLayer(l) && l->m_pShapeList && l->m_pShapeList->IsExistVector())
            return true;
    return false;
}

// ---- Import ---------------------------------------------------------------------------------

void CTessaronDoc::OnImportVector() {
    const QString path = vecui::Ui().openVectorFile ? vecui::Ui().openVectorFile() : QString();
    if (path.isEmpty())
        return;
    // Extensions are compared without regard to case: PLAN.SHP is a shapefile.
    const QString ext = QFileInfo(path).suffix().toLower();
    // Taken before the readers run, because they move the active index to the last layer. Undo
    // needs the old value.
    const int before = m_imageManager.m_nActiveLayer;
    int read = 0;
    // Any other extension leaves read at 0: no step is recorded, and only the views are refreshed.
    if (ext == QLatin1String("shp"))
        read = ImportShapeFile(path);
    else if (ext == QLatin1String("vpf"))
        read = ReadVectorFile(path);
    if (read) {
        // Layout: the layer count, one id per layer, then the active index before and after. An
        // import of two layers writes five 32-bit values. UndoImportVector reads them in the same
        // order, so both must change together.
        CUndoStepRecord record;
        record.PutI32(m_nImportCount);
        for (const CVectorLayer* l : m_pImportLayers)
            record.PutU32(l ? l->m_id : 0);
        record.PutI32(before);
        record.PutI32(m_imageManager.m_nActiveLayer);
        if (record.Ok())
            AddUndoStep(kUndoImportVector, record);
        SetModifiedFlag(true);
        NotifyLayerList();
    }
    UpdateAllViews();
}

// Returns 1 when layers were added, else 0 after showing a message. Layers enter the document only
// after all checks have passed, so a refused file adds nothing.
int CTessaronDoc::ReadVectorFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        vecui::Message(GetQString(kStrOpenA) + path + GetQString(kStrOpenB));
        return 0;
    }
    vpf::ReadResult r = vpf::Read(f, m_imageManager.m_geo);
    // A newer version is only announced; whether the import goes on depends on the flags tested
    // below.
    if (r.newerVersion)
        vecui::Message(GetQString(vpf::kMsgNewerVersion));
    // Reaching the limit exactly is allowed. With a limit of 65,536 and 65,530 live layers, a file
    // with six layers is accepted and one with seven is refused.
    if (r.ok && LiveLayerCount(m_imageManager) + r.layers.size() > kPlxMaxLayers)
        r.beyondLimits = true;
    // Tested before r.ok, so a file over the limits gets the message that names them, even if the
    // read itself failed.
    if (r.beyondLimits) {
        ReportBeyondLimits(path);
        return 0;
    }
    if (!r.ok) {
        QString text = GetQString(r.messageId);
        if (r.unknownBody)
            text += QLatin1Char('\n') + (GetLanguage() == 0
                                             ? QString::fromUtf16(u"文件中的图层数据不是本程序写出的格式。")
                                             : QStringLiteral("Its layer data is not in the form this program "
                                                              "writes."));
        vecui::Message(text);
        return 0;
    }
    std::vector<CVectorLayer*> added;
    for (auto& layer : r.layers) {
        // The reader's unique_ptr gives the layer up and the manager takes it. The pointers in
        // added are kept only to write the undo record.
        CVectorLayer* l = layer.release();
        m_imageManager.AddLayer(l);
        added.push_back(l);
    }
    m_nImportCount = int(added.size());
    m_pImportLayers = std::move(added);
    // The last imported layer becomes active, so this must follow the AddLayer calls.
    m_imageManager.m_nActiveLayer = m_imageManager.GetLayerCount() - 1;
    NotifyLayerList();
    return 1;
}

// Follows the pattern of ReadVectorFile, but a shapefile brings exactly one layer. The path style
// comes from its hook, or is the default when the hook is empty.
int CTessaronDoc::ImportShapeFile(const QString& path) {
    const shpio::PathStyle style = vecui::Ui().pathStyle ? vecui::Ui().pathStyle() : shpio::PathStyle{};
    shpio::ImportResult r = shpio::Import(path, style);
    if (r.nullShapes)
        m_nImportCount = 0;
    // The one layer to be added is counted here, before it is in the list.
    if (r.result && LiveLayerCount(m_imageManager) + 1 > kPlxMaxLayers)
        r.beyondLimits = true;
    if (r.beyondLimits) {
        ReportBeyondLimits(path);
        return 0;
    }
    if (!r.result) {
        // A failure without a message id ends quietly, and the caller sees only the 0.
        if (r.messageId)
            vecui::Message(GetQString(r.messageId));
        return 0;
    }
    CVectorLayer* l = r.layer.release();
    m_imageManager.AddLayer(l);
    m_nImportCount = 1;
    m_pImportLayers = {l};
    m_imageManager.m_nActiveLayer = m_imageManager.GetLayerCount() - 1;
    NotifyLayerList();
    return 1;
}

// ---- Export ---------------------------------------------------------------------------------

namespace {

// The live vector layers whose export flag is set, in list order.
std::vector<const CVectorLayer*> ChosenLayers(const CImageManager& mgr, const std::vector<int>& flags) {
    // The flags are numbered by live vector layer and not by list index. For a list of raster,
    // vector A, removed vector, vector B and flags {0, 1}, A has k = 0 and B has k = 1, so only B
    // is chosen.
    std::vector<const CVectorLayer*> out;
    size_t k = 0;
    for (const CQlvLayer* l : mgr.m_layers) {
        if (!IsLiveVectorLayer(l))
            continue;
        // A layer beyond the end of the flags counts as not chosen.
        if (k < flags.size() && flags[k])
            out.push_back(static_cast<const CVectorLayer*>(l));
        ++k;
    }
    return out;
}

} // namespace

void CTessaronDoc::OnExportVector() {
    // One cleared flag per live vector layer, in the order of the names collected below. The flags
    // stay in the member because the writers read them from there.
    m_pExportFlags.assign(size_t(CountVectorLayers()), 0);
    CExportVectorLogic dlg;
    QStringList names;
    for (const CQlvLayer* l : m_imageManager.m_layers)
        if (IsLiveVectorLayer(l))
            names << l->m_strName;
    dlg.SetNames(names);
    if (!vecui::Ui().exportLayers || !vecui::Ui().exportLayers(dlg))
        return;
    // Accept fills the flags from the dialog; a result other than 0 ends the command before a file
    // is written.
    if (dlg.Accept(m_pExportFlags) != 0)
        return;
    if (dlg.vpfChosen) {
        WriteVectorFile(dlg.selectedCount);
        return;
    }
    // Shapefiles need a second dialog, since points, lines and polygons each go to a file of their
    // own.
    CExportShpLogic shp;
    if (!vecui::Ui().exportShp || !vecui::Ui().exportShp(shp) || shp.Accept() != 0)
        return;
    // The three exports are independent: one that fails shows its own message and the next still
    // runs.
    if (shp.exportOn[CExportShpLogic::kPoints])
        ExportShapePoints(shp.paths[CExportShpLogic::kPoints]);
    if (shp.exportOn[CExportShpLogic::kLines])
        ExportShapePolylines(shp.paths[CExportShpLogic::kLines]);
    if (shp.exportOn[CExportShpLogic::kPolygons])
        ExportShapePolygons(shp.paths[CExportShpLogic::kPolygons]);
}

void CTessaronDoc::WriteVectorFile(int) {
    const QString chosen = vecui::Ui().saveVpfFile ? vecui::Ui().saveVpfFile() : QString();
    if (chosen.isEmpty())
        return;
    // The extension of the file name (from its last point) becomes .vpf; a point in a folder
    // name plays no part.
    const QFileInfo fi(chosen);
    // Only the file name is searched for the point: maps.v2/plan.old becomes maps.v2/plan.vpf, and
    // maps.v2/plan becomes maps.v2/plan.vpf instead of losing part of the folder name.
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString path =
        fi.path() + QLatin1Char('/') + (dot >= 0 ? name.left(dot) : name) + QStringLiteral(".vpf");
    // The question is asked about the final path, after the extension has been replaced, because
    // that is the file that would be overwritten.
    if (QFileInfo::exists(path) && vecui::Message(GetQString(kStrExistsA) + path + GetQString(kStrExistsB)) != IDOK)
        return;
    WriteVectorFileTo(path);
}

// Takes its layers from m_pExportFlags, so the flags must have been set for the present layer
// list. A failure is reported here and the caller needs no message of its own.
bool CTessaronDoc::WriteVectorFileTo(const QString& path) {
    QString error;
    if (!vpf::WriteFile(path, ChosenLayers(m_imageManager, m_pExportFlags), m_imageManager.m_geo, &error)) {
        ReportWriteFailure(path, error);
        return false;
    }
    return true;
}

namespace {

// Common part of the three shapefile exports. It returns 1 on success, or 0 after reporting the
// reason.
int ExportShapes(const CImageManager& mgr, const std::vector<int>& flags, const QString& path,
                 shpio::Family family) {
    QString error;
    if (!shpio::Export(path, family, ChosenLayers(mgr, flags), &mgr.m_geo, &error)) {
        ReportWriteFailure(path, error);
        return 0;
    }
    return 1;
}

} // namespace

// This and the next two methods pass the same chosen layers and differ only in the family, so one
// layer can supply shapes to all three files.
int CTessaronDoc::ExportShapePolylines(const QString& path) {
    return ExportShapes(m_imageManager, m_pExportFlags, path, shpio::Family::Lines);
}

int CTessaronDoc::ExportShapePolygons(const QString& path) {
    return ExportShapes(m_imageManager, m_pExportFlags, path, shpio::Family::Polygons);
}

int CTessaronDoc::ExportShapePoints(const QString& path) {
    return ExportShapes(m_imageManager, m_pExportFlags, path, shpio::Family::Points);
}

// ---- Delete a vector layer ------------------------------------------------------------------

void CTessaronDoc::OnDeleteVectorLayer() {
    CQlvLayer* layer = m_imageManager.GetActiveLayer();
    if (!layer || layer->GetKind() != CQlvLayer::kVectorLayer)
        return;
    if (vecui::Message(FormatString(kStrDeleteLayer, {layer->m_strName})) != IDOK)
        return;
    // Saved before the active index moves on, because the undo step must name the deleted layer.
    const int i = m_imageManager.m_nActiveLayer;
    // The layer is only flagged and keeps its place in the list. Undo can therefore bring it back
    // by index, and the indexes held by other steps stay valid.
    layer->m_bRemoved = true;
    UpdateAllViews();
    m_imageManager.m_nActiveLayer = LiveLayerNear(m_imageManager, i);
    NotifyLayerList();
    CUndoStepRecord record;
    record.PutI32(i);
    if (record.Ok())
        AddUndoStep(kUndoDeleteVectorLayer, record);
    SetModifiedFlag(true);
}

// ---- Undo and redo of an import and of a layer deletion ----------------------------------

void CTessaronDoc::RegisterVectorLayerUndo() {
    // Installs the handlers for both step types; it must run before such a step can be undone or
    // redone. They hold this, and the dispatch is reached through the document's own m_undo.
    CUndoDispatch& d = m_undo.Dispatch();
    for (UndoRole role : {UndoRole::Undo, UndoRole::Redo}) {
        // Captured by value in the lambdas, so each handler keeps its own direction after the loop
        // ends.
        const bool redo = role == UndoRole::Redo;
        const UndoHandlerRef del = CUndoDispatch::Slot(kUndoDeleteVectorLayer, role);
        d.SetHandler(del.family, del.role, [this, redo](const CUndoCall& c) { UndoDeleteVectorLayer(c, redo); });
        const UndoHandlerRef imp = CUndoDispatch::Slot(kUndoImportVector, role);
        d.SetHandler(imp.family, imp.role, [this, redo](const CUndoCall& c) { UndoImportVector(c, redo); });
    }
    // Dropping an undone import leaves its layers in the list, flagged removed: taking them out
    // would move the list indexes that other steps hold. The release runs, and does nothing.
    const UndoHandlerRef release = CUndoDispatch::Slot(kUndoImportVector, UndoRole::Release);
    d.SetHandler(release.family, release.role, [](const CUndoCall&) {});
}

void CTessaronDoc::UndoDeleteVectorLayer(const CUndoCall& call, bool redo) {
    if (!call.file)
        return;
    CUndoStepReader in(*call.file);
    int32_t index = -1;
    // A failed read or a null layer is reported as a damaged step, and the document is left
    // unchanged.
    CQlvLayer* layer = in.I32(index) ? m_imageManager.GetLayer(index) : nullptr;
    if (!layer) {
        m_undoTarget.RecordDamaged(call.type);
        return;
    }
    // Redo repeats the deletion and works out the next active layer with the same search as
    // OnDeleteVectorLayer. Undo clears the flag and makes the restored layer active again.
    if (redo) {
        if (layer->GetKind() == CQlvLayer::kVectorLayer)
            layer->m_bRemoved = true;
        m_imageManager.m_nActiveLayer = LiveLayerNear(m_imageManager, index);
    } else {
        layer->m_bRemoved = false;
        m_imageManager.m_nActiveLayer = index;
    }
    NotifyLayerList();
    UpdateAllViews();
}

void CTessaronDoc::UndoImportVector(const CUndoCall& call, bool redo) {
    if (!call.file)
        return;
    CUndoStepReader in(*call.file);
    uint32_t n = 0;
    std::vector<CQlvLayer*> layers;
    bool ok = in.Count(n, 4);
    // The loop stops at the first id that can't be read or is not a registered layer, so a wrong
    // count doesn't keep it running.
    for (uint32_t i = 0; ok && i < n; ++i) {
        uint32_t id = 0;
        // Layers are found by id through the registry, so this step does not depend on their
        // positions in the list.
        CQlvLayer* l = in.U32(id) ? m_imageManager.m_registry.Get<CQlvLayer>(id, PlxObjKind::Layer) : nullptr;
        ok = l != nullptr;
        layers.push_back(l);
    }
    int32_t before = 0, after = 0;
    ok = ok && in.I32(before) && in.I32(after);
    // The whole record is read and checked before the first flag changes, so a damaged one can't
    // leave an import half undone.
    if (!ok) {
        m_undoTarget.RecordDamaged(call.type);
        return;
    }
    // Undo flags the imported layers as removed and redo clears the flag; no layer is created or
    // destroyed.
    for (CQlvLayer* l : layers)
        l->m_bRemoved = !redo;
    const int active = redo ? after : before;
    // An index outside the list is ignored and the active layer stays as it was.
    if (active >= 0 && active < m_imageManager.GetLayerCount())
        m_imageManager.m_nActiveLayer = active;
    NotifyLayerList();
    UpdateAllViews();
}

// ---- Command routing ------------------------------------------------------------------------

bool CTessaronDoc::OnVectorCommand(int id) {
    // True means that the id belongs to this group, even if the user cancelled the command. False
    // lets the caller try other handlers.
    switch (id) {
    case cmd::ImportVector:
        OnImportVector();
        return true;
    case cmd::ExportVector:
        OnExportVector();
        return true;
    case cmd::DeleteVectorLayer:
        OnDeleteVectorLayer();
        return true;
    default:
        return false;
    }
}

bool CTessaronDoc::OnUpdateVectorCommand(CCmdUI& ui) {
    // Import and export are disabled while the view is in a transform or crop.
    const bool busy = ViewInTransformOrCrop();
    switch (ui.m_nID) {
    case cmd::ImportVector:
        ui.Enable(m_bLoaded && !busy);
        return true;
    case cmd::ExportVector:
        ui.Enable(m_bLoaded && HasVectorShapes() && !busy);
        return true;
    case cmd::DeleteVectorLayer: {
        const CQlvLayer* l = m_imageManager.GetActiveLayer();
        // The same test of the active layer that OnDeleteVectorLayer makes before it asks. There
        // may be no active layer, so the pointer is checked first.
        ui.Enable(l && l->GetKind() == CQlvLayer::kVectorLayer);
        return true;
    }
    default:
        return false;
    }
}
