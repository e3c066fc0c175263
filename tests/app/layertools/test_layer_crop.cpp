// The crop tool and box: the rubber band in either direction makes the same box, Enter crops
// through the shared routine (pixels from the source, undo and redo exact), the background
// takes the canvas with it while other layers keep their place, boxes outside the layer are
// clipped or refused, and the user's clipboard is never touched.
#include "layertools/CCropTool.h"
#include "layertools/LayerImageEdit.h"
#include "LayerToolsTestEnv.h"

#include <QClipboard>

using namespace lttest;
using T = ViewInputEvent::Type;

namespace {

class LayerCropTest : public LayerToolsTest {
protected:
    // The base fixture is set up first, then the crop tool is selected, because a press starts a
    // new band only while that tool is chosen.
    void SetUp() override {
        LayerToolsTest::SetUp();
        host.tool = CCropTool::kToolCrop;
    }
    // The points are window positions, so zoom and origin decide which image pixels they mean. The
    // move to the midpoint gives the tool an intermediate position before the final one. The
    // release carries no button, as Qt reports the buttons still held after the event.
    void DragBand(QPointF from, QPointF to) {
        tool.OnViewInput(MouseEvent(T::Press, from, host));
        tool.OnViewInput(MouseEvent(T::Move, (from + to) / 2, host));
        tool.OnViewInput(MouseEvent(T::Move, to, host));
        tool.OnViewInput(MouseEvent(T::Release, to, host, Qt::NoButton));
    }
    CCropTool tool{host};
};

// Coordinates count from the image's own upper-left corner, not from the canvas.
uint32_t Pixel(const CImageLayer* layer, int x, int y) {
    return layer->GetRasterImage(0)->PixelAt(x, y);
}

} // namespace

TEST_F(LayerCropTest, BandInEitherDirectionGivesTheSameBox) {
    TwoLayers();
    host.zoom = 2.0;
    // Window positions map to the image as (window - origin) / zoom: (131 - 11) / 2 = 60 and (125
    // - 5) / 2 = 60, while (71, 65) gives (30, 30).
    host.origin = QPointF(11, 5);
    DragBand(QPointF(131, 125), QPointF(71, 65)); // bottom-right to top-left
    ASSERT_TRUE(host.cropMode);
    // A copy, because the second band overwrites the host's box.
    const CRectBoxFreeTransform a = host.cbox;
    EXPECT_EQ(host.toolResets, 1);
    EXPECT_EQ(host.panelsEnabled, 0);
    // Finishing a band releases the tool, so it has to be selected again before the next one.
    host.tool = CCropTool::kToolCrop;
    DragBand(QPointF(71, 65), QPointF(131, 125));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(host.cbox.m_pt[i], a.m_pt[i]) << i;
    EXPECT_EQ(a.m_pt[0], (DOUBLEPT{30, 30}));
    EXPECT_EQ(a.m_pt[2], (DOUBLEPT{60, 60}));
    EXPECT_EQ(host.cbox.GetFreeTrans(), 0);
    // A click without a drag makes no box.
    host.tool = CCropTool::kToolCrop;
    DragBand(QPointF(71, 65), QPointF(71, 65));
    // Crop mode was still on from the second band, so the click also has to end the old box.
    EXPECT_FALSE(host.cropMode);
}

TEST_F(LayerCropTest, EnterCropsALayerInPlaceAndUndoesExactly) {
    CImageLayer* layer = TwoLayers();
    // The layer's image starts at canvas (30, 20), so its pixel (10, 5) lies at (40, 25), the
    // corner where the band begins.
    const uint32_t want = Pixel(layer, 10, 5); // canvas (40, 25)
    const LayerState before = Capture(layer);
    DragBand(QPointF(40, 25), QPointF(70, 59));
    ASSERT_TRUE(host.cropMode);
    // Handles of the box in crop mode (the tool buttons were released): the right edge moves.
    EXPECT_EQ(host.tool, 0);
    // The box spans y 25 to 59, so (70, 42) is the middle of its right edge. Dragging it by 10
    // changes x only and corner 2 keeps y 59.
    tool.OnViewInput(MouseEvent(T::Press, QPointF(70, 42), host));
    tool.OnViewInput(MouseEvent(T::Move, QPointF(80, 42), host));
    tool.OnViewInput(MouseEvent(T::Release, QPointF(80, 42), host, Qt::NoButton));
    EXPECT_EQ(host.cbox.m_pt[2], (DOUBLEPT{80, 59}));
    tool.OnViewInput(KeyEvent(Qt::Key_Return));
    EXPECT_FALSE(host.cropMode);
    EXPECT_EQ(host.panelsEnabled, 1);
    ASSERT_EQ(layer->GetRasterCount(), 1);
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{40, 25, 80, 59}));
    // The old pixel (10, 5) is now the first one: the crop moves the image's origin and leaves the
    // picture in place on the canvas.
    EXPECT_EQ(Pixel(layer, 0, 0), want);
    EXPECT_EQ(mgr.m_nCanvasWidth, 200);
    EXPECT_EQ(host.canvasChanges, 0);
    ASSERT_EQ(Steps(), 1);
    const LayerState cropped = Capture(layer);
    history->Undo();
    EXPECT_EQ(Capture(layer), before);
    history->Redo();
    EXPECT_EQ(Capture(layer), cropped);
    // A second undo after the redo shows that the redo left the step usable in both directions.
    history->Undo();
    EXPECT_EQ(Capture(layer), before);
    EXPECT_EQ(target.damaged, 0);
}

TEST_F(LayerCropTest, CroppingTheBackgroundGivesTheCanvasItsSize) {
    TwoLayers();
    // Layer 0 is the background, the one layer whose crop also resizes the canvas.
    mgr.m_nActiveLayer = 0;
    auto* bg = static_cast<CImageLayer*>(mgr.GetLayer(0));
    const uint32_t want = Pixel(bg, 50, 60);
    // The corners are given in reverse on purpose. The crop orders them to left 50, top 60, right
    // 150, bottom 100, which makes a canvas of 100 by 40.
    EXPECT_EQ(layeredit::CropActiveLayer(host, PlxRect{150, 100, 50, 60}), layeredit::CropResult::Cropped);
    // The background goes back to the origin instead of staying at (50, 60), since the canvas now
    // begins there.
    EXPECT_EQ(bg->GetRasterImage(0)->GetImageRect(), (PlxRect{0, 0, 100, 40}));
    EXPECT_EQ(Pixel(bg, 0, 0), want);
    EXPECT_EQ(mgr.m_nCanvasWidth, 100);
    EXPECT_EQ(mgr.m_nCanvasHeight, 40);
    EXPECT_EQ(mgr.m_head.m_nImageWidth, 100);
    EXPECT_EQ(host.canvasChanges, 1);
    history->Undo();
    EXPECT_EQ(mgr.m_nCanvasWidth, 200);
    EXPECT_EQ(bg->GetRasterImage(0)->GetImageRect(), (PlxRect{0, 0, 200, 150}));
}

TEST_F(LayerCropTest, BoxesOutsideTheLayerAreClippedOrRefused) {
    CImageLayer* layer = TwoLayers();
    const LayerState before = Capture(layer);
    // Wholly outside: refused with a message, the box is gone, nothing recorded.
    DragBand(QPointF(120, 100), QPointF(180, 140));
    // The band is accepted although it misses the layer, which covers (30, 20) to (90, 60). The
    // check comes when the crop is applied.
    ASSERT_TRUE(host.cropMode);
    tool.OnViewInput(KeyEvent(Qt::Key_Enter));
    EXPECT_FALSE(host.cropMode);
    EXPECT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(Capture(layer), before);
    EXPECT_EQ(Steps(), 0);
    // Partly outside and beyond the canvas: clipped to the layer.
    EXPECT_EQ(layeredit::CropActiveLayer(host, PlxRect{-50, -50, 45, 30}), layeredit::CropResult::Cropped);
    // Left and top are raised from -50 to the layer's 30 and 20, while right 45 and bottom 30
    // already lie inside it.
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{30, 20, 45, 30}));
}

TEST_F(LayerCropTest, AHiddenLayerKeepsTheBoxAndEscDropsIt) {
    CImageLayer* layer = TwoLayers();
    DragBand(QPointF(40, 25), QPointF(70, 45));
    // The layer is hidden only after the box exists, so the refusal has to come from Enter and not
    // from the drag.
    layer->m_bVisible = false;
    tool.OnViewInput(KeyEvent(Qt::Key_Return));
    EXPECT_EQ(host.messages, std::vector<int>{layeredit::kStrTargetHidden});
    // Unlike a box that misses the layer, this one survives the refusal, so Enter can be tried
    // again once the layer is visible.
    EXPECT_TRUE(host.cropMode);
    tool.OnViewInput(KeyEvent(Qt::Key_Escape));
    EXPECT_FALSE(host.cropMode);
    EXPECT_EQ(host.panelsEnabled, 1);
    EXPECT_EQ(Steps(), 0);
}

TEST_F(LayerCropTest, ACropLeavesTheClipboardAlone) {
    CImageLayer* layer = TwoLayers();
    // The text is placed before the crop, so a crop that passed its pixels through the clipboard
    // would replace it.
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's words"));
    EXPECT_EQ(layeredit::CropActiveLayer(host, PlxRect{40, 25, 70, 45}), layeredit::CropResult::Cropped);
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{40, 25, 70, 45}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's words"));
}

TEST_F(LayerCropTest, AGeoreferencedImageKeepsItsMapPlace) {
    TwoLayers();
    mgr.m_nActiveLayer = 0;
    auto* bg = static_cast<CImageLayer*>(mgr.GetLayer(0));
    GEODataStructure& g = bg->GetRasterImage(0)->m_geo;
    g.m_nProjType = 1;
    g.m_dPixelWidth = 2.0;
    g.m_dPixelHeight = 3.0;
    // Pixels are 2 wide and 3 high in map units, so a mix-up of the two axes would show in the
    // results.
    g.m_dULX = g.m_dLeft = 1000.0;
    g.m_dULY = g.m_dTop = 5000.0;
    ASSERT_EQ(layeredit::CropActiveLayer(host, PlxRect{10, 20, 60, 50}), layeredit::CropResult::Cropped);
    // The image is fetched again, so the values come from the raster the layer holds after the
    // crop.
    const GEODataStructure& n = bg->GetRasterImage(0)->m_geo;
    // The new corner is 1000 + 10 * 2 = 1020 and 5000 - 20 * 3 = 4940, as map y falls while rows
    // go down. The crop is 50 by 30 pixels, so right is 1020 + 100 and bottom 4940 - 90.
    EXPECT_DOUBLE_EQ(n.m_dULX, 1020.0);
    EXPECT_DOUBLE_EQ(n.m_dULY, 4940.0);
    EXPECT_DOUBLE_EQ(n.m_dRight, 1120.0);
    EXPECT_DOUBLE_EQ(n.m_dBottom, 4850.0);
}
