// The view's layer tools reached the way a user reaches them: Edit > Paste of a picture makes a
// layer, Edit > Free transform puts the box on it, the box's handlers and Enter apply the
// transform as one undoable step, the box is painted over the layers, and Edit > Copy leaves a
// picture that other programs read.
#include "DocviewTestEnv.h"

#include "layertools/CViewLayerTools.h"
#include "input/CommandIds.h"
#include "input/CToolSettings.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QClipboard>

using namespace dvtest;

namespace {

class ViewLayerToolsTest : public ProgramTest {
protected:
    // File > New in a started program: the document in its frame, with its view.
    void Make() {
        Start();
        app->OnFileNew();
        view = Docs()->ActiveView();
        ASSERT_NE(view, nullptr);
        doc = view->GetDocument();
        ASSERT_NE(doc, nullptr);
        QCoreApplication::processEvents();
    }
    bool Enabled(int id) {
        CCmdUI ui(id);
        view->OnUpdateCommand(ui);
        return ui.m_enabled;
    }
    ViewInputEvent Mouse(ViewInputEvent::Type type, QPointF window) {
        ViewInputEvent e;
        e.type = type;
        e.window = window;
        e.button = type == ViewInputEvent::Type::Move ? Qt::NoButton : Qt::LeftButton;
        e.buttons = type == ViewInputEvent::Type::Release ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        return e;
    }
    CTessaronDoc* doc = nullptr;
    CTessaronView* view = nullptr;
};

} // namespace

TEST_F(ViewLayerToolsTest, PasteTransformUndoAndCopyThroughTheCommands) {
    MessageRecorder messages;
    Make();
    QImage pic(20, 10, QImage::Format_RGB32);
    pic.fill(qRgb(0, 0, 255));
    QGuiApplication::clipboard()->setImage(pic);
    ASSERT_TRUE(Enabled(cmd::EditPaste));
    ASSERT_TRUE(view->OnCommand(cmd::EditPaste));
    CImageManager& mgr = doc->GetImageManager();
    ASSERT_EQ(mgr.GetLayerCount(), 2);
    ASSERT_EQ(mgr.m_nActiveLayer, 1);

    ASSERT_TRUE(Enabled(cmd::FreeTransform));
    ASSERT_TRUE(view->OnCommand(cmd::FreeTransform));
    EXPECT_TRUE(view->m_bFreeTransform);
    EXPECT_EQ(view->m_transformBox.m_pt[2], (DOUBLEPT{20, 10}));
    EXPECT_FALSE(Enabled(cmd::EditCopy));
    EXPECT_FALSE(Enabled(cmd::FreeTransform));
    EXPECT_FALSE(Enabled(cmd::ZoomIn));

    // The box shows over the layers: its corner handle at image (20, 10) is white.
    const QPointF corner = view->ImageToWindow(QPointF(20, 10));
    QImage shot = view->viewport()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(corner.toPoint())), QColor(255, 255, 255));

    // Corner 2 dragged by (20, 10): the layer doubles.
    IViewInputHandler* box = view->LayerTools().Handler(ViewInputStage::LayerTransformBox);
    ASSERT_NE(box, nullptr);
    box->OnViewInput(Mouse(ViewInputEvent::Type::Press, corner));
    box->OnViewInput(Mouse(ViewInputEvent::Type::Move, corner + QPointF(20, 10)));
    box->OnViewInput(Mouse(ViewInputEvent::Type::Release, corner + QPointF(20, 10)));
    ViewInputEvent enter;
    enter.type = ViewInputEvent::Type::KeyPress;
    enter.key = Qt::Key_Return;
    box->OnViewInput(enter);
    EXPECT_FALSE(view->m_bFreeTransform);
    auto* layer = static_cast<CImageLayer*>(mgr.GetLayer(1));
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{0, 0, 40, 20}));
    doc->OnEditUndo();
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{0, 0, 20, 10}));
    doc->OnEditRedo();
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), (PlxRect{0, 0, 40, 20}));

    // Edit > Copy: other programs read a picture, and the copy is ours while it lasts.
    ASSERT_TRUE(view->OnCommand(cmd::EditCopy));
    EXPECT_TRUE(view->IsInternalClipboard());
    const QImage seen = QGuiApplication::clipboard()->image();
    EXPECT_EQ(seen.size(), QSize(40, 20));
    EXPECT_EQ(QColor(seen.pixel(30, 15)), QColor(0, 0, 255));
    QGuiApplication::clipboard()->setText(QStringLiteral("elsewhere"));
    EXPECT_FALSE(view->IsInternalClipboard());
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(" | ").toStdString();
}
