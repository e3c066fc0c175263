// The New Image dialog, the RAW parameter dialogs and the progress bar.
#include "../TestSeams.h"
#include "DocviewTestEnv.h"

#include "CProgressBar.h"
#include "CRawParamsDlg.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "QlvLayer.h"
#include "common/StringTable.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>

using namespace dvtest;

namespace {

// These tests drive the dialogs without showing them modally. The first and third build a dialog
// object directly, set its controls and read back its fields, while the others go through the
// program with a hook standing in for the modal run. That hook gets the live dialog, edits it and
// returns whether it was accepted, which decides if values are taken over. The progress bar is
// checked twice, once as pure rectangle arithmetic and once inside a real status bar. Hooks are
// static, so each one stays in force until it is replaced.
class Dialogs : public ProgramTest {};

TEST_F(Dialogs, NewImageDialogOpensWithPixelsAndConvertsUnits) {
    App();
    ScopedLanguage language(1);
    CNewImageDlg dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.windowTitle(), "New image");
    EXPECT_EQ(dlg.NameEdit()->text(), "No title");
    EXPECT_EQ(dlg.WidthEdit()->text(), "100");
    EXPECT_EQ(dlg.HeightEdit()->text(), "200");
    EXPECT_EQ(dlg.WidthUnit()->currentIndex(), 2);
    EXPECT_EQ(dlg.WidthUnit()->itemText(0), "Millimeter");
    EXPECT_TRUE(dlg.WhiteButton()->isChecked());
    EXPECT_EQ(dlg.m_nFillChoice, 0);

    // The figures fit 2.835 pixels per millimetre: 100 / 2.835 = 35.273, shown as 35.27.
    dlg.WidthUnit()->setCurrentIndex(0);
    dlg.OnUnitChanged(0, 0);
    EXPECT_EQ(dlg.WidthEdit()->text(), "35.27");
    // Back to pixels: the switch went through the two-decimal text, so 100 became 99.99.
    dlg.WidthUnit()->setCurrentIndex(2);
    dlg.OnUnitChanged(0, 2);
    EXPECT_EQ(dlg.WidthEdit()->text(), "99.99");
    EXPECT_NEAR(dlg.m_fPixelWidth, 99.99f, 0.001f);
    // Index 1 is a unit ten times larger than index 0: 99.99 / 28.35 = 3.527, which rounds to
    // 3.53.
    dlg.WidthUnit()->setCurrentIndex(1);
    dlg.OnUnitChanged(0, 1);
    EXPECT_EQ(dlg.WidthEdit()->text(), "3.53");

    // 10 typed in millimetres is 28.35 pixels.
    dlg.HeightUnit()->setCurrentIndex(0);
    dlg.HeightEdit()->setText("10");
    EXPECT_NEAR(dlg.m_fPixelHeight, 28.35f, 0.001f);
    dlg.BackgroundButton()->setChecked(true);
    EXPECT_EQ(dlg.m_nFillChoice, 1);
    EXPECT_TRUE(dlg.OnOK());

    // The next opening shows the same numbers, units back to Pixel, fill back to White.
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.HeightUnit()->currentIndex(), 2);
    EXPECT_EQ(dlg.HeightEdit()->text(), "10");
    EXPECT_FLOAT_EQ(dlg.m_fPixelHeight, 10.0f);
    EXPECT_EQ(dlg.m_nFillChoice, 0);

    // A size of zero is refused with "Wrong image size!" and the dialog stays.
    MessageRecorder messages;
    // The text is edited after the reopening above, so the refusal comes from the value typed now
    // and not from the earlier accepted one.
    dlg.WidthEdit()->setText("0");
    EXPECT_FALSE(dlg.OnOK());
    EXPECT_EQ(messages.messages, QStringList({"Wrong image size!"}));
}

TEST_F(Dialogs, FileNewTakesTheDialogValues) {
    CMainFrame* frame = Start();
    // Returning the result of OnOK sends the typed values through the dialog's own size check
    // before the command uses them.
    CTessaronApp::SetNewImageRunner([](CNewImageDlg& dlg) {
        dlg.NameEdit()->setText("Plan");
        dlg.WidthEdit()->setText("64");
        dlg.HeightEdit()->setText("32");
        return dlg.OnOK();
    });
    frame->Commands()->Execute(cmd::FileNew);
    ASSERT_EQ(Docs()->DocumentCount(), 1);
    CTessaronDoc* doc = Docs()->Documents().first();
    EXPECT_EQ(doc->CanvasWidth(), 64);
    EXPECT_EQ(doc->CanvasHeight(), 32);
    // The typed name goes to the first layer; the document title keeps its own generated form.
    EXPECT_EQ(doc->GetImageManager().GetLayer(0)->m_strName, "Plan");
    EXPECT_TRUE(doc->GetTitle().startsWith("Tessar"));
    // Cancelled: no document.
    CTessaronApp::SetNewImageRunner([](CNewImageDlg&) { return false; });
    frame->Commands()->Execute(cmd::FileNew);
    EXPECT_EQ(Docs()->DocumentCount(), 1);

    // An image on the clipboard presets its size.
    QImage copied(300, 200, QImage::Format_RGB32);
    copied.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(copied);
    // Some platforms do not hand a clipboard image back, so the preset is tested only if the image
    // can be read again.
    if (QGuiApplication::clipboard()->image().size() == QSize(300, 200)) {
        float w = 0, h = 0;
        CTessaronApp::SetNewImageRunner([&](CNewImageDlg& dlg) {
            w = dlg.m_fPixelWidth;
            h = dlg.m_fPixelHeight;
            return false;
        });
        frame->Commands()->Execute(cmd::FileNew);
        EXPECT_EQ(w, 300.0f);
        EXPECT_EQ(h, 200.0f);
    }
    // An image left here would preset the size in later uses of the dialog.
    QGuiApplication::clipboard()->clear();
}

TEST_F(Dialogs, RawDialogsShowAndReturnTheParameters) {
    App();
    ScopedLanguage language(1);
    RawParams in;
    in.width = 37;
    in.height = 23;
    in.headerSize = 128;
    in.channels = 3;
    in.interleave = 1;
    in.dataType = 2;
    CRawParamsDlg read(in, false);
    EXPECT_EQ(read.windowTitle(), "RAW file format parameter");
    EXPECT_EQ(read.WidthBox()->value(), 37);
    EXPECT_EQ(read.HeaderBox()->value(), 128);
    EXPECT_EQ(read.InterleaveGroup()->checkedId(), 1);
    EXPECT_EQ(read.DataTypeGroup()->checkedId(), 2);
    EXPECT_EQ(read.DataTypeGroup()->buttons().size(), 5);
    // The spin box clamps 99 to its maximum, which is why 16 comes out below.
    read.ChannelBox()->setValue(99); // beyond the range: kept within it
    read.InterleaveGroup()->button(2)->setChecked(true);
    const RawParams out = read.Params();
    EXPECT_EQ(out.channels, 16);
    EXPECT_EQ(out.interleave, 2);
    EXPECT_EQ(out.headerSize, 128);

    // The write form offers only the interleaving choice, so the width box is a null pointer and
    // must not be dereferenced.
    CRawParamsDlg write(in, true);
    EXPECT_EQ(write.windowTitle(), "RAW save format");
    EXPECT_EQ(write.WidthBox(), nullptr);
    ASSERT_EQ(write.InterleaveGroup()->buttons().size(), 3);
    EXPECT_EQ(write.InterleaveGroup()->button(2)->text(), "Band interleaving");
    EXPECT_EQ(write.InterleaveGroup()->button(0)->text(), "Pixel interleaving");

    // Ask copies the values only on OK.
    auto old = CRawParamsDlg::SetRunHook([](CRawParamsDlg& dlg) {
        dlg.InterleaveGroup()->button(0)->setChecked(true);
        return false;
    });
    // Ask works on its argument in place, so a copy keeps the starting values for comparison.
    RawParams p = in;
    EXPECT_FALSE(CRawParamsDlg::Ask(p, true));
    EXPECT_EQ(p.interleave, 1);
    CRawParamsDlg::SetRunHook([](CRawParamsDlg& dlg) {
        dlg.InterleaveGroup()->button(0)->setChecked(true);
        return true;
    });
    EXPECT_TRUE(CRawParamsDlg::Ask(p, true));
    EXPECT_EQ(p.interleave, 0);
    // Only the first SetRunHook result was kept, so this puts back the hook from before the test.
    CRawParamsDlg::SetRunHook(std::move(old));
}

TEST(ProgressBarLayout, BarSitsAfterTheTextAndTakesItsShareOfThePane) {
    const QRect pane(10, 2, 400, 20);
    // With no text the bar starts at the pane's left edge and takes 40% of 400, which is 160. It
    // sits 2 pixels inside the pane at top and bottom.
    EXPECT_EQ(CProgressBar::BarRect(pane, 0, 4, 40), QRect(10, 4, 160, 16));
    // Text adds a gap of 16: 10 + 50 + 16 = 76, and up to the right edge at 410 there are 334
    // pixels.
    EXPECT_EQ(CProgressBar::BarRect(pane, 50, 4, 100), QRect(76, 4, 334, 16));
    EXPECT_EQ(CProgressBar::BarRect(pane, 50, 4, 0), QRect(76, 4, 0, 16));
    // A text wider than the pane leaves a bar of no width, never a negative one.
    EXPECT_EQ(CProgressBar::BarRect(pane, 900, 4, 40).width(), 0);
}

TEST_F(Dialogs, ProgressBarLivesInPaneZeroAndRestoresIt) {
    CMainFrame* frame = Start();
    frame->SetStatusText("before");
    {
        CProgressBar bar;
        ASSERT_TRUE(bar.Create("Working", 40, 10, true, 0));
        ASSERT_NE(bar.Control(), nullptr);
        EXPECT_EQ(bar.Control()->parentWidget(), frame->statusBar());
        EXPECT_EQ(frame->StatusText(), "Working");
        // Four steps from zero give the value 4 below, so each call advances by one.
        for (int i = 0; i < 4; ++i)
            EXPECT_NE(bar.StepIt(), 0);
        EXPECT_EQ(bar.Value(), 4);
        EXPECT_TRUE(bar.Control()->isVisible());
        // The bar's geometry is relative to the status bar, so the pane's corner is mapped into
        // the same coordinates first.
        EXPECT_GT(bar.Control()->geometry().left(),
                  frame->StatusPane(0)->mapTo(frame->statusBar(), QPoint(0, 0)).x());
    }
    // Leaving the block destroyed the bar. The pane then holds a single space, not the earlier
    // "before".
    EXPECT_EQ(frame->StatusText(), " ");
    // The widget must be gone at once; one merely queued for deletion would still be found here.
    EXPECT_TRUE(frame->statusBar()->findChildren<QProgressBar*>().isEmpty());

    // Without a main frame the bar is not made and every call does nothing.
    app->ExitInstance();
    // The application object goes only after ExitInstance has run, and from then on there is no
    // main frame to hold a bar.
    app.reset();
    CProgressBar none;
    EXPECT_FALSE(none.Create("x", 40, 10));
    EXPECT_EQ(none.StepIt(), 0);
    none.Clear();
}

} // namespace
