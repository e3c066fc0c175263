/*
 * Paints copied pixels along one or more mouse lines that can be hidden and shown again one at a
 * time. The constructor fixes two windows of equal size, around the source and the destination
 * point, and SetDIBStamps takes pixels of that size. A mouse press starts a line and moves extend
 * it. m_nLastVisible divides m_lines: those up to it are shown, those after it are hidden and can
 * return until the next press drops them.
 */
#include "VGNRubStamp.h"

using brushkit::ClampCoord;
using brushkit::CPoint;
using brushkit::CRect;

CVGNRubStamp::CVGNRubStamp(int width, int imageWidth, int imageHeight, CPoint source, CPoint dest, CPoint*& clip,
                           int count, int range)
    : m_nStrokeWidth(std::clamp(width, 0, brushkit::kCoordLimit / 4)), m_nRange(range) {
    m_nKind = 3;
    TakeClip(clip, count);
    source = CPoint(ClampCoord(source.x), ClampCoord(source.y));
    dest = CPoint(ClampCoord(dest.x), ClampCoord(dest.y));
    const CPoint anchors[2] = {source, dest};
    const brushkit::WindowExtents e =
        brushkit::ComputeWindowExtents(range, imageWidth, imageHeight, anchors, 2, dest, Clip().empty() ? nullptr : &Clip());
    m_nDibWidth = e.Width();
    m_nDibHeight = e.Height();
    m_ptDestOrigin = CPoint(ClampCoord(int64_t(dest.x) - e.left), ClampCoord(int64_t(dest.y) - e.up));
    // The same extents are subtracted from both points, so a pixel has the same place in either
    // window. With 20 left and 10 up, a destination of (200, 100) starts at (180, 90) and a source
    // of (50, 40) at (30, 30).
    m_ptSrcOrigin = CPoint(ClampCoord(int64_t(source.x) - e.left), ClampCoord(int64_t(source.y) - e.up));
}

CVGNRubStamp::~CVGNRubStamp() = default;

bool CVGNRubStamp::SetDIBStamps(void*& image, size_t bytes) {
    if (!m_ink.Take(image, bytes, m_nDibWidth, m_nDibHeight)) return false;
    m_ink.Freeze();
    return m_ink.HasInk();
}

void CVGNRubStamp::GrowClipped(CPoint p) {
    GrowBoundsInWindow(m_rcBounds, m_bHasBounds, p, m_nStrokeWidth, m_ptDestOrigin, m_nDibWidth, m_nDibHeight);
}

void CVGNRubStamp::AddPointMouseDown(CPoint p, int width) {
    p = CPoint(ClampCoord(p.x), ClampCoord(p.y));
    width = std::clamp(width, 0, brushkit::kCoordLimit / 4);
    auto line = std::make_unique<Line>();
    line->width = width;
    // The widest line so far sets the box for every later point, and it is raised before
    // GrowClipped so that the new line fits. Bounds are never reduced when lines are hidden or
    // removed.
    m_nStrokeWidth = std::max(m_nStrokeWidth, width);
    GrowClipped(p);
    line->points.push_back(p - m_ptDestOrigin);
    // A new line follows the last visible one; lines hidden after it are dropped first.
    RemoveUnvisibleLine();
    m_lines.push_back(std::move(line));
    m_nLastVisible = static_cast<int>(m_lines.size()) - 1;
}

void CVGNRubStamp::AddPointMouseMove(CPoint p) {
    // A move before any press has no line to extend.
    if (m_lines.empty()) return;
    p = CPoint(ClampCoord(p.x), ClampCoord(p.y));
    GrowClipped(p);
    m_lines.back()->points.push_back(p - m_ptDestOrigin);
}

// Steps one line at a time: with three lines shown, two calls with 0 hide the third and then the
// second, and a call with 1 brings the second back. At either end the call does nothing.
void CVGNRubStamp::SetLineVisible(int visible) {
    if (visible == 1) {
        if (m_nLastVisible + 1 < static_cast<int>(m_lines.size())) {
            ++m_nLastVisible;
            m_lines[static_cast<size_t>(m_nLastVisible)]->visible = 1;
        }
    } else if (m_nLastVisible >= 0 && m_nLastVisible < static_cast<int>(m_lines.size())) {
        m_lines[static_cast<size_t>(m_nLastVisible)]->visible = visible;
        --m_nLastVisible;
    }
}

void CVGNRubStamp::RemoveUnvisibleLine() {
    // When no line is visible the index is -1, so nothing is kept.
    const size_t keep = static_cast<size_t>(std::max(m_nLastVisible + 1, 0));
    if (m_lines.size() > keep) m_lines.resize(keep);
}

int CVGNRubStamp::DelLastLine() {
    if (m_lines.empty()) return 0;
    m_lines.pop_back();
    // The removed line may have been a hidden one, in which case the index already fits and stays.
    // With all three lines visible it goes from 2 to 1, and after the last line to -1.
    m_nLastVisible = std::min(m_nLastVisible, static_cast<int>(m_lines.size()) - 1);
    return 1;
}

CRect CVGNRubStamp::GetBoundingRect() { return m_bHasBounds ? OffsetBounds(m_rcBounds) : CRect(); }

void CVGNRubStamp::Draw(QPainter* pDC, const CRect* pView, double zoom) {
    if (!pDC || !pView || !ZoomOk(zoom) || !m_bVisible || ClipBroken() || !m_bHasBounds || !m_ink.HasInk()) return;
    if (m_rcBounds.IsEmpty()) return;
    const CPoint o = TotalOffset();
    const std::vector<CPoint> clip = OffsetClip();
    std::vector<brushkit::CWindowInk::Line> lines;
    for (const auto& l : m_lines)
        if (l->visible) lines.push_back({&l->points, l->width});
    m_ink.Draw(pDC, *pView, zoom, m_ptDestOrigin + o, OffsetBounds(m_rcBounds), clip.empty() ? nullptr : &clip, lines);
}
