// A large JPEG opened with File > Open on the running program shows from its scaled decoding at
// once while its full-size pixels are decoded behind; what the user then sees, edits, undoes and
// saves is what a whole read of the file gives.
#include "MainWindowDriver.h"

#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CommandIds.h"
#include "document/DocFileUtil.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterIO.h"
#include "RasterImage.h"
#include "TmpFile.h"
#include "../../plexim/raster/test_util.h"

#include <QTemporaryDir>

#include <cmath>

#include <cpl_string.h>
#include <gdal.h>

#include <gtest/gtest.h>

namespace {

// Level `level` of every channel, channel after channel.
std::vector<uint8_t> Level(CRasterImage* img, int level) {
    std::vector<uint8_t> out;
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        CImgData* d = img->GetImgData(c);
        const int w = d->LevelWidth(level), h = d->LevelHeight(level);
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        EXPECT_TRUE(d->GetLevelRect(level, PlxRect{0, 0, w, h}, v.data(), size_t(w)));
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

// A 1500 x 1100 RGB JPEG of smooth waves.
bool MakeJpeg(const QString& folder, const QString& path) {
    CImageManager m;
    m.SetTmpFolder(folder);
    const int w = 1500, h = 1100;
    auto* img = new CRasterImage;
    if (!img->Create(m.GetTmpFileObJ(), w, h, CImage::kTrueColor)) {
        delete img;
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[size_t(y) * size_t(w) + size_t(x)] = uint8_t(128 + 100 * std::sin(x / (40.0 + 10 * c)) * std::cos(y / 70.0));
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
        img->GetImgData(c)->FinishPyramid();
    }
    auto* layer = new CImageLayer;
    layer->m_strName = QStringLiteral("Background");
    layer->AddRasterImage(img);
    m.AddLayer(layer);
    m.m_nActiveLayer = 0;
    m.m_head.m_nImageWidth = w;
    m.m_head.m_nImageHeight = h;
    m.SetCanvasSize(w, h, 2835);
    return m.WriteFile(path);
}

TEST(LargeRasterOpenE2E, AJpegShowsAtOnceAndEditsUndoAndSavesItsWholePixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("aerial.jpg"));
    ASSERT_TRUE(MakeJpeg(dir.path(), path));
    CImageManager whole;
    whole.SetTmpFolder(dir.path());
    ASSERT_TRUE(whole.ReadFile(path)) << whole.GetLastError().toStdString();
    CRasterImage* ref = FirstImage(whole);
    ASSERT_NE(ref, nullptr);
    ASSERT_FALSE(ref->GetImgData(0)->HasSource());

    // Files above this many pixels count as large.
    const int64_t oldLazy = plx::LazyPixelThreshold();
    plx::SetLazyPixelThreshold(1000);
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.OpenDocument(path);
    ASSERT_NE(doc, nullptr);
    CRasterImage* img = FirstImage(doc->GetImageManager());
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(img->GetImgData(0)->HasSource()); // opened from the scaled decoding

    // At zoom 1 the view shows the file's own pixels.
    ui.View()->SetZoom(1.0);
    e2e::MainWindowDriver::Settle();
    const QImage shown = ui.GrabView();
    const std::vector<uint8_t> ref0 = Level(ref, 0);
    const size_t plane = size_t(1500) * 1100;
    int checked = 0;
    for (int y = 5; y < 1100; y += 97)
        for (int x = 5; x < 1500; x += 131) {
            const QPoint at = ui.ImageToWindow(QPointF(x, y));
            if (!shown.rect().adjusted(0, 0, -20, -20).contains(at)) continue;
            const size_t i = size_t(y) * 1500 + size_t(x);
            EXPECT_EQ(shown.pixelColor(at), QColor(ref0[2 * plane + i], ref0[plane + i], ref0[i])) << x << ", " << y;
            ++checked;
        }
    EXPECT_GT(checked, 10);

    for (int level = 0; level < 3; ++level) EXPECT_TRUE(Level(img, level) == Level(ref, level)) << "level " << level;
    ASSERT_TRUE(ui.Run(cmd::Negative));
    std::vector<uint8_t> negative = ref0;
    for (uint8_t& v : negative) v = uint8_t(255 - v);
    EXPECT_TRUE(Level(img, 0) == negative);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    for (int level = 0; level < 3; ++level)
        EXPECT_TRUE(Level(img, level) == Level(ref, level)) << "level " << level << " after undo";

    // Saved as a TIFF at once, the file holds every pixel of the JPEG.
    const QString saved = dir.filePath(QStringLiteral("aerial.tif"));
    const int tif = int(docfile::SaveAsExtensions().indexOf(QStringLiteral(".tif"))) + 1;
    ASSERT_GT(tif, 0);
    auto oldChooser = CTessaronDoc::SetSaveAsChooser([&](const QString&, int& index) {
        index = tif;
        return saved;
    });
    EXPECT_TRUE(ui.Run(cmd::FileSaveAs));
    CTessaronDoc::SetSaveAsChooser(std::move(oldChooser));
    plx::SetLazyPixelThreshold(oldLazy);
    CImageManager back;
    back.SetTmpFolder(dir.path());
    ASSERT_TRUE(back.ReadFile(saved)) << back.GetLastError().toStdString();
    EXPECT_TRUE(Level(FirstImage(back), 0) == ref0);
}

// What the overview of factor 2 of band b stores at (x, y) in the file below: values no
// reduction of the full-size pixels gives.
uint8_t Mark(int x, int y, int band) { return uint8_t((x * 5 + y * 3 + band * 70) & 0xff); }

// A 3000 x 2000 RGB tiled GeoTIFF whose pixels are all 9 and whose overviews of factors 2 and 4
// hold Mark values.
bool MakeTiffWithOverviews(const QString& path) {
    GDALAllRegister();
    const int w = 3000, h = 2000;
    char** opts = CSLSetNameValue(nullptr, "TILED", "YES");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), QFile::encodeName(path).constData(), w, h, 3, GDT_Byte, opts);
    CSLDestroy(opts);
    if (!ds) return false;
    bool ok = true;
    std::vector<uint8_t> v(size_t(w) * size_t(h), 9);
    for (int band = 1; band <= 3; ++band)
        ok = GDALRasterIO(GDALGetRasterBand(ds, band), GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Byte, 0, 0) == CE_None && ok;
    int factors[] = {2, 4};
    ok = GDALBuildOverviews(ds, "NEAREST", 2, factors, 0, nullptr, nullptr, nullptr) == CE_None && ok;
    for (int band = 1; band <= 3; ++band) {
        GDALRasterBandH ov = GDALGetOverview(GDALGetRasterBand(ds, band), 0);
        const int ow = GDALGetRasterBandXSize(ov), oh = GDALGetRasterBandYSize(ov);
        std::vector<uint8_t> o(size_t(ow) * size_t(oh));
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) o[size_t(y) * size_t(ow) + size_t(x)] = Mark(x, y, band);
        ok = ow == w / 2 && GDALRasterIO(ov, GF_Write, 0, 0, ow, oh, o.data(), ow, oh, GDT_Byte, 0, 0) == CE_None && ok;
    }
    GDALClose(ds);
    return ok;
}

// A large TIFF with overviews of its own, opened with File > Open, shows them at once: at zoom
// 1/2 the view shows the overview's pixels one to one, drawn in bands (no picture of the whole
// part kept) straight from the file (the document's block store takes none of them in); after a
// scroll and an edit undone it shows the same pixels again.
TEST(LargeRasterOpenE2E, ATiffWithOverviewsShowsThemStraightFromTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("overviews.tif"));
    ASSERT_TRUE(MakeTiffWithOverviews(path));
    const int64_t oldLazy = plx::LazyPixelThreshold();
    const int64_t oldKept = CRasterImage::SetKeptPicturePixels(1000);
    plx::SetLazyPixelThreshold(1000);
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.OpenDocument(path);
    ASSERT_NE(doc, nullptr);
    e2e::MainWindowDriver::Settle();
    // The view opens at zoom 1: the blocks of the full-size pixels it shows are in the store.
    const size_t stored = doc->GetImageManager().GetTmpFileObJ()->UsedCount();
    ui.View()->SetZoom(0.5);
    e2e::MainWindowDriver::Settle();
    auto checkShown = [&](const char* when) {
        const QImage shown = ui.GrabView();
        int checked = 0;
        for (int y = 8; y < 2000; y += 84) // even: a window pixel of zoom 1/2 each
            for (int x = 12; x < 3000; x += 128) {
                const QPoint at = ui.ImageToWindow(QPointF(x, y));
                if (!shown.rect().adjusted(0, 0, -20, -20).contains(at)) continue;
                EXPECT_EQ(shown.pixelColor(at), QColor(Mark(x / 2, y / 2, 1), Mark(x / 2, y / 2, 2), Mark(x / 2, y / 2, 3)))
                    << x << ", " << y << " " << when;
                ++checked;
            }
        EXPECT_GT(checked, 10) << when;
    };
    checkShown("first view");
    EXPECT_EQ(doc->GetImageManager().GetTmpFileObJ()->UsedCount(), stored);

    ui.View()->ScrollToPosition(QPoint(300, 200));
    e2e::MainWindowDriver::Settle();
    checkShown("after a scroll");
    ASSERT_TRUE(ui.Run(cmd::Negative));
    EXPECT_NE(ui.GrabView().pixelColor(ui.ImageToWindow(QPointF(1501, 1001))),
              QColor(Mark(750, 500, 1), Mark(750, 500, 2), Mark(750, 500, 3)));
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    e2e::MainWindowDriver::Settle();
    checkShown("after an edit undone");
    plx::SetLazyPixelThreshold(oldLazy);
    CRasterImage::SetKeptPicturePixels(oldKept);
}

// A large RGB TIFF in DEFLATE-compressed tiles narrower than the image, opened with File > Open,
// is read a piece of tile columns at a time with its finer levels going to the temporary file
// as they load: at zoom 1/4 and at zoom 1, after a scroll and after an edit undone, the view
// shows the pixels a whole read of the file gives, and every level is the same.
TEST(LargeRasterOpenE2E, ACompressedTiledTiffShowsTheWholeReadsPixelsAtEveryZoom) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("deflate.tif"));
    const int w = 6001, h = 1501;
    {
        GDALAllRegister();
        const char* opts[] = {"TILED=YES", "COMPRESS=DEFLATE", nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), QFile::encodeName(path).constData(), w, h, 3,
                                     GDT_Byte, const_cast<char**>(opts));
        ASSERT_NE(ds, nullptr);
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        for (int band = 1; band <= 3; ++band) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) v[size_t(y) * size_t(w) + size_t(x)] = ScrambledValue(x, y, band);
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, band), GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Byte, 0, 0),
                      CE_None);
        }
        GDALClose(ds);
    }
    CImageManager whole;
    whole.SetTmpFolder(dir.path());
    ASSERT_TRUE(whole.ReadFile(path)) << whole.GetLastError().toStdString();
    CRasterImage* ref = FirstImage(whole);
    ASSERT_NE(ref, nullptr);

    const int64_t oldLazy = plx::LazyPixelThreshold();
    const int64_t oldCached = plx::SetLoadCachedPixels(1000);
    plx::SetLazyPixelThreshold(1000);
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.OpenDocument(path);
    plx::SetLazyPixelThreshold(oldLazy);
    plx::SetLoadCachedPixels(oldCached);
    ASSERT_NE(doc, nullptr);
    CRasterImage* img = FirstImage(doc->GetImageManager());
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(img->GetImgData(0)->HasSource()); // full-size pixels read from the file when shown

    // Window pixels at zoom 1 / step show the pixels of level log2(step) one to one.
    auto checkShown = [&](int step, const char* when) {
        int level = 0;
        while ((1 << level) < step) ++level;
        const std::vector<uint8_t> want = Level(ref, level);
        const int lw = ref->GetImgData(0)->LevelWidth(level), lh = ref->GetImgData(0)->LevelHeight(level);
        const size_t plane = size_t(lw) * size_t(lh);
        const QImage shown = ui.GrabView();
        int checked = 0;
        for (int y = 3 * step; y < h; y += 37 * step)
            for (int x = 5 * step; x < w; x += 53 * step) {
                const QPoint at = ui.ImageToWindow(QPointF(x, y));
                if (!shown.rect().adjusted(0, 0, -20, -20).contains(at)) continue;
                const size_t i = size_t(y / step) * size_t(lw) + size_t(x / step);
                EXPECT_EQ(shown.pixelColor(at), QColor(want[2 * plane + i], want[plane + i], want[i]))
                    << x << ", " << y << " " << when;
                ++checked;
            }
        EXPECT_GT(checked, 10) << when;
    };
    ui.View()->SetZoom(0.25);
    e2e::MainWindowDriver::Settle();
    checkShown(4, "zoom 1/4");
    ui.View()->SetZoom(1.0);
    e2e::MainWindowDriver::Settle();
    checkShown(1, "zoom 1");
    ui.View()->ScrollToPosition(QPoint(3000, 700));
    e2e::MainWindowDriver::Settle();
    checkShown(1, "zoom 1 after a scroll");
    ASSERT_TRUE(ui.Run(cmd::Negative));
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ui.View()->SetZoom(0.25);
    e2e::MainWindowDriver::Settle();
    checkShown(4, "zoom 1/4 after an edit undone");
    for (int level = 0; level < ref->GetImgData(0)->GetLevelCount(); ++level)
        EXPECT_TRUE(Level(img, level) == Level(ref, level)) << "level " << level;
}

} // namespace
