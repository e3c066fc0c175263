// The flat icon button (hover, press, keys, icon places) and the bitmap pictures with their own
// palette (light grey as the button face, damaged blocks refused).
#include "ControlsTestEnv.h"

#include "CFlatIconButton.h"
#include "CWzdBitmap.h"

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QPixmap Solid(const QColor& c) {
    QPixmap pm(32, 32);
    pm.fill(c);
    return pm;
}

TEST(FlatIconButton, HoverPressAndKeys) {
    controlstest::App();
    QWidget host;
    host.resize(100, 100);
    auto* b = new CFlatIconButton(&host);
    b->setGeometry(10, 10, 40, 40);
    b->SetIcon(Solid(Qt::red), Solid(Qt::blue), 32, 32);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_STREQ(CFlatIconButton::GetVersionC(), "2.3");
    EXPECT_EQ(CFlatIconButton::GetVersionI(), 23);

    // No caption, align 0: the icon centred; out of the pointer the out icon, no edge.
    EXPECT_EQ(b->IconRect(), QRect(4, 4, 32, 32));
    const QPalette pal = b->palette();
    QImage idle = b->grab().toImage();
    EXPECT_EQ(idle.pixel(20, 20), qRgb(0, 0, 255));
    EXPECT_EQ(idle.pixel(0, 0), pal.color(QPalette::Button).rgb());

    // The pointer over it: the in icon and the raised edge (light top-left, dark bottom-right).
    QTest::mouseMove(b, QPoint(20, 20));
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), b->mapToGlobal(QPointF(20, 20)));
    QApplication::sendEvent(b, &enter);
    EXPECT_TRUE(b->IsMouseOn());
    QImage hover = b->grab().toImage();
    EXPECT_EQ(hover.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(hover.pixel(0, 10), pal.color(QPalette::Light).rgb());
    EXPECT_EQ(hover.pixel(39, 10), pal.color(QPalette::Dark).rgb());

    // Pressed: the icon moves by one pixel and the edge is sunken.
    b->setDown(true);
    EXPECT_EQ(b->IconRect(), QRect(5, 5, 32, 32));
    QImage down = b->grab().toImage();
    EXPECT_EQ(down.pixel(0, 10), pal.color(QPalette::Dark).rgb());
    EXPECT_EQ(down.pixel(39, 10), pal.color(QPalette::Light).rgb());
    b->setDown(false);

    // Leaving (or losing the keys) drops the hover state.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_FALSE(b->IsMouseOn());

    QSignalSpy clicked(b, &QAbstractButton::clicked);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, 20));
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
    b->setEnabled(false);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 2);
}

TEST(FlatIconButton, IconPlaceWithCaption) {
    controlstest::App();
    CFlatIconButton b;
    b.resize(120, 60);
    b.SetIcon(Solid(Qt::red), QPixmap(), 32, 32);
    b.setText(QStringLiteral("Go"));
    EXPECT_EQ(b.IconRect(), QRect(3, 14, 32, 32)) << "left of the caption, centred vertically";
    b.SetAlign(1);
    EXPECT_EQ(b.IconRect(), QRect(44, 0, 32, 32)) << "above the caption";
    b.SetShowText(false);
    EXPECT_EQ(b.IconRect(), QRect(44, 14, 32, 32)) << "no caption shown: centred";
    // Without an icon nothing is placed.
    CFlatIconButton empty;
    EXPECT_TRUE(empty.IconRect().isNull());
}

TEST(WzdBitmap, LightGreyBecomesTheButtonFaceOnlyWhenAsked) {
    controlstest::App();
    const QRgb face = QApplication::palette().color(QPalette::Button).rgb();
    for (unsigned id : {551u, 552u, 553u, 554u}) {
        CWzdBitmap plain, blended;
        ASSERT_TRUE(plain.LoadDibResource(id, false)) << id;
        ASSERT_TRUE(blended.LoadDibResource(id, true)) << id;
        EXPECT_EQ(plain.Width(), 20);
        EXPECT_EQ(plain.Height(), 14);
        ASSERT_EQ(plain.Palette().size(), 16);
        EXPECT_EQ(plain.Palette()[7], qRgb(192, 192, 192));
        EXPECT_EQ(blended.Palette()[7], face);
        for (int i = 0; i < 16; ++i) {
            if (i == 7)
                continue;
            EXPECT_EQ(plain.Palette()[i], blended.Palette()[i]);
        }
    }
    // The plain pencil's corner is light grey; loaded again blended it is the face colour.
    CWzdBitmap b;
    ASSERT_TRUE(b.LoadDibResource(551, false));
    EXPECT_EQ(b.Image().pixel(0, 0), qRgb(192, 192, 192));
    ASSERT_TRUE(b.LoadDibResource(551, true));
    EXPECT_EQ(b.Image().pixel(0, 0), face);
    // Rows run bottom-up in the block: the pencil's tip is at the bottom left.
    EXPECT_EQ(b.Image().pixel(6, 11), qRgb(0, 0, 0));
    EXPECT_EQ(b.Image().pixel(16, 1), qRgb(0, 0, 0));
}

TEST(WzdBitmap, MissingAndDamagedBlocksLoadNothing) {
    controlstest::App();
    CWzdBitmap b;
    EXPECT_FALSE(b.LoadDibResource(9999, true));
    EXPECT_TRUE(b.IsNull());
    const QByteArray good = DibResource(553);
    ASSERT_FALSE(good.isEmpty());
    auto patched = [&good](int at, quint32 v) {
        QByteArray d = good;
        qToLittleEndian(v, d.data() + at);
        return d;
    };
    const QByteArray damaged[] = {
        good.left(39),                // shorter than a header
        good.left(good.size() - 1),   // a pixel row cut short
        patched(0, 12),               // header too small
        patched(0, 0x7fffffff),       // header beyond the block
        patched(4, 0),                // zero width
        patched(4, 0x7fffffff),       // absurd width
        patched(8, 0),                // zero height
        patched(16, 2),               // compressed
        patched(32, 100000),          // colour count beyond any table
        patched(12, 1 | (3u << 16)),  // 3 bits per pixel
    };
    for (const QByteArray& d : damaged) {
        CWzdBitmap x;
        EXPECT_FALSE(x.LoadDib(d, true));
        EXPECT_TRUE(x.IsNull());
    }
    // A top-down picture (negative height) reads its rows in order.
    CWzdBitmap up, down;
    ASSERT_TRUE(up.LoadDib(good, false));
    ASSERT_TRUE(down.LoadDib(patched(8, quint32(-14)), false));
    EXPECT_EQ(down.Image().mirrored(false, true), up.Image());
}

} // namespace
