// Drawing below zoom 1 leaves out what lies under a device pixel. These tests hold it against
// the full-detail drawing: close at small zooms, identical from zoom 1 up, and small paths
// never vanish.
#include "CShapeList.h"
#include "VectorTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Paths of smooth and corner anchors, like a busy vector layer: some closed and filled, some
// dashed, some with wide lines or translucent. With `cell` > 0 each path gets a cell of that
// size of its own in rows of ten; otherwise they are scattered over a canvas of 30 cells.
void FillLayer(CShapeList& l, int paths, double cell, unsigned seed, bool scatter = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, cell * 29), step(-0.13, 0.13), handle(-0.08, 0.08);
    for (int i = 0; i < paths; ++i) {
        auto* v = new CBezierVector(i % 3 == 0 ? 1 : 0, 75 + (i % 5) * 300, i % 2 ? kFillSolid : kFillNone,
                                    static_cast<COLORREF>(rng()) & 0xFFFFFF, static_cast<COLORREF>(rng()) & 0xFFFFFF,
                                    nullptr);
        if (i % 7 == 0) v->ChangeAttr().lineAlpha = 128;
        if (i % 11 == 0) v->ChangeAttr().transparency = 100;
        double x = scatter ? pos(rng) : (i % 10) * cell + cell * 0.1;
        double y = scatter ? pos(rng) : (i / 10) * cell + cell * 0.5;
        for (int k = 0; k < 20; ++k) {
            x += (step(rng) + 0.035) * cell;
            y += step(rng) * cell * 0.5;
            LFPOINT a{x, y};
            if (k % 2) {
                double hx = handle(rng) * cell, hy = handle(rng) * cell;
                v->AddTail(new CBezierPoint(a, LFPOINT{x + hx, y + hy}, LFPOINT{x - hx, y - hy}, 1, 0, 0, 0));
            } else {
                v->AddTail(new CBezierPoint(a, a, a, 0, 0, 0, 0));
            }
        }
        v->m_bClosed = i % 2;
        v->m_bEdit = false;
        v->UpdateBorderBox();
        v->UpdateAnCtrlBox();
        l.AddTail(v);
    }
}

QImage Render(const CShapeList& l, double zoom, bool antialias, bool fullDetail, QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    PlxDrawContext dc;
    dc.zoom = zoom;
    dc.antialias = antialias;
    dc.fullDetail = fullDetail;
    dc.visible = QRectF(0, 0, size.width() / zoom, size.height() / zoom);
    l.Draw(p, dc);
    p.end();
    return img;
}

// Pixels of a whose colour appears nowhere within one pixel of the same place in b.
int PixelsWithoutNeighbour(const QImage& a, const QImage& b) {
    int bad = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb c = a.pixel(x, y);
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < b.width() && v < b.height() && b.pixel(u, v) == c;
                }
            bad += !found;
        }
    return bad;
}

// Largest difference of the 3 x 3 means of one channel over the two images (0..255).
int LargestLocalMeanDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 1; y + 1 < a.height(); ++y)
        for (int x = 1; x + 1 < a.width(); ++x)
            for (int ch = 0; ch < 3; ++ch) {
                int sa = 0, sb = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QRgb ca = a.pixel(x + dx, y + dy), cb = b.pixel(x + dx, y + dy);
                        sa += ch == 0 ? qRed(ca) : ch == 1 ? qGreen(ca) : qBlue(ca);
                        sb += ch == 0 ? qRed(cb) : ch == 1 ? qGreen(cb) : qBlue(cb);
                    }
                worst = std::max(worst, std::abs(sa - sb) / 9);
            }
    return worst;
}

int InkPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != qRgb(255, 255, 255);
    return n;
}

class DrawDetailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApp(); }
};

TEST_F(DrawDetailTest, SmallZoomsStayWithinAPixelOfFullDetail) {
    for (bool scatter : {false, true}) {
        CShapeList l;
        const double cell = 300;
        FillLayer(l, 100, cell, 11, scatter);
        // Zooms where a path spans from about two pixels to about a hundred.
        for (double zoom : {0.01, 0.04, 0.1, 0.25, 0.6}) {
            const int side = std::min(400, static_cast<int>(10 * cell * zoom));
            const QSize size(side, side);
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << (scatter ? " scattered" : " in cells"));
            const QImage full = Render(l, zoom, false, true, size);
            const QImage quick = Render(l, zoom, false, false, size);
            const int ink = InkPixels(full);
            ASSERT_GT(ink, 0);
            // Paths two pixels across may lose or gain a pixel of their few.
            EXPECT_NEAR(InkPixels(quick), ink, ink / 5 + 2);
            // Without antialiasing almost every pixel's colour is found within a pixel in the
            // other drawing; the rest are pixels that a line moved by a fraction of a pixel
            // uncovers or covers.
            const int allowed = ink * 8 / 100 + 2;
            EXPECT_LE(PixelsWithoutNeighbour(quick, full), allowed);
            EXPECT_LE(PixelsWithoutNeighbour(full, quick), allowed);
            // With antialiasing no neighbourhood of 3 x 3 pixels changes much: a missing or
            // misplaced line would change one by its full contrast.
            const QImage fullAa = Render(l, zoom, true, true, size);
            const QImage quickAa = Render(l, zoom, true, false, size);
            EXPECT_LE(LargestLocalMeanDifference(quickAa, fullAa), 96);
        }
    }
}

TEST_F(DrawDetailTest, FromZoomOneUpTheDrawingIsFullDetail) {
    CShapeList l;
    FillLayer(l, 60, 100, 5);
    for (double zoom : {1.0, 1.5, 3.0}) {
        for (bool aa : {false, true}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " antialias " << aa);
            const QSize size(320, 240);
            const QImage full = Render(l, zoom, aa, true, size);
            ASSERT_GT(InkPixels(full), 0);
            EXPECT_TRUE(Render(l, zoom, aa, false, size) == full);
        }
    }
}

TEST_F(DrawDetailTest, PathsUnderAPixelStillShow) {
    struct Case {
        const char* name;
        int style;    // 5: no line
        int fillType; // kFillNone or solid
        bool closed;
        COLORREF expect;
    };
    const COLORREF line = ColorRGB(200, 0, 0), fill = ColorRGB(0, 0, 200);
    const Case cases[] = {
        {"open line", 0, kFillNone, false, line},
        {"closed filled with line", 0, kFillSolid, true, line},
        {"dashed line", 1, kFillNone, false, line},
        {"fill without line", 5, kFillSolid, true, fill},
    };
    for (const Case& c : cases) {
        for (bool aa : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << " antialias " << aa);
            CShapeList l;
            // A small curved path 12 x 8 image pixels: 0.6 x 0.4 device pixels at zoom 0.05.
            auto* v = new CBezierVector(c.style, 75, c.fillType, line, fill, nullptr);
            v->AddTail(new CBezierPoint(P(1000, 1000), P(1000, 1000), P(1000, 1000), 0, 0, 0, 0));
            v->AddTail(new CBezierPoint(P(1006, 1008), P(1009, 1008), P(1003, 1008), 1, 0, 0, 0));
            v->AddTail(new CBezierPoint(P(1012, 1000), P(1012, 1000), P(1012, 1000), 0, 0, 0, 0));
            v->m_bClosed = c.closed;
            v->m_bEdit = false;
            v->UpdateBorderBox();
            v->UpdateAnCtrlBox();
            l.AddTail(v);
            const QImage img = Render(l, 0.05, aa, false, QSize(100, 100));
            // Something of the path's colour within a pixel of where it lies (50.3, 50.2).
            bool shown = false;
            for (int y = 49; y <= 51; ++y)
                for (int x = 49; x <= 51; ++x) {
                    const QRgb px = img.pixel(x, y);
                    if (px == qRgb(255, 255, 255)) continue;
                    // The pixel leans to the expected colour (exactly it without antialiasing).
                    const int r = ColorR(c.expect), b = ColorB(c.expect);
                    shown = shown || (aa ? (r > b ? qRed(px) > qBlue(px) : qBlue(px) > qRed(px))
                                         : px == qRgb(r, ColorG(c.expect), b));
                }
            EXPECT_TRUE(shown);
            EXPECT_LE(InkPixels(img), 4) << "a dot, not a smear";
        }
    }
}

// The reduced flattening stays near the fine one: every point of a curve flattened to a tenth
// of a pixel lies within flatness + eps of the reduced polyline, which keeps both ends.
TEST_F(DrawDetailTest, ReducedFlatteningStaysNearTheCurve) {
    CShapeList l;
    FillLayer(l, 50, 300, 3, true);
    const double tol = 0.5, eps = 0.5;
    int checked = 0;
    l.ForEach([&](CVectorShape* s, PlxPos) {
        auto* v = static_cast<CBezierVector*>(s);
        for (double zoom : {0.05, 0.3}) {
            std::vector<QPointF> fine, reduced;
            v->FlattenInto(fine, zoom, 0.1);
            v->FlattenReduced(reduced, zoom, tol, eps);
            ASSERT_FALSE(reduced.empty());
            EXPECT_LE(reduced.size(), fine.size());
            EXPECT_EQ(reduced.front(), fine.front());
            if (!v->m_bClosed) {
                EXPECT_EQ(reduced.back(), fine.back());
            }
            QPolygonF poly;
            for (const QPointF& q : reduced) poly << q;
            if (v->m_bClosed) poly << reduced.front();
            for (const QPointF& q : fine) {
                double best = 1e9;
                for (qsizetype i = 0; i + 1 < poly.size(); ++i)
                    best = std::min(best, PlxDistanceToSegment(LFPOINT{q.x(), q.y()}, LFPOINT{poly[i].x(), poly[i].y()},
                                                               LFPOINT{poly[i + 1].x(), poly[i + 1].y()}));
                if (poly.size() == 1) best = std::hypot(q.x() - poly[0].x(), q.y() - poly[0].y());
                EXPECT_LE(best, tol + eps + 0.1);
                ++checked;
            }
        }
    });
    EXPECT_GT(checked, 1000);
}

} // namespace
