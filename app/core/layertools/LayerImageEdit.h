// Edits that replace the images of an image layer by one new image, recorded as one undo step
// whose record holds the layer's images before and the new image (the layer-image record:
// the layer index, then the images before as count, current index and image records, then the
// images after likewise). Shared by the crop (Enter and the crop dialog), the free transform and
// the geometry commands.
//
// The new image is always made before anything is recorded: when it cannot be made nothing
// changes and a message says why.
#pragma once

#include "layertools/ViewEditHost.h"

#include "PlxRaster.h"

#include <memory>

class CImageLayer;
class CRasterImage;

namespace layeredit {

inline constexpr int kStepFreeTransform = 56;
inline constexpr int kStepCrop = 59;
inline constexpr int kStrTargetHidden = 82;
inline constexpr int kStrMemoryNotEnough = 88;

// Records the step and puts `image` in place of every image of the layer at `index`: it becomes
// the current image, and the layer's centre and preview values follow it. A background layer
// (index 0) also gives the canvas its size, and with canvasGeo its georeferencing (recorded
// with the old one for undo). False (with a message, nothing changed) when the record cannot
// be built.
bool ReplaceLayerImages(IViewEditHost& host, CImageLayer& layer, int index, std::unique_ptr<CRasterImage> image,
                        int stepType, const GEODataStructure* canvasGeo = nullptr);

enum class CropResult {
    Cropped,  // the layer holds the cropped image
    Ended,    // nothing was cropped; the crop box is done with (not an image layer, or refused)
    Kept,     // nothing was cropped and the crop box stays (no visible active image layer)
};

// Crops the active image layer to a rectangle of canvas pixels (right and bottom exclusive, the
// corners in any order). The rectangle is clipped to the layer's current image; a rectangle that holds
// none of its pixels is refused with a message. A layer above the background keeps its place on
// the canvas; the background layer moves to the canvas origin and the canvas takes its size.
// The clipboard is not touched.
CropResult CropActiveLayer(IViewEditHost& host, const PlxRect& canvasRect);

// The message of a refused crop: the rectangle misses the layer.
QString CropOutsideMessage();

} // namespace layeredit
