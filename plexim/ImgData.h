// One 8-bit channel of a raster image, stored in blocks of the document's temporary pixel file.
//
// Level 0 holds the pixels; levels 1, 2, ... are reduced copies (each half the size of the one
// below, 2 x 2 box average) used for zoomed-out drawing. Every level is a grid of blocks of
// CTmpFile::kTile x kTile samples. A block table names blocks by number (level 0 first, then
// each reduced level, row-major within a level) and their addresses (slots of the temporary
// file). Writes never change a block that a table has named: such a block gets new storage, so
// a table taken before an edit keeps reading the old pixels, and pointing the channel back at it
// (ReplaceBlocks) undoes the edit exactly, reduced levels included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "PlxRaster.h"

class CTmpFile;
class CMaskRgn;
class CPixelRegion;

// Where pixels of a channel come from before they are first used (a raster file read lazily).
class CBlockSource {
public:
    virtual ~CBlockSource() = default;
    // Fills out (r.Width() x r.Height(), rows top first) with the channel's samples.
    virtual bool ReadRect(int channel, const PlxRect& r, uint8_t* out) = 0;
    // The same for a reduced level (a source that serves levels above 0 overrides it).
    virtual bool ReadLevelRect(int channel, int level, const PlxRect& r, uint8_t* out) {
        return level == 0 && ReadRect(channel, r, out);
    }
    // The level comes straight from a file with random access (an overview it stores): reading
    // a block again costs about what keeping it would, so the store reads such blocks from the
    // source every time they are used instead of holding them, until they are written.
    virtual bool ServesDirectly(int level) const {
        (void)level;
        return false;
    }
};

class CImgData {
public:
    static constexpr int kMaxSide = 1 << 24;

    CImgData();
    ~CImgData();
    CImgData(const CImgData&) = delete;
    CImgData& operator=(const CImgData&) = delete;

    // Blocks of a channel of this size over all its levels (what a whole-channel block table
    // names), or -1 when no channel of the size can be made. Allocates nothing.
    static int64_t BlockCountFor(int width, int height);

    // Empty channel of the size on the store (all samples 0). bits must be 8.
    bool Initialize(CTmpFile* tmp, int width, int height, int bits = 8);
    bool IsInitialized() const { return m_pTmp != nullptr; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    CTmpFile* GetTmpFile() const { return m_pTmp; }

    // Reads one byte per pixel, top row first, rows of r.Width() bytes; pixels outside the
    // channel read as 0. False for an empty or absurd rectangle.
    bool GetRawRectData(uint8_t* buf, const PlxRect& r);
    // The same, as the pixels were when SaveOriginalOffsets was called (current pixels
    // when no original table is saved).
    bool GetOriginalRawRectData(uint8_t* buf, const PlxRect& r);
    // The rectangle (0, 0, out width, out height) of the channel resampled at scale
    // (output pixel x reads source pixel floor(x / scale)); reduced levels serve small scales.
    bool GetRectData(const PlxRect& r, double scale, uint8_t* buf);
    // Samples of the rectangle at a zoom into a bottom-up 24-bit DIB layout: one byte every
    // `step` bytes starting at `channelIndex`, the rectangle's bottom row first, rows
    // ((step * width + 3) / 4) * 4 bytes apart, each sample mapped through table when given.
    bool GetRectDIB(const PlxRect& r, double zoom, uint8_t* dst, const int* table, int step,
                    int channelIndex);
    // Reads a rectangle of a level (0 = full size) with the given row stride.
    bool GetLevelRect(int level, const PlxRect& r, uint8_t* buf, size_t stride);

    // Stores one byte per pixel, top row first, rows of r.Width() bytes (the part inside the
    // channel). Reduced levels follow at FinishWrite / FinishPyramid.
    bool Write(const uint8_t* samples, const PlxRect& r);
    bool WritePBottom(const uint8_t* samples, const PlxRect& r) { return Write(samples, r); }
    // Whole rows y0 .. y0 + nRows - 1 of the channel (rows of its width, as Write) together with
    // the rows of levels 1 .. levels that they complete by themselves, reduced here from the
    // rows in memory with the levels' own arithmetic instead of being read back from the store.
    // y0 must be a multiple of 2^levels, and nRows as well unless the rows end at the bottom.
    // FinishWrite(r, levels + 1) then brings the levels above up to date.
    bool WriteWithLevels(const uint8_t* rows, int y0, int nRows, int levels);
    // Brings the reduced levels over the rectangle up to date, from firstLevel on (the levels
    // below it are up to date already).
    bool FinishWrite(const PlxRect& r, int firstLevel = 1);
    // Brings the reduced levels over everything written since the last update up to date.
    bool FinishPyramid();

    // Runs fn(i) for every i in [0, n) on several threads at once; returns when all are done.
    using ParallelFor = std::function<void(int n, const std::function<void(int)>& fn)>;
    // GetLevelRect, GetOriginalRawRectData, Write and WriteWithLevels with the copying of the
    // blocks and the reduction of the levels shared among threads through pf (the calling thread
    // keeps the store to itself meanwhile). Blocks that are not in the cache are read straight
    // from the file without entering it, so that a pass over more pixels than the cache holds
    // does not push out what it keeps. The samples are those of the one-thread calls.
    bool GetLevelRect(int level, const PlxRect& r, uint8_t* buf, size_t stride, const ParallelFor& pf);
    bool GetOriginalRawRectData(uint8_t* buf, const PlxRect& r, const ParallelFor& pf);
    bool Write(const uint8_t* samples, const PlxRect& r, const ParallelFor& pf);
    bool WriteWithLevels(const uint8_t* rows, int y0, int nRows, int levels, const ParallelFor& pf);

    // Between these two calls every write goes to new storage and GetOriginalRawRectData reads
    // the pixels as they were at SaveOriginalOffsets.
    void SaveOriginalOffsets();
    void CleanOriginalOffsets();
    bool HasOriginalOffsets() const { return m_bOriginal; }

    // Block table of the blocks that hold the rectangle (every level). n is the entry count.
    bool GetCurRectDataInfo(const PlxRect& r, std::vector<int32_t>& numbers,
                            std::vector<uint32_t>& addresses, int& n, int flag = 1);
    // Points the listed blocks at the addresses. Entries with an unknown number or address are
    // skipped (the result is then false); the rest are applied.
    bool ReplaceBlocks(const int32_t* numbers, const uint32_t* addresses, int n);
    // Frees the listed storage that no channel uses now; returns how many slots were freed.
    int ReleaseBlocks(const uint32_t* addresses, int n);
    // Drops this channel's blocks, freeing those no other channel uses (a holder whose step is
    // discarded); the channel then reads as zeros.
    void CleanUp();

    // Whole-channel histogram; returns the pixel count (width x height).
    uint64_t GetHistogram(uint32_t hist[256]);
    // Histogram of the pixels inside the region (channel coordinates); returns their count.
    uint64_t GetHistogram(uint32_t hist[256], const CMaskRgn& region);
    uint64_t GetHistogram(uint32_t hist[256], const CPixelRegion& region);

    // Changes with every write or table swap (drawing caches compare it).
    uint64_t Generation() const { return m_generation; }

    // Reduced levels: count including level 0, and their sizes.
    int GetLevelCount() const { return static_cast<int>(m_levels.size()); }
    int LevelWidth(int level) const;
    int LevelHeight(int level) const;
    int TotalBlockCount() const;

    // Lazy pixels: blocks of levels 0 .. levels - 1 never written read from the source when
    // first used.
    void SetSource(std::shared_ptr<CBlockSource> source, int channel, int levels = 1);
    bool HasSource() const { return m_source != nullptr; }
    // A block could not be read from the source (it reads as zeros): what is saved would lose
    // the file's pixels, so writers refuse such a channel.
    bool SourceFailed() const { return m_bSourceFailed; }
    // Reads every block still left in the source into the store and drops the source.
    bool MaterializeAll();
    // Loader path: rows y0 .. y0 + rows - 1 of the full channel (rows of width bytes). They go
    // into level 1 directly and, when keepLevel0 is set, into level 0 as well. y0 must be even.
    bool LoadStrip(const uint8_t* rows, int y0, int nRows, bool keepLevel0);
    // Loader path for rows reduced elsewhere (ReduceRect): whole rows y0 .. y0 + nRows - 1 of
    // a level, rows of LevelWidth(level) bytes. writeOut (rows loaded top to bottom): the rows of
    // blocks the call completes go to the temporary file and leave its cache at once, for a
    // level that is not shown first.
    bool LoadLevelRows(int level, const uint8_t* rows, int y0, int nRows, bool writeOut = false);
    // After the loader calls: builds levels firstLevel and up from the level below it.
    bool FinishLoad(int firstLevel = 2);
    // One reduction step, the arithmetic of every reduced level: dst of a level from src, a
    // rectangle of the level below (belowW x belowH) covering 2 * dst clipped to that level.
    static void ReduceRect(const uint8_t* src, const PlxRect& srcRect, size_t srcStride, int belowW, int belowH,
                           const PlxRect& dst, uint8_t* out, size_t outStride);

private:
    struct Level {
        int w = 0, h = 0, tx = 0, ty = 0;
        int32_t base = 0;
        std::vector<uint32_t> table;
    };
    static constexpr uint32_t kSourceBlock = 0xFFFFFFFEu;

    // Samples of a block (kTile x kTile, rows of kTile bytes); valid until the next BlockRead.
    const uint8_t* BlockRead(int level, size_t idx);
    // The source's samples of a block into out (rows of kTile bytes, the part outside the level
    // left as it is); false (and SourceFailed) when the source cannot give them.
    bool ReadSourceBlock(int level, size_t idx, uint8_t* out);
    // Writable block (new storage where a table names the old one); whole: the caller writes
    // every sample of the block inside the level, so its old samples are not fetched; full:
    // every byte of the block (a block wholly inside the level), so new storage is not cleared.
    uint8_t* BlockWrite(int level, size_t idx, bool whole = false, bool full = false);
    bool Materialize(int level, size_t idx);
    bool WriteLevelRect(int level, const PlxRect& r, const uint8_t* buf, size_t stride);
    // The block copies of the two calls above shared among threads (pf null: this thread alone).
    bool ReadBlocks(int level, const std::vector<uint32_t>& table, const PlxRect& r, uint8_t* buf, size_t stride,
                    const ParallelFor& pf);
    bool WriteLevelRect(int level, const PlxRect& r, const uint8_t* buf, size_t stride, const ParallelFor& pf);
    bool UpdateLevels(const PlxRect& r0, int firstLevel);
    bool ReduceInto(int level, const PlxRect& dst, const uint8_t* src, const PlxRect& srcRect,
                    size_t srcStride);
    bool DecodeNumber(int32_t number, int& level, size_t& idx) const;
    bool Sample(const PlxRect& src, int outW, int outH, uint8_t* out, size_t outStride);
    void DropAll(bool freePublished);

    CTmpFile* m_pTmp = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<Level> m_levels;
    std::vector<std::vector<uint32_t>> m_original;
    bool m_bOriginal = false;
    PlxRect m_dirty;
    std::shared_ptr<CBlockSource> m_source;
    int m_nSourceChannel = 0;
    bool m_bSourceFailed = false;
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_direct; // a block read straight from the source (ServesDirectly)
    uint64_t m_generation = 0;
};
