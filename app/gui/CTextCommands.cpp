/*
 * Runs the two text commands, one on the active text and one on the singly selected path, by the
 * same route. Each checks that its object exists and its dialog is set, copies text, font and
 * colour out, and converts the font to pixels. The dialog edits those copies, so cancelling leaves
 * the object as it was. After the dialog the object is looked up again, and only if it is the same
 * one does the vector tool apply the result.
 */
#include "CTextCommands.h"

#include "CAnnotation.h"
#include "CBezierVector.h"
#include "CTessaronView.h"
#include "vectortool/CVectorTool.h"
#include "CViewVectorTool.h"

namespace {

// Null without a document or a vector tool. The Run functions dereference the result only after
// their CanEdit check has succeeded.
CVectorTool* Controller(const CTessaronView& view) {
    return view.GetDocument() && view.VectorTool() ? &view.VectorTool()->Tool() : nullptr;
}

// Heights and widths from hundredths of a point to screen pixels and back; the dialogs show no
// turned text.
PlxLogFont ToPixels(const CVectorTool& vt, PlxLogFont f) {
    f.lfHeight = vt.LineWidthToPixels(f.lfHeight, 0);
    f.lfWidth = vt.LineWidthToPixels(f.lfWidth, 0);
    f.lfEscapement = 0;
    return f;
}
PlxLogFont FromPixels(const CVectorTool& vt, PlxLogFont f) {
    f.lfHeight = vt.PixelsToLineWidth(f.lfHeight, 0);
    f.lfWidth = vt.PixelsToLineWidth(f.lfWidth, 0);
    return f;
}

} // namespace

TextDialogs& TextCommandDialogs() {
    // One shared instance, built on first use. Both functions start empty, which is why the
    // commands test them before calling.
    static TextDialogs dialogs;
    return dialogs;
}

bool CanEditTextProperties(const CTessaronView& view) {
    CVectorTool* vt = Controller(view);
    return vt && vt->ActiveText() && !vt->ActiveText()->IsRemoved();
}

bool CanEditPathText(const CTessaronView& view) {
    CVectorTool* vt = Controller(view);
    return vt && vt->SinglySelectedPath();
}

bool RunTextProperties(CTessaronView& view) {
    if (!CanEditTextProperties(view) || !TextCommandDialogs().textProperties) return false;
    CVectorTool& vt = *Controller(view);
    CAnnotation* a = vt.ActiveText();
    std::u16string text = a->GetText();
    PlxLogFont font = ToPixels(vt, a->m_font);
    COLORREF colour = a->m_cr;
    if (!TextCommandDialogs().textProperties(view, text, font, colour)) return false;
    // The dialog may have run a while: the text must still be there.
    if (!CanEditTextProperties(view) || vt.ActiveText() != a) return false;
    return vt.ApplyTextProps(a, text, FromPixels(vt, font), colour);
}

bool RunTextAlongPath(CTessaronView& view) {
    if (!CanEditPathText(view) || !TextCommandDialogs().pathText) return false;
    CVectorTool& vt = *Controller(view);
    CBezierVector* path = vt.SinglySelectedPath();
    std::u16string text = path->m_text;
    PlxLogFont font = ToPixels(vt, path->m_textFont);
    COLORREF colour = path->m_crText;
    if (!TextCommandDialogs().pathText(view, text, font, colour)) return false;
    // Compares addresses only, so path is not dereferenced if the selection changed or vanished
    // while the dialog was open.
    if (vt.SinglySelectedPath() != path) return false;
    return vt.ApplyPathText(path, text, FromPixels(vt, font), colour);
}
