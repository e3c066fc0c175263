#include "ViewSelectionMarks.h"

#include "CVectorShape.h"

#include "CBezierVector.h"
#include "CShapeList.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "CVectorShape.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include "RasterImage.h"

#include <QPainter>

#include <utility>

void PaintSelectionMarks(QPainter& p, const CTessaronView& view) {
    CTessaronDoc* doc = view.GetDocument();
    const double zoom = view.GetZoom();
    if (!doc || !(zoom > 0) || !std::isfinite(zoom)) return;
    CImageManager& m = doc->GetImageManager();
    const QPoint shift = view.ScrollPosition() + view.ComputeDrawOrigin();
    const PlxDrawContext dc = SelectionMarksContext(view);
    p.setClipRect(QRect(QPoint(0, 0), view.ScrollSizes()).translated(-shift), Qt::IntersectClip);
    p.translate(-shift);
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        const CQlvLayer* l = m.GetLayer(i);
        if (!l || l->m_bRemoved || !l->m_bVisible || !l->m_pShapeList) continue;
        p.setOpacity(l->m_nOpacity / 255.0);
        // A vector layer's index is synced by the view's renders, which repaint the overlays
        // when the shapes showing marks changed: only those are visited.
        if (l->GetKind() == CQlvLayer::kVectorLayer)
            l->m_pShapeList->DrawSyncedMarks(p, dc);
        else
            l->m_pShapeList->DrawMarks(p, dc);
    }
    PaintRegionOutlines(p, m, dc, view.RegionPhase());
    PaintControlPoints(p, m, zoom);
}

PlxDrawContext SelectionMarksContext(const CTessaronView& view) {
    const double zoom = view.GetZoom();
    const QPoint shift = view.ScrollPosition() + view.ComputeDrawOrigin();
    const QSize client = view.ClientSize();
    PlxDrawContext dc;
    dc.zoom = zoom;
    dc.visible = QRectF((shift.x() - 10) / zoom, (shift.y() - 10) / zoom, (client.width() + 20) / zoom,
                        (client.height() + 20) / zoom);
    return dc;
}

void PaintControlPoints(QPainter& p, CImageManager& m, double zoom) {
    // A red ring with a cross and the point's number, the same size at every zoom, for every
    // control point of a visible image layer that shows its points. The points are kept in
    // the pixels of the layer's current image.
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.save();
    p.setOpacity(1.0);
    p.setFont(font);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        auto* layer = dynamic_cast<CImageLayer*>(m.GetLayer(i));
        if (!layer || layer->m_bRemoved || !layer->m_bVisible || !layer->m_bShowPoints || !layer->m_pCurRaster) continue;
        const PlxRect place = layer->m_pCurRaster->GetImageRect();
        for (int k = 0; k < layer->GetCtrlPointCount(); ++k) {
            const PlxPoint* q = layer->GetCtrlPoint(k);
            if (!q) continue;
            const QPointF c((q->x + place.left + 0.5) * zoom, (q->y + place.top + 0.5) * zoom);
            for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 3.0}, std::pair{QColor(Qt::red), 1.5}}) {
                p.setPen(QPen(colour, width));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(c, 6.0, 6.0);
                p.drawLine(c - QPointF(9, 0), c + QPointF(9, 0));
                p.drawLine(c - QPointF(0, 9), c + QPointF(0, 9));
            }
            p.setPen(Qt::red);
            p.drawText(c + QPointF(8, -8), QString::number(k + 1));
        }
    }
    p.restore();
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
    // Only the active image layer shows its selection (its region state, given at every change of
    // the active layer); the selections of the others wait until they are active again.
    for (int i = 0; i < m.GetLayerCount(); ++i) {
        const CQlvLayer* l = m.GetLayer(i);
        if (!l || l->m_bRemoved || !l->m_bVisible || !l->m_pShapeList || l->GetKind() != CQlvLayer::kImageLayer) continue;
        if (i != m.m_nActiveLayer) continue;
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
