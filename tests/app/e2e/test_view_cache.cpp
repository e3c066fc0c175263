// The view keeps a composite of its layers and renders again only what changed, moved into
// view by a scroll or needs a new zoom, in bands drawn on several threads. Whatever a user does,
// the composite must hold the very pixels one painter drawing every layer over the whole window
// gives: after each edit of a table (move, reshape, delete, undo, redo, layer hidden and shown,
// opacity, layer added and removed, scroll) at zoom 0.25, 1 and 4.
#include "MainWindowDriver.h"

#include "CAnnotation.h"
#include "CNavigatorDlg.h"
#include "CParamDlg.h"
#include "CToolBoxDlg.h"
#include "CBezierVector.h"
#include "CGeometryCommands.h"
#include "CPanelPages.h"
#include "CShapeIndex.h"
#include "CShapeList.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "vectortool/CVectorTool.h"
#include "CViewLayerRender.h"
#include "CViewPropCommands.h"
#include "logic/VectorPropLogic.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "PlxTextMeasure.h"
#include "PlxDrawCancelTestHook.h"
#include "QlvLayer.h"
#include "ViewSelectionMarks.h"
#include "ImgData.h"
#include "RasterImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QStatusBar>
#include <QMouseEvent>
#include <QWindow>
#include <QTest>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <future>
#include <mutex>
#include <random>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// The window as one painter draws it: the background around the canvas, white under it, every
// layer over the whole window, on a device as the renderer makes them (reaching its margin
// past the window, aligned as it aligns them).
QImage DirectDrawing(CTessaronView& view) {
    const QSize size = view.viewport()->size();
    const QPoint shift = view.ScrollPosition() + view.ComputeDrawOrigin();
    const QRect canvas = QRect(QPoint(0, 0), view.ScrollSizes()).translated(-shift);
    const QRect reach = CViewLayerRender::DeviceRect(QRect(shift, size));
    const QPoint at = shift - reach.topLeft(); // the window's corner on the device
    QImage device = CViewLayerRender::DeviceImage(reach.size());
    device.fill(view.palette().color(QPalette::Dark));
    QPainter p(&device);
    p.translate(at);
    // The window's columns widened to the renderer's grid, as it widens its bands.
    const QRect window(QPoint(0, 0), size);
    const int a = CViewLayerRender::kAlign;
    const int left = (shift.x() - ((shift.x() % a) + a) % a) - shift.x();
    const int right = ((shift.x() + size.width() + a - 1) - ((shift.x() + size.width() + a - 1) % a + a) % a) - shift.x();
    const QRect drawn = QRect(left, 0, right - left, size.height()).intersected(canvas);
    p.fillRect(drawn, Qt::white);
    p.setClipRect(drawn);
    p.translate(-shift);
    const QRect area = drawn.adjusted(-10, -10, 10, 10).translated(shift).intersected(QRect(QPoint(0, 0), view.ScrollSizes()));
    view.GetDocument()->GetImageManager().Draw(p, area, view.GetZoom());
    p.end();
    return device.copy(QRect(at, size));
}

// The window as DirectDrawing gives it, each vector layer drawn from copies of its shapes: a
// copy has kept no flattening from an earlier draw, so a flattening the view's layers reused
// after an edit shows as a difference.
QImage FreshDirectDrawing(CTessaronView& view) {
    const auto saved = CQlvLayer::s_drawShapes;
    CQlvLayer::s_drawShapes = [saved](CQlvLayer& l, QPainter& p, const QRectF& visible, double zoom) {
        CShapeList* own = l.m_pShapeList;
        if (!own) return saved(l, p, visible, zoom);
        CShapeList fresh;
        own->ForEach([&](CVectorShape* s, PlxPos) { fresh.AddTail(s->CloneShape().release()); });
        l.m_pShapeList = &fresh;
        saved(l, p, visible, zoom);
        l.m_pShapeList = own;
    };
    QImage direct = DirectDrawing(view);
    CQlvLayer::s_drawShapes = saved;
    return direct;
}

// The same with the selection marks drawn by each layer over its own shapes, as the layers drew
// them before the view painted them over its cached picture.
QImage DirectDrawingWithMarks(CTessaronView& view) {
    const auto saved = CQlvLayer::s_drawShapes;
    CQlvLayer::s_drawShapes = [](CQlvLayer& l, QPainter& p, const QRectF& visible, double zoom) {
        if (!l.m_pShapeList) return;
        PlxDrawContext dc;
        dc.zoom = zoom;
        dc.visible = QRectF(visible.x() / zoom, visible.y() / zoom, visible.width() / zoom, visible.height() / zoom);
        dc.showPoints = true;
        dc.showSelection = true;
        l.m_pShapeList->Draw(p, dc);
    };
    QImage direct = DirectDrawing(view);
    CQlvLayer::s_drawShapes = saved;
    return direct;
}

// The window as the view paints it when the selection marks come from a walk over every shape
// of every shown layer: the cached picture with each layer's marks over it.
QImage CompositeWithEveryShapesMarks(CTessaronView& view) {
    QImage img = view.Composite().convertToFormat(QImage::Format_RGB32);
    const QPoint shift = view.ScrollPosition() + view.ComputeDrawOrigin();
    const PlxDrawContext dc = SelectionMarksContext(view);
    QPainter p(&img);
    p.setClipRect(QRect(QPoint(0, 0), view.ScrollSizes()).translated(-shift), Qt::IntersectClip);
    p.translate(-shift);
    CImageManager& m = view.GetDocument()->GetImageManager();
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        const CQlvLayer* l = m.GetLayer(i);
        if (!l || l->m_bRemoved || !l->m_bVisible || !l->m_pShapeList) continue;
        p.setOpacity(l->m_nOpacity / 255.0);
        l->m_pShapeList->DrawMarks(p, dc);
    }
    return img;
}

// Expects the view's composite, once every render is done, to hold the pixels of DirectDrawing.
// `draw` gives the direct drawing (FreshDirectDrawing: from copies of the shapes).
void ExpectCompositeIsDirectOf(CTessaronView& view, const std::string& when, bool settle = true,
                               QImage (*draw)(CTessaronView&) = DirectDrawing) {
    if (settle) e2e::MainWindowDriver::Settle();
    const QImage cached = view.Composite().convertToFormat(QImage::Format_RGB32);
    const QImage direct = draw(view);
    ASSERT_EQ(cached.size(), direct.size()) << when;
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            if (cached.pixel(x, y) != direct.pixel(x, y) && differing++ == 0) first = QPoint(x, y);
    EXPECT_EQ(differing, 0) << when << ": first at " << first.x() << "," << first.y();
}

// The share of the window's pixels (sampled, away from the edges) that show the old picture
// `before` (drawn with its window corner at canvas point oldShift, zoomed) scaled by `ratio` and
// placed where its canvas points are now, give or take a pixel; `total` gets the count compared.
// A pixel shows the old pixel under its centre (a shrinking preview skips old pixels).
double PreviewShare(const QImage& shown, const QPoint& shift, const QImage& before, const QPoint& oldShift,
                    double ratio, int& total) {
    int matching = 0;
    total = 0;
    for (int y = 2; y < shown.height() - 2; y += 3)
        for (int x = 2; x < shown.width() - 2; x += 3) {
            const QPointF old = QPointF(x + 0.5 + shift.x(), y + 0.5 + shift.y()) / ratio - QPointF(oldShift);
            if (!QRectF(1, 1, before.width() - 2, before.height() - 2).contains(old))
                continue;
            ++total;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = shown.pixel(x, y) == before.pixel(int(old.x()) + dx, int(old.y()) + dy);
            matching += near;
        }
    return total ? double(matching) / total : 0.0;
}

// Paths of every kind of line and fill, and texts, over the canvas.
void FillLayer(CShapeList& list, int count, int width, int height) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(0, width - 60), y(0, height - 60), step(-25, 25);
    for (int i = 0; i < count; ++i) {
        const double x0 = x(rng), y0 = y(rng);
        if (i % 9 == 4) {
            PlxLogFont f;
            list.AddTail(new CAnnotation(LFPOINT{PlxTextMeasure::PixelsToLP(x0), PlxTextMeasure::PixelsToLP(y0)},
                                         PlxRGB(0, 90, 180), f, u"Note " + std::u16string(1, char16_t('a' + i % 26))));
            continue;
        }
        // Fill types 1..6 are hatch patterns; style 1 dashes the line.
        auto* v = new CBezierVector(i % 5 == 0 ? 1 : 0, 75 + (i % 4) * 200, i % 3 == 0 ? i % 7 : kFillNone,
                                    PlxRGB(200, i % 255, 40), PlxRGB(30, 160, i % 255), nullptr);
        double px = x0, py = y0;
        for (int k = 0; k < 7; ++k) {
            px += step(rng) + 9;
            py += step(rng);
            const LFPOINT a{px, py};
            const LFPOINT h{px + step(rng) / 2, py + step(rng) / 2};
            v->AddTail(new CBezierPoint(a, k % 2 ? h : a, k % 2 ? LFPOINT{2 * px - h.x, 2 * py - h.y} : a, k % 2, 0, 0, 0));
        }
        v->m_bClosed = i % 2;
        v->m_bEdit = false;
        v->UpdateBorderBox();
        v->UpdateAnCtrlBox();
        list.AddTail(v);
    }
}

// A mouse event on the view's viewport with `held` buttons down, handed to it as its window does.
void SendViewMouse(CTessaronView& view, QEvent::Type type, QPoint at, Qt::MouseButtons held,
                   Qt::MouseButton button = Qt::NoButton) {
    const QPointF p(at);
    QMouseEvent e(type, p, view.viewport()->mapToGlobal(p), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &e);
}

// Closes the workers' gate and starts a render of the whole window, held there: true once it
// runs (other events of the window may cancel it meanwhile; it starts again at its repaint).
bool HoldRender(CTessaronView& view) {
    CViewLayerRender::SetWorkerGate(true);
    view.InvalidateLayers();
    for (int i = 0; i < 20 && !view.IsRendering(); ++i)
        QCoreApplication::processEvents();
    return view.IsRendering();
}

class ViewCache : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        CViewLayerRender::SetThreads(GetParam()); // bands on this many threads whatever the machine
        ASSERT_TRUE(ui.Start());
        savedDialog = CGeometryCommands::Dialogs().newVectorLayer;
        CGeometryCommands::Dialogs().newVectorLayer = [](QString&) { return true; };
        doc = ui.NewDocument(1600, 1200, true);
        ASSERT_TRUE(doc);
        view = ui.View();
        // A vector layer full of shapes under the one the edits work on.
        ASSERT_TRUE(ui.Run(cmd::NewVectorLayer));
        CQlvLayer* below = doc->GetImageManager().GetActiveLayer();
        ASSERT_TRUE(below && below->m_pShapeList);
        FillLayer(*below->m_pShapeList, 1500, 1600, 1200);
        view->InvalidateLayers();
        ASSERT_TRUE(ui.Run(cmd::NewVectorLayer));
        ui.Settle();
    }
    void TearDown() override {
        CViewLayerRender::SetWorkerGate(false);
        CViewLayerRender::SetThreads(8);
        CGeometryCommands::Dialogs().newVectorLayer = savedDialog;
    }
    decltype(CGeometryCommands::Dialogs().newVectorLayer) savedDialog;

    // Scrolls so that the image point is in the middle of the window.
    void CentreOn(QPointF image) {
        const QSize client = view->ClientSize();
        view->ScrollToPosition(QPoint(int(image.x() * view->GetZoom()) - client.width() / 2,
                                      int(image.y() * view->GetZoom()) - client.height() / 2));
        ui.Settle();
    }
    // Runs the event loop alone (the view is not asked to finish anything) until the view's
    // picture is complete: what the view found and rendered by itself.
    void AwaitPictureByEvents() {
        for (int i = 0; i < 2000; ++i) {
            QTest::qWait(2);
            if (i >= 5 && view->IsPictureComplete()) break;
        }
        ASSERT_TRUE(view->IsPictureComplete());
    }
    void ExpectCompositeIsDirect(const std::string& when, bool settle = true) { ExpectCompositeIsDirectOf(*view, when, settle); }
    // The same against the layers drawn from fresh copies of their shapes.
    void ExpectCompositeIsFresh(const std::string& when) { ExpectCompositeIsDirectOf(*view, when, true, FreshDirectDrawing); }
    // A rectangle drawn with its tool on the active layer, corner to corner (image pixels).
    void DrawRectangle(QPointF a, QPointF b) {
        ASSERT_TRUE(ui.SelectVariant(27));
        ui.Move(ui.ImageToWindow(a));
        ui.Drag(ui.ImageToWindow(a), ui.ImageToWindow(b));
    }
    // At zoom 1 round the middle of the canvas, a rectangle drawn as the active layer's only
    // path; null when the layer does not hold it alone.
    CBezierVector* RectangleAtZoomOne() {
        view->SetZoom(1.0);
        CentreOn({800, 600});
        DrawRectangle({780, 585}, {830, 620});
        ui.Settle();
        const std::vector<CBezierVector*> paths = e2e::LivePaths(doc);
        return paths.size() == 1 ? paths[0] : nullptr;
    }
    // A drag with a tool from an image point by an offset.
    void DragWith(int variant, QPointF from, QPointF by) {
        ASSERT_TRUE(ui.SelectVariant(variant));
        ui.Move(ui.ImageToWindow(from));
        ui.Drag(ui.ImageToWindow(from), ui.ImageToWindow(from + by));
    }
    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    // Edits through the tools and commands of the rectangle drawn from a to b: moved, reshaped,
    // an anchor added, undone, redone, deleted, the delete undone.
    std::vector<Edit> RectangleEdits(QPointF a, QPointF b) {
        return {
            {"moved", [=, this] {
                 ASSERT_TRUE(ui.SelectVariant(16));
                 ui.Move(ui.ImageToWindow({a.x(), 600}));
                 ui.Drag(ui.ImageToWindow({a.x(), 600}), ui.ImageToWindow({a.x() + 6, 604}));
             }},
            {"reshaped", [=, this] {
                 ASSERT_TRUE(ui.SelectVariant(17));
                 ui.Click(ui.ImageToWindow({a.x() + 6, 600}));
                 ui.Move(ui.ImageToWindow({a.x() + 6, a.y() + 4}));
                 ui.Drag(ui.ImageToWindow({a.x() + 6, a.y() + 4}), ui.ImageToWindow({a.x() - 4, a.y() - 6}));
             }},
            {"anchor added", [=, this] {
                 ASSERT_TRUE(ui.SelectVariant(21));
                 ui.Move(ui.ImageToWindow({b.x() + 6, 600}));
                 ui.Click(ui.ImageToWindow({b.x() + 6, 600}));
             }},
            {"undone", [=, this] { ASSERT_TRUE(ui.Run(cmd::EditUndo)); }},
            {"redone", [=, this] { ASSERT_TRUE(ui.Run(cmd::EditRedo)); }},
            {"deleted", [=, this] {
                 ASSERT_TRUE(ui.SelectVariant(16));
                 ui.Click(ui.ImageToWindow({a.x() + 6, 600}));
                 ui.Key(Qt::Key_Delete);
             }},
            {"delete undone", [=, this] { ASSERT_TRUE(ui.Run(cmd::EditUndo)); }},
        };
    }
    QListWidget* Layers() { return ui.Frame()->LayerPage()->List(); }
    void ClickLayerRow(int row, int x) {
        const QRect r = Layers()->visualItemRect(Layers()->item(row));
        ui.Click(QPoint(r.left() + x, r.center().y()), Qt::LeftButton, Qt::NoModifier, Layers()->viewport());
    }

    e2e::MainWindowDriver ui;
    CTessaronDoc* doc = nullptr;
    CTessaronView* view = nullptr;
};

TEST_P(ViewCache, CompositeEqualsDirectDrawingAfterEveryEditAtEachZoom) {
    for (const double zoom : {0.25, 1.0, 4.0}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        view->SetZoom(zoom);
        CentreOn({800, 600});
        ExpectCompositeIsDirect("zoom changed");
        // The rectangle every edit works on, small enough to stay in the window at zoom 4.
        const QPointF a(780, 585), b(830, 620);
        DrawRectangle(a, b);
        ExpectCompositeIsDirect("rectangle drawn");
        const int topRow = 0; // the layer list shows the top layer first

        std::vector<Edit> edits = RectangleEdits(a, b);
        edits.insert(edits.end(), {
            {"scrolled right", [&] { view->OnHScroll(CTessaronView::LineDown); }},
            {"scrolled up", [&] { view->OnVScroll(CTessaronView::LineUp); }},
            {"top layer hidden", [&] { ClickLayerRow(topRow, 5); }},
            {"top layer shown", [&] { ClickLayerRow(topRow, 5); }},
            {"lower layer hidden", [&] { ClickLayerRow(topRow + 1, 5); }},
            {"lower layer shown", [&] { ClickLayerRow(topRow + 1, 5); }},
            {"opacity lowered", [&] {
                 ClickLayerRow(topRow + 1, 60);
                 ui.Frame()->LayerPage()->OpacityBox()->setValue(120);
             }},
            {"opacity back", [&] { ui.Frame()->LayerPage()->OpacityBox()->setValue(255); }},
            {"layer added on top", [&] {
                 ASSERT_TRUE(ui.Run(cmd::NewVectorLayer));
                 ASSERT_TRUE(ui.SelectVariant(28));
                 ui.Move(ui.ImageToWindow({790, 590}));
                 ui.Drag(ui.ImageToWindow({790, 590}), ui.ImageToWindow({815, 640}));
             }},
            {"layer order undone", [&] {
                 ASSERT_TRUE(ui.Run(cmd::EditUndo));
                 ASSERT_TRUE(ui.Run(cmd::EditUndo));
             }},
            {"layer order redone", [&] {
                 ASSERT_TRUE(ui.Run(cmd::EditRedo));
                 ASSERT_TRUE(ui.Run(cmd::EditRedo));
             }},
            {"zoomed in and out", [&] {
                 view->OnZoomIn();
                 ui.Settle();
                 view->OnZoomOut();
             }},
        });
        for (const Edit& e : edits) {
            e.apply();
            ExpectCompositeIsDirect(e.name);
        }
        ui.ClearMessages();
    }
}

// Edits of shapes whose callers ask for no rendering at all (the view ignores their layer
// invalidations here): the view finds the changed shapes by itself, on the event loop alone,
// and renders their old and new places. A change it misses leaves the old picture.
TEST_P(ViewCache, ChangedShapesRenderWithoutBeingAskedFor) {
    CQlvLayer* lower = doc->GetImageManager().GetLayer(1);
    ASSERT_TRUE(lower && lower->m_pShapeList && lower->GetKind() == CQlvLayer::kVectorLayer);
    CShapeList& many = *lower->m_pShapeList;
    ASSERT_GE(many.GetCount(), CShapeList::kIndexedDrawMin);
    // A shape of the lower layer whose box is in the window at every zoom below.
    auto nearCentre = [&] {
        CVectorShape* best = nullptr;
        double d = 1e300;
        many.ForEach([&](CVectorShape* s, PlxPos) {
            const LFRECT b = s->GetBox();
            const double e = std::hypot((b.left + b.right) / 2 - 760, (b.top + b.bottom) / 2 - 560);
            if (!s->IsRemoved() && s->GetKind() == CVectorShape::kPath && e < d) d = e, best = s;
        });
        return best;
    };
    // A change made by a direct call, followed by an event (a change is made while one is
    // handled).
    auto byEvent = [&](const std::function<void()>& change) {
        change();
        ui.Move(view->viewport()->rect().center() + QPoint(1, 1));
    };
    for (const double zoom : {0.25, 1.0, 4.0}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        view->SetZoom(zoom);
        CentreOn({800, 600});
        const QPointF a(780, 585), b(830, 620);
        std::vector<Edit> edits = {{"rectangle drawn", [&] { DrawRectangle(a, b); }}};
        // An anchor added on a segment keeps the path's box: what the shapes' boxes tell does not
        // show it, the tool's own invalidation renders it (in the test above).
        std::vector<Edit> rectangle = RectangleEdits(a, b);
        std::erase_if(rectangle, [](const Edit& e) { return std::string(e.name) == "anchor added"; });
        edits.insert(edits.end(), rectangle.begin(), rectangle.end());
        edits.insert(edits.end(), {
            {"lower shape moved", [&] {
                 CVectorShape* s = nearCentre();
                 ASSERT_TRUE(s);
                 byEvent([&] { s->Translate(7, -5); });
             }},
            {"lower shape flagged removed", [&] {
                 CVectorShape* s = nearCentre();
                 ASSERT_TRUE(s);
                 byEvent([&] { s->SetRemoved(true); });
             }},
            {"lower shape taken out of the list", [&] {
                 CVectorShape* s = nearCentre();
                 ASSERT_TRUE(s);
                 byEvent([&] { many.RemoveAt(many.Find(s)); });
             }},
            {"lower shape added", [&] {
                 byEvent([&] {
                     auto* v = new CBezierVector(0, 300, kFillNone, PlxRGB(20, 20, 220), PlxRGB(0, 0, 0), nullptr);
                     for (const LFPOINT q : {LFPOINT{770, 570}, LFPOINT{800, 575}, LFPOINT{790, 592}})
                         v->AddTail(new CBezierPoint(q, q, q, 0, 0, 0, 0));
                     v->m_bEdit = false;
                     v->UpdateBorderBox();
                     v->UpdateAnCtrlBox();
                     many.AddTail(v);
                 });
             }},
        });
        for (const Edit& e : edits) {
            ui.Settle();
            CTessaronView::SetLayerInvalidations(false);
            e.apply();
            CTessaronView::SetLayerInvalidations(true);
            // A repaint that renders no layer, in case the edit asked for none at all.
            view->InvalidateOverlay(view->viewport()->rect());
            AwaitPictureByEvents();
            ExpectCompositeIsDirect(e.name, false);
        }
    }
}

// Events that change nothing but keep coming faster than the workers run (timer ticks on a
// busy machine): each cancels the sync of the shapes, or the render after it, before it gets
// anywhere. The workers are held at their gate, so that no sync or render ends by itself; the
// picture must still end equal to direct drawing while the events go on.
TEST_P(ViewCache, EventsThatKeepCancellingTheSyncStillLeaveTheCompletePicture) {
    CQlvLayer* lower = doc->GetImageManager().GetLayer(1);
    ASSERT_TRUE(lower && lower->m_pShapeList);
    CShapeList& many = *lower->m_pShapeList;
    view->SetZoom(1.0);
    CentreOn({800, 600});
    const QImage before = view->Composite().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(before, DirectDrawing(*view));
    // Every shape in the window moved, with no invalidation: only a sync finds them.
    CTessaronView::SetLayerInvalidations(false);
    const QRectF seen(view->WindowToImageF(QPointF(0, 0)),
                      view->WindowToImageF(QPointF(view->ClientSize().width(), view->ClientSize().height())));
    int moved = 0;
    many.ForEach([&](CVectorShape* s, PlxPos) {
        const LFRECT b = s->GetBox();
        if (!s->IsRemoved() && seen.intersects(QRectF(b.left, b.top, b.right - b.left, b.bottom - b.top)))
            s->Translate(9, 6), ++moved;
    });
    CTessaronView::SetLayerInvalidations(true);
    ASSERT_GT(moved, 10);
    CViewLayerRender::SetWorkerGate(true);
    // A repaint that renders no layer: its sync has to find the moves.
    view->InvalidateOverlay(view->viewport()->rect());
    QObject tick;
    bool direct = false;
    QElapsedTimer clock;
    clock.start();
    while (!direct && clock.elapsed() < 5000) {
        for (int i = 0; i < 10; ++i) {
            QEvent e(QEvent::User);
            QCoreApplication::sendEvent(&tick, &e);
            QCoreApplication::processEvents();
        }
        direct = view->Composite().convertToFormat(QImage::Format_RGB32) == DirectDrawing(*view);
    }
    CViewLayerRender::SetWorkerGate(false);
    EXPECT_TRUE(direct) << "the picture stayed wrong while events kept coming";
    EXPECT_NE(before, DirectDrawing(*view)) << "the shapes moved in the window";
}

// The selection marks of a long layer are painted for the shapes its last sync found marked:
// whatever the selection becomes (everything in the window, nothing, one path, moved, deleted,
// undone), the window shows the marks a walk over every shape paints, once the event loop has
// run, and a change of selection renders no layer.
TEST_P(ViewCache, MarksOfALongLayerFollowEverySelection) {
    ClickLayerRow(1, 60); // the layer of 1500 shapes below
    ui.Settle();
    CQlvLayer* lower = doc->GetImageManager().GetActiveLayer();
    ASSERT_TRUE(lower && lower->m_pShapeList && lower->m_pShapeList->GetCount() >= CShapeList::kIndexedDrawMin);
    CVectorTool* tool = doc->VectorTool();
    ASSERT_TRUE(tool);
    // Zooms at which the whole canvas is in the window, so that a band from the window's corner
    // starts off the shapes.
    const double fit = std::min(view->ClientSize().width() / 1600.0, view->ClientSize().height() / 1200.0);
    for (const double zoom : {fit * 0.95, fit * 0.6}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        view->SetZoom(zoom);
        CentreOn({800, 600});
        const QPoint corner = view->viewport()->rect().topLeft() + QPoint(4, 4);
        const QPoint far = view->viewport()->rect().bottomRight() - QPoint(4, 4);
        QPoint picked; // where the path selected alone was clicked
        struct State {
            const char* name;
            int marks;   // marks are expected (1), none are (0), either may be (-1)
            bool select; // a change of selection alone: no layer renders
            std::function<void()> apply;
        };
        const State states[] = {
            {"everything in the window selected", 1, true, [&] {
                 ASSERT_TRUE(ui.SelectVariant(16));
                 ui.Move(corner);
                 ui.Drag(corner, far);
             }},
            {"nothing selected", 0, true, [&] {
                 tool->DeselectAll();
                 ui.Move(corner);
                 view->InvalidateOverlay(view->viewport()->rect());
             }},
            {"one path selected", 1, true, [&] {
                 // The first anchor of the path nearest the window's centre, clicked.
                 const QPointF centre = view->WindowToImageF(QPointF(view->viewport()->rect().center()));
                 double best = 1e300;
                 lower->m_pShapeList->ForEach([&](CVectorShape* sh, PlxPos) {
                     if (sh->IsRemoved() || sh->GetKind() != CVectorShape::kPath) return;
                     const CBezierPoint* q = static_cast<CBezierVector*>(sh)->GetHead();
                     const double d = q ? std::hypot(q->Anchor().x - centre.x(), q->Anchor().y - centre.y()) : 1e300;
                     if (d < best) best = d, picked = ui.ImageToWindow({q->Anchor().x, q->Anchor().y});
                 });
                 ui.Click(picked);
                 ASSERT_EQ(lower->m_pShapeList->SelectedShapes().size(), 1u);
             }},
            {"selected path moved", -1, false, [&] {
                 ui.Move(picked);
                 ui.Drag(picked, picked + QPoint(9, 7));
             }},
            {"move undone", -1, false, [&] { ASSERT_TRUE(ui.Run(cmd::EditUndo)); }},
            {"selected path deleted", -1, false, [&] { ui.Key(Qt::Key_Delete); }},
            {"delete undone", -1, false, [&] { ASSERT_TRUE(ui.Run(cmd::EditUndo)); }},
        };
        for (const State& s : states) {
            ui.Settle();
            const int renders = view->LayerRenderCount();
            s.apply();
            AwaitPictureByEvents();
            if (s.select) {
                EXPECT_EQ(view->LayerRenderCount(), renders) << s.name;
            }
            const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage expected = CompositeWithEveryShapesMarks(*view);
            const QImage cached = view->Composite().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), expected.size()) << s.name;
            int differing = 0, marks = 0;
            QPoint first(-1, -1);
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    marks += expected.pixel(x, y) != cached.pixel(x, y);
                    if (shown.pixel(x, y) != expected.pixel(x, y) && differing++ == 0) first = QPoint(x, y);
                }
            EXPECT_EQ(differing, 0) << s.name << ": first at " << first.x() << "," << first.y();
            if (s.marks >= 0) {
                EXPECT_EQ(marks > 0, s.marks == 1) << s.name << ": " << marks << " mark pixels";
            }
        }
        // The window shot may have started a sync of the shapes: it ends before they change.
        ui.Settle();
        tool->DeselectAll();
        view->InvalidateOverlay(view->viewport()->rect());
    }
}

// A zoom renders the whole window in bands on several threads, a scroll only what it uncovered.
TEST_P(ViewCache, ZoomRendersInBandsAndAScrollOnlyTheUncoveredStrip) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    ui.Settle();
    view->SetZoom(2.0);
    ui.Settle();
    if (GetParam() > 1) {
        EXPECT_GT(CViewLayerRender::LastBandCount(), 1);
    }
    const qint64 rendered = view->RenderedPixels();
    const QImage before = view->Composite().copy();
    view->OnVScroll(CTessaronView::LineDown);
    ui.Settle();
    // The rows kept moved up by a tenth of the window; only the strip they left renders, once
    // (a render an event cut short counts with the rest that renders after it).
    const int line = view->viewport()->height() / 10;
    EXPECT_EQ(view->RenderedPixels() - rendered, qint64(view->viewport()->width()) * line);
    EXPECT_EQ(view->Composite().copy(0, 0, before.width(), before.height() - line),
              before.copy(0, line, before.width(), before.height() - line));
    ExpectCompositeIsDirect("scrolled");
}

// The render runs in the background: after a zoom the window shows the previous picture
// scaled and placed until the complete picture replaces it. The workers are held at their gate
// so that the render cannot finish before the test looks.
TEST_P(ViewCache, ThePreviousPictureScaledShowsUntilTheCompletePictureReplacesIt) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    const QImage before = view->Composite().convertToFormat(QImage::Format_RGB32);
    const QPoint oldShift = view->ScrollPosition() + view->ComputeDrawOrigin();
    CViewLayerRender::SetWorkerGate(true);
    view->OnZoomIn();
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->IsPictureComplete());
    // What the window shows meanwhile: the old picture at twice its size, placed where its
    // canvas points now are.
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), before.size());
    const QPoint shift = view->ScrollPosition() + view->ComputeDrawOrigin();
    int total = 0;
    const double share = PreviewShare(shown, shift, before, oldShift, 2.0, total);
    ASSERT_GT(total, 1000);
    EXPECT_GT(share, 0.97) << "the preview is the old picture scaled and placed";
    EXPECT_FALSE(view->IsPictureComplete());
    const QImage complete = DirectDrawing(*view);
    EXPECT_NE(shown, complete) << "the preview is not yet the complete picture";

    CViewLayerRender::SetWorkerGate(false);
    ui.Settle();
    EXPECT_TRUE(view->IsPictureComplete());
    ExpectCompositeIsDirect("render finished");
    EXPECT_EQ(ui.GrabView().convertToFormat(QImage::Format_RGB32), view->Composite().convertToFormat(QImage::Format_RGB32));
}

// Every kind of zoom step shows the old picture scaled and placed at once: larger, smaller (the
// window's background where no old pixel lands), by a twentieth either way, and down to a canvas
// smaller than the window; then the complete picture replaces it.
TEST_P(ViewCache, ThePreviewOfEveryZoomStepIsTheOldPictureScaledWithTheBackgroundAround) {
    const QRgb background = view->palette().color(QPalette::Dark).rgb();
    for (const double ratio : {2.0, 0.5, 1.05, 1.0 / 1.05, 0.3}) {
        SCOPED_TRACE(ratio);
        view->SetZoom(1.0);
        CentreOn({800, 600});
        const QImage before = view->Composite().convertToFormat(QImage::Format_RGB32);
        const QPoint oldShift = view->ScrollPosition() + view->ComputeDrawOrigin();
        CViewLayerRender::SetWorkerGate(true);
        view->SetZoom(ratio);
        QCoreApplication::processEvents();
        ASSERT_FALSE(view->IsPictureComplete());
        // (A bar shown or hidden changes the window's size.)
        const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint shift = view->ScrollPosition() + view->ComputeDrawOrigin();
        int total = 0;
        EXPECT_GT(PreviewShare(shown, shift, before, oldShift, ratio, total), 0.97);
        EXPECT_GT(total, 1000);
        // Where the old picture does not reach (a pixel's margin aside), the background.
        int bare = 0, wrong = 0;
        const QRectF reach(-2, -2, before.width() + 4, before.height() + 4);
        for (int y = 0; y < shown.height(); y += 3)
            for (int x = 0; x < shown.width(); x += 3) {
                const QPointF old = QPointF(x + 0.5 + shift.x(), y + 0.5 + shift.y()) / ratio - QPointF(oldShift);
                if (reach.contains(old))
                    continue;
                ++bare;
                wrong += shown.pixel(x, y) != background;
            }
        EXPECT_EQ(wrong, 0) << "of " << bare << " pixels the old picture does not reach";
        if (ratio < 1.0) {
            EXPECT_GT(bare, 1000);
        }
        CViewLayerRender::SetWorkerGate(false);
        ui.Settle();
        ASSERT_TRUE(view->IsPictureComplete());
        ExpectCompositeIsDirect("zoom step done");
    }
}

// A job tells how far its workers got: the bands it has and those begun (none while the workers
// are held before their first band), and its time since the start, which stops at its end.
TEST_P(ViewCache, ARenderJobTellsItsBandsBegunAndItsTime) {
    CViewLayerRender::Frame f;
    f.manager = &doc->GetImageManager();
    f.canvasZoomed = QSize(1600, 1200);
    CViewLayerRender::SetWorkerGate(true);
    auto job = CViewLayerRender::Start(f, QRegion(0, 0, 1200, 900), 1.0);
    ASSERT_GE(job->Bands(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(job->BandsBegun(), 0) << "the workers are held before their first band";
    EXPECT_FALSE(job->Finished());
    EXPECT_GE(job->ElapsedMs(), 20.0);
    CViewLayerRender::SetWorkerGate(false);
    ASSERT_TRUE(job->Wait());
    ASSERT_TRUE(job->Complete());
    EXPECT_EQ(job->BandsBegun(), job->Bands());
    const double took = job->ElapsedMs();
    EXPECT_GE(took, 20.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(job->ElapsedMs(), took) << "the time stops at the job's end";
}

// A repaint waits a little for its render only while the render may still end within the
// frame's budget: it stops waiting once no worker has begun a band for a while (the workers,
// held here, got no processor), and does not wait for a render that the last ones at this zoom
// say takes longer (here renders held long before their bands). Either way the render goes on
// and the complete picture replaces the old one by itself, at every number of threads.
TEST_P(ViewCache, AFrameThatStopsWaitingForItsRenderEndsWithTheCompletePictureByItself) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    // Workers that get no processor: a scroll's frame returns with the uncovered strip to render.
    CViewLayerRender::SetWorkerGate(true);
    view->OnVScroll(CTessaronView::LineDown);
    for (int k = 0; k < 20 && !view->IsRendering(); ++k)
        QCoreApplication::processEvents();
    EXPECT_TRUE(view->IsRendering());
    EXPECT_FALSE(view->IsPictureComplete());
    CViewLayerRender::SetWorkerGate(false);
    AwaitPictureByEvents();
    ExpectCompositeIsDirect("scrolled while the workers were held", false);

    // Slow renders of the whole window at this zoom (held before their bands): the next frame
    // does not wait for its render, which still ends with the complete picture.
    for (int i = 0; i < 3; ++i) {
        CViewLayerRender::SetWorkerGate(true);
        view->InvalidateLayers();
        // Other events of the window may cancel it meanwhile: it starts again at its repaint.
        for (int k = 0; k < 20 && !view->IsRendering(); ++k)
            QCoreApplication::processEvents();
        ASSERT_TRUE(view->IsRendering());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        CViewLayerRender::SetWorkerGate(false);
        AwaitPictureByEvents();
    }
    for (const auto code : {CTessaronView::LineUp, CTessaronView::LineDown}) {
        view->InvalidateLayers();
        view->OnVScroll(code);
        QCoreApplication::processEvents();
        AwaitPictureByEvents();
        ExpectCompositeIsDirect("a frame after slow renders", false);
    }
    // An edit's small render after them: the picture ends complete too.
    CQlvLayer* below = doc->GetImageManager().GetLayer(1);
    ASSERT_TRUE(below && below->m_pShapeList);
    CVectorShape* moved = nullptr;
    const QRectF window(view->viewport()->rect());
    below->m_pShapeList->ForEach([&](CVectorShape* sh, PlxPos) {
        const LFRECT b = sh->GetBox();
        if (!moved && sh->GetKind() == CVectorShape::kPath &&
            window.contains(view->ImageToWindow(QPointF((b.left + b.right) / 2, (b.top + b.bottom) / 2))))
            moved = sh;
    });
    ASSERT_TRUE(moved);
    QEvent input(QEvent::User); // edits are made while an input event is handled
    QCoreApplication::sendEvent(view, &input);
    const LFRECT before = moved->GetBox();
    moved->Translate(4, 3);
    const LFRECT after = moved->GetBox();
    view->InvalidateImageRect(QRectF(QPointF(std::min(before.left, after.left), std::min(before.top, after.top)),
                                     QPointF(std::max(before.right, after.right), std::max(before.bottom, after.bottom))));
    QCoreApplication::processEvents();
    AwaitPictureByEvents();
    ExpectCompositeIsDirect("an edit after slow renders", false);
}

// The view's vertical scroll bar, drawn in strips of rows, shows the pixels of the same bar
// drawn at once by the application's style, wherever its handle is and whatever its length,
// enabled or not.
TEST_P(ViewCache, TheVerticalScrollBarShowsThePixelsOfTheBarDrawnAtOnce) {
    QScrollBar* bar = view->verticalScrollBar();
    for (const double zoom : {1.0, 3.0, 8.0}) {
        SCOPED_TRACE(zoom);
        view->SetZoom(zoom);
        ui.Settle();
        ASSERT_TRUE(bar->isVisible());
        ASSERT_GT(bar->height(), 200) << "a bar long enough to be drawn in strips";
        for (const int value : {bar->minimum(), (bar->minimum() + bar->maximum()) / 3, bar->maximum()})
            for (const bool enabled : {true, false}) {
                bar->setValue(value);
                bar->setEnabled(enabled);
                ui.Settle();
                const QImage shown = bar->grab().toImage();
                // The same bar drawn at once by the application's style.
                QStyle* strips = bar->style();
                bar->setStyle(QApplication::style());
                const QImage direct = bar->grab().toImage();
                bar->setStyle(strips);
                ASSERT_EQ(shown.size(), direct.size());
                int differing = 0;
                for (int y = 0; y < shown.height(); ++y)
                    for (int x = 0; x < shown.width(); ++x)
                        differing += shown.pixel(x, y) != direct.pixel(x, y);
                EXPECT_EQ(differing, 0) << "value " << value << ", enabled " << enabled;
            }
        bar->setEnabled(true);
    }
}

// An edit, an undo or a scroll while a render runs: the render is cancelled before the event
// reaches the document (the workers never read what the edit changes), and the picture that
// follows is the complete one.
TEST_P(ViewCache, AnEditDuringARenderCancelsItAndThePictureEndsComplete) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    const QPointF a(780, 585), b(830, 620);
    ASSERT_TRUE(ui.SelectVariant(27));
    ui.Move(ui.ImageToWindow(a));
    ui.Drag(ui.ImageToWindow(a), ui.ImageToWindow(b));
    ASSERT_TRUE(ui.SelectVariant(16));
    ui.Click(ui.ImageToWindow({a.x(), 600}));
    CQlvLayer* top = doc->GetImageManager().GetActiveLayer();
    ASSERT_TRUE(top && top->m_pShapeList);
    ASSERT_EQ(top->m_pShapeList->SelectedShapes().size(), 1u);
    QWindow* window = ui.Frame()->windowHandle();
    ASSERT_TRUE(window);
    // A render held at the gate whenever a step begins.
    auto holdRender = [&] {
        CViewLayerRender::SetWorkerGate(true);
        view->InvalidateLayers();
        // Other events of the window may cancel it meanwhile: it starts again at its repaint.
        for (int i = 0; i < 20 && !view->IsRendering(); ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(view->IsRendering());
    };
    auto finish = [&](const char* when) {
        CViewLayerRender::SetWorkerGate(false);
        ui.Settle();
        ExpectCompositeIsDirect(when);
    };

    holdRender();
    view->setFocus();
    QTest::sendKeyEvent(QTest::Press, window, Qt::Key_Delete, QString(), Qt::NoModifier);
    EXPECT_FALSE(view->IsRendering()) << "the key press cancelled the render before it was handled";
    QTest::sendKeyEvent(QTest::Release, window, Qt::Key_Delete, QString(), Qt::NoModifier);
    finish("deleted during a render");
    EXPECT_TRUE(top->m_pShapeList->SelectedShapes().empty());

    holdRender();
    QTest::sendKeyEvent(QTest::Press, window, Qt::Key_Z, QString(), Qt::ControlModifier);
    EXPECT_FALSE(view->IsRendering());
    QTest::sendKeyEvent(QTest::Release, window, Qt::Key_Z, QString(), Qt::ControlModifier);
    finish("undone during a render");

    // A scroll and a zoom while held: the render restarts for the new window.
    holdRender();
    view->OnVScroll(CTessaronView::LineDown);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->IsPictureComplete());
    view->OnZoomIn();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->IsPictureComplete());
    finish("scrolled and zoomed during a render");

    // A drag that moves the path while renders run between its steps.
    holdRender();
    const QPoint from = ui.ImageToWindow({a.x(), 600});
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_FALSE(view->IsRendering());
    for (int i = 1; i <= 4; ++i) {
        QCoreApplication::processEvents(); // a repaint starts a render, held at the gate
        QTest::mouseMove(view->viewport(), from + QPoint(3 * i, 2 * i));
    }
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(12, 8));
    finish("moved during renders");
}

// Qt's own bookkeeping of widgets (a scroll bar shown or hidden by a zoom lays out the scroll
// area and restacks its bars) changes no document: a render running meanwhile goes on, and the
// shapes are not looked at again for it. Any other event may change the document and cancels.
TEST_P(ViewCache, QtsLayoutEventsLeaveARunningRenderAlone) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    CViewLayerRender::SetWorkerGate(true);
    view->InvalidateLayers();
    for (int i = 0; i < 20 && !view->IsRendering(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(view->IsRendering());
    QWidget* bars[] = {view, view->verticalScrollBar()->parentWidget(), view->horizontalScrollBar()};
    for (QEvent::Type type : {QEvent::LayoutRequest, QEvent::ZOrderChange, QEvent::PolishRequest, QEvent::ChildPolished})
        for (QWidget* target : bars) {
            QEvent e(type);
            QCoreApplication::sendEvent(target, &e);
            EXPECT_TRUE(view->IsRendering()) << "event " << int(type) << " to " << target->metaObject()->className();
        }
    QEvent other(QEvent::User);
    QCoreApplication::sendEvent(view, &other);
    EXPECT_FALSE(view->IsRendering()) << "an event that may change the document cancels the render";
    CViewLayerRender::SetWorkerGate(false);
    ui.Settle();
    ExpectCompositeIsDirect("after layout events during a render");
}

// The ticks of the view's marching selection outline only repaint: a render running meanwhile
// goes on. A tick of any other timer (one that may edit a document, as an autosave would)
// cancels it, and the picture then shows what the timer changed.
TEST_P(ViewCache, OutlineTicksLeaveARunningRenderAloneOtherTimersCancelIt) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    auto* outline = view->findChild<QTimer*>(QStringLiteral("viewRegionTimer"));
    ASSERT_TRUE(outline);
    outline->start();
    CViewLayerRender::SetWorkerGate(true);
    view->InvalidateLayers();
    for (int i = 0; i < 20 && !view->IsRendering(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(view->IsRendering());
    QTimerEvent tick(outline->timerId());
    QCoreApplication::sendEvent(outline, &tick);
    EXPECT_TRUE(view->IsRendering()) << "an outline tick leaves the render running";
    outline->stop();

    // A timer of the program's that moves a shape.
    CQlvLayer* layer = doc->GetImageManager().GetLayer(1);
    ASSERT_TRUE(layer && layer->m_pShapeList);
    CVectorShape* shape = nullptr;
    layer->m_pShapeList->ForEach([&](CVectorShape* s, PlxPos) {
        const LFRECT b = s->GetBox();
        if (!shape && s->GetKind() == CVectorShape::kPath && b.left > 700 && b.right < 900 && b.top > 500 && b.bottom < 700)
            shape = s;
    });
    ASSERT_TRUE(shape);
    QTimer edit;
    edit.setInterval(60000);
    QObject::connect(&edit, &QTimer::timeout, [&] { shape->Translate(25, 15); });
    edit.start();
    QTimerEvent editTick(edit.timerId());
    QCoreApplication::sendEvent(&edit, &editTick);
    EXPECT_FALSE(view->IsRendering()) << "a tick of any other timer cancels the render";
    edit.stop();
    CViewLayerRender::SetWorkerGate(false);
    AwaitPictureByEvents();
    ExpectCompositeIsDirect("after a timer moved a shape");
}

#ifdef __linux__
// The workers draw as batch work at a lower priority: the UI thread, which must answer the user,
// keeps its processor when it hands them a job and while they draw.
TEST_P(ViewCache, RenderWorkersGiveWayToTheUiThread) {
    std::atomic<int> policy{-1}, nice{-100};
    std::promise<void> announced;
    std::future<void> seen = announced.get_future();
    CViewLayerRender::Frame f;
    f.manager = &doc->GetImageManager();
    f.canvasZoomed = QSize(1600, 1200);
    auto job = CViewLayerRender::Start(f, QRegion(0, 0, 600, 600), 1.0, [&] {
        policy = sched_getscheduler(0);
        nice = getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)));
        announced.set_value();
    });
    // The job is marked finished before its worker announces it: the announcement is awaited.
    job->Wait();
    ASSERT_TRUE(job->Complete());
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(policy.load(), SCHED_BATCH);
    EXPECT_GE(nice.load(), 5);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the UI thread is left as it was";
}

// Qt's raster engine cuts a long fill into pieces for the threads of its global pool and waits
// for them, unless the thread filling is one of that pool's own. The workers draw as tasks of
// that pool, so that their fills never queue pieces there; the pool keeps threads at the
// ordinary priority for the UI thread's pieces (a tall scroll bar's lines and gradients) even
// while every worker is busy. A UI-thread fill that waited for the workers would hang here: a
// watchdog then gives the pool more threads and lets the workers go, and the test fails.
TEST_P(ViewCache, UiThreadFillsFindQtsPoolFreeWhileEveryWorkerDraws) {
    QThreadPool* pool = QThreadPool::globalInstance();
    std::promise<bool> announced;
    std::future<bool> workerOnPool = announced.get_future();
    CViewLayerRender::Frame f;
    f.manager = &doc->GetImageManager();
    f.canvasZoomed = QSize(1600, 1200);
    CViewLayerRender::SetWorkerGate(true);
    // Bands for every worker, each held at the gate before it draws.
    auto job = CViewLayerRender::Start(f, QRegion(0, 0, 1600, 1200), 1.0,
                                       [&] { announced.set_value(pool->contains(QThread::currentThread())); });
    ASSERT_FALSE(job->Finished());

    std::atomic<bool> returned{false}, rescued{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 20000 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!returned.load()) {
            rescued = true;
            pool->setMaxThreadCount(pool->maxThreadCount() + 64);
            CViewLayerRender::SetWorkerGate(false);
        }
    });
    // Fills of 4000 rows, which the engine hands to the pool in pieces.
    QImage tall(64, 4000, QImage::Format_ARGB32_Premultiplied);
    tall.fill(Qt::white);
    {
        QPainter p(&tall);
        QLinearGradient g(0, 0, 64, 0);
        g.setColorAt(0, Qt::red);
        g.setColorAt(1, Qt::blue);
        p.fillRect(tall.rect(), g);
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(10, 0, 10, 3999);
    }
    // A task of the pool runs, at the priority the UI thread has. The pool hands it over through
    // locks of Qt's own: the task first takes this lock, held while it is queued, so that what
    // was written here is visibly written before it runs. The lock itself is static, made before
    // any thread runs: one on the stack would be written (made) here unordered with the task's
    // first look at it.
    std::promise<std::pair<int, int>> ran;
    std::future<std::pair<int, int>> priority = ran.get_future();
    static std::mutex handOff;
    {
        std::lock_guard<std::mutex> queued(handOff);
        pool->start([&] {
            { std::lock_guard<std::mutex> l(handOff); }
            ran.set_value({sched_getscheduler(0), getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)))});
        });
    }
    const bool taskRan = priority.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    returned = true;
    watchdog.join();
    EXPECT_FALSE(rescued.load()) << "the UI thread's fills waited for the workers";
    ASSERT_TRUE(taskRan) << "a task of Qt's pool waited for the workers";
    EXPECT_EQ(tall.pixel(10, 3999), qRgb(0, 0, 0));
    EXPECT_EQ(tall.pixel(40, 2000) & 0xffffff, QColor(tall.pixel(40, 10)).rgb() & 0xffffff);
    const auto [policy, nice] = priority.get();
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid))));

    CViewLayerRender::SetWorkerGate(false);
    job->Wait();
    ASSERT_TRUE(job->Complete());
    ASSERT_EQ(workerOnPool.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(workerOnPool.get()) << "the workers are threads of Qt's global pool";
}
#endif

// A stream of mouse moves of a drag (the move tool's, over a vector layer: it moves nothing
// there) while the view's render is slower than the gap between two moves (here held at the gate, so that no
// band ever finishes between two events): each move may edit, so it cancels the render, which
// starts again in low bands (finished ones are kept), and once cancels have kept the picture
// incomplete for a while, the next move waits for the render: the stream ends with the
// complete picture.
TEST_P(ViewCache, MouseMovesDuringARenderThatNeverFinishesBetweenThemEndInTheCompletePicture) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    ASSERT_TRUE(ui.SelectTool(VecTool::kMove));
    const QPoint centre = view->viewport()->rect().center();
    CViewLayerRender::SetWorkerGate(true);
    view->OnZoomIn();
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->IsPictureComplete());
    SendViewMouse(*view, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    int moves = 0;
    for (; moves < 500 && !view->IsPictureComplete(); ++moves) {
        SendViewMouse(*view, QEvent::MouseMove, centre + QPoint(moves % 40 - 20, moves % 9 - 4), Qt::LeftButton);
        QTest::qWait(2); // the repaint starts the rest of the render again, held at the gate
    }
    EXPECT_TRUE(view->IsPictureComplete()) << "after " << moves << " mouse moves";
    SendViewMouse(*view, QEvent::MouseButtonRelease, centre, Qt::NoButton, Qt::LeftButton);
    // After a cancel the rest renders in bands as low as they may be, whatever the threads.
    EXPECT_GE(CViewLayerRender::LastBandCount(), view->viewport()->height() / CViewLayerRender::kMinBandRows);
    ExpectCompositeIsDirect("mouse moves over a slow render");
    CViewLayerRender::SetWorkerGate(false);
}

// Bands fit the work: a render no event cuts short draws on one thread as one band (a band
// edge draws the shapes crossing it twice); each render an event (a move of a drag) cuts short
// in a row goes in lower bands, down to the lowest, so that bands finish between the events.
TEST_P(ViewCache, EachRenderAnEventCutsShortGoesInLowerBands) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    ASSERT_TRUE(ui.SelectTool(VecTool::kMove));
    const QPoint centre = view->viewport()->rect().center();
    SendViewMouse(*view, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    ui.Settle();
    CViewLayerRender::SetWorkerGate(true);
    view->OnZoomIn();
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->IsPictureComplete());
    std::vector<int> bands{CViewLayerRender::LastBandCount()};
    if (GetParam() == 1) {
        EXPECT_EQ(bands[0], 1);
    }
    for (int moves = 0; moves < 8; ++moves) {
        SendViewMouse(*view, QEvent::MouseMove, centre + QPoint(moves % 5 - 2, moves % 3 - 1), Qt::LeftButton);
        QTest::qWait(2);
        ASSERT_FALSE(view->IsPictureComplete());
        bands.push_back(CViewLayerRender::LastBandCount());
    }
    const int lowest = std::min(view->viewport()->height() / CViewLayerRender::kMinBandRows, 64);
    // One render cut short does not send the rest to the lowest bands at once (a move may come
    // with one more event that cuts the render short: the pointer entering the window).
    if (bands[0] * 4 < lowest) {
        EXPECT_LT(bands[1], lowest);
    }
    for (size_t i = 1; i < bands.size(); ++i) {
        EXPECT_GE(bands[i], bands[i - 1]) << "render " << i;
        if (bands[i - 1] < lowest) {
            EXPECT_GT(bands[i], bands[i - 1]) << "render " << i;
        }
    }
    EXPECT_EQ(bands.back(), lowest);
    CViewLayerRender::SetWorkerGate(false);
    SendViewMouse(*view, QEvent::MouseButtonRelease, centre, Qt::NoButton, Qt::LeftButton);
    view->FinishRendering();
    ExpectCompositeIsDirect("renders cut short in a row");
}

// The pointer moving over the view with no button held, where the tool's hover only shows a
// cursor, a hit or a preview, changes no document: a render running meanwhile goes on (it is
// neither cancelled nor waited for, and no render starts again), and the picture it ends with
// equals direct drawing. The moves go through the window, as the window system gives them.
TEST_P(ViewCache, HoverOverTheViewLeavesARunningRenderAlone) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    // A rectangle on the top layer: the hit tests of the anchor tools find it.
    DrawRectangle({780, 585}, {830, 620});
    const QPoint centre = view->viewport()->rect().center();
    const QPoint corner = ui.ImageToWindow({780, 585});
    const int tools[] = {VecTool::kPathSelect, VecTool::kDirectSelect, VecTool::kPen, VecTool::kAddAnchor,
                         VecTool::kConvertPoint, VecTool::kRectangle, VecTool::kPolyline};
    for (int tool : tools) {
        const std::string name = "tool " + std::to_string(tool);
        ASSERT_TRUE(ui.SelectTool(tool)) << name;
        // The pointer is inside the view and the tool has seen the document, layer and tool.
        QTest::mouseMove(view->viewport(), centre);
        ui.Settle();
        ASSERT_TRUE(HoldRender(*view)) << name;
        const qint64 renders = CViewLayerRender::Stats().renders;
        for (int i = 0; i < 12; ++i) {
            // Over empty canvas and over the rectangle's anchors and sides in turn.
            const QPoint at = i % 3 == 0 ? corner + QPoint(i % 2, 0) : centre + QPoint(7 * i - 40, 3 * i - 18);
            QTest::mouseMove(view->viewport(), at);
            EXPECT_TRUE(view->IsRendering()) << name << ", move " << i;
            QCoreApplication::processEvents(); // the overlay repaints; the render is still held
            EXPECT_TRUE(view->IsRendering()) << name << ", move " << i;
        }
        EXPECT_EQ(CViewLayerRender::Stats().renders, renders) << name << ": no render started again";
        CViewLayerRender::SetWorkerGate(false);
        AwaitPictureByEvents();
        EXPECT_EQ(CViewLayerRender::Stats().renders, renders) << name << ": the held render completed the picture";
        ExpectCompositeIsDirect(name + ", hovered during a render");
    }
}

// Where the hover may change a document, a move cancels the render before it is handled, and
// the picture ends equal to direct drawing: a move with the button held in a drag that moves a
// path (each step moves it), the text tool's hover (it measures texts, whose kept layouts the
// render reads), and a receiver of the view's input that does not say its hover changes nothing.
TEST_P(ViewCache, MovesWhoseHandlingMayEditCancelARunningRender) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    const QPointF a(780, 585), b(830, 620);
    DrawRectangle(a, b);
    const QPoint centre = view->viewport()->rect().center();
    auto holdRender = [&](const std::string& name) {
        ASSERT_TRUE(HoldRender(*view)) << name;
    };

    // The drag: press on the rectangle's side with the path-selection tool, moves with the
    // button held, each cancelling the render held at the gate.
    ASSERT_TRUE(ui.SelectTool(VecTool::kPathSelect));
    CQlvLayer* top = doc->GetImageManager().GetActiveLayer();
    ASSERT_TRUE(top && top->m_pShapeList);
    CVectorShape* rect = nullptr;
    top->m_pShapeList->ForEach([&](CVectorShape* s, PlxPos) { rect = s; });
    ASSERT_TRUE(rect);
    const LFRECT before = rect->GetBox();
    const QPoint from = ui.ImageToWindow({a.x(), 600});
    SendViewMouse(*view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i) {
        holdRender("drag");
        SendViewMouse(*view, QEvent::MouseMove, from + QPoint(3 * i, 2 * i), Qt::LeftButton);
        EXPECT_FALSE(view->IsRendering()) << "drag move " << i << " cancelled the render";
    }
    SendViewMouse(*view, QEvent::MouseButtonRelease, from + QPoint(12, 8), Qt::NoButton, Qt::LeftButton);
    CViewLayerRender::SetWorkerGate(false);
    ui.Settle();
    EXPECT_NE(rect->GetBox().left, before.left) << "the drag moved the path";
    ExpectCompositeIsDirect("moved by a drag during renders");

    // The text tool's hover.
    ASSERT_TRUE(ui.SelectTool(VecTool::kText));
    QTest::mouseMove(view->viewport(), centre);
    ui.Settle();
    holdRender("text");
    QTest::mouseMove(view->viewport(), centre + QPoint(5, 3));
    EXPECT_FALSE(view->IsRendering()) << "the text tool's hover cancelled the render";
    CViewLayerRender::SetWorkerGate(false);
    ui.Settle();
    ExpectCompositeIsDirect("text tool hovered during a render");

    // A receiver that does not say: the paint stage taken by one that moves a shape on hover.
    struct MovesOnHover : IViewInputHandler {
        CVectorShape* shape = nullptr;
        int moves = 0;
        bool OnViewInput(const ViewInputEvent& e) override {
            if (e.type == ViewInputEvent::Type::Move && e.buttons == Qt::NoButton && shape) {
                shape->Translate(2, 1);
                ++moves;
            }
            return false;
        }
    } mover;
    mover.shape = rect;
    IViewInputHandler* paint = view->InputChain().Handler(ViewInputStage::PaintDriver);
    ASSERT_TRUE(ui.SelectTool(VecTool::kPathSelect));
    QTest::mouseMove(view->viewport(), centre);
    ui.Settle();
    view->SetInputHandler(ViewInputStage::PaintDriver, &mover);
    holdRender("unmarked receiver");
    QTest::mouseMove(view->viewport(), centre + QPoint(4, 4));
    EXPECT_FALSE(view->IsRendering()) << "a hover not said to change nothing cancelled the render";
    EXPECT_EQ(mover.moves, 1);
    CViewLayerRender::SetWorkerGate(false);
    AwaitPictureByEvents();
    view->SetInputHandler(ViewInputStage::PaintDriver, paint);
    ExpectCompositeIsDirect("a shape moved by a hover during a render");
}

// The pointer with no button held over the tool box (its buttons' hints and looks), over Qt's own
// widgets of the window (a line edit, the status bar), resting over the view (Qt's tool tip
// timers) and the blink of a line edit's text cursor leave a running render alone: neither
// cancelled nor waited for, no render starts again. A move with a button held over the tool box
// may drag it: it cancels.
TEST_P(ViewCache, HoverOverThePanelsAndQtsOwnTimersLeaveARunningRenderAlone) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    CToolBoxDlg* box = ui.ToolBox();
    ASSERT_TRUE(box && !box->Buttons().isEmpty());
    CToolButton* button = box->Buttons().front();
    auto* navigator = ui.Frame()->findChild<CNavigatorDlg*>();
    ASSERT_TRUE(navigator);
    QLineEdit* edit = navigator->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    auto move = [](QWidget* w, QPoint at, Qt::MouseButtons held = Qt::NoButton) {
        const QPointF p(at);
        QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    auto enter = [](QWidget* w, QPoint at) {
        const QPointF p(at);
        QEnterEvent e(p, p, w->mapToGlobal(p));
        QCoreApplication::sendEvent(w, &e);
    };
    auto leave = [](QWidget* w) {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    };
    // Each step begins where its pointer was before (a button's hint shown or hidden: a window
    // of its own), with the render held; then the pointer moves on.
    struct Step {
        const char* name;
        std::function<void()> before, apply;
    };
    const QPoint boxCorner(2, box->height() - 2);
    const Step steps[] = {
        {"over a tool button, its hint shown", [&] { move(button, QPoint(5, 5)); },
         [&] { for (int i = 0; i < 6; ++i) move(button, QPoint(4 + i % 3, 6 + i % 2)); }},
        {"over the tool box, off its buttons", [&] { move(box, boxCorner); },
         [&] {
             move(box, boxCorner + QPoint(1, -1));
             leave(box);
             enter(box, boxCorner);
         }},
        {"over the navigator's line edit", [&] { move(box, boxCorner); },
         [&] {
             enter(edit, QPoint(3, 3));
             move(edit, QPoint(4, 4));
             leave(edit);
         }},
        {"over the status bar, through the window", [&] { QTest::mouseMove(ui.Frame()->statusBar(), QPoint(40, 5)); },
         [&] { QTest::mouseMove(ui.Frame()->statusBar(), QPoint(60, 6)); }},
        {"from the status bar into the view, through the window",
         [&] { QTest::mouseMove(ui.Frame()->statusBar(), QPoint(40, 5)); },
         [&] { QTest::mouseMove(view->viewport(), QPoint(30, 30)); }},
        {"resting over the view, a line edit's cursor blinking",
         [&] {
             QTest::mouseMove(view->viewport(), QPoint(30, 30));
             edit->setFocus();
         },
         [&] {
             QTest::qWait(std::max(2 * QApplication::cursorFlashTime(), 1200));
             // A tick of the blink's timer as Qt delivers it (to the line edit's text control),
             // whether or not the window had the focus to blink.
             QObject* control = nullptr;
             for (QObject* c : edit->children())
                 if (std::strcmp(c->metaObject()->className(), "QWidgetLineControl") == 0)
                     control = c;
             ASSERT_TRUE(control);
             QTimerEvent tick(0x7ffffff0);
             QCoreApplication::sendEvent(control, &tick);
         }},
    };
    // The tool has seen the document once the pointer moved over the view.
    QTest::mouseMove(view->viewport(), view->viewport()->rect().center());
    for (const Step& step : steps) {
        step.before();
        ui.Settle();
        ASSERT_TRUE(HoldRender(*view)) << step.name;
        const qint64 renders = CViewLayerRender::Stats().renders;
        step.apply();
        EXPECT_TRUE(view->IsRendering()) << step.name;
        EXPECT_EQ(CViewLayerRender::Stats().renders, renders) << step.name << ": no render started again";
        CViewLayerRender::SetWorkerGate(false);
        AwaitPictureByEvents();
        EXPECT_EQ(CViewLayerRender::Stats().renders, renders) << step.name << ": the held render completed the picture";
        ExpectCompositeIsDirect(step.name);
    }
    ui.Settle();
    ASSERT_TRUE(HoldRender(*view));
    move(box, QPoint(20, 5), Qt::LeftButton);
    EXPECT_FALSE(view->IsRendering()) << "a move with the button held cancels the render";
    CViewLayerRender::SetWorkerGate(false);
    AwaitPictureByEvents();
    ExpectCompositeIsDirect("after hovering the panels during a render");
}

// A window shot after a change the view was not told of (the paths' colours set directly, the
// window asked to repaint) shows the change: the shot's own repaint renders what it exposes and
// waits for that render, even with the workers held at their gate.
TEST_P(ViewCache, AWindowShotShowsAChangeTheViewWasNotToldOf) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    const QImage before = ui.GrabView().convertToFormat(QImage::Format_RGB32);
    CShapeList* shapes = nullptr;
    for (int i = 0; i < doc->GetImageManager().GetLayerCount(); ++i)
        if (CQlvLayer* l = doc->GetImageManager().GetLayer(i); l && l->m_pShapeList && l->m_pShapeList->GetCount() > 0)
            shapes = l->m_pShapeList;
    ASSERT_TRUE(shapes);
    CViewLayerRender::SetWorkerGate(true);
    int recoloured = 0;
    shapes->ForEach([&](CVectorShape* sh, PlxPos) {
        if (auto* path = dynamic_cast<CBezierVector*>(sh)) {
            PlxPathAttr a = path->GetAttr();
            a.line = PlxRGB(250, 0, 250);
            a.fill = PlxRGB(0, 250, 0);
            path->SetAttr(a);
            ++recoloured;
        }
    });
    ASSERT_GT(recoloured, 100);
    view->viewport()->update();
    ui.Settle();
    const QImage shot = ui.GrabView().convertToFormat(QImage::Format_RGB32);
    CViewLayerRender::SetWorkerGate(false);
    EXPECT_NE(shot, before);
    EXPECT_EQ(shot, DirectDrawing(*view));
    ExpectCompositeIsDirect("after the shot");
}

// Selection marks are painted over the cached picture of the layers: the window shows the very
// pixels the layers drew with their marks inside, and a change of selection renders no layer.
TEST_P(ViewCache, SelectionMarksShowAsDrawnByTheLayersAndRenderNoLayer) {
    CQlvLayer* top = doc->GetImageManager().GetActiveLayer();
    ASSERT_TRUE(top && top->m_pShapeList);
    // A text below the rectangle, whose frame stays inside the window at every zoom.
    PlxLogFont font;
    auto* text = new CAnnotation(LFPOINT{PlxTextMeasure::PixelsToLP(770.0), PlxTextMeasure::PixelsToLP(650.0)},
                                 PlxRGB(0, 90, 180), font, u"Selected");
    top->m_pShapeList->AddTail(text);
    CVectorTool* tool = doc->VectorTool();
    ASSERT_TRUE(tool);
    const QPointF a(780, 585), b(830, 620);
    bool drawn = false;
    for (const double zoom : {0.25, 1.0, 4.0}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        view->SetZoom(zoom);
        CentreOn({800, 600});
        if (!drawn) {
            ASSERT_TRUE(ui.SelectVariant(27));
            ui.Move(ui.ImageToWindow(a));
            ui.Drag(ui.ImageToWindow(a), ui.ImageToWindow(b));
            drawn = true;
        }
        struct State {
            const char* name;
            bool byUser; // a gesture of the user, which must render no layer
            std::function<void()> apply;
        };
        const State states[] = {
            {"path selected", true, [&] {
                 ASSERT_TRUE(ui.SelectVariant(16));
                 ui.Click(ui.ImageToWindow({a.x(), 600}));
             }},
            {"anchor direct-selected", true, [&] {
                 ASSERT_TRUE(ui.SelectVariant(17));
                 ui.Click(ui.ImageToWindow({a.x() + 0.5, a.y() + 0.5}));
             }},
            {"other anchor added to the selection", true, [&] {
                 ui.Click(ui.ImageToWindow({b.x() + 0.5, b.y() + 0.5}), Qt::LeftButton, Qt::ShiftModifier);
             }},
            {"nothing selected", true, [&] { tool->DeselectAll(); }},
            {"anchor selected by a band", true, [&] {
                 const QPoint at = ui.ImageToWindow(a);
                 ui.Move(at - QPoint(14, 14));
                 ui.Drag(at - QPoint(14, 14), at + QPoint(14, 14));
             }},
            {"paths selected by a band", true, [&] {
                 ASSERT_TRUE(ui.SelectVariant(16));
                 const QPoint at = ui.ImageToWindow(b);
                 ui.Move(at + QPoint(14, 14));
                 ui.Drag(at + QPoint(14, 14), at - QPoint(14, 14));
             }},
            {"nothing selected again", true, [&] { tool->DeselectAll(); }},
            {"text selected", false, [&] {
                 text->SetSelected(true);
                 view->InvalidateOverlay(view->viewport()->rect());
             }},
        };
        // Glyphs drawn for the first time at a size may come out a little differently from
        // the same glyphs drawn again: one drawing first, so that the two below agree.
        (void)DirectDrawing(*view);
        for (const State& s : states) {
            ui.Settle();
            const int renders = view->LayerRenderCount();
            s.apply();
            ui.Settle();
            if (s.byUser) {
                EXPECT_EQ(view->LayerRenderCount(), renders) << s.name;
            }
            // Where the layers drew marks the window shows their very pixels; everywhere else
            // it shows the cached picture untouched.
            const QImage shown = ui.GrabView().convertToFormat(QImage::Format_RGB32);
            const QImage cached = view->Composite().convertToFormat(QImage::Format_RGB32);
            const QImage marked = DirectDrawingWithMarks(*view);
            const QImage plain = DirectDrawing(*view);
            ASSERT_EQ(shown.size(), marked.size()) << s.name;
            ASSERT_EQ(shown.size(), cached.size()) << s.name;
            int marks = 0, differing = 0, marksCached = 0;
            QPoint first(-1, -1);
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const bool mark = marked.pixel(x, y) != plain.pixel(x, y);
                    marks += mark;
                    marksCached += mark && cached.pixel(x, y) != plain.pixel(x, y);
                    if (shown.pixel(x, y) != (mark ? marked : cached).pixel(x, y) && differing++ == 0) first = QPoint(x, y);
                }
            EXPECT_EQ(differing, 0) << s.name << ": first at " << first.x() << "," << first.y();
            EXPECT_EQ(marksCached, 0) << s.name << ": the cached picture holds no mark";
            if (std::string(s.name).rfind("nothing selected", 0) != 0) {
                EXPECT_GT(marks, 0) << s.name;
            }
        }
        ui.Settle(); // no sync of the shapes runs while they change
        text->SetSelected(false);
        view->InvalidateOverlay(view->viewport()->rect());
    }
}

// The points of every live path of the active layer in list order (anchor, forward and
// backward control of each live anchor, and whether the path is closed): what an edit of a
// path's curve changes.
std::vector<double> CurvesOf(CTessaronDoc* doc) {
    std::vector<double> out;
    for (CBezierVector* v : e2e::LivePaths(doc)) {
        out.push_back(v->m_bClosed ? 1 : 0);
        for (PlxPos p = v->LiveHead(); p; p = v->LiveNext(p)) {
            const CBezierPoint* b = v->GetAt(p);
            for (const LFPOINT& q : {b->Anchor(), b->Fwd(), b->Bwd()}) out.insert(out.end(), {q.x, q.y});
            if (p == v->LiveTail()) break;
        }
    }
    return out;
}

// The live anchor at index n of the path (0 the head), null past the tail.
CBezierPoint* LiveAnchor(CBezierVector* v, int n) {
    PlxPos p = v->LiveHead();
    for (int i = 0; i < n && p && p != v->LiveTail(); ++i) p = v->LiveNext(p);
    return v->GetAt(p);
}

// Where that anchor lies (the origin past the tail).
QPointF AnchorPoint(CBezierVector* v, int n) {
    const CBezierPoint* b = LiveAnchor(v, n);
    return b ? QPointF(b->Anchor().x, b->Anchor().y) : QPointF();
}

// Paths keep the flattening they were drawn with while their points stay: every edit of a path's
// curve through the tools and Edit > Undo / Redo (an anchor dragged, the path moved, an anchor
// added and deleted, a free-transform scale and rotation, a pen path closed and opened again, a
// control dragged) must show in the next picture as the path
// drawn afresh; so must every step undone and redone again at another zoom.
TEST_P(ViewCache, EveryEditOfAPathsCurveShowsAsThePathDrawnAfresh) {
    // The navigator draws the layers at its own zoom after each edit, in place of the view's
    // kept flattenings: hidden, it leaves them to be found again by the next frame.
    ASSERT_TRUE(ui.Frame()->NavigatorPanel()->isVisible());
    ASSERT_TRUE(ui.Run(cmd::ToggleNavigatorPanel));
    ASSERT_FALSE(ui.Frame()->NavigatorPanel()->isVisible());
    CBezierVector* rect = RectangleAtZoomOne();
    ASSERT_NE(rect, nullptr);
    ASSERT_EQ(rect->LiveCount(), 4u);
    auto at = [&](int n) { return AnchorPoint(rect, n); };
    auto drag = [&](int variant, QPointF from, QPointF by) { DragWith(variant, from, by); };
    auto click = [&](int variant, QPointF where) {
        ASSERT_TRUE(ui.SelectVariant(variant));
        ui.Move(ui.ImageToWindow(where));
        ui.Click(ui.ImageToWindow(where));
    };
    // The free-transform box of the selected path: the box the tool draws round it.
    auto transformBox = [&] {
        LFRECT rc{1e9, 1e9, -1e9, -1e9};
        bool found = false;
        rect->SetFreeTansBox(1, rc, found);
        return rc;
    };
    auto freeTransform = [&](bool rotate) {
        click(16, at(0) + QPointF(0, 10)); // the path selected by a click on its left side
        ASSERT_TRUE(ui.Run(cmd::FreeTransformPaths));
        const LFRECT rc = transformBox();
        // A corner handle scales; a press out beyond a corner turns.
        const QPointF corner = rotate ? QPointF(rc.right + 18, rc.bottom + 18) : QPointF(rc.right, rc.bottom);
        ui.Move(ui.ImageToWindow(corner));
        ui.Drag(ui.ImageToWindow(corner), ui.ImageToWindow(corner + (rotate ? QPointF(-30, 12) : QPointF(14, 9))));
    };
    auto undo = [&] { ASSERT_TRUE(ui.Run(cmd::EditUndo)); };
    auto redo = [&] { ASSERT_TRUE(ui.Run(cmd::EditRedo)); };
    const std::vector<Edit> edits = {
        {"anchor dragged", [&] { drag(17, at(2), {6, 4}); }},
        {"anchor drag undone", undo},
        {"anchor drag redone", redo},
        {"path moved", [&] { drag(16, at(0) + QPointF(0, 12), {14, -9}); }},
        {"path move undone", undo},
        {"path move redone", redo},
        {"anchor added", [&] {
             const LFPOINT mid = rect->GetPoint(rect->LiveNext(rect->LiveHead()), 0.5);
             click(21, QPointF(mid.x, mid.y));
         }},
        {"anchor add undone", undo},
        {"anchor add redone", redo},
        {"anchor deleted", [&] { click(22, at(2)); }},
        {"anchor delete undone", undo},
        {"anchor delete redone", redo},
        {"scaled by the free transform", [&] { freeTransform(false); }},
        {"scale undone", undo},
        {"scale redone", redo},
        {"turned by the free transform", [&] { freeTransform(true); }},
        {"turn undone", undo},
        {"turn redone", redo},
        {"pen path with a smooth anchor closed on its first anchor", [&] {
             ASSERT_TRUE(ui.SelectVariant(19));
             const QPointF first(700, 640), smooth(745, 655), last(725, 690);
             ui.Move(ui.ImageToWindow(first));
             ui.Click(ui.ImageToWindow(first));
             ui.Move(ui.ImageToWindow(smooth));
             ui.Drag(ui.ImageToWindow(smooth), ui.ImageToWindow(smooth + QPointF(12, 16)));
             for (const QPointF p : {last, first}) {
                 ui.Move(ui.ImageToWindow(p));
                 ui.Click(ui.ImageToWindow(p));
             }
             ASSERT_EQ(e2e::LivePaths(doc).size(), 2u);
             ASSERT_TRUE(e2e::LivePaths(doc)[1]->m_bClosed);
         }},
        {"closing undone: the path open again", undo},
        {"closing redone", redo},
        {"control dragged", [&] {
             CBezierVector* pen = e2e::LivePaths(doc).at(1);
             const CBezierPoint* b = LiveAnchor(pen, 1);
             ASSERT_TRUE(b && !b->IsCorner());
             click(17, QPointF(b->Anchor().x, b->Anchor().y)); // its handles shown
             drag(17, QPointF(b->Fwd().x, b->Fwd().y), {-6, 9});
         }},
        {"control drag undone", undo},
        {"control drag redone", redo},
    };
    for (const Edit& e : edits) {
        const std::vector<double> before = CurvesOf(doc);
        e.apply();
        ui.Settle();
        EXPECT_NE(CurvesOf(doc), before) << e.name << ": the edit changed no curve";
        ExpectCompositeIsFresh(e.name);
    }
    // Each flattening is kept at one zoom: the steps undone and redone at another.
    view->SetZoom(0.25);
    CentreOn({800, 600});
    ExpectCompositeIsFresh("zoomed out");
    for (int i = 0; i < 6; ++i) {
        undo();
        ExpectCompositeIsFresh("undone at zoom 0.25, step " + std::to_string(i));
    }
    for (int i = 0; i < 6; ++i) {
        redo();
        ExpectCompositeIsFresh("redone at zoom 0.25, step " + std::to_string(i));
    }
}

// The navigator draws the layers at its own zoom after every edit. Its drawing is not the view's:
// the paths' flattenings kept for the view stay, so the view's next complete picture flattens
// again only the path the edit changed, and equals the layers drawn from fresh copies.
TEST_P(ViewCache, TheNavigatorLeavesTheViewsKeptFlatteningsSoAnEditFlattensOnlyTheEditedPath) {
    CNavigatorDlg* page = ui.Frame()->NavigatorPage();
    ASSERT_TRUE(ui.Frame()->NavigatorPanel()->isVisible());
    auto* tabs = ui.Frame()->NavigatorPanel()->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentWidget(page);
    view->SetZoom(0.25);
    CentreOn({800, 600});
    DrawRectangle({780, 585}, {830, 620});
    ui.Settle();
    ASSERT_EQ(e2e::LivePaths(doc).size(), 1u);
    CBezierVector* rect = e2e::LivePaths(doc)[0];
    // The overview drawn, then the view's whole picture again: every path keeps the view's
    // flattening.
    auto drawOverview = [&] {
        page->ContentChanged();
        page->grab();
        ASSERT_TRUE(page->OverviewCurrent());
    };
    auto renderWholePicture = [&] {
        view->InvalidateLayers();
        AwaitPictureByEvents();
        ui.Settle();
    };
    drawOverview();
    renderWholePicture();
    const int64_t before = CBezierVector::FlatteningsMade();
    renderWholePicture();
    EXPECT_EQ(CBezierVector::FlatteningsMade(), before) << "a picture without an edit flattens nothing";

    // An anchor of the rectangle dragged (each frame of the drag flattens the rectangle anew),
    // the overview drawn, the view's picture rendered whole.
    const CBezierPoint* corner = LiveAnchor(rect, 2);
    ASSERT_NE(corner, nullptr);
    const QPointF from(corner->Anchor().x, corner->Anchor().y);
    const std::vector<double> curves = CurvesOf(doc);
    ASSERT_TRUE(ui.SelectVariant(17));
    ui.Move(ui.ImageToWindow(from));
    ui.Drag(ui.ImageToWindow(from), ui.ImageToWindow(from + QPointF(12, 8)));
    ui.Settle();
    ASSERT_NE(CurvesOf(doc), curves) << "the drag changed the rectangle";
    const int64_t edited = CBezierVector::FlatteningsMade();
    EXPECT_GE(edited - before, 1) << "the edited path was flattened anew";
    EXPECT_LE(edited - before, 8) << "only the edited path was flattened (the layer holds about 1,300 paths)";
    drawOverview();
    renderWholePicture();
    EXPECT_EQ(CBezierVector::FlatteningsMade(), edited) << "the overview replaced the view's kept flattenings";
    ExpectCompositeIsFresh("an anchor dragged with the navigator shown");
    // Undone and redone (the step changes the rectangle in place; the layers drawn from fresh
    // copies to compare with flatten those copies), the overview drawn after each: the view's
    // next picture flattens nothing more.
    for (const int id : {cmd::EditUndo, cmd::EditRedo}) {
        ASSERT_TRUE(ui.Run(id));
        ui.Settle();
        const int64_t now = CBezierVector::FlatteningsMade();
        drawOverview();
        renderWholePicture();
        EXPECT_EQ(CBezierVector::FlatteningsMade(), now) << "after command " << id;
        ExpectCompositeIsFresh(id == cmd::EditUndo ? "undone with the navigator shown" : "redone with the navigator shown");
    }
}

// Edit > Undo and Redo of edits of every kind (a path moved, an anchor dragged, a path's line and
// fill changed, a path deleted, a path drawn) change the shapes in place and repaint only where
// the step changed them: the picture renders again over a small part of the window, the paths
// the step left as they were (the 1,300 of the layer below) keep their flattenings, and the
// complete picture equals the layers drawn from fresh copies.
TEST_P(ViewCache, UndoAndRedoRepaintOnlyWhatTheStepChangedAndFlattenOnlyItsPaths) {
    CBezierVector* rect = RectangleAtZoomOne();
    ASSERT_NE(rect, nullptr);
    auto at = [&](int n) { return AnchorPoint(rect, n); };
    auto drag = [&](int variant, QPointF from, QPointF by) { DragWith(variant, from, by); };
    // The rectangle selected by a click on its left side.
    auto selectRect = [&] {
        ASSERT_TRUE(ui.SelectVariant(16));
        const QPointF side = at(0) + QPointF(0, 10);
        ui.Move(ui.ImageToWindow(side));
        ui.Click(ui.ImageToWindow(side));
    };
    // The path dialog answers with a wider dashed red line and a fill.
    auto& curveDialog = VectorPropDialogs::Get().curve;
    const auto savedCurve = curveDialog;
    curveDialog = [](CCurvePropLogic& logic) {
        logic.m_nWidth = logic.m_nWidth * 3 + 100;
        logic.m_nLineStyle = 1;
        logic.m_clrLine = PlxRGB(220, 0, 0);
        logic.m_clrFill = PlxRGB(0, 200, 90);
        logic.m_bFill = true;
        return true;
    };
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const std::vector<Case> cases = {
        {"path moved", [&] { drag(16, at(0) + QPointF(0, 12), {14, -9}); }},
        {"anchor dragged", [&] { drag(17, at(2), {6, 4}); }},
        {"line and fill changed", [&] {
             selectRect();
             ui.Settle();
             ASSERT_TRUE(ui.Run(cmd::PathProperties));
             ASSERT_EQ(rect->GetAttr().style, 1);
         }},
        {"path deleted", [&] {
             selectRect();
             view->setFocus(); // the keys go to the view again after the path dialog
             ui.Key(Qt::Key_Delete);
             ASSERT_TRUE(rect->IsRemoved());
         }},
        {"path drawn", [&] { DrawRectangle({700, 640}, {740, 690}); }},
    };
    const QSize client = view->ClientSize();
    const qint64 window = qint64(client.width()) * client.height();
    for (const Case& c : cases) {
        const std::vector<double> original = CurvesOf(doc);
        const std::vector<PlxPathAttr> originalAttrs = [&] {
            std::vector<PlxPathAttr> a;
            for (CBezierVector* v : e2e::LivePaths(doc)) a.push_back(v->GetAttr());
            return a;
        }();
        c.edit();
        ui.Settle();
        ExpectCompositeIsFresh(std::string(c.name));
        for (const int id : {cmd::EditUndo, cmd::EditRedo}) {
            const std::string when = std::string(c.name) + (id == cmd::EditUndo ? ", undone" : ", redone");
            const int64_t flattenings = CBezierVector::FlatteningsMade();
            const qint64 pixels = view->RenderedPixels();
            ASSERT_TRUE(ui.Run(id)) << when;
            AwaitPictureByEvents();
            ui.Settle();
            EXPECT_LE(CBezierVector::FlatteningsMade() - flattenings, 8) << when << ": only the step's path flattens anew";
            EXPECT_LT(view->RenderedPixels() - pixels, window / 4) << when << ": only the step's boxes render again";
            ExpectCompositeIsFresh(when);
            if (id == cmd::EditUndo) {
                EXPECT_EQ(CurvesOf(doc), original) << when;
                std::vector<PlxPathAttr> attrs;
                for (CBezierVector* v : e2e::LivePaths(doc)) attrs.push_back(v->GetAttr());
                EXPECT_EQ(attrs, originalAttrs) << when;
            }
        }
    }
    curveDialog = savedCurve;
}

// Frames without an edit of a curve (scrolls, zooms, a layer hidden and shown, a path selected
// and deselected) leave the count of curve changes where it was: the paths' kept flattenings are
// then used without their points being compared again.
TEST_P(ViewCache, FramesWithoutACurveEditLeaveTheKeptFlatteningsUnchecked) {
    view->SetZoom(1.0);
    CentreOn({800, 600});
    DrawRectangle({780, 585}, {830, 620});
    ui.Settle();
    const uint64_t epoch = CBezierPoint::ShapeEpoch();
    const std::vector<Edit> frames = {
        {"scrolled right", [&] { view->OnHScroll(CTessaronView::LineDown); }},
        {"scrolled up", [&] { view->OnVScroll(CTessaronView::LineUp); }},
        {"zoomed in and out", [&] {
             view->OnZoomIn();
             ui.Settle();
             view->OnZoomOut();
         }},
        {"lower layer hidden and shown", [&] {
             ClickLayerRow(1, 5);
             ui.Settle();
             ClickLayerRow(1, 5);
         }},
        {"path selected", [&] {
             ASSERT_TRUE(ui.SelectVariant(16));
             ui.Move(ui.ImageToWindow({780, 600}));
             ui.Click(ui.ImageToWindow({780, 600}));
         }},
        {"path deselected", [&] { ui.Click(ui.ImageToWindow({900, 680})); }},
    };
    for (const Edit& e : frames) {
        e.apply();
        ui.Settle();
        view->repaint();
        EXPECT_EQ(CBezierPoint::ShapeEpoch(), epoch) << e.name;
        ExpectCompositeIsFresh(e.name);
    }
}

// The picture must not depend on how many threads draw it (each thread keeps its own glyph
// caches, warmed by whatever it drew before).
// A layer of 1500 shapes edited through the tools and commands: the sync of its index after
// each edit compares only the shapes the edit recorded (and the texts), never every shape, and
// the complete picture still equals direct drawing, marks included. A flag written directly
// and a text's field set directly are found all the same.
TEST_P(ViewCache, EditsOfEveryKindSyncOnlyTheShapesTheyChangedAndLeaveTheCompletePicture) {
    ClickLayerRow(1, 60); // the layer of 1500 shapes below
    ui.Settle();
    CQlvLayer* lower = doc->GetImageManager().GetActiveLayer();
    ASSERT_TRUE(lower && lower->m_pShapeList && lower->m_pShapeList->GetCount() >= CShapeList::kIndexedDrawMin);
    CShapeList& list = *lower->m_pShapeList;
    CShapeIndex& index = *list.Index();
    CVectorTool* tool = doc->VectorTool();
    ASSERT_TRUE(tool);
    view->SetZoom(1.0);
    CentreOn({800, 600});
    // The first anchor of the path nearest the window's centre, in window pixels.
    QPoint picked;
    CBezierVector* path = nullptr;
    {
        const QPointF centre = view->WindowToImageF(QPointF(view->viewport()->rect().center()));
        double best = 1e300;
        list.ForEach([&](CVectorShape* sh, PlxPos) {
            if (sh->IsRemoved() || sh->GetKind() != CVectorShape::kPath) return;
            auto* v = static_cast<CBezierVector*>(sh);
            const CBezierPoint* q = v->GetHead();
            const double d = q ? std::hypot(q->Anchor().x - centre.x(), q->Anchor().y - centre.y()) : 1e300;
            if (d < best) best = d, picked = ui.ImageToWindow({q->Anchor().x, q->Anchor().y}), path = v;
        });
    }
    ASSERT_TRUE(path);
    CAnnotation* text = nullptr;
    list.ForEach([&](CVectorShape* sh, PlxPos) {
        if (!text && sh->GetKind() == CVectorShape::kText) text = static_cast<CAnnotation*>(sh);
    });
    ASSERT_TRUE(text);
    struct Step {
        const char* name;
        bool recorded; // the sync compares only what the edit recorded
        std::function<void()> apply;
    };
    const Step steps[] = {
        {"path selected", true, [&] {
             ASSERT_TRUE(ui.SelectVariant(16));
             ui.Move(picked);
             ui.Click(picked);
             ASSERT_EQ(list.SelectedShapes().size(), 1u);
         }},
        {"path moved", true, [&] {
             ui.Move(picked);
             ui.Drag(picked, picked + QPoint(11, 6));
         }},
        {"move undone", true, [&] { ASSERT_TRUE(ui.Run(cmd::EditUndo)); }},
        {"move redone", true, [&] { ASSERT_TRUE(ui.Run(cmd::EditRedo)); }},
        {"line made wide and red", true, [&] {
             PlxPathAttr a = path->GetAttr();
             a.width = 900;
             a.line = PlxRGB(230, 0, 0);
             ASSERT_TRUE(tool->SetPathProperties(a));
             ui.Move(picked + QPoint(1, 1));
         }},
        {"style undone", true, [&] { ASSERT_TRUE(ui.Run(cmd::EditUndo)); }},
        {"style redone", true, [&] { ASSERT_TRUE(ui.Run(cmd::EditRedo)); }},
        {"path deleted", true, [&] { ui.Key(Qt::Key_Delete); }},
        {"delete undone", true, [&] { ASSERT_TRUE(ui.Run(cmd::EditUndo)); }},
        {"nothing selected", true, [&] {
             tool->DeselectAll();
             ui.Move(picked + QPoint(2, 2));
             view->InvalidateOverlay(view->viewport()->rect());
         }},
        {"rectangle added", true, [&] { DrawRectangle({760, 570}, {850, 640}); }},
        {"text moved by its field, the view not told", true, [&] {
             CTessaronView::SetLayerInvalidations(false);
             text->m_ptPos.x += PlxTextMeasure::PixelsToLP(40.0);
             text->UpdateBoxFrame();
             ui.Move(picked + QPoint(3, 3));
             CTessaronView::SetLayerInvalidations(true);
         }},
        // Written directly, the flag tells nobody which path changed: every shape is compared.
        {"anchors shown by a direct write", false, [&] {
             path->m_bEdit = true;
             ui.Move(picked + QPoint(4, 4));
             view->InvalidateOverlay(view->viewport()->rect());
         }},
        {"anchors hidden again by the setter", true, [&] {
             path->SetEdit(false);
             ui.Move(picked + QPoint(5, 5));
             view->InvalidateOverlay(view->viewport()->rect());
         }},
    };
    for (const Step& s : steps) {
        ui.Settle();
        const uint64_t full = index.FullSyncs(), recorded = index.RecordedSyncs();
        s.apply();
        AwaitPictureByEvents();
        ui.Settle();
        if (s.recorded) {
            EXPECT_EQ(index.FullSyncs(), full) << s.name;
            EXPECT_GT(index.RecordedSyncs(), recorded) << s.name;
        } else {
            EXPECT_GT(index.FullSyncs(), full) << s.name;
        }
        ExpectCompositeIsDirect(s.name);
        const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, CompositeWithEveryShapesMarks(*view)) << s.name << ": the marks";
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ViewCache, ::testing::Values(1, 2, 4, 5, 6, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "threads"; });


// A large raster made by the test (every sample differs from its neighbours, at every level):
// its pictures render on the workers in bands of rows, which a cancel stops part way; the rows
// finished are kept and the rest renders once the view starts again.

class ViewRaster : public ::testing::TestWithParam<int> {
protected:
    static constexpr int kWidth = 6000, kHeight = 4000;
    void SetUp() override {
        CViewLayerRender::SetThreads(GetParam());
        ASSERT_TRUE(ui.Start());
        doc = ui.NewDocument(kWidth, kHeight);
        ASSERT_TRUE(doc);
        view = ui.View();
        auto* layer = dynamic_cast<CImageLayer*>(doc->GetImageManager().GetLayer(0));
        ASSERT_TRUE(layer && layer->GetRasterImage(0));
        CRasterImage* raster = layer->GetRasterImage(0);
        std::vector<uint8_t> rows(size_t(kWidth) * 500);
        for (int c = 0; c < 3; ++c)
            for (int y0 = 0; y0 < kHeight; y0 += 500) {
                for (size_t i = 0; i < rows.size(); ++i)
                    rows[i] = uint8_t(((size_t(y0) * kWidth + i) * 2654435761u >> 12) + size_t(c) * 85);
                ASSERT_TRUE(raster->GetImgData(c)->Write(rows.data(), PlxRect{0, y0, kWidth, y0 + 500}));
            }
        for (int c = 0; c < 3; ++c)
            ASSERT_TRUE(raster->GetImgData(c)->FinishPyramid());
        view->SetZoom(0.25);
        view->InvalidateLayers();
        ui.Settle();
    }
    void TearDown() override {
        PlxDrawCancel::Hold(false);
        PlxDrawCancel::HoldInRead(false);
        CViewLayerRender::SetThreads(8);
    }
    // Lets events run until a worker waits at a held checkpoint past `held` waits.
    bool ReachHold(int held) {
        for (int i = 0; i < 20000 && PlxDrawCancel::Held() == held; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return PlxDrawCancel::Held() > held;
    }
    // Runs `draws` on the UI thread while a worker is held. Should they wait for it, a watchdog
    // lets the held workers go after a while: the test then fails instead of hanging. True when
    // they returned with no worker let go.
    static bool ReturnWhileHeld(const std::function<void()>& draws) {
        std::atomic<bool> returned{false}, released{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 20000 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!returned.load()) {
                released = true;
                PlxDrawCancel::Hold(false);
                PlxDrawCancel::HoldInRead(false);
            }
        });
        draws();
        returned = true;
        watchdog.join();
        return !released.load();
    }

    e2e::MainWindowDriver ui;
    CTessaronDoc* doc = nullptr;
    CTessaronView* view = nullptr;
};

// A raster render held part way is cancelled by the next event (a mouse move with the button
// held, which may edit) before it is handled; the rows it finished are kept: the render that follows composes only the rows left
// of the level (zoom 0.5: the whole of level 1, 2000 rows), and the picture ends equal to direct
// drawing.
TEST_P(ViewRaster, ARenderHeldPartWayIsCancelledByAnEventAndEndsCompleteWithoutRedoingItsRows) {
    // The whole level (3000 x 2000) is rendered and kept, not only the window's part of it.
    struct KeptPixels {
        int64_t old = CRasterImage::SetKeptPicturePixels(int64_t(8) << 20);
        ~KeptPixels() { CRasterImage::SetKeptPicturePixels(old); }
    } kept8M;
    const int held = PlxDrawCancel::Held();
    const int64_t before = CRasterImage::ComposedRows();
    PlxDrawCancel::Hold(true, 4); // the first band of rows goes through
    view->SetZoom(0.5);
    ASSERT_TRUE(ReachHold(held));
    ASSERT_TRUE(view->IsRendering());
    const QPointF centre = view->viewport()->rect().center();
    QMouseEvent move(QEvent::MouseMove, centre, view->viewport()->mapToGlobal(centre), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    EXPECT_FALSE(view->IsRendering()) << "the mouse move cancelled the render before it was handled";
    const int64_t kept = CRasterImage::ComposedRows() - before;
    EXPECT_GT(kept, 0) << "the first band of rows was finished";
    EXPECT_LT(kept, 2000) << "the render stopped part way";
    PlxDrawCancel::Hold(false);
    ExpectCompositeIsDirectOf(*view, "after the cancel");
    EXPECT_TRUE(view->IsPictureComplete());
    EXPECT_EQ(CRasterImage::ComposedRows() - before, 2000) << "no row composed twice";
}

// A zoom onto a level whose picture is not yet rendered: the window shows the previous picture
// scaled and placed at once (the UI thread composes no row of the level), then the complete one.
TEST_P(ViewRaster, AZoomOntoALevelNotYetRenderedShowsThePreviewThenTheCompletePicture) {
    const QImage before = view->Composite().convertToFormat(QImage::Format_RGB32);
    const QPoint oldShift = view->ScrollPosition() + view->ComputeDrawOrigin();
    const int held = PlxDrawCancel::Held();
    const int64_t composed = CRasterImage::ComposedRows();
    PlxDrawCancel::Hold(true);
    view->OnZoomIn();
    ASSERT_TRUE(ReachHold(held));
    EXPECT_EQ(CRasterImage::ComposedRows(), composed);
    EXPECT_FALSE(view->IsPictureComplete());
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int total = 0;
    const double share = PreviewShare(shown, view->ScrollPosition() + view->ComputeDrawOrigin(), before, oldShift, 2.0, total);
    ASSERT_GT(total, 1000);
    EXPECT_GT(share, 0.97) << "the preview is the old picture scaled and placed";
    EXPECT_EQ(CRasterImage::ComposedRows(), composed) << "the preview composed no row";
    PlxDrawCancel::Hold(false);
    ExpectCompositeIsDirectOf(*view, "zoomed in");
    EXPECT_TRUE(view->IsPictureComplete());
    EXPECT_GT(CRasterImage::ComposedRows(), composed);
    EXPECT_EQ(ui.GrabView().convertToFormat(QImage::Format_RGB32), view->Composite().convertToFormat(QImage::Format_RGB32));
}

// The navigator's overview drawn on the UI thread while a worker's raster render is held part
// way (holding the raster pictures) does not wait for the worker: the paint returns with the
// worker still held, and the overview equals the one drawn while nothing renders.
TEST_P(ViewRaster, TheNavigatorDrawnWhileARasterRenderIsHeldDoesNotWaitForIt) {
    CNavigatorDlg* page = ui.Frame()->NavigatorPage();
    ui.Frame()->NavigatorPanel()->show();
    auto* tabs = ui.Frame()->NavigatorPanel()->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentWidget(page);
    ui.Settle();
    page->ContentChanged();
    page->grab();
    const QImage expected = page->Overview().copy();
    ASSERT_FALSE(expected.isNull());
    const int held = PlxDrawCancel::Held();
    PlxDrawCancel::Hold(true);
    view->OnZoomIn();
    ASSERT_TRUE(ReachHold(held));
    ASSERT_TRUE(view->IsRendering());
    EXPECT_TRUE(ReturnWhileHeld([&] {
        page->ContentChanged();
        page->grab();
    })) << "the navigator's paint waited for the held render";
    EXPECT_TRUE(view->IsRendering()) << "the worker is still held";
    EXPECT_EQ(page->Overview(), expected);
    PlxDrawCancel::Hold(false);
    ExpectCompositeIsDirectOf(*view, "zoomed in with the navigator drawn meanwhile");
    EXPECT_TRUE(view->IsPictureComplete());
}

// The navigator's overview and the layer thumbnails drawn on the UI thread while a worker is
// held inside a read of the pixels (holding the store) do not wait for it. With pixels edited
// before (no current picture of the navigator's level is kept) they keep showing what they
// showed, and once the worker lets go they are drawn again by themselves, complete and equal
// to drawing with nothing rendering. With the navigator's level kept, it is drawn from it at once.
TEST_P(ViewRaster, TheNavigatorAndThumbnailsDoNotWaitForAWorkerReadingThePixelsAndEndComplete) {
    CNavigatorDlg* page = ui.Frame()->NavigatorPage();
    CLayerListBox* list = ui.Frame()->LayerPage()->List();
    ui.Frame()->NavigatorPanel()->show();
    auto* tabs = ui.Frame()->NavigatorPanel()->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentWidget(page);
    ui.Settle();
    CRasterImage* raster = dynamic_cast<CImageLayer*>(doc->GetImageManager().GetLayer(0))->GetRasterImage(0);
    ASSERT_NE(raster, nullptr);
    ASSERT_GT(list->count(), 0);
    // The overview and the thumbnail drawn with nothing rendering.
    auto overviewNow = [&] {
        QImage img(page->GetFit().drawn, QImage::Format_RGB32);
        img.fill(page->palette().window().color());
        QPainter p(&img);
        doc->GetImageManager().DrawNavigator(p, QRect(QPoint(0, 0), page->GetFit().drawn));
        return img;
    };
    auto thumb = [&] { return list->item(0)->data(CLayerListBox::ThumbRole).value<QImage>(); };
    const struct {
        const char* name;
        bool edit; // pixels changed before the render: the navigator's kept level is out of date
    } cases[] = {{"pixels edited", true}, {"zoomed, the navigator's level kept", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->ContentChanged();
        list->RefreshThumbnails(doc);
        page->grab();
        const QImage shownBefore = page->Overview().copy();
        const QImage thumbBefore = thumb();
        ASSERT_TRUE(page->OverviewCurrent());
        ASSERT_FALSE(thumbBefore.isNull());
        if (c.edit) {
            // A bright square over a quarter of the image, every level brought up to date.
            const PlxRect square{0, 0, kWidth / 2, kHeight / 2};
            const std::vector<uint8_t> white(size_t(square.Width()) * size_t(square.Height()), 255);
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_TRUE(raster->GetImgData(ch)->Write(white.data(), square));
                ASSERT_TRUE(raster->GetImgData(ch)->FinishPyramid());
            }
            view->InvalidateLayers();
        } else {
            view->OnZoomIn();
        }
        const int heldBefore = PlxDrawCancel::HeldInRead();
        PlxDrawCancel::HoldInRead(true);
        // (A render that an event cancelled while held starts again, and is held again.)
        for (int i = 0; i < 20000 && !(PlxDrawCancel::WaitingInRead() > 0 && view->IsRendering()); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        ASSERT_GT(PlxDrawCancel::HeldInRead(), heldBefore);
        ASSERT_GT(PlxDrawCancel::WaitingInRead(), 0) << "a worker holds the store inside a read";
        ASSERT_TRUE(view->IsRendering());
        const int deferrals = page->OverviewDeferrals(), thumbDeferrals = list->ThumbnailDeferrals();
        const int renders = page->OverviewRenders();
        EXPECT_TRUE(ReturnWhileHeld([&] {
            page->ContentChanged();
            page->grab();
            list->RefreshThumbnails(doc);
        })) << "a draw waited for the worker's read";
        EXPECT_TRUE(view->IsRendering()) << "the worker is still held";
        EXPECT_GT(PlxDrawCancel::WaitingInRead(), 0);
        if (c.edit) {
            EXPECT_FALSE(page->OverviewCurrent());
            EXPECT_EQ(page->OverviewDeferrals(), deferrals + 1);
            EXPECT_EQ(page->Overview(), shownBefore) << "the overview shown before stays meanwhile";
            EXPECT_EQ(list->ThumbnailDeferrals(), thumbDeferrals + 1);
            EXPECT_EQ(thumb(), thumbBefore) << "the thumbnail shown before stays meanwhile";
        } else {
            EXPECT_TRUE(page->OverviewCurrent()) << "drawn from the kept level";
            EXPECT_EQ(page->Overview(), shownBefore);
        }
        PlxDrawCancel::HoldInRead(false);
        ExpectCompositeIsDirectOf(*view, std::string(c.name) + ", the navigator drawn meanwhile");
        // The repaint and the thumbnails come by themselves once the worker let go.
        for (int i = 0; i < 2000 && !(page->OverviewCurrent() && page->OverviewRenders() > renders); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        EXPECT_TRUE(page->OverviewCurrent());
        EXPECT_EQ(page->Overview(), overviewNow()) << "the overview ends complete";
        const QImage thumbNow = CLayerListBox::Thumbnail(*doc->GetImageManager().GetLayer(0));
        EXPECT_EQ(thumb(), thumbNow) << "the thumbnail ends complete";
        if (c.edit) {
            EXPECT_NE(page->Overview(), shownBefore) << "the edit shows";
            EXPECT_NE(thumbNow, thumbBefore);
        }
    }
}

// Zooms across the levels, scrolls over the large raster and new window sizes, with mouse moves
// (the button held: they may edit) cancelling each render while it runs: every picture ends
// equal to direct drawing.
TEST_P(ViewRaster, ZoomsAndScrollsWithCancellingEventsEndEqualToDirectDrawing) {
    struct Step {
        const char* name;
        std::function<void()> apply;
    };
    const Step steps[] = {
        {"zoom 0.1", [&] { view->SetZoom(0.1); }},
        {"zoom 0.3", [&] { view->SetZoom(0.3); }},
        {"scrolled down", [&] { view->OnVScroll(CTessaronView::LineDown); }},
        {"zoom 1", [&] { view->SetZoom(1.0); }},
        {"scrolled a page right", [&] { view->OnHScroll(CTessaronView::PageDown); }},
        {"scrolled up", [&] { view->OnVScroll(CTessaronView::LineUp); }},
        {"zoom 3", [&] { view->SetZoom(3.0); }},
        {"scrolled left", [&] { view->OnHScroll(CTessaronView::LineUp); }},
        {"zoomed out", [&] { view->OnZoomOut(); }},
        // New window sizes: composites of other sizes, on memory of earlier ones.
        {"window made smaller", [&] { ui.Frame()->resize(ui.Frame()->size() - QSize(150, 90)); }},
        {"window made larger", [&] { ui.Frame()->resize(ui.Frame()->size() + QSize(210, 120)); }},
    };
    const QPoint centre = view->viewport()->rect().center();
    for (const Step& step : steps) {
        step.apply();
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents(); // a render starts (again)
            SendViewMouse(*view, QEvent::MouseMove, centre + QPoint(i * 3, i), Qt::LeftButton);
        }
        ExpectCompositeIsDirectOf(*view, step.name);
    }
}

// The layers rendered again with the window at the same zoom and place (the raster unchanged)
// copy the raster's scaled pixels kept from the render before instead of scaling them again,
// and the picture equals direct drawing by a painter that keeps nothing; once the raster's
// pixels change, the picture shows the new ones. Reduced smoothly and enlarged.
TEST_P(ViewRaster, LayersRenderedAgainAtTheSamePlaceCopyTheRastersScaledPixels) {
    CRasterImage* raster = dynamic_cast<CImageLayer*>(doc->GetImageManager().GetLayer(0))->GetRasterImage(0);
    ASSERT_NE(raster, nullptr);
    auto expectDirect = [&](const std::string& when) {
        e2e::MainWindowDriver::Settle();
        const bool kept = CRasterImage::SetScaledPartsKept(false);
        ExpectCompositeIsDirectOf(*view, when, false);
        CRasterImage::SetScaledPartsKept(kept);
    };
    for (const double zoom : {0.3, 0.7, 1.5}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        view->SetZoom(zoom);
        ui.Settle();
        const int64_t first = CRasterImage::ScaledRows();
        // Drawn again: its scaled pixels are kept. On a busy machine the first picture at a new
        // zoom may come from the UI thread's own drawing, which does not count as the part's
        // first drawing: the part is then kept one drawing later.
        int64_t scaled = first;
        for (int i = 0; i < 3 && scaled == first; ++i) {
            view->InvalidateLayers();
            ui.Settle();
            scaled = CRasterImage::ScaledRows();
        }
        EXPECT_GT(scaled, first) << "the scaled pixels are kept";
        view->InvalidateLayers();
        expectDirect("rendered again");
        EXPECT_EQ(CRasterImage::ScaledRows(), scaled) << "no row scaled again";
    }
    // New pixels under the same window.
    std::vector<uint8_t> rows(size_t(kWidth) * 500);
    for (int c = 0; c < 3; ++c)
        for (int y0 = 0; y0 < kHeight; y0 += 500) {
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(((size_t(y0) * kWidth + i) * 40503u >> 9) + size_t(c) * 71);
            ASSERT_TRUE(raster->GetImgData(c)->Write(rows.data(), PlxRect{0, y0, kWidth, y0 + 500}));
        }
    for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(raster->GetImgData(c)->FinishPyramid());
    const QImage before = view->Composite().convertToFormat(QImage::Format_RGB32);
    view->InvalidateLayers();
    expectDirect("the raster changed");
    EXPECT_NE(view->Composite().convertToFormat(QImage::Format_RGB32), before);
}

// At a zoom whose step is no exact number of samples (the zoom that fits the image, enlarged
// so the window scrolls both ways), scrolls by odd amounts keep the moved pixels and render only
// the uncovered strips: the picture equals the window drawn afresh in one go, the raster's
// scaled pixels the same whichever band, strip or clip drew them.
TEST_P(ViewRaster, ScrollsByOddAmountsAtAnInexactZoomEqualDirectDrawing) {
    const QSize client = view->ClientSize();
    const double fit = std::min(double(client.width()) / kWidth, double(client.height()) / kHeight);
    view->SetZoom(fit * 2.37);
    view->ScrollToPosition(QPoint(301, 203));
    ui.Settle();
    ExpectCompositeIsDirectOf(*view, "zoomed");
    const QPoint moves[] = {{7, 0}, {-13, 0}, {0, 5}, {0, -11}, {29, 17}, {-3, -31}, {101, 0}, {0, 67}};
    for (const QPoint& move : moves) {
        const QPoint from = view->ScrollPosition();
        view->ScrollToPosition(from + move);
        ui.Settle();
        const std::string when = "scrolled by " + std::to_string(move.x()) + ", " + std::to_string(move.y());
        EXPECT_EQ(view->ScrollPosition(), from + move) << when;
        ExpectCompositeIsDirectOf(*view, when);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ViewRaster, ::testing::Values(1, 2, 4, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "threads"; });

} // namespace

// The selection outline of an image layer marches over the cached picture: the picture holds no
// outline, the window shows it, and each tick of the outline timer moves the dashes without
// rendering a layer.
TEST(ViewCacheOutline, MarqueeOutlineMarchesOverTheCachedPictureWithoutRenderingALayer) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    ASSERT_TRUE(ui.NewDocument(200, 150));
    CTessaronView* view = ui.View();
    ASSERT_TRUE(ui.SelectVariant(0)); // the rectangular marquee
    ui.Drag(ui.ImageToWindow({20, 20}), ui.ImageToWindow({120, 100}));
    ui.Settle();
    ASSERT_TRUE(view->IsRegionTimerOn());
    auto edgeRow = [&](const QImage& img) {
        const QPoint a = ui.ImageToWindow({30, 20}), b = ui.ImageToWindow({110, 20});
        std::vector<QRgb> row;
        for (int x = a.x(); x <= b.x(); ++x) row.push_back(img.pixel(x, a.y()));
        return row;
    };
    const QImage shown = ui.GrabView().convertToFormat(QImage::Format_RGB32);
    const std::vector<QRgb> before = edgeRow(shown);
    const std::vector<QRgb> cached = edgeRow(view->Composite().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(std::all_of(cached.begin(), cached.end(), [&](QRgb c) { return c == cached.front(); }))
        << "the cached picture holds no outline";
    EXPECT_NE(before, cached) << "the window shows the outline";

    // The window is shown, so that the timer's repaints reach the view's painting.
    view->window()->show();
    ui.Settle();
    const int renders = view->LayerRenderCount();
    const int phase = view->RegionPhase();
    for (int i = 0; i < 100 && view->RegionPhase() == phase; ++i) QTest::qWait(20);
    ASSERT_NE(view->RegionPhase(), phase) << "the outline timer ticks";
    ui.Settle();
    EXPECT_EQ(view->LayerRenderCount(), renders);
    const std::vector<QRgb> after = edgeRow(ui.GrabView().convertToFormat(QImage::Format_RGB32));
    EXPECT_NE(after, before) << "the dashes moved";
}

// Renders held at the workers' gate when their document closes and when the whole main window
// goes: the renders are cancelled and joined first (no worker reads a document or draws a text
// after it went), nothing waits for the gate, and a new window renders as before.
TEST(ViewCacheShutdown, ClosingTheDocumentOrTheWindowDuringAHeldRenderEndsCleanly) {
    // A window whose view renders paths and texts, its render held at the gate.
    auto heldRender = [](e2e::MainWindowDriver& ui) {
        CTessaronDoc* doc = ui.NewDocument(1600, 1200, true);
        ASSERT_TRUE(doc);
        const auto savedDialog = CGeometryCommands::Dialogs().newVectorLayer;
        CGeometryCommands::Dialogs().newVectorLayer = [](QString&) { return true; };
        const bool added = ui.Run(cmd::NewVectorLayer);
        CGeometryCommands::Dialogs().newVectorLayer = savedDialog;
        ASSERT_TRUE(added);
        CQlvLayer* layer = doc->GetImageManager().GetActiveLayer();
        ASSERT_TRUE(layer && layer->m_pShapeList);
        FillLayer(*layer->m_pShapeList, 1500, 1600, 1200);
        CTessaronView* view = ui.View();
        view->SetZoom(1.0);
        ui.Settle();
        CViewLayerRender::SetWorkerGate(true);
        view->InvalidateLayers();
        for (int i = 0; i < 20 && !view->IsRendering(); ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(view->IsRendering());
    };
    {
        e2e::MainWindowDriver ui;
        ASSERT_TRUE(ui.Start());
        heldRender(ui);
        ui.Document()->SetModifiedFlag(false); // closes without asking to save
        ASSERT_TRUE(ui.Run(cmd::FileClose));
        EXPECT_EQ(ui.Document(), nullptr);
        EXPECT_FALSE(CTessaronView::AnyRendering());
        heldRender(ui);
    } // the main window goes with its render held
    CViewLayerRender::SetWorkerGate(false);

    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_TRUE(doc);
    ui.Settle();
    EXPECT_TRUE(ui.View()->IsPictureComplete());
    ExpectCompositeIsDirectOf(*ui.View(), "a new window after the held renders");
}

// A render announces its completion only once it is marked finished: the announcement's
// receiver finds the job complete and its bands ready to take, at every number of threads.
TEST(ViewRenderJob, AnnouncesItsCompletionOnceItIsFinished) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(1200, 900);
    ASSERT_TRUE(doc);
    ui.Settle();
    CViewLayerRender::Frame f;
    f.manager = &doc->GetImageManager();
    f.canvasZoomed = QSize(1200, 900);
    f.outside = Qt::darkGray;
    for (int threads : {1, 2, 4, 8}) {
        CViewLayerRender::SetThreads(threads);
        for (int round = 0; round < 10; ++round) {
            std::atomic<CViewLayerRender::Job*> published{nullptr};
            std::atomic<int> announced{0}, completeWhenAnnounced{0};
            std::unique_ptr<CViewLayerRender::Job> job =
                CViewLayerRender::Start(f, QRegion(0, 0, 1200, 900), 1.0, [&] {
                    while (!published.load()) std::this_thread::yield();
                    completeWhenAnnounced += published.load()->Complete() ? 1 : 0;
                    ++announced;
                });
            published = job.get();
            ASSERT_TRUE(job->Wait());
            for (int i = 0; i < 10000 && announced.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(announced.load(), 1) << threads << " threads, round " << round;
            EXPECT_EQ(completeWhenAnnounced.load(), 1) << threads << " threads, round " << round;
            QImage composite = CViewLayerRender::DeviceImage(QSize(1200, 900));
            EXPECT_EQ(job->Deliver(composite), QRegion(0, 0, 1200, 900));
        }
    }
    CViewLayerRender::SetThreads(8);
}
