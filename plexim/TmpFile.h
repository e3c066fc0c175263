// Block store of one document's temporary pixel file. Channels of raster images keep their
// pixels in fixed-size blocks ("slots") of this file; a slot number is a block address.
// The store never overwrites a slot that a handed-out block table may name: callers ask for a
// fresh slot instead (copy-on-write), and a slot returns to the free list only when it is
// released explicitly or was never named by any table. A bounded cache keeps recently used
// slots in memory; the rest live in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QString>

class CTmpFile {
public:
    static constexpr int kTile = 128;                        // a block is kTile x kTile samples
    static constexpr size_t kBlockBytes = size_t(kTile) * kTile;
    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;        // "never written": reads as zeros
    static constexpr size_t kMinCacheBlocks = 64;

    CTmpFile();
    ~CTmpFile();
    CTmpFile(const CTmpFile&) = delete;
    CTmpFile& operator=(const CTmpFile&) = delete;

    // Creates the file in the folder (a private per-user temporary folder when empty), mode
    // 0600, closed on exec, removed from the folder at once so nothing stays behind after a
    // crash.
    bool Open(const QString& folder);
    // The folder given to Open (empty: the per-user temporary folder).
    const QString& Folder() const { return m_folder; }
    // A new file of the same kind (mode 0600, closed on exec, already removed from the folder):
    // its descriptor, or -1. The caller closes it.
    static int CreateHiddenFile(const QString& folder);
    bool IsOpen() const { return m_fd >= 0; }
    void Close();

    // 32-bit reference of this store, valid within the run; FromId gives the store back or null.
    uint32_t Id() const { return m_id; }
    static CTmpFile* FromId(uint32_t id);

    // A fresh slot (zeros, not yet named by any table), or kNoBlock when the store is unusable.
    // zeroed false: the caller writes every byte of the slot at once, so its contents are left
    // as they come.
    uint32_t Alloc(bool zeroed = true);
    // Frees a slot (ignored for kNoBlock, unknown or already free slots).
    void Free(uint32_t slot);
    bool IsAllocated(uint32_t slot) const { return slot < m_flags.size() && (m_flags[slot] & kAllocated); }

    // Contents of a slot. The pointer stays valid for the next kMinCacheBlocks / 2 accesses.
    // Reading kNoBlock gives a block of zeros.
    const uint8_t* Read(uint32_t slot);
    // Writable contents of an allocated slot; marks it changed.
    uint8_t* Modify(uint32_t slot);

    // Several threads may copy blocks at once while one thread owns the store: that thread
    // gathers the blocks first, then the copying runs with no other call on the store until it
    // ends.
    // Contents of a slot that is in the cache, or null when it is not (nothing is read and the
    // cache order stays): valid until the next call that changes the store or its cache.
    const uint8_t* Peek(uint32_t slot) const;
    // Samples of an allocated slot that is not in the cache, straight from the file into out
    // (kBlockBytes), without entering the cache; a slot never written reads as zeros. Safe on
    // several threads at once. False on a read error.
    bool ReadUncached(uint32_t slot, uint8_t* out) const;
    // A pinned slot stays in the cache (its contents where Modify / Read gave them) until as many
    // Unpin calls; the cache may meanwhile exceed its bound. No effect on a slot not in the cache.
    void Pin(uint32_t slot);
    void Unpin(uint32_t slot);

    // Writes a cached slot to the file and takes it out of the cache, its memory going to the
    // next slot cached: for blocks not wanted again soon. No effect on a slot not in the cache or
    // pinned; one that cannot be written stays (pixels are never dropped).
    void WriteOut(uint32_t slot);

    // Live references: how many channels currently have the slot in their table.
    void AddLive(uint32_t slot);
    void DropLive(uint32_t slot);
    uint32_t LiveCount(uint32_t slot) const { return slot < m_live.size() ? m_live[slot] : 0; }
    // A published slot was handed out in a block table; it is never written in place again.
    void Publish(uint32_t slot) { if (slot < m_flags.size()) m_flags[slot] |= kPublished; }
    bool IsPublished(uint32_t slot) const { return slot < m_flags.size() && (m_flags[slot] & kPublished); }

    size_t SlotCount() const { return m_flags.size(); }
    size_t FreeCount() const { return m_freeList.size(); }
    size_t UsedCount() const { return m_flags.size() - m_freeList.size(); }

    // Memory bound of the cache in bytes (at least kMinCacheBlocks blocks).
    void SetCacheLimit(size_t bytes);
    size_t CacheLimit() const { return m_cacheLimitBlocks * kBlockBytes; }
    size_t CachedBlocks() const { return m_map.size(); }
    static void SetDefaultCacheLimit(size_t bytes);
    static size_t DefaultCacheLimit();

    // An I/O error happened (disk full, file gone); pixel data written since may be lost.
    bool Failed() const { return m_bFailed; }

private:
    enum : uint8_t { kAllocated = 1, kPublished = 2 };
    struct Entry {
        uint32_t slot = kNoBlock;
        bool dirty = false;
        uint32_t pins = 0;
        Entry* prev = nullptr;
        Entry* next = nullptr;
        uint8_t* data = nullptr;
    };

    Entry* Fetch(uint32_t slot, bool forWrite, bool fresh, bool zeroed = true);
    Entry* NewEntry();   // an entry with its block memory, not linked
    void Link(Entry* e); // into the map, most recent
    static constexpr size_t kReadAhead = 7;
    void Touch(Entry* e);
    void Unlink(Entry* e);
    void EvictIfNeeded(size_t reserve);
    bool WriteBack(Entry* e);

    int m_fd = -1;
    QString m_folder;
    uint32_t m_id = 0;
    std::vector<uint8_t> m_flags;
    std::vector<uint32_t> m_live;
    std::vector<uint32_t> m_freeList;
    std::unordered_map<uint32_t, Entry*> m_map;
    Entry* m_head = nullptr; // most recent
    Entry* m_tail = nullptr; // least recent
    std::vector<Entry*> m_spare;
    std::vector<uint8_t*> m_chunks;    // owned cache memory
    std::vector<uint8_t*> m_chunkFree; // unused blocks of the chunks
    size_t m_cacheLimitBlocks = 0;
    bool m_bFailed = false;
    uint8_t* m_zero = nullptr;
};
