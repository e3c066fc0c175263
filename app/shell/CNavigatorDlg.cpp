/*
 * Shows the active document's canvas reduced into a box and turns mouse positions there into
 * scroll positions of the active view, with zoom controls beneath. Mouse points are converted from
 * page pixels to pixels of the drawn image before navmath works on them, and the view rectangle is
 * kept in those image pixels. Each zoom source (typed percentage, step buttons, track) ends in the
 * slider's SetZoom, which updates thumb and text first and the view last. Painting renders the
 * overview when it is marked stale and otherwise reuses the kept picture. The view is looked up
 * afresh for each action, so most handlers do nothing while there is none.
 */
#include "CNavigatorDlg.h"

#include "CMainFrameBase.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "CTriangleButton.h"
#include "ImageManager.h"
#include "RasterImage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace {

// A zoom button: a mountain on a raised (or, while pressed, sunken) face, large for zoom in and
// small for zoom out.
class MountainButton : public QAbstractButton {
public:
    // Without a focus policy a click leaves the keyboard focus where it was, for instance in the
    // percentage box.
    MountainButton(bool large, QWidget* parent) : QAbstractButton(parent), m_large(large) {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Pressing swaps the light and dark edges and moves the peak one pixel right and down, which
    // makes the face look sunken.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, palette().button());
        const bool down = isDown();
        p.setPen(down ? palette().dark().color() : palette().light().color());
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(down ? palette().light().color() : palette().dark().color());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        const int shift = down ? 1 : 0;
        // For the large button at 15 by 17 pixels, cx is 7 and base 13, so the peak runs (1, 13),
        // (7, 4), (13, 13); pressed, each point moves by (1, 1).
        const int cx = r.width() / 2 + shift, base = r.height() - 4 + shift;
        const int half = m_large ? 6 : 3, height = m_large ? 9 : 5;
        QPolygon peak;
        peak << QPoint(cx - half, base) << QPoint(cx, base - height) << QPoint(cx + half, base);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(64, 96, 64));
        p.drawPolygon(peak);
    }

private:
    bool m_large;
};

} // namespace

// Does nothing when there is no main window or it is hidden, so it can be called while the program
// starts or closes.
void ReturnKeysToMainWindow() {
    CMainFrameBase* frame = GetMainFrame();
    if (frame && frame->isVisible()) {
        frame->activateWindow();
        frame->setFocus();
    }
}

// ---- Slider ------------------------------------------------------------------------------------

CZoomSliderDlg::CZoomSliderDlg(CNavigatorDlg* page) : QWidget(page), m_page(page), m_thumb(new CTriangleButton(this)) {
    setObjectName(QStringLiteral("ZoomSlider"));
    m_thumb->setObjectName(QString::number(kThumbId));
    setGeometry(QRect(navmath::kSliderPos, navmath::kSliderSize));
    // The thumb takes the presses on it and does nothing with them: only the track zooms.
    m_thumb->setFocusPolicy(Qt::NoFocus);
    // Matches the initial value of m_dZoom, so thumb and zoom agree before the first SetZoom.
    m_thumb->setGeometry(navmath::ThumbRect(1.0));
    m_thumb->show();
}

// The controls take the requested zoom before the view is told. The view calls back with the zoom
// it keeps, and that later call must win; telling the view first would let a refused zoom
// overwrite the real one. With apply false the view is not touched.
void CZoomSliderDlg::SetZoom(double zoom, bool apply) {
    m_dZoom = zoom;
    m_thumb->setGeometry(navmath::ThumbRect(zoom));
    m_page->ShowZoom(zoom);
    if (apply)
        if (CTessaronView* view = GetActiveTessaronView())
            view->SetZoom(zoom);
    update();
}

void CZoomSliderDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.setPen(QColor(0, 0, 225));
    p.setBrush(Qt::black);
    // The track (7, 2, 78, 4): a rectangle whose outline takes its last pixel row and column.
    p.drawRect(QRect(navmath::kTrackRect.topLeft(), QSize(70, 1)));
}

void CZoomSliderDlg::ZoomAt(int x) {
    SetZoom(navmath::SliderZoomAt(x), true);
}

void CZoomSliderDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A drag has to begin with a left press on the track, since the thumb keeps its own presses.
    m_bTracking = true;
    ZoomAt(int(event->position().x()));
}

void CZoomSliderDlg::mouseMoveEvent(QMouseEvent* event) {
    // The held button is checked as well as the flag, so a drag with another button does not zoom.
    if (m_bTracking && (event->buttons() & Qt::LeftButton))
        ZoomAt(int(event->position().x()));
}

void CZoomSliderDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_bTracking = false;
}

// ---- Page --------------------------------------------------------------------------------------

CNavigatorDlg::CNavigatorDlg(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_zoomOut(new MountainButton(false, this)),
      m_zoomIn(new MountainButton(true, this)), m_slider(nullptr) {
    setObjectName(QStringLiteral("NavigatorPage"));
    setMinimumSize(166, 106);
    // Moves without a pressed button must arrive too, because they choose the cursor over the
    // image.
    setMouseTracking(true);
    m_edit->setObjectName(QString::number(kZoomEditId));
    m_edit->setMaxLength(20);
    m_edit->setGeometry(0, 87, 49, 17);
    // "800.00%" fits the narrow box.
    QFont small = m_edit->font();
    small.setPixelSize(10);
    m_edit->setFont(small);
    m_edit->setTextMargins(0, 0, 0, 0);
    m_edit->setText(navmath::PercentText(1.0));
    connect(m_edit, &QLineEdit::returnPressed, this, &CNavigatorDlg::OnOK);
    m_zoomOut->setObjectName(QString::number(kZoomOutId));
    m_zoomOut->setGeometry(49, 87, 15, 17);
    connect(m_zoomOut, &QAbstractButton::clicked, this, &CNavigatorDlg::OnZoomOut);
    m_zoomIn->setObjectName(QString::number(kZoomInId));
    m_zoomIn->setGeometry(149, 87, 15, 17);
    connect(m_zoomIn, &QAbstractButton::clicked, this, &CNavigatorDlg::OnZoomIn);
    // ApplyZoom uses the slider without a null check, so nothing before this point may change the
    // zoom.
    m_slider = new CZoomSliderDlg(this);
}

// Two canvas sizes are in play: the fit comes from the document's image manager, while the size
// passed in goes into the view state used to place the rectangle and to scroll. Callers must keep
// them in step.
void CNavigatorDlg::SetImage(CTessaronDoc* doc, int canvasWidth, int canvasHeight) {
    m_pDoc = doc;
    m_nCanvasWidth = canvasWidth;
    m_nCanvasHeight = canvasHeight;
    if (doc) {
        const CImageManager& m = doc->GetImageManager();
        m_fit = navmath::FitOverview(QSize(m.m_nCanvasWidth, m.m_nCanvasHeight), kBoxRect.size());
    } else {
        m_fit = navmath::Fit();
        m_viewRect = QRect();
    }
    // The kept picture is not dropped here; painting compares its document with the new one before
    // using it again.
    m_bOverviewValid = false;
    update();
}

// Only marks the picture stale, so several changes before the next paint cost a single render.
void CNavigatorDlg::ContentChanged() {
    m_bOverviewValid = false;
    update(kBoxRect);
}

// Without an active view the state stays default and the pointer handed out is null; callers test
// the pointer, not the state.
navmath::ViewState CNavigatorDlg::ActiveViewState(CTessaronView** viewOut) const {
    CTessaronView* view = GetActiveTessaronView();
    if (viewOut)
        *viewOut = view;
    navmath::ViewState state;
    if (view) {
        state.client = view->ClientSize();
        state.zoom = view->GetZoom();
        state.canvas = QSize(m_nCanvasWidth, m_nCanvasHeight);
    }
    return state;
}

// The inverse of ImageToPage. With a fit offset of (10, 0), page point (31, 24) becomes (31 - 1 -
// 10, 24 - 4 - 0) = (20, 20).
QPoint CNavigatorDlg::PageToImage(QPoint page) const {
    return page - kBoxRect.topLeft() - m_fit.offset;
}

QPoint CNavigatorDlg::ImageToPage(QPoint onImage) const {
    return onImage + kBoxRect.topLeft() + m_fit.offset;
}

// The offset is taken off on both sides, which relies on the image being centred in the box.
// Points in the margins around it are rejected, and an empty fit accepts no point.
bool CNavigatorDlg::OnImage(QPoint page) const {
    const QRect image = kBoxRect.adjusted(m_fit.offset.x(), m_fit.offset.y(), -m_fit.offset.x(), -m_fit.offset.y());
    return !m_fit.IsEmpty() && image.contains(page);
}

void CNavigatorDlg::PlaceViewRect(QPoint page) {
    CTessaronView* view = nullptr;
    const navmath::ViewState state = ActiveViewState(&view);
    if (!view)
        return;
    m_viewRect = navmath::PlaceViewRect(PageToImage(page), m_fit, state);
    // Painted at once rather than queued, so the rectangle keeps up with the mouse during a drag.
    repaint(kBoxRect);
}

// The rectangle moves even when ScrollTarget yields no position; the view then stays where it is.
void CNavigatorDlg::ScrollViewTo(QPoint page) {
    PlaceViewRect(page);
    CTessaronView* view = nullptr;
    const navmath::ViewState state = ActiveViewState(&view);
    if (!view)
        return;
    if (const std::optional<QPoint> to = navmath::ScrollTarget(PageToImage(page), m_fit, kBoxRect.size(), state))
        view->ScrollToPosition(*to);
}

void CNavigatorDlg::SyncViewRect(int scrollX, int scrollY) {
    CTessaronView* view = nullptr;
    const navmath::ViewState state = ActiveViewState(&view);
    if (!view)
        return;
    if (const std::optional<QPoint> centre = navmath::ViewCentreOnImage(QPoint(scrollX, scrollY), m_fit, state)) {
        const QRect placed = navmath::PlaceViewRect(*centre, m_fit, state);
        // The comparison saves a repaint when scrolling does not move the reduced rectangle by a
        // whole pixel.
        if (placed != m_viewRect) {
            m_viewRect = placed;
            update(kBoxRect);
        }
    }
}

void CNavigatorDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(kBoxRect.adjusted(0, 0, -1, -1));
    // Without a document, a view or a drawable size just the empty frame remains; the image below
    // would have a null size.
    if (!m_pDoc || !GetActiveTessaronView() || m_fit.IsEmpty())
        return;
    if (!m_bOverviewValid) {
        // Rendered once per document change; the reduced levels keep it cheap for large images.
        // The pixels are read without waiting for a worker that is reading them: while one is,
        // the overview last rendered of the document stays (scaled to the new size; none of
        // another document), and the overview is rendered again once the workers let go.
        QImage fresh(m_fit.drawn, QImage::Format_RGB32);
        fresh.fill(palette().window().color());
        CRasterImage::NoWait noWait;
        {
            // The inner block ends this painter before the finished picture is shared with
            // m_overview.
            QPainter op(&fresh);
            m_pDoc->GetImageManager().DrawNavigator(op, QRect(QPoint(0, 0), m_fit.drawn));
        }
        if (!noWait.Deferred()) {
            m_overview = fresh;
            m_overviewDoc = m_pDoc;
            m_bOverviewValid = true;
            ++m_nRenders;
        } else {
            // A picture of another document must not be shown, so it is replaced by a plain one.
            // Recording the document with it lets the next deferred paint keep that plain picture.
            if (m_overviewDoc.data() != m_pDoc.data() || m_overview.isNull()) {
                fresh.fill(palette().window().color());
                m_overview = fresh;
                m_overviewDoc = m_pDoc;
            } else if (m_overview.size() != m_fit.drawn) {
                m_overview = m_overview.scaled(m_fit.drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            ++m_nDeferrals;
            // The overview is still marked stale here, so the repaint requested once the pixels
            // are free tries the render again.
            CRasterImage::NoWait::WhenFree(this, [this] { update(kBoxRect); });
        }
    }
    p.setClipRect(kBoxRect);
    // From here on coordinates are pixels of the drawn image, the same ones m_viewRect uses. The
    // clip was set before in page pixels.
    p.translate(kBoxRect.topLeft() + m_fit.offset);
    p.drawImage(0, 0, m_overview);
    const QRect shown = navmath::ShownViewRect(m_viewRect, m_fit);
    if (shown.isValid()) {
        // A raised edge: light above and left, dark below and right.
        const QRect r = shown.adjusted(0, 0, -1, -1);
        p.setPen(palette().light().color());
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(palette().shadow().color());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        // A second ring one pixel further in, with softer colours, gives the edge its depth.
        p.setPen(palette().midlight().color());
        p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
        p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -1));
        p.setPen(palette().dark().color());
        p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
        p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
    }
    p.setPen(Qt::black);
    p.drawRect(QRect(QPoint(0, 0), m_fit.drawn).adjusted(0, 0, -1, -1));
}

void CNavigatorDlg::UpdateCursor(QPoint page) {
    if (!GetActiveTessaronView() || !OnImage(page)) {
        unsetCursor();
        return;
    }
    setCursor(m_bDragging ? Qt::ClosedHandCursor : Qt::CrossCursor);
}

void CNavigatorDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !GetActiveTessaronView())
        return;
    const QPoint at = event->position().toPoint();
    if (OnImage(at)) {
        // Set before UpdateCursor, which picks the closed hand from this flag.
        m_bDragging = true;
        UpdateCursor(at);
        ScrollViewTo(at);
    }
}

void CNavigatorDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!GetActiveTessaronView())
        return;
    m_lastMouse = event->position().toPoint();
    // The view is left alone until the release, so a drag costs repaints of the box alone.
    if (m_bDragging)
        PlaceViewRect(m_lastMouse);
    UpdateCursor(m_lastMouse);
}

void CNavigatorDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !GetActiveTessaronView())
        return;
    const QPoint at = event->position().toPoint();
    // The release point may lie outside the image, as the widget holding the press keeps getting
    // the mouse; it is passed on unclamped.
    if (m_bDragging)
        ScrollViewTo(at);
    // Cleared before UpdateCursor so that the cross returns.
    m_bDragging = false;
    UpdateCursor(at);
    ReturnKeysToMainWindow();
}

void CNavigatorDlg::keyPressEvent(QKeyEvent* event) {
    // Enter applies the typed zoom; Esc closes nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(event);
}

// ---- Zoom --------------------------------------------------------------------------------------

void CNavigatorDlg::ShowZoom(double zoom) {
    m_dZoom = zoom;
    m_edit->setText(navmath::PercentText(zoom));
}

void CNavigatorDlg::ApplyZoom(double zoom) {
    m_slider->SetZoom(zoom, true);
    ReturnKeysToMainWindow();
}

void CNavigatorDlg::OnZoomIn() {
    // Steps start from the zoom last shown, which the view's callback keeps equal to its own.
    ApplyZoom(navmath::ZoomInStep(m_dZoom));
}

void CNavigatorDlg::OnZoomOut() {
    ApplyZoom(navmath::ZoomOutStep(m_dZoom));
}

void CNavigatorDlg::OnOK() {
    // Applying also rewrites the box through ShowZoom, so whatever was typed comes back as a
    // formatted percentage.
    ApplyZoom(navmath::ParsePercent(m_edit->text()));
}

// Null once the document is destroyed, even without a new SetImage.
CTessaronDoc* CNavigatorDlg::Document() const {
    return m_pDoc.data();
}
