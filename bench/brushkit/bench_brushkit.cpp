// Brushkit timings: commits of strokes into 256-row bands at zoom 1 (as the paint-stroke driver
// does), previews of strokes into a 1920 x 1080 target at several zooms, the full-area gradient
// and the flood fill.
#include "Brushkit.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

using brushkit::CPoint;
using brushkit::CRect;

namespace {

constexpr int kSide = 4000;

// A wavy 200-point path across the whole area.
std::vector<CPoint> Path(int n = 200, int side = kSide) {
    std::vector<CPoint> pts;
    for (int i = 0; i < n; ++i) {
        // Runs from 0 to 1 with both ends included, so n must be at least 2. With the defaults x
        // goes from 60 to 3940 and y makes three full waves of 1900 around 2000, the first peak at
        // t = 1/12.
        const double t = double(i) / (n - 1);
        pts.emplace_back(static_cast<int>(60 + t * (side - 120)),
                         static_cast<int>(side / 2 + (side / 2 - 100) * std::sin(t * 6 * M_PI)));
    }
    return pts;
}

// The four corners in order around the rectangle. Each call allocates a new array, which the
// callers hand to a shape together with the count 4 and do not delete themselves.
CPoint* ImageRect(int w, int h) { return new CPoint[4]{{0, 0}, {w, 0}, {w, h}, {0, h}}; }

// Draws the stroke into the bands of its bounds, as the commit does: one w x 256 bitmap,
// rows cut at multiples of 256.
void CommitInBands(CPaintShape& s, QImage& band, int imgW, int imgH) {
    // Clipping to the image also keeps the rows at 0 or above, which the rounding by remainder
    // below relies on: a negative row would round towards zero, to the wrong band.
    const CRect r = s.GetBoundingRect().Intersected(CRect(0, 0, imgW, imgH));
    if (r.IsEmpty()) return;
    // Rows 100 to 600 take three passes: 100 to 256, 256 to 512 and 512 to 600. A shape over all
    // 4000 rows takes 16, the last from 3840.
    for (int y0 = r.top; y0 < r.bottom;) {
        const int start = y0 - y0 % 256;
        const int y1 = std::min(start + 256, r.bottom);
        QPainter p(&band);
        // Always a full 256 rows from a multiple of 256, even when the stroke covers only part of
        // them, so row 0 of the bitmap stands for image row start. The left edge is the stroke's,
        // so the bitmap must be at least as wide as the clipped bounds.
        const CRect view(r.left, start, r.left + band.width(), start + 256);
        s.Draw(&p, &view, 1.0);
        p.end();
        y0 = y1;
    }
}

// The stroke shared by the commit and preview benchmarks. They build it before their loops, so
// adding the points is not timed.
std::unique_ptr<CVGNPaintBrush> Brush() {
    CPoint* clip = ImageRect(kSide, kSide);
    auto b = std::make_unique<CVGNPaintBrush>(50, ColorRGB(200, 30, 30), clip, 4);
    for (CPoint p : Path()) b->AddPoint(p);
    return b;
}

void BM_BrushCommit4000(benchmark::State& state) {
    auto b = Brush();
    // As wide as the whole area, so it holds any clipped bounds. It is filled once only: later
    // bands and passes draw over what earlier ones left.
    QImage band(kSide, 256, QImage::Format_RGB888);
    band.fill(Qt::white);
    for (auto _ : state) CommitInBands(*b, band, kSide, kSide);
}
BENCHMARK(BM_BrushCommit4000)->Unit(benchmark::kMillisecond);

void BM_BrushPreview1080(benchmark::State& state) {
    // The argument is the zoom in percent: 25 gives 0.25.
    const double zoom = state.range(0) / 100.0;
    auto b = Brush();
    QImage target(1920, 1080, QImage::Format_RGB32);
    target.fill(Qt::white);
    // The view centred on the middle of the stroke.
    const int cx = static_cast<int>(kSide / 2 * zoom), cy = static_cast<int>(kSide / 2 * zoom);
    // The view is in zoomed pixels. At 0.25 the centre is (500, 500) and the view runs from -460
    // to 1460 in x, wider than the 1000 pixels of the area; at 8 it covers 15040 to 16960, a small
    // part of the stroke.
    const CRect view(cx - 960, cy - 540, cx + 960, cy + 540);
    for (auto _ : state) {
        // Opening and closing the painter is part of each timed frame.
        QPainter p(&target);
        b->Draw(&p, &view, zoom);
    }
}
BENCHMARK(BM_BrushPreview1080)->Arg(25)->Arg(100)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_PencilPreview1080(benchmark::State& state) {
    const double zoom = state.range(0) / 100.0;
    CPoint* clip = ImageRect(kSide, kSide);
    CVGNPencil pencil(0, clip, 4);
    for (CPoint p : Path()) pencil.AddPoint(p);
    QImage target(1920, 1080, QImage::Format_RGB32);
    const int cx = static_cast<int>(kSide / 2 * zoom), cy = static_cast<int>(kSide / 2 * zoom);
    const CRect view(cx - 960, cy - 540, cx + 960, cy + 540);
    for (auto _ : state) {
        QPainter p(&target);
        pencil.Draw(&p, &view, zoom);
    }
}
BENCHMARK(BM_PencilPreview1080)->Arg(25)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_AirbrushPreview1080(benchmark::State& state) {
    const double zoom = state.range(0) / 100.0;
    CPoint* clip = ImageRect(kSide, kSide);
    CVGNAirBrush air(ColorRGB(20, 90, 200), 50, clip, 4, 1);
    for (CPoint p : Path()) air.AddPoint(p);
    QImage target(1920, 1080, QImage::Format_RGB32);
    const int cx = static_cast<int>(kSide / 2 * zoom), cy = static_cast<int>(kSide / 2 * zoom);
    const CRect view(cx - 960, cy - 540, cx + 960, cy + 540);
    for (auto _ : state) {
        QPainter p(&target);
        air.Draw(&p, &view, zoom);
    }
    // Read after the loop, so that the time of a frame can be set against the number of dabs in
    // the stroke.
    state.counters["dabs"] = static_cast<double>(air.DabCount());
}
BENCHMARK(BM_AirbrushPreview1080)->Arg(25)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// A clone stroke of 200 points with the driver's default range (800) and a width of 50.
std::unique_ptr<CVGNRubStamp> CloneStroke() {
    CPoint* clip = ImageRect(kSide, kSide);
    const CPoint src(1200, 2000), dst(2400, 2000);
    auto s = std::make_unique<CVGNRubStamp>(50, kSide, kSide, src, dst, clip, 4, 800);
    s->AddPointMouseDown(dst, 50);
    // The stamp itself gives the size of its source window, so the buffer made here matches what
    // it expects.
    const int w = s->GetDibWidth(), h = s->GetDibHeight();
    std::vector<uint8_t> dib = brushkit::MakePackedDib24(w, h);
    // Starts after the header, which must stay intact. The values wrap at 256 to give varying
    // pixels: index 1000 gives 7000, stored as 88.
    for (size_t i = brushkit::kDibHeaderSize; i < dib.size(); ++i) dib[i] = static_cast<uint8_t>(i * 7);
    // A vector cannot give up its storage, so the bytes go into a block of their own. Nothing here
    // frees it after it is handed over.
    auto* raw = new uint8_t[dib.size()];
    std::copy(dib.begin(), dib.end(), raw);
    void* handed = raw;
    s->SetDIBStamps(handed, dib.size());
    for (int i = 0; i < 200; ++i) {
        const double t = i / 199.0;
        // Sweeps x from 1700 to 3100 while y makes two waves of 600 around 2000, so on each axis
        // the points stay within 800 of dst.
        s->AddPointMouseMove(CPoint(static_cast<int>(dst.x - 700 + 1400 * t), static_cast<int>(dst.y + 600 * std::sin(t * 4 * M_PI))));
    }
    return s;
}

// Taking over and checking the 1600 x 1600 source window of a clone stroke.
void BM_CloneSetSource(benchmark::State& state) {
    const CPoint src(1200, 2000), dst(2400, 2000);
    for (auto _ : state) {
        // Each pass hands over a block, so it needs a new stamp and a new copy. Both are made with
        // the clock stopped, which leaves only SetDIBStamps in the time.
        state.PauseTiming();
        CPoint* clip = ImageRect(kSide, kSide);
        auto s = std::make_unique<CVGNRubStamp>(50, kSide, kSide, src, dst, clip, 4, 800);
        const std::vector<uint8_t> dib = brushkit::MakePackedDib24(s->GetDibWidth(), s->GetDibHeight());
        auto* raw = new uint8_t[dib.size()];
        std::copy(dib.begin(), dib.end(), raw);
        void* handed = raw;
        state.ResumeTiming();
        benchmark::DoNotOptimize(s->SetDIBStamps(handed, dib.size()));
        state.PauseTiming();
        // Destroyed here by hand, since at the end of the scope the destructor would run with the
        // clock going again.
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloneSetSource)->Unit(benchmark::kMillisecond);

void BM_CloneCommit(benchmark::State& state) {
    auto s = CloneStroke();
    const CRect r = s->GetBoundingRect();
    // Only as wide as the stroke's bounds, which is enough because CommitInBands starts its view
    // at their left edge.
    QImage band(r.Width(), 256, QImage::Format_RGB888);
    for (auto _ : state) CommitInBands(*s, band, kSide, kSide);
    state.counters["area_px"] = double(r.Width()) * r.Height();
}
BENCHMARK(BM_CloneCommit)->Unit(benchmark::kMillisecond);

void BM_ClonePreview1080(benchmark::State& state) {
    const double zoom = state.range(0) / 100.0;
    auto s = CloneStroke();
    QImage target(1920, 1080, QImage::Format_RGB32);
    // Centred on the stroke's destination point (2400, 2000), not on the middle of the area.
    const int cx = static_cast<int>(2400 * zoom), cy = static_cast<int>(2000 * zoom);
    const CRect view(cx - 960, cy - 540, cx + 960, cy + 540);
    for (auto _ : state) {
        QPainter p(&target);
        s->Draw(&p, &view, zoom);
    }
}
BENCHMARK(BM_ClonePreview1080)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_RetouchSetDIBBits(benchmark::State& state) {
    // The driver's default retouch range 400: an 800 x 800 window.
    const int mode = static_cast<int>(state.range(0));
    // Made once as the master copy; the passes below each hand over a fresh copy of it.
    std::vector<uint8_t> dib = brushkit::MakePackedDib24(800, 800);
    for (size_t i = brushkit::kDibHeaderSize; i < dib.size(); ++i) dib[i] = static_cast<uint8_t>(i * 13);
    // Unlike BM_CloneSetSource the clock is not stopped here, so the time also holds making and
    // destroying the brush and copying the 1,920,000 pixel bytes.
    for (auto _ : state) {
        CPoint* none = nullptr;
        std::unique_ptr<CRetouchBrush> b;
        // Modes 0 and 1 go to the first class as they are; 2 goes to the second as its mode 0.
        if (mode < 2)
            b = std::make_unique<CVGNBlurSharpen>(mode, 10, kSide, kSide, CPoint(2000, 2000), none, 0, 400);
        else
            b = std::make_unique<CVGNLightnessHue>(mode - 2, 10, kSide, kSide, CPoint(2000, 2000), none, 0, 400, 1);
        auto* raw = new uint8_t[dib.size()];
        std::copy(dib.begin(), dib.end(), raw);
        void* handed = raw;
        b->SetDIBBits(handed, dib.size());
    }
}
BENCHMARK(BM_RetouchSetDIBBits)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GradientFullArea(benchmark::State& state) {
    const int style = static_cast<int>(state.range(0));
    CPoint* clip = ImageRect(kSide, kSide);
    CVGNGradient g(style, CPoint(800, 1000), CPoint(3000, 2600), clip, 4, ColorRGB(255, 0, 0),
                   ColorRGB(0, 0, 255));
    // Called once, before the drawing and outside the timed loop.
    g.FinishGradient();
    QImage band(kSide, 256, QImage::Format_RGB888);
    for (auto _ : state) CommitInBands(g, band, kSide, kSide);
}
BENCHMARK(BM_GradientFullArea)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_FloodFill4000(benchmark::State& state) {
    // One plane per channel, each of a single value, so the region around the start point is
    // uniform.
    std::vector<uint8_t> b(size_t(kSide) * kSide, 10), g(size_t(kSide) * kSide, 20), r(size_t(kSide) * kSide, 30);
    uint8_t* planes[3] = {b.data(), g.data(), r.data()};
    const bool withSelection = state.range(0) != 0;
    // The planes are not reset between passes: the first turns 30, 20, 10 into 31, 21, 11 and the
    // second turns it back.
    int flip = 0;
    int64_t filled = 0;
    for (auto _ : state) {
        // Alternate the colour so that every run refills the whole region.
        const COLORREF colour = (flip++ & 1) ? ColorRGB(30, 20, 10) : ColorRGB(31, 21, 11);
        // The selection is the whole area, so both arguments ask for the same region, once with a
        // clip and once with null and a count of 0. The array is made anew because each pass has
        // its own bucket.
        CPoint* clip = withSelection ? ImageRect(kSide, kSide) : nullptr;
        CVGNPaintBucket bucket(planes, 3, kSide, kSide, CPoint(kSide / 2, kSide / 2), colour, clip, withSelection ? 4 : 0, 5, 5, 5);
        filled = bucket.SetPaint();
    }
    state.counters["filled_px"] = static_cast<double>(filled);
}
BENCHMARK(BM_FloodFill4000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
