#include "vectorfiles/ShapeFileIO.h"

#include "CBezierPoint.h"
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CShapeList.h"
#include "QlvLayer.h"
#include "SafeSave.h"
#include "VectorBody.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <shapefil.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace shpio {

namespace {

// Coordinates beyond this are taken as damage: no canvas is that large.
constexpr double kMaxCoord = 1.0e9;

struct ShpCloser {
    void operator()(SHPInfo* h) const { SHPClose(h); }
};
struct DbfCloser {
    void operator()(DBFInfo* h) const { DBFClose(h); }
};
struct ObjDestroyer {
    void operator()(SHPObject* o) const { SHPDestroyObject(o); }
};
using ShpHandle = std::unique_ptr<SHPInfo, ShpCloser>;
using DbfHandle = std::unique_ptr<DBFInfo, DbfCloser>;
using ShpObject = std::unique_ptr<SHPObject, ObjDestroyer>;

bool SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Writes one record: the shape and its attribute.
bool WriteRecord(SHPHandle shp, DBFHandle dbf, int type, const std::vector<double>& xs,
                 const std::vector<double>& ys, const char* value, int record) {
    ShpObject obj(SHPCreateSimpleObject(type, int(xs.size()), xs.data(), ys.data(), nullptr));
    if (!obj)
        return false;
    if (SHPWriteObject(shp, -1, obj.get()) < 0)
        return false;
    return DBFWriteStringAttribute(dbf, record, 0, value) != 0;
}

// Copies a finished file into the descriptor of its safe save.
bool CopyInto(const QString& from, int fd) {
    QFile in(from), out;
    if (!in.open(QIODevice::ReadOnly) || !out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
    }
    return out.flush();
}

} // namespace

QString BasePath(const QString& path) {
    if (path.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive))
        return path.left(path.size() - 4);
    return path;
}

std::string CrsDefinition(const GEODataStructure& geo) {
    if (!geo.IsGeoreferenced())
        return {};
    const size_t n = strnlen(geo.m_szCrs, sizeof geo.m_szCrs);
    if (n > 0 && n < sizeof geo.m_szCrs)
        return std::string(geo.m_szCrs, n);
    if (geo.m_nEpsg > 0)
        return "EPSG:" + std::to_string(geo.m_nEpsg);
    return {};
}

bool Export(const QString& path, Family family, const std::vector<const CVectorLayer*>& layers,
            const GEODataStructure* geo, QString* error) {
    const QString base = BasePath(QFileInfo(path).absoluteFilePath());
    const QFileInfo baseInfo(base);
    if (baseInfo.fileName().isEmpty())
        return SetError(error, QStringLiteral("no file name"));
    // Coordinates are image pixels with y down: no coordinate system describes them, so no .prj
    // is written (one would place the shapes far away and upside down in a GIS).
    (void)geo;
    // The three files replace the old set as a whole, under the rules of every save. Indexes, a
    // code page and a coordinate system left from an earlier export would describe other data:
    // they go.
    plx::SafeSaveSet save;
    QString why;
    if (!save.Begin({base + QStringLiteral(".shp"), base + QStringLiteral(".shx"), base + QStringLiteral(".dbf")}, why))
        return SetError(error, why);
    QTemporaryDir tmp(baseInfo.absolutePath() + QStringLiteral("/.shp-export-XXXXXX"));
    if (!tmp.isValid())
        return SetError(error, tmp.errorString());
    const QString tmpBase = tmp.path() + QLatin1Char('/') + baseInfo.fileName();
    const QByteArray tmpName = QFile::encodeName(tmpBase);

    const int type = family == Family::Points ? SHPT_POINT : family == Family::Lines ? SHPT_ARC : SHPT_POLYGON;
    const char* value = family == Family::Points ? "Point" : family == Family::Lines ? "PLine" : "Polygon";
    ShpHandle shp(SHPCreate(tmpName.constData(), type));
    DbfHandle dbf(DBFCreate(tmpName.constData()));
    if (!shp || !dbf)
        return SetError(error, QStringLiteral("cannot create the shapefile"));
    if (DBFAddField(dbf.get(), kFieldName, FTString, 10, 0) < 0)
        return SetError(error, QStringLiteral("cannot create the attribute table"));

    int record = 0;
    std::vector<double> xs, ys;
    for (const CVectorLayer* layer : layers) {
        if (!layer || !layer->m_pShapeList)
            continue;
        bool ok = true;
        layer->m_pShapeList->ForEach([&](CVectorShape* s, PlxPos) {
            if (!ok || !s || s->IsRemoved())
                return;
            xs.clear();
            ys.clear();
            if (family == Family::Points) {
                if (s->GetKind() != CVectorShape::kPoint)
                    return;
                const auto* p = static_cast<const CPointUnit*>(s);
                xs.push_back(p->m_x);
                ys.push_back(p->m_y);
            } else {
                if (s->GetKind() != CVectorShape::kPath)
                    return;
                const auto* v = static_cast<const CBezierVector*>(s);
                if (v->m_bClosed != (family == Family::Polygons))
                    return;
                for (const QPoint& q : v->GetRegionPoints()) {
                    xs.push_back(q.x());
                    ys.push_back(q.y());
                }
                if (xs.empty())
                    return;
                // A ring of a polygon file ends on its first vertex.
                if (family == Family::Polygons && (xs.front() != xs.back() || ys.front() != ys.back())) {
                    xs.push_back(xs.front());
                    ys.push_back(ys.front());
                }
            }
            ok = WriteRecord(shp.get(), dbf.get(), type, xs, ys, value, record);
            ++record;
        });
        if (!ok)
            return SetError(error, QStringLiteral("cannot write shape %1").arg(record));
    }

    // Closing writes the headers and the index: its failure must not reach the targets.
    SHPClose(shp.release());
    DBFClose(dbf.release());
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        const QFileInfo fi(tmpBase + QLatin1String(ext));
        if (!fi.exists() || (std::strcmp(ext, ".dbf") != 0 && fi.size() < 100))
            return SetError(error, QStringLiteral("cannot write the %1 file").arg(QLatin1String(ext)));
    }
    const char* exts[] = {".shp", ".shx", ".dbf"};
    for (int i = 0; i < save.Count(); ++i)
        if (!CopyInto(tmpBase + QLatin1String(exts[i]), save.Member(i).Fd()))
            return SetError(error, QStringLiteral("cannot write the %1 file").arg(QLatin1String(exts[i])));
    QStringList stale;
    QStringList bases{base};
    const QString realBase = BasePath(save.Member(0).Target());
    if (realBase != base)
        bases << realBase;
    for (const QString& b : bases)
        for (const char* ext : {".qix", ".sbn", ".sbx", ".cpg", ".prj", ".QIX", ".SBN", ".SBX", ".CPG", ".PRJ"})
            stale << b + QLatin1String(ext);
    if (!save.Commit(why, stale))
        return SetError(error, why);
    return true;
}

// Whether the index (.shx) holds the records its header declares. The shapefile library sizes
// its record tables from the header's length before it reads them: a 100-byte index declaring
// 256 million records would make it allocate 2 GB. An index too short for its header is left
// to the library, which refuses it.
static bool IndexFitsItsFile(const QString& base) {
    QFile shx(base + QStringLiteral(".shx"));
    if (!shx.exists())
        shx.setFileName(base + QStringLiteral(".SHX"));
    if (!shx.open(QIODevice::ReadOnly))
        return true;
    const QByteArray head = shx.read(100);
    if (head.size() < 100)
        return true;
    auto byte = [&head](int i) { return int64_t(uint8_t(head[i])); };
    // The file length in 16-bit words, big-endian, as the library reads it (top bit ignored).
    const int64_t words = ((byte(24) & 0x7F) << 24) | (byte(25) << 16) | (byte(26) << 8) | byte(27);
    const int64_t records = (words - 50) / 4;
    return records <= 0 || 100 + records * 8 <= shx.size();
}

ImportResult Import(const QString& path, const PathStyle& style) {
    ImportResult res;
    auto fail = [&res](int msg, const char* detail) {
        res.result = 0;
        res.messageId = msg;
        res.detail = detail;
        res.layer.reset();
        return std::move(res);
    };
    // Read-only: importing never changes the file, and a read-only file imports. shapelib's
    // complaints about a damaged file go into the detail instead of the standard error.
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.Error = [](const char*) {};
    if (!IndexFitsItsFile(BasePath(path)))
        return fail(kMsgOpenFailed, "index shorter than its declared records");
    ShpHandle shp(SHPOpenLL(QFile::encodeName(BasePath(path)).constData(), "rb", &hooks));
    if (!shp)
        return fail(kMsgOpenFailed, "cannot open");
    int count = 0, type = 0;
    SHPGetInfo(shp.get(), &count, &type, nullptr, nullptr);
    if (count <= 0)
        return fail(0, "no records");
    if (type == SHPT_NULL) {
        res.nullShapes = true;
        return fail(0, "null shapes");
    }
    if (type != SHPT_POINT && type != SHPT_MULTIPOINT && type != SHPT_ARC && type != SHPT_POLYGON)
        return fail(kMsgNot2D, "not a 2D shape type");

    auto layer = std::make_unique<CVectorLayer>();
    layer->m_pShapeList = new CShapeList;
    CShapeList& list = *layer->m_pShapeList;
    auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoord; };
    for (int i = 0; i < count; ++i) {
        ShpObject obj(SHPReadObject(shp.get(), i));
        if (!obj)
            return fail(kMsgOpenFailed, "unreadable record");
        if (obj->nSHPType == SHPT_NULL || obj->nVertices == 0)
            continue;
        if (obj->nSHPType != type || obj->nVertices < 0 || !obj->padfX || !obj->padfY)
            return fail(kMsgOpenFailed, "damaged record");
        for (int k = 0; k < obj->nVertices; ++k)
            if (!usable(obj->padfX[k]) || !usable(obj->padfY[k]))
                return fail(kMsgOpenFailed, "coordinate out of range");
        if (type == SHPT_POINT || type == SHPT_MULTIPOINT) {
            const int n = type == SHPT_POINT ? 1 : obj->nVertices;
            for (int k = 0; k < n; ++k)
                list.AddTail(new CPointUnit(int(obj->padfX[k]), int(obj->padfY[k]), CPointUnit::m_slib));
            continue;
        }
        const int parts = std::max(obj->nParts, 1);
        if (obj->nParts > 0 && !obj->panPartStart)
            return fail(kMsgOpenFailed, "damaged record");
        for (int p = 0; p < parts; ++p) {
            const int start = obj->nParts > 0 ? obj->panPartStart[p] : 0;
            const int end = p + 1 < obj->nParts ? obj->panPartStart[p + 1] : obj->nVertices;
            if (start < 0 || start > end || end > obj->nVertices)
                return fail(kMsgOpenFailed, "bad part offsets");
            auto* path = new CBezierVector(style.style, style.width, style.fillType, style.line, style.fill,
                                           CBezierVector::m_slib);
            if (type == SHPT_ARC)
                path->ChangeAttr().fillType = kFillNone;
            for (int k = start; k < end; ++k) {
                const LFPOINT pt{obj->padfX[k], obj->padfY[k]};
                auto* bp = new CBezierPoint(pt, pt, pt, 0, 0, 0, 0);
                bp->BakPoint();
                path->AddTail(bp);
            }
            path->SetEdit(false);
            path->UpdateBorderBox();
            path->UpdateAnCtrlBox();
            list.AddTail(path);
        }
    }
    layer->m_strName = QStringLiteral("From Shape");
    layer->m_nOpacity = 255;
    // The layer must be one a document holds and reads back.
    std::string why;
    if (!PlxVectorBody::ReadsBack(list, VectorBodyInfo{layer->m_strName.toStdU16String(), 255, true}, &why)) {
        res.beyondLimits = true;
        return fail(kMsgOpenFailed, "beyond the limits of a document");
    }
    res.result = 1;
    res.layer = std::move(layer);
    return res;
}

} // namespace shpio
