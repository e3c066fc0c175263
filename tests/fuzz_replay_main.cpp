// Replay driver for fuzz targets when libFuzzer is not available (non-clang builds).
// Feeds every file named on the command line (or found in a named folder) to the target,
// then a bounded, deterministic set of variations of each: every truncated prefix of the
// first 4 KiB and single-byte changes at a spread of offsets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void runOne(const std::vector<uint8_t>& in) {
    // Copy into an exact-size buffer so that over-reads are caught by the sanitizers.
    std::vector<uint8_t> buf(in);
    LLVMFuzzerTestOneInput(buf.empty() ? nullptr : buf.data(), buf.size());
}

static void replay(const std::vector<uint8_t>& seed) {
    runOne(seed);
    const size_t cap = seed.size() < 4096 ? seed.size() : 4096;
    for (size_t n = 0; n < cap; ++n)
        runOne(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)));
    const uint8_t values[] = {0x00, 0xff, 0x7f, 0x80, 0x01};
    const size_t step = seed.size() / 512 + 1;
    for (size_t i = 0; i < seed.size(); i += step)
        for (uint8_t v : values) {
            std::vector<uint8_t> m(seed);
            m[i] = v;
            runOne(m);
        }
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> paths;
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& e : fs::directory_iterator(argv[i], ec))
                if (e.is_regular_file()) paths.push_back(e.path());
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const auto& p : paths) {
            std::ifstream f(p, std::ios::binary);
            if (!f) continue;
            std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            replay(data);
            ++files;
        }
    }
    runOne({});
    std::printf("replayed %d seed file(s)\n", files);
    return 0;
}
