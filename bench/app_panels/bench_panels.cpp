// Clicks in the floating panels on a 20000 x 20000 RGB document, through the real main window
// (offscreen platform, end-to-end driver), each followed by the view's repaint (a grab of the
// view, which paints it):
//   BM_LayerEyeToggle     a click on a layer's eye (hide or show it), canvas, navigator and
//                         view refreshed, the view repainted;
//   BM_HistoryClick       a click on the first history entry (undo of a paste) or the last
//                         (redo), the lists refilled, the view repainted;
//   BM_ViewRepaintOnly    the repaint alone, for comparison.
// The document is a new blank image unless TESSARON_BENCH_IMAGE names an image file to open
// (for example the tiled GeoTIFF bench/plexim/make_bench_image.sh makes in /tmp).
#include "MainWindowDriver.h"

#include "CPanelPages.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kSide = 20000;

struct Scene {
    e2e::MainWindowDriver ui;
    CTessaronDoc* doc = nullptr;
    bool ok = false;
    Scene() {
        if (!ui.Start())
            return;
        const char* path = std::getenv("TESSARON_BENCH_IMAGE");
        doc = path && *path ? ui.OpenDocument(QString::fromLocal8Bit(path)) : ui.NewDocument(kSide, kSide);
        if (!doc)
            return;
        QImage pic(400, 300, QImage::Format_RGB32);
        pic.fill(qRgb(0, 0, 255));
        QGuiApplication::clipboard()->setImage(pic);
        ok = ui.Run(cmd::EditPaste) && ui.Frame()->LayerPage()->List()->count() == 2 &&
             ui.Frame()->HistoryPage()->List()->count() >= 2;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The scene, or null when it could not be made (the benchmark is then skipped).
Scene* ReadyScene(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok)
        state.SkipWithError("no 20000 x 20000 document");
    return s.ok ? &s : nullptr;
}

void ClickRow(e2e::MainWindowDriver& ui, QListWidget* list, int row, int x = -1) {
    list->scrollToItem(list->item(row));
    const QRect r = list->visualItemRect(list->item(row));
    ui.Click({x < 0 ? r.center().x() : r.left() + x, r.center().y()}, Qt::LeftButton, Qt::NoModifier, list->viewport());
}

void BM_LayerEyeToggle(benchmark::State& state) {
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    Scene& s = *scene;
    CLayerListBox* layers = s.ui.Frame()->LayerPage()->List();
    for (auto _ : state) {
        ClickRow(s.ui, layers, 1, 5);
        benchmark::DoNotOptimize(s.ui.GrabView());
    }
    // Leave the layer shown.
    if (state.iterations() % 2)
        ClickRow(s.ui, layers, 1, 5);
}

void BM_HistoryClick(benchmark::State& state) {
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    Scene& s = *scene;
    CHistoryListBox* history = s.ui.Frame()->HistoryPage()->List();
    const int last = history->count() - 1;
    bool back = true;
    for (auto _ : state) {
        ClickRow(s.ui, history, back ? last - 1 : last);
        benchmark::DoNotOptimize(s.ui.GrabView());
        back = !back;
    }
    if (!back)
        ClickRow(s.ui, history, last);
}

void BM_ViewRepaintOnly(benchmark::State& state) {
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    Scene& s = *scene;
    QSize size;
    for (auto _ : state)
        size = s.ui.GrabView().size();
    // The size of the view repainted, for reading the figures.
    state.counters["view_w"] = size.width();
    state.counters["view_h"] = size.height();
}

BENCHMARK(BM_LayerEyeToggle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryClick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaintOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
