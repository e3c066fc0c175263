#include "PlxScaleDraw.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLX_X86 1
#else
#define PLX_X86 0
#endif

namespace PlxScaleDraw {
namespace {

// Where the centre of each device pixel of one axis falls in the source, each from its own
// position: centre c = pos + 0.5 in the device, (c - off) / scale in the painter's logical
// coordinates, then into the source through the target. The sample is kept in 64-bit fixed
// point with 16 fraction bits.
struct Axis {
    int first = 0, end = 0;  // device positions whose centre lies in the target
    std::vector<int32_t> i0; // the first sample (nearest: the only one)
    std::vector<int32_t> i1; // the second sample (bilinear)
    std::vector<uint16_t> w; // the second sample's weight, 0 .. 256
};

bool MakeAxis(Axis& a, int from, int to, double scale, double off, double tLo, double tLen, double sLo, double sLen,
              int limit, bool smooth) {
    if (!(scale > 0.0) || !(tLen > 0.0) || !(sLen > 0.0) || !std::isfinite(scale) || !std::isfinite(off)) return false;
    const double ratio = sLen / tLen;
    const double tHi = tLo + tLen;
    // Samples of the source rectangle, within the picture.
    const int lo = std::clamp(int(std::floor(sLo)), 0, limit - 1);
    const int hi = std::clamp(int(std::ceil(sLo + sLen)) - 1, lo, limit - 1);
    a.first = to;
    a.end = from;
    a.i0.clear();
    a.i1.clear();
    a.w.clear();
    for (int x = from; x < to; ++x) {
        const double l = (double(x) + 0.5 - off) / scale;
        if (!(l >= tLo && l < tHi)) {
            if (a.end > a.first) break;
            continue;
        }
        if (a.end <= a.first) a.first = a.end = x;
        const double u = sLo + (l - tLo) * ratio;
        if (smooth) {
            const int64_t f = int64_t(std::floor((u - 0.5) * 65536.0));
            int32_t s0 = int32_t(f >> 16), s1 = s0 + 1;
            uint16_t w = uint16_t(((f & 0xffff) + 128) >> 8);
            if (w == 256) {
                s0 = s1++;
                w = 0;
            }
            if (s0 < lo) s0 = lo;
            if (s1 < lo) s1 = lo;
            if (s0 > hi) s0 = hi;
            if (s1 > hi) s1 = hi;
            if (s0 == s1) w = 0;
            a.i0.push_back(s0);
            a.i1.push_back(s1);
            a.w.push_back(w);
        } else {
            // A centre right on the edge between two samples takes the first of them.
            const int64_t f = int64_t(std::ceil(u * 65536.0)) - 1;
            a.i0.push_back(int32_t(std::clamp<int64_t>(f >> 16, lo, hi)));
        }
        a.end = x + 1;
    }
    return true;
}

// Blend of two premultiplied (or opaque) pixels, b weighted w of 256, rounded.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t rb = (((a & 0xff00ffu) * v + (b & 0xff00ffu) * w + 0x800080u) >> 8) & 0xff00ffu;
    const uint32_t ag = (((a >> 8) & 0xff00ffu) * v + ((b >> 8) & 0xff00ffu) * w + 0x800080u) & 0xff00ff00u;
    return rb | ag;
}

// A row of blends of two rows of pixels, b weighted w of 256.
void MixRowsScalar(const uint32_t* a, const uint32_t* b, uint32_t* out, int n, uint32_t w) {
    for (int i = 0; i < n; ++i) out[i] = Mix(a[i], b[i], w);
}

// A row of pixels each blended from its own two samples of `line`, or-ed with `opaque`.
void MixColsScalar(const uint32_t* line, const int32_t* i0, const int32_t* i1, const uint16_t* w, uint32_t* out,
                   int n, uint32_t opaque) {
    for (int x = 0; x < n; ++x) out[x] = Mix(line[i0[x]], line[i1[x]], w[x]) | opaque;
}

#if PLX_X86
// The same blends eight pixels at a time, in 16-bit lanes: bit for bit what Mix gives.
__attribute__((target("avx2"), always_inline)) inline __m256i Mix8(__m256i a, __m256i b, __m256i w) {
    const __m256i m = _mm256_set1_epi32(0x00ff00ff);
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i v = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    const __m256i rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(a, m), v),
                                                                           _mm256_mullo_epi16(_mm256_and_si256(b, m), w)),
                                                          half),
                                         8);
    const __m256i ag = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(a, 8), m), v),
                                                         _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(b, 8), m), w)),
                                        half);
    return _mm256_or_si256(rb, _mm256_andnot_si256(m, ag));
}

__attribute__((target("avx2"))) void MixRowsAvx2(const uint32_t* a, const uint32_t* b, uint32_t* out, int n, uint32_t w) {
    const __m256i wv = _mm256_set1_epi16(short(w));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Mix8(pa, pb, wv));
    }
    MixRowsScalar(a + i, b + i, out + i, n - i, w);
}

__attribute__((target("avx2"))) void MixColsAvx2(const uint32_t* line, const int32_t* i0, const int32_t* i1,
                                                 const uint16_t* w, uint32_t* out, int n, uint32_t opaque) {
    const __m256i o = _mm256_set1_epi32(int(opaque));
    const auto* l = reinterpret_cast<const int*>(line);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i pa = _mm256_i32gather_epi32(l, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i0 + x)), 4);
        const __m256i pb = _mm256_i32gather_epi32(l, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i1 + x)), 4);
        // Each pixel's weight in both of its 16-bit halves.
        const __m256i w32 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + x)));
        const __m256i wv = _mm256_or_si256(w32, _mm256_slli_epi32(w32, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(Mix8(pa, pb, wv), o));
    }
    MixColsScalar(line, i0 + x, i1 + x, w + x, out + x, n - x, opaque);
}
#endif

using MixRowsFn = void (*)(const uint32_t*, const uint32_t*, uint32_t*, int, uint32_t);
using MixColsFn = void (*)(const uint32_t*, const int32_t*, const int32_t*, const uint16_t*, uint32_t*, int, uint32_t);

bool UseAvx2() {
#if PLX_X86
    __builtin_cpu_init();
    const char* cap = std::getenv("TESSARON_SIMD"); // "base" keeps the plain code (the tests run both)
    return !(cap && std::strcmp(cap, "base") == 0) && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

#if PLX_X86
const MixRowsFn g_mixRows = UseAvx2() ? MixRowsAvx2 : MixRowsScalar;
const MixColsFn g_mixCols = UseAvx2() ? MixColsAvx2 : MixColsScalar;
#else
const MixRowsFn g_mixRows = MixRowsScalar;
const MixColsFn g_mixCols = MixColsScalar;
#endif

bool Usable(const QImage& img) {
    return img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32_Premultiplied;
}

struct Tables {
    Axis cols, rows;
    std::vector<uint32_t> line; // one source row blended between its two rows
};

// The sample places of the device pixels in `area` whose centres lie in the target.
bool Axes(Tables& t, const QRect& area, const QTransform& dt, const QRectF& target, const QImage& img,
          const QRectF& source, bool smooth) {
    return MakeAxis(t.cols, area.left(), area.right() + 1, dt.m11(), dt.dx(), target.left(), target.width(),
                    source.left(), source.width(), img.width(), smooth) &&
           MakeAxis(t.rows, area.top(), area.bottom() + 1, dt.m22(), dt.dy(), target.top(), target.height(),
                    source.top(), source.height(), img.height(), smooth);
}

// Device rows y0 .. y1 - 1 of the axes' columns into `out` (its first row is y0).
void Compose(Tables& t, QImage& out, int y0, int y1, const QImage& img, bool smooth) {
    const int n = t.cols.end - t.cols.first;
    const uint32_t opaque = img.hasAlphaChannel() ? 0u : 0xff000000u;
    const auto* base = img.constBits();
    const qsizetype bpl = img.bytesPerLine();
    auto row = [&](int32_t r) { return reinterpret_cast<const uint32_t*>(base + qsizetype(r) * bpl); };
    if (!smooth) {
        const int32_t* ci = t.cols.i0.data();
        for (int y = y0; y < y1; ++y) {
            const uint32_t* s = row(t.rows.i0[size_t(y - t.rows.first)]);
            auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y - y0));
            for (int x = 0; x < n; ++x) o[x] = s[ci[x]] | opaque;
        }
        return;
    }
    // The source columns these pixels read.
    const int32_t lo = std::min(t.cols.i0.front(), t.cols.i1.front());
    const int32_t hi = std::max(t.cols.i0.back(), t.cols.i1.back());
    t.line.resize(size_t(hi - lo + 1));
    uint32_t* line = t.line.data();
    for (int y = y0; y < y1; ++y) {
        const size_t k = size_t(y - t.rows.first);
        const uint32_t* a = row(t.rows.i0[k]) + lo;
        const uint32_t* b = row(t.rows.i1[k]) + lo;
        const uint32_t wy = t.rows.w[k];
        const uint32_t* l = a - lo;
        if (wy != 0) {
            g_mixRows(a, b, line, hi - lo + 1, wy);
            l = line - lo;
        }
        g_mixCols(l, t.cols.i0.data(), t.cols.i1.data(), t.cols.w.data(), reinterpret_cast<uint32_t*>(out.scanLine(y - y0)),
                  n, opaque);
    }
}

Tables& ThreadTables() {
    thread_local Tables t;
    return t;
}

} // namespace

void Draw(QPainter& p, const QRectF& target, const QImage& img, const QRectF& source) {
    if (img.isNull() || target.isEmpty() || source.isEmpty()) return;
    const QTransform dt = p.deviceTransform();
    QPaintDevice* dev = p.device();
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    if (!dev || !Usable(img) || dt.type() > QTransform::TxScale || !(dt.m11() > 0.0) || !(dt.m22() > 0.0) ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver) {
        p.drawImage(target, img, source);
        return;
    }
    // One picture pixel to one device pixel at whole positions: a plain copy, which the
    // painter makes (each pixel is its own sample there, whatever the band or clip).
    const QRectF onDevice = dt.mapRect(target);
    auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    if (whole(onDevice.left()) && whole(onDevice.top()) && std::abs(onDevice.width() - source.width()) < 1e-9 &&
        std::abs(onDevice.height() - source.height()) < 1e-9 && whole(source.left()) && whole(source.top()) &&
        whole(source.width()) && whole(source.height())) {
        p.drawImage(target, img, source);
        return;
    }
    QRect area = onDevice.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (dev->devType() == QInternal::Image) {
        area &= QRect(QPoint(0, 0), static_cast<const QImage*>(dev)->size());
    } else {
        const double ratio = dev->devicePixelRatio();
        area &= QRect(0, 0, int(std::ceil(dev->width() * ratio)), int(std::ceil(dev->height() * ratio)));
    }
    if (p.hasClipping()) area &= dt.mapRect(p.clipBoundingRect()).toAlignedRect();
    if (area.isEmpty()) return;
    Tables& t = ThreadTables();
    if (!Axes(t, area, dt, target, img, source, smooth)) {
        p.drawImage(target, img, source);
        return;
    }
    // The device pixels whose centres lie in the target: the strips below cover them all.
    if (t.cols.end <= t.cols.first || t.rows.end <= t.rows.first) return;
    const int left = t.cols.first, width = t.cols.end - t.cols.first;
    // Strips of some 256 KiB, drawn one to one at their device places under the painter's
    // clip and opacity; the memory is kept for the next drawing of the thread.
    const int stripRows = std::clamp((1 << 16) / width, 1, t.rows.end - t.rows.first);
    thread_local std::vector<uint32_t> memory;
    const size_t pixels = size_t(width) * size_t(stripRows);
    if (memory.size() < pixels) memory.assign(pixels, 0);
    p.save();
    const QTransform base = p.worldTransform().inverted() * dt;
    p.setWorldTransform(base.inverted());
    const QTransform now = p.deviceTransform();
    if (!(now.type() == QTransform::TxNone || (now.type() == QTransform::TxTranslate && now.dx() == 0 && now.dy() == 0))) {
        p.restore();
        p.drawImage(target, img, source);
        return;
    }
    const QImage::Format format = img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    for (int y = t.rows.first; y < t.rows.end; y += stripRows) {
        const int rows = std::min(stripRows, t.rows.end - y);
        QImage out(reinterpret_cast<uchar*>(memory.data()), width, rows, qsizetype(width) * 4, format);
        Compose(t, out, y, y + rows, img, smooth);
        p.drawImage(QPointF(left, y), out);
    }
    p.restore();
}

} // namespace PlxScaleDraw
