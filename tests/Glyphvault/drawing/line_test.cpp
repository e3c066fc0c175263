// Line symbols: the walk along the polyline, straight, bent and last periods.
#include "GlyphTestUtil.h"
#include "RecordingPainter.h"
#include "SblLineDrawer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

using namespace gvtest;

namespace {

// A line glyph across the whole period at design height y.
std::unique_ptr<CGlyph> Stripe(int y, COLORREF c = ColorRGB(0, 0, 255)) { return MakeRect(1, {0, y, 200, y}, c, 1); }

std::unique_ptr<CSblLib> LibWith(std::vector<std::unique_ptr<CGlyph>> glyphs) {
    auto lib = std::make_unique<CSblLib>();
    auto s = MakeSummary(0);
    for (auto& g : glyphs) s->glyphs.push_back(std::move(g));
    lib->AddSymbol(std::move(s));
    return lib;
}

std::vector<RecordedShape> Walk(const std::unique_ptr<CSblLib>& lib, std::vector<QPoint> pts, float f1 = 2.0f, float f2 = 2.0f) {
    RecordingDevice dev;
    {
        QPainter p(&dev);
        EXPECT_EQ(lib->DrawSblLine(0, &p, pts.data(), static_cast<int>(pts.size()), f1, f2), 1);
    }
    return dev.shapes();
}

QPolygonF Poly(std::initializer_list<QPointF> pts) { return QPolygonF(pts); }

void ExpectPoints(const QPolygonF& got, const QPolygonF& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (int i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x(), want[i].x(), 1e-3) << what << " point " << i;
        EXPECT_NEAR(got[i].y(), want[i].y(), 1e-3) << what << " point " << i;
    }
}

bool AllFinite(const std::vector<RecordedShape>& shapes) {
    for (const auto& s : shapes)
        for (const QPointF& p : s.points)
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::fabs(p.x()) > 1e6 || std::fabs(p.y()) > 1e6)
                return false;
    return true;
}

}  // namespace

TEST(SblLineSymbol, CellsAndPeriod) {
    EXPECT_EQ(CSblLineDrawer::CellAlong(29, 1.0f), 1);
    EXPECT_EQ(CSblLineDrawer::CellAlong(30, 1.0f), 2);
    EXPECT_EQ(CSblLineDrawer::CellAlong(200, 2.0f), 20);
    EXPECT_EQ(CSblLineDrawer::CellAcross(100, 2.0f), 0);
    EXPECT_EQ(CSblLineDrawer::CellAcross(60, 2.0f), -4);
    EXPECT_EQ(CSblLineDrawer::CellAcross(140, 2.0f), 4);
}

TEST(SblLineSymbol, WorkedExampleSplitsThePeriods) {
    const auto lib = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(Stripe(100));
        return g;
    }());
    const auto shapes = Walk(lib, {{10, 50}, {50, 50}});
    ASSERT_EQ(shapes.size(), 2u);
    ExpectPoints(shapes[0].points, Poly({{10, 50}, {30, 50}}), "first period");
    ExpectPoints(shapes[1].points, Poly({{30, 50}, {50, 50}}), "whole period");
    // The symbol is left as it was: a second call draws the same.
    const auto again = Walk(lib, {{10, 50}, {50, 50}});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].points, shapes[1].points);
    // The default edge width of one unit replaces a width of 0.
    const auto thin = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(MakeRect(1, {0, 100, 200, 100}, ColorRGB(0, 0, 255), 0));
        return g;
    }());
    const auto t = Walk(thin, {{10, 50}, {50, 50}});
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].pen.width(), 1);
    EXPECT_EQ(t[0].pen.color(), QColor(0, 0, 255));
}

TEST(SblLineSymbol, PeriodCountsOnAStraightLine) {
    const auto lib = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(Stripe(60));
        return g;
    }());
    // Exactly one period: drawn straight; the point left over draws nothing.
    auto shapes = Walk(lib, {{0, 50}, {20, 50}});
    ASSERT_EQ(shapes.size(), 1u);
    ExpectPoints(shapes[0].points, Poly({{0, 46}, {20, 46}}), "one period");
    // 2.5 periods: first period, one whole period, and the half period cut at the end.
    shapes = Walk(lib, {{0, 50}, {50, 50}});
    ASSERT_EQ(shapes.size(), 3u);
    ExpectPoints(shapes[2].points, Poly({{40, 46}, {50, 46}}), "remainder");
    // Leftwards, positive v lies on the other side of the line.
    shapes = Walk(lib, {{50, 50}, {0, 50}});
    ASSERT_EQ(shapes.size(), 3u);
    ExpectPoints(shapes[0].points, Poly({{50, 54}, {30, 54}}), "leftwards");
}

TEST(SblLineSymbol, DegenerateInputDrawsNothing) {
    const auto lib = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(Stripe(60));
        g.push_back(MakeRect(5, {40, 60, 160, 140}, ColorRGB(0, 0, 255), 1, 1, ColorRGB(255, 0, 0)));
        return g;
    }());
    EXPECT_TRUE(Walk(lib, {{5, 5}}).empty());
    EXPECT_TRUE(Walk(lib, {{5, 5}, {5, 5}, {5, 5}}).empty());
    EXPECT_TRUE(Walk(lib, {{0, 0}, {100, 0}}, 0.0f).empty());
    EXPECT_TRUE(Walk(lib, {{0, 0}, {100, 0}}, -1.0f).empty());
    EXPECT_TRUE(Walk(lib, {{0, 0}, {100, 0}}, std::nanf("")).empty());
    EXPECT_TRUE(Walk(lib, {}).empty());
    // Consecutive equal points count once.
    EXPECT_EQ(Walk(lib, {{0, 50}, {0, 50}, {50, 50}, {50, 50}}).size(), Walk(lib, {{0, 50}, {50, 50}}).size());
    // A line exactly two periods long, then a turn: the whole period ends on the vertex and
    // the zero-length rest gives no direction to bend by.
    const auto shapes = Walk(lib, {{0, 50}, {40, 50}, {40, 90}, {0, 90}, {0, 51}});
    EXPECT_TRUE(AllFinite(shapes));
    EXPECT_FALSE(shapes.empty());
}

TEST(SblLineSymbol, VerticalAndNearVerticalLines) {
    const auto lib = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(Stripe(60));
        return g;
    }());
    // Downwards at x = 10: v = -4 lies at x + 4.
    auto down = Walk(lib, {{10, 0}, {10, 50}});
    ASSERT_EQ(down.size(), 3u);
    ExpectPoints(down[0].points, Poly({{14, 0}, {14, 20}}), "down");
    ExpectPoints(down[2].points, Poly({{14, 40}, {14, 50}}), "down remainder");
    auto up = Walk(lib, {{10, 50}, {10, 0}});
    ASSERT_EQ(up.size(), 3u);
    ExpectPoints(up[0].points, Poly({{6, 50}, {6, 30}}), "up");
    // At x <= 0 the sloped rule takes a 90 degree angle and gives the same picture.
    auto atZero = Walk(lib, {{0, 0}, {0, 50}});
    ASSERT_EQ(atZero.size(), down.size());
    for (std::size_t i = 0; i < down.size(); ++i)
        ExpectPoints(atZero[i].points, down[i].points.translated(-10, 0), "x = 0");
    auto negative = Walk(lib, {{-20, 0}, {-20, 50}});
    ASSERT_EQ(negative.size(), down.size());
    ExpectPoints(negative[1].points, Poly({{-16, 20}, {-16, 40}}), "x < 0");
    // Nearly vertical: every stroke runs beside the line, 4 units to its left going down.
    auto steep = Walk(lib, {{10, 0}, {11, 100}});
    ASSERT_EQ(steep.size(), 5u);
    for (const auto& s : steep) {
        ASSERT_EQ(s.points.size(), 2);
        for (const QPointF& p : s.points) {
            const double along = p.y() / 100.0;
            EXPECT_NEAR(p.x(), 10 + along + 4, 1.01);
        }
        EXPECT_NEAR(QLineF(s.points[0], s.points[1]).length(), 20, 1.5);
    }
}

TEST(SblLineSymbol, RightAngleTurnOnBothSides) {
    const auto lib = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(Stripe(60));   // v = -4: outer side of a right turn
        g.push_back(Stripe(140));  // v = +4: inner side
        return g;
    }());
    // East, then south: the second period bends around (30, 50).
    auto shapes = Walk(lib, {{0, 50}, {30, 50}, {30, 60}});
    ASSERT_EQ(shapes.size(), 4u);
    ExpectPoints(shapes[0].points, Poly({{0, 46}, {20, 46}}), "first, outer");
    ExpectPoints(shapes[1].points, Poly({{0, 54}, {20, 54}}), "first, inner");
    // Outer: start, three join points, end.
    ExpectPoints(shapes[2].points, Poly({{20, 46}, {30, 46}, {32, 47}, {34, 50}, {34, 60}}), "bent, outer");
    // Inner: a mitre point v * sqrt(2) from the vertex.
    ExpectPoints(shapes[3].points, Poly({{20, 54}, {26, 54}, {26, 60}}), "bent, inner");

    // East, then north: the sides change roles.
    shapes = Walk(lib, {{0, 50}, {30, 50}, {30, 40}});
    ASSERT_EQ(shapes.size(), 4u);
    ExpectPoints(shapes[2].points, Poly({{20, 46}, {26, 46}, {26, 40}}), "left turn, inner");
    ExpectPoints(shapes[3].points, Poly({{20, 54}, {30, 54}, {32, 52}, {34, 50}, {34, 40}}), "left turn, outer");
}

TEST(SblLineSymbol, SharpAndStraightVertices) {
    const auto lib = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(Stripe(60));
        g.push_back(Stripe(140));
        return g;
    }());
    // Turning back by about 174 degrees: the half angle at the vertex is below 0.08722 rad,
    // so the inner edge jumps straight from its start to its end.
    auto shapes = Walk(lib, {{0, 50}, {30, 50}, {20, 51}});
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[2].points.size(), 5);  // outer: three join points
    EXPECT_EQ(shapes[3].points.size(), 2);  // inner: no mitre point
    EXPECT_TRUE(AllFinite(shapes));
    // Straight on through a vertex: v < 0 gets three coincident points, v >= 0 one point.
    shapes = Walk(lib, {{0, 50}, {15, 50}, {35, 50}});
    ASSERT_EQ(shapes.size(), 4u);
    ExpectPoints(shapes[0].points, Poly({{0, 46}, {15, 46}, {15, 46}, {15, 46}, {20, 46}}), "straight, v < 0");
    ExpectPoints(shapes[1].points, Poly({{0, 54}, {15, 54}, {20, 54}}), "straight, v > 0");
}

TEST(SblLineSymbol, RemainderIsCutAtTheEnd) {
    const auto lib = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(Stripe(60));
        g.push_back(MakeRect(1, {120, 100, 180, 100}));  // u 12..18: beyond a 10-unit rest
        g.push_back(MakePoly(7, {{0, 100}, {100, 140}, {200, 100}}));
        return g;
    }());
    auto shapes = Walk(lib, {{0, 50}, {30, 50}});
    // First period: three glyphs; the rest of 10 units: the stripe cut at the end of the
    // line, and the polyline whose second edge begins right at the end (a cut of length 0).
    ASSERT_EQ(shapes.size(), 5u);
    ExpectPoints(shapes[3].points, Poly({{20, 46}, {30, 46}}), "stripe cut");
    ExpectPoints(shapes[4].points, Poly({{20, 50}, {30, 54}, {30, 54}, {30, 54}}), "polyline cut");
    // Around a corner in the rest: one point per vertex, and the cut point lies across the
    // last segment at the edge's offset.
    shapes = Walk(lib, {{0, 50}, {20, 50}, {25, 50}, {25, 60}});
    // The short line now starts inside the rest and is cut too.
    ASSERT_EQ(shapes.size(), 6u);
    ExpectPoints(shapes[3].points, Poly({{20, 46}, {27, 47}, {29, 60}}), "stripe around the corner");
    ExpectPoints(shapes[4].points, Poly({{25, 57}, {25, 60}}), "short line cut");
    ExpectPoints(shapes[5].points, Poly({{20, 50}, {23, 51}, {21, 55}, {21, 55}, {23, 60}}), "polyline, corner");
}

TEST(SblLineSymbol, FilledShapesAndEllipses) {
    const auto lib = LibWith([] {
        std::vector<std::unique_ptr<CGlyph>> g;
        g.push_back(MakeRect(2, {0, 60, 100, 140}, ColorRGB(0, 0, 255), 1, 1, ColorRGB(255, 0, 0)));
        g.push_back(MakeRect(5, {100, 60, 200, 140}, ColorRGB(0, 0, 255), 1, 0));
        return g;
    }());
    // 45 degrees: the ellipse turns with the line.
    auto shapes = Walk(lib, {{0, 0}, {14, 14}, {15, 15}});
    std::vector<const RecordedShape*> ellipses;
    for (const auto& s : shapes)
        if (s.kind == RecordedShape::Ellipse) ellipses.push_back(&s);
    ASSERT_FALSE(ellipses.empty());
    const QPointF unit = ellipses[0]->transform.map(QPointF(1, 0)) - ellipses[0]->transform.map(QPointF(0, 0));
    EXPECT_NEAR(std::atan2(unit.y(), unit.x()) * 180 / M_PI, 45, 1e-3);
    EXPECT_EQ(ellipses[0]->brush.style(), Qt::NoBrush);
    // The rectangle glyph (copied as a closed polygon) is filled and outlined.
    bool filled = false;
    for (const auto& s : shapes)
        if (s.kind == RecordedShape::Path && s.brush.color() == QColor(255, 0, 0)) filled = true;
    EXPECT_TRUE(filled);

    // Bent around a corner, the rectangle keeps its corners on the piece and its fill follows.
    shapes = Walk(lib, {{0, 50}, {10, 50}, {10, 60}});
    EXPECT_TRUE(AllFinite(shapes));

    // The painter's brush is the same before and after.
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setBrush(Qt::green);
    const QPoint line[] = {{0, 30}, {60, 30}};
    lib->DrawSblLine(0, &p, line, 2, 2.0f, 2.0f);
    EXPECT_EQ(p.brush().color(), QColor(Qt::green));
    p.end();
    // Pixels: the red fill lies across the line in the first half of each period.
    EXPECT_EQ(img.pixel(5, 30), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(5, 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(15, 30), qRgb(255, 255, 255));
}

TEST(SblLineSymbol, OnlyGlyphListsAreDrawnAlongLines) {
    CSblLib lib;
    lib.AddSymbol(MakeRaster(1, MakeBmp()));
    auto plain = std::make_unique<CSymbl>();
    plain->symbol_id = 2;
    lib.AddSymbol(std::move(plain));
    auto s = MakeSummary(3);
    s->glyphs.push_back(Stripe(100));
    lib.AddSymbol(std::move(s));
    RecordingDevice dev;
    QPainter p(&dev);
    const QPoint line[] = {{0, 10}, {45, 10}};
    COLORREF blue = ColorRGB(0, 0, 255);
    EXPECT_EQ(lib.DrawSblLine(1, &p, line, 2, 2.0f, 2.0f, blue, blue), 0);  // raster symbol
    EXPECT_EQ(lib.DrawSblLine(2, &p, line, 2, 2.0f, 2.0f, blue, blue), 0);  // kind 0, no glyph list
    EXPECT_EQ(lib.DrawSblLine(9, &p, line, 2, 2.0f, 2.0f, blue, blue), 0);  // unknown
    EXPECT_TRUE(dev.shapes().empty());
    EXPECT_EQ(lib.DrawSblLine(3, &p, line, 2, 2.0f, 2.0f, blue, blue), 1);
    EXPECT_EQ(dev.shapes().size(), 3u);
    EXPECT_EQ(blue, ColorRGB(0, 0, 255));
    EXPECT_EQ(lib.DrawSblLine(3, &p, nullptr, 5, 2.0f, 2.0f), 1);
    EXPECT_EQ(lib.DrawSblLine(3, &p, line, -1, 2.0f, 2.0f), 1);
    EXPECT_EQ(dev.shapes().size(), 3u);
}

TEST(SblLineSymbol, AffineMatrix) {
    CSblXForm xf;
    xf.Rotate(90, 10, 10);
    const QPointF p = xf.ToQTransform().map(QPointF(20, 10));
    EXPECT_NEAR(p.x(), 10, 1e-5);
    EXPECT_NEAR(p.y(), 20, 1e-5);
    xf.Rotate(-90, 10, 10);
    EXPECT_NEAR(xf.eM11, 1, 1e-6);
    EXPECT_NEAR(xf.eDx, 0, 1e-5);
    CSblXForm singular;
    singular.eM11 = 2;
    singular.eM12 = 4;
    singular.eM21 = 1;
    singular.eM22 = 2;
    CSblXForm keep;
    keep.Translate(3, 4);
    EXPECT_EQ(keep.Multiply(singular), 0);
    EXPECT_EQ(keep.eDx, 3);
    EXPECT_EQ(CSblLineDrawer::LiveCount(), 0);
}
