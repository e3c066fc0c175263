// The view's composite of the layers: a moving overlay over a document with 10,000 paths repaints
// only its old and new rectangles from the composite and renders no layer; edits render again
// only where they changed pixels.
#include "DocviewTestEnv.h"

#include "CBezierVector.h"
#include "CShapeList.h"
#include "QlvLayer.h"

#include <QPaintEvent>
#include <QPainter>

#include <random>

using namespace dvtest;

namespace {

// Records the region of every paint event of a widget.
struct PaintSpy : QObject {
    QRegion painted;
    int events = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
            ++events;
        }
        return false;
    }
};

// Counts the renders of vector layers' shapes while it lives (the hook is put back after).
struct ShapeDrawCounter {
    decltype(CQlvLayer::s_drawShapes) old = CQlvLayer::s_drawShapes;
    int count = 0;
    ShapeDrawCounter() {
        CQlvLayer::s_drawShapes = [this](CQlvLayer& l, QPainter& p, const QRectF& visible, double zoom) {
            ++count;
            if (old)
                old(l, p, visible, zoom);
        };
    }
    ~ShapeDrawCounter() { CQlvLayer::s_drawShapes = old; }
};

// A vector layer of `paths` open paths of 8 corner anchors scattered over the canvas.
CVectorLayer* ManyPaths(int paths, int canvas) {
    auto* layer = new CVectorLayer;
    layer->m_strName = QStringLiteral("paths");
    layer->m_pShapeList = new CShapeList;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0, canvas - 100), step(-20, 20);
    for (int i = 0; i < paths; ++i) {
        auto* v = new CBezierVector(0, 100, kFillNone, 0x0000FF, 0xFFFFFF, nullptr);
        double x = pos(rng), y = pos(rng);
        for (int k = 0; k < 8; ++k) {
            x += step(rng) + 8;
            y += step(rng);
            v->AddTail(new CBezierPoint(LFPOINT{x, y}, LFPOINT{x, y}, LFPOINT{x, y}, 0, 0, 0, 0));
        }
        v->m_bEdit = false;
        v->UpdateBorderBox();
        v->UpdateAnCtrlBox();
        layer->m_pShapeList->AddTail(v);
    }
    return layer;
}

class ViewComposite : public StandaloneViewTest {};

TEST_F(ViewComposite, AMovingOverlayRepaintsOnlyItsRectanglesAndRendersNoLayer) {
    Start();
    Make(2000, 2000, 600, 400);
    doc->GetImageManager().AddLayer(ManyPaths(10000, 2000));
    view->InvalidateLayers();
    QCoreApplication::processEvents();
    const QImage before = view->viewport()->grab().toImage();

    ShapeDrawCounter shapes;
    PaintSpy spy;
    view->viewport()->installEventFilter(&spy);
    const int renders = view->LayerRenderCount();

    QRect box(40, 30, 50, 40);
    view->SetOverlayPainter(7, [&box](QPainter& p, const CTessaronView&) { p.fillRect(box, Qt::green); });
    QCoreApplication::processEvents();
    for (int i = 0; i < 20; ++i) {
        const QRect old = box;
        box.translate(9, 6);
        spy.painted = QRegion();
        view->InvalidateOverlay(old);
        view->InvalidateOverlay(box);
        QCoreApplication::processEvents();
        EXPECT_FALSE(spy.painted.isEmpty());
        EXPECT_TRUE(spy.painted.subtracted(QRegion(old).united(box)).isEmpty())
            << "frame " << i << " painted outside the overlay's rectangles";
    }
    EXPECT_EQ(view->LayerRenderCount(), renders);
    EXPECT_EQ(shapes.count, 0);

    // Removing the overlay repaints from the composite too.
    view->SetOverlayPainter(7, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->LayerRenderCount(), renders);
    EXPECT_EQ(shapes.count, 0);
    view->viewport()->removeEventFilter(&spy);
    // The composite still holds the layers as first rendered, also where the overlay passed.
    EXPECT_EQ(view->Composite().convertToFormat(before.format()), before);

    // What the composite showed: the layers as before the overlay moved over them (a grab
    // exposes the whole window and renders it anew, which the composite must match).
    view->SetOverlayPainter(7, [&box](QPainter& p, const CTessaronView&) { p.fillRect(box, Qt::green); });
    QCoreApplication::processEvents();
    const QImage after = view->viewport()->grab().toImage();
    EXPECT_EQ(QColor(after.pixel(box.center())), QColor(Qt::green));
    for (const QPoint at : {QPoint(45, 35), QPoint(100, 80), QPoint(150, 120)})
        EXPECT_EQ(after.pixel(at), before.pixel(at));
}

TEST_F(ViewComposite, EditsZoomAndScrollRenderWhereTheyChangedThings) {
    Start();
    Make(2000, 2000, 600, 400);
    QCoreApplication::processEvents();
    PaintSpy spy;
    view->viewport()->installEventFilter(&spy);

    // An edit of image pixels renders its rectangle (window coordinates, grown by two pixels).
    int renders = view->LayerRenderCount();
    spy.painted = QRegion();
    view->InvalidateImageRect(QRectF(100, 100, 20, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->LayerRenderCount(), renders + 1);
    const QPointF corner = view->ImageToWindow(QPointF(100, 100));
    EXPECT_TRUE(QRect(corner.toPoint(), QSize(20, 10)).adjusted(-3, -3, 3, 3).contains(spy.painted.boundingRect()));

    // Zooming and scrolling render the whole window once.
    renders = view->LayerRenderCount();
    view->SetZoom(2.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->LayerRenderCount(), renders + 1);
    renders = view->LayerRenderCount();
    view->OnVScroll(CTessaronView::LineDown);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->LayerRenderCount(), renders + 1);
    // Undo and redo of an edit reach the view through the document: the whole view renders.
    renders = view->LayerRenderCount();
    doc->UpdateAllViews();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->LayerRenderCount(), renders + 1);
    view->viewport()->removeEventFilter(&spy);
}

} // namespace
