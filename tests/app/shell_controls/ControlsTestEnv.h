// One QApplication for the custom-control tests (offscreen), never destroyed.
#pragma once

#include <QApplication>

namespace controlstest {

inline QApplication& App() {
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "test_shell_controls";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace controlstest
