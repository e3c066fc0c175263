// Raster files through GDAL (and GraphicsMagick where GDAL has no driver or refuses a file).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <deque>
#include <map>
#include <tuple>
#include <optional>
#include <numeric>
#include <mutex>
#include <condition_variable>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <Magick++.h>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_srs_api.h>

#include "ImgData.h"
#include "RasterIO.h"
#include "RasterImage.h"
#include "RecycledBuffers.h"
#include "SafeSave.h"
#include "TmpFile.h"

namespace plx {
namespace {

// Images larger than this (pixels of one channel) keep their full-size pixels in the file and
// read them block by block when first used; smaller ones are copied in at once.
int64_t g_lazyPixels = int64_t(32) << 20;
// Formats GDAL writes only by copying (PNG, JPEG, GIF, BMP...) copy from an image in memory up to
// this many bytes, from an intermediate TIFF beyond.
std::atomic<int64_t> g_copyInMemoryBytes{int64_t(512) << 20};
int g_openThreads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
// GraphicsMagick decodes whole images in memory: refuse anything larger.
constexpr int64_t kMagickMaxPixels = int64_t(64) << 20;
// Levels of more than this many pixels a channel go to the temporary file as they are loaded
// rather than stay in its cache: the first view of a large image shows a coarser level, and
// views of the finer ones read them back when shown. (A 20000 x 20000 RGB image would otherwise
// hold the 75 MB of its quarter-size level in memory from the start.)
std::atomic<int64_t> g_loadCachedPixels{int64_t(8) << 20};
// The largest block (strip or tile, every band it holds) a file may have to be read.
constexpr int64_t kMaxBlockBytes = int64_t(256) << 20;

// GDAL's drivers are registered in two steps: those of the formats most files come in (TIFF,
// JPEG, PNG) at the first use, every other one only when a file needs it (a file those do not
// open, a write). Registering all of them takes several mebibytes that opening a TIFF does not
// need. The drivers registered first come first in every open, as they do in the full
// registration for the files they open.
void RegisterAllDrivers() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

void InitLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        GDALRegister_GTiff();
        GDALRegister_PNG();
        GDALRegister_JPEG();
        // No side-car files next to what we read or write.
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
        // A truncated JPEG is an error, not a picture with a grey bottom.
        CPLSetConfigOption("GDAL_ERROR_ON_LIBJPEG_WARNING", "TRUE");
        if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr)) GDALSetCacheMax64(int64_t(32) << 20);
        Magick::InitializeMagick(nullptr);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, kMagickMaxPixels);
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 65535);
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 65535);
    });
}

struct QuietGdal {
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
};

QString GdalMessage(const QString& fallback) {
    const char* m = CPLGetLastErrorMsg();
    if (m && *m) return fallback + QStringLiteral(" (") + QString::fromUtf8(m) + QStringLiteral(")");
    return fallback;
}

// pread / pwrite until all n bytes are moved (short transfers and interruptions retried).
template <typename Ptr, typename Io>
bool WholeTransfer(Io io, int fd, Ptr p, size_t n, int64_t at) {
    while (n > 0) {
        ssize_t moved = io(fd, p, n, off_t(at));
        if (moved <= 0) {
            if (moved < 0 && errno == EINTR) continue;
            return false;
        }
        p += moved;
        n -= size_t(moved);
        at += moved;
    }
    return true;
}
bool PreadAll(int fd, uint8_t* out, size_t n, int64_t at) { return WholeTransfer(::pread, fd, out, n, at); }
bool PwriteAll(int fd, const uint8_t* in, size_t n, int64_t at) { return WholeTransfer(::pwrite, fd, in, n, at); }

// The blocks (strips or tiles) of an uncompressed TIFF of bytes with its samples side by side
// (or of one band), read straight from the file: whole rows come with one read of the file's
// bytes per block they cross and one pass that takes the bands apart, without the library's
// block cache (whose blocks would be allocated, filled and copied once more for every band).
// Only files whose bytes are the very samples the library gives qualify; any other is read
// through the library.
class RawStrips {
public:
    // Null when the file does not qualify or anything is missing.
    static std::shared_ptr<RawStrips> For(GDALDatasetH ds) {
        GDALDriverH drv = GDALGetDatasetDriver(ds);
        const char* name = drv ? GDALGetDriverShortName(drv) : nullptr;
        const int nb = GDALGetRasterCount(ds), w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
        if (!name || std::strcmp(name, "GTiff") != 0 || nb < 1 || nb > 16 || w <= 0 || h <= 0) return nullptr;
        const char* compression = GDALGetMetadataItem(ds, "COMPRESSION", "IMAGE_STRUCTURE");
        const char* interleave = GDALGetMetadataItem(ds, "INTERLEAVE", "IMAGE_STRUCTURE");
        if (compression || (nb > 1 && (!interleave || std::strcmp(interleave, "PIXEL") != 0)) ||
            GDALGetMetadataItem(ds, "SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE"))
            return nullptr;
        int bw = 0, bh = 0;
        for (int b = 1; b <= nb; ++b) {
            GDALRasterBandH band = GDALGetRasterBand(ds, b);
            int bx = 0, by = 0;
            if (band) GDALGetBlockSize(band, &bx, &by);
            if (!band || GDALGetRasterDataType(band) != GDT_Byte || bx <= 0 || bx > w || by <= 0 ||
                (b > 1 && (bx != bw || by != bh)) || GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE"))
                return nullptr;
            bw = bx;
            bh = by;
        }
        const char* file = GDALGetDescription(ds);
        if (!file || !*file) return nullptr;
        auto raw = std::shared_ptr<RawStrips>(new RawStrips);
        raw->m_w = w;
        raw->m_h = h;
        raw->m_bands = nb;
        raw->m_bw = bw;
        raw->m_bh = bh;
        raw->m_across = (w + bw - 1) / bw;
        GDALRasterBandH first = GDALGetRasterBand(ds, 1);
        // Every block must hold the rows of the image it covers, each of bw samples of every band.
        for (int by = 0; int64_t(by) * bh < h; ++by)
            for (int bx = 0; bx < raw->m_across; ++bx) {
                const QByteArray at = "BLOCK_OFFSET_" + QByteArray::number(bx) + "_" + QByteArray::number(by);
                const QByteArray size = "BLOCK_SIZE_" + QByteArray::number(bx) + "_" + QByteArray::number(by);
                const char* offset = GDALGetMetadataItem(first, at.constData(), "TIFF");
                const char* bytes = GDALGetMetadataItem(first, size.constData(), "TIFF");
                const int64_t need = int64_t(bw) * nb * std::min<int64_t>(bh, h - int64_t(by) * bh);
                if (!offset || !bytes || std::atoll(offset) <= 0 || std::atoll(bytes) < need) return nullptr;
                raw->m_offsets.push_back(std::atoll(offset));
            }
        raw->m_fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (raw->m_fd < 0) return nullptr;
        return raw;
    }
    ~RawStrips() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawStrips(const RawStrips&) = delete;
    RawStrips& operator=(const RawStrips&) = delete;

    // Whether Read takes the rectangle: whole columns of blocks (whole rows of a file in strips).
    bool Covers(const PlxRect& r) const {
        return !r.IsEmpty() && r.left >= 0 && r.left % m_bw == 0 && (r.right == m_w || r.right % m_bw == 0) &&
               r.right <= m_w && r.top >= 0 && r.bottom <= m_h;
    }
    // Rows r.top .. r.bottom - 1 of the columns of blocks r.left .. r.right - 1 (Covers) of the
    // 1-based bands into planes of r.Width() x r.Height() bytes, one after another.
    bool Read(const PlxRect& r, const std::vector<int>& bands, uint8_t* planes, ByteBuffer& scratch) const {
        if (!Covers(r)) return false;
        for (int b : bands)
            if (b < 1 || b > m_bands) return false;
        // A few rows of a block at a time (about a mebibyte of the file's bytes) through scratch.
        const size_t step = size_t(m_bands), blockRowBytes = size_t(m_bw) * step;
        const int chunk = int(std::clamp<size_t>((size_t(1) << 20) / blockRowBytes, 1, size_t(m_bh)));
        scratch.resize(blockRowBytes * size_t(chunk));
        const size_t width = size_t(r.Width()), n = width * size_t(r.Height());
        for (int y0 = r.top; y0 < r.bottom;) {
            const int by = y0 / m_bh, y1 = std::min({r.bottom, y0 + chunk, (by + 1) * m_bh});
            for (int bx = r.left / m_bw; bx * m_bw < r.right; ++bx) {
                const int64_t at = m_offsets[size_t(by) * size_t(m_across) + size_t(bx)] +
                                   int64_t(y0 - by * m_bh) * int64_t(blockRowBytes);
                if (!PreadAll(m_fd, scratch.data(), size_t(y1 - y0) * blockRowBytes, at)) return false;
                const int x0 = bx * m_bw, cols = std::min(m_bw, m_w - x0);
                for (size_t c = 0; c < bands.size(); ++c)
                    for (int y = y0; y < y1; ++y) {
                        const uint8_t* in = scratch.data() + size_t(y - y0) * blockRowBytes + size_t(bands[c] - 1);
                        uint8_t* out = planes + c * n + size_t(y - r.top) * width + size_t(x0 - r.left);
                        for (int x = 0; x < cols; ++x) out[x] = in[size_t(x) * step];
                    }
            }
            y0 = y1;
        }
        return true;
    }

private:
    RawStrips() = default;
    int m_fd = -1;
    int m_w = 0, m_h = 0, m_bands = 0, m_bw = 0, m_bh = 0, m_across = 0;
    std::vector<int64_t> m_offsets; // of every block of the file, row by row
};

// One dataset shared by the channels that read from it lazily. The last rectangle read is kept
// for every channel, since channels ask for the same block one after another.
class GdalSource : public CBlockSource {
public:
    // owned: the source closes the dataset (an overview's dataset belongs to its file's).
    GdalSource(GDALDatasetH ds, std::vector<int> bands, std::vector<double> scale, std::vector<double> offset,
               bool owned = true)
        : m_ds(ds), m_bands(std::move(bands)), m_scale(std::move(scale)), m_offset(std::move(offset)), m_owned(owned) {}
    ~GdalSource() override {
        if (m_ds && m_owned) GDALClose(m_ds);
    }
    size_t Channels() const { return m_bands.size(); }
    // Height of the file's blocks (rows of a strip for a file in strips), 0 when unknown.
    int BlockHeight() const {
        int bx = 0, by = 0;
        if (GDALRasterBandH b = GDALGetRasterBand(m_ds, m_bands.empty() ? 1 : m_bands[0])) GDALGetBlockSize(b, &bx, &by);
        return by;
    }
    // Every band is read as its bytes, without scaling.
    bool Plain() const {
        return std::all_of(m_scale.begin(), m_scale.end(), [](double v) { return v == 1.0; }) &&
               std::all_of(m_offset.begin(), m_offset.end(), [](double v) { return v == 0.0; });
    }
    // Reads the rectangle into Channels() planes of r.Width() x r.Height() bytes, one after
    // another. Byte bands without scaling come in one call, which lets the driver take every
    // band of an interleaved block at once; setting *cancel stops such a read part-way (false).
    // Rectangles a file read straight from its bytes (RawStrips) covers come from there.
    void SetRawStrips(std::shared_ptr<const RawStrips> raw) { m_raw = std::move(raw); }
    // Reads that follow one another over a whole file keep the blocks they read whole in the
    // library's cache (bounded) until DropBlocks: the cache then hands the memory of its oldest
    // blocks to the next ones, where blocks let go at once would be freed and allocated again,
    // their pages cleared by the system every time (that took most of the time of reading a
    // compressed file).
    void SetKeepBlocks(bool keep) { m_keepBlocks = keep; }
    void DropBlocks() {
        for (int i = 1; i <= GDALGetRasterCount(m_ds); ++i)
            if (GDALRasterBandH b = GDALGetRasterBand(m_ds, i)) GDALFlushRasterCache(b);
    }
    bool Read(const PlxRect& r, uint8_t* planes, const std::atomic<bool>* cancel = nullptr) {
        const size_t n = size_t(r.Width()) * size_t(r.Height());
        if (m_raw && Plain() && m_raw->Covers(r)) return m_raw->Read(r, m_bands, planes, m_rawScratch);
        QuietGdal q;
        if (Plain()) {
            GDALRasterIOExtraArg extra;
            INIT_RASTERIO_EXTRA_ARG(extra);
            if (cancel) {
                extra.pfnProgress = [](double, const char*, void* data) -> int {
                    return !static_cast<const std::atomic<bool>*>(data)->load();
                };
                extra.pProgressData = const_cast<std::atomic<bool>*>(cancel);
            }
            const bool ok = GDALDatasetRasterIOEx(m_ds, GF_Read, r.left, r.top, r.Width(), r.Height(), planes,
                                                  r.Width(), r.Height(), GDT_Byte, int(m_bands.size()),
                                                  m_bands.data(), 1, GSpacing(r.Width()), GSpacing(n),
                                                  &extra) == CE_None;
            if (!m_keepBlocks) DropWholeBlocks(r);
            return ok;
        }
        bool ok = true;
        std::vector<double> tmp(n);
        for (size_t c = 0; c < m_bands.size(); ++c) {
            GDALRasterBandH b = GDALGetRasterBand(m_ds, m_bands[c]);
            if (!b) return false;
            uint8_t* out = planes + c * n;
            ok = GDALRasterIO(b, GF_Read, r.left, r.top, r.Width(), r.Height(), tmp.data(), r.Width(), r.Height(),
                              GDT_Float64, 0, 0) == CE_None && ok;
            for (size_t i = 0; i < n; ++i) {
                double v = (tmp[i] - m_offset[c]) * m_scale[c];
                out[i] = uint8_t(std::isfinite(v) ? std::clamp(v + 0.5, 0.0, 255.0) : 0.0);
            }
        }
        return ok;
    }
    bool ReadRect(int channel, const PlxRect& r, uint8_t* out) override {
        if (channel < 0 || size_t(channel) >= m_bands.size()) return false;
        const size_t n = size_t(r.Width()) * size_t(r.Height());
        if (!(r == m_cached) || m_cache.size() != n * m_bands.size()) {
            m_cached = PlxRect{};
            m_cache.resize(n * m_bands.size());
            if (!Read(r, m_cache.data())) return false;
            m_cached = r;
        }
        std::memcpy(out, m_cache.data() + size_t(channel) * n, n);
        return true;
    }

private:
    // A read that covered every block it touched whole (strips of whole block rows, a level's
    // block of an overview stored in blocks of that size or smaller) needs none of them again:
    // the library's cache lets them go rather than keep what the store now holds. Blocks a read
    // took only part of stay for the reads of their other parts.
    void DropWholeBlocks(const PlxRect& r) {
        if (m_blockW < 0) {
            m_blockW = m_blockH = 0;
            if (GDALRasterBandH b = GDALGetRasterBand(m_ds, m_bands.empty() ? 1 : m_bands[0]))
                GDALGetBlockSize(b, &m_blockW, &m_blockH);
        }
        if (m_blockW <= 0 || m_blockH <= 0) return;
        const int w = GDALGetRasterXSize(m_ds), h = GDALGetRasterYSize(m_ds);
        if (r.left % m_blockW || r.top % m_blockH || (r.right % m_blockW && r.right != w) ||
            (r.bottom % m_blockH && r.bottom != h))
            return;
        DropBlocks();
    }

    GDALDatasetH m_ds;
    std::vector<int> m_bands;
    std::vector<double> m_scale, m_offset;
    bool m_owned;
    int m_blockW = -1, m_blockH = 0;
    bool m_keepBlocks = false;
    std::shared_ptr<const RawStrips> m_raw;
    ByteBuffer m_rawScratch;
    PlxRect m_cached;
    std::vector<uint8_t> m_cache;
};

// Drivers that decode a file from its start whatever part is asked for: such a file is read by
// one thread, and its blocks are never read from it later (each would decode it again).
bool DecodesFromStart(GDALDatasetH ds) {
    GDALDriverH d = GDALGetDatasetDriver(ds);
    const char* name = d ? GDALGetDriverShortName(d) : nullptr;
    if (!name) return false;
    return !std::strcmp(name, "JPEG") || !std::strcmp(name, "PNG") || !std::strcmp(name, "GIF");
}


// Sizes of the levels of a channel, level 0 first.
struct LevelSizes {
    std::vector<int> w, h;
    LevelSizes(const CImgData& d, int count) {
        for (int k = 0; k < count; ++k) {
            w.push_back(d.LevelWidth(k));
            h.push_back(d.LevelHeight(k));
        }
    }
};

// Rows of level k that a strip of full-size rows y0 .. bottom - 1 completes by itself (bottom is
// the channel's height for its last strip; y0 and the strip's height are multiples of 2^k):
// from row y0 >> k on.
int StripLevelRows(int y0, int bottom, const LevelSizes& sizes, int k) {
    const int end = bottom == sizes.h[0] ? sizes.h[size_t(k)] : bottom >> k;
    return end - (y0 >> k);
}

// Bytes of the rows of levels first .. last that such a strip completes, one channel.
size_t StripLevelBytes(int y0, int bottom, const LevelSizes& sizes, int first, int last) {
    size_t n = 0;
    for (int k = first; k <= last; ++k) n += size_t(sizes.w[size_t(k)]) * size_t(StripLevelRows(y0, bottom, sizes, k));
    return n;
}

// Reduces the columns x0 .. x1 - 1 of one channel's full-size rows y0 .. bottom - 1 (rows of
// x1 - x0 bytes) through levels 1 .. last with the store's own averaging. The columns of levels
// kept .. last go into out, laid out as whole rows of their levels (the rows of level `kept` the
// strip completes, then those of the next level, StripLevelBytes(kept, last) in all), so that
// the pieces of a strip side by side fill it; the levels below `kept` pass through scratch. x0
// is a multiple of 2^last and so is x1 unless it is the channel's width: every piece then gives
// the very values the whole rows would.
void ReduceColumns(const uint8_t* rows, int x0, int x1, int y0, int bottom, const LevelSizes& sizes, int last,
                   int kept, uint8_t* out, ByteBuffer& scratch) {
    auto right = [&](int k) { return x1 == sizes.w[0] ? sizes.w[size_t(k)] : x1 >> k; };
    size_t scratchBytes = 0;
    for (int k = 1; k < kept && k <= last; ++k)
        scratchBytes += size_t(right(k) - (x0 >> k)) * size_t(StripLevelRows(y0, bottom, sizes, k));
    scratch.resize(scratchBytes);
    uint8_t* passing = scratch.data();
    const uint8_t* below = rows;
    PlxRect belowRect{x0, y0, x1, bottom};
    size_t belowStride = size_t(x1 - x0);
    for (int k = 1; k <= last; ++k) {
        const int top = y0 >> k, n = StripLevelRows(y0, bottom, sizes, k), wk = sizes.w[size_t(k)];
        const PlxRect dst{x0 >> k, top, right(k), top + n};
        uint8_t* to = nullptr;
        size_t stride = 0;
        if (k >= kept) {
            to = out + dst.left;
            stride = size_t(wk);
            out += size_t(wk) * size_t(n);
        } else {
            to = passing;
            stride = size_t(dst.Width());
            passing += stride * size_t(n);
        }
        CImgData::ReduceRect(below, belowRect, belowStride, sizes.w[size_t(k) - 1], sizes.h[size_t(k) - 1], dst, to,
                             stride);
        below = to;
        belowRect = dst;
        belowStride = stride;
    }
}

// Reduces one channel's full-size rows y0 .. bottom - 1 through levels 1 .. last into out: the
// rows of level 1 the strip completes, then those of level 2, and so on
// (StripLevelBytes(1, last) in all).
void ReduceStrip(const uint8_t* rows, int y0, int bottom, const LevelSizes& sizes, int last, uint8_t* out) {
    ByteBuffer unused;
    ReduceColumns(rows, 0, sizes.w[0], y0, bottom, sizes, last, 1, out, unused);
}

// The full-size pixels of a large file that decodes from its start (a JPEG), decoded on a
// thread of their own once the coarser levels came from the file's scaled decoding, so that
// the image shows at once. Strip by strip the thread writes the full-size rows and the levels
// below the first stored one into a hidden file of its own; a block asked for before the
// thread reached it waits for it.
class BackgroundDecodeSource : public CBlockSource {
public:
    BackgroundDecodeSource(std::shared_ptr<GdalSource> reader, LevelSizes sizes, int strip)
        : m_reader(std::move(reader)), m_levels(int(sizes.w.size())), m_sizes(std::move(sizes)), m_strip(strip) {}
    ~BackgroundDecodeSource() override {
        m_stop = true; // also ends a read in progress
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    BackgroundDecodeSource(const BackgroundDecodeSource&) = delete;
    BackgroundDecodeSource& operator=(const BackgroundDecodeSource&) = delete;

    bool Start(const QString& folder) {
        m_fd = CTmpFile::CreateHiddenFile(folder);
        if (m_fd < 0) return false;
        int64_t at = 0;
        for (size_t c = 0; c < m_reader->Channels(); ++c)
            for (int k = 0; k < m_levels; ++k) {
                m_planes.push_back(at);
                at += int64_t(m_sizes.w[size_t(k)]) * m_sizes.h[size_t(k)];
            }
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    bool ReadRect(int channel, const PlxRect& r, uint8_t* out) override { return ReadLevelRect(channel, 0, r, out); }
    bool ReadLevelRect(int channel, int level, const PlxRect& r, uint8_t* out) override {
        if (channel < 0 || size_t(channel) >= m_reader->Channels() || level < 0 || level >= m_levels) return false;
        const int w = m_sizes.w[size_t(level)], h = m_sizes.h[size_t(level)];
        if (r.IsEmpty() || r.left < 0 || r.top < 0 || r.right > w || r.bottom > h) return false;
        // Full-size rows that complete the level's rows up to r.bottom.
        const int64_t need = r.bottom == h ? m_sizes.h[0] : std::min<int64_t>(m_sizes.h[0], int64_t(r.bottom) << level);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_done.wait(lock, [&] { return m_rowsDone >= need || m_failed; });
            if (m_rowsDone < need) return false;
        }
        // Blocks are asked for along a row of blocks: the whole rows are read once and kept.
        std::lock_guard<std::mutex> lock(m_rowsLock);
        if (m_rowsKey != RowsKey{channel, level, r.top, r.bottom}) {
            m_rowsKey = {};
            m_rows.resize(size_t(w) * size_t(r.Height()));
            const int64_t plane = m_planes[size_t(channel) * size_t(m_levels) + size_t(level)];
            if (!PreadAll(m_fd, m_rows.data(), m_rows.size(), plane + int64_t(r.top) * w)) return false;
            m_rowsKey = {channel, level, r.top, r.bottom};
        }
        for (int y = 0; y < r.Height(); ++y)
            std::memcpy(out + size_t(y) * size_t(r.Width()), m_rows.data() + size_t(y) * size_t(w) + size_t(r.left),
                        size_t(r.Width()));
        return true;
    }

private:
    void Run() {
        const int w = m_sizes.w[0], h = m_sizes.h[0];
        const size_t nch = m_reader->Channels();
        std::vector<uint8_t> planes;
        ByteBuffer rows;
        for (int y0 = 0; y0 < h; y0 += m_strip) {
            if (m_stop) return;
            const PlxRect r{0, y0, w, std::min(h, y0 + m_strip)};
            const size_t n = size_t(w) * size_t(r.Height());
            planes.resize(n * nch);
            bool ok = m_reader->Read(r, planes.data(), &m_stop);
            if (m_stop) return;
            for (size_t c = 0; c < nch && ok; ++c) {
                const int64_t* at = &m_planes[c * size_t(m_levels)];
                ok = PwriteAll(m_fd, planes.data() + c * n, n, at[0] + int64_t(y0) * w);
                rows.resize(StripLevelBytes(y0, r.bottom, m_sizes, 1, m_levels - 1));
                ReduceStrip(planes.data() + c * n, y0, r.bottom, m_sizes, m_levels - 1, rows.data());
                const uint8_t* level = rows.data();
                for (int k = 1; k < m_levels && ok; ++k) {
                    const size_t bytes = size_t(m_sizes.w[size_t(k)]) * size_t(StripLevelRows(y0, r.bottom, m_sizes, k));
                    ok = PwriteAll(m_fd, level, bytes, at[k] + int64_t(y0 >> k) * m_sizes.w[size_t(k)]);
                    level += bytes;
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (ok)
                    m_rowsDone = r.bottom;
                else
                    m_failed = true;
            }
            m_done.notify_all();
            if (!ok) return;
        }
    }

    std::shared_ptr<GdalSource> m_reader;
    const int m_levels;
    const LevelSizes m_sizes;
    const int m_strip;
    int m_fd = -1;
    std::vector<int64_t> m_planes; // file offset of (channel, level)
    struct RowsKey {
        int channel = -1, level = -1, top = 0, bottom = 0;
        bool operator!=(const RowsKey& o) const {
            return channel != o.channel || level != o.level || top != o.top || bottom != o.bottom;
        }
    };
    std::mutex m_rowsLock;
    RowsKey m_rowsKey;          // what m_rows holds: whole rows of a level of a channel
    std::vector<uint8_t> m_rows;
    std::mutex m_mutex;
    std::condition_variable m_done;
    int64_t m_rowsDone = 0;
    bool m_failed = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Every level of a large file with random access read when first used: level 0 from the
// file, a level the file stores as an overview of the very same size from that overview, any
// other level reduced with the store's own arithmetic from the nearest finer level read here.
// A read fetches every channel at once (the file interleaves them), and a block of the store
// is read with its neighbours in a bounded piece: up to kPieceBlocks blocks along the row (fewer
// for a level reduced through several steps) and,
// where the file's own blocks are taller than the store's (up to four of them), the store
// blocks those cover, so that the file's blocks are read whole, once, and the library's cache
// does not keep them. What the other channels and the neighbours will ask for next is kept
// until they do, within a bound.
class LevelSource : public CBlockSource {
public:
    static constexpr int kPieceBlocks = 8;

    LevelSource(std::shared_ptr<GdalSource> full, LevelSizes sizes)
        : m_sizes(std::move(sizes)), m_readers(m_sizes.w.size()) {
        m_readers[0] = std::move(full);
    }
    void SetOverview(int level, std::shared_ptr<GdalSource> overview) { m_readers[size_t(level)] = std::move(overview); }
    bool HasOverview(int level) const {
        return level > 0 && size_t(level) < m_readers.size() && m_readers[size_t(level)] != nullptr;
    }
    // An overview is read from the file whenever shown rather than kept in the store: the first
    // view of a large image then holds no more than the picture it shows.
    bool ServesDirectly(int level) const override { return HasOverview(level); }

    bool ReadRect(int channel, const PlxRect& r, uint8_t* out) override { return ReadLevelRect(channel, 0, r, out); }
    bool ReadLevelRect(int channel, int level, const PlxRect& r, uint8_t* out) override {
        const size_t nch = m_readers[0]->Channels();
        if (channel < 0 || size_t(channel) >= nch || level < 0 || size_t(level) >= m_readers.size()) return false;
        if (r.IsEmpty() || r.left < 0 || r.top < 0 || r.right > m_sizes.w[size_t(level)] ||
            r.bottom > m_sizes.h[size_t(level)])
            return false;
        const size_t n = size_t(r.Width()) * size_t(r.Height());
        std::lock_guard<std::mutex> lock(m_lock);
        const Key key{level, r.left, r.top};
        if (auto it = m_pending.find(key); it != m_pending.end() && it->second.r == r &&
                                           !it->second.planes[size_t(channel)].empty()) {
            std::memcpy(out, it->second.planes[size_t(channel)].data(), n);
            m_pendingBytes -= n;
            it->second.planes[size_t(channel)] = {};
            if (std::all_of(it->second.planes.begin(), it->second.planes.end(), [](const auto& p) { return p.empty(); }))
                m_pending.erase(it);
            return true;
        }
        const PlxRect piece = PieceOf(level, r);
        const size_t np = size_t(piece.Width()) * size_t(piece.Height());
        std::vector<uint8_t> planes(np * nch);
        if (!ReadAll(level, piece, planes.data())) return false;
        bool found = false;
        for (int y = piece.top; y < piece.bottom; y += T) {
            for (int x = piece.left; x < piece.right; x += T) {
                const PlxRect t = piece == r ? r : PlxRect{x, y, std::min(x + T, piece.right), std::min(y + T, piece.bottom)};
                const size_t nt = size_t(t.Width()) * size_t(t.Height());
                Pending p{t, std::vector<std::vector<uint8_t>>(nch)};
                for (size_t c = 0; c < nch; ++c) {
                    std::vector<uint8_t>& plane = p.planes[c];
                    plane.resize(nt);
                    for (int row = 0; row < t.Height(); ++row)
                        std::memcpy(plane.data() + size_t(row) * size_t(t.Width()),
                                    planes.data() + c * np + size_t(t.top - piece.top + row) * size_t(piece.Width()) +
                                        size_t(t.left - piece.left),
                                    size_t(t.Width()));
                }
                if (t == r) {
                    std::memcpy(out, p.planes[size_t(channel)].data(), n);
                    p.planes[size_t(channel)] = {};
                    found = true;
                }
                const Key k{level, t.left, t.top};
                if (m_pending.count(k)) continue; // a block asked for before is not read again
                size_t bytes = 0;
                for (const auto& plane : p.planes) bytes += plane.size();
                if (bytes == 0) continue;
                m_pendingBytes += bytes;
                m_pending.emplace(k, std::move(p));
                m_order.push_back(k);
                if (piece == r) break;
            }
            if (piece == r) break;
        }
        while (m_pendingBytes > kPendingBytes && !m_order.empty()) {
            if (auto it = m_pending.find(m_order.front()); it != m_pending.end()) {
                for (const auto& plane : it->second.planes) m_pendingBytes -= plane.size();
                m_pending.erase(it);
            }
            m_order.pop_front();
        }
        return found;
    }

private:
    static constexpr int T = CTmpFile::kTile;
    static constexpr size_t kPendingBytes = size_t(32) << 20;
    using Key = std::tuple<int, int, int>; // level, left, top
    struct Pending {
        PlxRect r;
        std::vector<std::vector<uint8_t>> planes; // empty once handed out
    };
    // The piece read for the store block r of a level: r itself unless r is a block of the
    // store's grid; then the blocks of its group of kPieceBlocks along the row and, when the
    // level comes straight from a file whose blocks are taller than the store's (a multiple of
    // them, at most four), the block rows one file block covers.
    PlxRect PieceOf(int level, const PlxRect& r) const {
        const int w = m_sizes.w[size_t(level)], h = m_sizes.h[size_t(level)];
        if (r.left % T || r.top % T || (r.right % T && r.right != w) || (r.bottom % T && r.bottom != h) ||
            r.Width() > T || r.Height() > T)
            return r;
        // A level reduced from a finer one reads 4^steps times its area from the file: fewer
        // blocks at once the more steps, one block from three steps on.
        int base = level;
        while (base > 0 && !m_readers[size_t(base)]) --base;
        const int steps = level - base;
        const int blocks = steps <= 1 ? kPieceBlocks : steps == 2 ? 2 : 1;
        const int group = T * blocks;
        PlxRect p{r.left / group * group, r.top, std::min(w, r.left / group * group + group), r.bottom};
        if (const GdalSource* direct = m_readers[size_t(level)].get()) {
            const int bh = direct->BlockHeight();
            if (bh > T && bh % T == 0 && bh <= 4 * T) {
                p.top = r.top / bh * bh;
                p.bottom = std::min(h, p.top + bh);
            }
        }
        return p;
    }
    // Every channel of the rectangle of a level, planes one after another.
    bool ReadAll(int level, const PlxRect& r, uint8_t* planes) {
        if (m_readers[size_t(level)]) return m_readers[size_t(level)]->Read(r, planes);
        int base = level - 1;
        while (!m_readers[size_t(base)]) --base;
        // The rectangles of the levels from base up that the reduction needs.
        std::vector<PlxRect> rects(size_t(level - base) + 1);
        rects.back() = r;
        for (int j = level - 1; j >= base; --j) {
            const PlxRect& up = rects[size_t(j + 1 - base)];
            rects[size_t(j - base)] = PlxRect{2 * up.left, 2 * up.top, std::min(2 * up.right, m_sizes.w[size_t(j)]),
                                              std::min(2 * up.bottom, m_sizes.h[size_t(j)])};
        }
        const size_t nch = m_readers[0]->Channels();
        const size_t nb = size_t(rects[0].Width()) * size_t(rects[0].Height());
        std::vector<uint8_t> below(nb * nch);
        if (!m_readers[size_t(base)]->Read(rects[0], below.data())) return false;
        std::vector<uint8_t> cur;
        for (size_t c = 0; c < nch; ++c) {
            std::vector<uint8_t> plane(below.begin() + std::ptrdiff_t(c * nb), below.begin() + std::ptrdiff_t((c + 1) * nb));
            for (int j = base + 1; j <= level; ++j) {
                const PlxRect& s = rects[size_t(j - 1 - base)];
                const PlxRect& d = rects[size_t(j - base)];
                cur.resize(size_t(d.Width()) * size_t(d.Height()));
                CImgData::ReduceRect(plane.data(), s, size_t(s.Width()), m_sizes.w[size_t(j) - 1], m_sizes.h[size_t(j) - 1],
                                     d, cur.data(), size_t(d.Width()));
                plane.swap(cur);
            }
            std::memcpy(planes + c * plane.size(), plane.data(), plane.size());
        }
        return true;
    }

    const LevelSizes m_sizes;
    std::vector<std::shared_ptr<GdalSource>> m_readers; // [level]; level 0 always
    std::mutex m_lock;
    std::map<Key, Pending> m_pending;
    std::deque<Key> m_order; // oldest first; keys already handed out are skipped
    size_t m_pendingBytes = 0;
};

// A file with random access that stores overviews of the sizes of reduced levels: nothing is
// read at open, every level comes from a LevelSource when first used, so the first view reads
// only the overview it shows. False (nothing changed) when no overview fits a level.
bool LoadFromOverviews(GDALDatasetH ds, const std::shared_ptr<GdalSource>& src, const std::vector<int>& bands,
                       CRasterImage& img) {
    CImgData* first = img.GetImgData(0);
    GDALRasterBandH b = GDALGetRasterBand(ds, bands[0]);
    auto levels = std::make_shared<LevelSource>(src, LevelSizes(*first, first->GetLevelCount()));
    bool any = false;
    for (int i = 0; b && i < GDALGetOverviewCount(b); ++i) {
        GDALRasterBandH ov = GDALGetOverview(b, i);
        GDALDatasetH ovDs = ov ? GDALGetBandDataset(ov) : nullptr;
        if (!ovDs || GDALGetRasterCount(ovDs) != GDALGetRasterCount(ds)) continue;
        for (int k = 1; k < first->GetLevelCount(); ++k)
            if (GDALGetRasterXSize(ovDs) == first->LevelWidth(k) && GDALGetRasterYSize(ovDs) == first->LevelHeight(k) &&
                !levels->HasOverview(k)) {
                levels->SetOverview(k, std::make_shared<GdalSource>(ovDs, bands, std::vector<double>(bands.size(), 1.0),
                                                                    std::vector<double>(bands.size(), 0.0), false));
                any = true;
            }
    }
    if (!any) return false;
    for (size_t c = 0; c < bands.size(); ++c)
        img.GetImgData(int(c))->SetSource(levels, int(c), first->GetLevelCount());
    return true;
}

// A large file that decodes from its start and offers exact scaled decodings (a JPEG, at 1/2,
// 1/4, 1/8): the coarsest that matches a reduced level is read into that level, the levels
// above are built from it, and the finer ones come from a BackgroundDecodeSource. Returns
// false (with nothing changed) where the file offers no such decoding; otherwise stored says
// whether it worked, err why not.
bool LoadFromScaledDecoding(GDALDatasetH ds, const std::shared_ptr<GdalSource>& src, const std::vector<int>& bands,
                            CRasterImage& img, CTmpFile* tmp, int strip, bool& stored, QString& err) {
    stored = true;
    CImgData* first = img.GetImgData(0);
    GDALRasterBandH b = GDALGetRasterBand(ds, bands[0]);
    int level = 0;
    GDALDatasetH scaled = nullptr;
    for (int i = 0; b && i < GDALGetOverviewCount(b); ++i) {
        GDALRasterBandH ov = GDALGetOverview(b, i);
        GDALDatasetH ovDs = ov ? GDALGetBandDataset(ov) : nullptr;
        if (!ovDs || GDALGetRasterCount(ovDs) != GDALGetRasterCount(ds)) continue;
        for (int k = 1; k < first->GetLevelCount() && k <= 3; ++k)
            if (GDALGetRasterXSize(ovDs) == first->LevelWidth(k) && GDALGetRasterYSize(ovDs) == first->LevelHeight(k) &&
                k > level && strip % (1 << k) == 0) {
                level = k;
                scaled = ovDs;
            }
    }
    if (!scaled) return false;
    const int lw = first->LevelWidth(level), lh = first->LevelHeight(level);
    // In strips, top to bottom (the scaled decoding runs from the file's start as well).
    const int rowsPerStrip = 256;
    std::vector<uint8_t> planes(size_t(lw) * size_t(std::min(lh, rowsPerStrip)) * bands.size());
    std::vector<int> map = bands;
    for (int y0 = 0; y0 < lh; y0 += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, lh - y0);
        const size_t n = size_t(lw) * size_t(rows);
        QuietGdal q;
        if (GDALDatasetRasterIOEx(scaled, GF_Read, 0, y0, lw, rows, planes.data(), lw, rows, GDT_Byte, int(map.size()),
                                  map.data(), 1, GSpacing(lw), GSpacing(n), nullptr) != CE_None) {
            if (y0 == 0) return false;
            err = GdalMessage(QStringLiteral("The file is damaged or truncated."));
            stored = false;
            return true;
        }
        // The store holds the rows now: the library's copies of them go.
        for (int i = 1; i <= GDALGetRasterCount(scaled); ++i) GDALFlushRasterCache(GDALGetRasterBand(scaled, i));
        for (size_t c = 0; c < bands.size() && stored; ++c)
            stored = img.GetImgData(int(c))->LoadLevelRows(level, planes.data() + c * n, y0, rows);
        if (!stored) {
            err = QStringLiteral("The temporary pixel file cannot be written.");
            return true;
        }
        Progress::Report(y0 + rows, lh);
    }
    // The decoding thread holds a strip twice (the library's blocks and the planes read): strips
    // of 64 rows keep that to a few mebibytes while the first view is drawn (still a multiple
    // of the 2^(level - 1) rows its reductions need).
    auto rest = std::make_shared<BackgroundDecodeSource>(src, LevelSizes(*first, level), std::min(strip, 64));
    for (size_t c = 0; c < bands.size() && stored; ++c) stored = img.GetImgData(int(c))->FinishLoad(level + 1);
    if (!stored || !rest->Start(tmp->Folder())) {
        err = QStringLiteral("The temporary pixel file cannot be written.");
        stored = false;
        return true;
    }
    for (size_t c = 0; c < bands.size(); ++c) img.GetImgData(int(c))->SetSource(rest, int(c), level);
    return true;
}

void FillGeo(GDALDatasetH ds, int w, int h, GEODataStructure& geo) {
    geo = GEODataStructure{};
    double gt[6];
    if (GDALGetGeoTransform(ds, gt) != CE_None) return;
    if (gt[0] == 0 && gt[1] == 1 && gt[2] == 0 && gt[3] == 0 && gt[4] == 0 && gt[5] == 1) return;
    geo.m_nProjType = 1;
    geo.m_dULX = gt[0];
    geo.m_dULY = gt[3];
    geo.m_dPixelWidth = gt[1];
    geo.m_dPixelHeight = -gt[5];
    geo.m_dRotation = gt[2];
    geo.m_dLeft = gt[0];
    geo.m_dTop = gt[3];
    geo.m_dRight = gt[0] + w * gt[1] + h * gt[2];
    geo.m_dBottom = gt[3] + w * gt[4] + h * gt[5];
    const char* wkt = GDALGetProjectionRef(ds);
    if (!wkt || !*wkt) {
        geo.m_nUnits = 2;
        return;
    }
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    if (OSRImportFromWkt(srs, const_cast<char**>(&wkt)) == OGRERR_NONE) {
        if (OSRIsGeographic(srs)) {
            geo.m_nProjType = 2;
            geo.m_nUnits = 1;
        } else {
            geo.m_nUnits = 0;
            int north = 0;
            geo.m_nZone = OSRGetUTMZone(srs, &north);
        }
        OSRAutoIdentifyEPSG(srs);
        const char* name = OSRIsGeographic(srs) ? "GEOGCS" : "PROJCS";
        const char* auth = OSRGetAuthorityName(srs, name);
        const char* code = OSRGetAuthorityCode(srs, name);
        if (auth && code && QByteArray(auth).toUpper() == "EPSG") {
            geo.m_nEpsg = std::atoi(code);
            QByteArray s = "EPSG:" + QByteArray(code);
            std::strncpy(geo.m_szCrs, s.constData(), sizeof geo.m_szCrs - 1);
        } else {
            char* proj4 = nullptr;
            if (OSRExportToProj4(srs, &proj4) == OGRERR_NONE && proj4 && std::strlen(proj4) < sizeof geo.m_szCrs)
                std::strncpy(geo.m_szCrs, proj4, sizeof geo.m_szCrs - 1);
            CPLFree(proj4);
        }
    }
    OSRDestroySpatialReference(srs);
}

// Reads a dataset into a new image; bands[c] is the 1-based band of channel c.
bool LoadDataset(GDALDatasetH ds, const std::vector<int>& bands, int colorKind, CTmpFile* tmp,
                 std::unique_ptr<CRasterImage>& out, QString& err, bool allowLazy) {
    int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    if (w <= 0 || h <= 0 || w > CImgData::kMaxSide || h > CImgData::kMaxSide || int64_t(w) * h > kMaxPixels) {
        err = QStringLiteral("The image size %1 x %2 is not supported.").arg(w).arg(h);
        GDALClose(ds);
        return false;
    }
    // The decoder holds one whole block (strip or tile) of the file in memory, of every band for
    // a file with its samples side by side: a small damaged or hostile file can name one block
    // of gigabytes. Files this program writes have blocks of at most a few megabytes.
    {
        const char* interleave = GDALGetMetadataItem(ds, "INTERLEAVE", "IMAGE_STRUCTURE");
        const bool together = interleave && std::strcmp(interleave, "PIXEL") == 0;
        int64_t blockBytes = 0;
        for (int band : bands) {
            GDALRasterBandH b = GDALGetRasterBand(ds, band);
            int bx = 0, by = 0;
            if (b) GDALGetBlockSize(b, &bx, &by);
            const int64_t bytes = int64_t(std::max(bx, 0)) * std::max(by, 0) *
                                  std::max(1, b ? GDALGetDataTypeSizeBytes(GDALGetRasterDataType(b)) : 1) *
                                  (together ? std::max(1, GDALGetRasterCount(ds)) : 1);
            blockBytes = std::max(blockBytes, bytes);
        }
        if (blockBytes > kMaxBlockBytes) {
            err = QStringLiteral("The file's blocks of %1 MB are too large to be read.").arg(blockBytes >> 20);
            GDALClose(ds);
            return false;
        }
    }
    size_t nch = bands.size();
    std::vector<double> scale(nch, 1.0), offset(nch, 0.0);
    for (size_t c = 0; c < nch; ++c) {
        GDALRasterBandH b = GDALGetRasterBand(ds, bands[c]);
        if (!b) {
            err = QStringLiteral("The file has no band %1.").arg(bands[c]);
            GDALClose(ds);
            return false;
        }
        if (GDALGetRasterDataType(b) != GDT_Byte) {
            double mm[2] = {0, 255};
            if (GDALComputeRasterMinMax(b, TRUE, mm) != CE_None || !std::isfinite(mm[0]) || !std::isfinite(mm[1])) {
                err = GdalMessage(QStringLiteral("The file cannot be read."));
                GDALClose(ds);
                return false;
            }
            offset[c] = mm[0];
            scale[c] = mm[1] > mm[0] ? 255.0 / (mm[1] - mm[0]) : 0.0;
        }
    }
    auto img = std::make_unique<CRasterImage>();
    if (!img->Create(tmp, w, h, colorKind)) {
        err = QStringLiteral("Memory not enough");
        GDALClose(ds);
        return false;
    }
    if (img->GetChannelCount() != int(nch)) {
        img->NewAndInitImgData(tmp, w, h, int(nch), 8);
        img->CreateImgChannelInfoStruct(int(nch));
    }
    auto src = std::make_shared<GdalSource>(ds, bands, scale, offset);
    bool lazy = allowLazy && int64_t(w) * h > g_lazyPixels && img->GetImgData(0)->GetLevelCount() > 1;
    const bool fromStart = DecodesFromStart(ds);
    // Strips of an even number of rows, a multiple of the file's block height, at most 64 MiB.
    int bx = 0, by = 0;
    GDALGetBlockSize(GDALGetRasterBand(ds, bands[0]), &bx, &by);
    int strip = std::max(256, by > 0 && by < 4096 ? ((256 + by - 1) / by) * by : 256);
    strip += strip & 1;
    while (strip > 2 && int64_t(strip) * w * int64_t(nch) > (int64_t(64) << 20)) strip = std::max(2, (strip / 2) & ~1);
    // Strips are read and decoded ahead on several threads, each through its own handle of
    // the file (a handle is used by one thread at a time); they go into the store in order,
    // which builds the reduced levels as they come. The same bytes arrive whatever the count.
    if (fromStart && lazy && src->Plain()) {
        bool stored = true;
        if (LoadFromScaledDecoding(ds, src, bands, *img, tmp, strip, stored, err)) {
            if (!stored || tmp->Failed()) {
                if (stored || err.isEmpty()) err = QStringLiteral("The temporary pixel file cannot be written.");
                return false;
            }
            out = std::move(img);
            return true;
        }
    }
    if (lazy && !fromStart && src->Plain() && LoadFromOverviews(ds, src, bands, *img)) {
        out = std::move(img);
        return true;
    }
    if (fromStart) lazy = false;
    std::vector<std::shared_ptr<GdalSource>> readers{src};
    const int64_t strips = (int64_t(h) + strip - 1) / strip;
    const char* file = GDALGetDescription(ds);
    // The other handles are opened by the driver that opened the first one. A file of many
    // bands (a spectral cube, or a damaged header naming thousands) gets none: each handle would
    // describe every band once more, and the rows of all bands are decoded together anyway.
    GDALDriverH driver = GDALGetDatasetDriver(ds);
    const char* const sameDriver[] = {driver ? GDALGetDriverShortName(driver) : nullptr, nullptr};
    const bool fewBands = GDALGetRasterCount(ds) <= 16;
    for (int k = 1; k < g_openThreads && k < strips && file && *file && !fromStart && sameDriver[0] && fewBands; ++k) {
        QuietGdal q;
        GDALDatasetH more = GDALOpenEx(file, GDAL_OF_RASTER | GDAL_OF_READONLY, sameDriver, nullptr, nullptr);
        if (!more) break;
        if (GDALGetRasterXSize(more) != w || GDALGetRasterYSize(more) != h || GDALGetRasterCount(more) != GDALGetRasterCount(ds)) {
            GDALClose(more);
            break;
        }
        readers.push_back(std::make_shared<GdalSource>(more, bands, scale, offset));
    }
    if (!fromStart && src->Plain())
        if (std::shared_ptr<const RawStrips> raw = RawStrips::For(ds))
            for (const auto& reader : readers) reader->SetRawStrips(raw);
    for (const auto& reader : readers) reader->SetKeepBlocks(true);
    // Each strip is reduced on its reading thread through every level whose rows it completes
    // by itself (strip heights are multiples of 2^reduced); the store gets the finished rows in
    // order and builds the higher levels at the end. The arithmetic is the store's own, so the
    // levels come out the same whatever the thread count.
    CImgData* first = img->GetImgData(0);
    const int levelCount = first->GetLevelCount();
    int reduced = 0;
    while (reduced + 1 < levelCount && strip % (1 << (reduced + 1)) == 0) ++reduced;
    const LevelSizes sizes(*first, levelCount);
    // A lazy image leaves its finest reduced level (three quarters of the reduced levels' bytes)
    // out of the store as well: it is reduced from the file's pixels where first shown.
    const int skipped = lazy ? std::min(1, reduced - 1) : 0;
    const auto levelSource = lazy ? std::make_shared<LevelSource>(src, sizes) : nullptr;
    const int64_t cachedPixels = g_loadCachedPixels.load();
    auto writeOut = [&sizes, cachedPixels](int k) {
        return int64_t(sizes.w[size_t(k)]) * sizes.h[size_t(k)] > cachedPixels;
    };
    // The strips' buffers carry the levels from the first one the store keeps on.
    const int kept = std::max(1, skipped + 1);
    // A lazy image needs a strip's full-size rows only to reduce them. A file in tiles narrower
    // than the image is then read a piece of whole columns of tiles at a time (about
    // kPieceBytes), each reduced at once: every reading thread holds one piece instead of a
    // whole strip (8 threads on a 20000 pixel wide RGB image held some 120 MB of strips).
    // Pieces start at multiples of the tile width and of 2^reduced, so that the library reads
    // each tile once and the reduced columns are the very ones whole rows give.
    constexpr int64_t kPieceBytes = int64_t(2) << 20;
    int pieceW = w;
    if (lazy && bx > 0 && bx < w) {
        const int64_t align = std::lcm(int64_t(bx), int64_t(1) << reduced);
        const int64_t want = std::max<int64_t>(1, kPieceBytes / (int64_t(strip) * int64_t(nch)));
        const int64_t cols = (want + align - 1) / align * align;
        if (cols < w) pieceW = int(cols);
    }
    struct Strip {
        PlxRect r;
        ByteBuffer planes;  // full-size rows, nch planes (kept when not lazy)
        ByteBuffer levels;  // per channel, the rows of levels kept .. reduced the strip completes
        size_t levelBytes = 0; // of one channel
        bool ok = false;
        QString error;
    };
    // Strips are large: their buffers go round instead of being allocated (and their pages
    // cleared by the system) strip after strip.
    CRecycledBuffers buffers, levelBuffers, scratchBuffers;
    auto fetch = [&, w, h, strip, nch, reduced, kept, pieceW](std::shared_ptr<GdalSource> reader, int y0) {
        Strip s;
        s.r = PlxRect{0, y0, w, std::min(h, y0 + strip)};
        s.levelBytes = StripLevelBytes(y0, s.r.bottom, sizes, kept, reduced);
        s.levels = levelBuffers.Take(s.levelBytes * nch);
        ByteBuffer scratch = scratchBuffers.Take(0);
        s.ok = true;
        for (int x0 = 0; x0 < w && s.ok; x0 += pieceW) {
            const PlxRect piece{x0, s.r.top, std::min(w, x0 + pieceW), s.r.bottom};
            const size_t n = size_t(piece.Width()) * size_t(piece.Height());
            if (s.planes.size() != n * nch) {
                buffers.Give(std::move(s.planes));
                s.planes = buffers.Take(n * nch);
            }
            s.ok = reader->Read(piece, s.planes.data());
            for (size_t c = 0; c < nch && s.ok; ++c)
                ReduceColumns(s.planes.data() + c * n, piece.left, piece.right, y0, s.r.bottom, sizes, reduced, kept,
                              s.levels.data() + c * s.levelBytes, scratch);
        }
        scratchBuffers.Give(std::move(scratch));
        if (!s.ok) s.error = GdalMessage(QStringLiteral("The file is damaged or truncated."));
        if (lazy || !s.ok) buffers.Give(std::move(s.planes));
        return s;
    };
    std::deque<std::future<Strip>> ahead;
    int nextY = 0;
    size_t launched = 0;
    auto launch = [&] {
        if (nextY >= h) return;
        ahead.push_back(std::async(std::launch::async, fetch, readers[launched % readers.size()], nextY));
        nextY += strip;
        ++launched;
    };
    auto drain = [&ahead] {
        for (auto& f : ahead)
            if (f.valid()) f.wait();
    };
    for (size_t k = 0; k < readers.size(); ++k) launch();
    // Rows take most of the time; the reduced levels built at the end take the rest.
    std::optional<Progress::Phase> rowsPhase(std::in_place, 0.0, 0.9);
    for (int y0 = 0; y0 < h; y0 += strip) {
        Strip cur = ahead.front().get();
        ahead.pop_front();
        launch(); // the reader of this strip is free again
        if (!cur.ok) {
            drain();
            err = cur.error;
            return false;
        }
        const size_t n = size_t(w) * size_t(cur.r.Height());
        bool stored = true;
        for (size_t c = 0; c < nch && stored; ++c) {
            CImgData* data = img->GetImgData(int(c));
            if (!lazy)
                stored = data->LoadLevelRows(0, cur.planes.data() + c * n, y0, cur.r.Height(), writeOut(0));
            const uint8_t* rows = cur.levels.data() + c * cur.levelBytes;
            for (int k = kept; k <= reduced && stored; ++k) {
                const int count = StripLevelRows(y0, cur.r.bottom, sizes, k);
                stored = data->LoadLevelRows(k, rows, y0 >> k, count, writeOut(k));
                rows += size_t(sizes.w[size_t(k)]) * size_t(count);
            }
        }
        buffers.Give(std::move(cur.planes));
        levelBuffers.Give(std::move(cur.levels));
        if (!stored) {
            drain();
            err = QStringLiteral("The temporary pixel file cannot be written.");
            return false;
        }
        Progress::Report(cur.r.bottom, h);
    }
    rowsPhase.reset();
    // The file's blocks the reads kept go, and so do the other handles.
    for (const auto& reader : readers) reader->DropBlocks();
    readers.resize(1);
    src->SetKeepBlocks(false);
    Progress::Phase levels(0.9, 1.0);
    for (size_t c = 0; c < nch; ++c) {
        img->GetImgData(int(c))->FinishLoad(reduced + 1);
        if (lazy) img->GetImgData(int(c))->SetSource(levelSource, int(c), skipped + 1);
        Progress::Report(int64_t(c) + 1, int64_t(nch));
    }
    if (tmp->Failed()) {
        err = QStringLiteral("The temporary pixel file cannot be written.");
        return false;
    }
    out = std::move(img);
    return true;
}

// A colour table whose entry i is (i, i, i) is a grey image written with a palette.
bool IsGreyRamp(GDALColorTableH ct) {
    int n = GDALGetColorEntryCount(ct);
    if (n != 256) return false;
    for (int i = 0; i < n; ++i) {
        GDALColorEntry e{0, 0, 0, 0};
        if (!GDALGetColorEntryAsRGB(ct, i, &e) || e.c1 != i || e.c2 != i || e.c3 != i) return false;
    }
    return true;
}

// A file's extension, lower case.
QString Ext(const QString& path) { return QFileInfo(path).suffix().toLower(); }

bool ReadWithGdal(const QString& path, CTmpFile* tmp, std::unique_ptr<CRasterImage>& out, GEODataStructure& geo,
                  QString& err) {
    QuietGdal q;
    QByteArray p = QFile::encodeName(path);
    // The common formats first, whatever drivers an earlier file had registered.
    static const char* const kCommonDrivers[] = {"GTiff", "PNG", "JPEG", nullptr};
    GDALDatasetH ds = GDALOpenEx(p.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, kCommonDrivers, nullptr, nullptr);
    if (!ds) {
        // Not one of the common formats (or a damaged file). A file named as one of the image
        // formats this program lists gets the drivers of those formats (a file of one named as
        // another still opens); any other name gets every driver. Drivers of data far from
        // imagery (grids, elevation and scientific formats) then never judge a damaged image
        // file, whose header some of them would take for a line of a gigabyte.
        RegisterAllDrivers();
        static const char* const kImageDrivers[] = {"GTiff", "PNG", "JPEG", "GIF", "BIGGIF", "BMP", "TGA", "PCIDSK", nullptr};
        static const QStringList kImageExtensions = {
            QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("png"), QStringLiteral("jpg"),
            QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("tga"),
            QStringLiteral("pix"), QStringLiteral("pcx")};
        const bool imageName = kImageExtensions.contains(Ext(path));
        ds = GDALOpenEx(p.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, imageName ? kImageDrivers : nullptr, nullptr,
                        nullptr);
    }
    if (!ds) {
        err = GdalMessage(QStringLiteral("The file cannot be opened as an image."));
        return false;
    }
    int nb = GDALGetRasterCount(ds);
    if (nb < 1) {
        err = QStringLiteral("The file holds no image bands.");
        GDALClose(ds);
        return false;
    }
    int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    GDALRasterBandH b1 = GDALGetRasterBand(ds, 1);
    std::vector<int> bands;
    int kind;
    std::vector<PlxPaletteEntry> pal;
    GDALColorTableH ct = GDALGetRasterColorTable(b1);
    if (nb >= 3) {
        kind = CImage::kTrueColor;
        bands = {3, 2, 1}; // channel 0 blue, 1 green, 2 red
    } else if (ct && GDALGetRasterColorInterpretation(b1) == GCI_PaletteIndex && GDALGetColorEntryCount(ct) <= 256 &&
               GDALGetRasterDataType(b1) == GDT_Byte && !IsGreyRamp(ct)) {
        kind = CImage::kFalseColor;
        bands = {1};
        for (int i = 0; i < 256; ++i) {
            GDALColorEntry e{0, 0, 0, 255};
            if (i < GDALGetColorEntryCount(ct)) GDALGetColorEntryAsRGB(ct, i, &e);
            pal.push_back(PlxPaletteEntry{e.c1, e.c2, e.c3});
        }
    } else {
        kind = CImage::kGrey;
        bands = {1};
    }
    GEODataStructure g;
    FillGeo(ds, w, h, g);
    if (!LoadDataset(ds, bands, kind, tmp, out, err, true)) return false;
    for (size_t i = 0; i < pal.size(); ++i) out->m_palette[i] = pal[i];
    out->m_geo = g;
    geo = g;
    return true;
}

// Reads a file with the one GraphicsMagick coder named (PCX, BMP, TGA): the library never guesses
// the format from the content, so it neither hands the file to another coder (its TIFF coder
// takes over libtiff's error handlers, which GDAL's reads then call) nor to an outside program.
bool ReadWithMagick(const QString& path, const char* coder, CTmpFile* tmp, std::unique_ptr<CRasterImage>& out,
                    QString& err) {
    InitLibraries();
    const std::string fileName = std::string(coder) + ":" + QFile::encodeName(path).toStdString();
    Magick::Image im;
    try {
        im.ping(fileName);
    } catch (const Magick::Warning&) {
    } catch (const std::exception& e) {
        err = QStringLiteral("The file cannot be read (%1).").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    int64_t w = im.columns(), h = im.rows();
    if (w <= 0 || h <= 0 || w * h > kMagickMaxPixels) {
        err = QStringLiteral("The image size %1 x %2 is not supported.").arg(w).arg(h);
        return false;
    }
    // Decoding happens in one call; a third of the way is reported when it returns.
    try {
        im.read(fileName);
        Progress::Report(1, 3);
    } catch (const Magick::WarningCorruptImage& e) {
        // Truncated or damaged data: refuse rather than show a partly decoded picture.
        err = QStringLiteral("The file is damaged or truncated (%1).").arg(QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const Magick::Warning&) {
    } catch (const std::exception& e) {
        err = QStringLiteral("The file cannot be read (%1).").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    w = im.columns();
    h = im.rows();
    if (!im.isValid() || w <= 0 || h <= 0 || w * h > kMagickMaxPixels) {
        err = QStringLiteral("The file cannot be read.");
        return false;
    }
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    try {
        im.write(0, 0, unsigned(w), unsigned(h), "RGB", Magick::CharPixel, rgb.data());
    } catch (const std::exception& e) {
        err = QStringLiteral("The file cannot be read (%1).").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    bool grey = true;
    for (size_t i = 0; grey && i < rgb.size(); i += 3) grey = rgb[i] == rgb[i + 1] && rgb[i] == rgb[i + 2];
    auto img = std::make_unique<CRasterImage>();
    if (!img->Create(tmp, int(w), int(h), grey ? CImage::kGrey : CImage::kTrueColor)) {
        err = QStringLiteral("Memory not enough");
        return false;
    }
    int nch = grey ? 1 : 3;
    for (int64_t y0 = 0; y0 < h; y0 += 256) {
        int64_t y1 = std::min(h, y0 + 256);
        size_t n = size_t(w) * size_t(y1 - y0);
        for (int c = 0; c < nch; ++c) {
            std::vector<uint8_t> plane(n);
            int comp = grey ? 0 : 2 - c; // channel 0 blue
            const uint8_t* s = rgb.data() + size_t(y0) * size_t(w) * 3;
            for (size_t i = 0; i < n; ++i) plane[i] = s[i * 3 + size_t(comp)];
            img->GetImgData(c)->Write(plane.data(), PlxRect{0, int(y0), int(w), int(y1)});
        }
        Progress::Report(h + y1, 3 * h); // from a third to two thirds
    }
    for (int c = 0; c < nch; ++c) {
        img->GetImgData(c)->FinishPyramid();
        Progress::Report(2 * nch + c + 1, 3 * nch);
    }
    out = std::move(img);
    return true;
}

// Interleaved rows (R, G, B or grey) of a strip, palette expanded when asked.
void StripPixels(CRasterImage& img, const PlxRect& r, bool expandPalette, int outChannels, std::vector<uint8_t>& out) {
    size_t n = size_t(r.Width()) * size_t(r.Height());
    out.assign(n * size_t(outChannels), 0);
    int nch = img.GetChannelCount();
    std::vector<std::vector<uint8_t>> planes(size_t(std::min(nch, 3)), std::vector<uint8_t>(n));
    for (size_t c = 0; c < planes.size(); ++c) img.GetImgData(int(c))->GetRawRectData(planes[c].data(), r);
    for (size_t i = 0; i < n; ++i) {
        if (outChannels == 1) {
            out[i] = planes[0][i];
        } else if (nch >= 3) {
            out[i * 3] = planes[2][i];
            out[i * 3 + 1] = planes[1][i];
            out[i * 3 + 2] = planes[0][i];
        } else if (expandPalette && img.m_nColorKind == CImage::kFalseColor) {
            const PlxPaletteEntry& pe = img.m_palette[planes[0][i]];
            out[i * 3] = uint8_t(pe.red);
            out[i * 3 + 1] = uint8_t(pe.green);
            out[i * 3 + 2] = uint8_t(pe.blue);
        } else {
            out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = planes[0][i];
        }
    }
}

bool WriteWithMagick(const QString& path, const QString& tmpPath, CRasterImage& img, const char* format, QString& err) {
    InitLibraries();
    int64_t w = img.m_nWidth, h = img.m_nHeight;
    if (int64_t(w) * h > kMagickMaxPixels) {
        err = QStringLiteral("The image is too large for this format.");
        return false;
    }
    bool grey = img.GetChannelCount() < 3 && img.m_nColorKind != CImage::kFalseColor;
    std::vector<uint8_t> px;
    // Always from RGB samples: the PCX writer of GraphicsMagick crashes on images made from
    // grey ("I") samples.
    StripPixels(img, PlxRect{0, 0, int(w), int(h)}, true, 3, px);
    Progress::Report(1, 2);
    try {
        Magick::Image im(unsigned(w), unsigned(h), "RGB", Magick::CharPixel, px.data());
        im.magick(format);
        if (grey) im.type(Magick::GrayscaleType);
        else if (img.m_nColorKind == CImage::kFalseColor) im.type(Magick::PaletteType);
        else im.type(Magick::TrueColorType);
        im.depth(8);
        im.write(std::string(format) + ":" + QFile::encodeName(tmpPath).toStdString());
        Progress::Report(1, 1);
    } catch (const Magick::Warning&) {
    } catch (const std::exception& e) {
        err = QStringLiteral("The file cannot be written (%1).").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    (void)path;
    return true;
}

bool WriteWithGdal(const QString& tmpPath, CRasterImage& img, const GEODataStructure& geo, const char* driverName,
                   QString& err) {
    QuietGdal q;
    GDALDriverH drv = GDALGetDriverByName(driverName);
    if (!drv) {
        err = QStringLiteral("No writer for this format.");
        return false;
    }
    int w = img.m_nWidth, h = img.m_nHeight;
    bool jpeg = std::strcmp(driverName, "JPEG") == 0;
    bool palette = img.m_nColorKind == CImage::kFalseColor && img.GetChannelCount() < 3 && !jpeg;
    int nb = img.GetChannelCount() >= 3 || (jpeg && img.m_nColorKind == CImage::kFalseColor) ? 3 : 1;
    bool canCreate = GDALGetMetadataItem(drv, GDAL_DCAP_CREATE, nullptr) != nullptr;
    QByteArray tp = QFile::encodeName(tmpPath);
    GDALDatasetH ds = nullptr;
    QString interPath;
    CPLStringList opts;
    if (std::strcmp(driverName, "GTiff") == 0) {
        opts.AddString("BIGTIFF=IF_SAFER");
        if (int64_t(w) * h > (int64_t(4) << 20)) opts.AddString("TILED=YES");
        if (nb == 3) opts.AddString("PHOTOMETRIC=RGB");
    }
    if (canCreate) {
        ds = GDALCreate(drv, tp.constData(), w, h, nb, GDT_Byte, opts.List());
    } else if (int64_t(w) * h * nb <= g_copyInMemoryBytes) {
        ds = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, nb, GDT_Byte, nullptr);
    } else {
        // A large image for a format written through a copy goes through a TIFF of its own,
        // created exclusively beside the temporary file.
        interPath = CreateExclusiveFile(tmpPath + QStringLiteral(".inter-"), QStringLiteral(".tif"));
        if (interPath.isEmpty()) {
            err = QStringLiteral("The folder cannot be written.");
            return false;
        }
        QByteArray ip = QFile::encodeName(interPath);
        const char* io[] = {"TILED=YES", "BIGTIFF=IF_SAFER", nullptr};
        ds = GDALCreate(GDALGetDriverByName("GTiff"), ip.constData(), w, h, nb, GDT_Byte, const_cast<char**>(io));
    }
    if (!ds) {
        err = GdalMessage(QStringLiteral("The file cannot be created."));
        // The intermediate TIFF exists from its exclusive creation on, whatever GDAL made of it.
        if (!interPath.isEmpty()) QFile::remove(interPath);
        return false;
    }
    bool ok = true;
    if (palette) {
        GDALColorTableH ct = GDALCreateColorTable(GPI_RGB);
        for (int i = 0; i < 256; ++i) {
            GDALColorEntry e{short(img.m_palette[i].red & 0xff), short(img.m_palette[i].green & 0xff),
                             short(img.m_palette[i].blue & 0xff), 255};
            GDALSetColorEntry(ct, i, &e);
        }
        GDALSetRasterColorTable(GDALGetRasterBand(ds, 1), ct);
        GDALSetRasterColorInterpretation(GDALGetRasterBand(ds, 1), GCI_PaletteIndex);
        GDALDestroyColorTable(ct);
    } else if (nb == 1) {
        GDALSetRasterColorInterpretation(GDALGetRasterBand(ds, 1), GCI_GrayIndex);
    }
    if (geo.IsGeoreferenced() && canCreate) {
        double gt[6] = {geo.m_dULX, geo.m_dPixelWidth, geo.m_dRotation, geo.m_dULY, 0.0, -geo.m_dPixelHeight};
        GDALSetGeoTransform(ds, gt);
        if (geo.m_szCrs[0]) {
            char crs[sizeof geo.m_szCrs + 1] = {};
            std::memcpy(crs, geo.m_szCrs, sizeof geo.m_szCrs);
            OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
            char* wkt = nullptr;
            if (OSRSetFromUserInput(srs, crs) == OGRERR_NONE && OSRExportToWkt(srs, &wkt) == OGRERR_NONE)
                GDALSetProjection(ds, wkt);
            CPLFree(wkt);
            OSRDestroySpatialReference(srs);
        }
    }
    // Formats written through a copy spend about half their time in the copy.
    std::optional<Progress::Phase> rowsPhase(std::in_place, 0.0, canCreate ? 1.0 : 0.5);
    for (int y0 = 0; ok && y0 < h; y0 += 256) {
        PlxRect r{0, y0, w, std::min(h, y0 + 256)};
        std::vector<uint8_t> px;
        StripPixels(img, r, true, nb, px);
        int bandMap[3] = {1, 2, 3};
        ok = GDALDatasetRasterIO(ds, GF_Write, 0, y0, w, r.Height(), px.data(), w, r.Height(), GDT_Byte, nb, bandMap, nb,
                                 w * nb, 1) == CE_None;
        Progress::Report(r.bottom, h);
    }
    rowsPhase.reset();
    if (ok && !canCreate) {
        Progress::Phase copyPhase(0.5, 1.0);
        CPLStringList copts;
        if (jpeg) copts.AddString("QUALITY=95");
        GDALProgressFunc onCopy = [](double complete, const char*, void*) -> int {
            Progress::Report(int64_t(std::clamp(complete, 0.0, 1.0) * 1000.0), 1000);
            return TRUE;
        };
        GDALDatasetH out = GDALCreateCopy(drv, tp.constData(), ds, FALSE, copts.List(), onCopy, nullptr);
        ok = out != nullptr;
        if (out) {
            GDALClose(out);
            ok = CPLGetLastErrorType() != CE_Failure;
        }
    }
    GDALClose(ds);
    if (!interPath.isEmpty()) QFile::remove(interPath);
    if (ok && CPLGetLastErrorType() == CE_Failure) ok = false;
    if (!ok) err = GdalMessage(QStringLiteral("The file cannot be written."));
    return ok;
}

} // namespace

namespace {
thread_local Progress* t_progress = nullptr;
}

Progress::Progress(PlxProgressFn fn) : m_fn(std::move(fn)), m_outer(t_progress) {
    t_progress = this;
    Send(0.0);
}

Progress::~Progress() { t_progress = m_outer; }

void Progress::Finish() {
    m_from = 0.0;
    m_to = 1.0;
    Send(1.0);
}

void Progress::Send(double fraction) {
    if (!m_fn) return;
    int step = int(std::clamp(fraction, 0.0, 1.0) * kSteps);
    if (step <= m_last) return;
    m_last = step;
    (void)m_fn(step, kSteps);
}

void Progress::Report(int64_t done, int64_t total) {
    Progress* p = t_progress;
    if (!p || total <= 0) return;
    double f = double(std::clamp<int64_t>(done, 0, total)) / double(total);
    p->Send(p->m_from + (p->m_to - p->m_from) * f);
}

Progress::Phase::Phase(double from, double to) : m_owner(t_progress) {
    Progress* p = m_owner;
    if (!p) return;
    m_from = p->m_from;
    m_to = p->m_to;
    double span = m_to - m_from;
    p->m_from = m_from + span * std::clamp(from, 0.0, 1.0);
    p->m_to = m_from + span * std::clamp(std::max(from, to), 0.0, 1.0);
}

Progress::Phase::~Phase() {
    Progress* p = m_owner;
    if (!p) return;
    p->m_from = m_from;
    p->m_to = m_to;
}

bool SourceFailed(CRasterImage& img) {
    for (int c = 0; c < img.GetChannelCount(); ++c)
        if (img.GetImgData(c) && img.GetImgData(c)->SourceFailed()) return true;
    return false;
}

QString SourceFailedMessage() {
    return QStringLiteral("Part of the image could not be read from the file it was opened from; the file was not "
                          "written.");
}

void SetLazyPixelThreshold(int64_t pixels) { g_lazyPixels = pixels; }
int64_t SetCopyInMemoryBytes(int64_t bytes) { return g_copyInMemoryBytes.exchange(bytes); }
int64_t SetLoadCachedPixels(int64_t pixels) { return g_loadCachedPixels.exchange(pixels); }
void SetOpenThreads(int threads) { g_openThreads = std::clamp(threads, 1, 16); }
int OpenThreads() { return g_openThreads; }
int64_t LazyPixelThreshold() { return g_lazyPixels; }

namespace {
// A TGA must hold its header, id, colour map and every pixel (raw or in run-length packets);
// GDAL's reader would quietly show whatever a truncated file leaves out as black.
bool TgaTruncated(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray h = f.read(18);
    if (h.size() < 18) return true;
    auto u8 = [&h](int i) { return unsigned(uchar(h[i])); };
    auto u16 = [&](int i) { return u8(i) | (u8(i + 1) << 8); };
    unsigned type = u8(2);
    uint64_t start = 18 + u8(0);
    if (u8(1)) start += uint64_t(u16(5)) * ((u8(7) + 7) / 8);
    uint64_t pixels = uint64_t(u16(12)) * u16(14), bpp = (u8(16) + 7) / 8;
    uint64_t size = uint64_t(f.size());
    if (type == 1 || type == 2 || type == 3) return size < start + pixels * bpp;
    if (type != 9 && type != 10 && type != 11) return false;
    // Run-length data: walk the packets until every pixel is accounted for.
    if (size < start || bpp == 0) return true;
    const uchar* d = f.map(0, qint64(size));
    if (!d) return false;
    uint64_t pos = start, done = 0;
    while (done < pixels) {
        if (pos >= size) return true;
        unsigned hdr = d[pos++];
        uint64_t n = (hdr & 0x7f) + 1;
        uint64_t bytes = (hdr & 0x80) ? bpp : n * bpp;
        if (size - pos < bytes) return true;
        pos += bytes;
        done += n;
    }
    return false;
}
} // namespace

bool ReadRasterImage(const QString& path, CTmpFile* tmp, const RawCallback& raw, std::unique_ptr<CRasterImage>& out,
                     GEODataStructure& geo, QString& err) {
    InitLibraries();
    out.reset();
    geo = GEODataStructure{};
    if (!tmp) {
        err = QStringLiteral("No temporary pixel file.");
        return false;
    }
    QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile()) {
        err = QStringLiteral("The file does not exist.");
        return false;
    }
    QString ext = Ext(path);
    if (ext == QLatin1String("raw")) {
        RawParams p;
        if (!raw || !raw(p, false)) {
            err = QStringLiteral("The RAW file format parameters were not given.");
            return false;
        }
        return ReadRaw(path, p, tmp, out, err);
    }
    if (ext == QLatin1String("pcx")) return ReadWithMagick(path, "PCX", tmp, out, err);
    if (ext == QLatin1String("tga") && TgaTruncated(path)) {
        err = QStringLiteral("The file is damaged or truncated.");
        return false;
    }
    QString gerr;
    if (ReadWithGdal(path, tmp, out, geo, gerr)) return true;
    // Files GDAL refuses outright (e.g. compressed BMP variants) get a second chance.
    if (ext == QLatin1String("bmp") || ext == QLatin1String("tga")) {
        QString merr;
        if (ReadWithMagick(path, ext == QLatin1String("bmp") ? "BMP" : "TGA", tmp, out, merr)) return true;
    }
    err = gerr;
    return false;
}

bool WriteRasterImage(const QString& path, CRasterImage& img, const GEODataStructure& geo, const RawCallback& raw,
                      QString& err) {
    InitLibraries();
    RegisterAllDrivers();
    if (img.GetChannelCount() < 1 || img.m_nWidth <= 0 || img.m_nHeight <= 0) {
        err = QStringLiteral("There is nothing to write.");
        return false;
    }
    QString ext = Ext(path);
    const char* gdalDriver = nullptr;
    const char* magick = nullptr;
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) gdalDriver = "GTiff";
    else if (ext == QLatin1String("bmp")) gdalDriver = "BMP";
    else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) gdalDriver = "JPEG";
    else if (ext == QLatin1String("png")) gdalDriver = "PNG";
    else if (ext == QLatin1String("pcx")) magick = "PCX";
    else if (ext == QLatin1String("tga")) magick = "TGA";
    else if (ext != QLatin1String("raw")) {
        err = QStringLiteral("Files with the extension \"%1\" cannot be written.").arg(ext);
        return false;
    }
    RawParams p;
    if (ext == QLatin1String("raw")) {
        p.width = img.m_nWidth;
        p.height = img.m_nHeight;
        p.channels = img.GetChannelCount();
        if (!raw || !raw(p, true)) {
            err = QStringLiteral("The RAW file format parameters were not given.");
            return false;
        }
    }
    // Every format is written into the temporary file made for the save, then renamed over the
    // real target.
    return SaveFileSafely(path, [&](SafeSave& save, QString& e) {
        const QString& tmpPath = save.TempPath();
        const bool written = ext == QLatin1String("raw") ? WriteRaw(tmpPath, img, p, e)
                             : magick                    ? WriteWithMagick(path, tmpPath, img, magick, e)
                                                         : WriteWithGdal(tmpPath, img, geo, gdalDriver, e);
        if (written && SourceFailed(img)) {
            e = SourceFailedMessage();
            return false;
        }
        return written;
    }, err);
}

namespace {

// One sample of a raw file (little-endian) as a number.
double RawSample(const uint8_t* b, int dataType) {
    switch (dataType) {
    case 1:
        return b[0];
    case 2:
        return double(uint16_t(b[0] | (b[1] << 8)));
    case 3:
        return double(int16_t(uint16_t(b[0] | (b[1] << 8))));
    default: {
        const uint32_t u = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        float f;
        std::memcpy(&f, &u, 4);
        return double(f);
    }
    }
}

// Reads a raw file's samples strip by strip straight from the file: rows y0 .. y0 + rows - 1 of
// every band, each sample taken from its own offset, so what arrives is the file's bytes
// whatever the interleaving.
class RawStripReader {
public:
    RawStripReader(QFile& f, const RawParams& p, uint64_t bps)
        : m_f(f), m_p(p), m_bps(bps), m_w(uint64_t(p.width)), m_h(uint64_t(p.height)), m_ch(uint64_t(p.channels)) {}
    // The strip in the file's own layout (by pixel and by line: one block; by band: each band's
    // rows after the band before).
    bool Read(uint64_t y0, uint64_t rows) {
        const uint64_t header = uint64_t(m_p.headerSize);
        m_rows = rows;
        m_buf.resize(size_t(rows * m_w * m_ch * m_bps));
        if (m_p.interleave != 2) return ReadAt(header + y0 * m_w * m_ch * m_bps, m_buf.data(), m_buf.size());
        const uint64_t band = rows * m_w * m_bps;
        for (uint64_t c = 0; c < m_ch; ++c)
            if (!ReadAt(header + (c * m_h + y0) * m_w * m_bps, m_buf.data() + c * band, size_t(band))) return false;
        return true;
    }
    // Sample (x, row of the strip, band) of the strip last read.
    const uint8_t* At(uint64_t x, uint64_t y, uint64_t c) const {
        uint64_t i;
        if (m_p.interleave == 0) i = (y * m_w + x) * m_ch + c;
        else if (m_p.interleave == 1) i = (y * m_ch + c) * m_w + x;
        else i = (c * m_rows + y) * m_w + x;
        return m_buf.data() + i * m_bps;
    }

private:
    bool ReadAt(uint64_t at, uint8_t* out, size_t n) {
        return m_f.seek(qint64(at)) && m_f.read(reinterpret_cast<char*>(out), qint64(n)) == qint64(n);
    }
    QFile& m_f;
    const RawParams& m_p;
    const uint64_t m_bps, m_w, m_h, m_ch;
    uint64_t m_rows = 0;
    std::vector<uint8_t> m_buf;
};

} // namespace

bool ReadRaw(const QString& path, const RawParams& p, CTmpFile* tmp, std::unique_ptr<CRasterImage>& out, QString& err) {
    InitLibraries();
    out.reset();
    if (p.width <= 0 || p.height <= 0 || p.width > CImgData::kMaxSide || p.height > CImgData::kMaxSide ||
        int64_t(p.width) * p.height > kMaxPixels || p.channels < 1 || p.channels > 16 || p.headerSize < 0 ||
        p.interleave < 0 || p.interleave > 2 || p.dataType < 0 || p.dataType > 4) {
        err = QStringLiteral("The RAW file format parameters are not valid.");
        return false;
    }
    static const int kBytes[5] = {0, 1, 2, 2, 4};
    uint64_t w = uint64_t(p.width), h = uint64_t(p.height), ch = uint64_t(p.channels);
    uint64_t need;
    if (p.dataType == 0)
        need = p.interleave == 0 ? h * ((w * ch + 7) / 8) : h * ch * ((w + 7) / 8);
    else
        need = w * h * ch * uint64_t(kBytes[p.dataType]);
    need += uint64_t(p.headerSize);
    const QString shortFile = QStringLiteral("The file holds fewer bytes than the RAW parameters ask for.");
    QFileInfo fi(path);
    if (!fi.exists() || uint64_t(fi.size()) < need) {
        err = shortFile;
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(p.headerSize)) {
        err = QStringLiteral("The file cannot be opened.");
        return false;
    }
    int kind = p.channels == 3 ? CImage::kTrueColor : CImage::kGrey;
    auto img = std::make_unique<CRasterImage>();
    if (!img->Create(tmp, p.width, p.height, kind) ||
        (img->GetChannelCount() != p.channels && !img->NewAndInitImgData(tmp, p.width, p.height, p.channels, 8))) {
        err = QStringLiteral("Memory not enough");
        return false;
    }
    img->CreateImgChannelInfoStruct(p.channels);
    if (p.dataType == 0) {
        // One bit per sample, rows padded to whole bytes.
        QByteArray all = f.read(qint64(need - uint64_t(p.headerSize)));
        if (uint64_t(all.size()) != need - uint64_t(p.headerSize)) {
            err = shortFile;
            return false;
        }
        const auto* bits = reinterpret_cast<const uint8_t*>(all.constData());
        std::vector<uint8_t> row(w);
        for (uint64_t c = 0; c < ch; ++c) {
            for (uint64_t y = 0; y < h; ++y) {
                for (uint64_t x = 0; x < w; ++x) {
                    uint64_t bit;
                    if (p.interleave == 0) bit = y * ((w * ch + 7) / 8) * 8 + x * ch + c;
                    else if (p.interleave == 1) bit = (y * ch + c) * ((w + 7) / 8) * 8 + x;
                    else bit = (c * h + y) * ((w + 7) / 8) * 8 + x;
                    row[x] = (bits[bit / 8] >> (7 - bit % 8)) & 1 ? 255 : 0;
                }
                img->GetImgData(int(c))->Write(row.data(), PlxRect{0, int(y), p.width, int(y) + 1});
                Progress::Report(int64_t(c * (h + 1) + y + 1), int64_t(ch * (h + 1)));
            }
            img->GetImgData(int(c))->FinishPyramid();
            Progress::Report(int64_t((c + 1) * (h + 1)), int64_t(ch * (h + 1)));
        }
        out = std::move(img);
        return true;
    }
    // Wider samples are stretched from each band's smallest to its largest finite value onto
    // 0 .. 255, which takes a first pass over every sample; bytes are taken as they are.
    const uint64_t bps = uint64_t(kBytes[p.dataType]);
    RawStripReader reader(f, p, bps);
    const uint64_t strip = std::clamp<uint64_t>((uint64_t(16) << 20) / (w * ch * bps), 1, 256);
    const bool wide = p.dataType != 1;
    std::vector<double> offset(ch, 0.0), scale(ch, 1.0);
    if (wide) {
        Progress::Phase range(0.0, 0.4);
        std::vector<double> lo(ch, HUGE_VAL), hi(ch, -HUGE_VAL);
        for (uint64_t y0 = 0; y0 < h; y0 += strip) {
            const uint64_t rows = std::min(strip, h - y0);
            if (!reader.Read(y0, rows)) {
                err = shortFile;
                return false;
            }
            for (uint64_t c = 0; c < ch; ++c)
                for (uint64_t y = 0; y < rows; ++y)
                    for (uint64_t x = 0; x < w; ++x) {
                        const double v = RawSample(reader.At(x, y, c), p.dataType);
                        if (!std::isfinite(v)) continue;
                        lo[c] = std::min(lo[c], v);
                        hi[c] = std::max(hi[c], v);
                    }
            Progress::Report(int64_t(y0 + rows), int64_t(h));
        }
        for (uint64_t c = 0; c < ch; ++c) {
            offset[c] = lo[c] <= hi[c] ? lo[c] : 0.0;
            scale[c] = hi[c] > lo[c] ? 255.0 / (hi[c] - lo[c]) : 0.0;
        }
    }
    Progress::Phase samples(wide ? 0.4 : 0.0, 1.0);
    std::vector<uint8_t> planes;
    for (uint64_t y0 = 0; y0 < h; y0 += strip) {
        const uint64_t rows = std::min(strip, h - y0);
        if (!reader.Read(y0, rows)) {
            err = shortFile;
            return false;
        }
        const uint64_t n = rows * w;
        planes.resize(size_t(n * ch));
        for (uint64_t c = 0; c < ch; ++c) {
            uint8_t* plane = planes.data() + c * n;
            for (uint64_t y = 0; y < rows; ++y)
                for (uint64_t x = 0; x < w; ++x) {
                    const uint8_t* b = reader.At(x, y, c);
                    if (!wide) {
                        plane[y * w + x] = b[0];
                        continue;
                    }
                    const double v = (RawSample(b, p.dataType) - offset[c]) * scale[c];
                    plane[y * w + x] = uint8_t(std::isfinite(v) ? std::clamp(v + 0.5, 0.0, 255.0) : 0.0);
                }
            if (!img->GetImgData(int(c))->LoadLevelRows(0, plane, int(y0), int(rows))) {
                err = QStringLiteral("The temporary pixel file cannot be written.");
                return false;
            }
        }
        Progress::Report(int64_t(y0 + rows), int64_t(h));
    }
    for (uint64_t c = 0; c < ch; ++c) img->GetImgData(int(c))->FinishLoad(1);
    if (tmp->Failed()) {
        err = QStringLiteral("The temporary pixel file cannot be written.");
        return false;
    }
    out = std::move(img);
    return true;
}

bool WriteRaw(const QString& path, CRasterImage& img, const RawParams& p0, QString& err) {
    RawParams p = p0;
    p.width = img.m_nWidth;
    p.height = img.m_nHeight;
    p.channels = img.GetChannelCount();
    if (p.headerSize < 0 || p.headerSize > (1 << 20) || p.interleave < 0 || p.interleave > 2 || p.dataType < 0 ||
        p.dataType > 4 || p.channels < 1) {
        err = QStringLiteral("The RAW file format parameters are not valid.");
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err = QStringLiteral("The file cannot be created.");
        return false;
    }
    bool ok = f.write(QByteArray(p.headerSize, '\0')) == p.headerSize;
    int w = p.width, h = p.height, ch = p.channels;
    auto put = [&](const std::vector<uint8_t>& v) {
        QByteArray out;
        if (p.dataType == 1) {
            out = QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
        } else if (p.dataType == 2 || p.dataType == 3) {
            out.resize(qsizetype(v.size() * 2));
            for (size_t i = 0; i < v.size(); ++i) {
                out[qsizetype(2 * i)] = char(v[i]);
                out[qsizetype(2 * i + 1)] = 0;
            }
        } else if (p.dataType == 4) {
            out.resize(qsizetype(v.size() * 4));
            for (size_t i = 0; i < v.size(); ++i) {
                float fv = float(v[i]);
                std::memcpy(out.data() + 4 * i, &fv, 4);
            }
        } else {
            out.fill('\0', qsizetype((v.size() + 7) / 8));
            for (size_t i = 0; i < v.size(); ++i)
                if (v[i] >= 128) out[qsizetype(i / 8)] = char(uchar(out[qsizetype(i / 8)]) | (0x80 >> (i % 8)));
        }
        return f.write(out) == out.size();
    };
    if (p.interleave == 2) {
        for (int c = 0; ok && c < ch; ++c)
            for (int y = 0; ok && y < h; ++y) {
                std::vector<uint8_t> row(size_t(w), 0);
                img.GetImgData(c)->GetRawRectData(row.data(), PlxRect{0, y, w, y + 1});
                ok = put(row);
                Progress::Report(int64_t(c) * h + y + 1, int64_t(ch) * h);
            }
    } else {
        for (int y = 0; ok && y < h; ++y) {
            std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(ch), std::vector<uint8_t>(static_cast<size_t>(w)));
            for (int c = 0; c < ch; ++c) img.GetImgData(c)->GetRawRectData(rows[size_t(c)].data(), PlxRect{0, y, w, y + 1});
            if (p.interleave == 1) {
                for (int c = 0; ok && c < ch; ++c) ok = put(rows[size_t(c)]);
            } else {
                std::vector<uint8_t> px(size_t(w) * size_t(ch));
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < ch; ++c) px[size_t(x) * size_t(ch) + size_t(c)] = rows[size_t(c)][size_t(x)];
                ok = put(px);
            }
            Progress::Report(y + 1, h);
        }
    }
    if (!f.flush()) ok = false;
    f.close();
    if (!ok) err = QStringLiteral("The file cannot be written.");
    return ok;
}

} // namespace plx
