// Undo and redo of a whole-image raster edit on a 20000 x 20000 RGB image: a swap of block
// tables (every block of every channel and reduced level), no pixel copy. Target: 10 ms each.
// The setup gives every block of the image new storage once (about 1.6 GB in the temporary
// pixel file); it is built once and shared by both benchmarks.
#include "document/CTessaronDoc.h"
#include "undo/CUndoHistory.h"
#include "undo/CUndoStepRaster.h"

#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The document that handlers get (the handlers here never use it).
CTessaronDoc* HandlerDoc() {
    static CTessaronDoc doc;
    return &doc;
}


struct Target : CUndoRasterTarget {
    CImageManager* mgr = nullptr;
    CImageManager* Manager() override { return mgr; }
};

struct WholeImageEdit {
    static constexpr int kSide = 20000;
    std::string folder;
    CImageManager mgr;
    Target target;
    CUndoList list;
    std::unique_ptr<CUndoHistory> history;
    CRasterImage* img = nullptr;
    bool ok = false;

    WholeImageEdit() {
        char tmpl[] = "/tmp/tessaron-undo-bench-XXXXXX";
        if (const char* p = ::mkdtemp(tmpl))
            folder = p;
        mgr.SetTmpFolder(QString::fromStdString(folder));
        CTmpFile* tmp = mgr.GetTmpFileObJ();
        img = new CRasterImage;
        if (!tmp || !img->Create(tmp, kSide, kSide, CImage::kTrueColor))
            return;
        auto* layer = new CImageLayer;
        layer->AddRasterImage(img);
        mgr.AddLayer(layer);
        target.mgr = &mgr;
        CUndoHistory::Hooks hooks;
        hooks.handlerDocument = [] { return HandlerDoc(); };
        history = std::make_unique<CUndoHistory>(hooks);
        list.SetTarget([this](const CUndoCall&) { return &target; });
        list.Register(history->Dispatch());
        if (!history->OpenUndoFile(QString::fromStdString(folder)))
            return;

        const auto t0 = std::chrono::steady_clock::now();
        const PlxRect whole{0, 0, kSide, kSide};
        if (!history->AddUndoStep(47))
            return;
        CUndoStepRecord rec;
        if (!CUndoList::BeginRasterEdit(rec, 0, img, whole))
            return;
        // One changed pixel per block gives every block (and its reduced levels) new storage.
        const uint8_t v = 200;
        for (int c = 0; c < img->GetChannelCount(); ++c) {
            CImgData* d = img->GetImgData(c);
            for (int y = 0; y < kSide; y += CTmpFile::kTile)
                for (int x = 0; x < kSide; x += CTmpFile::kTile)
                    d->Write(&v, PlxRect{x, y, x + 1, y + 1});
            d->FinishPyramid();
        }
        if (!CUndoList::EndRasterEdit(rec, img, whole) || !history->WriteStepRecord(rec))
            return;
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "setup: record of %zu bytes, %.1f s\n", rec.Size(), secs);
        ok = true;
    }
    ~WholeImageEdit() {
        history.reset();
        list.ClearHolders();
        mgr.ClearLayers();
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
};

WholeImageEdit& Shared() {
    static WholeImageEdit e;
    return e;
}

void BM_UndoWholeImageEdit(benchmark::State& state) {
    WholeImageEdit& e = Shared();
    if (!e.ok) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        e.history->Undo();
        state.PauseTiming();
        e.history->Redo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoWholeImageEdit)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RedoWholeImageEdit(benchmark::State& state) {
    WholeImageEdit& e = Shared();
    if (!e.ok) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        e.history->Undo();
        state.ResumeTiming();
        e.history->Redo();
    }
}
BENCHMARK(BM_RedoWholeImageEdit)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
