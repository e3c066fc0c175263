// Path selection, direct selection of anchors and segments with their moves, and the free-transform
// box around the selection.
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

LFPOINT LF(QPoint p) { return LFPOINT{double(p.x()), double(p.y())}; }

// The pen's file has its own copy of this test; a change in the order of the parts affects both.
bool IsAnchorPart(int part) { return part >= kPlfInner && part <= kPlfTail; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Path selection and direct selection

void CVectorTool::PathSelectPress(LFPOINT pt, Qt::KeyboardModifiers mods) {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    // What the last press hit is cleared first, since TrackMove and FinishMove choose between
    // symbol, paths and band by these fields.
    m_pActivePoint = nullptr;
    m_bSymbolHit = false;
    m_pActivePath = nullptr;
    m_bPathHit = false;
    CPointUnit* symbol = nullptr;
    CBezierVector* path = nullptr;
    // Without Shift a press on an unselected shape makes it the only selected one.
    auto selectOnly = [&](CVectorShape* shape) {
        // A shape that is already selected keeps the whole selection, so that pressing one of
        // several and dragging moves them all.
        if (shape->IsSelected()) return;
        list->UnSelBVector();
        shape->SetSelected(true);
    };
    // Symbols are tested before paths and win where the two overlap.
    if (HitTestPointUnit(pt, symbol)) {
        m_pActivePoint = symbol;
        m_bSymbolHit = true;
        if (!shift) {
            selectOnly(symbol);
        } else {
            // A Shift press adds to shapes of its own kind and unselects the other kind, so that
            // the drag that follows moves either symbols or paths.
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
        // The band starts without extent. TrackSelectionBand moves m_ptLast only past the drag
        // threshold, so a plain click later selects with an empty rectangle at the press point.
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
        // The forward handle of the segment's first anchor serves as the mark that the segment is
        // selected. Without Shift, a segment already marked keeps the selection as it is; one not
        // yet marked is selected. With Shift on a path being edited the mark is toggled.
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
            // An unselected anchor becomes the only selected one. One that is already selected
            // leaves the others alone, so that a drag moves the group.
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
    // The drag computes each position from this backup and the offset from the press, and the
    // release reads the values before the move from it.
    BackupSelection();
    // The press changed the selection only.
    InvalidateMarks();
}

void CVectorTool::TrackDirectSelection(QPoint ip) {
    if (m_pActivePath && m_dragMode != 0) m_pActivePath->m_nForm = 3;
    // The offset is measured from the press, not from the last mouse move, so rounding does not
    // add up over a long drag and going back to the press point restores the shape.
    const int dx = ip.x() - m_ptDown.x(), dy = ip.y() - m_ptDown.y();
    std::vector<PreviewItem> items;
    switch (m_dragMode) {
    case kPlfInner:
    case kPlfHead:
    case kPlfTail:
        // The anchors follow the mouse from the first pixel: a small drag is a small move.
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
            // On a smooth anchor the opposite control may turn with the dragged one, so the
            // segment on its other side is previewed too. The opposite handle is drawn only if it
            // was already shown.
            if (p->m_bSmooth) AddSegmentItem(items, prev, p);
            AddSegmentItem(items, p, next);
            AddHandleItems(items, p, path->GetAttr().width, true, p->m_bBwdShown && p->m_bSmooth, false);
        } else {
            AddSegmentItem(items, prev, p);
            if (p->m_bSmooth) AddSegmentItem(items, p, next);
            AddHandleItems(items, p, path->GetAttr().width, p->m_bFwdShown && p->m_bSmooth, true, false);
        }
        SetPreview(std::move(items));
        return;
    }
    case kPlfSegment:
        // The first repaint covers the curve where it was. The second comes after the boxes are
        // recomputed and covers where it is now.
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
    // The curve is bent by moving the controls at the two ends of the segment. Both take the
    // mouse's displacement from the press, enlarged by 1.5, but each only along its own tangent,
    // so the handle directions are kept.
    const double mx = 1.5 * (ip.x() - m_ptDown.x()), my = 1.5 * (ip.y() - m_ptDown.y());
    const LFPOINT down = LF(m_ptDown), cur = LF(ip);
    // A control moved along its own tangent by the part of the displacement along it.
    auto pull = [&](const LFPOINT& f0, const LFPOINT& a) {
        LFPOINT f;
        const LFPOINT u{f0.x - a.x, f0.y - a.y};
        const LFPOINT tip{down.x + u.x, down.y + u.y};
        const double c = CosineBetween(tip, cur, down), s = SineBetween(tip, cur, down);
        // The displacement is turned by its angle to the tangent and multiplied by the cosine,
        // which gives its projection on the tangent. With the anchor at (0,0), the control at
        // (20,0) and the mouse moved 10 to the right, mx is 15 and the control goes to (35,0). A
        // move at right angles has cosine 0 and leaves it in place.
        const double x = std::trunc(mx * c * c - my * s * c);
        // y is taken from the line through the anchor and the old control, so the control stays on
        // the tangent although x was cut to a whole number. A vertical tangent would divide by
        // zero and takes its y from the projection instead.
        if (f0.x != a.x) {
            f.x = f0.x + x;
            f.y = (f.x - a.x) * (f0.y - a.y) / (f0.x - a.x) + a.y;
        } else {
            f.y = f0.y + std::trunc((mx * s + my * c) * c);
            f.x = f0.x + x;
        }
        return f;
    };
    // The start is the saved control, not the live one, so repeated mouse moves do not build on
    // each other.
    p->SetFwd(pull(p->m_bakFwd, p->Anchor()));
    if (n) n->SetBwd(pull(n->m_bakBwd, n->Anchor()));
    m_bCurveChanged = true;
}

void CVectorTool::DirectSelectRelease(QPoint ip) {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    // A band or a release where the press was moves nothing: it changed the selection only. (A
    // handle follows the mouse from the first move on: its drag is never a click.)
    const int dx = ip.x() - m_ptDown.x(), dy = ip.y() - m_ptDown.y();
    // The condition is worked out before m_bCurveChanged is cleared further down, and the object
    // lives until the function returns, so it covers the repaints in between.
    const MarksOnlyScope marksOnly(*this, m_bRubberBand || (dx == 0 && dy == 0 && !m_bCurveChanged &&
                                                            m_dragMode != kPlfForward && m_dragMode != kPlfBackward));
    ClearPreview();
    if (m_bRubberBand) {
        list->UnSelBVector();
        // The corners are sorted, so a band may be drawn in any direction. From (80,60) to (20,90)
        // it becomes left 20, top 60, right 80, bottom 90.
        SelectPathsInRect(LFRECT{double(std::min(m_ptDown.x(), m_ptLast.x())), double(std::min(m_ptDown.y(), m_ptLast.y())),
                                 double(std::max(m_ptDown.x(), m_ptLast.x())), double(std::max(m_ptDown.y(), m_ptLast.y()))});
    } else if (m_bCurveChanged && m_pActivePath) {
        CBezierPoint* p = m_pActivePath->GetAt(m_posAnchor);
        CBezierPoint* q = m_pActivePath->GetAt(m_pActivePath->LiveNext(m_posAnchor));
        // Pulling a control through its anchor puts both handles on the same side. The anchor then
        // no longer lies between them, and the point stops being smooth.
        if (q && !IsInsideRect(q->Anchor(), q->Fwd(), q->Bwd())) q->m_bSmooth = false;
        if (p && !IsInsideRect(p->Anchor(), p->Fwd(), p->Bwd())) p->m_bSmooth = false;
        m_bCurveChanged = false;
        if (p) {
            VecStepSegmentReshaped step;
            step.layer = LayerId();
            step.path = m_pActivePath->GetId();
            step.p = p->GetId();
            // A segment without a second anchor is recorded with id 0 and without values for its
            // control.
            step.q = q ? q->GetId() : 0;
            // The saved controls still date from the press, because DragCurveSegment changes only
            // the live ones.
            step.pFwdBefore = p->m_bakFwd;
            step.pFwdAfter = p->Fwd();
            if (q) {
                step.qBwdBefore = q->m_bakBwd;
                step.qBwdAfter = q->Bwd();
            }
            Record(step);
        }
    }
    // Repainting on both sides of the box updates covers the old extent of the selection as well
    // as the new one.
    InvalidateSelectedPaths();
    list->UpdateBVAnCtrlBox();
    list->UpdateBVBorderBox();
    InvalidateSelectedPaths();
    if (!m_bRubberBand && IsAnchorPart(m_dragMode)) {
        // The anchors end at the offset of the release, however small, which the step holds.
        MoveSelectedAnchors(dx, dy);
        list->UpdateBVBorderBox();
        list->UpdateBVAnCtrlBox();
        InvalidateSelectedPaths();
    }
    // The add-anchor tool acting as direct selection records its anchor moves too, so that they
    // can be undone like any other.
    if (!m_bRubberBand && IsAnchorPart(m_dragMode)) {
        VecStepAnchorsMoved step;
        step.dx = dx;
        step.dy = dy;
        step.layer = LayerId();
        // Besides the common offset, the step keeps which handles each anchor was showing at the
        // release.
        for (const CShapeList::AnchorRef& a : list->SelectedAnchors())
            step.anchors.push_back(VecAnchorShown{a.point->GetId(), a.point->m_bFwdShown ? 1 : 0, a.point->m_bBwdShown ? 1 : 0});
        Record(step);
    } else if (!m_bRubberBand && (m_dragMode == kPlfForward || m_dragMode == kPlfBackward) && m_pActivePath) {
        if (CBezierPoint* p = m_pActivePath->GetAt(m_posAnchor)) {
            VecStepHandleMoved step;
            step.layer = LayerId();
            step.path = m_pActivePath->GetId();
            step.anchor = p->GetId();
            // Both controls are stored even though one was dragged, since a smooth anchor may have
            // moved the other as well.
            step.fwdBefore = p->m_bakFwd;
            step.bwdBefore = p->m_bakBwd;
            step.fwdAfter = p->Fwd();
            step.bwdAfter = p->Bwd();
            Record(step);
        }
    }
    // This has to stay last: the steps above take their values before the move from the backup
    // that it replaces. The next drag then starts from the new positions.
    BackupSelection();
}

void CVectorTool::TrackMove(QPoint ip) {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    const int dx = ip.x() - m_ptDown.x(), dy = ip.y() - m_ptDown.y();
    if (m_pActivePoint && m_bButtonDown) {
        // Unlike the direct selection, moving whole shapes waits until the drag threshold is
        // passed, so that a shaky click does not shift them.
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
    // A click counts as offset zero and the move is still carried out with it. Shapes dragged away
    // and then brought back to within the threshold therefore return exactly to where they were at
    // the press.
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
        // Nothing is recorded for a click, which would leave an empty step to undo.
        if (!click && list->GetBSelPtNum() != 0) {
            VecStepShapesMoved step;
            step.type = 26;
            step.dx = dx;
            step.dy = dy;
            for (CPointUnit* p : list->SelectedPoints()) step.shapes.push_back(p->GetId());
            Record(step);
            // The saved positions are renewed after the step is recorded, so the next drag
            // measures from where the symbols are now.
            for (CPointUnit* p : list->SelectedPoints()) p->bak();
        }
    } else if (!m_bRubberBand) {
        // The selection may be empty even though a path was pressed, as a Shift press can unselect
        // the only selected one; then no path moved and no step is made.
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
        // The transform box belonged to the old selection, so its area, with a margin of 10, is
        // repainted together with the band.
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
    // TrackTransformBox repeats the hit test during the drag and may change m_handle, so the
    // handle that was grabbed is kept separately.
    m_handleAtPress = m_handle;
    const int cursor = CursorId();
    // The cursor set by the hit test is what chooses the action, so these ranges must follow the
    // cursor numbering: 17 to 24 rotate and 13 to 16 scale.
    if (cursor >= 17 && cursor <= 24) m_bRotating = true;
    else if (cursor >= 13 && cursor <= 16) m_bScaling = true;
    else if (cursor == kCurMove) m_bMovingBox = true;
    if (m_bRotating || m_bScaling || m_bMovingBox) m_bPressPicked = true;
    BackupSelection();
}

void CVectorTool::TrackTransformBox(QPoint ip) {
    const LFPOINT pt = LF(ip);
    // The hit test also runs without a button, where it only keeps the handle and cursor up to
    // date for the next press.
    HitTestTransformBox(pt);
    if (!m_bButtonDown) return;
    auto invalidateBox = [&](int pad, bool erase) {
        const QRect r = QuadBounds(m_box, pad);
        InvalidateImageRect(LFRECT{double(r.left()), double(r.top()), double(r.right()), double(r.bottom())}, 0, erase);
    };
    const int dx = ip.x() - m_ptDown.x(), dy = ip.y() - m_ptDown.y();
    if (m_bRotating) {
        // The old outline is erased with the wider margin before the box changes, and the new one
        // is painted afterwards. The other two drags keep the same order.
        invalidateBox(10, true);
        RotateSelection(pt);
        InvalidatePaths(m_savedToolCode);
        invalidateBox(5, false);
    } else if (m_bScaling) {
        invalidateBox(10, true);
        const int h = m_handleAtPress;
        // The handle indexes the four corners, so anything outside 0 to 3 is turned away before
        // the arrays are used.
        if (m_handleKind == 0 || h < 0 || h > 3) return;
        LFPOINT local;
        // Kind 1 drags a side: the corner keeps its x in the box's own axes and takes only the
        // mouse's movement along y. Otherwise the corner follows the mouse in both directions.
        if (m_handleKind == 1) {
            const LFPOINT at = ToBoxAxes(m_boxAtPress[h]);
            local = LFPOINT{at.x, at.y + (ToBoxAxes(pt).y - ToBoxAxes(LF(m_ptDown)).y)};
        } else {
            local = ToBoxAxes(LFPOINT{m_boxAtPress[h].x + dx, m_boxAtPress[h].y + dy});
        }
        // In box axes the corner opposite the handle is the origin and stays fixed. Its two
        // neighbours each share one coordinate with the dragged corner. For handle 0, corners 0
        // and 1 move, corner 3 moves only for kind 2, and corner 2 is never written.
        m_box[h] = FromBoxAxes(local);
        m_box[(h + 1) % 4] = FromBoxAxes(LFPOINT{0, local.y});
        if (m_handleKind == 2) m_box[(h + 3) % 4] = FromBoxAxes(LFPOINT{local.x, 0});
        // A side without extent at the press cannot be scaled: it stays as it was.
        const double sx = std::abs(m_grabLocal.x) > 1e-9 ? local.x / m_grabLocal.x : 1.0;
        // The factors compare the new corner with where it was grabbed: from 40 to 60 gives 1.5,
        // and from 40 to -40 gives -1, which mirrors the selection.
        const double sy = std::abs(m_grabLocal.y) > 1e-9 ? local.y / m_grabLocal.y : 1.0;
        ScaleSelection(sx, sy);
        InvalidatePaths(m_savedToolCode);
        invalidateBox(5, false);
        // The centre is the midpoint of a diagonal. The copy for the press is renewed too, because
        // scaling moves the centre away from where it was.
        m_boxCentre = LFPOINT{(m_box[0].x + m_box[2].x) / 2, (m_box[0].y + m_box[2].y) / 2};
        m_boxCentreAtPress = m_boxCentre;
    } else if (m_bMovingBox) {
        invalidateBox(10, true);
        // The corners are placed from their positions at the press, with the same offset that the
        // anchors get, so box and selection stay together.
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
    // The anchors before the change are collected first, because BackupSelection below replaces
    // the positions they are read from.
    step.before = TransformAnchors(true);
    if (m_bScaling) {
        // Scaling may have changed m_handle through the hit test, so the grabbed one is put back
        // before it is normalised and recorded.
        m_handle = m_handleAtPress;
        NormaliseHandle();
    }
    BackupSelection();
    step.handleAfter = m_handle;
    step.boxAfter = m_box;
    step.after = TransformAnchors(false);
    Record(step);
    m_bRotating = m_bScaling = m_bMovingBox = false;
    // No handle counts as grabbed until the next hit test finds one.
    m_handleKind = 0;
    m_handle = -1;
}
