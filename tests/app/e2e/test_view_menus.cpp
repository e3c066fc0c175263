// The view's right button and the commands it reaches, Edit > Cut and Layer > New layer, worked
// through the real main window: a right click on a path with the path-selection tool opens the
// path menu and its free-transform item puts the box around the path; Ctrl+X takes the selected
// path out and Edit > Undo brings it back; the pick-colour tool takes the background colour from
// the view; the new-layer dialog adds a layer that Edit > Undo takes away.
#include "MainWindowDriver.h"

#include "CBezierVector.h"
#include "CGeometryDialogs.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "CViewVectorTool.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "PlximTypes.h"
#include "QlvLayer.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using e2e::LivePaths;

QStringList Texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << a->text();
    return out;
}

// A vector layer (named through the command's dialog seam) with a rectangle drawn on it.
CTessaronDoc* DocumentWithRectangle(e2e::MainWindowDriver& ui) {
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    if (!doc) return nullptr;
    if (!ui.AddVectorLayer()) return nullptr;
    if (!ui.SelectVariant(27)) return nullptr; // the rectangle
    ui.Move(ui.ImageToWindow({40, 60}));
    ui.Drag(ui.ImageToWindow({40, 60}), ui.ImageToWindow({120, 120}));
    ui.Settle();
    return LivePaths(doc).size() == 1 ? doc : nullptr;
}

// The program started with a rectangle on a vector layer, picked by its left edge with the
// path-selection tool.
class SelectedRectangle : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui.Start());
        doc = DocumentWithRectangle(ui);
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(ui.SelectVariant(16));
        const QPoint edge = ui.ImageToWindow({40, 90});
        ui.Move(edge);
        ui.Click(edge);
        ui.Settle();
    }
    e2e::MainWindowDriver ui;
    CTessaronDoc* doc = nullptr;
};

TEST_F(SelectedRectangle, RightClickOnAPathOpensThePathMenuAndFreeTransformShowsTheBox) {
    CVectorTool& tool = ui.View()->VectorTool()->Tool();
    ASSERT_TRUE(tool.PathHit());
    ASSERT_EQ(doc->GetImageManager().GetActiveLayer()->m_pShapeList->GetSelectedBVNum(), 1);

    ui.Click(ui.ImageToWindow({40, 90}), Qt::RightButton);
    ui.Settle();
    QMenu* menu = ui.View()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(Texts(menu), (QStringList{GetQString(475), GetQString(476), GetQString(477)}));
    const QList<QAction*> items = menu->actions();
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled()); // a path is selected
    EXPECT_TRUE(items[2]->isEnabled()); // the text along the one selected path

    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(items[0]).center());
    ui.Settle();
    EXPECT_TRUE(tool.IsTransformBoxShown());
    EXPECT_EQ(ui.Tools().ToolCode(), int(VecTool::kFreeTransform));
}

TEST_F(SelectedRectangle, DirectSelectionOffersThePointTransformOfThePickedPath) {
    ASSERT_TRUE(ui.SelectVariant(17)); // direct selection: the last path pick still counts
    ui.Click(ui.ImageToWindow({200, 150}), Qt::RightButton);
    ui.Settle();
    QMenu* menu = ui.View()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(menu), QStringList{GetQString(474)});
    menu->actions()[0]->trigger();
    menu->close();
    ui.Settle();
    // Choosing the tool cleared the selection: with nothing to put a box around, the tool stays.
    ASSERT_EQ(doc->GetImageManager().GetActiveLayer()->m_pShapeList->GetBSelNum(), 0);
    EXPECT_FALSE(ui.View()->VectorTool()->Tool().IsTransformBoxShown());
    EXPECT_EQ(ui.Tools().ToolCode(), int(VecTool::kDirectSelect));
}

// With anchors selected by a direct-selection band, "Free Transform point" of the point menu is
// enabled and puts the box around them.
TEST_F(SelectedRectangle, PointTransformPutsTheBoxAroundTheSelectedAnchors) {
    ASSERT_TRUE(ui.SelectVariant(17)); // direct selection
    ui.Move(ui.ImageToWindow({30, 50}));
    ui.Drag(ui.ImageToWindow({30, 50}), ui.ImageToWindow({130, 130}));
    ui.Settle();
    CVectorTool& tool = ui.View()->VectorTool()->Tool();
    const QPoint edge = ui.ImageToWindow({40, 90});
    ui.Move(edge);
    ui.Click(edge, Qt::RightButton);
    ui.Settle();
    QMenu* menu = ui.View()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    ASSERT_EQ(Texts(menu), QStringList{GetQString(474)});
    QAction* item = menu->actions()[0];
    ASSERT_TRUE(item->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    ui.Settle();
    EXPECT_TRUE(tool.IsTransformBoxShown());
    EXPECT_EQ(ui.Tools().ToolCode(), int(VecTool::kFreeTransform));
}

// Layer > New vector layer while the path's free-transform box shows: the box goes and the tool
// from before it comes back.
TEST_F(SelectedRectangle, NewVectorLayerHidesTheBoxAndDeselects) {
    CVectorTool& tool = ui.View()->VectorTool()->Tool();
    ui.Click(ui.ImageToWindow({40, 90}), Qt::RightButton);
    ui.Settle();
    QMenu* menu = ui.View()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    QAction* item = menu->actions()[0];
    ASSERT_TRUE(item->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    ui.Settle();
    ASSERT_TRUE(tool.IsTransformBoxShown());
    ASSERT_TRUE(ui.AddVectorLayer());
    EXPECT_FALSE(tool.IsTransformBoxShown());
    EXPECT_EQ(ui.Tools().ToolCode(), int(VecTool::kPathSelect));
}

TEST(ViewMenusE2E, NoMenuWithoutAHitAndTheSelectionMenuOnAnImageLayer) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_NE(doc, nullptr);
    // A closed pen path on the background image.
    ASSERT_TRUE(ui.SelectVariant(19));
    for (QPointF p : {QPointF(30, 30), QPointF(150, 30), QPointF(150, 150), QPointF(30, 30)}) {
        const QPoint at = ui.ImageToWindow(p);
        ui.Move(at);
        ui.Click(at);
    }
    ui.Click(ui.ImageToWindow({250, 180}), Qt::RightButton);
    ui.Settle();
    EXPECT_EQ(ui.View()->ContextMenu(), nullptr); // the pen has no menu
    ASSERT_EQ(LivePaths(doc).size(), 1u);

    ASSERT_TRUE(ui.SelectVariant(16));
    ui.Click(ui.ImageToWindow({250, 180})); // misses every path
    ui.Click(ui.ImageToWindow({250, 180}), Qt::RightButton);
    ui.Settle();
    EXPECT_EQ(ui.View()->ContextMenu(), nullptr);

    const QPoint edge = ui.ImageToWindow({90, 30});
    ui.Move(edge);
    ui.Click(edge);
    ui.Click(edge, Qt::RightButton);
    ui.Settle();
    QMenu* menu = ui.View()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(menu), (QStringList{GetQString(479), GetQString(480), GetQString(481)}));
    EXPECT_TRUE(menu->actions()[1]->isEnabled()); // Length
    ASSERT_TRUE(menu->actions()[0]->isEnabled());

    // Transform to area: the path becomes the image's selection; undo gives the plain path back.
    CBezierVector* path = LivePaths(doc)[0];
    CQlvLayer* layer = doc->GetImageManager().GetActiveLayer();
    const int steps = ui.History().size();
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(menu->actions()[0]).center());
    ui.Settle();
    EXPECT_EQ(layer->m_pRegionPath, path);
    EXPECT_TRUE(path->m_bRgnActive);
    EXPECT_TRUE(path->m_bClosed);
    EXPECT_EQ(ui.History().size(), steps + 1);
    EXPECT_TRUE(ui.View()->IsRegionTimerOn());
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(layer->m_pRegionPath, nullptr);
    EXPECT_FALSE(path->m_bRgnActive);
    EXPECT_FALSE(path->IsRemoved());
}

TEST_F(SelectedRectangle, CutTakesTheSelectedPathOutAndUndoBringsItBack) {
    ASSERT_TRUE(ui.IsEnabled(cmd::EditCut));
    const int steps = ui.History().size();

    ui.Key(Qt::Key_X, Qt::ControlModifier);
    ui.Settle();
    EXPECT_TRUE(LivePaths(doc).empty());
    EXPECT_EQ(ui.History().size(), steps + 1);
    // What was cut can be pasted back.
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    EXPECT_EQ(LivePaths(doc).size(), 1u);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_TRUE(LivePaths(doc).empty());

    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ui.Settle();
    EXPECT_EQ(LivePaths(doc).size(), 1u);
}

TEST(ViewMenusE2E, CutOnAnImageLayerDoesNothing) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_NE(doc, nullptr);
    const int steps = ui.History().size();
    ui.Run(cmd::EditCut);
    EXPECT_EQ(ui.History().size(), steps);
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST(ViewMenusE2E, PickColourTakesTheBackgroundColourFromTheView) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    ASSERT_NE(ui.NewDocument(300, 200, true), nullptr);
    ASSERT_TRUE(ui.SelectVariant(31));
    const COLORREF fore = ui.Tools().ForeColor();
    const QPoint at = ui.ImageToWindow({100, 100});
    const QColor shown = ui.GrabView().pixelColor(at);
    ui.Tools().SetBackColor(ColorRGB(1, 2, 3));
    ui.Click(at, Qt::RightButton);
    ui.Settle();
    EXPECT_EQ(ui.Tools().BackColor(), ColorRGB(unsigned(shown.red()), unsigned(shown.green()), unsigned(shown.blue())));
    EXPECT_EQ(ui.Tools().ForeColor(), fore);
    EXPECT_EQ(ui.View()->ContextMenu(), nullptr);
}

TEST(ViewMenusE2E, NewLayerAddsTheNamedLayerAndUndoTakesItAway) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_NE(doc, nullptr);
    CImageManager& mgr = doc->GetImageManager();
    const int layers = mgr.GetLayerCount();
    ASSERT_TRUE(ui.IsEnabled(cmd::NewLayer));

    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CNewLayerDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        dlg->NameEdit()->setText(QStringLiteral("Notes"));
        dlg->OpacityEdit()->setText(QStringLiteral("128"));
        answered = true;
        dlg->accept();
    });
    ASSERT_TRUE(ui.Run(cmd::NewLayer));
    ui.Settle();
    ASSERT_TRUE(answered);
    ASSERT_EQ(mgr.GetLayerCount(), layers + 1);
    CQlvLayer* added = mgr.GetActiveLayer();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetKind(), CQlvLayer::kImageLayer);
    EXPECT_EQ(added->m_strName, QStringLiteral("Notes"));
    EXPECT_EQ(added->m_nOpacity, 128);

    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_TRUE(added->m_bRemoved);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_FALSE(added->m_bRemoved);

    // A free transform of the new layer keeps Cut and the file commands from running.
    EXPECT_TRUE(ui.IsEnabled(cmd::EditCut));
    ASSERT_TRUE(ui.Run(cmd::FreeTransform));
    ASSERT_TRUE(ui.View()->m_bFreeTransform);
    for (int id : {cmd::EditCut, cmd::FileNew, cmd::FileOpen, cmd::FileSave, cmd::FileSaveAs, cmd::FilePrint,
                   cmd::FilePrintPreview, cmd::FilePrintSetup, cmd::NewLayer})
        EXPECT_FALSE(ui.IsEnabled(id)) << id;
    ui.Key(Qt::Key_Escape);
    ui.Settle();
    ASSERT_FALSE(ui.View()->m_bFreeTransform);

    // Cancelled: nothing is added.
    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<CNewLayerDlg*>(QApplication::activeModalWidget())) dlg->reject();
    });
    ui.Run(cmd::NewLayer);
    EXPECT_EQ(mgr.GetLayerCount(), layers + 1);
}

} // namespace
