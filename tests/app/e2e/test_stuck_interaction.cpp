// Interaction that must never get stuck, worked through the main window as a user meets it: a
// message box shown by a press (answered with a real click on its OK button) ends the gesture, so
// the layer and history pages take the next click; Enter or Esc in an option-bar field gives the
// keys back to the document window, a click on a panel's list leaves them working, and modified
// shortcuts the field does not edit with reach the frame while the field has focus; after a crop
// the history page shows the earlier steps as done and the layer page's buttons work at once.
#include "MainWindowDriver.h"

#include "CMessageDlg.h"
#include "COptionBars.h"
#include "CPanelPages.h"
#include "CParamDlg.h"
#include "CTessaronView.h"
#include "document/CTessaronDoc.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "input/ToolTable.h"
#include "ImageManager.h"
#include "QlvLayer.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using e2e::CommandSpy;
using e2e::MainWindowDriver;

namespace {

constexpr int kBrushVariant = 7;
constexpr int kTextVariant = 18;

class StuckInteraction : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui.Start()); }

    CLayerListBox* LayerList() { return ui.Frame()->LayerPage()->List(); }
    CHistoryListBox* HistoryList() { return ui.Frame()->HistoryPage()->List(); }

    void ClickRow(QListWidget* list, int row) {
        ASSERT_LT(row, list->count());
        const QRect r = list->visualItemRect(list->item(row));
        ui.Click(r.center(), Qt::LeftButton, Qt::NoModifier, list->viewport());
    }

    int ActiveLayer() { return ui.Document()->GetImageManager().m_nActiveLayer; }
    // A click on the name of a layer in the layer page.
    void ClickLayer(int layer) {
        CLayerListBox* list = LayerList();
        for (int row = 0; row < list->count(); ++row)
            if (CLayerListBox::LayerOfRow(*ui.Document(), row) == layer)
                return ClickRow(list, row);
        FAIL() << "no row shows layer " << layer;
    }

    // Presses the left button on the view while the real message box comes up; the user lets go
    // of the button over the box (the view never sees that release) and clicks its OK button.
    // Returns the messages answered.
    QStringList PressIntoMessage(QPoint at) {
        QStringList answered;
        CMessageDlg::AnswerHook recorder = CMessageDlg::SetAnswerHook({});
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<CMessageDlg*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            for (QPushButton* b : box->findChildren<QPushButton*>()) {
                if (b->text() != box->OkText())
                    continue;
                answered << box->Message().trimmed();
                QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, b->geometry().center());
                QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
                return;
            }
        });
        poll.start();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        watchdog.start(10000);
        ui.Press(at);
        poll.stop();
        CMessageDlg::SetAnswerHook(std::move(recorder));
        MainWindowDriver::Settle();
        return answered;
    }

    MainWindowDriver ui;
};

// Vector layer active, the marquee (M) refused on it with a message: after OK the click on the
// image layer's row makes it active, and the history page moves the document.
TEST_F(StuckInteraction, MessageDuringAPressEndsTheGestureAndThePagesTakeClicks) {
    CTessaronDoc* doc = ui.NewDocument(200, 150, true);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(ui.AddVectorLayer());
    const int vectorLayer = ActiveLayer();
    ui.Key(Qt::Key_M);
    ASSERT_EQ(ui.Tools().ToolCode(), 25);

    const QStringList answered = PressIntoMessage(ui.ImageToWindow({50, 50}));
    ASSERT_EQ(answered.size(), 1) << "the marquee refuses a vector layer with a message";
    EXPECT_FALSE(ui.View()->m_bLButtonDown);

    ASSERT_EQ(LayerList()->count(), 2);
    ClickLayer(0);
    EXPECT_NE(ActiveLayer(), vectorLayer);
    EXPECT_EQ(ui.Document()->GetImageManager().GetActiveLayerType(), CQlvLayer::kImageLayer);

    // The history page goes back to the first entry (before the vector layer).
    const int steps = HistoryList()->count();
    ASSERT_GE(steps, 2);
    ClickRow(HistoryList(), 0);
    EXPECT_EQ(ui.HistoryPosition(), 0);
}

// The text tool on an image layer: its message ends the press, and the user can switch layers.
TEST_F(StuckInteraction, TextToolRefusedOnAnImageLayerLetsTheLayersSwitch) {
    ASSERT_NE(ui.NewDocument(200, 150, true), nullptr);
    ASSERT_TRUE(ui.AddVectorLayer());
    const int vectorLayer = ActiveLayer();
    ClickLayer(0);
    ASSERT_EQ(ui.Document()->GetImageManager().GetActiveLayerType(), CQlvLayer::kImageLayer);
    ASSERT_TRUE(ui.SelectVariant(kTextVariant));

    EXPECT_EQ(PressIntoMessage(ui.ImageToWindow({60, 60})).size(), 1);
    EXPECT_FALSE(ui.View()->m_bLButtonDown);
    ClickLayer(vectorLayer);
    EXPECT_EQ(ActiveLayer(), vectorLayer);
}

// A press without a message still holds the gesture until its release.
TEST_F(StuckInteraction, APressWithoutAMessageHoldsUntilItsRelease) {
    ASSERT_NE(ui.NewDocument(200, 150, true), nullptr);
    ASSERT_TRUE(ui.SelectVariant(kBrushVariant));
    ui.Press(ui.ImageToWindow({20, 20}));
    EXPECT_TRUE(ui.View()->m_bLButtonDown);
    ui.Move(ui.ImageToWindow({40, 30}));
    ui.Release(ui.ImageToWindow({40, 30}));
    EXPECT_FALSE(ui.View()->m_bLButtonDown);
    EXPECT_TRUE(ui.Messages().isEmpty());
}

class FieldKeys : public StuckInteraction {
protected:
    void SetUp() override {
        StuckInteraction::SetUp();
        ASSERT_NE(ui.NewDocument(200, 150, true), nullptr);
        // Paste a picture: one step Ctrl+Z can take back.
        QImage pic(20, 10, QImage::Format_RGB32);
        pic.fill(Qt::blue);
        QGuiApplication::clipboard()->setImage(pic);
        ASSERT_TRUE(ui.Run(cmd::EditPaste));
        ASSERT_TRUE(ui.SelectVariant(kBrushVariant));
        radius = ui.Frame()->OptionBars()->SpinEdit(int(tools::OptionBar::Radius), "radius");
        ASSERT_NE(radius, nullptr);
        // Open is answered with no file: no dialog comes up.
        oldChooser = CTessaronApp::SetOpenFileChooser([] { return QString(); });
    }
    void TearDown() override { CTessaronApp::SetOpenFileChooser(std::move(oldChooser)); }

    // A click into the radius field and digits typed over its text.
    void TypeRadius(const QString& digits) {
        QLineEdit* edit = radius->Edit();
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
        MainWindowDriver::Settle();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        edit->selectAll();
        for (QChar c : digits)
            ui.Key(Qt::Key_0 + (c.unicode() - u'0'));
    }
    bool ViewHasFocus() {
        QWidget* f = QApplication::focusWidget();
        return f && (f == ui.View() || ui.View()->isAncestorOf(f));
    }

    CSpinEdit* radius = nullptr;
    std::function<QString()> oldChooser;
};

TEST_F(FieldKeys, EnterOrEscInABarFieldGivesTheKeysBackToTheView) {
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(ui.SelectVariant(kBrushVariant));
        TypeRadius(QStringLiteral("25"));
        ui.Key(key);
        EXPECT_EQ(ui.Tools().Options().radius, 25);
        EXPECT_TRUE(ViewHasFocus());
        // Tool letters and shortcuts work again at once.
        ui.Key(Qt::Key_M);
        EXPECT_EQ(ui.Tools().ToolCode(), 25);
    }
    CommandSpy spy(ui.Commands());
    const int before = ui.HistoryPosition();
    ui.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(spy.Count(cmd::EditUndo), 1);
    EXPECT_EQ(ui.HistoryPosition(), before - 1);
}

TEST_F(FieldKeys, ModifiedShortcutsTheFieldDoesNotEditWithReachTheFrame) {
    TypeRadius(QStringLiteral("3"));
    QLineEdit* edit = radius->Edit();
    CommandSpy spy(ui.Commands());
    const int position = ui.HistoryPosition();
    // Ctrl+Z, Ctrl+A, Shift with a letter, plain letters and digits are the field's own.
    ui.Key(Qt::Key_Z, Qt::ControlModifier);
    ui.Key(Qt::Key_A, Qt::ControlModifier);
    ui.Key(Qt::Key_N, Qt::ShiftModifier);
    ui.Key(Qt::Key_M);
    EXPECT_EQ(spy.Total(), 0);
    EXPECT_EQ(ui.HistoryPosition(), position);
    EXPECT_NE(ui.Tools().ToolCode(), 25);
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // Ctrl+O and Alt+Shift+P are no editing keys of the field: the frame's table runs them.
    ui.Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(spy.Count(cmd::FileOpen), 1);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    ui.Key(Qt::Key_P, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(spy.Count(cmd::HidePanels), 1);
    EXPECT_TRUE(ui.ToolBox()->isHidden());
}

// A click on a layer's name in the floating layer page: letters and shortcuts still work.
TEST_F(FieldKeys, AClickOnAPanelsListLeavesTheKeysWorking) {
    CParamDlg* panel = ui.Frame()->LayerPanel();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel, 2000));
    CLayerListBox* list = LayerList();
    ASSERT_GE(list->count(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(0)).center());
    MainWindowDriver::Settle();
    CommandSpy spy(ui.Commands());
    const int position = ui.HistoryPosition();
    ui.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(spy.Count(cmd::EditUndo), 1);
    EXPECT_EQ(ui.HistoryPosition(), position - 1);
    ui.Key(Qt::Key_M);
    EXPECT_EQ(ui.Tools().ToolCode(), 25);
}

// C, a drag and Enter crop the image: the earlier history entries keep the colour of done steps,
// and the layer page's buttons follow their commands without another tool being chosen.
TEST_F(StuckInteraction, AfterACropTheHistoryAndLayerPagesAreLive) {
    ASSERT_NE(ui.NewDocument(200, 150, true), nullptr);
    ASSERT_TRUE(ui.AddVectorLayer());
    ClickLayer(0);
    ASSERT_EQ(ui.Document()->GetImageManager().GetActiveLayerType(), CQlvLayer::kImageLayer);
    const int entries = HistoryList()->count();

    ui.Key(Qt::Key_C);
    ASSERT_EQ(ui.Tools().ToolCode(), 22);
    // The press on the canvas gives the view the keys, as the window system's click does.
    ui.View()->setFocus(Qt::MouseFocusReason);
    ui.Drag(ui.ImageToWindow({20, 20}), ui.ImageToWindow({120, 100}));
    ui.Key(Qt::Key_Return);
    ASSERT_EQ(HistoryList()->count(), entries + 1) << "the crop is one step";

    CHistoryListBox* history = HistoryList();
    const QColor grey = history->palette().color(QPalette::Disabled, QPalette::Text);
    const QColor normal = history->palette().color(QPalette::Active, QPalette::Text);
    ASSERT_NE(grey, normal);
    EXPECT_TRUE(ui.Frame()->HistoryPanel()->isEnabled());
    for (int i = 0; i < history->count(); ++i)
        EXPECT_EQ(history->item(i)->foreground().color(), normal) << "entry " << i;

    QToolButton* newLayer = ui.Frame()->LayerPage()->CommandButton(cmd::NewVectorLayer);
    ASSERT_NE(newLayer, nullptr);
    EXPECT_TRUE(ui.IsEnabled(cmd::NewVectorLayer));
    EXPECT_TRUE(newLayer->isEnabled());
}

} // namespace
