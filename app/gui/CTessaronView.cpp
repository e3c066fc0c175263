#include "CTessaronView.h"

#include "CGeometryCommands.h"
#include "CMainFrameBase.h"
#include "document/CTessaronDoc.h"
#include "input/CToolSettings.h"
#include "layertools/CViewLayerTools.h"
#include "CMessageDlg.h"
#include "CInfoCellEdit.h"
#include "CViewPaintTool.h"
#include "CViewVectorTool.h"
#include "CViewLayerRender.h"
#include "CShapeIndex.h"
#include "input/CommandIds.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProxyStyle>
#include <QRegion>
#include <QScrollBar>
#include <QStyleOption>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

namespace {

// The pixels of a region (its rectangles do not overlap).
qint64 RegionPixels(const QRegion& region) {
    qint64 n = 0;
    for (const QRect& r : region) n += qint64(r.width()) * r.height();
    return n;
}

// The style of the view's vertical scroll bar: the application's, drawing a tall bar in strips
// of rows. Qt's raster engine hands the fills of a long bar to the threads of its global pool in
// pieces and waits for them: each fill of a vertical bar in a full-height window woke a dozen
// and more threads, which cost the UI thread more than the drawing itself (some half of a zoom
// frame's drawing outside the view, more on a busy machine, where the UI thread waits for those
// threads to get a processor). Each strip is drawn whole by the style on a picture of its own
// rows and a margin, and only its rows are copied: no fill reaches the pool, and the pixels are
// those of the bar drawn at once. (A horizontal bar drawn in strips of columns differs from the
// bar drawn at once in a few antialiased pixels of its handle's corners: it is left as it is.)
class StripDrawnBar : public QProxyStyle {
public:
    static constexpr int kStripRows = 48;
    static constexpr int kMarginRows = 16; // a strip's picture: 80 rows at most
    using QProxyStyle::QProxyStyle;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        const qreal dpr = painter && painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        if (control != CC_ScrollBar || !bar || !painter || bar->orientation != Qt::Vertical ||
            bar->rect.height() <= kStripRows + 2 * kMarginRows || painter->transform().type() > QTransform::TxTranslate ||
            dpr != std::round(dpr)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect whole = bar->rect;
        const QRect shown = painter->hasClipping() ? painter->clipBoundingRect().toAlignedRect() : whole;
        for (int y = whole.top(); y <= whole.bottom(); y += kStripRows) {
            const QRect strip(whole.left(), y, whole.width(), std::min(kStripRows, whole.bottom() + 1 - y));
            if (!strip.intersects(shown))
                continue;
            const QRect reach = strip.adjusted(0, -kMarginRows, 0, kMarginRows);
            QImage picture((QSizeF(reach.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            if (picture.isNull()) {
                QProxyStyle::drawComplexControl(control, option, painter, widget);
                return;
            }
            picture.setDevicePixelRatio(dpr);
            picture.fill(Qt::transparent);
            {
                QPainter p(&picture);
                p.setRenderHints(painter->renderHints());
                p.setFont(painter->font());
                p.setPen(painter->pen());
                p.setBrush(painter->brush());
                p.setLayoutDirection(painter->layoutDirection());
                p.translate(-reach.topLeft());
                QProxyStyle::drawComplexControl(control, option, &p, widget);
            }
            painter->drawImage(QRectF(strip), picture, QRectF(QPointF(0, kMarginRows) * dpr, QSizeF(strip.size()) * dpr));
        }
    }
};

// One for the application, made on the application's style.
QStyle* VerticalBarStyle() {
    static QPointer<QStyle> style;
    if (!style && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        style = new StripDrawnBar(QApplication::style()->name());
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

CTessaronView::PrinterProvider& PrinterProviderSeam() {
    static CTessaronView::PrinterProvider provider;
    return provider;
}
CTessaronView::PrintDialogHook& PrintDialogSeam() {
    static CTessaronView::PrintDialogHook hook;
    return hook;
}
CTessaronView::CursorProvider& CursorProviderSeam() {
    static CTessaronView::CursorProvider provider;
    return provider;
}

// Every view of the program (for the tests' wait for complete pictures).
std::vector<CTessaronView*>& AllViews() {
    static std::vector<CTessaronView*> views;
    return views;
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

// The property of a timer whose ticks only repaint: they leave renders and syncs running.
constexpr const char* kRepaintOnlyTimer = "repaintOnlyTimer";
// The property of a widget whose handling of the pointer without a button only changes how it
// looks, its cursor, a hint or the status text (CTessaronView::MarkHoverOnly).
constexpr const char* kHoverOnly = "hoverOnly";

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

    QPointF WindowToImage(const QPointF& w) const override { return m_view->WindowToImageF(w); }
    QPointF ImageToWindow(const QPointF& i) const override { return m_view->ImageToWindow(i); }
    double Zoom() const override { return m_view->GetZoom(); }
    void InvalidateWindowRect(const QRect& r) override { m_view->InvalidateOverlay(r); }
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
    // The layers changed: the composite is rendered again everywhere, boxes included.
    void InvalidateAll() override { m_view->InvalidateLayers(); }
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
    void ResetToolButtons() override { m_view->ResetToolButtons(); }
    void RestoreToolCursor() override {
        CToolSettings& tools = CToolSettings::Program();
        emit tools.cursorChanged(tools.CursorId());
    }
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
    AllViews().push_back(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (QStyle* style = VerticalBarStyle())
        verticalScrollBar()->setStyle(style);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    CToolSettings& tools = CToolSettings::Program();
    connect(&tools, &CToolSettings::toolChanged, this, &CTessaronView::UpdateCursor);
    connect(&tools, &CToolSettings::cursorChanged, this, &CTessaronView::UpdateCursor);
    m_regionTimer.setInterval(400);
    // Its ticks paint the outline over the cached picture and change no document: a render or
    // a sync of the shapes running meanwhile goes on (with a long render, a tick every 400 ms
    // cancelled it again and again until the UI thread waited for it).
    m_regionTimer.setObjectName(QStringLiteral("viewRegionTimer"));
    m_regionTimer.setParent(this);
    MarkRepaintOnlyTimers(&m_regionTimer);
    connect(&m_regionTimer, &QTimer::timeout, this, &CTessaronView::OnRegionTimer);
    m_pGeometry = new CGeometryCommands(this);
    m_pEditHost = std::make_unique<EditHost>(this);
    m_pLayerTools = std::make_unique<CViewLayerTools>(*m_pEditHost);
    SetOverlayPainter(kOverlayLayerTools, [](QPainter& p, const CTessaronView& v) { v.LayerTools().Paint(p); });
    // The view's own modes are the control points and the move tool; the transform box and the
    // crop box take their own stages of the input chain.
    m_modesGroup.Add(m_pGeometry);
    m_modesGroup.Add(m_pLayerTools->Handler(ViewInputStage::ViewModes));
    SetInputHandler(ViewInputStage::ViewModes, &m_modesGroup);
    for (ViewInputStage stage : {ViewInputStage::LayerTransformBox, ViewInputStage::CropBox})
        if (IViewInputHandler* handler = m_pLayerTools->Handler(stage))
            SetInputHandler(stage, handler);
}

bool CTessaronView::IsInternalClipboard() const {
    return m_pLayerTools->Clipboard().IsInternalClipboard();
}

CTessaronView::~CTessaronView() {
    // The workers read the document and post to the view: they stop first.
    if (m_job) {
        m_job->Cancel();
        EndRender();
    }
    std::vector<CTessaronView*>& views = AllViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    m_input = CViewInputChain();
    m_pPaintTool.reset();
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
    if (!m_pVectorTool) {
        m_pVectorTool = std::make_unique<CViewVectorTool>(this);
        SetInputHandler(ViewInputStage::VectorTool, &m_pVectorTool->Input());
    }
    if (!m_pPaintTool) {
        m_pPaintTool = std::make_unique<CViewPaintTool>(this);
        SetInputHandler(ViewInputStage::PaintDriver, &m_pPaintTool->Handler());
    }
    m_dZoom = 1.0;
    UpdateScrollSizes();
    if (frame) {
        frame->UpdateLayerList(m_pDocument->LayerListItems(), m_pDocument->ActiveLayerIndex());
        frame->UpdateNavigator(m_pDocument, m_pDocument->CanvasWidth(), m_pDocument->CanvasHeight());
        frame->UpdateHistoryList(m_pDocument->HistoryNames(), m_pDocument->HistoryPosition());
        frame->UpdateCoordGeo();
        frame->SetZoomSlider(m_dZoom, false);
    }
    InvalidateLayers();
}

void CTessaronView::OnUpdate() {
    UpdateScrollSizes();
    InvalidateLayers();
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

QPointF CTessaronView::WindowToImageF(const QPointF& window) const {
    const QPoint shift = ScrollPosition() + ComputeDrawOrigin();
    return QPointF((window.x() + shift.x()) / m_dZoom, (window.y() + shift.y()) / m_dZoom);
}

QPointF CTessaronView::ImageToWindow(const QPointF& image) const {
    const QPoint shift = ScrollPosition() + ComputeDrawOrigin();
    return QPointF(image.x() * m_dZoom - shift.x(), image.y() * m_dZoom - shift.y());
}

void CTessaronView::InvalidateImageRect(const QRectF& image) {
    const QPointF a = ImageToWindow(image.topLeft());
    const QPointF b = ImageToWindow(image.bottomRight());
    InvalidateLayers(QRectF(a, b).normalized().toAlignedRect().adjusted(-2, -2, 2, 2));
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
    InvalidateLayers();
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
    // The canvas must show at least 50 pixels each way at the factor asked for; then the factor
    // is capped, and the centre is computed with the zoom actually used.
    const bool fits = factor > 0.0 && Scaled(m_pDocument->CanvasWidth(), factor) >= kMinCanvasPixels &&
                      Scaled(m_pDocument->CanvasHeight(), factor) >= kMinCanvasPixels;
    const double f = std::min(factor, kMaxZoom);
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
    InvalidateLayers();
}

void CTessaronView::scrollContentsBy(int, int) {
    // Nothing is moved: the next repaint draws at the new scroll position.
    viewport()->update();
}

void CTessaronView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollSizes();
    // An in-place edit of an info-box cell would no longer sit over its cell: it closes and the
    // cell keeps its text.
    for (CInfoCellEdit* edit : viewport()->findChildren<CInfoCellEdit*>())
        edit->Finish(false);
}

// ---- Input ------------------------------------------------------------------------------------

void CTessaronView::SetInputHandler(ViewInputStage stage, IViewInputHandler* handler) {
    m_input.SetHandler(stage, handler);
}

CTessaronView::CursorProvider CTessaronView::SetCursorProvider(CursorProvider provider) {
    CursorProvider old = std::move(CursorProviderSeam());
    CursorProviderSeam() = std::move(provider);
    return old;
}

void CTessaronView::UpdateCursor() {
    const CursorProvider& provider = CursorProviderSeam();
    if (!provider)
        return;
    if (const std::optional<QCursor> cursor = provider(*this))
        viewport()->setCursor(*cursor);
    else
        viewport()->unsetCursor();
}

bool CTessaronView::OfferInput(ViewInputEvent event) {
    event.image = WindowToImageF(event.window);
    return m_input.Dispatch(event);
}

bool CTessaronView::RefusePress() const {
    if (!m_pDocument)
        return false;
    const CQlvLayer* layer = m_pDocument->GetImageManager().GetActiveLayer();
    if (!layer || layer->m_bVisible)
        return false;
    if (IDocumentHost* host = GetDocumentHost())
        host->Message(GetQString(82)); // "Target layer hidden"
    return true;
}

namespace {
ViewInputEvent MouseInput(ViewInputEvent::Type type, const QMouseEvent* event) {
    ViewInputEvent e;
    e.type = type;
    e.window = event->position();
    e.button = event->button();
    e.buttons = event->buttons();
    e.modifiers = event->modifiers();
    return e;
}
} // namespace

bool CTessaronView::OfferMouse(ViewInputEvent::Type type, QMouseEvent* event) {
    const bool stopped = OfferInput(MouseInput(type, event));
    UpdateCursor();
    return stopped;
}

void CTessaronView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) {
        if (RefusePress())
            return;
        m_bLButtonDown = true;
    }
    const int messages = CMessageDlg::ShownCount();
    const bool stopped = OfferMouse(ViewInputEvent::Type::Press, event);
    // A message shown by the press (a tool refusing it) is modal: the button is released on
    // it and the view never sees the release. The refused press ends the gesture here, or the
    // layer and history pages would wait for that release for ever.
    if (event->button() == Qt::LeftButton && CMessageDlg::ShownCount() != messages)
        m_bLButtonDown = false;
    if (!stopped && event->button() == Qt::RightButton)
        OnRButtonDown(event->position().toPoint());
}

void CTessaronView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    OfferMouse(ViewInputEvent::Type::Move, event);
    // The coordinate page and the status bar follow the cursor.
    if (CMainFrameBase* frame = GetMainFrame(); frame && m_pDocument) {
        const GEODataStructure geo = m_pDocument->GetImageManager().m_geo;
        const QPoint pixel = WindowToImage(event->position().toPoint());
        frame->ShowCoordPoint(geo, pixel.x(), pixel.y());
    }
}

void CTessaronView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    OfferMouse(ViewInputEvent::Type::Release, event);
    if (event->button() == Qt::LeftButton)
        m_bLButtonDown = false;
}

void CTessaronView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends press, release, double click, release: the double click is not another press.
    event->accept();
    OfferMouse(ViewInputEvent::Type::DoubleClick, event);
}

void CTessaronView::wheelEvent(QWheelEvent* event) {
    ViewInputEvent e;
    e.type = ViewInputEvent::Type::Wheel;
    e.window = event->position();
    e.buttons = event->buttons();
    e.modifiers = event->modifiers();
    e.wheelDelta = event->angleDelta();
    if (OfferInput(e)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool CTessaronView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        ViewInputEvent e;
        e.type = ViewInputEvent::Type::Leave;
        e.window = viewport()->mapFromGlobal(QCursor::pos());
        OfferInput(e);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

namespace {
ViewInputEvent KeyInput(ViewInputEvent::Type type, const QKeyEvent* event, const QPointF& window) {
    ViewInputEvent e;
    e.type = type;
    e.window = window;
    e.modifiers = event->modifiers();
    e.key = event->key();
    e.autoRepeat = event->isAutoRepeat();
    e.text = event->text();
    return e;
}
} // namespace

void CTessaronView::keyReleaseEvent(QKeyEvent* event) {
    const QPointF at = viewport()->mapFromGlobal(QCursor::pos());
    OfferInput(KeyInput(ViewInputEvent::Type::KeyRelease, event, at));
    event->accept();
}

void CTessaronView::keyPressEvent(QKeyEvent* event) {
    // Alt combinations and F10 are consumed and do nothing.
    if (event->key() == Qt::Key_F10 || (event->modifiers() & Qt::AltModifier)) {
        event->accept();
        return;
    }
    const QPointF at = viewport()->mapFromGlobal(QCursor::pos());
    if (OfferInput(KeyInput(ViewInputEvent::Type::KeyPress, event, at))) {
        event->accept();
        return;
    }
    // Scroll keys, also with Shift held (the first Shift press stops in the chain above).
    const Qt::KeyboardModifiers held = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (held == Qt::NoModifier && OnKeyScroll(event->key())) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---- Drawing ----------------------------------------------------------------------------------

namespace {
// Adds the window rectangle (clipped to the viewport) to a region and queues its repaint.
void QueueRepaint(QWidget* viewport, QRegion& region, const QRect& window) {
    const QRect r = window.intersected(viewport->rect());
    if (r.isEmpty())
        return;
    region += r;
    viewport->update(r);
}
} // namespace

void CTessaronView::InvalidateOverlay(const QRect& window) {
    QueueRepaint(viewport(), m_overlayOnly, window);
}

namespace {
bool g_layerInvalidations = true;
} // namespace

void CTessaronView::SetLayerInvalidations(bool on) {
    g_layerInvalidations = on;
}

void CTessaronView::InvalidateLayers() {
    if (!g_layerInvalidations)
        return;
    m_layersDirty = QRegion(viewport()->rect());
    viewport()->update();
}

void CTessaronView::InvalidateLayers(const QRect& window) {
    if (!g_layerInvalidations)
        return;
    QueueRepaint(viewport(), m_layersDirty, window);
}

namespace {

const QEvent::Type kRenderDone = QEvent::Type(QEvent::registerEventType());
// A render completed: the view takes the running job if it is finished.
struct RenderDoneEvent : QEvent {
    RenderDoneEvent() : QEvent(kRenderDone) {}
};
// Sent to a view whose sync of the shapes an event cancelled: it starts again.
const QEvent::Type kResumeSync = QEvent::Type(QEvent::registerEventType());
// Counts the events that may have changed a document (every event but repaints and the views'
// own render messages): shapes change only while one is handled, so that a view whose shapes
// were synced at the present count has nothing to look for.
uint64_t g_eventEpoch = 1;
bool g_renderWaits = false;
int g_waitScopes = 0;
// A repaint waits for its render until this long after it began: a render done by then shows
// in the same frame.
constexpr int kFrameBudgetMs = 5;
// A frame gives up its wait when no worker has begun a band this long after the render's start:
// the workers (at a lower priority) wait for a processor that other programs hold, or a long
// sync of the shapes runs first; either way the render cannot end within the budget.
constexpr int kUnbegunMs = 2;
// The last complete renders kept to tell how long the next will take.
constexpr size_t kRenderTimings = 4;
// The first frame at a new zoom or window size does not wait for a render over more than this
// share of the window: it cannot end within the budget, and the wait (woken late on a busy
// machine) is what the frame would spend most of its time on. The preview shows at once.
constexpr int kWaitedShareDivisor = 4;
// A picture that events have kept incomplete this long is finished before the next event: a
// render slower than the gap between two mouse moves still ends.
constexpr int kStarvedMs = 250;

std::vector<CTessaronView*>& RenderingViews() {
    static std::vector<CTessaronView*> views;
    return views;
}

// The name the compiler gives a class of the global namespace (as typeid(...).name() spells it).
std::string TypeName(const char* className) {
    return std::to_string(std::strlen(className)) + className;
}

// Qt's own widgets that run no code of this program when the pointer moves over them without a
// button, enters or leaves them: they change their look (hover highlight), their cursor, show a
// tool tip or hand a status tip on as an event of its own. Exactly these classes: a subclass of
// one of them is this program's and may handle the pointer itself. Left out are the menus and
// menu bars (their hover signals are connected) and the item views (they ask a model of this
// program about the item under the mouse).
bool QtHoverOnlyWidget(const QObject& o) {
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> n;
        for (const char* c : {"QWidget", "QFrame", "QLabel", "QPushButton", "QToolButton", "QCheckBox", "QRadioButton",
                              "QLineEdit", "QComboBox", "QScrollBar", "QSlider", "QSpinBox", "QDoubleSpinBox", "QTabBar",
                              "QTabWidget", "QStackedWidget", "QGroupBox", "QSplitter", "QSplitterHandle", "QToolBar",
                              "QToolBarExtension", "QToolBarSeparator", "QStatusBar", "QDockWidget",
                              "QDockWidgetTitleButton", "QScrollArea", "QProgressBar", "QDialogButtonBox", "QSizeGrip",
                              "QTipLabel", "QMdiArea", "QMdiSubWindow", "QRubberBand", "QFocusFrame"})
            n.insert(TypeName(c));
        return n;
    }();
    return names.count(typeid(o).name()) != 0;
}

// Objects of Qt whose timers never reach code of this program: the text cursor's blink of line
// edits and text fields (their text controls), the tool tip's own timers (hiding it), the
// application's tool tip timers (which send a tool tip event of their own), the pixmap cache's
// clean-up and the clock of Qt's animations (the main window's layout moves its bars by animating their geometry; the
// moves and resizes it makes are events of their own).
bool QtInternalTimer(const QObject& o) {
    static const std::unordered_set<std::string> names = {
        TypeName("QWidgetLineControl"), TypeName("QWidgetTextControl"), TypeName("QTipLabel"),
        TypeName("QAnimationTimer"),    TypeName("QUnifiedTimer"),      TypeName("QDefaultAnimationDriver"),
        TypeName("QPMCache")};
    if (&o == QCoreApplication::instance())
        return typeid(o) == typeid(QApplication);
    return names.count(typeid(o).name()) != 0;
}

// The clock of Qt's animations calls its own slots through the event queue, and a geometry
// animation of the main window's layout, once done, is deleted later: neither reaches code of
// this program.
bool QtAnimationBookkeeping(const QObject& o, QEvent::Type type) {
    static const std::string clock = TypeName("QAnimationTimer"), unified = TypeName("QUnifiedTimer");
    if (type == QEvent::MetaCall)
        return typeid(o).name() == clock || typeid(o).name() == unified;
    if (type == QEvent::DeferredDelete)
        return typeid(o) == typeid(QPropertyAnimation);
    return false;
}

// Whether the event is the pointer without a button (a move, a hover, entering or leaving) that
// changes no document and reaches nothing a render reads: over a view whose tools only show
// something for it, over a widget that does not see it (a move Qt gives only to widgets that
// track the mouse), over a widget of Qt that handles it by itself or one of this program marked
// as such. The window's own events only hand the pointer on to its widgets, each of which this
// filter sees in turn; the program's application-wide filters watching the mouse show hints.
bool HoverChangesNoDocument(QObject* o, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseMove:
        if (static_cast<const QMouseEvent*>(e)->buttons() != Qt::NoButton)
            return false;
        break;
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    // The pointer resting: Qt's tool tip timer sends it to the widget under the pointer.
    case QEvent::ToolTip:
        break;
    default:
        return false;
    }
    if (o->isWindowType())
        return std::strcmp(o->metaObject()->className(), "QWidgetWindow") == 0;
    if (!o->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(o);
    for (CTessaronView* view : AllViews())
        if (w == view || w == view->viewport())
            return view->HoverKeepsDocuments(w, e);
    if (e->type() == QEvent::MouseMove && !w->hasMouseTracking())
        return true;
    return w->property(kHoverOnly).toBool() || QtHoverOnlyWidget(*w);
}


// Cancels the views' renders before the application dispatches any event that could change a
// document: every event but repaints (and the renders' own completion).
class RenderCanceller : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Expose:
        // Qt's own bookkeeping of widgets (a scroll bar shown or hidden lays out its scroll
        // area, restacks its container, polishes new children): handled inside Qt, never by
        // code that edits a document. Cancelling for them made every zoom that showed or hid a
        // bar wait for the workers to stop, and then sync the shapes again.
        case QEvent::LayoutRequest:
        case QEvent::ZOrderChange:
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
        case QEvent::ChildRemoved:
        case QEvent::PolishRequest:
        case QEvent::Polish:
            return false;
        // Qt tells a widget its cursor changed; no code of this program handles it.
        case QEvent::CursorChange:
            return false;
        case QEvent::Timer:
            // A scroll bar's own timers (held arrows, its animations) only move the window,
            // which a repaint takes care of; a timer marked as repainting only (the view's
            // marching selection outline) neither changes a document, nor do Qt's own timers
            // that reach no code of this program (a text cursor's blink, tool tips). Every
            // other timer may: a QTimer's timeout calls this program's slots.
            if (qobject_cast<QScrollBar*>(o) || o->property(kRepaintOnlyTimer).toBool() || QtInternalTimer(*o))
                return false;
            break;
        default:
            // The wake of main-thread drawings that did not wait for the workers only draws.
            if (e->type() == kRenderDone || e->type() == kResumeSync || e->type() == CRasterImage::NoWait::EventType())
                return false;
            if (QtAnimationBookkeeping(*o, e->type()))
                return false;
            // The pointer without a button where it changes nothing: the render goes on, and
            // the shapes need no new look for changes (the event count stays).
            if (HoverChangesNoDocument(o, e))
                return false;
        }
        ++g_eventEpoch;
        if (RenderingViews().empty())
            return false;
        const std::vector<CTessaronView*> views = RenderingViews();
        for (CTessaronView* v : views)
            v->YieldRendering();
        return false;
    }
};

void InstallRenderCanceller() {
    static QPointer<RenderCanceller> canceller;
    if (canceller || !QCoreApplication::instance())
        return;
    canceller = new RenderCanceller(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(canceller);
}

} // namespace

void CTessaronView::MarkRepaintOnlyTimers(QObject* object) {
    if (object)
        object->setProperty(kRepaintOnlyTimer, true);
}

void CTessaronView::MarkHoverOnly(QWidget* widget) {
    if (widget)
        widget->setProperty(kHoverOnly, true);
}

bool CTessaronView::HoverKeepsDocuments(const QWidget* receiver, const QEvent* event) const {
    if (receiver != viewport()) {
        // The scroll area itself: this class handles none of the pointer's events there but a
        // move, which it sees only when it tracks the mouse.
        return receiver == this && (event->type() != QEvent::MouseMove || !hasMouseTracking());
    }
    ViewInputEvent e;
    switch (event->type()) {
    case QEvent::MouseMove:
        // mouseMoveEvent: the input chain, the cursor (read from the tools' settings) and the
        // coordinates of the point (worked out from the document's georeference; no pixel read).
        e = MouseInput(ViewInputEvent::Type::Move, static_cast<const QMouseEvent*>(event));
        break;
    case QEvent::Leave:
        // viewportEvent offers the input chain the pointer leaving.
        e.type = ViewInputEvent::Type::Leave;
        break;
    default:
        // Entering, hover and tool tip events of the viewport reach no code of this class.
        return true;
    }
    e.image = WindowToImageF(e.window);
    return m_input.HoverKeepsDocuments(e);
}

void CTessaronView::SetRenderWaits(bool waits) {
    g_renderWaits = waits;
}

CTessaronView::RenderWaitScope::RenderWaitScope() {
    ++g_waitScopes;
}

CTessaronView::RenderWaitScope::~RenderWaitScope() {
    --g_waitScopes;
}

namespace {
// The repaint must end with its render done: asked for, or the event loop runs inside code
// that goes on changing documents once it returns.
bool RepaintWaits() {
    return g_renderWaits || g_waitScopes > 0 || QThread::currentThread()->loopLevel() > 1;
}
} // namespace

bool CTessaronView::event(QEvent* event) {
    if (event->type() == kRenderDone) {
        // The worker marks its render finished before it announces it: the running job, if
        // it is the one announced, is ready to take. A late message of an older job takes the
        // running one only once it is finished, as its own message would.
        ShowFresh(CompleteRender());
        return true;
    }
    if (event->type() == kResumeSync) {
        if (!m_job && ShapesNeedSync())
            StartRender(QRegion());
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void CTessaronView::StartRender(const QRegion& region) {
    CViewLayerRender::Frame f;
    f.manager = m_pDocument ? &m_pDocument->GetImageManager() : nullptr;
    f.shift = m_compositeShift;
    f.canvasZoomed = ScrollSizes();
    f.zoom = m_dZoom;
    f.outside = palette().color(QPalette::Dark);
    // A render syncs the shapes' indexes first (its bands query them); with nothing to render
    // the job only syncs, when an event since the last sync may have changed shapes.
    f.syncShapes = !region.isEmpty() || ShapesNeedSync();
    m_jobSyncs = f.syncShapes;
    m_jobEpoch = g_eventEpoch;
    InstallRenderCanceller();
    if (!m_indexFrame)
        m_indexFrame = std::make_unique<CShapeIndexFrame>();
    // While cancels keep the picture incomplete, the render goes in lower bands with each
    // render they cut short, until bands finish between two events: the finished ones are kept.
    // The completion message is made here, on the UI thread, and only posted by the worker: the
    // message's memory is then written and read on the UI thread alone (the queue's own lock,
    // inside Qt, is what orders the post and the delivery). A job that never completes drops it.
    auto done = std::make_shared<std::unique_ptr<RenderDoneEvent>>(std::make_unique<RenderDoneEvent>());
    m_job = CViewLayerRender::Start(f, region, m_composite.devicePixelRatio(),
                                    [this, done] { QCoreApplication::postEvent(this, done->release()); },
                                    m_cutShort);
    RenderingViews().push_back(this);
}

void CTessaronView::EndRender() {
    m_job.reset();
    std::vector<CTessaronView*>& views = RenderingViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    m_indexFrame.reset();
}

QRegion CTessaronView::CompleteRender() {
    if (!m_job || !m_job->Finished())
        return QRegion();
    if (!m_job->Complete()) {
        QRegion left;
        const QRegion fresh = StopRender(left);
        m_layersDirty += left;
        viewport()->update(left.boundingRect());
        return fresh;
    }
    if (m_job->Bands() > 0) {
        if (m_renderTimingsZoom != m_compositeZoom) {
            m_renderTimings.clear();
            m_renderTimingsZoom = m_compositeZoom;
        }
        if (m_renderTimings.size() >= kRenderTimings)
            m_renderTimings.erase(m_renderTimings.begin());
        m_renderTimings.push_back(RenderTiming{RegionPixels(m_job->Region()), m_job->ElapsedMs()});
    }
    const QRegion fresh = m_job->Deliver(m_composite);
    m_nLayerRenders += m_job->Parts();
    m_renderedPixels += RegionPixels(fresh);
    if (m_jobSyncs) {
        m_syncedEpoch = m_jobEpoch;
        m_forceSync = false;
    }
    EndRender();
    m_starved.invalidate();
    m_cutShort = 0;
    // What the job's sync found changed: the parts the job did not render (it drew them after
    // the sync) render next.
    const QRegion changed = ChangedShapesRegion().subtracted(fresh);
    if (!changed.isEmpty()) {
        m_layersDirty += changed;
        viewport()->update(changed);
    }
    return fresh;
}

QRegion CTessaronView::StopRender(QRegion& left) {
    if (!m_job)
        return QRegion();
    m_job->Cancel();
    const QRegion fresh = m_job->Deliver(m_composite);
    m_renderedPixels += RegionPixels(fresh);
    left += m_job->Region().subtracted(fresh);
    EndRender();
    // A sync the cancel cut short kept what it found.
    left += ChangedShapesRegion().subtracted(fresh);
    return fresh;
}

void CTessaronView::CancelRendering() {
    QRegion left;
    const bool synced = m_job && m_jobSyncs;
    ShowFresh(StopRender(left));
    // A sync cut short starts again once the event is handled, whether or not it repaints;
    // like a render cut short, it starts the clock after which the next event waits for it, so
    // that events arriving faster than it can run never keep the picture wrong.
    if (synced && ShapesNeedSync()) {
        QCoreApplication::postEvent(this, new QEvent(kResumeSync));
        if (!m_starved.isValid())
            m_starved.start();
    }
    if (!left.isEmpty()) {
        m_layersDirty += left;
        m_resumed += left;
        viewport()->update(left);
        ++m_cutShort;
        if (!m_starved.isValid())
            m_starved.start();
    }
}

void CTessaronView::YieldRendering() {
    if (m_job && m_starved.isValid() && m_starved.elapsed() >= kStarvedMs) {
        // Cancels have kept the picture incomplete too long: this render ends before the event,
        // as every render did when drawing held up the window.
        m_job->Wait();
        ShowFresh(CompleteRender());
        if (!m_job)
            return;
    }
    CancelRendering();
}

void CTessaronView::ShowFresh(const QRegion& region) {
    QRegion r = region;
    if (m_marksMoved) {
        m_marksMoved = false;
        r += viewport()->rect();
    }
    r = r.intersected(viewport()->rect());
    if (r.isEmpty())
        return;
    m_overlayOnly += r;
    viewport()->update(r);
}

bool CTessaronView::CompositeIsCurrent() const {
    const qreal dpr = viewport()->devicePixelRatioF();
    return m_composite.size() == (QSizeF(viewport()->size()) * dpr).toSize() && m_composite.devicePixelRatio() == dpr &&
           m_compositeZoom == m_dZoom && m_compositeShift == ScrollPosition() + ComputeDrawOrigin();
}

void CTessaronView::FinishRendering() {
    // The shapes are synced once more whatever the events: direct calls may have changed them.
    m_forceSync = true;
    // A render not yet started (its repaint is queued) is started now; what its sync finds
    // changed renders in the next round.
    for (int round = 0; round < 4; ++round) {
        if (!m_job && viewport()->isVisible()) {
            if (!CompositeIsCurrent())
                viewport()->repaint();
            else if (!m_layersDirty.isEmpty())
                viewport()->repaint(m_layersDirty);
            else if (m_forceSync)
                StartRender(QRegion());
        }
        if (!m_job)
            break;
        m_job->Wait();
        ShowFresh(CompleteRender());
    }
}

bool CTessaronView::ShapesNeedSync() const {
    return m_forceSync || m_syncedEpoch != g_eventEpoch;
}

void CTessaronView::FinishAllRendering() {
    const std::vector<CTessaronView*> views = AllViews();
    for (CTessaronView* v : views)
        if (v->isVisible())
            v->FinishRendering();
}

QImage CTessaronView::ShownPixels(const QRect& window) {
    RenderWaitScope waits;
    return viewport()->grab(window).toImage();
}

bool CTessaronView::AnyRendering() {
    for (const CTessaronView* v : AllViews())
        if (v->isVisible() && !v->IsPictureComplete())
            return true;
    return false;
}

namespace {
// Memory for composites, kept while the views' composites change size (the window with and
// without scroll bars, a resize): the first writes to fresh pages cost more than a frame.
// A store serves a composite while it holds enough bytes; a store no composite uses is one the
// list alone shares.
std::vector<QImage>& CompositeStores() {
    static std::vector<QImage> stores;
    return stores;
}

QImage CompositeImage(const QSize& size) {
    const qsizetype bpl = qsizetype(size.width()) * 4;
    const qsizetype bytes = bpl * size.height();
    std::vector<QImage>& stores = CompositeStores();
    QImage* store = nullptr;
    for (QImage& s : stores)
        if (s.isDetached() && s.sizeInBytes() >= bytes && (!store || s.sizeInBytes() < store->sizeInBytes()))
            store = &s;
    if (!store) {
        // Room for a somewhat larger window, so that the next size rarely needs fresh memory.
        QImage made(size + QSize(64, 64), QImage::Format_RGB32);
        if (made.isNull())
            return QImage(size, QImage::Format_RGB32);
        constexpr size_t kMaxStores = 3;
        if (stores.size() >= kMaxStores) {
            const auto unused = std::find_if(stores.begin(), stores.end(), [](const QImage& s) { return s.isDetached(); });
            if (unused != stores.end())
                stores.erase(unused);
        }
        stores.push_back(std::move(made));
        store = &stores.back();
    }
    // The composite holds a copy of its store for as long as it lives.
    auto* hold = new QImage(*store);
    return QImage(const_cast<uchar*>(hold->constBits()), size.width(), size.height(), bpl, QImage::Format_RGB32,
                  [](void* h) { delete static_cast<QImage*>(h); }, hold);
}

// The old picture scaled to the new zoom into `next`, each pixel from the old pixel under its
// centre (no smoothing: the preview shows only until the complete picture replaces it); the
// old picture's window corner lands at `offset` (window units of the new frame) and its window
// units grow by `ratio`. Pixels no old pixel lands on get the background. Done on the calling
// thread in one pass with no painter: a painter's scaled drawing of a whole window hands its
// rows out to a thread pool and waits for them, and the render workers hold every core then.
void ScaleNearest(const QImage& old, QImage& next, double ratio, const QPointF& offset, QRgb background) {
    const int w = next.width(), h = next.height();
    const int ow = old.width(), oh = old.height();
    // Device pixel x of the new frame shows device pixel floor((x + 0.5) * scale + origin) of
    // the old one.
    const double scale = old.devicePixelRatio() / (next.devicePixelRatio() * ratio);
    const QPointF origin = -offset / ratio * old.devicePixelRatio();
    std::vector<int> columns(size_t(std::max(0, w)));
    int x0 = w, x1 = 0; // the columns that show the old picture: [x0, x1)
    for (int x = 0; x < w; ++x) {
        const double sx = std::floor((x + 0.5) * scale + origin.x());
        columns[size_t(x)] = int(std::clamp(sx, -1.0, double(ow)));
        if (sx >= 0 && sx < ow) {
            x0 = std::min(x0, x);
            x1 = x + 1;
        }
    }
    int lastSource = -1;
    const uchar* lastRow = nullptr;
    for (int y = 0; y < h; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(next.scanLine(y));
        const double sy = std::floor((y + 0.5) * scale + origin.y());
        if (x0 >= x1 || !(sy >= 0 && sy < oh)) {
            std::fill(dst, dst + w, background);
            continue;
        }
        if (int(sy) == lastSource && lastRow) {
            // Zoomed in: rows of the same old row are copies of the last.
            std::memcpy(dst, lastRow, size_t(w) * sizeof(QRgb));
            continue;
        }
        const auto* src = reinterpret_cast<const QRgb*>(old.constScanLine(int(sy)));
        std::fill(dst, dst + x0, background);
        for (int x = x0; x < x1; ++x)
            dst[x] = src[columns[size_t(x)]];
        std::fill(dst + x1, dst + w, background);
        lastSource = int(sy);
        lastRow = reinterpret_cast<const uchar*>(dst);
    }
}
} // namespace

void CTessaronView::ShowPreview(const QSize& device, qreal dpr, const QPoint& shift) {
    QImage next = std::move(m_spareComposite);
    if (next.size() != device || next.format() != QImage::Format_RGB32) {
        next = QImage(); // its memory may serve the new size
        next = CompositeImage(device);
    }
    next.setDevicePixelRatio(dpr);
    const QColor background = palette().color(QPalette::Dark);
    if (!m_composite.isNull() && m_compositeZoom > 0.0) {
        // A window point w of the old frame is canvas point (w + old shift) / old zoom, shown
        // at that point times the new zoom less the new shift.
        const double r = m_dZoom / m_compositeZoom;
        const QImage old = m_composite.format() == QImage::Format_RGB32 ? m_composite
                                                                          : m_composite.convertToFormat(QImage::Format_RGB32);
        ScaleNearest(old, next, r, QPointF(m_compositeShift) * r - QPointF(shift), background.rgb());
    } else {
        next.fill(background);
    }
    m_spareComposite = std::move(m_composite);
    m_composite = std::move(next);
}

void CTessaronView::paintEvent(QPaintEvent* event) {
    QElapsedTimer clock;
    clock.start();
    const QRegion exposed = event->region();
    const QSize size = viewport()->size();
    const QRect window(QPoint(0, 0), size);
    m_ptDrawOrigin = ComputeDrawOrigin();
    const QPoint scroll = ScrollPosition();
    const QPoint shift = scroll + m_ptDrawOrigin;
    // A new window size or zoom shows the old composite scaled and placed, and the whole window
    // renders; a new scroll position moves what the composite holds and leaves only the
    // uncovered part to render. The composite has the screen's pixel density, so that it shows
    // as sharp as direct drawing.
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize device = (QSizeF(size) * dpr).toSize();
    const bool rescaled =
        m_composite.size() != device || m_composite.devicePixelRatio() != dpr || m_compositeZoom != m_dZoom;
    QRegion fresh; // parts of the composite made correct during this repaint
    if (m_job && (rescaled || m_compositeShift != shift)) {
        // The running render drew for the composite's frame: what it finished is taken first.
        QRegion left;
        fresh += StopRender(left);
        m_layersDirty += left;
    }
    bool scrolled = false;
    if (rescaled) {
        ShowPreview(device, dpr, shift);
        m_compositeZoom = m_dZoom;
        m_compositeShift = shift;
        m_layersDirty = QRegion(window);
        m_resumed = QRegion();
        fresh = QRegion();
    } else if (m_compositeShift != shift) {
        const QPoint delta = shift - m_compositeShift;
        m_compositeShift = shift;
        const QRegion uncovered = CViewLayerRender::Scroll(m_composite, delta);
        {
            QPainter p(&m_composite);
            for (const QRect& r : uncovered)
                p.fillRect(r, palette().color(QPalette::Dark));
        }
        m_layersDirty = m_layersDirty.translated(-delta) + uncovered;
        m_overlayOnly = m_overlayOnly.translated(-delta);
        m_resumed = QRegion();
        fresh = QRegion();
        scrolled = true;
    }
    // Shapes that changed, as far as the syncs of the shapes' indexes found them. The syncs run
    // in the renders, on workers: every render syncs first, and with nothing to render a job
    // only syncs when an event since the last sync may have changed shapes.
    m_layersDirty += ChangedShapesRegion();
    // Exposed parts that no overlay declared its own may show changed layers; a scroll exposes
    // the whole window, whose pixels the composite moved along.
    QRegion render = m_layersDirty;
    if (!scrolled)
        render += exposed.subtracted(m_overlayOnly);
    render = render.intersected(window);
    if (m_job) {
        // The running render will show what it covers; a change under it, or more to render,
        // starts it again with the rest.
        if (render.subtracted(m_job->Region()).isEmpty() && !m_layersDirty.intersects(m_job->Region())) {
            render = QRegion();
        } else {
            QRegion left;
            fresh += StopRender(left);
            render = (render + left).intersected(window);
        }
    }
    m_layersDirty = QRegion();
    m_overlayOnly = QRegion();
    // What a cancelled render left resumes without waiting: its frame was shown already.
    const bool resumed = render.subtracted(m_resumed).isEmpty();
    m_resumed = QRegion();
    if (!render.isEmpty() || (!m_job && ShapesNeedSync()))
        StartRender(render);
    const bool waits = RepaintWaits();
    // After a new zoom or window size the preview shows at once, unless little is to render.
    const QRect renderBox = render.boundingRect();
    const bool small = qint64(renderBox.width()) * renderBox.height() * kWaitedShareDivisor <=
                       qint64(window.width()) * window.height();
    // A render that first syncs shapes whose last sync alone outlasted the budget cannot end
    // within it: the frame shows what it has at once.
    const bool slowSync = m_job && m_jobSyncs && SyncOutlastsFrame();
    if (m_job && ((!resumed && !slowSync && (small || !rescaled)) || waits)) {
        // A render done within the frame's budget shows in this frame.
        if (waits)
            m_job->Wait();
        else
            WaitWithinBudget(clock);
        fresh += CompleteRender();
    }
    if (!m_job)
        m_indexFrame.reset();
    ShowFresh(fresh.subtracted(exposed));

    QPainter p(viewport());
    for (const QRect& r : exposed)
        p.drawImage(QRectF(r), m_composite, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    SyncNavigator(scroll.x(), scroll.y());
    for (auto& [key, painter] : m_overlays)
        if (painter) {
            p.save();
            painter(p, *this);
            p.restore();
        }
}

void CTessaronView::WaitWithinBudget(const QElapsedTimer& frameClock) {
    // A render that even the fastest of the last ones of its size says ends after the budget
    // is not waited for: on a busy machine or with a large part to render the wait would only
    // add to the frame.
    CViewLayerRender::Job& job = *m_job;
    const double expected = ExpectedRenderMs(RegionPixels(job.Region()));
    if (expected >= 0.0 && expected > job.ElapsedMs() + double(kFrameBudgetMs - frameClock.elapsed()))
        return;
    // Waited for in slices, looking between them whether the workers got going.
    for (;;) {
        const qint64 left = kFrameBudgetMs - frameClock.elapsed();
        if (left <= 0 || job.Wait(int(std::min<qint64>(left, 1))))
            return;
        if (job.Bands() > 0 && job.BandsBegun() == 0 && job.ElapsedMs() >= kUnbegunMs)
            return;
    }
}

double CTessaronView::ExpectedRenderMs(qint64 pixels) const {
    if (pixels <= 0 || m_renderTimingsZoom != m_compositeZoom)
        return -1.0;
    double best = -1.0;
    for (const RenderTiming& t : m_renderTimings) {
        // Smaller renders say little of larger ones: a render pays for some things whatever its
        // size, and they would make a larger one look slow.
        if (t.pixels <= 0 || t.pixels * 2 < pixels)
            continue;
        const double ms = t.ms * double(pixels) / double(t.pixels);
        if (best < 0.0 || ms < best)
            best = ms;
    }
    return best;
}

bool CTessaronView::SyncOutlastsFrame() const {
    if (!m_pDocument)
        return false;
    const CImageManager& m = m_pDocument->GetImageManager();
    double ms = 0.0;
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        const CQlvLayer* l = m.GetLayer(i);
        if (l && l->GetKind() == CQlvLayer::kVectorLayer && l->m_pShapeList && l->m_pShapeList->Index())
            ms += l->m_pShapeList->Index()->LastSyncMs();
    }
    return ms >= kFrameBudgetMs;
}

QRegion CTessaronView::ChangedShapesRegion() {
    if (!m_pDocument)
        return QRegion();
    CImageManager& m = m_pDocument->GetImageManager();
    std::vector<LFRECT> changed;
    bool marks = false;
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        const CQlvLayer* l = m.GetLayer(i);
        if (l && l->GetKind() == CQlvLayer::kVectorLayer && l->m_pShapeList && l->m_pShapeList->Index()) {
            bool layerMarks = false;
            l->m_pShapeList->Index()->TakeChanges(changed, layerMarks);
            marks = marks || layerMarks;
        }
    }
    // The selection marks are painted from the shapes the last sync listed: the overlays paint
    // again (ShowFresh).
    m_marksMoved = m_marksMoved || marks;
    // Many changes at once (a layer read, a whole-layer edit): the whole window.
    if (changed.size() > 64)
        return QRegion(viewport()->rect());
    QRegion r;
    for (const LFRECT& b : changed) {
        const QPointF a = ImageToWindow(QPointF(b.left, b.top)), c = ImageToWindow(QPointF(b.right, b.bottom));
        const QRectF w = QRectF(a, c).normalized().adjusted(-12, -12, 12, 12);
        if (w.intersects(QRectF(viewport()->rect())))
            r += w.intersected(QRectF(viewport()->rect())).toAlignedRect();
    }
    return r;
}

void CTessaronView::SetOverlayPainter(int key, OverlayPainter painter) {
    if (painter)
        m_overlays[key] = std::move(painter);
    else
        m_overlays.erase(key);
    InvalidateOverlay(viewport()->rect());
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
    // The outline is painted over the cached picture of the layers: no layer is rendered again.
    InvalidateOverlay(viewport()->rect());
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

void CTessaronView::ResetToolButtons() {
    if (CMainFrameBase* frame = GetMainFrame())
        frame->ResetToolButtons();
    else
        CMainFrameBase::ReleaseTool();
}

void CTessaronView::OnFilePrint() {
    if (!m_pDocument)
        return;
    // The tool is released and the option strip hidden while the print dialog is up; the strip
    // comes back afterwards, printed or cancelled.
    ResetToolButtons();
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
    OnEndPrinting();
}

void CTessaronView::OnEndPrinting() {
    CMainFrameBase* frame = GetMainFrame();
    if (!frame)
        return;
    frame->ShowOptionBars(true);
    frame->SetMenuTexts();
    QString title = GetQString(0);
    if (m_pDocument)
        title += QStringLiteral(" - ") + m_pDocument->GetTitle();
    frame->setWindowTitle(title);
}

void CTessaronView::OnFilePrintPreview() {
    if (!m_pDocument)
        return;
    ResetToolButtons();
    CMainFrameBase* frame = GetMainFrame();
    if (frame)
        frame->ShowOptionBars(false);
    QPrintPreviewDialog dlg(CurrentPrinter(), this);
    dlg.setWindowTitle(GetQString(38));
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { PrintDocument(printer); });
    dlg.exec();
    OnEndPrinting();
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
        return OnMeasureCommand(id) || OnMenuCommand(id) || m_pLayerTools->OnCommand(id);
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
        return OnUpdateMeasureCommand(ui) || OnUpdateMenuCommand(ui) || m_pLayerTools->OnUpdateCommand(ui);
    }
}
