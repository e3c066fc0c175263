// The icon tool, the info-box drag and the property changes of paths, point symbols and info-box
// cells, driven through the controller with fakes: each records its step with the values from
// before and after, and applying the recorded step undoes and redoes it.
#include "VectorToolFakes.h"

#include "CPointUnit.h"
#include "CScription.h"
#include "undo/CVectorUndo.h"
#include "SymbolLibraryFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace VecTool;

// Adds an undo target on the rig's own document, so a test can apply a recorded step to the same
// shapes the controller has just changed.
struct PropsRig : VectorToolRig {
    PropsRig() { target.manager = &doc; }
    // m_slib is static and outlives the rig. Tests declare their library before the rig, so the
    // rig is destroyed first and the pointer is cleared while the library still exists.
    ~PropsRig() { CPointUnit::m_slib = nullptr; }
    CVectorUndo::Target target;

    std::vector<CPointUnit*> Points() {
        std::vector<CPointUnit*> out;
        // The kind check is what makes the downcast valid, since other shapes can share the list.
        // Only live shapes are visited, so a symbol whose placing was undone does not appear.
        for (CVectorShape* s : Shapes().LiveShapes())
            if (s->GetKind() == CVectorShape::kPoint) out.push_back(static_cast<CPointUnit*>(s));
        return out;
    }
    // Applies the last recorded step without removing it, so Undo() followed by Undo(true) takes
    // the same step back and forth. At least one step must have been recorded, because back() on
    // an empty vector is undefined.
    bool Undo(bool redo = false) { return CVectorUndo::Apply(recorder.steps.back(), redo, target); }
    // The vector layer drawn at zoom 1 on white.
    QImage Render() {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        doc.Draw(p, QRect(0, 0, 400, 300), 1.0);
        return img;
    }
};

// Counts pixels that are clearly red; thresholds rather than one exact colour let slightly blended
// pixels count. QRect's right() and bottom() are inclusive, so QRect(95, 75, 11, 11) covers
// columns 95 to 105 and rows 75 to 85, 121 pixels.
int RedPixels(const QImage& img, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    return n;
}

TEST(VectorProps, IconToolPlacesAPointSymbolWithOrWithoutALibraryAndUndoTakesItAway) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A library written as an archive file and read back, as the program opens one.
    const QString archive = symfix::WriteArchive(dir, QStringLiteral("points.sbl"), {{42, ColorRGB(255, 0, 0)}});
    ASSERT_FALSE(archive.isEmpty());
    CSblLib fromArchive;
    ASSERT_EQ(fromArchive.OpenSblFile(QFile::encodeName(archive).constData()), 1);
    CSblLib unconnected; // never opened: counts as empty

    // Each case expects the point to be placed. What differs is the symbol it takes, 0 when the
    // library is missing or empty and 42 from the archive, and whether anything red gets drawn.
    struct Case {
        const char* what;
        CSblLib* lib;
        int symbol;
        bool drawn;
    } cases[] = {{"no library", nullptr, 0, false},
                 {"unconnected library", &unconnected, 0, false},
                 {"archive library", &fromArchive, 42, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropsRig rig;
        // Set before the click, because the new point is expected to carry this library in m_pLib
        // and take its symbol from it.
        CPointUnit::m_slib = c.lib;
        rig.SetTool(kPointSymbol);
        rig.Click({100, 80});
        ASSERT_EQ(rig.Points().size(), 1u);
        CPointUnit* p = rig.Points()[0];
        EXPECT_EQ(QPoint(p->m_x, p->m_y), QPoint(100, 80));
        EXPECT_EQ(p->m_pLib, c.lib);
        EXPECT_EQ(p->m_nSymbol, c.symbol);
        ASSERT_EQ(rig.recorder.Types(), std::vector<int>{25});
        const auto& step = rig.recorder.Last<VecStepShapeAdded>();
        EXPECT_EQ(step.shape, p->GetId());
        EXPECT_EQ(step.layer, rig.vector->m_id);
        // The rectangle is centred on the click at (100, 80). Asking for more than 50 of its 121
        // pixels fixes where the symbol lands without depending on its exact size or edges.
        EXPECT_EQ(RedPixels(rig.Render(), QRect(95, 75, 11, 11)) > 50, c.drawn);
        EXPECT_FALSE(rig.view.invalid.empty());

        ASSERT_TRUE(rig.Undo());
        EXPECT_TRUE(rig.Points().empty());
        EXPECT_EQ(RedPixels(rig.Render(), QRect(95, 75, 11, 11)), 0);
        // Redo must bring back exactly one point; a second one would mean that the shape was added
        // again instead of restored.
        ASSERT_TRUE(rig.Undo(true));
        EXPECT_EQ(rig.Points().size(), 1u);
    }
}

TEST(VectorProps, IconToolPlacesASymbolOfALibraryReadThroughOdbc) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray conn = symfix::WriteRedSquareDatabase(dir, 7);
    // The fixture returns an empty connection string when it cannot make the database, so the test
    // is skipped rather than failed on a machine without the driver.
    if (conn.isEmpty()) GTEST_SKIP() << "The SQLite ODBC driver is not installed";
    CSblLib lib;
    ASSERT_EQ(lib.OpenSblODBC(conn.constData(), 0), 1);
    PropsRig rig;
    CPointUnit::m_slib = &lib;
    rig.SetTool(kPointSymbol);
    rig.Click({200, 150});
    ASSERT_EQ(rig.Points().size(), 1u);
    EXPECT_EQ(rig.Points()[0]->m_nSymbol, 7);
    EXPECT_GT(RedPixels(rig.Render(), QRect(195, 145, 11, 11)), 50);
    // A symbol id the library no longer has draws nothing and fails nothing.
    rig.Points()[0]->m_nSymbol = 99;
    EXPECT_EQ(RedPixels(rig.Render(), QRect(195, 145, 11, 11)), 0);
}

TEST(VectorProps, IconToolOnAnImageLayerOrWithoutALayerPlacesNothing) {
    PropsRig rig;
    rig.SetTool(kPointSymbol);
    // Layer 0 is the image layer. The press is refused with a message, and the button state is
    // already cleared, so the release has nothing to finish.
    rig.doc.m_nActiveLayer = 0;
    rig.Click({50, 50});
    EXPECT_EQ(rig.messages.ids, std::vector<int>{387});
    EXPECT_FALSE(rig.tool->IsButtonDown());
    EXPECT_TRUE(rig.recorder.steps.empty());

    rig.messages.ids.clear();
    rig.doc.m_nActiveLayer = 7; // no such layer
    rig.Click({50, 50});
    // An active layer id that matches no layer is refused silently, unlike the image layer, which
    // gives message 387.
    EXPECT_TRUE(rig.messages.ids.empty());
    EXPECT_TRUE(rig.recorder.steps.empty());
    rig.doc.m_nActiveLayer = 1;
    EXPECT_TRUE(rig.Points().empty());
}

TEST(VectorProps, DraggingAnInfoBoxLineRecordsItsFiveValuesAndUndoPutsThemBack) {
    PropsRig rig;
    rig.doc.m_pScription = new CScription;
    CScription& box = *rig.doc.m_pScription;
    // Box at (20, 20), 400 x 160; the right edge is at x = 420.
    rig.SetTool(kPathSelect);
    // The press is on the right edge, and moving it 40 pixels to the left narrows the box from 400
    // to 360.
    rig.Drag({420, 100}, {380, 100});
    EXPECT_EQ(box.GetWidth(), 360);
    ASSERT_EQ(rig.recorder.Types(), std::vector<int>{28});
    const auto& s = rig.recorder.Last<VecStepInfoBoxEdge>();
    // The width is the last of the five values. The other four must be equal before and after,
    // since the drag moves a single line.
    EXPECT_EQ(s.before, (std::array<int32_t, 5>{270, 130, 50, 160, 400}));
    EXPECT_EQ(s.after, (std::array<int32_t, 5>{270, 130, 50, 160, 360}));
    ASSERT_TRUE(rig.Undo());
    EXPECT_EQ(box.GetWidth(), 400);
    ASSERT_TRUE(rig.Undo(true));
    EXPECT_EQ(box.GetWidth(), 360);

    // A click inside a cell, a press that moves no line, and a release after a press elsewhere
    // record nothing; no tool acts on the box's presses.
    rig.recorder.steps.clear();
    rig.Click({100, 100});
    rig.Drag({100, 30}, {150, 40});
    // The redo left the right edge at x = 380, but the box ends at y = 180, so a press at y = 250
    // is below it and takes hold of no line.
    rig.Drag({380, 250}, {390, 260});
    EXPECT_TRUE(rig.recorder.steps.empty());
}

TEST(VectorProps, TheInfoBoxCursorReplacesTheToolsAndComesBackWhenTheMouseLeaves) {
    PropsRig rig;
    rig.doc.m_pScription = new CScription;
    rig.SetTool(kPathSelect, kCurPathSelect);
    // On the right edge, at a height between the box's top at 20 and its bottom at 180. The next
    // move, to y = 290, is below the box and gives the tool its cursor back.
    rig.Move({420, 100});
    EXPECT_EQ(rig.settings.CursorId(), CScription::kCursorSizeWE);
    rig.Move({300, 290});
    EXPECT_EQ(rig.settings.CursorId(), kCurPathSelect);
}

TEST(VectorProps, PathPropertiesRecordTheOldAttributesOfEverySelectedPath) {
    PropsRig rig;
    rig.SetTool(kRectangle);
    rig.Drag({10, 10}, {60, 60});
    rig.Drag({100, 100}, {150, 150});
    rig.Drag({200, 100}, {250, 150});
    auto paths = rig.LivePaths();
    ASSERT_EQ(paths.size(), 3u);
    // Drawing the three rectangles recorded steps of its own; they are dropped so that the checks
    // below see only the property change.
    rig.recorder.steps.clear();

    PlxPathAttr attr;
    attr.width = 300;
    attr.line = PlxRGB(0, 0, 255);
    attr.fill = PlxRGB(0, 255, 0);
    attr.fillType = 0;
    // Nothing selected: nothing changes, nothing is recorded.
    EXPECT_FALSE(rig.tool->SetPathProperties(attr));
    EXPECT_TRUE(rig.recorder.steps.empty());

    paths[0]->SetSelected(true);
    paths[2]->SetSelected(true);
    // Copies taken before the change, because afterwards the paths hold the new attributes and
    // nothing would be left to compare with.
    const PlxPathAttr old0 = paths[0]->GetAttr(), old1 = paths[1]->GetAttr();
    ASSERT_TRUE(rig.tool->SetPathProperties(attr));
    EXPECT_EQ(paths[0]->GetAttr(), attr);
    EXPECT_EQ(paths[2]->GetAttr(), attr);
    EXPECT_EQ(paths[1]->GetAttr(), old1);
    const auto& s = rig.recorder.Last<VecStepPathAttrs>();
    // Two entries for three paths: the unselected middle one is not recorded. Each entry holds its
    // path's old attributes, while the new ones are stored once for all of them.
    ASSERT_EQ(s.paths.size(), 2u);
    EXPECT_EQ(s.paths[0].attr, old0);
    EXPECT_EQ(s.attrAfter, attr);
    ASSERT_TRUE(rig.Undo());
    EXPECT_EQ(paths[0]->GetAttr(), old0);
    ASSERT_TRUE(rig.Undo(true));
    EXPECT_EQ(paths[2]->GetAttr(), attr);

    // A width beyond what a path stores, or an image layer, is refused.
    rig.recorder.steps.clear();
    // One past the limit, so the bound itself is tested. The width is then made valid again, which
    // leaves the image layer as the only reason for the second refusal.
    attr.width = PlxPathAttr::kMaxWidth + 1;
    EXPECT_FALSE(rig.tool->SetPathProperties(attr));
    attr.width = 100;
    rig.doc.m_nActiveLayer = 0;
    EXPECT_FALSE(rig.tool->SetPathProperties(attr));
    EXPECT_TRUE(rig.recorder.steps.empty());
}

TEST(VectorProps, PointPropertiesChangeTheSelectedSymbolsOnly) {
    PropsRig rig;
    rig.SetTool(kPointSymbol);
    rig.Click({50, 50});
    rig.Click({150, 50});
    auto pts = rig.Points();
    ASSERT_EQ(pts.size(), 2u);
    rig.recorder.steps.clear();
    // Placing a symbol does not select it, so there is nothing to change yet and the call returns
    // false.
    EXPECT_FALSE(rig.tool->SetPointProperties(3, 20));
    pts[1]->SetSelected(true);
    ASSERT_TRUE(rig.tool->SetPointProperties(3, 20));
    EXPECT_EQ(pts[1]->m_nSymbol, 3);
    EXPECT_EQ(pts[1]->m_nValue, 20);
    // 8 is the value a newly placed symbol has; the unselected one must keep it.
    EXPECT_EQ(pts[0]->m_nValue, 8);
    const auto& s = rig.recorder.Last<VecStepPointProps>();
    ASSERT_EQ(s.points.size(), 1u);
    EXPECT_EQ(s.points[0].value, 8);
    ASSERT_TRUE(rig.Undo());
    EXPECT_EQ(pts[1]->m_nValue, 8);
    EXPECT_EQ(pts[1]->m_nSymbol, 0);
}

TEST(VectorProps, InfoCellFontAlignmentAndEditedText) {
    PropsRig rig;
    // The document has no info box yet, so both calls must return false instead of reaching for a
    // cell.
    EXPECT_FALSE(rig.tool->SetInfoCellFont(PlxLogFont{}, 0));
    EXPECT_FALSE(rig.tool->RecordInfoCellEdited());
    rig.doc.m_pScription = new CScription;
    CScription& box = *rig.doc.m_pScription;
    // SetInfoCellFont takes no cell number and works on the current cell, so this choice decides
    // which cell changes and which number the step records.
    box.SetCurCell(3);
    PlxLogFont f;
    f.lfHeight = 2400;
    f.lfWeight = 700;
    f.SetFaceName(u"Noto Sans CJK SC");
    const PlxLogFont before = box.GetCell(3).font;
    ASSERT_TRUE(rig.tool->SetInfoCellFont(f, PlxRGB(255, 0, 0)));
    EXPECT_EQ(box.GetCell(3).font, f);
    const auto& s = rig.recorder.Last<VecStepInfoCellFont>();
    EXPECT_EQ(s.cell, 3);
    EXPECT_EQ(s.fontBefore, before);
    ASSERT_TRUE(rig.Undo());
    EXPECT_EQ(box.GetCell(3).font, before);

    ASSERT_TRUE(rig.tool->SetInfoCellAlignment(CScription::kAlignRight));
    EXPECT_EQ(box.GetCell(3).format, CScription::kAlignRight);
    EXPECT_EQ(rig.recorder.steps.size(), 1u); // alignment is not undoable

    box.SetCellText(1, u"old");
    ASSERT_TRUE(box.BeginEdit(1));
    // The finished edit reaches the controller through this callback, so it must be in place
    // before EndEdit runs.
    box.m_onCellEdited = [&] { rig.tool->RecordInfoCellEdited(); };
    box.EndEdit(true, u"北京 new");
    // 30 is the font step and 29 the text step; the alignment change between them left no entry.
    ASSERT_EQ(rig.recorder.Types(), (std::vector<int>{30, 29}));
    const auto& t = rig.recorder.Last<VecStepInfoCellText>();
    EXPECT_EQ(t.cell, 1);
    EXPECT_EQ(t.before, u"old");
    EXPECT_EQ(t.after, u"北京 new");
    ASSERT_TRUE(rig.Undo());
    EXPECT_EQ(box.GetCell(1).text, u"old");
}

} // namespace
