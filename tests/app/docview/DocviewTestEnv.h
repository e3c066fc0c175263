// Shared set-up of the document and view tests: private HOME, config, cache and runtime
// folders, one QApplication for the whole run, a started program per test, message recording,
// and small raster files made with GDAL and Qt.
#pragma once

#include "../shell/ShellTestEnv.h"

#include "common/AppEnvironment.h"
#include "CDocManager.h"
#include "CMainFrame.h"
#include "CMessageDlg.h"
#include "CNewImageDlg.h"
#include "CTessaronApp.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace dvtest {

using shelltest::MessageRecorder;
using shelltest::Root;

// The shell tests' application and private folders, with small undo files and GDAL's formats.
inline QApplication& App() {
    static QApplication* app = [] {
        QApplication* a = &shelltest::App();
        // Small undo files: the tests record few steps.
        CUndoFile::Config& c = CTessaronDoc::UndoFileConfig();
        c.capacity = 1 << 20;
        c.growth = 1 << 20;
        c.windowSize = 1 << 16;
        GDALAllRegister();
        return a;
    }();
    return *app;
}

// A fresh folder per call under the test root.
inline QString NewFolder() {
    static int n = 0;
    const QString path = Root().path() + QStringLiteral("/case%1").arg(++n);
    QDir().mkpath(path);
    return path;
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes an image with GDAL: bands of width x height bytes, band-sequential.
inline bool WriteGdal(const QString& path, const char* driver, int w, int h, int bands,
                      const std::vector<uint8_t>& pixels, const double* geo = nullptr, bool palette = false) {
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDriverH out = GDALGetDriverByName(driver);
    if (!mem || !out)
        return false;
    GDALDatasetH ds = GDALCreate(mem, "", w, h, bands, GDT_Byte, nullptr);
    if (!ds)
        return false;
    bool ok = true;
    for (int b = 0; b < bands && ok; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
        ok = GDALRasterIO(band, GF_Write, 0, 0, w, h, const_cast<uint8_t*>(pixels.data()) + size_t(b) * w * h,
                          w, h, GDT_Byte, 0, 0) == CE_None;
        if (palette) {
            GDALColorTableH ct = GDALCreateColorTable(GPI_RGB);
            for (int i = 0; i < 256; ++i) {
                GDALColorEntry e{short(i), short(255 - i), short((i * 7) & 255), 255};
                GDALSetColorEntry(ct, i, &e);
            }
            GDALSetRasterColorTable(band, ct);
            GDALDestroyColorTable(ct);
        }
    }
    if (geo) {
        GDALSetGeoTransform(ds, const_cast<double*>(geo));
        GDALSetProjection(ds, "EPSG:32633");
    }
    GDALDatasetH copy =
        ok ? GDALCreateCopy(out, QFile::encodeName(path).constData(), ds, FALSE, nullptr, nullptr, nullptr)
           : nullptr;
    if (copy)
        GDALClose(copy);
    GDALClose(ds);
    return copy != nullptr;
}

// Band-sequential pixels of a test pattern: band b of pixel (x, y) = (x * 3 + y * 5 + b * 70) & 255.
inline std::vector<uint8_t> Pattern(int w, int h, int bands) {
    std::vector<uint8_t> p(size_t(w) * h * bands);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[size_t(b) * w * h + size_t(y) * w + x] = uint8_t((x * 3 + y * 5 + b * 70) & 255);
    return p;
}

// The pattern's colour of a pixel as 0xAARRGGBB for a 3-band file.
inline uint32_t PatternColor(int x, int y) {
    auto c = [&](int b) { return uint32_t((x * 3 + y * 5 + b * 70) & 255); };
    return 0xFF000000u | c(0) << 16 | c(1) << 8 | c(2);
}

// One started program per test, ended in TearDown.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // These tests read the window right after their own calls to the view and the
        // document: every repaint finishes its render before it shows.
        CTessaronView::SetRenderWaits(true);
        auto profile = appenv::OpenProfile();
        profile->clear();
        profile->sync();
        m_oldNewImage = CTessaronApp::SetNewImageRunner([](CNewImageDlg&) { return true; });
        CTessaronDoc::SetCloseQuestion(
            [](const CTessaronDoc&) { return CTessaronDoc::CloseAnswer::Discard; });
    }
    void TearDown() override {
        CTessaronView::SetRenderWaits(false);
        if (app) {
            app->ExitInstance();
            app.reset();
        }
        CTessaronApp::SetNewImageRunner(std::move(m_oldNewImage));
        CTessaronDoc::SetCloseQuestion({});
        CTessaronDoc::SetSaveAsChooser({});
        CTessaronDoc::SetLayerChooser({});
        CTessaronDoc::SetWriter({});
        CTessaronDoc::SetLoader({});
        CTessaronDoc::NewImageSettings() = NewImageParams{};
        g_nSaveAsFilterIndex = 1;
    }
    CMainFrame* Start(const QStringList& args = {}) {
        app = std::make_unique<CTessaronApp>();
        EXPECT_EQ(app->InitInstance(args), CTessaronApp::Start::Started);
        return app->MainFrame();
    }
    CDocManager* Docs() const { return app->DocManager(); }
    CTessaronDoc* NewCanvas(float w, float h, const QString& name = QString(), int fill = 0) {
        NewImageParams& p = CTessaronDoc::NewImageSettings();
        p.pixelWidth = w;
        p.pixelHeight = h;
        p.name = name;
        p.fillChoice = fill;
        return Docs()->NewDocument();
    }
    std::unique_ptr<CTessaronApp> app;
    CTessaronApp::NewImageRunner m_oldNewImage;
};

// A program test with one document of a given canvas size shown in a frameless, free-standing
// view of a given size.
class StandaloneViewTest : public ProgramTest {
protected:
    void Make(int canvasW, int canvasH, int viewW, int viewH, int fill = 0) {
        NewImageParams& p = CTessaronDoc::NewImageSettings();
        p.pixelWidth = float(canvasW);
        p.pixelHeight = float(canvasH);
        p.fillChoice = fill;
        doc = std::make_unique<CTessaronDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        view = std::make_unique<CTessaronView>(doc.get());
        view->setFrameShape(QFrame::NoFrame);
        view->resize(viewW, viewH);
        view->show();
        view->OnInitialUpdate();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        view.reset();
        doc.reset();
        ProgramTest::TearDown();
    }
    std::unique_ptr<CTessaronDoc> doc;
    std::unique_ptr<CTessaronView> view;
};

} // namespace dvtest
