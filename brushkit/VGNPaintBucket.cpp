#include "VGNPaintBucket.h"

#include "SpanRegion.h"

#include <cstdlib>
#include <deque>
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
    const uint8_t fb = static_cast<uint8_t>(brushkit::BkGetB(m_crColor));
    const uint8_t fg = static_cast<uint8_t>(brushkit::BkGetG(m_crColor));
    const uint8_t fr = static_cast<uint8_t>(brushkit::BkGetR(m_crColor));

    // One state byte per pixel: 0 outside the selection, 1 inside and not yet filled, 2 filled.
    // Pixels outside the selection are never written, so the fill stays inside it exactly.
    if (W * static_cast<size_t>(h) > UINT32_MAX) return 0; // queue entries are 32-bit indices
    std::vector<uint8_t> state;
    std::deque<uint32_t> queue; // first in, first out; holds only the fill's frontier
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
    auto fill = [&](size_t i) {
        p0[i] = fb;
        p1[i] = fg;
        p2[i] = fr;
        state[i] = 2;
        queue.push_back(static_cast<uint32_t>(i));
    };
    fill(seedAt); // the seed is marked like every other filled pixel
    int64_t written = 0;
    while (!queue.empty()) {
        ++written;
        const size_t i = queue.front();
        queue.pop_front();
        const size_t x = i % W, y = i / W;
        if (y > 0 && qualifies(i - W)) fill(i - W);
        if (x > 0 && qualifies(i - 1)) fill(i - 1);
        if (x + 1 < W && qualifies(i + 1)) fill(i + 1);
        if (y + 1 < static_cast<size_t>(h) && qualifies(i + W)) fill(i + W);
    }
    return written;
}
