// The move tool: drags from the press state, records one step that undoes and redoes exactly,
// the background never moves, a locked layer refuses at the press, arrow keys nudge without a
// step, and the tool takes the keys on a layer above the background.
#include "layertools/CLayerMoveTool.h"
#include "LayerToolsTestEnv.h"

#include "MaskRgn.h"

using namespace lttest;
using T = ViewInputEvent::Type;

namespace {

class LayerMoveTest : public LayerToolsTest {
protected:
    void SetUp() override {
        LayerToolsTest::SetUp();
        host.tool = CLayerMoveTool::kToolMove;
    }
    CLayerMoveTool tool{host};
};

} // namespace

TEST_F(LayerMoveTest, DragMovesFromThePressStateAndUndoesExactly) {
    CImageLayer* layer = TwoLayers();
    CMaskRgn mask;
    mask.GetRegionData({PlxRect{35, 25, 50, 45}});
    layer->GetRasterImage(0)->CreateAndSetMaskRgn(mask);
    host.zoom = 2.0;
    host.origin = QPointF(7, 3);
    const LayerState before = Capture(layer);
    EXPECT_FALSE(tool.OnViewInput(MouseEvent(T::Press, QPointF(100, 100), host)));
    // Back and forth: the layer ends at the press state plus the final distance.
    tool.OnViewInput(MouseEvent(T::Move, QPointF(160, 40), host));
    tool.OnViewInput(MouseEvent(T::Move, QPointF(20, 180), host));
    tool.OnViewInput(MouseEvent(T::Move, QPointF(109, 93), host));
    // A move without the button does nothing.
    tool.OnViewInput(MouseEvent(T::Move, QPointF(300, 300), host, Qt::NoButton));
    tool.OnViewInput(MouseEvent(T::Release, QPointF(109, 93), host, Qt::NoButton));
    // 9 and -7 window pixels at zoom 2: 4 and -3 image pixels (truncated toward zero).
    const CRasterImage* img = layer->GetRasterImage(0);
    EXPECT_EQ(img->GetImageRect(), (PlxRect{34, 17, 94, 57}));
    EXPECT_EQ(img->m_pMaskRgn->Bounds(), (PlxRect{39, 22, 54, 42}));
    ASSERT_EQ(Steps(), 1);
    const LayerState moved = Capture(layer);
    history->Undo();
    EXPECT_EQ(Capture(layer), before);
    history->Redo();
    EXPECT_EQ(Capture(layer), moved);
}

TEST_F(LayerMoveTest, AClickRecordsANullMove) {
    CImageLayer* layer = TwoLayers();
    const LayerState before = Capture(layer);
    tool.OnViewInput(MouseEvent(T::Press, QPointF(40, 40), host));
    tool.OnViewInput(MouseEvent(T::Release, QPointF(40, 40), host, Qt::NoButton));
    EXPECT_EQ(Steps(), 1);
    history->Undo();
    history->Redo();
    EXPECT_EQ(Capture(layer), before);
}

TEST_F(LayerMoveTest, TheBackgroundNeverMoves) {
    TwoLayers();
    mgr.m_nActiveLayer = 0;
    auto* bg = static_cast<CImageLayer*>(mgr.GetLayer(0));
    const LayerState before = Capture(bg);
    tool.OnViewInput(MouseEvent(T::Press, QPointF(10, 10), host));
    tool.OnViewInput(MouseEvent(T::Move, QPointF(50, 50), host));
    tool.OnViewInput(MouseEvent(T::Release, QPointF(50, 50), host, Qt::NoButton));
    EXPECT_EQ(Capture(bg), before);
    EXPECT_EQ(Steps(), 0);
    // Keys are not taken on the background: they scroll as usual.
    EXPECT_FALSE(tool.OnViewInput(KeyEvent(Qt::Key_Left)));
    EXPECT_EQ(Capture(bg), before);
}

TEST_F(LayerMoveTest, ALockedOrHiddenLayerRefusesThePress) {
    CImageLayer* layer = TwoLayers();
    const LayerState before = Capture(layer);
    layer->m_bLocked = true;
    EXPECT_TRUE(tool.OnViewInput(MouseEvent(T::Press, QPointF(40, 40), host)));
    tool.OnViewInput(MouseEvent(T::Move, QPointF(80, 90), host));
    tool.OnViewInput(MouseEvent(T::Release, QPointF(80, 90), host, Qt::NoButton));
    EXPECT_EQ(host.messages, std::vector<int>{CLayerMoveTool::kStrLayerLocked});
    EXPECT_EQ(Capture(layer), before);
    EXPECT_EQ(Steps(), 0);
    EXPECT_TRUE(tool.OnViewInput(KeyEvent(Qt::Key_Right)));
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(Capture(layer), before);

    layer->m_bLocked = false;
    layer->m_bVisible = false;
    host.messages.clear();
    EXPECT_TRUE(tool.OnViewInput(MouseEvent(T::Press, QPointF(40, 40), host)));
    EXPECT_EQ(host.messages, std::vector<int>{CLayerMoveTool::kStrTargetHidden});
    EXPECT_FALSE(tool.IsDragging());
}

TEST_F(LayerMoveTest, ArrowKeysNudgeWithoutAStepAndTheToolTakesEveryKey) {
    CImageLayer* layer = TwoLayers();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(tool.OnViewInput(KeyEvent(Qt::Key_Right)));
    EXPECT_TRUE(tool.OnViewInput(KeyEvent(Qt::Key_Up)));
    EXPECT_TRUE(tool.OnViewInput(KeyEvent(Qt::Key_Return)));
    EXPECT_TRUE(tool.OnViewInput(KeyEvent(Qt::Key_Escape)));
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{33, 19, 93, 59}));
    EXPECT_EQ(Steps(), 0);
    // Another tool: nothing is taken.
    host.tool = 0;
    EXPECT_FALSE(tool.OnViewInput(KeyEvent(Qt::Key_Right)));
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{33, 19, 93, 59}));
}

TEST_F(LayerMoveTest, ALayerThatChangedDuringTheDragIsLeftAlone) {
    CImageLayer* layer = TwoLayers();
    tool.OnViewInput(MouseEvent(T::Press, QPointF(40, 40), host));
    mgr.m_nActiveLayer = 0; // the user picked another layer in the panel
    tool.OnViewInput(MouseEvent(T::Move, QPointF(80, 90), host));
    tool.OnViewInput(MouseEvent(T::Release, QPointF(80, 90), host, Qt::NoButton));
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{30, 20, 90, 60}));
    EXPECT_EQ(Steps(), 0);
}
