// The layer, canvas, geometry and control-point commands run through the real main window's
// command registry: results against small references, georeferencing, the layer list, and undo
// and redo byte-exact.
#include "DocviewTestEnv.h"

#include "CGeometryCommands.h"
#include "CGeometryDialogs.h"
#include "input/CommandIds.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "CBezierVector.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "RasterResample.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <cstring>

using namespace dvtest;

namespace {

// Every channel of every raster of a layer, with each raster's placement.
struct LayerPixels {
    // Placement and colour kind are compared along with the bytes, so an undo that restores the
    // pixels but leaves the image moved or marked as another kind still fails.
    struct Image {
        PlxRect rect;
        int kind = 0;
        std::vector<std::vector<uint8_t>> channels;
        bool operator==(const Image& o) const {
            return rect == o.rect && kind == o.kind && channels == o.channels;
        }
    };
    std::vector<Image> images;
    bool operator==(const LayerPixels& o) const { return images == o.images; }
};

// Copies everything out, so a snapshot stays good when a command replaces the images. A layer that
// is not an image layer, or a null pointer, gives an empty snapshot, and two empty ones are equal.
LayerPixels Snapshot(CQlvLayer* l) {
    LayerPixels s;
    auto* layer = dynamic_cast<CImageLayer*>(l);
    if (!layer)
        return s;
    // Goes through all rasters of the layer, not just the current one, so that an image left over
    // or lost by undo shows up as a different count.
    for (CRasterImage* img : layer->m_rasterImages) {
        LayerPixels::Image im;
        im.rect = img->GetImageRect();
        im.kind = img->m_nColorKind;
        for (int c = 0; c < img->GetChannelCount(); ++c) {
            std::vector<uint8_t> v(size_t(img->m_nWidth) * size_t(img->m_nHeight));
            img->GetImgData(c)->GetRawRectData(v.data(), PlxRect{0, 0, img->m_nWidth, img->m_nHeight});
            im.channels.push_back(std::move(v));
        }
        s.images.push_back(std::move(im));
    }
    return s;
}

// Gives the current raster, or null for a layer of another kind. Ask again after a command instead
// of keeping the pointer, since a command may put a new image in the layer.
CRasterImage* Raster(CTessaronDoc* doc, int index) {
    auto* layer = dynamic_cast<CImageLayer*>(doc->GetImageManager().GetLayer(index));
    return layer ? layer->m_pCurRaster : nullptr;
}

class GeometryCommands : public ProgramTest {
protected:
    void TearDown() override {
        // The options are shared by the whole program, and a test may leave a progress function
        // there that refers to its own local variables. Resetting them keeps such a function from
        // being called after the test has ended.
        CGeometryCommands::Resampling() = ResampleOptions{};
        ProgramTest::TearDown();
    }
    // A document: a 120 x 90 canvas with a W x H 3-band pattern layer on top (active).
    CTessaronDoc* WithLayer(int w = 37, int h = 23, const double* geo = nullptr) {
        // Starts the program itself, so a test using this must not call Start() as well. Layer 0
        // is then the canvas background and layer 1 the pattern; without geo the file is written
        // with no georeferencing.
        frame = Start();
        CTessaronDoc* doc = NewCanvas(120, 90);
        EXPECT_NE(doc, nullptr);
        const QString path = NewFolder() + "/layer.tif";
        EXPECT_TRUE(WriteGdal(path, "GTiff", w, h, 3, Pattern(w, h, 3), geo));
        EXPECT_TRUE(doc->LoadNewLayer(path));
        view = doc->GetView();
        return doc;
    }
    bool Run(int id) { return frame->Commands()->Execute(id); }
    bool Enabled(int id) { return frame->Commands()->QueryState(id).m_enabled; }
    // A set of replaceable functions that stand for the dialogs. The program installs its own on
    // start, so a test assigns its replacement after Start() or WithLayer().
    GeometryDialogs& Dialogs() { return CGeometryCommands::Dialogs(); }

    CMainFrame* frame = nullptr;
    CTessaronView* view = nullptr;
};

TEST_F(GeometryCommands, QuarterTurnsAreExactAndUndoRedoByteExact) {
    CTessaronDoc* doc = WithLayer();
    CQlvLayer* layer = doc->GetImageManager().GetLayer(1);
    const LayerPixels original = Snapshot(layer);
    // Pixel (x, y) of a turned image comes from source pixel from(x, y) (source 37 x 23).
    struct Case {
        double angle;
        int w, h;
        // A plain function pointer, which the table's lambdas fit because they capture nothing.
        QPoint (*from)(int x, int y);
    };
    // At 90 degrees the new pixel (0, 0) comes from (0, 22), the bottom left corner, so positive
    // angles turn clockwise; at 270 it comes from (36, 0), the top right. Width and height change
    // places for both.
    const Case cases[] = {
        {90, 23, 37, [](int x, int y) { return QPoint(y, 22 - x); }},
        {180, 37, 23, [](int x, int y) { return QPoint(36 - x, 22 - y); }},
        {270, 23, 37, [](int x, int y) { return QPoint(36 - y, x); }},
    };
    for (const Case& k : cases) {
        const double angle = k.angle;
        // Stands for the dialog: the angle goes back through the reference, and true means OK.
        Dialogs().rotate = [angle](double& a) {
            a = angle;
            return true;
        };
        ASSERT_TRUE(Enabled(cmd::Rotate));
        const int position = doc->HistoryPosition();
        ASSERT_TRUE(Run(cmd::Rotate));
        EXPECT_EQ(doc->HistoryPosition(), position + 1);
        CRasterImage* r = Raster(doc, 1);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->m_nWidth, k.w);
        ASSERT_EQ(r->m_nHeight, k.h);
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) {
                const QPoint s = k.from(x, y);
                // Exact equality, since a quarter turn moves whole pixels and must not blend any.
                ASSERT_EQ(r->PixelAt(x, y), PatternColor(s.x(), s.y())) << angle << ": " << x << "," << y;
            }
        const LayerPixels turned = Snapshot(layer);
        doc->OnEditUndo();
        EXPECT_TRUE(Snapshot(layer) == original) << angle;
        doc->OnEditRedo();
        EXPECT_TRUE(Snapshot(layer) == turned) << angle;
        // Brings the layer back to 37 x 23, the size on which the next case's source positions are
        // based.
        doc->OnEditUndo();
    }
    // No rotation records nothing; the background is never rotated.
    Dialogs().rotate = [](double& a) {
        // An angle this small counts as zero. It would otherwise cost a resampling and an undo
        // step for a change nobody can see.
        a = 0.00000005;
        return true;
    };
    const int steps = doc->UndoHistory().StepCount();
    Run(cmd::Rotate);
    EXPECT_EQ(doc->UndoHistory().StepCount(), steps);
    doc->GetImageManager().m_nActiveLayer = 0;
    // Shows that the command gives up on the background before it asks for an angle, not after.
    bool asked = false;
    Dialogs().rotate = [&asked](double& a) {
        asked = true;
        a = 90;
        return true;
    };
    Run(cmd::Rotate);
    EXPECT_FALSE(asked);
    EXPECT_EQ(Raster(doc, 0)->m_nWidth, 120);
}

TEST_F(GeometryCommands, ThirtyDegreesKeepsTheGeoreferencingAndThreadsAgree) {
    // In GDAL's order: left edge, pixel width, row rotation, top edge, column rotation, pixel
    // height. The height is negative because rows run downwards while northings grow upwards.
    const double geo[6] = {500000, 2, 0, 4000000, 0, -2};
    CTessaronDoc* doc = WithLayer(64, 48, geo);
    CRasterImage* before = Raster(doc, 1);
    ASSERT_TRUE(before->m_geo.IsGeoreferenced());
    // A copy, because the raster it comes from is about to be turned.
    const GEODataStructure g = before->m_geo;
    Dialogs().rotate = [](double& a) {
        a = 30;
        return true;
    };
    // The run on one thread is the reference for the second run, which starts from the same pixels
    // after the undo.
    CGeometryCommands::Resampling().threads = 1;
    ASSERT_TRUE(Run(cmd::Rotate));
    const LayerPixels one = Snapshot(doc->GetImageManager().GetLayer(1));
    // Compared as raw bytes: turning the picture must leave the whole georeferencing record as it
    // was.
    EXPECT_EQ(std::memcmp(&Raster(doc, 1)->m_geo, &g, sizeof g), 0);
    doc->OnEditUndo();
    CGeometryCommands::Resampling().threads = 6;
    // Small tiles cut the image into many pieces, so that errors at the seams, or from tiles
    // finishing in another order, would show in the comparison below.
    CGeometryCommands::Resampling().tileSize = 16;
    ASSERT_TRUE(Run(cmd::Rotate));
    EXPECT_TRUE(Snapshot(doc->GetImageManager().GetLayer(1)) == one);
    // The turned image's bounds: 64 cos 30 + 48 sin 30 by 64 sin 30 + 48 cos 30, about its centre.
    CRasterImage* r = Raster(doc, 1);
    // About 79.4 by 73.6 pixels. The tolerance of 2 allows for rounding the bounds outwards to
    // whole pixels.
    EXPECT_NEAR(r->m_nWidth, 64 * std::cos(M_PI / 6) + 48 * 0.5, 2);
    EXPECT_NEAR(r->m_nHeight, 64 * 0.5 + 48 * std::cos(M_PI / 6), 2);
    EXPECT_NEAR(r->m_ptCenter.x, 31, 1);
    EXPECT_NEAR(r->m_ptCenter.y, 23, 1);
}

TEST_F(GeometryCommands, PendingFreeTransformAskedThroughItsDialog) {
    CTessaronDoc* doc = WithLayer(30, 20);
    CQlvLayer* layer = doc->GetImageManager().GetLayer(1);
    const LayerPixels original = Snapshot(layer);
    ASSERT_TRUE(Enabled(cmd::FreeTransform));
    ASSERT_TRUE(Run(cmd::FreeTransform));
    // The view and the layer each carry a flag for the waiting transform. Both must be set here
    // and both cleared when it ends.
    EXPECT_TRUE(view->m_bFreeTransform);
    EXPECT_TRUE(layer->m_bInTransform);
    // While the transform waits nothing opens, saves or prints, and no other geometry starts.
    for (int id : {cmd::FileNew, cmd::FileOpen, cmd::FileSave, cmd::FileSaveAs, cmd::FilePrint, cmd::FilePrintPreview,
                   cmd::FilePrintSetup, cmd::FreeTransform, cmd::Rotate, cmd::CanvasSize, cmd::NewVectorLayer})
        EXPECT_FALSE(Enabled(id)) << id;
    CGeometryCommands* g = view->Geometry();
    // An unchanged box takes no press.
    EXPECT_FALSE(g->AskPending());
    // The box doubled from its top-left corner.
    CRectBoxFreeTransform& box = view->m_transformBox;
    // The corners go round from the top left: 1 is top right, 2 bottom right, 3 bottom left. From
    // 30 x 20 the box becomes 60 x 40.
    const DOUBLEPT o = box.m_pt[0];
    box.m_pt[1] = DOUBLEPT{o.x + 60, o.y};
    box.m_pt[2] = DOUBLEPT{o.x + 60, o.y + 40};
    box.m_pt[3] = DOUBLEPT{o.x, o.y + 40};
    // Set by hand because the corners were written directly; without it AskPending() would take
    // the box as untouched and not ask.
    box.m_bChanged = 1;
    // Cancel keeps it waiting.
    int asked = 0;
    Dialogs().freeTransform = [&asked] {
        ++asked;
        return int(GeometryDialogs::Cancel);
    };
    EXPECT_TRUE(g->AskPending());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(view->m_bFreeTransform);
    EXPECT_TRUE(Snapshot(layer) == original);
    // Apply makes one new image, bilinear.
    Dialogs().freeTransform = [] { return int(GeometryDialogs::Apply); };
    EXPECT_TRUE(g->AskPending());
    EXPECT_FALSE(view->m_bFreeTransform);
    EXPECT_FALSE(layer->m_bInTransform);
    EXPECT_TRUE(Enabled(cmd::FileOpen));
    CRasterImage* n = Raster(doc, 1);
    ASSERT_EQ(n->m_nWidth, 60);
    ASSERT_EQ(n->m_nHeight, 40);
    // Pixel (2x+1, 2y+1) lies between source pixels (x, y) and (x + 1, y + 1).
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 29; ++x) {
            // The centre of result pixel 2x + 1 falls at x + 0.75 in the source, between the
            // centres x + 0.5 and x + 1.5, so the value must lie between the neighbours' values.
            // The margin of 1 is for rounding; the loops stop one short so that x + 1 and y + 1
            // stay inside.
            const QColor got(n->PixelAt(2 * x + 1, 2 * y + 1));
            const QColor a(PatternColor(x, y)), b(PatternColor(x + 1, y + 1));
            EXPECT_GE(got.red(), std::min(a.red(), b.red()) - 1);
            EXPECT_LE(got.red(), std::max(a.red(), b.red()) + 1);
        }
    const LayerPixels scaled = Snapshot(layer);
    doc->OnEditUndo();
    EXPECT_TRUE(Snapshot(layer) == original);
    doc->OnEditRedo();
    EXPECT_TRUE(Snapshot(layer) == scaled);

    // Not apply drops the transform and changes nothing.
    ASSERT_TRUE(Run(cmd::FreeTransform));
    // One corner is moved by 10 pixels, so there is a change to ask about and to throw away. The
    // layer must then equal the scaled state, not the first one.
    view->m_transformBox.m_pt[2].x += 10;
    view->m_transformBox.m_bChanged = 1;
    Dialogs().freeTransform = [] { return int(GeometryDialogs::NotApply); };
    EXPECT_TRUE(g->AskPending());
    EXPECT_FALSE(view->m_bFreeTransform);
    EXPECT_TRUE(Snapshot(layer) == scaled);
}

TEST_F(GeometryCommands, CanvasSizeResamplesTheBottomImageWhenProportionsDiffer) {
    frame = Start();
    CTessaronDoc* doc = NewCanvas(400, 200);
    ASSERT_NE(doc, nullptr);
    view = doc->GetView();
    CImageManager& mgr = doc->GetImageManager();
    CQlvLayer* bottom = mgr.GetLayer(0);
    const LayerPixels original = Snapshot(bottom);
    // Copies of the state before both commands; the two undos near the end must bring it back byte
    // for byte.
    const QLVFileHead head = mgr.m_head;
    const int canvasW = mgr.m_nCanvasWidth;

    // Same proportions: no resampling, the head takes the layout.
    CanvasSizeValues seen;
    Dialogs().canvasSize = [&seen](CanvasSizeValues& v) {
        // Keeps the values as the dialog received them, before they are overwritten, to check what
        // the user would be offered.
        seen = v;
        v.canvasWidth = 250;
        v.canvasHeight = 150;
        v.frameLeft = 10;
        v.frameTop = 5;
        // 200 by 100 has the same 2 : 1 proportion as the image of 400 x 200, so the pixels can
        // stay.
        v.frameWidth = 200;
        v.frameHeight = 100;
        v.drawFrameLine = true;
        v.frameLineWidth = 0.5f;
        v.sideInfoBox = true;
        return true;
    };
    ASSERT_TRUE(Run(cmd::CanvasSize));
    EXPECT_EQ(seen.imageWidth, 400);
    EXPECT_EQ(seen.imageHeight, 200);
    EXPECT_TRUE(Snapshot(bottom) == original);
    // The head stores hundredths of a millimetre: the width 250 becomes 25000, the right edge (10
    // + 200) * 100 = 21000, the bottom edge (5 + 100) * 100 = 10500 and the line width 0.5 becomes
    // 50.
    EXPECT_EQ(mgr.m_head.m_nCanvasWidth, 25000);
    EXPECT_EQ(mgr.m_head.m_nFrameRight, 21000);
    EXPECT_EQ(mgr.m_head.m_nFrameBottom, 10500);
    EXPECT_EQ(mgr.m_head.m_nFrameLineWidth, 50);
    EXPECT_EQ(mgr.m_head.m_nInfoBoxState, 1);
    // The object exists while the side information box is on. The state in the head and this
    // pointer must change together, in undo as well: 1 with an object here, -1 with null below.
    EXPECT_NE(mgr.m_pScription, nullptr);
    // Two pixels to the millimetre, so 250 x 150 mm gives 500 x 300 and the left margin of 10 mm
    // gives 20.
    EXPECT_EQ(mgr.m_nCanvasWidth, 500); // k = 200 px / 100 mm
    EXPECT_EQ(mgr.m_nCanvasHeight, 300);
    EXPECT_EQ(mgr.m_nFrameLeft, 20);

    // A square frame: the bottom image becomes 400 x 400.
    Dialogs().canvasSize = [](CanvasSizeValues& v) {
        // The fields not set here keep the values the command filled in. A frame of 1 : 1 no
        // longer fits an image of 2 : 1, so the width of 400 stays and the height is resampled
        // from 200 to 400.
        v.frameWidth = 100;
        v.frameHeight = 100;
        v.sideInfoBox = false;
        return true;
    };
    ASSERT_TRUE(Run(cmd::CanvasSize));
    CRasterImage* r = Raster(doc, 0);
    EXPECT_EQ(r->m_nWidth, 400);
    EXPECT_EQ(r->m_nHeight, 400);
    EXPECT_EQ(mgr.m_head.m_nImageWidth, 400);
    EXPECT_EQ(mgr.m_head.m_nImageHeight, 400);
    EXPECT_EQ(mgr.m_pScription, nullptr);
    EXPECT_EQ(mgr.m_head.m_nInfoBoxState, -1);
    const LayerPixels resampled = Snapshot(bottom);
    const QLVFileHead after = mgr.m_head;

    doc->OnEditUndo();
    EXPECT_TRUE(Snapshot(bottom) == original);
    EXPECT_EQ(mgr.m_head.m_nImageHeight, 200);
    EXPECT_NE(mgr.m_pScription, nullptr);
    doc->OnEditRedo();
    EXPECT_TRUE(Snapshot(bottom) == resampled);
    // Redo must restore the whole head, not just the fields checked one by one above.
    EXPECT_EQ(std::memcmp(&mgr.m_head, &after, sizeof after), 0);
    // Takes back the square frame first and then the first layout.
    doc->OnEditUndo();
    doc->OnEditUndo();
    EXPECT_EQ(std::memcmp(&mgr.m_head, &head, sizeof head), 0);
    EXPECT_EQ(mgr.m_nCanvasWidth, canvasW);

    // A zero frame height is refused with a message and changes nothing.
    MessageRecorder messages;
    Dialogs().canvasSize = [](CanvasSizeValues& v) {
        // No proportion can be formed with a height of zero, so the values must be turned down
        // before anything is resampled or recorded.
        v.frameHeight = 0;
        return true;
    };
    const int steps = doc->UndoHistory().StepCount();
    Run(cmd::CanvasSize);
    EXPECT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(doc->UndoHistory().StepCount(), steps);
}

TEST_F(GeometryCommands, CanvasResamplingScalesThePixelSize) {
    const double geo[6] = {500000, 2, 0, 4000000, 0, -2};
    frame = Start();
    const QString path = NewFolder() + "/geo.tif";
    ASSERT_TRUE(WriteGdal(path, "GTiff", 40, 20, 3, Pattern(40, 20, 3), geo));
    CTessaronDoc* doc = app->OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(Raster(doc, 0)->m_geo.IsGeoreferenced());
    const GEODataStructure g = Raster(doc, 0)->m_geo;
    Dialogs().canvasSize = [](CanvasSizeValues& v) {
        v.canvasWidth = v.canvasHeight = std::max(v.canvasWidth, v.canvasHeight) * 2;
        // The image of 40 x 20 gets twice the rows and the same number of columns.
        v.frameWidth = v.frameHeight = 10; // square: 40 x 40
        return true;
    };
    ASSERT_TRUE(Run(cmd::CanvasSize));
    const GEODataStructure& n = Raster(doc, 0)->m_geo;
    EXPECT_EQ(Raster(doc, 0)->m_nHeight, 40);
    EXPECT_DOUBLE_EQ(n.m_dPixelWidth, g.m_dPixelWidth);
    // Twice the rows over the same ground: 20 rows of 2 units and 40 rows of 1 unit both cover 40.
    // The left and bottom edges therefore stay where they were.
    EXPECT_DOUBLE_EQ(n.m_dPixelHeight, g.m_dPixelHeight / 2);
    EXPECT_DOUBLE_EQ(n.m_dLeft, g.m_dLeft);
    EXPECT_DOUBLE_EQ(n.m_dBottom, g.m_dBottom);
}

TEST_F(GeometryCommands, LayerListFollowsAddDeleteUndoRedo) {
    CTessaronDoc* doc = WithLayer();
    CImageManager& mgr = doc->GetImageManager();
    QString offered;
    // The name comes in as the suggested default. Leaving it alone and returning true accepts the
    // suggestion, so the second suggestion has to count on to 1.
    Dialogs().newVectorLayer = [&offered](QString& name) {
        offered = name;
        return true;
    };
    ASSERT_TRUE(Run(cmd::NewVectorLayer));
    EXPECT_EQ(offered, QStringLiteral("< Vector layer-0 >"));
    Dialogs().newVectorLayer = [&offered](QString& name) {
        offered = name;
        name = QStringLiteral("roads");
        return true;
    };
    ASSERT_TRUE(Run(cmd::NewVectorLayer));
    EXPECT_EQ(offered, QStringLiteral("< Vector layer-1 >"));
    // The background, the image layer and the two vector layers.
    ASSERT_EQ(mgr.GetLayerCount(), 4);
    EXPECT_EQ(mgr.m_nActiveLayer, 3);
    EXPECT_EQ(mgr.GetLayer(3)->m_strName, QStringLiteral("roads"));
    // The panel lists the live layers; its selection is the active one among them.
    auto listed = [&] {
        QStringList names;
        for (const LayerListItem& i : doc->LayerListItems())
            if (!i.removed)
                names << i.name;
        return names;
    };
    auto selection = [&] {
        // Counts the live layers below the active one, as removed layers keep their index but have
        // no row. With layer 1 removed and layer 2 active, layer 0 counts and layer 1 does not, so
        // the row is 1.
        int row = 0;
        for (int i = 0; i < mgr.m_nActiveLayer; ++i)
            row += mgr.GetLayer(i)->m_bRemoved ? 0 : 1;
        return row;
    };
    EXPECT_EQ(frame->LayerListNames(), listed());
    EXPECT_EQ(frame->LayerListSelection(), selection());
    // Delete image layer is disabled on a vector layer.
    EXPECT_FALSE(Enabled(cmd::DeleteImageLayer));
    doc->OnEditUndo();
    // Undoing the addition marks the layer as removed and keeps it in the manager, so the indices
    // of the other layers stay valid and redo needs only to clear the mark.
    EXPECT_TRUE(mgr.GetLayer(3)->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 2);
    doc->OnEditRedo();
    EXPECT_FALSE(mgr.GetLayer(3)->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 3);

    // Deleting the image layer in the middle makes the next live layer above active.
    MessageRecorder yes(IDOK);
    mgr.m_nActiveLayer = 1;
    ASSERT_TRUE(Enabled(cmd::DeleteImageLayer));
    ASSERT_TRUE(Run(cmd::DeleteImageLayer));
    EXPECT_TRUE(mgr.GetLayer(1)->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 2);
    EXPECT_EQ(frame->LayerListSelection(), selection());
    EXPECT_EQ(frame->LayerListNames(), listed());
    doc->OnEditUndo();
    EXPECT_FALSE(mgr.GetLayer(1)->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 1);
    doc->OnEditRedo();
    EXPECT_TRUE(mgr.GetLayer(1)->m_bRemoved);
    // A new layer after the deleted one is still appended at the end.
    ASSERT_TRUE(Run(cmd::NewVectorLayer));
    // Five counts the removed layer too, since it still holds its place for undo.
    EXPECT_EQ(mgr.GetLayerCount(), 5);
    // The background is never deleted; the document keeps a live layer.
    mgr.m_nActiveLayer = 0;
    // Drops the earlier deletion questions, so that the count of 1 below belongs to the refusal
    // alone.
    yes.messages.clear();
    Run(cmd::DeleteImageLayer);
    ASSERT_EQ(yes.messages.size(), 1);
    EXPECT_EQ(yes.messages[0], GetQString(376).trimmed());
    EXPECT_FALSE(mgr.GetLayer(0)->m_bRemoved);
    EXPECT_GT(mgr.m_nCanvasWidth, 0);
}

TEST_F(GeometryCommands, DeletingTheTopLayerCancelledOrDone) {
    CTessaronDoc* doc = WithLayer();
    CImageManager& mgr = doc->GetImageManager();
    {
        // In a block of its own, so that this recorder is gone before the one that answers OK is
        // made.
        MessageRecorder no(IDCANCEL);
        Run(cmd::DeleteImageLayer);
        EXPECT_FALSE(mgr.GetLayer(1)->m_bRemoved);
    }
    MessageRecorder yes(IDOK);
    Run(cmd::DeleteImageLayer);
    EXPECT_TRUE(mgr.GetLayer(1)->m_bRemoved);
    // Nothing lives above the deleted layer here, so the choice falls downwards.
    EXPECT_EQ(mgr.m_nActiveLayer, 0); // the nearest live layer below
    EXPECT_EQ(mgr.m_nCanvasWidth, 120);
}

TEST_F(GeometryCommands, GreyUndoRedoAndTrueColour) {
    CTessaronDoc* doc = WithLayer(20, 10);
    CQlvLayer* layer = doc->GetImageManager().GetLayer(1);
    const LayerPixels original = Snapshot(layer);
    EXPECT_TRUE(Enabled(cmd::ToGrey));
    EXPECT_FALSE(Enabled(cmd::ToTrueColor));
    ASSERT_TRUE(Run(cmd::ToGrey));
    CRasterImage* g = Raster(doc, 1);
    ASSERT_EQ(g->GetChannelCount(), 1);
    const QColor c(PatternColor(4, 3));
    // The weights add up to 256, so the shift by 8 keeps white at 255: 255 * 256 >> 8 is 255. The
    // sum is cut off, not rounded, and the test asks for exactly that value.
    EXPECT_EQ(qRed(g->PixelAt(4, 3)), (77 * c.red() + 151 * c.green() + 28 * c.blue()) >> 8);
    EXPECT_FALSE(Enabled(cmd::ToGrey));
    EXPECT_TRUE(Enabled(cmd::ToTrueColor));
    const LayerPixels grey = Snapshot(layer);
    doc->OnEditUndo();
    EXPECT_TRUE(Snapshot(layer) == original);
    doc->OnEditRedo();
    EXPECT_TRUE(Snapshot(layer) == grey);
    // A hidden layer disables both.
    layer->m_bVisible = false;
    EXPECT_FALSE(Enabled(cmd::ToTrueColor));
    layer->m_bVisible = true;
    {
        MessageRecorder no(IDCANCEL);
        Run(cmd::ToTrueColor);
        // Still one channel: since the conversion cannot be undone, Cancel has to stop it before
        // it touches the image.
        EXPECT_EQ(Raster(doc, 1)->GetChannelCount(), 1);
    }
    MessageRecorder yes(IDOK);
    ASSERT_TRUE(Run(cmd::ToTrueColor));
    EXPECT_EQ(Raster(doc, 1)->GetChannelCount(), 3);
    EXPECT_EQ(Raster(doc, 1)->m_nColorKind, CImage::kTrueColor);
    EXPECT_EQ(doc->UndoHistory().StepCount(), 0); // not undoable: the history starts again
}

TEST_F(GeometryCommands, ControlPointsAndRectificationOnThreePoints) {
    // Layer 1, of 60 x 40, will be the reference and the layer of 40 x 30 loaded below, index 2,
    // the target that is moved.
    CTessaronDoc* doc = WithLayer(60, 40);
    CImageManager& mgr = doc->GetImageManager();
    const QString second = NewFolder() + "/second.tif";
    ASSERT_TRUE(WriteGdal(second, "GTiff", 40, 30, 3, Pattern(40, 30, 3)));
    ASSERT_TRUE(doc->LoadNewLayer(second));
    CGeometryCommands* g = view->Geometry();
    EXPECT_FALSE(Enabled(cmd::ShowControlPoints)); // no dialog yet
    ASSERT_TRUE(Run(cmd::AddControlPoint));
    EXPECT_TRUE(g->m_bCtrlPointMode);
    auto* dlg = dynamic_cast<CRectifyPointDlg*>(g->RectifyPanel());
    ASSERT_NE(dlg, nullptr); // the dialog exists whenever the mode is on
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(mgr.GetLayer(1)->m_bShowPoints);

    // Reference: layer 2 (index 1); target: layer 3 (index 2). x' = -y + 30, y' = x + 20.
    mgr.m_nActiveLayer = 1;
    // The presses go to whichever layer is active, so the active index decides which layer
    // collects the points.
    for (QPoint p : {QPoint(20, 30), QPoint(20, 130), QPoint(-30, 30)})
        g->ControlPointPress(p);
    // Points off the layer still count (relative to its corner); a fourth is not added.
    EXPECT_EQ(static_cast<CImageLayer*>(mgr.GetLayer(1))->GetCtrlPointCount(), 3);
    EXPECT_FALSE(Enabled(cmd::AddControlPoint));
    g->ControlPointPress(QPoint(100, 100));
    EXPECT_EQ(static_cast<CImageLayer*>(mgr.GetLayer(1))->GetCtrlPointCount(), 3);
    mgr.m_nActiveLayer = 2;
    for (QPoint p : {QPoint(10, 10), QPoint(35, 10), QPoint(10, 25)})
        g->ControlPointPress(p);
    // The dialog counts layers from 1, so index 1 is shown as 2 and index 2 as 3.
    EXPECT_EQ(dlg->ReferenceNumberEdit()->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg->TargetNumberEdit()->text(), QStringLiteral("3"));
    // Edits 6, 8 and 10 hold the x values of the three target points, and 11 the y value of the
    // third.
    EXPECT_EQ(dlg->PointEdit(6)->text(), QStringLiteral("10.000000"));
    EXPECT_EQ(dlg->PointEdit(10)->text(), QStringLiteral("10.000000"));
    // Undo of the last point empties its row; redo brings it back.
    doc->OnEditUndo();
    EXPECT_TRUE(dlg->PointEdit(10)->text().isEmpty());
    EXPECT_EQ(static_cast<CImageLayer*>(mgr.GetLayer(2))->GetCtrlPointCount(), 2);
    doc->OnEditRedo();
    EXPECT_EQ(dlg->PointEdit(11)->text(), QStringLiteral("25.000000"));
    // Dragging the second target point away and back records one move each.
    g->ControlPointPress(QPoint(36, 11));
    EXPECT_TRUE(g->m_bDragCtrlPoint);
    g->ControlPointDrag(QPoint(30, 5));
    g->ControlPointRelease(QPoint(30, 5));
    // The point lands exactly under the pointer; the one pixel between press and point is not
    // carried along.
    EXPECT_EQ(dlg->PointEdit(8)->text(), QStringLiteral("30.000000"));
    // A single undo takes back the whole drag, back to 35.
    doc->OnEditUndo();
    EXPECT_EQ(dlg->PointEdit(8)->text(), QStringLiteral("35.000000"));
    // The transform carries the target's points onto the reference's.
    KAffine t;
    // Three pairs of points fix the six coefficients exactly. By these pairs x' = (160 - 10y) / 3
    // and y' = 4x - 10; for instance (35, 10) gives (20, 130).
    ASSERT_EQ(g->Points().Compute(t), RectifyPoints::Ok);
    for (int i = 0; i < 3; ++i) {
        const QPoint tp[3] = {{10, 10}, {35, 10}, {10, 25}};
        const QPoint rp[3] = {{20, 30}, {20, 130}, {-30, 30}};
        double x, y;
        t.Map(tp[i].x(), tp[i].y(), x, y);
        EXPECT_NEAR(x, rp[i].x(), 1e-9);
        EXPECT_NEAR(y, rp[i].y(), 1e-9);
    }
    const LayerPixels target = Snapshot(mgr.GetLayer(2));
    // Accepting runs the correction, and a success must leave nothing of the mode behind: dialog,
    // mode flag and the marks on both layers.
    dlg->accept();
    EXPECT_FALSE(dlg->IsActive());
    EXPECT_FALSE(g->m_bCtrlPointMode);
    EXPECT_FALSE(mgr.GetLayer(1)->m_bShowPoints);
    EXPECT_FALSE(mgr.GetLayer(2)->m_bShowPoints);
    // The result image's corners: the transformed source corners' bounds.
    CRasterImage* r = Raster(doc, 2);
    double xs[4], ys[4];
    t.Map(0, 0, xs[0], ys[0]);
    t.Map(40, 0, xs[1], ys[1]);
    t.Map(40, 30, xs[2], ys[2]);
    t.Map(0, 30, xs[3], ys[3]);
    const PlxRect rect = r->GetImageRect();
    // The corners give x from -46.67 to 53.33 and y from -10 to 150, so the rectangle is -47, -10,
    // 54, 150. The 1e-7 guards whole numbers: a top of -10.0000000001 would otherwise round out to
    // -11 and add an empty row.
    EXPECT_EQ(rect.left, int(std::floor(*std::min_element(xs, xs + 4) + 1e-7)));
    EXPECT_EQ(rect.top, int(std::floor(*std::min_element(ys, ys + 4) + 1e-7)));
    EXPECT_EQ(rect.right, int(std::ceil(*std::max_element(xs, xs + 4) - 1e-7)));
    EXPECT_EQ(rect.bottom, int(std::ceil(*std::max_element(ys, ys + 4) - 1e-7)));
    // Each target control point's pixel lands on its reference point.
    const QPoint tp[3] = {{10, 10}, {35, 10}, {10, 25}};
    for (int i = 0; i < 3; ++i) {
        double x, y;
        // Maps the centre of the pixel, hence the 0.5, then subtracts the corner of the result to
        // get an index into it. For (10, 10) that is about (18.33, 32), so column 18 + 47 = 65 and
        // row 32 + 10 = 42.
        t.Map(tp[i].x() + 0.5, tp[i].y() + 0.5, x, y);
        const int ox = int(std::floor(x)) - rect.left, oy = int(std::floor(y)) - rect.top;
        if (ox >= 0 && oy >= 0 && ox < r->m_nWidth && oy < r->m_nHeight) {
            const QColor got(r->PixelAt(ox, oy)), want(PatternColor(tp[i].x(), tp[i].y()));
            // A wide margin, because the result is interpolated and neighbouring pattern pixels
            // differ.
            EXPECT_NEAR(got.red(), want.red(), 40) << i;
        }
    }
    const LayerPixels corrected = Snapshot(mgr.GetLayer(2));
    doc->OnEditUndo();
    EXPECT_TRUE(Snapshot(mgr.GetLayer(2)) == target);
    doc->OnEditRedo();
    EXPECT_TRUE(Snapshot(mgr.GetLayer(2)) == corrected);
}

TEST_F(GeometryCommands, CollinearControlPointsAreRefused) {
    CTessaronDoc* doc = WithLayer(60, 40);
    const QString second = NewFolder() + "/second.tif";
    ASSERT_TRUE(WriteGdal(second, "GTiff", 40, 30, 3, Pattern(40, 30, 3)));
    ASSERT_TRUE(doc->LoadNewLayer(second));
    CImageManager& mgr = doc->GetImageManager();
    CGeometryCommands* g = view->Geometry();
    Run(cmd::AddControlPoint);
    mgr.m_nActiveLayer = 1;
    // All three reference points lie on the line y = x and span no area, while the target's points
    // below form a proper triangle. The refusal must therefore come from looking at the reference
    // side.
    for (QPoint p : {QPoint(0, 0), QPoint(20, 20), QPoint(40, 40)})
        g->ControlPointPress(p);
    mgr.m_nActiveLayer = 2;
    for (QPoint p : {QPoint(0, 0), QPoint(30, 0), QPoint(0, 20)})
        g->ControlPointPress(p);
    const LayerPixels before = Snapshot(mgr.GetLayer(2));
    const int steps = doc->UndoHistory().StepCount();
    MessageRecorder messages;
    auto* dlg = dynamic_cast<CRectifyPointDlg*>(g->RectifyPanel());
    ASSERT_NE(dlg, nullptr);
    dlg->accept();
    // One message and no other effect: the points stay, so the user can move one and try again.
    EXPECT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(dlg->IsActive()); // the dialog stays
    EXPECT_TRUE(g->m_bCtrlPointMode);
    EXPECT_EQ(doc->UndoHistory().StepCount(), steps);
    EXPECT_TRUE(Snapshot(mgr.GetLayer(2)) == before);
    // On a layer with three points the item is disabled; on one with fewer, Ctrl+I again turns
    // the mode off; the dialog and the marks stay.
    EXPECT_FALSE(Enabled(cmd::AddControlPoint));
    mgr.m_nActiveLayer = 0;
    ASSERT_TRUE(Run(cmd::AddControlPoint));
    EXPECT_FALSE(g->m_bCtrlPointMode);
    EXPECT_NE(g->RectifyPanel(), nullptr);
    EXPECT_TRUE(mgr.GetLayer(1)->m_bShowPoints);
    // Cancel removes the marks.
    dlg->reject();
    EXPECT_FALSE(mgr.GetLayer(1)->m_bShowPoints);
}

TEST_F(GeometryCommands, AlternateShowIsReachableAndLeavesTheLayerWhole) {
    CTessaronDoc* doc = WithLayer();
    ASSERT_TRUE(Enabled(cmd::AlternateShow));
    CImageManager& mgr = doc->GetImageManager();
    bool opened = false;
    // Runs while the command is still going on. The dialog lives on the stack and is closed before
    // the function returns, so the checks after Run() see the state it left.
    Dialogs().alternateShow = [&](CTessaronView& v) {
        opened = true;
        CAlternateShowDlg dlg(v);
        dlg.ModeButton(1)->click();
        // The slider counts in hundredths of the layer: 30 shows 0.3 of it, here along y because
        // mode 1 is on.
        dlg.Slider()->setValue(30);
        EXPECT_DOUBLE_EQ(Raster(doc, 1)->m_dShowFractionY, 0.3);
        dlg.Nudge(2, 0);
        dlg.close();
    };
    ASSERT_TRUE(Run(cmd::AlternateShow));
    EXPECT_TRUE(opened);
    EXPECT_DOUBLE_EQ(Raster(doc, 1)->m_dShowFractionY, 1.0);
    EXPECT_TRUE(mgr.GetLayer(1)->m_bVisible);
    // The shift by the nudge is meant to last, unlike the partial view, which goes back to 1.0 on
    // closing.
    EXPECT_EQ(Raster(doc, 1)->GetImageRect().left, 2);
}

TEST_F(GeometryCommands, AlternateShowStaysOpenOnEscAndEnterAndOnlyItsCloseBoxRestores) {
    CTessaronDoc* doc = WithLayer();
    CImageManager& mgr = doc->GetImageManager();
    Dialogs().alternateShow = [&](CTessaronView& v) {
        CAlternateShowDlg dlg(v);
        dlg.show();
        QApplication::processEvents();
        for (int active : {0, 1}) { // the background row passes its keys to the dialog's base
            mgr.m_nActiveLayer = active;
            dlg.ModeButton(2)->click(); // flicker: the top layer is hidden
            // A fatal failure here leaves the lambda alone; the command then returns and the
            // checks at the end of the test still run.
            ASSERT_FALSE(mgr.GetLayer(1)->m_bVisible);
            for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(&dlg, Qt::Key(key));
                EXPECT_TRUE(dlg.isVisible()) << active << " " << key;
                EXPECT_FALSE(mgr.GetLayer(1)->m_bVisible) << active << " " << key;
            }
            // A second click switches the flicker off again, so that the next round's first click
            // can hide the layer once more.
            dlg.ModeButton(2)->click();
        }
        dlg.ModeButton(0)->click();
        dlg.Slider()->setValue(30);
        // A page beside the handle leaves the ratio as it is; a line step moves it by one.
        dlg.Slider()->setFocus();
        for (int key : {Qt::Key_PageUp, Qt::Key_PageDown})
            QTest::keyClick(dlg.Slider(), Qt::Key(key));
        EXPECT_EQ(dlg.Logic().m_nRatio, 30);
        QTest::keyClick(dlg.Slider(), Qt::Key_Right);
        EXPECT_EQ(dlg.Logic().m_nRatio, 31);
        EXPECT_DOUBLE_EQ(Raster(doc, 1)->m_dShowFractionX, 0.31);
        // The interval box taking the focus ends the automatic mode.
        dlg.AutoBox()->click();
        ASSERT_TRUE(dlg.IsTimerRunning());
        // While the timer moves the ratio, the slider is locked; both must change back together
        // when the automatic mode ends.
        ASSERT_FALSE(dlg.Slider()->isEnabled());
        // As a click into the box gives it the focus.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        // sendEvent() delivers at once and does not take ownership, so the event may live on the
        // stack.
        QApplication::sendEvent(dlg.IntervalBox(), &focusIn);
        EXPECT_FALSE(dlg.AutoBox()->isChecked());
        EXPECT_FALSE(dlg.IsTimerRunning());
        EXPECT_TRUE(dlg.Slider()->isEnabled());
        dlg.close();
        EXPECT_FALSE(dlg.isVisible());
    };
    ASSERT_TRUE(Run(cmd::AlternateShow));
    EXPECT_TRUE(mgr.GetLayer(1)->m_bVisible);
    EXPECT_DOUBLE_EQ(Raster(doc, 1)->m_dShowFractionX, 1.0);
}

} // namespace

namespace {

// The dialogs themselves: the program installs them; their checks keep them open.
TEST_F(GeometryCommands, DialogsCheckTheirFields) {
    frame = Start();
    // An empty std::function converts to false, so this shows that the program has put its own
    // dialogs in place.
    EXPECT_TRUE(CGeometryCommands::Dialogs().rotate);
    EXPECT_TRUE(CGeometryCommands::Dialogs().canvasSize);
    EXPECT_TRUE(CGeometryCommands::Dialogs().makeRectifyPanel);
    MessageRecorder messages;
    {
        CRotateDlg dlg;
        dlg.AngleEdit()->setText(QStringLiteral("400"));
        dlg.accept();
        // 0 is the result of a dialog that was not accepted: 400 degrees is refused with a message
        // and the dialog can be corrected and accepted again, as below.
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(messages.messages.size(), 1);
        dlg.AngleEdit()->setText(QStringLiteral("-30.5"));
        dlg.accept();
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        EXPECT_DOUBLE_EQ(dlg.Angle(), -30.5);
    }
    {
        CanvasSizeValues v;
        v.canvasWidth = 300;
        v.canvasHeight = 300;
        v.frameWidth = 80;
        v.frameHeight = 40;
        v.imageWidth = 400;
        v.imageHeight = 200;
        CCanvasSizeDlg dlg(v);
        dlg.FrameWidthBox()->setValue(100); // keep ratio: the height follows
        // The ratio is that of the image, 400 : 200, so a width of 100 gives a height of 50.
        EXPECT_DOUBLE_EQ(dlg.FrameHeightBox()->value(), 50);
        // One hundredth narrower than the frame, the smallest misfit at two decimals. A canvas of
        // exactly 100 is accepted further down, so the limit itself is allowed.
        dlg.CanvasWidthBox()->setValue(99.99);
        messages.messages.clear();
        dlg.accept();
        ASSERT_EQ(messages.messages.size(), 1);
        EXPECT_EQ(messages.messages[0], GetQString(388).trimmed());
        EXPECT_EQ(dlg.result(), 0);
        dlg.CanvasWidthBox()->setValue(100);
        dlg.accept();
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        EXPECT_FLOAT_EQ(dlg.Values().frameHeight, 50);
    }
    {
        CNewLayerDlg dlg;
        // Eleven characters, which is too long for a layer name; the short name below passes.
        dlg.NameEdit()->setText(QStringLiteral("elevenchars"));
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0);
        dlg.NameEdit()->setText(QStringLiteral("dem"));
        // One above the largest byte value. The name is valid by now, so the refusal can come from
        // the opacity alone.
        dlg.OpacityEdit()->setText(QStringLiteral("256"));
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0);
        dlg.OpacityEdit()->setText(QStringLiteral("128"));
        dlg.accept();
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        EXPECT_EQ(dlg.Opacity(), 128u);
    }
}

// The resampling reports its progress row by row up to the end.
TEST_F(GeometryCommands, RotationReportsProgress) {
    CTessaronDoc* doc = WithLayer(300, 200);
    (void)doc;
    // Starts at -1 so that a first report of 0 rows passes the check that progress does not go
    // back.
    int last = -1, total = 0, calls = 0;
    // At 45 degrees the result is about 354 pixels high, roughly 12 rows of tiles of 32, enough
    // for more than five reports.
    CGeometryCommands::Resampling().tileSize = 32;
    CGeometryCommands::Resampling().progress = [&](int done, int all) {
        // Equal values are allowed, so the same count may be reported twice, but it must not fall.
        EXPECT_GE(done, last);
        last = done;
        total = all;
        ++calls;
    };
    Dialogs().rotate = [](double& a) {
        a = 45;
        return true;
    };
    ASSERT_TRUE(Run(cmd::Rotate));
    EXPECT_GT(calls, 5);
    EXPECT_EQ(last, total);
}

TEST_F(GeometryCommands, SelectAllOnTheBackgroundOnly) {
    CTessaronDoc* doc = WithLayer();
    CImageManager& mgr = doc->GetImageManager();
    EXPECT_FALSE(Enabled(cmd::SelectAll)); // the top layer is active
    mgr.m_nActiveLayer = 0;
    ASSERT_TRUE(Enabled(cmd::SelectAll));
    CQlvLayer* bottom = mgr.GetLayer(0);
    // Hiding the layer does not stop the command from being run; it must answer with a message and
    // leave the region path null.
    bottom->m_bVisible = false;
    {
        MessageRecorder messages;
        Run(cmd::SelectAll);
        ASSERT_EQ(messages.messages.size(), 1);
        EXPECT_EQ(messages.messages[0], GetQString(82).trimmed());
        EXPECT_EQ(bottom->m_pRegionPath, nullptr);
    }
    bottom->m_bVisible = true;
    ASSERT_TRUE(Run(cmd::SelectAll));
    ASSERT_NE(bottom->m_pRegionPath, nullptr);
    // The box reaches the outer edges, 120 and 90, and not the last pixel's indices 119 and 89.
    const LFRECT box = bottom->m_pRegionPath->GetBox();
    EXPECT_DOUBLE_EQ(box.left, 0);
    EXPECT_DOUBLE_EQ(box.top, 0);
    EXPECT_DOUBLE_EQ(box.right, 120);
    EXPECT_DOUBLE_EQ(box.bottom, 90);
}

} // namespace
