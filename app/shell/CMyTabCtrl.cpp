#include "CMyTabCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>

#include <algorithm>

CMyTabBar::CMyTabBar(CMyTabCtrl* control) : QTabBar(control), m_control(control) {
    setObjectName(QStringLiteral("PanelTabBar"));
    setDrawBase(false);
    setExpanding(false); // tabRect stays where the tabs are drawn
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setFocusPolicy(Qt::NoFocus);
}

int CMyTabBar::StripHeight() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 2;
}

int CMyTabBar::TabWidth(int index) const {
    const int h = StripHeight();
    return fontMetrics().horizontalAdvance(tabText(index)) + h + h / 2;
}

QRect CMyTabBar::ItemRect(int index) const {
    if (index < 0 || index >= count())
        return {};
    int left = 0;
    for (int j = 0; j < index; ++j)
        left += TabWidth(j) - Overlap();
    return {left, 0, TabWidth(index), StripHeight()};
}

int CMyTabBar::HitTest(const QPoint& point) const {
    if (point.x() < 0)
        return -1;
    int x0 = 0;
    for (int i = 0; i < count(); ++i) {
        const int reach = i + 1 < count() ? TabWidth(i) - Overlap() : TabWidth(i);
        if (point.x() >= x0 && point.x() <= x0 + reach)
            return i;
        x0 += TabWidth(i) - Overlap();
    }
    return -1;
}

QSize CMyTabBar::tabSizeHint(int index) const {
    // The tabs overlap: each but the last takes its width less the overlap.
    const int w = index + 1 < count() ? TabWidth(index) - Overlap() : TabWidth(index);
    return {std::max(1, w), StripHeight()};
}

QSize CMyTabBar::sizeHint() const {
    int total = 0;
    for (int i = 0; i < count(); ++i)
        total += TabWidth(i);
    total -= Overlap() * std::max(0, count() - 1);
    return {std::max(total, 1), StripHeight()};
}

void CMyTabBar::DrawTab(QPainter& p, int index, int x0) const {
    const int h = StripHeight();
    const int h2 = h / 2;
    const int w = TabWidth(index);
    const bool selected = index == currentIndex();
    const QColor face = palette().color(QPalette::Button);
    const QColor fill = selected ? face.lighter(106) : face.darker(106);
    // A trapezoid narrow at the top.
    const QPoint p0(x0, h - 1), p1(x0 + h2 - 1, 0), p2(x0 + w - 1 - h2, 0), p3(x0 + w - 1, h - 1);
    const QPoint corners[4] = {p0, p1, p2, p3};
    p.setPen(QColor(64, 64, 64));
    p.setBrush(fill);
    p.drawPolygon(corners, 4);
    p.setPen(palette().color(selected ? QPalette::ButtonText : QPalette::WindowText));
    p.drawText(QRect(x0 + h2, 0, w - 2 * h2, h), Qt::AlignCenter | Qt::TextSingleLine, tabText(index));
    if (selected) {
        // Open toward the page: the wide edge in the fill colour.
        p.setPen(fill);
        p.drawLine(x0 + 1, p0.y(), x0 + w - 2, p0.y());
    } else {
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(x0, p0.y(), x0 + w, p0.y());
    }
}

void CMyTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width(), 0);
    // Every tab but the selected one from left to right, then the selected one over them.
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex())
            DrawTab(p, i, ItemRect(i).left());
    if (currentIndex() >= 0)
        DrawTab(p, currentIndex(), ItemRect(currentIndex()).left());
}

void CMyTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        PressAt(event->position().toPoint());
}

void CMyTabBar::PressAt(const QPoint& at) {
    const int hit = HitTest(at);
    if (hit < 0) {
        emit m_control->stripClicked(mapTo(m_control, at));
        return;
    }
    if (hit == currentIndex())
        return;
    bool cancel = false;
    emit m_control->selectionChanging(currentIndex(), hit, &cancel);
    if (!cancel)
        setCurrentIndex(hit);
}

CMyTabCtrl::CMyTabCtrl(QWidget* parent) : QTabWidget(parent), m_bar(new CMyTabBar(this)) {
    setObjectName(QStringLiteral("PanelTabs"));
    setTabBar(m_bar);
    setDocumentMode(true);
    setFocusPolicy(Qt::NoFocus);
}

void CMyTabCtrl::tabInserted(int index) {
    QTabWidget::tabInserted(index);
    // The tab just inserted becomes the selected one.
    setCurrentIndex(index);
    m_bar->updateGeometry();
}

void CMyTabCtrl::mousePressEvent(QMouseEvent* event) {
    // The strip right of the last tab belongs to the control, not to the bar.
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && at.y() < m_bar->StripHeight()) {
        m_bar->PressAt(m_bar->mapFrom(this, at));
        return;
    }
    QTabWidget::mousePressEvent(event);
}

void CMyTabCtrl::paintEvent(QPaintEvent* event) {
    // With no tab the page area shows the face colour; otherwise the pages cover it.
    if (count() == 0) {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    QTabWidget::paintEvent(event);
}

void CMyTabCtrl::resizeEvent(QResizeEvent* event) {
    QTabWidget::resizeEvent(event);
    // Every page, shown or hidden, takes the new page area.
    if (QWidget* shown = currentWidget())
        for (int i = 0; i < count(); ++i)
            widget(i)->setGeometry(shown->geometry());
}
