// The paint bucket on a 20000 x 20000 RGB document (a new white image with one 300 x 300 patch
// of another colour), through the document's fill with its undo step:
//   BM_BucketFill/0   a fill of the patch (90,000 pixels);
//   BM_BucketFill/1   a fill of the white ground around it (the whole image but the patch);
//   BM_WholePlaneBucketFill   for comparison, the patch filled the way the bucket once did it:
//                     the whole raster read into three planes and flooded there (no write back).
// Each reports the growth of the process's peak resident memory during one fill (the peak is
// reset before it through /proc/self/clear_refs, freed heap memory returned to the system first) and the blocks of the pixel store the fill gave
// new storage. Undo after every fill: the next fill's record discards it.
#include "../common/BenchApp.h"
#include "document/BucketFill.h"
#include "document/CTessaronDoc.h"
#include "undo/CUndoHistory.h"

#include "ImageManager.h"
#include "ImgData.h"
#include "RasterImage.h"
#include "TmpFile.h"
#include "VGNPaintBucket.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 20000, kPatch = 300, kPatchAt = 9000;

// A line of /proc/self/status in kilobytes (VmRSS, VmHWM), 0 when unknown.
long StatusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return 0;
}

// Resets the peak resident size to the current one, after handing freed heap memory back to the
// system so that a fill's memory shows as growth each time; false when the kernel does not allow it.
bool ResetPeak() {
    malloc_trim(0);
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return bool(f);
}

struct Scene {
    std::unique_ptr<CTessaronDoc> doc;
    bool ok = false;
    Scene() {
        CTessaronDoc::UndoFileConfig().capacity = 1 << 24;
        NewImageParams& p = CTessaronDoc::NewImageSettings();
        p.pixelWidth = kSide;
        p.pixelHeight = kSide;
        const auto t0 = std::chrono::steady_clock::now();
        doc = std::make_unique<CTessaronDoc>();
        if (!doc->OnNewDocument()) return;
        CRasterImage* img = Raster();
        if (!img || img->GetChannelCount() != 3) return;
        const PlxRect patch{kPatchAt, kPatchAt, kPatchAt + kPatch, kPatchAt + kPatch};
        const std::vector<uint8_t> grey(size_t(kPatch) * kPatch, 0x80);
        for (int c = 0; c < 3; ++c)
            if (!img->GetImgData(c)->Write(grey.data(), patch) || !img->GetImgData(c)->FinishWrite(patch)) return;
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "setup: %d x %d RGB document with a %d x %d patch, %.1f s\n", kSide, kSide, kPatch,
                     kPatch, secs);
        ok = true;
    }
    CRasterImage* Raster() { return doc->GetImageManager().GetBackRasterImageInActiveLayer(); }
};

using benchapp::AllocatedBlocks;

Scene& Shared() {
    benchapp::EnsureOffscreenApp("bench_app_bucket");
    static Scene scene;
    return scene;
}

// Arg 0: inside the patch; arg 1: the ground around it.
void BM_BucketFill(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no document");
        return;
    }
    const bool large = state.range(0) == 1;
    const QPoint seed = large ? QPoint(10, 10) : QPoint(kPatchAt + kPatch / 2, kPatchAt + kPatch / 2);
    const int64_t expected = large ? int64_t(kSide) * kSide - int64_t(kPatch) * kPatch : int64_t(kPatch) * kPatch;
    CTmpFile* tmp = s.doc->GetImageManager().GetTmpFileObJ();
    CUndoHistory& h = s.doc->UndoHistory();
    double peakGrowthMb = 0, newBlocks = 0;
    int colour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        h.ReleaseLaterSteps();
        const int blocks = AllocatedBlocks(tmp);
        const bool peakReset = ResetPeak();
        const long base = StatusKb("VmRSS");
        state.ResumeTiming();
        const int64_t filled = s.doc->BucketLayers().Fill(*s.doc, seed, PlxRGB(10 + colour++ % 200, 20, 30), 10, 10, 10);
        state.PauseTiming();
        if (filled != expected) {
            std::fprintf(stderr, "filled %lld pixels\n", static_cast<long long>(filled));
            state.SkipWithError("the fill did not fill the expected area");
            return;
        }
        if (peakReset) peakGrowthMb = std::max(peakGrowthMb, (StatusKb("VmHWM") - base) / 1024.0);
        newBlocks = AllocatedBlocks(tmp) - blocks;
        h.Undo();
        state.ResumeTiming();
    }
    h.ReleaseLaterSteps();
    state.counters["peak_rss_growth_MB"] = peakGrowthMb;
    state.counters["new_blocks"] = newBlocks;
    state.SetLabel(large ? "ground (399,910,000 px)" : "patch (90,000 px)");
}
BENCHMARK(BM_BucketFill)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_BucketFill)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

void BM_WholePlaneBucketFill(benchmark::State& state) {
    Scene& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no document");
        return;
    }
    CRasterImage* img = s.Raster();
    double peakGrowthMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool peakReset = ResetPeak();
        const long base = StatusKb("VmRSS");
        state.ResumeTiming();
        {
            std::vector<uint8_t> planes[3];
            for (int c = 0; c < 3; ++c) {
                planes[c].resize(size_t(kSide) * kSide);
                img->GetImgData(c)->GetLevelRect(0, PlxRect{0, 0, kSide, kSide}, planes[c].data(), size_t(kSide));
            }
            uint8_t* const table[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
            brushkit::CPoint* none = nullptr;
            CVGNPaintBucket bucket(table, 3, kSide, kSide, {kPatchAt + 10, kPatchAt + 10}, PlxRGB(1, 2, 3), none, 0,
                                   10, 10, 10);
            if (bucket.SetPaint() != int64_t(kPatch) * kPatch) {
                state.SkipWithError("the fill did not fill the patch");
                return;
            }
        }
        state.PauseTiming();
        if (peakReset) peakGrowthMb = std::max(peakGrowthMb, (StatusKb("VmHWM") - base) / 1024.0);
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MB"] = peakGrowthMb;
}
BENCHMARK(BM_WholePlaneBucketFill)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

} // namespace

BENCHMARK_MAIN();
