// The gradient: fills the whole clip polygon (the selection, or the image rectangle the caller
// passes when there is none) with a two-colour gradient from a start point to an end point:
// linear, reflected, radial or diamond. The geometry becomes a small mesh of Gouraud-shaded
// triangles; the areas beyond the gradient's ends are filled flat.
#pragma once

#include "MeshFill.h"
#include "PaintShape.h"

#include <vector>

class CVGNGradient : public CPaintShape {
public:
    // style 0 linear, 1 reflected, 2 radial, 3 diamond. A linear gradient whose end lies left of
    // its start is built with the points and colours exchanged, so that it runs left to right.
    CVGNGradient(int style, brushkit::CPoint from, brushkit::CPoint to, brushkit::CPoint*& clip, int count,
                 COLORREF colour1, COLORREF colour2);
    ~CVGNGradient() override;

    // Builds the mesh; call once before Draw. Coinciding end points or an unknown style build
    // nothing, and the gradient then draws nothing.
    void FinishGradient();

    brushkit::CRect GetBoundingRect() override;
    void Draw(QPainter* pDC, const brushkit::CRect* pView, double zoom) override;

    static uint16_t R16(COLORREF c) { return static_cast<uint16_t>((c & 0xFF) << 8); }
    static uint16_t G16(COLORREF c) { return static_cast<uint16_t>(c & 0xFF00); }
    static uint16_t B16(COLORREF c) { return static_cast<uint16_t>(((c >> 16) & 0xFF) << 8); }

    const std::vector<brushkit::CMeshVertex>& Vertices() const { return m_vertices; }
    const std::vector<brushkit::CMeshTriangle>& Triangles() const { return m_triangles; }
    brushkit::CPoint From() const { return m_ptFrom; }
    brushkit::CPoint To() const { return m_ptTo; }

private:
    bool Across() const;

    int m_nStyle;
    brushkit::CPoint m_ptFrom;
    brushkit::CPoint m_ptTo;
    brushkit::CRect m_rcBounds;
    COLORREF m_crColor1;
    COLORREF m_crColor2;
    std::vector<brushkit::CMeshVertex> m_vertices;
    std::vector<brushkit::CMeshVertex> m_zoomed; // rewritten by every Draw
    std::vector<brushkit::CMeshTriangle> m_triangles;
};
