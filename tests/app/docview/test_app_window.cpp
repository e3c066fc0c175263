// The program with a document: the main window shows the canvas where the centring rule puts it,
// also when the file comes from the command line.
#include "DocviewTestEnv.h"

#include "CChildFrame.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QMdiArea>
#include <QMdiSubWindow>

using namespace dvtest;

namespace {

class AppWindow : public ProgramTest {};

// Where a canvas pixel of the active view shows in a grab of the main window.
QPoint InMainWindow(CMainFrame* frame, CTessaronView* view, QPoint pixel) {
    const QPoint w = view->ImageToWindow(QPointF(pixel)).toPoint();
    return view->viewport()->mapTo(frame, w);
}

TEST_F(AppWindow, MainWindowShowsACentredCanvas) {
    CMainFrame* frame = Start();
    frame->resize(1000, 800);
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteGdal(dir + "/small.tif", "GTiff", 60, 40, 3, Pattern(60, 40, 3)));
    CTessaronDoc* doc = app->OpenDocumentFile(dir + "/small.tif");
    ASSERT_NE(doc, nullptr);
    CTessaronView* view = doc->GetView();
    ASSERT_NE(view, nullptr);
    app->DocManager()->FrameOf(doc)->resize(400, 300);
    QCoreApplication::processEvents();
    const QSize client = view->ClientSize();
    ASSERT_GT(client.width(), 60);
    ASSERT_GT(client.height(), 40);
    // The rule: the canvas's top-left at half the spare room.
    EXPECT_EQ(view->ImageToWindow(QPointF(0, 0)).toPoint(),
              QPoint((client.width() - 60) / 2, (client.height() - 40) / 2));

    const QImage shot = frame->grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(59, 39), QPoint(30, 20), QPoint(5, 33)}) {
        const QPoint at = InMainWindow(frame, view, p);
        EXPECT_EQ(shot.pixel(at), PatternColor(p.x(), p.y())) << p.x() << "," << p.y();
    }
    // Just outside the canvas the window's background shows.
    const QPoint left = InMainWindow(frame, view, QPoint(0, 20)) - QPoint(1, 0);
    EXPECT_NE(shot.pixel(left), PatternColor(0, 20));
    EXPECT_NE(QColor(shot.pixel(left)), QColor(Qt::white));
}

TEST_F(AppWindow, CommandLineGeoTiffFixtureShowsTheImage) {
    const QString fixtures = qEnvironmentVariable("TESSARON_FIXTURES_DIR", TESSARON_FIXTURES_DIR);
    const QString path = fixtures + "/raster/RGB.byte.tif";
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "fixture folder absent: " << path.toStdString();
    MessageRecorder messages;
    CMainFrame* frame = Start({path});
    ASSERT_NE(frame, nullptr);
    frame->resize(1000, 800);
    ASSERT_EQ(app->DocManager()->DocumentCount(), 1);
    CTessaronDoc* doc = app->DocManager()->Documents().first();
    EXPECT_TRUE(doc->m_bLoaded);
    EXPECT_GT(doc->CanvasWidth(), 100);
    EXPECT_TRUE(doc->GetImageManager().m_geo.IsGeoreferenced());
    CTessaronView* view = doc->GetView();
    ASSERT_NE(view, nullptr);
    app->DocManager()->FrameOf(doc)->resize(600, 500);
    view->SetZoom(0.125); // the whole image in the window
    QCoreApplication::processEvents();
    const QImage shot = frame->grab().toImage();
    // Pixels of the image show where the mapping puts them.
    auto* layer = dynamic_cast<CImageLayer*>(doc->GetImageManager().GetLayer(0));
    ASSERT_NE(layer, nullptr);
    int matched = 0;
    int coloured = 0;
    const int w = doc->CanvasWidth();
    const int h = doc->CanvasHeight();
    for (int i = 1; i < 10; ++i) {
        const QPoint p(w * i / 10, h * i / 10);
        const QPoint at =
            InMainWindow(frame, view, view->WindowToImage(view->ImageToWindow(QPointF(p)).toPoint()));
        const QColor got(shot.pixel(at));
        if (got.red() != got.green() || got.green() != got.blue())
            ++coloured;
        const QColor want(layer->m_pCurRaster->PixelAt(p.x(), p.y()));
        if (std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40)
            ++matched;
    }
    EXPECT_GE(coloured, 3);
    EXPECT_GE(matched, 6);
    EXPECT_TRUE(messages.messages.isEmpty());
}

} // namespace
