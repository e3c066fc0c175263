// The tool box driven as a user drives it: buttons, flyout menus, letters, hints, the header
// strip, and what each selection stores and shows.
#include "MainWindowDriver.h"

#include "CBalloonTip.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "common/StringTable.h"
#include "ToolPictures.h"
#include "input/ToolTable.h"
#include "ViewCursors.h"
#include "input/ViewModes.h"

#include <QAction>
#include "CParamDlg.h"
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using e2e::MainWindowDriver;

namespace {

// The expected picture of a cursor for an image layer document (true colour).
bool SameCursor(const QCursor& a, const QCursor& b) {
    if (a.shape() != b.shape())
        return false;
    if (a.shape() != Qt::BitmapCursor)
        return true;
    return a.pixmap().cacheKey() == b.pixmap().cacheKey() && a.hotSpot() == b.hotSpot();
}

class ToolBoxE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui.Start()); }
    MainWindowDriver ui;
};

TEST_F(ToolBoxE2E, StartsAsAToolWindowAboveTheFrameWithNoToolChosen) {
    CToolBoxDlg* box = ui.ToolBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), ui.Frame());
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(box->size(), QSize(62, 316));
    EXPECT_EQ(box->geometry().topLeft(), QPoint(6, 70)); // Reset panels puts it at (8, 70)
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
    EXPECT_EQ(ui.Tools().CursorId(), 0);
    EXPECT_TRUE(ui.PushedButtons().isEmpty());
    // Eighteen buttons of 26 x 22 in two columns, rows 22 pixels apart from y 40.
    ASSERT_EQ(box->Buttons().size(), 18);
    for (const tools::ToolGroup& g : tools::Groups()) {
        CToolButton* b = ui.Button(g.controlId);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->geometry(), QRect(g.left, g.top, 26, 22)) << g.controlId;
        EXPECT_EQ(b->Variant(), g.startVariant);
    }
    EXPECT_EQ(box->ColourSwatch()->geometry(), QRect(1, 248, 53, 52));
    // The three panels are tool windows of the frame too.
    for (QWidget* panel : {(QWidget*)ui.Frame()->NavigatorPanel(), (QWidget*)ui.Frame()->HistoryPanel(),
                           (QWidget*)ui.Frame()->LayerPanel()}) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->parentWidget(), ui.Frame());
    }
}

// Every variant: selected by button or flyout, and by its letter where the letter reaches it;
// checks tool code, cursor id, the one pushed button, the option bar and the cursor shown.
TEST_F(ToolBoxE2E, EveryVariantByButtonFlyoutAndKey) {
    ASSERT_NE(ui.NewDocument(300, 200), nullptr);
    for (const tools::ToolVariant& v : tools::Variants()) {
        SCOPED_TRACE(v.variant);
        const tools::ToolGroup* g = tools::GroupOfVariant(v.variant);
        ASSERT_NE(g, nullptr);
        // Start from another tool so that every selection is a change.
        ui.ToolBox()->ResetButtons();
        if (v.variant == 20) {
            // No flyout entry and no letter offers "no tool" while the pen button shows the pen;
            // it is reached only when the button already stands for it.
            ui.ToolBox()->SelectTool(20);
        } else {
            ASSERT_TRUE(ui.SelectVariant(v.variant));
        }
        EXPECT_EQ(ui.Tools().ToolCode(), v.toolCode);
        EXPECT_EQ(ui.Tools().CursorId(), v.cursorId);
        EXPECT_EQ(ui.PushedButtons(), QList<int>({g->controlId}));
        EXPECT_EQ(ui.Tools().ShownOptionBar(), int(v.bar));
        EXPECT_EQ(ui.Tools().BarToolCode(), v.codeIntoBar ? v.toolCode : 0);
        if (v.variant != 20)
            EXPECT_EQ(ui.Button(g->controlId)->ShownVariant(), v.variant);
        EXPECT_TRUE(SameCursor(ui.ShownCursor(), ViewCursorFor(ui.View(), ui.Tools())));
        // The same variant again by its letter, from no tool.
        ui.ToolBox()->ResetButtons();
        const bool letterReaches = tools::VariantForLetter(g->letter, ui.Button(g->controlId)->ShownVariant()) == v.variant;
        ui.Key(g->letter);
        if (letterReaches) {
            EXPECT_EQ(ui.Tools().ToolCode(), v.toolCode);
            EXPECT_EQ(ui.Tools().CursorId(), v.cursorId);
            EXPECT_EQ(ui.PushedButtons(), QList<int>({g->controlId}));
        }
    }
}

TEST_F(ToolBoxE2E, CursorsShownForToolsOnAnImageLayer) {
    ASSERT_NE(ui.NewDocument(120, 90), nullptr);
    struct Case {
        int variant;
        Qt::CursorShape shape; // BitmapCursor: a picture of the program's own
        int picture;
    };
    const Case cases[] = {
        {0, Qt::CrossCursor, 234},      {2, Qt::SizeAllCursor, 253},   {18, Qt::ForbiddenCursor, 385},
        {30, Qt::ForbiddenCursor, 385}, {35, Qt::OpenHandCursor, 388}, {32, Qt::BitmapCursor, 130},
        {33, Qt::BitmapCursor, 131},    {31, Qt::BitmapCursor, 378},   {4, Qt::BitmapCursor, 377},
        {10, Qt::BitmapCursor, 376},    {19, Qt::BitmapCursor, 257},   {16, Qt::BitmapCursor, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        ui.ToolBox()->SelectTool(c.variant);
        EXPECT_EQ(ui.ShownCursor().shape(), c.shape);
        EXPECT_TRUE(SameCursor(ui.ShownCursor(), toolpictures::CursorPicture(c.picture)));
    }
    // Bitmap cursors carry their hot spot: the magnifier's lens centre, the pencil's point.
    EXPECT_EQ(toolpictures::CursorPicture(130).hotSpot(), QPoint(10, 10));
    EXPECT_EQ(toolpictures::CursorPicture(377).hotSpot(), QPoint(2, 29));
}

TEST_F(ToolBoxE2E, FlyoutListsTheGroupWithLettersInBothLanguages) {
    QMenu* menu = ui.OpenFlyout(1000);
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts.append(a->text());
    EXPECT_EQ(texts, QStringList({"Rect select box\tM", "Ellipse select box\tM"}));
    // Its top-left corner is at the button's top-right corner.
    CToolButton* b = ui.Button(1000);
    EXPECT_EQ(menu->pos(), b->mapToGlobal(QPoint(b->width(), 0)));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[1]).center());
    MainWindowDriver::Settle();
    EXPECT_EQ(b->Variant(), 1);
    EXPECT_EQ(ui.Tools().ToolCode(), 26);
    EXPECT_EQ(ui.ToolBox()->Hints()->TitleOf(1000), "Ellipse select box (M)");

    // Four pen entries, all with P; the gradient button offers the paint bucket.
    menu = ui.OpenFlyout(1006);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 4);
    for (QAction* a : menu->actions())
        EXPECT_TRUE(a->text().endsWith("\tP"));
    menu->close();
    ASSERT_TRUE(ui.ChooseFromFlyout(1089, 10));
    EXPECT_EQ(ui.Tools().ToolCode(), 34);
    EXPECT_EQ(ui.Tools().CursorId(), 36);
    EXPECT_EQ(ui.ToolBox()->Hints()->TitleOf(1089), "Bucket");

    // Buttons of one tool open nothing on a right click.
    for (int id : {1001, 1010, 1009, 1064, 1065, 1004, 1147, 1212, 1213})
        EXPECT_EQ(ui.OpenFlyout(id), nullptr) << id;

    ui.Stop();
    ASSERT_TRUE(ui.Start(0));
    menu = ui.OpenFlyout(1000);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions()[0]->text(), GetQString(394) + "\tM");
    EXPECT_EQ(GetQString(394), QString::fromUtf16(u"矩形选框"));
    menu->close();
}

TEST_F(ToolBoxE2E, PressAndHoldOpensTheFlyout) {
    CToolButton* b = ui.Button(1008);
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_EQ(ui.Tools().ToolCode(), 11) << "the press selects the button's tool";
    MainWindowDriver::Settle(700);
    QMenu* menu = ui.ToolBox()->OpenFlyout();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions().size(), 7);
    menu->close();
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
}

TEST_F(ToolBoxE2E, LetterSelectsWhatTheGroupButtonShows) {
    struct Case {
        int controlId;
        int flyoutVariant; // -1: leave the button as it starts
        int letter;
        int expected;
    };
    const Case cases[] = {
        {1000, -1, 'M', 0},  {1000, 1, 'm', 1},   {1063, -1, 'S', 5},  {1063, 6, 'S', 6},  {1090, -1, 'R', 11},
        {1090, 12, 'R', 12}, {1091, -1, 'O', 13}, {1091, 14, 'O', 14}, {1091, 15, 'O', 15}, {1003, -1, 'A', 16},
        {1003, 17, 'A', 17}, {1006, -1, 'P', 19}, {1006, 22, 'P', 19}, {1008, -1, 'U', 27}, {1008, 25, 'U', 25},
        {1148, -1, 'Z', 32}, {1148, 33, 'Z', 33}, {1089, -1, 'G', 9},  {1089, 10, 'G', 9},  {1001, -1, 'V', 2},
        {1010, -1, 'J', 3},  {1009, -1, 'L', 4},  {1064, -1, 'B', 7},  {1065, -1, 'E', 8},  {1004, -1, 'T', 18},
        {1147, -1, 'I', 31}, {1212, -1, 'C', 34}, {1213, -1, 'H', 35},
    };
    for (bool shift : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QString("%1 %2 shift %3").arg(QChar(c.letter)).arg(c.flyoutVariant).arg(shift).toStdString());
            // A Shift with a command of its own runs only that command (ShiftZRedoesWithout...).
            if (shift && QByteArray("ACEHILOPRSZ").contains(char(std::toupper(c.letter))))
                continue;
            ui.Stop();
            ASSERT_TRUE(ui.Start());
            if (c.flyoutVariant >= 0)
                ASSERT_TRUE(ui.ChooseFromFlyout(c.controlId, c.flyoutVariant));
            ui.ToolBox()->ResetButtons();
            const int key = Qt::Key_A + (std::toupper(c.letter) - 'A');
            ui.Key(key, shift ? Qt::ShiftModifier : Qt::NoModifier);
            EXPECT_EQ(ui.Tools().ToolCode(), tools::Variant(c.expected)->toolCode);
            EXPECT_EQ(ui.PushedButtons(), QList<int>({c.controlId}));
            // The button stands for what it shows: a click selects the same tool.
            EXPECT_EQ(ui.Button(c.controlId)->ShownVariant(), c.expected);
            ui.ClickToolButton(c.controlId);
            EXPECT_EQ(ui.Tools().ToolCode(), tools::Variant(c.expected)->toolCode);
        }
    }
    // Letters of no group select nothing.
    ui.ToolBox()->ResetButtons();
    for (int key : {Qt::Key_D, Qt::Key_F, Qt::Key_K, Qt::Key_N, Qt::Key_Q, Qt::Key_W, Qt::Key_X, Qt::Key_Y})
        ui.Key(key);
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
    EXPECT_TRUE(ui.PushedButtons().isEmpty());
}

TEST_F(ToolBoxE2E, HintsShowOnTheFirstMoveWithTitleAndStatusTextInBothLanguages) {
    for (int language : {1, 0}) {
        ui.Stop();
        ASSERT_TRUE(ui.Start(language));
        CBalloonTip* hints = ui.ToolBox()->Hints();
        for (const tools::ToolGroup& g : tools::Groups()) {
            SCOPED_TRACE(g.controlId);
            CToolButton* b = ui.Button(g.controlId);
            ui.Move(QPoint(3, 3), {}, ui.ToolBox()); // over the box, off the buttons
            EXPECT_FALSE(hints->IsShowing());
            ui.Move(QPoint(5, 5), {}, b);
            ASSERT_TRUE(hints->IsShowing());
            const QString title = GetQString(g.titleId) + QStringLiteral(" (%1)").arg(QLatin1Char(g.letter));
            EXPECT_EQ(hints->ShownTitle(), title);
            EXPECT_EQ(ui.StatusText(), GetQString(g.textId));
            EXPECT_EQ(hints->pos(), b->mapToGlobal(QPoint(5, 5)) + QPoint(-10, -5));
            // A click hides it; it comes back only after the mouse left the button.
            ui.Press(QPoint(5, 5), Qt::LeftButton, {}, b);
            ui.Release(QPoint(5, 5), Qt::LeftButton, {}, b);
            EXPECT_FALSE(hints->isVisible());
            ui.Move(QPoint(6, 6), {}, b);
            EXPECT_FALSE(hints->isVisible());
        }
        EXPECT_EQ(hints->TitleOf(1000), language == 0 ? QString::fromUtf16(u"矩形选框 (M)") : QString("Rect select box (M)"));
    }
    // From one button straight to its neighbour: the first move hides, the next shows.
    CBalloonTip* hints = ui.ToolBox()->Hints();
    ui.Move(QPoint(3, 3), {}, ui.ToolBox());
    ui.Move(QPoint(5, 5), {}, ui.Button(1000));
    ASSERT_TRUE(hints->IsShowing());
    ui.Move(QPoint(5, 5), {}, ui.Button(1001));
    EXPECT_FALSE(hints->isVisible());
    ui.Move(QPoint(6, 5), {}, ui.Button(1001));
    EXPECT_TRUE(hints->IsShowing());
    EXPECT_EQ(hints->CurrentControl(), ui.Button(1001));
    // A key press hides it too.
    ui.Key(Qt::Key_F13);
    EXPECT_FALSE(hints->isVisible());
}

TEST_F(ToolBoxE2E, HeaderStripDragsAndDoubleClickCollapses) {
    CToolBoxDlg* box = ui.ToolBox();
    const QPoint start = box->pos();
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(20, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 5), box->mapToGlobal(QPointF(50, 25)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(50, 25));
    EXPECT_EQ(box->pos(), start + QPoint(30, 20));

    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_FALSE(box->IsExpanded());
    EXPECT_EQ(box->size(), QSize(62, 38));
    for (CToolButton* b : box->Buttons())
        EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(box->ColourSwatch()->isEnabled());
    // Reset panels expands it again at its place.
    ui.Run(cmd::ResetPanels);
    EXPECT_TRUE(box->IsExpanded());
    EXPECT_EQ(box->size(), QSize(62, 316));
    for (CToolButton* b : box->Buttons())
        EXPECT_TRUE(b->isEnabled());
    // Collapsed near the bottom of the screen, it comes back inside the screen when expanded.
    const QRect avail = box->screen()->availableGeometry();
    box->SetExpanded(false);
    box->move(avail.left() + 10, avail.bottom() - 20);
    box->SetExpanded(true);
    EXPECT_LE(box->frameGeometry().bottom(), avail.bottom());
    EXPECT_EQ(box->size(), QSize(62, 316));
    // A double click below the strip changes nothing.
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_TRUE(box->IsExpanded());
}

TEST_F(ToolBoxE2E, SelectionAnnouncesTheChangeBeforeStoringIt) {
    QList<QPair<int, int>> changes;
    QObject::connect(&ui.Tools(), &CToolSettings::toolChanging, ui.Frame(),
                     [&](int from, int to) { changes.append({from, to}); });
    ui.Key(Qt::Key_T);
    ui.Key(Qt::Key_P);
    ui.ToolBox()->ResetButtons();
    EXPECT_EQ(changes, (QList<QPair<int, int>>{{0, 15}, {15, 1}, {1, 0}}));
    EXPECT_TRUE(ui.PushedButtons().isEmpty());
    // Selecting disables nothing: panels a transform disabled come back.
    ui.Frame()->LayerPanel()->setEnabled(false);
    ui.ClickToolButton(1213);
    EXPECT_TRUE(ui.Frame()->LayerPanel()->isEnabled());
}

TEST_F(ToolBoxE2E, PendingTransformTakesTheButtonPress) {
    int asked = 0;
    auto old = CToolBoxDlg::SetPendingCheck([&] {
        ++asked;
        return true;
    });
    ui.ClickToolButton(1213);
    ui.ClickToolButton(1000, Qt::RightButton);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
    EXPECT_EQ(ui.ToolBox()->OpenFlyout(), nullptr);
    CToolBoxDlg::SetPendingCheck(std::move(old));
    ui.ClickToolButton(1213);
    EXPECT_EQ(ui.Tools().ToolCode(), 21);
}

} // namespace
