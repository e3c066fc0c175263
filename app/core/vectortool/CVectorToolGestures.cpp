// The left-button gestures: the frame of press, move and release, and per tool the pen and
// anchor tools, the selection tools, the transform box, the marquees and the shape tools.
#include "vectortool/CVectorTool.h"

#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "input/CToolSettings.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include <cmath>

using namespace VecTool;

namespace {

LFPOINT LF(QPoint p) { return LFPOINT{double(p.x()), double(p.y())}; }

bool IsAnchorPart(int part) { return part >= kPlfInner && part <= kPlfTail; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Frame

void CVectorTool::OnLButtonDown(const QPoint& client, Qt::KeyboardModifiers mods) {
    CheckLayer();
    m_mods = mods;
    m_bButtonDown = true;
    if (View()) View()->SetMouseCapture(true);
    m_ptDownClient = client;
    // A release without a move since this press is a click.
    m_ptMoveClient = client;
    m_bDragging = true;
    m_bPressPicked = false;
    m_ptDown = ClientToImage(client);
    CImageManager* doc = Doc();
    if (!doc) return;
    const LFPOINT pt = LF(m_ptDown);
    m_bInfoBoxPress = false;
    if (doc->m_pScription) {
        int dragging = m_bDragging ? 1 : 0;
        const int took = doc->m_pScription->OLMouseDown(pt, dragging);
        m_bDragging = dragging != 0;
        m_bInfoBoxPress = took != 0;
        if (took) return;
    }
    if (!GetActiveLayer()) return;

    const int tool = ToolCode(), cursor = CursorId();
    if (tool == kPen && !m_bDoubleClicked) PenPress(pt);
    else if (tool == kLine || tool == kRectangle || tool == kEllipse) m_ptLast = m_ptDown;
    else if (tool == kRectMarquee || tool == kEllipseMarquee) MarqueePress();
    else if (tool == kPolyline || tool == kPolygon) PolylinePress(m_ptDown);
    else if (tool == kText) TextPress(client, mods);
    else if (tool == kDirectSelect || cursor == kCurDirect) DirectSelectPress(pt, mods);
    else if (tool == kPathSelect) PathSelectPress(pt, mods);
    else if (tool == kConvertPoint && cursor == kCurConvert) ConvertPress();
    else if (tool == kAddAnchor && cursor == kCurInsert) InsertAnchor(m_pActivePath, m_posAnchor, pt);
    else if (tool == kDeleteAnchor && cursor == kCurDelete) DeleteAnchor(m_pActivePath, m_posAnchor);
    else if (m_bTransformBox && tool == kFreeTransform) TransformBoxPress();
    else if (tool == kPointSymbol) PlacePointSymbol(m_ptDown);
}

void CVectorTool::OnMouseMove(const QPoint& client, Qt::KeyboardModifiers mods) {
    CheckLayer();
    m_mods = mods;
    m_ptMoveClient = client;
    m_bDoubleClicked = false;
    const QPoint ip = ClientToImage(client);
    const LFPOINT pt = LF(ip);
    CImageManager* doc = Doc();
    if (!doc) return;
    if (CScription* info = doc->m_pScription) {
        int shape = CursorId();
        QRect oldRect;
        if (info->OnMouseMove(pt, m_bDragging ? 1 : 0, shape, oldRect)) {
            // Over the box its cursor shows; the tool's own comes back when the mouse leaves.
            if (!m_bCursorSaved) {
                m_nSavedCursor = CursorId();
                m_bCursorSaved = true;
            }
            SetCursorId(shape);
            if (m_bDragging && m_bButtonDown) {
                InvalidateImageRect(LFRECT{double(oldRect.left()), double(oldRect.top()), double(oldRect.right()),
                                           double(oldRect.bottom())},
                                    2, true);
                const QRect now = info->GetBox();
                InvalidateImageRect(LFRECT{double(now.left()), double(now.top()), double(now.right()),
                                           double(now.bottom())},
                                    2, false);
            }
            return;
        }
        if (m_bCursorSaved) {
            m_bCursorSaved = false;
            SetCursorId(m_nSavedCursor);
        }
    }
    if (!GetActiveLayer()) return;

    const int tool = ToolCode(), cursor = CursorId();
    switch (tool) {
    case kPen:
        if (!m_bButtonDown) PenHover(pt);
        else PenDrag(pt);
        return;
    case kLine:
    case kPolyline:
    case kPolygon:
    case kRectangle:
    case kEllipse:
    case kCustomShape: TrackRubberBand(ip, mods); return;
    case kRectMarquee:
    case kEllipseMarquee:
        if (GetActiveLayer()->GetKind() == CQlvLayer::kImageLayer) TrackRubberBand(ip, mods);
        return;
    case kText:
        if (!m_bButtonDown) TextHover(pt);
        else if (m_bDragging) TextDrag(ip);
        return;
    default: break;
    }
    // The anchor tools fix at the press whether they act as direct selection.
    if (m_bButtonDown && m_bDragging && (tool == kDirectSelect || m_bDirectActing) && (m_bDragPoints || m_bRubberBand)) {
        TrackDirectSelection(ip);
        return;
    }
    switch (tool) {
    case kConvertPoint:
        if (!m_bButtonDown) ConvertHover(pt);
        else if (m_bPressPicked) ConvertDrag(pt);
        return;
    case kPathSelect: TrackMove(ip); return;
    case kAddAnchor:
    case kDeleteAnchor:
        if (!m_bButtonDown) AnchorToolHover(pt, tool == kAddAnchor);
        return;
    case kFreeTransform:
        if (!m_bTransformBox) return;
        if (!m_bButtonDown) HitTestTransformBox(pt);
        else if (!IsWithinDragThreshold()) TrackTransformBox(ip);
        return;
    default: (void)cursor; return;
    }
}

void CVectorTool::OnLButtonUp(const QPoint& client, Qt::KeyboardModifiers mods) {
    CheckLayer();
    m_mods = mods;
    if (View()) View()->SetMouseCapture(false);
    m_bButtonDown = false;
    CImageManager* doc = Doc();
    if (!doc) {
        m_bDragging = false;
        return;
    }
    const QPoint ip = ClientToImage(client);
    InfoBoxRelease(ip);
    if (m_bInfoBoxPress) {
        // The press belonged to the info box: no tool acts on its release.
        m_bInfoBoxPress = false;
        EndOfGestureReset();
        return;
    }
    if (!GetActiveLayer() || !m_bDragging) {
        // A release without its press (or after the press was refused) does nothing.
        EndOfGestureReset();
        return;
    }

    const int tool = ToolCode();
    if (tool == kFreeTransform && IsPressKindSet()) {
        if (IsWithinDragThreshold()) {
            // A click on the box: nothing recorded, and the next move hovers again.
            m_bRotating = m_bScaling = m_bMovingBox = false;
            m_bDragging = false;
            return;
        }
        TransformBoxRelease();
    }
    switch (tool) {
    case kPen: PenRelease(); break;
    case kLine:
    case kRectangle:
    case kEllipse:
    case kCustomShape:
        if (IsWithinDragThreshold()) {
            ClearPreview();
            m_bDragging = false;
            return;
        }
        ShapeRelease(ip, mods);
        break;
    case kRectMarquee:
    case kEllipseMarquee:
        if (GetActiveLayer()->GetKind() != CQlvLayer::kImageLayer) break;
        ClearPreview();
        if (IsWithinDragThreshold()) {
            ClearRegion();
            m_bDragging = false;
            return;
        }
        if (tool == kRectMarquee) AddRectRegion(ip, mods);
        else AddEllipseRegion(ip, mods);
        break;
    case kPolyline:
    case kPolygon: break;
    case kText: TextRelease(ip); break;
    default:
        if (tool == kDirectSelect || m_bDirectActing) DirectSelectRelease(ip);
        else if (tool == kPathSelect) FinishMove(ip);
        else if (tool == kConvertPoint) {
            if (!m_bPressPicked) break;
            ConvertRelease();
        }
        break;
    }
    EndOfGestureReset();
}

void CVectorTool::EndOfGestureReset() {
    m_bMovingPaths = false;
    m_bDragging = false;
    m_dragMode = 0;
    m_bRubberBand = false;
    m_bDragPoints = false;
    m_bDirectActing = false;
    m_bPressPicked = false;
    m_bTransformText = false;
}

void CVectorTool::OnLButtonDblClk(const QPoint& client, Qt::KeyboardModifiers mods) {
    CheckLayer();
    m_mods = mods;
    m_bDoubleClicked = true;
    if (EditInfoCell(ClientToImage(client))) return;
    const int tool = ToolCode();
    if ((tool == kPolyline || tool == kPolygon) && m_bLineDrawing) {
        if (View()) View()->SetMouseCapture(false);
        EndPolyline();
        if (View()) View()->InvalidateAll(true);
    } else if (tool == kFreeTransform && m_bTransformBox && CursorId() == kCurMove) {
        const QPoint ip = ClientToImage(client);
        QPolygon poly;
        for (const LFPOINT& p : m_box) poly << QPoint(int(std::trunc(p.x)), int(std::trunc(p.y)));
        if (poly.containsPoint(ip, Qt::OddEvenFill)) EndFreeTransform();
    }
}

void CVectorTool::EndPolyline() {
    m_bLineDrawing = false;
    m_pPolyPath = nullptr;
    ClearPreview();
}

void CVectorTool::OnModifiersChanged(Qt::KeyboardModifiers mods) {
    m_mods = mods;
    const int tool = ToolCode();
    if (!m_bDragging || !m_bButtonDown) return;
    if (tool == kRectangle || tool == kEllipse || tool == kRectMarquee || tool == kEllipseMarquee)
        TrackRubberBand(m_ptLast, mods);
}

bool CVectorTool::ShowContextMenu(const QPoint& client) {
    CheckLayer();
    CImageManager* doc = Doc();
    if (!doc) return false;
    m_ptDown = ClientToImage(client);
    if (doc->m_pScription && doc->m_pScription->OnRButtonDown(LF(m_ptDown))) {
        if (m_services.menus) m_services.menus->ShowInfoBoxMenu(client);
        return true;
    }
    if (ToolCode() == kPen && !m_bDoubleClicked && m_pPenPath && m_pOlderPoint) EndPenPath(3, 1);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Pen

void CVectorTool::PenHover(LFPOINT pt) {
    if (m_bDrawingPath && m_pPenPath) {
        PlxPos pos = 0;
        int part = 0;
        if (m_pPenPath->GetPointPos(pt, pos, part, HitTolerance())) {
            // Drawing at the head, the list's head is the last anchor placed.
            if (m_bPenAtHead && (part == kPlfHead || part == kPlfTail)) part = part == kPlfHead ? kPlfTail : kPlfHead;
            m_posAnchor = pos;
            m_dragMode = part;
            switch (part) {
            case kPlfInner: SetCursorId(kCurDelete); break;
            case kPlfHead: SetCursorId(kCurClose); break;
            case kPlfTail: SetCursorId(kCurRetract); break;
            case kPlfSegment: SetCursorId(kCurInsert); break;
            default: SetCursorId(kCurPenNext); break;
            }
            return;
        }
        CBezierVector* other = nullptr;
        if (HitTestPathEnd(pt, other, m_posAnchor, m_dragMode, m_pPenPath)) SetCursorId(kCurContinue);
        else SetCursorId(kCurPenNext);
        return;
    }
    CBezierVector* other = nullptr;
    if (HitTestPathEnd(pt, other, m_posAnchor, m_dragMode, nullptr)) SetCursorId(kCurContinue);
    else SetCursorId(kCurPenNew);
}

void CVectorTool::PenPress(LFPOINT pt) {
    const int cursor = CursorId();
    if (m_bDrawingPath && m_pPenPath) {
        switch (cursor) {
        case kCurRetract:
            if (m_pPrevPoint) {
                // The outgoing control: the forward one at the tail, the backward one at the head.
                CBezierPoint* p = m_pPrevPoint;
                (m_bPenAtHead ? p->m_bBwdShown : p->m_bFwdShown) = false;
                if (m_bPenAtHead) p->m_bwd = p->m_bakBwd = p->m_anchor;
                else p->m_fwd = p->m_bakFwd = p->m_anchor;
                m_pPenPath->UpdateBorderBox();
                m_pPenPath->UpdateAnCtrlBox();
            }
            if (View()) View()->InvalidateAll(true);
            return;
        case kCurClose: {
            m_bDrawingPath = false;
            m_pPenPath->m_bEdit = false;
            m_pPenPath->m_bClosed = true;
            m_pPenPath->UnSelectAllPt(1, 0, 1, 1);
            m_pPenPath->SetCtrlPole(m_bPenAtHead ? m_pPenPath->LiveTail() : m_pPenPath->LiveHead(), 0, 1);
            m_pPenPath->UpdateBorderBox();
            m_pPenPath->UpdateAnCtrlBox();
            InvalidateCtrlBox(m_pPenPath, 20, true);
            Record(VecStepPathEnded{2, m_pPenPath->GetId()});
            return;
        }
        case kCurInsert: InsertAnchor(m_pPenPath, m_posAnchor, pt); return;
        case kCurDelete: DeleteAnchor(m_pPenPath, m_posAnchor); return;
        case kCurContinue: {
            if (!m_pActivePath || m_pActivePath == m_pPenPath) return;
            const int order = m_bPenAtHead ? (m_dragMode == kPlfHead ? 0 : 1) : (m_dragMode == kPlfHead ? 2 : 3);
            CBezierVector* joined = JoinPaths(m_pPenPath, m_pActivePath, order);
            PlxPos pos = 0;
            if (!joined || !AppendShapeToLayer(joined, pos)) {
                delete joined;
                return;
            }
            m_bDrawingPath = false;
            Record(VecStepPathsJoined{LayerId(), joined->GetId(), m_pPenPath->GetId(), m_pActivePath->GetId()});
            m_pPenPath->SetRemoved(true);
            m_pActivePath->SetRemoved(true);
            InvalidateCtrlBox(m_pPenPath, 20, true);
            InvalidateCtrlBox(m_pActivePath, 20, true);
            m_pActivePath = nullptr;
            m_pPenPath = joined;
            m_pOlderPoint = m_pPrevPoint = m_pNewPoint = nullptr;
            joined->UpdateBorderBox();
            joined->UpdateAnCtrlBox();
            InvalidateCtrlBox(joined, 20, true);
            return;
        }
        default: break;
        }
        // The next anchor at the end of the path being drawn.
        m_bStartNewPath = false;
        auto* p = new CBezierPoint(pt, pt, pt);
        p->BakPoint();
        if (m_bPenAtHead) {
            p->AttachRegistry(m_pPenPath->GetRegistry());
            m_pPenPath->Points().AddHead(p);
        } else {
            m_pPenPath->AddTail(p);
        }
        Record(VecStepAnchorAdded{m_pPenPath->GetId(), p->GetId()});
        if (m_pOlderPoint && m_pOlderPoint != m_pPrevPoint) m_pOlderPoint->m_bFwdShown = false;
        if (m_pPrevPoint) {
            m_pPrevPoint->m_bSelected = false;
            m_pPrevPoint->m_bBwdShown = false;
        }
        m_pPenPath->UpdateAnCtrlBox();
        InvalidateCtrlBox(m_pPenPath, 20, false);
        m_pPenPath->UpdateBorderBox();
        m_pOlderPoint = m_pPrevPoint;
        m_pNewPoint = p;
        return;
    }
    if (cursor == kCurContinue && m_pActivePath && !m_pActivePath->IsRemoved()) {
        m_bDrawingPath = true;
        m_pPenPath = m_pActivePath;
        m_pPenPath->m_bEdit = true;
        // Continuing from the head adds anchors before it; the path is not turned round, so
        // that the records of earlier steps still name its controls the same way.
        m_bPenAtHead = m_dragMode == kPlfHead;
        const PlxPos end = m_bPenAtHead ? m_pPenPath->LiveHead() : m_pPenPath->LiveTail();
        m_pNewPoint = m_pPenPath->GetAt(end);
        if (m_pNewPoint) {
            m_pNewPoint->m_bSelected = true;
            m_pNewPoint->m_bFwdShown = true;
            m_pNewPoint->m_bBwdShown = true;
        }
        m_pPrevPoint = m_pNewPoint;
        m_pOlderPoint = m_pPenPath->GetAt(m_bPenAtHead ? m_pPenPath->LiveNext(end) : m_pPenPath->LivePrev(end));
        m_pPenPath->UpdateAnCtrlBox();
        InvalidateCtrlBox(m_pPenPath, 20, true);
        return;
    }
    StartPenPath(pt);
}

void CVectorTool::StartPenPath(LFPOINT pt) {
    CBezierVector* path = NewPathForLayer();
    auto* p = new CBezierPoint(pt, pt, pt);
    p->BakPoint();
    path->AddTail(p);
    if (!AddNewPath(path)) return;
    m_bDrawingPath = true;
    m_bPenAtHead = false;
    m_pPenPath = path;
    m_pOlderPoint = nullptr;
    m_pPrevPoint = m_pNewPoint = p;
}

void CVectorTool::PenDrag(LFPOINT pt) {
    const int cursor = CursorId();
    if (m_bDoubleClicked || !m_bDragging || !m_pPrevPoint || !m_pNewPoint) return;
    if (cursor == kCurInsert || cursor == kCurDelete || cursor == kCurClose || cursor == kCurContinue ||
        cursor == kCurRetract)
        return;
    CBezierPoint* n = m_pNewPoint;
    const LFPOINT mirror{2 * n->m_anchor.x - pt.x, 2 * n->m_anchor.y - pt.y};
    // The control toward the next anchor to come follows the mouse.
    (m_bPenAtHead ? n->m_bwd : n->m_fwd) = pt;
    (m_bPenAtHead ? n->m_fwd : n->m_bwd) = mirror;
    std::vector<PreviewItem> items;
    if (m_bPenAtHead) AddSegmentItem(items, n, m_pPrevPoint);
    else AddSegmentItem(items, m_pPrevPoint, n);
    AddHandleItems(items, n, m_pPenPath ? m_pPenPath->m_attr.width : 0, true, true, false);
    SetPreview(std::move(items));
}

void CVectorTool::PenRelease() {
    const int cursor = CursorId();
    ClearPreview();
    if (cursor == kCurClose || (cursor == kCurContinue && !m_bDrawingPath)) {
        if (m_pPenPath) {
            m_pPenPath->UnSelectAllPt(1, 1, 1, 1);
            InvalidateCtrlBox(m_pPenPath, 20, true);
        }
        m_pPenPath = nullptr;
        m_bStartNewPath = true;
        m_pOlderPoint = m_pPrevPoint = m_pNewPoint = nullptr;
        SetCursorId(kCurPenNew);
        return;
    }
    if (cursor == kCurContinue) {
        SetCursorId(kCurPenNext);
        if (View()) View()->ShowCursor(kCurPenNext);
        return;
    }
    if (cursor == kCurInsert || cursor == kCurDelete || cursor == kCurRetract) {
        SetCursorId(kCurPenNew);
        return;
    }
    if (m_pPrevPoint && m_pNewPoint) {
        InvalidateImageRect(
            [&] {
                const QRect r = QuadBounds({m_pPrevPoint->m_anchor, m_pPrevPoint->m_fwd, m_pNewPoint->m_bwd, m_pNewPoint->m_fwd}, 0)
                                    .united(QuadBounds({m_pPrevPoint->m_bwd, m_pPrevPoint->m_bwd, m_pNewPoint->m_anchor, m_pNewPoint->m_anchor}, 0));
                return LFRECT{double(r.left()), double(r.top()), double(r.right()), double(r.bottom())};
            }(),
            20, true);
        m_pNewPoint->BakPoint();
        if (m_pPenPath) {
            m_pPenPath->UpdateBorderBox();
            m_pPenPath->UpdateAnCtrlBox();
        }
        m_pPrevPoint = m_pNewPoint;
    }
}

void CVectorTool::InsertAnchor(CBezierVector* path, PlxPos pos, LFPOINT pt) {
    if (!path || path->IsRemoved()) return;
    CBezierPoint* p = path->GetAt(pos);
    CBezierPoint* q = path->GetAt(path->LiveNext(pos));
    if (!p || !q || p == q) return;
    VecStepAnchorInserted step;
    step.layer = LayerId();
    step.path = path->GetId();
    step.p = p->GetId();
    step.q = q->GetId();
    step.pFwdBefore = p->m_fwd;
    step.qBwdBefore = q->m_bwd;
    const LFRECT before = path->GetCtrlBox();
    PlxPos npos = 0;
    CBezierPoint* np = path->AddAnchor(pos, pt, &npos);
    if (!np) return;
    InvalidateImageRect(before, 20, true);
    step.pFwdAfter = p->m_fwd;
    step.qBwdAfter = q->m_bwd;
    step.newAnchor = np->GetId();
    np->BakPoint();
    p->BakPoint();
    q->BakPoint();
    Record(step);
    path->UpdateBorderBox();
    path->UpdateAnCtrlBox();
    InvalidateCtrlBox(path, 20, true);
}

void CVectorTool::DeleteAnchor(CBezierVector* path, PlxPos pos) {
    if (!path || path->IsRemoved()) return;
    CBezierPoint* p = path->GetAt(pos);
    if (!p || p->m_bRemoved) return;
    p->m_bRemoved = true;
    InvalidateCtrlBox(path, 20, true);
    path->UpdateBorderBox();
    path->UpdateAnCtrlBox();
    Record(VecStepAnchorDeleted{LayerId(), path->GetId(), p->GetId()});
    if (path == m_pPenPath && (p == m_pPrevPoint || p == m_pNewPoint || p == m_pOlderPoint)) {
        const PlxPos end = m_bPenAtHead ? path->LiveHead() : path->LiveTail();
        m_pPrevPoint = m_pNewPoint = path->GetAt(end);
        m_pOlderPoint = path->GetAt(m_bPenAtHead ? path->LiveNext(end) : path->LivePrev(end));
    }
}

// ---------------------------------------------------------------------------------------------
// Add-anchor, delete-anchor and convert-point tools

void CVectorTool::AnchorToolHover(LFPOINT pt, bool segments) {
    PlxPos pos = 0;
    int part = 0;
    const bool hit = HitTestPathPoint(pt, pos, part, true);
    m_posAnchor = hit ? pos : 0;
    m_dragMode = part;
    if (segments) SetCursorId(hit && part == kPlfSegment ? kCurInsert : kCurDirect);
    else SetCursorId(hit && IsAnchorPart(part) ? kCurDelete : kCurDirect);
}

void CVectorTool::ConvertHover(LFPOINT pt) {
    PlxPos pos = 0;
    int part = 0;
    const bool hit = HitTestAnchorOrHandle(pt, pos, part);
    m_posAnchor = hit ? pos : 0;
    m_dragMode = part;
    SetCursorId(hit ? kCurConvert : kCurDirect);
}

void CVectorTool::ConvertPress() {
    CBezierPoint* p = m_pActivePath ? m_pActivePath->GetAt(m_posAnchor) : nullptr;
    if (!p || m_pActivePath->IsRemoved()) return;
    m_bPressPicked = true;
    m_ptSavedCtrl1 = p->m_bakFwd;
    m_ptSavedCtrl2 = p->m_bakBwd;
    m_bSavedSmooth = p->m_bSmooth;
    if (IsAnchorPart(m_dragMode)) {
        const LFRECT before = m_pActivePath->GetAnchorBox(m_posAnchor);
        p->m_fwd = p->m_bwd = p->m_bakFwd = p->m_bakBwd = p->m_anchor;
        p->m_bSmooth = true;
        p->m_bSelected = true;
        InvalidateImageRect(before, 20, true);
    } else {
        p->m_bSmooth = false;
    }
}

void CVectorTool::ConvertDrag(LFPOINT pt) {
    if (CursorId() != kCurConvert || !m_pActivePath) return;
    CBezierPoint* p = m_pActivePath->GetAt(m_posAnchor);
    if (!p) return;
    CBezierPoint* prev = m_pActivePath->GetAt(m_pActivePath->LivePrev(m_posAnchor));
    CBezierPoint* next = m_pActivePath->GetAt(m_pActivePath->LiveNext(m_posAnchor));
    std::vector<PreviewItem> items;
    const int width = m_pActivePath->m_attr.width;
    if (IsAnchorPart(m_dragMode)) {
        p->m_fwd = p->m_bakFwd = pt;
        p->m_bwd = p->m_bakBwd = LFPOINT{2 * p->m_anchor.x - pt.x, 2 * p->m_anchor.y - pt.y};
        p->m_bFwdShown = p->m_bBwdShown = true;
        AddSegmentItem(items, prev, p);
        AddHandleItems(items, p, width, true, true, false);
        AddSegmentItem(items, p, next);
    } else if (m_dragMode == kPlfForward) {
        p->m_fwd = p->m_bakFwd = pt;
        AddSegmentItem(items, p, next);
        AddHandleItems(items, p, width, true, false, false);
    } else if (m_dragMode == kPlfBackward) {
        p->m_bwd = p->m_bakBwd = pt;
        AddSegmentItem(items, prev, p);
        AddHandleItems(items, p, width, false, true, false);
    }
    SetPreview(std::move(items));
}

void CVectorTool::ConvertRelease() {
    ClearPreview();
    if (!m_pActivePath) return;
    m_pActivePath->UpdateBorderBox();
    m_pActivePath->UpdateAnCtrlBox();
    InvalidateCtrlBox(m_pActivePath, 20, true);
    CBezierPoint* p = m_pActivePath->GetAt(m_posAnchor);
    if (!p || m_dragMode < kPlfInner || m_dragMode > kPlfBackward) return;
    VecStepPointConverted step;
    step.type = IsAnchorPart(m_dragMode) ? 7 : 8;
    step.layer = LayerId();
    step.path = m_pActivePath->GetId();
    step.anchor = p->GetId();
    step.fwdBefore = m_ptSavedCtrl1;
    step.bwdBefore = m_ptSavedCtrl2;
    step.smoothBefore = m_bSavedSmooth ? 1 : 0;
    step.smoothAfter = p->m_bSmooth ? 1 : 0;
    step.fwdAfter = p->m_fwd;
    step.bwdAfter = p->m_bwd;
    p->BakPoint();
    Record(step);
}

// ---------------------------------------------------------------------------------------------
// Path selection and direct selection

void CVectorTool::PathSelectPress(LFPOINT pt, Qt::KeyboardModifiers mods) {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    m_pActivePoint = nullptr;
    m_bSymbolHit = false;
    m_pActivePath = nullptr;
    m_bPathHit = false;
    CPointUnit* symbol = nullptr;
    CBezierVector* path = nullptr;
    // Without Shift a press on an unselected shape makes it the only selected one.
    auto selectOnly = [&](CVectorShape* shape) {
        if (shape->IsSelected()) return;
        list->UnSelBVector();
        shape->SetSelected(true);
    };
    if (HitTestPointUnit(pt, symbol)) {
        m_pActivePoint = symbol;
        m_bSymbolHit = true;
        if (!shift) {
            selectOnly(symbol);
        } else {
            UnselectPaths();
            symbol->SetSelected(true);
        }
    } else if (HitTestPathArea(pt, path)) {
        m_pActivePath = path;
        m_bPathHit = true;
        m_bMovingPaths = true;
        m_bRubberBand = false;
        if (!shift) {
            selectOnly(path);
        } else {
            path->SetSelected(!path->IsSelected());
            UnselectPoints();
        }
    } else {
        list->UnSelBVector();
        m_ptLast = m_ptDown;
        m_bMovingPaths = false;
        m_bDragPoints = false;
        m_dragMode = 0;
        m_bRubberBand = true;
    }
    // Moves are computed from the positions at the press.
    list->BakSelection();
    // The press changed the selection only.
    InvalidateMarks();
}

void CVectorTool::DirectSelectPress(LFPOINT pt, Qt::KeyboardModifiers mods) {
    m_bDirectActing = true;
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    PlxPos pos = 0;
    int part = 0;
    const bool hit = HitTestPathPoint(pt, pos, part, true);
    m_ptLast = m_ptDown;
    if (hit && m_pActivePath) {
        m_posAnchor = pos;
        m_dragMode = part;
        m_bDragPoints = true;
        m_bPressPicked = true;
        m_bRubberBand = false;
        CBezierVector* path = m_pActivePath;
        CBezierPoint* p = path->GetAt(pos);
        if (part == kPlfSegment) {
            if (!shift) {
                if (!path->m_bEdit) {
                    UnselectOtherPaths(path);
                    SelectSegmentAfter(path, pos);
                } else if (p && !p->m_bFwdShown) {
                    SelectSegmentAfter(path, pos);
                }
            } else if (!path->m_bEdit) {
                SelectSegmentAfter(path, pos);
            } else {
                path->SetCtrlPole(pos, 1, p && !p->m_bFwdShown ? 1 : 0);
            }
        } else if (IsAnchorPart(part)) {
            if (!shift && p && !p->m_bSelected) {
                UnselectOtherPaths(path);
                path->UnSelectAllPt(1, 0, 1, 1);
            }
            path->SetCtrlPole(pos, 0, 1);
        }
    } else {
        m_bDragPoints = false;
        m_dragMode = 0;
        m_bRubberBand = true;
        if (!shift) UnselectOtherPaths(nullptr);
    }
    BackupSelection();
    // The press changed the selection only.
    InvalidateMarks();
}

void CVectorTool::TrackDirectSelection(QPoint ip) {
    if (m_pActivePath && m_dragMode != 0) m_pActivePath->m_nForm = 3;
    const int dx = ip.x() - m_ptDown.x(), dy = ip.y() - m_ptDown.y();
    std::vector<PreviewItem> items;
    switch (m_dragMode) {
    case kPlfInner:
    case kPlfHead:
    case kPlfTail:
        if (IsWithinDragThreshold()) return;
        MoveSelectedAnchors(dx, dy);
        AddSelectedAnchorItems(items);
        SetPreview(std::move(items));
        return;
    case kPlfForward:
    case kPlfBackward: {
        CBezierVector* path = m_pActivePath;
        CBezierPoint* p = path ? path->GetAt(m_posAnchor) : nullptr;
        if (!p) return;
        CBezierPoint* prev = path->GetAt(path->LivePrev(m_posAnchor));
        CBezierPoint* next = path->GetAt(path->LiveNext(m_posAnchor));
        const bool fwd = m_dragMode == kPlfForward;
        path->AlterCtrlPt(m_posAnchor, dx, dy, fwd ? 1 : 0);
        if (fwd) {
            if (p->m_bSmooth) AddSegmentItem(items, prev, p);
            AddSegmentItem(items, p, next);
            AddHandleItems(items, p, path->m_attr.width, true, p->m_bBwdShown && p->m_bSmooth, false);
        } else {
            AddSegmentItem(items, prev, p);
            if (p->m_bSmooth) AddSegmentItem(items, p, next);
            AddHandleItems(items, p, path->m_attr.width, p->m_bFwdShown && p->m_bSmooth, true, false);
        }
        SetPreview(std::move(items));
        return;
    }
    case kPlfSegment:
        InvalidateSelectedPaths();
        DragCurveSegment(ip);
        if (m_pActivePath) {
            m_pActivePath->UpdateBorderBox();
            m_pActivePath->UpdateAnCtrlBox();
        }
        InvalidateSelectedPaths();
        return;
    default:
        if (m_bRubberBand) TrackSelectionBand(ip);
        return;
    }
}

// The dotted selection rectangle from the press to the mouse, once the drag is not a click.
void CVectorTool::TrackSelectionBand(QPoint ip) {
    if (IsWithinDragThreshold()) return;
    PreviewItem band;
    band.kind = PreviewItem::Rect;
    band.pen = PreviewItem::Dotted;
    band.pts = {LF(m_ptDown), LF(ip)};
    m_ptLast = ip;
    SetPreview({band});
}

void CVectorTool::DragCurveSegment(QPoint ip) {
    CBezierVector* path = m_pActivePath;
    if (!path || !Doc()) return;
    CBezierPoint* p = path->GetAt(m_posAnchor);
    if (!p) return;
    CBezierPoint* n = path->GetAt(path->LiveNext(m_posAnchor));
    const double mx = 1.5 * (ip.x() - m_ptDown.x()), my = 1.5 * (ip.y() - m_ptDown.y());
    const LFPOINT down = LF(m_ptDown), cur = LF(ip);
    // Moves a control along its own tangent by the part of the displacement along it.
    auto pull = [&](LFPOINT& f, const LFPOINT& f0, const LFPOINT& a) {
        const LFPOINT u{f0.x - a.x, f0.y - a.y};
        const LFPOINT tip{down.x + u.x, down.y + u.y};
        const double c = CosineBetween(tip, cur, down), s = SineBetween(tip, cur, down);
        const double x = std::trunc(mx * c * c - my * s * c);
        if (f0.x != a.x) {
            f.x = f0.x + x;
            f.y = (f.x - a.x) * (f0.y - a.y) / (f0.x - a.x) + a.y;
        } else {
            f.y = f0.y + std::trunc((mx * s + my * c) * c);
            f.x = f0.x + x;
        }
    };
    pull(p->m_fwd, p->m_bakFwd, p->m_anchor);
    if (n) pull(n->m_bwd, n->m_bakBwd, n->m_anchor);
    m_bCurveChanged = true;
}

void CVectorTool::DirectSelectRelease(QPoint ip) {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    // A band or a click moves nothing: it changed the selection only. (A handle follows the
    // mouse from the first move on: its drag is never a click.)
    const MarksOnlyScope marksOnly(*this, m_bRubberBand || (IsWithinDragThreshold() && !m_bCurveChanged &&
                                                            m_dragMode != kPlfForward && m_dragMode != kPlfBackward));
    ClearPreview();
    if (m_bRubberBand) {
        list->UnSelBVector();
        SelectPathsInRect(LFRECT{double(std::min(m_ptDown.x(), m_ptLast.x())), double(std::min(m_ptDown.y(), m_ptLast.y())),
                                 double(std::max(m_ptDown.x(), m_ptLast.x())), double(std::max(m_ptDown.y(), m_ptLast.y()))});
    } else if (m_bCurveChanged && m_pActivePath) {
        CBezierPoint* p = m_pActivePath->GetAt(m_posAnchor);
        CBezierPoint* q = m_pActivePath->GetAt(m_pActivePath->LiveNext(m_posAnchor));
        if (q && !IsInsideRect(q->m_anchor, q->m_fwd, q->m_bwd)) q->m_bSmooth = false;
        if (p && !IsInsideRect(p->m_anchor, p->m_fwd, p->m_bwd)) p->m_bSmooth = false;
        m_bCurveChanged = false;
        if (p) {
            VecStepSegmentReshaped step;
            step.layer = LayerId();
            step.path = m_pActivePath->GetId();
            step.p = p->GetId();
            step.q = q ? q->GetId() : 0;
            step.pFwdBefore = p->m_bakFwd;
            step.pFwdAfter = p->m_fwd;
            if (q) {
                step.qBwdBefore = q->m_bakBwd;
                step.qBwdAfter = q->m_bwd;
            }
            Record(step);
        }
    }
    InvalidateSelectedPaths();
    list->UpdateBVAnCtrlBox();
    list->UpdateBVBorderBox();
    InvalidateSelectedPaths();
    const bool click = IsWithinDragThreshold();
    const int dx = click ? 0 : ip.x() - m_ptDown.x(), dy = click ? 0 : ip.y() - m_ptDown.y();
    if (!m_bRubberBand && IsAnchorPart(m_dragMode)) {
        // The anchors end at the offset of the release (none for a click), which the step holds.
        MoveSelectedAnchors(dx, dy);
        list->UpdateBVBorderBox();
        list->UpdateBVAnCtrlBox();
        InvalidateSelectedPaths();
    }
    if (!m_bRubberBand && ToolCode() != kAddAnchor && IsAnchorPart(m_dragMode)) {
        VecStepAnchorsMoved step;
        step.dx = dx;
        step.dy = dy;
        step.layer = LayerId();
        for (const CShapeList::AnchorRef& a : list->SelectedAnchors())
            step.anchors.push_back(VecAnchorShown{a.point->GetId(), a.point->m_bFwdShown ? 1 : 0, a.point->m_bBwdShown ? 1 : 0});
        Record(step);
    } else if (!m_bRubberBand && (m_dragMode == kPlfForward || m_dragMode == kPlfBackward) && m_pActivePath) {
        if (CBezierPoint* p = m_pActivePath->GetAt(m_posAnchor)) {
            VecStepHandleMoved step;
            step.layer = LayerId();
            step.path = m_pActivePath->GetId();
            step.anchor = p->GetId();
            step.fwdBefore = p->m_bakFwd;
            step.bwdBefore = p->m_bakBwd;
            step.fwdAfter = p->m_fwd;
            step.bwdAfter = p->m_bwd;
            Record(step);
        }
    }
    BackupSelection();
}

void CVectorTool::TrackMove(QPoint ip) {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    const int dx = ip.x() - m_ptDown.x(), dy = ip.y() - m_ptDown.y();
    if (m_pActivePoint && m_bButtonDown) {
        if (IsWithinDragThreshold()) return;
        InvalidateSelectedPoints();
        list->MovePointUnit(dx, dy);
        InvalidateSelectedPoints();
    } else if (m_bMovingPaths && m_bButtonDown) {
        if (IsWithinDragThreshold()) return;
        InvalidatePaths(kPathSelect);
        // The selected paths move whole, from their positions at the press, as their step
        // records them.
        for (CBezierVector* v : list->SelectedPaths()) v->MoveBSAnchorOneStep(dx, dy);
        list->UpdateBVBorderBox();
        list->UpdateBVAnCtrlBox();
        InvalidatePaths(kPathSelect);
    } else if (m_bRubberBand && m_bButtonDown) {
        TrackSelectionBand(ip);
    }
}

void CVectorTool::FinishMove(QPoint ip) {
    CQlvLayer* layer = GetActiveLayer();
    CShapeList* list = ActiveShapes();
    if (!layer || !list) return;
    const bool click = IsWithinDragThreshold();
    const int dx = click ? 0 : ip.x() - m_ptDown.x(), dy = click ? 0 : ip.y() - m_ptDown.y();
    // A band or a click moves nothing: it changed the selection only.
    const MarksOnlyScope marksOnly(*this, click || m_bRubberBand);
    // What moved ends at the offset of the release (where it was for a click), as recorded.
    if (m_pActivePoint && m_bSymbolHit) {
        InvalidateSelectedPoints();
        list->MovePointUnit(dx, dy);
        InvalidateSelectedPoints();
    } else if (!m_bRubberBand && m_bMovingPaths) {
        InvalidatePaths(kPathSelect);
        for (CBezierVector* v : list->SelectedPaths()) v->MoveBSAnchorOneStep(dx, dy);
        list->UpdateBVBorderBox();
        list->UpdateBVAnCtrlBox();
        InvalidatePaths(kPathSelect);
    }
    if (m_pActivePoint && m_bSymbolHit) {
        if (!click && list->GetBSelPtNum() != 0) {
            VecStepShapesMoved step;
            step.type = 26;
            step.dx = dx;
            step.dy = dy;
            for (CPointUnit* p : list->SelectedPoints()) step.shapes.push_back(p->GetId());
            Record(step);
            for (CPointUnit* p : list->SelectedPoints()) p->bak();
        }
    } else if (!m_bRubberBand) {
        if (m_bMovingPaths && !click && list->GetSelectedBVNum() != 0) {
            VecStepShapesMoved step;
            step.type = 6;
            step.dx = dx;
            step.dy = dy;
            for (CBezierVector* v : list->SelectedPaths()) step.shapes.push_back(v->GetId());
            Record(step);
            BackupSelection();
        }
    } else {
        ClearPreview();
        list->UnSelBVector();
        const LFRECT r{double(std::min(m_ptDown.x(), m_ptLast.x())), double(std::min(m_ptDown.y(), m_ptLast.y())),
                       double(std::max(m_ptDown.x(), m_ptLast.x())), double(std::max(m_ptDown.y(), m_ptLast.y()))};
        SelectPathsCrossingRect(r);
        QRect u = QRect(QPoint(int(r.left), int(r.top)), QPoint(int(r.right), int(r.bottom)));
        if (m_bTransformBox) u = u.united(QuadBounds(m_box, 10));
        InvalidateImageRect(LFRECT{double(u.left()), double(u.top()), double(u.right()), double(u.bottom())}, 30, true);
        InvalidatePaths(kPathSelect);
    }
}

// ---------------------------------------------------------------------------------------------
// Transform box

void CVectorTool::TransformBoxPress() {
    m_ptLast = m_ptDown;
    // The handle under the press point, whatever the last move found.
    m_bRotating = m_bScaling = m_bMovingBox = false;
    HitTestTransformBox(LF(m_ptDown));
    m_handleAtPress = m_handle;
    const int cursor = CursorId();
    if (cursor >= 17 && cursor <= 24) m_bRotating = true;
    else if (cursor >= 13 && cursor <= 16) m_bScaling = true;
    else if (cursor == kCurMove) m_bMovingBox = true;
    if (m_bRotating || m_bScaling || m_bMovingBox) m_bPressPicked = true;
    BackupSelection();
}

void CVectorTool::TrackTransformBox(QPoint ip) {
    const LFPOINT pt = LF(ip);
    HitTestTransformBox(pt);
    if (!m_bButtonDown) return;
    auto invalidateBox = [&](int pad, bool erase) {
        const QRect r = QuadBounds(m_box, pad);
        InvalidateImageRect(LFRECT{double(r.left()), double(r.top()), double(r.right()), double(r.bottom())}, 0, erase);
    };
    const int dx = ip.x() - m_ptDown.x(), dy = ip.y() - m_ptDown.y();
    if (m_bRotating) {
        invalidateBox(10, true);
        RotateSelection(pt);
        InvalidatePaths(m_savedToolCode);
        invalidateBox(5, false);
    } else if (m_bScaling) {
        invalidateBox(10, true);
        const int h = m_handleAtPress;
        if (m_handleKind == 0 || h < 0 || h > 3) return;
        LFPOINT local;
        if (m_handleKind == 1) {
            const LFPOINT at = ToBoxAxes(m_boxAtPress[h]);
            local = LFPOINT{at.x, at.y + (ToBoxAxes(pt).y - ToBoxAxes(LF(m_ptDown)).y)};
        } else {
            local = ToBoxAxes(LFPOINT{m_boxAtPress[h].x + dx, m_boxAtPress[h].y + dy});
        }
        m_box[h] = FromBoxAxes(local);
        m_box[(h + 1) % 4] = FromBoxAxes(LFPOINT{0, local.y});
        if (m_handleKind == 2) m_box[(h + 3) % 4] = FromBoxAxes(LFPOINT{local.x, 0});
        // A side without extent at the press cannot be scaled: it stays as it was.
        const double sx = std::abs(m_grabLocal.x) > 1e-9 ? local.x / m_grabLocal.x : 1.0;
        const double sy = std::abs(m_grabLocal.y) > 1e-9 ? local.y / m_grabLocal.y : 1.0;
        ScaleSelection(sx, sy);
        InvalidatePaths(m_savedToolCode);
        invalidateBox(5, false);
        m_boxCentre = LFPOINT{(m_box[0].x + m_box[2].x) / 2, (m_box[0].y + m_box[2].y) / 2};
        m_boxCentreAtPress = m_boxCentre;
    } else if (m_bMovingBox) {
        invalidateBox(10, true);
        for (int i = 0; i < 4; ++i) m_box[i] = LFPOINT{m_boxAtPress[i].x + dx, m_boxAtPress[i].y + dy};
        m_boxCentre = LFPOINT{m_boxCentreAtPress.x + dx, m_boxCentreAtPress.y + dy};
        MoveSelectedAnchors(dx, dy);
        InvalidatePaths(m_savedToolCode);
        invalidateBox(5, false);
    }
    if (CShapeList* list = ActiveShapes()) {
        list->UpdateBVBorderBox();
        list->UpdateBVAnCtrlBox();
    }
}

void CVectorTool::TransformBoxRelease() {
    VecStepBoxTransform step;
    step.layer = LayerId();
    step.handleBefore = m_handleAtPress;
    step.boxBefore = m_boxAtPress;
    step.before = TransformAnchors(true);
    if (m_bScaling) {
        m_handle = m_handleAtPress;
        NormaliseHandle();
    }
    BackupSelection();
    step.handleAfter = m_handle;
    step.boxAfter = m_box;
    step.after = TransformAnchors(false);
    Record(step);
    m_bRotating = m_bScaling = m_bMovingBox = false;
    m_handleKind = 0;
    m_handle = -1;
}

// ---------------------------------------------------------------------------------------------
// Marquees and shape tools

void CVectorTool::MarqueePress() {
    CQlvLayer* layer = GetActiveLayer();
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
    path->m_bEdit = false;
    path->AddTail(NewCorner(m_ptDown));
    path->AddTail(NewCorner(m_ptUp));
    return AddNewPath(path);
}

bool CVectorTool::AddRectanglePathFromDrag(QPoint up, Qt::KeyboardModifiers mods, bool ellipse) {
    m_ptUp = up;
    if (mods.testFlag(Qt::ShiftModifier)) m_ptUp = ConstrainSquare(m_ptDown, m_ptUp);
    if (mods.testFlag(Qt::ControlModifier)) m_ptDown = m_ptDown * 2 - m_ptUp;
    const int x0 = m_ptDown.x(), y0 = m_ptDown.y(), x1 = m_ptUp.x(), y1 = m_ptUp.y();
    CBezierVector* path = NewPathForLayer();
    path->m_bEdit = false;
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
            const double ox = at[i].x() - pts[i]->m_anchor.x, oy = at[i].y() - pts[i]->m_anchor.y;
            pts[i]->Translate(ox, oy);
        }
        for (int i : {2, 3, 0, 1}) path->AddTail(pts[i]); // left, top, right, bottom
        path->m_nForm = 2;
    }
    return AddNewPath(path);
}

void CVectorTool::PolylinePress(QPoint ip) {
    if (!m_bLineDrawing || !m_pPolyPath) {
        CBezierVector* path = NewPathForLayer();
        path->m_bEdit = false;
        if (ToolCode() == kPolygon) path->m_bClosed = true;
        path->AddTail(NewCorner(ip));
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
