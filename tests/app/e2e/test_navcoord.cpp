// The navigator and coordinate pages of the first floating panel on the running program: the
// mouse over a georeferenced image updates the coordinate page and the status bar in each
// coordinate type; dragging the navigator's rectangle scrolls the view; the slider, the zoom
// buttons and a typed percentage zoom it.
#include "MainWindowDriver.h"
#include "CPanelPages.h"
#include "QlvLayer.h"

#include "CCoordInfoDlg.h"
#include "CNavigatorDlg.h"
#include "document/CTessaronDoc.h"
#include "document/DocFileUtil.h"
#include "CTessaronView.h"
#include "input/CommandIds.h"
#include "navigation/CoordInfo.h"
#include "ImageManager.h"
#include "navigation/NavigatorMath.h"

#include <QAbstractItemView>
#include "input/CToolSettings.h"
#include <QComboBox>
#include <QDir>
#include "CParamDlg.h"
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

QString Fixture(const QString& name) {
    const QByteArray env = qgetenv("TESSARON_FIXTURES_DIR");
    return QDir(env.isEmpty() ? QStringLiteral(TESSARON_FIXTURES_DIR) : QString::fromLocal8Bit(env)).filePath(name);
}

// Picks an entry of the coordinate-type combo as a user does: opens the list, clicks the entry.
void ChooseType(QComboBox* combo, int index) {
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    const QRect r = list->visualRect(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    e2e::MainWindowDriver::Settle();
    ASSERT_EQ(combo->currentIndex(), index);
}

// Shows a page of the first panel.
void ShowPage(e2e::MainWindowDriver& ui, QWidget* page) {
    CParamDlg* panel = ui.Frame()->NavigatorPanel();
    panel->show();
    auto* tabs = panel->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentWidget(page);
    e2e::MainWindowDriver::Settle();
    ASSERT_TRUE(page->isVisible());
}

// The program started with the georeferenced fixture RGB.byte.tif open.
class GeoreferencedE2E : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = Fixture(QStringLiteral("raster/RGB.byte.tif"));
        if (!QFileInfo::exists(path))
            GTEST_SKIP() << "fixture absent: " << path.toStdString();
        ASSERT_TRUE(ui.Start());
        doc = ui.OpenDocument(path);
        ASSERT_NE(doc, nullptr);
    }
    e2e::MainWindowDriver ui;
    CTessaronDoc* doc = nullptr;
};

TEST_F(GeoreferencedE2E, CoordinatesFollowTheMouseInEveryType) {
    const GEODataStructure geo = doc->GetImageManager().m_geo;
    CCoordInfoDlg* page = ui.Frame()->CoordPage();
    ShowPage(ui, page);
    QComboBox* combo = page->TypeCombo();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Pixel coordinate:"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Geographic encoding :"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Geographic coordinate:"));
    EXPECT_EQ(page->Title(), QStringLiteral("Coordinate information"));

    ui.Move(ui.ImageToWindow({100, 200}));
    EXPECT_EQ(page->XText(), QStringLiteral("100"));
    EXPECT_EQ(page->YText(), QStringLiteral("200"));
    EXPECT_EQ(ui.StatusText(), QStringLiteral(" Pixel coordinate: 100 200"));

    // Map coordinates: the last point at once, then the next move.
    ChooseType(combo, 1);
    const QString mapX = QString::asprintf("%10.4f", geo.m_dULX + 100 * geo.m_dPixelWidth);
    const QString mapY = QString::asprintf("%10.4f", geo.m_dULY - 200 * geo.m_dPixelHeight);
    EXPECT_EQ(page->XText(), mapX);
    EXPECT_EQ(page->YText(), mapY);
    EXPECT_EQ(ui.StatusText(), QStringLiteral(" Geographic coordinate: ") + mapX + QLatin1Char(' ') + mapY);
    ui.Move(ui.ImageToWindow({30, 40}));
    EXPECT_EQ(page->XText(), QString::asprintf("%10.4f", geo.m_dULX + 30 * geo.m_dPixelWidth));
    EXPECT_EQ(page->XLabel(), QStringLiteral("X:"));

    // Longitude and latitude: west of Greenwich, so the longitude carries its minus sign.
    ChooseType(combo, 2);
    EXPECT_EQ(page->XLabel(), QStringLiteral("Longitude:"));
    EXPECT_EQ(page->YLabel(), QStringLiteral("Latitude:"));
    CLonLatConverter conv;
    const std::optional<QPointF> ll = conv.PixelToLonLat(geo, 30, 40);
    ASSERT_TRUE(ll);
    EXPECT_EQ(page->XText(), coordinfo::FormatDms(ll->x()));
    EXPECT_EQ(page->YText(), coordinfo::FormatDms(ll->y()));
    EXPECT_TRUE(page->XText().startsWith(QLatin1Char('-')));
    ui.Move(ui.ImageToWindow({500, 600}));
    EXPECT_EQ(page->XText(), coordinfo::FormatDms(conv.PixelToLonLat(geo, 500, 600)->x()));
    EXPECT_EQ(ui.StatusText(), page->GetStatusText());
    EXPECT_TRUE(ui.Messages().isEmpty());
}

// The crop tool (C, a rubber band, Enter) on a georeferenced image: the canvas's map corner moves
// to the corner of the part kept, so the coordinate page shows the same ground under each pixel of
// the kept part and a GeoTIFF saved afterwards lies where that part lay; undo and redo move the
// corner back and forth with the image.
TEST_F(GeoreferencedE2E, CropMovesTheGeoreferenceWithTheImage) {
    CImageManager& mgr = doc->GetImageManager();
    const GEODataStructure before = mgr.m_geo;
    ASSERT_TRUE(before.IsGeoreferenced());
    ui.Key(Qt::Key_C, Qt::NoModifier, ui.ViewWidget());
    ASSERT_EQ(ui.Tools().ToolCode(), 22);
    // The press on the view gives it the keys, as the window system's click does.
    ui.ViewWidget()->setFocus(Qt::MouseFocusReason);
    ui.Drag(ui.ImageToWindow({100, 50}), ui.ImageToWindow({300, 250}));
    ASSERT_TRUE(ui.View()->m_bCropMode);
    ui.Key(Qt::Key_Return, Qt::NoModifier, ui.ViewWidget());
    ASSERT_FALSE(ui.View()->m_bCropMode);
    ASSERT_EQ(mgr.m_nCanvasWidth, 200);
    ASSERT_EQ(mgr.m_nCanvasHeight, 200);
    const double ulx = before.m_dULX + 100 * before.m_dPixelWidth, uly = before.m_dULY - 50 * before.m_dPixelHeight;
    EXPECT_DOUBLE_EQ(mgr.m_geo.m_dULX, ulx);
    EXPECT_DOUBLE_EQ(mgr.m_geo.m_dULY, uly);
    EXPECT_DOUBLE_EQ(mgr.m_geo.m_dPixelWidth, before.m_dPixelWidth);

    // Pixel (10, 20) of the cropped image is pixel (110, 70) of the original.
    CCoordInfoDlg* page = ui.Frame()->CoordPage();
    ShowPage(ui, page);
    ChooseType(page->TypeCombo(), 1);
    ui.Move(ui.ImageToWindow({10, 20}));
    EXPECT_EQ(page->XText(), QString::asprintf("%10.4f", before.m_dULX + 110 * before.m_dPixelWidth));
    EXPECT_EQ(page->YText(), QString::asprintf("%10.4f", before.m_dULY - 70 * before.m_dPixelHeight));

    // Saved as a GeoTIFF, the file's corner is the kept part's.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("cropped.tif"));
    const int tif = int(docfile::SaveAsExtensions().indexOf(QStringLiteral(".tif"))) + 1;
    ASSERT_GT(tif, 0);
    auto oldChooser = CTessaronDoc::SetSaveAsChooser([&](const QString&, int& index) {
        index = tif;
        return saved;
    });
    ASSERT_TRUE(ui.IsEnabled(cmd::FileSaveAs));
    EXPECT_TRUE(ui.Run(cmd::FileSaveAs));
    CTessaronDoc::SetSaveAsChooser(std::move(oldChooser));
    CImageManager back;
    back.SetTmpFolder(dir.path());
    ASSERT_TRUE(back.ReadFile(saved)) << back.GetLastError().toStdString();
    EXPECT_EQ(back.m_nCanvasWidth, 200);
    EXPECT_NEAR(back.m_geo.m_dULX, ulx, 1e-6);
    EXPECT_NEAR(back.m_geo.m_dULY, uly, 1e-6);

    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(mgr.m_nCanvasWidth, 791);
    EXPECT_DOUBLE_EQ(mgr.m_geo.m_dULX, before.m_dULX);
    EXPECT_DOUBLE_EQ(mgr.m_geo.m_dULY, before.m_dULY);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_DOUBLE_EQ(mgr.m_geo.m_dULX, ulx);
    EXPECT_DOUBLE_EQ(mgr.m_geo.m_dULY, uly);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

TEST(NavCoordE2E, PlainCanvasOffersPixelsOnly) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    ASSERT_NE(ui.NewDocument(300, 200), nullptr);
    CCoordInfoDlg* page = ui.Frame()->CoordPage();
    ASSERT_EQ(page->TypeCombo()->count(), 1);
    EXPECT_EQ(page->TypeCombo()->itemText(0), QStringLiteral("Pixel coordinate:"));
    ui.Move(ui.ImageToWindow({12, 34}));
    EXPECT_EQ(ui.StatusText(), QStringLiteral(" Pixel coordinate: 12 34"));
}

// Types a percentage into the navigator's zoom box over what it shows and presses Enter.
void TypePercent(CNavigatorDlg* page, const QString& text) {
    page->ZoomEdit()->selectAll();
    QTest::keyClicks(page->ZoomEdit(), text);
    QTest::keyClick(page->ZoomEdit(), Qt::Key_Return);
    e2e::MainWindowDriver::Settle();
}

class NavigatorE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui.Start());
        ASSERT_NE(ui.NewDocument(1600, 1200), nullptr);
        page = ui.Frame()->NavigatorPage();
        ShowPage(ui, page);
        view = ui.View();
        ASSERT_NE(view, nullptr);
    }
    QWidget* Slider() const { return page->Slider(); }
    QPoint SliderPoint(int x) const { return QPoint(x, 3); }

    e2e::MainWindowDriver ui;
    CNavigatorDlg* page = nullptr;
    CTessaronView* view = nullptr;
};

TEST_F(NavigatorE2E, SliderButtonsAndTypedPercentZoomTheView) {
    EXPECT_EQ(page->ZoomEdit()->text(), QStringLiteral("100.00%"));
    EXPECT_EQ(page->Slider()->Thumb()->geometry(), QRect(41, 5, 12, 8));

    // The track: 27 is 50 %, 48 is 125 %.
    ui.Click(SliderPoint(27), Qt::LeftButton, Qt::NoModifier, Slider());
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.5);
    EXPECT_EQ(page->ZoomEdit()->text(), QStringLiteral("50.00%"));
    EXPECT_EQ(page->Slider()->Thumb()->geometry(), navmath::ThumbRect(0.5));
    // Dragging along the track zooms as it goes.
    ui.Press(SliderPoint(48), Qt::LeftButton, Qt::NoModifier, Slider());
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.25);
    ui.Move(SliderPoint(51), Qt::NoModifier, Slider());
    EXPECT_DOUBLE_EQ(view->GetZoom(), 2.0);
    ui.Release(SliderPoint(51), Qt::LeftButton, Qt::NoModifier, Slider());
    EXPECT_EQ(page->Slider()->Thumb()->geometry(), navmath::ThumbRect(2.0));
    // The left end asks for zoom 0: refused, the thumb and the text come back.
    ui.Click(SliderPoint(0), Qt::LeftButton, Qt::NoModifier, Slider());
    EXPECT_DOUBLE_EQ(view->GetZoom(), 2.0);
    EXPECT_EQ(page->Slider()->Thumb()->geometry(), navmath::ThumbRect(2.0));
    EXPECT_EQ(page->ZoomEdit()->text(), QStringLiteral("200.00%"));
    // A press on the thumb itself changes nothing.
    ui.Click(QPoint(6, 6), Qt::LeftButton, Qt::NoModifier, page->Slider()->Thumb());
    EXPECT_DOUBLE_EQ(view->GetZoom(), 2.0);

    // Zoom buttons: in from 2 gives 3; out from 3 gives 2, then 1, 0.5.
    page->ZoomInButton()->click();
    EXPECT_DOUBLE_EQ(view->GetZoom(), 3.0);
    for (double expected : {2.0, 1.0, 0.5, 0.25}) {
        page->ZoomOutButton()->click();
        EXPECT_DOUBLE_EQ(view->GetZoom(), expected);
    }
    // 1600 x 1200 at 1/32 is 50 x 37 pixels: refused, the controls stay at 25 %.
    page->ZoomOutButton()->click();
    page->ZoomOutButton()->click();
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.0625);
    page->ZoomOutButton()->click();
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.0625);
    EXPECT_EQ(page->ZoomEdit()->text(), QStringLiteral(" 6.25%"));

    // A typed percentage, Enter applies it; above 800 it becomes 800.
    for (auto [typed, zoom] : {std::pair{"150%", 1.5}, {"5000", 8.0}, {"33.5", 0.335}}) {
        SCOPED_TRACE(typed);
        TypePercent(page, QString::fromLatin1(typed));
        EXPECT_DOUBLE_EQ(view->GetZoom(), zoom);
        EXPECT_EQ(page->ZoomEdit()->text(), navmath::PercentText(zoom));
    }
    // Letters read as 0.01 %, which this canvas cannot show: nothing changes.
    TypePercent(page, QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.335);
    EXPECT_EQ(page->ZoomEdit()->text(), navmath::PercentText(0.335));

    // The view's own zoom command moves the slider too.
    ui.Run(cmd::ZoomIn);
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.67);
    EXPECT_EQ(page->Slider()->Thumb()->geometry(), navmath::ThumbRect(0.67));
    EXPECT_TRUE(ui.Messages().isEmpty());
}

// A typed value too small for a double reads as 0, so the smallest percentage: this canvas cannot
// show it and the view keeps its zoom (it does not jump to the largest); one too large is 800 %.
TEST_F(NavigatorE2E, TypedValuesOutOfTheNumbersRangeClampToTheirEnd) {
    for (auto [typed, zoom] : {std::pair{"1e-400", 1.0}, {"0.00001e-310", 1.0}, {"1e400", 8.0}}) {
        SCOPED_TRACE(typed);
        view->SetZoom(1.0);
        TypePercent(page, QString::fromLatin1(typed));
        EXPECT_DOUBLE_EQ(view->GetZoom(), zoom);
        EXPECT_EQ(page->ZoomEdit()->text(), navmath::PercentText(zoom));
    }
}

TEST_F(NavigatorE2E, DraggingTheRectangleScrollsTheView) {
    ui.Click(SliderPoint(51), Qt::LeftButton, Qt::NoModifier, Slider()); // 200 %
    ASSERT_DOUBLE_EQ(view->GetZoom(), 2.0);
    page->grab();
    const navmath::Fit fit = page->GetFit();
    ASSERT_FALSE(fit.IsEmpty());
    const int renders = page->OverviewRenders();
    EXPECT_GE(renders, 1);

    const navmath::ViewState state{view->ClientSize(), view->GetZoom(), QSize(1600, 1200)};
    const QPoint from(fit.drawn.width() / 4, fit.drawn.height() / 4);
    const QPoint to(fit.drawn.width() * 3 / 4, fit.drawn.height() * 2 / 3);
    // The press scrolls the view to the point.
    ui.Press(page->ImageToPage(from), Qt::LeftButton, Qt::NoModifier, page);
    EXPECT_TRUE(page->IsDragging());
    EXPECT_EQ(page->cursor().shape(), Qt::ClosedHandCursor);
    const QPoint atPress = view->ScrollPosition();
    const std::optional<QPoint> pressTarget = navmath::ScrollTarget(from, fit, CNavigatorDlg::kBoxRect.size(), state);
    ASSERT_TRUE(pressTarget);
    EXPECT_EQ(atPress, *pressTarget);
    // Moving drags only the rectangle.
    ui.Move(page->ImageToPage(to), Qt::NoModifier, page);
    EXPECT_EQ(view->ScrollPosition(), atPress);
    EXPECT_EQ(page->ViewRect(), navmath::PlaceViewRect(to, fit, state));
    // The release scrolls the view there.
    ui.Release(page->ImageToPage(to), Qt::LeftButton, Qt::NoModifier, page);
    EXPECT_FALSE(page->IsDragging());
    EXPECT_EQ(page->cursor().shape(), Qt::CrossCursor);
    const std::optional<QPoint> releaseTarget = navmath::ScrollTarget(to, fit, CNavigatorDlg::kBoxRect.size(), state);
    ASSERT_TRUE(releaseTarget);
    EXPECT_EQ(view->ScrollPosition(), *releaseTarget);
    EXPECT_NE(view->ScrollPosition(), atPress);

    // Scrolling the view moves the rectangle; the overview itself is not rendered again.
    const QRect before = page->ViewRect();
    view->ScrollToPosition(QPoint(0, 0));
    view->viewport()->repaint();
    page->grab();
    EXPECT_NE(page->ViewRect(), before);
    EXPECT_EQ(page->ViewRect().topLeft(), QPoint(0, 0));
    for (int i = 1; i <= 5; ++i) {
        view->ScrollToPosition(QPoint(i * 100, i * 50));
        view->viewport()->repaint();
        page->grab();
    }
    EXPECT_EQ(page->OverviewRenders(), renders);

    // A press outside the drawn image does nothing; a change of the document renders anew.
    ui.Click(QPoint(CNavigatorDlg::kBoxRect.right() + 1, 2), Qt::LeftButton, Qt::NoModifier, page);
    EXPECT_FALSE(page->IsDragging());
    ui.Frame()->UpdateNavigator(ui.Document(), 1600, 1200);
    page->grab();
    EXPECT_EQ(page->OverviewRenders(), renders + 1);
}

TEST_F(NavigatorE2E, OverviewShowsEditsUndoAndRedo) {
    page->grab();
    const QPoint middle(page->GetFit().drawn.width() / 2, page->GetFit().drawn.height() / 2);
    const QColor before = page->Overview().pixelColor(middle);
    const int renders = page->OverviewRenders();
    ASSERT_TRUE(ui.Run(cmd::Negative));
    page->grab();
    EXPECT_EQ(page->OverviewRenders(), renders + 1);
    const QColor inverted = page->Overview().pixelColor(middle);
    EXPECT_EQ(inverted.red(), 255 - before.red());
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    page->grab();
    EXPECT_EQ(page->Overview().pixelColor(middle), before);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    page->grab();
    EXPECT_EQ(page->Overview().pixelColor(middle), inverted);
}

// The layer page's opacity box changes how the layers blend: the overview is drawn again.
TEST_F(NavigatorE2E, OverviewFollowsTheOpacityBox) {
    page->grab();
    const int renders = page->OverviewRenders();
    QSpinBox* opacity = ui.Frame()->LayerPage()->OpacityBox();
    ASSERT_TRUE(opacity->isEnabled());
    opacity->setValue(100);
    page->grab();
    EXPECT_EQ(page->OverviewRenders(), renders + 1);
    EXPECT_EQ(ui.Document()->GetImageManager().GetActiveLayer()->m_nOpacity, 100);
}

TEST_F(NavigatorE2E, WholeCanvasInViewDoesNotScroll) {
    ui.Click(SliderPoint(8), Qt::LeftButton, Qt::NoModifier, Slider()); // 2.5 %: refused, too small
    ui.Click(SliderPoint(11), Qt::LeftButton, Qt::NoModifier, Slider()); // 10 %: 160 x 120
    ASSERT_DOUBLE_EQ(view->GetZoom(), 0.1);
    page->grab();
    const navmath::Fit fit = page->GetFit();
    const QPoint before = view->ScrollPosition();
    ui.Click(page->ImageToPage({fit.drawn.width() / 2, fit.drawn.height() / 2}), Qt::LeftButton, Qt::NoModifier, page);
    EXPECT_EQ(view->ScrollPosition(), before);
    EXPECT_EQ(page->ViewRect(), navmath::FromEdges(0, 0, fit.drawn.width(), fit.drawn.height()));
}

} // namespace
