/*
 * Turns menu command ids into property edits of the selected paths, the selected points or the
 * current info box cell. The path, point and font handlers share one course: look up the tool and
 * its target, return quietly if either is absent, fill a dialog with the present values, and hand
 * the answer to CVectorTool only when the dialog returns true. Alignment needs no dialog and goes
 * straight to the tool. An empty dialog function counts as a cancel, so the dialogs must be set in
 * VectorPropDialogs before these commands can change anything.
 */
#include "CViewPropCommands.h"

#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "CShapeList.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "vectortool/CVectorTool.h"
#include "CViewVectorTool.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "QlvLayer.h"

// The single instance is built on the first call and lives until the program ends, so a dialog set
// here serves every view.
VectorPropDialogs& VectorPropDialogs::Get() {
    static VectorPropDialogs dialogs;
    return dialogs;
}

namespace {

// The active layer when it is a vector layer with shapes.
CShapeList* VectorShapes(CVectorTool* vt) {
    CQlvLayer* layer = vt ? vt->GetActiveLayer() : nullptr;
    return layer && layer->GetKind() == CQlvLayer::kVectorLayer ? layer->m_pShapeList : nullptr;
}

} // namespace

CVectorTool* CViewPropCommands::Tool() const {
    CViewVectorTool* v = m_view.VectorTool();
    // Null without a document as well, so a caller's null check on the tool covers both cases.
    return v && m_view.GetDocument() ? &v->Tool() : nullptr;
}

bool CViewPropCommands::OnCommand(int id) {
    switch (id) {
    case cmd::PathProperties: OnPathProperties(); return true;
    case cmd::PointProperties: OnPointProperties(); return true;
    case cmd::InfoBoxFont: OnInfoBoxFont(); return true;
    case cmd::InfoBoxAlignLeft: OnInfoBoxAlign(CScription::kAlignLeft); return true;
    case cmd::InfoBoxAlignCenter: OnInfoBoxAlign(CScription::kAlignCenter); return true;
    case cmd::InfoBoxAlignRight: OnInfoBoxAlign(CScription::kAlignRight); return true;
    default: return false;
    }
}

bool CViewPropCommands::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.m_nID) {
    case cmd::PathProperties: {
        const CShapeList* list = VectorShapes(Tool());
        ui.Enable(list && list->GetSelectedBVNum() > 0 && !m_view.IsInTransformMode() && !m_view.InCropMode());
        return true;
    }
    case cmd::PointProperties: {
        // Offered where the point menu is shown; the command itself needs a selected symbol.
        const CShapeList* list = VectorShapes(Tool());
        ui.Enable(list && !list->SelectedPoints().empty());
        return true;
    }
    default: return false;
    }
}

void CViewPropCommands::OnPathProperties() {
    CVectorTool* vt = Tool();
    CShapeList* list = VectorShapes(vt);
    // A non-null list implies a non-null vt, since VectorShapes returns null without a tool.
    if (!list || vt->ToolCode() != VecTool::kPathSelect) return;
    CBezierVector* first = nullptr;
    if (list->GetSelectedBVNum(&first) < 1 || !first) return;
    const PlxPathAttr base = first->GetAttr();
    CCurvePropLogic logic(
        base, SymbolListIds(CBezierVector::m_slib),
        [vt](int v, int unit, bool& ok) {
            // The range is checked before the cast to unsigned: a unit of -1 would otherwise
            // become a huge index. It gives ok = false and 0 instead.
            ok = unit >= 0 && unit < CCurvePropLogic::kUnits;
            return ok ? vt->LineWidthToPixels(v, unsigned(unit)) : 0;
        },
        [vt](int v, int unit, bool& ok) {
            ok = unit >= 0 && unit < CCurvePropLogic::kUnits;
            return ok ? vt->PixelsToLineWidth(v, unsigned(unit)) : 0;
        });
    logic.ShowWidth();
    const auto& run = VectorPropDialogs::Get().curve;
    if (!run || !run(logic)) return;
    vt->SetPathProperties(logic.Result(base));
}

void CViewPropCommands::OnPointProperties() {
    CVectorTool* vt = Tool();
    CShapeList* list = VectorShapes(vt);
    if (!list) return;
    const std::vector<CPointUnit*> selected = list->SelectedPoints();
    if (selected.empty()) return;
    // The point the path-selection press picked, else the first selected one.
    CPointUnit* current = vt->ActivePoint();
    // The active point may have been removed or deselected since it was picked; front() is valid
    // because the empty case has returned above.
    if (!current || current->IsRemoved() || !current->IsSelected()) current = selected.front();
    CSymbolPropLogic logic(current->m_nSymbol, current->m_nValue, SymbolListIds(CPointUnit::m_slib));
    const auto& run = VectorPropDialogs::Get().symbol;
    if (!run || !run(logic)) return;
    vt->SetPointProperties(logic.ResultSymbol(), logic.m_nRadius);
}

void CViewPropCommands::OnInfoBoxFont() {
    CVectorTool* vt = Tool();
    CTessaronDoc* doc = m_view.GetDocument();
    CScription* box = doc ? doc->GetImageManager().m_pScription : nullptr;
    if (!vt || !box) return;
    const CScription::Cell& cell = box->GetCell(box->GetCurCell());
    // The dialog edits copies, so a cancel leaves the cell's font and colour as they were.
    PlxLogFont font = cell.font;
    COLORREF colour = cell.colour;
    const auto& run = VectorPropDialogs::Get().font;
    if (run && run(font, colour)) vt->SetInfoCellFont(font, colour);
    // Runs after a cancel too, not only after a change.
    vt->InvalidateInfoBox(false);
}

void CViewPropCommands::OnInfoBoxAlign(uint32_t format) {
    if (CVectorTool* vt = Tool()) vt->SetInfoCellAlignment(format);
}
