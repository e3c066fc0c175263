// The view of a document inside its child frame. The drawing, zoom and input of the view are
// added by the view code; this holds its link to the document and its command routing.
#pragma once

#include "CommandRegistry.h"

#include <QAbstractScrollArea>

class CTessaronDoc;

class CTessaronView : public QAbstractScrollArea, public CCommandTarget {
    Q_OBJECT
public:
    explicit CTessaronView(CTessaronDoc* doc, QWidget* parent = nullptr);
    ~CTessaronView() override;

    CTessaronDoc* GetDocument() const { return m_pDocument; }
    // Called once after the view is placed in its frame and the document is read or created.
    virtual void OnInitialUpdate();
    // While the view is in its free-transform mode the main frame keeps the panels disabled.
    virtual bool IsInTransformMode() const { return false; }

protected:
    CTessaronDoc* m_pDocument;
};
