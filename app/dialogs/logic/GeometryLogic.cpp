/*
 * Checks typed values and computes geometry for rotation, canvas and frame size, new layers,
 * three-point rectification and alternate display. The parsing and computing routines report
 * failure through their return value and write their outputs only on success. Canvas values are
 * read from the document, adjusted as the frame is edited, then validated, and a mismatch in
 * proportions leads on to the resampled image size. Rectification collects points from two layers
 * and turns three pairs into an affine map. Alternate display advances a ratio with Tick and
 * writes it to the top image layer with Apply.
 */
#include "GeometryLogic.h"

#include "CBezierVector.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include <algorithm>
#include <cmath>

// ---- Rotate -----------------------------------------------------------------------------------

bool rotatelogic::ParseAngle(const QString& text, double& angle) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < -kMaxAngle || v > kMaxAngle)
        return false;
    angle = v;
    return true;
}

// ---- Canvas size ------------------------------------------------------------------------------

CanvasSizeLogic::CanvasSizeLogic(const CanvasSizeValues& v) : m_v(v) {
    // The fallback of 1.0 keeps the aspect positive, so the division in FrameWidthChanged is
    // defined even for a document without an image.
    m_dAspect = v.imageHeight > 0 && v.imageWidth > 0 ? double(v.imageWidth) / double(v.imageHeight) : 1.0;
}

CanvasSizeValues CanvasSizeLogic::FromDocument(const CImageManager& mgr) {
    CanvasSizeValues v;
    float f[6] = {};
    // The six floats are canvas width and height, then the frame's left, top, right and bottom;
    // the frame size is therefore taken by subtraction.
    mgr.GetFrameCanvasSize(f);
    v.canvasWidth = f[0];
    v.canvasHeight = f[1];
    v.frameLeft = f[2];
    v.frameTop = f[3];
    v.frameWidth = f[4] - f[2];
    v.frameHeight = f[5] - f[3];
    const QLVFileHead& h = mgr.m_head;
    v.background = h.m_crBackground;
    v.imageWidth = h.m_nImageWidth;
    v.imageHeight = h.m_nImageHeight;
    v.sideInfoBox = mgr.m_pScription != nullptr;
    v.drawFrameLine = h.m_nFrameLineFlag != 0;
    // The document stores the line width in hundredths, so 50 becomes 0.5. With the line switched
    // off, 0.5 and colour 0 stand in as starting values.
    v.frameLineWidth = v.drawFrameLine ? float(h.m_nFrameLineWidth * 0.01) : 0.5f;
    v.frameLineColour = v.drawFrameLine ? h.m_crFrameLine : 0;
    v.drawGraticule = h.m_nGraticuleFlag != 0;
    v.graticuleKind = h.m_nGraticuleKind;
    v.georeferenced = mgr.m_geo.IsGeoreferenced();
    v.layerCount = mgr.GetLayerCount();
    return v;
}

void CanvasSizeLogic::FrameWidthChanged(float width) {
    m_v.frameWidth = width;
    // The height follows from the image's aspect, not the previous frame's: for a 3000 × 2000
    // image a width of 150 gives a height of 100.
    if (m_v.keepRatio)
        m_v.frameHeight = float(width / m_dAspect);
}

void CanvasSizeLogic::FrameHeightChanged(float height) {
    m_v.frameHeight = height;
    if (m_v.keepRatio)
        m_v.frameWidth = float(height * m_dAspect);
}

// Ratios that differ by less than 0.01 count as equal. A 300 × 200 frame matches a 1505 × 1000
// image (1.5 against 1.505), but not a 1520 × 1000 one. A size without a usable height counts as
// different, which also avoids dividing by zero.
bool CanvasSizeLogic::ProportionsDiffer(double frameW, double frameH, int imageW, int imageH) {
    if (!(frameH > 0) || imageH <= 0)
        return true;
    const double d = (frameW / frameH - double(imageW) / double(imageH)) * 100.0;
    return std::trunc(d) != 0.0;
}

bool CanvasSizeLogic::ResampledSize(double frameW, double frameH, int imageW, int imageH, int& newW, int& newH) {
    if (!(frameW > 0) || !(frameH > 0) || imageW <= 0 || imageH <= 0)
        return false;
    // Frame length per pixel on each axis, cut to whole hundredths; axes that agree after the cut
    // take the else branch.
    const double a = std::trunc(frameW / imageW * 100.0), b = std::trunc(frameH / imageH * 100.0);
    double w, h;
    // One side of the image is kept and the other is fitted to the frame's ratio. A 200 × 100
    // frame on a 1000 × 800 image gives a = 20 and b = 12, so the result is 1600 × 800; a 100 ×
    // 100 frame gives 10 and 12, so it is 1000 × 1000.
    if (a > b) {
        w = std::trunc(imageH * frameW / frameH);
        h = imageH;
    } else {
        w = imageW;
        h = std::trunc(imageW / (frameW / frameH));
    }
    // Written as a negated test so that a NaN is refused too, before the conversion to int. Each
    // side may be at most 16777216 pixels.
    if (!(w >= 1 && h >= 1 && w <= double(1 << 24) && h <= double(1 << 24)))
        return false;
    newW = int(w);
    newH = int(h);
    return true;
}

CanvasSizeLogic::Check CanvasSizeLogic::Validate() const {
    const CanvasSizeValues& v = m_v;
    // Every length must be a number; the frame must have an area (a zero height would divide
    // by zero in the proportion test and in the pixels per millimetre).
    for (float f : {v.canvasWidth, v.canvasHeight, v.frameLeft, v.frameTop, v.frameWidth, v.frameHeight,
                    v.frameLineWidth})
        if (!std::isfinite(f))
            return BadFrame;
    if (!(v.frameWidth > 0) || !(v.frameHeight > 0) || v.frameLeft < 0 || v.frameTop < 0 ||
        v.canvasWidth > 100000.0f || v.canvasHeight > 100000.0f)
        return BadFrame;
    // In hundredths of a millimetre; the float lengths are read to a thousandth of that, so
    // that a frame 0.01 mm larger than the canvas counts as larger.
    if (std::trunc((double(v.canvasWidth) - v.frameWidth) * 100.0 - 1e-3) < 0)
        return CanvasTooNarrow;
    // An excess under 0.01 mm still passes: 0.005 mm gives about -0.501, which truncates to zero.
    if (std::trunc((double(v.canvasHeight) - v.frameHeight) * 100.0 - 1e-3) < 0)
        return CanvasTooLow;
    // Tested last, so NeedsResample is returned only for a frame that is valid and fits the
    // canvas.
    if (ProportionsDiffer(v.frameWidth, v.frameHeight, v.imageWidth, v.imageHeight))
        return NeedsResample;
    return Ok;
}

// ---- New layer --------------------------------------------------------------------------------

bool newlayerlogic::Validate(const QString& name, const QString& opacityText, unsigned& opacity) {
    if (name.size() > kMaxNameLength)
        return false;
    bool ok = false;
    const uint v = opacityText.trimmed().toUInt(&ok);
    // toUInt reports failure for blank, negative or fractional text, so only whole numbers from 0
    // to 255 pass.
    if (!ok || v > 255)
        return false;
    opacity = v;
    return true;
}

QString newlayerlogic::DefaultVectorLayerName(const QString& vectorLayer, int number) {
    // The layer name is joined on after arg has run, so a "%1" inside the name is kept as text.
    // "Roads" and 3 give "< Roads-3 >".
    return QStringLiteral("< ") + vectorLayer + QStringLiteral("-%1 >").arg(number);
}

// ---- Three-point rectification ----------------------------------------------------------------

namespace {

// Twice the signed area of a triangle; below one pixel squared it counts as flat.
double DoubleArea(const double p[6]) {
    return (p[2] - p[0]) * (p[5] - p[1]) - (p[4] - p[0]) * (p[3] - p[1]);
}

bool Flat(const double p[6]) {
    // Non-finite coordinates count as flat, because a NaN area would fail the comparison below and
    // pass as a usable triangle.
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(p[i]))
            return true;
    return std::fabs(DoubleArea(p)) < 1.0;
}

} // namespace

bool MapTriangle(const double from[6], const double to[6], KAffine& out) {
    if (Flat(from) || Flat(to))
        return false;
    // Solve [x y 1] [a d; b e; c f] = [u v] for the three points (Cramer's rule).
    const double x1 = from[0], y1 = from[1], x2 = from[2], y2 = from[3], x3 = from[4], y3 = from[5];
    // Flat has already ensured that this is at least 1 in magnitude, so the divisions in solve are
    // defined.
    const double det = DoubleArea(from);
    auto solve = [&](double r1, double r2, double r3, double& p, double& q, double& s) {
        p = (r1 * (y2 - y3) + r2 * (y3 - y1) + r3 * (y1 - y2)) / det;
        q = (r1 * (x3 - x2) + r2 * (x1 - x3) + r3 * (x2 - x1)) / det;
        s = (r1 * (x2 * y3 - x3 * y2) + r2 * (x3 * y1 - x1 * y3) + r3 * (x1 * y2 - x2 * y1)) / det;
    };
    KAffine t;
    // The first call yields u = a·x + b·y + c, the second v = d·x + e·y + f. Mapping (0,0),
    // (10,0), (0,10) to (5,5), (25,5), (5,25) has det 100 and gives a = 2, b = 0, c = 5.
    solve(to[0], to[2], to[4], t.a, t.b, t.c);
    solve(to[1], to[3], to[5], t.d, t.e, t.f);
    out = t;
    return true;
}

RectifyPoints::AddResult RectifyPoints::AddPoint(const PlxPoint* point, int layerNumber) {
    if (!point)
        return NoPoint;
    // The layer of the first point becomes the reference; the first point on a different layer
    // then fixes the target. Points on any further layer are refused and not counted.
    if (m_nCount == 0)
        m_nReference = layerNumber;
    if (m_nStage == 0) {
        m_nStage = 1;
    } else if (m_nStage == 1 && layerNumber != m_nReference) {
        m_nTarget = layerNumber;
        m_nStage = 2;
    }
    if (layerNumber == m_nReference)
        m_reference.emplace_back(point->x, point->y);
    else if (layerNumber == m_nTarget)
        m_target.emplace_back(point->x, point->y);
    else
        return ThirdLayer;
    ++m_nCount;
    return Added;
}

void RectifyPoints::RemoveLastPoint(int layerNumber) {
    std::vector<QPointF>* list =
        layerNumber == m_nReference ? &m_reference : layerNumber == m_nTarget ? &m_target : nullptr;
    if (!list || list->empty())
        return;
    list->pop_back();
    --m_nCount;
}

void RectifyPoints::MovePoint(int layerNumber, int index, PlxPoint p) {
    std::vector<QPointF>* list =
        layerNumber == m_nReference ? &m_reference : layerNumber == m_nTarget ? &m_target : nullptr;
    if (list && index >= 0 && size_t(index) < list->size())
        (*list)[size_t(index)] = QPointF(p.x, p.y);
}

// Needs exactly three points on each layer, paired by the order in which they were added. The map
// runs from target to reference, so it brings the target layer onto the reference.
RectifyPoints::Check RectifyPoints::Compute(KAffine& out) const {
    if (m_reference.size() != 3 || m_target.size() != 3)
        return NotEnough;
    // Coordinates pass through float as the dialog hands them on.
    double from[6], to[6];
    for (int i = 0; i < 3; ++i) {
        from[2 * i] = float(m_target[size_t(i)].x());
        from[2 * i + 1] = float(m_target[size_t(i)].y());
        to[2 * i] = float(m_reference[size_t(i)].x());
        to[2 * i + 1] = float(m_reference[size_t(i)].y());
    }
    return MapTriangle(from, to, out) ? Ok : Degenerate;
}

QStringList RectifyPoints::PointTexts() const {
    QStringList texts;
    // Gives twelve texts, x before y, reference points before target points; a missing point
    // leaves two empty strings so that the positions stay fixed.
    for (const std::vector<QPointF>* list : {&m_reference, &m_target})
        for (size_t i = 0; i < 3; ++i) {
            if (m_nCount > 0 && i < list->size()) {
                texts << QString::asprintf("%f", (*list)[i].x()) << QString::asprintf("%f", (*list)[i].y());
            } else {
                texts << QString() << QString();
            }
        }
    return texts;
}

QString RectifyPoints::ReferenceNumberText() const {
    return m_nStage >= 1 ? QString::number(m_nReference) : QString();
}

QString RectifyPoints::TargetNumberText() const {
    return m_nStage >= 2 ? QString::number(m_nTarget) : QString();
}

// ---- Alternate display ------------------------------------------------------------------------

bool AlternateShowLogic::s_bRising = true;

// Horizontal and Vertical limit the shown fraction on one axis and reset the other to full.
// Flicker shows both in full and flips the layer's visibility, so each call changes the state.
bool AlternateShowLogic::Apply(CImageManager& mgr) const {
    CImageLayer* top = mgr.GetTopImageLayerHideandShow();
    if (!top)
        return false;
    const double r = std::clamp(m_nRatio, 0, 100) * 0.01;
    for (CRasterImage* img : top->m_rasterImages) {
        if (!img)
            continue;
        img->m_dShowFractionX = m_nMode == Horizontal ? r : 1.0;
        img->m_dShowFractionY = m_nMode == Vertical ? r : 1.0;
    }
    if (m_nMode == Flicker)
        top->m_bVisible = !top->m_bVisible;
    else
        top->m_bVisible = true;
    return true;
}

void AlternateShowLogic::Tick() {
    if (m_nMode == Flicker)
        return;
    // The ratio swings between 0 and 100 in steps of 5, clamped at the ends before turning. The
    // direction is static, so it is shared by all instances and outlives each of them.
    if (s_bRising) {
        m_nRatio += 5;
        if (m_nRatio >= 100) {
            m_nRatio = 100;
            s_bRising = false;
        }
    } else {
        m_nRatio -= 5;
        if (m_nRatio <= 0) {
            m_nRatio = 0;
            s_bRising = true;
        }
    }
}

int AlternateShowLogic::SliderPosition(ScrollCode code, int current, int reported, int minimum, int maximum) {
    switch (code) {
    case LineLeft:
        return current > minimum ? current - 1 : current;
    case LineRight:
        return current < maximum ? current + 1 : current;
    case ThumbPosition:
    case ThumbTrack:
        return std::clamp(reported, minimum, maximum);
    case Left:
        return minimum;
    case Right:
        return maximum;
    default:
        return current;
    }
}

void AlternateShowLogic::Close(CImageManager& mgr) {
    m_nRatio = 100;
    // Hidden first because Apply toggles visibility in Flicker mode and would otherwise hide a
    // visible layer; the other modes set it visible anyway.
    if (CImageLayer* top = mgr.GetTopImageLayerHideandShow())
        top->m_bVisible = false;
    Apply(mgr);
}

bool AlternateShowLogic::Nudge(CImageManager& mgr, int dx, int dy) {
    if (mgr.m_nActiveLayer == 0 || mgr.GetActiveLayerType() != CQlvLayer::kImageLayer)
        return false;
    CImageLayer* layer = mgr.GetActiveImageLayer();
    if (!layer)
        return false;
    // The region path moves by the same offset as the images, so the selection keeps its place on
    // them.
    if (layer->m_pRegionPath)
        layer->m_pRegionPath->Move(dx, dy);
    for (CRasterImage* img : layer->m_rasterImages)
        if (img)
            img->MoveImageRect(dx, dy); // the mask moves with the image
    // Copied after the loop, so that the layer takes the current image's centre as it stands after
    // the move.
    if (layer->m_pCurRaster)
        layer->m_ptCenter = layer->m_pCurRaster->m_ptCenter;
    return true;
}
