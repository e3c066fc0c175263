// Fakes for driving the vector-editing controller without a widget: a view over a data model
// with its own zoom and origin that records invalidations, capture and cursors; a recorder of
// undo steps; a message box that records string ids.
#pragma once

#include "CBezierVector.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "VectorBody.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <memory>
#include <vector>

struct FakeVectorView : IVectorToolView {
    CImageManager* doc = nullptr;
    double zoom = 1.0;
    QPoint origin;
    int dpi = 96;
    QSize client{400, 300};
    std::vector<QRect> invalid;
    int invalidAll = 0;
    bool capture = false;
    int shownCursor = 0;
    bool timerOn = false;

    CImageManager* Document() override { return doc; }
    double Zoom() const override { return zoom; }
    QPoint DrawOrigin() const override { return origin; }
    int LogicalDpiX() const override { return dpi; }
    QSize ClientSize() const override { return client; }
    void InvalidateRect(const QRect& r, bool) override { invalid.push_back(r); }
    void InvalidateAll(bool) override { ++invalidAll; }
    void SetMouseCapture(bool on) override { capture = on; }
    void ShowCursor(int id) override { shownCursor = id; }
    bool IsRegionTimerOn() const override { return timerOn; }
    void StartRegionTimer() override { timerOn = true; }
};

struct FakeStepRecorder : IVectorStepRecorder {
    std::vector<VectorStep> steps;
    IVectorStepRecorder* forward = nullptr; // also hands every step on
    bool RecordVectorStep(const VectorStep& s) override {
        steps.push_back(s);
        return forward ? forward->RecordVectorStep(s) : true;
    }
    std::vector<int> Types() const {
        std::vector<int> t;
        for (const VectorStep& s : steps) t.push_back(VectorStepType(s));
        return t;
    }
    template <class T> const T& Last() const { return std::get<T>(steps.back()); }
};

struct FakeMessages : IVectorToolMessages {
    std::vector<int> ids;
    void ShowMessage(int id) override { ids.push_back(id); }
};

struct FakeMenus : IVectorToolMenus {
    int shown = 0;
    void ShowInfoBoxMenu(const QPoint&) override { ++shown; }
};

// A document with an image layer (index 0) and a vector layer (index 1, active).
struct VectorToolRig {
    CImageManager doc;
    FakeVectorView view;
    FakeStepRecorder recorder;
    FakeMessages messages;
    FakeMenus menus;
    CToolSettings settings;
    std::unique_ptr<CVectorTool> tool;
    CImageLayer* image = nullptr;
    CVectorLayer* vector = nullptr;

    VectorToolRig() {
        static const bool hooks = (PlxVectorBody::InstallLayerHooks(), true);
        (void)hooks;
        doc.SetCanvasSize(400, 300, 2835);
        image = new CImageLayer;
        vector = new CVectorLayer;
        doc.AddLayer(image);
        doc.AddLayer(vector);
        doc.m_nActiveLayer = 1;
        view.doc = &doc;
        VectorToolServices s;
        s.view = &view;
        s.recorder = &recorder;
        s.messages = &messages;
        s.menus = &menus;
        tool = std::make_unique<CVectorTool>(s, &settings);
    }

    void SetTool(int code, int cursor = 0) {
        settings.SetToolCode(code);
        settings.SetCursorId(cursor);
    }
    CShapeList& Shapes() { return *doc.GetActiveLayer()->m_pShapeList; }
    std::vector<CBezierVector*> LivePaths() {
        std::vector<CBezierVector*> out;
        for (CVectorShape* s : Shapes().LiveShapes())
            if (s->GetKind() == CVectorShape::kPath) out.push_back(static_cast<CBezierVector*>(s));
        return out;
    }

    void Move(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) { tool->OnMouseMove(p, m); }
    void Down(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) { tool->OnLButtonDown(p, m); }
    void Up(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) { tool->OnLButtonUp(p, m); }
    // Hover, press and release at one point.
    void Click(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        Move(p, m);
        Down(p, m);
        Up(p, m);
    }
    // Hover at the start, press, move in a few steps, release at the end.
    void Drag(QPoint a, QPoint b, Qt::KeyboardModifiers m = Qt::NoModifier) {
        Move(a, m);
        Down(a, m);
        auto lerp = [](int u, int v, int i) { return int(u + (int64_t(v) - u) * i / 4); };
        for (int i = 1; i <= 4; ++i) Move(QPoint(lerp(a.x(), b.x(), i), lerp(a.y(), b.y(), i)), m);
        Up(b, m);
    }
};

// Anchors of a path rounded to integer points, removed anchors left out.
inline std::vector<QPoint> AnchorsOf(const CBezierVector* v) {
    std::vector<QPoint> out;
    v->Points().ForEach([&](CBezierPoint* p, PlxPos) {
        if (!p->IsRemoved()) out.push_back(QPoint(int(std::lround(p->Anchor().x)), int(std::lround(p->Anchor().y))));
    });
    return out;
}
