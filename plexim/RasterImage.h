// Raster images of the data model: CImage holds the fields every image has (header and
// description blocks, palette, channels, placement, georeferencing); CRasterImage adds drawing,
// masks and the operations that make new images from an image.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QRectF>
#include <QString>

#include "KAffine.h"
#include "MaskRgn.h"
#include "PlxRaster.h"

class CImgData;
class CTmpFile;
class QObject;
class QPainter;

class CImage {
public:
    enum ColorKind { kGrey = 0, kFalseColor = 1, kTrueColor = 2 };

    CImage();
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Makes n empty channels of width x height on the store, replacing any channels held.
    bool NewAndInitImgData(CTmpFile* tmp, int width, int height, int n, int bits = 8);
    bool CreateChannel(CTmpFile* tmp, int n, int width, int height) {
        return NewAndInitImgData(tmp, width, height, n, 8);
    }
    void InitGeoDataStructure(const GEODataStructure& geo) { m_geo = geo; }

    int GetChannelCount() const { return static_cast<int>(m_pImgData.size()); }
    CImgData* GetImgData(int channel) const;
    int* GetTable(int channel);
    CTmpFile* GetTmpFile() const;

    // Placement on the canvas, right and bottom exclusive (the description block keeps them
    // inclusive).
    PlxRect GetImageRect() const;
    void SetImageRect(const PlxRect& r);
    void MoveImageRect(int dx, int dy);
    void SetName(const QString& name);
    QString GetName() const;

    int32_t m_nLeading = 1;
    CImgHeadBlock m_head;
    int32_t m_nColorKind = kTrueColor;
    PlxPaletteEntry m_palette[256];
    CImgDescBlock m_desc;
    std::vector<CImgChannelEntry> m_channelEntries;
    CMaskRgn* m_pMaskRgn = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nChannels = 0;
    PlxPoint m_ptCenter;
    PlxPoint m_ptZoomCenter;
    PlxPoint m_ptOffset;
    std::vector<CImgData*> m_pImgData;              // owned, one per channel
    std::vector<std::array<int, 256>> m_tables;     // display table per channel
    GEODataStructure m_geo;
    PlxId m_id = 0;
    // Shares of the width and the height that are drawn, from the left and the top (the
    // alternate display of two layers); 1 draws the whole image.
    double m_dShowFractionX = 1.0;
    double m_dShowFractionY = 1.0;

protected:
    void FreeChannels();
};

class CRasterImage : public CImage {
public:
    CRasterImage();
    ~CRasterImage() override;

    // A new image of the kind with empty channels (1 for grey and false colour, 3 for true
    // colour), placed at (0, 0).
    bool Create(CTmpFile* tmp, int width, int height, int colorKind, const QString& name = QString());
    // Channel entries and the description block's channel count for n channels.
    void CreateImgChannelInfoStruct(int n);
    void CreateAndSetMaskRgn(const CMaskRgn& rgn);
    void InitMask();
    // Grey palette 0..255.
    void SetGreyPalette();

    // A copy that shares the pixel blocks (a later write to either gets new storage).
    CRasterImage* Clone() const;
    // Pixels through the transform (image pixels relative to the image's own corner) into a new
    // image placed at the transformed bounds, nearest-pixel sampling (ResampleAffine);
    // centre receives the new image's centre.
    CRasterImage* FreeTrans(const KAffine& t, PlxPoint* centre = nullptr) const;
    // New image with the pending free transform set on this image (m_freeTrans) applied,
    // bilinear sampling; a copy when none is pending.
    CRasterImage* RotateRasterImageToNewOne() const;
    // Conversions into new images: true colour to grey (77 R + 151 G + 28 B) >> 8, grey or
    // false colour to true colour, false colour to grey through the palette.
    CRasterImage* Grey() const;
    CRasterImage* True() const;
    CRasterImage* FalseColorToGrey() const;

    // Whole channels as planes in memory (one byte per pixel, rows top first), for routines that
    // work on plain planes (the paint bucket). The pointers stay valid until CommitPlanes or
    // DropPlanes; CommitPlanes writes the planes back (new storage for changed blocks).
    bool GetPlanes(std::vector<uint8_t*>& planes);
    bool CommitPlanes();
    void DropPlanes() { m_planes.clear(); }

    // Colour of one pixel (image coordinates) as 0xAARRGGBB, for tests and pickers.
    uint32_t PixelAt(int x, int y) const;
    // Renders the image pixels of the rectangle (image coordinates) at level `level` of the
    // reduced levels into an RGB32 image (one pixel per level sample).
    QImage RenderLevel(int level, const PlxRect& levelRect) const { return RenderLevel(level, levelRect, QImage()); }
    // The same, drawn into `reuse` when it is an unshared picture of the right size.
    QImage RenderLevel(int level, const PlxRect& levelRect, QImage reuse) const;
    // Rows of level pictures composed so far in this process (tests: a drawing cancelled part
    // way and drawn again composes only the rows it had left).
    static int64_t ComposedRows();
    // Rows of scaled parts drawn and kept so far in this process (tests: a window drawn
    // again at the same place scales none).
    static int64_t ScaledRows();
    // Whether drawings keep and reuse scaled parts (tests compare with drawings that do not).
    // Returns the setting before.
    static bool SetScaledPartsKept(bool keep);
    // Zoomed canvas pixels a drawing at this zoom at full opacity surely paints with the image's
    // own opaque pixels (empty while a mask, a pending transform or no pixels leave any doubt).
    QRect OpaqueCover(double zoom) const;
    // Drawings on this thread that left their part undrawn so far (a failed or deferred
    // drawing): a caller that drew no ground under the part learns that it must.
    static uint64_t UndrawnParts();
    // Draws the visible part: `visible` is in zoomed canvas coordinates (image pixel p of the
    // canvas at p * zoom), opacity 0..255. A pending free transform (m_freeTrans) is drawn
    // through the transform, as a preview. Drawings on several threads share the kept pictures;
    // on the application's main thread Draw never waits for another thread's render of them:
    // it then draws the part from the store without them (the same pixels).
    void Draw(QPainter& p, const QRectF& visible, double zoom, int opacity) const;
    // The largest picture (pixels of a level) Draw renders whole and keeps for later draws;
    // a larger visible part is drawn in bands of rows, holding only the rows a band needs.
    // Returns the bound before (for tests).
    static int64_t SetKeptPicturePixels(int64_t pixels);

    // Raster drawing on the application's main thread that never waits for a worker's read of
    // pixels. While a NoWait lives on the main thread, a Draw or RenderLevel there that would
    // have to wait for the store (a worker reading a slice of it) leaves its part undrawn (a
    // null picture) instead, and Deferred() is then true: the caller keeps what it showed before
    // and asks, with WhenFree, to draw again once the workers let go. A part whose kept picture
    // is complete is drawn from it while a worker renders other pictures.
    class NoWait {
    public:
        NoWait();
        ~NoWait();
        NoWait(const NoWait&) = delete;
        NoWait& operator=(const NoWait&) = delete;
        // A drawing in this scope left its part undrawn rather than wait.
        bool Deferred() const { return m_deferred.load(); }
        // Main thread: calls `again` on the main thread once no worker holds the pictures or the
        // store (at once, through the event loop, when none does now); once per call, and never
        // after `context` is gone. A later call for the same context replaces the earlier one.
        static void WhenFree(QObject* context, std::function<void()> again);
        // The event that carries the call (for event filters that let it through untouched: it
        // changes no document).
        static int EventType();

    private:
        std::atomic<bool> m_deferred{false};
        std::atomic<bool>* m_outer;
    };

    KAffine m_freeTrans;           // pending free transform set by the transform box
    bool m_bFreeTransPending = false;
    PlxPoint m_previewPt1, m_previewPt2;

private:
    void DrawPlain(QPainter& p, const QRectF& visible, double zoom, int opacity) const;
    // Draws the rectangle lr of a level into target (painter coordinates) band by band of the
    // device rows the clip lets through, holding only the rows a band samples; each band of rows
    // is rendered under renderLock (null: the store's own lock alone).
    void DrawStreamed(QPainter& p, int level, const PlxRect& lr, const QRectF& target, std::mutex* renderLock) const;
    // Composes rows fromRow .. of the picture of a level rectangle into img (its size); stops
    // early, at a band of rows, when the drawing on this thread is cancelled. Returns the rows
    // composed from the top.
    int RenderRows(int level, const PlxRect& levelRect, QImage& img, int fromRow) const;

    std::vector<std::vector<uint8_t>> m_planes;
    // The last rendered parts (of two levels), reused while pixels, tables and palette are
    // unchanged. A part whose drawing was cancelled holds its first `rows` rows.
    struct RenderCache {
        int level = -1;
        PlxRect rect;
        uint64_t generation = 0;
        size_t lookHash = 0;
        QImage image;
        int rows = 0;
        uint64_t used = 0;
        // A picture of level `l` for these pixels and this look (complete or part way).
        bool Of(int l, uint64_t gen, size_t look) const {
            return level == l && generation == gen && lookHash == look && !image.isNull();
        }
        bool Holds(const PlxRect& r) const {
            return rect.left <= r.left && rect.top <= r.top && rect.right >= r.right && rect.bottom >= r.bottom;
        }
        bool Complete() const { return rows >= rect.Height(); }
    };
    mutable std::array<RenderCache, 2> m_cache;
    // The last part drawn in bands instead of kept, and the clips (painter coordinates) it was
    // drawn under.
    struct StreamedPart {
        int level = -1;
        PlxRect rect;
        uint64_t generation = 0;
        size_t lookHash = 0;
        std::vector<QRectF> clips;
    };
    mutable StreamedPart m_streamed;
    mutable uint64_t m_cacheClock = 0;
    // The last part drawn scaled from a kept picture, as the painter drew it (kept while
    // pixels, look, zoom and the part drawn are unchanged): a window drawn again at the same
    // place copies its pixels instead of scaling them again. One part: a view that zooms back
    // and forth scales each zoom anew, as it would at zooms never shown. Under its own lock.
    struct ScaledPart;
    mutable std::shared_ptr<ScaledPart> m_scaled;
    // Draws source of the kept picture img into target (a plain scale) through the
    // kept scaled parts; false when the painter's state is not one they serve (the caller then
    // draws it). inClip: the clip before the image's own (logical); shown: the
    // image's own clip; visible: the part the drawing belongs to.
    bool DrawScaled(QPainter& p, const QRect& inClip, const QRectF& shown, const QRectF& visible, const QRectF& target,
                    const QImage& img, const QRectF& source, const PlxRect& lr, int level, uint64_t generation,
                    size_t lookHash) const;
    // A complete kept picture of the level that holds the rectangle (image and its rectangle),
    // looked up while another thread may render: the entry is only read.
    bool KeptPart(int level, const PlxRect& lr, uint64_t generation, size_t lookHash, QImage& image, PlxRect& rect) const;
    size_t LookHash() const;
    uint64_t PixelGeneration() const;
};
