#include "VGNPaintBucket.h"

#include "SpanRegion.h"

#include <cstdlib>
#include <new>
#include <vector>

using brushkit::CPoint;
using brushkit::CRect;

CVGNPaintBucket::CVGNPaintBucket(uint8_t* const* planes, int channels, int width, int height, CPoint seed,
                                 COLORREF colour, CPoint*& clip, int count, int redTolerance, int greenTolerance,
                                 int blueTolerance)
    : m_pPlanes(planes), m_nChannels(channels), m_nWidth(width), m_nHeight(height), m_ptSeed(seed),
      m_nRedTol(redTolerance), m_nGreenTol(greenTolerance), m_nBlueTol(blueTolerance) {
    m_nKind = 7;
    m_crColor = colour;
    TakeClip(clip, count);
}

CVGNPaintBucket::~CVGNPaintBucket() = default;

int64_t CVGNPaintBucket::SetPaint() {
    if (m_nChannels != 3) return SetPaint1Channel();
    return SetPaint3Channel();
}

int64_t CVGNPaintBucket::SetPaint3Channel() {
    const int w = m_nWidth, h = m_nHeight;
    if (!m_pPlanes || !m_pPlanes[0] || !m_pPlanes[1] || !m_pPlanes[2] || w <= 0 || h <= 0) return 0;
    if (m_ptSeed.x < 0 || m_ptSeed.y < 0 || m_ptSeed.x >= w || m_ptSeed.y >= h) return 0;
    if (ClipBroken()) return 0;
    uint8_t* const p0 = m_pPlanes[0];
    uint8_t* const p1 = m_pPlanes[1];
    uint8_t* const p2 = m_pPlanes[2];
    const size_t W = static_cast<size_t>(w);
    const size_t seedAt = static_cast<size_t>(m_ptSeed.y) * W + static_cast<size_t>(m_ptSeed.x);
    const int sb = p0[seedAt], sg = p1[seedAt], sr = p2[seedAt];
    const uint32_t seedValue = (uint32_t(sb) << 16) | (uint32_t(sg) << 8) | uint32_t(sr);
    if (seedValue == (m_crColor & 0xFFFFFFu)) return 0; // already the fill colour
    const uint8_t fb = static_cast<uint8_t>(ColorB(m_crColor));
    const uint8_t fg = static_cast<uint8_t>(ColorG(m_crColor));
    const uint8_t fr = static_cast<uint8_t>(ColorR(m_crColor));

    // One state byte per pixel: 0 outside the selection, 1 inside and not yet filled, 2 filled.
    // Pixels outside the selection are never written, so the fill stays inside it exactly.
    std::vector<uint8_t> state;
    try {
        state.assign(W * static_cast<size_t>(h), 0);
        if (Clip().empty()) {
            std::fill(state.begin(), state.end(), uint8_t(1));
        } else {
            brushkit::CSpanRegion region;
            region.Build(Clip().data(), Clip().size(), CRect(0, 0, w, h));
            region.ForEachSpan([&](int y, int x0, int x1) {
                std::fill(state.begin() + static_cast<ptrdiff_t>(size_t(y) * W + size_t(x0)),
                          state.begin() + static_cast<ptrdiff_t>(size_t(y) * W + size_t(x1)), uint8_t(1));
            });
        }
        if (state[seedAt] != 1) return 0; // seed outside the selection
    } catch (const std::bad_alloc&) {
        return 0; // nothing was written
    }

    auto qualifies = [&](size_t i) {
        return state[i] == 1 && std::abs(sb - p0[i]) < m_nBlueTol && std::abs(sg - p1[i]) < m_nGreenTol &&
               std::abs(sr - p2[i]) < m_nRedTol;
    };
    int64_t written = 0;
    auto fillRun = [&](size_t row, size_t x0, size_t x1) { // [x0, x1]
        const size_t a = row * W + x0, n = x1 - x0 + 1;
        std::fill_n(p0 + a, n, fb);
        std::fill_n(p1 + a, n, fg);
        std::fill_n(p2 + a, n, fr);
        std::fill_n(state.begin() + static_cast<ptrdiff_t>(a), n, uint8_t(2));
        written += static_cast<int64_t>(n);
    };
    // Runs of filled pixels whose neighbouring rows are still to be examined. A run is a maximal
    // horizontal stretch of qualifying pixels; filling run by run reaches the same 4-connected
    // area as a pixel queue, with far fewer steps.
    struct Run {
        uint32_t y, x0, x1;
    };
    std::vector<Run> runs;
    const size_t sx = static_cast<size_t>(m_ptSeed.x), sy = static_cast<size_t>(m_ptSeed.y);
    // The seed is written and marked whatever the tolerances; its run grows from it.
    state[seedAt] = 2;
    size_t l = sx, r = sx;
    while (l > 0 && qualifies(sy * W + l - 1)) --l;
    while (r + 1 < W && qualifies(sy * W + r + 1)) ++r;
    fillRun(sy, l, r);
    runs.push_back({uint32_t(sy), uint32_t(l), uint32_t(r)});
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        for (int dir = -1; dir <= 1; dir += 2) {
            if ((dir < 0 && run.y == 0) || (dir > 0 && size_t(run.y) + 1 >= static_cast<size_t>(h))) continue;
            const size_t y = size_t(run.y) + dir;
            const size_t base = y * W;
            size_t x = run.x0;
            while (x <= run.x1) {
                if (!qualifies(base + x)) {
                    ++x;
                    continue;
                }
                size_t a = x, b = x;
                while (a > 0 && qualifies(base + a - 1)) --a;
                while (b + 1 < W && qualifies(base + b + 1)) ++b;
                fillRun(y, a, b);
                runs.push_back({uint32_t(y), uint32_t(a), uint32_t(b)});
                x = b + 2;
            }
        }
    }
    return written;
}
