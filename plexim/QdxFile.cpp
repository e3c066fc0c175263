// The project's own document format (.qdx): little-endian, versioned, every layer with its
// name, opacity and flags; image layers with their images in full, vector layers with the body
// their shape module writes.
//
//   "TESSQDX\0", u32 version (1), u32 0, canvas head (544), georeferencing record (520),
//   i32 canvas width, height, origin x, origin y, active layer, layer count, then the layers.
#include <algorithm>
#include <cstring>

#include <QFile>

#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterIO.h"
#include "RasterImage.h"
#include "SafeSave.h"
#include "VectorBody.h"

namespace plx {
namespace {

constexpr char kMagic[8] = {'T', 'E', 'S', 'S', 'Q', 'D', 'X', '\0'};
constexpr uint32_t kVersion = 1;
// Longest stored string in UTF-16 units, so 8192 bytes. The writer cuts to this length and the
// reader refuses a longer one, so both have to use the same number.
constexpr uint32_t kMaxName = 4096;
constexpr uint32_t kMaxLayers = kPlxMaxLayers;
constexpr uint32_t kMaxRasters = 4096;
constexpr int kMaxChannels = 16;

// Sequential writer with a sticky failure: after one short write m_ok stays false and later calls
// put out nothing, so a caller can write a run of fields and test ok() once. Numbers go out as
// they lie in memory, without tags or padding, so the order and width of the calls are the format
// itself and must match those of Reader.
class Writer {
public:
    explicit Writer(QIODevice& d) : m_d(d) {}
    void Bytes(const void* p, size_t n) {
        if (m_ok && n) m_ok = m_d.write(static_cast<const char*>(p), qint64(n)) == qint64(n);
    }
    void I32(int32_t v) { Bytes(&v, 4); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void Str(const QString& s) {
        // The count comes first, then the units without a terminator: "Map" takes 4 + 6 = 10
        // bytes. A string of 5000 units is stored as its first 4096, which Reader::Str still
        // accepts.
        U32(uint32_t(std::min<qsizetype>(s.size(), kMaxName)));
        Bytes(s.utf16(), size_t(std::min<qsizetype>(s.size(), kMaxName)) * 2);
    }
    bool ok() const { return m_ok; }
    // Pixel bytes of the whole write and those written so far, for progress reports.
    int64_t m_pixelsTotal = 0;
    int64_t m_pixelsDone = 0;

private:
    QIODevice& m_d;
    bool m_ok = true;
};

// Counterpart of Writer. m_left starts as the bytes between the device's position and its end and
// bounds each read and skip. Failure is sticky, and from then on the number calls return 0, so a
// value that was read proves nothing until ok() has been tested.
class Reader {
public:
    explicit Reader(QIODevice& d)
        : m_d(d), m_left(uint64_t(std::max<qint64>(0, d.size() - d.pos()))), m_total(m_left) {}
    bool Bytes(void* p, uint64_t n) {
        // The length often comes from the data itself, so it is compared in 64 bits with what is
        // left before the device is touched. m_left goes down only after a successful read.
        if (!m_ok || n > m_left) return m_ok = false;
        if (n && m_d.read(static_cast<char*>(p), qint64(n)) != qint64(n)) return m_ok = false;
        m_left -= n;
        return true;
    }
    bool Skip(uint64_t n) {
        // A file can be positioned beyond its end without an error, so a skip that is too long has
        // to be caught here and not by seek().
        if (!m_ok || n > m_left) return m_ok = false;
        if (!m_d.seek(m_d.pos() + qint64(n))) return m_ok = false;
        m_left -= n;
        return true;
    }
    int32_t I32() {
        int32_t v = 0;
        Bytes(&v, 4);
        return v;
    }
    uint32_t U32() {
        uint32_t v = 0;
        Bytes(&v, 4);
        return v;
    }
    uint64_t U64() {
        uint64_t v = 0;
        Bytes(&v, 8);
        return v;
    }
    bool Str(QString& s) {
        uint32_t n = U32();
        // Tested before the buffer is allocated: a damaged count would otherwise decide how much
        // memory is taken. A count of 3 needs 6 more bytes in the data.
        if (!m_ok || n > kMaxName || uint64_t(n) * 2 > m_left) return m_ok = false;
        std::vector<char16_t> buf(n);
        if (!Bytes(buf.data(), uint64_t(n) * 2)) return false;
        s = QString::fromUtf16(buf.data(), n);
        return true;
    }
    uint64_t Left() const { return m_left; }
    bool ok() const { return m_ok; }
    // Lets a parser that finds a bad value stop later reads in the same way as a short read does.
    bool Fail() { return m_ok = false; }
    // Share of the data read so far, for progress reports.
    void ReportProgress() const { Progress::Report(int64_t(m_total - m_left), int64_t(m_total)); }

private:
    QIODevice& m_d;
    uint64_t m_left;
    uint64_t m_total;
    bool m_ok = true;
};

bool PointOk(const PlxPoint& p) { return PlxCoordOk(p.x) && PlxCoordOk(p.y); }

// A placement rectangle (right and bottom inclusive) within the coordinate bounds; an empty
// one is right = left - 1 or bottom = top - 1.
bool DescRectOk(const CImgDescBlock& d) {
    // The edges are widened to 64 bits so that subtracting 1 cannot overflow. Left 10 with right 9
    // passes as an empty rectangle, right 8 does not.
    return PlxCoordOk(d.m_nLeft) && PlxCoordOk(d.m_nTop) && PlxCoordOk(d.m_nRight) && PlxCoordOk(d.m_nBottom) &&
           int64_t(d.m_nRight) >= int64_t(d.m_nLeft) - 1 && int64_t(d.m_nBottom) >= int64_t(d.m_nTop) - 1;
}

bool RectOk(const PlxRect& r) {
    return PlxCoordOk(r.left) && PlxCoordOk(r.top) && PlxCoordOk(r.right) && PlxCoordOk(r.bottom);
}

// Rows handled in one pass, chosen so that a strip holds about 16 MiB of one channel, between 2
// and 256 rows and even. A width of 10,000 allows 1677 rows and gets 256; a width of 100,000 gives
// 167, rounded down to 166. The max with 1 keeps a zero width from dividing.
int StripRows(int width) {
    int rows = int(std::min<int64_t>(256, std::max<int64_t>(2, (int64_t(16) << 20) / std::max(1, width))));
    return rows & ~1;
}

// The record of img; its pixel strips are read from `pixels` at the offset `at` when given (an
// image that carries only the description of a part of a larger one), else from img itself.
void WriteRaster(Writer& w, CRasterImage& img, CRasterImage* pixels = nullptr, PlxPoint at = {}) {
    CRasterImage& from = pixels ? *pixels : img;
    // Without a separate pixel source the strips start at the image's own corner, whatever offset
    // was passed.
    if (!pixels) at = PlxPoint{};
    // From here on the order of the fields is shared with ReadRaster and, up to the height, with
    // ReadRasterRecordSize. Moving or adding a field means changing all three, and documents
    // already saved would no longer read.
    w.I32(img.m_nLeading);
    w.Bytes(&img.m_head, sizeof img.m_head);
    w.I32(img.m_nColorKind);
    for (const PlxPaletteEntry& pe : img.m_palette) {
        uint8_t rgb[3] = {uint8_t(pe.red), uint8_t(pe.green), uint8_t(pe.blue)};
        w.Bytes(rgb, 3);
    }
    // The channel count is corrected in a copy, so that writing leaves the image's own description
    // as it was.
    CImgDescBlock desc = img.m_desc;
    desc.m_nChannels = img.GetChannelCount();
    w.Bytes(&desc, sizeof desc);
    w.I32(img.m_nWidth);
    w.I32(img.m_nHeight);
    w.I32(img.GetChannelCount());
    w.Bytes(&img.m_geo, sizeof img.m_geo);
    w.I32(img.m_ptCenter.x);
    w.I32(img.m_ptCenter.y);
    w.I32(img.m_ptZoomCenter.x);
    w.I32(img.m_ptZoomCenter.y);
    w.I32(img.m_ptOffset.x);
    w.I32(img.m_ptOffset.y);
    for (int c = 0; c < img.GetChannelCount(); ++c) w.Bytes(img.GetTable(c), 256 * sizeof(int));
    // A length of 0 stands for an image without a mask, and no mask bytes follow it.
    uint32_t ms = img.m_pMaskRgn ? img.m_pMaskRgn->GetSize() : 0;
    w.U32(ms);
    if (ms) w.Bytes(img.m_pMaskRgn->GetData(), ms);
    int rows = StripRows(img.m_nWidth);
    std::vector<uint8_t> buf;
    // Channels are stored one after the other, each from top to bottom in strips, so that just one
    // strip is in memory at a time. With 600 rows and strips of 256 the passes cover rows 0 to
    // 256, 256 to 512 and 512 to 600.
    for (int c = 0; c < img.GetChannelCount() && w.ok(); ++c)
        for (int y0 = 0; y0 < img.m_nHeight && w.ok(); y0 += rows) {
            PlxRect r{at.x, at.y + y0, at.x + img.m_nWidth, at.y + std::min(img.m_nHeight, y0 + rows)};
            buf.resize(size_t(r.Width()) * size_t(r.Height()));
            from.GetImgData(c)->GetRawRectData(buf.data(), r);
            w.Bytes(buf.data(), buf.size());
            w.m_pixelsDone += int64_t(buf.size());
            if (w.m_pixelsTotal > 0) Progress::Report(w.m_pixelsDone, w.m_pixelsTotal);
        }
}

// Builds an image from a record in the order WriteRaster put it, checking sizes and placement
// before memory is taken for pixels. Returns null on failure. When the data just ends, err may
// stay empty, and the callers then supply the text about truncation. The reader stands behind the
// record only after success.
std::unique_ptr<CRasterImage> ReadRaster(Reader& r, CTmpFile* tmp, QString& err) {
    auto img = std::make_unique<CRasterImage>();
    img->m_nLeading = r.I32();
    r.Bytes(&img->m_head, sizeof img->m_head);
    img->m_nColorKind = r.I32();
    for (PlxPaletteEntry& pe : img->m_palette) {
        uint8_t rgb[3] = {0, 0, 0};
        r.Bytes(rgb, 3);
        pe = PlxPaletteEntry{rgb[0], rgb[1], rgb[2]};
    }
    r.Bytes(&img->m_desc, sizeof img->m_desc);
    int w = r.I32(), h = r.I32(), n = r.I32();
    // The sizes below are compared only once it is known that they were really read and are not
    // the zeros of a failed reader.
    if (!r.ok()) return nullptr;
    if (img->m_nColorKind < 0 || img->m_nColorKind > 2 || w <= 0 || h <= 0 || w > CImgData::kMaxSide ||
        h > CImgData::kMaxSide || n < 1 || n > kMaxChannels) {
        err = QStringLiteral("The document holds an image of an impossible size.");
        r.Fail();
        return nullptr;
    }
    // The same bounds as an undo record of the image, which is written from what is read here.
    if (img->m_head.m_nSize != 32 || img->m_head.m_nColorKind < 0 || img->m_head.m_nColorKind > 2 ||
        !DescRectOk(img->m_desc)) {
        err = QStringLiteral("The document holds an image with a damaged placement.");
        r.Fail();
        return nullptr;
    }
    // The pixels must be in the file before anything is allocated for them.
    if (uint64_t(w) * uint64_t(h) > r.Left() / uint64_t(n)) {
        err = QStringLiteral("The document is truncated.");
        r.Fail();
        return nullptr;
    }
    r.Bytes(&img->m_geo, sizeof img->m_geo);
    // Braces make the two reads run from left to right, so x is taken before y. As arguments in
    // parentheses of a function call their order would not be fixed.
    img->m_ptCenter = PlxPoint{r.I32(), r.I32()};
    img->m_ptZoomCenter = PlxPoint{r.I32(), r.I32()};
    img->m_ptOffset = PlxPoint{r.I32(), r.I32()};
    if (r.ok() && (!PointOk(img->m_ptCenter) || !PointOk(img->m_ptZoomCenter) || !PointOk(img->m_ptOffset))) {
        err = QStringLiteral("The document holds an image with a damaged placement.");
        r.Fail();
        return nullptr;
    }
    // The reader is tested first, so no pixels are allocated after a short read, and the message
    // about memory is set only when the allocation itself was refused.
    if (!r.ok() || !img->NewAndInitImgData(tmp, w, h, n, 8)) {
        if (r.ok()) err = QStringLiteral("Memory not enough");
        r.Fail();
        return nullptr;
    }
    // The stored description is held aside while the channel structures are created and put back
    // afterwards, so that what was read is what stays. Only its channel count is replaced, by the
    // n that was checked above.
    CImgDescBlock desc = img->m_desc;
    img->CreateImgChannelInfoStruct(n);
    img->m_desc = desc;
    img->m_desc.m_nChannels = n;
    for (int c = 0; c < n; ++c) r.Bytes(img->GetTable(c), 256 * sizeof(int));
    uint32_t ms = r.U32();
    // The mask length is held against both the largest mask and the rest of the data before a
    // region of that size is created.
    if (!r.ok() || ms > CMaskRgn::kMaxDataSize || ms > r.Left()) {
        r.Fail();
        return nullptr;
    }
    // The flag in the stored description is not relied on: the mask length decides whether the
    // image gets a mask.
    img->m_desc.m_bMask = 0;
    if (ms) {
        CMaskRgn m;
        if (!m.CreateRegionData(ms) || !r.Bytes(m.GetData(), ms)) {
            r.Fail();
            return nullptr;
        }
        // The bytes went straight into the region's memory, so its structure and bounds are
        // checked before the image receives it.
        if (!m.IsValid() || !RectOk(m.Bounds())) {
            err = QStringLiteral("The document holds a damaged mask.");
            r.Fail();
            return nullptr;
        }
        img->CreateAndSetMaskRgn(m);
    }
    // Repeated because the geometry, points, tables and mask have used up bytes since the first
    // test. Now exactly the pixels are still to come for this image.
    if (uint64_t(w) * uint64_t(h) > r.Left() / uint64_t(n)) {
        err = QStringLiteral("The document is truncated.");
        r.Fail();
        return nullptr;
    }
    int rows = StripRows(w);
    std::vector<uint8_t> buf;
    for (int c = 0; c < n; ++c) {
        // StripRows gives the same height here as in WriteRaster, but the strips carry no header,
        // so any split into full rows would read the same bytes.
        for (int y0 = 0; y0 < h; y0 += rows) {
            int y1 = std::min(h, y0 + rows);
            buf.resize(size_t(w) * size_t(y1 - y0));
            if (!r.Bytes(buf.data(), buf.size())) return nullptr;
            if (!img->GetImgData(c)->LoadStrip(buf.data(), y0, y1 - y0, true)) {
                err = QStringLiteral("The temporary pixel file cannot be written.");
                r.Fail();
                return nullptr;
            }
            r.ReportProgress();
        }
        // Called once per channel, after its last strip and before the next channel begins.
        img->GetImgData(c)->FinishLoad();
    }
    return img;
}

} // namespace

// Writes one image record alone, without the magic, version or layer data of a document. The
// writer's pixel total stays 0, so no progress is reported.
bool WriteRasterRecord(QIODevice& dev, CRasterImage& img) {
    Writer w(dev);
    WriteRaster(w, img);
    return w.ok();
}

// Writes head's description, size, tables and mask with pixels cut out of another image. With a
// head of 40 x 30 at (100, 50), columns 100 to 139 and rows 50 to 79 are taken from the pixel
// image.
bool WriteRasterRecordPart(QIODevice& dev, CRasterImage& head, CRasterImage& pixels, PlxPoint at) {
    // Channels are fetched by the head's numbering, so the pixel image needs at least as many.
    // This is refused before a byte is written.
    if (head.GetChannelCount() > pixels.GetChannelCount()) return false;
    Writer w(dev);
    WriteRaster(w, head, &pixels, at);
    return w.ok();
}

// Gets the size of a record without loading it. The device must allow seeking, and it is left just
// behind the height, so a caller that goes on to read the record has to move it back. On failure
// width and height keep their old values.
bool ReadRasterRecordSize(QIODevice& dev, int& width, int& height) {
    Reader r(dev);
    // The fields before the size, as WriteRaster puts them (the palette as 3 bytes an entry).
    r.I32();
    r.Skip(sizeof(CRasterImage::m_head));
    r.I32();
    // Skips what is stored, not what the palette takes in memory: its entry count times 3 bytes.
    r.Skip(sizeof(CRasterImage::m_palette) / sizeof(PlxPaletteEntry) * 3);
    r.Skip(sizeof(CRasterImage::m_desc));
    const int w = r.I32(), h = r.I32();
    if (!r.ok() || w <= 0 || h <= 0 || w > CImgData::kMaxSide || h > CImgData::kMaxSide) return false;
    width = w;
    height = h;
    return true;
}

// Reads from the device's current position and leaves it behind the record on success. The
// temporary pixel file is handed on to the image for its channels.
std::unique_ptr<CRasterImage> ReadRasterRecord(QIODevice& dev, CTmpFile* tmp, QString& err) {
    Reader r(dev);
    std::unique_ptr<CRasterImage> img = ReadRaster(r, tmp, err);
    if (!img && err.isEmpty()) err = QStringLiteral("The data is truncated.");
    return img;
}

bool WriteQdx(const QString& path, const CImageManager& mgr, QString& err) {
    return SaveFileSafely(path, [&](SafeSave& save, QString& e) {
        QFile f;
        // The QFile borrows the descriptor of the save object, which still needs it when f is
        // gone, so closing f must not close the handle.
        if (!f.open(save.Fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            e = QStringLiteral("The file cannot be created.");
            return false;
        }
        // The flush belongs to the result: bytes still in the buffer of f could fail to reach the
        // disk after WriteQdxTo has reported success.
        return WriteQdxTo(f, mgr, e) && f.flush();
    }, err);
}

// Writes the whole document to any open device. The canvas head goes out before the limits are
// checked, so after false the device may hold the beginning of a document and its content has to
// be thrown away.
bool WriteQdxTo(QIODevice& f, const CImageManager& mgr, QString& err) {
    Writer w(f);
    w.Bytes(kMagic, 8);
    w.U32(kVersion);
    w.U32(0);
    w.Bytes(&mgr.m_head, sizeof mgr.m_head);
    w.Bytes(&mgr.m_geo, sizeof mgr.m_geo);
    w.I32(mgr.m_nCanvasWidth);
    w.I32(mgr.m_nCanvasHeight);
    w.I32(mgr.m_ptOrigin.x);
    w.I32(mgr.m_ptOrigin.y);
    // Layers flagged removed exist only for undo and are not saved.
    std::vector<CQlvLayer*> live;
    int active = 0;
    for (int i = 0; i < mgr.GetLayerCount(); ++i) {
        CQlvLayer* l = mgr.GetLayer(i);
        if (!l || l->m_bRemoved) continue;
        // Translates the active index to the numbering without removed layers. With A, B
        // (removed), C and C active at 2, the stored index is 1. If B itself is active, the last
        // live layer below it is taken, here A at 0.
        if (i <= mgr.m_nActiveLayer) active = int(live.size());
        live.push_back(l);
    }
    // The sum has to be known before the first image is written, as WriteRaster reports its
    // progress against it. Vector layers do not count towards it.
    for (CQlvLayer* l : live)
        if (l->GetKind() == CQlvLayer::kImageLayer)
            for (CRasterImage* img : static_cast<CImageLayer*>(l)->m_rasterImages)
                if (img) w.m_pixelsTotal += int64_t(img->m_nWidth) * img->m_nHeight * img->GetChannelCount();
    // What the reader would refuse is not written: the save fails and the old file stays.
    if (live.size() > kMaxLayers) {
        err = QStringLiteral("The document has more than %1 layers and cannot be saved.").arg(kMaxLayers);
        return false;
    }
    if (mgr.m_nCanvasWidth < 1 || mgr.m_nCanvasHeight < 1 || mgr.m_nCanvasWidth > CImgData::kMaxSide ||
        mgr.m_nCanvasHeight > CImgData::kMaxSide || !PointOk(mgr.m_ptOrigin) ||
        !PlxCoordOk(mgr.m_head.m_nFrameLeft) || !PlxCoordOk(mgr.m_head.m_nFrameTop) ||
        !PlxCoordOk(mgr.m_head.m_nFrameRight) || !PlxCoordOk(mgr.m_head.m_nFrameBottom)) {
        err = QStringLiteral("The canvas is beyond the sizes a document holds and cannot be saved.");
        return false;
    }
    for (CQlvLayer* l : live)
        if (l->GetKind() == CQlvLayer::kImageLayer && !PointOk(static_cast<CImageLayer*>(l)->m_ptCenter)) {
            err = QStringLiteral("The layer \"%1\" lies beyond the coordinates a document holds and cannot be "
                                 "saved.").arg(l->m_strName);
            return false;
        }
    w.I32(live.empty() ? 0 : std::min(active, int(live.size()) - 1));
    w.U32(uint32_t(live.size()));
    for (CQlvLayer* l : live) {
        w.U32(uint32_t(l->GetKind()));
        w.I32(l->m_nOpacity);
        // Bit 0 is visible, bit 1 locked, bit 2 points shown: a visible, unlocked layer that shows
        // its points is stored as 5. ReadQdx takes the same bits apart.
        w.U32((l->m_bVisible ? 1u : 0u) | (l->m_bLocked ? 2u : 0u) | (l->m_bShowPoints ? 4u : 0u));
        w.Str(l->m_strName);
        if (l->GetKind() == CQlvLayer::kImageLayer) {
            auto* il = static_cast<CImageLayer*>(l);
            w.I32(il->m_ptCenter.x);
            w.I32(il->m_ptCenter.y);
            uint32_t n = 0;
            for (CRasterImage* img : il->m_rasterImages) n += img ? 1 : 0;
            w.U32(n);
            // Empty slots of the list are not stored, so the current image is numbered among the
            // others. For a, null, b with b current, the count is 2 and the index 1. It stays -1
            // when no listed image is current.
            int cur = -1, k = 0;
            for (CRasterImage* img : il->m_rasterImages)
                if (img) {
                    if (img == il->m_pCurRaster) cur = k;
                    ++k;
                }
            w.I32(cur);
            for (CRasterImage* img : il->m_rasterImages)
                if (img) WriteRaster(w, *img);
        } else {
            auto* vl = static_cast<CVectorLayer*>(l);
            w.Str(vl->m_strVersion);
            // The body is built in memory first because its length precedes it and because it can
            // then be tested before any of it is written.
            std::vector<uint8_t> body;
            vl->WriteBody(body);
            if (!PlxVectorBody::ReadsBack(body)) {
                err = QStringLiteral("The vector layer \"%1\" holds shapes beyond what a document holds "
                                     "(coordinates within %2 pixels of the origin) and cannot be saved.")
                          .arg(l->m_strName)
                          .arg(QStringLiteral("1,000,000,000"));
                return false;
            }
            w.U64(body.size());
            w.Bytes(body.data(), body.size());
        }
    }
    // One test is enough for all the writes above, since the writer's failure is sticky.
    if (!w.ok()) {
        err = QStringLiteral("The file cannot be written.");
        return false;
    }
    // Asked after the pixels have been fetched: the device may have taken each byte although an
    // image could not deliver its own, and such a save must not count as done.
    for (CQlvLayer* l : live)
        if (l->GetKind() == CQlvLayer::kImageLayer)
            for (CRasterImage* img : static_cast<CImageLayer*>(l)->m_rasterImages)
                if (img && SourceFailed(*img)) {
                    err = SourceFailedMessage();
                    return false;
                }
    return true;
}

// Fills doc step by step, so after false it can hold a header and some layers and should not be
// used. Bytes behind the last layer are ignored.
bool ReadQdx(const QString& path, CTmpFile* tmp, QdxDocument& doc, QString& err) {
    QFile f(path);
    if (!tmp || !f.open(QIODevice::ReadOnly)) {
        err = QStringLiteral("The file cannot be opened.");
        return false;
    }
    Reader r(f);
    char magic[8] = {};
    r.Bytes(magic, 8);
    uint32_t version = r.U32();
    r.U32();
    if (!r.ok() || std::memcmp(magic, kMagic, 8) != 0) {
        err = QStringLiteral("The file is not a QDX document.");
        return false;
    }
    if (version != kVersion) {
        err = QStringLiteral("The QDX document has an unknown version %1.").arg(version);
        return false;
    }
    r.Bytes(&doc.head, sizeof doc.head);
    r.Bytes(&doc.geo, sizeof doc.geo);
    doc.canvasWidth = r.I32();
    doc.canvasHeight = r.I32();
    doc.origin = PlxPoint{r.I32(), r.I32()};
    doc.activeLayer = r.I32();
    uint32_t nLayers = r.U32();
    if (!r.ok()) {
        err = QStringLiteral("The document is truncated.");
        return false;
    }
    if (doc.canvasWidth < 1 || doc.canvasHeight < 1 || doc.canvasWidth > CImgData::kMaxSide ||
        doc.canvasHeight > CImgData::kMaxSide) {
        err = QStringLiteral("The canvas size %1 x %2 is not supported.").arg(doc.canvasWidth).arg(doc.canvasHeight);
        return false;
    }
    if (!PointOk(doc.origin) || !PlxCoordOk(doc.head.m_nFrameLeft) || !PlxCoordOk(doc.head.m_nFrameTop) ||
        !PlxCoordOk(doc.head.m_nFrameRight) || !PlxCoordOk(doc.head.m_nFrameBottom) || nLayers > kMaxLayers ||
        uint64_t(nLayers) * 16 > r.Left()) {
        err = QStringLiteral("The document header is damaged.");
        return false;
    }
    for (uint32_t i = 0; i < nLayers; ++i) {
        uint32_t kind = r.U32();
        int32_t opacity = r.I32();
        uint32_t flags = r.U32();
        QString name;
        r.Str(name);
        // Kinds other than 0 and 1 are refused here, so the else branch below can take what is not
        // an image layer as a vector layer.
        if (!r.ok() || kind > 1 || opacity < 0 || opacity > 255) {
            if (err.isEmpty()) err = QStringLiteral("The document holds a damaged layer.");
            return false;
        }
        std::unique_ptr<CQlvLayer> layer;
        if (kind == CQlvLayer::kImageLayer) {
            auto il = std::make_unique<CImageLayer>();
            il->m_ptCenter = PlxPoint{r.I32(), r.I32()};
            uint32_t n = r.U32();
            int32_t cur = r.I32();
            if (!r.ok() || n > kMaxRasters || !PointOk(il->m_ptCenter)) {
                err = QStringLiteral("The document holds a damaged layer.");
                return false;
            }
            for (uint32_t k = 0; k < n; ++k) {
                std::unique_ptr<CRasterImage> img = ReadRaster(r, tmp, err);
                if (!img) {
                    if (err.isEmpty()) err = QStringLiteral("The document is truncated.");
                    return false;
                }
                // AddRasterImage overwrites the layer's centre with that of the image, so the
                // stored centre is put back after each one. The layer owns the image from that
                // call on.
                PlxPoint c = il->m_ptCenter;
                il->AddRasterImage(img.release());
                il->m_ptCenter = c;
            }
            // Set after the loop because each added image makes itself current. An index of -1 or
            // beyond the list gives null, which means no current image.
            il->m_pCurRaster = il->GetRasterImage(cur);
            layer = std::move(il);
        } else {
            auto vl = std::make_unique<CVectorLayer>();
            r.Str(vl->m_strVersion);
            uint64_t size = r.U64();
            // Both bounds, the rest of the data and 2 GiB, come before the allocation of the body.
            if (!r.ok() || size > r.Left()) {
                err = QStringLiteral("The document is truncated.");
                return false;
            }
            if (size > (uint64_t(1) << 31)) {
                err = QStringLiteral("The document holds a damaged layer.");
                return false;
            }
            std::vector<uint8_t> body(size);
            if (!r.Bytes(body.data(), size)) return false;
            if (!vl->ReadBody(body.data(), body.size())) {
                err = QStringLiteral("The document holds a damaged vector layer.");
                return false;
            }
            layer = std::move(vl);
        }
        // The common fields are set once the layer of the right kind exists; until then they wait
        // in locals.
        layer->m_strName = name;
        layer->m_nOpacity = opacity;
        layer->m_bVisible = flags & 1;
        layer->m_bLocked = flags & 2;
        layer->m_bShowPoints = flags & 4;
        doc.layers.push_back(std::move(layer));
    }
    if (!r.ok()) {
        err = QStringLiteral("The document is truncated.");
        return false;
    }
    return true;
}

} // namespace plx
