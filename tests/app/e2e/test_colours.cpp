// The two colours as a user sets them: the Color page of the history-and-colour panel (a slider
// dragged, a value typed) and the tool box's swatch (swap, reset, the colour dialog), each
// followed by a stroke that paints with the colour set.
#include "MainWindowDriver.h"

#include "CColorBoxDlg.h"
#include "CColorPageDlg.h"
#include "CColorSlider.h"
#include "CParamDlg.h"
#include "CPanelPages.h"
#include "document/CTessaronDoc.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "input/ToolTable.h"

#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The colour of one pixel of the active layer's raster.
COLORREF PixelAt(CTessaronDoc* doc, int x, int y) {
    CRasterImage* img = doc->GetImageManager().GetBackRasterImageInActiveLayer();
    // Channels blue, green, red.
    uint8_t v[3] = {0, 0, 0};
    for (int c = 0; c < img->GetChannelCount() && c < 3; ++c)
        img->GetImgData(c)->GetLevelRect(0, PlxRect{x, y, x + 1, y + 1}, &v[c], 1);
    return PlxRGB(v[2], v[1], v[0]);
}

// Clicks the "Color" tab of the history-and-colour panel; the page shown.
CColorPageDlg* OpenColourPage(e2e::MainWindowDriver& ui) {
    CParamDlg* panel = ui.Frame()->HistoryPanel();
    auto* tabs = panel->findChild<QTabWidget*>();
    auto* page = panel->findChild<CColorPageDlg*>();
    if (!tabs || !page)
        return nullptr;
    QTabBar* bar = tabs->tabBar();
    const int index = tabs->indexOf(page);
    ui.Click(bar->tabRect(index).center(), Qt::LeftButton, Qt::NoModifier, bar);
    return tabs->currentWidget() == page ? page : nullptr;
}

// A pencil line from (20, y) to (120, y); the colour of its middle pixel.
COLORREF PencilLine(e2e::MainWindowDriver& ui, int y) {
    ui.Drag(ui.ImageToWindow({20, double(y)}), ui.ImageToWindow({120, double(y)}));
    return PixelAt(ui.Document(), 70, y);
}

} // namespace

TEST(Colours, PageSliderAndTypedValueColourTheNextStroke) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(200, 120);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(29));
    CColorPageDlg* page = OpenColourPage(ui);
    ASSERT_TRUE(page);

    // The red slider dragged from its middle past its right end: red 255.
    CColorSlider* red = page->Slider(0);
    ui.Press({57, 3}, Qt::LeftButton, Qt::NoModifier, red);
    ui.Move({90, 3}, Qt::NoModifier, red);
    ui.Move({300, 3}, Qt::NoModifier, red);
    ui.Release({300, 3}, Qt::LeftButton, Qt::NoModifier, red);
    EXPECT_EQ(page->Edit(0)->text(), QStringLiteral("255"));
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(255, 0, 0));
    EXPECT_EQ(PencilLine(ui, 30), PlxRGB(255, 0, 0));

    // 128 typed into the green box (its old text selected by a double click).
    QLineEdit* green = page->Edit(1);
    // (through the window, as the window system sends it, so that the click gives the focus)
    QTest::mouseDClick(green, Qt::LeftButton, Qt::NoModifier, green->rect().center());
    ASSERT_EQ(green->window()->focusWidget(), green);
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_8})
        ui.Key(key, Qt::NoModifier, green->window());
    EXPECT_EQ(green->text(), QStringLiteral("128"));
    EXPECT_EQ(PencilLine(ui, 60), PlxRGB(255, 128, 0));
    // The keys went to the box, not to the tool letters of the frame.
    EXPECT_EQ(ui.Tools().ToolCode(), 29);

    // A number above 255 is refused with a message and becomes 255.
    ui.Key(Qt::Key_9, Qt::NoModifier, green->window());
    EXPECT_EQ(ui.Messages().size(), 1);
    EXPECT_EQ(green->text(), QStringLiteral("255"));
    EXPECT_EQ(PencilLine(ui, 90), PlxRGB(255, 255, 0));
    // The earlier lines keep their colours.
    EXPECT_EQ(PixelAt(doc, 70, 30), PlxRGB(255, 0, 0));
    EXPECT_EQ(PixelAt(doc, 70, 60), PlxRGB(255, 128, 0));
}

TEST(Colours, SwatchSwapResetAndDialog) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(200, 120);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(29));
    CColorBoxDlg* swatch = ui.ToolBox()->ColourSwatch();
    CColorPageDlg* page = ui.Frame()->HistoryPanel()->findChild<CColorPageDlg*>();
    ASSERT_TRUE(page);

    // The colour dialog from the foreground square.
    auto old = colourdialog::SetChooser([](QWidget*, COLORREF, COLORREF* chosen) {
        *chosen = PlxRGB(0, 0, 200);
        return true;
    });
    ui.Click(swatch->ForeSquare().topLeft() + QPoint(4, 4), Qt::LeftButton, Qt::NoModifier, swatch);
    colourdialog::SetChooser(std::move(old));
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(0, 0, 200));
    EXPECT_EQ(page->Edit(2)->text(), QStringLiteral("200")) << "the page shows the new colour";
    EXPECT_EQ(PencilLine(ui, 20), PlxRGB(0, 0, 200));

    // Swap: the white background paints next; the page follows.
    CSwatchButton* swap = swatch->SwapButton();
    ui.Click(swap->rect().center(), Qt::LeftButton, Qt::NoModifier, swap);
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(255, 255, 255));
    EXPECT_EQ(ui.Tools().BackColor(), PlxRGB(0, 0, 200));
    EXPECT_EQ(page->GetForeColor(), PlxRGB(255, 255, 255));
    EXPECT_EQ(page->Edit(0)->text(), QStringLiteral("255"));
    // A white line across the blue one.
    ui.Drag(ui.ImageToWindow({70, 5}), ui.ImageToWindow({70, 40}));
    EXPECT_EQ(PixelAt(doc, 70, 20), PlxRGB(255, 255, 255));
    EXPECT_EQ(PixelAt(doc, 40, 20), PlxRGB(0, 0, 200));

    // Reset: black on white.
    CSwatchButton* reset = swatch->ResetButton();
    ui.Click(reset->rect().center(), Qt::LeftButton, Qt::NoModifier, reset);
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(0, 0, 0));
    EXPECT_EQ(ui.Tools().BackColor(), PlxRGB(255, 255, 255));
    EXPECT_EQ(page->GetBackColor(), PlxRGB(255, 255, 255));
    EXPECT_EQ(PencilLine(ui, 100), PlxRGB(0, 0, 0));
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST(Colours, GreyImageKeepsThePageGrey) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(200, 120);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.Run(cmd::ToGrey));
    ASSERT_EQ(doc->GetImageManager().GetBackRasterImageInActiveLayer()->m_nColorKind, CImage::kGrey);
    ASSERT_TRUE(ui.SelectTool(29));
    CColorPageDlg* page = OpenColourPage(ui);
    ASSERT_TRUE(page);

    // A typed green sets all three channels.
    QLineEdit* green = page->Edit(1);
    QTest::mouseDClick(green, Qt::LeftButton, Qt::NoModifier, green->rect().center());
    for (int key : {Qt::Key_2, Qt::Key_0, Qt::Key_0})
        ui.Key(key, Qt::NoModifier, green->window());
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(200, 200, 200));
    EXPECT_EQ(page->Edit(0)->text(), QStringLiteral("200"));
    EXPECT_EQ(page->Edit(2)->text(), QStringLiteral("200"));
    // A red picked in the colour dialog becomes its grey level.
    auto old = colourdialog::SetChooser([](QWidget*, COLORREF, COLORREF* chosen) {
        *chosen = PlxRGB(255, 0, 0);
        return true;
    });
    ui.Click(page->ForeSquare().center(), Qt::LeftButton, Qt::NoModifier, page);
    colourdialog::SetChooser(std::move(old));
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(76, 76, 76));
    // The slider drag on a grey layer: all three follow.
    ui.Press({107, 3}, Qt::LeftButton, Qt::NoModifier, page->Slider(2));
    ui.Release({107, 3}, Qt::LeftButton, Qt::NoModifier, page->Slider(2));
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(255, 255, 255));
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST(Colours, ClickOnAGreyLayersNameMakesTheColoursGrey) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_TRUE(doc);
    CLayerListBox* list = ui.Frame()->LayerPage()->List();
    ASSERT_GE(list->count(), 1);
    const QRect row = list->visualItemRect(list->item(0));
    const QPoint onName(row.left() + 60, row.center().y());
    ui.Tools().SetForeColor(PlxRGB(200, 10, 30));
    ui.Tools().SetBackColor(PlxRGB(40, 250, 250));
    // A colour image: the colours stay.
    ui.Click(onName, Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(200, 10, 30));
    // A grey image: each colour becomes the grey of its red level; the eye column leaves them.
    ASSERT_TRUE(ui.Run(cmd::ToGrey));
    ui.Tools().SetForeColor(PlxRGB(200, 10, 30));
    ui.Click(QPoint(row.left() + 5, row.center().y()), Qt::LeftButton, Qt::NoModifier, list->viewport());
    ui.Click(QPoint(row.left() + 5, row.center().y()), Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(200, 10, 30));
    ui.Click(onName, Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(200, 200, 200));
    EXPECT_EQ(ui.Tools().BackColor(), PlxRGB(40, 40, 40));
    CColorPageDlg* page = ui.Frame()->HistoryPanel()->findChild<CColorPageDlg*>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Edit(1)->text(), QStringLiteral("200"));
}

namespace {

// Each document window keeps the colours it was painted with: activating it again gives them
// back to the colour page (and so to the tool box's swatch).
TEST(ColoursE2E, ActivatingADocumentWindowBringsBackItsColours) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    ASSERT_NE(ui.NewDocument(120, 80, true), nullptr);
    QMdiArea* area = ui.Frame()->MdiArea();
    QMdiSubWindow* first = area->activeSubWindow();
    ASSERT_NE(first, nullptr);
    ui.Tools().SetForeColor(0x0000FF);
    ui.Tools().SetBackColor(0x00FF00);
    // A new window starts with the colours in use.
    ASSERT_NE(ui.NewDocument(100, 60, true), nullptr);
    QMdiSubWindow* second = area->activeSubWindow();
    ASSERT_NE(second, first);
    EXPECT_EQ(ui.Tools().ForeColor(), COLORREF(0x0000FF));
    EXPECT_EQ(ui.Tools().BackColor(), COLORREF(0x00FF00));
    ui.Tools().SetForeColor(0x123456);
    ui.Tools().SetBackColor(0x654321);

    area->setActiveSubWindow(first);
    ui.Settle();
    EXPECT_EQ(ui.Tools().ForeColor(), COLORREF(0x0000FF));
    EXPECT_EQ(ui.Tools().BackColor(), COLORREF(0x00FF00));
    area->setActiveSubWindow(second);
    ui.Settle();
    EXPECT_EQ(ui.Tools().ForeColor(), COLORREF(0x123456));
    EXPECT_EQ(ui.Tools().BackColor(), COLORREF(0x654321));
    // The colour page shows them as well.
    auto* page = ui.Frame()->findChild<CColorPageDlg*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetForeColor(), COLORREF(0x123456));
    EXPECT_EQ(page->GetBackColor(), COLORREF(0x654321));
}

} // namespace

// Image > Grey while the colour page edits the background colour: the background becomes the
// grey of its red level and the foreground stays.
TEST(Colours, GreyTurnsTheColourThePageEditsGrey) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_TRUE(doc);
    CColorPageDlg* page = OpenColourPage(ui);
    ASSERT_TRUE(page);
    ui.Tools().SetForeColor(PlxRGB(200, 10, 30));
    ui.Tools().SetBackColor(PlxRGB(40, 250, 250));
    ui.Click(page->BackSquare().center(), Qt::LeftButton, Qt::NoModifier, page);
    ASSERT_EQ(page->SelectedSquare(), 1);
    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::ToGrey));
    ui.Key(Qt::Key_G, Qt::ControlModifier, ui.ViewWidget());
    ASSERT_EQ(doc->GetImageManager().GetBackRasterImageInActiveLayer()->m_nColorKind, CImage::kGrey);
    EXPECT_EQ(ui.Tools().BackColor(), PlxRGB(40, 40, 40));
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(200, 10, 30));
}
