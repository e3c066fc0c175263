// Free transform of the active raster layer with the view's transform box. Begin puts the box
// around the layer's current image; dragging its handles scales, its inside moves and outside it
// rotates, while the layer is drawn through the box's transform. Enter applies the transform
// (one new image, recorded as one undo step), Esc drops it.
#pragma once

#include "layertools/ViewEditHost.h"
#include "input/ViewInput.h"

#include "KAffine.h"
#include "PlxRaster.h"

class CImageLayer;
class CRasterImage;
class QPainter;

class CLayerTransformTool : public IViewInputHandler {
public:
    explicit CLayerTransformTool(IViewEditHost& host) : m_host(host) {}

    bool OnViewInput(const ViewInputEvent& event) override;
    bool HoverKeepsDocuments(const ViewInputEvent& event) const override;

    // Starts free-transform mode on the active layer (not the background, an image layer with
    // an image): the box around its current image, the layer flagged as being transformed, the
    // panels disabled. False when there is nothing to transform.
    bool Begin();
    // Enter: applies a pending transform; either way the mode ends. False when the new image
    // could not be made (message shown; the box stays so the user can change it).
    bool Apply();
    // Esc: drops the transform; the layer shows as it was.
    void Cancel();
    // The layer's preview follows the box: the image's pending transform, the layer's angle,
    // bounds and reference points.
    void UpdatePreview();
    void Paint(QPainter& p) const;

    // The transform of an image's own pixels (relative to its corner) that takes the image onto
    // the box; false when the box has collapsed.
    static bool ImageTransform(const CRectBoxFreeTransform& box, const PlxRect& place, KAffine& out);

private:
    CImageLayer* TransformLayer() const;
    CRasterImage* TransformImage() const;
    void EndMode();

    IViewEditHost& m_host;
};
