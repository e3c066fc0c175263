/*
 * Takes a vector layer through its whole life: shapes are written to bytes, read into a second
 * layer, measured, painted and turned into region points. A second test has the image manager
 * paint its info box. The fixture starts the GUI application and installs the layer hooks once,
 * before either test runs.
 */
#include "CPointUnit.h"
#include "CScription.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "VectorBody.h"
#include "VectorTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

class LayerHooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureGuiApp();
        PlxVectorBody::InstallLayerHooks();
    }
};

TEST_F(LayerHooks, BodyDrawingBoundsAndRegionThroughTheLayer) {
    CVectorLayer layer;
    layer.m_pShapeList = new CShapeList;
    CBezierVector* sq = MakePolyPath({P(10, 10), P(30, 10), P(30, 30), P(10, 30)}, true, kFillSolid);
    sq->ChangeAttr().fill = ColorRGB(0, 255, 0);
    layer.m_pShapeList->AddTail(sq);
    layer.m_pShapeList->AddTail(new CPointUnit(100, 50, nullptr));

    std::vector<uint8_t> body;
    layer.WriteBody(body);
    CVectorLayer copy;
    ASSERT_TRUE(copy.ReadBody(body.data(), body.size()));
    ASSERT_NE(copy.m_pShapeList, nullptr);
    EXPECT_EQ(copy.m_pShapeList->GetCount(), 2u);
    // One surplus byte makes ReadBody refuse the body, and the refused layer keeps a null shape
    // list rather than a partly read one.
    body.push_back(0);
    CVectorLayer extra;
    EXPECT_FALSE(extra.ReadBody(body.data(), body.size())) << "a body must fill its size";
    EXPECT_EQ(extra.m_pShapeList, nullptr);

    const PlxRect r = copy.GetContentRect();
    EXPECT_LE(r.left, 10);
    EXPECT_LE(r.top, 10);
    EXPECT_GE(r.right, 108);
    EXPECT_GE(r.bottom, 58);

    // Drawn at zoom 2 with the visible area in zoomed coordinates.
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        copy.Draw(p, QRectF(0, 0, 100, 100), 2.0);
    }
    // At zoom 2, image pixel (40, 40) is layer point (20, 20), the middle of the square that spans
    // 10 to 30.
    EXPECT_EQ(img.pixel(40, 40), qRgb(0, 255, 0));

    // The region path is the list's head itself, not a copy, so marking the region deleted also
    // shows as a removed shape in the list.
    copy.m_pRegionPath = static_cast<CBezierVector*>(copy.m_pShapeList->GetHead());
    std::vector<LFPOINT> region;
    ASSERT_EQ(copy.GetRegionPoints(region), 4);
    EXPECT_EQ(region[0], (LFPOINT{10, 10}));
    EXPECT_EQ(region[2], (LFPOINT{30, 30}));
    copy.MarkRgnDeleted();
    EXPECT_EQ(copy.GetRegionPoints(region), 0);
    EXPECT_TRUE(copy.m_pShapeList->GetHead()->IsRemoved());
}

TEST_F(LayerHooks, InfoBoxIsDrawnAndFreedByTheManager) {
    auto* mgr = new CImageManager;
    mgr->m_pScription = new CScription;
    mgr->m_pScription->SetLeft(0);
    mgr->m_pScription->SetTop(0);
    QImage img(500, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        mgr->Draw(p, QRect(0, 0, 500, 200), 1.0);
    }
    EXPECT_EQ(qGray(img.pixel(0, 50)), 0) << "the box's left edge";
    delete mgr; // frees the info box (checked by the sanitizer build)
}

} // namespace
