// Cost of moving whole vector layers through files and of the area count:
//   - a .vpf round trip (write to memory, read back) of a layer of 10,000 paths of 20 anchors;
//   - a shapefile export of the same layer's 10,000 open paths and its import;
//   - the pixel count inside a 4,000-pixel polygon of 400 vertices (the area command).
#include "CBezierVector.h"
#include "vectorfiles/CMeasureCalc.h"
#include "CShapeList.h"
#include "QlvLayer.h"
#include "vectorfiles/ShapeFileIO.h"
#include "VectorBody.h"
#include "vectorfiles/VectorFile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

void EnsureApp() {
    // An application made elsewhere is kept as it is, and nothing below runs then.
    if (QGuiApplication::instance())
        return;
    // The last argument 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication holds a reference to argc and uses argv for as long as it lives, so these
    // are static and not locals of the call.
    static int argc = 1;
    static char arg0[] = "bench_app_vecfiles";
    static char* argv[] = {arg0, nullptr};
    new QGuiApplication(argc, argv);
    PlxVectorBody::InstallLayerHooks();
}

constexpr int kPaths = 10000;
constexpr int kAnchors = 20;

const CVectorLayer& BigLayer() {
    // Built on the first call and shared by both file benchmarks. They call this before their
    // loops, so the building is not timed.
    static std::unique_ptr<CVectorLayer> layer = [] {
        EnsureApp();
        auto l = std::make_unique<CVectorLayer>();
        l->m_pShapeList = new CShapeList;
        for (int i = 0; i < kPaths; ++i) {
            auto* v = new CBezierVector(0, 75, kFillNone, 0, 0xFFFFFF, nullptr);
            for (int k = 0; k < kAnchors; ++k) {
                // Paths lie in rows of 1000, 50 apart, each a zigzag of anchors 3 apart in x and 7
                // in y. Path 2345 starts at (345, 100) and its last anchor, k = 19, is at (402,
                // 107).
                const LFPOINT p{double(i % 1000) + k * 3.0, double(i / 1000) * 50.0 + (k % 2) * 7.0};
                v->AddTail(new CBezierPoint(p, p, p, 0, 0, 0, 0));
            }
            v->SetEdit(false);
            l->m_pShapeList->AddTail(v);
        }
        return l;
    }();
    return *layer;
}

void BM_VpfRoundTrip(benchmark::State& state) {
    const CVectorLayer& layer = BigLayer();
    for (auto _ : state) {
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        vpf::Write(buf, {&layer}, GEODataStructure{});
        // Writing leaves the position at the end of the buffer, so without this the read would
        // find no data.
        buf.seek(0);
        vpf::ReadResult r = vpf::Read(buf, GEODataStructure{});
        // One layer went in, so exactly one must come back. After an error the rest of this pass
        // still runs, then the loop ends.
        if (!r.ok || r.layers.size() != 1)
            state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(r.layers);
    }
    // Counts paths, so the reported rate is paths per second.
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_VpfRoundTrip)->Unit(benchmark::kMillisecond);

void BM_ShapefileExportImport(benchmark::State& state) {
    const CVectorLayer& layer = BigLayer();
    // Removed with its files when the function returns. The passes share one path, so from the
    // second on the export meets the files of the pass before.
    QTemporaryDir dir;
    const QString path = dir.path() + "/lines.shp";
    for (auto _ : state) {
        if (!shpio::Export(path, shpio::Family::Lines, {&layer}, nullptr))
            state.SkipWithError("export failed");
        shpio::ImportResult r = shpio::Import(path, {});
        if (!r.result)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(r.layer);
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_ShapefileExportImport)->Unit(benchmark::kMillisecond);

void BM_PixelsInPolygon(benchmark::State& state) {
    std::vector<QPoint> pts;
    for (int i = 0; i < 400; ++i) {
        // The radius swings seven times between 1200 and 2000 around the centre (2000, 2000),
        // which keeps the points within 0 to 4000. Point 0 has radius 1600 and lands on (3600,
        // 2000).
        const double a = i * 2 * M_PI / 400;
        const double r = 2000 * (0.8 + 0.2 * std::sin(7 * a));
        pts.emplace_back(int(2000 + r * std::cos(a)), int(2000 + r * std::sin(a)));
    }
    double count = 0;
    for (auto _ : state) {
        count = CMeasureCalc::CountPixelsInPolygon(pts.data(), int(pts.size()));
        benchmark::DoNotOptimize(count);
    }
    state.counters["pixels"] = count;
}
BENCHMARK(BM_PixelsInPolygon)->Unit(benchmark::kMillisecond);

} // namespace
