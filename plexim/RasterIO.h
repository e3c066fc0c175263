// Readers and writers of raster files behind CImageManager::ReadFile / WriteFile. Every reader
// checks sizes and counts against what the file holds before it allocates or reads, and on
// failure leaves nothing behind but an error text.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QIODevice>
#include <QString>

#include "ImageManager.h"
#include "PlxRaster.h"

class CQlvLayer;
class CRasterImage;
class CTmpFile;

namespace plx {

// Largest pixel count of one channel that any reader accepts.
constexpr int64_t kMaxPixels = int64_t(1) << 32;

using RawCallback = std::function<bool(RawParams&, bool forWrite)>;

// Any raster file but .qdx: GDAL, with GraphicsMagick for .pcx and for files GDAL refuses.
bool ReadRasterImage(const QString& path, CTmpFile* tmp, const RawCallback& raw,
                     std::unique_ptr<CRasterImage>& out, GEODataStructure& geo, QString& err);
// Channels of one image as a raster file chosen by extension (not .qdx).
bool WriteRasterImage(const QString& path, CRasterImage& img, const GEODataStructure& geo,
                      const RawCallback& raw, QString& err);

// .raw through explicit parameters. WriteRaw writes the file at the path as it stands (the
// save through WriteRasterImage gives it a temporary file).
bool ReadRaw(const QString& path, const RawParams& p, CTmpFile* tmp, std::unique_ptr<CRasterImage>& out,
             QString& err);
bool WriteRaw(const QString& path, CRasterImage& img, const RawParams& p, QString& err);

// The project's own document format.
struct QdxDocument {
    QLVFileHead head;
    GEODataStructure geo;
    int canvasWidth = 0;
    int canvasHeight = 0;
    PlxPoint origin;
    int activeLayer = 0;
    std::vector<std::unique_ptr<CQlvLayer>> layers;
};
bool ReadQdx(const QString& path, CTmpFile* tmp, QdxDocument& doc, QString& err);
// One raster image in the document's image record layout (also the clipboard data).
bool WriteRasterRecord(QIODevice& dev, CRasterImage& img);
std::unique_ptr<CRasterImage> ReadRasterRecord(QIODevice& dev, CTmpFile* tmp, QString& err);
// The same record for a part of an image without copying its pixels first: the description
// (size, channels, placement, mask) from head, the pixels streamed strip by strip from the
// channels of `pixels`, head's pixel (0, 0) being pixels' pixel `at`.
bool WriteRasterRecordPart(QIODevice& dev, CRasterImage& head, CRasterImage& pixels, PlxPoint at);
// The pixel size a raster record declares, read from its start without reading its pixels;
// false when the start is truncated or the size impossible.
bool ReadRasterRecordSize(QIODevice& dev, int& width, int& height);
// Replaces the file at the path safely (see SafeSave.h); WriteQdxTo writes the document's bytes
// to a device.
bool WriteQdx(const QString& path, const CImageManager& mgr, QString& err);
bool WriteQdxTo(QIODevice& dev, const CImageManager& mgr, QString& err);

// Images with more pixels per channel than this keep reading their full-size pixels from the
// file block by block when first used (the reduced levels are built at once).
void SetLazyPixelThreshold(int64_t pixels);
// Levels of more pixels a channel than this go to the temporary file as an image loads rather
// than stay in the block store's cache (8 Mi pixels; tests lower it). Returns the previous value.
int64_t SetLoadCachedPixels(int64_t pixels);
// Formats written through a copy take an image of more bytes than this through an intermediate
// TIFF beside the target (512 MiB; tests lower it). Returns the previous value.
int64_t SetCopyInMemoryBytes(int64_t bytes);
// Whether a block of the image could not be read from the file it was opened from (writers
// refuse such an image, with this message).
bool SourceFailed(CRasterImage& img);
QString SourceFailedMessage();
int64_t LazyPixelThreshold();
// Threads reading and decoding a raster file's strips at once (each with its own handle of the
// file); the pixels and reduced levels read are the same for any count.
void SetOpenThreads(int threads);
int OpenThreads();

// Progress of the operation running on this thread, on a scale of kSteps. An operation installs
// one for its duration; the readers and writers report the share of their own work done, and
// nested phases map that share into the part of the whole they cover. Reports only reach the
// callback when the overall step grows, so there are at most kSteps + 1 calls.
class Progress {
public:
    static constexpr int kSteps = 100;
    explicit Progress(PlxProgressFn fn);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Reports the whole operation as done.
    void Finish();

    // `done` of `total` within the current phase of the current operation (none: nothing).
    static void Report(int64_t done, int64_t total);

    // While alive, reports cover the part [from, to] (fractions) of the enclosing phase.
    class Phase {
    public:
        Phase(double from, double to);
        ~Phase();
        Phase(const Phase&) = delete;
        Phase& operator=(const Phase&) = delete;

    private:
        Progress* m_owner = nullptr;
        double m_from = 0.0, m_to = 1.0;
    };

private:
    void Send(double fraction);
    PlxProgressFn m_fn;
    Progress* m_outer = nullptr;
    double m_from = 0.0, m_to = 1.0; // the current phase in fractions of the whole
    int m_last = -1;
};

} // namespace plx
