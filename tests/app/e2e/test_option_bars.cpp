// The tool-option strip driven as a user drives it: a tool chosen in the tool box shows its bar,
// values typed, pasted or stepped with the arrows reach the tool settings, and anything the
// bar does not take puts the last accepted value back.
#include "MainWindowDriver.h"

#include "COptionBars.h"
#include "CTessaronView.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "CTextToolBar.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "painttool/PatternTiles.h"
#include "common/StringTable.h"
#include "ToolPictures.h"
#include "input/ToolTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <climits>

using e2e::MainWindowDriver;
using tools::OptionBar;

namespace {

// Variants of the tool box (ToolTable.cpp).
constexpr int kAirbrush = 3, kCloneStamp = 5, kPatternStamp = 6, kBrush = 7, kEraser = 8, kGradient = 9,
              kPaintBucket = 10, kBlur = 11, kSponge = 15, kText = 18, kPen = 19, kMove = 2;

class OptionBarsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui.Start());
        strip = ui.Frame()->OptionBars();
        ASSERT_NE(strip, nullptr);
    }

    CSpinEdit* Spin(OptionBar bar, const char* name) {
        CSpinEdit* s = strip->SpinEdit(int(bar), name);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }
    // Gives the edit the keys, as a click into it would.
    void FocusEdit(CSpinEdit* s) {
        s->Edit()->setFocus(Qt::MouseFocusReason);
        MainWindowDriver::Settle();
    }
    // Replaces the whole text at once, as pasting over a selection does.
    void Paste(CSpinEdit* s, const QString& text) {
        FocusEdit(s);
        s->Edit()->selectAll();
        QApplication::clipboard()->setText(text);
        ui.Key(Qt::Key_V, Qt::ControlModifier);
    }
    // Types the text key by key over the selected contents.
    void Type(CSpinEdit* s, const QString& text) {
        FocusEdit(s);
        s->Edit()->selectAll();
        QTest::keyClicks(s->Edit(), text);
    }
    void Arrow(CSpinEdit* s, int key, int times = 1) {
        FocusEdit(s);
        for (int i = 0; i < times; ++i)
            ui.Key(key);
    }

    MainWindowDriver ui;
    COptionBarStrip* strip = nullptr;
};

// One numeric field of a bar: the variant that shows it, its limits and where it is stored.
struct FieldCase {
    const char* label;
    int variant;
    OptionBar bar;
    const char* name;
    int defaultValue;
    int minimum;
    int maximum;      // largest value taken when typed
    int spinMaximum;  // where the arrows stop
    int ToolOptionValues::*member;
};

const FieldCase kFields[] = {
    {"brush radius", kBrush, OptionBar::Radius, "radius", 10, 1, 5000, 5000, &ToolOptionValues::radius},
    {"clone radius", kCloneStamp, OptionBar::CloneStamp, "radius", 10, 1, 5000, 5000, &ToolOptionValues::cloneRadius},
    {"clone range", kCloneStamp, OptionBar::CloneStamp, "range", 800, 1, INT_MAX, 131071, &ToolOptionValues::cloneRange},
    {"retouch radius", kBlur, OptionBar::Retouch, "radius", 10, 1, 5000, 5000, &ToolOptionValues::retouchRadius},
    {"retouch range", kBlur, OptionBar::Retouch, "range", 400, 1, 1000000, 1000000, &ToolOptionValues::retouchRange},
    {"pattern radius", kPatternStamp, OptionBar::PatternStamp, "radius", 10, 1, 5000, 5000,
     &ToolOptionValues::patternRadius},
    {"tolerance red", kPaintBucket, OptionBar::Tolerance, "red", 10, 0, 255, 255, &ToolOptionValues::toleranceR},
    {"tolerance green", kPaintBucket, OptionBar::Tolerance, "green", 10, 0, 255, 255, &ToolOptionValues::toleranceG},
    {"tolerance blue", kPaintBucket, OptionBar::Tolerance, "blue", 10, 0, 255, 255, &ToolOptionValues::toleranceB},
    {"sponge radius", kSponge, OptionBar::Sponge, "radius", 10, 1, 5000, 5000, &ToolOptionValues::spongeRadius},
    {"sponge range", kSponge, OptionBar::Sponge, "range", 400, 1, 1000000, 1000000, &ToolOptionValues::spongeRange},
};

TEST_F(OptionBarsE2E, OneStripUnderTheMenusShowsTheBlankBarAfterStart) {
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(ui.Frame()->toolBarArea(strip), Qt::TopToolBarArea);
    EXPECT_EQ(strip->Stack()->count(), int(OptionBar::Text) + 1);
    EXPECT_EQ(strip->ShownBar(), int(OptionBar::Blank));
    ui.Frame()->ShowOptionBars(false);
    EXPECT_FALSE(strip->isVisible());
    ui.Frame()->ShowOptionBars(true);
    EXPECT_TRUE(strip->isVisible());
}

TEST_F(OptionBarsE2E, EachToolShowsItsBarWithItsIcon) {
    for (const tools::ToolVariant& v : tools::Variants()) {
        if (!ui.SelectVariant(v.variant))
            continue;
        EXPECT_EQ(strip->ShownBar(), int(v.bar)) << v.variant;
        EXPECT_EQ(ui.Tools().ShownOptionBar(), int(v.bar));
        // The airbrush bar is made with the others but no tool shows it.
        EXPECT_NE(strip->ShownBar(), int(OptionBar::Airbrush)) << v.variant;
        if (QLabel* icon = strip->IconArea(int(v.bar))) {
            // The tool's own icon, and none for a tool that does not hand its code to the bar.
            EXPECT_EQ(icon->pixmap().isNull(), !v.codeIntoBar) << v.variant;
            // The icon of a tool that shares the code (brush, eraser, ...) with its own picture.
            if (v.codeIntoBar && ui.Tools().BarToolCode() == v.toolCode) {
                int first = -1;
                for (const tools::ToolVariant& w : tools::Variants())
                    if (first < 0 && w.toolCode == v.toolCode)
                        first = w.variant;
                EXPECT_EQ(icon->pixmap().toImage(), toolpictures::ToolIcon(first).toImage()) << v.variant;
            }
        }
    }
    // Brush and eraser share one bar and its values.
    ASSERT_TRUE(ui.SelectVariant(kBrush));
    Paste(Spin(OptionBar::Radius, "radius"), "42");
    const QImage brushIcon = strip->IconArea(int(OptionBar::Radius))->pixmap().toImage();
    ASSERT_TRUE(ui.SelectVariant(kEraser));
    EXPECT_EQ(strip->ShownBar(), int(OptionBar::Radius));
    EXPECT_NE(strip->IconArea(int(OptionBar::Radius))->pixmap().toImage(), brushIcon);
    EXPECT_EQ(Spin(OptionBar::Radius, "radius")->Edit()->text(), "42");
    // The airbrush shows the same bar, with the same radius.
    ASSERT_TRUE(ui.SelectVariant(kAirbrush));
    EXPECT_EQ(strip->ShownBar(), int(OptionBar::Radius));
    EXPECT_EQ(Spin(OptionBar::Radius, "radius")->Edit()->text(), "42");
    EXPECT_EQ(ui.Tools().Options().radius, 42);
    ASSERT_TRUE(ui.SelectVariant(kMove));
    EXPECT_EQ(strip->ShownBar(), int(OptionBar::Icon));
    ASSERT_TRUE(ui.SelectVariant(kText));
    EXPECT_EQ(strip->ShownBar(), int(OptionBar::Text));
}

TEST_F(OptionBarsE2E, LabelsComeFromTheStringTable) {
    ASSERT_TRUE(ui.SelectVariant(kPaintBucket));
    QWidget* bar = strip->Bar(int(OptionBar::Tolerance));
    EXPECT_EQ(bar->findChild<QLabel*>("toleranceLabel")->text(), GetQString(239));
    EXPECT_EQ(bar->findChild<QLabel*>("redLabel")->text(), GetQString(240));
    EXPECT_EQ(strip->Bar(int(OptionBar::Radius))->findChild<QLabel*>("radiusLabel")->text(), GetQString(224));
    EXPECT_EQ(strip->Button(int(OptionBar::Sponge), "lessen")->text(), GetQString(243));
    ASSERT_EQ(strip->UnitCombo()->count(), 5);
    EXPECT_EQ(strip->UnitCombo()->itemText(0), GetQString(333));
    EXPECT_EQ(strip->UnitCombo()->itemText(4), GetQString(195));
}

TEST_F(OptionBarsE2E, FieldTable_DefaultLimitsAndSnapBack) {
    for (const FieldCase& f : kFields) {
        SCOPED_TRACE(f.label);
        ASSERT_TRUE(ui.SelectVariant(f.variant));
        ASSERT_EQ(strip->ShownBar(), int(f.bar));
        CSpinEdit* s = Spin(f.bar, f.name);
        ASSERT_NE(s, nullptr);
        auto stored = [&] { return ui.Tools().Options().*f.member; };
        // Default.
        EXPECT_EQ(s->Edit()->text(), QString::number(f.defaultValue));
        EXPECT_EQ(stored(), f.defaultValue);

        // A typed value inside the range is taken.
        Paste(s, "77");
        EXPECT_EQ(stored(), 77);
        // Out of range on either side, pasted or typed: the last accepted value comes back.
        const long long above = (long long)f.maximum + 1;
        for (const QString& bad : {QString::number(f.minimum - 1), QString::number(above)}) {
            Paste(s, bad);
            EXPECT_EQ(s->Edit()->text(), "77") << bad.toStdString();
            EXPECT_EQ(stored(), 77);
        }

        // The arrows stop at the ends of the spin range.
        Paste(s, QString::number(f.minimum + 2));
        Arrow(s, Qt::Key_Down, 4);
        EXPECT_EQ(stored(), f.minimum);
        EXPECT_EQ(s->Edit()->text(), QString::number(f.minimum));
        Paste(s, QString::number(f.spinMaximum - 1));
        Arrow(s, Qt::Key_Up, 3);
        EXPECT_EQ(stored(), f.spinMaximum);
        QTest::mouseClick(s->UpButton(), Qt::LeftButton);
        EXPECT_EQ(stored(), f.spinMaximum);
        QTest::mouseClick(s->DownButton(), Qt::LeftButton);
        EXPECT_EQ(stored(), f.spinMaximum - 1);

        // The largest typed value is taken; one more is not.
        Paste(s, QString::number(f.maximum));
        EXPECT_EQ(stored(), f.maximum);
        Paste(s, QString::number(f.minimum));
        EXPECT_EQ(stored(), f.minimum);

        // Typing key by key: a stray zero or a digit too many snaps back.
        Paste(s, "12");
        Type(s, f.minimum > 0 ? "0" : "-");
        EXPECT_EQ(s->Edit()->text(), "12");
        EXPECT_EQ(stored(), 12);

        // The value stays with the bar when another tool is chosen and this one again.
        ASSERT_TRUE(ui.SelectVariant(kMove));
        ASSERT_TRUE(ui.SelectVariant(f.variant));
        EXPECT_EQ(s->Edit()->text(), "12");
    }
}

TEST_F(OptionBarsE2E, BadTextNeverChangesAValue) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const FieldCase& f : kFields) {
        SCOPED_TRACE(f.label);
        ASSERT_TRUE(ui.SelectVariant(f.variant));
        CSpinEdit* s = Spin(f.bar, f.name);
        ASSERT_NE(s, nullptr);
        Paste(s, "33");
        for (const char* bad : {"abc", "", "  ", "12,5", "1.000", "1e3", "99999999999999999999",
                                "-99999999999999999999", "0x10", "3 3"}) {
            Paste(s, QString::fromLatin1(bad));
            EXPECT_EQ(s->Edit()->text(), "33") << bad;
            EXPECT_EQ(ui.Tools().Options().*f.member, 33) << bad;
        }
        // Deleting the digits one by one takes each shorter value; deleting the last one puts
        // the last accepted value back at once.
        FocusEdit(s);
        s->Edit()->end(false);
        ui.Key(Qt::Key_Backspace);
        EXPECT_EQ(ui.Tools().Options().*f.member, 3);
        ui.Key(Qt::Key_Backspace);
        EXPECT_EQ(s->Edit()->text(), QStringLiteral("3"));
        EXPECT_EQ(ui.Tools().Options().*f.member, 3);
        s->Edit()->selectAll();
        ui.Key(Qt::Key_Delete);
        EXPECT_EQ(s->Edit()->text(), QStringLiteral("3"));
    }
    QLocale::setDefault(previous);
}

TEST_F(OptionBarsE2E, CloneRangeTakesLargeTypedValuesTheArrowsDoNotReach) {
    ASSERT_TRUE(ui.SelectVariant(kCloneStamp));
    CSpinEdit* s = Spin(OptionBar::CloneStamp, "range");
    Paste(s, "200000");
    EXPECT_EQ(ui.Tools().Options().cloneRange, 200000);
    Arrow(s, Qt::Key_Up);
    EXPECT_EQ(ui.Tools().Options().cloneRange, 200000);
    Arrow(s, Qt::Key_Down);
    EXPECT_EQ(ui.Tools().Options().cloneRange, 131071);
    // Retouch and sponge ranges stop at one million.
    ASSERT_TRUE(ui.SelectVariant(kSponge));
    Paste(Spin(OptionBar::Sponge, "range"), "1000001");
    EXPECT_EQ(ui.Tools().Options().spongeRange, 400);
}

TEST_F(OptionBarsE2E, ModeButtonsAndFillStyles) {
    ASSERT_TRUE(ui.SelectVariant(kSponge));
    EXPECT_EQ(ui.Tools().Options().spongeMode, 1);
    EXPECT_TRUE(strip->Button(int(OptionBar::Sponge), "lessen")->isChecked());
    QTest::mouseClick(strip->Button(int(OptionBar::Sponge), "raise"), Qt::LeftButton);
    EXPECT_EQ(ui.Tools().Options().spongeMode, 0);
    QTest::mouseClick(strip->Button(int(OptionBar::Sponge), "lessen"), Qt::LeftButton);
    EXPECT_EQ(ui.Tools().Options().spongeMode, 1);

    // The airbrush bar starts in bitmap mode with its own radius.
    EXPECT_EQ(ui.Tools().Options().airMode, 1);
    EXPECT_EQ(ui.Tools().Options().airRadius, 15);
    EXPECT_TRUE(strip->Button(int(OptionBar::Airbrush), "bitmapMode")->isChecked());

    ASSERT_TRUE(ui.SelectVariant(kGradient));
    EXPECT_EQ(strip->ShownBar(), int(OptionBar::FillStyle));
    EXPECT_EQ(ui.Tools().Options().fillStyle, 0);
    const struct {
        const char* name;
        int style;
    } buttons[] = {{"reflected", 1}, {"diamond", 3}, {"radial", 2}, {"linear", 0}};
    for (const auto& b : buttons) {
        QTest::mouseClick(strip->Button(int(OptionBar::FillStyle), b.name), Qt::LeftButton);
        EXPECT_EQ(ui.Tools().Options().fillStyle, b.style) << b.name;
        int pushed = 0;
        for (const char* n : {"linear", "reflected", "diamond", "radial"})
            pushed += strip->Button(int(OptionBar::FillStyle), n)->isChecked() ? 1 : 0;
        EXPECT_EQ(pushed, 1);
        EXPECT_TRUE(strip->Button(int(OptionBar::FillStyle), b.name)->isChecked());
    }
}

TEST_F(OptionBarsE2E, LineWidthWithoutADocumentOnlyChangesTheShownWidth) {
    ASSERT_TRUE(ui.SelectVariant(kPen));
    EXPECT_EQ(strip->ShownBar(), int(OptionBar::LineWidth));
    CSpinEdit* s = Spin(OptionBar::LineWidth, "width");
    EXPECT_EQ(s->Edit()->text(), "1");
    const int before = ui.Tools().LineWidth();
    Paste(s, "10");
    EXPECT_EQ(s->Edit()->text(), "10");
    EXPECT_EQ(ui.Tools().LineWidth(), before);
    // The unit stays as it was.
    strip->UnitCombo()->setFocus();
    ui.Key(Qt::Key_Down);
    EXPECT_EQ(strip->UnitCombo()->currentIndex(), 0);
}

TEST_F(OptionBarsE2E, LineWidthConvertsWithTheUnitOfTheDocumentWindow) {
    ui.NewDocument(120, 80);
    ASSERT_NE(ui.View(), nullptr);
    const int dpi = ui.View()->logicalDpiX();
    ASSERT_TRUE(ui.SelectVariant(kPen));
    CSpinEdit* s = Spin(OptionBar::LineWidth, "width");
    Paste(s, "10");
    EXPECT_EQ(ui.Tools().LineWidth(), CVectorTool::PixelsToLineWidthAt(10, 0, dpi));
    if (dpi == 96) {
        EXPECT_EQ(ui.Tools().LineWidth(), 750);
    }
    // Twips: the same width shown in the new unit, then typed values convert with it.
    QComboBox* unit = strip->UnitCombo();
    unit->setFocus();
    ui.Key(Qt::Key_Down);
    ASSERT_EQ(unit->currentIndex(), 1);
    EXPECT_EQ(s->Edit()->text(), QString::number(CVectorTool::LineWidthToPixelsAt(ui.Tools().LineWidth(), 1, dpi)));
    Paste(s, "10");
    EXPECT_EQ(ui.Tools().LineWidth(), 50);
    // Out of range snaps back and keeps the stored width.
    Paste(s, "5001");
    EXPECT_EQ(s->Edit()->text(), "10");
    EXPECT_EQ(ui.Tools().LineWidth(), 50);
    // Points: 50 units is 0.5 point, shown as the smallest width the field takes.
    unit->setFocus();
    ui.Key(Qt::Key_Down);
    ASSERT_EQ(unit->currentIndex(), 2);
    EXPECT_EQ(s->Edit()->text(), "1");
    EXPECT_EQ(ui.Tools().LineWidth(), 50);
}

} // namespace

namespace {

TEST_F(OptionBarsE2E, PatternPickerChoosesThePatternTheStampReads) {
    ASSERT_TRUE(ui.SelectVariant(kPatternStamp));
    EXPECT_EQ(ui.Tools().Options().pattern, 1);
    EXPECT_EQ(strip->PatternSwatch()->pixmap().toImage(),
              QPixmap::fromImage(patterns::PatternPicture(1, 25)).toImage());
    CPatternPicker* picker = strip->PatternPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->isVisible());
    QTest::mouseClick(strip->ChooseButton(), Qt::LeftButton);
    ASSERT_TRUE(picker->isVisible());
    for (int k : {4, 10, 1, 7}) {
        QTest::mouseClick(picker->PatternButton(k), Qt::LeftButton);
        EXPECT_EQ(ui.Tools().Options().pattern, k);
        EXPECT_TRUE(picker->isVisible()) << "stays open after a choice";
        int pushed = 0;
        for (int j = 1; j <= patterns::kPatternCount; ++j)
            pushed += picker->PatternButton(j)->isChecked() ? 1 : 0;
        EXPECT_EQ(pushed, 1);
        EXPECT_TRUE(picker->PatternButton(k)->isChecked());
        EXPECT_EQ(strip->PatternSwatch()->pixmap().toImage(),
                  QPixmap::fromImage(patterns::PatternPicture(k, 25)).toImage());
    }
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(ui.Tools().Options().pattern, 7);
    // Open again and leave with Enter.
    QTest::mouseClick(strip->ChooseButton(), Qt::LeftButton);
    ASSERT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->PatternButton(7)->isChecked());
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_FALSE(picker->isVisible());
}

// The pattern stamp paints the pattern chosen in the picker: a stroke on a white image after
// pattern 4 was picked leaves the colours of that pattern's tile, and pattern 9 another set.
TEST_F(OptionBarsE2E, PatternStampPaintsThePatternChosenInThePicker) {
    CTessaronDoc* doc = ui.NewDocument(200, 150);
    ASSERT_NE(doc, nullptr);
    for (int k : {4, 9}) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(ui.SelectVariant(kPatternStamp));
        QTest::mouseClick(strip->ChooseButton(), Qt::LeftButton);
        CPatternPicker* picker = strip->PatternPicker();
        ASSERT_TRUE(picker->isVisible());
        QTest::mouseClick(picker->PatternButton(k), Qt::LeftButton);
        QTest::keyClick(picker, Qt::Key_Return);
        ASSERT_EQ(ui.Tools().Options().pattern, k);
        QSet<QRgb> tile;
        const QImage t = patterns::PatternTile(k);
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x) tile.insert(t.pixel(x, y) | 0xFF000000u);
        const QImage before = ui.GrabView();
        ui.Press(ui.ImageToWindow({40, 75}));
        ui.Move(ui.ImageToWindow({100, 75}));
        ui.Move(ui.ImageToWindow({160, 75}));
        ui.Release(ui.ImageToWindow({160, 75}));
        MainWindowDriver::Settle();
        const QImage after = ui.GrabView();
        // Along the middle of the stroke every changed pixel is a pixel of the chosen tile.
        int changed = 0, fromTile = 0;
        for (int x = 60; x <= 140; ++x) {
            const QPoint at = ui.ImageToWindow({double(x), 75});
            if (after.pixel(at) == before.pixel(at)) continue;
            ++changed;
            fromTile += tile.contains(after.pixel(at) | 0xFF000000u) ? 1 : 0;
        }
        EXPECT_GT(changed, 40);
        EXPECT_EQ(fromTile, changed);
        ASSERT_TRUE(ui.Run(cmd::EditUndo));
    }
}

TEST(PatternTiles, TenDistinctTilesDrawnTheSameEveryTime) {
    QList<QImage> seen;
    for (int k = 1; k <= patterns::kPatternCount; ++k) {
        const QImage colour = patterns::PatternTile(k);
        const QImage grey = patterns::PatternTile(k, true);
        ASSERT_EQ(colour.size(), QSize(68, 70)) << k;
        ASSERT_EQ(grey.size(), QSize(68, 70)) << k;
        EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(colour, patterns::PatternTile(k)) << "deterministic " << k;
        // Not a flat fill, and unlike every other pattern.
        QSet<QRgb> colours;
        for (int y = 0; y < colour.height(); ++y)
            for (int x = 0; x < colour.width(); ++x)
                colours.insert(colour.pixel(x, y));
        EXPECT_GE(colours.size(), 2) << k;
        for (const QImage& other : seen)
            EXPECT_NE(colour, other) << k;
        seen.append(colour);
        EXPECT_EQ(patterns::PatternPicture(k, 25).size(), QSize(25, 25));
    }
    EXPECT_TRUE(patterns::PatternTile(0).isNull());
    EXPECT_TRUE(patterns::PatternTile(11).isNull());
    EXPECT_TRUE(patterns::PatternPicture(3, 0).isNull());
}

} // namespace

namespace {

TEST_F(OptionBarsE2E, TextBarSetsTheFontAndColourOfTheNextText) {
    ASSERT_TRUE(ui.SelectVariant(kText));
    CTextToolBar* bar = strip->TextBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->StyleCombo()->count(), 4);
    EXPECT_EQ(bar->StyleCombo()->itemText(3), GetQString(342));
    EXPECT_EQ(bar->SizeCombo()->itemText(0), "6");
    const int startHeight = ui.Tools().TextFont().lfHeight;

    // Style: italic bold, then normal.
    bar->StyleCombo()->setFocus();
    ui.Key(Qt::Key_End);
    EXPECT_EQ(ui.Tools().TextFont().lfItalic, 1);
    EXPECT_EQ(ui.Tools().TextFont().lfWeight, 700);
    ui.Key(Qt::Key_Home);
    EXPECT_EQ(ui.Tools().TextFont().lfItalic, 0);
    EXPECT_EQ(ui.Tools().TextFont().lfWeight, 400);
    EXPECT_EQ(ui.Tools().TextFont().lfHeight, startHeight);

    // A family from the list keeps size and style.
    if (bar->FamilyCombo()->count() > 0) {
        bar->FamilyCombo()->setFocus();
        ui.Key(Qt::Key_End);
        const QString face = bar->FamilyCombo()->currentText();
        EXPECT_EQ(QString::fromStdU16String(ui.Tools().TextFont().FaceName()), face.left(31));
        EXPECT_EQ(ui.Tools().TextFont().lfHeight, startHeight);
    }

    // A size from the list: 24 points.
    const int index24 = bar->SizeCombo()->findText("24");
    ASSERT_GE(index24, 0);
    bar->SizeCombo()->setCurrentIndex(index24);
    emit bar->SizeCombo()->activated(index24);
    EXPECT_EQ(ui.Tools().TextFont().lfHeight, 2400);

    // Typed sizes: a number in 1..300 is taken with Enter; others bring a message and "6".
    QLineEdit* edit = bar->SizeCombo()->lineEdit();
    const struct {
        const char* text;
        bool taken;
        int message;
    } typed[] = {{"30", true, 0}, {"301", false, 110}, {"0", false, 110},
                 {"99999999", false, 110}, {"", false, 97}};
    // Texts with a non-digit are refused at the key that brings it (TextBarRefusesANonDigitAtOnce).
    for (const auto& t : typed) {
        ui.ClearMessages();
        const int before = ui.Tools().TextFont().lfHeight;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(t.text));
        if (QString::fromLatin1(t.text).isEmpty())
            ui.Key(Qt::Key_Delete);
        ui.Key(Qt::Key_Return);
        if (t.taken) {
            EXPECT_EQ(ui.Tools().TextFont().lfHeight, QByteArray(t.text).toInt() * 100) << t.text;
            EXPECT_TRUE(ui.Messages().isEmpty()) << t.text;
        } else {
            EXPECT_EQ(ui.Tools().TextFont().lfHeight, before) << t.text;
            ASSERT_EQ(ui.Messages().size(), 1) << t.text;
            EXPECT_TRUE(ui.Messages().first().contains(GetQString(t.message).trimmed())) << t.text;
            EXPECT_EQ(bar->SizeCombo()->currentText(), "6") << t.text;
        }
    }

    // Colour: the chooser's answer, and nothing when it is cancelled.
    auto old = CTextToolBar::SetColourChooser([](QRgb, QRgb* chosen) {
        *chosen = qRgb(0x12, 0x34, 0x56);
        return true;
    });
    QTest::mouseClick(bar->ColourSwatch(), Qt::LeftButton);
    EXPECT_EQ(ui.Tools().TextColor(), COLORREF(0x563412));
    CTextToolBar::SetColourChooser([](QRgb, QRgb*) { return false; });
    QTest::mouseClick(bar->ColourSwatch(), Qt::LeftButton);
    EXPECT_EQ(ui.Tools().TextColor(), COLORREF(0x563412));
    CTextToolBar::SetColourChooser(std::move(old));
}

} // namespace

namespace {

// The size list of the text bar, in points, in the order the bar lists them.
const QStringList kTextSizes = {"6", "8", "9", "10", "11", "12", "14", "18", "24", "30", "36", "48", "60", "72"};

TEST_F(OptionBarsE2E, TextBarListsTheSizesAndShowsTheFontOfTheNextText) {
    ASSERT_TRUE(ui.SelectVariant(kText));
    CTextToolBar* bar = strip->TextBar();
    ASSERT_NE(bar, nullptr);
    QStringList sizes;
    for (int i = 0; i < bar->SizeCombo()->count(); ++i)
        sizes << bar->SizeCombo()->itemText(i);
    EXPECT_EQ(sizes, kTextSizes);

    // At start the next text gets 22.5 points of the language's default face, normal style: the
    // bar says so rather than showing its first items.
    EXPECT_EQ(ui.Tools().TextFont().lfHeight, 2250);
    EXPECT_EQ(bar->SizeCombo()->currentText(), "22.5");
    EXPECT_EQ(bar->FamilyCombo()->currentText(), GetQString(89));
    EXPECT_EQ(bar->StyleCombo()->currentIndex(), 0);

    // A change of the next text's font from elsewhere shows in the bar too.
    PlxLogFont font = ui.Tools().TextFont();
    font.lfHeight = 1800;
    font.lfItalic = 1;
    font.lfWeight = 700;
    ui.Tools().SetTextFont(font);
    EXPECT_EQ(bar->SizeCombo()->currentText(), "18");
    EXPECT_EQ(bar->StyleCombo()->currentIndex(), 3);

    // A typed size is shown and is the next text's size as well.
    QLineEdit* edit = bar->SizeCombo()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "27");
    ui.Key(Qt::Key_Return);
    EXPECT_EQ(ui.Tools().TextFont().lfHeight, 2700);
    EXPECT_EQ(bar->SizeCombo()->currentText(), "27");
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST_F(OptionBarsE2E, TextBarRefusesANonDigitAtOnce) {
    ASSERT_TRUE(ui.SelectVariant(kText));
    CTextToolBar* bar = strip->TextBar();
    QLineEdit* edit = bar->SizeCombo()->lineEdit();
    const struct {
        const char* before; // typed first, all digits: no message
        char bad;
    } cases[] = {{"", 'a'}, {"12", ','}, {"1", ' '}, {"3", '.'}};
    for (const auto& c : cases) {
        ui.ClearMessages();
        const int height = ui.Tools().TextFont().lfHeight;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.before));
        EXPECT_TRUE(ui.Messages().isEmpty()) << c.before;
        QTest::keyClick(edit, c.bad);
        ASSERT_EQ(ui.Messages().size(), 1) << c.before << c.bad;
        EXPECT_TRUE(ui.Messages().first().contains(GetQString(97).trimmed()));
        EXPECT_EQ(bar->SizeCombo()->currentText(), "6");
        EXPECT_EQ(ui.Tools().TextFont().lfHeight, height); // nothing applied before Enter
    }
}

} // namespace

namespace {

TEST_F(OptionBarsE2E, LineWidthStartsAtOneDotOf96DotsPerInch) {
    // 7200 / 96 = 75 units of 1/7200 inch: the width the bar shows as 1 dot.
    EXPECT_EQ(ui.Tools().LineWidth(), 75);
    ASSERT_TRUE(ui.SelectVariant(kPen));
    EXPECT_EQ(Spin(OptionBar::LineWidth, "width")->Edit()->text(), "1");
    EXPECT_EQ(strip->UnitCombo()->currentIndex(), 0);
}

TEST_F(OptionBarsE2E, RetouchAndSpongeRangesBeyondTheirLimitBringTheRangeMessage) {
    const struct {
        int variant;
        OptionBar bar;
        int ToolOptionValues::*member;
    } bars[] = {{kBlur, OptionBar::Retouch, &ToolOptionValues::retouchRange},
                {kSponge, OptionBar::Sponge, &ToolOptionValues::spongeRange}};
    for (const auto& b : bars) {
        ASSERT_TRUE(ui.SelectVariant(b.variant));
        CSpinEdit* s = Spin(b.bar, "range");
        Paste(s, "500");
        ui.ClearMessages();
        Paste(s, "1000001");
        ASSERT_EQ(ui.Messages().size(), 1) << int(b.bar);
        EXPECT_TRUE(ui.Messages().first().contains("1000000")) << ui.Messages().first().toStdString();
        EXPECT_EQ(ui.Tools().Options().*b.member, 500);
        EXPECT_EQ(s->Edit()->text(), "500");
        // Below the edit's own limit, or no number: back without a message, as before.
        ui.ClearMessages();
        for (const char* quiet : {"0", "-3", "abc"})
            Paste(s, QString::fromLatin1(quiet));
        EXPECT_TRUE(ui.Messages().isEmpty());
        Paste(s, "1000000");
        EXPECT_EQ(ui.Tools().Options().*b.member, 1000000);
        EXPECT_TRUE(ui.Messages().isEmpty());
    }
    // The clone stamp's range has no upper check and no message.
    ASSERT_TRUE(ui.SelectVariant(kCloneStamp));
    ui.ClearMessages();
    Paste(Spin(OptionBar::CloneStamp, "range"), "2000000");
    EXPECT_EQ(ui.Tools().Options().cloneRange, 2000000);
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST_F(OptionBarsE2E, PatternPickerOpensAtItsPlaceInTheFrame) {
    ASSERT_TRUE(ui.SelectVariant(kPatternStamp));
    QTest::mouseClick(strip->ChooseButton(), Qt::LeftButton);
    CPatternPicker* picker = strip->PatternPicker();
    ASSERT_TRUE(picker->isVisible());
    // (230, 25) of the client area under the menu bar.
    QWidget* menu = ui.Frame()->menuWidget();
    ASSERT_NE(menu, nullptr);
    const QPoint client = ui.Frame()->mapToGlobal(QPoint(0, menu->geometry().bottom() + 1));
    EXPECT_EQ(COptionBarStrip::PickerPlace(ui.Frame()), client + QPoint(230, 25));
    // The window system may add its frame margins to where the picker was put.
    EXPECT_LE((picker->pos() - (client + QPoint(230, 25))).manhattanLength(), 4) << picker->pos().x() << ","
                                                                                  << picker->pos().y();
    // Not under the choose button, where it opened before.
    EXPECT_NE(picker->pos(), strip->ChooseButton()->mapToGlobal(QPoint(0, strip->ChooseButton()->height())));
    QTest::keyClick(picker, Qt::Key_Escape);
}

} // namespace
