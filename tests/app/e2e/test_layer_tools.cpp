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
#include "CGeometryDialogs.h"
#include "CParamDlg.h"
#include "MaskRgn.h"
#include "PixelRegion.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTimer>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

PlxRect LayerRect(CTessaronDoc* doc, int index) {
    auto* layer = static_cast<CImageLayer*>(doc->GetImageManager().GetLayer(index));
    return layer && layer->GetRasterImage(0) ? layer->GetRasterImage(0)->GetImageRect() : PlxRect{};
}

// A new document of the size with a blue picture of the given size pasted from the system
// clipboard as its active layer; null when that did not happen.
CTessaronDoc* DocumentWithPastedPicture(e2e::MainWindowDriver& ui, QSize canvas, QSize picture) {
    CTessaronDoc* doc = ui.NewDocument(canvas.width(), canvas.height());
    if (!doc) return nullptr;
    QImage pic(picture, QImage::Format_RGB32);
    pic.fill(qRgb(0, 0, 255));
    QGuiApplication::clipboard()->setImage(pic);
    if (!ui.Run(cmd::EditPaste)) return nullptr;
    return doc->GetImageManager().m_nActiveLayer == 1 ? doc : nullptr;
}

} // namespace

TEST(LayerTools, PasteMoveTransformAndCropWithTheMouse) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = DocumentWithPastedPicture(ui, {120, 80}, {20, 10});
    ASSERT_TRUE(doc);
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

namespace {

// The image of a layer and its shown part: inside the mask, or everywhere without one.
bool Shows(const CRasterImage* img, int x, int y) {
    return !img->m_pMaskRgn || img->m_pMaskRgn->GetSize() == 0 || img->m_pMaskRgn->ToRegion().Contains(x, y);
}

} // namespace

// Edit > Copy of a rotated layer keeps its corners transparent: Layer > Rotate by 45 degrees
// leaves the corners of the new image outside its mask; the copy's picture on the system
// clipboard has them transparent and the layer pasted from the copy shows none of them.
TEST(LayerTools, CopyOfARotatedLayerKeepsItsCornersTransparent) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = DocumentWithPastedPicture(ui, {200, 200}, {60, 40});
    ASSERT_TRUE(doc);
    CImageManager& mgr = doc->GetImageManager();

    bool answered = false;
    QTimer::singleShot(0, [&] {
        if (auto* dlg = qobject_cast<CRotateDlg*>(QApplication::activeModalWidget())) {
            dlg->AngleEdit()->setText(QStringLiteral("45"));
            answered = true;
            dlg->accept();
        }
    });
    ASSERT_TRUE(ui.IsEnabled(cmd::Rotate));
    ASSERT_TRUE(ui.Run(cmd::Rotate));
    ASSERT_TRUE(answered);
    const CRasterImage* rotated = static_cast<CImageLayer*>(mgr.GetLayer(1))->m_pCurRaster;
    ASSERT_NE(rotated, nullptr);
    const PlxRect place = rotated->GetImageRect();
    ASSERT_GT(place.Width(), 60);
    ASSERT_FALSE(Shows(rotated, place.left, place.top)) << "the rotation leaves its corners out";

    ASSERT_TRUE(ui.IsEnabled(cmd::EditCopy));
    ASSERT_TRUE(ui.Run(cmd::EditCopy));
    const QImage copied = QGuiApplication::clipboard()->image();
    // The picture covers the shown part (at most the image), its corners transparent.
    ASSERT_GT(copied.width(), 60);
    ASSERT_LE(copied.width(), place.Width());
    ASSERT_LE(copied.height(), place.Height());
    EXPECT_EQ(qAlpha(copied.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(copied.pixel(copied.width() - 1, copied.height() - 1)), 0);
    EXPECT_EQ(copied.pixel(copied.width() / 2, copied.height() / 2), qRgb(0, 0, 255));

    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    ASSERT_EQ(mgr.m_nActiveLayer, 2);
    const CRasterImage* pasted = static_cast<CImageLayer*>(mgr.GetLayer(2))->m_pCurRaster;
    ASSERT_NE(pasted, nullptr);
    const PlxRect at = pasted->GetImageRect();
    EXPECT_FALSE(Shows(pasted, at.left, at.top));
    EXPECT_FALSE(Shows(pasted, at.right - 1, at.bottom - 1));
    EXPECT_TRUE(Shows(pasted, (at.left + at.right) / 2, (at.top + at.bottom) / 2));
    // Inside the mask the pasted layer has the rotated layer's pixels.
    ASSERT_TRUE(pasted->m_pMaskRgn && rotated->m_pMaskRgn);
    const CPixelRegion pastedShown = pasted->m_pMaskRgn->ToRegion(), rotatedShown = rotated->m_pMaskRgn->ToRegion();
    int same = 0;
    for (int y = at.top; y < at.bottom; ++y)
        for (int x = at.left; x < at.right; ++x) {
            ASSERT_EQ(pastedShown.Contains(x, y), rotatedShown.Contains(x, y)) << x << "," << y;
            if (!pastedShown.Contains(x, y)) continue;
            ASSERT_EQ(pasted->PixelAt(x - at.left, y - at.top), rotated->PixelAt(x - place.left, y - place.top))
                << x << "," << y;
            ++same;
        }
    EXPECT_GT(same, 60 * 40 / 2);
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

    // A second copy replaces the clipboard file: File > New reads the new size.
    ui.Drag(ui.ImageToWindow({10, 20}), ui.ImageToWindow({130, 110}));
    ui.Key(Qt::Key_C, Qt::ControlModifier, ui.ViewWidget());
    ui.Key(Qt::Key_N, Qt::ControlModifier, ui.ViewWidget());
    EXPECT_EQ(shownWidth, 120.f);
    EXPECT_EQ(shownHeight, 90.f);

    // A picture another program copied.
    QImage pic(64, 48, QImage::Format_RGB32);
    pic.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(pic);
    ui.Key(Qt::Key_N, Qt::ControlModifier, ui.ViewWidget());
    EXPECT_FALSE(ui.View()->IsInternalClipboard());
    EXPECT_EQ(shownWidth, 64.f);
    EXPECT_EQ(shownHeight, 48.f);

    // Copied again, then the document closed: the copy on the clipboard still gives its size.
    ui.Key(Qt::Key_C, Qt::ControlModifier, ui.ViewWidget());
    ASSERT_TRUE(ui.View()->IsInternalClipboard());
    auto question = CTessaronDoc::SetCloseQuestion([](const CTessaronDoc&) { return CTessaronDoc::CloseAnswer::Discard; });
    ASSERT_TRUE(ui.Run(cmd::FileClose));
    CTessaronDoc::SetCloseQuestion(std::move(question));
    ASSERT_EQ(ui.View(), nullptr);
    shownWidth = shownHeight = 0;
    ASSERT_TRUE(ui.IsEnabled(cmd::FileNew));
    ASSERT_TRUE(ui.Run(cmd::FileNew));
    CTessaronApp::SetNewImageRunner(std::move(old));
    EXPECT_EQ(shownWidth, 120.f);
    EXPECT_EQ(shownHeight, 90.f);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

// A marquee over a patterned layer, Ctrl+C and Ctrl+V: the pasted layer lies where the marquee was
// and holds the same pixels, and the picture other programs get shows them too.
TEST(LayerTools, MarqueeCopyAndPasteGiveTheSamePixels) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200);
    ASSERT_TRUE(doc);
    QImage pic(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) pic.setPixel(x, y, qRgb(x, (y * 3) & 255, (x * y) & 255));
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
    CImageManager& mgr = doc->GetImageManager();
    ASSERT_EQ(mgr.m_nActiveLayer, 1);
    const CRasterImage* src = static_cast<CImageLayer*>(mgr.GetLayer(1))->m_pCurRaster;
    ASSERT_NE(src, nullptr);

    ui.View()->SetZoom(1.0);
    ASSERT_TRUE(ui.SelectVariant(0)); // the rectangular marquee
    ui.Drag(ui.ImageToWindow({40, 30}), ui.ImageToWindow({190, 130}));
    ASSERT_TRUE(ui.IsEnabled(cmd::EditCopy));
    ui.Key(Qt::Key_C, Qt::ControlModifier, ui.ViewWidget());
    ASSERT_TRUE(ui.View()->IsInternalClipboard());
    const QImage picture = QGuiApplication::clipboard()->image();
    ASSERT_EQ(picture.size(), QSize(150, 100));

    ASSERT_TRUE(ui.IsEnabled(cmd::EditPaste));
    ui.Key(Qt::Key_V, Qt::ControlModifier, ui.ViewWidget());
    ASSERT_EQ(mgr.m_nActiveLayer, 2);
    const CRasterImage* pasted = static_cast<CImageLayer*>(mgr.GetLayer(2))->m_pCurRaster;
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetImageRect(), (PlxRect{40, 30, 190, 130}));
    for (int y = 30; y < 130; ++y)
        for (int x = 40; x < 190; ++x) {
            ASSERT_EQ(pasted->PixelAt(x - 40, y - 30), src->PixelAt(x, y)) << x << "," << y;
            ASSERT_EQ(picture.pixel(x - 40, y - 30) | 0xFF000000u, src->PixelAt(x, y)) << x << "," << y;
        }
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

namespace {

bool PanelsEnabled(e2e::MainWindowDriver& ui) {
    return ui.Frame()->NavigatorPanel()->isEnabled() && ui.Frame()->HistoryPanel()->isEnabled() &&
           ui.Frame()->LayerPanel()->isEnabled();
}
bool AnyPanelEnabled(e2e::MainWindowDriver& ui) {
    return ui.Frame()->NavigatorPanel()->isEnabled() || ui.Frame()->HistoryPanel()->isEnabled() ||
           ui.Frame()->LayerPanel()->isEnabled();
}

} // namespace

// The three floating panels are held while a free-transform or crop box waits; when the last
// document closes under the box (Ctrl+W, the save question answered), nothing is left to hold
// them and they are enabled again. Answered Cancel, the document and its box stay, and so does
// the hold.
TEST(LayerTools, ClosingTheLastDocumentUnderABoxEnablesThePanels) {
    struct Case {
        const char* name;
        bool crop; // else Ctrl+T
    };
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    // Any dialog other than the answered question would stop the test: it is closed and noted.
    QStringList dialogs;
    QTimer guard;
    guard.setInterval(50);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogs << modal->windowTitle();
            modal->close();
        }
    });
    guard.start();
    for (const Case& c : {Case{"free transform", false}, Case{"crop box", true}}) {
        SCOPED_TRACE(c.name);
        CTessaronDoc* doc = DocumentWithPastedPicture(ui, {120, 80}, {20, 10});
        ASSERT_TRUE(doc);
        ASSERT_TRUE(PanelsEnabled(ui));
        if (c.crop) {
            ui.Key(Qt::Key_C);
            ASSERT_EQ(ui.Tools().ToolCode(), 22);
            ui.View()->setFocus(Qt::MouseFocusReason);
            ui.Drag(ui.ImageToWindow({5, 5}), ui.ImageToWindow({15, 8}));
            ASSERT_TRUE(ui.View()->m_bCropMode);
        } else {
            ui.Key(Qt::Key_T, Qt::ControlModifier, ui.ViewWidget());
            ASSERT_TRUE(ui.View()->m_bFreeTransform);
        }
        EXPECT_FALSE(AnyPanelEnabled(ui));

        int asked = 0;
        CTessaronDoc::CloseAnswer answer = CTessaronDoc::CloseAnswer::Cancel;
        auto old = CTessaronDoc::SetCloseQuestion([&](const CTessaronDoc&) {
            ++asked;
            return answer;
        });
        ui.Commands()->RefreshStates();
        ASSERT_TRUE(ui.IsEnabled(cmd::FileClose));
        ui.Key(Qt::Key_W, Qt::ControlModifier, ui.ViewWidget());
        e2e::MainWindowDriver::Settle();
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(ui.Document(), doc) << "Cancel keeps the document";
        EXPECT_TRUE(c.crop ? ui.View()->m_bCropMode : ui.View()->m_bFreeTransform);
        EXPECT_FALSE(AnyPanelEnabled(ui));

        // To the active window: the view that has the keys goes with the press.
        answer = CTessaronDoc::CloseAnswer::Discard;
        ui.Key(Qt::Key_W, Qt::ControlModifier);
        e2e::MainWindowDriver::Settle();
        CTessaronDoc::SetCloseQuestion(std::move(old));
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(ui.Document(), nullptr);
        EXPECT_TRUE(PanelsEnabled(ui));
    }
    guard.stop();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("|").toStdString();
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}
