// Speed of the band routines on a large band (10000 × 10000 by default; the environment variable
// TESSARON_BENCH_SIZE changes the side), next to a plain copy of the same buffer.
//
//   bench_image_enhance [--write-band=FILE] [benchmark options]
//
// --write-band writes the band as a binary PGM first, so that other tools can run on exactly the
// same pixels (compare_vips.py does).
#include "ImageEnhance.h"
#include "PixelRegion.h"
#include "PlximTypes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The variable is read once, on the first call, so all buffers and regions agree on the side. An
// unset variable, text that is not a number and values below 16 give 10000: "4096" is used as it
// is, "12" is not.
int Side() {
    static const int side = [] {
        const char* s = std::getenv("TESSARON_BENCH_SIZE");
        const int v = s ? std::atoi(s) : 0;
        return v >= 16 ? v : 10000;
    }();
    return side;
}

// A band that looks a little like an aerial image: smooth gradients, texture and noise.
const std::vector<uint8_t>& Source() {
    static const std::vector<uint8_t> band = [] {
        const int n = Side();
        std::vector<uint8_t> b(size_t(n) * size_t(n));
        // The seed is fixed, so every run with the same side gets the same pixels. It must not be
        // 0, because the shifts and exclusive-ors below would then yield 0 for ever. The state
        // passes from pixel to pixel, so changing the loop order changes the image.
        uint32_t state = 0x9e3779b9u;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const int smooth = int(96 + 60 * std::sin(x * 0.0021) * std::cos(y * 0.0017));
                const int texture = ((x / 7 + y / 5) & 15) * 3;
                // The gradient lies in 36 to 156, the texture in 0 to 45 and the noise in -16 to
                // 15, so the sum stays within 20 to 216 and the clamp does not flatten anything.
                b[size_t(y) * size_t(n) + size_t(x)] = uint8_t(std::clamp(smooth + texture + int(state & 31) - 16, 0, 255));
            }
        }
        return b;
    }();
    return band;
}

// The band that the in-place routines change. It starts as a copy of Source() and is not reset
// between benchmarks, so each one begins with the pixels the previous one left; Source() itself
// stays as generated.
std::vector<uint8_t>& Work() {
    static std::vector<uint8_t> w = Source();
    return w;
}

std::vector<uint8_t>& Dest() {
    // The vector is filled with zeros when it is made, so its memory has already been written once
    // before a timed loop starts.
    static std::vector<uint8_t> d(Source().size());
    return d;
}

// Counts one band per iteration, whatever the routine reads or writes besides. The ellipse
// variants use it too, so their rate is per byte of the whole band, not of the selection.
void Bytes(benchmark::State& st) { st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Source().size())); }

// The selection used by the region variants: a large ellipse over most of the band.
const CPixelRegion& Ellipse() {
    // For a side of 10000 the box is 500, 1000, 9500, 10000; an ellipse filling it covers about 64
    // percent of the band. It is built once and shared.
    static const CPixelRegion r = CPixelRegion::FromEllipse({Side() / 20, Side() / 10, Side() - Side() / 20, Side()});
    return r;
}

void BM_Memcpy(benchmark::State& st) {
    auto& d = Dest();
    const auto& s = Source();
    for (auto _ : st) {
        std::memcpy(d.data(), s.data(), s.size());
        // Makes the compiler treat the written bytes as read by someone, so that it cannot drop
        // the copy.
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

void BM_Invert(benchmark::State& st) {
    auto& b = Work();
    for (auto _ : st) {
        CImageEnhance::Invert(b.data(), Side(), Side(), nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

void BM_LinearStretch(benchmark::State& st) {
    auto& b = Work();
    for (auto _ : st) {
        CImageEnhance::LinearStretch(b.data(), Side(), Side(), 220, 17, nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

// Takes the same arguments as BM_LinearStretch, so the difference between the two times is the
// cost of the callback.
void BM_LinearStretchWithProgress(benchmark::State& st) {
    auto& b = Work();
    int64_t rows = 0;
    const CImageEnhance::RowProgress progress = [&rows] { ++rows; };
    for (auto _ : st) {
        CImageEnhance::LinearStretch(b.data(), Side(), Side(), 220, 17, progress);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(rows);
    Bytes(st);
}

void BM_LogTransform(benchmark::State& st) {
    auto& b = Work();
    for (auto _ : st) {
        CImageEnhance::LogTransform(b.data(), Side(), Side(), 230, 5, nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

uint32_t g_hist[256];

// Counts into four tables in turn, so that neighbouring pixels of equal value do not wait for each
// other's increment of one counter, then adds the tables up in g_hist. The 32-bit counts suffice
// for a side of up to 65535.
void Histogram(const std::vector<uint8_t>& b) {
    uint32_t h[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= b.size(); i += 4) {
        ++h[0][b[i]];
        ++h[1][b[i + 1]];
        ++h[2][b[i + 2]];
        ++h[3][b[i + 3]];
    }
    // The last one to three pixels when the size is not a multiple of four: of 10 bytes, 8 go
    // through the loop above and 2 are counted here.
    for (; i < b.size(); ++i) ++h[0][b[i]];
    for (int v = 0; v < 256; ++v) g_hist[v] = h[0][v] + h[1][v] + h[2][v] + h[3][v];
}

void BM_Equalize(benchmark::State& st) {
    auto& b = Work();
    Histogram(b);
    for (auto _ : st) {
        uint32_t h[256];
        // Equalize gets a fresh copy on each pass, so g_hist keeps its counts whatever the call
        // does with the array. The counting itself is outside the timed loop here.
        std::memcpy(h, g_hist, sizeof h);
        CImageEnhance::Equalize(b.data(), h, Side(), Side(), nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

// Histogram pass plus equalisation: what a whole equalisation command costs.
void BM_HistogramAndEqualize(benchmark::State& st) {
    auto& b = Work();
    for (auto _ : st) {
        // Counted again on each pass, so the histogram always describes the pixels that the
        // equalisation below is about to change.
        Histogram(b);
        uint32_t h[256];
        std::memcpy(h, g_hist, sizeof h);
        CImageEnhance::Equalize(b.data(), h, Side(), Side(), nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

// Times one filter that reads Source() and writes Dest(), so each pass sees the same input. The
// filter is a template argument and must have exactly this signature; Sharpen takes a strength as
// well and therefore has its own function.
template <void (*Fn)(uint8_t*, const uint8_t*, int, int, const CImageEnhance::RowProgress&)>
void BM_Filter(benchmark::State& st) {
    auto& d = Dest();
    const auto& s = Source();
    for (auto _ : st) {
        Fn(d.data(), s.data(), Side(), Side(), nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

void BM_Sharpen(benchmark::State& st) {
    auto& d = Dest();
    const auto& s = Source();
    for (auto _ : st) {
        CImageEnhance::Sharpen(d.data(), s.data(), Side(), Side(), 2.0, nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

void BM_LinearStretchInEllipse(benchmark::State& st) {
    auto& b = Work();
    const PixelPoint at{0, 0};
    for (auto _ : st) {
        CImageEnhance::LinearStretchInRegion(b.data(), Side(), Side(), 220, 17, &Ellipse(), &at, nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

void BM_SobelInEllipse(benchmark::State& st) {
    auto& d = Dest();
    const auto& s = Source();
    const PixelPoint at{0, 0};
    for (auto _ : st) {
        CImageEnhance::SobelInRegion(d.data(), s.data(), Side(), Side(), &Ellipse(), &at, nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(st);
}

// Times building and destroying the region alone; no pixels are processed, so no byte rate is set.
void BM_RegionFromEllipse(benchmark::State& st) {
    for (auto _ : st) {
        CPixelRegion r = CPixelRegion::FromEllipse({0, 0, Side(), Side()});
        benchmark::DoNotOptimize(r);
    }
}

void BM_RegionFromPolygon(benchmark::State& st) {
    // A 1000-vertex star as tall as the band.
    std::vector<LFPOINT> pts;
    const double c = Side() / 2.0;
    for (int i = 0; i < 1000; ++i) {
        const double a = i * 2 * 3.14159265358979323846 / 1000;
        // Even vertices are tips and odd ones notches, 0.36 degrees apart. For a side of 10000 the
        // centre is 5000, the tips lie at radius 4995 and the notches at 3000; vertex 0 is (9995,
        // 5000). The factor 0.999 keeps the tips just inside the band.
        const double rad = (i & 1) ? c * 0.6 : c * 0.999;
        pts.push_back(LFPOINT{c + rad * std::cos(a), c + rad * std::sin(a)});
    }
    for (auto _ : st) {
        CPixelRegion r = CPixelRegion::FromPolygon(pts.data(), int(pts.size()));
        benchmark::DoNotOptimize(r);
    }
}

} // namespace

// By default the benchmarks run in the order registered here, which also decides what pixels the
// in-place ones find in Work().
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearStretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearStretchWithProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Equalize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramAndEqualize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond);
// The explicit name replaces the one made from the template and its argument, so the filters are
// listed like the other benchmarks.
BENCHMARK_TEMPLATE(BM_Filter, CImageEnhance::Sobel)->Name("BM_Sobel")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Filter, CImageEnhance::Kirsch)->Name("BM_Kirsch")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Filter, CImageEnhance::Laplace)->Name("BM_Laplace")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Filter, CImageEnhance::Prewitt)->Name("BM_Prewitt")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Filter, CImageEnhance::Roberts)->Name("BM_Roberts")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearStretchInEllipse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SobelInEllipse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionFromEllipse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionFromPolygon)->Unit(benchmark::kMillisecond);

// Takes out its own option before the library sees the arguments, because
// ReportUnrecognizedArguments would otherwise reject it. The program name stays first in the list,
// where Initialize expects it. After writing the band the program goes on to the benchmarks.
int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--write-band=", 13) == 0) {
            const char* path = a + 13;
            FILE* f = std::fopen(path, "wb");
            if (!f) {
                std::fprintf(stderr, "cannot write %s\n", path);
                return 1;
            }
            std::fprintf(f, "P5\n%d %d\n255\n", Side(), Side());
            const auto& b = Source();
            const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
            // fclose stands first so that the file is closed even after a short write; its result
            // also reveals buffered bytes that could not be written.
            if (std::fclose(f) != 0 || !ok) {
                std::fprintf(stderr, "cannot write %s\n", path);
                return 1;
            }
            continue;
        }
        rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
