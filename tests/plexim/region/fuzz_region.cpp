// Fuzz entry: region data read from untrusted bytes, and polygons from untrusted points, then the
// region operations; checks that they stay consistent and never crash.
#include "PixelRegion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void Exercise(const CPixelRegion& r, const uint8_t* data, size_t size) {
    const CRect box = r.BoundingBox();
    Check(r.IsEmpty() == box.IsEmpty());
    const int64_t count = r.PixelCount();
    Check(count >= 0);
    // Stored form round trip.
    const std::vector<uint8_t> stored = r.ToRegionData();
    CPixelRegion back;
    Check(CPixelRegion::FromRegionData(stored.data(), stored.size(), &back));
    Check(back == r);
    // Combinations with a fixed shape.
    static const CPixelRegion e = CPixelRegion::FromEllipse({-40, -30, 300, 200});
    const CPixelRegion both = CPixelRegion::Combine(r, e, RegionOp::And);
    const CPixelRegion either = CPixelRegion::Combine(r, e, RegionOp::Or);
    const CPixelRegion onlyR = CPixelRegion::Combine(r, e, RegionOp::Diff);
    const CPixelRegion x = CPixelRegion::Combine(r, e, RegionOp::Xor);
    // Counts saturate near the full 32-bit plane; the sums are checked only below that.
    constexpr int64_t kExact = int64_t(1) << 61;
    if (count < kExact && either.PixelCount() < kExact) {
        Check(both.PixelCount() + onlyR.PixelCount() == count);
        Check(either.PixelCount() == x.PixelCount() + both.PixelCount());
    }
    // Point tests agree with the row spans.
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        int32_t px = int16_t(data[i] | (data[i + 1] << 8));
        int32_t py = int16_t(data[i + 2] | (data[i + 3] << 8));
        const auto row = r.SpansAtRow(py);
        bool in = false;
        for (size_t k = 0; k < row.count; ++k) in = in || (px >= row.spans[k].left && px < row.spans[k].right);
        Check(in == r.Contains(px, py));
        Check(both.Contains(px, py) == (r.Contains(px, py) && e.Contains(px, py)));
    }
    // Translation there and back (possibly clamped at the coordinate edge, never crashing).
    CPixelRegion t = r;
    const int32_t dx = size > 1 ? int32_t(data[size - 1]) * 1000003 : 7;
    t.Translate(dx, -dx);
    t.Translate(-dx, dx);
    (void)t.PixelCount();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] & 1;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    if (mode == 0) {
        CPixelRegion r;
        if (CPixelRegion::FromRegionData(body, n, &r)) Exercise(r, body, n);
    } else {
        // Points as pairs of 16-bit integers; the polygon is clipped to a fixed window. The
        // window and the point count are kept small: filling costs rows times edges, and a
        // fuzzer that runs thousands of inputs a second finds more than one that fills huge
        // polygons slowly.
        std::vector<PixelPoint> pts;
        for (size_t i = 0; i + 4 <= n && pts.size() < 96; i += 4) {
            pts.push_back(PixelPoint{int16_t(body[i] | (body[i + 1] << 8)), int16_t(body[i + 2] | (body[i + 3] << 8))});
        }
        const CRect clip{-300, -300, 300, 300};
        const PolyFillMode fill = (n & 1) ? PolyFillMode::Winding : PolyFillMode::Alternate;
        const CPixelRegion r = CPixelRegion::FromPolygon(pts.data(), int(pts.size()), fill, &clip);
        const CRect box = r.BoundingBox();
        Check(r.IsEmpty() || (box.left >= clip.left && box.top >= clip.top && box.right <= clip.right &&
                              box.bottom <= clip.bottom));
        Exercise(r, body, n);
    }
    return 0;
}
