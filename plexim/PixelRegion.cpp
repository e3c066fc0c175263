/*
 * Builds, combines, queries and serialises pixel sets held as two parallel vectors: bands of rows,
 * and the spans those bands index by first and count. Ellipses, polygons, combined regions and
 * banded stored data produce rows from top to bottom and feed them to
 * CPixelRegionBuilder::AddRows, which cleans the spans and extends the last band when nothing
 * changed; Take then hands over the result. The binary searches in SpansAtRow and Contains, the
 * bounding box and operator== rely on the sorted, merged form that this path gives. FromRect
 * writes its single band directly, and Translate shifts coordinates in place when the result fits,
 * since neither can disturb that form.
 */
#include "PixelRegion.h"

#include "PlximTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Held as int64_t so that sums and comparisons against them are done in 64 bits, where adding two
// int32_t values cannot overflow.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, kInt32Min, kInt32Max));
}

// Clamp a finite double to the coordinate limit of shapes.
double ClampCoord(double v) {
    const double lim = CPixelRegion::kCoordLimit;
    return std::clamp(v, -lim, lim);
}

// Sorted spans, possibly touching or overlapping, merged in place into disjoint spans.
size_t MergeSortedSpans(PixelSpan* s, size_t n) {
    // out is the number of spans kept and never passes i, so writing to s[out] cannot overwrite a
    // span not yet read. The input must be sorted by left edge, because a span is compared with
    // the last kept one alone. For example [0,4) [4,6) [5,9) [12,12) becomes [0,9): the second
    // touches, the third overlaps and the last is empty.
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i].right <= s[i].left) continue;
        if (out > 0 && s[i].left <= s[out - 1].right) {
            // The maximum matters when the new span lies wholly inside the kept one: [0,10)
            // followed by [2,5) must stay [0,10).
            s[out - 1].right = std::max(s[out - 1].right, s[i].right);
        } else {
            s[out++] = s[i];
        }
    }
    return out;
}

// Writes byte by byte, so the result does not depend on the machine's byte order or on the
// alignment of p: 0x12345678 is stored as 78 56 34 12.
void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Boolean combination of two span lists of one row.
void CombineSpans(const PixelSpan* a, size_t na, const PixelSpan* b, size_t nb, RegionOp op,
                  std::vector<PixelSpan>& out) {
    out.clear();
    // Sweeps over the edges of both lists from left to right. inA and inB tell whether the sweep
    // is inside a span of each list, and i and j advance once a span's right edge is passed. With
    // a = [0,10), b = [5,15) and Xor, the output opens at 0, closes at 5, opens at 10 and closes
    // at 15, giving [0,5) and [10,15).
    size_t i = 0, j = 0;
    bool inA = false, inB = false, inOut = false;
    int64_t start = 0;
    constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();
    for (;;) {
        // The next edge of a list is the right edge of the span being crossed, otherwise the left
        // edge of the next one. An exhausted list reports kEnd, which no 32-bit coordinate can
        // equal, so the sweep stops when both are used up.
        const int64_t xa = i < na ? (inA ? a[i].right : a[i].left) : kEnd;
        const int64_t xb = j < nb ? (inB ? b[j].right : b[j].left) : kEnd;
        const int64_t x = std::min(xa, xb);
        if (x == kEnd) break;
        // Edges of both lists at the same x are consumed before the operation is evaluated. For Or
        // of [0,5) and [5,10) the state therefore goes straight from inside a to inside b, and one
        // span [0,10) comes out instead of two touching ones.
        if (xa == x) {
            if (inA) ++i;
            inA = !inA;
        }
        if (xb == x) {
            if (inB) ++j;
            inB = !inB;
        }
        bool now = false;
        switch (op) {
        case RegionOp::And: now = inA && inB; break;
        case RegionOp::Or: now = inA || inB; break;
        case RegionOp::Xor: now = inA != inB; break;
        case RegionOp::Diff: now = inA && !inB; break;
        case RegionOp::Copy: now = inA; break;
        }
        if (now != inOut) {
            if (now) {
                start = x;
            } else if (x > start) {
                out.push_back(PixelSpan{int32_t(start), int32_t(x)});
            }
            inOut = now;
        }
    }
}

template <class P>
CPixelRegion ScanPolygonRegion(const P* pts, int count, PolyFillMode mode, const CRect* clip) {
    if (!pts || count < 3) return {};
    // Without a clip the rows and columns made stay within the coordinate limit, which bounds the
    // work; the polygon's geometry is not changed by it.
    constexpr int32_t L = CPixelRegion::kCoordLimit;
    // The clip is used as given, so it may reach beyond the coordinate limit; the limit applies
    // when there is no clip.
    const CRect area = clip ? *clip : CRect(-L, -L, L, L);
    CPixelRegionBuilder builder;
    ScanPolygon(pts, size_t(count), mode == PolyFillMode::Winding, area,
                [&](int32_t y, const ScanSpan* spans, size_t n) { builder.AddRows(y, y + 1, spans, n); });
    return builder.Take();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Builder

void CPixelRegionBuilder::AddRows(int32_t top, int32_t bottom, const PixelSpan* spans, size_t count) {
    if (bottom <= top || count == 0) return;
    // The spans are merged in place, so this works on a copy and leaves the caller's array alone.
    // After the merge only the first n entries of m_tmp count. Keeping the buffer as a member lets
    // its capacity be reused from row to row.
    m_tmp.assign(spans, spans + count);
    const size_t n = MergeSortedSpans(m_tmp.data(), m_tmp.size());
    if (n == 0) return;
    auto& bands = m_region.m_bands;
    auto& all = m_region.m_spans;
    if (!bands.empty()) {
        auto& last = bands.back();
        // Rows already stored win over later ones: with a last band of [0,10), a call for rows 8
        // to 12 adds only rows 10 and 11. This keeps the bands disjoint and sorted, as the binary
        // search in SpansAtRow needs.
        if (top < last.bottom) top = last.bottom; // rows must come top-down
        if (bottom <= top) return;
        // Extending the last band needs adjacent rows as well as identical spans; a gap of empty
        // rows must start a new band. The count is compared first, so std::equal reads no further
        // than the last band's own spans.
        if (last.bottom == top && last.count == n &&
            std::equal(m_tmp.begin(), m_tmp.begin() + std::ptrdiff_t(n), all.begin() + last.first)) {
            last.bottom = bottom;
            return;
        }
    }
    // The band records the current size of the span vector as its first index, so it has to be
    // pushed before the spans are appended.
    bands.push_back(CPixelRegion::Band{top, bottom, uint32_t(all.size()), uint32_t(n)});
    all.insert(all.end(), m_tmp.begin(), m_tmp.begin() + std::ptrdiff_t(n));
}

CPixelRegion CPixelRegionBuilder::Take() {
    CPixelRegion r = std::move(m_region);
    // A moved-from region is valid but its contents are unspecified, so it is replaced by an empty
    // one and the builder can start another region.
    m_region = CPixelRegion();
    return r;
}

// ---------------------------------------------------------------------------------------------
// Construction

CPixelRegion CPixelRegion::FromRect(const CRect& r) {
    CPixelRegion out;
    if (r.IsEmpty()) return out;
    out.m_bands.push_back(Band{r.top, r.bottom, 0, 1});
    out.m_spans.push_back(PixelSpan{r.left, r.right});
    return out;
}

CPixelRegion CPixelRegion::FromEllipse(const CRect& boxIn, const CRect* clip) {
    if (boxIn.IsEmpty()) return {};
    if (clip && clip->IsEmpty()) return {};
    // Clamping happens before the centre and radii are worked out, so an oversized box yields the
    // ellipse of the clamped box, not a cut-out of the larger one. A box lying entirely beyond the
    // limit collapses and is rejected below.
    const double l = ClampCoord(boxIn.left), t = ClampCoord(boxIn.top);
    const double r = ClampCoord(boxIn.right), b = ClampCoord(boxIn.bottom);
    if (r <= l || b <= t) return {};
    const double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
    const double ra = (r - l) / 2.0, rb = (b - t) / 2.0;
    int64_t y0 = int64_t(t), y1 = int64_t(b);
    int64_t colLo = kInt32Min, colHi = kInt32Max;
    if (clip) {
        // The clip narrows the loop and the columns but not the centre or radii, so a clipped
        // ellipse has the same pixels inside the clip as the full one.
        y0 = std::max<int64_t>(y0, clip->top);
        y1 = std::min<int64_t>(y1, clip->bottom);
        colLo = clip->left;
        colHi = clip->right;
    }
    CPixelRegionBuilder builder;
    for (int64_t y = y0; y < y1; ++y) {
        // Rows are sampled at their centre line. For the box (0,0,4,4), row 0 has dy = -0.75 and
        // half about 1.32, giving columns [1,3); row 1 has dy = -0.25 and half about 1.94, giving
        // [0,4). Rows 1 and 2 come out equal and share a band.
        const double dy = (double(y) + 0.5 - cy) / rb;
        const double q = 1.0 - dy * dy;
        if (q <= 0.0) continue;
        const double half = ra * std::sqrt(q);
        // Pixels whose centre lies strictly inside: cx - half < x + 0.5 < cx + half.
        const int64_t left = std::max(int64_t(std::floor(cx - half - 0.5)) + 1, colLo);
        // Floor plus one on the left and ceil as the exclusive right end both leave out a pixel
        // whose centre lies exactly on the outline.
        const int64_t right = std::min(int64_t(std::ceil(cx + half - 0.5)), colHi);
        if (left >= right) continue;
        const PixelSpan s{int32_t(left), int32_t(right)};
        builder.AddRows(int32_t(y), int32_t(y + 1), &s, 1);
    }
    return builder.Take();
}

CPixelRegion CPixelRegion::FromPolygon(const PixelPoint* pts, int count, PolyFillMode mode, const CRect* clip) {
    return ScanPolygonRegion(pts, count, mode, clip);
}

CPixelRegion CPixelRegion::FromPolygon(const LFPOINT* pts, int count, PolyFillMode mode, const CRect* clip) {
    return ScanPolygonRegion(pts, count, mode, clip);
}

CPixelRegion CPixelRegion::FromRects(const CRect* rects, size_t count) {
    if (!rects || count == 0) return {};
    if (count == 1) return FromRect(rects[0]);
    const size_t half = count / 2;
    // Splitting in halves keeps the recursion depth logarithmic in count and unites regions of
    // similar size, instead of walking an ever larger union again for each added rectangle. Order
    // and overlap of the input do not matter.
    return Combine(FromRects(rects, half), FromRects(rects + half, count - half), RegionOp::Or);
}

// ---------------------------------------------------------------------------------------------
// Queries

CRect CPixelRegion::BoundingBox() const {
    if (m_bands.empty()) return {};
    // The rows come from the first and last band because bands are sorted. The columns start at
    // reversed extremes, so the first band replaces both, and in each band only the outermost
    // spans need a look.
    CRect r{std::numeric_limits<int32_t>::max(), m_bands.front().top, std::numeric_limits<int32_t>::min(),
                m_bands.back().bottom};
    for (const Band& b : m_bands) {
        r.left = std::min(r.left, m_spans[b.first].left);
        r.right = std::max(r.right, m_spans[b.first + b.count - 1].right);
    }
    return r;
}

CPixelRegion::Row CPixelRegion::SpansAtRow(int32_t y) const {
    // First band whose bottom is below y.
    auto it = std::upper_bound(m_bands.begin(), m_bands.end(), y,
                               [](int32_t v, const Band& b) { return v < b.bottom; });
    // The band found may start below y when y falls in a gap. With bands [0,5) and [8,12), row 6
    // finds the second band, and its top of 8 shows that the row is empty.
    if (it == m_bands.end() || y < it->top) return {};
    return Row{m_spans.data() + it->first, it->count};
}

bool CPixelRegion::Contains(int32_t x, int32_t y) const {
    const Row row = SpansAtRow(y);
    if (row.count == 0) return false;
    const PixelSpan* end = row.spans + row.count;
    // Finds the first span ending to the right of x; the final test on its left edge rejects an x
    // in the gap before it. With [2,5) and [8,9), x = 6 finds [8,9) and fails.
    const PixelSpan* it = std::upper_bound(row.spans, end, x, [](int32_t v, const PixelSpan& s) { return v < s.right; });
    return it != end && x >= it->left;
}

int64_t CPixelRegion::PixelCount() const {
    // A region can span the whole 32-bit plane (2^64 pixels): the count saturates at INT64_MAX.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t total = 0;
    for (const Band& b : m_bands) {
        int64_t w = 0;
        for (uint32_t k = 0; k < b.count; ++k) {
            // Widened before subtracting, because a span across the full coordinate range is
            // 4294967295 pixels wide, too much for int32_t.
            const int64_t span = int64_t(m_spans[b.first + k].right) - m_spans[b.first + k].left;
            w = (w > kMax - span) ? kMax : w + span;
        }
        const int64_t h = int64_t(b.bottom) - b.top;
        // Each limit is tested by subtraction or division before the sum or product is formed,
        // since signed overflow would be undefined behaviour.
        const int64_t area = (h > 0 && w > kMax / h) ? kMax : w * h;
        total = (total > kMax - area) ? kMax : total + area;
    }
    return total;
}

std::vector<CRect> CPixelRegion::Rects() const {
    std::vector<CRect> out;
    // Each span belongs to one band, so the number of spans is exactly the number of rectangles.
    out.reserve(m_spans.size());
    for (const Band& b : m_bands)
        for (uint32_t k = 0; k < b.count; ++k)
            out.push_back(CRect{m_spans[b.first + k].left, b.top, m_spans[b.first + k].right, b.bottom});
    return out;
}

bool operator==(const CPixelRegion& a, const CPixelRegion& b) {
    if (a.m_bands.size() != b.m_bands.size() || a.m_spans != b.m_spans) return false;
    for (size_t i = 0; i < a.m_bands.size(); ++i) {
        const auto& x = a.m_bands[i];
        const auto& y = b.m_bands[i];
        // The first index is not compared: bands store their spans one after another, so equal
        // counts imply equal indices.
        if (x.top != y.top || x.bottom != y.bottom || x.count != y.count) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Changes

void CPixelRegion::Clear() {
    m_bands.clear();
    m_spans.clear();
}

void CPixelRegion::Translate(int32_t dx, int32_t dy) {
    if (m_bands.empty() || (dx == 0 && dy == 0)) return;
    const CRect box = BoundingBox();
    // Testing the bounding box alone is enough: if its edges stay in range, so does every band and
    // span inside it, and the additions below cannot overflow. A uniform shift also keeps the
    // order and the gaps, so no rebuild is needed.
    const bool fits = int64_t(box.left) + dx >= kInt32Min && int64_t(box.right) + dx <= kInt32Max &&
                      int64_t(box.top) + dy >= kInt32Min && int64_t(box.bottom) + dy <= kInt32Max;
    if (fits) {
        for (Band& b : m_bands) {
            b.top += dy;
            b.bottom += dy;
        }
        for (PixelSpan& s : m_spans) {
            s.left += dx;
            s.right += dx;
        }
        return;
    }
    // Part of the region leaves the coordinate range: clamp and rebuild.
    CPixelRegionBuilder builder;
    std::vector<PixelSpan> spans;
    for (const Band& b : m_bands) {
        spans.clear();
        for (uint32_t k = 0; k < b.count; ++k) {
            const PixelSpan& s = m_spans[b.first + k];
            // Both edges are clamped separately. A span [2147483640, 2147483647) moved by 5 keeps
            // 2 pixels, while moved by 10 both edges land on 2147483647 and it is dropped.
            const PixelSpan t{ClampToInt32(int64_t(s.left) + dx), ClampToInt32(int64_t(s.right) + dx)};
            if (t.left < t.right) spans.push_back(t);
        }
        // Going through the builder is needed because neighbouring bands that differed only in
        // lost columns can become equal and must then share a band. Bands squeezed to no rows are
        // ignored by AddRows.
        builder.AddRows(ClampToInt32(int64_t(b.top) + dy), ClampToInt32(int64_t(b.bottom) + dy), spans.data(),
                        spans.size());
    }
    *this = builder.Take();
}

CPixelRegion CPixelRegion::Combine(const CPixelRegion& a, const CPixelRegion& b, RegionOp op) {
    // Copy is settled before the tests for empty regions, so b plays no part in it.
    if (op == RegionOp::Copy) return a;
    if (op == RegionOp::And && (a.IsEmpty() || b.IsEmpty())) return {};
    if (b.IsEmpty()) return op == RegionOp::And ? CPixelRegion() : a;
    // With a empty, Or and Xor reduce to b, while Diff has nothing to subtract from. Past this
    // point both regions have a band, so front() below is valid.
    if (a.IsEmpty()) return (op == RegionOp::Or || op == RegionOp::Xor) ? b : CPixelRegion();

    // The result is built apart from both operands, which lets Intersect, Unite, Subtract and Xor
    // pass *this and then assign to it.
    CPixelRegionBuilder builder;
    std::vector<PixelSpan> out;
    size_t i = 0, j = 0;
    // Cuts the rows wherever a band of either region starts or ends, so that within a piece both
    // span lists are constant. With a on rows [0,10) and b on [5,15), the pieces are [0,5) from a
    // alone, [5,10) from both and [10,15) from b alone.
    int64_t y = std::min(a.m_bands.front().top, b.m_bands.front().top);
    while (i < a.m_bands.size() || j < b.m_bands.size()) {
        // Skip bands that end at or above y.
        while (i < a.m_bands.size() && a.m_bands[i].bottom <= y) ++i;
        while (j < b.m_bands.size() && b.m_bands[j].bottom <= y) ++j;
        // Skipping can use up the last band of both regions; leaving here keeps start from staying
        // at its 64-bit maximum.
        if (i >= a.m_bands.size() && j >= b.m_bands.size()) break;
        const Band* ba = i < a.m_bands.size() ? &a.m_bands[i] : nullptr;
        const Band* bb = j < b.m_bands.size() ? &b.m_bands[j] : nullptr;
        // Where the next piece starts: y itself if a band covers it, else the nearest band top.
        int64_t start = std::numeric_limits<int64_t>::max();
        if (ba) start = std::min<int64_t>(start, std::max<int64_t>(ba->top, y));
        if (bb) start = std::min<int64_t>(start, std::max<int64_t>(bb->top, y));
        y = start;
        const bool coverA = ba && ba->top <= y;
        const bool coverB = bb && bb->top <= y;
        int64_t end = std::numeric_limits<int64_t>::max();
        // A covering band ends the piece at its bottom, one still to come ends it at its top. Both
        // lie below y, so every pass moves y forward and the loop ends.
        if (ba) end = std::min<int64_t>(end, coverA ? ba->bottom : ba->top);
        if (bb) end = std::min<int64_t>(end, coverB ? bb->bottom : bb->top);
        CombineSpans(coverA ? a.m_spans.data() + ba->first : nullptr, coverA ? ba->count : 0,
                     coverB ? b.m_spans.data() + bb->first : nullptr, coverB ? bb->count : 0, op, out);
        // Pieces without pixels are not stored, and the builder joins adjacent pieces whose result
        // is the same, so cuts that made no difference leave no trace.
        if (!out.empty()) builder.AddRows(int32_t(y), int32_t(end), out.data(), out.size());
        y = end;
    }
    return builder.Take();
}

// ---------------------------------------------------------------------------------------------
// Stored form

std::vector<uint8_t> CPixelRegion::ToRegionData() const {
    const std::vector<CRect> rects = Rects();
    // An empty region still gives the 32-byte header, with a count of zero and a zero bounding
    // box.
    std::vector<uint8_t> out(32 + rects.size() * 16);
    const CRect box = BoundingBox();
    PutLE32(&out[0], 32);
    PutLE32(&out[4], 1);
    PutLE32(&out[8], uint32_t(rects.size()));
    PutLE32(&out[12], uint32_t(rects.size() * 16));
    // Negative coordinates are stored as their two's complement bits, so -1 becomes FF FF FF FF,
    // and FromRegionData casts them back.
    PutLE32(&out[16], uint32_t(box.left));
    PutLE32(&out[20], uint32_t(box.top));
    PutLE32(&out[24], uint32_t(box.right));
    PutLE32(&out[28], uint32_t(box.bottom));
    uint8_t* p = out.data() + 32;
    for (const CRect& r : rects) {
        PutLE32(p, uint32_t(r.left));
        PutLE32(p + 4, uint32_t(r.top));
        PutLE32(p + 8, uint32_t(r.right));
        PutLE32(p + 12, uint32_t(r.bottom));
        p += 16;
    }
    return out;
}

bool CPixelRegion::FromRegionData(const uint8_t* data, size_t size, CPixelRegion* out) {
    if (!data || !out || size < 32) return false;
    const uint32_t headerSize = GetLE32(data);
    const uint32_t type = GetLE32(data + 4);
    const uint32_t count = GetLE32(data + 8);
    if (headerSize != 32 || type != 1) return false;
    // Compare counts, not products: the rectangles must fit in what follows the header.
    if (count > (size - 32) / 16) return false;
    std::vector<CRect> rects;
    // The count has been checked against the bytes present by now, so a huge count in a short
    // buffer cannot cause a huge allocation. With 80 bytes, at most (80 - 32) / 16 = 3 rectangles
    // are accepted.
    rects.reserve(count);
    const uint8_t* p = data + 32;
    // Comparing each rectangle with the one before it is enough to prove band order for the whole
    // list. After (0,0,4,4), the rectangle (6,0,8,4) continues the band and (0,4,8,6) starts a new
    // one, but (0,2,8,6) overlaps its rows and sends the list to FromRects.
    bool banded = true;
    for (uint32_t k = 0; k < count; ++k, p += 16) {
        const CRect r{int32_t(GetLE32(p)), int32_t(GetLE32(p + 4)), int32_t(GetLE32(p + 8)),
                          int32_t(GetLE32(p + 12))};
        // Skipped before the order check, so an empty rectangle cannot make banded data look
        // unordered.
        if (r.IsEmpty()) continue;
        if (!rects.empty()) {
            const CRect& q = rects.back();
            // Banded order: same band further right, or a new band entirely below.
            const bool sameBand = r.top == q.top && r.bottom == q.bottom && r.left >= q.right;
            const bool below = r.top >= q.bottom;
            if (!sameBand && !below) banded = false;
        }
        rects.push_back(r);
    }
    if (banded) {
        // Already in band order: build directly in one pass.
        CPixelRegionBuilder builder;
        std::vector<PixelSpan> spans;
        size_t k = 0;
        while (k < rects.size()) {
            spans.clear();
            size_t m = k;
            // Gathers the rectangles with the same rows as rects[k]; the order check guarantees
            // that they run left to right, as AddRows requires. The first one matches itself, so m
            // always ends beyond k and the outer loop advances.
            while (m < rects.size() && rects[m].top == rects[k].top && rects[m].bottom == rects[k].bottom) {
                spans.push_back(PixelSpan{rects[m].left, rects[m].right});
                ++m;
            }
            builder.AddRows(rects[k].top, rects[k].bottom, spans.data(), spans.size());
            k = m;
        }
        *out = builder.Take();
    } else {
        *out = FromRects(rects);
    }
    return true;
}
