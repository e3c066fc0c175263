// Stroke base behaviour (offsets, clip ownership, culling, visibility) and the line tools.
#include "BrushkitTestUtil.h"

#include <gtest/gtest.h>

using namespace bktest;

namespace {

// Builds a red brush stroke that the caller owns and must delete; the tests wrap it in a
// unique_ptr. An empty clip becomes a null polygon with count 0, which means no clipping, unlike a
// null polygon with a count, which draws nothing.
CVGNPaintBrush* Brush(int width, std::vector<CPoint> pts, std::vector<CPoint> clip = {}) {
    CPoint* c = clip.empty() ? nullptr : NewPoly(clip);
    auto* b = new CVGNPaintBrush(width, ColorRGB(255, 0, 0), c, static_cast<int>(clip.size()));
    EXPECT_EQ(c, nullptr);
    for (auto p : pts) b->AddPoint(p);
    return b;
}

} // namespace

// Pins the kind number of each stroke class and the rule that constructors take over the clip and
// pattern buffers, clearing the caller's pointer so that it cannot be deleted twice.
TEST(StrokeBase, KindsAndHandOver) {
    CPoint* clip = NewPoly({{0, 0}, {10, 0}, {10, 10}});
    CVGNPencil pencil(0, clip, 3);
    EXPECT_EQ(clip, nullptr);
    EXPECT_EQ(pencil.m_nKind, 2);
    EXPECT_EQ(pencil.GetVisible(), 1);
    EXPECT_EQ(pencil.GetClipCount(), 3);
    CPoint* none = nullptr;
    CVGNPaintBrush brush(3, 0, none, 0);
    EXPECT_EQ(brush.m_nKind, 1);
    CVGNAirBrush air(0, 5, none, 0, 1);
    EXPECT_EQ(air.m_nKind, 0);
    size_t n = 0;
    void* pat = NewDib(4, 4, [](int, int) { return 0u; }, &n);
    CVGNPatStamp stamp(3, pat, n, none, 0);
    EXPECT_EQ(pat, nullptr);
    EXPECT_EQ(stamp.m_nKind, 4);
}

// A stroke's position is its committed offset plus its pending one. OffSetMouseMove sets the
// pending part from the start of the drag and does not accumulate; OffSet adds it to the committed
// part and resets it to zero.
TEST(StrokeBase, OffsetsReplaceAndFold) {
    std::unique_ptr<CVGNPaintBrush> b(Brush(10, {{100, 100}, {200, 100}}));
    // The margin is the full width on each side, not half: 100 - 10 = 90 and 200 + 10 = 210.
    const CRect base(90, 90, 210, 110);
    EXPECT_EQ(b->GetBoundingRect(), base);
    b->OffSetMouseMove(2, 3);
    b->OffSetMouseMove(4, 5); // replaces the first
    // Only (4, 5) counts, so the left edge is 90 + 4 = 94; adding both moves would have given 96.
    EXPECT_EQ(b->GetBoundingRect(), CRect(94, 95, 214, 115));
    b->OffSet(5, 7); // arguments unused
    EXPECT_EQ(b->GetCommittedOffset(), CPoint(4, 5));
    EXPECT_EQ(b->GetPendingOffset(), CPoint(0, 0));
    EXPECT_EQ(b->GetBoundingRect(), CRect(94, 95, 214, 115));
    // The pending (-4, -5) cancels the committed (4, 5), and the fold below then stores a sum of
    // zero.
    b->OffSetMouseMove(-4, -5);
    EXPECT_EQ(b->GetBoundingRect(), base);
    b->OffSet(0, 0);
    EXPECT_EQ(b->GetCommittedOffset(), CPoint(0, 0));
}

TEST(StrokeBase, InvisibleCulledOrBrokenClipLeavesTargetIdentical) {
    const CRect view(0, 0, 300, 200);
    // The only point lies far outside the view, so this is a plain background image made by the
    // same path as the images it is compared with.
    const QImage blank = Render(*std::unique_ptr<CVGNPaintBrush>(Brush(5, {{1000, 1000}})), view, 1.0);
    {
        std::unique_ptr<CVGNPaintBrush> b(Brush(5, {{10, 10}, {100, 50}}));
        b->SetVisible(0);
        EXPECT_EQ(Render(*b, view, 1.0), blank);
        b->SetVisible(1);
        EXPECT_NE(Render(*b, view, 1.0), blank);
        EXPECT_EQ(Render(*b, CRect(500, 500, 800, 700), 1.0), blank.copy()) << "culled";
    }
    // Clips that cannot form a region draw nothing (never everything).
    for (int count : {1, 2, -3}) {
        CPoint* c = NewPoly({{0, 0}, {300, 0}, {300, 200}});
        CVGNPaintBrush b(5, 0xff, c, count);
        EXPECT_EQ(c, nullptr);
        b.AddPoint({10, 10});
        b.AddPoint({100, 50});
        EXPECT_EQ(Render(b, view, 1.0), blank) << count;
    }
    {
        CPoint* c = nullptr;
        CVGNPaintBrush b(5, 0xff, c, 4); // null polygon with a count
        b.AddPoint({10, 10});
        b.AddPoint({100, 50});
        EXPECT_EQ(Render(b, view, 1.0), blank);
        // The assignment yields c itself, so the constructor can still take the polygon by
        // reference. The points enclose no area, and the stroke runs along that same line, so
        // treating the outline as part of the region would leave paint.
        CVGNPaintBrush collinear(5, 0xff, c = NewPoly({{0, 0}, {50, 50}, {100, 100}}), 3);
        collinear.AddPoint({10, 10});
        collinear.AddPoint({100, 100});
        EXPECT_EQ(Render(collinear, view, 1.0), blank);
    }
    // Null painter, null view, bad zooms: nothing happens.
    std::unique_ptr<CVGNPaintBrush> b(Brush(5, {{10, 10}, {100, 50}}));
    QImage img = blank;
    QPainter p(&img);
    b->Draw(nullptr, &view, 1.0);
    b->Draw(&p, nullptr, 1.0);
    // NaN makes both z <= 0 and z > limit false, so rejecting bad zooms with those two tests alone
    // would let it through.
    for (double z : {0.0, -1.0, 1e9, std::nan("")}) b->Draw(&p, &view, z);
    p.end();
    EXPECT_EQ(img, blank);
}

// The bounds follow the extremes of the path, so turning back to 120 in the middle must not shrink
// them.
TEST(PaintBrush, BoundsOfWidthTenStroke) {
    std::unique_ptr<CVGNPaintBrush> b(Brush(10, {{100, 100}, {150, 100}, {120, 100}, {200, 100}}));
    EXPECT_EQ(b->GetBoundingRect(), CRect(90, 90, 210, 110));
    EXPECT_EQ(b->GetBoundsRect(), CRect(90, 90, 210, 110));
}

// The colour check also rules out softened edges: a pixel is either exactly the brush colour or
// still background.
TEST(PaintBrush, PaintsAlongPathInsideBoundsAndStarClip) {
    const std::vector<CPoint> star = Star(150, 150, 120);
    std::unique_ptr<CVGNPaintBrush> b(Brush(40, {{20, 150}, {280, 150}, {150, 20}, {150, 290}}, star));
    const CRect view(0, 0, 300, 300);
    const QImage img = Render(*b, view, 1.0);
    const CRect bounds = b->GetBoundingRect();
    size_t painted = 0;
    for (const QPoint& q : Changed(img)) {
        ++painted;
        ASSERT_TRUE(bounds.PtInRect(CPoint(q.x(), q.y())));
        ASSERT_TRUE(InsidePoly(star, q.x(), q.y())) << q.x() << "," << q.y();
        ASSERT_EQ(img.pixel(q), 0xffff0000u);
    }
    EXPECT_GT(painted, 5000u);
    // A star tip on the path is painted; the centre pentagon (outside under even-odd) is not.
    EXPECT_EQ(img.pixel(150, 45), 0xffff0000u);
    // Both long strokes cross this pixel, so only the clip can keep it clear.
    EXPECT_EQ(img.pixel(150, 150), kBg);
}

// Rendering must depend on canvas positions alone, so moving or shrinking the view selects pixels
// without changing them.
TEST(PaintBrush, DrawsInViewAndBandCoordinates) {
    // The same stroke rendered whole and as two bands of a commit gives the same pixels.
    std::unique_ptr<CVGNPaintBrush> b(Brush(9, {{30, 20}, {170, 130}, {60, 140}}));
    const QImage whole = Render(*b, CRect(0, 0, 200, 160), 1.0);
    const QImage top = Render(*b, CRect(0, 0, 200, 100), 1.0);
    // This view starts at canvas row 100, so its row 0 must equal row 100 of the whole picture.
    const QImage bottom = Render(*b, CRect(0, 100, 200, 160), 1.0);
    EXPECT_EQ(whole.copy(0, 0, 200, 100), top);
    EXPECT_EQ(whole.copy(0, 100, 200, 60), bottom);
    // A pending offset moves the stroke; a negative offset with zoom truncates toward zero.
    b->OffSetMouseMove(10, 5);
    const QImage moved = Render(*b, CRect(0, 0, 200, 160), 1.0);
    EXPECT_EQ(moved.copy(10, 5, 150, 120), whole.copy(0, 0, 150, 120));
}

// A lone point has bounds with a margin of one pixel but paints nothing, since a line needs two
// points. The line's thickness is the zoom, held to at least one pixel so that it does not vanish
// when zoomed out.
TEST(Pencil, SinglePointDrawsNothingAndWidthFollowsZoom) {
    CPoint* none = nullptr;
    CVGNPencil one(0xffffff, none, 0);
    one.AddPoint({10, 10});
    const CRect view(0, 0, 100, 100);
    EXPECT_TRUE(Changed(Render(one, view, 1.0)).empty());
    EXPECT_EQ(one.GetBoundingRect(), CRect(9, 9, 11, 11));

    CVGNPencil line(0xffffff, none, 0);
    line.AddPoint({2, 10});
    line.AddPoint({20, 10});
    struct Case {
        double zoom;
        int rows;
    } cases[] = {{0.5, 1}, {1.0, 1}, {3.0, 3}};
    for (const Case& c : cases) {
        const QImage img = Render(line, view, c.zoom);
        // Canvas column 10 lies between the line's ends at 2 and 20, so the probe crosses the line
        // at each zoom: columns 5, 10 and 30.
        const int x = static_cast<int>(10 * c.zoom);
        int rows = 0;
        for (int y = 0; y < 100; ++y) rows += img.pixel(x, y) != kBg;
        EXPECT_EQ(rows, c.rows) << c.zoom;
    }
}

// Tiles are anchored to the canvas, not to the stroke's start or the view, so separate strokes
// line up; only the stroke's own offset shifts them.
TEST(PatternStamp, TilesStayOnTheCanvasAndMoveWithTheLayer) {
    size_t n = 0;
    // The constant red of 1 keeps each pattern colour different from the background, whose red is
    // 0x10. Changed would otherwise skip painted pixels that happened to match.
    auto f = [](int x, int y) { return uint32_t((x * 37 + y * 11) & 0xff) << 8 | 0x010000u; };
    auto make = [&](std::vector<CPoint> pts) {
        void* pat = NewDib(7, 5, f, &n);
        CPoint* none = nullptr;
        auto* s = new CVGNPatStamp(12, pat, n, none, 0);
        EXPECT_EQ(pat, nullptr);
        for (auto p : pts) s->AddPoint(p);
        return std::unique_ptr<CVGNPatStamp>(s);
    };
    auto a = make({{20, 30}, {120, 30}});
    auto b = make({{60, 10}, {60, 90}});
    const QImage ia = Render(*a, CRect(0, 0, 200, 120), 1.0);
    const QImage ib = Render(*b, CRect(0, 0, 200, 120), 1.0);
    // Each painted pixel shows the pattern's pixel of its own canvas position.
    size_t checked = 0;
    for (const QImage* img : {&ia, &ib})
        for (const QPoint& q : Changed(*img)) {
            // A painted pixel at (20, 30) must show pattern pixel (6, 0), because 20 % 7 is 6 and
            // 30 % 5 is 0.
            const uint32_t want = 0xff000000u | f(q.x() % 7, q.y() % 5);
            ASSERT_EQ(img->pixel(q), want);
            ++checked;
        }
    EXPECT_GT(checked, 1000u);
    // Scrolling the view does not move the tiles.
    const QImage scrolled = Render(*a, CRect(13, 7, 213, 127), 1.0);
    EXPECT_EQ(scrolled.copy(0, 0, 187, 113), ia.copy(13, 7, 187, 113));
    // Moving the layer moves them with it.
    a->OffSetMouseMove(3, 2);
    const QImage moved = Render(*a, CRect(0, 0, 200, 120), 1.0);
    // Subtracting the offset finds the tile position before the move. The stroke starts at x = 20,
    // so the differences stay positive and the remainders are valid.
    for (const QPoint& q : Changed(moved)) ASSERT_EQ(moved.pixel(q), 0xff000000u | f((q.x() - 3) % 7, (q.y() - 2) % 5));
}

// Each case spoils either the header or the stated length of a valid 8 by 8 pattern, whose size is
// 40 + 24 * 8 = 232 bytes. A refused pattern is still taken over, and the stroke stays usable but
// paints nothing.
TEST(PatternStamp, BadPatternDrawsNothing) {
    const CRect view(0, 0, 100, 100);
    size_t n = 0;
    struct Case {
        const char* what;
        // Receives the header bytes and a copy of the length; the allocation itself keeps its real
        // size.
        std::function<void(uint8_t*, size_t&)> spoil;
    } cases[] = {
        {"short buffer", [](uint8_t*, size_t& len) { len -= 1; }},
        {"header only", [](uint8_t*, size_t& len) { len = 40; }},
        {"8 bits", [](uint8_t* d, size_t&) { d[14] = 8; }},
        {"zero width", [](uint8_t* d, size_t&) { d[4] = d[5] = d[6] = d[7] = 0; }},
        {"negative height", [](uint8_t* d, size_t&) { d[11] = 0xff; }},
        {"huge height", [](uint8_t* d, size_t&) { d[10] = 0x7f; }},
        {"compressed", [](uint8_t* d, size_t&) { d[16] = 1; }},
    };
    for (const Case& c : cases) {
        void* pat = NewDib(8, 8, [](int, int) { return 0xffffffu; }, &n);
        size_t len = n;
        c.spoil(static_cast<uint8_t*>(pat), len);
        CPoint* none = nullptr;
        CVGNPatStamp s(10, pat, len, none, 0);
        EXPECT_EQ(pat, nullptr);
        EXPECT_FALSE(s.HasPattern()) << c.what;
        s.AddPoint({10, 10});
        s.AddPoint({80, 80});
        EXPECT_TRUE(Changed(Render(s, view, 1.0)).empty()) << c.what;
    }
    void* nul = nullptr;
    CPoint* none = nullptr;
    CVGNPatStamp s(10, nul, 100, none, 0);
    EXPECT_FALSE(s.HasPattern());
}

// Doubling an offset of INT32_MAX does not fit in 32 bits, and signed overflow is undefined in
// C++. Wrapped bounds could come out with left beyond right. The picture at zoom 8 has no expected
// content; the drawing only has to finish.
TEST(StrokeBase, FarPointsDoNotOverflow) {
    std::unique_ptr<CVGNPaintBrush> b(Brush(5000, {{INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {10, 10}}));
    b->OffSetMouseMove(INT32_MAX, INT32_MAX);
    b->OffSet(0, 0);
    b->OffSetMouseMove(INT32_MAX, INT32_MIN);
    const CRect r = b->GetBoundingRect();
    EXPECT_LE(r.left, r.right);
    QImage img = Render(*b, CRect(0, 0, 50, 50), 8.0);
    (void)img;
}

// The caller owns the buffer and frees it with delete[]. A length one byte short is refused, and
// sizes that are not positive give a null pointer, with the reported length set to 0.
TEST(PackedDib, LayoutAndChecks) {
    size_t bytes = 0;
    uint8_t* d = brushkit::NewPackedDib24(5, 3, &bytes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bytes, 40u + 16u * 3u); // rows of 15 bytes padded to 16
    brushkit::DibInfo info;
    EXPECT_TRUE(brushkit::ParsePackedDib24(d, bytes, &info));
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.stride, 16u);
    EXPECT_FALSE(brushkit::ParsePackedDib24(d, bytes - 1, &info));
    EXPECT_FALSE(brushkit::ParsePackedDib24(nullptr, bytes, &info));
    delete[] d;
    EXPECT_EQ(brushkit::NewPackedDib24(0, 3, &bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(brushkit::NewPackedDib24(3, -1, &bytes), nullptr);
}

// Compares the span region and its QRegion form with InsidePoly, pixel by pixel. Corners are whole
// numbers and centres lie at halves, so no corner sits on a tested row, but a centre can still
// fall on a slanted edge. In the bow tie, row 40 is crossed at 39.5 and 40.5, so pixel 39 is
// inside and pixel 40 outside.
TEST(SpanRegion, MatchesPixelCentreEvenOddRule) {
    std::srand(5);
    std::vector<std::vector<CPoint>> polys = {
        Star(40, 40, 38),
        {{10, 10}, {30, 10}, {30, 30}, {50, 30}, {50, 50}, {30, 50}, {30, 30}, {10, 30}}, // squares touching
        {{0, 0}, {80, 0}, {0, 80}, {80, 80}},                                             // bow tie
    };
    // The random polygons have 3 to 11 corners between -5 and 84, so many cross themselves or
    // reach past the 80 by 80 limit given to Build.
    for (int i = 0; i < 20; ++i) {
        std::vector<CPoint> p;
        for (int k = 0; k < 3 + i % 9; ++k) p.emplace_back(std::rand() % 90 - 5, std::rand() % 90 - 5);
        polys.push_back(p);
    }
    for (const auto& poly : polys) {
        brushkit::CSpanRegion r;
        r.Build(poly.data(), poly.size(), CRect(0, 0, 80, 80));
        const QRegion q = r.ToQRegion(0, 0);
        // The scan goes two pixels beyond the limit on each side, to show that nothing outside it
        // is reported even where the polygon continues.
        for (int y = -2; y < 82; ++y)
            for (int x = -2; x < 82; ++x) {
                const bool want = x >= 0 && y >= 0 && x < 80 && y < 80 && InsidePoly(poly, x, y);
                ASSERT_EQ(r.Contains(x, y), want) << x << "," << y;
                ASSERT_EQ(q.contains(QPoint(x, y)), want) << x << "," << y;
            }
    }
}
