// The enhancement engine over raster images of the data model: each enhancement on the whole
// image and inside selections equals its band routine on the same pixels in one pass, strips
// meet without a seam, threads give the same bytes as one thread, a cancelled run leaves the
// image and its store as they were, and odd inputs are handled.
#include "EnhanceEngine.h"

#include "ImageEnhance.h"
#include "ImgData.h"
#include "PlximTypes.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Band = std::vector<uint8_t>;

// The tests run on small images: strips stay at 256 rows so that a run crosses several strip
// seams (the test of images larger than the cache sets strips as the program has them).
const bool kSmallStrips = (CEnhanceEngine::SetStripBytes(0), true);

// The directory is declared before the store, so the store is destroyed first and its file is let
// go before QTemporaryDir removes the folder. The constructor uses EXPECT because ASSERT needs a
// plain void function to return from.
struct Store {
    QTemporaryDir dir;
    CTmpFile tmp;
    Store() { EXPECT_TRUE(tmp.Open(dir.path())); }
};

// A raster of n channels with a textured pattern (edges for the filters, a spread histogram).
std::unique_ptr<CRasterImage> MakeImage(CTmpFile& tmp, int w, int h, int n, int left = 0, int top = 0,
                                        unsigned seed = 1) {
    auto img = std::make_unique<CRasterImage>();
    // Three channels go through Create as true colour; other counts go through NewAndInitImgData
    // and are marked grey below. A refused creation gives a null pointer, which callers test
    // before use.
    if (n == 3 ? !img->Create(&tmp, w, h, CImage::kTrueColor) : !img->NewAndInitImgData(&tmp, w, h, n))
        return nullptr;
    if (n != 3) img->m_nColorKind = CImage::kGrey;
    // The rectangle places the image on the canvas. Pixel writes further down stay in image
    // coordinates that start at 0, so left and top change where a selection falls, not the pixel
    // values.
    img->SetImageRect(PlxRect{left, top, left + w, top + h});
    for (int c = 0; c < n; ++c) {
        Band b(size_t(w) * size_t(h));
        // The start state depends on just the seed and the channel, so two calls with the same
        // size, channel count and seed give identical pixels. Tests that build a second image for
        // comparison rely on this. The state must not be zero, because the shifts and xors below
        // would then stay at zero.
        uint32_t s = seed * 2654435761u + unsigned(c) * 97u;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                // The sum lies between 40 and 40 + 100 + 22 + 16 = 178, so it fits a byte without
                // wrapping. It also leaves room at both ends of the range for the stretches to
                // widen the histogram.
                const int v = 40 + ((x / 9 + y / 7 + c) % 3) * 50 + int(s % 23) + (x * y) % 17;
                b[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v);
            }
        img->GetImgData(c)->Write(b.data(), PlxRect{0, 0, w, h});
        // The pyramid is finished once the full-size rows are written, so the reduced levels
        // belong to these pixels when a test reads them through GetLevelRect.
        img->GetImgData(c)->FinishPyramid();
    }
    return img;
}

// Reads the full-size pixels of each channel into tightly packed rows, so that two results can be
// compared as plain vectors and indexed by y * width + x.
std::vector<Band> Channels(CRasterImage& img) {
    std::vector<Band> out;
    for (int c = 0; c < img.GetChannelCount(); ++c) {
        Band b(size_t(img.m_nWidth) * size_t(img.m_nHeight));
        img.GetImgData(c)->GetRawRectData(b.data(), PlxRect{0, 0, img.m_nWidth, img.m_nHeight});
        out.push_back(std::move(b));
    }
    return out;
}

// Right and bottom are exclusive, and the copy has rows as wide as the box. A box {13, 200, 187,
// 530} gives 174 x 330 = 57420 bytes.
Band Crop(const Band& b, int w, const CRect& r) {
    Band out;
    for (int y = r.top; y < r.bottom; ++y)
        out.insert(out.end(), b.begin() + (size_t(y) * size_t(w) + size_t(r.left)),
                   b.begin() + (size_t(y) * size_t(w) + size_t(r.right)));
    return out;
}

// The reverse of Crop: part holds packed rows of the box's width, while b keeps the full image
// width w. Bytes of b outside the box are not touched.
void Paste(Band& b, int w, const CRect& r, const Band& part) {
    for (int y = r.top; y < r.bottom; ++y)
        std::copy_n(part.begin() + size_t(y - r.top) * size_t(r.right - r.left), r.right - r.left,
                    b.begin() + (size_t(y) * size_t(w) + size_t(r.left)));
}

// The expected image: the job's band routine on the whole box at once, with the bounds computed
// from the histogram of the area as the commands do.
std::vector<Band> Expected(const EnhanceJob& job, const std::vector<Band>& in, int w, const EnhanceArea& a) {
    // The result starts as a copy of the input and gets just the box pasted back, so pixels
    // outside the box are expected to keep their values.
    std::vector<Band> out = in;
    const int bw = a.box.right - a.box.left, bh = a.box.bottom - a.box.top;
    const CPixelRegion* rg = a.hasRegion ? &a.region : nullptr;
    // The region is in image coordinates but the cropped buffers start at the box corner. This
    // offset ties the two together: buffer pixel (x, y) is tested in the region as (at.x + x, at.y
    // + y).
    const PixelPoint at{a.box.left, a.box.top};
    const CImageEnhance::RowProgress none;
    std::vector<Band> box;
    for (const Band& b : in) box.push_back(Crop(b, w, a.box));
    // Hue and saturation need three channels at once, so they are done before the channel loop,
    // passed in the order 2, 1, 0. The loop then changes nothing more for this job and pastes the
    // finished channels back; a fourth channel is pasted back as it was.
    if (job.kind == EnhanceKind::HueSaturation && in.size() >= 3) {
        if (rg)
            CImageEnhance::AdjustHlsInRegion(box[2].data(), box[1].data(), box[0].data(), bw, bh, job.hue,
                                             job.lightness, job.saturation, rg, &at, none);
        else
            CImageEnhance::AdjustHls(box[2].data(), box[1].data(), box[0].data(), bw, bh, job.hue, job.lightness,
                                     job.saturation, none);
    }
    for (size_t c = 0; c < in.size(); ++c) {
        Band& p = box[c];
        uint32_t hist[256] = {};
        int64_t total = 0;
        // The histogram and its total count just the selected pixels of the box. Stretch bounds
        // and the equalize mapping therefore depend on the selection, not on the rest of the box
        // around an ellipse.
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x)
                if (!rg || rg->Contains(at.x + x, at.y + y)) {
                    ++hist[p[size_t(y) * size_t(bw) + size_t(x)]];
                    ++total;
                }
        int high = 0, low = 0;
        // The filters read neighbouring pixels. They need this untouched copy as their source, or
        // rows already written to p would feed into the rows after them.
        const Band src = p;
        switch (job.kind) {
        case EnhanceKind::LinearStretch:
        case EnhanceKind::Adaptive: {
            // Adaptive differs from the linear stretch just when there is a selection: it then
            // clips at 1 and 99 instead of 2 and 98. On the whole image both jobs take the same
            // path.
            const bool tight = job.kind == EnhanceKind::Adaptive && rg;
            CImageEnhance::GetClipRange(hist, &high, &low, tight ? 1 : 2, tight ? 99 : 98, int(total));
            rg ? CImageEnhance::LinearStretchInRegion(p.data(), bw, bh, high, low, rg, &at, none)
               : CImageEnhance::LinearStretch(p.data(), bw, bh, high, low, none);
            break;
        }
        case EnhanceKind::LogStretch:
            CImageEnhance::GetHistogramRange(hist, &high, &low);
            // A lowest value of 0 or 1 becomes 1, while 2 and above stay as found. The log routine
            // thus never gets zero as its lower bound.
            if (low < 2) low = 1;
            rg ? CImageEnhance::LogTransformInRegion(p.data(), bw, bh, high, low, rg, &at, none)
               : CImageEnhance::LogTransform(p.data(), bw, bh, high, low, none);
            break;
        case EnhanceKind::Negative:
            rg ? CImageEnhance::InvertInRegion(p.data(), bw, bh, none, rg, &at)
               : CImageEnhance::Invert(p.data(), bw, bh, none);
            break;
        case EnhanceKind::Equalize:
            rg ? CImageEnhance::EqualizeInRegion(p.data(), hist, bw, bh, rg, &at, none)
               : CImageEnhance::Equalize(p.data(), hist, bw, bh, none);
            break;
        case EnhanceKind::CurveStretch:
            rg ? CImageEnhance::ApplyLutInRegion(p.data(), bw, bh, job.curve.data(), rg, &at, none)
               : CImageEnhance::ApplyLut(p.data(), bw, bh, job.curve.data(), none);
            break;
        case EnhanceKind::HueSaturation:
            // With one or two bands there is no hue to turn, so the job falls back to its
            // lightness value on each band. With three or more the work was done before this loop.
            if (in.size() < 3)
                rg ? CImageEnhance::LightenInRegion(p.data(), bw, bh, job.lightness, rg, &at, none)
                   : CImageEnhance::Lighten(p.data(), bw, bh, job.lightness, none);
            break;
        case EnhanceKind::Sharpen:
            rg ? CImageEnhance::SharpenInRegion(p.data(), src.data(), bw, bh, job.sharpen, rg, &at, none)
               : CImageEnhance::Sharpen(p.data(), src.data(), bw, bh, job.sharpen, none);
            break;
        case EnhanceKind::EdgeEnhance: {
            using Twin = void (*)(uint8_t*, const uint8_t*, int, int, const CPixelRegion*, const PixelPoint*,
                                  const CImageEnhance::RowProgress&);
            using Plain = void (*)(uint8_t*, const uint8_t*, int, int, const CImageEnhance::RowProgress&);
            // The order of both tables is tied to edgeKind, which counts from 1: edgeKind 4 gives
            // index 3, Sobel. The plain and the region table must list the filters in the same
            // order, or a selection would be checked against another filter.
            const Plain plain[] = {CImageEnhance::Laplace, CImageEnhance::Kirsch, CImageEnhance::Prewitt,
                                   CImageEnhance::Sobel, CImageEnhance::Roberts};
            const Twin twin[] = {CImageEnhance::LaplaceInRegion, CImageEnhance::KirschInRegion,
                                 CImageEnhance::PrewittInRegion, CImageEnhance::SobelInRegion,
                                 CImageEnhance::RobertsInRegion};
            const size_t k = size_t(job.edgeKind - 1);
            rg ? twin[k](p.data(), src.data(), bw, bh, rg, &at, none) : plain[k](p.data(), src.data(), bw, bh, none);
            break;
        }
        }
        Paste(out[c], w, a.box, p);
    }
    return out;
}

struct NamedJob {
    std::string name;
    EnhanceJob job;
};

// Gives 13 jobs: seven named kinds without an edge filter, one of them with a sharpen amount, one
// with three colour values and one with a curve, plus one for each of the five edge filters.
std::vector<NamedJob> AllJobs() {
    std::vector<NamedJob> v;
    auto add = [&](std::string n, EnhanceKind k) {
        EnhanceJob j;
        j.kind = k;
        v.push_back({std::move(n), j});
        // The pointer leads into the vector and can dangle as soon as the next push_back
        // reallocates. Callers must fill in the job before they call add again, as the lines below
        // do.
        return &v.back().job;
    };
    add("linear", EnhanceKind::LinearStretch);
    add("log", EnhanceKind::LogStretch);
    add("negative", EnhanceKind::Negative);
    add("equalize", EnhanceKind::Equalize);
    add("adaptive", EnhanceKind::Adaptive);
    add("sharpen", EnhanceKind::Sharpen)->sharpen = 2.5;
    for (int k = 1; k <= 5; ++k) add("edge" + std::to_string(k), EnhanceKind::EdgeEnhance)->edgeKind = k;
    EnhanceJob* hls = add("hls", EnhanceKind::HueSaturation);
    hls->hue = 70;
    hls->lightness = -20;
    hls->saturation = 35;
    EnhanceJob* curve = add("curve", EnhanceKind::CurveStretch);
    // A falling, bent curve that stays within 0 to 255: input 0 gives 255, 128 gives 255 - 64 =
    // 191, and 255 gives 0. Being neither straight nor rising, it cannot be mistaken for a plain
    // copy or for the negative.
    for (int i = 0; i < 256; ++i) curve->curve[size_t(i)] = 255 - (i * i) / 255;
    return v;
}

CPixelRegion CanvasRegion(const std::string& kind, int left, int top) {
    // In image coordinates this is columns 13 to 187 and rows 200 to 530. Its 330 rows are more
    // than one 256-row strip, so the selection has to cross a seam.
    if (kind == "rect") return CPixelRegion::FromRect(left + 13, top + 200, left + 187, top + 530);
    // An ellipse that reaches past the image's left edge.
    return CPixelRegion::FromEllipse({left - 30, top + 40, left + 150, top + 580});
}

} // namespace

TEST(EnhanceEngine, EveryJobOnWholeImageAndSelectionsEqualsItsRoutine) {
    Store s;
    // The image sits away from the canvas origin, so a mix-up of canvas and image coordinates
    // would move the selection by (30, 17) and show up as differing pixels.
    const int W = 200, H = 600, L = 30, T = 17;
    for (const NamedJob& nj : AllJobs())
        for (const std::string where : {"whole", "rect", "ellipse"}) {
            // A run changes the image in place, so each pairing of job and area starts from a
            // newly made one with the same pixels.
            auto img = MakeImage(s.tmp, W, H, 3, L, T);
            ASSERT_TRUE(img);
            const std::vector<Band> before = Channels(*img);
            EnhanceArea area;
            if (where == "whole") {
                ASSERT_TRUE(CEnhanceEngine::AreaOf(nullptr, *img, &area));
            } else {
                const CPixelRegion rgn = CanvasRegion(where, L, T);
                ASSERT_TRUE(CEnhanceEngine::AreaOf(&rgn, *img, &area));
            }
            // The tables are derived from the pixels as they are now, so they must be taken before
            // Run changes them and for the same area that Run gets.
            const ChannelTables tables = CEnhanceEngine::PointTables(nj.job, *img, area);
            int64_t last = 0, total = 0;
            ASSERT_EQ(CEnhanceEngine::Run(nj.job, *img, area, tables,
                                          [&](int64_t d, int64_t t) {
                                              last = d;
                                              total = t;
                                              return true;
                                          }),
                      CEnhanceEngine::Result::Done)
                << nj.name << " " << where;
            // The callback returns true to let the run go on. Its last call must report all the
            // work as done, or a progress bar would stop short of its end.
            EXPECT_EQ(last, total);
            const std::vector<Band> expect = Expected(nj.job, before, W, area);
            const std::vector<Band> got = Channels(*img);
            for (size_t c = 0; c < got.size(); ++c) {
                ASSERT_EQ(got[c], expect[c]) << nj.name << " " << where << " channel " << c;
                if (!area.hasRegion) continue;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        if (!area.region.Contains(x, y)) {
                            ASSERT_EQ(got[c][size_t(y * W + x)], before[c][size_t(y * W + x)]) << nj.name;
                        }
            }
        }
}

TEST(EnhanceEngine, ThreadsGiveTheBytesOfOneThread) {
    Store s;
    const CPixelRegion rgn = CPixelRegion::FromEllipse({5, 9, 500, 700});
    for (const NamedJob& nj : AllJobs()) {
        auto one = MakeImage(s.tmp, 517, 700, 3);
        auto many = MakeImage(s.tmp, 517, 700, 3);
        // The images are not made anew between the two areas: the ellipse run works on the result
        // of the whole-image run. That is sound because both images were just found equal.
        for (const CPixelRegion* r : {static_cast<const CPixelRegion*>(nullptr), &rgn}) {
            EnhanceArea a1, a8;
            ASSERT_TRUE(CEnhanceEngine::AreaOf(r, *one, &a1));
            ASSERT_TRUE(CEnhanceEngine::AreaOf(r, *many, &a8));
            // The empty braces stand for no progress callback, and the last argument is the number
            // of threads. With 700 rows there are several 256-row strips to share out among eight
            // threads.
            ASSERT_EQ(CEnhanceEngine::Run(nj.job, *one, a1, CEnhanceEngine::PointTables(nj.job, *one, a1), {}, 1),
                      CEnhanceEngine::Result::Done);
            ASSERT_EQ(CEnhanceEngine::Run(nj.job, *many, a8, CEnhanceEngine::PointTables(nj.job, *many, a8), {}, 8),
                      CEnhanceEngine::Result::Done);
            ASSERT_EQ(Channels(*one), Channels(*many)) << nj.name;
        }
    }
}

// Hue/saturation through the engine (strips, threads, lanes of several pixels) gives every pixel
// what the routine gives that pixel alone.
TEST(EnhanceEngine, HueSaturationEqualsPixelByPixel) {
    Store s;
    EnhanceJob job;
    job.kind = EnhanceKind::HueSaturation;
    job.hue = -130;
    job.saturation = -35;
    job.lightness = 45;
    // The ellipse reaches past the left edge at -20 and past the right edge at 300, so its rows
    // are cut at both sides of the 283-pixel image. The image lies at the canvas origin, hence
    // Contains can take x and y directly.
    const CPixelRegion rgn = CPixelRegion::FromEllipse({-20, 30, 300, 380});
    for (const CPixelRegion* r : {static_cast<const CPixelRegion*>(nullptr), &rgn}) {
        const int w = 283, h = 600; // more rows than a strip, a width no lane count divides
        auto img = MakeImage(s.tmp, w, h, 3);
        std::vector<Band> want = Channels(*img);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (r && !r->Contains(x, y)) continue;
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                // A call of width 1 and height 1 sees a single pixel, so grouping of neighbours
                // cannot affect the wanted value. The channels go in as 2, 1, 0, the same order as
                // in Expected.
                CImageEnhance::AdjustHls(&want[2][i], &want[1][i], &want[0][i], 1, 1, job.hue, job.lightness,
                                         job.saturation, nullptr);
            }
        EnhanceArea a;
        ASSERT_TRUE(CEnhanceEngine::AreaOf(r, *img, &a));
        // The tables are left empty here: on three channels the job's result depends on hue,
        // lightness and saturation, not on a table per channel.
        ASSERT_EQ(CEnhanceEngine::Run(job, *img, a, {}, {}, 8), CEnhanceEngine::Result::Done);
        EXPECT_EQ(Channels(*img), want);
    }
}

// Every level of a channel, level 0 first.
std::vector<Band> Levels(CImgData& d) {
    std::vector<Band> out;
    for (int k = 0; k < d.GetLevelCount(); ++k) {
        Band b(size_t(d.LevelWidth(k)) * size_t(d.LevelHeight(k)));
        // The last argument is the row stride in the buffer. It equals the level's width, so rows
        // are packed and levels of two images compare as plain vectors.
        d.GetLevelRect(k, PlxRect{0, 0, d.LevelWidth(k), d.LevelHeight(k)}, b.data(), size_t(d.LevelWidth(k)));
        out.push_back(std::move(b));
    }
    return out;
}

// A run over the whole image builds the reduced levels from its strips in memory: they equal
// the levels the store builds from the same full-size pixels written anew, for heights that end
// inside a strip, on an odd row and on a strip's edge, and odd widths.
TEST(EnhanceEngine, WholeImageRunKeepsEveryReducedLevelExact) {
    Store s;
    // With 256-row strips, 901 rows end 133 rows into the fourth strip, 512 rows end exactly on a
    // seam, 255 rows do not fill one strip, and 700 rows end 188 rows into the third.
    const std::pair<int, int> sizes[] = {{301, 901}, {257, 512}, {129, 255}, {1000, 700}};
    for (auto [w, h] : sizes)
        for (const NamedJob& nj : AllJobs()) {
            auto img = MakeImage(s.tmp, w, h, 3);
            EnhanceArea area;
            ASSERT_TRUE(CEnhanceEngine::AreaOf(nullptr, *img, &area));
            ASSERT_EQ(CEnhanceEngine::Run(nj.job, *img, area, CEnhanceEngine::PointTables(nj.job, *img, area), {}, 4),
                      CEnhanceEngine::Result::Done);
            const std::vector<Band> after = Channels(*img);
            // The second image is overwritten in full with the run's own output, so any difference
            // in the levels comes from how they were reduced and not from the full-size pixels.
            auto fresh = MakeImage(s.tmp, w, h, 3);
            for (int c = 0; c < 3; ++c) {
                CImgData* d = fresh->GetImgData(c);
                d->Write(after[size_t(c)].data(), PlxRect{0, 0, w, h});
                d->FinishPyramid();
                EXPECT_EQ(Levels(*img->GetImgData(c)), Levels(*d)) << nj.name << " " << w << " x " << h;
            }
        }
}

// An image larger than the block cache (a small cache here): every job gives the bytes of its
// routine, with the strips as the program sizes them and with 256-row strips, on one thread and
// on eight, with every reduced level exact; the histograms the stretches take read past the
// cache, so a block it held before is still there after them.
TEST(EnhanceEngine, ImageLargerThanTheCacheGivesTheSameBytes) {
    Store s;
    s.tmp.SetCacheLimit(size_t(1) << 20); // 64 blocks; the image has some 250 with its levels
    const int W = 700, H = 1100;
    struct StripSize {
        const char* name;
        size_t bytes;
    };
    for (const StripSize strips : {StripSize{"large strips", CEnhanceEngine::kStripBytes}, StripSize{"256 rows", 0}})
        for (int threads : {1, 8})
            for (const NamedJob& nj : AllJobs()) {
                // The trace adds job, strip size and thread count to each failure message inside
                // this scope, which the assertions below then need not repeat.
                SCOPED_TRACE(nj.name + " " + strips.name + " threads " + std::to_string(threads));
                CEnhanceEngine::SetStripBytes(strips.bytes);
                auto img = MakeImage(s.tmp, W, H, 3);
                ASSERT_TRUE(img);
                const std::vector<Band> before = Channels(*img);
                Band corner(size_t(128) * 128);
                // This read must come after Channels: reading all three channels goes through more
                // blocks than the cache holds and would push this one out again.
                img->GetImgData(0)->GetRawRectData(corner.data(), PlxRect{0, 0, 128, 128});
                std::vector<int32_t> nums;
                std::vector<uint32_t> addrs;
                int n = 0;
                // Asks for the address of the block that holds pixel (0, 0), the one just read, so
                // that the cache can be asked about it after the histograms are taken.
                ASSERT_TRUE(img->GetImgData(0)->GetCurRectDataInfo(PlxRect{0, 0, 1, 1}, nums, addrs, n));
                EnhanceArea area;
                ASSERT_TRUE(CEnhanceEngine::AreaOf(nullptr, *img, &area));
                const ChannelTables tables = CEnhanceEngine::PointTables(nj.job, *img, area);
                // Peek has to find the block still cached. The check stands before Run, because
                // the run and the reads after it go through the whole image and may replace any
                // block.
                EXPECT_NE(s.tmp.Peek(addrs[0]), nullptr);
                ASSERT_EQ(CEnhanceEngine::Run(nj.job, *img, area, tables, {}, threads), CEnhanceEngine::Result::Done);
                const std::vector<Band> got = Channels(*img);
                ASSERT_EQ(got, Expected(nj.job, before, W, area));
                auto fresh = MakeImage(s.tmp, W, H, 3);
                for (int c = 0; c < 3; ++c) {
                    CImgData* d = fresh->GetImgData(c);
                    d->Write(got[size_t(c)].data(), PlxRect{0, 0, W, H});
                    d->FinishPyramid();
                    EXPECT_EQ(Levels(*img->GetImgData(c)), Levels(*d)) << "channel " << c;
                }
                EXPECT_FALSE(s.tmp.Failed());
            }
    // The strip size is static and shared by the tests of this process, so it goes back to the
    // small strips set at the top of the file.
    CEnhanceEngine::SetStripBytes(0);
}

TEST(EnhanceEngine, CancelledRunLeavesImageAndStoreAsTheyWere) {
    Store s;
    for (const NamedJob& nj : AllJobs()) {
        auto img = MakeImage(s.tmp, 300, 900, 3);
        const std::vector<Band> before = Channels(*img);
        // Counted after the image exists and before the run. An equal count afterwards shows that
        // blocks taken for the unfinished result were given back.
        const size_t used = s.tmp.UsedCount();
        EnhanceArea area;
        ASSERT_TRUE(CEnhanceEngine::AreaOf(nullptr, *img, &area));
        int calls = 0;
        // The callback answers true on calls 1 and 2 and false on call 3, so the run is stopped
        // after it has begun its work and not before its first step.
        EXPECT_EQ(CEnhanceEngine::Run(nj.job, *img, area, CEnhanceEngine::PointTables(nj.job, *img, area),
                                      [&](int64_t, int64_t) { return ++calls < 3; }),
                  CEnhanceEngine::Result::Cancelled);
        EXPECT_EQ(Channels(*img), before) << nj.name;
        EXPECT_EQ(s.tmp.UsedCount(), used) << nj.name;
        // The reduced levels read as before too.
        Band lv(size_t(150) * 450);
        // Level 1 of a 300 x 900 image is 150 x 450. The reference image has the same seed, so its
        // level shows what this one held before the cancelled run.
        img->GetImgData(0)->GetLevelRect(1, PlxRect{0, 0, 150, 450}, lv.data(), 150);
        auto ref = MakeImage(s.tmp, 300, 900, 3);
        Band lr(lv.size());
        ref->GetImgData(0)->GetLevelRect(1, PlxRect{0, 0, 150, 450}, lr.data(), 150);
        EXPECT_EQ(lv, lr) << nj.name;
    }
}

TEST(EnhanceEngine, OddImagesAndSelections) {
    Store s;
    // Bands 1, 2 and 4: every job runs, hue/saturation becomes lightness on fewer than three
    // bands and leaves the bands after the third alone.
    for (int n : {1, 2, 4})
        for (const NamedJob& nj : AllJobs()) {
            auto img = MakeImage(s.tmp, 40, 30, n);
            ASSERT_TRUE(img) << n;
            const std::vector<Band> before = Channels(*img);
            EnhanceArea area;
            ASSERT_TRUE(CEnhanceEngine::AreaOf(nullptr, *img, &area));
            ASSERT_EQ(CEnhanceEngine::Run(nj.job, *img, area, CEnhanceEngine::PointTables(nj.job, *img, area)),
                      CEnhanceEngine::Result::Done)
                << nj.name << " bands " << n;
            EXPECT_EQ(Channels(*img), Expected(nj.job, before, 40, area)) << nj.name << " bands " << n;
            // Checked against the input as well as through Expected, since Expected itself decides
            // what happens to a fourth band.
            if (nj.job.kind == EnhanceKind::HueSaturation && n == 4) {
                EXPECT_EQ(Channels(*img)[3], before[3]);
            }
        }
    // A 1 × 1 image, whole and with a one-pixel selection.
    for (const NamedJob& nj : AllJobs()) {
        auto img = MakeImage(s.tmp, 1, 1, 3, 5, 5);
        const std::vector<Band> before = Channels(*img);
        const CPixelRegion one = CPixelRegion::FromRect(5, 5, 6, 6);
        for (const CPixelRegion* r : {static_cast<const CPixelRegion*>(nullptr), &one}) {
            EnhanceArea area;
            ASSERT_TRUE(CEnhanceEngine::AreaOf(r, *img, &area));
            // The selection lies at (5, 5) on the canvas, as the image does, so the box comes out
            // at the origin in image coordinates.
            EXPECT_EQ(area.box, (CRect{0, 0, 1, 1}));
            // The second pass starts from what the first one left, so its expected result needs a
            // fresh copy and not the pixels in before.
            auto copy = Channels(*img);
            ASSERT_EQ(CEnhanceEngine::Run(nj.job, *img, area, CEnhanceEngine::PointTables(nj.job, *img, area)),
                      CEnhanceEngine::Result::Done);
            EXPECT_EQ(Channels(*img), Expected(nj.job, copy, 1, area)) << nj.name;
        }
        if (nj.job.IsFilter()) {
            EXPECT_EQ(Channels(*img), before); // no inner pixel
        }
    }
    // A selection outside the image, or empty: nothing to do.
    auto img = MakeImage(s.tmp, 50, 50, 3, 100, 100);
    EnhanceArea area;
    // The image covers 100 to 150 on the canvas in both directions; a selection that ends at 90
    // shares no pixel with it.
    const CPixelRegion outside = CPixelRegion::FromRect(0, 0, 90, 90);
    EXPECT_FALSE(CEnhanceEngine::AreaOf(&outside, *img, &area));
    const CPixelRegion empty;
    EXPECT_FALSE(CEnhanceEngine::AreaOf(&empty, *img, &area));
    // A selection cut to the image's mask.
    CMaskRgn mask;
    // The mask is in canvas coordinates. Less the image's corner at (100, 100), its rectangle 110
    // to 120 by 110 to 130 becomes the box {10, 10, 20, 30}, though the selection covers the whole
    // image.
    mask.GetRegionData({PlxRect{110, 110, 120, 130}});
    img->CreateAndSetMaskRgn(mask);
    const CPixelRegion big = CPixelRegion::FromRect(0, 0, 400, 400);
    ASSERT_TRUE(CEnhanceEngine::AreaOf(&big, *img, &area));
    EXPECT_EQ(area.box, (CRect{10, 10, 20, 30}));
    // A box that does not fit the image is refused.
    area.box = CRect{-1, 0, 5, 5};
    // PointTables is given the bad box before Run is, so both have to cope with a left edge of -1.
    // Run reports it as Failed and not as Cancelled.
    EnhanceJob neg;
    EXPECT_EQ(CEnhanceEngine::Run(neg, *img, area, CEnhanceEngine::PointTables(neg, *img, area)),
              CEnhanceEngine::Result::Failed);
}

TEST(EnhanceEngine, SelectionFromTheLayersPolygon) {
    Store s;
    CImageLayer layer;
    // The raw pointer goes to the layer and is still used below. The store is declared before the
    // layer, so it outlives the layer and what the layer holds.
    auto* img = MakeImage(s.tmp, 60, 40, 3, 10, 20).release();
    layer.AddRasterImage(img);
    auto old = CQlvLayer::s_pathPoints;
    // The hook that turns a path into points is replaced by one that ignores its path argument,
    // which is what lets the fake pointer below pass. It is static, so the old one is put back at
    // the end for other tests.
    CQlvLayer::s_pathPoints = [](const CBezierVector*, std::vector<LFPOINT>& pts) {
        pts = {{0, 0}, {40, 0}, {40, 45}, {0, 45}};
        return int(pts.size());
    };
    layer.m_pRegionPath = reinterpret_cast<CBezierVector*>(&layer); // any non-null path
    EnhanceArea area;
    // The polygon covers 0 to 40 by 0 to 45 on the canvas and the image 10 to 70 by 20 to 60. They
    // share 10 to 40 by 20 to 45, which is {0, 0, 30, 25} from the image's corner.
    ASSERT_TRUE(CEnhanceEngine::AreaOf(layer, *img, &area));
    EXPECT_TRUE(area.hasRegion);
    EXPECT_EQ(area.box, (CRect{0, 0, 30, 25}));
    // Without a path the layer has no selection and the area is the whole image. This also takes
    // the fake pointer away before the layer is destroyed.
    layer.m_pRegionPath = nullptr;
    ASSERT_TRUE(CEnhanceEngine::AreaOf(layer, *img, &area));
    EXPECT_FALSE(area.hasRegion);
    EXPECT_EQ(area.box, (CRect{0, 0, 60, 40}));
    CQlvLayer::s_pathPoints = old;
}
