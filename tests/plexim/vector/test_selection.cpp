#include "CAnnotation.h"
#include "CPointUnit.h"
#include "CShapeList.h"
#include "VectorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// A layer with every combination that a selection walk must get right.
class SelectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApp(); }
    void SetUp() override {
        // Selected path: two live anchors and a removed one.
        selPath = MakePolyPath({P(0, 0), P(10, 0), P(20, 0)});
        selPath->SetSelected(true);
        selPath->GetTail()->SetRemoved(true);
        list.AddTail(selPath);
        // Unselected path with one selected anchor, one plain, one selected but removed.
        anchorPath = MakePolyPath({P(0, 10), P(10, 10), P(20, 10)});
        anchorPath->GetHead()->m_bSelected = true;
        anchorPath->GetTail()->m_bSelected = true;
        anchorPath->GetTail()->SetRemoved(true);
        list.AddTail(anchorPath);
        // A removed path, selected with selected anchors: nothing of it counts.
        CBezierVector* gone = MakePolyPath({P(0, 20), P(10, 20)});
        gone->SetSelected(true);
        gone->GetHead()->m_bSelected = true;
        gone->SetRemoved(true);
        list.AddTail(gone);
        // The live selection region, selected: a path, but never cut or deleted with shapes.
        region = MakePolyPath({P(0, 0), P(5, 0), P(5, 5)}, true);
        region->m_bRgnActive = true;
        region->SetSelected(true);
        list.AddTail(region);
        // Texts and point symbols: selected, selected but removed, unselected.
        for (int i = 0; i < 3; ++i) {
            auto* t = new CAnnotation(P(0, 0), 0, PlxLogFont(), u"t");
            t->SetSelected(i != 2);
            t->SetRemoved(i == 1);
            list.AddTail(t);
            auto* p = new CPointUnit(i, i, nullptr);
            p->SetSelected(i != 2);
            p->SetRemoved(i == 1);
            list.AddTail(p);
        }
    }
    CShapeList list;
    CBezierVector* selPath = nullptr;
    CBezierVector* anchorPath = nullptr;
    CBezierVector* region = nullptr;
};

TEST_F(SelectionTest, CountsAndEnumeratorsAgree) {
    // 2 (selected path) + 1 (selected anchor) + 3 (selected region path).
    EXPECT_EQ(list.GetBSelectedNum(), 6);
    EXPECT_EQ(list.SelectedAnchors().size(), 6u);
    CBezierVector* first = nullptr;
    EXPECT_EQ(list.GetSelectedBVNum(&first), 2);
    EXPECT_EQ(first, selPath);
    EXPECT_EQ(list.GetSelTextNum(), 1);
    EXPECT_EQ(list.GetBSelPtNum(), 1);
    // Shapes for cut, delete and paste: the path, one text, one symbol; not the region.
    auto shapes = list.SelectedShapes();
    EXPECT_EQ(list.GetBSelNum(), 3);
    EXPECT_EQ(std::count(shapes.begin(), shapes.end(), region), 0);
    // Enumerated in list order.
    auto anchors = list.SelectedAnchors();
    EXPECT_EQ(anchors.front().point, selPath->GetHead());
    EXPECT_EQ(anchors[2].path, anchorPath);
}

TEST_F(SelectionTest, MoversTouchExactlyWhatTheEnumeratorsList) {
    std::set<CBezierPoint*> listed;
    for (auto& a : list.SelectedAnchors()) listed.insert(a.point);
    std::set<CPointUnit*> listedPts;
    for (CPointUnit* p : list.SelectedPoints()) listedPts.insert(p);

    list.BakSelection();
    list.MoveAnchorOneStep(5, 7);
    list.MovePointUnit(5, 7);
    list.ForEach([&](CVectorShape* s, PlxPos) {
        if (s->GetKind() == CVectorShape::kPath) {
            static_cast<CBezierVector*>(s)->Points().ForEach([&](CBezierPoint* p, PlxPos) {
                bool moved = !(p->Anchor() == p->m_bakAnchor);
                EXPECT_EQ(moved, listed.count(p) == 1);
            });
        } else if (s->GetKind() == CVectorShape::kPoint) {
            auto* p = static_cast<CPointUnit*>(s);
            bool moved = p->m_x != p->m_bakX;
            EXPECT_EQ(moved, listedPts.count(p) == 1);
        }
    });
}

TEST_F(SelectionTest, PropertiesDeleteAndUnselect) {
    list.SetSelectBVPro(255, 300, 1, ColorRGB(1, 2, 3), 10, 255, ColorRGB(4, 5, 6), 0, 0);
    EXPECT_EQ(selPath->GetAttr().width, 300);
    EXPECT_EQ(region->GetAttr().width, 75) << "the live region keeps its attributes";
    EXPECT_EQ(anchorPath->GetAttr().width, 75);

    auto before = list.SelectedShapes();
    EXPECT_EQ(list.DelSelected(), 3);
    for (CVectorShape* s : before) EXPECT_TRUE(s->IsRemoved());
    EXPECT_FALSE(region->IsRemoved());
    EXPECT_EQ(list.GetBSelNum(), 0);
    EXPECT_EQ(list.GetCount(), 10u) << "deleted shapes stay listed";

    list.UnSelBVector();
    EXPECT_EQ(list.GetBSelectedNum(), 0);
    EXPECT_EQ(list.GetSelectedBVNum(), 0);
    EXPECT_FALSE(anchorPath->GetHead()->m_bSelected);
    EXPECT_TRUE(list.IsExistVector());
}

} // namespace
