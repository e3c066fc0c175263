// The vector tools chosen in the tool box draw in a document window: real mouse events on the
// view make pen paths and every kind of shape that show in the view's pixels and in the layer,
// the selection and anchor tools edit them, and Edit > Undo takes each step out again.
#include "MainWindowDriver.h"

#include "CBezierVector.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "QlvLayer.h"

#include "CTessaronView.h"

#include <cmath>
#include <utility>

#include <gtest/gtest.h>

namespace {

using e2e::LivePaths;

TEST(VectorToolsE2E, PenAndRectangleDrawInTheViewAndUndoTakesThemOut) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_NE(doc, nullptr);
    const QImage before = ui.GrabView();
    const int steps = ui.History().size();

    ASSERT_TRUE(ui.SelectVariant(19)); // the pen
    for (QPointF p : {QPointF(30, 30), QPointF(150, 30), QPointF(150, 150)}) {
        const QPoint at = ui.ImageToWindow(p);
        ui.Move(at);
        ui.Click(at);
    }
    ui.Click(ui.ImageToWindow({250, 180}), Qt::RightButton);
    ui.Settle();
    ASSERT_EQ(LivePaths(doc).size(), 1u);
    EXPECT_EQ(LivePaths(doc)[0]->LiveCount(), 3u);
    const QPoint onPath = ui.ImageToWindow({90, 30});
    EXPECT_NE(ui.GrabView().pixelColor(onPath), before.pixelColor(onPath));

    ASSERT_TRUE(ui.SelectVariant(27)); // the rectangle
    ui.Move(ui.ImageToWindow({40, 60}));
    ui.Drag(ui.ImageToWindow({40, 60}), ui.ImageToWindow({120, 120}));
    ui.Settle();
    ASSERT_EQ(LivePaths(doc).size(), 2u);
    const QPoint onRect = ui.ImageToWindow({80, 120});
    EXPECT_NE(ui.GrabView().pixelColor(onRect), before.pixelColor(onRect));
    EXPECT_GT(ui.History().size(), steps);

    while (ui.History().size() > steps && ui.IsEnabled(cmd::EditUndo) && !LivePaths(doc).empty())
        ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ui.Settle();
    EXPECT_TRUE(LivePaths(doc).empty());
    EXPECT_EQ(ui.GrabView().pixelColor(onPath), before.pixelColor(onPath));
    EXPECT_EQ(ui.GrabView().pixelColor(onRect), before.pixelColor(onRect));
}

// Every shape tool of the tool box's shape flyout, chosen by its variant: a drag (or clicks ended
// by a double click for the polyline and the polygon) makes one path that shows in the view, and
// Edit > Undo takes it out again.
TEST(VectorToolsE2E, EachShapeToolDrawsOnePathThatUndoTakesOut) {
    struct Case {
        int variant;
        const char* name;
        bool clicks;
    };
    const Case cases[] = {{24, "line", false},    {25, "polyline", true}, {26, "polygon", true},
                          {27, "rectangle", false}, {28, "ellipse", false}, {29, "custom shape", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::MainWindowDriver ui;
        ASSERT_TRUE(ui.Start());
        CTessaronDoc* doc = ui.NewDocument(300, 200, true);
        ASSERT_NE(doc, nullptr);
        const QImage before = ui.GrabView();
        const int steps = ui.History().size();
        ASSERT_TRUE(ui.SelectVariant(c.variant));
        if (c.clicks) {
            ui.Move(ui.ImageToWindow({40, 40}));
            ui.Click(ui.ImageToWindow({40, 40}));
            ui.Move(ui.ImageToWindow({200, 40}));
            ui.Click(ui.ImageToWindow({200, 40}));
            ui.Move(ui.ImageToWindow({200, 160}));
            ui.DoubleClick(ui.ImageToWindow({200, 160}));
        } else {
            ui.Move(ui.ImageToWindow({40, 40}));
            ui.Drag(ui.ImageToWindow({40, 40}), ui.ImageToWindow({200, 160}));
        }
        ui.Settle();
        ASSERT_EQ(LivePaths(doc).size(), 1u);
        EXPECT_GT(ui.History().size(), steps);
        EXPECT_NE(ui.GrabView(), before);
        while (ui.History().size() > steps && ui.IsEnabled(cmd::EditUndo) && !LivePaths(doc).empty())
            ASSERT_TRUE(ui.Run(cmd::EditUndo));
        ui.Settle();
        EXPECT_TRUE(LivePaths(doc).empty());
        EXPECT_EQ(ui.GrabView(), before);
    }
}

// The selection and anchor tools on a drawn rectangle: the path-selection tool drags it away and
// Edit > Undo puts it back; the add-anchor tool adds an anchor on an edge and the delete-anchor tool
// takes it out again; each is one step of the history.
TEST(VectorToolsE2E, SelectionAndAnchorToolsEditADrawnPath) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(ui.SelectVariant(27)); // the rectangle
    ui.Move(ui.ImageToWindow({40, 40}));
    ui.Drag(ui.ImageToWindow({40, 40}), ui.ImageToWindow({200, 160}));
    ui.Settle();
    ASSERT_EQ(LivePaths(doc).size(), 1u);
    CBezierVector* path = LivePaths(doc)[0];
    const size_t anchors = path->LiveCount();
    const QImage drawn = ui.GrabView();

    ASSERT_TRUE(ui.SelectVariant(16)); // path selection
    int steps = ui.History().size();
    ui.Move(ui.ImageToWindow({40, 100}));
    ui.Drag(ui.ImageToWindow({40, 100}), ui.ImageToWindow({70, 120}));
    ui.Settle();
    EXPECT_EQ(ui.History().size(), steps + 1);
    EXPECT_NE(ui.GrabView(), drawn);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ui.Settle();

    ASSERT_TRUE(ui.SelectVariant(21)); // add anchor
    const int position = ui.HistoryPosition();
    ui.Move(ui.ImageToWindow({120, 40}));
    ui.Click(ui.ImageToWindow({120, 40}));
    ui.Settle();
    EXPECT_EQ(path->LiveCount(), anchors + 1);
    EXPECT_EQ(ui.HistoryPosition(), position + 1);

    ASSERT_TRUE(ui.SelectVariant(22)); // delete anchor
    ui.Move(ui.ImageToWindow({120, 40}));
    ui.Click(ui.ImageToWindow({120, 40}));
    ui.Settle();
    EXPECT_EQ(path->LiveCount(), anchors);
    EXPECT_EQ(ui.HistoryPosition(), position + 2);
}

// The anchor of the path at the image point, null when none is there.
CBezierPoint* AnchorAt(CBezierVector* path, QPointF at) {
    for (PlxPos p = path->LiveHead(); p; p = path->LiveNext(p)) {
        CBezierPoint* a = path->GetAt(p);
        if (std::abs(a->m_anchor.x - at.x()) < 0.5 && std::abs(a->m_anchor.y - at.y()) < 0.5)
            return a;
        if (p == path->LiveTail())
            break;
    }
    return nullptr;
}

// A rectangle drawn from (40, 40) to (200, 160) at zoom 1; its path.
CBezierVector* DrawRectangle(e2e::MainWindowDriver& ui, CTessaronDoc* doc) {
    ui.View()->SetZoom(1.0);
    if (!ui.SelectVariant(27))
        return nullptr;
    ui.Move(ui.ImageToWindow({40, 40}));
    ui.Drag(ui.ImageToWindow({40, 40}), ui.ImageToWindow({200, 160}));
    ui.Settle();
    return LivePaths(doc).size() == 1 ? LivePaths(doc)[0] : nullptr;
}

// Direct selection moves an anchor by a drag of a few screen pixels as by any other, as one step
// that undo takes back; the add-anchor tool acting as direct selection on an anchor records its
// move too.
TEST(VectorToolsE2E, SmallAnchorDragsAndAddAnchorMovesAreSteps) {
    struct Case {
        int variant;
        QPoint by;
        const char* name;
    };
    const Case cases[] = {{17, {1, 0}, "direct selection, 1 pixel"},
                          {17, {3, 2}, "direct selection, 3 pixels"},
                          {17, {5, 5}, "direct selection, 5 pixels"},
                          {17, {30, 20}, "direct selection, far"},
                          {21, {2, 1}, "add anchor, 2 pixels"},
                          {21, {30, 20}, "add anchor, far"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::MainWindowDriver ui;
        ASSERT_TRUE(ui.Start());
        CTessaronDoc* doc = ui.NewDocument(300, 200, true);
        ASSERT_NE(doc, nullptr);
        CBezierVector* path = DrawRectangle(ui, doc);
        ASSERT_TRUE(path);
        CBezierPoint* corner = AnchorAt(path, {200, 160});
        ASSERT_TRUE(corner);
        ASSERT_TRUE(ui.SelectVariant(c.variant));
        const QPoint at = ui.ImageToWindow({200, 160});
        const int position = ui.HistoryPosition();
        ui.Move(at);
        ui.Drag(at, at + c.by, Qt::NoModifier, 2);
        ui.Settle();
        EXPECT_EQ(corner->m_anchor.x, 200 + c.by.x());
        EXPECT_EQ(corner->m_anchor.y, 160 + c.by.y());
        EXPECT_EQ(path->LiveCount(), 4u);
        ASSERT_EQ(ui.HistoryPosition(), position + 1);
        ASSERT_TRUE(ui.IsEnabled(cmd::EditUndo));
        ui.Key(Qt::Key_Z, Qt::ControlModifier, ui.ViewWidget());
        EXPECT_EQ(corner->m_anchor.x, 200);
        EXPECT_EQ(corner->m_anchor.y, 160);
        ui.Key(Qt::Key_Z, Qt::ShiftModifier, ui.ViewWidget());
        EXPECT_EQ(corner->m_anchor.x, 200 + c.by.x());
        EXPECT_EQ(corner->m_anchor.y, 160 + c.by.y());
    }
}

// Length and Acreage measure the path the selection tool hit last, also with two selected (the
// length of a closed path is its perimeter).
TEST(VectorToolsE2E, MeasurementTakesThePathHitLast) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_NE(doc, nullptr);
    ui.View()->SetZoom(1.0);
    ASSERT_TRUE(ui.SelectVariant(27)); // the rectangle
    for (auto [from, to] : {std::pair{QPointF(20, 20), QPointF(60, 60)}, std::pair{QPointF(100, 100), QPointF(200, 150)}}) {
        ui.Move(ui.ImageToWindow(from));
        ui.Drag(ui.ImageToWindow(from), ui.ImageToWindow(to));
    }
    ASSERT_EQ(LivePaths(doc).size(), 2u);
    ASSERT_TRUE(ui.SelectVariant(16)); // path selection
    auto measure = [&](int command) {
        ui.ClearMessages();
        ui.Commands()->RefreshStates();
        EXPECT_TRUE(ui.IsEnabled(command));
        ui.Run(command);
        return ui.Messages().join("|");
    };
    auto click = [&](QPointF p, Qt::KeyboardModifiers mods) {
        ui.Move(ui.ImageToWindow(p), mods);
        ui.Click(ui.ImageToWindow(p), Qt::LeftButton, mods);
    };
    click({20, 40}, Qt::NoModifier);
    EXPECT_TRUE(measure(cmd::MeasureLength).contains(" 160.")) << ui.Messages().join("|").toStdString();
    click({100, 125}, Qt::ShiftModifier);
    ASSERT_TRUE(LivePaths(doc)[0]->IsSelected() && LivePaths(doc)[1]->IsSelected());
    EXPECT_TRUE(measure(cmd::MeasureLength).contains(" 300.")) << ui.Messages().join("|").toStdString();
    EXPECT_TRUE(measure(cmd::MeasureArea).contains("5000.")) << ui.Messages().join("|").toStdString();
}

} // namespace
