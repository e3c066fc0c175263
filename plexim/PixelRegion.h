// CPixelRegion: a set of whole pixels, kept as horizontal bands of pixel spans.
//
// This is the program's region type for pixel work: selection regions, raster mask regions,
// pixel counts inside a polygon and the "inside the selection" test of the image routines.
// A pixel (x, y) is the unit square [x, x + 1) × [y, y + 1); shapes are rasterised by sampling
// the pixel centres (x + 0.5, y + 0.5), so a polygon or rectangle with integer corners covers
// exactly the pixels from its left/top edge up to, but not including, its right/bottom edge.
//
// Storage: bands sorted top-down, each a range of rows [top, bottom) sharing one list of spans
// [left, right) sorted left to right, never touching or overlapping. Consecutive rows with equal
// spans share one band, so a rectangle is one band and one span whatever its size. The form is
// canonical: two regions holding the same pixels compare equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CRect.h"
#include "PolygonScan.h"

struct LFPOINT;

struct PixelPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// Older name of the program's rectangle (right and bottom exclusive).
using PixelRect = CRect;

// Pixels left <= x < right of one row.
using PixelSpan = ScanSpan;

// Fill rule for polygons: odd-even (the "alternate" mode) or non-zero winding.
enum class PolyFillMode : int { Alternate = 1, Winding = 2 };

// Boolean combinations; the values follow the classic region-combine codes.
enum class RegionOp : int { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

class CPixelRegion {
public:
    // Coordinates of rectangles and ellipses are limited to this magnitude (larger values are
    // clamped to it). Polygons keep their exact geometry; without a clip only the rows and
    // columns within this magnitude are made.
    static constexpr int32_t kCoordLimit = 1 << 27;

    CPixelRegion() = default;

    // --- construction ---------------------------------------------------------------------
    static CPixelRegion FromRect(const CRect& r);
    static CPixelRegion FromRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return FromRect(CRect{left, top, right, bottom});
    }
    // Ellipse inscribed in the box (right/bottom exclusive); pixels whose centre lies strictly
    // inside the ellipse. A box of zero width or height gives an empty region. As for polygons,
    // clip limits the rows and columns made.
    static CPixelRegion FromEllipse(const CRect& box, const CRect* clip = nullptr);
    // Polygon through the points (closed implicitly). Fewer than three points, or a point that
    // is not finite, give an empty region. When clip is given only rows and columns inside it are
    // rasterised, which bounds the work and the memory for polygons far larger than the image:
    // pass the image rectangle whenever the points come from a file.
    static CPixelRegion FromPolygon(const PixelPoint* pts, int count, PolyFillMode mode = PolyFillMode::Alternate,
                                    const CRect* clip = nullptr);
    static CPixelRegion FromPolygon(const LFPOINT* pts, int count, PolyFillMode mode = PolyFillMode::Alternate,
                                    const CRect* clip = nullptr);
    // Union of rectangles (empty rectangles are ignored).
    static CPixelRegion FromRects(const CRect* rects, size_t count);
    static CPixelRegion FromRects(const std::vector<CRect>& rects) { return FromRects(rects.data(), rects.size()); }

    // --- queries ---------------------------------------------------------------------------
    bool IsEmpty() const { return m_bands.empty(); }
    // Smallest rectangle holding every pixel; (0, 0, 0, 0) for an empty region.
    CRect BoundingBox() const;
    bool Contains(int32_t x, int32_t y) const;
    bool Contains(const PixelPoint& p) const { return Contains(p.x, p.y); }
    // Number of pixels inside.
    int64_t PixelCount() const;
    // The spans of row y (count 0 when the row holds no pixel). The pointer stays valid until the
    // region changes.
    struct Row {
        const PixelSpan* spans = nullptr;
        size_t count = 0;
    };
    Row SpansAtRow(int32_t y) const;
    // The region as rectangles, top-down and left to right within a band (one per span per band).
    std::vector<CRect> Rects() const;
    size_t RectCount() const { return m_spans.size(); }

    friend bool operator==(const CPixelRegion& a, const CPixelRegion& b);

    // --- changes ---------------------------------------------------------------------------
    void Clear();
    // Moves every pixel by (dx, dy). Pixels that would leave the 32-bit coordinate range are
    // clamped to its edge band and, if squeezed to nothing, dropped.
    void Translate(int32_t dx, int32_t dy);
    void Intersect(const CPixelRegion& other) { *this = Combine(*this, other, RegionOp::And); }
    void Unite(const CPixelRegion& other) { *this = Combine(*this, other, RegionOp::Or); }
    void Subtract(const CPixelRegion& other) { *this = Combine(*this, other, RegionOp::Diff); }
    void Xor(const CPixelRegion& other) { *this = Combine(*this, other, RegionOp::Xor); }
    CPixelRegion Intersected(const CPixelRegion& other) const { return Combine(*this, other, RegionOp::And); }
    CPixelRegion Translated(int32_t dx, int32_t dy) const {
        CPixelRegion r(*this);
        r.Translate(dx, dy);
        return r;
    }
    // a op b; Copy gives a.
    static CPixelRegion Combine(const CPixelRegion& a, const CPixelRegion& b, RegionOp op);

    // --- stored form -------------------------------------------------------------------------
    // Region data in the classic little-endian layout: a 32-byte header (header size 32, type 1,
    // rectangle count, byte size of the rectangles, bounding box as four int32) followed by the
    // rectangles (left, top, right, bottom as int32), banded top-down.
    std::vector<uint8_t> ToRegionData() const;
    // Reads such data. Returns false and leaves *out unchanged when the data is malformed
    // (short, wrong header, a count that does not fit the size). Rectangles with no area are
    // skipped; the rectangles may come in any order.
    static bool FromRegionData(const uint8_t* data, size_t size, CPixelRegion* out);

private:
    struct Band {
        int32_t top;
        int32_t bottom;
        uint32_t first; // index of the band's first span in m_spans
        uint32_t count; // number of spans, >= 1
    };
    friend class CPixelRegionBuilder;

    std::vector<Band> m_bands;
    std::vector<PixelSpan> m_spans;
};

// Appends rows of spans top-down and keeps the region canonical (equal neighbouring rows share a
// band). Spans handed to AddRows must be sorted; touching or overlapping spans are merged.
class CPixelRegionBuilder {
public:
    // Rows [top, bottom) all holding the given spans; top must not be above the previous bottom.
    void AddRows(int32_t top, int32_t bottom, const PixelSpan* spans, size_t count);
    CPixelRegion Take();

private:
    CPixelRegion m_region;
    std::vector<PixelSpan> m_tmp;
};
