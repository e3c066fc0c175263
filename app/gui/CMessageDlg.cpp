/*
 * Shows the program's message box and reduces its outcome to IDOK or IDCANCEL. ShowMessage stores
 * the texts with SetText and calls DoModal, which builds the controls and runs the dialog, or asks
 * the installed answer hook instead. The hook and the message counter are shared by all dialogs of
 * the run.
 */
#include "CMessageDlg.h"

#include "common/StringTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
CMessageDlg::AnswerHook& Hook() {
    // A local static is constructed on first use, so the hook can be set or read during start-up
    // whatever the order of the other statics.
    static CMessageDlg::AnswerHook hook;
    return hook;
}
int g_shown = 0;
} // namespace

int CMessageDlg::ShownCount() {
    return g_shown;
}

CMessageDlg::CMessageDlg(QWidget* parent) : QDialog(parent) {}

QString CMessageDlg::PadMessage(const QString& message) {
    const qsizetype n = message.size();
    // 10 characters get 15 blanks and an empty message gets 25. An exact multiple gets a full 25
    // more, since n % 25 is then 0.
    return message + QString(25 - (n % 25), QLatin1Char(' '));
}

void CMessageDlg::SetText(const QString& caption, const QString& message, const QString& okText) {
    m_strCaption = caption;
    m_strMessage = PadMessage(message);
    m_strOK = okText;
}

CMessageDlg::AnswerHook CMessageDlg::SetAnswerHook(AnswerHook hook) {
    AnswerHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

void CMessageDlg::OnInitDialog() {
    // The controls are built once and take the texts stored at that moment, so SetText has to come
    // before the first showing.
    if (m_edit)
        return;
    setModal(true);
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);

    m_edit = new QTextEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setPlainText(m_strMessage);
    // Centre every paragraph of the message.
    QTextCursor cursor(m_edit->document());
    // Block formats apply to the selected paragraphs, so the whole document is selected after the
    // text has been set.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(centred);
    m_edit->setMinimumSize(300, 80);

    m_btnOK = new QPushButton(m_strOK, this);
    m_btnCancel = new QPushButton(GetQString(178), this);
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, [this] { done(IDOK); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(m_edit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addStretch(1);
    buttons->addWidget(m_btnCancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setWindowTitle(m_strCaption);
}

int CMessageDlg::DoModal() {
    // Counted before the hook is asked, so hooked messages show up in ShownCount as well.
    ++g_shown;
    // Any hook answer other than IDOK becomes IDCANCEL, just as for the real dialog.
    if (Hook())
        return Hook()(*this) == IDOK ? IDOK : IDCANCEL;
    OnInitDialog();
    // reject() (Esc, close box) ends with QDialog::Rejected, which is not IDOK.
    const int r = exec();
    return r == IDOK ? IDOK : IDCANCEL;
}

int ShowMessage(const QString& message, QWidget* parent) {
    CMessageDlg dlg(parent);
    dlg.SetText(GetQString(0), message, GetQString(177));
    return dlg.DoModal();
}
