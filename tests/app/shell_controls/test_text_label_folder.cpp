// The link label (which texts open, which are refused, keys and mouse, flashing) and the folder
// browser (shortened status paths, refusal of a folder that cannot be written).
#include "ControlsTestEnv.h"

#include "CFolderBrowser.h"
#include "CTextLabel.h"
#include "document/DocumentHost.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder this process cannot write: the one given when its mode holds, else /proc/sys.
QString UnwritableFolder(const QString& lockedByMode) {
    // The folder locked by mode is tried first. For the superuser access() passes over the mode
    // bits and reports it writable, so the loop goes on to /proc/sys.
    for (const QString& f : {lockedByMode, QStringLiteral("/proc/sys")})
        if (QFileInfo(f).isDir() && ::access(QFile::encodeName(f).constData(), W_OK) != 0)
            return f;
    // A null string tells the caller that neither folder will do, which it reports as a test
    // failure.
    return QString();
}

// Swaps in an opener that records addresses instead of launching anything, and puts the previous
// one back when the scope ends. The opener captures this, so an object must not be copied or moved
// while it is installed. The destructor body runs before urls is destroyed, so the opener is
// replaced by then.
struct OpenedUrls {
    OpenedUrls()
        : old(CTextLabel::SetUrlOpener([this](const QUrl& u) {
              urls.append(u);
              return true;
          })) {}
    ~OpenedUrls() { CTextLabel::SetUrlOpener(std::move(old)); }
    CTextLabel::UrlOpener old;
    QList<QUrl> urls;
};

TEST(TextLabel, OnlyWebAndMailAddressesAreLinks) {
    const struct {
        const char* text;
        const char* url; // empty: refused
    } cases[] = {
        {"http://example.com/a?b=1", "http://example.com/a?b=1"},
        {"HTTPS://Example.com", "https://example.com"},
        {"www.example.com", "http://www.example.com"},
        {"www.example.com:8080/x", "http://www.example.com:8080/x"},
        {"someone@example.com", "mailto:someone@example.com"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///etc/passwd", ""},
        {"FILE:/etc/passwd", ""},
        {"/etc/passwd", ""},
        {"../secret.txt", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.com", ""},
        {"smb://server/share", ""},
        {"https://", ""},
        {"mailto:", ""},
        {"localhost:631", ""},
        {"two words.com", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> url = CTextLabel::LinkUrl(QString::fromLatin1(c.text));
        if (*c.url)
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromLatin1(c.url)) << c.text;
        else
            EXPECT_FALSE(url.has_value()) << c.text << " -> " << url.value_or(QUrl()).toString().toStdString();
    }
}

// The counts in opened and messages run on through the whole test, so each check compares with the
// total so far: two addresses from the click and Return, then one message from the refused file.
TEST(TextLabel, ClickAndKeysOpenALinkAndRefuseAFile) {
    controlstest::App();
    controlstest::Messages messages;
    OpenedUrls opened;
    QWidget host;
    auto* label = new CTextLabel(&host);
    label->setGeometry(0, 0, 200, 20);
    label->SetLink(true).SetTextColor(QColor(0, 0, 255)).SetFontUnderline(true).SetLinkCursor(QCursor(Qt::PointingHandCursor));
    host.show();
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    label->SetText(QStringLiteral("https://example.org"));
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    label->setFocus();
    QTest::keyClick(label, Qt::Key_Return);
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[0], QUrl(QStringLiteral("https://example.org")));
    // A right click opens nothing.
    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.urls.size(), 2);
    EXPECT_TRUE(messages.texts.isEmpty());

    label->SetText(QStringLiteral("file:///etc/passwd"));
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.urls.size(), 2);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(QStringLiteral("file:///etc/passwd")));

    // An empty label opens nothing and says nothing; a label that is no link ignores clicks.
    label->SetText(QString());
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    // The text is an acceptable address again, so the unchanged counts below must come from the
    // link being switched off.
    label->SetText(QStringLiteral("https://example.org")).SetLink(false);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(messages.texts.size(), 1);
}

// Calls OnFlashTick by hand, so the phases do not depend on time. No event loop runs between the
// calls, so a timer event cannot slip in an extra tick.
TEST(TextLabel, FlashingTextAndBackground) {
    controlstest::App();
    CTextLabel label;
    label.SetText(QStringLiteral("Hello")).SetBkColor(Qt::yellow);
    label.FlashText(true);
    EXPECT_TRUE(label.IsFlashing());
    label.OnFlashTick();
    EXPECT_EQ(label.text(), QString());
    label.OnFlashTick();
    EXPECT_EQ(label.text(), QStringLiteral("Hello"));
    label.OnFlashTick();
    // Stopping in the empty phase puts the text back.
    label.FlashText(false);
    EXPECT_FALSE(label.IsFlashing());
    EXPECT_EQ(label.text(), QStringLiteral("Hello"));

    label.FlashBackground(true);
    // The background flash begins in its off phase and the first tick shows the colour given to
    // SetBkColor, so this has to be read before the tick.
    const QColor off = label.ShownBackground();
    label.OnFlashTick();
    EXPECT_EQ(label.ShownBackground(), QColor(Qt::yellow));
    EXPECT_NE(off, QColor(Qt::yellow));
    // A text flash replaces the background flash.
    label.FlashText(true);
    EXPECT_EQ(label.FlashKind(), 1);
    EXPECT_EQ(label.ShownBackground(), QColor(Qt::yellow));
    label.FlashText(false);
}

// A path of exactly 35 characters stays whole, while the one of 40 is cut to its first 35 plus
// three dots, 38 in all. An empty path stays empty.
TEST(FolderBrowser, CompactPath) {
    const QString p35 = QStringLiteral("/home/someone/pictures/undo-files/x");
    ASSERT_EQ(p35.size(), 35);
    EXPECT_EQ(CFolderBrowser::CompactPath(p35), p35);
    const QString p40 = p35 + QStringLiteral("yzabc");
    EXPECT_EQ(CFolderBrowser::CompactPath(p40), p35 + QStringLiteral("..."));
    EXPECT_EQ(CFolderBrowser::CompactPath(QString()), QString());
}

// The runner takes the place of the user: DoModal calls it while the dialog exists and takes the
// returned path as the choice, a null string meaning Cancel. The values are noted inside the
// runner and checked afterwards.
TEST(FolderBrowser, StatusLineFollowsTheHighlightedFolder) {
    controlstest::App();
    const QString start = QStringLiteral("/tmp");
    const QString deep = QStringLiteral("/tmp/a-rather-long-folder-name/with/more/levels");
    QString titled, shownAtStart, shownAfter, folderAfter;
    auto old = CFolderBrowser::SetRunner([&](CFolderBrowser& b) {
        QFileDialog* d = b.Dialog();
        if (!d)
            return QString();
        titled = d->windowTitle();
        shownAtStart = b.StatusText();
        // Emits the signal Qt sends when another entry is highlighted. The status text must have
        // changed by the time emit returns.
        emit d->currentChanged(deep);
        shownAfter = b.StatusText();
        folderAfter = b.GetFolderPath();
        return QString();
    });
    CFolderBrowser b(start);
    EXPECT_EQ(b.DoModal(), IDCANCEL);
    // The runner holds references to locals of this test, so it has to be taken out before they
    // go.
    CFolderBrowser::SetRunner(std::move(old));
    EXPECT_EQ(titled, QStringLiteral("Current Selection"));
    EXPECT_EQ(shownAtStart, start);
    // The deep path has 47 characters, so the status shows
    // "/tmp/a-rather-long-folder-name/with..." while GetFolderPath keeps all of it.
    EXPECT_EQ(shownAfter, deep.left(35) + QStringLiteral("..."));
    EXPECT_EQ(folderAfter, deep);
    EXPECT_EQ(b.Dialog(), nullptr);
}

TEST(FolderBrowser, ChoosesWritableFoldersAndRefusesOthers) {
    controlstest::App();
    QTemporaryDir root;
    const QString good = root.path() + "/good";
    const QString locked = root.path() + "/locked";
    ASSERT_TRUE(QDir().mkpath(good));
    ASSERT_TRUE(QDir().mkpath(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    // The superuser writes anywhere on a writable file system: then a folder of the kernel's.
    const QString unwritable = UnwritableFolder(locked);

    // The runner captures this by reference, so each case sets it just before calling DoModal.
    QString answer;
    QString statusAtStart;
    auto old = CFolderBrowser::SetRunner([&](CFolderBrowser& b) {
        statusAtStart = b.StatusText();
        return answer;
    });
    controlstest::Messages messages;
    {
        CFolderBrowser b(good);
        answer = good;
        EXPECT_EQ(b.DoModal(), IDOK);
        EXPECT_EQ(b.GetFolderPath(), good);
        EXPECT_EQ(statusAtStart, CFolderBrowser::CompactPath(good));
    }
    {
        CFolderBrowser b(good);
        answer = QString();
        EXPECT_EQ(b.DoModal(), IDCANCEL);
    }
    // The second path cleans to the same missing folder as the first; the message has to name the
    // cleaned path, not the one given.
    QStringList refused{root.path() + "/missing", good + "/../good/../missing"};
    if (!unwritable.isEmpty())
        refused.append(unwritable);
    else
        ADD_FAILURE() << "no unwritable folder found on this machine";
    for (const QString& bad : refused) {
        messages.texts.clear();
        CFolderBrowser b(good);
        answer = bad;
        EXPECT_EQ(b.DoModal(), IDCANCEL) << bad.toStdString();
        ASSERT_EQ(messages.texts.size(), 1);
        EXPECT_TRUE(messages.texts[0].contains(QDir::cleanPath(bad))) << messages.texts[0].toStdString();
    }
    CFolderBrowser::SetRunner(std::move(old));
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

} // namespace
