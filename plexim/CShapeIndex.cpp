#include "CShapeIndex.h"

#include "CBezierVector.h"
#include "PlxDrawCancel.h"
#include "PlxTextMeasure.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

std::atomic<uint64_t> g_frame{0};
std::atomic<uint64_t> g_frameCounter{0};

constexpr double kHuge = 1e300;

bool Finite(const LFRECT& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

bool Touches(const LFRECT& a, const QRectF& v) {
    return !(a.right < v.left() || a.left > v.right() || a.bottom < v.top() || a.top > v.bottom());
}

} // namespace

// A frame inside another one belongs to it.
CShapeIndexFrame::CShapeIndexFrame() : m_outer(g_frame.load() != 0) {
    if (!m_outer) g_frame.store(++g_frameCounter);
}
CShapeIndexFrame::~CShapeIndexFrame() {
    if (!m_outer) g_frame.store(0);
}
uint64_t CShapeIndexFrame::Current() { return g_frame.load(); }

LFRECT CShapeIndex::DrawnBox(const CVectorShape& s) {
    LFRECT b = s.GetBox();
    // Each shape's drawing leaves out what lies farther than its line width (paths) or a pixel
    // or two (texts, symbols) from its box; the index keeps a pixel more than that.
    double grow = 3.0;
    if (s.GetKind() == CVectorShape::kPath)
        grow = PlxTextMeasure::LPToPixels(std::max(0, static_cast<const CBezierVector&>(s).GetAttr().width)) + 2.0;
    if (!std::isfinite(grow)) grow = kHuge;
    b = LFRECT{std::min(b.left, b.right) - grow, std::min(b.top, b.bottom) - grow, std::max(b.left, b.right) + grow,
               std::max(b.top, b.bottom) + grow};
    if (!Finite(b)) return LFRECT{-kHuge, -kHuge, kHuge, kHuge};
    return b;
}

bool CShapeIndex::CellRange(const LFRECT& b, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const {
    // Cells beyond +-2^30 are not addressed: such boxes go to the wide list.
    const double lim = std::ldexp(1.0, 30);
    const double l = std::floor(b.left / m_cell), t = std::floor(b.top / m_cell);
    const double r = std::floor(b.right / m_cell), bo = std::floor(b.bottom / m_cell);
    if (!(l >= -lim && t >= -lim && r <= lim && bo <= lim)) return false;
    x0 = int64_t(l);
    y0 = int64_t(t);
    x1 = int64_t(r);
    y1 = int64_t(bo);
    return true;
}

void CShapeIndex::Insert(PlxPos pos) {
    Entry& e = m_entries[pos - 1];
    int64_t x0, y0, x1, y1;
    e.indexed = true;
    ++m_live;
    if (!CellRange(e.box, x0, y0, x1, y1) || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerShape) {
        e.wide = true;
        m_wide.push_back(pos);
        return;
    }
    e.wide = false;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
            m_cells[Key(x, y)].push_back(pos);
            ++m_slots;
        }
}

void CShapeIndex::Erase(PlxPos pos) {
    Entry& e = m_entries[pos - 1];
    if (!e.indexed) return;
    e.indexed = false;
    --m_live;
    auto drop = [pos](std::vector<PlxPos>& v) {
        auto it = std::find(v.begin(), v.end(), pos);
        if (it == v.end()) return false;
        *it = v.back();
        v.pop_back();
        return true;
    };
    if (e.wide) {
        drop(m_wide);
        return;
    }
    int64_t x0, y0, x1, y1;
    if (!CellRange(e.box, x0, y0, x1, y1)) return;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
            auto it = m_cells.find(Key(x, y));
            if (it == m_cells.end()) continue;
            if (drop(it->second)) --m_slots;
            if (it->second.empty()) m_cells.erase(it);
        }
}

void CShapeIndex::Rebuild(const CShapeList&) {
    // The cell size follows the shapes: about two shapes' share of their extent per cell side.
    double left = kHuge, top = kHuge, right = -kHuge, bottom = -kHuge;
    std::vector<PlxPos> live;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (!e.indexed) continue;
        live.push_back(PlxPos(i + 1));
        if (e.box.left <= -kHuge || e.box.right >= kHuge) continue;
        left = std::min(left, e.box.left);
        top = std::min(top, e.box.top);
        right = std::max(right, e.box.right);
        bottom = std::max(bottom, e.box.bottom);
    }
    double cell = 256.0;
    if (!live.empty() && right > left && bottom > top) {
        const double side = std::sqrt((right - left) * (bottom - top) / double(live.size())) * 2.0;
        cell = std::exp2(std::ceil(std::log2(std::clamp(side, 32.0, 1e9))));
        // No more cells across the extent than a few per shape.
        while ((right - left) / cell * ((bottom - top) / cell) > 4.0 * double(live.size()) + 64.0) cell *= 2.0;
    }
    for (PlxPos p : live) m_entries[p - 1].indexed = false;
    m_live = 0;
    m_cells.clear();
    m_wide.clear();
    m_slots = 0;
    m_cell = cell;
    for (PlxPos p : live) Insert(p);
    m_builtFor = std::max<size_t>(live.size(), 1);
}

void CShapeIndex::Sync(const CShapeList& list, std::vector<LFRECT>* changed) {
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        SyncLocked(list);
    }
    if (changed) {
        // The marks' flag stays for TakeChanges.
        std::lock_guard<std::mutex> l(m_pendingLock);
        if (m_pendingAll) changed->push_back(LFRECT{-kHuge, -kHuge, kHuge, kHuge});
        else changed->insert(changed->end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
        m_pendingAll = false;
    }
}

void CShapeIndex::AddPending(std::vector<LFRECT>& boxes) {
    if (boxes.empty()) return;
    std::lock_guard<std::mutex> l(m_pendingLock);
    if (!m_pendingAll && m_pending.size() + boxes.size() > kMaxPending) {
        m_pendingAll = true;
        m_pending = std::vector<LFRECT>();
    }
    if (!m_pendingAll) m_pending.insert(m_pending.end(), boxes.begin(), boxes.end());
    boxes.clear();
}

void CShapeIndex::TakeChanges(std::vector<LFRECT>& changed, bool& marksChanged) {
    std::lock_guard<std::mutex> l(m_pendingLock);
    if (m_pendingAll) changed.push_back(LFRECT{-kHuge, -kHuge, kHuge, kHuge});
    else changed.insert(changed.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
    m_pendingAll = false;
    marksChanged = m_marksChanged;
    m_marksChanged = false;
}

std::shared_ptr<const std::vector<PlxPos>> CShapeIndex::Marked() const {
    std::lock_guard<std::mutex> l(m_pendingLock);
    return m_marked;
}

void CShapeIndex::NoteAppended(PlxPos pos) {
    std::lock_guard<std::mutex> l(m_log->lock);
    if (m_log->overflow) return;
    if (m_appended.size() >= PlxShapeChangeLog::kMaxListed) {
        m_log->overflow = true;
        m_appended = std::vector<PlxPos>();
        return;
    }
    m_appended.push_back(pos);
}

void CShapeIndex::SyncLocked(const CShapeList& list) {
    const auto began = std::chrono::steady_clock::now();
    // What the records say since the last sync; a new round begins, in which every shape may
    // record itself again.
    std::vector<PlxPos> changed, appended;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> l(m_log->lock);
        changed.swap(m_log->positions);
        appended.swap(m_appended);
        overflow = m_log->overflow;
        m_log->overflow = false;
        if (++m_log->round == 0) m_log->round = 1;
    }
    const uint64_t unrecorded = CVectorShape::UnrecordedChanges();
    const uint64_t version = list.Version();
    // Only the index the list owns is told of its changes.
    const bool own = list.Index() == this;
    // Comparing a shape costs about what walking to it costs: past an eighth of the list the
    // walk is as cheap.
    const bool many = (changed.size() + appended.size()) * 8 > std::max<size_t>(m_byRank.size(), 4096);
    const bool recorded = own && m_complete && !overflow && !many && m_syncedList == &list &&
                          unrecorded == m_syncedUnrecorded && version == m_syncedVersion + appended.size();
    if (recorded) {
        SyncRecorded(list, changed, appended);
        m_recordedSyncs.fetch_add(1, std::memory_order_relaxed);
    } else {
        m_complete = SyncAll(list, own);
        m_fullSyncs.fetch_add(1, std::memory_order_relaxed);
        if (!m_complete) return;
    }
    m_syncedList = &list;
    m_syncedVersion = version;
    m_syncedUnrecorded = unrecorded;
    if (m_live > 2 * m_builtFor + 64 || (m_builtFor > 64 && m_live * 4 < m_builtFor) || m_builtFor == 0)
        Rebuild(list);
    m_lastSyncMs.store(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count(),
                       std::memory_order_relaxed);
    m_syncedFrame.store(CShapeIndexFrame::Current(), std::memory_order_release);
}

bool CShapeIndex::Compare(PlxPos pos, const CVectorShape* s, std::vector<LFRECT>& boxes) {
    Entry& e = m_entries[pos - 1];
    const bool live = !s->IsRemoved();
    LFRECT box;
    if (live) box = DrawnBox(*s);
    if (e.indexed && (!live || e.shape != s || !(e.box == box))) {
        boxes.push_back(e.box);
        Erase(pos);
    }
    if (live && !e.indexed) {
        e.shape = s;
        e.box = box;
        Insert(pos);
        boxes.push_back(box);
    }
    return live && s->ShowsMarks();
}

void CShapeIndex::SyncRecorded(const CShapeList& list, std::vector<PlxPos>& changed, const std::vector<PlxPos>& appended) {
    thread_local std::vector<LFRECT> boxes;
    boxes.clear();
    std::vector<PlxPos> toggled; // positions whose marks came or went
    auto compare = [&](PlxPos pos) {
        const CVectorShape* s = list.GetAt(pos);
        // A position of another list (a shape moved between lists records where it was), or
        // one never listed: the list itself did not change, so there is nothing here.
        if (!s || pos > m_entries.size()) return;
        const bool marks = Compare(pos, s, boxes);
        Entry& e = m_entries[pos - 1];
        if (marks != e.marks) {
            e.marks = marks;
            toggled.push_back(pos);
        }
    };
    // The shapes added at the tail, in list order after those listed.
    for (PlxPos pos : appended) {
        const CVectorShape* s = list.GetAt(pos);
        if (!s) continue;
        if (m_entries.size() < pos) m_entries.resize(std::max<size_t>(pos, m_entries.size() * 3 / 2));
        Entry& e = m_entries[pos - 1];
        e.rank = uint32_t(m_byRank.size());
        e.seen = m_round;
        m_byRank.push_back(pos);
        s->JoinChangeLog(m_log, pos);
        if (s->GetKind() != CVectorShape::kPath && s->GetKind() != CVectorShape::kText) m_unwatched.push_back(pos);
        compare(pos);
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (PlxPos pos : changed) compare(pos);
    for (PlxPos pos : m_unwatched) compare(pos);
    AddPending(boxes);
    if (toggled.empty()) return;
    // The marked shapes in list order: those still marked, merged with those newly marked.
    auto marked = std::make_shared<std::vector<PlxPos>>();
    std::vector<PlxPos> added;
    std::sort(toggled.begin(), toggled.end());
    toggled.erase(std::unique(toggled.begin(), toggled.end()), toggled.end());
    for (PlxPos pos : toggled)
        if (m_entries[pos - 1].marks) added.push_back(pos);
    const auto byRank = [this](PlxPos a, PlxPos b) { return m_entries[a - 1].rank < m_entries[b - 1].rank; };
    std::sort(added.begin(), added.end(), byRank);
    std::lock_guard<std::mutex> l(m_pendingLock);
    std::vector<PlxPos> kept;
    if (m_marked) {
        kept.reserve(m_marked->size());
        for (PlxPos pos : *m_marked)
            if (m_entries[pos - 1].marks && !std::binary_search(toggled.begin(), toggled.end(), pos)) kept.push_back(pos);
    }
    marked->resize(kept.size() + added.size());
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), marked->begin(), byRank);
    if (!m_marked || *m_marked != *marked) m_marksChanged = true;
    m_marked = std::move(marked);
}

bool CShapeIndex::SyncAll(const CShapeList& list, bool joinLog) {
    if (++m_round == 0) {
        for (Entry& e : m_entries) e.seen = 0;
        m_round = 1;
    }
    uint32_t rank = 0;
    m_byRank.clear();
    m_unwatched.clear();
    // The boxes found go to the pending list in batches, so that a cancelled sync keeps them.
    thread_local std::vector<LFRECT> changed;
    changed.clear();
    auto marked = std::make_shared<std::vector<PlxPos>>();
    constexpr uint32_t kCancelEvery = 2048;
    constexpr int kAhead = 8;
    PlxPos ahead = list.GetHeadPosition();
    for (int k = 0; k < kAhead && ahead; ++k) ahead = list.Next(ahead);
    bool stopped = false;
    for (PlxPos pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        if (rank % kCancelEvery == kCancelEvery - 1 && PlxDrawCancel::Requested()) {
            stopped = true;
            break;
        }
        // The shapes are separate allocations: the one a few places ahead is asked from memory
        // now, so that its load overlaps the work on this one.
        if (ahead) {
            if (const CVectorShape* a = list.GetAt(ahead)) __builtin_prefetch(a);
            ahead = list.Next(ahead);
        }
        const CVectorShape* s = list.GetAt(pos);
        if (m_entries.size() < pos) m_entries.resize(std::max<size_t>(pos, m_entries.size() * 3 / 2));
        const bool marks = Compare(pos, s, changed);
        Entry& e = m_entries[pos - 1];
        e.marks = marks;
        if (e.marks) marked->push_back(pos);
        e.rank = rank++;
        e.seen = m_round;
        m_byRank.push_back(pos);
        if (joinLog) s->JoinChangeLog(m_log, pos);
        if (s->GetKind() != CVectorShape::kPath && s->GetKind() != CVectorShape::kText) m_unwatched.push_back(pos);
        if (changed.size() >= 256) AddPending(changed);
    }
    m_partial = stopped;
    if (stopped) {
        // The entries not reached keep their old rank, which the list order may no longer give:
        // queries answer false until a sync goes through.
        AddPending(changed);
        return false;
    }
    // Entries of shapes that left the list.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (e.indexed && e.seen != m_round) {
            changed.push_back(e.box);
            Erase(PlxPos(i + 1));
            e.shape = nullptr;
        }
        if (e.seen != m_round) e.marks = false;
    }
    AddPending(changed);
    {
        std::lock_guard<std::mutex> l(m_pendingLock);
        if (!m_marked || *m_marked != *marked) m_marksChanged = true;
        m_marked = std::move(marked);
    }
    return true;
}

bool CShapeIndex::MarkCandidates(const CShapeList& list, std::vector<PlxPos>& out) const {
    out.clear();
    std::shared_lock<std::shared_mutex> lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !m_complete || m_syncedList != &list || list.Index() != this ||
        CVectorShape::UnrecordedChanges() != m_syncedUnrecorded)
        return false;
    std::vector<PlxPos> known, appended;
    {
        std::lock_guard<std::mutex> l(m_log->lock);
        if (m_log->overflow || list.Version() != m_syncedVersion + m_appended.size()) return false;
        known = m_log->positions;
        appended = m_appended;
    }
    const auto marked = Marked();
    if (!marked) return false;
    known.insert(known.end(), m_unwatched.begin(), m_unwatched.end());
    // Only positions the last sync listed have a rank; the others are of other lists.
    std::erase_if(known, [&](PlxPos pos) {
        return pos == 0 || pos > m_entries.size() || m_entries[pos - 1].rank >= m_byRank.size() ||
               m_byRank[m_entries[pos - 1].rank] != pos;
    });
    const auto byRank = [this](PlxPos a, PlxPos b) { return m_entries[a - 1].rank < m_entries[b - 1].rank; };
    std::sort(known.begin(), known.end(), byRank);
    out.resize(known.size() + marked->size());
    std::merge(known.begin(), known.end(), marked->begin(), marked->end(), out.begin(), byRank);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // The shapes added since, at the tail in the order added.
    out.insert(out.end(), appended.begin(), appended.end());
    return true;
}

void CShapeIndex::SyncForDraw(const CShapeList& list) {
    const uint64_t frame = CShapeIndexFrame::Current();
    if (frame != 0 && m_syncedFrame.load(std::memory_order_acquire) == frame) return;
    // The check and the sync are one step under the lock: a thread that found the frame
    // unsynced must not sync again after another thread synced it and began to query.
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (frame != 0 && m_syncedFrame.load(std::memory_order_acquire) == frame) return;
    SyncLocked(list);
}

bool CShapeIndex::Query(const QRectF& visible, std::vector<PlxPos>& out, bool all, std::vector<LFRECT>* boxes) const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    out.clear();
    if (boxes) boxes->clear();
    if (m_partial) return false;
    // The shapes found are marked by their place in list order, one bit each: reading the marks
    // in order lists each once, in list order, without sorting what the cells gave (a shape
    // lies in up to kMaxCellsPerShape of them).
    thread_local std::vector<uint64_t> marks;
    marks.assign((m_byRank.size() + 63) / 64, 0);
    size_t found = 0;
    auto take = [&](PlxPos p) {
        const Entry& e = m_entries[p - 1];
        if (e.indexed && e.rank < m_byRank.size() && (visible.isEmpty() || Touches(e.box, visible))) {
            uint64_t& word = marks[e.rank >> 6];
            const uint64_t bit = uint64_t(1) << (e.rank & 63);
            found += (word & bit) == 0;
            word |= bit;
        }
    };
    int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    const LFRECT v{visible.left(), visible.top(), visible.right(), visible.bottom()};
    const bool ranged = !visible.isEmpty() && Finite(v) && CellRange(v, x0, y0, x1, y1);
    const double cells = ranged ? double(x1 - x0 + 1) * double(y1 - y0 + 1) : 0.0;
    if (!ranged || cells > double(m_cells.size()) || cells > double(m_live)) {
        // The window covers most of the index: every entry is tested, or the caller walks the
        // list itself.
        if (!all) return false;
        for (size_t i = 0; i < m_entries.size(); ++i) take(PlxPos(i + 1));
    } else {
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x) {
                auto it = m_cells.find(Key(x, y));
                if (it == m_cells.end()) continue;
                for (PlxPos p : it->second) take(p);
            }
        for (PlxPos p : m_wide) take(p);
    }
    out.reserve(found);
    for (size_t w = 0; w < marks.size() && out.size() < found; ++w)
        for (uint64_t word = marks[w]; word; word &= word - 1)
            out.push_back(m_byRank[(w << 6) + size_t(std::countr_zero(word))]);
    if (boxes) {
        boxes->reserve(out.size());
        for (PlxPos p : out) boxes->push_back(m_entries[p - 1].box);
    }
    return true;
}

size_t CShapeIndex::MemoryBytes() const {
    size_t n = sizeof(*this) + m_entries.capacity() * sizeof(Entry) + (m_wide.capacity() + m_byRank.capacity()) * sizeof(PlxPos);
    n += m_cells.bucket_count() * sizeof(void*);
    for (const auto& [k, v] : m_cells) n += sizeof(k) + sizeof(v) + 2 * sizeof(void*) + v.capacity() * sizeof(PlxPos);
    return n;
}
