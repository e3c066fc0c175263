// Undo records of the raster, layer, canvas and control-point steps, and their handlers
// (CUndoList, one per document).
//
// Pixels are never copied into the undo file: a channel keeps its pixels in blocks of the
// document's temporary pixel store, an edit gives changed blocks new storage, and a record
// keeps block tables (which block numbers are stored at which addresses). Undo and redo point
// channels back at the other tables; discarding an undone step frees the storage only it
// still names. Whole layer images that a step replaces are saved as raster image records,
// whose pixel part is again a block table per channel.
//
// Every handler reads its whole record before it changes anything, so a damaged record stops
// the handler with the document as it was.
#pragma once

#include "undo/CUndoHistoryViewState.h"
#include "undo/CUndoStepRecord.h"
#include "undo/UndoDispatch.h"

#include "PlxRaster.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CImageLayer;
class CImageManager;
class CImgData;
class CQlvLayer;
class CRasterImage;

// What the handlers need of the document, its view and the main frame. The document's glue
// implements it; every method but Manager defaults to doing nothing.
class CUndoRasterTarget {
public:
    virtual ~CUndoRasterTarget() = default;
    virtual CImageManager* Manager() = 0;
    virtual double Zoom() const { return 1.0; }
    virtual void InvalidateAll() {}
    // A rectangle of canvas pixels to repaint.
    virtual void InvalidateImageRect(const PlxRect&) {}
    // The canvas size changed: scroll sizes follow it.
    virtual void CanvasChanged() {}
    virtual void NavigatorChanged() {}
    // The frame's layer list shows the document's layers with this active index.
    virtual void LayerListChanged(int) {}
    // Shows a message by string id.
    virtual void Message(int) {}
    // A step's record could not be read as written (damaged or truncated); its handler stopped
    // without changing the document. The document tells the user.
    virtual void RecordDamaged(int) {}
    // A layer move also moves the layer's outline (its region path); by default the path's
    // anchors move and become its new saved copy.
    virtual void MoveOutline(CQlvLayer& layer, int dx, int dy);
    // Control points as the rectification dialog shows them (layer number = index + 1).
    virtual void ControlPointAdded(int, PlxPoint) {}
    virtual void ControlPointRemoved(int, bool) {}
    virtual void ControlPointMoved(int, int, PlxPoint) {}
    // The canvas-size step restores a view state (head, canvas, frame, info box).
    virtual void ApplyViewState(const CUndoViewState&) {}
};

class CUndoList {
public:
    static constexpr int kStrMemoryNotEnough = 88;
    static constexpr int kMaxChannels = 64;
    static constexpr uint32_t kMaxImagesPerLayer = 4096;

    // Maps a handler call to the document's target (null: the handler does nothing).
    using TargetFn = std::function<CUndoRasterTarget*(const CUndoCall&)>;

    explicit CUndoList(TargetFn target = {});
    virtual ~CUndoList();
    CUndoList(const CUndoList&) = delete;
    CUndoList& operator=(const CUndoList&) = delete;

    void SetTarget(TargetFn target) { m_target = std::move(target); }
    // Puts the handlers of types 38 to 82 into the dispatch table.
    void Register(CUndoDispatch& dispatch);

    // ---- Writing records (built in memory; the recorder writes them whole) ----
    // One block table per channel of the image over the rectangle (image pixels), preceded
    // by nothing: the recorder writes the layer index and channel count first. False when the
    // image is missing or has no store.
    static bool SaveRectToUndo(CUndoStepRecord& rec, const CRasterImage* img, const PlxRect& r);
    // Raster edit records: BeginRasterEdit writes the index, the channel count and the tables
    // before the edit; EndRasterEdit the tables after it, over the same rectangle.
    static bool BeginRasterEdit(CUndoStepRecord& rec, int index, const CRasterImage* img, const PlxRect& r);
    static bool EndRasterEdit(CUndoStepRecord& rec, const CRasterImage* img, const PlxRect& r);
    // A raster image record.
    static bool SaveRasterImage(CUndoStepRecord& rec, const CRasterImage* img);
    // Every raster image of a layer: their count, the index of the current one (-1: none), then
    // one raster image record each.
    static bool SaveLayerImages(CUndoStepRecord& rec, const CImageLayer* layer);
    // The two image lists of a layer-image step: every image of the layer before, then `after`
    // as the one current image. False when either cannot be written.
    static bool SaveLayerReplacement(CUndoStepRecord& rec, const CImageLayer* layer, const CRasterImage* after);
    // After the image lists of a layer-image step on the background layer, the canvas's
    // georeferencing before and after the step (a crop moves the map corner); undo and redo
    // give the canvas the matching one. Steps without it leave the georeferencing alone.
    static void SaveCanvasGeo(CUndoStepRecord& rec, const GEODataStructure& before, const GEODataStructure& after);
    // A raster image record into a new image made by the caller. False (with *message set to
    // a string id when memory ran out) when the record is damaged; the image is then unusable.
    static bool LoadRasterImage(CUndoStepReader& rd, CRasterImage& img, int* message = nullptr);

    // The view state of a document: the head as held in memory, the canvas size, the frame's
    // corner and the info box when there is one.
    static CUndoViewState CaptureViewState(const CImageManager& mgr);
    // Restores it: with the head naming an info box and the state carrying one, the document's
    // info box (made when missing) takes its values; with the head naming none, the document's
    // info box is deleted. False when an info box could not be made (memory).
    static bool RestoreViewState(CImageManager& mgr, const CUndoViewState& state);

    // ---- Handlers (the undo file stands at the start of the step's record) ----
    void UndoRasterBlocks(const CUndoCall& call) { RasterBlocks(call, false); }
    void RedoRasterBlocks(const CUndoCall& call) { RasterBlocks(call, true); }
    void ReleaseRasterBlocks(const CUndoCall& call);
    void UndoRasterLayer(const CUndoCall& call) { RasterLayer(call, false); }
    void RedoRasterLayer(const CUndoCall& call) { RasterLayer(call, true); }
    void ReleaseHolders(const CUndoCall& call);
    void UndoPaste(const CUndoCall& call) { Paste(call, false); }
    void RedoPaste(const CUndoCall& call) { Paste(call, true); }
    void ReleasePastedLayer(const CUndoCall& call);
    void UndoMoveLayer(const CUndoCall& call) { MoveLayer(call, false); }
    void RedoMoveLayer(const CUndoCall& call) { MoveLayer(call, true); }
    CQlvLayer* ReadLayerPosition(const CUndoCall& call, CUndoRasterTarget*& t, int32_t& pos);
    void ShowLayer(const CUndoCall& call);
    void HideLayer(const CUndoCall& call);
    void UndoControlPoint(const CUndoCall& call);
    void RedoControlPoint(const CUndoCall& call);
    void UndoControlPointEdit(const CUndoCall& call) { ControlPointEdit(call, false); }
    void RedoControlPointEdit(const CUndoCall& call) { ControlPointEdit(call, true); }
    void UndoCanvasSize(const CUndoCall& call) { CanvasSize(call, false); }
    void RedoCanvasSize(const CUndoCall& call) { CanvasSize(call, true); }

    // Block holders: they keep the blocks of the images that undone layer-image steps replaced
    // reachable, each tagged with its step's record position.
    size_t HolderCount() const { return m_holders.size(); }
    // Every storage slot the holders name (for checks that nothing leaks).
    void CollectHolderSlots(std::vector<uint32_t>& out) const;
    // Drops every holder, freeing what only they kept (the document closes).
    void ClearHolders();
    // Frees every block of the pixel store that nothing reaches any more: no channel's table,
    // no holder and no remaining step's record. Called after the history cleared, restarted or
    // dropped steps; does nothing while a step is being recorded, a handler or a gesture runs,
    // or when a remaining record names storage it cannot list. Returns the number freed.
    int ReclaimStorage(CUndoHistory& history);
    // The storage slots a step's record names (raster edits: both tables of every channel;
    // layer-image steps and resampling canvas-size steps: every table of the images before and
    // after); false when the record cannot be read.
    static bool CollectRecordSlots(const CUndoCall& call, std::vector<uint32_t>& out);

private:
    struct Holder {
        uint32_t stepPos;
        std::unique_ptr<CImgData> data;
    };
    using Images = std::vector<std::unique_ptr<CRasterImage>>;

    CUndoRasterTarget* Target(const CUndoCall& call) const;
    static bool LoadLayerImages(CUndoStepReader& rd, Images& out, int& current, int* message);
    void RasterBlocks(const CUndoCall& call, bool redo);
    void RasterLayer(const CUndoCall& call, bool redo);
    void Paste(const CUndoCall& call, bool redo);
    void MoveLayer(const CUndoCall& call, bool redo);
    void ControlPointEdit(const CUndoCall& call, bool redo);
    void CanvasSize(const CUndoCall& call, bool redo);
    // Replaces the layer's raster images by the given ones; returns the repaint rectangle
    // (old and new images).
    static PlxRect ReplaceLayerImages(CImageLayer& layer, Images& images, int current, double zoom);
    void AddHolders(uint32_t stepPos, const Images& images);
    void DropHolders(uint32_t stepPos, bool freeBlocks);

    TargetFn m_target;
    std::vector<Holder> m_holders;
};
