/*
 * Alters a window of pixels once and then shows it only where the mouse has passed. The
 * constructor fixes the window's size and origin, which the caller needs in order to supply
 * matching pixels to SetDIBBits; that runs the derived class's Transform between taking the pixels
 * and freezing them. AddPoint collects the path relative to the window, and Draw hands path,
 * bounds and clip to the ink. Since the pixels are changed only once, passing over a spot again
 * does not strengthen the effect.
 */
#include "VGNRetouch.h"

#include <cmath>

using brushkit::ClampCoord;
using brushkit::CPoint;
using brushkit::CRect;

// ---- shared window brush ------------------------------------------------------------------------

CRetouchBrush::CRetouchBrush(int width, int imageWidth, int imageHeight, CPoint first, CPoint*& clip, int count, int range)
    : m_nRange(range), m_nWidth(std::clamp(width, 0, brushkit::kCoordLimit / 4)) {
    // The clip must be taken before the extents are computed, because Clip() limits them; a null
    // pointer there means no selection.
    TakeClip(clip, count);
    first = CPoint(ClampCoord(first.x), ClampCoord(first.y));
    const brushkit::WindowExtents e = brushkit::ComputeWindowExtents(range, imageWidth, imageHeight, &first, 1, first,
                                                                     Clip().empty() ? nullptr : &Clip());
    m_nDibWidth = e.Width();
    m_nDibHeight = e.Height();
    // The origin is the window's corner, found by stepping back from the press point: a press at
    // (100, 80) with 30 to the left and 20 up gives (70, 60).
    m_ptOrigin = CPoint(ClampCoord(int64_t(first.x) - e.left), ClampCoord(int64_t(first.y) - e.up));
}

CRetouchBrush::~CRetouchBrush() = default;

bool CRetouchBrush::SetDIBBits(void*& image, size_t bytes) {
    // The size is checked against the window fixed at construction, so Transform runs only on a
    // bitmap that matches it.
    if (!m_ink.Take(image, bytes, m_nDibWidth, m_nDibHeight)) return false;
    Transform(m_ink.Bits(), m_ink.Width(), m_ink.Height(), m_ink.Stride());
    m_ink.Freeze();
    return m_ink.HasInk();
}

void CRetouchBrush::AddPoint(CPoint p) {
    p = CPoint(ClampCoord(p.x), ClampCoord(p.y));
    GrowBoundsInWindow(m_rcBounds, m_bHasBounds, p, m_nWidth, m_ptOrigin, m_nDibWidth, m_nDibHeight);
    // Bounds are grown with the canvas point, but the path is stored relative to the window: with
    // origin (70, 60), the point (110, 90) is kept as (40, 30).
    m_points.push_back(p - m_ptOrigin);
}

CRect CRetouchBrush::GetBoundingRect() { return m_bHasBounds ? OffsetBounds(m_rcBounds) : CRect(); }

void CRetouchBrush::Draw(QPainter* pDC, const CRect* pView, double zoom) {
    if (!pDC || !pView || !ZoomOk(zoom) || !m_bVisible || ClipBroken() || !m_bHasBounds || !m_ink.HasInk()) return;
    if (m_rcBounds.IsEmpty()) return;
    // Origin, bounds and clip are displaced together at draw time; the points need no change
    // because they are relative to the origin.
    const CPoint o = TotalOffset();
    const std::vector<CPoint> clip = OffsetClip();
    const std::vector<brushkit::CWindowInk::Line> lines = {{&m_points, m_nWidth}};
    m_ink.Draw(pDC, *pView, zoom, m_ptOrigin + o, OffsetBounds(m_rcBounds), clip.empty() ? nullptr : &clip, lines);
}

// ---- blur and sharpen ---------------------------------------------------------------------------

CVGNBlurSharpen::CVGNBlurSharpen(int sharpen, int width, int imageWidth, int imageHeight, CPoint first, CPoint*& clip,
                                 int count, int range)
    : CRetouchBrush(width, imageWidth, imageHeight, first, clip, count, range) {
    // Transform reads the kind to choose its filter, so it must be set before SetDIBBits is
    // called.
    m_nKind = sharpen ? 9 : 8;
}

CVGNBlurSharpen::~CVGNBlurSharpen() = default;

void CVGNBlurSharpen::Transform(uint8_t* bits, int width, int height, size_t stride) {
    if (m_nKind == 9)
        SharpenBitmap(bits, width, height, stride);
    else
        BlurBitmap(bits, width, height, stride);
}

void CVGNBlurSharpen::BlurBitmap(uint8_t* bits, int width, int height, size_t stride) {
    if (!bits || width < 5 || height < 5) return;
    // While row r is processed, the two rows before it already hold blurred values and the two
    // after it their own: their column sums are fixed for the whole row. The row itself is read
    // as it is being rewritten, so its left neighbours enter with their new values.
    const size_t n = static_cast<size_t>(width) * 3;
    // One sum per byte column, three per pixel, allocated once and refilled for each row.
    std::vector<int> col(n);
    for (int r = 2; r <= height - 3; ++r) {
        uint8_t* row = bits + static_cast<size_t>(r) * stride;
        const uint8_t* m2 = row - 2 * stride;
        const uint8_t* m1 = row - stride;
        const uint8_t* p1 = row + stride;
        const uint8_t* p2 = row + 2 * stride;
        for (size_t i = 0; i < n; ++i) col[i] = m2[i] + m1[i] + p1[i] + p2[i];
        for (int k = 0; k < 3; ++k) {
            int s = 0;
            // The first window covers columns 0 to 4, centred on column 2.
            for (int c = 0; c < 5; ++c) s += col[c * 3 + k];
            for (int c = 2; c <= width - 3; ++c) {
                // Sliding the window adds the column entering on the right and drops the one
                // leaving on the left: at c = 3 column 5 comes in and column 0 goes out. The last
                // centre, width - 3, reads column width - 1.
                if (c > 2) s += col[(c + 2) * 3 + k] - col[(c - 3) * 3 + k];
                const uint8_t* q = row + (c - 2) * 3 + k;
                // The row's own five bytes cannot come from col, because two of them may have been
                // rewritten since the row began.
                const int own = q[0] + q[3] + q[6] + q[9] + q[12];
                // 25 bytes of at most 255 divided by 25 fit a byte without clamping.
                row[c * 3 + k] = static_cast<uint8_t>((s + own) / 25);
            }
        }
    }
}

void CVGNBlurSharpen::SharpenBitmap(uint8_t* bits, int width, int height, size_t stride) {
    // With fewer than four rows or columns the loops below, from 1 to n - 3, would have nothing to
    // process.
    if (!bits || width < 4 || height < 4) return;
    for (int r = 1; r <= height - 3; ++r) {
        uint8_t* row = bits + static_cast<size_t>(r) * stride;
        // Rows are stored bottom first, so the previous row in memory lies below. That row and the
        // left pixel may already be sharpened, while the row above and the right pixel still hold
        // their old values.
        const uint8_t* below = row - stride;
        const uint8_t* above = row + stride;
        for (int c = 1; c <= width - 3; ++c)
            for (int k = 0; k < 3; ++k) {
                const int i = c * 3 + k;
                // The weights add up to 5, so flat areas keep their value: (900 - 400) / 5 = 100.
                // A byte of 200 among neighbours of 100 gives 280 and is limited to 255.
                const int v = (9 * row[i] - above[i] - below[i] - row[i - 3] - row[i + 3]) / 5;
                row[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
    }
}

// ---- dodge, burn and sponge ---------------------------------------------------------------------

CVGNLightnessHue::CVGNLightnessHue(int mode, int width, int imageWidth, int imageHeight, CPoint first, CPoint*& clip,
                                   int count, int range, int spongeMode)
    : CRetouchBrush(width, imageWidth, imageHeight, first, clip, count, range), m_nSpongeMode(spongeMode) {
    m_nKind = mode == 0 ? 11 : mode == 1 ? 12 : 13;
}

CVGNLightnessHue::~CVGNLightnessHue() = default;

void CVGNLightnessHue::Transform(uint8_t* bits, int width, int height, size_t stride) {
    if (!bits) return;
    for (int r = 0; r < height; ++r) {
        uint8_t* px = bits + static_cast<size_t>(r) * stride;
        for (int c = 0; c < width; ++c, px += 3) DodgeBurnHue(px[0], px[1], px[2]);
    }
}

// Gives one channel from its hue angle: a rise from m1 to m2 over 60 degrees, m2 up to 180, a fall
// back to m1 by 240, then m1. The factor 0.01666... is 1 / 60, so h = 30 lies halfway.
int CVGNLightnessHue::Value(double m1, double m2, double h) {
    if (!std::isfinite(h)) return 0;
    h = std::fmod(h, 360.0);
    // fmod keeps the sign of its argument, so -100 needs this step to become 260.
    if (h < 0) h += 360.0;
    double v;
    if (h < 60)
        v = m1 + (m2 - m1) * h * 0.016666666666666666;
    else if (h < 180)
        v = m2;
    else if (h < 240)
        v = m1 + (m2 - m1) * (240 - h) * 0.016666666666666666;
    else
        v = m1;
    return std::clamp(static_cast<int>(std::trunc(v * 255)), 0, 255);
}

void CVGNLightnessHue::DodgeBurnHue(uint8_t& a8, uint8_t& b8, uint8_t& c8) const {
    const int a = a8, b = b8, c = c8;
    const int mx = std::max({a, b, c}), mn = std::min({a, b, c});
    enum { A, B, C } dominant = a >= b ? A : B;
    // On a tie the later channel wins; the hue formulas agree there, for example 300 when a and c
    // share the maximum.
    if (c >= std::max(a, b)) dominant = C;
    double L, S, Hd;
    if (mx == mn) {
        L = mn / 255.0;
        S = 0;
        Hd = 0;
    } else {
        L = (mx + mn) / 510.0;
        // Neither divisor can be 0, since a sum of 0 or 510 means equal channels, handled above.
        // For 200, 100, 50 the saturation is 150 / 250 = 0.6 and the hue 60 * 50 / 150 + 360 =
        // 380, wrapped to 20 below.
        S = L <= 0.5 ? double(mx - mn) / double(mx + mn) : double(mx - mn) / double(510 - mx - mn);
        const double span = mx - mn;
        if (dominant == A)
            Hd = 60 * (b - c) / span + 360;
        else if (dominant == B)
            Hd = 60 * (c - a) / span + 120;
        else
            Hd = 60 * (a - b) / span + 240;
    }
    // A lightness step of 0.1 is 25.5 levels: a grey of 100 becomes 125 when dodged and 74 when
    // burned. The sponge leaves lightness and hue alone.
    if (m_nKind == 11) {
        L += 0.1;
        Hd -= 5;
    } else if (m_nKind == 12) {
        L -= 0.1;
        Hd += 5;
    } else {
        S += m_nSpongeMode == 1 ? -0.1 : 0.1;
    }
    // The hue now lies between -5 and 425, so one correction either way is enough.
    if (Hd >= 360) Hd -= 360;
    if (Hd < 0) Hd += 360;
    L = std::clamp(L, 0.0, 1.0);
    // Without saturation the hue has no meaning, and all three channels take the lightness.
    if (S <= 0) {
        a8 = b8 = c8 = static_cast<uint8_t>(std::trunc(L * 255));
        return;
    }
    S = std::min(S, 1.0);
    const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double m1 = 2 * L - m2;
    // The channels read the same curve 120 degrees apart. At hue 20, a reads 140 and gets m2, b
    // reads 20 and lies a third of the way up, and c reads -100, that is 260, and gets m1.
    a8 = static_cast<uint8_t>(Value(m1, m2, Hd + 120));
    b8 = static_cast<uint8_t>(Value(m1, m2, Hd));
    c8 = static_cast<uint8_t>(Value(m1, m2, Hd - 120));
}
