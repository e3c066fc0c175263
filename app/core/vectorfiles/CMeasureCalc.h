// Photo measurement: turns image pixels into ground coordinates with one of two photo models and
// measures lengths and areas.
//
// Vertical photo: an affine mapping X = x * sx + x0, Y = y * sy + y0.
// Oblique photo: a camera at flying height H looking along azimuth A with a central depression
// T over a projection point (longitude, latitude); each image row is a ray whose depression
// follows from the field of view, each column an offset across the viewing direction.
//
// Areas count whole pixels inside the polygon with the odd-even rule (a pixel counts when its
// centre is inside), so a ring traced twice encloses nothing.
#pragma once

#include <QPoint>

#include <vector>

class CMeasureCalc {
public:
    // Camera constants of the film frame.
    static constexpr double kFrameWidth = 11.4;
    static constexpr double kFrameHeight = 11.4;
    static constexpr double kFieldOfView = 3.9; // degrees covered by the image height
    static constexpr double kFocalLength = 167.6;
    static constexpr double kDegToRad = 0.017453292519943295;
    static constexpr double kRadToDeg = 57.29577951308232;
    static constexpr double kMetresToLatitude = 8.993220293948078e-6;
    static constexpr double kEarthRadius = 6370997.0;
    // Methods of the measurements.
    enum Method : int { kAffine = 1, kOblique = 2 };

    CMeasureCalc();
    virtual ~CMeasureCalc();

    // Stores the oblique model: flying height (m), azimuth (deg), mode (2 oblique), projection
    // point longitude and latitude (deg), central tilt (deg), image width and height (pixels).
    void SetParams(double flyHeight, double azimuth, int mode, double lon0, double lat0, double tilt, int width,
                   int height);

    int PixelToGroundAffine(int x, int y, double* X, double* Y) const;
    // toLonLat 1 gives (longitude, latitude), any other value metres from the projection point.
    // 0 (and the outputs untouched) when the ray through the row does not reach the ground: at
    // or above the horizon, or an image without rows or columns.
    int PixelToGroundOblique(int column, int row, double* X, double* Y, int toLonLat);

    double PolylineLength(const QPoint* points, int n, int method);
    double PolygonArea(const QPoint* points, int n, int method);
    static double CountPixelsInPolygon(const QPoint* points, int n);
    static void RotatePoint(double x, double y, double* outX, double* outY, double degrees);

    // Set by a measurement whose oblique conversion refused a point (its result is 0).
    bool RayMissedGround() const { return m_bRayMissed; }

    // Fields, in the order of the model.
    double m_dFlyHeight = 0.0;
    double m_dAzimuth = 0.0;
    int m_nMode = 0;
    double m_dLon0 = 0.0;
    double m_dLat0 = 0.0;
    double m_dTilt = 0.0;
    double m_dFrameWidth = kFrameWidth;
    double m_dFrameHeight = kFrameHeight;
    double m_dFieldOfView = kFieldOfView;
    double m_dFocalLength = kFocalLength;
    int m_nWidth = 0;
    int m_nHeight = 0;
    double x0 = 0.0, y0 = 0.0;
    double sx = 0.0, sy = 0.0;

private:
    // Ground points of the image points by the method; false when a point has none.
    bool ToGround(const QPoint* points, int n, int method, std::vector<double>& xs, std::vector<double>& ys);
    bool m_bRayMissed = false;
};
