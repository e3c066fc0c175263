// The raster's own scaler: its look beside the painter's scaling, and pixels that do not depend
// on where the device, band or clip they are drawn through starts.
#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "PlxScaleDraw.h"

namespace {

// No two neighbouring pixels alike: every error of a sample's place or weight shows.
QImage Texture(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t v = (uint32_t(y * w + x) * 2654435761u) >> 7;
            row[x] = 0xff000000u | (v & 0xffffffu);
        }
    }
    return img;
}

struct Diff {
    int max = 0;       // the largest difference of a channel
    int64_t over = 0;  // pixels differing by more than the bound
};

Diff Compare(const QImage& a, const QImage& b, int bound) {
    Diff d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            d.max = std::max(d.max, m);
            d.over += m > bound;
        }
    return d;
}

struct Scene {
    QSize device;
    QRectF target, source;
    double scale; // of the painter (a device pixel ratio)
};

const Scene kScenes[] = {
    {{420, 300}, {3.25, 1.5, 389.3, 270.0}, {0, 0, 700, 500}, 1.0},       // reduced by no exact step
    {{420, 300}, {0, 0, 37.8, 27.0}, {0, 0, 700, 500}, 1.0},              // the fit of a large image
    {{500, 400}, {-20.5, 7.0, 480.0, 350.0}, {10, 20, 300, 200}, 1.0},    // enlarged 1.6, part of a picture
    {{600, 500}, {11.0, 13.0, 560.0, 448.0}, {100, 50, 70, 56}, 1.0},     // enlarged 8
    {{450, 330}, {2.0, 3.0, 200.7, 150.3}, {0, 0, 700, 500}, 1.5},        // on a scaled painter
};

QImage DrawScene(const Scene& s, const QImage& img, bool smooth, bool own, QPoint offset = QPoint(),
                 QSize size = QSize(), QRect clip = QRect()) {
    QImage out(size.isValid() ? size : s.device, QImage::Format_ARGB32_Premultiplied);
    out.fill(qRgb(9, 9, 9));
    QPainter p(&out);
    p.translate(-offset);
    if (!clip.isNull()) p.setClipRect(clip);
    p.scale(s.scale, s.scale);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    if (own)
        PlxScaleDraw::Draw(p, s.target, img, s.source);
    else
        p.drawImage(s.target, img, s.source);
    return out;
}

// A picture as imagery is: gentle slopes with a fine grain over them.
QImage Imagery(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int grain = int((uint32_t(y * w + x) * 2654435761u) >> 29); // 0 .. 7
            const int r = int(127 + 100 * std::sin(x * 0.05) * std::cos(y * 0.031)) + grain;
            const int g = int(127 + 90 * std::sin((x + y) * 0.043)) + grain;
            const int b = int(127 + 110 * std::cos(x * 0.021 - y * 0.037)) + grain;
            img.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    return img;
}

// Within a level or two of the painter's own scaling on textured pictures, smooth and nearest,
// wherever both draw; the pixels only one of them draws lie on the target's edges.
TEST(ScaleDraw, LooksAsThePaintersScalingDoes) {
    const QImage img = Imagery(700, 500);
    for (const Scene& s : kScenes)
        for (const bool smooth : {true, false}) {
            SCOPED_TRACE(testing::Message() << "target " << s.target.width() << " x " << s.target.height()
                                            << " smooth " << smooth << " scale " << s.scale);
            const QImage own = DrawScene(s, img, smooth, true), qt = DrawScene(s, img, smooth, false);
            const QRgb ground = qRgb(9, 9, 9);
            int worst = 0, over = 0;
            int64_t onlyOne = 0;
            for (int y = 0; y < own.height(); ++y)
                for (int x = 0; x < own.width(); ++x) {
                    const QRgb p = own.pixel(x, y), q = qt.pixel(x, y);
                    if ((p == ground) != (q == ground)) {
                        ++onlyOne;
                        continue;
                    }
                    const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                            std::abs(qBlue(p) - qBlue(q))});
                    worst = std::max(worst, m);
                    over += m > 2;
                }
            // Nearest: a sample whose edge a centre nearly touches may be the neighbour (one
            // pixel in a hundred at most, by no more than the grain and slope of one sample).
            if (smooth) {
                EXPECT_LE(worst, 2);
            } else {
                EXPECT_LE(over * 100, own.width() * own.height());
                EXPECT_LE(worst, 16);
            }
            const QSizeF device = s.target.size() * s.scale;
            EXPECT_LE(onlyOne, int64_t(2 * (device.width() + device.height()) + 4));
            // Something was drawn.
            EXPECT_NE(own, DrawScene(s, QImage(), smooth, true));
        }
}

// The same target drawn through devices and clips that start at many offsets gets the very
// pixels of one drawing of the whole device, smooth and nearest.
TEST(ScaleDraw, PixelsDoNotDependOnWhereTheDeviceOrClipStarts) {
    const QImage img = Texture(700, 500);
    for (const Scene& s : kScenes)
        for (const bool smooth : {true, false}) {
            SCOPED_TRACE(testing::Message() << "target " << s.target.width() << " x " << s.target.height()
                                            << " smooth " << smooth << " scale " << s.scale);
            const QImage whole = DrawScene(s, img, smooth, true);
            int mismatches = 0;
            // Strips of columns and bands of rows at odd offsets, each through its own device.
            for (int off = 1; off < s.device.width(); off += 37) {
                const QSize strip(std::min(29, s.device.width() - off), s.device.height());
                const QImage part = DrawScene(s, img, smooth, true, QPoint(off, 0), strip);
                mismatches += part != whole.copy(QRect(QPoint(off, 0), strip));
            }
            for (int off = 0; off < s.device.height(); off += 23) {
                const QSize band(s.device.width(), std::min(17, s.device.height() - off));
                const QImage part = DrawScene(s, img, smooth, true, QPoint(0, off), band);
                mismatches += part != whole.copy(QRect(QPoint(0, off), band));
            }
            // Clips of the whole device at odd places: the pixels inside are the whole
            // drawing's, those outside untouched.
            for (int off = 3; off + 40 < std::min(s.device.width(), s.device.height()); off += 41) {
                const QRect clip(off, off / 2 + 1, 40 + off % 7, 31);
                const QImage part = DrawScene(s, img, smooth, true, QPoint(), QSize(), clip);
                QImage expected(s.device, QImage::Format_ARGB32_Premultiplied);
                expected.fill(qRgb(9, 9, 9));
                QPainter e(&expected);
                e.drawImage(clip.topLeft(), whole, clip);
                e.end();
                mismatches += part != expected;
            }
            EXPECT_EQ(mismatches, 0);
        }
}

// A device pixel is drawn when its centre lies in the target: the others keep what was there,
// also under an opacity; a picture with clear pixels leaves the ground under them.
TEST(ScaleDraw, DrawsThePixelsWhoseCentreLiesInTheTarget) {
    const QImage img = Texture(64, 64);
    const Scene s{{100, 100}, {10.5, 20.49, 50.0, 40.0}, {0, 0, 64, 64}, 1.0};
    const QImage out = DrawScene(s, img, true, true);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = x + 0.5 >= 10.5 && x + 0.5 < 60.5 && y + 0.5 >= 20.49 && y + 0.5 < 60.49;
            EXPECT_EQ(out.pixel(x, y) != qRgb(9, 9, 9), inside) << x << ", " << y;
            if (out.pixel(x, y) != qRgb(9, 9, 9) && !inside) return;
        }
    QImage clear = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_EQ(DrawScene(s, clear, true, true), DrawScene(s, QImage(), true, true));
    // Half opacity: between the ground and the picture, as the painter's.
    QImage half(100, 100, QImage::Format_ARGB32_Premultiplied), halfQt = half;
    half.fill(qRgb(9, 9, 9));
    halfQt.fill(qRgb(9, 9, 9));
    for (QImage* o : {&half, &halfQt}) {
        QPainter p(o);
        p.setOpacity(0.5);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (o == &half)
            PlxScaleDraw::Draw(p, s.target, img, s.source);
        else
            p.drawImage(s.target, img, s.source);
    }
    EXPECT_LE(Compare(half, halfQt, 2).over, 200);
}

} // namespace
