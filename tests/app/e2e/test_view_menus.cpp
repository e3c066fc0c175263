// The view's right button and the commands it reaches, Edit > Cut and Layer > New layer, worked
// through the real main window: a right click on a path with the path-selection tool opens the
// path menu and its free-transform item puts the box around the path; Ctrl+X takes the selected
// path out and Edit > Undo brings it back; the pick-colour tool takes the background colour from
// the view; the new-layer dialog adds a layer that Edit > Undo takes away.
#include "MainWindowDriver.h"

#include "CBezierVector.h"
#include "CGeometryDialogs.h"
#include "CVectorPropDialogs.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "CViewVectorTool.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "PlximTypes.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "ImgData.h"
#include "VectorFileDialogs.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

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

// Ground position (metres from the projection point) of an image pixel on the oblique photo with
// the default parameters (flying height 12000, azimuth 270, tilt 25), written from the model: a
// film frame of 11.4, a field of view of 3.9 degrees over the image height, focal length 167.6.
QPointF ObliqueGround(QPoint p, int w, int h) {
    const double kDeg = 0.017453292519943295, H = 12000.0, A = 270.0, T = 25.0;
    const double px = 11.4 / w;
    const double dy = h / 2 - p.y(), dx = p.x() - w / 2;
    const double theta = (T - ((11.4 / h) * dy / 11.4) * 3.9) * kDeg;
    const double D = H / std::tan(theta), L = H / (std::sin(theta) * 167.6) * dx * px;
    const double r = (A + 90.0) * kDeg;
    return {-std::sin(r) * D + std::cos(r) * L, std::cos(r) * D + std::sin(r) * L};
}

// Length and Acreage of the selection menu measure a closed pen path on the image: its length is
// its perimeter (the closing side included), and on the oblique photo (chosen in View >
// Measurement parameters) the model works on the image's size in pixels.
TEST(ViewMenusE2E, LengthAndAcreageMeasureTheSelectedPath) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(1000, 1000, true);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(ui.SelectVariant(19)); // the pen: a closed 100 x 50 rectangle
    for (QPointF p : {QPointF(450, 480), QPointF(550, 480), QPointF(550, 530), QPointF(450, 530), QPointF(450, 480)}) {
        const QPoint at = ui.ImageToWindow(p);
        ui.Move(at);
        ui.Click(at);
    }
    ui.Settle();
    ASSERT_EQ(LivePaths(doc).size(), 1u);
    CBezierVector* path = LivePaths(doc)[0];
    ASSERT_TRUE(path->m_bClosed);
    ASSERT_TRUE(ui.SelectVariant(16));
    const QPoint edge = ui.ImageToWindow({500, 480});
    ui.Move(edge);
    ui.Click(edge);
    ui.Settle();
    // Length and Acreage from the selection menu of a right click on the path.
    auto fromMenu = [&](int index) {
        ui.ClearMessages();
        ui.Click(edge, Qt::RightButton);
        ui.Settle();
        QMenu* menu = ui.View()->ContextMenu();
        if (!menu || menu->actions().size() != 3 || !menu->actions()[index]->isEnabled()) return QStringLiteral("no item");
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(menu->actions()[index]).center());
        ui.Settle();
        return ui.Messages().join(QLatin1Char('|'));
    };
    EXPECT_EQ(fromMenu(1).toStdString(), "Measured length(pixel):  300.0000");
    EXPECT_EQ(fromMenu(2).toStdString(), "Measured area(pixel*pixel): 5000.0000");

    // The oblique photo, chosen in the parameters dialog.
    ASSERT_TRUE(ui.IsEnabled(cmd::MeasureParams));
    CMeasureParamDlg::SetRunHook([](CMeasureParamDlg& dlg) {
        dlg.ObliqueButton()->click();
        dlg.OnOK();
        return dlg.result() == QDialog::Accepted;
    });
    ASSERT_TRUE(ui.Run(cmd::MeasureParams));
    CMeasureParamDlg::SetRunHook({});
    ASSERT_NE(ui.View()->m_nPhotoMode, 0);
    // The reference: the path's own points on the ground, the closing side included.
    std::vector<QPoint> pts = path->GetRegionPoints();
    ASSERT_GE(pts.size(), 4u);
    pts.push_back(pts.front());
    double length = 0.0;
    for (size_t i = 1; i < pts.size(); ++i) {
        const QPointF a = ObliqueGround(pts[i - 1], 1000, 1000), b = ObliqueGround(pts[i], 1000, 1000);
        length += std::hypot(b.x() - a.x(), b.y() - a.y());
    }
    EXPECT_GT(length, 300.0); // metres: far more than on the pixels themselves
    const QString text = fromMenu(1);
    ASSERT_TRUE(text.startsWith(GetQString(83))) << text.toStdString();
    EXPECT_NEAR(text.mid(GetQString(83).size()).toDouble(), length, 1e-3) << text.toStdString();
    // The area in cells of 4 metres: of the order of the ground rectangle's size.
    const QPointF c0 = ObliqueGround({450, 480}, 1000, 1000), c1 = ObliqueGround({550, 530}, 1000, 1000);
    const double ground = std::fabs((c1.x() - c0.x()) * (c1.y() - c0.y()));
    const QString area = fromMenu(2);
    ASSERT_TRUE(area.startsWith(GetQString(520))) << area.toStdString();
    EXPECT_NEAR(area.mid(GetQString(520).size()).toDouble(), ground, ground * 0.1) << area.toStdString();
}

// Layer > New layer makes the new raster layer from the active layer's image: a pasted blue
// picture gives a new layer of the same blue pixels in the same place, and the history names the
// command; undo takes the layer away again.
TEST(ViewMenusE2E, NewLayerCopiesTheActiveLayersImageAndNamesItsStep) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_NE(doc, nullptr);
    QImage pic(20, 10, QImage::Format_RGB32);
    pic.fill(qRgb(0, 0, 255));
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    CImageManager& mgr = doc->GetImageManager();
    ASSERT_EQ(mgr.m_nActiveLayer, 1);
    const int layers = mgr.GetLayerCount();
    const int steps = ui.History().size();

    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<CNewLayerDlg*>(QApplication::activeModalWidget())) {
            dlg->NameEdit()->setText(QStringLiteral("Copy"));
            dlg->accept();
        }
    });
    ASSERT_TRUE(ui.IsEnabled(cmd::NewLayer));
    ASSERT_TRUE(ui.Run(cmd::NewLayer));
    ASSERT_EQ(mgr.GetLayerCount(), layers + 1);
    auto* added = dynamic_cast<CImageLayer*>(mgr.GetActiveLayer());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->m_strName, QStringLiteral("Copy"));
    CRasterImage* img = added->m_pCurRaster;
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetImageRect(), (PlxRect{0, 0, 20, 10}));
    ASSERT_EQ(img->GetChannelCount(), 3);
    // The pasted layer's pixels: one plane holds 255 (blue), the others 0.
    CRasterImage* pasted = dynamic_cast<CImageLayer*>(mgr.GetLayer(1))->m_pCurRaster;
    int full = 0;
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> plane(200), source(200);
        ASSERT_TRUE(img->GetImgData(c)->GetRawRectData(plane.data(), PlxRect{0, 0, 20, 10}));
        ASSERT_TRUE(pasted->GetImgData(c)->GetRawRectData(source.data(), PlxRect{0, 0, 20, 10}));
        EXPECT_EQ(plane, source) << "channel " << c;
        full += std::count(plane.begin(), plane.end(), uint8_t(255)) == 200;
    }
    EXPECT_EQ(full, 1);
    ASSERT_EQ(ui.History().size(), steps + 1);
    EXPECT_EQ(ui.History().last(), GetQString(205));
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_TRUE(added->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 1);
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

namespace {

// Answers the colour dialog that the click on the button opens with the colour given.
void PickColour(QAbstractButton* button, QColor colour) {
    QTimer::singleShot(0, [colour] {
        if (auto* dlg = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            dlg->setCurrentColor(colour);
            dlg->accept();
        }
    });
    button->click();
}

TEST(ViewMenusE2E, CanvasSizeChangesTheBackgroundAndFrameLineColours) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_NE(doc, nullptr);
    QLVFileHead& head = doc->GetImageManager().m_head;
    ASSERT_TRUE(ui.IsEnabled(cmd::CanvasSize));
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CCanvasSizeDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        // White background and black line to start with.
        EXPECT_EQ(dlg->BackgroundButton()->Colour(), COLORREF(0xFFFFFF));
        EXPECT_EQ(dlg->FrameLineColourButton()->Colour(), COLORREF(0));
        PickColour(dlg->BackgroundButton(), QColor(0x12, 0x34, 0x56));
        PickColour(dlg->FrameLineColourButton(), QColor(200, 10, 20));
        for (QCheckBox* box : dlg->findChildren<QCheckBox*>())
            if (box->text() == GetQString(260)) box->setChecked(true);
        answered = true;
        dlg->accept();
    });
    ASSERT_TRUE(ui.Run(cmd::CanvasSize));
    ui.Settle();
    ASSERT_TRUE(answered);
    EXPECT_EQ(head.m_crBackground, COLORREF(0x563412));
    EXPECT_EQ(head.m_nFrameLineFlag, 1);
    EXPECT_EQ(head.m_crFrameLine, COLORREF(0x140AC8));

    // A cancelled colour dialog keeps the colour.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CCanvasSizeDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        EXPECT_EQ(dlg->BackgroundButton()->Colour(), COLORREF(0x563412));
        QTimer::singleShot(0, [] {
            if (auto* c = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) c->reject();
        });
        dlg->BackgroundButton()->click();
        EXPECT_EQ(dlg->BackgroundButton()->Colour(), COLORREF(0x563412));
        dlg->reject();
    });
    ASSERT_TRUE(ui.Run(cmd::CanvasSize));
    ui.Settle();
    EXPECT_EQ(head.m_crBackground, COLORREF(0x563412));
}

} // namespace
