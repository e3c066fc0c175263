// The view: coordinates and centring, zoom, scrolling, drawing and printing.
#include "DocviewTestEnv.h"
#include "../TestSeams.h"

#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "QlvLayer.h"
#include "common/StringTable.h"

#include <QTimer>

#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include <cmath>

using namespace dvtest;

namespace {

class ViewTest : public StandaloneViewTest {
protected:
    // A document of the size filled with the background colour, shown in a frameless view.
    void Make(int canvasW, int canvasH, int viewW, int viewH) { StandaloneViewTest::Make(canvasW, canvasH, viewW, viewH, 1); }
};

TEST_F(ViewTest, SmallCanvasIsCentredAndMappingRoundTrips) {
    CMainFrame* frame = Start();
    CToolSettings::Program().SetBackColor(0x0000FF); // red canvas
    Make(100, 80, 400, 300);
    ASSERT_EQ(view->ClientSize(), QSize(400, 300));
    EXPECT_EQ(view->ComputeDrawOrigin(), QPoint(-150, -110));
    EXPECT_EQ(view->ImageToWindow(QPointF(0, 0)), QPointF(150, 110));
    EXPECT_EQ(view->WindowToImage(QPoint(150, 110)), QPoint(0, 0));
    for (QPoint p : {QPoint(0, 0), QPoint(99, 79), QPoint(50, 3), QPoint(7, 64)})
        EXPECT_EQ(view->WindowToImage(view->ImageToWindow(p).toPoint()), p);

    // What the window shows: the canvas from (150, 110) to (249, 189), background around it.
    const QImage shot = view->viewport()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(150, 110)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(249, 189)), QColor(255, 0, 0));
    EXPECT_NE(QColor(shot.pixel(149, 110)), QColor(255, 0, 0));
    EXPECT_NE(QColor(shot.pixel(150, 109)), QColor(255, 0, 0));
    EXPECT_NE(QColor(shot.pixel(250, 189)), QColor(255, 0, 0));
    EXPECT_NE(QColor(shot.pixel(249, 190)), QColor(255, 0, 0));
    EXPECT_EQ(view->m_ptDrawOrigin, QPoint(-150, -110));
    EXPECT_EQ(frame->NavigatorScroll(), QPoint(0, 0));

    // Zoomed in twice the canvas is 200 x 160, still centred.
    view->OnZoomIn();
    EXPECT_EQ(view->ImageToWindow(QPointF(0, 0)), QPointF(100, 70));
    EXPECT_EQ(view->WindowToImage(QPoint(299, 229)), QPoint(99, 79));
    EXPECT_EQ(frame->ZoomSliderValue(), 2.0);
}

TEST_F(ViewTest, ZoomInStopsAtEightAndZoomOutAtFiftyPixels) {
    CMainFrame* frame = Start();
    Make(1000, 1000, 400, 300);
    view->SetZoom(4.0);
    EXPECT_EQ(view->GetZoom(), 4.0);
    view->OnZoomIn();
    EXPECT_EQ(view->GetZoom(), 8.0);
    view->OnZoomIn();
    EXPECT_EQ(view->GetZoom(), 8.0);
    // The zoomed pair of a layer's transform preview follows its image-pixel pair.
    auto* layer = dynamic_cast<CImageLayer*>(doc->GetImageManager().GetLayer(0));
    ASSERT_NE(layer, nullptr);
    layer->m_previewPt2 = PlxPoint{10, 7};
    view->SetZoom(6.0);
    EXPECT_EQ(layer->m_previewPt1, (PlxPoint{60, 42}));
    view->OnZoomIn();
    EXPECT_EQ(layer->m_previewPt1, (PlxPoint{80, 56}));
    EXPECT_EQ(view->GetZoom(), 8.0);
    EXPECT_EQ(frame->ZoomSliderValue(), 8.0);

    // Zoom out halves while the canvas still shows at least 50 pixels each way.
    view->SetZoom(0.05); // 50 x 50
    EXPECT_EQ(view->GetZoom(), 0.05);
    view->OnZoomOut();
    EXPECT_EQ(view->GetZoom(), 0.025);
    view->OnZoomOut(); // 25 pixels: refused
    EXPECT_EQ(view->GetZoom(), 0.025);

    // SetZoom that would show the canvas 49 pixels wide is refused and the slider goes back.
    view->SetZoom(1.0);
    view->SetZoom(0.049);
    EXPECT_EQ(view->GetZoom(), 1.0);
    EXPECT_EQ(frame->ZoomSliderValue(), 1.0);

    // The commands' states follow the box modes.
    EXPECT_TRUE(view->OnUpdateCommand(*std::make_unique<CCmdUI>(cmd::ZoomIn)));
    view->m_bCropMode = true;
    CCmdUI ui(cmd::ZoomIn);
    view->OnUpdateCommand(ui);
    EXPECT_FALSE(ui.m_enabled);
    view->m_bCropMode = false;
}

// The 50-pixel rule looks at the factor asked for, before it is capped at 8: a canvas of 5 x 5
// pixels asked at 12 shows at 8 (40 pixels); asked at 9 (45 pixels) it is refused.
TEST_F(ViewTest, SetZoomTestsTheFiftyPixelRuleBeforeTheCap) {
    CMainFrame* frame = Start();
    Make(5, 5, 400, 300);
    view->SetZoom(12.0);
    EXPECT_EQ(view->GetZoom(), 8.0);
    EXPECT_EQ(frame->ZoomSliderValue(), 8.0);
    view->SetZoom(1.0);
    EXPECT_EQ(view->GetZoom(), 8.0) << "5 pixels: refused";
    view->SetZoom(9.0);
    EXPECT_EQ(view->GetZoom(), 8.0);
}

TEST_F(ViewTest, ZoomOutRefusedForANarrowCanvasEvenIfItIsTall) {
    Start();
    Make(40, 2000, 400, 300);
    view->OnZoomOut();
    EXPECT_EQ(view->GetZoom(), 1.0);
}

TEST_F(ViewTest, SetZoomWithOddFactorsKeepsTheViewInPlace) {
    CMainFrame* frame = Start();
    Make(2000, 1600, 400, 300);
    view->SetZoom(2.0);
    view->ScrollToPosition(QPoint(1500, 1200));
    const QSize client = view->ClientSize();
    const QPoint centreBefore = view->WindowToImage(QPoint(client.width() / 2, client.height() / 2));
    for (double f : {0.0, -1.0, -1e300, std::nan(""), 1e-9}) {
        view->SetZoom(f);
        EXPECT_EQ(view->GetZoom(), 2.0) << f;
        EXPECT_EQ(frame->ZoomSliderValue(), 2.0) << f;
        EXPECT_EQ(view->WindowToImage(QPoint(client.width() / 2, client.height() / 2)), centreBefore) << f;
    }
    for (double f : {1e300, std::numeric_limits<double>::infinity(), 9.0}) {
        view->SetZoom(2.0);
        view->ScrollToPosition(QPoint(1500, 1200));
        view->SetZoom(f);
        EXPECT_EQ(view->GetZoom(), 8.0) << f;
        const QPoint c = view->WindowToImage(QPoint(client.width() / 2, client.height() / 2));
        EXPECT_NEAR(c.x(), centreBefore.x(), 2) << f;
        EXPECT_NEAR(c.y(), centreBefore.y(), 2) << f;
        const QPoint s = view->ScrollPosition();
        EXPECT_GE(s.x(), 0);
        EXPECT_LE(s.x(), view->horizontalScrollBar()->maximum());
    }
}

TEST_F(ViewTest, ScrollStepsAreATenthAndNineTenthsOfThePage) {
    Start();
    Make(2000, 2000, 400, 300);
    const QSize client = view->ClientSize();
    EXPECT_EQ(view->ScrollPosition(), QPoint(0, 0));
    view->OnHScroll(CTessaronView::LineDown);
    EXPECT_EQ(view->ScrollPosition().x(), client.width() / 10);
    view->OnHScroll(CTessaronView::PageDown);
    EXPECT_EQ(view->ScrollPosition().x(), client.width() / 10 + client.width() - client.width() / 10);
    const QPoint before = view->ScrollPosition();
    view->OnHScroll(CTessaronView::ThumbPosition);
    EXPECT_EQ(view->ScrollPosition(), before);
    view->OnVScroll(CTessaronView::ThumbTrack, 777);
    EXPECT_EQ(view->ScrollPosition().y(), 777);
    view->OnVScroll(CTessaronView::LineUp);
    EXPECT_EQ(view->ScrollPosition().y(), 777 - client.height() / 10);
    EXPECT_TRUE(view->OnKeyScroll(Qt::Key_End));
    EXPECT_EQ(view->ScrollPosition().x(), view->horizontalScrollBar()->maximum());
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 2000 - client.width());
    EXPECT_TRUE(view->OnKeyScroll(Qt::Key_Home));
    EXPECT_EQ(view->ScrollPosition().x(), 0);
    EXPECT_FALSE(view->OnKeyScroll(Qt::Key_A));
    // Scrolled, the mapping follows the scroll position.
    view->ScrollToPosition(QPoint(300, 200));
    EXPECT_EQ(view->WindowToImage(QPoint(0, 0)), QPoint(300, 200));
}

TEST_F(ViewTest, RepaintDrawsTheCanvasAtTheScrollPositionAndOverlaysLast) {
    Start();
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteGdal(dir + "/p.tif", "GTiff", 600, 500, 3, Pattern(600, 500, 3)));
    doc = std::make_unique<CTessaronDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(dir + "/p.tif"));
    view = std::make_unique<CTessaronView>(doc.get());
    view->setFrameShape(QFrame::NoFrame);
    view->resize(300, 200);
    view->show();
    view->OnInitialUpdate();
    view->ScrollToPosition(QPoint(123, 45));
    bool overlayDrawn = false;
    view->SetOverlayPainter(1, [&](QPainter& p, const CTessaronView&) {
        overlayDrawn = true;
        p.fillRect(QRect(0, 0, 2, 2), Qt::green);
    });
    const QImage shot = view->viewport()->grab().toImage();
    EXPECT_TRUE(overlayDrawn);
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 255, 0));
    for (QPoint w : {QPoint(10, 10), QPoint(150, 100), QPoint(250, 150)}) {
        const QPoint img = view->WindowToImage(w);
        EXPECT_EQ(img, w + QPoint(123, 45));
        EXPECT_EQ(shot.pixel(w), PatternColor(img.x(), img.y())) << w.x() << "," << w.y();
    }
    // Zoomed out, every window pixel still shows the canvas pixel the mapping names.
    view->SetZoom(0.5);
    const QImage half = view->viewport()->grab().toImage();
    const QPoint w(40, 30);
    const QPoint img = view->WindowToImage(w);
    const QColor got(half.pixel(w));
    const QColor want(PatternColor(img.x(), img.y()));
    EXPECT_NEAR(got.red(), want.red(), 12);
    EXPECT_NEAR(got.blue(), want.blue(), 12);

    // A repaint of a small part draws only that part (its columns widened to multiples of 16
    // on the zoomed canvas, then grown by 10 pixels), in zoomed canvas coordinates at the
    // scroll position.
    view->SetZoom(1.0);
    view->ScrollToPosition(QPoint(123, 45));
    QCoreApplication::processEvents();
    QList<QRectF> drawn;
    {
        ScopedValue<decltype(CQlvLayer::s_drawShapes)> hook(
            CQlvLayer::s_drawShapes, [&](CQlvLayer&, QPainter&, const QRectF& visible, double) { drawn.append(visible); });
        view->viewport()->repaint(QRect(50, 40, 20, 10));
    }
    ASSERT_EQ(drawn.size(), 1);
    // Columns 173..192 widen to 160..207.
    EXPECT_EQ(drawn.first(), QRectF(160 - 10, 45 + 30, 48 + 20, 30));

    view->StartRegionTimer();
    EXPECT_TRUE(view->IsRegionTimerOn());
}

TEST_F(ViewTest, PrintingToPdfMakesAPageWithTheImage) {
    Start();
    Make(120, 90, 300, 200);
    const QString pdf = NewFolder() + "/print.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(view->PrintDocument(&printer));
    const QByteArray bytes = ReadAll(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 1000);
    EXPECT_TRUE(bytes.contains("/Type /Page") || bytes.contains("/Type/Page"));
    EXPECT_TRUE(bytes.contains("/Subtype /Image") || bytes.contains("/Subtype/Image"));

    // File > Print through the print dialog seam, on the program's printer.
    {
        ScopedSeam<CTessaronView::PrintDialogHook> hook(&CTessaronView::SetPrintDialogHook, [&](QPrinter* p) {
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(pdf + ".2.pdf");
            return true;
        });
        view->OnFilePrint();
    }
    EXPECT_TRUE(ReadAll(pdf + ".2.pdf").startsWith("%PDF"));

    // Print preview shows the preview dialog; closing it returns to the view.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        seen = modal->windowTitle() == GetQString(38);
        modal->close();
    });
    view->OnFilePrintPreview();
    EXPECT_TRUE(seen);
}

} // namespace
