// Fuzz target: the shapefile import. The input is split into a .shp and a .shx file (the first
// two bytes give the length of the .shp part) that are imported read-only from a private folder:
// an import either makes one whole layer or nothing, and never crashes.
#include "VecFilesTestSupport.h"

#include "QlvLayer.h"
#include "vectorfiles/ShapeFileIO.h"
#include "VectorBody.h"


#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static const std::string& Folder() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/tessaron-shp-fuzz-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        return std::string(d ? d : "");
    }();
    return dir;
}

static bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vftest::EnsureApp();
    if (size < 2 || size > (1u << 20) || Folder().empty())
        return 0;
    size_t shpSize = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (shpSize > size)
        shpSize = size;
    const std::string base = Folder() + "/in";
    if (!WriteFile(base + ".shp", data, shpSize) || !WriteFile(base + ".shx", data + shpSize, size - shpSize))
        return 0;
    shpio::ImportResult r = shpio::Import(QString::fromStdString(base + ".shp"), shpio::PathStyle{});
    if ((r.result == 1) != (r.layer != nullptr))
        std::abort();
    if (r.layer && !r.layer->m_pShapeList)
        std::abort();
    return 0;
}
