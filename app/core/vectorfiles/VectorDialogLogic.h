// What the vector export, measurement-parameter and image-information dialogs do, without
// widgets: their fields, how they are filled when a dialog opens, the enabling rules and the
// checks of OK. The dialog widgets show these fields and call these operations.
#pragma once

#include "PlxRaster.h"

#include <QString>
#include <QStringList>

#include <vector>

// The measurement parameters a view keeps (its defaults are the view's).
struct MeasureParams {
    int photoMode = 0; // 0 vertical, non-zero oblique
    double azimuth = 270.0;
    double flyHeight = 12000.0;
    double projLat = 45.0;
    double projLon = 110.0;
    double tilt = 25.0;
    bool customScale = false;
    double pixelSize = 0.0; // metres per pixel; within 1e-6 of zero: not set
    double scanDpi = 600.0;
    double scale = 50000.0;
};

class CMeasureParamLogic {
public:
    // Copies the view's parameters; a georeferenced canvas with both pixel sizes above 0 clears
    // the custom flag and sets the resolution to their mean.
    void Load(const MeasureParams& view, const GEODataStructure* geo);
    // Writes the fields into the view's parameters (OK).
    void Store(MeasureParams& view) const;

    struct Enables {
        bool oblique = false;    // the five oblique edits
        bool custom = false;     // the custom check box
        bool resolution = false;
        bool scale = false;      // scale and scan resolution
    };
    Enables GetEnables() const;

    int mode = 0; // 0 vertical, 1 oblique
    MeasureParams values;
};

class CImageInfoLogic {
public:
    // Name and pixel size of the image, then the canvas's georeferencing record.
    void SetImageInfo(const QString& name, int width, int height);
    void InputGeoData(const GEODataStructure& geo);

    QString imageName;
    int width = 0;
    int height = 0;
    QString projection;
    QString datum;
    QString ellipsoid;
    QString mapUnit;
    double resolutionX = 0.0;
    double resolutionY = 0.0;
    double topLeftX = 0.0;
    double topLeftY = 0.0;
    double bottomRightX = 0.0;
    double bottomRightY = 0.0;
};

class CExportVectorLogic {
public:
    // The names of the listed layers (live vector layers, in list order).
    QStringList names;
    // Selection state of each listed layer.
    std::vector<bool> selected;
    bool vpfChosen = true; // false: shapefiles
    int selectedCount = 0;

    void SetNames(const QStringList& layerNames);
    // OK: 0 when accepted (flags written, count set), else the message id to show (100).
    int Accept(std::vector<int>& flags);
};

class CExportShpLogic {
public:
    enum Kind { kPoints = 0, kLines = 1, kPolygons = 2 };
    bool exportOn[3] = {true, true, true};
    QString paths[3] = {QStringLiteral("Point.shp"), QStringLiteral("Line.shp"), QStringLiteral("Plane.shp")};

    // A path chosen with a browse button: cut before the first point of its file name, ".shp"
    // appended.
    void Browse(Kind kind, const QString& chosen);
    static QString BrowsedPath(const QString& chosen);
    // OK: 0 when the three paths differ pairwise (exactly, case included, ticked or not), else
    // the message id to show (99).
    int Accept() const;
};
