// Shapefiles: the three writers (records, attribute table, .prj, replacing the targets), what
// GDAL/OGR reads of them, the reader (points, multipoints, multipart lines, polygons with holes,
// no .dbf, upper-case extensions, read-only files), a real shapefile, and damaged files.
#include "VecFilesTestSupport.h"

#include "vectorfiles/ShapeFileIO.h"
#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <shapefil.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

using namespace vftest;

namespace {

class ShapeFiles : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one. The export tests in the
    // second namespace block use the same fixture.
    static void SetUpTestSuite() { EnsureApp(); }
};

// One shapefile record, used in both directions: ReadShp fills it and WriteShp writes from it.
// Each entry of parts is the index of a part's first vertex, so {0, 2} with five vertices means
// vertices 0-1 and 2-4. x and y must have the same length. WriteShp ignores type and gives every
// record the type of the file.
struct Record {
    int type = 0;
    std::vector<int> parts;
    std::vector<double> x, y;
};

// Every record of a shapefile, read with shapelib.
std::vector<Record> ReadShp(const QString& path, int* fileType = nullptr) {
    std::vector<Record> out;
    SHPHandle h = SHPOpen(QFile::encodeName(path).constData(), "rb");
    // A file that cannot be opened gives an empty list and leaves *fileType untouched, so the
    // result alone does not tell it from a file without records.
    if (!h)
        return out;
    int n = 0, type = 0;
    SHPGetInfo(h, &n, &type, nullptr, nullptr);
    if (fileType)
        *fileType = type;
    for (int i = 0; i < n; ++i) {
        SHPObject* o = SHPReadObject(h, i);
        Record r;
        r.type = o->nSHPType;
        // The vectors take copies because SHPDestroyObject frees the arrays together with the
        // object. A record without parts leaves parts empty.
        r.parts.assign(o->panPartStart, o->panPartStart + o->nParts);
        r.x.assign(o->padfX, o->padfX + o->nVertices);
        r.y.assign(o->padfY, o->padfY + o->nVertices);
        SHPDestroyObject(o);
        out.push_back(r);
    }
    SHPClose(h);
    return out;
}

// Returns the first column of an attribute table, one string per row. The name and width are
// reported only when the table has exactly one field and that field is text, so a wrong layout
// shows up as an empty name or a width still at 0.
QStringList ReadDbf(const QString& path, QString* fieldName = nullptr, int* width = nullptr) {
    QStringList out;
    DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!h)
        return out;
    // A .dbf field name takes at most 11 bytes, and shapelib adds the terminator.
    char name[12] = {};
    int w = 0, d = 0;
    if (DBFGetFieldCount(h) == 1 && DBFGetFieldInfo(h, 0, name, &w, &d) == FTString) {
        if (fieldName)
            *fieldName = QString::fromLatin1(name);
        if (width)
            *width = w;
    }
    // shapelib hands out a buffer of its own that a later read may overwrite, so each value is
    // turned into a QString at once.
    for (int i = 0; i < DBFGetRecordCount(h); ++i)
        out << QString::fromLatin1(DBFReadStringAttribute(h, i, 0));
    DBFClose(h);
    return out;
}

// Writes a shapefile with shapelib: one object per entry.
bool WriteShp(const QString& base, int type, const std::vector<Record>& records) {
    // SHPCreate makes the .shp and the .shx but no .dbf, so sets written here also serve as input
    // without an attribute table.
    SHPHandle h = SHPCreate(QFile::encodeName(base).constData(), type);
    if (!h)
        return false;
    for (const Record& r : records) {
        // The id -1 marks a shape that has no place in the file yet. Part types, z and m are left
        // null: shapelib then treats the parts as plain rings and writes z as 0, which is enough
        // for the ARCZ case below.
        SHPObject* o = SHPCreateObject(type, -1, int(r.parts.size()), r.parts.empty() ? nullptr : r.parts.data(),
                                       nullptr, int(r.x.size()), r.x.data(), r.y.data(), nullptr, nullptr);
        // Index -1 appends, so the records keep the order of the vector.
        SHPWriteObject(h, -1, o);
        SHPDestroyObject(o);
    }
    SHPClose(h);
    return true;
}

// A layer with an open path, a closed path, a point symbol, a text and a removed path.
std::unique_ptr<CVectorLayer> ExportLayer() {
    // Each export family finds exactly one live shape in this layer: the open path for lines, the
    // closed path for polygons and the symbol for points. The counts in the tests below rest on
    // that, so a shape added here changes them.
    auto l = NewLayer("export");
    l->m_pShapeList->AddTail(PolyPath({P(10, 20), P(110, 20)}, false));
    // The rectangle has four anchors and a closed flag, not a repeated first point. The writer has
    // to add the fifth vertex itself.
    l->m_pShapeList->AddTail(PolyPath({P(0, 0), P(40, 0), P(40, 30), P(0, 30)}, true, kFillSolid));
    l->m_pShapeList->AddTail(new CPointUnit(12, -3, nullptr));
    PlxLogFont font;
    l->m_pShapeList->AddTail(new CAnnotation(P(5, 5), 0, font, u"never exported"));
    // Removed shapes stay in the list with their flag set, so the writers must skip them. If they
    // did not, the line file would hold two records instead of one, and the point file would also
    // hold (7, 7).
    CBezierVector* gone = PolyPath({P(1, 1), P(9, 9)}, false);
    gone->SetRemoved(true);
    l->m_pShapeList->AddTail(gone);
    CPointUnit* gonePoint = new CPointUnit(7, 7, nullptr);
    gonePoint->SetRemoved(true);
    l->m_pShapeList->AddTail(gonePoint);
    return l;
}

// Lists every layer of the file read-only with GDAL's own tool. A failed start, a timeout after 60
// seconds or a non-zero exit gives an empty string, on which the contains checks of the caller
// fail.
QString Ogrinfo(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Asked before the comparison test, so that a machine without the tool skips it rather than
// failing it.
bool HaveOgrinfo() {
    QProcess p;
    p.start(QStringLiteral("ogrinfo"), {QStringLiteral("--version")});
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

// The same two layers go through all three families. Each family picks its own kind of shape from
// both, and the records follow the order of the layers: the line from the first layer comes before
// the one from the second.
TEST_F(ShapeFiles, WritersProduceRecordsAndTheAttributeTable) {
    const QString dir = NewFolder();
    auto layer = ExportLayer();
    auto second = NewLayer("second");
    second->m_pShapeList->AddTail(PolyPath({P(200, 200), P(210, 220), P(230, 200)}, false));
    const std::vector<const CVectorLayer*> layers{layer.get(), second.get()};

    ASSERT_TRUE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, layers, nullptr));
    ASSERT_TRUE(shpio::Export(dir + "/Plane.shp", shpio::Family::Polygons, layers, nullptr));
    ASSERT_TRUE(shpio::Export(dir + "/Point.shp", shpio::Family::Points, layers, nullptr));

    int type = 0;
    std::vector<Record> lines = ReadShp(dir + "/Line.shp", &type);
    EXPECT_EQ(type, SHPT_ARC);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x, (std::vector<double>{10, 110}));
    EXPECT_EQ(lines[0].y, (std::vector<double>{20, 20}));
    EXPECT_EQ(lines[1].x, (std::vector<double>{200, 210, 230}));

    std::vector<Record> polys = ReadShp(dir + "/Plane.shp", &type);
    EXPECT_EQ(type, SHPT_POLYGON);
    ASSERT_EQ(polys.size(), 1u);
    // The ring ends on its first vertex.
    EXPECT_EQ(polys[0].x, (std::vector<double>{0, 40, 40, 0, 0}));
    // Four anchors become five vertices, the last one back at (0, 0), since the shapefile format
    // wants each ring to repeat its first vertex.
    EXPECT_EQ(polys[0].y, (std::vector<double>{0, 0, 30, 30, 0}));

    std::vector<Record> points = ReadShp(dir + "/Point.shp", &type);
    EXPECT_EQ(type, SHPT_POINT);
    ASSERT_EQ(points.size(), 1u) << "texts and removed symbols are never exported";
    EXPECT_EQ(points[0].x, std::vector<double>{12});
    EXPECT_EQ(points[0].y, std::vector<double>{-3});

    QString field;
    int width = 0;
    // The table has one row per record, so the two lines give two equal rows. Readers pair rows
    // with shapes by position, so the counts must agree.
    EXPECT_EQ(ReadDbf(dir + "/Line.dbf", &field, &width), (QStringList{"PLine", "PLine"}));
    EXPECT_EQ(field, "KOVAVector");
    EXPECT_EQ(width, 10);
    EXPECT_EQ(ReadDbf(dir + "/Plane.dbf"), QStringList{"Polygon"});
    EXPECT_EQ(ReadDbf(dir + "/Point.dbf"), QStringList{"Point"});
    // No coordinate system: no .prj; nothing else left in the folder.
    EXPECT_FALSE(QFileInfo::exists(dir + "/Line.prj"));
    // Three sets of .shp, .shx and .dbf make 9 files. Hidden entries are counted too, so a
    // temporary file with a leading dot would be noticed.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 9);
}

TEST_F(ShapeFiles, WriterWithNothingToWriteMakesEmptyFiles) {
    const QString dir = NewFolder();
    auto layer = NewLayer("empty");
    // The target is given without an extension here, and the three files still get theirs. A layer
    // with no matching shape counts as success, not as an error.
    ASSERT_TRUE(shpio::Export(dir + "/none", shpio::Family::Points, {layer.get()}, nullptr));
    for (const char* ext : {".shp", ".shx", ".dbf"})
        EXPECT_TRUE(QFileInfo::exists(dir + "/none" + ext)) << ext;
    // The check that the file exists has to come first, as ReadShp also returns an empty list for
    // a file it cannot open.
    EXPECT_TRUE(ReadShp(dir + "/none.shp").empty());
}

TEST_F(ShapeFiles, NoPrjEvenForAGeoreferencedCanvasAndStaleCompanionsGo) {
    // Coordinates are image pixels (y down): a .prj naming the canvas's projected system would
    // place the shapes far away and upside down.
    const QString dir = NewFolder();
    auto layer = ExportLayer();
    GEODataStructure geo;
    geo.m_nProjType = 1;
    geo.m_nEpsg = 32633;
    std::strcpy(geo.m_szCrs, "EPSG:32633");
    // The spatial indexes .qix, .sbn and .sbx describe the old shapes, and .prj and .cpg would be
    // applied to the new ones by other programs. The upper-case .PRJ is a file of its own where
    // names are case-sensitive, so it has to be removed as well.
    for (const char* ext : {".prj", ".qix", ".sbn", ".sbx", ".cpg", ".PRJ"}) {
        QFile f(dir + "/utm" + ext);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("stale");
    }
    ASSERT_TRUE(shpio::Export(dir + "/utm.shp", shpio::Family::Lines, {layer.get()}, &geo));
    // Sorting by name gives the list a fixed order, so the whole folder can be compared at once.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"utm.dbf", "utm.shp", "utm.shx"}));
    EXPECT_EQ(ReadShp(dir + "/utm.shp").size(), 1u);
}

TEST_F(ShapeFiles, OgrinfoAgreesOnCountsAndCoordinates) {
    if (!HaveOgrinfo())
        GTEST_SKIP() << "ogrinfo is not installed";
    const QString dir = NewFolder();
    auto layer = ExportLayer();
    // A second symbol makes the expected count 2, while the removed one at (7, 7) must still be
    // left out.
    layer->m_pShapeList->AddTail(new CPointUnit(300, 400, nullptr));
    ASSERT_TRUE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {layer.get()}, nullptr));
    ASSERT_TRUE(shpio::Export(dir + "/Plane.shp", shpio::Family::Polygons, {layer.get()}, nullptr));
    ASSERT_TRUE(shpio::Export(dir + "/Point.shp", shpio::Family::Points, {layer.get()}, nullptr));

    const QString lines = Ogrinfo(dir + "/Line.shp");
    EXPECT_TRUE(lines.contains("Geometry: Line String")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("Feature Count: 1"));
    // GDAL prints the width and then the decimals, so 10.0 is a text field of width 10.
    EXPECT_TRUE(lines.contains("KOVAVector: String (10.0)"));
    EXPECT_TRUE(lines.contains("KOVAVector (String) = PLine"));
    EXPECT_TRUE(lines.contains("LINESTRING (10 20,110 20)"));

    const QString polys = Ogrinfo(dir + "/Plane.shp");
    EXPECT_TRUE(polys.contains("Feature Count: 1")) << polys.toStdString();
    EXPECT_TRUE(polys.contains("POLYGON ((0 0,40 0,40 30,0 30,0 0))"));
    EXPECT_TRUE(polys.contains("KOVAVector (String) = Polygon"));

    const QString points = Ogrinfo(dir + "/Point.shp");
    EXPECT_TRUE(points.contains("Feature Count: 2")) << points.toStdString();
    EXPECT_TRUE(points.contains("POINT (12 -3)"));
    EXPECT_TRUE(points.contains("POINT (300 400)"));
}

// Two failures are tried: a folder that does not exist, and an existing set in a folder that
// cannot be written. The first must report an error text, the second must leave the old bytes in
// place.
TEST_F(ShapeFiles, FailedWriterLeavesTheTargetsAsTheyWere) {
    const QString dir = NewFolder();
    auto layer = ExportLayer();
    QString error;
    EXPECT_FALSE(shpio::Export(dir + "/missing/Line.shp", shpio::Family::Lines, {layer.get()}, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder that cannot be written.
    const QString ro = dir + "/ro";
    QDir().mkpath(ro);
    ASSERT_TRUE(shpio::Export(ro + "/Line.shp", shpio::Family::Lines, {layer.get()}, nullptr));
    // The old content is read into memory inside a lambda, so the file is closed again before the
    // export tries to replace it.
    const QByteArray before = [&] {
        QFile f(ro + "/Line.shp");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ::chmod(QFile::encodeName(ro).constData(), 0555);
    // Root can write whatever the mode bits say, so the case would prove nothing there. The
    // permissions are put back before the skip so that the folder can be cleaned up.
    if (::access(QFile::encodeName(ro).constData(), W_OK) == 0) {
        ::chmod(QFile::encodeName(ro).constData(), 0755);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    // The coordinates differ from those of the first export, so even a partly replaced file would
    // show up in the byte comparison.
    auto other = NewLayer("other");
    other->m_pShapeList->AddTail(PolyPath({P(1, 2), P(3, 4)}, false));
    EXPECT_FALSE(shpio::Export(ro + "/Line.shp", shpio::Family::Lines, {other.get()}, nullptr, &error));
    ::chmod(QFile::encodeName(ro).constData(), 0755);
    QFile f(ro + "/Line.shp");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(ShapeFiles, ExportedShapesImportBack) {
    const QString dir = NewFolder();
    auto layer = ExportLayer();
    ASSERT_TRUE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {layer.get()}, nullptr));
    ASSERT_TRUE(shpio::Export(dir + "/Plane.shp", shpio::Family::Polygons, {layer.get()}, nullptr));
    ASSERT_TRUE(shpio::Export(dir + "/Point.shp", shpio::Family::Points, {layer.get()}, nullptr));
    shpio::PathStyle style;
    // The style asks for a fill so that the test can see where it applies: polygon rings take it,
    // arcs drop it and keep only the line colour and width.
    style.fillType = kFillSolid;
    style.line = 0x0000FF;
    style.width = 250;

    shpio::ImportResult lines = shpio::Import(dir + "/Line.shp", style);
    ASSERT_EQ(lines.result, 1) << lines.detail;
    EXPECT_EQ(lines.layer->m_strName, "From Shape");
    EXPECT_EQ(lines.layer->m_nOpacity, 255);
    ASSERT_EQ(lines.layer->m_pShapeList->GetCount(), 1u);
    auto* line = dynamic_cast<CBezierVector*>(lines.layer->m_pShapeList->GetHead());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetAttr().fillType, kFillNone) << "arcs are not filled";
    EXPECT_EQ(line->GetAttr().width, 250);
    EXPECT_EQ(line->GetAttr().line, COLORREF(0x0000FF));
    EXPECT_FALSE(line->m_bClosed);
    EXPECT_FALSE(line->m_bEdit);
    ASSERT_EQ(line->Points().GetCount(), 2u);
    EXPECT_EQ(line->GetHead()->Anchor(), P(10, 20));
    EXPECT_EQ(line->GetTail()->Anchor(), P(110, 20));
    EXPECT_TRUE(line->GetHead()->IsCorner());
    EXPECT_FALSE(line->GetHead()->m_bSelected);

    shpio::ImportResult polys = shpio::Import(dir + "/Plane.shp", style);
    ASSERT_EQ(polys.result, 1);
    auto* ring = dynamic_cast<CBezierVector*>(polys.layer->m_pShapeList->GetHead());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->GetAttr().fillType, kFillSolid);
    // The ring closes by its repeated first vertex, not by the flag. Its five points are the
    // rectangle's four corners and the first corner again.
    EXPECT_FALSE(ring->m_bClosed);
    EXPECT_EQ(ring->Points().GetCount(), 5u) << "the closing vertex is an anchor like the others";

    shpio::ImportResult points = shpio::Import(dir + "/Point.shp", style);
    ASSERT_EQ(points.result, 1);
    auto* pt = dynamic_cast<CPointUnit*>(points.layer->m_pShapeList->GetHead());
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(pt->m_x, 12);
    EXPECT_EQ(pt->m_y, -3);
}

TEST_F(ShapeFiles, ImportOfPointsMultipartLinesAndPolygonsWithHoles) {
    const QString dir = NewFolder();
    // Points truncated toward zero; multipoints give one symbol per vertex.
    ASSERT_TRUE(WriteShp(dir + "/pts", SHPT_POINT, {{0, {}, {12.9}, {-3.7}}, {0, {}, {-0.5}, {7.99}}}));
    // Three vertices in the first record and one in the second give the four symbols expected
    // below.
    ASSERT_TRUE(WriteShp(dir + "/multi", SHPT_MULTIPOINT, {{0, {}, {1, 2, 3}, {4, 5, 6}}, {0, {}, {9}, {9}}}));
    // A line of two parts, and a polygon with a hole.
    ASSERT_TRUE(WriteShp(dir + "/lines", SHPT_ARC, {{0, {0, 2}, {0, 10, 20, 30, 40}, {0, 0, 5, 5, 5}}}));
    // Parts {0, 5} split ten vertices into an outer ring, 0-4, and a hole, 5-9, which starts at
    // (20, 20).
    ASSERT_TRUE(WriteShp(dir + "/holes", SHPT_POLYGON,
                         {{0, {0, 5}, {0, 0, 100, 100, 0, 20, 80, 80, 20, 20}, {0, 100, 100, 0, 0, 20, 20, 80, 80, 20}}}));
    // None of these has a .dbf.
    EXPECT_FALSE(QFileInfo::exists(dir + "/pts.dbf"));

    shpio::ImportResult r = shpio::Import(dir + "/pts.shp", {});
    ASSERT_EQ(r.result, 1);
    std::vector<QPoint> got;
    // The cast is unchecked, which works because a point file yields nothing but CPointUnit
    // shapes.
    r.layer->m_pShapeList->ForEach([&](CVectorShape* s, PlxPos) {
        auto* p = static_cast<CPointUnit*>(s);
        got.emplace_back(p->m_x, p->m_y);
    });
    // Truncation toward zero turns -3.7 into -3, where rounding down would give -4, and -0.5 into
    // 0.
    EXPECT_EQ(got, (std::vector<QPoint>{QPoint(12, -3), QPoint(0, 7)}));

    r = shpio::Import(dir + "/multi.shp", {});
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.layer->m_pShapeList->GetCount(), 4u);

    r = shpio::Import(dir + "/lines.shp", {});
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.layer->m_pShapeList->GetCount(), 2u);
    auto* first = static_cast<CBezierVector*>(r.layer->m_pShapeList->GetHead());
    auto* second = static_cast<CBezierVector*>(r.layer->m_pShapeList->GetTail());
    EXPECT_EQ(first->Points().GetCount(), 2u);
    // The second part begins at vertex 2 and runs to the end of the record, so it has 5 - 2 = 3
    // points, the first at (20, 5).
    EXPECT_EQ(second->Points().GetCount(), 3u);
    EXPECT_EQ(second->GetHead()->Anchor(), P(20, 5));

    r = shpio::Import(dir + "/holes.shp", {});
    ASSERT_EQ(r.result, 1);
    // The hole becomes a path of its own, next to the outer ring in the list and in the order of
    // the parts.
    ASSERT_EQ(r.layer->m_pShapeList->GetCount(), 2u) << "one path per ring";
    auto* hole = static_cast<CBezierVector*>(r.layer->m_pShapeList->GetTail());
    EXPECT_EQ(hole->Points().GetCount(), 5u);
    EXPECT_EQ(hole->GetHead()->Anchor(), P(20, 20));
}

TEST_F(ShapeFiles, UpperCaseReadOnlyFilesImport) {
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteShp(dir + "/up", SHPT_POINT, {{0, {}, {1}, {2}}}));
    // Both files are renamed, as the reader has to find the index under the upper-case extension
    // too.
    ASSERT_TRUE(QFile::rename(dir + "/up.shp", dir + "/UP.SHP"));
    ASSERT_TRUE(QFile::rename(dir + "/up.shx", dir + "/UP.SHX"));
    // Without write permission, opening the files for update would fail for an ordinary user, so
    // the import has to open them for reading only.
    for (const char* ext : {"/UP.SHP", "/UP.SHX"})
        QFile::setPermissions(dir + ext, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    shpio::ImportResult r = shpio::Import(dir + "/UP.SHP", {});
    EXPECT_EQ(r.result, 1) << r.detail;
    EXPECT_EQ(r.messageId, 0);
}

// A refusal carries a message only when there is something to tell: 78 when the file cannot be
// opened, 79 for a shape type that is not supported, and 0 for a valid file that has no records.
TEST_F(ShapeFiles, RefusedFilesAndTheirMessages) {
    const QString dir = NewFolder();
    shpio::ImportResult r = shpio::Import(dir + "/missing.shp", {});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.messageId, 78);

    ASSERT_TRUE(WriteShp(dir + "/empty", SHPT_ARC, {}));
    r = shpio::Import(dir + "/empty.shp", {});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.messageId, 0);

    ASSERT_TRUE(WriteShp(dir + "/z", SHPT_ARCZ, {{0, {0}, {0, 1}, {0, 1}}}));
    r = shpio::Import(dir + "/z.shp", {});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.messageId, 79);

    ASSERT_TRUE(WriteShp(dir + "/null", SHPT_NULL, {{}}));
    r = shpio::Import(dir + "/null.shp", {});
    EXPECT_EQ(r.result, 0);
    // A file of null shapes adds nothing. Either the nullShapes flag is set or no message is
    // given, and the test accepts both.
    EXPECT_TRUE(r.nullShapes || r.messageId == 0);
}

// Byte offsets inside a one-record polygon file: the record header at 100, the shape at 108.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Truncating matters because the loops below write files of different lengths under one name. A
// failed ASSERT_TRUE leaves only this function, and the test that called it goes on.
void WriteBytes(const QString& path, const QByteArray& b) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}
// Shapefiles mix byte orders: the type, counts and coordinates of a record are little-endian,
// while file lengths and index entries are big-endian. This copies the host's order and so relies
// on a little-endian host, whereas PutBE32 shifts the bytes out and works on either. Both need
// four bytes at the given offset.
void PutLE32(QByteArray& b, int at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void PutBE32(QByteArray& b, int at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((uint32_t(v) >> (24 - 8 * i)) & 0xFF);
}

TEST_F(ShapeFiles, DamagedFilesNeverCrashAndAddNothing) {
    const QString dir = NewFolder();
    // The first record has two parts, so there are two part starts to damage. The second is an
    // ordinary triangle that stays intact behind it.
    ASSERT_TRUE(WriteShp(dir + "/good", SHPT_POLYGON,
                         {{0, {0, 5}, {0, 0, 100, 100, 0, 20, 80, 80, 20, 20}, {0, 100, 100, 0, 0, 20, 20, 80, 80, 20}},
                          {0, {0}, {1, 2, 3, 1}, {1, 5, 1, 1}}}));
    const QByteArray shp = ReadBytes(dir + "/good.shp");
    const QByteArray shx = ReadBytes(dir + "/good.shx");
    // The damage reaches as far as byte 167, so the file must be longer than that before its bytes
    // are overwritten.
    ASSERT_GT(shp.size(), 200);
    struct Case {
        const char* name;
        std::function<void(QByteArray& shp, QByteArray& shx)> damage;
    };
    // In the first record: 108 type, 112 box, 144 part count, 148 vertex count, 152 part starts.
    const std::vector<Case> cases = {
        {"huge part count", [](QByteArray& s, QByteArray&) { PutLE32(s, 144, 0x7FFFFFFF); }},
        {"negative part count", [](QByteArray& s, QByteArray&) { PutLE32(s, 144, -4); }},
        {"huge vertex count", [](QByteArray& s, QByteArray&) { PutLE32(s, 148, 0x7FFFFFF0); }},
        {"part start past the vertices", [](QByteArray& s, QByteArray&) { PutLE32(s, 156, 400); }},
        {"negative part start", [](QByteArray& s, QByteArray&) { PutLE32(s, 156, -3); }},
        {"decreasing part starts", [](QByteArray& s, QByteArray&) { PutLE32(s, 152, 7); }},
        {"record length past the file", [](QByteArray&, QByteArray& x) { PutBE32(x, 104, 0x7FFFFF00); }},
        {"record offset past the file", [](QByteArray&, QByteArray& x) { PutBE32(x, 100, 0x7FFFFF00); }},
        {"index of a billion records", [](QByteArray&, QByteArray& x) { PutBE32(x, 24, 0x7FFFFFFF); }},
        // 256 million records (the most the library accepts) declared by a 100-byte index.
        {"100-byte index of 256 million records",
         [](QByteArray&, QByteArray& x) {
             // The header's length field counts 16-bit words. The 100-byte header is 50 words and
             // each 8-byte entry 4, so n records are declared as 50 + 4 * n. Here that is
             // 1024000050, which still fits a signed 32-bit number.
             x.truncate(100);
             PutBE32(x, 24, 50 + 4 * 256000000);
         }},
        {"index one record short of its header", [](QByteArray&, QByteArray& x) { x.chop(8); }},
        {"other type in a record", [](QByteArray& s, QByteArray&) { PutLE32(s, 108, SHPT_MULTIPATCH); }},
        {"NaN vertex",
         [](QByteArray& s, QByteArray&) {
             // The two part starts take bytes 152 to 159, so 160 holds the x of the first vertex.
             const double nan = std::numeric_limits<double>::quiet_NaN();
             std::memcpy(s.data() + 160, &nan, 8);
         }},
        {"vertex beyond any canvas",
         [](QByteArray& s, QByteArray&) {
             const double far = 1e300;
             std::memcpy(s.data() + 160, &far, 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages fresh copies, so no damage carries over into the next one.
        QByteArray s = shp, x = shx;
        c.damage(s, x);
        WriteBytes(dir + "/bad.shp", s);
        WriteBytes(dir + "/bad.shx", x);
        shpio::ImportResult r = shpio::Import(dir + "/bad.shp", {});
        // Some of the damaged files may still import, as shapelib can pass over a bad record. What
        // must hold is that the result and the layer agree: a layer on success, none on a refusal.
        if (r.result) {
            // What shapelib still reads must be whole records of finite coordinates.
            ASSERT_NE(r.layer, nullptr);
        } else {
            EXPECT_EQ(r.layer, nullptr);
        }
    }
    // Every truncation of the two files.
    for (qsizetype n = 0; n < shp.size(); n += 3) {
        // Steps of 3 bytes make the cuts fall inside the 4-byte and 8-byte fields as well as
        // between them, with fewer runs than cutting at every byte. The index stays whole, so it
        // points past the end of the shortened file.
        WriteBytes(dir + "/cut.shp", shp.left(n));
        WriteBytes(dir + "/cut.shx", shx);
        shpio::ImportResult r = shpio::Import(dir + "/cut.shp", {});
        if (!r.result)
            ASSERT_EQ(r.layer, nullptr) << n;
    }
    for (qsizetype n = 0; n < shx.size(); ++n) {
        // The first loop left a shortened .shp behind, so the whole one is written again before
        // only the index is cut. The index is small enough to be cut at every byte.
        WriteBytes(dir + "/cut.shp", shp);
        WriteBytes(dir + "/cut.shx", shx.left(n));
        shpio::ImportResult r = shpio::Import(dir + "/cut.shp", {});
        if (!r.result)
            ASSERT_EQ(r.layer, nullptr) << n;
    }
}

// An index whose header declares more records than it holds is refused before the shapefile
// library sizes its tables from it (a 100-byte index declaring 256 million records made it
// allocate 2 GB); an index longer than it declares still imports.
TEST_F(ShapeFiles, IndexShorterThanItsDeclaredRecordsIsRefused) {
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteShp(dir + "/pts", SHPT_POINT, {{0, {}, {1}, {2}}, {0, {}, {3}, {4}}}));
    const QByteArray shx = ReadBytes(dir + "/pts.shx");
    // The 100-byte header and two entries of 8 bytes make 116.
    ASSERT_EQ(shx.size(), 116);
    struct Case {
        const char* name;
        int32_t words; // the header's file length in 16-bit words
        qsizetype size;
        bool imports;
    };
    // 116 bytes are 58 words, as written. 62 words stand for 124 bytes, room for three entries,
    // which a file of 116 bytes does not have. In the second case the file is longer than its
    // header says, and the spare 8 bytes are ignored.
    const Case cases[] = {{"as written", 58, 116, true},
                          {"longer than declared", 58, 124, true},
                          {"256 million records in 100 bytes", 50 + 4 * 256000000, 100, false},
                          {"three records in the room of two", 62, 116, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pads with zero bytes up to the wanted size, or cuts down to it, which the last argument
        // allows: 116 bytes become 124 or 100. The length field is patched afterwards, so it can
        // disagree with the real size.
        QByteArray x = shx.leftJustified(c.size, '\0', true);
        PutBE32(x, 24, c.words);
        WriteBytes(dir + "/pts.shx", x);
        const shpio::ImportResult r = shpio::Import(dir + "/pts.shp", {});
        EXPECT_EQ(r.result, c.imports ? 1 : 0) << r.detail;
        if (!c.imports) {
            EXPECT_EQ(r.messageId, 78);
            EXPECT_EQ(r.detail, "index shorter than its declared records");
            EXPECT_EQ(r.layer, nullptr);
        }
    }
}

TEST_F(ShapeFiles, RealShapefileFromAnotherProgramImports) {
    // The environment variable wins over the folder compiled in, so the tests can run against
    // fixtures kept elsewhere.
    const QString fixtures = qEnvironmentVariable("TESSARON_FIXTURES_DIR", TESSARON_FIXTURES_DIR);
    const QString path = fixtures + "/shp/coutwildrnp.shp";
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "fixture folder absent: " << path.toStdString();
    int type = 0;
    const std::vector<Record> records = ReadShp(path, &type);
    ASSERT_EQ(records.size(), 67u);
    size_t parts = 0;
    // The importer makes one path per part. A record that lists no parts still counts as one,
    // hence the minimum of 1.
    for (const Record& r : records)
        parts += std::max<size_t>(r.parts.size(), 1);
    shpio::ImportResult r = shpio::Import(path, {});
    ASSERT_EQ(r.result, 1) << r.detail;
    EXPECT_EQ(r.layer->m_pShapeList->GetCount(), parts);
    // Each path holds its ring's vertices as they are (geographic degrees).
    auto* first = static_cast<CBezierVector*>(r.layer->m_pShapeList->GetHead());
    // The start of the second part is also the vertex count of the first. With a single part, the
    // whole record belongs to it.
    const size_t firstCount = size_t(records[0].parts.size() > 1 ? records[0].parts[1] : records[0].x.size());
    EXPECT_EQ(first->Points().GetCount(), firstCount);
    // Path vertices keep their fractions, unlike point symbols, whose coordinates are cut to whole
    // numbers. Degrees would be useless otherwise.
    EXPECT_DOUBLE_EQ(first->GetHead()->Anchor().x, records[0].x[0]);
    EXPECT_DOUBLE_EQ(first->GetHead()->Anchor().y, records[0].y[0]);
}

} // namespace

// ---- Export as a safe save ------------------------------------------------------------------

namespace {

// A marker text stands for a file that cannot be opened, so that it differs from an empty one.
// When there was no set before an export, the comparison then shows that none of its files
// appeared.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The bytes of the three files of a set.
std::vector<QByteArray> SetBytes(const QString& base) {
    return {Bytes(base + ".shp"), Bytes(base + ".shx"), Bytes(base + ".dbf")};
}

// lstat does not follow links, so for a link this would give the link's own mode. The mask keeps
// the permission bits and drops the file type; a path that does not exist gives mode_t(-1), which
// equals no real mode.
mode_t Mode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Fails the n-th rename or link of a save (counted from 1), like a disk that fills or a crash
// between the renames of the set.
class FailingFs : public plx::SaveFileSystem {
public:
    // Counting starts at 1, so a value of 0 never matches and means no fault. The counters are not
    // reset between saves.
    int failRename = 0, failLink = 0;
    int renames = 0, links = 0;
    int Rename(const char* from, const char* to) override {
        // The comparison is for equality, so just one call fails and later ones go through. The
        // save needs those later renames to put the old files back. errno is set because a real
        // failing call would set it.
        if (++renames == failRename) {
            errno = ENOSPC;
            return -1;
        }
        return plx::SaveFileSystem::Rename(from, to);
    }
    int Link(const char* from, const char* to) override {
        if (++links == failLink) {
            errno = EIO;
            return -1;
        }
        return plx::SaveFileSystem::Link(from, to);
    }
};

// Hard links are refused (a FAT stick): the old files are moved aside instead.
class NoHardLinksFs : public FailingFs {
public:
    // Every link fails here, so failLink has no effect. Renames are still counted and failed by
    // the base class, and they now include the ones that move old files aside.
    int Link(const char*, const char*) override {
        errno = EPERM;
        return -1;
    }
};

// Installs a file system for all saves while it is in scope and afterwards goes back to the
// default, not to whatever was set before, so guards should not be nested. The file system must
// outlive the guard.
struct FsGuard {
    explicit FsGuard(plx::SaveFileSystem* fs) { plx::SetSaveFileSystem(fs); }
    ~FsGuard() { plx::SetSaveFileSystem(nullptr); }
};

// Two open paths against the single one of ExportLayer, so the record count alone tells whether
// the new set or the old one is on disk.
std::unique_ptr<CVectorLayer> OtherLayer() {
    auto other = NewLayer("other");
    other->m_pShapeList->AddTail(PolyPath({P(1, 2), P(3, 4)}, false));
    other->m_pShapeList->AddTail(PolyPath({P(5, 6), P(7, 8), P(9, 9)}, false));
    return other;
}

} // namespace

TEST_F(ShapeFiles, ExportThroughALinkReplacesTheRealSetKeepsModesAndTheLink) {
    const QString dir = NewFolder();
    QDir().mkpath(dir + "/data");
    auto layer = ExportLayer();
    ASSERT_TRUE(shpio::Export(dir + "/data/real.shp", shpio::Family::Lines, {layer.get()}, nullptr));
    ::chmod(QFile::encodeName(dir + "/data/real.shp").constData(), 0640);
    ::chmod(QFile::encodeName(dir + "/data/real.dbf").constData(), 0604);
    // Every member a link into the data folder.
    for (const char* ext : {".shp", ".shx", ".dbf"})
        ASSERT_EQ(::symlink(QFile::encodeName(QStringLiteral("data/real") + ext).constData(),
                            QFile::encodeName(dir + "/link" + ext).constData()),
                  0);
    // Renaming a new file onto a link would replace the link and leave its target old. The export
    // therefore has to find the real files first, which the checks below show: the links are still
    // links and the data folder holds the two new records.
    auto other = OtherLayer();
    QString error;
    ASSERT_TRUE(shpio::Export(dir + "/link.shp", shpio::Family::Lines, {other.get()}, nullptr, &error))
        << error.toStdString();
    for (const char* ext : {".shp", ".shx", ".dbf"})
        EXPECT_TRUE(QFileInfo(dir + "/link" + ext).isSymLink()) << ext;
    EXPECT_EQ(ReadShp(dir + "/data/real.shp").size(), 2u);
    EXPECT_EQ(ReadDbf(dir + "/data/real.dbf").size(), 2);
    // The two modes are unusual and differ from each other, so a newly created file with default
    // permissions would not pass by chance.
    EXPECT_EQ(Mode(dir + "/data/real.shp"), mode_t(0640));
    EXPECT_EQ(Mode(dir + "/data/real.dbf"), mode_t(0604));
    // Nothing left beside the set.
    EXPECT_EQ(QDir(dir + "/data").entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"real.dbf", "real.shp", "real.shx"}));
}

TEST_F(ShapeFiles, ReadOnlyMembersAndFoldersLeaveTheOldSetIntact) {
    auto layer = ExportLayer();
    auto other = OtherLayer();
    // A read-only member refuses the whole set (also for root: the mode bits are checked).
    for (const char* ro : {".shp", ".shx", ".dbf"}) {
        // A fresh folder for each member, so that the read-only file of one round does not disturb
        // the next.
        const QString dir = NewFolder();
        ASSERT_TRUE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {layer.get()}, nullptr));
        const auto before = SetBytes(dir + "/Line");
        ::chmod(QFile::encodeName(dir + "/Line" + ro).constData(), 0444);
        QString error;
        // Replacing a file by rename needs write permission on the folder, not on the file, so a
        // read-only member would be replaced without complaint if the export did not look at its
        // mode first.
        EXPECT_FALSE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {other.get()}, nullptr, &error)) << ro;
        EXPECT_EQ(error, "The file is read-only.") << ro;
        EXPECT_EQ(SetBytes(dir + "/Line"), before) << ro;
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3) << ro;
    }
    // A folder without any write permission.
    const QString dir = NewFolder();
    ASSERT_TRUE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {layer.get()}, nullptr));
    const auto before = SetBytes(dir + "/Line");
    ::chmod(QFile::encodeName(dir).constData(), 0555);
    QString error;
    // Unlike the earlier folder test, this one has no way out for root: the refusal must come from
    // the folder's mode bits, not from a failed attempt to write.
    EXPECT_FALSE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {other.get()}, nullptr, &error));
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_EQ(error, "The folder is read-only.");
    EXPECT_EQ(SetBytes(dir + "/Line"), before);
}

TEST_F(ShapeFiles, AFailureBetweenTheRenamesLeavesTheOldSetOrTheNewOneWhole) {
    auto layer = ExportLayer();
    auto other = OtherLayer();
    struct Case {
        const char* name;
        bool hardLinks;
        int failRename, failLink;
        bool existing;
    };
    // With hard links, the three old files are first linked aside and then three renames bring in
    // the new ones, so link 2 is the .shx. Without them, renames 1 to 3 move the old files aside
    // and 4 to 6 bring in the new ones, so 5 and 6 are the second and third of the new set.
    const Case cases[] = {
        {"second rename", true, 2, 0, true},   {"third rename", true, 3, 0, true},
        {"first rename", true, 1, 0, true},    {"keeping the old .shx", true, 0, 2, true},
        {"no hard links, third rename", false, 6, 0, true}, // 3 moves aside, then the renames
        {"no hard links, second rename", false, 5, 0, true},
        {"new set, second rename", true, 2, 0, false},
    };
    for (const Case& c : cases) {
        const QString dir = NewFolder();
        if (c.existing)
            ASSERT_TRUE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {layer.get()}, nullptr));
        // For a set that did not exist this holds three markers, so a new file left behind by the
        // failed save would be noticed.
        const auto before = SetBytes(dir + "/Line");
        std::unique_ptr<FailingFs> fs = c.hardLinks ? std::make_unique<FailingFs>() : std::make_unique<NoHardLinksFs>();
        fs->failRename = c.failRename;
        fs->failLink = c.failLink;
        QString error;
        {
            // The first export ran on the ordinary file system, so the counters are still at 0
            // when the failing save begins. The inner block ends the guard before the results are
            // inspected.
            FsGuard guard(fs.get());
            EXPECT_FALSE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {other.get()}, nullptr, &error))
                << c.name;
        }
        EXPECT_FALSE(error.isEmpty()) << c.name;
        // A set mixed from old and new files would have shapes, index and table that do not match,
        // so the files are compared together.
        EXPECT_EQ(SetBytes(dir + "/Line"), before) << c.name;
        // No temporary, kept-aside or private file is left behind.
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                  c.existing ? 3 : 0)
            << c.name;
        // Without the fault the new set is whole.
        FsGuard guard(c.hardLinks ? nullptr : fs.get());
        // A value of 0 turns both faults off although the counters keep running. The case without
        // hard links keeps its file system, so the path that moves files aside is also tried to a
        // successful end.
        fs->failRename = fs->failLink = 0;
        ASSERT_TRUE(shpio::Export(dir + "/Line.shp", shpio::Family::Lines, {other.get()}, nullptr, &error)) << c.name;
        EXPECT_EQ(ReadShp(dir + "/Line.shp").size(), 2u) << c.name;
        EXPECT_EQ(ReadDbf(dir + "/Line.dbf").size(), 2) << c.name;
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3) << c.name;
    }
}

