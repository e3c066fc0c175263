// Peak memory of Edit > Copy of a large RGB image layer (default 8000 x 8000): the copy streams
// the layer's pixels into the clipboard file, and the picture for other programs is made only
// when one asks for it. Figures: the growth of the process's peak resident memory beyond the
// open document during the copy (target: under 100 MiB), during Paste of that copy, and when the
// picture is asked for (one full picture, 4 bytes a pixel, is expected there).
//
//   bench_app_clipboard [--size=N] [benchmark flags]
#include "../common/BenchApp.h"
#include "../common/PeakMemory.h"
#include "layertools/CViewClipboard.h"
#include "layertools/ViewEditHost.h"

#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

int g_size = 8000;

// The view as far as the clipboard needs it: the document's layers and its messages.
struct Host : IViewEditHost {
    CImageManager* mgr = nullptr;
    bool ft = false, crop = false;
    CRectBoxFreeTransform tbox, cbox;
    int messages = 0;
    QPointF WindowToImage(const QPointF& w) const override { return w; }
    QPointF ImageToWindow(const QPointF& i) const override { return i; }
    double Zoom() const override { return 1.0; }
    void InvalidateWindowRect(const QRect&) override {}
    CImageManager* Manager() override { return mgr; }
    bool RecordStep(int, const CUndoStepRecord&) override { return true; }
    int ToolCode() const override { return 0; }
    void InvalidateAll() override {}
    void Message(int) override { ++messages; }
    void MessageText(const QString&) override { ++messages; }
    bool& FreeTransformMode() override { return ft; }
    bool& CropMode() override { return crop; }
    CRectBoxFreeTransform& TransformBox() override { return tbox; }
    CRectBoxFreeTransform& CropBox() override { return cbox; }
};

// A document of one true-colour layer of g_size x g_size, its copy file beside it.
struct Document {
    QTemporaryDir dir;
    CImageManager mgr;
    Host host;
    std::unique_ptr<CViewClipboard> clip;
    Document() {
        benchapp::EnsureOffscreenApp("bench_app_clipboard");
        mgr.SetTmpFolder(dir.path());
        auto* img = new CRasterImage;
        img->Create(mgr.GetTmpFileObJ(), g_size, g_size, CImage::kTrueColor);
        img->SetImageRect(PlxRect{0, 0, g_size, g_size});
        std::vector<uint8_t> rows(size_t(g_size) * 256);
        for (int c = 0; c < 3; ++c) {
            for (int y0 = 0; y0 < g_size; y0 += 256) {
                const int y1 = std::min(g_size, y0 + 256);
                for (int y = y0; y < y1; ++y)
                    for (int x = 0; x < g_size; ++x)
                        rows[size_t(y - y0) * size_t(g_size) + size_t(x)] = uint8_t(x * 3 + y * 5 + c * 70);
                img->GetImgData(c)->Write(rows.data(), PlxRect{0, y0, g_size, y1});
            }
            img->GetImgData(c)->FinishPyramid();
        }
        auto* layer = new CImageLayer;
        layer->AddRasterImage(img);
        mgr.m_nActiveLayer = mgr.AddLayer(layer);
        mgr.SetCanvasSize(g_size, g_size, 2835);
        host.mgr = &mgr;
        CViewClipboard::SetCopyFile(dir.path() + "/clipfile");
        clip = std::make_unique<CViewClipboard>(host);
    }
};

Document& Doc() {
    static Document d;
    return d;
}

// The document with a copy of its layer on the clipboard; null (the benchmark skipped) when the
// copy failed.
Document* Copied(benchmark::State& state) {
    Document& d = Doc();
    d.mgr.m_nActiveLayer = 0;
    if (d.clip->Copy()) return &d;
    state.SkipWithError("the copy failed");
    return nullptr;
}

void BM_CopyLayer(benchmark::State& state) {
    Document& d = Doc();
    double growth = 0;
    for (auto _ : state) {
        d.mgr.m_nActiveLayer = 0;
        bool ok = false;
        growth = std::max(growth, benchmem::PeakGrowthMiB([&] { ok = d.clip->Copy(); }));
        if (!ok) {
            state.SkipWithError("the copy failed");
            break;
        }
    }
    state.counters["peak_growth_MiB"] = growth;
    state.counters["px"] = double(g_size) * g_size;
}

void BM_PasteCopy(benchmark::State& state) {
    Document* d = Copied(state);
    if (!d) return;
    double growth = 0;
    for (auto _ : state) {
        bool ok = false;
        growth = std::max(growth, benchmem::PeakGrowthMiB([&] { ok = d->clip->Paste(); }));
        if (!ok) {
            state.SkipWithError("the paste failed");
            break;
        }
    }
    state.counters["peak_growth_MiB"] = growth;
}

// Another program asks for the picture of the copy.
void BM_PictureAskedFor(benchmark::State& state) {
    if (!Copied(state)) return;
    double growth = 0;
    for (auto _ : state) {
        QImage picture;
        growth = std::max(growth, benchmem::PeakGrowthMiB([&] { picture = QGuiApplication::clipboard()->image(); }));
        if (picture.width() != g_size) {
            state.SkipWithError("no picture");
            break;
        }
    }
    state.counters["peak_growth_MiB"] = growth;
    state.counters["picture_MiB"] = double(g_size) * g_size * 4 / (1 << 20);
}

} // namespace

BENCHMARK(BM_CopyLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PasteCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PictureAskedFor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    return benchmem::RunWithSize(argc, argv, g_size);
}
