// Free transform of a raster layer: the box starts on the layer's image, the layer previews
// through the box, Enter makes one new image recorded as one step (undo and redo exact), Esc and
// an unchanged box leave the layer as it was, and a collapsed box is refused with a message.
#include "layertools/CLayerTransformTool.h"
#include "LayerToolsTestEnv.h"

#include <QImage>
#include <QPainter>

using namespace lttest;
using T = ViewInputEvent::Type;

namespace {

class LayerTransformTest : public LayerToolsTest {
protected:
    void Drag(QPointF from, QPointF to) {
        tool.OnViewInput(MouseEvent(T::Press, from, host));
        tool.OnViewInput(MouseEvent(T::Move, (from + to) / 2, host));
        tool.OnViewInput(MouseEvent(T::Move, to, host));
        tool.OnViewInput(MouseEvent(T::Release, to, host, Qt::NoButton));
    }
    CLayerTransformTool tool{host};
};

} // namespace

TEST_F(LayerTransformTest, BeginPutsTheBoxOnTheLayersImage) {
    CImageLayer* layer = TwoLayers();
    host.zoom = 0.5;
    ASSERT_TRUE(tool.Begin());
    EXPECT_TRUE(host.ftMode);
    EXPECT_TRUE(layer->m_bInTransform);
    EXPECT_EQ(host.tbox.m_pt[0], (DOUBLEPT{30, 20}));
    EXPECT_EQ(host.tbox.m_pt[2], (DOUBLEPT{90, 60}));
    EXPECT_EQ(host.tbox.m_dZoom, 0.5);
    EXPECT_EQ(host.tbox.m_bChanged, 0);
    EXPECT_EQ(host.panelsEnabled, 0);
    // Not on the background.
    host.ftMode = false;
    mgr.m_nActiveLayer = 0;
    EXPECT_FALSE(tool.Begin());
    EXPECT_FALSE(host.ftMode);
}

TEST_F(LayerTransformTest, ScalingPreviewsAndEnterMakesOneNewImage) {
    CImageLayer* layer = TwoLayers();
    const CRasterImage* old = layer->GetRasterImage(0);
    const uint32_t p00 = old->PixelAt(0, 0), p57 = old->PixelAt(5, 7);
    const uint32_t p67 = old->PixelAt(6, 7), p58 = old->PixelAt(5, 8), p68 = old->PixelAt(6, 8);
    const LayerState before = Capture(layer);
    ASSERT_TRUE(tool.Begin());
    Drag(QPointF(90, 60), QPointF(150, 100)); // corner 2: the image doubles
    EXPECT_EQ(host.tbox.m_bChanged, 1);
    EXPECT_TRUE(layer->GetRasterImage(0)->m_bFreeTransPending);
    EXPECT_EQ(layer->m_previewRect, (PlxRect{30, 20, 150, 100}));
    // The preview draws the layer through the box.
    QImage canvas(200, 150, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        layer->Draw(p, QRectF(0, 0, 200, 150), 1.0);
    }
    EXPECT_EQ(canvas.pixel(140, 90) & 0xFFFFFF, old->PixelAt(55, 35) & 0xFFFFFF);
    // At zoom 2 the same image pixel shows at twice the place.
    QImage zoomed(400, 300, QImage::Format_RGB32);
    zoomed.fill(Qt::black);
    {
        QPainter p(&zoomed);
        layer->Draw(p, QRectF(0, 0, 400, 300), 2.0);
    }
    EXPECT_EQ(zoomed.pixel(281, 181) & 0xFFFFFF, old->PixelAt(55, 35) & 0xFFFFFF);
    EXPECT_EQ(zoomed.pixel(61, 41) & 0xFFFFFF, old->PixelAt(0, 0) & 0xFFFFFF);
    EXPECT_EQ(zoomed.pixel(58, 38) & 0xFFFFFF, 0u); // outside the transformed layer
    tool.OnViewInput(KeyEvent(Qt::Key_Return));
    EXPECT_FALSE(host.ftMode);
    EXPECT_FALSE(layer->m_bInTransform);
    EXPECT_EQ(host.panelsEnabled, 1);
    ASSERT_EQ(layer->GetRasterCount(), 1);
    const CRasterImage* n = layer->GetRasterImage(0);
    EXPECT_FALSE(n->m_bFreeTransPending);
    EXPECT_EQ(n->GetImageRect(), (PlxRect{30, 20, 150, 100}));
    EXPECT_EQ(n->PixelAt(0, 0), p00);
    // Bilinear: the centre of (11, 15) maps to (5.75, 7.75), a quarter of the way from pixel
    // (5, 7) towards (6, 8); the weights are in 1/2048 rounded to nearest.
    {
        const uint32_t q[4] = {p57, p67, p58, p68};
        const int w[4] = {1536 * 1536, 512 * 1536, 1536 * 512, 512 * 512};
        for (int shift : {0, 8, 16}) {
            int sum = 1 << 21;
            for (int k = 0; k < 4; ++k)
                sum += int((q[k] >> shift) & 0xFF) * w[k];
            EXPECT_EQ(int((n->PixelAt(11, 15) >> shift) & 0xFF), sum >> 22) << shift;
        }
    }
    ASSERT_EQ(Steps(), 1);
    const LayerState after = Capture(layer);
    history->Undo();
    EXPECT_EQ(Capture(layer), before);
    history->Redo();
    EXPECT_EQ(Capture(layer), after);
    EXPECT_EQ(target.damaged, 0);
}

TEST_F(LayerTransformTest, RotationByAQuarterTurnSwapsTheSides) {
    CImageLayer* layer = TwoLayers();
    ASSERT_TRUE(tool.Begin());
    // Centre (60, 40): from straight right to straight below.
    Drag(QPointF(160, 40), QPointF(60, 140));
    EXPECT_EQ(host.tbox.GetAngle(), 90);
    EXPECT_EQ(layer->m_nPreviewAngle, 90);
    tool.OnViewInput(KeyEvent(Qt::Key_Enter));
    const CRasterImage* n = layer->GetRasterImage(0);
    EXPECT_EQ(n->m_nWidth, 40);
    EXPECT_EQ(n->m_nHeight, 60);
    EXPECT_EQ(n->GetImageRect(), (PlxRect{40, 10, 80, 70}));
}

TEST_F(LayerTransformTest, EscAndAnUnchangedBoxLeaveTheLayerAsItWas) {
    CImageLayer* layer = TwoLayers();
    const LayerState before = Capture(layer);
    ASSERT_TRUE(tool.Begin());
    Drag(QPointF(60, 40), QPointF(75, 50)); // a move of the body
    tool.OnViewInput(KeyEvent(Qt::Key_Escape));
    EXPECT_FALSE(host.ftMode);
    EXPECT_EQ(host.cursorRestores, 1);
    EXPECT_FALSE(layer->m_bInTransform);
    EXPECT_EQ(host.tbox.m_bChanged, 0);
    EXPECT_FALSE(layer->GetRasterImage(0)->m_bFreeTransPending);
    EXPECT_EQ(Capture(layer), before);
    ASSERT_TRUE(tool.Begin());
    tool.OnViewInput(KeyEvent(Qt::Key_Return));
    EXPECT_FALSE(host.ftMode);
    EXPECT_EQ(Capture(layer), before);
    EXPECT_EQ(Steps(), 0);
}

TEST_F(LayerTransformTest, ACollapsedBoxIsRefusedWithAMessage) {
    CImageLayer* layer = TwoLayers();
    const LayerState before = Capture(layer);
    ASSERT_TRUE(tool.Begin());
    Drag(QPointF(60, 60), QPointF(60, 20)); // the bottom edge onto the top edge
    EXPECT_FALSE(layer->GetRasterImage(0)->m_bFreeTransPending);
    EXPECT_FALSE(tool.Apply());
    EXPECT_EQ(host.texts.size(), 1u);
    EXPECT_TRUE(host.ftMode);
    EXPECT_EQ(Capture(layer), before);
    EXPECT_EQ(Steps(), 0);
    // The box can still be dragged back and applied.
    Drag(QPointF(60, 20), QPointF(60, 80));
    EXPECT_TRUE(tool.Apply());
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{30, 20, 90, 80}));
}

TEST_F(LayerTransformTest, TheBoxDecidesTheCursorWhileNothingIsDragged) {
    TwoLayers();
    ASSERT_TRUE(tool.Begin());
    tool.OnViewInput(MouseEvent(T::Move, QPointF(60, 40), host, Qt::NoButton));
    EXPECT_EQ(host.cursors.back(), quadwarp::kCursorMoveBox);
    tool.OnViewInput(MouseEvent(T::Move, QPointF(90, 40), host, Qt::NoButton));
    EXPECT_EQ(host.cursors.back(), 13);
    tool.OnViewInput(MouseEvent(T::Move, QPointF(60, 140), host, Qt::NoButton));
    EXPECT_EQ(host.cursors.back(), 23);
}
