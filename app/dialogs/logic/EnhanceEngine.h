// CEnhanceEngine: runs one image enhancement over a raster image of the data model, block by
// block, on the whole image or inside a selection region.
//
// The image passes through memory in strips of 256 to 2048 rows of the processed box (up to
// 16 MiB a band), every channel read, changed and written back through CImgData (copy-on-write:
// the blocks the edit changes get new storage, so a block table taken before the edit still reads
// the old pixels). The store's block copies and level reductions are shared among threads too.
// Only the blocks that the box touches are read and written. The pixel work of a strip may be
// shared among several threads; every pixel is computed by the same routine from the same input
// whatever the thread count, so the result is the same byte for byte.
//
// The same band routines run on the dialogs' previews (ApplyToBands), so that a preview shows
// what OK applies: same routine, same channel order.
//
// The engine knows nothing of documents or undo: the caller records the block tables of the box
// before and after a run.
#pragma once

#include "ImageEnhance.h"
#include "PixelRegion.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CImageLayer;
class CRasterImage;

enum class EnhanceKind {
    LinearStretch,
    LogStretch,
    Negative,
    Equalize,
    Adaptive,
    Sharpen,
    EdgeEnhance,
    HueSaturation,
    CurveStretch,
};

// Edge enhancement kinds of the edge dialog.
enum EdgeKind { kEdgeLaplace = 1, kEdgeKirsch = 2, kEdgePrewitt = 3, kEdgeSobel = 4, kEdgeRoberts = 5 };

// One enhancement with its parameters.
struct EnhanceJob {
    EnhanceKind kind = EnhanceKind::Negative;
    double sharpen = 1.0; // strength k of the sharpen filter
    int edgeKind = kEdgeLaplace;
    int hue = 0;          // −180..180 degrees
    int lightness = 0;    // −100..100 per cent
    int saturation = 0;   // −100..100 per cent
    std::array<int32_t, 256> curve = IdentityCurve();

    static std::array<int32_t, 256> IdentityCurve();
    bool IsFilter() const { return kind == EnhanceKind::Sharpen || kind == EnhanceKind::EdgeEnhance; }
    // Whether the job changes three bands together (hue/saturation/lightness on 3 or more bands).
    bool IsColour(int bands) const { return kind == EnhanceKind::HueSaturation && bands >= 3; }
};

// Where a run works: the whole image, or the pixels of a selection region (image coordinates),
// and the box that holds them (image coordinates, right and bottom exclusive).
struct EnhanceArea {
    bool hasRegion = false;
    CPixelRegion region;
    CRect box;
};

// Per-channel mapping tables of the point enhancements (256 entries each).
using ChannelTables = std::vector<std::array<int32_t, 256>>;

class CEnhanceEngine {
public:
    static constexpr int kStripRows = 256;
    static constexpr int kMaxStripRows = 2048;
    static constexpr size_t kStripBytes = size_t(16) << 20;
    // The band size up to which strips grow past kStripRows (kStripBytes unless set; 0 keeps
    // every strip at kStripRows, as tests do to run across many strip seams).
    static void SetStripBytes(size_t bytes);

    enum class Result { Done, Cancelled, Failed, OutOfMemory };
    // Told the rows done so far (every channel's rows count) and the total; false cancels.
    using Progress = std::function<bool(int64_t done, int64_t total)>;

    // Cuts a selection region (canvas pixels) to the image (its mask when it has one, else its
    // rectangle on the canvas) and moves it into image coordinates. False when nothing is left.
    static bool ClipRegionToImage(CPixelRegion& region, const CRasterImage& img);

    // The area of a run on the layer's image: the layer's selection polygon (odd-even filling)
    // cut to the image, or the whole image without a selection. False when the selection misses
    // the image or its box has no width or height: nothing is to be done.
    static bool AreaOf(const CImageLayer& layer, const CRasterImage& img, EnhanceArea* out);
    // The same from a region in canvas pixels (null: the whole image).
    static bool AreaOf(const CPixelRegion* canvasRegion, const CRasterImage& img, EnhanceArea* out);

    // The mapping tables of a point job for every channel of the image, from the channels'
    // histograms inside the area (the stretches and the equalisation), each built by running the
    // job's routine on the 256 grey values. Empty for filters and for hue/saturation on three or
    // more bands.
    static ChannelTables PointTables(const EnhanceJob& job, CRasterImage& img, const EnhanceArea& area);
    // The same from histograms already taken (one per channel, and the pixels they count).
    static ChannelTables PointTablesFrom(const EnhanceJob& job, const std::vector<std::array<uint32_t, 256>>& hists,
                                         int64_t total, bool inRegion);

    // Applies the job to bands in memory of width × height bytes each (band 0 first). With a
    // region, only pixels whose point offset + (x, y) lies inside change. Point jobs use the
    // tables (one per band; a missing band table leaves the band as it is). Colour bands are in
    // the data model's order, blue, green, red. threads < 1: as many as the processor has.
    static void ApplyToBands(const EnhanceJob& job, const ChannelTables& tables, uint8_t* const* bands, int nBands,
                             int width, int height, const CPixelRegion* region, const PixelPoint& offset,
                             int threads = 1);

    // Runs the job over the image inside the area. On Done every channel's reduced levels over
    // the box are up to date. On Cancelled, Failed or OutOfMemory the image is as it was before
    // (its block tables restored, the new storage freed).
    static Result Run(const EnhanceJob& job, CRasterImage& img, const EnhanceArea& area,
                      const ChannelTables& tables, const Progress& progress = {}, int threads = 0);

    // The thread count used for threads < 1 (the environment variable TESSARON_THREADS caps it).
    static int DefaultThreads();
};
