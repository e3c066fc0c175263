/*
 * Connects one document view with its vector tool by acting as the tool's view, message box, menu
 * source and text entry. The constructor passes these roles to the tool as services, registers the
 * tool with the document and puts two painters on the view's overlay; the destructor takes this
 * back. In between, the tool calls the overrides, which forward to the view and do nothing or
 * return a neutral value when there is none. A text entry starts with Open, and the edit it makes
 * reports its end to the tool's FinishText.
 */
#include "CViewVectorTool.h"

#include "CInfoCellEdit.h"
#include "CScription.h"
#include "CMessageDlg.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "common/StringTable.h"
#include "CTextEdit.h"
#include "ViewSelectionMarks.h"

#include <QMenu>
#include <QScrollBar>

CViewVectorTool::CViewVectorTool(CTessaronView* view) : m_view(view), m_doc(view ? view->GetDocument() : nullptr) {
    CTessaronDoc* doc = m_doc;
    // The recorder gets a function instead of a pointer, so each lookup sees the document's
    // present state: null once it has closed.
    m_recorder = std::make_unique<CDocVectorRecorder>([this] { return Doc(); });
    VectorToolServices services;
    services.view = this;
    services.recorder = m_recorder.get();
    services.messages = this;
    services.menus = this;
    services.textEntry = this;
    m_tool = std::make_unique<CVectorTool>(services);
    m_input = std::make_unique<CVectorToolInput>(*m_tool);
    // The document is given plain pointers to an object owned here, so the destructor has to
    // withdraw them before m_tool is gone.
    if (doc) doc->SetVectorTool(m_tool.get(), m_tool.get());
    if (m_view) {
        m_view->SetOverlayPainter(kMarksOverlayKey, PaintSelectionMarks);
        m_view->SetOverlayPainter(kOverlayKey, [this](QPainter& p, const CTessaronView&) { m_tool->PaintOverlay(p); });
    }
    // Choosing another tool in the tool box ends the pen path and clears the selection.
    m_toolChanged = QObject::connect(&CToolSettings::Program(), &CToolSettings::toolChanged, [this] {
        // A change under way in the tool itself keeps the selection; without this test the tool
        // would lose it by its own switch.
        if (!m_tool->IsChangingTool()) m_tool->DeselectAll();
    });
    // Leaving the text tool commits the text being typed.
    m_toolChanging = QObject::connect(&CToolSettings::Program(), &CToolSettings::toolChanging, [this](int from, int to) {
        // Going from text to text does not end the entry; only a switch to a different tool
        // commits it.
        if (from == VecTool::kText && to != VecTool::kText) m_tool->FinishText(true);
    });
}

CViewVectorTool::~CViewVectorTool() {
    // Both lambdas hold this and were connected without a context object, so Qt would go on
    // calling them after the controller is destroyed.
    QObject::disconnect(m_toolChanged);
    QObject::disconnect(m_toolChanging);
    // A text being typed when the view closes is dropped; the keys are the tools' again.
    delete m_textEdit.data();
    // The edit is already deleted here, so a Text call from the tool gets an empty string and
    // Close returns at once.
    if (m_tool->IsTextEntry()) m_tool->FinishText(false);
    // Without a view the constructor found no document either, so nothing was registered.
    if (!m_view) return;
    // Withdraws only this controller's own tool; if the document has been given another one since,
    // that stays.
    if (CTessaronDoc* doc = Doc(); doc && doc->VectorTool() == m_tool.get()) doc->SetVectorTool(nullptr, nullptr);
    m_view->SetOverlayPainter(kOverlayKey, {});
    m_view->SetOverlayPainter(kMarksOverlayKey, {});
}

// The document may close before its view: then the controller has none.
CTessaronDoc* CViewVectorTool::Doc() const { return m_doc.data(); }

CImageManager* CViewVectorTool::Document() {
    CTessaronDoc* doc = Doc();
    return doc ? &doc->GetImageManager() : nullptr;
}

double CViewVectorTool::Zoom() const { return m_view ? m_view->GetZoom() : 1.0; }

// Offset between zoomed image and window coordinates: window = image * zoom - origin. At zoom 2
// with origin 30, image x 100 lies at window x 170.
QPoint CViewVectorTool::DrawOrigin() const {
    return m_view ? m_view->ScrollPosition() + m_view->ComputeDrawOrigin() : QPoint();
}

int CViewVectorTool::LogicalDpiX() const { return m_view ? m_view->logicalDpiX() : 96; }

QSize CViewVectorTool::ClientSize() const { return m_view ? m_view->ClientSize() : QSize(); }

void CViewVectorTool::InvalidateRect(const QRect& r, bool) {
    if (m_view) m_view->InvalidateLayers(r);
}

void CViewVectorTool::InvalidateAll(bool) {
    if (m_view) m_view->InvalidateLayers();
}

void CViewVectorTool::InvalidatePreview(const QRect& r) {
    if (m_view) m_view->InvalidateOverlay(r);
}

// The widget keeps the mouse from a press to its release by itself.
void CViewVectorTool::SetMouseCapture(bool) {}

// The view turns the tool settings' cursor id into its cursor when the mouse moves.
void CViewVectorTool::ShowCursor(int) {}

bool CViewVectorTool::IsRegionTimerOn() const { return m_view && m_view->IsRegionTimerOn(); }

void CViewVectorTool::StartRegionTimer() {
    if (m_view) m_view->StartRegionTimer();
}

// One id has its text supplied by CVectorTool; the others are looked up in the string table. The
// leading :: on the call is needed, as the plain name would find this method.
void CViewVectorTool::ShowMessage(int stringId) {
    ::ShowMessage(stringId == kMsgTextTooLong ? CVectorTool::TextTooLongMessage() : GetQString(stringId), m_view);
}

bool CViewVectorTool::Open(const QRect& windowRect, const PlxLogFont& font, int pixelHeight, COLORREF colour) {
    if (!m_view) return false;
    // The edit of the last entry is hidden, not in use: it goes now.
    delete m_textEdit.data();
    // As a child of the viewport the edit takes windowRect in viewport coordinates and is
    // destroyed with it; the QPointer then becomes null.
    auto* edit = new CTextEdit(m_view->viewport());
    edit->SetMode(CTextEdit::kViewEntry);
    edit->SetLimit(CVectorTool::kMaxTextUnits);
    edit->SetTextColor(colour);
    edit->SetTextFont(font, pixelHeight);
    edit->setGeometry(windowRect);
    edit->SetFinish([this](bool commit) { m_tool->FinishText(commit); });
    m_textEdit = edit;
    edit->show();
    edit->setFocus(Qt::MouseFocusReason);
    return true;
}

std::u16string CViewVectorTool::Text() const {
    return m_textEdit ? m_textEdit->text().toStdU16String() : std::u16string();
}

// Only hides the edit, since the call can come from the edit's own finish callback. Its text stays
// readable through Text until the next Open deletes it.
void CViewVectorTool::Close() {
    if (!m_textEdit) return;
    // Read before hiding, because Qt moves the focus away from a widget that is hidden.
    const bool hadFocus = m_textEdit->hasFocus();
    m_textEdit->hide();
    if (hadFocus && m_view) m_view->setFocus(Qt::OtherFocusReason);
}

// Qt counts a widget as visible only if its ancestors are too, so an entry in a hidden window is
// not open.
bool CViewVectorTool::IsOpen() const { return m_textEdit && m_textEdit->isVisible(); }

CTextEdit* CViewVectorTool::TextEntry() const { return m_textEdit.data(); }

void CViewVectorTool::ShowInfoBoxMenu(const QPoint& windowPoint) {
    if (!m_view) return;
    // The info box's font and alignment commands, handled by the view.
    const bool chinese = GetLanguage() == 0;
    const struct {
        int id;
        const char16_t* zh;
        const char* en;
    } items[] = {{32843, u"字体", "Font"},
                 {32881, u"水平居左", "Align left"},
                 {32880, u"水平居中", "Centre"},
                 {32879, u"水平居右", "Align right"}};
    QMenu menu(m_view);
    for (const auto& item : items) {
        QAction* a = menu.addAction(chinese ? QString::fromUtf16(item.zh) : QString::fromLatin1(item.en));
        const int id = item.id;
        QObject::connect(a, &QAction::triggered, m_view, [view = m_view, id] { view->OnCommand(id); });
    }
    // Blocks until the menu closes; a chosen command has reached the view's OnCommand by then.
    menu.exec(m_view->viewport()->mapToGlobal(windowPoint));
}

void CViewVectorTool::EditInfoBoxCell(int cell, const QRect& windowRect) {
    // With no view, or when the cell edit cannot open, the edit is ended on the document's side as
    // well.
    if (!m_view || !CInfoCellEdit::Open(m_view, cell, windowRect)) {
        if (CImageManager* doc = Document(); doc && doc->m_pScription) doc->m_pScription->DestroyEdit();
    }
}
