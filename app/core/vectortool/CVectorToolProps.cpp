// The icon tool, the release of an info-box drag, and the property changes that the view's
// commands apply to the selected paths, the selected point symbols and the info box's cells,
// each with its undo step.
#include "vectortool/CVectorTool.h"

#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "SblLib.h"

#include <new>

namespace {

constexpr int kStrIconOnImageLayer = 387;
constexpr int kUndoPointPlaced = 25;

// QRect's right and bottom name the last pixel inside, so a rectangle 10 wide at 0 becomes 0 to 9.
// Callers add a margin when they repaint.
LFRECT ToLF(const QRect& r) {
    return LFRECT{double(r.left()), double(r.top()), double(r.right()), double(r.bottom())};
}

// Both halves of an info-box step are built here, so their order agrees: second column, first
// column, row, height, width. Code that reads the step depends on this order. The values are the
// saved ones, not those of a drag in progress.
std::array<int32_t, 5> SavedEdges(const CScription& box) {
    return {box.GetbakCol2(), box.GetbakCol1(), box.GetbakRow1(), box.GetbakHeight(), box.GetbakWidth()};
}

} // namespace

bool CVectorTool::PlacePointSymbol(QPoint imagePt) {
    CQlvLayer* layer = GetActiveLayer();
    if (!layer) return false;
    if (layer->GetKind() != CQlvLayer::kVectorLayer) {
        // Capture and button state are given up before the message appears, so that the tool does
        // not take the button as still held.
        if (View()) View()->SetMouseCapture(false);
        m_bButtonDown = false;
        Message(kStrIconOnImageLayer);
        return false;
    }
    CShapeList* list = layer->m_pShapeList;
    if (!list) return false;
    CSblLib* lib = CPointUnit::m_slib;
    // The nothrow form returns null when memory runs out, which the next line turns into a plain
    // failure.
    auto* point = new (std::nothrow) CPointUnit(imagePt, lib);
    if (!point) return false;
    // A connected library gives a new point its first symbol, so that the point shows.
    if (lib && lib->IsConnected() && !lib->Symbols().empty()) point->m_nSymbol = lib->Symbols().begin()->first;
    // The list owns the point once AddTail succeeds; otherwise it is deleted here. The step is
    // recorded only after that, so a failed placement leaves nothing to undo.
    if (!list->AddTail(point)) {
        delete point;
        return false;
    }
    InvalidateImageRect(point->GetBox(), 9, false);
    Record(VecStepShapeAdded{kUndoPointPlaced, layer->m_id, point->GetId()});
    return true;
}

void CVectorTool::InfoBoxRelease(QPoint imagePt) {
    CImageManager* doc = Doc();
    CScription* box = doc ? doc->m_pScription : nullptr;
    if (!box) return;
    const LFPOINT pt{double(imagePt.x()), double(imagePt.y())};
    // Only a press that the box took can end an edge drag; another release merely ends its grab.
    if (!m_bInfoBoxPress || !box->IsDragEdged()) {
        box->OnLBUp(pt);
        return;
    }
    VecStepInfoBoxEdge step;
    // The order matters: the saved edges still hold the old layout until bak() copies the dragged
    // one over them. Reading them before and after that call gives the two states of the step.
    step.before = SavedEdges(*box);
    box->OnLBUp(pt);
    box->bak();
    step.after = SavedEdges(*box);
    Record(step);
}

bool CVectorTool::SetPathProperties(const PlxPathAttr& attr) {
    CQlvLayer* layer = GetActiveLayer();
    if (!layer || layer->GetKind() != CQlvLayer::kVectorLayer || !layer->m_pShapeList) return false;
    if (attr.width < 0 || attr.width > PlxPathAttr::kMaxWidth) return false;
    const std::vector<CBezierVector*> paths = layer->m_pShapeList->SelectedPaths();
    if (paths.empty()) return false;
    VecStepPathAttrs step;
    step.layer = layer->m_id;
    step.attrAfter = attr;
    // Selected paths may differ, so each one's old attributes are stored with its id, while one
    // new set serves them all. This must come before SetAttr.
    for (CBezierVector* p : paths) step.paths.push_back(VecPathAttrOld{p->GetId(), p->GetAttr()});
    Record(step);
    for (CBezierVector* p : paths) p->SetAttr(attr);
    if (View()) View()->InvalidateAll(true);
    return true;
}

bool CVectorTool::SetPointProperties(int symbol, int radius) {
    CQlvLayer* layer = GetActiveLayer();
    if (!layer || layer->GetKind() != CQlvLayer::kVectorLayer || !layer->m_pShapeList) return false;
    const std::vector<CPointUnit*> points = layer->m_pShapeList->SelectedPoints();
    if (points.empty()) return false;
    VecStepPointProps step;
    step.layer = layer->m_id;
    step.symbolAfter = symbol;
    step.valueAfter = radius;
    // As with paths, the old symbol and radius are kept for each point before the loop below
    // overwrites them.
    for (CPointUnit* p : points) step.points.push_back(VecPointOld{p->GetId(), p->m_nSymbol, p->m_nValue});
    Record(step);
    // The old extent (a smaller radius leaves it behind) and the new one.
    InvalidateSelectedPoints();
    for (CPointUnit* p : points) {
        p->m_nSymbol = symbol;
        p->m_nValue = radius;
    }
    InvalidateSelectedPoints();
    return true;
}

void CVectorTool::InvalidateInfoBox(bool erase) {
    CImageManager* doc = Doc();
    if (doc && doc->m_pScription) InvalidateImageRect(ToLF(doc->m_pScription->GetBox()), 2, erase);
}

bool CVectorTool::SetInfoCellFont(const PlxLogFont& font, COLORREF colour) {
    CImageManager* doc = Doc();
    CScription* box = doc ? doc->m_pScription : nullptr;
    if (!box) return false;
    const int cell = box->GetCurCell();
    CScription::Cell& c = box->GetCell(cell);
    // c refers to the cell itself, so the step has to copy the old font and colour before the
    // assignments that follow.
    Record(VecStepInfoCellFont{cell, c.font, c.colour, font, colour});
    c.font = font;
    c.colour = colour;
    InvalidateInfoBox(false);
    return true;
}

bool CVectorTool::SetInfoCellAlignment(uint32_t format) {
    CImageManager* doc = Doc();
    CScription* box = doc ? doc->m_pScription : nullptr;
    if (!box) return false;
    box->GetCell(box->GetCurCell()).format = format;
    if (View()) View()->InvalidateAll(true);
    return true;
}

bool CVectorTool::RecordInfoCellEdited() {
    CImageManager* doc = Doc();
    CScription* box = doc ? doc->m_pScription : nullptr;
    if (!box) return false;
    const int cell = box->GetCurCell();
    // The text before comes from the edit copy and the text after from the cell, so the cell must
    // already hold the new text when this is called.
    const bool recorded = Record(VecStepInfoCellText{cell, box->GetEditCopy(), box->GetCell(cell).text});
    InvalidateInfoBox(true);
    return recorded;
}

bool CVectorTool::EditInfoCell(QPoint imagePt) {
    CImageManager* doc = Doc();
    CScription* box = doc ? doc->m_pScription : nullptr;
    if (!box || !View()) return false;
    const int cell = box->CellAt(LFPOINT{double(imagePt.x()), double(imagePt.y())});
    // A point outside the cells gives a negative index, and then no editing begins.
    if (cell < 0 || !box->BeginEdit(cell)) return false;
    const QRect r = box->GetCellRect(cell);
    // The far edges are taken one past the last pixel so that scaling keeps the true size. A cell
    // at 10 and 20 wide has edges 10 and 30; doubled they are 20 and 60. The window's last pixel
    // is then 59, and its width 40.
    int c[4] = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    ScaleRect(c, m_zoom);
    const QPoint o = View()->DrawOrigin();
    const QRect window(QPoint(c[0] - o.x(), c[1] - o.y()), QPoint(c[2] - o.x() - 1, c[3] - o.y() - 1));
    if (m_services.menus) m_services.menus->EditInfoBoxCell(cell, window);
    else box->DestroyEdit();
    return true;
}
