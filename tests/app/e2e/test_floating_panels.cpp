// The three floating panels of the running program: frameless tool windows of the main window
// with their own caption strip, roll-up and close buttons, the Window menu's checks following
// what is shown, and the panels' tab strips.
#include "MainWindowDriver.h"

#include "CChannelPage.h"
#include "CMyTabCtrl.h"
#include "CPanelPages.h"
#include "CParamDlg.h"
#include "common/AppEnvironment.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "common/StringTable.h"
#include "document/CTessaronDoc.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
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

namespace {

// The navigator panel's two tabs do not fit its strip in the tab font: the arrows come on, the
// second tab scrolls into view when chosen, and its tip gives its whole label.
TEST(FloatingPanelsE2E, CoordinateTabIsReachableWhole) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CMyTabCtrl* tabs = ui.Frame()->NavigatorPanel()->findChild<CMyTabCtrl*>();
    ASSERT_NE(tabs, nullptr);
    CMyTabBar* bar = tabs->Bar();
    EXPECT_EQ(bar->font().pixelSize(), 14);
    EXPECT_EQ(bar->font().family(), GetQString(343));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->GetTipText(1), GetQString(115));
    EXPECT_EQ(tabs->GetTipText(2), QString());
    EXPECT_EQ(tabs->currentIndex(), 0);
    if (bar->TotalWidth() > tabs->width()) {
        ASSERT_NE(tabs->ArrowButton(CMyTabCtrl::ScrollRight), nullptr);
        EXPECT_TRUE(tabs->TabStyle() & CMyTabCtrl::ToolTips);
        EXPECT_TRUE(tabs->ArrowButton(CMyTabCtrl::ScrollRight)->isEnabled());
        EXPECT_FALSE(tabs->ArrowButton(CMyTabCtrl::ScrollLeft)->isEnabled());
    }
    // Chosen with a click on the part of it that shows, the tab is shown whole.
    const QRect r1 = bar->ItemRect(1);
    const int visibleRight = bar->LeftMargin() + bar->VisibleWidth();
    ui.Click(QPoint(std::min(r1.right(), visibleRight - 1) - 2, bar->StripHeight() / 2), Qt::LeftButton,
             Qt::NoModifier, bar);
    ASSERT_EQ(tabs->currentIndex(), 1);
    EXPECT_GE(bar->ItemRect(1).left(), bar->LeftMargin());
    // Whole, unless the tab alone is wider than the strip: then its beginning shows.
    if (bar->TabWidth(1) <= bar->VisibleWidth())
        EXPECT_LE(bar->ItemRect(1).right() + 1, bar->LeftMargin() + bar->VisibleWidth());
    else
        EXPECT_EQ(bar->ItemRect(1).left(), bar->LeftMargin());
    // Back to the first tab: it scrolls back into view.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(bar->ScrollOffset(), 0);
}

// The optional parts on a control of its own: the four buttons scroll the row, the tips show the
// tip texts, and the scroll bar follows the page.
TEST(FloatingPanelsE2E, TabControlOptionalParts) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    QWidget host;
    host.resize(160, 120);
    auto* tabs = new CMyTabCtrl(&host);
    tabs->setGeometry(0, 0, 160, 120);
    // Without style bits there are no buttons, no scroll bar and the tabs start at the left.
    for (const char* label : {"First page", "Second page", "Third page", "Fourth"})
        tabs->addTab(new QLabel(QString::fromLatin1(label)), QString::fromLatin1(label));
    auto* area = new QScrollArea;
    auto* wide = new QLabel(QStringLiteral("wide"));
    wide->setFixedSize(600, 40);
    area->setWidget(wide);
    tabs->addTab(area, QStringLiteral("Fifth"));
    host.show();
    e2e::MainWindowDriver::Settle();
    CMyTabBar* bar = tabs->Bar();
    EXPECT_EQ(tabs->ArrowButton(CMyTabCtrl::ScrollLeft), nullptr);
    EXPECT_EQ(tabs->PageScroll(), nullptr);
    EXPECT_EQ(bar->LeftMargin(), 0);
    // The last inserted tab is selected and scrolled into view.
    EXPECT_EQ(tabs->currentIndex(), 4);
    EXPECT_GT(bar->ScrollOffset(), 0);
    EXPECT_LE(bar->ItemRect(4).right() + 1, bar->VisibleWidth());

    tabs->SetTabStyle(CMyTabCtrl::HomeEndButtons | CMyTabCtrl::ToolTips | CMyTabCtrl::PageScrollBar);
    e2e::MainWindowDriver::Settle();
    EXPECT_TRUE(tabs->TabStyle() & CMyTabCtrl::ArrowButtons); // home and end bring the arrows
    for (int b : {CMyTabCtrl::ScrollLeft, CMyTabCtrl::ScrollRight, CMyTabCtrl::Home, CMyTabCtrl::End})
        ASSERT_NE(tabs->ArrowButton(CMyTabCtrl::Button(b)), nullptr) << b;
    EXPECT_EQ(bar->LeftMargin(), 4 * bar->ButtonWidth());
    EXPECT_EQ(bar->VisibleWidth(), tabs->width() * 6 / 10 - bar->LeftMargin());

    tabs->ArrowButton(CMyTabCtrl::Home)->click();
    EXPECT_EQ(bar->ScrollOffset(), 0);
    EXPECT_FALSE(tabs->ArrowButton(CMyTabCtrl::ScrollLeft)->isEnabled());
    EXPECT_FALSE(tabs->ArrowButton(CMyTabCtrl::Home)->isEnabled());
    // One tab to the right: the row starts at the second tab.
    tabs->ArrowButton(CMyTabCtrl::ScrollRight)->click();
    EXPECT_EQ(bar->ScrollOffset(), bar->TabWidth(0) - bar->Overlap());
    EXPECT_EQ(bar->ItemRect(1).left(), bar->LeftMargin());
    tabs->ArrowButton(CMyTabCtrl::ScrollLeft)->click();
    EXPECT_EQ(bar->ScrollOffset(), 0);
    tabs->ArrowButton(CMyTabCtrl::End)->click();
    EXPECT_EQ(bar->ScrollOffset(), bar->TotalWidth() - bar->VisibleWidth());
    EXPECT_FALSE(tabs->ArrowButton(CMyTabCtrl::End)->isEnabled());
    // Clicks on the buttons never choose a tab.
    EXPECT_EQ(bar->HitTest(QPoint(1, 5)), -1);

    // Tips: the label until set; out of range nothing.
    EXPECT_EQ(tabs->GetTipText(0), "First page");
    tabs->SetTipText(0, QStringLiteral("The first"));
    EXPECT_EQ(tabs->GetTipText(0), "The first");
    tabs->SetTipText(9, QStringLiteral("none"));
    EXPECT_EQ(tabs->GetTipText(9), QString());

    // The scroll bar mirrors the selected page's horizontal scroll bar, both ways.
    QScrollBar* s = tabs->PageScroll();
    ASSERT_NE(s, nullptr);
    tabs->setCurrentIndex(4);
    e2e::MainWindowDriver::Settle();
    EXPECT_EQ(s->maximum(), area->horizontalScrollBar()->maximum());
    EXPECT_GT(s->maximum(), 0);
    area->horizontalScrollBar()->setValue(30);
    EXPECT_EQ(s->value(), 30);
    s->setValue(50);
    EXPECT_EQ(area->horizontalScrollBar()->value(), 50);
    EXPECT_GE(s->geometry().left(), tabs->width() * 6 / 10);

    // Without the style bits the parts go again.
    tabs->SetTabStyle(0);
    EXPECT_EQ(tabs->ArrowButton(CMyTabCtrl::End), nullptr);
    EXPECT_EQ(tabs->PageScroll(), nullptr);
    EXPECT_EQ(bar->LeftMargin(), 0);
}

} // namespace

namespace {

// The fourth panel, which the program keeps ready without showing: its channel page lists the
// channels of the active image layer.
TEST(FloatingPanelsE2E, ChannelPanelListsTheChannelsOfTheActiveImage) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CParamDlgChild4 panel(ui.Frame());
    CChannelListBox* list = panel.ChannelPage()->List();
    ASSERT_NE(list, nullptr);
    CMyTabCtrl* tabs = panel.widget()->findChild<CMyTabCtrl*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->widget(0), panel.ChannelPage());
    EXPECT_TRUE(panel.SetExpanded(false));
    EXPECT_TRUE(panel.SetExpanded(true));
    list->Fill(nullptr);
    EXPECT_EQ(list->count(), 0);
    CTessaronDoc* doc = ui.NewDocument(40, 30, true);
    ASSERT_NE(doc, nullptr);
    list->Fill(doc);
    const int channels = doc->GetImageManager().GetActiveImageLayer()->GetRasterImage(0)->GetChannelCount();
    ASSERT_EQ(list->count(), channels == 3 ? 4 : channels);
    if (channels == 3) EXPECT_EQ(list->item(0)->text(), "RGB");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(CChannelListBox::ChannelNames(0), QStringList());
    EXPECT_EQ(CChannelListBox::ChannelNames(1).size(), 1);
    EXPECT_EQ(CChannelListBox::ChannelNames(3).size(), 4);
    EXPECT_EQ(CChannelListBox::ChannelNames(5).size(), 5);
}

} // namespace
