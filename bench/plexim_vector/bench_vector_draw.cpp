// Drawing a vector layer of 10,000 paths of 20 anchors into a 1920 x 1080 window, at the zoom
// that fits the whole canvas, at zoom 0.1 and at zoom 1 (a window-sized part of the canvas).
#include "BenchPaths.h"
#include "CShapeIndex.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kPaths = 10000, kAnchors = 20, kCanvas = 20000;
constexpr int kWinW = 1920, kWinH = 1080;

void EnsureApp() {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char arg0[] = "plexim_vector_bench";
    static char* argv[] = {arg0, nullptr};
    new QGuiApplication(argc, argv);
}

const CShapeList& Layer() {
    static CShapeList* list = MakeBenchPaths(kPaths, kAnchors, kCanvas);
    return *list;
}

// The layer drawn into img at the zoom, the window's top left at `origin` (zoomed pixels).
void DrawInto(QImage& img, double zoom, QPointF origin, bool antialias, bool fullDetail) {
    PlxDrawContext dc;
    dc.zoom = zoom;
    dc.antialias = antialias;
    dc.fullDetail = fullDetail;
    dc.visible = QRectF(origin.x() / zoom, origin.y() / zoom, kWinW / zoom, kWinH / zoom);
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(-origin);
    Layer().Draw(p, dc);
    p.end();
    benchmark::DoNotOptimize(img.constBits());
}

void Draw(benchmark::State& state, double zoom, QPointF origin, bool antialias, bool fullDetail = false) {
    EnsureApp();
    QImage img(kWinW, kWinH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) DrawInto(img, zoom, origin, antialias, fullDetail);
}

// Every draw at a zoom the last one did not use (a twentieth in and out in turn), as the first
// complete picture after a zoom change: no path's kept flattening fits.
void DrawNewZoom(benchmark::State& state, double zoom) {
    EnsureApp();
    QImage img(kWinW, kWinH, QImage::Format_ARGB32_Premultiplied);
    const QPointF centre(kCanvas / 2.0, kCanvas / 2.0);
    int step = 0;
    for (auto _ : state) {
        const double z = step++ % 2 ? zoom : zoom / 1.05;
        DrawInto(img, z, centre * z - QPointF(kWinW / 2.0, kWinH / 2.0), true, false);
    }
}

void BM_DrawFitZoom(benchmark::State& state) {
    Draw(state, static_cast<double>(kWinH) / kCanvas, QPointF(0, 0), state.range(0) != 0);
}
// Zoom 0.1: a window over half the canvas, the paths a few dozen pixels across.
void BM_DrawZoomTenth(benchmark::State& state) {
    Draw(state, 0.1, QPointF(kCanvas * 0.1 / 2 - kWinW / 2.0, kCanvas * 0.1 / 2 - kWinH / 2.0), state.range(0) != 0);
}
void BM_DrawZoom1(benchmark::State& state) {
    Draw(state, 1.0, QPointF(kCanvas / 2.0, kCanvas / 2.0), state.range(0) != 0);
}

// The same without the reduced detail of small zooms, for comparison.
void BM_DrawFitZoomFullDetail(benchmark::State& state) {
    Draw(state, static_cast<double>(kWinH) / kCanvas, QPointF(0, 0), state.range(0) != 0, true);
}

// Antialiased, as the view draws: 1 = zoom 0.1, 0 = the fit zoom, 10 = zoom 1.
void BM_DrawNewZoom(benchmark::State& state) {
    DrawNewZoom(state, state.range(0) == 1 ? 0.1 : state.range(0) == 10 ? 1.0 : static_cast<double>(kWinH) / kCanvas);
}

BENCHMARK(BM_DrawNewZoom)->Arg(1)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFitZoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFitZoomFullDetail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawZoomTenth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawZoom1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

namespace {
// The flattening that drawing uses at the fit zoom, alone, to tell the model's share from
// QPainter's.
void BM_FlattenFitZoom(benchmark::State& state) {
    const CShapeList& l = Layer();
    std::vector<QPointF> pts;
    size_t points = 0;
    for (auto _ : state) {
        points = 0;
        l.ForEach([&](CVectorShape* s, PlxPos) {
            static_cast<CBezierVector*>(s)->FlattenReduced(pts, static_cast<double>(kWinH) / kCanvas, 0.5, 0.5);
            points += pts.size();
        });
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_FlattenFitZoom)->Unit(benchmark::kMillisecond);
} // namespace

namespace {
// The selected paths of a layer of 1,000,000 short paths with one selected, as the tools and
// commands ask for them after every press: found among the shapes the index names as maybe
// showing marks (its records tell what changed since its last sync), beside the walk over every
// shape that the same call makes when the records cannot tell (arg 1: a change nobody recorded
// before each call).
void BM_SelectedPaths(benchmark::State& state) {
    static CShapeList* list = MakeBenchPaths(1000000, 4, kCanvas);
    CShapeList& l = *list;
    l.Index()->Sync(l);
    CVectorShape* one = l.GetAt(l.Next(l.GetHeadPosition()));
    size_t found = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) CVectorShape::NoteUnrecordedChange();
        one->SetSelected(!one->IsSelected());
        found = l.SelectedPaths().size();
        benchmark::DoNotOptimize(found);
    }
    one->SetSelected(false);
    state.SetLabel(state.range(0) == 1 ? "every shape walked" : "from the index's records");
}
BENCHMARK(BM_SelectedPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
