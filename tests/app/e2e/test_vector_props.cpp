// Point symbols, the path and point property dialogs and the info box, worked through the real
// main window: the icon tool from the tool box places a symbol of the library named in the user
// settings, Edit > Undo and Redo take it away and bring it back; the path menu opens the
// path-property dialog, whose width and colour change the selected path until Edit > Undo; bad
// widths and radii are refused with their limits; dragging an edge of the info box is undone.
#include "MainWindowDriver.h"

#include "CBezierVector.h"
#include "CInfoCellEdit.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "CPathPropPages.h"
#include "CVectorPropDialogs.h"
#include "vectortool/CVectorTool.h"
#include "CViewVectorTool.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "Sbl.h"
#include "SblLib.h"
#include "common/StringTable.h"
#include "SymbolLibraryFixtures.h"
#include "undo/UndoDispatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using e2e::LivePaths;

// Variant numbers handed to SelectVariant, which picks a tool as a click in the tool box would.
// The icon variant is the one that leaves VecTool::kPointSymbol as the tool code.
constexpr int kIconVariant = 30, kRectangleVariant = 27, kPathSelectVariant = 16;

QString WriteSquareArchive(const QTemporaryDir& dir, const QString& name, const symfix::Squares& symbols) {
    return symfix::WriteArchive(dir, name, symbols);
}

// The caller's id is the number that should later turn up in a placed point's m_nSymbol, and the
// pure red fill is what Reddish counts in a grab of the view.
QString WriteRedSquareArchive(const QTemporaryDir& dir, int id) {
    return WriteSquareArchive(dir, QStringLiteral("points.sbl"), {{id, ColorRGB(255, 0, 0)}});
}

// A document with an active vector layer.
CTessaronDoc* VectorDocument(e2e::MainWindowDriver& ui) {
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    if (!doc) return nullptr;
    return ui.AddVectorLayer() ? doc : nullptr;
}

// Reads the shape list of the active layer without a check, so a vector layer must be active. The
// result is a snapshot of pointers that the list still holds; call it again after an undo or redo
// that adds or removes points. The kind is tested first because the static_cast checks nothing
// itself.
std::vector<CPointUnit*> LivePoints(CTessaronDoc* doc) {
    std::vector<CPointUnit*> out;
    for (CVectorShape* s : doc->GetImageManager().GetActiveLayer()->m_pShapeList->LiveShapes())
        if (s->GetKind() == CVectorShape::kPoint) out.push_back(static_cast<CPointUnit*>(s));
    return out;
}

// Counts the clearly red pixels of r, both borders included: a 9 by 9 rectangle gives at most 81.
// White and black both fail the test, white by its green and blue, black by its red. The rectangle
// must lie inside the image.
int Reddish(const QImage& img, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

// Runs a step on the modal dialog of type D once it is shown.
template <class D> void OnDialog(std::function<void(D*)> step) {
    // Must be called before the action that opens the dialog, because that action does not return
    // until the dialog closes; the timer then fires inside the dialog's own event loop. It fires
    // once, and if the active modal widget is not a D the step is skipped silently, which is why
    // callers set a flag and assert it afterwards. Steps that capture locals by reference need
    // those locals to live until then.
    QTimer::singleShot(0, [step] {
        if (auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget())) step(dlg);
    });
}

// Places a point symbol with the icon tool and picks it with path selection; its window point.
QPoint PlaceAndPick(e2e::MainWindowDriver& ui, QPointF image) {
    const QPoint at = ui.ImageToWindow(image);
    // The window point is returned even when a tool cannot be selected, so the result says nothing
    // about success; a caller that depends on the pick has to check it, as the radius test does
    // with SymbolHit.
    if (!ui.SelectVariant(kIconVariant)) return at;
    ui.Click(at);
    if (!ui.SelectVariant(kPathSelectVariant)) return at;
    ui.Move(at);
    ui.Click(at);
    ui.Settle();
    return at;
}

// Finds an item by its displayed text, taken from the string table, so the lookup follows the
// program's language. The first match wins, and null means that the menu has no such item.
QAction* MenuItem(QMenu* menu, int stringId) {
    for (QAction* a : menu->actions())
        if (a->text() == GetQString(stringId)) return a;
    return nullptr;
}

// The parameter is true for the ODBC database and false for the archive file; both run the same
// steps and expect the same results.
class ConfiguredLibrary : public testing::TestWithParam<bool> {};

// The point-symbol library named in the settings: an archive file, or an ODBC connection
// string to a SQLite database.
TEST_P(ConfiguredLibrary, IconToolPlacesASymbolOfTheConfiguredLibraryAndUndoRedoIt) {
    // Declared before the driver, so it is destroyed after it: the library file stays on disk for
    // as long as the program may have it open.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString setting;
    if (GetParam()) {
        // An empty string here means that the driver is not installed, which skips the test
        // instead of failing it. An empty archive path, in the other branch, is a failure.
        setting = QString::fromUtf8(symfix::WriteRedSquareDatabase(dir, 42));
        if (setting.isEmpty()) GTEST_SKIP() << "The SQLite ODBC driver is not installed";
    } else {
        setting = WriteRedSquareArchive(dir, 42);
    }
    ASSERT_FALSE(setting.isEmpty());
    e2e::MainWindowDriver ui;
    // The setting has to be in place before Start, since the library is expected to be connected,
    // with its one symbol, as soon as Start returns.
    ui.SetProfileValue(QStringLiteral("SymbolLibrary/PointLibrary"), setting);
    ASSERT_TRUE(ui.Start());
    ASSERT_EQ(ui.App()->m_pPointSymbolLib->GetSblCounts(), 1);
    CTessaronDoc* doc = VectorDocument(ui);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(ui.SelectVariant(kIconVariant));
    EXPECT_EQ(ui.Tools().ToolCode(), int(VecTool::kPointSymbol));
    // Taken after the document and its layer are made, so that steps recorded by that work do not
    // count towards the placement.
    const int before = ui.History().size();

    const QPoint at = ui.ImageToWindow({100, 80});
    ui.Move(at);
    ui.Click(at);
    ui.Settle();
    auto points = LivePoints(doc);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->m_nSymbol, 42);
    // The point stores image coordinates, not the window coordinates that were clicked.
    EXPECT_EQ(QPoint(points[0]->m_x, points[0]->m_y), QPoint(100, 80));
    ASSERT_EQ(ui.History().size(), before + 1);
    EXPECT_EQ(ui.History().back(), UndoHistoryName(25, GetQString));
    // A 9 by 9 square centred on the click, from 4 pixels before it to 4 after. More than 40 red
    // pixels out of 81 means that the symbol fills about half of it or more.
    const QRect around(at - QPoint(4, 4), QSize(9, 9));
    EXPECT_GT(Reddish(ui.GrabView(), around), 40);

    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ui.Settle();
    EXPECT_TRUE(LivePoints(doc).empty());
    // Not one red pixel may be left, so this also shows that undo repaints the view and does not
    // just change the shape list.
    EXPECT_EQ(Reddish(ui.GrabView(), around), 0);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    ui.Settle();
    EXPECT_EQ(LivePoints(doc).size(), 1u);
    EXPECT_GT(Reddish(ui.GrabView(), around), 40);
}

INSTANTIATE_TEST_SUITE_P(ArchiveAndOdbc, ConfiguredLibrary, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Odbc" : "Archive"; });

TEST(VectorPropsE2E, IconToolWithoutALibraryAndOnAnImageLayer) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200, true);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(ui.SelectVariant(kIconVariant));
    // No vector layer has been added to this document, so the click must end in a single message,
    // string 387, and not in a point.
    ui.Click(ui.ImageToWindow({50, 50}));
    ui.Settle();
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_EQ(ui.Messages()[0], GetQString(387));

    ASSERT_NE(VectorDocument(ui), nullptr);
    // VectorDocument has made a second document, which is now the current one; the points are
    // looked for there and not in doc.
    CTessaronDoc* vdoc = ui.Document();
    ASSERT_TRUE(ui.SelectVariant(kIconVariant));
    ui.Click(ui.ImageToWindow({50, 50}));
    ui.Settle();
    ASSERT_EQ(LivePoints(vdoc).size(), 1u); // placed, with no symbol to draw
    EXPECT_EQ(LivePoints(vdoc)[0]->m_pLib, ui.App()->m_pPointSymbolLib);
    (void)doc;
}

// The program with a rectangle on a vector layer, picked by its left edge with path selection.
class SelectedPath : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use doc and path
    // without checking them again.
    void SetUp() override {
        ASSERT_TRUE(ui.Start());
        doc = VectorDocument(ui);
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(ui.SelectVariant(kRectangleVariant));
        ui.Move(ui.ImageToWindow({40, 60}));
        ui.Drag(ui.ImageToWindow({40, 60}), ui.ImageToWindow({120, 120}));
        ui.Settle();
        ASSERT_EQ(LivePaths(doc).size(), 1u);
        // Kept for the whole test. The undo and redo steps used on it change its attributes in
        // place, so the pointer stays good.
        path = LivePaths(doc)[0];
        ASSERT_TRUE(ui.SelectVariant(kPathSelectVariant));
        ui.Move(edge());
        ui.Click(edge());
        ui.Settle();
        // The path menu and the PathProperties command act on the selected path, so exactly one
        // must be selected before a test begins.
        ASSERT_EQ(doc->GetImageManager().GetActiveLayer()->m_pShapeList->GetSelectedBVNum(), 1);
    }
    // The middle of the rectangle's left edge: x is 40, and y is halfway between 60 and 120. It is
    // worked out on each call, so it follows the current mapping from image to window.
    QPoint edge() const { return ui.ImageToWindow({40, 90}); }
    // Right-clicks the same edge point that selected the path and returns the view's menu, still
    // open, so that the test can click one of its items.
    QMenu* OpenMenu() {
        ui.Click(edge(), Qt::RightButton);
        ui.Settle();
        return ui.View()->ContextMenu();
    }
    e2e::MainWindowDriver ui;
    CTessaronDoc* doc = nullptr;
    CBezierVector* path = nullptr;
};

TEST_F(SelectedPath, PathPropertyDialogChangesWidthAndColourAndUndoPutsThemBack) {
    // A copy by value, so the whole attribute set can be compared after undo, not just the width
    // and colour that the dialog changes.
    const PlxPathAttr old = path->GetAttr();
    CVectorTool& tool = ui.View()->VectorTool()->Tool();
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    QAction* item = MenuItem(menu, 476);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());

    bool shown = false;
    OnDialog<CCurvePropDlg>([&](CCurvePropDlg* dlg) {
        shown = true;
        // Entry 0 of the unit list is pixels, so the 6 typed below means 6 pixels.
        EXPECT_EQ(dlg->UnitList()->currentIndex(), 0);
        EXPECT_EQ(dlg->LineStyleList()->count(), 5); // no line-symbol library
        dlg->WidthEdit()->setText(QStringLiteral("6"));
        dlg->LineColour()->SetColour(PlxRGB(255, 0, 0));
        dlg->accept();
    });
    // A real click at the centre of the item, so the menu's own handling is covered too. The
    // dialog step was armed above and runs before this call returns.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    ui.Settle();
    ASSERT_TRUE(shown);
    // The path keeps its width in internal line-width units, so the expected number goes through
    // the tool's own conversion from 6 pixels.
    EXPECT_EQ(path->GetAttr().width, tool.PixelsToLineWidth(6, 0));
    EXPECT_EQ(path->GetAttr().line, PlxRGB(255, 0, 0));
    // 11 by 21 pixels centred on the clicked edge point. One red pixel in each of the 21 rows
    // already passes the limit of 20, so the check asks for a continuous edge and not for an exact
    // line width.
    const QRect onEdge(edge() - QPoint(5, 10), QSize(11, 21));
    EXPECT_GT(Reddish(ui.GrabView(), onEdge), 20);

    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    ui.Settle();
    EXPECT_EQ(path->GetAttr(), old);
    EXPECT_EQ(Reddish(ui.GrabView(), onEdge), 0);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(path->GetAttr().line, PlxRGB(255, 0, 0));
}

TEST_F(SelectedPath, BadWidthsAreRefusedWithTheirLimitsAndCancelChangesNothing) {
    const PlxPathAttr old = path->GetAttr();
    const int steps = ui.History().size();
    // Gathers "1" for each accept that leaves the dialog open. If the dialog never appeared the
    // list would be empty and the comparison below would fail.
    QStringList seen;
    OnDialog<CCurvePropDlg>([&](CCurvePropDlg* dlg) {
        // One value below the lower limit of 1, one above the upper limit of 9600 and one that is
        // no number. The messages come in the same order, so index 0 belongs to "0" and index 2 to
        // "wide".
        for (const char* bad : {"0", "100000", "wide"}) {
            dlg->WidthEdit()->setText(QString::fromLatin1(bad));
            dlg->accept();
            seen << QString::number(dlg->isVisible());
        }
        dlg->reject();
    });
    ui.Run(cmd::PathProperties);
    ui.Settle();
    EXPECT_EQ(seen, (QStringList{"1", "1", "1"}));
    ASSERT_EQ(ui.Messages().size(), 3);
    EXPECT_TRUE(ui.Messages()[2].contains("integer"));
    EXPECT_TRUE(ui.Messages()[0].contains("1") && ui.Messages()[0].contains("9600")) << ui.Messages()[0].toStdString();
    EXPECT_EQ(path->GetAttr(), old);
    // Neither the refused values nor the cancel may leave an entry in the undo history.
    EXPECT_EQ(ui.History().size(), steps);
}

TEST(VectorPropsE2E, PointPropertyDialogFromThePointMenuSetsTheRadius) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = VectorDocument(ui);
    ASSERT_NE(doc, nullptr);
    const QPoint at = PlaceAndPick(ui, {150, 100});
    // The symbol must be under the pointer before the right click, because that is what brings up
    // the point menu with its property item.
    ASSERT_TRUE(ui.View()->VectorTool()->Tool().SymbolHit());
    ui.Click(at, Qt::RightButton);
    ui.Settle();
    QMenu* menu = ui.View()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    QAction* item = MenuItem(menu, 478);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    bool shown = false;
    OnDialog<CSymbolPropDlg>([&](CSymbolPropDlg* dlg) {
        shown = true;
        EXPECT_EQ(dlg->SymbolList()->count(), 0); // no library: an empty list
        // The spin keys stay within 1 to 100; typed text is checked on OK.
        dlg->RadiusEdit()->setText(QStringLiteral("99"));
        // From 99 the first key gives 100 and the second changes nothing.
        QTest::keyClick(dlg->RadiusEdit(), Qt::Key_Up);
        QTest::keyClick(dlg->RadiusEdit(), Qt::Key_Up);
        EXPECT_EQ(dlg->RadiusEdit()->text(), "100");
        dlg->RadiusEdit()->setText(QStringLiteral("101"));
        dlg->accept(); // refused: 1 to 100
        dlg->RadiusEdit()->setText(QStringLiteral("20"));
        dlg->accept();
    });
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    ui.Settle();
    ASSERT_TRUE(shown);
    // Only the typed 101 produces a message; the spin key at the upper end stays silent. The
    // dialog is still open after the refusal, which is why 20 can be entered next.
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages()[0].contains("100"));
    CPointUnit* p = LivePoints(doc).at(0);
    EXPECT_EQ(p->m_nValue, 20);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    // 8 is the radius the point was placed with. Undo changes the same object, so p is still
    // usable here.
    EXPECT_EQ(p->m_nValue, 8);
}

TEST(VectorPropsE2E, DraggingAnInfoBoxEdgeIsOneUndoableStep) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(600, 400, true);
    ASSERT_NE(doc, nullptr);
    CImageManager& mgr = doc->GetImageManager();
    mgr.m_pScription = new CScription; // as the canvas-size dialog's info box makes it
    // The box was assigned directly, past any command, so nothing has asked for a repaint or
    // recorded a step; the view has to be told to draw it.
    ui.View()->viewport()->update();
    ui.Settle();
    ASSERT_TRUE(ui.SelectVariant(kPathSelectVariant));
    const int steps = ui.History().size();

    // The box starts 400 wide with its right edge at x 420. Pulling that edge 40 to the left gives
    // 420 - 380 = 40 less, so the width becomes 360.
    ui.Move(ui.ImageToWindow({420, 100}));
    ui.Drag(ui.ImageToWindow({420, 100}), ui.ImageToWindow({380, 100}));
    ui.Settle();
    EXPECT_EQ(mgr.m_pScription->GetWidth(), 360);
    // However many mouse moves the drag takes, it is recorded as one step.
    ASSERT_EQ(ui.History().size(), steps + 1);
    EXPECT_EQ(ui.History().back(), UndoHistoryName(28, GetQString));
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(mgr.m_pScription->GetWidth(), 400);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(mgr.m_pScription->GetWidth(), 360);

    // A right click on the box opens its menu; the alignment applies to the clicked cell.
    QTimer::singleShot(50, [] {
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            m->actions().at(2)->trigger(); // centre
            m->close();
        }
    });
    // The timer above is armed first so that it can work on the popup once this click has opened
    // it. The point lies in cell 4, which becomes the current cell and takes the alignment.
    ui.Click(ui.ImageToWindow({300, 150}), Qt::RightButton);
    ui.Settle();
    EXPECT_EQ(mgr.m_pScription->GetCurCell(), 4);
    EXPECT_EQ(mgr.m_pScription->GetCell(4).format, CScription::kAlignCenter);
}

TEST(VectorPropsE2E, InfoBoxCellsAreEditedInPlaceAndTakeAFontEachUndoable) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(600, 400, true);
    ASSERT_NE(doc, nullptr);
    CImageManager& mgr = doc->GetImageManager();
    mgr.m_pScription = new CScription;
    // This reference is used across every undo and redo below, so those steps have to change the
    // box in place and not replace it.
    CScription& box = *mgr.m_pScription;
    ASSERT_TRUE(ui.SelectVariant(kPathSelectVariant));
    const int steps = ui.History().size();

    // Cell 1: the top row right of the first column line.
    const QPoint cell1 = ui.ImageToWindow({250, 40});
    ui.DoubleClick(cell1);
    ui.Settle();
    auto* edit = ui.ViewWidget()->findChild<CInfoCellEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->Cell(), 1);
    // Chinese and Latin characters together check that the text passes from the edit to the cell's
    // UTF-16 string unchanged.
    edit->setText(QString::fromUtf16(u"北京 Survey 2026"));
    ui.Key(Qt::Key_Return);
    ui.Settle();
    EXPECT_EQ(box.GetCell(1).text, u"北京 Survey 2026");
    EXPECT_FALSE(box.IsEditing());
    // Return closes the edit and records the new text as a single step.
    EXPECT_EQ(ui.History().size(), steps + 1);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_TRUE(box.GetCell(1).text.empty());
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(box.GetCell(1).text, u"北京 Survey 2026");

    // Esc drops the typed text; nothing is recorded.
    ui.DoubleClick(cell1);
    ui.Settle();
    // Looked up again because the edit from the first double click was closed by Return; the old
    // pointer must not be used.
    edit = ui.ViewWidget()->findChild<CInfoCellEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("dropped"));
    ui.Key(Qt::Key_Escape);
    ui.Settle();
    EXPECT_EQ(box.GetCell(1).text, u"北京 Survey 2026");
    EXPECT_EQ(ui.History().size(), steps + 1);

    // The box's menu: Font opens the font dialog with a colour for the clicked cell.
    const PlxLogFont fontBefore = box.GetCell(1).font;
    bool shown = false;
    QTimer::singleShot(50, [&] {
        auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!m) return;
        // Armed inside the popup's timer and before the trigger below, since the trigger returns
        // only after the font dialog has closed.
        OnDialog<CFontColourDlg>([&](CFontColourDlg* dlg) {
            shown = true;
            QFont f(QStringLiteral("Noto Sans CJK SC"));
            f.setPointSize(30);
            f.setBold(true);
            dlg->FontDialog()->setCurrentFont(f);
            dlg->ColourButton()->SetColour(PlxRGB(200, 0, 0));
            dlg->accept();
        });
        m->actions().at(0)->trigger();
        m->close();
    });
    ui.Click(cell1, Qt::RightButton);
    ui.Settle();
    ASSERT_TRUE(shown);
    // The cell stores the font height in hundredths of a point: 30 points times 100 is 3000.
    EXPECT_EQ(box.GetCell(1).font.lfHeight, 3000);
    // A lower bound and not an exact weight, so any weight from 600 up counts as bold.
    EXPECT_GE(box.GetCell(1).font.lfWeight, 600);
    EXPECT_EQ(box.GetCell(1).colour, PlxRGB(200, 0, 0));
    // The font and the colour come from one dialog and make one step; the other step is the text
    // entered earlier.
    EXPECT_EQ(ui.History().size(), steps + 2);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(box.GetCell(1).font, fontBefore);

    // An edit still open when the program ends goes with its window.
    ui.DoubleClick(cell1);
    ui.Settle();
    ASSERT_NE(ui.ViewWidget()->findChild<CInfoCellEdit*>(), nullptr);
    ui.ViewWidget()->findChild<CInfoCellEdit*>()->setText(QStringLiteral("left open"));
    // Stopping here, and not at the end of the scope, makes the shutdown with an open edit part of
    // the test. box and edit must not be used after this.
    ui.Stop();
}

TEST(VectorPropsE2E, SymbolListsShowTheConnectedLibrariesAndTheirChoiceReachesTheObjects) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString points =
        WriteSquareArchive(dir, QStringLiteral("p.sbl"), {{42, ColorRGB(255, 0, 0)}, {43, ColorRGB(0, 0, 255)}});
    // The ids 5 and 9 differ from their list positions, so the test can tell a stored id from a
    // stored index. Both symbols are red so that Reddish can find either along the path.
    const QString lines = WriteSquareArchive(dir, QStringLiteral("l.sbl"), {{5, ColorRGB(255, 0, 0)}, {9, ColorRGB(255, 0, 0)}});
    e2e::MainWindowDriver ui;
    ui.SetProfileValue(QStringLiteral("SymbolLibrary/PointLibrary"), points);
    ui.SetProfileValue(QStringLiteral("SymbolLibrary/LineLibrary"), lines);
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = VectorDocument(ui);
    ASSERT_NE(doc, nullptr);

    // A point symbol takes the library's second symbol through the symbol list.
    PlaceAndPick(ui, {150, 60});
    bool shown = false;
    OnDialog<CSymbolPropDlg>([&](CSymbolPropDlg* dlg) {
        shown = true;
        EXPECT_EQ(dlg->SymbolList()->count(), 2);
        // The point was placed with the library's first symbol, 42, so the list opens on entry 0.
        EXPECT_EQ(dlg->SymbolList()->currentIndex(), 0);
        // The entries are the library's symbols drawn small: the second one is blue.
        dlg->SymbolList()->setCurrentIndex(1);
        // Grabbing the closed list paints its current entry. Symbol 42 is red and 43 is blue, so
        // pixels of exact blue can only come from the second symbol's picture.
        const QImage field = dlg->SymbolList()->grab().toImage();
        int blue = 0;
        for (int y = 0; y < field.height(); ++y)
            for (int x = 0; x < field.width(); ++x) blue += field.pixelColor(x, y) == QColor(0, 0, 255);
        EXPECT_GT(blue, 10);
        dlg->accept();
    });
    ASSERT_TRUE(ui.Run(cmd::PointProperties));
    ui.Settle();
    ASSERT_TRUE(shown);
    ASSERT_EQ(LivePoints(doc).size(), 1u);
    // List entry 1 has to arrive as the symbol's id, 43, and not as the index.
    EXPECT_EQ(LivePoints(doc)[0]->m_nSymbol, 43);

    // A path takes the second line symbol through the line-style list.
    ASSERT_TRUE(ui.SelectVariant(kRectangleVariant));
    ui.Move(ui.ImageToWindow({40, 100}));
    ui.Drag(ui.ImageToWindow({40, 100}), ui.ImageToWindow({200, 180}));
    ui.Settle();
    ASSERT_EQ(LivePaths(doc).size(), 1u);
    CBezierVector* path = LivePaths(doc)[0];
    ASSERT_TRUE(ui.SelectVariant(kPathSelectVariant));
    const QPoint edge = ui.ImageToWindow({40, 140});
    ui.Move(edge);
    ui.Click(edge);
    ui.Settle();
    shown = false;
    OnDialog<CCurvePropDlg>([&](CCurvePropDlg* dlg) {
        shown = true;
        // Five dash styles come first, at 0 to 4, then the two line symbols at 5 and 6. Choosing 6
        // therefore stores id 9.
        EXPECT_EQ(dlg->LineStyleList()->count(), 7);
        dlg->LineStyleList()->setCurrentIndex(6);
        dlg->accept();
    });
    ASSERT_TRUE(ui.Run(cmd::PathProperties));
    ui.Settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(path->GetAttr().lineSymbol, 9);
    const QRect onEdge(edge - QPoint(6, 20), QSize(13, 41));
    EXPECT_GT(Reddish(ui.GrabView(), onEdge), 10); // the red squares along the line

    // A symbol id the library does not have: the path draws its plain line and the dialog
    // shows the plain dash style.
    PlxPathAttr a = path->GetAttr();
    // 77 is neither 5 nor 9. Setting the attributes directly records no undo step and does not
    // redraw the path, hence the update call that follows.
    a.lineSymbol = 77;
    a.style = 1;
    path->SetAttr(a);
    ui.View()->viewport()->update();
    ui.Settle();
    const QImage plain = ui.GrabView();
    EXPECT_EQ(Reddish(plain, onEdge), 0);
    // Counts pixels darker than a grey of 200, which takes in softened line edges but leaves out
    // the white background. With no red found above, these come from the plain line.
    int dark = 0;
    for (int y = onEdge.top(); y <= onEdge.bottom(); ++y)
        for (int x = onEdge.left(); x <= onEdge.right(); ++x) dark += qGray(plain.pixel(x, y)) < 200; // the dashed plain line
    EXPECT_GT(dark, 5);
    shown = false;
    OnDialog<CCurvePropDlg>([&](CCurvePropDlg* dlg) {
        shown = true;
        EXPECT_EQ(dlg->LineStyleList()->currentIndex(), 1);
        dlg->reject();
    });
    ASSERT_TRUE(ui.Run(cmd::PathProperties));
    ASSERT_TRUE(shown);
    // Cancelling keeps the unknown id, even though the dialog could only show a dash style in its
    // place.
    EXPECT_EQ(path->GetAttr().lineSymbol, 77);
}

TEST(VectorPropsE2E, ColourListNamesTheSixteenColoursAndAddsOneMore) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CColorCombox box;
    ASSERT_EQ(box.count(), CColorCombox::kNamed);
    box.SetColour(PlxRGB(0, 0, 128));
    EXPECT_EQ(box.currentText(), QStringLiteral("Navy"));
    // A colour outside the named ones is put in an extra entry at the end of the list.
    box.SetColour(PlxRGB(1, 2, 3));
    EXPECT_EQ(box.currentText(), QStringLiteral("newOne"));
    EXPECT_EQ(box.Colour(), PlxRGB(1, 2, 3));
    box.SetColour(PlxRGB(4, 5, 6));
    // The second unknown colour takes over the extra entry, so the count is one above the named
    // colours and not two.
    EXPECT_EQ(box.count(), CColorCombox::kNamed + 1);
    EXPECT_EQ(box.Colour(), PlxRGB(4, 5, 6));
    box.SetColour(PlxRGB(255, 255, 255));
    EXPECT_EQ(box.currentText(), QStringLiteral("White"));
}

TEST_F(SelectedPath, UnitChangesShowTheWidthInTheNewUnitAndARefusedNumberKeepsTheUnit) {
    CVectorTool& tool = ui.View()->VectorTool()->Tool();
    // Collects what the dialog shows at each stage: the converted width, then the unit index and
    // the text after the refusal.
    QStringList shown;
    OnDialog<CCurvePropDlg>([&](CCurvePropDlg* dlg) {
        dlg->WidthEdit()->setText(QStringLiteral("3"));
        dlg->UnitList()->setCurrentIndex(1); // twips: 3 pixels taken first
        shown << dlg->WidthEdit()->text();
        dlg->WidthEdit()->setText(QStringLiteral("-5"));
        // -5 cannot be converted, so the list goes back to entry 1 and the typed text is left for
        // the user to correct. This gives the one message counted below.
        dlg->UnitList()->setCurrentIndex(2); // refused: stays in twips
        shown << QString::number(dlg->UnitList()->currentIndex()) << dlg->WidthEdit()->text();
        dlg->WidthEdit()->setText(QStringLiteral("120"));
        dlg->accept();
    });
    ASSERT_TRUE(ui.Run(cmd::PathProperties));
    ui.Settle();
    // Follows the dialog's route: 3 pixels to the internal width, then that width to unit 1. The
    // number of twips is computed here because it depends on the resolution in use.
    const int twips = tool.LineWidthToPixels(tool.PixelsToLineWidth(3, 0), 1);
    EXPECT_EQ(shown, (QStringList{QString::number(twips), "1", "-5"}));
    ASSERT_EQ(ui.Messages().size(), 1);
    // Internal widths hold 5 units to a twip, so 120 twips become 600. The accepted number is read
    // in twips, which shows that the refused change of unit had no effect.
    EXPECT_EQ(path->GetAttr().width, 600); // 120 twips
}

} // namespace

namespace {

// The two path property pages and their pattern list, as components: nothing in the program
// opens them, so they are built here the way a caller would.
TEST(PathPropertyPages, LinePageHoldsWidthUnitColourStyleAndTransparency) {
    // The program is started first because the page takes its texts and line symbols from it.
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CBVCurvePPage page;
    EXPECT_FALSE(page.windowTitle().isEmpty());
    EXPECT_EQ(page.WidthBox()->minimum(), 1);
    EXPECT_EQ(page.WidthBox()->maximum(), 9999);
    EXPECT_EQ(page.TransparencyBox()->minimum(), 0);
    EXPECT_EQ(page.TransparencyBox()->maximum(), 255);
    ASSERT_EQ(page.UnitList()->count(), 5);
    // String ids in the order of the unit list; the index is printed on failure to show which
    // entry is wrong.
    const int units[] = {333, 192, 193, 194, 195};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(page.UnitList()->itemText(i), GetQString(units[i])) << i;
    // Without a line-symbol library the style list holds the five dash styles.
    EXPECT_EQ(page.StyleList()->count(), 5);
    EXPECT_EQ(page.ColourList()->count(), CColorCombox::kNamed);
    page.ColourList()->SetColour(PlxRGB(1, 2, 3));
    EXPECT_EQ(page.ColourList()->Colour(), PlxRGB(1, 2, 3));
    EXPECT_EQ(page.ColourList()->itemText(CColorCombox::kNamed), "newOne");
    // The spin box cuts a value above its maximum down to 9999 and does not reject it.
    page.WidthBox()->setValue(20000);
    EXPECT_EQ(page.WidthBox()->value(), 9999);
}

TEST(PathPropertyPages, FillPageAndItsPatternList) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CBVFillPPage page;
    EXPECT_FALSE(page.windowTitle().isEmpty());
    CRgnCombox* patterns = page.PatternList();
    ASSERT_EQ(patterns->count(), CRgnCombox::kEntries);
    EXPECT_EQ(patterns->objectName(), "CRgnCombox");
    EXPECT_NE(qobject_cast<CLineCombox*>(patterns), nullptr);
    // No pattern first, then the six hatches, each drawn differently.
    EXPECT_EQ(CRgnCombox::Pattern(0), Qt::NoBrush);
    EXPECT_EQ(CRgnCombox::Pattern(1), Qt::HorPattern);
    EXPECT_EQ(CRgnCombox::Pattern(6), Qt::DiagCrossPattern);
    // Indexes past either end give no pattern, so a list with nothing selected, at -1, needs no
    // check by the caller.
    EXPECT_EQ(CRgnCombox::Pattern(7), Qt::NoBrush);
    EXPECT_EQ(CRgnCombox::Pattern(-1), Qt::NoBrush);
    QList<QImage> drawn;
    for (int i = 0; i < CRgnCombox::kEntries; ++i) {
        QImage entry(60, 20, QImage::Format_RGB32);
        QPainter p(&entry);
        CRgnCombox::PaintEntry(p, entry.rect(), i);
        // The painter has to let go of the image before it is compared and stored. Each entry is
        // compared pixel by pixel with all the earlier ones, so two patterns that look alike fail.
        p.end();
        EXPECT_FALSE(drawn.contains(entry)) << i;
        drawn.append(entry);
    }
    EXPECT_EQ(page.BackgroundList()->Colour(), PlxRGB(255, 255, 255));
    EXPECT_EQ(page.GridLineList()->Colour(), PlxRGB(0, 0, 0));
    for (QSpinBox* box : {page.BackgroundTransparency(), page.GridTransparency()}) {
        EXPECT_EQ(box->minimum(), 0);
        EXPECT_EQ(box->maximum(), 255);
    }
    EXPECT_FALSE(page.FillCheck()->isChecked());
    page.FillCheck()->click();
    EXPECT_TRUE(page.FillCheck()->isChecked());
}

} // namespace

// A 600 x 400 document with an info box, as the canvas-size dialog makes it; its box.
static CScription* DocumentWithInfoBox(e2e::MainWindowDriver& ui) {
    // Returns null when no document could be made. Otherwise the box is the one the document's
    // image manager points to, so it must not be used after the document has gone.
    CTessaronDoc* doc = ui.NewDocument(600, 400, true);
    if (!doc)
        return nullptr;
    doc->GetImageManager().m_pScription = new CScription;
    ui.View()->viewport()->update();
    ui.Settle();
    return doc->GetImageManager().m_pScription;
}

// A paint-brush drag that starts on the info box's edge moves the edge and paints nothing: one
// step, the info box's.
TEST(VectorPropsE2E, APaintPressOnTheInfoBoxOnlyMovesTheBox) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CScription* box = DocumentWithInfoBox(ui);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(ui.SelectTool(28)); // the paint brush
    ui.Tools().SetForeColor(0);
    const int steps = ui.History().size();
    ui.Move(ui.ImageToWindow({420, 100}));
    // The same edge and distance as in the path-selection test, 420 to 380, so the width again
    // falls from 400 to 360, this time with a painting tool active.
    ui.Drag(ui.ImageToWindow({420, 100}), ui.ImageToWindow({380, 100}));
    ui.Settle();
    EXPECT_EQ(box->GetWidth(), 360);
    ASSERT_EQ(ui.History().size(), steps + 1);
    EXPECT_EQ(ui.History().back(), UndoHistoryName(28, GetQString));
    // Off the box the brush paints as ever.
    ui.Drag(ui.ImageToWindow({100, 300}), ui.ImageToWindow({150, 300}));
    ui.Settle();
    // One more step, under a name other than the box's, shows that the press on the box has not
    // left the brush stuck in box dragging.
    EXPECT_EQ(ui.History().size(), steps + 2);
    EXPECT_NE(ui.History().back(), UndoHistoryName(28, GetQString));
}

// A resize of the view closes an in-place cell edit; the cell keeps its text and nothing is
// recorded.
TEST(VectorPropsE2E, AViewResizeClosesTheInfoBoxCellEdit) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CScription* shown = DocumentWithInfoBox(ui);
    ASSERT_NE(shown, nullptr);
    CScription& box = *shown;
    ASSERT_TRUE(ui.SelectVariant(kPathSelectVariant));
    const int steps = ui.History().size();
    ui.DoubleClick(ui.ImageToWindow({250, 40}));
    ui.Settle();
    // A QPointer turns null when its widget is deleted, so it can still be asked after the resize,
    // which may delete the edit.
    QPointer<CInfoCellEdit> edit = ui.ViewWidget()->findChild<CInfoCellEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("typed"));
    ui.View()->resize(ui.View()->size() - QSize(40, 30));
    ui.Settle();
    // Gone and merely hidden both count as closed, since a widget may be hidden first and deleted
    // later.
    EXPECT_TRUE(edit.isNull() || !edit->isVisible());
    EXPECT_FALSE(box.IsEditing());
    // The typed text is dropped, as with Esc, and is not stored as Return would do.
    EXPECT_TRUE(box.GetCell(1).text.empty());
    EXPECT_EQ(ui.History().size(), steps);
}
