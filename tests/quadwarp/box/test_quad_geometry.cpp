// The geometry core of the transform boxes: direction cursors, hit tolerances, box axes and the
// drags, including boxes that have collapsed to a line or a point.
#include "QuadGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quadwarp;

namespace {

// Calls the quad functions directly on corner arrays, with no view or box object between. A scale
// drag takes one path: BeginGrab fixes the pivot and axes from the start corners, ScaleDrag
// computes new corners from the press and mouse points, and ScaleFactors and NormaliseHandle work
// on those corners with the same grab. Rotation needs no grab, only a centre and two points. In
// Rect the corners run clockwise on the screen from the top-left, and edge h joins corner h to the
// next one.
constexpr double kPi = 3.14159265358979323846;

// Equal sides are accepted, so l == r or t == b gives the collapsed boxes used below.
Corners Rect(double l, double t, double r, double b) {
    return Corners{DOUBLEPT{l, t}, DOUBLEPT{r, t}, DOUBLEPT{r, b}, DOUBLEPT{l, b}};
}

bool AllFinite(const Corners& c) {
    for (const DOUBLEPT& p : c)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    return true;
}

DOUBLEPT AtAngle(double degrees, double radius = 50.0) {
    return DOUBLEPT{radius * std::cos(degrees * kPi / 180.0), radius * std::sin(degrees * kPi / 180.0)};
}

} // namespace

TEST(QuadGeometry, CursorsForTheEightDirectionsAndTheZeroVector) {
    struct Row {
        double angle;
        // Resize ids repeat half a turn later (45 and 225 degrees both give 14), while the rotate
        // ids differ in all eight directions.
        int resize, rotate;
    };
    // Angles grow clockwise on the screen (y down).
    const Row rows[] = {{0, 13, 21}, {45, 14, 22}, {90, 16, 23}, {135, 15, 24},
                        {180, 13, 17}, {225, 14, 18}, {270, 16, 19}, {315, 15, 20},
                        // the sectors' inner sides and a boundary, which belongs to the sector above
                        {22.4, 13, 21}, {22.5001, 14, 22}, {337.6, 13, 21}, {337.4, 15, 20}, {112.6, 15, 24}};
    // A centre away from zero makes the rows fail if the direction is taken from the point alone
    // and not from the difference.
    const DOUBLEPT o{7.0, -3.0};
    for (const Row& r : rows) {
        const DOUBLEPT d = AtAngle(r.angle);
        const DOUBLEPT p{o.x + d.x, o.y + d.y};
        EXPECT_EQ(CursorForDirection(p, o, kResizeCursor), r.resize) << r.angle;
        EXPECT_EQ(CursorForDirection(p, o, kRotateCursor), r.rotate) << r.angle;
    }
    // Exact boundary on the axes' diagonal halves: 22.5 degrees exactly is hard to hit in
    // floating point, so a direction of (1, 0) against (0, 0) and a zero vector stand for it.
    EXPECT_EQ(CursorForDirection(o, o, kResizeCursor), 13);
    EXPECT_EQ(CursorForDirection(o, o, kRotateCursor), 21);
    // A NaN coordinate must give the same cursor as the zero vector, not an id picked from an
    // undefined angle.
    EXPECT_EQ(CursorForDirection(DOUBLEPT{NAN, 0}, o, kRotateCursor), 21);
    // A cursor kind other than the two known ones gives 0, below the table as well as above it.
    EXPECT_EQ(CursorForDirection(DOUBLEPT{1, 1}, o, 2), 0);
    EXPECT_EQ(CursorForDirection(DOUBLEPT{1, 1}, o, -1), 0);
}

TEST(QuadGeometry, CornerHitsAtTenAndMissesAtEleven) {
    const Corners c = Rect(100, 100, 300, 200);
    // The reach is 10 on each axis and not a radius: (110, 110) is about 14.1 from corner 0 and
    // still hits.
    EXPECT_EQ(HitCorner(c, DOUBLEPT{110, 110}), 0);
    EXPECT_EQ(HitCorner(c, DOUBLEPT{90, 110}), 0);
    EXPECT_EQ(HitCorner(c, DOUBLEPT{111, 100}), -1);
    EXPECT_EQ(HitCorner(c, DOUBLEPT{100, 89}), -1);
    EXPECT_EQ(HitCorner(c, DOUBLEPT{290, 210}), 2);
    EXPECT_EQ(HitCorner(c, DOUBLEPT{289, 210}), -1);
    // Edges: below 5, the last edge wins where two are near.
    EXPECT_EQ(HitEdge(c, DOUBLEPT{200, 104.9}), 0);
    EXPECT_EQ(HitEdge(c, DOUBLEPT{200, 105}), -1);
    EXPECT_EQ(HitEdge(c, DOUBLEPT{296, 150}), 1);
    EXPECT_EQ(HitEdge(c, DOUBLEPT{101, 101}), 3);
}

TEST(QuadGeometry, OnASmallBoxThePressPicksTheNearestCorner) {
    const Corners c = Rect(0, 0, 20, 10);
    EXPECT_EQ(HitCorner(c, DOUBLEPT{20, 10}), 1); // the first within reach
    EXPECT_EQ(NearestCorner(c, DOUBLEPT{20, 10}), 2);
    // Distances decide here: about 4.1 to corner 1 against 6.1 to corner 2, though both are within
    // reach.
    EXPECT_EQ(NearestCorner(c, DOUBLEPT{19, 4}), 1);
    EXPECT_EQ(NearestCorner(c, DOUBLEPT{10, 5}), 0); // equal distances: the first
    EXPECT_EQ(NearestCorner(c, DOUBLEPT{31, 5}), -1);
}

TEST(QuadGeometry, DistanceUsesTheExactProjection) {
    const DOUBLEPT a{0, 0}, b{10, 10};
    // The foot of the perpendicular is (5, 5), inside the segment. The next two points project
    // beyond an end, so the distance is to that end: 3 and 4 along the axes give 5.
    EXPECT_NEAR(DistanceToSegment(DOUBLEPT{10, 0}, a, b), std::sqrt(50.0), 1e-12);
    EXPECT_DOUBLE_EQ(DistanceToSegment(DOUBLEPT{-3, -4}, a, b), 5.0);
    EXPECT_DOUBLE_EQ(DistanceToSegment(DOUBLEPT{13, 14}, a, b), 5.0);
    // A segment of no length has no direction to project on; the distance is to its single point.
    EXPECT_DOUBLE_EQ(DistanceToSegment(DOUBLEPT{3, 4}, a, a), 5.0);
}

TEST(QuadGeometry, BoxAxesRoundTrip) {
    const Corners c{DOUBLEPT{10, 0}, DOUBLEPT{20, 10}, DOUBLEPT{10, 20}, DOUBLEPT{0, 10}};
    for (int h = 0; h < 4; ++h) {
        const Grab g = BeginGrab(c, h, HandleKind::Corner);
        // The pivot is the corner opposite the grabbed one; for h = 3 it is corner 1.
        EXPECT_EQ(g.axes.pivot, c[size_t((h + 2) % 4)]);
        EXPECT_NEAR(std::hypot(g.axes.cos, g.axes.sin), 1.0, 1e-12);
        const DOUBLEPT back = g.axes.From(g.axes.To(DOUBLEPT{3.5, -7.25}));
        EXPECT_NEAR(back.x, 3.5, 1e-12);
        EXPECT_NEAR(back.y, -7.25, 1e-12);
        // The neighbour toward which the axis points lies on it.
        EXPECT_NEAR(g.axes.To(c[size_t((h + 3) % 4)]).y, 0.0, 1e-12);
        // The other neighbour lies on the second axis only because this box has right angles at
        // its corners.
        EXPECT_NEAR(g.axes.To(c[size_t((h + 1) % 4)]).x, 0.0, 1e-12);
    }
}

TEST(QuadGeometry, ScaleDragKeepsTheAnglesOfARotatedBox) {
    // A square turned by 45 degrees; dragging corner 2 outward along its diagonal doubles it.
    const Corners c{DOUBLEPT{10, 0}, DOUBLEPT{20, 10}, DOUBLEPT{10, 20}, DOUBLEPT{0, 10}};
    const Grab g = BeginGrab(c, 2, HandleKind::Corner);
    // From the pivot (10, 0) the mouse is 40 away where the press was 20, along the same diagonal,
    // so both factors are 2 and corner 1 goes from (20, 10) to (30, 20).
    const Corners n = ScaleDrag(c, g, c[2], DOUBLEPT{10, 40});
    EXPECT_NEAR(n[0].x, 10, 1e-9);
    EXPECT_NEAR(n[0].y, 0, 1e-9);
    EXPECT_NEAR(n[1].x, 30, 1e-9);
    EXPECT_NEAR(n[1].y, 20, 1e-9);
    EXPECT_NEAR(n[2].x, 10, 1e-9);
    EXPECT_NEAR(n[2].y, 40, 1e-9);
    EXPECT_NEAR(n[3].x, -10, 1e-9);
    EXPECT_NEAR(n[3].y, 20, 1e-9);
    double sx, sy;
    ScaleFactors(n, g, sx, sy);
    EXPECT_NEAR(sx, 2.0, 1e-9);
    EXPECT_NEAR(sy, 2.0, 1e-9);
}

TEST(QuadGeometry, RotateDragTurnsThePressPointOntoTheMouseRay) {
    const Corners c = Rect(0, 0, 20, 10);
    const DOUBLEPT centre = Centre(c);
    // The press is 20 from the centre and the mouse 35; only the direction counts, so the size
    // stays. Corner 0, at (-10, -5) from the centre, turns to (5, -10), which is (15, -5).
    const Corners n = RotateDrag(c, centre, DOUBLEPT{30, 5}, DOUBLEPT{10, 40});
    // A quarter turn clockwise on the screen about (10, 5).
    EXPECT_NEAR(n[0].x, 15, 1e-9);
    EXPECT_NEAR(n[0].y, -5, 1e-9);
    EXPECT_NEAR(n[2].x, 5, 1e-9);
    EXPECT_NEAR(n[2].y, 15, 1e-9);
}

TEST(QuadGeometry, DegenerateBoxesAndZeroVectorsNeverGiveNaN) {
    const Corners boxes[] = {Rect(5, 5, 5, 5), Rect(5, 5, 25, 5), Rect(5, 5, 5, 25)};
    // The first move equals the pivot of the point box, and the last differs from it by so little
    // that a division by the distance would show.
    const DOUBLEPT moves[] = {DOUBLEPT{5, 5}, DOUBLEPT{40, -3}, DOUBLEPT{-8, 30}, DOUBLEPT{5, 5.0000001}};
    for (const Corners& c : boxes) {
        for (int h = 0; h < 4; ++h) {
            for (HandleKind kind : {HandleKind::Corner, HandleKind::Edge}) {
                const Grab g = BeginGrab(c, h, kind);
                EXPECT_TRUE(std::isfinite(g.axes.cos) && std::isfinite(g.axes.sin));
                // A collapsed side gives no direction, yet the axes must still be a unit vector,
                // or To and From would no longer undo each other.
                EXPECT_NEAR(std::hypot(g.axes.cos, g.axes.sin), 1.0, 1e-12);
                for (const DOUBLEPT& m : moves) {
                    Corners n = ScaleDrag(c, g, c[size_t(h)], m);
                    EXPECT_TRUE(AllFinite(n));
                    double sx, sy;
                    ScaleFactors(n, g, sx, sy);
                    EXPECT_TRUE(std::isfinite(sx) && std::isfinite(sy));
                    NormaliseHandle(n, g);
                    EXPECT_TRUE(AllFinite(n));
                }
            }
        }
        for (const DOUBLEPT& m : moves) {
            EXPECT_TRUE(AllFinite(RotateDrag(c, Centre(c), Centre(c), m)));
            EXPECT_TRUE(AllFinite(RotateDrag(c, Centre(c), m, Centre(c))));
        }
        // Fails only if both points are reported inside; a box without area may still count a
        // point lying on it.
        EXPECT_FALSE(Contains(c, DOUBLEPT{5, 5}) && Contains(c, DOUBLEPT{6, 6}));
    }
    double s, co;
    // With both points on the centre there is no angle to measure, and the result is the identity:
    // sine 0, cosine 1.
    RotationBetween(DOUBLEPT{1, 1}, DOUBLEPT{1, 1}, DOUBLEPT{1, 1}, s, co);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(co, 1.0);
}

TEST(QuadGeometry, NormaliseHandleSwapsOnlyForAMirrorAlongOneAxis) {
    const Corners c = Rect(0, 0, 20, 10);
    const Grab g = BeginGrab(c, 0, HandleKind::Corner);
    // The pivot is (20, 10). In x the mouse is at +10 where the corner was at -20, a factor of
    // -0.5, while y keeps 1. One negative factor reverses the corners' winding, and handle 0
    // becomes 2.
    Corners one = ScaleDrag(c, g, c[0], DOUBLEPT{30, 0}); // past the pivot in x only
    EXPECT_EQ(NormaliseHandle(one, g), 2);
    Corners both = ScaleDrag(c, g, c[0], DOUBLEPT{30, 20}); // mirrored on both axes: a turn
    const Corners before = both;
    EXPECT_EQ(NormaliseHandle(both, g), 0);
    EXPECT_EQ(both, before);
}

TEST(QuadGeometry, BoundsContainsAndNormalisedRect) {
    // The rectangle is given half a turn round, starting at its bottom-right corner, so the
    // normalised result must reorder the corners.
    const Corners c{DOUBLEPT{30, 40}, DOUBLEPT{10, 40}, DOUBLEPT{10, 5}, DOUBLEPT{30, 5}};
    EXPECT_EQ(NormalisedRect(c), Rect(10, 5, 30, 40));
    EXPECT_EQ(QuadBounds(c, 2), QRectF(QPointF(8, 3), QPointF(32, 42)));
    EXPECT_TRUE(Contains(c, DOUBLEPT{20, 20}));
    EXPECT_FALSE(Contains(c, DOUBLEPT{31, 20}));
}
