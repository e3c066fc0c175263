// The paint bucket's edit and its undo step (76).
//
// A fill replaces the active image layer by a copy of it whose current raster image is filled:
// the copy shares the old layer's pixel blocks (copy-on-write), so only the blocks the fill
// changes get new storage, and the old layer object stays untouched for undo. The step's record
// names both layers by their ids and the list position they share:
//
//   u32 id of the replaced layer, i32 its list index, u32 id of the new layer, i32 the index again
//
// Undo puts the old layer back at that position and redo the new one; neither frees a layer. The
// layer that is out of the list is held here (parked) for as long as a step can bring it back:
// releasing an undone fill frees its new layer, a history that no longer names a fill frees the
// layers only that fill kept, and the document's end frees whatever is still parked.
#pragma once

#include "PlximTypes.h"

#include <QPoint>

#include <cstdint>
#include <memory>
#include <vector>

class CImageLayer;
class CImageManager;
class CQlvLayer;
class CTessaronDoc;
class CUndoDispatch;
class CUndoHistory;
struct CUndoCall;

class CBucketLayers {
public:
    explicit CBucketLayers(CImageManager& manager);
    ~CBucketLayers();
    CBucketLayers(const CBucketLayers&) = delete;
    CBucketLayers& operator=(const CBucketLayers&) = delete;

    // The fill of the active image layer from a canvas pixel with a colour and per-channel
    // tolerances (a neighbour joins when each channel differs from the seed by less than its
    // tolerance), inside the layer's selection when it has one. The layer must be a live image
    // layer whose current raster has three channels (the caller checks and tells the user).
    // Records step 76; returns the number of pixels filled, or -1 when nothing was done (no such
    // layer or raster, memory, the record refused).
    int64_t Fill(CTessaronDoc& doc, QPoint seed, COLORREF colour, int redTolerance, int greenTolerance,
                 int blueTolerance);

    // Puts the undo, redo and release handlers of step 76 into the dispatch table.
    void Register(CUndoDispatch& dispatch);
    // Frees every parked layer that no step of the history names any more.
    void Prune(CUndoHistory& history);
    // Frees every parked layer (the document closes or its history was cleared).
    void Clear();

    size_t ParkedCount() const { return m_parked.size(); }
    bool IsParked(const CQlvLayer* layer) const;

private:
    struct Record {
        CQlvLayer* oldLayer = nullptr;
        CQlvLayer* newLayer = nullptr;
        uint32_t oldId = 0, newId = 0;
        int32_t index = 0;
    };
    bool ReadRecord(const CUndoCall& call, Record& r) const;
    void Swap(const CUndoCall& call, bool redo);
    void Release(const CUndoCall& call);
    void Park(CQlvLayer* layer);
    // Takes a parked layer back (ownership to the caller); null when it is not parked.
    CQlvLayer* Unpark(CQlvLayer* layer);
    void FreeLayer(std::unique_ptr<CQlvLayer> layer);
    // A copy of the layer sharing its pixel blocks, registered with the manager but in no list.
    CImageLayer* CopyLayer(CImageLayer& layer);

    CImageManager& m_mgr;
    std::vector<std::unique_ptr<CQlvLayer>> m_parked;
};
