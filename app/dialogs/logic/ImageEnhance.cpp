#include "ImageEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>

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
#pragma GCC diagnostic ignored "-Wpsabi"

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

// 32 lookups per step: each of the sixteen 16-entry rows of the table is looked up by the low
// nibble, then a tree of byte blends keyed on bits 4, 5, 6 and 7 of the pixel picks the row.
// (The blend looks at bit 7 of each mask byte; shifting the pixel left brings bit 4, 5 or 6 there.)
__attribute__((target("avx2"))) void MapLutAvx2(uint8_t* p, size_t n, const uint8_t* lut) {
    __m256i tab[16];
    for (int h = 0; h < 16; ++h)
        tab[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lut + 16 * h)));
    const __m256i lowMask = _mm256_set1_epi8(0x0f);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i lo = _mm256_and_si256(v, lowMask);
        const __m256i b4 = _mm256_slli_epi16(v, 3), b5 = _mm256_slli_epi16(v, 2), b6 = _mm256_slli_epi16(v, 1);
        __m256i half[2];
        for (int k = 0; k < 2; ++k) {
            const __m256i* t = tab + 8 * k;
            const __m256i a0 = _mm256_blendv_epi8(_mm256_shuffle_epi8(t[0], lo), _mm256_shuffle_epi8(t[1], lo), b4);
            const __m256i a1 = _mm256_blendv_epi8(_mm256_shuffle_epi8(t[2], lo), _mm256_shuffle_epi8(t[3], lo), b4);
            const __m256i a2 = _mm256_blendv_epi8(_mm256_shuffle_epi8(t[4], lo), _mm256_shuffle_epi8(t[5], lo), b4);
            const __m256i a3 = _mm256_blendv_epi8(_mm256_shuffle_epi8(t[6], lo), _mm256_shuffle_epi8(t[7], lo), b4);
            half[k] = _mm256_blendv_epi8(_mm256_blendv_epi8(a0, a1, b5), _mm256_blendv_epi8(a2, a3, b5), b6);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_blendv_epi8(half[0], half[1], v));
    }
    for (; i < n; ++i) p[i] = lut[p[i]];
}

struct LinearConsts {
    __m256i low, d, m, k255, sign;
};

__attribute__((target("avx2"), always_inline)) inline __m256i LinearHalf(__m128i bytes, const LinearConsts& c) {
    const __m256i t = _mm256_subs_epu16(_mm256_cvtepu8_epi16(bytes), c.low);
    const __m256i num = _mm256_mullo_epi16(t, c.k255);
    const __m256i q0 = _mm256_mulhi_epu16(num, c.m);
    const __m256i back = _mm256_mullo_epi16(q0, c.d);
    // q0 × d > num, compared as unsigned 16-bit values; true lanes are −1.
    const __m256i over = _mm256_cmpgt_epi16(_mm256_xor_si256(back, c.sign), _mm256_xor_si256(num, c.sign));
    return _mm256_min_epu16(_mm256_add_epi16(q0, over), c.k255);
}

__attribute__((target("avx2"))) void MapLinearAvx2(uint8_t* p, size_t n, const uint8_t* lut, int low, int d) {
    const LinearConsts c{_mm256_set1_epi16(int16_t(low)), _mm256_set1_epi16(int16_t(d)),
                         _mm256_set1_epi16(int16_t(uint16_t((65536 + d - 1) / d))), _mm256_set1_epi16(255),
                         _mm256_set1_epi16(int16_t(0x8000))};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i lo = LinearHalf(_mm256_castsi256_si128(v), c);
        const __m256i hi = LinearHalf(_mm256_extracti128_si256(v, 1), c);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), packed);
    }
    for (; i < n; ++i) p[i] = lut[p[i]];
}
#endif

using MapFn = void (*)(uint8_t*, size_t, const uint8_t*);

// Widest instruction set the code paths may use: the environment variable TESSARON_SIMD set to
// "base" or "avx2" caps it (the tests run every path that way); otherwise the processor decides.
int SimdCap() {
    const char* s = std::getenv("TESSARON_SIMD");
    if (!s) return 2;
    if (std::strcmp(s, "base") == 0) return 0;
    if (std::strcmp(s, "avx2") == 0) return 1;
    return 2;
}

MapFn PickMap() {
#if TESSARON_X86
    __builtin_cpu_init();
    const int cap = SimdCap();
    if (cap >= 2 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) return MapLutVbmi;
    if (cap >= 1 && __builtin_cpu_supports("avx2")) return MapLutAvx2;
#endif
    return MapLutScalar;
}

void MapLut(uint8_t* p, size_t n, const uint8_t* lut) {
    static const MapFn fn = PickMap();
    if (n) fn(p, n, lut);
}

// A point routine's mapping: its table, and for the linear stretch its bounds, which let
// processors without a full-byte permute compute the pixels instead of looking them up.
struct PointMap {
    uint8_t lut[256];
    int linearLow = -1; // >= 0 when the linear form below may be used
    int linearRange = 0;
};

using LinearFn = void (*)(uint8_t*, size_t, const uint8_t*, int, int);

LinearFn PickLinear() {
#if TESSARON_X86
    __builtin_cpu_init();
    const int cap = SimdCap();
    // With a full-byte permute the table is as fast; the arithmetic is for AVX2 alone.
    if (cap >= 2 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) return nullptr;
    if (cap >= 1 && __builtin_cpu_supports("avx2")) return MapLinearAvx2;
#endif
    return nullptr;
}

void MapPoint(uint8_t* p, size_t n, const PointMap& m) {
    static const LinearFn linear = PickLinear();
    if (linear && m.linearLow >= 0 && n >= 32)
        linear(p, n, m.lut, m.linearLow, m.linearRange);
    else
        MapLut(p, n, m.lut);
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

void MapBand(uint8_t* buffer, int width, int height, const PointMap& map, const RowProgress& progress) {
    if (!buffer || height <= 0) return;
    if (width > 0 && !progress) {
        // No one to tell: one run over the whole buffer.
        MapPoint(buffer, size_t(width) * size_t(height), map);
        return;
    }
    ForEachRow(buffer, width, height, progress, [&](uint8_t* p, size_t n) { MapPoint(p, n, map); });
}

void MapRegion(uint8_t* buffer, int width, int height, const PointMap& map, const CPixelRegion* region,
               const PixelPoint* offset, const RowProgress& progress) {
    ForEachRegionRun(buffer, width, height, region, offset, progress,
                     [&](uint8_t* p, size_t n) { MapPoint(p, n, map); });
}

// Steps the progress once per row without touching pixels (routines whose parameters leave the
// band unchanged still report their rows, as a pass over it would).
void StepRows(const void* buffer, int height, const RowProgress& progress) {
    if (!buffer || height <= 0 || !progress) return;
    for (int y = 0; y < height; ++y) progress();
}

// ---------------------------------------------------------------------------------------------
// Mapping tables of the point routines, each entry computed with the routine's own formula

// 255 − v is v with every bit flipped.
void InvertRun(uint8_t* p, size_t n) {
    typedef uint8_t u8x16v __attribute__((vector_size(16)));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        u8x16v v[4];
        std::memcpy(v, p + i, 64);
        for (auto& x : v) x = ~x;
        std::memcpy(p + i, v, 64);
    }
    for (; i < n; ++i) p[i] = uint8_t(~p[i]);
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

bool LinearTable(uint8_t* t, int high, int low, PointMap* map) {
    if (high == low) return false;
    // The span in 64 bits: bounds far apart (high = INT_MIN, say) must not wrap into a small
    // positive divisor for the arithmetic path.
    const int64_t span = int64_t(high) - int64_t(low);
    if (low >= 0 && high <= 255 && span >= 2) {
        map->linearLow = low;
        map->linearRange = int(span);
    }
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

// Sharpen with m = 9k − 1: (C·m − NW − N − NE − W − E − SW − S − SE) × 0.1111111111111111 in double
// precision, the subtractions one by one in this order as the formula reads. The block rule
// subtracts the integer sum S of the eight neighbours at once, which gives the same double: the
// terms are integers and C·m is a double, so while the running value stays at or above zero
// every partial difference is a multiple of the ulp of C·m no larger than C·m, hence exact; when
// the exact result is negative both ways end at or below zero and clamp to 0; and when C·m
// reaches 2^53 both ways clamp to 255.
constexpr double kNinth = 0.1111111111111111;

typedef int16_t i16x4 __attribute__((vector_size(8)));

struct SharpenK {
    static constexpr int kBlock = 16;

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

    ENH_INLINE static void Block(uint8_t* d, const Rows& r, size_t x, double m) {
        const i16x16 sum = Load16(r.n + x - 1) + Load16(r.n + x) + Load16(r.n + x + 1) + Load16(r.c + x - 1) +
                           Load16(r.c + x + 1) + Load16(r.s + x - 1) + Load16(r.s + x) + Load16(r.s + x + 1);
        const i16x16 centre = Load16(r.c + x);
        i16x4 s4[4], c4[4];
        std::memcpy(s4, &sum, sizeof s4);
        std::memcpy(c4, &centre, sizeof c4);
        const f64x4 zero = {};
        const f64x4 top = zero + 255.0;
        i32x4 q[4];
        for (int k = 0; k < 4; ++k) {
            f64x4 v = __builtin_convertvector(c4[k], f64x4) * m - __builtin_convertvector(s4[k], f64x4);
            v *= kNinth;
            v = v > top ? top : v;
            v = v < zero ? zero : v;
            q[k] = __builtin_convertvector(v, i32x4);
        }
        typedef int32_t i32x16 __attribute__((vector_size(64)));
        i32x16 all;
        std::memcpy(&all, q, sizeof all);
        const u8x16 b = __builtin_convertvector(all, u8x16);
        std::memcpy(d + x, &b, 16);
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
// AVX2 blocks of 32 pixels, written with intrinsics: widening loads, 16-bit sums, saturating packs.
#define ENH_AVX2 __attribute__((target("avx2"), always_inline)) inline

ENH_AVX2 __m256i L16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Packs two vectors of 16 sums, clamped to 0..255, into 32 bytes in pixel order.
ENH_AVX2 void StorePacked(uint8_t* d, __m256i lo, __m256i hi) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), packed);
}

template <int W>
ENH_AVX2 __m256i AddWeighted(__m256i sum, const uint8_t* p) {
    if constexpr (W == 0) {
        return sum;
    } else {
        const __m256i v = L16(p);
        if constexpr (W == 1) return _mm256_add_epi16(sum, v);
        if constexpr (W == -1) return _mm256_sub_epi16(sum, v);
        if constexpr (W == 2) return _mm256_add_epi16(sum, _mm256_add_epi16(v, v));
        if constexpr (W == -2) return _mm256_sub_epi16(sum, _mm256_add_epi16(v, v));
        return _mm256_add_epi16(sum, _mm256_mullo_epi16(v, _mm256_set1_epi16(int16_t(W))));
    }
}

template <class K>
ENH_AVX2 __m256i IntSum16(const Rows& r, size_t x) {
    __m256i s = _mm256_setzero_si256();
    s = AddWeighted<K::w[0]>(s, r.n + x - 1);
    s = AddWeighted<K::w[1]>(s, r.n + x);
    s = AddWeighted<K::w[2]>(s, r.n + x + 1);
    s = AddWeighted<K::w[3]>(s, r.c + x - 1);
    s = AddWeighted<K::w[4]>(s, r.c + x);
    s = AddWeighted<K::w[5]>(s, r.c + x + 1);
    s = AddWeighted<K::w[6]>(s, r.s + x - 1);
    s = AddWeighted<K::w[7]>(s, r.s + x);
    s = AddWeighted<K::w[8]>(s, r.s + x + 1);
    return s;
}

ENH_AVX2 __m256i KirschSum16(const Rows& r, size_t x) {
    const __m256i a = L16(r.n + x - 1), b = L16(r.n + x), c = L16(r.n + x + 1);
    const __m256i e = L16(r.c + x + 1), f = L16(r.s + x + 1), g = L16(r.s + x);
    const __m256i h = L16(r.s + x - 1), i = L16(r.c + x - 1), centre = L16(r.c + x);
    const __m256i ab = _mm256_add_epi16(a, b), ce = _mm256_add_epi16(c, e);
    const __m256i fg = _mm256_add_epi16(f, g), hi = _mm256_add_epi16(h, i);
    const __m256i t = _mm256_add_epi16(_mm256_add_epi16(ab, ce), _mm256_add_epi16(fg, hi));
    __m256i best = _mm256_add_epi16(ab, c);
    best = _mm256_max_epi16(best, _mm256_add_epi16(b, ce));
    best = _mm256_max_epi16(best, _mm256_add_epi16(ce, f));
    best = _mm256_max_epi16(best, _mm256_add_epi16(e, fg));
    best = _mm256_max_epi16(best, _mm256_add_epi16(fg, h));
    best = _mm256_max_epi16(best, _mm256_add_epi16(g, hi));
    best = _mm256_max_epi16(best, _mm256_add_epi16(hi, a));
    best = _mm256_max_epi16(best, _mm256_add_epi16(i, ab));
    // 15·C − 3·T + 8·best, at least 0 (at most 9945).
    __m256i sum = _mm256_sub_epi16(_mm256_slli_epi16(centre, 4), centre);
    sum = _mm256_sub_epi16(sum, _mm256_add_epi16(t, _mm256_add_epi16(t, t)));
    sum = _mm256_add_epi16(sum, _mm256_slli_epi16(best, 3));
    sum = _mm256_max_epi16(sum, _mm256_setzero_si256());
    // sum / 15 exactly for 0 <= sum < 23831: (sum × 17477) >> 18.
    return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(17477)), 2);
}

// Four doubles of lanes [4k, 4k + 4) of a vector of sixteen 16-bit integers.
ENH_AVX2 __m256d Lanes4(__m256i v, int k) {
    const __m128i half = k < 2 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    const __m128i quad = (k & 1) ? _mm_srli_si128(half, 8) : half;
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(quad));
}

ENH_AVX2 __m256i SharpenSum16(const Rows& r, size_t x, __m256d m) {
    __m256i s = _mm256_add_epi16(L16(r.n + x - 1), L16(r.n + x));
    s = _mm256_add_epi16(s, L16(r.n + x + 1));
    s = _mm256_add_epi16(s, L16(r.c + x - 1));
    s = _mm256_add_epi16(s, L16(r.c + x + 1));
    s = _mm256_add_epi16(s, L16(r.s + x - 1));
    s = _mm256_add_epi16(s, L16(r.s + x));
    s = _mm256_add_epi16(s, L16(r.s + x + 1));
    const __m256i c = L16(r.c + x);
    const __m256d ninth = _mm256_set1_pd(kNinth), top = _mm256_set1_pd(255.0), zero = _mm256_setzero_pd();
    __m128i q[4];
    for (int k = 0; k < 4; ++k) {
        __m256d v = _mm256_sub_pd(_mm256_mul_pd(Lanes4(c, k), m), Lanes4(s, k));
        v = _mm256_mul_pd(v, ninth);
        v = _mm256_max_pd(_mm256_min_pd(v, top), zero);
        q[k] = _mm256_cvttpd_epi32(v);
    }
    // Sixteen results 0..255 as 16-bit lanes, in pixel order.
    const __m128i lo = _mm_packs_epi32(q[0], q[1]);
    const __m128i hi = _mm_packs_epi32(q[2], q[3]);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

template <class K>
ENH_AVX2 void Block32(uint8_t* d, const Rows& r, size_t x, __m256d m) {
    if constexpr (std::is_same_v<K, KirschK>) {
        StorePacked(d + x, KirschSum16(r, x), KirschSum16(r, x + 16));
    } else if constexpr (std::is_same_v<K, SharpenK>) {
        StorePacked(d + x, SharpenSum16(r, x, m), SharpenSum16(r, x + 16, m));
    } else {
        StorePacked(d + x, IntSum16<K>(r, x), IntSum16<K>(r, x + 16));
    }
}

template <class K>
__attribute__((target("avx2"))) void RunAvx2(uint8_t* d, const Rows& r, size_t x0, size_t x1, double m) {
    if (x1 - x0 < 32) {
        RunImpl<K>(d, r, x0, x1, m);
        return;
    }
    const __m256d mv = _mm256_set1_pd(m);
    size_t x = x0;
    for (; x + 32 <= x1; x += 32) Block32<K>(d, r, x, mv);
    if (x < x1) Block32<K>(d, r, x1 - 32, mv);
}
#undef ENH_AVX2
#endif

template <class K>
RunFn PickRun() {
#if TESSARON_X86
    __builtin_cpu_init();
    if (SimdCap() >= 1 && __builtin_cpu_supports("avx2")) return RunAvx2<K>;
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
    if (!buffer || height <= 0) return;
    if (width > 0 && !progress) {
        InvertRun(buffer, size_t(width) * size_t(height));
        return;
    }
    ForEachRow(buffer, width, height, progress, InvertRun);
}

void CImageEnhance::InvertInRegion(uint8_t* buffer, int width, int height, const RowProgress& progress,
                                   const CPixelRegion* region, const PixelPoint* offset) {
    ForEachRegionRun(buffer, width, height, region, offset, progress, InvertRun);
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
    PointMap t;
    if (LogTable(t.lut, high, low))
        MapBand(buffer, width, height, t, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::LogTransformInRegion(uint8_t* buffer, int width, int height, int high, int low,
                                         const CPixelRegion* region, const PixelPoint* offset,
                                         const RowProgress& progress) {
    PointMap t;
    if (!region || !offset) return;
    if (LogTable(t.lut, high, low))
        MapRegion(buffer, width, height, t, region, offset, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::LinearStretch(uint8_t* buffer, int width, int height, int high, int low,
                                  const RowProgress& progress) {
    PointMap t;
    if (LinearTable(t.lut, high, low, &t))
        MapBand(buffer, width, height, t, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::LinearStretchInRegion(uint8_t* buffer, int width, int height, int high, int low,
                                          const CPixelRegion* region, const PixelPoint* offset,
                                          const RowProgress& progress) {
    PointMap t;
    if (!region || !offset) return;
    if (LinearTable(t.lut, high, low, &t))
        MapRegion(buffer, width, height, t, region, offset, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::Equalize(uint8_t* buffer, uint32_t* histogram, int width, int height,
                             const RowProgress& progress) {
    if (!histogram || !buffer) return;
    PointMap t;
    if (EqualizeTable(t.lut, histogram))
        MapBand(buffer, width, height, t, progress);
    else
        StepRows(buffer, height, progress);
}

void CImageEnhance::EqualizeInRegion(uint8_t* buffer, uint32_t* histogram, int width, int height,
                                     const CPixelRegion* region, const PixelPoint* offset,
                                     const RowProgress& progress) {
    if (!histogram || !buffer || !region || !offset) return;
    PointMap t;
    if (EqualizeTable(t.lut, histogram))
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
    PointMap t;
    LightenTable(t.lut, k);
    MapBand(buffer, width, height, t, progress);
}

void CImageEnhance::LightenInRegion(uint8_t* buffer, int width, int height, int k, const CPixelRegion* region,
                                    const PixelPoint* offset, const RowProgress& progress) {
    PointMap t;
    LightenTable(t.lut, k);
    MapRegion(buffer, width, height, t, region, offset, progress);
}

void CImageEnhance::ApplyLut(uint8_t* buffer, int width, int height, const int32_t* table,
                             const RowProgress& progress) {
    if (!table) return;
    PointMap t;
    LutTable(t.lut, table);
    MapBand(buffer, width, height, t, progress);
}

void CImageEnhance::ApplyLutInRegion(uint8_t* buffer, int width, int height, const int32_t* table,
                                     const CPixelRegion* region, const PixelPoint* offset,
                                     const RowProgress& progress) {
    if (!table) return;
    PointMap t;
    LutTable(t.lut, table);
    MapRegion(buffer, width, height, t, region, offset, progress);
}

// ---------------------------------------------------------------------------------------------
// Filters

void CImageEnhance::Sharpen(uint8_t* dest, const uint8_t* source, int width, int height, double k,
                            const RowProgress& progress) {
    const double m = 9.0 * k - 1.0;
    if (!std::isfinite(m)) return; // also catches a strength that is not a number
    Filter<SharpenK>(dest, source, width, height, m, nullptr, nullptr, false, progress);
}

void CImageEnhance::SharpenInRegion(uint8_t* dest, const uint8_t* source, int width, int height, double k,
                                    const CPixelRegion* region, const PixelPoint* offset,
                                    const RowProgress& progress) {
    const double m = 9.0 * k - 1.0;
    if (!std::isfinite(m)) return;
    Filter<SharpenK>(dest, source, width, height, m, region, offset, true, progress);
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

// ---------------------------------------------------------------------------------------------
// Hue, lightness and saturation

void CImageEnhance::RgbToHls(uint8_t r, uint8_t g, uint8_t b, double* h, double* l, double* s) {
    const double R = r * 0.00392156862745098, G = g * 0.00392156862745098, B = b * 0.00392156862745098;
    const double mx = std::max(R, std::max(G, B)), mn = std::min(R, std::min(G, B));
    const double L = (mx + mn) * 0.5;
    double H = -1.0, S = 0.0;
    if (mx != mn) {
        const double d = mx - mn;
        S = L < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
        if (R == mx)
            H = (G - B) / d;
        else if (G == mx)
            H = 2.0 - (R - B) / d;
        else
            H = (R - G) / d + 4.0;
        H = H * 60.0;
        if (H < 0.0)
            H += 360.0;
        else if (H > 360.0)
            H -= 360.0;
    }
    if (h) *h = H;
    if (l) *l = L;
    if (s) *s = S;
}

double CImageEnhance::HlsValue(double a, double b, double hue) {
    if (hue > 360.0)
        hue -= 360.0;
    else if (hue < 0.0)
        hue += 360.0;
    if (hue < 60.0) return (b - a) * hue * 0.016666666666666666 + a;
    if (hue < 180.0) return b;
    if (hue < 240.0) return (b - a) * (240.0 - hue) * 0.016666666666666666 + a;
    return a;
}

namespace {
uint8_t HlsByte(double v) {
    const double t = std::trunc(v * 255.0);
    return t <= 0.0 ? 0 : (t >= 255.0 ? 255 : uint8_t(t)); // also maps a NaN to 0
}

struct HlsChange {
    int hue = 0, light = 0, sat = 0;
    HlsChange(int h, int l, int s)
        : hue(std::clamp(h, -180, 180)), light(std::clamp(l, -100, 100)), sat(std::clamp(s, -100, 100)) {
        if (hue < 0) hue += 360;
    }
};

void AdjustRunScalar(uint8_t* p0, uint8_t* p1, uint8_t* p2, size_t n, const HlsChange& c) {
    for (size_t i = 0; i < n; ++i) {
        double h, l, s;
        CImageEnhance::RgbToHls(p0[i], p1[i], p2[i], &h, &l, &s);
        // The change as a fraction first, so that +100 reaches white exactly.
        if (c.light > 0)
            l = (1.0 - l) * (c.light * 0.01) + l;
        else if (c.light < 0)
            l = (c.light * 0.01 + 1.0) * l;
        l = std::clamp(l, 0.0, 1.0);
        if (c.sat < 0)
            s = (c.sat * 0.01 + 1.0) * s;
        else if (c.sat > 0)
            s = (1.0 - s) * c.sat * 0.01 + s;
        // Full white has no saturation: without this the back conversion's rounding can leave
        // 254 in a channel at lightness +100.
        if (l == 1.0) s = 0.0;
        if (h != -1.0) {
            h += c.hue;
            if (h >= 360.0) h -= 360.0;
        }
        // Stored one after another, so that one buffer passed as all three ends with blue.
        CImageEnhance::HlsToRgb(h, l, s, p0 + i, p1 + i, p2 + i);
    }
}

// The same conversion on several pixels at once, lane by lane: the very operations of the
// scalar code above (RgbToHls, the changes, HlsToRgb, HlsByte), each correctly rounded IEEE
// arithmetic in the same order, with every branch computed and the taken one selected. So every
// pixel comes out byte for byte as the scalar code gives it, without a table of all colours.
#if TESSARON_X86
template <int N>
struct HlsLanes {
    typedef double D __attribute__((vector_size(N * 8)));
    typedef int64_t M __attribute__((vector_size(N * 8)));
    typedef int32_t I __attribute__((vector_size(N * 4)));
};

template <class D, class M>
ENH_INLINE D Select(M m, D a, D b) {
    return reinterpret_cast<D>((reinterpret_cast<M>(a) & m) | (reinterpret_cast<M>(b) & ~m));
}

// HlsValue on lanes.
template <class D, class M>
ENH_INLINE D HlsValueLanes(D a, D b, D hue) {
    hue = Select<D, M>(hue > 360.0, hue - 360.0, Select<D, M>(hue < 0.0, hue + 360.0, hue));
    const D rise = (b - a) * hue * 0.016666666666666666 + a;
    const D fall = (b - a) * (240.0 - hue) * 0.016666666666666666 + a;
    return Select<D, M>(hue < 60.0, rise, Select<D, M>(hue < 180.0, b, Select<D, M>(hue < 240.0, fall, a)));
}

// HlsByte on lanes: trunc(v * 255) clamped to 0..255, a NaN to 0.
template <class D, class M, class I>
ENH_INLINE I HlsByteLanes(D v) {
    const D t = v * 255.0;
    const D kept = Select<D, M>(t >= 255.0, D{} + 255.0, Select<D, M>(t >= 1.0, t, D{}));
    return __builtin_convertvector(kept, I); // truncates toward zero
}

template <int N>
ENH_INLINE void AdjustLanes(uint8_t* p0, uint8_t* p1, uint8_t* p2, const HlsChange& c) {
    using D = typename HlsLanes<N>::D;
    using M = typename HlsLanes<N>::M;
    using I = typename HlsLanes<N>::I;
    D R, G, B;
    for (int k = 0; k < N; ++k) {
        R[k] = p0[k];
        G[k] = p1[k];
        B[k] = p2[k];
    }
    // RgbToHls
    R = R * 0.00392156862745098;
    G = G * 0.00392156862745098;
    B = B * 0.00392156862745098;
    // std::max(a, b) is (a < b) ? b : a, std::min(a, b) is (b < a) ? b : a.
    const D gb = Select<D, M>(G < B, B, G), mx = Select<D, M>(R < gb, gb, R);
    const D gbn = Select<D, M>(B < G, B, G), mn = Select<D, M>(gbn < R, gbn, R);
    D l = (mx + mn) * 0.5;
    const D d = mx - mn;
    D s = Select<D, M>(l < 0.5, d / (mx + mn), d / (2.0 - mx - mn));
    D h = Select<D, M>(R == mx, (G - B) / d, Select<D, M>(G == mx, 2.0 - (R - B) / d, (R - G) / d + 4.0));
    h = h * 60.0;
    h = Select<D, M>(h < 0.0, h + 360.0, Select<D, M>(h > 360.0, h - 360.0, h));
    const M grey = mx == mn;
    h = Select<D, M>(grey, D{} - 1.0, h);
    s = Select<D, M>(grey, D{}, s);
    // The changes, with the scalar code's constants and order of operations.
    if (c.light > 0)
        l = (1.0 - l) * (c.light * 0.01) + l;
    else if (c.light < 0)
        l = (c.light * 0.01 + 1.0) * l;
    l = Select<D, M>(l < 0.0, D{}, Select<D, M>(1.0 < l, D{} + 1.0, l));
    if (c.sat < 0)
        s = (c.sat * 0.01 + 1.0) * s;
    else if (c.sat > 0)
        s = (1.0 - s) * double(c.sat) * 0.01 + s;
    s = Select<D, M>(l == 1.0, D{}, s);
    const D turned = h + double(c.hue);
    h = Select<D, M>(h != -1.0, Select<D, M>(turned >= 360.0, turned - 360.0, turned), h);
    // HlsToRgb
    const D m2 = Select<D, M>(l <= 0.5, (s + 1.0) * l, (l + s) - l * s);
    const D m1 = 2.0 * l - m2;
    const I r = HlsByteLanes<D, M, I>(HlsValueLanes<D, M>(m1, m2, h + 120.0));
    const I g = HlsByteLanes<D, M, I>(HlsValueLanes<D, M>(m1, m2, h));
    const I b = HlsByteLanes<D, M, I>(HlsValueLanes<D, M>(m1, m2, h - 120.0));
    // Red, green, blue one after another, as the scalar code stores them.
    for (int k = 0; k < N; ++k) {
        p0[k] = uint8_t(r[k]);
        p1[k] = uint8_t(g[k]);
        p2[k] = uint8_t(b[k]);
    }
}

// Stores of one group of lanes must not reach bytes the group reads later: bands that are one
// buffer are fine (each pixel reads and writes its own byte), partly overlapping bands go pixel
// by pixel.
bool HlsBandsDisjointOrSame(const uint8_t* a, const uint8_t* b, size_t n) {
    const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa == pb || pa + n <= pb || pb + n <= pa;
}

__attribute__((target("avx2"))) void AdjustRunAvx2(uint8_t* p0, uint8_t* p1, uint8_t* p2, size_t n,
                                                   const HlsChange& c) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) AdjustLanes<4>(p0 + i, p1 + i, p2 + i, c);
    AdjustRunScalar(p0 + i, p1 + i, p2 + i, n - i, c);
}

__attribute__((target("avx512f,avx512dq"))) void AdjustRunAvx512(uint8_t* p0, uint8_t* p1, uint8_t* p2, size_t n,
                                                                 const HlsChange& c) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) AdjustLanes<8>(p0 + i, p1 + i, p2 + i, c);
    AdjustRunScalar(p0 + i, p1 + i, p2 + i, n - i, c);
}
#endif

using AdjustFn = void (*)(uint8_t*, uint8_t*, uint8_t*, size_t, const HlsChange&);

AdjustFn PickAdjust() {
#if TESSARON_X86
    __builtin_cpu_init();
    const int cap = SimdCap();
    if (cap >= 2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) return AdjustRunAvx512;
    if (cap >= 1 && __builtin_cpu_supports("avx2")) return AdjustRunAvx2;
#endif
    return AdjustRunScalar;
}

void AdjustRun(uint8_t* p0, uint8_t* p1, uint8_t* p2, size_t n, const HlsChange& c) {
    static const AdjustFn fn = PickAdjust();
#if TESSARON_X86
    if (HlsBandsDisjointOrSame(p0, p1, n) && HlsBandsDisjointOrSame(p0, p2, n) && HlsBandsDisjointOrSame(p1, p2, n)) {
        fn(p0, p1, p2, n, c);
        return;
    }
#endif
    AdjustRunScalar(p0, p1, p2, n, c);
}
} // namespace

void CImageEnhance::HlsToRgb(double h, double l, double s, uint8_t* r, uint8_t* g, uint8_t* b) {
    const double m2 = l <= 0.5 ? (s + 1.0) * l : (l + s) - l * s;
    const double m1 = 2.0 * l - m2;
    const uint8_t R = HlsByte(HlsValue(m1, m2, h + 120.0));
    if (r) *r = R;
    const uint8_t G = HlsByte(HlsValue(m1, m2, h));
    if (g) *g = G;
    const uint8_t B = HlsByte(HlsValue(m1, m2, h - 120.0));
    if (b) *b = B;
}

void CImageEnhance::AdjustHls(uint8_t* band0, uint8_t* band1, uint8_t* band2, int width, int height, int hueChange,
                              int lightnessChange, int saturationChange, const RowProgress& progress) {
    if (!band0 || !band1 || !band2 || height <= 0) return;
    const HlsChange c(hueChange, lightnessChange, saturationChange);
    for (int y = 0; y < height; ++y) {
        if (width > 0) {
            const size_t at = size_t(y) * size_t(width);
            AdjustRun(band0 + at, band1 + at, band2 + at, size_t(width), c);
        }
        Step(progress);
    }
}

void CImageEnhance::AdjustHlsInRegion(uint8_t* band0, uint8_t* band1, uint8_t* band2, int width, int height,
                                      int hueChange, int lightnessChange, int saturationChange,
                                      const CPixelRegion* region, const PixelPoint* offset,
                                      const RowProgress& progress) {
    if (!band0 || !band1 || !band2 || !region || !offset || height <= 0) return;
    const HlsChange c(hueChange, lightnessChange, saturationChange);
    for (int y = 0; y < height; ++y) {
        if (width > 0) {
            const size_t at = size_t(y) * size_t(width);
            ForEachSpanInRow(*region, *offset, y, 0, width, [&](size_t x0, size_t x1) {
                AdjustRun(band0 + at + x0, band1 + at + x0, band2 + at + x0, x1 - x0, c);
            });
        }
        Step(progress);
    }
}
