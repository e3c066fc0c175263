/*
 * Fills the fields of four dialogs from a view's parameters, a georeferencing record or a list of
 * layer names, and checks or hands back the result on OK. The classes share no state. The
 * measurement dialog is a round trip: its fields are loaded, edited and stored. The image dialog
 * needs its image size before the georeferencing record, since the bottom right corner is computed
 * from both. Its texts start from codes in the record, and PROJ replaces them where it recognises
 * the coordinate system. The export checks return 0 or the id of a message.
 */
#include "vectorfiles/VectorDialogLogic.h"

#include "vectorfiles/ShapeFileIO.h"

#include <proj.h>

#include <cmath>
#include <cstring>

// Any non-zero photoMode becomes mode 1. Pixel sizes 0.5 and 0.7 give a pixelSize of 0.6; without
// a usable record the view's own scale settings stay.
void CMeasureParamLogic::Load(const MeasureParams& view, const GEODataStructure* geo) {
    values = view;
    mode = view.photoMode != 0 ? 1 : 0;
    if (geo && geo->IsGeoreferenced() && geo->m_dPixelWidth > 0 && geo->m_dPixelHeight > 0) {
        values.customScale = false;
        values.pixelSize = (geo->m_dPixelWidth + geo->m_dPixelHeight) * 0.5;
    }
}

// The edits change mode, not values.photoMode, so mode must be written after the copy or the old
// photo mode would come back.
void CMeasureParamLogic::Store(MeasureParams& view) const {
    view = values;
    view.photoMode = mode;
}

// Oblique mode leaves the whole scale group off. In vertical mode the custom flag picks exactly
// one of resolution and scale.
CMeasureParamLogic::Enables CMeasureParamLogic::GetEnables() const {
    Enables e;
    if (mode != 0) {
        e.oblique = true;
        return e;
    }
    e.custom = true;
    e.resolution = !values.customScale;
    e.scale = values.customScale;
    return e;
}

void CImageInfoLogic::SetImageInfo(const QString& name, int w, int h) {
    imageName = name;
    width = w;
    height = h;
}

namespace {

QString NameOf(PJ* obj) {
    const char* n = obj ? proj_get_name(obj) : nullptr;
    return n ? QString::fromUtf8(n) : QString();
}

bool IsCrs(PJ* obj) {
    switch (obj ? proj_get_type(obj) : PJ_TYPE_UNKNOWN) {
    case PJ_TYPE_GEODETIC_CRS:
    case PJ_TYPE_GEOCENTRIC_CRS:
    case PJ_TYPE_GEOGRAPHIC_CRS:
    case PJ_TYPE_GEOGRAPHIC_2D_CRS:
    case PJ_TYPE_GEOGRAPHIC_3D_CRS:
    case PJ_TYPE_PROJECTED_CRS:
    case PJ_TYPE_COMPOUND_CRS:
    case PJ_TYPE_BOUND_CRS:
    case PJ_TYPE_OTHER_CRS:
        return true;
    default:
        return false;
    }
}

// The system itself, named: a system read from a PROJ string has no names ("unknown"); the one
// registered system it matches gives them. Anything but a system is
// dropped (the fields then keep the kind of system and stay empty).
PJ* IdentifiedCrs(PJ_CONTEXT* ctx, PJ* crs) {
    // Takes over crs: the caller must use only the returned object and destroy that one. A null
    // crs also ends here.
    if (!IsCrs(crs)) {
        proj_destroy(crs);
        return nullptr;
    }
    if (proj_get_id_auth_name(crs, 0))
        return crs;
    int* confidence = nullptr;
    PJ_OBJ_LIST* matches = proj_identify(ctx, crs, "EPSG", nullptr, &confidence);
    // PROJ rates an equivalent system without the registered name at 70: that is taken when no
    // other registered system matches as well.
    const int count = matches ? proj_list_get_count(matches) : 0;
    // The matches come best first. Ratings 70 and 25 accept the first; 70 and 70 are a tie, so the
    // unnamed system is kept. The count test must come first, as confidence[1] exists only with
    // two matches.
    if (count > 0 && confidence && confidence[0] >= 70 && (count == 1 || confidence[1] < confidence[0])) {
        if (PJ* match = proj_list_get(ctx, matches, 0)) {
            proj_destroy(crs);
            crs = match;
        }
    }
    proj_int_list_destroy(confidence);
    proj_list_destroy(matches);
    return crs;
}

} // namespace

void CImageInfoLogic::InputGeoData(const GEODataStructure& geo) {
    resolutionX = geo.m_dPixelWidth;
    resolutionY = geo.m_dPixelHeight;
    topLeftX = geo.m_dULX;
    topLeftY = geo.m_dULY;
    if (!geo.IsGeoreferenced()) {
        bottomRightX = bottomRightY = 0.0;
        projection = QStringLiteral("None");
        datum.clear();
        ellipsoid.clear();
        mapUnit.clear();
        return;
    }
    // Map y grows upwards while rows run down, hence the minus. With top left (300, 900), 1000 x
    // 400 pixels and a pixel size of 0.5, the corner is (800, 700).
    bottomRightX = geo.m_dULX + width * geo.m_dPixelWidth;
    bottomRightY = geo.m_dULY - height * geo.m_dPixelHeight;
    std::string def = shpio::CrsDefinition(geo);
    // A PROJ string names a coordinate operation unless it says it is a system.
    if (!def.empty() && def[0] == '+' && def.find("+type=crs") == std::string::npos)
        def += " +type=crs";
    // These fallbacks remain when the record has no definition or PROJ cannot read it.
    mapUnit = geo.m_nUnits == 0 ? QStringLiteral("metre") : geo.m_nUnits == 1 ? QStringLiteral("degree") : QString();
    projection = geo.m_nProjType == 2 ? QStringLiteral("Geographic") : QStringLiteral("Projected");
    if (def.empty())
        return;
    PJ_CONTEXT* ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    PJ* crs = IdentifiedCrs(ctx, proj_create(ctx, def.c_str()));
    if (crs) {
        const QString name = NameOf(crs);
        if (!name.isEmpty())
            projection = name;
        PJ* datumObj = proj_crs_get_datum(ctx, crs);
        // Some systems, such as WGS 84 in newer PROJ databases, refer to a datum ensemble and have
        // no single datum.
        if (!datumObj)
            datumObj = proj_crs_get_datum_ensemble(ctx, crs);
        datum = NameOf(datumObj);
        PJ* ell = proj_get_ellipsoid(ctx, crs);
        ellipsoid = NameOf(ell);
        PJ* cs = proj_crs_get_coordinate_system(ctx, crs);
        const char* unit = nullptr;
        // The first axis speaks for the whole system. The unit text belongs to cs, so it is copied
        // before cs is destroyed.
        if (cs && proj_cs_get_axis_count(ctx, cs) > 0 &&
            proj_cs_get_axis_info(ctx, cs, 0, nullptr, nullptr, nullptr, nullptr, &unit, nullptr, nullptr) && unit)
            mapUnit = QString::fromUtf8(unit);
        proj_destroy(cs);
        proj_destroy(ell);
        proj_destroy(datumObj);
        proj_destroy(crs);
    }
    proj_context_destroy(ctx);
}

void CExportVectorLogic::SetNames(const QStringList& layerNames) {
    names = layerNames;
    selected.assign(size_t(names.size()), false);
    selectedCount = 0;
}

// With nothing selected, flags keeps its old content. A selection of false, true, true writes 0,
// 1, 1 and sets the count to 2.
int CExportVectorLogic::Accept(std::vector<int>& flags) {
    int count = 0;
    for (bool s : selected)
        count += s ? 1 : 0;
    selectedCount = count;
    if (count == 0)
        return 100;
    flags.assign(selected.size(), 0);
    for (size_t i = 0; i < selected.size(); ++i)
        flags[i] = selected[i] ? 1 : 0;
    return 0;
}

QString CExportShpLogic::BrowsedPath(const QString& chosen) {
    // Only the file name is cut: a point in a folder name is part of the folder.
    const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
    // "/a.b/roads.v1.shp" becomes "/a.b/roads.shp". Without a slash the search starts at 0,
    // because lastIndexOf gives -1.
    const qsizetype dot = chosen.indexOf(QLatin1Char('.'), slash + 1);
    return (dot >= 0 ? chosen.left(dot) : chosen) + QStringLiteral(".shp");
}

void CExportShpLogic::Browse(Kind kind, const QString& chosen) {
    if (!chosen.isEmpty())
        paths[kind] = BrowsedPath(chosen);
}

int CExportShpLogic::Accept() const {
    if (paths[0] == paths[1] || paths[0] == paths[2] || paths[1] == paths[2])
        return 99;
    return 0;
}
