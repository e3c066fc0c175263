// Text annotations in the controller: the in-place entry and its commit, hit tests on texts and
// their frames, the text tool's press, drag and release, moving and deselecting texts, the text
// tool bar's choices applied to the selected texts, and the property changes of a text and of a
// path's text. Every change is recorded for undo.
#include "vectortool/CVectorTool.h"

#include "CAnnotation.h"
#include "CBezierVector.h"
#include "input/CToolSettings.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "common/StringTable.h"

#include <algorithm>
#include <cmath>

using namespace VecTool;

namespace {

LFPOINT LF(QPoint p) { return LFPOINT{double(p.x()), double(p.y())}; }

// Sizes the text tool bar and the dialogs may give, hundredths of a point (1 to 300 points).
constexpr int kMinTextSize = 100;
constexpr int kMaxTextSize = 30000;

} // namespace

// Language 0 gets the Chinese wording, the others the English one, and both take the number from
// kMaxTextUnits. The checks against that limit count UTF-16 units, so a character outside the
// basic plane uses two of them.
QString CVectorTool::TextTooLongMessage() {
    return GetLanguage() == 0 ? QString::fromUtf16(u"文本最多 %1 个字符").arg(kMaxTextUnits)
                              : QStringLiteral("A text holds at most %1 characters").arg(kMaxTextUnits);
}

// Finds the layer again by its id instead of keeping a pointer, because the layer may be deleted
// while a text is being typed. The result is null when another document is current, when the id is
// zero or no longer there, and when the layer is not a vector layer with a shape list.
CQlvLayer* CVectorTool::LiveVectorLayer(PlxId id) const {
    CImageManager* doc = Doc();
    if (!doc || !id || doc != m_textDoc) return nullptr;
    for (CQlvLayer* l : doc->m_layers)
        if (l && l->m_id == id) return l->GetKind() == CQlvLayer::kVectorLayer && l->m_pShapeList ? l : nullptr;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Entry

bool CVectorTool::BeginTextEntry(QPoint client) {
    DeselectTexts();
    if (m_bTextEntry) FinishText(true);
    IVectorTextEntry* entry = m_services.textEntry;
    if (!entry || !View()) return false;
    // The font height is in hundredths of a point; h is the same height in pixels, used for
    // placing the text and for the entry's font.
    const int h = LineWidthToPixels(m_textFont.lfHeight, 0);
    // Image position of the text to come: 2 pixels right of the press and half a line above it, so
    // the press lies at mid-height. A press at (100, 80) with h = 24 gives (102, 68).
    m_ptText = QPoint(m_ptDown.x() + 2, m_ptDown.y() - h / 2);
    // QRect built from two points includes its last pixel, hence the two corrections below. With
    // client (300, 200) and h = 24 the corners are (300, 188) and (500, 215), and after them (499,
    // 214): 200 wide and h + 3 = 27 high.
    m_rcTextEntry = QRect(QPoint(client.x(), client.y() - h / 2), QPoint(client.x() + 200, client.y() + h / 2 + 3));
    // Through the last pixel: the rectangle reaches from the top-left to (right, bottom) exclusive.
    m_rcTextEntry.setRight(m_rcTextEntry.right() - 1);
    m_rcTextEntry.setBottom(m_rcTextEntry.bottom() - 1);
    // The layer id and the document are noted now because FinishText must put the text where the
    // entry began, even if another layer is active by then.
    m_textLayer = LayerId();
    m_textDoc = Doc();
    // Both flags are up before Open runs, so whatever it triggers already finds an entry under
    // way. A failed Open takes both back.
    m_bTextEntry = true;
    m_pSettings->SetTextEntryActive(true);
    if (!entry->Open(m_rcTextEntry, m_textFont, h, m_pSettings->ForeColor())) {
        m_bTextEntry = false;
        m_pSettings->SetTextEntryActive(false);
        return false;
    }
    return true;
}

bool CVectorTool::FinishText(bool commit) {
    if (!m_bTextEntry) return false;
    IVectorTextEntry* entry = m_services.textEntry;
    // Read before Close, since the entry is not touched after that.
    std::u16string text = entry ? entry->Text() : std::u16string();
    // Only a commit is measured; cancelling drops a text of any length. On refusal the entry stays
    // open with its flags unchanged, so the user can shorten the text and commit again.
    if (commit && int(text.size()) > kMaxTextUnits) {
        // The entry holds no more than the records do; a longer text is refused, not cut.
        Message(kMsgTextTooLong);
        return false;
    }
    // The entry ends first: what follows may open dialogs or repaint, and never reaches it again.
    m_bTextEntry = false;
    m_pSettings->SetTextEntryActive(false);
    if (entry) entry->Close();
    // False here does not mean that the entry is still open: it is closed already, and an empty
    // text simply leaves no shape and no undo step.
    if (!commit || text.empty()) return false;
    CQlvLayer* layer = LiveVectorLayer(m_textLayer);
    if (!layer) return false; // the layer went or became another kind while the text was typed
    // Shapes are stored in line-width units, not in image pixels, so the noted position is
    // converted here.
    const LFPOINT pos{double(PixelsToLineWidth(m_ptText.x(), 0)), double(PixelsToLineWidth(m_ptText.y(), 0))};
    auto* a = new CAnnotation(pos, m_pSettings->TextColor(), m_pSettings->TextFont(), std::move(text));
    // When the list refuses the text it still belongs to this function, which deletes it and
    // records nothing.
    if (!layer->m_pShapeList->AddTail(a)) {
        delete a;
        return false;
    }
    Record(VecStepShapeAdded{20, layer->m_id, a->GetId()});
    // The frame is worked out from the new text and font before bakPt keeps it. TextRelease reads
    // the m_bak fields as the state before a drag, so they have to be right before the text is
    // first dragged.
    a->UpdateBoxFrame();
    a->UpdateBorderRect();
    a->bakPt();
    if (View()) View()->InvalidateAll(true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Hit tests and selection

bool CVectorTool::HitTestText(LFPOINT pt, CAnnotation*& text) {
    // Cleared first, because TextHover passes m_pHitText itself: a miss must not leave the text of
    // an earlier hover there. Where texts overlap, the first one in the order of LiveShapes()
    // wins.
    text = nullptr;
    CShapeList* list = ActiveShapes();
    if (!list) return false;
    const LFPOINT lp{double(PixelsToLineWidth(int(pt.x), 0)), double(PixelsToLineWidth(int(pt.y), 0))};
    for (CVectorShape* s : list->LiveShapes())
        if (s->GetKind() == CVectorShape::kText && static_cast<CAnnotation*>(s)->IsPtInArea(lp)) {
            text = static_cast<CAnnotation*>(s);
            return true;
        }
    return false;
}

// Tests the frames of selected texts only. A miss returns a null text, kind 0 and handle -1.
bool CVectorTool::HitTestTextHandle(LFPOINT pt, CAnnotation*& text, int& kind, int& handle) {
    text = nullptr;
    kind = 0;
    handle = -1;
    CShapeList* list = ActiveShapes();
    if (!list) return false;
    const LFPOINT lp{double(PixelsToLineWidth(int(pt.x), 0)), double(PixelsToLineWidth(int(pt.y), 0))};
    const int dpi = View() && View()->LogicalDpiX() > 0 ? View()->LogicalDpiX() : 96;
    // Turns the tolerance from pixels into the shapes' units, 7200 to the inch. A tolerance of 4
    // pixels at 96 dpi gives 4 * 7200 / 96 = 300.
    const double tol = HitTolerance() * 7200.0 / dpi;
    for (CAnnotation* a : list->SelectedTexts())
        if (a->IsPtOnBorPt(lp, kind, handle, tol)) {
            text = a;
            return true;
        }
    // IsPtOnBorPt takes both by reference and may have written to them for a text that was not
    // hit.
    kind = 0;
    handle = -1;
    return false;
}

// Goes through the live texts whether selected or not, so that the next drag starts from their
// present state. It must run after an undo step has read the m_bak fields, never before.
void CVectorTool::RefreshTextPoints() {
    if (CShapeList* list = ActiveShapes())
        for (CVectorShape* s : list->LiveShapes())
            if (s->GetKind() == CVectorShape::kText) static_cast<CAnnotation*>(s)->bakPt();
}

void CVectorTool::InvalidateTextBox(const CAnnotation* text, bool erase) {
    const LFRECT b = text->GetBorderBox();
    // The clamp keeps the value inside the range of int; converting a larger double to int is
    // undefined.
    auto px = [this](double v) { return double(LineWidthToPixels(int(std::clamp(v, -2e9, 2e9)), 0)); };
    InvalidateImageRect(LFRECT{px(b.left), px(b.top), px(b.right), px(b.bottom)}, 5, erase);
}

// Repaints just the boxes of the texts that were selected, with erase so that their frames vanish.
// No undo step is made for the selection.
void CVectorTool::DeselectTexts() {
    CShapeList* list = ActiveShapes();
    if (!Doc() || !list) return;
    for (CAnnotation* a : list->SelectedTexts()) {
        a->SetSelected(false);
        InvalidateTextBox(a, true);
    }
}

// dx and dy are the whole offset since the press, not the part since the last mouse move: a drag
// reaching 10 and then 15 pixels passes 10 and then 15. The box is invalidated at the old place
// with erase, so that the layers are drawn again there, and then at the new one.
void CVectorTool::MoveSelectedTexts(int dx, int dy) {
    CShapeList* list = ActiveShapes();
    if (!Doc() || !list) return;
    const double dxLP = PixelsToLineWidth(dx, 0), dyLP = PixelsToLineWidth(dy, 0);
    for (CAnnotation* a : list->SelectedTexts()) {
        InvalidateTextBox(a, true);
        a->Move(dxLP, dyLP);
        InvalidateTextBox(a, false);
    }
}

bool CVectorTool::PickActiveText(const QPoint& client) {
    CheckLayer();
    // Reset before the test so that a miss leaves no earlier text active.
    m_pActiveText = nullptr;
    CAnnotation* a = nullptr;
    if (HitTestText(LF(ClientToImage(client)), a)) m_pActiveText = a;
    return m_pActiveText != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Text tool gestures

void CVectorTool::TextHover(LFPOINT pt) {
    // Decides here what a following press and drag will do: the cursor id, the hit text or handle
    // and the two mode flags are what TextPress and TextDrag go by. The area of a text is tested
    // before the frames, so a handle lying over a text moves instead of transforming.
    if (HitTestText(pt, m_pHitText)) {
        SetCursorId(kCurOverText);
        m_bMoveTexts = true;
        return;
    }
    m_bMoveTexts = false;
    if (HitTestTextHandle(pt, m_pTransformText, m_nTextHitKind, m_nTextHandle)) {
        // Only kind 1 starts a transform. A hit of another kind leaves the cursor as it was.
        if (m_nTextHitKind == 1) {
            SetCursorId(kCurTextHandle);
            m_bTransformText = true;
        } else {
            m_bTransformText = false;
        }
        return;
    }
    m_bTransformText = false;
    SetCursorId(kCurTextNew);
    m_nTextHitKind = 0;
}

void CVectorTool::TextPress(QPoint client, Qt::KeyboardModifiers mods) {
    CQlvLayer* layer = GetActiveLayer();
    if (!layer || layer->GetKind() != CQlvLayer::kVectorLayer) {
        // The message ends the press: no drag follows it.
        if (View()) View()->SetMouseCapture(false);
        m_bButtonDown = false;
        m_bDragging = false;
        m_bMoveTexts = m_bTransformText = false;
        Message(kStrTextOnImageLayer);
        return;
    }
    // No new hit test is made: the press acts on what the last hover found.
    const int cursor = CursorId();
    if (cursor == kCurTextNew) {
        // With both flags down, the drag and release that belong to this press change no text.
        m_bMoveTexts = m_bTransformText = false;
        BeginTextEntry(client);
        return;
    }
    if (cursor == kCurOverText && m_pHitText) {
        // Commits an open entry before the marks-only scope begins, because a commit adds a shape
        // and so changes more than the selection.
        FinishText(true);
        const MarksOnlyScope marksOnly(*this, true); // what follows changes the selection only
        if (!mods.testFlag(Qt::ShiftModifier)) {
            // Pressing a text that is already selected keeps the whole selection, so several texts
            // can be dragged together. An unselected text becomes the only one selected.
            if (m_pHitText->IsSelected()) return;
            DeselectTexts();
            m_pHitText->SetSelected(true);
        } else {
            m_pHitText->SetSelected(!m_pHitText->IsSelected());
            // A text no longer selected does not move with the others.
            if (!m_pHitText->IsSelected()) m_bMoveTexts = ActiveShapes()->GetSelTextNum() > 0;
        }
        InvalidateTextBox(m_pHitText, false);
    }
}

void CVectorTool::TextDrag(QPoint pt) {
    if (m_bMoveTexts) {
        MoveSelectedTexts(pt.x() - m_ptDown.x(), pt.y() - m_ptDown.y());
    } else if (m_bTransformText && m_pTransformText) {
        InvalidateTextBox(m_pTransformText, true);
        // FreeTransForm gets the current and the press point, both in the shapes' units. m_ptDown
        // is not moved on during the drag, so each call covers the gesture from its start.
        const LFPOINT now{double(PixelsToLineWidth(pt.x(), 0)), double(PixelsToLineWidth(pt.y(), 0))};
        const LFPOINT press{double(PixelsToLineWidth(m_ptDown.x(), 0)), double(PixelsToLineWidth(m_ptDown.y(), 0))};
        m_pTransformText->FreeTransForm(now, press, m_nTextHandle);
        InvalidateTextBox(m_pTransformText, false);
    }
}

// Makes one undo step of the whole gesture, however many drag calls it had. RefreshTextPoints
// comes last in both branches, as the transform step still needs the m_bak fields as its state
// before the drag.
void CVectorTool::TextRelease(QPoint pt) {
    if (m_bTransformText) {
        m_bMoveTexts = false;
        if (CAnnotation* a = m_pTransformText) {
            VecStepTextFrame step;
            step.layer = LayerId();
            step.text = a->GetId();
            step.before = VecTextFrame{a->m_bakAngle, a->m_bakFont, a->m_bakCorner};
            step.after = VecTextFrame{a->m_dAngle, a->m_font, a->m_corner};
            Record(step);
        }
        RefreshTextPoints();
    } else if (m_bMoveTexts) {
        m_bMoveTexts = false;
        CShapeList* list = ActiveShapes();
        VecStepTextsMoved step;
        step.layer = LayerId();
        // Converted just as MoveSelectedTexts does it, so for the same point the recorded offset
        // equals the one applied to the texts.
        step.dx = PixelsToLineWidth(pt.x() - m_ptDown.x(), 0);
        step.dy = PixelsToLineWidth(pt.y() - m_ptDown.y(), 0);
        if (list)
            for (CAnnotation* a : list->SelectedTexts()) step.texts.push_back(a->GetId());
        // A click without a move is recorded too, with a zero offset.
        if (!step.texts.empty()) Record(step);
        RefreshTextPoints();
    }
    m_bTransformText = false;
}

// ---------------------------------------------------------------------------------------------
// Option changes on the selected texts

std::vector<CAnnotation*> CVectorTool::SelectedTextsForOptions() const {
    CQlvLayer* layer = GetActiveLayer();
    if (!Doc() || !layer || layer->GetKind() != CQlvLayer::kVectorLayer || !layer->m_pShapeList) return {};
    return layer->m_pShapeList->SelectedTexts();
}

// Shared by the font, size and style setters. It applies the change to each selected text in place
// and gathers the states before and after into one step, so one undo takes back the whole choice.
// The result tells whether texts were selected, not whether a value differed.
bool CVectorTool::RecordFontChange(int type, const std::function<void(PlxLogFont&, int32_t&)>& change) {
    const std::vector<CAnnotation*> texts = SelectedTextsForOptions();
    if (texts.empty()) return false;
    VecStepTextFonts step;
    step.type = type;
    for (CAnnotation* a : texts) {
        VecTextFontChange c;
        c.text = a->GetId();
        c.before = a->m_font;
        c.underlineBefore = a->m_nUnderline;
        change(a->m_font, a->m_nUnderline);
        c.after = a->m_font;
        c.underlineAfter = a->m_nUnderline;
        // A new font alters the extent of the text, so the frame is computed again; bakPt then
        // lets the next drag start from this font.
        a->UpdateBoxFrame();
        a->bakPt();
        step.texts.push_back(c);
    }
    Record(step);
    if (View()) View()->InvalidateAll(true);
    return true;
}

// Takes over the typeface and its details, while height, weight, italic and escapement stay as
// each text has them: size and style have setters of their own, and the text keeps its angle. A
// font without a face name is refused.
bool CVectorTool::SetTextFont(const PlxLogFont& font) {
    if (font.FaceName().empty()) return false;
    return RecordFontChange(32, [&font](PlxLogFont& f, int32_t&) {
        f.lfOrientation = font.lfOrientation;
        f.lfUnderline = font.lfUnderline;
        f.lfStrikeOut = font.lfStrikeOut;
        f.lfCharSet = font.lfCharSet;
        f.lfOutPrecision = font.lfOutPrecision;
        f.lfClipPrecision = font.lfClipPrecision;
        f.lfQuality = font.lfQuality;
        f.lfPitchAndFamily = font.lfPitchAndFamily;
        f.lfFaceName = font.lfFaceName;
    });
}

bool CVectorTool::SetTextSize(int size) {
    // Out-of-range sizes are refused, not clamped: 99 and 30001 return false, while 1250 sets 12.5
    // points.
    if (size < kMinTextSize || size > kMaxTextSize) return false;
    return RecordFontChange(33, [size](PlxLogFont& f, int32_t&) { f.lfHeight = size; });
}

// Each style sets weight, italic and underline together, so it replaces the previous one: style 2
// after style 1 gives bold without italic. Styles 4 and 5 are the underlined regular and bold. The
// underline goes to its own number, not to lfUnderline.
void CVectorTool::ApplyTextStyle(PlxLogFont& f, int32_t& underline, int style) {
    static constexpr struct {
        int weight, italic, underline;
    } kStyles[] = {{400, 0, 0}, {400, 1, 0}, {700, 0, 0}, {700, 1, 0}, {400, 0, 1}, {700, 0, 1}};
    if (style < 0 || style > 5) return;
    f.lfWeight = kStyles[style].weight;
    f.lfItalic = uint8_t(kStyles[style].italic);
    underline = kStyles[style].underline;
}

bool CVectorTool::SetTextStyle(int style) {
    return RecordFontChange(34, [style](PlxLogFont& f, int32_t& u) { ApplyTextStyle(f, u, style); });
}

bool CVectorTool::SetTextColor(COLORREF colour) {
    const std::vector<CAnnotation*> texts = SelectedTextsForOptions();
    if (texts.empty()) return false;
    VecStepTextColours step;
    for (CAnnotation* a : texts) {
        // The old colour is read into the step before the next line overwrites it. A colour does
        // not alter the extent, so no frame is recomputed.
        step.texts.push_back(VecTextColourChange{a->GetId(), a->m_cr, colour});
        a->m_cr = colour;
    }
    Record(step);
    if (View()) View()->InvalidateAll(true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Properties of one text and of a path's text

bool CVectorTool::ApplyTextProps(CAnnotation* a, const std::u16string& newText, const PlxLogFont& font,
                                 COLORREF colour) {
    CQlvLayer* layer = GetActiveLayer();
    // Find comes before IsRemoved, so a pointer that is no longer in the active layer's list is
    // turned away before a member of the text is read here.
    if (!a || !layer || !layer->m_pShapeList || !layer->m_pShapeList->Find(a) || a->IsRemoved()) return false;
    // The old text is measured as well, because the undo step has to hold both.
    if (int(newText.size()) > kMaxTextUnits || int(a->GetText().size()) > kMaxTextUnits) {
        Message(kMsgTextTooLong);
        return false;
    }
    VecStepTextProps step;
    step.layer = layer->m_id;
    step.text = a->GetId();
    step.before = VecTextProps{a->m_font, a->m_cr, a->GetText(), a->m_corner};
    InvalidateTextBox(a, true);
    const int32_t escapement = a->m_font.lfEscapement;
    a->m_font = font;
    a->m_font.lfEscapement = escapement;
    a->m_cr = colour;
    a->SetText(newText);
    a->UpdateBoxFrame();
    a->bakPt();
    // Taken after UpdateBoxFrame, so that the corners belong to the new text and font.
    step.after = VecTextProps{a->m_font, a->m_cr, a->GetText(), a->m_corner};
    Record(step);
    InvalidateTextBox(a, false);
    return true;
}

// Null when no path or more than one is selected; the first path found counts only if it is the
// sole one.
CBezierVector* CVectorTool::SinglySelectedPath() const {
    CQlvLayer* layer = GetActiveLayer();
    if (!layer || layer->GetKind() != CQlvLayer::kVectorLayer || !layer->m_pShapeList) return nullptr;
    CBezierVector* first = nullptr;
    return layer->m_pShapeList->GetSelectedBVNum(&first) == 1 ? first : nullptr;
}

bool CVectorTool::ApplyPathText(CBezierVector* path, const std::u16string& newText, const PlxLogFont& font,
                                COLORREF colour) {
    CQlvLayer* layer = GetActiveLayer();
    // The pointer is only compared here, not followed, so a path that has meanwhile gone or lost
    // its selection is refused before it is read.
    if (!path || !Doc() || !layer || path != SinglySelectedPath()) return false;
    if (int(newText.size()) > kMaxTextUnits || int(path->m_text.size()) > kMaxTextUnits) {
        Message(kMsgTextTooLong);
        return false;
    }
    VecStepPathText step;
    step.layer = layer->m_id;
    step.path = path->GetId();
    step.before = VecPathText{path->m_textFont, path->m_crText, path->m_text};
    path->m_text = newText;
    path->m_textFont = font;
    path->m_crText = colour;
    step.after = VecPathText{path->m_textFont, path->m_crText, path->m_text};
    Record(step);
    if (View()) View()->InvalidateAll(true);
    return true;
}
