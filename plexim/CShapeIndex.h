// A spatial index over the shapes of one shape list (paths, texts, point symbols): a grid of
// square cells in image pixels, each listing the shapes whose drawn box touches it, so that a
// frame asks only for the shapes near its window instead of visiting every shape.
//
// A sync compares shapes' boxes, removed flags, marks and identities with what the index holds
// (a read of a few stored numbers per shape, no drawing); whatever differs is moved in the
// grid, and the old and new boxes of what changed are kept until someone takes them
// (TakeChanges), which is what a cached drawing must render again. The same sync keeps the list
// of the shapes that show selection marks (Marked), so that painting the marks visits those
// shapes only.
//
// Which shapes a sync compares: the paths and texts record their own changes (CVectorShape::
// Changed, into the index's change log, which every shape the index listed joins) and the list
// records the shapes added at its tail, so that after an edit of a few shapes the sync compares
// those few and the point symbols (whose box comes from fields code sets directly: they are
// compared at every sync), and nothing else. Whatever the records cannot tell, the sync compares every shape: the
// first sync, any other change of the list itself (Version), a change nobody recorded
// (CVectorShape::UnrecordedChanges), more changes than the log lists, a sync cut short, and
// an index asked to sync a list that does not own it. Every edit, undo and redo is therefore
// seen by the next sync, whoever made it, and whichever thread syncs: a view lets its render
// workers sync and takes the boxes after.
//
// A sync on a thread whose drawing is cancelled (PlxDrawCancel) stops within a few thousand
// shapes: what it changed so far is kept (and its boxes reported), the rest waits for the next
// sync, and until then a query answers false (the caller walks the list).
//
// Bounded memory: one entry per shape and at most kMaxCellsPerShape cell slots per shape; a
// shape covering more cells than that (a path spanning the canvas, a box that is not finite) is
// kept in a short list that every query visits. A query whose window covers more cells than
// the index has entries scans the entries instead.
//
// Threads: Sync, SyncForDraw and Query may be called from several threads at once: a sync holds
// the index alone, queries share it. Inside a drawing frame (CShapeIndexFrame) only the first
// SyncForDraw syncs, later callers of the same frame go straight to their query; out of a frame
// every SyncForDraw syncs (and waits for the queries running meanwhile). The shapes themselves
// must not change while any thread draws them. TakeChanges and Marked never wait for a sync.
#pragma once

#include "CShapeList.h"
#include "CVectorShape.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include <QRectF>

class CShapeIndex {
public:
    static constexpr int kMaxCellsPerShape = 16;

    // Brings the index up to date with the list. When `changed` is given, the old and the new
    // drawn boxes (image pixels) of every shape that was added, removed, moved or reshaped since
    // the boxes were last taken are appended to it (TakeChanges).
    void Sync(const CShapeList& list, std::vector<LFRECT>* changed = nullptr);
    // Sync once per drawing frame; safe to call from several threads during one frame. The
    // boxes of what changed wait for TakeChanges.
    void SyncForDraw(const CShapeList& list);
    // Hands over the boxes of what changed found by the syncs since the last take, and whether
    // the shapes showing marks changed. Past kMaxPending boxes a single box covering every
    // coordinate stands for them all.
    void TakeChanges(std::vector<LFRECT>& changed, bool& marksChanged);
    static constexpr size_t kMaxPending = 1024;
    // Positions, in list order, of the live shapes that showed selection marks
    // (CVectorShape::ShowsMarks) at the last sync that was not cut short; null before the
    // first.
    std::shared_ptr<const std::vector<PlxPos>> Marked() const;
    // Positions, in list order, of every shape that may show marks now (a superset of them):
    // those Marked lists, and those the records name since the last sync (changed, added at
    // the tail, point symbols). False when the records cannot tell (see Sync: the caller then
    // walks the list), or when a sync holds the index. Every selected shape shows marks, so
    // that the selection is found among these without a walk over every shape.
    bool MarkCandidates(const CShapeList& list, std::vector<PlxPos>& out) const;
    // The last sync went through the whole list.
    bool IsSynced() const { return !m_partial.load(); }
    // Milliseconds the last sync that was not cut short took (0 before the first): what the
    // next sync is likely to take.
    double LastSyncMs() const { return m_lastSyncMs.load(std::memory_order_relaxed); }
    // The list that owns the index added a shape at its tail at `pos` (CShapeList::AddTail).
    void NoteAppended(PlxPos pos);
    // Syncs that compared every shape, and syncs that compared only what the records named,
    // since the index was made.
    uint64_t FullSyncs() const { return m_fullSyncs.load(std::memory_order_relaxed); }
    uint64_t RecordedSyncs() const { return m_recordedSyncs.load(std::memory_order_relaxed); }
    // Positions of the live shapes whose drawn box touches `visible` (image pixels), in list
    // order. An empty `visible` gives every live shape. When the window covers most of the
    // index and `all` is false, nothing is listed and false is returned: walking the list is
    // then cheaper. With `boxes`, the drawn box of each position listed goes there at the same
    // place (a drawing loop reads what lies ahead of it without touching the shapes).
    bool Query(const QRectF& visible, std::vector<PlxPos>& out, bool all = true, std::vector<LFRECT>* boxes = nullptr) const;

    // The box a shape is looked up by: its box grown by what its drawing adds around it.
    static LFRECT DrawnBox(const CVectorShape& s);

    size_t EntryCount() const { return m_live; }
    double CellSize() const { return m_cell; }
    // Bytes held by the index (entries, cells, lists), for the memory bound.
    size_t MemoryBytes() const;
    // Cell slots in use; never more than kMaxCellsPerShape per entry.
    size_t CellSlots() const { return m_slots; }

private:
    struct Entry {
        const CVectorShape* shape = nullptr;
        LFRECT box;
        uint32_t rank = 0;      // place in list order at the last sync
        uint32_t seen = 0;      // sync round that last met the entry
        bool indexed = false;   // listed in cells or in the wide list
        bool wide = false;      // in the wide list
        bool marks = false;     // listed in Marked
    };
    using CellKey = uint64_t;
    static CellKey Key(int64_t cx, int64_t cy) { return (uint64_t(uint32_t(cx)) << 32) | uint32_t(cy); }
    bool CellRange(const LFRECT& b, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const;
    void Insert(PlxPos pos);
    void Erase(PlxPos pos);
    void Rebuild(const CShapeList& list);
    void SyncLocked(const CShapeList& list);
    // Moves the entry at `pos` in the grid when the shape's box, removed flag or identity
    // differs from it (its old and new boxes go to `boxes`); true when the shape shows marks.
    bool Compare(PlxPos pos, const CVectorShape* s, std::vector<LFRECT>& boxes);
    // Compares every shape; false when a cancel cut it short.
    bool SyncAll(const CShapeList& list, bool joinLog);
    // Compares the shapes at `changed` (positions, any order, repeats allowed), the point
    // symbols, and the shapes added at the tail at `appended` (in the order added).
    void SyncRecorded(const CShapeList& list, std::vector<PlxPos>& changed, const std::vector<PlxPos>& appended);
    void AddPending(std::vector<LFRECT>& boxes);

    std::vector<Entry> m_entries; // by position - 1
    std::unordered_map<CellKey, std::vector<PlxPos>> m_cells;
    std::vector<PlxPos> m_wide;
    std::vector<PlxPos> m_byRank; // positions in list order at the last sync
    std::vector<PlxPos> m_unwatched; // positions of the point symbols, compared at every sync

    // Filled by the shapes and the list (see CVectorShape::Changed); what the index knows of
    // the list since its last complete sync.
    std::shared_ptr<PlxShapeChangeLog> m_log = std::make_shared<PlxShapeChangeLog>();
    std::vector<PlxPos> m_appended; // under m_log->lock
    const CShapeList* m_syncedList = nullptr;
    uint64_t m_syncedVersion = 0;
    uint64_t m_syncedUnrecorded = 0;
    bool m_complete = false; // a sync compared every shape, and none was cut short since
    std::atomic<uint64_t> m_fullSyncs{0};
    std::atomic<uint64_t> m_recordedSyncs{0};
    double m_cell = 256.0;
    size_t m_live = 0;
    size_t m_slots = 0;
    size_t m_builtFor = 0; // entry count the cell size was chosen for
    uint32_t m_round = 0;

    std::atomic<bool> m_partial{false}; // the last sync stopped before the end of the list
    std::atomic<double> m_lastSyncMs{0.0};

    mutable std::shared_mutex m_lock; // held alone by a sync, shared by queries
    std::atomic<uint64_t> m_syncedFrame{0};

    // What the syncs found, under their own lock, held only to hand them over.
    mutable std::mutex m_pendingLock;
    std::vector<LFRECT> m_pending;
    bool m_pendingAll = false;
    bool m_marksChanged = false;
    std::shared_ptr<const std::vector<PlxPos>> m_marked;
};

// While one exists, SyncForDraw syncs each index once: made by a view around the rendering of a
// frame whose parts may be drawn on several threads. The shapes must not change meanwhile.
class CShapeIndexFrame {
public:
    CShapeIndexFrame();
    ~CShapeIndexFrame();
    CShapeIndexFrame(const CShapeIndexFrame&) = delete;
    CShapeIndexFrame& operator=(const CShapeIndexFrame&) = delete;
    static uint64_t Current();

private:
    bool m_outer;
};
