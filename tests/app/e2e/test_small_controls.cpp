// The small custom controls where a user meets them: the About box's link labels (Alt+A) and the
// folder browser of the history-file path (Ctrl+U).
#include "MainWindowDriver.h"

#include "CFolderBrowser.h"
#include "CMessageDlg.h"
#include "CTextLabel.h"
#include "CTessaronView.h"
#include "common/StringTable.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(SmallControls, AboutBoxLinksOpenWebAddressesAndRefuseFiles) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    QList<QUrl> opened;
    auto oldOpener = CTextLabel::SetUrlOpener([&](const QUrl& u) {
        opened.append(u);
        return true;
    });
    int labels = 0;
    bool ran = false;
    // Works the About box once it is open (polled: the key opens it modally).
    QTimer poll;
    int polls = 0;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* about = QApplication::activeModalWidget();
        if (!about) {
            if (++polls > 400)
                poll.stop();
            return;
        }
        poll.stop();
        ran = true;
        const QList<CTextLabel*> links = about->findChildren<CTextLabel*>();
        labels = int(links.size());
        CTextLabel* web = about->findChild<CTextLabel*>(QStringLiteral("AboutContact1368"));
        if (!web) {
            ADD_FAILURE() << "no web link";
            about->close();
            return;
        }
        for (CTextLabel* l : links) {
            EXPECT_TRUE(l->IsLink());
            EXPECT_EQ(l->TextColor(), QColor(0, 0, 255));
            EXPECT_TRUE(l->font().underline());
            EXPECT_EQ(l->cursor().shape(), Qt::PointingHandCursor);
        }
        // The addresses of this build are empty: a click opens nothing and says nothing.
        QTest::mouseClick(web, Qt::LeftButton);
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(ui.Messages().isEmpty());
        // Holding a file URL, the label refuses it with a message; a web address opens.
        web->SetText(QStringLiteral("file:///etc/passwd"));
        QTest::mouseClick(web, Qt::LeftButton);
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(ui.Messages().size(), 1);
        web->SetText(QStringLiteral("https://example.org/contact"));
        QTest::mouseClick(web, Qt::LeftButton);
        EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/contact"))}));
        QTest::keyClick(about, Qt::Key_Escape);
    });
    poll.start();
    ui.Key(Qt::Key_A, Qt::AltModifier);
    poll.stop();
    CTextLabel::SetUrlOpener(std::move(oldOpener));
    EXPECT_TRUE(ran) << "Alt+A opened no About box";
    EXPECT_EQ(labels, 3);
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages()[0].contains(QStringLiteral("file:///etc/passwd")));
}

TEST(SmallControls, HistoryFolderBrowserRefusesAnUnwritableFolder) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    QTemporaryDir root;
    const QString locked = root.path() + "/locked";
    const QString fresh = root.path() + "/fresh";
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QDir().mkpath(fresh));
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    // The superuser may write in any folder of a writable file system: then a kernel folder.
    QString unwritable;
    for (const QString& f : {locked, QStringLiteral("/proc/sys")})
        if (unwritable.isEmpty() && QFileInfo(f).isDir() && ::access(QFile::encodeName(f).constData(), W_OK) != 0)
            unwritable = f;
    ASSERT_FALSE(unwritable.isEmpty()) << "no unwritable folder on this machine";

    const QString before = ui.Frame()->m_strUndoPath;
    QString answer = unwritable;
    QString startShown;
    auto old = CFolderBrowser::SetRunner([&](CFolderBrowser& b) {
        startShown = b.StatusText();
        return answer;
    });
    ui.Key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(startShown, CFolderBrowser::CompactPath(before)) << "the browser starts at the current folder";
    EXPECT_EQ(ui.Frame()->m_strUndoPath, before);
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages()[0].contains(unwritable));

    answer = fresh;
    ui.Key(Qt::Key_U, Qt::ControlModifier);
    CFolderBrowser::SetRunner(std::move(old));
    EXPECT_EQ(ui.Frame()->m_strUndoPath, fresh + "/");
    EXPECT_EQ(ui.Messages().size(), 1);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

// Settings > History file path with a document open: OK starts the document's history anew in
// the chosen folder at once; while a free-transform box is pending the command is grey.
TEST(SmallControls, HistoryFolderChangeRestartsOpenDocumentsInTheNewFolder) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_TRUE(doc);
    QImage pic(20, 10, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    ASSERT_EQ(doc->UndoHistory().StepCount(), 1);
    QTemporaryDir root;
    const QString fresh = root.path() + "/fresh";
    ASSERT_TRUE(QDir().mkpath(fresh));
    auto old = CFolderBrowser::SetRunner([&](CFolderBrowser&) { return fresh; });

    ui.Key(Qt::Key_T, Qt::ControlModifier, ui.ViewWidget());
    ASSERT_TRUE(ui.View()->m_bFreeTransform);
    ui.Commands()->RefreshStates();
    EXPECT_FALSE(ui.IsEnabled(cmd::HistoryFilePath));
    ui.Key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, ui.ViewWidget());
    EXPECT_NE(ui.Frame()->m_strUndoPath, fresh + "/");
    ui.Key(Qt::Key_Escape, Qt::NoModifier, ui.ViewWidget());
    ASSERT_FALSE(ui.View()->m_bFreeTransform);

    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::HistoryFilePath));
    ui.Key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, ui.ViewWidget());
    CFolderBrowser::SetRunner(std::move(old));
    EXPECT_EQ(ui.Frame()->m_strUndoPath, fresh + "/");
    EXPECT_EQ(ui.Messages(), QStringList({GetQString(90).trimmed()}));
    EXPECT_EQ(doc->UndoHistory().StepCount(), 0);
    EXPECT_EQ(doc->UndoHistory().UndoFolder(), fresh + "/");
    EXPECT_EQ(QDir(fresh).entryList({"*lumeritund*"}, QDir::Files | QDir::Hidden).size(), 1);
    // The new history takes steps in the new file.
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    EXPECT_EQ(doc->UndoHistory().StepCount(), 1);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(ui.HistoryPosition(), 0);
}

// Settings > History file path asks its question only when a document has undo steps: a
// document without steps starts its history in the new folder at once, without a word. With
// one document that has steps and one that has none, Cancel keeps the first one's history and
// file and says when the folder takes effect, while the second still moves to the new folder.
TEST(SmallControls, HistoryFolderQuestionOnlyForDocumentsWithSteps) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    QTemporaryDir root;
    const QString first = root.path() + "/first", second = root.path() + "/second";
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    QString answer;
    auto old = CFolderBrowser::SetRunner([&](CFolderBrowser&) { return answer; });
    auto undoFiles = [](const QString& folder) {
        return QDir(folder).entryList({"*lumeritund*"}, QDir::Files | QDir::Hidden).size();
    };

    CTessaronDoc* empty = ui.NewDocument(120, 80);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->UndoHistory().StepCount(), 0);
    answer = first;
    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::HistoryFilePath));
    ui.Key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, ui.ViewWidget());
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
    EXPECT_EQ(ui.Frame()->m_strUndoPath, first + "/");
    EXPECT_EQ(empty->UndoHistory().UndoFolder(), first + "/");
    EXPECT_EQ(undoFiles(first), 1);

    CTessaronDoc* edited = ui.NewDocument(120, 80);
    ASSERT_TRUE(edited && edited != empty);
    QImage pic(20, 10, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    ASSERT_EQ(edited->UndoHistory().StepCount(), 1);
    ASSERT_EQ(undoFiles(first), 2);
    answer = second;
    QStringList asked;
    auto recorder = CMessageDlg::SetAnswerHook([&](const CMessageDlg& d) {
        asked << d.Message().trimmed();
        return IDCANCEL;
    });
    ui.Key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, ui.ViewWidget());
    CMessageDlg::SetAnswerHook(std::move(recorder));
    CFolderBrowser::SetRunner(std::move(old));
    EXPECT_EQ(asked, QStringList({GetQString(90).trimmed(), GetQString(91).trimmed()}));
    EXPECT_EQ(ui.Frame()->m_strUndoPath, second + "/");
    EXPECT_EQ(edited->UndoHistory().StepCount(), 1);
    EXPECT_EQ(edited->UndoHistory().UndoFolder(), first + "/");
    EXPECT_EQ(empty->UndoHistory().UndoFolder(), second + "/");
    EXPECT_EQ(undoFiles(first), 1);
    EXPECT_EQ(undoFiles(second), 1);
    // The declined document still undoes its step from its old file.
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(ui.HistoryPosition(), 0);
}
