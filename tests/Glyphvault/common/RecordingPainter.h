// A paint device whose engine records what is drawn (in device coordinates) instead of
// painting it, so that tests can check drawing geometry exactly.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTransform>

#include <vector>

// The kind decides which fields carry data; the others stay empty. Pen, brush and transform are
// those in force when the shape was drawn, so a later change on the painter does not alter a
// recorded shape.
struct RecordedShape {
    enum Kind { Line, Polyline, Polygon, Path, Ellipse, Image };
    Kind kind;
    QPolygonF points;  // lines, polylines, polygons; a path's fill polygon
    QRectF rect;       // an ellipse's box before its transform; an image's target
    QTransform transform;
    QPen pen;
    QBrush brush;
    QPainterPath path;  // a path, transformed
};

class RecordingEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating transforms or brushes itself, so the
    // calls arrive as shapes with their state.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // QPainter flags what has changed since the last update. Values without a flag must keep their
    // earlier copy, because the state is only sent again when it changes.
    void updateState(const QPaintEngineState& st) override {
        const auto f = st.state();
        if (f & DirtyTransform) m_transform = st.transform();
        if (f & DirtyPen) m_pen = st.pen();
        if (f & DirtyBrush) m_brush = st.brush();
    }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { Add(RecordedShape::Image, {}, r); }
    void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        Add(RecordedShape::Image, {}, m_transform.mapRect(r));
    }
    // Points are mapped before they are stored, so tests compare device coordinates. Every mode
    // other than PolylineMode counts as a closed polygon.
    void drawPolygon(const QPointF* pts, int n, PolygonDrawMode mode) override {
        QPolygonF poly;
        for (int i = 0; i < n; ++i) poly << m_transform.map(pts[i]);
        Add(mode == PolylineMode ? RecordedShape::Polyline : RecordedShape::Polygon, poly, {});
    }
    // A call with n lines adds n shapes, so tests can count segments however they were batched.
    void drawLines(const QLineF* lines, int n) override {
        for (int i = 0; i < n; ++i)
            Add(RecordedShape::Line, QPolygonF{m_transform.map(lines[i].p1()), m_transform.map(lines[i].p2())}, {});
    }
    void drawPath(const QPainterPath& path) override {
        // The fill polygon flattens curves and joins subpaths into one outline; the mapped path
        // kept beside it still has the curves.
        RecordedShape s{RecordedShape::Path, m_transform.map(path).toFillPolygon(), {}, m_transform, m_pen, m_brush,
                        m_transform.map(path)};
        shapes.push_back(s);
    }
    // The box stays unmapped, since a rotated ellipse has no upright box that describes it; apply
    // the stored transform to it.
    void drawEllipse(const QRectF& r) override { Add(RecordedShape::Ellipse, {}, r); }

    std::vector<RecordedShape> shapes;

private:
    void Add(RecordedShape::Kind k, const QPolygonF& pts, const QRectF& r) {
        shapes.push_back(RecordedShape{k, pts, r, m_transform, m_pen, m_brush, {}});
    }
    QTransform m_transform;
    QPen m_pen;
    QBrush m_brush;
};

class RecordingDevice : public QPaintDevice {
public:
    // The same engine serves every painter on this device, so shapes add up over successive
    // painters until a test clears them.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<RecordedShape>& shapes() { return m_engine.shapes; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: case PdmHeight: return 2000;
        case PdmWidthMM: case PdmHeightMM: return 500;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return 0x7FFFFFFF;
        case PdmDevicePixelRatio: return 1;
        // Qt divides this metric by the same scale, which gives a ratio of 1: logical and device
        // pixels are equal.
        case PdmDevicePixelRatioScaled: return 1 * QPaintDevice::devicePixelRatioFScale();
        default: return 0;
        }
    }

private:
    mutable RecordingEngine m_engine;
};
