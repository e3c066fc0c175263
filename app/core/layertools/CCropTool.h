// The crop tool and the crop box of a view. A drag with the crop tool shows a rubber band; the
// release makes the crop box from it (image pixels) and puts the view in crop mode, in which the
// box's handles resize it and its inside moves it. Enter crops the active image layer to the box
// (LayerImageEdit's shared crop), Esc drops the box, and a new crop drag replaces it.
#pragma once

#include "layertools/ViewEditHost.h"
#include "input/ViewInput.h"

#include "PlxRaster.h"

#include <QPoint>
#include <QRect>

class QPainter;

class CCropTool : public IViewInputHandler {
public:
    static constexpr int kToolCrop = 22;

    explicit CCropTool(IViewEditHost& host) : m_host(host) {}

    bool OnViewInput(const ViewInputEvent& event) override;
    bool HoverKeepsDocuments(const ViewInputEvent& event) const override;

    // The rubber band (window points) and the box made from it.
    void BeginRubberBand(const QPoint& window);
    void TrackRubberBand(const QPoint& window);
    void EndRubberBand(const QPoint& window);
    bool IsRubberBanding() const { return m_bCropDrag; }
    QRect RubberBand() const;
    // Enter in crop mode; Esc in crop mode.
    void Apply();
    void Drop();
    // The crop rectangle the box stands for: (first corner, third corner) truncated.
    PlxRect CropRect() const;
    // Draws the rubber band or the crop box, whichever shows, over the view.
    void Paint(QPainter& p) const;

private:
    bool ImageLayerActive() const;

    IViewEditHost& m_host;
    bool m_bCropDrag = false;
    QPoint m_ptAnchor;
    QPoint m_ptRubber;
};
