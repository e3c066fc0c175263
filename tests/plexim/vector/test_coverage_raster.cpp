// The layer's own antialiased drawing of filled polygons and one-pixel lines against QPainter's
// antialiased drawing of the same shapes, and the same pixels on every device over a canvas.
#include "CShapeList.h"
#include "PlxCoverageRaster.h"
#include "VectorTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// How far the own drawing may differ from QPainter's: by at most kMaxChannelDiff levels in any
// channel of any pixel; of the pixels either drawing touched, at most kMaxSlightShare by more
// than kSlight levels and at most kMaxVisibleShare by more than kFewLevels. (Measured: 10
// levels at most over a whole scene, 20 for a shape alone; 17% of the pixels by more than 2,
// 0.02% by more than 8 without dashes, 0.14% with them.)
constexpr int kMaxChannelDiff = 24;
constexpr int kSlight = 2;
constexpr double kMaxSlightShare = 0.2;
constexpr int kFewLevels = 8;
constexpr double kMaxVisibleShare = 0.002;
// Of a dashed shape's pixels, the share where a dash ends a pixel apart from the painter's.
constexpr double kMaxDashEndShare = 0.03;

struct Shape {
    std::vector<QPointF> pts;
    bool closed = true, oddEven = true, fill = true, line = true;
    QRgb fillColour = 0, lineColour = 0;
    Qt::PenStyle style = Qt::SolidLine;
};

// Random shapes over a 300 x 200 picture, some of them crossing its edges: small and large
// polygons, stars that cross themselves, open lines, solid and dashed lines of every pattern,
// opaque and translucent colours.
std::vector<Shape> Scene(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Shape> out;
    for (int i = 0; i < count; ++i) {
        Shape s;
        const double size = std::array<double, 4>{3, 12, 40, 160}[size_t(i % 4)] * (0.5 + u(rng));
        const QPointF c(-20 + u(rng) * 340, -20 + u(rng) * 240);
        const int n = 3 + int(u(rng) * 18);
        const bool star = i % 5 == 2;
        for (int k = 0; k < n; ++k) {
            // A star visits the points of a circle in long strides, crossing itself.
            const double a = 2 * M_PI * (star ? double(k * (n / 2 - (n % 2 ? 0 : 1))) / n : double(k) / n + 0.2 * u(rng));
            const double r = size * (star ? 1.0 : 0.4 + 0.6 * u(rng));
            s.pts.push_back(c + QPointF(r * std::cos(a), r * std::sin(a)));
        }
        s.closed = i % 7 != 3;
        s.oddEven = i % 3 != 1;
        s.fill = s.closed && i % 4 != 3;
        s.line = i % 4 != 0 || !s.fill;
        const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::SolidLine, Qt::DashLine, Qt::SolidLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
        s.style = styles[size_t(i) % 7];
        // The painter lays dashes out from where a line enters its device: dashed shapes stay
        // inside the picture (the view's devices reach past the pixels they keep for this).
        const QRectF box = QPolygonF(QList<QPointF>(s.pts.begin(), s.pts.end())).boundingRect();
        if (!QRectF(1, 1, 298, 198).contains(box)) s.style = Qt::SolidLine;
        const int fa = i % 3 == 0 ? 255 : 60 + int(u(rng) * 190), la = i % 5 == 0 ? 110 : 255;
        s.fillColour = qRgba(int(u(rng) * 255), int(u(rng) * 255), int(u(rng) * 255), fa);
        s.lineColour = qRgba(int(u(rng) * 255), int(u(rng) * 255), int(u(rng) * 255), la);
        out.push_back(std::move(s));
    }
    return out;
}

// The scene with a few shapes of too few points for an area or a line, and one on halves of a
// pixel and a negative zero.
std::vector<Shape> WithTinyShapes(std::vector<Shape> shapes) {
    Shape tiny;
    for (const std::vector<QPointF>& pts : {std::vector<QPointF>{QPointF(10.3, 10.7), QPointF(14.2, 11.1)}, std::vector<QPointF>{QPointF(20.5, 20.5)},
                                            std::vector<QPointF>{QPointF(-0.5, -0.25), QPointF(0.5, 0.75), QPointF(-0.0, 3.5)}}) {
        tiny.pts = pts;
        shapes.push_back(tiny);
    }
    return shapes;
}

// An outline of many short segments in every direction: a spiral inside the picture.
Shape Spiral(int segments, Qt::PenStyle style, bool closed) {
    Shape s;
    s.fill = false, s.closed = closed, s.style = style;
    s.lineColour = qRgb(20, 40, 200);
    for (int k = 0; k <= segments; ++k) {
        const double a = k * 0.11, r = 8 + 85.0 * k / segments;
        s.pts.emplace_back(150 + r * std::cos(a) * 1.4, 100 + r * std::sin(a));
    }
    return s;
}

QImage Blank(QImage::Format format = QImage::Format_RGB32) {
    QImage img(300, 200, format);
    img.fill(Qt::white);
    return img;
}

void DrawWithPainter(QImage& img, const Shape& s) {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (s.fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(s.fillColour));
        p.drawPolygon(s.pts.data(), int(s.pts.size()), s.oddEven ? Qt::OddEvenFill : Qt::WindingFill);
    }
    if (s.line) {
        p.setPen(QPen(QColor::fromRgba(s.lineColour), 0.0, s.style, Qt::FlatCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        if (s.closed) p.drawPolygon(s.pts.data(), int(s.pts.size()));
        else p.drawPolyline(s.pts.data(), int(s.pts.size()));
    }
}

void DrawOwn(QImage& img, const Shape& s, QPointF offset = QPointF(), const QRect& clip = QRect()) {
    QPainter p(&img);
    if (!clip.isNull()) p.setClipRect(clip); // device pixels
    p.translate(offset);
    const PlxCoverage::Target t = PlxCoverage::TargetOf(p);
    ASSERT_TRUE(t.valid);
    if (s.fill) PlxCoverage::FillPolygon(t, s.pts.data(), int(s.pts.size()), s.oddEven, s.fillColour);
    if (s.line)
        PlxCoverage::StrokeHairline(t, s.pts.data(), int(s.pts.size()), s.closed, s.lineColour, PlxCoverage::DashesOf(s.style));
}

struct Difference {
    int maxChannel = 0;
    int touched = 0, differing = 0, slight = 0, visible = 0;
};

Difference Compare(const QImage& a, const QImage& b, const QImage& blank) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y), p0 = blank.pixel(x, y);
            if (pa == p0 && pb == p0) continue;
            ++d.touched;
            const int diff = std::max({std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                                       std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb))});
            d.maxChannel = std::max(d.maxChannel, diff);
            d.differing += diff > 0;
            d.slight += diff > kSlight;
            d.visible += diff > kFewLevels;
        }
    return d;
}

class CoverageRaster : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApp(); }
};

// Each shape of a scene alone, then the whole scene, on both image formats the view and the
// exports draw on. A dash may end a pixel earlier or later than the painter's where its end
// falls on a pixel's edge: dashed shapes are held to the share of such pixels only.
TEST_F(CoverageRaster, MatchesPainterAntialiasingWithinTheBound) {
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        SCOPED_TRACE("format " + std::to_string(int(format)));
        const std::vector<Shape> scene = Scene(11, 80);
        const QImage blank = Blank(format);
        QImage ownAll = blank, qtAll = blank, ownSolid = blank, qtSolid = blank;
        int dashed = 0;
        for (size_t i = 0; i < scene.size(); ++i) {
            const Shape& s = scene[i];
            QImage own = blank, qt = blank;
            DrawOwn(own, s);
            DrawWithPainter(qt, s);
            DrawOwn(ownAll, s);
            DrawWithPainter(qtAll, s);
            const bool solid = !s.line || s.style == Qt::SolidLine;
            if (solid) {
                DrawOwn(ownSolid, s);
                DrawWithPainter(qtSolid, s);
            }
            const Difference d = Compare(own, qt, blank);
            SCOPED_TRACE("shape " + std::to_string(i));
            if (solid) EXPECT_LE(d.maxChannel, kMaxChannelDiff);
            else ++dashed;
            EXPECT_LE(d.visible, std::max(2, int(d.touched * (solid ? 5 * kMaxVisibleShare : kMaxDashEndShare))));
        }
        EXPECT_GE(dashed, 6) << "dashed lines are compared";
        const Difference all = Compare(ownAll, qtAll, blank), solid = Compare(ownSolid, qtSolid, blank);
        std::printf("format %d: max %d levels (%d without dashes); of %d pixels %d differ, %d by more than %d, %d by more than %d\n",
                    int(format), all.maxChannel, solid.maxChannel, all.touched, all.differing, all.slight, kSlight,
                    all.visible, kFewLevels);
        EXPECT_GT(all.touched, 20000) << "the scene covers much of the picture";
        EXPECT_LE(solid.maxChannel, kMaxChannelDiff);
        EXPECT_LE(double(all.slight), kMaxSlightShare * all.touched);
        EXPECT_LE(double(all.visible), kMaxVisibleShare * all.touched);
    }
}

// Solid lines of many segments (worked out in batches) follow the painter as short ones do,
// closed or open. (That they draw alike on every device, dashed too, is tested below.)
TEST_F(CoverageRaster, LinesOfManySegmentsMatchThePainter) {
    const QImage blank = Blank();
    for (int segments : {255, 256, 257, 700})
        for (bool closed : {false, true}) {
            const Shape s = Spiral(segments, Qt::SolidLine, closed);
            QImage own = blank, qt = blank;
            DrawOwn(own, s);
            DrawWithPainter(qt, s);
            const Difference d = Compare(own, qt, blank);
            SCOPED_TRACE(std::to_string(segments) + " segments" + (closed ? ", closed" : ""));
            EXPECT_GT(d.touched, segments);
            EXPECT_LE(d.maxChannel, kMaxChannelDiff);
            EXPECT_LE(d.visible, std::max(2, int(d.touched * 5 * kMaxVisibleShare)));
        }
}

// Fills alone follow the painter's coverage to a few levels, whatever the fill rule (4 in the
// optimised build, 5 in the sanitizer build).
TEST_F(CoverageRaster, FillsMatchThePainterToAFewLevels) {
    std::vector<Shape> scene = Scene(23, 60);
    const QImage blank = Blank();
    int touched = 0;
    for (Shape& s : scene) {
        if (!s.fill) continue;
        s.line = false;
        QImage own = blank, qt = blank;
        DrawOwn(own, s);
        DrawWithPainter(qt, s);
        const Difference d = Compare(own, qt, blank);
        EXPECT_LE(d.maxChannel, 6);
        touched += d.touched;
    }
    EXPECT_GT(touched, 10000);
}

// A device over part of the canvas, at any whole-pixel offset and behind any clip, draws the
// pixels it keeps exactly as one device over the whole canvas does: bands drawn by different
// threads join without a seam.
TEST_F(CoverageRaster, EveryDeviceDrawsTheSamePixels) {
    std::vector<Shape> scene = Scene(5, 60);
    // Lines of many segments too: a device's clip leaves out other segments of them.
    for (Qt::PenStyle style : {Qt::SolidLine, Qt::DashLine, Qt::DashDotDotLine}) scene.push_back(Spiral(700, style, style == Qt::DashLine));
    QImage whole = Blank();
    for (const Shape& s : scene) DrawOwn(whole, s);
    struct Device {
        QPoint origin; // the canvas point at the device's corner
        QSize size;
        QRect clip; // device pixels; null: none
    };
    const Device devices[] = {
        {QPoint(0, 0), QSize(300, 37), QRect()},
        {QPoint(0, 37), QSize(300, 51), QRect(0, 0, 300, 51)},
        {QPoint(-40, 60), QSize(400, 140), QRect(40, 20, 173, 48)},
        {QPoint(120, 90), QSize(64, 64), QRect(3, 5, 50, 41)},
        {QPoint(250, -10), QSize(90, 240), QRect(0, 10, 50, 200)},
    };
    for (const Device& d : devices) {
        QImage part(d.size, QImage::Format_RGB32);
        part.fill(Qt::white);
        for (const Shape& s : scene) DrawOwn(part, s, -QPointF(d.origin), d.clip);
        const QRect kept = (d.clip.isNull() ? part.rect() : d.clip).intersected(whole.rect().translated(-d.origin));
        int compared = 0, same = 0;
        for (int y = kept.top(); y <= kept.bottom(); ++y)
            for (int x = kept.left(); x <= kept.right(); ++x, ++compared)
                same += part.pixel(x, y) == whole.pixel(x + d.origin.x(), y + d.origin.y());
        EXPECT_GT(compared, 1000);
        EXPECT_EQ(same, compared) << "device at " << d.origin.x() << "," << d.origin.y();
        // Nothing outside the clip.
        if (!d.clip.isNull())
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    if (!d.clip.contains(x, y)) {
                        ASSERT_EQ(part.pixel(x, y), qRgb(255, 255, 255));
                    }
    }
}

// A one-pixel line blends the two pixels it shares each step between together where both lie
// within the clip and one at a time where the clip cuts between them: over translucent pixels
// of every level, with opaque and translucent colours, solid and dashed, both give the same
// pixels. The line drawn once equals the line drawn row by row (flat steps then go one pixel at
// a time) and column by column (steep ones do).
TEST_F(CoverageRaster, LinesBlendAsThroughEveryClip) {
    std::vector<Shape> lines = Scene(17, 40);
    for (Qt::PenStyle style : {Qt::SolidLine, Qt::DashDotLine}) lines.push_back(Spiral(300, style, false));
    std::mt19937 rng(5);
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].fill = false, lines[i].line = true;
        if (i % 3 == 1) lines[i].lineColour = (lines[i].lineColour & 0xFFFFFF) | (QRgb(20 + rng() % 230) << 24);
    }
    QImage ground(300, 200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ground.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(ground.scanLine(y));
        for (int x = 0; x < ground.width(); ++x) {
            // Premultiplied: no channel above the alpha.
            const int a = int(rng() % 256);
            auto level = [&] { return int(rng() % uint32_t(a + 1)); };
            const int r = level(), g = level(), b = level();
            row[x] = qRgba(r, g, b, a);
        }
    }
    auto draw = [&](QImage& img, const QRect& clip) {
        for (const Shape& s : lines) DrawOwn(img, s, QPointF(), clip);
    };
    QImage once = ground.copy();
    draw(once, QRect());
    ASSERT_NE(once, ground);
    QImage byRows = ground.copy(), byColumns = ground.copy();
    for (int y = 0; y < ground.height(); ++y) draw(byRows, QRect(0, y, ground.width(), 1));
    for (int x = 0; x < ground.width(); ++x) draw(byColumns, QRect(x, 0, 1, ground.height()));
    EXPECT_EQ(byRows, once);
    EXPECT_EQ(byColumns, once);
}

// A path's area and solid outline drawn in one call are the fill and then the line drawn by
// their own calls, pixel for pixel: shapes crossing the picture's edges, behind a clip, at an
// offset, translucent, with either colour invisible, too few points for an area or a line.
TEST_F(CoverageRaster, FillAndLineTogetherAsEachAlone) {
    const std::vector<Shape> shapes = WithTinyShapes(Scene(9, 40));
    struct Case {
        const char* name;
        QPointF offset;
        QRect clip;
        QImage::Format format;
        bool noFill, noLine; // the colour made fully transparent
    };
    const Case cases[] = {
        {"whole picture", QPointF(), QRect(), QImage::Format_RGB32, false, false},
        {"offset and clipped", QPointF(-37, 23), QRect(30, 20, 190, 120), QImage::Format_ARGB32_Premultiplied, false, false},
        {"no fill colour", QPointF(), QRect(), QImage::Format_RGB32, true, false},
        {"no line colour", QPointF(5, -5), QRect(), QImage::Format_ARGB32_Premultiplied, false, true},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            Shape s = shapes[i];
            if (c.noFill) s.fillColour &= 0x00ffffff;
            if (c.noLine) s.lineColour &= 0x00ffffff;
            QImage separate = Blank(c.format), together = Blank(c.format);
            {
                QPainter p(&separate);
                if (!c.clip.isNull()) p.setClipRect(c.clip);
                p.translate(c.offset);
                const PlxCoverage::Target t = PlxCoverage::TargetOf(p);
                ASSERT_TRUE(t.valid);
                PlxCoverage::FillPolygon(t, s.pts.data(), int(s.pts.size()), s.oddEven, s.fillColour);
                PlxCoverage::StrokeHairline(t, s.pts.data(), int(s.pts.size()), s.closed, s.lineColour);
            }
            {
                QPainter p(&together);
                if (!c.clip.isNull()) p.setClipRect(c.clip);
                p.translate(c.offset);
                const PlxCoverage::Target t = PlxCoverage::TargetOf(p);
                PlxCoverage::FillAndStrokeHairline(t, s.pts.data(), int(s.pts.size()), s.oddEven, s.fillColour, s.closed, s.lineColour);
            }
            ASSERT_EQ(together, separate) << c.name << ", shape " << i;
        }
    }
}

// Points made ready once (checked, moved onto the pixels and bounded in one pass) draw exactly
// as the same points handed to each call, whatever the translation, clip and format; on a
// target of another translation they draw nothing.
TEST_F(CoverageRaster, PreparedPointsDrawAsThePointsThemselves) {
    const std::vector<Shape> shapes = WithTinyShapes(Scene(13, 60));
    struct Case {
        const char* name;
        QPointF offset;
        QRect clip;
        QImage::Format format;
    };
    const Case cases[] = {
        {"whole picture", QPointF(), QRect(), QImage::Format_RGB32},
        {"offset and clipped", QPointF(-37, 23), QRect(30, 20, 190, 120), QImage::Format_ARGB32_Premultiplied},
        {"fractional offset", QPointF(0.37, -0.5), QRect(), QImage::Format_RGB32},
    };
    PlxCoverage::Points prepared;
    for (const Case& c : cases) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            const Shape& s = shapes[i];
            const int n = int(s.pts.size());
            const PlxCoverage::Dashes dashes = PlxCoverage::DashesOf(s.style);
            QImage direct = Blank(c.format), ready = Blank(c.format), directBoth = Blank(c.format), readyBoth = Blank(c.format);
            auto draw = [&](QImage& img, const std::function<void(const PlxCoverage::Target&)>& f) {
                QPainter p(&img);
                if (!c.clip.isNull()) p.setClipRect(c.clip);
                p.translate(c.offset);
                const PlxCoverage::Target t = PlxCoverage::TargetOf(p);
                ASSERT_TRUE(t.valid);
                f(t);
            };
            draw(direct, [&](const PlxCoverage::Target& t) {
                PlxCoverage::FillPolygon(t, s.pts.data(), n, s.oddEven, s.fillColour);
                PlxCoverage::StrokeHairline(t, s.pts.data(), n, s.closed, s.lineColour, dashes);
            });
            draw(ready, [&](const PlxCoverage::Target& t) {
                ASSERT_TRUE(prepared.Prepare(t, s.pts.data(), n)) << c.name << ", shape " << i;
                EXPECT_EQ(prepared.Count(), n);
                PlxCoverage::FillPolygon(t, prepared, s.oddEven, s.fillColour);
                PlxCoverage::StrokeHairline(t, prepared, s.closed, s.lineColour, dashes);
            });
            draw(directBoth, [&](const PlxCoverage::Target& t) {
                PlxCoverage::FillAndStrokeHairline(t, s.pts.data(), n, s.oddEven, s.fillColour, s.closed, s.lineColour);
            });
            draw(readyBoth, [&](const PlxCoverage::Target& t) {
                ASSERT_TRUE(prepared.Prepare(t, s.pts.data(), n));
                PlxCoverage::FillAndStrokeHairline(t, prepared, s.oddEven, s.fillColour, s.closed, s.lineColour);
            });
            ASSERT_EQ(ready, direct) << c.name << ", shape " << i;
            ASSERT_EQ(readyBoth, directBoth) << c.name << ", shape " << i;
        }
    }
    // Made for one translation, drawn on another: nothing.
    QImage img = Blank();
    QPainter p(&img);
    const PlxCoverage::Target t = PlxCoverage::TargetOf(p);
    ASSERT_TRUE(prepared.Prepare(t, shapes[0].pts.data(), int(shapes[0].pts.size())));
    p.translate(3, 0);
    const PlxCoverage::Target moved = PlxCoverage::TargetOf(p);
    PlxCoverage::FillAndStrokeHairline(moved, prepared, true, qRgb(0, 0, 0), true, qRgb(0, 0, 0));
    PlxCoverage::StrokeHairline(moved, prepared, true, qRgb(0, 0, 0));
    PlxCoverage::FillPolygon(moved, prepared, true, qRgb(0, 0, 0));
    p.end();
    EXPECT_EQ(img, Blank());
}

// Only a painter whose drawing lands unchanged in an image of a format written here gives a
// target; anything else leaves the drawing to the painter.
TEST_F(CoverageRaster, TargetOnlyForPlainPaintersOnImages) {
    struct Case {
        const char* name;
        QImage::Format format;
        std::function<void(QPainter&)> setup;
        bool valid;
    };
    const Case cases[] = {
        {"RGB32", QImage::Format_RGB32, [](QPainter&) {}, true},
        {"premultiplied ARGB32", QImage::Format_ARGB32_Premultiplied, [](QPainter&) {}, true},
        {"whole-pixel translation and clip", QImage::Format_RGB32, [](QPainter& p) { p.translate(-7, 12); p.setClipRect(3, 4, 50, 60); }, true},
        {"fractional translation", QImage::Format_RGB32, [](QPainter& p) { p.translate(0.5, 0); }, true},
        {"fractional translation and clip", QImage::Format_RGB32, [](QPainter& p) { p.translate(0.5, 0); p.setClipRect(3, 4, 50, 60); }, false},
        {"ARGB32 not premultiplied", QImage::Format_ARGB32, [](QPainter&) {}, false},
        {"grey image", QImage::Format_Grayscale8, [](QPainter&) {}, false},
        {"scaled", QImage::Format_RGB32, [](QPainter& p) { p.scale(2, 2); }, false},
        {"rotated", QImage::Format_RGB32, [](QPainter& p) { p.rotate(10); }, false},
        {"two clip rectangles", QImage::Format_RGB32, [](QPainter& p) { p.setClipRegion(QRegion(0, 0, 10, 10) + QRegion(50, 50, 10, 10)); }, false},
        {"half opacity", QImage::Format_RGB32, [](QPainter& p) { p.setOpacity(0.5); }, false},
        {"composition mode", QImage::Format_RGB32, [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }, false},
    };
    for (const Case& c : cases) {
        QImage img(100, 100, c.format);
        img.fill(Qt::white);
        QPainter p(&img);
        c.setup(p);
        EXPECT_EQ(PlxCoverage::TargetOf(p).valid, c.valid) << c.name;
        PlxCoverage::Target scratch;
        EXPECT_EQ(PlxCoverage::Current(p, scratch) != nullptr, c.valid) << c.name << ", a path drawn on its own";
        // Within a scope, the same answer for the painter, and none once its state changed.
        PlxCoverage::Scope scope(p);
        EXPECT_EQ(PlxCoverage::Current(p) != nullptr, c.valid) << c.name;
        p.translate(1, 0);
        EXPECT_EQ(PlxCoverage::Current(p), nullptr) << c.name;
    }
    QImage other(10, 10, QImage::Format_RGB32);
    QPainter op(&other);
    EXPECT_EQ(PlxCoverage::Current(op), nullptr) << "a painter outside any scope";
}

// Paths the painter would draw as well: degenerate, far away, huge, not finite. None crashes,
// none draws outside its clip, and the unsuitable ones are told apart.
TEST_F(CoverageRaster, AwkwardPolygonsDrawSafely) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<QPointF> pts;
        bool suits;
    };
    std::vector<QPointF> many, most;
    for (int i = 0; i <= PlxCoverage::kMaxPoints; ++i) many.emplace_back(20 + 10 * std::cos(i * 0.01), 20 + 10 * std::sin(i * 0.013));
    most.assign(many.begin(), many.end() - 1);
    const std::vector<Case> cases = {
        {"one point", {{5, 5}}, true},
        {"two equal points", {{5, 5}, {5, 5}}, true},
        {"a line there and back", {{5, 5}, {50, 30}, {5, 5}}, true},
        {"all on one spot", {{20.25, 20.75}, {20.25, 20.75}, {20.25, 20.75}}, true},
        {"far outside the image", {{-1e6, -1e6}, {-1e6 + 50, -1e6}, {-1e6, -1e6 + 50}}, true},
        {"across the image's corner", {{-500, -500}, {300, -500}, {-500, 300}}, true},
        {"wider than drawn here", {{0, 0}, {2000, 0}, {0, 10}}, false},
        {"not finite", {{0, 0}, {nan, 0}, {0, 10}}, false},
        {"as many points as drawn here, on a few pixels", most, true},
        {"more points than drawn here", many, false},
        {"beyond exact coordinates", {{1e12, 0}, {1e12 + 5, 0}, {1e12, 5}}, false},
        {"exactly as wide and tall as drawn here", {{-3, 7}, {1021, 7}, {-3, 1031}}, true},
        {"a little wider than drawn here", {{-3, 7}, {1021.001, 7}, {-3, 10}}, false},
        {"a little taller than drawn here", {{-3, 7}, {5, 7}, {-3, 1031.001}}, false},
        {"not finite first", {{nan, 0}, {5, 0}, {0, 10}}, false},
        {"infinite last", {{0, 0}, {5, 0}, {0, std::numeric_limits<double>::infinity()}}, false},
        {"no points", {}, false},
    };
    PlxCoverage::Points prepared;
    for (const Case& c : cases) {
        EXPECT_EQ(PlxCoverage::Suits(c.pts.data(), int(c.pts.size())), c.suits) << c.name;
        {
            // Points made ready in one pass are checked alike.
            QImage img(8, 8, QImage::Format_RGB32);
            QPainter p(&img);
            p.translate(-2, 3);
            EXPECT_EQ(prepared.Prepare(PlxCoverage::TargetOf(p), c.pts.data(), int(c.pts.size())), c.suits) << c.name;
        }
        if (!c.suits) continue;
        QImage img(60, 60, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setClipRect(10, 10, 30, 30);
        const PlxCoverage::Target t = PlxCoverage::TargetOf(p);
        ASSERT_TRUE(t.valid);
        for (bool oddEven : {true, false}) PlxCoverage::FillPolygon(t, c.pts.data(), int(c.pts.size()), oddEven, qRgb(0, 0, 0));
        for (bool closed : {true, false}) PlxCoverage::StrokeHairline(t, c.pts.data(), int(c.pts.size()), closed, qRgb(0, 0, 0));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if (!QRect(10, 10, 30, 30).contains(x, y)) {
                    ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255)) << c.name;
                }
    }
}

// Through the layer: paths drawn on an image the layer writes itself look as the painter draws
// them on an image it does not (unpremultiplied ARGB), with the outline over the fill, hatched
// fills and dashed lines still the painter's, and translucent colours.
TEST_F(CoverageRaster, LayerDrawingLooksAsThePainters) {
    CShapeList l;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 60; ++i) {
        std::vector<LFPOINT> pts;
        // Inside the picture: the painter lays dashes out from where a line enters it.
        const double cx = 40 + u(rng) * 120, cy = 40 + u(rng) * 120, r = 3 + u(rng) * 30;
        for (int k = 0; k < 8; ++k) pts.push_back(P(cx + r * std::cos(k * 0.8 + u(rng)), cy + r * std::sin(k * 0.8)));
        CBezierVector* v = MakePolyPath(pts, i % 3 != 0, i % 2 ? kFillSolid : (i % 4 == 0 ? 3 : kFillNone));
        v->ChangeAttr().style = i % 5 == 0 ? 1 : 0;
        v->ChangeAttr().fill = ColorRGB(40 + i * 3, 200 - i * 2, 90);
        v->ChangeAttr().line = ColorRGB(i * 4, 30, 160);
        v->ChangeAttr().transparency = i % 7 == 0 ? 100 : 0;
        l.AddTail(v);
    }
    auto render = [&](QImage::Format format) {
        QImage img(200, 200, format);
        img.fill(Qt::white);
        QPainter p(&img);
        PlxDrawContext dc;
        dc.zoom = 1.0;
        dc.antialias = true;
        l.Draw(p, dc);
        p.end();
        return img.convertToFormat(QImage::Format_RGB32);
    };
    const QImage own = render(QImage::Format_RGB32), qt = render(QImage::Format_ARGB32);
    const QImage blank = Blank().copy(0, 0, 200, 200);
    const Difference d = Compare(own, qt, blank);
    std::printf("layer: max %d levels; of %d pixels %d differ, %d by more than %d, %d by more than %d\n", d.maxChannel,
                d.touched, d.differing, d.slight, kSlight, d.visible, kFewLevels);
    EXPECT_GT(d.touched, 5000);
    EXPECT_LE(double(d.slight), kMaxSlightShare * d.touched);
    EXPECT_LE(double(d.visible), kMaxDashEndShare / 4 * d.touched);
    EXPECT_GT(d.differing, 0) << "the layer drew through its own rasteriser";
}

} // namespace
