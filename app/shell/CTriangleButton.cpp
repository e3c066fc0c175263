/*
 * Keeps one triangle polygon in step with the button's size and uses it both as the window mask
 * and for hit tests. Each resize evens the size and rebuilds the polygon; painting works from the
 * current width and height and picks the flat, pressed or raised look.
 */
#include "CTriangleButton.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

CTriangleButton::CTriangleButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that every pixel is painted, which is why paintEvent fills the whole rectangle
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTriangleButton::SetFlat(bool flat) {
    if (m_flat == flat)
        return;
    m_flat = flat;
    update();
}

// Clearing the lowest bit rounds down to even: 13 x 8 becomes 12 x 8. Negative sides become 0.
QSize CTriangleButton::EvenSize(const QSize& size) {
    return QSize(qMax(0, size.width()) & ~1, qMax(0, size.height()) & ~1);
}

QPolygon CTriangleButton::TrianglePolygon(const QSize& size) {
    const int w = size.width();
    const int h = size.height();
    // For 12 x 8 the corners are (6, 0), (12, 8) and (0, 8); an even width puts the tip exactly in
    // the middle.
    return QPolygon({QPoint(w / 2, 0), QPoint(w, h), QPoint(0, h)});
}

void CTriangleButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // An odd side: drop the last pixel.
    const QSize even = EvenSize(event->size());
    // The inner resize leads to another resize event, but an even size passes this test, so it
    // does not repeat.
    if (even != size())
        resize(even);
    Reshape();
}

void CTriangleButton::Reshape() {
    m_triangle = TrianglePolygon(EvenSize(size()));
    clearMask();
    if (!m_triangle.boundingRect().isEmpty())
        setMask(QRegion(m_triangle, Qt::OddEvenFill));
    update();
}

// While the button is held, positions outside the mask can still arrive; this lets QAbstractButton
// raise it there and press it again on return.
bool CTriangleButton::hitButton(const QPoint& pos) const {
    return m_triangle.containsPoint(pos, Qt::OddEvenFill);
}

void CTriangleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor face = pal.color(QPalette::Button);
    const QColor highlight = pal.color(QPalette::Light);
    const QColor shadow = pal.color(QPalette::Dark);
    const QColor darkShadow = pal.color(QPalette::Shadow);
    // Last pixel column and row: 11 and 7 for a 12 x 8 button.
    const int r = width() - 1;
    const int b = height() - 1;
    auto pen = [&p](const QColor& c) { p.setPen(QPen(c, 1, Qt::SolidLine)); };
    auto polyline = [&p](std::initializer_list<QPoint> pts) {
        const QPolygon poly(pts);
        p.drawPolyline(poly);
    };

    p.fillRect(rect(), face);
    if (m_flat) {
        pen(Qt::black);
        polyline({QPoint(r / 2, 0), QPoint(0, b), QPoint(r, b), QPoint(r / 2, 0)});
        pen(highlight);
        polyline({QPoint(r / 2, 2), QPoint(2, b - 1), QPoint(r - 2, b - 1), QPoint(r / 2, 2)});
    } else if (isDown()) {
        // Pressed swaps the raised lighting: highlight on the base and right edge, shadow on the
        // left.
        pen(highlight);
        polyline({QPoint(0, b), QPoint(r - 1, b), QPoint(r / 2, 0)});
        pen(shadow);
        p.drawLine(QPoint(r / 2, 0), QPoint(0, b));
        pen(darkShadow);
        p.drawLine(QPoint(r / 2 - 1, 4), QPoint(1, b));
    } else {
        pen(highlight);
        p.drawLine(QPoint(r / 2, 0), QPoint(0, b - 1));
        pen(shadow);
        polyline({QPoint(0, b - 1), QPoint(r - 1, b - 1), QPoint(r / 2, 0)});
        pen(darkShadow);
        p.drawLine(QPoint(r / 2, 0), QPoint(r + 1, b + 1));
        p.drawLine(QPoint(r - 1, b), QPoint(1, b));
    }
    if (hasFocus()) {
        p.save();
        p.setClipRect(rect());
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // Fixed insets: at 40 x 30 the outline runs through (19, 12), (9, 23) and (30, 23).
        polyline({QPoint(r / 2, 12), QPoint(9, b - 6), QPoint(r - 9, b - 6), QPoint(r / 2, 12)});
        p.restore();
    }
    const QColor dot(0xF1, 0xF1, 0xF1);
    p.setPen(dot);
    p.setBrush(dot);
    // Both corners are inclusive: at 12 x 8 the dot spans (3, 2) to (6, 6).
    p.drawEllipse(QRect(QPoint(r / 3, b / 3), QPoint(2 * (r / 3), 2 * (b / 3) + 2)));
}
