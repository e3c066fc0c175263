// Drawing layers into an offscreen image at several zooms, with opacity, hidden and removed
// layers and the stroke hook; the new-canvas sequence and the layer getters.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include "PlxDrawCancelTestHook.h"
#include "PlxScaleDraw.h"

#include "test_util.h"

namespace {

class Draw : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        m.SetTmpFolder(dir.path());
        ASSERT_NE(m.GetTmpFileObJ(), nullptr);
    }
    QImage Render(int w, int h, double zoom, QRect area = QRect()) {
        QImage out(w, h, QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter p(&out);
        m.Draw(p, area.isNull() ? QRect(0, 0, w, h) : area, zoom);
        return out;
    }
    QTemporaryDir dir;
    CImageManager m;
};

// Blocks of 4 x 4 pixels of one colour, so every reduction by 4 is exact.
CRasterImage* BlockImage(CTmpFile* tmp, int w, int h) {
    auto* img = new CRasterImage;
    EXPECT_TRUE(img->Create(tmp, w, h, CImage::kTrueColor));
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v[size_t(y) * size_t(w) + size_t(x)] = uint8_t((x / 4) * 20 + (y / 4) * 3 + c * 50);
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
        img->GetImgData(c)->FinishPyramid();
    }
    return img;
}

TEST_F(Draw, ExpectedPixelsAtZoomOneQuarterAndFour) {
    // Large enough that a quarter-size view comes from a reduced level.
    CRasterImage* img = BlockImage(m.GetTmpFileObJ(), 520, 300);
    OneLayerDocument(m, img);
    ASSERT_GE(img->GetImgData(0)->GetLevelCount(), 3);

    QImage z1 = Render(520, 300, 1.0);
    for (int y = 0; y < 300; y += 37)
        for (int x = 0; x < 520; x += 41) ASSERT_EQ(z1.pixel(x, y), img->PixelAt(x, y)) << x << "," << y;

    QImage zq = Render(130, 75, 0.25);
    for (int y = 0; y < 75; y += 7)
        for (int x = 0; x < 130; x += 9) ASSERT_EQ(zq.pixel(x, y), img->PixelAt(x * 4, y * 4)) << x << "," << y;

    // Zoom 4, showing a window of the canvas away from its corner (the painter is moved
    // so that zoomed canvas point (800, 400) lands at the image's corner).
    QImage z4(200, 120, QImage::Format_RGB32);
    z4.fill(Qt::black);
    {
        QPainter p(&z4);
        p.translate(-800, -400);
        m.Draw(p, QRect(800, 400, 200, 120), 4.0);
    }
    for (int y = 0; y < 120; y += 5)
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ(z4.pixel(x, y), img->PixelAt((800 + x) / 4, (400 + y) / 4)) << x << "," << y;
}

TEST_F(Draw, LayersBottomFirstWithOpacityAndFlags) {
    CRasterImage* bg = MakePatternImage(m.GetTmpFileObJ(), 40, 30, CImage::kGrey);
    OneLayerDocument(m, bg);
    for (int c = 0; c < 1; ++c) {
        std::vector<uint8_t> v(40 * 30, 0);
        bg->GetImgData(c)->Write(v.data(), PlxRect{0, 0, 40, 30});
        bg->GetImgData(c)->FinishPyramid();
    }
    auto* top = new CRasterImage;
    ASSERT_TRUE(top->Create(m.GetTmpFileObJ(), 10, 10, CImage::kGrey));
    std::vector<uint8_t> white(100, 255);
    top->GetImgData(0)->Write(white.data(), PlxRect{0, 0, 10, 10});
    top->GetImgData(0)->FinishPyramid();
    top->SetImageRect(PlxRect{5, 5, 15, 15});
    auto* l = new CImageLayer;
    l->m_nOpacity = 128;
    l->AddRasterImage(top);
    m.AddLayer(l);

    QImage out = Render(40, 30, 1.0);
    EXPECT_EQ(qRed(out.pixel(2, 2)), 0);
    EXPECT_NEAR(qRed(out.pixel(10, 10)), 128, 2);
    EXPECT_EQ(qRed(out.pixel(20, 20)), 0);

    l->m_bVisible = false;
    EXPECT_EQ(qRed(Render(40, 30, 1.0).pixel(10, 10)), 0);
    l->m_bVisible = true;
    l->m_bRemoved = true;
    EXPECT_EQ(qRed(Render(40, 30, 1.0).pixel(10, 10)), 0);
    l->m_bRemoved = false;
    l->m_nOpacity = 255;
    EXPECT_EQ(qRed(Render(40, 30, 1.0).pixel(10, 10)), 255);

    // Live strokes go through the hook, over the layer's pixels.
    int calls = 0;
    CQlvLayer::s_drawPaintShape = [&](CPaintShape* s, QPainter& p, const QRectF&, double zoom) {
        ++calls;
        EXPECT_EQ(s, reinterpret_cast<CPaintShape*>(0x10));
        p.fillRect(QRectF(0, 0, 3 * zoom, 3 * zoom), Qt::red);
    };
    l->AddPaintShape(reinterpret_cast<CPaintShape*>(0x10));
    out = Render(40, 30, 1.0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.pixel(1, 1), qRgb(255, 0, 0));
    l->SetPTToolsUnvisible();
    CQlvLayer::s_drawPaintShape = nullptr;

    // A mask limits the drawn pixels.
    CMaskRgn mask;
    mask.GetRegionData({PlxRect{5, 5, 8, 15}});
    top->CreateAndSetMaskRgn(mask);
    out = Render(40, 30, 1.0);
    EXPECT_EQ(qRed(out.pixel(6, 10)), 255);
    EXPECT_EQ(qRed(out.pixel(12, 10)), 0);
}

TEST_F(Draw, PalettedAndDisplayTables) {
    auto* img = new CRasterImage;
    ASSERT_TRUE(img->Create(m.GetTmpFileObJ(), 4, 1, CImage::kFalseColor));
    img->m_palette[3] = PlxPaletteEntry{10, 20, 30};
    uint8_t v[4] = {3, 3, 0, 0};
    img->GetImgData(0)->Write(v, PlxRect{0, 0, 4, 1});
    OneLayerDocument(m, img);
    QImage out = Render(4, 1, 1.0);
    EXPECT_EQ(out.pixel(0, 0), qRgb(10, 20, 30));
    img->GetTable(0)[0] = 3; // display table maps 0 to entry 3
    out = Render(4, 1, 1.0);
    EXPECT_EQ(out.pixel(3, 0), qRgb(10, 20, 30));
}

TEST_F(Draw, NewCanvasSequenceAndGetters) {
    EXPECT_EQ(m.GetActiveLayer(), nullptr);
    EXPECT_EQ(m.GetActiveImageLayer(), nullptr);
    EXPECT_EQ(m.GetBackRasterImageInActiveLayer(), nullptr);
    EXPECT_EQ(m.GetActiveLayerType(), -1);

    // New canvas of 300 x 600 filled with RGB(10, 20, 30) in strips of 256 rows.
    const int w = 300, h = 600;
    auto* img = new CRasterImage;
    ASSERT_TRUE(img->CreateChannel(m.GetTmpFileObJ(), 3, w, h));
    std::vector<uint8_t> strip(size_t(w) * 256);
    const uint8_t fill[3] = {30, 20, 10};
    for (int c = 0; c < 3; ++c) {
        std::fill(strip.begin(), strip.end(), fill[c]);
        for (int i = 0; 256 * i < h; ++i)
            ASSERT_TRUE(img->GetImgData(c)->WritePBottom(strip.data(), PlxRect{0, 256 * i, w, std::min(256 * i + 256, h)}));
        ASSERT_TRUE(img->GetImgData(c)->FinishPyramid());
    }
    img->CreateImgChannelInfoStruct(3);
    img->SetImageRect(PlxRect{0, 0, w, h});
    EXPECT_EQ(img->m_ptCenter, (PlxPoint{149, 299}));
    EXPECT_EQ(img->m_desc.m_nRight, w - 1);
    EXPECT_EQ(img->m_desc.m_nChannels, 3);
    EXPECT_EQ(img->PixelAt(299, 599), qRgb(10, 20, 30));
    uint32_t hist[256];
    EXPECT_EQ(img->GetImgData(0)->GetHistogram(hist), uint64_t(w) * h);
    EXPECT_EQ(hist[30], uint32_t(w * h));

    auto* layer = new CImageLayer;
    layer->m_strName = QStringLiteral("Background");
    layer->AddRasterImage(img);
    EXPECT_EQ(m.AddLayer(layer), 0);
    m.SetCanvasSize(w, h, 2835);
    EXPECT_EQ(m.GetActiveImageLayer(), layer);
    EXPECT_EQ(m.GetBackRasterImageInActiveLayer(), img);
    EXPECT_EQ(m.GetActiveLayerType(), 0);
    float mm[6];
    m.GetFrameCanvasSize(mm);
    EXPECT_NEAR(mm[0], 300 * 1000.0 / 2835, 0.01);
    layer->m_bVisible = false;
    EXPECT_EQ(m.GetActiveImageLayer(), nullptr);
    EXPECT_EQ(m.GetHideActImgLayer(), layer);
    layer->m_bVisible = true;

    auto* vl = new CVectorLayer;
    m.m_nActiveLayer = m.AddLayer(vl);
    EXPECT_EQ(m.GetActiveLayerType(), 1);
    EXPECT_EQ(m.GetActiveImageLayer(), nullptr);
    EXPECT_EQ(m.GetTopImageLayerHideandShow(), layer);
    EXPECT_FALSE(m.IsAtleast2RasterImageLayers());
    EXPECT_EQ(m.m_registry.Get<CQlvLayer>(vl->m_id, PlxObjKind::Layer), vl);
    EXPECT_EQ(m.m_registry.Get<CRasterImage>(img->m_id, PlxObjKind::RasterImage), img);

    // A layer placed further out grows the canvas.
    auto* far = new CImageLayer;
    auto* small = MakePatternImage(m.GetTmpFileObJ(), 10, 10, CImage::kGrey);
    small->SetImageRect(PlxRect{400, 700, 410, 710});
    far->AddRasterImage(small);
    m.AddLayer(far);
    m.SetMaxCanves();
    EXPECT_EQ(m.m_nCanvasWidth, 410);
    EXPECT_EQ(m.m_nCanvasHeight, 710);
    EXPECT_TRUE(m.IsAtleast2RasterImageLayers());
}

TEST_F(Draw, ConversionsAndTransforms) {
    CRasterImage* rgb = MakePatternImage(m.GetTmpFileObJ(), 20, 10, CImage::kTrueColor);
    std::unique_ptr<CRasterImage> grey(rgb->Grey());
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->GetChannelCount(), 1);
    uint32_t c = rgb->PixelAt(3, 4);
    EXPECT_EQ(qRed(grey->PixelAt(3, 4)), int((77 * qRed(c) + 151 * qGreen(c) + 28 * qBlue(c)) >> 8));
    std::unique_ptr<CRasterImage> back(grey->True());
    EXPECT_EQ(back->GetChannelCount(), 3);
    EXPECT_EQ(back->PixelAt(3, 4), grey->PixelAt(3, 4));

    // A quarter turn about the image's centre maps (x, y) to a transposed image.
    KAffine t;
    t.Rotate(90, 10, 5);
    std::unique_ptr<CRasterImage> rot(rgb->FreeTrans(t));
    ASSERT_TRUE(rot);
    EXPECT_EQ(rot->m_nWidth, 10);
    EXPECT_EQ(rot->m_nHeight, 20);
    // Pixel (x, y) of the source lands at (H - 1 - y, x) of the turned image.
    EXPECT_EQ(rot->PixelAt(10 - 1 - 4, 3), rgb->PixelAt(3, 4));
    // Shared-block clone: writing the copy leaves the original alone.
    std::unique_ptr<CRasterImage> copy(rgb->Clone());
    uint8_t z = 0;
    copy->GetImgData(0)->Write(&z, PlxRect{0, 0, 1, 1});
    EXPECT_EQ(qBlue(copy->PixelAt(0, 0)), 0);
    EXPECT_EQ(qBlue(rgb->PixelAt(0, 0)), PatternValue(0, 0, 0));
    // Plain planes for the fill routine: changed in place, written back with new storage.
    std::vector<int32_t> nums;
    std::vector<uint32_t> before;
    int nb = 0;
    rgb->GetImgData(1)->GetCurRectDataInfo(PlxRect{0, 0, 20, 10}, nums, before, nb);
    std::vector<uint8_t*> planes;
    ASSERT_TRUE(rgb->GetPlanes(planes));
    ASSERT_EQ(planes.size(), 3u);
    EXPECT_EQ(planes[1][5 * 20 + 6], PatternValue(6, 5, 1));
    planes[1][5 * 20 + 6] = 1;
    ASSERT_TRUE(rgb->CommitPlanes());
    EXPECT_EQ(qGreen(rgb->PixelAt(6, 5)), 1);
    ASSERT_TRUE(rgb->GetImgData(1)->ReplaceBlocks(nums.data(), before.data(), nb));
    EXPECT_EQ(qGreen(rgb->PixelAt(6, 5)), PatternValue(6, 5, 1));
    // The navigator draws the whole canvas into its box.
    CImageManager nav;
    nav.SetTmpFolder(dir.path());
    OneLayerDocument(nav, MakePatternImage(nav.GetTmpFileObJ(), 40, 20, CImage::kGrey));
    QImage thumb(20, 20, QImage::Format_RGB32);
    thumb.fill(Qt::black);
    {
        QPainter p(&thumb);
        EXPECT_DOUBLE_EQ(nav.DrawNavigator(p, QRect(0, 0, 20, 20)), 0.5);
    }
    // 40 x 20 at half size, centred: rows 5 to 14 of the box.
    EXPECT_EQ(thumb.pixel(10, 2), qRgb(0, 0, 0));
    EXPECT_GT(qRed(thumb.pixel(10, 10)), 50);

    KAffine singular;
    singular.a = 0;
    singular.e = 0;
    EXPECT_EQ(rgb->FreeTrans(singular), nullptr);
    delete rgb;
}

} // namespace

namespace {
// The picture of a level rectangle, pixel by pixel from the level's samples.
QImage Expected(CRasterImage* img, int level, const PlxRect& r) {
    QImage out(r.Width(), r.Height(), QImage::Format_RGB32);
    std::vector<uint8_t> s[3];
    for (int c = 0; c < 3; ++c) {
        s[c].resize(size_t(r.Width()) * size_t(r.Height()));
        EXPECT_TRUE(img->GetImgData(c)->GetLevelRect(level, r, s[c].data(), size_t(r.Width())));
    }
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x) {
            const size_t i = size_t(y) * size_t(r.Width()) + size_t(x);
            out.setPixel(x, y, qRgb(s[2][i], s[1][i], s[0][i]));
        }
    return out;
}
} // namespace

// Rendered pictures reuse the memory of earlier ones (and a picture handed back for reuse): a
// sequence of rectangles of equal, larger and smaller sizes, large enough to be composed on
// several threads, each comes out as its samples say, with nothing left of the one before.
TEST_F(Draw, RenderedLevelsReusingEarlierPicturesShowOnlyTheirOwnPixels) {
    CRasterImage* img = BlockImage(m.GetTmpFileObJ(), 1600, 1200);
    OneLayerDocument(m, img);
    const struct {
        int level;
        PlxRect r;
    } cases[] = {{0, {0, 0, 1200, 900}},  {0, {3, 7, 1203, 907}}, {0, {400, 300, 1600, 1200}},
                 {1, {0, 0, 800, 600}},   {0, {10, 10, 700, 500}}, {0, {0, 0, 1600, 1200}},
                 {2, {1, 1, 399, 299}},   {0, {5, 5, 1205, 905}}};
    QImage previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.r.left << ", " << c.r.top);
        const QImage fresh = img->RenderLevel(c.level, c.r);
        const QImage reused = img->RenderLevel(c.level, c.r, std::move(previous));
        const QImage expected = Expected(img, c.level, c.r);
        EXPECT_TRUE(fresh == expected);
        EXPECT_TRUE(reused == expected);
        previous = reused;
    }
}

// A reduced level small enough is rendered whole and later windows on it are drawn from that one
// picture: what a window shows is what drawing only its own rectangle of the level gives, smooth
// scaling at its edges included, wherever the window lies and after a window elsewhere.
TEST_F(Draw, WindowsDrawnFromAWholeLevelShowWhatTheirOwnRectangleGives) {
    CRasterImage* img = BlockImage(m.GetTmpFileObJ(), 1600, 1200);
    for (int c = 0; c < 3; ++c) { // no two neighbouring samples alike at any level
        std::vector<uint8_t> v(1600 * 1200);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 2654435761u >> 13) + c * 31);
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, 1600, 1200});
        img->GetImgData(c)->FinishPyramid();
    }
    OneLayerDocument(m, img);
    const double zoom = 0.3; // level 1 (800 x 600), drawn smoothly
    for (const QRect window : {QRect(37, 23, 300, 200), QRect(0, 0, 480, 360), QRect(250, 190, 230, 170)}) {
        SCOPED_TRACE(testing::Message() << window.x() << ", " << window.y());
        QImage shown(window.size(), QImage::Format_RGB32);
        shown.fill(Qt::black);
        {
            QPainter p(&shown);
            p.translate(-window.topLeft());
            m.Draw(p, window, zoom);
        }
        // The window's own rectangle of level 1, as the drawing computes it, drawn alone.
        const int f = 2;
        const PlxRect vis{int(std::floor(window.left() / zoom)), int(std::floor(window.top() / zoom)),
                          std::min(1600, int(std::ceil((window.right() + 1) / zoom))),
                          std::min(1200, int(std::ceil((window.bottom() + 1) / zoom)))};
        const PlxRect lr{vis.left / f, vis.top / f, (vis.right + f - 1) / f, (vis.bottom + f - 1) / f};
        QImage expected(window.size(), QImage::Format_RGB32);
        expected.fill(Qt::black);
        {
            QPainter p(&expected);
            p.translate(-window.topLeft());
            p.setClipRect(QRectF(0, 0, 1600 * zoom, 1200 * zoom));
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            const QImage level = img->RenderLevel(1, lr);
            PlxScaleDraw::Draw(p, QRectF(lr.left * f * zoom, lr.top * f * zoom, lr.Width() * f * zoom, lr.Height() * f * zoom),
                               level, QRectF(level.rect()));
        }
        EXPECT_TRUE(shown == expected);
    }
}

namespace {
// What drawing the visible part of the only image of a document gives when the picture of its
// whole rectangle of the level is rendered at once and drawn with one call (as a kept picture
// is): the same level, rectangle, target, clip and filtering the drawing chooses.
void DrawWholeRectangle(QPainter& p, CRasterImage* img, const QRectF& visible, double zoom) {
    const CImgData* d = img->GetImgData(0);
    int k = 0;
    while (k + 1 < d->GetLevelCount() && double(int64_t(2) << k) * zoom <= 1.0) ++k;
    const int f = 1 << k;
    const PlxRect vis = PlxRect{int(std::floor(visible.left() / zoom)), int(std::floor(visible.top() / zoom)),
                                int(std::ceil(visible.right() / zoom)), int(std::ceil(visible.bottom() / zoom))}
                            .Intersected(PlxRect{0, 0, img->m_nWidth, img->m_nHeight});
    const PlxRect lr = PlxRect{vis.left / f, vis.top / f, (vis.right + f - 1) / f, (vis.bottom + f - 1) / f}.Intersected(
        PlxRect{0, 0, d->LevelWidth(k), d->LevelHeight(k)});
    p.save();
    p.setClipRect(QRectF(0, 0, img->m_nWidth * zoom, img->m_nHeight * zoom), Qt::IntersectClip);
    if (zoom * f < 1.0) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QImage level = img->RenderLevel(k, lr);
    PlxScaleDraw::Draw(p, QRectF(lr.left * f * zoom, lr.top * f * zoom, lr.Width() * f * zoom, lr.Height() * f * zoom),
                       level, QRectF(level.rect()));
    p.restore();
}
} // namespace

// A visible part larger than the picture the drawing keeps is drawn band by band of the
// device's rows, holding only the rows a band samples: every pixel is what drawing the whole
// picture of the part at once gives, and what a kept picture of the whole level gives (drawn
// from a second document), at zooms that reduce smoothly, show samples one to one and enlarge,
// with the painter moved, scaled and clipped to a band of rows (as the view's threads draw); and
// so is the view of a level small enough to be kept once it moves about it or draws the same
// window again.
TEST_F(Draw, LargePartsDrawnInBandsShowWhatTheWholePictureGives) {
    const int w = 700, h = 500;
    CImageManager other;
    other.SetTmpFolder(dir.path());
    auto make = [&](CImageManager& doc) {
        CRasterImage* img = BlockImage(doc.GetTmpFileObJ(), w, h);
        for (int c = 0; c < 3; ++c) { // no two neighbouring samples alike at any level
            std::vector<uint8_t> v(size_t(w) * h);
            for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 2654435761u >> 13) + c * 31);
            img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
            img->GetImgData(c)->FinishPyramid();
        }
        OneLayerDocument(doc, img);
        return img;
    };
    CRasterImage* img = make(m);
    make(other);
    struct Case {
        double zoom;
        QRect window; // zoomed canvas
        double scale; // of the painter
        QRect clip;   // device rows the caller lets through (null: none)
        int64_t kept; // pixels of a kept picture
    } const cases[] = {
        {0.3, QRect(0, 0, 210, 150), 1.0, QRect(), 1000},       {0.3, QRect(37, 23, 150, 100), 1.0, QRect(), 1000},
        {1.0, QRect(13, 7, 400, 300), 1.0, QRect(), 1000},      {0.7, QRect(0, 0, 490, 350), 1.0, QRect(), 1000},
        {2.5, QRect(100, 60, 500, 400), 1.0, QRect(), 1000},    {0.3, QRect(0, 0, 210, 150), 1.0, QRect(0, 40, 210, 48), 1000},
        {0.45, QRect(5, 9, 300, 220), 1.5, QRect(), 1000},      {0.7, QRect(0, 0, 490, 350), 1.0, QRect(17, 301, 100, 3), 1000},
        // Level 1 (350 x 250) drawn in bands, then kept whole once the view moves on it.
        {0.3, QRect(0, 0, 210, 150), 1.0, QRect(), 30000},      {0.3, QRect(20, 10, 180, 140), 1.0, QRect(), 30000},
        {0.3, QRect(25, 10, 180, 140), 1.0, QRect(0, 50, 180, 20), 30000},
        // Level 0 drawn in bands, then kept whole when the same window is drawn again.
        {0.7, QRect(0, 0, 490, 350), 1.0, QRect(), 100000},     {0.7, QRect(0, 0, 490, 350), 1.0, QRect(), 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.window.x() << ", " << c.window.y()
                                        << " scale " << c.scale << " clip " << c.clip.y() << " kept " << c.kept);
        const QSize size = (QSizeF(c.window.size()) * c.scale).toSize();
        auto draw = [&](CImageManager& doc, int64_t kept, bool whole) {
            QImage out(size, QImage::Format_RGB32);
            out.fill(Qt::black);
            QPainter p(&out);
            if (!c.clip.isNull()) p.setClipRect(c.clip);
            p.scale(c.scale, c.scale);
            p.translate(-c.window.topLeft());
            const int64_t old = CRasterImage::SetKeptPicturePixels(kept);
            if (whole)
                DrawWholeRectangle(p, img, QRectF(c.window), c.zoom);
            else
                doc.Draw(p, c.window, c.zoom);
            CRasterImage::SetKeptPicturePixels(old);
            return out;
        };
        const QImage banded = draw(m, c.kept, false);
        EXPECT_TRUE(banded == draw(m, c.kept, true));
        EXPECT_TRUE(banded == draw(other, int64_t(1) << 40, false));
        // Something of the image shows (not only the black ground).
        EXPECT_NE(banded.pixel(c.clip.isNull() ? banded.rect().center() : c.clip.center()), qRgb(0, 0, 0));
    }
}

// A drawing cancelled part way through the picture of a raster level (held at one of its
// checkpoints, then cancelled) draws nothing, and keeps the bands of rows it composed: drawn
// again, the picture composes only the rows it had left, and shows what a drawing never
// cancelled shows. Whole levels of 1200, 600 and 300 rows, held early (nothing composed yet)
// and late (the first bands composed).
TEST_F(Draw, ACancelledRasterDrawingKeepsItsComposedRowsAndEndsAsAnUncancelledOne) {
    const int w = 1600, h = 1200;
    auto patterned = [&](CTmpFile* tmp) {
        auto* img = new CRasterImage;
        EXPECT_TRUE(img->Create(tmp, w, h, CImage::kTrueColor));
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        for (int c = 0; c < 3; ++c) {
            for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 2654435761u >> 11) + size_t(c) * 77);
            img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
            img->GetImgData(c)->FinishPyramid();
        }
        return img;
    };
    QTemporaryDir otherDir;
    CImageManager other; // the same pixels, drawn without a cancel
    other.SetTmpFolder(otherDir.path());
    ASSERT_NE(other.GetTmpFileObJ(), nullptr);
    OneLayerDocument(other, patterned(other.GetTmpFileObJ()));
    const struct {
        double zoom;
        int rows; // of the level drawn
        int pass; // checkpoints let through before the hold
        bool keepsSome;
    } cases[] = {{1.0, 1200, 0, false}, {1.0, 1200, 9, true}, {0.5, 600, 2, false}, {0.25, 300, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", " << c.pass << " checkpoints passed");
        const int vw = int(w * c.zoom), vh = int(h * c.zoom);
        // A document of its own: nothing of the level is rendered yet.
        QTemporaryDir caseDir;
        CImageManager doc;
        doc.SetTmpFolder(caseDir.path());
        ASSERT_NE(doc.GetTmpFileObJ(), nullptr);
        OneLayerDocument(doc, patterned(doc.GetTmpFileObJ()));
        const int64_t before = CRasterImage::ComposedRows();
        const int held = PlxDrawCancel::Held();
        std::atomic<bool> cancel{false};
        QImage cut(vw, vh, QImage::Format_RGB32);
        cut.fill(Qt::black);
        PlxDrawCancel::Hold(true, c.pass);
        std::thread drawing([&] {
            PlxDrawCancel::Scope scope(&cancel);
            QPainter p(&cut);
            doc.Draw(p, QRect(0, 0, vw, vh), c.zoom);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (PlxDrawCancel::Held() == held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(PlxDrawCancel::Held(), held) << "the drawing reached the hold";
        cancel = true;
        drawing.join();
        PlxDrawCancel::Hold(false);
        const int64_t kept = CRasterImage::ComposedRows() - before;
        EXPECT_LT(kept, c.rows);
        EXPECT_EQ(kept > 0, c.keepsSome);
        // The cancelled drawing left its device as it was.
        QImage black(vw, vh, QImage::Format_RGB32);
        black.fill(Qt::black);
        EXPECT_TRUE(cut == black);

        auto draw = [&](CImageManager& from) {
            QImage out(vw, vh, QImage::Format_RGB32);
            out.fill(Qt::black);
            QPainter p(&out);
            from.Draw(p, QRect(0, 0, vw, vh), c.zoom);
            return out;
        };
        const QImage again = draw(doc);
        EXPECT_EQ(CRasterImage::ComposedRows() - before, c.rows) << "no row composed twice";
        EXPECT_TRUE(again == draw(other));
    }
}

// A window drawn reduced (smoothly) or enlarged, in bands of rows each on a device of its own
// moved by whole pixels (as the view's threads draw), shows what one call of the painter gives
// for the whole window; drawn again at the same place, in other bands, its scaled pixels are kept, and the
// next time it shows the same without scaling a row; moved, or once the image's pixels changed,
// it shows the new picture, nothing of the old one. At zooms that reduce by steps whose
// fixed-point increments are exact and inexact, and that enlarge.
TEST_F(Draw, AWindowDrawnAgainAtTheSamePlaceShowsWhatOneCallGivesWithoutScalingAgain) {
    const int w = 4000, h = 3000;
    CRasterImage* img = BlockImage(m.GetTmpFileObJ(), w, h);
    auto pattern = [&](int seed) {
        for (int c = 0; c < 3; ++c) { // no two neighbouring samples alike at any level
            std::vector<uint8_t> v(size_t(w) * h);
            for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(((i + size_t(seed)) * 2654435761u >> 13) + c * 31);
            img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
            img->GetImgData(c)->FinishPyramid();
        }
    };
    pattern(0);
    OneLayerDocument(m, img);
    const int64_t oldKept = CRasterImage::SetKeptPicturePixels(int64_t(8) << 20);
    constexpr int kMargin = 24, kAlign = 16;
    // The window (zoomed canvas) drawn in bands of rows: each band's device reaches kMargin past
    // it, its columns widened to multiples of kAlign; `whole` draws with one call instead.
    auto draw = [&](double zoom, const QRect& window, const std::vector<int>& cuts, bool whole) {
        QImage out(window.size(), QImage::Format_RGB32);
        out.fill(Qt::black);
        const int left = window.left() / kAlign * kAlign, right = (window.right() + kAlign) / kAlign * kAlign;
        std::vector<int> edges{0};
        edges.insert(edges.end(), cuts.begin(), cuts.end());
        edges.push_back(window.height());
        for (size_t b = 0; b + 1 < edges.size(); ++b) {
            const QRect band(left, window.top() + edges[b], right - left, edges[b + 1] - edges[b]);
            QImage device(band.width() + 2 * kMargin, band.height() + 2 * kMargin, QImage::Format_RGB32);
            device.fill(Qt::black);
            {
                QPainter p(&device);
                p.translate(kMargin - band.left(), kMargin - band.top());
                p.setClipRect(band);
                const QRectF visible = QRectF(window).adjusted(-10, -10, 10, 10);
                if (whole)
                    DrawWholeRectangle(p, img, visible, zoom);
                else
                    m.Draw(p, visible.toAlignedRect(), zoom);
            }
            QPainter o(&out);
            o.drawImage(QPoint(0, edges[b]), device,
                        QRect(kMargin + window.left() - left, kMargin, window.width(), band.height()));
        }
        return out;
    };
    struct Case {
        double zoom;
        QRect window;
    } const cases[] = {
        {0.1, QRect(3, 5, 390, 290)},       // level 3, each step 1.25 samples exactly
        {0.108, QRect(0, 0, 432, 324)},     // level 3, the whole image, steps of no exact value
        {0.45, QRect(101, 77, 1700, 900)},  // level 1, long rows
        {0.3, QRect(0, 0, 1200, 900)},      // level 1, the whole image
        {2.5, QRect(1003, 517, 1100, 800)}, // level 0 enlarged, samples repeated
        {1.7, QRect(0, 0, 900, 700)},       // level 0 enlarged by no whole factor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.window.x() << ", " << c.window.y());
        pattern(0);
        const QImage expected = draw(c.zoom, c.window, {}, true);
        int64_t scaled = CRasterImage::ScaledRows();
        const QImage first = draw(c.zoom, c.window, {c.window.height() / 3, c.window.height() * 2 / 3}, false);
        EXPECT_TRUE(first == expected);
        EXPECT_EQ(CRasterImage::ScaledRows(), scaled) << "a part drawn once is not kept";
        const QImage second = draw(c.zoom, c.window, {c.window.height() / 2}, false);
        EXPECT_TRUE(second == expected);
        EXPECT_GT(CRasterImage::ScaledRows(), scaled) << "a part drawn again is kept";
        scaled = CRasterImage::ScaledRows();
        const QImage third = draw(c.zoom, c.window, {c.window.height() / 4, c.window.height() / 2}, false);
        EXPECT_TRUE(third == expected);
        EXPECT_EQ(CRasterImage::ScaledRows(), scaled) << "drawn again without scaling";
        // Moved down by a few rows: the new window's pixels.
        const QRect moved = c.window.translated(0, 7);
        EXPECT_TRUE(draw(c.zoom, moved, {moved.height() / 4}, false) == draw(c.zoom, moved, {}, true));
        // New pixels at the same place: none of the old ones show.
        pattern(5);
        const QImage changed = draw(c.zoom, c.window, {c.window.height() / 2}, true);
        EXPECT_FALSE(changed == expected);
        EXPECT_TRUE(draw(c.zoom, c.window, {c.window.height() / 3}, false) == changed);
    }
    CRasterImage::SetKeptPicturePixels(oldKept);
}

// The pixels an image says its drawing covers opaquely show none of what was under them: drawn
// over a colour none of its samples has, at zooms that reduce smoothly, show samples one to one
// and enlarge, placed off the canvas's corner, with a share of it shown, and at part opacity
// (then it claims none).
TEST_F(Draw, PixelsAnImageSaysItCoversShowNothingOfWhatWasUnderThem) {
    const int w = 900, h = 700;
    CRasterImage* img = BlockImage(m.GetTmpFileObJ(), w, h);
    for (int c = 0; c < 3; ++c) { // red below 200: the ground (255, 0, 255) never shows as a sample
        std::vector<uint8_t> v(size_t(w) * h);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(((i * 2654435761u >> 13) % 200) + c * 17);
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
        img->GetImgData(c)->FinishPyramid();
    }
    OneLayerDocument(m, img);
    m.SetCanvasSize(1200, 1000, 2835);
    const QRgb ground = qRgb(255, 0, 255);
    struct Case {
        double zoom;
        PlxPoint at;
        double shownX, shownY;
        int opacity;
    } const cases[] = {
        {0.3, {0, 0}, 1.0, 1.0, 255},    {0.37, {13, 7}, 1.0, 1.0, 255}, {0.054, {101, 55}, 1.0, 1.0, 255},
        {1.0, {3, 9}, 0.37, 0.61, 255},  {2.5, {7, 5}, 1.0, 1.0, 255},   {0.71, {0, 0}, 0.5, 1.0, 255},
        {0.71, {0, 0}, 1.0, 1.0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.at.x << ", " << c.at.y << " shown "
                                        << c.shownX << " x " << c.shownY << " opacity " << c.opacity);
        img->SetImageRect(PlxRect{c.at.x, c.at.y, c.at.x + w, c.at.y + h});
        img->m_dShowFractionX = c.shownX;
        img->m_dShowFractionY = c.shownY;
        m.GetLayer(0)->m_nOpacity = c.opacity;
        const QRect window(0, 0, int(std::ceil(1200 * c.zoom)), int(std::ceil(1000 * c.zoom)));
        const QRect cover = m.OpaqueGround(c.zoom);
        if (c.opacity < 255) {
            EXPECT_TRUE(cover.isEmpty());
            continue;
        }
        ASSERT_FALSE(cover.isEmpty());
        EXPECT_TRUE(window.contains(cover));
        const QImage out = [&] {
            QImage o(window.size(), QImage::Format_RGB32);
            o.fill(ground);
            QPainter p(&o);
            m.Draw(p, window, c.zoom);
            return o;
        }();
        int under = 0;
        for (int y = cover.top(); y <= cover.bottom(); ++y)
            for (int x = cover.left(); x <= cover.right(); ++x) under += out.pixel(x, y) == ground;
        EXPECT_EQ(under, 0);
        // Nor is much of the image left out of it.
        const double shownW = int(w * c.shownX) * c.zoom, shownH = int(h * c.shownY) * c.zoom;
        EXPECT_GE(cover.width(), shownW - 4);
        EXPECT_GE(cover.height(), shownH - 4);
    }
    img->m_dShowFractionX = img->m_dShowFractionY = 1.0;
    m.GetLayer(0)->m_nOpacity = 255;
}
