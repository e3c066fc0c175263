// The flat tab control of the floating panels: a strip of slanted tabs along the top edge, each
// owning one page; selecting a tab shows its page and hides the others. Each tab after the first
// overlaps the one before it by half a strip height; the selected tab is drawn over its
// neighbours, open toward its page. A newly inserted tab becomes the selected one.
//
// A press on the strip outside every tab is reported (stripClicked, in the control's
// coordinates); a press on the selected tab reports nothing; before a press changes the
// selection, selectionChanging may cancel it.
#pragma once

#include <QTabBar>
#include <QTabWidget>

class CMyTabCtrl;

class CMyTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CMyTabBar(CMyTabCtrl* control);

    // The strip height: a scroll bar's height plus two.
    int StripHeight() const;
    int Overlap() const { return StripHeight() / 2 + 2; }
    // The width of a tab: its label, plus one and a half strip heights.
    int TabWidth(int index) const;
    // A tab's rectangle in the bar, empty for an index outside the tabs.
    QRect ItemRect(int index) const;
    // The tab under a point (each tab but the last reaches to where the next begins), -1 none.
    int HitTest(const QPoint& point) const;
    // A press of the left button at a point of the bar (left of it: negative x).
    void PressAt(const QPoint& point);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}
    QSize tabSizeHint(int index) const override;

private:
    void DrawTab(QPainter& p, int index, int x) const;
    CMyTabCtrl* m_control;
};

class CMyTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    explicit CMyTabCtrl(QWidget* parent = nullptr);
    CMyTabBar* Bar() const { return m_bar; }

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
    CMyTabBar* m_bar;
};
