// The main window as a new user meets it: document windows that fit their canvas, the title after
// Save As, the key-state panes, coming back from a second start, the tool commands as one
// exclusive group.
#include "MainWindowDriver.h"

#include "CDocManager.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "input/ToolTable.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using e2e::MainWindowDriver;

namespace {

class ShellWindowE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui.Start()); }
    MainWindowDriver ui;
};

TEST_F(ShellWindowE2E, NewDocumentWindowsShowCanvasesThatFitWithoutScrollBars) {
    ui.Frame()->showNormal();
    ui.Frame()->resize(1600, 1200);
    MainWindowDriver::Settle();
    for (QSize size : {QSize(300, 200), QSize(791, 718), QSize(64, 64)}) {
        SCOPED_TRACE(size.width());
        ASSERT_NE(ui.NewDocument(size.width(), size.height()), nullptr);
        CTessaronView* view = ui.View();
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(view->verticalScrollBar()->isVisible());
        EXPECT_GE(view->viewport()->width(), size.width());
        EXPECT_GE(view->viewport()->height(), size.height());
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    }
    // A canvas larger than the document area gets scroll bars, and the window stays inside.
    ASSERT_NE(ui.NewDocument(3000, 2500), nullptr);
    EXPECT_TRUE(ui.View()->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(ui.View()->verticalScrollBar()->isVisible());
    const QSize room = ui.Frame()->MdiArea()->viewport()->size();
    const QSize frame = ui.Frame()->MdiArea()->activeSubWindow()->size();
    EXPECT_LE(frame.width(), room.width());
    EXPECT_LE(frame.height(), room.height());
}

TEST_F(ShellWindowE2E, TitleFollowsSaveAs) {
    CTessaronDoc* doc = ui.NewDocument(40, 30);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(ui.Frame()->windowTitle(), "LumeRit - " + doc->GetTitle());
    // What Save As does to the document's name.
    doc->SetTitle("renamed.tif");
    MainWindowDriver::Settle();
    EXPECT_EQ(ui.Frame()->windowTitle(), "LumeRit - renamed.tif");
}

TEST_F(ShellWindowE2E, KeyStatePanesStayEmptyWhereTheyCannotBeRead) {
    // The offscreen platform has no keyboard indicators to read.
    for (int i = 1; i <= 3; ++i) {
        auto* pane = qobject_cast<QLabel*>(ui.Frame()->StatusPane(i));
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(pane->text().isEmpty()) << i;
    }
}

TEST_F(ShellWindowE2E, ASecondStartBringsTheMinimisedWindowBackMaximised) {
    ui.Frame()->showMaximized();
    MainWindowDriver::Settle();
    ui.Frame()->showMinimized();
    MainWindowDriver::Settle();
    ASSERT_TRUE(ui.Frame()->isMinimized());
    ui.Frame()->RaiseFromOtherInstance();
    MainWindowDriver::Settle();
    EXPECT_FALSE(ui.Frame()->isMinimized());
    EXPECT_TRUE(ui.Frame()->isMaximized());
}

TEST_F(ShellWindowE2E, ToolCommandsAreOneExclusiveGroup) {
    CCommandRegistry* c = ui.Commands();
    const QList<int> group = c->ExclusiveGroup(CMainFrame::kToolGroup);
    EXPECT_TRUE(group.contains(32786));
    EXPECT_TRUE(group.contains(32848));
    EXPECT_TRUE(group.contains(32794));
    EXPECT_FALSE(group.contains(cmd::ZoomIn)) << "the view's zoom command keeps its id";
    // Running a tool command selects its tool and checks only its own action.
    ASSERT_TRUE(ui.Run(32848));
    EXPECT_EQ(ui.Tools().ToolCode(), tools::PaintBucket);
    EXPECT_EQ(ui.Button(1089)->Variant(), 10);
    for (int id : group)
        EXPECT_EQ(c->Action(id)->isChecked(), id == 32848) << id;
    ui.Key(Qt::Key_A);
    EXPECT_TRUE(c->Action(32789)->isChecked());
    EXPECT_FALSE(c->Action(32848)->isChecked());
    ui.ToolBox()->ResetButtons();
    MainWindowDriver::Settle();
    for (int id : group)
        EXPECT_FALSE(c->Action(id)->isChecked()) << id;
}

} // namespace

namespace {

// The driver reads back what the user sees: the view's pixels and the history, through a
// command reached by its key and undone by its key.
TEST_F(ShellWindowE2E, KeysChangePixelsAndHistoryAndUndoTakesThemBack) {
    ui.Tools().SetBackColor(0x0000FF); // red
    ASSERT_NE(ui.NewDocument(120, 90, true), nullptr);
    const QPoint at = ui.ImageToWindow(QPointF(30, 20));
    EXPECT_EQ(ui.GrabView().pixelColor(at), QColor(255, 0, 0));
    const int steps = ui.History().size();
    ui.Key(Qt::Key_N, Qt::ShiftModifier); // Negative
    EXPECT_EQ(ui.GrabView().pixelColor(at), QColor(0, 255, 255));
    EXPECT_EQ(ui.History().size(), steps + 1);
    EXPECT_EQ(ui.HistoryPosition(), steps);
    ui.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ui.GrabView().pixelColor(at), QColor(255, 0, 0));
    EXPECT_EQ(ui.HistoryPosition(), steps - 1);
    ui.Key(Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(ui.GrabView().pixelColor(at), QColor(0, 255, 255));
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

} // namespace
