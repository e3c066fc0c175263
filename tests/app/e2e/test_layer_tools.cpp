// The layer tools worked as a user works them on the running program: a picture pasted from the
// clipboard becomes a layer, the move tool drags it, Edit > Free transform and a drag of the
// box's corner with Enter scale it, and the crop tool's rubber band with Enter crops it; each is
// one step that Edit > Undo takes back, and the view shows the result.
#include "MainWindowDriver.h"

#include "document/CTessaronDoc.h"
#include "CNewImageDlg.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

PlxRect LayerRect(CTessaronDoc* doc, int index) {
    auto* layer = static_cast<CImageLayer*>(doc->GetImageManager().GetLayer(index));
    return layer && layer->GetRasterImage(0) ? layer->GetRasterImage(0)->GetImageRect() : PlxRect{};
}

} // namespace

TEST(LayerTools, PasteMoveTransformAndCropWithTheMouse) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_TRUE(doc);
    QImage pic(20, 10, QImage::Format_RGB32);
    pic.fill(qRgb(0, 0, 255));
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    ASSERT_EQ(doc->GetImageManager().m_nActiveLayer, 1);
    EXPECT_EQ(LayerRect(doc, 1), (PlxRect{0, 0, 20, 10}));
    const QRgb blue = qRgb(0, 0, 255);

    // The move tool: a drag of 30 x 20 image pixels.
    ui.Tools().SetToolCode(17);
    int pos = ui.HistoryPosition();
    ui.Drag(ui.ImageToWindow({5, 5}), ui.ImageToWindow({35, 25}));
    EXPECT_EQ(LayerRect(doc, 1), (PlxRect{30, 20, 50, 30}));
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    EXPECT_EQ(ui.GrabView().pixel(ui.ImageToWindow({40, 25})), blue);
    EXPECT_NE(ui.GrabView().pixel(ui.ImageToWindow({5, 5})), blue);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(LayerRect(doc, 1), (PlxRect{0, 0, 20, 10}));

    // Edit > Free transform, corner 2 dragged to twice the size, Enter.
    ui.Tools().SetToolCode(0);
    ASSERT_TRUE(ui.Run(cmd::FreeTransform));
    EXPECT_TRUE(ui.View()->m_bFreeTransform);
    pos = ui.HistoryPosition();
    ui.Drag(ui.ImageToWindow({20, 10}), ui.ImageToWindow({40, 20}));
    ui.Key(Qt::Key_Return, Qt::NoModifier, ui.ViewWidget());
    EXPECT_FALSE(ui.View()->m_bFreeTransform);
    EXPECT_EQ(LayerRect(doc, 1), (PlxRect{0, 0, 40, 20}));
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    EXPECT_EQ(ui.GrabView().pixel(ui.ImageToWindow({35, 15})), blue);

    // The crop tool: a rubber band over part of the layer, then Enter.
    ui.Tools().SetToolCode(22);
    ui.Drag(ui.ImageToWindow({10, 5}), ui.ImageToWindow({30, 15}));
    EXPECT_TRUE(ui.View()->m_bCropMode);
    ui.Key(Qt::Key_Return, Qt::NoModifier, ui.ViewWidget());
    EXPECT_FALSE(ui.View()->m_bCropMode);
    EXPECT_EQ(LayerRect(doc, 1), (PlxRect{10, 5, 30, 15}));
    EXPECT_NE(ui.GrabView().pixel(ui.ImageToWindow({35, 15})), blue);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(LayerRect(doc, 1), (PlxRect{0, 0, 40, 20}));
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

// File > New right after a Copy of a marquee presets the copied area's size; after a copy of a
// picture in another program it presets the picture's size.
TEST(LayerTools, NewAfterCopyPresetsTheCopiedSize) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    ASSERT_TRUE(ui.NewDocument(400, 300));
    ui.View()->SetZoom(1.0);
    ASSERT_TRUE(ui.SelectVariant(0)); // the rectangular marquee
    ui.Drag(ui.ImageToWindow({50, 40}), ui.ImageToWindow({350, 240}));
    ASSERT_TRUE(ui.IsEnabled(cmd::EditCopy));
    ui.Key(Qt::Key_C, Qt::ControlModifier, ui.ViewWidget());
    ASSERT_TRUE(ui.View()->IsInternalClipboard());

    float shownWidth = 0, shownHeight = 0;
    auto old = CTessaronApp::SetNewImageRunner([&](CNewImageDlg& d) {
        shownWidth = d.m_fPixelWidth;
        shownHeight = d.m_fPixelHeight;
        return false;
    });
    ui.Key(Qt::Key_N, Qt::ControlModifier, ui.ViewWidget());
    EXPECT_EQ(shownWidth, 300.f);
    EXPECT_EQ(shownHeight, 200.f);

    // A picture another program copied.
    QImage pic(64, 48, QImage::Format_RGB32);
    pic.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(pic);
    ui.Key(Qt::Key_N, Qt::ControlModifier, ui.ViewWidget());
    CTessaronApp::SetNewImageRunner(std::move(old));
    EXPECT_FALSE(ui.View()->IsInternalClipboard());
    EXPECT_EQ(shownWidth, 64.f);
    EXPECT_EQ(shownHeight, 48.f);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}
