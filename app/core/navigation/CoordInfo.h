// The cursor coordinates of the coordinate page, without widgets: the pixel position, the map
// position (the canvas's georeferencing affine) and longitude and latitude (through PROJ), the
// texts the page and the status bar show for them, and the degree-minute-second form.
//
// A value that cannot be computed shows no number: a record whose pixel sizes are zero or whose
// values are not finite has no map position, a coordinate system PROJ does not know has no
// longitude and latitude, and a failed conversion leaves both texts empty.
#pragma once

#include "PlxRaster.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>

// Turns pixel positions of a georeferenced canvas into longitude and latitude (decimal degrees,
// signed: west and south negative) on the earth model of the canvas's own coordinate system.
// The PROJ transformation is built once for a coordinate system and reused for every point; a
// record with another coordinate system replaces it.
class CLonLatConverter {
public:
    CLonLatConverter();
    ~CLonLatConverter();
    CLonLatConverter(const CLonLatConverter&) = delete;
    CLonLatConverter& operator=(const CLonLatConverter&) = delete;

    // Longitude (x) and latitude (y) of the pixel position; nothing when the record has no
    // usable coordinate system or affine, or when the conversion fails.
    std::optional<QPointF> PixelToLonLat(const GEODataStructure& geo, double x, double y);
    // The same for a position in the record's map coordinates.
    std::optional<QPointF> MapToLonLat(const GEODataStructure& geo, double mapX, double mapY);
    // How many times a transformation was built (a new coordinate system each time).
    int BuildCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

namespace coordinfo {

// The map position of a pixel: X = upper-left x + x * pixel width, Y = upper-left y - y *
// pixel height. Nothing when a pixel size is zero or a value is not finite.
std::optional<QPointF> PixelToMap(const GEODataStructure& geo, double x, double y);
// Degrees, minutes and seconds: "%dd %d'%6.4lf\"" with a leading "-" for a negative value.
// The seconds are rounded to the four places shown before they are printed, carrying into the
// minutes and degrees, so they never read 60. Empty for a value that is not finite.
QString FormatDms(double value);
// A map coordinate: "%10.4lf" in the C locale; empty for a value that is not finite.
QString FormatMap(double value);

} // namespace coordinfo

// The state of the coordinate page: the coordinate type, the record and position of the last
// shown point and the three texts.
class CCoordInfo {
public:
    enum Type { Pixel = 0, Map = 1, LonLat = 2 };
    // Positions whose x lies beyond this (either sign) are not shown.
    static constexpr int kMaxX = 1000000;

    // A new record (null: none): the type goes back to pixel, the texts are emptied. Returns
    // the string ids of the combo entries: pixel, and map and longitude/latitude only when the
    // record says the canvas is georeferenced.
    QList<int> SetGeo(const GEODataStructure* geo);
    // The combo's choice; the last point is shown again in that type.
    void SetType(int type);
    int GetType() const { return m_type; }
    // Shows a canvas pixel in the current type. A null record changes nothing (false); an x
    // beyond a million either way, or the position (-1, -1), empties the texts.
    bool ShowPoint(const GEODataStructure* geo, int x, int y);
    // The last point again, with the stored record.
    void Reshow();

    const QString& Prefix() const { return m_prefix; }
    const QString& XText() const { return m_x; }
    const QString& YText() const { return m_y; }
    // " prefix X Y", the status bar's first pane.
    QString GetStatusText() const;
    // The labels before the two values: "Longitude:" and "Latitude:" for that type, else "X:"
    // and "Y:".
    QString XLabel() const;
    QString YLabel() const;
    const GEODataStructure& Geo() const { return m_geo; }
    int LastX() const { return m_lastX; }
    int LastY() const { return m_lastY; }
    CLonLatConverter& Converter() { return m_converter; }

private:
    int m_type = Pixel;
    QString m_prefix, m_x, m_y;
    GEODataStructure m_geo;
    int m_lastX = -1;
    int m_lastY = -1;
    CLonLatConverter m_converter;
};
