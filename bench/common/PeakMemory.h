// Peak-memory figures of the benchmark programs: the process's resident and peak resident
// memory, and a fresh start of the peak, so that a benchmark reports how far one operation grows
// the memory beyond what was already in use (the open document).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace benchmem {

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 when unknown.
inline double StatusMiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atof(line.c_str() + n + 1) / 1024.0;
    return 0;
}

// Starts a new peak: the peak resident memory becomes the current one. False when the system
// does not offer it (the peak then covers the whole run).
inline bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// Growth of the peak resident memory (MiB) while `run` runs, beyond the resident memory before.
template <class Run>
double PeakGrowthMiB(Run&& run) {
    const double before = StatusMiB("VmRSS:");
    ResetPeak();
    run();
    return StatusMiB("VmHWM:") - before;
}

// The main of a peak-memory benchmark: `--size=N` sets the side of its image (at least 16), the
// other arguments go to Google Benchmark.
inline int RunWithSize(int argc, char** argv, int& size) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size=", 7) == 0)
            size = std::max(16, std::atoi(argv[i] + 7));
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchmem
