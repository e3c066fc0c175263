// Fuzz target: a symbol archive read from arbitrary bytes, then written back.
#include "SblLib.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSblLib lib;
    CSblArchive ar(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    try {
        lib.Serialize(ar);
    } catch (const CSblArchiveException&) {
        return 0;
    }
    CSblArchive out;
    lib.Serialize(out);
    return 0;
}
