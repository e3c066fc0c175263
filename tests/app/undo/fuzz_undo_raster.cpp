// Fuzz target: a raster, layer, canvas or control-point record read back by its handlers,
// whatever bytes it holds, never crashes and never reads outside the record. The first input
// byte picks the handler; the rest is the record. The 32-bit value 0x7E5717D0 in the record
// stands for the id of the document's pixel store, so that seeds can name it.
#include "document/CTessaronDoc.h"
#include "undo/CUndoFile.h"
#include "undo/CUndoStepRaster.h"

#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The document that handlers get (the handlers here never use it).
CTessaronDoc* HandlerDoc() {
    static CTessaronDoc doc;
    return &doc;
}


struct Target : CUndoRasterTarget {
    CImageManager* mgr = nullptr;
    CImageManager* Manager() override { return mgr; }
    void ApplyViewState(const CUndoViewState& s) override {
        mgr->m_nCanvasWidth = s.canvasWidth;
        mgr->m_nCanvasHeight = s.canvasHeight;
    }
};

struct World {
    std::string dir;
    CImageManager mgr;
    CUndoFile file;
    Target target;
    CUndoList list;
    World() : file(Config()) {
        char tmpl[] = "/tmp/tessaron-undo-fuzz-XXXXXX";
        if (const char* d = ::mkdtemp(tmpl))
            dir = d;
        mgr.SetTmpFolder(QString::fromStdString(dir));
        mgr.GetTmpFileObJ(); // the pixel store leaves no name in the folder
        // The undo file stays open; its name and folder go at once, so nothing is left behind
        // when the fuzzer ends without running destructors.
        const std::string path = dir + "/fuzz.lumeritund";
        file.Open(path, nullptr);
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
        target.mgr = &mgr;
        list.SetTarget([this](const CUndoCall&) { return &target; });
    }
    ~World() {
        list.ClearHolders();
        mgr.ClearLayers();
        file.Close();
        if (!dir.empty())
            ::rmdir(dir.c_str());
    }
    static CUndoFile::Config Config() {
        CUndoFile::Config c;
        c.windowSize = 65536;
        c.capacity = 262144;
        c.growth = 262144;
        return c;
    }
    // Two image layers (one with two images) and a vector layer, fresh for every input.
    void Reset() {
        list.ClearHolders();
        mgr.ClearLayers();
        CTmpFile* tmp = mgr.GetTmpFileObJ();
        if (!tmp)
            return;
        for (int l = 0; l < 2; ++l) {
            auto* layer = new CImageLayer;
            for (int k = 0; k <= l; ++k) {
                auto* img = new CRasterImage;
                if (!img->Create(tmp, 40 + 30 * k, 30, CImage::kTrueColor)) {
                    delete img;
                    continue;
                }
                std::vector<uint8_t> v(size_t(img->m_nWidth) * 30, uint8_t(50 * k + 7));
                for (int c = 0; c < img->GetChannelCount(); ++c) {
                    img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, img->m_nWidth, 30});
                    img->GetImgData(c)->FinishPyramid();
                }
                layer->AddRasterImage(img);
                layer->AppendCtrlPoint(PlxPoint{k, k});
            }
            mgr.AddLayer(layer);
        }
        mgr.AddLayer(new CVectorLayer);
        mgr.m_nActiveLayer = 0;
    }
};

World& W() {
    static World w;
    return w;
}

using Handler = void (CUndoList::*)(const CUndoCall&);
const Handler kHandlers[] = {
    &CUndoList::UndoRasterBlocks,
    &CUndoList::RedoRasterBlocks,
    &CUndoList::ReleaseRasterBlocks,
    &CUndoList::UndoRasterLayer,
    &CUndoList::RedoRasterLayer,
    &CUndoList::ReleaseHolders,
    &CUndoList::UndoPaste,
    &CUndoList::RedoPaste,
    &CUndoList::ReleasePastedLayer,
    &CUndoList::UndoMoveLayer,
    &CUndoList::RedoMoveLayer,
    &CUndoList::ShowLayer,
    &CUndoList::HideLayer,
    &CUndoList::UndoControlPoint,
    &CUndoList::RedoControlPoint,
    &CUndoList::UndoControlPointEdit,
    &CUndoList::RedoControlPointEdit,
    &CUndoList::UndoCanvasSize,
    &CUndoList::RedoCanvasSize,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    World& w = W();
    if (!w.file.IsOpen())
        return 0;
    w.Reset();
    CTmpFile* tmp = w.mgr.GetTmpFileObJ();
    if (!tmp)
        return 0;
    const Handler handler = kHandlers[data[0] % (sizeof kHandlers / sizeof kHandlers[0])];
    std::vector<uint8_t> rec(data + 1, data + size);
    const uint32_t id = tmp->Id();
    for (size_t i = 0; i + 4 <= rec.size(); ++i) {
        uint32_t v;
        std::memcpy(&v, &rec[i], 4);
        if (v == 0x7E5717D0u)
            std::memcpy(&rec[i], &id, 4);
    }
    w.file.Seek(0);
    if (!rec.empty() && !w.file.Write(rec.data(), static_cast<uint32_t>(rec.size())))
        return 0;
    w.file.Seek(0);
    w.file.SetReadLimit(static_cast<uint32_t>(rec.size()));
    CUndoCall call;
    call.doc = HandlerDoc();
    call.file = &w.file;
    call.type = 38;
    call.recordPos = 0;
    call.recordEnd = static_cast<uint32_t>(rec.size());
    (w.list.*handler)(call);
    // Undo then redo of the same record, as the history would run them.
    w.file.Seek(0);
    (w.list.*handler)(call);
    w.file.ClearReadLimit();
    return 0;
}
