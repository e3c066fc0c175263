// Rendering of the layers into a view's composite. The window parts to render are drawn in
// horizontal bands; a large part is split into as many bands as there are worker threads and
// the bands are drawn at the same time, each into its own image (QImage painting, never a
// pixmap, off the UI thread), whose rows the band's thread then copies into the composite. The
// call returns when every band is done, so the document stays unchanged meanwhile.
//
// Each band's image reaches kDeviceMargin pixels past the band on every side: the pixels kept
// then never depend on where a device edge cut a line (see CBezierVector::kCosmeticPiece), so a
// band, a strip uncovered by a scroll and the whole window drawn at once give the same pixels.
//
// Every band draws the vector layers for its own area (their spatial index then gives each
// band only its shapes) and the image layers for the whole part's area, so that a raster
// renders its pixels once for the part. Drawing clips to the band: the pixels equal those of
// one painter over the whole part.
//
// A scroll reuses the composite: Scroll moves its pixels by the change of the scroll position
// and gives back what the move uncovered, the only part that must be rendered.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>

class CImageManager;

class CViewLayerRender {
public:
    // 64 was too little: with bands of 48 rows (8 threads) a one-pixel line cut by a device's
    // edge still changed a pixel 64 rows from that edge.
    static constexpr int kDeviceMargin = 128;
    static constexpr int kAlign = 16;
    // The paint device a part of the zoomed canvas is drawn on: the part grown by the margin,
    // widened to columns that are multiples of kAlign (zoomed canvas coordinates).
    static QRect DeviceRect(const QRect& canvasPart);
    // An RGB32 image whose rows start on 64-byte boundaries (a width that is a multiple of
    // kAlign), to draw such a device on.
    static QImage DeviceImage(const QSize& size);
    struct Frame {
        CImageManager* manager = nullptr; // null or without layers: the background only
        QPoint shift;                     // window = zoomed canvas - shift
        QSize canvasZoomed;               // the canvas at the zoom
        double zoom = 1.0;
        QColor outside;                   // the window around the canvas
    };
    // Renders the layers into the window region of the composite; returns how many parts were
    // rendered (each rectangle of a short region, else its bounding rectangle).
    static int Render(QImage& composite, const Frame& frame, const QRegion& region);
    // Moves the composite's pixels by -delta (window units: the scroll position grew by delta)
    // and returns the window region the move left uncovered.
    static QRegion Scroll(QImage& composite, const QPoint& delta);

    // Threads drawing at once (the UI thread included); 1 draws on the UI thread only. The
    // default is the machine's thread count, at most 8.
    static void SetThreads(int threads);
    static int Threads();
    // Bands drawn by the last Render (0 when nothing was drawn).
    static int LastBandCount();
};
