/*
 * Draws tool icons and view cursors with QPainter and keeps each finished picture in a cache.
 * ToolIcon hands a transparent 20 x 18 pixmap to DrawVariant, while CursorPicture first asks
 * IsStandardShape and otherwise draws on 32 x 32 pixels and notes the hot spot. Both build their
 * pictures from the same small helpers, which take a position and a size or scale. The helpers
 * leave their pen and brush set on the painter, so code that draws after one must set its own. The
 * caches are unguarded and hold pixmaps, so calls belong on the GUI thread.
 */
#include "ToolPictures.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace toolpictures {
namespace {

const QColor kInk(20, 20, 20);
const QColor kAccent(40, 90, 170);

// All offsets run right and up from the tip, so a cursor can use the tip as its hot spot. At scale
// 1.2 and tip (3, 17) the nib reaches x 16.2 and y 3.8, inside the icon.
void Nib(QPainter& p, QPointF tip, double s) {
    // A pen nib pointing down-left, its tip at `tip`.
    QPolygonF nib;
    nib << tip << tip + QPointF(3 * s, -8 * s) << tip + QPointF(7 * s, -11 * s) << tip + QPointF(11 * s, -7 * s)
        << tip + QPointF(8 * s, -3 * s);
    p.setBrush(Qt::white);
    p.setPen(QPen(kInk, 1));
    p.drawPolygon(nib);
    p.drawLine(tip, tip + QPointF(5 * s, -5 * s));
}

void Magnifier(QPainter& p, QPointF centre, double r, int sign) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(230, 240, 255));
    p.drawEllipse(centre, r, r);
    p.setPen(QPen(kInk, 2.5));
    // 0.7 is about the cosine of 45 degrees, so the handle starts on the rim. For centre (8, 7)
    // and radius 5 it runs from (11.5, 10.5) to (16.5, 15.5).
    p.drawLine(centre + QPointF(r * 0.7, r * 0.7), centre + QPointF(r * 1.7, r * 1.7));
    p.setPen(QPen(kInk, 1.2));
    p.drawLine(centre - QPointF(r * 0.55, 0), centre + QPointF(r * 0.55, 0));
    // The horizontal bar is common to both signs; a positive sign adds the upright and makes a
    // plus, other values leave a minus.
    if (sign > 0)
        p.drawLine(centre - QPointF(0, r * 0.55), centre + QPointF(0, r * 0.55));
}

void Arrow(QPainter& p, QPointF tip, double s, bool white) {
    QPolygonF a;
    a << tip << tip + QPointF(0, 12 * s) << tip + QPointF(3 * s, 9 * s) << tip + QPointF(5.5 * s, 14 * s)
      << tip + QPointF(7.5 * s, 13 * s) << tip + QPointF(5 * s, 8.5 * s) << tip + QPointF(9 * s, 8.5 * s);
    // Outline and fill take opposite tones, so the arrow stays visible on light and dark ground
    // alike.
    p.setPen(QPen(white ? kInk : Qt::white, 1));
    p.setBrush(white ? Qt::white : kInk);
    p.drawPolygon(a);
}

void Hand(QPainter& p, QRectF r, bool closed) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(255, 236, 210));
    const double fw = r.width() / 5.0;
    for (int i = 0; i < 4; ++i) {
        const double h = closed ? r.height() * 0.25 : r.height() * (i == 0 || i == 3 ? 0.45 : 0.55);
        // Fingers reach 3 pixels below their base line so that the palm, drawn next, covers their
        // lower ends. In a closed hand of 14 x 14 at (3, 2), a finger spans y 4.8 to 11.3 and the
        // palm starts at 7.6.
        p.drawRoundedRect(QRectF(r.left() + fw * (i + 0.5), r.top() + r.height() * 0.45 - h, fw, h + 3), fw / 2, fw / 2);
    }
    p.drawRoundedRect(QRectF(r.left() + fw * 0.5, r.top() + r.height() * 0.4, fw * 4, r.height() * 0.55), 3, 3);
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.5, fw * 1.2, r.height() * 0.25), 2, 2);
}

void Eyedropper(QPainter& p, QPointF tip, double s) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    QPolygonF tube;
    tube << tip << tip + QPointF(1 * s, -3 * s) << tip + QPointF(8 * s, -10 * s) << tip + QPointF(10 * s, -8 * s)
         << tip + QPointF(3 * s, -1 * s);
    p.drawPolygon(tube);
    p.setBrush(kInk);
    p.drawEllipse(tip + QPointF(11 * s, -11 * s), 2.5 * s, 2.5 * s);
}

void Pencil(QPainter& p, QPointF tip, double s) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(250, 200, 60));
    QPolygonF body;
    body << tip + QPointF(3 * s, -3 * s) << tip + QPointF(12 * s, -12 * s) << tip + QPointF(15 * s, -9 * s)
         << tip + QPointF(6 * s, 0);
    p.drawPolygon(body);
    p.setBrush(QColor(240, 220, 180));
    QPolygonF point;
    point << tip << tip + QPointF(3 * s, -3 * s) << tip + QPointF(6 * s, 0);
    p.drawPolygon(point);
}

void Bucket(QPainter& p, QRectF r) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    QTransform t;
    t.translate(r.center().x(), r.center().y());
    t.rotate(-35);
    p.save();
    // Combining with the current transform turns the square about the centre of r. The restore
    // below ends the turn, so the drop is placed in plain coordinates.
    p.setTransform(t, true);
    p.drawRect(QRectF(-r.width() * 0.3, -r.height() * 0.3, r.width() * 0.6, r.height() * 0.6));
    p.restore();
    p.setBrush(kAccent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(r.right() - 2, r.bottom() - 3), 2.2, 3);
}

// Only the width of the base follows r; the knob, the neck and the heights are fixed pixels, so r
// has to be at least 15 high to hold the picture.
void Stamp(QPainter& p, QRectF r, bool pattern) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(150, 110, 70));
    p.drawEllipse(QRectF(r.center().x() - 3, r.top(), 6, 6));
    p.drawRect(QRectF(r.center().x() - 1.5, r.top() + 5, 3, 5));
    p.setBrush(pattern ? QBrush(kAccent, Qt::Dense4Pattern) : QBrush(QColor(200, 60, 60)));
    p.drawRect(QRectF(r.left() + 2, r.top() + 10, r.width() - 4, 5));
}

// Draws 120 degrees counter-clockwise from startDeg, with 0 at three o'clock, and puts an
// arrowhead at the end. drawArc counts in sixteenths of a degree, hence the factors of 16.
void RotationArrow(QPainter& p, QRectF r, int startDeg) {
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(r, startDeg * 16, 120 * 16);
    const double a = (startDeg + 120) * M_PI / 180.0;
    // The sine is subtracted because y grows downwards. For the square (6, 6, 20, 20) and start 0,
    // the end lies at 120 degrees, about (11, 7.3).
    const QPointF end(r.center().x() + r.width() / 2 * std::cos(a), r.center().y() - r.height() / 2 * std::sin(a));
    p.setBrush(kInk);
    // d is the direction of travel along the arc and n points outwards from the centre: the head
    // reaches 4 pixels ahead and its base is 7 wide.
    const QPointF d(-std::sin(a), -std::cos(a));
    const QPointF n(std::cos(a), -std::sin(a));
    QPolygonF head;
    head << end + d * 4 << end + n * 3.5 << end - n * 3.5;
    p.drawPolygon(head);
}

// len is half the total length and each head takes 5 of it, so len must not be below 5. At exactly
// 5 the shaft vanishes and the two heads meet at the centre.
void DoubleArrow(QPainter& p, QPointF c, double angleDeg, double len) {
    p.save();
    p.translate(c);
    p.rotate(angleDeg);
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    QPolygonF a;
    a << QPointF(-len, 0) << QPointF(-len + 5, -4) << QPointF(-len + 5, -1.5) << QPointF(len - 5, -1.5)
      << QPointF(len - 5, -4) << QPointF(len, 0) << QPointF(len - 5, 4) << QPointF(len - 5, 1.5)
      << QPointF(-len + 5, 1.5) << QPointF(-len + 5, 4);
    p.drawPolygon(a);
    p.restore();
}

void DrawVariant(QPainter& p, int v) {
    // Leaves 2 pixels free on each side of the 20 x 18 icon, which gives outlines and antialiasing
    // room.
    const QRectF box(2, 2, 16, 14);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen dashed(kInk, 1, Qt::DashLine);
    switch (v) {
    case 0: p.setPen(dashed); p.drawRect(box.adjusted(1, 1, -1, -1)); break;
    case 1: p.setPen(dashed); p.drawEllipse(box.adjusted(1, 1, -1, -1)); break;
    case 2:
        Arrow(p, QPointF(3, 1), 0.9, false);
        // Two double arrows at right angles make a four-way arrow, covering x 9 to 19 and y 7 to
        // 17.
        DoubleArrow(p, QPointF(14, 12), 0, 5);
        DoubleArrow(p, QPointF(14, 12), 90, 5);
        break;
    case 3:
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(180, 180, 190));
        p.drawRect(QRectF(9, 8, 8, 4));
        p.drawLine(QPointF(11, 12), QPointF(11, 16));
        p.setBrush(kInk);
        for (QPointF d : {QPointF(3, 5), QPointF(5, 9), QPointF(2, 11), QPointF(6, 4), QPointF(4, 13)})
            p.drawEllipse(d, 0.7, 0.7);
        break;
    case 4: Pencil(p, QPointF(2, 17), 1.0); break;
    case 5: Stamp(p, box, false); break;
    case 6: Stamp(p, box, true); break;
    case 7:
        p.setPen(QPen(QColor(140, 90, 50), 2.5));
        p.drawLine(QPointF(16, 2), QPointF(9, 10));
        p.setPen(QPen(kInk, 1));
        p.setBrush(kInk);
        // Drawn after the handle so that the round head covers the handle's lower end.
        p.drawEllipse(QRectF(3, 9, 7, 7));
        break;
    case 8:
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(240, 180, 190));
        p.drawPolygon(QPolygonF({QPointF(2, 12), QPointF(10, 4), QPointF(17, 8), QPointF(9, 16)}));
        break;
    case 9: {
        // Gradient points are in painter coordinates, not relative to the shape. Taking them from
        // box makes the ramp span the rectangle's full width, x 2 to 18.
        QLinearGradient g(box.topLeft(), box.topRight());
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, Qt::white);
        p.setPen(QPen(kInk, 1));
        p.setBrush(g);
        p.drawRect(box.adjusted(0, 2, 0, -2));
        break;
    }
    case 10: Bucket(p, box); break;
    case 11: {
        QPainterPath drop;
        drop.moveTo(10, 2);
        drop.cubicTo(14, 8, 16, 11, 10, 16);
        drop.cubicTo(4, 11, 6, 8, 10, 2);
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(140, 180, 230));
        p.drawPath(drop);
        break;
    }
    case 12:
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(120, 120, 130));
        p.drawPolygon(QPolygonF({QPointF(10, 1), QPointF(15, 16), QPointF(5, 16)}));
        break;
    case 13:
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(13, 8), QPointF(17, 17));
        p.setBrush(QColor(120, 120, 120));
        p.drawEllipse(QRectF(5, 1, 9, 9));
        break;
    case 14:
        Hand(p, QRectF(3, 2, 14, 14), true);
        break;
    case 15:
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(240, 220, 90));
        p.drawRoundedRect(box.adjusted(1, 2, -1, -2), 3, 3);
        p.setBrush(QColor(180, 150, 40));
        for (QPointF d : {QPointF(6, 7), QPointF(11, 10), QPointF(14, 6), QPointF(8, 12)})
            p.drawEllipse(d, 1.2, 1.2);
        break;
    case 16: Arrow(p, QPointF(6, 2), 1.0, false); break;
    case 17: Arrow(p, QPointF(6, 2), 1.0, true); break;
    case 18: {
        QFont f = p.font();
        // A size in pixels keeps the letter fitted to the icon whatever the screen's font
        // resolution.
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("T"));
        break;
    }
    case 19: Nib(p, QPointF(3, 17), 1.2); break;
    // The opacity is not reset: every icon gets a painter of its own, so the fading cannot reach
    // another picture.
    case 20: p.setOpacity(0.4); Nib(p, QPointF(3, 17), 1.2); break;
    case 21:
    case 22:
        // Both variants share the nib and the horizontal bar; 21 adds the upright to turn the
        // minus into a plus.
        Nib(p, QPointF(2, 17), 1.1);
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(12, 14), QPointF(18, 14));
        if (v == 21)
            p.drawLine(QPointF(15, 11), QPointF(15, 17));
        break;
    case 23:
        p.setPen(QPen(kInk, 1.5));
        p.drawPolyline(QPolygonF({QPointF(3, 16), QPointF(10, 3), QPointF(17, 16)}));
        break;
    case 24: p.setPen(QPen(kInk, 1.5)); p.drawLine(QPointF(3, 16), QPointF(17, 2)); break;
    case 25:
        p.setPen(QPen(kInk, 1.5));
        p.drawPolyline(QPolygonF({QPointF(2, 15), QPointF(7, 4), QPointF(12, 13), QPointF(18, 3)}));
        break;
    case 26: {
        QPolygonF pent;
        for (int i = 0; i < 5; ++i) {
            // Starting at -90 degrees puts the first corner at the top, (10, 2); the next follows
            // 72 degrees on, at about (17.1, 7.2).
            const double a = -M_PI / 2 + i * 2 * M_PI / 5;
            pent << QPointF(10 + 7.5 * std::cos(a), 9.5 + 7.5 * std::sin(a));
        }
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(180, 200, 230));
        p.drawPolygon(pent);
        break;
    }
    case 27: p.setPen(QPen(kInk, 1)); p.setBrush(QColor(180, 200, 230)); p.drawRect(box.adjusted(1, 2, -1, -2)); break;
    case 28: p.setPen(QPen(kInk, 1)); p.setBrush(QColor(180, 200, 230)); p.drawEllipse(box.adjusted(0, 1, 0, -1)); break;
    case 29: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5;
            // Ten points 36 degrees apart alternate between radius 8 and 3.5: the first tip is
            // (10, 2), the first notch about (12.1, 7.2).
            const double r = i % 2 ? 3.5 : 8;
            star << QPointF(10 + r * std::cos(a), 10 + r * std::sin(a));
        }
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(180, 200, 230));
        p.drawPolygon(star);
        break;
    }
    case 30:
        p.setPen(QPen(kInk, 1));
        p.drawLine(QPointF(6, 17), QPointF(6, 2));
        p.setBrush(QColor(200, 60, 60));
        p.drawPolygon(QPolygonF({QPointF(6, 2), QPointF(16, 5), QPointF(6, 9)}));
        break;
    case 31: Eyedropper(p, QPointF(3, 17), 1.0); break;
    case 32: Magnifier(p, QPointF(8, 7), 5, 1); break;
    case 33: Magnifier(p, QPointF(8, 7), 5, -1); break;
    case 34:
        p.setPen(QPen(kInk, 2));
        p.drawPolyline(QPolygonF({QPointF(5, 1), QPointF(5, 14), QPointF(18, 14)}));
        p.drawPolyline(QPolygonF({QPointF(1, 5), QPointF(14, 5), QPointF(14, 18)}));
        break;
    case 35: Hand(p, QRectF(2, 1, 16, 16), false); break;
    default: break;
    }
}

} // namespace

// Each variant is drawn once and later calls get a copy of the cached pixmap, which shares its
// pixels. A number DrawVariant does not know yields a fully transparent icon, cached like the
// others.
QPixmap ToolIcon(int variant) {
    static QHash<int, QPixmap> cache;
    auto it = cache.find(variant);
    if (it != cache.end())
        return *it;
    QPixmap pm(20, 18);
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the cache; a pixmap
        // should not be copied while it is being painted on.
        QPainter p(&pm);
        DrawVariant(p, variant);
    }
    cache.insert(variant, pm);
    return pm;
}

// On false *shape stays untouched, so a caller may read it only after true. A null pointer is
// allowed when just the yes or no matters.
bool IsStandardShape(int picture, Qt::CursorShape* shape) {
    Qt::CursorShape s;
    switch (picture) {
    case 0: s = Qt::ArrowCursor; break;
    case 234: s = Qt::CrossCursor; break;
    case 238: s = Qt::ArrowCursor; break;
    case 240: s = Qt::SizeVerCursor; break;
    case 241: s = Qt::SizeHorCursor; break;
    case 242: s = Qt::SizeFDiagCursor; break;
    case 243: s = Qt::SizeBDiagCursor; break;
    case 252: s = Qt::IBeamCursor; break;
    case 253: s = Qt::SizeAllCursor; break;
    case 134: s = Qt::PointingHandCursor; break;
    case 388: s = Qt::OpenHandCursor; break;
    case 389: s = Qt::ClosedHandCursor; break;
    case 385: s = Qt::ForbiddenCursor; break;
    default: return false;
    }
    if (shape)
        *shape = s;
    return true;
}

QCursor CursorPicture(int picture) {
    Qt::CursorShape shape;
    // Standard shapes return before the cache is touched, so a number added to IsStandardShape
    // takes precedence over a drawing for it below.
    if (IsStandardShape(picture, &shape))
        return QCursor(shape);
    static QHash<int, QCursor> cache;
    auto it = cache.find(picture);
    if (it != cache.end())
        return *it;
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPoint hot(0, 0);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        switch (picture) {
        case 257: case 231: case 232: case 233: case 259: case 235: case 237:
            // These seven share one nib with its tip as hot spot and differ in the small mark at
            // its lower right; 231 has no mark.
            Nib(p, QPointF(2, 22), 1.4);
            hot = QPoint(2, 22);
            p.setPen(QPen(kInk, 1));
            // Nib leaves a white brush behind; without this the circle and the square would come
            // out filled instead of as outlines.
            p.setBrush(Qt::NoBrush);
            if (picture == 257) { p.drawLine(18, 20, 24, 20); p.drawLine(21, 17, 21, 23); }
            if (picture == 232) { p.drawLine(17, 20, 23, 20); p.drawLine(20, 17, 20, 23); }
            if (picture == 233) p.drawLine(17, 20, 23, 20);
            if (picture == 259) p.drawEllipse(QPointF(20, 20), 3, 3);
            if (picture == 235) p.drawRect(QRectF(17, 17, 6, 6));
            if (picture == 237) p.drawPolyline(QPolygonF({QPointF(17, 23), QPointF(20, 17), QPointF(23, 23)}));
            break;
        case 239:
            p.setPen(QPen(kInk, 1));
            p.drawPolyline(QPolygonF({QPointF(2, 16), QPointF(8, 2), QPointF(14, 16)}));
            hot = QPoint(8, 2);
            break;
        // Same arrow as 260 at two thirds of its size, 11 pixels high against 17. The tip sits one
        // pixel in so that its outline is not cut off.
        case 236: Arrow(p, QPointF(1, 1), 0.8, false); hot = QPoint(1, 1); break;
        case 260: Arrow(p, QPointF(1, 1), 1.2, false); hot = QPoint(1, 1); break;
        case 244: case 245: case 246: case 247: case 254: case 249: case 250: case 251: {
            // The eight rotation cursors of a transform box's corners and sides, turned by 45
            // degrees each.
            static const int order[8] = {244, 245, 246, 247, 254, 249, 250, 251};
            // The index in order gives the turn: 246 is at index 2, so its arc starts at 90
            // degrees. The search has no bound, so each of these case labels must also stand in
            // order.
            int i = 0;
            while (order[i] != picture) ++i;
            RotationArrow(p, QRectF(6, 6, 20, 20), i * 45);
            hot = QPoint(16, 16);
            break;
        }
        case 248:
            // Two arcs half a turn apart, 0 to 120 and 180 to 300 degrees, form a full rotation
            // sign around the hot spot.
            RotationArrow(p, QRectF(6, 6, 20, 20), 0);
            RotationArrow(p, QRectF(6, 6, 20, 20), 180);
            hot = QPoint(16, 16);
            break;
        case 130: Magnifier(p, QPointF(10, 10), 7, 1); hot = QPoint(10, 10); break;
        case 131: Magnifier(p, QPointF(10, 10), 7, -1); hot = QPoint(10, 10); break;
        case 378: Eyedropper(p, QPointF(2, 29), 1.6); hot = QPoint(2, 29); break;
        case 377: Pencil(p, QPointF(2, 29), 1.6); hot = QPoint(2, 29); break;
        // The hot spot lies in the spilled drop, not on the bucket: for this rectangle the drop's
        // centre is (26, 25).
        case 376: Bucket(p, QRectF(4, 4, 24, 24)); hot = QPoint(26, 26); break;
        case 551:
            p.setPen(QPen(kInk, 1));
            // No brush has been set on this new painter, so the circle stays see-through and the
            // target shows inside it.
            p.drawEllipse(QPointF(15.5, 15.5), 8, 8);
            p.drawLine(15, 2, 15, 29);
            p.drawLine(2, 15, 29, 15);
            hot = QPoint(15, 15);
            break;
        default: break;
        }
    }
    // Built after the painter has ended, since the cursor takes over the finished pixels. The hot
    // spot is in pixmap coordinates and must stay within 0 to 31.
    const QCursor c(pm, hot.x(), hot.y());
    cache.insert(picture, c);
    return c;
}

} // namespace toolpictures
