// Tests of the pixel region: shapes against per-pixel reference tests, boolean combinations,
// translation, the stored form and hostile input.
#include "PixelRegion.h"
#include "PlximTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Every pixel of the window that the predicate accepts must be inside, and every other outside.
template <class Pred>
void ExpectMatches(const CPixelRegion& rgn, const CRect& win, Pred inside, const char* what) {
    // The predicate also gives the expected total, so a region with stray pixels beyond the window
    // passes the loop below but fails the PixelCount check. The window must therefore enclose the
    // whole region.
    int64_t expected = 0;
    for (int y = win.top; y < win.bottom; ++y)
        for (int x = win.left; x < win.right; ++x) {
            const bool want = inside(x, y);
            expected += want;
            // A failing ASSERT returns from this helper only, not from the test that called it.
            // The first wrong pixel ends the scan and skips the count check.
            ASSERT_EQ(rgn.Contains(x, y), want) << what << " at " << x << "," << y;
        }
    EXPECT_EQ(rgn.PixelCount(), expected) << what;
}

// Classic crossing test at the pixel centre (odd-even rule).
bool CentreInPolygonOddEven(const std::vector<LFPOINT>& p, int x, int y) {
    // Pixel x covers x to x + 1, so its centre is half a unit on: pixel (2, 3) is tested at (2.5,
    // 3.5).
    const double px = x + 0.5, py = y + 0.5;
    bool in = false;
    // j trails i by one point and starts at the last, so the closing edge from the last point to
    // the first is tested as well.
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        // One end must be above the centre's row and the other at or below it. A vertex exactly on
        // the row is thus counted consistently for its two edges, and a horizontal edge never gets
        // through to the division by its zero height.
        if ((p[i].y > py) != (p[j].y > py)) {
            // Finds where the edge meets the row. From p[j] = (0, 0) to p[i] = (10, 10) at py =
            // 2.5 it gives (-10 * -7.5) / -10 + 10 = 2.5.
            const double xc = (p[j].x - p[i].x) * (py - p[i].y) / (p[j].y - p[i].y) + p[i].x;
            if (px < xc) in = !in;
        }
    }
    return in;
}

// Sums the signed crossings to the right of the centre: +1 for an edge with y increasing, -1 for
// one with y decreasing. Reversing the point order flips the sign, so callers compare the result
// with zero only.
int WindingAtCentre(const std::vector<LFPOINT>& p, int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    int w = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const LFPOINT& a = p[j];
        const LFPOINT& b = p[i];
        // This is the exact negation of the comparison in the odd-even test on both ends, so the
        // two references pick the same edges and differ only in how they add them up.
        if ((a.y <= py) != (b.y <= py)) {
            const double xc = (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x;
            if (px < xc) w += (b.y > a.y) ? 1 : -1;
        }
    }
    return w;
}

} // namespace

TEST(PixelRegion, RectangleCoversLeftTopInclusiveRightBottomExclusive) {
    const CPixelRegion r = CPixelRegion::FromRect(2, 3, 7, 5);
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_EQ(r.BoundingBox(), (CRect{2, 3, 7, 5}));
    ExpectMatches(r, {0, 0, 10, 10}, [](int x, int y) { return x >= 2 && x < 7 && y >= 3 && y < 5; }, "rect");
    // Two rows with the same span must be held as one rectangle, not as one for each row.
    EXPECT_EQ(r.RectCount(), 1u);

    // Empty and inverted rectangles make an empty region.
    for (CRect e : {CRect{5, 5, 5, 9}, CRect{5, 5, 9, 5}, CRect{9, 9, 1, 1}}) {
        // The inverted rectangle must not be put in order: with its corners swapped it would run
        // from 1 to 9 and contain the pixel (5, 5) tested below.
        const CPixelRegion er = CPixelRegion::FromRect(e);
        EXPECT_TRUE(er.IsEmpty());
        EXPECT_EQ(er.PixelCount(), 0);
        EXPECT_EQ(er.BoundingBox(), CRect{});
        EXPECT_FALSE(er.Contains(5, 5));
        EXPECT_EQ(er.SpansAtRow(5).count, 0u);
    }

    // The whole 32-bit plane holds more pixels than an int64 counts: the count saturates.
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Each side is 2^32 - 1 pixels long, so the product is close to 2^64, about twice what an
    // int64 holds.
    EXPECT_EQ(CPixelRegion::FromRect(lo, lo, hi, hi).PixelCount(), std::numeric_limits<int64_t>::max());
    // Two full rows hold 2 * 4294967295 = 8589934590 pixels, which fits and must be exact. The
    // cast widens hi before the subtraction, which would overflow in 32 bits.
    EXPECT_EQ(CPixelRegion::FromRect(lo, 0, hi, 2).PixelCount(), 2 * (int64_t(hi) - lo));
}

TEST(PixelRegion, PolygonWithIntegerCornersMatchesTheRectangle) {
    const PixelPoint sq[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const CPixelRegion r = CPixelRegion::FromPolygon(sq, 4);
    EXPECT_EQ(r.PixelCount(), 100);
    // Ten equal rows made by the polygon scan must compare equal to a region made straight from a
    // rectangle.
    EXPECT_EQ(r, CPixelRegion::FromRect(0, 0, 10, 10));
    // Clockwise or counter-clockwise makes no difference.
    const PixelPoint rev[] = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    EXPECT_EQ(CPixelRegion::FromPolygon(rev, 4, PolyFillMode::Winding), r);

    // A polygon of zero height has no pixel; so has a line or a polygon of fewer than 3 points.
    const PixelPoint flat[] = {{0, 4}, {10, 4}, {5, 4}};
    // With y = 4 at each point, no edge passes through a row's centre line.
    EXPECT_TRUE(CPixelRegion::FromPolygon(flat, 3).IsEmpty());
    EXPECT_TRUE(CPixelRegion::FromPolygon(sq, 2).IsEmpty());
    EXPECT_TRUE(CPixelRegion::FromPolygon(static_cast<const PixelPoint*>(nullptr), 4).IsEmpty());
    // The count is signed, so a negative one has to give an empty region and not be taken for a
    // huge size.
    EXPECT_TRUE(CPixelRegion::FromPolygon(sq, -1).IsEmpty());
}

TEST(PixelRegion, SelfCrossingPolygonFollowsTheChosenFillRule) {
    // A five-pointed star drawn in one stroke: odd-even leaves the centre out, winding fills it.
    std::vector<LFPOINT> star;
    // Each step turns 144 degrees, two fifths of a circle, so the stroke joins every second corner
    // and crosses itself. The start at -90 degrees is the top corner, since y grows downwards.
    for (int k = 0; k < 5; ++k) {
        const double a = (-90.0 + k * 144.0) * 3.14159265358979323846 / 180.0;
        star.push_back(LFPOINT{20.3 + 18.7 * std::cos(a), 20.1 + 18.7 * std::sin(a)});
    }
    const CPixelRegion odd = CPixelRegion::FromPolygon(star.data(), 5, PolyFillMode::Alternate);
    const CPixelRegion wind = CPixelRegion::FromPolygon(star.data(), 5, PolyFillMode::Winding);
    // The stroke goes round the middle twice: two crossings are even, hence outside by odd-even,
    // while a winding number of 2 or -2 is not zero, hence inside.
    EXPECT_FALSE(odd.Contains(20, 20));
    EXPECT_TRUE(wind.Contains(20, 20));
    // The star reaches 18.7 from (20.3, 20.1), so the window from -2 to 45 encloses it and the
    // pixel total is complete.
    ExpectMatches(odd, {-2, -2, 45, 45}, [&](int x, int y) { return CentreInPolygonOddEven(star, x, y); }, "odd");
    ExpectMatches(wind, {-2, -2, 45, 45}, [&](int x, int y) { return WindingAtCentre(star, x, y) != 0; }, "wind");
}

TEST(PixelRegion, RandomPolygonsMatchAPerPixelCrossingTest) {
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> coord(-5.0, 60.0);
    std::uniform_int_distribution<int> nPts(3, 12);
    for (int round = 0; round < 60; ++round) {
        std::vector<LFPOINT> poly(size_t(nPts(rng)));
        for (auto& p : poly) p = LFPOINT{coord(rng), coord(rng)};
        const CPixelRegion r = CPixelRegion::FromPolygon(poly.data(), int(poly.size()));
        // No fill mode is passed here, so this also pins the default to the odd-even rule. The
        // points lie between -5 and 60, inside the window with a margin.
        ExpectMatches(r, {-8, -8, 64, 64}, [&](int x, int y) { return CentreInPolygonOddEven(poly, x, y); },
                      "random polygon");
        const CPixelRegion w = CPixelRegion::FromPolygon(poly.data(), int(poly.size()), PolyFillMode::Winding);
        ExpectMatches(w, {-8, -8, 64, 64}, [&](int x, int y) { return WindingAtCentre(poly, x, y) != 0; },
                      "random polygon, winding");
        // The helper's ASSERT leaves only the helper, so the test has to stop itself, or one fault
        // would be reported for each remaining round.
        if (HasFatalFailure()) return;
    }
}

TEST(PixelRegion, PolygonClipBoundsTheWork) {
    // A triangle far larger than the image: with a clip only the clip's pixels are made.
    const PixelPoint huge[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    const CRect clip{0, 0, 100, 50};
    // The triangle is 4000000000 units high, more than a 32-bit int can hold, so coordinate
    // differences need a wider type. At rows 0 to 50 it is about a billion pixels wide to each
    // side of x = 0, so it covers the clip completely.
    const CPixelRegion r = CPixelRegion::FromPolygon(huge, 3, PolyFillMode::Alternate, &clip);
    EXPECT_EQ(r, CPixelRegion::FromRect(clip));
    // Non-finite points give an empty region.
    const LFPOINT bad[] = {{0, 0}, {std::numeric_limits<double>::quiet_NaN(), 5}, {5, 5}};
    // Comparisons with NaN are false, so such a point could slip through ordinary range tests. One
    // bad point must empty the whole region, not just lose its own edges.
    EXPECT_TRUE(CPixelRegion::FromPolygon(bad, 3).IsEmpty());
    const LFPOINT inf[] = {{0, 0}, {std::numeric_limits<double>::infinity(), 5}, {5, 5}};
    EXPECT_TRUE(CPixelRegion::FromPolygon(inf, 3).IsEmpty());
}

TEST(PixelRegion, EllipseTakesPixelsWhoseCentreIsInside) {
    struct Case {
        // The boxes include odd and even sides, negative corners, a single pixel, one column and
        // one row, where half an axis is as short as 0.5.
        CRect box;
    } cases[] = {{{0, 0, 10, 10}}, {{3, -4, 30, 9}}, {{0, 0, 1, 1}}, {{5, 5, 6, 40}}, {{-7, 2, 8, 3}}};
    for (const auto& c : cases) {
        const CPixelRegion r = CPixelRegion::FromEllipse(c.box);
        // Dividing by 2.0 keeps the half: the box from 3 to 30 has its centre at 16.5, and integer
        // division would shift the reference ellipse.
        const double cx = (c.box.left + c.box.right) / 2.0, cy = (c.box.top + c.box.bottom) / 2.0;
        const double a = (c.box.right - c.box.left) / 2.0, b = (c.box.bottom - c.box.top) / 2.0;
        ExpectMatches(r, {c.box.left - 2, c.box.top - 2, c.box.right + 2, c.box.bottom + 2},
                      [&](int x, int y) {
                          const double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / b;
                          // The small margin counts a centre lying on the curve as outside even
                          // when rounding brings the sum slightly below 1.
                          return dx * dx + dy * dy < 1.0 - 1e-12;
                      },
                      "ellipse");
        // Mirror symmetry about the box centre.
        const CRect bb = r.BoundingBox();
        EXPECT_EQ(bb.left - c.box.left, c.box.right - bb.right);
        EXPECT_EQ(bb.top - c.box.top, c.box.bottom - bb.bottom);
    }
    // The only pixel's centre is the centre of the ellipse, at distance zero, so it is inside.
    EXPECT_EQ(CPixelRegion::FromEllipse({0, 0, 1, 1}).PixelCount(), 1);
    EXPECT_TRUE(CPixelRegion::FromEllipse({4, 4, 4, 20}).IsEmpty());
    const CRect clip{0, 0, 5, 5};
    // The farthest clip pixel has its centre at (4.5, 4.5), about 6.4 from the middle of a circle
    // of radius 100, so the whole clip is filled.
    EXPECT_EQ(CPixelRegion::FromEllipse({-100, -100, 100, 100}, &clip), CPixelRegion::FromRect(clip));
}

TEST(PixelRegion, CombinationsMatchPerPixelLogicAndStayCanonical) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> c(0, 40);
    auto randomRects = [&](int n) {
        std::vector<CRect> v;
        for (int i = 0; i < n; ++i) {
            // The four draws are separate declarators and run from left to right, so the sequence
            // of rectangles is fixed for a given generator.
            int l = c(rng), t = c(rng), r = c(rng), b = c(rng);
            // Sorting the corners avoids inverted rectangles, but two equal draws still give an
            // empty one, which the union must ignore.
            v.push_back(CRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
        }
        return v;
    };
    auto inRects = [](const std::vector<CRect>& v, int x, int y) {
        for (const auto& r : v)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    };
    const CRect win{-1, -1, 42, 42};
    for (int round = 0; round < 40; ++round) {
        // The counts cycle through 1 to 7 and 1 to 5. As 7 and 5 share no factor, each pairing
        // turns up within 35 of the 40 rounds.
        const auto ra = randomRects(1 + round % 7);
        const auto rb = randomRects(1 + round % 5);
        const CPixelRegion a = CPixelRegion::FromRects(ra);
        const CPixelRegion b = CPixelRegion::FromRects(rb);
        ExpectMatches(a, win, [&](int x, int y) { return inRects(ra, x, y); }, "union of rects");
        ExpectMatches(CPixelRegion::Combine(a, b, RegionOp::And), win,
                      [&](int x, int y) { return inRects(ra, x, y) && inRects(rb, x, y); }, "and");
        ExpectMatches(CPixelRegion::Combine(a, b, RegionOp::Or), win,
                      [&](int x, int y) { return inRects(ra, x, y) || inRects(rb, x, y); }, "or");
        ExpectMatches(CPixelRegion::Combine(a, b, RegionOp::Xor), win,
                      [&](int x, int y) { return inRects(ra, x, y) != inRects(rb, x, y); }, "xor");
        ExpectMatches(CPixelRegion::Combine(a, b, RegionOp::Diff), win,
                      [&](int x, int y) { return inRects(ra, x, y) && !inRects(rb, x, y); }, "diff");
        // Copy gives the first operand and ignores the second.
        EXPECT_EQ(CPixelRegion::Combine(a, b, RegionOp::Copy), a);
        // Same pixels, same form: the union built in either order compares equal, and
        // (a xor b) xor b gives a back.
        EXPECT_EQ(CPixelRegion::Combine(a, b, RegionOp::Or), CPixelRegion::Combine(b, a, RegionOp::Or));
        EXPECT_EQ(CPixelRegion::Combine(CPixelRegion::Combine(a, b, RegionOp::Xor), b, RegionOp::Xor), a);
        if (HasFatalFailure()) return;
    }
    // Two rectangles side by side merge into one span; stacked ones into one band.
    const CRect side[] = {{0, 0, 5, 5}, {5, 0, 9, 5}};
    // The right edge 5 is exclusive, so the first rectangle ends at pixel 4 and the second carries
    // on at 5 without gap or overlap.
    EXPECT_EQ(CPixelRegion::FromRects(side, 2), CPixelRegion::FromRect(0, 0, 9, 5));
    // The lower rectangle comes first, so the builder cannot rely on its input being sorted by
    // row.
    const CRect stack[] = {{0, 5, 9, 8}, {0, 0, 9, 5}};
    EXPECT_EQ(CPixelRegion::FromRects(stack, 2), CPixelRegion::FromRect(0, 0, 9, 8));
    CPixelRegion x = CPixelRegion::FromRect(0, 0, 10, 10);
    x.Intersect(CPixelRegion::FromRect(20, 20, 30, 30));
    EXPECT_TRUE(x.IsEmpty());
}

TEST(PixelRegion, TranslateMovesEveryPixelAndSurvivesTheCoordinateEdge) {
    const PixelPoint tri[] = {{0, 0}, {17, 3}, {5, 14}};
    const CPixelRegion r = CPixelRegion::FromPolygon(tri, 3);
    const CPixelRegion m = r.Translated(-7, 11);
    EXPECT_EQ(m.PixelCount(), r.PixelCount());
    // The predicate undoes the move: the pixel at (x, y) came from (x + 7, y - 11). Translated
    // leaves r as it was, so r can still serve as the reference.
    ExpectMatches(m, {-10, 5, 15, 30}, [&](int x, int y) { return r.Contains(x + 7, y - 11); }, "translated");
    EXPECT_EQ(m.Translated(7, -11), r);

    // Moving towards the end of the coordinate range clamps instead of wrapping around.
    CPixelRegion edge = CPixelRegion::FromRect(0, 0, 10, 10);
    // The left edge lands on max - 5 and the right edge, due at max + 5, stops at max. Five of the
    // ten columns remain, which gives the 50 pixels expected below.
    edge.Translate(std::numeric_limits<int32_t>::max() - 5, 0);
    const CRect bb = edge.BoundingBox();
    EXPECT_EQ(bb.right, std::numeric_limits<int32_t>::max());
    EXPECT_GE(bb.left, std::numeric_limits<int32_t>::max() - 5);
    EXPECT_EQ(edge.PixelCount(), 5 * 10);
    CPixelRegion gone = CPixelRegion::FromRect(0, 0, 10, 10);
    // This first move only brings the region to the edge: 0 to 10 becomes min to min + 10, which
    // still fits. The second one clamps both the left and the right side to min, leaving no width.
    gone.Translate(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min());
    gone.Translate(std::numeric_limits<int32_t>::min(), 0);
    EXPECT_TRUE(gone.IsEmpty()); // squeezed to nothing at the left edge
}

TEST(PixelRegion, SpansAtRowListsTheRowsSpans) {
    // The two rectangles share rows 2 and 3 only, so the rows tested below cover no span, the
    // first alone, both, and the second alone. Row 6 is empty because the bottom is exclusive.
    const CRect rs[] = {{0, 0, 3, 4}, {6, 2, 9, 6}};
    const CPixelRegion r = CPixelRegion::FromRects(rs, 2);
    const struct {
        int y;
        std::vector<PixelSpan> spans;
    } rows[] = {{-1, {}}, {0, {{0, 3}}}, {2, {{0, 3}, {6, 9}}}, {3, {{0, 3}, {6, 9}}}, {5, {{6, 9}}}, {6, {}}};
    for (const auto& row : rows) {
        const auto got = r.SpansAtRow(row.y);
        ASSERT_EQ(got.count, row.spans.size()) << "row " << row.y;
        for (size_t k = 0; k < got.count; ++k) EXPECT_EQ(got.spans[k], row.spans[k]) << "row " << row.y;
    }
    // A band ends wherever the set of spans changes, at rows 2 and 4. Each rectangle is therefore
    // cut in two, and the four pieces come from top to bottom, then from left to right.
    EXPECT_EQ(r.Rects(), (std::vector<CRect>{{0, 0, 3, 2}, {0, 2, 3, 4}, {6, 2, 9, 4}, {6, 4, 9, 6}}));
}

TEST(PixelRegion, RegionDataRoundTripsAndRejectsMalformedInput) {
    const CPixelRegion r = CPixelRegion::FromEllipse({3, 4, 40, 25});
    const std::vector<uint8_t> data = r.ToRegionData();
    // The stored form is a 32-byte header followed by four 32-bit coordinates for each rectangle.
    ASSERT_EQ(data.size(), 32 + 16 * r.RectCount());
    EXPECT_EQ(data[0], 32);
    CPixelRegion back;
    ASSERT_TRUE(CPixelRegion::FromRegionData(data.data(), data.size(), &back));
    EXPECT_EQ(back, r);

    // The empty region round-trips too.
    const auto emptyData = CPixelRegion().ToRegionData();
    // Starting from a filled region shows that a successful read replaces the old contents and
    // does not add to them.
    CPixelRegion e = r;
    ASSERT_TRUE(CPixelRegion::FromRegionData(emptyData.data(), emptyData.size(), &e));
    EXPECT_TRUE(e.IsEmpty());

    // Rectangles out of band order (or overlapping) are accepted and united.
    std::vector<uint8_t> loose(32 + 32, 0);
    // The header holds its own size, type 1, two rectangles, 32 bytes of them, and then the
    // bounds.
    const int32_t hdr[8] = {32, 1, 2, 32, 0, 0, 10, 10};
    const int32_t rects[8] = {5, 5, 10, 10, 0, 0, 6, 6};
    std::memcpy(loose.data(), hdr, 32);
    std::memcpy(loose.data() + 32, rects, 32);
    CPixelRegion u;
    ASSERT_TRUE(CPixelRegion::FromRegionData(loose.data(), loose.size(), &u));
    // The 5 by 5 and the 6 by 6 square share just the pixel (5, 5), so the union has 60 pixels.
    EXPECT_EQ(u.PixelCount(), 25 + 36 - 1);

    // Malformed: too short, bad header size or type, more rectangles than bytes; *out untouched.
    CPixelRegion keep = CPixelRegion::FromRect(1, 1, 2, 2);
    // The vector is taken by value, so the good data stays intact for the next case.
    auto reject = [&](std::vector<uint8_t> d, const char* what) {
        EXPECT_FALSE(CPixelRegion::FromRegionData(d.data(), d.size(), &keep)) << what;
        EXPECT_EQ(keep, CPixelRegion::FromRect(1, 1, 2, 2)) << what;
    };
    reject(std::vector<uint8_t>(data.begin(), data.begin() + 31), "short header");
    auto d1 = data;
    d1[0] = 40;
    reject(d1, "header size");
    auto d2 = data;
    d2[4] = 2;
    reject(d2, "type");
    auto d3 = data;
    // Bytes 8 to 11 hold the rectangle count, here 4294967295. At 16 bytes each that is over 64
    // GB, so the count has to be held against the bytes present before memory is reserved.
    d3[8] = 0xff;
    d3[9] = 0xff;
    d3[10] = 0xff;
    d3[11] = 0xff;
    reject(d3, "huge count");
    // One missing byte cuts into the last rectangle while the header still looks right.
    reject(std::vector<uint8_t>(data.begin(), data.end() - 1), "truncated rectangles");
    EXPECT_FALSE(CPixelRegion::FromRegionData(nullptr, 64, &keep));
    EXPECT_FALSE(CPixelRegion::FromRegionData(data.data(), data.size(), nullptr));
}
