// UI string tables: texts by id in both languages, language choice, safe placeholder filling.
#include "common/StringTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Copies the text up to its terminating zero, so that EXPECT_EQ compares characters and not
// addresses. The pointer must not be null.
std::u16string Text(int id) {
    return std::u16string(GetString(id));
}

// Kept first in this file: the language must be Chinese before any SetLanguage call.
TEST(UiStrings, ChineseBeforeAnySetLanguage) {
    // Relies on GoogleTest running a suite's tests in the order they are defined. The tests below
    // set the language without putting it back, so each one that depends on it chooses its own
    // first.
    EXPECT_EQ(GetLanguage(), 0u);
    EXPECT_EQ(Text(1), u"编辑(&E)");
}

TEST(UiStrings, LanguageChoiceReducesToTwoTables) {
    struct Case {
        unsigned int set;
        unsigned int stored;
        const char16_t* id1;
    };
    // Zero stays 0 and every other value tried is stored as 1, even 7 and 0xFFFFFFFF. The 0 row
    // sits between nonzero ones, so the switch is seen in both directions.
    const Case cases[] = {
        {1, 1, u"Edit(&E)"}, {0, 0, u"编辑(&E)"}, {7, 1, u"Edit(&E)"},
        {2, 1, u"Edit(&E)"}, {3, 1, u"Edit(&E)"}, {0xFFFFFFFFu, 1, u"Edit(&E)"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.set);
        EXPECT_EQ(GetLanguage(), c.stored) << c.set;
        EXPECT_EQ(Text(1), c.id1) << c.set;
    }
}

TEST(UiStrings, SpotChecksInBothLanguages) {
    struct Case {
        int id;
        const char16_t* zh;
        const char16_t* en;
    };
    // Texts are compared unit for unit, blanks and spelling included. A deliberate change to one
    // of these table texts has to be made here too, and in the totals of WholeTablesUnchanged.
    const Case cases[] = {
        {0, u"Quellmir", u"LumeRit"},
        {9, u"文件(&F)", u"File(&F)"},
        {177, u"确定", u"OK"},
        {178, u"取消", u"Cancel"},
        {89, u"宋体", u"Font Song"},
        {363, u"初始化剪贴文件失败", u"Failed to initialize the cut and paste file"},
        // Trailing blanks.
        {130, u"角拖移", u"Move angle "},
        {264, u"图像尺寸（像素）", u"Image size(pixel) "},
        // Double and triple blanks.
        {217, u"Krisch  边缘增强", u"Krisch edge enhancment"},
        {219, u"Sobel   边缘增强", u"Sobel edge enhancment"},
        {566, u"输入文件参数错误，请重新指定图像相关参数",
         u"Error Inputting  parameter,reset the parameter of the image"},
        // Literal backslash followed by n, plus a double blank.
        {501, u"自由变换被选中的图层对象\\n自由变换",
         u"Free transform the  selected layer object\\nFree transform"},
        {483, u"打开一个现有文档\\n打开", u"Open a document\\nOpen"},
        {482, u"建立新文档\\n新建", u"New document"},
        // Full-width punctuation inside English texts.
        {96, u"请先选定源点.选定方法：按住Ctrl键，鼠标左键单击",
         u"Select source position first.Way：press 'Ctrl' key，click left mouse key."},
        // Placeholders.
        {372, u"要删除矢量图层 %s 吗?", u"Delete the vector layer %s ?"},
        {559, u"打开第%d层图像", u"Open No. %d image layer"},
        {562, u"打开%d%%", u"Open%d%%"},
        {567, u"创建文件%s错误", u"Create file %s error"},
        // Mnemonics and an apostrophe.
        {475, u"自由变换(&T)", u"Free Transform(&T)"},
        {594, u"西安80坐标系", u"XI'AN coordinates system"},
        {598, u"逆傅立叶变换输入文件不能以读方式打开", u"Open file error"},
    };
    for (const Case& c : cases) {
        SetLanguage(0);
        EXPECT_EQ(Text(c.id), c.zh) << "id " << c.id;
        SetLanguage(1);
        EXPECT_EQ(Text(c.id), c.en) << "id " << c.id;
    }
}

TEST(UiStrings, Id83EndsWithBackslashNOnlyInChinese) {
    SetLanguage(0);
    const std::u16string zh = Text(83);
    // Stops the test on a shorter text, where size() - 2 would wrap around and substr would throw.
    ASSERT_GE(zh.size(), 2u);
    EXPECT_EQ(zh.substr(zh.size() - 2), u"\\n");
    SetLanguage(1);
    EXPECT_EQ(Text(83), u"Length measured in oblique photography");
}

TEST(UiStrings, Id599SharesIdZero) {
    for (unsigned int lang : {0u, 1u}) {
        SetLanguage(lang);
        EXPECT_EQ(Text(599), Text(0));
        // Without this, two empty texts would also pass as equal.
        EXPECT_FALSE(Text(0).empty());
    }
}

TEST(UiStrings, UnlistedAndOutOfRangeIdsAreEmpty) {
    for (unsigned int lang : {0u, 1u}) {
        SetLanguage(lang);
        // 15, 16, 30 and 580 lie inside the table's range but have no text; 599 is the last id
        // with one, so 600 is the first past the end. The INT32 limits catch index arithmetic that
        // overflows.
        for (int id : {15, 16, 30, 580, -1, 600, 601, 100000, INT32_MIN, INT32_MAX}) {
            // Must come before Text, which builds a string from the pointer. An id without text
            // gives an empty string, not null.
            ASSERT_NE(GetString(id), nullptr);
            EXPECT_EQ(Text(id), u"") << id;
        }
    }
}

TEST(UiStrings, PointerIsStableStaticText) {
    SetLanguage(1);
    const char16_t* first = GetString(42);
    // Both sides are pointers, so this compares addresses: a second call must return the same
    // storage, not an equal copy.
    EXPECT_EQ(GetString(42), first);
    EXPECT_EQ(GetQString(42), QString::fromUtf16(first));
}

// Guards the whole tables against a lost or edited text: number of texts, total length and a
// hash over every id's text in order.
TEST(UiStrings, WholeTablesUnchanged) {
    struct Expect {
        unsigned int lang;
        int nonEmpty;
        size_t units;
        uint64_t hash;
    };
    // 596 of the 600 ids have a text, which fits the four in-range ids that the test above expects
    // to be empty. Rewording a text changes the hash and usually the unit count; the first number
    // moves only when a text appears or disappears.
    const Expect expects[] = {{0, 596, 4080, 0x26a07703414306d7ull}, {1, 596, 11339, 0x0a9b3e62d6d269cfull}};
    for (const Expect& e : expects) {
        SetLanguage(e.lang);
        int nonEmpty = 0;
        size_t units = 0;
        // FNV-1a over whole 16-bit units instead of bytes. Unsigned overflow wraps by definition,
        // so the result is the same on every platform, and the order of the units matters.
        uint64_t h = 0xcbf29ce484222325ull;
        for (int id = 0; id < 600; ++id) {
            const std::u16string s = Text(id);
            nonEmpty += s.empty() ? 0 : 1;
            units += s.size();
            for (char16_t cu : s) {
                h ^= cu;
                h *= 0x100000001b3ull;
            }
            // XOR with zero would change nothing, so only the multiplication remains. It marks
            // where each text ends: "ab" then "c" hashes differently from "a" then "bc", and an
            // empty id still counts.
            h *= 0x100000001b3ull; // the terminating zero
        }
        EXPECT_EQ(nonEmpty, e.nonEmpty) << e.lang;
        EXPECT_EQ(units, e.units) << e.lang;
        EXPECT_EQ(h, e.hash) << e.lang;
    }
}

TEST(UiStrings, PlaceholdersFilledWithoutReadingArgumentsAsPatterns) {
    struct Case {
        QString pattern;
        QStringList args;
        QString expected;
    };
    // An argument is inserted as it is, so the "%s" and "%%" inside the first one survive, while
    // "%%" in a pattern becomes a single percent sign. A placeholder without an argument becomes
    // empty ("%s and %ld" with one argument gives "a and "), spare arguments are dropped, and an
    // unknown "%x" or a lone "%" stays.
    const Case cases[] = {
        {"Delete the vector layer %s ?",
         {"roads %s %d %n %%"},
         "Delete the vector layer roads %s %d %n %% ?"},
        {"Open%d%%", {"50"}, "Open50%"},
        {"打开第%d层图像", {"3"}, "打开第3层图像"},
        {"%s and %ld", {"a"}, "a and "},
        {"%s", {"a", "b"}, "a"},
        {"100%", {}, "100%"},
        {"%x %", {"a"}, "%x %"},
        {"", {"a"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillPlaceholders(c.pattern, c.args), c.expected) << c.pattern.toStdString();
    SetLanguage(1);
    // FormatString takes the pattern by id in the current language, here "Create file %s error",
    // and fills it under the same rules, so the "%s" in the path is kept.
    EXPECT_EQ(FormatString(567, {"/tmp/a%s.vpf"}), "Create file /tmp/a%s.vpf error");
    SetLanguage(0);
    EXPECT_EQ(FormatString(372, {"L1"}), "要删除矢量图层 L1 吗?");
}

} // namespace
