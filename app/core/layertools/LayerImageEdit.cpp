/*
 * Swaps the images of a layer for one new picture as an undoable step, and builds the crop of the
 * active layer on that. A crop clips the box to the image, cuts the part out through a temporary
 * file, places it and passes it to ReplaceLayerImages. Layer index 0 is the background: its
 * picture also sets the canvas size and, when given, the canvas georeferencing. The undo record
 * must be complete before anything in the layer changes.
 */
#include "layertools/LayerImageEdit.h"

#include "undo/CUndoStepRaster.h"
#include "undo/CUndoStepRecord.h"
#include "common/StringTable.h"

#include "ImageManager.h"
#include "PixelRegion.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace layeredit {

namespace {

// Scales each coordinate and truncates toward zero, so (15, -7) at zoom 0.5 gives (7, -3). The
// clamp to 1e9 keeps the cast within int range, and a result that is not finite becomes 0.
PlxPoint Zoomed(PlxPoint p, double zoom) {
    auto z = [zoom](int v) {
        const double d = v * zoom;
        return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1e9, 1e9)) : 0;
    };
    return PlxPoint{z(p.x), z(p.y)};
}

// The georeferencing of a part cut out of an image that covered `old` (canvas pixels): the same
// record with its map corner moved by the offset of the part inside the old image.
GEODataStructure CroppedGeo(GEODataStructure g, const PlxRect& old, const PlxRect& part) {
    // A record without georeferencing passes through unchanged.
    if (!g.IsGeoreferenced())
        return g;
    const double dx = double(part.left - old.left) * g.m_dPixelWidth;
    const double dy = double(part.top - old.top) * g.m_dPixelHeight;
    g.m_dULX += dx;
    // Map y falls as pixel rows go down, hence the minus. With 0.5 units per pixel, a part
    // starting 20 pixels right of and below the old corner moves (1000, 2000) to (1010, 1990); if
    // it is 100 pixels wide, its right edge is 1060.
    g.m_dULY -= dy;
    g.m_dLeft = g.m_dULX;
    g.m_dTop = g.m_dULY;
    g.m_dRight = g.m_dLeft + double(part.Width()) * g.m_dPixelWidth;
    g.m_dBottom = g.m_dTop - double(part.Height()) * g.m_dPixelHeight;
    return g;
}

} // namespace

// Takes ownership of the image; on a false return it is destroyed and the layer and canvas stay as
// they were. canvasGeo counts only for index 0.
bool ReplaceLayerImages(IViewEditHost& host, CImageLayer& layer, int index, std::unique_ptr<CRasterImage> image,
                        int stepType, const GEODataStructure* canvasGeo) {
    CImageManager* mgr = host.Manager();
    if (!mgr || !image)
        return false;
    // Any waiting free transform is cleared before the undo record takes in the new image.
    image->m_bFreeTransPending = false;
    image->m_freeTrans.Reset();
    CUndoStepRecord rec;
    rec.PutI32(index);
    if (!CUndoList::SaveLayerReplacement(rec, &layer, image.get())) {
        host.Message(kStrMemoryNotEnough);
        return false;
    }
    if (canvasGeo && index == 0) {
        // Needs the old georeferencing still in mgr->m_geo, so it must run before the assignment
        // further down.
        CUndoList::SaveCanvasGeo(rec, mgr->m_geo, *canvasGeo);
        if (!rec.Ok()) {
            host.Message(kStrMemoryNotEnough);
            return false;
        }
    }
    host.RecordStep(stepType, rec);
    // Every early return lies above this line, because from here the unique_ptr no longer frees
    // the picture.
    CRasterImage* img = image.release();
    img->m_ptZoomCenter = Zoomed(img->m_ptCenter, host.Zoom());
    layer.DeleteAllRasImg();
    layer.AddRasterImage(img);
    layer.m_pCurRaster = img;
    // The layer repeats its current image's placement, so these copies must follow the zoomed
    // centre computed above.
    layer.m_ptCenter = img->m_ptCenter;
    layer.m_ptZoomCenter = img->m_ptZoomCenter;
    layer.m_previewPt1 = img->m_previewPt1;
    layer.m_previewPt2 = img->m_previewPt2;
    layer.m_nPreviewAngle = 0;
    layer.m_previewRect = img->GetImageRect();
    if (index == 0) {
        if (canvasGeo)
            mgr->m_geo = *canvasGeo;
        mgr->m_head.m_nImageWidth = img->m_nWidth;
        mgr->m_head.m_nImageHeight = img->m_nHeight;
        mgr->SetCanvasSize(img->m_nWidth, img->m_nHeight, 2835);
        // Called only once the georeferencing and the new size are in place.
        host.CanvasChanged();
    }
    host.SetModified();
    host.InvalidateAll();
    return true;
}

QString CropOutsideMessage() {
    return GetLanguage() == 0 ? QString::fromUtf16(u"裁剪框不在图层上，未裁剪。")
                              : QStringLiteral("The crop box lies outside the layer; nothing was cropped.");
}

CropResult CropActiveLayer(IViewEditHost& host, const PlxRect& r) {
    CImageManager* mgr = host.Manager();
    if (!mgr || mgr->GetActiveLayerType() != CQlvLayer::kImageLayer)
        return CropResult::Ended;
    CImageLayer* layer = mgr->GetActiveImageLayer();
    CRasterImage* src = mgr->GetBackRasterImageInActiveLayer();
    if (!layer || !src) {
        // The only exit that returns Kept; an empty overlap and a failed cut both return Ended.
        host.Message(kStrTargetHidden);
        return CropResult::Kept;
    }
    // The box may have been dragged in any direction, so its sides are sorted first: (80, 60, 20,
    // 10) becomes (20, 10, 80, 60), and an image covering (0, 0, 50, 50) trims that to (20, 10,
    // 50, 50).
    const PlxRect part = PlxRect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                                 std::max(r.top, r.bottom)}
                             .Intersected(src->GetImageRect());
    if (part.IsEmpty()) {
        host.MessageText(CropOutsideMessage());
        return CropResult::Ended;
    }
    host.BeginWaitCursor();
    // The cut goes through a private file, never through the clipboard.
    QTemporaryFile file(mgr->GetTmpFolder().isEmpty() ? QStringLiteral("crop") : mgr->GetTmpFolder() + "/crop");
    std::unique_ptr<CRasterImage> cut;
    if (file.open()) {
        // Opening gives the temporary file its name; the manager then writes and reads it by that
        // name. The file object must outlive both calls, since its destructor removes the file.
        file.close();
        const CPixelRegion region = CPixelRegion::FromRect(part.left, part.top, part.right, part.bottom);
        if (mgr->DrawActiveLayerToClipBoard(&region, 0, file.fileName()))
            cut.reset(mgr->FromClipboardToRasterIamge(file.fileName(), mgr->GetTmpFileObJ()));
    }
    host.EndWaitCursor();
    if (!cut) {
        host.MessageText(mgr->GetLastError().isEmpty() ? QString::fromUtf16(GetString(kStrMemoryNotEnough))
                                                        : mgr->GetLastError());
        return CropResult::Ended;
    }
    // Reads src while it still exists: the replacement below deletes the layer's images.
    cut->m_geo = CroppedGeo(src->m_geo, src->GetImageRect(), part);
    const int index = mgr->m_nActiveLayer;
    // The background's crop moves the canvas origin to the part's corner: the canvas's map
    // corner moves with it, so the coordinates and a saved file keep the ground under each pixel.
    const GEODataStructure canvasGeo = CroppedGeo(mgr->m_geo, PlxRect{0, 0, mgr->m_nCanvasWidth, mgr->m_nCanvasHeight}, part);
    // A cropped background moves to the canvas origin, while another layer's part stays where it
    // was on the canvas.
    if (index == 0)
        cut->SetImageRect(PlxRect{0, 0, cut->m_nWidth, cut->m_nHeight});
    else
        cut->SetImageRect(part);
    return ReplaceLayerImages(host, *layer, index, std::move(cut), kStepCrop, index == 0 ? &canvasGeo : nullptr)
               ? CropResult::Cropped
               : CropResult::Ended;
}

} // namespace layeredit
