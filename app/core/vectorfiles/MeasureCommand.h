// The length and area commands without the view: which photo model and parameters apply, the
// measurement itself and the text of its result.
#pragma once

#include "PlxRaster.h"
#include "vectorfiles/VectorDialogLogic.h"

#include <QPoint>
#include <QString>

#include <vector>

struct MeasureInput {
    MeasureParams params;
    GEODataStructure geo;
    int canvasWidth = 0;
    int canvasHeight = 0;
    std::vector<QPoint> points; // the path's points in canvas pixels
    bool closed = false;        // a closed path: its length includes the side back to the first point
};

struct MeasureOutcome {
    int labelId = 0;   // string id of the label
    double value = 0.0;
    bool rayMissed = false; // the oblique model met a ray at or above the horizon
    // The label followed by the value as "%10.4f", with a point for decimals whatever the locale.
    QString Text() const;
};

MeasureOutcome MeasurePathLength(const MeasureInput& in);
MeasureOutcome MeasurePathArea(const MeasureInput& in);
// "%10.4f" of a value, independent of the locale.
QString FormatMeasureValue(double v);
