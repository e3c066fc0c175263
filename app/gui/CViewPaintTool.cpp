#include "CViewPaintTool.h"

#include "CMessageDlg.h"
#include "CTessaronDoc.h"
#include "CTessaronView.h"
#include "CToolSettings.h"
#include "StringTable.h"

CViewPaintTool::CViewPaintTool(CTessaronView* view) : m_view(view), m_doc(view ? view->GetDocument() : nullptr) {
    m_handler = std::make_unique<CPaintToolHandler>(*this, CToolSettings::Program());
    if (m_view)
        m_view->SetOverlayPainter(kOverlayKey, [this](QPainter& p, const CTessaronView&) { m_handler->Paint(p); });
    // Choosing another tool ends the pending stroke: it is committed as drawn so far.
    m_toolChanged = QObject::connect(&CToolSettings::Program(), &CToolSettings::toolChanged,
                                     [this] { m_handler->FinishStroke(); });
}

CViewPaintTool::~CViewPaintTool() {
    QObject::disconnect(m_toolChanged);
    // The view is going with its document: a pending stroke is dropped, nothing is recorded.
    m_handler->DropStroke();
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
    const QImage shown = m_view->viewport()->grab(QRect(window, QSize(1, 1))).toImage();
    if (shown.isNull()) return false;
    *colour = shown.pixelColor(0, 0);
    return true;
}
