// The small custom controls where a user meets them: the About box's link labels (Alt+A) and the
// folder browser of the history-file path (Ctrl+U).
#include "MainWindowDriver.h"

#include "CFolderBrowser.h"
#include "CTextLabel.h"

#include <QApplication>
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
