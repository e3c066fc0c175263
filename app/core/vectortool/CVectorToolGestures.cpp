// The frame of the left-button gestures: press, move, release and double click handed to the
// current tool, the end of a gesture, and the right-button menu.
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

} // namespace

// ---------------------------------------------------------------------------------------------
// Frame

void CVectorTool::OnLButtonDown(const QPoint& client, Qt::KeyboardModifiers mods) {
    // The image layers of state are set in order: the button flag, capture and press points come
    // before the document test, so they are set even when there is no document. OnLButtonUp clears
    // the flags again on its own early return.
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
        // The drag flag goes to the info box as an int and is read back, so the box can change it
        // for the moves that follow. When the box takes the press, m_bInfoBoxPress makes the
        // release skip the tools as well.
        int dragging = m_bDragging ? 1 : 0;
        const int took = doc->m_pScription->OLMouseDown(pt, dragging);
        m_bDragging = dragging != 0;
        m_bInfoBoxPress = took != 0;
        if (took) return;
    }
    if (!GetActiveLayer()) return;

    // The cursor left by the last hover helps choose the action. The kCurDirect test must stand
    // before the anchor tools: kAddAnchor with kCurDirect goes to DirectSelectPress, with
    // kCurInsert it inserts an anchor, and with a cursor that matches neither it does nothing.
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
    // A double click sets this flag and the next move clears it. Until then OnLButtonDown does not
    // call PenPress.
    m_bDoubleClicked = false;
    const QPoint ip = ClientToImage(client);
    const LFPOINT pt = LF(ip);
    CImageManager* doc = Doc();
    if (!doc) return;
    if (CScription* info = doc->m_pScription) {
        // shape starts as the current cursor and may be changed by the call, which also reports in
        // oldRect where the box was.
        int shape = CursorId();
        QRect oldRect;
        if (info->OnMouseMove(pt, m_bDragging ? 1 : 0, shape, oldRect)) {
            // Over the box its cursor shows; the tool's own comes back when the mouse leaves.
            if (!m_bCursorSaved) {
                // Saved once on entering the box. On later moves CursorId() is already the box's
                // cursor, and saving it again would lose the tool's own.
                m_nSavedCursor = CursorId();
                m_bCursorSaved = true;
            }
            SetCursorId(shape);
            if (m_bDragging && m_bButtonDown) {
                // A dragged box needs both places repainted: oldRect to remove it from where it
                // was, and GetBox() to show it where it is now.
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
        // The tool's cursor is put back before the tool's own hover code runs below.
        if (m_bCursorSaved) {
            m_bCursorSaved = false;
            SetCursorId(m_nSavedCursor);
        }
    }
    if (!GetActiveLayer()) return;

    const int tool = ToolCode(), cursor = CursorId();
    switch (tool) {
    // The pen has work to do in both states: it looks for targets with the button up and shapes
    // the point with it down.
    case kPen:
        if (!m_bButtonDown) PenHover(pt);
        else PenDrag(pt);
        return;
    case kLine:
    // The button is not tested here because the polyline's band also follows the mouse between
    // clicks. RubberBandItems holds the condition for each tool.
    case kPolyline:
    case kPolygon:
    case kRectangle:
    case kEllipse:
    case kCustomShape: TrackRubberBand(ip, mods); return;
    case kRectMarquee:
    case kEllipseMarquee:
        // OnLButtonUp makes the same layer test, so a marquee neither tracks nor makes a region on
        // another kind of layer.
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
        // With the button down, only a press that picked something can drag.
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
        // A pressed box stays as it is until the mouse passes the drag threshold, so a plain click
        // cannot alter it. The release makes the same test.
        if (!m_bButtonDown) HitTestTransformBox(pt);
        else if (!IsWithinDragThreshold()) TrackTransformBox(ip);
        return;
    default: (void)cursor; return;
    }
}

bool CVectorTool::HoverKeepsDocuments() const {
    // A gesture in progress, or a document, layer or tool other than the remembered one, means the
    // move may do more than hover, so the answer is false.
    if (m_bButtonDown || m_bDragging || Doc() != m_docSeen || LayerId() != m_layerSeen || ToolCode() != m_toolSeen)
        return false;
    // Without a button the info box is hit-tested for its cursor, and the tools hit-test anchors,
    // segments, path ends and the transform box's handles (pure reads of the shapes' points),
    // show a cursor or a rubber band (a preview over the picture); the other tools do nothing.
    // The text tool's hover measures texts, whose kept layouts the render reads and makes.
    return ToolCode() != kText;
}

void CVectorTool::OnLButtonUp(const QPoint& client, Qt::KeyboardModifiers mods) {
    CheckLayer();
    m_mods = mods;
    // Capture and the button flag are released before the document test, so they end with the
    // press even when no document is left.
    if (View()) View()->SetMouseCapture(false);
    m_bButtonDown = false;
    CImageManager* doc = Doc();
    if (!doc) {
        m_bDragging = false;
        return;
    }
    const QPoint ip = ClientToImage(client);
    // This runs for each release that has a document, before the test of who owned the press.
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
            // This exit goes round EndOfGestureReset, so the press kinds and the drag flag are
            // cleared by hand.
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
        // Below the threshold no shape is made, and a band left from an earlier move is removed.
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
            // A click without a drag drops the current region instead of adding an empty one.
            ClearRegion();
            m_bDragging = false;
            return;
        }
        if (tool == kRectMarquee) AddRectRegion(ip, mods);
        else AddEllipseRegion(ip, mods);
        break;
    case kPolyline:
    // Points are placed by the press, so the release adds nothing. The polyline stays open because
    // EndOfGestureReset leaves m_bLineDrawing alone.
    case kPolygon: break;
    case kText: TextRelease(ip); break;
    default:
        // m_bDirectActing is tested before the tool codes, so an anchor tool whose press acted as
        // direct selection also finishes as one.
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

// Clears what belongs to a single press. State that spans several gestures, such as
// m_bLineDrawing, m_pPenPath and m_bTransformBox, is left alone, so that a path or transform in
// progress survives the release.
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
    // Set before the info cell gets its chance, so the flag holds even when the cell takes the
    // double click.
    m_bDoubleClicked = true;
    if (EditInfoCell(ClientToImage(client))) return;
    const int tool = ToolCode();
    if ((tool == kPolyline || tool == kPolygon) && m_bLineDrawing) {
        // The polyline ends on the double click itself, so capture is given back here without
        // waiting for a release.
        if (View()) View()->SetMouseCapture(false);
        EndPolyline();
        if (View()) View()->InvalidateAll(true);
    } else if (tool == kFreeTransform && m_bTransformBox && CursorId() == kCurMove) {
        const QPoint ip = ClientToImage(client);
        QPolygon poly;
        // The box corners are cut toward zero to whole image pixels, so (10.9, -0.5) becomes (10,
        // 0). A double click inside the resulting polygon ends the transform.
        for (const LFPOINT& p : m_box) poly << QPoint(int(std::trunc(p.x)), int(std::trunc(p.y)));
        if (poly.containsPoint(ip, Qt::OddEvenFill)) EndFreeTransform();
    }
}

// Only forgets the path and its band. No point is added and nothing is deleted here.
void CVectorTool::EndPolyline() {
    m_bLineDrawing = false;
    m_pPolyPath = nullptr;
    ClearPreview();
}

void CVectorTool::OnModifiersChanged(Qt::KeyboardModifiers mods) {
    m_mods = mods;
    const int tool = ToolCode();
    if (!m_bDragging || !m_bButtonDown) return;
    // Pressing or letting go of a key reshapes the band at once, from the last tracked point and
    // without a mouse move. The line and polyline tools are left out because their bands do not
    // depend on the modifiers.
    if (tool == kRectangle || tool == kEllipse || tool == kRectMarquee || tool == kEllipseMarquee)
        TrackRubberBand(m_ptLast, mods);
}

bool CVectorTool::ShowContextMenu(const QPoint& client) {
    CheckLayer();
    CImageManager* doc = Doc();
    if (!doc) return false;
    // The right button overwrites the same press point that the left-button gestures use.
    m_ptDown = ClientToImage(client);
    if (doc->m_pScription && doc->m_pScription->OnRButtonDown(LF(m_ptDown))) {
        if (m_services.menus) m_services.menus->ShowInfoBoxMenu(client);
        return true;
    }
    // True is returned only when the info box took the click. Ending a pen path still returns
    // false, so the caller cannot tell it from a click that did nothing.
    if (ToolCode() == kPen && !m_bDoubleClicked && m_pPenPath && m_pOlderPoint) EndPenPath(3, 1);
    return false;
}
