// Control-point mode and printing as a user meets them: Shift+Alt+A releases the tool, shows the
// cross-hair cursor and the rectification dialog above the main window, clicks place marked
// points; choosing a tool ends the mode; Print and Print preview give the option strip back.
#include "MainWindowDriver.h"

#include "CGeometryCommands.h"
#include "COptionBars.h"
#include "CTessaronView.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "common/StringTable.h"
#include "ToolPictures.h"
#include "document/CTessaronDoc.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

bool SameCursor(const QCursor& a, const QCursor& b) {
    if (a.shape() != b.shape())
        return false;
    return a.shape() != Qt::BitmapCursor || (a.pixmap().cacheKey() == b.pixmap().cacheKey() && a.hotSpot() == b.hotSpot());
}

CImageLayer* Background(CTessaronDoc* doc) {
    return static_cast<CImageLayer*>(doc->GetImageManager().GetLayer(0));
}

class ControlPointsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui.Start());
        doc = ui.NewDocument(300, 200, true);
        ASSERT_NE(doc, nullptr);
        ui.View()->SetZoom(1.0);
    }
    void EnterControlPointMode() {
        ui.Commands()->RefreshStates();
        ASSERT_TRUE(ui.IsEnabled(cmd::AddControlPoint));
        ui.Key(Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier, ui.ViewWidget());
        ASSERT_TRUE(ui.View()->Geometry()->m_bCtrlPointMode);
    }
    void ClickAt(QPointF image) {
        const QPoint at = ui.ImageToWindow(image);
        ui.Move(at);
        ui.Click(at);
        ui.Settle();
    }
    e2e::MainWindowDriver ui;
    CTessaronDoc* doc = nullptr;
};

} // namespace

TEST_F(ControlPointsE2E, ModeReleasesTheToolShowsItsCursorAndMarksThePoints) {
    ui.Key(Qt::Key_B);
    ASSERT_FALSE(ui.PushedButtons().isEmpty());
    EnterControlPointMode();
    EXPECT_TRUE(ui.PushedButtons().isEmpty());
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
    EXPECT_EQ(ui.Tools().CursorId(), 0);
    ui.Move(ui.ImageToWindow({20, 20}));
    EXPECT_TRUE(SameCursor(ui.ShownCursor(), toolpictures::CursorPicture(551)));

    // The dialog is the main window's transient window: it stays above it.
    auto* dialog = dynamic_cast<QDialog*>(ui.View()->Geometry()->RectifyPanel());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(dialog->windowHandle());
    EXPECT_EQ(dialog->windowHandle()->transientParent(), ui.Frame()->windowHandle());

    const QPointF points[] = {{50, 50}, {150, 60}, {100, 150}};
    for (QPointF p : points)
        ClickAt(p);
    ASSERT_EQ(Background(doc)->GetCtrlPointCount(), 3);
    const QImage shown = ui.GrabView().convertToFormat(QImage::Format_RGB32);
    const QImage cached = ui.View()->Composite().convertToFormat(QImage::Format_RGB32);
    for (QPointF p : points) {
        // The ring around the point is drawn over the layers.
        const QPoint ring = ui.ImageToWindow(p + QPointF(6, 0));
        bool marked = false;
        for (int dy = -1; dy <= 1 && !marked; ++dy)
            for (int dx = -1; dx <= 1 && !marked; ++dx)
                marked = shown.pixel(ring + QPoint(dx, dy)) != cached.pixel(ring + QPoint(dx, dy));
        EXPECT_TRUE(marked) << p.x() << "," << p.y();
    }
    dialog->close();
}

// Shift+Alt+A, then B: the brush paints and no control point is added.
TEST_F(ControlPointsE2E, ChoosingAToolEndsControlPointMode) {
    EnterControlPointMode();
    ClickAt({40, 40});
    ASSERT_EQ(Background(doc)->GetCtrlPointCount(), 1);
    ui.Key(Qt::Key_B, Qt::NoModifier, ui.Frame()); // the main window's key, the dialog beside it
    EXPECT_FALSE(ui.View()->Geometry()->m_bCtrlPointMode);
    ASSERT_TRUE(ui.SelectTool(28));
    ui.Tools().SetForeColor(0);
    const int position = ui.HistoryPosition();
    ui.Drag(ui.ImageToWindow({100, 100}), ui.ImageToWindow({160, 100}));
    ui.Settle();
    EXPECT_EQ(Background(doc)->GetCtrlPointCount(), 1);
    EXPECT_EQ(ui.HistoryPosition(), position + 1);
    EXPECT_NE(ui.History().back(), ui.History().at(1)) << "a paint step, not a control point";
    EXPECT_FALSE(SameCursor(ui.ShownCursor(), toolpictures::CursorPicture(551)));
}

// Alt+M with points but no dialog made yet: control-point mode, the tool released, no dialog.
TEST_F(ControlPointsE2E, MoveControlPointShowsOnlyADialogThatExists) {
    Background(doc)->AppendCtrlPoint(PlxPoint{30, 30});
    ui.Key(Qt::Key_E); // a tool to release
    ASSERT_FALSE(ui.PushedButtons().isEmpty());
    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::MoveControlPoint));
    ui.Key(Qt::Key_M, Qt::AltModifier, ui.ViewWidget());
    EXPECT_TRUE(ui.View()->Geometry()->m_bCtrlPointMode);
    EXPECT_EQ(ui.View()->Geometry()->RectifyPanel(), nullptr);
    EXPECT_TRUE(ui.PushedButtons().isEmpty());
    EXPECT_EQ(ui.Tools().ToolCode(), 0);
}

// Print (cancelled) and Print preview (closed): the tool is released while they run, and the
// option strip shows again afterwards with the bar it showed.
TEST_F(ControlPointsE2E, PrintAndPreviewGiveTheOptionStripBack) {
    COptionBarStrip* strip = ui.Frame()->OptionBars();
    ui.Key(Qt::Key_B);
    ASSERT_TRUE(strip->isVisible());
    const int bar = strip->ShownBar();
    bool hiddenWhilePrinting = false;
    auto old = CTessaronView::SetPrintDialogHook([&](QPrinter*) {
        hiddenWhilePrinting = !strip->isVisible();
        return false; // cancelled
    });
    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::FilePrint));
    ui.Key(Qt::Key_P, Qt::ControlModifier, ui.ViewWidget());
    CTessaronView::SetPrintDialogHook(std::move(old));
    EXPECT_TRUE(hiddenWhilePrinting);
    EXPECT_TRUE(ui.PushedButtons().isEmpty());
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->ShownBar(), bar);

    bool previewShown = false;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            previewShown = true;
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
        }
    });
    closer.start();
    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::FilePrintPreview));
    ui.Run(cmd::FilePrintPreview); // File > Print preview
    closer.stop();
    EXPECT_TRUE(previewShown);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->ShownBar(), bar);
}

// Print and Print preview end alike: the menu texts come again from the string table and the
// main window's title is the program's own, the product name before the document's, whatever
// it showed before.
TEST_F(ControlPointsE2E, PrintAndPreviewEndWithTheProgramTitleAndMenuTexts) {
    QAction* undo = ui.Commands()->Action(cmd::EditUndo);
    const QString undoText = undo->text();
    const QString title = GetQString(0) + " - " + doc->GetTitle();
    ASSERT_EQ(ui.Frame()->windowTitle(), title);
    auto stale = [&] {
        ui.Frame()->setWindowTitle(QStringLiteral("stale"));
        undo->setText(QStringLiteral("stale"));
    };

    stale();
    auto old = CTessaronView::SetPrintDialogHook([](QPrinter*) { return false; });
    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::FilePrint));
    ui.Key(Qt::Key_P, Qt::ControlModifier, ui.ViewWidget());
    CTessaronView::SetPrintDialogHook(std::move(old));
    EXPECT_EQ(ui.Frame()->windowTitle(), title) << "after Print";
    EXPECT_EQ(undo->text(), undoText) << "after Print";

    stale();
    bool previewShown = false;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            previewShown = true;
            d->reject();
        }
    });
    closer.start();
    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::FilePrintPreview));
    ui.Run(cmd::FilePrintPreview);
    closer.stop();
    EXPECT_TRUE(previewShown);
    EXPECT_EQ(ui.Frame()->windowTitle(), title) << "after Print preview";
    EXPECT_EQ(undo->text(), undoText) << "after Print preview";
}
