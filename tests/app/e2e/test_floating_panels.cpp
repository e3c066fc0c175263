// The three floating panels of the running program: frameless tool windows of the main window
// with their own caption strip, roll-up and close buttons, the Window menu's checks following
// what is shown, and the panels' tab strips.
#include "MainWindowDriver.h"

#include "CMyTabCtrl.h"
#include "CPanelPages.h"
#include "CParamDlg.h"
#include "common/AppEnvironment.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"

#include <QAction>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class FloatingPanels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui.Start()); }
    QList<CParamDlg*> Panels() const {
        return {ui.Frame()->NavigatorPanel(), ui.Frame()->HistoryPanel(), ui.Frame()->LayerPanel()};
    }
    static constexpr int kToggles[3] = {cmd::ToggleNavigatorPanel, cmd::ToggleHistoryPanel, cmd::ToggleLayerPanel};
    bool Checked(int id) {
        ui.Commands()->RefreshStates();
        return ui.Commands()->Action(id)->isChecked();
    }
    e2e::MainWindowDriver ui;
};

CMyTabCtrl* TabsOf(CParamDlg* panel) {
    return panel->widget()->findChild<CMyTabCtrl*>();
}

} // namespace

TEST_F(FloatingPanels, AreFramelessToolWindowsAboveTheMainWindowAndTheMenuChecksWhatIsShown) {
    const QRect screen = ui.Frame()->screen()->geometry();
    for (int i = 0; i < 3; ++i) {
        CParamDlg* panel = Panels()[i];
        SCOPED_TRACE(panel->objectName().toStdString());
        EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
        EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
        ASSERT_TRUE(panel->windowHandle());
        EXPECT_EQ(panel->windowHandle()->transientParent(), ui.Frame()->windowHandle());
        // Shown at the start, on the main window's screen, and checked in the Window menu.
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(screen.contains(panel->geometry().topLeft()));
        EXPECT_EQ(panel->geometry(), ui.Frame()->PanelResetPlace(i));
        EXPECT_TRUE(Checked(kToggles[i]));
    }
    // The close button hides a panel and its check goes; the menu toggle shows it again.
    CParamDlg* layers = ui.Frame()->LayerPanel();
    ui.Click(layers->CloseButton()->rect().center(), Qt::LeftButton, Qt::NoModifier, layers->CloseButton());
    EXPECT_FALSE(layers->isVisible());
    EXPECT_FALSE(Checked(cmd::ToggleLayerPanel));
    EXPECT_TRUE(Checked(cmd::ToggleHistoryPanel));
    ASSERT_TRUE(ui.Run(cmd::ToggleLayerPanel));
    EXPECT_TRUE(layers->isVisible());
    EXPECT_TRUE(Checked(cmd::ToggleLayerPanel));
    // Hide panels clears every check, Show panels brings them back.
    ASSERT_TRUE(ui.Run(cmd::HidePanels));
    for (int id : kToggles)
        EXPECT_FALSE(Checked(id)) << id;
    ASSERT_TRUE(ui.Run(cmd::ShowPanels));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Panels()[i]->isVisible());
        EXPECT_TRUE(Checked(kToggles[i]));
    }
}

TEST_F(FloatingPanels, EscHidesEnterDoesNothingAndTheStripDragsThePanel) {
    CParamDlg* history = ui.Frame()->HistoryPanel();
    ui.Key(Qt::Key_Return, Qt::NoModifier, history);
    EXPECT_TRUE(history->isVisible());
    ui.Key(Qt::Key_Escape, Qt::NoModifier, history);
    EXPECT_FALSE(history->isVisible());
    EXPECT_FALSE(Checked(cmd::ToggleHistoryPanel));
    ASSERT_TRUE(ui.Run(cmd::ToggleHistoryPanel));

    // Pressing on the caption strip and moving drags the panel by as much as the mouse moved.
    const QPoint start = history->pos();
    ui.Press({30, 5}, Qt::LeftButton, Qt::NoModifier, history);
    ui.Move({10, 45}, Qt::NoModifier, history);
    ui.Release({10, 45}, Qt::LeftButton, Qt::NoModifier, history);
    EXPECT_EQ(history->pos(), start + QPoint(-20, 40));
    // Below the strip a press moves nothing.
    const QPoint moved = history->pos();
    ui.Press({30, history->height() - 2}, Qt::LeftButton, Qt::NoModifier, history);
    ui.Move({60, history->height() + 20}, Qt::NoModifier, history);
    ui.Release({60, history->height() + 20}, Qt::LeftButton, Qt::NoModifier, history);
    EXPECT_EQ(history->pos(), moved);
}

TEST_F(FloatingPanels, RollUpKeepsTheStripAndTabsAndExpandsToTheSizeItHad) {
    for (CParamDlg* panel : Panels()) {
        SCOPED_TRACE(panel->objectName().toStdString());
        const QSize full = panel->size();
        const QPoint buttons[2] = {panel->RollUpButton()->pos(), panel->CloseButton()->pos()};
        EXPECT_TRUE(panel->SetExpanded(true)); // already expanded: nothing changes
        EXPECT_EQ(panel->size(), full);

        ui.Click(panel->RollUpButton()->rect().center(), Qt::LeftButton, Qt::NoModifier, panel->RollUpButton());
        EXPECT_FALSE(panel->IsExpanded());
        EXPECT_EQ(panel->size(), panel->RolledUpRect().size());
        EXPECT_LT(panel->height(), full.height());
        // The tab row stays visible; the place saved for the next start is the full one.
        CMyTabCtrl* tabs = TabsOf(panel);
        if (tabs) {
            EXPECT_LE(tabs->mapTo(panel, QPoint(0, tabs->Bar()->height())).y(), panel->height());
        }
        EXPECT_EQ(panel->ExpandedGeometry().size(), full);

        // Resized while rolled up, a double click on the strip still gives the size it had.
        panel->resize(panel->width() + 30, panel->height());
        ui.DoubleClick({20, 5}, Qt::LeftButton, Qt::NoModifier, panel);
        EXPECT_TRUE(panel->IsExpanded());
        EXPECT_EQ(panel->size(), full);
        EXPECT_EQ(panel->RollUpButton()->pos(), buttons[0]);
        EXPECT_EQ(panel->CloseButton()->pos(), buttons[1]);
    }
    // Reset panels expands a rolled-up panel.
    CParamDlg* layers = ui.Frame()->LayerPanel();
    ASSERT_TRUE(layers->SetExpanded(false));
    ASSERT_TRUE(ui.Run(cmd::ResetPanels));
    EXPECT_TRUE(layers->IsExpanded());
    EXPECT_EQ(layers->geometry(), ui.Frame()->PanelResetPlace(2));
}

TEST_F(FloatingPanels, PlacesComeBackAtTheNextStartAndOffScreenOnesReturnToTheMainScreen) {
    CParamDlg* layers = ui.Frame()->LayerPanel();
    CParamDlg* nav = ui.Frame()->NavigatorPanel();
    layers->move(60, 90);
    layers->SetExpanded(false); // rolled up: the full size is kept
    nav->move(-9000, 40);        // off every screen
    const QSize full = ui.Frame()->PanelResetPlace(2).size();
    ASSERT_TRUE(ui.Run(cmd::AppExit)); // closing the frame writes the places
    ui.Stop();
    QMap<QString, QVariant> places;
    {
        std::unique_ptr<QSettings> profile = appenv::OpenProfile();
        profile->beginGroup(QStringLiteral("Panels"));
        for (const QString& key : profile->childKeys())
            places[key] = profile->value(key);
    }
    ASSERT_EQ(places.size(), 3);
    // The next start (the driver starts from a fresh profile: the places are put back).
    ASSERT_TRUE(ui.Start());
    {
        std::unique_ptr<QSettings> profile = appenv::OpenProfile();
        for (auto it = places.cbegin(); it != places.cend(); ++it)
            profile->setValue(QStringLiteral("Panels/") + it.key(), it.value());
    }
    ui.Frame()->RestorePanelPlaces();
    layers = ui.Frame()->LayerPanel();
    nav = ui.Frame()->NavigatorPanel();
    EXPECT_EQ(layers->geometry(), QRect(QPoint(60, 90), full));
    EXPECT_TRUE(layers->IsExpanded());
    EXPECT_EQ(nav->geometry(), ui.Frame()->PanelResetPlace(0));
    EXPECT_TRUE(ui.Frame()->screen()->geometry().contains(nav->geometry().topLeft()));
}

TEST_F(FloatingPanels, TabControlSelectsInsertedTabsReportsStripClicksAndCanBeHeld) {
    // The panels' own tabs: the first page shown.
    CMyTabCtrl* historyTabs = TabsOf(ui.Frame()->HistoryPanel());
    ASSERT_TRUE(historyTabs);
    EXPECT_EQ(historyTabs->currentIndex(), 0);
    EXPECT_EQ(historyTabs->tabText(0), QStringLiteral("History"));
    EXPECT_EQ(historyTabs->tabText(1), QStringLiteral("Color"));
    // The layer panel's opacity box sits right of its tab strip.
    CMyTabCtrl* layerTabs = TabsOf(ui.Frame()->LayerPanel());
    ASSERT_TRUE(layerTabs && layerTabs->cornerWidget(Qt::TopRightCorner));
    EXPECT_EQ(layerTabs->cornerWidget(Qt::TopRightCorner)->findChild<QSpinBox*>(QStringLiteral("OpacityBox")),
              ui.Frame()->LayerPage()->OpacityBox());

    QWidget host;
    host.resize(200, 140);
    CMyTabCtrl* tabs = new CMyTabCtrl(&host);
    tabs->setGeometry(0, 0, 200, 140);
    auto* page0 = new QLabel(QStringLiteral("zero"));
    auto* page1 = new QLabel(QStringLiteral("one"));
    EXPECT_EQ(tabs->addTab(page0, QStringLiteral("Navigate")), 0);
    EXPECT_EQ(tabs->addTab(page1, QStringLiteral("Coords")), 1);
    host.show();
    e2e::MainWindowDriver::Settle();
    // Inserting two tabs leaves the second selected.
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(page1->isVisible());
    EXPECT_FALSE(page0->isVisible());

    CMyTabBar* bar = tabs->Bar();
    const int overlap = bar->Overlap();
    EXPECT_EQ(bar->ItemRect(1).left(), bar->ItemRect(0).right() + 1 - overlap);
    EXPECT_EQ(bar->ItemRect(0).height(), bar->StripHeight());
    EXPECT_TRUE(bar->ItemRect(2).isEmpty());
    // What the bar reports as a tab's place is where it is drawn and hit (the next tab's
    // overlap excepted), so a click at its centre selects it.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bar->tabRect(i).left(), bar->ItemRect(i).left()) << i;
        EXPECT_EQ(bar->HitTest(bar->tabRect(i).center()), i) << i;
    }

    QSignalSpy changed(tabs, &QTabWidget::currentChanged);
    QSignalSpy strip(tabs, &CMyTabCtrl::stripClicked);
    QSignalSpy changing(tabs, &CMyTabCtrl::selectionChanging);
    // A click on the selected tab: no notification.
    ui.Click(bar->ItemRect(1).center(), Qt::LeftButton, Qt::NoModifier, bar);
    EXPECT_EQ(changing.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    // A click on tab 0: shows page 0, hides page 1.
    ui.Click(bar->ItemRect(0).center() - QPoint(overlap, 0), Qt::LeftButton, Qt::NoModifier, bar);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(changing.count(), 1);
    EXPECT_TRUE(page0->isVisible());
    EXPECT_FALSE(page1->isVisible());
    // A click right of the last tab is reported with its point.
    const QPoint right(bar->ItemRect(1).right() + 20, bar->StripHeight() / 2);
    ASSERT_LT(right.x(), tabs->width());
    ui.Click(right, Qt::LeftButton, Qt::NoModifier, tabs);
    ASSERT_EQ(strip.count(), 1);
    EXPECT_EQ(strip.at(0).at(0).toPoint(), right);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // A listener may hold the selection.
    QObject::connect(tabs, &CMyTabCtrl::selectionChanging, tabs, [](int, int, bool* cancel) { *cancel = true; });
    ui.Click(bar->ItemRect(1).center(), Qt::LeftButton, Qt::NoModifier, bar);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Resizing moves every page, shown or hidden, to the new page area.
    tabs->resize(180, 120);
    e2e::MainWindowDriver::Settle();
    EXPECT_EQ(page1->size(), page0->size());
    EXPECT_EQ(page0->width(), 180);
}
