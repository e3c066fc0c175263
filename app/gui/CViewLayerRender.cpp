#include "CViewLayerRender.h"

#include "CBezierVector.h"
#include "CShapeIndex.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <vector>

namespace {

std::atomic<int> g_threads{std::clamp(QThread::idealThreadCount(), 1, 8)};
std::atomic<int> g_lastBands{0};

// Parts smaller than this many window pixels are drawn on the UI thread; bands are at least
// this many rows high.
constexpr int kParallelPixels = 256 * 256;
constexpr int kMinBandRows = 48;
// Bands per thread: threads take the next band left, so a thread the machine slows down takes
// fewer, at the price of the shapes crossing the extra band edges drawn twice.
constexpr int kBandsPerThread = 2;
constexpr int kDeviceMargin = CViewLayerRender::kDeviceMargin;
static_assert(kDeviceMargin >= CBezierVector::kCosmeticPiece + 8, "the margin must hold a piece of line and its antialiasing");

QThreadPool& Pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(7);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// Live paint strokes draw through a hook whose state is not shared safely between threads.
bool ParallelSafe(const CImageManager& m) {
    for (int i = 0; i < m.GetLayerCount(); ++i)
        if (const CQlvLayer* l = m.GetLayer(i); l && !l->m_paintShapes.empty()) return false;
    return true;
}

// Draws the layers over a band. Its columns are widened to multiples of kAlign on the zoomed
// canvas: a row of pixels is blended in blocks from where the clip lets it start, so clips
// starting and ending on the same grid make every device blend a pixel the same way.
void DrawPart(QPainter& p, const CViewLayerRender::Frame& f, const QRect& band, const QRect& part) {
    constexpr int a = CViewLayerRender::kAlign;
    const QRect canvas(QPoint(0, 0), f.canvasZoomed);
    const int left = int(std::floor(double(band.left() + f.shift.x()) / a) * a) - f.shift.x();
    const int right = int(std::ceil(double(band.right() + 1 + f.shift.x()) / a) * a) - f.shift.x();
    const QRect drawn = QRect(left, band.top(), right - left, band.height()).intersected(canvas.translated(-f.shift));
    p.fillRect(drawn, Qt::white);
    // The area to draw: the band (and, for rasters, the whole part) grown by 10 pixels, in
    // zoomed canvas coordinates.
    const QRect area = drawn.adjusted(-10, -10, 10, 10).translated(f.shift).intersected(canvas);
    const QRect imageArea = part.united(drawn).adjusted(-10, -10, 10, 10).translated(f.shift).intersected(canvas);
    p.save();
    p.setClipRect(drawn);
    p.translate(-f.shift);
    f.manager->Draw(p, area, f.zoom, imageArea);
    p.restore();
}

} // namespace

QRect CViewLayerRender::DeviceRect(const QRect& canvasPart) {
    // Blending runs in blocks of pixels whose alignment in memory decides which of its code
    // paths (and roundings) a pixel takes: every device starts on a canvas column that is a
    // multiple of kAlign and is a multiple of kAlign pixels wide.
    const QRect grown = canvasPart.adjusted(-kDeviceMargin, -kDeviceMargin, kDeviceMargin, kDeviceMargin);
    const int left = int(std::floor(double(grown.left()) / kAlign) * kAlign);
    const int right = int(std::ceil(double(grown.right() + 1) / kAlign) * kAlign);
    return QRect(left, grown.top(), right - left, grown.height());
}

QImage CViewLayerRender::DeviceImage(const QSize& size) {
    // Rows start on a 64-byte boundary: the width is a multiple of kAlign pixels of 4 bytes.
    const qsizetype bpl = qsizetype(size.width()) * 4;
    const size_t bytes = size_t(std::max<qsizetype>(bpl * size.height(), 64));
    void* data = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    if (!data) return QImage();
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), bpl, QImage::Format_RGB32,
                  [](void* d) { std::free(d); }, data);
}

void CViewLayerRender::SetThreads(int threads) { g_threads = std::clamp(threads, 1, 8); }
int CViewLayerRender::Threads() { return g_threads; }
int CViewLayerRender::LastBandCount() { return g_lastBands; }

int CViewLayerRender::Render(QImage& composite, const Frame& f, const QRegion& region) {
    g_lastBands = 0;
    if (region.isEmpty() || composite.isNull()) return 0;
    const bool layers = f.manager && f.manager->GetLayerCount() > 0;
    const QRect canvasWindow = QRect(QPoint(0, 0), f.canvasZoomed).translated(-f.shift);
    {
        QPainter p(&composite);
        // Around the canvas: the window's background; the canvas itself starts white.
        for (const QRect& r : layers ? region.subtracted(QRegion(canvasWindow)) : region) p.fillRect(r, f.outside);
    }
    if (!layers) return 0;
    // Few rectangles are rendered one by one, many through their bounding rectangle.
    const QRegion onCanvas = region.intersected(canvasWindow);
    const QList<QRect> parts = onCanvas.rectCount() <= 4 ? QList<QRect>(onCanvas.begin(), onCanvas.end())
                                                         : QList<QRect>{onCanvas.boundingRect()};
    const qreal dpr = composite.devicePixelRatio();
    const int threads = ParallelSafe(*f.manager) ? Threads() : 1;
    CShapeIndexFrame indexFrame; // each vector layer's index syncs once for all bands
    // Each band is drawn into its own image reaching kDeviceMargin past it on every side (so
    // that no line is cut by a device edge near the pixels kept, CBezierVector::Draw), then
    // copied into the composite.
    std::vector<QRect> bands, bandParts;
    for (const QRect& part : parts) {
        int n = 1;
        if (threads > 1 && qint64(part.width()) * part.height() >= kParallelPixels)
            n = std::clamp(part.height() / kMinBandRows, 1, threads * kBandsPerThread);
        for (int b = 0; b < n; ++b) {
            const int y0 = part.top() + int(qint64(part.height()) * b / n);
            const int y1 = part.top() + int(qint64(part.height()) * (b + 1) / n);
            bands.emplace_back(part.left(), y0, part.width(), y1 - y0);
            bandParts.push_back(part);
        }
    }
    if (bands.empty()) return 0;
    // Band pictures, kept between frames (one per band slot; frames render on the UI thread):
    // writing to freshly allocated pages costs more than drawing on them.
    static std::vector<QImage> images;
    if (images.size() < bands.size()) images.resize(bands.size());
    std::vector<QPoint> origins(bands.size()); // where each band starts in its image
    // Bands drawn at once at a whole pixel ratio: a band's rows are the composite's rows, each
    // thread copies its own (the composite is made writable here, before they start).
    // Otherwise the UI thread draws the bands into the composite once all are done (a painter
    // that spreads a large copy over threads of its own).
    const int wholeDpr = int(dpr);
    uchar* const compositeBits =
        bands.size() > 1 && wholeDpr == dpr && composite.format() == QImage::Format_RGB32 ? composite.bits() : nullptr;
    const qsizetype compositeBpl = composite.bytesPerLine();
    auto copyBand = [&](size_t i) {
        const QImage& img = images[i];
        const QRect to(bands[i].topLeft() * wholeDpr, bands[i].size() * wholeDpr);
        const QPoint from = origins[i] * wholeDpr;
        for (int y = 0; y < to.height(); ++y)
            std::memcpy(compositeBits + qsizetype(to.top() + y) * compositeBpl + qsizetype(to.left()) * 4,
                        img.constScanLine(from.y() + y) + qsizetype(from.x()) * 4, size_t(to.width()) * 4);
    };
    auto drawBand = [&](size_t i) {
        const QRect& band = bands[i];
        const QPoint canvasCorner = band.topLeft() + f.shift;
        const QRect reach = DeviceRect(QRect(canvasCorner, band.size()));
        // In device pixels; a width of whole blocks of kAlign pixels.
        const int deviceWidth = int(std::ceil(reach.width() * dpr / kAlign)) * kAlign;
        const QSize size(deviceWidth, int(std::ceil(reach.height() * dpr)));
        QImage& img = images[i];
        if (img.size() != size || img.format() != QImage::Format_RGB32) img = DeviceImage(size);
        img.setDevicePixelRatio(dpr);
        origins[i] = canvasCorner - reach.topLeft();
        QPainter p(&img);
        p.translate(origins[i] - band.topLeft());
        DrawPart(p, f, band, bandParts[i]);
        p.end();
        if (compositeBits) copyBand(i);
    };
    if (bands.size() > 1) {
        // Threads take the next band left until none is: a thread slowed by the machine takes
        // fewer.
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < bands.size(); i = next++) drawBand(i);
        };
        const size_t helpers = std::min<size_t>(bands.size(), size_t(threads)) - 1;
        std::latch done{std::ptrdiff_t(helpers)};
        for (size_t k = 0; k < helpers; ++k)
            Pool().start([&] {
                work();
                done.count_down();
            });
        work();
        done.wait();
    } else {
        drawBand(0);
    }
    if (!compositeBits) {
        QPainter p(&composite);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (size_t i = 0; i < bands.size(); ++i)
            p.drawImage(QPointF(bands[i].topLeft()), images[i],
                        QRectF(QPointF(origins[i]) * dpr, QSizeF(bands[i].size()) * dpr));
    }
    g_lastBands = int(bands.size());
    return int(parts.size());
}

QRegion CViewLayerRender::Scroll(QImage& composite, const QPoint& delta) {
    const qreal dpr = composite.devicePixelRatio();
    const QSize size = (QSizeF(composite.size()) / dpr).toSize();
    const QRect window(QPoint(0, 0), size);
    const QRect kept = window.translated(-delta).intersected(window);
    if (kept.isEmpty() || dpr != std::round(dpr)) return QRegion(window);
    // Rows move up or down as a whole; within a row the pixels move left or right.
    const int d = int(dpr);
    const int bytesPerPixel = composite.depth() / 8;
    const qsizetype bpl = composite.bytesPerLine();
    uchar* bits = composite.bits();
    const QRect src = kept.translated(delta);
    const int rows = kept.height() * d;
    const size_t rowBytes = size_t(kept.width() * d) * size_t(bytesPerPixel);
    auto move = [&](int r) {
        uchar* to = bits + qsizetype(kept.top() * d + r) * bpl + qsizetype(kept.left() * d) * bytesPerPixel;
        const uchar* from = bits + qsizetype(src.top() * d + r) * bpl + qsizetype(src.left() * d) * bytesPerPixel;
        std::memmove(to, from, rowBytes);
    };
    if (delta.y() > 0)
        for (int r = 0; r < rows; ++r) move(r);
    else
        for (int r = rows - 1; r >= 0; --r) move(r);
    return QRegion(window).subtracted(QRegion(kept));
}
