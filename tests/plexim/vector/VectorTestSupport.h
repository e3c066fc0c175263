// Helpers shared by the vector model tests.
#pragma once

#include "CBezierVector.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <vector>

// A QGuiApplication on the offscreen platform, made once for the whole test program, so that
// fonts can be measured and QImage painting has its font database.
inline void EnsureGuiApp() {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char arg0[] = "plexim_vector_test";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

inline LFPOINT P(double x, double y) { return LFPOINT{x, y}; }

// A path of corner anchors.
inline CBezierVector* MakePolyPath(const std::vector<LFPOINT>& pts, bool closed = false, int fill = kFillNone) {
    auto* v = new CBezierVector(0, 75, fill, 0, 0xFFFFFF, nullptr);
    for (const LFPOINT& p : pts) v->AddTail(new CBezierPoint(p, p, p, 0, 0, 0, 0));
    v->m_bClosed = closed;
    v->SetEdit(false);
    v->UpdateBorderBox();
    v->UpdateAnCtrlBox();
    return v;
}

inline bool IsFinitePoint(const LFPOINT& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool IsFiniteRect(const LFRECT& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}
