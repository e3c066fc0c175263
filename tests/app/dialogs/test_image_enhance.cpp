// Tests of the 8-bit band routines: value tables of the point routines, the range finders,
// equalisation, the 3×3 filters against straightforward references built from their kernels,
// the region twins, the progress count, the guarded cases and bad input.
#include "ImageEnhance.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Band = std::vector<uint8_t>;

// The index equals the value, so after a point routine has run on this band, element v holds the
// result for input v. One band of 256 pixels therefore shows the whole value table.
Band Ramp() {
    Band b(256);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int v = 0; v < 256; ++v) b[size_t(v)] = uint8_t(v);
    return b;
}

// The generator is seeded by the caller, so a failing test sees the same bytes on the next run.
// The cast keeps the low byte of each 32-bit random number.
Band RandomBand(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    Band b(size_t(w) * size_t(h));
    for (auto& v : b) v = uint8_t(rng());
    return b;
}

// Counts progress calls.
struct Counter {
    // Calls add up over every callable made from the same Counter. Tests that reuse one must set
    // this back to 0 or count with the earlier calls.
    int n = 0;
    // The lambda holds a pointer to this object, so the Counter has to outlive the callable it
    // returns.
    CImageEnhance::RowProgress fn() {
        return [this] { ++n; };
    }
};

// --- references written from the formulas ---------------------------------------------------

int RefLinear(int v, int high, int low) {
    // Testing against low first also settles inverted bounds. With high 5 and low 9, values up to
    // 8 give 0 and values from 9 give 255, and the division is not reached. Equal bounds would
    // divide by zero at v == low, so callers must not pass them.
    if (v < low) return 0;
    // The 64-bit operands hold the span of even the most extreme bounds, INT_MAX − INT_MIN =
    // 4294967295. The division truncates: v 15 with bounds 20/10 is 5 × 255 / 10 = 127.
    if (v <= high) return int((int64_t(v) - low) * 255 / (int64_t(high) - low));
    return 255;
}

// The result is 255 × (ln v − ln low) / (ln high − ln low), truncated. High must lie above the
// raised low, otherwise the scale is infinite or negative.
int RefLog(int v, int high, int low) {
    // The logarithm of 0 is minus infinity, so a low bound below 1 is raised to 1 before use.
    const int l = std::max(low, 1);
    const double a = std::log(double(l));
    const double s = 255.0 / (std::log(double(high)) - a);
    if (v < l) return 0;
    const double r = (std::log(double(v)) - a) * s;
    return r > 255.0 ? 255 : int(r);
}

// A positive k moves v by k percent of its distance to 255, a negative k scales it toward 0.
// Examples: v 0 with k 37 gives 94.35 and so 94; v 255 with k −50 gives 127.5 and so 127. Nothing
// is clamped here, so k must lie within −100 to 100.
int RefLighten(int v, int k) {
    if (k >= 0) return int((255 - v) * k * 0.01 + v);
    return int(v * (1 + k * 0.01));
}

using Kernel = std::array<int, 9>;
// Weights are stored row by row from the top left, and the centre is element 4. This kernel and
// the next three each sum to 1, which is why a flat area passes through them unchanged.
const Kernel kLaplace{0, -1, 0, -1, 5, -1, 0, -1, 0};
const Kernel kPrewitt{2, 1, 0, 1, 1, -1, 0, -1, -2};
const Kernel kSobel{2, 2, 0, 2, 1, -2, 0, -2, -2};
const Kernel kRoberts{0, 0, 0, 0, 2, 1, 0, -1, -1};
// Eight turns of one compass mask. Each sums to 15 + 3 × 5 − 5 × 3 = 15, so the caller divides by
// 15 to bring a flat area back to its own value.
const Kernel kKirsch[8] = {
    {5, 5, 5, -3, 15, -3, -3, -3, -3},  {5, 5, -3, 5, 15, -3, -3, -3, -3}, {5, -3, -3, 5, 15, -3, 5, -3, -3},
    {-3, -3, -3, 5, 15, -3, 5, 5, -3},  {-3, -3, -3, -3, 15, -3, 5, 5, 5}, {-3, -3, -3, -3, 15, 5, -3, 5, 5},
    {-3, -3, 5, -3, 15, 5, -3, -3, 5},  {-3, 5, 5, -3, 15, 5, -3, -3, -3},
};

// The kernel is laid over the pixel as written, without mirroring. There is no bounds check: x and
// y must be at least one pixel away from every border, or the index leaves the band.
int KernelSum(const Band& s, int w, int x, int y, const Kernel& k) {
    int sum = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += k[size_t((j + 1) * 3 + i + 1)] * s[size_t((y + j) * w + x + i)];
    return sum;
}

enum class F { Laplace, Prewitt, Sobel, Roberts, Kirsch, Sharpen };

// Gives the expected byte for one inner pixel. The strength k matters to Sharpen alone; the kernel
// filters ignore it.
int RefFilterPixel(F f, const Band& s, int w, int x, int y, double k) {
    switch (f) {
    case F::Laplace: return std::clamp(KernelSum(s, w, x, y, kLaplace), 0, 255);
    case F::Prewitt: return std::clamp(KernelSum(s, w, x, y, kPrewitt), 0, 255);
    case F::Sobel: return std::clamp(KernelSum(s, w, x, y, kSobel), 0, 255);
    case F::Roberts: return std::clamp(KernelSum(s, w, x, y, kRoberts), 0, 255);
    case F::Kirsch: {
        // Starting the maximum at 0 makes a pixel whose compass sums are all negative come out as
        // 0, with no separate lower clamp.
        int r = 0;
        for (const Kernel& m : kKirsch) r = std::max(r, KernelSum(s, w, x, y, m));
        // The cap is needed: a bright edge can reach (15 + 15) × 255 / 15 = 510.
        return std::min(r / 15, 255);
    }
    case F::Sharpen: {
        auto p = [&](int dx, int dy) { return int(s[size_t((y + dy) * w + x + dx)]); };
        // This equals k times the centre minus the mean of the nine pixels. On a flat area of 100
        // with k 2 it is (100 × 17 − 800) / 9 = 100. The neighbours are subtracted one after
        // another in a fixed order, because the order of double operations can decide a rounding
        // that the later truncation makes visible.
        double v = (p(0, 0) * (9 * k - 1) - p(-1, -1) - p(0, -1) - p(1, -1) - p(-1, 0) - p(1, 0) - p(-1, 1) -
                    p(0, 1) - p(1, 1)) *
                   0.1111111111111111;
        // Both clamps come before the conversion, since converting a double outside the int range
        // is undefined.
        if (v > 255) v = 255;
        if (v < 0) v = 0;
        return int(v);
    }
    }
    // Reached only for a value that is not one of the enumerators. RefFilter would turn it into
    // the byte 255.
    return -1;
}

// Starting from a copy of the source fixes the border rule: the outermost rows and columns keep
// their source values. For a width or height below 3 no pixel is inner and the result is the copy.
Band RefFilter(F f, const Band& s, int w, int h, double k) {
    Band d = s;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) d[size_t(y * w + x)] = uint8_t(RefFilterPixel(f, s, w, x, y, k));
    return d;
}

// Gives the six filters one signature so that tests can loop over them. The strength k is passed
// on to Sharpen and dropped for the others.
void RunFilter(F f, uint8_t* d, const uint8_t* s, int w, int h, double k, const CImageEnhance::RowProgress& p) {
    switch (f) {
    case F::Laplace: CImageEnhance::Laplace(d, s, w, h, p); break;
    case F::Prewitt: CImageEnhance::Prewitt(d, s, w, h, p); break;
    case F::Sobel: CImageEnhance::Sobel(d, s, w, h, p); break;
    case F::Roberts: CImageEnhance::Roberts(d, s, w, h, p); break;
    case F::Kirsch: CImageEnhance::Kirsch(d, s, w, h, p); break;
    case F::Sharpen: CImageEnhance::Sharpen(d, s, w, h, k, p); break;
    }
}

// The same dispatch for the region versions. Here r is the region and o the raster position of the
// buffer's top-left pixel.
void RunFilterInRegion(F f, uint8_t* d, const uint8_t* s, int w, int h, double k, const CPixelRegion* r,
                       const PixelPoint* o, const CImageEnhance::RowProgress& p) {
    switch (f) {
    case F::Laplace: CImageEnhance::LaplaceInRegion(d, s, w, h, r, o, p); break;
    case F::Prewitt: CImageEnhance::PrewittInRegion(d, s, w, h, r, o, p); break;
    case F::Sobel: CImageEnhance::SobelInRegion(d, s, w, h, r, o, p); break;
    case F::Roberts: CImageEnhance::RobertsInRegion(d, s, w, h, r, o, p); break;
    case F::Kirsch: CImageEnhance::KirschInRegion(d, s, w, h, r, o, p); break;
    case F::Sharpen: CImageEnhance::SharpenInRegion(d, s, w, h, k, r, o, p); break;
    }
}

const F kAllFilters[] = {F::Laplace, F::Prewitt, F::Sobel, F::Roberts, F::Kirsch, F::Sharpen};

// A region made of an ellipse and a polygon, in raster coordinates.
CPixelRegion OddRegion(int ox, int oy, int w, int h) {
    // The corners lie partly outside the w × h raster at (ox, oy), 3 rows above it and 5 columns
    // to its right. The region routines therefore have to clip the region to the buffer.
    const PixelPoint tri[] = {{ox + w / 2, oy - 3}, {ox + w + 5, oy + h / 2}, {ox + w / 3, oy + h - 2}};
    CPixelRegion r = CPixelRegion::FromPolygon(tri, 3);
    // The ellipse reaches 4 columns past the left side and 6 rows below the bottom, so together
    // with the triangle the region overhangs the raster on all four sides.
    r.Unite(CPixelRegion::FromEllipse({ox - 4, oy + h / 3, ox + w / 2, oy + h + 6}));
    return r;
}

} // namespace

// --- point routines: value tables ----------------------------------------------------------------

TEST(ImageEnhancePoint, LinearStretchValueTable) {
    // As one row of 256 pixels the ramp makes b[v] the stretched value of v. The middle check is 5
    // × 255 / 10 = 127.5, truncated to 127.
    Band b = Ramp();
    CImageEnhance::LinearStretch(b.data(), 256, 1, 20, 10, nullptr);
    EXPECT_EQ(b[9], 0);
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[15], 127);
    EXPECT_EQ(b[20], 255);
    EXPECT_EQ(b[21], 255);
    // Besides ordinary ranges the list holds bounds of neighbouring values (200/199), bounds
    // outside the byte range (300/−40, where v 0 gives 40 × 255 / 340 = 30) and inverted ones
    // (5/9), which act as a threshold at 9.
    const std::pair<int, int> bounds[] = {{20, 10}, {255, 0}, {98, 3}, {200, 199}, {254, 1}, {300, -40}, {5, 9}};
    for (auto [high, low] : bounds) {
        Band r = Ramp();
        // The same 256 values go in as 16 rows of 16, since the result for a value must not depend
        // on the shape of the band.
        CImageEnhance::LinearStretch(r.data(), 16, 16, high, low, nullptr);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(r[size_t(v)], RefLinear(v, high, low)) << high << "/" << low << " v " << v;
    }
}

TEST(ImageEnhancePoint, LinearStretchAllBoundsOnLongRows) {
    // Every pair 0 <= low < high <= 255 on rows long enough for the widest code paths.
    Band row(2 * 256 + 7);
    // 7 is odd, so the first 256 elements hold every byte value once. Adding i / 256 shifts the
    // second block by one, so a value meets a different position there, and the last 7 elements
    // leave a short tail.
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + i / 256);
    for (int low = 0; low < 256; ++low)
        for (int high = low + 1; high < 256; ++high) {
            // A fresh copy is needed for each pair because the stretch works in place.
            Band b = row;
            CImageEnhance::LinearStretch(b.data(), int(b.size()), 1, high, low, nullptr);
            for (size_t i = 0; i < b.size(); ++i)
                ASSERT_EQ(b[i], RefLinear(row[i], high, low)) << high << "/" << low << " v " << int(row[i]);
        }
}

TEST(ImageEnhancePoint, LinearStretchExtremeBoundsOnLongRows) {
    // Bounds whose difference leaves the int range: every path must divide by the true span.
    Band row(2 * 256 + 7);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + i / 256);
    std::vector<std::pair<int, int>> bounds;
    // High lies far below low here, so the reference gives 0 below low and 255 from low upward,
    // whatever the span is.
    for (int low = 1; low < 256; ++low) bounds.push_back({INT_MIN, low});
    // With low at INT_MIN the quotient falls just short of 255 for every value below high. For
    // high 255 and v 0 it is 2147483648 × 255 / 2147483903, which truncates to 254, so a span that
    // is off by a little shows at once.
    for (int high : {0, 1, 254, 255}) bounds.push_back({high, INT_MIN});
    // Over the full int range every byte lands at about 127.5 and gives 127.
    bounds.push_back({INT_MAX, INT_MIN});
    // The span is 2^31, one more than an int can hold, and every byte gives 0.
    bounds.push_back({INT_MAX, -1});
    // Every byte lies below low, so the whole band turns to 0.
    bounds.push_back({INT_MIN + 1, INT_MAX});
    for (auto [high, low] : bounds) {
        Band b = row;
        CImageEnhance::LinearStretch(b.data(), int(b.size()), 1, high, low, nullptr);
        for (size_t i = 0; i < b.size(); ++i)
            ASSERT_EQ(b[i], RefLinear(row[i], high, low)) << high << "/" << low << " v " << int(row[i]);
        Band r = row;
        // The right and bottom bounds of the rectangle are exclusive, so this covers exactly the
        // one row. The region version must then equal the whole-band result byte for byte.
        const CPixelRegion all = CPixelRegion::FromRect(0, 0, int(r.size()), 1);
        const PixelPoint at{0, 0};
        CImageEnhance::LinearStretchInRegion(r.data(), int(r.size()), 1, high, low, &all, &at, nullptr);
        ASSERT_EQ(r, b) << high << "/" << low;
    }
}

TEST(ImageEnhancePoint, LogTransformValueTable) {
    Band b = Ramp();
    CImageEnhance::LogTransform(b.data(), 256, 1, 200, 0, nullptr);
    EXPECT_EQ(b[0], 0); // low 0 is raised to 1
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[200], 255);
    EXPECT_EQ(b[255], 255); // above high: clamped, not wrapped (the formula gives about 266)
    // The ranges run from wide to a single step (41/40). The comparison is exact, so the routine
    // has to agree with the reference after truncation and not merely come close.
    const std::pair<int, int> bounds[] = {{200, 0}, {255, 1}, {180, 40}, {41, 40}, {254, 250}};
    for (auto [high, low] : bounds) {
        Band r = Ramp();
        CImageEnhance::LogTransform(r.data(), 32, 8, high, low, nullptr);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(r[size_t(v)], RefLog(v, high, low)) << high << "/" << low << " v " << v;
    }
}

TEST(ImageEnhancePoint, InvertLightenAndTable) {
    Band b = Ramp();
    CImageEnhance::Invert(b.data(), 256, 1, nullptr);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(b[size_t(v)], 255 - v);

    // The strengths cover no change, both ends, the half, and small steps of either sign where
    // truncation matters most.
    for (int k : {0, 100, -100, -50, 37, -13, 1, -1}) {
        Band r = Ramp();
        CImageEnhance::Lighten(r.data(), 64, 4, k, nullptr);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(r[size_t(v)], RefLighten(v, k)) << "k " << k << " v " << v;
    }
    Band h = Ramp();
    // 255 × 0.5 = 127.5 and 1 × 0.5 = 0.5 are both cut toward zero, giving 127 and 0.
    CImageEnhance::Lighten(h.data(), 256, 1, -50, nullptr);
    EXPECT_EQ(h[255], 127);
    EXPECT_EQ(h[1], 0);
    // Out-of-range strengths clamp instead of wrapping the byte.
    Band o = Ramp();
    CImageEnhance::Lighten(o.data(), 256, 1, 250, nullptr);
    EXPECT_EQ(o[200], 255);
    // This call works on the band left by the previous one, so element 200 enters as 255 and not
    // as 200.
    CImageEnhance::Lighten(o.data(), 256, 1, -250, nullptr);
    EXPECT_EQ(o[200], 0);

    int32_t table[256];
    // An identity table must leave any band as it was. The band is 97 wide so that its rows end in
    // an odd remainder.
    for (int v = 0; v < 256; ++v) table[v] = v;
    Band id = RandomBand(97, 13, 5);
    const Band before = id;
    CImageEnhance::ApplyLut(id.data(), 97, 13, table, nullptr);
    EXPECT_EQ(id, before);
    table[7] = 300;
    // Table entries are 32-bit but just the low byte is stored, without clamping. All bits of −1
    // are set, so its low byte is 255.
    table[8] = -1;
    Band t = Ramp();
    CImageEnhance::ApplyLut(t.data(), 256, 1, table, nullptr);
    EXPECT_EQ(t[7], 44); // low byte of 300
    EXPECT_EQ(t[8], 255);
}

// The widths sit just below, at and just above 64 and 128, where a lookup over blocks changes to
// its remainder, and go down to a single pixel.
TEST(ImageEnhancePoint, LongRowsMatchTheTableEverywhere) {
    // Rows long enough for the widest lookup path, with odd tails.
    for (int w : {1, 63, 64, 65, 127, 129, 1000}) {
        Band b = RandomBand(w, 3, uint32_t(w));
        Band expect = b;
        // The expected band is built value by value from the scalar reference, so a
        // position-dependent error in the routine shows as a difference.
        for (auto& v : expect) v = uint8_t(RefLinear(v, 200, 30));
        CImageEnhance::LinearStretch(b.data(), w, 3, 200, 30, nullptr);
        ASSERT_EQ(b, expect) << "width " << w;
        Counter c;
        // Invert runs on the band already stretched, which is why the check below compares with
        // 255 − expect and not with the random source.
        CImageEnhance::Invert(b.data(), w, 3, c.fn());
        for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], 255 - expect[i]);
        // Progress is counted in rows: three steps for every width from 1 to 1000.
        EXPECT_EQ(c.n, 3);
    }
}

// --- range finders ----------------------------------------------------------------------------------

TEST(ImageEnhanceRange, HistogramRange) {
    // An empty histogram yields an inverted pair, high 0 and low 255. LogTransform is tested below
    // with that very pair and leaves the band unchanged.
    struct Case {
        std::vector<std::pair<int, uint32_t>> bins;
        int high, low;
    } cases[] = {
        {{}, 0, 255},                     // nothing counted
        {{{3, 5}, {250, 1}}, 250, 3},     //
        {{{0, 9}}, 0, 0},                 //
        {{{255, 40}}, 255, 255},          // the highest bin counts too
        {{{17, 1}, {255, 2}}, 255, 17},   //
    };
    for (const auto& c : cases) {
        uint32_t hist[256] = {};
        for (auto [i, n] : c.bins) hist[i] = n;
        // Starting at −1, which is no valid bin, shows that both outputs are written even when
        // nothing was counted.
        int high = -1, low = -1;
        CImageEnhance::GetHistogramRange(hist, &high, &low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(low, c.low);
    }
}

TEST(ImageEnhanceRange, ClipRangeWalk) {
    uint32_t hist[256] = {};
    int high = -1, low = -1;
    // Bin 0 holds 100 of 200 pixels, bins 1..100 one each: the cumulative count at bin k is 100 + k.
    hist[0] = 100;
    for (int i = 1; i <= 100; ++i) hist[i] = 1;
    // At bin 97 the share is 197 × 100 / 200 = 98.5, truncated to 98 and so not above the bound.
    // That is why high is bin 98.
    CImageEnhance::GetClipRange(hist, &high, &low, 2, 98, 200);
    EXPECT_EQ(low, 0); // bin 0 already reaches 50 %
    // Cumulative percentage trunc((100 + k) × 100 / 200) exceeds 98 first at k = 98 (99 %).
    EXPECT_EQ(high, 98);

    // Uniform 100 bins of 1: low is the last bin below 2 % (bin 0: 1 %), high the first above
    // 98 % (bin 98: 99 %); a bin exactly at a bound changes nothing.
    std::memset(hist, 0, sizeof hist);
    for (int i = 0; i < 100; ++i) hist[i] = 1;
    CImageEnhance::GetClipRange(hist, &high, &low, 2, 98, 100);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 98);
    // Bin k reaches k + 1 percent here. Bin 3 has 4 % and is the last below 5 %; bin 4 has exactly
    // 5 % and no longer moves low.
    CImageEnhance::GetClipRange(hist, &high, &low, 5, 100, 100);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 255); // never above 100 %

    // All pixels 0: high and low both 0; the stretch then leaves the band alone.
    std::memset(hist, 0, sizeof hist);
    hist[0] = 64;
    // Bin 0 already holds 100 %, so it is the first bin above 98 % and no bin lies below 2 %.
    CImageEnhance::GetClipRange(hist, &high, &low, 2, 98, 64);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 0);

    // A zero or negative total gives the full range and divides by nothing.
    for (int total : {0, -5}) {
        // Both outputs are reset in each round, so the values checked must come from this call.
        high = low = -1;
        CImageEnhance::GetClipRange(hist, &high, &low, 2, 98, total);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 255);
    }
    // A total far smaller than the counts: percentages beyond any int, no overflow.
    std::memset(hist, 0, sizeof hist);
    // The running count reaches 8000000000, more than 32 bits hold, and a count of 4000000000
    // against a total of 1 is 400000000000 %. Bins 0 to 9 stay at 0 %, so low is 9, and bin 10 is
    // the first above 98 %.
    hist[10] = 4000000000u;
    hist[20] = 4000000000u;
    CImageEnhance::GetClipRange(hist, &high, &low, 2, 98, 1);
    EXPECT_EQ(low, 9);
    EXPECT_EQ(high, 10);
}

// --- equalisation -------------------------------------------------------------------------------------

TEST(ImageEnhanceEqualize, KnownHistogramGivesKnownTable) {
    // 4 pixels of 0, 4 of 100, 8 of 200.
    Band b(16);
    for (size_t i = 0; i < 16; ++i) b[i] = i < 4 ? 0 : (i < 8 ? 100 : 200);
    uint32_t hist[256] = {};
    hist[0] = 4;
    hist[100] = 4;
    hist[200] = 8;
    Counter c;
    // The histogram is input and output: Equalize replaces the counts with the lookup table, and
    // the checks below read that table. A histogram can thus serve one call only.
    CImageEnhance::Equalize(b.data(), hist, 4, 4, c.fn());
    EXPECT_EQ(c.n, 4);
    // Table: trunc(cum × 255 / 16 + 0.5): 4 → 64 (63.75 + 0.5), 8 → 128 (127.5 + 0.5), 16 → 255.
    EXPECT_EQ(hist[0], 64u);
    // Empty bins carry the cumulative count of the last filled bin, so bin 50 keeps the entry of
    // bin 0.
    EXPECT_EQ(hist[50], 64u);
    EXPECT_EQ(hist[100], 128u);
    EXPECT_EQ(hist[199], 128u);
    EXPECT_EQ(hist[200], 255u);
    EXPECT_EQ(hist[255], 255u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(b[i], i < 4 ? 64 : (i < 8 ? 128 : 255));

    // A band of one value turns entirely to 255; the table is 0 below the value.
    Band one(50, 77);
    uint32_t h1[256] = {};
    h1[77] = 50;
    CImageEnhance::Equalize(one.data(), h1, 10, 5, nullptr);
    EXPECT_EQ(one, Band(50, 255));
    EXPECT_EQ(h1[76], 0u);

    // An all-255 band stays white.
    Band white(30, 255);
    uint32_t h2[256] = {};
    h2[255] = 30;
    CImageEnhance::Equalize(white.data(), h2, 30, 1, nullptr);
    EXPECT_EQ(white, Band(30, 255));
}

TEST(ImageEnhanceEqualize, EmptyHistogramLeavesTheBandAlone) {
    Band b = RandomBand(20, 6, 3);
    const Band before = b;
    uint32_t hist[256] = {};
    Counter c;
    CImageEnhance::Equalize(b.data(), hist, 20, 6, c.fn());
    EXPECT_EQ(b, before);
    // Progress still steps once per row although no pixel is touched, so a caller's progress
    // display runs to its end.
    EXPECT_EQ(c.n, 6);
    const CPixelRegion none;
    const PixelPoint at{0, 0};
    CImageEnhance::EqualizeInRegion(b.data(), hist, 20, 6, 0u, &none, &at, c.fn());
    EXPECT_EQ(b, before);
}

TEST(ImageEnhanceEqualize, TotalsBeyond32BitsDoNotWrap) {
    // Two bins whose sum exceeds 2^32: the cumulative table must still end at 255.
    uint32_t hist[256] = {};
    // The sum is 6000000000. With a 64-bit total, bin 10 gets trunc(0.5 × 255 + 0.5) = 128; a
    // 32-bit total would wrap to 1705032704 and push the entry far past 255.
    hist[10] = 3000000000u;
    hist[240] = 3000000000u;
    // The band has four pixels while the histogram counts billions, so the routine must take its
    // total from the histogram. Values 0 and 255 check the table below and above the two filled
    // bins.
    Band b = {10, 240, 0, 255};
    CImageEnhance::Equalize(b.data(), hist, 4, 1, nullptr);
    EXPECT_EQ(hist[10], 128u); // 127.5 + 0.5
    EXPECT_EQ(hist[255], 255u);
    EXPECT_EQ(b, (Band{128, 255, 0, 255}));
}

// --- guarded parameters ---------------------------------------------------------------------------------

TEST(ImageEnhanceGuards, DegenerateBoundsLeaveTheBandUnchanged) {
    // The random band makes any stray write visible, since the checks compare every byte with this
    // copy.
    const Band src = RandomBand(33, 7, 11);
    struct Case {
        const char* what;
        std::function<void(uint8_t*, const CImageEnhance::RowProgress&)> run;
    } cases[] = {
        {"linear high == low", [](uint8_t* p, auto& pr) { CImageEnhance::LinearStretch(p, 33, 7, 0, 0, pr); }},
        {"linear 128/128", [](uint8_t* p, auto& pr) { CImageEnhance::LinearStretch(p, 33, 7, 128, 128, pr); }},
        {"log high < low", [](uint8_t* p, auto& pr) { CImageEnhance::LogTransform(p, 33, 7, 10, 50, pr); }},
        {"log high == raised low", [](uint8_t* p, auto& pr) { CImageEnhance::LogTransform(p, 33, 7, 1, 0, pr); }},
        {"log all-255 band range", [](uint8_t* p, auto& pr) { CImageEnhance::LogTransform(p, 33, 7, 255, 255, pr); }},
        {"log high 0", [](uint8_t* p, auto& pr) { CImageEnhance::LogTransform(p, 33, 7, 0, 255, pr); }},
    };
    // The rectangle covers the whole 33 × 7 buffer placed at (3, 4). The region calls below
    // therefore leave the band unchanged because of the bounds, not because the region misses it.
    const CPixelRegion all = CPixelRegion::FromRect(-100, -100, 100, 100);
    const PixelPoint at{3, 4};
    // What the cases share is a span that cannot be divided by or runs backwards. For the log pair
    // 1/0, low is raised to 1 and the span ln 1 − ln 1 is 0. Each call must still report its 7
    // rows.
    for (const auto& c : cases) {
        Band b = src;
        Counter count;
        c.run(b.data(), count.fn());
        EXPECT_EQ(b, src) << c.what;
        EXPECT_EQ(count.n, 7) << c.what;
    }
    Band b = src;
    CImageEnhance::LinearStretchInRegion(b.data(), 33, 7, 9, 9, &all, &at, nullptr);
    CImageEnhance::LogTransformInRegion(b.data(), 33, 7, 1, 1, &all, &at, nullptr);
    EXPECT_EQ(b, src);

    // The chain of the log-stretch command on an all-255 band: the band stays white.
    Band white(64, 255);
    uint32_t hist[256] = {};
    hist[255] = 64;
    int high = 0, low = 0;
    // Only bin 255 is filled, so high and low both become 255. The log span is then 0 and the
    // transform must leave the pixels alone.
    CImageEnhance::GetHistogramRange(hist, &high, &low);
    CImageEnhance::LogTransform(white.data(), 8, 8, high, low, nullptr);
    EXPECT_EQ(white, Band(64, 255));
}

TEST(ImageEnhanceGuards, BadInputChangesNothing) {
    Band b = RandomBand(16, 16, 9);
    const Band before = b;
    // The fill value 7 marks the destination, so that any write by a rejected call is seen.
    Band d(256, 7);
    // Only bin 0 is set, to 1. The histogram is not empty, so Equalize cannot leave the band alone
    // merely for lack of counts.
    uint32_t hist[256] = {1};
    int32_t table[256] = {};
    const CPixelRegion rgn = CPixelRegion::FromRect(0, 0, 16, 16);
    const PixelPoint at{0, 0};
    Counter c;
    // Width and height are both below 1 in this loop. The smallest int is among the heights
    // because negating it or subtracting from it overflows.
    for (int w : {0, -1, -100000}) {
        for (int h : {0, -1, std::numeric_limits<int>::min()}) {
            CImageEnhance::Invert(b.data(), w, h, c.fn());
            CImageEnhance::LinearStretch(b.data(), w, h, 200, 10, c.fn());
            CImageEnhance::Equalize(b.data(), hist, w, h, c.fn());
            CImageEnhance::ApplyLutInRegion(b.data(), w, h, table, &rgn, &at, c.fn());
            for (F f : kAllFilters) {
                RunFilter(f, d.data(), b.data(), w, h, 2.0, c.fn());
                RunFilterInRegion(f, d.data(), b.data(), w, h, 2.0, &rgn, &at, c.fn());
            }
        }
    }
    EXPECT_EQ(c.n, 0);
    // A width below 1 with rows: rows without pixels.
    CImageEnhance::Invert(b.data(), 0, 5, c.fn());
    EXPECT_EQ(c.n, 5);
    c.n = 0;
    // Null pointers.
    CImageEnhance::Invert(nullptr, 16, 16, c.fn());
    CImageEnhance::InvertInRegion(b.data(), 16, 16, c.fn(), nullptr, &at);
    CImageEnhance::InvertInRegion(b.data(), 16, 16, c.fn(), &rgn, nullptr);
    CImageEnhance::Equalize(b.data(), nullptr, 16, 16, c.fn());
    CImageEnhance::ApplyLut(b.data(), 16, 16, nullptr, c.fn());
    CImageEnhance::GetHistogramRange(nullptr, nullptr, nullptr);
    CImageEnhance::GetClipRange(nullptr, nullptr, nullptr, 2, 98, 10);
    for (F f : kAllFilters) {
        RunFilter(f, nullptr, b.data(), 16, 16, 2.0, c.fn());
        RunFilter(f, d.data(), nullptr, 16, 16, 2.0, c.fn());
        RunFilterInRegion(f, d.data(), b.data(), 16, 16, 2.0, nullptr, &at, c.fn());
        // The same buffer as source and destination, or overlapping ones.
        RunFilter(f, b.data(), b.data(), 16, 16, 2.0, c.fn());
        // The destination begins 3 bytes into the 64 source bytes. A filter reads neighbours that
        // an in-place pass would already have overwritten, so shared buffers are refused.
        RunFilter(f, b.data() + 3, b.data(), 8, 8, 2.0, c.fn());
    }
    EXPECT_EQ(c.n, 0);
    EXPECT_EQ(b, before);
    // The filters copy the border pixels when they run, so a destination still full of 7s shows
    // that the refused calls stopped before that copy too.
    EXPECT_EQ(d, Band(256, 7));
    // A strength that is not a number.
    CImageEnhance::Sharpen(d.data(), b.data(), 16, 16, std::numeric_limits<double>::quiet_NaN(), nullptr);
    CImageEnhance::Sharpen(d.data(), b.data(), 16, 16, std::numeric_limits<double>::infinity(), nullptr);
    CImageEnhance::Sharpen(d.data(), b.data(), 16, 16, 1e308, nullptr); // 9k − 1 overflows
    EXPECT_EQ(d, Band(256, 7));
    // A huge but usable strength saturates: dark centres stay 0, others turn 255.
    CImageEnhance::Sharpen(d.data(), b.data(), 16, 16, 1e300, nullptr);
    // Only inner pixels are compared. A centre of 0 removes the huge factor and leaves a sum of at
    // most 0, while a centre of 1 or more gives a value far above 255.
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 15; ++x) ASSERT_EQ(d[size_t(y * 16 + x)], b[size_t(y * 16 + x)] == 0 ? 0 : 255);
    // A region wholly outside the buffer, and one at the far end of the coordinate range.
    const CPixelRegion far = CPixelRegion::FromRect(1000, 1000, 2000, 2000);
    // The buffer's top-left corner sits 4 columns before the largest coordinate, so corner plus
    // column leaves the 32-bit range within the 16 columns. Positions have to be worked out in a
    // wider type.
    const PixelPoint edge{std::numeric_limits<int32_t>::max() - 4, std::numeric_limits<int32_t>::min() + 2};
    const CPixelRegion edgeRgn = CPixelRegion::FromRect(edge.x, edge.y, std::numeric_limits<int32_t>::max(),
                                                       edge.y + 3);
    CImageEnhance::InvertInRegion(b.data(), 16, 16, nullptr, &far, &at);
    // When no pixel is selected, a region filter still copies the source. The destination, full of
    // saturated values until now, must therefore equal the source afterwards.
    CImageEnhance::SobelInRegion(d.data(), b.data(), 16, 16, &far, &at, nullptr);
    EXPECT_EQ(b, before);
    EXPECT_EQ(d, before);
    const PixelPoint negEdge{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    // Region and buffer lie at opposite ends of both axes. Their distance does not fit 32 bits,
    // and a wrapped difference could make them appear to overlap.
    CImageEnhance::InvertInRegion(b.data(), 16, 16, nullptr, &edgeRgn, &negEdge);
    EXPECT_EQ(b, before);
    // With the buffer's corner on the region's corner, the exclusive right and bottom bounds leave
    // 4 columns and 3 rows inside.
    CImageEnhance::InvertInRegion(b.data(), 16, 16, nullptr, &edgeRgn, &edge);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x < 4 && y < 3;
            ASSERT_EQ(b[size_t(y * 16 + x)], in ? 255 - before[size_t(y * 16 + x)] : before[size_t(y * 16 + x)]);
        }
}

// --- filters ------------------------------------------------------------------------------------------------

TEST(ImageEnhanceFilter, MatchesTheKernelsAtEverySize) {
    // A 3 × 3 band has a single inner pixel. Widths 17, 18 and 19 have 15, 16 and 17 inner
    // columns, which lie on both sides of a 16-byte block.
    const std::pair<int, int> sizes[] = {{3, 3}, {4, 5}, {5, 3}, {17, 4}, {18, 6}, {19, 3}, {33, 5}, {100, 7}, {7, 40}};
    for (F f : kAllFilters) {
        for (double k : {1.0, 2.0, 1.37, 16.0}) {
            // The kernel filters ignore k, so they run for the first strength only.
            if (f != F::Sharpen && k != 1.0) continue;
            for (auto [w, h] : sizes) {
                const Band s = RandomBand(w, h, uint32_t(w * 131 + h));
                // The fill 0xAA makes a border that was not copied from the source stand out.
                Band d(s.size(), 0xAA);
                Counter c;
                RunFilter(f, d.data(), s.data(), w, h, k, c.fn());
                ASSERT_EQ(d, RefFilter(f, s, w, h, k)) << "filter " << int(f) << " k " << k << " size " << w << "x" << h;
                // Progress counts inner rows, so the first and last row bring no step.
                EXPECT_EQ(c.n, h - 2);
            }
        }
    }
}

// With 3 rows there is one inner row, so each strength is checked on 298 pixels. Their
// neighbourhoods stay the same while k changes.
TEST(ImageEnhanceFilter, SharpenMatchesTheOneByOneSubtractionsForEveryDialogStrength) {
    // Every strength the dialog offers (1.00 to 16.00 in steps of 0.01) on varied neighbourhoods.
    const int w = 300, h = 3;
    Band s = RandomBand(w, h, 2024);
    // Every fifth pixel of the middle row gets a value from 0 to 6. With such a small centre the
    // result lies near or below 0, where clamping and truncation decide it.
    for (int x = 0; x < w; x += 5) s[size_t(w + x)] = uint8_t(x % 7); // some dark centres
    Band d(s.size());
    for (int step = 100; step <= 1600; ++step) {
        // Dividing an integer step gives the double nearest to each strength. Adding 0.01 again
        // and again would let the error grow.
        const double k = step / 100.0;
        CImageEnhance::Sharpen(d.data(), s.data(), w, h, k, nullptr);
        for (int x = 1; x < w - 1; ++x)
            ASSERT_EQ(d[size_t(w + x)], RefFilterPixel(F::Sharpen, s, w, x, 1, k)) << "k " << k << " x " << x;
    }
}

TEST(ImageEnhanceFilter, EdgeImagesWithStrongContrast) {
    // Sparse bright pixels and stripes push every kernel to both clamps.
    const int w = 40, h = 12;
    Band s(size_t(w * h), 0);
    // The two conditions overlay slanted stripes 3 pixels wide with scattered single pixels, so
    // neighbourhoods of many mixes of 0 and 255 occur.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s[size_t(y * w + x)] = ((x / 3 + y) % 4 == 0 || (x * 7 + y * 3) % 11 == 0) ? 255 : 0;
    for (F f : kAllFilters) {
        Band d(s.size());
        RunFilter(f, d.data(), s.data(), w, h, 3.5, nullptr);
        ASSERT_EQ(d, RefFilter(f, s, w, h, 3.5)) << int(f);
    }
}

TEST(ImageEnhanceFilter, FlatAreasSmallSizesAndSpots) {
    // On a flat area the kernel filters return the value itself, as their weights add up to 1.
    // Sharpen returns 100 × (k − 1), which is 100 for k 2 and 0 for k 1.
    const Band flat(20 * 9, 100);
    for (F f : {F::Laplace, F::Prewitt, F::Sobel, F::Roberts, F::Kirsch}) {
        Band d(flat.size());
        RunFilter(f, d.data(), flat.data(), 20, 9, 0, nullptr);
        EXPECT_EQ(d, flat) << int(f);
    }
    Band d(flat.size());
    CImageEnhance::Sharpen(d.data(), flat.data(), 20, 9, 2.0, nullptr);
    EXPECT_EQ(d, flat);
    CImageEnhance::Sharpen(d.data(), flat.data(), 20, 9, 1.0, nullptr);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 20; ++x) {
            // At k 1 the inner pixels drop to 0, but the border still carries the source value, so
            // the copy and the filter can be told apart.
            const bool border = x == 0 || y == 0 || x == 19 || y == 8;
            ASSERT_EQ(d[size_t(y * 20 + x)], border ? 100 : 0);
        }

    // Height 2: an exact copy, no progress. Width 2, height 5: a copy, three steps.
    const Band s = RandomBand(9, 5, 21);
    for (F f : kAllFilters) {
        Counter c;
        Band out(s.size());
        RunFilter(f, out.data(), s.data(), 9, 2, 2.0, c.fn());
        // Only 9 × 2 = 18 bytes belong to this call; the buffer is sized for 9 × 5, so the rest is
        // left out of the comparison.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 18, s.begin()));
        EXPECT_EQ(c.n, 0);
        RunFilter(f, out.data(), s.data(), 2, 5, 2.0, c.fn());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, s.begin()));
        // Height 5 has three inner rows that are reported even though a width of 2 leaves no inner
        // pixel in them.
        EXPECT_EQ(c.n, 3);
    }

    // Laplace on one bright pixel: it stays 255, its four edge neighbours stay 0.
    Band spot(25, 0);
    // Element 12 is the middle of the 5 × 5 band. Its own sum is 5 × 255 and clamps to 255, an
    // edge neighbour gets −255 and clamps to 0, and the corner weights are 0.
    spot[12] = 255;
    Band l(25);
    CImageEnhance::Laplace(l.data(), spot.data(), 5, 5, nullptr);
    EXPECT_EQ(l, spot);

    // Kirsch where every compass sum is negative: a dark centre between bright neighbours.
    Band dark(9, 255);
    dark[4] = 0;
    Band kd(9);
    // Each compass sum is 255 × (3 × 5 − 5 × 3) plus 15 times the centre of 0, so the largest sum
    // is 0 and so is the output.
    CImageEnhance::Kirsch(kd.data(), dark.data(), 3, 3, nullptr);
    EXPECT_EQ(kd[4], 0);
}

// --- region twins -----------------------------------------------------------------------------------------------

TEST(ImageEnhanceRegion, PointRoutinesChangeOnlyInsidePixels) {
    const int w = 150, h = 40;
    // The buffer's pixel (0, 0) lies at raster position (37, −5). An offset that differs in both
    // axes and includes a negative value exposes swapped or dropped offsets.
    const PixelPoint off{37, -5};
    const CPixelRegion rgn = OddRegion(off.x, off.y, w, h);
    const Band src = RandomBand(w, h, 99);
    int32_t table[256];
    // 7 is odd, so this table is a permutation of the 256 byte values and two different inputs
    // never share an output.
    for (int v = 0; v < 256; ++v) table[v] = (v * 7 + 3) % 256;
    // The counts cover the whole band, not just the region. Both equalise cases use them, so
    // inside pixels can be compared with the whole-band result.
    uint32_t histAll[256] = {};
    for (uint8_t v : src) ++histAll[v];

    using Whole = std::function<void(uint8_t*, const CImageEnhance::RowProgress&)>;
    using Part = std::function<void(uint8_t*, const CImageEnhance::RowProgress&)>;
    struct Case {
        const char* what;
        Whole whole;
        Part part;
    } cases[] = {
        {"invert", [&](uint8_t* p, auto& pr) { CImageEnhance::Invert(p, w, h, pr); },
         [&](uint8_t* p, auto& pr) { CImageEnhance::InvertInRegion(p, w, h, pr, &rgn, &off); }},
        {"linear", [&](uint8_t* p, auto& pr) { CImageEnhance::LinearStretch(p, w, h, 220, 17, pr); },
         [&](uint8_t* p, auto& pr) { CImageEnhance::LinearStretchInRegion(p, w, h, 220, 17, &rgn, &off, pr); }},
        {"log", [&](uint8_t* p, auto& pr) { CImageEnhance::LogTransform(p, w, h, 230, 5, pr); },
         [&](uint8_t* p, auto& pr) { CImageEnhance::LogTransformInRegion(p, w, h, 230, 5, &rgn, &off, pr); }},
        {"equalize",
         [&](uint8_t* p, auto& pr) {
             // Each call gets its own copy, because Equalize overwrites the counts with its table
             // and a second run would take that table for counts.
             uint32_t hc[256];
             std::memcpy(hc, histAll, sizeof hc);
             CImageEnhance::Equalize(p, hc, w, h, pr);
         },
         [&](uint8_t* p, auto& pr) {
             uint32_t hc[256];
             std::memcpy(hc, histAll, sizeof hc);
             CImageEnhance::EqualizeInRegion(p, hc, w, h, &rgn, &off, pr);
         }},
        {"lighten", [&](uint8_t* p, auto& pr) { CImageEnhance::Lighten(p, w, h, -35, pr); },
         [&](uint8_t* p, auto& pr) { CImageEnhance::LightenInRegion(p, w, h, -35, &rgn, &off, pr); }},
        {"lut", [&](uint8_t* p, auto& pr) { CImageEnhance::ApplyLut(p, w, h, table, pr); },
         [&](uint8_t* p, auto& pr) { CImageEnhance::ApplyLutInRegion(p, w, h, table, &rgn, &off, pr); }},
    };
    for (const auto& c : cases) {
        Band whole = src, part = src;
        // A null progress callable is accepted, so the reference run needs no counter.
        c.whole(whole.data(), nullptr);
        Counter count;
        c.part(part.data(), count.fn());
        EXPECT_EQ(count.n, h) << c.what;
        int inside = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y * w + x);
                // Membership is asked in raster coordinates, that is buffer position plus offset.
                // It comes from the region itself and so does not depend on how the routines walk
                // their rows.
                const bool in = rgn.Contains(off.x + x, off.y + y);
                inside += in;
                ASSERT_EQ(part[i], in ? whole[i] : src[i]) << c.what << " at " << x << "," << y;
            }
        // The two limits make sure that the odd region splits the 6000 pixels into sizeable inner
        // and outer parts. Otherwise the comparison above could pass without testing one of them.
        EXPECT_GT(inside, 500) << c.what;
        EXPECT_LT(inside, w * h - 500) << c.what;
    }
}

TEST(ImageEnhanceRegion, StripByStripEqualsOnePass) {
    // A caller that works in strips passes each strip's top-left corner; the result is the same.
    const int w = 90, h = 50, strip = 7;
    const PixelPoint off{-12, 30};
    const CPixelRegion rgn = OddRegion(off.x, off.y, w, h);
    const Band src = RandomBand(w, h, 4);
    Band one = src, strips = src;
    CImageEnhance::LinearStretchInRegion(one.data(), w, h, 180, 40, &rgn, &off, nullptr);
    for (int top = 0; top < h; top += strip) {
        // 50 rows in strips of 7 leave a last strip of one row, so the height has to be cut there.
        const int rows = std::min(strip, h - top);
        // The corner moves down together with the data pointer. If it stayed at the top, every
        // strip would be masked with the first rows of the region.
        const PixelPoint corner{off.x, off.y + top};
        CImageEnhance::LinearStretchInRegion(strips.data() + size_t(top * w), w, rows, 180, 40, &rgn, &corner, nullptr);
    }
    EXPECT_EQ(strips, one);
}

TEST(ImageEnhanceRegion, InvertTwiceRestoresAndEmptyRegionOnlySteps) {
    const int w = 64, h = 20;
    const PixelPoint off{5, 9};
    const CPixelRegion rgn = OddRegion(off.x, off.y, w, h);
    const Band src = RandomBand(w, h, 8);
    Band b = src;
    CImageEnhance::InvertInRegion(b.data(), w, h, nullptr, &rgn, &off);
    // 255 − v differs from v for every byte, since 255 is odd. This check therefore shows that the
    // region really met the buffer before the restore is tested.
    EXPECT_NE(b, src);
    CImageEnhance::InvertInRegion(b.data(), w, h, nullptr, &rgn, &off);
    EXPECT_EQ(b, src);

    const CPixelRegion empty;
    Counter c;
    CImageEnhance::InvertInRegion(b.data(), w, h, c.fn(), &empty, &off);
    CImageEnhance::LogTransformInRegion(b.data(), w, h, 200, 3, &empty, &off, c.fn());
    EXPECT_EQ(b, src);
    // Two calls of 20 rows each give 40 steps, even though the empty region selects no pixel.
    EXPECT_EQ(c.n, 2 * h);
}

TEST(ImageEnhanceRegion, FiltersChangeOnlyInsideInnerPixels) {
    const int w = 77, h = 31;
    const PixelPoint off{-20, 1000};
    const CPixelRegion rgn = OddRegion(off.x, off.y, w, h);
    const Band src = RandomBand(w, h, 31);
    for (F f : kAllFilters) {
        // The second band is filled with 0x55 to show that the region filter writes the source
        // value to every pixel outside the region and does not skip it.
        Band whole(src.size()), part(src.size(), 0x55);
        RunFilter(f, whole.data(), src.data(), w, h, 2.5, nullptr);
        Counter c;
        RunFilterInRegion(f, part.data(), src.data(), w, h, 2.5, &rgn, &off, c.fn());
        EXPECT_EQ(c.n, h - 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y * w + x);
                // A border pixel has no full neighbourhood, so it keeps the source value even
                // where the region contains it.
                const bool inner = x > 0 && y > 0 && x < w - 1 && y < h - 1;
                const bool in = inner && rgn.Contains(off.x + x, off.y + y);
                ASSERT_EQ(part[i], in ? whole[i] : src[i]) << int(f) << " at " << x << "," << y;
            }
    }
    // A region covering only border pixels changes nothing.
    CPixelRegion border = CPixelRegion::FromRect(off.x, off.y, off.x + w, off.y + 1);
    // The top row and the right column together hold no inner pixel, so the output must be the
    // plain source copy.
    border.Unite(CPixelRegion::FromRect(off.x + w - 1, off.y, off.x + w, off.y + h));
    for (F f : kAllFilters) {
        Band part(src.size());
        RunFilterInRegion(f, part.data(), src.data(), w, h, 2.5, &border, &off, nullptr);
        EXPECT_EQ(part, src) << int(f);
    }
}

// --- hue, lightness and saturation --------------------------------------------------------------

namespace {
// Members are compared one by one by the defaulted operator, which lets the tests hold a whole
// pixel against an expected one.
struct Rgb {
    uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
// The casts matter because a stream prints a uint8_t as a character. Failure messages show the
// three numbers through this operator.
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << int(c.r) << "," << int(c.g) << "," << int(c.b); }

// Runs the band routine on one pixel by treating each member as a band of size 1 × 1. The colour
// comes in by value, so the caller's pixel stays as it was.
Rgb Hls(Rgb c, int hue, int light, int sat) {
    CImageEnhance::AdjustHls(&c.r, &c.g, &c.b, 1, 1, hue, light, sat, nullptr);
    return c;
}
} // namespace

TEST(ImageEnhanceHls, WorkedValues) {
    struct Case {
        Rgb in;
        int hue, light, sat;
        Rgb out;
    } const cases[] = {
        {{255, 0, 0}, 180, 0, 0, {0, 255, 255}},    {{255, 0, 0}, -180, 0, 0, {0, 255, 255}},
        {{10, 200, 30}, 0, 0, 0, {9, 200, 29}},     {{100, 150, 200}, 0, 0, 0, {100, 150, 199}},
        {{128, 128, 128}, 0, 0, 0, {128, 128, 128}}, {{128, 128, 128}, 90, 0, 0, {128, 128, 128}},
        {{37, 200, 90}, 0, 100, 0, {255, 255, 255}}, {{37, 200, 90}, 45, -100, 30, {0, 0, 0}},
        {{255, 0, 0}, 0, 0, -100, {127, 127, 127}},
    };
    // Truncation on the way back explains results such as 10 turning to 9 with no change asked
    // for. Red without saturation has lightness 0.5, and 127.5 becomes 127. Turns of 180 and −180
    // meet at the same hue.
    for (const Case& c : cases) EXPECT_EQ(Hls(c.in, c.hue, c.light, c.sat), c.out) << c.in << " " << c.hue;
    // A grey with a positive saturation change keeps hue −1 and takes a red tint.
    const Rgb tinted = Hls({128, 128, 128}, 0, 0, 50);
    EXPECT_GT(tinted.r, tinted.g);
    EXPECT_GT(tinted.r, tinted.b);
    // Lightness +100 and −100 reach white and black from every colour.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                const Rgb c{uint8_t(r), uint8_t(g), uint8_t(b)};
                ASSERT_EQ(Hls(c, 30, 100, 20), (Rgb{255, 255, 255})) << c;
                ASSERT_EQ(Hls(c, 30, -100, 20), (Rgb{0, 0, 0})) << c;
            }
}

TEST(ImageEnhanceHls, ConversionsAndWrap) {
    double h, l, s;
    CImageEnhance::RgbToHls(128, 128, 128, &h, &l, &s);
    // The hue −1 marks a grey. It cannot be mistaken for a real hue, because negative hues are
    // raised by 360.
    EXPECT_EQ(h, -1.0);
    EXPECT_EQ(s, 0.0);
    // The hue value wraps by one step of 360: 350 + 300 lands where 290 does.
    EXPECT_EQ(CImageEnhance::HlsValue(0.2, 0.8, 650.0 - 360.0), CImageEnhance::HlsValue(0.2, 0.8, 290.0));
    // The routine itself has to add 360 here. Without that, −30 would fall on the rising part
    // below 60 and give 0.6 × −0.5 + 0.2 = −0.1 in place of 0.2.
    EXPECT_EQ(CImageEnhance::HlsValue(0.2, 0.8, -30.0), CImageEnhance::HlsValue(0.2, 0.8, 330.0));
    // Pure colours go round the circle and back exactly: six steps of 60 degrees.
    const Rgb pure[] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255}, {255, 0, 255}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Hls(pure[i], 60, 0, 0), pure[(i + 1) % 6]) << i;
        // Adding 5 modulo 6 steps one colour back without a negative index.
        EXPECT_EQ(Hls(pure[i], -60, 0, 0), pure[(i + 5) % 6]) << i;
        EXPECT_EQ(Hls(Hls(pure[i], 120, 0, 0), -120, 0, 0), pure[i]) << i;
    }
}

namespace {
// The adjustment of one pixel written from the formulas of the HLS model as the routine is
// defined: bytes to doubles by 0.00392156862745098, red wins ties, then green; lightness, then
// saturation, then the hue turn; back through the two-value form, each channel truncated toward
// zero and clamped. The lightness change is taken as a fraction first (kL × 0.01), so that +100
// reaches white exactly; white has no saturation.
Rgb HlsByFormula(Rgb c, int dh, int kL, int kS) {
    dh = std::clamp(dh, -180, 180);
    kL = std::clamp(kL, -100, 100);
    kS = std::clamp(kS, -100, 100);
    // A turn of −180 becomes 180 and −1 becomes 359. The sum with the hue thus stays below 720,
    // and one subtraction of 360 is enough later on.
    if (dh < 0) dh += 360;
    const double R = c.r * 0.00392156862745098, G = c.g * 0.00392156862745098, B = c.b * 0.00392156862745098;
    const double mx = std::max(R, std::max(G, B)), mn = std::min(R, std::min(G, B));
    // These defaults stand for a grey. They also keep the divisions below out of reach when the
    // largest and smallest channels are equal.
    double L = (mx + mn) * 0.5, S = 0.0, H = -1.0;
    if (mx != mn) {
        const double d = mx - mn;
        S = L < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
        // Red as the largest channel gives −1 to 1, green 1 to 3 and blue 3 to 5, in steps of 60
        // degrees. The order of the tests settles ties, so yellow counts as red: (1 − 0) / 1 = 1,
        // that is 60 degrees.
        H = R == mx ? (G - B) / d : G == mx ? 2.0 - (R - B) / d : (R - G) / d + 4.0;
        H *= 60.0;
        if (H < 0.0) H += 360.0;
        else if (H > 360.0) H -= 360.0;
    }
    if (kL > 0) L = (1.0 - L) * (kL * 0.01) + L;
    else if (kL < 0) L = (kL * 0.01 + 1.0) * L;
    L = L < 0.0 ? 0.0 : L > 1.0 ? 1.0 : L;
    if (kS < 0) S = (kS * 0.01 + 1.0) * S;
    else if (kS > 0) S = (1.0 - S) * kS * 0.01 + S;
    if (L == 1.0) S = 0.0;
    // A grey has no hue to turn. Adding the change to −1 would destroy the marker and give the
    // pixel a tint that depends on the hue setting.
    if (H != -1.0) {
        H += dh;
        if (H >= 360.0) H -= 360.0;
    }
    // The upper and lower channel levels. Pure red has L 0.5 and S 1, so they are 1 and 0; with S
    // 0 both equal L and all channels come out the same.
    const double m2 = L <= 0.5 ? (S + 1.0) * L : (L + S) - L * S, m1 = 2.0 * L - m2;
    auto value = [&](double h) {
        // The callers pass the hue plus or minus 120, so h lies between −121 and 480 and one step
        // of 360 brings it into range.
        if (h > 360.0) h -= 360.0;
        else if (h < 0.0) h += 360.0;
        // One channel over the circle: it rises up to 60 degrees, stays at the upper level up to
        // 180, falls until 240 and stays at the lower level for the rest.
        const double v = h < 60.0    ? (m2 - m1) * h * 0.016666666666666666 + m1
                         : h < 180.0 ? m2
                         : h < 240.0 ? (m2 - m1) * (240.0 - h) * 0.016666666666666666 + m1
                                     : m1;
        // The value is clamped while still a double, since converting one outside the byte range
        // is undefined.
        const double t = std::trunc(v * 255.0);
        return uint8_t(t <= 0.0 ? 0.0 : t >= 255.0 ? 255.0 : t);
    };
    // The three channels read the same curve 120 degrees apart. Pure red at hue 0 gives 120 for
    // red (upper level), 0 for green and 240 for blue (both lower level).
    return Rgb{value(H + 120.0), value(H), value(H - 120.0)};
}
} // namespace

// Rows of many pixels (the routine works on several at once where the processor allows) give
// every colour of a dense table exactly what the formulas give it, for changes across their
// ranges, clamped ones included.
TEST(ImageEnhanceHls, RowsEqualTheFormulaOnATableOfColours) {
    std::vector<int> levels;
    for (int v = 0; v < 256; v += 5) levels.push_back(v);
    // The multiples of 5 give 52 levels. These eight add values next to both ends and around the
    // middle, where the lightness formula changes its branch at 0.5.
    for (int v : {1, 2, 3, 4, 126, 127, 129, 254}) levels.push_back(v);
    Band r, g, b;
    for (int rv : levels)
        for (int gv : levels)
            for (int bv : levels) {
                r.push_back(uint8_t(rv));
                g.push_back(uint8_t(gv));
                b.push_back(uint8_t(bv));
            }
    const int w = 61; // no lane count divides it: rows end in a remainder
    // 60 levels give 216000 colours and 3540 full rows of 61. The last 60 colours do not fill a
    // row and are left out, which is why the loop below runs to w × h and not to the size of the
    // band.
    const int h = int(r.size() / w);
    struct Change {
        int hue, light, sat;
    } const changes[] = {{60, 10, 20},   {-130, 45, -35}, {180, -100, 100}, {0, 0, 0},      {1, -37, 73},
                         {-1, 100, -100}, {179, 3, 0},    {-180, -1, 1},    {500, 250, -250}, {90, 0, 55}};
    for (const Change& c : changes) {
        // The routine changes its bands in place, so every change starts from fresh copies while
        // r, g and b stay the reference input.
        Band r1 = r, g1 = g, b1 = b;
        CImageEnhance::AdjustHls(r1.data(), g1.data(), b1.data(), w, h, c.hue, c.light, c.sat, nullptr);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            const Rgb in{r[i], g[i], b[i]};
            ASSERT_EQ((Rgb{r1[i], g1[i], b1[i]}), HlsByFormula(in, c.hue, c.light, c.sat))
                << in << " change " << c.hue << " " << c.light << " " << c.sat;
        }
    }
    // Every colour once, for the changes the benchmark uses.
    const size_t colours = size_t(1) << 24;
    Band r2(colours), g2(colours), b2(colours);
    for (size_t i = 0; i < colours; ++i) {
        r2[i] = uint8_t(i >> 16);
        g2[i] = uint8_t(i >> 8);
        b2[i] = uint8_t(i);
    }
    // Input and output are kept side by side, six bands of 16 MB each.
    Band r3 = r2, g3 = g2, b3 = b2;
    CImageEnhance::AdjustHls(r3.data(), g3.data(), b3.data(), 4096, 4096, 60, 10, 20, nullptr);
    for (size_t i = 0; i < colours; ++i) {
        const Rgb in{r2[i], g2[i], b2[i]};
        ASSERT_EQ((Rgb{r3[i], g3[i], b3[i]}), HlsByFormula(in, 60, 10, 20)) << in;
    }
}

// Bands that overlap by part of a row are taken pixel by pixel, as one pixel after another.
TEST(ImageEnhanceHls, OverlappingBandsGoPixelByPixel) {
    // The bands start at offsets 0, 1 and 3 and hold 32 pixels, so the highest index used is 31 +
    // 3 = 34 and fits into the 40 bytes.
    Band buf(40);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 37 + 11);
    // One pixel's green byte is the red byte of the next. The expected buffer is therefore built
    // with single-pixel calls in rising order, each reading what the one before has written.
    Band want = buf;
    for (size_t i = 0; i < 32; ++i)
        CImageEnhance::AdjustHls(&want[i], &want[i + 1], &want[i + 3], 1, 1, 40, 5, 10, nullptr);
    CImageEnhance::AdjustHls(buf.data(), buf.data() + 1, buf.data() + 3, 32, 1, 40, 5, 10, nullptr);
    EXPECT_EQ(buf, want);
}

TEST(ImageEnhanceHls, OneBufferEndsBlueAndRegionTwinKeepsOutside) {
    uint8_t one = 200;
    CImageEnhance::AdjustHls(&one, &one, &one, 1, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(one, 200); // a grey stays itself through both conversions
    const int w = 9, h = 5;
    Band r(w * h), g(w * h), b(w * h);
    // Each band runs at its own pace, so neighbouring pixels differ in hue as well as lightness.
    // The factor 11 goes past 255 and wraps in the cast.
    for (int i = 0; i < w * h; ++i) {
        r[size_t(i)] = uint8_t(i * 5);
        g[size_t(i)] = uint8_t(255 - i * 3);
        b[size_t(i)] = uint8_t(i * 11);
    }
    Band r1 = r, g1 = g, b1 = b, r2 = r, g2 = g, b2 = b;
    CImageEnhance::AdjustHls(r1.data(), g1.data(), b1.data(), w, h, 33, 20, -40, nullptr);
    // The ellipse fills the box of the 9 × 5 band placed at (10, 20), so the corners of the band
    // stay outside it and both sides of the check occur.
    const CPixelRegion rgn = CPixelRegion::FromEllipse({10, 20, 10 + w, 20 + h});
    const PixelPoint at{10, 20};
    int steps = 0;
    CImageEnhance::AdjustHlsInRegion(r2.data(), g2.data(), b2.data(), w, h, 33, 20, -40, &rgn, &at,
                                     [&] { ++steps; });
    EXPECT_EQ(steps, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            // Membership is worked out once per pixel and applied to all three bands, since a
            // pixel has to change in every channel or in none.
            const bool in = rgn.Contains(10 + x, 20 + y);
            EXPECT_EQ(r2[i], in ? r1[i] : r[i]);
            EXPECT_EQ(g2[i], in ? g1[i] : g[i]);
            EXPECT_EQ(b2[i], in ? b1[i] : b[i]);
        }
}
