// The view's right button, its context menus and the commands they issue, and Edit > Cut.
#include "CTessaronView.h"

#include "CAnnotation.h"
#include "CMessageDlg.h"
#include "CShapeList.h"
#include "CTextCommands.h"
#include "document/CTessaronDoc.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "layertools/CViewClipboard.h"
#include "layertools/CViewLayerTools.h"
#include "CViewPropCommands.h"
#include "CViewVectorTool.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "PlximTypes.h"
#include "QlvLayer.h"
#include "common/StringTable.h"
#include "layertools/ViewEditHost.h"

#include <QMenu>

namespace {

constexpr int kStrCutFailed = 378;
constexpr int kUndoCut = 17;
constexpr int kToolPickColour = 24;

// One row of a context menu. The command id serves twice: it is first asked for its enabled state,
// then sent to OnCommand when the row is triggered.
struct MenuItem {
    int command;
    int stringId;
};

// The context menus by the active layer's kind and the tool.
constexpr MenuItem kTextMenu[] = {{cmd::TextProperties, 337}};
constexpr MenuItem kPointMenu[] = {{cmd::FreeTransformPoints, 474}};
constexpr MenuItem kPathMenu[] = {{cmd::FreeTransformPaths, 475}, {cmd::PathProperties, 476}, {cmd::TextAlongPath, 477}};
constexpr MenuItem kSymbolMenu[] = {{cmd::PointProperties, 478}};
constexpr MenuItem kSelectionMenu[] = {{cmd::PathToSelection, 479}, {cmd::MeasureLength, 480}, {cmd::MeasureArea, 481}};

} // namespace

// Picks a menu from the tool, the active layer's kind and what the vector tool reports as hit,
// then shows it. With no matching case no menu appears.
void CTessaronView::OnRButtonDown(const QPoint& window) {
    if (!m_pDocument)
        return;
    CToolSettings& tools = CToolSettings::Program();
    const int tool = tools.ToolCode();
    // Handled before the vector tool is looked at, so picking a background colour needs a document
    // but no active layer.
    if (tool == kToolPickColour) {
        const QColor c = ShownPixels(QRect(window, QSize(1, 1))).pixelColor(0, 0);
        tools.SetBackColor(ColorRGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue())));
        return;
    }
    CVectorTool* vt = m_pVectorTool ? &m_pVectorTool->Tool() : nullptr;
    const CQlvLayer* layer = vt ? vt->GetActiveLayer() : nullptr;
    if (!layer)
        return;
    const bool vector = layer->GetKind() == CQlvLayer::kVectorLayer;
    const MenuItem* items = nullptr;
    size_t count = 0;
    // Taking the table by reference keeps its array type, so std::size gives the row count: 3 for
    // kPathMenu, 1 for kPointMenu. The tables have static storage, so the pointer stays valid.
    auto choose = [&](const auto& menu) {
        items = menu;
        count = std::size(menu);
    };
    // The order matters for the path-select tool on a vector layer: a path hit wins over a symbol
    // hit when both are reported.
    if (vector && tool == VecTool::kDirectSelect && vt->PathHit())
        choose(kPointMenu);
    else if (vector && tool == VecTool::kPathSelect && vt->PathHit())
        choose(kPathMenu);
    else if (vector && tool == VecTool::kPathSelect && vt->SymbolHit())
        choose(kSymbolMenu);
    else if (!vector && tool == VecTool::kPathSelect && vt->PathHit())
        choose(kSelectionMenu);
    else if (vector && tool == VecTool::kText && tools.CursorId() == VecTool::kCurOverText) {
        // On a selected text its menu; off every text the texts are deselected.
        if (!vt->PickActiveText(window))
            vt->DeselectTexts();
        else if (vt->ActiveText()->IsSelected())
            choose(kTextMenu);
    }
    if (!items)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (size_t i = 0; i < count; ++i) {
        QAction* a = menu->addAction(GetQString(items[i].stringId));
        CCmdUI ui(items[i].command);
        // An entry is usable only if some handler knows the command and also leaves it enabled; an
        // id nobody answers for is shown greyed.
        a->setEnabled(OnUpdateCommand(ui) && ui.m_enabled);
        // Copied into the lambda by value because popup() returns at once: the action fires after
        // this function and its loop variables are gone.
        const int id = items[i].command;
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    m_contextMenu = menu;
    menu->popup(viewport()->mapToGlobal(window));
}

// Copies the selection, records it for undo and then deletes it, in that order. A failed copy
// returns before anything is recorded or removed, so the shapes survive.
void CTessaronView::OnEditCut() {
    CVectorTool* vt = m_pVectorTool ? &m_pVectorTool->Tool() : nullptr;
    CQlvLayer* layer = m_pDocument && vt ? vt->GetActiveLayer() : nullptr;
    if (!layer || layer->GetKind() != CQlvLayer::kVectorLayer || !layer->m_pShapeList)
        return;
    CViewClipboard clipboard(*m_pEditHost);
    if (!clipboard.Copy()) {
        ::ShowMessage(GetQString(kStrCutFailed), this);
        return;
    }
    // Has to come before DelSelected(), while the selected shapes are still in the list.
    vt->RecordSelection(kUndoCut);
    layer->m_pShapeList->DelSelected();
    InvalidateLayers();
}

// True means the id was recognised, not that anything changed: a cancelled dialog or an absent
// vector tool still returns true. CViewPropCommands is asked first, so an id it takes never
// reaches the switch.
bool CTessaronView::OnMenuCommand(int id) {
    if (CViewPropCommands(*this).OnCommand(id))
        return true;
    CVectorTool* vt = m_pVectorTool ? &m_pVectorTool->Tool() : nullptr;
    switch (id) {
    case cmd::EditCut:
        OnEditCut();
        return true;
    case cmd::FreeTransformPoints:
    case cmd::FreeTransformPaths:
        if (vt)
            vt->BeginFreeTransform(id == cmd::FreeTransformPaths ? 1 : 0);
        return true;
    case cmd::PathToSelection:
        if (m_pDocument && vt)
            vt->PathToRegion();
        return true;
    case cmd::TextProperties:
        RunTextProperties(*this);
        return true;
    case cmd::TextAlongPath:
        RunTextAlongPath(*this);
        return true;
    default:
        return false;
    }
}

// The return value says whether the id is known here; the enabled state travels in ui.
bool CTessaronView::OnUpdateMenuCommand(CCmdUI& ui) {
    if (CViewPropCommands(*this).OnUpdateCommand(ui))
        return true;
    const bool busy = m_bFreeTransform || m_bCropMode;
    switch (ui.m_nID) {
    case cmd::EditCut:
        // Only the document and the modes are tested; OnEditCut checks the layer itself and
        // returns quietly if it is not a vector layer.
        ui.Enable(m_pDocument && !busy);
        return true;
    case cmd::FreeTransformPoints:
        // Always offered on the point menu: with nothing to put a box around it does nothing.
        ui.Enable(true);
        return true;
    case cmd::FreeTransformPaths:
    case cmd::PathToSelection: {
        // Selected paths on a vector layer (free transform) or on an image layer (its selection).
        const int kind = ui.m_nID == cmd::FreeTransformPaths ? CQlvLayer::kVectorLayer : CQlvLayer::kImageLayer;
        CVectorTool* vt = m_pVectorTool ? &m_pVectorTool->Tool() : nullptr;
        const CQlvLayer* layer = vt ? vt->GetActiveLayer() : nullptr;
        ui.Enable(!m_bCropMode && layer && layer->GetKind() == kind && layer->m_pShapeList &&
                  layer->m_pShapeList->GetSelectedBVNum() > 0);
        return true;
    }
    // Their dialogs are not part of the program yet.
    case cmd::PathProperties:
    case cmd::PointProperties:
        ui.Enable(false);
        return true;
    case cmd::TextProperties:
        ui.Enable(CanEditTextProperties(*this));
        return true;
    case cmd::TextAlongPath:
        ui.Enable(CanEditPathText(*this));
        return true;
    default:
        return false;
    }
}
