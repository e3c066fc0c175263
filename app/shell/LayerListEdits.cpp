/*
 * Renames layers and reorders them in the active document on behalf of the layer page. Both edits
 * check first and give up without touching anything when the layer, the view or the undo state
 * does not allow them. Layers are addressed by their place in the image manager's list, which can
 * also hold entries that are not live, so every search for a neighbour skips those. A completed
 * edit ends in one shared step that marks the document modified and refreshes the view and the
 * panels.
 */
#include "LayerListEdits.h"

#include "CMainFrameBase.h"
#include "CMessageDlg.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "CViewVectorTool.h"
#include "document/DocumentHost.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "common/StringTable.h"

#include <utility>

namespace layeredits {

namespace {

QString Text(const char16_t* chinese, const char* english) {
    return GetLanguage() == 0 ? QString::fromUtf16(chinese) : QString::fromUtf8(english);
}

bool IsLive(const CImageManager& mgr, int index) {
    const CQlvLayer* layer = mgr.GetLayer(index);
    return layer && layer->IsLive();
}

// The index of the first live layer after (+1) or before (-1) the layer, -1 when there is none.
int NeighbourOf(const CImageManager& mgr, int index, int direction) {
    for (int i = index + direction; i >= 0 && i < mgr.GetLayerCount(); i += direction)
        if (IsLive(mgr, i))
            return i;
    return -1;
}

// The first live layer: the background.
int BackgroundOf(const CImageManager& mgr) {
    // Starting at -1 makes the upward search begin at index 0; with no live layer the result is
    // -1.
    return NeighbourOf(mgr, -1, +1);
}

// The document's layers changed: the panels and the view follow.
void LayersChanged(CTessaronView* view) {
    CTessaronDoc* doc = view->GetDocument();
    doc->SetModifiedFlag(true);
    view->InvalidateLayers();
    if (CMainFrameBase* frame = GetMainFrame()) {
        frame->UpdateLayerList(doc->LayerListItems(), doc->ActiveLayerIndex());
        frame->UpdateNavigator(doc, doc->CanvasWidth(), doc->CanvasHeight());
    }
}

} // namespace

Result RenameLayer(CTessaronView* view, int layerIndex, const QString& name) {
    CTessaronDoc* doc = view ? view->GetDocument() : nullptr;
    CQlvLayer* layer = doc && IsLive(doc->GetImageManager(), layerIndex) ? doc->GetImageManager().GetLayer(layerIndex)
                                                                          : nullptr;
    if (!layer)
        return Result::Unchanged;
    // Blanks go before the cut, so they do not use up the limit: two blanks and 70 letters give
    // the first 64 letters.
    const QString trimmed = name.trimmed().left(kMaxNameLength);
    if (trimmed.isEmpty()) {
        ShowMessage(Text(u"图层名称不能为空。", "A layer name cannot be empty."));
        return Result::Refused;
    }
    if (trimmed == layer->m_strName)
        return Result::Unchanged;
    layer->m_strName = trimmed;
    LayersChanged(view);
    return Result::Done;
}

bool CanMoveLayer(const CTessaronView* view, int layerIndex, int direction) {
    const CTessaronDoc* doc = view ? const_cast<CTessaronView*>(view)->GetDocument() : nullptr;
    if (!doc || (direction != 1 && direction != -1))
        return false;
    const CImageManager& mgr = doc->GetImageManager();
    const int background = BackgroundOf(mgr);
    if (!IsLive(mgr, layerIndex) || layerIndex == background)
        return false;
    const int other = NeighbourOf(mgr, layerIndex, direction);
    // With live layers at 0, 2 and 3, layer 2 can go up to 3 but not down, since its lower
    // neighbour 0 is the background. The top layer gets -1 going up.
    return other >= 0 && other != background;
}

Result MoveLayer(CTessaronView* view, int layerIndex, int direction) {
    if (!CanMoveLayer(view, layerIndex, direction) || view->m_bLButtonDown)
        return Result::Unchanged;
    CTessaronDoc* doc = view->GetDocument();
    CUndoHistory& undo = doc->UndoHistory();
    // Tested before the question below, so the user is not asked about a move that a running
    // gesture or undo step would block.
    if (undo.GestureInProgress() || undo.Busy())
        return Result::Unchanged;
    if (doc->HistoryNames().size() > 1 &&
        ShowMessage(Text(u"改变图层顺序将清除历史记录。是否继续？",
                         "Changing the order of the layers clears the history. Continue?")) != IDOK)
        return Result::Refused;
    // If the history cannot be restarted the order stays as it is; swapping anyway would leave
    // recorded steps pointing at the wrong layers.
    if (doc->HistoryNames().size() > 1 && !undo.RestartUndo())
        return Result::Unchanged;
    // The vector selection names places in the list: it goes before the layers move.
    if (CViewVectorTool* tool = view->VectorTool())
        tool->Tool().DeselectAll();
    CImageManager& mgr = doc->GetImageManager();
    const int other = NeighbourOf(mgr, layerIndex, direction);
    // Only the two live layers trade places and entries between them stay put: with 3 not live,
    // moving 2 up swaps 2 and 4.
    std::swap(mgr.m_layers[layerIndex], mgr.m_layers[other]);
    // The active layer stays the same layer, wherever it went.
    if (mgr.m_nActiveLayer == layerIndex)
        mgr.m_nActiveLayer = other;
    else if (mgr.m_nActiveLayer == other)
        mgr.m_nActiveLayer = layerIndex;
    LayersChanged(view);
    return Result::Done;
}

} // namespace layeredits
