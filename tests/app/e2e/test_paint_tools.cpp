// The paint tools worked as a user works them: a tool chosen in the tool box, a drag on the
// view of a new white image, then Edit > Undo and Redo. The raster is compared whole.
#include "MainWindowDriver.h"

#include "CPaintToolHandler.h"
#include "CTessaronDoc.h"
#include "CTessaronView.h"
#include "CToolSettings.h"
#include "CViewPaintTool.h"
#include "CommandIds.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "ToolTable.h"

#include "Brushkit.h"

#include <gtest/gtest.h>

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

// Selects a tool by its code the way a user would, through the tool box.
bool SelectTool(e2e::MainWindowDriver& ui, int toolCode) {
    for (const tools::ToolVariant& v : tools::Variants())
        if (v.toolCode == toolCode) return ui.SelectVariant(v.variant) && ui.Tools().ToolCode() == toolCode;
    return false;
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
        ASSERT_TRUE(SelectTool(ui, tc.tool));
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
    ASSERT_TRUE(SelectTool(ui, 28));
    const std::vector<uint8_t> before = Snapshot(Raster(doc));
    const int pos = ui.HistoryPosition();
    ui.Press(ui.ImageToWindow({40, 40}));
    ui.Move(ui.ImageToWindow({90, 60}));
    ASSERT_TRUE(ui.View()->PaintTool()->Handler().Stroke());
    ASSERT_TRUE(SelectTool(ui, 29));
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
    ASSERT_TRUE(SelectTool(ui, 28));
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
    ASSERT_TRUE(SelectTool(ui, 28));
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
        ASSERT_TRUE(SelectTool(ui, tc.tool));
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
    ASSERT_TRUE(SelectTool(ui, 33));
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
    ASSERT_TRUE(SelectTool(ui, 28));
    ui.Tools().SetForeColor(0x202020);
    ui.Drag(ui.ImageToWindow({30, 30}), ui.ImageToWindow({40, 30}));
    ASSERT_TRUE(SelectTool(ui, 30));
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
    ASSERT_TRUE(SelectTool(ui, 28));
    ui.Tools().SetForeColor(0x3060C0);
    ui.Drag(ui.ImageToWindow({20, 40}), ui.ImageToWindow({100, 40}));
    const int pos = ui.HistoryPosition();
    ASSERT_TRUE(SelectTool(ui, 24));
    ui.Tools().SetForeColor(0);
    ui.Click(ui.ImageToWindow({60, 40}));
    EXPECT_EQ(ui.Tools().ForeColor(), COLORREF(0x3060C0));
    ui.Tools().SetBackColor(0);
    ui.Drag(ui.ImageToWindow({60, 40}), ui.ImageToWindow({60, 5}), Qt::NoModifier, 4, Qt::RightButton);
    EXPECT_EQ(ui.Tools().BackColor(), COLORREF(0xFFFFFF));
    EXPECT_EQ(ui.HistoryPosition(), pos);
}

// Edge sizes: the bar's largest radius on a small image, and a 1 x 1 image.
TEST(PaintTools, LargestRadiusAndOnePixelImage) {
    e2e::MainWindowDriver ui;
    ASSERT_TRUE(ui.Start());
    CTessaronDoc* doc = ui.NewDocument(40, 30);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(SelectTool(ui, 28));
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
