// The controller's state, unit conversions, coordinates, invalidation, hit tests, selection
// services and the undo records that are not tied to one gesture.
#include "vectortool/CVectorTool.h"

#include "CBezierVector.h"
#include "CPointUnit.h"
#include "input/CToolSettings.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// A double truncated toward zero into an int; out-of-range values saturate and NaN gives 0.
int TruncInt(double v) {
    // Infinities saturate by sign; NaN fails both comparisons and so ends at 0.
    if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<int>::max() : (v < 0 ? std::numeric_limits<int>::min() : 0);
    v = std::trunc(v);
    // The limits are tested before the cast because converting a double outside the int range is
    // undefined in C++. The fraction is gone by now, so 2147483647.9 arrives here as 2147483647.0
    // and returns the maximum.
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

CVectorTool::CVectorTool(const VectorToolServices& services, CToolSettings* settings)
    : m_services(services), m_pSettings(settings ? settings : &CToolSettings::Program()) {
    ResetState();
    // ResetState leaves the button flag alone, so it is set here.
    m_bButtonDown = false;
    // The entry font's start: Arial at 1500, weight 400, orientation 40, output precision and
    // quality 4, everything else 0.
    m_textFont.lfOrientation = 40;
    m_textFont.lfOutPrecision = 4;
    m_textFont.lfQuality = 4;
}

// The document, shape and settings pointers are plain borrowed ones; nothing they point at is
// freed with the controller.
CVectorTool::~CVectorTool() = default;

// Puts the gesture fields back to their starting values but leaves the text entry, the polyline
// pointer and the last seen document, layer and tool as they are. The preview list is emptied
// directly, without a call to the view.
void CVectorTool::ResetState() {
    m_bDragging = false;
    m_pPenPath = nullptr;
    m_pOlderPoint = m_pPrevPoint = m_pNewPoint = nullptr;
    m_bStartNewPath = true;
    m_bDoubleClicked = false;
    m_bDrawingPath = false;
    m_bLineDrawing = false;
    m_bDragPoints = false;
    m_bRubberBand = false;
    m_penStyle = 0;
    m_fillType = -2;
    m_bMovingPaths = false;
    m_posAnchor = 0;
    m_pActivePath = nullptr;
    m_pActivePoint = nullptr;
    m_dragMode = 0;
    m_bCurveChanged = false;
    m_handle = -1;
    m_handleKind = 0;
    m_bTransformBox = false;
    m_bRotating = m_bScaling = m_bMovingBox = false;
    m_dragThreshold = 5;
    m_bSymbolHit = m_bPathHit = false;
    m_bPressPicked = false;
    m_preview.clear();
}

// Pointers are overwritten without being followed, so this works even when the objects have
// already been freed. Positions, drag modes and hit flags go with them, because they mean nothing
// without their object. The transform box flags stay; callers that want the box gone end it
// separately.
void CVectorTool::ForgetObjects() {
    m_pPenPath = nullptr;
    m_pOlderPoint = m_pPrevPoint = m_pNewPoint = nullptr;
    m_pActivePath = nullptr;
    m_pActivePoint = nullptr;
    m_posAnchor = 0;
    m_dragMode = 0;
    m_bDragPoints = m_bRubberBand = m_bMovingPaths = m_bCurveChanged = false;
    m_bSymbolHit = m_bPathHit = false;
    m_bPressPicked = false;
    m_bDirectActing = false;
    m_pPolyPath = nullptr;
    m_pHitText = m_pTransformText = m_pActiveText = nullptr;
    m_bMoveTexts = m_bTransformText = false;
    m_nTextHitKind = 0;
    m_nTextHandle = -1;
}

// Unlike EndPenPath, this neither touches the pen path nor records a step: after an undo the path
// may no longer exist.
void CVectorTool::ResetGesture() {
    m_bStartNewPath = true;
    m_bDrawingPath = false;
    m_bLineDrawing = false;
    ForgetObjects();
    ClearPreview();
}

void CVectorTool::SetRegionState() {
    CImageManager* doc = Doc();
    if (!doc) return;
    for (int i = 0; i < doc->GetLayerCount(); ++i) {
        CQlvLayer* l = doc->GetLayer(i);
        if (!l) break;
        if (l->GetKind() == CQlvLayer::kImageLayer) l->SetRegionState(i == doc->m_nActiveLayer ? 1 : 0);
    }
}

// Sets the drawing flag without giving a pen path. Code that needs the path must therefore test
// m_pPenPath as well, as DeselectAll does.
void CVectorTool::SetPathSelectedState() {
    m_bDrawingPath = true;
    m_bStartNewPath = false;
}

// Without a view there is no document, and GetActiveLayer, ActiveShapes and LayerId then give
// null, null and 0.
CImageManager* CVectorTool::Doc() const { return View() ? View()->Document() : nullptr; }

CQlvLayer* CVectorTool::GetActiveLayer() const {
    CImageManager* doc = Doc();
    return doc ? doc->GetActiveLayer() : nullptr;
}

CShapeList* CVectorTool::ActiveShapes() const {
    CQlvLayer* l = GetActiveLayer();
    return l ? l->m_pShapeList : nullptr;
}

PlxId CVectorTool::LayerId() const {
    CQlvLayer* l = GetActiveLayer();
    return l ? l->m_id : 0;
}

int CVectorTool::GetLineWidth() const { return m_pSettings->LineWidth(); }
int CVectorTool::ToolCode() const { return m_pSettings->ToolCode(); }
int CVectorTool::CursorId() const { return m_pSettings->CursorId(); }
void CVectorTool::SetCursorId(int id) { m_pSettings->SetCursorId(id); }

// False also when no recorder was supplied, so the controller can edit without an undo history.
bool CVectorTool::Record(const VectorStep& step) {
    return m_services.recorder && m_services.recorder->RecordVectorStep(step);
}

void CVectorTool::Message(int id) {
    if (m_services.messages) m_services.messages->ShowMessage(id);
}

// Objects the controller holds belong to one document and one layer: when either changed since
// the last event they are forgotten (the pen path and polyline end), and so is the box.
void CVectorTool::CheckLayer() {
    // Call this before using any held object in an event handler. The document is compared by
    // address and the layer by id, so neither of the earlier ones is dereferenced by the
    // comparison.
    CImageManager* doc = Doc();
    PlxId id = LayerId();
    if (doc != m_docSeen || id != m_layerSeen) {
        // A text being typed goes into the layer where its entry began.
        if (m_bTextEntry) FinishText(true);
        // On the first event both are still empty and there is no earlier gesture to drop.
        if (m_docSeen || m_layerSeen) {
            ResetGesture();
            if (m_bTransformBox) EndFreeTransform();
        }
        m_docSeen = doc;
        m_layerSeen = id;
        SetRegionState();
    }
    // The polyline in progress ends when another tool is chosen.
    const int tool = ToolCode();
    // After a layer change ResetGesture has already cleared m_bLineDrawing, so the polyline is
    // ended here when the tool changes on the same layer.
    if (tool != m_toolSeen) {
        if (m_bLineDrawing) EndPolyline();
        if (m_bTextEntry && tool != VecTool::kText) FinishText(true);
        m_toolSeen = tool;
    }
    if (View()) m_zoom = View()->Zoom();
    // The negated comparison also catches NaN. The zoom is a divisor in ClientToImage and
    // HitTolerance, so a zero or non-finite value becomes 1.
    if (!(m_zoom > 0) || !std::isfinite(m_zoom)) m_zoom = 1.0;
}

// ---------------------------------------------------------------------------------------------
// Units

int CVectorTool::PixelsToLineWidthAt(int value, unsigned unit, int dpi, bool* ok) {
    // An inch is 72 points, thus 7200 hundredths of a point: 4 pixels at 96 dpi give 4 * 7200 / 96
    // = 300. The products are doubles, so large values saturate in TruncInt instead of
    // overflowing, and fractions are cut off: 100 hundredths of a millimetre give 283, not 283.46.
    if (ok) *ok = true;
    switch (unit) {
    // A dpi of zero or less gives 0 with *ok still true; *ok reports the unit alone.
    case 0: return dpi > 0 ? TruncInt(value * 7200.0 / dpi) : 0;
    case 1: return TruncInt(value * 5.0);
    case 2: return TruncInt(value * 100.0);
    case 3: return TruncInt(value * 2.8346456692913384);
    case 4: return TruncInt(value * 7.2);
    default:
        if (ok) *ok = false;
        return 0;
    }
}

// The inverse of PixelsToLineWidthAt. Adding 0.5 before the truncation rounds widths of zero or
// more to the nearest unit, which makes up for what the other direction cut off: 283 in unit 3 is
// 99.84, and with 0.5 added it comes back as 100.
int CVectorTool::LineWidthToPixelsAt(int value, unsigned unit, int dpi, bool* ok) {
    if (ok) *ok = true;
    switch (unit) {
    case 0: {
        // The product is a 32-bit integer, as the stored widths expect.
        const auto product = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value) * dpi));
        // The factor is 1 / 7200: a width of 300 at 96 dpi is 28800 / 7200 = 4 pixels. The result
        // is meaningful while width times dpi fits in 32 bits, at 96 dpi up to a width of
        // 22369621.
        return TruncInt(product * 0.0001388888888888889 + 0.5);
    }
    case 1: return TruncInt(value * 0.2 + 0.5);
    case 2: return TruncInt(value * 0.01 + 0.5);
    case 3: return TruncInt(value * 0.3527777777777778 + 0.5);
    case 4: return TruncInt(value * 0.1388888888888889 + 0.5);
    default:
        if (ok) *ok = false;
        return 0;
    }
}

int CVectorTool::PixelsToLineWidth(int value, unsigned unit, int dpi) const {
    // The view's resolution stands in for a missing dpi, and 96 when there is no view either.
    if (dpi <= 0) dpi = View() ? View()->LogicalDpiX() : 96;
    bool ok = true;
    int v = PixelsToLineWidthAt(value, unit, dpi, &ok);
    // Message is not const, but showing the text changes no field of the controller, so the cast
    // lets this conversion stay const.
    if (!ok) const_cast<CVectorTool*>(this)->Message(kStrWrongUnit);
    return v;
}

int CVectorTool::LineWidthToPixels(int value, unsigned unit, int dpi) const {
    if (dpi <= 0) dpi = View() ? View()->LogicalDpiX() : 96;
    bool ok = true;
    int v = LineWidthToPixelsAt(value, unit, dpi, &ok);
    if (!ok) const_cast<CVectorTool*>(this)->Message(kStrWrongUnit);
    return v;
}

// Each edge is truncated toward zero separately, so the size is not scaled exactly: edges 1 and 4
// at zoom 0.5 become 0 and 2.
void CVectorTool::ScaleRect(int r[4], double zoom) {
    for (int i = 0; i < 4; ++i) r[i] = TruncInt(r[i] * zoom);
}

// QRect's right and bottom are the last pixels inside it, and those coordinates are what gets
// scaled. A rectangle from 0 with width 10 has right 9, which at zoom 2 becomes 18, so the new
// width is 19.
void CVectorTool::ScaleRect(QRect& r, double zoom) {
    int c[4] = {r.left(), r.top(), r.right(), r.bottom()};
    ScaleRect(c, zoom);
    r = QRect(QPoint(c[0], c[1]), QPoint(c[2], c[3]));
}

bool CVectorTool::IsWithinDragThreshold() const {
    // Measured in window pixels, so the zoom has no influence, and per axis: with the threshold at
    // 5, a move of 5 in both directions is still within it and 6 in either is not. The 64-bit
    // subtraction cannot overflow.
    return std::abs(int64_t(m_ptDownClient.x()) - m_ptMoveClient.x()) <= m_dragThreshold &&
           std::abs(int64_t(m_ptDownClient.y()) - m_ptMoveClient.y()) <= m_dragThreshold;
}

// ---------------------------------------------------------------------------------------------
// Coordinates and invalidation

// Image points are kept within a range where the gestures' integer arithmetic (mirrored
// corners, offsets, squares) cannot overflow.
static constexpr double kImageLimit = 1.0e8;

// Adds the drawing origin, then divides by the zoom: client 30 with origin 20 at zoom 2 is image
// pixel 25. The clamp comes before the truncation so that the result stays inside kImageLimit.
QPoint CVectorTool::ClientToImage(const QPoint& client) const {
    const QPoint o = View() ? View()->DrawOrigin() : QPoint();
    auto axis = [&](int c, int origin) {
        return TruncInt(std::clamp((double(c) + origin) / m_zoom, -kImageLimit, kImageLimit));
    };
    return QPoint(axis(client.x(), o.x()), axis(client.y(), o.y()));
}

// The scaled value is truncated before the origin is subtracted, so a scroll shifts all results by
// the same whole number of pixels. At zoom 2 with origin 20, 25.3 gives 50 - 20 = 30.
QPoint CVectorTool::ImageToClient(const LFPOINT& p) const {
    const QPoint o = View() ? View()->DrawOrigin() : QPoint();
    auto axis = [&](double v, int origin) {
        return TruncInt(double(TruncInt(v * m_zoom)) - origin);
    };
    return QPoint(axis(p.x, o.x()), axis(p.y, o.y()));
}

// The margin is added in image pixels before scaling, so a grow of 20 covers 40 window pixels at
// zoom 2. The corners of r may come in either order.
void CVectorTool::InvalidateImageRect(const LFRECT& r, int grow, bool erase) {
    if (!View()) return;
    // An infinite or NaN edge has no usable window position, so the whole window is repainted.
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom)) {
        View()->InvalidateAll(erase);
        return;
    }
    int c[4] = {TruncInt(std::min(r.left, r.right)) - grow, TruncInt(std::min(r.top, r.bottom)) - grow,
                TruncInt(std::max(r.left, r.right)) + grow, TruncInt(std::max(r.top, r.bottom)) + grow};
    ScaleRect(c, m_zoom);
    const QPoint o = View()->DrawOrigin();
    // One more pixel on the far sides: the box's right and bottom edges are drawn too.
    QRect w(QPoint(c[0] - o.x(), c[1] - o.y()), QPoint(c[2] - o.x() + 1, c[3] - o.y() + 1));
    const QRect client(QPoint(0, 0), View()->ClientSize());
    // What lies outside the window is cut off, and a rectangle entirely outside makes no call to
    // the view.
    w = w.intersected(client.adjusted(-1, -1, 1, 1));
    if (w.isEmpty()) return;
    if (m_bMarksOnly) View()->InvalidatePreview(w);
    else View()->InvalidateRect(w, erase);
}

void CVectorTool::InvalidateMarks() {
    if (View()) View()->InvalidatePreview(QRect(QPoint(0, 0), View()->ClientSize()));
}

void CVectorTool::InvalidateCtrlBox(CBezierVector* path, int grow, bool erase) {
    if (path) InvalidateImageRect(path->GetCtrlBox(), grow, erase);
}

void CVectorTool::InvalidateSelectedPaths() {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    list->ForEach([&](CVectorShape* s, PlxPos) {
        // Removed shapes stay in the list with a flag, so walks over it must skip them. The kind
        // test has to come before the static_cast, which checks nothing itself.
        if (s->IsRemoved() || s->GetKind() != CVectorShape::kPath) return;
        auto* v = static_cast<CBezierVector*>(s);
        if (v->IsBSelected() || v->m_bPtSelected) InvalidateImageRect(v->GetCtrlBox(), 20, true);
    });
}

void CVectorTool::InvalidatePaths(int toolType) {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    list->ForEach([&](CVectorShape* s, PlxPos) {
        if (s->IsRemoved() || s->GetKind() != CVectorShape::kPath) return;
        LFRECT r;
        // r is filled by GetInvaRect and is used only when that returns true.
        if (static_cast<CBezierVector*>(s)->GetInvaRect(r, toolType)) InvalidateImageRect(r, 100, true);
    });
}

void CVectorTool::InvalidateSelectedPoints() {
    CShapeList* list = ActiveShapes();
    if (!list) return;
    for (CPointUnit* p : list->SelectedPoints()) InvalidateImageRect(p->GetBox(), 10, true);
}

// ---------------------------------------------------------------------------------------------
// Selection services

void CVectorTool::DeselectAll() {
    // Comes first so that a pen path or box belonging to another document or layer is dropped
    // before the lines below could act on it.
    CheckLayer();
    if (!Doc()) return;
    // Ending a pen path or a transform box may change the drawing; a plain deselection only
    // takes the marks away.
    const bool marksOnly = !(m_bDrawingPath && m_pPenPath) && !m_bTransformBox;
    // marksOnly has to be worked out before this call, which clears both the drawing flag and the
    // pen path.
    if (m_bDrawingPath && m_pPenPath) EndPenPath(3, 0);
    m_bDrawingPath = false;
    if (CShapeList* list = ActiveShapes()) list->ForEach([](CVectorShape* s, PlxPos) { s->UnSelecte(); });
    // Nothing is left for a transform box to hold: it goes, and while its tool is still the
    // current one, the tool from before it comes back.
    if (m_bTransformBox && ToolCode() == VecTool::kFreeTransform) EndFreeTransform();
    // Needed for the case where another tool is current and EndFreeTransform was not called.
    m_bTransformBox = false;
    m_bRotating = m_bScaling = m_bMovingBox = false;
    if (marksOnly) InvalidateMarks();
    else if (View()) View()->InvalidateAll(true);
}

void CVectorTool::EndPenPath(int stepType, int anchors) {
    // The members are cleared before the path is worked on, so the controller no longer holds it;
    // the local copy carries it through the rest. Without a pen path the flags and preview are
    // still reset, but no step is recorded.
    CBezierVector* path = m_pPenPath;
    m_bDrawingPath = false;
    m_bStartNewPath = true;
    m_pOlderPoint = nullptr;
    m_pPenPath = nullptr;
    ClearPreview();
    if (!path) return;
    path->SetPtSelected(false);
    path->UnSelectAllPt(anchors, 1, 1, 1);
    // The boxes must be refreshed before the invalidation below, which reads the control box.
    path->UpdateBorderBox();
    path->UpdateAnCtrlBox();
    InvalidateCtrlBox(path, 20, true);
    // The step names the path by id, not by pointer.
    Record(VecStepPathEnded{stepType, path->GetId()});
}

void CVectorTool::UnselectPaths() {
    if (CShapeList* list = ActiveShapes())
        list->ForEach([](CVectorShape* s, PlxPos) {
            if (!s->IsRemoved() && s->GetKind() == CVectorShape::kPath) s->SetSelected(false);
        });
}

void CVectorTool::UnselectPoints() {
    if (CShapeList* list = ActiveShapes())
        list->ForEach([](CVectorShape* s, PlxPos) {
            if (!s->IsRemoved() && s->GetKind() == CVectorShape::kPoint) s->SetSelected(false);
        });
}

// With a null keep, the anchors of all live paths are unselected.
void CVectorTool::UnselectOtherPaths(CBezierVector* keep) {
    if (CShapeList* list = ActiveShapes())
        list->ForEach([&](CVectorShape* s, PlxPos) {
            if (!s->IsRemoved() && s->GetKind() == CVectorShape::kPath && s != keep)
                static_cast<CBezierVector*>(s)->UnSelectAllPt(1, 1, 1, 1);
        });
}

void CVectorTool::SelectSegmentAfter(CBezierVector* path, PlxPos pos) {
    // A null path or a position without an anchor leaves everything as it was.
    if (!path || !path->GetAt(pos)) return;
    // Handles are hidden on the whole path first, so that just the chosen segment's two show
    // afterwards.
    std::as_const(*path).Points().ForEach([](CBezierPoint* p, PlxPos) {
        p->m_bFwdShown = false;
        p->m_bBwdShown = false;
    });
    path->GetAt(pos)->m_bFwdShown = true;
    // A segment is shaped by the forward handle of its first anchor and the backward handle of the
    // next live one. If no anchor follows, just the first handle is shown.
    if (CBezierPoint* n = path->GetAt(path->LiveNext(pos))) n->m_bBwdShown = true;
    path->SetPtSelected(true);
}

void CVectorTool::MoveSelectedAnchors(int dx, int dy) {
    if (CShapeList* list = ActiveShapes()) list->MoveAnchorOneStep(dx, dy);
}

// Goes beyond the selection: paths that are removed or not selected are backed up and get fresh
// boxes too.
void CVectorTool::BackupSelection() {
    if (CShapeList* list = ActiveShapes())
        list->ForEach([](CVectorShape* s, PlxPos) {
            if (s->GetKind() != CVectorShape::kPath) return;
            auto* v = static_cast<CBezierVector*>(s);
            v->BakBPoint();
            v->UpdateBorderBox();
            v->UpdateAnCtrlBox();
        });
    // The box corners and centre are saved only while a rotation, scaling or move of the box is
    // under way.
    if (m_bRotating || m_bScaling || m_bMovingBox) {
        m_boxAtPress = m_box;
        m_boxCentreAtPress = m_boxCentre;
    }
}

bool CVectorTool::RecordSelection(int type) {
    CQlvLayer* layer = GetActiveLayer();
    if (!layer || !layer->m_pShapeList) return false;
    VecStepShapeList step;
    step.type = type;
    step.layer = layer->m_id;
    layer->m_pShapeList->ForEach([&](CVectorShape* s, PlxPos) {
        // The layer's region path is left out even when selected. Shapes are listed by id, and a
        // step is recorded even if the list ends up empty.
        if (s->IsSelected() && !s->IsRemoved() && s != layer->m_pRegionPath) step.shapes.push_back(s->GetId());
    });
    return Record(step);
}

bool CVectorTool::DeleteSelection() {
    CheckLayer();
    CShapeList* list = ActiveShapes();
    if (!list || list->GetBSelNum() < 1) return false;
    // Must run before DelSelected, since RecordSelection gathers shapes that are selected and not
    // yet removed.
    RecordSelection(18);
    list->DelSelected();
    // The controller may still point at a shape that was just deleted, so its held objects are
    // dropped.
    ResetGesture();
    if (View()) View()->InvalidateAll(true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Hit tests

double CVectorTool::HitTolerance() const { return std::max(4.0 / m_zoom, 0.5); }

namespace {
// A null list counts as empty. The walk cannot be cut short through f, so callers that want the
// first match keep their own flag.
template <class F> void ForEachLivePath(CShapeList* list, F&& f) {
    if (!list) return;
    list->ForEach([&](CVectorShape* s, PlxPos pos) {
        if (!s->IsRemoved() && s->GetKind() == CVectorShape::kPath) f(static_cast<CBezierVector*>(s), pos);
    });
}
} // namespace

// The first live path in list order that `filter` lets through (1 try, 0 skip, -1 end the
// search) and whose part test hits; pos and flag take what it found, flag 0 on a miss.
template <class Filter, class Test>
CBezierVector* FirstPartHit(CShapeList* list, Filter&& filter, Test&& test, PlxPos& pos, int& flag) {
    CBezierVector* found = nullptr;
    bool stop = false;
    ForEachLivePath(list, [&](CBezierVector* v, PlxPos at) {
        // Takes the place of a break: once a path is found or the filter has stopped the search,
        // the remaining calls do nothing.
        if (found || stop) return;
        const int f = filter(v, at);
        if (f < 0) stop = true;
        if (f <= 0) return;
        // The test writes into locals, so a path that misses cannot leave a half-filled position
        // with the caller. On a miss the caller's pos stays unchanged.
        PlxPos p = 0;
        int part = 0;
        if (test(v, p, part)) {
            found = v;
            pos = p;
            flag = part;
        }
    });
    if (!found) flag = 0;
    return found;
}

bool CVectorTool::HitTestPathEnd(LFPOINT pt, CBezierVector*& path, PlxPos& pos, int& flag, CBezierVector* exclude) {
    // The tolerance is about 4 window pixels: 4 image pixels at zoom 1 and 16 at zoom 0.25. At
    // zoom 16 it would be 0.25, but the lower limit keeps it at 0.5.
    const double tol = HitTolerance();
    CBezierVector* v = FirstPartHit(
        ActiveShapes(), [&](CBezierVector* c, PlxPos) { return !c->m_bClosed && c != exclude ? 1 : 0; },
        [&](CBezierVector* c, PlxPos& p, int& f) { return c->GetHdOrTL(pt, p, f, tol); }, pos, flag);
    if (!v) {
        pos = 0;
        return false;
    }
    // A hit also becomes the active path, while a miss leaves both path and m_pActivePath as they
    // were.
    path = m_pActivePath = v;
    return true;
}

bool CVectorTool::HitTestPathPoint(LFPOINT pt, PlxPos& pos, int& flag, bool includeNewest) {
    CShapeList* list = ActiveShapes();
    if (!list) return false;
    // The newest path is the one at the list's tail; it is skipped by position when includeNewest
    // is false.
    const PlxPos newest = list->GetTailPosition();
    const double tol = HitTolerance();
    const bool regionsToo = ToolCode() == VecTool::kPathSelect;
    CBezierVector* v = FirstPartHit(
        list,
        [&](CBezierVector* c, PlxPos at) {
            if (!includeNewest && at == newest) return 0;
            // Outside the path-selection tool, an active region path ends the search instead of
            // being skipped, so paths after it in the list are not tested.
            return c->m_bRgnActive && !regionsToo ? -1 : 1;
        },
        [&](CBezierVector* c, PlxPos& p, int& f) { return c->GetPointPos(pt, p, f, tol); }, pos, flag);
    if (v) m_pActivePath = v;
    return v != nullptr;
}

// Paths that are neither selected nor have selected points are passed over, so their anchors and
// handles cannot be grabbed.
bool CVectorTool::HitTestAnchorOrHandle(LFPOINT pt, PlxPos& pos, int& flag) {
    const double tol = HitTolerance();
    CBezierVector* v = FirstPartHit(
        ActiveShapes(), [](CBezierVector* c, PlxPos) { return c->IsSelected() || c->m_bPtSelected ? 1 : 0; },
        [&](CBezierVector* c, PlxPos& p, int& f) { return c->GetAnCtrlPt(pt, p, f, tol); }, pos, flag);
    if (v) m_pActivePath = v;
    return v != nullptr;
}

// Unlike the part tests above, this leaves m_pActivePath alone; path is written only on a hit.
bool CVectorTool::HitTestPathArea(LFPOINT pt, CBezierVector*& path) {
    bool hit = false;
    const double tol = HitTolerance();
    ForEachLivePath(ActiveShapes(), [&](CBezierVector* v, PlxPos) {
        if (!hit && v->IsPtInArea(pt, tol)) {
            hit = true;
            path = v;
        }
    });
    return hit;
}

bool CVectorTool::HitTestPointUnit(LFPOINT pt, CPointUnit*& symbol) {
    // symbol doubles as the found flag in the walk, so an old pointer left in it would prevent any
    // hit.
    symbol = nullptr;
    CShapeList* list = ActiveShapes();
    if (!list) return false;
    list->ForEach([&](CVectorShape* s, PlxPos) {
        if (!symbol && !s->IsRemoved() && s->GetKind() == CVectorShape::kPoint &&
            static_cast<CPointUnit*>(s)->IsPointInArea(pt))
            symbol = static_cast<CPointUnit*>(s);
    });
    return symbol != nullptr;
}

bool CVectorTool::SelectPathsInRect(const LFRECT& r) {
    bool any = false;
    // The call stands before the || so that it is made for every live path. With any first,
    // short-circuiting would skip the paths after the first hit.
    ForEachLivePath(ActiveShapes(), [&](CBezierVector* v, PlxPos) { any = v->CurveInRect(r) || any; });
    return any;
}

bool CVectorTool::SelectPathsCrossingRect(const LFRECT& r) {
    bool any = false;
    // The same operand order as in SelectPathsInRect, for the same reason.
    ForEachLivePath(ActiveShapes(), [&](CBezierVector* v, PlxPos) { any = v->CurveInterRect(r) || any; });
    return any;
}
