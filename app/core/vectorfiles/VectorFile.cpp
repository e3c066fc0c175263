/*
 * Writes vector layers to a file and reads them back as new layers. The file is a fixed header
 * with the layer count and the offset of the bodies, a georeferencing record, then one body per
 * layer. Writing builds each body in memory and checks that it reads back before it goes out.
 * Reading checks the header fields before it makes a layer, then maps each layer's shapes onto the
 * document's canvas. One bad layer refuses the whole file, so a caller gets all the layers or
 * none.
 */
#include "vectorfiles/VectorFile.h"

#include "CShapeList.h"
#include "PlxByteIO.h"
#include "CVectorShape.h"
#include "QlvLayer.h"
#include "SafeSave.h"
#include "VectorBody.h"

#include <QFileInfo>
#include <QIODevice>
#include <QFile>

#include <cmath>
#include <cstring>

namespace vpf {

// d is the document's record, f the file's. With document pixels of 2, left edges at 100
// (document) and 120 (file) give dx 10; top edges at 500 and 480 give dy 10, negated because map y
// grows upwards. Unusable input yields the default Transform.
Transform ComputeTransform(const GEODataStructure& d, const GEODataStructure& f) {
    auto usable = [](double v) { return std::isfinite(v) && v != 0.0; };
    Transform t;
    if (!usable(d.m_dPixelWidth) || !usable(d.m_dPixelHeight) || !usable(f.m_dPixelWidth) ||
        !usable(f.m_dPixelHeight))
        return t;
    Transform r;
    r.sx = d.m_dPixelWidth / f.m_dPixelWidth;
    r.sy = d.m_dPixelHeight / f.m_dPixelHeight;
    r.dx = (f.m_dULX - d.m_dULX) / d.m_dPixelWidth;
    r.dy = -((f.m_dULY - d.m_dULY) / d.m_dPixelHeight);
    // Finite inputs can still divide to infinity or shrink to zero, and the origins were not
    // tested above.
    if (!usable(r.sx) || !usable(r.sy) || !std::isfinite(r.dx) || !std::isfinite(r.dy))
        return t;
    return r;
}

// The zero fill gives bytes that are not set below a fixed value. Numbers are stored low byte
// first, so 258 layers become 2, 1, 0, 0, which U32At turns back.
std::vector<uint8_t> MakeHeader(uint32_t layerCount, const GEODataStructure& geo) {
    std::vector<uint8_t> h(kBodyOffset, 0);
    std::memcpy(h.data(), kTag, sizeof kTag);
    std::memcpy(h.data() + 16, kVersion, sizeof kVersion);
    for (int i = 0; i < 4; ++i) {
        h[24 + i] = uint8_t(layerCount >> (8 * i));
        h[28 + i] = uint8_t(kBodyOffset >> (8 * i));
    }
    // The record is copied as raw memory, so a change to the struct's size would shift the file
    // layout; this stops the build instead.
    static_assert(sizeof(GEODataStructure) == kGeoSize);
    std::memcpy(h.data() + kHeaderSize, &geo, kGeoSize);
    return h;
}

// Can return false with the header and earlier bodies already on dev, so the caller must discard
// the output of a failed call.
bool Write(QIODevice& dev, const std::vector<const CVectorLayer*>& layers, const GEODataStructure& geo) {
    // A file the import would refuse is not written.
    if (layers.size() > kPlxMaxLayers)
        return false;
    const std::vector<uint8_t> head = MakeHeader(uint32_t(layers.size()), geo);
    if (dev.write(reinterpret_cast<const char*>(head.data()), qint64(head.size())) != qint64(head.size()))
        return false;
    // Stands in for a layer without a shape list, which is then written as a body with no shapes.
    const CShapeList none;
    for (const CVectorLayer* l : layers) {
        if (!l)
            return false;
        VectorBodyInfo info{l->m_strName.toStdU16String(), l->m_nOpacity, l->m_bVisible};
        PlxByteWriter w;
        PlxVectorBody::Write(l->m_pShapeList ? *l->m_pShapeList : none, info, w);
        const std::vector<uint8_t>& body = w.Data();
        if (!PlxVectorBody::ReadsBack(body) ||
            dev.write(reinterpret_cast<const char*>(body.data()), qint64(body.size())) != qint64(body.size()))
            return false;
    }
    return true;
}

bool WriteFile(const QString& path, const std::vector<const CVectorLayer*>& layers, const GEODataStructure& geo,
               QString* error) {
    QString why;
    const bool ok = plx::SaveFileSafely(path, [&](plx::SafeSave& save, QString& e) {
        QFile f;
        // The descriptor belongs to the safe save, so QFile must not close it.
        if (!f.open(save.Fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            e = QStringLiteral("The file cannot be created.");
            return false;
        }
        // QFile buffers its writes. Flushing here brings out a late write error while the save can
        // still be reported as failed.
        if (!Write(f, layers, geo) || !f.flush()) {
            if (e.isEmpty())
                e = QStringLiteral("The file cannot be written.");
            return false;
        }
        return true;
    }, why);
    if (!ok && error)
        *error = why;
    return ok;
}

namespace {

uint32_t U32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Keeps what was already learned, such as the version and the transform, but drops every layer
// read so far.
ReadResult Refuse(ReadResult r, int id, const char* detail) {
    r.ok = false;
    r.messageId = id;
    r.detail = detail;
    r.layers.clear();
    return r;
}

} // namespace

// Reads the header and the record in sequence, then seeks, so dev must be open at its start and
// support size and seek.
ReadResult Read(QIODevice& dev, const GEODataStructure& docGeo) {
    ReadResult res;
    uint8_t head[kHeaderSize];
    // A file shorter than the header is not a vector file.
    if (dev.read(reinterpret_cast<char*>(head), kHeaderSize) != qint64(kHeaderSize))
        return Refuse(std::move(res), kMsgWrongFormat, "shorter than the header");
    if (std::memcmp(head, kTag, sizeof kTag) != 0)
        return Refuse(std::move(res), kMsgWrongFormat, "not a vector file");
    const char* ver = reinterpret_cast<const char*>(head + 16);
    // The version field may fill all 8 bytes without a terminator, so its length is bounded.
    res.version = QString::fromLatin1(ver, qsizetype(strnlen(ver, 8)));
    // A later version is only flagged; reading goes on.
    res.newerVersion = res.version.compare(QLatin1String(kVersion)) > 0;

    GEODataStructure fileGeo;
    if (dev.read(reinterpret_cast<char*>(&fileGeo), kGeoSize) != qint64(kGeoSize))
        return Refuse(std::move(res), kMsgWrongFormat, "shorter than the georeferencing record");
    // The transform only scales and shifts, so it cannot convert between projection types.
    if (fileGeo.m_nProjType != docGeo.m_nProjType)
        return Refuse(std::move(res), kMsgProjection, "different projection type");
    res.transform = ComputeTransform(docGeo, fileGeo);

    const uint32_t count = U32At(head + 24);
    const uint32_t offset = U32At(head + 28);
    const qint64 size = dev.size();
    // The upper bound also keeps size - offset from going negative before the unsigned division
    // below.
    if (offset < kBodyOffset || qint64(offset) > size)
        return Refuse(std::move(res), kMsgWrongFormat, "offset of the layer bodies outside the file");
    // Every body has at least its header: a count larger than that fits refuses the file before
    // anything is made.
    if (uint64_t(count) > uint64_t(size - offset) / PlxVectorBody::kHeaderSize)
        return Refuse(std::move(res), kMsgWrongFormat, "layer count larger than the file");
    // Flagged apart from damage: the count fits the file but exceeds what a document takes.
    if (count > kPlxMaxLayers) {
        ReadResult r = Refuse(std::move(res), kMsgWrongFormat, "more layers than a document holds");
        r.beyondLimits = true;
        return r;
    }
    if (!dev.seek(offset))
        return Refuse(std::move(res), kMsgWrongFormat, "cannot reach the layer bodies");

    const QString version = res.version;
    for (uint32_t i = 0; i < count; ++i) {
        auto layer = std::make_unique<CVectorLayer>();
        layer->m_pShapeList = new CShapeList;
        layer->m_nOpacity = 255;
        layer->m_strVersion = version;
        VectorBodyInfo info;
        std::string why;
        // Bodies follow one another with no table of positions, so each read must end where the
        // next body starts. The detail counts from 1.
        if (!PlxVectorBody::ReadFrom(dev, *layer->m_pShapeList, info, &why)) {
            ReadResult r = Refuse(std::move(res), kMsgWrongFormat, "");
            r.unknownBody = true;
            r.detail = "layer body " + std::to_string(i + 1) + ": " + why;
            return r;
        }
        layer->m_strName = QString::fromStdU16String(info.name);
        layer->m_nOpacity = info.opacity;
        layer->m_bVisible = info.visible;
        // Changes the shapes in place, so it must come before the limits check: shapes within the
        // limits in the file may leave them once mapped.
        if (!res.transform.IsIdentity())
            layer->m_pShapeList->ScaleTranslation(res.transform.sx, res.transform.sy, res.transform.dx,
                                                  res.transform.dy);
        // Mapped onto the document's canvas the shapes must still be what a document holds.
        if (!PlxVectorBody::ReadsBack(*layer->m_pShapeList, info, &why)) {
            ReadResult r = Refuse(std::move(res), kMsgWrongFormat, "");
            r.beyondLimits = true;
            r.detail = "layer body " + std::to_string(i + 1) + " beyond the limits: " + why;
            return r;
        }
        res.layers.push_back(std::move(layer));
    }
    // A count of 0 also ends here, as a success with no layers.
    res.ok = true;
    return res;
}

} // namespace vpf
