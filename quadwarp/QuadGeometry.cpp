/*
 * Hit-tests a four-corner box and computes where its corners go while it is dragged. BeginGrab
 * fixes the pivot, the axes and the starting extent of a scale drag. ScaleDrag, RotateDrag and
 * MoveDrag start from the corners at the press, so calling them again for each pointer position
 * builds up no rounding error. ScaleFactors and NormaliseHandle compare the dragged corners with
 * the grab, so they need the same Grab that ScaleDrag used. No routine keeps state between calls.
 */
#include "QuadGeometry.h"

#include <algorithm>
#include <cmath>

namespace quadwarp {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Finite(const DOUBLEPT& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A unit vector along (x, y), or false when it has no length.
bool Unit(double x, double y, double& ux, double& uy) {
    const double len = std::hypot(x, y);
    // Written as !(len > 0.0) so that a NaN length is refused along with zero.
    if (!(len > 0.0) || !std::isfinite(len))
        return false;
    ux = x / len;
    uy = y / len;
    return true;
}

} // namespace

DOUBLEPT Middle(const DOUBLEPT& a, const DOUBLEPT& b) {
    return DOUBLEPT{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
}

DOUBLEPT Centre(const Corners& c) {
    // The diagonals of a parallelogram halve each other, so one of them is enough while the box
    // keeps that shape.
    return Middle(c[0], c[2]);
}

double DistanceToSegment(const DOUBLEPT& p, const DOUBLEPT& a, const DOUBLEPT& b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len2 = vx * vx + vy * vy;
    double t = 0.0;
    // t is the projection of p along a-b, held to the segment: for a = (0, 0), b = (10, 0), p =
    // (15, 0) it is 1.5, clamped to 1, and the distance is 5.
    if (len2 > 0.0 && std::isfinite(len2))
        t = std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

bool Contains(const Corners& c, const DOUBLEPT& p) {
    bool inside = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
        const DOUBLEPT& a = c[size_t(i)];
        const DOUBLEPT& b = c[size_t(j)];
        // Using > on both ends counts a corner exactly at the height of p on one side only and
        // skips horizontal edges, so the divisor b.y - a.y is never zero.
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x)
                inside = !inside;
        }
    }
    return inside;
}

QRectF QuadBounds(const Corners& c, double pad) {
    double l = c[0].x, r = c[0].x, t = c[0].y, b = c[0].y;
    for (const DOUBLEPT& p : c) {
        l = std::min(l, p.x);
        r = std::max(r, p.x);
        t = std::min(t, p.y);
        b = std::max(b, p.y);
    }
    return QRectF(QPointF(l - pad, t - pad), QPointF(r + pad, b + pad));
}

int HitCorner(const Corners& c, const DOUBLEPT& p, double tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::fabs(p.x - c[size_t(i)].x) <= tolerance && std::fabs(p.y - c[size_t(i)].y) <= tolerance)
            return i;
    return -1;
}

int NearestCorner(const Corners& c, const DOUBLEPT& p, double tolerance) {
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < 4; ++i) {
        const DOUBLEPT& q = c[size_t(i)];
        if (std::fabs(p.x - q.x) > tolerance || std::fabs(p.y - q.y) > tolerance)
            continue;
        const double d = std::hypot(p.x - q.x, p.y - q.y);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int HitEdge(const Corners& c, const DOUBLEPT& p, double tolerance) {
    int hit = -1;
    // No early exit, so the later edge wins where two meet: a point on corner 0 touches edges 0
    // and 3 and returns 3.
    for (int i = 0; i < 4; ++i)
        if (DistanceToSegment(p, c[size_t(i)], c[size_t((i + 1) % 4)]) < tolerance)
            hit = i;
    return hit;
}

int CursorForDirection(const DOUBLEPT& p, const DOUBLEPT& o, int kind) {
    static constexpr int kResize[8] = {13, 14, 16, 15, 13, 14, 16, 15};
    static constexpr int kRotate[8] = {21, 22, 23, 24, 17, 18, 19, 20};
    if (kind != kResizeCursor && kind != kRotateCursor)
        return 0;
    const double dx = p.x - o.x, dy = p.y - o.y;
    double a = 0.0;
    if ((dx != 0.0 || dy != 0.0) && std::isfinite(dx) && std::isfinite(dy)) {
        a = std::atan2(dy, dx) * 180.0 / kPi;
        if (a < 0.0)
            a += 360.0;
    }
    // Half a sector is added to centre the sectors, and the modulo folds the last half back: 350
    // degrees gives 372.5 / 45 = 8.27, so 8, so sector 0. Straight up is 270 degrees, sector 6,
    // cursor 16 or 19.
    const int sector = static_cast<int>(std::floor((a + 22.5) / 45.0)) % 8;
    return kind == kResizeCursor ? kResize[sector] : kRotate[sector];
}

void RotationBetween(const DOUBLEPT& from, const DOUBLEPT& to, const DOUBLEPT& centre, double& s, double& c) {
    double ax, ay, bx, by;
    if (!Unit(from.x - centre.x, from.y - centre.y, ax, ay) || !Unit(to.x - centre.x, to.y - centre.y, bx, by)) {
        s = 0.0;
        c = 1.0;
        return;
    }
    // For unit vectors the dot product is the cosine and the cross product the sine; the clamp
    // removes rounding beyond 1. Turning (1, 0) onto (0, 1) gives c = 0, s = 1.
    c = std::clamp(ax * bx + ay * by, -1.0, 1.0);
    s = std::clamp(ax * by - ay * bx, -1.0, 1.0);
}

DOUBLEPT RotatePoint(double s, double c, const DOUBLEPT& p, const DOUBLEPT& centre) {
    const double x = p.x - centre.x, y = p.y - centre.y;
    return DOUBLEPT{centre.x + x * c - y * s, centre.y + x * s + y * c};
}

DOUBLEPT BoxAxes::To(const DOUBLEPT& p) const {
    const double x = p.x - pivot.x, y = p.y - pivot.y;
    return DOUBLEPT{x * cos + y * sin, y * cos - x * sin};
}

DOUBLEPT BoxAxes::From(const DOUBLEPT& l) const {
    return DOUBLEPT{l.x * cos - l.y * sin + pivot.x, l.y * cos + l.x * sin + pivot.y};
}

Grab BeginGrab(const Corners& c, int handle, HandleKind kind) {
    Grab g;
    if (handle < 0 || handle > 3 || kind == HandleKind::None)
        return g;
    g.handle = handle;
    g.kind = kind;
    g.axes.pivot = c[size_t((handle + 2) % 4)];
    // With corners (0, 0), (100, 0), (100, 50), (0, 50), handle 2 gets a first axis along +x and
    // grabLocal (100, 50). Handle 1 gets a first axis pointing up and grabLocal (50, 100), so
    // local x is not always the width.
    const DOUBLEPT& along = c[size_t((handle + 3) % 4)];
    const DOUBLEPT& across = c[size_t((handle + 1) % 4)];
    double ux, uy;
    if (Unit(along.x - g.axes.pivot.x, along.y - g.axes.pivot.y, ux, uy)) {
        g.axes.cos = ux;
        g.axes.sin = uy;
    } else if (Unit(across.x - g.axes.pivot.x, across.y - g.axes.pivot.y, ux, uy)) {
        // The second axis (-sin, cos) points toward the neighbour across.
        g.axes.cos = uy;
        g.axes.sin = -ux;
    }
    g.grabLocal = g.axes.To(c[size_t(handle)]);
    return g;
}

Corners ScaleDrag(const Corners& atPress, const Grab& g, const DOUBLEPT& press, const DOUBLEPT& p) {
    Corners out = atPress;
    if (g.handle < 0 || g.kind == HandleKind::None || !Finite(p) || !Finite(press))
        return out;
    const int h = g.handle;
    DOUBLEPT local;
    if (g.kind == HandleKind::Edge) {
        // The edge runs along the first axis, so only local y changes and corner h + 3 keeps its
        // place.
        local = g.axes.To(atPress[size_t(h)]);
        local.y += g.axes.To(p).y - g.axes.To(press).y;
    } else {
        // The pointer's travel is added to the corner, so a press slightly off the corner does not
        // make it jump.
        local = g.axes.To(DOUBLEPT{atPress[size_t(h)].x + (p.x - press.x), atPress[size_t(h)].y + (p.y - press.y)});
    }
    out[size_t(h)] = g.axes.From(local);
    out[size_t((h + 1) % 4)] = g.axes.From(DOUBLEPT{0.0, local.y});
    if (g.kind == HandleKind::Corner)
        out[size_t((h + 3) % 4)] = g.axes.From(DOUBLEPT{local.x, 0.0});
    out[size_t((h + 2) % 4)] = g.axes.pivot;
    return out;
}

void ScaleFactors(const Corners& now, const Grab& g, double& sx, double& sy) {
    sx = sy = 1.0;
    if (g.handle < 0)
        return;
    const DOUBLEPT l = g.axes.To(now[size_t(g.handle)]);
    // A factor turns negative once the handle passes the pivot: local x going from 100 to -40
    // gives -0.4.
    if (g.grabLocal.x != 0.0 && std::isfinite(l.x / g.grabLocal.x))
        sx = l.x / g.grabLocal.x;
    if (g.grabLocal.y != 0.0 && std::isfinite(l.y / g.grabLocal.y))
        sy = l.y / g.grabLocal.y;
}

Corners RotateDrag(const Corners& atPress, const DOUBLEPT& centre, const DOUBLEPT& press, const DOUBLEPT& p) {
    double s, c;
    RotationBetween(press, p, centre, s, c);
    Corners out;
    for (size_t i = 0; i < 4; ++i)
        out[i] = RotatePoint(s, c, atPress[i], centre);
    return out;
}

Corners MoveDrag(const Corners& atPress, double dx, double dy) {
    Corners out = atPress;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return out;
    for (DOUBLEPT& p : out) {
        p.x += dx;
        p.y += dy;
    }
    return out;
}

int NormaliseHandle(Corners& c, const Grab& g) {
    if (g.handle < 0)
        return g.handle;
    const int h = g.handle;
    const DOUBLEPT l = g.axes.To(c[size_t(h)]);
    // A mirror shows as a sign change against the grab's own corner.
    const bool flipX = (l.x < 0.0) != (g.grabLocal.x < 0.0) && l.x != 0.0 && g.grabLocal.x != 0.0;
    const bool flipY = (l.y < 0.0) != (g.grabLocal.y < 0.0) && l.y != 0.0 && g.grabLocal.y != 0.0;
    // Two mirrors equal a half turn and keep the corner order. A single mirror reverses it, and
    // the swap below restores it. The Grab still names the old handle afterwards.
    if (flipX == flipY)
        return h;
    std::swap(c[size_t(h)], c[size_t((h + 2) % 4)]);
    return (h + 2) % 4;
}

Corners NormalisedRect(const Corners& c) {
    // A rotated box comes back as its bounding rectangle, not as itself.
    const QRectF r = QuadBounds(c, 0.0);
    return Corners{DOUBLEPT{r.left(), r.top()}, DOUBLEPT{r.right(), r.top()}, DOUBLEPT{r.right(), r.bottom()},
                   DOUBLEPT{r.left(), r.bottom()}};
}

} // namespace quadwarp
