// Point symbols: placement, scale and the drawing of every glyph kind.
#include "GlyphTestUtil.h"
#include "RecordingPainter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

using namespace gvtest;

namespace {

// Draws on a recording device and returns the shapes. The inner block ends the painter before the
// shapes are read.
std::vector<RecordedShape> Record(const CSblLib& lib, int id, QPoint at, double scale) {
    RecordingDevice dev;
    {
        QPainter p(&dev);
        EXPECT_EQ(lib.DrawSbl(id, &p, at, scale), 1);
    }
    return dev.shapes();
}

// Wraps one glyph in a symbol anchored at (0, 0). With the default scale and position, design
// coordinates then equal device coordinates, so tests can compare them directly.
std::vector<RecordedShape> RecordGlyph(std::unique_ptr<CGlyph> g, double scale = 1.0, QPoint at = {0, 0}) {
    CSblLib lib;
    auto s = MakeSummary(0, "g", QPoint(0, 0));
    s->glyphs.push_back(std::move(g));
    lib.AddSymbol(std::move(s));
    return Record(lib, 0, at, scale);
}

// Draws into a real image for pixel checks. The white ground makes every untouched pixel read as
// kWhite.
QImage Paint(const CSblLib& lib, int id, QPoint at, double scale, int size = 100) {
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    lib.DrawSbl(id, &p, at, scale);
    return img;
}

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

}  // namespace

TEST(SblPointSymbol, VectorSymbolIsPlacedByItsAnchor) {
    CSblLib lib;
    auto s = MakeSummary(0);  // anchor (100, 100)
    s->glyphs.push_back(MakeRect(1, {0, 0, 200, 0}));
    lib.AddSymbol(std::move(s));
    auto shapes = Record(lib, 0, QPoint(50, 50), 0.5);
    ASSERT_EQ(shapes.size(), 1u);
    // 50 + (0 - 100) * 0.5 = 0 for the start, and 50 + (200 - 100) * 0.5 = 100 for the far x.
    EXPECT_EQ(shapes[0].points.first(), QPointF(0, 0));
    EXPECT_EQ(shapes[0].points.last(), QPointF(100, 0));

    // Anchor (100, 40): the x of the anchor shifts both coordinates.
    CSblLib lib2;
    auto t = MakeSummary(0, "t", QPoint(100, 40));
    t->glyphs.push_back(MakeRect(1, {0, 0, 10, 0}));
    lib2.AddSymbol(std::move(t));
    shapes = Record(lib2, 0, QPoint(50, 50), 1.0);
    ASSERT_EQ(shapes.size(), 1u);
    // y is 50 + (0 - 100) = -50; taking the anchor's own y of 40 would give 10.
    EXPECT_EQ(shapes[0].points.first(), QPointF(-50, -50));

    // Scale 0.2: a fifth of the design size.
    shapes = Record(lib2, 0, QPoint(100, 100), 0.2);
    EXPECT_EQ(shapes[0].points.first(), QPointF(80, 80));
    // 100 + (10 - 100) * 0.2 = 82.
    EXPECT_EQ(shapes[0].points.last(), QPointF(82, 80));
}

TEST(SblPointSymbol, RasterSymbolCoversTenTimesItsScale) {
    CSblLib lib;
    lib.AddSymbol(MakeRaster(3, MakeBmp()));
    auto shapes = Record(lib, 3, QPoint(50, 50), 0.5);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].kind, RecordedShape::Image);
    // The point is the top-left corner, not the centre, and the side is 32 * 10 * 0.5 = 160.
    EXPECT_EQ(shapes[0].rect, QRectF(50, 50, 160, 160));
    shapes = Record(lib, 3, QPoint(4, 4), 0.1);
    EXPECT_EQ(shapes[0].rect, QRectF(4, 4, 32, 32));
    shapes = Record(lib, 3, QPoint(0, 0), 0.2);
    EXPECT_EQ(shapes[0].rect, QRectF(0, 0, 64, 64));

    // Pixels: the image's top-left pixel lands on the point.
    QByteArray bmp = MakeBmp();
    // Rows are stored bottom-up, so the last one is the top of the picture. Skipping 31 rows of 32
    // bytes from 1078 gives index 2070. The byte must be set before the symbol is made from bmp.
    bmp[1078 + 31 * 32] = 1;  // stored row 31, column 0: top-left, red
    CSblLib red;
    red.AddSymbol(MakeRaster(0, bmp));
    // Scale 0.1 gives one device pixel per image pixel, so the image covers x = 10 to 41, and 9
    // and 42 are the first columns outside.
    const QImage img = Paint(red, 0, QPoint(10, 20), 0.1);
    EXPECT_EQ(img.pixel(10, 20), kRed);
    EXPECT_NE(img.pixel(11, 21), kRed);
    EXPECT_EQ(img.pixel(9, 20), kWhite);
    EXPECT_EQ(img.pixel(42, 20), kWhite);
}

TEST(SblPointSymbol, RectangleFillAndFrame) {
    // 200 x 200 design units at scale 0.2: 40 x 40 device units; the frame keeps its width.
    CSblLib lib;
    auto s = MakeSummary(0, "r", QPoint(0, 0));
    // The frame lies inside the 40 pixels: columns 0 to 2 and 37 to 39 are blue, 3 to 36 red. A
    // scaled edge would be only 0.6 wide.
    s->glyphs.push_back(MakeRect(2, {0, 0, 200, 200}, ColorRGB(0, 0, 255), 3, 1, ColorRGB(255, 0, 0)));
    lib.AddSymbol(std::move(s));
    QImage img = Paint(lib, 0, QPoint(0, 0), 0.2);
    EXPECT_EQ(img.pixel(0, 0), kBlue);
    EXPECT_EQ(img.pixel(2, 20), kBlue);
    EXPECT_EQ(img.pixel(3, 20), kRed);
    EXPECT_EQ(img.pixel(20, 20), kRed);
    EXPECT_EQ(img.pixel(36, 20), kRed);
    EXPECT_EQ(img.pixel(37, 20), kBlue);
    EXPECT_EQ(img.pixel(39, 39), kBlue);
    EXPECT_EQ(img.pixel(40, 20), kWhite);
    EXPECT_EQ(img.pixel(20, 40), kWhite);

    // is_fill 2 on a rectangle: not filled.
    CSblLib lib2;
    auto t = MakeSummary(0, "r", QPoint(0, 0));
    // The value 2 fills polygons, as the next test shows, but leaves a rectangle with its frame
    // alone.
    t->glyphs.push_back(MakeRect(2, {0, 0, 200, 200}, ColorRGB(0, 0, 255), 3, 2, ColorRGB(255, 0, 0)));
    lib2.AddSymbol(std::move(t));
    img = Paint(lib2, 0, QPoint(0, 0), 0.2);
    EXPECT_EQ(img.pixel(20, 20), kWhite);
    EXPECT_EQ(img.pixel(1, 20), kBlue);

    // Edge width 0: the fill and no frame.
    auto shapes = RecordGlyph(MakeRect(2, {0, 0, 50, 50}, ColorRGB(0, 0, 255), 0, 1, ColorRGB(255, 0, 0)));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].brush.color(), QColor(255, 0, 0));

    // Ellipse and rounded rectangle: a region filled, then framed.
    auto e = MakeRect(5, {0, 0, 60, 40}, ColorRGB(0, 0, 255), 2, 1, ColorRGB(255, 0, 0));
    shapes = RecordGlyph(std::move(e));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].path.boundingRect(), QRectF(0, 0, 60, 40));
    // The frame carries the edge colour in its brush, so it is painted as a filled area and not
    // stroked with a pen.
    EXPECT_EQ(shapes[1].brush.color(), QColor(0, 0, 255));
    auto rr = MakeRect(4, {0, 0, 60, 40}, ColorRGB(0, 0, 255), 2, 0);
    rr->corner = QPoint(10, 10);
    shapes = RecordGlyph(std::move(rr));
    // Without a fill only the frame is left. Rounding the corners does not shrink the bounding
    // box.
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].path.boundingRect(), QRectF(0, 0, 60, 40));
    // Types without drawing.
    EXPECT_TRUE(RecordGlyph(MakeRect(3, {0, 0, 60, 40})).empty());
    // Type 6 is drawn when MakePoly builds it, but not on a rectangle, so the class of the glyph
    // matters as well as its type.
    EXPECT_TRUE(RecordGlyph(MakeRect(6, {0, 0, 60, 40})).empty());
}

TEST(SblPointSymbol, PolygonsAndCurves) {
    // Edge width 0 and fill 1: the fill only.
    auto shapes = RecordGlyph(MakePoly(6, {{0, 0}, {40, 0}, {20, 30}}, ColorRGB(0, 0, 255), 0, 1, ColorRGB(255, 0, 0)));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].kind, RecordedShape::Path);
    // A polygon with is_fill 2 is filled; the closed outline returns to the first point.
    shapes = RecordGlyph(MakePoly(6, {{0, 0}, {40, 0}, {20, 30}}, ColorRGB(0, 0, 255), 1, 2, ColorRGB(255, 0, 0)), 0.5,
                         QPoint(10, 10));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1].kind, RecordedShape::Polyline);
    // Each point is 10 + 0.5 * design value, so (20, 30) becomes (20, 25). The fourth point closes
    // the outline.
    EXPECT_EQ(shapes[1].points, QPolygonF({{10, 10}, {30, 10}, {20, 25}, {10, 10}}));
    // An open polyline with fill 1: filled as if closed, outline open.
    shapes = RecordGlyph(MakePoly(7, {{0, 0}, {40, 0}, {20, 30}}, ColorRGB(0, 0, 255), 1, 1, ColorRGB(255, 0, 0)));
    ASSERT_EQ(shapes.size(), 2u);
    // Type 7 keeps its three points, where type 6 above repeats the first as a fourth.
    EXPECT_EQ(shapes[1].points.size(), 3);
    // No points: nothing; one point: no visible line.
    EXPECT_TRUE(RecordGlyph(MakePoly(6, {})).empty());
    EXPECT_TRUE(RecordGlyph(MakePoly(7, {{5, 5}})).empty());
    // Curves draw nothing; a Bezier of 5 points uses its first 4, of 7 points all 7.
    EXPECT_TRUE(RecordGlyph(MakePoly<CCurve>(8, {{0, 0}, {10, 10}})).empty());
    // Each Bezier segment needs three points after the starting one, so usable counts are 4, 7 and
    // so on; the fifth point (99, 99) is dropped.
    shapes = RecordGlyph(MakePoly<CBezier>(9, {{0, 0}, {10, 20}, {20, 20}, {30, 0}, {99, 99}}));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].path.elementCount(), 4);
    EXPECT_EQ(shapes[0].path.elementAt(3).x, 30);
    shapes = RecordGlyph(MakePoly<CBezier>(9, {{0, 0}, {10, 20}, {20, 20}, {30, 0}, {40, 5}, {50, 5}, {60, 0}}));
    ASSERT_EQ(shapes.size(), 1u);
    // One start element plus three for each of the two segments.
    EXPECT_EQ(shapes[0].path.elementCount(), 7);
}

// Copying changes the class of some glyphs: a plain rectangle becomes a closed polygon and a
// Bezier becomes a CPolygon, while a rounded rectangle stays a rectangle.
TEST(SblPointSymbol, CopiesForTheLineRenderer) {
    CSummary src;
    // The corners are given in reverse on purpose: the copy must sort them to left 10, top 0,
    // right 50, bottom 40.
    src.glyphs.push_back(MakeRect(2, {50, 40, 10, 0}, ColorRGB(1, 2, 3), 2, 1, ColorRGB(4, 5, 6)));
    auto rr = MakeRect(4, {0, 0, 10, 10});
    rr->corner = QPoint(3, 3);
    src.glyphs.push_back(std::move(rr));
    src.glyphs.push_back(MakePoly<CBezier>(9, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    CSummary copy;
    src.CopyGlyphsTo(&copy);
    ASSERT_EQ(copy.glyphs.size(), 3u);
    const auto* quad = dynamic_cast<const CPolygon*>(copy.glyphs[0].get());
    // Checks the class and stops before quad is used as a null pointer.
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->graph_type, 6);
    // The corners run from the top-left along the top edge, then down and back.
    EXPECT_EQ(quad->points, (std::vector<QPoint>{{10, 0}, {50, 0}, {50, 40}, {10, 40}}));
    EXPECT_EQ(quad->fill_color, ColorRGB(4, 5, 6));
    // The corner size of (3, 3) is not carried over.
    EXPECT_EQ(static_cast<const CRectangle&>(*copy.glyphs[1]).corner, QPoint(0, 0));
    EXPECT_STREQ(copy.glyphs[2]->GetClassName(), "CPolygon");
    // The class no longer tells a Bezier from a polygon after the copy; graph_type is what still
    // does.
    EXPECT_EQ(copy.glyphs[2]->graph_type, 9);
    EXPECT_EQ(static_cast<const CPolygon&>(*copy.glyphs[2]).points.size(), 4u);
}
