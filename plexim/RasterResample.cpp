#include "RasterResample.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "ImgData.h"
#include "MaskRgn.h"
#include "RasterImage.h"
#include "TmpFile.h"

namespace {

constexpr int kWeightBits = 11;
constexpr int kOne = 1 << kWeightBits;
// Largest output in pixels per channel (the block tables of the store must stay small).
constexpr int64_t kMaxPixels = int64_t(1) << 32;

// Coefficients within rounding noise of an integer become that integer, so that quarter turns
// and plain shifts sample exact pixel centres.
double Snap(double v) {
    const double r = std::nearbyint(v);
    return std::fabs(v - r) < 1e-9 ? r : v;
}

KAffine Snapped(const KAffine& t) {
    KAffine s = t;
    s.a = Snap(s.a);
    s.b = Snap(s.b);
    s.c = Snap(s.c);
    s.d = Snap(s.d);
    s.e = Snap(s.e);
    s.f = Snap(s.f);
    return s;
}

bool Finite(const KAffine& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.e) && std::isfinite(t.f);
}

// A tile whose source rectangle holds more than this many samples per output pixel (a strong
// shrink) is not read whole: only the source pixels its output pixels sample are read, so that
// the memory of one tile stays bounded by its output, whatever the scale.
constexpr int64_t kSparseRatio = 4;

// One output tile: its rectangle in output pixels, the source rectangle it reads, the source
// samples of every channel, the source mask over that rectangle (empty: no mask), and the
// computed samples and coverage. A sparse tile reads no rectangle: its samples and coverage are
// computed while it is read.
struct Tile {
    PlxRect out;
    PlxRect src;
    bool sparse = false;
    std::vector<std::vector<uint8_t>> in;
    std::vector<uint8_t> inMask;
    std::vector<std::vector<uint8_t>> res;
    std::vector<uint8_t> cover;
};

struct Job {
    const KAffine* inv;
    int srcW, srcH, X0, Y0, channels;
    bool bilinear;
};

// Where output pixel (x, y) of a tile samples the source: the pixel under its centre (nx, ny)
// and, for bilinear sampling, the four nearest pixel centres (x0..x1, y0..y1) with their
// weights in 1/kOne.
struct Sample {
    int nx = 0, ny = 0;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    int wx = 0, wy = 0;
};

// False when the pixel's centre falls outside the source image (the pixel stays uncovered).
bool Locate(const Job& j, const Tile& t, int x, int y, Sample& s) {
    const KAffine& inv = *j.inv;
    const double Y = double(j.Y0) + double(t.out.top + y) + 0.5;
    const double X = double(j.X0) + double(t.out.left + x) + 0.5;
    const double fx = inv.a * X + inv.b * Y + inv.c;
    const double fy = inv.d * X + inv.e * Y + inv.f;
    if (!(fx >= 0.0 && fx < double(j.srcW) && fy >= 0.0 && fy < double(j.srcH)))
        return false;
    const int sl = t.src.left, st = t.src.top, sr = t.src.right, sb = t.src.bottom;
    s.nx = int(fx);
    s.ny = int(fy);
    if (s.nx < sl || s.nx >= sr || s.ny < st || s.ny >= sb)
        return false; // cannot happen: the tile's source rectangle has a margin
    if (!j.bilinear)
        return true;
    const double u = fx - 0.5, v = fy - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    int ix = int(fu), iy = int(fv);
    // Weights rounded to nearest (the fractions are never negative).
    s.wx = int((u - fu) * kOne + 0.5);
    s.wy = int((v - fv) * kOne + 0.5);
    if (s.wx == kOne) {
        ++ix;
        s.wx = 0;
    }
    if (s.wy == kOne) {
        ++iy;
        s.wy = 0;
    }
    s.x0 = std::clamp(ix, 0, j.srcW - 1);
    s.x1 = std::clamp(ix + 1, 0, j.srcW - 1);
    s.y0 = std::clamp(iy, 0, j.srcH - 1);
    s.y1 = std::clamp(iy + 1, 0, j.srcH - 1);
    return !(s.x0 < sl || s.x1 >= sr || s.y0 < st || s.y1 >= sb); // cannot fail either
}

uint8_t Blend(const Sample& s, int v00, int v10, int v01, int v11) {
    const int w00 = (kOne - s.wx) * (kOne - s.wy), w10 = s.wx * (kOne - s.wy);
    const int w01 = (kOne - s.wx) * s.wy, w11 = s.wx * s.wy;
    const int sum = v00 * w00 + v10 * w10 + v01 * w01 + v11 * w11;
    return uint8_t((sum + (1 << (2 * kWeightBits - 1))) >> (2 * kWeightBits));
}

void ClearTile(Tile& t) {
    std::fill(t.cover.begin(), t.cover.end(), uint8_t(0));
    for (auto& r : t.res)
        std::fill(r.begin(), r.end(), uint8_t(0));
}

void ComputeTile(const Job& j, Tile& t) {
    if (t.sparse)
        return; // computed as it was read
    if (t.src.IsEmpty()) {
        ClearTile(t);
        return;
    }
    const int tw = t.out.Width(), th = t.out.Height();
    const size_t sw = size_t(t.src.Width());
    const int sl = t.src.left, st = t.src.top;
    const bool masked = !t.inMask.empty();
    ClearTile(t);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            Sample s;
            if (!Locate(j, t, x, y, s))
                continue;
            if (masked && !t.inMask[size_t(s.ny - st) * sw + size_t(s.nx - sl)])
                continue;
            const size_t o = size_t(y) * size_t(tw) + size_t(x);
            t.cover[o] = 1;
            if (!j.bilinear) {
                const size_t at = size_t(s.ny - st) * sw + size_t(s.nx - sl);
                for (int c = 0; c < j.channels; ++c)
                    t.res[size_t(c)][o] = t.in[size_t(c)][at];
                continue;
            }
            const size_t r0 = size_t(s.y0 - st) * sw, r1 = size_t(s.y1 - st) * sw;
            const size_t c0 = size_t(s.x0 - sl), c1 = size_t(s.x1 - sl);
            for (int c = 0; c < j.channels; ++c) {
                const uint8_t* p = t.in[size_t(c)].data();
                t.res[size_t(c)][o] = Blend(s, p[r0 + c0], p[r0 + c1], p[r1 + c0], p[r1 + c1]);
            }
        }
}

// Whether a source pixel (image coordinates) lies in the mask's rectangles (canvas coordinates).
bool InMask(const std::vector<PlxRect>& rects, int left, int top, int x, int y) {
    for (const PlxRect& m : rects)
        if (x + left >= m.left && x + left < m.right && y + top >= m.top && y + top < m.bottom)
            return true;
    return false;
}

// A sparse tile, read and computed on the calling thread: for each output pixel only the one
// to four source pixels it samples are read, so the tile needs memory for its output alone.
// The pixels come out exactly as ComputeTile makes them from the whole source rectangle.
bool ReadSparseTile(const Job& j, const CRasterImage& src, const std::vector<PlxRect>* mask, int left, int top,
                    Tile& t) {
    ClearTile(t);
    if (t.src.IsEmpty())
        return true;
    // The mask rectangles that touch the tile's source rectangle.
    std::vector<PlxRect> near;
    if (mask) {
        const PlxRect cr{t.src.left + left, t.src.top + top, t.src.right + left, t.src.bottom + top};
        for (const PlxRect& m : *mask)
            if (!m.Intersected(cr).IsEmpty())
                near.push_back(m);
    }
    const int tw = t.out.Width(), th = t.out.Height();
    uint8_t quad[4];
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            Sample s;
            if (!Locate(j, t, x, y, s))
                continue;
            if (mask && !InMask(near, left, top, s.nx, s.ny))
                continue;
            const size_t o = size_t(y) * size_t(tw) + size_t(x);
            t.cover[o] = 1;
            // The pixels sampled (the same pixel twice at the image's edges).
            const PlxRect r = j.bilinear ? PlxRect{s.x0, s.y0, s.x1 + 1, s.y1 + 1} : PlxRect{s.nx, s.ny, s.nx + 1, s.ny + 1};
            const int rw = r.Width();
            for (int c = 0; c < j.channels; ++c) {
                if (!src.GetImgData(c)->GetRawRectData(quad, r))
                    return false;
                if (!j.bilinear) {
                    t.res[size_t(c)][o] = quad[0];
                    continue;
                }
                const int i10 = s.x1 - s.x0, i01 = (s.y1 - s.y0) * rw;
                t.res[size_t(c)][o] = Blend(s, quad[0], quad[i10], quad[i01], quad[i01 + i10]);
            }
        }
    return true;
}

// Rows of the source mask over a rectangle (1 inside), from the mask's rectangles in canvas
// coordinates.
void MaskBitmap(const std::vector<PlxRect>& rects, int left, int top, const PlxRect& r, std::vector<uint8_t>& out) {
    out.assign(size_t(r.Width()) * size_t(r.Height()), 0);
    const PlxRect cr{r.left + left, r.top + top, r.right + left, r.bottom + top};
    for (const PlxRect& m : rects) {
        const PlxRect in = m.Intersected(cr);
        if (in.IsEmpty())
            continue;
        for (int y = in.top; y < in.bottom; ++y)
            std::memset(out.data() + size_t(y - cr.top) * size_t(r.Width()) + size_t(in.left - cr.left), 1,
                        size_t(in.Width()));
    }
}

int ThreadCount(int wanted) {
    if (wanted > 0)
        return std::min(wanted, 64);
    const unsigned hw = std::thread::hardware_concurrency();
    return int(std::clamp(hw == 0 ? 2u : hw, 1u, 8u));
}

} // namespace

KAffine RotationAboutCentre(const CRasterImage& src, double degrees) {
    const PlxRect r = src.GetImageRect();
    // The centre of the image rectangle as the description block keeps it (right and bottom
    // inclusive, integer halves), relative to the image's corner.
    const double cx = double((int64_t(r.left) + (int64_t(r.right) - 1)) / 2 - r.left);
    const double cy = double((int64_t(r.top) + (int64_t(r.bottom) - 1)) / 2 - r.top);
    KAffine t;
    const double turns = degrees / 90.0;
    if (std::isfinite(turns) && turns == std::nearbyint(turns)) {
        // Exact quarter turns: no sine or cosine rounding.
        static const double kCos[4] = {1, 0, -1, 0};
        static const double kSin[4] = {0, 1, 0, -1};
        const int q = int(((int64_t(turns) % 4) + 4) % 4);
        t.a = kCos[q];
        t.b = -kSin[q];
        t.d = kSin[q];
        t.e = kCos[q];
        t.c = cx - kCos[q] * cx + kSin[q] * cy;
        t.f = cy - kSin[q] * cx - kCos[q] * cy;
        return t;
    }
    t.Rotate(degrees, cx, cy);
    return t;
}

CRasterImage* ResampleAffine(const CRasterImage& src, const KAffine& transform, const ResampleOptions& options,
                             ResampleError* error) {
    auto fail = [error](ResampleError e) -> CRasterImage* {
        if (error)
            *error = e;
        return nullptr;
    };
    if (error)
        *error = ResampleError::None;
    CTmpFile* tmp = src.GetTmpFile();
    const int w = src.m_nWidth, h = src.m_nHeight, channels = src.GetChannelCount();
    if (!tmp || w <= 0 || h <= 0 || channels <= 0)
        return fail(ResampleError::NoSource);
    for (int c = 0; c < channels; ++c) {
        const CImgData* d = src.GetImgData(c);
        if (!d || d->GetWidth() != w || d->GetHeight() != h)
            return fail(ResampleError::NoSource);
    }
    if (!Finite(transform))
        return fail(ResampleError::Singular);
    const KAffine t = Snapped(transform);
    KAffine inv;
    if (!t.Invert(inv) || !Finite(inv))
        return fail(ResampleError::Singular);
    inv = Snapped(inv);

    double xs[4], ys[4];
    t.Map(0, 0, xs[0], ys[0]);
    t.Map(w, 0, xs[1], ys[1]);
    t.Map(w, h, xs[2], ys[2]);
    t.Map(0, h, xs[3], ys[3]);
    double minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
    double miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
    if (!std::isfinite(minx + maxx + miny + maxy))
        return fail(ResampleError::Singular);
    const double eps = 1e-7;
    minx = std::floor(minx + eps);
    miny = std::floor(miny + eps);
    maxx = std::ceil(maxx - eps);
    maxy = std::ceil(maxy - eps);
    const double ow = maxx - minx, oh = maxy - miny;
    const PlxRect place = src.GetImageRect();
    if (!(ow >= 1 && oh >= 1))
        return fail(ResampleError::Singular);
    if (ow > CImgData::kMaxSide || oh > CImgData::kMaxSide || ow * oh > double(kMaxPixels) ||
        std::fabs(double(place.left) + minx) + ow > double(INT32_MAX / 2) ||
        std::fabs(double(place.top) + miny) + oh > double(INT32_MAX / 2))
        return fail(ResampleError::TooLarge);
    const int W = int(ow), H = int(oh), X0 = int(minx), Y0 = int(miny);

    CRasterImage* out = nullptr;
    try {
        out = new CRasterImage;
        if (!out->NewAndInitImgData(tmp, W, H, channels, 8)) {
            delete out;
            return fail(ResampleError::OutOfMemory);
        }
        out->m_nLeading = src.m_nLeading;
        out->m_head = src.m_head;
        out->m_nColorKind = src.m_nColorKind;
        std::memcpy(out->m_palette, src.m_palette, sizeof out->m_palette);
        out->m_desc = src.m_desc;
        out->m_channelEntries = src.m_channelEntries;
        out->m_geo = src.m_geo;
        out->m_tables = src.m_tables;
        out->m_ptOffset = src.m_ptOffset;
        out->m_nWidth = W;
        out->m_nHeight = H;
        out->SetImageRect(PlxRect{place.left + X0, place.top + Y0, place.left + X0 + W, place.top + Y0 + H});
        out->m_ptZoomCenter = out->m_ptCenter;
        out->InitMask();

        const std::vector<PlxRect> srcMask =
            src.m_pMaskRgn ? src.m_pMaskRgn->Rects() : std::vector<PlxRect>{};
        const bool hasMask = src.m_pMaskRgn != nullptr;
        const int tile = std::clamp(options.tileSize, 16, 4096);
        const int tilesX = (W + tile - 1) / tile, tilesY = (H + tile - 1) / tile;
        const int nThreads = ThreadCount(options.threads);
        const Job job{&inv, w, h, X0, Y0, channels, options.filter == ResampleOptions::kBilinear};

        // Reads the source of one row of tiles (calling thread: the store is not shared).
        auto readRow = [&](int ty, std::vector<Tile>& row) {
            // Buffers keep their storage from row to row: no fresh pages per row.
            row.resize(size_t(tilesX));
            for (int tx = 0; tx < tilesX; ++tx) {
                Tile& tl = row[size_t(tx)];
                tl.out = PlxRect{tx * tile, ty * tile, std::min(W, tx * tile + tile), std::min(H, ty * tile + tile)};
                double sx[4], sy[4];
                const double l = X0 + tl.out.left + 0.5, r = X0 + tl.out.right - 0.5;
                const double tp = Y0 + tl.out.top + 0.5, b = Y0 + tl.out.bottom - 0.5;
                inv.Map(l, tp, sx[0], sy[0]);
                inv.Map(r, tp, sx[1], sy[1]);
                inv.Map(r, b, sx[2], sy[2]);
                inv.Map(l, b, sx[3], sy[3]);
                const PlxRect want{int(std::floor(*std::min_element(sx, sx + 4))) - 2,
                                   int(std::floor(*std::min_element(sy, sy + 4))) - 2,
                                   int(std::ceil(*std::max_element(sx, sx + 4))) + 3,
                                   int(std::ceil(*std::max_element(sy, sy + 4))) + 3};
                tl.src = want.Intersected(PlxRect{0, 0, w, h});
                // Results are allocated here: the workers allocate nothing.
                const size_t outN = size_t(tl.out.Width()) * size_t(tl.out.Height());
                tl.res.resize(size_t(channels));
                for (auto& r : tl.res)
                    r.resize(outN);
                tl.cover.resize(outN);
                tl.inMask.clear();
                const size_t n = size_t(tl.src.Width()) * size_t(tl.src.Height());
                tl.sparse = n > size_t(kSparseRatio) * outN;
                if (tl.sparse) {
                    tl.in.clear();
                    if (!ReadSparseTile(job, src, hasMask ? &srcMask : nullptr, place.left, place.top, tl))
                        return false;
                    continue;
                }
                if (tl.src.IsEmpty())
                    continue;
                tl.in.resize(size_t(channels)); // every sample is overwritten by the read
                for (int c = 0; c < channels; ++c) {
                    tl.in[size_t(c)].resize(n);
                    if (!src.GetImgData(c)->GetRawRectData(tl.in[size_t(c)].data(), tl.src))
                        return false;
                }
                if (hasMask)
                    MaskBitmap(srcMask, place.left, place.top, tl.src, tl.inMask);
            }
            return true;
        };
        // The workers share the row's tile counter, which lives as long as they run.
        std::atomic<int> next{0};
        auto computeRow = [&](std::vector<Tile>& row) {
            next = 0;
            auto work = [&next, &row, &job] {
                for (int i = next++; i < int(row.size()); i = next++)
                    ComputeTile(job, row[size_t(i)]);
            };
            std::vector<std::thread> pool;
            const int n = std::min<int>(nThreads, int(row.size()));
            try {
                pool.reserve(size_t(n));
                for (int i = 0; i < n; ++i)
                    pool.emplace_back(work);
            } catch (const std::system_error&) {
                // Fewer threads than wanted: those started take the rest of the tiles.
            }
            if (pool.empty())
                work();
            return pool;
        };
        std::vector<PlxRect> maskRects;
        std::vector<PlxRect> prevRuns; // runs of the previous row, being grown downwards
        auto addRuns = [&](int y, const std::vector<std::pair<int, int>>& runs) {
            bool same = prevRuns.size() == runs.size();
            for (size_t i = 0; same && i < runs.size(); ++i)
                same = prevRuns[i].left == runs[i].first && prevRuns[i].right == runs[i].second &&
                       prevRuns[i].bottom == y;
            if (same) {
                for (PlxRect& r : prevRuns)
                    r.bottom = y + 1;
                return;
            }
            maskRects.insert(maskRects.end(), prevRuns.begin(), prevRuns.end());
            prevRuns.clear();
            for (const auto& run : runs)
                prevRuns.push_back(PlxRect{run.first, y, run.second, y + 1});
        };
        std::vector<uint8_t> band;
        auto writeRow = [&](std::vector<Tile>& row) {
            if (row.empty())
                return true;
            const int top = row[0].out.top, bottom = row[0].out.bottom;
            band.resize(size_t(W) * size_t(bottom - top));
            for (int c = 0; c < channels; ++c) {
                for (const Tile& tl : row)
                    for (int y = 0; y < tl.out.Height(); ++y)
                        std::memcpy(band.data() + size_t(y) * size_t(W) + size_t(tl.out.left),
                                    tl.res[size_t(c)].data() + size_t(y) * size_t(tl.out.Width()),
                                    size_t(tl.out.Width()));
                if (!out->GetImgData(c)->Write(band.data(), PlxRect{0, top, W, bottom}))
                    return false;
            }
            std::vector<std::pair<int, int>> runs;
            for (int y = top; y < bottom; ++y) {
                runs.clear();
                int start = -1;
                for (const Tile& tl : row) {
                    const uint8_t* cv = tl.cover.data() + size_t(y - top) * size_t(tl.out.Width());
                    for (int x = 0; x < tl.out.Width(); ++x) {
                        const bool on = cv[x] != 0;
                        if (on && start < 0)
                            start = tl.out.left + x;
                        if (!on && start >= 0) {
                            runs.emplace_back(start, tl.out.left + x);
                            start = -1;
                        }
                    }
                }
                if (start >= 0)
                    runs.emplace_back(start, W);
                addRuns(y, runs);
            }
            return true;
        };

        // Pipeline: while row k is computed, row k + 1 is read and row k - 1 written.
        std::vector<Tile> current, previous, upcoming;
        bool ok = readRow(0, current);
        for (int ty = 0; ok && ty < tilesY; ++ty) {
            std::vector<std::thread> pool = computeRow(current);
            try {
                if (ty + 1 < tilesY)
                    ok = readRow(ty + 1, upcoming);
                if (ok && !previous.empty())
                    ok = writeRow(previous);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            for (std::thread& th : pool)
                th.join();
            if (ok && !previous.empty() && options.progress)
                options.progress(ty, tilesY);
            // Rotate the three rows' buffers.
            std::swap(previous, current);
            std::swap(current, upcoming);
        }
        if (ok)
            ok = writeRow(previous);
        if (ok && options.progress)
            options.progress(tilesY, tilesY);
        for (int c = 0; ok && c < channels; ++c)
            ok = out->GetImgData(c)->FinishPyramid();
        if (!ok) {
            delete out;
            return fail(ResampleError::OutOfMemory);
        }
        maskRects.insert(maskRects.end(), prevRuns.begin(), prevRuns.end());
        for (PlxRect& r : maskRects) {
            r.left += place.left + X0;
            r.right += place.left + X0;
            r.top += place.top + Y0;
            r.bottom += place.top + Y0;
        }
        CMaskRgn m;
        m.GetRegionData(maskRects);
        out->CreateAndSetMaskRgn(m);
        return out;
    } catch (const std::bad_alloc&) {
        delete out;
        return fail(ResampleError::OutOfMemory);
    } catch (const std::system_error&) {
        delete out;
        return fail(ResampleError::OutOfMemory);
    }
}
