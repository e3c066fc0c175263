#include "CTessaronView.h"

#include "CGeometryCommands.h"
#include "CMainFrameBase.h"
#include "CTessaronDoc.h"
#include "CToolSettings.h"
#include "CViewLayerTools.h"
#include "CMessageDlg.h"
#include "CViewVectorTool.h"
#include "CommandIds.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "StringTable.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegion>
#include <QScrollBar>

#include <cmath>
#include <memory>

namespace {

CTessaronView::PrinterProvider& PrinterProviderSeam() {
    static CTessaronView::PrinterProvider provider;
    return provider;
}
CTessaronView::PrintDialogHook& PrintDialogSeam() {
    static CTessaronView::PrintDialogHook hook;
    return hook;
}

QPrinter* OwnPrinter() {
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return printer;
}

QPrinter* CurrentPrinter() {
    const CTessaronView::PrinterProvider& p = PrinterProviderSeam();
    QPrinter* printer = p ? p() : nullptr;
    return printer ? printer : OwnPrinter();
}

// Zoomed size of a canvas side, truncated; 0 for absurd values.
int Scaled(int side, double zoom) {
    const double v = double(side) * zoom;
    if (!(v > 0.0))
        return 0;
    return v >= double(INT32_MAX) ? INT32_MAX : int(v);
}

} // namespace

// What the layer tools need of the view, its document and the main frame.
class CTessaronView::EditHost : public IViewEditHost {
public:
    explicit EditHost(CTessaronView* view) : m_view(view) {}

    QPointF WindowToImage(const QPointF& w) const override {
        const QPoint shift = m_view->ScrollPosition() + m_view->ComputeDrawOrigin();
        return (w + QPointF(shift)) / m_view->GetZoom();
    }
    QPointF ImageToWindow(const QPointF& i) const override { return m_view->ImageToWindow(i); }
    double Zoom() const override { return m_view->GetZoom(); }
    void InvalidateWindowRect(const QRect& r) override { m_view->viewport()->update(r); }
    void SetCursorId(int id) override {
        // The boxes' handle cursors: resize in four directions, move, rotate.
        Qt::CursorShape shape = Qt::ArrowCursor;
        switch (id) {
        case 13: shape = Qt::SizeHorCursor; break;
        case 14: shape = Qt::SizeFDiagCursor; break;
        case 15: shape = Qt::SizeBDiagCursor; break;
        case 16: shape = Qt::SizeVerCursor; break;
        case 26: shape = Qt::SizeAllCursor; break;
        default:
            if (id >= 17 && id <= 24)
                shape = Qt::CrossCursor;
            break;
        }
        m_view->viewport()->setCursor(shape);
    }
    CImageManager* Manager() override {
        return m_view->m_pDocument ? &m_view->m_pDocument->GetImageManager() : nullptr;
    }
    bool RecordStep(int type, const CUndoStepRecord& record) override {
        return m_view->m_pDocument && m_view->m_pDocument->AddUndoStep(type, record);
    }
    int ToolCode() const override { return CToolSettings::Program().ToolCode(); }
    void InvalidateAll() override { m_view->viewport()->update(); }
    void Message(int id) override { ShowMessage(GetQString(id), m_view); }
    void MessageText(const QString& text) override { ShowMessage(text, m_view); }
    void CanvasChanged() override {
        m_view->UpdateScrollSizes();
        if (CMainFrameBase* frame = GetMainFrame(); frame && m_view->m_pDocument)
            frame->UpdateNavigator(m_view->m_pDocument, m_view->m_pDocument->CanvasWidth(),
                                   m_view->m_pDocument->CanvasHeight());
    }
    void LayerListChanged() override {
        if (CMainFrameBase* frame = GetMainFrame(); frame && m_view->m_pDocument)
            frame->UpdateLayerList(m_view->m_pDocument->LayerListItems(), m_view->m_pDocument->ActiveLayerIndex());
    }
    void ResetToolButtons() override { CToolSettings::Program().SetToolCode(0); }
    void SetPanelsEnabled(bool on) override {
        if (CMainFrameBase* frame = GetMainFrame())
            frame->EnablePanels(on);
    }
    void SetModified() override {
        if (m_view->m_pDocument)
            m_view->m_pDocument->SetModifiedFlag(true);
    }
    void BeginWaitCursor() override { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    void EndWaitCursor() override { QGuiApplication::restoreOverrideCursor(); }
    bool& FreeTransformMode() override { return m_view->m_bFreeTransform; }
    bool& CropMode() override { return m_view->m_bCropMode; }
    CRectBoxFreeTransform& TransformBox() override { return m_view->m_transformBox; }
    CRectBoxFreeTransform& CropBox() override { return m_view->m_cropBox; }

private:
    CTessaronView* m_view;
};

CTessaronView::CTessaronView(CTessaronDoc* doc, QWidget* parent)
    : QAbstractScrollArea(parent), m_pDocument(doc), m_docGuard(doc) {
    setObjectName(QStringLiteral("CTessaronView"));
    if (doc)
        doc->AttachView(this, this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    m_regionTimer.setInterval(400);
    connect(&m_regionTimer, &QTimer::timeout, this, &CTessaronView::OnRegionTimer);
    m_pGeometry = new CGeometryCommands(this);
    m_pEditHost = std::make_unique<EditHost>(this);
    m_pLayerTools = std::make_unique<CViewLayerTools>(*m_pEditHost);
    SetOverlayPainter(kOverlayLayerTools, [](QPainter& p, const CTessaronView& v) { v.LayerTools().Paint(p); });
}

bool CTessaronView::IsInternalClipboard() const {
    return m_pLayerTools->Clipboard().IsInternalClipboard();
}

CTessaronView::~CTessaronView() {
    m_pVectorTool.reset();
    m_regionTimer.stop();
    if (m_docGuard)
        m_docGuard->DetachView(this);
}

void CTessaronView::SetPrinterProvider(PrinterProvider provider) {
    PrinterProviderSeam() = std::move(provider);
}

CTessaronView::PrintDialogHook CTessaronView::SetPrintDialogHook(PrintDialogHook hook) {
    PrintDialogHook old = std::move(PrintDialogSeam());
    PrintDialogSeam() = std::move(hook);
    return old;
}

void CTessaronView::OnInitialUpdate() {
    CMainFrameBase* frame = GetMainFrame();
    if (frame)
        frame->OnViewInitialUpdate();
    if (!m_pDocument)
        return;
    if (!m_pVectorTool)
        m_pVectorTool = std::make_unique<CViewVectorTool>(this);
    m_dZoom = 1.0;
    UpdateScrollSizes();
    if (frame) {
        frame->UpdateLayerList(m_pDocument->LayerListItems(), m_pDocument->ActiveLayerIndex());
        frame->UpdateNavigator(m_pDocument, m_pDocument->CanvasWidth(), m_pDocument->CanvasHeight());
        frame->UpdateHistoryList(m_pDocument->HistoryNames(), m_pDocument->HistoryPosition());
        frame->UpdateCoordGeo();
        frame->SetZoomSlider(m_dZoom, false);
    }
    viewport()->update();
}

void CTessaronView::OnUpdate() {
    UpdateScrollSizes();
    viewport()->update();
}

// ---- Coordinates ------------------------------------------------------------------------------

QPoint CTessaronView::ScrollPosition() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QSize CTessaronView::ClientSize() const {
    return viewport()->size();
}

QSize CTessaronView::ScrollSizes() const {
    if (!m_pDocument)
        return QSize(0, 0);
    return QSize(Scaled(m_pDocument->CanvasWidth(), m_dZoom), Scaled(m_pDocument->CanvasHeight(), m_dZoom));
}

QPoint CTessaronView::ComputeDrawOrigin() const {
    if (!m_pDocument)
        return QPoint(0, 0);
    const CImageManager& m = m_pDocument->GetImageManager();
    QPoint origin(-int(m.m_ptOrigin.x * m_dZoom), -int(m.m_ptOrigin.y * m_dZoom));
    const QSize client = ClientSize();
    const double w = double(m_pDocument->CanvasWidth()) * m_dZoom;
    const double h = double(m_pDocument->CanvasHeight()) * m_dZoom;
    // A canvas smaller than the window is drawn in its middle.
    if (client.width() > Scaled(m_pDocument->CanvasWidth(), m_dZoom))
        origin.rx() -= int(double(client.width()) - w) / 2;
    if (client.height() > Scaled(m_pDocument->CanvasHeight(), m_dZoom))
        origin.ry() -= int(double(client.height()) - h) / 2;
    return origin;
}

QPoint CTessaronView::WindowToImage(const QPoint& window) const {
    const QPoint shift = ScrollPosition() + ComputeDrawOrigin();
    return QPoint(int(double(window.x() + shift.x()) / m_dZoom),
                  int(double(window.y() + shift.y()) / m_dZoom));
}

QPointF CTessaronView::ImageToWindow(const QPointF& image) const {
    const QPoint shift = ScrollPosition() + ComputeDrawOrigin();
    return QPointF(image.x() * m_dZoom - shift.x(), image.y() * m_dZoom - shift.y());
}

void CTessaronView::InvalidateImageRect(const QRectF& image) {
    const QPointF a = ImageToWindow(image.topLeft());
    const QPointF b = ImageToWindow(image.bottomRight());
    viewport()->update(QRectF(a, b).normalized().toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CTessaronView::UpdateScrollSizes() {
    const QSize total = ScrollSizes();
    // The client area the canvas gets once the bars it needs are shown: decided from the room
    // without bars, so that bars shown for a smaller window go away when the window grows.
    const QSize full = maximumViewportSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool needH = total.width() > full.width();
    bool needV = total.height() > full.height();
    if (needH && !needV)
        needV = total.height() > full.height() - barHeight;
    if (needV && !needH)
        needH = total.width() > full.width() - barWidth;
    const QSize client(full.width() - (needV ? barWidth : 0), full.height() - (needH ? barHeight : 0));
    QScrollBar* bars[2] = {horizontalScrollBar(), verticalScrollBar()};
    const int totals[2] = {total.width(), total.height()};
    const int pages[2] = {client.width(), client.height()};
    for (int i = 0; i < 2; ++i) {
        const int page = std::max(1, pages[i]);
        bars[i]->setRange(0, std::max(0, totals[i] - pages[i]));
        bars[i]->setPageStep(std::max(1, page - page / 10));
        bars[i]->setSingleStep(std::max(1, page / 10));
    }
}

void CTessaronView::ScrollToPosition(const QPoint& pos) {
    horizontalScrollBar()->setValue(pos.x());
    verticalScrollBar()->setValue(pos.y());
}

// ---- Zoom -------------------------------------------------------------------------------------

QPoint CTessaronView::ZoomCentre() const {
    const QSize client = ClientSize();
    return ScrollPosition() + QPoint(client.width() / 2, client.height() / 2);
}

void CTessaronView::ApplyZoom(double zoom, const QPoint& scroll) {
    m_dZoom = zoom;
    // The transform preview of each image layer and its rasters: the first pair is in zoomed
    // pixels and follows from the second, which is in image pixels.
    CImageManager& m = m_pDocument->GetImageManager();
    auto scaled = [zoom](const PlxPoint& p) { return PlxPoint{int(p.x * zoom), int(p.y * zoom)}; };
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        auto* layer = dynamic_cast<CImageLayer*>(m.GetLayer(i));
        if (!layer)
            continue;
        layer->m_previewPt1 = scaled(layer->m_previewPt2);
        for (CRasterImage* r : layer->m_rasterImages)
            if (r)
                r->m_previewPt1 = scaled(r->m_previewPt2);
    }
    UpdateScrollSizes();
    const QSize total = ScrollSizes();
    const QSize client = ClientSize();
    QPoint pos = scroll;
    if (total.width() < client.width() || pos.x() < 0)
        pos.setX(0);
    if (total.height() < client.height() || pos.y() < 0)
        pos.setY(0);
    ScrollToPosition(pos);
    if (CMainFrameBase* frame = GetMainFrame())
        frame->SetZoomSlider(m_dZoom, false);
    viewport()->update();
}

void CTessaronView::OnZoomIn() {
    if (!m_pDocument || m_dZoom >= kMaxZoom)
        return;
    const double zoom = std::min(m_dZoom * 2.0, kMaxZoom);
    const QPoint c = ZoomCentre();
    const QSize client = ClientSize();
    // The window centre keeps its canvas point: centre coordinates scale by the zoom ratio.
    const double ratio = zoom / m_dZoom;
    ApplyZoom(zoom,
              QPoint(int(c.x() * ratio) - client.width() / 2, int(c.y() * ratio) - client.height() / 2));
}

void CTessaronView::OnZoomOut() {
    if (!m_pDocument)
        return;
    const QSize shown = ScrollSizes();
    if (shown.width() < kMinCanvasPixels || shown.height() < kMinCanvasPixels)
        return;
    const QPoint c = ZoomCentre();
    const QSize client = ClientSize();
    ApplyZoom(m_dZoom / 2.0, QPoint(c.x() / 2 - client.width() / 2, c.y() / 2 - client.height() / 2));
}

void CTessaronView::SetZoom(double factor) {
    if (!m_pDocument)
        return;
    // The cap comes first, so that the centre is computed with the zoom actually used.
    double f = factor;
    if (f > kMaxZoom)
        f = kMaxZoom;
    const bool fits = f > 0.0 && Scaled(m_pDocument->CanvasWidth(), f) >= kMinCanvasPixels &&
                      Scaled(m_pDocument->CanvasHeight(), f) >= kMinCanvasPixels;
    if (!fits) {
        if (CMainFrameBase* frame = GetMainFrame())
            frame->SetZoomSlider(m_dZoom, false);
        return;
    }
    const double ratio = f / m_dZoom;
    const QPoint c = ZoomCentre();
    const QSize client = ClientSize();
    ApplyZoom(f, QPoint(int(c.x() * ratio) - client.width() / 2, int(c.y() * ratio) - client.height() / 2));
}

// ---- Scrolling --------------------------------------------------------------------------------

namespace {
void ScrollBar(QScrollBar* bar, CTessaronView::ScrollCode code, int trackPos, QWidget* viewport) {
    const int old = bar->value();
    // The bar's page is the window size; pageStep holds nine tenths of it.
    const int page = bar->orientation() == Qt::Horizontal ? viewport->width() : viewport->height();
    const int line = int(unsigned(std::max(0, page)) / 10u);
    int pos = old;
    switch (code) {
    case CTessaronView::LineUp:
        pos = old - line;
        break;
    case CTessaronView::LineDown:
        pos = old + line;
        break;
    case CTessaronView::PageUp:
        pos = old - (page - line);
        break;
    case CTessaronView::PageDown:
        pos = old + (page - line);
        break;
    case CTessaronView::ThumbTrack:
        pos = trackPos;
        break;
    case CTessaronView::Top:
        pos = bar->minimum();
        break;
    case CTessaronView::Bottom:
        pos = bar->maximum();
        break;
    case CTessaronView::ThumbPosition:
    case CTessaronView::EndScroll:
        break;
    }
    bar->setValue(pos);
    if (bar->value() != old)
        viewport->update();
}
} // namespace

void CTessaronView::OnHScroll(ScrollCode code, int trackPos) {
    ScrollBar(horizontalScrollBar(), code, trackPos, viewport());
}

void CTessaronView::OnVScroll(ScrollCode code, int trackPos) {
    ScrollBar(verticalScrollBar(), code, trackPos, viewport());
}

bool CTessaronView::OnKeyScroll(int key) {
    switch (key) {
    case Qt::Key_PageUp:
        OnVScroll(PageUp);
        return true;
    case Qt::Key_PageDown:
        OnVScroll(PageDown);
        return true;
    case Qt::Key_End:
        OnHScroll(Bottom);
        return true;
    case Qt::Key_Home:
        OnHScroll(Top);
        return true;
    case Qt::Key_Left:
        OnHScroll(LineUp);
        return true;
    case Qt::Key_Up:
        OnVScroll(LineUp);
        return true;
    case Qt::Key_Right:
        OnHScroll(LineDown);
        return true;
    case Qt::Key_Down:
        OnVScroll(LineDown);
        return true;
    default:
        return false;
    }
}

void CTessaronView::SyncNavigator(int x, int y) {
    if (CMainFrameBase* frame = GetMainFrame())
        frame->SyncNavigator(x, y);
}

void CTessaronView::RefreshView() {
    viewport()->update();
}

void CTessaronView::scrollContentsBy(int, int) {
    // Nothing is moved: the next repaint draws at the new scroll position.
    viewport()->update();
}

void CTessaronView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollSizes();
}

void CTessaronView::keyPressEvent(QKeyEvent* event) {
    // Alt combinations and F10 are consumed and do nothing.
    if (event->key() == Qt::Key_F10 || (event->modifiers() & Qt::AltModifier)) {
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && OnKeyScroll(event->key())) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---- Drawing ----------------------------------------------------------------------------------

void CTessaronView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect exposed = event->rect();
    const QColor outside = palette().color(QPalette::Dark);
    if (!m_pDocument || m_pDocument->GetImageManager().GetLayerCount() == 0) {
        p.fillRect(exposed, outside);
        return;
    }
    CImageManager& m = m_pDocument->GetImageManager();
    m_ptDrawOrigin = ComputeDrawOrigin();
    const QPoint scroll = ScrollPosition();
    const QPoint shift = scroll + m_ptDrawOrigin; // window = zoomed canvas - shift
    const QSize total = ScrollSizes();
    const QRect canvasZoomed(QPoint(0, 0), total);
    const QRect canvasWindow = canvasZoomed.translated(-shift);

    // Around the canvas: the window's background; the canvas itself starts white.
    const QRegion around = QRegion(exposed).subtracted(QRegion(canvasWindow));
    for (const QRect& r : around)
        p.fillRect(r, outside);
    const QRect exposedCanvas = exposed.intersected(canvasWindow);
    if (!exposedCanvas.isEmpty()) {
        p.fillRect(exposedCanvas, Qt::white);
        // The area to draw: the exposed part grown by 10 pixels, in zoomed canvas coordinates.
        const QRect area = exposed.adjusted(-10, -10, 10, 10).translated(shift).intersected(canvasZoomed);
        p.save();
        p.setClipRect(exposedCanvas);
        p.translate(-shift);
        m.Draw(p, area, m_dZoom);
        p.restore();
    }
    SyncNavigator(scroll.x(), scroll.y());
    for (auto& [key, painter] : m_overlays)
        if (painter) {
            p.save();
            painter(p, *this);
            p.restore();
        }
}

void CTessaronView::SetOverlayPainter(int key, OverlayPainter painter) {
    if (painter)
        m_overlays[key] = std::move(painter);
    else
        m_overlays.erase(key);
    viewport()->update();
}

// ---- Selection-outline timer ------------------------------------------------------------------

void CTessaronView::StartRegionTimer() {
    m_bRgnTimerOn = true;
    if (!m_regionTimer.isActive())
        m_regionTimer.start();
}

void CTessaronView::OnRegionTimer() {
    if (!m_pDocument || m_bLButtonDown)
        return;
    const CQlvLayer* layer = m_pDocument->GetImageManager().GetActiveLayer();
    if (!layer || !layer->IsLive() || !layer->m_bVisible || layer->GetKind() != CQlvLayer::kImageLayer ||
        !layer->m_pRegionPath)
        return;
    m_nRegionPhase = (m_nRegionPhase + 1) % 8;
    viewport()->update();
}

// ---- Printing ---------------------------------------------------------------------------------

bool CTessaronView::PrintDocument(QPrinter* printer) {
    if (!m_pDocument || !printer)
        return false;
    QPainter p;
    if (!p.begin(printer))
        return false;
    m_pDocument->GetImageManager().PrintEx(p, p.viewport());
    return p.end();
}

void CTessaronView::OnFilePrint() {
    if (!m_pDocument)
        return;
    CMainFrameBase* frame = GetMainFrame();
    if (frame)
        frame->ShowOptionBars(false);
    QPrinter* printer = CurrentPrinter();
    bool go;
    if (const PrintDialogHook& hook = PrintDialogSeam()) {
        go = hook(printer);
    } else {
        QPrintDialog dlg(printer, this);
        dlg.setOption(QAbstractPrintDialog::PrintToFile, true);
        go = dlg.exec() == QDialog::Accepted;
    }
    if (go)
        PrintDocument(printer);
    if (frame) {
        frame->SetMenuTexts();
        frame->setWindowTitle(GetQString(0) + QStringLiteral(" - ") + m_pDocument->GetTitle());
    }
}

void CTessaronView::OnFilePrintPreview() {
    if (!m_pDocument)
        return;
    CMainFrameBase* frame = GetMainFrame();
    if (frame)
        frame->ShowOptionBars(false);
    QPrintPreviewDialog dlg(CurrentPrinter(), this);
    dlg.setWindowTitle(GetQString(38));
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { PrintDocument(printer); });
    dlg.exec();
    if (frame)
        frame->SetMenuTexts();
}

// ---- Control points ---------------------------------------------------------------------------

void CTessaronView::ControlPointAdded(int layerNumber, PlxPoint p) {
    m_pGeometry->ControlPointAdded(layerNumber, p);
}

void CTessaronView::ControlPointRemoved(int layerNumber, bool none) {
    m_pGeometry->ControlPointRemoved(layerNumber, none);
}

void CTessaronView::ControlPointMoved(int layerNumber, int index, PlxPoint p) {
    m_pGeometry->ControlPointMoved(layerNumber, index, p);
}

// ---- Commands ---------------------------------------------------------------------------------

bool CTessaronView::OnCommand(int id) {
    if (m_pGeometry && m_pGeometry->OnCommand(id))
        return true;
    switch (id) {
    case cmd::ZoomIn:
        OnZoomIn();
        return true;
    case cmd::ZoomOut:
        OnZoomOut();
        return true;
    case cmd::FilePrint:
        OnFilePrint();
        return true;
    case cmd::FilePrintPreview:
        OnFilePrintPreview();
        return true;
    default:
        return OnMeasureCommand(id) || m_pLayerTools->OnCommand(id);
    }
}

bool CTessaronView::OnUpdateCommand(CCmdUI& ui) {
    if (m_pGeometry && m_pGeometry->OnUpdateCommand(ui))
        return true;
    switch (ui.m_nID) {
    case cmd::ZoomIn:
    case cmd::ZoomOut:
        ui.Enable(m_pDocument && !m_bFreeTransform && !m_bCropMode);
        return true;
    case cmd::FilePrint:
    case cmd::FilePrintPreview:
        ui.Enable(m_pDocument && m_pDocument->m_bLoaded);
        return true;
    default:
        return OnUpdateMeasureCommand(ui) || m_pLayerTools->OnUpdateCommand(ui);
    }
}
