// The coordinate page's values: pixel, map and longitude/latitude texts, the degree-minute-second
// form, the PROJ transformation kept per coordinate system, and records that cannot give a value.
#include "navigation/CoordInfo.h"
#include "ImageManager.h"
#include "common/StringTable.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The environment variable wins over the path compiled in. An empty variable counts as unset,
// because qgetenv returns an empty array for both.
QString Fixtures() {
    const QByteArray env = qgetenv("TESSARON_FIXTURES_DIR");
    return env.isEmpty() ? QStringLiteral(TESSARON_FIXTURES_DIR) : QString::fromLocal8Bit(env);
}

// The defaults put pixel (0, 0) at map (1000, 5000) with pixels of 2 by 2 units. At most one
// character less than the field's size is copied, so a long definition cannot overwrite the
// field's last byte.
GEODataStructure Record(const char* crs, double pw = 2.0, double ph = 2.0, double ulx = 1000.0, double uly = 5000.0) {
    GEODataStructure geo;
    geo.m_nProjType = 1;
    geo.m_dPixelWidth = pw;
    geo.m_dPixelHeight = ph;
    geo.m_dULX = ulx;
    geo.m_dULY = uly;
    std::strncpy(geo.m_szCrs, crs, sizeof geo.m_szCrs - 1);
    return geo;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(CoordInfoText, DegreesMinutesSecondsTable) {
    struct Case {
        double value;
        const char* text;
    };
    // Seconds are rounded to four decimals. For 12.345678 the fraction gives 20.74068 minutes, and
    // .74068 of a minute is 44.4408 seconds. In the carry cases 59.99996 rounds up to 60.0000 and
    // must move on, while 59.99994 stays at 59.9999. Values that are not finite give an empty
    // text.
    const Case cases[] = {
        {116.5, "116d 30'0.0000\""},
        {0.0, "0d 0'0.0000\""},
        {-75.25, "-75d 15'0.0000\""},          // west keeps its sign
        {-45.5, "-45d 30'0.0000\""},
        {12.345678, "12d 20'44.4408\""},
        {1.0 / 3600.0, "0d 0'1.0000\""},
        // Seconds that round to 60 carry into the minutes, and on into the degrees.
        {30.0 + 59.0 / 60.0 + 59.99996 / 3600.0, "31d 0'0.0000\""},
        {30.0 + 59.0 / 60.0 + 59.99994 / 3600.0, "30d 59'59.9999\""},
        {10.0 + 20.0 / 60.0 + 59.99997 / 3600.0, "10d 21'0.0000\""},
        {10.999999999, "11d 0'0.0000\""},
        {-10.999999999, "-11d 0'0.0000\""},
        {-33.0 - 59.9999999 / 60.0, "-34d 0'0.0000\""},
        // A value that shows as zero has no sign.
        {-0.00000001, "0d 0'0.0000\""},
        {-0.0, "0d 0'0.0000\""},
        {179.9999999999, "180d 0'0.0000\""},
        {kNaN, ""},
        {kInf, ""},
        {-kInf, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString text = coordinfo::FormatDms(c.value);
        EXPECT_EQ(text.toStdString(), c.text);
        EXPECT_FALSE(text.contains(QStringLiteral("'60."))) << "seconds never read 60";
    }
}

TEST(CoordInfoText, MapValuesRightAlignedInTenCharacters) {
    const GEODataStructure geo = Record("");
    // The column adds to x and the row subtracts from y: 1000 + 10 * 2 = 1020 and 5000 - 20 * 2 =
    // 4960.
    const std::optional<QPointF> p = coordinfo::PixelToMap(geo, 10, 20);
    ASSERT_TRUE(p);
    // With four decimals 1020 takes nine characters, so one space fills the width of ten. The
    // width is a minimum and longer numbers are not cut.
    EXPECT_EQ(coordinfo::FormatMap(p->x()), QStringLiteral(" 1020.0000"));
    EXPECT_EQ(coordinfo::FormatMap(p->y()), QStringLiteral(" 4960.0000"));
    EXPECT_EQ(coordinfo::FormatMap(-1.5), QStringLiteral("   -1.5000"));
    EXPECT_EQ(coordinfo::FormatMap(123456789.125), QStringLiteral("123456789.1250")); // wider than ten
    // A value that is not a number gives a truly empty text, without padding, so callers can test
    // it with isEmpty.
    EXPECT_EQ(coordinfo::FormatMap(kNaN), QString());
}

TEST(CoordInfoText, NumbersIgnoreTheUsersLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // present or not, the texts must not change
    // Qt's default locale is separate from the C library's, so both are switched to one that
    // writes a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(coordinfo::FormatMap(1020.5), QStringLiteral(" 1020.5000"));
    EXPECT_EQ(coordinfo::FormatDms(116.5), QStringLiteral("116d 30'0.0000\""));
    // Both locales are process-wide and have to be put back for the tests that follow. The checks
    // above are EXPECT and not ASSERT, so a failed one still reaches these lines.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The page's state: combo entries, types, clearing, the status text.
TEST(CoordInfoPage, EntriesTypesAndClearing) {
    // The texts compared below are the English ones, so the language is fixed first.
    SetLanguage(1);
    CCoordInfo info;
    GEODataStructure plain;
    // A default record has no map position, so pixel is the one entry offered.
    EXPECT_EQ(info.SetGeo(&plain), QList<int>({106}));
    GEODataStructure geo = Record("");
    // The map and longitude/latitude entries appear even though the coordinate system is empty.
    // Whether a value can be given is decided later, when a point is shown.
    EXPECT_EQ(info.SetGeo(&geo), QList<int>({106, 104, 105}));
    EXPECT_EQ(info.GetType(), CCoordInfo::Pixel);

    ASSERT_TRUE(info.ShowPoint(&geo, 10, 20));
    EXPECT_EQ(info.GetStatusText(), QStringLiteral(" Pixel coordinate: 10 20"));
    // Another type shows the last point again.
    info.SetType(CCoordInfo::Map);
    // The two spaces before each number are a separator and the padding to ten characters.
    EXPECT_EQ(info.GetStatusText(), QStringLiteral(" Geographic coordinate:  1020.0000  4960.0000"));
    EXPECT_EQ(info.XLabel(), QStringLiteral("X:"));
    info.SetType(CCoordInfo::LonLat);
    // The labels follow the chosen type, although this record has no coordinate system to compute
    // a longitude from.
    EXPECT_EQ(info.XLabel(), QStringLiteral("Longitude:"));
    EXPECT_EQ(info.YLabel(), QStringLiteral("Latitude:"));
    info.SetType(CCoordInfo::Pixel);

    struct Case {
        int x, y;
        bool cleared;
    };
    // A point clears the page when both values are -1 or when x lies beyond 1000000 in either
    // direction. A single -1 is shown as a normal position, the limit itself still counts as
    // inside, and y has no such limit, as 5000000 shows.
    const Case cases[] = {
        {-1, -1, true}, {-1, 5, false}, {1000001, 3, true}, {-1000001, 3, true},
        {1000000, 3, false}, {-1000000, 3, false}, {4, 5000000, false}, {4, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Each case starts from a shown point, so there are texts to clear and a known last
        // position to compare with.
        info.ShowPoint(&geo, 7, 7);
        // Clearing counts as success too. False is returned for the missing record tested further
        // down.
        ASSERT_TRUE(info.ShowPoint(&geo, c.x, c.y));
        if (c.cleared) {
            EXPECT_TRUE(info.XText().isEmpty() && info.YText().isEmpty() && info.Prefix().isEmpty());
            EXPECT_EQ(info.LastX(), 7) << "a cleared point is not remembered";
        } else {
            EXPECT_EQ(info.XText(), QString::number(c.x));
            EXPECT_EQ(info.YText(), QString::number(c.y));
        }
    }
    // No record: nothing changes.
    info.ShowPoint(&geo, 3, 4);
    // Without a record the call fails before it touches the texts, so the 3 from the previous
    // point stays.
    EXPECT_FALSE(info.ShowPoint(nullptr, 8, 9));
    EXPECT_EQ(info.XText(), QStringLiteral("3"));
    // A new record goes back to pixel and empties the texts.
    info.SetType(CCoordInfo::Map);
    info.SetGeo(&geo);
    EXPECT_EQ(info.GetType(), CCoordInfo::Pixel);
    EXPECT_TRUE(info.XText().isEmpty());
}

// Records that cannot give a value show no number and do not fail.
TEST(CoordInfoPage, BadRecordsShowNoNumber) {
    SetLanguage(1);
    GEODataStructure unterminated = Record("EPSG:32618");
    // The whole field is filled and no terminating zero is left, so code that reads the definition
    // must stop at the field's size.
    std::memset(unterminated.m_szCrs, 'A', sizeof unterminated.m_szCrs);
    struct Case {
        const char* name;
        GEODataStructure geo;
        bool map;    // a map position is shown
    };
    // A map position needs only finite values and pixel sizes other than zero, so records with an
    // unusable coordinate system still show one. The huge pixel size fails because 100 * 1e308
    // overflows to infinity, whereas 1e30 is far away but finite. None of these records gives a
    // longitude and latitude.
    const Case cases[] = {
        {"zero pixel sizes", Record("EPSG:32618", 0.0, 0.0), false},
        {"zero pixel height", Record("EPSG:32618", 30.0, 0.0), false},
        {"unknown EPSG code", Record("EPSG:999999"), true},
        {"nonsense definition", Record("+proj=nonsense +zone=99"), true},
        {"no coordinate system", Record(""), true},
        {"unterminated definition", unterminated, true},
        {"geocentric system", Record("EPSG:4978"), true},
        {"NaN upper-left", Record("EPSG:32618", 30.0, 30.0, kNaN, 5000.0), false},
        {"NaN pixel width", Record("EPSG:32618", kNaN, 30.0), false},
        {"infinite upper-left", Record("EPSG:32618", 30.0, 30.0, 1000.0, kInf), false},
        {"huge pixel size", Record("EPSG:32618", 1e308, 1e308), false},
        {"far outside the earth", Record("EPSG:32618", 30.0, 30.0, 1e30, 1e30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no text or transformation from the previous record can
        // hide a failure.
        CCoordInfo info;
        info.SetGeo(&c.geo);
        info.SetType(CCoordInfo::Map);
        // The call succeeds even when no number can be shown. Its result tells that the point was
        // handled, not that it has a value.
        ASSERT_TRUE(info.ShowPoint(&c.geo, 100, 200));
        EXPECT_EQ(!info.XText().isEmpty(), c.map);
        // The two texts are filled or emptied together, so half a position is never shown.
        EXPECT_EQ(info.XText().isEmpty(), info.YText().isEmpty());
        for (const QString& t : {info.XText(), info.YText()})
            EXPECT_FALSE(t.contains(QStringLiteral("nan"), Qt::CaseInsensitive) || t.contains(QStringLiteral("inf")));
        // Changing the type computes the last point (100, 200) again, so no second ShowPoint is
        // needed.
        info.SetType(CCoordInfo::LonLat);
        EXPECT_TRUE(info.XText().isEmpty()) << info.XText().toStdString();
        EXPECT_TRUE(info.YText().isEmpty());
        // The prefix stays although there is no number, unlike a cleared point, which empties the
        // prefix as well.
        EXPECT_EQ(info.Prefix(), QStringLiteral("Geographic coordinate:"));
    }
}

// The transformation is built once for a coordinate system and reused; another system replaces it.
TEST(CoordInfoPage, TransformationBuiltOncePerCoordinateSystem) {
    CLonLatConverter conv;
    const GEODataStructure utm = Record("EPSG:32618", 300.0, 300.0, 101985.0, 2826915.0);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(conv.PixelToLonLat(utm, i * 10, i * 7));
    // Fifty different pixels share one build, because the pixel is not part of what decides on a
    // rebuild.
    EXPECT_EQ(conv.BuildCount(), 1);
    // Another affine with the same system keeps the transformation.
    const GEODataStructure moved = Record("EPSG:32618", 30.0, 30.0, 500000.0, 4000000.0);
    ASSERT_TRUE(conv.PixelToLonLat(moved, 0, 0));
    EXPECT_EQ(conv.BuildCount(), 1);
    // Half-degree pixels from (-180, 90): pixel (30, 100) lies at -180 + 15 = -165 and 90 - 50 =
    // 40.
    const GEODataStructure geographic = Record("EPSG:4326", 0.5, 0.5, -180.0, 90.0);
    const std::optional<QPointF> ll = conv.PixelToLonLat(geographic, 30, 100);
    ASSERT_TRUE(ll);
    // The result has longitude in x and latitude in y, although EPSG:4326 itself defines latitude
    // as its first axis.
    EXPECT_EQ(conv.BuildCount(), 2);
    // A geographic canvas: longitude and latitude are its map coordinates, signs kept.
    EXPECT_NEAR(ll->x(), -165.0, 1e-9);
    EXPECT_NEAR(ll->y(), 40.0, 1e-9);
    ASSERT_TRUE(conv.PixelToLonLat(geographic, 400, 300));
    // Row 300 gives 90 - 150 = -60, so southern latitudes stay negative.
    EXPECT_NEAR(conv.PixelToLonLat(geographic, 400, 300)->y(), -60.0, 1e-9);
    EXPECT_EQ(conv.BuildCount(), 2);
    ASSERT_TRUE(conv.PixelToLonLat(utm, 1, 1));
    // Returning to the first system costs a third build, since one transformation is kept at a
    // time and the geographic one had replaced it.
    EXPECT_EQ(conv.BuildCount(), 3);
    // A "+proj=" definition works as a system too.
    const GEODataStructure proj4 = Record("+proj=utm +zone=18 +datum=WGS84 +units=m +no_defs", 300.0, 300.0, 101985.0, 2826915.0);
    const std::optional<QPointF> a = conv.PixelToLonLat(proj4, 5, 5);
    const std::optional<QPointF> b = conv.PixelToLonLat(utm, 5, 5);
    ASSERT_TRUE(a && b);
    // Both definitions describe UTM zone 18 on WGS 84, so the same pixel must land on the same
    // place whichever way the system is written.
    EXPECT_NEAR(a->x(), b->x(), 1e-9);
    EXPECT_NEAR(a->y(), b->y(), 1e-9);
}

// Longitude and latitude of pixels of a real UTM image against PROJ's own command-line tool.
TEST(CoordInfoPage, UtmFixtureAgreesWithCs2cs) {
    const QString path = QDir(Fixtures()).filePath(QStringLiteral("raster/RGB.byte.tif"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "fixture absent: " << path.toStdString();
    // Declared before the image manager, so the folder is removed only after the manager that
    // works in it has been destroyed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CImageManager m;
    m.SetTmpFolder(dir.path());
    ASSERT_TRUE(m.ReadFile(path)) << m.GetLastError().toStdString();
    const GEODataStructure geo = m.m_geo;
    ASSERT_TRUE(geo.IsGeoreferenced());
    // The comparison below assumes WGS 84 / UTM 18N, so any other system has to stop the test
    // here.
    ASSERT_STREQ(geo.m_szCrs, "EPSG:32618");

    const QPoint pixels[] = {{0, 0}, {395, 359}, {790, 717}, {100, 600}, {700, 20}};
    QByteArray input;
    for (const QPoint& px : pixels) {
        // The tool receives map positions that PixelToMap has already computed. The comparison
        // therefore checks the projection, while the step from pixel to map is covered by the
        // tests above.
        const std::optional<QPointF> map = coordinfo::PixelToMap(geo, px.x(), px.y());
        ASSERT_TRUE(map);
        input += QByteArray::number(map->x(), 'f', 6) + ' ' + QByteArray::number(map->y(), 'f', 6) + '\n';
    }
    QProcess cs2cs;
    // WGS 84 / UTM 18N to its own geographic system (WGS 84, latitude first).
    cs2cs.start(QStringLiteral("cs2cs"), {QStringLiteral("-f"), QStringLiteral("%.12f"), QString::fromLatin1(geo.m_szCrs),
                                          QStringLiteral("EPSG:4326")});
    if (!cs2cs.waitForStarted())
        GTEST_SKIP() << "cs2cs is not installed";
    cs2cs.write(input);
    // The tool reads until the end of its input. Without closing the channel it would keep waiting
    // and waitForFinished would time out.
    cs2cs.closeWriteChannel();
    ASSERT_TRUE(cs2cs.waitForFinished());
    // Trimming drops the final newline, which would otherwise give an empty extra entry and break
    // the count below.
    const QList<QByteArray> lines = cs2cs.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(std::size(pixels)));

    SetLanguage(1);
    CCoordInfo info;
    info.SetGeo(&geo);
    info.SetType(CCoordInfo::LonLat);
    for (size_t i = 0; i < std::size(pixels); ++i) {
        SCOPED_TRACE(i);
        // Tabs and runs of spaces become single spaces before the split. A third field with the
        // height may follow, so at least two are required.
        const QList<QByteArray> fields = lines[qsizetype(i)].simplified().split(' ');
        ASSERT_GE(fields.size(), 2);
        // EPSG:4326 output has latitude first, the reverse of the converter's x and y.
        const double lat = fields[0].toDouble(), lon = fields[1].toDouble();
        // The page's own converter is used here, so the build count at the end covers these calls
        // as well as those made by ShowPoint.
        const std::optional<QPointF> ll = info.Converter().PixelToLonLat(geo, pixels[i].x(), pixels[i].y());
        ASSERT_TRUE(ll);
        EXPECT_NEAR(ll->x(), lon, 1e-6);
        EXPECT_NEAR(ll->y(), lat, 1e-6);
        EXPECT_LT(ll->x(), 0.0) << "west of Greenwich keeps its sign";
        // The page shows the same values in degrees, minutes and seconds.
        info.ShowPoint(&geo, pixels[i].x(), pixels[i].y());
        // This is stricter than the tolerance above: the texts must match to 0.0001 second, which
        // is about 0.00000003 degree.
        EXPECT_EQ(info.XText(), coordinfo::FormatDms(lon));
        EXPECT_EQ(info.YText(), coordinfo::FormatDms(lat));
    }
    // Five direct conversions and five shown points all went through one transformation.
    EXPECT_EQ(info.Converter().BuildCount(), 1);
}

} // namespace
