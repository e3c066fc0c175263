// The keyboard of the main window: every shortcut runs its command once per key press, also with
// the tool box hidden; nothing runs from a text field, a modal window or for unknown keys; F1 and
// the menu prompts; Ctrl+Q asks like File > Exit.
#include "MainWindowDriver.h"

#include "CDocManager.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "common/StringTable.h"
#include "input/ToolTable.h"
#include "VectorFileDialogs.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QUrl>
#include <QDialog>
#include "CParamDlg.h"
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using e2e::CommandSpy;
using e2e::MainWindowDriver;

namespace {

Qt::KeyboardModifiers ModifiersOf(tools::ModifierSet set) {
    using M = tools::ModifierSet;
    switch (set) {
    case M::CtrlShift: return Qt::ControlModifier | Qt::ShiftModifier;
    case M::AltShift: return Qt::AltModifier | Qt::ShiftModifier;
    case M::CtrlAlt: return Qt::ControlModifier | Qt::AltModifier;
    case M::Shift: return Qt::ShiftModifier;
    case M::Ctrl: return Qt::ControlModifier;
    case M::Alt: return Qt::AltModifier;
    case M::None: break;
    }
    return Qt::NoModifier;
}

class KeyboardE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui.Start()); }
    // Every command of the shortcut table answers with a counting stand-in, so that the keys can
    // be tried without documents, dialogs or ending the program.
    void StubShortcutCommands() {
        for (const tools::Shortcut& s : tools::Shortcuts())
            ui.Commands()->Register(s.command, [] {});
        ui.Commands()->Register(cmd::OnlineHelp, [] {});
    }
    MainWindowDriver ui;
};

TEST_F(KeyboardE2E, EveryShortcutRunsItsCommandOnceAlsoWithTheToolBoxHidden) {
    StubShortcutCommands();
    CommandSpy spy(ui.Commands());
    for (bool toolBoxHidden : {false, true}) {
        if (toolBoxHidden)
            ui.Frame()->OnHidePanels();
        ASSERT_EQ(ui.ToolBox()->isHidden(), toolBoxHidden);
        for (const tools::Shortcut& s : tools::Shortcuts()) {
            SCOPED_TRACE(QString("key %1 set %2 hidden %3").arg(s.key).arg(int(s.set)).arg(toolBoxHidden).toStdString());
            spy.Clear();
            const Qt::KeyboardModifiers mods = ModifiersOf(s.set);
            ui.KeyPress(s.key, mods);
            // Auto-repeat of the held key and its release run nothing more.
            ui.KeyPress(s.key, mods, true);
            ui.KeyRelease(s.key, mods);
            EXPECT_EQ(spy.Count(s.command), 1);
            EXPECT_EQ(spy.Total(), 1) << "only its own command";
        }
    }
}

TEST_F(KeyboardE2E, ModifierSetsAreTriedInOrderWithoutFallThrough) {
    StubShortcutCommands();
    CommandSpy spy(ui.Commands());
    // Ctrl+Alt+Shift counts as Ctrl+Shift.
    ui.Key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(spy.Count(cmd::FileSaveAs), 1);
    EXPECT_EQ(spy.Total(), 1);
    spy.Clear();
    // Ctrl+Shift has no Z: neither undo nor redo.
    ui.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Shift+Tab and keys without an entry do nothing.
    ui.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    ui.Key(Qt::Key_K, Qt::ControlModifier);
    ui.Key(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(spy.Total(), 0);
    // The menu shows Ctrl+P for Print: the key prints.
    ui.Key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(spy.Count(cmd::FilePrint), 1);
    // Tab hides the panels; Alt+P would show them.
    ui.Key(Qt::Key_Tab);
    EXPECT_EQ(spy.Count(cmd::HidePanels), 1);
}

TEST_F(KeyboardE2E, RealPanelKeysAndShiftLetters) {
    ui.Key(Qt::Key_Tab);
    EXPECT_TRUE(ui.ToolBox()->isHidden());
    EXPECT_TRUE(ui.Frame()->LayerPanel()->isHidden());
    ui.Key(Qt::Key_P, Qt::AltModifier);
    EXPECT_FALSE(ui.ToolBox()->isHidden());
    EXPECT_FALSE(ui.Frame()->NavigatorPanel()->isHidden());
    // Shift with a tool letter selects the tool as the letter alone does.
    ui.Key(Qt::Key_M, Qt::ShiftModifier);
    EXPECT_EQ(ui.Tools().ToolCode(), 25);
    // Shift+R opens the recent files, as the File menu shows; without any it does nothing.
    ui.Key(Qt::Key_R, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ui.App()->DocManager()->AddToRecentFiles("/nowhere/a.tif");
    ui.Key(Qt::Key_R, Qt::ShiftModifier);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(qobject_cast<QMenu*>(popup)->actions().first()->text().endsWith("/nowhere/a.tif"));
    popup->close();
}

// Shift+D (Settings > Clear history) asks first; the answer OK empties the history, which then
// leaves the command grey. The document keeps its pixels.
TEST_F(KeyboardE2E, ShiftDClearsTheHistoryAfterAskingAndGreysTheCommand) {
    ASSERT_TRUE(ui.NewDocument(64, 48));
    const QStringList fresh = ui.History(); // the document's first entry
    ASSERT_TRUE(ui.Run(cmd::Negative));
    ASSERT_TRUE(ui.Run(cmd::Negative));
    ASSERT_EQ(ui.History().size(), fresh.size() + 2);
    ASSERT_TRUE(ui.Run(cmd::EditUndo)); // one step waiting for redo is cleared as well
    const QImage shown = ui.GrabView();
    ui.ClearMessages();
    ui.Key(Qt::Key_D, Qt::ShiftModifier);
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_EQ(ui.Messages().first(), GetQString(92));
    EXPECT_EQ(ui.History(), fresh);
    EXPECT_FALSE(ui.Document()->UndoHistory().CanUndo());
    EXPECT_FALSE(ui.Document()->UndoHistory().CanRedo());
    EXPECT_EQ(ui.GrabView(), shown);
    // Nothing left to clear: the key asks nothing.
    ui.ClearMessages();
    ui.Key(Qt::Key_D, Qt::ShiftModifier);
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST_F(KeyboardE2E, NothingFiresWhileATextFieldOrTextEntryHasTheKeys) {
    StubShortcutCommands();
    CommandSpy spy(ui.Commands());
    auto* edit = new QLineEdit(ui.Frame()->statusBar());
    ui.Frame()->statusBar()->addWidget(edit);
    edit->show();
    edit->setFocus();
    MainWindowDriver::Settle();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // Letters, also with Shift, are typed into the field.
    ui.Key(Qt::Key_M);
    ui.Key(Qt::Key_U, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "mU");
    for (const tools::Shortcut& s : tools::Shortcuts())
        ui.Key(s.key, ModifiersOf(s.set));
    // Alt with a menu's access letter opens that menu, as in any text field.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    EXPECT_EQ(spy.Total(), 0);
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
    delete edit;
    ui.Frame()->activateWindow();
    MainWindowDriver::Settle();

    // A view's in-place text entry takes the letters too.
    ui.Tools().SetTextEntryActive(true);
    ui.Key(Qt::Key_M);
    ui.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
    EXPECT_EQ(spy.Total(), 0);
    ui.Tools().SetTextEntryActive(false);
    ui.Key(Qt::Key_M);
    EXPECT_EQ(ui.Tools().ToolCode(), 25);
}

TEST_F(KeyboardE2E, BadInputChangesNothing) {
    CommandSpy spy(ui.Commands());
    // Unknown and odd key codes, with and without modifiers, and no document open.
    for (int key : {int(Qt::Key_unknown), int(Qt::Key_F13), int(Qt::Key_Launch0), 0x01000FFF, int(Qt::Key_BracketLeft),
                    int(Qt::Key_AsciiTilde), int(Qt::Key_Dead_Grave)}) {
        for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier),
                                        Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::AltModifier)})
            ui.Key(key, m);
    }
    EXPECT_EQ(spy.Total(), 0);
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
    // Commands that need a document are disabled without one: the keys do nothing.
    for (int key : {Qt::Key_Z, Qt::Key_S, Qt::Key_C, Qt::Key_V, Qt::Key_R, Qt::Key_T, Qt::Key_W, Qt::Key_P, Qt::Key_Minus})
        ui.Key(key, Qt::ControlModifier);
    for (int key : {Qt::Key_Z, Qt::Key_I, Qt::Key_S, Qt::Key_A})
        ui.Key(key, Qt::ShiftModifier);
    EXPECT_EQ(spy.Total(), 0);
    EXPECT_TRUE(ui.Messages().isEmpty());

    // Keys while a modal window is open reach only that window.
    StubShortcutCommands();
    ui.ToolBox()->ResetButtons();
    QDialog modal(ui.Frame());
    bool ranInside = false;
    QTimer::singleShot(0, &modal, [&] {
        ui.Key(Qt::Key_Z, Qt::ControlModifier, &modal);
        ui.Key(Qt::Key_M, Qt::NoModifier, &modal);
        ui.Key(Qt::Key_F1, Qt::NoModifier, &modal);
        ui.Key(Qt::Key_Tab, Qt::NoModifier, ui.Frame());
        ranInside = true;
        modal.reject();
    });
    modal.exec();
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(spy.Total(), 0);
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
    EXPECT_FALSE(ui.ToolBox()->isHidden());
}

TEST_F(KeyboardE2E, F1OpensTheProgramsHelpAlsoWithModifiers) {
    QList<QUrl> opened;
    auto old = CMainFrame::SetUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    ASSERT_TRUE(QFileInfo(CMainFrame::HelpFilePath()).isFile()) << CMainFrame::HelpFilePath().toStdString();
    ui.Key(Qt::Key_F1);
    ui.Key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    ui.Run(cmd::OnlineHelp);
    EXPECT_EQ(opened.size(), 3);
    for (const QUrl& u : opened)
        EXPECT_EQ(u, QUrl::fromLocalFile(CMainFrame::HelpFilePath()));
    EXPECT_TRUE(ui.Messages().isEmpty());
    // The pages describe the program's menus, tools, keys and panels.
    const QDir help = QFileInfo(CMainFrame::HelpFilePath()).dir();
    for (const char* page : {"index.html", "menus.html", "tools.html", "keys.html", "panels.html"})
        EXPECT_TRUE(help.exists(page)) << page;
    CMainFrame::SetUrlOpener(std::move(old));
}

TEST_F(KeyboardE2E, MenuPromptsShowInTheStatusBarAndClear) {
    ASSERT_NE(ui.NewDocument(64, 48), nullptr);
    QMenu* file = ui.Frame()->MenuBarMenus(129).first();
    QAction* open = ui.Commands()->Action(cmd::FileOpen);
    emit file->hovered(open);
    EXPECT_EQ(ui.StatusText(), GetQString(483));
    EXPECT_TRUE(ui.StatusText().contains("\\n")) << "shown as the table holds it";
    // An item without a prompt shows nothing, not the last text.
    emit file->hovered(ui.Commands()->Action(cmd::LoadNewLayer));
    EXPECT_EQ(ui.StatusText(), QString());
    emit file->hovered(ui.Commands()->Action(cmd::FileSave));
    EXPECT_EQ(ui.StatusText(), GetQString(485));
    emit file->aboutToHide();
    EXPECT_EQ(ui.StatusText(), QString());
    // Prompts come in the language of the run.
    ui.Stop();
    ASSERT_TRUE(ui.Start(0));
    emit ui.Frame()->MenuBarMenus(128).first()->hovered(ui.Commands()->Action(cmd::FileNew));
    EXPECT_EQ(ui.StatusText(), GetQString(482));
    EXPECT_TRUE(ui.StatusText().startsWith(QString::fromUtf16(u"建立新文档")));
}

TEST_F(KeyboardE2E, CtrlQAsksToSaveLikeExit) {
    CTessaronDoc* doc = ui.NewDocument(40, 30);
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag(true);
    int asked = 0;
    auto old = CTessaronDoc::SetCloseQuestion([&](const CTessaronDoc&) {
        ++asked;
        return CTessaronDoc::CloseAnswer::Cancel;
    });
    ui.Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ui.Frame()->isVisible()) << "cancelled: the program goes on";
    EXPECT_EQ(ui.Document(), doc);
    CTessaronDoc::SetCloseQuestion(std::move(old));
}

TEST_F(KeyboardE2E, MenuAccessKeysStillOpenMenusWithoutAnEntry) {
    // Alt+F has no shortcut entry: the key is left to the menu bar.
    CommandSpy spy(ui.Commands());
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : ui.Frame();
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F, Qt::AltModifier);
    override.ignore();
    QApplication::sendEvent(target, &override);
    EXPECT_FALSE(override.isAccepted());
    QKeyEvent own(QEvent::ShortcutOverride, Qt::Key_P, Qt::AltModifier);
    own.ignore();
    QApplication::sendEvent(target, &own);
    EXPECT_TRUE(own.isAccepted());
    EXPECT_EQ(spy.Total(), 0) << "an override runs nothing by itself";
}

} // namespace

namespace {

// Counts the mouse presses a widget receives and the modifiers they carry.
class PressCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) {
            ++presses;
            modifiers = static_cast<QMouseEvent*>(e)->modifiers();
        }
        return false;
    }
    int presses = 0;
    Qt::KeyboardModifiers modifiers;
};

TEST_F(KeyboardE2E, CtrlClickWithTheCloneStampReachesTheViewAsOnePress) {
    ASSERT_NE(ui.NewDocument(100, 80), nullptr);
    ASSERT_TRUE(ui.SelectVariant(5));
    ASSERT_EQ(ui.Tools().ToolCode(), tools::CloneStamp);
    PressCounter counter;
    ui.ViewWidget()->installEventFilter(&counter);
    CommandSpy spy(ui.Commands());
    // Ctrl goes down (a key press with Ctrl), then the click.
    ui.KeyPress(Qt::Key_Control, Qt::ControlModifier);
    ui.Click(ui.ImageToWindow(QPointF(20, 20)), Qt::LeftButton, Qt::ControlModifier);
    ui.KeyRelease(Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(counter.modifiers, Qt::ControlModifier);
    EXPECT_EQ(spy.Total(), 0);
    ui.ViewWidget()->removeEventFilter(&counter);

    // Down the view's input chain, the paint-stroke stage gets it once as a left press with Ctrl.
    struct Receiver : IViewInputHandler {
        bool OnViewInput(const ViewInputEvent& e) override {
            if (e.type == ViewInputEvent::Type::Press)
                presses.append(e);
            return false;
        }
        QList<ViewInputEvent> presses;
    } paint;
    CTessaronView* view = ui.View();
    IViewInputHandler* old = view->InputChain().Handler(ViewInputStage::PaintDriver);
    view->SetInputHandler(ViewInputStage::PaintDriver, &paint);
    ui.KeyPress(Qt::Key_Control, Qt::ControlModifier);
    ui.Click(ui.ImageToWindow(QPointF(20, 20)), Qt::LeftButton, Qt::ControlModifier);
    ui.KeyRelease(Qt::Key_Control, Qt::NoModifier);
    view->SetInputHandler(ViewInputStage::PaintDriver, old);
    ASSERT_EQ(paint.presses.size(), 1);
    EXPECT_EQ(paint.presses[0].button, Qt::LeftButton);
    EXPECT_TRUE(paint.presses[0].Ctrl());
    EXPECT_EQ(paint.presses[0].ImagePixel(), QPoint(20, 20));
}

} // namespace

namespace {

// The shortcut table of the program's keyboard, with the command numbers written
// out: a wrong entry in the program's own table cannot pass here.
struct KeyTableRow {
    Qt::KeyboardModifiers mods;
    int key;
    int command;
};
constexpr Qt::KeyboardModifiers kCS = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAS = Qt::AltModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCA = Qt::ControlModifier | Qt::AltModifier;
constexpr Qt::KeyboardModifiers kS = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kC = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kA = Qt::AltModifier;
const KeyTableRow kKeyTableRows[] = {
    {kCS, Qt::Key_I, 32876}, {kCS, Qt::Key_P, 57606}, {kCS, Qt::Key_S, 57604},
    {kAS, Qt::Key_A, 32860}, {kAS, Qt::Key_I, 32862}, {kAS, Qt::Key_P, 32825}, {kAS, Qt::Key_R, 32826},
    {kCA, Qt::Key_I, 32857}, {kCA, Qt::Key_S, 32868},
    {kS, Qt::Key_A, 32842}, {kS, Qt::Key_C, 32837}, {kS, Qt::Key_D, 32867}, {kS, Qt::Key_E, 32836},
    {kS, Qt::Key_H, 32835}, {kS, Qt::Key_I, 32828}, {kS, Qt::Key_L, 32838}, {kS, Qt::Key_N, 32840},
    {kS, Qt::Key_O, 32839}, {kS, Qt::Key_P, 57609}, {kS, Qt::Key_Q, 32841}, {kS, Qt::Key_S, 32834},
    {kS, Qt::Key_Z, 57644},
    {kC, Qt::Key_A, 32886}, {kC, Qt::Key_C, 57634}, {kC, Qt::Key_E, 32875}, {kC, Qt::Key_G, 32888},
    {kC, Qt::Key_I, 32874}, {kC, Qt::Key_L, 32859}, {kC, Qt::Key_N, 57600}, {kC, Qt::Key_O, 57601},
    {kC, Qt::Key_R, 32885}, {kC, Qt::Key_S, 57603}, {kC, Qt::Key_T, 32830}, {kC, Qt::Key_V, 57637},
    {kC, Qt::Key_Z, 57643},
    {kA, Qt::Key_A, 57664}, {kA, Qt::Key_C, 32889}, {kA, Qt::Key_D, 32832}, {kA, Qt::Key_I, 57649},
    {kA, Qt::Key_M, 32861}, {kA, Qt::Key_O, 32873}, {kA, Qt::Key_P, 32824}, {kA, Qt::Key_U, 57650},
    {kA, Qt::Key_V, 32831},
    {Qt::NoModifier, Qt::Key_Tab, 32825},
    // Kept changes of this program: Ctrl+P prints as the File menu shows (not a zoom), Ctrl+Q
    // asks as File > Exit does, Ctrl+U runs the undo-file folder command; "+" and "-" zoom the
    // way they read.
};

TEST_F(KeyboardE2E, ShortcutsRunTheCommandsOfTheKeyTableAndNoToolLetter) {
    for (const KeyTableRow& s : kKeyTableRows)
        ui.Commands()->Register(s.command, [] {});
    CommandSpy spy(ui.Commands());
    ASSERT_TRUE(ui.SelectVariant(7)); // the brush: a letter seen as a tool letter would change it
    for (const KeyTableRow& s : kKeyTableRows) {
        SCOPED_TRACE(QString("key %1 mods %2").arg(s.key).arg(int(s.mods)).toStdString());
        EXPECT_EQ(tools::ShortcutCommand(s.mods, s.key), s.command);
        spy.Clear();
        ui.Key(s.key, s.mods);
        EXPECT_EQ(spy.Count(s.command), 1);
        EXPECT_EQ(spy.Total(), 1);
        EXPECT_EQ(ui.ToolBox()->CurrentVariant(), 7) << "the key also chose a tool";
    }
}

TEST_F(KeyboardE2E, ShiftZRedoesWithoutChoosingTheZoomTool) {
    CTessaronDoc* doc = ui.NewDocument(120, 80, true);
    ASSERT_NE(doc, nullptr);
    // A step to redo: a negative, undone.
    ASSERT_TRUE(ui.Run(cmd::Negative));
    const int done = ui.HistoryPosition();
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ASSERT_TRUE(ui.SelectVariant(7));
    CommandSpy spy(ui.Commands());
    ui.Key(Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(spy.Count(cmd::EditRedo), 1);
    EXPECT_EQ(ui.HistoryPosition(), done);
    EXPECT_EQ(ui.ToolBox()->CurrentVariant(), 7);
    // Z alone still chooses the zoom tool: the variant its button shows (32 or 33).
    const int shown = ui.ToolBox()->ButtonOfVariant(33)->ShownVariant();
    ui.Key(Qt::Key_Z);
    EXPECT_EQ(ui.ToolBox()->CurrentVariant(), shown == 32 ? 32 : 33);
}

// The tool letter table: the variant each letter chooses, given the variant its group's
// button shows (-1: the letter's group has no condition).
TEST_F(KeyboardE2E, ToolLettersChooseTheVariantsOfTheLetterTable) {
    const struct {
        int key;
        int variant;
    } fixed[] = {{Qt::Key_B, 7}, {Qt::Key_C, 34}, {Qt::Key_E, 8}, {Qt::Key_G, 9}, {Qt::Key_H, 35},
                 {Qt::Key_I, 31}, {Qt::Key_J, 3}, {Qt::Key_L, 4}, {Qt::Key_T, 18}, {Qt::Key_V, 2}};
    for (const auto& f : fixed) {
        ui.Key(f.key);
        EXPECT_EQ(ui.ToolBox()->CurrentVariant(), f.variant) << f.key;
    }
    // Group letters: the variant the button shows when it is one of the letter's own, else the
    // letter's default.
    const struct {
        int key;
        QList<int> kept; // shown variants the letter keeps
        int otherwise;
    } groups[] = {{Qt::Key_A, {16}, 17}, {Qt::Key_O, {13, 14}, 15}, {Qt::Key_P, {}, 19}, // no flyout shows 20
                  {Qt::Key_R, {11}, 12}, {Qt::Key_S, {5}, 6},       {Qt::Key_Z, {32}, 33}};
    for (const auto& g : groups) {
        CToolButton* button = ui.ToolBox()->ButtonOfVariant(g.otherwise);
        ASSERT_NE(button, nullptr) << g.key;
        const int shown = button->ShownVariant();
        ui.Key(g.key);
        EXPECT_EQ(ui.ToolBox()->CurrentVariant(), g.kept.contains(shown) ? shown : g.otherwise) << g.key;
        // Every variant of the letter's own, once shown, is the one the letter keeps.
        for (int v : g.kept) {
            ASSERT_TRUE(ui.SelectVariant(v)) << v;
            ASSERT_TRUE(ui.SelectVariant(2));
            ui.Key(g.key);
            EXPECT_EQ(ui.ToolBox()->CurrentVariant(), v) << g.key;
        }
    }
    // M: the marquee variant 1 unless the button shows 0.
    ASSERT_TRUE(ui.SelectVariant(0));
    ASSERT_TRUE(ui.SelectVariant(2));
    ui.Key(Qt::Key_M);
    EXPECT_EQ(ui.ToolBox()->CurrentVariant(), 0);
    ASSERT_TRUE(ui.SelectVariant(1));
    ASSERT_TRUE(ui.SelectVariant(2));
    ui.Key(Qt::Key_M);
    EXPECT_EQ(ui.ToolBox()->CurrentVariant(), 1);
    // Letters without a tool choose nothing.
    for (int key : {Qt::Key_D, Qt::Key_F, Qt::Key_K, Qt::Key_N, Qt::Key_Q, Qt::Key_W, Qt::Key_X, Qt::Key_Y}) {
        ui.Key(key);
        EXPECT_EQ(ui.ToolBox()->CurrentVariant(), 1) << key;
    }
}

TEST_F(KeyboardE2E, F6MovesToTheNextDocumentWindow) {
    ASSERT_NE(ui.NewDocument(120, 80, true), nullptr);
    ASSERT_NE(ui.NewDocument(100, 60, true), nullptr);
    QMdiArea* area = ui.Frame()->MdiArea();
    ASSERT_EQ(area->subWindowList().size(), 2);
    QMdiSubWindow* before = area->activeSubWindow();
    ASSERT_NE(before, nullptr);
    ui.Key(Qt::Key_F6);
    ui.Settle();
    QMdiSubWindow* after = area->activeSubWindow();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    ui.Key(Qt::Key_F6);
    ui.Settle();
    EXPECT_EQ(area->activeSubWindow(), before);
}

} // namespace

namespace {

// Alt+O opens the measurement parameters; their Help button shows the measuring page of the
// program's help, at the part on using the measurement.
TEST_F(KeyboardE2E, MeasurementParametersHelpOpensTheMeasuringPage) {
    ASSERT_NE(ui.NewDocument(120, 80, true), nullptr);
    QList<QUrl> shown;
    auto oldOpener = CMeasureParamDlg::SetHelpOpener([&](const QUrl& url) {
        shown.append(url);
        return true;
    });
    bool opened = false;
    CMeasureParamDlg::SetRunHook([&](CMeasureParamDlg& dlg) {
        opened = true;
        QPushButton* help = dlg.HelpButton();
        EXPECT_NE(help, nullptr);
        if (!help) return false;
        EXPECT_EQ(help->text(), GetQString(305));
        help->click();
        return false;
    });
    ui.Key(Qt::Key_O, Qt::AltModifier);
    CMeasureParamDlg::SetRunHook({});
    CMeasureParamDlg::SetHelpOpener(std::move(oldOpener));
    ASSERT_TRUE(opened);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].fragment(), "use");
    QFile page(shown[0].toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << shown[0].toLocalFile().toStdString();
    EXPECT_TRUE(page.readAll().contains("id=\"use\""));
    EXPECT_TRUE(ui.Messages().isEmpty());
}

} // namespace
