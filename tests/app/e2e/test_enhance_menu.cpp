// The Enhancement menu worked as a user works it: its items clicked in the menu bar on a new
// white image, with a rectangular selection, then Edit > Undo and Redo; what the view shows
// follows.
#include "MainWindowDriver.h"

#include "CEnhanceDialogs.h"
#include "CMessageDlg.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "PlximTypes.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// The menu-bar item of a command (the document menus).
QAction* MenuItem(CMainFrame* frame, int id) {
    QAction* wanted = frame->Commands()->Action(id);
    for (QMenu* menu : frame->MenuBarMenus(129))
        for (QAction* a : menu->actions())
            if (a == wanted) return a;
    return nullptr;
}

uint32_t Pixel(CTessaronDoc* doc, int x, int y) {
    return doc->GetImageManager().GetActiveImageLayer()->GetRasterImage(0)->PixelAt(x, y);
}

} // namespace

TEST(EnhanceMenu, NegativeAndCurveFromTheMenuBarThenUndoRedo) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_TRUE(doc);
    ASSERT_EQ(Pixel(doc, 10, 10), 0xFFFFFFFFu);

    // Negative on the whole image.
    QAction* negative = MenuItem(ui.Frame(), cmd::Negative);
    ASSERT_TRUE(negative);
    EXPECT_TRUE(ui.IsEnabled(cmd::Negative));
    const int pos = ui.HistoryPosition();
    negative->trigger();
    EXPECT_EQ(Pixel(doc, 10, 10), 0xFF000000u);
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    EXPECT_EQ(ui.GrabView().pixelColor(ui.ImageToWindow({60, 40})).rgb(), 0xFF000000u);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Pixel(doc, 10, 10), 0xFFFFFFFFu);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(Pixel(doc, 10, 10), 0xFF000000u);

    // Curve stretch inside a rectangular selection, through its dialog: the last point moved
    // down to half, so black stays black and the image outside the selection is untouched.
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    std::vector<LFPOINT> rect = {{20, 20}, {60, 20}, {60, 50}, {20, 50}};
    auto oldPoints = CQlvLayer::s_pathPoints;
    CQlvLayer::s_pathPoints = [&](const CBezierVector*, std::vector<LFPOINT>& pts) {
        pts = rect;
        return int(pts.size());
    };
    CImageLayer* layer = doc->GetImageManager().GetActiveImageLayer();
    layer->m_pRegionPath = reinterpret_cast<CBezierVector*>(&rect);
    auto oldHook = CEnhanceDialog::SetExecHook([](CEnhanceDialog& d) {
        auto& c = static_cast<CCurveStretchDlg&>(d);
        c.Logic().Press(255, 250);
        c.Logic().Move(255, 128);
        c.Logic().Release(255, 128);
        c.UpdatePreview();
        d.OnOK();
        return IDOK;
    });
    QAction* curve = MenuItem(ui.Frame(), cmd::CurveStretch);
    ASSERT_TRUE(curve);
    curve->trigger();
    EXPECT_EQ(Pixel(doc, 30, 30), 0xFF808080u);
    EXPECT_EQ(Pixel(doc, 10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(doc, 60, 50), 0xFFFFFFFFu);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Pixel(doc, 30, 30), 0xFFFFFFFFu);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(Pixel(doc, 30, 30), 0xFF808080u);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();

    CEnhanceDialog::SetExecHook(std::move(oldHook));
    layer->m_pRegionPath = nullptr;
    CQlvLayer::s_pathPoints = oldPoints;
}

// The curve dialog shows a grey ramp along each axis of the curve box, and the pencil as the
// cursor over the box in free-hand mode.
TEST(EnhanceMenu, CurveStretchShowsGreyRampsAndThePencilInFreehandMode) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    ASSERT_TRUE(ui.NewDocument(60, 40));
    bool opened = false;
    auto oldHook = CEnhanceDialog::SetExecHook([&](CEnhanceDialog& d) {
        auto* c = dynamic_cast<CCurveStretchDlg*>(&d);
        if (!c) return IDCANCEL;
        opened = true;
        c->show();
        QApplication::processEvents();
        CCurveBox* box = c->Box();
        CGreyRamp* out = c->OutputRamp();
        CGreyRamp* in = c->InputRamp();
        // The output ramp stands left of the box over its height, the input ramp below it.
        const QRect b(box->mapTo(c, QPoint(0, 0)), box->size());
        const QRect o(out->mapTo(c, QPoint(0, 0)), out->size());
        const QRect i(in->mapTo(c, QPoint(0, 0)), in->size());
        EXPECT_LE(o.right(), b.left());
        EXPECT_EQ(o.height(), b.height());
        EXPECT_GE(i.top(), b.bottom());
        EXPECT_EQ(i.width(), b.width());
        // Black at the start of each ramp, white at its end, greys rising between.
        const QImage vertical = out->grab().toImage(), horizontal = in->grab().toImage();
        EXPECT_LT(qGray(vertical.pixel(5, 0)), 3);
        EXPECT_GT(qGray(vertical.pixel(5, vertical.height() - 1)), 250);
        EXPECT_LT(qGray(horizontal.pixel(0, 5)), 3);
        EXPECT_GT(qGray(horizontal.pixel(horizontal.width() - 1, 5)), 250);
        EXPECT_LT(qGray(horizontal.pixel(60, 5)), qGray(horizontal.pixel(200, 5)));
        // Cursors over the box: the pencil in free-hand mode, not the cross.
        c->FreehandButton()->click();
        QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), box->mapToGlobal(QPointF(100, 100)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        EXPECT_EQ(box->cursor().shape(), Qt::BitmapCursor);
        EXPECT_EQ(box->cursor().pixmap().toImage(), CCurveBox::PencilCursor().pixmap().toImage());
        c->CurveButton()->click();
        QApplication::sendEvent(box, &move);
        EXPECT_NE(box->cursor().shape(), Qt::BitmapCursor);
        return IDCANCEL;
    });
    QAction* curve = MenuItem(ui.Frame(), cmd::CurveStretch);
    ASSERT_TRUE(curve);
    ASSERT_TRUE(ui.IsEnabled(cmd::CurveStretch));
    curve->trigger();
    CEnhanceDialog::SetExecHook(std::move(oldHook));
    EXPECT_TRUE(opened);
}
