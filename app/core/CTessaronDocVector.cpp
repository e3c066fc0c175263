// The document's vector-file commands: import of .vpf files and shapefiles, export of chosen
// vector layers to a .vpf file or to shapefiles, and deletion of a vector layer.
#include "CTessaronDoc.h"

#include "CommandIds.h"
#include "DocumentHost.h"
#include "CShapeList.h"
#include "CVectorShape.h"
#include "QlvLayer.h"
#include "ShapeFileIO.h"
#include "StringTable.h"
#include "VectorCommandUi.h"
#include "VectorFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Each A and B pair encloses a file path: the message is the A string, the path, then the B
// string. kStrDeleteLayer instead goes through FormatString with the layer name as its argument.
enum : int {
    kStrExistsA = 364,
    kStrExistsB = 365,
    kStrCreateError = 366,
    kStrOpenA = 367,
    kStrOpenB = 368,
    kStrDeleteLayer = 372,
};
constexpr int kUndoDeleteVectorLayer = 31;
constexpr int kUndoImportVector = 37;

// A deleted layer stays in the list with m_bRemoved set, so code that walks the list for export or
// counting has to filter through this test. The kind check is also what makes the cast to
// CVectorLayer in ChosenLayers valid.
bool IsLiveVectorLayer(const CQlvLayer* l) {
    return l && l->GetKind() == CQlvLayer::kVectorLayer && !l->m_bRemoved;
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

// The one Hooks object is created on the first call and returned by reference, so a hook assigned
// through it is seen by later callers. A file or dialog hook left empty acts like a cancelled
// dialog.
Hooks& Ui() {
    static Hooks hooks;
    return hooks;
}

// Without a host the answer is IDCANCEL, so callers that go on only for IDOK neither overwrite a
// file nor delete a layer.
int Message(const QString& text) {
    IDocumentHost* host = GetDocumentHost();
    return host ? host->Message(text) : IDCANCEL;
}

} // namespace vecui

void CTessaronDoc::NotifyLayerList() {
    if (IDocumentHost* host = GetDocumentHost())
        host->LayerListChanged(*this, LayerListItems(), ActiveLayerIndex());
}

// This count sizes m_pExportFlags, so it must use the same test as ChosenLayers, which reads those
// flags by position.
int CTessaronDoc::CountVectorLayers() const {
    int n = 0;
    for (const CQlvLayer* l : m_imageManager.m_layers)
        n += IsLiveVectorLayer(l) ? 1 : 0;
    return n;
}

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
    // Taken before the read, because both readers move the active layer to the end of the list and
    // the undo record needs the old index.
    const int before = m_imageManager.m_nActiveLayer;
    // Stays 0 for any other extension, which then ends without a message, an undo step or a change
    // of the modified flag.
    int read = 0;
    if (ext == QLatin1String("shp"))
        read = ImportShapeFile(path);
    else if (ext == QLatin1String("vpf"))
        read = ReadVectorFile(path);
    if (read) {
        // The record holds the layer count, that many ids, then the active index before and after.
        // Importing layers with ids 7 and 8 while layer 1 is active, into a list that then has
        // five layers, writes 2, 7, 8, 1, 4.
        CUndoStepRecord record;
        record.PutI32(m_nImportCount);
        for (const CVectorLayer* l : m_pImportLayers)
            record.PutU32(l ? l->m_id : 0);
        record.PutI32(before);
        record.PutI32(m_imageManager.m_nActiveLayer);
        // If the record could not be written, no undo step is added, but the imported layers stay
        // and the document still counts as modified.
        if (record.Ok())
            AddUndoStep(kUndoImportVector, record);
        SetModifiedFlag(true);
        NotifyLayerList();
    }
    UpdateAllViews();
}

// Returns 1 on success and 0 on failure. No layer is added until the whole read has succeeded, so
// a failed file leaves the layer list as it was.
int CTessaronDoc::ReadVectorFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        vecui::Message(GetQString(kStrOpenA) + path + GetQString(kStrOpenB));
        return 0;
    }
    vpf::ReadResult r = vpf::Read(f, m_imageManager.m_geo);
    // The version notice does not depend on the result: a newer file may still be read, and one
    // that fails shows a second message.
    if (r.newerVersion)
        vecui::Message(GetQString(vpf::kMsgNewerVersion));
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
        // The smart pointer gives the layer up here and the image manager's list takes the
        // pointer; m_pImportLayers merely refers to the same object.
        CVectorLayer* l = layer.release();
        m_imageManager.AddLayer(l);
        added.push_back(l);
    }
    // The count must be taken before the move, which empties the vector.
    m_nImportCount = int(added.size());
    m_pImportLayers = std::move(added);
    m_imageManager.m_nActiveLayer = m_imageManager.GetLayerCount() - 1;
    NotifyLayerList();
    return 1;
}

int CTessaronDoc::ImportShapeFile(const QString& path) {
    const shpio::PathStyle style = vecui::Ui().pathStyle ? vecui::Ui().pathStyle() : shpio::PathStyle{};
    shpio::ImportResult r = shpio::Import(path, style);
    if (r.nullShapes)
        m_nImportCount = 0;
    // A message id of 0 means failure without a message.
    if (!r.result) {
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
    std::vector<const CVectorLayer*> out;
    // Counts live vector layers only, not list positions. With a raster layer, vector A, a removed
    // vector and vector B, the flags {0, 1} choose B. A layer beyond the end of the flags is not
    // chosen.
    size_t k = 0;
    for (const CQlvLayer* l : mgr.m_layers) {
        if (!IsLiveVectorLayer(l))
            continue;
        if (k < flags.size() && flags[k])
            out.push_back(static_cast<const CVectorLayer*>(l));
        ++k;
    }
    return out;
}

} // namespace

void CTessaronDoc::OnExportVector() {
    // Clears the previous choice. The names below are gathered with the same test and in the same
    // order, so name n belongs to flag n.
    m_pExportFlags.assign(size_t(CountVectorLayers()), 0);
    CExportVectorLogic dlg;
    QStringList names;
    for (const CQlvLayer* l : m_imageManager.m_layers)
        if (IsLiveVectorLayer(l))
            names << l->m_strName;
    dlg.SetNames(names);
    if (!vecui::Ui().exportLayers || !vecui::Ui().exportLayers(dlg))
        return;
    if (dlg.Accept(m_pExportFlags) != 0)
        return;
    if (dlg.vpfChosen) {
        WriteVectorFile(dlg.selectedCount);
        return;
    }
    CExportShpLogic shp;
    if (!vecui::Ui().exportShp || !vecui::Ui().exportShp(shp) || shp.Accept() != 0)
        return;
    // The three families are written independently: a failed one reports its error and the next is
    // still tried.
    if (shp.exportOn[CExportShpLogic::kPoints])
        ExportShapePoints(shp.paths[CExportShpLogic::kPoints]);
    if (shp.exportOn[CExportShpLogic::kLines])
        ExportShapePolylines(shp.paths[CExportShpLogic::kLines]);
    if (shp.exportOn[CExportShpLogic::kPolygons])
        ExportShapePolygons(shp.paths[CExportShpLogic::kPolygons]);
}

// The count is not needed, since the layers come from m_pExportFlags.
void CTessaronDoc::WriteVectorFile(int) {
    const QString chosen = vecui::Ui().saveVpfFile ? vecui::Ui().saveVpfFile() : QString();
    if (chosen.isEmpty())
        return;
    // The extension of the file name (from its last point) becomes .vpf; a point in a folder
    // name plays no part.
    const QFileInfo fi(chosen);
    const QString name = fi.fileName();
    // For example, plan.v2.shp becomes plan.v2.vpf, and plan without a point becomes plan.vpf.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString path =
        fi.path() + QLatin1Char('/') + (dot >= 0 ? name.left(dot) : name) + QStringLiteral(".vpf");
    // Asks about the final path, after the extension is set, because that is the file that would
    // be replaced.
    if (QFileInfo::exists(path) && vecui::Message(GetQString(kStrExistsA) + path + GetQString(kStrExistsB)) != IDOK)
        return;
    WriteVectorFileTo(path);
}

bool CTessaronDoc::WriteVectorFileTo(const QString& path) {
    QString error;
    if (!vpf::WriteFile(path, ChosenLayers(m_imageManager, m_pExportFlags), m_imageManager.m_geo, &error)) {
        ReportWriteFailure(path, error);
        return false;
    }
    return true;
}

namespace {

// Shared by the three shapefile exports, which differ only in the family passed. Returns 1 when
// written, or 0 after reporting the failure.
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
    const int i = m_imageManager.m_nActiveLayer;
    // The layer is only marked, not taken out, so the other indices stay valid and the undo record
    // needs just this one index.
    layer->m_bRemoved = true;
    UpdateAllViews();
    const int count = m_imageManager.GetLayerCount();
    int active = i;
    bool found = false;
    // The next active layer is the nearest one of any kind that is not removed, looking after the
    // deleted layer first and then before it. Deleting layer 2 of 0 to 3 activates 3, or 1 if 3 is
    // removed too. If none is left, the index does not change.
    for (int j = i + 1; j < count && !found; ++j)
        if (CQlvLayer* l = m_imageManager.GetLayer(j); l && !l->m_bRemoved) {
            active = j;
            found = true;
        }
    for (int j = i - 1; j >= 0 && !found; --j)
        if (CQlvLayer* l = m_imageManager.GetLayer(j); l && !l->m_bRemoved) {
            active = j;
            found = true;
        }
    m_imageManager.m_nActiveLayer = active;
    NotifyLayerList();
    CUndoStepRecord record;
    record.PutI32(i);
    if (record.Ok())
        AddUndoStep(kUndoDeleteVectorLayer, record);
    SetModifiedFlag(true);
}

// ---- Command routing ------------------------------------------------------------------------

bool CTessaronDoc::OnVectorCommand(int id) {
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

// The result tells whether the id was recognised, not whether the command is enabled.
bool CTessaronDoc::OnUpdateVectorCommand(CCmdUI& ui) {
    const IDocumentView* view = ViewLink();
    // Without a view the document counts as not busy.
    const bool busy = view && (view->InFreeTransform() || view->InCropMode());
    switch (ui.m_nID) {
    case cmd::ImportVector:
        ui.Enable(m_bLoaded && !busy);
        return true;
    case cmd::ExportVector:
        ui.Enable(m_bLoaded && HasVectorShapes() && !busy);
        return true;
    case cmd::DeleteVectorLayer: {
        const CQlvLayer* l = m_imageManager.GetActiveLayer();
        ui.Enable(l && l->GetKind() == CQlvLayer::kVectorLayer);
        return true;
    }
    default:
        return false;
    }
}
