// The handlers of the layer, canvas and control-point steps kept by the undo list: a layer pasted
// as a new layer, moved, deleted or loaded; control points added, removed and moved; the canvas
// size.
#include "undo/CUndoStepRaster.h"

#include "undo/CUndoFile.h"
#include "undo/UndoRecordChecks.h"

#include "ImageManager.h"
#include "PaintShape.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <algorithm>

using namespace undorec;

namespace {

// The repaint rectangle around a control point.
PlxRect AroundPoint(int32_t x, int32_t y) {
    auto c = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kPlxCoordLimit, kPlxCoordLimit)); };
    return PlxRect{c(int64_t(x) - 10), c(int64_t(y) - 10), c(int64_t(x) + 10), c(int64_t(y) + 10)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Paste as a new layer: the active index before; the new layer's id.

namespace {

// A paste record: the active index before the paste and the pasted layer.
struct PasteRecord {
    CUndoRasterTarget* target = nullptr;
    CQlvLayer* layer = nullptr; // null: no target, a damaged record (reported) or the layer is gone
    int32_t oldIndex = 0;
};

// Reads a paste record (the active index before, the new layer's id) for the call's target.
PasteRecord ReadPasteRecord(CUndoRasterTarget* t, const CUndoCall& call) {
    PasteRecord rec;
    if (!t)
        return rec;
    CUndoStepReader rd(*call.file);
    uint32_t id = 0;
    if (!rd.I32(rec.oldIndex) || !rd.U32(id)) {
        Damaged(t, call);
        return rec;
    }
    rec.target = t;
    rec.layer = t->Manager()->m_registry.Get<CQlvLayer>(id, PlxObjKind::Layer);
    return rec;
}

} // namespace

void CUndoList::Paste(const CUndoCall& call, bool redo) {
    const PasteRecord rec = ReadPasteRecord(Target(call), call);
    if (!rec.layer)
        return;
    rec.layer->m_bRemoved = !redo;
    const int active = redo ? 0 : rec.oldIndex;
    rec.target->Manager()->m_nActiveLayer = active;
    rec.target->LayerListChanged(active);
    rec.target->InvalidateAll();
}

void CUndoList::ReleasePastedLayer(const CUndoCall& call) {
    const PasteRecord rec = ReadPasteRecord(Target(call), call);
    if (!rec.layer)
        return;
    CImageManager* mgr = rec.target->Manager();
    auto it = std::find(mgr->m_layers.begin(), mgr->m_layers.end(), rec.layer);
    if (it == mgr->m_layers.end())
        return;
    const int index = static_cast<int>(it - mgr->m_layers.begin());
    const int active = mgr->m_nActiveLayer;
    mgr->DeleteLayer(index);
    if (active > index)
        mgr->m_nActiveLayer = active - 1;
}

// ---------------------------------------------------------------------------------------------
// Layer moved: index; dx; dy.

void CUndoList::MoveLayer(const CUndoCall& call, bool redo) {
    CUndoRasterTarget* t = Target(call);
    if (!t)
        return;
    CUndoStepReader rd(*call.file);
    int32_t index = 0, dx = 0, dy = 0;
    if (!rd.I32(index) || !rd.I32(dx) || !rd.I32(dy))
        return Damaged(t, call);
    CQlvLayer* layer = t->Manager()->GetLayer(index);
    if (!layer)
        return;
    if (!CoordOk(dx) || !CoordOk(dy))
        return Damaged(t, call);
    const int sx = redo ? dx : -dx;
    const int sy = redo ? dy : -dy;
    if (layer->GetKind() == CQlvLayer::kImageLayer) {
        // A shift that would carry an image beyond any canvas is damage, not a move.
        for (CRasterImage* img : static_cast<CImageLayer*>(layer)->m_rasterImages) {
            if (!img)
                break;
            const CImgDescBlock& d = img->m_desc;
            if (!CoordOk(int64_t(d.m_nLeft) + sx) || !CoordOk(int64_t(d.m_nRight) + sx) ||
                !CoordOk(int64_t(d.m_nTop) + sy) || !CoordOk(int64_t(d.m_nBottom) + sy))
                return Damaged(t, call);
            if (img->m_pMaskRgn) {
                const PlxRect b = img->m_pMaskRgn->Bounds();
                if (!CoordOk(int64_t(b.left) + sx) || !CoordOk(int64_t(b.right) + sx) ||
                    !CoordOk(int64_t(b.top) + sy) || !CoordOk(int64_t(b.bottom) + sy))
                    return Damaged(t, call);
            }
        }
    }
    t->MoveOutline(*layer, sx, sy);
    for (CPaintShape* s : layer->m_paintShapes) {
        if (!s)
            continue;
        s->OffSetMouseMove(sx, sy);
        s->OffSet(sx, sy);
    }
    if (layer->GetKind() == CQlvLayer::kImageLayer) {
        for (CRasterImage* img : static_cast<CImageLayer*>(layer)->m_rasterImages) {
            if (!img)
                return;
            img->MoveImageRect(sx, sy); // moves the mask region with the image
        }
    }
    t->InvalidateAll();
}

// ---------------------------------------------------------------------------------------------
// Layer deleted (62) or loaded (67): the layer's position in the layer list.

// The target and the layer a layer-deleted or layer-loaded record names; null (the record
// reported when it is damaged) when there is none.
CQlvLayer* CUndoList::ReadLayerPosition(const CUndoCall& call, CUndoRasterTarget*& t, int32_t& pos) {
    t = Target(call);
    if (!t)
        return nullptr;
    CUndoStepReader rd(*call.file);
    if (!rd.I32(pos)) {
        Damaged(t, call);
        return nullptr;
    }
    return t->Manager()->GetLayer(pos);
}

void CUndoList::ShowLayer(const CUndoCall& call) {
    CUndoRasterTarget* t = nullptr;
    int32_t pos = 0;
    CQlvLayer* layer = ReadLayerPosition(call, t, pos);
    if (!layer)
        return;
    CImageManager* mgr = t->Manager();
    layer->m_bRemoved = false;
    mgr->SetMaxCanves();
    t->CanvasChanged();
    t->NavigatorChanged();
    t->InvalidateAll();
    mgr->m_nActiveLayer = pos;
    t->LayerListChanged(pos);
}

void CUndoList::HideLayer(const CUndoCall& call) {
    CUndoRasterTarget* t = nullptr;
    int32_t pos = 0;
    CQlvLayer* layer = ReadLayerPosition(call, t, pos);
    if (!layer)
        return;
    CImageManager* mgr = t->Manager();
    if (layer->GetKind() == CQlvLayer::kImageLayer)
        layer->m_bRemoved = true;
    mgr->m_nActiveLayer = 0;
    mgr->SetMaxCanves();
    t->CanvasChanged();
    t->NavigatorChanged();
    t->InvalidateAll();
    t->LayerListChanged(0);
}

// ---------------------------------------------------------------------------------------------
// Control points: layer number; x; y (63). Layer number; index; x, y before; x, y after (64).

namespace {

// Reads a control-point-added record (layer number; x; y): the image layer it names, or null
// (the record reported when it is damaged).
CImageLayer* ReadAddedControlPoint(CUndoRasterTarget* t, const CUndoCall& call, int32_t& number, int32_t& x,
                                   int32_t& y) {
    CUndoStepReader rd(*call.file);
    if (!rd.I32(number) || !rd.I32(x) || !rd.I32(y) || number == INT32_MIN) {
        Damaged(t, call);
        return nullptr;
    }
    return ImageLayerAt(t->Manager(), number - 1);
}

} // namespace

void CUndoList::RedoControlPoint(const CUndoCall& call) {
    CUndoRasterTarget* t = Target(call);
    int32_t number = 0, x = 0, y = 0;
    CImageLayer* layer = t ? ReadAddedControlPoint(t, call, number, x, y) : nullptr;
    if (!layer)
        return;
    layer->AppendCtrlPoint(PlxPoint{x, y});
    t->ControlPointAdded(number, PlxPoint{x, y});
    t->InvalidateImageRect(AroundPoint(x, y));
}

void CUndoList::UndoControlPoint(const CUndoCall& call) {
    CUndoRasterTarget* t = Target(call);
    int32_t number = 0, x = 0, y = 0;
    CImageLayer* layer = t ? ReadAddedControlPoint(t, call, number, x, y) : nullptr;
    if (!layer)
        return;
    layer->RemoveLastCtrlPoint();
    t->ControlPointRemoved(number, layer->GetCtrlPointCount() == 0);
    t->InvalidateImageRect(AroundPoint(x, y));
}

void CUndoList::ControlPointEdit(const CUndoCall& call, bool redo) {
    CUndoRasterTarget* t = Target(call);
    if (!t)
        return;
    CUndoStepReader rd(*call.file);
    int32_t number = 0, index = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!rd.I32(number) || !rd.I32(index) || !rd.I32(x0) || !rd.I32(y0) || !rd.I32(x1) || !rd.I32(y1) ||
        number == INT32_MIN)
        return Damaged(t, call);
    const PlxPoint p = redo ? PlxPoint{x1, y1} : PlxPoint{x0, y0};
    t->ControlPointMoved(number, index, p);
    if (CImageLayer* layer = ImageLayerAt(t->Manager(), number - 1))
        if (PlxPoint* q = layer->GetCtrlPoint(index))
            *q = p;
    t->InvalidateAll();
}

// ---------------------------------------------------------------------------------------------
// Canvas size: the view state before; the resample flag; when 1 the bottom layer's images
// before and after (count, records each); the view state after.

void CUndoList::CanvasSize(const CUndoCall& call, bool redo) {
    CUndoRasterTarget* t = Target(call);
    if (!t)
        return;
    CUndoStepReader rd(*call.file);
    CUndoViewState before, after;
    int32_t resample = 0;
    Images oldImages, newImages;
    int curOld = -1, curNew = -1;
    int message = 0;
    if (!ReadViewState(rd, before) || !rd.I32(resample) || (resample != 0 && resample != 1))
        return Damaged(t, call);
    if (resample == 1 && (!LoadLayerImages(rd, oldImages, curOld, &message) ||
                          !LoadLayerImages(rd, newImages, curNew, &message))) {
        return message ? t->Message(message) : Damaged(t, call);
    }
    if (!ReadViewState(rd, after))
        return Damaged(t, call);
    if (resample == 1) {
        if (CImageLayer* bottom = ImageLayerAt(t->Manager(), 0))
            ReplaceLayerImages(*bottom, redo ? newImages : oldImages, redo ? curNew : curOld, t->Zoom());
    }
    t->ApplyViewState(redo ? after : before);
    t->CanvasChanged();
    t->NavigatorChanged();
    t->InvalidateAll();
}
