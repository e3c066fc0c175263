// Helpers of the vector-file and measurement tests: the application object, private folders and
// vector layers built straight through the data model.
#pragma once

#include "CAnnotation.h"
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CShapeList.h"
#include "PlxByteIO.h"
#include "QlvLayer.h"
#include "VectorBody.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <vector>

namespace vftest {

inline void EnsureApp() {
    if (QGuiApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char arg0[] = "app_vecfiles_tests";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    PlxVectorBody::InstallLayerHooks();
}

inline QTemporaryDir& Root() {
    static QTemporaryDir dir;
    return dir;
}

inline QString NewFolder() {
    static int n = 0;
    const QString path = Root().path() + QStringLiteral("/case%1").arg(++n);
    QDir().mkpath(path);
    return path;
}

inline LFPOINT P(double x, double y) {
    return LFPOINT{x, y};
}

// A path of corner anchors.
inline CBezierVector* PolyPath(const std::vector<LFPOINT>& pts, bool closed, int fill = kFillNone) {
    auto* v = new CBezierVector(0, 75, fill, 0, 0xFFFFFF, nullptr);
    for (const LFPOINT& p : pts)
        v->AddTail(new CBezierPoint(p, p, p, 0, 0, 0, 0));
    v->m_bClosed = closed;
    v->m_bEdit = false;
    v->UpdateBorderBox();
    v->UpdateAnCtrlBox();
    return v;
}

inline std::unique_ptr<CVectorLayer> NewLayer(const QString& name) {
    auto l = std::make_unique<CVectorLayer>();
    l->m_pShapeList = new CShapeList;
    l->m_strName = name;
    return l;
}

// One layer with every shape kind: an open curved path, a closed path, a text and a point symbol.
inline std::unique_ptr<CVectorLayer> EveryKindLayer() {
    auto l = NewLayer(QStringLiteral("every kind"));
    auto* curve = new CBezierVector(1, 150, kFillNone, 0x0000FF, 0x00FF00, nullptr);
    curve->AddTail(new CBezierPoint(P(10, 10), P(20, 5), P(0, 15), 1, 0, 0, 0));
    curve->AddTail(new CBezierPoint(P(60, 40), P(70, 50), P(50, 30), 0, 0, 0, 0));
    curve->m_text = u"along";
    curve->m_bEdit = false;
    l->m_pShapeList->AddTail(curve);
    l->m_pShapeList->AddTail(PolyPath({P(100, 100), P(140, 100), P(140, 130), P(100, 130)}, true, kFillSolid));
    PlxLogFont font;
    l->m_pShapeList->AddTail(new CAnnotation(P(500, 700), 0x123456, font, u"label"));
    auto* pt = new CPointUnit(33, 44, nullptr);
    pt->m_nSymbol = 3;
    pt->m_nValue = 12;
    l->m_pShapeList->AddTail(pt);
    l->m_nOpacity = 200;
    return l;
}

// The layer's body bytes: equal bytes mean equal content.
inline std::vector<uint8_t> BodyBytes(const CVectorLayer& l) {
    PlxByteWriter w;
    VectorBodyInfo info{l.m_strName.toStdU16String(), l.m_nOpacity, l.m_bVisible};
    PlxVectorBody::Write(*l.m_pShapeList, info, w);
    return w.Data();
}

} // namespace vftest
