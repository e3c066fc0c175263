// Flat polygon fills and Gouraud-shaded triangle fills into an image, with the same pixel rule as
// the clip regions (a pixel is covered when its centre is inside, even-odd), so that shapes that
// share an edge leave neither gap nor overlap between them.
#pragma once

#include "BrushkitTypes.h"

#include <QImage>
#include <cstdint>

namespace brushkit {

// A mesh vertex: a position and a colour in 16-bit intensities (a byte b is b x 256).
struct CMeshVertex {
    int32_t x = 0;
    int32_t y = 0;
    uint16_t Red = 0;
    uint16_t Green = 0;
    uint16_t Blue = 0;
    uint16_t Alpha = 0;
};

// Three vertex indices.
struct CMeshTriangle {
    uint32_t Vertex1 = 0;
    uint32_t Vertex2 = 0;
    uint32_t Vertex3 = 0;
};

// Fills the polygon (image coordinates) with an opaque colour. `img` is ARGB32 premultiplied.
void FillPolygonFlat(QImage& img, const CPoint* pts, int count, QRgb colour);

// Fills the triangle (image coordinates) with colours interpolated linearly between its vertices,
// sampled at each pixel's top-left corner and kept between the vertices' intensities; each
// intensity becomes a byte by dropping its low 8 bits. A triangle of no area fills nothing.
void FillTriangleGouraud(QImage& img, const CMeshVertex& a, const CMeshVertex& b, const CMeshVertex& c);

} // namespace brushkit
