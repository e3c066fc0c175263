// ESRI shapefiles through shapelib: three writers (open paths as arcs, closed paths as polygons,
// point symbols as points) and one reader that turns a whole shapefile into one new vector layer.
// Coordinates pass through as canvas pixels (y down) in both directions.
//
// Each writer makes .shp, .shx and .dbf (one character field "KOVAVector" of width 10 holding
// "PLine", "Polygon" or "Point") and no .prj: pixel coordinates have no coordinate system. The
// three files replace the old set as a whole or not at all (plx::SafeSaveSet); stale .qix, .sbn,
// .sbx, .cpg and .prj files beside it are removed.
#pragma once

#include "PlximTypes.h"
#include "PlxRaster.h"

#include <QString>

#include <memory>
#include <vector>

class CVectorLayer;

namespace shpio {

enum class Family { Points, Lines, Polygons };

inline constexpr char kFieldName[] = "KOVAVector";
inline constexpr int kMsgOpenFailed = 78;
inline constexpr int kMsgNot2D = 79;

// The base path shapelib is given: the path without a ".shp" extension (any case).
QString BasePath(const QString& path);

// Writes the chosen shapes of the layers (removed shapes never). geo is the canvas's
// georeferencing; it is not written (see above). False with the reason in *error; the targets
// are then as they were.
bool Export(const QString& path, Family family, const std::vector<const CVectorLayer*>& layers,
            const GEODataStructure* geo, QString* error = nullptr);

// The attributes imported paths get (the vector-editing controller's current ones).
struct PathStyle {
    int style = 0;
    int width = 100;
    int fillType = -2;
    COLORREF line = 0;
    COLORREF fill = 0xFFFFFF;
};

struct ImportResult {
    // 1: a layer was made; 0: nothing (messageId says what to show, 0 nothing).
    int result = 0;
    int messageId = 0;
    bool nullShapes = false; // a file of null shapes: nothing imported, no message
    bool beyondLimits = false; // shapes a document cannot hold (messageId is set too)
    std::unique_ptr<CVectorLayer> layer;
    std::string detail;
};
// Reads the shapefile read-only (.shp and .shx; no .dbf needed; upper-case extensions are found).
// Points and multipoints become point symbols at the truncated coordinates, each part of an arc
// or polygon record one path of straight segments. A damaged record refuses the whole file.
ImportResult Import(const QString& path, const PathStyle& style);

// The coordinate system of a georeferencing record as a PROJ definition (empty when it has none).
std::string CrsDefinition(const GEODataStructure& geo);

} // namespace shpio
