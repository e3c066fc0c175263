// Access databases through libmdb: the shared sample files, and the file-name check.
#include "SblDatabase.h"
#include "SblLib.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Collects the messages of CSblLib while it lives. The handler captures this, so the object must
// stay put and outlive the handler; the destructor takes the handler away before list is gone.
// Tests declare it ahead of their CSblLib, so the library is destroyed first.
struct Messages {
    Messages() {
        CSblLib::SetMessageHandler([this](const QString& m) { list << m; });
    }
    ~Messages() { CSblLib::SetMessageHandler(nullptr); }
    QStringList list;
};

// The environment variable wins over the path compiled in, and an empty value counts as unset. The
// path is only joined, not checked, so callers test that the file exists.
QString Fixture(const char* name) {
    QString dir = qEnvironmentVariable("TESSARON_FIXTURES_DIR");
    if (dir.isEmpty()) dir = QStringLiteral(TESSARON_FIXTURES_DIR);
    return QDir(dir).filePath(QString::fromLatin1(name));
}

}  // namespace

TEST(SblMdb, FileNameMustEndInLowerCaseMdb) {
    Messages messages;
    CSblLib lib;
    // Wrong case, no suffix, a longer suffix, and .mdb in a directory name only.
    for (const char* path : {"/tmp/symbols.MDB", "/tmp/symbols", "/tmp/symbols.mdbx", "/tmp/a.mdb/x"}) {
        messages.list.clear();
        EXPECT_EQ(lib.OpenSblMdbFile(path), 0) << path;
        // Stops the test before list[0] is read from an empty list.
        ASSERT_EQ(messages.list.size(), 1) << path;
        EXPECT_EQ(messages.list[0], CSblLib::MsgOnlyAccess());
    }
    EXPECT_EQ(lib.IsConnected(), 0);
}

TEST(SblMdb, FilesThatAreNoDatabase) {
    QTemporaryDir dir;
    Messages messages;
    CSblLib lib;
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {{"empty.mdb", QByteArray()},
                 {"zeros.mdb", QByteArray(8192, '\0')},
                 {"text.mdb", QByteArray(5000, 'a')},
                 {"truncated.mdb", QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x00\x00\x00\x00", 24)}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.data);
        // Closing flushes the data to disk before the library opens the same path.
        f.close();
        messages.list.clear();
        EXPECT_EQ(lib.OpenSblMdbFile(path.toUtf8().constData()), 0) << c.name;
        EXPECT_FALSE(messages.list.isEmpty()) << c.name;
        EXPECT_EQ(lib.IsConnected(), 0);
    }
}

TEST(SblMdb, ReadsTextAndOleColumnsOfNwind) {
    const QString path = Fixture("mdb/nwind.mdb");
    if (!QFileInfo::exists(path)) GTEST_SKIP() << "fixture folder absent: " << path.toStdString();
    auto c = SblMakeMdbConnection(path.toUtf8());
    QString err;
    ASSERT_TRUE(c->Open(err)) << err.toStdString();
    EXPECT_EQ(c->TableExist("Categories", err), 1);
    // Table names match without regard to case.
    EXPECT_EQ(c->TableExist("categories", err), 1);
    EXPECT_EQ(c->TableExist("symbol_table", err), 0);

    CSblDbTable t;
    ASSERT_TRUE(c->ReadTable("Categories", t, err)) << err.toStdString();
    const int name = t.Column("CategoryName");
    const int picture = t.Column("Picture");
    const int id = t.Column("CategoryID");
    // A negative index would turn into a huge one in the casts to size_t below.
    ASSERT_GE(name, 0);
    ASSERT_GE(picture, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(t.rows.size(), 8u);
    EXPECT_EQ(t.rows[0][static_cast<std::size_t>(name)].bytes, "Beverages");
    // Starts at 0 so that the 1 expected below can only come from the conversion.
    int first = 0;
    EXPECT_TRUE(t.rows[0][static_cast<std::size_t>(id)].ToInt32(first));
    EXPECT_EQ(first, 1);
    const CSblDbValue& pic = t.rows[0][static_cast<std::size_t>(picture)];
    EXPECT_EQ(pic.kind, CSblDbValue::Blob);
    EXPECT_GT(pic.bytes.size(), 1000);
    // The OLE picture of a category embeds a bitmap.
    EXPECT_GE(pic.bytes.indexOf("BM"), 0);

    CSblDbTable customers;
    ASSERT_TRUE(c->ReadTable("Customers", customers, err)) << err.toStdString();
    EXPECT_GT(customers.rows.size(), 50u);
    EXPECT_GE(customers.Column("CompanyName"), 0);
    // Reading into t again means that pic, a reference into its rows, must not be used after this.
    EXPECT_FALSE(c->ReadTable("symbol_table", t, err));
}

TEST(SblMdb, SampleDatabasesAreRefusedAsSymbolLibraries) {
    for (const char* name : {"mdb/nwind.mdb", "mdb/datetest.mdb"}) {
        const QString path = Fixture(name);
        // The skip leaves the whole test, not just this round of the loop.
        if (!QFileInfo::exists(path)) GTEST_SKIP() << "fixture folder absent: " << path.toStdString();
        Messages messages;
        CSblLib lib;
        EXPECT_EQ(lib.OpenSblMdbFile(path.toUtf8().constData()), 0) << name;
        ASSERT_FALSE(messages.list.isEmpty()) << name;
        // Only the last message is compared, so others may come before it.
        EXPECT_EQ(messages.list.back(), CSblLib::MsgTableMissing("symbol_table")) << name;
        EXPECT_EQ(lib.IsConnected(), 0);
        // Through the setting-driven open as well.
        messages.list.clear();
        EXPECT_EQ(lib.OpenSblSource(path, 0), 0);
        EXPECT_EQ(messages.list.back(), CSblLib::MsgTableMissing("symbol_table"));
    }
}
