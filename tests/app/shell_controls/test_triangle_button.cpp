// The triangle button: even size, triangular mask, presses inside and outside the triangle,
// keyboard press, and the pixels of its bevel and dot.
#include "ControlsTestEnv.h"

#include "CTriangleButton.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The corners are listed as top, bottom right, bottom left and follow from the expected size w x h
// as (w / 2, 0), (w, h) and (0, h). For 14 x 10 that is (7, 0), (14, 10) and (0, 10).
struct SizeCase {
    QSize requested;
    QSize expected;
    QPolygon triangle;
};

// Odd sides are rounded down to even ones: 15 x 11 becomes 14 x 10, and 1 x 1 shrinks to nothing.
TEST(TriangleButton, SizeIsMadeEvenAndMaskIsTheTriangle) {
    controlstest::App();
    const SizeCase cases[] = {
        {QSize(15, 11), QSize(14, 10), QPolygon({QPoint(7, 0), QPoint(14, 10), QPoint(0, 10)})},
        {QSize(12, 8), QSize(12, 8), QPolygon({QPoint(6, 0), QPoint(12, 8), QPoint(0, 8)})},
        {QSize(1, 1), QSize(0, 0), QPolygon({QPoint(0, 0), QPoint(0, 0), QPoint(0, 0)})},
    };
    for (const SizeCase& c : cases) {
        QWidget parent;
        auto* button = new CTriangleButton(&parent);
        button->setGeometry(QRect(QPoint(3, 4), c.requested));
        // Qt holds back the resize event of a hidden widget until it is shown, so the size is
        // checked after this.
        parent.show();
        EXPECT_EQ(button->size(), c.expected) << c.requested.width() << "x" << c.requested.height();
        EXPECT_EQ(button->pos(), QPoint(3, 4)) << "the resize does not move the button";
        EXPECT_EQ(button->Triangle(), c.triangle);
        // An empty button has no pixel to probe. For 14 x 10 the points are (7, 9) inside, and (0,
        // 0) and (13, 0) outside.
        if (!c.expected.isEmpty()) {
            const QRegion mask = button->mask();
            EXPECT_TRUE(mask.contains(QPoint(c.expected.width() / 2, c.expected.height() - 1)));
            EXPECT_FALSE(mask.contains(QPoint(0, 0)));
            EXPECT_FALSE(mask.contains(QPoint(c.expected.width() - 1, 0)));
        }
    }
}

// At 20 x 16 the sides run from (10, 0) to the base corners, so in row y the triangle reaches 10 *
// y / 16 to each side of x = 10. That is about 0.6 in row 1, which leaves out x = 1 and x = 18,
// and 1.25 in row 2, which takes in x = 10.
TEST(TriangleButton, PressesOutsideTheTriangleDoNotReachIt) {
    controlstest::App();
    QWidget parent;
    parent.resize(40, 40);
    auto* button = new CTriangleButton(&parent);
    button->setGeometry(0, 0, 20, 16);
    parent.show();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // The top corners lie outside the triangle, the middle of the base inside.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(18, 1));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 14));
    EXPECT_EQ(clicked.count(), 1);
    // The point of the triangle itself.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 2));
    EXPECT_EQ(clicked.count(), 2);
}

// A key press carries no position, so the triangle's shape plays no part here.
TEST(TriangleButton, SpacePressesItFromTheKeyboard) {
    controlstest::App();
    QWidget parent;
    auto* button = new CTriangleButton(&parent);
    button->setGeometry(0, 0, 20, 16);
    parent.show();
    button->setFocus();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(TriangleButton, DrawsBevelAndLightDot) {
    controlstest::App();
    QWidget parent;
    auto* button = new CTriangleButton(&parent);
    button->setGeometry(0, 0, 30, 30);
    parent.show();
    const QPalette pal = button->palette();
    QImage raised = button->grab().toImage();
    // R = B = 29: dot bounds (9, 9) to (18, 20); the dark shadow runs along the base's row B.
    auto rgb = [&pal](QPalette::ColorRole role) { return pal.color(role).rgb(); };
    EXPECT_EQ(raised.pixel(14, 14), qRgb(0xF1, 0xF1, 0xF1));
    EXPECT_EQ(raised.pixel(10, 29), rgb(QPalette::Shadow));
    EXPECT_EQ(raised.pixel(10, 28), rgb(QPalette::Dark));
    EXPECT_EQ(raised.pixel(7, 14), rgb(QPalette::Light)) << "the lit left side";

    button->setDown(true);
    QImage pressed = button->grab().toImage();
    EXPECT_EQ(pressed.pixel(10, 29), rgb(QPalette::Light)) << "the pressed base is lit";

    // Released first, so that the flat look is checked in the raised state and not the pressed
    // one.
    button->setDown(false);
    button->SetFlat(true);
    QImage flat = button->grab().toImage();
    EXPECT_EQ(flat.pixel(10, 29), qRgb(0, 0, 0));
    EXPECT_EQ(flat.pixel(10, 28), rgb(QPalette::Light));
}

}  // namespace
