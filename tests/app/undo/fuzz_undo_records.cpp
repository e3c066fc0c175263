// Fuzz target: whatever the undo file holds at a record's position, the record readers (the
// view state, the raster image record with its block tables) never read outside the record,
// never allocate more than the record can describe and never crash. The bytes are read the
// way a canvas-size record is laid out: view state, resample flag, the image when the flag is
// 1, view state; then as the record of each vector step. The 32-bit value 0x7E5717D0 stands for
// the id of the pixel store.
#include "undo/CUndoFile.h"
#include "undo/CUndoHistoryViewState.h"
#include "undo/CUndoStepRaster.h"
#include "undo/CUndoStepRecord.h"
#include "undo/VectorUndoSteps.h"

#include "RasterImage.h"
#include "TmpFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct FuzzFile {
    std::string dir;
    std::unique_ptr<CUndoFile> file;
    CTmpFile tmp;
    FuzzFile() {
        CUndoFile::Config c;
        c.windowSize = 16384;
        c.capacity = 65536;
        c.growth = 65536;
        file = std::make_unique<CUndoFile>(c);
        char tmpl[] = "/tmp/tessaron-undo-fuzz-XXXXXX";
        if (const char* d = ::mkdtemp(tmpl)) {
            dir = d;
            tmp.Open(QString::fromStdString(dir));
            // The file stays open; its name and folder go at once, so nothing is left behind
            // when the fuzzer ends without running destructors.
            const std::string path = dir + "/fuzz.lumeritund";
            file->Open(path, nullptr);
            ::unlink(path.c_str());
            ::rmdir(dir.c_str());
        }
    }
    ~FuzzFile() {
        file->Close();
        if (!dir.empty())
            ::rmdir(dir.c_str());
    }
};

FuzzFile& F() {
    static FuzzFile f;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    FuzzFile& w = F();
    CUndoFile& f = *w.file;
    if (!f.IsOpen() || !w.tmp.IsOpen())
        return 0;
    std::vector<uint8_t> rec(data, data + size);
    const uint32_t id = w.tmp.Id();
    for (size_t i = 0; i + 4 <= rec.size(); ++i) {
        uint32_t v;
        std::memcpy(&v, &rec[i], 4);
        if (v == 0x7E5717D0u)
            std::memcpy(&rec[i], &id, 4);
    }
    f.Seek(0);
    if (!rec.empty() && !f.Write(rec.data(), static_cast<uint32_t>(rec.size())))
        return 0;
    f.Seek(0);
    f.SetReadLimit(static_cast<uint32_t>(rec.size()));
    CUndoStepReader rd(f);
    CUndoViewState state;
    int32_t resample = 0;
    if (ReadViewState(rd, state) && rd.I32(resample)) {
        bool ok = true;
        if (resample == 1) {
            CRasterImage img;
            ok = CUndoList::LoadRasterImage(rd, img);
        }
        if (ok)
            ReadViewState(rd, state);
    }
    // The same bytes as the record of every vector step type (texts, fonts, counted and fixed
    // UTF-16 text fields included).
    for (int type = 0; type <= 37; ++type) {
        f.Seek(0);
        f.SetReadLimit(static_cast<uint32_t>(rec.size()));
        CUndoStepReader vrd(f);
        VectorStep step;
        ReadVectorStep(type, vrd, step);
    }
    f.ClearReadLimit();
    return 0;
}
