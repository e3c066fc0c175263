// Frames of the document view in a 1920 x 1080 window (offscreen platform) over a 20000 x 20000
// canvas, at zoom 0.1, the fit zoom, 1 and 8, for three scenes: a vector layer of 10,000 paths of
// 20 anchors and 1,000 texts, antialiased as drawn by default, over the canvas's raster layer
// (20000 x 20000 RGB); one of 1,000,000 short paths of 4 anchors; the raster layer alone (its
// pictures render in bands of rows that a cancel stops; the frame never waits for them).
//
// The view renders in the background: each frame is timed twice, for the UI thread (from the
// change until the event loop is idle again, which is what the user waits for before the next
// input is answered) and until the complete picture is shown. The benchmark's time is the UI
// thread's time per frame (manual time); the counters give its median and maximum, the UI
// thread's own processor time in the frames (median and maximum: what is left of a frame once
// the waits for a processor that other programs took are set aside), and the median time to the
// complete picture.
//   BM_FullRedraw   every layer rendered into the composite (a new window size, a reload);
//   BM_ZoomFrame    the zoom changed by a twentieth (in and out in turn) and its first frame:
//                   the old picture scaled, every layer rendered at a zoom the last frame did
//                   not draw (the shapes' kept flattenings are of no use);
//   BM_ZoomMoveFrame  a zoom frame after which the pointer moves over the view with the left
//                   button held (a drag): the move cuts the render short, which starts again;
//   BM_ZoomHoverFrame  the same with no button held: the tools' hover changes no document, and
//                   the render goes on through the move;
//   BM_ScrollFrame  a scroll by a tenth of the window: the composite moves, the strip it
//                   uncovers renders;
//   BM_EditFrame    the frame after one path in the window moved by three pixels: its old and
//                   new boxes render;
//   BM_SelectionFrame  the frame after that path was selected or deselected: its anchors are
//                   painted over the cached picture, no layer renders;
//   BM_UndoFrame    the frame after Edit > Undo, then Redo, in turn, of that path moved by three
//                   pixels (a recorded step of the selection tool); `flattenings` counts the
//                   paths flattened anew per frame (kept flattenings serve every path the step
//                   left as it was).
// Both edits follow an input event, as in the program: the view then looks for changed shapes
// (the sync of the shapes' index, on a worker), which the time to the complete picture holds.
// Target: every frame 15 ms or less of UI-thread time at every zoom, also on 2 processors
// (taskset -c 0,1). VIEW_BENCH_WAIT=1 makes every repaint wait for its render (the UI thread
// then holds the whole render, as before background rendering); VIEW_BENCH_THREADS sets the
// worker threads. The label gives the machine's load and the processors this process may use.
#include "BenchPaths.h"
#include "ViewBenchScene.h"
#include "CAnnotation.h"
#include "CBezierVector.h"
#include "document/CTessaronDoc.h"
#include "document/DocVectorRecorder.h"
#include "CTessaronView.h"
#include "CViewLayerRender.h"
#include "PlxTextMeasure.h"
#include "QlvLayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <sched.h>
#include <vector>

namespace {

constexpr int kPaths = 10000, kAnchors = 20, kTexts = 1000, kCanvas = 20000;
constexpr int kManyShapes = 1000000, kManyAnchors = 4;
constexpr double kFit = 1080.0 / kCanvas;

enum SceneKind { kPathsScene = 0, kManyScene = 1, kRasterScene = 2 };

CVectorLayer* Layer(int kind) {
    if (kind == kRasterScene) return nullptr;
    const bool many = kind == kManyScene;
    auto* layer = new CVectorLayer;
    layer->m_strName = QStringLiteral("paths");
    if (many) {
        layer->m_pShapeList = MakeBenchPaths(kManyShapes, kManyAnchors, kCanvas);
        return layer;
    }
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

// Waits until every view's picture is complete and shown.
void Complete() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        if (!CTessaronView::AnyRendering()) break;
        CTessaronView::FinishAllRendering();
    }
    QCoreApplication::processEvents();
}

struct Scene : ViewBenchScene {
    explicit Scene(int kind) : ViewBenchScene(kCanvas, Layer(kind)) {}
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

// One scene alive at a time: the 1,000,000 shapes take much memory. main destroys it once the
// benchmarks have run: left to the static destructors, its view would go after Qt's own statics
// (made later, destroyed earlier), which a widget's destructor still uses.
std::unique_ptr<Scene> g_scene;

Scene& Shared(int kind) {
    EnsureViewBenchApp();
    if (const char* w = std::getenv("VIEW_BENCH_WAIT"); w && std::atoi(w) != 0) CTessaronView::SetRenderWaits(true);
    std::unique_ptr<Scene>& scene = g_scene;
    static int sceneKind = -1;
    if (!scene || sceneKind != kind) {
        scene.reset();
        scene = std::make_unique<Scene>(kind);
        sceneKind = kind;
        Complete();
    }
    return *scene;
}

double ZoomOf(int64_t arg) { return arg == 0 ? kFit : double(arg) / 10.0; }
const char* ZoomName(int64_t arg) { return arg == 0 ? "fit" : arg == 1 ? "0.1" : arg == 10 ? "1" : "8"; }

// The scene of the benchmark's first argument at the zoom of its second, its picture complete.
Scene* Ready(benchmark::State& state) {
    Scene& s = Shared(int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("no document");
        return nullptr;
    }
    s.Zoom(ZoomOf(state.range(1)));
    Complete();
    return &s;
}

// Frames timed for the UI thread and until complete.
struct FrameClock {
    std::vector<double> ui, done, cpu;
    // The renders' bands over the frames: each band pays again for the shapes crossing its edges.
    FrameClock() { CViewLayerRender::ResetStats(); }
    // Runs the change (and the event loop until idle) as one frame.
    void Frame(benchmark::State& state, const std::function<void()>& change) {
        QElapsedTimer t;
        timespec c0{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        t.start();
        change();
        QCoreApplication::processEvents();
        const double uiMs = t.nsecsElapsed() / 1e6;
        timespec c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        Complete();
        const double doneMs = t.nsecsElapsed() / 1e6;
        cpu.push_back(double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6);
        ui.push_back(uiMs);
        done.push_back(doneMs);
        state.SetIterationTime(uiMs / 1e3);
    }
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
    void Report(benchmark::State& state, const std::string& more = std::string()) {
        state.counters["ui_med_ms"] = Median(ui);
        state.counters["ui_max_ms"] = ui.empty() ? 0 : *std::max_element(ui.begin(), ui.end());
        state.counters["done_med_ms"] = Median(done);
        // The UI thread's own processor time in the frame: on a busy machine the frame's time
        // also holds the waits for a processor that other programs took.
        state.counters["ui_cpu_med_ms"] = Median(cpu);
        state.counters["ui_cpu_max_ms"] = cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end());
        const CViewLayerRender::BandStats stats = CViewLayerRender::Stats();
        const double frames = double(std::max<size_t>(ui.size(), 1));
        state.counters["bands"] = double(stats.bands) / frames;
        state.counters["renders"] = double(stats.renders) / frames;
        state.counters["band_max_ms"] = stats.longestMs;
        double load[1] = {0};
        getloadavg(load, 1);
        cpu_set_t set;
        const int cpus = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
        char tail[96];
        std::snprintf(tail, sizeof tail, ", load %.1f, %d processors, %d workers", load[0], cpus,
                      CViewLayerRender::Threads());
        const char* scene = state.range(0) == kRasterScene ? "raster alone, zoom "
                            : state.range(0) == kManyScene ? "1M shapes, zoom "
                                                            : "10k paths, zoom ";
        state.SetLabel(std::string(scene) + ZoomName(state.range(1)) + more + tail);
    }
};

// The edits below are made by direct calls; in the program they are made while an input event
// is handled, after which the view looks for changed shapes (in the background): one such event.
void AsInput(Scene& s) {
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(s.view.get(), &e);
}

void BM_FullRedraw(benchmark::State& state) {
    Scene* ready = Ready(state);
    if (!ready) return;
    Scene& s = *ready;
    FrameClock clock;
    for (auto _ : state) clock.Frame(state, [&] { s.view->InvalidateLayers(); });
    clock.Report(state);
}

// What follows the zoom in a frame: nothing, a move of the pointer over the view with the left
// button held, or one with no button.
enum class AfterZoom { kNothing, kDrag, kHover };

// Zoom frames, each followed by `after` once the frame's change is made.
void ZoomFrames(benchmark::State& state, AfterZoom after) {
    Scene* ready = Ready(state);
    if (!ready) return;
    Scene& s = *ready;
    const double zoom = ZoomOf(state.range(1));
    FrameClock clock;
    int step = 0;
    for (auto _ : state) {
        // In and out by a twentieth in turn (out from the fit zoom, which shows no scroll bar):
        // every frame draws at a zoom the last did not.
        const double z = step++ % 2 ? zoom : state.range(1) == 0 ? zoom / 1.05 : zoom * 1.05;
        clock.Frame(state, [&] {
            s.Zoom(z);
            if (after == AfterZoom::kNothing) return;
            const QPointF at(960 + step % 7, 540 + step % 5);
            const Qt::MouseButtons held = after == AfterZoom::kDrag ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent move(QEvent::MouseMove, at, s.view->viewport()->mapToGlobal(at), Qt::NoButton, held,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(s.view->viewport(), &move);
        });
    }
    clock.Report(state);
}

void BM_ZoomFrame(benchmark::State& state) { ZoomFrames(state, AfterZoom::kNothing); }

// A zoom frame after which the pointer moves over the view with the left button held before
// the render is done: a move in a drag may edit the document, so it cuts the render short
// (waiting for the workers to stop) and the render starts again. The time to the complete
// picture holds the render started again.
void BM_ZoomMoveFrame(benchmark::State& state) { ZoomFrames(state, AfterZoom::kDrag); }

// The same move with no button held (as when the user moves the mouse on after a turn of the
// wheel): the tools' hover changes no document, so the render goes on and the UI thread does
// not wait for the workers.
void BM_ZoomHoverFrame(benchmark::State& state) { ZoomFrames(state, AfterZoom::kHover); }

void BM_ScrollFrame(benchmark::State& state) {
    Scene* ready = Ready(state);
    if (!ready) return;
    Scene& s = *ready;
    FrameClock clock;
    int step = 0;
    for (auto _ : state) {
        // Down and up in turn, so that the window stays over the same shapes.
        const auto code = step++ % 2 ? CTessaronView::LineUp : CTessaronView::LineDown;
        clock.Frame(state, [&] { s.view->OnVScroll(code); });
    }
    clock.Report(state);
}

void BM_EditFrame(benchmark::State& state) {
    Scene* ready = Ready(state);
    if (!ready) return;
    Scene& s = *ready;
    CVectorShape* path = s.CentralPath();
    if (!path) return state.SkipWithError("no path");
    FrameClock clock;
    int step = 0;
    for (auto _ : state) {
        const double d = step++ % 2 ? -3 : 3;
        clock.Frame(state, [&] {
            AsInput(s);
            const LFRECT before = path->GetBox();
            path->Translate(d, d);
            const LFRECT after = path->GetBox();
            s.view->InvalidateImageRect(QRectF(QPointF(std::min(before.left, after.left), std::min(before.top, after.top)),
                                               QPointF(std::max(before.right, after.right), std::max(before.bottom, after.bottom))));
        });
    }
    clock.Report(state);
}

void BM_SelectionFrame(benchmark::State& state) {
    Scene* ready = Ready(state);
    if (!ready) return;
    Scene& s = *ready;
    CVectorShape* path = s.CentralPath();
    if (!path) return state.SkipWithError("no path");
    const int rendersBefore = s.view->LayerRenderCount();
    FrameClock clock;
    int step = 0;
    for (auto _ : state) {
        const bool select = step++ % 2 == 0;
        clock.Frame(state, [&] {
            AsInput(s);
            path->SetSelected(select);
            // The path's box with its anchors around it, in window pixels.
            const LFRECT b = path->GetBox();
            const QRect w = QRectF(s.view->ImageToWindow(QPointF(b.left, b.top)), s.view->ImageToWindow(QPointF(b.right, b.bottom)))
                                .normalized()
                                .toAlignedRect()
                                .adjusted(-8, -8, 8, 8);
            s.view->InvalidateOverlay(w);
        });
    }
    path->SetSelected(false);
    s.view->InvalidateOverlay(s.view->viewport()->rect());
    Complete();
    clock.Report(state, ", layer renders " + std::to_string(s.view->LayerRenderCount() - rendersBefore));
}

void BM_UndoFrame(benchmark::State& state) {
    Scene* ready = Ready(state);
    if (!ready) return;
    Scene& s = *ready;
    CVectorShape* shape = s.CentralPath();
    if (!shape || shape->GetKind() != CVectorShape::kPath) return state.SkipWithError("no path");
    auto* path = static_cast<CBezierVector*>(shape);
    // The layer edited is the active one, as in the program.
    s.doc->GetImageManager().m_nActiveLayer = 1;
    // The path moved by the selection tool and its step recorded, as a drag records it; the
    // frames then undo and redo it in turn.
    AsInput(s);
    const LFRECT before = path->GetBox();
    path->BakBPoint();
    path->MoveBSAnchorOneStep(3, 3);
    path->BakBPoint();
    path->UpdateBorderBox();
    path->UpdateAnCtrlBox();
    const LFRECT after = path->GetBox();
    s.view->InvalidateImageRect(QRectF(QPointF(std::min(before.left, after.left), std::min(before.top, after.top)),
                                       QPointF(std::max(before.right, after.right), std::max(before.bottom, after.bottom))));
    CDocVectorRecorder recorder([&] { return s.doc.get(); });
    if (!recorder.RecordVectorStep(VecStepShapesMoved{6, 3, 3, {path->GetId()}})) return state.SkipWithError("no undo step");
    Complete();
    FrameClock clock;
    int64_t flattenings = 0;
    int step = 0;
    for (auto _ : state) {
        const bool undo = step++ % 2 == 0;
        const int64_t made = CBezierVector::FlatteningsMade();
        clock.Frame(state, [&] {
            AsInput(s);
            if (undo) s.doc->OnEditUndo();
            else s.doc->OnEditRedo();
        });
        flattenings += CBezierVector::FlatteningsMade() - made;
    }
    // Back where the benchmark found it: the move undone, the path not selected.
    if (step % 2 == 0) s.doc->OnEditUndo();
    path->SetSelected(false);
    s.view->InvalidateLayers();
    Complete();
    state.counters["flattenings"] = double(flattenings) / double(std::max(step, 1));
    clock.Report(state);
}

// First argument: 0 = 10,000 paths and 1,000 texts, 1 = 1,000,000 shapes, 2 = the raster alone.
// Second: 1 = zoom 0.1, 0 = the fit zoom, 10 = zoom 1, 80 = zoom 8.
#define VIEW_FRAMES(bm, scene, iterations)                                                            \
    BENCHMARK(bm)->ArgsProduct({{scene}, {1, 0, 10, 80}})->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond)
// The scenes in turn, each made once.
VIEW_FRAMES(BM_FullRedraw, 0, 6);
VIEW_FRAMES(BM_ZoomFrame, 0, 10);
VIEW_FRAMES(BM_ZoomMoveFrame, 0, 10);
VIEW_FRAMES(BM_ZoomHoverFrame, 0, 10);
VIEW_FRAMES(BM_ScrollFrame, 0, 20);
VIEW_FRAMES(BM_EditFrame, 0, 20);
VIEW_FRAMES(BM_SelectionFrame, 0, 20);
VIEW_FRAMES(BM_UndoFrame, 0, 20);
VIEW_FRAMES(BM_FullRedraw, 1, 4);
VIEW_FRAMES(BM_ZoomFrame, 1, 6);
VIEW_FRAMES(BM_ScrollFrame, 1, 20);
VIEW_FRAMES(BM_EditFrame, 1, 20);
VIEW_FRAMES(BM_SelectionFrame, 1, 20);
VIEW_FRAMES(BM_UndoFrame, 1, 10);
VIEW_FRAMES(BM_FullRedraw, 2, 6);
VIEW_FRAMES(BM_ZoomFrame, 2, 10);
VIEW_FRAMES(BM_ScrollFrame, 2, 20);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scene.reset();
    return 0;
}
