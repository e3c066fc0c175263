/*
 * Holds a set of pixel rectangles as one flat byte buffer, which callers may also fill directly
 * through GetData. Bounds, Contains and Translate decode the buffer afresh through Rects, which
 * checks it with IsValid first, so malformed data acts as an empty region. Translate then encodes
 * the shifted rectangles again with GetRegionData, which rewrites the header to match.
 */
#include "MaskRgn.h"

#include <cstring>

namespace {
// Copying the bytes avoids alignment and aliasing trouble; values are in the machine's own byte
// order.
int32_t RdI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void WrI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
} // namespace

bool CMaskRgn::CreateRegionData(uint32_t size) {
    if (size > kMaxDataSize) return false;
    // The zeroed buffer does not pass IsValid until the caller writes a header into it.
    m_data.assign(size, 0);
    return true;
}

bool CMaskRgn::IsValid() const {
    if (m_data.size() < kHeaderSize) return false;
    const uint8_t* p = m_data.data();
    if (RdI32(p) != int32_t(kHeaderSize) || RdI32(p + 4) != 1) return false;
    int32_t count = RdI32(p + 8);
    if (count < 0) return false;
    // Spare bytes at the end are accepted: 70 bytes leave 38 after the header, enough for a count
    // of up to 2.
    return uint64_t(count) <= (m_data.size() - kHeaderSize) / 16;
}

std::vector<PlxRect> CMaskRgn::Rects() const {
    std::vector<PlxRect> out;
    if (!IsValid()) return out;
    const uint8_t* p = m_data.data();
    int32_t count = RdI32(p + 8);
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* q = p + kHeaderSize + size_t(i) * 16;
        PlxRect r{RdI32(q), RdI32(q + 4), RdI32(q + 8), RdI32(q + 12)};
        if (!r.IsEmpty()) out.push_back(r);
    }
    return out;
}

void CMaskRgn::GetRegionData(const std::vector<PlxRect>& rects) {
    std::vector<PlxRect> keep;
    PlxRect bound;
    for (const PlxRect& r : rects)
        if (!r.IsEmpty()) {
            keep.push_back(r);
            bound = bound.United(r);
        }
    m_data.assign(kHeaderSize + keep.size() * 16, 0);
    uint8_t* p = m_data.data();
    WrI32(p, int32_t(kHeaderSize));
    WrI32(p + 4, 1);
    WrI32(p + 8, int32_t(keep.size()));
    WrI32(p + 12, int32_t(keep.size() * 16));
    WrI32(p + 16, bound.left);
    WrI32(p + 20, bound.top);
    WrI32(p + 24, bound.right);
    WrI32(p + 28, bound.bottom);
    for (size_t i = 0; i < keep.size(); ++i) {
        uint8_t* q = p + kHeaderSize + i * 16;
        WrI32(q, keep[i].left);
        WrI32(q + 4, keep[i].top);
        WrI32(q + 8, keep[i].right);
        WrI32(q + 12, keep[i].bottom);
    }
}

// Computed from the rectangles, not from the box in the header, which IsValid does not check.
PlxRect CMaskRgn::Bounds() const {
    PlxRect b;
    for (const PlxRect& r : Rects()) b = b.United(r);
    return b;
}

bool CMaskRgn::Contains(int x, int y) const {
    for (const PlxRect& r : Rects())
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

void CMaskRgn::Translate(int dx, int dy) {
    std::vector<PlxRect> rs = Rects();
    for (PlxRect& r : rs) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
    GetRegionData(rs);
}

// Each horizontal run of non-zero bytes becomes a rectangle one pixel high, and runs are not
// merged across rows. A row 0 1 1 0 1 with x0 = 10 gives x ranges 11 to 13 and 14 to 15, right
// ends exclusive.
CMaskRgn CMaskRgn::FromBitmap(const uint8_t* bits, int w, int h, int x0, int y0) {
    std::vector<PlxRect> rs;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bits + size_t(y) * size_t(w);
        int x = 0;
        while (x < w) {
            while (x < w && !row[x]) ++x;
            int s = x;
            while (x < w && row[x]) ++x;
            if (x > s) rs.push_back(PlxRect{x0 + s, y0 + y, x0 + x, y0 + y + 1});
        }
    }
    CMaskRgn m;
    m.GetRegionData(rs);
    return m;
}

void CMaskRgn::GetRegionData(const CPixelRegion& region) { m_data = region.ToRegionData(); }

CPixelRegion CMaskRgn::ToRegion() const {
    CPixelRegion r;
    if (!m_data.empty()) CPixelRegion::FromRegionData(m_data.data(), m_data.size(), &r);
    return r;
}
