// Peak memory of a strong shrink (a free transform dragged small, a rectification onto a small
// triangle): a large grey layer resampled at scale 0.001 and 0.01, bilinear and nearest,
// through the pixel store. The figure is the growth of the process's peak resident memory
// during the resampling, beyond the document already open (target: under 100 MiB).
//
//   bench_shrink_memory [--size=N] [benchmark flags]      (default 30000 x 30000)
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <vector>

#include "../common/PeakMemory.h"
#include "ImgData.h"
#include "RasterImage.h"
#include "RasterResample.h"
#include "TmpFile.h"

namespace {

int g_size = 30000;

struct Fixture {
    QTemporaryDir dir;
    CTmpFile tmp;
    std::unique_ptr<CRasterImage> img;
    Fixture() {
        tmp.Open(dir.path());
        img = std::make_unique<CRasterImage>();
        img->Create(&tmp, g_size, g_size, CImage::kGrey);
        std::vector<uint8_t> rows(size_t(g_size) * 256);
        for (int y0 = 0; y0 < g_size; y0 += 256) {
            const int y1 = std::min(g_size, y0 + 256);
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < g_size; ++x) rows[size_t(y - y0) * size_t(g_size) + size_t(x)] = uint8_t(x * 3 + y * 5);
            img->GetImgData(0)->Write(rows.data(), PlxRect{0, y0, g_size, y1});
        }
        img->GetImgData(0)->FinishPyramid();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// Arguments: the scale in thousandths, the filter (1 bilinear, 0 nearest).
void BM_StrongShrink(benchmark::State& state) {
    Fixture& f = Shared();
    const double scale = double(state.range(0)) / 1000.0;
    KAffine t;
    t.Rotate(7, g_size / 2.0, g_size / 2.0);
    t.Scale(scale, scale);
    ResampleOptions o;
    o.filter = state.range(1) ? ResampleOptions::kBilinear : ResampleOptions::kNearest;
    double growth = 0;
    for (auto _ : state) {
        std::unique_ptr<CRasterImage> out;
        growth = std::max(growth, benchmem::PeakGrowthMiB([&] { out.reset(ResampleAffine(*f.img, t, o)); }));
        if (!out) {
            state.SkipWithError("resampling failed");
            break;
        }
        benchmark::DoNotOptimize(out.get());
        state.counters["out_px"] = double(out->m_nWidth) * out->m_nHeight;
    }
    state.counters["peak_growth_MiB"] = growth;
}

} // namespace

BENCHMARK(BM_StrongShrink)->Args({1, 1})->Args({1, 0})->Args({10, 1})->Args({100, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv) {
    return benchmem::RunWithSize(argc, argv, g_size);
}
