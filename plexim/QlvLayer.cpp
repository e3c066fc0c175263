/*
 * Keeps the contents of a layer and draws them in a fixed order: raster images at the bottom, then
 * paint shapes, then the shape list. Shape drawing, path points and the selection outline go
 * through static hooks shared by all layers, and drawing whose hook is unset is skipped. Image
 * layers own their images, while the selection outline and the paint shapes are merely referred to
 * and are not deleted here.
 */
#include "QlvLayer.h"

#include <algorithm>

#include <QPainter>

#include "CBezierVector.h"
#include "CShapeList.h"
#include "RasterImage.h"

std::function<void(CQlvLayer&, QPainter&, const QRectF&, double)> CQlvLayer::s_drawShapes;
std::function<void(CPaintShape*, QPainter&, const QRectF&, double)> CQlvLayer::s_drawPaintShape;
std::function<int(const CBezierVector*, std::vector<LFPOINT>&)> CQlvLayer::s_pathPoints;
std::function<void(const CBezierVector*, QPainter&, const QPoint&, int)> CQlvLayer::s_drawOutline;

CQlvLayer::CQlvLayer(int kind) : m_nKind(kind) {}

// The shape list is owned and deleted; the selection path is just let go.
CQlvLayer::~CQlvLayer() {
    delete m_pShapeList;
    m_pShapeList = nullptr;
    m_pRegionPath = nullptr;
}

// The path object is flagged and released, not deleted, so others that still hold it can clear the
// flag again.
void CQlvLayer::MarkRgnDeleted() {
    if (m_pRegionPath) m_pRegionPath->SetRemoved(true);
    m_pRegionPath = nullptr;
    m_nRegionState = 0;
}

int CQlvLayer::GetRegionPoints(std::vector<LFPOINT>& points) const {
    points.clear();
    if (!m_pRegionPath) return 0;
    // The hook, when set, decides alone, even for a removed outline. The fallback below uses the
    // path's own points.
    if (s_pathPoints) return s_pathPoints(m_pRegionPath, points);
    // A removed outline (its selection undone or replaced) selects nothing.
    if (m_pRegionPath->IsRemoved()) return 0;
    for (const QPoint& q : m_pRegionPath->GetRegionPoints()) points.push_back(LFPOINT{double(q.x()), double(q.y())});
    return static_cast<int>(points.size());
}

void CQlvLayer::OnDrawRgnTimer(QPainter& p, const QPoint& drawOrigin) {
    if (!m_pRegionPath || !s_drawOutline) return;
    // Runs through 0 to 7 and starts again, so each call draws the outline one step further.
    m_nOutlinePhase = (m_nOutlinePhase + 1) % 8;
    s_drawOutline(m_pRegionPath, p, drawOrigin, m_nOutlinePhase);
}

void CQlvLayer::RemovePaintShape(CPaintShape* s) {
    m_paintShapes.erase(std::remove(m_paintShapes.begin(), m_paintShapes.end(), s), m_paintShapes.end());
}

void CQlvLayer::Draw(QPainter& p, const QRectF& visible, double zoom) {
    if (s_drawPaintShape)
        for (CPaintShape* s : m_paintShapes) {
            p.save();
            // setOpacity replaces the painter's value, hence the save and restore around each
            // shape. An opacity of 51 gives 0.2.
            p.setOpacity(m_nOpacity / 255.0);
            s_drawPaintShape(s, p, visible, zoom);
            p.restore();
        }
    if (s_drawShapes) {
        p.save();
        p.setOpacity(m_nOpacity / 255.0);
        s_drawShapes(*this, p, visible, zoom);
        p.restore();
    }
}

CImageLayer::CImageLayer() : CQlvLayer(kImageLayer) {}

CImageLayer::~CImageLayer() { DeleteAllRasImg(); }

void CImageLayer::Draw(QPainter& p, const QRectF& visible, double zoom) {
    for (CRasterImage* img : m_rasterImages)
        if (img) img->Draw(p, visible, zoom, m_nOpacity);
    CQlvLayer::Draw(p, visible, zoom);
}

QRect CImageLayer::OpaqueCover(double zoom) const {
    // The bottom image covers its own rectangle; the images and strokes over it change nothing
    // of that.
    if (m_nOpacity < 255) return QRect();
    for (const CRasterImage* img : m_rasterImages)
        if (img) return img->OpaqueCover(zoom);
    return QRect();
}

PlxRect CImageLayer::GetContentRect() const {
    PlxRect r;
    for (CRasterImage* img : m_rasterImages)
        if (img) r = r.United(img->GetImageRect());
    return r;
}

// Takes over the image, makes it current and copies its centres to the layer. A caller with its
// own centre must set it again afterwards.
int CImageLayer::AddRasterImage(CRasterImage* img) {
    if (!img) return -1;
    m_rasterImages.push_back(img);
    m_pCurRaster = img;
    m_ptCenter = img->m_ptCenter;
    m_ptZoomCenter = img->m_ptZoomCenter;
    return static_cast<int>(m_rasterImages.size()) - 1;
}

CRasterImage* CImageLayer::GetRasterImage(int i) const {
    return i >= 0 && i < GetRasterCount() ? m_rasterImages[size_t(i)] : nullptr;
}

void CImageLayer::DeleteAllRasImg() {
    for (CRasterImage* img : m_rasterImages) delete img;
    m_rasterImages.clear();
    m_pCurRaster = nullptr;
}

// Forgets the images without deleting them, for when they have another owner; DeleteAllRasImg
// frees them.
void CImageLayer::EmptyRasImgList() {
    m_rasterImages.clear();
    m_pCurRaster = nullptr;
}

bool CImageLayer::RemoveLastCtrlPoint() {
    if (m_ctrlPoints.empty()) return false;
    m_ctrlPoints.pop_back();
    return true;
}

PlxPoint* CImageLayer::GetCtrlPoint(int i) {
    // The pointer goes into the vector, so adding or removing points can make it invalid.
    return i >= 0 && i < GetCtrlPointCount() ? &m_ctrlPoints[size_t(i)] : nullptr;
}

CVectorLayer::CVectorLayer() : CQlvLayer(kVectorLayer) {}
CVectorLayer::~CVectorLayer() = default;

