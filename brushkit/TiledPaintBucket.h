// The paint bucket over an image read in square tiles on demand, for images too large to hold
// in memory as whole planes. It fills exactly the pixels CVGNPaintBucket fills on the same
// planes (the seed and its 4-connected neighbours whose colour lies within the per-channel
// tolerances of the seed's colour, inside the selection by the same even-odd rule), but keeps
// only what the fill touches: per touched tile a bitmap of the filled pixels (and, with a
// selection that cuts the tile, one of the pixels outside it), and a few decoded tiles in a
// least-recently-used cache. Memory therefore grows with the filled area, not the image.
//
// Use: Find() marks the pixels; FilledTiles() lists the tiles that hold some; PaintTile() writes
// the fill colour into a tile's planes where it marked pixels. The source is never written.
#pragma once

#include "PaintShape.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

// Where the tiled bucket reads its pixels.
class CBucketTileSource {
public:
    virtual ~CBucketTileSource() = default;
    // Fills planes[0] (blue), planes[1] (green) and planes[2] (red) with the samples of r, rows
    // of `stride` bytes, top row first. False when the pixels cannot be read.
    virtual bool ReadTile(const brushkit::CRect& r, uint8_t* const planes[3], size_t stride) = 0;
};

class CTiledPaintBucket : public CPaintShape {
public:
    static constexpr int kTile = 128;

    // The clip polygon is taken over, as by CVGNPaintBucket; a count of 0: no selection.
    CTiledPaintBucket(CBucketTileSource& source, int width, int height, brushkit::CPoint seed, COLORREF colour,
                      brushkit::CPoint*& clip, int count, int redTolerance, int greenTolerance, int blueTolerance);
    ~CTiledPaintBucket() override;

    // Marks the pixels to fill; returns their number (0 in the cases where CVGNPaintBucket fills
    // nothing), or -1 when a tile could not be read or memory ran out (nothing is marked then).
    int64_t Find();
    // The tiles (image rectangles on the kTile grid, cut at the image's edge) holding marked
    // pixels, rows of tiles from the top, left to right.
    std::vector<brushkit::CRect> FilledTiles() const;
    // Writes the fill colour into the planes of one tile (as ReadTile gives them, rows of
    // `stride` bytes) at its marked pixels.
    void PaintTile(const brushkit::CRect& tile, uint8_t* const planes[3], size_t stride) const;
    bool IsFilled(int x, int y) const;

    // Tiles the fill looked at (each keeps its bitmaps), and the most tiles held decoded at once.
    size_t TouchedTiles() const { return m_tiles.size(); }
    size_t PeakDecodedTiles() const { return m_peakDecoded; }

    brushkit::CRect GetBoundingRect() override { return brushkit::CRect(); }
    void Draw(QPainter*, const brushkit::CRect*, double) override {}

private:
    static constexpr int kArea = kTile * kTile;
    static constexpr int kWords = kArea / 64;
    struct Tile {
        std::unique_ptr<uint64_t[]> done;    // 1: filled
        std::unique_ptr<uint64_t[]> outside; // 1: outside the selection; null: none is
        std::unique_ptr<uint8_t[]> pixels;   // three planes of kArea bytes; null while not decoded
        std::list<Tile*>::iterator use;      // place in the decoded list when decoded
        int64_t filled = 0;
        int tx = 0, ty = 0;
    };

    // The tile at tile coordinates, decoded; null (and m_failed set) when it cannot be read.
    Tile* Get(int tx, int ty);
    Tile* TileOf(int x, int y) { return Get(x / kTile, y / kTile); }
    // Pixel i of the tile is still unfilled, inside the selection and within the tolerances.
    bool Qualifies(const Tile& t, int i) const {
        if (((t.done[i >> 6] >> (i & 63)) & 1u) || (t.outside && ((t.outside[i >> 6] >> (i & 63)) & 1u))) return false;
        const uint8_t* p = t.pixels.get();
        return std::abs(m_sb - p[i]) < m_nBlueTol && std::abs(m_sg - p[kArea + i]) < m_nGreenTol &&
               std::abs(m_sr - p[2 * kArea + i]) < m_nRedTol;
    }
    // Leftmost / rightmost x such that every pixel from it to x (exclusive) qualifies.
    int ExtendLeft(int y, int x);
    int ExtendRight(int y, int x);
    // First qualifying x in [x, last], or last + 1.
    int NextQualifying(int y, int x, int last);
    void FillRun(int y, int x0, int x1);
    void Reset();

    CBucketTileSource& m_source;
    int m_nWidth, m_nHeight;
    brushkit::CPoint m_ptSeed;
    int m_nRedTol, m_nGreenTol, m_nBlueTol;
    int m_sb = 0, m_sg = 0, m_sr = 0;
    brushkit::CSpanRegion m_region;
    bool m_bClipped = false;
    bool m_failed = false;
    int64_t m_written = 0;

    std::unordered_map<uint64_t, Tile> m_tiles;
    Tile* m_last = nullptr;
    std::list<Tile*> m_decoded; // most recently used first
    std::vector<std::unique_ptr<uint8_t[]>> m_spare;
    size_t m_capacity = 0;
    size_t m_peakDecoded = 0;
};
