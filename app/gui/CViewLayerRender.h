// Rendering of the layers into a view's composite. The window parts to render are drawn in
// horizontal bands on worker threads, each band into its own image (QImage painting, never a
// pixmap, off the UI thread); the UI thread copies the finished bands into the composite.
//
// A render runs in the background (Start gives a Job): the UI thread goes on while the workers
// draw, and takes the bands once the job is finished. The workers read the document, which
// must not change while they draw: before anything may change it, the owner cancels the job
// (Cancel), which stops every worker at its next shape or layer and returns once none draws;
// the bands finished before are still good and can be taken.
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

#include <functional>
#include <memory>

class CImageManager;

class CViewLayerRender {
public:
    // 64 was too little: with bands of 48 rows (8 threads) a one-pixel line cut by a device's
    // edge still changed a pixel 64 rows from that edge.
    static constexpr int kDeviceMargin = 128;
    static constexpr int kAlign = 16;
    // Bands are at least this many rows high.
    static constexpr int kMinBandRows = 48;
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
        // Before drawing, bring the spatial indexes of the vector layers' shapes up to date
        // (on a worker, even with nothing to draw); the boxes of what changed wait in the
        // indexes for the owner. The caller holds a CShapeIndexFrame for the job's life.
        bool syncShapes = false;
    };
    // A render of a window region for one frame, drawn by worker threads.
    class Job {
    public:
        ~Job(); // cancels
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        // Every worker has stopped (all bands drawn, or the job was cancelled).
        bool Finished() const;
        // Finished with every band drawn.
        bool Complete() const;
        // Waits until the job is finished, at most `ms` milliseconds (< 0: as long as it takes;
        // the test gate then lets the job's workers through).
        bool Wait(int ms = -1);
        // Stops the workers at their next shape and returns once none draws.
        void Cancel();
        // Once finished: copies the bands drawn whole into the composite and fills the parts
        // around the canvas; returns the window region the composite now holds rendered.
        QRegion Deliver(QImage& composite);
        const QRegion& Region() const;
        // Milliseconds since Start: until now, or until the job finished.
        double ElapsedMs() const;
        // The bands to draw, and those a worker has begun (none yet: the workers have not had
        // a processor since the start, or the shapes' sync before the bands still runs).
        int Bands() const;
        int BandsBegun() const;
        // Rendered parts: each rectangle of a short region, else its bounding rectangle.
        int Parts() const;

    private:
        friend class CViewLayerRender;
        struct State;
        explicit Job(std::shared_ptr<State> s);
        std::shared_ptr<State> m_s;
    };
    // Starts rendering the window region of a frame (at the composite's pixel ratio `dpr`).
    // `onComplete` runs on a worker thread once every band is drawn and the job is marked
    // finished (Finished() is then true wherever it is asked); never after a cancel, and never
    // once the Job is destroyed (the destructor waits for a call already running).
    // While live paint strokes are shown (their drawing is not shared between threads) the
    // job is drawn on the calling thread before Start returns.
    // `cutShort`: how many renders of this picture in a row a cancel cut short. One thread
    // draws a part as one band, several share a few bands each; each render cut short halves
    // the bands' height (down to kMinBandRows) so that bands finish between the events that
    // keep cancelling the render: the finished ones are kept.
    static std::unique_ptr<Job> Start(const Frame& frame, const QRegion& region, qreal dpr,
                                      std::function<void()> onComplete = {}, int cutShort = 0);
    // Test seam: while closed, workers wait before the shapes' sync and before each band (a
    // cancel, or a wait for the job to finish however long it takes, releases them).
    static void SetWorkerGate(bool closed);
    // Moves the composite's pixels by -delta (window units: the scroll position grew by delta)
    // and returns the window region the move left uncovered.
    static QRegion Scroll(QImage& composite, const QPoint& delta);

    // Worker threads drawing at once. The default is the number of processors this process
    // may run on, at most 8.
    static void SetThreads(int threads);
    static int Threads();
    // Bands drawn by the last Render (0 when nothing was drawn; a job that only syncs the
    // shapes does not count).
    static int LastBandCount();
    // Since the program started (or the last ResetStats): the bands the workers began to draw
    // (a band a cancel cut short counts; each band pays again for the shapes crossing its
    // edges), the renders started with something to draw, and the longest time one band took,
    // in milliseconds (a cancel stops a band at its next shape, whatever its height).
    struct BandStats {
        qint64 bands = 0;
        qint64 renders = 0;
        double longestMs = 0;
    };
    static BandStats Stats();
    static void ResetStats();
};
