#include "CTessaronApp.h"

#include "layertools/CViewClipboard.h"

#include "common/AppEnvironment.h"
#include "CDocManager.h"
#include "CMainFrame.h"
#include "CMessageDlg.h"
#include "CNewImageDlg.h"
#include "CTextLabel.h"
#include "CGeometryCommands.h"
#include "CGeometryDialogs.h"
#include "CTextDialogs.h"
#include "CVectorPropDialogs.h"
#include "CToolBoxDlg.h"
#include "CRawParamsDlg.h"
#include "VectorFileDialogs.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "document/CTessaronDoc.h"
#include "document/DocFileUtil.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "SingleInstance.h"
#include "common/StringTable.h"
#include "SblLib.h"
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "ImageManager.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QImage>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include <sys/file.h>

Q_LOGGING_CATEGORY(lcStartup, "tessaron.startup", QtWarningMsg)

namespace {
QPointer<CTessaronApp> g_app;

CTessaronApp::NewImageRunner& NewImageRunnerSeam() {
    static CTessaronApp::NewImageRunner runner;
    return runner;
}

CTessaronApp::OpenFileChooser& OpenChooserSeam() {
    static CTessaronApp::OpenFileChooser chooser;
    return chooser;
}

const char kOpenFilter[] = "All above files(*.*)|*.*|QDX files(*.qdx)|*.qdx|RAW files(*.raw)|*.raw|PCIDSK "
                           "files(*.pix)|*.pix|BMP files(*.bmp)|*.bmp|GIF files(*.gif)|*.gif|JPEG "
                           "files(*.jpg)|*.jpg|PCX files(*.pcx)|*.pcx|PNG files(*.png)|*.png|TGA "
                           "files(*.tga)|*.tga|TIFF files(*.tif)|*.tif|";

} // namespace

CTessaronApp::OpenFileChooser CTessaronApp::SetOpenFileChooser(OpenFileChooser chooser) {
    OpenFileChooser old = std::move(OpenChooserSeam());
    OpenChooserSeam() = std::move(chooser);
    return old;
}

CTessaronApp::NewImageRunner CTessaronApp::SetNewImageRunner(NewImageRunner runner) {
    NewImageRunner old = std::move(NewImageRunnerSeam());
    NewImageRunnerSeam() = std::move(runner);
    return old;
}

CNewImageDlg* CTessaronApp::NewImageDlg() {
    if (!m_newImageDlg)
        m_newImageDlg = std::make_unique<CNewImageDlg>(); // owned here, not by the frame
    return m_newImageDlg.get();
}

CTessaronApp::CTessaronApp(QObject* parent) : QObject(parent) {
    g_app = this;
}

CTessaronApp::~CTessaronApp() {
    ExitInstance();
    if (g_app == this)
        g_app = nullptr;
}

CTessaronApp* CTessaronApp::Instance() {
    return g_app.data();
}

CTessaronApp::Start CTessaronApp::InitInstance(const QStringList& args) {
    // 1. Single instance, before anything touches shared files.
    const QString runtime = appenv::RuntimeFolder();
    if (runtime.isEmpty()) {
        qCWarning(lcStartup) << "no private runtime folder";
        return Start::Failed;
    }
    m_instance = std::make_unique<CSingleInstance>(runtime);
    switch (m_instance->Acquire()) {
    case CSingleInstance::Result::First:
        break;
    case CSingleInstance::Result::Other:
        m_instance.reset();
        return Start::OtherInstance;
    case CSingleInstance::Result::Failed:
        m_instance.reset();
        return Start::Failed;
    }

    // 2. Files an earlier run left behind in the private temporary folder.
    const QString tempFolder = appenv::PrivateTempFolder();
    if (!tempFolder.isEmpty())
        appenv::RemoveLeftoverFiles(tempFolder);

    // 3. Language from the profile (missing, unreadable or unknown: English).
    {
        auto profile = appenv::OpenProfile();
        g_nLanguage = appenv::ReadLanguage(*profile);
    }
    SetLanguage(static_cast<unsigned int>(g_nLanguage));
    // A new run starts with the default tools; the text font's face depends on the language.
    CToolSettings::Program().ResetToDefaults();

    // 4. Main frame with the menu shown without documents.
    m_frame = new CMainFrame;
    m_frame->setAttribute(Qt::WA_DeleteOnClose, false);
    m_docs = new CDocManager(m_frame->MdiArea(), m_frame);
    // New document windows open clear of the floating tool box while it is shown.
    m_docs->SetKeepClear([frame = QPointer<CMainFrame>(m_frame)] {
        QList<QRect> keep;
        if (frame && frame->ToolBox() && frame->ToolBox()->isVisible())
            keep.append(frame->ToolBox()->frameGeometry());
        return keep;
    });
    m_frame->SetDocManager(m_docs);
    m_frame->SetStartMenuTexts();
    m_frame->UpdateTitle();
    RegisterAppCommands();
    // Documents ask the RAW dialogs for .raw parameters and print on the printer of the run.
    CTessaronDoc::SetRawParamsAsker(&CRawParamsDlg::Ask);
    // The geometry and layer commands reach their dialogs.
    InstallGeometryDialogs();
    InstallVectorPropDialogs();
    // A tool button pressed while a free transform or a crop waits asks first.
    CToolBoxDlg::SetPendingCheck([] {
        CTessaronView* view = GetActiveTessaronView();
        return view && view->Geometry()->AskPending();
    });
    // The vector-file, measurement and image-information commands ask through these dialogs.
    InstallVectorCommandDialogs();
    InstallTextDialogs();
    CTessaronView::SetPrinterProvider([this] { return Printer(); });
    connect(m_instance.get(), &CSingleInstance::raiseRequested, m_frame, &CMainFrame::RaiseFromOtherInstance);
    m_instance->Listen();
    // Files left in the undo folder by an earlier run.
    if (!m_frame->m_strUndoPath.isEmpty() && m_frame->m_strUndoPath != tempFolder)
        appenv::RemoveLeftoverFiles(m_frame->m_strUndoPath);

    // 5. Shown maximised.
    m_frame->showMaximized();
    m_started = true;

    // 6. Clipboard temporary file, kept open for the whole run.
    if (!CreateClipboardFile()) {
        ShowMessage(GetQString(363), m_frame);
        ExitInstance();
        return Start::Failed;
    }

    // Symbol libraries named in the profile, connected before any document is read.
    OpenSymbolLibraries();

    // 7. A file named on the command line. One that cannot be read leaves the empty frame.
    if (!args.isEmpty() && !args.first().isEmpty())
        OpenDocumentFile(args.first());

    m_frame->Commands()->RefreshStates();
    qCInfo(lcStartup) << "ready";
    return Start::Started;
}

bool CTessaronApp::CreateClipboardFile() {
    const QString folder = appenv::PrivateTempFolder();
    if (folder.isEmpty())
        return false;
    m_strClipboardPath = folder + QString::fromLatin1(appenv::kClipboardFileName);
    QFile::remove(m_strClipboardPath);
    auto file = std::make_unique<QFile>(m_strClipboardPath);
    if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // Held under an exclusive lock for the whole run, so that the clean-up of a later start
    // never removes it.
    if (::flock(file->handle(), LOCK_EX | LOCK_NB) != 0)
        return false;
    m_pClipboardFile = std::move(file);
    // Each copy writes the clipboard data here; File > New reads the copied size from it. A copy
    // puts a new file under the name: the one held open is then the new one.
    CViewClipboard::SetCopyFile(m_strClipboardPath, [this] { ReopenClipboardFile(); });
    return true;
}

void CTessaronApp::ReopenClipboardFile() {
    auto file = std::make_unique<QFile>(m_strClipboardPath);
    if (!file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly) || ::flock(file->handle(), LOCK_EX | LOCK_NB) != 0)
    {
        m_pClipboardFile.reset(); // the old handle reads the last copy but one: no size from it
        return;
    }
    m_pClipboardFile = std::move(file);
}

void CTessaronApp::ExitInstance() {
    m_newImageDlg.reset();
    if (m_docs)
        m_docs->CloseAll();
    if (m_frame) {
        CMainFrame* frame = m_frame.data();
        m_frame = nullptr;
        delete frame; // also deletes the document manager and the documents
    }
    CTessaronView::SetPrinterProvider({});
    m_printer.reset();
    if (CBezierVector::m_slib == m_pLineSymbolLib)
        CBezierVector::m_slib = nullptr;
    if (CPointUnit::m_slib == m_pPointSymbolLib)
        CPointUnit::m_slib = nullptr;
    delete m_pLineSymbolLib;
    m_pLineSymbolLib = nullptr;
    delete m_pPointSymbolLib;
    m_pPointSymbolLib = nullptr;
    CViewClipboard::SetCopyFile(QString());
    if (m_pClipboardFile) {
        m_pClipboardFile->close();
        m_pClipboardFile.reset();
    }
    if (m_started && !m_strClipboardPath.isEmpty())
        QFile::remove(m_strClipboardPath);
    m_started = false;
    if (m_instance) {
        m_instance->Release();
        m_instance.reset();
    }
}

void CTessaronApp::OpenSymbolLibraries() {
    // Each setting is empty, an archive file, an Access .mdb file or an ODBC connection string.
    // A library that fails to open shows the library's message and stays empty.
    CSblLib::SetMessageHandler([this](const QString& message) { ShowMessage(message, m_frame); });
    QString lineSetting, pointSetting;
    {
        auto profile = appenv::OpenProfile();
        lineSetting = profile->value(QStringLiteral("SymbolLibrary/LineLibrary")).toString();
        pointSetting = profile->value(QStringLiteral("SymbolLibrary/PointLibrary")).toString();
    }
    delete m_pLineSymbolLib;
    m_pLineSymbolLib = new CSblLib;
    m_pLineSymbolLib->OpenSblSource(lineSetting, 1);
    delete m_pPointSymbolLib;
    m_pPointSymbolLib = new CSblLib;
    m_pPointSymbolLib->OpenSblSource(pointSetting, 0);
    // The data model draws line symbols of paths and point symbols through these.
    CBezierVector::m_slib = m_pLineSymbolLib;
    CPointUnit::m_slib = m_pPointSymbolLib;
}

CTessaronDoc* CTessaronApp::OpenDocumentFile(const QString& path) {
    if (!m_frame || !m_docs)
        return nullptr;
    m_frame->UpdateTitle();
    CTessaronDoc* doc = m_docs->OpenDocumentFile(path);
    m_frame->Commands()->RefreshStates();
    return doc;
}

void CTessaronApp::OnFileNew() {
    if (!m_frame || !m_docs)
        return;
    // Size preset: the area of the last internal Copy, else an image on the clipboard.
    int width = 0;
    int height = 0;
    CTessaronView* view = m_docs->ActiveView();
    const QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* mime = clip ? clip->mimeData() : nullptr;
    // Without a view, this run's copy on the clipboard still gives its size from the clipboard
    // file (the size of its picture, which is not made just for that).
    const bool ownCopy = mime && mime->data(QString::fromLatin1(CViewClipboard::kRasterMime)) == CViewClipboard::CopyMarker();
    if ((view && view->IsInternalClipboard()) || ownCopy) {
        // The copy's data: a tag, then the image record whose start declares its size.
        if (m_pClipboardFile && !CImageManager::ClipboardImageSize(*m_pClipboardFile, width, height))
            width = height = 0;
    } else if (clip) {
        const QImage image = clip->image();
        if (!image.isNull()) {
            width = image.width();
            height = image.height();
        }
    }
    CNewImageDlg* dlg = NewImageDlg();
    if (width > 0 && height > 0) {
        dlg->m_fShownWidth = dlg->m_fPixelWidth = float(width);
        dlg->m_fShownHeight = dlg->m_fPixelHeight = float(height);
    }
    bool ok;
    if (const NewImageRunner& runner = NewImageRunnerSeam()) {
        dlg->OnInitDialog();
        ok = runner(*dlg);
    } else {
        ok = dlg->DoModal() == IDOK;
    }
    if (!ok)
        return;
    NewImageParams& params = CTessaronDoc::NewImageSettings();
    params.pixelWidth = dlg->m_fPixelWidth;
    params.pixelHeight = dlg->m_fPixelHeight;
    params.name = dlg->m_strName;
    params.fillChoice = dlg->m_nFillChoice;
    m_docs->NewDocument();
    m_frame->Commands()->RefreshStates();
}

void CTessaronApp::OnFileOpen() {
    if (!m_frame)
        return;
    const OpenFileChooser& chooser = OpenChooserSeam();
    const QString path = chooser ? chooser()
                                 : QFileDialog::getOpenFileName(m_frame, QStringLiteral("Open"), QString(),
                                                                docfile::DialogFilter(kOpenFilter));
    if (!path.isEmpty())
        OpenDocumentFile(path);
}

QPrinter* CTessaronApp::Printer() {
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

void CTessaronApp::OnFilePrintSetup() {
    // Page and printer setup: only stores the choice for the next print.
    QPageSetupDialog dlg(Printer(), m_frame);
    dlg.exec();
}

void CTessaronApp::OnAppAbout() {
    QDialog dlg(m_frame);
    dlg.setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(&dlg);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(&dlg);
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    top->addWidget(icon);
    top->addWidget(new QLabel(QStringLiteral("Lumrit 2.1"), &dlg), 1);
    layout->addLayout(top);
    // Contact lines (controls 1368, 1371, 1369, 1370, 1372); the web line and the two e-mail
    // lines are link labels, which open their text only as a web or mail address. The addresses
    // are not part of this build, so the labels stay empty.
    auto* contacts = new QFormLayout;
    const struct {
        const char* name;
        int control;
        bool link;
    } lines[] = {{"Web:", 1368, true}, {"Email1:", 1371, true}, {"Email2:", 1369, true},
                 {"MSN1:", 1370, false}, {"MSN2:", 1372, false}};
    for (const auto& line : lines) {
        QLabel* label = nullptr;
        if (line.link) {
            auto* link = new CTextLabel(&dlg);
            link->SetLink(true);
            link->SetTextColor(QColor(0, 0, 255));
            link->SetFontUnderline(true);
            link->SetLinkCursor(QCursor(Qt::PointingHandCursor));
            label = link;
        } else {
            label = new QLabel(&dlg);
        }
        label->setObjectName(QStringLiteral("AboutContact%1").arg(line.control));
        contacts->addRow(QString::fromLatin1(line.name), label);
    }
    layout->addLayout(contacts);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    layout->addWidget(buttons);
    dlg.exec();
}

void CTessaronApp::RegisterAppCommands() {
    CCommandRegistry* c = m_frame->Commands();
    c->Register(cmd::FileNew, [this] { OnFileNew(); });
    c->Register(cmd::FileOpen, [this] { OnFileOpen(); });
    c->Register(cmd::AppAbout, [this] { OnAppAbout(); });
    c->Register(cmd::FilePrintSetup, [this] { OnFilePrintSetup(); });
    c->Register(
        cmd::FileClose,
        [this] {
            if (m_docs)
                m_docs->CloseDocument(m_docs->ActiveDocument());
        },
        [this](CCmdUI& ui) { ui.Enable(m_docs && m_docs->ActiveDocument()); });
}
