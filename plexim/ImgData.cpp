/*
 * Stores one 8-bit plane as a pyramid of square blocks: level 0 at full size, each further level
 * half as large, down to one that fits in a single block. Every level has a table from block index
 * to a CTmpFile slot, with kNo for a block without storage and kSourceBlock for one still to come
 * from the attached source. Initialize must come first; reads then go through the tables, and
 * writes pass BlockWrite, which copies a shared or published block before changing it. Write
 * touches level 0 only, so FinishWrite or FinishPyramid must follow. Publishing slots lets block
 * lists be recorded and later put back.
 */
#include "ImgData.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLX_X86 1
#else
#define PLX_X86 0
#endif

#include "MaskRgn.h"
#include "PixelRegion.h"
#include "TmpFile.h"

namespace {
constexpr int T = CTmpFile::kTile;
constexpr uint32_t kNo = CTmpFile::kNoBlock;

// Rounds up so that an odd side keeps its last row or column in the next level: 5 gives 3, and 1
// stays 1.
int CeilHalf(int v) { return (v + 1) / 2; }

// One row of a reduction where both source columns exist: d[i] = rounded mean of a[2i], a[2i+1],
// b[2i], b[2i+1].
void ReduceRowScalar(const uint8_t* a, const uint8_t* b, uint8_t* d, int n) {
    // The added 2 rounds to nearest: samples 1, 2, 2, 2 sum to 7, and (7 + 2) >> 2 gives 2, where
    // plain truncation would give 1.
    for (int i = 0; i < n; ++i)
        d[i] = uint8_t((unsigned(a[2 * i]) + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) >> 2);
}

#if PLX_X86
// The same sums in 16-bit lanes: pairs of neighbours add in one step, 16 outputs at a time.
__attribute__((target("avx2"))) void ReduceRowAvx2(const uint8_t* a, const uint8_t* b, uint8_t* d, int n) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i two = _mm256_set1_epi16(2);
    int i = 0;
    // One pass reads 64 bytes of each source row and writes 32 samples, so this bound keeps the
    // loads inside the 2 * n source bytes.
    for (; i + 32 <= n; i += 32) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * i));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * i + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * i));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * i + 32));
        // maddubs takes its first operand as unsigned and its second as signed, so the samples
        // must come first; swapped, values above 127 would count as negative. The largest lane
        // value, 4 * 255 + 2 = 1022, is far from saturating.
        __m256i s0 = _mm256_add_epi16(_mm256_maddubs_epi16(a0, ones), _mm256_maddubs_epi16(b0, ones));
        __m256i s1 = _mm256_add_epi16(_mm256_maddubs_epi16(a1, ones), _mm256_maddubs_epi16(b1, ones));
        s0 = _mm256_srli_epi16(_mm256_add_epi16(s0, two), 2);
        s1 = _mm256_srli_epi16(_mm256_add_epi16(s1, two), 2);
        // packus works per 128-bit lane: put the four quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), packed);
    }
    // The last n % 32 samples: with n = 70 the vector loop makes 64 and this call 6. Both round
    // the same way, so the result does not depend on where the loop stops.
    ReduceRowScalar(a + 2 * i, b + 2 * i, d + i, n - i);
}
#endif

using ReduceRowFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int);

ReduceRowFn PickReduceRow() {
#if PLX_X86
    // This runs while globals are being initialised, so the data behind __builtin_cpu_supports is
    // set up explicitly before it is asked.
    __builtin_cpu_init();
    const char* cap = std::getenv("TESSARON_SIMD"); // "base" keeps the plain code (the tests run both)
    if (!(cap && std::strcmp(cap, "base") == 0) && __builtin_cpu_supports("avx2")) return ReduceRowAvx2;
#endif
    return ReduceRowScalar;
}

// Chosen once at start-up; a later change of the environment variable has no effect. Being
// constant, it can be called from several threads without a lock.
const ReduceRowFn g_reduceRow = PickReduceRow();
// Together with CeilDivPow2 this widens a level-0 range outward to level k: for 5 to 9 and k = 2,
// 5 >> 2 is 1 and (9 + 3) >> 2 is 3, so the range becomes 1 to 3.
int FloorDivPow2(int v, int k) { return v >> k; }
// The sum is made in 64 bits because v plus the rounding term could pass the int range.
int CeilDivPow2(int v, int k) { return int((int64_t(v) + (int64_t(1) << k) - 1) >> k); }
} // namespace

CImgData::CImgData() = default;

// Published blocks stay allocated, since a recorded address list may still name them. The CTmpFile
// must still exist at this point.
CImgData::~CImgData() { DropAll(false); }

// Gives up the level tables' hold on their slots and sets the entries to kNo. A slot is freed only
// when no table uses it any longer and it is either unpublished or freePublished is set. The
// tables saved in m_original are not touched.
void CImgData::DropAll(bool freePublished) {
    if (!m_pTmp) return;
    for (Level& lv : m_levels)
        for (uint32_t& s : lv.table) {
            if (s != kNo && s != kSourceBlock) {
                m_pTmp->DropLive(s);
                if (m_pTmp->LiveCount(s) == 0 && (freePublished || !m_pTmp->IsPublished(s))) m_pTmp->Free(s);
            }
            s = kNo;
        }
}

// Counts the blocks of all levels without allocating anything, by the same halving as Initialize,
// so the two must change together. With blocks of 256, say, 600 x 300 needs 6 blocks, then 300 x
// 150 needs 2 and 150 x 75 needs 1, 9 in all. Returns -1 for a size Initialize would refuse.
int64_t CImgData::BlockCountFor(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
    int64_t total = 0;
    for (int w = width, h = height;; w = CeilHalf(w), h = CeilHalf(h)) {
        total += int64_t((w + T - 1) / T) * ((h + T - 1) / T);
        if (total > INT32_MAX / 2) return -1;
        if (w <= T && h <= T) return total;
    }
}

bool CImgData::Initialize(CTmpFile* tmp, int width, int height, int bits) {
    if (!tmp || bits != 8 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // Must come before the tables are cleared and m_pTmp is replaced: the old tables say which
    // slots to give back, and m_pTmp still names the store they belong to.
    DropAll(false);
    m_levels.clear();
    m_original.clear();
    m_bOriginal = false;
    m_source.reset();
    m_dirty = PlxRect{};
    int64_t total = 0;
    int w = width, h = height;
    for (;;) {
        Level lv;
        lv.w = w;
        lv.h = h;
        lv.tx = (w + T - 1) / T;
        lv.ty = (h + T - 1) / T;
        // Block numbers run on through the levels: a block's number is its level's base plus its
        // index. With 6, 2 and 1 blocks the bases are 0, 6 and 8. DecodeNumber relies on this
        // order.
        lv.base = static_cast<int32_t>(total);
        total += int64_t(lv.tx) * lv.ty;
        if (total > INT32_MAX / 2) return false;
        m_levels.push_back(std::move(lv));
        // The last level is the first one that fits in a single block, so an image no larger than
        // a block has level 0 alone.
        if (w <= T && h <= T) break;
        w = CeilHalf(w);
        h = CeilHalf(h);
    }
    // The tables are filled only after the loop, so a size with too many blocks is refused before
    // their memory is taken. No slot is allocated here; each block gets one when it is first
    // written.
    for (Level& lv : m_levels) lv.table.assign(size_t(lv.tx) * lv.ty, kNo);
    m_pTmp = tmp;
    m_nWidth = width;
    m_nHeight = height;
    m_scratch.resize(CTmpFile::kBlockBytes);
    return true;
}

int CImgData::LevelWidth(int level) const {
    return level >= 0 && level < GetLevelCount() ? m_levels[size_t(level)].w : 0;
}
int CImgData::LevelHeight(int level) const {
    return level >= 0 && level < GetLevelCount() ? m_levels[size_t(level)].h : 0;
}
// The last level's base already counts the blocks of all levels before it, so adding its own table
// gives the total.
int CImgData::TotalBlockCount() const {
    return m_levels.empty() ? 0 : int(m_levels.back().base + int32_t(m_levels.back().table.size()));
}

// Only entries that are still kNo are marked, so blocks written earlier keep their samples. Levels
// from `levels` upward stay unmarked and have to be built by the caller. A null source detaches
// the current one and marks nothing.
void CImgData::SetSource(std::shared_ptr<CBlockSource> source, int channel, int levels) {
    if (!m_pTmp || m_levels.empty()) return;
    m_source = std::move(source);
    m_nSourceChannel = channel;
    if (!m_source) return;
    for (int k = 0; k < std::min(levels, GetLevelCount()); ++k)
        for (uint32_t& s : m_levels[size_t(k)].table)
            if (s == kNo) s = kSourceBlock;
}

// Fills the part of a block that lies inside the level. ReadLevelRect is given packed rows, so a
// block narrower than T is read into a temporary buffer and its rows are spread to the block's
// stride of T; a block of full width is read in place.
bool CImgData::ReadSourceBlock(int level, size_t idx, uint8_t* out) {
    const Level& lv = m_levels[size_t(level)];
    const int bx = int(idx % size_t(lv.tx)), by = int(idx / size_t(lv.tx));
    const PlxRect r{bx * T, by * T, std::min(bx * T + T, lv.w), std::min(by * T + T, lv.h)};
    const bool ok = m_source && (r.Width() == T ? m_source->ReadLevelRect(m_nSourceChannel, level, r, out) : [&] {
        std::vector<uint8_t> tmp(size_t(r.Width()) * size_t(r.Height()));
        if (!m_source->ReadLevelRect(m_nSourceChannel, level, r, tmp.data())) return false;
        for (int y = 0; y < r.Height(); ++y)
            std::memcpy(out + size_t(y) * T, tmp.data() + size_t(y) * size_t(r.Width()), size_t(r.Width()));
        return true;
    }());
    // A failed read leaves zeros rather than stale samples. BlockRead has no way to return the
    // error, so m_bSourceFailed keeps it for the caller to find.
    if (!ok) {
        m_bSourceFailed = true;
        for (int y = 0; y < r.Height(); ++y) std::memset(out + size_t(y) * T, 0, size_t(r.Width()));
    }
    return ok;
}

// Moves one block from the source into a slot of its own. When the source read fails, the table
// still takes the slot with its zeroed samples, so the source is not asked for that block again,
// and the call returns false.
bool CImgData::Materialize(int level, size_t idx) {
    uint32_t slot = m_pTmp->Alloc();
    if (slot == kNo) return false;
    uint8_t* p = m_pTmp->Modify(slot);
    if (!p) return false;
    const bool ok = ReadSourceBlock(level, idx, p);
    m_pTmp->AddLive(slot);
    m_levels[size_t(level)].table[idx] = slot;
    return ok;
}

// Brings in every block still in the source so that the source can be let go. Materialize stands
// left of the && on purpose: it still runs after an earlier failure, so one bad block does not
// keep the others from being read.
bool CImgData::MaterializeAll() {
    if (m_levels.empty()) return false;
    bool ok = true;
    for (int k = 0; k < GetLevelCount(); ++k)
        for (size_t i = 0; i < m_levels[size_t(k)].table.size(); ++i)
            if (m_levels[size_t(k)].table[i] == kSourceBlock) ok = Materialize(k, i) && ok;
    m_source.reset();
    return ok;
}

// Use the returned samples before asking for another block: all directly served blocks share
// m_direct, and the next one overwrites it. The call may also allocate a slot and change the
// table, so it belongs on the thread that owns the image.
const uint8_t* CImgData::BlockRead(int level, size_t idx) {
    uint32_t s = m_levels[size_t(level)].table[idx];
    if (s == kSourceBlock) {
        if (m_source && m_source->ServesDirectly(level)) {
            // Read again from the file whenever used; a write materializes it (BlockWrite).
            m_direct.resize(CTmpFile::kBlockBytes);
            ReadSourceBlock(level, idx, m_direct.data());
            return m_direct.data();
        }
        if (!Materialize(level, idx)) return m_pTmp->Read(kNo);
        // Materialize has replaced the table entry, so the slot is looked up again.
        s = m_levels[size_t(level)].table[idx];
    }
    return m_pTmp->Read(s);
}

// Returns memory that only this table entry uses, or null when the store cannot provide it.
// `whole` promises that every sample inside the level will be overwritten, `full` that all T x T
// samples will be. A caller that sets `whole` and then leaves samples unwritten loses the old
// ones.
uint8_t* CImgData::BlockWrite(int level, size_t idx, bool whole, bool full) {
    uint32_t& s = m_levels[size_t(level)].table[idx];
    // A block about to be written whole needs none of its old samples: it is neither read from
    // the source nor copied.
    if (s == kSourceBlock) {
        if (whole)
            s = kNo;
        else if (!Materialize(level, idx))
            return nullptr;
    }
    if (s == kNo) {
        // An edge block has samples beyond the level that no write reaches, so Alloc gets false
        // only when the complete square is about to be written.
        uint32_t n = m_pTmp->Alloc(!full);
        if (n == kNo) return nullptr;
        m_pTmp->AddLive(n);
        s = n;
        return m_pTmp->Modify(n);
    }
    if (m_pTmp->IsPublished(s) || m_pTmp->LiveCount(s) > 1) {
        // Copy-on-write: a table names the old block, so it stays as it is.
        if (!whole) std::memcpy(m_scratch.data(), m_pTmp->Read(s), CTmpFile::kBlockBytes);
        // The old samples wait in m_scratch because Alloc and Modify may change the cache, and the
        // pointer from Read need not survive that.
        uint32_t n = m_pTmp->Alloc(!whole || !full);
        if (n == kNo) return nullptr;
        uint8_t* p = m_pTmp->Modify(n);
        if (!p) return nullptr;
        if (!whole) std::memcpy(p, m_scratch.data(), CTmpFile::kBlockBytes);
        // The counts and the table entry change only once the new block is ready; the failures
        // above leave the entry on the old block.
        m_pTmp->DropLive(s);
        m_pTmp->AddLive(n);
        s = n;
        return p;
    }
    // Nothing else names this slot, so it can be changed in place.
    return m_pTmp->Modify(s);
}

bool CImgData::GetLevelRect(int level, const PlxRect& r, uint8_t* buf, size_t stride) {
    if (!m_pTmp || level < 0 || level >= GetLevelCount() || !buf || r.IsEmpty()) return false;
    const Level& lv = m_levels[size_t(level)];
    size_t w = size_t(r.Width());
    if (stride < w) return false;
    PlxRect in = r.Intersected(PlxRect{0, 0, lv.w, lv.h});
    // A rectangle may reach past the level's edges, and what lies outside reads as zero. In a
    // level 10 wide, columns 8 to 11 give two stored samples and two zeros. A rectangle wholly
    // inside skips the clearing, as every byte is copied over.
    if (in.IsEmpty() || in != r)
        for (int y = 0; y < r.Height(); ++y) std::memset(buf + size_t(y) * stride, 0, w);
    if (in.IsEmpty()) return true;
    // Integer division rounds toward zero, which finds the right block only because `in` has been
    // clipped and holds no negative coordinates.
    for (int by = in.top / T; by * T < in.bottom; ++by)
        for (int bx = in.left / T; bx * T < in.right; ++bx) {
            const uint8_t* blk = BlockRead(level, size_t(by) * size_t(lv.tx) + size_t(bx));
            int x0 = std::max(in.left, bx * T), x1 = std::min(in.right, bx * T + T);
            int y0 = std::max(in.top, by * T), y1 = std::min(in.bottom, by * T + T);
            for (int y = y0; y < y1; ++y)
                std::memcpy(buf + size_t(y - r.top) * stride + size_t(x0 - r.left),
                            blk + size_t(y - by * T) * T + size_t(x0 - bx * T), size_t(x1 - x0));
        }
    return true;
}

// Rows are packed, so buf must hold Width() * Height() bytes.
bool CImgData::GetRawRectData(uint8_t* buf, const PlxRect& r) {
    if (r.IsEmpty() || int64_t(r.Width()) > kMaxSide || int64_t(r.Height()) > kMaxSide) return false;
    return GetLevelRect(0, r, buf, size_t(r.Width()));
}

// Reads level 0 as it was when SaveOriginalOffsets ran, through the saved table instead of the
// live one. Without a saved table the current samples are returned.
bool CImgData::GetOriginalRawRectData(uint8_t* buf, const PlxRect& r) {
    if (!m_bOriginal) return GetRawRectData(buf, r);
    if (!m_pTmp || !buf || r.IsEmpty()) return false;
    const Level& lv = m_levels[0];
    const std::vector<uint32_t>& table = m_original[0];
    size_t w = size_t(r.Width());
    PlxRect in = r.Intersected(PlxRect{0, 0, lv.w, lv.h});
    if (in.IsEmpty() || in != r)
        for (int y = 0; y < r.Height(); ++y) std::memset(buf + size_t(y) * w, 0, w);
    if (in.IsEmpty()) return true;
    std::vector<uint8_t> srcTile;
    for (int by = in.top / T; by * T < in.bottom; ++by)
        for (int bx = in.left / T; bx * T < in.right; ++bx) {
            size_t idx = size_t(by) * size_t(lv.tx) + size_t(bx);
            uint32_t s = table[idx];
            const uint8_t* blk;
            // The live entry may have been materialized or overwritten since the save, so the
            // samples come from the source again. They go into a local block only, which leaves
            // both tables as they are.
            if (s == kSourceBlock) {
                srcTile.assign(CTmpFile::kBlockBytes, 0);
                PlxRect tr{bx * T, by * T, std::min(bx * T + T, lv.w), std::min(by * T + T, lv.h)};
                std::vector<uint8_t> t(size_t(tr.Width()) * size_t(tr.Height()));
                if (!m_source || !m_source->ReadRect(m_nSourceChannel, tr, t.data())) m_bSourceFailed = true;
                for (int y = 0; y < tr.Height(); ++y)
                    std::memcpy(srcTile.data() + size_t(y) * T, t.data() + size_t(y) * size_t(tr.Width()),
                                size_t(tr.Width()));
                blk = srcTile.data();
            } else {
                blk = m_pTmp->Read(s);
            }
            int x0 = std::max(in.left, bx * T), x1 = std::min(in.right, bx * T + T);
            int y0 = std::max(in.top, by * T), y1 = std::min(in.bottom, by * T + T);
            for (int y = y0; y < y1; ++y)
                std::memcpy(buf + size_t(y - r.top) * w + size_t(x0 - r.left),
                            blk + size_t(y - by * T) * T + size_t(x0 - bx * T), size_t(x1 - x0));
        }
    return true;
}

bool CImgData::WriteLevelRect(int level, const PlxRect& r, const uint8_t* buf, size_t stride) {
    // Counts attempts to write on any level: it goes up even when the rectangle misses the level
    // and nothing changes.
    ++m_generation;
    const Level& lv = m_levels[size_t(level)];
    PlxRect in = r.Intersected(PlxRect{0, 0, lv.w, lv.h});
    if (in.IsEmpty()) return true;
    for (int by = in.top / T; by * T < in.bottom; ++by)
        for (int bx = in.left / T; bx * T < in.right; ++bx) {
            int x0 = std::max(in.left, bx * T), x1 = std::min(in.right, bx * T + T);
            int y0 = std::max(in.top, by * T), y1 = std::min(in.bottom, by * T + T);
            // `whole` is measured against the level's edge and `full` against T. With blocks of
            // 256 and a level 300 wide, columns 256 to 299 cover the second block's width as far
            // as `whole` goes, but not as far as `full` goes.
            const bool whole = x0 == bx * T && y0 == by * T && x1 == std::min(lv.w, bx * T + T) &&
                               y1 == std::min(lv.h, by * T + T);
            const bool full = whole && x1 - x0 == T && y1 - y0 == T;
            uint8_t* blk = BlockWrite(level, size_t(by) * size_t(lv.tx) + size_t(bx), whole, full);
            // Blocks handled before this one keep their new samples, so a failed call can leave
            // the rectangle partly written.
            if (!blk) return false;
            for (int y = y0; y < y1; ++y)
                std::memcpy(blk + size_t(y - by * T) * T + size_t(x0 - bx * T),
                            buf + size_t(y - r.top) * stride + size_t(x0 - r.left), size_t(x1 - x0));
        }
    return true;
}

namespace {
// Copies the part of block (bx, by) of a level that lies in `in` between the block's samples and
// a buffer holding rectangle r (rows stride bytes apart).
void CopyFromBlock(const uint8_t* blk, int bx, int by, const PlxRect& in, const PlxRect& r, uint8_t* buf,
                   size_t stride) {
    // Clips the block's square to `in`, then addresses the buffer relative to r and the block
    // relative to its own corner. Different blocks fill different bytes of buf, so several threads
    // may copy into one buffer at once.
    const int x0 = std::max(in.left, bx * T), x1 = std::min(in.right, bx * T + T);
    const int y0 = std::max(in.top, by * T), y1 = std::min(in.bottom, by * T + T);
    for (int y = y0; y < y1; ++y)
        std::memcpy(buf + size_t(y - r.top) * stride + size_t(x0 - r.left),
                    blk + size_t(y - by * T) * T + size_t(x0 - bx * T), size_t(x1 - x0));
}

void CopyToBlock(uint8_t* blk, int bx, int by, const PlxRect& in, const PlxRect& r, const uint8_t* buf,
                 size_t stride) {
    // The same clipping as in CopyFromBlock with the copy reversed. It writes to blk alone, so
    // threads given different blocks do not meet.
    const int x0 = std::max(in.left, bx * T), x1 = std::min(in.right, bx * T + T);
    const int y0 = std::max(in.top, by * T), y1 = std::min(in.bottom, by * T + T);
    for (int y = y0; y < y1; ++y)
        std::memcpy(blk + size_t(y - by * T) * T + size_t(x0 - bx * T),
                    buf + size_t(y - r.top) * stride + size_t(x0 - r.left), size_t(x1 - x0));
}

// Below this many samples a copy or a reduction stays on the calling thread: handing it out
// would cost more than it saves.
constexpr int64_t kParallelBytes = int64_t(512) << 10;
constexpr int64_t kParallelReduce = int64_t(64) << 10; // reduced samples: four source samples each

// Blocks handed to the threads at once: a quarter of the cache, and never fewer than 16.
size_t BatchBlocks(const CTmpFile& tmp) { return std::max<size_t>(16, tmp.CacheLimit() / CTmpFile::kBlockBytes / 4); }

// What a thread needs for one block, looked up beforehand by the calling thread so that the
// workers never touch a table or change the cache.
struct BlockJob {
    int bx, by;
    uint32_t slot;
    uint8_t* data; // null: not cached, read from the file
};
} // namespace

// Splits the work so that this thread does everything that can alter the store, while the workers
// only copy from cached blocks or read uncached ones into buffers of their own. The result is
// false when an uncached block could not be read; the remaining blocks are still copied.
bool CImgData::ReadBlocks(int level, const std::vector<uint32_t>& table, const PlxRect& r, uint8_t* buf,
                          size_t stride, const ParallelFor& pf) {
    const Level& lv = m_levels[size_t(level)];
    const size_t w = size_t(r.Width());
    const PlxRect in = r.Intersected(PlxRect{0, 0, lv.w, lv.h});
    if (in.IsEmpty() || in != r)
        for (int y = 0; y < r.Height(); ++y) std::memset(buf + size_t(y) * stride, 0, w);
    if (in.IsEmpty()) return true;
    // Blocks still in the source first, one by one on this thread: reading them may change the
    // cache, which the blocks looked up below must keep as it is.
    for (int by = in.top / T; by * T < in.bottom; ++by)
        for (int bx = in.left / T; bx * T < in.right; ++bx) {
            const size_t idx = size_t(by) * size_t(lv.tx) + size_t(bx);
            if (table[idx] == kSourceBlock) CopyFromBlock(BlockRead(level, idx), bx, by, in, r, buf, stride);
        }
    // A block materialized by the loop above now has a slot in the live table and is simply copied
    // again with the same samples. Directly served blocks are still marked as source blocks and
    // are passed over.
    std::vector<BlockJob> jobs;
    for (int by = in.top / T; by * T < in.bottom; ++by)
        for (int bx = in.left / T; bx * T < in.right; ++bx) {
            const uint32_t s = table[size_t(by) * size_t(lv.tx) + size_t(bx)];
            if (s != kSourceBlock) jobs.push_back({bx, by, s, const_cast<uint8_t*>(m_pTmp->Peek(s))});
        }
    std::atomic<bool> ok{true};
    auto one = [&](int i) {
        const BlockJob& j = jobs[size_t(i)];
        const uint8_t* blk = j.data;
        // On the stack of the thread that runs the job, so jobs running at the same time do not
        // share it.
        alignas(64) uint8_t tmp[CTmpFile::kBlockBytes];
        if (!blk) {
            if (!m_pTmp->ReadUncached(j.slot, tmp)) ok = false;
            blk = tmp;
        }
        CopyFromBlock(blk, j.bx, j.by, in, r, buf, stride);
    };
    // An empty pf means one thread. When it is used, pf must not return before all jobs are done,
    // because jobs and ok live in this call.
    if (pf && int64_t(in.Width()) * in.Height() >= kParallelBytes)
        pf(int(jobs.size()), one);
    else
        for (size_t i = 0; i < jobs.size(); ++i) one(int(i));
    return ok;
}

bool CImgData::GetLevelRect(int level, const PlxRect& r, uint8_t* buf, size_t stride, const ParallelFor& pf) {
    if (!m_pTmp || level < 0 || level >= GetLevelCount() || !buf || r.IsEmpty() || stride < size_t(r.Width()))
        return false;
    return ReadBlocks(level, m_levels[size_t(level)].table, r, buf, stride, pf);
}

bool CImgData::GetOriginalRawRectData(uint8_t* buf, const PlxRect& r, const ParallelFor& pf) {
    if (!m_bOriginal) return GetLevelRect(0, r, buf, size_t(r.Width()), pf);
    if (!m_pTmp || !buf || r.IsEmpty()) return false;
    // Blocks of the saved table still in the source are read by the one-thread call.
    const std::vector<uint32_t>& table = m_original[0];
    // ReadBlocks would fetch such blocks through the live table, which may hold newer samples than
    // the saved state.
    if (std::find(table.begin(), table.end(), kSourceBlock) != table.end()) return GetOriginalRawRectData(buf, r);
    return ReadBlocks(0, table, r, buf, size_t(r.Width()), pf);
}

bool CImgData::WriteLevelRect(int level, const PlxRect& r, const uint8_t* buf, size_t stride, const ParallelFor& pf) {
    ++m_generation;
    const Level& lv = m_levels[size_t(level)];
    const PlxRect in = r.Intersected(PlxRect{0, 0, lv.w, lv.h});
    if (in.IsEmpty()) return true;
    // This thread gives every block its storage and pins it in the cache; the threads then copy.
    std::vector<BlockJob> jobs;
    // Pinned blocks take up cache space, so a large rectangle is written in batches and the pins
    // are released after each one.
    const size_t batch = BatchBlocks(*m_pTmp);
    // Copies the samples of the gathered blocks, then unpins them and empties the list. The pins
    // come off only after the copying, since until then the data pointers in the jobs must stay
    // good.
    auto copy = [&] {
        auto one = [&](int i) { CopyToBlock(jobs[size_t(i)].data, jobs[size_t(i)].bx, jobs[size_t(i)].by, in, r, buf, stride); };
        if (pf && int64_t(jobs.size()) * int64_t(CTmpFile::kBlockBytes) >= kParallelBytes)
            pf(int(jobs.size()), one);
        else
            for (size_t i = 0; i < jobs.size(); ++i) one(int(i));
        for (const BlockJob& j : jobs) m_pTmp->Unpin(j.slot);
        jobs.clear();
    };
    for (int by = in.top / T; by * T < in.bottom; ++by)
        for (int bx = in.left / T; bx * T < in.right; ++bx) {
            const int x0 = std::max(in.left, bx * T), x1 = std::min(in.right, bx * T + T);
            const int y0 = std::max(in.top, by * T), y1 = std::min(in.bottom, by * T + T);
            const bool whole = x0 == bx * T && y0 == by * T && x1 == std::min(lv.w, bx * T + T) &&
                               y1 == std::min(lv.h, by * T + T);
            const bool full = whole && x1 - x0 == T && y1 - y0 == T;
            const size_t idx = size_t(by) * size_t(lv.tx) + size_t(bx);
            uint8_t* blk = BlockWrite(level, idx, whole, full);
            if (!blk) {
                // Blocks gathered so far still receive their samples and lose their pins before
                // the failure is returned.
                copy();
                return false;
            }
            // Taken after BlockWrite, which may have put a new slot into the table.
            const uint32_t slot = lv.table[idx];
            m_pTmp->Pin(slot);
            jobs.push_back({bx, by, slot, blk});
            if (jobs.size() >= batch) copy();
        }
    copy();
    return true;
}

bool CImgData::Write(const uint8_t* samples, const PlxRect& r, const ParallelFor& pf) {
    if (!m_pTmp || !samples || r.IsEmpty()) return false;
    if (!WriteLevelRect(0, r, samples, size_t(r.Width()), pf)) return false;
    // The reduced levels are out of date inside m_dirty until they are rebuilt. It is a single
    // rectangle, so two distant writes also mark the area between them.
    m_dirty = m_dirty.United(r.Intersected(PlxRect{0, 0, m_nWidth, m_nHeight}));
    return true;
}

bool CImgData::Write(const uint8_t* samples, const PlxRect& r) {
    if (!m_pTmp || !samples || r.IsEmpty()) return false;
    if (!WriteLevelRect(0, r, samples, size_t(r.Width()))) return false;
    m_dirty = m_dirty.United(r.Intersected(PlxRect{0, 0, m_nWidth, m_nHeight}));
    return true;
}

// Works on the given buffers alone, so threads may reduce different rows at the same time. dst is
// in coordinates of the reduced level, srcRect in those of the level below, and only the left and
// top of srcRect are used.
void CImgData::ReduceRect(const uint8_t* src, const PlxRect& srcRect, size_t srcStride, int belowW, int belowH,
                          const PlxRect& dst, uint8_t* out, size_t outStride) {
    // Columns whose two source columns both exist take the plain 2 x 2 average; the last
    // column of an odd-width level repeats its single source column.
    int inner = std::min(dst.right, belowW / 2);
    for (int y = dst.top; y < dst.bottom; ++y) {
        // The last row of an odd height is its own partner: with belowH = 5, y = 2 takes rows 4
        // and 4. The column loop further down does the same for an odd width.
        int sy0 = std::min(2 * y, belowH - 1), sy1 = std::min(2 * y + 1, belowH - 1);
        const uint8_t* r0 = src + size_t(sy0 - srcRect.top) * srcStride;
        const uint8_t* r1 = src + size_t(sy1 - srcRect.top) * srcStride;
        uint8_t* o = out + size_t(y - dst.top) * outStride;
        int x = dst.left;
        if (x < inner) {
            const uint8_t* a = r0 + (2 * x - srcRect.left);
            const uint8_t* b = r1 + (2 * x - srcRect.left);
            g_reduceRow(a, b, o + (x - dst.left), inner - x);
            x = inner;
        }
        for (; x < dst.right; ++x) {
            int sx0 = std::min(2 * x, belowW - 1) - srcRect.left;
            int sx1 = std::min(2 * x + 1, belowW - 1) - srcRect.left;
            o[x - dst.left] = uint8_t((unsigned(r0[sx0]) + r0[sx1] + r1[sx0] + r1[sx1] + 2) >> 2);
        }
    }
}

bool CImgData::ReduceInto(int level, const PlxRect& dst, const uint8_t* src, const PlxRect& srcRect,
                          size_t srcStride) {
    // dst at `level`, src a rectangle of level - 1 that covers 2 * dst clipped to that level.
    const Level& below = m_levels[size_t(level) - 1];
    std::vector<uint8_t> out(size_t(dst.Width()) * size_t(dst.Height()));
    ReduceRect(src, srcRect, srcStride, below.w, below.h, dst, out.data(), size_t(dst.Width()));
    return WriteLevelRect(level, dst, out.data(), size_t(dst.Width()));
}

// Rebuilds the reduced levels under a level-0 rectangle, each from the one before it, hence the
// rising order. Levels below firstLevel are taken as up to date; the rectangle is still halved
// through them.
bool CImgData::UpdateLevels(const PlxRect& r0, int firstLevel) {
    if (!m_pTmp) return false;
    PlxRect r = r0.Intersected(PlxRect{0, 0, m_nWidth, m_nHeight});
    if (r.IsEmpty()) return true;
    for (int k = 1; k < GetLevelCount(); ++k) {
        const Level& lv = m_levels[size_t(k)];
        const Level& below = m_levels[size_t(k) - 1];
        // Rounds outward so that every reduced sample fed by a changed one is included. Columns 5
        // to 9, end excluded, become 2 to 5, which draw on source columns 4 to 9.
        r = PlxRect{r.left / 2, r.top / 2, CeilHalf(r.right), CeilHalf(r.bottom)}
                .Intersected(PlxRect{0, 0, lv.w, lv.h});
        if (r.IsEmpty()) return true;
        if (k < firstLevel) continue;
        // Strips of whole block rows bound the buffer to two block rows of the level below.
        int y = r.top;
        while (y < r.bottom) {
            // The first strip may start inside a block row and ends at its border: with blocks of
            // 256, y = 300 gives y1 = 512. Each target block is thus written in one strip.
            int y1 = std::min(r.bottom, (y / T + 1) * T);
            PlxRect dst{r.left, y, r.right, y1};
            // Doubling can run one past an odd side of the level below, so the source is clipped
            // there; ReduceRect then repeats the last row or column.
            PlxRect src{2 * r.left, 2 * y, std::min(2 * r.right, below.w), std::min(2 * y1, below.h)};
            std::vector<uint8_t> buf(size_t(src.Width()) * size_t(src.Height()));
            if (!GetLevelRect(k - 1, src, buf.data(), size_t(src.Width()))) return false;
            if (!ReduceInto(k, dst, buf.data(), src, size_t(src.Width()))) return false;
            y = y1;
        }
    }
    return true;
}

bool CImgData::WriteWithLevels(const uint8_t* rows, int y0, int nRows, int levels) {
    return WriteWithLevels(rows, y0, nRows, levels, ParallelFor{});
}

// Writes full-width rows and derives the next `levels` levels straight from memory, without
// reading blocks back. Levels beyond these still have to be built by FinishWrite or FinishPyramid.
bool CImgData::WriteWithLevels(const uint8_t* rows, int y0, int nRows, int levels, const ParallelFor& pf) {
    if (!m_pTmp || !rows || nRows <= 0 || y0 < 0 || y0 + nRows > m_nHeight || levels < 0) return false;
    // Level 0 is not counted in `levels`, so an image with three levels can take at most 2 here.
    // Clamping first also relaxes the alignment asked for below.
    levels = std::min(levels, GetLevelCount() - 1);
    const bool toBottom = y0 + nRows == m_nHeight;
    // Each reduced row needs both its source rows in this call, so the start must be a multiple of
    // 2^levels: 8 for three levels. The row count must be one too, unless the rows reach the
    // bottom, where a last single row is repeated.
    if ((levels > 0 && (y0 & ((1 << levels) - 1))) || (!toBottom && levels > 0 && (nRows & ((1 << levels) - 1))))
        return false;
    // Write marks these rows dirty although some levels are brought up to date below. FinishWrite
    // with firstLevel = levels + 1 builds only the rest and clears the mark when its rectangle
    // covers it.
    if (!(pf ? Write(rows, PlxRect{0, y0, m_nWidth, y0 + nRows}, pf) : Write(rows, PlxRect{0, y0, m_nWidth, y0 + nRows})))
        return false;
    const uint8_t* below = rows;
    // Every byte of a level's rows is reduced before it is read: the buffers are not cleared.
    std::unique_ptr<uint8_t[]> cur, next;
    for (int k = 1; k <= levels; ++k) {
        const Level& lv = m_levels[size_t(k)];
        const Level& lb = m_levels[size_t(k) - 1];
        // At the bottom the shift would lose the row made from a single source row: a height of 5
        // gives 5 >> 1 = 2, while level 1 has 3 rows.
        const int top = y0 >> k, end = toBottom ? lv.h : (y0 + nRows) >> k;
        next.reset(new uint8_t[size_t(lv.w) * size_t(end - top)]);
        const PlxRect srcRect{0, y0 >> (k - 1), lb.w, 0};
        // Runs of output rows reduce independently of each other.
        auto reduce = [&](int a, int b) {
            ReduceRect(below, srcRect, size_t(lb.w), lb.w, lb.h, PlxRect{0, a, lv.w, b},
                       next.get() + size_t(a - top) * size_t(lv.w), size_t(lv.w));
        };
        const int runs = pf && int64_t(lv.w) * (end - top) >= kParallelReduce ? std::min(end - top, 64) : 1;
        if (runs > 1) {
            // Rounding the chunk up can leave fewer runs than planned: 100 rows in 64 runs give
            // chunks of 2 and so 50 jobs. The std::min in the job shortens the last chunk to end.
            const int chunk = (end - top + runs - 1) / runs;
            pf((end - top + chunk - 1) / chunk, [&](int i) { reduce(top + i * chunk, std::min(end, top + (i + 1) * chunk)); });
        } else {
            reduce(top, end);
        }
        const PlxRect out{0, top, lv.w, end};
        if (!(pf ? WriteLevelRect(k, out, next.get(), size_t(lv.w), pf)
                 : WriteLevelRect(k, out, next.get(), size_t(lv.w))))
            return false;
        // The level just made is the source of the next one. After the swap, `next` holds the
        // older buffer, which the following reset frees.
        cur.swap(next);
        below = cur.get();
    }
    return true;
}

bool CImgData::FinishWrite(const PlxRect& r, int firstLevel) {
    if (!m_pTmp) return false;
    PlxRect c = r.Intersected(PlxRect{0, 0, m_nWidth, m_nHeight});
    bool ok = UpdateLevels(c, std::max(1, firstLevel));
    // The mark is dropped only when the whole dirty area was inside c; a single rectangle cannot
    // record that a part of it is done.
    if (!m_dirty.IsEmpty() && c.Intersected(m_dirty) == m_dirty) m_dirty = PlxRect{};
    return ok;
}

// Rebuilds whatever Write has left outstanding, from level 1 up, and returns at once when nothing
// is dirty.
bool CImgData::FinishPyramid() {
    if (!m_pTmp) return false;
    if (m_dirty.IsEmpty()) return true;
    bool ok = UpdateLevels(m_dirty, 1);
    m_dirty = PlxRect{};
    return ok;
}

// Takes the image in full-width strips and makes level 1 directly from each. y0 must be even so
// that no level 1 row needs samples from two strips. With keepLevel0 false the full-size rows are
// not stored, unless there is no level 1 to hold them. FinishLoad(2) builds the remaining levels.
bool CImgData::LoadStrip(const uint8_t* rows, int y0, int nRows, bool keepLevel0) {
    if (!m_pTmp || !rows || nRows <= 0 || y0 < 0 || (y0 & 1) || y0 + nRows > m_nHeight) return false;
    PlxRect r{0, y0, m_nWidth, y0 + nRows};
    if (keepLevel0 || GetLevelCount() < 2) {
        if (!WriteLevelRect(0, r, rows, size_t(m_nWidth))) return false;
    }
    if (GetLevelCount() < 2) return true;
    // Level 1 rows that this strip completes (the last strip may end on an odd row).
    PlxRect dst{0, y0 / 2, m_levels[1].w, CeilHalf(y0 + nRows)};
    return ReduceInto(1, dst, rows, r, size_t(m_nWidth));
}

bool CImgData::LoadLevelRows(int level, const uint8_t* rows, int y0, int nRows, bool writeOut) {
    if (!m_pTmp || !rows || level < 0 || level >= GetLevelCount() || nRows <= 0 || y0 < 0) return false;
    const Level& lv = m_levels[size_t(level)];
    if (y0 + nRows > lv.h) return false;
    if (!WriteLevelRect(level, PlxRect{0, y0, lv.w, y0 + nRows}, rows, size_t(lv.w))) return false;
    if (writeOut) {
        // Rows of blocks that end within these rows (or with the level) are complete.
        const int end = y0 + nRows;
        // Block rows still waiting for samples are held back. With blocks of 256 and rows 0 to
        // 299, the first block row is written out, the second only if the level ends at 300.
        // Starting at y0 / T picks up a block row begun by an earlier call.
        for (int by = y0 / T; by * T < end && (by * T + T <= end || end == lv.h); ++by)
            for (int bx = 0; bx < lv.tx; ++bx) m_pTmp->WriteOut(lv.table[size_t(by) * size_t(lv.tx) + size_t(bx)]);
    }
    return true;
}

// Builds every level from firstLevel up over the whole image, so no dirty area remains. The level
// just below firstLevel must already be complete, as it is the first one read.
bool CImgData::FinishLoad(int firstLevel) {
    if (!m_pTmp) return false;
    m_dirty = PlxRect{};
    return UpdateLevels(PlxRect{0, 0, m_nWidth, m_nHeight}, std::max(1, firstLevel));
}

// Keeps the current state by copying tables, not samples. Publishing the slots makes BlockWrite
// copy a block instead of changing it, so the saved tables stay true. Live counts are not raised,
// which is why ReleaseBlocks has to check m_original itself.
void CImgData::SaveOriginalOffsets() {
    if (!m_pTmp) return;
    m_original.clear();
    for (const Level& lv : m_levels) {
        m_original.push_back(lv.table);
        for (uint32_t s : lv.table)
            if (s != kNo && s != kSourceBlock) m_pTmp->Publish(s);
    }
    m_bOriginal = true;
}

void CImgData::CleanOriginalOffsets() {
    // The saved blocks were published when saved: an undo record may name them, so they stay
    // until released.
    m_bOriginal = false;
    m_original.clear();
}

// Bases rise with the level, so going from the last level back, the first base not above the
// number belongs to its level. With bases 0, 6 and 8, number 7 is index 1 of level 1. Negative
// numbers and those past the last block are refused.
bool CImgData::DecodeNumber(int32_t number, int& level, size_t& idx) const {
    if (number < 0) return false;
    for (int k = GetLevelCount() - 1; k >= 0; --k) {
        const Level& lv = m_levels[size_t(k)];
        if (number >= lv.base) {
            size_t i = size_t(number - lv.base);
            if (i >= lv.table.size()) return false;
            level = k;
            idx = i;
            return true;
        }
    }
    return false;
}

// Lists the number and slot of each block, on all levels, that the rectangle touches. The slots
// are published, so later writes leave them intact and ReplaceBlocks can put this state back.
// Blocks without storage are listed as kNo, so their emptiness can be restored too.
bool CImgData::GetCurRectDataInfo(const PlxRect& r, std::vector<int32_t>& numbers,
                                  std::vector<uint32_t>& addresses, int& n, int flag) {
    numbers.clear();
    addresses.clear();
    n = 0;
    if (!m_pTmp) return false;
    PlxRect c = r.Intersected(PlxRect{0, 0, m_nWidth, m_nHeight});
    if (c.IsEmpty()) return true;
    for (int k = 0; k < GetLevelCount(); ++k) {
        Level& lv = m_levels[size_t(k)];
        // The same outward rounding that UpdateLevels reaches step by step, so the blocks it would
        // rewrite for this rectangle are all in the list.
        PlxRect f{FloorDivPow2(c.left, k), FloorDivPow2(c.top, k), CeilDivPow2(c.right, k),
                  CeilDivPow2(c.bottom, k)};
        f = f.Intersected(PlxRect{0, 0, lv.w, lv.h});
        if (f.IsEmpty()) continue;
        for (int by = f.top / T; by * T < f.bottom; ++by)
            for (int bx = f.left / T; bx * T < f.right; ++bx) {
                size_t idx = size_t(by) * size_t(lv.tx) + size_t(bx);
                // A block still in the source has no slot to record, so it gets one first.
                if (lv.table[idx] == kSourceBlock) Materialize(k, idx);
                uint32_t s = lv.table[idx];
                if (s != kNo && s != kSourceBlock) m_pTmp->Publish(s);
                numbers.push_back(lv.base + int32_t(idx));
                addresses.push_back(s);
            }
    }
    n = static_cast<int>(numbers.size());
    (void)flag;
    return true;
}

// Puts recorded slots into the tables. Entries with an unknown number or an unallocated slot are
// skipped and make the result false, while the others still take effect. Reduced levels are not
// rebuilt; they change only through the blocks listed for them.
bool CImgData::ReplaceBlocks(const int32_t* numbers, const uint32_t* addresses, int n) {
    if (!m_pTmp || n < 0 || (n > 0 && (!numbers || !addresses))) return false;
    ++m_generation;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        int level;
        size_t idx;
        uint32_t a = addresses[i];
        if (!DecodeNumber(numbers[i], level, idx) || (a != kNo && !m_pTmp->IsAllocated(a))) {
            ok = false;
            continue;
        }
        uint32_t& s = m_levels[size_t(level)].table[idx];
        // Needed for more than speed: dropping the old slot first could free the very slot about
        // to be put back.
        if (s == a) continue;
        if (s != kNo && s != kSourceBlock) {
            m_pTmp->DropLive(s);
            // A published slot is kept even when no table uses it, because a record may want it
            // back; ReleaseBlocks frees it later.
            if (m_pTmp->LiveCount(s) == 0 && !m_pTmp->IsPublished(s)) m_pTmp->Free(s);
        }
        if (a != kNo) {
            m_pTmp->AddLive(a);
            // The record still names this slot after the exchange, so the next write must copy it.
            m_pTmp->Publish(a);
        }
        s = a;
    }
    return ok;
}

// Frees the slots of a record that is no longer needed, except those still used by a level table
// or by the saved tables. An address listed twice is freed once, since IsAllocated rejects it the
// second time. Returns how many were freed.
int CImgData::ReleaseBlocks(const uint32_t* addresses, int n) {
    if (!m_pTmp || n <= 0 || !addresses) return 0;
    std::unordered_set<uint32_t> keep;
    if (m_bOriginal)
        for (const auto& t : m_original) keep.insert(t.begin(), t.end());
    int freed = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t a = addresses[i];
        if (a == kNo || !m_pTmp->IsAllocated(a) || m_pTmp->LiveCount(a) != 0 || keep.count(a)) continue;
        m_pTmp->Free(a);
        ++freed;
    }
    return freed;
}

// Also frees the published blocks that the tables use, so address lists naming them must not be
// put back afterwards. Size and levels stay, with all entries kNo.
void CImgData::CleanUp() {
    ++m_generation;
    DropAll(true);
    m_source.reset();
    m_bOriginal = false;
    m_original.clear();
}

uint64_t CImgData::GetHistogram(uint32_t hist[256]) {
    std::fill(hist, hist + 256, 0u);
    if (!m_pTmp) return 0;
    const Level& lv = m_levels[0];
    for (int by = 0; by < lv.ty; ++by)
        for (int bx = 0; bx < lv.tx; ++bx) {
            const uint8_t* blk = BlockRead(0, size_t(by) * size_t(lv.tx) + size_t(bx));
            // Blocks at the right and bottom edges reach beyond the image; counting their full
            // square would add samples that are not part of it.
            int w = std::min(T, lv.w - bx * T), h = std::min(T, lv.h - by * T);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ++hist[blk[size_t(y) * T + size_t(x)]];
        }
    return uint64_t(m_nWidth) * uint64_t(m_nHeight);
}

// Reads one row of a rectangle at a time, which keeps the buffer to one row. Parts of the region
// outside the image enter neither the histogram nor the returned count.
uint64_t CImgData::GetHistogram(uint32_t hist[256], const CMaskRgn& region) {
    std::fill(hist, hist + 256, 0u);
    if (!m_pTmp) return 0;
    uint64_t count = 0;
    std::vector<uint8_t> row;
    for (const PlxRect& r0 : region.Rects()) {
        PlxRect r = r0.Intersected(PlxRect{0, 0, m_nWidth, m_nHeight});
        if (r.IsEmpty()) continue;
        row.resize(size_t(r.Width()));
        for (int y = r.top; y < r.bottom; ++y) {
            GetLevelRect(0, PlxRect{r.left, y, r.right, y + 1}, row.data(), row.size());
            for (uint8_t v : row) ++hist[v];
            count += row.size();
        }
    }
    return count;
}

uint64_t CImgData::GetHistogram(uint32_t hist[256], const CPixelRegion& region) {
    std::fill(hist, hist + 256, 0u);
    if (!m_pTmp) return 0;
    uint64_t count = 0;
    std::vector<uint8_t> row;
    CRect b = region.BoundingBox();
    // Only rows shared by the region's bounding box and the image are visited; the spans are
    // clipped to the image's width further down.
    int y0 = std::max(0, b.top), y1 = std::min(m_nHeight, b.bottom);
    for (int y = y0; y < y1; ++y) {
        CPixelRegion::Row spans = region.SpansAtRow(y);
        for (size_t i = 0; i < spans.count; ++i) {
            PlxRect r = PlxRect{spans.spans[i].left, y, spans.spans[i].right, y + 1}.Intersected(
                PlxRect{0, 0, m_nWidth, m_nHeight});
            if (r.IsEmpty()) continue;
            row.resize(size_t(r.Width()));
            GetLevelRect(0, r, row.data(), row.size());
            for (uint8_t v : row) ++hist[v];
            count += row.size();
        }
    }
    return count;
}

bool CImgData::Sample(const PlxRect& src, int outW, int outH, uint8_t* out, size_t outStride) {
    // Nearest sampling of the level-0 rectangle src into outW x outH pixels, from the smallest
    // reduced level that still has at least one sample per output pixel.
    if (!m_pTmp || outW <= 0 || outH <= 0 || src.IsEmpty()) return false;
    double sx = double(src.Width()) / outW, sy = double(src.Height()) / outH;
    // The smaller of the two ratios decides, so neither direction runs short of samples. With sx =
    // 5 and sy = 6 the steps 2 and 4 pass and 8 does not, giving k = 2 and f = 4.
    int k = 0;
    while (k + 1 < GetLevelCount() && double(int64_t(2) << k) <= std::min(sx, sy)) ++k;
    double f = double(int64_t(1) << k);
    PlxRect lr{int(std::floor(src.left / f)), int(std::floor(src.top / f)), int(std::ceil(src.right / f)),
               int(std::ceil(src.bottom / f))};
    if (lr.IsEmpty()) return false;
    std::vector<uint8_t> buf(size_t(lr.Width()) * size_t(lr.Height()));
    if (!GetLevelRect(k, lr, buf.data(), size_t(lr.Width()))) return false;
    std::vector<int> xs(static_cast<size_t>(outW));
    for (int x = 0; x < outW; ++x) {
        // Samples at the centre of each output pixel: with src.left = 0, sx = 5 and f = 4, pixel 1
        // lies at 7.5 / 4 = 1.875 and takes column 1. The clamp catches a position that rounding
        // puts just outside the buffer.
        int lx = int(std::floor((src.left + (x + 0.5) * sx) / f)) - lr.left;
        xs[size_t(x)] = std::clamp(lx, 0, lr.Width() - 1);
    }
    for (int y = 0; y < outH; ++y) {
        int ly = std::clamp(int(std::floor((src.top + (y + 0.5) * sy) / f)) - lr.top, 0, lr.Height() - 1);
        const uint8_t* s = buf.data() + size_t(ly) * size_t(lr.Width());
        uint8_t* o = out + size_t(y) * outStride;
        for (int x = 0; x < outW; ++x) o[x] = s[xs[size_t(x)]];
    }
    return true;
}

// Here r is in scaled coordinates and is divided back to level 0: at scale 0.5, columns 10 to 20
// come from 20 to 40. The output has one byte for each pixel of r.
bool CImgData::GetRectData(const PlxRect& r, double scale, uint8_t* buf) {
    if (!m_pTmp || !buf || r.IsEmpty() || !(scale > 0.0) || !std::isfinite(scale)) return false;
    if (int64_t(r.Width()) * r.Height() > (int64_t(1) << 31)) return false;
    double l = r.left / scale, t = r.top / scale, rr = r.right / scale, b = r.bottom / scale;
    if (!(std::fabs(rr) < kMaxSide * 2.0 && std::fabs(b) < kMaxSide * 2.0)) return false;
    PlxRect src{int(std::floor(l)), int(std::floor(t)), std::max(int(std::ceil(rr)), int(std::floor(l)) + 1),
                std::max(int(std::ceil(b)), int(std::floor(t)) + 1)};
    if (scale == 1.0) return GetRawRectData(buf, r);
    return Sample(src, r.Width(), r.Height(), buf, size_t(r.Width()));
}

// Unlike GetRectData, r is in level-0 coordinates and the output size follows from the zoom. It
// fills one channel of an interleaved bitmap and leaves the other bytes alone, so a colour image
// takes one call per channel with the same step.
bool CImgData::GetRectDIB(const PlxRect& r, double zoom, uint8_t* dst, const int* table, int step,
                          int channelIndex) {
    if (!m_pTmp || !dst || r.IsEmpty() || step <= 0 || channelIndex < 0 || channelIndex >= step ||
        !(zoom > 0.0) || !std::isfinite(zoom))
        return false;
    // The product is cut down to a whole number but never below 1: a width of 3 at zoom 0.5 gives
    // 1 pixel. The caller must size dst by the same rule.
    int outW = std::max(1, int(r.Width() * zoom)), outH = std::max(1, int(r.Height() * zoom));
    if (int64_t(outW) * outH > (int64_t(1) << 31)) return false;
    std::vector<uint8_t> buf(size_t(outW) * size_t(outH));
    bool ok = zoom == 1.0 ? GetRawRectData(buf.data(), r) : Sample(r, outW, outH, buf.data(), size_t(outW));
    if (!ok) return false;
    // Bitmap rows are padded to a multiple of four bytes: 5 pixels of 3 bytes take 15, so each row
    // occupies 16.
    size_t S = ((size_t(step) * size_t(outW) + 3) / 4) * 4;
    for (int i = 0; i < outH; ++i) {
        // The bitmap is stored bottom row first, so output row 0 takes the last row of the buffer.
        const uint8_t* s = buf.data() + size_t(outH - 1 - i) * size_t(outW);
        uint8_t* d = dst + size_t(i) * S + size_t(channelIndex);
        for (int x = 0; x < outW; ++x) {
            int v = s[x];
            // A table must have an entry for each of the 256 sample values; its results are
            // clamped, so it may overshoot the byte range.
            d[size_t(x) * size_t(step)] = uint8_t(table ? std::clamp(table[v], 0, 255) : v);
        }
    }
    return true;
}
