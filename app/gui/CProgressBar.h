// A progress control placed inside a pane of the main frame's status bar, with a text to its
// left. A long operation creates one on its stack, steps it once per processed row, strip or
// band, and lets the destructor hide it and restore the pane. Stepping also lets the window
// repaint now and then, so that the program stays responsive while the operation runs.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QRect>
#include <QStatusBar>
#include <QString>

class QProgressBar;
class QStatusBar;

class CProgressBar {
public:
    CProgressBar();
    ~CProgressBar();
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    // Creates the bar in the pane of the main frame's status bar: text shown before the bar,
    // width of the bar in percent of the room after the text, number of steps. False when there
    // is no main frame with a status bar; every later call then does nothing.
    bool Create(const QString& text, int sizePercent, int maximum, bool smooth = true, int paneIndex = 0);
    bool SetRange(int lower, int upper, int step);
    bool SetStep(int step);
    // Advances by one step; 0 when the bar has no control.
    int StepIt();
    // Lays the bar out in its pane.
    void Resize();
    // Hides the bar and restores the pane text (pane 0 gets the idle text, a blank).
    void Clear();

    QProgressBar* Control() const { return m_bar.data(); }
    int Value() const;

    // The bar's rectangle in a pane: after the text and four blanks when there is a text, the
    // given percentage of the room left, a tenth of the height off at the top and at the bottom.
    static QRect BarRect(const QRect& pane, int textWidth, int blankWidth, int widthPercent);

    int m_nWidthPercent = 0;
    int m_nPaneIndex = 0;
    QString m_strText;
    QString m_strSavedPaneText;
    QRect m_rcBar;

private:
    QRect PaneRect() const;
    void SetPaneText(const QString& text);
    QString PaneText() const;

    QPointer<QStatusBar> m_statusBar;
    QPointer<QProgressBar> m_bar;
    int m_nStep = 1;
    QElapsedTimer m_sinceEvents;
};
