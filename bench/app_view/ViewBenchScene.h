// The document view the app_view benchmarks draw: a new white canvas of the given size (its
// raster layer) with one vector layer (none when null), in a 1920 x 1080 view on the offscreen
// platform.
#pragma once

#include "../common/BenchApp.h"

#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "CViewLayerRender.h"
#include "QlvLayer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

struct ViewBenchScene {
    QTemporaryDir dir;
    std::unique_ptr<CTessaronDoc> doc;
    std::unique_ptr<CTessaronView> view;
    bool ok = false;
    ViewBenchScene(int canvas, CVectorLayer* layer) {
        CTessaronDoc::UndoFileConfig().capacity = 1 << 20;
        NewImageParams& p = CTessaronDoc::NewImageSettings();
        p.pixelWidth = canvas;
        p.pixelHeight = canvas;
        doc = std::make_unique<CTessaronDoc>();
        if (!doc->OnNewDocument()) {
            delete layer;
            return;
        }
        if (layer)
            doc->GetImageManager().AddLayer(layer);
        view = std::make_unique<CTessaronView>(doc.get());
        view->setFrameShape(QFrame::NoFrame);
        view->resize(1920, 1080);
        view->show();
        view->OnInitialUpdate();
        QCoreApplication::processEvents();
        ok = true;
    }
};

// The program's application object, made once. VIEW_BENCH_THREADS sets how many threads the
// view draws its bands on (1: the UI thread alone).
inline void EnsureViewBenchApp() {
    if (const char* t = std::getenv("VIEW_BENCH_THREADS"))
        CViewLayerRender::SetThreads(std::atoi(t));
    benchapp::EnsureOffscreenApp("bench_app_view");
}
