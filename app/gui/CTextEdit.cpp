#include "CTextEdit.h"

#include "common/StringTable.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

CTextEdit::CTextEdit(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("textEntry"));
    setFrame(true);
    // Input methods (Chinese, Japanese, Korean) compose into the field.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    connect(this, &QLineEdit::textEdited, this, &CTextEdit::OnEdited);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Text set by the program (not typed) within the limit is the new good state.
        if (t.size() <= m_limit) {
            m_lastGood = t;
            m_lastCursor = cursorPosition();
        }
    });
}

CTextEdit::~CTextEdit() {
    // The notice belongs to the field's parent, not to the field.
    delete m_notice.data();
}

void CTextEdit::SetTextFont(const PlxLogFont& font, int pixelHeight) {
    setFont(PlxTextMeasure::MakeFont(font, std::max(1, pixelHeight)));
}

void CTextEdit::SetTextColor(COLORREF colour) {
    m_crText = colour;
    QPalette pal = palette();
    pal.setColor(QPalette::Text, QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)));
    setPalette(pal);
    update();
}

QString CTextEdit::LimitNotice() const {
    return GetLanguage() == 0 ? QString::fromUtf16(u"文本最多 %1 个字符").arg(m_limit)
                              : QStringLiteral("A text holds at most %1 characters").arg(m_limit);
}

void CTextEdit::OnEdited(const QString& text) {
    if (text.size() <= m_limit) {
        m_lastGood = text;
        m_lastCursor = cursorPosition();
        HideLimitNotice();
        return;
    }
    // Too long: the edit is taken back whole, nothing of it is cut in.
    ++m_refused;
    const QSignalBlocker block(this);
    setText(m_lastGood);
    setCursorPosition(std::min<int>(m_lastCursor, int(m_lastGood.size())));
    ShowLimitNotice();
    emit limitRefused();
}

void CTextEdit::ShowLimitNotice() {
    // A tool tip would vanish with the release of the key that was refused: the notice is a
    // label of its own under the field, there until an edit is taken or the field goes.
    QWidget* host = parentWidget();
    if (!host)
        return;
    if (!m_notice) {
        m_notice = new QLabel(host);
        m_notice->setObjectName(QStringLiteral("textLimitNotice"));
        m_notice->setAutoFillBackground(true);
        m_notice->setFrameShape(QFrame::Box);
        m_notice->setMargin(2);
        QPalette pal = m_notice->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
        m_notice->setPalette(pal);
        m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_notice->setText(LimitNotice());
    m_notice->adjustSize();
    QPoint at = geometry().bottomLeft() + QPoint(0, 2);
    // Above the field when there is no room below it.
    if (at.y() + m_notice->height() > host->height())
        at.setY(std::max(0, y() - m_notice->height() - 2));
    m_notice->move(at);
    m_notice->show();
    m_notice->raise();
    QApplication::beep();
}

void CTextEdit::HideLimitNotice() {
    if (m_notice)
        m_notice->hide();
}

void CTextEdit::hideEvent(QHideEvent* e) {
    HideLimitNotice();
    QLineEdit::hideEvent(e);
}

void CTextEdit::keyPressEvent(QKeyEvent* e) {
    if (m_nMode == kDialogField) {
        update();
        QLineEdit::keyPressEvent(e);
        return;
    }
    const int key = e->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        e->accept();
        if (m_finish) m_finish(key != Qt::Key_Escape);
        return; // the field may be hidden or gone: nothing more touches it
    }
    QLineEdit::keyPressEvent(e);
}
