// The text tool worked through the main window: chosen in the tool box, a click on a vector layer
// opens the in-place entry, typed keys and an input method's commit go into it, Enter makes the
// text, Edit > Undo and Redo take it out and bring it back; the text tool bar's choices reach the
// next text and the selected one; the text context menu opens the text properties.
#include "MainWindowDriver.h"

#include "CAnnotation.h"
#include "CBezierVector.h"
#include "COptionBars.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "CTextCommands.h"
#include "CTextDialogs.h"
#include "CTextEdit.h"
#include "CTextToolBar.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "CViewVectorTool.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr int kTextVariant = 18;

using e2e::LiveTexts;

class TextToolE2E : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui.Start());
        doc = ui.NewDocument(300, 200, true);
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(ui.AddVectorLayer());
        ASSERT_TRUE(ui.SelectVariant(kTextVariant));
        ASSERT_EQ(ui.Tools().ToolCode(), VecTool::kText);
    }
    CTextEdit* Entry() { return ui.View()->VectorTool()->TextEntry(); }
    // A click in the middle of a text; the window point.
    QPoint ClickOn(const CAnnotation* a) {
        const LFRECT b = a->GetBox();
        const QPoint on = ui.ImageToWindow({(b.left + b.right) / 2, (b.top + b.bottom) / 2});
        ui.Move(on);
        ui.Click(on);
        ui.Settle();
        return on;
    }
    // A click with the text tool at an image point, then the keys typed and Enter.
    void TypeText(QPointF at, const QString& keys) {
        const QPoint w = ui.ImageToWindow(at);
        ui.Move(w);
        ui.Click(w);
        ui.Settle();
        ASSERT_NE(Entry(), nullptr);
        ASSERT_TRUE(Entry()->isVisible());
        QTest::keyClicks(Entry(), keys);
        ui.Key(Qt::Key_Return);
        ui.Settle();
    }
    e2e::MainWindowDriver ui;
    CTessaronDoc* doc = nullptr;
};

TEST_F(TextToolE2E, TypedTextIsCommittedWithEnterAndUndoRedoTakeItOutAndBack) {
    const QImage before = ui.GrabView();
    const int steps = ui.History().size();
    const QPoint w = ui.ImageToWindow({60, 80});
    ui.Move(w);
    ui.Click(w);
    ui.Settle();
    CTextEdit* entry = Entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_TRUE(entry->hasFocus());
    EXPECT_EQ(entry->geometry().width(), 200);
    EXPECT_TRUE(ui.Tools().TextEntryActive());

    // Keys through the window system: tool letters go into the text, not to the tool box.
    QTest::keyClicks(entry, QStringLiteral("Map B"));
    // An input method's commit (Chinese) reaches the entry too.
    QInputMethodEvent ime;
    ime.setCommitString(QString::fromUtf16(u"地图"));
    QApplication::sendEvent(entry, &ime);
    EXPECT_EQ(entry->text(), QString::fromUtf16(u"Map B地图"));
    EXPECT_EQ(ui.Tools().ToolCode(), VecTool::kText);
    ui.Key(Qt::Key_Return);
    ui.Settle();
    EXPECT_FALSE(entry->isVisible());
    EXPECT_FALSE(ui.Tools().TextEntryActive());
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    EXPECT_EQ(LiveTexts(doc)[0]->GetText(), u"Map B地图");
    EXPECT_EQ(ui.History().size(), steps + 1);
    EXPECT_NE(ui.GrabView(), before);

    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ui.Settle();
    EXPECT_TRUE(LiveTexts(doc).empty());
    EXPECT_EQ(ui.GrabView(), before);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    ui.Settle();
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    EXPECT_EQ(LiveTexts(doc)[0]->GetText(), u"Map B地图");
}

TEST_F(TextToolE2E, EscCancelsASecondClickCommitsAndALongPasteIsRefused) {
    const int steps = ui.History().size();
    const QPoint w = ui.ImageToWindow({40, 40});
    ui.Move(w);
    ui.Click(w);
    QTest::keyClicks(Entry(), QStringLiteral("gone"));
    ui.Key(Qt::Key_Escape);
    ui.Settle();
    EXPECT_TRUE(LiveTexts(doc).empty());
    EXPECT_EQ(ui.History().size(), steps);

    ui.Click(w);
    ui.Settle();
    CTextEdit* entry = Entry();
    QTest::keyClicks(entry, QStringLiteral("first"));
    // A paste of 10,000 characters is refused whole, and the entry says so.
    QGuiApplication::clipboard()->setText(QString(10000, QChar(u'x')));
    ui.Key(Qt::Key_V, Qt::ControlModifier);
    ui.Settle();
    EXPECT_EQ(entry->text(), QStringLiteral("first"));
    EXPECT_EQ(entry->RefusedCount(), 1);

    const QPoint elsewhere = ui.ImageToWindow({150, 150});
    ui.Move(elsewhere);
    ui.Click(elsewhere);
    ui.Settle();
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    EXPECT_EQ(LiveTexts(doc)[0]->GetText(), u"first");
    EXPECT_TRUE(Entry()->isVisible());
    ui.Key(Qt::Key_Escape);
    ui.Settle();
    EXPECT_EQ(LiveTexts(doc).size(), 1u);
}

TEST_F(TextToolE2E, EntryKeepsItsSizeAtZoomTwoAndTheTextLandsUnderTheClick) {
    ui.View()->SetZoom(2.0);
    ui.Settle();
    TypeText({50, 40}, QStringLiteral("zoomed"));
    const QRect r = Entry()->geometry();
    const QPoint w = ui.ImageToWindow({50, 40});
    // 1500 hundredths of a point at the screen's resolution, whatever the zoom.
    const int h = ui.View()->VectorTool()->Tool().LineWidthToPixels(1500, 0);
    EXPECT_EQ(r, QRect(QPoint(w.x(), w.y() - h / 2), QPoint(w.x() + 199, w.y() + h / 2 + 2)));
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    const LFRECT b = LiveTexts(doc)[0]->GetBox();
    EXPECT_NEAR(b.left, 52, 1);
    EXPECT_NEAR(b.top, 40 - h / 2, 1);
}

TEST_F(TextToolE2E, ChoosingAnotherToolCommitsTheTextBeingTyped) {
    const QPoint w = ui.ImageToWindow({60, 60});
    ui.Move(w);
    ui.Click(w);
    ui.Settle();
    QTest::keyClicks(Entry(), QStringLiteral("kept"));
    ASSERT_TRUE(ui.SelectVariant(19)); // the pen
    ui.Settle();
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    EXPECT_EQ(LiveTexts(doc)[0]->GetText(), u"kept");
    EXPECT_FALSE(Entry()->isVisible());
    EXPECT_FALSE(ui.Tools().TextEntryActive());
}

TEST_F(TextToolE2E, ClosingTheDocumentWhileTypingGivesTheKeysBackToTheTools) {
    const QPoint w = ui.ImageToWindow({60, 60});
    ui.Move(w);
    ui.Click(w);
    ui.Settle();
    QTest::keyClicks(Entry(), QStringLiteral("unsaved"));
    ASSERT_TRUE(ui.Tools().TextEntryActive());
    doc->SetModifiedFlag(false);
    ASSERT_TRUE(ui.Run(cmd::FileClose));
    // The window goes with the event loop's deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui.Settle();
    EXPECT_EQ(ui.Document(), nullptr);
    EXPECT_FALSE(ui.Tools().TextEntryActive());
    ui.Key(Qt::Key_P); // a tool letter: the pen
    EXPECT_EQ(ui.Tools().ToolCode(), VecTool::kPen);
}

TEST_F(TextToolE2E, ANewVectorLayerCommitsTheTextIntoTheLayerWhereItBegan) {
    CQlvLayer* first = doc->GetImageManager().GetActiveLayer();
    const QPoint w = ui.ImageToWindow({60, 60});
    ui.Move(w);
    ui.Click(w);
    ui.Settle();
    QTest::keyClicks(Entry(), QStringLiteral("here"));
    ASSERT_TRUE(ui.AddVectorLayer());
    EXPECT_NE(doc->GetImageManager().GetActiveLayer(), first);
    EXPECT_TRUE(LiveTexts(doc).empty()); // the new layer has none
    EXPECT_FALSE(Entry()->isVisible());
    ASSERT_EQ(first->m_pShapeList->LiveShapes().size(), 1u);
    EXPECT_EQ(static_cast<CAnnotation*>(first->m_pShapeList->LiveShapes()[0])->GetText(), u"here");
}

TEST_F(TextToolE2E, BarChoicesReachTheNextTextAndTheSelectedText) {
    CTextToolBar* bar = ui.Frame()->OptionBars()->TextBar();
    ASSERT_NE(bar, nullptr);
    TypeText({60, 60}, QStringLiteral("first"));
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    CAnnotation* first = LiveTexts(doc)[0];
    const int firstHeight = first->m_font.lfHeight;

    // Select the text with a click on it.
    ClickOn(first);
    ASSERT_TRUE(first->IsSelected());
    const int steps = ui.History().size();

    const int index36 = bar->SizeCombo()->findText("36");
    ASSERT_GE(index36, 0);
    bar->SizeCombo()->setCurrentIndex(index36);
    emit bar->SizeCombo()->activated(index36);
    EXPECT_EQ(first->m_font.lfHeight, 3600);
    EXPECT_NE(firstHeight, 3600);
    bar->StyleCombo()->setCurrentIndex(2);
    emit bar->StyleCombo()->activated(2);
    EXPECT_EQ(first->m_font.lfWeight, 700);
    auto chooser = CTextToolBar::SetColourChooser([](QRgb, QRgb* chosen) {
        *chosen = qRgb(0, 128, 0);
        return true;
    });
    bar->ColourSwatch()->click();
    CTextToolBar::SetColourChooser(chooser);
    EXPECT_EQ(first->m_cr, PlxRGB(0, 128, 0));
    EXPECT_EQ(ui.History().size(), steps + 3);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(first->m_font.lfHeight, firstHeight);
    EXPECT_EQ(first->m_font.lfWeight, 400);
    EXPECT_NE(first->m_cr, PlxRGB(0, 128, 0));

    TypeText({60, 150}, QStringLiteral("next"));
    ASSERT_EQ(LiveTexts(doc).size(), 2u);
    EXPECT_EQ(LiveTexts(doc)[1]->m_font.lfHeight, 3600);
    EXPECT_EQ(LiveTexts(doc)[1]->m_font.lfWeight, 700);
    EXPECT_EQ(LiveTexts(doc)[1]->m_cr, PlxRGB(0, 128, 0));
}

TEST_F(TextToolE2E, TypedSizeReachesTheSelectedTextAndTheNextOne) {
    CTextToolBar* bar = ui.Frame()->OptionBars()->TextBar();
    TypeText({60, 60}, QStringLiteral("first"));
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    CAnnotation* first = LiveTexts(doc)[0];
    // The bar shows the size the text was made with.
    EXPECT_EQ(bar->SizeCombo()->currentText(), QString::number(first->m_font.lfHeight / 100.0));
    ClickOn(first);
    ASSERT_TRUE(first->IsSelected());
    const int steps = ui.History().size();
    QLineEdit* edit = bar->SizeCombo()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "24");
    ui.Key(Qt::Key_Return);
    EXPECT_EQ(first->m_font.lfHeight, 2400);
    EXPECT_EQ(ui.History().size(), steps + 1);
    // The bar reads 24, and 24 is what the next text gets.
    EXPECT_EQ(bar->SizeCombo()->currentText(), "24");
    TypeText({60, 150}, QStringLiteral("next"));
    ASSERT_EQ(LiveTexts(doc).size(), 2u);
    EXPECT_EQ(LiveTexts(doc)[1]->m_font.lfHeight, 2400);
}

TEST_F(TextToolE2E, TextContextMenuOpensThePropertiesDialog) {
    TypeText({60, 60}, QStringLiteral("old"));
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    CAnnotation* a = LiveTexts(doc)[0];
    const QPoint on = ClickOn(a);
    ASSERT_TRUE(a->IsSelected());

    ui.Move(on);
    ui.Click(on, Qt::RightButton);
    ui.Settle();
    QMenu* menu = ui.View()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), GetQString(337));
    ASSERT_TRUE(menu->actions()[0]->isEnabled());

    // The real dialog: the text typed anew, a colour chosen, the font dialog answered, OK.
    auto fonts = CTextDlgBase::SetFontChooser([](const QFont& current, QFont* chosen) {
        *chosen = current;
        chosen->setPixelSize(40);
        chosen->setItalic(true);
        return true;
    });
    auto colours = CTextDlgBase::SetColourChooser([](QRgb, QRgb* chosen) {
        *chosen = qRgb(255, 0, 0);
        return true;
    });
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CTextDlgBase*>(QApplication::activeModalWidget());
        if (!dlg) return;
        seen = true;
        dlg->TextField()->selectAll();
        QInputMethodEvent ime;
        ime.setCommitString(QString::fromUtf16(u"新注记"));
        QApplication::sendEvent(dlg->TextField(), &ime);
        dlg->StyleButton()->click();
        dlg->ColourButton()->click();
        dlg->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    menu->actions()[0]->trigger();
    ui.Settle();
    CTextDlgBase::SetFontChooser(fonts);
    CTextDlgBase::SetColourChooser(colours);
    ASSERT_TRUE(seen);
    EXPECT_EQ(a->GetText(), u"新注记");
    EXPECT_EQ(a->m_cr, PlxRGB(255, 0, 0));
    EXPECT_EQ(a->m_font.lfItalic, 1);
    EXPECT_EQ(a->m_font.lfHeight, 40 * 75); // 40 pixels at 96 dpi
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(a->GetText(), u"old");
}

TEST_F(TextToolE2E, PathMenuLaysATextAlongTheSelectedPath) {
    ASSERT_TRUE(ui.SelectVariant(27)); // the rectangle
    ui.Move(ui.ImageToWindow({40, 60}));
    ui.Drag(ui.ImageToWindow({40, 60}), ui.ImageToWindow({120, 120}));
    ui.Settle();
    ASSERT_EQ(e2e::LivePaths(doc).size(), 1u);
    CBezierVector* path = e2e::LivePaths(doc)[0];
    ASSERT_TRUE(ui.SelectVariant(16)); // path selection
    const QPoint edge = ui.ImageToWindow({40, 90});
    ui.Move(edge);
    ui.Click(edge);
    ui.Click(edge, Qt::RightButton);
    ui.Settle();
    QMenu* menu = ui.View()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    QAction* along = menu->actions()[2];
    ASSERT_TRUE(along->isEnabled());
    const QImage plain = ui.GrabView();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CPathTextDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        seen = true;
        QTest::keyClicks(dlg->TextField(), QStringLiteral("River"));
        dlg->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    along->trigger();
    ui.Settle();
    ASSERT_TRUE(seen);
    EXPECT_EQ(path->m_text, u"River");
    EXPECT_NE(ui.GrabView(), plain); // the text shows along the path
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(path->m_text, u"");
}

TEST_F(TextToolE2E, ImageLayerRefusesTheTextTool) {
    doc->GetImageManager().m_nActiveLayer = 0;
    ASSERT_EQ(doc->GetImageManager().GetActiveLayer()->GetKind(), CQlvLayer::kImageLayer);
    ui.ClearMessages();
    const QPoint w = ui.ImageToWindow({60, 60});
    ui.Move(w);
    ui.Click(w);
    ui.Settle();
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_EQ(ui.Messages()[0], GetQString(386));
    EXPECT_TRUE(Entry() == nullptr || !Entry()->isVisible());
}

} // namespace

// A right click with the text tool that hits no text (the cursor still showing it was over one)
// deselects every text and opens no menu.
TEST_F(TextToolE2E, RightClickOffEveryTextDeselectsTheTexts) {
    TypeText({60, 60}, QStringLiteral("old"));
    ASSERT_EQ(LiveTexts(doc).size(), 1u);
    CAnnotation* a = LiveTexts(doc)[0];
    ClickOn(a);
    ASSERT_TRUE(a->IsSelected());
    ASSERT_EQ(ui.Tools().CursorId(), VecTool::kCurOverText);
    // The press comes without a move first, as when the mouse left the text quickly.
    ui.Click(ui.ImageToWindow({250, 170}), Qt::RightButton);
    ui.Settle();
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(ui.View()->ContextMenu() == nullptr || !ui.View()->ContextMenu()->isVisible());
}

// The entry font's start fields: Arial at 1500, width 0, escapement 0, orientation 40, weight
// 400, no italic, underline or strike-out, character set 0, output precision 4, clip precision
// 0, quality 4, pitch and family 0.
TEST_F(TextToolE2E, EntryFontStartsWithItsStartFields) {
    const PlxLogFont& f = ui.View()->VectorTool()->Tool().EntryFont();
    EXPECT_EQ(f.lfHeight, 1500);
    EXPECT_EQ(f.lfWidth, 0);
    EXPECT_EQ(f.lfEscapement, 0);
    EXPECT_EQ(f.lfOrientation, 40);
    EXPECT_EQ(f.lfWeight, 400);
    EXPECT_EQ(f.lfItalic + f.lfUnderline + f.lfStrikeOut + f.lfCharSet, 0);
    EXPECT_EQ(f.lfOutPrecision, 4);
    EXPECT_EQ(f.lfClipPrecision, 0);
    EXPECT_EQ(f.lfQuality, 4);
    EXPECT_EQ(f.lfPitchAndFamily, 0);
    EXPECT_EQ(f.FaceName(), u"Arial");
}
