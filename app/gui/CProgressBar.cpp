/*
 * Shows a progress bar inside a pane of the main frame's status bar, to the right of a text.
 * Create makes the bar and saves the pane's text, StepIt advances it and lets the window repaint
 * from time to time, and Clear hides it and resets the pane. Without a main frame no bar is made,
 * and the stepping and range calls then return without effect.
 */
#include "CProgressBar.h"

#include "CMainFrameBase.h"
#include "CTessaronView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

CProgressBar::CProgressBar() = default;

CProgressBar::~CProgressBar() {
    Clear();
    // The status bar owns the widget as its parent. If it has gone first, the pointer is already
    // null and the delete does nothing.
    delete m_bar.data();
}

// A pane at 0, 0 of 400 x 20 with a text of 100, blanks of 4 and 40 percent: left becomes 116,
// right 400 - 60 * 284 / 100 = 230, and a tenth of the height goes at top and bottom. The bar is
// 114 x 16 at (116, 2).
QRect CProgressBar::BarRect(const QRect& pane, int textWidth, int blankWidth, int widthPercent) {
    int left = pane.left();
    int right = pane.left() + pane.width(); // exclusive, as the pane rectangle of a status bar
    int top = pane.top();
    int bottom = pane.top() + pane.height();
    if (textWidth > 0)
        left += textWidth + 4 * blankWidth;
    const int percent = std::clamp(widthPercent, 0, 100);
    right -= (100 - percent) * (right - left) / 100;
    // A text wider than the pane leaves a bar of width 0 rather than a negative one.
    if (right < left)
        right = left;
    const int cut = (bottom - top) / 10;
    top += cut;
    bottom -= cut;
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

QRect CProgressBar::PaneRect() const {
    if (!m_statusBar)
        return QRect();
    CMainFrameBase* frame = GetMainFrame();
    QWidget* pane = frame ? frame->StatusPane(m_nPaneIndex) : nullptr;
    if (pane && pane->isVisible())
        return QRect(pane->mapTo(m_statusBar.data(), QPoint(0, 0)), pane->size());
    // A missing or hidden pane is replaced by the whole status bar.
    return m_statusBar->rect();
}

void CProgressBar::SetPaneText(const QString& text) {
    CMainFrameBase* frame = GetMainFrame();
    if (!frame)
        return;
    if (m_nPaneIndex == 0) {
        frame->SetStatusText(text);
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(frame->StatusPane(m_nPaneIndex)))
        label->setText(text);
}

QString CProgressBar::PaneText() const {
    CMainFrameBase* frame = GetMainFrame();
    if (!frame)
        return QString();
    if (auto* label = qobject_cast<QLabel*>(frame->StatusPane(m_nPaneIndex)))
        return label->text();
    return QString();
}

bool CProgressBar::Create(const QString& text, int sizePercent, int maximum, bool smooth, int paneIndex) {
    CMainFrameBase* frame = GetMainFrame();
    // Clear only hides the bar, so an object that has made one refuses a second Create.
    if (!frame || m_bar)
        return false;
    m_statusBar = frame->statusBar();
    if (!m_statusBar)
        return false;
    m_bar = new QProgressBar(m_statusBar.data());
    m_bar->setObjectName(QStringLiteral("CProgressBar"));
    m_bar->setTextVisible(false);
    (void)smooth; // the style draws the bar its own way, smooth or in blocks
    m_nPaneIndex = paneIndex;
    SetRange(0, std::max(0, maximum), 1);
    SetStep(1);
    m_strText = text;
    m_nWidthPercent = sizePercent;
    // Must be read before Resize, which writes the new text into the pane.
    m_strSavedPaneText = PaneText();
    // Resize sets the text only for a visible bar, so show() comes first.
    m_bar->show();
    m_sinceEvents.start();
    Resize();
    return true;
}

bool CProgressBar::SetRange(int lower, int upper, int step) {
    if (!m_bar)
        return false;
    m_bar->setRange(lower, std::max(lower, upper));
    m_bar->setValue(lower);
    m_nStep = step;
    return true;
}

bool CProgressBar::SetStep(int step) {
    if (!m_bar)
        return false;
    m_bar->show();
    m_nStep = step;
    return true;
}

int CProgressBar::Value() const {
    return m_bar ? m_bar->value() : 0;
}

int CProgressBar::StepIt() {
    if (!m_bar)
        return 0;
    if (!m_bar->isVisible()) {
        m_bar->show();
        Resize();
    }
    // With range 0 to 10, value 9 and step 3, the sum 12 wraps to 2. A step of 25 gives 34, wraps
    // to 24 and is then cut to 10.
    int next = m_bar->value() + m_nStep;
    // The control wraps to the start when it passes the end, as the platform's did.
    if (next > m_bar->maximum())
        next = m_bar->minimum() + (next - m_bar->maximum());
    m_bar->setValue(std::min(next, m_bar->maximum()));
    // Let the window repaint now and then; user input waits until the operation ends.
    if (m_sinceEvents.elapsed() >= 100) {
        // The operation goes on changing its document afterwards: no render is left running.
        CTessaronView::RenderWaitScope waits;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Restarted after the repaint, so the time spent on it does not count towards the next 100
        // ms.
        m_sinceEvents.restart();
    }
    return 1;
}

void CProgressBar::Resize() {
    if (!m_bar || !m_statusBar)
        return;
    if (m_bar->isVisible())
        SetPaneText(m_strText);
    const QFontMetrics fm(m_statusBar->font());
    const int textWidth = m_strText.isEmpty() ? 0 : fm.horizontalAdvance(m_strText);
    const QRect r = BarRect(PaneRect(), textWidth, fm.horizontalAdvance(QLatin1Char(' ')), m_nWidthPercent);
    // The geometry is set only when it differs from the last one, which spares needless layout and
    // repainting.
    if (r != m_rcBar) {
        m_bar->setGeometry(r);
        m_rcBar = r;
    }
    m_bar->raise();
}

void CProgressBar::Clear() {
    if (!m_bar)
        return;
    m_bar->hide();
    // The message pane gets a blank; other panes get back the text they had before Create.
    SetPaneText(m_nPaneIndex == 0 ? QStringLiteral(" ") : m_strSavedPaneText);
}
