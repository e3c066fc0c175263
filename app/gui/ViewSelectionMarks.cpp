#include "ViewSelectionMarks.h"

#include "CShapeList.h"
#include "CTessaronDoc.h"
#include "CTessaronView.h"
#include "CVectorShape.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include <QPainter>

void PaintSelectionMarks(QPainter& p, const CTessaronView& view) {
    CTessaronDoc* doc = view.GetDocument();
    const double zoom = view.GetZoom();
    if (!doc || !(zoom > 0) || !std::isfinite(zoom)) return;
    CImageManager& m = doc->GetImageManager();
    const QPoint shift = view.ScrollPosition() + view.ComputeDrawOrigin();
    const QSize client = view.ClientSize();
    PlxDrawContext dc;
    dc.zoom = zoom;
    // The window in image pixels, grown by the size of a mark.
    dc.visible = QRectF((shift.x() - 10) / zoom, (shift.y() - 10) / zoom, (client.width() + 20) / zoom,
                        (client.height() + 20) / zoom);
    p.setClipRect(QRect(QPoint(0, 0), view.ScrollSizes()).translated(-shift), Qt::IntersectClip);
    p.translate(-shift);
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        const CQlvLayer* l = m.GetLayer(i);
        if (!l || l->m_bRemoved || !l->m_bVisible || !l->m_pShapeList) continue;
        p.setOpacity(l->m_nOpacity / 255.0);
        l->m_pShapeList->DrawMarks(p, dc);
    }
}
