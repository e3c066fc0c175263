// Undo and redo of the text, point-symbol, path-attribute and info-box steps: each step is
// written to an undo file, read back whole and applied; undo gives the content from before the
// edit and redo the content after it. Records that do not read back whole, or that name objects
// the document does not have, change nothing and are reported.
#include "UndoFileRig.h"
#include "VectorToolFakes.h"

#include "CAnnotation.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "document/CTessaronDoc.h"
#include "undo/CUndoFile.h"
#include "undo/CUndoStepRecord.h"
#include "undo/CVectorUndo.h"
#include "undo/UndoDispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

namespace {

// Serialises the font through ToBytes and prints each byte as a decimal number, so two fonts give
// the same text just when their stored bytes agree. A difference in any serialised field therefore
// shows up when two State strings are compared.
std::string FontText(const PlxLogFont& f) {
    uint8_t b[PlxLogFont::kSize];
    f.ToBytes(b);
    std::ostringstream o;
    for (uint8_t c : b) o << int(c) << '.';
    return o.str();
}

// Writes each UTF-16 code unit as a decimal number and a comma, so u"ab" becomes "97,98,". A
// character outside the basic plane shows as its two surrogates, which makes a text cut between
// them visible in a failed comparison.
std::string Utf8(const std::u16string& t) {
    std::string s;
    for (char16_t c : t) s += std::to_string(int(c)) + ",";
    return s;
}

std::string Pt(const LFPOINT& p) {
    std::ostringstream o;
    o << p.x << ',' << p.y << ' ';
    return o.str();
}

// Everything these steps touch: every live shape of the vector layer and the info box.
std::string State(CImageManager& doc) {
    std::ostringstream o;
    for (CQlvLayer* l : doc.m_layers) {
        if (!l->m_pShapeList) continue;
        for (CVectorShape* s : l->m_pShapeList->LiveShapes()) {
            // The id and the selection flag are part of the compared text, so an undo that
            // recreates a shape under a new id, or changes what is selected, fails the comparison
            // even if the shape looks the same.
            o << "shape " << s->GetId() << " kind " << s->GetKind() << " selected "
              << s->IsSelected();
            if (s->GetKind() == CVectorShape::kText) {
                auto* a = static_cast<CAnnotation*>(s);
                o << " pos " << Pt(a->m_ptPos) << " cr " << a->m_cr << " font " << FontText(a->m_font) << " ul "
                  << a->m_nUnderline << " angle " << a->m_dAngle << " text " << Utf8(a->GetText()) << " corners ";
                for (const LFPOINT& c : a->m_corner) o << Pt(c);
            } else if (s->GetKind() == CVectorShape::kPoint) {
                auto* p = static_cast<CPointUnit*>(s);
                o << " at " << p->m_x << ',' << p->m_y << " symbol " << p->m_nSymbol << " value " << p->m_nValue;
            } else {
                // Whatever is neither text nor point symbol is cast to a path without a further
                // check. A test that adds a shape of another kind to the rig needs its own branch
                // here first.
                auto* v = static_cast<CBezierVector*>(s);
                const PlxPathAttr a = v->GetAttr();
                o << " attr " << int(a.lineAlpha) << ' ' << a.width << ' ' << a.style << ' ' << a.line << ' '
                  << int(a.transparency) << ' ' << int(a.fillAlpha) << ' ' << a.fill << ' ' << a.lineSymbol << ' '
                  << a.fillType << " text " << Utf8(v->m_text) << " tfont " << FontText(v->m_textFont) << " tcr "
                  << v->m_crText;
            }
            o << '\n';
        }
    }
    // Without an info box nothing is printed, so State can also be called on a document that has
    // none.
    if (CScription* b = doc.m_pScription) {
        o << "box " << b->GetCol1() << ' ' << b->GetCol2() << ' ' << b->GetRow1() << ' ' << b->GetWidth() << ' '
          << b->GetHeight() << '\n';
        for (int i = 0; i < CScription::kCells; ++i)
            o << " cell " << i << ' ' << FontText(b->GetCell(i).font) << ' ' << b->GetCell(i).colour << ' '
              << Utf8(b->GetCell(i).text) << '\n';
    }
    return o.str();
}

// Gives every test a fresh document with two texts, two point symbols, one pen path and an info
// box, plus the target through which steps find them. The pairs let a test give a step several
// objects at once, or mix a valid one with a wrong one.
struct StepRig : VectorToolRig, UndoFileRig {
    CVectorUndo::Target target;
    CAnnotation* text1 = nullptr;
    CAnnotation* text2 = nullptr;
    CPointUnit* point1 = nullptr;
    CPointUnit* point2 = nullptr;
    CBezierVector* path = nullptr;

    StepRig() {
        target.manager = &doc;
        target.tool = tool.get();
        PlxLogFont f;
        f.lfHeight = 1200;
        text1 = new CAnnotation({100, 200}, ColorRGB(10, 20, 30), f, u"Hello");
        text2 = new CAnnotation({900, 400}, ColorRGB(1, 2, 3), f, u"Welt \u00e4\u4e2d");
        point1 = new CPointUnit(30, 40, nullptr);
        point2 = new CPointUnit(80, 90, nullptr);
        Shapes().AddTail(text1);
        Shapes().AddTail(point1);
        Shapes().AddTail(text2);
        Shapes().AddTail(point2);
        PenPath({{10, 10}, {60, 10}, {60, 60}});
        doc.m_pScription = new CScription;
    }
    // Deletes the info box the constructor made. The base rigs are torn down after this body, so
    // the pointer is cleared and the document does not keep a dangling one. A test may delete the
    // box earlier if it sets the pointer to null, as deleting null does nothing.
    ~StepRig() {
        delete doc.m_pScription;
        doc.m_pScription = nullptr;
    }
    // Draws the path through the pen tool instead of building it directly: one click for each
    // point, then the context menu, after which the newest live path is taken. At least one live
    // path must exist by then, because back() on an empty list is undefined.
    void PenPath(std::initializer_list<QPoint> pts) {
        SetTool(VecTool::kPen, VecTool::kCurPenNew);
        for (QPoint p : pts) Click(p);
        tool->ShowContextMenu({200, 200});
        path = LivePaths().back();
    }
    PlxId LayerId() { return doc.GetActiveLayer()->m_id; }

    // This overload hides the base one of the same name, so the call has to be qualified. It fills
    // in the rig's own target, and redo is true for redo and false for undo.
    bool RoundTrip(const VectorStep& s, bool redo) { return UndoFileRig::RoundTrip(s, redo, target); }
};

// One edit of one step type. The edit has to change the model and also return a step whose before
// values were read ahead of the change, since the tests compare the model with what the step alone
// can restore.
struct Case {
    const char* name;
    // Makes the edit in the model and returns the step that records it.
    std::function<VectorStep(StepRig&)> edit;
    std::function<void(StepRig&)> prepare = nullptr; // the state before the edit
};

PlxLogFont Font(int height, int weight, std::u16string_view face) {
    PlxLogFont f;
    f.lfHeight = height;
    f.lfWeight = weight;
    f.SetFaceName(face);
    return f;
}

// Builds the table that both table-driven tests run through. The number in each name is the step
// type. The edits work only on the rig passed to them, so each case can run on a fresh one and in
// any order.
std::vector<Case> Cases() {
    return {
        {"new text 20",
         [](StepRig& r) {
             auto* a = new CAnnotation({50, 50}, 0, PlxLogFont(), u"new");
             r.Shapes().AddTail(a);
             // The step holds only the type, the layer and the shape id, not the text itself. Undo
             // therefore has to keep the removed shape somewhere, or redo could not bring back the
             // same content.
             return VectorStep(VecStepShapeAdded{20, r.LayerId(), a->GetId()});
         }},
        {"path attributes 21",
         [](StepRig& r) {
             VecStepPathAttrs s;
             s.layer = r.LayerId();
             // Each path is listed with its own old attributes, while attrAfter is one value
             // shared by all of them. The old value has to be read before SetAttr below.
             s.paths = {{r.path->GetId(), r.path->GetAttr()}};
             PlxPathAttr a = r.path->GetAttr();
             a.lineAlpha = 7;
             a.width = 300;
             a.style = 2;
             a.line = ColorRGB(200, 0, 0);
             a.transparency = 90;
             a.fillAlpha = 33;
             a.fill = ColorRGB(0, 0, 250);
             a.lineSymbol = 4;
             a.fillType = kFillSolid;
             s.attrAfter = a;
             r.path->SetAttr(a);
             return VectorStep(s);
         }},
        {"text frame 22",
         [](StepRig& r) {
             VecStepTextFrame s;
             s.layer = r.LayerId();
             s.text = r.text1->GetId();
             s.before = {r.text1->m_dAngle, r.text1->m_font, r.text1->m_corner};
             r.text1->m_dAngle = 30;
             r.text1->m_font = Font(2400, 700, u"Serif");
             // Scales and shifts the corners unevenly, so that a corner at 100, 200 becomes 201,
             // 598. Such corners do not follow from the new font and angle, so redo passes only if
             // it takes them from the step.
             for (LFPOINT& c : r.text1->m_corner) c = {c.x * 2 + 1, c.y * 3 - 2};
             s.after = {r.text1->m_dAngle, r.text1->m_font, r.text1->m_corner};
             return VectorStep(s);
         }},
        {"texts moved 23",
         [](StepRig& r) {
             r.text1->bakPt();
             r.text1->Move(-150, 275);
             r.text1->bakPt();
             // The step keeps the offset, not the positions: redo has to move the text by -150,
             // 275 and undo by 150, -275.
             return VectorStep(VecStepTextsMoved{r.LayerId(), -150, 275, {r.text1->GetId()}});
         },
         [](StepRig& r) { r.text1->SetSelected(true); }},
        {"text properties 24",
         [](StepRig& r) {
             VecStepTextProps s;
             s.layer = r.LayerId();
             s.text = r.text2->GetId();
             s.before = {r.text2->m_font, r.text2->m_cr, r.text2->GetText(), r.text2->m_corner};
             r.text2->m_font = Font(3000, 400, u"Mono");
             r.text2->m_cr = ColorRGB(9, 99, 199);
             // The text is 118 code units long: eight from the literal, where the emoji counts as
             // two, and 110 times x. It has to stay below kVecTextField, since a longer text is
             // cut when written and redo would then not match.
             r.text2->SetText(u"\u00fcber \U0001F600 " + std::u16string(110, u'x'));
             for (LFPOINT& c : r.text2->m_corner) c = {c.x + 10, c.y - 10};
             s.after = {r.text2->m_font, r.text2->m_cr, r.text2->GetText(), r.text2->m_corner};
             return VectorStep(s);
         }},
        {"point placed 25",
         [](StepRig& r) {
             auto* p = new CPointUnit(5, 6, nullptr);
             r.Shapes().AddTail(p);
             return VectorStep(VecStepShapeAdded{25, r.LayerId(), p->GetId()});
         }},
        {"point properties 27",
         [](StepRig& r) {
             VecStepPointProps s;
             s.layer = r.LayerId();
             s.symbolAfter = 3;
             s.valueAfter = 21;
             for (CPointUnit* p : {r.point1, r.point2}) {
                 // Old symbol and value are saved for each point before they are overwritten,
                 // while the new pair is stored once for the whole step.
                 s.points.push_back({p->GetId(), p->m_nSymbol, p->m_nValue});
                 p->m_nSymbol = 3;
                 p->m_nValue = 21;
             }
             return VectorStep(s);
         }},
        {"info box edge 28",
         [](StepRig& r) {
             CScription* b = r.doc.m_pScription;
             VecStepInfoBoxEdge s;
             // The fields are filled by position: second column, first column, row, height, width.
             // The after values below must keep this order, so 300 is the second column and 480
             // the width.
             s.before = {b->GetCol2(), b->GetCol1(), b->GetRow1(), b->GetHeight(), b->GetWidth()};
             b->SetCol2(300);
             b->SetCol1(111);
             b->SetRow1(44);
             b->SetHeight(222);
             b->SetWidth(480);
             s.after = {300, 111, 44, 222, 480};
             return VectorStep(s);
         }},
        {"info cell text 29",
         [](StepRig& r) {
             CScription* b = r.doc.m_pScription;
             VecStepInfoCellText s{2, b->GetCell(2).text, u"neu \u00df\U0001F600"};
             b->SetCellText(2, s.after);
             return VectorStep(s);
         },
         [](StepRig& r) { r.doc.m_pScription->SetCellText(2, u"old"); }},
        {"info cell font 30",
         [](StepRig& r) {
             // This is a reference to the live cell, so the old font and colour must be copied
             // into the step before the assignments below change them.
             CScription::Cell& c = r.doc.m_pScription->GetCell(4);
             VecStepInfoCellFont s;
             s.cell = 4;
             s.fontBefore = c.font;
             s.colourBefore = c.colour;
             c.font = Font(900, 700, u"Sans");
             c.colour = ColorRGB(1, 200, 3);
             s.fontAfter = c.font;
             s.colourAfter = c.colour;
             return VectorStep(s);
         }},
        {"text font 32",
         [](StepRig& r) {
             // Types 32, 33 and 34 share this structure, and the number stored in it tells which
             // of them the step is. It names no layer; the texts are given by id alone.
             VecStepTextFonts s{32, {}};
             for (CAnnotation* a : {r.text1, r.text2}) {
                 VecTextFontChange c{a->GetId(), a->m_font, 0, Font(1800, 400, u"Courier"), 0};
                 a->m_font = c.after;
                 a->UpdateBoxFrame(); // the frame follows a font change
                 s.texts.push_back(c);
             }
             return VectorStep(s);
         }},
        {"text size 33",
         [](StepRig& r) {
             VecStepTextFonts s{33, {}};
             PlxLogFont bigger = r.text1->m_font;
             bigger.lfHeight *= 2;
             // The underline values are recorded as 0 although the prepared text has the flag set
             // to 1. If undo or redo of a size step applied them, the flag would drop to 0 and the
             // State comparison would fail.
             s.texts.push_back({r.text1->GetId(), r.text1->m_font, 0, bigger, 0});
             r.text1->m_font = bigger;
             r.text1->UpdateBoxFrame();
             return VectorStep(s);
         },
         // A size edit leaves the underline flag alone.
         [](StepRig& r) { r.text1->m_nUnderline = 1; }},
        {"text style 34",
         [](StepRig& r) {
             VecStepTextFonts s{34, {}};
             // Here the underline flag belongs to the edit, so its old value is recorded next to
             // the old font and the new value is 1.
             VecTextFontChange c{r.text2->GetId(), r.text2->m_font, r.text2->m_nUnderline, Font(1200, 700, u"Arial"), 1};
             r.text2->m_font = c.after;
             r.text2->m_nUnderline = 1;
             r.text2->UpdateBoxFrame();
             s.texts.push_back(c);
             return VectorStep(s);
         }},
        {"text colour 35",
         [](StepRig& r) {
             VecStepTextColours s;
             s.texts = {{r.text1->GetId(), r.text1->m_cr, ColorRGB(255, 0, 0)}, {r.text2->GetId(), r.text2->m_cr, 0}};
             r.text1->m_cr = ColorRGB(255, 0, 0);
             r.text2->m_cr = 0;
             return VectorStep(s);
         }},
        {"path text 36",
         [](StepRig& r) {
             VecStepPathText s;
             s.layer = r.LayerId();
             s.path = r.path->GetId();
             s.before = {r.path->m_textFont, r.path->m_crText, r.path->m_text};
             r.path->m_textFont = Font(1500, 400, u"Times");
             r.path->m_crText = ColorRGB(4, 5, 6);
             r.path->m_text = u"along \u00e9";
             s.after = {r.path->m_textFont, r.path->m_crText, r.path->m_text};
             return VectorStep(s);
         }},
    };
}

// Runs undo, redo and undo again for each case on a fresh rig. The second undo shows that redo
// leaves the objects in a condition from which the same step can be undone once more.
TEST(VectorUndoTexts, EveryStepUndoesToBeforeAndRedoesToAfter) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        if (c.prepare) c.prepare(rig);
        const std::string before = State(rig.doc);
        const VectorStep step = c.edit(rig);
        const std::string after = State(rig.doc);
        // Guards the test itself: if State did not show the edit, before and after would be equal
        // and the checks below would pass even if undo did nothing.
        EXPECT_NE(before, after);
        ASSERT_TRUE(rig.RoundTrip(step, false));
        EXPECT_EQ(State(rig.doc), before);
        ASSERT_TRUE(rig.RoundTrip(step, true));
        EXPECT_EQ(State(rig.doc), after);
        ASSERT_TRUE(rig.RoundTrip(step, false));
        EXPECT_EQ(State(rig.doc), before);
    }
}

TEST(VectorUndoTexts, DamagedTruncatedOrDanglingRecordsChangeNothingAndAreReported) {
    // Only fills the doc field of the undo call. The step works on the rig's document, because the
    // target returned by the callback below points there.
    CTessaronDoc owner;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        if (c.prepare) c.prepare(rig);
        const VectorStep step = c.edit(rig);
        const std::string now = State(rig.doc);
        const int type = VectorStepType(step);
        CUndoStepRecord rec;
        WriteVectorStep(step, rec);
        VectorStep back;
        // Tries every proper prefix of the record, from no bytes up to one byte short, and each
        // must be refused.
        for (size_t cut = 0; cut < rec.Size(); ++cut)
            EXPECT_FALSE(rig.Read(type, rec, back, cut)) << "cut at " << cut;

        // Through the dispatch, as the document runs it: a cut record is reported and changes
        // nothing.
        int reported = 0;
        // The callback is asked for the target of a call. It hands out a copy of the rig's target
        // with a counter attached, so the rig's own target stays without a reporter.
        CVectorUndo undo([&](const CUndoCall&) {
            CVectorUndo::Target t = rig.target;
            t.reportDamaged = [&] { ++reported; };
            return t;
        });
        CUndoDispatch d;
        undo.Register(d);
        CUndoCall call;
        call.doc = &owner;
        call.file = &rig.file;
        call.type = type;
        rig.file.SetWritePos(0);
        ASSERT_TRUE(rig.file.Write(rec.Data(), uint32_t(rec.Size())));
        rig.file.Seek(0);
        // The whole record lies in the file, but reading is stopped one byte before its end. The
        // limit is set only after the record has been written and the position moved back to its
        // start.
        rig.file.SetReadLimit(uint32_t(rec.Size() - 1));
        // Run returns true even for a damaged record. The damage is told only through
        // reportDamaged, so the return value alone does not show that the step was applied.
        EXPECT_TRUE(d.Run(type, UndoRole::Undo, call));
        rig.file.ClearReadLimit();
        EXPECT_EQ(reported, 1);
        EXPECT_EQ(State(rig.doc), now);
    }
}

TEST(VectorUndoTexts, StepsNamingMissingOrWrongObjectsChangeNothing) {
    StepRig rig;
    const std::string now = State(rig.doc);
    const PlxId layer = rig.LayerId();
    const PlxId t1 = rig.text1->GetId(), p1 = rig.point1->GetId(), path = rig.path->GetId();
    // Several entries put a valid object first and a bad one after it, such as t1 followed by
    // 999999. A step that changed objects while still looking them up would already have altered
    // t1, and State would show it. The cell numbers kCells and -1 lie just outside the valid range
    // on either side.
    const VectorStep bad[] = {
        VecStepShapeAdded{20, layer, p1},     // a point symbol is no text
        VecStepShapeAdded{25, layer, t1},     // a text is no point symbol
        VecStepShapeAdded{25, 777777, p1},    // no such layer
        VecStepTextsMoved{layer, 5, 5, {t1, 999999}},
        VecStepPointProps{layer, 1, 1, {{p1, 0, 8}, {path, 0, 8}}},
        VecStepTextColours{{{t1, 0, 1}, {p1, 0, 1}}},
        VecStepTextFonts{34, {{t1, PlxLogFont(), 0, PlxLogFont(), 1}, {0, PlxLogFont(), 0, PlxLogFont(), 1}}},
        VecStepPathText{layer, t1, {}, {}},
        VecStepInfoCellText{CScription::kCells, u"a", u"b"},
        VecStepInfoCellFont{-1, PlxLogFont(), 0, PlxLogFont(), 5},
    };
    for (const VectorStep& s : bad) {
        SCOPED_TRACE(VectorStepType(s));
        EXPECT_FALSE(rig.RoundTrip(s, true));
        EXPECT_FALSE(rig.RoundTrip(s, false));
        EXPECT_EQ(State(rig.doc), now);
    }
    // Without an info box the info-box steps change nothing.
    delete rig.doc.m_pScription;
    // StepRig's destructor deletes this pointer again, so it must be null here to avoid a double
    // delete.
    rig.doc.m_pScription = nullptr;
    EXPECT_FALSE(rig.RoundTrip(VecStepInfoBoxEdge{}, true));
    // Cell 0 is a valid number, so the refusal can only come from the missing box.
    EXPECT_FALSE(rig.RoundTrip(VecStepInfoCellText{0, u"", u"x"}, true));
}

TEST(VectorUndoTexts, TextFieldsAndCountsAreCheckedBeforeUse) {
    StepRig rig;
    VectorStep back;
    // A text field without its terminating zero is damaged.
    VecStepPathText s{rig.LayerId(), rig.path->GetId(), {}, {}};
    CUndoStepRecord rec;
    WriteVectorStep(s, rec);
    // Built by hand in the layout of the path-text record: layer, path, then for before and after
    // a font, a colour and a text field. Each text field is filled to its last unit with the
    // letter a, two bytes each, leaving no room for a zero.
    CUndoStepRecord full;
    full.PutU32(s.layer);
    full.PutU32(s.path);
    for (int half = 0; half < 2; ++half) {
        uint8_t font[PlxLogFont::kSize];
        PlxLogFont().ToBytes(font);
        full.PutBytes(font, sizeof font);
        full.PutU32(0);
        for (size_t i = 0; i < kVecTextField; ++i) full.PutBytes(u8"a\0", 2);
    }
    // Equal sizes make sure the second read below fails because of the missing zero and not
    // because of a wrong length.
    ASSERT_EQ(full.Size(), rec.Size());
    EXPECT_TRUE(rig.Read(36, rec, back, rec.Size()));
    EXPECT_FALSE(rig.Read(36, full, back, full.Size()));
    // Longer texts are cut to the field.
    s.after.text = std::u16string(500, u'z');
    CUndoStepRecord longRec;
    WriteVectorStep(s, longRec);
    ASSERT_TRUE(rig.Read(36, longRec, back, longRec.Size()));
    // Of the 500 letters kVecTextField - 1 remain, as the last unit of the field is kept for the
    // terminating zero.
    EXPECT_EQ(std::get<VecStepPathText>(back).after.text, std::u16string(kVecTextField - 1, u'z'));
    // Counts larger than the record are refused before anything is allocated.
    for (int type : {21, 23, 27, 29, 32, 33, 34, 35}) {
        SCOPED_TRACE(type);
        CUndoStepRecord huge;
        // The words ahead of the huge value differ by type: it is the first word for type 32, the
        // second for type 21 and the fourth for type 23.
        if (type == 21 || type == 23 || type == 27 || type == 29) huge.PutU32(1);
        if (type == 23 || type == 29) {
            huge.PutU32(0x7FFFFFFF);
            huge.PutU32(0x7FFFFFFF);
        }
        huge.PutU32(0xFFFFFFFF);
        // Only 40 more bytes follow, far too few for 4294967295 entries, so comparing the count
        // with the remaining bytes is enough to refuse the record.
        for (int i = 0; i < 10; ++i) huge.PutU32(0);
        EXPECT_FALSE(rig.Read(type, huge, back, huge.Size()));
    }
}

TEST(VectorUndoTexts, ReleaseOfANewTextOrPointSymbolFreesOnlyThatShape) {
    for (int type : {20, 25}) {
        SCOPED_TRACE(type);
        StepRig rig;
        const std::string before = State(rig.doc);
        CVectorShape* made = type == 20 ? static_cast<CVectorShape*>(new CAnnotation({1, 1}, 0, PlxLogFont(), u"t"))
                                        : new CPointUnit(7, 7, nullptr);
        rig.Shapes().AddTail(made);
        // The id is read while the shape still exists, because the pointer must not be used after
        // Release has freed the shape.
        const PlxId id = made->GetId();
        const VecStepShapeAdded step{type, rig.LayerId(), id};
        // The shape is undone first, so it is out of the layer when Release frees it. State then
        // has to equal the content from before the shape was added.
        ASSERT_TRUE(rig.RoundTrip(step, false));
        CVectorUndo::Release(step, rig.target);
        EXPECT_EQ(rig.doc.m_registry.Get<CVectorShape>(id, PlxObjKind::Shape), nullptr);
        EXPECT_EQ(State(rig.doc), before);
        // Releasing again names nothing and frees nothing.
        CVectorUndo::Release(step, rig.target);
        EXPECT_EQ(State(rig.doc), before);
    }
}

} // namespace
