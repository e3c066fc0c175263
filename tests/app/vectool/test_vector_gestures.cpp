// Gestures of the vector-editing controller driven with synthetic window points: the pen and
// anchor tools, shapes with Shift and Ctrl, marquees, selection, the transform box, and bad
// input (no document, no layer, far coordinates, a release without a press).
#include "VectorToolFakes.h"

#include "CPointUnit.h"
#include "undo/CUndoStepRecord.h"
#include "vectortool/VectorToolInput.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VecTool;

namespace {

// Checks the anchor and both handles of each point. Unlike AnchorsOf it doesn't skip removed
// anchors, and a path without points counts as finite.
bool AllFinite(const CBezierVector* v) {
    bool ok = true;
    v->Points().ForEach([&](CBezierPoint* p, PlxPos) {
        for (const LFPOINT& q : {p->Anchor(), p->Fwd(), p->Bwd()})
            ok = ok && std::isfinite(q.x) && std::isfinite(q.y);
    });
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Pen

TEST(VectorPen, ThreeClicksMakeAPathOfThreeCornerAnchors) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    rig.Click({10, 10});
    EXPECT_EQ(rig.settings.CursorId(), kCurPenNew);
    rig.Click({50, 10});
    rig.Click({50, 50});
    auto paths = rig.LivePaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(AnchorsOf(paths[0]), (std::vector<QPoint>{{10, 10}, {50, 10}, {50, 50}}));
    // The first click records the new path as type 0, and each later click records one added
    // anchor as type 1.
    EXPECT_EQ(rig.recorder.Types(), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(rig.recorder.Last<VecStepAnchorAdded>().path, paths[0]->GetId());
    paths[0]->Points().ForEach([](CBezierPoint* p, PlxPos) { EXPECT_TRUE(p->IsCorner()); });
    EXPECT_EQ(paths[0]->GetAttr().width, rig.settings.LineWidth());
    // Releasing the button gives up the mouse capture but not the path, which stays open for the
    // next click.
    EXPECT_TRUE(rig.tool->IsDrawingPath());
    EXPECT_FALSE(rig.view.capture);
}

TEST(VectorPen, DragPullsOutSymmetricHandles) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    rig.Click({10, 10});
    rig.Drag({60, 10}, {80, 30});
    CBezierVector* v = rig.LivePaths().at(0);
    CBezierPoint* last = v->GetTail();
    // The anchor stays where the button went down. The forward handle follows the pointer to (80,
    // 30), and the backward one is its mirror image through the anchor: 2 * 60 - 80 = 40 and 2 *
    // 10 - 30 = -10.
    EXPECT_EQ(last->Anchor(), (LFPOINT{60, 10}));
    EXPECT_EQ(last->Fwd(), (LFPOINT{80, 30}));
    EXPECT_EQ(last->Bwd(), (LFPOINT{40, -10}));
    EXPECT_EQ(last->m_bakFwd, last->Fwd());
    EXPECT_FALSE(rig.tool->HasPreview());
}

TEST(VectorPen, ClickOnTheFirstAnchorClosesThePath) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    for (QPoint p : {QPoint(10, 10), QPoint(60, 10), QPoint(60, 60)}) rig.Click(p);
    // One pixel beside the first anchor is still a hit, and the hover alone switches the cursor
    // before any button goes down.
    rig.Move({11, 10});
    EXPECT_EQ(rig.settings.CursorId(), kCurClose);
    rig.Down({11, 10});
    rig.Up({11, 10});
    CBezierVector* v = rig.LivePaths().at(0);
    EXPECT_TRUE(v->m_bClosed);
    EXPECT_FALSE(v->m_bEdit);
    // Closing adds a single step of type 2. There is no fourth anchor and no further step of type
    // 1 for the closing click.
    EXPECT_EQ(rig.recorder.Types(), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_FALSE(rig.tool->IsDrawingPath());
    // The controller has to let go of the closed path here, otherwise the next click would extend
    // it instead of starting a second one.
    EXPECT_EQ(rig.tool->PenPath(), nullptr);
    EXPECT_EQ(rig.settings.CursorId(), kCurPenNew);
    // The next click starts a new path.
    rig.Click({200, 200});
    EXPECT_EQ(rig.LivePaths().size(), 2u);
}

TEST(VectorPen, ContinuesAnOpenPathFromEitherEnd) {
    for (bool fromHead : {true, false}) {
        SCOPED_TRACE(fromHead ? "head" : "tail");
        VectorToolRig rig;
        rig.SetTool(kPen, kCurPenNew);
        rig.Click({10, 10});
        rig.Click({50, 10});
        // False leaves the menu to the view, so ending a path doesn't swallow the right click.
        EXPECT_FALSE(rig.tool->ShowContextMenu({300, 300})); // ends the path: step 3
        EXPECT_EQ(rig.recorder.Types().back(), 3);
        EXPECT_FALSE(rig.tool->IsDrawingPath());
        const QPoint end = fromHead ? QPoint(10, 10) : QPoint(50, 10);
        rig.Move(end);
        EXPECT_EQ(rig.settings.CursorId(), kCurContinue);
        // Clicking an end only picks the path up again. It adds no anchor, which is why the path
        // has three anchors after the click at (100, 100) and not four.
        rig.Down(end);
        rig.Up(end);
        EXPECT_TRUE(rig.tool->IsDrawingPath());
        EXPECT_EQ(rig.settings.CursorId(), kCurPenNext);
        rig.Click({100, 100});
        auto paths = rig.LivePaths();
        ASSERT_EQ(paths.size(), 1u);
        // From the head the new anchor comes before it; the path is not turned round.
        const std::vector<QPoint> expect = fromHead ? std::vector<QPoint>{{100, 100}, {10, 10}, {50, 10}}
                                                    : std::vector<QPoint>{{10, 10}, {50, 10}, {100, 100}};
        EXPECT_EQ(AnchorsOf(paths[0]), expect);
    }
}

TEST(VectorPen, JoinsTheSecondPathAndRemovesBothOldOnes) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    rig.Click({10, 10});
    rig.Click({50, 10});
    rig.tool->ShowContextMenu({300, 300});
    rig.Click({10, 100});
    rig.Click({50, 100});
    // The second path is still being drawn, so hitting an end of the finished one joins the two
    // instead of merely resuming the old path.
    rig.Move({10, 10});
    EXPECT_EQ(rig.settings.CursorId(), kCurContinue);
    rig.Down({10, 10});
    rig.Up({10, 10});
    auto paths = rig.LivePaths();
    ASSERT_EQ(paths.size(), 1u);
    // The path in progress comes first and the hit path follows in its own direction, because the
    // hit was on its first anchor.
    EXPECT_EQ(AnchorsOf(paths[0]), (std::vector<QPoint>{{10, 100}, {50, 100}, {10, 10}, {50, 10}}));
    const auto& join = rig.recorder.Last<VecStepPathsJoined>();
    EXPECT_EQ(join.joined, paths[0]->GetId());
    EXPECT_NE(join.penPath, 0u);
    EXPECT_NE(join.hitPath, 0u);
    EXPECT_EQ(rig.Shapes().GetCount(), 3u); // the old paths stay for undo, removed
    EXPECT_FALSE(rig.tool->IsDrawingPath());
}

TEST(VectorPen, InsertsAndDeletesAnchorsOfThePathInProgress) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    rig.Click({10, 10});
    rig.Click({110, 10});
    rig.Click({110, 110});
    // One pixel off the segment from (10, 10) to (110, 10), and away from its anchors, the pen
    // offers to insert.
    rig.Move({60, 11});
    EXPECT_EQ(rig.settings.CursorId(), kCurInsert);
    rig.Down({60, 11});
    rig.Up({60, 11});
    CBezierVector* v = rig.LivePaths().at(0);
    EXPECT_EQ(AnchorsOf(v).size(), 4u);
    const auto& ins = rig.recorder.Last<VecStepAnchorInserted>();
    EXPECT_NE(ins.newAnchor, 0u);
    EXPECT_NE(ins.p, ins.q);
    // An anchor in the middle of the path offers deletion, unlike the first anchor, which closes
    // the path, and the last, which retracts its handle.
    rig.Move({110, 10});
    EXPECT_EQ(rig.settings.CursorId(), kCurDelete);
    rig.Down({110, 10});
    rig.Up({110, 10});
    // The inserted anchor sits on the curve at (60, 10), not at the clicked point (60, 11), so
    // inserting doesn't bend the path.
    EXPECT_EQ(AnchorsOf(v), (std::vector<QPoint>{{10, 10}, {60, 10}, {110, 110}}));
    EXPECT_EQ(rig.recorder.Types().back(), 10);
    // Clicking the last anchor retracts its handle and records nothing.
    const size_t before = rig.recorder.steps.size();
    rig.Move({110, 110});
    EXPECT_EQ(rig.settings.CursorId(), kCurRetract);
    rig.Down({110, 110});
    rig.Up({110, 110});
    EXPECT_EQ(rig.recorder.steps.size(), before);
}

TEST(VectorPen, ConvertPointMakesACornerThenPullsSymmetricHandles) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    rig.Click({10, 10});
    rig.Drag({60, 10}, {80, 10});
    rig.Click({110, 10});
    rig.SetTool(kConvertPoint, kCurDirect);
    CBezierVector* v = rig.LivePaths().at(0);
    // The flag is set by hand because no selection gesture runs in this test.
    v->m_bPtSelected = true;
    rig.Move({60, 10});
    EXPECT_EQ(rig.settings.CursorId(), kCurConvert);
    rig.Down({60, 10});
    CBezierPoint* mid = v->GetNext(v->GetHeadPosition());
    // The press alone already collapses both handles onto the anchor, before the pointer has
    // moved. New handles grow only if a drag follows.
    EXPECT_TRUE(mid->IsCorner());
    rig.Move({60, 40});
    rig.Up({60, 40});
    // The new pair is symmetric about the anchor: the pointer at y = 40 is 30 below it, so the
    // backward handle lands at 10 - 30 = -20.
    EXPECT_EQ(mid->Fwd(), (LFPOINT{60, 40}));
    EXPECT_EQ(mid->Bwd(), (LFPOINT{60, -20}));
    const auto& step = rig.recorder.Last<VecStepPointConverted>();
    EXPECT_EQ(step.type, 7);
    // The step must hold the handles from before the press, (80, 10) and (40, 10). Had it been
    // filled after the collapse, undo would bring back a corner.
    EXPECT_EQ(step.fwdBefore, (LFPOINT{80, 10}));
    EXPECT_EQ(step.bwdBefore, (LFPOINT{40, 10}));
    EXPECT_EQ(step.fwdAfter, (LFPOINT{60, 40}));
}

TEST(VectorPen, APathOnAnImageLayerIsOneScreenPixelWide) {
    for (int dpi : {96, 120}) {
        VectorToolRig rig;
        rig.view.dpi = dpi;
        rig.doc.m_nActiveLayer = 0;
        rig.SetTool(kPen, kCurPenNew);
        rig.Click({10, 10});
        // One pixel in unit 0 is 7200 / 96 = 75 or 7200 / 120 = 60. On a vector layer the width
        // comes from the settings instead.
        EXPECT_EQ(rig.LivePaths().at(0)->GetAttr().width, dpi == 96 ? 75 : 60);
    }
}

// ---------------------------------------------------------------------------------------------
// Shapes

TEST(VectorShapes, RectangleWithShiftAndCtrlInEveryDragDirection) {
    // Ctrl makes the press point the centre: (50, 50) to (70, 60) gives corners (30, 40) and (70,
    // 60). With both keys Shift acts first, cutting (40, 20) to (20, 20), which is then mirrored
    // through (10, 10) to (0, 0). The anchors start at the corner opposite the pointer and go
    // along the horizontal side first, so their winding depends on the drag direction.
    struct {
        QPoint a, b;
        Qt::KeyboardModifiers mods;
        std::vector<QPoint> anchors;
    } cases[] = {
        {{10, 10}, {40, 20}, Qt::NoModifier, {{10, 10}, {40, 10}, {40, 20}, {10, 20}}},
        {{10, 10}, {40, 20}, Qt::ShiftModifier, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
        {{50, 50}, {70, 60}, Qt::ControlModifier, {{30, 40}, {70, 40}, {70, 60}, {30, 60}}},
        {{10, 10}, {40, 20}, Qt::ShiftModifier | Qt::ControlModifier, {{0, 0}, {20, 0}, {20, 20}, {0, 20}}},
        {{40, 40}, {10, 30}, Qt::NoModifier, {{40, 40}, {10, 40}, {10, 30}, {40, 30}}},
        {{40, 40}, {10, 30}, Qt::ShiftModifier, {{40, 40}, {30, 40}, {30, 30}, {40, 30}}},
        {{40, 40}, {50, 10}, Qt::ShiftModifier, {{40, 40}, {50, 40}, {50, 30}, {40, 30}}},
        {{40, 40}, {20, 70}, Qt::ShiftModifier, {{40, 40}, {20, 40}, {20, 60}, {40, 60}}},
        {{100, 100}, {80, 90}, Qt::ControlModifier, {{120, 110}, {80, 110}, {80, 90}, {120, 90}}},
    };
    for (auto& c : cases) {
        VectorToolRig rig;
        rig.SetTool(kRectangle);
        rig.Drag(c.a, c.b, c.mods);
        auto paths = rig.LivePaths();
        ASSERT_EQ(paths.size(), 1u) << c.b.x();
        EXPECT_EQ(AnchorsOf(paths[0]), c.anchors) << c.a.x() << "," << c.a.y() << " -> " << c.b.x() << "," << c.b.y();
        EXPECT_TRUE(paths[0]->m_bClosed);
        EXPECT_EQ(paths[0]->m_nForm, 1);
        EXPECT_EQ(rig.recorder.Types(), std::vector<int>{0});
        EXPECT_FALSE(rig.tool->HasPreview());
    }
}

// The path starts at the left anchor and goes on over top, right and bottom. The middles 5.5 and
// 3.5 are cut to 5 and 3. AnchorsOf would have rounded them up to 6 and 4, so the cut happens
// while the shape is built.
TEST(VectorShapes, EllipseAnchorsAtTheSidesOfTheDrag) {
    VectorToolRig rig;
    rig.SetTool(kEllipse);
    rig.Drag({0, 0}, {11, 7});
    CBezierVector* v = rig.LivePaths().at(0);
    EXPECT_EQ(AnchorsOf(v), (std::vector<QPoint>{{0, 3}, {5, 0}, {11, 3}, {5, 7}}));
    EXPECT_EQ(v->m_nForm, 2);
    EXPECT_TRUE(v->m_bClosed);
    // The left anchor's forward control runs up toward the top anchor.
    CBezierPoint* left = v->GetHead();
    EXPECT_NEAR(left->Fwd().x, 0, 1e-9);
    EXPECT_LT(left->Fwd().y, 3);
}

TEST(VectorShapes, LineArrowAndPolygon) {
    VectorToolRig rig;
    rig.SetTool(kLine);
    rig.Drag({10, 10}, {90, 40});
    EXPECT_EQ(AnchorsOf(rig.LivePaths().back()), (std::vector<QPoint>{{10, 10}, {90, 40}}));
    rig.SetTool(kCustomShape);
    // The arrow outline has eight points with the last equal to the first. The path keeps seven,
    // since closing it supplies the final side.
    rig.Drag({0, 0}, {30, 30});
    EXPECT_EQ(AnchorsOf(rig.LivePaths().back()),
              (std::vector<QPoint>{{0, 10}, {20, 10}, {20, 0}, {30, 15}, {20, 30}, {20, 20}, {0, 20}}));
    rig.SetTool(kPolygon);
    for (QPoint p : {QPoint(100, 100), QPoint(150, 100)}) rig.Click(p);
    rig.Move({150, 150});
    EXPECT_TRUE(rig.tool->HasPreview());
    rig.Down({150, 150});
    rig.Up({150, 150});
    // A double click arrives after a full press and release at the same place. It ends the polygon
    // without adding a second anchor at (150, 150).
    rig.tool->OnLButtonDblClk({150, 150}, Qt::NoModifier);
    rig.Up({150, 150});
    EXPECT_FALSE(rig.tool->IsLineDrawing());
    EXPECT_FALSE(rig.tool->HasPreview());
    CBezierVector* poly = rig.LivePaths().back();
    EXPECT_EQ(AnchorsOf(poly), (std::vector<QPoint>{{100, 100}, {150, 100}, {150, 150}}));
    EXPECT_TRUE(poly->m_bClosed);
    // The polygon is recorded once as a whole, not click by click as with the pen, so three shapes
    // make three steps.
    EXPECT_EQ(rig.recorder.Types(), (std::vector<int>{0, 0, 0}));
}

TEST(VectorShapes, PolylineEndsWhenTheToolChanges) {
    VectorToolRig rig;
    rig.SetTool(kPolyline);
    rig.Click({10, 10});
    rig.Click({50, 10});
    EXPECT_TRUE(rig.tool->IsLineDrawing());
    rig.SetTool(kRectangle);
    // SetTool only changes the settings. The controller notices the new tool at the next mouse
    // event, and that is where the polyline ends.
    rig.Move({60, 60});
    EXPECT_FALSE(rig.tool->IsLineDrawing());
    rig.SetTool(kPolyline);
    rig.Click({200, 200});
    // A polyline is in the shape list from its first click on, so the click at (200, 200) already
    // counts as the second path.
    EXPECT_EQ(rig.LivePaths().size(), 2u);
    EXPECT_EQ(AnchorsOf(rig.LivePaths()[0]).size(), 2u);
}

// The tolerance is measured in window pixels, not document units: offsets of up to 5 on each axis
// still count as a click and 6 is a drag. At zoom 8 five pixels are 0.625 document units and at
// zoom 0.25 they are 20, yet the outcome is the same.
TEST(VectorShapes, AClickWithinTheToleranceCreatesNothingAtAnyZoom) {
    for (double zoom : {0.25, 1.0, 8.0}) {
        for (int tool : {int(kLine), int(kRectangle), int(kEllipse), int(kCustomShape)}) {
            VectorToolRig rig;
            rig.view.zoom = zoom;
            rig.SetTool(tool);
            rig.Move({100, 100});
            rig.Down({100, 100});
            rig.Move({104, 103});
            rig.Move({105, 95});
            rig.Up({105, 95});
            EXPECT_TRUE(rig.LivePaths().empty()) << "zoom " << zoom << " tool " << tool;
            EXPECT_TRUE(rig.recorder.steps.empty());
            EXPECT_FALSE(rig.tool->HasPreview());
        }
        VectorToolRig rig;
        rig.view.zoom = zoom;
        rig.SetTool(kRectangle);
        // Six pixels along one axis are enough, even though the resulting rectangle has no height.
        rig.Drag({100, 100}, {106, 100});
        EXPECT_EQ(rig.LivePaths().size(), 1u) << "six pixels are a drag at zoom " << zoom;
    }
}

TEST(VectorShapes, ShiftPressedDuringTheDragSquaresThePreviewAtOnce) {
    VectorToolRig rig;
    rig.SetTool(kRectangle);
    rig.Move({10, 10});
    rig.Down({10, 10});
    rig.Move({70, 30});
    const QRect wide = rig.tool->PreviewBounds();
    CVectorToolInput input(*rig.tool);
    ViewInputEvent key;
    key.type = ViewInputEvent::Type::KeyPress;
    key.key = Qt::Key_Shift;
    key.modifiers = Qt::ShiftModifier;
    // No mouse move follows the key, so the preview has to be rebuilt from the last pointer
    // position with the new modifiers.
    input.OnViewInput(key);
    const QRect square = rig.tool->PreviewBounds();
    EXPECT_LT(square.width(), wide.width());
    EXPECT_EQ(square.width(), square.height());
    key.type = ViewInputEvent::Type::KeyRelease;
    key.modifiers = Qt::NoModifier;
    input.OnViewInput(key);
    // Letting go of Shift brings back exactly the earlier bounds, which works only if the
    // unconstrained pointer position was kept.
    EXPECT_EQ(rig.tool->PreviewBounds(), wide);
}

// ---------------------------------------------------------------------------------------------
// Marquees

TEST(VectorMarquee, OnAVectorLayerShowsItsMessageAndSelectsNothing) {
    VectorToolRig rig;
    rig.SetTool(kRectMarquee);
    rig.Drag({10, 10}, {80, 80});
    // The whole drag, with its press, moves and release, shows the message once.
    EXPECT_EQ(rig.messages.ids, std::vector<int>{kStrMarqueeOnVectorLayer});
    EXPECT_TRUE(rig.recorder.steps.empty());
    EXPECT_EQ(rig.doc.GetActiveLayer()->m_pRegionPath, nullptr);
}

TEST(VectorMarquee, RegionOnAnImageLayerAndAClickClearsIt) {
    VectorToolRig rig;
    rig.doc.m_nActiveLayer = 0;
    rig.SetTool(kRectMarquee);
    rig.Drag({10, 10}, {40, 20}, Qt::ShiftModifier);
    CQlvLayer* layer = rig.doc.GetActiveLayer();
    ASSERT_NE(layer->m_pRegionPath, nullptr);
    EXPECT_EQ(AnchorsOf(layer->m_pRegionPath), (std::vector<QPoint>{{10, 10}, {20, 10}, {20, 20}, {10, 20}}));
    EXPECT_TRUE(layer->m_pRegionPath->m_bRgnActive);
    EXPECT_TRUE(rig.view.timerOn);
    // Zero means there was no earlier region for undo to put back.
    EXPECT_EQ(rig.recorder.Last<VecStepRegionMade>().slotBefore, 0u);
    CBezierVector* first = layer->m_pRegionPath;
    rig.SetTool(kEllipseMarquee);
    rig.Drag({0, 0}, {50, 30});
    // A replaced region is marked as removed but not freed, so this pointer stays valid and the
    // step can refer to the old region by its id.
    EXPECT_TRUE(first->IsRemoved());
    EXPECT_EQ(rig.recorder.Last<VecStepRegionMade>().slotBefore, first->GetId());
    CBezierVector* ellipse = layer->m_pRegionPath;
    EXPECT_EQ(ellipse->m_nForm, 2);
    // A click without a drag clears the region and records type 15, again marking the old path as
    // removed instead of freeing it.
    rig.Click({200, 200});
    EXPECT_EQ(layer->m_pRegionPath, nullptr);
    EXPECT_TRUE(ellipse->IsRemoved());
    EXPECT_EQ(rig.recorder.Types(), (std::vector<int>{16, 16, 15}));
}

// ---------------------------------------------------------------------------------------------
// Selection and the transform box

CBezierVector* AddRectPath(VectorToolRig& rig, QPoint a, QPoint b) {
    // Leaves the rectangle tool selected, so callers pick their own tool afterwards. It also
    // records one step of type 0, which some tests clear before counting. The returned path
    // belongs to the layer's shape list.
    rig.SetTool(kRectangle);
    rig.Drag(a, b);
    return rig.LivePaths().back();
}

TEST(VectorSelection, DirectSelectionClickOnAnAnchorRecordsAZeroMoveOfEveryListedAnchor) {
    VectorToolRig rig;
    CBezierVector* v = AddRectPath(rig, {10, 10}, {60, 60});
    rig.SetTool(kDirectSelect, kCurDirect);
    rig.Click({60, 10});
    const auto& step = rig.recorder.Last<VecStepAnchorsMoved>();
    // Even a click that moves nothing records a step, with a zero offset and the one anchor that
    // was hit.
    EXPECT_EQ(step.dx, 0);
    EXPECT_EQ(step.dy, 0);
    EXPECT_EQ(step.anchors.size(), 1u);
    EXPECT_EQ(step.anchors.size(), size_t(rig.Shapes().GetBSelectedNum()));
    // Dragging the anchor moves it and records the offset.
    rig.Drag({60, 10}, {80, 30});
    EXPECT_EQ(AnchorsOf(v)[1], QPoint(80, 30));
    EXPECT_EQ(rig.recorder.Last<VecStepAnchorsMoved>().dx, 20);
    // Moving a single corner changes the form from 1, as set by the rectangle tool, to 3.
    EXPECT_EQ(v->m_nForm, 3);
}

TEST(VectorSelection, PathSelectionWithShiftTogglesAndTheRubberBandSelectsBothWays) {
    VectorToolRig rig;
    CBezierVector* a = AddRectPath(rig, {10, 10}, {40, 40});
    CBezierVector* b = AddRectPath(rig, {100, 10}, {140, 40});
    // The two rectangles recorded their creation. Clearing the list lets the check further down
    // show that selecting records nothing.
    rig.recorder.steps.clear();
    rig.SetTool(kPathSelect, kCurPathSelect);
    // The point lies on the left side of the first rectangle, between its anchors, so the outline
    // itself is hit.
    rig.Click({10, 25});
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(rig.tool->PathHit());
    rig.Click({100, 25}, Qt::ShiftModifier);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());
    rig.Click({10, 25}, Qt::ShiftModifier);
    EXPECT_FALSE(a->IsSelected());
    rig.Click({100, 25});
    EXPECT_TRUE(b->IsSelected());
    rig.Click({300, 250});
    EXPECT_FALSE(b->IsSelected());
    // The same band is drawn from its top-left and from its bottom-right corner. It encloses only
    // the first path, and the second must stay unselected.
    for (auto [from, to] : {std::pair{QPoint(5, 5), QPoint(60, 60)}, std::pair{QPoint(60, 60), QPoint(5, 5)}}) {
        rig.Drag(from, to);
        EXPECT_TRUE(a->IsSelected());
        EXPECT_FALSE(b->IsSelected());
        EXPECT_FALSE(rig.tool->HasPreview());
    }
    EXPECT_TRUE(rig.recorder.steps.empty());
    // Moving the selection records step 6 with the selected path.
    rig.Drag({10, 25}, {30, 45});
    const auto& moved = rig.recorder.Last<VecStepShapesMoved>();
    EXPECT_EQ(moved.type, 6);
    // Only the first path is listed, because the last rubber band left nothing else selected.
    EXPECT_EQ(moved.shapes, std::vector<PlxId>{a->GetId()});
    EXPECT_EQ(AnchorsOf(a)[0], QPoint(30, 30));
}

TEST(VectorTransformBox, CornerHitAtTenAndMissAtEleven) {
    VectorToolRig rig;
    CBezierVector* v = AddRectPath(rig, {100, 100}, {200, 160});
    v->SetSelected(true);
    ASSERT_TRUE(rig.tool->BeginFreeTransform(1));
    EXPECT_EQ(rig.settings.ToolCode(), kFreeTransform);
    const LFPOINT c = rig.tool->Box()[0];
    // The corner tolerance is a square, not a circle: 10 on both axes still hits, although the
    // distance is about 14.1, while 11 on one axis misses. A miss resets the handle to -1 and its
    // kind to 0.
    rig.tool->HitTestTransformBox({c.x - 10, c.y - 10});
    EXPECT_EQ(rig.tool->Handle(), 0);
    EXPECT_EQ(rig.tool->HandleKind(), 2);
    EXPECT_EQ(rig.settings.CursorId(), 14);
    rig.tool->HitTestTransformBox({c.x + 10, c.y + 10});
    EXPECT_EQ(rig.tool->HandleKind(), 2);
    rig.tool->HitTestTransformBox({c.x - 11, c.y - 10});
    EXPECT_EQ(rig.tool->HandleKind(), 0);
    EXPECT_EQ(rig.tool->Handle(), -1);
    // Edges hit below 5 pixels; inside is the move cursor, outside a rotation cursor.
    rig.tool->HitTestTransformBox({150, 95.5});
    EXPECT_EQ(rig.tool->HandleKind(), 1);
    EXPECT_EQ(rig.tool->Handle(), 0);
    rig.tool->HitTestTransformBox({150, 130});
    EXPECT_EQ(rig.settings.CursorId(), kCurMove);
    rig.tool->HitTestTransformBox({300, 130});
    // The point lies straight to the right of the box centre (150, 130), and 21 is the rotation
    // cursor for that direction.
    EXPECT_EQ(rig.settings.CursorId(), 21);
}

TEST(VectorTransformBox, AClickClearsThePressKindAndADragRecordsBothHalves) {
    VectorToolRig rig;
    CBezierVector* v = AddRectPath(rig, {100, 100}, {200, 160});
    v->SetSelected(true);
    rig.recorder.steps.clear();
    ASSERT_TRUE(rig.tool->BeginFreeTransform(1));
    // A click inside the box moves nothing. The press must still be forgotten on release and no
    // empty step may be recorded.
    rig.Click({150, 130});
    EXPECT_FALSE(rig.tool->IsPressKindSet());
    EXPECT_TRUE(rig.recorder.steps.empty());
    // Pressing inside the box moves the selection by the drag offset, here (20, 10), which takes
    // (100, 100) to (120, 110).
    rig.Drag({150, 130}, {170, 140});
    EXPECT_EQ(AnchorsOf(v)[0], QPoint(120, 110));
    const auto& step = rig.recorder.Last<VecStepBoxTransform>();
    EXPECT_EQ(step.before.size(), 4u);
    // Both lists hold the same anchors in the same order, so entry 0 shows one anchor before and
    // after the move.
    EXPECT_EQ(step.after.size(), step.before.size());
    EXPECT_EQ(step.before[0].anchorPt, (LFPOINT{100, 100}));
    EXPECT_EQ(step.after[0].anchorPt, (LFPOINT{120, 110}));
    EXPECT_FALSE(rig.tool->IsPressKindSet());
    // Scaling the bottom-right corner doubles the box from the top-left.
    const LFPOINT br = rig.tool->Box()[2];
    // The box is 100 by 60, so dragging its corner by the same amounts scales by 2 about the
    // opposite corner: (220, 170) goes to (320, 230) and (120, 110) stays. The corner is read from
    // Box() because the previous drag moved it.
    rig.Drag({int(br.x), int(br.y)}, {int(br.x) + 100, int(br.y) + 60});
    EXPECT_EQ(AnchorsOf(v)[2], QPoint(320, 230));
    EXPECT_EQ(AnchorsOf(v)[0], QPoint(120, 110));
    rig.Move({200, 150});
    rig.tool->OnLButtonDblClk({200, 150}, Qt::NoModifier);
    EXPECT_FALSE(rig.tool->IsTransformBoxShown());
    // The double click ends the transformation and restores the tool that was active before, which
    // AddRectPath had set.
    EXPECT_EQ(rig.settings.ToolCode(), kRectangle);
    // Deselecting everything takes the box away too.
    ASSERT_TRUE(rig.tool->BeginFreeTransform(1));
    rig.tool->DeselectAll();
    EXPECT_FALSE(rig.tool->IsTransformBoxShown());
    EXPECT_FALSE(v->IsSelected());
}

TEST(VectorTransformBox, ABoxOfOnePointNeverMakesNaN) {
    VectorToolRig rig;
    CBezierVector* v = AddRectPath(rig, {100, 100}, {200, 160});
    // With a single selected point the box has no width or height, so scale factors and angles
    // derived from its size would divide by zero.
    v->UnSelectAllPt(1, 1, 1, 1);
    v->GetHead()->m_bSelected = true;
    ASSERT_TRUE(rig.tool->BeginFreeTransform(0));
    // The presses start on the point's original position, a few pixels from it and 40 pixels to
    // its right, to reach different handles. The last target is the original position itself.
    for (QPoint to : {QPoint(130, 90), QPoint(60, 140), QPoint(100, 100)}) {
        rig.Drag({100, 100}, to);
        rig.Drag({108, 95}, to);
        rig.Drag({140, 100}, to);
        EXPECT_TRUE(AllFinite(v));
        for (const LFPOINT& c : rig.tool->Box()) EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
    }
}

// ---------------------------------------------------------------------------------------------
// Stale objects and bad input

TEST(VectorBadInput, NoDocumentNoLayerFarPointsAndAReleaseWithoutPress) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    rig.Up({10, 10}); // release without a press
    EXPECT_TRUE(rig.recorder.steps.empty());
    for (int tool : {int(kPen), int(kRectangle), int(kPathSelect), int(kDirectSelect), int(kRectMarquee), int(kPolygon)}) {
        rig.SetTool(tool, kCurPenNew);
        rig.view.doc = nullptr;
        rig.Drag({10, 10}, {90, 90});
        EXPECT_FALSE(rig.tool->ShowContextMenu({10, 10}));
        rig.tool->DeselectAll();
        EXPECT_FALSE(rig.tool->BeginFreeTransform(1));
        EXPECT_FALSE(rig.tool->AddRectanglePath(10, 10));
        EXPECT_FALSE(rig.tool->ClearRegion());
        // A press without a document must not take the mouse, or the view would keep a capture
        // that no gesture releases.
        EXPECT_FALSE(rig.view.capture);
        rig.view.doc = &rig.doc;
    }
    EXPECT_TRUE(rig.recorder.steps.empty());

    CImageManager empty;
    rig.view.doc = &empty;
    for (int tool : {int(kPen), int(kLine), int(kEllipse), int(kPathSelect), int(kEllipseMarquee), int(kPolyline)}) {
        rig.SetTool(tool, kCurPenNew);
        rig.Drag({10, 10}, {90, 90});
    }
    EXPECT_TRUE(rig.recorder.steps.empty());
    // Without a layer even the marquee tool stays silent; its message is for vector layers.
    EXPECT_TRUE(rig.messages.ids.empty());
    // The view must point to the rig's document again, since the empty one is destroyed before the
    // rig.
    rig.view.doc = &rig.doc;

    rig.view.zoom = 0.25;
    rig.SetTool(kRectangle);
    // At zoom 0.25 a window coordinate of 2000000000 stands for 8000000000 in the document, beyond
    // the int range, so the conversion has to cope with that.
    rig.Drag({-2000000000, -2000000000}, {2000000000, 2000000000});
    rig.SetTool(kPen, kCurPenNew);
    rig.Drag({2147483647, 2147483647}, {-2147483647, 5});
    QImage img(rig.view.client, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // The painted pixels aren't checked. The call only has to get through the extreme shapes and
    // previews left by the two drags.
    rig.tool->PaintOverlay(p);
    for (CBezierVector* v : rig.LivePaths()) EXPECT_TRUE(AllFinite(v));
}

TEST(VectorBadInput, ObjectsAreForgottenWhenTheLayerChangesOrAfterUndo) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    rig.Click({10, 10});
    rig.Click({50, 10});
    CBezierVector* first = rig.tool->PenPath();
    ASSERT_NE(first, nullptr);
    auto* other = new CVectorLayer;
    rig.doc.AddLayer(other);
    rig.doc.m_nActiveLayer = 2;
    rig.Click({100, 100});
    // The click lands on another layer, so it must start a path there. The old path keeps its two
    // anchors, and LivePaths lists only the active layer.
    EXPECT_NE(rig.tool->PenPath(), first);
    EXPECT_EQ(AnchorsOf(first).size(), 2u);
    EXPECT_EQ(rig.LivePaths().size(), 1u);
    EXPECT_EQ(rig.recorder.Types().back(), 0);
    // After an undo the controller names nothing, so no freed path can be touched.
    rig.tool->ResetGesture();
    EXPECT_EQ(rig.tool->PenPath(), nullptr);
    EXPECT_EQ(rig.tool->ActivePath(), nullptr);
    EXPECT_FALSE(rig.tool->ShowContextMenu({5, 5}));
    // With the gesture reset there is no pen path to end, so the context menu adds no step of type
    // 3.
    EXPECT_EQ(rig.recorder.Types().back(), 0);
}

TEST(VectorUndoRecords, CountsAreTheEntriesWritten) {
    VecStepAnchorsMoved moved;
    moved.dx = 3;
    moved.dy = -4;
    moved.layer = 9;
    moved.anchors = {{11, 1, 0}, {12, 0, 1}};
    CUndoStepRecord r;
    WriteVectorStep(moved, r);
    // The fixed part takes 16 bytes and each anchor 12 more, 40 in total here. The first four
    // bytes hold the number of anchors written, which tells a reader where the list stops.
    ASSERT_EQ(r.Size(), 16u + 2 * 12u);
    uint32_t n = 0;
    std::memcpy(&n, r.Data(), 4);
    EXPECT_EQ(n, 2u);

    VecStepSegmentReshaped last;
    last.q = 0;
    CUndoStepRecord r2;
    WriteVectorStep(last, r2);
    EXPECT_EQ(r2.Size(), 48u);
    last.q = 5;
    CUndoStepRecord r3;
    WriteVectorStep(last, r3);
    // A nonzero q adds 32 bytes to the record; with q at 0 they are left out.
    EXPECT_EQ(r3.Size(), 80u);

    VecStepBoxTransform box;
    box.before = {{1, {}, {}, {}}};
    box.after = box.before;
    CUndoStepRecord r4;
    WriteVectorStep(box, r4);
    // One entry before and one after take 120 bytes each, which gives 248 with the fixed 8.
    EXPECT_EQ(r4.Size(), 8u + 2 * (4 + 64 + 52));
    const std::pair<VectorStep, size_t> fixed[] = {
        {VecStepNewPath{}, 8},          {VecStepAnchorAdded{}, 8},    {VecStepPathEnded{}, 4},
        {VecStepHandleMoved{}, 76},     {VecStepPointConverted{}, 84}, {VecStepAnchorInserted{}, 84},
        {VecStepAnchorDeleted{}, 12},   {VecStepPathsJoined{}, 16},   {VecStepRegionCleared{}, 8},
        {VecStepRegionMade{}, 20},
    };
    for (const auto& [step, size] : fixed) {
        // A fresh record for each step makes Size() count that step alone.
        CUndoStepRecord rec;
        WriteVectorStep(step, rec);
        EXPECT_EQ(rec.Size(), size) << "type " << VectorStepType(step);
    }
}

} // namespace

namespace {

// Builds the event as the view would deliver it, with a fractional window position. Moves pass
// Qt::NoButton.
ViewInputEvent Mouse(ViewInputEvent::Type type, QPointF at, Qt::MouseButton button,
                     Qt::KeyboardModifiers mods = Qt::NoModifier) {
    ViewInputEvent e;
    e.type = type;
    e.window = at;
    e.button = button;
    e.modifiers = mods;
    return e;
}

TEST(VectorToolInputEvents, EventRecordsDriveTheControllerInTheViewsOrder) {
    using T = ViewInputEvent::Type;
    VectorToolRig rig;
    CVectorToolInput input(*rig.tool);
    // A polygon: clicks, then a double click arriving as press, release, double click, release.
    rig.SetTool(kPolygon);
    for (QPointF p : {QPointF(10.7, 10.2), QPointF(80, 10)}) {
        // The input adapter returns false for these mouse events although the tool uses them, so
        // the caller doesn't take them as consumed. The position (10.7, 10.2) ends up as the
        // anchor (10, 10), with its fraction dropped.
        EXPECT_FALSE(input.OnViewInput(Mouse(T::Move, p, Qt::NoButton)));
        EXPECT_FALSE(input.OnViewInput(Mouse(T::Press, p, Qt::LeftButton)));
        EXPECT_FALSE(input.OnViewInput(Mouse(T::Release, p, Qt::LeftButton)));
    }
    const QPointF last(80, 80);
    input.OnViewInput(Mouse(T::Move, last, Qt::NoButton));
    input.OnViewInput(Mouse(T::Press, last, Qt::LeftButton));
    input.OnViewInput(Mouse(T::Release, last, Qt::LeftButton));
    input.OnViewInput(Mouse(T::DoubleClick, last, Qt::LeftButton));
    input.OnViewInput(Mouse(T::Release, last, Qt::LeftButton));
    EXPECT_FALSE(rig.tool->IsLineDrawing());
    ASSERT_EQ(rig.LivePaths().size(), 1u);
    EXPECT_EQ(AnchorsOf(rig.LivePaths()[0]), (std::vector<QPoint>{{10, 10}, {80, 10}, {80, 80}}));
    // The right button ends a pen path and lets the view show its own menu.
    rig.SetTool(kPen, kCurPenNew);
    for (QPointF p : {QPointF(200, 200), QPointF(250, 200)}) {
        input.OnViewInput(Mouse(T::Move, p, Qt::NoButton));
        input.OnViewInput(Mouse(T::Press, p, Qt::LeftButton));
        input.OnViewInput(Mouse(T::Release, p, Qt::LeftButton));
    }
    EXPECT_TRUE(rig.tool->IsDrawingPath());
    EXPECT_FALSE(input.OnViewInput(Mouse(T::Press, QPointF(300, 250), Qt::RightButton)));
    EXPECT_FALSE(rig.tool->IsDrawingPath());
    // The polygon gives one step, then come the pen's new path, its second anchor and the end
    // caused by the right button.
    EXPECT_EQ(rig.recorder.Types(), (std::vector<int>{0, 0, 1, 3}));
    EXPECT_EQ(rig.menus.shown, 0);
    // Delete removes the selected shapes once, recording them.
    rig.LivePaths()[0]->SetSelected(true);
    ViewInputEvent del;
    del.type = T::KeyPress;
    del.key = Qt::Key_Delete;
    input.OnViewInput(del);
    // The first key press has already removed the only selected shape. The repeat finds nothing
    // and must not record an empty step, so the total stays at five.
    input.OnViewInput(del);
    EXPECT_EQ(rig.LivePaths().size(), 1u);
    EXPECT_EQ(rig.recorder.Types().back(), 18);
    EXPECT_EQ(rig.recorder.Last<VecStepShapeList>().shapes.size(), 1u);
    EXPECT_EQ(rig.recorder.steps.size(), 5u);
}

} // namespace
