/*
 * Drags a four-corner box with the mouse and draws it. A press picks the kind of drag and stores
 * the corners, centre and image point of that moment; each move computes the new corners from
 * these stored values and not from the previous step, so rounding does not build up. The release
 * applies its own point and ends the drag. Hit tests and repaints map through the host, while
 * drawing uses m_ptViewOrg and m_dZoom, so the view has to keep both mappings in step for handles
 * to be hit where they are seen.
 */
#include "CRectBoxFreeTransform.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

using namespace quadwarp;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Window pixels around the box that a repaint covers: the handles and the centre mark.
constexpr int kRepaintPad = 10;

// Cuts toward zero (-3.7 becomes -3) and limits to plus or minus 1e9, so the cast is always in
// range. The negated comparison sends NaN to the lower limit.
int Trunc(double v) {
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(v);
}

// The fraction is kept, so when zoomed in a drag can move the box by less than an image pixel.
DOUBLEPT ImagePoint(const IQuadwarpHost& host, const QPoint& window) {
    return ToDoublePt(host.WindowToImage(QPointF(window)));
}

} // namespace

CRectBoxFreeTransform::CRectBoxFreeTransform() = default;

CRectBoxFreeTransform::CRectBoxFreeTransform(const QPoint corners[4]) {
    DOUBLEPT c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = DOUBLEPT{double(corners[i].x()), double(corners[i].y())};
    Init(c);
}

CRectBoxFreeTransform::CRectBoxFreeTransform(const DOUBLEPT corners[4]) {
    Init(corners);
}

CRectBoxFreeTransform::~CRectBoxFreeTransform() = default;

// A corner with one bad coordinate is replaced as a whole, so no half-valid point enters the box.
void CRectBoxFreeTransform::Init(const DOUBLEPT corners[4]) {
    for (int i = 0; i < 4; ++i)
        m_pt[i] = std::isfinite(corners[i].x) && std::isfinite(corners[i].y) ? corners[i] : DOUBLEPT{};
}

void CRectBoxFreeTransform::SetFreeTrans(int allow) {
    m_nFreeTrans = allow ? 1 : 0;
}

// Neither checks for finite values nor sets m_bChanged; MouseMove does both itself around this
// call.
void CRectBoxFreeTransform::SetCorners(const Corners& c) {
    for (size_t i = 0; i < 4; ++i)
        m_pt[i] = c[i];
}

// With the origin at 10 and zoom 2, image x 5 lands on window x 20.
QPointF CRectBoxFreeTransform::ToWindow(const DOUBLEPT& p) const {
    return QPointF(m_ptViewOrg.x() + p.x * m_dZoom, m_ptViewOrg.y() + p.y * m_dZoom);
}

Corners CRectBoxFreeTransform::WindowCorners(const IQuadwarpHost& host) const {
    Corners c;
    for (size_t i = 0; i < 4; ++i)
        c[i] = ToDoublePt(host.ImageToWindow(ToQPointF(m_pt[i])));
    return c;
}

// Corners are tried before edges, so a corner wins where both are in reach. For an edge the index
// h means the side from corner h to corner h + 1; with no hit *handle is negative.
HandleKind CRectBoxFreeTransform::HitHandle(const IQuadwarpHost& host, const QPoint& window, int* handle) const {
    const Corners c = WindowCorners(host);
    const DOUBLEPT p{double(window.x()), double(window.y())};
    int h = NearestCorner(c, p);
    HandleKind kind = HandleKind::Corner;
    if (h < 0) {
        h = HitEdge(c, p);
        kind = HandleKind::Edge;
    }
    if (handle)
        *handle = h;
    return h < 0 ? HandleKind::None : kind;
}

bool CRectBoxFreeTransform::HitInside(const IQuadwarpHost& host, const QPoint& window) const {
    return Contains(WindowCorners(host), DOUBLEPT{double(window.x()), double(window.y())});
}

// Tries handles, then the inside, then rotation. With free transforms on, a press anywhere outside
// therefore starts a rotation; with them off it grabs nothing and the drag stays None.
bool CRectBoxFreeTransform::LButtonDown(IQuadwarpHost* host, const QPoint& window) {
    m_drag = Drag::None;
    if (!host)
        return false;
    int handle = -1;
    const HandleKind kind = HitHandle(*host, window, &handle);
    if (kind != HandleKind::None) {
        m_drag = Drag::Scale;
        m_grab = BeginGrab(GetCorners(), handle, kind);
    } else if (HitInside(*host, window)) {
        m_drag = Drag::Move;
    } else if (m_nFreeTrans) {
        m_drag = Drag::Rotate;
    } else {
        return false;
    }
    // These three values stay fixed until the next press; MouseMove measures each step against
    // them.
    m_atPress = GetCorners();
    m_centreAtPress = Centre(m_atPress);
    m_ptPress = ImagePoint(*host, window);
    // m_drag is already set, so CursorAt answers for the drag and not for hovering.
    host->SetCursorId(CursorAt(*host, window));
    return true;
}

bool CRectBoxFreeTransform::MouseMove(IQuadwarpHost* host, const QPoint& window) {
    if (!host || m_drag == Drag::None)
        return false;
    const DOUBLEPT p = ImagePoint(*host, window);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    Corners next;
    switch (m_drag) {
    case Drag::Scale:
        next = ScaleDrag(m_atPress, m_grab, m_ptPress, p);
        break;
    case Drag::Move:
        // The offset is the whole way since the press: pressed at (10, 10) and now at (13, 8), the
        // corners of the press move by (3, -2).
        next = MoveDrag(m_atPress, p.x - m_ptPress.x, p.y - m_ptPress.y);
        break;
    case Drag::Rotate:
        // Turns about the stored centre, so the pivot cannot wander during the drag.
        next = RotateDrag(m_atPress, m_centreAtPress, m_ptPress, p);
        break;
    case Drag::None:
        return false;
    }
    const Corners old = GetCorners();
    // No change means no repaint, and the pending flag stays as it was.
    if (next == old)
        return false;
    // Checked before anything is stored: a bad result leaves the box as it is, and the drag can go
    // on with the next move.
    for (const DOUBLEPT& q : next)
        if (!std::isfinite(q.x) || !std::isfinite(q.y))
            return false;
    // Both areas need a repaint: the old one to remove the box, the new one to show it.
    Invalidate(host, old);
    SetCorners(next);
    Invalidate(host, next);
    m_bChanged = 1;
    return true;
}

bool CRectBoxFreeTransform::LButtonUp(IQuadwarpHost* host, const QPoint& window) {
    if (m_drag == Drag::None)
        return false;
    // The release may lie beyond the last reported move, so its point is applied first. Without a
    // host that step is skipped, but the drag still ends.
    if (host)
        MouseMove(host, window);
    // The crop box stays a rectangle whose first corner is its top-left, even after a handle
    // was dragged across the opposite side.
    if (!m_nFreeTrans) {
        const Corners n = NormalisedRect(GetCorners());
        if (host && n != GetCorners())
            Invalidate(host, GetCorners());
        SetCorners(n);
    }
    // Cleared before CursorAt is asked, so the cursor matches what now lies under the mouse.
    m_drag = Drag::None;
    m_grab = Grab{};
    if (host)
        host->SetCursorId(CursorAt(*host, window));
    return true;
}

// During a drag the answer follows m_drag without a hit test, so the cursor stays right when the
// mouse leaves the handle. Otherwise the order is that of LButtonDown: handle, inside, outside.
int CRectBoxFreeTransform::CursorAt(const IQuadwarpHost& host, const QPoint& window) const {
    const Corners wc = WindowCorners(host);
    const DOUBLEPT centre = Centre(wc);
    const DOUBLEPT p{double(window.x()), double(window.y())};
    if (m_drag == Drag::Scale) {
        // The handle keeps its cursor, whichever way the box turned meanwhile.
        const int h = m_grab.handle;
        // An edge handle sits midway between its two corners; the modulo closes the box, pairing
        // edge 3 with corners 3 and 0.
        const DOUBLEPT at = m_grab.kind == HandleKind::Corner ? wc[size_t(h)] : Middle(wc[size_t(h)], wc[size_t((h + 1) % 4)]);
        return CursorForDirection(at, centre, kResizeCursor);
    }
    if (m_drag == Drag::Move)
        return kCursorMoveBox;
    if (m_drag == Drag::Rotate)
        return CursorForDirection(p, centre, kRotateCursor);
    int handle = -1;
    switch (HitHandle(host, window, &handle)) {
    case HandleKind::Corner:
        return CursorForDirection(wc[size_t(handle)], centre, kResizeCursor);
    case HandleKind::Edge:
        return CursorForDirection(Middle(wc[size_t(handle)], wc[size_t((handle + 1) % 4)]), centre, kResizeCursor);
    case HandleKind::None:
        break;
    }
    if (Contains(wc, p))
        return kCursorMoveBox;
    return m_nFreeTrans ? CursorForDirection(p, centre, kRotateCursor) : kCursorNone;
}

int CRectBoxFreeTransform::SetCursor(IQuadwarpHost* host, const QPoint& window) const {
    if (!host)
        return kCursorNone;
    const int id = CursorAt(*host, window);
    host->SetCursorId(id);
    return id;
}

// Takes the corners as an argument because MouseMove needs it for the box before and after the
// change.
void CRectBoxFreeTransform::Invalidate(IQuadwarpHost* host, const Corners& imageCorners) const {
    Corners wc;
    for (size_t i = 0; i < 4; ++i)
        wc[i] = ToDoublePt(host->ImageToWindow(ToQPointF(imageCorners[i])));
    // The handles reach 4 pixels out and the centre mark 8, so the pad of 10 covers both even when
    // the box is tiny. Rounding goes outward to lose no partly covered pixel.
    const QRectF r = QuadBounds(wc, kRepaintPad);
    host->InvalidateWindowRect(QRect(QPoint(Trunc(std::floor(r.left())), Trunc(std::floor(r.top()))),
                                     QPoint(Trunc(std::ceil(r.right())), Trunc(std::ceil(r.bottom())))));
}

QRect CRectBoxFreeTransform::WindowBounds() const {
    Corners wc;
    // Maps with ToWindow and not through a host, so the result matches what DrawTransBox paints.
    for (size_t i = 0; i < 4; ++i)
        wc[i] = ToDoublePt(ToWindow(m_pt[i]));
    const QRectF r = QuadBounds(wc, kRepaintPad);
    return QRect(QPoint(Trunc(std::floor(r.left())), Trunc(std::floor(r.top()))),
                 QPoint(Trunc(std::ceil(r.right())), Trunc(std::ceil(r.bottom()))));
}

void CRectBoxFreeTransform::DrawTransBox(QPainter& p, DOUBLEPT c0, DOUBLEPT c1, DOUBLEPT c2, DOUBLEPT c3) const {
    const DOUBLEPT in[4] = {c0, c1, c2, c3};
    QPointF w[4];
    for (int i = 0; i < 4; ++i) {
        // Leaves before save, so a bad corner draws nothing and the painter's state is untouched.
        if (!std::isfinite(in[i].x) || !std::isfinite(in[i].y))
            return;
        w[i] = ToWindow(in[i]);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // The outline inverts what lies under it, so it shows on any picture.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    // Width 0 is a cosmetic pen: one pixel wide whatever scale the painter has.
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    QPolygon outline;
    for (const QPointF& q : w)
        outline << QPoint(Trunc(q.x()), Trunc(q.y()));
    p.drawPolygon(outline);
    // Back to normal painting, or the handles would invert the picture instead of showing white.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::white);
    const int hh = static_cast<int>(kHandleHalf);
    for (int i = 0; i < 4; ++i) {
        // Corner handles: bounds truncated after adding the half size.
        const QPoint a(Trunc(w[i].x() - kHandleHalf), Trunc(w[i].y() - kHandleHalf));
        const QPoint b(Trunc(w[i].x() + kHandleHalf), Trunc(w[i].y() + kHandleHalf));
        // A QRect made from two points includes both, hence the minus 1: around x 100, a is 96 and
        // b is 104, so the rectangle runs from 96 to 103, 8 wide.
        p.drawRect(QRect(a, b - QPoint(1, 1)));
        // Edge handles: the middle truncated first.
        const QPointF m = (w[i] + w[(i + 1) % 4]) / 2.0;
        const QPoint mi(Trunc(m.x()), Trunc(m.y()));
        p.drawRect(QRect(mi - QPoint(hh, hh), mi + QPoint(hh - 1, hh - 1)));
    }
    if (m_nFreeTrans) {
        // The midpoint of one diagonal is the centre as long as the box is a parallelogram.
        const QPointF cf = (w[0] + w[2]) / 2.0;
        const QPoint c(Trunc(cf.x()), Trunc(cf.y()));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRect(c - QPoint(4, 4), c + QPoint(4, 4)));
        // Four ticks run from the circle's edge at 4 pixels out to 8.
        p.drawLine(c + QPoint(0, -4), c + QPoint(0, -8));
        p.drawLine(c + QPoint(0, 4), c + QPoint(0, 8));
        p.drawLine(c + QPoint(-4, 0), c + QPoint(-8, 0));
        p.drawLine(c + QPoint(4, 0), c + QPoint(8, 0));
        p.setPen(QPen(QColor(0, 0, 255), 0));
        p.drawPoint(c);
    }
    p.restore();
}

// Image y grows downward, so positive angles turn clockwise: corner 0 at (0, 0) and corner 1 at
// (0, 10) give 90. Coinciding corners have no direction and give 0.
int CRectBoxFreeTransform::GetAngle() const {
    const double dx = m_pt[1].x - m_pt[0].x, dy = m_pt[1].y - m_pt[0].y;
    if ((dx == 0.0 && dy == 0.0) || !std::isfinite(dx) || !std::isfinite(dy))
        return 0;
    int a = static_cast<int>(std::lround(std::atan2(dy, dx) * 180.0 / kPi));
    // Rounding can reach -180, which the range leaves out: dx -100 and dy -0.1 give about -179.94,
    // rounded to -180 and returned as 180.
    if (a <= -180)
        a += 360;
    return a;
}

QRect CRectBoxFreeTransform::GetBoundRect() const {
    const QRectF r = QuadBounds(GetCorners(), 0.0);
    // The second point of a QRect is inclusive, so a box from 0 to 10 ends at pixel 9 and is 10
    // wide.
    return QRect(QPoint(Trunc(std::floor(r.left())), Trunc(std::floor(r.top()))),
                 QPoint(Trunc(std::ceil(r.right())) - 1, Trunc(std::ceil(r.bottom())) - 1));
}

bool CRectBoxFreeTransform::GetTransform(const QRectF& source, QTransform& out) const {
    // Set first so that every failing return leaves the identity in out.
    out = QTransform();
    const double w = source.width(), h = source.height();
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    // Unit steps along the source's x and y in box coordinates.
    const double ux = (m_pt[1].x - m_pt[0].x) / w, uy = (m_pt[1].y - m_pt[0].y) / w;
    const double vx = (m_pt[3].x - m_pt[0].x) / h, vy = (m_pt[3].y - m_pt[0].y) / h;
    // The determinant is the ratio of box area to source area; near zero the box has collapsed and
    // the transform could not be inverted.
    const double det = ux * vy - uy * vx;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return false;
    // Shifts the source's top-left onto corner 0. With source left 10, width 100, and corners 0
    // and 1 at x 50 and 250 on a level edge of an upright box, ux is 2 and dx is 50 - 20 = 30, so
    // x 10 maps to 50 and x 110 to 250.
    const double dx = m_pt[0].x - ux * source.left() - vx * source.top();
    const double dy = m_pt[0].y - uy * source.left() - vy * source.top();
    out = QTransform(ux, uy, vx, vy, dx, dy);
    return true;
}
