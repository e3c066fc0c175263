#include "CViewPaintTool.h"

#include "CMessageDlg.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "CViewVectorTool.h"
#include "vectortool/CVectorTool.h"
#include "input/CToolSettings.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QBitmap>
#include <QPainter>

CViewPaintTool::CViewPaintTool(CTessaronView* view) : m_view(view), m_doc(view ? view->GetDocument() : nullptr) {
    m_handler = std::make_unique<CPaintToolHandler>(*this, CToolSettings::Program());
    if (m_view)
        m_view->SetOverlayPainter(kOverlayKey, [this](QPainter& p, const CTessaronView&) { m_handler->Paint(p); });
    // Choosing another tool ends the pending stroke: it is committed as drawn so far.
    m_toolChanged = QObject::connect(&CToolSettings::Program(), &CToolSettings::toolChanged,
                                     [this] { m_handler->FinishStroke(); });
    m_sprayTimer.setInterval(CPaintToolHandler::kSprayPeriodMs);
    QObject::connect(&m_sprayTimer, &QTimer::timeout, [this] { m_handler->OnSprayTick(); });
}

CViewPaintTool::~CViewPaintTool() {
    QObject::disconnect(m_toolChanged);
    // The view is going with its document: a pending stroke is dropped, nothing is recorded.
    m_handler->DropStroke();
    m_sprayTimer.stop();
    if (m_view) m_view->SetOverlayPainter(kOverlayKey, {});
}

double CViewPaintTool::Zoom() const { return m_view ? m_view->GetZoom() : 1.0; }

QPoint CViewPaintTool::ViewOrigin() const {
    return m_view ? m_view->ScrollPosition() + m_view->ComputeDrawOrigin() : QPoint();
}

QSize CViewPaintTool::ClientSize() const { return m_view ? m_view->ClientSize() : QSize(); }

void CViewPaintTool::InvalidatePreview(const QRect& window) {
    if (m_view && !window.isEmpty()) m_view->InvalidateOverlay(window);
}

void CViewPaintTool::ShowMessage(int stringId) { ::ShowMessage(GetQString(stringId), m_view); }

bool CViewPaintTool::ShownColour(const QPoint& window, QColor* colour) {
    if (!m_view || !m_view->viewport()->rect().contains(window)) return false;
    const QImage shown = m_view->ShownPixels(QRect(window, QSize(1, 1)));
    if (shown.isNull()) return false;
    *colour = shown.pixelColor(0, 0);
    return true;
}

void CViewPaintTool::SetSprayTimer(bool run) {
    if (run)
        m_sprayTimer.start();
    else
        m_sprayTimer.stop();
}

bool CViewPaintTool::InputBlocked() const {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && (!m_view || !modal->isAncestorOf(m_view));
}

void CViewPaintTool::ShowMessageText(const QString& text) { ::ShowMessage(text, m_view); }

bool CViewPaintTool::PressOnInfoBox() const {
    // The vector controller sees the press first and tells whether the info box took it.
    return m_view && m_view->VectorTool() && m_view->VectorTool()->Tool().IsInfoBoxPress();
}

bool CViewPaintTool::CircleCursor(QCursor* cursor) const {
    const int size = m_handler->CircleSize();
    if (size <= 0 || size > CPaintToolHandler::kMaxCursorSide) return false;
    int side = 0;
    const std::vector<QPoint> points = CPaintToolHandler::CircleCursorPoints(size, &side);
    // A black circle with a white one just inside it shows on light and dark pixels alike;
    // everything else is transparent.
    QBitmap shape(side, side), mask(side, side);
    shape.fill(Qt::color0);
    mask.fill(Qt::color0);
    {
        QPainter ps(&shape), pm(&mask);
        const int c = side / 2;
        for (const QPoint& p : points) {
            ps.setPen(Qt::color1);
            ps.drawPoint(p);
            pm.setPen(Qt::color1);
            pm.drawPoint(p);
            // The inner ring: one pixel towards the centre, white (mask set, shape clear).
            const QPoint in(p.x() + (p.x() < c - 1 ? 1 : p.x() > c - 1 ? -1 : 0),
                            p.y() + (p.y() < c - 1 ? 1 : p.y() > c - 1 ? -1 : 0));
            pm.drawPoint(in);
        }
    }
    if (cursor) *cursor = QCursor(shape, mask, side / 2 - 1, side / 2 - 1);
    return true;
}
