// The flat tab control of the floating panels: a strip of slanted tabs along the top edge, each
// owning one page; selecting a tab shows its page and hides the others. Each tab after the first
// overlaps the one before it by half a strip height; the selected tab is drawn over its
// neighbours, open toward its page. A newly inserted tab becomes the selected one, scrolled into
// view when the row is wider than the strip.
//
// A press on the strip outside every tab is reported (stripClicked, in the control's
// coordinates); a press on the selected tab reports nothing; before a press changes the
// selection, selectionChanging may cancel it.
//
// Optional parts (SetTabStyle): arrow buttons at the left of the strip that scroll the row by
// one tab, home and end buttons that scroll to either end, a tool tip per tab (its tip text,
// the label unless set), and a scroll bar at the right of the strip that mirrors the selected
// page's horizontal scroll bar. With SetAutoArrows the arrows and tips turn on by themselves
// while the tabs do not fit, so that no tab stays out of reach.
#pragma once

#include <QFont>
#include <QTabBar>
#include <QTabWidget>

class CMyTabCtrl;
class QScrollBar;
class QToolButton;

class CMyTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CMyTabBar(CMyTabCtrl* control);

    // The strip height: a scroll bar's height plus two.
    int StripHeight() const;
    int Overlap() const { return StripHeight() / 2 + 2; }
    // The width of an arrow button: a scroll bar's arrow less one.
    int ButtonWidth() const;
    // The width of a tab: its label, plus one and a half strip heights.
    int TabWidth(int index) const;
    // The width of the whole row of tabs, overlaps taken off.
    int TotalWidth() const;
    // Where the tabs begin: right of the arrow buttons that are shown.
    int LeftMargin() const;
    // How much of the row the strip shows: up to the scroll bar when there is one.
    int VisibleWidth() const;
    // How far the row is scrolled to the left, in pixels.
    int ScrollOffset() const { return m_offset; }
    // A tab's rectangle in the bar, empty for an index outside the tabs.
    QRect ItemRect(int index) const;
    // The tab under a point (each tab but the last reaches to where the next begins), -1 none.
    int HitTest(const QPoint& point) const;
    // A press of the left button at a point of the bar (left of it: negative x).
    void PressAt(const QPoint& point);
    // Scrolls the row so that the tab is shown whole (as far as the strip allows).
    void ScrollIntoView(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}
    QSize tabSizeHint(int index) const override;

private:
    friend class CMyTabCtrl;
    void DrawTab(QPainter& p, int index, int x) const;
    void SetOffset(int offset);
    // Places the optional buttons and the scroll bar and sets their enabled states.
    void LayOutParts();
    CMyTabCtrl* m_control;
    int m_offset = 0;
};

class CMyTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    // The style bits of the optional parts.
    enum Style { ArrowButtons = 2, HomeEndButtons = 4, ToolTips = 8, PageScrollBar = 16 };
    // The buttons, in the order of their commands (scroll left, scroll right, home, end).
    enum Button { ScrollLeft = 0, ScrollRight, Home, End };

    explicit CMyTabCtrl(QWidget* parent = nullptr);
    CMyTabBar* Bar() const { return m_bar; }

    // The font of the tabs (the same for the selected one): 14 pixels, normal weight, the face
    // the string table names, sans serif.
    static QFont TabFont(int pixels = 14);

    void SetTabStyle(int style);
    // The style asked for, with what the automatic arrows add while the tabs do not fit.
    int TabStyle() const;
    void SetAutoArrows(bool on);
    // A tab's tool tip text: the label unless set; empty for an index outside the tabs.
    void SetTipText(int index, const QString& text);
    QString GetTipText(int index) const;
    // An optional button (null when the style has none) and the optional scroll bar.
    QToolButton* ArrowButton(Button which) const { return m_buttons[which]; }
    QScrollBar* PageScroll() const { return m_scroll; }

signals:
    // A press on the strip outside every tab, at this point of the control.
    void stripClicked(const QPoint& point);
    // Before a press selects another tab; setting *cancel keeps the selection.
    void selectionChanging(int from, int to, bool* cancel);

protected:
    void tabInserted(int index) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CMyTabBar;
    void ApplyStyle();
    void OnButton(Button which);
    // Follows the selected page's horizontal scroll bar with the strip's own.
    void MirrorPage();
    CMyTabBar* m_bar;
    int m_style = 0;
    bool m_autoArrows = false;
    bool m_autoOn = false;
    QToolButton* m_buttons[4] = {nullptr, nullptr, nullptr, nullptr};
    QScrollBar* m_scroll = nullptr;
    QMetaObject::Connection m_mirror[2];
};
