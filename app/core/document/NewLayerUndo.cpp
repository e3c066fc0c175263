/*
 * Handles the undo history's calls for a newly created vector layer. ReadNewLayer decodes the
 * step's record for all three roles, and a record that cannot be read or whose layer is not found
 * makes the call do nothing. Undo and redo only flip the layer's removed flag, so the layer object
 * and its content survive between them, while release deletes it from the image manager.
 */
#include "document/NewLayerUndo.h"

#include "document/CTessaronDoc.h"
#include "undo/CUndoFile.h"
#include "undo/CUndoStepRecord.h"
#include "document/DocumentHost.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include <algorithm>

namespace {

// New vector layer (14): the layer's id; the active index before; the active index after.
struct NewLayerRecord {
    CQlvLayer* layer = nullptr;
    int32_t before = 0, after = 0;
};

bool ReadNewLayer(const CUndoCall& call, NewLayerRecord& r) {
    if (!call.doc || !call.file)
        return false;
    CUndoStepReader rd(*call.file);
    uint32_t id = 0;
    // The fields must be read in the order they were written: id, index before, index after.
    if (!rd.U32(id) || !rd.I32(r.before) || !rd.I32(r.after))
        return false;
    r.layer = call.doc->GetImageManager().m_registry.Get<CQlvLayer>(id, PlxObjKind::Layer);
    return r.layer != nullptr;
}

void NewLayerUndoRedo(const CUndoCall& call, bool redo) {
    NewLayerRecord r;
    if (!ReadNewLayer(call, r))
        return;
    CImageManager& mgr = call.doc->GetImageManager();
    r.layer->m_bRemoved = !redo;
    const int active = redo ? r.after : r.before;
    // A recorded index outside the present layer count is ignored and the current active layer
    // stays.
    if (active >= 0 && active < mgr.GetLayerCount())
        mgr.m_nActiveLayer = active;
    if (IDocumentHost* host = GetDocumentHost())
        host->LayerListChanged(*call.doc, call.doc->LayerListItems(), mgr.m_nActiveLayer);
    call.doc->UpdateAllViews();
}

void NewLayerRelease(const CUndoCall& call) {
    NewLayerRecord r;
    if (!ReadNewLayer(call, r))
        return;
    CImageManager& mgr = call.doc->GetImageManager();
    auto it = std::find(mgr.m_layers.begin(), mgr.m_layers.end(), r.layer);
    if (it == mgr.m_layers.end())
        return;
    const int index = int(it - mgr.m_layers.begin());
    const int active = mgr.m_nActiveLayer;
    mgr.DeleteLayer(index);
    // Layers above the deleted one move down by one: with layer 1 deleted and layer 3 active, the
    // active index becomes 2. The old index was saved before DeleteLayer ran, so the result does
    // not depend on what that call does to it.
    if (active > index)
        mgr.m_nActiveLayer = active - 1;
}

} // namespace

void RegisterNewLayerUndo(CUndoDispatch& d) {
    // The undo handler stands for all three roles, so a second call leaves the table as it is.
    if (d.HasHandler(kUndoNewVectorLayer, UndoRole::Undo))
        return;
    d.SetHandler(kUndoNewVectorLayer, UndoRole::Undo, [](const CUndoCall& c) { NewLayerUndoRedo(c, false); });
    d.SetHandler(kUndoNewVectorLayer, UndoRole::Redo, [](const CUndoCall& c) { NewLayerUndoRedo(c, true); });
    d.SetHandler(kUndoNewVectorLayer, UndoRole::Release, NewLayerRelease);
}

