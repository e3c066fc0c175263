/*
 * Does the navigator's arithmetic as free functions without stored state. FitOverview places the
 * canvas in its box, and its Fit is what the rectangle and scroll functions need next to a
 * ViewState. PlaceViewRect and ScrollTarget go from a point of the drawn image to a view rectangle
 * and to a scroll position, and ViewCentreOnImage goes back from the scroll position to the point.
 * SliderZoomAt and ThumbCentre are a similar pair for the slider. Invalid sizes give empty
 * results, which keeps the divisions away from zero.
 */
#include "navigation/NavigatorMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace navmath {

// ---- Zoom ---------------------------------------------------------------------------------------

double ZoomInStep(double zoom) {
    // Written as a negated comparison so that NaN is caught along with zero and negative zooms;
    // the halving loop below needs a positive zoom to end.
    if (!(zoom > 0.0))
        return 1.0;
    // 2.5 goes to 3, and 8 stays at 8.
    if (zoom >= 1.0)
        return std::min(std::floor(zoom) + 1.0, kMaxZoom);
    double p = 1.0;
    // For a zoom of 0.3 the limit is 0.6, so p falls from 1 to 0.5 and 0.5 is returned.
    while (p > 2.0 * zoom)
        p /= 2.0;
    return p;
}

double ZoomOutStep(double zoom) {
    if (zoom > 1.0)
        return std::max(std::floor(zoom - 0.0001), 1.0);
    const double t = zoom / 2.0;
    if (!(t >= 0.0001))
        return 0.0001;
    double p = 0.5;
    // A zoom of 1 has t = 0.5: p = 0.5 fails because of the added 0.0001, 0.25 passes, and the
    // result is 0.5. Without the margin a zoom of 1 would return itself.
    while (p > 0.0 && p + 0.0001 > t)
        p /= 2.0;
    return p > 0.0 ? 2.0 * p : 0.0001;
}

namespace {

// Whether a decimal number too large or too small for a double (from_chars reports both alike)
// is too small: its first significant digit lies before the units place.
bool Underflows(const char* first, const char* last) {
    // The number is 0.d1d2... x 10^(magnitude + exponent): magnitude counts the digits of the
    // integer part from the first significant one, or minus the zeros after the point.
    long long magnitude = 0;
    // For 12.5e400 the magnitude is 2 and the sum 402, too large; for 0.00012e-400 it is -3 and
    // the sum -403, too small.
    bool point = false, significant = false;
    const char* p = first;
    for (; p < last && ((*p >= '0' && *p <= '9') || (*p == '.' && !point)); ++p) {
        if (*p == '.') {
            point = true;
        } else if (significant || *p != '0') {
            significant = true;
            if (!point)
                ++magnitude;
        } else if (point) {
            --magnitude;
        }
    }
    if (!significant)
        return true;
    long long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool minus = p < last && *p == '-';
        if (p < last && (*p == '+' || *p == '-'))
            ++p;
        // The cap keeps a very long exponent from overflowing the integer.
        for (; p < last && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
        if (minus)
            exponent = -exponent;
    }
    return magnitude + exponent <= 0;
}

} // namespace

double ParsePercent(const QString& text) {
    // The characters as single bytes, read as far as they make a number (as atof does, but
    // always with the C locale's decimal point).
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    // A character outside ASCII becomes a byte that cannot belong to a number, so it ends the
    // number instead of being cut down to some digit.
    for (QChar c : text)
        bytes.push_back(c.unicode() < 0x80 ? char(c.unicode()) : '\x7f');
    size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) {
        negative = bytes[i] == '-';
        ++i;
    }
    double value = 0.0;
    const char* first = bytes.data() + i;
    const char* last = bytes.data() + bytes.size();
    // The sign has been taken already, and from_chars would accept a minus of its own; a second
    // sign therefore leaves the value at 0.
    if (first < last && *first != '+' && *first != '-') {
        const auto result = std::from_chars(first, last, value, std::chars_format::general);
        // Out of range both ways: a value too small for a double reads as 0, as atof gives it.
        if (result.ec == std::errc::result_out_of_range)
            value = Underflows(first, result.ptr) ? 0.0 : HUGE_VAL;
        else if (result.ec != std::errc())
            value = 0.0;
    }
    if (negative)
        value = -value;
    // from_chars also reads "nan", which would slip through both comparisons; it gets the minimum,
    // as do negative values and text without a number.
    if (std::isnan(value) || value < kMinPercent)
        value = kMinPercent;
    if (value > kMaxPercent)
        value = kMaxPercent;
    return value * 0.01;
}

QString PercentText(double zoom) {
    return QString::asprintf("%5.2f%%", zoom * 100.0);
}

// ---- Slider ------------------------------------------------------------------------------------

double SliderZoomAt(int x) {
    const int d = std::clamp(x, kTrackLeft, kTrackRight) - kTrackLeft;
    // x = 47 gives d = 40 and zoom 1, x = 48 gives 1.25, and x = 75 gives d = 68 and zoom 8.
    return d <= 40 ? d * 0.025 : (d - 40) * 0.25 + 1.0;
}

int ThumbCentre(double zoom) {
    if (!(zoom > 0.0))
        return kTrackLeft;
    // The inverse of SliderZoomAt: zoom 3 gives 48 steps and x = 55, which reads back as 3. The
    // limit of 1e6 keeps the conversion to int in range for a huge zoom.
    const double steps = zoom <= 1.0 ? 40.0 * zoom : 40.0 + std::min(4.0 * (zoom - 1.0), 1e6);
    return std::clamp(kTrackLeft + int(steps), kTrackLeft, kTrackRight);
}

QRect ThumbRect(double zoom) {
    return QRect(ThumbCentre(zoom) - kThumbWidth / 2, kThumbTop, kThumbWidth, kThumbHeight);
}

// ---- Overview ----------------------------------------------------------------------------------

Fit FitOverview(QSize canvas, QSize box) {
    Fit fit;
    const int W = canvas.width(), H = canvas.height();
    const int bw = box.width(), bh = box.height();
    if (W <= 0 || H <= 0 || bw <= 0 || bh <= 0)
        return fit;
    const double sx = double(W) / bw;
    const double sy = double(H) / bh;
    if (sx < 1.0 && sy < 1.0) {
        fit.scale = 1.0;
        fit.offset = QPoint((bw - W) / 2, (bh - H) / 2);
        fit.drawn = QSize(W, H);
    } else if (sx >= sy) {
        fit.scale = 1.0 / sx;
        const int offY = int((bh - H / sx) * 0.5);
        fit.offset = QPoint(0, offY);
        // The drawn height is taken from the margin, so both margins are equal and rounding goes
        // into the image: a height of 33.3 in a box of 100 gives margins of 33 and 34 drawn rows.
        fit.drawn = QSize(bw, bh - 2 * offY);
    } else {
        fit.scale = 1.0 / sy;
        const int offX = int((bw - W / sy) * 0.5);
        fit.offset = QPoint(offX, 0);
        fit.drawn = QSize(bw - 2 * offX, bh);
    }
    return fit;
}

bool ViewState::IsValid() const {
    return client.width() > 0 && client.height() > 0 && zoom > 0.0 && std::isfinite(zoom) &&
           canvas.width() > 0 && canvas.height() > 0;
}

QRect PlaceViewRect(QPoint p, const Fit& fit, const ViewState& view) {
    if (!view.IsValid() || fit.IsEmpty())
        return QRect();
    const double dw = fit.drawn.width(), dh = fit.drawn.height();
    // How many client widths the zoomed canvas spans; a canvas 4000 wide at zoom 1 in a client of
    // 1000 gives 4, so the rectangle covers a quarter of the drawn width.
    const double rx = view.zoom * view.canvas.width() / view.client.width();
    const double ry = view.zoom * view.canvas.height() / view.client.height();
    if (rx <= 1.0 && ry <= 1.0)
        return FromEdges(0, 0, int(dw), int(dh));
    // With dw = 100, rx = 4 and p.x = 10 the edges come out as -2 and 22; the shift below makes
    // them 0 and 25, restoring the full width of 25.
    int left = int(p.x() - dw / (2 * rx)), right = int(p.x() + dw / (2 * rx));
    int top = int(p.y() - dh / (2 * ry)), bottom = int(p.y() + dh / (2 * ry));
    // Shifted back inside the image where it sticks out.
    if (left < 0) {
        left = 0;
        // The limit matters when this direction fits in the view (rx below 1) and the other does
        // not: dw / rx would then exceed the image.
        right = int(std::min(dw / rx, dw));
    }
    if (right >= dw) {
        right = int(dw);
        left = int(std::max(dw - dw / rx, 0.0));
    }
    if (top < 0) {
        top = 0;
        bottom = int(std::min(dh / ry, dh));
    }
    if (bottom >= dh) {
        bottom = int(dh);
        top = int(std::max(dh - dh / ry, 0.0));
    }
    return FromEdges(left, top, right, bottom);
}

std::optional<QPoint> ScrollTarget(QPoint q, const Fit& fit, QSize box, const ViewState& view) {
    if (!view.IsValid() || fit.IsEmpty())
        return std::nullopt;
    const int vw = view.client.width(), vh = view.client.height();
    const double zw = view.zoom * view.canvas.width();
    const double zh = view.zoom * view.canvas.height();
    if (vw >= zw && vh >= zh)
        return std::nullopt;
    const int spanX = box.width() - 2 * fit.offset.x();
    const int spanY = box.height() - 2 * fit.offset.y();
    if (spanX <= 0 || spanY <= 0)
        return std::nullopt;
    // Point 50 of a span of 100, with a zoomed width of 4000 and a client of 1000, gives 2000 -
    // 500 = 1500. The result is not limited to the scroll range: point 0 gives -500.
    int x = int(q.x() * zw / spanX - vw / 2);
    int y = int(q.y() * zh / spanY - vh / 2);
    if (zw < vw)
        x = 0;
    if (zh < vh)
        y = 0;
    return QPoint(x, y);
}

std::optional<QPoint> ViewCentreOnImage(QPoint scroll, const Fit& fit, const ViewState& view) {
    if (!view.IsValid() || fit.IsEmpty())
        return std::nullopt;
    const double zw = view.zoom * view.canvas.width();
    const double zh = view.zoom * view.canvas.height();
    // The point in the box, then back on the drawn image.
    const int bx = int(fit.drawn.width() * double(scroll.x() + view.client.width() / 2) / zw + fit.offset.x());
    // The offset is added before the truncation and taken off after it, so rounding happens in box
    // coordinates.
    const int by = int(fit.drawn.height() * double(scroll.y() + view.client.height() / 2) / zh + fit.offset.y());
    return QPoint(bx, by) - fit.offset;
}

QRect ShownViewRect(const QRect& viewRect, const Fit& fit) {
    int left = viewRect.x(), top = viewRect.y();
    int right = RightEdge(viewRect), bottom = BottomEdge(viewRect);
    if (viewRect.isNull() || right <= 0 || bottom <= 0)
        return QRect();
    right = std::min(right, fit.drawn.width());
    bottom = std::min(bottom, fit.drawn.height());
    // FitOverview leaves both margins positive just for a canvas drawn 1:1; its other two branches
    // set one of them to 0.
    if (fit.offset.x() > 0 && fit.offset.y() > 0)
        left = top = 0;
    return FromEdges(left, top, right, bottom);
}

} // namespace navmath
