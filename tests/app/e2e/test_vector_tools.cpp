// The vector tools chosen in the tool box draw in a document window: real mouse events on the
// view make pen paths and every kind of shape that show in the view's pixels and in the layer,
// the selection and anchor tools edit them, and Edit > Undo takes each step out again.
#include "MainWindowDriver.h"

#include "CBezierVector.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "QlvLayer.h"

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

} // namespace
