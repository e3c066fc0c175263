// Start-up, main frame, menus, documents and frame commands, run in-process offscreen.
#include "ShellTestEnv.h"

#include "CChildFrame.h"
#include "CDocManager.h"
#include "CGeometryCommands.h"
#include "CMainFrame.h"
#include "CTessaronApp.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "input/CToolSettings.h"
#include "common/StringTable.h"

#include <QAction>
#include "CParamDlg.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace shelltest;

namespace {

// Runs the program inside the test process and checks start-up, menus, documents, settings and
// panels through its own objects. The ShellStart fixture clears the profile and installs a loader
// for plain files, Start builds and initialises the program, and TearDown ends it. Choosers,
// dialogs and message boxes are replaced by static hooks, which outlive a test unless it puts the
// old one back. The private folders are shared by the whole run, and a test that starts the
// program twice ends the first run with ExitInstance and reset. The last two tests start no
// program: one drives a command registry alone, the other a language name lookup.
QStringList MenuTitles(CMainFrame* frame) {
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions())
        titles.append(a->text());
    return titles;
}

// Gives -1 when the path cannot be examined, a value no permission comparison can match.
int ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and special bits: a regular file with mode 0100600 gives 0600.
    return st.st_mode & 0777;
}

// Writes into the folder shared by the run, so a name used twice is overwritten. The absolute path
// returned can be compared directly with the recent file list.
QString MakeFile(const QString& name, const QByteArray& content = "data") {
    const QString path = Root().path() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    return QFileInfo(path).absoluteFilePath();
}

// One started program per test, ended in TearDown.
class ShellStart : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: it sets the private HOME and the settings path, which ResetProfile
        // then writes to.
        App();
        ResetProfile();
        // These tests exercise the shell with stand-in files; any readable file opens.
        CTessaronDoc::SetLoader([](CTessaronDoc&, const QString& path, QString*) {
            QFile file(path);
            // A directory is turned away as well as a missing or unreadable file.
            return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
        });
        // File > New takes the New Image dialog's values as they stand.
        CTessaronApp::SetNewImageRunner([](CNewImageDlg&) { return true; });
    }
    void TearDown() override {
        // Empty when the test has already ended its program or never started one.
        if (app) {
            app->ExitInstance();
            app.reset();
        }
        // The hooks are static; left in place they would outlast this test.
        CTessaronDoc::SetLoader({});
        CTessaronApp::SetNewImageRunner({});
    }
    CMainFrame* Start(const QStringList& args = {}) {
        // The assignment builds the new object before it destroys an old one, so a test that
        // starts again must first call ExitInstance and reset. Pointers to the old frame and its
        // parts are not to be used afterwards.
        app = std::make_unique<CTessaronApp>();
        EXPECT_EQ(app->InitInstance(args), CTessaronApp::Start::Started);
        return app->MainFrame();
    }
    std::unique_ptr<CTessaronApp> app;
};

// The titles of menu 128, which is shown while no document is open. They also serve for every
// language other than Chinese.
const QStringList kEnglish128 = {"File(&F)", "View(&V)", "Setting(&S)", "Window(&W)", "Help(&H)"};

TEST_F(ShellStart, WithoutArgumentsShowsEnglishStartMenuAndNoDocument) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->CurrentMenuId(), 128);
    EXPECT_EQ(MenuTitles(frame), kEnglish128);
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(app->DocManager()->DocumentCount(), 0);
    EXPECT_EQ(frame->windowTitle(), "LumeRit");
    // The cleared profile holds no language value, and that means English, index 1.
    EXPECT_EQ(g_nLanguage, 1);
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(GetMainFrame(), frame);
}

// Each row stores a language value, starts the program afresh and compares index, titles and
// table. Names match exactly: "Chinese" gives 0, but "chinese" falls back to 1.
TEST_F(ShellStart, LanguageSettingChoosesMenus) {
    const QStringList chinese128 = {QString::fromUtf16(u"文件(&F)"), QString::fromUtf16(u"查看(&V)"),
                                    QString::fromUtf16(u"设置(&S)"), QString::fromUtf16(u"窗口(&W)"),
                                    QString::fromUtf16(u"帮助(&H)")};
    struct Case {
        QVariant value;
        int index;
        // Kept apart from the index because French and German have indexes of their own, 2 and 3,
        // yet show the English menus.
        bool chinese;
    };
    const Case cases[] = {
        {"Chinese", 0, true},   {"English", 1, false}, {"english", 1, false}, {"French", 2, false},
        {"German", 3, false},   {"chinese", 1, false}, {"Klingon", 1, false}, {"", 1, false},
        {QVariant(), 1, false}, {42, 1, false},
    };
    for (const Case& c : cases) {
        // Has to precede Start, which reads the value. An invalid QVariant leaves the key out
        // altogether, while "" stores an empty one.
        ResetProfile(c.value);
        CMainFrame* frame = Start();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(g_nLanguage, c.index) << c.value.toString().toStdString();
        EXPECT_EQ(MenuTitles(frame), c.chinese ? chinese128 : kEnglish128)
            << c.value.toString().toStdString();
        EXPECT_EQ(frame->windowTitle(), c.chinese ? "Quellmir" : "LumeRit");
        // Documents receive the full language index, the tables only Chinese or English.
        CTessaronDoc* doc = app->DocManager()->NewDocument();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_nLanguageIndex, c.index);
        // The German row shows the difference: the document gets 3, the string table is 1.
        EXPECT_EQ(GetLanguage(), c.chinese ? 0u : 1u);
        // Ends this run inside the loop, so that the next row can start and read its own value.
        app->ExitInstance();
        app.reset();
    }
}

TEST_F(ShellStart, MenuItemsCarryStringsAndShortcutTexts) {
    CMainFrame* frame = Start();
    CCommandRegistry* c = frame->Commands();
    // The action text is the label, a tab and the shortcut; a command without a shortcut, such as
    // the status bar below, has no tab.
    EXPECT_EQ(c->Action(cmd::FileNew)->text(), "New(&N)\tCtrl+N");
    EXPECT_EQ(c->Action(cmd::HistoryFilePathStart)->text(), "History file path(&U)\tCtrl+U");
    EXPECT_EQ(c->Action(cmd::OnlineHelp)->text(), "Help\tF1");
    EXPECT_EQ(c->Action(cmd::WindowCascade)->text(), "Cascade(&U)\tAlt+U");
    EXPECT_EQ(c->Action(cmd::ViewStatusBar)->text(), "Status bar");
    // The Window popup of the start menu holds all nine items.
    QMenu* window = frame->MenuBarMenus(128).at(3);
    int items = 0;
    // Separators are actions too and must not be counted as items.
    for (QAction* a : window->actions())
        items += a->isSeparator() ? 0 : 1;
    EXPECT_EQ(items, 9);
    app->ExitInstance();
    app.reset();

    ResetProfile("Chinese");
    // The registry and menu fetched above belonged to the first run, so everything is taken from
    // the new frame.
    frame = Start();
    EXPECT_EQ(frame->Commands()->Action(cmd::FileNew)->text(), QString::fromUtf16(u"新建(&N)\tCtrl+N"));
}

TEST_F(ShellStart, UnreadableFileOnCommandLineLeavesNoChildAndShowsMessage) {
    MessageRecorder messages;
    const QString missing = Root().path() + "/no-such-image.tif";
    CMainFrame* frame = Start({missing});
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(frame->CurrentMenuId(), 128);
    ASSERT_EQ(messages.messages.size(), 1);
    // The fixture's loader sets no message text of its own, yet the user is told which file
    // failed, with its full path.
    EXPECT_TRUE(messages.messages.first().contains(missing));
    EXPECT_TRUE(app->DocManager()->RecentFiles().isEmpty());
    // The frame stays usable: a readable file opens afterwards.
    EXPECT_NE(app->OpenDocumentFile(MakeFile("ok.tif")), nullptr);
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);
}

TEST_F(ShellStart, OpenAndCloseSwitchMenusTitleAndRecentFiles) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    const QString path = MakeFile("first.png");
    CTessaronDoc* doc = app->OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->m_bLoaded);
    // Opening the first document switches the frame from menu 128 to 129; closing the last one
    // switches it back.
    EXPECT_EQ(frame->CurrentMenuId(), 129);
    EXPECT_EQ(MenuTitles(frame),
              QStringList({"File(&F)", "Edit(&E)", "Enhancement(&I)", "Layer(&L)", "View(&V)",
                           "Control Point(&P)", "Window(&W)", "Setting(&S)", "Help(&H)"}));
    EXPECT_EQ(frame->windowTitle(), "LumeRit - first.png");
    ASSERT_NE(GetActiveTessaronView(), nullptr);
    EXPECT_EQ(GetActiveTessaronView()->GetDocument(), doc);
    EXPECT_EQ(app->DocManager()->RecentFiles(), QStringList({path}));
    EXPECT_TRUE(frame->Commands()->Action(cmd::FileClose)->isEnabled());
    EXPECT_TRUE(frame->Commands()->Execute(cmd::FileClose));
    // The test runs no event loop, so objects marked with deleteLater are deleted by hand here
    // before the state is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->DocManager()->DocumentCount(), 0);
    EXPECT_EQ(frame->CurrentMenuId(), 128);
    EXPECT_EQ(GetActiveTessaronView(), nullptr);
    EXPECT_FALSE(frame->Commands()->Action(cmd::FileClose)->isEnabled());
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ShellStart, FailedOpenClosesOnlyItsOwnFrame) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    CTessaronDoc* good = app->OpenDocumentFile(MakeFile("good.qdx"));
    ASSERT_NE(good, nullptr);
    // Replaced only after the good file is open, so that just the second open fails. The loader's
    // text must reach the message box unchanged.
    CTessaronDoc::SetLoader([](CTessaronDoc&, const QString&, QString* message) {
        *message = "reader refused";
        return false;
    });
    EXPECT_EQ(app->OpenDocumentFile(MakeFile("bad.qdx")), nullptr);
    EXPECT_EQ(messages.messages, QStringList({"reader refused"}));
    ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    auto* remaining = qobject_cast<CChildFrame*>(frame->MdiArea()->subWindowList().first());
    ASSERT_NE(remaining, nullptr);
    EXPECT_EQ(remaining->GetActiveDocument(), good);
    EXPECT_EQ(app->DocManager()->RecentFiles().size(), 1);
    // A directory is not a readable file either.
    CTessaronDoc::SetLoader({});
    // With the loader hook emptied, the document's own reading is used, and it must refuse a
    // directory as well.
    EXPECT_EQ(app->OpenDocumentFile(Root().path()), nullptr);
    EXPECT_EQ(app->DocManager()->DocumentCount(), 1);
}

TEST_F(ShellStart, RecentFilesKeepFourNewestInProfile) {
    Start();
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths.append(MakeFile(QStringLiteral("r%1.bmp").arg(i)));
        ASSERT_NE(app->OpenDocumentFile(paths.last()), nullptr);
    }
    app->OpenDocumentFile(paths[2]); // reopening moves it to the front
    // After r0 to r4 the list is r4, r3, r2, r1, as the fifth file pushed r0 out. Opening r2 again
    // moves it instead of adding it twice: r2, r4, r3, r1.
    const QStringList expected = {paths[2], paths[4], paths[3], paths[1]};
    EXPECT_EQ(app->DocManager()->RecentFiles(), expected);
    auto profile = appenv::OpenProfile();
    EXPECT_EQ(profile->value("Recent File List/File1").toString(), paths[2]);
    EXPECT_EQ(profile->value("Recent File List/File4").toString(), paths[1]);
    // Entries are numbered from 1 and only four are kept, so a fifth key must not appear.
    EXPECT_FALSE(profile->contains("Recent File List/File5"));
}

TEST_F(ShellStart, FileOpenAndNewCommands) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    const QString path = MakeFile("chosen.tif");
    // The hook refers to a local variable, so the old chooser has to be back before the test ends.
    auto old = CTessaronApp::SetOpenFileChooser([&] { return path; });
    EXPECT_TRUE(frame->Commands()->Execute(cmd::FileOpen));
    EXPECT_EQ(app->DocManager()->DocumentCount(), 1);
    CTessaronApp::SetOpenFileChooser([] { return QString(); }); // cancelled
    // An empty path means the user cancelled. The command itself still ran, so Execute returns
    // true while the document count stays at 1.
    EXPECT_TRUE(frame->Commands()->Execute(cmd::FileOpen));
    EXPECT_EQ(app->DocManager()->DocumentCount(), 1);
    CTessaronApp::SetOpenFileChooser(std::move(old));
    EXPECT_TRUE(frame->Commands()->Execute(cmd::FileNew));
    EXPECT_EQ(app->DocManager()->DocumentCount(), 2);
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ShellStart, ClipboardFileIsPrivateAndLivesForTheRun) {
    Start();
    const QString path = app->ClipboardPath();
    EXPECT_TRUE(path.startsWith(CacheFolder())) << path.toStdString();
    EXPECT_TRUE(path.endsWith("/TesClpBrd2003lmrt.lumerittmp"));
    EXPECT_TRUE(QFileInfo::exists(path));
    // Only the owner may read the file, and the next check asks the same of its folder.
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ModeOf(QFileInfo(path).absolutePath()), 0700);
    EXPECT_FALSE(path.startsWith(appenv::ProgramFolder()));
    app->ExitInstance();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ShellStart, LeftoversRemovedUnlessHeld) {
    // The files are made before Start, so to the program they look like the remains of an earlier
    // run.
    const QString tmp = appenv::PrivateTempFolder();
    ASSERT_FALSE(tmp.isEmpty());
    const QString stale1 = tmp + "old.lumerittmp";
    const QString stale2 = tmp + "UndoDoc3.lumeritund";
    const QString held = tmp + "UndoDoc4.lumeritund";
    // Has neither of the two endings used by the files above, so the clean-up must leave it.
    const QString other = tmp + "keep.txt";
    for (const QString& p : {stale1, stale2, held, other}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A link with the tag is not followed: neither it nor its target goes.
    const QString target = MakeFile("precious.dat");
    const QString link = tmp + "link.lumerittmp";
    ASSERT_TRUE(QFile::link(target, link));
    // Another process holding a file keeps an exclusive lock on it.
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the opened file, not to the process. A second open of the same file
    // in this process is therefore refused just as it would be from another one.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Start();
    EXPECT_FALSE(QFileInfo::exists(stale1));
    EXPECT_FALSE(QFileInfo::exists(stale2));
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(target));
    // Asks about the link itself; exists() would follow it and report on the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile::remove(link);
    ::close(fd);
    QFile::remove(held);
    QFile::remove(other);
}

TEST_F(ShellStart, StaleLockOfCrashedInstanceDoesNotBlock) {
    // A process takes the lock and dies without releasing it.
    const QString lockPath = appenv::RuntimeFolder() + "Tessaron.lock";
    // The child ends through _exit, which runs no destructors. The QLockFile destructor would
    // otherwise release the lock and remove the file, and nothing stale would be left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    // Waiting reaps the child, so the process id stored in the lock file no longer belongs to a
    // live process. QLockFile takes such a lock for stale.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo::exists(lockPath));
    CMainFrame* frame = Start();
    EXPECT_NE(frame, nullptr);
}

TEST_F(ShellStart, SecondInstanceInSameUserIsRefusedWhileFirstRuns) {
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    // A second lock attempt on the same folder sees the running one.
    QLockFile lock(appenv::RuntimeFolder() + "Tessaron.lock");
    // The lock names this living process, so it is not stale; a timeout of 0 makes the attempt
    // fail at once instead of waiting.
    EXPECT_FALSE(lock.tryLock(0));
}

TEST_F(ShellStart, BrokenOrUnusableProfileStillStartsInEnglish) {
    // The profile file replaced by a folder: it can be neither read nor written.
    const QString file = ProfileFile();
    // The file left by ResetProfile has to go first, as a folder cannot be made under a name that
    // is taken.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(MenuTitles(frame), kEnglish128);
    // The undo folder still gets its default when nothing can be read from the profile or stored
    // in it.
    EXPECT_FALSE(frame->m_strUndoPath.isEmpty());
    app->ExitInstance();
    app.reset();
    ASSERT_TRUE(QDir(file).removeRecursively());
    // Garbage in the profile file.
    {
        // The enclosing block closes the file, and so flushes it, before the program reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        static const char garbage[] = "\x00\xff[Lumerit\n=\n\x01LumeritLanguage=\xfe\xfe\n[";
        // The length is given because the data starts with a zero byte and would count as empty
        // text; the 1 taken off is the terminating zero.
        f.write(garbage, sizeof garbage - 1);
    }
    frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(MenuTitles(frame), kEnglish128);
}

TEST_F(ShellStart, UndoFolderDefaultsToUserCacheAndIsStored) {
    CMainFrame* frame = Start();
    EXPECT_EQ(frame->m_strUndoPath, CacheFolder() + "undo/");
    EXPECT_TRUE(appenv::IsUsableFolder(frame->m_strUndoPath));
    // The default is written back, so the profile names the folder after the first start.
    EXPECT_EQ(appenv::OpenProfile()->value("UndoFile/UndoFilePath").toString(), frame->m_strUndoPath);
    EXPECT_EQ(frame->m_nUndoFileNumber, 0);
    // These values come from a start with a cleared profile, so they are the defaults of the text
    // tool.
    const CToolSettings& tools = CToolSettings::Program();
    EXPECT_EQ(tools.TextColor(), 0x660000u);
    EXPECT_EQ(tools.TextFont().lfHeight, 2250);
    EXPECT_EQ(tools.TextFont().lfCharSet, 134);
    EXPECT_EQ(QString::fromStdU16String(tools.TextFont().FaceName()), "Font Song");
    app->ExitInstance();
    app.reset();

    // A stored folder that is gone: this run uses the default and the profile keeps the value.
    const QString gone = Root().path() + "/gone/";
    appenv::OpenProfile()->setValue("UndoFile/UndoFilePath", gone);
    frame = Start();
    EXPECT_EQ(frame->m_strUndoPath, CacheFolder() + "undo/");
    // Only a missing value is filled in with the default; a stored folder that cannot be used is
    // passed over for this run but not overwritten.
    EXPECT_EQ(appenv::OpenProfile()->value("UndoFile/UndoFilePath").toString(), gone);
}

TEST_F(ShellStart, HistoryFilePathCommand) {
    CMainFrame* frame = Start();
    const QString current = frame->m_strUndoPath;
    const QString fresh = Root().path() + "/undo2";
    ASSERT_TRUE(QDir().mkpath(fresh));
    QString answer;
    // Stands in for the folder dialog and also checks that it would open at the current undo
    // folder. It reads answer by reference, so each block sets that variable before it runs the
    // command.
    auto old = CMainFrame::SetFolderChooser([&](const QString& start) {
        EXPECT_EQ(start, frame->m_strUndoPath);
        return answer;
    });
    {
        // Cancelled, or the same folder (without its slash): nothing changes, nothing asked.
        MessageRecorder messages;
        answer = "";
        frame->Commands()->Execute(cmd::HistoryFilePathStart);
        // Drops the final slash. The stored path has one, so the comparison must take both
        // spellings for the same folder.
        answer = current.chopped(1);
        frame->Commands()->Execute(cmd::HistoryFilePathStart);
        EXPECT_EQ(frame->m_strUndoPath, current);
        EXPECT_TRUE(messages.messages.isEmpty());
        // A folder that cannot be used is refused with a message.
        answer = Root().path() + "/missing";
        frame->Commands()->Execute(cmd::HistoryFilePathStart);
        EXPECT_EQ(frame->m_strUndoPath, current);
        // The recorder trims what it records, so the expected text is trimmed too.
        EXPECT_EQ(messages.messages, QStringList({GetQString(380).trimmed()}));
    }
    {
        // No document open: stored at once without a question.
        MessageRecorder messages;
        answer = fresh;
        frame->Commands()->Execute(cmd::HistoryFilePathStart);
        // The chosen path had no final slash; it is added before the path is kept and stored.
        EXPECT_EQ(frame->m_strUndoPath, fresh + "/");
        EXPECT_TRUE(messages.messages.isEmpty());
        EXPECT_EQ(appenv::OpenProfile()->value("UndoFile/UndoFilePath").toString(), fresh + "/");
    }
    CTessaronDoc* doc = app->OpenDocumentFile(MakeFile("h.tif"));
    ASSERT_NE(doc, nullptr);
    {
        // A document without undo steps has nothing to lose: no question, its history starts
        // anew in the folder at once.
        ASSERT_EQ(doc->UndoHistory().StepCount(), 0);
        // Answers IDCANCEL, so a question that came up by mistake would also stop the change of
        // folder checked below.
        MessageRecorder messages(IDCANCEL);
        answer = current;
        frame->Commands()->Execute(cmd::HistoryFilePath);
        EXPECT_TRUE(messages.messages.isEmpty());
        EXPECT_EQ(frame->m_strUndoPath, current);
        EXPECT_EQ(doc->UndoHistory().UndoFolder(), current);
        EXPECT_EQ(appenv::OpenProfile()->value("UndoFile/UndoFilePath").toString(), current);
    }
    {
        // With undo steps the user is asked; declining tells when it takes effect, and the
        // document keeps its history where it is.
        auto saved = CGeometryCommands::Dialogs().newVectorLayer;
        // Accepts the new layer dialog without showing it. The command then makes the one undo
        // step that this case needs.
        CGeometryCommands::Dialogs().newVectorLayer = [](QString&) { return true; };
        frame->Commands()->Execute(cmd::NewVectorLayer);
        CGeometryCommands::Dialogs().newVectorLayer = saved;
        ASSERT_EQ(doc->UndoHistory().StepCount(), 1);
        MessageRecorder messages(IDCANCEL);
        answer = fresh;
        frame->Commands()->Execute(cmd::HistoryFilePath);
        // Two boxes in this order: the question, text 90, and after the refusal the notice, text
        // 91.
        EXPECT_EQ(messages.messages, QStringList({GetQString(90).trimmed(), GetQString(91).trimmed()}));
        EXPECT_EQ(frame->m_strUndoPath, fresh + "/");
        // The setting and the open document now differ on purpose: the profile has the new folder,
        // while the document's one step stays in the old.
        EXPECT_EQ(doc->UndoHistory().UndoFolder(), current);
        EXPECT_EQ(doc->UndoHistory().StepCount(), 1);
        EXPECT_EQ(appenv::OpenProfile()->value("UndoFile/UndoFilePath").toString(), fresh + "/");
    }
    CMainFrame::SetFolderChooser(std::move(old));
}

TEST_F(ShellStart, OnlineHelpOpensFileBesideExecutableOrSaysItIsMissing) {
    CMainFrame* frame = Start();
    QList<QUrl> opened;
    // Records the address and reports success, so no browser is started.
    auto old = CMainFrame::SetUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    const QString help = CMainFrame::HelpFilePath();
    EXPECT_EQ(help, appenv::ProgramFolder() + "help/index.html");
    // The program folder lies outside the private folders of the run, so the file is removed both
    // before and after to give each case a known start.
    QFile::remove(help);
    {
        MessageRecorder messages;
        frame->Commands()->Execute(cmd::OnlineHelp);
        ASSERT_EQ(messages.messages.size(), 1);
        EXPECT_TRUE(messages.messages.first().contains(help));
        EXPECT_TRUE(opened.isEmpty());
    }
    {
        QDir().mkpath(QFileInfo(help).path());
        QFile f(help);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // An empty file will do, since only its presence decides between opening it and showing
        // the message.
        f.close();
        MessageRecorder messages;
        frame->Commands()->Execute(cmd::OnlineHelp);
        EXPECT_TRUE(messages.messages.isEmpty());
        EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(help)}));
        QFile::remove(help);
    }
    CMainFrame::SetUrlOpener(std::move(old));
}

TEST_F(ShellStart, PanelCommandsAndTheirStates) {
    CMainFrame* frame = Start();
    CCommandRegistry* c = frame->Commands();
    // Actions keep their last state until a refresh. Execute refreshes after a command, so the
    // later checks need no call of their own.
    c->RefreshStates();
    EXPECT_TRUE(c->Action(cmd::HidePanels)->isEnabled());
    EXPECT_FALSE(c->Action(cmd::ShowPanels)->isEnabled()) << "all four visible";
    EXPECT_TRUE(c->Action(cmd::ToggleLayerPanel)->isChecked());

    c->Execute(cmd::ToggleLayerPanel);
    EXPECT_TRUE(frame->LayerPanel()->isHidden());
    EXPECT_FALSE(c->Action(cmd::ToggleLayerPanel)->isChecked());
    // Showing is possible as soon as one panel is hidden, hiding as long as one is visible. With
    // one of the four hidden, both commands are available.
    EXPECT_TRUE(c->Action(cmd::ShowPanels)->isEnabled());

    c->Execute(cmd::HidePanels);
    EXPECT_TRUE(frame->ToolBoxPlace()->isHidden());
    EXPECT_TRUE(frame->NavigatorPanel()->isHidden());
    EXPECT_FALSE(c->Action(cmd::HidePanels)->isEnabled());

    // Brings back hidden panels and puts the tool box at its starting place.
    c->Execute(cmd::ResetPanels);
    EXPECT_FALSE(frame->ToolBoxPlace()->isHidden());
    EXPECT_FALSE(frame->HistoryPanel()->isHidden());
    EXPECT_EQ(frame->ToolBoxPlace()->geometry().topLeft(), QPoint(8, 70));

    // Window arrangement commands need a document window.
    EXPECT_FALSE(c->Action(cmd::WindowCascade)->isEnabled());
    ASSERT_NE(app->OpenDocumentFile(MakeFile("w.tif")), nullptr);
    // No refresh is called here: opening the document must by itself update the command states.
    EXPECT_TRUE(c->Action(cmd::WindowCascade)->isEnabled());
    EXPECT_TRUE(c->Execute(cmd::WindowTile));

    // The status bar toggles with its check mark.
    EXPECT_TRUE(c->Action(cmd::ViewStatusBar)->isChecked());
    c->Execute(cmd::ViewStatusBar);
    EXPECT_FALSE(c->Action(cmd::ViewStatusBar)->isChecked());
    // The text is kept even while the status bar is hidden.
    frame->SetStatusText("ready");
    EXPECT_EQ(frame->StatusText(), "ready");
}

class RefusingDoc : public CTessaronDoc {
public:
    bool CanCloseFrame() override { return allowClose; }
    // Static because the factory creates the documents; the test switches all of them at once
    // without holding a pointer.
    static inline bool allowClose = false;
};

TEST_F(ShellStart, DocumentThatRefusesToCloseKeepsFrameOpen) {
    CMainFrame* frame = Start();
    // Has to be set before the file is opened, as the factory decides the class of the new
    // document.
    app->DocManager()->SetDocFactory([] { return new RefusingDoc; });
    ASSERT_NE(app->OpenDocumentFile(MakeFile("keep.tif")), nullptr);
    RefusingDoc::allowClose = false;
    // One refusing document stops the whole frame from closing, and the File > Close command below
    // meets the same refusal.
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(app->DocManager()->DocumentCount(), 1);
    frame->Commands()->Execute(cmd::FileClose);
    EXPECT_EQ(app->DocManager()->DocumentCount(), 1);
    RefusingDoc::allowClose = true;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(app->DocManager()->DocumentCount(), 0);
}

TEST_F(ShellStart, RecentEntryThatFailsLeavesTheList) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    const QString path = MakeFile("vanishing.tif");
    ASSERT_NE(app->OpenDocumentFile(path), nullptr);
    frame->Commands()->Execute(cmd::FileClose);
    ASSERT_TRUE(QFile::remove(path));
    QMenu* recent = nullptr;
    // The recent files are found as the submenu of the File popup, not by position, so other items
    // may move.
    for (QAction* a : frame->MenuBarMenus(128).at(0)->actions())
        if (a->menu())
            recent = a->menu();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 1);
    // Takes the same way as a click on the entry. The file is gone, so one message appears and the
    // entry is dropped.
    recent->actions().first()->trigger();
    EXPECT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(app->DocManager()->RecentFiles().isEmpty());
    EXPECT_FALSE(recent->isEnabled());
}

class ListDoc : public CTessaronDoc {
public:
    // Puts the document's own name into both lists, so the panels show which document they were
    // filled from.
    QList<LayerListItem> LayerListItems() const override { return {{"bg", false}, {m_name, false}}; }
    int ActiveLayerIndex() const override { return 1; }
    QStringList HistoryNames() const override { return {"New image", m_name}; }
    int HistoryPosition() const override { return 1; }
    QString m_name;
};

TEST_F(ShellStart, ActivatingADocumentRefreshesPanelsFromIt) {
    CMainFrame* frame = Start();
    // The factory reads this variable each time it makes a document, so changing it between the
    // two opens gives them different names.
    QString nextName = "first";
    app->DocManager()->SetDocFactory([&] {
        auto* d = new ListDoc;
        d->m_name = nextName;
        return d;
    });
    CTessaronDoc* first = app->OpenDocumentFile(MakeFile("a1.tif"));
    nextName = "second";
    CTessaronDoc* second = app->OpenDocumentFile(MakeFile("a2.tif"));
    ASSERT_TRUE(first && second);
    // The second document became active when it was opened; going back to the first must refill
    // lists and title without any further call.
    frame->MdiArea()->setActiveSubWindow(app->DocManager()->FrameOf(first));
    EXPECT_EQ(frame->LayerListNames(), QStringList({"bg", "first"}));
    EXPECT_EQ(frame->LayerListSelection(), 1);
    EXPECT_EQ(frame->HistoryListNames(), QStringList({"New image", "first"}));
    EXPECT_EQ(frame->windowTitle(), "LumeRit - a1.tif");
    frame->MdiArea()->setActiveSubWindow(app->DocManager()->FrameOf(second));
    EXPECT_EQ(frame->LayerListNames(), QStringList({"bg", "second"}));
    EXPECT_EQ(frame->windowTitle(), "LumeRit - a2.tif");
}

TEST_F(ShellStart, AboutDialogShowsAndCloses) {
    CMainFrame* frame = Start();
    bool seen = false;
    // Queued before the command, because the dialog blocks inside Execute. Its own event loop runs
    // the timer, which closes it; without this the test would hang.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        seen = modal->windowTitle() == "About";
        modal->close();
    });
    EXPECT_TRUE(frame->Commands()->Execute(cmd::AppAbout));
    EXPECT_TRUE(seen);
}

TEST_F(ShellStart, UpdateSeamsOfTheLayerAndHistoryLists) {
    CMainFrame* frame = Start();
    frame->UpdateLayerList({{"bg", true}, {"roads", false}, {"rivers", false}}, 2);
    // The entry flagged true is left out of the list, so index 2 of the three given layers becomes
    // row 1 of the two shown.
    EXPECT_EQ(frame->LayerListNames(), QStringList({"roads", "rivers"}));
    EXPECT_EQ(frame->LayerListSelection(), 1);
    frame->UpdateLayerList({}, 0);
    EXPECT_TRUE(frame->LayerListNames().isEmpty());
    EXPECT_EQ(frame->LayerListSelection(), -1);
    frame->UpdateHistoryList({"New image", "Pencil"}, 1);
    EXPECT_EQ(frame->HistoryListSelection(), 1);
    frame->UpdateHistoryList({"New image"}, 5);
    // Position 5 lies outside a list of one entry, so nothing is selected, rather than the last
    // entry.
    EXPECT_EQ(frame->HistoryListSelection(), -1);
}

// Command registry on its own: routing, enablers, refresh on menu opening and after commands.
class Target : public CCommandTarget {
public:
    bool OnCommand(int id) override {
        // False means the command is not handled here and the search goes on.
        if (id != 7)
            return false;
        ++runs;
        return true;
    }
    bool OnUpdateCommand(CCmdUI& ui) override {
        if (ui.m_nID != 7)
            return false;
        ui.Enable(enabled);
        // Returns true also when it disables the command: the target has answered, so no later
        // handler is asked.
        return true;
    }
    int runs = 0;
    bool enabled = true;
};

TEST(CommandRegistry, RoutesEnablesAndRefreshes) {
    // Menus are widgets and need the application object, even though no program is started.
    App();
    CCommandRegistry reg;
    bool flag = false;
    int frameRuns = 0;
    reg.Register(
        1,
        [&] {
            ++frameRuns;
            // Command 1 flips the flag on which the state of command 2 depends, so a run of 1
            // shows whether all states are refreshed.
            flag = !flag;
        },
        [&](CCmdUI& ui) { ui.SetCheck(flag); });
    reg.Register(
        2, [&] { ++frameRuns; }, [&](CCmdUI& ui) { ui.Enable(flag); });
    reg.Action(3); // no handler anywhere
    // Command 7 has a handler here and one in the target, which lets the counters show who ran it.
    reg.Register(7, [&] { ++frameRuns; });
    Target target;
    reg.SetRoute([&] { return QList<CCommandTarget*>({&target}); });

    reg.RefreshStates();
    EXPECT_FALSE(reg.Action(2)->isEnabled());
    EXPECT_FALSE(reg.Action(3)->isEnabled());
    EXPECT_FALSE(reg.Execute(2)) << "a disabled command does not run";
    EXPECT_FALSE(reg.Execute(3));
    EXPECT_EQ(frameRuns, 0);

    // After a command every state is refreshed.
    EXPECT_TRUE(reg.Execute(1));
    EXPECT_TRUE(reg.Action(1)->isChecked());
    EXPECT_TRUE(reg.Action(2)->isEnabled());

    // The route comes first; a target that disables its command stops it.
    EXPECT_TRUE(reg.Execute(7));
    EXPECT_EQ(target.runs, 1);
    // Still 1, from command 1 alone: the target took command 7, and the registered handler did not
    // run as well.
    EXPECT_EQ(frameRuns, 1);
    target.enabled = false;
    // A command disabled by its target does not fall back to the handler registered for it.
    EXPECT_FALSE(reg.Execute(7));
    EXPECT_EQ(target.runs, 1);

    // Opening a menu refreshes the states.
    QMenu menu;
    menu.addAction(reg.Action(2));
    reg.AttachMenu(&menu);
    flag = false;
    // Changing the flag alone does not touch the action, so it still shows the old state until the
    // menu opens.
    EXPECT_TRUE(reg.Action(2)->isEnabled());
    emit menu.aboutToShow();
    EXPECT_FALSE(reg.Action(2)->isEnabled());

    // Triggering the action runs the command.
    flag = true;
    // Needed before the trigger, as a disabled QAction ignores it.
    reg.RefreshStates();
    reg.Action(2)->trigger();
    // One run of command 1 and one of command 2; command 7 never counted here.
    EXPECT_EQ(frameRuns, 2);
}

TEST(AppEnvironment, LanguageNames) {
    struct Case {
        const char* name;
        int index;
    };
    // The comparison is exact in case and spaces: "CHINESE" and "Chinese " with a final space are
    // unknown names, and unknown names give English, 1.
    const Case cases[] = {{"Chinese", 0}, {"English", 1},  {"French", 2}, {"German", 3}, {"english", 1},
                          {"CHINESE", 1}, {"Chinese ", 1}, {"", 1},       {"Deutsch", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(appenv::LanguageFromName(c.name), c.index) << c.name;
}

} // namespace
