/*
 * Draws a push button from one hover flag, the base class's pressed state and a set of optional
 * colours. The pointer and focus handlers change the flag through SetMouseOn, and the next paint
 * turns flag and pressed state into an icon, a background and an edge. Painting and IconRect both
 * take their places from Layout, so the reported icon position matches the drawn one. The setters
 * store a value and ask for a paint.
 */
#include "CFlatIconButton.h"

#include "CTessaronView.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

CFlatIconButton::CFlatIconButton(QWidget* parent) : QAbstractButton(parent) {
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // restore a highlight that focusOutEvent took away.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The pointer without a button only lights the button up.
    CTessaronView::MarkHoverOnly(this);
}

void CFlatIconButton::SetIcon(const QPixmap& in, const QPixmap& out, int width, int height) {
    m_iconIn = in;
    m_iconOut = out.isNull() ? in : out;
    // Sizes are clamped to 0..255, so a width of 300 is stored as 255 and a negative one as 0.
    m_iconWidth = qBound(0, width, 255);
    m_iconHeight = qBound(0, height, 255);
    updateGeometry();
    repaint();
}

bool CFlatIconButton::SetBtnCursor(const std::optional<QCursor>& cursor) {
    if (cursor)
        setCursor(*cursor);
    else
        unsetCursor();
    // True means a cursor was set, false that the widget is back to the one inherited from its
    // parent.
    return cursor.has_value();
}

void CFlatIconButton::SetFlat(bool flat) {
    m_flat = flat;
    // Enter and move events set the highlight only in flat mode, so one left on would keep the
    // active colours on a classic button.
    if (!flat)
        m_mouseOn = false;
    update();
}

void CFlatIconButton::SetAlign(int align) {
    m_align = align == 1 ? 1 : 0;
    update();
}

void CFlatIconButton::SetShowText(bool show) {
    m_showText = show;
    update();
}

// With repaint false the new value is stored but shows only when something else causes a paint.
void CFlatIconButton::SetFlatFocus(bool flatFocus, bool repaint) {
    m_flatFocus = flatFocus;
    if (repaint)
        update();
}

void CFlatIconButton::SetColour(std::optional<QColor>& member, const std::optional<QColor>& colour, bool repaint) {
    // No colour: back to the palette's colour of that role.
    member = colour;
    if (repaint)
        update();
}
void CFlatIconButton::SetInactiveBgColor(const std::optional<QColor>& c, bool repaint) { SetColour(m_inactiveBg, c, repaint); }
void CFlatIconButton::SetInactiveFgColor(const std::optional<QColor>& c, bool repaint) { SetColour(m_inactiveFg, c, repaint); }
void CFlatIconButton::SetActiveBgColor(const std::optional<QColor>& c, bool repaint) { SetColour(m_activeBg, c, repaint); }
void CFlatIconButton::SetActiveFgColor(const std::optional<QColor>& c, bool repaint) { SetColour(m_activeFg, c, repaint); }

void CFlatIconButton::SetMouseOn(bool on) {
    // Moves inside the button report the same state again and again; returning here keeps them
    // from queuing a paint each time.
    if (m_mouseOn == on)
        return;
    m_mouseOn = on;
    update();
}

void CFlatIconButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // While the left button is held from elsewhere the button does not light up.
    if (m_flat && !(event->buttons() & Qt::LeftButton && !isDown()))
        SetMouseOn(true);
}

void CFlatIconButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    SetMouseOn(false);
}

void CFlatIconButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    // During a press the button goes on receiving moves from outside its area, so the rectangle
    // test drops the highlight when the pointer is dragged off.
    if (m_flat)
        SetMouseOn(rect().contains(event->position().toPoint()));
}

void CFlatIconButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    if (m_flat)
        SetMouseOn(false);
}

// A 16x16 icon with a 40x13 caption gives 72x26 side by side (16 + 46 + 10 wide) and 50x39
// stacked.
QSize CFlatIconButton::sizeHint() const {
    const QSize caption = m_showText && !text().isEmpty() ? fontMetrics().size(Qt::TextShowMnemonic, text()) : QSize();
    if (m_align == 1)
        return QSize(qMax(m_iconWidth, caption.width()) + 10, m_iconHeight + caption.height() + 10);
    return QSize(m_iconWidth + (caption.isEmpty() ? 0 : caption.width() + 6) + 10,
                 qMax(m_iconHeight, caption.height()) + 10);
}

// In a 100x30 button a lone 16x16 icon sits at (42, 7). With a caption beside it x becomes 3 and
// the caption starts at 19; with one below, y becomes 0 and the caption starts at 16. Without an
// icon the caption gets the whole button.
void CFlatIconButton::Layout(QRect* icon, QRect* caption) const {
    const QRect item = rect();
    const QString shown = m_showText ? text() : QString();
    *caption = item;
    *icon = QRect();
    if (m_iconIn.isNull())
        return;
    const int w = m_iconWidth, h = m_iconHeight;
    QPoint at((item.width() - w) / 2, (item.height() - h) / 2);
    if (m_align == 0 && !shown.isEmpty()) {
        at.setX(3);
        caption->setLeft(caption->left() + w + 3);
    } else if (m_align == 1 && !shown.isEmpty()) {
        at.setY(0);
        caption->setTop(caption->top() + h);
    }
    *icon = QRect(at, QSize(w, h));
    if (isDown())
        icon->translate(1, 1);
}

QRect CFlatIconButton::IconRect() const {
    QRect icon, caption;
    Layout(&icon, &caption);
    return icon;
}

void CFlatIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const bool pressed = isDown();
    const bool focused = hasFocus();
    const bool disabled = !isEnabled();
    QRect item = rect();
    if (!m_flat && focused) {
        p.setPen(Qt::black);
        p.drawRect(item.adjusted(0, 0, -1, -1));
        // The edge drawn below moves inside the black focus frame instead of covering it.
        item.adjust(1, 1, -1, -1);
    }
    const bool active = m_mouseOn || pressed;
    const QColor face = pal.color(QPalette::Button);
    const QColor buttonText = pal.color(QPalette::ButtonText);
    p.fillRect(item, active ? m_activeBg.value_or(face) : m_inactiveBg.value_or(face));

    // The local names are crossed with the palette roles: shadow holds Dark, while dark holds
    // Shadow, the outermost line at the bottom and right.
    const QColor light = pal.color(QPalette::Light), shadow = pal.color(QPalette::Dark);
    const QColor midLight = pal.color(QPalette::Midlight), dark = pal.color(QPalette::Shadow);
    const int l = item.left(), t = item.top(), r = item.right(), b = item.bottom();
    auto line = [&p](const QColor& c, int x1, int y1, int x2, int y2) {
        p.setPen(c);
        p.drawLine(x1, y1, x2, y2);
    };
    // The order matters: pressed cases come first, and a flat button neither pressed nor hovered
    // matches no branch and gets no edge.
    if (pressed && !m_flat) {
        p.setPen(shadow);
        p.drawRect(item.adjusted(0, 0, -1, -1));
    } else if (pressed && m_drawBorder) {
        line(shadow, l, t, r, t);
        line(shadow, l, t, l, b);
        line(light, l, b, r, b);
        line(light, r, t, r, b);
    } else if (!pressed && !m_flat) {
        // Light sides go first, so the later dark lines own the shared bottom-left and top-right
        // corners.
        line(light, l, t, r, t);
        line(light, l, t, l, b);
        line(midLight, l + 1, t + 1, r - 1, t + 1);
        line(midLight, l + 1, t + 1, l + 1, b - 1);
        line(dark, l, b, r, b);
        line(dark, r, t, r, b);
        line(shadow, l + 1, b - 1, r - 1, b - 1);
        line(shadow, r - 1, t + 1, r - 1, b - 1);
    } else if (m_mouseOn && m_drawBorder) {
        line(light, l, t, r, t);
        line(light, l, t, l, b);
        line(shadow, l, b, r, b);
        line(shadow, r, t, r, b);
    }

    QRect icon, caption;
    Layout(&icon, &caption);
    if (!icon.isNull()) {
        QPixmap pm = (active ? m_iconIn : m_iconOut).scaled(icon.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (disabled)
            pm = style()->generatedIconPixmap(QIcon::Disabled, pm, nullptr);
        p.drawPixmap(icon.topLeft(), pm);
    }
    const QString shown = m_showText ? text() : QString();
    if (!shown.isEmpty()) {
        // Layout shifts only the icon when pressed, so the caption has to follow here.
        if (pressed)
            caption.translate(1, 1);
        // The disabled colour wins over any custom foreground colour.
        p.setPen(disabled ? pal.color(QPalette::Disabled, QPalette::ButtonText)
                          : active ? m_activeFg.value_or(buttonText) : m_inactiveFg.value_or(buttonText));
        p.drawText(caption, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, shown);
    }
    if (focused && (!m_flat || m_flatFocus)) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}
