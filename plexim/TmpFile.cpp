/*
 * Serves 16 KiB blocks by slot number from an unlinked temporary file, through a write-back cache.
 * Fetch is the centre: Alloc, Read and Modify go through it, and it finds or loads an entry, makes
 * room and puts the entry at the recent end of a linked list. The hash map and that list hold the
 * same entries, while spare entries and free chunk blocks supply memory for new ones. Changed data
 * reach the file only when an entry is evicted or written out, so until then the cache holds the
 * sole current copy. Open must succeed before Alloc gives out slots, and Close discards them all.
 */
#include "TmpFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
// Guards the id table and counter, which all stores of the process share.
std::mutex g_idMutex;
std::unordered_map<uint32_t, CTmpFile*> g_ids;
uint32_t g_lastId = 0;
size_t g_defaultCache = size_t(256) << 20; // 256 MiB

// Cache blocks come from 2 MiB chunks that are never returned while the store lives: the
// cache refills them in place, and large pages spare the kernel one fault per 4 KiB.
constexpr size_t kChunkBytes = size_t(2) << 20;
// 2 MiB / 16 KiB gives 128 blocks per chunk.
constexpr size_t kBlocksPerChunk = kChunkBytes / CTmpFile::kBlockBytes;
} // namespace

CTmpFile::CTmpFile() {
    std::lock_guard<std::mutex> lock(g_idMutex);
    do {
        // The counter may wrap round, so 0 and ids still held by a living store are skipped.
        m_id = ++g_lastId;
    } while (m_id == 0 || g_ids.count(m_id));
    g_ids[m_id] = this;
    m_cacheLimitBlocks = g_defaultCache / kBlockBytes;
    // Fetch divides the limit by kMinCacheBlocks and subtracts one; a limit below that minimum
    // would make the unsigned result wrap to a huge read-ahead.
    if (m_cacheLimitBlocks < kMinCacheBlocks) m_cacheLimitBlocks = kMinCacheBlocks;
    m_zero = static_cast<uint8_t*>(std::calloc(1, kBlockBytes));
}

CTmpFile::~CTmpFile() {
    Close();
    std::free(m_zero);
    std::lock_guard<std::mutex> lock(g_idMutex);
    g_ids.erase(m_id);
}

// The lock covers the lookup only, so the caller has to keep the store alive while using the
// pointer.
CTmpFile* CTmpFile::FromId(uint32_t id) {
    std::lock_guard<std::mutex> lock(g_idMutex);
    auto it = g_ids.find(id);
    return it == g_ids.end() ? nullptr : it->second;
}

// Takes effect for stores constructed afterwards; existing ones keep their limit.
void CTmpFile::SetDefaultCacheLimit(size_t bytes) { g_defaultCache = bytes; }
size_t CTmpFile::DefaultCacheLimit() { return g_defaultCache; }

// Rounds down to whole blocks, then applies the minimum: 1,000,000 bytes give 61 blocks, raised to
// 64. A smaller limit evicts at once.
void CTmpFile::SetCacheLimit(size_t bytes) {
    m_cacheLimitBlocks = bytes / kBlockBytes;
    if (m_cacheLimitBlocks < kMinCacheBlocks) m_cacheLimitBlocks = kMinCacheBlocks;
    EvictIfNeeded(0);
}

int CTmpFile::CreateHiddenFile(const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        if (dir.isEmpty()) dir = QDir::tempPath();
    }
    QDir().mkpath(dir);
    QByteArray templ = QFile::encodeName(QDir(dir).filePath(QStringLiteral("TessaronPixels_XXXXXX")));
    // mkostemp writes the chosen name into its argument, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    // Mode 0600, and closed on exec: programs the application starts (the help browser) must
    // not inherit the pixels of open documents.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    fchmod(fd, S_IRUSR | S_IWUSR);
    // The file lives on without a name until its last descriptor is closed.
    unlink(name.data());
    return fd;
}

// Opening again discards the previous contents first, and a failure leaves the store closed.
// Success also clears the failure flag, which Close leaves as it was.
bool CTmpFile::Open(const QString& folder) {
    Close();
    int fd = CreateHiddenFile(folder);
    if (fd < 0) return false;
    m_fd = fd;
    m_folder = folder;
    m_bFailed = false;
    return true;
}

// Changed blocks are dropped, not written, since the file disappears with its descriptor. Entries
// merely point into the chunks, so the pixel memory is released chunk by chunk. Calling it on a
// closed store does nothing harmful.
void CTmpFile::Close() {
    for (auto& kv : m_map) delete kv.second;
    m_map.clear();
    for (Entry* e : m_spare) delete e;
    m_spare.clear();
    m_chunkFree.clear();
    for (uint8_t* c : m_chunks) std::free(c);
    m_chunks.clear();
    m_head = m_tail = nullptr;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_flags.clear();
    m_live.clear();
    m_freeList.clear();
}

uint32_t CTmpFile::Alloc(bool zeroed) {
    if (m_fd < 0) return kNoBlock;
    uint32_t slot;
    if (!m_freeList.empty()) {
        slot = m_freeList.back();
        m_freeList.pop_back();
    } else {
        // Keeps new slot numbers below kNoBlock, which must never name a real slot.
        if (m_flags.size() >= kNoBlock - 2) return kNoBlock;
        slot = static_cast<uint32_t>(m_flags.size());
        m_flags.push_back(0);
        m_live.push_back(0);
    }
    // Overwriting the flags also clears a published mark left from the slot's earlier use.
    m_flags[slot] = kAllocated;
    m_live[slot] = 0;
    Entry* e = Fetch(slot, true, true, zeroed);
    if (!e) {
        m_flags[slot] = 0;
        m_freeList.push_back(slot);
        return kNoBlock;
    }
    return slot;
}

// The live count is not consulted: the caller decides that no table needs the slot any more.
void CTmpFile::Free(uint32_t slot) {
    if (!IsAllocated(slot)) return;
    m_flags[slot] = 0;
    m_live[slot] = 0;
    auto it = m_map.find(slot);
    if (it != m_map.end()) { // its contents no longer matter
        Entry* e = it->second;
        Unlink(e);
        m_map.erase(it);
        e->dirty = false;
        // NewEntry hands spare entries out without resetting pins, so a leftover pin would hold
        // the next slot in the cache.
        e->pins = 0;
        m_spare.push_back(e);
    }
    m_freeList.push_back(slot);
}

void CTmpFile::AddLive(uint32_t slot) {
    if (slot < m_live.size()) ++m_live[slot];
}

void CTmpFile::DropLive(uint32_t slot) {
    if (slot < m_live.size() && m_live[slot] > 0) --m_live[slot];
}

const uint8_t* CTmpFile::Read(uint32_t slot) {
    if (!IsAllocated(slot)) return m_zero;
    Entry* e = Fetch(slot, false, false);
    return e ? e->data : m_zero;
}

// The block is marked changed before the caller writes to it. The published flag is not checked,
// so copy-on-write is up to the caller.
uint8_t* CTmpFile::Modify(uint32_t slot) {
    if (!IsAllocated(slot)) return nullptr;
    Entry* e = Fetch(slot, true, false);
    return e ? e->data : nullptr;
}

// Leaves the list order alone, unlike Read, so it changes nothing that concurrent readers share.
// Null means "not cached", whereas an unallocated slot gives the zero block.
const uint8_t* CTmpFile::Peek(uint32_t slot) const {
    if (!IsAllocated(slot)) return m_zero;
    auto it = m_map.find(slot);
    return it == m_map.end() ? nullptr : it->second->data;
}

// Sees only what is in the file, so a slot with unwritten changes in the cache must be taken
// through Peek instead. pread carries its own offset, so threads do not disturb each other's file
// position.
bool CTmpFile::ReadUncached(uint32_t slot, uint8_t* out) const {
    if (!IsAllocated(slot) || m_fd < 0) {
        std::memset(out, 0, kBlockBytes);
        return !IsAllocated(slot); // kNoBlock reads as zeros; a closed store fails
    }
    const off_t off = off_t(slot) * off_t(kBlockBytes);
    size_t done = 0;
    while (done < kBlockBytes) {
        ssize_t r = ::pread(m_fd, out + done, kBlockBytes - done, off + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            std::memset(out, 0, kBlockBytes);
            return false;
        }
        if (r == 0) break; // past the end of the file: never written
        done += size_t(r);
    }
    if (done < kBlockBytes) std::memset(out + done, 0, kBlockBytes - done);
    return true;
}

void CTmpFile::Pin(uint32_t slot) {
    auto it = m_map.find(slot);
    if (it != m_map.end()) ++it->second->pins;
}

void CTmpFile::Unpin(uint32_t slot) {
    auto it = m_map.find(slot);
    if (it != m_map.end() && it->second->pins > 0) --it->second->pins;
}

void CTmpFile::Unlink(Entry* e) {
    if (e->prev) e->prev->next = e->next; else m_head = e->next;
    if (e->next) e->next->prev = e->prev; else m_tail = e->prev;
    e->prev = e->next = nullptr;
}

// Moves an entry that is already in the list to the recent end.
void CTmpFile::Touch(Entry* e) {
    if (m_head == e) return;
    Unlink(e);
    e->next = m_head;
    if (m_head) m_head->prev = e;
    m_head = e;
    if (!m_tail) m_tail = e;
}

// Returns true when file and cache agree, including for an unchanged entry, which costs no I/O.
// After a failure the entry stays marked as changed, so a later eviction tries again.
bool CTmpFile::WriteBack(Entry* e) {
    if (!e->dirty) return true;
    off_t off = off_t(e->slot) * off_t(kBlockBytes);
    size_t done = 0;
    while (done < kBlockBytes) {
        ssize_t n = ::pwrite(m_fd, e->data + done, kBlockBytes - done, off + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure too; otherwise the loop might never end.
        if (n <= 0) {
            m_bFailed = true;
            return false;
        }
        done += size_t(n);
    }
    e->dirty = false;
    return true;
}

void CTmpFile::WriteOut(uint32_t slot) {
    auto it = m_map.find(slot);
    if (it == m_map.end()) return;
    Entry* e = it->second;
    // Pins are tested first, so a pinned block is neither written nor unmarked while its holder
    // may still be changing it.
    if (e->pins || !WriteBack(e)) return;
    Unlink(e);
    m_map.erase(it);
    m_spare.push_back(e);
}

// Makes room for reserve more entries: with a limit of 16384 blocks, a full cache and a reserve of
// 8, the eight least recent unpinned entries go.
void CTmpFile::EvictIfNeeded(size_t reserve) {
    // Walk from the least recent entry; an entry that cannot be written keeps its place
    // (pixels are never dropped), so the cache may then exceed its bound.
    Entry* e = m_tail;
    while (m_map.size() + reserve > m_cacheLimitBlocks && e) {
        // Taken before Unlink, which clears the entry's links.
        Entry* prev = e->prev;
        if (e->pins == 0 && WriteBack(e)) {
            Unlink(e);
            m_map.erase(e->slot);
            m_spare.push_back(e);
        }
        e = prev;
    }
    // Keeps up to 16 entries ready for reuse; the blocks of the others return to the chunk pool,
    // not to the system.
    while (m_spare.size() > 16) {
        m_chunkFree.push_back(m_spare.back()->data);
        delete m_spare.back();
        m_spare.pop_back();
    }
}

// Returns the slot's entry as the most recent one, or null when no memory is left. fresh means
// that the old file contents are irrelevant, so nothing is read.
CTmpFile::Entry* CTmpFile::Fetch(uint32_t slot, bool forWrite, bool fresh, bool zeroed) {
    auto it = m_map.find(slot);
    if (it != m_map.end()) {
        Entry* e = it->second;
        Touch(e);
        if (fresh && zeroed) std::memset(e->data, 0, kBlockBytes);
        if (forWrite) e->dirty = true;
        return e;
    }
    // A block read from the file brings the blocks that follow it there along when they are
    // in use and not cached (blocks written one after another lie side by side, and are read
    // so again): one read instead of several.
    size_t ahead = 0;
    if (!fresh) {
        // Few enough that a block handed out stays cached for kMinCacheBlocks / 2 accesses
        // whatever they bring along.
        const size_t most = std::min<size_t>(kReadAhead, m_cacheLimitBlocks / kMinCacheBlocks - 1);
        while (ahead < most && size_t(slot) + ahead + 1 < m_flags.size() && IsAllocated(slot + uint32_t(ahead) + 1) &&
               !m_map.count(slot + uint32_t(ahead) + 1))
            ++ahead;
    }
    // Evicting before NewEntry lets the new entries reuse the memory just released.
    EvictIfNeeded(1 + ahead);
    Entry* e = NewEntry();
    if (!e) return nullptr;
    e->slot = slot;
    // A fresh block counts as changed even if nobody modifies it: a reused slot still has its
    // former pixels in the file, and they would return after eviction.
    e->dirty = forWrite || fresh;
    if (fresh) {
        if (zeroed) std::memset(e->data, 0, kBlockBytes);
    } else {
        std::vector<Entry*> more;
        std::vector<iovec> parts{{e->data, kBlockBytes}};
        for (size_t k = 1; k <= ahead; ++k) {
            Entry* x = NewEntry();
            // Running out of memory here merely shortens the read-ahead.
            if (!x) break;
            x->slot = slot + uint32_t(k);
            x->dirty = false;
            more.push_back(x);
            parts.push_back({x->data, kBlockBytes});
        }
        const off_t off = off_t(slot) * off_t(kBlockBytes);
        ssize_t n;
        do {
            n = ::preadv(m_fd, parts.data(), int(parts.size()), off);
        } while (n < 0 && errno == EINTR);
        size_t done = n > 0 ? size_t(n) : 0;
        // The blocks read whole go into the cache behind the one asked for; the rest are spare.
        for (size_t k = 0; k < more.size(); ++k) {
            Entry* x = more[k];
            // Entry k of more is block k + 2 of the read. If 40,000 bytes arrive, the first extra
            // block (ending at 32,768) is cached and the second (ending at 49,152) is not.
            if (done >= (k + 2) * kBlockBytes) {
                Link(x);
            } else {
                m_spare.push_back(x);
            }
        }
        // A short read of the block asked for goes on block-wise as before.
        while (done < kBlockBytes) {
            ssize_t r = ::pread(m_fd, e->data + done, kBlockBytes - done, off + off_t(done));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) m_bFailed = true;
            if (r <= 0) break;
            done += size_t(r);
        }
        if (n < 0 && errno != EINTR && done == 0) m_bFailed = true;
        // Recycled memory holds another slot's pixels, so whatever the file did not supply is
        // cleared.
        if (done < kBlockBytes) std::memset(e->data + done, 0, kBlockBytes - done);
    }
    // Linked last, so the requested block is more recent than those read along with it.
    Link(e);
    return e;
}

// Prefers a spare entry, then a free chunk block, then a new chunk. The contents are left over
// from earlier use, and the caller sets slot and dirty.
CTmpFile::Entry* CTmpFile::NewEntry() {
    if (!m_spare.empty()) {
        Entry* e = m_spare.back();
        m_spare.pop_back();
        return e;
    }
    if (m_chunkFree.empty()) {
        void* chunk = std::aligned_alloc(kChunkBytes, kChunkBytes);
        if (!chunk) return nullptr;
        // Chunks are aligned to their own size so that large pages can back them; this is only
        // advice, and its result is ignored.
        madvise(chunk, kChunkBytes, MADV_HUGEPAGE);
        m_chunks.push_back(static_cast<uint8_t*>(chunk));
        for (size_t i = 0; i < kBlocksPerChunk; ++i) m_chunkFree.push_back(static_cast<uint8_t*>(chunk) + i * kBlockBytes);
    }
    Entry* e = new Entry;
    e->data = m_chunkFree.back();
    m_chunkFree.pop_back();
    return e;
}

// The slot must not be in the map yet, or its previous entry would stay in the list with nothing
// mapping to it.
void CTmpFile::Link(Entry* e) {
    m_map[e->slot] = e;
    e->prev = nullptr;
    e->next = m_head;
    if (m_head) m_head->prev = e;
    m_head = e;
    if (!m_tail) m_tail = e;
}
