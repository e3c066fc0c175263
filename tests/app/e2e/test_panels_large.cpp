// The layer and history pages on a 20000 x 20000 document, worked through the running program:
// the eye of a layer changes what the view shows, a history entry takes the document back and
// forward. (How long these take is measured by bench/app_panels, not here.)
#include "MainWindowDriver.h"

#include "CPanelPages.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

constexpr int kSide = 20000;
const QRgb kBlue = qRgb(0, 0, 255);

void ClickRow(e2e::MainWindowDriver& ui, QListWidget* list, int row, int x = -1) {
    const QRect r = list->visualItemRect(list->item(row));
    ui.Click({x < 0 ? r.center().x() : r.left() + x, r.center().y()}, Qt::LeftButton, Qt::NoModifier, list->viewport());
}

} // namespace

TEST(PanelsOnALargeDocument, EyeAndHistoryWorkOnTwentyThousandSquared) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(kSide, kSide);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->CanvasWidth(), kSide);
    ASSERT_EQ(doc->CanvasHeight(), kSide);
    // A blue picture at the top left, as a layer of its own.
    QImage pic(400, 300, QImage::Format_RGB32);
    pic.fill(kBlue);
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    const QPoint inside = ui.ImageToWindow({20, 20});
    ASSERT_EQ(ui.GrabView().pixel(inside), kBlue);

    // The layer's eye: hidden, the view shows the background; shown again, the picture.
    CLayerListBox* layers = ui.Frame()->LayerPage()->List();
    ASSERT_EQ(layers->count(), 2);
    ClickRow(ui, layers, 1, 5);
    EXPECT_FALSE(doc->GetImageManager().GetLayer(1)->m_bVisible);
    EXPECT_NE(ui.GrabView().pixel(inside), kBlue);
    ClickRow(ui, layers, 1, 5);
    EXPECT_EQ(ui.GrabView().pixel(inside), kBlue);

    // The first history entry: the paste is undone and the view goes back; the last: redone.
    CHistoryListBox* history = ui.Frame()->HistoryPage()->List();
    ASSERT_EQ(history->count(), 2);
    ClickRow(ui, history, 0);
    EXPECT_EQ(doc->HistoryPosition(), 0);
    EXPECT_EQ(layers->count(), 1);
    EXPECT_NE(ui.GrabView().pixel(inside), kBlue);
    ClickRow(ui, history, 1);
    EXPECT_EQ(doc->HistoryPosition(), 1);
    EXPECT_EQ(ui.GrabView().pixel(inside), kBlue);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}
