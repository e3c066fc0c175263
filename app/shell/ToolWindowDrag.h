// What the frameless tool windows (tool box, floating panels) share: dragging the window by its
// caption strip and keeping an expanded window on its screen.
#pragma once

#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

// Drags a window while the left button, pressed on its strip (rows 0..stripBottom), is held.
class CStripDrag {
public:
    // True when the press starts a drag (the event is then taken).
    bool Press(QWidget* window, QMouseEvent* event, int stripBottom) {
        if (event->button() != Qt::LeftButton || event->position().y() > stripBottom)
            return false;
        m_dragging = true;
        m_offset = event->globalPosition().toPoint() - window->geometry().topLeft();
        event->accept();
        return true;
    }
    // True when a drag moved the window.
    bool Move(QWidget* window, QMouseEvent* event) {
        if (!m_dragging)
            return false;
        window->move(event->globalPosition().toPoint() - m_offset);
        event->accept();
        return true;
    }
    void Stop() { m_dragging = false; }

private:
    bool m_dragging = false;
    QPoint m_offset;
};

// Moves a window back inside its screen's available area where it sticks out.
inline void KeepOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    QRect g = window->geometry();
    g.moveRight(std::min(g.right(), avail.right()));
    g.moveBottom(std::min(g.bottom(), avail.bottom()));
    g.moveLeft(std::max(g.left(), avail.left()));
    g.moveTop(std::max(g.top(), avail.top()));
    if (g.topLeft() != window->geometry().topLeft())
        window->move(g.topLeft());
}
