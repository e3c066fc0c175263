#include "CAnnotation.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "CShapeList.h"
#include "VectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class TextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApp(); }
    static PlxLogFont Font(int height = 1500) {
        PlxLogFont f;
        f.lfHeight = height;
        return f;
    }
};

TEST_F(TextTest, FontBlockIs92BytesInTheWideLayout) {
    PlxLogFont f;
    f.lfHeight = -1234;
    f.lfEscapement = 450;
    f.lfWeight = 700;
    f.lfItalic = 1;
    f.lfCharSet = 134;
    f.SetFaceName(u"宋体 Sans");
    uint8_t b[PlxLogFont::kSize];
    f.ToBytes(b);
    EXPECT_EQ(b[0], 0x2e); // -1234 little-endian
    EXPECT_EQ(b[3], 0xff);
    EXPECT_EQ(b[8] | (b[9] << 8), 450);
    EXPECT_EQ(b[20], 1);
    EXPECT_EQ(b[23], 134);
    EXPECT_EQ(b[28] | (b[29] << 8), 0x5b8b); // first face character, UTF-16
    EXPECT_EQ(PlxLogFont::FromBytes(b), f);
    // A face name of 40 characters is cut to 31 and stays terminated.
    f.SetFaceName(std::u16string(40, u'x'));
    EXPECT_EQ(f.FaceName().size(), 31u);
}

TEST_F(TextTest, FrameFollowsTheMeasuredText) {
    CAnnotation a(P(7200, 3600), ColorRGB(255, 0, 0), Font(1500), u"Hello");
    // 1500 hundredths of a point are 20 pixels at 96 dpi.
    const LFRECT box = a.GetBox();
    EXPECT_NEAR(box.left, 96, 1e-9);
    EXPECT_NEAR(box.top, 48, 1e-9);
    EXPECT_GT(box.Width(), 20);
    EXPECT_GT(box.Height(), 15);
    EXPECT_EQ(a.m_corner[0], P(7200, 3600));
    EXPECT_DOUBLE_EQ(a.m_corner[1].y, 3600); // no angle: a level frame
    // A longer text makes a wider frame; a larger font a taller one.
    CAnnotation longer(P(7200, 3600), 0, Font(1500), u"Hello, world");
    EXPECT_GT(longer.GetBorderBox().Width(), a.GetBorderBox().Width());
    CAnnotation taller(P(7200, 3600), 0, Font(3000), u"Hello");
    EXPECT_GT(taller.GetBorderBox().Height(), a.GetBorderBox().Height());
}

TEST_F(TextTest, EscapementTurnsTheFrame) {
    PlxLogFont f = Font(1500);
    f.lfEscapement = 900; // 90 degrees counter-clockwise: the text runs up the screen
    CAnnotation a(P(0, 0), 0, f, u"Up");
    EXPECT_DOUBLE_EQ(a.m_dAngle, 90.0);
    EXPECT_NEAR(a.m_corner[1].x, 0, 1e-6);
    EXPECT_LT(a.m_corner[1].y, 0);
    EXPECT_GT(a.m_corner[3].x, 0);
}

TEST_F(TextTest, MoveHitsAndHandles) {
    CAnnotation a(P(0, 0), 0, Font(1500), u"Text");
    const LFRECT r = a.GetBorderBox();
    const LFPOINT mid{r.Width() / 2, r.Height() / 2};
    EXPECT_TRUE(a.IsPtInArea(mid));
    EXPECT_FALSE(a.IsPtInArea(P(-100, -100)));
    int kind = 0, handle = 0;
    ASSERT_TRUE(a.IsPtOnBorPt(a.m_corner[2], kind, handle));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(handle, 2);
    ASSERT_TRUE(a.IsPtOnBorPt(a.HandlePoint(5), kind, handle));
    EXPECT_EQ(handle, 5);
    EXPECT_FALSE(a.IsPtOnBorPt(mid, kind, handle));
    // Moves start from the saved copy: two moves do not add up.
    a.Move(100, 50);
    a.Move(100, 50);
    EXPECT_EQ(a.m_ptPos, P(100, 50));
    EXPECT_EQ(a.m_corner[0], P(100, 50));
    a.bakPt();
    a.Move(-100, -50);
    EXPECT_EQ(a.m_ptPos, P(0, 0));
}

TEST_F(TextTest, FreeTransformScalesFromTheBackupAndKeepsTheOppositeCorner) {
    CAnnotation a(P(1000, 1000), 0, Font(1500), u"Scale");
    const LFPOINT fixed = a.m_corner[0];
    const double h0 = a.GetBorderBox().Height();
    // Drag the bottom-right corner down by the frame's height: twice as tall.
    LFPOINT press = a.m_corner[2];
    a.FreeTransForm(P(press.x + 0, press.y + h0), press, 2);
    EXPECT_EQ(a.m_font.lfHeight, 3000);
    EXPECT_NEAR(a.m_corner[0].x, fixed.x, 1e-6);
    EXPECT_NEAR(a.m_corner[0].y, fixed.y, 1e-6);
    // The same drag again gives the same result (from the saved copy).
    a.FreeTransForm(P(press.x + 0, press.y + h0), press, 2);
    EXPECT_EQ(a.m_font.lfHeight, 3000);
    // Dragging the top-left corner keeps the bottom-right one.
    CAnnotation b(P(1000, 1000), 0, Font(1500), u"Scale");
    const LFPOINT br = b.m_corner[2];
    b.FreeTransForm(P(b.m_corner[0].x - 500, b.m_corner[0].y - 500), b.m_corner[0], 0);
    EXPECT_GT(b.m_font.lfHeight, 1500);
    EXPECT_NEAR(b.m_corner[2].x, br.x, 1.0);
    EXPECT_NEAR(b.m_corner[2].y, br.y, 1.0);
    // Collapsing or turning the frame inside out is refused by the clamp: never below 1/100.
    CAnnotation c(P(0, 0), 0, Font(1500), u"X");
    c.FreeTransForm(P(-1e9, -1e9), c.m_corner[2], 2);
    EXPECT_GE(c.m_font.lfHeight, 15);
    c.FreeTransForm(P(NAN, 0), c.m_corner[2], 2);
    c.FreeTransForm(P(0, 0), P(0, 0), 99);
    EXPECT_TRUE(IsFiniteRect(c.GetBorderBox()));
}

TEST_F(TextTest, TextIsCutAtTheLimit) {
    CAnnotation a(P(0, 0), 0, Font(), std::u16string(5000, u'a'));
    EXPECT_EQ(a.GetText().size(), CAnnotation::kMaxText);
}

TEST(PointUnit, BoxHitAndMovesFromTheBackup) {
    CPointUnit p(10, 20, nullptr);
    p.m_nValue = 5;
    EXPECT_EQ(p.GetBox(), (LFRECT{5, 15, 15, 25}));
    EXPECT_TRUE(p.IsPointInArea(P(14, 24)));
    EXPECT_FALSE(p.IsPointInArea(P(16, 20)));
    p.Move(3, 4);
    p.Move(3, 4);
    EXPECT_EQ(p.m_x, 13);
    EXPECT_EQ(p.m_y, 24);
    p.bak();
    p.Move(-3, -4);
    EXPECT_EQ(p.m_x, 10);
    // A zero radius still leaves a small area to click.
    p.m_nValue = 0;
    EXPECT_TRUE(p.IsPointInArea(P(12, 22)));
    p.ScaleTranslation(0.5, 0.5, 1, 1);
    EXPECT_EQ(p.m_x, 21);
    EXPECT_EQ(p.m_y, 41);
}

TEST(ShapeList, PositionsStayStableAndIdsComeFromTheRegistry) {
    CObjectRegistry reg;
    CShapeList list;
    list.SetRegistry(&reg);
    PlxPos a = list.AddTail(MakePolyPath({P(0, 0), P(1, 1)}));
    PlxPos b = list.AddTail(new CPointUnit(1, 2, nullptr));
    PlxPos c = list.AddTail(new CPointUnit(3, 4, nullptr));
    ASSERT_NE(a, 0u);
    auto* path = static_cast<CBezierVector*>(list.GetAt(a));
    EXPECT_NE(path->GetId(), 0u);
    EXPECT_EQ(reg.Get<CVectorShape>(path->GetId(), PlxObjKind::Shape), path);
    // The path's anchors have ids too, also anchors added later.
    PlxId anchorId = path->GetHead()->GetId();
    EXPECT_EQ(reg.Get<CBezierPoint>(anchorId, PlxObjKind::Anchor), path->GetHead());
    path->AddTail(new CBezierPoint(P(2, 2)));
    EXPECT_NE(path->GetTail()->GetId(), 0u);
    EXPECT_EQ(reg.Count(), 6u);
    // Removing b leaves a and c where they were.
    PlxId bId = list.GetAt(b)->GetId();
    list.RemoveAt(b);
    EXPECT_EQ(reg.Find(bId, PlxObjKind::Shape), nullptr);
    EXPECT_EQ(list.Next(a), c);
    EXPECT_EQ(list.Prev(c), a);
    EXPECT_EQ(list.GetAt(b), nullptr);
    EXPECT_EQ(list.IndexOf(c), 1);
    // A removed flag keeps the shape listed and allocated.
    list.GetAt(c)->SetRemoved(true);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.LiveShapes().size(), 1u);
    list.DeleteAll();
    EXPECT_EQ(reg.Count(), 0u);
}

TEST(InfoBox, EdgeDragsAreClampedAndReported) {
    CScription s;
    s.SetLeft(0);
    s.SetTop(0);
    int dragging = 0, cursor = 0;
    QRect old;
    // Column 1 line at x = 130; drag it far right: it stops 10 short of column 2.
    ASSERT_TRUE(s.OLMouseDown(P(130, 100), dragging));
    EXPECT_EQ(dragging, 1);
    EXPECT_TRUE(s.OnMouseMove(P(900, 100), dragging, cursor, old));
    EXPECT_EQ(cursor, CScription::kCursorSizeWE);
    EXPECT_EQ(s.GetCol1(), s.GetCol2() - CScription::kMinExtent);
    EXPECT_TRUE(s.IsDragEdged());
    EXPECT_EQ(s.GetbakCol1(), 130);
    s.OnLBUp(P(900, 100));
    // The bottom edge.
    ASSERT_TRUE(s.OLMouseDown(P(50, 160), dragging));
    s.OnMouseMove(P(50, 200), dragging, cursor, old);
    EXPECT_EQ(s.GetHeight(), 200);
    EXPECT_EQ(cursor, CScription::kCursorSizeNS);
    s.OnLBUp(P(50, 200));
    // Inside a cell: the box takes the press but nothing moves.
    ASSERT_TRUE(s.OLMouseDown(P(300, 120), dragging));
    EXPECT_TRUE(s.OnMouseMove(P(310, 125), dragging, cursor, old));
    EXPECT_FALSE(s.IsDragEdged());
    EXPECT_EQ(s.GetBox().topLeft(), QPoint(0, 0));
    EXPECT_EQ(s.GetHeight(), 200);
    s.OnLBUp(P(310, 125));
    // Outside: not the box's press.
    int d2 = 0;
    EXPECT_FALSE(s.OLMouseDown(P(-50, -50), d2));
    EXPECT_EQ(d2, 0);
    EXPECT_FALSE(s.OnMouseMove(P(-50, -50), 0, cursor, old));
}

TEST(InfoBox, CellsRightClickAndEditing) {
    CScription s;
    s.SetLeft(0);
    s.SetTop(0);
    EXPECT_EQ(s.CellAt(P(10, 10)), 0);
    EXPECT_EQ(s.CellAt(P(200, 10)), 1);
    EXPECT_EQ(s.CellAt(P(10, 100)), 2);
    EXPECT_EQ(s.CellAt(P(200, 100)), 3);
    EXPECT_EQ(s.CellAt(P(300, 100)), 4);
    EXPECT_EQ(s.CellAt(P(500, 100)), -1);
    EXPECT_TRUE(s.OnRButtonDown(P(300, 100)));
    EXPECT_EQ(s.GetCurCell(), 4);
    int edited = 0;
    s.m_onCellEdited = [&] { ++edited; };
    s.SetCellText(2, u"old");
    ASSERT_TRUE(s.BeginEdit(2));
    EXPECT_EQ(s.GetEditCopy(), u"old");
    s.EndEdit(true, u"新しい");
    EXPECT_EQ(s.GetCell(2).text, u"新しい");
    EXPECT_EQ(edited, 1);
    s.BeginEdit(2);
    s.EndEdit(true, u"新しい"); // unchanged: no notification
    s.BeginEdit(2);
    s.EndEdit(false, u"dropped");
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(s.GetCell(2).text, u"新しい");
    EXPECT_FALSE(s.BeginEdit(7));
}

} // namespace
