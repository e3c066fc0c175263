// The interactive free-transform box of a document view: four corners in image pixels with eight
// handles, drawn over the view and dragged with the mouse. A corner handle scales about the
// opposite corner keeping the box's angles, an edge handle scales across its edge, a press
// inside moves the box, and - when the box allows free transforms - a press outside rotates it
// about its centre. The crop box is the same box with free transforms off: it stays a rectangle
// along the axes and is only resized and moved.
//
// The box knows nothing of the view's widget: what it needs of the view comes through
// IQuadwarpHost (point mapping, zoom, repaint, cursor). Hit tests run in window pixels, so the
// handles keep their size at every zoom; the geometry of a drag runs in image pixels.
#pragma once

#include "QuadGeometry.h"

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <cstdint>

class QPainter;

// What the box needs of the view it is shown in.
class IQuadwarpHost {
public:
    virtual ~IQuadwarpHost() = default;
    // A window point as an image point (not truncated), and back.
    virtual QPointF WindowToImage(const QPointF& window) const = 0;
    virtual QPointF ImageToWindow(const QPointF& image) const = 0;
    virtual double Zoom() const = 0;
    // A rectangle of window pixels to repaint.
    virtual void InvalidateWindowRect(const QRect& r) = 0;
    // The cursor for a cursor id of the program's cursor table (0: the default arrow).
    virtual void SetCursorId(int id) { (void)id; }
};

class CRectBoxFreeTransform {
public:
    // What a press grabbed.
    enum class Drag { None, Scale, Move, Rotate };

    static constexpr double kHandleHalf = 4.0; // handle squares are 8 x 8 window pixels

    CRectBoxFreeTransform();
    // From four points in image pixels: top-left, top-right, bottom-right, bottom-left.
    explicit CRectBoxFreeTransform(const QPoint corners[4]);
    explicit CRectBoxFreeTransform(const DOUBLEPT corners[4]);
    virtual ~CRectBoxFreeTransform();
    CRectBoxFreeTransform(const CRectBoxFreeTransform&) = default;
    CRectBoxFreeTransform& operator=(const CRectBoxFreeTransform&) = default;

    // 1: the box may also rotate (a free transform); 0: resize and move only (the crop box).
    void SetFreeTrans(int allow);
    int GetFreeTrans() const { return m_nFreeTrans; }
    // The window point at which image pixel (0, 0) is drawn (with the zoom, how DrawTransBox
    // places the box).
    void SetViewOrg(const QPoint& org) { m_ptViewOrg = org; }
    QPoint GetViewOrg() const { return m_ptViewOrg; }

    // Mouse input in window points. LButtonDown grabs what lies under the point and returns
    // whether it grabbed anything; MouseMove drags it (and sets the pending flag when the
    // corners change) and returns whether the box changed; LButtonUp ends the drag.
    bool LButtonDown(IQuadwarpHost* host, const QPoint& window);
    bool MouseMove(IQuadwarpHost* host, const QPoint& window);
    bool LButtonUp(IQuadwarpHost* host, const QPoint& window);
    // Gives the host the cursor for what lies under the point (during a drag, the dragged
    // handle's); returns its id.
    int SetCursor(IQuadwarpHost* host, const QPoint& window) const;
    // The cursor id for a point without telling anyone.
    int CursorAt(const IQuadwarpHost& host, const QPoint& window) const;

    // Draws the box with the given corners (image pixels) at m_ptViewOrg and m_dZoom: the outline
    // inverting what lies under it, eight white square handles and, for a free transform, the
    // centre mark.
    void DrawTransBox(QPainter& p, DOUBLEPT c0, DOUBLEPT c1, DOUBLEPT c2, DOUBLEPT c3) const;
    void DrawTransBox(QPainter& p) const { DrawTransBox(p, m_pt[0], m_pt[1], m_pt[2], m_pt[3]); }
    // The window rectangle that DrawTransBox covers (handles included).
    QRect WindowBounds() const;

    // What lies under a window point: a corner or edge handle (index in *handle), the inside or
    // nothing.
    quadwarp::HandleKind HitHandle(const IQuadwarpHost& host, const QPoint& window, int* handle) const;
    bool HitInside(const IQuadwarpHost& host, const QPoint& window) const;

    Drag CurrentDrag() const { return m_drag; }
    bool IsDragging() const { return m_drag != Drag::None; }
    quadwarp::Corners GetCorners() const { return quadwarp::Corners{m_pt[0], m_pt[1], m_pt[2], m_pt[3]}; }
    void SetCorners(const quadwarp::Corners& c);
    DOUBLEPT GetCentre() const { return quadwarp::Centre(GetCorners()); }

    // The result of the box.
    // The angle of edge 0-1 against the x axis, whole degrees in (-180, 180].
    int GetAngle() const;
    // The box's bounding rectangle in image pixels (outward to whole pixels).
    QRect GetBoundRect() const;
    // The transform that takes the source rectangle's corners onto the box's corners (top-left
    // to corner 0, top-right to 1, bottom-left to 3). False, with the identity, when the source
    // has no area or the box has collapsed to a line or a point.
    bool GetTransform(const QRectF& source, QTransform& out) const;

    // Members the view reads and writes.
    DOUBLEPT m_pt[4];
    double m_dZoom = 1.0;
    uint8_t m_bChanged = 0; // pending: the box was moved or reshaped since it was made

private:
    void Init(const DOUBLEPT corners[4]);
    QPointF ToWindow(const DOUBLEPT& p) const;
    quadwarp::Corners WindowCorners(const IQuadwarpHost& host) const;
    void Invalidate(IQuadwarpHost* host, const quadwarp::Corners& imageCorners) const;

    int m_nFreeTrans = 1;
    QPoint m_ptViewOrg;
    Drag m_drag = Drag::None;
    quadwarp::Grab m_grab;
    quadwarp::Corners m_atPress{};
    DOUBLEPT m_ptPress;     // image point of the press
    DOUBLEPT m_centreAtPress;
};
