// Frames of the document view in a 1920 x 1080 window (offscreen platform) over a 4000 x 4000
// canvas with a vector layer of 10,000 paths of 20 anchors:
//   BM_ViewRedrawCold    every layer rendered into the view's composite and shown (what a
//                        zoom, a scroll or an edit of the whole window costs);
//   BM_ViewOverlayMove   a 200 x 150 overlay moved by a few pixels: its old and new rectangles
//                        repaint from the composite and no layer renders (target: 2 ms a frame).
#include "BenchPaths.h"
#include "ViewBenchScene.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "QlvLayer.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kPaths = 10000, kAnchors = 20, kCanvas = 4000;

CVectorLayer* PathLayer() {
    auto* layer = new CVectorLayer;
    layer->m_strName = QStringLiteral("paths");
    layer->m_pShapeList = MakeBenchPaths(kPaths, kAnchors, kCanvas);
    return layer;
}

struct Scene : ViewBenchScene {
    Scene() : ViewBenchScene(kCanvas, PathLayer()) {
        if (!ok)
            return;
        view->SetZoom(0.5);
        QCoreApplication::processEvents();
    }
};

Scene& Shared() {
    EnsureViewBenchApp();
    static Scene scene;
    return scene;
}

void BM_ViewRedrawCold(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no document");
        return;
    }
    for (auto _ : state) {
        s.view->InvalidateLayers();
        QCoreApplication::processEvents();
        // The render runs in the background: the frame ends when its picture is complete.
        s.view->FinishRendering();
        QCoreApplication::processEvents();
    }
    state.SetLabel("cold: every layer rendered");
}

void BM_ViewOverlayMove(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no document");
        return;
    }
    QRect box(100, 100, 200, 150);
    s.view->SetOverlayPainter(1, [&box](QPainter& p, const CTessaronView&) {
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.drawRect(box);
    });
    QCoreApplication::processEvents();
    const int renders = s.view->LayerRenderCount();
    int step = 0;
    for (auto _ : state) {
        const QRect old = box;
        box.moveTo(100 + (step % 200) * 7, 100 + (step % 100) * 5);
        ++step;
        s.view->InvalidateOverlay(old.adjusted(-1, -1, 1, 1));
        s.view->InvalidateOverlay(box.adjusted(-1, -1, 1, 1));
        QCoreApplication::processEvents();
    }
    if (s.view->LayerRenderCount() != renders)
        state.SkipWithError("an overlay frame rendered a layer");
    s.view->SetOverlayPainter(1, nullptr);
    QCoreApplication::processEvents();
    state.SetLabel("cached: composite and overlay only");
}

BENCHMARK(BM_ViewRedrawCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOverlayMove)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
