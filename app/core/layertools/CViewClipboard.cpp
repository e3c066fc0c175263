/*
 * Carries image layers and vector objects over the system clipboard. Copying an image layer writes
 * its pixels to a file and offers only a short marker and a picture made on demand; copying vector
 * objects puts their bytes on the clipboard behind a header. Paste compares the marker with this
 * run's own to choose between that file, a full record and another program's picture, then adds a
 * layer, or failing that adds shapes to the active vector layer, and records an undo step. The
 * copy file's path and the run's token are shared by the whole process, so its views share one
 * last copy.
 */
#include "layertools/CViewClipboard.h"

#include "undo/CUndoStepRecord.h"
#include "common/StringTable.h"
#include "undo/VectorUndoSteps.h"

#include "CShapeList.h"
#include "CVectorShape.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "PixelRegion.h"
#include "PlxByteIO.h"
#include "QlvLayer.h"
#include "RasterIO.h"
#include "RasterImage.h"
#include "VectorBody.h"

#include "SafeSave.h"
#include "TmpFile.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>

#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {

// Header of our data: magic, version, kind, the run's token.
constexpr char kMagic[8] = {'T', 'E', 'S', 'S', 'D', 'A', 'T', 'A'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kKindRaster = 1;
constexpr uint32_t kKindVector = 2;
// A copy whose raster data this run holds in its copy file: the header alone, with this kind.
constexpr uint32_t kKindCopyFile = 3;
// Magic at byte 0, version at 8, kind at 12 and token at 16: 8 + 4 + 4 + 8 = 24.
constexpr int kHeaderSize = 24;
// The data model's clipboard record starts with this tag.
constexpr char kRecordTag[8] = {'T', 'E', 'S', 'S', 'C', 'L', 'P', '\0'};

// A static inside the function is built at its first use, so a call during another file's static
// initialisation finds it ready. CopyFileReplaced works the same way.
QString& CopyFilePath() {
    static QString path;
    return path;
}

std::function<void()>& CopyFileReplaced() {
    static std::function<void()> replaced;
    return replaced;
}

// The file a copy goes to when the application named none: one for the whole run, removed when
// the program ends.
QString ScratchCopyFile() {
    // The file is made once, at the first call. An empty path means that there is none, which the
    // destructor tests here and CopyRaster tests before it writes.
    struct Scratch {
        QString path = plx::CreateExclusiveFile(QDir::tempPath() + QStringLiteral("/tessaron-copy-"),
                                                QStringLiteral(".lumerittmp"));
        ~Scratch() {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    };
    static Scratch scratch;
    return scratch.path;
}

// Drawn once per run. It makes the marker left by another run differ from CopyMarker(), so that
// Paste does not take this run's file for that copy.
uint64_t RunToken() {
    static const uint64_t token = QRandomGenerator::system()->generate64();
    return token;
}

QByteArray HeaderOf(uint32_t kind) {
    QByteArray h(kMagic, 8);
    // Bytes go out lowest first whatever the machine's own order: version 1 becomes 01 00 00 00.
    // Payload reads them back the same way.
    auto put32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.append(char(uint8_t(v >> (8 * i))));
    };
    put32(kVersion);
    put32(kind);
    const uint64_t t = RunToken();
    for (int i = 0; i < 8; ++i)
        h.append(char(uint8_t(t >> (8 * i))));
    return h;
}

// The payload after a valid header of the kind; false (with a reason) otherwise.
bool Payload(const QByteArray& data, uint32_t kind, QByteArray& out, QString* error) {
    // Stores the reason if the caller gave a place for it and answers false, so each check below
    // ends in one return.
    auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    // The length comes first, because the checks after it read bytes 0 to 15 without looking at
    // the size.
    if (data.size() < kHeaderSize)
        return fail("The clipboard data is truncated.");
    if (std::memcmp(data.constData(), kMagic, 8) != 0)
        return fail("The clipboard data is not the program's.");
    auto get32 = [&data](int at) {
        uint32_t v = 0;
        // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
        // otherwise fill the upper bits with ones.
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(data[at + i])) << (8 * i);
        return v;
    };
    if (get32(8) != kVersion)
        return fail("The clipboard data is of an unknown version.");
    if (get32(12) != kind)
        return fail("The clipboard data is of another kind.");
    // The token is not compared. Raster and vector data carry their whole content, so a copy from
    // another run can be read; only the copy file's marker is tied to its run. Data of exactly 24
    // bytes gives an empty payload, which the callers refuse.
    out = data.mid(kHeaderSize);
    return true;
}

// An image in any of the forms other programs offer: Qt's own, or encoded data under an image
// MIME type (PNG, JPEG, BMP, ...).
bool HasImage(const QMimeData& mime) {
    if (mime.hasImage())
        return true;
    for (const QString& f : mime.formats())
        if (f.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

// Qt's own image is tried first. If it is null, the image/ formats are tried in the order offered
// until one decodes; a null result means that none did.
QImage ClipboardImage(const QMimeData& mime) {
    if (mime.hasImage()) {
        const QImage img = qvariant_cast<QImage>(mime.imageData());
        if (!img.isNull())
            return img;
    }
    for (const QString& f : mime.formats()) {
        if (!f.startsWith(QLatin1String("image/")))
            continue;
        QImage img;
        if (img.loadFromData(mime.data(f)))
            return img;
    }
    return QImage();
}

// What a copy of an image layer puts on the system clipboard: the marker of this run's copy and
// the picture, which is made only when someone asks for it (another program pasting), from the
// copy file, so that a copy itself holds no picture of the layer in memory.
class CopiedPicture : public QMimeData {
public:
    explicit CopiedPicture(QString file) : m_file(std::move(file)) {}
    // The Qt image type is announced although no data was set for it, so that other programs see a
    // picture on offer. The file is opened only when retrieveData is asked for it.
    QStringList formats() const override {
        QStringList f = QMimeData::formats();
        if (!f.contains(QtImageMime()))
            f.append(QtImageMime());
        return f;
    }
    bool hasFormat(const QString& mime) const override { return mime == QtImageMime() || QMimeData::hasFormat(mime); }

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        if (mime != QtImageMime())
            return QMimeData::retrieveData(mime, type);
        // Each request reads the file again and keeps nothing afterwards. A file that cannot be
        // read gives an empty variant.
        const QImage picture = CViewClipboard::PictureOfCopyFile(m_file);
        return picture.isNull() ? QVariant() : QVariant(picture);
    }

private:
    // Qt's hasImage() and imageData() look for exactly this name, so it cannot be changed freely.
    static QString QtImageMime() { return QStringLiteral("application/x-qt-image"); }
    QString m_file;
};

} // namespace

QByteArray CViewClipboard::VectorHeader() {
    return HeaderOf(kKindVector);
}

// An empty path sends later copies to the scratch file. The callback runs after each copy that
// went into the file named here.
void CViewClipboard::SetCopyFile(const QString& path, std::function<void()> replaced) {
    CopyFilePath() = path;
    CopyFileReplaced() = std::move(replaced);
}

QString CViewClipboard::CopyFile() {
    return CopyFilePath();
}

QByteArray CViewClipboard::Header() {
    return HeaderOf(kKindRaster);
}

QByteArray CViewClipboard::CopyMarker() {
    return HeaderOf(kKindCopyFile);
}

QString CViewClipboard::CopyFileInUse() {
    return CopyFile().isEmpty() ? ScratchCopyFile() : CopyFile();
}

// ---- Data forms ---------------------------------------------------------------------------------

std::unique_ptr<CRasterImage> CViewClipboard::ReadRasterData(const QByteArray& data, CTmpFile* tmp, QString* error) {
    QByteArray payload;
    if (!Payload(data, kKindRaster, payload, error))
        return nullptr;
    if (!tmp) {
        if (error)
            *error = QStringLiteral("There is no pixel store.");
        return nullptr;
    }
    if (payload.size() < 8 || std::memcmp(payload.constData(), kRecordTag, 8) != 0) {
        if (error)
            *error = QStringLiteral("The clipboard data holds no image.");
        return nullptr;
    }
    QBuffer buf(&payload);
    // The record starts after the 8-byte tag, and ReadRasterRecord reads from the current
    // position.
    if (!buf.open(QIODevice::ReadOnly) || !buf.seek(8))
        return nullptr;
    QString err;
    std::unique_ptr<CRasterImage> img = plx::ReadRasterRecord(buf, tmp, err);
    // A record that reads well but leaves bytes over is refused as a whole, since its own lengths
    // do not account for the data.
    if (img && !buf.atEnd()) {
        img.reset();
        err = QStringLiteral("The clipboard data has bytes past its image.");
    }
    if (!img && error)
        *error = err.isEmpty() ? QStringLiteral("The clipboard data is damaged.") : err;
    return img;
}

bool CViewClipboard::ReadVectorData(const QByteArray& data, CShapeList& out, QString* error) {
    QByteArray payload;
    if (!Payload(data, kKindVector, payload, error))
        return false;
    // One body and nothing after it: its declared length must cover the rest exactly.
    const auto* b = reinterpret_cast<const uint8_t*>(payload.constData());
    const size_t n = size_t(payload.size());
    uint32_t rest = 0;
    // The body states at byte 8, lowest byte first, how much follows its header. It is read only
    // when the whole header is there.
    if (n >= PlxVectorBody::kHeaderSize)
        rest = uint32_t(b[8]) | uint32_t(b[9]) << 8 | uint32_t(b[10]) << 16 | uint32_t(b[11]) << 24;
    // The sum is made in 64 bits: in 32 bits a declared length near 4294967295 would wrap round
    // and could match a short payload.
    if (n < PlxVectorBody::kHeaderSize || uint64_t(rest) + PlxVectorBody::kHeaderSize != n) {
        if (error)
            *error = QStringLiteral("The clipboard data is truncated or has bytes past its objects.");
        return false;
    }
    PlxByteReader r(b, n);
    VectorBodyInfo info;
    std::string why;
    if (!PlxVectorBody::Read(r, out, info, &why)) {
        if (error)
            *error = why.empty() ? QStringLiteral("The clipboard data is damaged.") : QString::fromStdString(why);
        return false;
    }
    return true;
}

std::unique_ptr<CRasterImage> CViewClipboard::ImageToRaster(const QImage& image, CTmpFile* tmp, PlxPoint place) {
    // Too large a side is refused before memory for the pixels is taken.
    if (image.isNull() || !tmp || image.width() > CImgData::kMaxSide || image.height() > CImgData::kMaxSide)
        return nullptr;
    // Transparent parts show over white, as they do in most programs.
    QImage rgb(image.size(), QImage::Format_RGB32);
    if (rgb.isNull())
        return nullptr;
    rgb.fill(Qt::white);
    {
        // The braces end the painter before the rows are read, so that its drawing is complete by
        // then.
        QPainter p(&rgb);
        p.drawImage(0, 0, image);
    }
    auto img = std::unique_ptr<CRasterImage>(new (std::nothrow) CRasterImage);
    const int w = rgb.width(), h = rgb.height();
    if (!img || !img->Create(tmp, w, h, CImage::kTrueColor))
        return nullptr;
    img->SetImageRect(PlxRect{place.x, place.y, place.x + w, place.y + h});
    img->m_ptZoomCenter = img->m_ptCenter;
    // Bands of 256 rows keep the three plane buffers small. For 1000 rows they start at 0, 256,
    // 512 and 768, and the last holds 232 rows.
    for (int y0 = 0; y0 < h; y0 += 256) {
        const int y1 = std::min(h, y0 + 256);
        std::vector<uint8_t> planes[3];
        for (auto& pl : planes)
            pl.resize(size_t(w) * size_t(y1 - y0));
        for (int y = y0; y < y1; ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y - y0) * size_t(w) + size_t(x);
                // Plane 0 is blue, 1 green and 2 red; another order would swap colours in the
                // pasted layer.
                planes[0][i] = uint8_t(qBlue(s[x]));
                planes[1][i] = uint8_t(qGreen(s[x]));
                planes[2][i] = uint8_t(qRed(s[x]));
            }
        }
        for (int c = 0; c < 3; ++c)
            img->GetImgData(c)->Write(planes[c].data(), PlxRect{0, y0, w, y1});
    }
    // Called once for each plane, after its last band is written.
    for (int c = 0; c < 3; ++c)
        img->GetImgData(c)->FinishPyramid();
    return img;
}

QImage CViewClipboard::RasterToImage(const CRasterImage& img) {
    const int w = img.m_nWidth, h = img.m_nHeight;
    const bool masked = img.m_pMaskRgn != nullptr;
    if (w <= 0 || h <= 0)
        return QImage();
    // The picture is the one full-size copy: it is drawn band by band, and outside the mask it
    // stays transparent.
    QImage out(w, h, masked ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(0);
    std::vector<PlxRect> shown;
    if (masked) {
        // Mask rectangles lie on the canvas, so the image's corner is subtracted: 120 to 150 on an
        // image at left 100 becomes 20 to 50. The intersection keeps the copying below inside both
        // pictures.
        const PlxRect place = img.GetImageRect();
        for (const PlxRect& r : img.m_pMaskRgn->Rects()) {
            const PlxRect local = PlxRect{r.left - place.left, r.top - place.top, r.right - place.left,
                                          r.bottom - place.top}.Intersected(PlxRect{0, 0, w, h});
            if (!local.IsEmpty())
                shown.push_back(local);
        }
    } else {
        shown.push_back(PlxRect{0, 0, w, h});
    }
    constexpr int kBand = 256;
    QImage band;
    for (int y0 = 0; y0 < h; y0 += kBand) {
        const int y1 = std::min(h, y0 + kBand);
        band = img.RenderLevel(0, PlxRect{0, y0, w, y1}, std::move(band));
        // One failed band gives up the whole picture rather than return it with a gap.
        if (band.isNull())
            return QImage();
        for (const PlxRect& r : shown) {
            // Only rows that the rectangle and the band share are copied. Rows 200 to 299 come as
            // 200 to 255 from the first band and 256 to 299 from the second; where they do not
            // meet, top is not less than bottom and the loop does not run.
            const int top = std::max(r.top, y0), bottom = std::min(r.bottom, y1);
            // A pixel takes 4 bytes, so column r.left starts at r.left * 4. The band counts its
            // rows from y0, the picture from 0.
            for (int y = top; y < bottom; ++y)
                std::memcpy(out.scanLine(y) + size_t(r.left) * 4, band.constScanLine(y - y0) + size_t(r.left) * 4,
                            size_t(r.Width()) * 4);
        }
    }
    return out;
}

QImage CViewClipboard::PictureOfCopyFile(const QString& path) {
    QFile f(path);
    char tag[8] = {};
    // Reading the tag also leaves the file at byte 8, where the record begins.
    if (!f.open(QIODevice::ReadOnly) || f.read(tag, 8) != 8 || std::memcmp(tag, kRecordTag, 8) != 0)
        return QImage();
    // The pixels pass through a store of their own with a small cache: the picture is the only
    // full-size copy in memory.
    CTmpFile tmp;
    if (!tmp.Open(QString()))
        return QImage();
    // 16 << 20 is 16 MiB.
    tmp.SetCacheLimit(size_t(16) << 20);
    QString err;
    // The image works on the store, so tmp is declared before it and is destroyed after it.
    const std::unique_ptr<CRasterImage> img = plx::ReadRasterRecord(f, &tmp, err);
    return img ? RasterToImage(*img) : QImage();
}

// ---- Copy -----------------------------------------------------------------------------------------

std::unique_ptr<QMimeData> CViewClipboard::CopyRaster() {
    // Copy, the caller, has already made sure that there is a manager.
    CImageManager* mgr = m_host.Manager();
    CImageLayer* layer = mgr->GetActiveImageLayer();
    CRasterImage* src = mgr->GetBackRasterImageInActiveLayer();
    if (!layer || !src) {
        m_host.Message(kStrTargetHidden);
        return nullptr;
    }
    std::vector<LFPOINT> points;
    std::unique_ptr<CPixelRegion> region;
    // Fewer than three points enclose nothing. The region then stays null, and unless a mask sets
    // it below, null is what the manager gets.
    if (layer->GetRegionPoints(points) >= 3) {
        // The outline is clipped to the image, and under the alternate rule an area it encloses
        // twice counts as outside.
        const PlxRect r = src->GetImageRect();
        const CRect clip{r.left, r.top, r.right, r.bottom};
        region = std::make_unique<CPixelRegion>(
            CPixelRegion::FromPolygon(points.data(), int(points.size()), PolyFillMode::Alternate, &clip));
    }
    // A rotated or transformed image shows only inside its mask: the corners outside it stay
    // out of the copy, so the pasted layer and the picture keep them transparent.
    if (src->m_pMaskRgn && src->m_pMaskRgn->GetSize() > 0) {
        const CPixelRegion shown = src->m_pMaskRgn->ToRegion();
        // With an outline and a mask only their overlap is copied; with the mask alone, the mask.
        region = std::make_unique<CPixelRegion>(region ? region->Intersected(shown) : shown);
    }
    // The layer's pixels go block by block into the copy file, which Paste and File > New read;
    // the file is replaced only by a whole copy, so a failed one leaves the last copy in place.
    const QString path = CopyFileInUse();
    if (path.isEmpty()) {
        m_host.MessageText(QStringLiteral("The clipboard file cannot be written."));
        return nullptr;
    }
    if (!mgr->DrawActiveLayerToClipBoard(region.get(), layer->GetRegionType() - 1, path)) {
        m_host.MessageText(mgr->GetLastError());
        return nullptr;
    }
    // The application hears only of its own named file; a copy to the scratch file calls nothing.
    if (CopyFileReplaced() && path == CopyFile())
        CopyFileReplaced()();
    auto mime = std::make_unique<CopiedPicture>(path);
    // The marker has no payload. Paste and IsInternalClipboard recognise it by comparing all of
    // its bytes.
    mime->setData(QString::fromLatin1(kRasterMime), CopyMarker());
    return mime;
}

bool CViewClipboard::CopyVector(CVectorLayer& layer, QMimeData& mime) {
    // With nothing selected the answer is false before mime is touched, and Copy then leaves the
    // clipboard alone.
    if (!layer.m_pShapeList || layer.m_pShapeList->GetBSelNum() <= 0)
        return false;
    PlxByteWriter w;
    VectorBodyInfo info;
    info.name = layer.m_strName.toStdU16String();
    PlxVectorBody::WriteSelected(*layer.m_pShapeList, info, w);
    const std::vector<uint8_t>& body = w.Data();
    mime.setData(QString::fromLatin1(kVectorMime),
                 HeaderOf(kKindVector) + QByteArray(reinterpret_cast<const char*>(body.data()), qsizetype(body.size())));
    return true;
}

bool CViewClipboard::Copy() {
    CImageManager* mgr = m_host.Manager();
    QClipboard* clip = QGuiApplication::clipboard();
    if (!mgr || !clip)
        return false;
    CQlvLayer* active = mgr->GetActiveLayer();
    if (!active)
        return false;
    std::unique_ptr<QMimeData> mime;
    m_host.BeginWaitCursor();
    if (active->GetKind() == CQlvLayer::kImageLayer) {
        mime = CopyRaster();
    } else {
        // Every kind but the image layer is cast to CVectorLayer here, so a further kind of layer
        // would need a branch of its own.
        mime = std::make_unique<QMimeData>();
        if (!CopyVector(*static_cast<CVectorLayer*>(active), *mime))
            mime.reset();
    }
    m_host.EndWaitCursor();
    if (!mime)
        return false;
    // The clipboard takes ownership, hence release(). A failed copy has returned already, so the
    // previous content survives it.
    clip->setMimeData(mime.release());
    return true;
}

bool CViewClipboard::IsInternalClipboard() const {
    const QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* mime = clip ? clip->mimeData() : nullptr;
    // data() gives an empty array for an absent format, which cannot equal the 24-byte marker, so
    // no separate format test is needed.
    return mime && mime->data(QString::fromLatin1(kRasterMime)) == CopyMarker();
}

// Looks only at the formats on offer and decodes nothing, so Paste can still fail after a true
// answer here.
bool CViewClipboard::CanPaste() const {
    const QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* mime = clip ? clip->mimeData() : nullptr;
    return mime && (mime->hasFormat(QString::fromLatin1(kRasterMime)) ||
                    mime->hasFormat(QString::fromLatin1(kVectorMime)) || HasImage(*mime));
}

// ---- Paste ----------------------------------------------------------------------------------------

void CViewClipboard::ReadFailed(const QString& why) {
    (void)why;
    m_host.Message(kStrReadFailed);
}

bool CViewClipboard::PasteRaster(const QMimeData& mime) {
    CImageManager* mgr = m_host.Manager();
    CTmpFile* tmp = mgr->GetTmpFileObJ();
    std::unique_ptr<CRasterImage> img;
    QString why;
    if (mime.hasFormat(QString::fromLatin1(kRasterMime))) {
        const QByteArray data = mime.data(QString::fromLatin1(kRasterMime));
        // The same format carries either a marker or a whole record. Another run's marker does not
        // match, goes to ReadRasterData and is refused there, because its kind is not raster.
        if (data == CopyMarker()) {
            // This run's copy: its data is in the copy file, read strip by strip.
            img.reset(mgr->FromClipboardToRasterIamge(CopyFileInUse(), tmp));
            if (!img)
                why = mgr->GetLastError();
        } else {
            img = ReadRasterData(data, tmp, &why);
        }
    } else {
        img = ImageToRaster(ClipboardImage(mime), tmp);
        // Null covers both a picture that did not decode and one that is too large.
        if (!img)
            why = QStringLiteral("The clipboard image cannot be read.");
    }
    if (!img) {
        ReadFailed(why);
        return false;
    }
    // Done only after the image has been read, so a failed read leaves the current selection as it
    // was.
    if (CImageLayer* current = mgr->GetActiveImageLayer())
        if (current->m_pRegionPath)
            current->SetRegionState(0);
    auto* layer = new (std::nothrow) CImageLayer;
    if (!layer)
        return false;
    // An image without a name gives its layer a name from the string table.
    layer->m_strName = img->GetName().isEmpty() ? GetQString(kStrPasteName) : img->GetName();
    img->m_ptZoomCenter = img->m_ptCenter;
    // The layer holds the image from here on; the plain pointer only serves to copy its centres.
    CRasterImage* raw = img.release();
    layer->AddRasterImage(raw);
    layer->m_ptCenter = raw->m_ptCenter;
    layer->m_ptZoomCenter = raw->m_ptZoomCenter;
    // Saved before the new layer becomes the active one, because the undo step stores which layer
    // was active earlier.
    const int before = mgr->m_nActiveLayer;
    mgr->m_nActiveLayer = mgr->AddLayer(layer);
    // The preview point is kept in zoomed pixels: 100 at a zoom of 1.5 becomes 150.
    layer->m_previewPt1 = PlxPoint{int(layer->m_previewPt1.x * m_host.Zoom()), int(layer->m_previewPt1.y * m_host.Zoom())};
    // The step is recorded once the layer exists.
    CUndoStepRecord rec;
    rec.PutI32(before);
    rec.PutU32(layer->m_id);
    m_host.RecordStep(kStepPasteRaster, rec);
    return true;
}

bool CViewClipboard::PasteVector(CVectorLayer& layer, const QMimeData& mime) {
    CShapeList* list = layer.m_pShapeList;
    QString why;
    if (!list || !mime.hasFormat(QString::fromLatin1(kVectorMime))) {
        ReadFailed(QStringLiteral("The clipboard holds no vector objects."));
        return false;
    }
    // The data is read into a list of its own, so damaged data never reaches the layer's list.
    CShapeList pasted;
    if (!ReadVectorData(mime.data(QString::fromLatin1(kVectorMime)), pasted, &why)) {
        ReadFailed(why);
        return false;
    }
    // The old selection is cleared only once the data has been read, so a failed paste keeps it.
    list->UnSelBVector();
    // Every pasted object is recorded, whatever flags the data gave it, so that undo removes
    // them all: each arrives live and selected, a pasted selection region as an ordinary path.
    std::vector<PlxId> ids;
    while (!pasted.IsEmpty()) {
        // A detached shape belongs to this loop, which must either delete it or hand it to the
        // layer's list. Removed shapes are deleted and get no undo entry.
        CVectorShape* s = pasted.Detach(pasted.GetHeadPosition());
        if (s->IsRemoved()) {
            delete s;
            continue;
        }
        if (s->GetKind() == CVectorShape::kPath)
            static_cast<CBezierVector*>(s)->m_bRgnActive = false;
        s->SetSelected(true);
        list->AddTail(s);
        ids.push_back(s->GetId());
    }
    // If no live shape came in there is nothing to undo, so no step is recorded.
    if (!ids.empty()) {
        VecStepShapeList step;
        step.type = kStepPasteVector;
        step.layer = layer.m_id;
        step.shapes = std::move(ids);
        CUndoStepRecord rec;
        WriteVectorStep(step, rec);
        m_host.RecordStep(kStepPasteVector, rec);
    }
    return true;
}

bool CViewClipboard::Paste() {
    CImageManager* mgr = m_host.Manager();
    const QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* mime = clip ? clip->mimeData() : nullptr;
    if (!mgr || !mime)
        return false;
    m_host.BeginWaitCursor();
    bool pasted = false;
    const bool ours = mime->hasFormat(QString::fromLatin1(kRasterMime));
    // The program's own raster data is pasted in free-transform mode too; a picture from another
    // program is not.
    if (ours || (HasImage(*mime) && !m_host.FreeTransformMode()))
        pasted = PasteRaster(*mime);
    CQlvLayer* active = mgr->GetActiveLayer();
    // Vector objects need an active vector layer to go into. With another kind active this is
    // skipped without a message.
    if (!pasted && active && active->GetKind() == CQlvLayer::kVectorLayer)
        pasted = PasteVector(*static_cast<CVectorLayer*>(active), *mime);
    // Ended before the result is tested, so that a failed paste restores the cursor as well.
    m_host.EndWaitCursor();
    if (!pasted)
        return false;
    // The manager is brought up to date before the host is told, so that what the host then reads
    // is settled.
    mgr->SetMaxCanves();
    m_host.CanvasChanged();
    m_host.InvalidateAll();
    m_host.LayerListChanged();
    m_host.SetModified();
    return true;
}
