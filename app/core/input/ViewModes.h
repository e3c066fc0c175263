// The view's own modes, the first receiver of its input chain: the hand tool (a drag scrolls the
// view) and the zoom tools (a click zooms in or out about the clicked point, which moves to the
// middle of the window; Alt zooms the other way). Also the table that turns a cursor id into the
// cursor picture the view shows.
//
// Widget-free: the view is reached through IViewModesHost, so tests drive the modes with
// synthetic events and a fake host.
#pragma once

#include "input/ViewInput.h"

#include <QMetaObject>
#include <QPoint>
#include <QSize>

class CToolSettings;

// What the modes need of a view.
class IViewModesHost {
public:
    virtual ~IViewModesHost() = default;
    virtual bool HasDocument() const = 0;
    virtual QPoint ScrollPosition() const = 0;
    // Sets both scroll bars (they clamp to their range) and repaints.
    virtual void SetScrollPosition(const QPoint& position) = 0;
    virtual double Zoom() const = 0;
    // The canvas in image pixels and the client area in window pixels.
    virtual QSize CanvasSize() const = 0;
    virtual QSize ClientSize() const = 0;
    // Sets the zoom and then the scroll position (axes narrower than the window scroll to 0),
    // updates the zoom slider and repaints.
    virtual void SetZoomAndScroll(double zoom, const QPoint& scroll) = 0;
};

class CViewModes : public IViewInputHandler {
public:
    CViewModes(IViewModesHost& host, CToolSettings& tools);
    ~CViewModes() override;

    bool OnViewInput(const ViewInputEvent& event) override;
    // The hand and zoom tools act only with a button; the next receiver answers for itself.
    bool HoverKeepsDocuments(const ViewInputEvent& event) const override {
        return IsHover(event) && (!m_next || m_next->HoverKeepsDocuments(event));
    }
    // Another receiver of the same stage (the layer move tool): it gets every event after the
    // modes, and its answer is the stage's answer.
    void SetNextHandler(IViewInputHandler* next) { m_next = next; }
    IViewInputHandler* NextHandler() const { return m_next; }

    bool IsHandDragging() const { return m_handDrag; }
    // Ends a hand drag without scrolling further (a tool change during the drag).
    void EndGesture();

    // Zoom about a window point: the new zoom and scroll, or false when the zoom stays (zoom in
    // at the largest factor; zoom out when the canvas shows less than 50 pixels wide or high).
    struct ZoomStep {
        double zoom;
        QPoint scroll;
    };
    static bool ZoomInAt(const IViewModesHost& host, const QPoint& window, ZoomStep* out);
    static bool ZoomOutAt(const IViewModesHost& host, const QPoint& window, ZoomStep* out);
    static constexpr double kMaxZoom = 8.0;
    static constexpr int kMinCanvasPixels = 50;

private:
    IViewModesHost& m_host;
    CToolSettings& m_tools;
    bool m_handDrag = false;
    QPoint m_handPress;
    QPoint m_handScroll;
    QMetaObject::Connection m_toolChanging;
    IViewInputHandler* m_next = nullptr;
};

// The cursor pictures of the view, by the numbers of the program's cursor resources.
namespace viewcursor {
inline constexpr int kDefault = 0;        // the system arrow
inline constexpr int kPaintDriver = -1;   // the paint-stroke driver's own tool cursor
inline constexpr int kForbidden = 385;
inline constexpr int kControlPoint = 551;

// What decides the picture besides the cursor id.
struct Context {
    int toolCode = 0;
    bool vectorLayer = false;      // the active layer is a vector layer
    bool falseColourRaster = false; // the raster under the active layer holds false colour
};

// The picture (resource number) of a cursor id; kDefault for 0 and ids above 37.
int PictureFor(int cursorId, const Context& context);
} // namespace viewcursor
