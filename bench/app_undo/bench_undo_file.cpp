// Cost of the undo file's part in undoing and redoing a whole-image raster edit: the record of
// such an edit is two block tables per channel. For a 20000 x 20000 RGB image held in 64 x 64
// blocks that is 3 x 2 tables of 97,657 entries (about 4.7 MB); recording it, undoing and
// redoing it must stay far below the 10 ms that the whole undo or redo may take.
#include "document/CTessaronDoc.h"
#include "undo/CUndoHistory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The document that handlers get (the handlers here never use it).
CTessaronDoc* HandlerDoc() {
    static CTessaronDoc doc;
    return &doc;
}


struct Folder {
    std::string path;
    Folder() {
        char tmpl[] = "/tmp/tessaron-undo-bench-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

constexpr int kChannels = 3;
constexpr uint32_t BlocksPerChannel(uint32_t side, uint32_t block) {
    return ((side + block - 1) / block) * ((side + block - 1) / block);
}

CUndoStepRecord WholeImageRecord(uint32_t blocks) {
    CUndoStepRecord r;
    r.PutI32(0);         // layer index
    r.PutI32(kChannels); // channels
    for (int table = 0; table < 2 * kChannels; ++table) {
        r.PutU32(blocks);
        for (uint32_t i = 0; i < blocks; ++i)
            r.PutI32(static_cast<int32_t>(i));
        for (uint32_t i = 0; i < blocks; ++i)
            r.PutU32(i * 4096u + static_cast<uint32_t>(table));
    }
    return r;
}

// Reads the record as the raster-edit handlers do: every table into buffers of its own size.
void ReadTables(const CUndoCall& call) {
    CUndoStepReader rd(*call.file);
    int32_t index, channels;
    if (!rd.I32(index) || !rd.I32(channels))
        return;
    std::vector<int32_t> numbers;
    std::vector<uint32_t> addresses;
    for (int t = 0; t < 2 * channels; ++t) {
        uint32_t n;
        if (!rd.Count(n, 8))
            return;
        numbers.resize(n);
        addresses.resize(n);
        rd.Bytes(numbers.data(), n * 4u);
        rd.Bytes(addresses.data(), n * 4u);
    }
    benchmark::DoNotOptimize(addresses.data());
}

std::unique_ptr<CUndoHistory> MakeHistory(const Folder& folder) {
    CUndoHistory::Hooks hooks;
    hooks.handlerDocument = [] { return HandlerDoc(); };
    auto h = std::make_unique<CUndoHistory>(hooks);
    for (UndoRole role : {UndoRole::Undo, UndoRole::Redo, UndoRole::Release})
        h->Dispatch().SetHandler(kUndoFamilyRasterBlocks, role, ReadTables);
    h->OpenUndoFile(QString::fromStdString(folder.path));
    return h;
}

void BM_RecordWholeImageEdit(benchmark::State& state) {
    Folder folder;
    auto h = MakeHistory(folder);
    const CUndoStepRecord rec =
        WholeImageRecord(BlocksPerChannel(20000, static_cast<uint32_t>(state.range(0))));
    for (auto _ : state) {
        h->RecordStep(47, rec);
        state.PauseTiming();
        h->Undo(); // the next record overwrites this one, so the file does not grow
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rec.Size()));
}
BENCHMARK(BM_RecordWholeImageEdit)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_UndoRedoWholeImageEdit(benchmark::State& state) {
    Folder folder;
    auto h = MakeHistory(folder);
    const CUndoStepRecord rec =
        WholeImageRecord(BlocksPerChannel(20000, static_cast<uint32_t>(state.range(0))));
    h->RecordStep(47, rec);
    for (auto _ : state) {
        h->Undo();
        h->Redo();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * static_cast<int64_t>(rec.Size()));
}
BENCHMARK(BM_UndoRedoWholeImageEdit)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
