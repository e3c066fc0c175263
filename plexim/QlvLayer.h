// Layers of a canvas: CQlvLayer is the common part (name, kind, opacity, flags, region path,
// live paint strokes); CImageLayer (kind 0) holds raster images; CVectorLayer (kind 1) holds
// vector shapes. The layer owns its shape list and frees it, reads and writes it as the layer
// body and bounds it directly. Drawing of shapes and paint strokes and the region outline go
// through the hooks below, which start-up connects; an unset drawing hook draws nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QPoint>
#include <QRectF>
#include <QString>

#include "PlxRaster.h"

class CBezierVector;
class CPaintShape;
class CRasterImage;
class CShapeList;
class CVectorLayer;
class QPainter;

class CQlvLayer {
public:
    enum Kind { kImageLayer = 0, kVectorLayer = 1 };

    explicit CQlvLayer(int kind);
    virtual ~CQlvLayer();
    CQlvLayer(const CQlvLayer&) = delete;
    CQlvLayer& operator=(const CQlvLayer&) = delete;

    int GetKind() const { return m_nKind; }
    bool IsLive() const { return !m_bRemoved; }
    // Draws the layer's content, then its live paint strokes and its shapes. `visible` is in
    // zoomed canvas coordinates.
    virtual void Draw(QPainter& p, const QRectF& visible, double zoom);
    // Zoomed canvas pixels that Draw surely paints with opaque pixels at this zoom, whatever was
    // under them (empty when it may leave any pixel showing through).
    virtual QRect OpaqueCover(double /*zoom*/) const { return QRect(); }
    // Bounds of the layer's content in canvas pixels (empty when none).
    virtual PlxRect GetContentRect() const { return PlxRect{}; }

    // Region (selection) path.
    int GetRegionType() const { return m_nRegionType; }
    void SetRegionState(int state) { m_nRegionState = state; }
    int GetRegionState() const { return m_nRegionState; }
    void MarkRgnDeleted();
    // Points of the current region path (image pixels, the path flattened); their count, 0
    // without a region.
    int GetRegionPoints(std::vector<LFPOINT>& points) const;
    // Redraws the animated outline of the region (one step of its marching pattern).
    void OnDrawRgnTimer(QPainter& p, const QPoint& drawOrigin);

    // Live paint strokes drawn over the layer (not owned: the stroke driver owns them).
    void AddPaintShape(CPaintShape* s) { if (s) m_paintShapes.push_back(s); }
    void RemovePaintShape(CPaintShape* s);
    void SetPTToolsUnvisible() { m_paintShapes.clear(); }

    QString m_strName;
    int m_nKind;
    int m_nOpacity = 255;
    bool m_bVisible = true;
    bool m_bRemoved = false;
    bool m_bLocked = false;
    bool m_bInTransform = false;
    bool m_bShowPoints = false;
    PlxId m_id = 0;

    CShapeList* m_pShapeList = nullptr;      // the layer's shapes, owned
    CBezierVector* m_pRegionPath = nullptr;  // current region path (also listed in the shapes)
    int m_nRegionType = 0;
    int m_nRegionState = 0;
    std::vector<CPaintShape*> m_paintShapes;

    // Hooks set by the shape and stroke modules.
    static std::function<void(CQlvLayer&, QPainter&, const QRectF&, double)> s_drawShapes;
    static std::function<void(CPaintShape*, QPainter&, const QRectF&, double)> s_drawPaintShape;
    // When set, gives the region's points in place of the path's own flattened points.
    static std::function<int(const CBezierVector*, std::vector<LFPOINT>&)> s_pathPoints;
    static std::function<void(const CBezierVector*, QPainter&, const QPoint&, int)> s_drawOutline;

    int m_nOutlinePhase = 0; // step of the animated region outline
};

class CImageLayer : public CQlvLayer {
public:
    CImageLayer();
    ~CImageLayer() override;

    void Draw(QPainter& p, const QRectF& visible, double zoom) override;
    QRect OpaqueCover(double zoom) const override;
    PlxRect GetContentRect() const override;

    // Appends the image (owned from now on) and makes it the current image.
    int AddRasterImage(CRasterImage* img);
    CRasterImage* GetRasterImage(int i) const;
    int GetRasterCount() const { return static_cast<int>(m_rasterImages.size()); }
    // Deletes every raster image and empties the list.
    void DeleteAllRasImg();
    // Empties the list without deleting the images (the caller keeps them).
    void EmptyRasImgList();

    // Control points (image pixels relative to the raster's corner).
    void AppendCtrlPoint(PlxPoint p) { m_ctrlPoints.push_back(p); }
    bool RemoveLastCtrlPoint();
    int GetCtrlPointCount() const { return static_cast<int>(m_ctrlPoints.size()); }
    PlxPoint* GetCtrlPoint(int i);

    std::vector<CRasterImage*> m_rasterImages;
    CRasterImage* m_pCurRaster = nullptr;
    PlxPoint m_ptCenter;
    PlxPoint m_ptZoomCenter;
    // Preview of a pending transform.
    int m_nPreviewAngle = 0;
    PlxRect m_previewRect;
    PlxPoint m_previewPt1, m_previewPt2;
    std::vector<PlxPoint> m_ctrlPoints;
};

class CVectorLayer : public CQlvLayer {
public:
    CVectorLayer();
    ~CVectorLayer() override;

    PlxRect GetContentRect() const override;

    QString m_strVersion;

    // Layer body inside the document file (the format of VectorBody.h): WriteBody appends the
    // body of the live shapes; ReadBody consumes exactly `size` bytes and, when they are a valid
    // body, appends its shapes to the layer; otherwise it adds nothing and returns false.
    void WriteBody(std::vector<uint8_t>& out) const;
    bool ReadBody(const uint8_t* data, size_t size);
};
