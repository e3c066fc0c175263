// The paint tools worked as a user works them: a tool chosen in the tool box, a drag on the
// view of a new white image, then Edit > Undo and Redo. The raster is compared whole.
#include "MainWindowDriver.h"

#include "CMainFrame.h"
#include "COptionBars.h"
#include "painttool/CPaintToolHandler.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "CViewPaintTool.h"
#include "CViewLayerRender.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "common/StringTable.h"
#include "input/ToolTable.h"
#include "undo/UndoDispatch.h"

#include "Brushkit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

CRasterImage* Raster(CTessaronDoc* doc) { return doc->GetImageManager().GetBackRasterImageInActiveLayer(); }

// Every channel's samples, channel after channel.
std::vector<uint8_t> Snapshot(CRasterImage* img) {
    const PlxRect all{0, 0, img->m_nWidth, img->m_nHeight};
    const size_t plane = size_t(img->m_nWidth) * size_t(img->m_nHeight);
    std::vector<uint8_t> out(plane * size_t(img->GetChannelCount()));
    for (int c = 0; c < img->GetChannelCount(); ++c)
        img->GetImgData(c)->GetLevelRect(0, all, out.data() + plane * size_t(c), size_t(img->m_nWidth));
    return out;
}

// The pixels that differ between two snapshots, as their bounding rectangle (empty: none).
PlxRect ChangedBox(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height) {
    PlxRect box{width, height, 0, 0};
    const size_t plane = size_t(width) * size_t(height);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const int x = int((i % plane) % size_t(width)), y = int((i % plane) / size_t(width));
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
    }
    return box.IsEmpty() ? PlxRect{} : box;
}

// After a stroke of bounds b: some pixels changed, all of them inside b; Edit > Undo gives back
// `before` exactly and Edit > Redo the stroke's pixels.
void ExpectChangedInsideAndUndoable(e2e::MainWindowDriver& ui, CTessaronDoc* doc, const std::vector<uint8_t>& before,
                                    const brushkit::CRect& b) {
    CRasterImage* img = Raster(doc);
    const std::vector<uint8_t> after = Snapshot(img);
    const PlxRect changed = ChangedBox(before, after, img->m_nWidth, img->m_nHeight);
    ASSERT_FALSE(changed.IsEmpty());
    EXPECT_GE(changed.left, b.left);
    EXPECT_GE(changed.top, b.top);
    EXPECT_LE(changed.right, b.right);
    EXPECT_LE(changed.bottom, b.bottom);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Snapshot(Raster(doc)), before);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(Snapshot(Raster(doc)), after);
}

struct ToolCase {
    int tool;
    const char* name;
    COLORREF colour; // each stroke differs from the ones before it on the same path
};

} // namespace

TEST(PaintTools, StrokeChangesOnlyItsBoundsAndUndoRedoAreExact) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(300, 200);
    ASSERT_TRUE(doc);
    for (const ToolCase& tc : {ToolCase{28, "brush", 0x00FF00}, ToolCase{29, "pencil", 0xFF0000},
                               ToolCase{27, "airbrush", 0x0080FF}, ToolCase{32, "eraser", 0x404040}}) {
        SCOPED_TRACE(tc.name);
        ASSERT_TRUE(ui.SelectTool(tc.tool));
            ui.Tools().SetBackColor(tc.colour);
        ui.Tools().SetForeColor(tc.colour);
        CRasterImage* img = Raster(doc);
        ASSERT_TRUE(img);
        const std::vector<uint8_t> before = Snapshot(img);
        const int pos = ui.HistoryPosition();

        CPaintToolHandler& driver = ui.View()->PaintTool()->Handler();
        ui.Press(ui.ImageToWindow({60, 50}));
        ASSERT_TRUE(driver.Stroke());
        // The stroke is in the layer's stroke list while it is drawn.
        CImageLayer* layer = doc->GetImageManager().GetActiveImageLayer();
        ASSERT_EQ(layer->m_paintShapes.size(), 1u);
        ui.Move(ui.ImageToWindow({100, 70}));
        ui.Move(ui.ImageToWindow({150, 90}));
        const brushkit::CRect b = driver.Stroke()->GetBoundingRect();
        ui.Release(ui.ImageToWindow({150, 90}));
        EXPECT_FALSE(driver.Stroke());
        EXPECT_TRUE(layer->m_paintShapes.empty());
        EXPECT_EQ(ui.HistoryPosition(), pos + 1);

        ExpectChangedInsideAndUndoable(ui, doc, before, b);
        // The view shows the new pixels.
        EXPECT_NE(ui.GrabView().pixelColor(ui.ImageToWindow({100, 70})).rgb(), 0xFFFFFFFFu);
    }
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST(PaintTools, ToolChangeInMidStrokeCommitsIt) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(200, 120);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(28));
    const std::vector<uint8_t> before = Snapshot(Raster(doc));
    const int pos = ui.HistoryPosition();
    ui.Press(ui.ImageToWindow({40, 40}));
    ui.Move(ui.ImageToWindow({90, 60}));
    ASSERT_TRUE(ui.View()->PaintTool()->Handler().Stroke());
    ASSERT_TRUE(ui.SelectTool(29));
    EXPECT_FALSE(ui.View()->PaintTool()->Handler().Stroke());
    EXPECT_TRUE(doc->GetImageManager().GetActiveImageLayer()->m_paintShapes.empty());
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    ui.Release(ui.ImageToWindow({90, 60}));
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    EXPECT_NE(Snapshot(Raster(doc)), before);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Snapshot(Raster(doc)), before);
}

TEST(PaintTools, StrokeOffTheCanvasAndOnALockedLayer) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(80, 60);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(28));
    ui.Tools().SetForeColor(0x0000FF);
    // A drag that leaves the canvas on every side changes only pixels inside it.
    const std::vector<uint8_t> before = Snapshot(Raster(doc));
    ui.Press(ui.ImageToWindow({40, 30}));
    for (QPointF p : {QPointF(-30, 30), QPointF(40, -30), QPointF(120, 30), QPointF(40, 90)})
        ui.Move(ui.ImageToWindow(p));
    ui.Release(ui.ImageToWindow({40, 90}));
    EXPECT_NE(Snapshot(Raster(doc)), before);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Snapshot(Raster(doc)), before);

    // A locked layer is refused with its message and keeps its pixels.
    doc->GetImageManager().GetActiveImageLayer()->m_bLocked = true;
    const int pos = ui.HistoryPosition();
    ui.Drag(ui.ImageToWindow({10, 10}), ui.ImageToWindow({50, 40}));
    EXPECT_FALSE(ui.View()->PaintTool()->Handler().Stroke());
    EXPECT_EQ(ui.HistoryPosition(), pos);
    EXPECT_EQ(Snapshot(Raster(doc)), before);
    ASSERT_FALSE(ui.Messages().isEmpty());
    EXPECT_EQ(ui.Messages().back(), QStringLiteral("Layer locked!"));
}

TEST(PaintCommit, BandsNeverCrossAMultipleOf256) {
    using B = CPaintToolHandler::Band;
    auto same = [](const std::vector<B>& a, const std::vector<B>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].y0 != b[i].y0 || a[i].y1 != b[i].y1) return false;
        return true;
    };
    EXPECT_TRUE(same(CPaintToolHandler::Bands(250, 600), {{250, 256}, {256, 512}, {512, 600}}));
    EXPECT_TRUE(same(CPaintToolHandler::Bands(0, 256), {{0, 256}}));
    EXPECT_TRUE(same(CPaintToolHandler::Bands(256, 257), {{256, 257}}));
    EXPECT_TRUE(CPaintToolHandler::Bands(7, 7).empty());
}

// A tall stroke over several bands on a grey image: the colours become grey by the weights
// 77 R + 151 G + 28 B (shifted by 8), pixels outside the stroke keep their values, and undo and
// redo are byte-exact. An image of two channels is refused with a message.
TEST(PaintCommit, GreyImageAcrossBandsAndRefusedChannelCount) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 700);
    ASSERT_TRUE(doc);
    CImageManager& mgr = doc->GetImageManager();
    CRasterImage* img = Raster(doc);
    ASSERT_TRUE(img->NewAndInitImgData(mgr.GetTmpFileObJ(), 120, 700, 1));
    img->m_nColorKind = CImage::kGrey;
    std::vector<uint8_t> grey(120 * 700);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 7 % 251);
    img->GetImgData(0)->Write(grey.data(), PlxRect{0, 0, 120, 700});
    img->GetImgData(0)->FinishPyramid();
    ui.View()->InvalidateLayers();
    ASSERT_TRUE(ui.SelectTool(28));
    CToolSettings& tools = ui.Tools();
    ToolOptionValues opt = tools.Options();
    opt.radius = 3;
    tools.SetOptions(opt);

    struct Case {
        COLORREF colour;
        int x;
        uint8_t expected;
    };
    for (const Case& c : {Case{0x0000FF, 20, 76}, Case{0x00FF00, 60, 150}, Case{0xFF0000, 100, 27}}) {
        SCOPED_TRACE(c.x);
        tools.SetForeColor(c.colour);
        const std::vector<uint8_t> before = Snapshot(Raster(doc));
        // The view may not show the whole canvas: drive the driver with image points directly.
        CPaintToolHandler& driver = ui.View()->PaintTool()->Handler();
        ViewInputEvent e;
        e.type = ViewInputEvent::Type::Press;
        e.button = Qt::LeftButton;
        e.buttons = Qt::LeftButton;
        e.image = QPointF(c.x, 250);
        driver.OnViewInput(e);
        ASSERT_TRUE(driver.Stroke());
        e.type = ViewInputEvent::Type::Move;
        e.button = Qt::NoButton;
        e.image = QPointF(c.x, 600);
        driver.OnViewInput(e);
        e.type = ViewInputEvent::Type::Release;
        e.button = Qt::LeftButton;
        e.buttons = Qt::NoButton;
        driver.OnViewInput(e);
        const std::vector<uint8_t> after = Snapshot(Raster(doc));
        for (int y : {250, 255, 256, 400, 511, 512, 600})
            EXPECT_EQ(after[size_t(y) * 120 + size_t(c.x)], c.expected) << y;
        const PlxRect changed = ChangedBox(before, after, 120, 700);
        EXPECT_GE(changed.left, c.x - 3);
        EXPECT_LE(changed.right, c.x + 4);
        EXPECT_GE(changed.top, 247);
        EXPECT_LE(changed.bottom, 604);
        ASSERT_TRUE(ui.Run(cmd::EditUndo));
        EXPECT_EQ(Snapshot(Raster(doc)), before);
        ASSERT_TRUE(ui.Run(cmd::EditRedo));
        EXPECT_EQ(Snapshot(Raster(doc)), after);
    }

    // Two channels: the stroke is refused before it starts.
    ASSERT_TRUE(img->NewAndInitImgData(mgr.GetTmpFileObJ(), 120, 700, 2));
    const int pos = ui.HistoryPosition();
    ui.ClearMessages();
    ui.Drag(ui.ImageToWindow({10, 10}), ui.ImageToWindow({30, 30}));
    EXPECT_FALSE(ui.View()->PaintTool()->Handler().Stroke());
    EXPECT_EQ(ui.HistoryPosition(), pos);
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_EQ(ui.Messages().front(), QStringLiteral("No raster image exist in target layer"));
}

// The retouch brushes and the pattern stamp on a patterned colour image: each stroke changes
// pixels only inside its bounds, and undo and redo are byte-exact.
TEST(PaintTools, RetouchBrushesOnAPattern) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(200, 150);
    ASSERT_TRUE(doc);
    CRasterImage* img = Raster(doc);
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> v(200 * 150);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * (13 + 4 * c) + (i / 200) * 29) % 200 + 20);
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, 200, 150});
        img->GetImgData(c)->FinishPyramid();
    }
    ui.View()->InvalidateLayers();
    for (const ToolCase& tc : {ToolCase{35, "blur", 0}, ToolCase{36, "sharpen", 0}, ToolCase{38, "dodge", 0},
                               ToolCase{39, "burn", 0}, ToolCase{40, "sponge", 0},
                               ToolCase{31, "pattern stamp", 0}}) {
        SCOPED_TRACE(tc.name);
        ASSERT_TRUE(ui.SelectTool(tc.tool));
        const std::vector<uint8_t> before = Snapshot(Raster(doc));
        const int pos = ui.HistoryPosition();
        CPaintToolHandler& driver = ui.View()->PaintTool()->Handler();
        ui.Press(ui.ImageToWindow({50, 50}));
        ASSERT_TRUE(driver.Stroke());
        ui.Move(ui.ImageToWindow({80, 60}));
        ui.Move(ui.ImageToWindow({120, 80}));
        const brushkit::CRect b = driver.Stroke()->GetBoundingRect();
        ui.Release(ui.ImageToWindow({120, 80}));
        EXPECT_EQ(ui.HistoryPosition(), pos + 1);
        ExpectChangedInsideAndUndoable(ui, doc, before, b);
    }
    EXPECT_TRUE(ui.Messages().isEmpty());
}

// The gradient fills the image from the drag's start to its end at the release; a drag of less
// than 2 pixels both ways records nothing.
TEST(PaintTools, GradientDragFillsAndShortDragDoesNothing) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(160, 100);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(33));
    ui.Tools().SetForeColor(0x0000FF);
    ui.Tools().SetBackColor(0x00FF00);
    const std::vector<uint8_t> before = Snapshot(Raster(doc));
    const int pos = ui.HistoryPosition();
    ui.Drag(ui.ImageToWindow({20, 20}), ui.ImageToWindow({21, 21}));
    EXPECT_EQ(ui.HistoryPosition(), pos);
    EXPECT_EQ(Snapshot(Raster(doc)), before);

    ui.Drag(ui.ImageToWindow({20, 50}), ui.ImageToWindow({140, 50}));
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    ExpectChangedInsideAndUndoable(ui, doc, before, brushkit::CRect(0, 0, 160, 100));
    EXPECT_TRUE(ui.Messages().isEmpty());
}

// The clone stamp: without a source its press shows the message; Ctrl+click chooses the source
// and records nothing; the next stroke copies from it, and undo and redo are byte-exact.
TEST(PaintTools, CloneStampNeedsASourceThenCopies) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(160, 100);
    ASSERT_TRUE(doc);
    // A dark square to copy from.
    ASSERT_TRUE(ui.SelectTool(28));
    ui.Tools().SetForeColor(0x202020);
    ui.Drag(ui.ImageToWindow({30, 30}), ui.ImageToWindow({40, 30}));
    ASSERT_TRUE(ui.SelectTool(30));
    const std::vector<uint8_t> before = Snapshot(Raster(doc));
    const int pos = ui.HistoryPosition();
    ui.ClearMessages();
    ui.Drag(ui.ImageToWindow({100, 30}), ui.ImageToWindow({110, 30}));
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages().front().startsWith(QStringLiteral("Select source position first.")));
    EXPECT_EQ(ui.HistoryPosition(), pos);

    ui.Click(ui.ImageToWindow({30, 30}), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(ui.HistoryPosition(), pos);
    EXPECT_FALSE(ui.View()->PaintTool()->Handler().Stroke());
    ui.Press(ui.ImageToWindow({100, 60}));
    CPaintToolHandler& driver = ui.View()->PaintTool()->Handler();
    ASSERT_TRUE(driver.Stroke());
    ui.Move(ui.ImageToWindow({110, 60}));
    const brushkit::CRect b = driver.Stroke()->GetBoundingRect();
    ui.Release(ui.ImageToWindow({110, 60}));
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    ExpectChangedInsideAndUndoable(ui, doc, before, b);
    // The dark stroke arrived at the destination.
    const std::vector<uint8_t> after = Snapshot(Raster(doc));
    EXPECT_LT(after[60 * 160 + 105], 0x80);
    EXPECT_EQ(ui.Messages().size(), 1);
}

TEST(PaintCommit, PatternTilesAreFixedAndDistinct) {
    std::vector<std::vector<uint8_t>> tiles;
    for (int n = 1; n <= 10; ++n) {
        size_t bytes = 0, again = 0;
        auto* a = static_cast<uint8_t*>(CPaintToolHandler::MakePatternTile(n, false, &bytes));
        auto* b = static_cast<uint8_t*>(CPaintToolHandler::MakePatternTile(n, false, &again));
        ASSERT_TRUE(a && b);
        ASSERT_EQ(bytes, again);
        EXPECT_EQ(std::vector<uint8_t>(a, a + bytes), std::vector<uint8_t>(b, b + bytes));
        tiles.emplace_back(a, a + bytes);
        delete[] a;
        delete[] b;
    }
    for (size_t i = 0; i < tiles.size(); ++i)
        for (size_t j = i + 1; j < tiles.size(); ++j) EXPECT_NE(tiles[i], tiles[j]) << i << " " << j;
    size_t bytes = 0;
    EXPECT_EQ(CPaintToolHandler::MakePatternTile(0, false, &bytes), nullptr);
    EXPECT_EQ(CPaintToolHandler::MakePatternTile(11, true, &bytes), nullptr);
}

// Pick colour: a left click takes the shown colour as the foreground colour, a right-button drag
// as the background colour; nothing is recorded.
TEST(PaintTools, PickColourReadsTheShownColour) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(28));
    ui.Tools().SetForeColor(0x3060C0);
    ui.Drag(ui.ImageToWindow({20, 40}), ui.ImageToWindow({100, 40}));
    const int pos = ui.HistoryPosition();
    ASSERT_TRUE(ui.SelectTool(24));
    ui.Tools().SetForeColor(0);
    ui.Click(ui.ImageToWindow({60, 40}));
    EXPECT_EQ(ui.Tools().ForeColor(), COLORREF(0x3060C0));
    ui.Tools().SetBackColor(0);
    ui.Drag(ui.ImageToWindow({60, 40}), ui.ImageToWindow({60, 5}), Qt::NoModifier, 4, Qt::RightButton);
    EXPECT_EQ(ui.Tools().BackColor(), COLORREF(0xFFFFFF));
    EXPECT_EQ(ui.HistoryPosition(), pos);
}

// The colour pickers read the complete picture: after an undo whose render is still held (the
// workers wait at their gate, the click cancels the render before it is handled), the pick
// takes the colour the document now shows, not the one the cached picture still holds.
TEST(PaintTools, PickColourReadsTheCompletePictureWhileItsRenderIsHeld) {
    struct Picker {
        const char* name;
        std::function<bool(e2e::MainWindowDriver&)> select;
        Qt::MouseButton button;
        bool back; // the background colour takes the pick
    };
    const Picker pickers[] = {
        {"pick-colour tool", [](e2e::MainWindowDriver& ui) { return ui.SelectTool(24); }, Qt::LeftButton, false},
        {"right button of the pick variant", [](e2e::MainWindowDriver& ui) { return ui.SelectVariant(31); },
         Qt::RightButton, true},
    };
    for (const Picker& picker : pickers) {
        SCOPED_TRACE(picker.name);
        e2e::MainWindowDriver ui;
        ASSERT_TRUE(ui.Start());
        CTessaronDoc* doc = ui.NewDocument(120, 80);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(ui.SelectTool(28));
        ui.Tools().SetForeColor(0x3060C0);
        ui.Drag(ui.ImageToWindow({20, 40}), ui.ImageToWindow({100, 40}));
        const QPoint at = ui.ImageToWindow({60, 40});
        ASSERT_EQ(ui.GrabView().pixelColor(at), QColor(0xC0, 0x60, 0x30)); // the stroke shows
        ASSERT_TRUE(picker.select(ui));
        ui.Tools().SetForeColor(0);
        ui.Tools().SetBackColor(0);
        CViewLayerRender::SetWorkerGate(true);
        ASSERT_TRUE(ui.Commands()->Execute(cmd::EditUndo));
        CTessaronView* view = ui.View();
        for (int i = 0; i < 20 && !view->IsRendering(); ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(view->IsRendering());
        ui.Click(at, picker.button);
        CViewLayerRender::SetWorkerGate(false);
        ui.Settle();
        EXPECT_EQ(picker.back ? ui.Tools().BackColor() : ui.Tools().ForeColor(), COLORREF(0xFFFFFF));
    }
}

// Edge sizes: the bar's largest radius on a small image, and a 1 x 1 image.
TEST(PaintTools, LargestRadiusAndOnePixelImage) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(40, 30);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(28));
    ToolOptionValues opt = ui.Tools().Options();
    opt.radius = 5000;
    ui.Tools().SetOptions(opt);
    ui.Tools().SetForeColor(0x102030);
    std::vector<uint8_t> before = Snapshot(Raster(doc));
    ui.Drag(ui.ImageToWindow({10, 10}), ui.ImageToWindow({30, 20}));
    ExpectChangedInsideAndUndoable(ui, doc, before, brushkit::CRect(0, 0, 40, 30));

    CTessaronDoc* tiny = ui.NewDocument(1, 1);
    ASSERT_TRUE(tiny);
    opt.radius = 1;
    ui.Tools().SetOptions(opt);
    before = Snapshot(Raster(tiny));
    const int pos = ui.HistoryPosition();
    const QPoint at = ui.ImageToWindow({0.5, 0.5});
    ui.Drag(at, at + QPoint(3, 3));
    EXPECT_FALSE(ui.View()->PaintTool()->Handler().Stroke());
    // The stroke is recorded whatever it changed, and undone back to the image as it was.
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Snapshot(Raster(tiny)), before);
}

// ---- The paint bucket, the pixel airbrush, the option bars and the circle cursor ----------------

namespace {

// The option-bar strip of the main frame and one of its fields, typed into as a user types.
void TypeInto(e2e::MainWindowDriver& ui, tools::OptionBar bar, const char* name, const QString& text) {
    CSpinEdit* s = ui.Frame()->OptionBars()->SpinEdit(int(bar), name);
    ASSERT_NE(s, nullptr) << name;
    s->Edit()->setFocus(Qt::MouseFocusReason);
    s->Edit()->selectAll();
    QTest::keyClicks(s->Edit(), text);
    e2e::MainWindowDriver::Settle();
}


// Channel c of pixel (x, y) in a snapshot of a w x h image.
uint8_t At(const std::vector<uint8_t>& s, int w, int h, int c, int x, int y) {
    return s[size_t(c) * size_t(w) * size_t(h) + size_t(y) * size_t(w) + size_t(x)];
}

// Writes the channels of the image from a function of (channel, x, y).
template <typename F>
void WritePixels(CRasterImage* img, F value) {
    const int w = img->m_nWidth, h = img->m_nHeight;
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v[size_t(y) * w + x] = value(c, x, y);
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
        img->GetImgData(c)->FinishPyramid();
    }
}

CVGNAirBrush* Spray(e2e::MainWindowDriver& ui) {
    return dynamic_cast<CVGNAirBrush*>(ui.View()->PaintTool()->Handler().Stroke());
}

bool SprayTimerActive(e2e::MainWindowDriver& ui) {
    return ui.View() && ui.View()->PaintTool() && ui.View()->PaintTool()->SprayTimer().isActive();
}

// The airbrush's mode in the tool settings. No tool shows the airbrush bar, the mode's only
// control, so a user always has the bitmap airbrush; the pixel spray behind the other mode is
// reached here directly.
void SetAirbrushMode(e2e::MainWindowDriver& ui, int mode) {
    ToolOptionValues o = ui.Tools().Options();
    o.airMode = mode;
    ui.Tools().SetOptions(o);
}

// Selects the airbrush and its pixel mode.
void ChoosePixelAirbrush(e2e::MainWindowDriver& ui) {
    ASSERT_TRUE(ui.SelectTool(27));
    SetAirbrushMode(ui, 0);
    ASSERT_EQ(ui.Tools().Options().airMode, 0);
}

// Lets the real timer run until the condition holds (at most two seconds).
template <typename F>
bool WaitFor(F done) {
    for (int i = 0; i < 200 && !done(); ++i) e2e::MainWindowDriver::Settle(10);
    return done();
}

} // namespace

// Every one of the fourteen tools worked on a document window through the tool box and the mouse:
// each but pick colour records one step, and Edit > Undo gives the image back byte for byte, Redo
// the stroke's pixels. The left half of the image is patterned, the right half one flat colour.
TEST(PaintTools, EveryToolThroughTheWindowUndoRedoExact) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(200, 150);
    ASSERT_TRUE(doc);
    WritePixels(Raster(doc), [](int c, int x, int y) {
        if (x >= 100) return uint8_t(0x40 * (3 - c)); // blue C0, green 80, red 40
        return uint8_t(((x * (13 + 4 * c)) + y * 29) % 200 + 20);
    });
    ui.View()->InvalidateLayers();
    ui.Tools().SetForeColor(0x0000FF);
    ui.Tools().SetBackColor(0x00FF00);

    // Pick colour takes the flat colour as the window shows it and records nothing.
    ASSERT_TRUE(ui.SelectTool(24));
    int pos = ui.HistoryPosition();
    ui.Click(ui.ImageToWindow({150, 75}));
    EXPECT_EQ(ui.Tools().ForeColor(), PlxRGB(0x40, 0x80, 0xC0));
    EXPECT_EQ(ui.HistoryPosition(), pos);
    ui.Tools().SetForeColor(0x0000FF);

    struct Case {
        int tool;
        const char* name;
        bool pixelSpray;
        QPointF from, to;
    };
    const Case cases[] = {
        {27, "bitmap airbrush", false, {30, 40}, {80, 90}}, {27, "pixel airbrush", true, {30, 40}, {80, 90}},
        {28, "brush", false, {30, 40}, {80, 90}},           {29, "pencil", false, {30, 40}, {80, 90}},
        {30, "clone stamp", false, {60, 100}, {90, 120}},   {31, "pattern stamp", false, {30, 40}, {80, 90}},
        {32, "eraser", false, {30, 40}, {80, 90}},          {33, "gradient", false, {20, 20}, {180, 130}},
        {34, "paint bucket", false, {150, 75}, {150, 75}},  {35, "blur", false, {30, 40}, {80, 90}},
        {36, "sharpen", false, {30, 40}, {80, 90}},         {38, "dodge", false, {30, 40}, {80, 90}},
        {39, "burn", false, {30, 40}, {80, 90}},            {40, "sponge", false, {30, 40}, {80, 90}},
    };
    COLORREF colour = 0x0000FF;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each stroke in a colour of its own, so that it changes what the one before left.
        colour = (colour * 7 + 0x203040) & 0xFFFFFF;
        ui.Tools().SetForeColor(colour);
        if (tc.pixelSpray) {
            ChoosePixelAirbrush(ui);
        } else {
            ASSERT_TRUE(ui.SelectTool(tc.tool));
            if (tc.tool == 27) SetAirbrushMode(ui, 1);
        }
        if (tc.tool == 30) ui.Click(ui.ImageToWindow({40, 40}), Qt::LeftButton, Qt::ControlModifier);
        const std::vector<uint8_t> before = Snapshot(Raster(doc));
        pos = ui.HistoryPosition();
        ui.Press(ui.ImageToWindow(tc.from));
        if (tc.pixelSpray) {
            ASSERT_TRUE(SprayTimerActive(ui));
            for (int i = 0; i < 5; ++i) ui.View()->PaintTool()->Handler().OnSprayTick();
        }
        ui.Move(ui.ImageToWindow((tc.from + tc.to) / 2));
        ui.Move(ui.ImageToWindow(tc.to));
        ui.Release(ui.ImageToWindow(tc.to));
        EXPECT_FALSE(SprayTimerActive(ui));
        ASSERT_EQ(ui.HistoryPosition(), pos + 1);
        EXPECT_EQ(ui.History().back(), UndoHistoryName(CPaintToolHandler::StepTypeOf(tc.tool), GetQString));
        const std::vector<uint8_t> after = Snapshot(Raster(doc));
        EXPECT_NE(after, before);
        ASSERT_TRUE(ui.Run(cmd::EditUndo));
        EXPECT_EQ(Snapshot(Raster(doc)), before);
        ASSERT_TRUE(ui.Run(cmd::EditRedo));
        EXPECT_EQ(Snapshot(Raster(doc)), after);
    }
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join('\n').toStdString();
}

// The bucket replaces the active layer by a filled copy; undo shows the old layer object with its
// pixels, redo the copy. An undone fill that a new edit discards frees its copy.
TEST(PaintBucket, ReplacesTheLayerAndUndoRedoSwapTheObjects) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_TRUE(doc);
    CImageManager& mgr = doc->GetImageManager();
    // A dark frame around a white inside: the fill stays inside the frame.
    WritePixels(Raster(doc), [](int, int x, int y) { return uint8_t(x < 10 || y < 10 || x >= 110 || y >= 70 ? 0 : 255); });
    ASSERT_TRUE(ui.SelectTool(34));
    ui.Tools().SetForeColor(PlxRGB(10, 200, 30));
    CImageLayer* old = mgr.GetActiveImageLayer();
    const std::vector<uint8_t> before = Snapshot(Raster(doc));
    const int pos = ui.HistoryPosition();
    ui.Click(ui.ImageToWindow({60, 40}));
    ASSERT_EQ(ui.HistoryPosition(), pos + 1);
    EXPECT_EQ(ui.History().back(), QStringLiteral("Bucket"));
    CImageLayer* filled = mgr.GetActiveImageLayer();
    ASSERT_TRUE(filled);
    EXPECT_NE(filled, old);
    EXPECT_EQ(mgr.GetLayerCount(), 1);
    const std::vector<uint8_t> after = Snapshot(Raster(doc));
    // Channel 0 is blue, 2 red: the inside has the colour, the frame kept its black.
    EXPECT_EQ(At(after, 120, 80, 0, 60, 40), 30);
    EXPECT_EQ(At(after, 120, 80, 1, 60, 40), 200);
    EXPECT_EQ(At(after, 120, 80, 2, 60, 40), 10);
    EXPECT_EQ(At(after, 120, 80, 1, 11, 11), 200);
    EXPECT_EQ(At(after, 120, 80, 1, 5, 5), 0);
    EXPECT_EQ(At(after, 120, 80, 1, 115, 75), 0);
    EXPECT_EQ(doc->BucketLayers().ParkedCount(), 1u);
    EXPECT_TRUE(doc->BucketLayers().IsParked(old));

    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(mgr.GetActiveImageLayer(), old);
    EXPECT_EQ(Snapshot(Raster(doc)), before);
    EXPECT_TRUE(doc->BucketLayers().IsParked(filled));
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(mgr.GetActiveImageLayer(), filled);
    EXPECT_EQ(Snapshot(Raster(doc)), after);
    EXPECT_EQ(ui.GrabView().pixelColor(ui.ImageToWindow({60, 40})), QColor(10, 200, 30));

    // Undone, then a new stroke: the fill's copy goes with the discarded step.
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    const PlxId filledId = filled->m_id;
    ASSERT_TRUE(ui.SelectTool(29));
    ui.Drag(ui.ImageToWindow({20, 20}), ui.ImageToWindow({40, 30}));
    EXPECT_EQ(doc->BucketLayers().ParkedCount(), 0u);
    EXPECT_EQ(mgr.m_registry.Find(filledId, PlxObjKind::Layer), nullptr);
    EXPECT_EQ(mgr.GetActiveImageLayer(), old);
    EXPECT_TRUE(ui.Messages().isEmpty());
}

// The option bars drive the next stroke: the brush's radius typed into the radius bar sets the
// width of the next stroke, the tolerance typed into the tolerance bar how far the next fill runs.
TEST(PaintTools, OptionBarsDriveTheNextStrokeAndFill) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(200, 100);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(28));
    ui.Tools().SetForeColor(0);
    auto strokeHeight = [&](const QString& radius) {
        TypeInto(ui, tools::OptionBar::Radius, "radius", radius);
        const std::vector<uint8_t> before = Snapshot(Raster(doc));
        ui.Drag(ui.ImageToWindow({40, 50}), ui.ImageToWindow({160, 50}));
        const PlxRect box = ChangedBox(before, Snapshot(Raster(doc)), 200, 100);
        EXPECT_TRUE(ui.Run(cmd::EditUndo));
        return box.Height();
    };
    EXPECT_EQ(ui.Tools().Options().radius, 10);
    const int thin = strokeHeight("4");
    EXPECT_EQ(ui.Tools().Options().radius, 4);
    const int thick = strokeHeight("24");
    EXPECT_EQ(ui.Tools().Options().radius, 24);
    EXPECT_GE(thin, 3);
    EXPECT_LE(thin, 6);
    EXPECT_GE(thick, 23);
    EXPECT_LE(thick, 26);

    // A ramp: column x holds x in every channel. From x = 100 a tolerance t fills the columns
    // whose value differs from 100 by less than t.
    WritePixels(Raster(doc), [](int, int x, int) { return uint8_t(x); });
    ui.View()->InvalidateLayers();
    ASSERT_TRUE(ui.SelectTool(34));
    ASSERT_EQ(ui.Frame()->OptionBars()->ShownBar(), int(tools::OptionBar::Tolerance));
    ui.Tools().SetForeColor(PlxRGB(255, 0, 0));
    auto filledColumns = [&](const QString& tolerance) {
        for (const char* c : {"red", "green", "blue"}) TypeInto(ui, tools::OptionBar::Tolerance, c, tolerance);
        ui.Click(ui.ImageToWindow({100, 50}));
        const std::vector<uint8_t> s = Snapshot(Raster(doc));
        int n = 0;
        for (int x = 0; x < 200; ++x) n += At(s, 200, 100, 2, x, 50) == 255 && At(s, 200, 100, 0, x, 50) == 0 ? 1 : 0;
        EXPECT_TRUE(ui.Run(cmd::EditUndo));
        return n;
    };
    EXPECT_EQ(filledColumns("10"), 19);
    EXPECT_EQ(ui.Tools().Options().toleranceG, 10);
    EXPECT_EQ(filledColumns("40"), 79);
    EXPECT_EQ(ui.Tools().Options().toleranceB, 40);
    // Tolerance 0: only the clicked pixel itself.
    EXPECT_EQ(filledColumns("0"), 1);
}

// Fills that cannot be made are refused with their message and change nothing: a grey image, a
// hidden layer, a locked layer. A 1 x 1 image is filled; a click of the radius-1 brush on it paints
// its pixel.
TEST(PaintBucket, RefusalsAndTheOnePixelImage) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(60, 40);
    ASSERT_TRUE(doc);
    CImageManager& mgr = doc->GetImageManager();
    ASSERT_TRUE(ui.SelectTool(34));
    ui.Tools().SetForeColor(PlxRGB(0, 0, 255));
    struct Refusal {
        const char* name;
        std::function<void(CImageLayer&)> apply, undo;
        QString message;
    };
    CRasterImage* img = Raster(doc);
    const Refusal refusals[] = {
        {"locked", [](CImageLayer& l) { l.m_bLocked = true; }, [](CImageLayer& l) { l.m_bLocked = false; },
         QStringLiteral("Layer locked!")},
        {"hidden", [](CImageLayer& l) { l.m_bVisible = false; }, [](CImageLayer& l) { l.m_bVisible = true; },
         QStringLiteral("Target layer hidden")},
        {"grey",
         [&](CImageLayer&) {
             ASSERT_TRUE(img->NewAndInitImgData(mgr.GetTmpFileObJ(), 60, 40, 1));
             img->m_nColorKind = CImage::kGrey;
         },
         [](CImageLayer&) {}, CPaintToolHandler::BucketNeedsColourText()},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        CImageLayer* layer = mgr.GetHideActImgLayer();
        ASSERT_TRUE(layer);
        r.apply(*layer);
        const std::vector<uint8_t> before = Snapshot(Raster(doc));
        const int pos = ui.HistoryPosition();
        ui.ClearMessages();
        ui.Click(ui.ImageToWindow({30, 20}));
        EXPECT_EQ(ui.HistoryPosition(), pos);
        EXPECT_EQ(mgr.GetHideActImgLayer(), layer);
        EXPECT_EQ(Snapshot(Raster(doc)), before);
        ASSERT_EQ(ui.Messages().size(), 1);
        EXPECT_EQ(ui.Messages().front(), r.message);
        r.undo(*layer);
    }

    CTessaronDoc* tiny = ui.NewDocument(1, 1);
    ASSERT_TRUE(tiny);
    ui.ClearMessages();
    const QPoint at = ui.ImageToWindow({0, 0}); // the centre of the only pixel
    int pos = ui.HistoryPosition();
    const std::vector<uint8_t> white = Snapshot(Raster(tiny));
    ui.Click(at);
    ASSERT_EQ(ui.HistoryPosition(), pos + 1);
    EXPECT_EQ(Snapshot(Raster(tiny)), (std::vector<uint8_t>{255, 0, 0}));
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Snapshot(Raster(tiny)), white);

    // A click (no move) of the radius-1 brush paints the pixel under it.
    ASSERT_TRUE(ui.SelectTool(28));
    TypeInto(ui, tools::OptionBar::Radius, "radius", "1");
    ui.Tools().SetForeColor(PlxRGB(0, 255, 0));
    pos = ui.HistoryPosition();
    ui.Click(at);
    ASSERT_EQ(ui.HistoryPosition(), pos + 1);
    EXPECT_EQ(Snapshot(Raster(tiny)), (std::vector<uint8_t>{0, 255, 0}));
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Snapshot(Raster(tiny)), white);
    EXPECT_TRUE(ui.Messages().isEmpty());
}

// The pixel airbrush sprays on its timer while the button is held, also without moves; the timer
// stops whatever ends the stroke.
TEST(PixelAirbrush, SpraysOnItsTimerAndTheTimerAlwaysStops) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(160, 120);
    ASSERT_TRUE(doc);
    ChoosePixelAirbrush(ui);
    ui.Tools().SetForeColor(0);

    // The real timer: bursts arrive while the mouse rests.
    const std::vector<uint8_t> white = Snapshot(Raster(doc));
    int pos = ui.HistoryPosition();
    ui.Press(ui.ImageToWindow({80, 60}));
    ASSERT_TRUE(Spray(ui));
    EXPECT_TRUE(SprayTimerActive(ui));
    EXPECT_EQ(ui.View()->PaintTool()->SprayTimer().interval(), 10);
    auto dots = [&] {
        size_t n = 0;
        if (Spray(ui))
            for (const CVGNAirBrush::SprayRecord& r : Spray(ui)->SprayRecords()) n += r.dots.size();
        return n;
    };
    const size_t first = dots();
    ASSERT_GT(first, 0u);
    EXPECT_TRUE(WaitFor([&] { return dots() >= 3 * first; }));
    ui.Release(ui.ImageToWindow({80, 60}));
    EXPECT_FALSE(SprayTimerActive(ui));
    EXPECT_EQ(ui.HistoryPosition(), pos + 1);
    const std::vector<uint8_t> sprayed = Snapshot(Raster(doc));
    const PlxRect box = ChangedBox(white, sprayed, 160, 120);
    ASSERT_FALSE(box.IsEmpty());
    EXPECT_GE(box.left, 80 - 16);
    EXPECT_LE(box.right, 80 + 17);

    struct Ending {
        const char* name;
        std::function<void()> act;
        int recorded; // steps the stroke and what ended it recorded
    };
    std::unique_ptr<QDialog> modal;
    const Ending endings[] = {
        {"tool change", [&] { ASSERT_TRUE(ui.SelectTool(29)); }, 1},
        // The next press commits the stroke whose release was lost, then sprays anew.
        {"lost release", [&] { ui.Press(ui.ImageToWindow({30, 30})); ui.Release(ui.ImageToWindow({30, 30})); }, 2},
        {"message box",
         [&] {
             modal = std::make_unique<QDialog>(ui.Frame());
             modal->setWindowModality(Qt::ApplicationModal);
             modal->open();
             EXPECT_TRUE(WaitFor([&] { return !SprayTimerActive(ui); }));
             modal->close();
         },
         1},
        {"layer change",
         [&] {
             CImageManager& mgr = doc->GetImageManager();
             auto* other = new CImageLayer;
             other->AddRasterImage(Raster(doc)->Clone());
             mgr.AddLayer(other);
             mgr.m_nActiveLayer = mgr.GetLayerCount() - 1;
             EXPECT_TRUE(WaitFor([&] { return !SprayTimerActive(ui); }));
         },
         0},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        ChoosePixelAirbrush(ui);
        pos = ui.HistoryPosition();
        ui.Press(ui.ImageToWindow({60, 50}));
        ASSERT_TRUE(SprayTimerActive(ui));
        ui.View()->PaintTool()->Handler().OnSprayTick();
        e.act();
        EXPECT_FALSE(SprayTimerActive(ui));
        EXPECT_FALSE(ui.View()->PaintTool()->Handler().Stroke());
        EXPECT_TRUE(doc->GetImageManager().GetLayer(0)->m_paintShapes.empty());
        EXPECT_EQ(ui.HistoryPosition(), pos + e.recorded);
        ui.Release(ui.ImageToWindow({60, 50}));
    }

    // Closing the document in mid-spray ends the timer with its view.
    doc->GetImageManager().m_nActiveLayer = 0;
    ChoosePixelAirbrush(ui);
    ui.Press(ui.ImageToWindow({60, 50}));
    ASSERT_TRUE(SprayTimerActive(ui));
    QPointer<CTessaronView> view = ui.View();
    auto question = CTessaronDoc::SetCloseQuestion([](const CTessaronDoc&) { return CTessaronDoc::CloseAnswer::Discard; });
    ASSERT_TRUE(ui.Run(cmd::FileClose));
    CTessaronDoc::SetCloseQuestion(std::move(question));
    e2e::MainWindowDriver::Settle(30);
    EXPECT_TRUE(view.isNull() || !view->PaintTool() || !view->PaintTool()->SprayTimer().isActive());
}

// The airbrush takes its size from the radius bar, the bar it shows: a click lays one soft dab
// whose diameter is the radius, and the circle cursor has that size too (the airbrush bar's own
// radius, 15, plays no part).
TEST(PaintTools, AirbrushDabAndCursorFollowTheRadiusBar) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(200, 160);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(27));
    ASSERT_EQ(ui.Frame()->OptionBars()->ShownBar(), int(tools::OptionBar::Radius));
    ui.Tools().SetForeColor(0);
    const double zoom = ui.View()->GetZoom();
    struct Case {
        int radius;
        QPointF at;
    };
    for (const Case& c : {Case{40, {60, 60}}, Case{8, {150, 110}}, Case{60, {100, 80}}}) {
        SCOPED_TRACE(c.radius);
        TypeInto(ui, tools::OptionBar::Radius, "radius", QString::number(c.radius));
        ASSERT_EQ(ui.Tools().Options().radius, c.radius);
        const std::vector<uint8_t> before = Snapshot(Raster(doc));
        const int pos = ui.HistoryPosition();
        const QPoint at = ui.ImageToWindow(c.at);
        ui.Move(at);
        int side = 0;
        CPaintToolHandler::CircleCursorPoints(int(c.radius * zoom), &side);
        EXPECT_EQ(ui.ShownCursor().bitmap().width(), side);
        ui.Click(at);
        ASSERT_EQ(ui.HistoryPosition(), pos + 1);
        // The dab fades to nothing at half the radius from its centre: what changed lies within
        // that and reaches close to it.
        const PlxRect box = ChangedBox(before, Snapshot(Raster(doc)), 200, 160);
        ASSERT_FALSE(box.IsEmpty());
        const int cx = int(c.at.x()), cy = int(c.at.y()), half = c.radius / 2;
        EXPECT_GE(box.left, cx - half);
        EXPECT_LE(box.right, cx + half + 1);
        EXPECT_GE(box.top, cy - half);
        EXPECT_LE(box.bottom, cy + half + 1);
        EXPECT_GE(box.right - box.left, c.radius - 4);
        EXPECT_GE(box.bottom - box.top, c.radius - 4);
    }
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join('\n').toStdString();
}

// The circle cursor follows the tool's radius and the zoom; above the cap the view draws the
// circle around the mouse and the cursor is the thin cross.
TEST(PaintTools, CircleCursorAndTheLargeCircleDrawnByTheView) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(400, 300);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectTool(28));
    TypeInto(ui, tools::OptionBar::Radius, "radius", "20");
    const double zoom = ui.View()->GetZoom();
    const QPoint centre = ui.ImageToWindow({200, 150});
    ui.Move(centre);
    const QCursor small = ui.ShownCursor();
    ASSERT_FALSE(small.bitmap().isNull());
    int side = 0;
    CPaintToolHandler::CircleCursorPoints(int(20 * zoom), &side);
    EXPECT_EQ(small.bitmap().width(), side);
    EXPECT_EQ(side % 16, 0);
    EXPECT_GE(side, int(20 * zoom));

    TypeInto(ui, tools::OptionBar::Radius, "radius", "200");
    ASSERT_GT(ui.View()->PaintTool()->Handler().CircleSize(), CPaintToolHandler::kMaxCursorSide);
    ui.Move(centre + QPoint(1, 0));
    ui.Move(centre);
    EXPECT_TRUE(ui.ShownCursor().bitmap().isNull() || ui.ShownCursor().bitmap().width() < 64);
    // On the white image the circle shows dark where it passes, and the centre stays white.
    const QImage shown = ui.GrabView();
    const int r = ui.View()->PaintTool()->Handler().CircleSize() / 2;
    EXPECT_LT(qGray(shown.pixel(centre + QPoint(r, 0))), 128);
    EXPECT_EQ(shown.pixelColor(centre).rgb(), 0xFFFFFFFFu);
    // Once the mouse leaves the circle goes.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ui.ViewWidget(), &leave);
    e2e::MainWindowDriver::Settle();
    EXPECT_EQ(ui.GrabView().pixelColor(centre + QPoint(r, 0)).rgb(), 0xFFFFFFFFu);
}

// The circle of a cursor: Bresenham's points, symmetric, on the circle of radius side / 2 - 1.
TEST(PaintCommit, CircleCursorPoints) {
    for (int size : {1, 16, 17, 40, 64}) {
        SCOPED_TRACE(size);
        int side = 0;
        const std::vector<QPoint> pts = CPaintToolHandler::CircleCursorPoints(size, &side);
        EXPECT_EQ(side, std::max(16, (size + 15) / 16 * 16));
        const int c = side / 2 - 1, r = side / 2 - 1;
        ASSERT_FALSE(pts.empty());
        for (const QPoint& p : pts) {
            const double d = std::hypot(p.x() - c, p.y() - c);
            EXPECT_NEAR(d, r, 1.0) << p.x() << "," << p.y();
            EXPECT_NE(std::find(pts.begin(), pts.end(), QPoint(2 * c - p.x(), p.y())), pts.end());
        }
    }
}

// A fill inside a rectangular selection stays inside it; undo brings the old layer back with its
// outline live, redo the copy with its own. Clearing the history frees the layer the fill kept
// out of the list, a click beside the image fills nothing, and closing the document frees the
// rest.
TEST(PaintBucket, SelectionOutlineHistoryClearAndClose) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(100, 80);
    ASSERT_TRUE(doc);
    CImageManager& mgr = doc->GetImageManager();
    ASSERT_TRUE(ui.SelectVariant(0)); // the rectangular marquee
    ui.Drag(ui.ImageToWindow({20, 20}), ui.ImageToWindow({60, 50}));
    CImageLayer* old = mgr.GetActiveImageLayer();
    ASSERT_TRUE(old && old->m_pRegionPath);
    ASSERT_TRUE(ui.SelectTool(34));
    ui.Tools().SetForeColor(PlxRGB(0, 0, 0));
    const std::vector<uint8_t> before = Snapshot(Raster(doc));
    int pos = ui.HistoryPosition();
    ui.Click(ui.ImageToWindow({40, 35}));
    ASSERT_EQ(ui.HistoryPosition(), pos + 1);
    CImageLayer* filled = mgr.GetActiveImageLayer();
    ASSERT_TRUE(filled && filled != old && filled->m_pRegionPath);
    const std::vector<uint8_t> after = Snapshot(Raster(doc));
    const PlxRect changed = ChangedBox(before, after, 100, 80);
    EXPECT_GE(changed.left, 19);
    EXPECT_GE(changed.top, 19);
    EXPECT_LE(changed.right, 61);
    EXPECT_LE(changed.bottom, 51);
    EXPECT_EQ(At(after, 100, 80, 0, 40, 35), 0);
    EXPECT_FALSE(filled->m_pRegionPath->IsRemoved());
    EXPECT_TRUE(old->m_pRegionPath->IsRemoved());
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(mgr.GetActiveImageLayer(), old);
    EXPECT_FALSE(old->m_pRegionPath->IsRemoved());
    EXPECT_TRUE(filled->m_pRegionPath->IsRemoved());
    EXPECT_EQ(Snapshot(Raster(doc)), before);
    ASSERT_TRUE(ui.Run(cmd::EditRedo));
    EXPECT_EQ(mgr.GetActiveImageLayer(), filled);
    EXPECT_FALSE(filled->m_pRegionPath->IsRemoved());
    EXPECT_EQ(Snapshot(Raster(doc)), after);

    // Beside the image: nothing.
    pos = ui.HistoryPosition();
    ui.Click(ui.ImageToWindow({-5, 40}));
    EXPECT_EQ(ui.HistoryPosition(), pos);
    EXPECT_EQ(mgr.GetActiveImageLayer(), filled);

    // No step can bring the old layer back once the history is cleared.
    EXPECT_EQ(doc->BucketLayers().ParkedCount(), 1u);
    const PlxId oldId = old->m_id;
    ASSERT_TRUE(doc->UndoHistory().ClearHistoryCommand()); // the question is answered OK
    EXPECT_EQ(doc->BucketLayers().ParkedCount(), 0u);
    EXPECT_EQ(mgr.m_registry.Find(oldId, PlxObjKind::Layer), nullptr);
    EXPECT_EQ(Snapshot(Raster(doc)), after);

    // A fill waiting for undo when the document closes: its old layer goes with the document.
    ui.Click(ui.ImageToWindow({5, 5}));
    EXPECT_EQ(doc->BucketLayers().ParkedCount(), 1u);
    QPointer<CTessaronDoc> closing = doc;
    auto question = CTessaronDoc::SetCloseQuestion([](const CTessaronDoc&) { return CTessaronDoc::CloseAnswer::Discard; });
    ASSERT_TRUE(ui.Run(cmd::FileClose));
    CTessaronDoc::SetCloseQuestion(std::move(question));
    if (closing) EXPECT_EQ(closing->BucketLayers().ParkedCount(), 0u);
}

// A brush stroke across a rectangular selection paints only inside it.
TEST(PaintTools, StrokeStaysInsideTheSelection) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(120, 80);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(ui.SelectVariant(0)); // the rectangular marquee
    ui.Drag(ui.ImageToWindow({30, 20}), ui.ImageToWindow({70, 60}));
    ASSERT_TRUE(doc->GetImageManager().GetActiveImageLayer()->m_pRegionPath);
    ASSERT_TRUE(ui.SelectTool(28));
    ui.Tools().SetForeColor(0);
    const std::vector<uint8_t> before = Snapshot(Raster(doc));
    ui.Drag(ui.ImageToWindow({5, 40}), ui.ImageToWindow({115, 40}));
    const std::vector<uint8_t> after = Snapshot(Raster(doc));
    const PlxRect changed = ChangedBox(before, after, 120, 80);
    ASSERT_FALSE(changed.IsEmpty());
    EXPECT_GE(changed.left, 29);
    EXPECT_LE(changed.right, 71);
    EXPECT_EQ(At(after, 120, 80, 0, 50, 40), 0);
    EXPECT_EQ(At(after, 120, 80, 0, 10, 40), 255);
    ASSERT_TRUE(ui.Run(cmd::EditUndo));
    EXPECT_EQ(Snapshot(Raster(doc)), before);
}

// The bucket reads the raster tile by tile; on an image of several tiles whose sides are no
// multiple of the tile, its fills are those of the whole-plane bucket over the same pixels:
// seeds in corners, on an edge and inside, tolerances from 0 to 255, without and with a
// selection.
TEST(PaintBucket, FillsAsTheWholePlaneBucketAcrossTiles) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    constexpr int w = 300, h = 260;
    CTessaronDoc* doc = ui.NewDocument(w, h);
    ASSERT_TRUE(doc);
    ui.View()->SetZoom(1.0);
    // Speckled ground cut by walls every 40 rows, open at alternate ends: fills snake through
    // the tiles up and down.
    WritePixels(Raster(doc), [](int c, int x, int y) {
        if (y % 40 == 39 && ((y / 40) % 2 == 0 ? x < w - 4 : x >= 4)) return uint8_t(0);
        uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        return uint8_t(0x60 + (v >> 15) % 30);
    });
    ui.View()->InvalidateLayers();
    ASSERT_TRUE(ui.SelectTool(34));
    ui.Tools().SetForeColor(PlxRGB(200, 10, 60));
    struct Fill {
        QPoint seed;
        const char* tolerance;
    };
    const Fill fills[] = {{{0, 0}, "20"},  {{w - 1, h - 1}, "25"}, {{w - 1, 0}, "30"},
                          {{0, 130}, "0"}, {{150, 130}, "255"},    {{127, 128}, "31"}};
    auto check = [&](const char* what, bool selected) {
        for (const Fill& f : fills) {
            SCOPED_TRACE(std::string(what) + " at " + std::to_string(f.seed.x()) + "," + std::to_string(f.seed.y()) +
                         " tolerance " + f.tolerance);
            for (const char* c : {"red", "green", "blue"}) TypeInto(ui, tools::OptionBar::Tolerance, c, f.tolerance);
            CImageLayer* layer = doc->GetImageManager().GetActiveImageLayer();
            ASSERT_TRUE(layer);
            std::vector<LFPOINT> region;
            std::vector<brushkit::CPoint> clip;
            if (layer->GetRegionPoints(region) > 0 && region.size() >= 3)
                for (const LFPOINT& p : region) clip.emplace_back(int(std::floor(p.x)), int(std::floor(p.y)));
            ASSERT_EQ(clip.empty(), !selected);
            const std::vector<uint8_t> before = Snapshot(Raster(doc));
            std::vector<uint8_t> expected = before;
            uint8_t* const planes[3] = {expected.data(), expected.data() + w * h, expected.data() + 2 * w * h};
            brushkit::CPoint* poly = nullptr;
            if (!clip.empty()) {
                poly = new brushkit::CPoint[clip.size()];
                std::copy(clip.begin(), clip.end(), poly);
            }
            const int tol = QString(f.tolerance).toInt();
            CVGNPaintBucket reference(planes, 3, w, h, brushkit::CPoint(f.seed.x(), f.seed.y()), ui.Tools().ForeColor(),
                                      poly, int(clip.size()), tol, tol, tol);
            const int64_t filled = reference.SetPaint();
            if (!selected) {
                ASSERT_GT(filled, 0);
            }
            const int pos = ui.HistoryPosition();
            ui.Click(ui.ImageToWindow(f.seed));
            ASSERT_EQ(ui.HistoryPosition(), pos + 1);
            ASSERT_EQ(Snapshot(Raster(doc)), expected);
            ASSERT_TRUE(ui.Run(cmd::EditUndo));
            ASSERT_EQ(Snapshot(Raster(doc)), before);
        }
    };
    check("whole image", false);
    ASSERT_TRUE(ui.SelectVariant(0)); // the rectangular marquee, across tile borders
    ui.Drag(ui.ImageToWindow({3, 20}), ui.ImageToWindow({280, 259}));
    ASSERT_TRUE(ui.SelectTool(34));
    check("selection", true);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join('\n').toStdString();
}
