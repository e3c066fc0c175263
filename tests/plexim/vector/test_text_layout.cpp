// Texts are drawn from layouts kept between draws. The pixels must be those drawText gives for
// the same text in its rectangle (how texts were always drawn): compared here over texts that
// take the kept layout and texts that must not (several lines, tabs, mnemonics, clipped to the
// rectangle, right to left), at zooms that make whole and fractional pixel sizes, turned and
// not, on whole and fractional painter offsets, drawn twice (the second time from the kept
// layout), and on another thread.
#include "CAnnotation.h"
#include "VectorTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

namespace {

// What CAnnotation::Draw drew before layouts were kept: the text in its measured rectangle by
// drawText.
void DrawByDrawText(QPainter& p, const CAnnotation& t, double zoom) {
    const double px = PlxTextMeasure::LPToPixels(std::abs(static_cast<double>(t.m_font.lfHeight))) * zoom;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (px >= 0.5 && px <= 4096) {
        PlxLogFont f = t.m_font;
        if (t.m_nUnderline)
            f.lfUnderline = 1;
        p.setFont(PlxTextMeasure::MakeFont(f, px));
        p.setPen(QColor(int(ColorR(t.m_cr)), int(ColorG(t.m_cr)), int(ColorB(t.m_cr))));
        p.translate(PlxTextMeasure::LPToPixels(t.m_ptPos.x) * zoom,
                    PlxTextMeasure::LPToPixels(t.m_ptPos.y) * zoom);
        p.rotate(-t.m_dAngle);
        const QString s = QString::fromStdU16String(t.GetText());
        const QSizeF size = PlxTextMeasure::Measure(f, px, s);
        p.drawText(QRectF(QPointF(0, 0), QSizeF(size.width() + px, size.height() + px)),
                   Qt::AlignLeft | Qt::AlignTop, s);
    }
    p.restore();
}

// direction: the painter's layout direction; automatic (found from the text) is what a painter
// on an image starts with.
QImage Picture(const CAnnotation& t, double zoom, QPointF shift, bool reference,
               Qt::LayoutDirection direction = Qt::LayoutDirectionAuto) {
    QImage img(260, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    EXPECT_EQ(p.layoutDirection(), Qt::LayoutDirectionAuto);
    p.setLayoutDirection(direction);
    p.translate(shift);
    if (reference) {
        DrawByDrawText(p, t, zoom);
    } else {
        PlxDrawContext dc;
        dc.zoom = zoom;
        dc.showSelection = false;
        t.Draw(p, dc);
    }
    return img;
}

struct FontCase {
    const char* name;
    void (*apply)(CAnnotation&);
};

TEST(TextLayoutTest, KeptLayoutsDrawWhatDrawTextDraws) {
    EnsureGuiApp();
    const std::u16string texts[] = {u"Label A",
                                    u"Hello world  ",
                                    u"  leading",
                                    u"x",
                                    u"",
                                    u"\u00dcml\u00e4ut \u00df \u20ac",
                                    u"\u0645\u0631\u062d\u0628\u0627 abc",
                                    u"a&b",
                                    u"two\nlines",
                                    u"tab\there",
                                    u"fi ffl WAVE Ty."};
    const FontCase fonts[] = {
        {"plain", [](CAnnotation&) {}},
        {"underlined", [](CAnnotation& t) { t.m_nUnderline = 1; }},
        {"bold italic struck",
         [](CAnnotation& t) {
             t.m_font.lfWeight = 700;
             t.m_font.lfItalic = 1;
             t.m_font.lfStrikeOut = 1;
         }},
        {"stretched", [](CAnnotation& t) { t.m_font.lfWidth = 1200; }},
    };
    // 20-pixel letters at these zooms: 1, 2, 2.6, 1.6 (cut by its rectangle), 8.25 and 20 pixels.
    const double zooms[] = {0.05, 0.1, 0.13, 0.08, 0.4125, 1.0};
    const double angles[] = {0, 30, 90};
    const QPointF shifts[] = {QPointF(0, 0), QPointF(0.3, 0.6), QPointF(-7.5, 3.25)};
    const Qt::LayoutDirection directions[] = {Qt::LayoutDirectionAuto, Qt::LeftToRight};
    int compared = 0;
    for (const std::u16string& text : texts)
        for (const FontCase& fc : fonts)
            for (double angle : angles) {
                PlxLogFont f;
                f.lfHeight = 1500;
                f.lfEscapement = int32_t(angle * 10);
                CAnnotation t(LFPOINT{PlxTextMeasure::PixelsToLP(40.4), PlxTextMeasure::PixelsToLP(90.7)},
                              0x2080C0, f, text);
                fc.apply(t);
                for (double zoom : zooms)
                    for (const QPointF& shift : shifts)
                        for (Qt::LayoutDirection dir : directions) {
                            const QImage want = Picture(t, zoom, shift, true, dir);
                            const QImage first = Picture(t, zoom, shift, false, dir);
                            const QImage again = Picture(t, zoom, shift, false, dir);
                            const std::string what =
                                QString::fromStdU16String(text).toStdString() + ", " + fc.name + ", angle " +
                                std::to_string(angle) + ", zoom " + std::to_string(zoom) + ", shift " +
                                std::to_string(shift.x()) + ", direction " + std::to_string(int(dir));
                            ASSERT_TRUE(first == want) << what;
                            ASSERT_TRUE(again == want) << what << " (second draw)";
                            ++compared;
                        }
            }
    EXPECT_EQ(compared, 11 * 4 * 3 * 6 * 3 * 2);
}

// A right-to-left painter, and another thread (which keeps layouts of its own, made with its own
// font engines), draw the same pixels as drawText.
TEST(TextLayoutTest, RightToLeftPainterAndOtherThreadsDrawTheSame) {
    EnsureGuiApp();
    PlxLogFont f;
    f.lfHeight = 1500;
    CAnnotation t(LFPOINT{PlxTextMeasure::PixelsToLP(30), PlxTextMeasure::PixelsToLP(50)}, 0x0000A0, f,
                  u"Label Q");
    const QImage want = Picture(t, 0.25, QPointF(0.3, 0.6), true);
    EXPECT_TRUE(Picture(t, 0.25, QPointF(0.3, 0.6), false) == want);
    EXPECT_TRUE(Picture(t, 0.25, QPointF(0.3, 0.6), false, Qt::RightToLeft) ==
                Picture(t, 0.25, QPointF(0.3, 0.6), true, Qt::RightToLeft));
    bool same[3] = {};
    std::thread threads[3];
    for (int i = 0; i < 3; ++i)
        threads[i] = std::thread([&, i] { same[i] = Picture(t, 0.25, QPointF(0.3, 0.6), false) == want; });
    for (std::thread& th : threads)
        th.join();
    for (bool s : same)
        EXPECT_TRUE(s);
}

} // namespace
