// The path-property and point-symbol-property dialogs without windows: the width in its units,
// the checks of OK with their limits, the list entries of the symbol libraries and how they are
// painted, and fonts to and from the font dialog.
#include "vectortool/CVectorTool.h"
#include "GlyphTestUtil.h"
#include "SblLib.h"
#include "VectorPropLogic.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The controller's conversions at 96 dots per inch.
CCurvePropLogic::Convert ToUnit() {
    // The resolution is fixed at 96 so the expected numbers don't depend on the screen; a failed
    // conversion is reported through ok.
    return [](int v, int unit, bool& ok) { return CVectorTool::LineWidthToPixelsAt(v, unsigned(unit), 96, &ok); };
}
CCurvePropLogic::Convert ToLineWidth() {
    return [](int v, int unit, bool& ok) { return CVectorTool::PixelsToLineWidthAt(v, unsigned(unit), 96, &ok); };
}

// ShowWidth runs before the object is handed out because the tests read m_nShownWidth straight
// away.
CCurvePropLogic Curve(const PlxPathAttr& a, std::vector<int> ids = {}) {
    CCurvePropLogic c(a, std::move(ids), ToUnit(), ToLineWidth());
    c.ShowWidth();
    return c;
}

// Width is in hundredths of a point, so one pixel at 96 dots per inch is 75.
PlxPathAttr Attr(int width, int style = 0, int symbol = 0) {
    PlxPathAttr a;
    a.width = width;
    a.style = style;
    a.lineSymbol = symbol;
    return a;
}

// A connected library of line symbols: a line glyph across the design box per id.
std::unique_ptr<CSblLib> LineLibrary(std::vector<int> ids) {
    auto lib = std::make_unique<CSblLib>();
    for (int id : ids) {
        auto s = gvtest::MakeSummary(id, "l", QPoint(0, 0));
        // The glyph is blue, so whatever it paints on a white image is counted by Inked.
        s->glyphs.push_back(gvtest::MakeRect(1, {0, 0, 10, 0}, ColorRGB(0, 0, 255), 2));
        lib->AddSymbol(std::move(s));
    }
    // Saved and read back: a library the program opens counts as connected.
    QTemporaryDir dir;
    // The folder goes away when this function returns, so the returned library is used after its
    // file is gone.
    const QByteArray path = QFile::encodeName(dir.filePath("lines.sbl"));
    EXPECT_EQ(lib->SaveSblFile(path.constData()), 1);
    auto opened = std::make_unique<CSblLib>();
    EXPECT_EQ(opened->OpenSblFile(path.constData()), 1);
    return opened;
}

// Counts every pixel that isn't pure white, so blended edge pixels count too.
int Inked(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) != QColor(Qt::white);
    return n;
}

TEST(CurvePropLogic, OpensInDotsAndOkWithoutChangesGivesTheWidthBackFromDots) {
    CCurvePropLogic c = Curve(Attr(300)); // 300 / 75 = 4 pixels
    EXPECT_EQ(c.m_nUnit, 0);
    EXPECT_EQ(c.m_nShownWidth, 4);
    // The returned error converts to true when the input is refused, so false means accepted.
    // Accept reads the 4 as pixels: 4 * 75 = 300.
    ASSERT_FALSE(c.Accept(QString::number(c.m_nShownWidth), 0));
    EXPECT_EQ(c.m_nWidth, 300);
}

TEST(CurvePropLogic, UnitChangesConvertTheWidthAndATypedNumberIsTakenInTheOldUnitFirst) {
    // 1000 / 75 is not a whole number of pixels. Reading the shown number back would change the
    // width, for example to 13 * 75 = 975, so the 1000 expected below proves that an untouched
    // number is not converted again.
    CCurvePropLogic c = Curve(Attr(1000));
    ASSERT_FALSE(c.ChangeUnit(QString::number(c.m_nShownWidth), 2)); // points
    EXPECT_EQ(c.m_nShownWidth, 10);
    EXPECT_EQ(c.m_nWidth, 1000);
    // 3 typed in points, then twips: 300 hundredths of a point are 60 twips.
    ASSERT_FALSE(c.ChangeUnit("3", 1));
    // Read in the new unit instead, 3 twips would have given a width of 15.
    EXPECT_EQ(c.m_nWidth, 300);
    EXPECT_EQ(c.m_nShownWidth, 60);
    EXPECT_EQ(c.m_nUnit, 1);
}

TEST(CurvePropLogic, BadWidthsAreRefusedWithTheirLimitsAndChangeNothing) {
    struct Case {
        const char* text;
        int unit;
        VecPropInputError::Kind kind;
        // The upper limit is one width expressed in the row's unit: 9600 pixels * 75 and 7200
        // points * 100 are both 720000. Rows that are not numbers carry 0 here, which is not
        // checked.
        int high;
    } cases[] = {
        {"", 0, VecPropInputError::kNotANumber, 0},        {"abc", 0, VecPropInputError::kNotANumber, 0},
        {"2.5", 2, VecPropInputError::kNotANumber, 0},     {"0", 0, VecPropInputError::kOutOfRange, 9600},
        {"-4", 2, VecPropInputError::kOutOfRange, 7200},   {"10000", 0, VecPropInputError::kOutOfRange, 9600},
        {"7201", 2, VecPropInputError::kOutOfRange, 7200}, {"99999999999", 3, VecPropInputError::kNotANumber, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        CCurvePropLogic c = Curve(Attr(300));
        // A number too large for an int, such as 99999999999, counts as not a number, while 10000
        // parses and then fails the range.
        const VecPropInputError e = c.Accept(k.text, k.unit);
        EXPECT_EQ(e.kind, k.kind);
        if (k.kind == VecPropInputError::kOutOfRange) {
            EXPECT_EQ(e.low, 1);
            EXPECT_EQ(e.high, k.high);
            EXPECT_TRUE(e.Text(1).contains(QString::number(k.high)));
        }
        EXPECT_FALSE(e.Text(0).isEmpty());
        EXPECT_EQ(c.m_nWidth, 300);
        EXPECT_EQ(c.m_nUnit, 0);
    }
    // A unit change with a refused number keeps the unit and the width.
    CCurvePropLogic c = Curve(Attr(300));
    // The number is judged in the unit still in force, pixels, before the switch to points.
    EXPECT_EQ(c.ChangeUnit("0", 2).kind, VecPropInputError::kOutOfRange);
    EXPECT_EQ(c.ChangeUnit("x", 2).kind, VecPropInputError::kNotANumber);
    EXPECT_EQ(c.m_nUnit, 0);
    EXPECT_EQ(c.m_nWidth, 300);
    // The limit itself is accepted: 7200 points give exactly kMaxWidth.
    EXPECT_FALSE(c.Accept("7200", 2));
    EXPECT_EQ(c.m_nWidth, PlxPathAttr::kMaxWidth);
}

TEST(CurvePropLogic, LineStylesAndSymbolsMapToEntriesAndADeletedSymbolShowsThePlainLine) {
    // The first five entries are the plain styles and symbols follow in list order, so id 8 at
    // index 1 becomes entry 5 + 1 = 6. The unknown id 99 falls back to the entry of its style.
    const std::vector<int> ids = {3, 8, 20, 21};
    struct Case {
        const char* what;
        PlxPathAttr attr;
        int entry;
    } cases[] = {{"solid", Attr(75, 0), 0},
                 {"dash dot", Attr(75, 3), 3},
                 {"second symbol", Attr(75, 0, 8), 6},
                 {"deleted symbol, dotted line", Attr(75, 2, 99), 2},
                 {"no line", Attr(75, 5), 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Curve(c.attr, ids).m_nLineStyle, c.entry);
    }
    CCurvePropLogic c = Curve(Attr(75, 1), ids);
    EXPECT_EQ(c.EntryCount(), 9);
    // Entry 7 is symbol index 7 - 5 = 2, which is id 20. Choosing a symbol also resets the style
    // from 1 to 0.
    c.m_nLineStyle = 7;
    c.m_bFill = true;
    c.m_clrLine = PlxRGB(1, 2, 3);
    PlxPathAttr r = c.Result(Attr(75, 1));
    EXPECT_EQ(r.lineSymbol, 20);
    EXPECT_EQ(r.style, 0);
    EXPECT_EQ(r.fillType, 0);
    EXPECT_EQ(r.line, PlxRGB(1, 2, 3));
    // Going back to a plain style must clear the symbol 8 passed in, or the symbol would remain
    // beside the new style.
    c.m_nLineStyle = 2;
    c.m_bFill = false;
    r = c.Result(Attr(75, 1, 8));
    EXPECT_EQ(r.lineSymbol, 0);
    EXPECT_EQ(r.style, 2);
    EXPECT_EQ(r.fillType, kFillNone);
    EXPECT_EQ(Curve(Attr(75)).EntryCount(), 5);
}

TEST(SymbolPropLogic, EntriesRadiusLimitsAndADeletedSymbolShownAsNone) {
    const std::vector<int> ids = {4, 9, 12};
    // Here entries are symbols only, so id 9 is entry 1 with no offset for plain styles.
    CSymbolPropLogic s(9, 20, ids);
    EXPECT_EQ(s.m_nSymbol, 1);
    EXPECT_EQ(s.EntryCount(), 3);
    s.SetSymbolIndex(2);
    ASSERT_FALSE(s.Accept("35"));
    EXPECT_EQ(s.m_nRadius, 35);
    EXPECT_EQ(s.ResultSymbol(), 12);

    CSymbolPropLogic gone(77, 8, ids);
    EXPECT_EQ(gone.m_nSymbol, -1);
    EXPECT_EQ(gone.ResultSymbol(), 77); // OK without a choice keeps the point's symbol
    CSymbolPropLogic empty(0, 8, {});
    EXPECT_EQ(empty.EntryCount(), 0);
    EXPECT_EQ(empty.m_nSymbol, -1);

    // The radius runs from 1 to 100. Both kinds of refusal must leave the 20 untouched, and the
    // message is checked only for range errors.
    for (const char* bad : {"0", "101", "-1", "100000", "x", ""}) {
        SCOPED_TRACE(bad);
        CSymbolPropLogic k(9, 20, ids);
        const VecPropInputError e = k.Accept(bad);
        EXPECT_TRUE(e);
        EXPECT_EQ(k.m_nRadius, 20);
        if (e.kind == VecPropInputError::kOutOfRange) EXPECT_EQ(e.Text(1), "Please enter an integer between 1 and 100.");
    }
}

TEST(VectorPropLists, EntriesCountFromTheConnectedLibraryAndPaintThroughIt) {
    EXPECT_TRUE(SymbolListIds(nullptr).empty());
    CSblLib unconnected;
    // The library does hold a symbol, so the empty list below comes from its not being connected.
    unconnected.AddSymbol(gvtest::MakeSummary(1));
    EXPECT_TRUE(SymbolListIds(&unconnected).empty());
    // The ids are added out of order to show that the list is sorted ascending.
    auto lib = LineLibrary({30, 10, 20});
    EXPECT_EQ(SymbolListIds(lib.get()), (std::vector<int>{10, 20, 30}));

    const std::vector<int> ids = SymbolListIds(lib.get());
    // Each call paints one entry on a fresh white image, so the ink counts of different entries
    // can be compared.
    auto paint = [&](int entry, const CSblLib* l, bool symbolList) {
        QImage img(120, 30, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        if (symbolList) PaintSymbolEntry(p, img.rect(), entry, l, ids);
        else PaintLineStyleEntry(p, img.rect(), entry, l, ids);
        return img;
    };
    // Dash styles draw without a library; symbol entries only with one and a known id.
    EXPECT_GT(Inked(paint(0, nullptr, false)), Inked(paint(2, nullptr, false)));
    // Entry -1 still paints something in the line style list, unlike in the symbol list below.
    EXPECT_GT(Inked(paint(-1, nullptr, false)), 0);
    // Entry 6 is symbol index 1, id 20, and needs the library to paint.
    EXPECT_GT(Inked(paint(6, lib.get(), false)), 0);
    EXPECT_EQ(Inked(paint(6, nullptr, false)), 0);
    // Entry 8 is symbol index 3, one past the three ids, and must paint nothing.
    EXPECT_EQ(Inked(paint(8, lib.get(), false)), 0);
    // Point-symbol entries: vector symbols at a fifth of their size; none for -1 or no library.
    EXPECT_GT(Inked(paint(0, lib.get(), true)), 0);
    EXPECT_EQ(Inked(paint(-1, lib.get(), true)), 0);
    EXPECT_EQ(Inked(paint(0, nullptr, true)), 0);
}

TEST(VectorPropFonts, FontBlocksRoundTripThroughQFontWithinLimits) {
    PlxLogFont f;
    // The height is in hundredths of a point here, so 3600 becomes 36 points.
    f.lfHeight = 3600;
    f.lfWeight = 700;
    f.lfItalic = 1;
    f.SetFaceName(u"Noto Sans CJK SC");
    const QFont q = FontBlockToQFont(f);
    EXPECT_DOUBLE_EQ(q.pointSizeF(), 36.0);
    EXPECT_TRUE(q.italic());
    const PlxLogFont back = QFontToFontBlock(q, PlxLogFont{});
    EXPECT_EQ(back.lfHeight, 3600);
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_EQ(back.lfItalic, 1);
    EXPECT_EQ(back.FaceName(), u"Noto Sans CJK SC");

    QFont huge(QStringLiteral("A face with a name far longer than thirty-one characters"));
    // 100000 points would be a height of 10000000; the result is held at 100000, which is 1000
    // points.
    huge.setPointSizeF(100000);
    const PlxLogFont h = QFontToFontBlock(huge, PlxLogFont{});
    EXPECT_EQ(h.lfHeight, 100000);
    EXPECT_EQ(h.FaceName().size(), 31u);
    // A zero height becomes 1 point, since QFont takes only sizes above zero.
    f.lfHeight = 0;
    EXPECT_DOUBLE_EQ(FontBlockToQFont(f).pointSizeF(), 1.0);
    // Three different channel values reveal a swap of red and blue.
    EXPECT_EQ(ColourRefOf(ColourOf(PlxRGB(10, 20, 30))), PlxRGB(10, 20, 30));
}

} // namespace

int main(int argc, char** argv) {
    // Qt's fonts need an application object, so it is created before any test runs and outlives
    // them all.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
