#include "PlxCoverageRaster.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace PlxCoverage {

namespace {

// Sub-pixel units: coordinates are whole 1/256 pixels; a pixel's full coverage is 256 rows of
// cover times 2 * 256 columns of area.
constexpr int kShift = 8;
constexpr int64_t kOne = 1 << kShift;
// Cells kept between shapes: those of a box of 512 x 512 pixels.
constexpr size_t kKeptCells = 512 * 512;

// Nearest integer, halves away from zero (as llround, without the library call). Without a
// branch: the signs of a path's slopes and positions follow no pattern a branch could learn.
inline int64_t Round(double v) { return int64_t(v + std::copysign(0.5, v)); }

// Rounded to 1/64 pixel first, as the painter rounds the points it fills.
int64_t Fix(double v) { return Round(v * 64.0) * (kOne / 64); }

// The largest whole number not above v (|v| well within 64 bits), without the library call.
inline int64_t Floor(double v) {
    const int64_t i = int64_t(v);
    return double(i) > v ? i - 1 : i;
}

int64_t FloorDiv(int64_t v) { return v >> kShift; } // arithmetic shift: floor for negatives too

// Per cell of the drawn box: the height the outline crosses it by (cover) and that height
// times twice the mean distance of the crossing from the cell's left side (area). A pixel's
// coverage is the cover of every cell left of it and its own, less its own area.
struct Cells {
    int x0 = 0, y0 = 0, w = 0, h = 0; // the columns and rows kept (image pixels)
    // An edge crosses a cell at most once: with fewer than kMaxPoints edges neither sum leaves
    // 32 bits (a crossing adds at most 256 of cover and 2 * 256 * 256 of area).
    std::vector<int32_t> cover, area;
    std::vector<int> first, last; // of each row, the cells an edge touched
    void Reset(int left, int top, int width, int height) {
        x0 = left, y0 = top, w = width, h = height;
        const size_t n = size_t(w) * size_t(h);
        if (cover.size() < n) {
            cover.assign(n, 0);
            area.assign(n, 0);
        }
        first.assign(size_t(h), w);
        last.assign(size_t(h), -1);
    }
    // Cells for a large box are given back once it is drawn.
    void Trim() {
        if (cover.size() <= kKeptCells) return;
        std::vector<int32_t>().swap(cover);
        std::vector<int32_t>().swap(area);
    }
    // The cells of one row, held in locals while an edge's crossings are added: stores into
    // the cells could otherwise be taken to change the box or the vectors' pointers, which
    // would then be read again for every cell.
    struct RowCells {
        int32_t* cover;
        int32_t* area;
        int64_t left, width; // the kept columns
        int first, last;     // the cells an edge touched
        void Touch(int col) {
            first = std::min(first, col);
            last = std::max(last, col);
        }
        // A cell left of the kept columns only passes its cover on to the first kept one; cells
        // right of them change no kept pixel.
        void Add(int64_t ex, int32_t dy, int32_t a) {
            const int64_t col = ex - left;
            if (col >= width) {
                // The row's cover may then reach the last kept column.
                if (dy != 0) Touch(int(width - 1));
                return;
            }
            if (col < 0) {
                cover[0] += dy;
                Touch(0);
                return;
            }
            cover[col] += dy;
            area[col] += a;
            Touch(int(col));
        }
    };
    // The part of an edge within pixel row ey, from (x1, f1) to (x2, f2), the f in sub-pixel
    // rows from the row's top (0..256).
    void Row(int64_t ey, int64_t x1, int64_t f1, int64_t x2, int64_t f2) {
        const int64_t dy = f2 - f1;
        if (dy == 0) return;
        const size_t row = size_t(ey - y0);
        RowCells r{cover.data() + row * size_t(w), area.data() + row * size_t(w), x0, w, first[row], last[row]};
        const int64_t ex1 = FloorDiv(x1), ex2 = FloorDiv(x2);
        if (ex1 == ex2) {
            r.Add(ex1, int32_t(dy), int32_t(dy * ((x1 - ex1 * kOne) + (x2 - ex1 * kOne))));
        } else {
            // Across the cells in turn; where it crosses a cell side is worked out from the
            // whole part, never from the previous crossing.
            const int64_t dir = x2 > x1 ? 1 : -1;
            const double slope = double(dy) / double(x2 - x1);
            int64_t xa = x1, fa = f1;
            for (int64_t ex = ex1;; ex += dir) {
                if (ex >= r.left + r.width && dir > 0) {
                    r.Touch(int(r.width - 1));
                    break;
                }
                if (ex == ex2) {
                    r.Add(ex, int32_t(f2 - fa), int32_t((f2 - fa) * ((xa - ex * kOne) + (x2 - ex * kOne))));
                    break;
                }
                const int64_t xb = dir > 0 ? (ex + 1) * kOne : ex * kOne;
                const int64_t fb = f1 + Round(double(xb - x1) * slope);
                r.Add(ex, int32_t(fb - fa), int32_t((fb - fa) * ((xa - ex * kOne) + (xb - ex * kOne))));
                xa = xb, fa = fb;
            }
        }
        first[row] = r.first;
        last[row] = r.last;
    }
    // One edge of the outline.
    void Edge(FixedPoint a, FixedPoint b) {
        if (a.y == b.y) return;
        const int64_t ey1 = FloorDiv(a.y), ey2 = FloorDiv(b.y);
        const int64_t top = y0, bottom = int64_t(y0) + h - 1;
        if (std::max(ey1, ey2) < top || std::min(ey1, ey2) > bottom) return;
        if (ey1 == ey2) {
            Row(ey1, a.x, a.y - ey1 * kOne, b.x, b.y - ey1 * kOne);
            return;
        }
        // Walked downwards whatever its direction, the cover's sign kept: the rows it crosses
        // are cut where the row lines meet it, worked out from the whole edge.
        const bool down = b.y > a.y;
        const FixedPoint p = down ? a : b, q = down ? b : a;
        const int64_t sign = down ? 1 : -1;
        const double slope = double(q.x - p.x) / double(q.y - p.y);
        auto xAt = [&](int64_t y) { return p.x + Round(double(y - p.y) * slope); };
        const int64_t first = std::max(FloorDiv(p.y), top), last = std::min(FloorDiv(q.y), bottom);
        // Where the edge leaves a row is where it enters the next.
        int64_t ya = std::max(p.y, first * kOne);
        int64_t xa = ya == p.y ? p.x : xAt(ya);
        for (int64_t ey = first; ey <= last; ++ey) {
            const int64_t yb = std::min(q.y, (ey + 1) * kOne);
            const int64_t xb = yb == q.y ? q.x : xAt(yb);
            if (sign > 0) Row(ey, xa, ya - ey * kOne, xb, yb - ey * kOne);
            else Row(ey, xb, yb - ey * kOne, xa, ya - ey * kOne);
            ya = yb, xa = xb;
        }
    }
};

// Qt's rounding multiplication of the four channels of x by a / 255.
inline uint32_t ByteMul(uint32_t x, uint32_t a) {
    uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// The same for any coverage 0..255 without a test: none leaves the pixel as it was, full
// coverage of an opaque colour gives the colour (one-pixel lines blend nearly every pixel).
inline void BlendAny(uint32_t* px, uint32_t premul, int coverage) {
    const uint32_t s = ByteMul(premul, uint32_t(coverage));
    *px = s + ByteMul(*px, 255 - qAlpha(s));
}

#if defined(__SSE2__) && defined(__x86_64__)
// ByteMul on eight 16-bit channels at once (values 0..255 each): the same rounding, lane by
// lane (no sum leaves its 16 bits).
inline __m128i ByteMul16(__m128i x, __m128i a) {
    __m128i t = _mm_mullo_epi16(x, a);
    t = _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(t, 8);
}

// BlendAny of the colour (premul16: its channels widened to 16 bits, twice) into two pixels at
// once, c0 into *p0 and c1 into *p1: the same sums, the last of them on whole 32-bit pixels as
// BlendAny adds.
inline void BlendPair(uint32_t* p0, uint32_t* p1, __m128i premul16, int c0, int c1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i cov = _mm_shufflelo_epi16(_mm_cvtsi32_si128(c0 | (c1 << 16)), 0x50); // c0 c0 c1 c1
    const __m128i s = ByteMul16(premul16, _mm_unpacklo_epi32(cov, cov));                // c0 x4, c1 x4
    // 255 less each pixel's alpha (its fourth channel).
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
    const __m128i dst = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(*p0)), _mm_cvtsi32_si128(int(*p1)));
    const __m128i d = ByteMul16(_mm_unpacklo_epi8(dst, zero), inv);
    const __m128i sum = _mm_add_epi32(_mm_packus_epi16(s, zero), _mm_packus_epi16(d, zero));
    *p0 = uint32_t(_mm_cvtsi128_si32(sum));
    *p1 = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sum, 4)));
}
#endif

inline void Blend(uint32_t* px, uint32_t premul, int coverage) {
    if (coverage >= 255 && qAlpha(premul) == 255) {
        *px = premul;
        return;
    }
    const uint32_t s = coverage >= 255 ? premul : ByteMul(premul, uint32_t(coverage));
    *px = s + ByteMul(*px, 255 - qAlpha(s));
}

// The pixels of a box (within the clip) are asked for before the outline is walked: the
// shapes of a layer lie scattered over a picture larger than the caches, and their rows then
// arrive together instead of one after the other.
inline void PrefetchLine(const uchar* p) {
#if defined(__x86_64__) && defined(__GNUC__)
    // As an instruction of its own: the compiler takes a loop of bare prefetches for dead code.
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
}

void Prefetch(const Target& t, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    for (int64_t y = top; y <= bottom; ++y) {
        const uchar* row = t.bits + qsizetype(y) * t.bytesPerLine;
        for (int64_t x = left & ~int64_t(15); x <= right; x += 16) PrefetchLine(row + x * 4);
    }
}

// The pixels the points reach, grown by `pad` sub-pixel units, within the clip.
struct PixelBox {
    int64_t left, top, right, bottom;
    bool Empty() const { return left > right || top > bottom; }
};
// The bounds of a polygon's points (sub-pixel units of the image).
struct FixedBounds {
    FixedPoint min, max;
};
PixelBox BoxOf(const Target& t, const FixedBounds& f, int64_t pad) {
    return PixelBox{std::max<int64_t>(FloorDiv(f.min.x - pad), t.clip.left()), std::max<int64_t>(FloorDiv(f.min.y - pad), t.clip.top()),
                    std::min<int64_t>(FloorDiv(f.max.x + pad), t.clip.right()), std::min<int64_t>(FloorDiv(f.max.y + pad), t.clip.bottom())};
}

bool Box(const Target& t, const FixedBounds& f, Cells& c) {
    const PixelBox b = BoxOf(t, f, 0);
    if (b.Empty()) return false;
    c.Reset(int(b.left), int(b.top), int(b.right - b.left + 1), int(b.bottom - b.top + 1));
    Prefetch(t, b.left, b.top, b.right, b.bottom);
    return true;
}

// Turns the accumulated cells into pixels of the colour, clearing them for the next shape.
void Sweep(const Target& t, Cells& c, bool oddEven, QRgb colour) {
    const uint32_t premul = qPremultiply(colour);
    for (int r = 0; r < c.h; ++r) {
        int32_t* cover = c.cover.data() + size_t(r) * size_t(c.w);
        int32_t* area = c.area.data() + size_t(r) * size_t(c.w);
        auto* line = reinterpret_cast<uint32_t*>(t.bits + qsizetype(c.y0 + r) * t.bytesPerLine) + c.x0;
        // Right of the last cell an edge touched the row's cover adds up to nothing.
        int64_t acc = 0;
        for (int i = c.first[size_t(r)], end = c.last[size_t(r)]; i <= end; ++i) {
            acc += cover[i];
            int64_t v = acc * (2 * kOne) - int64_t(area[i]);
            cover[i] = 0, area[i] = 0;
            if (v == 0) continue;
            v = std::abs(v) >> 9; // 0..256 a pixel
            if (oddEven) {
                v &= 511;
                if (v > 256) v = 512 - v;
            }
            const int coverage = int(std::min<int64_t>(v, 255));
            if (coverage > 0) Blend(line + i, premul, coverage);
        }
    }
}

thread_local std::vector<FixedPoint> t_fixed;
thread_local Cells t_cells;

thread_local const void* t_painter = nullptr;
thread_local Target t_target;

} // namespace

Target TargetOf(QPainter& p) {
    Target t;
    if (!p.isActive()) return t;
    QPaintEngine* engine = p.paintEngine();
    QPaintDevice* device = p.device();
    if (!engine || engine->type() != QPaintEngine::Raster || !device || device->devType() != QInternal::Image) return t;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) return t;
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return t;
    const QTransform& tx = p.deviceTransform();
    if (tx.type() > QTransform::TxTranslate) return t;
    t.dx = tx.dx(), t.dy = tx.dy();
    t.clip = image->rect();
    if (p.hasClipping()) {
        // The clip is kept in the painter's coordinates: whole-pixel translations map it exactly.
        if (t.dx != std::floor(t.dx) || t.dy != std::floor(t.dy)) return t;
        const QRegion region = p.clipRegion();
        if (region.rectCount() > 1) return t;
        t.clip &= region.boundingRect().translated(int(t.dx), int(t.dy));
    }
    // The buffer the painter writes to (bits() would detach a shared image from it).
    t.bits = const_cast<uchar*>(image->constBits());
    t.bytesPerLine = image->bytesPerLine();
    t.valid = t.bits != nullptr;
    return t;
}

Scope::Scope(QPainter& p) : m_prevPainter(t_painter), m_prevTarget(t_target) {
    t_target = TargetOf(p);
    t_painter = &p;
}

Scope::~Scope() {
    t_painter = m_prevPainter;
    t_target = m_prevTarget;
}

const Target* Current(QPainter& p) {
    if (t_painter != &p || !t_target.valid) return nullptr;
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return nullptr;
    const QTransform& tx = p.deviceTransform();
    if (tx.type() > QTransform::TxTranslate || tx.dx() != t_target.dx || tx.dy() != t_target.dy) return nullptr;
    return &t_target;
}

const Target* Current(QPainter& p, Target& scratch) {
    if (const Target* t = Current(p)) return t;
    scratch = TargetOf(p);
    return scratch.valid ? &scratch : nullptr;
}

void Prefetch(const Target& t, const QRectF& box) {
    if (!t.valid || !(box.width() >= 0) || !(box.height() >= 0)) return;
    const double l = std::max(box.left() + t.dx - 1, double(t.clip.left())), r = std::min(box.right() + t.dx + 1, double(t.clip.right()));
    const double tp = std::max(box.top() + t.dy - 1, double(t.clip.top())), b = std::min(box.bottom() + t.dy + 1, double(t.clip.bottom()));
    if (!(l <= r && tp <= b)) return;
    constexpr int64_t kRows = 48, kColumns = 64;
    const int64_t left = int64_t(l), top = int64_t(tp);
    Prefetch(t, left, top, std::min(int64_t(r), left + kColumns), std::min(int64_t(b), top + kRows));
}

namespace {

// Far from the origin the sub-pixel coordinates would not stay exact.
constexpr double kReach = 1 << 28;

#if defined(__SSE2__) && defined(__x86_64__)
// Moves n >= 1 points onto the target's pixels and bounds them, in one pass. With `check`, the
// pass also finds whether they suit (Suits) and answers that; the points and bounds are then
// of use only when it answers true. Both axes of a point are worked at once (x and y lie side
// by side in a QPointF), each exactly as Fix rounds it.
template <bool check> bool FixAndBound(const Target& t, const QPointF* pts, int n, std::vector<FixedPoint>& out, FixedBounds& b) {
    static_assert(sizeof(QPointF) == 2 * sizeof(double));
    if (out.size() < size_t(n)) out.resize(size_t(n));
    FixedPoint* f = out.data();
    const double* in = reinterpret_cast<const double*>(pts);
    const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5), scale = _mm_set1_pd(64.0), reach = _mm_set1_pd(kReach);
    const __m128d shift = _mm_set_pd(t.dy, t.dx);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128d first = _mm_loadu_pd(in);
    if constexpr (check) {
        // A value out of reach (which one that is not finite always is) is taken as 0 for
        // the rest of the pass, which is then of no use.
        const __m128d within = _mm_cmplt_pd(_mm_andnot_pd(sign, first), reach);
        first = _mm_and_pd(first, within);
    }
    __m128d lo = first, hi = first;
    int64_t fMinX = INT64_MAX, fMaxX = INT64_MIN, fMinY = INT64_MAX, fMaxY = INT64_MIN;
    for (int i = 0; i < n; ++i) {
        __m128d q = _mm_loadu_pd(in + 2 * i);
        if constexpr (check) {
            const __m128d within = _mm_cmplt_pd(_mm_andnot_pd(sign, q), reach);
            ok = _mm_and_pd(ok, within);
            q = _mm_and_pd(q, within);
            lo = _mm_min_pd(lo, q), hi = _mm_max_pd(hi, q);
        }
        // Fix: the nearest 1/64 pixel, halves away from zero, in 1/256 pixels.
        __m128d v = _mm_mul_pd(_mm_add_pd(q, shift), scale);
        v = _mm_add_pd(v, _mm_or_pd(_mm_and_pd(v, sign), half));
        const int64_t x = _mm_cvttsd_si64(v) * (kOne / 64), y = _mm_cvttsd_si64(_mm_unpackhi_pd(v, v)) * (kOne / 64);
        f[i] = FixedPoint{x, y};
        if constexpr (!check) {
            fMinX = std::min(fMinX, x), fMaxX = std::max(fMaxX, x);
            fMinY = std::min(fMinY, y), fMaxY = std::max(fMaxY, y);
        }
    }
    if constexpr (check) {
        if (_mm_movemask_pd(ok) != 3) return false;
        alignas(16) double l[2], h[2];
        _mm_store_pd(l, lo), _mm_store_pd(h, hi);
        if (!(h[0] - l[0] <= kMaxExtent && h[1] - l[1] <= kMaxExtent)) return false;
        // Fix never orders two values otherwise than they were: the bounds of the points are
        // those of the values.
        b = FixedBounds{{Fix(l[0] + t.dx), Fix(l[1] + t.dy)}, {Fix(h[0] + t.dx), Fix(h[1] + t.dy)}};
        return true;
    }
    b = FixedBounds{{fMinX, fMinY}, {fMaxX, fMaxY}};
    return true;
}

#else
template <bool check> bool FixAndBound(const Target& t, const QPointF* pts, int n, std::vector<FixedPoint>& out, FixedBounds& b) {
    if (check && !Suits(pts, n)) return false;
    if (out.size() < size_t(n)) out.resize(size_t(n));
    int64_t fMinX = INT64_MAX, fMaxX = INT64_MIN, fMinY = INT64_MAX, fMaxY = INT64_MIN;
    for (int i = 0; i < n; ++i) {
        const FixedPoint q{Fix(pts[i].x() + t.dx), Fix(pts[i].y() + t.dy)};
        out[size_t(i)] = q;
        fMinX = std::min(fMinX, q.x), fMaxX = std::max(fMaxX, q.x);
        fMinY = std::min(fMinY, q.y), fMaxY = std::max(fMaxY, q.y);
    }
    b = FixedBounds{{fMinX, fMinY}, {fMaxX, fMaxY}};
    return true;
}
#endif

// The points of a single call (not prepared), on this thread's buffer.
const FixedPoint* FixPoints(const Target& t, const QPointF* pts, int n, FixedBounds& b) {
    FixAndBound<false>(t, pts, n, t_fixed, b);
    return t_fixed.data();
}

} // namespace

bool Suits(const QPointF* pts, int n) {
    if (n < 1 || n > kMaxPoints) return false;
    double minX = pts[0].x(), maxX = minX, minY = pts[0].y(), maxY = minY;
    for (int i = 0; i < n; ++i) {
        const double x = pts[i].x(), y = pts[i].y();
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    return maxX - minX <= kMaxExtent && maxY - minY <= kMaxExtent && std::abs(minX) < kReach &&
           std::abs(maxX) < kReach && std::abs(minY) < kReach && std::abs(maxY) < kReach;
}

bool Points::Prepare(const Target& t, const QPointF* pts, int n) {
    m_count = 0;
    if (!t.valid || n < 1 || n > kMaxPoints) return false;
    FixedBounds b;
    if (!FixAndBound<true>(t, pts, n, m_fixed, b)) return false;
    m_min = b.min, m_max = b.max;
    m_count = n;
    m_dx = t.dx, m_dy = t.dy;
    return true;
}

namespace {

void FillFixed(const Target& t, const FixedPoint* f, int n, const FixedBounds& bounds, bool oddEven, QRgb colour) {
    Cells& c = t_cells;
    if (!Box(t, bounds, c)) return;
    // The closing edge first: no division per edge to wrap around.
    c.Edge(f[n - 1], f[0]);
    for (int i = 0; i + 1 < n; ++i) c.Edge(f[i], f[i + 1]);
    Sweep(t, c, oddEven, colour);
    c.Trim();
}

void StrokeFixed(const Target& t, const FixedPoint* f, int n, const FixedBounds& bounds, bool closed, QRgb colour, Dashes dashes,
                 bool prefetch);

void FillAndStrokeFixed(const Target& t, const FixedPoint* f, int n, const FixedBounds& b, bool oddEven, QRgb fill, bool closed,
                        QRgb line) {
    const bool filled = n >= 3 && qAlpha(fill) != 0, stroked = n >= 2 && qAlpha(line) != 0;
    // The fill has asked for the pixels the line draws on but its one-pixel margin.
    if (filled) FillFixed(t, f, n, b, oddEven, fill);
    if (stroked) StrokeFixed(t, f, n, b, closed, line, Dashes{}, !filled);
}

} // namespace

void FillPolygon(const Target& t, const QPointF* pts, int n, bool oddEven, QRgb colour) {
    if (!t.valid || n < 3 || qAlpha(colour) == 0) return;
    FixedBounds b;
    const FixedPoint* f = FixPoints(t, pts, n, b);
    FillFixed(t, f, n, b, oddEven, colour);
}

void FillAndStrokeHairline(const Target& t, const QPointF* pts, int n, bool oddEven, QRgb fill, bool closed, QRgb line) {
    if (!t.valid || n < 1) return;
    const bool filled = n >= 3 && qAlpha(fill) != 0, stroked = n >= 2 && qAlpha(line) != 0;
    if (!filled && !stroked) return;
    // The points are made ready once for both.
    FixedBounds b;
    const FixedPoint* f = FixPoints(t, pts, n, b);
    FillAndStrokeFixed(t, f, n, b, oddEven, fill, closed, line);
}

void FillPolygon(const Target& t, const Points& pts, bool oddEven, QRgb colour) {
    const int n = pts.m_count;
    if (!pts.For(t) || n < 3 || qAlpha(colour) == 0) return;
    FillFixed(t, pts.m_fixed.data(), n, FixedBounds{pts.m_min, pts.m_max}, oddEven, colour);
}

void FillAndStrokeHairline(const Target& t, const Points& pts, bool oddEven, QRgb fill, bool closed, QRgb line) {
    if (!pts.For(t)) return;
    FillAndStrokeFixed(t, pts.m_fixed.data(), pts.m_count, FixedBounds{pts.m_min, pts.m_max}, oddEven, fill, closed, line);
}

namespace {
// The painter's antialiased one-pixel lines lie a 64th of a pixel above their points; so do
// these, to stay within a level or two of them along the line.
constexpr int64_t kLiftUnits = kOne / 64;
} // namespace

Dashes DashesOf(Qt::PenStyle style) {
    static const int dash[] = {4, 2}, dot[] = {1, 2}, dashDot[] = {4, 2, 1, 2}, dashDotDot[] = {4, 2, 1, 2, 1, 2};
    switch (style) {
    case Qt::DashLine: return Dashes{dash, 2};
    case Qt::DotLine: return Dashes{dot, 2};
    case Qt::DashDotLine: return Dashes{dashDot, 4};
    case Qt::DashDotDotLine: return Dashes{dashDotDot, 6};
    default: return Dashes{};
    }
}

void StrokeHairline(const Target& t, const QPointF* pts, int n, bool closed, QRgb colour) {
    StrokeHairline(t, pts, n, closed, colour, Dashes{});
}

void StrokeHairline(const Target& t, const QPointF* pts, int n, bool closed, QRgb colour, Dashes dashes) {
    if (!t.valid || n < 2 || qAlpha(colour) == 0) return;
    FixedBounds b;
    const FixedPoint* f = FixPoints(t, pts, n, b);
    StrokeFixed(t, f, n, b, closed, colour, dashes, true);
}

void StrokeHairline(const Target& t, const Points& pts, bool closed, QRgb colour, Dashes dashes) {
    if (!pts.For(t) || pts.m_count < 2 || qAlpha(colour) == 0) return;
    StrokeFixed(t, pts.m_fixed.data(), pts.m_count, FixedBounds{pts.m_min, pts.m_max}, closed, colour, dashes, true);
}

namespace {

void StrokeFixed(const Target& t, const FixedPoint* f, int n, const FixedBounds& bounds, bool closed, QRgb colour, Dashes dashes,
                 bool prefetch) {
    // Whether each pixel of one period of the pattern is drawn.
    constexpr int kMaxPeriod = 64;
    bool on[kMaxPeriod];
    int period = 0;
    for (int i = 0; i < dashes.count; ++i)
        for (int k = 0; k < dashes.lengths[i] && period < kMaxPeriod; ++k) on[period++] = i % 2 == 0;
    const int64_t periodUnits = int64_t(period) * kOne;
    // How far the line ran along the major axes of its segments before this one (sub-pixel
    // units, within a period of the pattern): a pixel is on or off by where its centre lies
    // along the line.
    int64_t travelled = 0;
    const uint32_t premul = qPremultiply(colour);
    const QRect clip = t.clip;
    auto plot = [&](int64_t x, int64_t y, int coverage) {
        if (coverage <= 0 || x < clip.left() || x > clip.right() || y < clip.top() || y > clip.bottom()) return;
        Blend(reinterpret_cast<uint32_t*>(t.bits + qsizetype(y) * t.bytesPerLine) + x, premul, std::min(coverage, 255));
    };
    const PixelBox box = BoxOf(t, bounds, kOne);
    if (box.Empty()) return;
    if (prefetch) Prefetch(t, box.left, box.top, box.right, box.bottom);
    // Everything per segment is worked in whole sub-pixel units but the slope: the many short
    // segments of small paths cost their setup more than their few pixels.
    constexpr int64_t kHalf = kOne / 2;
    constexpr int kAcrossBits = 24;
    const int segments = closed && n > 2 ? n : n - 1;
    // A segment's pixels along its major axis, with where the line lies across at the first.
    struct Run {
        int64_t first, last, lo, hi, acrossFixed, step;
        int phase, dir;
        bool flat;
    };
    // The pixels of a segment worked out before: the setup of the segments (a division and
    // roundings in a chain) overlaps that of the others instead of waiting between the few
    // pixels of each; the pixels are drawn in the same order as the segments run.
    auto drawRun = [&](const Run& r) {
        const bool flat = r.flat;
        const int64_t lo = r.lo, hi = r.hi, step = r.step;
        const int dir = r.dir;
        int64_t acrossFixed = r.acrossFixed;
        int phase = r.phase;
        // From one pixel along to the next: a column (flat) or a row (steep) further.
        const qsizetype alongStride = flat ? 4 : t.bytesPerLine, acrossStride = flat ? t.bytesPerLine : 4;
        const int64_t minorFirst = flat ? clip.top() : clip.left(), minorLast = flat ? clip.bottom() : clip.right();
#if defined(__SSE2__) && defined(__x86_64__)
        const __m128i premul16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(premul)), _mm_setzero_si128());
#endif
        for (int64_t k = r.first; k <= r.last; ++k) {
            const int64_t across = acrossFixed;
            acrossFixed += step;
            if (period > 0) {
                const bool drawn = on[phase];
                phase += dir;
                if (phase == period) phase = 0;
                else if (phase < 0) phase = period - 1;
                if (!drawn) continue;
            }
            const int weight = int(std::min(hi, (k + 1) * kOne) - std::max(lo, k * kOne));
            if (weight <= 0) continue;
            // The arithmetic shift floors negative positions too.
            const int64_t j = across >> kAcrossBits;
            const int share = int((across >> (kAcrossBits - 8)) & 255);
            const int c0 = ((256 - share) * weight) >> 8, c1 = (share * weight) >> 8;
            // The two pixels across: below and above (flat) or left and right (steep).
            if (j >= minorFirst && j < minorLast) {
                uchar* px = t.bits + qsizetype(k) * alongStride + qsizetype(j) * acrossStride;
#if defined(__SSE2__) && defined(__x86_64__)
                BlendPair(reinterpret_cast<uint32_t*>(px), reinterpret_cast<uint32_t*>(px + acrossStride), premul16,
                          std::min(c0, 255), std::min(c1, 255));
#else
                BlendAny(reinterpret_cast<uint32_t*>(px), premul, std::min(c0, 255));
                BlendAny(reinterpret_cast<uint32_t*>(px + acrossStride), premul, std::min(c1, 255));
#endif
            } else if (flat) {
                plot(k, j, c0), plot(k, j + 1, c1);
            } else {
                plot(j, k, c0), plot(j + 1, k, c1);
            }
        }
    };
    // Worked out kBatch segments at a time (a line of many segments holds no more).
    constexpr size_t kBatch = 256;
    thread_local std::vector<Run> runs;
    runs.clear();
    auto drawRuns = [&] {
        for (const Run& r : runs) drawRun(r);
        runs.clear();
    };
    for (int i = 0; i < segments; ++i) {
        const FixedPoint a = f[i], b = f[i + 1 < n ? i + 1 : 0];
        const int64_t dx = b.x - a.x, dy = b.y - a.y;
        if (dx == 0 && dy == 0) continue;
        const bool flat = std::abs(dx) >= std::abs(dy);
        // Along the major axis (s) and across it (m), the points lifted by kLiftUnits.
        const int64_t s1 = flat ? a.x : a.y - kLiftUnits, s2 = flat ? b.x : b.y - kLiftUnits;
        const int64_t m1 = flat ? a.y - kLiftUnits : a.x;
        // Along the major axis each pixel is weighted by how much of its width the segment
        // spans (all of it but at the ends): the two segments at a joint share its pixel.
        const int64_t lo = std::min(s1, s2), hi = std::max(s1, s2);
        const int64_t firstEnd = FloorDiv(lo), lastEnd = FloorDiv(hi);
        int64_t first = firstEnd, last = lastEnd;
        if (flat) first = std::max<int64_t>(first, clip.left()), last = std::min<int64_t>(last, clip.right());
        else first = std::max<int64_t>(first, clip.top()), last = std::min<int64_t>(last, clip.bottom());
        const int64_t before = travelled;
        const int dir = s2 > s1 ? 1 : -1;
        if (period > 0) {
            // Whole periods taken off by subtraction, by division only when the segment ran
            // over several.
            travelled += hi - lo;
            if (travelled >= 4 * periodUnits) travelled %= periodUnits;
            while (travelled >= periodUnits) travelled -= periodUnits;
        }
        if (first > last) continue;
        // A segment wholly above or below the clip (flat) or left or right of it (steep) draws
        // nothing either: the pixels across it lie within a pixel of its ends' (two are kept
        // for the rounding), so it costs no more setup than its share of the dash pattern.
        const int64_t minorFirst = flat ? clip.top() : clip.left(), minorLast = flat ? clip.bottom() : clip.right();
        const int64_t m2 = m1 + (flat ? dy : dx);
        if (FloorDiv(std::max(m1, m2)) + 2 < minorFirst || FloorDiv(std::min(m1, m2)) - 2 > minorLast) continue;
        const double slope = flat ? double(dy) / double(dx) : double(dx) / double(dy);
        // The line's position across at the centre of pixel k is m1 - 1/2 + (k + 1/2 - s1) *
        // slope; it is shared by the two pixels it lies between in proportion to its distance
        // from their centres. It is kept in whole 1/2^24 pixels and stepped from the segment's
        // own first pixel, never from where the clip cuts it, so every device steps alike (the
        // step is rounded once: over the longest segment Suits lets through that drifts by well
        // under a 1/256 pixel). So is the place in the dash pattern.
        const int64_t step = Round(slope * double(int64_t(1) << kAcrossBits));
        const double startUnits = double(m1 - kHalf) + double(firstEnd * kOne + kHalf - s1) * slope;
        const int64_t acrossFixed = Round(startUnits * double(int64_t(1) << (kAcrossBits - kShift))) + (first - firstEnd) * step;
        int phase = 0;
        if (period > 0) {
            int64_t d = FloorDiv(before + (firstEnd * kOne + kHalf - s1) * dir) + (first - firstEnd) * dir;
            // Within a period or next to it but where the clip cut the segment.
            if (d < 0 || d >= period) {
                d %= period;
                if (d < 0) d += period;
            }
            phase = int(d);
        }
        runs.push_back(Run{first, last, lo, hi, acrossFixed, step, phase, dir, flat});
        if (runs.size() == kBatch) drawRuns();
    }
    drawRuns();
}

} // namespace

} // namespace PlxCoverage
