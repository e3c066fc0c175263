/*
 * Turns mouse events into hand-tool scrolling and zoom clicks on the host, and picks the picture
 * for a cursor id. A hand drag starts at the press, scrolls with the moves and ends at the release
 * or when the tool settings announce a tool change; zooming waits for the release. The current
 * tool is read afresh from the settings for each event.
 */
#include "input/ViewModes.h"

#include "input/CToolSettings.h"
#include "input/ToolTable.h"

#include <algorithm>

CViewModes::CViewModes(IViewModesHost& host, CToolSettings& tools) : m_host(host), m_tools(tools) {
    // A tool change in the middle of a hand drag ends the drag.
    m_toolChanging = QObject::connect(&tools, &CToolSettings::toolChanging, [this](int, int) { EndGesture(); });
}

CViewModes::~CViewModes() {
    // The connected lambda holds this object's pointer and has no receiver object, so Qt would not
    // drop the connection by itself; a later tool change would then call EndGesture on a destroyed
    // object.
    QObject::disconnect(m_toolChanging);
}

void CViewModes::EndGesture() {
    m_handDrag = false;
}

bool CViewModes::ZoomInAt(const IViewModesHost& host, const QPoint& window, ZoomStep* out) {
    const double zoom = host.Zoom();
    if (!(zoom > 0.0) || zoom >= kMaxZoom)
        return false;
    const double next = std::min(zoom * 2.0, kMaxZoom);
    // The clicked canvas point scales with the zoom and moves to the middle of the window.
    const QPoint c = host.ScrollPosition() + window;
    const double ratio = next / zoom;
    const QSize client = host.ClientSize();
    out->zoom = next;
    // With canvas point (300, 200), a doubled zoom and a 400 x 300 window, the scroll becomes (600
    // - 200, 400 - 150) = (400, 250). Near kMaxZoom the ratio is below 2.
    out->scroll = QPoint(int(c.x() * ratio) - client.width() / 2, int(c.y() * ratio) - client.height() / 2);
    return true;
}

bool CViewModes::ZoomOutAt(const IViewModesHost& host, const QPoint& window, ZoomStep* out) {
    const double zoom = host.Zoom();
    const QSize canvas = host.CanvasSize();
    // Tests the canvas size before halving, so a canvas exactly at kMinCanvasPixels can still
    // shrink once more.
    if (!(zoom > 0.0) || canvas.width() * zoom < kMinCanvasPixels || canvas.height() * zoom < kMinCanvasPixels)
        return false;
    const QPoint c = host.ScrollPosition() + window;
    const QSize client = host.ClientSize();
    out->zoom = zoom / 2.0;
    out->scroll = QPoint(std::max(0, c.x() / 2 - client.width() / 2), std::max(0, c.y() / 2 - client.height() / 2));
    return true;
}

bool CViewModes::OnViewInput(const ViewInputEvent& e) {
    const int tool = m_tools.ToolCode();
    switch (e.type) {
    case ViewInputEvent::Type::Press:
        if (e.button == Qt::LeftButton && tool == tools::Hand && m_host.HasDocument()) {
            m_handDrag = true;
            m_handPress = e.WindowPoint();
            m_handScroll = m_host.ScrollPosition();
            m_tools.SetCursorId(tools::CursorHandGrab);
        }
        break;
    case ViewInputEvent::Type::Move:
        // Computed from the press point and not from the last move, so rounding cannot add up.
        // Pressed at x 200 with scroll 100, a move to 170 gives 100 - (170 - 200) = 130.
        if (m_handDrag && tool == tools::Hand && e.buttons.testFlag(Qt::LeftButton))
            m_host.SetScrollPosition(m_handScroll - (e.WindowPoint() - m_handPress));
        break;
    case ViewInputEvent::Type::Release:
        if (e.button != Qt::LeftButton)
            break;
        if (tool == tools::Hand) {
            m_handDrag = false;
            m_tools.SetCursorId(tools::CursorHandOpen);
        } else if ((tool == tools::ZoomInTool || tool == tools::ZoomOutTool) && m_host.HasDocument()) {
            // Alt turns either zoom tool into the other one for this click.
            const bool in = (tool == tools::ZoomInTool) != e.Alt();
            ZoomStep step{};
            if (in ? ZoomInAt(m_host, e.WindowPoint(), &step) : ZoomOutAt(m_host, e.WindowPoint(), &step))
                m_host.SetZoomAndScroll(step.zoom, step.scroll);
        }
        break;
    default:
        break;
    }
    // Events handled above are still offered to m_next, whose answer alone decides whether the
    // chain stops.
    return m_next ? m_next->OnViewInput(e) : false;
}

namespace viewcursor {

// Rules for layer and tool come first, then the table indexed by id. Its 0 at id 34 is not read,
// since that case returns in both branches.
int PictureFor(int id, const Context& c) {
    static constexpr int kPlain[38] = {0,   257, 231, 232, 233, 239, 259, 235, 234, 236, 237, 238, 260,
                                       241, 242, 243, 240, 244, 245, 246, 247, 254, 249, 250, 251, 252,
                                       253, 248, 130, 131, 134, 388, 389, 378, 0,   377, 376, 234};
    if (id <= 0 || id > 37)
        return kDefault;
    switch (id) {
    case 8:
        if (c.vectorLayer && (c.toolCode == tools::RectMarquee || c.toolCode == tools::EllipseMarquee))
            return kForbidden;
        if (!c.vectorLayer && c.toolCode == tools::PointSymbol)
            return kForbidden;
        break;
    case 25:
        if (!c.vectorLayer)
            return kForbidden;
        break;
    case 34:
        return c.vectorLayer || c.falseColourRaster ? kForbidden : kPaintDriver;
    case 35:
        if (c.vectorLayer || c.falseColourRaster)
            return kForbidden;
        break;
    case 36:
        if (c.vectorLayer)
            return kForbidden;
        break;
    case 37:
        // Gradient and crop share id 37, so the tool code separates them: on a false-colour raster
        // the gradient is forbidden while crop gets picture 234.
        if (c.vectorLayer || (c.falseColourRaster && c.toolCode == tools::Gradient))
            return kForbidden;
        break;
    default:
        break;
    }
    return kPlain[id];
}

} // namespace viewcursor
