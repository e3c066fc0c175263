// The gradient mesh and its drawing; the paint bucket's flood fill.
#include "BrushkitTestUtil.h"

#include <gtest/gtest.h>

using namespace bktest;

namespace {

// These are COLORREFs, with red in the low byte and blue in the third, so kBlue is 0xFF0000 as a
// number. The 0xRRGGBB values used by Planes below run the other way round.
constexpr COLORREF kRed = ColorRGB(255, 0, 0);
constexpr COLORREF kBlue = ColorRGB(0, 0, 255);
// Both the mesh and the clip treat the right and bottom edges as exclusive, so this square covers
// the pixels 0 to 99 on each axis, 10000 in all.
const std::vector<CPoint> kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};

// Builds a gradient that is ready to draw. The constructor takes the polygon over and nulls the
// caller's pointer, which the check on c confirms; an empty clip passes null with a count of 0.
// FinishGradient has to run after construction, because a gradient without it draws nothing.
std::unique_ptr<CVGNGradient> Gradient(int style, CPoint from, CPoint to, std::vector<CPoint> clip = kSquare,
                                       COLORREF c1 = kRed, COLORREF c2 = kBlue) {
    CPoint* c = clip.empty() ? nullptr : NewPoly(clip);
    auto g = std::make_unique<CVGNGradient>(style, from, to, c, static_cast<int>(clip.size()), c1, c2);
    EXPECT_EQ(c, nullptr);
    g->FinishGradient();
    return g;
}

} // namespace

TEST(Gradient, HorizontalLinear) {
    auto g = Gradient(0, {20, 50}, {80, 50});
    EXPECT_EQ(g->m_nKind, 6);
    EXPECT_EQ(g->GetBoundingRect(), CRect(0, 0, 100, 100));
    const QImage img = Render(*g, CRect(0, 0, 100, 100), 1.0);
    // The first, a middle and the last row are compared, since a horizontal drag must give the
    // same colours at every height.
    for (int y : {0, 37, 99}) {
        for (int x = 0; x <= 20; ++x) ASSERT_EQ(img.pixel(x, y), qRgb(255, 0, 0)) << x;
        for (int x = 80; x < 100; ++x) ASSERT_EQ(img.pixel(x, y), qRgb(0, 0, 255)) << x;
        // Between the two ends only the direction of change is checked: red may not rise and blue
        // may not fall from one pixel to the next. Starting at 21 lets x - 1 reach the last flat
        // pixel.
        for (int x = 21; x < 80; ++x) {
            ASSERT_LE(qRed(img.pixel(x, y)), qRed(img.pixel(x - 1, y)));
            ASSERT_GE(qBlue(img.pixel(x, y)), qBlue(img.pixel(x - 1, y)));
        }
    }
    // x = 50 is halfway from 20 to 80, so red is about 255 / 2. One pixel is worth 255 / 60,
    // roughly 4 levels, and the margin of 3 allows for where inside the pixel the colour is taken.
    EXPECT_NEAR(qRed(img.pixel(50, 50)), 127, 3);
}

TEST(Gradient, LinearDirections) {
    // Dragged right to left: colour 1 stays at the drag's start.
    auto rl = Gradient(0, {80, 50}, {20, 50});
    // The drag began at 80, yet From() reports the left end. The ends are put in order, so the
    // colours must be exchanged with them; otherwise the red expected at x = 90 would come out
    // blue.
    EXPECT_EQ(rl->From(), CPoint(20, 50));
    const QImage a = Render(*rl, CRect(0, 0, 100, 100), 1.0);
    EXPECT_EQ(a.pixel(90, 10), qRgb(255, 0, 0));
    EXPECT_EQ(a.pixel(5, 10), qRgb(0, 0, 255));
    // Vertical, dragged upward: colour 1 below the start, colour 2 above the end.
    auto up = Gradient(0, {50, 80}, {50, 20});
    const QImage b = Render(*up, CRect(0, 0, 100, 100), 1.0);
    EXPECT_EQ(b.pixel(10, 95), qRgb(255, 0, 0));
    EXPECT_EQ(b.pixel(90, 5), qRgb(0, 0, 255));
    // Red fades upward: y = 60 is a third of the way from 80 to 20 and y = 40 is two thirds, so
    // about 170 is compared with about 85.
    EXPECT_GT(qRed(b.pixel(50, 60)), qRed(b.pixel(50, 40)));
    // Vertical, dragged downward.
    auto down = Gradient(0, {50, 20}, {50, 80});
    const QImage c = Render(*down, CRect(0, 0, 100, 100), 1.0);
    EXPECT_EQ(c.pixel(10, 5), qRgb(255, 0, 0));
    EXPECT_EQ(c.pixel(90, 95), qRgb(0, 0, 255));
    // Diagonal: every pixel of the square is painted, with no gap between the mesh and the
    // flat parts.
    auto diag = Gradient(0, {10, 30}, {90, 60});
    EXPECT_EQ(Changed(Render(*diag, CRect(0, 0, 100, 100), 1.0)).size(), 10000u);
}

TEST(Gradient, RadialReflectedDiamond) {
    // The drag length is the radius, here 20. The mesh is a fan of one centre vertex and 80 rim
    // vertices, with one triangle for each rim step.
    auto small = Gradient(2, {50, 50}, {70, 50});
    ASSERT_EQ(small->Vertices().size(), 81u);
    ASSERT_EQ(small->Triangles().size(), 80u);
    // The last triangle returns to vertex 1, the first on the rim. Without that wrap the circle
    // would have a missing wedge.
    EXPECT_EQ(small->Triangles().back().Vertex3, 1u);
    const QImage s = Render(*small, CRect(0, 0, 100, 100), 1.0);
    EXPECT_EQ(s.pixel(50, 50), qRgb(255, 0, 0));
    // This corner and the next point lie about 68 and 45 from the centre, well past the radius of
    // 20, so they take the flat second colour.
    EXPECT_EQ(s.pixel(2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(s.pixel(95, 50), qRgb(0, 0, 255));
    // With a radius of 150 the farthest corner of the square, about 71 away, is not even halfway
    // along the gradient, so no corner may show pure blue.
    auto large = Gradient(2, {50, 50}, {50, 200});
    const QImage l = Render(*large, CRect(0, 0, 100, 100), 1.0);
    for (const QPoint& q : {QPoint(0, 0), QPoint(99, 99), QPoint(0, 99)}) EXPECT_NE(l.pixel(q), qRgb(0, 0, 255));

    // The first colour lies on the line x = 50 and the second is reached 20 pixels away on both
    // sides. So 25 and 75 are already flat blue, while 40 and 60, each 10 from the line, must
    // match.
    auto refl = Gradient(1, {50, 50}, {70, 50});
    ASSERT_EQ(refl->Vertices().size(), 6u);
    const QImage r = Render(*refl, CRect(0, 0, 100, 100), 1.0);
    EXPECT_EQ(r.pixel(50, 10), qRgb(255, 0, 0));
    EXPECT_EQ(r.pixel(75, 10), qRgb(0, 0, 255));
    EXPECT_EQ(r.pixel(25, 10), qRgb(0, 0, 255));
    EXPECT_EQ(qRed(r.pixel(40, 10)), qRed(r.pixel(60, 10)));

    auto dia = Gradient(3, {50, 50}, {70, 40});
    const auto& v = dia->Vertices();
    ASSERT_EQ(v.size(), 5u);
    const std::vector<CPoint> corners = {{v[1].x, v[1].y}, {v[2].x, v[2].y}, {v[3].x, v[3].y}, {v[4].x, v[4].y}};
    // The offset from centre to drag end is (20, -10). Each further corner turns it by a quarter:
    // (-10, -20) gives (40, 30), (-20, 10) gives (30, 60) and (10, 20) gives (60, 70).
    const std::vector<CPoint> want = {{70, 40}, {40, 30}, {30, 60}, {60, 70}};
    EXPECT_EQ(corners, want);
    // Vertex colours are 16 bits per channel with the 8-bit value in the high byte, so 255 becomes
    // 0xFF00. Vertex 0 is the centre and carries the first colour.
    EXPECT_EQ(v[0].Red, 0xFF00);
    EXPECT_EQ(v[1].Blue, 0xFF00);
    // In a COLORREF red is the low byte, so 0x123456 has red 0x56, green 0x34 and blue 0x12. Three
    // different bytes show up any mix-up of the channels.
    EXPECT_EQ(CVGNGradient::R16(0x123456), 0x5600);
    EXPECT_EQ(CVGNGradient::G16(0x123456), 0x3400);
    EXPECT_EQ(CVGNGradient::B16(0x123456), 0x1200);
}

TEST(Gradient, DrawsNothingWhenItCannot) {
    const CRect view(0, 0, 100, 100);
    for (int style : {0, 1, 2, 3}) {
        // Start and end coincide, so the gradient has no length and no direction. Each style has
        // to cope with this without painting a flat colour.
        auto same = Gradient(style, {40, 40}, {40, 40});
        EXPECT_TRUE(Changed(Render(*same, view, 1.0)).empty()) << style;
    }
    auto noClip = Gradient(0, {10, 10}, {90, 10}, {});
    EXPECT_TRUE(Changed(Render(*noClip, view, 1.0)).empty());
    auto badStyle = Gradient(7, {10, 10}, {90, 10});
    EXPECT_TRUE(Changed(Render(*badStyle, view, 1.0)).empty());
    CPoint* c = NewPoly(kSquare);
    // FinishGradient is left out on purpose: a gradient still being dragged has no mesh yet and
    // must draw nothing.
    CVGNGradient unfinished(0, {10, 10}, {90, 10}, c, 4, kRed, kBlue);
    EXPECT_TRUE(Changed(Render(unfinished, view, 1.0)).empty());
}

TEST(Gradient, FillsExactlyTheStarAndBandsAgree) {
    const auto star = Star(60, 60, 55);
    for (int style : {0, 1, 2, 3}) {
        auto g = Gradient(style, {30, 40}, {90, 70}, star);
        // The background is pure green. Any mix of red and blue has no green in it, so a painted
        // pixel can't be mistaken for an untouched one.
        const QImage img = Render(*g, CRect(0, 0, 120, 120), 1.0, 0xff00ff00);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                ASSERT_EQ(img.pixel(x, y) != 0xff00ff00, InsidePoly(star, x, y)) << style << " " << x << "," << y;
        // A commit in bands paints the same pixels.
        const QImage top = Render(*g, CRect(0, 0, 120, 47), 1.0, 0xff00ff00);
        // The two bands, 47 and 73 rows high, meet inside the gradient's span from y = 40 to 70. A
        // colour or edge that depended on the view's origin would show at the seam.
        const QImage bottom = Render(*g, CRect(0, 47, 120, 120), 1.0, 0xff00ff00);
        EXPECT_EQ(top, img.copy(0, 0, 120, 47));
        EXPECT_EQ(bottom, img.copy(0, 47, 120, 73));
    }
}

// ---- paint bucket -----------------------------------------------------------------------------

namespace {

// A small layer stored as separate byte planes. ptr lists them in the order the bucket expects,
// blue, green, red, and points into the vectors, which therefore must not be resized.
struct Planes {
    int w, h;
    std::vector<uint8_t> b, g, r;
    uint8_t* ptr[3];
    Planes(int w_, int h_, uint32_t rgb) : w(w_), h(h_), b(w_ * h_, rgb & 0xff), g(w_ * h_, (rgb >> 8) & 0xff), r(w_ * h_, rgb >> 16) {
        ptr[0] = b.data();
        ptr[1] = g.data();
        ptr[2] = r.data();
    }
    // rgb is 0xRRGGBB. The coordinates are not checked, and an x of w or more would land in a
    // following row.
    void Set(int x, int y, uint32_t rgb) {
        b[y * w + x] = rgb & 0xff;
        g[y * w + x] = (rgb >> 8) & 0xff;
        r[y * w + x] = rgb >> 16;
    }
    uint32_t Get(int x, int y) const { return (uint32_t(r[y * w + x]) << 16) | (uint32_t(g[y * w + x]) << 8) | b[y * w + x]; }
    int Count(uint32_t rgb) const {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += Get(x, y) == rgb;
        return n;
    }
};

// Runs one fill with the same tolerance on all three channels and returns the number of pixels
// written. The bucket writes straight into p's planes, so a second call on the same p starts from
// the first one's result. The fill happens in SetPaint, not in the constructor.
int64_t Fill(Planes& p, CPoint seed, COLORREF colour, int tol, std::vector<CPoint> clip = {}, int channels = 3) {
    CPoint* c = clip.empty() ? nullptr : NewPoly(clip);
    CVGNPaintBucket bucket(p.ptr, channels, p.w, p.h, seed, colour, c, static_cast<int>(clip.size()), tol, tol, tol);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(bucket.m_nKind, 7);
    EXPECT_EQ(bucket.GetBoundingRect(), CRect());
    return bucket.SetPaint();
}

} // namespace

TEST(PaintBucket, Tolerances) {
    Planes p(20, 10, 0x808080);
    p.Set(5, 5, 0x818080); // differs by one in red
    const COLORREF white = ColorRGB(255, 255, 255);
    // A pixel matches when its difference is strictly below the tolerance, so at 0 nothing
    // matches, not even the seed itself. The seed is written all the same, hence a count of 1.
    EXPECT_EQ(Fill(p, {1, 1}, white, 0), 1);
    EXPECT_EQ(p.Count(0xffffff), 1);
    Planes q(20, 10, 0x808080);
    q.Set(5, 5, 0x818080);
    // At tolerance 1 only equal pixels match: the odd one differs by 1, which is not below 1,
    // leaving 200 - 1 = 199. Tolerance 2 below takes it in as well.
    EXPECT_EQ(Fill(q, {1, 1}, white, 1), 199);
    EXPECT_EQ(q.Get(5, 5), 0x818080u);
    Planes z(20, 10, 0x808080);
    z.Set(5, 5, 0x818080);
    EXPECT_EQ(Fill(z, {1, 1}, white, 2), 200);
    // A fill colour inside the tolerances fills the connected area once and ends.
    Planes n(30, 30, 0x808080);
    // The new red 0x90 is only 16 from the seed's 0x80, so filled pixels still match. The fill has
    // to remember where it has been, or it would revisit them; 30 * 30 = 900 shows that each is
    // counted once.
    EXPECT_EQ(Fill(n, {3, 3}, ColorRGB(0x90, 0x80, 0x80), 256), 900);
    EXPECT_EQ(n.Count(0x908080), 900);
}

TEST(PaintBucket, NothingHappensCases) {
    Planes p(10, 10, 0x102030);
    // Only the blue plane is kept for the final comparison. The count of 0x102030 further down
    // covers all three planes for the calls made through Fill.
    const auto before = p.b;
    EXPECT_EQ(Fill(p, {3, 3}, ColorRGB(0x10, 0x20, 0x30), 10), 0) << "already the fill colour";
    EXPECT_EQ(Fill(p, {3, 3}, kRed, 10, {}, 1), 0) << "single plane";
    // One step left of the image, and below it y = 10, the first row past the end.
    EXPECT_EQ(Fill(p, {-1, 3}, kRed, 10), 0);
    EXPECT_EQ(Fill(p, {3, 10}, kRed, 10), 0);
    EXPECT_EQ(Fill(p, {3, 3}, kRed, 10, {{5, 5}, {9, 5}, {9, 9}}), 0) << "seed outside the selection";
    EXPECT_EQ(Fill(p, {3, 3}, kRed, 10, {{0, 0}, {9, 0}}), 0) << "clip without a region";
    EXPECT_EQ(p.Count(0x102030), 100);
    // The constructor takes the polygon pointer by reference, so a named variable is needed even
    // for no clip. It stays null and can be passed again and again.
    CPoint* none = nullptr;
    CVGNPaintBucket nullPlanes(nullptr, 3, 10, 10, {1, 1}, kRed, none, 0, 5, 5, 5);
    EXPECT_EQ(nullPlanes.SetPaint(), 0);
    uint8_t* holes[3] = {p.b.data(), nullptr, p.r.data()};
    CVGNPaintBucket holed(holes, 3, 10, 10, {1, 1}, kRed, none, 0, 5, 5, 5);
    EXPECT_EQ(holed.SetPaint(), 0);
    // Neither a zero width nor a negative height may reach the planes.
    for (auto [w, h] : {std::pair{0, 10}, {10, -5}}) {
        CVGNPaintBucket bad(p.ptr, 3, w, h, {0, 0}, kRed, none, 0, 5, 5, 5);
        EXPECT_EQ(bad.SetPaint(), 0);
    }
    EXPECT_EQ(p.b, before);
    // Draw does nothing.
    CVGNPaintBucket b(p.ptr, 3, 10, 10, {1, 1}, kRed, none, 0, 5, 5, 5);
    EXPECT_TRUE(Changed(Render(b, CRect(0, 0, 10, 10), 1.0)).empty());
}

TEST(PaintBucket, StaysInsideTheSelection) {
    // Rectangular selection: matching pixels outside it are not touched.
    Planes p(40, 40, 0x404040);
    // 20 columns by 10 rows make 200, as the polygon's right and bottom edges don't belong to the
    // selection.
    EXPECT_EQ(Fill(p, {15, 15}, kRed, 5, {{10, 10}, {30, 10}, {30, 20}, {10, 20}}), 200);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(p.Get(x, y) == 0xff0000, x >= 10 && x < 30 && y >= 10 && y < 20);
    // A star selection.
    const auto star = Star(50, 50, 45);
    Planes s(100, 100, 0x404040);
    Fill(s, {50, 12}, kRed, 5, star);
    int filled = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (s.Get(x, y) == 0xff0000) {
                ASSERT_TRUE(InsidePoly(star, x, y));
                ++filled;
            }
    // Under the even-odd rule the star's arms meet only at corners: the fill keeps to its arm.
    EXPECT_GT(filled, 200);
    EXPECT_EQ(s.Get(50, 50), 0x404040u);
    EXPECT_EQ(s.Get(50, 85), 0x404040u);
}

TEST(PaintBucket, FourConnectedOnly) {
    Planes p(20, 20, 0xffffff);
    // The black pixels touch only at their corners. 400 - 20 leaves 380, or 190 on each side, and
    // a fill that also stepped diagonally would slip through to the far corner.
    for (int i = 0; i < 20; ++i) p.Set(i, 19 - i, 0); // a diagonal line of black
    EXPECT_EQ(Fill(p, {0, 0}, kBlue, 10), 190);
    EXPECT_EQ(p.Get(19, 19), 0xffffffu);
    EXPECT_EQ(p.Get(0, 0), 0x0000ffu);
    // No selection: the whole connected area of the layer.
    Planes q(64, 48, 0x123456);
    EXPECT_EQ(Fill(q, {63, 47}, kBlue, 1), 64 * 48);
}

TEST(PaintBucket, MatchesAPixelQueueOnNoise) {
    // Reference: the plain pixel-queue fill, 4-connected, tolerances against the seed, inside the
    // selection, the seed always written.
    std::srand(7);
    const auto star = Star(40, 35, 38);
    for (int round = 0; round < 6; ++round) {
        Planes p(80, 70, 0);
        // The grey steps are 16 apart, and red gets 0 to 2 more. Tolerance 1 needs equal pixels, 7
        // and 13 ignore the red ripple, and 19, 25 and 31 also join neighbouring greys, but not
        // greys 32 apart.
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.Set(x, y, (std::rand() % 4) * 0x101010u + ((x + y) % 3) * 0x010000u);
        // ref works through its own vectors, which the copy duplicates. The copied ptr entries
        // still address p's planes, so ref is not a layer to pass to Fill.
        Planes ref = p;
        const CPoint seed(10 + round * 9, 20 + round * 3);
        const int tol = 1 + round * 6;
        const bool clipped = round % 2 == 1;
        const uint32_t seedRgb = ref.Get(seed.x, seed.y);
        std::vector<uint8_t> done(p.w * p.h, 0);
        std::vector<CPoint> queue = {seed};
        done[seed.y * p.w + seed.x] = 1;
        auto ok = [&](int x, int y) {
            // The bounds tests come first because the index into done is only valid for a pixel
            // inside the image.
            if (x < 0 || y < 0 || x >= p.w || y >= p.h || done[y * p.w + x]) return false;
            if (clipped && !InsidePoly(star, x, y)) return false;
            const uint32_t c = ref.Get(x, y);
            for (int k = 0; k < 3; ++k)
                if (std::abs(int((c >> (8 * k)) & 0xff) - int((seedRgb >> (8 * k)) & 0xff)) >= tol) return false;
            return true;
        };
        if (!clipped || InsidePoly(star, seed.x, seed.y)) {
            // The queue grows while it is walked, so the size is read again on each turn and q is
            // a copy: push_back may move the elements.
            for (size_t i = 0; i < queue.size(); ++i) {
                const CPoint q = queue[i];
                for (CPoint n : {CPoint(q.x, q.y - 1), CPoint(q.x - 1, q.y), CPoint(q.x + 1, q.y), CPoint(q.x, q.y + 1)})
                    if (ok(n.x, n.y)) {
                        // A pixel is marked when it is queued, not when it is visited, so it can't
                        // enter twice through two neighbours.
                        done[n.y * p.w + n.x] = 1;
                        queue.push_back(n);
                    }
            }
            // Colours are written only after the search ends, so every comparison in ok saw the
            // original pixels. 0xabcdef is the same colour as ColorRGB(0xab, 0xcd, 0xef) in the
            // call below.
            for (const CPoint& q : queue) ref.Set(q.x, q.y, 0xabcdef);
        }
        Fill(p, seed, ColorRGB(0xab, 0xcd, 0xef), tol, clipped ? star : std::vector<CPoint>{});
        ASSERT_EQ(p.b, ref.b) << round;
        ASSERT_EQ(p.g, ref.g) << round;
        ASSERT_EQ(p.r, ref.r) << round;
    }
}
