#include "ViewCursors.h"

#include "CTessaronDoc.h"
#include "CTessaronView.h"
#include "CToolSettings.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "ToolPictures.h"
#include "ViewModes.h"

QCursor ViewCursorFor(const CTessaronView* view, const CToolSettings& tools) {
    viewcursor::Context context;
    context.toolCode = tools.ToolCode();
    if (view && view->GetDocument()) {
        CImageManager& m = view->GetDocument()->GetImageManager();
        context.vectorLayer = m.GetActiveLayerType() == CQlvLayer::kVectorLayer;
        if (CImageLayer* layer = m.GetHideActImgLayer())
            if (layer->GetRasterCount() > 0 && layer->m_rasterImages.front())
                context.falseColourRaster = layer->m_rasterImages.front()->m_nColorKind == CRasterImage::kFalseColor;
    }
    const int picture = viewcursor::PictureFor(tools.CursorId(), context);
    // The paint tools' own cursor comes with the paint-stroke driver; until it gives one, the
    // thin cross shows where the stroke lands.
    return toolpictures::CursorPicture(picture == viewcursor::kPaintDriver ? 234 : picture);
}

void ApplyViewCursor(CTessaronView* view, const CToolSettings& tools) {
    if (view)
        view->viewport()->setCursor(ViewCursorFor(view, tools));
}
