/*
 * Lays a line edit over one cell of the document's info box and hands the typed text back to the
 * box. Open requires that the box is already editing that cell, closes earlier edits and fills the
 * new one from the cell. Enter, Esc and loss of focus all lead to Finish, which takes effect once
 * and ends with the widget deleting itself.
 */
#include "CInfoCellEdit.h"

#include "CScription.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "vectortool/CVectorTool.h"
#include "ImageManager.h"
#include "VectorPropLogic.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

// The document's info box while it edits the cell.
CScription* EditingBox(CTessaronDoc* doc, int cell) {
    // The cell must match too: an edit whose cell has been replaced by another gets null and so
    // cannot end the other's editing.
    CScription* box = doc ? doc->GetImageManager().m_pScription : nullptr;
    return box && box->IsEditing() && box->GetEditCell() == cell ? box : nullptr;
}

} // namespace

CInfoCellEdit::CInfoCellEdit(CTessaronView* view, int cell)
    : QLineEdit(view->viewport()), m_doc(view->GetDocument()), m_cell(cell) {
    setObjectName(QStringLiteral("InfoCellEdit"));
    setAttribute(Qt::WA_DeleteOnClose);
}

CInfoCellEdit* CInfoCellEdit::Open(CTessaronView* view, int cell, const QRect& windowRect) {
    CScription* box = view ? EditingBox(view->GetDocument(), cell) : nullptr;
    if (!box) return nullptr;
    // One edit at a time (an earlier one has lost the box's edit mode to this cell).
    for (CInfoCellEdit* old : view->viewport()->findChildren<CInfoCellEdit*>()) {
        // For another cell Finish finds no matching box and just closes. For the same cell it
        // would end the edit mode that the new widget needs, so the old one is only marked done
        // and closed.
        if (old->m_cell != cell) {
            old->Finish(false);
        } else {
            // Set before close(), because losing the focus would otherwise commit the old text.
            old->m_done = true;
            old->close();
        }
    }
    auto* edit = new CInfoCellEdit(view, cell);
    const CScription::Cell& c = box->GetCell(cell);
    QFont font = FontBlockToQFont(c.font);
    // A cell 30 pixels high gives a 24 pixel font.
    font.setPixelSize(std::clamp(windowRect.height() - 6, 8, 48));
    edit->setFont(font);
    edit->setMaxLength(1024);
    edit->setText(QString::fromStdU16String(c.text));
    edit->setGeometry(windowRect.left() + 1, windowRect.top() + 1, std::max(40, windowRect.width() - 1),
                      std::clamp(windowRect.height() - 1, 20, 40));
    edit->show();
    edit->setFocus();
    edit->selectAll();
    return edit;
}

void CInfoCellEdit::Finish(bool commit) {
    if (m_done) return;
    // Set first: hiding the edit or moving the focus can call focusOutEvent, which calls
    // Finish(true) again.
    m_done = true;
    CTessaronDoc* doc = m_doc;
    if (CScription* box = EditingBox(doc, m_cell)) {
        CVectorTool* tool = doc->VectorTool();
        // The callback is installed just for the EndEdit call, so the captured tool pointer is not
        // kept beyond it.
        box->m_onCellEdited = [tool] {
            if (tool) tool->RecordInfoCellEdited();
        };
        box->EndEdit(commit, text().toStdU16String());
        box->m_onCellEdited = nullptr;
    }
    hide();
    if (QWidget* viewport = parentWidget(); viewport && viewport->isVisible()) {
        viewport->update();
        viewport->setFocus();
    }
    close();
}

void CInfoCellEdit::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: Finish(true); return;
    case Qt::Key_Escape: Finish(false); return;
    default: QLineEdit::keyPressEvent(e);
    }
}

void CInfoCellEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // A popup (the edit's own menu) takes the focus for a while; anything else ends the edit.
    if (e->reason() != Qt::PopupFocusReason) Finish(true);
}
