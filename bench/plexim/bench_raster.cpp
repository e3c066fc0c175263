// Speed and memory of the raster model on one large image file:
//   open + first fit-to-window view (1920 px), redraw of a 1920 x 1080 window at zoom 1 and at
//   the fit zoom, swapping the block tables of a whole-image edit, and peak RSS.
// Redraws come in two kinds: "cached" ones draw the same window again and reuse the raster's
// render cache (what an unchanged window costs), "cold" ones alternate between two windows one
// pixel apart, so every frame renders the pixels anew from the block cache.
// The file comes from PLEXIM_BENCH_FILE; without it a 4000 x 4000 tiled RGB GeoTIFF is made in
// /tmp (make_bench_image.sh makes the 20000 x 20000 one for the full-size runs).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <memory>

#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterIO.h"
#include "RasterImage.h"
#include "TmpFile.h"

namespace {

double PeakRssMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// Resident memory now and at its peak since the last reset, from /proc/self/status (KiB).
int64_t StatusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts a new peak: the peak resident memory read afterwards is that of what follows.
void ResetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

QString BenchFile() {
    // PLEXIM_OPEN_THREADS: threads reading the file's strips (1 to compare with one thread).
    if (const int threads = qEnvironmentVariableIntValue("PLEXIM_OPEN_THREADS"); threads > 0)
        plx::SetOpenThreads(threads);
    QByteArray env = qgetenv("PLEXIM_BENCH_FILE");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    QString path = QDir::temp().filePath(QStringLiteral("plexim_bench_4000.tif"));
    if (!QFileInfo::exists(path)) {
        QProcess::execute(QStringLiteral("gdal_create"),
                          {QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-outsize"),
                           QStringLiteral("4000"), QStringLiteral("4000"), QStringLiteral("-bands"), QStringLiteral("3"),
                           QStringLiteral("-burn"), QStringLiteral("40"), QStringLiteral("-burn"), QStringLiteral("120"),
                           QStringLiteral("-burn"), QStringLiteral("200"), QStringLiteral("-co"), QStringLiteral("TILED=YES"),
                           QStringLiteral("-a_srs"), QStringLiteral("EPSG:32618"), QStringLiteral("-a_ullr"),
                           QStringLiteral("500000"), QStringLiteral("4100000"), QStringLiteral("504000"),
                           QStringLiteral("4096000"), path});
    }
    return path;
}

struct Doc {
    QTemporaryDir dir;
    CImageManager m;
    double fit = 1.0;
    bool ok = false;
    Doc() {
        m.SetTmpFolder(dir.path());
        ok = m.ReadFile(BenchFile());
        if (ok) fit = 1920.0 / std::max(m.m_nCanvasWidth, m.m_nCanvasHeight);
    }
};

Doc& Shared() {
    static Doc d;
    return d;
}

void DrawWindow(CImageManager& m, QImage& out, double zoom, QPoint scroll) {
    QPainter p(&out);
    p.translate(-scroll.x(), -scroll.y());
    m.Draw(p, QRect(scroll, out.size()), zoom);
}

void BM_OpenAndFirstView(benchmark::State& state) {
    QString file = BenchFile();
    // The growth of the resident memory over what the program holds before the open (its
    // libraries and their start-up): the peak during the runs less the resident size before.
    ResetPeakRss();
    const int64_t before = StatusKiB("VmRSS:");
    for (auto _ : state) {
        QTemporaryDir dir;
        auto m = std::make_unique<CImageManager>();
        m->SetTmpFolder(dir.path());
        if (!m->ReadFile(file)) {
            state.SkipWithError("cannot read the file");
            return;
        }
        double fit = 1920.0 / std::max(m->m_nCanvasWidth, m->m_nCanvasHeight);
        QImage view(int(m->m_nCanvasWidth * fit), int(m->m_nCanvasHeight * fit), QImage::Format_RGB32);
        DrawWindow(*m, view, fit, QPoint());
        benchmark::DoNotOptimize(view.constBits());
        // Closing the document is not part of the first view.
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    const int64_t peak = StatusKiB("VmHWM:");
    if (before >= 0 && peak >= before) state.counters["growth_MiB"] = double(peak - before) / 1024.0;
}

void BM_RedrawZoom1(benchmark::State& state) {
    Doc& d = Shared();
    if (!d.ok) {
        state.SkipWithError("cannot read the file");
        return;
    }
    QImage view(1920, 1080, QImage::Format_RGB32);
    QPoint centre(std::max(0, d.m.m_nCanvasWidth / 2 - 960), std::max(0, d.m.m_nCanvasHeight / 2 - 540));
    DrawWindow(d.m, view, 1.0, centre); // first view reads the blocks in
    for (auto _ : state) DrawWindow(d.m, view, 1.0, centre);
    state.SetLabel("cached");
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

// Redraws that miss the render cache: windows one pixel apart in turn.
void RedrawCold(benchmark::State& state, double zoom, QPoint pos) {
    Doc& d = Shared();
    if (!d.ok) {
        state.SkipWithError("cannot read the file");
        return;
    }
    QImage view(1920, 1080, QImage::Format_RGB32);
    DrawWindow(d.m, view, zoom, pos); // first view reads the blocks in
    int step = 0;
    for (auto _ : state) DrawWindow(d.m, view, zoom, pos + QPoint(step++ % 2, 0));
    state.SetLabel("cold");
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_RedrawZoom1Cold(benchmark::State& state) {
    const Doc& d = Shared();
    RedrawCold(state, 1.0, QPoint(std::max(0, d.m.m_nCanvasWidth / 2 - 960), std::max(0, d.m.m_nCanvasHeight / 2 - 540)));
}

void BM_RedrawFitCold(benchmark::State& state) {
    RedrawCold(state, Shared().fit, QPoint());
}

// Scrolling at zoom 1: every frame shows a window 16 pixels further, so the drawn part is new.
void BM_ScrollZoom1(benchmark::State& state) {
    Doc& d = Shared();
    if (!d.ok) {
        state.SkipWithError("cannot read the file");
        return;
    }
    QImage view(1920, 1080, QImage::Format_RGB32);
    QPoint pos(std::max(0, d.m.m_nCanvasWidth / 2 - 960), std::max(0, d.m.m_nCanvasHeight / 2 - 540));
    int step = 0;
    for (auto _ : state) {
        DrawWindow(d.m, view, 1.0, pos + QPoint((step % 64) * 16, 0));
        ++step;
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_RedrawFit(benchmark::State& state) {
    Doc& d = Shared();
    if (!d.ok) {
        state.SkipWithError("cannot read the file");
        return;
    }
    QImage view(1920, 1080, QImage::Format_RGB32);
    DrawWindow(d.m, view, d.fit, QPoint());
    for (auto _ : state) DrawWindow(d.m, view, d.fit, QPoint());
    state.SetLabel("cached");
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

// Tables of a whole-image edit: every block of every channel changed once.
void BM_SwapWholeImageTables(benchmark::State& state) {
    Doc& d = Shared();
    CRasterImage* img = d.ok ? d.m.GetBackRasterImageInActiveLayer() : nullptr;
    if (!img) {
        state.SkipWithError("cannot read the file");
        return;
    }
    struct T {
        std::vector<int32_t> nums;
        std::vector<uint32_t> addrs;
        int n = 0;
    };
    std::vector<T> before(3), after(3);
    PlxRect all{0, 0, img->m_nWidth, img->m_nHeight};
    for (int c = 0; c < 3; ++c) {
        CImgData* ch = img->GetImgData(c);
        ch->GetCurRectDataInfo(all, before[size_t(c)].nums, before[size_t(c)].addrs, before[size_t(c)].n);
        ch->SaveOriginalOffsets();
        std::vector<uint8_t> row(size_t(img->m_nWidth));
        for (int y0 = 0; y0 < img->m_nHeight; y0 += CTmpFile::kTile) {
            // One row per block row is enough to give every block new storage.
            ch->GetRawRectData(row.data(), PlxRect{0, y0, img->m_nWidth, y0 + 1});
            for (auto& v : row) v = uint8_t(255 - v);
            ch->Write(row.data(), PlxRect{0, y0, img->m_nWidth, y0 + 1});
        }
        ch->FinishWrite(all);
        ch->CleanOriginalOffsets();
        ch->GetCurRectDataInfo(all, after[size_t(c)].nums, after[size_t(c)].addrs, after[size_t(c)].n);
    }
    bool back = true;
    for (auto _ : state) {
        auto& t = back ? before : after;
        for (int c = 0; c < 3; ++c)
            img->GetImgData(c)->ReplaceBlocks(t[size_t(c)].nums.data(), t[size_t(c)].addrs.data(), t[size_t(c)].n);
        back = !back;
    }
    state.counters["blocks_per_channel"] = before[0].n;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

BENCHMARK(BM_OpenAndFirstView)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RedrawZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawZoom1Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFitCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapWholeImageTables)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
