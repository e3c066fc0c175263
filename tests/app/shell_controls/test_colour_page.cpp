// The colour page, its sliders and edit boxes, and the tool box's swatch, on a private set of
// tool settings: what the tools read after each mouse, key and typed change.
#include "ControlsTestEnv.h"

#include "CColorBoxDlg.h"
#include "CColorPageDlg.h"
#include "CColorSlider.h"
#include "input/CToolSettings.h"
#include "CTriangleButton.h"
#include "TestSeams.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool Always() { return true; }
bool Never() { return false; }

// A page on its own tool settings, shown, with a document view present unless told otherwise.
struct PageFixture {
    explicit PageFixture(bool grey = false, bool view = true)
        : viewSeam(&CColorSlider::SetViewCheck, view ? &Always : &Never),
          greySeam(&CColorPageDlg::SetGreyCheck, grey ? &Always : &Never) {
        controlstest::App();
        page = new CColorPageDlg(tools, &host);
        page->resize(168, 130);
        host.show();
        host.activateWindow();
        (void)QTest::qWaitForWindowActive(&host);
    }
    ~PageFixture() { delete page; }
    void Type(int channel, const QString& text) {
        QLineEdit* e = page->Edit(channel);
        e->setFocus();
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            QTest::keyClicks(e, text);
    }
    // Replaces the box's text by pasting, as a user pastes a whole text at once.
    void Paste(int channel, const QString& text) {
        QLineEdit* e = page->Edit(channel);
        e->setFocus();
        e->selectAll();
        QApplication::clipboard()->setText(text);
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    }
    ScopedSeam<CColorSlider::ViewCheck> viewSeam;
    ScopedSeam<CColorPageDlg::GreyCheck> greySeam;
    controlstest::Messages messages;
    CToolSettings tools;
    QWidget host;
    CColorPageDlg* page;
};

struct AnswerColour {
    explicit AnswerColour(bool ok, COLORREF answer = 0)
        : seam(colourdialog::SetChooser([this, ok, answer](QWidget*, COLORREF current, COLORREF* chosen) {
              ++opened;
              shown = current;
              if (ok)
                  *chosen = answer;
              return ok;
          })) {}
    ~AnswerColour() { colourdialog::SetChooser(std::move(seam)); }
    colourdialog::Chooser seam;
    int opened = 0;
    COLORREF shown = 0;
};

TEST(ColourMath, SliderEndsMarkerPlacesAndGrey) {
    EXPECT_EQ(colourmath::ValueAtX(8), 0);
    EXPECT_EQ(colourmath::ValueAtX(107), 255);
    EXPECT_EQ(colourmath::ValueAtX(-40), 0) << "left of the bar";
    EXPECT_EQ(colourmath::ValueAtX(500), 255) << "right of the bar";
    EXPECT_EQ(colourmath::ValueAtX(57), 126);
    EXPECT_EQ(colourmath::MarkerCentre(0), 7);
    EXPECT_EQ(colourmath::MarkerCentre(255), 106);
    EXPECT_EQ(colourmath::MarkerCentre(128), 57);
    EXPECT_EQ(colourmath::GreyLevel(255, 0, 0), 76);
    EXPECT_EQ(colourmath::GreyLevel(255, 255, 255), 255);
    // Every value lands between the ends and never goes back as x grows.
    int last = -1;
    for (int x = 0; x <= 120; ++x) {
        const int v = colourmath::ValueAtX(x);
        EXPECT_GE(v, last);
        EXPECT_LE(v, 255);
        last = v;
    }
}

TEST(ColourMath, ChannelTexts) {
    using K = colourmath::ChannelInput;
    const struct {
        const char* text;
        K::Kind kind;
        int value;
    } cases[] = {
        {"0", K::Ok, 0},          {"255", K::Ok, 255},     {" 17 ", K::Ok, 17},      {"007", K::Ok, 7},
        {"256", K::TooLarge, 255}, {"99999999999", K::TooLarge, 255}, {"000000300", K::TooLarge, 255},
        {"", K::Empty, 0},        {"  ", K::Empty, 0},     {"abc", K::Invalid, 0},   {"-1", K::Invalid, 0},
        {"+5", K::Invalid, 0},    {"12,5", K::Invalid, 0}, {"12.5", K::Invalid, 0},  {"1e2", K::Invalid, 0},
        {"\xd9\xa3", K::Invalid, 0}, // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        const K in = colourmath::ParseChannel(QString::fromUtf8(c.text));
        EXPECT_EQ(in.kind, c.kind) << c.text;
        if (in.kind != K::Invalid && in.kind != K::Empty)
            EXPECT_EQ(in.value, c.value) << c.text;
    }
}

TEST(ColourPage, StartsBlackAndWhiteWithForegroundSelected) {
    PageFixture f;
    EXPECT_EQ(f.page->GetForeColor(), PlxRGB(0, 0, 0));
    EXPECT_EQ(f.page->GetBackColor(), PlxRGB(255, 255, 255));
    EXPECT_EQ(f.page->SelectedSquare(), 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(f.page->Edit(c)->text(), QStringLiteral("0"));
    EXPECT_EQ(f.page->Slider(0)->Marker()->geometry(), QRect(1, 7, 12, 8)) << "value 0: centre at 7";
}

TEST(ColourPage, SliderDragSetsTheToolsColourAtBothEnds) {
    PageFixture f;
    CColorSlider* red = f.page->Slider(0);
    QTest::mousePress(red, Qt::LeftButton, {}, QPoint(60, 3));
    QTest::mouseMove(red, QPoint(200, 3));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(255, 0, 0)) << "dragged past the right end";
    EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("255"));
    EXPECT_EQ(red->Marker()->geometry().center().x() + 1, 107) << "marker centre at the pointer, limited";
    QTest::mouseMove(red, QPoint(-20, 3));
    QTest::mouseRelease(red, Qt::LeftButton, {}, QPoint(-20, 3));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 0, 0)) << "dragged past the left end";
    // After the release, moves do nothing.
    QTest::mouseMove(red, QPoint(90, 3));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 0, 0));
    // The green slider's bar now runs over red 0 and blue 0; a click in its middle.
    QTest::mouseClick(f.page->Slider(1), Qt::LeftButton, {}, QPoint(57, 3));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 126, 0));
}

TEST(ColourPage, SliderKeysStepAndStopAtTheEnds) {
    PageFixture f;
    CColorSlider* blue = f.page->Slider(2);
    blue->setFocus();
    const struct {
        Qt::Key key;
        int expected;
    } steps[] = {{Qt::Key_Left, 0}, {Qt::Key_Right, 1}, {Qt::Key_PageUp, 17}, {Qt::Key_End, 255},
                 {Qt::Key_Right, 255}, {Qt::Key_PageUp, 255}, {Qt::Key_PageDown, 239}, {Qt::Key_Home, 0}};
    for (const auto& s : steps) {
        QTest::keyClick(blue, s.key);
        EXPECT_EQ(PlxGetB(f.tools.ForeColor()), unsigned(s.expected)) << s.key;
        EXPECT_EQ(f.page->Edit(2)->text().toInt(), s.expected);
    }
}

TEST(ColourPage, WithoutADocumentTheSliderDoesNotFollowTheMouse) {
    PageFixture f(false, false);
    QTest::mouseClick(f.page->Slider(0), Qt::LeftButton, {}, QPoint(100, 3));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 0, 0));
    // The edit boxes still work.
    f.Type(0, QStringLiteral("40"));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(40, 0, 0));
}

TEST(ColourPage, TypedValuesAndBadInput) {
    PageFixture f;
    f.Type(1, QStringLiteral("200"));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 200, 0));
    EXPECT_TRUE(f.messages.texts.isEmpty());
    EXPECT_EQ(f.page->Slider(1)->Marker()->geometry().center().x() + 1, colourmath::MarkerCentre(200));

    // Above 255: a message, and the value becomes 255.
    f.Type(1, QStringLiteral("300"));
    EXPECT_EQ(f.messages.texts.size(), 1);
    EXPECT_EQ(f.page->Edit(1)->text(), QStringLiteral("255"));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 255, 0));

    // Text that is no whole number: a message, nothing changes, the box shows the value again.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const char* bad : {"x", "12,5", "-3", "1.5"}) {
        f.messages.texts.clear();
        f.Paste(0, QString::fromLatin1(bad));
        EXPECT_EQ(f.messages.texts.size(), 1) << bad;
        EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 255, 0)) << bad;
        EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("0")) << bad;
    }
    QLocale::setDefault(QLocale::c());
    // Typed key by key, a stray character is refused as it comes and the digits stay.
    f.messages.texts.clear();
    f.Type(0, QStringLiteral("1x2"));
    EXPECT_EQ(f.messages.texts.size(), 1);
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(12, 255, 0));
    f.Paste(0, QStringLiteral("0"));

    // An emptied box changes nothing and shows the value again when it loses the keys.
    f.messages.texts.clear();
    f.Type(1, QString());
    EXPECT_EQ(f.page->Edit(1)->text(), QString());
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 255, 0));
    f.page->Edit(0)->setFocus();
    EXPECT_EQ(f.page->Edit(1)->text(), QStringLiteral("255"));
    EXPECT_TRUE(f.messages.texts.isEmpty());
}

TEST(ColourPage, SquaresSelectThenOpenTheDialog) {
    PageFixture f;
    AnswerColour answer(true, PlxRGB(10, 20, 30));
    // The first click on the background square only selects it.
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(25, 35));
    EXPECT_EQ(answer.opened, 0);
    EXPECT_EQ(f.page->SelectedSquare(), 1);
    EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("255")) << "the edits show the background colour";
    // The second opens the dialog with the colour; OK takes the answer.
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(25, 35));
    EXPECT_EQ(answer.opened, 1);
    EXPECT_EQ(answer.shown, PlxRGB(255, 255, 255));
    EXPECT_EQ(f.tools.BackColor(), PlxRGB(10, 20, 30));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 0, 0));
    // Where the squares overlap the foreground square wins: a click there selects it.
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(15, 24));
    EXPECT_EQ(f.page->SelectedSquare(), 0);
    EXPECT_EQ(answer.opened, 1);
}

TEST(ColourPage, CancelledDialogChangesNothing) {
    PageFixture f;
    AnswerColour answer(false);
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(5, 12));
    EXPECT_EQ(answer.opened, 1);
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 0, 0));
}

TEST(ColourPage, GreyLayerKeepsColoursGrey) {
    PageFixture f(true);
    AnswerColour answer(true, PlxRGB(255, 0, 0));
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(5, 12));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(76, 76, 76));
    f.Type(1, QStringLiteral("200"));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(200, 200, 200));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(f.page->Edit(c)->text(), QStringLiteral("200"));
    QTest::mouseClick(f.page->Slider(2), Qt::LeftButton, {}, QPoint(8, 3));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(0, 0, 0));
}

TEST(ColourPage, ColoursSetElsewhereAreShown) {
    PageFixture f;
    // The pick-colour tool writes the tool settings: the page follows.
    f.tools.SetForeColor(PlxRGB(1, 2, 3));
    EXPECT_EQ(f.page->GetForeColor(), PlxRGB(1, 2, 3));
    EXPECT_EQ(f.page->Edit(2)->text(), QStringLiteral("3"));
    // With the background square selected, a new foreground leaves the edits alone.
    QTest::mouseClick(f.page, Qt::LeftButton, {}, QPoint(25, 35));
    f.page->SetForeColor(PlxRGB(9, 9, 9));
    EXPECT_EQ(f.tools.ForeColor(), PlxRGB(9, 9, 9));
    EXPECT_EQ(f.page->Edit(0)->text(), QStringLiteral("255"));
    f.page->SetBackColor(PlxRGB(4, 5, 6));
    EXPECT_EQ(f.tools.BackColor(), PlxRGB(4, 5, 6));
    EXPECT_EQ(f.page->Edit(1)->text(), QStringLiteral("5"));
}

TEST(ColourSwatch, SwapResetAndDialog) {
    controlstest::App();
    CToolSettings tools;
    QWidget host;
    auto* swatch = new CColorBoxDlg(tools, &host);
    swatch->setGeometry(1, 1, 53, 52);
    host.show();
    EXPECT_EQ(swatch->ForeSquare(), QRect(QPoint(2, 2), QPoint(33, 31)));
    EXPECT_EQ(swatch->BackSquare(), QRect(QPoint(20, 16), QPoint(52, 45)));
    tools.SetForeColor(PlxRGB(1, 2, 3));
    tools.SetBackColor(PlxRGB(7, 8, 9));
    QTest::mouseClick(swatch->SwapButton(), Qt::LeftButton);
    EXPECT_EQ(tools.ForeColor(), PlxRGB(7, 8, 9));
    EXPECT_EQ(tools.BackColor(), PlxRGB(1, 2, 3));
    QTest::mouseClick(swatch->SwapButton(), Qt::LeftButton);
    EXPECT_EQ(tools.ForeColor(), PlxRGB(1, 2, 3)) << "swap twice restores";
    QTest::mouseClick(swatch->ResetButton(), Qt::LeftButton);
    EXPECT_EQ(tools.ForeColor(), PlxRGB(0, 0, 0));
    EXPECT_EQ(tools.BackColor(), PlxRGB(255, 255, 255));

    AnswerColour answer(true, PlxRGB(50, 60, 70));
    QTest::mouseClick(swatch, Qt::LeftButton, {}, QPoint(45, 40));
    EXPECT_EQ(answer.shown, PlxRGB(255, 255, 255));
    EXPECT_EQ(tools.BackColor(), PlxRGB(50, 60, 70));
    QTest::mouseClick(swatch, Qt::LeftButton, {}, QPoint(25, 25)) ;
    EXPECT_EQ(tools.ForeColor(), PlxRGB(50, 60, 70)) << "the overlap belongs to the foreground";
    // Outside both squares nothing opens.
    QTest::mouseClick(swatch, Qt::LeftButton, {}, QPoint(50, 5));
    EXPECT_EQ(answer.opened, 2);
    // The swatch shows the colours it holds.
    const QImage shown = swatch->grab().toImage();
    EXPECT_EQ(shown.pixel(10, 10), qRgb(50, 60, 70));
}

} // namespace
