#include "vectorfiles/MeasureCommand.h"

#include "vectorfiles/CMeasureCalc.h"
#include "common/StringTable.h"

#include <cmath>

namespace {

enum : int {
    kStrObliqueLength = 83,
    kStrAreaMetres = 518,
    kStrAreaPixels = 519,
    kStrObliqueArea = 520,
    kStrLengthMetres = 521,
    kStrLengthPixels = 522,
};
// Metres per inch as the vertical photo's scale uses it.
constexpr double kScanInch = 0.025417;

// Sets up the calculator for the input; returns the method and whether the result is in metres.
int Prepare(const MeasureInput& in, CMeasureCalc& calc, bool& metres) {
    const MeasureParams& p = in.params;
    metres = true;
    if (p.photoMode != 0) {
        calc.SetParams(p.flyHeight, p.azimuth, 2, p.projLon, p.projLat, p.tilt, in.canvasWidth, in.canvasHeight);
        return CMeasureCalc::kOblique;
    }
    if (in.geo.IsGeoreferenced()) {
        calc.x0 = in.geo.m_dULX;
        calc.y0 = in.geo.m_dULY;
        calc.sx = in.geo.m_dPixelWidth;
        calc.sy = -in.geo.m_dPixelHeight;
    } else if (p.customScale) {
        const double px = kScanInch / p.scanDpi * p.scale;
        calc.sx = calc.sy = px;
    } else if (std::fabs(p.pixelSize) < 1e-6) {
        calc.sx = calc.sy = 1.0;
        metres = false;
    } else {
        calc.sx = calc.sy = p.pixelSize;
    }
    return CMeasureCalc::kAffine;
}

} // namespace

QString FormatMeasureValue(double v) {
    // QString::asprintf formats numbers the same in every locale.
    return QString::asprintf("%10.4f", v);
}

QString MeasureOutcome::Text() const {
    return GetQString(labelId) + FormatMeasureValue(value);
}

MeasureOutcome MeasurePathLength(const MeasureInput& in) {
    CMeasureCalc calc;
    bool metres = true;
    const int method = Prepare(in, calc, metres);
    MeasureOutcome out;
    // A closed path's length is its perimeter: the last point joins the first again.
    std::vector<QPoint> points = in.points;
    if (in.closed && points.size() > 2 && points.back() != points.front())
        points.push_back(points.front());
    out.value = calc.PolylineLength(points.data(), int(points.size()), method);
    out.rayMissed = calc.RayMissedGround();
    out.labelId = method == CMeasureCalc::kOblique ? kStrObliqueLength : metres ? kStrLengthMetres : kStrLengthPixels;
    return out;
}

MeasureOutcome MeasurePathArea(const MeasureInput& in) {
    CMeasureCalc calc;
    bool metres = true;
    const int method = Prepare(in, calc, metres);
    MeasureOutcome out;
    out.value = calc.PolygonArea(in.points.data(), int(in.points.size()), method);
    out.rayMissed = calc.RayMissedGround();
    out.labelId = method == CMeasureCalc::kOblique ? kStrObliqueArea : metres ? kStrAreaMetres : kStrAreaPixels;
    return out;
}
