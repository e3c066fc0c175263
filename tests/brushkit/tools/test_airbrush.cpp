// The airbrush: dab thinning, spraying, the dab image and its blending.
#include "BrushkitTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace bktest;

TEST(AirBrush, SmallRadiusBecomesTwo) {
    for (int r : {-5, 0, 1}) {
        CPoint* none = nullptr;
        CVGNAirBrush a(0, r, none, 0, 1);
        EXPECT_EQ(a.GetRadius(), 2);
        a.AddPoint({10, 10});
        EXPECT_EQ(a.GetBoundingRect(), CRect(8, 8, 12, 12));
    }
}

TEST(AirBrush, DabThinningTable) {
    // Radius 16: s = 4. A move of 3 is dropped, a move of 6 appends the point, a move of 20
    // along x appends 4 dabs 5 pixels apart.
    CPoint* none = nullptr;
    CVGNAirBrush a(0, 16, none, 0, 1);
    a.AddPoint({100, 100});
    a.AddPoint({103, 100});
    EXPECT_EQ(a.DabCentres().size(), 1u);
    a.AddPoint({106, 100});
    ASSERT_EQ(a.DabCentres().size(), 2u);
    EXPECT_EQ(a.DabCentres().back(), CPoint(106, 100));
    a.AddPoint({126, 100});
    const std::vector<CPoint> want = {{100, 100}, {106, 100}, {111, 100}, {116, 100}, {121, 100}, {126, 100}};
    EXPECT_EQ(a.DabCentres(), want);
    // A diagonal jump whose steps truncate stops short of the point.
    a.AddPoint({126 + 23, 100 - 23}); // d = 32, k = 6, step (3, -3)
    EXPECT_EQ(a.DabCentres().back(), CPoint(126 + 18, 100 - 18));
    EXPECT_EQ(a.GetBoundingRect(), CRect(84, 84 - 23, 126 + 23 + 16, 116));
}

TEST(AirBrush, GashingRecordsAndCircle) {
    std::srand(12345);
    CPoint* none = nullptr;
    CVGNAirBrush a(0xff, 10, none, 0, 0);
    a.Gashing({50, 50});
    a.Gashing({50, 50});
    ASSERT_EQ(a.SprayRecords().size(), 1u);
    a.Gashing({80, 40});
    ASSERT_EQ(a.SprayRecords().size(), 2u);
    size_t dots = 0;
    for (const auto& rec : a.SprayRecords())
        for (const CPoint& d : rec.dots) {
            const int dx = d.x - rec.centre.x, dy = d.y - rec.centre.y;
            EXPECT_LE(dx * dx + dy * dy, 100);
            ++dots;
        }
    EXPECT_GT(dots, 20u);
    EXPECT_LE(a.SprayRecords()[0].dots.size(), 40u);
    // The dots are what the stroke paints, in its colour, and nothing else.
    const QImage img = Render(a, CRect(0, 0, 120, 100), 1.0);
    for (const QPoint& q : Changed(img)) EXPECT_EQ(img.pixel(q), 0xffff0000u);
    for (const auto& rec : a.SprayRecords())
        for (const CPoint& d : rec.dots) EXPECT_EQ(img.pixel(d.x, d.y), 0xffff0000u);
    // Bitmap mode: Gashing opens records but sprays nothing.
    CVGNAirBrush b(0xff, 10, none, 0, 1);
    b.Gashing({5, 5});
    ASSERT_EQ(b.SprayRecords().size(), 1u);
    EXPECT_TRUE(b.SprayRecords()[0].dots.empty());
    EXPECT_EQ(b.isBitmapBrush(), 1);
}

TEST(AirBrush, DabImage) {
    CPoint* none = nullptr;
    CVGNAirBrush a(ColorRGB(200, 100, 50), 20, none, 0, 1);
    for (int size : {1, 2, 7, 20}) {
        const QImage dab = a.CreateDIBBrush(size);
        const int s = size <= 1 ? 2 : size;
        ASSERT_EQ(dab.width(), s);
        const int c = s / 2;
        EXPECT_EQ(qAlpha(dab.pixel(c, c)), 255);
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const QRgb p = dab.pixel(x, y);
                const double dist = std::hypot(x - c, y - c);
                if (dist >= s / 2.0) {
                    EXPECT_EQ(qAlpha(p), 0) << size << " " << x << "," << y;
                }
                EXPECT_LE(qRed(p), qAlpha(p));
                EXPECT_LE(qGreen(p), qAlpha(p));
                EXPECT_LE(qBlue(p), qAlpha(p));
            }
    }
    const QImage d20 = a.CreateDIBBrush(20);
    EXPECT_EQ(d20.pixel(10, 10), qRgba(200, 100, 50, 255));
    // One pixel off centre: alpha 255 - trunc(1 * 510 / 20) = 230.
    EXPECT_EQ(qAlpha(d20.pixel(11, 10)), 230);
    EXPECT_EQ(qRed(d20.pixel(11, 10)), 200 * 230 / 255);
}

TEST(AirBrush, DabsBlendInsideBoundsAndBuildUp) {
    CPoint* clip = NewPoly(Star(60, 60, 60));
    CVGNAirBrush a(ColorRGB(255, 255, 255), 30, clip, 5, 1);
    a.AddPoint({20, 60});
    a.AddPoint({100, 60});
    a.AddPoint({60, 20});
    const QImage img = Render(a, CRect(0, 0, 130, 130), 1.0, 0xff000000);
    const CRect bounds = a.GetBoundingRect();
    const auto star = Star(60, 60, 60);
    int painted = 0;
    for (const QPoint& q : Changed(img, 0xff000000)) {
        ASSERT_TRUE(bounds.PtInRect(CPoint(q.x(), q.y())));
        ASSERT_TRUE(InsidePoly(star, q.x(), q.y()));
        ++painted;
    }
    EXPECT_GT(painted, 200);
    // A dab centre is fully covered; overlapping dabs build up (more than one dab's alpha).
    const QRgb centre = img.pixel(a.DabCentres().back().x, a.DabCentres().back().y);
    EXPECT_EQ(qRed(centre), 255);
}

TEST(AirBrush, FarJumpStaysBounded) {
    CPoint* none = nullptr;
    CVGNAirBrush a(0, 2, none, 0, 1);
    a.AddPoint({0, 0});
    a.AddPoint({1 << 28, 0});
    EXPECT_LE(a.DabCount(), (1 << 16) + 1);
    EXPECT_GT(a.DabCount(), 1000);
    EXPECT_EQ(a.DabRuns().size(), 2u) << "the jump is kept as one run";
    EXPECT_TRUE(Changed(Render(a, CRect(0, 0, 50, 50), 1.0)).size() > 0);
}

// The dabs of the stroke blended one by one, every centre spelt out, as the airbrush drew before
// jumps were kept as runs.
QImage RenderEveryDab(const CVGNAirBrush& a, const CRect& view, double zoom) {
    QImage img(view.Width(), view.Height(), QImage::Format_RGB32);
    img.fill(kBg);
    QPainter p(&img);
    p.translate(-view.left, -view.top);
    const int size = std::max(2, int(a.GetRadius() * zoom));
    const QImage dab = a.CreateDIBBrush(size);
    for (const CPoint& c : a.DabCentres()) {
        const int x = int(c.x * zoom), y = int(c.y * zoom);
        // Dabs far from the view change nothing; skipped only to keep the test quick.
        if (x + size < view.left || x - size > view.right || y + size < view.top || y - size > view.bottom) continue;
        CVGNAirBrush::Apply(&p, dab, x, y, size);
    }
    return img;
}

TEST(AirBrush, AJumpPaintsInsideTheWindowWhatEveryDabWouldPaint) {
    struct Case {
        int radius;
        std::vector<CPoint> path;
    };
    const Case cases[] = {
        {2, {{0, 0}, {1 << 28, 0}}},                        // capped: 65,536 dabs far apart
        {9, {{-300000, 5}, {400000, 170000}}},              // capped, diagonal
        {16, {{10, 10}, {1500, 900}, {1510, 905}, {40, 30}}}, // plain jumps back and forth
        {6, {{200, -50000}, {200, 50000}}},                 // vertical
    };
    const CRect views[] = {CRect(0, 0, 64, 48), CRect(-20, -20, 40, 40), CRect(190, -30, 260, 30),
                           CRect(700, 400, 800, 470), CRect(8100, 0, 8180, 60), CRect(4096, 0, 4196, 40)};
    for (const Case& c : cases) {
        CPoint* none = nullptr;
        CVGNAirBrush a(ColorRGB(240, 200, 10), c.radius, none, 0, 1);
        for (const CPoint& pt : c.path) a.AddPoint(pt);
        ASSERT_EQ(a.DabCount(), int64_t(a.DabCentres().size()));
        for (const CRect& v : views)
            for (double zoom : {1.0, 2.0, 0.5}) {
                const CRect zv(int(v.left * zoom), int(v.top * zoom), int(v.left * zoom) + v.Width(),
                               int(v.top * zoom) + v.Height());
                EXPECT_EQ(Render(a, zv, zoom), RenderEveryDab(a, zv, zoom))
                    << "radius " << c.radius << " view " << zv.left << "," << zv.top << " zoom " << zoom;
            }
    }
}

TEST(AirBrush, DrawatPointAddsOnlyTheNewDabs) {
    CPoint* none = nullptr;
    CVGNAirBrush a(ColorRGB(255, 255, 255), 10, none, 0, 1);
    a.AddPoint({20, 20});
    a.AddPoint({40, 20});
    QImage img(100, 60, QImage::Format_RGB32);
    img.fill(0xff000000);
    const CRect view(0, 0, 100, 60);
    CPoint unused;
    {
        QPainter p(&img);
        a.DrawatPoint(&p, &view, unused);
    }
    const QImage first = img;
    EXPECT_FALSE(Changed(first, 0xff000000).empty());
    {
        QPainter p(&img);
        a.DrawatPoint(&p, &view, unused); // nothing new: no change
    }
    EXPECT_EQ(img, first);
    a.AddPoint({70, 40});
    {
        QPainter p(&img);
        a.DrawatPoint(&p, &view, unused);
    }
    EXPECT_NE(img, first);
    EXPECT_NE(first.pixel(24, 20), 0xff000000u);
    EXPECT_EQ(img.pixel(24, 20), first.pixel(24, 20)); // the old dabs were not blended again
}
