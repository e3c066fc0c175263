// The program's own message box: an exclamation icon, a centred read-only text, OK and Cancel.
#pragma once

#include "document/DocumentHost.h"

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;
class QTextEdit;

// Results of DoModal: IDOK and IDCANCEL (DocumentHost.h).

class CMessageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMessageDlg(QWidget* parent = nullptr);

    // Stores the caption and the OK text, and the message padded with blanks to the next multiple
    // of 25 characters above its length (1 to 25 blanks). No length limit.
    void SetText(const QString& caption, const QString& message, const QString& okText);

    // Shows the dialog modally: IDOK for OK, IDCANCEL for Cancel, the close box or Esc.
    // While an answer hook is installed, the hook answers instead and nothing is shown.
    int DoModal();

    const QString& Caption() const { return m_strCaption; }
    const QString& Message() const { return m_strMessage; }
    const QString& OkText() const { return m_strOK; }

    // Test seam: while set, every DoModal returns the hook's answer without showing a window.
    using AnswerHook = std::function<int(const CMessageDlg&)>;
    // Installs a hook (empty to remove it); returns the one it replaces.
    static AnswerHook SetAnswerHook(AnswerHook hook);

    // How many messages DoModal has shown (or had answered by the hook) in this run. A caller
    // compares two readings to learn whether a message came up in between.
    static int ShownCount();

    // Pads a message as SetText does.
    static QString PadMessage(const QString& message);

private:
    void OnInitDialog();

    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QTextEdit* m_edit = nullptr;
    QString m_strMessage;
    QString m_strOK;
    QString m_strCaption;
};

// Shows a message with the program name as caption and "OK" of the current language; returns the
// answer (IDOK or IDCANCEL). Questions test the result, information messages ignore it.
int ShowMessage(const QString& message, QWidget* parent = nullptr);
