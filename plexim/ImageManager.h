// The layered canvas of one document: canvas head, georeferencing record, canvas size, the
// layer list (bottom first) with its active index, the info box, the temporary pixel store,
// the per-document id registry; reading and writing files by extension; drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QRect>
#include <QRectF>
#include <QString>

#include "PlxRaster.h"
#include "PlximTypes.h"

class CImageLayer;
class CPixelRegion;
class CQlvLayer;
class CRasterImage;
class CScription;
class CTmpFile;
class CVectorLayer;
class QIODevice;
class QPainter;

// Parameters of a .raw file, asked from the user through a callback.
// Progress of a long file operation: `done` out of `total` steps, `done` never going back and
// reaching `total` when the operation completes. The return value asks to go on; cancelling is
// not supported, so it is ignored.
using PlxProgressFn = std::function<bool(int done, int total)>;

struct RawParams {
    int32_t width = 0;
    int32_t height = 0;
    int32_t headerSize = 0;   // bytes before the samples
    int32_t channels = 1;
    int32_t interleave = 0;   // 0 pixel, 1 line, 2 band interleaving
    int32_t dataType = 1;     // 0 1 bit, 1 8 bits, 2 unsigned 16 bits, 3 signed 16 bits, 4 float 32 bits
};

class CAigFormat {
public:
    static void InitializeFileHead(QLVFileHead& head);
    static void InitializeGEO(GEODataStructure& geo);
};

class CImageManager {
public:
    CImageManager();
    ~CImageManager();
    CImageManager(const CImageManager&) = delete;
    CImageManager& operator=(const CImageManager&) = delete;

    // Language index handed over by the document (0 to 3).
    void SetIndexLang(int lang) { m_nIndexLang = lang; }
    int GetIndexLang() const { return m_nIndexLang; }

    // Temporary pixel store: the folder, then the store itself (created on first use).
    void SetTmpFolder(const QString& folder) { m_strTmpFolder = folder; }
    QString GetTmpFolder() const { return m_strTmpFolder; }
    bool SetTmpFileOBJ(const QString& tag);
    CTmpFile* GetTmpFileObJ();

    // Canvas.
    void SetCanvasSize(int width, int height, int pixelsPerMetre);
    // Recomputes the canvas to hold every live, visible layer.
    void SetMaxCanves();
    // Canvas width, height, frame left, top, right, bottom in millimetres.
    void GetFrameCanvasSize(float out[6]) const;

    // Layers.
    int GetLayerCount() const { return static_cast<int>(m_layers.size()); }
    CQlvLayer* GetLayer(int index) const;
    // Appends a layer (owned) at the top; registers it and its images; returns its index.
    int AddLayer(CQlvLayer* layer);
    // Takes a layer out of the list and deletes it.
    bool DeleteLayer(int index);
    void ClearLayers();
    CQlvLayer* GetActiveLayer() const;
    int GetActiveLayerType() const;              // kind of the active layer, -1 without one
    CImageLayer* GetActiveImageLayer() const;    // live, visible image layer or null
    CImageLayer* GetHideActImgLayer() const;     // live image layer, visible or hidden, or null
    CRasterImage* GetBackRasterImageInActiveLayer() const;
    CImageLayer* GetTopImageLayerHideandShow() const;
    bool IsAtleast2RasterImageLayers() const;

    // Files by extension. Read replaces the document only on success; write goes through a
    // temporary file renamed over the target.
    bool ReadFile(const QString& path);
    bool WriteFile(const QString& path);
    // Reads a raster file as a new top layer and makes it the active layer.
    bool LoadImgLayerFromFile(const QString& path);
    // Progress of ReadFile, WriteFile and LoadImgLayerFromFile: reported per strip of rows
    // while pixels are read, written and their reduced levels built, a hundred steps at most
    // per operation. Empty: no reports.
    void SetProgress(PlxProgressFn fn) { m_progress = std::move(fn); }
    const PlxProgressFn& GetProgress() const { return m_progress; }
    QString GetLastError() const { return m_strLastError; }

    // Draws every live, visible layer bottom first. `area` is in zoomed canvas coordinates
    // (canvas pixel p at p * zoom); the painter is set up so those coordinates land where the
    // caller wants them.
    void Draw(QPainter& p, const QRect& area, double zoom);
    // The same with another area for the image layers: a window drawn in bands gives each band
    // its own area and every band the whole window's area for the rasters, which then render
    // their pixels once for all bands.
    void Draw(QPainter& p, const QRect& area, double zoom, const QRect& imageLayerArea);
    // Zoomed canvas pixels the bottom layer Draw draws surely paints opaquely at this zoom
    // (nothing under them shows).
    QRect OpaqueGround(double zoom) const;
    // Prints the canvas scaled to fit the page rectangle, keeping its proportions.
    void PrintEx(QPainter& p, const QRect& page);
    // The whole canvas scaled into the rectangle (the navigator's thumbnail); the zoom used.
    double DrawNavigator(QPainter& p, const QRect& target);
    // Renders the active layer into the image: a true-colour copy of its pixels over the
    // layer's content rectangle.
    bool DrawActiveLayerToOneRasterImage(CRasterImage* img);
    // Internal clipboard data in a file: the active layer's current image inside the region
    // (canvas pixels; null = the whole image), with the region as its mask when it is not a
    // rectangle. False when there is no active image layer or nothing of it lies in the region.
    bool DrawActiveLayerToClipBoard(const CPixelRegion* region, int regionType, const QString& clipFile);
    // A new image (placed where it was copied from) from the clipboard data, or null.
    CRasterImage* FromClipboardToRasterIamge(const QString& clipFile, CTmpFile* tmp);
    // The pixel size of the image in clipboard data read from the device's start, without its
    // pixels; false when the data holds no image.
    static bool ClipboardImageSize(QIODevice& clip, int& width, int& height);
    // The clipboard image as a new top layer made active; its index or -1.
    int AddOenLayerFromClipboard(const QString& clipFile, CTmpFile* tmp);

    // The composite of every live, visible layer over a canvas rectangle (zoom 1).
    bool RenderCanvas(const PlxRect& r, std::vector<uint8_t> planes[3]);

    QLVFileHead m_head;
    GEODataStructure m_geo;
    int m_nCanvasWidth = 0;
    int m_nCanvasHeight = 0;
    bool m_bCanvasChanged = false;
    int m_nFrameLeft = 0;
    int m_nFrameTop = 0;
    PlxPoint m_ptOrigin;
    std::vector<CQlvLayer*> m_layers;   // owned, bottom first
    int m_nActiveLayer = 0;
    CScription* m_pScription = nullptr; // current info box, owned (freed by the hook)
    CObjectRegistry m_registry;

    // .raw parameters (width, height, header, channels, interleaving, data type); for writing
    // the callback may change interleaving and data type. Without a callback .raw fails.
    std::function<bool(RawParams&, bool forWrite)> m_rawParams;

    // Deletes the info box; the canvas then has none.
    void DeleteScription();
    // Plexim's own message for a file that could not be read or written.
    static std::function<void(const QString&)> s_reportError;

private:
    bool Fail(const QString& msg);
    void RegisterLayer(CQlvLayer* layer);
    bool AdoptSingleImage(CRasterImage* img, const GEODataStructure& geo, const QString& name);

    int m_nIndexLang = 1;
    QString m_strTmpFolder;
    std::unique_ptr<CTmpFile> m_pTmpFile;
    QString m_strLastError;
    PlxProgressFn m_progress;
};
