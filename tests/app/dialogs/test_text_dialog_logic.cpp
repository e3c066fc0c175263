// What the text-properties and path-text dialogs keep and check, without a display.
#include "TextDialogLogic.h"

#include <gtest/gtest.h>

using Kind = TextDialogLogic::Kind;
using Refusal = TextDialogLogic::Refusal;

namespace {
// The escapement defaults to 0, so the same helper builds both the turned fonts handed in and the
// unturned ones expected back.
PlxLogFont Font(int height, std::u16string_view face, int escapement = 0) {
    PlxLogFont f;
    f.lfHeight = height;
    f.lfEscapement = escapement;
    f.SetFaceName(face);
    return f;
}
} // namespace

TEST(TextDialogLogic, PreviewKeepsFaceAndAttributesAtAFixedSize) {
    PlxLogFont f = Font(60, u"宋体", 450);
    f.lfWeight = 700;
    f.lfItalic = 1;
    // Both kinds get the same font, 60 high and turned by 450, so any difference between the two
    // previews comes from the kind alone.
    TextDialogLogic props(Kind::TextProperties, u"文本", f, 0x123456);
    TextDialogLogic path(Kind::PathText, u"", f, 0);
    EXPECT_EQ(props.CaptionId(), 337);
    EXPECT_EQ(path.CaptionId(), 329);
    for (const TextDialogLogic* l : {&props, &path}) {
        EXPECT_EQ(l->PreviewFont().lfHeight, 20);
        EXPECT_EQ(l->PreviewFont().FaceName(), u"宋体");
        EXPECT_EQ(l->PreviewFont().lfWeight, 700);
        EXPECT_EQ(l->PreviewFont().lfItalic, 1);
        EXPECT_EQ(l->Font().lfHeight, 60); // the font itself keeps its size
        EXPECT_EQ(l->Font().lfEscapement, 0); // shown unturned
    }
    // The width is where the two previews differ: text properties force 8, while path text leaves
    // it at 0.
    EXPECT_EQ(props.PreviewFont().lfWidth, 8);
    EXPECT_EQ(path.PreviewFont().lfWidth, 0);
}

TEST(TextDialogLogic, ChosenFontsAreCheckedForFaceAndSize) {
    struct Row {
        int height;
        std::u16string_view face;
        Refusal result;
    } rows[] = {{40, u"DejaVu Sans", Refusal::None},
                {-40, u"No Such Face", Refusal::None}, // kept; drawing falls back to another face
                {1, u"A", Refusal::None},
                {400, u"A", Refusal::None}, // 300 points at 96 dpi
                {0, u"A", Refusal::SizeOutOfRange},
                {401, u"A", Refusal::SizeOutOfRange},
                {100000, u"A", Refusal::SizeOutOfRange},
                {40, u"", Refusal::NoFace}};
    for (const Row& r : rows) {
        // Each row starts from a known valid font, so a refusal can be told from a partial change.
        TextDialogLogic l(Kind::TextProperties, u"x", Font(20, u"Arial"), 0);
        // Every row passes an escapement of 900, and accepted fonts must still come out with 0.
        EXPECT_EQ(l.SetFont(Font(r.height, r.face, 900)), r.result) << r.height;
        if (r.result == Refusal::None) {
            EXPECT_EQ(l.Font().FaceName(), r.face);
            // The sign of the height is dropped on acceptance: -40 is stored as 40.
            EXPECT_EQ(l.Font().lfHeight, std::abs(r.height));
            EXPECT_EQ(l.Font().lfEscapement, 0);
        } else {
            // A refusal leaves the whole earlier font in place, not just its height.
            EXPECT_EQ(l.Font(), Font(20, u"Arial")) << r.height;
        }
    }
}

TEST(TextDialogLogic, OkNeedsATextThatFitsTheRecords) {
    struct Row {
        Kind kind;
        // Length counts UTF-16 units, not bytes: 127 is the longest text accepted and 128 is
        // refused.
        std::u16string text;
        Refusal result;
    } rows[] = {{Kind::TextProperties, u"", Refusal::EmptyText},
                {Kind::PathText, u"", Refusal::None}, // a path may carry no text
                {Kind::TextProperties, std::u16string(127, u'字'), Refusal::None},
                {Kind::TextProperties, std::u16string(128, u'字'), Refusal::TextTooLong},
                {Kind::PathText, std::u16string(10000, u'x'), Refusal::TextTooLong}};
    for (const Row& r : rows) {
        TextDialogLogic l(r.kind, u"start", Font(20, u"Arial"), 0);
        l.SetText(r.text);
        EXPECT_EQ(l.CheckAccept(), r.result) << r.text.size();
    }
}
