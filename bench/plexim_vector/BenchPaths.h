// The benchmarks' vector layer content: paths of smooth and corner anchors scattered over a
// square canvas, half of them closed and filled, the same for a given count and seed.
#pragma once

#include "CBezierVector.h"
#include "CShapeList.h"

#include <random>

inline CShapeList* MakeBenchPaths(int paths, int anchors, int canvas, unsigned seed = 7) {
    auto* l = new CShapeList;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, canvas - 400), step(-40, 40), handle(-15, 15);
    for (int i = 0; i < paths; ++i) {
        auto* v = new CBezierVector(i % 3 == 0 ? 1 : 0, 75 + (i % 4) * 75, i % 2 ? 0 : kFillNone,
                                    static_cast<COLORREF>(rng()) & 0xFFFFFF, static_cast<COLORREF>(rng()) & 0xFFFFFF,
                                    nullptr);
        double x = pos(rng), y = pos(rng);
        for (int k = 0; k < anchors; ++k) {
            x += step(rng) + 10;
            y += step(rng);
            LFPOINT a{x, y};
            if (k % 2) {
                double hx = handle(rng), hy = handle(rng);
                v->AddTail(new CBezierPoint(a, LFPOINT{x + hx, y + hy}, LFPOINT{x - hx, y - hy}, 1, 0, 0, 0));
            } else {
                v->AddTail(new CBezierPoint(a, a, a, 0, 0, 0, 0));
            }
        }
        v->m_bClosed = i % 2;
        v->SetEdit(false);
        v->UpdateBorderBox();
        v->UpdateAnCtrlBox();
        l->AddTail(v);
    }
    return l;
}
