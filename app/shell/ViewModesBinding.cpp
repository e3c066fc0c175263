/*
 * Puts a view's hand and zoom modes into its input chain and answers their questions from the
 * view. Attach finds or makes the one binding a view holds; its constructor links the modes in
 * front of the handler already there. From then on the modes call back through the host methods,
 * which pass straight to the view and keep no state of their own.
 */
#include "ViewModesBinding.h"

#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"


CViewModesBinding::CViewModesBinding(CTessaronView* view, CToolSettings& tools)
    : QObject(view), m_view(view), m_modes(*this, tools) {
    setObjectName(QStringLiteral("ViewModes"));
    // The stage's present handler must be read before the next line replaces it; in the other
    // order the modes would get themselves as their next handler.
    m_modes.SetNextHandler(view->InputChain().Handler(ViewInputStage::ViewModes));
    view->SetInputHandler(ViewInputStage::ViewModes, &m_modes);
}

CViewModesBinding::~CViewModesBinding() = default;

CViewModesBinding* CViewModesBinding::Attach(CTessaronView* view, CToolSettings& tools) {
    if (!view)
        return nullptr;
    // A second call for the same view returns the first binding, and its tools argument is then
    // ignored.
    if (auto* existing = view->findChild<CViewModesBinding*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new CViewModesBinding(view, tools);
}

bool CViewModesBinding::HasDocument() const {
    return m_view->GetDocument() != nullptr;
}

QPoint CViewModesBinding::ScrollPosition() const {
    return m_view->ScrollPosition();
}

void CViewModesBinding::SetScrollPosition(const QPoint& position) {
    m_view->ScrollToPosition(position);
    m_view->viewport()->update();
}

double CViewModesBinding::Zoom() const {
    return m_view->GetZoom();
}

QSize CViewModesBinding::CanvasSize() const {
    CTessaronDoc* doc = m_view->GetDocument();
    // Without a document the result is a default QSize, which Qt treats as invalid (-1 by -1), not
    // as 0 by 0.
    return doc ? QSize(doc->CanvasWidth(), doc->CanvasHeight()) : QSize();
}

QSize CViewModesBinding::ClientSize() const {
    return m_view->ClientSize();
}

void CViewModesBinding::SetZoomAndScroll(double zoom, const QPoint& scroll) {
    // The view's zoom (slider, scroll sizes, repaint), then the scroll position of the clicked
    // point; the scroll bars keep narrow axes at 0.
    m_view->SetZoom(zoom);
    // Negative parts are cut to 0 for each axis alone: (-40, 120) scrolls to (0, 120).
    m_view->ScrollToPosition(QPoint(std::max(0, scroll.x()), std::max(0, scroll.y())));
    m_view->viewport()->update();
}
