// Vector editing in a real document view: the view makes its controller, a rectangle drawn in
// it shows as a preview and then in the view's pixels and in the layer, the step enters the
// document's history, and Edit > Undo and Redo take it out and bring it back.
#include "DocviewTestEnv.h"

#include "CBezierVector.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "CViewVectorTool.h"
#include "QlvLayer.h"

using namespace dvtest;

namespace {

class ViewVectorTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        CToolSettings::Program().ResetToDefaults();
    }
    void TearDown() override {
        view.reset();
        doc.reset();
        CToolSettings::Program().ResetToDefaults();
        ProgramTest::TearDown();
    }
    // A white canvas of 300 by 200 with a vector layer on top, shown whole in its view.
    void Make() {
        NewImageParams& p = CTessaronDoc::NewImageSettings();
        p.pixelWidth = 300;
        p.pixelHeight = 200;
        p.fillChoice = 1;
        doc = std::make_unique<CTessaronDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        CImageManager& m = doc->GetImageManager();
        m.m_nActiveLayer = m.AddLayer(new CVectorLayer);
        view = std::make_unique<CTessaronView>(doc.get());
        view->setFrameShape(QFrame::NoFrame);
        view->resize(300, 200);
        view->show();
        view->OnInitialUpdate();
        QCoreApplication::processEvents();
    }
    QImage Shown() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    std::vector<CVectorShape*> Shapes() { return doc->GetImageManager().GetActiveLayer()->m_pShapeList->LiveShapes(); }

    std::unique_ptr<CTessaronDoc> doc;
    std::unique_ptr<CTessaronView> view;
};

TEST_F(ViewVectorTest, ARectangleDrawnInTheViewShowsAndUndoAndRedoFollowTheHistory) {
    Start();
    Make();
    ASSERT_NE(view->VectorTool(), nullptr);
    EXPECT_EQ(doc->VectorTool(), &view->VectorTool()->Tool());
    CVectorTool& tool = view->VectorTool()->Tool();
    CToolSettings::Program().SetToolCode(VecTool::kRectangle);
    const QImage before = Shown();
    const int names = doc->HistoryNames().size();
    const QPoint a = view->ImageToWindow(QPointF(40, 40)).toPoint();
    const QPoint b = view->ImageToWindow(QPointF(140, 120)).toPoint();
    tool.OnMouseMove(a, Qt::NoModifier);
    tool.OnLButtonDown(a, Qt::NoModifier);
    tool.OnMouseMove((a + b) / 2, Qt::NoModifier);
    tool.OnMouseMove(b, Qt::NoModifier);
    const QImage preview = Shown();
    EXPECT_NE(preview.pixel(b.x() - 1, a.y() + 30), before.pixel(b.x() - 1, a.y() + 30));
    tool.OnLButtonUp(b, Qt::NoModifier);
    QCoreApplication::processEvents();

    ASSERT_EQ(Shapes().size(), 1u);
    EXPECT_EQ(doc->HistoryNames().size(), names + 1);
    const QImage drawn = Shown();
    const QPoint edge = view->ImageToWindow(QPointF(90, 40)).toPoint();
    EXPECT_NE(drawn.pixel(edge), before.pixel(edge));
    EXPECT_EQ(drawn.pixel(edge + QPoint(0, 30)), before.pixel(edge + QPoint(0, 30)));

    doc->OnEditUndo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Shapes().empty());
    EXPECT_EQ(Shown(), before);
    doc->OnEditRedo();
    QCoreApplication::processEvents();
    EXPECT_EQ(Shapes().size(), 1u);
    EXPECT_EQ(Shown().pixel(edge), drawn.pixel(edge));
}

TEST_F(ViewVectorTest, APenPathAndItsUndoThroughTheDocumentHistory) {
    Start();
    Make();
    CVectorTool& tool = view->VectorTool()->Tool();
    CToolSettings::Program().SetToolCode(VecTool::kPen);
    CToolSettings::Program().SetCursorId(VecTool::kCurPenNew);
    const int names = doc->HistoryNames().size();
    for (QPoint p : {QPoint(20, 20), QPoint(120, 20), QPoint(120, 120)}) {
        tool.OnMouseMove(p, Qt::NoModifier);
        tool.OnLButtonDown(p, Qt::NoModifier);
        tool.OnLButtonUp(p, Qt::NoModifier);
    }
    ASSERT_EQ(Shapes().size(), 1u);
    auto* path = static_cast<CBezierVector*>(Shapes()[0]);
    EXPECT_EQ(path->LiveCount(), 3u);
    EXPECT_EQ(doc->HistoryNames().size(), names + 3);
    // Undoing an anchor hands the path back to the pen, from the anchor before it.
    doc->OnEditUndo();
    EXPECT_EQ(path->LiveCount(), 2u);
    EXPECT_EQ(tool.PenPath(), path);
    EXPECT_TRUE(tool.IsDrawingPath());
    // Undone back to before the path, the pen holds nothing.
    doc->OnEditUndo();
    doc->OnEditUndo();
    EXPECT_TRUE(Shapes().empty());
    EXPECT_EQ(tool.PenPath(), nullptr);
    EXPECT_FALSE(tool.IsDrawingPath());
    doc->OnEditRedo();
    doc->OnEditRedo();
    EXPECT_EQ(path->LiveCount(), 2u);
    EXPECT_EQ(tool.PenPath(), path);
    // The next click goes on with the same path; the new step drops the undone one, whose
    // anchor is freed.
    tool.OnMouseMove({200, 150}, Qt::NoModifier);
    tool.OnLButtonDown({200, 150}, Qt::NoModifier);
    tool.OnLButtonUp({200, 150}, Qt::NoModifier);
    ASSERT_EQ(Shapes().size(), 1u);
    EXPECT_EQ(Shapes()[0], path);
    EXPECT_EQ(path->LiveCount(), 3u);
    EXPECT_EQ(path->Points().GetCount(), 3u);
}

} // namespace
