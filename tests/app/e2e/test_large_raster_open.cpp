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

#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

CRasterImage* FirstImage(CImageManager& m) {
    auto* layer = m.GetLayerCount() > 0 ? dynamic_cast<CImageLayer*>(m.GetLayer(0)) : nullptr;
    return layer ? layer->GetRasterImage(0) : nullptr;
}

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

} // namespace
