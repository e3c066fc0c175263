#include "CParamDlg.h"

#include "CTessaronView.h"

#include "ToolWindowDrag.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

const QColor kNavy(0, 0, 0x80);
// The body starts below the strip and a one-pixel gap; the frame line runs around it.
constexpr int kBodyTop = CParamDlg::kStripHeight + 2;
// The tab row's height when the body holds no tab strip.
constexpr int kDefaultTabRow = 17;

} // namespace

CCaptionButton::CCaptionButton(Kind kind, CParamDlg* panel) : QAbstractButton(panel), m_kind(kind), m_panel(panel) {
    setObjectName(kind == RollUp ? QStringLiteral("RollUpButton") : QStringLiteral("CloseButton"));
    setFocusPolicy(Qt::NoFocus);
    // It only paints: the pointer without a button changes nothing.
    CTessaronView::MarkHoverOnly(this);
}

void CCaptionButton::paintEvent(QPaintEvent*) {
    // An 11 x 11 face: grey, sunken while pressed; a bar (rolled up: a triangle pointing down)
    // or a cross.
    QPainter p(this);
    const bool down = isDown();
    const QRect face(0, 0, 11, 11);
    p.fillRect(face, QColor(212, 208, 200));
    p.setPen(down ? QColor(64, 64, 64) : Qt::white);
    p.drawLine(0, 0, 10, 0);
    p.drawLine(0, 0, 0, 10);
    p.setPen(down ? Qt::white : QColor(64, 64, 64));
    p.drawLine(10, 1, 10, 10);
    p.drawLine(1, 10, 10, 10);
    const int o = down ? 1 : 0;
    p.setPen(Qt::black);
    if (m_kind == Close) {
        p.drawLine(3 + o, 3 + o, 7 + o, 7 + o);
        p.drawLine(3 + o, 7 + o, 7 + o, 3 + o);
    } else if (m_panel->IsExpanded()) {
        p.fillRect(QRect(3 + o, 4 + o, 5, 2), Qt::black);
    } else {
        p.setBrush(Qt::black);
        const QPoint tri[3] = {{3 + o, 4 + o}, {7 + o, 4 + o}, {5 + o, 6 + o}};
        p.drawPolygon(tri, 3);
    }
}

CParamDlg::CParamDlg(QWidget* frame, const QString& name, const QSize& size)
    : QWidget(frame, Qt::Tool | Qt::FramelessWindowHint), m_body(new QWidget(this)),
      m_rollUp(new CCaptionButton(CCaptionButton::RollUp, this)), m_close(new CCaptionButton(CCaptionButton::Close, this)),
      m_frame(frame) {
    setObjectName(name);
    // A move without a button drags nothing (the strip drags the panel with the button held).
    CTessaronView::MarkHoverOnly(this);
    // Panels come and go without taking the keys from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_body->setObjectName(name + QStringLiteral("Body"));
    resize(size);
    // The buttons take their places from the first width and keep them.
    const int w = size.width();
    m_rollUp->setGeometry(w - 25, 0, 12, 12);
    m_close->setGeometry(w - 12, 0, 12, 12);
    connect(m_rollUp, &QAbstractButton::clicked, this, [this] {
        SetExpanded(!m_expanded);
        FocusFrame();
    });
    connect(m_close, &QAbstractButton::clicked, this, &CParamDlg::OnCancel);
}

void CParamDlg::OnCancel() {
    hide();
    FocusFrame();
}

void CParamDlg::FocusFrame() {
    if (m_frame && m_frame->isVisible()) {
        m_frame->activateWindow();
        m_frame->setFocus();
    }
}

QRect CParamDlg::RolledUpRect() const {
    int row = kDefaultTabRow;
    if (auto* tabs = m_body->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly))
        row = std::max(row, tabs->tabBar()->sizeHint().height());
    return {0, 0, width(), kBodyTop + row + 1};
}

QRect CParamDlg::ExpandedGeometry() const {
    QRect g = geometry();
    if (!m_expanded && m_savedSize.isValid())
        g.setSize(m_savedSize);
    return g;
}

bool CParamDlg::SetExpanded(bool expand) {
    if (expand == m_expanded)
        return true;
    const QRect marker = RolledUpRect();
    // Whatever lies wholly below the part that stays visible is disabled while rolled up.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == m_rollUp || child == m_close || child->isWindow())
            continue;
        if (!child->geometry().intersects(marker))
            child->setEnabled(expand);
    }
    if (expand) {
        resize(m_savedSize);
        m_expanded = true;
        KeepOnScreen(this); // the expanded panel stays on its screen
    } else {
        m_savedSize = size();
        resize(marker.width(), marker.height());
        m_expanded = false;
    }
    m_rollUp->update();
    return true;
}

void CParamDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The body follows the panel's size; while rolled up it keeps its expanded size and is
    // cut off at the panel's edge.
    const QSize full = m_expanded ? size() : m_savedSize;
    m_body->setGeometry(1, kBodyTop, std::max(0, full.width() - 2), std::max(0, full.height() - kBodyTop - 1));
    m_rollUp->raise();
    m_close->raise();
}

void CParamDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    // The caption strip: navy with a black outline, then the frame around the body.
    p.setPen(Qt::black);
    p.setBrush(kNavy);
    p.drawRect(0, 0, width() - 1, kStripHeight);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, kStripHeight + 1, width() - 1, height() - kStripHeight - 2);
}

void CParamDlg::mousePressEvent(QMouseEvent* event) {
    if (!m_drag.Press(this, event, kStripHeight))
        QWidget::mousePressEvent(event);
}

void CParamDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.Move(this, event))
        QWidget::mouseMoveEvent(event);
}

void CParamDlg::mouseReleaseEvent(QMouseEvent* event) {
    m_drag.Stop();
    QWidget::mouseReleaseEvent(event);
    // After a click on the panel the main window's shortcuts keep working.
    if (event->button() == Qt::LeftButton)
        FocusFrame();
}

void CParamDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() <= kStripHeight) {
        m_drag.Stop();
        SetExpanded(!m_expanded);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CParamDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        OnCancel();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // Enter never closes a panel
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
