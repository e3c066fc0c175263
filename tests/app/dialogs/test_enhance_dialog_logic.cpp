// The enhancement dialogs without windows: the preview shows what OK applies, the parameters
// are clamped, and the curve editor follows its press, drag and mode rules.
#include "EnhanceDialogLogic.h"

#include "ImageEnhance.h"
#include "ImgData.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Table = std::array<int32_t, 256>;

std::unique_ptr<CRasterImage> MakeImage(CTmpFile& tmp, int w, int h, int n) {
    auto img = std::make_unique<CRasterImage>();
    if (n == 3 ? !img->Create(&tmp, w, h, CImage::kTrueColor) : !img->NewAndInitImgData(&tmp, w, h, n))
        return nullptr;
    for (int c = 0; c < n; ++c) {
        std::vector<uint8_t> b(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b[size_t(y * w + x)] = uint8_t((x * 7 + y * 3 + c * 60) ^ (x * y));
        img->GetImgData(c)->Write(b.data(), PlxRect{0, 0, w, h});
        img->GetImgData(c)->FinishPyramid();
    }
    return img;
}

} // namespace

TEST(EnhancePreview, FitsTheFrameAndShowsWhatOkApplies) {
    QTemporaryDir dir;
    CTmpFile tmp;
    ASSERT_TRUE(tmp.Open(dir.path()));
    auto wide = MakeImage(tmp, 400, 100, 3);
    CEnhancePreview p;
    ASSERT_TRUE(p.Build(wide.get(), 110, 99));
    EXPECT_EQ(p.Width(), 110);
    EXPECT_EQ(p.Height(), 27);
    EXPECT_EQ(p.Y(), 36);
    EXPECT_EQ(p.BandCount(), 3);
    auto tall = MakeImage(tmp, 100, 400, 1);
    ASSERT_TRUE(p.Build(tall.get(), 110, 99));
    EXPECT_EQ(p.Width(), 24);
    EXPECT_EQ(p.Height(), 99);
    EXPECT_EQ(p.X(), 43);
    EXPECT_EQ(p.BandCount(), 1);

    // Every dialog job on the preview equals the band routine on the preview bands, band 2 red.
    ASSERT_TRUE(p.Build(wide.get(), 110, 99));
    CSharpenLogic sharpen;
    sharpen.SetPosition(250);
    CHueSaturationLogic hls;
    hls.SetHue(90);
    hls.SetLightness(10);
    CCurveStretchLogic curve;
    curve.Press(255, 250);
    curve.Move(255, 128);
    for (const EnhanceJob& job : {sharpen.Job(), hls.Job(), curve.Job()}) {
        const std::vector<uint8_t> rgb = p.Render(job);
        const int w = p.Width(), h = p.Height();
        std::vector<uint8_t> b0 = p.Band(0), b1 = p.Band(1), b2 = p.Band(2);
        const CImageEnhance::RowProgress none;
        if (job.kind == EnhanceKind::HueSaturation) {
            CImageEnhance::AdjustHls(b2.data(), b1.data(), b0.data(), w, h, 90, 10, 0, none);
        } else {
            for (auto* b : {&b0, &b1, &b2}) {
                std::vector<uint8_t> src = *b;
                if (job.kind == EnhanceKind::Sharpen)
                    CImageEnhance::Sharpen(b->data(), src.data(), w, h, 2.5, none);
                else
                    CImageEnhance::ApplyLut(b->data(), w, h, curve.Table().data(), none);
            }
        }
        for (size_t i = 0; i < size_t(w * h); ++i) {
            ASSERT_EQ(rgb[3 * i], b2[i]);
            ASSERT_EQ(rgb[3 * i + 1], b1[i]);
            ASSERT_EQ(rgb[3 * i + 2], b0[i]);
        }
    }
    // A one-band raster: lightness alone, the same band in all three bytes.
    ASSERT_TRUE(p.Build(tall.get(), 110, 99));
    hls.SetSaturation(80);
    const std::vector<uint8_t> rgb = p.Render(hls.Job());
    std::vector<uint8_t> g = p.Band(0);
    CImageEnhance::Lighten(g.data(), p.Width(), p.Height(), 10, nullptr);
    for (size_t i = 0; i < g.size(); ++i) {
        ASSERT_EQ(rgb[3 * i], g[i]);
        ASSERT_EQ(rgb[3 * i + 2], g[i]);
    }
    // Nothing to preview.
    EXPECT_FALSE(p.Build(nullptr, 110, 99));
    EXPECT_FALSE(p.IsBuilt());
    EXPECT_TRUE(p.Render(hls.Job()).empty());
    EXPECT_FALSE(p.Build(wide.get(), 0, 99));
}

TEST(EnhanceDialogLogic, ParametersAreClamped) {
    CSharpenLogic s;
    EXPECT_EQ(s.StrengthText(), "1.00");
    s.SetPosition(5000);
    EXPECT_EQ(s.Position(), 1600);
    EXPECT_EQ(s.StrengthText(), "16.00");
    s.SetPosition(123);
    EXPECT_EQ(s.Job().sharpen, double(1.23f));
    CEdgeEnhanceLogic e;
    EXPECT_EQ(e.Kind(), kEdgeLaplace);
    e.SetKind(4);
    e.SetKind(9);
    EXPECT_EQ(e.Job().edgeKind, kEdgeSobel);
    CHueSaturationLogic h;
    h.SetHue(-400);
    h.SetSaturation(101);
    h.SetLightness(-101);
    EXPECT_EQ(h.Job().hue, -180);
    EXPECT_EQ(h.Job().saturation, 100);
    EXPECT_EQ(h.Job().lightness, -100);
}

TEST(CurveStretch, TwoPointsAndEndPointMoves) {
    CCurveStretchLogic c;
    EXPECT_EQ(c.Table(), EnhanceJob::IdentityCurve());
    // Moving the last point to (255, 128) halves every output.
    c.Press(255, 250);
    EXPECT_EQ(c.Selected(), 1);
    c.Move(255, 128);
    c.Release(255, 128);
    for (int x = 0; x < 255; ++x) ASSERT_EQ(c.Table()[size_t(x)], x * 128 / 255) << x;
    EXPECT_EQ(c.Table()[255], 128);
    // A press farther than 40 from the curve neither adds nor selects.
    const auto pts = c.Points();
    c.Press(100, 200);
    EXPECT_EQ(c.Points(), pts);
    EXPECT_EQ(c.Selected(), -1);
    c.Release(100, 200);
    // Dragging the first point right of the second leaves it 5 left of it.
    CCurveStretchLogic d;
    d.Press(120, 120);
    d.Release(120, 120);
    ASSERT_EQ(d.Points().size(), 3u);
    d.Press(2, 2);
    EXPECT_EQ(d.Selected(), 0);
    d.Move(200, 10);
    EXPECT_EQ(d.Points()[0], (CCurveStretchLogic::Point{115, 10}));
    // Positions outside the box come to its edge.
    d.Move(-50, 400);
    EXPECT_EQ(d.Points()[0], (CCurveStretchLogic::Point{0, 255}));
    d.Release(0, 0);
}

TEST(CurveStretch, InteriorPointsAddMoveAndDelete) {
    CCurveStretchLogic c;
    // Three points: a parabola through them.
    c.Press(100, 130);
    c.Release(100, 130);
    ASSERT_EQ(c.Points().size(), 3u);
    EXPECT_EQ(c.Table()[0], 0);
    EXPECT_EQ(c.Table()[100], 130);
    EXPECT_EQ(c.Table()[255], 255);
    // Four or more: the spline passes every point within one grey level, flat outside the ends.
    c.Press(200, 215);
    c.Release(200, 215);
    c.Press(50, 70);
    c.Release(50, 70);
    ASSERT_EQ(c.Points().size(), 5u);
    for (const auto& p : c.Points()) EXPECT_NEAR(c.Table()[size_t(p.x)], p.y, 1) << p.x;
    // Dragging an interior point past its neighbour deletes it; the rest of the drag moves nothing.
    c.Press(100, 130);
    EXPECT_EQ(c.Selected(), 2);
    c.Move(210, 130);
    EXPECT_EQ(c.Points().size(), 4u);
    const auto after = c.Points();
    c.Move(150, 150);
    EXPECT_EQ(c.Points(), after);
    c.Release(150, 150);
    // Fifteen points at most: a further press moves the nearest interior point instead.
    CCurveStretchLogic f;
    for (int i = 1; i <= 13; ++i) {
        f.Press(i * 18, i * 18 + 3);
        f.Release(i * 18, i * 18 + 3);
    }
    ASSERT_EQ(f.Points().size(), 15u);
    f.Press(100, 110);
    EXPECT_EQ(f.Points().size(), 15u);
    EXPECT_EQ(f.Points()[size_t(f.Selected())], (CCurveStretchLogic::Point{100, 110}));
    f.Release(100, 110);
    for (size_t i = 1; i < f.Points().size(); ++i) EXPECT_LE(f.Points()[i - 1].x, f.Points()[i].x);
}

TEST(CurveStretch, PointsAboveEachOtherDoNotDivideByZero) {
    CCurveStretchLogic c;
    // A press right above a point, farther than 3 from it, adds a point with the same x.
    c.Press(100, 100);
    c.Release(100, 100);
    c.Press(100, 120);
    c.Release(100, 120);
    ASSERT_EQ(c.Points().size(), 4u);
    EXPECT_EQ(c.Points()[1].x, c.Points()[2].x);
    for (int32_t v : c.Table()) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255);
    }
    // The same with three points: the parabola has no solution, straight lines stand in.
    CCurveStretchLogic p;
    p.Press(0, 30);
    p.Release(0, 30);
    p.Press(3, 0); // first point picked again
    p.Release(3, 0);
    for (int32_t v : p.Table()) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255);
    }
}

TEST(CurveStretch, FreehandThenBackToNinePoints) {
    CCurveStretchLogic c;
    c.SetFreehandMode();
    EXPECT_TRUE(c.FreehandMode());
    c.Press(10, 200);
    c.Move(60, 100);
    c.Release(60, 100);
    EXPECT_EQ(c.Table()[10], 200);
    EXPECT_EQ(c.Table()[35], 150);
    EXPECT_EQ(c.Table()[60], 100);
    const Table drawn = c.Table();
    c.SetCurveMode();
    ASSERT_EQ(c.Points().size(), 9u);
    const int xs[] = {0, 31, 63, 95, 127, 159, 191, 223, 255};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(c.Points()[i].x, xs[i]);
        EXPECT_EQ(c.Points()[i].y, drawn[size_t(xs[i])]);
    }
    EXPECT_EQ(c.Job().curve, c.Table());
    // Outside the box in free-hand mode: the edge, never past the table.
    c.SetFreehandMode();
    c.Press(-20, 999);
    c.Move(400, -3);
    c.Release(400, -3);
    EXPECT_EQ(c.Table()[0], 255);
    EXPECT_EQ(c.Table()[255], 0);
}
