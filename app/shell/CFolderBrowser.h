// The folder chooser of the history-file path: a folder dialog titled "Current Selection" that
// starts at a given folder and shows the highlighted folder's path, shortened to 35 characters,
// in a status line under the folder list.
//
// DoModal answers IDOK only for a folder that exists and can be written (the undo files go
// there); a folder that cannot be written is refused with a message naming it, and the answer is
// IDCANCEL, as for a cancelled dialog.
#pragma once

#include <QString>

#include <functional>

class QFileDialog;
class QLabel;
class QWidget;

class CFolderBrowser {
public:
    CFolderBrowser(const QString& startFolder, unsigned flags = 0, QWidget* parent = nullptr);
    virtual ~CFolderBrowser();

    virtual int DoModal();
    QString GetFolderPath() const { return m_folder; }
    unsigned Flags() const { return m_flags; }

    // In the open dialog: selects a folder by path; shows a text in the status line.
    void SetSelection(const QString& path);
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // The folder dialog while DoModal runs, else null.
    QFileDialog* Dialog() const { return m_dialog; }

    // The path itself up to 35 characters, else its first 35 characters and "...".
    static QString CompactPath(const QString& path);

    // Seam: runs the dialog in place of a user. It gets the browser (whose dialog is open, with
    // the start folder selected) and returns the folder chosen, empty for cancel.
    using Runner = std::function<QString(CFolderBrowser& browser)>;
    static Runner SetRunner(Runner runner);

protected:
    virtual void OnInitialized();
    virtual void OnSelChanged(const QString& path);

private:
    QString m_startFolder;
    QString m_folder;
    unsigned m_flags;
    QWidget* m_parent;
    QFileDialog* m_dialog = nullptr;
    QLabel* m_status = nullptr;
};
