// The vector tools chosen in the tool box draw in a document window: real mouse events on the
// view make a pen path and a rectangle that show in the view's pixels and in the layer, and
// Edit > Undo takes them out again.
#include "MainWindowDriver.h"

#include "CBezierVector.h"
#include "CTessaronDoc.h"
#include "CommandIds.h"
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

} // namespace
