// The library object: queries, opening archive files and the setting-driven open.
#include "GlyphTestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace gvtest;

namespace {
struct Messages {
    Messages() {
        CSblLib::SetMessageHandler([this](const QString& m) { list << m; });
    }
    ~Messages() { CSblLib::SetMessageHandler(nullptr); }
    QStringList list;
};

QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& data) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

QByteArray TwoSymbols(int firstId, int secondId) {
    CSblLib lib;
    lib.AddSymbol(MakeSummary(firstId, "first"));
    lib.AddSymbol(MakeRaster(secondId, MakeBmp()));
    return Store(lib);
}
}  // namespace

TEST(SblLibrary, NewLibraryIsEmpty) {
    CSblLib lib;
    EXPECT_EQ(lib.GetSblCount(), 0);
    EXPECT_EQ(lib.GetSblCounts(), 0);
    EXPECT_EQ(lib.IsConnected(), 0);
    QByteArray name = "unchanged";
    STYPE kind = 42;
    QPoint anchor(-1, -2);
    EXPECT_EQ(lib.GetSblName(0, name), 0);
    EXPECT_EQ(lib.GetSblType(0, kind), 0);
    EXPECT_EQ(lib.GetSblAnchor(0, anchor), 0);
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(kind, 42);
    EXPECT_EQ(anchor, QPoint(-1, -2));
    QImage img(4, 4, QImage::Format_RGB32);
    QPainter p(&img);
    EXPECT_EQ(lib.DrawSbl(0, &p, QPoint(0, 0), 1.0), 0);
    const QPoint line[] = {{0, 0}, {3, 3}};
    EXPECT_EQ(lib.DrawSblLine(0, &p, line, 2, 2.0f, 2.0f), 0);
}

TEST(SblLibrary, OpenReplaceClearAndFailures) {
    QTemporaryDir dir;
    CSblLib lib;
    // A folder is no archive file.
    EXPECT_EQ(lib.OpenSblFile(dir.path().toUtf8().constData()), 0);
    EXPECT_EQ(lib.OpenSblFile(nullptr), 0);
    // A missing file leaves everything as it was.
    EXPECT_EQ(lib.OpenSblFile(dir.filePath("none.sbl").toUtf8().constData()), 0);
    EXPECT_EQ(lib.IsConnected(), 0);

    ASSERT_EQ(lib.OpenSblFile(WriteFile(dir, "a.sbl", TwoSymbols(3, 4)).toUtf8().constData()), 1);
    EXPECT_EQ(lib.GetSblCount(), 2);
    EXPECT_EQ(lib.IsConnected(), 1);
    QByteArray name;
    EXPECT_EQ(lib.GetSblName(3, name), 1);
    EXPECT_EQ(name, "first");
    STYPE kind = -1;
    EXPECT_EQ(lib.GetSblType(4, kind), 1);
    EXPECT_EQ(kind, 1);
    QPoint anchor;
    EXPECT_EQ(lib.GetSblAnchor(3, anchor), 1);
    EXPECT_EQ(anchor, QPoint(100, 100));

    EXPECT_EQ(lib.OpenSblFile(dir.filePath("none.sbl").toUtf8().constData()), 0);
    EXPECT_EQ(lib.GetSblCount(), 2);
    EXPECT_EQ(lib.IsConnected(), 1);

    // A second source replaces every symbol of the first.
    ASSERT_EQ(lib.OpenSblFile(WriteFile(dir, "b.sbl", TwoSymbols(5, 6)).toUtf8().constData()), 1);
    EXPECT_EQ(lib.GetSblCount(), 2);
    EXPECT_EQ(lib.GetSblName(3, name), 0);
    EXPECT_EQ(lib.GetSblName(5, name), 1);

    lib.DeleteContents();
    EXPECT_EQ(lib.GetSblCount(), 0);
    EXPECT_EQ(lib.IsConnected(), 1);

    // An empty file is an empty, connected library.
    ASSERT_EQ(lib.OpenSblFile(WriteFile(dir, "empty.sbl", QByteArray()).toUtf8().constData()), 1);
    EXPECT_EQ(lib.IsConnected(), 1);
    EXPECT_EQ(lib.GetSblCount(), 0);

    // A reload from a file that is no archive, or one cut after its symbol count, keeps the
    // loaded library.
    ASSERT_EQ(lib.OpenSblFile(WriteFile(dir, "b.sbl", TwoSymbols(5, 6)).toUtf8().constData()), 1);
    const QByteArray whole = TwoSymbols(7, 8);
    for (const QByteArray& bad : {QByteArray("hello world"), whole.left(9)}) {
        EXPECT_EQ(lib.OpenSblFile(WriteFile(dir, "bad.sbl", bad).toUtf8().constData()), 0);
        EXPECT_EQ(lib.GetSblCount(), 2);
        EXPECT_EQ(lib.GetSblName(5, name), 1);
        EXPECT_EQ(lib.GetSblName(7, name), 0);
        EXPECT_EQ(lib.IsConnected(), 1);
        EXPECT_FALSE(lib.LastError().isEmpty());
    }
    // A fresh library that fails to load stays empty and not connected.
    CSblLib fresh;
    EXPECT_EQ(fresh.OpenSblFile(WriteFile(dir, "text.sbl", "hello world").toUtf8().constData()), 0);
    EXPECT_EQ(fresh.GetSblCount(), 0);
    EXPECT_EQ(fresh.IsConnected(), 0);
}

TEST(SblLibrary, SaveWritesAnArchive) {
    QTemporaryDir dir;
    CSblLib lib;
    lib.AddSymbol(MakeSummary(1));
    const QString path = dir.filePath("saved.sbl");
    ASSERT_EQ(lib.SaveSblFile(path.toUtf8().constData()), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Store(lib));
    EXPECT_EQ(lib.SaveSblFile(dir.filePath("no/such/folder/x.sbl").toUtf8().constData()), 0);
}

TEST(SblLibrary, OpenFromSetting) {
    QTemporaryDir dir;
    Messages messages;
    CSblLib lib;
    // Empty: nothing happens and nothing is said.
    EXPECT_EQ(lib.OpenSblSource(QString(), 0), 0);
    EXPECT_EQ(lib.OpenSblSource(QStringLiteral("   "), 1), 0);
    EXPECT_TRUE(messages.list.isEmpty());
    EXPECT_EQ(lib.IsConnected(), 0);

    // An archive path.
    EXPECT_EQ(lib.OpenSblSource(WriteFile(dir, "lib.sbl", TwoSymbols(0, 1)), 0), 1);
    EXPECT_EQ(lib.GetSblCount(), 2);
    EXPECT_TRUE(messages.list.isEmpty());

    // A broken archive: the library's message, and the loaded library stays in use.
    EXPECT_EQ(lib.OpenSblSource(WriteFile(dir, "bad.sbl", "QLV"), 0), 0);
    ASSERT_EQ(messages.list.size(), 1);
    EXPECT_TRUE(messages.list[0].contains(QStringLiteral("bad.sbl")));
    EXPECT_EQ(lib.GetSblCount(), 2);
    EXPECT_EQ(lib.IsConnected(), 1);

    // A missing archive file is reported too.
    messages.list.clear();
    EXPECT_EQ(lib.OpenSblSource(dir.filePath("missing.sbl"), 0), 0);
    EXPECT_EQ(messages.list.size(), 1);

    // A .mdb path goes to the database open: a missing file is reported by it.
    messages.list.clear();
    EXPECT_EQ(lib.OpenSblSource(dir.filePath("missing.mdb"), 0), 0);
    EXPECT_EQ(messages.list.size(), 1);
    // Upper-case MDB: the database open refuses it with its fixed text.
    messages.list.clear();
    EXPECT_EQ(lib.OpenSblSource(dir.filePath("missing.MDB"), 0), 0);
    ASSERT_EQ(messages.list.size(), 1);
    EXPECT_EQ(messages.list[0], CSblLib::MsgOnlyAccess());

    // A connection string naming a driver that does not exist: the driver manager's message.
    messages.list.clear();
    EXPECT_EQ(lib.OpenSblSource(QStringLiteral("Driver=NoSuchDriverHere;Database=x"), 1), 0);
    EXPECT_EQ(messages.list.size(), 1);
}

// A setting that names a FIFO or a device would be read without end (or wait for a writer that
// never comes): it is refused at once with the library's message, the library stays empty.
TEST(SblLibrary, DevicesAndFifosAreRefusedNotReadWithoutEnd) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("lines.sbl"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QStringList shown;
    CSblLib::SetMessageHandler([&](const QString& m) { shown << m; });
    for (const QString& setting : {QString::fromUtf8(fifo), QStringLiteral("/dev/zero"),
                                   QString::fromUtf8(fifo).replace(".sbl", ".mdb")}) {
        SCOPED_TRACE(setting.toStdString());
        if (setting.endsWith(".mdb"))
            ASSERT_EQ(::mkfifo(QFile::encodeName(setting).constData(), 0600), 0);
        CSblLib lib;
        shown.clear();
        EXPECT_EQ(lib.OpenSblSource(setting, 1), 0);
        EXPECT_EQ(lib.IsConnected(), 0);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains("not a plain file")) << shown[0].toStdString();
    }
    CSblLib lib;
    EXPECT_EQ(lib.OpenSblFile(fifo.constData()), 0);
    EXPECT_EQ(lib.LastError(), "not a plain file");
    EXPECT_EQ(lib.OpenSblFile("/dev/zero"), 0);
    CSblLib::SetMessageHandler({});
}

