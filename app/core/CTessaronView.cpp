/*
 * Links a view to its document and passes its initial update to the main frame, if there is one.
 */
#include "CTessaronView.h"

#include "CMainFrameBase.h"
#include "CTessaronDoc.h"

CTessaronView::CTessaronView(CTessaronDoc* doc, QWidget* parent)
    : QAbstractScrollArea(parent), m_pDocument(doc) {}

CTessaronView::~CTessaronView() = default;

void CTessaronView::OnInitialUpdate() {
    if (CMainFrameBase* frame = GetMainFrame())
        frame->OnViewInitialUpdate();
}
