// Shared set-up of the layer tool tests: one GUI application (offscreen), an image manager over
// a private pixel store, an undo history with the raster handlers, and a view stand-in that
// maps window = origin + image * zoom and records messages, repaints and cursors.
#pragma once

#include "document/CTessaronDoc.h"
#include "undo/CUndoHistory.h"
#include "undo/CUndoStepRaster.h"
#include "layertools/ViewEditHost.h"
#include "input/ViewInput.h"

#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <vector>

namespace lttest {

// Creates the application on the first call and hands out the same one afterwards, since Qt allows
// one per process. Qt keeps using argc and argv for as long as the application lives, so they are
// static too. The object is never deleted and so is not torn down among the other statics at exit.
inline QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "layertools";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

// The document that the undo handlers get (the handlers here never use it).
inline CTessaronDoc* HandlerDoc() {
    static CTessaronDoc doc;
    return &doc;
}

// The pointers are borrowed and start out null; history has to be set before RecordStep is called.
// Steps go to the real history, so a test can undo what a tool did, while messages, texts and
// cursors are only collected in order.
struct Host : IViewEditHost {
    CImageManager* mgr = nullptr;
    CUndoHistory* history = nullptr;
    double zoom = 1.0;
    QPointF origin;
    int tool = 0;
    bool ftMode = false, cropMode = false;
    CRectBoxFreeTransform tbox, cbox;
    std::vector<int> messages;
    std::vector<QString> texts;
    std::vector<int> cursors;
    int invalidations = 0, canvasChanges = 0, toolResets = 0, cursorRestores = 0;
    // -1 means that SetPanelsEnabled was never called; otherwise the last value as 0 or 1.
    int panelsEnabled = -1;

    // The exact inverse of ImageToWindow, which needs a zoom other than 0. With origin (10, 20)
    // and zoom 2, window (50, 60) is image (20, 20), and 10 + 20 * 2 = 50 and 20 + 20 * 2 = 60
    // lead back.
    QPointF WindowToImage(const QPointF& w) const override { return (w - origin) / zoom; }
    QPointF ImageToWindow(const QPointF& i) const override { return origin + i * zoom; }
    double Zoom() const override { return zoom; }
    void InvalidateWindowRect(const QRect&) override { ++invalidations; }
    void SetCursorId(int id) override { cursors.push_back(id); }
    CImageManager* Manager() override { return mgr; }
    bool RecordStep(int type, const CUndoStepRecord& rec) override { return history->RecordStep(type, rec); }
    int ToolCode() const override { return tool; }
    // Shares its counter with InvalidateWindowRect, so the number tells that something was
    // repainted but not how much.
    void InvalidateAll() override { ++invalidations; }
    void Message(int id) override { messages.push_back(id); }
    void MessageText(const QString& t) override { texts.push_back(t); }
    void CanvasChanged() override { ++canvasChanges; }
    void SetPanelsEnabled(bool e) override { panelsEnabled = e ? 1 : 0; }
    void RestoreToolCursor() override { ++cursorRestores; }
    // Also changes the tool, so code that asks ToolCode() after the reset sees 0.
    void ResetToolButtons() override {
        ++toolResets;
        tool = 0;
    }
    // Handed out by reference, like the crop mode and both boxes: the code under test changes the
    // fields of this host directly.
    bool& FreeTransformMode() override { return ftMode; }
    bool& CropMode() override { return cropMode; }
    CRectBoxFreeTransform& TransformBox() override { return tbox; }
    CRectBoxFreeTransform& CropBox() override { return cbox; }
};

struct UndoTarget : CUndoRasterTarget {
    CImageManager* mgr = nullptr;
    int damaged = 0;
    CImageManager* Manager() override { return mgr; }
    // Only counts; a test that cares about damaged records has to check the number itself.
    void RecordDamaged(int) override { ++damaged; }
};

// The whole content of an image layer: per image its place and the bytes of every channel.
struct LayerState {
    std::vector<PlxRect> rects;
    std::vector<PlxRect> masks;
    // One flat list, image after image and channel after channel, so the order of the images
    // counts in the comparison.
    std::vector<std::vector<uint8_t>> pixels;
    friend bool operator==(const LayerState&, const LayerState&) = default;
};

inline LayerState Capture(const CImageLayer* layer) {
    LayerState s;
    for (const CRasterImage* img : layer->m_rasterImages) {
        s.rects.push_back(img->GetImageRect());
        // Takes the bounds of the mask, not its shape; an image without a mask gives an empty
        // rectangle. A test about the shape has to compare the regions themselves.
        s.masks.push_back(img->m_pMaskRgn ? img->m_pMaskRgn->Bounds() : PlxRect{});
        for (int c = 0; c < img->GetChannelCount(); ++c) {
            std::vector<uint8_t> v(size_t(img->m_nWidth) * size_t(img->m_nHeight));
            // The rectangle is in the image's own pixels and starts at 0, 0 wherever the image
            // lies on the canvas. Place and content are thus compared separately.
            img->GetImgData(c)->GetRawRectData(v.data(), PlxRect{0, 0, img->m_nWidth, img->m_nHeight});
            s.pixels.push_back(std::move(v));
        }
    }
    return s;
}

// A true-colour image whose channel c holds (x * 7 + y * 13 + c * 50 + seed) & 255.
inline CRasterImage* MakeImage(CTmpFile* tmp, int w, int h, int left, int top, unsigned seed) {
    auto* img = new CRasterImage;
    // When Create fails the half-made image is deleted and the caller gets null.
    if (!img->Create(tmp, w, h, CImage::kTrueColor)) {
        delete img;
        return nullptr;
    }
    // Right and bottom are exclusive: 60 x 40 at (30, 20) gives {30, 20, 90, 60}.
    img->SetImageRect(PlxRect{left, top, left + w, top + h});
    // The step of 50 per channel makes swapped channels show up, and the two unequal factors do
    // the same for swapped axes. With seed 9, x = 5, y = 7 and c = 1 give 35 + 91 + 50 + 9 = 185;
    // larger sums wrap at 256.
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[size_t(y) * size_t(w) + size_t(x)] = uint8_t(x * 7 + y * 13 + c * 50 + int(seed));
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
        img->GetImgData(c)->FinishPyramid();
    }
    return img;
}

// The image point is worked out here from the host's present zoom and origin, so these have to be
// set before the event is made. The left button counts as held unless the caller says otherwise,
// also for a release.
inline ViewInputEvent MouseEvent(ViewInputEvent::Type type, QPointF window, const Host& host,
                                 Qt::MouseButtons held = Qt::LeftButton) {
    ViewInputEvent e;
    e.type = type;
    e.window = window;
    e.image = host.WindowToImage(window);
    e.button = type == ViewInputEvent::Type::Move ? Qt::NoButton : Qt::LeftButton;
    e.buttons = held;
    return e;
}

inline ViewInputEvent KeyEvent(int key) {
    ViewInputEvent e;
    e.type = ViewInputEvent::Type::KeyPress;
    e.key = key;
    return e;
}

class LayerToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because Qt GUI services such as the clipboard need an application object.
        App();
        ASSERT_TRUE(dir.isValid());
        mgr.SetTmpFolder(dir.path());
        tmp = mgr.GetTmpFileObJ();
        ASSERT_NE(tmp, nullptr);
        target.mgr = &mgr;
        // The hooks look up history when they are called, not now. It is still null here, so they
        // may run only after the assignment further down.
        CUndoHistory::Hooks hooks;
        hooks.handlerDocument = [] { return HandlerDoc(); };
        hooks.stepsCleared = [this] {
            // When all steps go, the holders are cleared before storage is reclaimed; a single
            // dropped step only reclaims.
            list.ClearHolders();
            list.ReclaimStorage(*history);
        };
        hooks.stepDropped = [this] { list.ReclaimStorage(*history); };
        CUndoFile::Config cfg;
        // Asked from the system because page sizes differ between machines; all three sizes below
        // are whole pages. With pages of 4096 bytes the window is 64 KiB, the growth 256 KiB and
        // the capacity 1 MiB, so a window always fits into one growth step.
        const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
        cfg.windowSize = 16 * page;
        cfg.capacity = 256 * page;
        cfg.growth = 64 * page;
        history = std::make_unique<CUndoHistory>(hooks, cfg);
        // Every raster undo call gets the same target, whatever the call says.
        list.SetTarget([this](const CUndoCall&) { return &target; });
        list.Register(history->Dispatch());
        // The vector steps (pasted shapes) undo through the vector handlers.
        vectorUndo.SetTarget([this](const CUndoCall&) {
            CVectorUndo::Target t;
            t.manager = &mgr;
            return t;
        });
        vectorUndo.Register(history->Dispatch());
        ASSERT_TRUE(history->OpenUndoFile(dir.path()));
        // The host can be connected only now, since history did not exist before.
        host.mgr = &mgr;
        host.history = history.get();
    }

    // Puts the layer straight into the manager and makes it the active one. No undo step is
    // recorded, so Steps() is still 0 when a test starts its own work.
    CImageLayer* AddLayer(CRasterImage* img) {
        auto* layer = new CImageLayer;
        layer->AddRasterImage(img);
        mgr.m_nActiveLayer = mgr.AddLayer(layer);
        return layer;
    }

    // A background of 200 x 150 and a 60 x 40 layer at (30, 20), the latter active.
    CImageLayer* TwoLayers() {
        // The seeds 1 and 9 keep the layers apart where they overlap: at canvas (30, 20) channel 0
        // holds (210 + 260 + 1) & 255 = 215 in the background and 9 in the upper layer.
        AddLayer(MakeImage(tmp, 200, 150, 0, 0, 1));
        mgr.SetCanvasSize(200, 150, 2835);
        return AddLayer(MakeImage(tmp, 60, 40, 30, 20, 9));
    }

    int Steps() const { return history->StepCount(); }

    // Declared first and so destroyed last: the folder is removed only after the manager and the
    // history that were given its path are gone.
    QTemporaryDir dir;
    CImageManager mgr;
    // Obtained from mgr in SetUp and not deleted here.
    CTmpFile* tmp = nullptr;
    UndoTarget target;
    std::unique_ptr<CUndoHistory> history;
    CUndoList list;
    CVectorUndo vectorUndo;
    Host host;
};

} // namespace lttest
