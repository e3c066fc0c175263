// The line-drawing tools: pencil (one pixel wide), paint brush (round pen of a width; also the
// eraser, drawn in the background colour) and pattern stamp (round pen whose ink is a small
// bitmap tiled over the canvas). A stroke is a polyline through the mouse points; a stroke of a
// single point draws nothing.
#pragma once

#include "PackedDib.h"
#include "PaintShape.h"

#include <QImage>
#include <cstddef>
#include <vector>

class CVGNPencil : public CPaintShape {
public:
    CVGNPencil(COLORREF colour, brushkit::CPoint*& clip, int count);
    ~CVGNPencil() override;

    // Grows the bounds by the point's box of 1 and appends the point.
    void AddPoint(brushkit::CPoint point);
    brushkit::CRect GetBoundingRect() override;
    void Draw(QPainter* pDC, const brushkit::CRect* pView, double zoom) override;

    const std::vector<brushkit::CPoint>& Points() const { return m_points; }

private:
    brushkit::CRect m_rcBounds;
    bool m_bHasBounds = false;
    std::vector<brushkit::CPoint> m_points;
    std::vector<QPoint> m_mapped; // reused by every Draw
};

class CVGNPaintBrush : public CPaintShape {
public:
    CVGNPaintBrush(int width, COLORREF colour, brushkit::CPoint*& clip, int count);
    ~CVGNPaintBrush() override;

    // Grows the bounds by the point's box of the width and appends the point.
    void AddPoint(brushkit::CPoint point);
    brushkit::CRect GetBoundingRect() override;
    brushkit::CRect GetBoundsRect() { return GetBoundingRect(); }
    void Draw(QPainter* pDC, const brushkit::CRect* pView, double zoom) override;

    int GetWidth() const { return m_nWidth; }

private:
    std::vector<brushkit::CPoint> m_points;
    int m_nWidth;
    brushkit::CRect m_rcBounds;
    bool m_bHasBounds = false;
    std::vector<QPoint> m_mapped;
};

class CVGNPatStamp : public CPaintShape {
public:
    // Takes over the pattern (a packed 24-bit bitmap of patternBytes bytes, allocated with
    // new uint8_t[]) and the clip polygon; both caller pointers become null. A pattern that is
    // not a complete packed 24-bit bitmap is freed and the stroke draws nothing.
    CVGNPatStamp(int width, void*& pattern, size_t patternBytes, brushkit::CPoint*& clip, int count);
    ~CVGNPatStamp() override;

    void AddPoint(brushkit::CPoint point);
    brushkit::CRect GetBoundingRect() override;
    void Draw(QPainter* pDC, const brushkit::CRect* pView, double zoom) override;

    bool HasPattern() const { return !m_pattern.isNull(); }

private:
    int m_nWidth;
    QImage m_pattern; // the ink, top-down
    std::vector<brushkit::CPoint> m_points;
    brushkit::CRect m_rcBounds;
    bool m_bHasBounds = false;
    std::vector<QPoint> m_mapped;
};
