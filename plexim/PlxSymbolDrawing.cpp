#include "PlxSymbolDrawing.h"

#include "CVectorShape.h"
#include "SblLib.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace PlxSymbolDrawing {

namespace {

// A raster symbol covers 320 x scale units square; a vector symbol is designed in a 200-unit box
// around its anchor (100, 100). Both are scaled so that they fill the requested size.
constexpr double kRasterSize = 320.0;
constexpr double kVectorSize = 200.0;
constexpr double kCoordLimit = 1.0e8;

int ClampCoord(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, -kCoordLimit, kCoordLimit)));
}

} // namespace

void InstallSymbolHooks() {
    PlxSymbolHooks& hooks = CVectorShape::SymbolHooks();
    hooks.drawPoint = [](CSblLib* lib, QPainter& p, int symbol, QPointF centre, double sizePx, COLORREF) {
        if (!lib || !lib->IsConnected() || !(sizePx > 0) || !std::isfinite(sizePx)) return false;
        STYPE kind = 0;
        if (!lib->GetSblType(symbol, kind)) return false;
        const double scale = sizePx / (kind == 1 ? kRasterSize : kVectorSize);
        // A raster symbol is placed by its top-left corner, a vector symbol by its anchor.
        QPointF at = centre;
        if (kind == 1) at -= QPointF(sizePx / 2.0, sizePx / 2.0);
        return lib->DrawSbl(symbol, &p, QPoint(ClampCoord(at.x()), ClampCoord(at.y())), scale) != 0;
    };
    hooks.drawLine = [](CSblLib* lib, QPainter& p, int symbol, const QPolygonF& line, double widthPx, COLORREF) {
        if (!lib || !lib->IsConnected() || line.size() < 2 || !std::isfinite(widthPx)) return false;
        std::vector<QPoint> pts;
        pts.reserve(static_cast<size_t>(line.size()));
        for (const QPointF& q : line) {
            QPoint pt(ClampCoord(q.x()), ClampCoord(q.y()));
            if (pts.empty() || pts.back() != pt) pts.push_back(pt);
        }
        if (pts.size() < 2) return false;
        // The pattern grows with the line width; one pixel gives the symbol's design scale.
        const float f = static_cast<float>(std::clamp(widthPx, 1.0, 1000.0));
        return lib->DrawSblLine(symbol, &p, pts.data(), static_cast<int>(pts.size()), f, f) != 0;
    };
}

} // namespace PlxSymbolDrawing
