#include "VGNAirBrush.h"

#include <QPainter>
#include <cmath>
#include <cstdlib>

using brushkit::ClampCoord;
using brushkit::CPoint;
using brushkit::CRect;
using brushkit::TruncSat;

CVGNAirBrush::CVGNAirBrush(COLORREF colour, int radius, CPoint*& clip, int count, int mode)
    : m_nMode(mode), m_nRadius(std::clamp(radius, 2, 1 << 16)) {
    m_nKind = 0;
    m_crColor = colour;
    TakeClip(clip, count);
}

CVGNAirBrush::~CVGNAirBrush() = default;

void CVGNAirBrush::AddPoint(CPoint p) {
    p = CPoint(ClampCoord(p.x), ClampCoord(p.y));
    GrowBounds(m_rcBounds, m_bHasBounds, p, m_nRadius);
    if (m_runs.empty()) {
        m_runs.push_back(DabRun{p, 0, 0, 1});
        m_nDabs = 1;
        return;
    }
    const CPoint q = LastDab();
    const double ddx = double(q.x) - p.x, ddy = double(q.y) - p.y;
    const int64_t d = static_cast<int64_t>(std::sqrt(ddx * ddx + ddy * ddy));
    const int s = static_cast<int>(std::sqrt(double(m_nRadius)));
    if (d < s) return; // too close to the last dab
    if (d > 2 * int64_t(s)) {
        // A long jump is filled with evenly spaced dabs, kept as one run; one far beyond anything
        // a mouse move gives (a point far outside the image) gets at most kMaxFill dabs, spaced
        // wider.
        constexpr int64_t kMaxFill = 1 << 16;
        const int64_t k = std::min<int64_t>(d / (s + 1), kMaxFill);
        const int64_t sx = (int64_t(p.x) - q.x) / k, sy = (int64_t(p.y) - q.y) / k;
        m_runs.push_back(DabRun{q, sx, sy, k});
        m_nDabs += k;
        return;
    }
    m_runs.push_back(DabRun{p, 0, 0, 1});
    ++m_nDabs;
}

std::vector<CPoint> CVGNAirBrush::DabCentres() const {
    std::vector<CPoint> out;
    out.reserve(size_t(m_nDabs));
    for (const DabRun& r : m_runs)
        for (int64_t i = 1; i <= r.count; ++i) out.push_back(r.At(i));
    return out;
}

void CVGNAirBrush::Gashing(CPoint p) {
    p = CPoint(ClampCoord(p.x), ClampCoord(p.y));
    GrowBounds(m_rcBounds, m_bHasBounds, p, m_nRadius);
    if (m_sprays.empty() || !(m_sprays.back().centre == p)) m_sprays.push_back(SprayRecord{p, {}});
    if (m_nMode == 1) return;
    SprayRecord& rec = m_sprays.back();
    const int64_t r2 = int64_t(m_nRadius) * m_nRadius;
    for (int attempt = 0; attempt < 2 * m_nRadius; ++attempt) {
        const int a = std::rand(), b = std::rand(), c = std::rand(), d = std::rand();
        const int dx = a % m_nRadius, dy = b % m_nRadius;
        if (int64_t(dx) * dx + int64_t(dy) * dy > r2) continue;
        rec.dots.emplace_back(ClampCoord((c % 2 == 0) ? int64_t(p.x) + dx : int64_t(p.x) - dx),
                              ClampCoord((d % 2 == 0) ? int64_t(p.y) + dy : int64_t(p.y) - dy));
    }
}

CRect CVGNAirBrush::GetBoundingRect() { return m_bHasBounds ? OffsetBounds(m_rcBounds) : CRect(); }

QImage CVGNAirBrush::CreateDIBBrush(int size) const {
    if (size <= 1) size = 2;
    QImage dab(size, size, QImage::Format_ARGB32_Premultiplied);
    if (dab.isNull()) return dab;
    const int c = size / 2;
    const int r = ColorR(m_crColor), g = ColorG(m_crColor), b = ColorB(m_crColor);
    for (int row = 0; row < size; ++row) {
        QRgb* line = reinterpret_cast<QRgb*>(dab.scanLine(row));
        for (int i = 0; i < size; ++i) {
            const double dist = std::sqrt(double(row - c) * (row - c) + double(i - c) * (i - c));
            const int alpha = std::clamp(255 - static_cast<int>(dist * 510.0 / size), 0, 255);
            line[i] = qRgba(r * alpha / 255, g * alpha / 255, b * alpha / 255, alpha);
        }
    }
    return dab;
}

void CVGNAirBrush::Apply(QPainter* pDest, const QImage& source, int x, int y, int size) {
    if (!pDest || source.isNull()) return;
    if (size <= 1) size = 2;
    pDest->drawImage(QRect(x - size / 2, y - size / 2, size, size), source);
}

const QImage& CVGNAirBrush::DabFor(int size) {
    // Very large dabs (a wide airbrush at a high zoom) are built at a bounded size and scaled up
    // when blended; up to that size the dab is exact.
    constexpr int kMaxDabImage = 2048;
    const int built = std::min(size, kMaxDabImage);
    if (m_dab.isNull() || m_nDabSize != built) {
        m_dab = CreateDIBBrush(built);
        m_nDabSize = built;
    }
    return m_dab;
}

// Whether a square of the side at (x, y) (zoomed canvas pixels) reaches the view: what cannot
// is not drawn at all (a far jump is filled with many dabs, nearly all outside the window).
static bool Reaches(const CRect& view, int64_t x, int64_t y, int64_t side) {
    return x + side > view.left && x < view.right && y + side > view.top && y < view.bottom;
}

void CVGNAirBrush::DrawDots(QPainter* pDC, const CRect& view, double zoom, const std::vector<SprayRecord>& records,
                            size_t first) {
    // Each dot covers its zoomed pixel, so a preview at an integer zoom is the canvas result
    // scaled up.
    const int s = std::max(1, TruncSat(zoom));
    const CPoint o = TotalOffset();
    const QColor colour(ColorR(m_crColor), ColorG(m_crColor), ColorB(m_crColor));
    for (size_t r = first; r < records.size(); ++r)
        for (const CPoint& d : records[r].dots) {
            const int x = TruncSat((double(d.x) + o.x) * zoom), y = TruncSat((double(d.y) + o.y) * zoom);
            if (Reaches(view, x, y, s)) pDC->fillRect(QRect(x, y, s, s), colour);
        }
}

namespace {

// The indices lo .. hi (lo > hi: none) of 1 .. n where a condition holds that is monotone in
// the index (false then true, or true then false), found by bisection.
template <class Cond>
void Holds(int64_t n, const Cond& cond, int64_t& lo, int64_t& hi) {
    const bool first = cond(1), last = cond(n);
    if (first == last) {
        if (!first) lo = n + 1, hi = n;
        return;
    }
    int64_t a = 1, b = n; // cond(a) == first, cond(b) == last
    while (b - a > 1) {
        const int64_t m = a + (b - a) / 2;
        (cond(m) == first ? a : b) = m;
    }
    if (first) hi = std::min(hi, a);
    else lo = std::max(lo, b);
}

} // namespace

void CVGNAirBrush::DrawDabs(QPainter* pDC, const CRect& view, double zoom, int size, const QImage& dab, size_t first) {
    for (size_t k = first; k < m_runs.size(); ++k) {
        const DabRun& run = m_runs[k];
        int64_t lo = 1, hi = run.count;
        if (run.count > 1) {
            // Along a run the zoomed centre moves monotonically in x and in y, so the dabs that
            // reach the view are one stretch of it, bounded by the four edges of the view.
            auto x = [&](int64_t i) { return int64_t(MapPoint(run.At(i), zoom).x) - size / 2; };
            auto y = [&](int64_t i) { return int64_t(MapPoint(run.At(i), zoom).y) - size / 2; };
            Holds(run.count, [&](int64_t i) { return x(i) + size > view.left; }, lo, hi);
            Holds(run.count, [&](int64_t i) { return x(i) < view.right; }, lo, hi);
            Holds(run.count, [&](int64_t i) { return y(i) + size > view.top; }, lo, hi);
            Holds(run.count, [&](int64_t i) { return y(i) < view.bottom; }, lo, hi);
        }
        for (int64_t i = lo; i <= hi; ++i) {
            const CPoint q = MapPoint(run.At(i), zoom);
            if (Reaches(view, int64_t(q.x) - size / 2, int64_t(q.y) - size / 2, size)) Apply(pDC, dab, q.x, q.y, size);
        }
    }
}

void CVGNAirBrush::Draw(QPainter* pDC, const CRect* pView, double zoom) {
    if (!m_bHasBounds) return;
    if (!BeginDraw(pDC, pView, zoom, m_rcBounds, nullptr)) return;
    if (m_nMode == 1) {
        const int size = std::max(2, TruncSat(m_nRadius * zoom));
        DrawDabs(pDC, *pView, zoom, size, DabFor(size), 0);
    } else {
        DrawDots(pDC, *pView, zoom, m_sprays, 0);
    }
    EndDraw(pDC);
}

void CVGNAirBrush::DrawatPoint(QPainter* pDC, const CRect* pView, CPoint&) {
    if (!m_bHasBounds) return;
    if (!BeginDraw(pDC, pView, 1.0, m_rcBounds, nullptr)) return;
    if (m_nMode == 1) {
        const int size = m_nRadius;
        DrawDabs(pDC, *pView, 1.0, size, DabFor(size), m_nDrawnRuns);
        m_nDrawnRuns = m_runs.size();
    } else if (!m_sprays.empty()) {
        DrawDots(pDC, *pView, 1.0, m_sprays, m_sprays.size() - 1);
    }
    EndDraw(pDC);
}
