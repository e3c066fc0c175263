// The nine enhancement commands on a document of 10000 × 10000 RGB (TESSARON_BENCH_SIZE changes
// the side), each run as the menu runs it: parameters from the histograms, block-by-block edit
// of the whole image over the document's pixel store with every core, reduced levels, and the
// undo step (block tables before and after, recorded in the undo file). Undo and redo of such a
// step are timed apart. compare_vips.py runs the matching libvips operations beside them.
//
//   bench_enhance_commands [--write-image=FILE] [benchmark options]
//
// --write-image writes the document's pixels as a binary PPM first, so that libvips works on
// the same pixels.
#include "document/CEnhanceCommand.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "document/DocumentHost.h"

#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int Side() {
    static const int side = [] {
        const char* s = std::getenv("TESSARON_BENCH_SIZE");
        const int v = s ? std::atoi(s) : 0;
        return v >= 16 ? v : 10000;
    }();
    return side;
}

// Rows of the benchmark image: smooth gradients, texture and noise, a little different per band.
void FillRow(int y, int band, uint8_t* row, int n) {
    uint32_t state = 0x9e3779b9u ^ uint32_t(y * 7919 + band * 104729);
    for (int x = 0; x < n; ++x) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int smooth = int(96 + 60 * std::sin(x * 0.0021 + band) * std::cos(y * 0.0017));
        const int texture = ((x / 7 + y / 5 + band) & 15) * 3;
        row[x] = uint8_t(std::clamp(smooth + texture + int(state & 31) - 16, 0, 255));
    }
}

// A view without a window: the undo handlers work on a document that has a view.
struct NullView : IDocumentView {
    double Zoom() const override { return 1.0; }
    void DocumentChanged() override {}
    void CanvasSizeChanged() override {}
    void InvalidateImageRect(const QRectF&) override {}
    bool InFreeTransform() const override { return false; }
    bool InCropMode() const override { return false; }
};

struct Document {
    QTemporaryDir dir;
    NullView view;
    int viewTag = 0;
    std::unique_ptr<CTessaronDoc> doc;
    CRasterImage* img = nullptr;
    bool ok = false;

    Document() {
        CTessaronDoc::UndoFileConfig().capacity = 64 << 20;
        NewImageParams& p = CTessaronDoc::NewImageSettings();
        p.pixelWidth = float(Side());
        p.pixelHeight = float(Side());
        doc = std::make_unique<CTessaronDoc>();
        if (!doc->OnNewDocument()) return;
        CImageLayer* layer = doc->GetImageManager().GetActiveImageLayer();
        img = layer ? layer->GetRasterImage(0) : nullptr;
        if (!img || img->GetChannelCount() != 3) return;
        const int n = Side();
        std::vector<uint8_t> strip(size_t(n) * 256);
        for (int c = 0; c < 3; ++c) {
            for (int y0 = 0; y0 < n; y0 += 256) {
                const int rows = std::min(256, n - y0);
                for (int r = 0; r < rows; ++r) FillRow(y0 + r, c, strip.data() + size_t(r) * size_t(n), n);
                img->GetImgData(c)->Write(strip.data(), PlxRect{0, y0, n, y0 + rows});
            }
            img->GetImgData(c)->FinishPyramid();
        }
        doc->RestartUndo();
        // The handlers need a view pointer only to know that the document is shown.
        doc->AttachView(reinterpret_cast<CTessaronView*>(&viewTag), &view);
        ok = true;
    }

    bool WritePpm(const char* path) const {
        FILE* f = std::fopen(path, "wb");
        if (!f) return false;
        const int n = Side();
        std::fprintf(f, "P6\n%d %d\n255\n", n, n);
        std::vector<uint8_t> band(size_t(n) * 3), out(size_t(n) * 3);
        for (int y = 0; y < n; ++y) {
            for (int c = 0; c < 3; ++c) img->GetImgData(c)->GetRawRectData(band.data() + size_t(c) * size_t(n),
                                                                            PlxRect{0, y, n, y + 1});
            for (int x = 0; x < n; ++x)
                for (int c = 0; c < 3; ++c) out[size_t(x) * 3 + size_t(c)] = band[size_t(c) * size_t(n) + size_t(x)];
            std::fwrite(out.data(), 1, out.size(), f);
        }
        return std::fclose(f) == 0;
    }
};

Document& Shared() {
    static Document d;
    return d;
}

// The parameters of the dialog commands: those the dialogs open with, moved a little.
EnhanceJob JobOf(int id) {
    EnhanceJob job = CEnhanceCommand::JobOf(id);
    job.sharpen = 2.0;
    job.edgeKind = kEdgeLaplace;
    job.hue = 60;
    job.saturation = 20;
    job.lightness = 10;
    for (int i = 0; i < 256; ++i) job.curve[size_t(i)] = int32_t(std::lround(255.0 * std::sqrt(i / 255.0)));
    return job;
}

void BM_Command(benchmark::State& state) {
    Document& d = Shared();
    if (!d.ok) {
        state.SkipWithError("document setup failed");
        return;
    }
    const int id = int(state.range(0));
    for (auto _ : state) {
        CEnhanceCommand run(d.doc.get());
        if (run.Prepare(JobOf(id)) != CEnhanceCommand::Outcome::Done ||
            run.Run() != CEnhanceCommand::Outcome::Done) {
            state.SkipWithError("command failed");
            return;
        }
        state.PauseTiming();
        d.doc->OnEditUndo(); // the next run starts from the same pixels and releases this step
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 3 * int64_t(Side()) * Side());
}

void BM_UndoRedo(benchmark::State& state) {
    Document& d = Shared();
    if (!d.ok) {
        state.SkipWithError("document setup failed");
        return;
    }
    CEnhanceCommand run(d.doc.get());
    if (run.Prepare(JobOf(cmd::Negative)) != CEnhanceCommand::Outcome::Done ||
        run.Run() != CEnhanceCommand::Outcome::Done) {
        state.SkipWithError("command failed");
        return;
    }
    uint8_t edited = 0, original = 0;
    d.img->GetImgData(0)->GetRawRectData(&edited, PlxRect{0, 0, 1, 1});
    d.doc->OnEditUndo();
    d.img->GetImgData(0)->GetRawRectData(&original, PlxRect{0, 0, 1, 1});
    d.doc->OnEditRedo();
    if (edited == original) {
        state.SkipWithError("undo did not restore the pixels");
        return;
    }
    const bool undo = state.range(0) == 0;
    for (auto _ : state) {
        if (undo) {
            d.doc->OnEditUndo();
            state.PauseTiming();
            d.doc->OnEditRedo();
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            d.doc->OnEditUndo();
            state.ResumeTiming();
            d.doc->OnEditRedo();
        }
    }
    d.doc->OnEditUndo();
}

void Register() {
    const std::pair<const char*, int> commands[] = {
        {"negative", cmd::Negative},   {"linear_stretch", cmd::LinearStretch}, {"log_stretch", cmd::LogStretch},
        {"equalize", cmd::Equalize},   {"adaptive", cmd::Adaptive},           {"sharpen", cmd::Sharpen},
        {"edge_laplace", cmd::EdgeEnhance}, {"hue_saturation", cmd::HueSaturation},
        {"curve_stretch", cmd::CurveStretch}};
    for (auto [name, id] : commands)
        benchmark::RegisterBenchmark((std::string("BM_Command/") + name).c_str(), BM_Command)
            ->Arg(id)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
    benchmark::RegisterBenchmark("BM_Undo", BM_UndoRedo)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("BM_Redo", BM_UndoRedo)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const char* prefix = "--write-image=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
            if (!Shared().ok || !Shared().WritePpm(argv[i] + std::strlen(prefix))) {
                std::fprintf(stderr, "could not write the benchmark image\n");
                return 1;
            }
            continue;
        }
        args.push_back(argv[i]);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Shared().doc->DetachView(&Shared().view);
    Shared().doc.reset();
    return 0;
}
