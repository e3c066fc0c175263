// The paint bucket: a flood fill that writes the fill colour straight into the three 8-bit
// sample planes of a colour image, from the clicked pixel to its 4-connected neighbours whose
// colour lies within per-channel tolerances of the clicked pixel's colour, inside the selection.
// It draws nothing through a painter and its bounds are empty.
#pragma once

#include "PaintShape.h"

#include <cstdint>

class CVGNPaintBucket : public CPaintShape {
public:
    // planes: `channels` pointers to planes of width x height bytes, rows from the top (not
    // owned; the first plane holds blue, the second green, the third red). The clip polygon is
    // taken over; a count of 0 means no selection: the whole image may be filled.
    CVGNPaintBucket(uint8_t* const* planes, int channels, int width, int height, brushkit::CPoint seed, COLORREF colour,
                    brushkit::CPoint*& clip, int count, int redTolerance, int greenTolerance, int blueTolerance);
    ~CVGNPaintBucket() override;

    // Fills when the image has three planes; does nothing otherwise. Returns the number of pixels
    // written (0 when nothing changed).
    int64_t SetPaint();
    int64_t SetPaint3Channel();
    // Single-plane images are not filled.
    int64_t SetPaint1Channel() { return 0; }

    brushkit::CRect GetBoundingRect() override { return brushkit::CRect(); }
    void Draw(QPainter*, const brushkit::CRect*, double) override {}

private:
    uint8_t* const* m_pPlanes;
    int m_nChannels;
    int m_nWidth;
    int m_nHeight;
    brushkit::CPoint m_ptSeed;
    int m_nRedTol;
    int m_nGreenTol;
    int m_nBlueTol;
};
