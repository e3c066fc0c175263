/*
 * Builds small Bezier paths with known coordinates and checks hit testing, area and rectangle
 * tests, bounding boxes and editing against worked results. Hit tests answer in three parts: a
 * bool, the position of an anchor and a flag for the part that was hit. Edits are measured from a
 * saved copy of each point, so repeated calls replace one another until BakBPoint saves the
 * current state as the new start. Removed anchors stay in the list and are skipped by hit tests
 * and selection moves, but not by a whole-layer move.
 */
#include "CBezierVector.h"
#include "VectorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// An open path: A(0,0) corner, B(100,0) smooth with handles shown, C(100,100) corner.
std::unique_ptr<CBezierVector> OpenPath() {
    auto v = std::make_unique<CBezierVector>(0, 75, kFillNone, 0, 0xFFFFFF, nullptr);
    v->AddTail(new CBezierPoint(P(0, 0), P(0, 0), P(0, 0), 0, 0, 0, 0));
    // The three points are anchor, forward control and backward control. B's handles lie 30 units
    // to either side of it on one line, while the corners keep both controls on the anchor.
    v->AddTail(new CBezierPoint(P(100, 0), P(130, 0), P(70, 0), 1, 1, 1, 1));
    v->AddTail(new CBezierPoint(P(100, 100), P(100, 100), P(100, 100), 0, 0, 0, 0));
    v->UpdateBorderBox();
    v->UpdateAnCtrlBox();
    return v;
}

// Walks n steps from the head, so 0 gives the head itself. There is no end check: n must be below
// the number of anchors in the list.
PlxPos NthPos(const CBezierVector& v, int n) {
    PlxPos p = v.GetHeadPosition();
    while (n-- > 0) p = v.GetNextPos(p);
    return p;
}

struct HitCase {
    const char* name;
    LFPOINT pt;
    bool hit;
    int flag;
    int posIndex; // index of the anchor in list order
};

class PointPosTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(PointPosTest, FindsThePartUnderThePoint) {
    const HitCase& c = GetParam();
    auto v = OpenPath();
    PlxPos pos = 0;
    int flag = -1;
    EXPECT_EQ(v->GetPointPos(c.pt, pos, flag), c.hit) << c.name;
    // The flag is compared on a miss too, so GetPointPos has to report kPlfNone there; the
    // position is compared only after a hit.
    EXPECT_EQ(flag, c.flag) << c.name;
    if (c.hit) {
        EXPECT_EQ(pos, NthPos(*v, c.posIndex)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointPosTest,
    ::testing::Values(HitCase{"head anchor", P(1, 1), true, kPlfHead, 0},
                      HitCase{"inner anchor", P(99, 1), true, kPlfInner, 1},
                      HitCase{"tail anchor", P(100, 103), true, kPlfTail, 2},
                      HitCase{"shown forward control", P(130, 2), true, kPlfForward, 1},
                      HitCase{"shown backward control", P(70, -2), true, kPlfBackward, 1},
                      // (40, 0) lies on the first segment, away from every point.
                      HitCase{"first segment", P(40, 3), true, kPlfSegment, 0},
                      HitCase{"beyond the tail", P(100, 120), false, kPlfNone, 0},
                      HitCase{"nowhere", P(50, 50), false, kPlfNone, 0}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "head anchor"
        // becomes "head_anchor". Names must still differ after the replacement. The cast to
        // unsigned char matters because isalnum is undefined for negative values other than EOF.
        std::string s = info.param.name;
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        return s;
    });

TEST(PathHitTest, CurvedSegmentIsHitAlongTheCurveNotTheChord) {
    // B's forward control (130,0) bends the segment B-C outward to the right of x = 100.
    auto v = OpenPath();
    // With controls (130, 0) and (100, 100), the middle of B-C is x = 12.5 + 48.75 + 37.5 + 12.5 =
    // 111.25 and y = 50. The chord point (100, 50) tested below is therefore about 11 units off
    // the curve.
    LFPOINT mid = v->GetPoint(NthPos(*v, 1), 0.5);
    EXPECT_GT(mid.x, 105.0);
    PlxPos pos = 0;
    int flag = 0;
    EXPECT_TRUE(v->GetPointPos(mid, pos, flag));
    EXPECT_EQ(flag, kPlfSegment);
    // A segment is named by the anchor it starts from, so B stands for B-C.
    EXPECT_EQ(pos, NthPos(*v, 1));
    EXPECT_FALSE(v->GetPointPos(P(100, 50), pos, flag)) << "the chord is not the curve";
}

TEST(PathHitTest, ClosedPathAnchorsAreInnerAndHiddenHandlesAreIgnored) {
    std::unique_ptr<CBezierVector> v(MakePolyPath({P(0, 0), P(10, 0), P(10, 10)}, true));
    PlxPos pos = 0;
    int flag = 0;
    ASSERT_TRUE(v->GetPointPos(P(0, 0), pos, flag));
    EXPECT_EQ(flag, kPlfInner);
    // The closing segment (10,10)-(0,0) is a segment of the last anchor.
    ASSERT_TRUE(v->GetPointPos(P(5, 5), pos, flag));
    EXPECT_EQ(flag, kPlfSegment);
    EXPECT_EQ(pos, v->GetTailPosition());
    EXPECT_FALSE(v->GetHdOrTL(P(0, 0), pos, flag)) << "a closed path has no ends";
}

TEST(PathHitTest, HeadOrTailAndRemovedAnchors) {
    auto v = OpenPath();
    PlxPos pos = 0;
    int flag = 0;
    ASSERT_TRUE(v->GetHdOrTL(P(100, 100), pos, flag));
    EXPECT_EQ(flag, kPlfTail);
    EXPECT_FALSE(v->GetHdOrTL(P(100, 0), pos, flag));
    // With the tail removed, B becomes the tail and the removed anchor no longer hits.
    v->GetTail()->SetRemoved(true);
    ASSERT_TRUE(v->GetHdOrTL(P(100, 0), pos, flag));
    EXPECT_EQ(flag, kPlfTail);
    // C also ended the segment from B, so this miss means that the segment goes away together with
    // its removed end.
    EXPECT_FALSE(v->GetPointPos(P(100, 100), pos, flag));
}

TEST(PathHitTest, AnCtrlPtFindsAnchorsAndShownControlsOnly) {
    auto v = OpenPath();
    PlxPos pos = 0;
    int flag = 0;
    ASSERT_TRUE(v->GetAnCtrlPt(P(130, 0), pos, flag));
    EXPECT_EQ(flag, kPlfForward);
    EXPECT_FALSE(v->GetAnCtrlPt(P(40, 0), pos, flag)) << "segments are not points";
    // Only the shown flag changes; that alone takes the handle out of the search.
    v->GetAt(NthPos(*v, 1))->m_bFwdShown = false;
    EXPECT_FALSE(v->GetAnCtrlPt(P(130, 0), pos, flag));
}

struct AreaCase {
    const char* name;
    LFPOINT pt;
    bool inside;
};

TEST(PathArea, EvenOddWithAHoleAndLines) {
    // Outer square 0..100, then an inner square 30..70 traced in the same path: the inner
    // square is a hole under the even-odd rule.
    std::unique_ptr<CBezierVector> ring(MakePolyPath({P(0, 0), P(100, 0), P(100, 100), P(0, 100), P(0, 0), P(30, 30),
                                                      P(30, 70), P(70, 70), P(70, 30), P(30, 30)},
                                                     true, kFillSolid));
    // The step from (0, 0) to (30, 30) is walked back by the closing segment, so the two cancel.
    // Going right from (10, 50) crosses x = 30, 70 and 100, an odd count, hence inside; from (50,
    // 50) it crosses 70 and 100, hence outside. The point (-3, 50) is outside the fill and counts
    // only because it is 3 units from the line.
    const AreaCase cases[] = {
        {"in the ring", P(10, 50), true},
        {"in the hole", P(50, 50), false},
        {"outside", P(150, 50), false},
        {"on the hole's edge", P(30, 50), true},
        {"near the outer edge", P(-3, 50), true},
    };
    for (const auto& c : cases) EXPECT_EQ(ring->IsPtInArea(c.pt), c.inside) << c.name;

    // An open unfilled path has no area: only its line hits.
    std::unique_ptr<CBezierVector> line(MakePolyPath({P(0, 0), P(100, 0), P(100, 100)}));
    // This point would be inside the triangle if the path were closed from (100, 100) back to (0,
    // 0), so the miss shows that no closing edge is assumed.
    EXPECT_FALSE(line->IsPtInArea(P(60, 40)));
    EXPECT_TRUE(line->IsPtInArea(P(60, 2)));
}

TEST(PathRect, InsideSelectsAnchorsCrossingSelectsThePath) {
    struct Case {
        const char* name;
        LFRECT rc;
        bool inside;
        bool crossing;
    } cases[] = {
        {"holds an anchor", {90, -10, 110, 10}, true, true},
        {"crosses a segment only", {40, -10, 60, 10}, false, true},
        {"reversed corners", {60, 10, 40, -10}, false, true},
        {"misses", {200, 200, 300, 300}, false, false},
        {"inside the area without touching the line", {40, 40, 60, 60}, false, false},
    };
    for (const auto& c : cases) {
        // Both rectangle calls leave selection flags behind, so each case needs a fresh path.
        std::unique_ptr<CBezierVector> v(MakePolyPath({P(0, 0), P(100, 0), P(100, 100), P(0, 100)}, true, kFillSolid));
        EXPECT_EQ(v->CurveInRect(c.rc), c.inside) << c.name;
        EXPECT_EQ(v->m_bPtSelected, c.inside) << c.name;
        // Has to be checked before CurveInterRect, which selects the path itself; CurveInRect sets
        // only the flag for selected points. The last case shows that the fill plays no part: a
        // rectangle wholly inside the square selects nothing.
        EXPECT_FALSE(v->IsSelected()) << c.name;
        EXPECT_EQ(v->CurveInterRect(c.rc), c.crossing) << c.name;
        EXPECT_EQ(v->IsSelected(), c.crossing) << c.name;
    }
}

TEST(PathGeometry, GetPointAtParameters) {
    auto v = OpenPath();
    PlxPos a = v->GetHeadPosition();
    EXPECT_EQ(v->GetPoint(a, 0.0), P(0, 0));
    EXPECT_EQ(v->GetPoint(a, 1.0), P(100, 0));
    // Segment A-B: (0,0) (0,0) (70,0) (100,0): at t = .5 x = 3*.25*.5*70 + .125*100.
    EXPECT_DOUBLE_EQ(v->GetPoint(a, 0.5).x, 0.375 * 70 + 12.5);
    EXPECT_EQ(v->GetPoint(a, 7.0), P(100, 0)) << "t is clamped";
    // NaN counts as t = 0. It needs care of its own because every ordered comparison with NaN is
    // false, so a simple range check can let it through.
    EXPECT_EQ(v->GetPoint(a, std::nan("")), P(0, 0));
    EXPECT_EQ(v->GetPoint(v->GetTailPosition(), 0.5), P(100, 100)) << "no segment after the tail";
    EXPECT_EQ(v->GetPoint(0, 0.5), P(0, 0));
}

TEST(PathGeometry, BoxesFollowTheCurveAndTheControls) {
    CBezierVector v(0, 75, kFillNone, 0, 0, nullptr);
    v.AddTail(new CBezierPoint(P(0, 0), P(0, -100), P(0, 0)));
    v.AddTail(new CBezierPoint(P(100, 0), P(100, 0), P(100, -100)));
    v.UpdateBorderBox();
    v.UpdateAnCtrlBox();
    // The curve peaks at 3/4 of the control height.
    EXPECT_NEAR(v.GetBorderBox().top, -75.0, 0.01);
    EXPECT_DOUBLE_EQ(v.GetBorderBox().bottom, 0.0);
    // The control box takes in the handles at y = -100, which the curve itself never reaches. The
    // anchor box below does the same for one anchor and its own two handles, so it may have zero
    // width.
    EXPECT_EQ(v.GetCtrlBox(), (LFRECT{0, -100, 100, 0}));
    EXPECT_EQ(v.GetAnchorBox(v.GetHeadPosition()), (LFRECT{0, -100, 0, 0}));
    LFRECT inv{};
    v.UnSelectAllPt(1, 1, 1, 1);
    // With nothing selected, mode 6 reports no rectangle, while mode 1 still gives the full
    // control box.
    EXPECT_FALSE(v.GetInvaRect(inv, 6)) << "path selection repaints selected paths only";
    EXPECT_TRUE(v.GetInvaRect(inv, 1));
    EXPECT_EQ(inv, (LFRECT{0, -100, 100, 0}));
}

TEST(PathGeometry, DegeneratePathsStayFinite) {
    // Empty, one anchor, and a zero-length closed path with curved (but coincident) controls.
    CBezierVector empty(0, 75, kFillNone, 0, 0, nullptr);
    std::unique_ptr<CBezierVector> one(MakePolyPath({P(5, 5)}));
    CBezierVector zero(0, 75, kFillSolid, 0, 0, nullptr);
    for (int i = 0; i < 3; ++i) zero.AddTail(new CBezierPoint(P(7, 7), P(7, 7), P(7, 7), 1));
    zero.m_bClosed = true;
    for (CBezierVector* v : {&empty, one.get(), &zero}) {
        v->UpdateBorderBox();
        v->UpdateAnCtrlBox();
        EXPECT_TRUE(IsFiniteRect(v->GetBorderBox()));
        EXPECT_TRUE(IsFiniteRect(v->GetCtrlBox()));
        EXPECT_TRUE(IsFinitePoint(v->GetPoint(v->GetHeadPosition(), 0.5)));
        PlxPos pos = 0;
        int flag = 0;
        // The results of these calls are not compared; they only have to return on paths without a
        // usable segment or direction.
        v->GetPointPos(P(7, 7), pos, flag);
        v->IsPtInArea(P(7, 7));
        v->CurveInterRect(LFRECT{0, 0, 10, 10});
        for (const QPoint& q : v->GetRegionPoints()) (void)q;
        v->AlterCtrlPt(v->GetHeadPosition(), 0, 0, 1);
        // The arguments are sine and cosine, so 0 and 1 turn by nothing and the coincident anchors
        // are still at (7, 7) for the split below.
        v->RotatePt(0, 1, P(0, 0));
    }
    // Splitting a zero-length segment gives a finite anchor at the same place.
    CBezierPoint* np = zero.AddAnchor(zero.GetHeadPosition(), P(100, 100));
    ASSERT_NE(np, nullptr);
    EXPECT_EQ(np->Anchor(), P(7, 7));
    EXPECT_TRUE(IsFinitePoint(np->Fwd()) && IsFinitePoint(np->Bwd()));
    EXPECT_EQ(one->AddAnchor(one->GetHeadPosition(), P(0, 0)), nullptr) << "no segment to split";
    // A smooth anchor whose moved handle lands on the anchor keeps its other handle.
    CBezierPoint* h = zero.GetHead();
    h->SetFwd(P(10, 7));
    h->SetBwd(P(4, 7));
    // AlterCtrlPt adds its offset to the saved handle, so the new handles must be saved first.
    // Then 10 - 3 = 7 puts the forward handle on the anchor, leaving no direction to mirror, and
    // the backward handle stays put.
    h->BakPoint();
    zero.AlterCtrlPt(zero.GetHeadPosition(), -3, 0, 1);
    EXPECT_EQ(h->Fwd(), P(7, 7));
    EXPECT_EQ(h->Bwd(), P(4, 7));
}

TEST(PathEdit, AddAnchorSplitsAStraightSegment) {
    std::unique_ptr<CBezierVector> v(MakePolyPath({P(0, 0), P(100, 0)}));
    PlxPos npos = 0;
    // The requested point is 8 units off the line; the new anchor goes to the nearest place on the
    // segment, (40, 0), and its position comes back through npos.
    CBezierPoint* np = v->AddAnchor(v->GetHeadPosition(), P(40, 8), &npos);
    ASSERT_NE(np, nullptr);
    EXPECT_NEAR(np->Anchor().x, 40, 1e-6);
    EXPECT_NEAR(np->Anchor().y, 0, 1e-9);
    EXPECT_TRUE(np->IsCorner());
    EXPECT_EQ(v->GetNextPos(v->GetHeadPosition()), npos);
    EXPECT_EQ(v->GetTail()->Anchor(), P(100, 0));
    EXPECT_EQ(v->Points().GetCount(), 3u);
}

TEST(PathEdit, AddAnchorKeepsTheCurveShape) {
    CBezierVector v(0, 75, kFillNone, 0, 0, nullptr);
    v.AddTail(new CBezierPoint(P(0, 0), P(20, -60), P(0, 0)));
    v.AddTail(new CBezierPoint(P(100, 0), P(100, 0), P(90, 50)));
    std::vector<LFPOINT> before;
    // Samples the curve at 21 parameters in steps of 0.05. This must come before AddAnchor,
    // because the old segment no longer exists after the split.
    for (int i = 0; i <= 20; ++i) before.push_back(v.GetPoint(v.GetHeadPosition(), i / 20.0));
    LFPOINT target = v.GetPoint(v.GetHeadPosition(), 0.3);
    CBezierPoint* np = v.AddAnchor(v.GetHeadPosition(), target);
    ASSERT_NE(np, nullptr);
    EXPECT_NEAR(np->Anchor().x, target.x, 1e-6);
    EXPECT_NEAR(np->Anchor().y, target.y, 1e-6);
    EXPECT_TRUE(np->m_bSmooth);
    // Every old curve point lies on one of the two new segments.
    for (const LFPOINT& q : before) {
        PlxPos pos = 0;
        int flag = 0;
        // The narrow reach of 0.2 matters: the default one accepts points 3 units away and could
        // hide a change of shape.
        EXPECT_TRUE(v.GetPointPos(q, pos, flag, 0.2)) << q.x << "," << q.y;
    }
}

// Reversal turns A-B into a segment that starts at B, so t = 0.25 there must match t = 0.75 on the
// original, about x = 71.72.
TEST(PathEdit, ReverseSwapsOrderAndControls) {
    auto v = OpenPath();
    v->Reverse();
    EXPECT_EQ(v->GetHead()->Anchor(), P(100, 100));
    CBezierPoint* mid = v->GetAt(NthPos(*v, 1));
    EXPECT_EQ(mid->Fwd(), P(70, 0));
    EXPECT_EQ(mid->Bwd(), P(130, 0));
    // The saved handles are swapped as well; otherwise the next drag, which starts from them,
    // would bring back the old direction.
    EXPECT_EQ(mid->m_bakFwd, P(70, 0));
    EXPECT_EQ(v->GetTail()->Anchor(), P(0, 0));
    // The curve is the same curve walked backwards.
    EXPECT_NEAR(v->GetPoint(NthPos(*v, 1), 0.25).x, OpenPath()->GetPoint(OpenPath()->GetHeadPosition(), 0.75).x, 1e-9);
}

TEST(PathEdit, AlterCtrlPtWorksFromTheBackupAndMirrorsWhenSmooth) {
    auto v = OpenPath();
    PlxPos b = NthPos(*v, 1);
    CBezierPoint* p = v->GetAt(b);
    // Smooth: the forward handle goes up-right by (0, -40); the backward one turns opposite and
    // keeps its length 30.
    v->AlterCtrlPt(b, 0, -40, 1);
    EXPECT_EQ(p->Fwd(), P(130, -40));
    // The forward handle is now (30, -40) from the anchor, length 50, direction (0.6, -0.8). The
    // opposite direction times 30 is (-18, 24), which puts the backward handle at (82, 24).
    EXPECT_NEAR(p->Bwd().x, 100 - 30 * 0.6, 1e-9);
    EXPECT_NEAR(p->Bwd().y, 30 * 0.8, 1e-9);
    // Calls are not cumulative: the offset is from the saved copy.
    v->AlterCtrlPt(b, 0, -40, 1);
    EXPECT_EQ(p->Fwd(), P(130, -40));
    // A corner moves only the dragged handle.
    p->m_bSmooth = false;
    // The backward handle is currently at (82, 24), but the offset applies to its saved place:
    // (70, 0) + (5, 5) = (75, 5). The forward handle keeps its edited place and is not reset to
    // the saved one.
    v->AlterCtrlPt(b, 5, 5, 0);
    EXPECT_EQ(p->Bwd(), P(75, 5));
    EXPECT_EQ(p->Fwd(), P(130, -40));
}

TEST(PathEdit, MovesAndRotationStartFromTheBackup) {
    auto v = OpenPath();
    v->SetSelected(true);
    v->MoveAnchorOneStep(10, 0);
    // The offset is the total so far, not a further step: the head ends at (10, 5), not (20, 5).
    v->MoveAnchorOneStep(10, 5);
    EXPECT_EQ(v->GetHead()->Anchor(), P(10, 5));
    EXPECT_EQ(v->GetHead()->m_bakAnchor, P(0, 0));
    // Makes the moved outline the new start. Without it the rotation would begin from the points
    // as they were before the move.
    v->BakBPoint();
    // Sine 1 and cosine 0. The tail is (100, 100) from the centre and turns to (-100, 100), which
    // gives (-90, 105).
    v->RotatePt(1, 0, P(10, 5)); // 90 degrees about the head
    EXPECT_NEAR(v->GetTail()->Anchor().x, 10 - 100, 1e-9);
    EXPECT_NEAR(v->GetTail()->Anchor().y, 5 + 100, 1e-9);
    // Only selected anchors move when the path itself is not selected.
    auto w = OpenPath();
    w->GetHead()->m_bSelected = true;
    w->GetAt(NthPos(*w, 1))->m_bSelected = false;
    w->GetTail()->m_bSelected = true;
    w->GetTail()->SetRemoved(true);
    w->MoveAnchorOneStep(3, 3);
    EXPECT_EQ(w->GetHead()->Anchor(), P(3, 3));
    EXPECT_EQ(w->GetAt(NthPos(*w, 1))->Anchor(), P(100, 0));
    EXPECT_EQ(w->GetTail()->Anchor(), P(100, 100)) << "removed anchors never move";
    // The whole-path step moves every live anchor, selected or not.
    w->MoveBSAnchorOneStep(-1, 0);
    EXPECT_EQ(w->GetAt(NthPos(*w, 1))->Anchor(), P(99, 0));
    // A layer drag moves the outline by the total since the press, removed anchors included,
    // and the boxes follow.
    w->Move(4, 0);
    // The total of 5 replaces the earlier 4. The tail goes from 100 to 105 and the head from its
    // saved 0 to 5; the steps made before were never saved, so they drop out.
    w->Move(5, 0);
    EXPECT_EQ(w->GetTail()->Anchor(), P(105, 100));
    EXPECT_EQ(w->GetCtrlBox().left, 5.0);
    // Ends the drag by saving the head at x = 5, so that -5 brings it back to 0 instead of to -5.
    w->BakBPoint();
    w->Move(-5, 0);
    EXPECT_EQ(w->GetHead()->Anchor(), P(0, 0));
}

TEST(PathEdit, SelectionFlagsOfUnSelectAllPtAndSetCtrlPole) {
    auto v = OpenPath();
    PlxPos a = v->GetHeadPosition();
    v->SetCtrlPole(a, 0, 1);
    EXPECT_TRUE(v->GetHead()->m_bSelected && v->GetHead()->m_bFwdShown && v->m_bPtSelected);
    v->SetCtrlPole(a, 1, 0);
    EXPECT_FALSE(v->GetHead()->m_bFwdShown);
    // B's backward handle was shown when the path was built, so these calls also reach the far end
    // of the segment that leaves the named anchor.
    EXPECT_FALSE(v->GetAt(NthPos(*v, 1))->m_bBwdShown);
    v->UnSelectAllPt(1, 0, 1, 1);
    EXPECT_FALSE(v->GetHead()->m_bSelected);
    // The second argument was 0, so the path's own flag outlives the unselected head; the next
    // call clears it by passing 1 there alone.
    EXPECT_TRUE(v->m_bPtSelected);
    v->UnSelectAllPt(0, 1, 0, 0);
    EXPECT_FALSE(v->m_bPtSelected);
    EXPECT_FALSE(v->IsBSelected());
}

TEST(PathGeometry, RegionPointsAndFreeTransformBox) {
    std::unique_ptr<CBezierVector> sq(MakePolyPath({P(0, 0), P(10, 0), P(10, 10), P(0, 10)}, true));
    auto pts = sq->GetRegionPoints();
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts.front(), QPoint(0, 0));
    // The closing point is not repeated: four anchors give four points, ending at the last anchor.
    EXPECT_EQ(pts.back(), QPoint(0, 10));
    LFRECT rc{};
    bool found = false;
    sq->SetFreeTansBox(1, rc, found);
    EXPECT_FALSE(found) << "an unselected path gives no box";
    sq->SetSelected(true);
    sq->SetFreeTansBox(1, rc, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(rc, (LFRECT{0, 0, 10, 10}));
    std::unique_ptr<CBezierVector> other(MakePolyPath({P(20, 20), P(30, 5)}));
    other->GetTail()->m_bSelected = true;
    // Type 1 counts selected paths and type 0 selected anchors. This path has only a selected
    // anchor, so the box gathered so far stays as it was.
    other->SetFreeTansBox(1, rc, found);
    EXPECT_EQ(rc, (LFRECT{0, 0, 10, 10})) << "the type picks what counts";
    LFRECT pts0{};
    bool f0 = false;
    other->SetFreeTansBox(0, pts0, f0);
    EXPECT_TRUE(f0);
    // A single selected anchor gives a box of zero size, so the found flag, not the size, tells
    // whether there is a box.
    EXPECT_EQ(pts0, (LFRECT{30, 5, 30, 5}));
}

TEST(PathGeometry, ScaleTranslationMapsAnotherCanvas) {
    std::unique_ptr<CBezierVector> v(MakePolyPath({P(10, 20), P(30, 40)}));
    // Each coordinate is divided by its factor and then shifted: 10 / 0.5 + 3 = 23 and 20 / 0.5 -
    // 2 = 38. Because the factor is a divisor, zero has to be turned away.
    v->ScaleTranslation(0.5, 0.5, 3, -2);
    EXPECT_EQ(v->GetHead()->Anchor(), P(23, 38));
    EXPECT_EQ(v->GetHead()->m_bakAnchor, P(23, 38));
    v->ScaleTranslation(0, 1, 0, 0);
    EXPECT_EQ(v->GetHead()->Anchor(), P(23, 38)) << "a zero factor changes nothing";
}

TEST(PathGeometry, DistanceToSegment) {
    EXPECT_DOUBLE_EQ(PlxDistanceToSegment(P(5, 5), P(0, 0), P(10, 0)), 5.0);
    // Beyond the end of the segment the distance runs to the nearer end point, 15 - 10 = 5, not to
    // the extended line, where it would be 0.
    EXPECT_DOUBLE_EQ(PlxDistanceToSegment(P(15, 0), P(0, 0), P(10, 0)), 5.0);
    // A segment of zero length has no direction to project on, so it is measured as a point: the
    // 3-4-5 triangle gives 5.
    EXPECT_DOUBLE_EQ(PlxDistanceToSegment(P(3, 4), P(0, 0), P(0, 0)), 5.0);
}

} // namespace
