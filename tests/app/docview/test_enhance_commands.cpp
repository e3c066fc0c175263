// The Enhancement menu driven through the real main window offscreen: every command on a whole
// image and inside a rectangular and an elliptical selection, then Edit > Undo and Redo; the
// enabling table; Esc; odd rasters and selections.
#include "DocviewTestEnv.h"

#include "document/CEnhanceCommand.h"
#include "CEnhanceDialogs.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "EnhanceEngine.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "PlximTypes.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "common/StringTable.h"
#include "TmpFile.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <cmath>
#include <memory>

using namespace dvtest;

namespace {

using Bands = std::vector<std::vector<uint8_t>>;

// EnablingTable expects exactly nine messages, one for each id here, so adding or removing an id
// means changing that count too.
const int kIds[] = {cmd::Sharpen,      cmd::HueSaturation, cmd::EdgeEnhance, cmd::CurveStretch, cmd::LinearStretch,
                    cmd::LogStretch,   cmd::Negative,      cmd::Equalize,    cmd::Adaptive};

// Reads each channel in full, row after row without padding, so pixel (x, y) sits at y * width +
// x. The bytes are copies: a later command cannot alter a result already taken, which is what lets
// the tests compare before and after.
Bands Channels(CRasterImage* img) {
    Bands out;
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        std::vector<uint8_t> b(size_t(img->m_nWidth) * size_t(img->m_nHeight));
        img->GetImgData(c)->GetRawRectData(b.data(), PlxRect{0, 0, img->m_nWidth, img->m_nHeight});
        out.push_back(std::move(b));
    }
    return out;
}

// The selection polygon every layer reports while a test sets one (canvas pixels).
std::vector<LFPOINT>& Selection() {
    // One vector shared by Select() and the point hook. It is returned by reference, so what
    // Select() writes is what the hook reports next.
    static std::vector<LFPOINT> pts;
    return pts;
}

// The corners run round the rectangle and the first one is not repeated at the end; the polygon
// closes by itself.
std::vector<LFPOINT> RectPoints(double l, double t, double r, double b) { return {{l, t}, {r, t}, {r, b}, {l, b}}; }

// 72 vertices at steps of 5 degrees: i = 18 gives a quarter turn, the point (cx, cy + ry), and the
// last one, i = 71, stops at 355 degrees so that the first is not doubled.
std::vector<LFPOINT> EllipsePoints(double cx, double cy, double rx, double ry) {
    std::vector<LFPOINT> v;
    for (int i = 0; i < 72; ++i) {
        const double a = i * 3.14159265358979323846 / 36.0;
        v.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return v;
}

// The parameters the dialogs are given before OK in these tests.
int AcceptWithParameters(CEnhanceDialog& d) {
    // The hook gets every enhancement dialog through the base type, so each cast picks out one
    // kind and the others fall through. A dialog of another kind is accepted with the values it
    // opened with.
    if (auto* s = dynamic_cast<CSharpenDlg*>(&d)) s->StrengthBar()->setValue(230);
    if (auto* e = dynamic_cast<CEdgeEnhanceDlg*>(&d)) e->SetKind(kEdgeKirsch);
    if (auto* h = dynamic_cast<CHueSaturationDlg*>(&d)) h->SetValues(-75, 40, 15);
    if (auto* c = dynamic_cast<CCurveStretchDlg*>(&d)) {
        // Two drags, each as press, move, release: one from (255, 250) to (240, 140), one from
        // (60, 60) to (60, 110). They bend the curve away from the identity, which would leave the
        // pixels as they were and fail the check that the image changed.
        c->Logic().Press(255, 250);
        c->Logic().Move(240, 140);
        c->Logic().Release(240, 140);
        c->Logic().Press(60, 60);
        c->Logic().Move(60, 110);
        c->Logic().Release(60, 110);
    }
    // The answer is taken from the dialog's own result after OnOK(), so a dialog that refuses its
    // values comes back as IDCANCEL and not as a false success.
    d.OnOK();
    return d.result() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Replaces two static hooks, the one that turns a region path into points and the one that runs a
// dialog. Both outlive a test, so SetUp saves the old ones and TearDown puts them back.
class EnhanceCommands : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        m_oldPoints = CQlvLayer::s_pathPoints;
        // Ignores the path it is given and answers with the shared polygon, whichever layer asks.
        // The return value is the number of points.
        CQlvLayer::s_pathPoints = [](const CBezierVector*, std::vector<LFPOINT>& pts) {
            pts = Selection();
            return int(pts.size());
        };
        m_oldHook = CEnhanceDialog::SetExecHook(AcceptWithParameters);
    }
    void TearDown() override {
        // Also undoes the hooks that single tests install over AcceptWithParameters, some of which
        // capture local variables of the test by reference and must not be called after it.
        CEnhanceDialog::SetExecHook(std::move(m_oldHook));
        CQlvLayer::s_pathPoints = m_oldPoints;
        Selection().clear();
        ProgramTest::TearDown();
    }
    // Opens a patterned image of w × h with the given bands.
    CTessaronDoc* OpenPattern(int w, int h, int bands) {
        const QString dir = NewFolder();
        const QString path = dir + QStringLiteral("/img%1.tif").arg(bands);
        // EXPECT rather than ASSERT, because a fatal assertion can stand only in a function
        // returning void. The callers check the returned document instead.
        EXPECT_TRUE(WriteGdal(path, "GTiff", w, h, bands, Pattern(w, h, bands)));
        return app->OpenDocumentFile(path);
    }
    static CImageLayer* Layer(CTessaronDoc* doc) { return doc->GetImageManager().GetActiveImageLayer(); }
    // Sets the polygon first, then the path of the layer that is active now; an empty polygon
    // gives a null path, which stands for the whole image. Other layers keep the path they had, so
    // change the active layer before calling this.
    static void Select(CTessaronDoc* doc, std::vector<LFPOINT> pts) {
        Selection() = std::move(pts);
        // Any non-null path: the test's point hook answers for it.
        Layer(doc)->m_pRegionPath = Selection().empty() ? nullptr : reinterpret_cast<CBezierVector*>(&Selection());
    }
    // True says that the command ran, not that it changed anything: a cancelled dialog gives true
    // as well. The tests therefore look at the history position and the pixels too.
    bool Run(int id) { return frame->Commands()->Execute(id); }
    bool Enabled(int id) { return frame->Commands()->QueryState(id).m_enabled; }

    CMainFrame* frame = nullptr;
    std::function<int(const CBezierVector*, std::vector<LFPOINT>&)> m_oldPoints;
    CEnhanceDialog::ExecHook m_oldHook;
};

} // namespace

TEST_F(EnhanceCommands, EveryCommandOnWholeImageAndSelectionsUndoesAndRedoesExactly) {
    frame = Start();
    CTessaronDoc* doc = OpenPattern(150, 300, 3);
    ASSERT_TRUE(doc);
    MessageRecorder messages;
    // Nine commands by three areas, 27 cases on one document. Assertions inside are fatal because
    // each case relies on the one before having put the image back.
    for (int id : kIds)
        for (const char* where : {"whole", "rect", "ellipse"}) {
            const std::string label = std::to_string(id) + " " + where;
            if (std::string(where) == "rect")
                Select(doc, RectPoints(20, 30, 130, 290));
            else if (std::string(where) == "ellipse")
                Select(doc, EllipsePoints(70, 150, 95, 100)); // reaches past the left and right edges
            else
                Select(doc, {});
            CRasterImage* img = Layer(doc)->GetRasterImage(0);
            // Taken after the selection is set and before the command, so the difference from the
            // later copy is the command's work alone.
            const Bands before = Channels(img);
            const int pos = doc->HistoryPosition();
            ASSERT_TRUE(Enabled(id)) << label;
            ASSERT_TRUE(Run(id)) << label;
            const Bands after = Channels(img);
            ASSERT_EQ(doc->HistoryPosition(), pos + 1) << label;
            ASSERT_NE(after, before) << label;
            if (!Selection().empty()) {
                // Builds the region again from the same polygon and uses it as the judge of what
                // lies outside. Those pixels must keep their exact bytes in all channels, up to
                // the very edge of the selection.
                const CPixelRegion rgn = CPixelRegion::FromPolygon(Selection().data(), int(Selection().size()));
                for (size_t c = 0; c < after.size(); ++c)
                    for (int y = 0; y < img->m_nHeight; ++y)
                        for (int x = 0; x < img->m_nWidth; ++x)
                            if (!rgn.Contains(x, y)) {
                                ASSERT_EQ(after[c][size_t(y * img->m_nWidth + x)],
                                          before[c][size_t(y * img->m_nWidth + x)])
                                    << label << " at " << x << "," << y;
                            }
            }
            ASSERT_TRUE(Run(cmd::EditUndo)) << label;
            ASSERT_EQ(Channels(img), before) << label;
            ASSERT_TRUE(Run(cmd::EditRedo)) << label;
            // Redo must give the same bytes as the first run, not just a similar picture.
            ASSERT_EQ(Channels(img), after) << label;
            ASSERT_TRUE(Run(cmd::EditUndo)) << label; // the next case starts from the original again
        }
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
    Select(doc, {});
}

TEST_F(EnhanceCommands, ResultsEqualTheEngineOnTheSamePixels) {
    frame = Start();
    CTessaronDoc* doc = OpenPattern(64, 48, 3);
    ASSERT_TRUE(doc);
    Select(doc, EllipsePoints(30, 20, 25, 30));
    CRasterImage* img = Layer(doc)->GetRasterImage(0);
    // Cloned before the command runs, so the engine called directly below starts from the same
    // untouched pixels.
    std::unique_ptr<CRasterImage> copy(img->Clone());
    ASSERT_TRUE(Run(cmd::Equalize));
    EnhanceArea area;
    // The ellipse spans y from -10 to 50 on an image 48 rows high, so the area has to be cut at
    // the top and the bottom.
    ASSERT_TRUE(CEnhanceEngine::AreaOf(*Layer(doc), *copy, &area));
    EnhanceJob job;
    job.kind = EnhanceKind::Equalize;
    // The tables are an argument and so are computed before Run() starts writing: they rest on the
    // unchanged pixels of the copy.
    ASSERT_EQ(CEnhanceEngine::Run(job, *copy, area, CEnhanceEngine::PointTables(job, *copy, area)),
              CEnhanceEngine::Result::Done);
    EXPECT_EQ(Channels(img), Channels(copy.get()));
    Select(doc, {});
}

TEST_F(EnhanceCommands, EnablingTable) {
    frame = Start();
    for (int id : kIds) EXPECT_FALSE(Enabled(id)) << "no document " << id;
    CTessaronDoc* doc = OpenPattern(40, 30, 3);
    ASSERT_TRUE(doc);
    for (int id : kIds) EXPECT_TRUE(Enabled(id)) << id;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = Layer(doc);
    // Each state below is switched on, checked and switched off again, so that a disabled command
    // can have one cause only. The recorder is made here, so the final count also covers a stray
    // message from these checks.
    MessageRecorder messages;
    // Hidden active layer.
    layer->m_bVisible = false;
    for (int id : kIds) EXPECT_FALSE(Enabled(id)) << "hidden " << id;
    layer->m_bVisible = true;
    // Free-transform and crop modes of the view.
    CTessaronView* view = frame->ActiveView();
    ASSERT_TRUE(view);
    view->m_bFreeTransform = true;
    for (int id : kIds) EXPECT_FALSE(Enabled(id)) << "transform " << id;
    view->m_bFreeTransform = false;
    view->m_bCropMode = true;
    for (int id : kIds) EXPECT_FALSE(Enabled(id)) << "crop " << id;
    view->m_bCropMode = false;
    // A false-colour image.
    CRasterImage* img = layer->GetRasterImage(0);
    img->m_nColorKind = CImage::kFalseColor;
    for (int id : kIds) EXPECT_FALSE(Enabled(id)) << "false colour " << id;
    img->m_nColorKind = CImage::kTrueColor;
    // A vector layer active.
    const int imageIndex = mgr.m_nActiveLayer;
    // AddLayer() returns the index of the new layer. The index of the image layer was kept above,
    // so that the last check can return to it.
    mgr.m_nActiveLayer = mgr.AddLayer(new CVectorLayer);
    for (int id : kIds) EXPECT_FALSE(Enabled(id)) << "vector " << id;
    // An image layer without raster: enabled, and running says so without changing anything.
    mgr.m_nActiveLayer = mgr.AddLayer(new CImageLayer);
    for (int id : kIds) {
        EXPECT_TRUE(Enabled(id)) << id;
        const int pos = doc->HistoryPosition();
        Run(id);
        EXPECT_EQ(doc->HistoryPosition(), pos);
    }
    // One message for each of the nine commands.
    EXPECT_EQ(messages.messages.size(), 9);
    for (const QString& m : messages.messages) EXPECT_EQ(m, GetQString(81).trimmed());
    mgr.m_nActiveLayer = imageIndex;
    for (int id : kIds) EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(EnhanceCommands, EscapeLeavesTheImageAsItWas) {
    frame = Start();
    CTessaronDoc* doc = OpenPattern(300, 900, 3);
    ASSERT_TRUE(doc);
    CRasterImage* img = Layer(doc)->GetRasterImage(0);
    const Bands before = Channels(img);
    const int pos = doc->HistoryPosition();
    for (int id : {cmd::Negative, cmd::Sharpen}) {
        // Posted, not sent: the key waits in the queue until the command itself handles events
        // while it works. It has to be posted before Run(), which returns when the command is
        // over; the queue owns and deletes the event.
        QCoreApplication::postEvent(frame, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        Run(id);
        EXPECT_EQ(Channels(img), before) << id;
        EXPECT_EQ(doc->HistoryPosition(), pos) << id;
    }
    // Without Esc the same command runs.
    ASSERT_TRUE(Run(cmd::Negative));
    // Shows that the unchanged pixels above were the effect of Esc and not of a command that does
    // nothing here.
    EXPECT_NE(Channels(img), before);
}

TEST_F(EnhanceCommands, OddRastersAndSelections) {
    frame = Start();
    CTessaronDoc* doc = OpenPattern(50, 40, 3);
    ASSERT_TRUE(doc);
    MessageRecorder messages;
    CImageManager& mgr = doc->GetImageManager();
    // Rasters of 1, 2 and 4 bands, and one of 1 × 1, as the active layer.
    for (auto [n, w, h] : {std::tuple{1, 33, 21}, std::tuple{2, 20, 30}, std::tuple{4, 25, 25}, std::tuple{3, 1, 1}}) {
        auto* img = new CRasterImage;
        ASSERT_TRUE(img->NewAndInitImgData(mgr.GetTmpFileObJ(), w, h, n));
        // The rasters of 1, 2 and 4 bands are all marked grey; the 1 × 1 raster has three bands
        // and is true colour.
        img->m_nColorKind = n == 3 ? CImage::kTrueColor : CImage::kGrey;
        img->SetImageRect(PlxRect{0, 0, w, h});
        for (int c = 0; c < n; ++c) {
            const std::vector<uint8_t> p = Pattern(w, h, n);
            // Pattern() gives the bands one after another, so band c begins at c * w * h: with 25
            // × 25 pixels, band 2 begins at byte 1250.
            img->GetImgData(c)->Write(p.data() + size_t(c) * size_t(w) * size_t(h), PlxRect{0, 0, w, h});
            img->GetImgData(c)->FinishPyramid();
        }
        auto* layer = new CImageLayer;
        layer->AddRasterImage(img);
        mgr.m_nActiveLayer = mgr.AddLayer(layer);
        for (int id : kIds) {
            for (bool selected : {false, true}) {
                Select(doc, selected ? RectPoints(0, 0, 1, 1) : std::vector<LFPOINT>{}); // one pixel
                const Bands before = Channels(img);
                const int pos = doc->HistoryPosition();
                ASSERT_TRUE(Run(id)) << n << " bands, command " << id;
                // A step is recorded even where a single pixel is worked on, whether or not its
                // value comes out different.
                EXPECT_EQ(doc->HistoryPosition(), pos + 1) << n << " " << id;
                if (selected || (w == 1 && h == 1)) {
                    // The one pixel that may change is the first byte of each channel, so the
                    // comparison begins at the second. For the 1 × 1 raster that range is empty
                    // and the check passes.
                    for (size_t c = 0; c < before.size(); ++c)
                        EXPECT_TRUE(std::equal(before[c].begin() + 1, before[c].end(), Channels(img)[c].begin() + 1));
                }
                ASSERT_TRUE(Run(cmd::EditUndo));
                EXPECT_TRUE(Channels(img) == before) << n << " bands, command " << id << (selected ? " selected" : "");
            }
        }
    }
    // A selection outside the image: no change, no step, no message.
    Select(doc, RectPoints(500, 500, 600, 600));
    // The active layer is still the last one added, the raster of 1 × 1.
    CRasterImage* img = Layer(doc)->GetRasterImage(0);
    const Bands before = Channels(img);
    for (int id : kIds) {
        const int pos = doc->HistoryPosition();
        Run(id);
        EXPECT_EQ(doc->HistoryPosition(), pos) << id;
    }
    EXPECT_EQ(Channels(img), before);
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
    Select(doc, {});
}

TEST_F(EnhanceCommands, DialogPreviewShowsTheBandsInCanvasOrder) {
    frame = Start();
    // The size of the preview frame's fitted area: the preview is the image at scale 1.
    CTessaronDoc* doc = OpenPattern(220, 165, 3);
    ASSERT_TRUE(doc);
    // Takes the place of AcceptWithParameters for this test: it looks at the preview while the
    // dialog is alive and then answers as Cancel would.
    CEnhanceDialog::ExecHook inspect = [doc](CEnhanceDialog& d) {
        const QImage& img = d.PreviewImage();
        EXPECT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), d.Preview().Width());
        EXPECT_EQ(img.width(), 220);
        // The identity curve: the preview shows each pixel's colour as the canvas does.
        for (int y = 0; y < img.height(); y += 7)
            for (int x = 0; x < img.width(); x += 5)
                EXPECT_EQ(img.pixel(x, y), Layer(doc)->GetRasterImage(0)->PixelAt(x, y)) << x << "," << y;
        // Checks one pixel against the pattern itself; the loop above compares the preview with
        // the raster alone and would miss an error common to both.
        EXPECT_EQ(img.pixel(10, 7), PatternColor(10, 7));
        return IDCANCEL;
    };
    CEnhanceDialog::SetExecHook(inspect);
    const int pos = doc->HistoryPosition();
    EXPECT_TRUE(Run(cmd::CurveStretch));
    EXPECT_EQ(doc->HistoryPosition(), pos); // Cancel records nothing
}

TEST_F(EnhanceCommands, HueTurnsTheColoursTheCanvasShows) {
    frame = Start();
    CTessaronDoc* doc = OpenPattern(8, 8, 3);
    ASSERT_TRUE(doc);
    CRasterImage* img = Layer(doc)->GetRasterImage(0);
    // Pure red as the canvas shows it, then +60 degrees of hue: yellow, as in any paint program.
    const std::vector<uint8_t> zero(64, 0), full(64, 255);
    // Channel 0 is blue, 1 green and 2 red: filling channel 2 alone gives 0xFFFF0000, opaque red,
    // as the assertion below confirms. A hue change that took channel 0 for red would turn the
    // wrong colour.
    img->GetImgData(0)->Write(zero.data(), PlxRect{0, 0, 8, 8});
    img->GetImgData(1)->Write(zero.data(), PlxRect{0, 0, 8, 8});
    img->GetImgData(2)->Write(full.data(), PlxRect{0, 0, 8, 8});
    ASSERT_EQ(img->PixelAt(3, 3), 0xFFFF0000u);
    CEnhanceDialog::SetExecHook([](CEnhanceDialog& d) {
        // The static cast holds because HueSaturation is the one command this test runs.
        static_cast<CHueSaturationDlg&>(d).SetValues(60, 0, 0);
        // The preview shows what OK will apply.
        EXPECT_EQ(d.PreviewImage().pixel(5, 5), 0xFFFFFF00u);
        d.OnOK();
        return IDOK;
    });
    ASSERT_TRUE(Run(cmd::HueSaturation));
    EXPECT_EQ(img->PixelAt(3, 3), 0xFFFFFF00u);
}

TEST_F(EnhanceCommands, DialogWithoutPreviewClosesWithAMessage) {
    frame = Start();
    CTessaronDoc* doc = OpenPattern(20, 20, 3);
    ASSERT_TRUE(doc);
    CImageManager& mgr = doc->GetImageManager();
    // A raster without pixels: nothing to preview, nothing to apply.
    auto* empty = new CRasterImage;
    auto* layer = new CImageLayer;
    layer->AddRasterImage(empty);
    mgr.m_nActiveLayer = mgr.AddLayer(layer);
    bool shown = false;
    CEnhanceDialog::SetExecHook([&](CEnhanceDialog&) {
        shown = true;
        return IDOK;
    });
    MessageRecorder messages;
    // The four commands that open a dialog. The message must come before the dialog is run, so the
    // hook above must stay uncalled.
    for (int id : {cmd::Sharpen, cmd::HueSaturation, cmd::EdgeEnhance, cmd::CurveStretch}) {
        const int pos = doc->HistoryPosition();
        EXPECT_TRUE(Run(id));
        EXPECT_EQ(doc->HistoryPosition(), pos) << id;
    }
    EXPECT_FALSE(shown);
    ASSERT_EQ(messages.messages.size(), 4);
    for (const QString& m : messages.messages) EXPECT_EQ(m, GetQString(81).trimmed());
}
