// The history page and the layer page of the floating panels, worked with the mouse on the
// running program: a click on a history entry moves the document back or forward to it, a
// click on a layer's eye hides or shows it in the view, a click on its name makes it active.
#include "MainWindowDriver.h"

#include "CPanelPages.h"
#include "CMessageDlg.h"
#include "document/CTessaronDoc.h"
#include "document/DocumentHost.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "common/StringTable.h"

#include <QClipboard>
#include "CParamDlg.h"
#include <QGuiApplication>
#include <QSpinBox>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QRgb kBlue = qRgb(0, 0, 255);

CHistoryListBox* HistoryList(e2e::MainWindowDriver& ui) {
    return ui.Frame()->HistoryPage()->List();
}

CLayerListBox* LayerList(e2e::MainWindowDriver& ui) {
    return ui.Frame()->LayerPage()->List();
}

// A point in a row of a list (its viewport's pixels): x from the row's left edge.
QPoint RowPoint(QListWidget* list, int row, int x = -1) {
    const QRect r = list->visualItemRect(list->item(row));
    return {x < 0 ? r.center().x() : r.left() + x, r.center().y()};
}

void ClickRow(e2e::MainWindowDriver& ui, QListWidget* list, int row, int x = -1) {
    ASSERT_LT(row, list->count());
    ui.Click(RowPoint(list, row, x), Qt::LeftButton, Qt::NoModifier, list->viewport());
}

// Scrolls an entry of a long list into view and clicks it.
void ClickEntry(e2e::MainWindowDriver& ui, QListWidget* list, int row) {
    list->scrollToItem(list->item(row));
    ClickRow(ui, list, row);
}

// A point below the last row of a list.
QPoint BelowRows(QListWidget* list) {
    return {list->viewport()->width() / 2, list->visualItemRect(list->item(list->count() - 1)).bottom() + 5};
}

QStringList Rows(QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Pastes a blue picture as a new layer at the top left: one history step.
void PasteBlue(e2e::MainWindowDriver& ui) {
    QImage pic(20, 10, QImage::Format_RGB32);
    pic.fill(kBlue);
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
}

int LiveLayers(CTessaronDoc* doc) {
    int n = 0;
    const CImageManager& mgr = doc->GetImageManager();
    for (int i = 0; i < mgr.GetLayerCount(); ++i)
        n += mgr.GetLayer(i) && mgr.GetLayer(i)->IsLive();
    return n;
}

// The program started with a new document of the size.
class Panels : public ::testing::Test {
protected:
    CTessaronDoc* Start(int width = 120, int height = 80) {
        if (!ui.Start())
            return nullptr;
        return ui.NewDocument(width, height);
    }
    // Started with a document whose history has that many pasted layers.
    CTessaronDoc* StartWithSteps(int steps, int width, int height) {
        CTessaronDoc* doc = Start(width, height);
        for (int i = 0; doc && i < steps; ++i)
            PasteBlue(ui);
        return doc;
    }
    e2e::MainWindowDriver ui;
};

} // namespace

TEST_F(Panels, HistoryWithOnlyTheFirstEntryMovesNothing) {
    CTessaronDoc* doc = Start(120, 80);
    ASSERT_TRUE(doc);
    CHistoryListBox* list = HistoryList(ui);
    ASSERT_EQ(Rows(list), ui.History());
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->CurrentEntry(), 0);
    ClickRow(ui, list, 0);
    ui.Click(BelowRows(list), Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(ui.HistoryPosition(), 0);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->CurrentEntry(), 0);
    // A list longer than the document's history: the document stops at its end and the list
    // is refilled from it.
    list->Fill({ui.History().value(0), QStringLiteral("a"), QStringLiteral("b")}, 0);
    ClickRow(ui, list, 2);
    EXPECT_EQ(doc->HistoryPosition(), 0);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->CurrentEntry(), 0);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

TEST_F(Panels, HistoryClickGoesBackAndForwardAndTheViewFollows) {
    CTessaronDoc* doc = Start(120, 80);
    ASSERT_TRUE(doc);
    PasteBlue(ui);
    CHistoryListBox* list = HistoryList(ui);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->CurrentEntry(), 1);
    EXPECT_EQ(ui.GrabView().pixel(ui.ImageToWindow({5, 5})), kBlue);

    // The first entry: the pasted layer goes, the view shows the background again.
    ClickRow(ui, list, 0);
    EXPECT_EQ(ui.HistoryPosition(), 0);
    EXPECT_EQ(list->CurrentEntry(), 0);
    EXPECT_EQ(LiveLayers(doc), 1);
    EXPECT_NE(ui.GrabView().pixel(ui.ImageToWindow({5, 5})), kBlue);
    // The step that can be redone is greyed; the current one is not.
    EXPECT_NE(list->item(1)->foreground().color(), list->item(0)->foreground().color());
    EXPECT_EQ(Rows(LayerList(ui)).size(), 1);

    // The last entry: redone.
    ClickRow(ui, list, 1);
    EXPECT_EQ(ui.HistoryPosition(), 1);
    EXPECT_EQ(LiveLayers(doc), 2);
    EXPECT_EQ(ui.GrabView().pixel(ui.ImageToWindow({5, 5})), kBlue);
    EXPECT_EQ(Rows(LayerList(ui)).size(), 2);
    // Clicking the current entry moves nothing.
    ClickRow(ui, list, 1);
    EXPECT_EQ(ui.HistoryPosition(), 1);
    // A drag over the list: back to the entry pressed, then on to the one released on.
    ui.Press(RowPoint(list, 0), Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(ui.HistoryPosition(), 0);
    ui.Release(RowPoint(list, 1), Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(ui.HistoryPosition(), 1);
    // A release that no press in the list preceded moves nothing.
    ui.Release(RowPoint(list, 0), Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(ui.HistoryPosition(), 1);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

TEST_F(Panels, HistoryWithManyStepsMovesStepByStepToTheClickedEntry) {
    constexpr int kSteps = 40;
    CTessaronDoc* doc = StartWithSteps(kSteps, 120, 80);
    ASSERT_TRUE(doc);
    CHistoryListBox* list = HistoryList(ui);
    ASSERT_EQ(list->count(), kSteps + 1);
    ASSERT_EQ(Rows(list), ui.History());
    EXPECT_EQ(list->CurrentEntry(), kSteps);

    // Three above the current one: exactly three steps undone.
    ClickEntry(ui, list, kSteps - 3);
    EXPECT_EQ(ui.HistoryPosition(), kSteps - 3);
    EXPECT_EQ(LiveLayers(doc), kSteps - 3 + 1);
    // Two below: two redone.
    ClickEntry(ui, list, kSteps - 1);
    EXPECT_EQ(ui.HistoryPosition(), kSteps - 1);
    // The first entry, then the last.
    ClickEntry(ui, list, 0);
    EXPECT_EQ(ui.HistoryPosition(), 0);
    EXPECT_EQ(LiveLayers(doc), 1);
    ClickEntry(ui, list, kSteps);
    EXPECT_EQ(ui.HistoryPosition(), kSteps);
    EXPECT_EQ(LiveLayers(doc), kSteps + 1);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->foreground().color(), list->item(0)->foreground().color()) << i;

    // Arrow keys in the list move nothing.
    ui.Key(Qt::Key_Up, Qt::NoModifier, list);
    EXPECT_EQ(ui.HistoryPosition(), kSteps);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

TEST_F(Panels, HistoryClickDuringAGestureDoesNothing) {
    CTessaronDoc* doc = Start(120, 80);
    ASSERT_TRUE(doc);
    PasteBlue(ui);
    ui.Tools().SetToolCode(17); // the move tool
    ui.Press(ui.ImageToWindow({5, 5}));
    ui.Move(ui.ImageToWindow({15, 15}));
    ASSERT_TRUE(ui.View()->m_bLButtonDown);
    CHistoryListBox* list = HistoryList(ui);
    ClickRow(ui, list, 0);
    EXPECT_EQ(doc->HistoryPosition(), 1);
    EXPECT_EQ(LiveLayers(doc), 2);
    ui.Release(ui.ImageToWindow({15, 15}));
    EXPECT_EQ(doc->HistoryPosition(), 2);
    EXPECT_EQ(list->CurrentEntry(), 2);
}

TEST_F(Panels, LayerEyeLockAndActiveLayerByClicks) {
    CTessaronDoc* doc = Start(120, 80);
    ASSERT_TRUE(doc);
    PasteBlue(ui);
    PasteBlue(ui);
    CImageManager& mgr = doc->GetImageManager();
    CLayerListBox* list = LayerList(ui);
    ASSERT_EQ(Rows(list), ui.Frame()->LayerListNames());
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(mgr.m_nActiveLayer, 2);
    const QPoint at = ui.ImageToWindow({5, 5});
    EXPECT_EQ(ui.GrabView().pixel(at), kBlue);

    // The eyes of both pasted layers: the view shows the background; the active layer stays.
    ClickRow(ui, list, 2, 5);
    EXPECT_FALSE(mgr.GetLayer(2)->m_bVisible);
    EXPECT_EQ(ui.GrabView().pixel(at), kBlue); // the layer below still covers it
    ClickRow(ui, list, 1, 5);
    EXPECT_FALSE(mgr.GetLayer(1)->m_bVisible);
    EXPECT_NE(ui.GrabView().pixel(at), kBlue);
    EXPECT_EQ(mgr.m_nActiveLayer, 2);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_FALSE(list->item(1)->data(CLayerListBox::VisibleRole).toBool());
    ClickRow(ui, list, 1, 5);
    EXPECT_TRUE(mgr.GetLayer(1)->m_bVisible);
    EXPECT_EQ(ui.GrabView().pixel(at), kBlue);

    // The lock column: the background row cannot be locked, an image layer can.
    ClickRow(ui, list, 0, 30);
    EXPECT_FALSE(mgr.GetLayer(0)->m_bLocked);
    ClickRow(ui, list, 1, 30);
    EXPECT_TRUE(mgr.GetLayer(1)->m_bLocked);
    EXPECT_EQ(list->item(1)->data(CLayerListBox::LockRole).toInt(), CLayerListBox::BlackLock);
    EXPECT_EQ(list->item(0)->data(CLayerListBox::LockRole).toInt(), CLayerListBox::GreyLock);
    ClickRow(ui, list, 1, 30);
    EXPECT_FALSE(mgr.GetLayer(1)->m_bLocked);

    // The name makes the layer active; below the rows nothing happens.
    ClickRow(ui, list, 0, 60);
    EXPECT_EQ(mgr.m_nActiveLayer, 0);
    EXPECT_EQ(list->currentRow(), 0);
    ui.Click(BelowRows(list), Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(mgr.m_nActiveLayer, 0);
    EXPECT_EQ(list->currentRow(), 0);
    // A drag from one name to another ends with the second active.
    ui.Press(RowPoint(list, 0, 60), Qt::LeftButton, Qt::NoModifier, list->viewport());
    ui.Release(RowPoint(list, 1, 60), Qt::LeftButton, Qt::NoModifier, list->viewport());
    EXPECT_EQ(mgr.m_nActiveLayer, 1);
    EXPECT_EQ(list->currentRow(), 1);

    // The opacity box follows the active layer; a change is drawn and marks the document.
    QSpinBox* opacity = ui.Frame()->LayerPage()->OpacityBox();
    ClickRow(ui, list, 2, 60);
    EXPECT_EQ(mgr.m_nActiveLayer, 2);
    ClickRow(ui, list, 2, 5); // the top layer shown again, the one below hidden
    ClickRow(ui, list, 1, 5);
    EXPECT_EQ(ui.GrabView().pixel(at), kBlue);
    EXPECT_TRUE(opacity->isEnabled());
    EXPECT_EQ(opacity->value(), 255);
    doc->SetModifiedFlag(false);
    opacity->setValue(0);
    EXPECT_EQ(mgr.GetLayer(2)->m_nOpacity, 0);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_NE(ui.GrabView().pixel(at), kBlue);
    opacity->setValue(255);
    EXPECT_EQ(ui.GrabView().pixel(at), kBlue);
    ClickRow(ui, list, 1, 5);
    ClickRow(ui, list, 1, 60);

    // Undo removes the top layer's row; redo brings it back.
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(Rows(list), ui.Frame()->LayerListNames());
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(list->count(), 3);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

TEST_F(Panels, LayerListFollowsDeleteUndoAndRedo) {
    CTessaronDoc* doc = Start();
    ASSERT_TRUE(doc);
    PasteBlue(ui);
    PasteBlue(ui);
    CImageManager& mgr = doc->GetImageManager();
    CLayerListBox* list = LayerList(ui);
    ClickRow(ui, list, 1, 60);
    ASSERT_EQ(mgr.m_nActiveLayer, 1);
    // Each state: the rows are the document's live layers, the active layer's row selected.
    auto check = [&](int rows, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(list->count(), rows);
        EXPECT_EQ(LiveLayers(doc), rows);
        EXPECT_EQ(Rows(list), ui.Frame()->LayerListNames());
        EXPECT_EQ(list->currentRow(), ui.Frame()->LayerListSelection());
        const int active = list->currentRow() >= 0 ? CLayerListBox::LayerOfRow(*doc, list->currentRow()) : -1;
        EXPECT_EQ(active, mgr.m_nActiveLayer);
    };
    check(3, "before");
    ASSERT_TRUE(ui.Run(cmd::DeleteImageLayer));
    EXPECT_EQ(ui.Messages().size(), 1); // the question before deleting, answered OK
    ui.ClearMessages();
    check(2, "deleted");
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    check(3, "undone");
    EXPECT_EQ(mgr.m_nActiveLayer, 1);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    check(2, "redone");
    // Back through the history list to the start, and forward again.
    ClickRow(ui, HistoryList(ui), 0);
    check(1, "first entry");
    ClickRow(ui, HistoryList(ui), HistoryList(ui)->count() - 1);
    check(2, "last entry");
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

TEST_F(Panels, LayerButtonsRunTheLayerCommands) {
    CTessaronDoc* doc = Start();
    ASSERT_TRUE(doc);
    PasteBlue(ui);
    CLayerPageDlg* page = ui.Frame()->LayerPage();
    for (int id : {cmd::NewVectorLayer, cmd::DeleteVectorLayer, cmd::DeleteImageLayer, cmd::AddControlPoint,
                   cmd::MoveControlPoint, cmd::ShowControlPoints})
        ASSERT_TRUE(page->CommandButton(id)) << id;
    ui.Commands()->RefreshStates();
    QToolButton* del = page->CommandButton(cmd::DeleteImageLayer);
    EXPECT_TRUE(del->isEnabled());
    EXPECT_FALSE(page->CommandButton(cmd::DeleteVectorLayer)->isEnabled()); // no vector layer active
    e2e::CommandSpy spy(ui.Commands());
    ui.Click(del->rect().center(), Qt::LeftButton, Qt::NoModifier, del);
    EXPECT_EQ(spy.Count(cmd::DeleteImageLayer), 1);
    EXPECT_EQ(LiveLayers(doc), 1);
    EXPECT_EQ(LayerList(ui)->count(), 1);
}

TEST_F(Panels, ThumbnailsComeFromAReducedLevel) {
    CTessaronDoc* doc = Start(3000, 2000);
    ASSERT_TRUE(doc);
    PasteBlue(ui);
    CImageManager& mgr = doc->GetImageManager();
    auto* background = static_cast<CImageLayer*>(mgr.GetLayer(0));
    const CRasterImage* big = background->GetRasterImage(0);
    ASSERT_TRUE(big);
    const int level = CLayerListBox::ThumbnailLevel(*big);
    EXPECT_GT(level, 0);
    const QImage thumb = CLayerListBox::Thumbnail(*background);
    EXPECT_LE(thumb.width(), big->m_nWidth / 16); // a small reduced level, not the pixels
    EXPECT_FALSE(thumb.isNull());
    // The pasted picture's thumbnail shows its colour.
    const QImage pasted = LayerList(ui)->item(1)->data(CLayerListBox::ThumbRole).value<QImage>();
    ASSERT_FALSE(pasted.isNull());
    EXPECT_EQ(pasted.pixel(0, 0), kBlue);
}

TEST_F(Panels, LayerMappingSkipsRemovedLayers) {
    CTessaronDoc* doc = Start(60, 40);
    ASSERT_TRUE(doc);
    PasteBlue(ui);
    PasteBlue(ui);
    doc->GetImageManager().GetLayer(1)->m_bRemoved = true;
    EXPECT_EQ(CLayerListBox::LayerOfRow(*doc, -1), -1);
    EXPECT_EQ(CLayerListBox::LayerOfRow(*doc, 0), 0);
    EXPECT_EQ(CLayerListBox::LayerOfRow(*doc, 1), 2);
    EXPECT_EQ(CLayerListBox::LayerOfRow(*doc, 7), 2);
    LayerList(ui)->Fill(doc);
    EXPECT_EQ(LayerList(ui)->count(), 2);
    doc->GetImageManager().GetLayer(1)->m_bRemoved = false;
}

TEST_F(Panels, PlacesAreKeptAndAPlaceOffEveryScreenIsDropped) {
    ASSERT_TRUE(ui.Start());
    CParamDlg* history = ui.Frame()->HistoryPanel();
    const QRect reset = history->geometry();
    history->setGeometry(40, 50, reset.width(), reset.height());
    ui.Frame()->SavePanelPlaces();
    history->setGeometry(reset);
    ui.Frame()->RestorePanelPlaces();
    EXPECT_EQ(history->geometry().topLeft(), QPoint(40, 50));
    // Moved off every screen: the next start keeps the reset place.
    history->setGeometry(-5000, -5000, reset.width(), reset.height());
    ui.Frame()->SavePanelPlaces();
    history->setGeometry(reset);
    ui.Frame()->RestorePanelPlaces();
    EXPECT_EQ(history->geometry(), reset);
}

// Pastes a picture of one colour at the top left as a new layer.
static void PasteColour(e2e::MainWindowDriver& ui, QRgb colour, QSize size = {20, 10}) {
    QImage pic(size, QImage::Format_RGB32);
    pic.fill(colour);
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(ui.Run(cmd::EditPaste));
}

TEST_F(Panels, HistoryWithFiveHundredStepsGoesToTheFirstAndTheLastEntry) {
    // A pasted blue layer, then 499 negatives of it: 500 steps; the last shows yellow.
    constexpr int kSteps = 500;
    CTessaronDoc* doc = StartWithSteps(1, 60, 40);
    ASSERT_TRUE(doc);
    for (int i = 1; i < kSteps; ++i)
        ASSERT_TRUE(ui.Run(cmd::Negative)) << i;
    const QRgb kYellow = qRgb(255, 255, 0);
    const QPoint at = ui.ImageToWindow({5, 5});
    CHistoryListBox* list = HistoryList(ui);
    ASSERT_EQ(list->count(), kSteps + 1);
    ASSERT_EQ(Rows(list), ui.History());
    EXPECT_EQ(list->CurrentEntry(), kSteps);
    EXPECT_EQ(ui.GrabView().pixel(at), kYellow);

    // Entry, then the position, the layers and the pixel shown after the click.
    struct Case {
        int entry;
        int layers;
        QRgb shown; // 0: neither blue nor yellow (the background)
    };
    const Case cases[] = {{0, 1, 0}, {kSteps, 2, kYellow}, {1, 2, kBlue}, {kSteps - 1, 2, kBlue}, {kSteps, 2, kYellow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ClickEntry(ui, list, c.entry);
        EXPECT_EQ(ui.HistoryPosition(), c.entry);
        EXPECT_EQ(list->CurrentEntry(), c.entry);
        EXPECT_EQ(LiveLayers(doc), c.layers);
        const QRgb shown = ui.GrabView().pixel(at);
        if (c.shown)
            EXPECT_EQ(shown, c.shown);
        else
            EXPECT_TRUE(shown != kBlue && shown != kYellow);
    }
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

TEST_F(Panels, ThumbnailsFollowEditsAndUndoWithoutARefill) {
    CTessaronDoc* doc = Start(120, 80);
    ASSERT_TRUE(doc);
    CLayerListBox* list = LayerList(ui);
    auto thumbPixel = [&] {
        e2e::MainWindowDriver::Settle();
        return list->item(0)->data(CLayerListBox::ThumbRole).value<QImage>().pixel(1, 1);
    };
    const QRgb before = thumbPixel();
    ASSERT_TRUE(ui.Run(cmd::Negative));
    const QRgb negated = thumbPixel();
    EXPECT_NE(negated, before);
    EXPECT_EQ(qRed(negated), 255 - qRed(before));
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(thumbPixel(), before);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(thumbPixel(), negated);
    EXPECT_EQ(list->count(), 1);
    (void)doc;
}

TEST_F(Panels, LayerRenamedInPlaceAndAnEmptyNameRefused) {
    CTessaronDoc* doc = Start(120, 80);
    ASSERT_TRUE(doc);
    PasteBlue(ui);
    doc->SetModifiedFlag(false);
    CLayerListBox* list = LayerList(ui);
    CQlvLayer* pasted = doc->GetImageManager().GetLayer(1);
    const int steps = ui.History().size();
    const int tool = ui.Tools().ToolCode();

    struct Case {
        const char* typed;
        const char* expected; // the layer's name afterwards
        bool modified;
        int messages;
    };
    const Case cases[] = {
        {"  Roads  ", "Roads", true, 0},     // blanks at both ends dropped
        {"Roads", "Roads", false, 0},        // the same name changes nothing
        {"   ", "Roads", false, 1},          // empty: refused with a message
        {"河流 2", "河流 2", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        doc->SetModifiedFlag(false);
        ui.ClearMessages();
        ui.DoubleClick(RowPoint(list, 1, 80), Qt::LeftButton, Qt::NoModifier, list->viewport());
        auto* editor = list->findChild<QLineEdit*>(QStringLiteral("LayerNameEditor"));
        ASSERT_TRUE(editor);
        // Typed where the keys can be typed; the tool letters do not take them.
        const QString typed = QString::fromUtf8(c.typed);
        editor->selectAll();
        if (typed.toLatin1() == QByteArray(c.typed))
            QTest::keyClicks(editor, typed);
        else
            editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        e2e::MainWindowDriver::Settle();
        EXPECT_EQ(pasted->m_strName, QString::fromUtf8(c.expected));
        EXPECT_EQ(doc->IsModified(), c.modified);
        EXPECT_EQ(ui.Messages().size(), c.messages);
        EXPECT_EQ(list->item(1)->text(), QString::fromUtf8(c.expected));
        EXPECT_EQ(doc->GetImageManager().m_nActiveLayer, 1);
    }
    EXPECT_EQ(ui.Tools().ToolCode(), tool);
    // Esc leaves the name as it was; renaming records no step.
    ui.DoubleClick(RowPoint(list, 1, 80), Qt::LeftButton, Qt::NoModifier, list->viewport());
    auto* editor = list->findChild<QLineEdit*>(QStringLiteral("LayerNameEditor"));
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("other"));
    QTest::keyClick(editor, Qt::Key_Escape);
    e2e::MainWindowDriver::Settle();
    EXPECT_EQ(pasted->m_strName, QString::fromUtf8("河流 2"));
    EXPECT_EQ(ui.History().size(), steps);
}

TEST_F(Panels, LayerOrderChangedFromTheRowMenuKeepsTheActiveLayerAndClearsTheHistory) {
    CTessaronDoc* doc = Start(120, 80);
    ASSERT_TRUE(doc);
    const QRgb kRed = qRgb(255, 0, 0);
    PasteColour(ui, kRed);
    PasteBlue(ui); // on top, active
    CImageManager& mgr = doc->GetImageManager();
    CLayerListBox* list = LayerList(ui);
    const QPoint at = ui.ImageToWindow({5, 5});
    ASSERT_EQ(ui.GrabView().pixel(at), kBlue);
    CQlvLayer* blue = mgr.GetLayer(2);
    CQlvLayer* red = mgr.GetLayer(1);
    auto menuAction = [&](int row, const char* name) -> QAction* {
        ui.Click(RowPoint(list, row), Qt::RightButton, Qt::NoModifier, list->viewport());
        QMenu* menu = list->RowMenu();
        if (!menu)
            return nullptr;
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
        menu->close();
        return action;
    };
    // The background and the top layer cannot go further; the top layer cannot go up.
    QAction* up = menuAction(0, "MoveLayerUp");
    ASSERT_TRUE(up);
    EXPECT_FALSE(up->isEnabled());
    EXPECT_FALSE(menuAction(1, "MoveLayerDown")->isEnabled()); // not below the background
    EXPECT_FALSE(menuAction(2, "MoveLayerUp")->isEnabled());

    // The blue layer goes down: asked first, then the red one shows on top.
    QAction* down = menuAction(2, "MoveLayerDown");
    ASSERT_TRUE(down && down->isEnabled());
    doc->SetModifiedFlag(false);
    ui.ClearMessages();
    list->MoveRow(2, -1);
    EXPECT_EQ(ui.Messages().size(), 1); // the question, answered OK
    EXPECT_EQ(mgr.GetLayer(1), blue);
    EXPECT_EQ(mgr.GetLayer(2), red);
    EXPECT_EQ(mgr.GetActiveLayer(), blue);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(ui.GrabView().pixel(at), kRed);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(ui.History().size(), 1);
    EXPECT_EQ(HistoryList(ui)->count(), 1);
    EXPECT_EQ(Rows(list), ui.Frame()->LayerListNames());

    // With an empty history nothing is asked; back up again.
    ui.ClearMessages();
    list->MoveRow(1, +1);
    EXPECT_TRUE(ui.Messages().isEmpty());
    EXPECT_EQ(mgr.GetLayer(2), blue);
    EXPECT_EQ(ui.GrabView().pixel(at), kBlue);
    // Answered Cancel: nothing moves and the history stays.
    PasteColour(ui, kRed, {4, 4});
    const int steps = ui.History().size();
    auto old = CMessageDlg::SetAnswerHook([](const CMessageDlg&) { return IDCANCEL; });
    list->MoveRow(2, -1);
    CMessageDlg::SetAnswerHook(old);
    EXPECT_EQ(mgr.GetLayer(2), blue);
    EXPECT_EQ(ui.History().size(), steps);
}

namespace {

// The history list draws its entries in a 15-pixel font of the string table's face, each with
// the step picture at its left.
TEST_F(Panels, HistoryEntriesShowTheStepPictureInTheListFont) {
    ASSERT_NE(StartWithSteps(2, 120, 80), nullptr);
    CHistoryListBox* list = HistoryList(ui);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->font().pixelSize(), 15);
    EXPECT_EQ(list->font().family(), GetQString(343));
    EXPECT_EQ(LayerList(ui)->font().pixelSize(), 15);
    EXPECT_EQ(CHistoryListBox::StepIcon().size(), QSize(20, 18));
    for (int i = 0; i < list->count(); ++i) {
        ASSERT_FALSE(list->item(i)->icon().isNull()) << i;
        EXPECT_EQ(list->item(i)->icon().pixmap(QSize(20, 18)).toImage(), CHistoryListBox::StepIcon().toImage()) << i;
    }
    // The picture shows at the left edge of a drawn entry.
    const QImage shown = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->item(0));
    bool ink = false;
    for (int x = 0; x < 20; ++x)
        ink = ink || qGray(shown.pixel(x, row.center().y())) < 64;
    EXPECT_TRUE(ink);
}

// The six buttons under the layer list show pictures, one of 11 x 11 each, all different.
TEST_F(Panels, LayerButtonsShowTheirPictures) {
    ASSERT_NE(Start(), nullptr);
    CLayerPageDlg* page = ui.Frame()->LayerPage();
    const QPixmap strip = CLayerPageDlg::ButtonStrip();
    EXPECT_EQ(strip.size(), QSize(66, 11));
    QList<QImage> seen;
    for (int id : {cmd::NewVectorLayer, cmd::DeleteVectorLayer, cmd::DeleteImageLayer, cmd::AddControlPoint,
                   cmd::MoveControlPoint, cmd::ShowControlPoints}) {
        QToolButton* b = page->CommandButton(id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_TRUE(b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly) << id;
        ASSERT_FALSE(b->icon().isNull()) << id;
        EXPECT_EQ(b->iconSize(), QSize(11, 11));
        const QImage picture = b->icon().pixmap(QSize(11, 11)).toImage();
        EXPECT_FALSE(seen.contains(picture)) << id;
        seen.append(picture);
    }
}

// A click on a layer's name makes it the active layer and lets only it show its selection.
TEST_F(Panels, ActivatingALayerGivesOnlyItTheRegionState) {
    CTessaronDoc* doc = StartWithSteps(2, 120, 80);
    ASSERT_NE(doc, nullptr);
    CImageManager& mgr = doc->GetImageManager();
    CLayerListBox* list = LayerList(ui);
    auto rowOf = [&](int layer) {
        for (int r = 0; r < list->count(); ++r)
            if (list->item(r)->data(CLayerListBox::LayerIndexRole).toInt() == layer) return r;
        return -1;
    };
    for (int wanted : {1, 2, 0}) {
        const int row = rowOf(wanted);
        ASSERT_GE(row, 0) << wanted;
        ClickRow(ui, LayerList(ui), row, CLayerListBox::kNameLeft + 4);
        list = LayerList(ui);
        ASSERT_EQ(mgr.m_nActiveLayer, wanted);
        for (int i = 0; i < mgr.GetLayerCount(); ++i)
            if (mgr.GetLayer(i)->GetKind() == CQlvLayer::kImageLayer)
                EXPECT_EQ(mgr.GetLayer(i)->GetRegionState(), i == wanted ? 1 : 0) << wanted << " " << i;
    }
}

} // namespace

// While a free-transform or crop box is pending, Edit > Undo and Redo are grey and neither
// their keys nor a click in the history page move the document; once the box is applied or
// cancelled they work again. Ctrl+Y redoes as Shift+Z does.
TEST_F(Panels, UndoAndRedoWaitWhileATransformOrCropBoxIsPending) {
    CTessaronDoc* doc = StartWithSteps(2, 120, 80);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ASSERT_EQ(ui.HistoryPosition(), 1);
    CHistoryListBox* list = HistoryList(ui);
    ASSERT_EQ(list->count(), 3);

    auto triesEverything = [&](const char* what) {
        SCOPED_TRACE(what);
        ui.Commands()->RefreshStates();
        EXPECT_FALSE(ui.IsEnabled(cmd::EditUndo));
        EXPECT_FALSE(ui.IsEnabled(cmd::EditRedo));
        ui.Key(Qt::Key_Z, Qt::ControlModifier, ui.ViewWidget());
        ui.Key(Qt::Key_Z, Qt::ShiftModifier, ui.ViewWidget());
        ui.Key(Qt::Key_Y, Qt::ControlModifier, ui.ViewWidget());
        ClickRow(ui, HistoryList(ui), 0);
        ClickRow(ui, HistoryList(ui), 2);
        EXPECT_EQ(ui.HistoryPosition(), 1);
    };
    // The clicks in the history page took the keys: Esc goes to the view.
    auto escapeInView = [&] {
        ui.ViewWidget()->activateWindow();
        ui.ViewWidget()->setFocus();
        e2e::MainWindowDriver::Settle();
        ui.Key(Qt::Key_Escape, Qt::NoModifier, ui.ViewWidget());
    };
    // Ctrl+T: the box over the active layer.
    ui.Key(Qt::Key_T, Qt::ControlModifier, ui.ViewWidget());
    ASSERT_TRUE(ui.View()->m_bFreeTransform);
    triesEverything("free transform");
    escapeInView();
    ASSERT_FALSE(ui.View()->m_bFreeTransform);

    // The crop tool's box.
    ASSERT_TRUE(ui.SelectTool(22));
    ui.Drag(ui.ImageToWindow({2, 2}), ui.ImageToWindow({15, 8}));
    ASSERT_TRUE(ui.View()->m_bCropMode);
    triesEverything("crop");
    escapeInView();
    ASSERT_FALSE(ui.View()->m_bCropMode);

    // Without a box: Ctrl+Y and Shift+Z redo, Ctrl+Z undoes.
    ui.Commands()->RefreshStates();
    ASSERT_TRUE(ui.IsEnabled(cmd::EditRedo));
    ui.Key(Qt::Key_Y, Qt::ControlModifier, ui.ViewWidget());
    EXPECT_EQ(ui.HistoryPosition(), 2);
    ui.Key(Qt::Key_Z, Qt::ControlModifier, ui.ViewWidget());
    EXPECT_EQ(ui.HistoryPosition(), 1);
    ui.Key(Qt::Key_Z, Qt::ShiftModifier, ui.ViewWidget());
    EXPECT_EQ(ui.HistoryPosition(), 2);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
}

// Only the active image layer shows its selection outline: a paste makes the new layer active and
// the background's outline goes; making the background active in the layer page shows it again.
TEST_F(Panels, OnlyTheActiveImageLayerShowsItsSelectionOutline) {
    CTessaronDoc* doc = Start(200, 150);
    ASSERT_TRUE(doc);
    ui.View()->SetZoom(1.0);
    ASSERT_TRUE(ui.SelectVariant(0)); // the rectangular marquee
    ui.Drag(ui.ImageToWindow({40, 40}), ui.ImageToWindow({160, 120}));
    ui.Settle();
    CImageManager& mgr = doc->GetImageManager();
    ASSERT_TRUE(static_cast<CImageLayer*>(mgr.GetLayer(0))->m_pRegionPath);
    auto outlineShown = [&] {
        ui.Settle();
        const QImage shown = ui.GrabView().convertToFormat(QImage::Format_RGB32);
        const QImage cached = ui.View()->Composite().convertToFormat(QImage::Format_RGB32);
        const QPoint a = ui.ImageToWindow({60, 40}), b = ui.ImageToWindow({140, 40});
        for (int x = a.x(); x <= b.x(); ++x)
            if (shown.pixel(x, a.y()) != cached.pixel(x, a.y()))
                return true;
        return false;
    };
    ASSERT_TRUE(outlineShown());
    PasteBlue(ui); // a small picture at the top left, away from the outline
    ASSERT_EQ(mgr.m_nActiveLayer, 1);
    EXPECT_FALSE(outlineShown());
    EXPECT_EQ(static_cast<CImageLayer*>(mgr.GetLayer(0))->GetRegionState(), 0);

    ClickRow(ui, LayerList(ui), 0, 60);
    ASSERT_EQ(mgr.m_nActiveLayer, 0);
    EXPECT_TRUE(outlineShown());
    EXPECT_EQ(static_cast<CImageLayer*>(mgr.GetLayer(0))->GetRegionState(), 1);
    EXPECT_EQ(static_cast<CImageLayer*>(mgr.GetLayer(1))->GetRegionState(), 0);
}
