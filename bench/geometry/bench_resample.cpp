// Rotation by 30 degrees and a free transform of a large RGB layer, bilinear, through the data
// model's pixel store (tiles read and written there, worker threads in between), with the peak
// resident memory of the process.
//
//   bench_resample [--size=N] [--ppm=PATH] [benchmark flags]
// --ppm writes the benchmark image as a binary PPM for the peer tools and exits.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "ImgData.h"
#include "RasterImage.h"
#include "RasterResample.h"
#include "TmpFile.h"

namespace {

int g_size = 10000;

double PeakRssMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

uint8_t Sample(int x, int y, int c) {
    return uint8_t((x * 3 + y * 5 + c * 70 + ((x ^ y) & 31)) & 255);
}

// The free transform of the comparison: a turn by 12 degrees, a shear and a scale, as the
// transform box makes them.
KAffine FreeTransform() {
    KAffine t;
    t.a = 1.08;
    t.b = 0.21;
    t.c = 0;
    t.d = -0.17;
    t.e = 0.93;
    t.f = 0;
    return t;
}

struct Fixture {
    QTemporaryDir dir;
    CTmpFile tmp;
    std::unique_ptr<CRasterImage> img;
    Fixture() {
        tmp.Open(dir.path());
        img = std::make_unique<CRasterImage>();
        img->Create(&tmp, g_size, g_size, CImage::kTrueColor);
        std::vector<uint8_t> rows(size_t(g_size) * 256);
        for (int c = 0; c < 3; ++c) {
            for (int y0 = 0; y0 < g_size; y0 += 256) {
                const int y1 = std::min(g_size, y0 + 256);
                for (int y = y0; y < y1; ++y)
                    for (int x = 0; x < g_size; ++x)
                        rows[size_t(y - y0) * size_t(g_size) + size_t(x)] = Sample(x, y, 2 - c);
                img->GetImgData(c)->Write(rows.data(), PlxRect{0, y0, g_size, y1});
            }
            img->GetImgData(c)->FinishPyramid();
        }
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void Run(benchmark::State& state, const KAffine& t) {
    Fixture& f = Shared();
    ResampleOptions o;
    o.threads = int(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<CRasterImage> out(ResampleAffine(*f.img, t, o));
        if (!out) {
            state.SkipWithError("resampling failed");
            break;
        }
        benchmark::DoNotOptimize(out.get());
        state.counters["out_MPix"] = double(out->m_nWidth) * out->m_nHeight / 1e6;
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_Rotate30(benchmark::State& state) {
    Run(state, RotationAboutCentre(*Shared().img, 30));
}

void BM_FreeTransform(benchmark::State& state) {
    Run(state, FreeTransform());
}

bool WritePpm(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", g_size, g_size);
    std::vector<uint8_t> row(size_t(g_size) * 3);
    for (int y = 0; y < g_size; ++y) {
        for (int x = 0; x < g_size; ++x)
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 3 + size_t(c)] = Sample(x, y, c);
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

} // namespace

BENCHMARK(BM_Rotate30)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreeTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size=", 7) == 0) {
            g_size = std::max(16, std::atoi(argv[i] + 7));
        } else if (std::strncmp(argv[i], "--ppm=", 6) == 0) {
            return WritePpm(argv[i] + 6) ? 0 : 1;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
