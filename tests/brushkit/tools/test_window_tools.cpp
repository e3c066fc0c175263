// The clone stamp and the retouch brushes: windows, window ink, line bookkeeping, filters.
#include "BrushkitTestUtil.h"

#include <gtest/gtest.h>

using namespace bktest;

namespace {

// The canvas the tests clone from: a colour per pixel that no other pixel nearby shares.
uint32_t CanvasColour(int x, int y) { return (uint32_t(x & 0xff) << 16) | (uint32_t(y & 0xff) << 8) | uint32_t((x + 3 * y) & 0x7f); }

// Makes a clone stroke that is ready to draw: it has its first line, pressed at dst, and a source
// bitmap cut from the CanvasColour canvas. Callers only add moves. The polygon and the bitmap are
// both taken over, which the null checks confirm.
std::unique_ptr<CVGNRubStamp> Clone(CPoint src, CPoint dst, int range, int width, std::vector<CPoint> clip = {},
                                    int imgW = 400, int imgH = 300) {
    CPoint* c = clip.empty() ? nullptr : NewPoly(clip);
    auto s = std::make_unique<CVGNRubStamp>(width, imgW, imgH, src, dst, c, static_cast<int>(clip.size()), range);
    EXPECT_EQ(c, nullptr);
    s->AddPointMouseDown(dst, width);
    // The bitmap covers the source window only, so its pixel (0, 0) is canvas pixel o. Leaving out
    // this offset would shift every cloned colour.
    const CPoint o = s->GetSrcDibCoord();
    size_t n = 0;
    void* dib = NewDib(s->GetDibWidth(), s->GetDibHeight(), [&](int x, int y) { return CanvasColour(o.x + x, o.y + y); }, &n);
    EXPECT_TRUE(s->SetDIBStamps(dib, n));
    EXPECT_EQ(dib, nullptr);
    return s;
}

} // namespace

TEST(CloneStamp, WindowExample) {
    CPoint* none = nullptr;
    // The source is 10 from the left edge, so the window reaches 10 to the left and 50 to the
    // right: width 60. Vertically there is room for 50 both ways. The destination window is cut by
    // the same amounts and starts at 400 - 10 = 390, so the two stay aligned.
    CVGNRubStamp s(10, 1000, 1000, {10, 300}, {400, 300}, none, 0, 50);
    EXPECT_EQ(s.m_nKind, 3);
    EXPECT_EQ(s.GetDibWidth(), 60);
    EXPECT_EQ(s.GetDibHeight(), 100);
    EXPECT_EQ(s.GetSrcDibCoord(), CPoint(0, 250));
    EXPECT_EQ(s.GetDestDibCoord(), CPoint(390, 250));
    // With a clip polygon the destination window also stays inside its extremes.
    CPoint* clip = NewPoly({{380, 280}, {500, 280}, {500, 330}, {380, 330}});
    CVGNRubStamp c(10, 1000, 1000, {10, 300}, {400, 300}, clip, 4, 50);
    // The polygon's top is 20 above the press and its bottom 30 below, which makes the height 50.
    // On the left it would allow 20, but the source's limit of 10 is tighter, so x stays 390.
    EXPECT_EQ(c.GetDestDibCoord(), CPoint(390, 280));
    EXPECT_EQ(c.GetDibWidth(), 60);
    EXPECT_EQ(c.GetDibHeight(), 50);
    // Sizes <= 0 give an empty window and a stroke that draws nothing.
    for (auto [w, h, r] : {std::tuple{0, 100, 50}, {100, -1, 50}, {100, 100, 0}}) {
        CVGNRubStamp e(10, w, h, {10, 10}, {50, 50}, none, 0, r);
        // One empty side is enough, so the product is tested and not each size.
        EXPECT_EQ(e.GetDibWidth() * e.GetDibHeight(), 0);
        size_t n = 0;
        void* dib = NewDib(1, 1, [](int, int) { return 0xffffffu; }, &n);
        EXPECT_FALSE(e.SetDIBStamps(dib, n));
        // A refused bitmap is taken over too: the caller's pointer is null after the call whether
        // it succeeds or not.
        EXPECT_EQ(dib, nullptr);
        e.AddPointMouseDown({50, 50}, 10);
        e.AddPointMouseMove({60, 60});
        EXPECT_TRUE(Changed(Render(e, CRect(0, 0, 100, 100), 1.0)).empty());
    }
}

TEST(CloneStamp, PaintsSourcePixelsInsideWindowBoundsAndStar) {
    // Source and destination differ by (150, -10). Destination pixel (250, 140) must therefore
    // show canvas pixel (100, 150).
    const CPoint src(100, 150), dst(250, 140);
    const auto star = Star(250, 140, 70);
    auto s = Clone(src, dst, 60, 16, star);
    s->AddPointMouseMove({200, 140});
    s->AddPointMouseMove({300, 150});
    s->AddPointMouseMove({250, 90});
    s->AddPointMouseMove({250, 400}); // far beyond the window: bounds stop at its edge
    const CRect bounds = s->GetBoundingRect();
    const CPoint w = s->GetDestDibCoord();
    EXPECT_LE(bounds.bottom, w.y + s->GetDibHeight());
    const QImage img = Render(*s, CRect(0, 0, 400, 300), 1.0);
    size_t painted = 0;
    for (const QPoint& q : Changed(img)) {
        // The bounding rectangle may be larger than the ink but never smaller, or a repaint
        // limited to it would miss pixels.
        ASSERT_TRUE(bounds.PtInRect(CPoint(q.x(), q.y())));
        ASSERT_TRUE(InsidePoly(star, q.x(), q.y()));
        // The exact colour is required, with full alpha: stamped pixels are copied and not
        // blended, even at the edge of the brush.
        ASSERT_EQ(img.pixel(q), 0xff000000u | CanvasColour(q.x() - dst.x + src.x, q.y() - dst.y + src.y));
        ++painted;
    }
    // Keeps the loop above from passing just because hardly anything was drawn.
    EXPECT_GT(painted, 1000u);
}

TEST(CloneStamp, LineBookkeeping) {
    auto s = Clone({50, 50}, {150, 50}, 40, 6);
    s->AddPointMouseMove({170, 50});
    const CRect view(0, 0, 300, 120);
    const QImage one = Render(*s, view, 1.0);
    // SetLineVisible(0) hides the last visible line and SetLineVisible(1) shows the one after it.
    // The line stays stored while it is hidden, so the redo below can give back the identical
    // picture.
    s->SetLineVisible(0); // undo
    EXPECT_EQ(s->GetLastVisibleIndex(), -1);
    EXPECT_TRUE(Changed(Render(*s, view, 1.0)).empty());
    s->SetLineVisible(0); // nothing left to hide
    EXPECT_EQ(s->GetLastVisibleIndex(), -1);
    s->SetLineVisible(1); // redo
    EXPECT_EQ(Render(*s, view, 1.0), one);
    s->SetLineVisible(1); // no line after it: no change
    EXPECT_EQ(s->GetLastVisibleIndex(), 0);
    // Hide, then start a line: the hidden one is dropped and the new one follows the last visible.
    s->AddPointMouseDown({140, 60}, 4);
    s->AddPointMouseMove({160, 70});
    EXPECT_EQ(s->GetLineCount(), 2);
    s->SetLineVisible(0);
    s->AddPointMouseDown({145, 40}, 4);
    // Of the two lines the second was hidden. Pressing again drops it and adds a new one, so the
    // count is still 2 and the new line has index 1.
    EXPECT_EQ(s->GetLineCount(), 2);
    EXPECT_EQ(s->GetLastVisibleIndex(), 1);
    // No line is hidden at this point, so there is nothing to remove.
    s->RemoveUnvisibleLine();
    EXPECT_EQ(s->GetLineCount(), 2);
    // The result is 1 when a line was removed and 0 when none was left, as the third call shows.
    EXPECT_EQ(s->DelLastLine(), 1);
    EXPECT_EQ(s->DelLastLine(), 1);
    EXPECT_EQ(s->GetLastVisibleIndex(), -1);
    EXPECT_EQ(s->DelLastLine(), 0);
    s->AddPointMouseMove({1, 1}); // no line: ignored
    // Deleted lines are gone for good: unlike a hidden line, they can't be shown again.
    s->SetLineVisible(1);
    EXPECT_EQ(s->GetLastVisibleIndex(), -1);
}

TEST(CloneStamp, BadSourceBitmapDrawsNothing) {
    CPoint* none = nullptr;
    CVGNRubStamp s(8, 400, 300, {50, 50}, {150, 50}, none, 0, 30);
    s.AddPointMouseDown({150, 50}, 8);
    s.AddPointMouseMove({170, 60});
    EXPECT_TRUE(Changed(Render(s, CRect(0, 0, 300, 120), 1.0)).empty()) << "no bitmap yet";
    size_t n = 0;
    // One column too narrow. At 24 bits a pixel, rows of 59 and 60 pixels both pad to 180 bytes,
    // so the byte count alone would not tell the two bitmaps apart; the width has to be compared
    // as well.
    void* wrong = NewDib(s.GetDibWidth() - 1, s.GetDibHeight(), [](int, int) { return 0xffffffu; }, &n);
    EXPECT_FALSE(s.SetDIBStamps(wrong, n));
    EXPECT_EQ(wrong, nullptr);
    void* shortBuf = NewDib(s.GetDibWidth(), s.GetDibHeight(), [](int, int) { return 0xffffffu; }, &n);
    // The dimensions are right, but the stated size is one byte short of what they need.
    EXPECT_FALSE(s.SetDIBStamps(shortBuf, n - 1));
    void* nul = nullptr;
    EXPECT_FALSE(s.SetDIBStamps(nul, 1000));
    // After three refusals the stroke is still without a bitmap, and none of them may leave
    // something behind that can be drawn.
    EXPECT_TRUE(Changed(Render(s, CRect(0, 0, 300, 120), 1.0)).empty());
}

TEST(CloneStamp, GetRectDibCutsRows) {
    auto s = Clone({60, 60}, {200, 60}, 20, 5);
    const CPoint o = s->GetSrcDibCoord();
    const std::vector<uint8_t> part = s->GetRectDIB(CRect(3, 5, 10, 9));
    // A 40-byte header comes first, then 4 rows of 7 pixels. 7 * 3 = 21 bytes are padded to 24,
    // giving 136 bytes in all.
    ASSERT_EQ(part.size(), 40u + 24u * 4u);
    // Bottom row first: memory row 0 is window row 8.
    for (int i = 0; i < 4; ++i)
        for (int x = 0; x < 7; ++x) {
            const uint8_t* px = part.data() + 40 + i * 24 + x * 3;
            // The rectangle covers rows 5 to 8, so i = 0 is row 8 and i = 3 is row 5.
            const uint32_t want = CanvasColour(o.x + 3 + x, o.y + 8 - i);
            // The bytes of a pixel are blue, green, red, which read from the low end gives
            // 0xRRGGBB, the form CanvasColour returns.
            ASSERT_EQ(px[0] | (px[1] << 8) | (px[2] << 16), int(want));
        }
    // A rectangle that leaves the window on any side is refused as a whole and not cut to fit. One
    // without width also gives no bytes.
    EXPECT_TRUE(s->GetRectDIB(CRect(-1, 0, 5, 5)).empty());
    EXPECT_TRUE(s->GetRectDIB(CRect(0, 0, s->GetDibWidth() + 1, 5)).empty());
    EXPECT_TRUE(s->GetRectDIB(CRect(4, 4, 4, 8)).empty());
}

TEST(WindowInk, PreviewAtZoomTwoIsTheCanvasResultScaledUp) {
    auto clone = Clone({80, 100}, {220, 110}, 50, 12, Star(220, 110, 60));
    clone->AddPointMouseMove({250, 120});
    clone->AddPointMouseMove({200, 90});
    clone->OffSetMouseMove(7, -3);

    CPoint* none = nullptr;
    CVGNLightnessHue dodge(0, 9, 400, 300, {120, 80}, none, 0, 40, 1);
    size_t n = 0;
    void* dib = NewDib(dodge.GetDibWidth(), dodge.GetDibHeight(), [](int x, int y) { return CanvasColour(x * 3, y * 5); }, &n);
    ASSERT_TRUE(dodge.SetDIBBits(dib, n));
    for (CPoint p : {CPoint(120, 80), CPoint(140, 95), CPoint(100, 60)}) dodge.AddPoint(p);

    // Both kinds of stroke are drawn through their common base, so the same zoom checks apply to a
    // clone and to a retouch brush.
    for (CPaintShape* s : {static_cast<CPaintShape*>(clone.get()), static_cast<CPaintShape*>(&dodge)}) {
        const CRect v1(60, 30, 300, 200);
        const QImage z1 = Render(*s, v1, 1.0);
        ASSERT_FALSE(Changed(z1).empty());
        // The view rectangle is in device pixels, so at zoom 2 the same part of the canvas has its
        // coordinates doubled.
        const CRect v2(2 * v1.left, 2 * v1.top, 2 * v1.right, 2 * v1.bottom);
        const QImage z2 = Render(*s, v2, 2.0);
        // FastTransformation repeats the nearest pixel, so each canvas pixel must become a plain 2
        // x 2 block. Smoothing or finer edges in the preview would break the equality.
        EXPECT_EQ(z2, z1.scaled(z1.width() * 2, z1.height() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        // A view that does not start on an even device pixel shows the same picture, shifted.
        const QImage z2b = Render(*s, CRect(v2.left + 1, v2.top + 3, v2.right + 1, v2.bottom + 3), 2.0);
        // The second view starts 1 to the right and 3 lower, so only the overlap, smaller by 1 and
        // 3, can be compared. Starting in the middle of a 2 x 2 block must not move the blocks.
        EXPECT_EQ(z2b.copy(0, 0, z2.width() - 1, z2.height() - 3), z2.copy(1, 3, z2.width() - 1, z2.height() - 3));
    }
}

TEST(Retouch, WindowsAndKinds) {
    CPoint* none = nullptr;
    CVGNBlurSharpen blur(0, 10, 1000, 800, {10, 400}, none, 0, 50);
    EXPECT_EQ(blur.m_nKind, 8);
    EXPECT_EQ(blur.GetDibCoord(), CPoint(0, 350));
    EXPECT_EQ(blur.GetDibWidth(), 60);
    EXPECT_EQ(blur.GetDibHeight(), 100);
    // The press is 10 from the right edge and 5 from the bottom, so the window measures 50 + 10 =
    // 60 by 50 + 5 = 55.
    CVGNBlurSharpen sharpen(1, 10, 1000, 800, {990, 795}, none, 0, 50);
    EXPECT_EQ(sharpen.m_nKind, 9);
    EXPECT_EQ(sharpen.GetDibWidth(), 60);
    EXPECT_EQ(sharpen.GetDibHeight(), 55);
    // Modes 0 and 1 have kinds of their own; any other value, such as -7, is treated like 2.
    for (auto [mode, kind] : {std::pair{0, 11}, {1, 12}, {2, 13}, {-7, 13}}) {
        CVGNLightnessHue lh(mode, 5, 100, 100, {50, 50}, none, 0, 10, 1);
        EXPECT_EQ(lh.m_nKind, kind);
    }
    // Press outside the clip polygon's extremes: empty window, nothing drawn.
    CPoint* clip = NewPoly({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
    CVGNBlurSharpen out(0, 10, 1000, 800, {100, 100}, clip, 4, 50);
    EXPECT_EQ(out.GetDibWidth(), 0);
    out.AddPoint({100, 100});
    out.AddPoint({110, 100});
    EXPECT_TRUE(Changed(Render(out, CRect(0, 0, 200, 200), 1.0)).empty());
}

namespace {
// Bare pixel rows without a header, 3 bytes a pixel, each row padded to a multiple of 4: 5 pixels
// take 15 bytes and get 16. stride is declared before bits because bits is sized from it, and
// members are initialised in that order.
struct Window {
    int w, h;
    size_t stride;
    std::vector<uint8_t> bits;
    Window(int w_, int h_, uint8_t v) : w(w_), h(h_), stride((size_t(w_) * 3 + 3) / 4 * 4), bits(stride * h_, v) {}
    // The row comes first and then the column, unlike the x, y order used elsewhere.
    uint8_t& at(int r, int c, int k) { return bits[size_t(r) * stride + size_t(c) * 3 + k]; }
};
} // namespace

TEST(Retouch, BlurAndSharpenFilters) {
    // Uniform input must come back unchanged at any width. The whole buffer is compared, so the
    // padding bytes that widths 3, 5 and 9 have must survive too.
    for (int w : {3, 4, 5, 9}) {
        Window u(w, 7, 77);
        const auto before = u.bits;
        CVGNBlurSharpen::BlurBitmap(u.bits.data(), u.w, u.h, u.stride);
        EXPECT_EQ(u.bits, before);
        CVGNBlurSharpen::SharpenBitmap(u.bits.data(), u.w, u.h, u.stride);
        EXPECT_EQ(u.bits, before) << "uniform window, width " << w;
    }
    // A bright spike blurred spreads unevenly: pixels after it see its blurred value.
    Window b(9, 9, 0);
    b.at(4, 4, 0) = b.at(4, 4, 1) = b.at(4, 4, 2) = 250;
    CVGNBlurSharpen::BlurBitmap(b.bits.data(), b.w, b.h, b.stride);
    // The filter averages 5 x 5 pixels and goes row by row. (2, 2) is the first whose square
    // contains the spike at (4, 4), and nothing around it has changed yet.
    EXPECT_EQ(b.at(2, 2, 0), 10);         // first pixel to reach it: 250 / 25
    EXPECT_NE(b.at(3, 3, 0), b.at(5, 5, 0)); // not symmetric
    // The outer two rows and columns lack a full 5 x 5 square and keep their values.
    EXPECT_EQ(b.at(0, 0, 0), 0);             // border kept
    // Sharpening a lone 200 in an area of 100 gives 255.
    Window s(7, 7, 100);
    s.at(3, 3, 1) = 200;
    CVGNBlurSharpen::SharpenBitmap(s.bits.data(), s.w, s.h, s.stride);
    // The result would go beyond a byte and is held at 255 instead of wrapping.
    EXPECT_EQ(s.at(3, 3, 1), 255);
    // The brighter pixel on its right pushes this one below the surrounding 100.
    EXPECT_EQ(s.at(3, 2, 1), 80);  // left neighbour, processed before the spike
    EXPECT_EQ(s.at(3, 3, 0), 100); // other bytes untouched
    // Windows below the filters' size are left alone.
    Window tiny(4, 4, 0);
    // The single bright pixel would make any change visible. In a 4 x 4 window no pixel has a full
    // 5 x 5 square around it.
    tiny.at(1, 1, 0) = 255;
    const auto t0 = tiny.bits;
    CVGNBlurSharpen::BlurBitmap(tiny.bits.data(), 4, 4, tiny.stride);
    EXPECT_EQ(tiny.bits, t0);
    // Eight rows are enough, so here the width alone must stop the filter.
    Window tiny3(3, 8, 0);
    tiny3.at(1, 1, 0) = 255;
    const auto t1 = tiny3.bits;
    CVGNBlurSharpen::SharpenBitmap(tiny3.bits.data(), 3, 8, tiny3.stride);
    EXPECT_EQ(tiny3.bits, t1);
}

TEST(Retouch, DodgeBurnSpongeOnKnownColours) {
    CPoint* none = nullptr;
    CVGNLightnessHue dodge(0, 5, 10, 10, {5, 5}, none, 0, 5, 0);
    CVGNLightnessHue burn(1, 5, 10, 10, {5, 5}, none, 0, 5, 0);
    CVGNLightnessHue raise(2, 5, 10, 10, {5, 5}, none, 0, 5, 0);
    // In mode 2 the last argument picks the direction: with 0 a grey gains saturation, with 1 it
    // loses it.
    CVGNLightnessHue lessen(2, 5, 10, 10, {5, 5}, none, 0, 5, 1);
    // Raising pulls the channels of a grey apart around 128, to 140 and 115. Lessening leaves it
    // alone, as grey has no saturation to lose. The white and the dark rows check that results
    // stop at 255 and 0 and don't wrap.
    struct Case {
        const CVGNLightnessHue* brush;
        uint8_t in[3];
        uint8_t out[3];
    } cases[] = {
        {&dodge, {128, 128, 128}, {153, 153, 153}},
        {&raise, {128, 128, 128}, {140, 115, 115}},
        {&lessen, {128, 128, 128}, {128, 128, 128}},
        {&burn, {0, 0, 0}, {0, 0, 0}},
        {&dodge, {255, 255, 255}, {255, 255, 255}},
        {&burn, {20, 20, 20}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // DodgeBurnHue changes its arguments in place, so it gets copies and the table keeps its
        // input.
        uint8_t a = c.in[0], b = c.in[1], d = c.in[2];
        c.brush->DodgeBurnHue(a, b, d);
        EXPECT_EQ(a, c.out[0]);
        EXPECT_EQ(b, c.out[1]);
        EXPECT_EQ(d, c.out[2]);
    }
    // A saturated colour keeps its hue order under dodge and burn: dodge lightens, burn darkens.
    uint8_t a = 40, b = 60, d = 200;
    dodge.DodgeBurnHue(a, b, d);
    // The three bytes add up to 300 before the call, so the sum shows whether the colour became
    // lighter or darker.
    EXPECT_GT(a + b + d, 300);
    uint8_t e = 40, f = 60, g = 200;
    burn.DodgeBurnHue(e, f, g);
    EXPECT_LT(e + f + g, 300);
    // The last argument is an angle in degrees and wraps around: 480 is the same as 120, and -60
    // the same as 300. The results are the two limits scaled to a byte, 0.8 * 255 = 204 and 0.2 *
    // 255 = 51.
    EXPECT_EQ(CVGNLightnessHue::Value(0.2, 0.8, 120), 204);
    EXPECT_EQ(CVGNLightnessHue::Value(0.2, 0.8, 480), 204);
    EXPECT_EQ(CVGNLightnessHue::Value(0.2, 0.8, -60), 51);
}

TEST(Retouch, SetDibBitsTransformsTheWindowOnce) {
    CPoint* none = nullptr;
    CVGNLightnessHue dodge(0, 6, 200, 200, {50, 50}, none, 0, 20, 1);
    size_t n = 0;
    void* dib = NewDib(dodge.GetDibWidth(), dodge.GetDibHeight(), [](int, int) { return 0x808080u; }, &n);
    ASSERT_TRUE(dodge.SetDIBBits(dib, n));
    EXPECT_EQ(dib, nullptr);
    // The two dabs lie close together. Where they overlap a pixel must still be 153, which is 128
    // dodged once; working on the canvas with each dab would dodge it again.
    dodge.AddPoint({50, 50});
    dodge.AddPoint({60, 55});
    const QImage img = Render(dodge, CRect(0, 0, 100, 100), 1.0);
    const auto px = Changed(img);
    ASSERT_FALSE(px.empty());
    for (const QPoint& q : px) ASSERT_EQ(img.pixel(q), qRgb(153, 153, 153));
    const auto part = dodge.GetRectDIB(CRect(0, 0, 1, 1));
    // 40 bytes of header plus one pixel of 3 bytes padded to 4. Its first colour byte is 153
    // although the stroke never reached that corner, since the window is changed as a whole when
    // the bitmap is set.
    ASSERT_EQ(part.size(), 44u);
    EXPECT_EQ(part[40], 153);
}

TEST(Retouch, BlurMatchesTheInPlaceDefinitionOnNoise) {
    std::srand(99);
    // 5 x 5 has a single pixel with a full square around it. All four widths need padding, from 15
    // to 16 bytes at width 5 up to 99 to 100 at width 33.
    for (auto [w, h] : {std::pair{5, 5}, {6, 9}, {17, 11}, {33, 8}}) {
        Window win(w, h, 0);
        // The padding gets random bytes as well, so a filter that wrote into it would fail the
        // comparison.
        for (auto& v : win.bits) v = static_cast<uint8_t>(std::rand());
        Window ref = win;
        // The range leaves two rows free at each end, and the columns do the same, so the 5 x 5
        // square never leaves the window.
        for (int r = 2; r <= h - 3; ++r)
            for (int c = 2; c <= w - 3; ++c)
                for (int k = 0; k < 3; ++k) {
                    int sum = 0;
                    for (int dr = -2; dr <= 2; ++dr)
                        for (int dc = -2; dc <= 2; ++dc) sum += ref.at(r + dr, c + dc, k);
                    // The result goes back into the array being read, so later pixels average
                    // values that are already blurred; summing from an untouched copy would give
                    // other numbers. The division drops the remainder, and 25 * 255 / 25 still
                    // fits a byte.
                    ref.at(r, c, k) = static_cast<uint8_t>(sum / 25);
                }
        CVGNBlurSharpen::BlurBitmap(win.bits.data(), w, h, win.stride);
        EXPECT_EQ(win.bits, ref.bits) << w << "x" << h;
    }
}
