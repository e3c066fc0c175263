// The in-place edit of a cell of the canvas info box: a line edit over the cell in the view's
// window. Enter or leaving the edit commits the text into the cell (the box then reports the
// edit, and the document's vector-editing controller records it); Esc drops it. The edit deletes
// itself when it ends. It reaches the document, not the view, so that it may end while the view
// is being closed (then the controller is gone and nothing is recorded).
#pragma once

#include <QLineEdit>
#include <QPointer>

#include "document/CTessaronDoc.h"

class CTessaronDoc;
class CTessaronView;

class CInfoCellEdit : public QLineEdit {
    Q_OBJECT
public:
    // Opens over a window rectangle of the view for the cell the document's info box edits.
    static CInfoCellEdit* Open(CTessaronView* view, int cell, const QRect& windowRect);
    int Cell() const { return m_cell; }
    // Ends the edit: with commit the text becomes the cell's.
    void Finish(bool commit);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    CInfoCellEdit(CTessaronView* view, int cell);

    QPointer<CTessaronDoc> m_doc;
    int m_cell;
    bool m_done = false;
};
