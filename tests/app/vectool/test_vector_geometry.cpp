// Unit conversions, rectangle scaling and the geometry services of the vector-editing
// controller, as tables.
#include "VectorToolFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One row tests both directions, but widthIn is chosen independently of width: in {0, 96, 4, 300,
// 150, 2} four pixels become 300, while the way back starts from 150.
struct UnitCase {
    unsigned unit;
    int dpi;
    int pixels;  // value given to PixelsToLineWidth
    int width;   // its result
    int widthIn; // value given to LineWidthToPixels
    int pixOut;  // its result
};

TEST(VectorToolUnits, BothDirectionsForEveryUnitAt96And120Dpi) {
    // In these rows only unit 0 depends on the resolution: a pixel is 7200 / dpi, so 75 at 96 dpi
    // and 60 at 120. Conversion to a width drops the fraction, but the way back rounds to nearest:
    // 150 at 120 dpi is 2.5 pixels and gives 3. Negative widths give 0 pixels, though negative
    // pixel counts keep their sign.
    const UnitCase cases[] = {
        {0, 96, 1, 75, 75, 1},    {0, 96, 4, 300, 150, 2},   {0, 96, -3, -225, 112, 1},
        {0, 120, 1, 60, 60, 1},   {0, 120, 4, 240, 150, 3},  {0, 120, -3, -180, 90, 2},
        {1, 96, 3, 15, 5, 1},     {1, 120, 7, 35, 12, 2},    {1, 96, -3, -15, -5, 0},
        {2, 96, 2, 200, 70, 1},   {2, 120, -1, -100, -70, 0}, {2, 96, 0, 0, 149, 1},
        {3, 96, 1, 2, 100, 35},   {3, 120, 10, 28, 300, 106}, {3, 96, -10, -28, -1, 0},
        {4, 96, 1, 7, 100, 14},   {4, 120, 10, 72, 36, 5},   {4, 96, -5, -36, 4, 1},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " at " << c.dpi << " dpi");
        bool ok = false;
        EXPECT_EQ(CVectorTool::PixelsToLineWidthAt(c.pixels, c.unit, c.dpi, &ok), c.width);
        EXPECT_TRUE(ok);
        EXPECT_EQ(CVectorTool::LineWidthToPixelsAt(c.widthIn, c.unit, c.dpi, &ok), c.pixOut);
        EXPECT_TRUE(ok);
    }
}

TEST(VectorToolUnits, ScreenUnitUsesTheViewsResolutionAndAnUnknownUnitShowsMessage98) {
    VectorToolRig rig;
    rig.view.dpi = 120;
    EXPECT_EQ(rig.tool->PixelsToLineWidth(1, 0), 60);
    EXPECT_EQ(rig.tool->LineWidthToPixels(60, 0), 1);
    rig.view.dpi = 96;
    EXPECT_EQ(rig.tool->PixelsToLineWidth(1, 0), 75);
    EXPECT_TRUE(rig.messages.ids.empty());
    EXPECT_EQ(rig.tool->PixelsToLineWidth(3, 5), 0);
    EXPECT_EQ(rig.tool->LineWidthToPixels(3, 99), 0);
    EXPECT_EQ(rig.messages.ids, (std::vector<int>{kStrWrongUnit, kStrWrongUnit}));
}

// Scaling carries the extreme int values out of range, so the result is clamped to the nearer
// limit. For unit 0 the resolution is the divisor, and a resolution of 0 gives 0.
TEST(VectorToolUnits, HugeValuesSaturateInsteadOfOverflowing) {
    EXPECT_EQ(CVectorTool::PixelsToLineWidthAt(std::numeric_limits<int>::max(), 2, 96), std::numeric_limits<int>::max());
    EXPECT_EQ(CVectorTool::PixelsToLineWidthAt(std::numeric_limits<int>::min(), 4, 96), std::numeric_limits<int>::min());
    EXPECT_EQ(CVectorTool::PixelsToLineWidthAt(5, 0, 0), 0);
}

TEST(VectorToolGeometry, ScaleRectTruncatesTowardZero) {
    struct {
        int in[4];
        double zoom;
        int out[4];
    } cases[] = {
        {{3, -3, 5, -5}, 0.5, {1, -1, 2, -2}},
        {{10, 20, 30, 40}, 0.25, {2, 5, 7, 10}},
        {{-7, 7, 9, -9}, 8, {-56, 56, 72, -72}},
        {{1, 1, 3, 3}, 1.5, {1, 1, 4, 4}},
    };
    for (auto& c : cases) {
        // ScaleRect works in place, hence the copy. At zoom 0.5 the edge -5 becomes -2.5 and then
        // -2, where rounding down would give -3.
        int r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        CVectorTool::ScaleRect(r, c.zoom);
        EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>(c.out, c.out + 4));
    }
}

// The shorter distance is used on both axes, with the sign of the drag on each. From (10, 10) to
// (-20, 0) the distances are 30 and 10, so the result is (0, 0). A drag with no extent on one axis
// collapses to its start.
TEST(VectorToolGeometry, ConstrainSquareKeepsTheShorterSideAndTheDirection) {
    struct {
        QPoint from, to, out;
    } cases[] = {
        {{0, 0}, {-8, 3}, {-3, 3}},  {{10, 10}, {40, 20}, {20, 20}}, {{10, 10}, {-20, 0}, {0, 0}},
        {{0, 0}, {3, -8}, {3, -3}},  {{5, 5}, {9, 9}, {9, 9}},        {{0, 0}, {0, 7}, {0, 0}},
        {{0, 0}, {-6, -2}, {-2, -2}},
    };
    for (auto& c : cases) EXPECT_EQ(CVectorTool::ConstrainSquare(c.from, c.to), c.out) << c.to.x() << "," << c.to.y();
}

TEST(VectorToolGeometry, EllipseControlPoints) {
    CBezierPoint r, b, l, t;
    CBezierPoint* pts[4] = {&r, &b, &l, &t};
    CVectorTool::BuildEllipsePoints(0, 0, 5, 3, pts);
    // The usual handle length for a quarter circle, as a fraction of the radius. The radii here
    // are 2 and 1, because the right and bottom anchors lie at 4 and 2, one less than the given 5
    // and 3.
    const double k = (1 - std::cos(0.785398163375)) * 4 / (3 * std::sin(0.785398163375));
    EXPECT_NEAR(k, 0.5523, 1e-4);
    struct {
        CBezierPoint* p;
        LFPOINT a, f, bw;
    } expect[] = {
        {&r, {4, 1}, {4, 1 + k}, {4, 1 - k}},
        {&b, {2, 2}, {2 - 2 * k, 2}, {2 + 2 * k, 2}},
        {&l, {0, 1}, {0, 1 - k}, {0, 1 + k}},
        {&t, {2, 0}, {2 + 2 * k, 0}, {2 - 2 * k, 0}},
    };
    for (auto& e : expect) {
        EXPECT_NEAR(e.p->Anchor().x, e.a.x, 1e-9);
        EXPECT_NEAR(e.p->Anchor().y, e.a.y, 1e-9);
        EXPECT_NEAR(e.p->Fwd().x, e.f.x, 1e-9);
        EXPECT_NEAR(e.p->Fwd().y, e.f.y, 1e-9);
        EXPECT_NEAR(e.p->Bwd().x, e.bw.x, 1e-9);
        EXPECT_NEAR(e.p->Bwd().y, e.bw.y, 1e-9);
        EXPECT_EQ(e.p->m_bakFwd, e.p->Fwd());
    }
    // One null entry makes the call leave the other points alone, so the marker put into r
    // survives.
    CBezierPoint* missing[4] = {&r, nullptr, &l, &t};
    r.SetAnchor(LFPOINT{99, 99});
    CVectorTool::BuildEllipsePoints(0, 0, 10, 10, missing);
    EXPECT_EQ(r.Anchor(), (LFPOINT{99, 99}));
}

// The shaft takes the middle third of the height and the head the last third of the width, with
// integer division: a size of 10 gives 3 and 6. The eighth point repeats the first.
TEST(VectorToolGeometry, ArrowOutline) {
    struct {
        QPoint a, c;
        QPoint out[8];
    } cases[] = {
        {{0, 0}, {30, 30}, {{0, 10}, {20, 10}, {20, 0}, {30, 15}, {20, 30}, {20, 20}, {0, 20}, {0, 10}}},
        {{0, 0}, {10, 10}, {{0, 3}, {6, 3}, {6, 0}, {10, 5}, {6, 10}, {6, 6}, {0, 6}, {0, 3}}},
        {{0, 0}, {-30, -30}, {{0, -10}, {-20, -10}, {-20, 0}, {-30, -15}, {-20, -30}, {-20, -20}, {0, -20}, {0, -10}}},
    };
    for (auto& c : cases) {
        QPoint out[8];
        CVectorTool::BuildArrowOutline(out, c.a, c.c);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], c.out[i]) << "point " << i << " of " << c.c.x();
    }
    // The last argument is the ratio of the two parts, not a fraction of the whole: 0.5 gives 9 *
    // 0.5 / 1.5 = 3. Halves are cut toward zero, so -4.5 becomes -4.
    EXPECT_EQ(CVectorTool::DividePoint({0, 0}, {9, 9}, 0.5), QPoint(3, 3));
    EXPECT_EQ(CVectorTool::DividePoint({0, 0}, {9, 9}, 2.0), QPoint(6, 6));
    EXPECT_EQ(CVectorTool::DividePoint({0, 0}, {-9, 9}, 1.0), QPoint(-4, 4));
}

// The forward handle lies one unit right of the anchor and the backward one left of it, so a
// reversed path can be told by its swapped handles. The caller owns the result.
CBezierVector* MakePath(std::initializer_list<QPoint> anchors) {
    auto* v = new CBezierVector(1, 150, 0, 0x0000FF, 0x00FF00, nullptr);
    for (QPoint a : anchors) {
        const LFPOINT p{double(a.x()), double(a.y())};
        auto* bp = new CBezierPoint(p, LFPOINT{p.x + 1, p.y}, LFPOINT{p.x - 1, p.y}, 0, 0, 0, 0);
        v->AddTail(bp);
    }
    return v;
}

// Order 0 reverses the first path, order 3 reverses the second, and order 1 puts the second in
// front. An unknown order gives an empty path, not null. Both inputs are reused for every row, so
// joining must leave them unchanged.
TEST(VectorToolGeometry, JoinPathsOrders) {
    std::unique_ptr<CBezierVector> a(MakePath({{1, 0}, {2, 0}, {3, 0}})), b(MakePath({{10, 0}, {20, 0}}));
    struct {
        int order;
        std::vector<QPoint> anchors;
        std::vector<bool> swapped; // forward control lies before the anchor
    } cases[] = {
        {0, {{3, 0}, {2, 0}, {1, 0}, {10, 0}, {20, 0}}, {true, true, true, false, false}},
        {1, {{10, 0}, {20, 0}, {1, 0}, {2, 0}, {3, 0}}, {false, false, false, false, false}},
        {2, {{1, 0}, {2, 0}, {3, 0}, {10, 0}, {20, 0}}, {false, false, false, false, false}},
        {3, {{1, 0}, {2, 0}, {3, 0}, {20, 0}, {10, 0}}, {false, false, false, true, true}},
        {7, {}, {}},
    };
    for (auto& c : cases) {
        std::unique_ptr<CBezierVector> j(CVectorTool::JoinPaths(a.get(), b.get(), c.order));
        ASSERT_TRUE(j);
        EXPECT_EQ(AnchorsOf(j.get()), c.anchors) << "order " << c.order;
        size_t i = 0;
        j->Points().ForEach([&](CBezierPoint* p, PlxPos) {
            EXPECT_EQ(p->Fwd().x < p->Anchor().x, c.swapped[i]) << "order " << c.order << " point " << i;
            ++i;
        });
        EXPECT_EQ(j->GetAttr(), a->GetAttr());
        EXPECT_FALSE(j->m_bClosed);
    }
    // Order 2 shows the handles at the joint: A's last forward, B's first selected.
    std::unique_ptr<CBezierVector> j(CVectorTool::JoinPaths(a.get(), b.get(), 2));
    std::vector<std::tuple<bool, bool, bool>> flags;
    j->Points().ForEach([&](CBezierPoint* p, PlxPos) { flags.emplace_back(p->m_bSelected, p->m_bFwdShown, p->m_bBwdShown); });
    EXPECT_EQ(flags, (std::vector<std::tuple<bool, bool, bool>>{{false, false, false},
                                                               {false, false, false},
                                                               {false, true, false},
                                                               {true, true, true},
                                                               {false, false, true}}));
    EXPECT_EQ(CVectorTool::JoinPaths(nullptr, b.get(), 0), nullptr);
}

TEST(VectorToolGeometry, TransformBoxCursorsForEveryDirectionAndTheZeroVector) {
    struct {
        LFPOINT p;
        int resize, rotate;
    } cases[] = {
        {{10, 0}, 13, 21},  {{10, 10}, 14, 22}, {{0, 10}, 16, 23},  {{-10, 10}, 15, 24},
        {{-10, 0}, 13, 17}, {{-10, -10}, 14, 18}, {{0, -10}, 16, 19}, {{10, -10}, 15, 20},
        {{0, 0}, 13, 21},
        // Sector boundaries belong to the sector above: 22.5 degrees turns to 45.
        {{std::cos(22.5 * M_PI / 180) * 100, std::sin(22.5 * M_PI / 180) * 100 + 1e-9}, 14, 22},
        {{100, 41}, 13, 21},
    };
    const LFPOINT o{0, 0};
    for (auto& c : cases) {
        EXPECT_EQ(CVectorTool::CursorForDirection(c.p, o, CVectorTool::kResize), c.resize) << c.p.x << "," << c.p.y;
        EXPECT_EQ(CVectorTool::CursorForDirection(c.p, o, CVectorTool::kRotate), c.rotate) << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(CVectorTool::CursorForDirection({1, 0}, o, 2), 0);
    EXPECT_EQ(CVectorTool::CursorForDirection({NAN, 0}, o, CVectorTool::kRotate), 21);
}

TEST(VectorToolGeometry, DistancesAndRotation) {
    struct {
        LFPOINT p, a, b;
        double d;
    } cases[] = {
        {{5, 5}, {0, 0}, {10, 0}, 5},   {{15, 0}, {0, 0}, {10, 0}, 5},  {{-3, 4}, {0, 0}, {10, 0}, 5},
        {{0, 0}, {0, 0}, {10, 0}, 0},   {{3, 4}, {0, 0}, {0, 0}, 5},    {{10, 0}, {0, 0}, {10, 0}, 0},
        {{5, 1}, {0, 0}, {10, 10}, std::sqrt(8.0)},
    };
    // Beyond an end of the segment the distance runs to that end point, and a segment of zero
    // length counts as a point: (3, 4) is 5 away from it.
    for (auto& c : cases) EXPECT_NEAR(CVectorTool::DistanceToSegment(c.p, c.a, c.b), c.d, 1e-12);

    // The rotation that turns p2 onto the ray through p1.
    const LFPOINT o{1, 1};
    // Seen from (1, 1) the points are (0, 4) and (3, 0), a quarter turn apart. Rotation keeps the
    // length 3, so the result is (1, 4) and not (1, 5).
    const double s = CVectorTool::SineBetween({1, 5}, {4, 1}, o), c = CVectorTool::CosineBetween({1, 5}, {4, 1}, o);
    const LFPOINT r = CVectorTool::RotatePoint(s, c, {4, 1}, o);
    EXPECT_NEAR(r.x, 1, 1e-12);
    EXPECT_NEAR(r.y, 4, 1e-12);
    // A zero vector means no rotation, never NaN.
    EXPECT_EQ(CVectorTool::SineBetween(o, {4, 1}, o), 0.0);
    EXPECT_EQ(CVectorTool::CosineBetween({4, 1}, o, o), 1.0);

    EXPECT_TRUE(CVectorTool::IsInsideRect({5, 5}, {10, 0}, {0, 10}));
    EXPECT_FALSE(CVectorTool::IsInsideRect({10, 5}, {10, 0}, {0, 10}));
    // The margin of 10 is added on each side and fractions are cut toward zero: -3.5 gives -13 and
    // -1.2 gives -11.
    EXPECT_EQ(CVectorTool::QuadBounds({LFPOINT{1.7, 2}, {-3.5, 4}, {6, -1.2}, {0, 0}}, 10), QRect(QPoint(-13, -11), QPoint(16, 14)));
}

} // namespace
