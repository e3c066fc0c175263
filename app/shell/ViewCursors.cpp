#include "ViewCursors.h"

#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "layertools/CViewLayerTools.h"
#include "CViewPaintTool.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "ToolPictures.h"
#include "input/ViewModes.h"
#include "CGeometryCommands.h"

namespace {
constexpr int kControlPointCursor = 551;
} // namespace

QCursor ViewCursorFor(const CTessaronView* view, const CToolSettings& tools) {
    // In control-point mode clicks place points: the cross-hair circle shows, whatever the tool.
    if (view && view->Geometry() && view->Geometry()->m_bCtrlPointMode)
        return toolpictures::CursorPicture(kControlPointCursor);
    viewcursor::Context context;
    context.toolCode = tools.ToolCode();
    if (view && view->GetDocument()) {
        CImageManager& m = view->GetDocument()->GetImageManager();
        context.vectorLayer = m.GetActiveLayerType() == CQlvLayer::kVectorLayer;
        if (CImageLayer* layer = m.GetHideActImgLayer())
            if (layer->GetRasterCount() > 0 && layer->m_rasterImages.front())
                context.falseColourRaster = layer->m_rasterImages.front()->m_nColorKind == CRasterImage::kFalseColor;
    }
    int cursorId = tools.CursorId();
    if (view) {
        const QPoint at = view->viewport()->mapFromGlobal(QCursor::pos());
        const int boxCursor = view->LayerTools().BoxCursorId(at);
        if (boxCursor >= 0)
            cursorId = boxCursor;
    }
    const int picture = viewcursor::PictureFor(cursorId, context);
    // The paint tools' own cursor is the circle the stroke covers; where the circle is larger than
    // a cursor may be, the view draws it and the thin cross shows its centre.
    if (picture == viewcursor::kPaintDriver) {
        QCursor circle;
        if (view && view->PaintTool() && view->PaintTool()->CircleCursor(&circle)) return circle;
        return toolpictures::CursorPicture(234);
    }
    return toolpictures::CursorPicture(picture);
}

void InstallViewCursors(bool install) {
    if (!install) {
        CTessaronView::SetCursorProvider({});
        return;
    }
    CTessaronView::SetCursorProvider([](const CTessaronView& view) -> std::optional<QCursor> {
        return ViewCursorFor(&view, CToolSettings::Program());
    });
}
