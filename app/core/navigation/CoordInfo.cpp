/*
 * Turns the pixel under the cursor into the two texts of the coordinate page. ShowPoint takes a
 * record and a pixel and, by the current type, prints the pixel itself, its map position through
 * PixelToMap, or longitude and latitude through the converter, which applies the same affine first
 * and then PROJ. A step that yields nothing leaves both texts empty while the prefix still shows.
 * ShowPoint also stores the record and the pixel, and this is what lets SetType and Reshow repeat
 * the point in another type. The converter keeps one PROJ transformation, keyed by the coordinate
 * system's definition.
 */
#include "navigation/CoordInfo.h"

#include "vectorfiles/ShapeFileIO.h"
#include "common/StringTable.h"

#include <proj.h>

#include <cmath>
#include <cstdint>
#include <string>

// ---- Longitude and latitude through PROJ -------------------------------------------------------

struct CLonLatConverter::Impl {
    PJ_CONTEXT* ctx = nullptr;
    PJ* transform = nullptr; // map coordinates (x east, y north) to longitude, latitude
    std::string key;         // the coordinate system the transformation was built for
    bool built = false;
    int builds = 0;

    Impl() {
        ctx = proj_context_create();
        if (ctx)
            proj_log_level(ctx, PJ_LOG_NONE);
    }
    // The transformation was made in the context, so it is destroyed before the context.
    ~Impl() {
        Drop();
        if (ctx)
            proj_context_destroy(ctx);
    }
    void Drop() {
        if (transform)
            proj_destroy(transform);
        transform = nullptr;
    }

    // The transformation for a coordinate system, built on the first use of that system.
    PJ* For(const std::string& def) {
        // A failed build is remembered too: built and key are set before anything can fail, so the
        // same unusable definition returns null here without being parsed again for each mouse
        // move.
        if (built && def == key)
            return transform;
        Drop();
        key = def;
        built = true;
        // Counts attempts, including those that end without a transformation.
        ++builds;
        if (def.empty() || !ctx)
            return nullptr;
        std::string text = def;
        // A bare "+proj=" string describes an operation unless it is marked as a system.
        if (text.front() == '+' && text.find("+type=crs") == std::string::npos)
            text += " +type=crs";
        PJ* source = proj_create(ctx, text.c_str());
        // The target is the geodetic system of the source itself, so the result stays on the map's
        // own datum and no datum shift comes in.
        PJ* geodetic = source && proj_is_crs(source) ? proj_crs_get_geodetic_crs(ctx, source) : nullptr;
        const PJ_TYPE type = geodetic ? proj_get_type(geodetic) : PJ_TYPE_UNKNOWN;
        // A geocentric system would give metres from the earth's centre instead of angles, so just
        // the two geographic kinds are accepted.
        if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS) {
            if (PJ* raw = proj_create_crs_to_crs_from_pj(ctx, source, geodetic, nullptr, nullptr)) {
                // Easting and northing in, longitude and latitude out, whatever the axis order
                // the systems declare.
                transform = proj_normalize_for_visualization(ctx, raw);
                // The normalized transformation is a new object, so the raw one is released
                // whether or not normalizing worked.
                proj_destroy(raw);
            }
        }
        if (geodetic)
            proj_destroy(geodetic);
        if (source)
            proj_destroy(source);
        return transform;
    }
};

CLonLatConverter::CLonLatConverter() : m(std::make_unique<Impl>()) {}

CLonLatConverter::~CLonLatConverter() = default;

int CLonLatConverter::BuildCount() const {
    return m->builds;
}

std::optional<QPointF> CLonLatConverter::MapToLonLat(const GEODataStructure& geo, double mapX, double mapY) {
    if (!geo.IsGeoreferenced() || !std::isfinite(mapX) || !std::isfinite(mapY))
        return std::nullopt;
    PJ* t = m->For(shpio::CrsDefinition(geo));
    if (!t)
        return std::nullopt;
    // The transformation is reused, so an error left by an earlier point is cleared before the
    // check below reads the state.
    proj_errno_reset(t);
    const PJ_COORD out = proj_trans(t, PJ_FWD, proj_coord(mapX, mapY, 0.0, 0.0));
    const double lon = out.lp.lam;
    const double lat = out.lp.phi;
    // The small margin lets a pole through when rounding puts it slightly beyond 90 degrees.
    if (proj_errno(t) != 0 || !std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lat) > 90.0 + 1e-9)
        return std::nullopt;
    return QPointF(lon, lat);
}

std::optional<QPointF> CLonLatConverter::PixelToLonLat(const GEODataStructure& geo, double x, double y) {
    const std::optional<QPointF> map = coordinfo::PixelToMap(geo, x, y);
    if (!map)
        return std::nullopt;
    return MapToLonLat(geo, map->x(), map->y());
}

// ---- Texts -------------------------------------------------------------------------------------

namespace coordinfo {

std::optional<QPointF> PixelToMap(const GEODataStructure& geo, double x, double y) {
    const double values[] = {geo.m_dPixelWidth, geo.m_dPixelHeight, geo.m_dULX, geo.m_dULY, x, y};
    for (double v : values)
        if (!std::isfinite(v))
            return std::nullopt;
    if (geo.m_dPixelWidth == 0.0 || geo.m_dPixelHeight == 0.0)
        return std::nullopt;
    const double mapX = geo.m_dULX + x * geo.m_dPixelWidth;
    // Rows count downwards while northing grows upwards, hence the minus: with an upper-left y of
    // 5000 and a pixel height of 2, row 10 lies at 4980.
    const double mapY = geo.m_dULY - y * geo.m_dPixelHeight;
    if (!std::isfinite(mapX) || !std::isfinite(mapY))
        return std::nullopt;
    return QPointF(mapX, mapY);
}

// Splits the absolute value and puts the sign back at the end. 12.999999999 first gives 12
// degrees, 59 minutes and 59.9999964 seconds; that rounds to 600000 ten-thousandths, which carries
// twice and prints as 13d 0'0.0000".
QString FormatDms(double value) {
    // Beyond this the degrees no longer fit the integer they are printed from.
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return QString();
    const double a = std::fabs(value);
    long long degrees = static_cast<long long>(std::floor(a));
    const double f = (a - double(degrees)) * 60.0;
    long long minutes = static_cast<long long>(std::floor(f));
    // Seconds in the ten-thousandths that are printed, so that rounding carries upwards.
    long long tenThousandths = std::llround((f - double(minutes)) * 60.0 * 10000.0);
    if (tenThousandths >= 60 * 10000) {
        tenThousandths -= 60 * 10000;
        ++minutes;
    }
    if (minutes >= 60) {
        minutes -= 60;
        ++degrees;
    }
    // Tested after rounding, so a tiny negative value that prints as all zeros gets no minus sign.
    const bool zero = degrees == 0 && minutes == 0 && tenThousandths == 0;
    const QString sign = value < 0.0 && !zero ? QStringLiteral("-") : QString();
    return sign + QString::asprintf("%lldd %lld'%6.4f\"", degrees, minutes, double(tenThousandths) / 10000.0);
}

QString FormatMap(double value) {
    if (!std::isfinite(value))
        return QString();
    return QString::asprintf("%10.4f", value);
}

} // namespace coordinfo

// ---- The page's state --------------------------------------------------------------------------

QList<int> CCoordInfo::SetGeo(const GEODataStructure* geo) {
    m_type = Pixel;
    QList<int> entries{106};
    if (geo && geo->IsGeoreferenced())
        entries << 104 << 105;
    if (geo)
        ShowPoint(geo, -1, -1);
    else
        m_prefix.clear(), m_x.clear(), m_y.clear();
    return entries;
}

void CCoordInfo::SetType(int type) {
    m_type = type;
    Reshow();
}

void CCoordInfo::Reshow() {
    // A copy, because ShowPoint assigns m_geo from the record it is given and would otherwise
    // assign it from itself.
    const GEODataStructure geo = m_geo;
    ShowPoint(&geo, m_lastX, m_lastY);
}

bool CCoordInfo::ShowPoint(const GEODataStructure* geo, int x, int y) {
    if (!geo)
        return false;
    // Returns before the record and the position are stored, so hiding the texts keeps the last
    // shown point for a later Reshow.
    if (x > kMaxX || x < -kMaxX || (x == -1 && y == -1)) {
        m_prefix.clear();
        m_x.clear();
        m_y.clear();
        return true;
    }
    m_geo = *geo;
    m_lastX = x;
    m_lastY = y;
    m_prefix.clear();
    m_x.clear();
    m_y.clear();
    switch (m_type) {
    case Map:
        m_prefix = GetQString(105);
        if (const std::optional<QPointF> p = coordinfo::PixelToMap(m_geo, x, y)) {
            m_x = coordinfo::FormatMap(p->x());
            m_y = coordinfo::FormatMap(p->y());
        }
        break;
    case LonLat:
        m_prefix = GetQString(105);
        if (const std::optional<QPointF> p = m_converter.PixelToLonLat(m_geo, x, y)) {
            m_x = coordinfo::FormatDms(p->x());
            m_y = coordinfo::FormatDms(p->y());
        }
        break;
    default:
        m_prefix = GetQString(106);
        m_x = QString::number(x);
        m_y = QString::number(y);
        break;
    }
    return true;
}

QString CCoordInfo::GetStatusText() const {
    return QLatin1Char(' ') + m_prefix + QLatin1Char(' ') + m_x + QLatin1Char(' ') + m_y;
}

QString CCoordInfo::XLabel() const {
    return m_type == LonLat ? GetQString(102) : QStringLiteral("X:");
}

QString CCoordInfo::YLabel() const {
    return m_type == LonLat ? GetQString(103) : QStringLiteral("Y:");
}
