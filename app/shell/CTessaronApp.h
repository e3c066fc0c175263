// The application object: starts and ends the program (single instance, language, main frame,
// command-line file, clipboard temporary file) and owns File > New, File > Open and Help > About.
#pragma once

#include "CDocManager.h"
#include "CMainFrame.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QPrinter;
class CDocManager;
class CMainFrame;
class CSingleInstance;
class CSblLib;
class CTessaronDoc;
class CNewImageDlg;

class CTessaronApp : public QObject {
    Q_OBJECT
public:
    // Needs a QApplication to exist already.
    explicit CTessaronApp(QObject* parent = nullptr);
    ~CTessaronApp() override;

    // The application object of the run, or null.
    static CTessaronApp* Instance();

    enum class Start { Started, OtherInstance, Failed };
    // Starts the program; arguments without the program name (the first one, when given, is a
    // file to open). OtherInstance: another instance was asked to come to the front; this one
    // should end at once with exit code 0.
    Start InitInstance(const QStringList& args);
    // Ends the program: closes documents and the frame, removes the clipboard temporary file and
    // releases the single-instance lock. Safe to call more than once.
    void ExitInstance();

    // Opens a file in a new document; null when it could not be read (its own frame is closed
    // again, with a message).
    CTessaronDoc* OpenDocumentFile(const QString& path);
    void OnFileNew();
    void OnFileOpen();
    void OnAppAbout();
    void OnFilePrintSetup();
    // The printer settings shared by Print Setup and printing, kept for the whole run.
    QPrinter* Printer();

    CMainFrame* MainFrame() const { return m_frame.data(); }
    CDocManager* DocManager() const { return m_docs.data(); }
    const QString& ClipboardPath() const { return m_strClipboardPath; }
    QFile* ClipboardFile() const { return m_pClipboardFile.get(); }
    CSingleInstance* Instance_() const { return m_instance.get(); }

    // Symbol libraries from the profile ("SymbolLibrary/LineLibrary", "SymbolLibrary/PointLibrary"),
    // opened at start-up and handed to the data model after each read; owned.
    CSblLib* m_pLineSymbolLib = nullptr;
    CSblLib* m_pPointSymbolLib = nullptr;

    // Seam: the chooser of File > Open (returns an empty string when cancelled).
    using OpenFileChooser = std::function<QString()>;
    static OpenFileChooser SetOpenFileChooser(OpenFileChooser chooser);
    // Seam: runs the New Image dialog instead of showing it (returns true for OK).
    using NewImageRunner = std::function<bool(CNewImageDlg& dlg)>;
    static NewImageRunner SetNewImageRunner(NewImageRunner runner);
    // The New Image dialog kept for the whole run.
    CNewImageDlg* NewImageDlg();

private:
    bool CreateClipboardFile();
    // Opens and locks the clipboard file anew after a copy replaced it.
    void ReopenClipboardFile();
    void RegisterAppCommands();
    void OpenSymbolLibraries();

    std::unique_ptr<CSingleInstance> m_instance;
    QPointer<CMainFrame> m_frame;
    QPointer<CDocManager> m_docs;
    QString m_strClipboardPath;
    std::unique_ptr<QFile> m_pClipboardFile;
    bool m_started = false;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<CNewImageDlg> m_newImageDlg;
};
