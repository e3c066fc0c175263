// Properties every drawing tool shares, checked over one table of strokes: it paints, only inside
// its reported bounds and its (self-intersecting) clip polygon; an offset moves the picture by
// exactly that much; an invisible or culled stroke leaves the target byte-identical; a commit in
// bands writes what a whole rendering shows.
#include "BrushkitTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace bktest;

namespace {

// The path crosses itself near (100, 100), which is also the centre of the star clip used below,
// so a stroke covers the star's hollow middle as well as its arms. A tool that ignored the clip
// would therefore leave paint where InsidePoly says there must be none.
const std::vector<CPoint> kPath = {{30, 100}, {170, 100}, {100, 20}, {100, 185}, {40, 60}};
constexpr int kImg = 200;

// Gives a canvas position its own colour: green is the low byte of x and blue the low byte of y,
// so Canvas(10, 20) is 0x400a14. Within the image no two positions share a colour because 200 is
// below 256. The masks also keep negative window positions usable: -1 becomes 255.
uint32_t Canvas(int x, int y) { return 0x400000u | (uint32_t(x & 0xff) << 8) | uint32_t(y & 0xff); }

// Gives a finished stroke the canvas pixels it works from. The window's size and corner are asked
// of the stroke itself, so the bitmap has exactly the dimensions the stroke expects. The rubber
// stamp is placed by its source corner instead, because the pixels it needs come from where it
// copies, not from where it paints.
template <class T> std::unique_ptr<CPaintShape> WithWindow(std::unique_ptr<T> s) {
    CPoint o;
    if constexpr (std::is_same_v<T, CVGNRubStamp>)
        o = s->GetSrcDibCoord();
    else
        o = s->GetDibCoord();
    size_t n = 0;
    // NewDib counts from the window's corner, so adding o turns its x and y into canvas positions.
    // With o at (10, 55), the window's top left pixel gets Canvas(10, 55).
    void* dib = NewDib(s->GetDibWidth(), s->GetDibHeight(), [&](int x, int y) { return Canvas(o.x + x, o.y + y); }, &n);
    bool kept;
    if constexpr (std::is_same_v<T, CVGNRubStamp>)
        kept = s->SetDIBStamps(dib, n);
    else
        kept = s->SetDIBBits(dib, n);
    EXPECT_TRUE(kept);
    return s;
}

// A named recipe for one stroke. The clip is passed by reference so that a test can see the
// constructor clear the caller's pointer once it has taken the polygon.
struct Tool {
    const char* name;
    std::function<std::unique_ptr<CPaintShape>(CPoint*& clip, int count)> make;
};

// Builds the table afresh for each test, and make builds a new stroke on each call, so offsets or
// visibility set by one test cannot leak into another.
std::vector<Tool> Tools() {
    return {
        {"pencil",
         [](CPoint*& c, int n) {
             auto s = std::make_unique<CVGNPencil>(ColorRGB(250, 250, 0), c, n);
             for (auto p : kPath) s->AddPoint(p);
             return std::unique_ptr<CPaintShape>(std::move(s));
         }},
        {"brush",
         [](CPoint*& c, int n) {
             auto s = std::make_unique<CVGNPaintBrush>(17, ColorRGB(250, 0, 0), c, n);
             for (auto p : kPath) s->AddPoint(p);
             return std::unique_ptr<CPaintShape>(std::move(s));
         }},
        {"pattern",
         [](CPoint*& c, int n) {
             size_t bytes = 0;
             // The blue part peaks at 8 * 20 + 5 = 165, so the sum never carries into green and
             // the tile's pixels keep full green, which stands out from the background.
             void* pat = NewDib(9, 6, [](int x, int y) { return 0x00ff00u + uint32_t(x * 20 + y); }, &bytes);
             auto s = std::make_unique<CVGNPatStamp>(15, pat, bytes, c, n);
             for (auto p : kPath) s->AddPoint(p);
             return std::unique_ptr<CPaintShape>(std::move(s));
         }},
        {"airbrush",
         [](CPoint*& c, int n) {
             auto s = std::make_unique<CVGNAirBrush>(ColorRGB(0, 250, 250), 20, c, n, 1);
             for (auto p : kPath) s->AddPoint(p);
             return std::unique_ptr<CPaintShape>(std::move(s));
         }},
        {"spray",
         [](CPoint*& c, int n) {
             // Reseeding here makes the random dots the same on each call, whatever ran before, so
             // a failure can be repeated.
             std::srand(3);
             auto s = std::make_unique<CVGNAirBrush>(ColorRGB(0, 250, 250), 20, c, n, 0);
             // Repeated calls at one point let the spray build up enough dots for the tests that
             // demand a minimum of painted pixels.
             for (auto p : kPath)
                 for (int i = 0; i < 20; ++i) s->Gashing(p);
             return std::unique_ptr<CPaintShape>(std::move(s));
         }},
        {"gradient",
         [](CPoint*& c, int n) {
             // The gradient takes two points instead of kPath and fills its clip polygon, so it
             // depends on the caller passing a real polygon.
             auto s = std::make_unique<CVGNGradient>(2, CPoint(100, 100), CPoint(160, 120), c, n, 0xff, 0xff0000);
             s->FinishGradient();
             return std::unique_ptr<CPaintShape>(std::move(s));
         }},
        {"clone",
         [](CPoint*& c, int n) {
             auto s = std::make_unique<CVGNRubStamp>(14, kImg, kImg, CPoint(60, 90), CPoint(100, 100), c, n, 90);
             // The first point goes in as the mouse press, which is why the loop over the moves
             // starts at index 1.
             s->AddPointMouseDown(kPath[0], 14);
             for (size_t i = 1; i < kPath.size(); ++i) s->AddPointMouseMove(kPath[i]);
             return WithWindow(std::move(s));
         }},
        {"blur",
         [](CPoint*& c, int n) {
             auto s = std::make_unique<CVGNBlurSharpen>(0, 14, kImg, kImg, CPoint(100, 100), c, n, 90);
             for (auto p : kPath) s->AddPoint(p);
             return WithWindow(std::move(s));
         }},
        {"sharpen",
         [](CPoint*& c, int n) {
             auto s = std::make_unique<CVGNBlurSharpen>(1, 14, kImg, kImg, CPoint(100, 100), c, n, 90);
             for (auto p : kPath) s->AddPoint(p);
             return WithWindow(std::move(s));
         }},
        {"sponge",
         [](CPoint*& c, int n) {
             auto s = std::make_unique<CVGNLightnessHue>(2, 14, kImg, kImg, CPoint(100, 100), c, n, 90, 0);
             for (auto p : kPath) s->AddPoint(p);
             return WithWindow(std::move(s));
         }},
    };
}

} // namespace

// Checks each changed pixel against both the reported bounds and an independent polygon test. The
// minimum pixel count comes first because the loops would pass trivially on a blank picture.
TEST(AllTools, PaintOnlyInsideBoundsAndStar) {
    const auto star = Star(100, 100, 95);
    for (const Tool& t : Tools()) {
        CPoint* clip = NewPoly(star);
        auto s = t.make(clip, 5);
        ASSERT_EQ(clip, nullptr) << t.name;
        const QImage img = Render(*s, CRect(0, 0, kImg, kImg), 1.0);
        const CRect b = s->GetBoundingRect();
        const auto px = Changed(img);
        EXPECT_GT(px.size(), 100u) << t.name;
        for (const QPoint& q : px) {
            ASSERT_TRUE(b.PtInRect(CPoint(q.x(), q.y()))) << t.name << " " << q.x() << "," << q.y();
            ASSERT_TRUE(InsidePoly(star, q.x(), q.y())) << t.name << " " << q.x() << "," << q.y();
        }
        // At other zooms the strokes stay inside the zoomed bounds too.
        const QImage z3 = Render(*s, CRect(0, 0, 3 * kImg, 3 * kImg), 3.0);
        EXPECT_FALSE(Changed(z3).empty()) << t.name;
        for (const QPoint& q : Changed(z3))
            ASSERT_TRUE(CRect(3 * b.left, 3 * b.top, 3 * b.right, 3 * b.bottom).PtInRect(CPoint(q.x(), q.y()))) << t.name;
        const QImage half = Render(*s, CRect(0, 0, kImg / 2, kImg / 2), 0.5);
        EXPECT_FALSE(Changed(half).empty()) << t.name;
        // Halving rounds the right and bottom edges up, so a partly covered last pixel still
        // counts as inside: a right edge of 171 gives 86, where plain division would give 85.
        const CRect hb(b.left / 2, b.top / 2, (b.right + 1) / 2, (b.bottom + 1) / 2);
        for (const QPoint& q : Changed(half)) ASSERT_TRUE(hb.PtInRect(CPoint(q.x(), q.y()))) << t.name;
    }
}

// Covers the whole life of an offset: pending, folded into the committed one, then cancelled by an
// opposite pending offset. The view leaves a margin of 40 or more around the image so that the
// shifted picture is not cut off.
TEST(AllTools, OffsetsMoveThePicture) {
    for (const Tool& t : Tools()) {
        // The gradient needs a polygon to fill; the image rectangle, as the driver passes it.
        CPoint* rect = NewPoly({{0, 0}, {kImg, 0}, {kImg, kImg}, {0, kImg}});
        auto s = t.make(rect, 4);
        const CRect view(-40, -40, 260, 260);
        const QImage base = Render(*s, view, 1.0);
        s->OffSetMouseMove(13, -7);
        const QImage moved = Render(*s, view, 1.0);
        // A canvas point drawn at (x, y + 7) before the move appears at (x + 13, y) after it. The
        // compared area shrinks to 300 - 13 = 287 by 300 - 7 = 293, the part both renderings
        // share.
        EXPECT_EQ(moved.copy(13, 0, 287, 293), base.copy(0, 7, 287, 293)) << t.name;
        // The fold ignores its arguments, so 99 must not show up anywhere in the picture.
        s->OffSet(99, 99);
        EXPECT_EQ(Render(*s, view, 1.0), moved) << t.name;
        s->OffSetMouseMove(-13, 7); // back where it started
        EXPECT_EQ(Render(*s, view, 1.0), base) << t.name;
    }
}

// A noisy target is used instead of a flat fill, since a stray copy of a neighbouring pixel would
// go unnoticed on a single colour.
TEST(AllTools, InvisibleOrCulledLeavesTargetIdentical) {
    for (const Tool& t : Tools()) {
        CPoint* rect = NewPoly({{0, 0}, {kImg, 0}, {kImg, kImg}, {0, kImg}});
        auto s = t.make(rect, 4);
        const CRect view(0, 0, kImg, kImg);
        QImage noise(kImg, kImg, QImage::Format_RGB32);
        // The sum can exceed 24 bits, but the spill lands in the alpha byte, which the OR has
        // already set to 0xff.
        for (int y = 0; y < kImg; ++y)
            for (int x = 0; x < kImg; ++x) noise.setPixel(x, y, 0xff000000u | uint32_t(x * 7919 + y * 104729));
        // Each call paints on its own copy of the noise, so the results do not build on one
        // another.
        auto draw = [&](const CRect& v, double zoom) {
            QImage img = noise;
            QPainter p(&img);
            s->Draw(&p, &v, zoom);
            p.end();
            return img;
        };
        // The stroke must change the target while visible; otherwise the equalities below would
        // prove nothing.
        EXPECT_NE(draw(view, 1.0), noise) << t.name;
        s->SetVisible(0);
        EXPECT_EQ(draw(view, 1.0), noise) << t.name;
        EXPECT_EQ(draw(view, 2.0), noise) << t.name;
        s->SetVisible(1);
        // These views keep the target's size but lie wholly to the right of and above the strokes,
        // so the images stay comparable.
        EXPECT_EQ(draw(CRect(400, 0, 400 + kImg, kImg), 1.0), noise) << t.name << " culled";
        EXPECT_EQ(draw(CRect(0, -300, kImg, -300 + kImg), 1.0), noise) << t.name << " culled";
    }
}

// A band knows its place only through the canvas position passed for its top left corner, so a
// tool that lets the band's edge influence its result shows a seam here.
TEST(AllTools, BandsOfACommitMatchTheWholeRendering) {
    for (const Tool& t : Tools()) {
        CPoint* clip = NewPoly(Star(100, 100, 95));
        auto s = t.make(clip, 5);
        const QImage whole = Render(*s, CRect(0, 0, kImg, kImg), 1.0);
        QImage joined(kImg, kImg, QImage::Format_RGB32);
        QPainter jp(&joined);
        // The bands start at 0, 64, 128 and 192, and the last one has only 8 rows. Together they
        // cover each row once, so joined needs no fill of its own.
        for (int top = 0; top < kImg; top += 64) {
            const int rows = std::min(64, kImg - top);
            QImage band(kImg, rows, QImage::Format_RGB32);
            // The band needs the same background as Render uses, or the unpainted pixels would
            // differ.
            band.fill(kBg);
            s->DrawInto(band, CPoint(0, top), 1.0);
            jp.drawImage(0, top, band);
        }
        jp.end();
        EXPECT_EQ(joined, whole) << t.name;
    }
}

// Exact equality means these tools work out their result at canvas resolution and then enlarge it,
// so the preview shows what the commit will write. The pixel at (10, 20) must fill columns 20 and
// 21 of rows 40 and 41. Filtering at the preview's own scale would break this.
TEST(AllTools, WindowToolsPreviewAtZoomTwoIsTheCommitScaledUp) {
    for (const Tool& t : Tools()) {
        const std::string name = t.name;
        if (name != "clone" && name != "blur" && name != "sharpen" && name != "sponge") continue;
        CPoint* clip = NewPoly(Star(100, 100, 95));
        auto s = t.make(clip, 5);
        s->OffSetMouseMove(-5, 9);
        const QImage z1 = Render(*s, CRect(0, 0, kImg, kImg), 1.0);
        const QImage z2 = Render(*s, CRect(0, 0, 2 * kImg, 2 * kImg), 2.0);
        EXPECT_EQ(z2, z1.scaled(2 * kImg, 2 * kImg, Qt::IgnoreAspectRatio, Qt::FastTransformation)) << t.name;
    }
}

// INT32_MIN is included because it has no positive counterpart in 32 bits, so code that negates a
// width would overflow on it.
TEST(AllTools, WidthsOfZeroOrLessPaintNothing) {
    const CRect view(0, 0, kImg, kImg);
    for (int w : {0, -5, INT32_MIN}) {
        CPoint* none = nullptr;
        CVGNPaintBrush brush(w, 0xff, none, 0);
        size_t bytes = 0;
        // The pattern and both windows are plain white, unlike the background, so a single painted
        // pixel would be noticed.
        void* pat = NewDib(4, 4, [](int, int) { return 0xffffffu; }, &bytes);
        CVGNPatStamp stamp(w, pat, bytes, none, 0);
        CVGNRubStamp clone(w, kImg, kImg, {20, 20}, {120, 120}, none, 0, 50);
        void* dib = NewDib(clone.GetDibWidth(), clone.GetDibHeight(), [](int, int) { return 0xffffffu; }, &bytes);
        EXPECT_TRUE(clone.SetDIBStamps(dib, bytes));
        clone.AddPointMouseDown({120, 120}, w);
        CVGNBlurSharpen blur(0, w, kImg, kImg, {100, 100}, none, 0, 50);
        dib = NewDib(blur.GetDibWidth(), blur.GetDibHeight(), [](int, int) { return 0xffffffu; }, &bytes);
        EXPECT_TRUE(blur.SetDIBBits(dib, bytes));
        for (CPoint p : kPath) {
            brush.AddPoint(p);
            stamp.AddPoint(p);
            clone.AddPointMouseMove(p);
            blur.AddPoint(p);
        }
        for (CPaintShape* s : std::initializer_list<CPaintShape*>{&brush, &stamp, &clone, &blur})
            EXPECT_TRUE(Changed(Render(*s, view, 1.0)).empty()) << w;
    }
}
