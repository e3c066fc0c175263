// Set-up shared by the benchmark programs that run the program's windows offscreen.
#pragma once

#include "TmpFile.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>

namespace benchapp {

// The program's application object, made once on the offscreen platform (unless another
// platform is asked for in QT_QPA_PLATFORM).
inline void EnsureOffscreenApp(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// Blocks of the pixel store that hold storage now.
inline int AllocatedBlocks(const CTmpFile* tmp) {
    int n = 0;
    for (uint32_t s = 0; s < uint32_t(tmp->SlotCount()); ++s) n += tmp->IsAllocated(s) ? 1 : 0;
    return n;
}

} // namespace benchapp
