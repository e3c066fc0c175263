/*
 * Draws a row of overlapping trapezoid tabs and scrolls it when it is wider than its space. The
 * bar works out where tabs lie, paints them and handles presses; the control holds the style bits
 * and creates the arrow buttons and page scroll bar as children of the bar. Both work from one
 * scroll offset in pixels, which drawing, hit testing and button states all read. A change of
 * style, size or tabs runs through ApplyStyle, which first settles which parts exist, then has the
 * bar place them and scroll the current tab into view. Presses on the bar or on the strip beside
 * it end in PressAt, where a listener can refuse the new tab.
 */
#include "CMyTabCtrl.h"

#include "common/StringTable.h"

#include <QAbstractScrollArea>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

CMyTabBar::CMyTabBar(CMyTabCtrl* control) : QTabBar(control), m_control(control) {
    setObjectName(QStringLiteral("PanelTabBar"));
    setDrawBase(false);
    setExpanding(false); // tabRect stays where the tabs are drawn
    // The row is shifted by m_offset, so the scroll buttons and label shortening of QTabBar stay
    // off; they would work from a layout that knows nothing of that offset.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setFocusPolicy(Qt::NoFocus);
    // This fires for a tab chosen by code as well as by a press, so either way the tab is scrolled
    // into view.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        ScrollIntoView(index);
        m_control->MirrorPage();
    });
}

// Two pixels more than the style's scroll bar extent: the buttons and the page scroll bar start at
// y 1 with height h - 2, so an extent of 16 gives a strip of 18 and parts exactly 16 high.
int CMyTabBar::StripHeight() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 2;
}

int CMyTabBar::ButtonWidth() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) - 1;
}

// The label plus one and a half strip heights for the slanted sides and padding: at height 18 a
// label of 40 pixels gives 40 + 18 + 9 = 67. Scrolling, hit testing and drawing all build on this
// width, so they change together.
int CMyTabBar::TabWidth(int index) const {
    const int h = StripHeight();
    return fontMetrics().horizontalAdvance(tabText(index)) + h + h / 2;
}

int CMyTabBar::TotalWidth() const {
    int total = 0;
    for (int i = 0; i < count(); ++i)
        total += TabWidth(i);
    // Neighbours share an overlap, so n tabs have n - 1 of them; the max keeps an empty row at 0.
    return total - Overlap() * std::max(0, count() - 1);
}

// Room for the buttons, two per style bit. With a button width of 15, arrows alone take 30 pixels
// and arrows with home and end take 60. LayOutParts must place the same number of buttons, or they
// would cover the first tab.
int CMyTabBar::LeftMargin() const {
    const int style = m_control->TabStyle();
    int margin = 0;
    if (style & (CMyTabCtrl::ArrowButtons | CMyTabCtrl::HomeEndButtons))
        margin += 2 * ButtonWidth();
    if (style & CMyTabCtrl::HomeEndButtons)
        margin += 2 * ButtonWidth();
    return margin;
}

int CMyTabBar::VisibleWidth() const {
    // The scroll bar begins at 60 % of the control's width.
    const int right = (m_control->TabStyle() & CMyTabCtrl::PageScrollBar) ? m_control->width() * 6 / 10 : width();
    // With a control 400 wide, the page scroll bar and all four buttons of 15, this is 240 - 60 =
    // 180; a very narrow control gives 0, not a negative width.
    return std::max(0, right - LeftMargin());
}

// The result is in bar coordinates with the scroll offset applied, so a scrolled tab can lie
// partly under the buttons or past the visible part. An index out of range gives an empty
// rectangle, which ScrollIntoView relies on when no tab is selected.
QRect CMyTabBar::ItemRect(int index) const {
    if (index < 0 || index >= count())
        return {};
    int left = LeftMargin() - m_offset;
    for (int j = 0; j < index; ++j)
        left += TabWidth(j) - Overlap();
    return {left, 0, TabWidth(index), StripHeight()};
}

int CMyTabBar::HitTest(const QPoint& point) const {
    // Tabs scrolled out under the buttons or past the visible part must not react, so the point is
    // checked against the strip before any tab is.
    if (point.x() < LeftMargin() || point.x() >= LeftMargin() + VisibleWidth())
        return -1;
    int x0 = LeftMargin() - m_offset;
    for (int i = 0; i < count(); ++i) {
        // The overlapped zone counts for the right-hand tab, whichever of the two is drawn on top.
        // On the one boundary pixel both accept, the left tab wins because it is tested first.
        const int reach = i + 1 < count() ? TabWidth(i) - Overlap() : TabWidth(i);
        if (point.x() >= x0 && point.x() <= x0 + reach)
            return i;
        x0 += TabWidth(i) - Overlap();
    }
    return -1;
}

void CMyTabBar::SetOffset(int offset) {
    offset = std::max(0, offset);
    if (offset == m_offset)
        return;
    m_offset = offset;
    // Only the lower bound is checked above; LayOutParts cuts the offset down to the scrollable
    // width and enables the buttons to match.
    LayOutParts();
    update();
}

void CMyTabBar::ScrollIntoView(int index) {
    // Taking off the left margin makes 0 the first visible pixel, so the tab can be compared
    // directly with VisibleWidth.
    const QRect r = ItemRect(index).translated(-LeftMargin(), 0);
    if (r.isEmpty())
        return;
    // A tab wider than the strip shows its beginning (its tip gives the whole label).
    if (r.left() <= 0 || r.width() > VisibleWidth())
        SetOffset(m_offset + r.left());
    else if (r.right() + 1 > VisibleWidth())
        SetOffset(m_offset + r.right() + 1 - VisibleWidth());
}

QSize CMyTabBar::tabSizeHint(int index) const {
    // The tabs overlap: each but the last takes its width less the overlap.
    const int w = index + 1 < count() ? TabWidth(index) - Overlap() : TabWidth(index);
    // These hints add up to TotalWidth, so the base class lays out the same row that is drawn
    // here. The minimum of 1 keeps a tab from vanishing from that layout.
    return {std::max(1, w), StripHeight()};
}

QSize CMyTabBar::sizeHint() const {
    int width = LeftMargin() + std::max(TotalWidth(), 1);
    // The page scroll bar starts at 60 % of the control's width and ends at the bar's right edge,
    // so the bar has to span the whole control to leave room for it.
    if (m_control->TabStyle() & CMyTabCtrl::PageScrollBar)
        width = std::max(width, m_control->width());
    return {width, StripHeight()};
}

QSize CMyTabBar::minimumSizeHint() const {
    // Narrower than the row when the control is: the row then scrolls.
    return {LeftMargin() + StripHeight(), StripHeight()};
}

bool CMyTabBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Tips are looked up with HitTest because the base class does not know the scroll offset.
        // Without the ToolTips style the event is still consumed, and a tip on display is hidden.
        const int hit = (m_control->TabStyle() & CMyTabCtrl::ToolTips) ? HitTest(help->pos()) : -1;
        if (hit >= 0)
            QToolTip::showText(help->globalPos(), m_control->GetTipText(hit), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QTabBar::event(event);
}

void CMyTabBar::DrawTab(QPainter& p, int index, int x0) const {
    const int h = StripHeight();
    // Half the height is the run of each slanted side. At height 18 the top edge starts 8 pixels
    // in from x0, and the text rectangle leaves out 9 pixels on either side.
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
    // Only the part of the row the strip shows, right of the buttons.
    p.setClipRect(QRect(LeftMargin(), 0, VisibleWidth(), height()));
    // Every tab but the selected one from left to right, then the selected one over them.
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex())
            DrawTab(p, i, ItemRect(i).left());
    if (currentIndex() >= 0)
        DrawTab(p, currentIndex(), ItemRect(currentIndex()).left());
}

// The new width changes what is visible: the offset is first cut to the new limit, then the
// selected tab is brought back into view from there.
void CMyTabBar::resizeEvent(QResizeEvent* event) {
    QTabBar::resizeEvent(event);
    LayOutParts();
    ScrollIntoView(currentIndex());
}

void CMyTabBar::LayOutParts() {
    const int b = ButtonWidth(), h = StripHeight();
    // The largest useful offset, at which the last tab ends at the strip's right edge. When tabs
    // go or the strip widens, a larger offset is pulled back so that no gap is left after the last
    // tab.
    const int scrollable = std::max(0, TotalWidth() - VisibleWidth());
    if (m_offset > scrollable) {
        m_offset = scrollable;
        update();
    }
    int x = 0;
    // This order is the one on screen, from the left edge. Buttons that do not exist take no
    // space, so the others close up.
    for (int which : {CMyTabCtrl::Home, CMyTabCtrl::ScrollLeft, CMyTabCtrl::ScrollRight, CMyTabCtrl::End}) {
        QToolButton* button = m_control->m_buttons[which];
        if (!button)
            continue;
        button->setGeometry(x, 1, b, h - 2);
        x += b;
        const bool back = which == CMyTabCtrl::Home || which == CMyTabCtrl::ScrollLeft;
        button->setEnabled(back ? m_offset > 0 : m_offset < scrollable);
        button->show();
    }
    if (QScrollBar* s = m_control->m_scroll) {
        const int left = m_control->width() * 6 / 10;
        s->setGeometry(left, 1, std::max(0, width() - left), h - 2);
        s->show();
    }
}

// The base class is not called, so selection goes through PressAt alone. The event stays accepted
// and does not travel on to the control, which would handle the same press again.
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
    // A listener refuses the change by writing through the pointer. The flag is a local read right
    // after the emit, so the slot must be connected directly; a queued one would run too late.
    emit m_control->selectionChanging(currentIndex(), hit, &cancel);
    if (!cancel)
        setCurrentIndex(hit);
}

CMyTabCtrl::CMyTabCtrl(QWidget* parent) : QTabWidget(parent), m_bar(new CMyTabBar(this)) {
    setObjectName(QStringLiteral("PanelTabs"));
    m_bar->setFont(TabFont());
    // QTabWidget requires its tab bar to be replaced before the first page is added, so this
    // belongs in the constructor.
    setTabBar(m_bar);
    setDocumentMode(true);
    setFocusPolicy(Qt::NoFocus);
}

QFont CMyTabCtrl::TabFont(int pixels) {
    QFont font(GetQString(343));
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The set style plus what the automatic arrows add. Layout code must ask here and not read
// m_style, or it would miss arrows that are on only for lack of room.
int CMyTabCtrl::TabStyle() const {
    return m_style | (m_autoOn ? (ArrowButtons | ToolTips) : 0);
}

void CMyTabCtrl::SetTabStyle(int style) {
    // Home and end buttons come with the arrows.
    if (style & HomeEndButtons)
        style |= ArrowButtons;
    m_style = style;
    ApplyStyle();
}

void CMyTabCtrl::SetAutoArrows(bool on) {
    m_autoArrows = on;
    ApplyStyle();
}

void CMyTabCtrl::ApplyStyle() {
    // The automatic arrows: on while the row is wider than the control leaves for it.
    int room = width();
    if (QWidget* corner = cornerWidget(Qt::TopRightCorner); corner && corner->isVisible())
        room -= corner->width();
    // The row is compared with the full room, not with VisibleWidth, which shrinks once arrows
    // appear; so the arrows cannot switch themselves on and off. Arrows already in the set style
    // leave nothing to add.
    m_autoOn = m_autoArrows && !(m_style & ArrowButtons) && m_bar->TotalWidth() > room;
    const int style = TabStyle();
    static const char* const kNames[4] = {"ScrollLeft", "ScrollRight", "Home", "End"};
    for (int which = 0; which < 4; ++which) {
        const bool wanted = (which < 2 && (style & ArrowButtons)) || (which >= 2 && (style & HomeEndButtons));
        QToolButton*& button = m_buttons[which];
        if (wanted && !button) {
            button = new QToolButton(m_bar);
            button->setObjectName(QString::fromLatin1(kNames[which]));
            button->setArrowType(which == ScrollLeft || which == Home ? Qt::LeftArrow : Qt::RightArrow);
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            connect(button, &QToolButton::clicked, this, [this, which] { OnButton(Button(which)); });
        } else if (!wanted && button) {
            delete button;
            button = nullptr;
        }
    }
    if ((style & PageScrollBar) && !m_scroll) {
        m_scroll = new QScrollBar(Qt::Horizontal, m_bar);
        m_scroll->setObjectName(QStringLiteral("PageScroll"));
        // This has to follow the creation of m_scroll, since MirrorPage returns early without it.
        MirrorPage();
    } else if (!(style & PageScrollBar) && m_scroll) {
        delete m_scroll;
        m_scroll = nullptr;
    }
    m_bar->updateGeometry();
    m_bar->LayOutParts();
    m_bar->ScrollIntoView(currentIndex());
    m_bar->update();
}

void CMyTabCtrl::OnButton(Button which) {
    // Scroll by one tab, or to either end of the row.
    const int scrollable = std::max(0, m_bar->TotalWidth() - m_bar->VisibleWidth());
    int starts = 0, target = m_bar->ScrollOffset();
    switch (which) {
    case Home: target = 0; break;
    case End: target = scrollable; break;
    case ScrollLeft:
        target = 0;
        // Stops at the last tab start before the offset. With starts at 0, 50, 100 and 150, offset
        // 120 goes to 100 and offset 100 goes to 50.
        for (int i = 0; i < count() && starts < m_bar->ScrollOffset(); starts += m_bar->TabWidth(i) - m_bar->Overlap(), ++i)
            target = starts;
        break;
    case ScrollRight:
        for (int i = 0; i < count(); starts += m_bar->TabWidth(i) - m_bar->Overlap(), ++i)
            if (starts > m_bar->ScrollOffset()) {
                target = starts;
                break;
            }
        // Near the end the next start can lie beyond the limit: a start of 150 with 130 scrollable
        // gives 130. With no later start the target stays at the present offset.
        target = std::min(target, scrollable);
        break;
    }
    m_bar->SetOffset(target);
}

void CMyTabCtrl::SetTipText(int index, const QString& text) {
    if (index >= 0 && index < count())
        m_bar->setTabToolTip(index, text);
}

QString CMyTabCtrl::GetTipText(int index) const {
    return index >= 0 && index < count() ? m_bar->tabToolTip(index) : QString();
}

void CMyTabCtrl::MirrorPage() {
    for (QMetaObject::Connection& c : m_mirror)
        disconnect(c);
    if (!m_scroll)
        return;
    QWidget* page = currentWidget();
    auto* area = qobject_cast<QAbstractScrollArea*>(page);
    if (!area && page)
        area = page->findChild<QAbstractScrollArea*>();
    QScrollBar* source = area ? area->horizontalScrollBar() : nullptr;
    if (!source) {
        // A page without a scroll area leaves the bar in place but with nothing to scroll.
        m_scroll->setRange(0, 0);
        return;
    }
    // The range goes before the value, because setValue cuts the value to the range in force.
    m_scroll->setRange(source->minimum(), source->maximum());
    m_scroll->setPageStep(source->pageStep());
    m_scroll->setValue(source->value());
    m_mirror[0] = connect(source, &QScrollBar::rangeChanged, m_scroll, &QScrollBar::setRange);
    m_mirror[1] = connect(source, &QScrollBar::valueChanged, m_scroll, &QScrollBar::setValue);
    connect(m_scroll, &QScrollBar::valueChanged, source, &QScrollBar::setValue, Qt::UniqueConnection);
}

void CMyTabCtrl::tabInserted(int index) {
    QTabWidget::tabInserted(index);
    // The tip is the label until it is set.
    if (m_bar->tabToolTip(index).isEmpty())
        m_bar->setTabToolTip(index, tabText(index));
    // The tab just inserted becomes the selected one.
    setCurrentIndex(index);
    m_bar->updateGeometry();
    // The row is now wider, so the need for automatic arrows is worked out again.
    ApplyStyle();
}

void CMyTabCtrl::mousePressEvent(QMouseEvent* event) {
    // The strip right of the last tab belongs to the control, not to the bar.
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && at.y() < m_bar->StripHeight()) {
        // PressAt expects bar coordinates. A point past the last tab hits none and is reported
        // through stripClicked, mapped back to the control.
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
    ApplyStyle();
}
