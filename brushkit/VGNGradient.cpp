/*
 * Builds a two-colour gradient as a small triangle mesh in canvas coordinates and paints it
 * through an off-screen layer. The constructor takes the clip polygon and derives the bounds from
 * it, FinishGradient turns the two points and colours into vertices, and Draw maps those vertices
 * to the zoom and fills the layer. Until FinishGradient has run, or when it finds no direction or
 * an unknown style, the vertex list is empty and Draw does nothing. The style number selects the
 * mesh: a band, a mirrored band, a disc or a square.
 */
#include "VGNGradient.h"

#include <QPainter>
#include <cmath>

using brushkit::ClampCoord;
using brushkit::CMeshTriangle;
using brushkit::CMeshVertex;
using brushkit::CPoint;
using brushkit::CRect;

namespace {
QRgb Opaque(COLORREF c) { return qRgb(ColorR(c), ColorG(c), ColorB(c)); }
// The clamp comes before the cast because converting a double beyond the range of int64_t is
// undefined; a cut with a distant edge can lie far outside the image.
int Coord(double v) { return ClampCoord(static_cast<int64_t>(std::trunc(std::clamp(v, -4.0e9, 4.0e9)))); }
} // namespace

CVGNGradient::CVGNGradient(int style, CPoint from, CPoint to, CPoint*& clip, int count, COLORREF colour1, COLORREF colour2)
    : m_nStyle(style), m_ptFrom(ClampCoord(from.x), ClampCoord(from.y)), m_ptTo(ClampCoord(to.x), ClampCoord(to.y)),
      m_crColor1(colour1), m_crColor2(colour2) {
    m_nKind = 6;
    TakeClip(clip, count);
    // The bounds are the clip polygon's extremes, which hold every pixel of its region; without a
    // polygon they are empty.
    if (!Clip().empty()) {
        int minX = Clip()[0].x, maxX = minX, minY = Clip()[0].y, maxY = minY;
        for (const CPoint& v : Clip()) {
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y);
            maxY = std::max(maxY, v.y);
        }
        m_rcBounds = CRect(minX, minY, maxX, maxY);
    }
    // Swapping points and colours together leaves the picture unchanged but puts the first point
    // on the left, which the across branch of Draw relies on for its left and right bands. The
    // other styles are centred on the first point, so a swap would move them.
    if (m_nStyle == 0 && m_ptTo.x < m_ptFrom.x) {
        std::swap(m_ptFrom, m_ptTo);
        std::swap(m_crColor1, m_crColor2);
    }
}

CVGNGradient::~CVGNGradient() = default;

// True when the direction is at least as wide as it is high; a tie counts as across.
// FinishGradient and Draw must both use this test, since it decides what each vertex index means.
bool CVGNGradient::Across() const {
    const int64_t dx = int64_t(m_ptTo.x) - m_ptFrom.x, dy = int64_t(m_ptTo.y) - m_ptFrom.y;
    return std::llabs(dy) <= std::llabs(dx);
}

void CVGNGradient::FinishGradient() {
    m_vertices.clear();
    m_triangles.clear();
    m_zoomed.clear();
    if (m_ptFrom == m_ptTo) return; // no direction: nothing to draw
    const CPoint f = m_ptFrom, t = m_ptTo;
    const double L = m_rcBounds.left, T = m_rcBounds.top, R = m_rcBounds.right, B = m_rcBounds.bottom;
    const double dx = double(t.x) - f.x, dy = double(t.y) - f.y;
    const bool across = Across();
    // Slope of the perpendicular to the direction. The divisor is the larger of the two
    // differences, so it is not zero here and k stays within -1 to 1. From (0, 0) to (100, 50), k
    // is -0.5, and the perpendicular through the first point meets y = 20 at x = -10.
    const double k = across ? (double(f.y) - t.y) / dx : (double(f.x) - t.x) / dy;
    auto vtx = [&](double x, double y, COLORREF c) {
        CMeshVertex v;
        v.x = Coord(x);
        v.y = Coord(y);
        v.Red = R16(c);
        v.Green = G16(c);
        v.Blue = B16(c);
        return v;
    };
    // Cut of the perpendicular through P with an edge: across, at a given y; along, at a given x.
    auto cutX = [&](double px, double py, double y) { return px + (y - py) * k; };
    auto cutY = [&](double px, double py, double x) { return py + (x - px) * k; };
    const COLORREF c1 = m_crColor1, c2 = m_crColor2;

    switch (m_nStyle) {
    case 0:
        if (across) {
            m_vertices = {vtx(cutX(f.x, f.y, T), T, c1), vtx(cutX(t.x, t.y, T), T, c2), vtx(cutX(f.x, f.y, B), B, c1),
                          vtx(cutX(t.x, t.y, B), B, c2)};
            m_triangles = {{0, 2, 1}};
        } else {
            m_vertices = {vtx(L, cutY(f.x, f.y, L), c1), vtx(R, cutY(f.x, f.y, R), c1), vtx(L, cutY(t.x, t.y, L), c2),
                          vtx(R, cutY(t.x, t.y, R), c2)};
            m_triangles = {{0, 1, 2}};
        }
        break;
    case 1: {
        // The second point mirrored through the first: colour 2 lies on both outer lines and
        // colour 1 on the line halfway between them.
        const double mx = 2.0 * f.x - t.x, my = 2.0 * f.y - t.y;
        if (across) {
            const CMeshVertex v0 = vtx(cutX(mx, my, T), T, c2), v2 = vtx(cutX(t.x, t.y, T), T, c2);
            const CMeshVertex v3 = vtx(cutX(mx, my, B), B, c2), v5 = vtx(cutX(t.x, t.y, B), B, c2);
            m_vertices = {v0, vtx((v0.x + v2.x) / 2, T, c1), v2, v3, vtx((v3.x + v5.x) / 2, B, c1), v5};
        } else {
            const CMeshVertex v0 = vtx(L, cutY(mx, my, L), c2), v2 = vtx(L, cutY(t.x, t.y, L), c2);
            const CMeshVertex v3 = vtx(R, cutY(mx, my, R), c2), v5 = vtx(R, cutY(t.x, t.y, R), c2);
            m_vertices = {v0, vtx(L, (v0.y + v2.y) / 2, c1), v2, v3, vtx(R, (v3.y + v5.y) / 2, c1), v5};
        }
        m_triangles = {{0, 1, 3}, {3, 1, 4}, {1, 4, 2}, {4, 5, 2}};
        break;
    }
    case 2: {
        const double r = std::sqrt(dy * dy + dx * dx);
        m_vertices.push_back(vtx(f.x, f.y, c1));
        for (int i = 0; i < 80; ++i) {
            const double a = i * 6.2831854 / 80;
            m_vertices.push_back(vtx(std::trunc(r * std::cos(a)) + f.x, std::trunc(r * std::sin(a)) + f.y, c2));
        }
        // A fan around vertex 0 with the rim at 1 to 80. The modulo closes it: for i = 79 the
        // triangle is 0, 80, 1.
        for (uint32_t i = 0; i < 80; ++i) m_triangles.push_back({0, i + 1, (i + 1) % 80 + 1});
        break;
    }
    case 3: {
        // The direction turned by a quarter gives the second corner of a square centred on the
        // first point; the other two are mirror images. From (10, 10) to (30, 10) the corners are
        // (30, 10), (10, -10), (-10, 10) and (10, 30).
        const double x2 = f.x + dy, y2 = f.y - dx;
        m_vertices = {vtx(f.x, f.y, c1), vtx(t.x, t.y, c2), vtx(x2, y2, c2), vtx(2.0 * f.x - t.x, 2.0 * f.y - t.y, c2),
                      vtx(2.0 * f.x - x2, 2.0 * f.y - y2, c2)};
        m_triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
        break;
    }
    default:
        return;
    }
    m_zoomed = m_vertices;
}

CRect CVGNGradient::GetBoundingRect() { return OffsetBounds(m_rcBounds); }

void CVGNGradient::Draw(QPainter* pDC, const CRect* pView, double zoom) {
    if (m_vertices.empty()) return;
    CRect z;
    if (!BeginDraw(pDC, pView, zoom, m_rcBounds, &z)) return;
    const CRect d = z.Intersected(*pView);
    QImage layer(d.Width(), d.Height(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        EndDraw(pDC);
        return;
    }
    // Everything below is in layer pixels: zoomed canvas coordinates less d's top-left corner.
    m_zoomed.resize(m_vertices.size());
    // Each call starts again from the canvas vertices, so rounding at one zoom does not carry over
    // into the next.
    for (size_t i = 0; i < m_vertices.size(); ++i) {
        const CPoint q = MapPoint(CPoint(m_vertices[i].x, m_vertices[i].y), zoom);
        m_zoomed[i] = m_vertices[i];
        m_zoomed[i].x = q.x - d.left;
        m_zoomed[i].y = q.y - d.top;
    }
    // The whole zoomed bounds, which can reach past the layer: with z.left at 100 and d.left at
    // 150, zl.left is -50. The flat bands run to these edges, not to those of the visible part.
    const CRect zl(z.left - d.left, z.top - d.top, z.right - d.left, z.bottom - d.top);
    auto P = [&](size_t i) { return CPoint(m_zoomed[i].x, m_zoomed[i].y); };
    if (m_nStyle == 0) {
        layer.fill(Qt::transparent);
        const QRgb q1 = Opaque(m_crColor1), q2 = Opaque(m_crColor2);
        if (Across()) {
            const CPoint a[4] = {{zl.left, zl.top}, {zl.left, zl.bottom}, P(2), P(0)};
            const CPoint b[4] = {P(1), P(3), {zl.right, zl.bottom}, {zl.right, zl.top}};
            brushkit::FillPolygonFlat(layer, a, 4, q1);
            brushkit::FillPolygonFlat(layer, b, 4, q2);
            // The band between the two perpendiculars is split into two triangles along the
            // diagonal from vertex 1 to vertex 2.
            brushkit::FillTriangleGouraud(layer, m_zoomed[0], m_zoomed[2], m_zoomed[1]);
            brushkit::FillTriangleGouraud(layer, m_zoomed[1], m_zoomed[3], m_zoomed[2]);
        } else {
            // The constructor orders the points by x only, so in a steep gradient the first one
            // may be above or below; this decides which colour takes the top band.
            if (m_ptFrom.y < m_ptTo.y) {
                const CPoint a[4] = {{zl.left, zl.top}, {zl.right, zl.top}, P(1), P(0)};
                const CPoint b[4] = {P(2), P(3), {zl.right, zl.bottom}, {zl.left, zl.bottom}};
                brushkit::FillPolygonFlat(layer, a, 4, q1);
                brushkit::FillPolygonFlat(layer, b, 4, q2);
            } else {
                const CPoint a[4] = {{zl.left, zl.bottom}, {zl.right, zl.bottom}, P(1), P(0)};
                const CPoint b[4] = {{zl.left, zl.top}, P(2), P(3), {zl.right, zl.top}};
                brushkit::FillPolygonFlat(layer, a, 4, q1);
                brushkit::FillPolygonFlat(layer, b, 4, q2);
            }
            brushkit::FillTriangleGouraud(layer, m_zoomed[0], m_zoomed[1], m_zoomed[2]);
            brushkit::FillTriangleGouraud(layer, m_zoomed[1], m_zoomed[2], m_zoomed[3]);
        }
    } else {
        // Pixels the mesh does not reach, such as those beyond the rim of the disc, keep the
        // second colour.
        layer.fill(Opaque(m_crColor2));
        for (const CMeshTriangle& t : m_triangles)
            brushkit::FillTriangleGouraud(layer, m_zoomed[t.Vertex1], m_zoomed[t.Vertex2], m_zoomed[t.Vertex3]);
    }
    pDC->drawImage(QPoint(d.left, d.top), layer);
    EndDraw(pDC);
}
