// Photo measurement: affine and oblique conversion, lengths, areas by the odd-even rule, the
// choice of model and parameters of the commands, and the text of their results.
#include "VecFilesTestSupport.h"

#include "vectorfiles/CMeasureCalc.h"
#include "vectorfiles/MeasureCommand.h"
#include "common/StringTable.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace vftest;

namespace {

class Measure : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureApp();
        SetLanguage(1);
    }
};

constexpr double kDeg = 0.017453292519943295;

TEST_F(Measure, AffineConversionAndRotation) {
    CMeasureCalc c;
    EXPECT_EQ(c.sx, 0.0);
    EXPECT_EQ(c.sy, 0.0);
    EXPECT_EQ(c.m_dFrameWidth, 11.4);
    EXPECT_EQ(c.m_dFrameHeight, 11.4);
    EXPECT_EQ(c.m_dFieldOfView, 3.9);
    EXPECT_EQ(c.m_dFocalLength, 167.6);
    c.x0 = 500000;
    c.y0 = 4000000;
    c.sx = 2;
    c.sy = -3;
    double X = 0, Y = 0;
    EXPECT_EQ(c.PixelToGroundAffine(10, 20, &X, &Y), 1);
    EXPECT_DOUBLE_EQ(X, 500020);
    EXPECT_DOUBLE_EQ(Y, 3999940);
    CMeasureCalc::RotatePoint(1, 0, &X, &Y, 90);
    EXPECT_NEAR(X, 0, 1e-12);
    EXPECT_NEAR(Y, 1, 1e-12);
    CMeasureCalc::RotatePoint(3, 4, &X, &Y, 180);
    EXPECT_NEAR(X, -3, 1e-12);
    EXPECT_NEAR(Y, -4, 1e-12);
}

TEST_F(Measure, ObliqueCentreMapsAlongTheAzimuth) {
    const double H = 12000, T = 25, A = 270;
    CMeasureCalc c;
    c.SetParams(H, A, 2, 110, 45, T, 1001, 801);
    double X = 0, Y = 0;
    // Centre row: the ray of the central tilt, D = H / tan T; centre column: L = 0.
    ASSERT_EQ(c.PixelToGroundOblique(500, 400, &X, &Y, 2), 1);
    const double D = H / std::tan(T * kDeg);
    double ex = 0, ey = 0;
    CMeasureCalc::RotatePoint(0, D, &ex, &ey, A + 90);
    EXPECT_NEAR(X, ex, 1e-6);
    EXPECT_NEAR(Y, ey, 1e-6);
    EXPECT_NEAR(std::hypot(X, Y), D, 1e-6);

    // One column right of centre: L across the viewing direction.
    ASSERT_EQ(c.PixelToGroundOblique(501, 400, &X, &Y, 2), 1);
    const double L = H / (std::sin(T * kDeg) * 167.6) * 1 * (11.4 / 1001);
    double lx = 0, ly = 0;
    CMeasureCalc::RotatePoint(L, 0, &lx, &ly, A + 90);
    EXPECT_NEAR(X, ex + lx, 1e-6);
    EXPECT_NEAR(Y, ey + ly, 1e-6);

    // A row above the centre looks farther (mode 2: dy = h/2 - row).
    double X2 = 0, Y2 = 0;
    ASSERT_EQ(c.PixelToGroundOblique(500, 300, &X2, &Y2, 2), 1);
    const double theta = (T - (100.0 / 801) * 3.9) * kDeg;
    EXPECT_NEAR(std::hypot(X2, Y2), H / std::tan(theta), 1e-6);

    // Longitude and latitude.
    double lon = 0, lat = 0;
    ASSERT_EQ(c.PixelToGroundOblique(500, 400, &lon, &lat, 1), 1);
    EXPECT_NEAR(lat, 45 + ey * 8.993220293948078e-6, 1e-12);
    EXPECT_NEAR(lon, 110 + ex / (6370997.0 * std::cos(45 * kDeg)) * 57.29577951308232, 1e-12);
}

TEST_F(Measure, OtherModesBecomeOneAndMirrorTheRows) {
    CMeasureCalc c;
    c.SetParams(1000, 0, 7, 0, 0, 30, 100, 100);
    double X = 0, Y = 0;
    ASSERT_EQ(c.PixelToGroundOblique(50, 40, &X, &Y, 2), 1);
    EXPECT_EQ(c.m_nMode, 1);
    const double theta = (30 - (-10.0 / 100) * 3.9) * kDeg; // dy = row - h/2 = -10
    double ex = 0, ey = 0;
    CMeasureCalc::RotatePoint(0, 1000 / std::tan(theta), &ex, &ey, 270);
    EXPECT_NEAR(X, ex, 1e-6);
    EXPECT_NEAR(Y, ey, 1e-6);
}

TEST_F(Measure, RaysAtOrAboveTheHorizonAreRefused) {
    CMeasureCalc c;
    // Tilt 1 degree: the rows above the centre by more than a quarter of the image look up.
    c.SetParams(1000, 0, 2, 0, 0, 1.0, 100, 100);
    double X = 7, Y = 8;
    EXPECT_EQ(c.PixelToGroundOblique(50, 0, &X, &Y, 2), 0);
    EXPECT_EQ(X, 7);
    EXPECT_EQ(Y, 8);
    // Exactly at the horizon: dy = 50 * 2 / 3.9 rows would be needed; tilt 1.95 at row 0 is 0.
    c.SetParams(1000, 0, 2, 0, 0, 1.95, 100, 100);
    EXPECT_EQ(c.PixelToGroundOblique(50, 0, &X, &Y, 2), 0);
    const QPoint path[] = {QPoint(50, 50), QPoint(50, 0)};
    EXPECT_EQ(c.PolylineLength(path, 2, 2), 0.0);
    EXPECT_TRUE(c.RayMissedGround());
    EXPECT_GT(c.PolylineLength(path, 1, 2), -1.0);
    EXPECT_FALSE(c.RayMissedGround());
    // Just below the horizon the ground lies farther than any count of cells reaches.
    c.SetParams(1000, 0, 2, 0, 0, 1.9500001, 100, 100);
    const QPoint far[] = {QPoint(40, 0), QPoint(60, 0), QPoint(60, 50), QPoint(40, 50)};
    EXPECT_EQ(c.PolygonArea(far, 4, 2), 0.0);
    EXPECT_TRUE(c.RayMissedGround());
    // No image size: nothing to convert.
    CMeasureCalc empty;
    EXPECT_EQ(empty.PixelToGroundOblique(0, 0, &X, &Y, 2), 0);
}

TEST_F(Measure, LengthsAndAreas) {
    CMeasureCalc c;
    c.sx = c.sy = 1.0;
    const QPoint line[] = {QPoint(0, 0), QPoint(3, 4), QPoint(3, 10)};
    EXPECT_DOUBLE_EQ(c.PolylineLength(line, 2, 1), 5.0);
    EXPECT_DOUBLE_EQ(c.PolylineLength(line, 3, 1), 11.0);
    EXPECT_EQ(c.PolylineLength(line, 1, 1), 0.0);

    const QPoint square[] = {QPoint(0, 0), QPoint(10, 0), QPoint(10, 10), QPoint(0, 10)};
    EXPECT_EQ(CMeasureCalc::CountPixelsInPolygon(square, 4), 100.0);
    EXPECT_EQ(c.PolygonArea(square, 4, 1), 100.0);
    c.sx = c.sy = -0.5; // the sign plays no part
    EXPECT_EQ(c.PolygonArea(square, 4, 1), 25.0);
    EXPECT_EQ(c.PolygonArea(square, 4, 3), 0.0);

    // Traced twice, every pixel is crossed an even number of times: nothing inside.
    const QPoint twice[] = {QPoint(0, 0), QPoint(10, 0), QPoint(10, 10), QPoint(0, 10),
                            QPoint(0, 0), QPoint(10, 0), QPoint(10, 10), QPoint(0, 10)};
    EXPECT_EQ(CMeasureCalc::CountPixelsInPolygon(twice, 8), 0.0);
    // A ring inside a ring (odd-even): the inner square is a hole.
    const QPoint ringInRing[] = {QPoint(0, 0),  QPoint(10, 0), QPoint(10, 10), QPoint(0, 10), QPoint(0, 0),
                                 QPoint(2, 2),  QPoint(8, 2),  QPoint(8, 8),   QPoint(2, 8),  QPoint(2, 2)};
    EXPECT_EQ(CMeasureCalc::CountPixelsInPolygon(ringInRing, 10), 64.0);
    // No height: nothing inside.
    const QPoint flat[] = {QPoint(0, 5), QPoint(10, 5), QPoint(20, 5)};
    EXPECT_EQ(CMeasureCalc::CountPixelsInPolygon(flat, 3), 0.0);
    EXPECT_EQ(CMeasureCalc::CountPixelsInPolygon(square, 2), 0.0);
}

TEST_F(Measure, ObliqueAreaIsCountedInCellsOfFourMetres) {
    CMeasureCalc c;
    c.SetParams(12000, 270, 2, 110, 45, 25, 1000, 1000);
    const QPoint square[] = {QPoint(400, 400), QPoint(600, 400), QPoint(600, 600), QPoint(400, 600)};
    const double area = c.PolygonArea(square, 4, 2);
    EXPECT_GT(area, 0.0);
    EXPECT_EQ(std::fmod(area, 16.0), 0.0);
    // The same from the converted corners.
    std::vector<QPoint> cells;
    for (const QPoint& p : square) {
        double X = 0, Y = 0;
        c.PixelToGroundOblique(p.x(), p.y(), &X, &Y, 2);
        cells.emplace_back(int(X * 0.25), int(Y * 0.25));
    }
    EXPECT_EQ(area, CMeasureCalc::CountPixelsInPolygon(cells.data(), 4) * 16.0);
}

MeasureInput Input(std::vector<QPoint> pts) {
    MeasureInput in;
    in.points = std::move(pts);
    in.canvasWidth = 1000;
    in.canvasHeight = 800;
    return in;
}

TEST_F(Measure, CommandsChooseTheModelAndFormatTheResult) {
    // Defaults, no georeferencing: pixels.
    MeasureInput in = Input({QPoint(0, 0), QPoint(3, 4)});
    MeasureOutcome out = MeasurePathLength(in);
    EXPECT_EQ(out.labelId, 522);
    EXPECT_EQ(out.Text(), "Measured length(pixel):    5.0000");

    const std::vector<QPoint> square{QPoint(0, 0), QPoint(10, 0), QPoint(10, 10), QPoint(0, 10)};
    in = Input(square);
    out = MeasurePathArea(in);
    EXPECT_EQ(out.Text(), "Measured area(pixel*pixel):  100.0000");
    in.params.pixelSize = 0.5;
    out = MeasurePathArea(in);
    EXPECT_EQ(out.Text(), "Measured area(m*m):   25.0000");

    // Scale and scan resolution: 0.025417 / 600 * 50000 metres per pixel.
    in = Input({QPoint(0, 0), QPoint(1, 0)});
    in.params.customScale = true;
    in.params.pixelSize = 0.5;
    out = MeasurePathLength(in);
    EXPECT_EQ(out.labelId, 521);
    EXPECT_DOUBLE_EQ(out.value, 0.025417 / 600 * 50000);
    EXPECT_EQ(out.Text(), "Measured length(meter):    2.1181");

    // A georeferenced canvas ignores both.
    in.geo.m_nProjType = 1;
    in.geo.m_dPixelWidth = 30;
    in.geo.m_dPixelHeight = 30;
    out = MeasurePathLength(in);
    EXPECT_DOUBLE_EQ(out.value, 30.0);
    in.points = square;
    EXPECT_DOUBLE_EQ(MeasurePathArea(in).value, 100.0 * 900.0);

    // Oblique photo.
    in = Input({QPoint(500, 400), QPoint(501, 400)});
    in.params.photoMode = 1;
    out = MeasurePathLength(in);
    EXPECT_EQ(out.labelId, 83);
    EXPECT_GT(out.value, 0.0);
    in.points = {QPoint(400, 300), QPoint(600, 300), QPoint(600, 500), QPoint(400, 500)};
    out = MeasurePathArea(in);
    EXPECT_EQ(out.labelId, 520);
    EXPECT_EQ(std::fmod(out.value, 16.0), 0.0);
    // A path reaching above the horizon.
    in.params.tilt = 0.5;
    in.points = {QPoint(500, 400), QPoint(500, 0)};
    EXPECT_TRUE(MeasurePathLength(in).rayMissed);
}

// A closed path's length is its perimeter, the side from the last point back to the first
// included; an open path's is the sum of its sides.
TEST_F(Measure, ClosedPathLengthIsItsPerimeter) {
    MeasureInput in = Input({QPoint(0, 0), QPoint(100, 0), QPoint(100, 50), QPoint(0, 50)});
    EXPECT_DOUBLE_EQ(MeasurePathLength(in).value, 250.0);
    in.closed = true;
    EXPECT_DOUBLE_EQ(MeasurePathLength(in).value, 300.0);
    in.points = {QPoint(0, 0), QPoint(10, 0), QPoint(10, 10), QPoint(0, 10)};
    EXPECT_EQ(MeasurePathLength(in).Text(), "Measured length(pixel):   40.0000");
    // A closed path listed with its first point again is not counted twice.
    in.points.push_back(QPoint(0, 0));
    EXPECT_DOUBLE_EQ(MeasurePathLength(in).value, 40.0);
    // Two points: there and back is no side of its own.
    in.points = {QPoint(0, 0), QPoint(3, 4)};
    EXPECT_DOUBLE_EQ(MeasurePathLength(in).value, 5.0);
}

TEST_F(Measure, NumbersIgnoreTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatMeasureValue(1234.5), " 1234.5000");
    EXPECT_EQ(FormatMeasureValue(0.25), "    0.2500");
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
