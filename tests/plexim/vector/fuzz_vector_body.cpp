// Fuzz target: the vector layer-body reader. A body that reads must write back to the same
// bytes' meaning (read again successfully) and must survive geometry and drawing.
#include "CAnnotation.h"
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "PlxByteIO.h"
#include "VectorBody.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

static void EnsureApp() {
    // The fuzzer calls in for each input, and Qt allows one application object at a time, so later
    // calls return here.
    if (QGuiApplication::instance()) return;
    // The final 0 keeps a platform that the environment has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt keeps references to argc and argv for the application's lifetime, so they have to be
    // static.
    static int argc = 1;
    static char arg0[] = "plexim_vector_body_fuzz";
    static char* argv[] = {arg0, nullptr};
    new QGuiApplication(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureApp();
    PlxByteReader r(data, size);
    CShapeList shapes;
    VectorBodyInfo info;
    if (!PlxVectorBody::Read(r, shapes, info)) {
        if (shapes.GetCount() != 0) std::abort(); // a failed read must add nothing
        return 0;
    }
    PlxByteWriter w;
    // Removed shapes are kept, because the count comparison below would otherwise abort on a valid
    // body containing some.
    PlxVectorBody::Write(shapes, info, w, true);
    PlxByteReader r2(w.Data().data(), w.Size());
    CShapeList again;
    VectorBodyInfo info2;
    if (!PlxVectorBody::Read(r2, again, info2) || again.GetCount() != shapes.GetCount()) std::abort();

    QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    QPainter p(&img);
    PlxDrawContext dc;
    dc.zoom = 0.25;
    dc.showPoints = true;
    shapes.ForEach([&](CVectorShape* s, PlxPos) {
        s->Draw(p, dc);
        if (s->GetKind() == CVectorShape::kPath) {
            auto* v = static_cast<CBezierVector*>(s);
            v->GetRegionPoints();
            PlxPos pos = 0;
            int flag = 0;
            v->GetPointPos(LFPOINT{1, 1}, pos, flag);
            v->IsPtInArea(LFPOINT{1, 1});
            // An empty path has no head position and is skipped.
            if (v->GetHeadPosition()) v->AddAnchor(v->GetHeadPosition(), LFPOINT{2, 2});
            // Paths are changed only now, after the round trip has been compared.
            v->Reverse();
        }
    });
    return 0;
}
