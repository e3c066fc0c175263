// Mask region of a raster image, kept as region data: a 32-byte header (size 32, type 1,
// rectangle count, data size, bounding rectangle) followed by that many rectangles of four
// int32 (left, top, right, bottom; right and bottom exclusive), in rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

#include "PixelRegion.h"
#include "PlxRaster.h"

class CMaskRgn {
public:
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kMaxDataSize = 256u << 20; // refuse absurd region data

    CMaskRgn() = default;
    CMaskRgn(const CMaskRgn&) = default;
    CMaskRgn& operator=(const CMaskRgn&) = default;

    // Reserves s bytes of region data (zeros); false when s is absurd.
    bool CreateRegionData(uint32_t size);
    uint8_t* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    const uint8_t* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(m_data.size()); }
    void Clear() { m_data.clear(); }
    bool IsEmpty() const { return Rects().empty(); }

    // Rebuilds the stored data from rectangles (empty ones are dropped).
    void GetRegionData(const std::vector<PlxRect>& rects);
    // Rebuilds the stored data from a pixel region.
    void GetRegionData(const CPixelRegion& region);
    // The pixels of the stored data (empty for malformed data).
    CPixelRegion ToRegion() const;
    // The rectangles of valid data; malformed data gives none.
    std::vector<PlxRect> Rects() const;
    bool IsValid() const;
    PlxRect Bounds() const;
    bool Contains(int x, int y) const;
    void Translate(int dx, int dy);

    // Region of every pixel of a mask bitmap (w x h, non-zero = inside), offset by (x0, y0).
    static CMaskRgn FromBitmap(const uint8_t* bits, int w, int h, int x0 = 0, int y0 = 0);

private:
    std::vector<uint8_t> m_data;
};
