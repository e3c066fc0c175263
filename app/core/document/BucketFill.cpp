/*
 * Fills an area of the active image layer by building a changed copy of the layer and swapping it
 * in, so undo and redo only exchange two layers. At any time one layer of such a pair stands in
 * the manager's list and the other is parked here, owned by m_parked. The undo record names both
 * by id and gives their list index; Swap, Release and Prune find the layers again through the
 * registry. A layer must never be parked and listed at once, since it would then have two owners.
 */
#include "document/BucketFill.h"

#include "document/CTessaronDoc.h"
#include "undo/CUndoFile.h"
#include "undo/CUndoHistory.h"
#include "undo/CUndoStepRecord.h"
#include "document/DocumentHost.h"
#include "undo/UndoDispatch.h"

#include "Brushkit.h"
#include "CBezierVector.h"
#include "CShapeList.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TiledPaintBucket.h"
#include "TmpFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kTile = CTmpFile::kTile;
static_assert(kTile == CTiledPaintBucket::kTile, "the fill's tiles are the pixel store's blocks");

// The current raster's three channels as the bucket's tile source (channel 0 the first plane).
class CRasterTiles : public CBucketTileSource {
public:
    // Keeps only a reference, so the raster must outlive this source and the bucket that reads
    // through it.
    explicit CRasterTiles(CRasterImage& raster) : m_raster(raster) {}
    bool ReadTile(const brushkit::CRect& r, uint8_t* const planes[3], size_t stride) override {
        const PlxRect rect{r.left, r.top, r.right, r.bottom};
        for (int c = 0; c < 3; ++c)
            if (!m_raster.GetImgData(c)->GetLevelRect(0, rect, planes[c], stride)) return false;
        return true;
    }

private:
    CRasterImage& m_raster;
};

// Keeps the removed mark of a layer's region path in step with the layer: set when the layer
// leaves the list, cleared when it returns. Layers without a region path are passed over.
void SetPathRemoved(CQlvLayer* layer, bool removed) {
    if (layer && layer->m_pRegionPath) layer->m_pRegionPath->SetRemoved(removed);
}

} // namespace

CBucketLayers::CBucketLayers(CImageManager& manager) : m_mgr(manager) {}

CBucketLayers::~CBucketLayers() { Clear(); }

bool CBucketLayers::IsParked(const CQlvLayer* layer) const {
    return std::any_of(m_parked.begin(), m_parked.end(), [&](const auto& p) { return p.get() == layer; });
}

// Takes ownership of the layer. The check for a layer already parked matters because a second
// unique_ptr to it would delete it twice.
void CBucketLayers::Park(CQlvLayer* layer) {
    if (layer && !IsParked(layer)) m_parked.emplace_back(layer);
}

// Hands ownership back to the caller, who must list or free the layer. Gives null when the layer
// is not parked.
CQlvLayer* CBucketLayers::Unpark(CQlvLayer* layer) {
    auto it = std::find_if(m_parked.begin(), m_parked.end(), [&](const auto& p) { return p.get() == layer; });
    if (it == m_parked.end()) return nullptr;
    CQlvLayer* l = it->release();
    m_parked.erase(it);
    return l;
}

void CBucketLayers::FreeLayer(std::unique_ptr<CQlvLayer> layer) {
    // An id is unregistered only while the registry still maps it to this very object, so an entry
    // that names something else is left alone.
    if (!layer) return;
    // Its ids go with it, so that no record can reach it afterwards.
    if (m_mgr.m_registry.Find(layer->m_id, PlxObjKind::Layer) == layer.get()) m_mgr.m_registry.Unregister(layer->m_id);
    if (layer->GetKind() == CQlvLayer::kImageLayer)
        for (CRasterImage* img : static_cast<CImageLayer*>(layer.get())->m_rasterImages)
            if (img && m_mgr.m_registry.Find(img->m_id, PlxObjKind::RasterImage) == img)
                m_mgr.m_registry.Unregister(img->m_id);
    layer.reset();
}

void CBucketLayers::Clear() {
    // The list is emptied before any layer is freed, so no lookup during the freeing can meet a
    // half-destroyed layer.
    std::vector<std::unique_ptr<CQlvLayer>> parked = std::move(m_parked);
    m_parked.clear();
    for (auto& l : parked) FreeLayer(std::move(l));
}

// Makes a registered but unlisted copy, which the caller must place in the list or pass to
// FreeLayer. Gives null if a raster cannot be cloned; the unique_ptr then discards the partly
// built copy before it has been registered.
CImageLayer* CBucketLayers::CopyLayer(CImageLayer& layer) {
    auto copy = std::make_unique<CImageLayer>();
    copy->m_strName = layer.m_strName;
    copy->m_nOpacity = layer.m_nOpacity;
    copy->m_bVisible = true;
    copy->m_bLocked = layer.m_bLocked;
    copy->m_bShowPoints = layer.m_bShowPoints;
    copy->m_nRegionType = layer.m_nRegionType;
    copy->m_nRegionState = layer.m_nRegionState;
    copy->m_ptCenter = layer.m_ptCenter;
    copy->m_ptZoomCenter = layer.m_ptZoomCenter;
    copy->m_ctrlPoints = layer.m_ctrlPoints;
    CRasterImage* current = nullptr;
    for (CRasterImage* img : layer.m_rasterImages) {
        if (!img) continue;
        CRasterImage* c = img->Clone();
        if (!c) return nullptr;
        copy->AddRasterImage(c);
        // The current raster must point into the copy's own images, so it is matched while
        // cloning. It stays null if the old current raster is not in the list, which Fill checks.
        if (img == layer.m_pCurRaster) current = c;
    }
    copy->m_pCurRaster = current;
    // Registered (ids for the record and the shapes) but kept out of the list until it replaces
    // the old layer.
    CImageLayer* made = copy.release();
    m_mgr.AddLayer(made);
    m_mgr.m_layers.pop_back();
    if (CBezierVector* path = layer.m_pRegionPath) {
        CBezierVector* outline = path->CloneBV();
        made->m_pShapeList->AddTail(outline);
        made->m_pRegionPath = outline;
    }
    return made;
}

// Returns what the bucket's search reports, or -1 when nothing was done. Everything that can fail
// without a trace is tried before the layer list is touched.
int64_t CBucketLayers::Fill(CTessaronDoc& doc, QPoint seed, COLORREF colour, int redTolerance, int greenTolerance,
                            int blueTolerance) {
    const int index = m_mgr.m_nActiveLayer;
    CImageLayer* layer = m_mgr.GetActiveImageLayer();
    // The list index goes into the undo record, so the active image layer must really stand at
    // that index.
    if (!layer || m_mgr.GetLayer(index) != layer) return -1;
    CRasterImage* raster = layer->m_pCurRaster;
    if (!raster || raster->GetChannelCount() != 3) return -1;
    for (int c = 0; c < 3; ++c)
        if (!raster->GetImgData(c)) return -1;
    // A click beside the image fills nothing and records nothing.
    const PlxRect placed = raster->GetImageRect();
    // Left and top edges count as inside, right and bottom do not: with left 10 and width 100, x
    // may run from 10 to 109.
    if (seed.x() < placed.left || seed.y() < placed.top || seed.x() >= placed.left + raster->m_nWidth ||
        seed.y() >= placed.top + raster->m_nHeight)
        return -1;
    // Undone steps go first: releasing them frees what only they name.
    doc.UndoHistory().ReleaseLaterSteps();

    const int w = raster->m_nWidth, h = raster->m_nHeight;
    const PlxRect place = raster->GetImageRect();

    // The selection, in raster pixels; none: the whole raster may be filled.
    std::vector<LFPOINT> region;
    brushkit::CPoint* clip = nullptr;
    int count = 0;
    // Fewer than three points enclose no area, so the clip stays null and the fill is not limited.
    if (layer->GetRegionPoints(region) > 0 && region.size() >= 3) {
        clip = new brushkit::CPoint[region.size()];
        // floor rounds towards the left also below zero, where a plain cast would round towards
        // zero. With left at 10, x = 12.7 becomes 2; with left at 0, x = -0.5 becomes -1.
        for (size_t i = 0; i < region.size(); ++i)
            clip[i] = brushkit::CPoint(int(std::floor(region[i].x)) - place.left,
                                       int(std::floor(region[i].y)) - place.top);
        count = int(region.size());
    }
    // The fill reads the raster tile by tile as it spreads and keeps a bitmap only of the tiles
    // it touches, so a small fill on a large image costs little memory and time.
    CRasterTiles source(*raster);
    CTiledPaintBucket bucket(source, w, h, brushkit::CPoint(seed.x() - place.left, seed.y() - place.top), colour,
                             clip, count, redTolerance, greenTolerance, blueTolerance);
    delete[] clip; // null once the bucket took it over
    const int64_t filled = bucket.Find();
    // Stops before the layer is copied, so a failed search leaves no second layer to dispose of.
    if (filled < 0) return -1;

    CImageLayer* copy = CopyLayer(*layer);
    // The copy has no owner yet and its ids are registered, so giving up has to go through
    // FreeLayer.
    if (!copy || !copy->m_pCurRaster) {
        if (copy) FreeLayer(std::unique_ptr<CQlvLayer>(copy));
        return -1;
    }
    // Only the blocks the fill changed are written: the rest stay shared with the old layer.
    CRasterImage* target = copy->m_pCurRaster;
    // Starts inside out so that the first changed tile sets all four edges through min and max. It
    // still counts as empty if no tile changes.
    PlxRect changed{w, h, 0, 0};
    // Three planes of one full tile each. Tiles at the right edge may be narrower; their rows are
    // then packed at the tile's own width, which lets memcmp compare width * height bytes in one
    // run.
    std::vector<uint8_t> was(size_t(3) * kTile * kTile), now(size_t(3) * kTile * kTile);
    uint8_t* const wasPlanes[3] = {was.data(), was.data() + kTile * kTile, was.data() + 2 * kTile * kTile};
    uint8_t* const nowPlanes[3] = {now.data(), now.data() + kTile * kTile, now.data() + 2 * kTile * kTile};
    for (const brushkit::CRect& t : bucket.FilledTiles()) {
        const PlxRect tile{t.left, t.top, t.right, t.bottom};
        const size_t tw = size_t(tile.Width()), bytes = tw * size_t(tile.Height());
        if (!source.ReadTile(t, wasPlanes, tw)) continue;
        // Starting from the old pixels means that only what PaintTile alters can differ in the
        // comparison below.
        std::memcpy(now.data(), was.data(), now.size());
        bucket.PaintTile(t, nowPlanes, tw);
        for (int c = 0; c < 3; ++c) {
            // Compared per channel: a fill that changes only red writes no green or blue blocks.
            if (std::memcmp(wasPlanes[c], nowPlanes[c], bytes) == 0) continue;
            target->GetImgData(c)->Write(nowPlanes[c], tile);
            changed = PlxRect{std::min(changed.left, tile.left), std::min(changed.top, tile.top),
                              std::max(changed.right, tile.right), std::max(changed.bottom, tile.bottom)};
        }
    }
    // Runs once after all writes, over the rectangle that encloses every changed tile, and for
    // each channel even if only one was written.
    if (!changed.IsEmpty())
        for (int c = 0; c < 3; ++c) target->GetImgData(c)->FinishWrite(changed);

    // The copy takes the old layer's place; the old layer waits for undo.
    CUndoStepRecord rec;
    // Layout: old id, index, new id, index again. ReadRecord relies on this order and on both
    // indexes being equal.
    rec.PutU32(layer->m_id);
    rec.PutI32(index);
    rec.PutU32(copy->m_id);
    rec.PutI32(index);
    m_mgr.m_layers[size_t(index)] = copy;
    SetPathRemoved(layer, true);
    Park(layer);
    if (!doc.AddUndoStep(kUndoStepBucket, rec)) {
        // Not recorded: the fill stands and nothing can bring the old layer back.
        FreeLayer(std::unique_ptr<CQlvLayer>(Unpark(layer)));
    }
    if (IDocumentHost* host = GetDocumentHost()) host->LayerListChanged(doc, doc.LayerListItems(), index);
    doc.UpdateAllViews();
    return filled;
}

// True means only that the record was well formed. A layer whose id is no longer registered comes
// back as null, so callers must test the pointers.
bool CBucketLayers::ReadRecord(const CUndoCall& call, Record& r) const {
    if (!call.file) return false;
    CUndoStepReader rd(*call.file);
    int32_t again = 0;
    if (!rd.U32(r.oldId) || !rd.I32(r.index) || !rd.U32(r.newId) || !rd.I32(again) || again != r.index) return false;
    r.oldLayer = m_mgr.m_registry.Get<CQlvLayer>(r.oldId, PlxObjKind::Layer);
    r.newLayer = m_mgr.m_registry.Get<CQlvLayer>(r.newId, PlxObjKind::Layer);
    return true;
}

// Undo brings the old layer in and redo the new one. Nothing changes unless the outgoing layer
// stands at the recorded index and the incoming one is parked, so a repeated or out-of-order call
// has no effect.
void CBucketLayers::Swap(const CUndoCall& call, bool redo) {
    Record r;
    if (!ReadRecord(call, r) || !r.oldLayer || !r.newLayer) return;
    CQlvLayer* in = redo ? r.newLayer : r.oldLayer;
    CQlvLayer* out = redo ? r.oldLayer : r.newLayer;
    if (m_mgr.GetLayer(r.index) != out || !IsParked(in)) return;
    // Ownership is given up before the layer enters the list, and the outgoing layer is parked
    // only after its place is taken.
    Unpark(in);
    m_mgr.m_layers[size_t(r.index)] = in;
    Park(out);
    SetPathRemoved(in, false);
    SetPathRemoved(out, true);
    m_mgr.m_nActiveLayer = r.index;
    if (call.doc) {
        if (IDocumentHost* host = GetDocumentHost())
            host->LayerListChanged(*call.doc, call.doc->LayerListItems(), r.index);
        call.doc->UpdateAllViews();
    }
}

void CBucketLayers::Release(const CUndoCall& call) {
    // An undone fill is discarded: its new layer is parked and nothing can bring it back.
    Record r;
    // A new layer that is still in the list belongs to a fill in effect and is left alone.
    if (!ReadRecord(call, r) || !r.newLayer || !IsParked(r.newLayer)) return;
    FreeLayer(std::unique_ptr<CQlvLayer>(Unpark(r.newLayer)));
}

// Frees parked layers that no bucket step in the history names any more.
void CBucketLayers::Prune(CUndoHistory& history) {
    if (m_parked.empty()) return;
    std::vector<const CQlvLayer*> named;
    history.VisitSteps([&](const CUndoCall& call) {
        if (call.type != kUndoStepBucket) return;
        Record r;
        if (ReadRecord(call, r)) {
            // A null from an unknown id does no harm here, because Park admits no null that it
            // could match.
            named.push_back(r.oldLayer);
            named.push_back(r.newLayer);
        }
    });
    std::vector<std::unique_ptr<CQlvLayer>> keep, drop;
    for (auto& l : m_parked)
        (std::find(named.begin(), named.end(), l.get()) != named.end() ? keep : drop).push_back(std::move(l));
    // The kept layers are back in place before the others are freed, so m_parked is complete again
    // by then.
    m_parked = std::move(keep);
    for (auto& l : drop) FreeLayer(std::move(l));
}

void CBucketLayers::Register(CUndoDispatch& d) {
    // The handlers are given in the order undo, redo, release. They capture this object, so it
    // must outlive their use by the dispatcher.
    d.SetFamilyHandlers(
        kUndoFamilyBucket, [this](const CUndoCall& c) { Swap(c, false); }, [this](const CUndoCall& c) { Swap(c, true); },
        [this](const CUndoCall& c) { Release(c); });
}
