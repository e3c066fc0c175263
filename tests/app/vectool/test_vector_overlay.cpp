// The controller's retained previews painted offscreen: what a preview inverts lies inside
// the rectangles it invalidates, so repainting those rectangles erases it without a trace at
// every zoom; a pixel that two parts of one preview share is inverted once.
#include "VectorToolFakes.h"

#include <gtest/gtest.h>

using namespace VecTool;

namespace {

// A window that repaints invalidated rectangles from a fixed picture of the layers and then
// paints the controller's overlay clipped to them, as the view's paint event does.
struct Screen {
    VectorToolRig& rig;
    QImage layers;
    QImage shown;

    explicit Screen(VectorToolRig& r) : rig(r) {
        layers = QImage(rig.view.client, QImage::Format_RGB32);
        for (int y = 0; y < layers.height(); ++y)
            for (int x = 0; x < layers.width(); ++x) layers.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255));
        shown = layers;
    }
    void Repaint() {
        QRegion dirty;
        for (const QRect& r : rig.view.invalid) dirty += r;
        rig.view.invalid.clear();
        if (rig.view.invalidAll) dirty = QRegion(QRect(QPoint(0, 0), rig.view.client));
        rig.view.invalidAll = 0;
        QPainter p(&shown);
        p.setClipRegion(dirty);
        p.drawImage(0, 0, layers);
        rig.tool->PaintOverlay(p);
    }
    // The picture with the overlay painted over the whole window.
    QImage Full() {
        QImage img = layers;
        QPainter p(&img);
        rig.tool->PaintOverlay(p);
        return img;
    }
};

int Differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

struct ZoomCase {
    double zoom;
    QPoint origin;
};

class VectorOverlayZoom : public testing::TestWithParam<ZoomCase> {};

TEST_P(VectorOverlayZoom, PreviewsDrawnAndErasedLeaveThePixelsAsTheyWere) {
    for (int tool : {int(kRectangle), int(kEllipse), int(kLine), int(kCustomShape), int(kRectMarquee), int(kPen)}) {
        SCOPED_TRACE(testing::Message() << "tool " << tool << " zoom " << GetParam().zoom);
        VectorToolRig rig;
        rig.view.zoom = GetParam().zoom;
        rig.view.origin = GetParam().origin;
        if (tool == kRectMarquee) rig.doc.m_nActiveLayer = 0;
        rig.SetTool(tool, kCurPenNew);
        Screen screen(rig);
        if (tool == kPen) rig.Click({40, 40});
        rig.Move({30, 30});
        rig.Down({30, 30});
        rig.Move({150, 110});
        screen.Repaint();
        ASSERT_TRUE(rig.tool->HasPreview());
        EXPECT_GT(Differing(screen.shown, screen.layers), 20);
        EXPECT_EQ(Differing(screen.shown, screen.Full()), 0);
        rig.Move({90, 200}, Qt::ShiftModifier | Qt::ControlModifier);
        screen.Repaint();
        EXPECT_EQ(Differing(screen.shown, screen.Full()), 0) << "the old preview left pixels behind";
        // Back within the click tolerance: the rubber bands disappear.
        rig.Move({32, 33});
        screen.Repaint();
        if (tool != kPen && tool != kLine) EXPECT_EQ(Differing(screen.shown, screen.layers), 0);
        rig.Up({32, 33});
        screen.Repaint();
        screen.layers = screen.Full(); // what the layers show now (nothing new: a click)
        screen.Repaint();
        EXPECT_FALSE(rig.tool->HasPreview());
        EXPECT_EQ(Differing(screen.shown, screen.layers), 0);
    }
}

TEST_P(VectorOverlayZoom, TheTransformBoxIsErasedWhenItCloses) {
    VectorToolRig rig;
    rig.view.zoom = GetParam().zoom;
    rig.view.origin = GetParam().origin;
    auto* v = new CBezierVector(0, 75, -2, 0, 0xFFFFFF, nullptr);
    const double s = 1.0 / GetParam().zoom;
    for (QPointF p : {QPointF(60, 60), QPointF(160, 60), QPointF(160, 140)})
        v->AddTail(new CBezierPoint(LFPOINT{(p.x() + GetParam().origin.x()) * s, (p.y() + GetParam().origin.y()) * s}));
    v->SetSelected(true);
    v->UpdateBorderBox();
    v->UpdateAnCtrlBox();
    rig.Shapes().AddTail(v);
    rig.SetTool(kPathSelect);
    Screen screen(rig);
    ASSERT_TRUE(rig.tool->BeginFreeTransform(1));
    screen.Repaint();
    EXPECT_GT(Differing(screen.shown, screen.layers), 20);
    rig.tool->EndFreeTransform();
    screen.Repaint();
    EXPECT_EQ(Differing(screen.shown, screen.layers), 0);
}

INSTANTIATE_TEST_SUITE_P(Zooms, VectorOverlayZoom,
                         testing::Values(ZoomCase{0.25, QPoint(0, 0)}, ZoomCase{1.0, QPoint(-15, -7)},
                                         ZoomCase{8.0, QPoint(37, 11)}));

TEST(VectorOverlay, APixelTwoPartsShareIsInvertedOnce) {
    VectorToolRig rig;
    rig.SetTool(kPen, kCurPenNew);
    rig.Click({40, 40});
    rig.Move({100, 100});
    rig.Down({100, 100});
    rig.Move({130, 100});
    ASSERT_TRUE(rig.tool->HasPreview());
    QImage white(rig.view.client, QImage::Format_RGB32);
    white.fill(Qt::white);
    QImage img = white;
    {
        QPainter p(&img);
        rig.tool->PaintOverlay(p);
    }
    // Both handle lines start at the new anchor; the segment from the first anchor ends there.
    EXPECT_EQ(img.pixel(100, 100), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(115, 100), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(85, 100), qRgb(0, 0, 0));
    // Only black and white: nothing is painted with a colour, nothing half-covered.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            ASSERT_TRUE(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255)) << x << "," << y;
        }
}

TEST(VectorOverlay, RectanglePreviewFollowsTheRulesOfTheOriginalRectangles) {
    VectorToolRig rig;
    rig.SetTool(kRectangle);
    rig.Move({10, 10});
    rig.Down({10, 10});
    rig.Move({30, 20});
    QImage img(rig.view.client, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        rig.tool->PaintOverlay(p);
    }
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    // Columns 10 to 29 and rows 10 to 19: the far corner is left out.
    EXPECT_EQ(img.pixel(10, 10), black);
    EXPECT_EQ(img.pixel(29, 19), black);
    EXPECT_EQ(img.pixel(30, 20), white);
    EXPECT_EQ(img.pixel(30, 10), white);
    EXPECT_EQ(img.pixel(20, 15), white);
}

} // namespace
