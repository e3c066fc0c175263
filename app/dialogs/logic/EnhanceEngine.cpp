#include "EnhanceEngine.h"

#include "ImgData.h"
#include "MaskRgn.h"
#include "PlximTypes.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {

std::atomic<size_t> g_stripBytes{CEnhanceEngine::kStripBytes};

// Below this many pixels a band is done on the calling thread: starting threads would cost more.
constexpr int64_t kMinParallelPixels = 1 << 16;

int ThreadsFor(int threads, int64_t pixels, int rows) {
    if (threads < 1) threads = CEnhanceEngine::DefaultThreads();
    if (pixels < kMinParallelPixels) return 1;
    return std::max(1, std::min(threads, rows));
}

// Worker threads kept for the whole run of the program: a strip's pixel work is handed to them
// run by run, so that no thread is started per strip.
class WorkerPool {
public:
    static WorkerPool& Get() {
        static WorkerPool pool;
        return pool;
    }
    // Calls fn(i) for every i in [0, n), on the workers and on this thread (on at most `threads`
    // threads in all, 0: n); returns when all are done. One job at a time.
    void Run(int n, const std::function<void(int)>& fn, int threads = 0) {
        std::lock_guard<std::mutex> one(m_jobMutex);
        Start((threads > 0 ? std::min(n, threads) : n) - 1);
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_fn = &fn;
            m_next = 0;
            m_total = n;
            m_done = 0;
            ++m_generation;
        }
        m_wake.notify_all();
        Work(m_generation);
        std::unique_lock<std::mutex> lk(m_mutex);
        m_finished.wait(lk, [&] { return m_done == m_total; });
        m_fn = nullptr;
    }
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_workers) t.join();
    }

private:
    void Start(int wanted) {
        while (int(m_workers.size()) < wanted) m_workers.emplace_back([this] { Loop(); });
    }
    // Takes items of the current job until none is left.
    void Work(uint64_t generation) {
        for (;;) {
            int i;
            const std::function<void(int)>* fn;
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                if (m_generation != generation || m_next >= m_total) return;
                i = m_next++;
                fn = m_fn;
            }
            (*fn)(i);
            std::lock_guard<std::mutex> lk(m_mutex);
            if (++m_done == m_total) m_finished.notify_all();
        }
    }
    void Loop() {
        uint64_t seen = 0;
        for (;;) {
            uint64_t gen;
            {
                std::unique_lock<std::mutex> lk(m_mutex);
                m_wake.wait(lk, [&] { return m_stop || (m_generation != seen && m_next < m_total); });
                if (m_stop) return;
                gen = seen = m_generation;
            }
            Work(gen);
        }
    }

    std::mutex m_jobMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    std::vector<std::thread> m_workers;
    const std::function<void(int)>* m_fn = nullptr;
    int m_next = 0, m_total = 0, m_done = 0;
    uint64_t m_generation = 0;
    bool m_stop = false;
};

// Splits rows [0, n) into `threads` runs handed to fn(r0, r1).
template <class Fn>
void ParallelRows(int n, int threads, Fn&& fn) {
    if (n <= 0) return;
    if (threads <= 1) {
        fn(0, n);
        return;
    }
    const int chunk = (n + threads - 1) / threads;
    const int runs = (n + chunk - 1) / chunk;
    const std::function<void(int)> run = [&](int i) { fn(i * chunk, std::min(n, (i + 1) * chunk)); };
    WorkerPool::Get().Run(runs, run);
}

// The store's block copies and level reductions shared among the workers: the n items go in
// contiguous runs, a few per thread, so that the pool is not asked once per block.
CImgData::ParallelFor StoreThreads(int threads) {
    if (threads < 1) threads = CEnhanceEngine::DefaultThreads();
    if (threads <= 1) return {};
    return [threads](int n, const std::function<void(int)>& fn) {
        const int runs = std::min(n, threads * 4);
        if (runs <= 1) {
            for (int i = 0; i < n; ++i) fn(i);
            return;
        }
        const std::function<void(int)> run = [&](int k) {
            const int a = int(int64_t(n) * k / runs), b = int(int64_t(n) * (k + 1) / runs);
            for (int i = a; i < b; ++i) fn(i);
        };
        WorkerPool::Get().Run(runs, run, threads);
    };
}

void RunFilter(const EnhanceJob& job, uint8_t* dest, const uint8_t* src, int w, int h, const CPixelRegion* region,
               const PixelPoint& offset) {
    const CImageEnhance::RowProgress none;
    if (job.kind == EnhanceKind::Sharpen) {
        if (region)
            CImageEnhance::SharpenInRegion(dest, src, w, h, job.sharpen, region, &offset, none);
        else
            CImageEnhance::Sharpen(dest, src, w, h, job.sharpen, none);
        return;
    }
    using Plain = void (*)(uint8_t*, const uint8_t*, int, int, const CImageEnhance::RowProgress&);
    using Twin = void (*)(uint8_t*, const uint8_t*, int, int, const CPixelRegion*, const PixelPoint*,
                          const CImageEnhance::RowProgress&);
    static const Plain plain[] = {CImageEnhance::Laplace, CImageEnhance::Kirsch, CImageEnhance::Prewitt,
                                  CImageEnhance::Sobel, CImageEnhance::Roberts};
    static const Twin twin[] = {CImageEnhance::LaplaceInRegion, CImageEnhance::KirschInRegion,
                                CImageEnhance::PrewittInRegion, CImageEnhance::SobelInRegion,
                                CImageEnhance::RobertsInRegion};
    if (job.edgeKind < kEdgeLaplace || job.edgeKind > kEdgeRoberts) {
        std::memcpy(dest, src, size_t(w) * size_t(h)); // an unknown kind filters nothing
        return;
    }
    const size_t k = size_t(job.edgeKind - kEdgeLaplace);
    if (region)
        twin[k](dest, src, w, h, region, &offset, none);
    else
        plain[k](dest, src, w, h, none);
}

// dest = the job's filter of src (both w × h). The inner rows are shared among threads; each
// thread filters its rows with one row of source above and below into its own buffer, so every
// output pixel is computed from the same source pixels as in one pass.
void ParallelFilter(const EnhanceJob& job, uint8_t* dest, const uint8_t* src, int w, int h, const CPixelRegion* region,
                    const PixelPoint& offset, int threads) {
    const int n = ThreadsFor(threads, int64_t(w) * h, h - 2);
    if (h < 3 || n <= 1) {
        RunFilter(job, dest, src, w, h, region, offset);
        return;
    }
    const size_t ws = size_t(w);
    std::memcpy(dest, src, ws);
    std::memcpy(dest + size_t(h - 1) * ws, src + size_t(h - 1) * ws, ws);
    ParallelRows(h - 2, n, [&](int r0, int r1) {
        const int a = r0 + 1, b = r1 + 1; // output rows [a, b)
        std::vector<uint8_t> tmp(size_t(b - a + 2) * ws);
        const PixelPoint at{offset.x, offset.y + a - 1};
        RunFilter(job, tmp.data(), src + size_t(a - 1) * ws, w, b - a + 2, region, at);
        std::memcpy(dest + size_t(a) * ws, tmp.data() + ws, size_t(b - a) * ws);
    });
}

void ParallelLut(uint8_t* band, int w, int h, const int32_t* table, const CPixelRegion* region,
                 const PixelPoint& offset, int threads) {
    const CImageEnhance::RowProgress none;
    ParallelRows(h, ThreadsFor(threads, int64_t(w) * h, h), [&](int r0, int r1) {
        uint8_t* p = band + size_t(r0) * size_t(w);
        if (region) {
            const PixelPoint at{offset.x, offset.y + r0};
            CImageEnhance::ApplyLutInRegion(p, w, r1 - r0, table, region, &at, none);
        } else {
            CImageEnhance::ApplyLut(p, w, r1 - r0, table, none);
        }
    });
}

// The data model keeps a colour image's channels blue, green, red (channel 0 is blue, as the
// canvas shows it); the routine takes red, green, blue.
void ParallelHls(const EnhanceJob& job, uint8_t* const* b, int w, int h, const CPixelRegion* region,
                 const PixelPoint& offset, int threads) {
    const CImageEnhance::RowProgress none;
    ParallelRows(h, ThreadsFor(threads, int64_t(w) * h, h), [&](int r0, int r1) {
        const size_t at = size_t(r0) * size_t(w);
        if (region) {
            const PixelPoint o{offset.x, offset.y + r0};
            CImageEnhance::AdjustHlsInRegion(b[2] + at, b[1] + at, b[0] + at, w, r1 - r0, job.hue, job.lightness,
                                             job.saturation, region, &o, none);
        } else {
            CImageEnhance::AdjustHls(b[2] + at, b[1] + at, b[0] + at, w, r1 - r0, job.hue, job.lightness,
                                     job.saturation, none);
        }
    });
}

bool NeedsHistogram(EnhanceKind k) {
    return k == EnhanceKind::LinearStretch || k == EnhanceKind::LogStretch || k == EnhanceKind::Equalize ||
           k == EnhanceKind::Adaptive;
}

// Histogram of a run of bytes into four partial counts (consecutive equal bytes would otherwise
// wait on each other's increment).
void CountRun(const uint8_t* p, size_t n, uint32_t (&h)[4][256]) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++h[0][p[i]];
        ++h[1][p[i + 1]];
        ++h[2][p[i + 2]];
        ++h[3][p[i + 3]];
    }
    for (; i < n; ++i) ++h[0][p[i]];
}

// The whole channel's histogram (the count of CImgData::GetHistogram): strips of whole rows come
// from the store one after another, their bytes are counted on every core.
uint64_t WholeHistogram(CImgData& d, std::array<uint32_t, 256>& hist) {
    hist.fill(0);
    const int w = d.GetWidth(), h = d.GetHeight();
    if (w <= 0 || h <= 0) return 0;
    const int rows = std::max(1, std::min(h, int((size_t(16) << 20) / size_t(w))));
    std::vector<uint8_t> strip(size_t(w) * size_t(rows));
    std::mutex merge;
    // Blocks that are not in the cache are read past it: the count does not push out the blocks
    // the cache keeps for the edit that follows.
    const CImgData::ParallelFor pf = StoreThreads(0);
    for (int y0 = 0; y0 < h; y0 += rows) {
        const int n = std::min(rows, h - y0);
        if (!d.GetLevelRect(0, PlxRect{0, y0, w, y0 + n}, strip.data(), size_t(w), pf))
            return d.GetHistogram(hist.data());
        ParallelRows(n, ThreadsFor(0, int64_t(w) * n, n), [&](int r0, int r1) {
            uint32_t part[4][256] = {};
            CountRun(strip.data() + size_t(r0) * size_t(w), size_t(r1 - r0) * size_t(w), part);
            std::lock_guard<std::mutex> lock(merge);
            for (int v = 0; v < 256; ++v) hist[size_t(v)] += part[0][v] + part[1][v] + part[2][v] + part[3][v];
        });
    }
    return uint64_t(w) * uint64_t(h);
}

// Block tables of one channel over the box.
struct Table {
    std::vector<int32_t> numbers;
    std::vector<uint32_t> addresses;
};

} // namespace

std::array<int32_t, 256> EnhanceJob::IdentityCurve() {
    std::array<int32_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = i;
    return t;
}

void CEnhanceEngine::SetStripBytes(size_t bytes) { g_stripBytes = bytes; }

int CEnhanceEngine::DefaultThreads() {
    static const int n = [] {
        int hw = int(std::thread::hardware_concurrency());
        if (hw < 1) hw = 1;
        if (const char* s = std::getenv("TESSARON_THREADS")) {
            const int cap = std::atoi(s);
            if (cap >= 1) hw = std::min(hw, cap);
        }
        return std::min(hw, 64);
    }();
    return n;
}

bool CEnhanceEngine::ClipRegionToImage(CPixelRegion& region, const CRasterImage& img) {
    const PlxRect r = img.GetImageRect();
    CPixelRegion image;
    if (img.m_pMaskRgn && img.m_pMaskRgn->GetSize() > 0)
        image = img.m_pMaskRgn->ToRegion();
    else
        image = CPixelRegion::FromRect(r.left, r.top, r.right, r.bottom);
    CPixelRegion cut = region.Intersected(image);
    if (cut.IsEmpty()) return false;
    cut.Translate(-r.left, -r.top);
    region = std::move(cut);
    return true;
}

bool CEnhanceEngine::AreaOf(const CPixelRegion* canvasRegion, const CRasterImage& img, EnhanceArea* out) {
    if (!out || img.m_nWidth <= 0 || img.m_nHeight <= 0) return false;
    EnhanceArea a;
    if (canvasRegion) {
        a.hasRegion = true;
        a.region = *canvasRegion;
        if (!ClipRegionToImage(a.region, img)) return false;
        a.box = a.region.BoundingBox();
        // A mask may reach past the pixels the image has.
        a.box.right = std::min(a.box.right, int32_t(img.m_nWidth));
        a.box.bottom = std::min(a.box.bottom, int32_t(img.m_nHeight));
        a.box.left = std::max(a.box.left, 0);
        a.box.top = std::max(a.box.top, 0);
    } else {
        a.box = CRect{0, 0, img.m_nWidth, img.m_nHeight};
    }
    if (a.box.IsEmpty()) return false;
    *out = std::move(a);
    return true;
}

bool CEnhanceEngine::AreaOf(const CImageLayer& layer, const CRasterImage& img, EnhanceArea* out) {
    std::vector<LFPOINT> pts;
    if (layer.GetRegionPoints(pts) <= 0 || pts.empty()) return AreaOf(nullptr, img, out);
    const PlxRect r = img.GetImageRect();
    const CRect clip{r.left, r.top, r.right, r.bottom};
    const CPixelRegion region =
        CPixelRegion::FromPolygon(pts.data(), int(pts.size()), PolyFillMode::Alternate, &clip);
    return AreaOf(&region, img, out);
}

ChannelTables CEnhanceEngine::PointTablesFrom(const EnhanceJob& job,
                                              const std::vector<std::array<uint32_t, 256>>& hists, int64_t total,
                                              bool inRegion) {
    ChannelTables out;
    const int total32 = int(std::clamp<int64_t>(total, 0, INT_MAX));
    for (const auto& hist : hists) {
        uint8_t ramp[256];
        for (int v = 0; v < 256; ++v) ramp[v] = uint8_t(v);
        int high = 255, low = 0;
        switch (job.kind) {
        case EnhanceKind::LinearStretch:
        case EnhanceKind::Adaptive: {
            const bool tight = job.kind == EnhanceKind::Adaptive && inRegion;
            CImageEnhance::GetClipRange(hist.data(), &high, &low, tight ? 1 : 2, tight ? 99 : 98, total32);
            CImageEnhance::LinearStretch(ramp, 256, 1, high, low, nullptr);
            break;
        }
        case EnhanceKind::LogStretch:
            CImageEnhance::GetHistogramRange(hist.data(), &high, &low);
            if (low < 2) low = 1;
            CImageEnhance::LogTransform(ramp, 256, 1, high, low, nullptr);
            break;
        case EnhanceKind::Negative:
            CImageEnhance::Invert(ramp, 256, 1, nullptr);
            break;
        case EnhanceKind::Equalize: {
            std::array<uint32_t, 256> copy = hist;
            CImageEnhance::Equalize(ramp, copy.data(), 256, 1, nullptr);
            break;
        }
        case EnhanceKind::CurveStretch:
            CImageEnhance::ApplyLut(ramp, 256, 1, job.curve.data(), nullptr);
            break;
        case EnhanceKind::HueSaturation:
            CImageEnhance::Lighten(ramp, 256, 1, job.lightness, nullptr);
            break;
        default:
            return {};
        }
        std::array<int32_t, 256> t{};
        for (int v = 0; v < 256; ++v) t[size_t(v)] = ramp[v];
        out.push_back(t);
    }
    return out;
}

ChannelTables CEnhanceEngine::PointTables(const EnhanceJob& job, CRasterImage& img, const EnhanceArea& area) {
    const int n = img.GetChannelCount();
    if (job.IsFilter() || job.IsColour(n) || n < 1) return {};
    std::vector<std::array<uint32_t, 256>> hists(static_cast<size_t>(n));
    int64_t total = int64_t(img.m_nWidth) * img.m_nHeight;
    if (NeedsHistogram(job.kind)) {
        for (int c = 0; c < n; ++c) {
            CImgData* d = img.GetImgData(c);
            if (!d) return {};
            const uint64_t count = area.hasRegion ? d->GetHistogram(hists[size_t(c)].data(), area.region)
                                                  : WholeHistogram(*d, hists[size_t(c)]);
            total = int64_t(count);
        }
    } else {
        for (auto& h : hists) h.fill(0);
    }
    return PointTablesFrom(job, hists, total, area.hasRegion);
}

void CEnhanceEngine::ApplyToBands(const EnhanceJob& job, const ChannelTables& tables, uint8_t* const* bands,
                                  int nBands, int width, int height, const CPixelRegion* region,
                                  const PixelPoint& offset, int threads) {
    if (!bands || nBands < 1 || width < 1 || height < 1) return;
    if (job.IsFilter()) {
        std::vector<uint8_t> src;
        for (int c = 0; c < nBands; ++c) {
            if (!bands[c]) continue;
            src.assign(bands[c], bands[c] + size_t(width) * size_t(height));
            ParallelFilter(job, bands[c], src.data(), width, height, region, offset, threads);
        }
        return;
    }
    if (job.IsColour(nBands)) {
        if (bands[0] && bands[1] && bands[2]) ParallelHls(job, bands, width, height, region, offset, threads);
        return;
    }
    for (int c = 0; c < nBands && size_t(c) < tables.size(); ++c)
        if (bands[c]) ParallelLut(bands[c], width, height, tables[size_t(c)].data(), region, offset, threads);
}

CEnhanceEngine::Result CEnhanceEngine::Run(const EnhanceJob& job, CRasterImage& img, const EnhanceArea& area,
                                           const ChannelTables& tables, const Progress& progress, int threads) {
    const int n = img.GetChannelCount();
    if (n < 1) return Result::Failed;
    const CRect b = area.box;
    const PlxRect box = PlxRect{b.left, b.top, b.right, b.bottom}.Intersected(PlxRect{0, 0, img.m_nWidth, img.m_nHeight});
    if (box.IsEmpty() || box != PlxRect{b.left, b.top, b.right, b.bottom}) return Result::Failed;
    std::vector<CImgData*> ch(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c)
        if (!(ch[size_t(c)] = img.GetImgData(c))) return Result::Failed;
    const bool filter = job.IsFilter();
    const bool colour = job.IsColour(n);
    if (!filter && !colour && tables.size() < size_t(n)) return Result::Failed;
    const CPixelRegion* region = area.hasRegion ? &area.region : nullptr;
    const int w = box.Width();

    // Strip buffers: strips of kStripRows rows, doubled while a band stays within kStripBytes
    // (fewer, larger strips hand the threads fewer, larger pieces), as many as fit down to one.
    int rows = kStripRows;
    const size_t budget = g_stripBytes.load();
    while (rows < box.Height() && rows * 2 <= kMaxStripRows && size_t(rows) * 2 * size_t(w) <= budget) rows *= 2;
    rows = std::min(rows, box.Height());
    const int halo = filter ? 2 : 0;
    const int nBuf = filter ? 2 : (colour ? 3 : 1);
    // Every strip is read whole into them before it is used: they are not cleared.
    std::vector<std::unique_ptr<uint8_t[]>> buf(static_cast<size_t>(nBuf));
    for (;;) {
        try {
            for (auto& v : buf) v.reset(new uint8_t[size_t(rows + halo) * size_t(w)]);
            break;
        } catch (const std::bad_alloc&) {
            for (auto& v : buf) v.reset();
            rows /= 2;
            if (rows == 0) return Result::OutOfMemory;
        }
    }

    std::vector<Table> before(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
        int cnt = 0;
        ch[size_t(c)]->GetCurRectDataInfo(box, before[size_t(c)].numbers, before[size_t(c)].addresses, cnt);
        ch[size_t(c)]->SaveOriginalOffsets();
    }
    const int changed = colour ? 3 : n; // hue/saturation leaves bands after the third alone
    // A box of the whole image: each strip's rows reduce in memory into the reduced levels they
    // complete (strips start at multiples of 2^levels; the last one ends at the bottom), so the
    // levels are not read back from the store at the end; FinishWrite builds the few above.
    int levels = 0;
    if (box == PlxRect{0, 0, img.m_nWidth, img.m_nHeight})
        while (levels < 12 && rows % (2 << levels) == 0) ++levels;
    const CImgData::ParallelFor pf = StoreThreads(threads);
    auto store = [&](CImgData* d, const uint8_t* samples, const PlxRect& out) {
        return levels > 0 ? d->WriteWithLevels(samples, out.top, out.Height(), levels, pf) : d->Write(samples, out, pf);
    };
    auto read = [&](CImgData* d, uint8_t* samples, const PlxRect& r) {
        return d->GetLevelRect(0, r, samples, size_t(r.Width()), pf);
    };
    const int64_t total = int64_t(changed) * box.Height();
    int64_t done = 0;
    Result result = Result::Done;
    for (int t0 = box.top; t0 < box.bottom && result == Result::Done; t0 += rows) {
        const int t1 = std::min(t0 + rows, box.bottom);
        const PlxRect out{box.left, t0, box.right, t1};
        bool ok = true;
        if (colour) {
            uint8_t* bands[3] = {buf[0].get(), buf[1].get(), buf[2].get()};
            for (int c = 0; c < 3 && ok; ++c) ok = read(ch[size_t(c)], bands[c], out);
            if (ok)
                ApplyToBands(job, tables, bands, 3, w, t1 - t0, region, PixelPoint{box.left, t0}, threads);
            for (int c = 0; c < 3 && ok; ++c) ok = store(ch[size_t(c)], bands[c], out);
        } else if (filter) {
            // One row of the unchanged image above and below the strip, inside the box.
            const int s0 = std::max(box.top, t0 - 1), s1 = std::min(box.bottom, t1 + 1);
            const PlxRect in{box.left, s0, box.right, s1};
            for (int c = 0; c < n && ok; ++c) {
                ok = ch[size_t(c)]->GetOriginalRawRectData(buf[0].get(), in, pf);
                if (!ok) break;
                ParallelFilter(job, buf[1].get(), buf[0].get(), w, s1 - s0, region, PixelPoint{box.left, s0},
                               threads);
                ok = store(ch[size_t(c)], buf[1].get() + size_t(t0 - s0) * size_t(w), out);
            }
        } else {
            for (int c = 0; c < n && ok; ++c) {
                uint8_t* band = buf[0].get();
                ok = read(ch[size_t(c)], band, out);
                if (!ok) break;
                ParallelLut(band, w, t1 - t0, tables[size_t(c)].data(), region, PixelPoint{box.left, t0}, threads);
                ok = store(ch[size_t(c)], band, out);
            }
        }
        done += int64_t(changed) * (t1 - t0);
        if (!ok)
            result = Result::Failed;
        else if (progress && !progress(done, total))
            result = Result::Cancelled;
    }
    if (result == Result::Done)
        for (int c = 0; c < changed; ++c)
            if (!ch[size_t(c)]->FinishWrite(box, levels + 1)) result = Result::Failed;

    if (result != Result::Done) {
        // Back to the blocks as they were; the storage the run gave out is freed.
        for (int c = 0; c < n; ++c) {
            Table cur;
            int cnt = 0;
            CImgData* d = ch[size_t(c)];
            d->GetCurRectDataInfo(box, cur.numbers, cur.addresses, cnt);
            const Table& old = before[size_t(c)];
            d->ReplaceBlocks(old.numbers.data(), old.addresses.data(), int(old.numbers.size()));
            d->ReleaseBlocks(cur.addresses.data(), int(cur.addresses.size()));
        }
    }
    for (CImgData* d : ch) d->CleanOriginalOffsets();
    return result;
}
