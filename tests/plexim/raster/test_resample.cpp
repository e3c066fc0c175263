// Affine resampling of raster images: exact quarter turns, bilinear rotation against a
// reference computed here in floating point, independence of threads and tiling, masks, and
// refused transforms.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

#include "ImgData.h"
#include "MaskRgn.h"
#include "RasterImage.h"
#include "RasterResample.h"
#include "TmpFile.h"

namespace {

// The one source of expected pixel values: images are filled from it and results are compared with
// it, so no test has to keep a copy of its source. The product term makes the step between
// neighbours vary over the image, and the channel term sets channels apart by 71, so a swapped
// axis or channel shows up as a wrong value.
uint8_t PatternAt(int x, int y, int c) {
    // The sum wraps at 256. For x = 10, y = 20, c = 1 it is 70 + 260 + 71 + 25 = 426, which is
    // stored as 170.
    return uint8_t((x * 7 + y * 13 + c * 71 + ((x * y) >> 3)) & 0xff);
}

// Returns an owned image filled from PatternAt. Failures are reported with EXPECT because the
// fatal ASSERT macros only compile in functions returning void, so a caller still gets an image
// after a failed step.
std::unique_ptr<CRasterImage> MakeImage(CTmpFile& tmp, int w, int h, int channels, PlxPoint at = {0, 0}) {
    auto img = std::make_unique<CRasterImage>();
    EXPECT_TRUE(img->Create(&tmp, w, h, channels == 3 ? CImage::kTrueColor : CImage::kGrey));
    for (int c = 0; c < channels; ++c) {
        std::vector<uint8_t> p(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[size_t(y) * size_t(w) + size_t(x)] = PatternAt(x, y, c);
        EXPECT_TRUE(img->GetImgData(c)->Write(p.data(), PlxRect{0, 0, w, h}));
        EXPECT_TRUE(img->GetImgData(c)->FinishPyramid());
    }
    // The rectangle has the size of the pixels, so this only places the image in the document and
    // scales nothing.
    img->SetImageRect(PlxRect{at.x, at.y, at.x + w, at.y + h});
    return img;
}

// Copies a channel at full size into a packed buffer, row after row with no padding: pixel (x, y)
// is at y * width + x, the index the tests use.
std::vector<uint8_t> Channel(const CRasterImage& img, int c) {
    std::vector<uint8_t> v(size_t(img.m_nWidth) * size_t(img.m_nHeight));
    EXPECT_TRUE(img.GetImgData(c)->GetRawRectData(v.data(), PlxRect{0, 0, img.m_nWidth, img.m_nHeight}));
    return v;
}

class Resample : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(tmp.Open(dir.path()));
    }
    // Declared before tmp, so it is destroyed after it: the temporary file object is gone before
    // the folder is removed.
    QTemporaryDir dir;
    CTmpFile tmp;
};

TEST_F(Resample, QuarterTurnsAreExact) {
    // Unequal sides reveal a turn that forgets to swap width and height, and the origin at (100,
    // 50) reveals one that assumes the image sits at (0, 0).
    const int W = 37, H = 23;
    auto src = MakeImage(tmp, W, H, 3, PlxPoint{100, 50});
    struct Case {
        double degrees;
        int outW, outH;
        // Source pixel of output pixel (x, y).
        PlxPoint (*from)(int x, int y, int W, int H);
    };
    // For 90 degrees the output is 23 x 37 and its pixel (0, 0) comes from source pixel (0, 22),
    // the bottom left corner. -270 must give the same picture as 90, and 360 the source itself.
    const Case cases[] = {
        {90, H, W, [](int x, int y, int, int H) { return PlxPoint{y, H - 1 - x}; }},
        {-270, H, W, [](int x, int y, int, int H) { return PlxPoint{y, H - 1 - x}; }},
        {180, W, H, [](int x, int y, int W, int H) { return PlxPoint{W - 1 - x, H - 1 - y}; }},
        {270, H, W, [](int x, int y, int W, int) { return PlxPoint{W - 1 - y, x}; }},
        {360, W, H, [](int x, int y, int, int) { return PlxPoint{x, y}; }},
    };
    for (const Case& k : cases) {
        // Bilinear has to be exact here too: at a quarter turn the sample points should fall on
        // source pixel centres, where one pixel has the full weight and its neighbours none.
        for (auto filter : {ResampleOptions::kBilinear, ResampleOptions::kNearest}) {
            ResampleOptions o;
            o.filter = filter;
            // Starts as an error so that the check for None proves the call wrote its result.
            ResampleError err = ResampleError::TooLarge;
            std::unique_ptr<CRasterImage> out(ResampleAffine(*src, RotationAboutCentre(*src, k.degrees), o, &err));
            ASSERT_NE(out, nullptr) << k.degrees;
            EXPECT_EQ(err, ResampleError::None);
            ASSERT_EQ(out->m_nWidth, k.outW) << k.degrees;
            ASSERT_EQ(out->m_nHeight, k.outH) << k.degrees;
            for (int c = 0; c < 3; ++c) {
                const auto px = Channel(*out, c);
                for (int y = 0; y < k.outH; ++y)
                    for (int x = 0; x < k.outW; ++x) {
                        const PlxPoint s = k.from(x, y, W, H);
                        ASSERT_EQ(px[size_t(y) * size_t(k.outW) + size_t(x)], PatternAt(s.x, s.y, c))
                            << k.degrees << " at " << x << "," << y;
                    }
            }
            // The whole rotated image shows: one mask rectangle over it.
            ASSERT_NE(out->m_pMaskRgn, nullptr);
            // A single rectangle equal to the image rectangle means that no border row or column
            // was lost to rounding.
            const auto rects = out->m_pMaskRgn->Rects();
            ASSERT_EQ(rects.size(), 1u);
            EXPECT_TRUE(rects[0] == out->GetImageRect());
        }
    }
    // The rotation keeps the image's centre where it was (within the half pixel of an odd turn).
    std::unique_ptr<CRasterImage> turned(ResampleAffine(*src, RotationAboutCentre(*src, 90)));
    ASSERT_NE(turned, nullptr);
    EXPECT_NEAR(turned->m_ptCenter.x, src->m_ptCenter.x, 1);
    EXPECT_NEAR(turned->m_ptCenter.y, src->m_ptCenter.y, 1);
}

// Reference bilinear sample in floating point, following the documented rule.
bool Reference(const KAffine& inv, int W, int H, int X0, int Y0, int x, int y, int c, double& value) {
    double fx, fy;
    // Works backwards, from the centre of an output pixel to the source point it shows. X0 and Y0
    // turn output indices into document coordinates.
    inv.Map(X0 + x + 0.5, Y0 + y + 0.5, fx, fy);
    // The upper bounds are exclusive. In this negated form a NaN coordinate also counts as
    // outside. The value is left untouched when the result is false.
    if (!(fx >= 0 && fx < W && fy >= 0 && fy < H))
        return false;
    // Pixel centres lie at half coordinates, so half a pixel is taken off to make whole numbers
    // mean centres. A point at fx = 10.75 gives u = 10.25: three quarters of column 10 and one
    // quarter of column 11.
    const double u = fx - 0.5, v = fy - 0.5;
    // Floor is needed rather than a plain cast, which rounds towards zero. At fx = 0.2, u is -0.3,
    // so ix is -1 and ax is 0.7; a cast would give column 0 and a negative weight.
    const int ix = int(std::floor(u)), iy = int(std::floor(v));
    const double ax = u - ix, ay = v - iy;
    // Neighbours beyond the border repeat the border pixel, so the outer half pixel of the image
    // keeps its colour and does not fade to black.
    auto at = [&](int px, int py) {
        return double(PatternAt(std::clamp(px, 0, W - 1), std::clamp(py, 0, H - 1), c));
    };
    // The four weights add up to 1, so the result stays within 0 to 255.
    value = at(ix, iy) * (1 - ax) * (1 - ay) + at(ix + 1, iy) * ax * (1 - ay) + at(ix, iy + 1) * (1 - ax) * ay +
            at(ix + 1, iy + 1) * ax * ay;
    return true;
}

TEST_F(Resample, ThirtyDegreesBilinearWithinOneOfReference) {
    const int W = 90, H = 61;
    auto src = MakeImage(tmp, W, H, 3);
    KAffine t;
    t.Rotate(30, W / 2.0, H / 2.0);
    std::unique_ptr<CRasterImage> out(ResampleAffine(*src, t));
    ASSERT_NE(out, nullptr);
    // The bounds of the turned rectangle.
    const double cs = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
    // 90 * 0.866 + 61 * 0.5 is about 108.4 wide, and the height comes to about 97.8. The tolerance
    // of 2 leaves room for rounding the bounds to whole pixels.
    EXPECT_NEAR(out->m_nWidth, W * cs + H * sn, 2.0);
    EXPECT_NEAR(out->m_nHeight, W * sn + H * cs, 2.0);
    KAffine inv;
    ASSERT_TRUE(t.Invert(inv));
    const PlxRect r = out->GetImageRect();
    // Both are negative here, since the turned corners reach past the left and top of the source.
    const int X0 = r.left, Y0 = r.top; // the source sits at (0, 0)
    int inside = 0, worst = 0;
    for (int c = 0; c < 3; ++c) {
        const auto px = Channel(*out, c);
        for (int y = 0; y < out->m_nHeight; ++y)
            for (int x = 0; x < out->m_nWidth; ++x) {
                double ref = 0;
                const bool in = Reference(inv, W, H, X0, Y0, x, y, c, ref);
                // A missing mask counts as covering nothing, so it fails the comparison at an
                // inside pixel instead of crashing.
                const bool masked = out->m_pMaskRgn && out->m_pMaskRgn->Contains(X0 + x, Y0 + y);
                // Coverage may differ only for centres within rounding noise of the edge.
                double fx, fy;
                inv.Map(X0 + x + 0.5, Y0 + y + 0.5, fx, fy);
                // Distance from the sample point to the nearest of the four lines that bound the
                // source.
                const double edge = std::min({std::fabs(fx), std::fabs(fx - W), std::fabs(fy), std::fabs(fy - H)});
                if (edge > 1e-6) {
                    ASSERT_EQ(masked, in) << x << "," << y;
                }
                const uint8_t got = px[size_t(y) * size_t(out->m_nWidth) + size_t(x)];
                if (!in) {
                    if (edge > 1e-6) {
                        EXPECT_EQ(got, 0);
                    }
                    continue;
                }
                ++inside;
                // Rounding the difference up keeps the limit strict: 1.0 counts as 1, but 1.01
                // already counts as 2 and fails.
                worst = std::max(worst, int(std::ceil(std::fabs(got - ref))));
            }
    }
    // A turn keeps the area, so about 90 * 61 centres per channel should be inside. Asking for
    // nine tenths of them, 14823 over three channels, keeps the test from passing on an almost
    // empty result.
    EXPECT_GT(inside, W * H * 3 * 9 / 10);
    EXPECT_LE(worst, 1);
}

TEST_F(Resample, ThreadsAndTilesDoNotChangeTheResult) {
    auto src = MakeImage(tmp, 300, 210, 3, PlxPoint{-7, 11});
    KAffine t;
    t.Rotate(17.5, 140, 90);
    t.Scale(1.3, 0.8);
    t.Translate(3.25, -2.5);
    std::unique_ptr<CRasterImage> one;
    // Starting lastDone at -1 accepts a first report of 0 and, with lastTotal at 0, makes the
    // final comparison fail if no report ever came.
    int progressCalls = 0, lastDone = -1, lastTotal = 0;
    {
        ResampleOptions o;
        o.threads = 1;
        o.tileSize = 64;
        // The callback changes plain counters without a lock; it is set only for the run with one
        // thread.
        o.progress = [&](int done, int total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
            ++progressCalls;
        };
        one.reset(ResampleAffine(*src, t, o));
    }
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(lastDone, lastTotal);
    EXPECT_GT(progressCalls, 2);
    for (int threads : {2, 5, 8}) {
        // The sizes cover many small tiles, a size that is no power of two, and one tile larger
        // than the whole output.
        for (int tileSize : {16, 100, 4096}) {
            ResampleOptions o;
            o.threads = threads;
            o.tileSize = tileSize;
            std::unique_ptr<CRasterImage> many(ResampleAffine(*src, t, o));
            ASSERT_NE(many, nullptr);
            ASSERT_EQ(many->m_nWidth, one->m_nWidth);
            ASSERT_EQ(many->m_nHeight, one->m_nHeight);
            EXPECT_TRUE(many->GetImageRect() == one->GetImageRect());
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(Channel(*many, c), Channel(*one, c)) << threads << " threads, tiles " << tileSize;
            ASSERT_NE(many->m_pMaskRgn, nullptr);
            // The rectangle lists are compared, not just the area they cover, so a mask left split
            // along tile borders would fail.
            EXPECT_TRUE(many->m_pMaskRgn->Rects() == one->m_pMaskRgn->Rects());
        }
    }
}

TEST_F(Resample, MaskedSourceKeepsItsMaskThroughTheTransform) {
    // This source is given no mask of its own; the 30 degree turn produces the slanted one that
    // the second transform has to carry over.
    auto src = MakeImage(tmp, 120, 80, 1);
    std::unique_ptr<CRasterImage> turned(ResampleAffine(*src, RotationAboutCentre(*src, 30)));
    ASSERT_NE(turned, nullptr);
    // Shifting the turned image by whole pixels keeps exactly its mask, moved.
    KAffine shift;
    shift.Translate(5, -3);
    std::unique_ptr<CRasterImage> moved(ResampleAffine(*turned, shift));
    ASSERT_NE(moved, nullptr);
    // A copy, so that moving it leaves the mask of the turned image as it is.
    CMaskRgn expected = *turned->m_pMaskRgn;
    expected.Translate(5, -3);
    EXPECT_TRUE(moved->m_pMaskRgn->Rects() == expected.Rects());
    EXPECT_EQ(Channel(*moved, 0), Channel(*turned, 0));
}

TEST_F(Resample, RefusedTransforms) {
    auto src = MakeImage(tmp, 40, 30, 1);
    struct Case {
        KAffine t;
        ResampleError want;
    };
    KAffine flat;
    flat.a = 1;
    flat.b = 2;
    flat.d = 2;
    // 1 * 4 - 2 * 2 is 0.
    flat.e = 4; // collinear rows: no inverse
    KAffine nan;
    nan.c = std::nan("");
    KAffine huge;
    huge.a = 1e7;
    huge.e = 1e7;
    const Case cases[] = {{flat, ResampleError::Singular},
                          {nan, ResampleError::Singular},
                          {huge, ResampleError::TooLarge}};
    for (const Case& k : cases) {
        // Reset for each case, so the code checked below cannot be left over from the case before.
        ResampleError err = ResampleError::None;
        EXPECT_EQ(ResampleAffine(*src, k.t, {}, &err), nullptr);
        EXPECT_EQ(err, k.want);
    }
    // Never created, so it has no pixels; the error must name the source although the transform is
    // a default one.
    CRasterImage empty;
    ResampleError err = ResampleError::None;
    EXPECT_EQ(ResampleAffine(empty, KAffine{}, {}, &err), nullptr);
    EXPECT_EQ(err, ResampleError::NoSource);
}

} // namespace

namespace {
// The pattern as a file the channel reads lazily, counting the pixels it was asked for.
class CountingPattern : public CBlockSource {
public:
    explicit CountingPattern(int c) : m_c(c) {}
    // Fills the output row by row without gaps, with the right and bottom edges of the rectangle
    // exclusive. The first argument is ignored, as each object serves the one channel given to its
    // constructor.
    bool ReadRect(int, const PlxRect& r, uint8_t* out) override {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) *out++ = PatternAt(x, y, m_c);
        // Widened before multiplying. A pixel that is requested twice is counted twice, so the sum
        // measures reading work and not distinct pixels.
        m_read += int64_t(r.Width()) * r.Height();
        return true;
    }
    int64_t m_read = 0;

private:
    int m_c;
};
} // namespace

// A strong shrink (a free transform dragged small, a rectification onto a small triangle)
// reads only the source pixels its output samples, not the whole source under one output tile:
// the pixels are those of the documented sampling, masks included.
TEST_F(Resample, StrongShrinkReadsOnlyWhatItSamples) {
    // 108 million pixels, which are computed on request and never written out by the test.
    const int W = 12000, H = 9000;
    for (const bool masked : {false, true})
        for (const auto filter : {ResampleOptions::kBilinear, ResampleOptions::kNearest}) {
            SCOPED_TRACE(testing::Message() << (masked ? "masked, " : "") << (filter ? "bilinear" : "nearest"));
            CRasterImage src;
            ASSERT_TRUE(src.Create(&tmp, W, H, CImage::kGrey));
            // Shared, so the test can still read the counter after handing the source to the
            // channel.
            auto pixels = std::make_shared<CountingPattern>(0);
            src.GetImgData(0)->SetSource(pixels, 0);
            // The mask keeps the left half and a band across the bottom.
            if (masked) {
                CMaskRgn m;
                // Rows 0 to 7999 keep columns 0 to 5999; rows 8000 to 8999 keep the full width.
                m.GetRegionData({PlxRect{0, 0, W / 2, H - 1000}, PlxRect{0, H - 1000, W, H}});
                src.CreateAndSetMaskRgn(m);
            }
            KAffine t;
            t.Rotate(20, W / 2.0, H / 2.0);
            t.Scale(0.004, 0.004);
            ResampleOptions o;
            o.filter = filter;
            std::unique_ptr<CRasterImage> out(ResampleAffine(src, t, o));
            ASSERT_NE(out, nullptr);
            // About 60 x 55 output pixels, each sampling at most four source pixels: only the
            // store's blocks (128 x 128) that hold them are read from the file, not the whole
            // source under the one output tile.
            const int64_t outPixels = int64_t(out->m_nWidth) * out->m_nHeight;
            // With 60 x 55 output pixels this allows about 216 million pixels, more than the
            // source holds, so at this size the next check, at 54 million, is the tighter one.
            EXPECT_LE(pixels->m_read, outPixels * 4 * 128 * 128);
            EXPECT_LT(pixels->m_read, int64_t(W) * H / 2) << pixels->m_read;

            KAffine inv;
            ASSERT_TRUE(t.Invert(inv));
            const PlxRect r = out->GetImageRect();
            const auto px = Channel(*out, 0);
            int inside = 0, worst = 0;
            for (int y = 0; y < out->m_nHeight; ++y)
                for (int x = 0; x < out->m_nWidth; ++x) {
                    double fx, fy;
                    inv.Map(r.left + x + 0.5, r.top + y + 0.5, fx, fy);
                    // Centres within rounding noise of a pixel edge may go either way.
                    if (std::fabs(fx - std::nearbyint(fx)) < 1e-6 || std::fabs(fy - std::nearbyint(fy)) < 1e-6) continue;
                    // The nearest pixel is the one containing the point, so this is a plain floor
                    // without the half pixel shift of the bilinear rule: fx = 10.75 belongs to
                    // column 10.
                    const int nx = int(std::floor(fx)), ny = int(std::floor(fy));
                    const bool inImage = fx >= 0 && fx < W && fy >= 0 && fy < H;
                    // Coverage depends on the pixel containing the point, for the bilinear filter
                    // as well.
                    const bool in = inImage && (!masked || nx < W / 2 || ny >= H - 1000);
                    const uint8_t got = px[size_t(y) * size_t(out->m_nWidth) + size_t(x)];
                    ASSERT_EQ(out->m_pMaskRgn->Contains(r.left + x, r.top + y), in) << x << "," << y;
                    if (!in) {
                        EXPECT_EQ(got, 0);
                        continue;
                    }
                    ++inside;
                    if (filter == ResampleOptions::kNearest) {
                        EXPECT_EQ(got, PatternAt(nx, ny, 0)) << x << "," << y;
                    } else {
                        double ref = 0;
                        // The reference knows nothing of the mask: neighbours that are masked out
                        // still take part in the blend.
                        ASSERT_TRUE(Reference(inv, W, H, r.left, r.top, x, y, 0, ref));
                        worst = std::max(worst, int(std::ceil(std::fabs(got - ref))));
                    }
                }
            // The turned source fills about 60 percent of its bounds. The mask keeps 60 of the 108
            // million source pixels, which leaves about a third, so half and a quarter are limits
            // with some room.
            EXPECT_GT(inside, out->m_nWidth * out->m_nHeight / (masked ? 4 : 2));
            EXPECT_LE(worst, 1);
        }
}
