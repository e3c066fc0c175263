// The view of a document inside its child frame: a scroll area that shows the document's canvas
// with all its layers at a zoom factor, centred when it is smaller than the window.
//
// Coordinates: a window point (x, y) is image pixel truncate((x + scroll + draw origin) / zoom)
// per axis; image pixel p is drawn at p * zoom - scroll - draw origin. The draw origin holds the
// centring offset (negative when the canvas is smaller than the window).
//
// A repaint draws only the exposed part of the window through the data model's drawing, which
// reads reduced levels for zoomed-out views; overlays (controller previews, transform boxes)
// are painted last as retained previews.
#pragma once

#include "CRectBoxFreeTransform.h"
#include "CommandRegistry.h"
#include "DocumentHost.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QPointer>
#include <QPointF>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class CGeometryCommands;
class CBezierVector;
class CTessaronDoc;
class CViewLayerTools;
class IViewEditHost;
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
    QPoint WindowToImage(const QPoint& window) const;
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

    // Overlays painted last, in key order, with the painter in window coordinates.
    using OverlayPainter = std::function<void(QPainter&, const CTessaronView&)>;
    static constexpr int kOverlayLayerTools = 100; // the rubber band and the boxes
    void SetOverlayPainter(int key, OverlayPainter painter);

    // Printing: the whole canvas scaled to the printable area of the page.
    bool PrintDocument(QPrinter* printer);
    void OnFilePrint();
    void OnFilePrintPreview();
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

    CGeometryCommands* m_pGeometry = nullptr; // child object

private:
    class EditHost;
    std::unique_ptr<IViewEditHost> m_pEditHost;
    std::unique_ptr<CViewLayerTools> m_pLayerTools; // uses m_pEditHost
    std::unique_ptr<CViewVectorTool> m_pVectorTool; // the vector-editing controller, made with the view's first update

public:
    CViewVectorTool* VectorTool() const { return m_pVectorTool.get(); }
};
