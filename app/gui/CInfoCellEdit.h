// The in-place edit of a cell of the canvas info box: a line edit over the cell in the view's
// window. Enter or leaving the edit commits the text into the cell (the box then reports the
// edit to the view, which records it); Esc drops it. The edit deletes itself when it ends.
#pragma once

#include <QLineEdit>
#include <QPointer>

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

    QPointer<CTessaronView> m_view;
    int m_cell;
    bool m_done = false;
};
