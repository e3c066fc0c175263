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
#include "CMainFrame.h"
#include "CPanelPages.h"
#include "CViewVectorTool.h"
#include "ImageManager.h"
#include "vectortool/CVectorTool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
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
        if (std::abs(a->Anchor().x - at.x()) < 0.5 && std::abs(a->Anchor().y - at.y()) < 0.5)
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
        EXPECT_EQ(corner->Anchor().x, 200 + c.by.x());
        EXPECT_EQ(corner->Anchor().y, 160 + c.by.y());
        EXPECT_EQ(path->LiveCount(), 4u);
        ASSERT_EQ(ui.HistoryPosition(), position + 1);
        ASSERT_TRUE(ui.IsEnabled(cmd::EditUndo));
        ui.Key(Qt::Key_Z, Qt::ControlModifier, ui.ViewWidget());
        EXPECT_EQ(corner->Anchor().x, 200);
        EXPECT_EQ(corner->Anchor().y, 160);
        ui.Key(Qt::Key_Z, Qt::ShiftModifier, ui.ViewWidget());
        EXPECT_EQ(corner->Anchor().x, 200 + c.by.x());
        EXPECT_EQ(corner->Anchor().y, 160 + c.by.y());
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


// ---- The pen after Edit > Undo and Redo -----------------------------------------------------------

// The anchors of a path in list order, as image points.
std::vector<QPointF> Anchors(const CBezierVector* path) {
    std::vector<QPointF> out;
    path->Points().ForEach([&](CBezierPoint* a, PlxPos) {
        if (!a->IsRemoved()) out.emplace_back(a->Anchor().x, a->Anchor().y);
    });
    return out;
}

// A pen click at an image point: the mouse comes there first, as a user's does.
void PenClick(e2e::MainWindowDriver& ui, QPointF at) {
    const QPoint w = ui.ImageToWindow(at);
    ui.Move(w);
    ui.Click(w);
}

// The live paths of one layer of the document.
std::vector<CBezierVector*> PathsOfLayer(CTessaronDoc* doc, int index) {
    std::vector<CBezierVector*> out;
    CQlvLayer* layer = doc->GetImageManager().GetLayer(index);
    if (layer && layer->m_pShapeList)
        for (CVectorShape* s : layer->m_pShapeList->LiveShapes())
            if (s->GetKind() == CVectorShape::kPath) out.push_back(static_cast<CBezierVector*>(s));
    return out;
}

// Clicks the row of the layers panel that stands for the layer.
void ActivateLayer(e2e::MainWindowDriver& ui, int index) {
    CLayerListBox* list = ui.Frame()->LayerPage()->List();
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(CLayerListBox::LayerIndexRole).toInt() != index) continue;
        const QRect r = list->visualItemRect(list->item(row));
        ui.Click(r.center(), Qt::LeftButton, Qt::NoModifier, list->viewport());
        return;
    }
    ADD_FAILURE() << "no row for layer " << index;
}

const QPointF kA(30, 30), kB(150, 30), kC(150, 150), kD(60, 170), kE(250, 60);

// A new document (with a vector layer on top when asked) and the pen's clicks at A, B and C on
// its active layer: three steps, the pen still on the path. Null when that did not happen.
CTessaronDoc* DocumentWithPenPath(e2e::MainWindowDriver& ui, bool vectorLayer = false) {
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    if (!doc || (vectorLayer && !ui.AddVectorLayer()) || !ui.SelectVariant(19)) return nullptr;
    for (QPointF p : {kA, kB, kC}) PenClick(ui, p);
    return LivePaths(doc).size() == 1 ? doc : nullptr;
}

// Undoing or redoing a pen step hands the path back to the pen: the next click goes on with the
// same path from its last anchor (one more anchor, one more step), whichever pen step was undone.
TEST(VectorToolsE2E, PenGoesOnWithItsPathAfterUndoAndRedo) {
    struct Case {
        const char* name;
        std::function<void(e2e::MainWindowDriver&)> act; // after the clicks at A, B and C
        std::vector<QPointF> afterD;                   // the path's anchors after a click at D
    };
    auto undo = [](e2e::MainWindowDriver& u) { u.Key(Qt::Key_Z, Qt::ControlModifier); };
    auto redo = [](e2e::MainWindowDriver& u) { u.Key(Qt::Key_Y, Qt::ControlModifier); };
    const Case cases[] = {
        {"anchor undone", undo, {kA, kB, kD}},
        {"anchor undone and redone", [&](e2e::MainWindowDriver& u) { undo(u); redo(u); }, {kA, kB, kC, kD}},
        {"two anchors undone, one redone",
         [&](e2e::MainWindowDriver& u) { undo(u); undo(u); redo(u); }, {kA, kB, kD}},
        {"path ended by the right button, undone",
         [&](e2e::MainWindowDriver& u) {
             u.Click(u.ImageToWindow({250, 180}), Qt::RightButton);
             undo(u);
         },
         {kA, kB, kC, kD}},
        {"path closed on its first anchor, undone",
         [&](e2e::MainWindowDriver& u) {
             PenClick(u, kA);
             undo(u);
         },
         {kA, kB, kC, kD}},
        // Continued from its first anchor, the path grows at its head: there the pen goes on.
        {"anchor placed before the head, undone",
         [&](e2e::MainWindowDriver& u) {
             u.Click(u.ImageToWindow({250, 180}), Qt::RightButton);
             PenClick(u, kA);
             PenClick(u, kE);
             undo(u);
         },
         {kD, kA, kB, kC}},
        {"anchor placed before the head, undone and redone",
         [&](e2e::MainWindowDriver& u) {
             u.Click(u.ImageToWindow({250, 180}), Qt::RightButton);
             PenClick(u, kA);
             PenClick(u, kE);
             undo(u);
             redo(u);
         },
         {kD, kE, kA, kB, kC}},
        {"everything undone, the new path redone",
         [&](e2e::MainWindowDriver& u) {
             undo(u);
             undo(u);
             undo(u);
             redo(u);
         },
         {kA, kD}},
    };
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTessaronDoc* doc = DocumentWithPenPath(ui);
        ASSERT_NE(doc, nullptr);
        CBezierVector* path = LivePaths(doc)[0];
        c.act(ui);
        ui.Settle();
        ASSERT_EQ(LivePaths(doc).size(), 1u);
        EXPECT_FALSE(path->m_bClosed);
        EXPECT_EQ(ui.View()->VectorTool()->Tool().PenPath(), path);
        const int position = ui.HistoryPosition();
        PenClick(ui, kD);
        ui.Settle();
        ASSERT_EQ(LivePaths(doc).size(), 1u);
        EXPECT_EQ(LivePaths(doc)[0], path);
        EXPECT_EQ(Anchors(path), c.afterD);
        // The undone steps went with the new one: no anchor is left flagged in the path.
        EXPECT_EQ(path->Points().GetCount(), c.afterD.size());
        EXPECT_EQ(ui.HistoryPosition(), position + 1);
        // The new anchor is one step that undo takes out again, and the pen is still on the path.
        undo(ui);
        std::vector<QPointF> without = c.afterD;
        const auto d = std::find(without.begin(), without.end(), kD);
        ASSERT_NE(d, without.end());
        const QPointF neighbour = d == without.begin() ? *(d + 1) : *(d - 1);
        without.erase(d);
        EXPECT_EQ(Anchors(path), without);
        EXPECT_EQ(ui.View()->VectorTool()->Tool().PenPath(), path);
        // And the view shows the segment to D where it was drawn.
        const QImage shown = ui.GrabView();
        redo(ui);
        ui.Settle();
        const QPoint mid = ui.ImageToWindow((neighbour + kD) / 2);
        EXPECT_NE(ui.GrabView().pixelColor(mid), shown.pixelColor(mid));
    }
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

// Undone back to before the path, the pen holds nothing: the next click starts a new path and the
// old one is gone for good.
TEST(VectorToolsE2E, PenUndoneBackToNothingStartsANewPath) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = DocumentWithPenPath(ui);
    ASSERT_NE(doc, nullptr);
    const int start = ui.HistoryPosition() - 3;
    const PlxId old = LivePaths(doc).at(0)->GetId();
    while (ui.HistoryPosition() > start) ui.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(LivePaths(doc).empty());
    EXPECT_EQ(ui.View()->VectorTool()->Tool().PenPath(), nullptr);
    EXPECT_FALSE(ui.View()->VectorTool()->Tool().IsDrawingPath());
    PenClick(ui, kD);
    ui.Settle();
    ASSERT_EQ(LivePaths(doc).size(), 1u);
    EXPECT_NE(LivePaths(doc)[0]->GetId(), old);
    EXPECT_EQ(Anchors(LivePaths(doc)[0]), std::vector<QPointF>({kD}));
    EXPECT_EQ(doc->GetImageManager().m_registry.Find(old, PlxObjKind::Shape), nullptr);
    EXPECT_EQ(ui.HistoryPosition(), start + 1);
}

// After an undo hands the path back to the pen, choosing another tool or layer ends it as it ends
// a path being drawn: the next pen click starts a new path and the old one keeps its anchors. A
// path of a layer that is no longer active is not handed back to the pen.
TEST(VectorToolsE2E, ToolOrLayerChangeAfterAPenUndoEndsThePath) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    {
        SCOPED_TRACE("tool change");
        CTessaronDoc* doc = DocumentWithPenPath(ui);
        ASSERT_NE(doc, nullptr);
        ui.Key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_NE(ui.View()->VectorTool()->Tool().PenPath(), nullptr);
        ASSERT_TRUE(ui.SelectVariant(16)); // path selection
        EXPECT_EQ(ui.View()->VectorTool()->Tool().PenPath(), nullptr);
        ASSERT_TRUE(ui.SelectVariant(19));
        PenClick(ui, kD);
        ui.Settle();
        const std::vector<CBezierVector*> paths = LivePaths(doc);
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(Anchors(paths[0]), std::vector<QPointF>({kA, kB}));
        EXPECT_EQ(Anchors(paths[1]), std::vector<QPointF>({kD}));
    }
    {
        SCOPED_TRACE("layer change");
        CTessaronDoc* doc = DocumentWithPenPath(ui, true);
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(doc->GetImageManager().m_nActiveLayer, 1);
        ui.Key(Qt::Key_Z, Qt::ControlModifier);
        ActivateLayer(ui, 0);
        ASSERT_EQ(doc->GetImageManager().m_nActiveLayer, 0);
        EXPECT_EQ(ui.View()->VectorTool()->Tool().PenPath(), nullptr);
        PenClick(ui, kD);
        ui.Settle();
        ASSERT_EQ(PathsOfLayer(doc, 1).size(), 1u);
        EXPECT_EQ(Anchors(PathsOfLayer(doc, 1)[0]), std::vector<QPointF>({kA, kB}));
        ASSERT_EQ(PathsOfLayer(doc, 0).size(), 1u);
        EXPECT_EQ(Anchors(PathsOfLayer(doc, 0)[0]), std::vector<QPointF>({kD}));
    }
    {
        SCOPED_TRACE("undo of a path of the layer no longer active");
        CTessaronDoc* doc = DocumentWithPenPath(ui, true);
        ASSERT_NE(doc, nullptr);
        ui.Click(ui.ImageToWindow({250, 180}), Qt::RightButton); // ends the path
        ActivateLayer(ui, 0);
        ui.Key(Qt::Key_Z, Qt::ControlModifier); // the end of the path on layer 1 undone
        EXPECT_EQ(ui.View()->VectorTool()->Tool().PenPath(), nullptr);
        PenClick(ui, kD);
        ui.Settle();
        ASSERT_EQ(PathsOfLayer(doc, 1).size(), 1u);
        EXPECT_EQ(Anchors(PathsOfLayer(doc, 1)[0]), std::vector<QPointF>({kA, kB, kC}));
        ASSERT_EQ(PathsOfLayer(doc, 0).size(), 1u);
        EXPECT_EQ(Anchors(PathsOfLayer(doc, 0)[0]), std::vector<QPointF>({kD}));
    }
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

} // namespace
