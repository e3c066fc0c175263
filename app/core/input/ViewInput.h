// The input seam of a document view. The view widget turns each Qt mouse, key and wheel event into
// one ViewInputEvent and offers it, in a fixed order, to the handlers of its input chain: the
// view's own modes (hand, zoom, crop, move, control points), the layer's free-transform box, the
// crop box, the vector-editing controller and the paint-stroke driver. Every handler the chain
// reaches is called; a handler returns true only where the event must stop there (a refused press,
// a shown context menu), so later handlers are not called.
//
// Widget-free: handlers are plain classes, and tests drive them with synthetic events.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QString>
#include <Qt>

#include <cmath>

struct ViewInputEvent {
    enum class Type { Press, Move, Release, DoubleClick, KeyPress, KeyRelease, Wheel, Leave };

    Type type = Type::Move;
    // Client point in window pixels, and the same point in image pixels (not truncated).
    QPointF window;
    QPointF image;
    // The button that changed (press, release, double click); the buttons held after the event.
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::NoButton;
    // Modifiers held at the time of the event (never read from a global key state).
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Key events: the Qt key code, whether it is an auto-repeat, and the text it types.
    int key = 0;
    bool autoRepeat = false;
    QString text;
    // Wheel events: the angle delta in eighths of a degree.
    QPoint wheelDelta;

    // The integer client point where the editing code computes in whole window pixels.
    QPoint WindowPoint() const { return QPoint(int(std::floor(window.x())), int(std::floor(window.y()))); }
    // The image pixel that contains the point.
    QPoint ImagePixel() const { return QPoint(int(std::floor(image.x())), int(std::floor(image.y()))); }

    bool IsMouse() const { return type == Type::Press || type == Type::Move || type == Type::Release || type == Type::DoubleClick; }
    bool Shift() const { return modifiers.testFlag(Qt::ShiftModifier); }
    bool Ctrl() const { return modifiers.testFlag(Qt::ControlModifier); }
    bool Alt() const { return modifiers.testFlag(Qt::AltModifier); }
};

// The receivers of a view's input, in the order the view offers them an event.
enum class ViewInputStage { ViewModes = 0, LayerTransformBox, CropBox, VectorTool, PaintDriver, Count };

class IViewInputHandler {
public:
    virtual ~IViewInputHandler() = default;
    // Handles the event when it is for this receiver's tool or mode; returns true only when the
    // view must stop offering the event to later receivers.
    virtual bool OnViewInput(const ViewInputEvent& event) = 0;
    // Whether handling the event - a move with no button held, or the pointer leaving the view -
    // leaves every document as it is and touches nothing a background render of the view reads
    // (the shapes' lists and indexes, their kept drawings, the rasters): it only changes this
    // receiver's own hover state, the overlay, the cursor or the status. The view then lets a
    // render in progress run on through the event. A receiver says so only where it is sure;
    // by default it is not.
    virtual bool HoverKeepsDocuments(const ViewInputEvent& event) const {
        (void)event;
        return false;
    }
    // A move with no button held or the pointer leaving the view: the events a receiver may
    // handle as hover.
    static bool IsHover(const ViewInputEvent& event) {
        return (event.type == ViewInputEvent::Type::Move && event.buttons == Qt::NoButton) ||
               event.type == ViewInputEvent::Type::Leave;
    }
};
