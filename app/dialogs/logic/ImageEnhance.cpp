#include "ImageEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARON_X86 1
#else
#define TESSARON_X86 0
#endif

// The pixel code relies on plain IEEE double arithmetic in the order the formulas are written:
// the build turns off contraction into fused multiply-add and fast-math for every target.

#define ENH_INLINE [[gnu::always_inline]] inline

// The vector helpers below are inlined into their callers; the note about the argument-passing
// ABI of wide vectors does not concern them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

CImageEnhance::~CImageEnhance() = default;

namespace {

using RowProgress = CImageEnhance::RowProgress;

void Step(const RowProgress& progress) {
    if (progress) progress();
}

// ---------------------------------------------------------------------------------------------
// Table lookup over a run of bytes

void MapLutScalar(uint8_t* p, size_t n, const uint8_t* lut) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        uint64_t r = 0;
        for (int b = 0; b < 8; ++b) r |= uint64_t(lut[(v >> (8 * b)) & 0xff]) << (8 * b);
        std::memcpy(p + i, &r, 8);
    }
    for (; i < n; ++i) p[i] = lut[p[i]];
}

#if TESSARON_X86
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i LookUp64(__m512i v, __m512i t0, __m512i t1,
                                                                             __m512i t2, __m512i t3) {
    const __m512i lo = _mm512_permutex2var_epi8(t0, v, t1);
    const __m512i hi = _mm512_permutex2var_epi8(t2, v, t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi);
}

// 64 lookups per step: two 128-entry permutes (low 7 bits of the index) and a blend on the top bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapLutVbmi(uint8_t* p, size_t n, const uint8_t* lut) {
    const __m512i t0 = _mm512_loadu_si512(lut);
    const __m512i t1 = _mm512_loadu_si512(lut + 64);
    const __m512i t2 = _mm512_loadu_si512(lut + 128);
    const __m512i t3 = _mm512_loadu_si512(lut + 192);
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        const __m512i a = _mm512_loadu_si512(p + i);
        const __m512i b = _mm512_loadu_si512(p + i + 64);
        _mm512_storeu_si512(p + i, LookUp64(a, t0, t1, t2, t3));
        _mm512_storeu_si512(p + i + 64, LookUp64(b, t0, t1, t2, t3));
    }
    for (; i + 64 <= n; i += 64) _mm512_storeu_si512(p + i, LookUp64(_mm512_loadu_si512(p + i), t0, t1, t2, t3));
    if (i < n) {
        const __mmask64 m = (__mmask64(1) << (n - i)) - 1; // n - i < 64
        const __m512i v = _mm512_maskz_loadu_epi8(m, p + i);
        _mm512_mask_storeu_epi8(p + i, m, LookUp64(v, t0, t1, t2, t3));
    }
}

// 32 lookups per step: sixteen 16-entry shuffles, each kept where the high nibble matches.
__attribute__((target("avx2"))) void MapLutAvx2(uint8_t* p, size_t n, const uint8_t* lut) {
    __m256i tab[16];
    for (int h = 0; h < 16; ++h) tab[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lut + 16 * h)));
    const __m256i lowMask = _mm256_set1_epi8(0x0f);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i lo = _mm256_and_si256(v, lowMask);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowMask);
        __m256i r = _mm256_setzero_si256();
        for (int h = 0; h < 16; ++h) {
            const __m256i sel = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(char(h)));
            r = _mm256_or_si256(r, _mm256_and_si256(sel, _mm256_shuffle_epi8(tab[h], lo)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), r);
    }
    for (; i < n; ++i) p[i] = lut[p[i]];
}
#endif

using MapFn = void (*)(uint8_t*, size_t, const uint8_t*);

MapFn PickMap() {
#if TESSARON_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) return MapLutVbmi;
    if (__builtin_cpu_supports("avx2")) return MapLutAvx2;
#endif
    return MapLutScalar;
}

void MapLut(uint8_t* p, size_t n, const uint8_t* lut) {
    static const MapFn fn = PickMap();
    if (n) fn(p, n, lut);
}

// ---------------------------------------------------------------------------------------------
// Walking a band, whole or inside a region

bool BandOk(const void* buffer, int width, int height) { return buffer && width > 0 && height > 0; }

// Whole band: every row's pixels, progress after each row. A width below 1 gives rows without
// pixels (still reported); a null buffer or a height below 1 does nothing.
template <class Fn>
void ForEachRow(uint8_t* buffer, int width, int height, const RowProgress& progress, Fn&& fn) {
    if (!buffer || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        if (width > 0) fn(buffer + size_t(y) * size_t(width), size_t(width));
        Step(progress);
    }
}

// The spans of buffer row y (raster row offset.y + y) that fall in the columns [lo, hi), as
// buffer columns, handed to fn(x0, x1).
template <class Fn>
void ForEachSpanInRow(const CPixelRegion& region, const PixelPoint& offset, int y, int64_t lo, int64_t hi, Fn&& fn) {
    const int64_t ry = int64_t(offset.y) + y;
    if (ry < INT32_MIN || ry > INT32_MAX) return;
    const CPixelRegion::Row row = region.SpansAtRow(int32_t(ry));
    for (size_t k = 0; k < row.count; ++k) {
        const int64_t x0 = std::max<int64_t>(int64_t(row.spans[k].left) - offset.x, lo);
        const int64_t x1 = std::min<int64_t>(int64_t(row.spans[k].right) - offset.x, hi);
        if (x0 < x1) fn(size_t(x0), size_t(x1));
    }
}

template <class Fn>
void ForEachRegionRun(uint8_t* buffer, int width, int height, const CPixelRegion* region, const PixelPoint* offset,
                      const RowProgress& progress, Fn&& fn) {
    if (!buffer || !region || !offset || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        if (width > 0) {
            uint8_t* row = buffer + size_t(y) * size_t(width);
            ForEachSpanInRow(*region, *offset, y, 0, width, [&](size_t x0, size_t x1) { fn(row + x0, x1 - x0); });
        }
        Step(progress);
    }
}

void MapBand(uint8_t* buffer, int width, int height, const uint8_t* lut, const RowProgress& progress) {
    if (!buffer || height <= 0) return;
    if (width > 0 && !progress) {
        // No one to tell: one run over the whole buffer.
        MapLut(buffer, size_t(width) * size_t(height), lut);
        return;
    }
    ForEachRow(buffer, width, height, progress, [&](uint8_t* p, size_t n) { MapLut(p, n, lut); });
}

void MapRegion(uint8_t* buffer, int width, int height, const uint8_t* lut, const CPixelRegion* region,
               const PixelPoint* offset, const RowProgress& progress) {
    ForEachRegionRun(buffer, width, height, region, offset, progress, [&](uint8_t* p, size_t n) { MapLut(p, n, lut); });
}

// Steps the progress once per row without touching pixels (routines whose parameters leave the
// band unchanged still report their rows, as a pass over it would).
void StepRows(const void* buffer, int height, const RowProgress& progress) {
    if (!buffer || height <= 0 || !progress) return;
    for (int y = 0; y < height; ++y) progress();
}

// ---------------------------------------------------------------------------------------------
// Mapping tables of the point routines, each entry computed with the routine's own formula

void InvertTable(uint8_t* t) {
    for (int v = 0; v < 256; ++v) t[v] = uint8_t(255 - v);
}

// False when the parameters leave every pixel unchanged (high not above the raised lower bound).
bool LogTable(uint8_t* t, int high, int low) {
    const int l = low < 1 ? 1 : low;
    if (high <= l) return false;
    const double a = std::log(double(l));
    const double s = 255.0 / (std::log(double(high)) - a);
    for (int v = 0; v < 256; ++v) {
        if (v < l) {
            t[v] = 0;
            continue;
        }
        const double r = (std::log(double(v)) - a) * s;
        t[v] = r > 255.0 ? 255 : uint8_t(std::trunc(r));
    }
    return true;
}

bool LinearTable(uint8_t* t, int high, int low) {
    if (high == low) return false;
    for (int v = 0; v < 256; ++v) {
        if (v < low)
            t[v] = 0;
        else if (v <= high)
            t[v] = uint8_t((int64_t(v - int64_t(low)) * 255) / (int64_t(high) - low));
        else
            t[v] = 255;
    }
    return true;
}

// Turns the histogram into the equalisation table; false when it holds no count.
bool EqualizeTable(uint8_t* t, uint32_t* hist) {
    // Cumulative sums in 64 bits: a band of more than 2^32 pixels must not wrap the total.
    uint64_t cum[256];
    uint64_t run = 0;
    for (int i = 0; i < 256; ++i) {
        run += hist[i];
        cum[i] = run;
    }
    const uint64_t n = cum[255];
    if (n == 0) {
        for (int i = 0; i < 256; ++i) hist[i] = 0;
        return false;
    }
    for (int i = 0; i < 256; ++i) {
        const double e = std::trunc(double(cum[i]) * 255.0 / double(n) + 0.5);
        const uint32_t v = e >= 255.0 ? 255u : uint32_t(e);
        hist[i] = v;
        t[i] = uint8_t(v);
    }
    return true;
}

void LightenTable(uint8_t* t, int k) {
    for (int v = 0; v < 256; ++v) {
        double r;
        if (k >= 0)
            r = double(int64_t(255 - v) * k) * 0.01 + v;
        else
            r = v * (1.0 + k * 0.01);
        // k outside −100..100 would leave the byte range: clamp rather than wrap.
        r = std::trunc(r);
        t[v] = r <= 0.0 ? 0 : (r >= 255.0 ? 255 : uint8_t(r));
    }
}

void LutTable(uint8_t* t, const int32_t* table) {
    for (int v = 0; v < 256; ++v) t[v] = uint8_t(uint32_t(table[v]) & 0xffu);
}

// ---------------------------------------------------------------------------------------------
// 3×3 filters
//
// Each filter has a scalar rule (used for runs shorter than one block) and a block rule that
// computes a run of pixels at once with the compiler's vector types; the block rule is compiled
// twice, for the base instruction set and for AVX2, and the faster one is picked at run time.
// Blocks may overlap at the end of a run: every output is computed from the source only, so
// computing a pixel twice gives the same value.

typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef int16_t i16x16 __attribute__((vector_size(32)));
typedef uint8_t u8x4 __attribute__((vector_size(4)));
typedef int32_t i32x4 __attribute__((vector_size(16)));
typedef double f64x4 __attribute__((vector_size(32)));

struct Rows {
    const uint8_t* n; // row above
    const uint8_t* c; // the row
    const uint8_t* s; // row below
};

ENH_INLINE i16x16 Load16(const uint8_t* p) {
    u8x16 v;
    std::memcpy(&v, p, 16);
    return __builtin_convertvector(v, i16x16);
}

ENH_INLINE i16x16 VMax(i16x16 a, i16x16 b) {
    const i16x16 m = a > b;
    return (a & m) | (b & ~m);
}

ENH_INLINE i16x16 VMin(i16x16 a, i16x16 b) {
    const i16x16 m = a < b;
    return (a & m) | (b & ~m);
}

ENH_INLINE void Store16(uint8_t* p, i16x16 v) {
    const u8x16 b = __builtin_convertvector(v, u8x16);
    std::memcpy(p, &b, 16);
}

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Integer kernel given by nine weights, top row first, each row west to east.
template <int W0, int W1, int W2, int W3, int W4, int W5, int W6, int W7, int W8>
struct IntKernel {
    static constexpr int kBlock = 16;
    static constexpr int w[9] = {W0, W1, W2, W3, W4, W5, W6, W7, W8};

    static uint8_t Scalar(const Rows& r, size_t x, double) {
        const uint8_t* rows[3] = {r.n, r.c, r.s};
        int sum = 0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) sum += w[3 * j + i] * rows[j][x + size_t(i) - 1];
        return Clamp255(sum);
    }

    template <int I>
    ENH_INLINE static void Add(i16x16& sum, const Rows& r, size_t x) {
        if constexpr (w[I] != 0) {
            const uint8_t* row = I < 3 ? r.n : (I < 6 ? r.c : r.s);
            const i16x16 v = Load16(row + x + (I % 3) - 1);
            if constexpr (w[I] == 1)
                sum += v;
            else if constexpr (w[I] == -1)
                sum -= v;
            else
                sum += v * int16_t(w[I]);
        }
    }

    ENH_INLINE static void Block(uint8_t* d, const Rows& r, size_t x, double) {
        i16x16 sum = {};
        Add<0>(sum, r, x);
        Add<1>(sum, r, x);
        Add<2>(sum, r, x);
        Add<3>(sum, r, x);
        Add<4>(sum, r, x);
        Add<5>(sum, r, x);
        Add<6>(sum, r, x);
        Add<7>(sum, r, x);
        Add<8>(sum, r, x);
        const i16x16 zero = {};
        const i16x16 top = zero + 255;
        Store16(d + x, VMin(VMax(sum, zero), top));
    }
};

using LaplaceK = IntKernel<0, -1, 0, -1, 5, -1, 0, -1, 0>;
using PrewittK = IntKernel<2, 1, 0, 1, 1, -1, 0, -1, -2>;
using SobelK = IntKernel<2, 2, 0, 2, 1, -2, 0, -2, -2>;
using RobertsK = IntKernel<0, 0, 0, 0, 2, 1, 0, -1, -1>;

// Kirsch: with the eight outer pixels in ring order and T their sum, compass mask k sums to
// 15·C − 3·T + 8·A_k, A_k being the sum of its three adjacent pixels; the largest sum therefore
// comes from the largest A_k.
struct KirschK {
    static constexpr int kBlock = 16;

    static uint8_t Scalar(const Rows& r, size_t x, double) {
        const int ring[8] = {r.n[x - 1], r.n[x], r.n[x + 1], r.c[x + 1], r.s[x + 1], r.s[x], r.s[x - 1], r.c[x - 1]};
        int t = 0;
        for (int v : ring) t += v;
        int best = 0;
        for (int k = 0; k < 8; ++k) best = std::max(best, ring[k] + ring[(k + 1) % 8] + ring[(k + 2) % 8]);
        int sum = 15 * r.c[x] - 3 * t + 8 * best;
        if (sum < 0) sum = 0;
        const int q = sum / 15;
        return uint8_t(q > 255 ? 255 : q);
    }

    ENH_INLINE static void Block(uint8_t* d, const Rows& r, size_t x, double) {
        const i16x16 a = Load16(r.n + x - 1), b = Load16(r.n + x), c = Load16(r.n + x + 1);
        const i16x16 e = Load16(r.c + x + 1), f = Load16(r.s + x + 1), g = Load16(r.s + x);
        const i16x16 h = Load16(r.s + x - 1), i = Load16(r.c + x - 1), centre = Load16(r.c + x);
        const i16x16 ab = a + b, cd = c + e, ef = f + g, gh = h + i;
        const i16x16 t = ab + cd + ef + gh;
        i16x16 best = ab + c;
        best = VMax(best, b + cd);
        best = VMax(best, cd + f);
        best = VMax(best, e + ef);
        best = VMax(best, ef + h);
        best = VMax(best, g + gh);
        best = VMax(best, gh + a);
        best = VMax(best, i + ab);
        const i16x16 zero = {};
        i16x16 sum = centre * int16_t(15) - t * int16_t(3) + best * int16_t(8);
        sum = VMax(sum, zero);
        Store16(d + x, VMin(sum / int16_t(15), zero + 255));
    }
};

// Sharpen with m = 9k − 1: (C·m − NW − N − NE − W − E − SW − S − SE) × 0.1111111111111111, the
// subtractions done one by one in double precision in this order, as the formula reads.
constexpr double kNinth = 0.1111111111111111;

struct SharpenK {
    static constexpr int kBlock = 4;

    static uint8_t Scalar(const Rows& r, size_t x, double m) {
        double v = r.c[x] * m;
        v -= r.n[x - 1];
        v -= r.n[x];
        v -= r.n[x + 1];
        v -= r.c[x - 1];
        v -= r.c[x + 1];
        v -= r.s[x - 1];
        v -= r.s[x];
        v -= r.s[x + 1];
        v *= kNinth;
        if (v > 255.0) v = 255.0;
        if (v < 0.0) v = 0.0;
        return uint8_t(v);
    }

    ENH_INLINE static f64x4 Load4(const uint8_t* p) {
        u8x4 v;
        std::memcpy(&v, p, 4);
        return __builtin_convertvector(__builtin_convertvector(v, i32x4), f64x4);
    }

    ENH_INLINE static void Block(uint8_t* d, const Rows& r, size_t x, double m) {
        f64x4 v = Load4(r.c + x) * m;
        v -= Load4(r.n + x - 1);
        v -= Load4(r.n + x);
        v -= Load4(r.n + x + 1);
        v -= Load4(r.c + x - 1);
        v -= Load4(r.c + x + 1);
        v -= Load4(r.s + x - 1);
        v -= Load4(r.s + x);
        v -= Load4(r.s + x + 1);
        v *= kNinth;
        const f64x4 zero = {};
        const f64x4 top = zero + 255.0;
        v = v > top ? top : v;
        v = v < zero ? zero : v;
        const i32x4 q = __builtin_convertvector(v, i32x4);
        const u8x4 b = __builtin_convertvector(q, u8x4);
        std::memcpy(d + x, &b, 4);
    }
};

// Computes the destination pixels [x0, x1) of one row; 1 <= x0 and x1 <= width - 1.
template <class K>
ENH_INLINE void RunImpl(uint8_t* d, const Rows& r, size_t x0, size_t x1, double m) {
    constexpr size_t B = K::kBlock;
    size_t x = x0;
    if (x1 - x0 >= B) {
        for (; x + B <= x1; x += B) K::Block(d, r, x, m);
        if (x < x1) K::Block(d, r, x1 - B, m);
    } else {
        for (; x < x1; ++x) d[x] = K::Scalar(r, x, m);
    }
}

using RunFn = void (*)(uint8_t*, const Rows&, size_t, size_t, double);

template <class K>
void RunBase(uint8_t* d, const Rows& r, size_t x0, size_t x1, double m) {
    RunImpl<K>(d, r, x0, x1, m);
}

#if TESSARON_X86
template <class K>
__attribute__((target("avx2"))) void RunAvx2(uint8_t* d, const Rows& r, size_t x0, size_t x1, double m) {
    RunImpl<K>(d, r, x0, x1, m);
}
#endif

template <class K>
RunFn PickRun() {
#if TESSARON_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return RunAvx2<K>;
#endif
    return RunBase<K>;
}

bool Overlap(const uint8_t* a, const uint8_t* b, size_t n) {
    const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + n && pb < pa + n;
}

// The common frame of the filters: copy, then the inner rows (all inner pixels, or those in the
// region), progress after every inner row.
template <class K>
void Filter(uint8_t* dest, const uint8_t* source, int width, int height, double m, const CPixelRegion* region,
            const PixelPoint* offset, bool useRegion, const RowProgress& progress) {
    static const RunFn run = PickRun<K>();
    if (!BandOk(dest, width, height) || !source) return;
    if (useRegion && (!region || !offset)) return;
    const size_t w = size_t(width), total = w * size_t(height);
    if (Overlap(dest, source, total)) return;
    std::memcpy(dest, source, total);
    if (height < 3) return;
    for (int y = 1; y <= height - 2; ++y) {
        if (width >= 3) {
            const size_t at = size_t(y) * w;
            const Rows rows{source + at - w, source + at, source + at + w};
            uint8_t* d = dest + at;
            if (!useRegion) {
                run(d, rows, 1, w - 1, m);
            } else {
                ForEachSpanInRow(*region, *offset, y, 1, int64_t(width) - 1,
                                 [&](size_t x0, size_t x1) { run(d, rows, x0, x1, m); });
            }
        }
        Step(progress);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Point routines

void CImageEnhance::Invert(uint8_t* buffer, int width, int height, const RowProgress& progress) {
    uint8_t t[256];
    InvertTable(t);
    MapBand(buffer, width, height, t, progress);
}

void CImageEnhance::InvertInRegion(uint8_t* buffer, int width, int height, const RowProgress& progress,
                                   const CPixelRegion* region, const PixelPoint* offset) {
    uint8_t t[256];
    InvertTable(t);
    MapRegion(buffer, width, height, t, region, offset, progress);
}

void CImageEnhance::GetHistogramRange(const uint32_t* histogram, int* high, int* low) {
    if (!histogram || !high || !low) return;
    int hi = 0, lo = 255;
    for (int i = 0; i < 256; ++i) {
        if (histogram[i] == 0) continue;
        hi = std::max(hi, i);
        lo = std::min(lo, i);
    }
    *high = hi;
    *low = lo;
}

void CImageEnhance::GetClipRange(const uint32_t* histogram, int* high, int* low, int lowPercent, int highPercent,
                                 int total) {
    if (!histogram || !high || !low) return;
    *low = 0;
    *high = 255;
    if (total <= 0) return; // no pixel counted: no percentage to walk
    double sum = 0.0;
    for (int i = 0; i < 256; ++i) {
        sum += histogram[i];
        // Kept as a double: a total smaller than the counts must not overflow a conversion.
        const double p = std::trunc(sum * 100.0 / double(total));
        if (p < lowPercent) {
            *low = i;
        } else if (p > highPercent) {
            *high = i;
            break;
        }
    }
}

void CImageEnhance::LogTransform(uint8_t* buffer, int width, int height, int high, int low,
                                 const RowProgress& progress) {
    uint8_t t[256];
    if (LogTable(t, high, low))
        MapBand(buffer, width, height, t, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::LogTransformInRegion(uint8_t* buffer, int width, int height, int high, int low,
                                         const CPixelRegion* region, const PixelPoint* offset,
                                         const RowProgress& progress) {
    uint8_t t[256];
    if (!region || !offset) return;
    if (LogTable(t, high, low))
        MapRegion(buffer, width, height, t, region, offset, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::LinearStretch(uint8_t* buffer, int width, int height, int high, int low,
                                  const RowProgress& progress) {
    uint8_t t[256];
    if (LinearTable(t, high, low))
        MapBand(buffer, width, height, t, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::LinearStretchInRegion(uint8_t* buffer, int width, int height, int high, int low,
                                          const CPixelRegion* region, const PixelPoint* offset,
                                          const RowProgress& progress) {
    uint8_t t[256];
    if (!region || !offset) return;
    if (LinearTable(t, high, low))
        MapRegion(buffer, width, height, t, region, offset, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::Equalize(uint8_t* buffer, uint32_t* histogram, int width, int height,
                             const RowProgress& progress) {
    if (!histogram || !buffer) return;
    uint8_t t[256];
    if (EqualizeTable(t, histogram))
        MapBand(buffer, width, height, t, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::EqualizeInRegion(uint8_t* buffer, uint32_t* histogram, int width, int height,
                                     const CPixelRegion* region, const PixelPoint* offset,
                                     const RowProgress& progress) {
    if (!histogram || !buffer || !region || !offset) return;
    uint8_t t[256];
    if (EqualizeTable(t, histogram))
        MapRegion(buffer, width, height, t, region, offset, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::EqualizeInRegion(uint8_t* buffer, uint32_t* histogram, int width, int height, uint32_t,
                                     const CPixelRegion* region, const PixelPoint* offset,
                                     const RowProgress& progress) {
    EqualizeInRegion(buffer, histogram, width, height, region, offset, progress);
}

void CImageEnhance::Lighten(uint8_t* buffer, int width, int height, int k, const RowProgress& progress) {
    uint8_t t[256];
    LightenTable(t, k);
    MapBand(buffer, width, height, t, progress);
}

void CImageEnhance::LightenInRegion(uint8_t* buffer, int width, int height, int k, const CPixelRegion* region,
                                    const PixelPoint* offset, const RowProgress& progress) {
    uint8_t t[256];
    LightenTable(t, k);
    MapRegion(buffer, width, height, t, region, offset, progress);
}

void CImageEnhance::ApplyLut(uint8_t* buffer, int width, int height, const int32_t* table,
                             const RowProgress& progress) {
    if (!table) return;
    uint8_t t[256];
    LutTable(t, table);
    MapBand(buffer, width, height, t, progress);
}

void CImageEnhance::ApplyLutInRegion(uint8_t* buffer, int width, int height, const int32_t* table,
                                     const CPixelRegion* region, const PixelPoint* offset,
                                     const RowProgress& progress) {
    if (!table) return;
    uint8_t t[256];
    LutTable(t, table);
    MapRegion(buffer, width, height, t, region, offset, progress);
}

// ---------------------------------------------------------------------------------------------
// Filters

void CImageEnhance::Sharpen(uint8_t* dest, const uint8_t* source, int width, int height, double k,
                            const RowProgress& progress) {
    if (!std::isfinite(k)) return;
    Filter<SharpenK>(dest, source, width, height, 9.0 * k - 1.0, nullptr, nullptr, false, progress);
}

void CImageEnhance::SharpenInRegion(uint8_t* dest, const uint8_t* source, int width, int height, double k,
                                    const CPixelRegion* region, const PixelPoint* offset,
                                    const RowProgress& progress) {
    if (!std::isfinite(k)) return;
    Filter<SharpenK>(dest, source, width, height, 9.0 * k - 1.0, region, offset, true, progress);
}

#define TESSARON_EDGE_FILTER(Name, K)                                                                          \
    void CImageEnhance::Name(uint8_t* dest, const uint8_t* source, int width, int height,                     \
                             const RowProgress& progress) {                                                   \
        Filter<K>(dest, source, width, height, 0.0, nullptr, nullptr, false, progress);                       \
    }                                                                                                          \
    void CImageEnhance::Name##InRegion(uint8_t* dest, const uint8_t* source, int width, int height,           \
                                       const CPixelRegion* region, const PixelPoint* offset,                  \
                                       const RowProgress& progress) {                                         \
        Filter<K>(dest, source, width, height, 0.0, region, offset, true, progress);                          \
    }

TESSARON_EDGE_FILTER(Laplace, LaplaceK)
TESSARON_EDGE_FILTER(Kirsch, KirschK)
TESSARON_EDGE_FILTER(Prewitt, PrewittK)
TESSARON_EDGE_FILTER(Sobel, SobelK)
TESSARON_EDGE_FILTER(Roberts, RobertsK)

#undef TESSARON_EDGE_FILTER
