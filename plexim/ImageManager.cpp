/*
 * Keeps one open document: its layers from bottom to top, file head, canvas size and the temporary
 * file that holds pixels. Reading a file builds layers, AddLayer gives them ids in the shared
 * registry, and Draw paints them in list order for the screen, the navigator and the composite
 * that WriteFile makes. Methods that return false or null for a failed file operation leave the
 * reason in m_strLastError. The manager owns the layers through raw pointers, so a layer handed to
 * AddLayer is deleted by DeleteLayer or ClearLayers.
 */
#include "ImageManager.h"

#include "CShapeList.h"
#include "CVectorShape.h"
#include "PlxDrawCancel.h"
#include "PlxSymbolDrawing.h"
#include "VectorBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include "ImgData.h"
#include "PixelRegion.h"
#include "QlvLayer.h"
#include "RasterIO.h"
#include "RasterImage.h"
#include "SafeSave.h"
#include "CScription.h"
#include "TmpFile.h"

std::function<void(const QString&)> CImageManager::s_reportError;

void CAigFormat::InitializeFileHead(QLVFileHead& head) {
    head = QLVFileHead{};
    // Copies the 15 characters without a terminating zero; what follows them stays as the reset
    // above left it.
    std::memcpy(head.m_szTag, "TESSARON CANVAS", 15);
    head.m_nVersion = 1;
    // Pixels per metre: 2835 × 0.0254 is about 72 pixels per inch.
    head.m_nResolution = 2835;
    head.m_crBackground = 0xFFFFFF;
    head.m_nInfoBoxState = -1;
}

void CAigFormat::InitializeGEO(GEODataStructure& geo) { geo = GEODataStructure{}; }

CImageManager::CImageManager() {
    // The vector model and the symbol drawing plug into the layers through hooks, connected once.
    static const bool hooksInstalled = [] {
        // The initialiser of a local static runs once per process, even when two threads construct
        // managers together, so later managers find the hooks in place.
        PlxVectorBody::InstallLayerHooks();
        PlxSymbolDrawing::InstallSymbolHooks();
        return true;
    }();
    (void)hooksInstalled;
    CAigFormat::InitializeFileHead(m_head);
    CAigFormat::InitializeGEO(m_geo);
}

CImageManager::~CImageManager() {
    // The layers have to go while m_registry still lives, because the destructor of a registered
    // shape calls back into it.
    ClearLayers();
    delete m_pScription;
    m_pScription = nullptr;
}

void CImageManager::DeleteScription() {
    if (!m_pScription) return;
    delete m_pScription;
    m_pScription = nullptr;
}

// Does nothing when a file is already open, so it can be called before each use. The tag plays no
// part. The new file is kept only once it has opened; after a failure m_pTmpFile is what it was
// before.
bool CImageManager::SetTmpFileOBJ(const QString& tag) {
    (void)tag;
    if (m_pTmpFile && m_pTmpFile->IsOpen()) return true;
    auto t = std::make_unique<CTmpFile>();
    if (!t->Open(m_strTmpFolder)) return Fail(QStringLiteral("Cannot create the temporary pixel file."));
    m_pTmpFile = std::move(t);
    return true;
}

// Opens the file on first need. A null result means that opening failed and that the reason is
// already in m_strLastError.
CTmpFile* CImageManager::GetTmpFileObJ() {
    if (!m_pTmpFile || !m_pTmpFile->IsOpen()) SetTmpFileOBJ(QString());
    return m_pTmpFile && m_pTmpFile->IsOpen() ? m_pTmpFile.get() : nullptr;
}

// Returns false so that a caller can store the message and leave in one statement.
bool CImageManager::Fail(const QString& msg) {
    m_strLastError = msg;
    return false;
}

// Negative sizes become 0. A resolution of 0 or less changes just the pixel size and leaves the
// head's resolution and printed layout alone.
void CImageManager::SetCanvasSize(int width, int height, int pixelsPerMetre) {
    m_nCanvasWidth = std::max(0, width);
    m_nCanvasHeight = std::max(0, height);
    if (pixelsPerMetre > 0) {
        m_head.m_nResolution = pixelsPerMetre;
        // A head without a printed layout yet gets one of the canvas's size (hundredths of a
        // millimetre); a layout set by the canvas-size command is left as it is.
        if (m_head.m_nCanvasWidth <= 0 || m_head.m_nCanvasHeight <= 0) {
            // For example 1000 pixels at 2835 per metre give 100000000 / 2835 = 35273 hundredths,
            // or 352.73 mm. The product is taken in double because it would overflow a 32-bit
            // integer.
            m_head.m_nCanvasWidth = int32_t(std::llround(double(m_nCanvasWidth) * 100000.0 / pixelsPerMetre));
            m_head.m_nCanvasHeight = int32_t(std::llround(double(m_nCanvasHeight) * 100000.0 / pixelsPerMetre));
            m_head.m_nFrameLeft = 0;
            m_head.m_nFrameTop = 0;
            m_head.m_nFrameRight = m_head.m_nCanvasWidth;
            m_head.m_nFrameBottom = m_head.m_nCanvasHeight;
        }
    }
    m_nFrameLeft = 0;
    m_nFrameTop = 0;
    m_bCanvasChanged = true;
}

// Refits the canvas to the visible layers. Its corner stays at 0,0, so only the right and bottom
// edges count: content from (-50, 10) to (300, 200) gives 300 × 200. With nothing visible the
// canvas keeps its size.
void CImageManager::SetMaxCanves() {
    PlxRect all;
    for (CQlvLayer* l : m_layers)
        if (l && !l->m_bRemoved && l->m_bVisible) all = all.United(l->GetContentRect());
    if (all.IsEmpty()) return;
    m_nCanvasWidth = std::max(0, all.right);
    m_nCanvasHeight = std::max(0, all.bottom);
    m_bCanvasChanged = true;
}

// Fills width, height, then the frame's left, top, right and bottom, in millimetres. The printed
// layout in the head wins; without one the pixel size is converted and the frame is the whole
// canvas, so 567 pixels at 2835 per metre give 200 mm.
void CImageManager::GetFrameCanvasSize(float out[6]) const {
    double ppm = m_head.m_nResolution > 0 ? m_head.m_nResolution : 2835.0;
    if (m_head.m_nCanvasWidth > 0 && m_head.m_nCanvasHeight > 0) {
        out[0] = float(m_head.m_nCanvasWidth / 100.0);
        out[1] = float(m_head.m_nCanvasHeight / 100.0);
        out[2] = float(m_head.m_nFrameLeft / 100.0);
        out[3] = float(m_head.m_nFrameTop / 100.0);
        out[4] = float(m_head.m_nFrameRight / 100.0);
        out[5] = float(m_head.m_nFrameBottom / 100.0);
        return;
    }
    out[0] = float(m_nCanvasWidth * 1000.0 / ppm);
    out[1] = float(m_nCanvasHeight * 1000.0 / ppm);
    out[2] = 0;
    out[3] = 0;
    out[4] = out[0];
    out[5] = out[1];
}

// An index out of range gives null, which the callers use as their test for an empty list.
CQlvLayer* CImageManager::GetLayer(int index) const {
    return index >= 0 && index < GetLayerCount() ? m_layers[size_t(index)] : nullptr;
}

void CImageManager::RegisterLayer(CQlvLayer* layer) {
    if (!layer) return;
    // An id alone proves nothing, as it may come from another registry. It is kept only if looking
    // it up leads back to this very layer, so registering a layer twice does not change its id.
    if (!layer->m_id || m_registry.Find(layer->m_id, PlxObjKind::Layer) != layer)
        layer->m_id = m_registry.Register(layer, PlxObjKind::Layer);
    // Shapes and anchors get ids from the same registry, so that undo records can name them.
    if (!layer->m_pShapeList) layer->m_pShapeList = new CShapeList;
    layer->m_pShapeList->SetRegistry(&m_registry);
    if (layer->GetKind() == CQlvLayer::kImageLayer)
        for (CRasterImage* img : static_cast<CImageLayer*>(layer)->m_rasterImages)
            if (img && (!img->m_id || m_registry.Find(img->m_id, PlxObjKind::RasterImage) != img))
                img->m_id = m_registry.Register(img, PlxObjKind::RasterImage);
}

// Takes ownership and puts the layer on top of the others. Returns its index, or -1 for null.
int CImageManager::AddLayer(CQlvLayer* layer) {
    if (!layer) return -1;
    RegisterLayer(layer);
    m_layers.push_back(layer);
    return GetLayerCount() - 1;
}

bool CImageManager::DeleteLayer(int index) {
    CQlvLayer* l = GetLayer(index);
    if (!l) return false;
    // Ids are given back while the objects still exist: after the delete below, the registry would
    // hold pointers to freed memory.
    m_registry.Unregister(l->m_id);
    if (l->GetKind() == CQlvLayer::kImageLayer)
        for (CRasterImage* img : static_cast<CImageLayer*>(l)->m_rasterImages)
            if (img) m_registry.Unregister(img->m_id);
    m_layers.erase(m_layers.begin() + index);
    delete l;
    // Keeps the active index inside the shortened list: with three layers and index 2, a deletion
    // makes it 1. An empty list gives 0, for which GetLayer answers null.
    if (m_nActiveLayer >= GetLayerCount()) m_nActiveLayer = std::max(0, GetLayerCount() - 1);
    return true;
}

void CImageManager::ClearLayers() {
    // Layers are deleted before the registry is cleared, since their shapes may still unregister
    // themselves. Clear then drops the ids left over, such as those of layers and raster images.
    for (CQlvLayer* l : m_layers) delete l;
    m_layers.clear();
    m_registry.Clear();
    m_nActiveLayer = 0;
}

// A layer flagged as removed stays in the list but counts here as no active layer.
CQlvLayer* CImageManager::GetActiveLayer() const {
    CQlvLayer* l = GetLayer(m_nActiveLayer);
    return l && !l->m_bRemoved ? l : nullptr;
}

int CImageManager::GetActiveLayerType() const {
    CQlvLayer* l = GetActiveLayer();
    return l ? l->GetKind() : -1;
}

// Accepts a hidden layer as well; GetActiveImageLayer builds on this and adds the test for
// visibility.
CImageLayer* CImageManager::GetHideActImgLayer() const {
    CQlvLayer* l = GetActiveLayer();
    return l && l->GetKind() == CQlvLayer::kImageLayer ? static_cast<CImageLayer*>(l) : nullptr;
}

CImageLayer* CImageManager::GetActiveImageLayer() const {
    CImageLayer* l = GetHideActImgLayer();
    return l && l->m_bVisible ? l : nullptr;
}

CRasterImage* CImageManager::GetBackRasterImageInActiveLayer() const {
    CImageLayer* l = GetHideActImgLayer();
    if (!l) return nullptr;
    return l->m_pCurRaster ? l->m_pCurRaster : l->GetRasterImage(0);
}

CImageLayer* CImageManager::GetTopImageLayerHideandShow() const {
    // Walks backwards because the last layer in the list is drawn last and so lies on top.
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it)
        if (*it && !(*it)->m_bRemoved && (*it)->GetKind() == CQlvLayer::kImageLayer)
            return static_cast<CImageLayer*>(*it);
    return nullptr;
}

bool CImageManager::IsAtleast2RasterImageLayers() const {
    int n = 0;
    for (CQlvLayer* l : m_layers)
        if (l && !l->m_bRemoved && l->GetKind() == CQlvLayer::kImageLayer &&
            static_cast<CImageLayer*>(l)->GetRasterCount() > 0)
            ++n;
    return n >= 2;
}

static QString Ext(const QString& path) { return QFileInfo(path).suffix().toLower(); }

// Replaces the whole document with one image layer and takes ownership of img. The callers must
// have read the image successfully by then, as the old layers are deleted here.
bool CImageManager::AdoptSingleImage(CRasterImage* img, const GEODataStructure& geo, const QString& name) {
    auto* layer = new CImageLayer;
    layer->m_strName = name;
    layer->AddRasterImage(img);
    ClearLayers();
    AddLayer(layer);
    m_nActiveLayer = 0;
    // The head is reset before SetCanvasSize, which leaves an existing printed layout alone;
    // otherwise the layout of the previous document would survive.
    CAigFormat::InitializeFileHead(m_head);
    m_head.m_nImageWidth = img->m_nWidth;
    m_head.m_nImageHeight = img->m_nHeight;
    m_geo = geo;
    m_ptOrigin = PlxPoint{};
    SetCanvasSize(img->m_nWidth, img->m_nHeight, 2835);
    return true;
}

bool CImageManager::ReadFile(const QString& path) {
    m_strLastError.clear();
    plx::Progress progress(m_progress);
    CTmpFile* tmp = GetTmpFileObJ();
    bool ok = false;
    if (!tmp) {
        ok = false;
    } else if (Ext(path) == QLatin1String("qdx")) {
        // The file is read into a local document first, so a failed read leaves the open layers,
        // head and canvas untouched.
        plx::QdxDocument doc;
        if (plx::ReadQdx(path, tmp, doc, m_strLastError)) {
            ClearLayers();
            m_head = doc.head;
            m_geo = doc.geo;
            m_nCanvasWidth = doc.canvasWidth;
            m_nCanvasHeight = doc.canvasHeight;
            m_ptOrigin = doc.origin;
            for (auto& l : doc.layers) AddLayer(l.release());
            // A stored index may not fit the layers: 7 with three layers becomes 2, and a document
            // without layers gets 0.
            m_nActiveLayer = std::clamp(doc.activeLayer, 0, std::max(0, GetLayerCount() - 1));
            ok = true;
        }
    } else {
        std::unique_ptr<CRasterImage> img;
        GEODataStructure geo;
        if (plx::ReadRasterImage(path, tmp, m_rawParams, img, geo, m_strLastError)) {
            QString name = QFileInfo(path).completeBaseName();
            img->SetName(name);
            ok = AdoptSingleImage(img.release(), geo, name);
        }
    }
    if (ok) progress.Finish();
    if (!ok && s_reportError) s_reportError(m_strLastError);
    return ok;
}

bool CImageManager::LoadImgLayerFromFile(const QString& path) {
    m_strLastError.clear();
    plx::Progress progress(m_progress);
    CTmpFile* tmp = GetTmpFileObJ();
    std::unique_ptr<CRasterImage> img;
    GEODataStructure geo;
    // The order of the tests matters: without a temporary file there is nowhere to read pixels to,
    // and a document is refused before the raster reader sees it. Only that refusal needs its own
    // message below; the other two have set theirs.
    if (!tmp || Ext(path) == QLatin1String("qdx") ||
        !plx::ReadRasterImage(path, tmp, m_rawParams, img, geo, m_strLastError)) {
        if (tmp && Ext(path) == QLatin1String("qdx")) m_strLastError = QStringLiteral("A .qdx document cannot be loaded as a layer.");
        if (s_reportError) s_reportError(m_strLastError);
        return false;
    }
    auto* layer = new CImageLayer;
    layer->m_strName = QFileInfo(path).completeBaseName();
    img->SetName(layer->m_strName);
    layer->AddRasterImage(img.release());
    // Must be asked before AddLayer makes the count at least 1. A first layer gives the document
    // its georeference and canvas size; a later one just refits the canvas.
    bool first = GetLayerCount() == 0;
    m_nActiveLayer = AddLayer(layer);
    if (first) {
        m_geo = geo;
        m_head.m_nImageWidth = layer->m_pCurRaster->m_nWidth;
        m_head.m_nImageHeight = layer->m_pCurRaster->m_nHeight;
        SetCanvasSize(layer->m_pCurRaster->m_nWidth, layer->m_pCurRaster->m_nHeight, 2835);
    } else {
        SetMaxCanves();
    }
    progress.Finish();
    return true;
}

bool CImageManager::WriteFile(const QString& path) {
    m_strLastError.clear();
    plx::Progress progress(m_progress);
    bool ok;
    if (Ext(path) == QLatin1String("qdx")) {
        ok = plx::WriteQdx(path, *this, m_strLastError);
    } else {
        // One live image layer holding one image at the canvas corner is written as it is
        // (grey stays grey, a palette stays); anything else is written as the composite.
        std::vector<CImageLayer*> imgs;
        bool others = false;
        for (CQlvLayer* l : m_layers) {
            if (!l || l->m_bRemoved || !l->m_bVisible) continue;
            if (l->GetKind() == CQlvLayer::kImageLayer) imgs.push_back(static_cast<CImageLayer*>(l));
            else others = true;
        }
        CRasterImage* single = nullptr;
        // The stored raster may stand in for the composite only if drawing would add nothing to
        // it: another visible layer, reduced opacity, an offset, a different size or a mask would
        // change the picture.
        if (!others && imgs.size() == 1 && imgs[0]->GetRasterCount() == 1 && imgs[0]->m_nOpacity == 255) {
            CRasterImage* r = imgs[0]->GetRasterImage(0);
            if (r && r->GetImageRect() == (PlxRect{0, 0, m_nCanvasWidth, m_nCanvasHeight}) && !r->m_pMaskRgn) single = r;
        }
        if (single) {
            ok = plx::WriteRasterImage(path, *single, m_geo, m_rawParams, m_strLastError);
        } else {
            CTmpFile* tmp = GetTmpFileObJ();
            CRasterImage comp;
            ok = tmp && comp.Create(tmp, std::max(1, m_nCanvasWidth), std::max(1, m_nCanvasHeight), CImage::kTrueColor);
            if (!ok) m_strLastError = QStringLiteral("There is nothing to write.");
            {
                // Composing the canvas takes about half of the time, writing the other half.
                plx::Progress::Phase compose(0.0, 0.5);
                // Works in bands of 256 rows, so that the composite is never held in memory as one
                // picture. A height of 600 gives rows 0–256, 256–512 and 512–600.
                for (int y0 = 0; ok && y0 < comp.m_nHeight; y0 += 256) {
                    PlxRect r{0, y0, comp.m_nWidth, std::min(comp.m_nHeight, y0 + 256)};
                    std::vector<uint8_t> planes[3];
                    ok = RenderCanvas(r, planes);
                    for (int c = 0; ok && c < 3; ++c) ok = comp.GetImgData(c)->Write(planes[c].data(), r);
                    // The extra 1 keeps this phase just short of complete: the last band of 600
                    // rows reports 600 of 601.
                    plx::Progress::Report(r.bottom, int64_t(comp.m_nHeight) + 1);
                }
                // Runs once the last band is in, as it finishes a channel from its full set of
                // pixels.
                for (int c = 0; ok && c < 3; ++c) comp.GetImgData(c)->FinishPyramid();
            }
            plx::Progress::Phase write(0.5, 1.0);
            if (ok) ok = plx::WriteRasterImage(path, comp, m_geo, m_rawParams, m_strLastError);
        }
    }
    if (ok) progress.Finish();
    if (!ok && s_reportError) s_reportError(m_strLastError);
    return ok;
}

// Renders a canvas rectangle at zoom 1 over the background colour and splits it into three byte
// planes of width × height. False means an empty rectangle or an image that could not be
// allocated.
bool CImageManager::RenderCanvas(const PlxRect& r, std::vector<uint8_t> planes[3]) {
    if (r.IsEmpty()) return false;
    QImage img(r.Width(), r.Height(), QImage::Format_RGB32);
    if (img.isNull()) return false;
    img.fill(QColor(ColorR(m_head.m_crBackground), ColorG(m_head.m_crBackground), ColorB(m_head.m_crBackground)));
    {
        // The inner block ends the painter before the pixels are read. The translation puts canvas
        // point (r.left, r.top) on pixel (0, 0).
        QPainter p(&img);
        p.translate(-r.left, -r.top);
        Draw(p, QRect(r.left, r.top, r.Width(), r.Height()), 1.0);
    }
    size_t n = size_t(r.Width()) * size_t(r.Height());
    for (int c = 0; c < 3; ++c) planes[c].resize(n);
    for (int y = 0; y < r.Height(); ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < r.Width(); ++x) {
            size_t i = size_t(y) * size_t(r.Width()) + size_t(x);
            // A 32-bit pixel is 0xffRRGGBB, so the planes come out blue, green, red: 0xFF102030
            // gives 0x30, 0x20 and 0x10.
            planes[0][i] = uint8_t(s[x]);
            planes[1][i] = uint8_t(s[x] >> 8);
            planes[2][i] = uint8_t(s[x] >> 16);
        }
    }
    return true;
}

void CImageManager::Draw(QPainter& p, const QRect& area, double zoom) { Draw(p, area, zoom, area); }

// Both areas are in canvas pixels × zoom. Image layers get their own area, so a caller can have
// them drawn over a different part than the vector layers.
void CImageManager::Draw(QPainter& p, const QRect& area, double zoom, const QRect& imageLayerArea) {
    // Written as a negation so that NaN is refused too, since each comparison with it is false.
    if (!(zoom > 0.0) || !std::isfinite(zoom)) return;
    QRectF vis(area);
    // A requested cancel is looked at before each layer and skips those that remain, so the
    // picture may be incomplete on return.
    for (CQlvLayer* l : m_layers)
        if (l && !l->m_bRemoved && l->m_bVisible && !PlxDrawCancel::Requested())
            l->Draw(p, l->GetKind() == CQlvLayer::kImageLayer ? QRectF(imageLayerArea) : vis, zoom);
    if (m_pScription && !PlxDrawCancel::Requested()) m_pScription->Draw(p, zoom);
}

QRect CImageManager::OpaqueGround(double zoom) const {
    // Asks only the lowest visible layer, the first one drawn; with none visible the rectangle is
    // empty.
    for (const CQlvLayer* l : m_layers)
        if (l && !l->m_bRemoved && l->m_bVisible) return l->OpaqueCover(zoom);
    return QRect();
}

void CImageManager::PrintEx(QPainter& p, const QRect& page) { DrawNavigator(p, page); }

double CImageManager::DrawNavigator(QPainter& p, const QRect& page) {
    if (m_nCanvasWidth <= 0 || m_nCanvasHeight <= 0 || page.isEmpty()) return 0.0;
    // The smaller ratio fits the whole canvas: 2000 × 1000 on a 500 × 500 page gives min(0.25,
    // 0.5) = 0.25, a picture of 500 × 250 that the translation centres 125 below the top. The zoom
    // is returned so that the caller can map points; 0 means nothing was drawn.
    double zoom = std::min(double(page.width()) / m_nCanvasWidth, double(page.height()) / m_nCanvasHeight);
    // Not the view's drawing: the paths' flattenings kept for the view stay.
    PlxTransientDrawing transient;
    p.save();
    p.translate(page.left() + (page.width() - m_nCanvasWidth * zoom) / 2.0,
                page.top() + (page.height() - m_nCanvasHeight * zoom) / 2.0);
    // Rounding up keeps a partly covered last column or row inside the drawn area.
    Draw(p, QRect(0, 0, int(std::ceil(m_nCanvasWidth * zoom)), int(std::ceil(m_nCanvasHeight * zoom))), zoom);
    p.restore();
    return zoom;
}

// Draws the active layer, of whatever kind, into img as true colour on white, band by band. A
// layer without content gives a white image of the canvas's size.
bool CImageManager::DrawActiveLayerToOneRasterImage(CRasterImage* img) {
    CQlvLayer* l = GetActiveLayer();
    CTmpFile* tmp = GetTmpFileObJ();
    if (!img || !l || !tmp) return false;
    PlxRect r = l->GetContentRect();
    if (r.IsEmpty()) r = PlxRect{0, 0, std::max(1, m_nCanvasWidth), std::max(1, m_nCanvasHeight)};
    if (!img->Create(tmp, r.Width(), r.Height(), CImage::kTrueColor)) return false;
    // Puts the image where the content lay on the canvas, so that it can take the layer's place
    // without a shift.
    img->SetImageRect(r);
    img->m_ptZoomCenter = img->m_ptCenter;
    PlxTransientDrawing transient;
    for (int y0 = r.top; y0 < r.bottom; y0 += 256) {
        PlxRect band{r.left, y0, r.right, std::min(r.bottom, y0 + 256)};
        QImage q(band.Width(), band.Height(), QImage::Format_RGB32);
        if (q.isNull()) return false;
        q.fill(Qt::white);
        {
            QPainter p(&q);
            p.translate(-band.left, -band.top);
            int op = l->m_nOpacity;
            // The layer is drawn at full opacity so that its own setting is not blended into the
            // pixels; the value is put back straight after.
            l->m_nOpacity = 255;
            l->Draw(p, QRectF(band.left, band.top, band.Width(), band.Height()), 1.0);
            l->m_nOpacity = op;
        }
        size_t n = size_t(band.Width()) * size_t(band.Height());
        std::vector<uint8_t> planes[3];
        for (auto& pl : planes) pl.resize(n);
        for (int y = 0; y < band.Height(); ++y) {
            const auto* s = reinterpret_cast<const uint32_t*>(q.constScanLine(y));
            for (int x = 0; x < band.Width(); ++x) {
                size_t i = size_t(y) * size_t(band.Width()) + size_t(x);
                planes[0][i] = uint8_t(s[x]);
                planes[1][i] = uint8_t(s[x] >> 8);
                planes[2][i] = uint8_t(s[x] >> 16);
            }
        }
        // Bands run in canvas rows, the image's rows start at 0: content from 100 to 500 has its
        // second band at y0 = 356, written to rows 256–400.
        PlxRect local{0, y0 - r.top, r.Width(), std::min(r.bottom, y0 + 256) - r.top};
        for (int c = 0; c < 3; ++c) img->GetImgData(c)->Write(planes[c].data(), local);
    }
    for (int c = 0; c < 3; ++c) img->GetImgData(c)->FinishPyramid();
    return true;
}

namespace {
constexpr char kClipMagic[8] = {'T', 'E', 'S', 'S', 'C', 'L', 'P', '\0'};
}

// Writes the part of the active layer's image inside the region's box, or the whole image for a
// null region, to the clipboard file. A hidden layer can be copied too. The file is the 8-byte
// mark followed by one raster record.
bool CImageManager::DrawActiveLayerToClipBoard(const CPixelRegion* region, int regionType, const QString& clipFile) {
    (void)regionType;
    CRasterImage* src = GetBackRasterImageInActiveLayer();
    if (!src || src->GetChannelCount() < 1) return Fail(QStringLiteral("There is no active image layer."));
    PlxRect place = src->GetImageRect();
    PlxRect b = place;
    if (region) {
        CRect rb = region->BoundingBox();
        b = b.Intersected(PlxRect{rb.left, rb.top, rb.right, rb.bottom});
    }
    if (b.IsEmpty()) return Fail(QStringLiteral("The selection holds no pixel of the image."));
    CRasterImage part;
    if (!part.NewAndInitImgData(src->GetTmpFile(), b.Width(), b.Height(), src->GetChannelCount(), 8))
        return Fail(QStringLiteral("Memory not enough"));
    part.m_nLeading = src->m_nLeading;
    part.m_head = src->m_head;
    part.m_nColorKind = src->m_nColorKind;
    std::memcpy(part.m_palette, src->m_palette, sizeof part.m_palette);
    part.m_desc = src->m_desc;
    part.CreateImgChannelInfoStruct(src->GetChannelCount());
    part.m_tables = src->m_tables;
    part.m_geo = src->m_geo;
    part.SetImageRect(b);
    part.m_ptZoomCenter = part.m_ptCenter;
    // The part holds only the description: its pixels go from the layer's store to the file strip
    // by strip, so a copy of a large layer takes no second copy of it in memory or in the store.
    if (region) {
        CPixelRegion clipped = region->Intersected(CPixelRegion::FromRect(b.left, b.top, b.right, b.bottom));
        // A selection that fills its box needs no mask: a box of 100 × 50 with 5000 selected
        // pixels is copied plain, and with fewer the shape travels along as a mask.
        if (clipped.PixelCount() != int64_t(b.Width()) * b.Height()) {
            CMaskRgn m;
            m.GetRegionData(clipped);
            part.CreateAndSetMaskRgn(m);
        }
    }
    // The file is replaced only when the whole record is written: a failed copy leaves the last
    // one as it was.
    QString err;
    const bool ok = plx::SaveFileSafely(clipFile, [&](plx::SafeSave& save, QString& e) {
        QFile f;
        // The descriptor belongs to the save object, so QFile must not close it. For that reason
        // the buffered bytes are flushed explicitly below, where a write error can still be
        // reported.
        if (!f.open(save.Fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) return false;
        // The last argument is the part's corner inside the source image: an image at x = 10 and a
        // part at x = 25 start copying at column 15.
        if (f.write(kClipMagic, 8) != 8 ||
            !plx::WriteRasterRecordPart(f, part, *src, PlxPoint{b.left - place.left, b.top - place.top}) || !f.flush())
            return false;
        // Checked after the copy, because the source may have failed while its pixels were being
        // read although the writing itself succeeded.
        if (plx::SourceFailed(*src)) {
            e = plx::SourceFailedMessage();
            return false;
        }
        return true;
    }, err);
    if (!ok)
        return Fail(err == plx::SourceFailedMessage() ? err : QStringLiteral("The clipboard file cannot be written."));
    return true;
}

// The caller owns the result. Its pixels go to tmp, or to the manager's own file when tmp is null,
// and that file must outlive the image. Null leaves a message in m_strLastError.
CRasterImage* CImageManager::FromClipboardToRasterIamge(const QString& clipFile, CTmpFile* tmp) {
    if (!tmp) tmp = GetTmpFileObJ();
    QFile f(clipFile);
    char magic[8] = {};
    if (!tmp || !f.open(QIODevice::ReadOnly) || f.read(magic, 8) != 8 || std::memcmp(magic, kClipMagic, 8) != 0) {
        Fail(QStringLiteral("The clipboard holds no image."));
        return nullptr;
    }
    std::unique_ptr<CRasterImage> img = plx::ReadRasterRecord(f, tmp, m_strLastError);
    return img.release();
}

// Rewinds first, so the device may stand anywhere, and reads the size without creating an image.
// It moves the read position and sets no error message.
bool CImageManager::ClipboardImageSize(QIODevice& clip, int& width, int& height) {
    char magic[8] = {};
    return clip.seek(0) && clip.read(magic, 8) == 8 && std::memcmp(magic, kClipMagic, 8) == 0 &&
           plx::ReadRasterRecordSize(clip, width, height);
}

// Pastes the clipboard image as a new top layer, makes it active and returns its index, or -1 with
// the reason in m_strLastError. The canvas is refitted afterwards, since the pasted image may
// reach beyond it.
int CImageManager::AddOenLayerFromClipboard(const QString& clipFile, CTmpFile* tmp) {
    CRasterImage* img = FromClipboardToRasterIamge(clipFile, tmp);
    if (!img) return -1;
    auto* layer = new CImageLayer;
    layer->m_strName = img->GetName().isEmpty() ? QStringLiteral("Paste") : img->GetName();
    layer->AddRasterImage(img);
    m_nActiveLayer = AddLayer(layer);
    SetMaxCanves();
    return m_nActiveLayer;
}
