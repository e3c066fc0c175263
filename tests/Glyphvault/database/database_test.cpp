// Loading symbol libraries from databases: SQLite files read through the SQLite ODBC driver.
#include "GlyphTestUtil.h"
#include "SblDatabase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace gvtest;

namespace {

// Collects the library's messages while it lives. The handler is shared by all libraries and holds
// a pointer to this object, so the object must stay where it was built, and the destructor has to
// remove the handler before the list goes away.
struct Messages {
    Messages() {
        CSblLib::SetMessageHandler([this](const QString& m) { list << m; });
    }
    ~Messages() { CSblLib::SetMessageHandler(nullptr); }
    QStringList list;
};

// Packs the numbers as 32-bit little-endian integers, x and y in turn. Six numbers make 24 bytes,
// which is three points.
QByteArray Points(std::initializer_list<int> xy) {
    QByteArray a;
    for (int v : xy) {
        char b[4];
        qToLittleEndian<qint32>(v, b);
        a.append(b, 4);
    }
    return a;
}

// A SQLite database file with the tables of one symbol set.
class SymbolDb {
public:
    // sqlite3_open creates a file that does not exist yet. The check is an EXPECT because gtest's
    // ASSERT macros return from the function and cannot be used in a constructor.
    SymbolDb(const QTemporaryDir& dir, const char* name, const char* prefix = "") : m_prefix(prefix) {
        m_path = dir.filePath(QString::fromLatin1(name)).toUtf8();
        EXPECT_EQ(sqlite3_open(m_path.constData(), &m_db), SQLITE_OK);
    }
    ~SymbolDb() { sqlite3_close(m_db); }

    // Table names of the set: "symbol_table" is "line_table" in the line set, the others
    // take the prefix.
    QByteArray T(const char* table) const {
        // With the prefix "line", "grid_table" becomes "linegrid_table", but "symbol_table"
        // becomes "line_table" and not "linesymbol_table". Without a prefix the names stay as they
        // are.
        if (m_prefix.isEmpty()) return table;
        if (QByteArray(table) == "symbol_table") return m_prefix + "_table";
        return m_prefix + table;
    }

    // Runs one statement and reports a failure together with its SQL. The test goes on after a
    // failure, so a later check may fail as a result of it.
    void Exec(const QByteArray& sql) {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << " in "
                                                                                          << sql.constData();
        // The message is allocated by SQLite and must be released by it; on success the pointer is
        // null, which sqlite3_free accepts.
        sqlite3_free(err);
    }

    // Each flag leaves out one table, so that a test can check what happens without it or create
    // its own variant with other columns.
    void CreateTables(bool symbols = true, bool grid = true, bool vector = true, bool poly = true) {
        if (symbols)
            Exec("CREATE TABLE " + T("symbol_table") +
                 " (symbol_id INTEGER, symbol_name TEXT, symbol_type TEXT, is_vector INTEGER, archor_x INTEGER,"
                 " note TEXT)");
        if (grid) Exec("CREATE TABLE " + T("grid_table") + " (symbol_id INTEGER, image BLOB)");
        if (vector)
            Exec("CREATE TABLE " + T("vector_table") +
                 " (symbol_id INTEGER, graph_type INTEGER, is_fill INTEGER, edge_width INTEGER, edge_type INTEGER,"
                 " fill_type INTEGER, edge_color INTEGER, fill_color INTEGER, lefttop_x INTEGER, lefttop_y INTEGER,"
                 " rightbottom_x INTEGER, rightbottom_y INTEGER, graph_order INTEGER)");
        if (poly)
            Exec("CREATE TABLE " + T("poly_table") +
                 " (symbol_id INTEGER, graph_order INTEGER, graph_num INTEGER, polygon BLOB)");
    }

    // The arguments are pasted in as SQL, so text needs its own quotes, as in "'zero'", and "NULL"
    // gives a real null. The last value fills the note column, which shows that an extra column
    // does not disturb a load.
    void Symbol(const QByteArray& id, const QByteArray& name, const QByteArray& type, const QByteArray& kind,
                const QByteArray& anchor) {
        Exec("INSERT INTO " + T("symbol_table") + " VALUES (" + id + ", " + name + ", " + type + ", " + kind + ", " +
             anchor + ", 'ignored')");
    }

    // Edge type 0 and fill type 5 are fixed; PointSymbolSet checks for that 5. The order argument
    // comes early here but goes into the last column.
    void Glyph(int id, int type, int order, int l = 0, int t = 100, int r = 200, int b = 100, int fill = 0,
               int width = 1, unsigned edge = 0xFF0000, unsigned fillColor = 0x00FF00) {
        // Each arg call replaces the lowest placeholder left, so the chain must follow the
        // numbering. The colours are cast to int to be written as plain decimals.
        Exec("INSERT INTO " + T("vector_table") + QStringLiteral(" VALUES (%1, %2, %3, %4, 0, 5, %5, %6, %7, %8, %9, %10, %11)")
                                                      .arg(id).arg(type).arg(fill).arg(width)
                                                      .arg(static_cast<int>(edge)).arg(static_cast<int>(fillColor))
                                                      .arg(l).arg(t).arg(r).arg(b).arg(order).toUtf8());
    }

    // Runs an insert with one parameter. A null pointer stores SQL NULL, which differs from a
    // pointer to an empty array. A failed prepare leaves only this helper, not the calling test.
    void Blob(const QByteArray& sqlWithParam, const QByteArray* blob) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, sqlWithParam.constData(), -1, &st, nullptr), SQLITE_OK);
        if (blob)
            sqlite3_bind_blob(st, 1, blob->constData(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, 1);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        // A statement left open would make sqlite3_close in the destructor refuse with
        // SQLITE_BUSY.
        sqlite3_finalize(st);
    }

    void Image(int id, const QByteArray* bmp) {
        Blob("INSERT INTO " + T("grid_table") + " VALUES (" + QByteArray::number(id) + ", ?)", bmp);
    }

    // The count is passed as SQL text apart from the points, so that a test can make the two
    // disagree or store "NULL" or a negative number.
    void Poly(int id, int order, const QByteArray& num, const QByteArray* pts) {
        Blob("INSERT INTO " + T("poly_table") + " VALUES (" + QByteArray::number(id) + ", " +
                 QByteArray::number(order) + ", " + num + ", ?)",
             pts);
    }

    // The driver may be a registered name or the path of the driver library, as ODBC accepts both
    // after "Driver=".
    QByteArray Connection(const char* driver) const {
        return QByteArray("Driver=") + driver + ";Database=" + m_path + ";";
    }

    QByteArray m_path;

private:
    QByteArray m_prefix;
    sqlite3* m_db = nullptr;
};

// The SQLite ODBC driver: by its registered name, or by the library path when it is not
// registered.
QByteArray Driver(const QTemporaryDir& dir) {
    // Only a driver that worked is remembered for the whole test run. When none opens, the result
    // stays empty and every later test probes again in its own folder.
    static QByteArray chosen;
    if (!chosen.isEmpty()) return chosen;
    SymbolDb probe(dir, "probe.db");
    // SQLite writes the file on the first change, so creating a table makes sure that there is a
    // real database to connect to.
    probe.Exec("CREATE TABLE t (a INTEGER)");
    // The first candidate that opens wins, so a registered driver is preferred to the library
    // path.
    for (const char* d : {"SQLite3", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"}) {
        auto c = SblMakeOdbcConnection(probe.Connection(d));
        QString err;
        if (c->Open(err)) {
            chosen = d;
            break;
        }
    }
    return chosen;
}

// gtest builds a new fixture for each test, so every test has its own folder and an empty message
// list. The databases can therefore use fixed file names.
class SblDatabase : public ::testing::Test {
protected:
    // A skip or failed assertion here keeps the test body from running, so the bodies can rely on
    // a non-empty driver.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        driver = Driver(dir);
        if (driver.isEmpty()) GTEST_SKIP() << "The SQLite ODBC driver is not installed";
    }
    // Kind 0 reads the tables without a prefix, kind 1 those of the "line" set.
    int Open(CSblLib& lib, const SymbolDb& db, SBLDBTYPE kind = 0) {
        return lib.OpenSblODBC(db.Connection(driver.constData()).constData(), kind);
    }
    // A small valid point-symbol database.
    void FillBasic(SymbolDb& db) {
        // Gives one vector symbol with id 0 and one glyph of type 1 at order 1. Tests that add a
        // damaged row for symbol 0 build on this.
        db.CreateTables();
        db.Symbol("0", "'zero'", "'v'", "0", "100");
        db.Glyph(0, 1, 1);
    }
    QTemporaryDir dir;
    QByteArray driver;
    Messages messages;
};

}  // namespace

// Checks the connection layer by itself, without a library: table lookup, reading rows and
// reporting errors.
TEST_F(SblDatabase, TableAccessThroughOdbc) {
    SymbolDb db(dir, "access.db");
    db.CreateTables();
    db.Symbol("1", "'name'", "NULL", "0", "7");
    auto c = SblMakeOdbcConnection(db.Connection(driver.constData()));
    QString err;
    ASSERT_TRUE(c->Open(err)) << err.toStdString();
    EXPECT_EQ(c->TableExist("symbol_table", err), 1);
    // Table names match whatever their case, and so do column names, as the ARCHOR_X lookup below
    // shows.
    EXPECT_EQ(c->TableExist("SYMBOL_TABLE", err), 1);
    EXPECT_EQ(c->TableExist("symbolXtable", err), 0);  // "_" is no wildcard here
    EXPECT_EQ(c->TableExist("line_table", err), 0);
    CSblDbTable t;
    ASSERT_TRUE(c->ReadTable("symbol_table", t, err)) << err.toStdString();
    ASSERT_EQ(t.rows.size(), 1u);
    ASSERT_GE(t.Column("ARCHOR_X"), 0);
    int v = 0;
    EXPECT_TRUE(t.rows[0][static_cast<std::size_t>(t.Column("archor_x"))].ToInt32(v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(t.rows[0][static_cast<std::size_t>(t.Column("symbol_name"))].bytes, "name");
    // A database NULL arrives as its own kind, so it can be told from an empty text.
    EXPECT_EQ(t.rows[0][static_cast<std::size_t>(t.Column("symbol_type"))].kind, CSblDbValue::Null);
    EXPECT_FALSE(c->ReadTable("no_such_table", t, err));
    EXPECT_FALSE(err.isEmpty());
}

// Loads one symbol of each kind from a full set of tables, then checks the glyph order, the point
// counts and the drawing result.
TEST_F(SblDatabase, PointSymbolSet) {
    SymbolDb db(dir, "points.db");
    db.CreateTables();
    // CreateTables does not make this table and the other tests load without it. Here it exists
    // with an unrelated column, which must not stop the load either.
    db.Exec("CREATE TABLE type_table (x INTEGER)");
    const QByteArray bmp = MakeBmp();
    db.Symbol("0", "'raster'", "'img'", "1", "60");
    db.Image(0, &bmp);
    db.Symbol("1", "'vector'", "'v'", "0", "100");
    // Glyph rows out of order; types 3, 4 and 12 make no glyph.
    db.Glyph(1, 7, 3);
    db.Glyph(1, 4, 0);
    db.Glyph(1, 2, 2, 10, 20, 30, 40, 1, 2, 0x0000FF, 0x00FF00);
    db.Glyph(1, 12, 5);
    db.Glyph(1, 6, 1);
    db.Glyph(1, 3, 4);
    db.Glyph(1, 9, 6);
    // This glyph has no row in poly_table but is still expected in the result, as the CCurve at
    // the end.
    db.Glyph(1, 8, 7);
    const QByteArray three = Points({1, 2, 3, 4, 5, 6});
    const QByteArray six = Points({0, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0});
    db.Poly(1, 1, "5", &three);  // 24 bytes for 5 points: 3 points
    db.Poly(1, 3, "5", &six);    // 48 bytes for 5 points: 5 points
    // The blob holds six points but the count says four, so four are taken: the smaller number
    // wins in both directions.
    db.Poly(1, 6, "4", &six);
    db.Symbol("2", "'odd kind'", "'v'", "2", "0");

    CSblLib lib;
    ASSERT_EQ(Open(lib, db), 1) << messages.list.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(messages.list.isEmpty());
    EXPECT_EQ(lib.IsConnected(), 1);
    EXPECT_EQ(lib.GetSblCount(), 3);

    QPoint anchor;
    ASSERT_EQ(lib.GetSblAnchor(0, anchor), 1);
    // The single archor_x column supplies both coordinates, so 60 becomes (60, 60).
    EXPECT_EQ(anchor, QPoint(60, 60));
    STYPE kind = -1;
    EXPECT_EQ(lib.GetSblType(0, kind), 1);
    EXPECT_EQ(kind, 1);
    const auto* raster = dynamic_cast<const CRaster*>(lib.FindSymbol(0));
    ASSERT_TRUE(raster);
    // The pixels of an 8-bit BMP with 256 colours start after 14 + 40 + 1024 = 1078 bytes, and the
    // rest of the file must come through unchanged.
    EXPECT_EQ(raster->dib.Bits(), bmp.mid(1078));

    const auto* sum = dynamic_cast<const CSummary*>(lib.FindSymbol(1));
    ASSERT_TRUE(sum);
    ASSERT_EQ(sum->glyphs.size(), 5u);
    // Sorted by graph_order the rows have types 4, 6, 2, 7, 3, 12, 9, 8. Dropping 4, 3 and 12
    // leaves this list.
    const int types[] = {6, 2, 7, 9, 8};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sum->glyphs[i]->graph_type, types[i]) << i;
    const auto& poly6 = static_cast<const CPolygon&>(*sum->glyphs[0]);
    // 24 bytes at 8 bytes a point hold three points, although the row asks for five.
    EXPECT_EQ(poly6.graph_num, 3);
    EXPECT_EQ(poly6.points[2], QPoint(5, 6));
    EXPECT_EQ(static_cast<const CPolygon&>(*sum->glyphs[2]).graph_num, 5);
    EXPECT_EQ(static_cast<const CPolygon&>(*sum->glyphs[3]).graph_num, 4);
    // Types 9 and 8 get classes of their own, so the class name is checked besides the type
    // number.
    EXPECT_STREQ(sum->glyphs[3]->GetClassName(), "CBezier");
    EXPECT_STREQ(sum->glyphs[4]->GetClassName(), "CCurve");
    const CGlyph& rect = *sum->glyphs[1];
    EXPECT_STREQ(rect.GetClassName(), "CRectangle");
    EXPECT_EQ(rect.rect, (CRect{10, 20, 30, 40}));
    EXPECT_EQ(rect.is_fill, 1);
    EXPECT_EQ(rect.edge_width, 2);
    EXPECT_EQ(rect.edge_color, 0x0000FFu);
    EXPECT_EQ(rect.fill_color, 0x00FF00u);
    EXPECT_EQ(rect.fill_type, 5);

    // Kind 2 is a vector symbol that keeps its kind and cannot be drawn along a line.
    EXPECT_EQ(lib.GetSblType(2, kind), 1);
    EXPECT_EQ(kind, 2);
    QImage img(50, 50, QImage::Format_RGB32);
    QPainter p(&img);
    const QPoint line[] = {{0, 10}, {40, 10}};
    // The same line is drawn with both symbols, so the 0 here comes from the symbol's kind and not
    // from the line or the scale.
    EXPECT_EQ(lib.DrawSblLine(2, &p, line, 2, 2.0f, 2.0f), 0);
    EXPECT_EQ(lib.DrawSblLine(1, &p, line, 2, 2.0f, 2.0f), 1);
}

// Loads the prefixed tables with kind 1, then opens the same file with kind 0 to show that the two
// sets are not mixed up.
TEST_F(SblDatabase, LineSymbolSet) {
    SymbolDb db(dir, "lines.db", "line");
    db.CreateTables();
    db.Symbol("4", "'dash'", "'l'", "0", "100");
    db.Glyph(4, 1, 0);
    CSblLib lib;
    ASSERT_EQ(Open(lib, db, 1), 1) << messages.list.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(lib.GetSblCount(), 1);
    // The point-symbol tables are not there.
    EXPECT_EQ(Open(lib, db, 0), 0);
    // back() on an empty list is undefined, so this has to be an ASSERT and not an EXPECT.
    ASSERT_FALSE(messages.list.isEmpty());
    EXPECT_EQ(messages.list.back(), CSblLib::MsgTableMissing("symbol_table"));
}

// NULL in the optional columns must not end the load: text reads as empty, numbers as 0, and a
// missing blob gives no image or no points.
TEST_F(SblDatabase, NullValues) {
    SymbolDb db(dir, "nulls.db");
    db.CreateTables();
    db.Symbol("0", "NULL", "NULL", "1", "NULL");
    db.Image(0, nullptr);
    db.Symbol("1", "'v'", "NULL", "0", "NULL");
    // Only the symbol id and the glyph type are set; the other eleven columns, graph_order among
    // them, are NULL.
    db.Exec("INSERT INTO vector_table VALUES (1, 6, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    db.Poly(1, 0, "NULL", nullptr);
    CSblLib lib;
    ASSERT_EQ(Open(lib, db), 1) << messages.list.join(QStringLiteral("; ")).toStdString();
    ASSERT_EQ(lib.GetSblCount(), 2);
    // The start value shows that the call really writes an empty name; a failed lookup would leave
    // "x" in place.
    QByteArray name = "x";
    EXPECT_EQ(lib.GetSblName(0, name), 1);
    EXPECT_TRUE(name.isEmpty());
    QPoint anchor;
    lib.GetSblAnchor(0, anchor);
    EXPECT_EQ(anchor, QPoint(0, 0));
    EXPECT_TRUE(static_cast<const CRaster*>(lib.FindSymbol(0))->dib.IsEmpty());
    const auto* sum = static_cast<const CSummary*>(lib.FindSymbol(1));
    ASSERT_EQ(sum->glyphs.size(), 1u);
    EXPECT_EQ(static_cast<const CPolygon&>(*sum->glyphs[0]).graph_num, 0);
}

// Damage inside a blob costs only that image or those points. The symbol stays, and the load goes
// on to the next one.
TEST_F(SblDatabase, BadImagesAndPointListsKeepTheSymbols) {
    SymbolDb db(dir, "damaged.db");
    db.CreateTables();
    const QByteArray notBmp = "XX not an image";
    // 600 bytes end inside the colour table, which runs from byte 54 to 1078, so not one pixel is
    // left.
    const QByteArray shortBmp = MakeBmp().left(600);
    // Two whole points take 16 bytes and five stray bytes follow. With a count of 9 this must give
    // two points, the tail being dropped.
    const QByteArray odd = Points({1, 1, 2, 2}) + "\x07\x07\x07\x07\x07";  // 21 bytes
    db.Symbol("0", "'no image row'", "''", "1", "0");
    db.Symbol("1", "'bad image'", "''", "1", "0");
    db.Image(1, &notBmp);
    db.Symbol("2", "'short image'", "''", "1", "0");
    db.Image(2, &shortBmp);
    db.Symbol("3", "'odd points'", "''", "0", "0");
    db.Glyph(3, 7, 0);
    db.Poly(3, 0, "9", &odd);
    db.Glyph(3, 6, 1);  // no point-list row at all
    db.Glyph(3, 7, 2);
    // A negative count gives no points, even though the blob holds two.
    db.Poly(3, 2, "-4", &odd);
    // This symbol comes after all the damaged ones, so the count of 5 below shows that the load
    // ran to the end.
    db.Symbol("4", "'last'", "''", "0", "0");
    CSblLib lib;
    ASSERT_EQ(Open(lib, db), 1);
    EXPECT_EQ(lib.IsConnected(), 1);
    ASSERT_EQ(lib.GetSblCount(), 5);
    for (int id : {0, 1, 2}) EXPECT_TRUE(static_cast<const CRaster*>(lib.FindSymbol(id))->dib.IsEmpty()) << id;
    const auto* sum = static_cast<const CSummary*>(lib.FindSymbol(3));
    ASSERT_EQ(sum->glyphs.size(), 3u);
    EXPECT_EQ(static_cast<const CPolygon&>(*sum->glyphs[0]).graph_num, 2);
    EXPECT_EQ(static_cast<const CPolygon&>(*sum->glyphs[1]).graph_num, 0);
    EXPECT_EQ(static_cast<const CPolygon&>(*sum->glyphs[2]).graph_num, 0);
}

// Runs several opens on one library, so each step starts from the state the last one left. The
// symbols survive a failed open, but the earlier connection does not.
TEST_F(SblDatabase, FailuresAndTheConnectedState) {
    SymbolDb good(dir, "good.db");
    FillBasic(good);
    SymbolDb other(dir, "other.db");
    other.CreateTables();
    other.Symbol("7", "'seven'", "''", "0", "0");
    other.Symbol("8", "'eight'", "''", "0", "0");
    SymbolDb noPoly(dir, "nopoly.db");
    noPoly.CreateTables(true, true, true, false);
    // An id that is no number (in a text column), a glyph order beyond 32 bits.
    SymbolDb badRow(dir, "badrow.db");
    // Leaves symbol_table out so that it can be created below with a text id; SQLite would
    // otherwise give the column integer affinity.
    badRow.CreateTables(false);
    badRow.Exec("CREATE TABLE symbol_table (symbol_id TEXT, symbol_name TEXT, symbol_type TEXT, is_vector INTEGER,"
                " archor_x INTEGER)");
    badRow.Exec("INSERT INTO symbol_table VALUES ('1', 'fine', '', 0, 0)");
    badRow.Exec("INSERT INTO symbol_table VALUES ('abc', 'bad id', '', 0, 0)");
    SymbolDb badOrder(dir, "badorder.db");
    FillBasic(badOrder);
    // 5000000000 is above 2147483647, the largest 32-bit signed value, while SQLite itself stores
    // it without trouble.
    badOrder.Exec("INSERT INTO vector_table VALUES (0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5000000000)");

    CSblLib lib;
    // A data source that cannot be reached: its message, nothing changes; a later open works.
    EXPECT_EQ(lib.OpenSblODBC("Driver=NoSuchDriverAtAll;Database=/nowhere", 0), 0);
    EXPECT_EQ(messages.list.size(), 1);
    // Nothing had been opened before, so the library is as unconnected as when it was built.
    EXPECT_EQ(lib.IsConnected(), 0);
    ASSERT_EQ(Open(lib, good), 1);
    EXPECT_EQ(lib.GetSblCount(), 1);

    // A second open replaces every symbol.
    ASSERT_EQ(Open(lib, other), 1);
    EXPECT_EQ(lib.GetSblCount(), 2);
    QByteArray name;
    // Symbol 0 came from the first database; the second holds only 7 and 8, so finding it would
    // mean that the two were merged.
    EXPECT_EQ(lib.GetSblName(0, name), 0);

    // A missing table: its message, the symbols stay, and closing the earlier connection
    // leaves the library not connected.
    messages.list.clear();
    // The tables of this database have no rows, so no glyph needs a point list. The missing table
    // alone is enough to fail.
    EXPECT_EQ(Open(lib, noPoly), 0);
    EXPECT_EQ(messages.list.back(), CSblLib::MsgTableMissing("poly_table"));
    EXPECT_EQ(lib.GetSblCount(), 2);
    EXPECT_EQ(lib.IsConnected(), 0);

    // A value that cannot be read ends the load: failure, the loaded symbols stay, and the
    // earlier connection closed for it leaves the library not connected.
    for (SymbolDb* db : {&badRow, &badOrder}) {
        // The good database is opened again on each round, because the failure before it left the
        // library not connected. Without this, the check for 0 below would prove nothing.
        ASSERT_EQ(Open(lib, good), 1);
        const long before = lib.GetSblCount();
        messages.list.clear();
        EXPECT_EQ(Open(lib, *db), 0);
        // One failed load gives exactly one message, not one for each row or table.
        EXPECT_EQ(messages.list.size(), 1);
        EXPECT_EQ(lib.GetSblCount(), before);
        EXPECT_EQ(lib.IsConnected(), 0);
    }

    // A symbol table without the anchor column cannot be read either.
    SymbolDb noAnchor(dir, "noanchor.db");
    noAnchor.CreateTables(false);
    noAnchor.Exec("CREATE TABLE symbol_table (symbol_id INTEGER, symbol_name TEXT, symbol_type TEXT, is_vector INTEGER)");
    ASSERT_EQ(Open(lib, good), 1);
    const long before = lib.GetSblCount();
    EXPECT_EQ(Open(lib, noAnchor), 0);
    // The message must name the missing column, so that a user can see what the table lacks.
    EXPECT_TRUE(messages.list.back().contains(QStringLiteral("archor_x")));
    EXPECT_EQ(lib.GetSblCount(), before);
}

// A setting can hold a connection string instead of a file path. Kind 1 goes with the "line"
// prefix, so the line tables are the ones read.
TEST_F(SblDatabase, OpenFromSettingUsesConnectionStrings) {
    SymbolDb db(dir, "setting.db", "line");
    db.CreateTables();
    db.Symbol("0", "'l'", "''", "0", "100");
    CSblLib lib;
    EXPECT_EQ(lib.OpenSblSource(QString::fromUtf8(db.Connection(driver.constData())), 1), 1);
    EXPECT_EQ(lib.GetSblCount(), 1);
}

namespace {

// An image table that cannot serve the raster symbols ends the load at the first raster symbol:
// its message, failure, and that symbol is not taken; the library keeps what it had.
TEST_F(SblDatabase, AnImageTableErrorEndsTheLoadAndDropsTheSymbol) {
    SymbolDb good(dir, "good2.db");
    FillBasic(good);
    SymbolDb noImage(dir, "noimagecolumn.db");
    // The second flag leaves out grid_table, which is created below with its blob column named
    // "picture" instead of "image".
    noImage.CreateTables(true, false);
    noImage.Exec("CREATE TABLE grid_table (symbol_id INTEGER, picture BLOB)");
    // The raster symbol stands between two vector ones, so the checks cover the symbol that fails
    // and the one after it. A missing image row leaves a raster symbol empty, as
    // BadImagesAndPointListsKeepTheSymbols shows, whereas a missing image column ends the load.
    noImage.Symbol("5", "'vector first'", "''", "0", "0");
    noImage.Symbol("6", "'raster'", "''", "1", "0");
    noImage.Symbol("7", "'after'", "''", "0", "0");
    CSblLib lib;
    ASSERT_EQ(Open(lib, good), 1);
    const long before = lib.GetSblCount();
    messages.list.clear();
    EXPECT_EQ(Open(lib, noImage), 0);
    ASSERT_EQ(messages.list.size(), 1);
    EXPECT_TRUE(messages.list[0].contains(QStringLiteral("grid_table"))) << messages.list[0].toStdString();
    EXPECT_EQ(lib.FindSymbol(6), nullptr);
    EXPECT_EQ(lib.FindSymbol(7), nullptr);
    // The count is still that of the first database: symbol 5, read before the error, is not added
    // to it.
    EXPECT_EQ(lib.GetSblCount(), before);
}

}  // namespace
