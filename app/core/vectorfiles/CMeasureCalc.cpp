/*
 * Turns image pixels into ground coordinates and sums distances or counts cells over them. Oblique
 * work needs SetParams first, while affine work reads sx, sy, x0 and y0, which the caller writes
 * directly. Both measurements clear m_bRayMissed on entry. Lengths and oblique areas then convert
 * their points through ToGround, whereas an affine area counts pixels in image space and scales
 * the count.
 */
#include "vectorfiles/CMeasureCalc.h"

#include "PixelRegion.h"

#include <cmath>
#include <new>

CMeasureCalc::CMeasureCalc() = default;
CMeasureCalc::~CMeasureCalc() = default;

void CMeasureCalc::SetParams(double flyHeight, double azimuth, int mode, double lon0, double lat0, double tilt,
                             int width, int height) {
    m_dFlyHeight = flyHeight;
    m_dAzimuth = azimuth;
    m_nMode = mode;
    m_dLon0 = lon0;
    m_dLat0 = lat0;
    m_dTilt = tilt;
    m_nWidth = width;
    m_nHeight = height;
}

int CMeasureCalc::PixelToGroundAffine(int x, int y, double* X, double* Y) const {
    *X = x * sx + x0;
    *Y = y * sy + y0;
    return 1;
}

void CMeasureCalc::RotatePoint(double x, double y, double* outX, double* outY, double degrees) {
    const double r = degrees * kDegToRad;
    *outX = std::cos(r) * x - std::sin(r) * y;
    *outY = std::sin(r) * x + std::cos(r) * y;
}

int CMeasureCalc::PixelToGroundOblique(int column, int row, double* X, double* Y, int toLonLat) {
    if (m_nWidth <= 0 || m_nHeight <= 0)
        return 0;
    const double px = m_dFrameWidth / m_nWidth;
    double dy;
    // Mode 2 counts rows upward from the middle; any other mode counts downward and is stored back
    // as 1, so the call changes the object.
    if (m_nMode == 2) {
        dy = double(m_nHeight / 2) - row;
    } else {
        dy = double(row) - m_nHeight / 2;
        m_nMode = 1;
    }
    const double dx = double(column) - m_nWidth / 2;
    // The frame height cancels out, leaving the row's share of the field of view. With tilt 30,
    // 1000 rows, mode 2 and row 0, dy is 500 and the angle is 30 - 0.5 * 3.9 = 28.05 degrees.
    const double theta =
        (m_dTilt - ((m_dFrameHeight / m_nHeight) * dy / m_dFrameHeight) * m_dFieldOfView) * kDegToRad;
    // A ray at or above the horizon never meets the ground: its distance would be infinite or
    // lie behind the camera.
    if (!(theta > 0.0) || !std::isfinite(theta))
        return 0;
    const double D = m_dFlyHeight / std::tan(theta);
    // The slant distance over the focal length scales the film offset dx * px to metres on the
    // ground.
    const double L = m_dFlyHeight / (std::sin(theta) * m_dFocalLength) * dx * px;
    double p1x, p1y, p2x, p2y;
    // The rotation is counter-clockwise, so at azimuth 0 in mode 2 the distance D lands at (-D, 0)
    // and the offset L at (0, L), perpendicular to it.
    RotatePoint(0.0, D, &p1x, &p1y, m_dAzimuth + (m_nMode == 2 ? 90.0 : 270.0));
    RotatePoint(L, 0.0, &p2x, &p2y, m_dAzimuth + 90.0);
    const double gx = p1x + p2x;
    const double gy = p1y + p2y;
    if (toLonLat == 1) {
        const double lat = m_dLat0 + gy * kMetresToLatitude;
        // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees a metre
        // spans twice as many degrees as at the equator.
        const double lon = m_dLon0 + gx / (kEarthRadius * std::cos(m_dLat0 * kDegToRad)) * kRadToDeg;
        *X = lon;
        *Y = lat;
    } else {
        *X = gx;
        *Y = gy;
    }
    return 1;
}

bool CMeasureCalc::ToGround(const QPoint* points, int n, int method, std::vector<double>& xs,
                            std::vector<double>& ys) {
    xs.resize(size_t(n));
    ys.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (method == kOblique) {
            if (!PixelToGroundOblique(points[i].x(), points[i].y(), &xs[i], &ys[i], 2)) {
                m_bRayMissed = true;
                return false;
            }
        } else {
            PixelToGroundAffine(points[i].x(), points[i].y(), &xs[i], &ys[i]);
        }
    }
    return true;
}

double CMeasureCalc::PolylineLength(const QPoint* points, int n, int method) {
    m_bRayMissed = false;
    if (!points || n < 2)
        return 0.0;
    std::vector<double> xs, ys;
    try {
        if (!ToGround(points, n, method, xs, ys))
            return 0.0;
    } catch (const std::bad_alloc&) {
        // Running out of memory also gives 0, but leaves RayMissedGround false.
        return 0.0;
    }
    double sum = 0.0;
    for (int i = 1; i < n; ++i)
        sum += std::sqrt((xs[i] - xs[i - 1]) * (xs[i] - xs[i - 1]) + (ys[i] - ys[i - 1]) * (ys[i] - ys[i - 1]));
    return sum;
}

double CMeasureCalc::CountPixelsInPolygon(const QPoint* points, int n) {
    if (!points || n < 3)
        return 0.0;
    std::vector<PixelPoint> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        pts[i] = PixelPoint{points[i].x(), points[i].y()};
    const CPixelRegion region = CPixelRegion::FromPolygon(pts.data(), n, PolyFillMode::Alternate);
    return double(region.PixelCount());
}

double CMeasureCalc::PolygonArea(const QPoint* points, int n, int method) {
    m_bRayMissed = false;
    // The signs are dropped because sy is negative for a georeferenced image: 200 pixels at 0.5
    // and -0.5 give 50.
    if (method == kAffine)
        return CountPixelsInPolygon(points, n) * std::fabs(sx) * std::fabs(sy);
    if (method != kOblique || !points || n <= 0)
        return 0.0;
    try {
        std::vector<double> xs, ys;
        if (!ToGround(points, n, method, xs, ys))
            return 0.0;
        // Cells of 4 metres: each ground coordinate divided by 4 and truncated toward zero.
        std::vector<QPoint> cells(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // The negated tests below also catch NaN, and must come before the casts, since
            // converting an out-of-range double to int is undefined.
            const double cx = xs[i] * 0.25, cy = ys[i] * 0.25;
            // A ray grazing the horizon meets the ground farther than any cell can count.
            if (!(std::fabs(cx) < double(CPixelRegion::kCoordLimit)) ||
                !(std::fabs(cy) < double(CPixelRegion::kCoordLimit))) {
                m_bRayMissed = true;
                return 0.0;
            }
            cells[i] = QPoint(int(cx), int(cy));
        }
        // Each cell covers 4 by 4 metres, so 25 cells give 400 square metres.
        return CountPixelsInPolygon(cells.data(), n) * 16.0;
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
}
