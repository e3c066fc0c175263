// Path geometry, the shapes the controller builds (regions, the block arrow, joined paths), the
// free-transform box arithmetic, and the gestures of the marquees and the shape tools.
#include "vectortool/CVectorTool.h"

#include "CBezierVector.h"
#include "input/CToolSettings.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

using namespace VecTool;

namespace {

// Rounds toward zero, so -3.7 gives -3. Converting an out-of-range double to int is undefined in
// C++, so the value is clamped first, and NaN or infinity becomes 0.
int TruncI(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

} // namespace

// Both controls sit on the anchor, so two such corners in a row are joined by a straight line. The
// caller owns the point until it hands it to a path with AddTail.
CBezierPoint* CVectorTool::NewCorner(QPoint p) {
    const LFPOINT q{double(p.x()), double(p.y())};
    auto* bp = new CBezierPoint(q, q, q, 0, 0, 0, 0);
    bp->BakPoint();
    return bp;
}

// Builds an empty, closed, unfilled path whose line is one pixel wide at the view's resolution, or
// at 96 dpi when there is no view. The caller owns it.
CBezierVector* CVectorTool::NewRegionPath() const {
    const int dpi = View() ? View()->LogicalDpiX() : 96;
    auto* path = new CBezierVector(0, PixelsToLineWidthAt(1, 0, dpi), kFillNone, m_pSettings->ForeColor(),
                                   m_pSettings->BackColor(), CBezierVector::m_slib);
    // RetirePreviousRegion reads this flag later: a marquee path is removed when a new region
    // replaces it, while a path the user drew is merely switched off.
    path->m_bMarquee = true;
    path->SetPtSelected(false);
    path->m_bClosed = true;
    path->SetEdit(false);
    return path;
}

// Takes over the path in both outcomes: the layer's list gets it, or it is deleted here. After a
// false return the caller must not touch the pointer.
bool CVectorTool::AddNewPath(CBezierVector* path) {
    PlxPos pos = 0;
    if (!AppendShapeToLayer(path, pos)) {
        delete path;
        return false;
    }
    // The undo record needs the list position, so it can be made only after the append has
    // succeeded.
    Record(VecStepNewPath{LayerId(), pos});
    path->UpdateBorderBox();
    path->UpdateAnCtrlBox();
    InvalidateCtrlBox(path, 20, true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Geometry services

QRect CVectorTool::QuadBounds(const std::array<LFPOINT, 4>& pts, int pad) {
    int l = TruncI(pts[0].x), t = TruncI(pts[0].y), r = l, b = t;
    for (const LFPOINT& p : pts) {
        l = std::min(l, TruncI(p.x));
        r = std::max(r, TruncI(p.x));
        t = std::min(t, TruncI(p.y));
        b = std::max(b, TruncI(p.y));
    }
    // QRect built from two points includes both corners, so a box from 0 to 10 with a pad of 20
    // runs from -20 to 30 and is 51 wide.
    return QRect(QPoint(l - pad, t - pad), QPoint(r + pad, b + pad));
}

// Splits the line from p to q in the ratio r to 1, measured from p: r = 0.5 gives the point a
// third of the way along, 1 the middle, 2 two thirds.
QPoint CVectorTool::DividePoint(QPoint p, QPoint q, double r) {
    return QPoint(TruncI((q.x() * r + p.x()) / (r + 1)), TruncI((q.y() * r + p.y()) / (r + 1)));
}

// Shortens the longer side of the drag to the shorter one and keeps its direction: from (0,0) to
// (30,-10) gives (10,-10). A purely horizontal or vertical drag therefore shrinks to its starting
// point.
QPoint CVectorTool::ConstrainSquare(QPoint from, QPoint to) {
    const int dx = to.x() - from.x(), dy = to.y() - from.y();
    const int adx = std::abs(dx), ady = std::abs(dy);
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    if (adx > ady) return QPoint(from.x() + ady * sign(dx), to.y());
    if (ady > adx) return QPoint(to.x(), from.y() + adx * sign(dy));
    return to;
}

// The two corners may come in either order. Points on an edge count as outside, so a rectangle
// without width or height contains nothing.
bool CVectorTool::IsInsideRect(LFPOINT p, LFPOINT c1, LFPOINT c2) {
    const bool inX = (p.x > std::min(c1.x, c2.x)) && (p.x < std::max(c1.x, c2.x));
    const bool inY = (p.y > std::min(c1.y, c2.y)) && (p.y < std::max(c1.y, c2.y));
    return inX && inY;
}

double CVectorTool::Distance(LFPOINT a, LFPOINT b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The ordinary distance from a point to a segment, by projection onto it.
double CVectorTool::DistanceToSegment(LFPOINT p, LFPOINT a, LFPOINT b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len2 = vx * vx + vy * vy;
    // A segment of no length would divide by zero below, so its one point is measured instead.
    // Written as a negation, the test also catches NaN.
    if (!(len2 > 0)) return Distance(p, a);
    // Clamping keeps the foot of the perpendicular on the segment. For (0,0) to (10,0), the point
    // (5,3) gives t = 0.5 and distance 3, while (14,3) is held at t = 1 and gives 5.
    const double t = std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0);
    return Distance(p, LFPOINT{a.x + t * vx, a.y + t * vy});
}

// Sine and cosine of the rotation about o that turns p2 onto the ray through p1; a zero vector
// gives no rotation (sine 0, cosine 1).
double CVectorTool::SineBetween(LFPOINT p1, LFPOINT p2, LFPOINT o) {
    const double ux = p1.x - o.x, uy = p1.y - o.y, vx = p2.x - o.x, vy = p2.y - o.y;
    const double n = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (!(n > 0) || !std::isfinite(n)) return 0.0;
    // The sign matches RotatePoint: with o at the origin, p2 = (1,0) and p1 = (0,1) give sine 1
    // and cosine 0, and RotatePoint then carries (1,0) to (0,1).
    return (vx * uy - vy * ux) / n;
}

double CVectorTool::CosineBetween(LFPOINT p1, LFPOINT p2, LFPOINT o) {
    const double ux = p1.x - o.x, uy = p1.y - o.y, vx = p2.x - o.x, vy = p2.y - o.y;
    const double n = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (!(n > 0) || !std::isfinite(n)) return 1.0;
    return (ux * vx + uy * vy) / n;
}

LFPOINT CVectorTool::RotatePoint(double s, double c, LFPOINT p, LFPOINT o) {
    return LFPOINT{o.x + (p.x - o.x) * c - (p.y - o.y) * s, o.y + (p.y - o.y) * c + (p.x - o.x) * s};
}

// ---------------------------------------------------------------------------------------------
// Shapes

void CVectorTool::BuildEllipsePoints(int left, int top, int right, int bottom, CBezierPoint* pts[4]) {
    // One missing point leaves the other three untouched too, so a caller never gets a half-built
    // ellipse.
    if (!pts || !pts[0] || !pts[1] || !pts[2] || !pts[3]) return;
    // Centre and radii are halved as integers. For a box from 0 to 101 both are 50, so the right
    // anchor lands on 100; AddRectanglePathFromDrag moves its anchors to make up for this.
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int rx = std::abs(right - left) / 2, ry = std::abs(bottom - top) / 2;
    const double a = 0.785398163375;
    // The usual control length for a quarter circle drawn as one cubic curve, about 0.5523 of the
    // radius. With ry = 30 the right anchor's controls lie about 16.6 above and below it.
    const double k = (1 - std::cos(a)) * 4 / (3 * std::sin(a));
    for (int i = 0; i < 4; ++i) {
        // Quarter turns starting at the right. As y grows downward, the anchors come out as right,
        // bottom, left, top, and each forward control points toward the next one.
        const double t = i * 1.57079632675;
        const LFPOINT an{cx + rx * std::cos(t), cy + ry * std::sin(t)};
        const double dx = k * rx * std::sin(t), dy = k * ry * std::cos(t);
        CBezierPoint* p = pts[i];
        p->SetAnchor(an);
        p->SetFwd(LFPOINT{an.x - dx, an.y + dy});
        p->SetBwd(LFPOINT{an.x + dx, an.y - dy});
        p->BakPoint();
    }
}

// The arrow points from a's side toward c's side. For a = (0,0) and c = (90,60) the outline is
// (0,20), (60,20), (60,0), (90,30), (60,60), (60,40), (0,40) and back to (0,20).
void CVectorTool::BuildArrowOutline(QPoint out[8], QPoint a, QPoint c) {
    const QPoint A = a, B(c.x(), a.y()), C = c, D(a.x(), c.y());
    out[0] = DividePoint(A, D, 0.5);
    out[2] = DividePoint(A, B, 2.0);
    out[3] = DividePoint(B, C, 1.0);
    out[4] = DividePoint(C, D, 0.5);
    // The two inner notches divide the line between the barbs, so points 2 and 4 must be computed
    // before them.
    out[1] = DividePoint(out[2], out[4], 0.5);
    out[5] = DividePoint(out[2], out[4], 2.0);
    out[6] = DividePoint(A, D, 2.0);
    out[7] = out[0];
}

// A vector layer takes the pen style, width and fill chosen for the tool. On other layers, or with
// no layer, the path is a one-pixel unfilled outline.
CBezierVector* CVectorTool::NewPathForLayer() {
    CQlvLayer* layer = GetActiveLayer();
    const COLORREF line = m_pSettings->ForeColor(), fill = m_pSettings->BackColor();
    if (layer && layer->GetKind() == CQlvLayer::kVectorLayer)
        return new CBezierVector(m_penStyle, GetLineWidth(), m_fillType, line, fill, CBezierVector::m_slib);
    const int dpi = View() ? View()->LogicalDpiX() : 96;
    return new CBezierVector(0, PixelsToLineWidthAt(1, 0, dpi), kFillNone, line, fill, CBezierVector::m_slib);
}

// Position 0 stands for failure, in which case the path still belongs to the caller, who has to
// delete it.
bool CVectorTool::AppendShapeToLayer(CBezierVector* path, PlxPos& pos) {
    CShapeList* list = ActiveShapes();
    pos = list ? list->AddTail(path) : 0;
    return pos != 0;
}

bool CVectorTool::AddRectRegion(QPoint up, Qt::KeyboardModifiers mods) { return AddRegion(false, up, mods, true); }
bool CVectorTool::AddEllipseRegion(QPoint up, Qt::KeyboardModifiers mods) { return AddRegion(true, up, mods, true); }

bool CVectorTool::AddRegion(bool ellipse, QPoint up, Qt::KeyboardModifiers mods, bool fromMarquee) {
    if (!ActiveShapes()) return false;
    m_ptUp = up;
    // Shift must be applied before Control, because mirroring uses the squared end point; the
    // other way round the region would lose its centre.
    if (fromMarquee && mods.testFlag(Qt::ShiftModifier)) m_ptUp = ConstrainSquare(m_ptDown, m_ptUp);
    // The press point becomes the centre: pressing at (50,50) and releasing at (70,60) moves
    // m_ptDown to (30,40), giving a 40 by 20 box around the press. The stored press point really
    // changes here.
    if (fromMarquee && mods.testFlag(Qt::ControlModifier)) m_ptDown = m_ptDown * 2 - m_ptUp;
    const QPoint d = m_ptDown, u = m_ptUp;
    std::unique_ptr<CBezierPoint> pts[4];
    if (ellipse) {
        for (auto& p : pts) p = std::make_unique<CBezierPoint>(LFPOINT{}, LFPOINT{}, LFPOINT{}, 0, 0, 0, 0);
        CBezierPoint* raw[4] = {pts[0].get(), pts[1].get(), pts[2].get(), pts[3].get()};
        BuildEllipsePoints(d.x(), d.y(), u.x(), u.y(), raw);
    } else {
        const QPoint c[4] = {d, QPoint(u.x(), d.y()), u, QPoint(d.x(), u.y())};
        for (int i = 0; i < 4; ++i) pts[i].reset(NewCorner(c[i]));
    }
    CBezierVector* path = NewRegionPath();
    // The path takes each point over at this moment; until then the smart pointers hold them.
    for (auto& p : pts) path->AddTail(p.release());
    return FinishRegionPath(path, ellipse ? 2 : 1, ellipse);
}

// Makes a region from the origin to (width, height). Zero sizes are accepted and give a flat path;
// negative ones are refused before anything is created.
bool CVectorTool::AddRectanglePath(int width, int height) {
    CheckLayer();
    if (!Doc() || !ActiveShapes() || width < 0 || height < 0) return false;
    CBezierVector* path = NewRegionPath();
    const QPoint c[4] = {QPoint(0, 0), QPoint(width, 0), QPoint(width, height), QPoint(0, height)};
    for (const QPoint& p : c) path->AddTail(NewCorner(p));
    return FinishRegionPath(path, 1, false);
}

bool CVectorTool::PathToRegion() {
    CheckLayer();
    CQlvLayer* layer = GetActiveLayer();
    CShapeList* list = ActiveShapes();
    if (!Doc() || ToolCode() != VecTool::kPathSelect || !layer || layer->GetKind() != CQlvLayer::kImageLayer || !list)
        return false;
    CBezierVector* path = nullptr;
    // A path that already serves as the live region is refused, since retiring the previous region
    // would otherwise switch off the very path being activated.
    if (list->GetSelectedBVNum(&path) < 1 || !path || path->m_bRgnActive) return false;
    const PlxPos pos = list->Find(path);
    if (!pos) return false;
    CBezierVector* before = layer->m_pRegionPath;
    // The record keeps the path's own closed flag, which undo gives back.
    Record(VecStepRegionMade{layer->m_id, pos, before ? before->GetId() : 0, path->GetId(), path->m_bClosed ? 1 : 0});
    path->m_bClosed = true;
    // With the marquee flag cleared, the next region to replace this one leaves the path on the
    // layer as an ordinary path.
    path->m_bMarquee = false;
    ActivateRegion(layer, path, false);
    return true;
}

// Owns the path from the call on: it goes into the layer's list, or is deleted when there is no
// layer or the append fails.
bool CVectorTool::FinishRegionPath(CBezierVector* path, int form, bool ellipse) {
    CQlvLayer* layer = GetActiveLayer();
    path->m_nForm = form;
    PlxPos pos = 0;
    if (!layer || !AppendShapeToLayer(path, pos)) {
        delete path;
        return false;
    }
    // The previous region must be read before ActivateRegion overwrites the pointer. Its id goes
    // into the undo record, with 0 meaning there was none.
    CBezierVector* before = layer->m_pRegionPath;
    Record(VecStepRegionMade{layer->m_id, pos, before ? before->GetId() : 0, path->GetId(), path->m_bClosed ? 1 : 0});
    path->UpdateBorderBox();
    path->UpdateAnCtrlBox();
    ActivateRegion(layer, path, ellipse);
    return true;
}

// The path becomes the layer's live region; the outline is shown and starts moving.
void CVectorTool::ActivateRegion(CQlvLayer* layer, CBezierVector* path, bool ellipse) {
    // Has to run before the next assignment, as it finds the old region through the layer's
    // pointer.
    RetirePreviousRegion(layer, path, ellipse);
    layer->m_pRegionPath = path;
    if (View()) {
        View()->InvalidateAll(true);
        if (!View()->IsRegionTimerOn()) View()->StartRegionTimer();
    }
}

void CVectorTool::RetirePreviousRegion(CQlvLayer* layer, CBezierVector* newPath, bool ellipse) {
    if (ellipse) {
        layer->MarkRgnDeleted();
        newPath->m_bRgnActive = true;
        return;
    }
    newPath->m_bRgnActive = true;
    if (CBezierVector* old = layer->m_pRegionPath) {
        if (old->m_bMarquee) old->SetRemoved(true);
        else old->m_bRgnActive = false;
    }
}

bool CVectorTool::ClearRegion() {
    CQlvLayer* layer = GetActiveLayer();
    if (!Doc() || !layer || !layer->m_pRegionPath) return false;
    CBezierVector* path = layer->m_pRegionPath;
    // The path is marked as removed rather than deleted, so the id in the undo record still refers
    // to an existing object.
    path->SetRemoved(true);
    path->UpdateAnCtrlBox();
    InvalidateCtrlBox(path, 20, true);
    Record(VecStepRegionCleared{layer->m_id, path->GetId()});
    layer->m_pRegionPath = nullptr;
    return true;
}

bool CVectorTool::AddArrowPath(QPoint up) {
    if (!ActiveShapes()) return false;
    m_ptUp = up;
    QPoint outline[8];
    BuildArrowOutline(outline, m_ptDown, m_ptUp);
    CBezierVector* path = NewPathForLayer();
    path->SetPtSelected(false);
    path->m_bClosed = true;
    path->SetEdit(false);
    // The eighth outline point repeats the first. The closed flag already supplies that last edge,
    // so adding the point would leave two anchors on one spot.
    for (int i = 0; i < 7; ++i) path->AddTail(NewCorner(outline[i]));
    return AddNewPath(path);
}

// Builds a new path from copies of the points that are not removed, leaving a and b as they are.
// The attributes come from a, and the caller owns the result. An unknown order gives a path
// without points.
CBezierVector* CVectorTool::JoinPaths(const CBezierVector* a, const CBezierVector* b, int order) {
    if (!a || !b) return nullptr;
    auto* path = new CBezierVector(a->GetAttr().style, a->GetAttr().width, a->GetAttr().fillType, a->GetAttr().line,
                                   a->GetAttr().fill, CBezierVector::m_slib);
    path->SetAttr(a->GetAttr());
    auto live = [](const CBezierVector* v) {
        std::vector<const CBezierPoint*> out;
        v->Points().ForEach([&](CBezierPoint* p, PlxPos) {
            if (!p->IsRemoved()) out.push_back(p);
        });
        return out;
    };
    std::vector<const CBezierPoint*> pa = live(a), pb = live(b);
    auto append = [&](const std::vector<const CBezierPoint*>& pts, bool reversed) {
        std::vector<CBezierPoint*> added;
        for (size_t i = 0; i < pts.size(); ++i) {
            CBezierPoint* c = path->CloneBP(pts[reversed ? pts.size() - 1 - i : i]);
            // Walking a path backwards swaps what comes before and after each point, so its two
            // controls have to trade places or the curve would change shape.
            if (reversed) c->ExchangeHT();
            path->AddTail(c);
            added.push_back(c);
        }
        return added;
    };
    // Controls are shown just around the joint: a's last point shows its forward one, b's first
    // point shows both and is selected, and b's second point shows its backward one.
    auto flagA = [](std::vector<CBezierPoint*>& v) {
        for (size_t i = 0; i < v.size(); ++i) {
            v[i]->m_bFwdShown = (i + 1 == v.size());
            v[i]->m_bBwdShown = false;
        }
    };
    auto flagB = [](std::vector<CBezierPoint*>& v) {
        for (size_t i = 0; i < v.size(); ++i) {
            v[i]->m_bFwdShown = (i == 0);
            v[i]->m_bBwdShown = (i <= 1);
            if (i == 0) v[i]->m_bSelected = true;
        }
    };
    // The order says which ends meet: 0 joins start of a to start of b, 1 end of b to start of a,
    // 2 end of a to start of b, and 3 end of a to end of b.
    switch (order) {
    case 0:
        append(pa, true);
        append(pb, false);
        break;
    case 1:
        append(pb, false);
        append(pa, false);
        break;
    case 2:
    case 3: {
        auto va = append(pa, false);
        auto vb = append(pb, order == 3);
        flagA(va);
        flagB(vb);
        break;
    }
    default: break;
    }
    path->UpdateAnCtrlBox();
    path->UpdateBorderBox();
    return path;
}

// ---------------------------------------------------------------------------------------------
// Free-transform box

int CVectorTool::CursorForDirection(LFPOINT p, LFPOINT o, int kind) {
    static const int kResizeIds[8] = {13, 14, 16, 15, 13, 14, 16, 15};
    static const int kRotateIds[8] = {21, 22, 23, 24, 17, 18, 19, 20};
    if (kind != kResize && kind != kRotate) return 0;
    const double dx = p.x - o.x, dy = p.y - o.y;
    double deg = 0.0;
    if ((dx != 0 || dy != 0) && std::isfinite(dx) && std::isfinite(dy)) {
        deg = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
        if (deg < 0) deg += 360.0;
        // Adding 360 to a tiny negative angle can round to exactly 360, which is brought back to 0
        // here.
        if (deg >= 360.0) deg -= 360.0;
    }
    // The half-sector shift centres the sectors: 45 degrees gives 67.5 / 45, sector 1, while 350
    // gives 372.5 / 45, which is 8 and wraps to sector 0.
    const int sector = static_cast<int>(std::floor((deg + 22.5) / 45.0)) % 8;
    return kind == kResize ? kResizeIds[sector] : kRotateIds[sector];
}

bool CVectorTool::BeginFreeTransform(int boxType) {
    CheckLayer();
    CShapeList* list = ActiveShapes();
    if (!Doc() || !list) return false;
    LFRECT rc{};
    bool found = false;
    list->ForEach([&](CVectorShape* s, PlxPos) {
        if (!s->IsRemoved() && s->GetKind() == CVectorShape::kPath)
            static_cast<CBezierVector*>(s)->SetFreeTansBox(boxType, rc, found);
    });
    if (!found) return false;
    // Starting again while a box is already up must keep the first saved tool; otherwise
    // EndFreeTransform would return to the free-transform tool itself.
    if (!m_bTransformBox) {
        m_savedToolCode = ToolCode();
        m_savedCursorId = CursorId();
    }
    m_boxType = boxType;
    // Corners run left-top, right-top, right-bottom, left-bottom. Hit testing and NormaliseHandle
    // rely on this order: the corner opposite i is (i + 2) % 4.
    m_box = {LFPOINT{rc.left, rc.top}, LFPOINT{rc.right, rc.top}, LFPOINT{rc.right, rc.bottom},
             LFPOINT{rc.left, rc.bottom}};
    m_boxAtPress = m_box;
    m_boxCentre = m_boxCentreAtPress = LFPOINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    m_handle = -1;
    m_handleKind = 0;
    m_bRotating = m_bScaling = m_bMovingBox = false;
    SetOwnToolCode(VecTool::kFreeTransform);
    SetCursorId(VecTool::kCurMove);
    m_bTransformBox = true;
    // Scroll the box's pixels into the next paint.
    m_layerSeen = LayerId();
    InvalidateImageRect(LFRECT{rc.left, rc.top, rc.right, rc.bottom}, 20, false);
    return true;
}

void CVectorTool::EndFreeTransform() {
    if (!m_bTransformBox) return;
    const QRect r = QuadBounds(m_box, 20);
    InvalidateImageRect(LFRECT{double(r.left()), double(r.top()), double(r.right()), double(r.bottom())}, 0, true);
    m_bTransformBox = false;
    m_bRotating = m_bScaling = m_bMovingBox = false;
    m_handle = -1;
    m_handleKind = 0;
    SetOwnToolCode(m_savedToolCode);
    SetCursorId(m_savedCursorId);
}

// The flag is raised just while the settings change, marking the change as the tool's own, and
// m_toolSeen is brought level with the new code.
void CVectorTool::SetOwnToolCode(int code) {
    m_bOwnToolChange = true;
    m_pSettings->SetToolCode(code);
    m_bOwnToolChange = false;
    m_toolSeen = code;
}

// Drops the box without repainting it and goes to path selection, whereas EndFreeTransform returns
// to the tool that was saved.
void CVectorTool::OnBoxStepApplied() {
    m_bTransformBox = false;
    m_bRotating = m_bScaling = m_bMovingBox = false;
    m_handle = -1;
    m_handleKind = 0;
    SetOwnToolCode(VecTool::kPathSelect);
    SetCursorId(VecTool::kCurPathSelect);
}

// Moves p to the pivot and turns it back by the axis angle; FromBoxAxes is the exact reverse. With
// the pivot at the origin and the axis along +y, (3,4) becomes (4,-3). Pivot and axis must have
// been set by HitTestTransformBox.
LFPOINT CVectorTool::ToBoxAxes(LFPOINT p) const {
    const double x = p.x - m_scalePivot.x, y = p.y - m_scalePivot.y;
    return LFPOINT{x * m_axisCos + y * m_axisSin, y * m_axisCos - x * m_axisSin};
}

LFPOINT CVectorTool::FromBoxAxes(LFPOINT p) const {
    return LFPOINT{p.x * m_axisCos - p.y * m_axisSin + m_scalePivot.x, p.y * m_axisCos + p.x * m_axisSin + m_scalePivot.y};
}

// Corners are tried before sides, because near a corner both would match. A hit fixes handle,
// pivot and axis for the coming drag; during a drag just the cursor is updated.
void CVectorTool::HitTestTransformBox(LFPOINT pt) {
    const bool dragging = m_bRotating || m_bScaling || m_bMovingBox;
    if (!dragging) {
        const LFPOINT c{(m_box[0].x + m_box[2].x) / 2, (m_box[0].y + m_box[2].y) / 2};
        int hit = -1, kind = 0;
        for (int i = 0; i < 4 && hit < 0; ++i)
            if (std::abs(pt.x - m_box[i].x) <= 10 && std::abs(pt.y - m_box[i].y) <= 10) {
                hit = i;
                kind = 2;
                SetCursorId(CursorForDirection(pt, c, kResize));
            }
        if (hit < 0)
            for (int i = 0; i < 4; ++i)
                if (DistanceToSegment(pt, m_box[i], m_box[(i + 1) % 4]) < 5.0) {
                    hit = i;
                    kind = 1;
                    // The side's middle, not the pointer, sets the direction, so the cursor stays
                    // the same along the whole side.
                    const LFPOINT mid{(m_box[i].x + m_box[(i + 1) % 4].x) / 2, (m_box[i].y + m_box[(i + 1) % 4].y) / 2};
                    SetCursorId(CursorForDirection(mid, c, kResize));
                }
        if (hit >= 0) {
            m_handle = hit;
            m_handleKind = kind;
            // For a side, the opposite corner and its neighbour span the facing side. The axis
            // then runs along that side, and the local y measures the distance from it.
            m_scalePivot = m_box[(hit + 2) % 4];
            // The axis runs from the pivot to its neighbour; a box without extent on that side
            // takes the other neighbour, and a box of one point the x axis.
            LFPOINT axisEnd = m_box[(hit + 3) % 4];
            double ax = axisEnd.x - m_scalePivot.x, ay = axisEnd.y - m_scalePivot.y;
            double len = std::hypot(ax, ay);
            if (!(len > 1e-12)) {
                const LFPOINT other = m_box[(hit + 1) % 4];
                const double ox = other.x - m_scalePivot.x, oy = other.y - m_scalePivot.y;
                const double olen = std::hypot(ox, oy);
                // The other side is perpendicular: its direction turned back by a right angle.
                if (olen > 1e-12) ax = oy, ay = -ox, len = olen;
            }
            if (len > 1e-12 && std::isfinite(len)) {
                m_axisCos = ax / len;
                m_axisSin = ay / len;
            } else {
                m_axisCos = 1.0;
                m_axisSin = 0.0;
            }
            // Must follow the pivot and axis assignments, as ToBoxAxes reads both.
            m_grabLocal = ToBoxAxes(m_box[hit]);
            return;
        }
    }
    QPolygon poly;
    for (const LFPOINT& p : m_box) poly << QPoint(int(std::trunc(p.x)), int(std::trunc(p.y)));
    const bool inside = poly.containsPoint(QPoint(int(std::trunc(pt.x)), int(std::trunc(pt.y))), Qt::OddEvenFill);
    // While rotating, the rotation cursor stays even when the pointer crosses the box, and while
    // scaling neither branch changes the cursor.
    if (inside && !m_bRotating) {
        if (!m_bScaling) SetCursorId(VecTool::kCurMove);
    } else if (!m_bScaling) {
        SetCursorId(CursorForDirection(pt, m_boxCentre, kRotate));
    }
    // During a drag the handle grabbed at the press stays.
    if (!dragging) {
        m_handle = -1;
        m_handleKind = 0;
    }
}

// Scales the selected anchors about the pivot along the box axes. It starts from the backed-up
// positions, so the factors are totals and do not multiply from call to call: sx = 2 twice still
// doubles. A factor that is not finite leaves its axis unscaled.
void CVectorTool::ScaleSelection(double sx, double sy) {
    if (!std::isfinite(sx)) sx = 1.0;
    if (!std::isfinite(sy)) sy = 1.0;
    CShapeList* list = ActiveShapes();
    if (!list) return;
    auto map = [&](LFPOINT p) {
        LFPOINT b = ToBoxAxes(p);
        return FromBoxAxes(LFPOINT{b.x * sx, b.y * sy});
    };
    for (const CShapeList::AnchorRef& a : list->SelectedAnchors()) {
        a.point->SetAnchor(map(a.point->m_bakAnchor));
        a.point->SetFwd(map(a.point->m_bakFwd));
        a.point->SetBwd(map(a.point->m_bakBwd));
    }
}

void CVectorTool::NormaliseHandle() {
    if (m_handle < 0 || m_handle > 3) return;
    const LFPOINT b = ToBoxAxes(m_box[m_handle]);
    // At the press the grabbed corner has both local coordinates positive. Different signs mean
    // the box was dragged through one axis and is mirrored; swapping two opposite corners restores
    // the winding. Two negative signs are a half turn, which keeps it.
    if ((b.x < 0) != (b.y < 0)) {
        const int o = (m_handle + 2) % 4;
        std::swap(m_box[m_handle], m_box[o]);
        m_handle = o;
    }
}

void CVectorTool::RotateSelection(LFPOINT pt) {
    const LFPOINT down{double(m_ptDown.x()), double(m_ptDown.y())};
    const double s = SineBetween(pt, down, m_boxCentre), c = CosineBetween(pt, down, m_boxCentre);
    // Turning the box as it was at the press by the whole angle since the press keeps rounding
    // errors from piling up over many mouse moves.
    for (int i = 0; i < 4; ++i) m_box[i] = RotatePoint(s, c, m_boxAtPress[i], m_boxCentre);
    if (CShapeList* list = ActiveShapes())
        list->ForEach([&](CVectorShape* sh, PlxPos) {
            if (!sh->IsRemoved() && sh->GetKind() == CVectorShape::kPath)
                static_cast<CBezierVector*>(sh)->RotatePt(s, c, m_boxCentre);
        });
}

// Lists the selected anchors with their controls, either as backed up or as they stand now, so one
// call of each kind gives the two sides of a change. Without a shape list it is empty.
std::vector<VecBoxAnchor> CVectorTool::TransformAnchors(bool saved) const {
    std::vector<VecBoxAnchor> out;
    CShapeList* list = ActiveShapes();
    if (!list) return out;
    for (const CShapeList::AnchorRef& a : list->SelectedAnchors()) {
        const CBezierPoint* p = a.point;
        if (saved) out.push_back(VecBoxAnchor{p->GetId(), p->m_bakAnchor, p->m_bakFwd, p->m_bakBwd});
        else out.push_back(VecBoxAnchor{p->GetId(), p->Anchor(), p->Fwd(), p->Bwd()});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Marquees and shape tools

void CVectorTool::MarqueePress() {
    CQlvLayer* layer = GetActiveLayer();
    // Marquees are refused on vector layers: the capture and the button flags are undone, so the
    // press does not go on as a drag, and the user is told.
    if (layer && layer->GetKind() == CQlvLayer::kVectorLayer) {
        if (View()) View()->SetMouseCapture(false);
        m_bButtonDown = false;
        m_bDragging = false;
        Message(kStrMarqueeOnVectorLayer);
    }
    m_ptLast = m_ptDown;
}

void CVectorTool::ShapeRelease(QPoint ip, Qt::KeyboardModifiers mods) {
    ClearPreview();
    switch (ToolCode()) {
    case kLine: AddLinePath(ip); break;
    case kRectangle: AddRectanglePathFromDrag(ip, mods, false); break;
    case kEllipse: AddRectanglePathFromDrag(ip, mods, true); break;
    case kCustomShape: AddArrowPath(ip); break;
    default: break;
    }
}

bool CVectorTool::AddLinePath(QPoint up) {
    m_ptUp = up;
    CBezierVector* path = NewPathForLayer();
    path->SetEdit(false);
    path->AddTail(NewCorner(m_ptDown));
    path->AddTail(NewCorner(m_ptUp));
    return AddNewPath(path);
}

bool CVectorTool::AddRectanglePathFromDrag(QPoint up, Qt::KeyboardModifiers mods, bool ellipse) {
    m_ptUp = up;
    // Same order as in AddRegion: square first, then mirror about the press point.
    if (mods.testFlag(Qt::ShiftModifier)) m_ptUp = ConstrainSquare(m_ptDown, m_ptUp);
    if (mods.testFlag(Qt::ControlModifier)) m_ptDown = m_ptDown * 2 - m_ptUp;
    const int x0 = m_ptDown.x(), y0 = m_ptDown.y(), x1 = m_ptUp.x(), y1 = m_ptUp.y();
    CBezierVector* path = NewPathForLayer();
    path->SetEdit(false);
    path->m_bClosed = true;
    if (!ellipse) {
        for (QPoint c : {QPoint(x0, y0), QPoint(x1, y0), QPoint(x1, y1), QPoint(x0, y1)}) path->AddTail(NewCorner(c));
        path->m_nForm = 1;
    } else {
        // The anchors lie where the drag put the box's sides; the arcs' controls are those of
        // the inscribed ellipse, carried along with their anchors.
        const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const QPoint at[4] = {QPoint(x1, cy), QPoint(cx, y1), QPoint(x0, cy), QPoint(cx, y0)}; // right, bottom, left, top
        CBezierPoint* pts[4];
        for (int i = 0; i < 4; ++i) pts[i] = NewCorner(at[i]);
        BuildEllipsePoints(x0, y0, x1, y1, pts);
        for (int i = 0; i < 4; ++i) {
            // Makes up for the integer halving: with sides at 0 and 101 the right anchor was built
            // at 100 and is moved by 1.
            const double ox = at[i].x() - pts[i]->Anchor().x, oy = at[i].y() - pts[i]->Anchor().y;
            pts[i]->Translate(ox, oy);
        }
        // Starts at the left but keeps the cyclic order in which the points were built, so each
        // forward control still faces the next anchor.
        for (int i : {2, 3, 0, 1}) path->AddTail(pts[i]); // left, top, right, bottom
        path->m_nForm = 2;
    }
    return AddNewPath(path);
}

// The first press creates the path and its undo record; later presses extend that same path
// without recording a step here. m_pPolyPath merely points to it, as the layer's list holds it.
void CVectorTool::PolylinePress(QPoint ip) {
    if (!m_bLineDrawing || !m_pPolyPath) {
        CBezierVector* path = NewPathForLayer();
        path->SetEdit(false);
        if (ToolCode() == kPolygon) path->m_bClosed = true;
        path->AddTail(NewCorner(ip));
        // On failure AddNewPath has deleted the path, so the drawing state must not be set to
        // point at it.
        if (!AddNewPath(path)) return;
        m_bLineDrawing = true;
        m_pPolyPath = path;
    } else {
        m_pPolyPath->AddTail(NewCorner(ip));
        m_pPolyPath->UpdateBorderBox();
        m_pPolyPath->UpdateAnCtrlBox();
        InvalidateCtrlBox(m_pPolyPath, 20, true);
    }
    ClearPreview();
    m_ptLast = ip;
    m_polyLast = ip;
}

void CVectorTool::TrackRubberBand(QPoint ip, Qt::KeyboardModifiers mods) {
    SetPreview(RubberBandItems(ip, mods));
    m_ptLast = ip;
}
