// What the export, measurement-parameter and image-information dialogs do, without widgets.
#include "VecFilesTestSupport.h"

#include "vectorfiles/VectorDialogLogic.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Load takes the view's values as they are when there is no georeferencing, and lets a usable
// canvas resolution override them. One dialog is loaded three times in a row, so the test also
// shows that a load leaves nothing behind from the one before.
TEST(MeasureParamLogic, OpensWithTheViewsValuesOrTheCanvasResolution) {
    MeasureParams view;
    view.pixelSize = 0.0;
    view.customScale = true;
    CMeasureParamLogic dlg;
    dlg.Load(view, nullptr);
    EXPECT_EQ(dlg.mode, 0);
    EXPECT_EQ(dlg.values.scale, 50000.0);
    EXPECT_EQ(dlg.values.scanDpi, 600.0);
    EXPECT_EQ(dlg.values.pixelSize, 0.0);
    EXPECT_TRUE(dlg.values.customScale);

    GEODataStructure geo;
    geo.m_nProjType = 1;
    geo.m_dPixelWidth = 0.5;
    geo.m_dPixelHeight = 1.5;
    dlg.Load(view, &geo);
    EXPECT_EQ(dlg.mode, 0);
    EXPECT_FALSE(dlg.values.customScale);
    // The pixel is 0.5 wide and 1.5 high, and the dialog takes the mean of the two sides, (0.5 +
    // 1.5) / 2 = 1.0. The view's custom scale is switched off along with it.
    EXPECT_DOUBLE_EQ(dlg.values.pixelSize, 1.0);
    // A pixel size that is not above 0 keeps the view's values.
    geo.m_dPixelHeight = 0;
    // One zero side is enough to reject the canvas resolution: the mean would still be 0.25, yet
    // the view's 0.0 comes back.
    dlg.Load(view, &geo);
    EXPECT_TRUE(dlg.values.customScale);
    EXPECT_EQ(dlg.values.pixelSize, 0.0);
}

// In mode 1 only the oblique group is enabled. In mode 0 the custom choice is enabled and its
// state picks one of two fields: scale when on, resolution when off. GetEnables returns a
// snapshot, so it has to be called again after each change.
TEST(MeasureParamLogic, EnablingRules) {
    CMeasureParamLogic dlg;
    dlg.mode = 1;
    CMeasureParamLogic::Enables e = dlg.GetEnables();
    EXPECT_TRUE(e.oblique);
    EXPECT_FALSE(e.custom);
    EXPECT_FALSE(e.resolution);
    EXPECT_FALSE(e.scale);
    dlg.mode = 0;
    dlg.values.customScale = false;
    e = dlg.GetEnables();
    EXPECT_FALSE(e.oblique);
    EXPECT_TRUE(e.custom);
    EXPECT_TRUE(e.resolution);
    EXPECT_FALSE(e.scale);
    dlg.values.customScale = true;
    e = dlg.GetEnables();
    EXPECT_FALSE(e.resolution);
    EXPECT_TRUE(e.scale);

    MeasureParams out;
    dlg.mode = 1;
    dlg.values.azimuth = 90;
    dlg.Store(out);
    EXPECT_EQ(out.photoMode, 1);
    EXPECT_EQ(out.azimuth, 90.0);
}

TEST(ImageInfoLogic, ShowsTheCoordinateSystemAndCorners) {
    CImageInfoLogic info;
    info.SetImageInfo("/data/photo.tif", 791, 718);
    GEODataStructure geo;
    geo.m_nProjType = 1;
    geo.m_nEpsg = 32618;
    std::strcpy(geo.m_szCrs, "EPSG:32618");
    geo.m_dPixelWidth = 300;
    geo.m_dPixelHeight = 300;
    geo.m_dULX = 101985;
    geo.m_dULY = 2826915;
    info.InputGeoData(geo);
    EXPECT_EQ(info.imageName, "/data/photo.tif");
    EXPECT_EQ(info.width, 791);
    EXPECT_EQ(info.height, 718);
    EXPECT_TRUE(info.projection.contains("UTM zone 18N")) << info.projection.toStdString();
    EXPECT_TRUE(info.datum.contains("World Geodetic System 1984")) << info.datum.toStdString();
    EXPECT_EQ(info.ellipsoid, "WGS 84");
    EXPECT_EQ(info.mapUnit, "metre");
    EXPECT_EQ(info.resolutionX, 300.0);
    EXPECT_EQ(info.topLeftX, 101985.0);
    // Map y falls as image rows go down, so the height is subtracted: x = 101985 + 791 * 300 =
    // 339285 and y = 2826915 - 718 * 300 = 2611515. Both need the image size given to
    // SetImageInfo.
    EXPECT_EQ(info.bottomRightX, 101985.0 + 791 * 300.0);
    EXPECT_EQ(info.bottomRightY, 2826915.0 - 718 * 300.0);

    CImageInfoLogic plain;
    // With neither an image size nor a projection, the numbers come out as 0 and the datum stays
    // empty.
    plain.InputGeoData(GEODataStructure{});
    EXPECT_EQ(plain.resolutionX, 0.0);
    EXPECT_EQ(plain.bottomRightX, 0.0);
    EXPECT_TRUE(plain.datum.isEmpty());
}

// A system stored as a PROJ string (a file whose system has no registered code): the fields name
// the system it is, not a coordinate operation, and datum and ellipsoid are filled.
TEST(ImageInfoLogic, SystemsGivenAsProjStringsAreNamed) {
    struct Case {
        const char* def;
        int projType;
        const char* projection;
        const char* datum;
        const char* ellipsoid;
    } cases[] = {
        {"+proj=utm +zone=18 +datum=WGS84 +units=m +no_defs", 1, "WGS 84 / UTM zone 18N", "World Geodetic System 1984",
         "WGS 84"},
        {"+proj=utm +zone=11 +datum=NAD27 +units=m +no_defs", 1, "NAD27 / UTM zone 11N", "North American Datum 1927",
         "Clarke 1866"},
        {"+proj=longlat +datum=WGS84 +no_defs", 2, "WGS 84", "World Geodetic System 1984", "WGS 84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        CImageInfoLogic info;
        info.SetImageInfo("/data/a.tif", 10, 10);
        GEODataStructure geo;
        geo.m_nProjType = c.projType;
        geo.m_dPixelWidth = geo.m_dPixelHeight = 1;
        // m_nEpsg is not set here, so the names have to be found from the definition string alone.
        std::strcpy(geo.m_szCrs, c.def);
        info.InputGeoData(geo);
        EXPECT_EQ(info.projection, c.projection);
        EXPECT_TRUE(info.datum.startsWith(c.datum)) << info.datum.toStdString();
        EXPECT_EQ(info.ellipsoid, c.ellipsoid);
    }
    // A definition that is no system leaves the kind and empty names.
    CImageInfoLogic odd;
    GEODataStructure geo;
    geo.m_nProjType = 1;
    // PROJ accepts a pipeline as an operation, but it describes no coordinate system, so only the
    // word for projection type 1 is left to show.
    std::strcpy(geo.m_szCrs, "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad");
    odd.InputGeoData(geo);
    EXPECT_EQ(odd.projection, "Projected");
    EXPECT_TRUE(odd.datum.isEmpty());
    EXPECT_TRUE(odd.ellipsoid.isEmpty());
}

TEST(ExportVectorLogic, AtLeastOneLayer) {
    CExportVectorLogic dlg;
    dlg.SetNames({"roads", "rivers", "towns"});
    std::vector<int> flags(3, 0);
    // With nothing selected, Accept refuses with 100 and the flags stay 0. The caller sizes the
    // vector to the number of names beforehand.
    EXPECT_EQ(dlg.Accept(flags), 100);
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 0}));
    dlg.selected[0] = true;
    dlg.selected[2] = true;
    EXPECT_EQ(dlg.Accept(flags), 0);
    EXPECT_EQ(dlg.selectedCount, 2);
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(dlg.vpfChosen);
}

TEST(ExportShpLogic, BrowsedPathsAndDistinctNames) {
    struct Case {
        const char* chosen;
        const char* stored;
    } cases[] = {
        {"/maps.old/roads", "/maps.old/roads.shp"},
        {"/maps/roads.old.dat", "/maps/roads.shp"},
        {"/maps/roads.shp", "/maps/roads.shp"},
        {"roads", "roads.shp"},
    };
    // The name is cut at its first dot, not its last, so roads.old.dat becomes roads.shp, while
    // the dot in the folder maps.old is left alone.
    for (const Case& c : cases)
        EXPECT_EQ(CExportShpLogic::BrowsedPath(c.chosen), c.stored) << c.chosen;

    CExportShpLogic dlg;
    EXPECT_EQ(dlg.paths[CExportShpLogic::kPoints], "Point.shp");
    EXPECT_EQ(dlg.paths[CExportShpLogic::kLines], "Line.shp");
    EXPECT_EQ(dlg.paths[CExportShpLogic::kPolygons], "Plane.shp");
    EXPECT_EQ(dlg.Accept(), 0);
    dlg.paths[CExportShpLogic::kPolygons] = "line.shp"; // case counts
    EXPECT_EQ(dlg.Accept(), 0);
    dlg.paths[CExportShpLogic::kPolygons] = "Line.shp";
    dlg.exportOn[CExportShpLogic::kLines] = false; // unticked still counts
    EXPECT_EQ(dlg.Accept(), 99);
    // Browse applies the same rule as BrowsedPath, so .x gives way to .shp; a null path leaves the
    // stored one as it was.
    dlg.Browse(CExportShpLogic::kPolygons, "/tmp/areas.x");
    EXPECT_EQ(dlg.paths[CExportShpLogic::kPolygons], "/tmp/areas.shp");
    dlg.Browse(CExportShpLogic::kPolygons, QString());
    EXPECT_EQ(dlg.paths[CExportShpLogic::kPolygons], "/tmp/areas.shp");
}

} // namespace
