// The pen and the anchor tools: drawing paths anchor by anchor, adding and deleting anchors, and
// converting anchors between corners and smooth points.
#include "vectortool/CVectorTool.h"

#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "input/CToolSettings.h"

#include <cmath>

using namespace VecTool;

namespace {

// This is a range test, so the three anchor parts must stay next to each other in the enumeration,
// with kPlfInner first and kPlfTail last. A part inserted between them would count as an anchor.
bool IsAnchorPart(int part) { return part >= kPlfInner && part <= kPlfTail; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Pen

void CVectorTool::PenHover(LFPOINT pt) {
    // The hover decides what the next press will do. PenPress does not test the position again: it
    // goes by the cursor, m_posAnchor and m_dragMode left here. The path being drawn is tested
    // first, so its own anchors and segments win over the ends of other paths.
    if (m_bDrawingPath && m_pPenPath) {
        PlxPos pos = 0;
        int part = 0;
        if (m_pPenPath->GetPointPos(pt, pos, part, HitTolerance())) {
            // Drawing at the head, the list's head is the last anchor placed.
            if (m_bPenAtHead && (part == kPlfHead || part == kPlfTail)) part = part == kPlfHead ? kPlfTail : kPlfHead;
            m_posAnchor = pos;
            m_dragMode = part;
            // After the swap, kPlfTail means the end being drawn and kPlfHead the far end,
            // whichever way the path grows. When drawing at the head, a hit on the list's first
            // anchor therefore offers to retract its control, and a hit on the last one offers to
            // close the path.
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
        // The local pointer is not read afterwards; PenPress takes the path to join from
        // m_pActivePath and its end from m_dragMode.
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
        // Each named case returns, so only a press with another cursor goes on to place an anchor
        // below. PenRelease tests the same cursor again, and for that reason the cases leave it as
        // it is.
        switch (cursor) {
        case kCurRetract:
            if (m_pPrevPoint) {
                // The outgoing control: the forward one at the tail, the backward one at the head.
                CBezierPoint* p = m_pPrevPoint;
                (m_bPenAtHead ? p->m_bBwdShown : p->m_bFwdShown) = false;
                // The saved copy is set along with the live control, since later drags start from
                // the saved one and would bring the old handle back.
                if (m_bPenAtHead) p->SetBwd(p->m_bakBwd = p->Anchor());
                else p->SetFwd(p->m_bakFwd = p->Anchor());
                m_pPenPath->UpdateBorderBox();
                m_pPenPath->UpdateAnCtrlBox();
            }
            if (View()) View()->InvalidateAll(true);
            return;
        case kCurClose: {
            // Drawing ends here, but m_pPenPath stays set: PenRelease still has to unselect and
            // repaint the path before it lets go of it.
            m_bDrawingPath = false;
            m_pPenPath->SetEdit(false);
            m_pPenPath->m_bClosed = true;
            m_pPenPath->UnSelectAllPt(1, 0, 1, 1);
            // The anchor marked is the one that was clicked, at the far end from the pen: the
            // first anchor when drawing at the tail, the last when drawing at the head.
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
            // A path cannot be joined to itself here; joining its two ends is the work of
            // kCurClose.
            if (!m_pActivePath || m_pActivePath == m_pPenPath) return;
            // The code combines both ends: 0 and 1 when the pen is at the head, 2 and 3 when it is
            // at the tail, the even value meaning that the other path was hit at its head. Drawing
            // at the tail and clicking another path's head gives 2.
            const int order = m_bPenAtHead ? (m_dragMode == kPlfHead ? 0 : 1) : (m_dragMode == kPlfHead ? 2 : 3);
            CBezierVector* joined = JoinPaths(m_pPenPath, m_pActivePath, order);
            PlxPos pos = 0;
            // Until the layer takes the joined path it belongs to this function, which deletes it
            // on failure. The two source paths are untouched at that point and drawing can go on.
            if (!joined || !AppendShapeToLayer(joined, pos)) {
                delete joined;
                return;
            }
            m_bDrawingPath = false;
            Record(VecStepPathsJoined{LayerId(), joined->GetId(), m_pPenPath->GetId(), m_pActivePath->GetId()});
            // The sources are only marked as removed, not deleted, because the step just recorded
            // refers to them by id.
            m_pPenPath->SetRemoved(true);
            m_pActivePath->SetRemoved(true);
            InvalidateCtrlBox(m_pPenPath, 20, true);
            InvalidateCtrlBox(m_pActivePath, 20, true);
            m_pActivePath = nullptr;
            // With m_bDrawingPath false and the cursor still kCurContinue, PenRelease takes this
            // for a finished join, then unselects the joined path and drops it.
            m_pPenPath = joined;
            // These pointed at anchors of the source paths, which are no longer the ones being
            // drawn.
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
        // AddHead works on the bare point list, so the anchor gets the path's registry by hand
        // first. The tail goes through the path's own AddTail.
        if (m_bPenAtHead) {
            p->AttachRegistry(m_pPenPath->GetRegistry());
            m_pPenPath->Points().AddHead(p);
        } else {
            m_pPenPath->AddTail(p);
        }
        // The step holds ids alone. The controls that a following drag pulls out are written to
        // the anchor itself and are not part of this record.
        Record(VecStepAnchorAdded{m_pPenPath->GetId(), p->GetId()});
        if (m_pOlderPoint && m_pOlderPoint != m_pPrevPoint) m_pOlderPoint->m_bFwdShown = false;
        if (m_pPrevPoint) {
            m_pPrevPoint->m_bSelected = false;
            m_pPrevPoint->m_bBwdShown = false;
        }
        m_pPenPath->UpdateAnCtrlBox();
        InvalidateCtrlBox(m_pPenPath, 20, false);
        m_pPenPath->UpdateBorderBox();
        // m_pPrevPoint is left alone until PenRelease, since the drag previews the segment from it
        // to the new anchor. With A and B placed, pressing C gives older B, previous B, new C; the
        // release then makes C the previous one. At the next press B is the older point and loses
        // its forward handle.
        m_pOlderPoint = m_pPrevPoint;
        m_pNewPoint = p;
        return;
    }
    if (cursor == kCurContinue && m_pActivePath && !m_pActivePath->IsRemoved()) {
        // Taking up an existing path adds no anchor and records no step. Its end anchor becomes
        // both previous and new point, so the next press continues from there.
        m_bDrawingPath = true;
        m_pPenPath = m_pActivePath;
        m_pPenPath->SetEdit(true);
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
        // The older point lies on the inner side of the end: after the head, or before the tail.
        m_pOlderPoint = m_pPenPath->GetAt(m_bPenAtHead ? m_pPenPath->LiveNext(end) : m_pPenPath->LivePrev(end));
        m_pPenPath->UpdateAnCtrlBox();
        InvalidateCtrlBox(m_pPenPath, 20, true);
        return;
    }
    StartPenPath(pt);
}

// The path gets its first anchor before it is offered to the layer. If AddNewPath fails, the pen's
// state has not been changed and no drawing begins. Previous and new point are the same anchor, as
// there is no segment yet.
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

// This sets the state that a press on a path's end would set, but without selecting, repainting or
// recording. The checks all come before the first assignment, so a refused call leaves the pen as
// it was.
void CVectorTool::TakeUpPenPath(CBezierVector* path, bool atHead) {
    // Only a path the pen can go on with: open, in effect, with an anchor, and in the layer the
    // pen draws on (another layer's path stays as it is).
    CShapeList* shapes = ActiveShapes();
    if (!path || path->IsRemoved() || path->m_bClosed || !shapes || !shapes->Find(path)) return;
    const PlxPos end = atHead ? path->LiveHead() : path->LiveTail();
    CBezierPoint* last = path->GetAt(end);
    if (!last) return;
    CBezierPoint* before = path->GetAt(atHead ? path->LiveNext(end) : path->LivePrev(end));
    m_pPenPath = path;
    m_bPenAtHead = atHead;
    m_pPrevPoint = m_pNewPoint = last;
    // If the neighbour found is the end anchor itself, there is no older point, and null says so.
    m_pOlderPoint = before != last ? before : nullptr;
    m_bStartNewPath = false;
    m_bDrawingPath = true;
}

void CVectorTool::PenDrag(LFPOINT pt) {
    const int cursor = CursorId();
    if (m_bDoubleClicked || !m_bDragging || !m_pPrevPoint || !m_pNewPoint) return;
    // Presses with these cursors placed no new anchor, so a drag after them must not reshape the
    // one placed last.
    if (cursor == kCurInsert || cursor == kCurDelete || cursor == kCurClose || cursor == kCurContinue ||
        cursor == kCurRetract)
        return;
    CBezierPoint* n = m_pNewPoint;
    // The opposite control is the mouse position reflected through the anchor, which keeps the two
    // handles in line and of equal length. With the anchor at (100,100) and the mouse at (130,90)
    // it lies at (70,110).
    const LFPOINT mirror{2 * n->Anchor().x - pt.x, 2 * n->Anchor().y - pt.y};
    // The control toward the next anchor to come follows the mouse.
    if (m_bPenAtHead) n->SetPoints(n->Anchor(), mirror, pt);
    else n->SetPoints(n->Anchor(), pt, mirror);
    std::vector<PreviewItem> items;
    // Segments are given in path order, and at the head the new anchor comes before the previous
    // one.
    if (m_bPenAtHead) AddSegmentItem(items, n, m_pPrevPoint);
    else AddSegmentItem(items, m_pPrevPoint, n);
    AddHandleItems(items, n, m_pPenPath ? m_pPenPath->GetAttr().width : 0, true, true, false);
    SetPreview(std::move(items));
}

void CVectorTool::PenRelease() {
    const int cursor = CursorId();
    ClearPreview();
    // kCurContinue has two meanings, told apart by m_bDrawingPath: PenPress clears it after
    // joining two paths, which ends the work, and sets it when a path is taken up, which goes on
    // below.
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
    // No anchor is waiting to be completed after these, so the previous and new points are not
    // advanced.
    if (cursor == kCurInsert || cursor == kCurDelete || cursor == kCurRetract) {
        SetCursorId(kCurPenNew);
        return;
    }
    if (m_pPrevPoint && m_pNewPoint) {
        InvalidateImageRect(
            [&] {
                // QuadBounds takes four points, so two calls cover the six that matter: both
                // anchors and all their controls. The second call repeats its points to fill the
                // places.
                const QRect r = QuadBounds({m_pPrevPoint->Anchor(), m_pPrevPoint->Fwd(), m_pNewPoint->Bwd(), m_pNewPoint->Fwd()}, 0)
                                    .united(QuadBounds({m_pPrevPoint->Bwd(), m_pPrevPoint->Bwd(), m_pNewPoint->Anchor(), m_pNewPoint->Anchor()}, 0));
                return LFRECT{double(r.left()), double(r.top()), double(r.right()), double(r.bottom())};
            }(),
            20, true);
        m_pNewPoint->BakPoint();
        if (m_pPenPath) {
            m_pPenPath->UpdateBorderBox();
            m_pPenPath->UpdateAnCtrlBox();
        }
        // Advancing comes last, because the repaint above needs the old previous anchor to cover
        // the whole new segment.
        m_pPrevPoint = m_pNewPoint;
    }
}

void CVectorTool::InsertAnchor(CBezierVector* path, PlxPos pos, LFPOINT pt) {
    if (!path || path->IsRemoved()) return;
    CBezierPoint* p = path->GetAt(pos);
    CBezierPoint* q = path->GetAt(path->LiveNext(pos));
    // A neighbour that is the anchor itself means there is no segment to split.
    if (!p || !q || p == q) return;
    VecStepAnchorInserted step;
    step.layer = LayerId();
    step.path = path->GetId();
    step.p = p->GetId();
    step.q = q->GetId();
    // Splitting changes the two controls that face the new anchor, so their values and the path's
    // box are taken before AddAnchor. If that fails, nothing is recorded or repainted.
    step.pFwdBefore = p->Fwd();
    step.qBwdBefore = q->Bwd();
    const LFRECT before = path->GetCtrlBox();
    PlxPos npos = 0;
    CBezierPoint* np = path->AddAnchor(pos, pt, &npos);
    if (!np) return;
    InvalidateImageRect(before, 20, true);
    step.pFwdAfter = p->Fwd();
    step.qBwdAfter = q->Bwd();
    step.newAnchor = np->GetId();
    // The saved controls of all three anchors are brought up to date, so that a later drag starts
    // from the split curve.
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
    if (!p || p->IsRemoved()) return;
    // The anchor stays in the list, marked as removed, because the step names it by id. The
    // repaint is asked for before the boxes are recomputed, while they can still take in the
    // deleted anchor.
    p->SetRemoved(true);
    InvalidateCtrlBox(path, 20, true);
    path->UpdateBorderBox();
    path->UpdateAnCtrlBox();
    Record(VecStepAnchorDeleted{LayerId(), path->GetId(), p->GetId()});
    // The pen must not go on from a deleted anchor, so its points are set again from the remaining
    // end. They may become null, which the pen's press, drag and release test for.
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
    // The flag selects the tool: true accepts segments alone, for inserting, and false accepts
    // anchors alone, for deleting. Anything else under the mouse gives the direct-selection
    // cursor.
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
    // Both the press and the drag overwrite the anchor's own saved controls, so the originals are
    // kept apart here for ConvertRelease to record as the state before.
    m_ptSavedCtrl1 = p->m_bakFwd;
    m_ptSavedCtrl2 = p->m_bakBwd;
    m_bSavedSmooth = p->m_bSmooth;
    // Pressing an anchor collapses both controls onto it, and a release without a drag leaves it
    // so. Pressing a handle only unties it from the opposite one, and the drag then moves it
    // alone.
    if (IsAnchorPart(m_dragMode)) {
        const LFRECT before = m_pActivePath->GetAnchorBox(m_posAnchor);
        p->m_bakFwd = p->m_bakBwd = p->Anchor();
        p->SetPoints(p->Anchor(), p->Anchor(), p->Anchor());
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
    const int width = m_pActivePath->GetAttr().width;
    if (IsAnchorPart(m_dragMode)) {
        // Dragging from the anchor pulls out two mirrored controls, and both adjoining segments
        // change. In the handle cases below one control moves and only the segment on its side is
        // previewed.
        p->SetFwd(p->m_bakFwd = pt);
        p->SetBwd(p->m_bakBwd = LFPOINT{2 * p->Anchor().x - pt.x, 2 * p->Anchor().y - pt.y});
        p->m_bFwdShown = p->m_bBwdShown = true;
        AddSegmentItem(items, prev, p);
        AddHandleItems(items, p, width, true, true, false);
        AddSegmentItem(items, p, next);
    } else if (m_dragMode == kPlfForward) {
        p->SetFwd(p->m_bakFwd = pt);
        AddSegmentItem(items, p, next);
        AddHandleItems(items, p, width, true, false, false);
    } else if (m_dragMode == kPlfBackward) {
        p->SetBwd(p->m_bakBwd = pt);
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
    // The state before comes from the copies made at the press, not from the anchor, whose saved
    // controls already hold the dragged positions.
    step.fwdBefore = m_ptSavedCtrl1;
    step.bwdBefore = m_ptSavedCtrl2;
    step.smoothBefore = m_bSavedSmooth ? 1 : 0;
    step.smoothAfter = p->m_bSmooth ? 1 : 0;
    step.fwdAfter = p->Fwd();
    step.bwdAfter = p->Bwd();
    p->BakPoint();
    Record(step);
}
