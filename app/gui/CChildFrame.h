// The child window of one document inside the main frame's document area: it owns the view and
// the document, and closing it closes the document.
#pragma once

#include <QMdiSubWindow>
#include <QPointer>

class CTessaronDoc;
class CTessaronView;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // Takes ownership of the document and shows the view as its widget.
    CChildFrame(CTessaronDoc* doc, CTessaronView* view, QWidget* parent = nullptr);
    ~CChildFrame() override;

    CTessaronDoc* GetActiveDocument() const;
    CTessaronView* GetActiveView() const;
    // Closes the frame without asking the document (the program is ending).
    void ForceClose();

signals:
    void aboutToClose(CChildFrame* frame);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<CTessaronDoc> m_doc;
    QPointer<CTessaronView> m_view;
    bool m_closing = false;
    bool m_bForce = false;
};
