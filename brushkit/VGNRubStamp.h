// The clone stamp: paints, along the mouse strokes, the pixels found at a fixed offset from them
// (from the destination point back to the source point). It works on two windows of the same
// size, around the source and around the destination, at most `range` from them on each side and
// inside the image and the clip polygon's extremes; the caller supplies the source window's
// pixels and the stroke reveals them over the destination window. One object can hold several
// lines, each with its own pen width and visibility.
#pragma once

#include "PaintShape.h"
#include "WindowInk.h"

#include <memory>
#include <vector>

class CVGNRubStamp : public CPaintShape {
public:
    CVGNRubStamp(int width, int imageWidth, int imageHeight, brushkit::CPoint source, brushkit::CPoint dest,
                 brushkit::CPoint*& clip, int count, int range);
    ~CVGNRubStamp() override;

    brushkit::CPoint GetSrcDibCoord() const { return m_ptSrcOrigin; }
    brushkit::CPoint GetDestDibCoord() const { return m_ptDestOrigin; }
    int GetDibWidth() const { return m_nDibWidth; }
    int GetDibHeight() const { return m_nDibHeight; }

    // Takes over the source window's pixels: a packed 24-bit bitmap of `bytes` bytes allocated
    // with new uint8_t[]; the caller's pointer becomes null. A bitmap that is incomplete or whose
    // size is not the window's is freed and the stroke draws nothing. Returns whether it was kept.
    bool SetDIBStamps(void*& image, size_t bytes);

    // Starts a new line at the point with the given pen width.
    void AddPointMouseDown(brushkit::CPoint point, int width);
    // Extends the last line; nothing happens before the first line.
    void AddPointMouseMove(brushkit::CPoint point);
    // 1 shows the line after the last visible one (redo); any other value stores that flag in the
    // line at the last visible index and moves the index back (undo). Out of range: no change.
    void SetLineVisible(int visible);
    // Deletes the lines after the last visible index.
    void RemoveUnvisibleLine();
    // Deletes the last line; returns 1, or 0 when there is none.
    int DelLastLine();

    // The part of the source window under `rect` (window pixels, y downward) as a new packed
    // bitmap; empty when the rectangle leaves the window or there is no source bitmap.
    std::vector<uint8_t> GetRectDIB(const brushkit::CRect& rect) const { return m_ink.GetRectDIB(rect); }

    brushkit::CRect GetBoundingRect() override;
    void Draw(QPainter* pDC, const brushkit::CRect* pView, double zoom) override;

    int GetLineCount() const { return static_cast<int>(m_lines.size()); }
    int GetLastVisibleIndex() const { return m_nLastVisible; }
    bool HasSource() const { return m_ink.HasInk(); }
    int GetRange() const { return m_nRange; }

private:
    struct Line {
        int visible = 1;
        int width = 0;
        std::vector<brushkit::CPoint> points; // relative to the destination origin
    };
    void GrowClipped(brushkit::CPoint p);

    int m_nStrokeWidth = 0;
    brushkit::CWindowInk m_ink;
    int m_nDibWidth = 0;
    int m_nDibHeight = 0;
    brushkit::CPoint m_ptSrcOrigin;
    brushkit::CPoint m_ptDestOrigin;
    brushkit::CRect m_rcBounds;
    bool m_bHasBounds = false;
    std::vector<std::unique_ptr<Line>> m_lines;
    int m_nLastVisible = -1;
    int m_nRange;
};
