/*
 * Turns slider, button and mouse input into EnhanceJob values and renders small previews of such
 * jobs. The parameter setters limit their input on arrival, so the Job methods pack the stored
 * values unchecked. Build reads the raster once, and Render then works on copies of those bands,
 * so it yields pixels only after a successful Build. The curve class keeps two representations: in
 * curve mode the control points rule and BuildTable derives the 256-entry table from them, while
 * freehand strokes write the table directly. Press, Move and Release share the state of one stroke
 * and belong in that order.
 */
#include "EnhanceDialogLogic.h"

#include "ImgData.h"
#include "RasterImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

// ---------------------------------------------------------------------------------------------
// Preview

bool CEnhancePreview::Build(CRasterImage* raster, int frameWidth, int frameHeight) {
    *this = CEnhancePreview();
    if (!raster || frameWidth < 1 || frameHeight < 1 || raster->m_nWidth < 1 || raster->m_nHeight < 1 ||
        raster->GetChannelCount() < 1)
        return false;
    // The tighter side of the frame decides the size. A 4000 × 2000 raster in a 300 × 300 frame
    // has r = 2; 300 is not above 600, so w = 300, h = 150, y = 75, and the read scale becomes
    // 0.075.
    const double r = double(raster->m_nWidth) / double(raster->m_nHeight);
    int w, h, x = 0, y = 0;
    if (double(frameWidth) > double(float(frameHeight * r))) {
        w = int(frameHeight * r);
        h = frameHeight;
        x = (frameWidth - w) / 2;
    } else {
        w = frameWidth;
        h = int(frameWidth / r);
        y = (frameHeight - h) / 2;
    }
    // A very long, thin image still shows one row or column.
    w = std::clamp(w, 1, frameWidth);
    // Truncation can give zero: a 10000 × 10 raster in a 200 × 200 frame gets h = int(0.2) = 0,
    // raised here to 1.
    h = std::clamp(h, 1, frameHeight);
    const int bands = raster->GetChannelCount() >= 3 ? 3 : 1;
    const double scale = double(w) / double(raster->m_nWidth);
    std::vector<std::vector<uint8_t>> read;
    try {
        read.resize(size_t(bands));
        for (int c = 0; c < bands; ++c) {
            read[size_t(c)].resize(size_t(w) * size_t(h));
            CImgData* d = raster->GetImgData(c);
            // A failed read leaves the object in the reset state from the top of Build, because
            // the members are assigned only after every band has been read.
            if (!d || !d->GetRectData(PlxRect{0, 0, w, h}, scale, read[size_t(c)].data())) return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_width = w;
    m_height = h;
    m_x = x;
    m_y = y;
    m_rasterBands = raster->GetChannelCount();
    m_bands = std::move(read);
    return true;
}

std::vector<uint8_t> CEnhancePreview::Render(const EnhanceJob& job) const {
    if (!IsBuilt()) return {};
    // The job overwrites its bands in place, so it gets a copy; otherwise each Render would add
    // its effect to the previous one.
    std::vector<std::vector<uint8_t>> work = m_bands;
    std::vector<uint8_t*> ptrs;
    for (auto& b : work) ptrs.push_back(b.data());
    // Point jobs of the dialogs need no histogram: their tables come from the job alone.
    const std::vector<std::array<uint32_t, 256>> noHist(work.size(), std::array<uint32_t, 256>{});
    // The job sees as many bands as OK will: hue/saturation on a one- or two-band raster is
    // lightness alone, as it is when applied.
    const int bands = m_rasterBands >= 3 ? 3 : 1;
    // For sharpen and edge jobs this returns no tables, and ApplyToBands filters without looking
    // at them.
    const ChannelTables tables = CEnhanceEngine::PointTablesFrom(job, noHist, 0, false);
    CEnhanceEngine::ApplyToBands(job, tables, ptrs.data(), bands, m_width, m_height, nullptr, PixelPoint{}, 1);
    std::vector<uint8_t> rgb(size_t(m_width) * size_t(m_height) * 3);
    const size_t n = size_t(m_width) * size_t(m_height);
    for (size_t i = 0; i < n; ++i) {
        rgb[3 * i] = work[bands >= 3 ? 2 : 0][i];
        rgb[3 * i + 1] = work[bands >= 3 ? 1 : 0][i];
        rgb[3 * i + 2] = work[0][i];
    }
    return rgb;
}

// ---------------------------------------------------------------------------------------------
// Sharpen, edge, hue/saturation

void CSharpenLogic::SetPosition(int pos) {
    m_pos = std::clamp(pos, kMin, kMax);
    // Position 250 gives 2.5. The value is rounded to single precision here, and Job passes on
    // that rounded value.
    m_k = float(m_pos * 0.01);
}

std::string CSharpenLogic::StrengthText() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%3.2f", double(m_k));
    return buf;
}

EnhanceJob CSharpenLogic::Job() const {
    EnhanceJob j;
    j.kind = EnhanceKind::Sharpen;
    j.sharpen = double(m_k);
    return j;
}

void CEdgeEnhanceLogic::SetKind(int kind) {
    if (kind >= kEdgeLaplace && kind <= kEdgeRoberts) m_kind = kind;
}

EnhanceJob CEdgeEnhanceLogic::Job() const {
    EnhanceJob j;
    j.kind = EnhanceKind::EdgeEnhance;
    j.edgeKind = m_kind;
    return j;
}

void CHueSaturationLogic::SetHue(int v) { m_hue = std::clamp(v, -180, 180); }
void CHueSaturationLogic::SetSaturation(int v) { m_sat = std::clamp(v, -100, 100); }
void CHueSaturationLogic::SetLightness(int v) { m_light = std::clamp(v, -100, 100); }

EnhanceJob CHueSaturationLogic::Job() const {
    EnhanceJob j;
    j.kind = EnhanceKind::HueSaturation;
    j.hue = m_hue;
    j.saturation = m_sat;
    j.lightness = m_light;
    return j;
}

// ---------------------------------------------------------------------------------------------
// Curve

namespace {
int Clamp255(int v) { return std::clamp(v, 0, 255); }
// The limits are tested before the cast because converting a double outside the range of int is
// undefined. Fractions are cut, so a caller that wants rounding adds 0.5 first.
int Clamp255(double v) {
    if (!(v > 0.0)) return 0; // also a NaN
    return v >= 255.0 ? 255 : int(v);
}
} // namespace

CCurveStretchLogic::CCurveStretchLogic() {
    // Two points are the minimum the editing code relies on when it reads the neighbour of an end
    // point; Drag erases interior points only. The identity table is what BuildTable would make of
    // these two.
    m_points = {{0, 0}, {255, 255}};
    m_table = EnhanceJob::IdentityCurve();
}

bool CCurveStretchLogic::NearCurve(int x, int y) const {
    // The limit itself is excluded: on the identity curve at x = 100, y from 61 to 139 counts as
    // near.
    return std::abs(m_table[size_t(Clamp255(x))] - Clamp255(y)) < 40;
}

void CCurveStretchLogic::Lines(size_t first, size_t last) {
    // Straight spans between consecutive points; a span of no width draws nothing.
    for (size_t i = first; i < last; ++i) {
        const Point a = m_points[i], b = m_points[i + 1];
        if (b.x <= a.x) continue;
        // Column b.x is left to the next span, or to BuildTable for the last point. From (0,0) to
        // (100,50), column 33 gets trunc(16.5) = 16.
        for (int x = a.x; x < b.x; ++x)
            m_table[size_t(x)] = Clamp255(int(std::trunc(double(x - a.x) * (b.y - a.y) / (b.x - a.x))) + a.y);
    }
}

void CCurveStretchLogic::Parabola() {
    const Point p0 = m_points[0], p1 = m_points[1], p2 = m_points[2];
    if (p0.x == p1.x || p1.x == p2.x || p0.x == p2.x) {
        // Two points above each other: no parabola passes through all three.
        Lines(0, 2);
        return;
    }
    // The slopes from the middle point to both ends give the coefficients of ax² + bx + c. For
    // (0,0), (100,50), (200,200) they are 0.5 and 1.5, so a = 0.005, b = 0, c = 0, and column 150
    // gets 112. Between the points the parabola may leave 0..255, hence the clamp.
    const double s01 = double(p0.y - p1.y) / (p0.x - p1.x), s21 = double(p2.y - p1.y) / (p2.x - p1.x);
    const double a = (s01 - s21) / (p0.x - p2.x);
    const double b = s01 - a * (p0.x + p1.x);
    const double c = p0.y - b * p0.x - a * double(p0.x) * p0.x;
    for (int x = p0.x; x < p2.x; ++x) m_table[size_t(x)] = Clamp255(std::trunc((a * x + b) * x + c));
}

void CCurveStretchLogic::Spline() {
    const size_t n = m_points.size();
    // A Catmull-Rom spline needs a neighbour on each side of a span, so both end points are
    // doubled. Span k runs from q[k] to q[k + 1], and the last one reads q[n + 1], the final
    // element.
    std::vector<Point> q;
    q.push_back(m_points.front());
    q.insert(q.end(), m_points.begin(), m_points.end());
    q.push_back(m_points.back());
    m_table[size_t(m_points.front().x)] = m_points.front().y;
    int prevX = 0;
    for (size_t k = 1; k + 1 <= n; ++k) {
        for (int j = 1; j < 100; ++j) {
            const double u = j / 100.0, u2 = u * u, u3 = u2 * u;
            const double w0 = (-u3 + 2 * u2 - u) / 2, w1 = (3 * u3 - 5 * u2 + 2) / 2;
            const double w2 = (-3 * u3 + 4 * u2 + u) / 2, w3 = (u3 - u2) / 2;
            // Adding 0.5 makes the truncation in Clamp255 round to the nearest column and level.
            const double X = w0 * q[k - 1].x + w1 * q[k].x + w2 * q[k + 1].x + w3 * q[k + 2].x + 0.5;
            const double Y = w0 * q[k - 1].y + w1 * q[k].y + w2 * q[k + 1].y + w3 * q[k + 2].y + 0.5;
            const int x = Clamp255(X), y = Clamp255(Y);
            m_table[size_t(x)] = y;
            // A jump of more than one column: the columns passed over keep the previous value.
            for (int v = prevX + 1; v < x; ++v) m_table[size_t(v)] = m_table[size_t(prevX)];
            prevX = x;
        }
    }
}

void CCurveStretchLogic::BuildTable() {
    // In freehand mode the table is the user's drawing and must not be overwritten from the
    // points.
    if (!m_curveMode || m_points.size() < 2) return;
    const size_t n = m_points.size();
    if (n == 2)
        Lines(0, 1);
    else if (n == 3)
        Parabola();
    else
        Spline();
    // Outside the end points the curve is level. The second loop also writes column last.x, which
    // Lines and Parabola leave out.
    const Point first = m_points.front(), last = m_points.back();
    if (first.x > 0)
        for (int x = 0; x <= first.x; ++x) m_table[size_t(x)] = first.y;
    for (int x = last.x; x <= 255; ++x) m_table[size_t(x)] = last.y;
}

void CCurveStretchLogic::AddOrPickPoint(int x, int y) {
    x = Clamp255(x);
    y = Clamp255(y);
    if (!NearCurve(x, y)) return;
    const size_t n = m_points.size();
    Point& p0 = m_points.front();
    Point& pl = m_points.back();
    auto near8 = [&](const Point& p) { return std::abs(x - p.x) <= 8 && std::abs(y - p.y) <= 8; };
    // An end point is taken by a press within 8 of it on both axes, or by one more than 8 columns
    // outside it at a height NearCurve accepts. With the first point at x = 30, a press at 20
    // moves it there. It cannot pass its neighbour's column.
    if (p0.x - x > 8 || near8(p0)) {
        p0 = {std::min(x, m_points[1].x), y};
        m_selected = 0;
        return;
    }
    if (x - pl.x > 8 || near8(pl)) {
        pl = {std::max(x, m_points[n - 2].x), y};
        m_selected = int(n) - 1;
        return;
    }
    for (size_t i = 0; i < n; ++i)
        if (std::abs(m_points[i].x - x) <= 3 && std::abs(m_points[i].y - y) <= 3) {
            // Picking an existing point keeps its x and takes only the new height.
            m_points[i].y = y;
            m_selected = int(i);
            return;
        }
    if (n < size_t(kMaxPoints)) {
        // Both end points are left out of the search, so a new point gets an interior index.
        auto at = std::upper_bound(m_points.begin() + 1, m_points.end() - 1, x,
                                   [](int v, const Point& p) { return v < p.x; });
        // The index is taken before the insertion, which invalidates the iterator and may
        // invalidate the references p0 and pl.
        m_selected = int(at - m_points.begin());
        m_points.insert(at, Point{x, y});
        return;
    }
    int best = -1, bestDist = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const int d = std::abs(m_points[i].x - x);
        // A point farther from the press than the first point is no candidate: with p0.x = 0 and a
        // press at 10, one at 25 is skipped (15 > 10). Equal distances go to the later point, and
        // without a candidate the first interior point is moved.
        if (d > x - p0.x) continue;
        if (best < 0 || d <= bestDist) {
            best = int(i);
            bestDist = d;
        }
    }
    if (best < 0) best = 1;
    // Kept between its neighbours, so that the points stay in ascending x.
    const int lo = m_points[size_t(best) - 1].x, hi = m_points[size_t(best) + 1].x;
    m_points[size_t(best)] = {std::clamp(x, lo, hi), y};
    m_selected = best;
}

void CCurveStretchLogic::Drag(int x, int y) {
    const int n = int(m_points.size());
    if (m_selected < 0 || m_selected >= n) return;
    x = Clamp255(x);
    y = Clamp255(y);
    if (m_selected == 0) {
        m_points[0] = {x, y};
        // An end point dragged onto or past its neighbour is set 5 columns short of it: with the
        // neighbour at 60, a drag to 80 gives 55.
        if (m_points[0].x >= m_points[1].x) m_points[0].x = std::max(0, m_points[1].x - 5);
    } else if (m_selected == n - 1) {
        m_points[size_t(n - 1)] = {x, y};
        if (m_points[size_t(n - 2)].x >= m_points[size_t(n - 1)].x)
            m_points[size_t(n - 1)].x = std::min(255, m_points[size_t(n - 2)].x + 5);
    } else {
        const size_t i = size_t(m_selected);
        // An interior point must stay strictly between its neighbours. Between 40 and 90, a drag
        // to x = 90 removes it, and m_pointDeleted then makes Move ignore drags until Release.
        if (m_points[i - 1].x < x && x < m_points[i + 1].x) {
            m_points[i] = {x, y};
        } else if (n > 2) {
            m_points.erase(m_points.begin() + m_selected);
            m_selected = -1;
            m_pointDeleted = true;
        }
    }
}

void CCurveStretchLogic::JoinFreehand(Point a, Point b) {
    // A vertical stroke would divide by zero; Move has already set that column.
    if (a.x == b.x) return;
    if (b.x < a.x) std::swap(a, b);
    // The sum is truncated, while Lines truncates only the offset. Halfway from level 10 down to
    // 5, this gives trunc(7.5) = 7 where Lines gives 10 − 2 = 8.
    for (int v = a.x; v <= b.x; ++v)
        m_table[size_t(v)] = Clamp255(int(std::trunc(double(v - a.x) * (b.y - a.y) / (b.x - a.x) + a.y)));
}

void CCurveStretchLogic::Press(int x, int y) {
    x = Clamp255(x);
    y = Clamp255(y);
    m_buttonDown = true;
    if (m_curveMode) {
        // Tested before BuildTable, since the press must be judged against the curve the user saw,
        // not the one it produces.
        m_dragAllowed = NearCurve(x, y);
        AddOrPickPoint(x, y);
        BuildTable();
    } else {
        m_table[size_t(x)] = y;
        m_prevFree = {x, y};
    }
}

void CCurveStretchLogic::Move(int x, int y) {
    if (!m_buttonDown) return;
    x = Clamp255(x);
    y = Clamp255(y);
    if (m_curveMode) {
        if (m_dragAllowed && !m_pointDeleted) Drag(x, y);
        BuildTable();
    } else {
        m_table[size_t(x)] = y;
        // Mouse events can skip columns in a fast stroke, so the gap from the previous position is
        // filled with a straight line.
        JoinFreehand(m_prevFree, {x, y});
        m_prevFree = {x, y};
        // Tells SetCurveMode to take its points from the table instead of restoring the earlier
        // ones.
        m_drawn = true;
    }
}

void CCurveStretchLogic::Release(int x, int y) {
    // In curve mode the release position is ignored; the last Move has already placed the point.
    if (!m_curveMode && m_buttonDown) {
        x = Clamp255(x);
        y = Clamp255(y);
        m_table[size_t(x)] = y;
        m_prevFree = {x, y};
    }
    m_buttonDown = false;
    m_dragAllowed = false;
    m_pointDeleted = false;
    m_selected = -1;
}

void CCurveStretchLogic::SetCurveMode() {
    m_curveMode = true;
    if (m_drawn) {
        m_points.clear();
        for (int i = 0; i <= 8; ++i) {
            // The nine columns are 0, 31, 63, 95, 127, 159, 191, 223 and 255, so both ends of the
            // table are covered. BuildTable then replaces the drawing with a spline through them.
            const int x = int(std::trunc(31.875 * i));
            m_points.push_back({x, m_table[size_t(x)]});
        }
    }
    BuildTable();
}

void CCurveStretchLogic::SetFreehandMode() {
    // Table and points both stay, so drawing starts from the present curve.
    m_curveMode = false;
    m_selected = -1;
}

EnhanceJob CCurveStretchLogic::Job() const {
    EnhanceJob j;
    j.kind = EnhanceKind::CurveStretch;
    j.curve = m_table;
    return j;
}
