// The navigator's arithmetic: zoom steps, typed percentages, slider and thumb, the overview's fit,
// the view rectangle and the scroll position a point of the overview asks for.
#include "navigation/NavigatorMath.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace navmath;

namespace {

TEST(NavigatorZoom, ButtonSteps) {
    struct Case {
        double zoom, in, out;
    };
    const Case cases[] = {
        {1.0, 2.0, 0.5},   {2.0, 3.0, 1.0},    {3.0, 4.0, 2.0},     {2.5, 3.0, 2.0},      {1.5, 2.0, 1.0},
        {7.0, 8.0, 6.0},   {7.5, 8.0, 7.0},    {8.0, 8.0, 7.0},     {0.5, 1.0, 0.25},     {0.3, 0.5, 0.25},
        {0.75, 1.0, 0.5},  {0.25, 0.5, 0.125}, {0.125, 0.25, 0.0625}, {0.0001, 0.0001220703125, 0.0001},
        {0.00015, 0.0001220703125 * 2, 0.0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_DOUBLE_EQ(ZoomInStep(c.zoom), c.in);
        EXPECT_DOUBLE_EQ(ZoomOutStep(c.zoom), c.out);
    }
    // From 100 % in: 200 %, 300 % .. 800 %, then it stays; out: 50 %, 25 %, 12.5 % ..
    double z = 1.0;
    for (double expected : {2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 8.0})
        EXPECT_DOUBLE_EQ(z = ZoomInStep(z), expected);
    z = 1.0;
    for (double expected : {0.5, 0.25, 0.125, 0.0625, 0.03125})
        EXPECT_DOUBLE_EQ(z = ZoomOutStep(z), expected);
    // Nothing usable: the steps still give a zoom, never a NaN.
    EXPECT_DOUBLE_EQ(ZoomInStep(0.0), 1.0);
    EXPECT_DOUBLE_EQ(ZoomInStep(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_DOUBLE_EQ(ZoomOutStep(0.0), 0.0001);
}

TEST(NavigatorZoom, TypedPercentages) {
    struct Case {
        const char16_t* text;
        double zoom;
    };
    const Case cases[] = {
        {u"100.00%", 1.0}, {u"150%", 1.5},   {u"150", 1.5},    {u" 75.5", 0.755}, {u"+50", 0.5},
        {u"5000", 8.0},    {u"800.01", 8.0}, {u"1e2", 1.0},    {u"1e999", 8.0},   {u"inf", 8.0},
        {u"abc", 0.0001},  {u"", 0.0001},    {u"0", 0.0001},   {u"-20", 0.0001},  {u"--5", 0.0001},
        {u"nan", 0.0001},  {u"0.005", 0.0001}, {u"100,5", 1.0}, {u"12.5.3", 0.125}, {u"\uff11\uff10\uff10", 0.0001},
        {u"25 %", 0.25},   {u"+-3", 0.0001},
        // Too small for a double: read as 0, so the smallest zoom; too large: the largest.
        {u"1e-400", 0.0001}, {u"0.0000001e-320", 0.0001}, {u"-1e-400", 0.0001}, {u"123456e-330", 0.0001},
        {u"0.001e312", 8.0}, {u"1e400%", 8.0}, {u"1e-99999999999999999999", 0.0001},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_DOUBLE_EQ(ParsePercent(text), c.zoom);
    }
}

TEST(NavigatorZoom, PercentReadAndWrittenWithTheCLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(ParsePercent(QStringLiteral("150.5")), 1.505);
    EXPECT_EQ(PercentText(1.0), QStringLiteral("100.00%"));
    EXPECT_EQ(PercentText(0.125), QStringLiteral("12.50%"));
    EXPECT_EQ(PercentText(0.05), QStringLiteral(" 5.00%"));
    EXPECT_EQ(PercentText(8.0), QStringLiteral("800.00%"));
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

TEST(NavigatorSlider, PositionsAndThumb) {
    struct Case {
        int x;
        double zoom;
    };
    const Case track[] = {{-5, 0.0}, {7, 0.0}, {8, 0.025}, {27, 0.5}, {46, 0.975}, {47, 1.0},
                          {48, 1.25}, {50, 1.75}, {60, 4.25}, {75, 8.0}, {76, 8.0}, {500, 8.0}};
    for (const Case& c : track) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(SliderZoomAt(c.x), c.zoom);
    }
    struct Thumb {
        double zoom;
        int centre;
    };
    const Thumb thumbs[] = {{0.0, 7},  {0.0125, 7}, {0.025, 8}, {0.5, 27},  {0.99, 46},
                            {1.0, 47}, {1.25, 48},  {2.0, 51},  {4.0, 59},  {8.0, 75},
                            {20.0, 75}, {-1.0, 7},  {std::numeric_limits<double>::quiet_NaN(), 7}};
    for (const Thumb& t : thumbs) {
        SCOPED_TRACE(t.zoom);
        EXPECT_EQ(ThumbCentre(t.zoom), t.centre);
        EXPECT_EQ(ThumbRect(t.zoom), QRect(t.centre - 6, 5, 12, 8));
    }
    // Zoom 1 sits where the thumb starts: (41, 5, 53, 13).
    EXPECT_EQ(ThumbRect(1.0), QRect(QPoint(41, 5), QPoint(52, 12)));
}

TEST(NavigatorOverview, FitTable) {
    struct Case {
        QSize canvas, box;
        double scale;
        QPoint offset;
        QSize drawn;
    };
    const QSize box(165, 81);
    const Case cases[] = {
        // Smaller both ways: 1:1, centred.
        {{100, 50}, box, 1.0, {32, 15}, {100, 50}},
        {{164, 80}, box, 1.0, {0, 0}, {164, 80}},
        // Wider than the box: fills the width.
        {{1650, 81}, box, 0.1, {0, 36}, {165, 9}},
        {{165, 10}, box, 1.0, {0, 35}, {165, 11}},
        // Taller: fills the height.
        {{791, 718}, box, 81.0 / 718.0, {37, 0}, {91, 81}},
        {{10, 810}, box, 0.1, {82, 0}, {1, 81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.canvas.width()) + "x" + std::to_string(c.canvas.height()));
        const Fit f = FitOverview(c.canvas, c.box);
        EXPECT_DOUBLE_EQ(f.scale, c.scale);
        EXPECT_EQ(f.offset, c.offset);
        EXPECT_EQ(f.drawn, c.drawn);
    }
    // Zero and negative sizes: nothing drawn.
    for (auto [canvas, b] : {std::pair{QSize(0, 50), box}, {QSize(50, 0), box}, {QSize(-3, 50), box},
                             {QSize(100, 50), QSize(0, 81)}, {QSize(100, 50), QSize(165, -1)}}) {
        const Fit f = FitOverview(canvas, b);
        EXPECT_TRUE(f.IsEmpty());
        EXPECT_EQ(f.scale, 0.0);
    }
}

TEST(NavigatorOverview, ViewRectangleAndScrolling) {
    const QSize box(165, 81);
    const Fit fit = FitOverview(QSize(1000, 500), box);
    ASSERT_EQ(fit.offset, QPoint(1, 0));
    ASSERT_EQ(fit.drawn, QSize(163, 81));
    const ViewState view{QSize(400, 300), 1.0, QSize(1000, 500)};
    struct Case {
        QPoint at;
        QRect rect;
    };
    const Case cases[] = {
        {{80, 40}, FromEdges(47, 15, 112, 64)},
        {{0, 0}, FromEdges(0, 0, 65, 48)},       // pushed back in at the top left
        {{163, 81}, FromEdges(97, 32, 163, 81)}, // and at the bottom right
        {{-50, 200}, FromEdges(0, 32, 65, 81)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x()) + "," + std::to_string(c.at.y()));
        EXPECT_EQ(PlaceViewRect(c.at, fit, view), c.rect);
    }
    // The whole zoomed canvas fits in the view: the rectangle is the whole overview, and a
    // press asks for no scrolling.
    const ViewState small{QSize(400, 300), 0.25, QSize(1000, 500)};
    EXPECT_EQ(PlaceViewRect({80, 40}, fit, small), FromEdges(0, 0, 163, 81));
    EXPECT_FALSE(ScrollTarget({80, 40}, fit, box, small));

    EXPECT_EQ(ScrollTarget({80, 40}, fit, box, view), QPoint(290, 96));
    // Fits in height only: no vertical scrolling.
    const ViewState half{QSize(400, 300), 0.5, QSize(1000, 500)};
    EXPECT_EQ(ScrollTarget({80, 40}, fit, box, half), QPoint(45, 0));

    // From the scroll position back to the overview point of the view's centre.
    EXPECT_EQ(ViewCentreOnImage({290, 96}, fit, view), QPoint(79, 39));
    EXPECT_EQ(ViewCentreOnImage({0, 0}, fit, view), QPoint(32, 24));

    // Nothing valid: no rectangle, no scrolling.
    for (const ViewState& bad : {ViewState{QSize(0, 300), 1.0, QSize(1000, 500)},
                                 ViewState{QSize(400, 300), 0.0, QSize(1000, 500)},
                                 ViewState{QSize(400, 300), std::numeric_limits<double>::quiet_NaN(), QSize(1000, 500)},
                                 ViewState{QSize(400, 300), 1.0, QSize(0, 0)}}) {
        EXPECT_TRUE(PlaceViewRect({80, 40}, fit, bad).isNull());
        EXPECT_FALSE(ScrollTarget({80, 40}, fit, box, bad));
        EXPECT_FALSE(ViewCentreOnImage({0, 0}, fit, bad));
    }
    EXPECT_TRUE(PlaceViewRect({80, 40}, Fit(), view).isNull());
}

TEST(NavigatorOverview, RectangleAsDrawn) {
    const Fit wide = FitOverview(QSize(1000, 500), QSize(165, 81));
    EXPECT_EQ(ShownViewRect(FromEdges(97, 32, 170, 90), wide), FromEdges(97, 32, 163, 81));
    EXPECT_EQ(ShownViewRect(FromEdges(10, 5, 40, 30), wide), FromEdges(10, 5, 40, 30));
    EXPECT_TRUE(ShownViewRect(QRect(), wide).isNull());
    EXPECT_TRUE(ShownViewRect(FromEdges(-20, -20, 0, 10), wide).isNull());
    // A canvas smaller than the box: the rectangle starts at the image's top-left corner.
    const Fit small = FitOverview(QSize(100, 50), QSize(165, 81));
    EXPECT_EQ(ShownViewRect(FromEdges(5, 5, 100, 50), small), FromEdges(0, 0, 100, 50));
}

} // namespace
