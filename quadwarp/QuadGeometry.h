// Geometry of a four-corner transform box: hit tests of corners, edges and the inside, the
// direction cursors, box axes about a pivot corner, and the drags that move, scale and rotate the
// box. The corners are numbered 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left when the
// box is made from a rectangle; edge i joins corner i to corner (i + 1) mod 4.
//
// Every routine works in one coordinate space that the caller chooses (window pixels for hit
// tests, image pixels for drags). Degenerate boxes (zero width or height, a single point) and
// zero vectors never produce NaN: directions fall back to the x axis and ratios to 1.
#pragma once

#include <QPointF>
#include <QRectF>

#include <array>

struct DOUBLEPT {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const DOUBLEPT&, const DOUBLEPT&) = default;
};

inline DOUBLEPT ToDoublePt(const QPointF& p) {
    return DOUBLEPT{p.x(), p.y()};
}
inline QPointF ToQPointF(const DOUBLEPT& p) {
    return QPointF(p.x, p.y);
}

namespace quadwarp {

using Corners = std::array<DOUBLEPT, 4>;

// Cursor ids of the program's cursor table that the boxes show.
enum CursorKind { kResizeCursor = 0, kRotateCursor = 1 };
inline constexpr int kCursorNone = 0;
inline constexpr int kCursorMoveBox = 26; // four-way move arrows

// Where a point lies on a box.
enum class HandleKind { None = 0, Edge = 1, Corner = 2 };

inline constexpr double kCornerTolerance = 10.0; // |dx| and |dy| at most this
inline constexpr double kEdgeTolerance = 5.0;    // distance to the edge below this

DOUBLEPT Middle(const DOUBLEPT& a, const DOUBLEPT& b);
// The middle of corners 0 and 2.
DOUBLEPT Centre(const Corners& c);
// The exact distance from p to the segment a-b (to a when the segment has no length).
double DistanceToSegment(const DOUBLEPT& p, const DOUBLEPT& a, const DOUBLEPT& b);
// Odd-even test of p against the polygon of the four corners.
bool Contains(const Corners& c, const DOUBLEPT& p);
// The bounding rectangle of the corners grown by pad on every side.
QRectF QuadBounds(const Corners& c, double pad);

// The first corner (0 to 3) within the tolerance on both axes, or -1.
int HitCorner(const Corners& c, const DOUBLEPT& p, double tolerance = kCornerTolerance);
// Of the corners within the tolerance on both axes, the nearest (the first of equals), or -1:
// on a box smaller than two tolerances a press picks the corner it is aimed at.
int NearestCorner(const Corners& c, const DOUBLEPT& p, double tolerance = kCornerTolerance);
// The last edge (0 to 3) nearer than the tolerance, or -1.
int HitEdge(const Corners& c, const DOUBLEPT& p, double tolerance = kEdgeTolerance);

// The cursor for the direction of p seen from o: the angle in degrees (0 along +x, growing toward
// +y, so clockwise on the screen) falls in one of eight 45-degree sectors centred on 0, 45, ...,
// 315; a boundary belongs to the sector above it and a zero direction counts as 0 degrees.
// Resize: 13, 14, 16, 15, 13, 14, 16, 15; rotate: 21, 22, 23, 24, 17, 18, 19, 20; other kinds 0.
int CursorForDirection(const DOUBLEPT& p, const DOUBLEPT& o, int kind);

// The sine and cosine of the angle that turns the ray centre->from onto the ray centre->to
// (0 and 1 when either ray has no length).
void RotationBetween(const DOUBLEPT& from, const DOUBLEPT& to, const DOUBLEPT& centre, double& s, double& c);
DOUBLEPT RotatePoint(double s, double c, const DOUBLEPT& p, const DOUBLEPT& centre);

// Box axes of a grab: origin the pivot corner, first axis the unit vector (cos, sin).
struct BoxAxes {
    DOUBLEPT pivot;
    double cos = 1.0;
    double sin = 0.0;
    DOUBLEPT To(const DOUBLEPT& p) const;
    DOUBLEPT From(const DOUBLEPT& local) const;
};

// A handle grabbed for scaling: corner or edge `handle`, its kind, the axes and the handle's
// corner in those axes at the grab.
struct Grab {
    int handle = -1;
    HandleKind kind = HandleKind::None;
    BoxAxes axes;
    DOUBLEPT grabLocal;
};

// The grab of a corner or edge: pivot corner (handle + 2) mod 4; first axis toward corner
// (handle + 3) mod 4, or perpendicular to the way toward corner (handle + 1) mod 4 when that
// corner lies on the pivot, or the x axis when both do.
Grab BeginGrab(const Corners& c, int handle, HandleKind kind);

// The corners after dragging the grabbed handle from `press` to `p`, starting from the corners
// at the press. An edge moves across its own direction only; a corner moves freely and its two
// neighbours follow so that the box keeps its angles; the pivot stays.
Corners ScaleDrag(const Corners& atPress, const Grab& g, const DOUBLEPT& press, const DOUBLEPT& p);
// The scale factors of a scale drag along the box axes (1 where the grab had no extent).
void ScaleFactors(const Corners& now, const Grab& g, double& sx, double& sy);
// The corners after rotating the box at the press about `centre` so that the press point turns
// onto the ray through p.
Corners RotateDrag(const Corners& atPress, const DOUBLEPT& centre, const DOUBLEPT& press, const DOUBLEPT& p);
// The corners moved by (dx, dy).
Corners MoveDrag(const Corners& atPress, double dx, double dy);
// After a scale drag that mirrored the box along exactly one axis, the grabbed corner and its
// opposite exchange places; returns the handle that is grabbed afterwards.
int NormaliseHandle(Corners& c, const Grab& g);

// The corners of an axis-parallel box in the order left-top, right-top, right-bottom,
// left-bottom, whatever order the given ones are in.
Corners NormalisedRect(const Corners& c);

} // namespace quadwarp
