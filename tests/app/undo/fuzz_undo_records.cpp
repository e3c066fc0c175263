// Fuzz target: whatever the undo file holds at a record's position, reading it back as a
// view-state record followed by a block table never reads outside the record or crashes.
#include "CUndoFile.h"
#include "CUndoHistoryViewState.h"
#include "CUndoStepRecord.h"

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
    FuzzFile() {
        CUndoFile::Config c;
        c.windowSize = 16384;
        c.capacity = 65536;
        c.growth = 65536;
        file = std::make_unique<CUndoFile>(c);
        char tmpl[] = "/tmp/tessaron-undo-fuzz-XXXXXX";
        if (const char* d = ::mkdtemp(tmpl)) {
            dir = d;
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

CUndoFile& File() {
    static FuzzFile f;
    return *f.file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    CUndoFile& f = File();
    if (!f.IsOpen())
        return 0;
    f.Seek(0);
    if (size > 0 && !f.Write(data, static_cast<uint32_t>(size)))
        return 0;
    f.Seek(0);
    f.SetReadLimit(static_cast<uint32_t>(size));
    CUndoStepReader rd(f);
    CUndoViewState state;
    if (ReadViewState(rd, state)) {
        // A block table: n, n block numbers, n block addresses.
        uint32_t n = 0;
        if (rd.Count(n, 8)) {
            std::vector<int32_t> numbers(n);
            std::vector<uint32_t> addresses(n);
            for (uint32_t i = 0; i < n && rd.Ok(); ++i)
                rd.I32(numbers[i]);
            for (uint32_t i = 0; i < n && rd.Ok(); ++i)
                rd.U32(addresses[i]);
        }
    }
    f.ClearReadLimit();
    return 0;
}
