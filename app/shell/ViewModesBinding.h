// Gives a document view its own modes (the hand and zoom tools, CViewModes): the view is their
// host through its public operations, and the modes take the first stage of the view's input
// chain, ahead of the layer move tool that shares the stage. The binding is a child of the view
// and goes with it.
#pragma once

#include "input/ViewModes.h"

#include <QObject>

class CTessaronView;
class CToolSettings;

class CViewModesBinding : public QObject, public IViewModesHost {
    Q_OBJECT
public:
    CViewModesBinding(CTessaronView* view, CToolSettings& tools);
    ~CViewModesBinding() override;

    // The binding of a view, made on first use.
    static CViewModesBinding* Attach(CTessaronView* view, CToolSettings& tools);
    CViewModes& Modes() { return m_modes; }

    bool HasDocument() const override;
    QPoint ScrollPosition() const override;
    void SetScrollPosition(const QPoint& position) override;
    double Zoom() const override;
    QSize CanvasSize() const override;
    QSize ClientSize() const override;
    void SetZoomAndScroll(double zoom, const QPoint& scroll) override;

private:
    CTessaronView* m_view;
    CViewModes m_modes;
};
