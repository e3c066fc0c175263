// The view of a document inside its child frame: a scroll area that shows the document's canvas
// with all its layers at a zoom factor, centred when it is smaller than the window.
//
// Coordinates: a window point (x, y) is image pixel truncate((x + scroll + draw origin) / zoom)
// per axis; image pixel p is drawn at p * zoom - scroll - draw origin. The draw origin holds the
// centring offset (negative when the canvas is smaller than the window).
//
// Drawing: the view keeps a composite of the visible layers for its window (zoom, scroll and
// size). A repaint copies the exposed part from the composite and paints the overlays
// (controller previews, transform boxes) over it; layers are rendered again, through the data
// model's drawing, only where the composite is invalid: rectangles of changed image pixels
// (InvalidateImageRect), everything after a change of the document, the zoom, the scroll
// position or the window size (InvalidateLayers), and exposed parts that nobody declared
// overlay-only. Overlays invalidate their own window rectangles with InvalidateOverlay, old and
// new, and so never cause a layer to be rendered.
//
// Rendering never holds up the UI thread: a repaint starts the render on worker threads and
// waits for it only a few milliseconds. Until it is done the window shows the previous picture
// moved and scaled into the new frame (the window's background where it has nothing), and the
// complete picture replaces it as soon as the render is done. The workers read the document:
// before the program dispatches any event other than a repaint, the render is cancelled (the
// bands it finished are kept) and what it left is rendered again after the event.
//
// Changed shapes: besides what callers invalidate, the view renders the old and new boxes of
// the vector shapes that were added, removed, moved or reshaped, found by the sync of each
// vector layer's spatial index. The sync walks every shape, so it never runs on the UI thread:
// each render syncs on a worker before it draws, and a repaint with nothing to render starts a
// job that only syncs when an event was handled since the last sync (shapes change only then).
// The same sync lists the shapes that show selection marks, which the marks overlay visits
// instead of every shape.
//
// Input: each mouse, key and wheel event becomes one ViewInputEvent offered to the view's input
// chain (ViewInputChain.h); a double click arrives as press, release, double click, release. The
// cursor comes from the program's cursor provider after every mouse event and tool change.
#pragma once

#include "CRectBoxFreeTransform.h"
#include "CViewLayerRender.h"
#include "input/CommandRegistry.h"
#include "document/DocumentHost.h"
#include "input/ViewInputChain.h"
#include "input/ViewInputGroup.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QPointF>
#include <QRegion>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <memory>

class CGeometryCommands;
class CBezierVector;
class CShapeIndexFrame;
class CTessaronDoc;
class CViewLayerTools;
class IViewEditHost;
class CViewPaintTool;
class CViewVectorTool;
class QPrinter;
struct MeasureParams;

class CTessaronView : public QAbstractScrollArea, public CCommandTarget, public IDocumentView {
    Q_OBJECT
public:
    explicit CTessaronView(CTessaronDoc* doc, QWidget* parent = nullptr);
    ~CTessaronView() override;

    CTessaronDoc* GetDocument() const { return m_pDocument; }
    // Called once after the view is placed in its frame and the document is read or created:
    // zoom 1, scroll sizes, the frame's layer list, navigator, history and zoom slider.
    virtual void OnInitialUpdate();
    // The document changed (size or content): scroll sizes follow and the window repaints.
    void OnUpdate();
    // While the view is in its free-transform mode the main frame keeps the panels disabled.
    virtual bool IsInTransformMode() const { return m_bFreeTransform; }
    // The clipboard still holds this run's last copy of raster data.
    bool IsInternalClipboard() const;
    // The layer tools: move tool, crop box, free-transform box of a raster layer, clipboard.
    CViewLayerTools& LayerTools() const { return *m_pLayerTools; }

    // Zoom.
    double GetZoom() const { return m_dZoom; }
    void OnZoomIn();
    void OnZoomOut();
    // The zoom slider's factor: kept only when the canvas would still show at least 50 pixels
    // wide and high; capped at 8. The window centre stays where it was.
    void SetZoom(double factor);
    static constexpr double kMaxZoom = 8.0;
    static constexpr int kMinCanvasPixels = 50;

    // Coordinates.
    QPoint ScrollPosition() const;
    QSize ClientSize() const;
    // The draw origin for the current zoom, scroll sizes and window size (also stored in
    // m_ptDrawOrigin by every repaint).
    QPoint ComputeDrawOrigin() const;
    // The image pixel of a window point, truncated per axis as the editing code computes.
    QPoint WindowToImage(const QPoint& window) const;
    // The same mapping without truncation.
    QPointF WindowToImageF(const QPointF& window) const;
    QPointF ImageToWindow(const QPointF& image) const;
    // Scroll sizes = the canvas size times the zoom (truncated).
    QSize ScrollSizes() const;
    void UpdateScrollSizes();
    void ScrollToPosition(const QPoint& pos);

    // Scrolling by the scroll-bar codes: a line is a tenth of the page, a page nine tenths.
    enum ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbTrack, ThumbPosition, Top, Bottom, EndScroll };
    void OnHScroll(ScrollCode code, int trackPos = 0);
    void OnVScroll(ScrollCode code, int trackPos = 0);
    // Page Up/Down, Home/End and the arrow keys; true when the key was handled.
    bool OnKeyScroll(int key);
    void SyncNavigator(int x, int y);
    void RefreshView();

    // The selection-outline timer (400 ms): started by the region commands, stopped when the
    // view goes. Each tick advances the outline's phase and repaints while the active layer is
    // a visible image layer with a region.
    void StartRegionTimer();
    bool IsRegionTimerOn() const { return m_bRgnTimerOn; }
    int RegionPhase() const { return m_nRegionPhase; }

    // Input: the handler of a stage of the chain (null empties it; the view does not own it).
    void SetInputHandler(ViewInputStage stage, IViewInputHandler* handler);
    const CViewInputChain& InputChain() const { return m_input; }
    // Builds the event record of a mouse, key or wheel event at a window point and offers it to
    // the chain; true when a handler stopped it. The Qt event handlers call it; tests may too.
    bool OfferInput(ViewInputEvent event);

    // The cursor of the view: the provider (one per program) gives it for the view's state, or
    // nothing for the default arrow. Asked after every mouse event and every change of the tool
    // or cursor id.
    using CursorProvider = std::function<std::optional<QCursor>(const CTessaronView&)>;
    static CursorProvider SetCursorProvider(CursorProvider provider);
    void UpdateCursor();

    // Overlays painted last, in key order, with the painter in window coordinates. Setting or
    // removing one repaints the window from the composite; while an overlay moves, its owner
    // invalidates the old and the new window rectangles with InvalidateOverlay.
    using OverlayPainter = std::function<void(QPainter&, const CTessaronView&)>;
    static constexpr int kOverlayLayerTools = 100; // the rubber band and the boxes
    void SetOverlayPainter(int key, OverlayPainter painter);
    // Repaints a window rectangle from the composite, without rendering any layer.
    void InvalidateOverlay(const QRect& window);
    // The layers changed everywhere: the whole composite is rendered again.
    void InvalidateLayers();
    // Window rectangles where the layers changed: they are rendered again.
    void InvalidateLayers(const QRect& window);
    // How many times the layers were rendered into the composite (one per rendered rectangle).
    int LayerRenderCount() const { return m_nLayerRenders; }
    // How many window pixels renders have delivered into the composite, those of renders an event
    // cut short included (each pixel once per render that drew it).
    qint64 RenderedPixels() const { return m_renderedPixels; }
    // The composite as last rendered (window coordinates, layers only).
    const QImage& Composite() const { return m_composite; }
    // A render runs in the background.
    bool IsRendering() const { return m_job != nullptr; }
    // The composite holds the complete picture of the layers: no render runs, none waits for
    // the next repaint.
    bool IsPictureComplete() const { return !m_job && m_layersDirty.isEmpty() && CompositeIsCurrent(); }
    // The composite was rendered for the window's present size, zoom and scroll position.
    bool CompositeIsCurrent() const;
    // Renders now what waits for the next repaint (changed layers or shapes, a new zoom, size
    // or scroll position), waits for the running render and takes its picture into the
    // composite (the window shows it at its next repaint).
    // For code that reads the picture right away: tests, window shots.
    void FinishRendering();
    // The same for every shown view.
    static void FinishAllRendering();
    // The window's pixels in the part given (the whole window by default) as they show with the
    // complete picture: the repaint that reads them renders what it exposes and waits for that
    // render, so a change the view was not told of shows too. For code that reads the shown
    // pixels: the colour pickers, window shots.
    QImage ShownPixels(const QRect& window = QRect(QPoint(0, 0), QSize(-1, -1)));
    // Some shown view's picture is not complete.
    static bool AnyRendering();
    // Every repaint waits for its render (the window is complete in each frame): for tests
    // that read the window right after their own calls. Off by default.
    static void SetRenderWaits(bool waits);
    // Test seam: while off, the view ignores the layer invalidations its callers ask for
    // (InvalidateLayers, InvalidateImageRect), so that only its own detection of changed shapes
    // renders an edit of shapes. On by default.
    static void SetLayerInvalidations(bool on);
    // While one lives, every repaint waits for its render: for code that lets the event loop
    // run in the middle of changing a document (a progress bar, a long computation polling for
    // Escape), after which no render may still be reading the document. Repaints in a nested
    // event loop (a modal dialog, a menu) wait for their render too.
    class RenderWaitScope {
    public:
        RenderWaitScope();
        ~RenderWaitScope();
        RenderWaitScope(const RenderWaitScope&) = delete;
        RenderWaitScope& operator=(const RenderWaitScope&) = delete;
    };
    // Cancels the running render: the bands it finished go into the composite, the rest is
    // rendered again at the next repaint (queued). The program calls it before any event that
    // may change the document.
    void CancelRendering();
    // What the program does before any event that may change the document: cancels the running
    // render, unless cancels have kept the picture incomplete for a quarter of a second; then
    // it waits for the render to end, so that the picture is complete however fast events come.
    void YieldRendering();
    // Whether the pointer's event without a button on this view or its viewport (a move, the
    // pointer entering or leaving) leaves every document as it is and touches nothing the
    // render reads: the tools' hover only shows (IViewInputHandler::HoverKeepsDocuments). Such
    // events leave a render running.
    bool HoverKeepsDocuments(const QWidget* receiver, const QEvent* event) const;
    // Marks a widget of this program whose handling of the pointer without a button (moves,
    // hover, entering and leaving) changes no document: only how the widget looks, its cursor,
    // a hint or the status text. These events then leave a render running. A subclass that
    // handles the pointer otherwise must not keep the mark.
    static void MarkHoverOnly(QWidget* widget);
    // Marks an object whose timer events only repaint or lay out (a timer of the view's that
    // only repaints, a widget whose class leaves its timers to Qt's own base): its ticks leave a
    // render running.
    static void MarkRepaintOnlyTimers(QObject* object);

    // Printing: the whole canvas scaled to the printable area of the page.
    bool PrintDocument(QPrinter* printer);
    void OnFilePrint();
    // Releases the tool box's buttons (through the main frame when there is one).
    void ResetToolButtons();
    void OnFilePrintPreview();
    // The end of printing and of the print preview alike: the option strip shows again, the menu
    // texts come again from the string table and the frame's title is the program's own (the
    // product name before the document's).
    void OnEndPrinting();
    // The printer of the run (installed by the program; without one the view keeps its own).
    using PrinterProvider = std::function<QPrinter*()>;
    static void SetPrinterProvider(PrinterProvider provider);
    // Seam for the print dialog: returns true to print (empty restores the real dialog).
    using PrintDialogHook = std::function<bool(QPrinter*)>;
    static PrintDialogHook SetPrintDialogHook(PrintDialogHook hook);

    bool OnCommand(int id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    // The layer, canvas, geometry and control-point commands of this view.
    CGeometryCommands* Geometry() const { return m_pGeometry; }

    // What the document reaches of its view.
    double Zoom() const override { return m_dZoom; }
    void DocumentChanged() override { OnUpdate(); }
    void CanvasSizeChanged() override { UpdateScrollSizes(); }
    void InvalidateImageRect(const QRectF& image) override;
    void OverlayChanged() override { InvalidateOverlay(viewport()->rect()); }
    bool InFreeTransform() const override { return IsInTransformMode(); }
    void ControlPointAdded(int layerNumber, PlxPoint p) override;
    void ControlPointRemoved(int layerNumber, bool none) override;
    void ControlPointMoved(int layerNumber, int index, PlxPoint p) override;
    bool InCropMode() const override { return m_bCropMode; }

    // Measurement and image information (CTessaronViewMeasure.cpp).
    void OnMeasureLength();
    void OnMeasureArea();
    void OnMeasureParams();
    void OnImageInfo();
    bool OnMeasureCommand(int id);
    bool OnUpdateMeasureCommand(CCmdUI& ui);

    // Right button, Edit > Cut and the context-menu commands (CTessaronViewMenus.cpp).
    // A right press the input chain left alone: the pick-colour tool takes the background colour
    // from the window pixel, else the context menu for the active layer and tool opens at the
    // point. The menu shown last, null when none is open.
    void OnRButtonDown(const QPoint& window);
    QMenu* ContextMenu() const { return m_contextMenu; }
    void OnEditCut();
    bool OnMenuCommand(int id);
    bool OnUpdateMenuCommand(CCmdUI& ui);
    // The path the measurement commands measure, null when none.
    CBezierVector* MeasureTarget();
    MeasureParams GetMeasureParams() const;
    void SetMeasureParams(const MeasureParams& p);

    // Fields read by the editing code.
    bool m_bFreeTransform = false;
    bool m_bCropMode = false;
    bool m_bInternalCopy = false;
    bool m_bLButtonDown = false;
    QPoint m_ptDrawOrigin;
    CRectBoxFreeTransform m_cropBox;
    CRectBoxFreeTransform m_transformBox;
    // Measurement parameters.
    int m_nPhotoMode = 0;
    double m_dAzimuth = 270.0;
    double m_dFlyHeight = 12000.0;
    double m_dProjLat = 45.0;
    double m_dProjLon = 110.0;
    double m_dTilt = 25.0;
    bool m_bCustomScale = false;
    double m_dPixelSize = 0.0;
    double m_dScanDpi = 600.0;
    double m_dScale = 50000.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool OfferMouse(ViewInputEvent::Type type, QMouseEvent* event);
    // A left press on a hidden active layer is refused with a message.
    bool RefusePress() const;

    // Sets the new zoom about the centre c (window centre in zoomed canvas pixels at the old
    // zoom) with the scroll position the caller computed.
    void ApplyZoom(double zoom, const QPoint& scroll);
    void OnRegionTimer();
    QPoint ZoomCentre() const;

    CTessaronDoc* m_pDocument;
    QPointer<CTessaronDoc> m_docGuard; // the document may go first with its frame
    double m_dZoom = 1.0;
    bool m_bRgnTimerOn = false;
    int m_nRegionPhase = 0;
    QTimer m_regionTimer;
    std::map<int, OverlayPainter> m_overlays;
    CViewInputChain m_input;

    // The composite of the layers and what it was rendered for.
    // Window region of the vector shapes that changed (their old and new boxes), as found by
    // the syncs of the layers' spatial indexes since the last call; no shape is visited. A
    // change of the shapes that show selection marks has the next ShowFresh repaint the
    // overlays.
    QRegion ChangedShapesRegion();
    // An event since the last complete sync of the shapes may have changed them, or a sync was
    // asked for.
    bool ShapesNeedSync() const;
    QImage m_composite;
    QPoint m_compositeShift;
    double m_compositeZoom = 0.0;
    QRegion m_layersDirty;   // window parts whose layers must be rendered again
    QRegion m_overlayOnly;   // window parts queued for repaint by overlays only (or fresh from a render)
    int m_nLayerRenders = 0;
    qint64 m_renderedPixels = 0;
    // The render running for the composite's frame, and the drawing frame of the shapes'
    // indexes it holds (synced once for all its bands).
    std::unique_ptr<CViewLayerRender::Job> m_job;
    std::unique_ptr<CShapeIndexFrame> m_indexFrame;
    bool m_jobSyncs = false;     // the running render syncs the shapes' indexes
    uint64_t m_jobEpoch = 0;     // the event count when it started
    uint64_t m_syncedEpoch = 0;  // the event count at the start of the last complete sync
    bool m_forceSync = true;     // sync at the next chance whatever the event count
    bool m_marksMoved = false;   // the shapes showing selection marks changed: overlays repaint
    QImage m_spareComposite; // the buffer of the composite before the last new zoom
    QRegion m_resumed;       // what cancelled renders left, queued for rendering again
    QElapsedTimer m_starved; // since a cancel left the picture incomplete (none: complete since)
    int m_cutShort = 0;      // renders a cancel cut short since the picture was last complete
    void StartRender(const QRegion& region);
    // Takes the finished render into the composite; returns the region it made correct.
    QRegion CompleteRender();
    // Cancels the running render and takes what it finished; `left` gets what it did not.
    QRegion StopRender(QRegion& left);
    void EndRender();
    // Queues the repaint of window parts whose composite is already correct (the whole window
    // when the shapes showing selection marks changed).
    void ShowFresh(const QRegion& region);
    // Moves the composite to a new zoom or window size: the old picture scaled and placed.
    void ShowPreview(const QSize& device, qreal dpr, const QPoint& shift);
    // The shapes' last complete syncs took longer than a frame may wait for its render.
    bool SyncOutlastsFrame() const;
    // Waits for the running render while the frame's budget lasts (the frame began at
    // `frameClock`) and the render may still end within it.
    void WaitWithinBudget(const QElapsedTimer& frameClock);
    // The last complete renders at the present zoom: their window pixels and how long each
    // took from its start to its end (on this machine, under its present load).
    struct RenderTiming {
        qint64 pixels = 0;
        double ms = 0.0;
    };
    std::vector<RenderTiming> m_renderTimings;
    double m_renderTimingsZoom = 0.0;
    // How long a render of `pixels` window pixels is expected to take at the present zoom, the
    // fastest of the last renders of as many pixels or more scaled to its size; < 0: unknown.
    double ExpectedRenderMs(qint64 pixels) const;

    CGeometryCommands* m_pGeometry = nullptr; // child object
    QPointer<QMenu> m_contextMenu;

private:
    class EditHost;
    std::unique_ptr<IViewEditHost> m_pEditHost;
    std::unique_ptr<CViewLayerTools> m_pLayerTools; // uses m_pEditHost
    CViewInputGroup m_modesGroup; // control points, then the move tool
    std::unique_ptr<CViewVectorTool> m_pVectorTool; // the vector-editing controller, made with the view's first update
    std::unique_ptr<CViewPaintTool> m_pPaintTool;   // the paint-stroke driver, made after the controller

public:
    CViewVectorTool* VectorTool() const { return m_pVectorTool.get(); }
    CViewPaintTool* PaintTool() const { return m_pPaintTool.get(); }
};
