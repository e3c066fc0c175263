// The window ink shared by the clone stamp and the retouch brushes: a 24-bit bitmap of a window
// of the canvas (the clone source, or the retouched copy of the pixels around a press), revealed
// along the stroke's lines under round pens.
//
// Above zoom 1 the ink is laid at canvas resolution: the lines are drawn with the ink as their
// pen's texture into a transparent image covering the visible part of the stroke's bounds, clipped
// there by the clip polygon's region, and that image is then drawn at the zoom with nearest-pixel
// scaling, so that an enlarged preview shows exactly the pixels that the commit writes. At zoom 1
// and below the lines are drawn straight into the target with the ink scaled to the zoom (at
// zoom 1 both ways give the same pixels).
#pragma once

#include "BrushkitTypes.h"
#include "PackedDib.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <vector>

class QPainter;

namespace brushkit {

// Window extents around one or two anchor points: each side reaches at most `range`, stays
// inside the image and, with a clip polygon, inside the polygon's vertex extremes.
struct WindowExtents {
    int left = 0, right = 0, up = 0, down = 0;
    int Width() const { return std::max(0, left + right); }
    int Height() const { return std::max(0, up + down); }
};
WindowExtents ComputeWindowExtents(int range, int imageWidth, int imageHeight, const CPoint* anchors, int anchorCount,
                                   CPoint clipAnchor, const std::vector<CPoint>* clip);

class CWindowInk {
public:
    // Takes the buffer over (allocated with new uint8_t[]; the caller's pointer becomes null)
    // and keeps it when it is a complete packed 24-bit bitmap of exactly width x height pixels.
    // Returns false (buffer freed, no ink) otherwise.
    bool Take(void*& image, size_t bytes, int width, int height);
    bool HasInk() const { return m_bytes != nullptr; }
    int Width() const { return m_info.width; }
    int Height() const { return m_info.height; }
    size_t Stride() const { return m_info.stride; }
    // The pixel rows (bottom row first until Freeze); null without ink.
    uint8_t* Bits() { return m_bytes && !m_bTopDown ? m_bytes.get() + kDibHeaderSize : nullptr; }
    // Makes the ink ready for drawing; call once, after the bits have been transformed. The rows
    // are turned top-down in place and the bits can no longer be changed.
    void Freeze();

    // The part of the ink under `r` (window pixels, y downward) as a new packed bitmap; empty
    // when there is no ink or `r` is empty or leaves the window.
    std::vector<uint8_t> GetRectDIB(const CRect& r) const;

    struct Line {
        const std::vector<CPoint>* points; // relative to the window origin
        int width;
    };
    // Draws the lines. `origin` is the window's top-left and `bounds` the stroke's bounds, both
    // in canvas pixels with the stroke's offsets added; `clip` is the clip polygon with the
    // offsets added, or null.
    void Draw(QPainter* p, const CRect& view, double zoom, CPoint origin, const CRect& bounds,
              const std::vector<CPoint>* clip, const std::vector<Line>& lines) const;

private:
    void DrawLayered(QPainter* p, const CRect& view, double zoom, CPoint origin, const CRect& bounds,
                     const std::vector<CPoint>* clip, const std::vector<Line>& lines) const;
    void DrawDirect(QPainter* p, const CRect& view, double zoom, CPoint origin, const CRect& bounds,
                    const std::vector<CPoint>* clip, const std::vector<Line>& lines) const;

    OwnedBytes m_bytes;
    DibInfo m_info;
    bool m_bTopDown = false;
    QImage m_ink; // shares m_bytes' rows once frozen
    mutable QImage m_scaledInk; // the ink at the zoom of the last reduced drawing
    mutable double m_scaledZoom = 0.0;
};

} // namespace brushkit
