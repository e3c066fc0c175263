/*
 * Draws small hand-made shapes into an off-screen image and checks single pixels, ink boxes and
 * thicknesses against values worked out from the coordinates and the zoom. Most tests build a
 * shape list, set attributes on the shapes and pass it through the shared render helper; the info
 * box is drawn straight onto its own painter. The symbol hooks are state shared by all shapes, so
 * they are put back to empty after each test. Positions scale directly with the zoom, because the
 * painter is never moved or scaled.
 */
#include "CAnnotation.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "CShapeList.h"
#include "VectorTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

class DrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApp(); }
    // A test may leave hooks holding lambdas that refer to its own locals. Emptying them here
    // keeps a later draw from calling into a finished test.
    void TearDown() override { CVectorShape::SymbolHooks() = PlxSymbolHooks{}; }

    // Image point (x, y) lands on device pixel (x * zoom, y * zoom). Antialiasing is off so that
    // the tests can compare exact colours and count whole pixels.
    static QImage Render(const CShapeList& l, double zoom, int size = 200) {
        QImage img(size, size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        PlxDrawContext dc;
        dc.zoom = zoom;
        dc.antialias = false;
        l.Draw(p, dc);
        return img;
    }
    static bool IsWhite(QRgb c) { return c == qRgb(255, 255, 255); }
    static bool IsDark(QRgb c) { return qGray(c) < 128; }
    // Bounding box of the non-white pixels.
    static QRect InkBox(const QImage& img) {
        // A null rectangle united with a pixel gives that pixel, so the first ink starts the box.
        // An image without ink leaves it null, which the callers test with isEmpty().
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (!IsWhite(img.pixel(x, y))) r |= QRect(x, y, 1, 1);
        return r;
    }
};

TEST_F(DrawTest, FilledClosedPathAtZoomOneAndTwo) {
    CShapeList l;
    CBezierVector* v = MakePolyPath({P(20, 20), P(80, 20), P(80, 80), P(20, 80)}, true, kFillSolid);
    v->ChangeAttr().fill = ColorRGB(255, 0, 0); // red in the low byte
    v->ChangeAttr().line = ColorRGB(0, 0, 255);
    l.AddTail(v);
    QImage z1 = Render(l, 1.0);
    EXPECT_EQ(z1.pixel(50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(z1.pixel(50, 20), qRgb(0, 0, 255)) << "the outline in the line colour";
    EXPECT_TRUE(IsWhite(z1.pixel(120, 120)));
    QImage z2 = Render(l, 2.0);
    EXPECT_EQ(z2.pixel(100, 100), qRgb(255, 0, 0));
    // At zoom 2 the square from 20 to 80 covers 40 to 160: 150 is still inside, while 170 and 30
    // lie just outside.
    EXPECT_EQ(z2.pixel(150, 150), qRgb(255, 0, 0));
    EXPECT_TRUE(IsWhite(z2.pixel(170, 170)));
    EXPECT_TRUE(IsWhite(z2.pixel(30, 30)));
}

TEST_F(DrawTest, TransparencyBlendsTheFill) {
    CShapeList l;
    CBezierVector* v = MakePolyPath({P(0, 0), P(100, 0), P(100, 100), P(0, 100)}, true, kFillSolid);
    v->ChangeAttr().fill = ColorRGB(255, 0, 0);
    v->ChangeAttr().transparency = 128;
    v->ChangeAttr().style = 5; // no line
    l.AddTail(v);
    QRgb c = Render(l, 1.0).pixel(50, 50);
    // White and the red fill both have full red, so blending cannot change that channel. Green
    // goes from 255 in the white to 0 in the fill, and half of each gives about 128.
    EXPECT_EQ(qRed(c), 255);
    EXPECT_NEAR(qGreen(c), 128, 3);
}

TEST_F(DrawTest, DashedOpenPathHasGapsAndSolidHasNone) {
    for (double zoom : {1.0, 2.0}) {
        for (int style : {0, 1}) {
            CShapeList l;
            CBezierVector* v = MakePolyPath({P(10, 50), P(90, 50)});
            v->ChangeAttr().style = style;
            v->ChangeAttr().width = 150; // two pixels
            l.AddTail(v);
            QImage img = Render(l, zoom);
            const int y = static_cast<int>(50 * zoom);
            int dark = 0, gaps = 0;
            bool prevDark = false;
            // The scan starts and stops two image pixels inside the ends at 10 and 90, so the
            // line's ends do not count as gaps. A solid line must give 76 dark pixels at zoom 1
            // and 152 at zoom 2.
            for (int x = static_cast<int>(12 * zoom); x < static_cast<int>(88 * zoom); ++x) {
                bool d = IsDark(img.pixel(x, y));
                dark += d;
                // A gap is counted once, where dark turns to light, however wide it is.
                if (prevDark && !d) ++gaps;
                prevDark = d;
            }
            if (style == 0) {
                EXPECT_EQ(gaps, 0) << zoom;
                EXPECT_EQ(dark, static_cast<int>(88 * zoom) - static_cast<int>(12 * zoom)) << zoom;
            } else {
                EXPECT_GE(gaps, 3) << zoom;
                EXPECT_GT(dark, 10) << zoom;
            }
            // Nothing is drawn away from the line.
            EXPECT_TRUE(IsWhite(img.pixel(static_cast<int>(50 * zoom), y + 10)));
        }
    }
}

TEST_F(DrawTest, LineWidthFollowsTheZoomButSelectionOutlinesDoNot) {
    auto thickness = [&](bool outline, double zoom) {
        CShapeList l;
        CBezierVector* v = MakePolyPath({P(10, 50), P(90, 50)});
        v->ChangeAttr().width = 300; // four pixels at zoom 1
        v->m_bMarquee = outline;
        l.AddTail(v);
        QImage img = Render(l, zoom);
        int n = 0;
        // The column crosses the middle of the only line on a white ground, so its dark pixels are
        // the line's thickness.
        for (int y = 0; y < img.height(); ++y) n += IsDark(img.pixel(static_cast<int>(50 * zoom), y));
        return n;
    };
    EXPECT_EQ(thickness(false, 1.0), 4);
    EXPECT_EQ(thickness(false, 2.0), 8);
    EXPECT_EQ(thickness(false, 0.25), 1) << "never thinner than one pixel";
    // The same width gives 8 pixels at this zoom when drawn as a plain line; the flag holds it at
    // one.
    EXPECT_EQ(thickness(true, 2.0), 1);
}

TEST_F(DrawTest, TextAtZoomOneAndTwo) {
    CShapeList l;
    PlxLogFont f;
    f.lfHeight = 1500; // 20 pixels
    auto* t = new CAnnotation(P(PlxTextMeasure::PixelsToLP(10), PlxTextMeasure::PixelsToLP(10)), 0, f, u"Hello");
    l.AddTail(t);
    const QRect ink1 = InkBox(Render(l, 1.0));
    ASSERT_FALSE(ink1.isEmpty()) << "the text is drawn";
    const LFRECT box = t->GetBox();
    EXPECT_GE(ink1.left(), static_cast<int>(box.left) - 1);
    EXPECT_GE(ink1.top(), static_cast<int>(box.top) - 1);
    EXPECT_LE(ink1.right(), static_cast<int>(box.right) + 1);
    EXPECT_LE(ink1.bottom(), static_cast<int>(box.bottom) + 1);
    const QRect ink2 = InkBox(Render(l, 2.0));
    // Glyphs drawn at twice the size are fitted to whole pixels anew, so the ratio is only near 2.
    EXPECT_NEAR(static_cast<double>(ink2.width()) / ink1.width(), 2.0, 0.4);
    EXPECT_NEAR(static_cast<double>(ink2.height()) / ink1.height(), 2.0, 0.4);
    EXPECT_NEAR(ink2.left(), 2 * ink1.left(), 3);
    // A removed text is not drawn.
    t->SetRemoved(true);
    EXPECT_TRUE(InkBox(Render(l, 1.0)).isEmpty());
}

TEST_F(DrawTest, EscapementTurnsTheDrawnText) {
    CShapeList level, turned;
    PlxLogFont f;
    f.lfHeight = 1500;
    const LFPOINT at = P(PlxTextMeasure::PixelsToLP(60), PlxTextMeasure::PixelsToLP(150));
    level.AddTail(new CAnnotation(at, 0, f, u"Rotated text"));
    // Escapement is in tenths of a degree: 900 is a quarter turn.
    f.lfEscapement = 900;
    auto* t = new CAnnotation(at, 0, f, u"Rotated text");
    turned.AddTail(t);
    const QRect a = InkBox(Render(level, 1.0));
    const QRect b = InkBox(Render(turned, 1.0));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_GT(a.width(), a.height());
    EXPECT_GT(b.height(), b.width()) << "a quarter turn stands the text up";
    EXPECT_LE(b.bottom(), 151) << "counter-clockwise: the text runs upward from its position";
    const LFRECT box = t->GetBox();
    EXPECT_GE(b.top(), static_cast<int>(box.top) - 2);
}

TEST_F(DrawTest, SymbolsGoThroughTheHooksOnlyWithALibrary) {
    CShapeList l;
    auto* p = new CPointUnit(30, 40, nullptr);
    p->m_nSymbol = 12;
    l.AddTail(p);
    CBezierVector* v = MakePolyPath({P(10, 10), P(90, 10)});
    v->ChangeAttr().lineSymbol = 5;
    l.AddTail(v);

    int pointCalls = 0, lineCalls = 0;
    QPointF centre;
    // This must be a reference: the shapes look up the shared hooks when they draw, and a copy
    // would never be called.
    auto& hooks = CVectorShape::SymbolHooks();
    hooks.drawPoint = [&](CSblLib*, QPainter&, int sym, QPointF c, double, COLORREF) {
        ++pointCalls;
        EXPECT_EQ(sym, 12);
        centre = c;
        return true;
    };
    hooks.drawLine = [&](CSblLib*, QPainter&, int sym, const QPolygonF& line, double, COLORREF) {
        ++lineCalls;
        EXPECT_EQ(sym, 5);
        EXPECT_EQ(line.size(), 2);
        return true;
    };
    // No library: no symbol, and the path falls back to its own line.
    QImage none = Render(l, 1.0);
    // The point has nothing to fall back on and leaves its place white, unlike the path.
    EXPECT_EQ(pointCalls + lineCalls, 0);
    EXPECT_TRUE(IsDark(none.pixel(50, 10)));
    EXPECT_TRUE(IsWhite(none.pixel(30, 40)));

    // A connected library (never dereferenced by the model).
    alignas(8) static char fakeLib[8];
    auto* lib = reinterpret_cast<CSblLib*>(fakeLib);
    p->m_pLib = lib;
    v->m_pLib = lib;
    QImage with = Render(l, 2.0);
    EXPECT_EQ(pointCalls, 1);
    EXPECT_EQ(lineCalls, 1);
    // The hook gets device coordinates: (30, 40) at zoom 2 is (60, 80).
    EXPECT_EQ(centre, QPointF(60, 80));
    // This is the path's point (50, 10) at zoom 2. The hook returns true without painting, so a
    // dark pixel here would mean that the plain line was drawn as well.
    EXPECT_TRUE(IsWhite(with.pixel(100, 20))) << "the symbol replaced the plain line";
}

TEST_F(DrawTest, FarCoordinatesDrawQuickly) {
    // The largest coordinates a layer body accepts, filled and dashed, at a high zoom.
    CShapeList l;
    // At zoom 8 the corners lie at 8e9 device pixels, beyond the range of a 32-bit integer, while
    // the image shows only a tiny part of the inside.
    CBezierVector* v = MakePolyPath({P(-1e9, -1e9), P(1e9, -1e9), P(1e9, 1e9), P(-1e9, 1e9)}, true, kFillSolid);
    v->ChangeAttr().style = 1;
    v->ChangeAttr().fill = ColorRGB(0, 0, 255);
    l.AddTail(v);
    CBezierVector* c = MakePolyPath({P(-1e9, 5), P(1e9, 5)});
    c->GetHead()->SetFwd(P(0, 1e9));
    l.AddTail(c);
    QImage img = Render(l, 8.0);
    EXPECT_EQ(img.pixel(100, 100), qRgb(0, 0, 255));
}

TEST_F(DrawTest, InfoBoxDrawsFrameAndCellText) {
    CScription s;
    s.SetLeft(10);
    s.SetTop(10);
    s.SetCellText(0, u"Title");
    s.GetCell(0).font.lfHeight = 1200;
    QImage img(450, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        s.Draw(p, 1.0);
    }
    EXPECT_TRUE(IsDark(img.pixel(10, 100))) << "left frame line";
    EXPECT_TRUE(IsDark(img.pixel(140, 30))) << "column 1 line";
    int ink = 0;
    // The ranges stay inside the lines checked at x = 10 and x = 140, so the frame does not count
    // as text.
    for (int y = 12; y < 58; ++y)
        for (int x = 12; x < 138; ++x) ink += IsDark(img.pixel(x, y));
    EXPECT_GT(ink, 10) << "cell 0 holds its text";
}

} // namespace
