// The text tool driven through fakes: the in-place entry's geometry and commit, moving texts and
// dragging their frames, the text tool bar's choices on the selected texts, the property changes
// of a text and of a path's text, and Unicode texts through their undo records and the layer body.
#include "UndoFileRig.h"
#include "VectorToolFakes.h"

#include "CAnnotation.h"
#include "RasterIO.h"
#include "TmpFile.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace VecTool;

namespace {

// Plays the in-place editor. It keeps what Open was given so that tests can compare it, and a test
// types by assigning text. Open empties the text, so nothing carries over from one entry to the
// next.
struct FakeTextEntry : IVectorTextEntry {
    bool open = false;
    // Counts the openings, because open alone cannot tell an entry that stayed open from one that
    // was closed and opened again.
    int opened = 0;
    QRect rect;
    PlxLogFont font;
    int pixelHeight = 0;
    COLORREF colour = 0;
    std::u16string text;
    bool Open(const QRect& r, const PlxLogFont& f, int px, COLORREF c) override {
        rect = r;
        font = f;
        pixelHeight = px;
        colour = c;
        text.clear();
        open = true;
        ++opened;
        return true;
    }
    std::u16string Text() const override { return text; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
};

// Joins the controller fakes with the undo file helper, and replaces the controller by one whose
// services include the fake entry. Tests can then commit texts and apply their recorded steps to
// the same document.
struct TextRig : VectorToolRig, UndoFileRig {
    FakeTextEntry entry;
    CVectorUndo::Target target;

    TextRig() {
        VectorToolServices s;
        s.view = &view;
        s.recorder = &recorder;
        s.messages = &messages;
        s.menus = &menus;
        s.textEntry = &entry;
        // The assignment destroys the controller that the base rig made, so target.tool must be
        // taken after it or it would point to a dead object.
        tool = std::make_unique<CVectorTool>(s, &settings);
        target.manager = &doc;
        target.tool = tool.get();
        SetTool(kText, kCurTextNew);
    }
    std::vector<CAnnotation*> Texts() {
        std::vector<CAnnotation*> out;
        // Reads the vector layer directly and not the active one, so it still finds the texts
        // while a test has the image layer active. The vector pointer must not be null.
        for (CVectorShape* s : vector->m_pShapeList->LiveShapes())
            if (s->GetKind() == CVectorShape::kText) out.push_back(static_cast<CAnnotation*>(s));
        return out;
    }
    // Clicks at a window point with the text tool, types and presses Enter.
    CAnnotation* Type(QPoint at, std::u16string text) {
        Click(at);
        entry.text = std::move(text);
        tool->FinishText(true);
        // Returns the last live text, which is the new one only if the commit succeeded. After a
        // refused commit it is an earlier text, or null when there are none.
        return Texts().empty() ? nullptr : Texts().back();
    }
    // The window point at the middle of a text.
    QPoint Middle(const CAnnotation* a) {
        // The border box is in hundredths of a point. Its middle goes first to image pixels and
        // then to a window point, so the result follows both the resolution and the zoom.
        const LFRECT b = a->GetBorderBox();
        const int x = tool->LineWidthToPixels(int((b.left + b.right) / 2), 0);
        const int y = tool->LineWidthToPixels(int((b.top + b.bottom) / 2), 0);
        return tool->ImageToClient(LFPOINT{double(x), double(y)});
    }
    // This declaration hides the base class's RoundTrip, so the call has to be qualified to reach
    // it. It supplies the rig's own target.
    bool RoundTrip(const VectorStep& s, bool redo) { return UndoFileRig::RoundTrip(s, redo, target); }
};

} // namespace

TEST(VectorTexts, EntryGeometryFollowsTheResolutionAndNotTheZoom) {
    struct Row {
        double zoom;
        int dpi;
        QRect rect;
        QPoint textPoint;
    } rows[] = {
        // 1500 hundredths of a point are 20 pixels at 96 dpi: 10 above the press, 13 below.
        {1.0, 96, QRect(100, 70, 200, 23), QPoint(102, 70)},
        {2.0, 96, QRect(100, 70, 200, 23), QPoint(52, 30)},
        {1.0, 144, QRect(100, 65, 200, 33), QPoint(102, 65)},
    };
    // 1500 hundredths are 15 points, which is 30 pixels at 144 dpi: the entry starts 15 above the
    // press, at 65, and is 33 high. Zoom 2 leaves the rectangle as it is at zoom 1.
    for (const Row& r : rows) {
        TextRig rig;
        rig.view.zoom = r.zoom;
        rig.view.dpi = r.dpi;
        rig.Click({100, 80});
        ASSERT_TRUE(rig.entry.open) << r.zoom;
        EXPECT_EQ(rig.entry.rect, r.rect) << r.zoom << " " << r.dpi;
        // The text point is in image pixels, and the offsets are applied after the zoom is taken
        // out. At zoom 2 the press at (100, 80) is image point (50, 40); 2 to the right and 10 up
        // give (52, 30).
        EXPECT_EQ(rig.tool->TextPoint(), r.textPoint) << r.zoom << " " << r.dpi;
        EXPECT_TRUE(rig.settings.TextEntryActive());
    }
}

TEST(VectorTexts, EnterCommitsWithTheBarsFontAndColourEscAndEmptyMakeNothing) {
    TextRig rig;
    PlxLogFont barFont;
    barFont.lfHeight = 2400;
    barFont.SetFaceName(u"DejaVu Serif");
    // The bar's font and colour are set while nothing is selected, so they serve only as what the
    // next new text will take.
    rig.settings.SetTextFont(barFont);
    rig.settings.SetTextColor(PlxRGB(1, 2, 3));

    rig.Click({100, 80});
    rig.tool->FinishText(true); // empty
    EXPECT_FALSE(rig.entry.open);
    EXPECT_FALSE(rig.settings.TextEntryActive());
    rig.Click({100, 80});
    rig.entry.text = u"dropped";
    // False stands for Esc: the typed text is thrown away, and neither a shape nor a step may come
    // of it.
    rig.tool->FinishText(false);
    EXPECT_TRUE(rig.recorder.steps.empty());
    EXPECT_TRUE(rig.Texts().empty());

    CAnnotation* a = rig.Type({100, 80}, u"Kept");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetText(), u"Kept");
    EXPECT_EQ(a->m_font, barFont);
    EXPECT_EQ(a->m_cr, PlxRGB(1, 2, 3));
    // One pixel at 96 dpi is 7200 / 96 = 75 hundredths of a point. The image point (102, 70) is
    // therefore stored as (7650, 5250).
    EXPECT_EQ(a->m_ptPos.x, 102 * 75); // image pixels at 96 dpi, 75 hundredths of a point each
    EXPECT_EQ(a->m_ptPos.y, 70 * 75);
    ASSERT_EQ(rig.recorder.Types(), std::vector<int>{20});
    EXPECT_EQ(rig.recorder.Last<VecStepShapeAdded>().shape, a->GetId());

    // Undo and redo of the new text through its record.
    ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), false));
    EXPECT_TRUE(rig.Texts().empty());
    ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), true));
    EXPECT_EQ(rig.Texts().size(), 1u);
}

TEST(VectorTexts, ASecondClickCommitsTheFirstEntryIntoItsOwnLayer) {
    TextRig rig;
    rig.Click({100, 80});
    rig.entry.text = u"first";
    // No FinishText comes before this press: the click itself must commit the open entry and then
    // open a new one, hence two openings but only one text.
    rig.Click({200, 150});
    EXPECT_EQ(rig.entry.opened, 2);
    ASSERT_EQ(rig.Texts().size(), 1u);
    EXPECT_EQ(rig.Texts()[0]->GetText(), u"first");

    // The layer changes while typing: the text goes into the layer where the entry began.
    rig.entry.text = u"second";
    // The image layer is active when the text is committed, yet the new text must appear in the
    // vector layer, which is where Texts() looks.
    rig.doc.m_nActiveLayer = 0;
    rig.tool->FinishText(true);
    EXPECT_EQ(rig.Texts().size(), 2u);
    // An image layer may have no shape list at all, so the pointer is tested before the list is
    // read.
    EXPECT_FALSE(rig.image->m_pShapeList && !rig.image->m_pShapeList->LiveShapes().empty());

    // That layer gone: nothing is made, and the entry still ends.
    rig.doc.m_nActiveLayer = 1;
    rig.Click({100, 200});
    rig.entry.text = u"lost";
    const size_t steps = rig.recorder.steps.size();
    ASSERT_TRUE(rig.doc.DeleteLayer(1));
    // The pointer would otherwise refer to the deleted layer. From here on Texts() must not be
    // called, as it reads through this pointer; the step count shows instead that nothing was
    // made.
    rig.vector = nullptr;
    EXPECT_FALSE(rig.tool->FinishText(true));
    EXPECT_FALSE(rig.entry.open);
    EXPECT_EQ(rig.recorder.steps.size(), steps);
}

TEST(VectorTexts, ATextBegunInOneDocumentNeverLandsInAnother) {
    TextRig rig;
    TextRig other; // a document whose layers have the same ids
    rig.Click({100, 80});
    rig.entry.text = u"mine";
    // The view changes to the other document while the entry is open. A layer id alone would find
    // a match there, so the commit must also depend on the document in which the entry began.
    rig.view.doc = &other.doc;
    EXPECT_FALSE(rig.tool->FinishText(true));
    EXPECT_FALSE(rig.entry.open);
    EXPECT_TRUE(other.Texts().empty());
    EXPECT_TRUE(rig.Texts().empty());
    EXPECT_TRUE(rig.recorder.steps.empty());
}

TEST(VectorTexts, ImageLayerRefusesTheTextToolAndEndsThePress) {
    TextRig rig;
    rig.doc.m_nActiveLayer = 0;
    rig.Move({100, 80});
    rig.Down({100, 80});
    EXPECT_EQ(rig.messages.ids, std::vector<int>{kStrTextOnImageLayer});
    // The refusal has already ended the press and the drag, so the release that follows finds
    // nothing to finish and records nothing.
    EXPECT_FALSE(rig.tool->IsButtonDown());
    EXPECT_FALSE(rig.tool->IsDragging());
    EXPECT_FALSE(rig.entry.open);
    rig.Up({100, 80});
    EXPECT_TRUE(rig.recorder.steps.empty());
}

TEST(VectorTexts, MoveRecordsStep23EvenWithoutOffsetAndUndoPutsItBack) {
    TextRig rig;
    CAnnotation* a = rig.Type({100, 80}, u"move me");
    ASSERT_NE(a, nullptr);
    // Kept by value, because the drag changes the position of the text itself.
    const LFPOINT start = a->m_ptPos;
    rig.recorder.steps.clear();

    // A click on a text both selects it and counts as a move by nothing, so step 23 is recorded
    // with zero offsets.
    rig.Click(rig.Middle(a));
    EXPECT_TRUE(a->IsSelected());
    ASSERT_EQ(rig.recorder.Types(), std::vector<int>{23});
    EXPECT_EQ(rig.recorder.Last<VecStepTextsMoved>().dx, 0);
    EXPECT_EQ(rig.recorder.Last<VecStepTextsMoved>().dy, 0);

    const QPoint m = rig.Middle(a);
    rig.Drag(m, m + QPoint(12, -4));
    const auto& step = rig.recorder.Last<VecStepTextsMoved>();
    // At zoom 1 and 96 dpi the drag by (12, -4) pixels becomes (900, -300) hundredths of a point.
    // A negative dy moves the text up.
    EXPECT_EQ(step.dx, 12 * 75);
    EXPECT_EQ(step.dy, -4 * 75);
    EXPECT_EQ(step.texts, std::vector<PlxId>{a->GetId()});
    EXPECT_EQ(a->m_ptPos.x, start.x + 900);
    ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), false));
    EXPECT_EQ(a->m_ptPos.x, start.x);
    EXPECT_EQ(a->m_ptPos.y, start.y);

    // Shift-click deselects; a plain click on a selected text keeps it selected.
    rig.Click(rig.Middle(a), Qt::ShiftModifier);
    EXPECT_FALSE(a->IsSelected());
}

TEST(VectorTexts, FrameDragRecordsStep22) {
    TextRig rig;
    CAnnotation* a = rig.Type({100, 80}, u"frame");
    ASSERT_NE(a, nullptr);
    rig.Click(rig.Middle(a));
    // The click that selected the text recorded a move step, which must not be mixed with the
    // frame step checked below.
    rig.recorder.steps.clear();
    // The handle's position is in hundredths of a point and takes the same two conversions as
    // Middle() to become a window point.
    const LFPOINT corner = a->HandlePoint(2);
    const QPoint at = rig.tool->ImageToClient(
        LFPOINT{double(rig.tool->LineWidthToPixels(int(corner.x), 0)), double(rig.tool->LineWidthToPixels(int(corner.y), 0))});
    rig.Move(at);
    // The cursor shows that the point really hits a handle. Without this check a press that missed
    // it would only show up later as a wrong step type.
    ASSERT_EQ(rig.settings.CursorId(), kCurTextHandle);
    const auto before = a->m_corner;
    rig.Drag(at, at + QPoint(30, 20));
    ASSERT_EQ(rig.recorder.Types(), std::vector<int>{22});
    const auto& s = rig.recorder.Last<VecStepTextFrame>();
    EXPECT_EQ(s.before.corners, before);
    EXPECT_EQ(s.after.corners, a->m_corner);
    EXPECT_NE(a->m_corner, before);
    ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), false));
    EXPECT_EQ(a->m_corner, before);
}

TEST(VectorTexts, StyleTableOnABoldItalicText) {
    struct Row {
        int style, weight, italic, underline;
    } rows[] = {{0, 400, 0, 0}, {1, 400, 1, 0}, {2, 700, 0, 0}, {3, 700, 1, 0}, {4, 400, 0, 1}, {5, 700, 0, 1},
                {6, 700, 1, 0}}; // outside the table: unchanged, still recorded
    for (const Row& r : rows) {
        // A new rig for each row, so that every style is applied to a bold italic text and not to
        // the result of the row before.
        TextRig rig;
        CAnnotation* a = rig.Type({100, 80}, u"styled");
        ASSERT_NE(a, nullptr);
        // Written straight into the shape, which records nothing. Starting with both attributes on
        // shows which ones a style clears: style 4, for instance, ends at weight 400 without
        // italics but underlined.
        a->m_font.lfWeight = 700;
        a->m_font.lfItalic = 1;
        a->SetSelected(true);
        rig.recorder.steps.clear();
        EXPECT_TRUE(rig.tool->SetTextStyle(r.style));
        EXPECT_EQ(a->m_font.lfWeight, r.weight) << r.style;
        EXPECT_EQ(a->m_font.lfItalic, r.italic) << r.style;
        EXPECT_EQ(a->m_nUnderline, r.underline) << r.style;
        ASSERT_EQ(rig.recorder.Types(), std::vector<int>{34});
        const auto& c = rig.recorder.Last<VecStepTextFonts>().texts.at(0);
        EXPECT_EQ(c.before.lfWeight, 700);
        EXPECT_EQ(c.underlineAfter, r.underline);
        ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), false));
        EXPECT_EQ(a->m_font.lfWeight, 700);
        EXPECT_EQ(a->m_font.lfItalic, 1);
        EXPECT_EQ(a->m_nUnderline, 0);
    }
}

TEST(VectorTexts, BarChoicesReachOnlySelectedTextsOfAVectorLayer) {
    TextRig rig;
    CAnnotation* a = rig.Type({100, 80}, u"one");
    CAnnotation* b = rig.Type({100, 180}, u"two");
    ASSERT_TRUE(a && b);
    rig.recorder.steps.clear();
    // Nothing selected: nothing changes, nothing recorded.
    EXPECT_FALSE(rig.tool->SetTextSize(1200));
    EXPECT_FALSE(rig.tool->SetTextColor(PlxRGB(9, 9, 9)));
    a->SetSelected(true);
    // Sizes are in hundredths of a point, so 1200 is 12 points and the accepted range runs from
    // 100 to 30000. The refused 99 and 30001 lie just outside its two ends.
    EXPECT_TRUE(rig.tool->SetTextSize(1200));
    EXPECT_EQ(a->m_font.lfHeight, 1200);
    EXPECT_NE(b->m_font.lfHeight, 1200);
    // Sizes outside 1 to 300 points and an empty face are refused.
    for (int size : {0, -5, 99, 30001, 100000 * 100}) EXPECT_FALSE(rig.tool->SetTextSize(size)) << size;
    PlxLogFont none;
    none.SetFaceName(u"");
    EXPECT_FALSE(rig.tool->SetTextFont(none));
    // A face the machine does not have is kept (drawing falls back); height and weight stay.
    PlxLogFont odd;
    odd.SetFaceName(u"No Such Face 字体");
    odd.lfHeight = 9999;
    odd.lfWeight = 100;
    // Only the face name is taken from the font passed in: the height stays at the 1200 set above,
    // not 9999, and the weight at 400, not 100.
    EXPECT_TRUE(rig.tool->SetTextFont(odd));
    EXPECT_EQ(a->m_font.FaceName(), u"No Such Face 字体");
    EXPECT_EQ(a->m_font.lfHeight, 1200);
    EXPECT_EQ(a->m_font.lfWeight, 400);
    EXPECT_TRUE(rig.tool->SetTextColor(PlxRGB(9, 9, 9)));
    EXPECT_EQ(a->m_cr, PlxRGB(9, 9, 9));
    // Size, face and colour, in the order of the calls that succeeded. The refused calls in
    // between left no steps.
    EXPECT_EQ(rig.recorder.Types(), (std::vector<int>{33, 32, 35}));
    // With the image layer active nothing happens, even with a text selected elsewhere.
    rig.doc.m_nActiveLayer = 0;
    EXPECT_FALSE(rig.tool->SetTextColor(PlxRGB(1, 1, 1)));
    EXPECT_EQ(rig.recorder.steps.size(), 3u);
}

TEST(VectorTexts, UnicodeTextsRoundTripThroughRecordsAndTheLayerBody) {
    TextRig rig;
    const std::u16string latin = u"Grüße, Ærø – ½";
    const std::u16string cjk = u"中文注记テキスト한국어";
    CAnnotation* a = rig.Type({100, 80}, latin);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetText(), latin);

    PlxLogFont f = a->m_font;
    f.SetFaceName(u"宋体");
    // Text, face and colour change in a single step, so one undo brings the Latin text back and
    // one redo restores both the new text and its font.
    ASSERT_TRUE(rig.tool->ApplyTextProps(a, cjk, f, PlxRGB(200, 0, 0)));
    EXPECT_EQ(a->GetText(), cjk);
    ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), false));
    EXPECT_EQ(a->GetText(), latin);
    ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), true));
    EXPECT_EQ(a->GetText(), cjk);
    EXPECT_EQ(a->m_font.FaceName(), u"宋体");

    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ASSERT_TRUE(PlxVectorBody::WriteTo(buf, *rig.vector->m_pShapeList, VectorBodyInfo{u"层"}));
    // Writing leaves the buffer's position at the end, so it must go back to the start before the
    // body is read.
    buf.seek(0);
    CShapeList back;
    VectorBodyInfo info;
    ASSERT_TRUE(PlxVectorBody::ReadFrom(buf, back, info));
    ASSERT_EQ(back.LiveShapes().size(), 1u);
    auto* b = static_cast<CAnnotation*>(back.LiveShapes()[0]);
    EXPECT_EQ(b->GetText(), cjk);
    EXPECT_EQ(b->m_font.FaceName(), u"宋体");

    // And through a document file.
    const QString path = QString::fromStdString(rig.dir) + QStringLiteral("/texts.qdx");
    QString err;
    ASSERT_TRUE(plx::WriteQdx(path, rig.doc, err)) << err.toStdString();
    plx::QdxDocument read;
    CTmpFile tmp;
    ASSERT_TRUE(tmp.Open(QString::fromStdString(rig.dir)));
    ASSERT_TRUE(plx::ReadQdx(path, &tmp, read, err)) << err.toStdString();
    std::u16string found;
    // Layers without a shape list are skipped. If no text came back from the file, found stays
    // empty and the comparison below fails.
    for (const auto& l : read.layers)
        if (l->m_pShapeList)
            for (CVectorShape* s : l->m_pShapeList->LiveShapes())
                if (s->GetKind() == CVectorShape::kText) found = static_cast<CAnnotation*>(s)->GetText();
    EXPECT_EQ(found, cjk);
}

TEST(VectorTexts, TextsLongerThanTheRecordsAreRefusedNotCut) {
    TextRig rig;
    // The entry (a fake here) hands over a 10,000-unit paste: the commit is refused, the entry
    // stays open with its text, and nothing is made.
    rig.Click({100, 80});
    rig.entry.text = std::u16string(10000, u'x');
    EXPECT_FALSE(rig.tool->FinishText(true));
    EXPECT_TRUE(rig.entry.open);
    EXPECT_EQ(rig.messages.ids, std::vector<int>{kMsgTextTooLong});
    // Exactly the longest text allowed. The entry is still open after the refusal, so the shorter
    // text can be committed without another click. The limit counts UTF-16 units, and this
    // character takes one.
    rig.entry.text = std::u16string(CVectorTool::kMaxTextUnits, u'字');
    ASSERT_TRUE(rig.tool->FinishText(true));
    CAnnotation* a = rig.Texts().back();
    EXPECT_EQ(a->GetText().size(), size_t(CVectorTool::kMaxTextUnits));
    const size_t steps = rig.recorder.steps.size();
    // One unit over the limit is refused as a whole: the shape keeps its full old text and no step
    // is added.
    EXPECT_FALSE(rig.tool->ApplyTextProps(a, std::u16string(CVectorTool::kMaxTextUnits + 1, u'y'), a->m_font, 0));
    EXPECT_EQ(a->GetText(), std::u16string(CVectorTool::kMaxTextUnits, u'字'));
    EXPECT_EQ(rig.recorder.steps.size(), steps);
}

TEST(VectorTexts, PathTextNeedsOneSelectedPathAndRoundTrips) {
    TextRig rig;
    rig.SetTool(kPen, kCurPenNew);
    for (QPoint p : {QPoint(10, 10), QPoint(60, 10), QPoint(60, 60)}) rig.Click(p);
    rig.tool->ShowContextMenu({200, 200});
    CBezierVector* path = rig.LivePaths().back();
    PlxLogFont f;
    f.SetFaceName(u"Noto Sans CJK SC");
    // No path is selected yet, so there is no single path to pass on, and ApplyPathText must
    // refuse the call.
    EXPECT_FALSE(rig.tool->ApplyPathText(rig.tool->SinglySelectedPath(), u"沿路径", f, 0));
    path->SetSelected(true);
    ASSERT_EQ(rig.tool->SinglySelectedPath(), path);
    ASSERT_TRUE(rig.tool->ApplyPathText(path, u"沿路径", f, PlxRGB(0, 0, 255)));
    // Only the last step is examined, since the clicks that drew the path may have recorded steps
    // before it.
    EXPECT_EQ(rig.recorder.Types().back(), 36);
    ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), false));
    // The path had no text before, so undo must leave it empty; redo then has to restore the font
    // as well as the text.
    EXPECT_EQ(path->m_text, u"");
    ASSERT_TRUE(rig.RoundTrip(rig.recorder.steps.back(), true));
    EXPECT_EQ(path->m_text, u"沿路径");
    EXPECT_EQ(path->m_textFont.FaceName(), u"Noto Sans CJK SC");
}
