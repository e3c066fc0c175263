// The paint-stroke driver of a document view, joined to the view widget: the view's mapping,
// its preview overlay, repaints and message box. The view feeds it input at its paint stage.
#pragma once

#include "painttool/CPaintToolHandler.h"

#include <QCursor>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class CTessaronDoc;
class CTessaronView;

class CViewPaintTool : public IPaintToolHost {
public:
    explicit CViewPaintTool(CTessaronView* view);
    ~CViewPaintTool() override;
    CViewPaintTool(const CViewPaintTool&) = delete;
    CViewPaintTool& operator=(const CViewPaintTool&) = delete;

    CPaintToolHandler& Handler() { return *m_handler; }

    // IPaintToolHost
    CTessaronDoc* Document() override { return m_doc.data(); }
    double Zoom() const override;
    QPoint ViewOrigin() const override;
    QSize ClientSize() const override;
    void InvalidatePreview(const QRect& window) override;
    void ShowMessage(int stringId) override;
    bool ShownColour(const QPoint& window, QColor* colour) override;
    void SetSprayTimer(bool run) override;
    bool InputBlocked() const override;
    void ShowMessageText(const QString& text) override;
    bool PressOnInfoBox() const override;

    // The circle cursor of the current paint tool at the view's zoom; false when the tool has no
    // circle or the circle is larger than a cursor may be (the view then draws it).
    bool CircleCursor(QCursor* cursor) const;
    // The pixel airbrush's timer (for checks that it always stops).
    const QTimer& SprayTimer() const { return m_sprayTimer; }

    // Key of the stroke preview among the view's overlays.
    static constexpr int kOverlayKey = 45;

private:
    CTessaronView* m_view;
    QPointer<CTessaronDoc> m_doc; // the document may close before its view
    std::unique_ptr<CPaintToolHandler> m_handler;
    QMetaObject::Connection m_toolChanged;
    QTimer m_sprayTimer;
};
