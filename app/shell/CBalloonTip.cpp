/*
 * Serves many controls with a single hint window. AddTool collects the records, and RelayEvent
 * looks up the widget under the mouse, copies its record into the shown fields and places the
 * window; paintEvent draws from these copies. m_showing and m_current remember which control the
 * hint belongs to, even after a click or key has hidden it, so it does not return until the mouse
 * has moved to another widget.
 */
#include "CBalloonTip.h"

#include "CMainFrameBase.h"
#include "CMessageDlg.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

// The window takes neither focus nor mouse input, so appearing right at the cursor does not take
// the moves away from the control below.
CBalloonTip::CBalloonTip(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("CBalloonTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kWidth, kHeight);
    // Shape: a text rectangle in the middle right and a pointer triangle at the left edge.
    const int w = kWidth, h = kHeight;
    // Half the size times about 1/√2 gives the largest rectangle inside the window's ellipse. For
    // 150 x 28 that is dx = 53 and dy = 9.
    const int dx = int(w * 0.5 * 0.7071085623775818);
    const int dy = int(h * 0.5 * 0.7071085623775818);
    // QRect takes both corners as inclusive, hence the (1, 1) taken off. With the shift of 10 to
    // the right it runs from (32, 5) to (137, 22), 106 x 18 pixels.
    m_textRect = QRect(QPoint(w / 2 - dx + 10, h / 2 - dy), QPoint(w / 2 + dx + 10, h / 2 + dy) - QPoint(1, 1));
    const QPolygon pointer({QPoint(0, h / 2 - 10), QPoint(15, h / 2 - 5), QPoint(15, h / 2 + 5)});
    setMask(QRegion(m_textRect).united(QRegion(pointer)));
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPixelSize(14);
}

CBalloonTip::~CBalloonTip() = default;

// The pointer is good only until the next AddTool, since appending may move the records.
CBalloonTip::Record* CBalloonTip::Find(int id) {
    for (Record& r : m_records)
        if (r.id == id)
            return &r;
    return nullptr;
}

const CBalloonTip::Record* CBalloonTip::Find(int id) const {
    return const_cast<CBalloonTip*>(this)->Find(id);
}

void CBalloonTip::AddTool(int controlId, QWidget* control, const QString& title, const QString& text,
                          const QColor& textColour) {
    if (Find(controlId)) {
        ShowMessage(GetQString(108));
        return;
    }
    // An invalid colour, the default, is replaced now by the current m_textColour, which is black
    // until a hint has been shown.
    m_records.append(Record{controlId, control, title, text, textColour.isValid() ? textColour : m_textColour});
}

void CBalloonTip::UpdateTipText(int controlId, const QString& title, const QString& text) {
    Record* r = Find(controlId);
    if (!r) {
        ShowMessage(GetQString(109));
        return;
    }
    r->title = title;
    r->text = text;
}

// Unlike UpdateTipText, an unknown id gives an empty string without a message.
QString CBalloonTip::TitleOf(int controlId) const {
    const Record* r = Find(controlId);
    return r ? r->title : QString();
}

QString CBalloonTip::TextOf(int controlId) const {
    const Record* r = Find(controlId);
    return r ? r->text : QString();
}

void CBalloonTip::RelayEvent(QObject* receiver, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        // m_showing stays true, so further moves over the same control do not bring the hint back.
        if (isVisible())
            hide();
        break;
    case QEvent::MouseMove: {
        // Nothing while the program has no window with the keyboard focus.
        if (!QGuiApplication::focusWindow() || m_records.isEmpty())
            break;
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget)
            break;
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint global = me->globalPosition().toPoint();
        // A move a child did not take travels on to its parents (as a copy): it counts once,
        // for the child.
        if (global == m_lastMoveAt && me->timestamp() == m_lastMoveTime && m_lastMoveReceiver &&
            widget->isAncestorOf(m_lastMoveReceiver))
            break;
        m_lastMoveReceiver = widget;
        m_lastMoveAt = global;
        m_lastMoveTime = me->timestamp();
        if (m_showing) {
            // The move that leaves a control only hides the hint; the next move over a control
            // with a record shows the new one.
            if (widget != m_current) {
                m_showing = false;
                hide();
            }
            break;
        }
        for (const Record& r : m_records) {
            if (!r.control || r.control != widget)
                continue;
            m_showing = true;
            m_textColour = r.colour;
            m_shownTitle = r.title;
            m_shownText = r.text;
            m_current = r.control;
            // A cursor at (500, 300) puts the window's top left corner at (490, 295).
            move(global + QPoint(-10, -5));
            show();
            raise();
            update();
            if (CMainFrameBase* frame = GetMainFrame())
                frame->SetStatusText(m_shownText);
            break;
        }
        break;
    }
    default:
        break;
    }
}

void CBalloonTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(m_textRect, m_fill);
    // A frame 2 pixels wide at the sides and 1 pixel high at top and bottom.
    p.fillRect(QRect(m_textRect.left(), m_textRect.top(), 2, m_textRect.height()), m_frame);
    // right() is the last column inside the rectangle, so starting one before it covers the last
    // two, 136 and 137.
    p.fillRect(QRect(m_textRect.right() - 1, m_textRect.top(), 2, m_textRect.height()), m_frame);
    p.fillRect(QRect(m_textRect.left(), m_textRect.top(), m_textRect.width(), 1), m_frame);
    p.fillRect(QRect(m_textRect.left(), m_textRect.bottom(), m_textRect.width(), 1), m_frame);
    p.setPen(m_textColour);
    p.setFont(m_font);
    p.setClipRect(m_textRect);
    // A title narrower than the 106 pixels is centred on one line; a wider one wraps from the top,
    // and the clip cuts off lines that do not fit.
    const int width = QFontMetrics(m_font).horizontalAdvance(m_shownTitle);
    if (width < m_textRect.width())
        p.drawText(m_textRect, Qt::AlignCenter | Qt::TextSingleLine, m_shownTitle);
    else
        p.drawText(m_textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_shownTitle);
    if (CMainFrameBase* frame = GetMainFrame())
        frame->SetStatusText(m_shownText);
}
