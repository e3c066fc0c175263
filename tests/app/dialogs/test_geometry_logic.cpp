// What the geometry and layer dialogs decide, without windows: the rotation angle, canvas-size
// checks and frame proportion, new-layer fields, the rectification points and their transform,
// and the alternate display.
#include "GeometryLogic.h"

#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RotateLogic, AngleRangeAndNoRotation) {
    struct Case {
        const char* text;
        bool ok;
        double angle;
    };
    // Both limits are inclusive: 360 passes and 360.01 does not. Blanks around the number are
    // accepted. The text nan needs its own case because comparisons with NaN are false, so a plain
    // test for being out of range would let it through.
    const Case cases[] = {{"30", true, 30},    {"-360", true, -360}, {"360", true, 360}, {"360.01", false, 0},
                          {"-400", false, 0},  {"abc", false, 0},    {"", false, 0},     {"nan", false, 0},
                          {" 12.5 ", true, 12.5}};
    for (const Case& c : cases) {
        double a = -1;
        EXPECT_EQ(rotatelogic::ParseAngle(QString::fromLatin1(c.text), a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(a, c.angle);
        }
    }
    EXPECT_TRUE(rotatelogic::IsNoRotation(0));
    // The limit is 0.0000001 and is exclusive: 0.00000009 of either sign counts as no rotation,
    // the limit itself does not. A full turn of 360 is still treated as a rotation, while NaN is
    // treated as none.
    EXPECT_TRUE(rotatelogic::IsNoRotation(0.00000009));
    EXPECT_TRUE(rotatelogic::IsNoRotation(-0.00000009));
    EXPECT_FALSE(rotatelogic::IsNoRotation(0.0000001));
    EXPECT_FALSE(rotatelogic::IsNoRotation(360));
    EXPECT_TRUE(rotatelogic::IsNoRotation(std::nan("")));
}

// Fields not set here, such as layerCount and keepRatio, keep their defaults. The ratio test below
// relies on keepRatio being on from the start.
CanvasSizeValues Values(float canvasW, float canvasH, float frameW, float frameH, int imageW, int imageH) {
    CanvasSizeValues v;
    v.canvasWidth = canvasW;
    v.canvasHeight = canvasH;
    v.frameWidth = frameW;
    v.frameHeight = frameH;
    v.imageWidth = imageW;
    v.imageHeight = imageH;
    return v;
}

TEST(CanvasSizeLogicTest, ChecksInOrder) {
    struct Case {
        CanvasSizeValues v;
        CanvasSizeLogic::Check want;
    };
    // The proportion check works on the difference of the two ratios in whole hundredths, cut
    // towards zero. For a 400 x 200 image, ratio 2, a frame of 100 x 50.01 gives 1.9996, or -0.04
    // hundredths, cut to 0: equal. With 50.3 the ratio is 1.9881, or -1.19, cut to -1: a resample
    // is needed.
    const Case cases[] = {
        {Values(200, 100, 200, 100, 400, 200), CanvasSizeLogic::Ok},             // frame as wide as canvas
        {Values(200, 100, 200.01f, 100.005f, 400, 200), CanvasSizeLogic::CanvasTooNarrow},
        {Values(200, 100, 150, 100.02f, 400, 200), CanvasSizeLogic::CanvasTooLow},
        {Values(300, 300, 100, 50.01f, 400, 200), CanvasSizeLogic::Ok},          // within a hundredth
        {Values(300, 300, 100, 50.3f, 400, 200), CanvasSizeLogic::NeedsResample}, // trunc(-1.19) = -1
        {Values(300, 300, 100, 51, 400, 200), CanvasSizeLogic::NeedsResample},
        {Values(300, 300, 100, 0, 400, 200), CanvasSizeLogic::BadFrame},         // zero frame height
        {Values(300, 300, 0, 10, 400, 200), CanvasSizeLogic::BadFrame},
        {Values(300, 300, 100, 50, 400, 0), CanvasSizeLogic::NeedsResample},     // image without height
        {Values(std::nanf(""), 300, 100, 50, 400, 200), CanvasSizeLogic::BadFrame},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanvasSizeLogic(c.v).Validate(), c.want) << c.v.frameWidth << " x " << c.v.frameHeight;
    EXPECT_FALSE(CanvasSizeLogic::ProportionsDiffer(100, 50.001, 400, 200));
}

TEST(CanvasSizeLogicTest, KeepRatioAndResampledSize) {
    CanvasSizeValues v = Values(300, 300, 80, 40, 400, 200);
    v.layerCount = 2;
    CanvasSizeLogic logic(v);
    EXPECT_DOUBLE_EQ(logic.Aspect(), 2.0);
    EXPECT_FALSE(logic.KeepRatioEditable()); // greyed with several layers, still applied
    // With the image's ratio of 2, a new width of 100 sets the height to 100 / 2 = 50, and a new
    // height of 30 sets the width to 30 * 2 = 60.
    logic.FrameWidthChanged(100);
    EXPECT_FLOAT_EQ(logic.Values().frameHeight, 50);
    logic.FrameHeightChanged(30);
    EXPECT_FLOAT_EQ(logic.Values().frameWidth, 60);
    // Values() gives access to the logic's own state, so this switches the coupling off. The width
    // change after it leaves the height at the 30 entered before.
    logic.Values().keepRatio = false;
    logic.FrameWidthChanged(10);
    EXPECT_FLOAT_EQ(logic.Values().frameHeight, 30);
    // An image without height does not divide by zero.
    EXPECT_DOUBLE_EQ(CanvasSizeLogic(Values(1, 1, 1, 1, 10, 0)).Aspect(), 1.0);

    int w = 0, h = 0;
    // Frame wider than the image: the width grows from the height.
    ASSERT_TRUE(CanvasSizeLogic::ResampledSize(300, 100, 400, 200, w, h));
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 200);
    // Frame taller: the height grows from the width.
    ASSERT_TRUE(CanvasSizeLogic::ResampledSize(100, 100, 400, 200, w, h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 400);
    EXPECT_FALSE(CanvasSizeLogic::ResampledSize(100, 0, 400, 200, w, h));
    // The ratio here is 1e12, which would ask for a width of 2e14 pixels. That does not fit an
    // int, so the call must report failure; a zero frame height is refused as well.
    EXPECT_FALSE(CanvasSizeLogic::ResampledSize(1e9, 1e-3, 400, 200, w, h));
}

TEST(NewLayerLogic, FieldsAndDefaultName) {
    unsigned op = 0;
    // Ten characters are the longest name accepted, eleven are refused. The second field must be a
    // whole number from 0 to 255, and op is read just after a successful call.
    EXPECT_TRUE(newlayerlogic::Validate(QStringLiteral("0123456789"), QStringLiteral("255"), op));
    EXPECT_EQ(op, 255u);
    EXPECT_FALSE(newlayerlogic::Validate(QStringLiteral("01234567890"), QStringLiteral("1"), op));
    EXPECT_FALSE(newlayerlogic::Validate(QStringLiteral("a"), QStringLiteral("256"), op));
    EXPECT_FALSE(newlayerlogic::Validate(QStringLiteral("a"), QStringLiteral("-1"), op));
    EXPECT_FALSE(newlayerlogic::Validate(QStringLiteral("a"), QStringLiteral("x"), op));
    EXPECT_EQ(newlayerlogic::DefaultVectorLayerName(QStringLiteral("Vector layer"), 0),
              QStringLiteral("< Vector layer-0 >"));
}

TEST(RectifyLogic, WorkedExampleGivesTheAffine) {
    // Target points (10, 10), (110, 10), (10, 60) land on reference points (20, 30),
    // (20, 130), (-30, 30): a quarter turn with a shift, x' = -y + 30, y' = x + 20.
    RectifyPoints p;
    const PlxPoint ref[3] = {{20, 30}, {20, 130}, {-30, 30}};
    const PlxPoint tgt[3] = {{10, 10}, {110, 10}, {10, 60}};
    for (const PlxPoint& r : ref)
        EXPECT_EQ(p.AddPoint(&r, 2), RectifyPoints::Added);
    for (const PlxPoint& t : tgt)
        EXPECT_EQ(p.AddPoint(&t, 3), RectifyPoints::Added);
    EXPECT_EQ(p.m_nReference, 2);
    EXPECT_EQ(p.m_nTarget, 3);
    EXPECT_EQ(p.m_nStage, 2);
    EXPECT_EQ(p.m_nCount, 6);
    KAffine t;
    ASSERT_EQ(p.Compute(t), RectifyPoints::Ok);
    // Map computes x' = a * x + b * y + c and y' = d * x + e * y + f. For target (110, 10) that is
    // -10 + 30 = 20 and 110 + 20 = 130, the second reference point.
    EXPECT_NEAR(t.a, 0, 1e-12);
    EXPECT_NEAR(t.b, -1, 1e-12);
    EXPECT_NEAR(t.c, 30, 1e-9);
    EXPECT_NEAR(t.d, 1, 1e-12);
    EXPECT_NEAR(t.e, 0, 1e-12);
    EXPECT_NEAR(t.f, 20, 1e-9);
    for (int i = 0; i < 3; ++i) {
        double x, y;
        t.Map(tgt[i].x, tgt[i].y, x, y);
        EXPECT_NEAR(x, ref[i].x, 1e-9);
        EXPECT_NEAR(y, ref[i].y, 1e-9);
    }
    const QStringList texts = p.PointTexts();
    // Six points with two coordinates each give 12 texts, reference points first. Index 5 is the y
    // of the third reference point, and index 6 the x of the first target point.
    ASSERT_EQ(texts.size(), 12);
    EXPECT_EQ(texts[0], QStringLiteral("20.000000"));
    EXPECT_EQ(texts[5], QStringLiteral("30.000000"));
    EXPECT_EQ(texts[6], QStringLiteral("10.000000"));
    EXPECT_EQ(p.ReferenceNumberText(), QStringLiteral("2"));
    EXPECT_EQ(p.TargetNumberText(), QStringLiteral("3"));

    // A point on a third layer is refused; a fourth reference point makes the count wrong.
    const PlxPoint q{1, 1};
    EXPECT_EQ(p.AddPoint(&q, 4), RectifyPoints::ThirdLayer);
    EXPECT_EQ(p.m_nCount, 6);
    EXPECT_EQ(p.AddPoint(nullptr, 2), RectifyPoints::NoPoint);
    EXPECT_EQ(p.AddPoint(&q, 2), RectifyPoints::Added);
    EXPECT_EQ(p.Compute(t), RectifyPoints::NotEnough);
    // Takes the last point of layer 2 away, the extra reference point, although target points were
    // added in between. With three on each side again, Compute succeeds.
    p.RemoveLastPoint(2);
    EXPECT_EQ(p.Compute(t), RectifyPoints::Ok);
}

TEST(RectifyLogic, CollinearOrCoincidentPointsAreRefused) {
    struct Case {
        PlxPoint ref[3], tgt[3];
    };
    const Case cases[] = {
        {{{0, 0}, {10, 10}, {20, 20}}, {{0, 0}, {10, 0}, {0, 10}}},   // reference on one line
        {{{0, 0}, {10, 0}, {0, 10}}, {{5, 5}, {5, 5}, {9, 1}}},       // two target points coincide
        {{{0, 0}, {10, 0}, {0, 10}}, {{3, 3}, {3, 3}, {3, 3}}},       // all coincide
    };
    // Three points on a line, or fewer than three distinct ones, do not fix an affine transform.
    // The cases put the fault once on the reference side and twice on the target side, so both
    // triangles have to be tested.
    for (const Case& c : cases) {
        RectifyPoints p;
        for (const PlxPoint& r : c.ref)
            p.AddPoint(&r, 1);
        for (const PlxPoint& t : c.tgt)
            p.AddPoint(&t, 2);
        KAffine out;
        EXPECT_EQ(p.Compute(out), RectifyPoints::Degenerate);
    }
    RectifyPoints empty;
    KAffine out;
    EXPECT_EQ(empty.Compute(out), RectifyPoints::NotEnough);
    // The list keeps its 12 entries with no points set, each an empty text, so a dialog can fill
    // its fields by index without checking the length.
    EXPECT_EQ(empty.PointTexts(), QStringList(QVector<QString>(12)));
}

TEST(AlternateShowLogicTest, SwipeFlickerTickAndClose) {
    QTemporaryDir dir;
    CImageManager mgr;
    mgr.SetTmpFolder(dir.path());
    // Builds two layers of two images each. Layer 0 serves as the background and layer 1 as the
    // top layer, and having two images shows that a setting reaches each image of the layer.
    for (int i = 0; i < 2; ++i) {
        auto* layer = new CImageLayer;
        for (int k = 0; k < 2; ++k) {
            auto* img = new CRasterImage;
            ASSERT_TRUE(img->Create(mgr.GetTmpFileObJ(), 20, 10, CImage::kGrey));
            layer->AddRasterImage(img);
        }
        mgr.AddLayer(layer);
    }
    auto* top = static_cast<CImageLayer*>(mgr.GetLayer(1));
    AlternateShowLogic a;
    a.m_nMode = AlternateShowLogic::Vertical;
    a.m_nRatio = 30;
    ASSERT_TRUE(a.Apply(mgr));
    // A ratio of 30 in vertical mode shows 30 / 100 = 0.3 of the height and leaves the width
    // whole.
    for (CRasterImage* r : top->m_rasterImages) {
        EXPECT_DOUBLE_EQ(r->m_dShowFractionX, 1.0);
        EXPECT_DOUBLE_EQ(r->m_dShowFractionY, 0.3);
    }
    a.m_nMode = AlternateShowLogic::Flicker;
    // Each Apply in flicker mode turns the top layer's visibility over: the first hides it, the
    // second shows it. It also sets the share left by the swipe back to 1.
    a.Apply(mgr);
    EXPECT_FALSE(top->m_bVisible);
    a.Apply(mgr);
    EXPECT_TRUE(top->m_bVisible);
    EXPECT_DOUBLE_EQ(top->m_rasterImages[0]->m_dShowFractionY, 1.0);

    // The automatic swipe bounces between 0 and 100 in steps of 5; the direction is kept.
    AlternateShowLogic::s_bRising = true;
    AlternateShowLogic s;
    s.m_nRatio = 90;
    s.Tick();
    s.Tick();
    EXPECT_EQ(s.m_nRatio, 100);
    EXPECT_FALSE(AlternateShowLogic::s_bRising);
    s.Tick();
    EXPECT_EQ(s.m_nRatio, 95);
    AlternateShowLogic again; // a new opening continues downwards
    again.m_nRatio = 5;
    again.Tick();
    EXPECT_EQ(again.m_nRatio, 0);
    EXPECT_TRUE(AlternateShowLogic::s_bRising);

    // The arguments are the scroll code, the current position and the thumb position. A line step
    // moves by 1 and stops at 0, a page step leaves the position alone, and dragging takes the
    // thumb position.
    EXPECT_EQ(AlternateShowLogic::SliderPosition(AlternateShowLogic::LineLeft, 0, 0), 0);
    EXPECT_EQ(AlternateShowLogic::SliderPosition(AlternateShowLogic::LineRight, 50, 0), 51);
    EXPECT_EQ(AlternateShowLogic::SliderPosition(AlternateShowLogic::PageLeft, 50, 0), 50);
    EXPECT_EQ(AlternateShowLogic::SliderPosition(AlternateShowLogic::ThumbTrack, 50, 70), 70);
    EXPECT_EQ(AlternateShowLogic::SliderPosition(AlternateShowLogic::Right, 50, 0), 100);

    // Closing leaves the top layer visible and whole, whatever the mode.
    for (int mode : {0, 1, 2}) {
        AlternateShowLogic c;
        c.m_nMode = mode;
        c.m_nRatio = 20;
        // Apply first leaves the layer partly shown or hidden according to the mode, so that Close
        // has something to undo.
        c.Apply(mgr);
        c.Close(mgr);
        EXPECT_TRUE(top->m_bVisible) << mode;
        EXPECT_DOUBLE_EQ(top->m_rasterImages[1]->m_dShowFractionX, 1.0);
        EXPECT_DOUBLE_EQ(top->m_rasterImages[1]->m_dShowFractionY, 1.0);
    }

    // Nudging moves the active image layer, never the background.
    mgr.m_nActiveLayer = 0;
    EXPECT_FALSE(AlternateShowLogic::Nudge(mgr, 1, 0));
    mgr.m_nActiveLayer = 1;
    // The rectangle is copied by value, so it still holds the old position once the layer has
    // moved.
    const PlxRect before = top->m_rasterImages[0]->GetImageRect();
    EXPECT_TRUE(AlternateShowLogic::Nudge(mgr, -1, 2));
    const PlxRect after = top->m_rasterImages[0]->GetImageRect();
    EXPECT_EQ(after.left, before.left - 1);
    EXPECT_EQ(after.top, before.top + 2);
}

} // namespace
