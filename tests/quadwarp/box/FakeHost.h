// A view for the box tests: window = origin + image * zoom; records repaints and cursors.
#pragma once

#include "CRectBoxFreeTransform.h"

#include <vector>

// Stands in for the view in the box tests: the two conversions undo each other for a nonzero zoom,
// repaint rectangles and cursor ids are appended in call order, and Win cuts a window point to
// whole pixels toward zero.
struct FakeHost : IQuadwarpHost {
    double zoom = 1.0;
    QPointF origin;
    std::vector<QRect> invalidated;
    std::vector<int> cursors;
    QPointF WindowToImage(const QPointF& w) const override { return (w - origin) / zoom; }
    QPointF ImageToWindow(const QPointF& i) const override { return origin + i * zoom; }
    double Zoom() const override { return zoom; }
    void InvalidateWindowRect(const QRect& r) override { invalidated.push_back(r); }
    void SetCursorId(int id) override { cursors.push_back(id); }
    QPoint Win(double x, double y) const {
        const QPointF w = ImageToWindow(QPointF(x, y));
        return QPoint(int(w.x()), int(w.y()));
    }
};
