/*
 * Turns mouse input on the view into edits of the active image layer's raster. A press checks the
 * target, builds a stroke object clipped to the selection or the raster, and attaches it to the
 * layer; moves and spray ticks feed it points through AddPoint, and the release takes it off and
 * has CommitStroke draw it into the pixels and record an undo step. The gradient keeps just two
 * points until the release, and the bucket acts at the press. The layer's id, taken at the press,
 * is compared again before a stroke is committed. Shapes work in canvas pixels, while raster
 * access needs the raster's placement subtracted.
 */
#include "painttool/CPaintToolHandler.h"
#include "painttool/PatternTiles.h"

#include "document/BucketFill.h"
#include "document/CTessaronDoc.h"
#include "input/CToolSettings.h"
#include "undo/CUndoHistory.h"
#include "undo/CUndoStepRaster.h"
#include "undo/CUndoStepRecord.h"
#include "common/StringTable.h"

#include "Brushkit.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The most rows a commit handles at once; its scratch buffers are sized by it, so their memory
// does not grow with the height of the stroke.
constexpr int kBandRows = 256;

// The clip polygon of a stroke on the layer: its selection outline, or the corners of its raster
// placement. Allocated for the stroke constructor, which takes it over.
brushkit::CPoint* ClipPolygon(const CImageLayer& layer, const CRasterImage& raster, int* count) {
    std::vector<LFPOINT> region;
    // Fewer than three points enclose no area, so such an outline counts as no selection and the
    // raster's corners are used.
    if (layer.GetRegionPoints(region) > 0 && region.size() >= 3) {
        auto* poly = new brushkit::CPoint[region.size()];
        for (size_t i = 0; i < region.size(); ++i)
            poly[i] = brushkit::CPoint(int(std::floor(region[i].x)), int(std::floor(region[i].y)));
        *count = int(region.size());
        return poly;
    }
    const PlxRect r = raster.GetImageRect();
    auto* poly = new brushkit::CPoint[4]{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    *count = 4;
    return poly;
}

} // namespace

CPaintToolHandler::CPaintToolHandler(IPaintToolHost& host, CToolSettings& settings)
    : m_host(host), m_settings(settings) {}

// The layers hold plain pointers to a pending stroke, so it has to be taken off them before it is
// freed. This calls the host, which must therefore still exist.
CPaintToolHandler::~CPaintToolHandler() { DropStroke(); }

bool CPaintToolHandler::IsStrokeTool(int toolCode) { return StepTypeOf(toolCode) != 0; }

// Gives the undo step type a tool's edit is recorded under. 0 also serves as the mark of a tool
// that does not paint, which is how IsStrokeTool uses it, so no stroke tool may be given 0.
int CPaintToolHandler::StepTypeOf(int toolCode) {
    switch (toolCode) {
    case kPencil:
        return 68;
    case kAirbrush:
        return 69;
    case kPaintBrush:
        return 70;
    case kEraser:
        return 74;
    case kCloneStamp:
        return 71;
    case kPatternStamp:
        return 73;
    case kGradient:
        return 75;
    case kPaintBucket:
        return 76;
    case kBlur:
        return 77;
    case kSharpen:
        return 78;
    case kDodge:
        return 79;
    case kBurn:
        return 80;
    case kSponge:
        return 81;
    default:
        return 0;
    }
}

// Cuts rows at multiples of 256 instead of every 256 rows from the top: 100 to 600 gives 100-256,
// 256-512 and 512-600. The modulo needs a top that is not negative, which holds for a rectangle
// clipped to the raster. An empty range gives no bands.
std::vector<CPaintToolHandler::Band> CPaintToolHandler::Bands(int top, int bottom) {
    std::vector<Band> bands;
    for (int y0 = top; y0 < bottom;) {
        const int y1 = std::min(y0 - y0 % kBandRows + kBandRows, bottom);
        bands.push_back({y0, y1});
        y0 = y1;
    }
    return bands;
}

bool CPaintToolHandler::OnViewInput(const ViewInputEvent& event) {
    if (event.type == ViewInputEvent::Type::Leave) {
        // Smaller circles are not drawn by Paint, so there is nothing to erase for them. The
        // rectangle is built from m_ptHover and must be asked for while that still holds the old
        // place.
        if (m_bHover && CircleSize() > kMaxCursorSide) m_host.InvalidatePreview(HoverCircleRect());
        m_bHover = false;
        return false;
    }
    if (event.IsMouse()) {
        // The tool's circle follows the mouse where it is too large for a cursor.
        const bool drawn = CircleSize() > kMaxCursorSide;
        // The old place is invalidated before m_ptHover changes and the new one after it;
        // otherwise the previous circle would stay on the screen.
        if (drawn && m_bHover) m_host.InvalidatePreview(HoverCircleRect());
        m_bHover = true;
        m_ptHover = event.WindowPoint();
        if (drawn) m_host.InvalidatePreview(HoverCircleRect());
    }
    switch (event.type) {
    case ViewInputEvent::Type::Press:
        if (m_settings.ToolCode() == kPickColour) {
            if (event.button == Qt::LeftButton) PickColour(event.WindowPoint(), true);
            break;
        }
        if (event.button == Qt::LeftButton) OnPress(event);
        break;
    case ViewInputEvent::Type::Move:
        if (m_settings.ToolCode() == kPickColour) {
            // Dragging keeps picking: the left button the foreground, the right the background.
            if (event.buttons & Qt::LeftButton)
                PickColour(event.WindowPoint(), true);
            else if (event.buttons & Qt::RightButton)
                PickColour(event.WindowPoint(), false);
            break;
        }
        OnMove(event);
        break;
    case ViewInputEvent::Type::Release:
        if (event.button == Qt::LeftButton) FinishStroke();
        break;
    default:
        break;
    }
    return false;
}

void CPaintToolHandler::PickColour(const QPoint& window, bool foreground) {
    QColor c;
    if (!m_host.ShownColour(window, &c)) return;
    // COLORREF keeps red in the lowest byte: red 255, green 128, blue 0 gives 255 + 128 * 256 =
    // 33023.
    const COLORREF cr = COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
    if (foreground)
        m_settings.SetForeColor(cr);
    else
        m_settings.SetBackColor(cr);
}

// Finds the raster a press may paint on, or returns null. Without a document or an active layer it
// stays silent; each other refusal shows its own message. OnPress relies on a non-null result to
// mean that the document and a visible, unlocked image layer exist, and uses both without checking
// again.
CRasterImage* CPaintToolHandler::PressTarget() {
    CTessaronDoc* doc = m_host.Document();
    if (!doc) return nullptr;
    CImageManager& mgr = doc->GetImageManager();
    const CQlvLayer* active = mgr.GetActiveLayer();
    if (!active) return nullptr;
    if (active->GetKind() != CQlvLayer::kImageLayer) {
        m_host.ShowMessage(kStrNoImageLayer);
        return nullptr;
    }
    CRasterImage* raster = mgr.GetBackRasterImageInActiveLayer();
    if (raster && raster->m_nColorKind == CImage::kFalseColor) {
        m_host.ShowMessage(kStrFalseColour);
        return nullptr;
    }
    // The active layer is known to be an image layer at this point, so null here is reported as a
    // hidden target.
    CImageLayer* layer = mgr.GetActiveImageLayer();
    if (!layer) {
        m_host.ShowMessage(kStrTargetHidden);
        return nullptr;
    }
    if (layer->m_bLocked) {
        m_host.ShowMessage(kStrLayerLocked);
        return nullptr;
    }
    // The commit writes three channels or one; other rasters cannot be painted.
    if (!raster || (raster->GetChannelCount() != 1 && raster->GetChannelCount() != 3)) {
        m_host.ShowMessage(kStrNoRaster);
        return nullptr;
    }
    return raster;
}

void CPaintToolHandler::OnPress(const ViewInputEvent& event) {
    const int tool = m_settings.ToolCode();
    // A press while a stroke is pending means its release was lost: that stroke ends here.
    FinishStroke();
    // A press the canvas info box took is its own: no paint tool acts on it.
    if (m_host.PressOnInfoBox()) return;
    if (!IsStrokeTool(tool)) return;
    CRasterImage* raster = PressTarget();
    if (!raster) return;
    CImageManager& mgr = m_host.Document()->GetImageManager();
    CImageLayer* layer = mgr.GetActiveImageLayer();
    // The id is kept instead of the pointer, so the later comparison is possible even when the
    // layer has been removed meanwhile.
    m_nLayerId = int(layer->m_id);
    if (tool == kGradient) {
        // Only a rubber line shows during the drag; the gradient is made at the release.
        m_bGradientDrag = true;
        m_ptGradientStart = m_ptGradientEnd = event.ImagePixel();
        return;
    }
    const ToolOptionValues& opt = m_settings.Options();
    if (tool == kPaintBucket) {
        // The fill is complete within the press. No stroke is left behind, so the release finds
        // nothing to finish.
        FillBucket(event.ImagePixel());
        return;
    }
    if (tool == kCloneStamp) {
        // Ctrl+click chooses the source; the first stroke after it fixes the destination
        // anchor, so later strokes keep the same offset between source and destination.
        if (event.Ctrl()) {
            m_ptCloneSource = event.ImagePixel();
            m_bCloneSourceSet = true;
            // A new source drops the old destination anchor, so the next plain press sets a new
            // offset.
            m_bCloneDestSet = false;
            return;
        }
        if (!m_bCloneSourceSet) {
            m_host.ShowMessage(kStrCloneNoSource);
            return;
        }
        if (!m_bCloneDestSet) {
            m_ptCloneDest = event.ImagePixel();
            m_bCloneDestSet = true;
        }
    }
    // The clip polygon is allocated after the last early return above, so none of those paths has
    // to free it.
    int count = 0;
    brushkit::CPoint* clip = ClipPolygon(*layer, *raster, &count);
    const brushkit::CPoint p(event.ImagePixel().x(), event.ImagePixel().y());
    switch (tool) {
    case kPencil:
        m_stroke = std::make_unique<CVGNPencil>(m_settings.ForeColor(), clip, count);
        break;
    case kAirbrush:
        // Mode 1 (the bitmap airbrush) sprays soft dabs of the radius bar's size along the path;
        // any other mode single pixels within the airbrush bar's radius around the mouse, also
        // while it rests (the timer). The tool box shows the radius bar with the airbrush and
        // never the airbrush bar, so its mode stays 1.
        m_bPixelSpray = opt.airMode != 1;
        m_stroke = std::make_unique<CVGNAirBrush>(m_settings.ForeColor(), m_bPixelSpray ? opt.airRadius : opt.radius,
                                                  clip, count, m_bPixelSpray ? 0 : 1);
        break;
    case kPaintBrush:
        m_stroke = std::make_unique<CVGNPaintBrush>(opt.radius, m_settings.ForeColor(), clip, count);
        break;
    case kEraser:
        // The eraser is the paint brush with the background colour: it paints over pixels and
        // removes nothing from the layer.
        m_stroke = std::make_unique<CVGNPaintBrush>(opt.radius, m_settings.BackColor(), clip, count);
        break;
    case kCloneStamp:
        m_stroke = std::make_unique<CVGNRubStamp>(
            opt.cloneRadius, raster->m_nWidth, raster->m_nHeight, brushkit::CPoint(m_ptCloneSource.x(), m_ptCloneSource.y()),
            brushkit::CPoint(m_ptCloneDest.x(), m_ptCloneDest.y()), clip, count, opt.cloneRange);
        break;
    case kPatternStamp: {
        size_t bytes = 0;
        void* tile = MakePatternTile(opt.pattern, raster->m_nColorKind == CImage::kGrey, &bytes);
        m_stroke = std::make_unique<CVGNPatStamp>(opt.patternRadius, tile, bytes, clip, count);
        delete[] static_cast<uint8_t*>(tile); // null once the stroke took it
        break;
    }
    case kBlur:
    case kSharpen:
        // The first argument is the tool code's distance from kBlur, 0 for blur itself, so the
        // mode depends on how the tool codes are numbered.
        m_stroke = std::make_unique<CVGNBlurSharpen>(tool - kBlur, opt.retouchRadius, raster->m_nWidth,
                                                     raster->m_nHeight, p, clip, count, opt.retouchRange);
        break;
    case kDodge:
    case kBurn:
        // The mode is again a distance, here from kDodge; the sponge below shares the class and
        // passes 2 outright.
        m_stroke = std::make_unique<CVGNLightnessHue>(tool - kDodge, opt.retouchRadius, raster->m_nWidth,
                                                      raster->m_nHeight, p, clip, count, opt.retouchRange, 1);
        break;
    case kSponge:
        m_stroke = std::make_unique<CVGNLightnessHue>(2, opt.spongeRadius, raster->m_nWidth, raster->m_nHeight, p,
                                                      clip, count, opt.spongeRange, opt.spongeMode);
        break;
    default:
        break;
    }
    delete[] clip; // null once a constructor took it over
    if (!m_stroke) return;
    // The retouch brushes work on a copy of the pixels of their window, taken at the press.
    if (auto* retouch = dynamic_cast<CRetouchBrush*>(m_stroke.get())) {
        const PlxRect place = raster->GetImageRect();
        const brushkit::CPoint at = retouch->GetDibCoord();
        size_t bytes = 0;
        // The stroke gives its window in canvas pixels and BuildWindowDib wants raster pixels:
        // with the raster placed at x = 40, a window at 100 starts at raster column 60.
        void* dib = BuildWindowDib(*raster, at.x - place.left, at.y - place.top, retouch->GetDibWidth(),
                                   retouch->GetDibHeight(), &bytes);
        if (dib) retouch->SetDIBBits(dib, bytes);
        delete[] static_cast<uint8_t*>(dib); // null when the stroke kept it
    }
    if (auto* clone = dynamic_cast<CVGNRubStamp*>(m_stroke.get())) {
        clone->AddPointMouseDown(p, opt.cloneRadius);
        const PlxRect place = raster->GetImageRect();
        const brushkit::CPoint at = clone->GetSrcDibCoord();
        size_t bytes = 0;
        void* dib = BuildWindowDib(*raster, at.x - place.left, at.y - place.top, clone->GetDibWidth(),
                                   clone->GetDibHeight(), &bytes);
        if (dib) clone->SetDIBStamps(dib, bytes);
        delete[] static_cast<uint8_t*>(dib);
    }
    // Kept apart from the tool box's tool, which may change during the drag. AddPoint picks its
    // cast by this value and ignores points while it is 0, so it has to be set before the first
    // AddPoint below.
    m_nStrokeTool = tool;
    // The layer gets a plain pointer and m_stroke stays the owner; DetachFromLayer must run before
    // the stroke is destroyed.
    layer->AddPaintShape(m_stroke.get());
    m_lastWindowRect = QRect();
    if (tool == kCloneStamp) {
        // The clone stamp already received the press point through AddPointMouseDown, so it is
        // just repainted here and gets no second point.
        m_lastWindowRect = WindowRectOfStroke();
        m_host.InvalidatePreview(m_lastWindowRect);
    } else if (tool == kAirbrush && m_bPixelSpray) {
        // The spray starts at the press and goes on every tick until the stroke ends.
        std::srand(unsigned(std::time(nullptr) % 60));
        // AddPoint also stores the point in m_ptSpray, so the first timer tick has a place to
        // spray.
        AddPoint(event.ImagePixel());
        m_bSprayTimer = true;
        m_host.SetSprayTimer(true);
    } else {
        AddPoint(event.ImagePixel());
    }
    // FinishStroke uses these two to recognise a click that never left its pixel.
    m_ptPress = event.ImagePixel();
    m_bMoved = false;
}

// Sprays again at the last mouse point, so paint builds up while the mouse rests. A layer change
// drops the stroke without a commit; blocked input commits what has been sprayed so far.
void CPaintToolHandler::OnSprayTick() {
    // A tick that arrives after the spray was stopped is ignored.
    if (!m_bSprayTimer) return;
    auto* air = dynamic_cast<CVGNAirBrush*>(m_stroke.get());
    CTessaronDoc* doc = m_host.Document();
    CImageLayer* layer = doc ? doc->GetImageManager().GetActiveImageLayer() : nullptr;
    if (!air || !layer || int(layer->m_id) != m_nLayerId) {
        // The stroke's layer is no longer the active one: the spray is dropped.
        DropStroke();
        return;
    }
    if (m_host.InputBlocked()) {
        // A modal window has the mouse: the release will not come, so the stroke ends here.
        FinishStroke();
        return;
    }
    AddPoint(m_ptSpray);
}

// Runs at the end of every stroke, whatever the tool, so the host is told to stop the timer just
// when one was started.
void CPaintToolHandler::StopSpray() {
    if (m_bSprayTimer) m_host.SetSprayTimer(false);
    m_bSprayTimer = false;
    m_bPixelSpray = false;
}

void CPaintToolHandler::FillBucket(const QPoint& image) {
    CTessaronDoc* doc = m_host.Document();
    CRasterImage* raster = doc ? doc->GetImageManager().GetBackRasterImageInActiveLayer() : nullptr;
    if (!raster) return;
    if (raster->GetChannelCount() != 3) {
        // The fill writes three channels; a grey image would only be replaced by itself.
        m_host.ShowMessageText(BucketNeedsColourText());
        return;
    }
    const ToolOptionValues& opt = m_settings.Options();
    doc->BucketLayers().Fill(*doc, image, m_settings.ForeColor(), opt.toleranceR, opt.toleranceG, opt.toleranceB);
}

QString CPaintToolHandler::BucketNeedsColourText() {
    return GetLanguage() == 0 ? QString::fromUtf16(u"油漆桶只能填充彩色图像，请先将图层转为真彩色。")
                              : QStringLiteral("The paint bucket fills colour images only: make the layer true "
                                               "colour first.");
}

// The width in window pixels of the circle shown for the current tool, or 0 for tools without one,
// which keeps Paint from drawing any.
int CPaintToolHandler::CircleSize() const {
    const ToolOptionValues& o = m_settings.Options();
    int radius = 0;
    switch (m_settings.ToolCode()) {
    case kAirbrush:
    case kPaintBrush:
    case kEraser:
        radius = o.radius;
        break;
    case kCloneStamp:
        radius = o.cloneRadius;
        break;
    case kPatternStamp:
        radius = o.patternRadius;
        break;
    case kBlur:
    case kSharpen:
    case kDodge:
    case kBurn:
        radius = o.retouchRadius;
        break;
    case kSponge:
        radius = o.spongeRadius;
        break;
    default:
        return 0;
    }
    // The option's value times the zoom is the full width of the circle: 40 at zoom 2 gives 80,
    // and Paint draws that with a radius of 40. The upper limit keeps the conversion to int in
    // range.
    const double size = radius * m_host.Zoom();
    return size >= 1.0 ? int(std::min(size, 1.0e6)) : 1;
}

std::vector<QPoint> CPaintToolHandler::CircleCursorPoints(int size, int* side) {
    const int s = std::max(1, size);
    // The side is rounded up to a multiple of 16, at least 16, and the circle follows the side,
    // not the size: 17 and 32 both give a side of 32 and a radius of 15.
    const int n = std::max(16, (s + 15) / 16 * 16);
    if (side) *side = n;
    // Bresenham's circle around (c, c) of radius c - 1, pixels counted from 1 as the mask rows
    // count them; the points returned are 0-based.
    const int c = n / 2, r = c - 1;
    std::vector<QPoint> pts;
    auto put = [&](int x, int y) {
        const QPoint q(x - 1, y - 1);
        if (q.x() >= 0 && q.y() >= 0 && q.x() < n && q.y() < n) pts.push_back(q);
    };
    // Starts at the top of one quarter, (0, r), and walks to (r, 0). d is the error of the
    // diagonal neighbour, (x+1)² + (y-1)² - r², which at the start is 2 - 2r.
    int x = 0, y = r, d = 2 - 2 * r;
    while (y >= 0) {
        put(c + x, c + y);
        put(c - x, c + y);
        put(c + x, c - y);
        put(c - x, c - y);
        bool diagonal = false, horizontal = false;
        if (d < 0) {
            // A negative d means the diagonal neighbour lies inside the circle, so the choice is
            // between it and the horizontal one, whichever is nearer. With r = 7 the start has d =
            // -12 and y = 7; the test gives -11, so the step is horizontal and d becomes -9.
            if (2 * (d + y) - 1 > 0) diagonal = true;
            else horizontal = true;
        } else if (d > 0) {
            // The diagonal neighbour lies outside, so the choice is between it and the one
            // straight below.
            if (2 * (d - x) - 1 > 0) {
                --y;
                d += 1 - 2 * y;
                continue;
            }
            diagonal = true;
        } else {
            diagonal = true;
        }
        if (horizontal) {
            ++x;
            d += 2 * x + 1;
        } else if (diagonal) {
            ++x;
            --y;
            d += 2 * (x - y) + 2;
        }
    }
    // Mirroring yields the same pixel twice where x or y is 0. Sorting brings equal points
    // together, which unique needs, and leaves the result in row order.
    std::sort(pts.begin(), pts.end(), [](const QPoint& a, const QPoint& b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    return pts;
}

bool CPaintToolHandler::HoverPoint(QPoint* window) const {
    // The point is written just while the mouse is over the view; otherwise the caller's value
    // stays as it was. A null pointer asks for the state alone.
    if (m_bHover && window) *window = m_ptHover;
    return m_bHover;
}

QRect CPaintToolHandler::HoverCircleRect() const {
    const int size = CircleSize();
    // Leaves room around the outline for the pen: a circle of 80 reaches 40 pixels from the mouse,
    // and the rectangle covers 42 on each side.
    return QRect(m_ptHover - QPoint(size / 2 + 2, size / 2 + 2), QSize(size + 5, size + 5));
}

void CPaintToolHandler::OnMove(const ViewInputEvent& event) {
    if (m_bGradientDrag && (event.buttons & Qt::LeftButton)) {
        const QRect old = GradientLineRect();
        m_ptGradientEnd = event.ImagePixel();
        // Both the old and the new line are covered, so the old one is erased when the end point
        // moves back.
        m_host.InvalidatePreview(old.united(GradientLineRect()));
        return;
    }
    if (!m_stroke) return;
    if (!(event.buttons & Qt::LeftButton)) return; // the release comes separately
    // Once set it stays set, so a drag that returns to its first pixel is not taken for a click.
    if (event.ImagePixel() != m_ptPress) m_bMoved = true;
    AddPoint(event.ImagePixel());
}

// Feeds one canvas point to the stroke and repaints its window area. The static casts rely on
// OnPress having built the class that belongs to m_nStrokeTool; a new tool needs its case in both
// switches.
void CPaintToolHandler::AddPoint(const QPoint& image) {
    const brushkit::CPoint p(image.x(), image.y());
    switch (m_nStrokeTool) {
    case kPencil:
        static_cast<CVGNPencil*>(m_stroke.get())->AddPoint(p);
        break;
    case kAirbrush:
        if (m_bPixelSpray) {
            m_ptSpray = image;
            static_cast<CVGNAirBrush*>(m_stroke.get())->Gashing(p);
        } else {
            static_cast<CVGNAirBrush*>(m_stroke.get())->AddPoint(p);
        }
        break;
    case kPaintBrush:
    case kEraser:
        static_cast<CVGNPaintBrush*>(m_stroke.get())->AddPoint(p);
        break;
    case kPatternStamp:
        static_cast<CVGNPatStamp*>(m_stroke.get())->AddPoint(p);
        break;
    case kCloneStamp:
        static_cast<CVGNRubStamp*>(m_stroke.get())->AddPointMouseMove(p);
        break;
    case kBlur:
    case kSharpen:
    case kDodge:
    case kBurn:
    case kSponge:
        static_cast<CRetouchBrush*>(m_stroke.get())->AddPoint(p);
        break;
    default:
        return;
    }
    // The stroke only grows: its new bounds cover the old ones.
    const QRect now = WindowRectOfStroke();
    m_host.InvalidatePreview(now.united(m_lastWindowRect));
    m_lastWindowRect = now;
}

QRect CPaintToolHandler::WindowRectOfStroke() const {
    if (!m_stroke) return QRect();
    const brushkit::CRect b = m_stroke->GetBoundingRect();
    const double zoom = m_host.Zoom();
    const QPoint o = m_host.ViewOrigin();
    // Canvas to window is times the zoom, minus the origin. Left and top round down, right and
    // bottom up, with one more pixel around: left 10 at zoom 1.5 with an origin of 5 gives 15 - 5
    // - 1 = 9.
    const int l = int(std::floor(b.left * zoom)) - o.x() - 1;
    const int t = int(std::floor(b.top * zoom)) - o.y() - 1;
    const int r = int(std::ceil(b.right * zoom)) - o.x() + 1;
    const int bt = int(std::ceil(b.bottom * zoom)) - o.y() + 1;
    return QRect(QPoint(l, t), QPoint(r, bt));
}

void CPaintToolHandler::DetachFromLayer() {
    CTessaronDoc* doc = m_host.Document();
    if (!doc || !m_stroke) return;
    // All layers are searched, because the active one may have changed since the press.
    for (CQlvLayer* layer : doc->GetImageManager().m_layers)
        if (layer) layer->RemovePaintShape(m_stroke.get());
}

QRect CPaintToolHandler::GradientLineRect() const {
    const double zoom = m_host.Zoom();
    const QPoint o = m_host.ViewOrigin();
    // Truncated in the same way as in Paint, so that the rectangle surrounds the line really
    // drawn; the margin of 2 leaves room for the pen. A change to one needs the same change in the
    // other.
    const QPoint a = QPoint(int(m_ptGradientStart.x() * zoom), int(m_ptGradientStart.y() * zoom)) - o;
    const QPoint b = QPoint(int(m_ptGradientEnd.x() * zoom), int(m_ptGradientEnd.y() * zoom)) - o;
    return QRect(a, b).normalized().adjusted(-2, -2, 2, 2);
}

void CPaintToolHandler::ApplyGradient() {
    m_bGradientDrag = false;
    // Done before the checks below, so the rubber line disappears even when no gradient is made.
    m_host.InvalidatePreview(GradientLineRect());
    // A drag of less than 2 pixels both ways makes no gradient.
    if (std::abs(m_ptGradientEnd.x() - m_ptGradientStart.x()) < 2 &&
        std::abs(m_ptGradientEnd.y() - m_ptGradientStart.y()) < 2)
        return;
    CTessaronDoc* doc = m_host.Document();
    if (!doc) return;
    CImageManager& mgr = doc->GetImageManager();
    CImageLayer* layer = mgr.GetActiveImageLayer();
    CRasterImage* raster = mgr.GetBackRasterImageInActiveLayer();
    // Another layer may have become active during the drag; the gradient is then dropped without a
    // message.
    if (!layer || !raster || int(layer->m_id) != m_nLayerId) return;
    int count = 0;
    brushkit::CPoint* clip = ClipPolygon(*layer, *raster, &count);
    CVGNGradient gradient(m_settings.Options().fillStyle,
                          brushkit::CPoint(m_ptGradientStart.x(), m_ptGradientStart.y()),
                          brushkit::CPoint(m_ptGradientEnd.x(), m_ptGradientEnd.y()), clip, count,
                          m_settings.ForeColor(), m_settings.BackColor());
    delete[] clip;
    gradient.FinishGradient();
    if (CommitStroke(*doc, *raster, gradient, StepTypeOf(kGradient))) doc->UpdateAllViews();
}

// Ends whatever is pending: a gradient drag is applied, a stroke is taken off its layer and
// committed. With nothing pending it does nothing, so OnPress can call it before each press.
void CPaintToolHandler::FinishStroke() {
    if (m_bGradientDrag && !m_bFinishing) {
        m_bFinishing = true;
        ApplyGradient();
        m_bFinishing = false;
        return;
    }
    // The flag turns away a nested call that reaches this method while a stroke or gradient is
    // still being committed.
    if (!m_stroke || m_bFinishing) return;
    m_bFinishing = true;
    StopSpray();
    // A click paints the pixel under the mouse. The line tools draw a line between their points,
    // through pixel corners, and nothing for a single point; a step to the next corner makes the
    // line's ink, centred on the pixel's centre.
    if (!m_bMoved && (m_nStrokeTool == kPencil || m_nStrokeTool == kPaintBrush || m_nStrokeTool == kEraser ||
                      m_nStrokeTool == kPatternStamp))
        AddPoint(m_ptPress + QPoint(1, 1));
    // Must come before the move below: DetachFromLayer identifies the shape through m_stroke and
    // returns at once when that is null, which would leave the layer with a pointer to a destroyed
    // stroke.
    DetachFromLayer();
    std::unique_ptr<CPaintShape> stroke = std::move(m_stroke);
    // Read before m_nStrokeTool is cleared on the next line.
    const int step = StepTypeOf(m_nStrokeTool);
    m_nStrokeTool = 0;
    m_host.InvalidatePreview(m_lastWindowRect);
    m_lastWindowRect = QRect();
    CTessaronDoc* doc = m_host.Document();
    if (doc) {
        CImageManager& mgr = doc->GetImageManager();
        CImageLayer* layer = mgr.GetActiveImageLayer();
        CRasterImage* raster = mgr.GetBackRasterImageInActiveLayer();
        // The stroke belongs to the layer it was started on; after a layer change it is dropped.
        if (layer && raster && int(layer->m_id) == m_nLayerId && CommitStroke(*doc, *raster, *stroke, step))
            doc->UpdateAllViews();
    }
    m_bFinishing = false;
}

// Abandons a stroke or gradient drag without touching the pixels or the undo history. The spray is
// stopped before the null check, so the timer ends even when no stroke exists.
void CPaintToolHandler::DropStroke() {
    m_bGradientDrag = false;
    StopSpray();
    if (!m_stroke) return;
    DetachFromLayer();
    m_stroke.reset();
    m_nStrokeTool = 0;
    m_lastWindowRect = QRect();
}

void CPaintToolHandler::Paint(QPainter& painter) const {
    if (m_bGradientDrag) {
        // The rubber line inverts what it crosses.
        const double zoom = m_host.Zoom();
        const QPointF o = m_host.ViewOrigin();
        painter.save();
        // This mode inverts the pixels below and ignores the pen's colour; the pen sets just the
        // width.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPointF(int(m_ptGradientStart.x() * zoom), int(m_ptGradientStart.y() * zoom)) - o,
                         QPointF(int(m_ptGradientEnd.x() * zoom), int(m_ptGradientEnd.y() * zoom)) - o);
        painter.restore();
    }
    const int circle = CircleSize();
    if (m_bHover && circle > kMaxCursorSide) {
        // The circle inverts what lies under it, as the cursor's circle does.
        painter.save();
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(m_ptHover), circle / 2.0, circle / 2.0);
        painter.restore();
    }
    if (!m_stroke) return;
    const QPoint o = m_host.ViewOrigin();
    const QSize s = m_host.ClientSize();
    // The visible part of the canvas in zoomed pixels, from the view's origin to the origin plus
    // the client size.
    const brushkit::CRect view(o.x(), o.y(), o.x() + s.width(), o.y() + s.height());
    m_stroke->Draw(&painter, &view, m_host.Zoom());
}

// Returns an array allocated for the caller, who deletes it unless a stroke takes it over, or null
// when the tile is missing or has another size.
void* CPaintToolHandler::MakePatternTile(int pattern, bool grey, size_t* bytes) {
    // The tile of the pattern chosen in the picker (its grey set for grey images), as the
    // stroke's bottom-up 24-bit picture.
    static_assert(kPatternWidth == patterns::kTileWidth && kPatternHeight == patterns::kTileHeight);
    const QImage tile = patterns::PatternTile(pattern, grey);
    if (tile.isNull() || tile.width() != kPatternWidth || tile.height() != kPatternHeight) return nullptr;
    const QImage rgb = tile.convertToFormat(QImage::Format_RGB32);
    uint8_t* dib = brushkit::NewPackedDib24(kPatternWidth, kPatternHeight, bytes);
    if (!dib) return nullptr;
    const size_t stride = brushkit::DibStride(kPatternWidth);
    for (int y = 0; y < kPatternHeight; ++y) {
        // The pixels follow the 40-byte header. The lowest picture row is stored first, so row 0
        // of the tile goes into the last stored row.
        uint8_t* row = dib + 40 + size_t(kPatternHeight - 1 - y) * stride;
        const auto* s = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < kPatternWidth; ++x) {
            // A 24-bit DIB stores blue, green, red.
            row[3 * x] = uint8_t(qBlue(s[x]));
            row[3 * x + 1] = uint8_t(qGreen(s[x]));
            row[3 * x + 2] = uint8_t(qRed(s[x]));
        }
    }
    return dib;
}

// Copies a window of the raster into a new 24-bit picture of exactly the asked size. x and y are
// raster pixels and may be negative or lie beyond the raster; a window wholly outside still gives
// a picture, not null. The caller owns the array.
void* CPaintToolHandler::BuildWindowDib(const CRasterImage& raster, int x, int y, int width, int height,
                                        size_t* bytes) {
    const int n = raster.GetChannelCount();
    if (n != 1 && n != 3) return nullptr;
    uint8_t* dib = brushkit::NewPackedDib24(width, height, bytes);
    if (!dib) return nullptr;
    // Rows are bottom-up; the part of the window outside the raster stays zero.
    const PlxRect want{x, y, x + width, y + height};
    const PlxRect r = want.Intersected(PlxRect{0, 0, raster.m_nWidth, raster.m_nHeight});
    if (r.IsEmpty()) return dib;
    const size_t stride = brushkit::DibStride(width);
    const int w = r.Width();
    std::vector<uint8_t> plane(size_t(w) * size_t(r.Height()));
    for (int c = 0; c < n; ++c) {
        // A channel that is absent or cannot be read is skipped, and its bytes stay zero.
        if (!raster.GetImgData(c) || !raster.GetImgData(c)->GetLevelRect(0, r, plane.data(), size_t(w))) continue;
        for (int row = r.top; row < r.bottom; ++row) {
            // Places the clipped part inside the window: with x = -5 the copy starts at raster
            // column 0, which is pixel 5 of the picture row, 15 bytes in. The top row of the
            // window goes into the last stored row.
            uint8_t* px = dib + 40 + size_t(height - 1 - (row - y)) * stride + size_t(r.left - x) * 3;
            const uint8_t* s = plane.data() + size_t(row - r.top) * w;
            for (int i = 0; i < w; ++i) {
                if (n == 1) {
                    px[3 * i] = px[3 * i + 1] = px[3 * i + 2] = s[i];
                } else {
                    px[3 * i + c] = s[i];
                }
            }
        }
    }
    return dib;
}

// Draws a finished shape into the raster and records the change as one undo step. Each band is
// read into an image, drawn over and written back channel by channel. False means that no step was
// recorded.
bool CPaintToolHandler::CommitStroke(CTessaronDoc& doc, CRasterImage& raster, CPaintShape& shape, int stepType) {
    const int n = raster.GetChannelCount();
    if (n != 1 && n != 3) return false;
    // All channels are checked before later undo steps are released, so a raster that lacks one
    // leaves the history as it was.
    for (int c = 0; c < n; ++c)
        if (!raster.GetImgData(c)) return false;
    const PlxRect place = raster.GetImageRect();
    const brushkit::CRect b = shape.GetBoundingRect();
    // The stroke's bounds in raster pixels, clipped to the raster.
    const PlxRect rect = PlxRect{b.left - place.left, b.top - place.top, b.right - place.left, b.bottom - place.top}
                             .Intersected(PlxRect{0, 0, raster.m_nWidth, raster.m_nHeight});
    // Undone steps go first: releasing one frees blocks only it names, and once this edit gives
    // the rectangle new storage, its own before-blocks could be among them.
    doc.UndoHistory().ReleaseLaterSteps();
    CUndoStepRecord rec;
    // Takes the state for undo, so it has to come before the first Write.
    if (!CUndoList::BeginRasterEdit(rec, doc.GetImageManager().m_nActiveLayer, &raster, rect)) return false;
    if (!rect.IsEmpty()) {
        const int w = rect.Width();
        // One band of one channel; both buffers are reused for every band and channel.
        std::vector<uint8_t> plane(size_t(w) * kBandRows);
        std::vector<uint8_t> out(size_t(w) * kBandRows);
        for (const Band& band : Bands(rect.top, rect.bottom)) {
            const int rows = band.y1 - band.y0;
            const PlxRect br{rect.left, band.y0, rect.right, band.y1};
            QImage img(w, rows, QImage::Format_RGB32);
            if (img.isNull()) return false;
            // Byte i of each pixel carries channel i; a grey raster fills all three.
            for (int c = 0; c < n; ++c) {
                raster.GetImgData(c)->GetLevelRect(0, br, plane.data(), size_t(w));
                for (int y = 0; y < rows; ++y) {
                    uint8_t* px = img.scanLine(y);
                    const uint8_t* s = plane.data() + size_t(y) * w;
                    for (int x = 0; x < w; ++x) {
                        if (n == 1) {
                            px[4 * x] = px[4 * x + 1] = px[4 * x + 2] = s[x];
                        } else {
                            // Byte 0 of a Format_RGB32 pixel is blue in little-endian memory, so
                            // channel 0 is taken as blue and channel 2 as red.
                            px[4 * x + c] = s[x];
                        }
                    }
                }
            }
            // The canvas position of the band's first pixel, because the shape is in canvas
            // coordinates while the image starts at the band's own corner.
            shape.DrawInto(img, brushkit::CPoint(place.left + rect.left, place.top + band.y0), 1.0);
            for (int c = 0; c < n; ++c) {
                // Read again because the loop above reused plane for all channels; the comparison
                // below needs this channel's old values.
                raster.GetImgData(c)->GetLevelRect(0, br, plane.data(), size_t(w));
                for (int y = 0; y < rows; ++y) {
                    const uint8_t* px = img.constScanLine(y);
                    uint8_t* d = out.data() + size_t(y) * w;
                    // The grey weights 77, 151 and 28 add up to 256, so a pixel with three equal
                    // bytes v gives 256 * v >> 8 = v. Grey pixels the stroke did not touch thus
                    // come back unchanged and compare as equal.
                    for (int x = 0; x < w; ++x)
                        d[x] = n == 3 ? px[4 * x + c]
                                      : uint8_t((77 * px[4 * x + 2] + 151 * px[4 * x + 1] + 28 * px[4 * x]) >> 8);
                }
                // Bands the stroke left as they were keep their blocks.
                if (std::memcmp(out.data(), plane.data(), size_t(w) * rows) != 0)
                    raster.GetImgData(c)->Write(out.data(), br);
            }
        }
        // Runs once per channel over the whole rectangle, after the last band and before
        // EndRasterEdit completes the record.
        for (int c = 0; c < n; ++c) raster.GetImgData(c)->FinishWrite(rect);
    }
    CUndoList::EndRasterEdit(rec, &raster, rect);
    // Added after EndRasterEdit, so the history receives the record with both of its halves.
    doc.AddUndoStep(stepType, rec);
    return true;
}
