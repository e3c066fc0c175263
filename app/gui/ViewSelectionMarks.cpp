#include "ViewSelectionMarks.h"

#include "CVectorShape.h"

#include "CBezierVector.h"
#include "CShapeList.h"
#include "document/CTessaronDoc.h"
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
    PaintRegionOutlines(p, m, dc, view.RegionPhase());
}

void PaintRegionOutlines(QPainter& p, const CImageManager& m, PlxDrawContext dc, int phase) {
    dc.showPoints = false;
    dc.showSelection = false;
    dc.showRegionOutlines = true;
    // Marching ants: white dashes over the outline's own line, shifted by the timer's phase.
    QPen ants(Qt::white, 0.0, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    ants.setDashPattern({4.0, 4.0});
    ants.setDashOffset(phase);
    ants.setCosmetic(true);
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        const CQlvLayer* l = m.GetLayer(i);
        if (!l || l->m_bRemoved || !l->m_bVisible || !l->m_pShapeList || l->GetKind() != CQlvLayer::kImageLayer) continue;
        p.setOpacity(l->m_nOpacity / 255.0);
        for (CVectorShape* s : l->m_pShapeList->LiveShapes()) {
            if (s->GetKind() != CVectorShape::kPath) continue;
            const auto* path = static_cast<const CBezierVector*>(s);
            if (!path->m_bMarquee && !path->m_bRgnActive) continue;
            path->Draw(p, dc);
            const std::vector<QPoint> pts = path->GetRegionPoints();
            if (pts.size() < 2) continue;
            QPolygonF outline;
            outline.reserve(int(pts.size()));
            for (const QPoint& q : pts) outline << QPointF(q.x() * dc.zoom, q.y() * dc.zoom);
            p.save();
            p.setPen(ants);
            p.setBrush(Qt::NoBrush);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.drawPolygon(outline);
            p.restore();
        }
    }
}
