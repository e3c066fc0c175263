#include "CChildFrame.h"

#include "document/CTessaronDoc.h"
#include "CTessaronView.h"

#include <QCloseEvent>

CChildFrame::CChildFrame(CTessaronDoc* doc, CTessaronView* view, QWidget* parent)
    : QMdiSubWindow(parent), m_doc(doc), m_view(view) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The document window's frame (title bar, borders) shows its hover as Qt does, and its
    // timers are Qt's (repainting the frame after a resize).
    CTessaronView::MarkHoverOnly(this);
    CTessaronView::MarkRepaintOnlyTimers(this);
    if (doc)
        doc->setParent(this);
    if (view)
        setWidget(view);
}

CChildFrame::~CChildFrame() = default;

CTessaronDoc* CChildFrame::GetActiveDocument() const {
    return m_doc.data();
}

CTessaronView* CChildFrame::GetActiveView() const {
    return m_view.data();
}

void CChildFrame::ForceClose() {
    m_bForce = true;
    close();
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    if (!m_closing && !m_bForce && m_doc && !m_doc->CanCloseFrame()) {
        event->ignore();
        return;
    }
    if (!m_closing) {
        m_closing = true;
        emit aboutToClose(this);
        if (m_doc)
            m_doc->OnCloseDocument();
    }
    QMdiSubWindow::closeEvent(event);
}
