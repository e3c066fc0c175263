// Frames of the document view in a 1920 x 1080 window (offscreen platform) over a 20000 x 20000
// canvas with a vector layer of 10,000 paths of 20 anchors and 1,000 texts, antialiased as
// drawn by default, at zoom 0.1, the fit zoom, 1 and 8:
//   BM_FullRedraw   every layer rendered into the composite (a zoom, a new window size), in
//                   bands on 8 threads, and on the UI thread alone for comparison;
//   BM_ZoomFrame    the frame after the zoom changed by a twentieth (in and out in turn): every
//                   layer renders at a zoom the last frame did not draw (the shapes' kept
//                   flattenings are of no use);
//   BM_ScrollFrame  a scroll by a tenth of the window: the composite moves, the strip it
//                   uncovers renders;
//   BM_EditFrame    the frame after one path in the window moved by three pixels: its old and
//                   new boxes render;
//   BM_SelectionFrame  the frame after that path was selected or deselected: its anchors are
//                   painted over the cached picture, no layer renders.
// Targets: every frame 15 ms or less. The figures depend on how loaded the machine is.
#include "BenchPaths.h"
#include "ViewBenchScene.h"
#include "CAnnotation.h"
#include "CBezierVector.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "CViewLayerRender.h"
#include "PlxTextMeasure.h"
#include "QlvLayer.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace {

constexpr int kPaths = 10000, kAnchors = 20, kTexts = 1000, kCanvas = 20000;
constexpr double kFit = 1080.0 / kCanvas;

CVectorLayer* Layer() {
    auto* layer = new CVectorLayer;
    layer->m_strName = QStringLiteral("paths");
    layer->m_pShapeList = MakeBenchPaths(kPaths, kAnchors, kCanvas);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(0, kCanvas - 400);
    for (int i = 0; i < kTexts; ++i) {
        PlxLogFont f;
        layer->m_pShapeList->AddTail(new CAnnotation(
            LFPOINT{PlxTextMeasure::PixelsToLP(pos(rng)), PlxTextMeasure::PixelsToLP(pos(rng))}, PlxRGB(0, 0, 160), f,
            u"Label " + std::u16string(1, char16_t('A' + i % 26))));
    }
    return layer;
}

struct Scene : ViewBenchScene {
    Scene() : ViewBenchScene(kCanvas, Layer()) {}
    // The zoom, with the window's centre on the canvas centre.
    void Zoom(double zoom) {
        view->SetZoom(zoom);
        const QSize c = view->ClientSize();
        view->ScrollToPosition(QPoint(int(kCanvas / 2 * zoom) - c.width() / 2, int(kCanvas / 2 * zoom) - c.height() / 2));
        QCoreApplication::processEvents();
    }
    // The path nearest the window's centre.
    CVectorShape* CentralPath() {
        CShapeList& list = *doc->GetImageManager().GetLayer(1)->m_pShapeList;
        const QPointF centre = view->WindowToImageF(QPointF(960, 540));
        CVectorShape* path = nullptr;
        double best = 1e300;
        list.ForEach([&](CVectorShape* sh, PlxPos) {
            const LFRECT b = sh->GetBox();
            const double d = std::hypot((b.left + b.right) / 2 - centre.x(), (b.top + b.bottom) / 2 - centre.y());
            if (sh->GetKind() == CVectorShape::kPath && d < best) best = d, path = sh;
        });
        return path;
    }
};

Scene& Shared() {
    EnsureViewBenchApp();
    static Scene scene;
    return scene;
}

double ZoomOf(int64_t arg) { return arg == 0 ? kFit : double(arg) / 10.0; }
const char* ZoomName(int64_t arg) { return arg == 0 ? "fit" : arg == 1 ? "0.1" : arg == 10 ? "1" : "8"; }

void BM_FullRedraw(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) return state.SkipWithError("no document");
    s.Zoom(ZoomOf(state.range(0)));
    const int threads = CViewLayerRender::Threads();
    CViewLayerRender::SetThreads(int(state.range(1)));
    for (auto _ : state) {
        s.view->InvalidateLayers();
        QCoreApplication::processEvents();
    }
    state.SetLabel(std::string("zoom ") + ZoomName(state.range(0)) + ", bands " +
                   std::to_string(CViewLayerRender::LastBandCount()) + ", kept flattenings " +
                   std::to_string(CBezierVector::DrawCacheBytes() >> 20) + " MiB");
    CViewLayerRender::SetThreads(threads);
}

void BM_ZoomFrame(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) return state.SkipWithError("no document");
    const double zoom = ZoomOf(state.range(0));
    int step = 0;
    for (auto _ : state) {
        // In and out by a twentieth in turn (out from the fit zoom, which shows no scroll bar):
        // every frame draws at a zoom the last did not.
        s.Zoom(step++ % 2 ? zoom : state.range(0) == 0 ? zoom / 1.05 : zoom * 1.05);
    }
    state.SetLabel(std::string("zoom ") + ZoomName(state.range(0)) + ", bands " +
                   std::to_string(CViewLayerRender::LastBandCount()));
}

void BM_ScrollFrame(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) return state.SkipWithError("no document");
    s.Zoom(ZoomOf(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        // Down and up in turn, so that the window stays over the same shapes.
        s.view->OnVScroll(step++ % 2 ? CTessaronView::LineUp : CTessaronView::LineDown);
        QCoreApplication::processEvents();
    }
    state.SetLabel(std::string("zoom ") + ZoomName(state.range(0)));
}

void BM_EditFrame(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) return state.SkipWithError("no document");
    s.Zoom(ZoomOf(state.range(0)));
    CVectorShape* path = s.CentralPath();
    if (!path) return state.SkipWithError("no path");
    int step = 0;
    for (auto _ : state) {
        const LFRECT before = path->GetBox();
        const double d = step++ % 2 ? -3 : 3;
        path->Translate(d, d);
        const LFRECT after = path->GetBox();
        s.view->InvalidateImageRect(QRectF(QPointF(std::min(before.left, after.left), std::min(before.top, after.top)),
                                           QPointF(std::max(before.right, after.right), std::max(before.bottom, after.bottom))));
        QCoreApplication::processEvents();
    }
    state.SetLabel(std::string("zoom ") + ZoomName(state.range(0)));
}

void BM_SelectionFrame(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) return state.SkipWithError("no document");
    s.Zoom(ZoomOf(state.range(0)));
    CVectorShape* path = s.CentralPath();
    if (!path) return state.SkipWithError("no path");
    const bool layers = state.range(1) != 0;
    const int rendersBefore = s.view->LayerRenderCount();
    int step = 0;
    for (auto _ : state) {
        path->SetSelected(step++ % 2 == 0);
        // The path's box with its anchors around it, in window pixels.
        const LFRECT b = path->GetBox();
        const QRect w = QRectF(s.view->ImageToWindow(QPointF(b.left, b.top)), s.view->ImageToWindow(QPointF(b.right, b.bottom)))
                            .normalized()
                            .toAlignedRect()
                            .adjusted(-8, -8, 8, 8);
        if (layers) s.view->InvalidateLayers(w);
        else s.view->InvalidateOverlay(w);
        QCoreApplication::processEvents();
    }
    path->SetSelected(false);
    s.view->InvalidateOverlay(s.view->viewport()->rect());
    QCoreApplication::processEvents();
    state.SetLabel(std::string("zoom ") + ZoomName(state.range(0)) + (layers ? ", layers rendered" : ", over the cache") +
                   ", layer renders " + std::to_string(s.view->LayerRenderCount() - rendersBefore));
}

// 1 = zoom 0.1, 0 = the fit zoom, 10 = zoom 1, 80 = zoom 8.
// The second argument: threads drawing (1: the UI thread alone, as before the bands).
BENCHMARK(BM_FullRedraw)->ArgsProduct({{1, 0, 10, 80}, {1, 8}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomFrame)->Arg(1)->Arg(0)->Arg(10)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrame)->Arg(1)->Arg(0)->Arg(10)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditFrame)->Arg(0)->Arg(10)->Arg(80)->Unit(benchmark::kMillisecond);
// The second argument: 0 paints the marks over the cached picture (as the view does), 1 renders
// the layers under the changed box again (what a selection cost when the marks were drawn in).
BENCHMARK(BM_SelectionFrame)->ArgsProduct({{0, 80}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
