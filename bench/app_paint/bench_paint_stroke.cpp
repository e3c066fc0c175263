// A brush stroke of 200 points and radius 50 on a 20000 x 20000 RGB document shown in a
// 1920 x 1080 view (offscreen platform), worked through the view's paint-stroke driver:
//   BM_CommitBrushStroke   the release: the stroke drawn into the raster band by band through
//                          copy-on-write writes, with its undo step (target 50 ms);
//   BM_UndoBrushStroke,
//   BM_RedoBrushStroke     Edit > Undo and Redo of that step: block tables swapped (target 5 ms);
//   BM_PreviewFrame        one frame of the view while the stroke is held: the whole window
//                          repainted from the view's composite with the stroke drawn over it,
//                          at zoom 1 and at the zoom that fits the canvas (target 15 ms).
// The commit reports the blocks of the pixel store it gave new storage and the store's size:
// memory grows with the blocks the stroke touches, not with the image.
#include "../common/BenchApp.h"
#include "painttool/CPaintToolHandler.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "undo/CUndoHistory.h"
#include "CViewPaintTool.h"

#include "ImageManager.h"
#include "TmpFile.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kSide = 20000, kPoints = 200, kRadius = 50;

struct Scene {
    QTemporaryDir dir;
    std::unique_ptr<CTessaronDoc> doc;
    std::unique_ptr<CTessaronView> view;
    bool ok = false;
    Scene() {
        CTessaronDoc::UndoFileConfig().capacity = 1 << 24;
        NewImageParams& p = CTessaronDoc::NewImageSettings();
        p.pixelWidth = kSide;
        p.pixelHeight = kSide;
        const auto t0 = std::chrono::steady_clock::now();
        doc = std::make_unique<CTessaronDoc>();
        if (!doc->OnNewDocument()) return;
        view = std::make_unique<CTessaronView>(doc.get());
        view->setFrameShape(QFrame::NoFrame);
        view->resize(1920, 1080);
        view->show();
        view->OnInitialUpdate();
        view->SetZoom(1.0);
        view->ScrollToPosition(QPoint(0, 0));
        QCoreApplication::processEvents();
        if (!view->PaintTool()) return;
        CToolSettings& tools = CToolSettings::Program();
        tools.SetToolCode(CPaintToolHandler::kPaintBrush);
        ToolOptionValues o = tools.Options();
        o.radius = kRadius;
        tools.SetOptions(o);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "setup: %d x %d RGB document and view, %.1f s\n", kSide, kSide, secs);
        ok = true;
    }

    CPaintToolHandler& Driver() { return view->PaintTool()->Handler(); }

    void Send(ViewInputEvent::Type type, QPointF image) {
        ViewInputEvent e;
        e.type = type;
        e.image = image;
        e.window = view->ImageToWindow(image);
        e.button = type == ViewInputEvent::Type::Move ? Qt::NoButton : Qt::LeftButton;
        e.buttons = type == ViewInputEvent::Type::Release ? Qt::NoButton : Qt::LeftButton;
        Driver().OnViewInput(e);
    }
    // The stroke's point i: a wave across the part of the canvas a 1920 x 1080 window shows at
    // zoom 1 from the top-left corner.
    static QPointF Point(int i) { return QPointF(100 + 8.5 * i, 540 + 380 * std::sin(i / 15.0)); }
    // Press and the moves of the 200 points: the stroke is held, not yet committed.
    void Hold(COLORREF colour = 0) {
        CToolSettings::Program().SetForeColor(colour);
        Send(ViewInputEvent::Type::Press, Point(0));
        for (int i = 1; i < kPoints; ++i) Send(ViewInputEvent::Type::Move, Point(i));
    }
    void Release() { Send(ViewInputEvent::Type::Release, Point(kPoints - 1)); }
};

using benchapp::AllocatedBlocks;

Scene& Shared() {
    benchapp::EnsureOffscreenApp("bench_app_paint");
    static Scene scene;
    return scene;
}

void BM_CommitBrushStroke(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no document");
        return;
    }
    CTmpFile* tmp = s.doc->GetImageManager().GetTmpFileObJ();
    // The blocks one commit gives new storage (no undone step is waiting to be discarded).
    s.doc->UndoHistory().ReleaseLaterSteps();
    const int before = AllocatedBlocks(tmp);
    const int steps = s.doc->UndoHistory().StepCount();
    s.Hold(PlxRGB(1, 2, 3));
    s.Release();
    const int grown = AllocatedBlocks(tmp) - before;
    if (s.doc->UndoHistory().StepCount() != steps + 1 || grown <= 0) {
        state.SkipWithError("the stroke was not committed");
        return;
    }
    s.doc->UndoHistory().Undo();
    int colour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Hold(PlxRGB(colour++ % 256, 40, 90));
        state.ResumeTiming();
        s.Release();
        state.PauseTiming();
        // Undone, the next stroke's record discards it and its blocks go back to the store.
        s.doc->UndoHistory().Undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["new_blocks"] = grown;
    state.counters["image_blocks"] = before;
}
BENCHMARK(BM_CommitBrushStroke)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(false);

void UndoRedo(benchmark::State& state, bool undo) {
    Scene& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no document");
        return;
    }
    s.Hold(PlxRGB(200, 30, 30));
    s.Release();
    CUndoHistory& h = s.doc->UndoHistory();
    for (auto _ : state) {
        if (undo) {
            h.Undo();
            state.PauseTiming();
            h.Redo();
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            h.Undo();
            state.ResumeTiming();
            h.Redo();
        }
    }
    h.Undo();
    QCoreApplication::processEvents();
}

void BM_UndoBrushStroke(benchmark::State& state) { UndoRedo(state, true); }
void BM_RedoBrushStroke(benchmark::State& state) { UndoRedo(state, false); }
BENCHMARK(BM_UndoBrushStroke)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_RedoBrushStroke)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);

// Arg 0: zoom 1; arg 1: the zoom at which the whole canvas fits the window.
void BM_PreviewFrame(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no document");
        return;
    }
    const double zoom = state.range(0) == 0 ? 1.0 : std::min(1920.0 / kSide, 1080.0 / kSide);
    s.view->SetZoom(zoom);
    s.view->ScrollToPosition(QPoint(0, 0));
    QCoreApplication::processEvents();
    s.Hold(PlxRGB(20, 160, 40));
    QCoreApplication::processEvents();
    if (!s.Driver().Stroke()) {
        state.SkipWithError("no stroke held");
        return;
    }
    // Counts the frames painted, to be sure each iteration paints one.
    int frames = 0;
    s.view->SetOverlayPainter(99, [&frames](QPainter&, const CTessaronView&) { ++frames; });
    const QRect window(QPoint(0, 0), s.view->ClientSize());
    for (auto _ : state) {
        s.view->InvalidateOverlay(window);
        QCoreApplication::processEvents();
    }
    s.view->SetOverlayPainter(99, nullptr);
    state.counters["frames"] = frames;
    // The frames show the stroke: its colour under one of its points.
    const QImage shown = s.view->viewport()->grab().toImage();
    const QPointF at = s.view->ImageToWindow(Scene::Point(100));
    state.counters["stroke_shown"] = shown.pixelColor(int(at.x()), int(at.y())) == QColor(20, 160, 40) ? 1 : 0;
    s.Driver().DropStroke();
    s.view->SetZoom(1.0);
    s.view->ScrollToPosition(QPoint(0, 0));
    QCoreApplication::processEvents();
    state.SetLabel(state.range(0) == 0 ? "zoom 1" : "fit zoom");
}
BENCHMARK(BM_PreviewFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
