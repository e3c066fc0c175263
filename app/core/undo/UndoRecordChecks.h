// Small checks shared by the handlers of the raster, layer, canvas and control-point steps.
#pragma once

#include "undo/CUndoStepRaster.h"
#include "undo/UndoDispatch.h"

#include "ImageManager.h"
#include "QlvLayer.h"

#include <algorithm>
#include <cstdint>

namespace undorec {

// A record that cannot be read as written stops its handler; the document is unchanged.
inline void Damaged(CUndoRasterTarget* t, const CUndoCall& call) {
    t->RecordDamaged(call.type);
}

// The image layer at a list index, or null (no such layer, or not an image layer).
inline CImageLayer* ImageLayerAt(CImageManager* mgr, int index) {
    CQlvLayer* l = mgr ? mgr->GetLayer(index) : nullptr;
    return l && l->GetKind() == CQlvLayer::kImageLayer ? static_cast<CImageLayer*>(l) : nullptr;
}

// Coordinates that records may carry: far beyond any canvas, yet far from overflowing.
inline bool CoordOk(int64_t v) {
    return PlxCoordOk(v);
}

} // namespace undorec
