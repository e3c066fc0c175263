// The paint tools' span region (brushkit) and the data model's pixel region rasterise polygons the
// same way: a pixel belongs to a polygon when its centre lies inside by the even-odd rule. Both
// are compared pixel for pixel over a table of polygons.
#include "PixelRegion.h"
#include "SpanRegion.h"

#include "PlximTypes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using brushkit::CPoint;

struct PolyCase {
    const char* what;
    std::vector<CPoint> pts;
};

std::vector<PolyCase> Cases() {
    const int H = 1 << 28; // the paint tools' coordinate limit
    return {
        {"square", {{2, 2}, {20, 2}, {20, 15}, {2, 15}}},
        {"triangle with slopes", {{1, 1}, {37, 9}, {6, 41}}},
        {"steep thin triangle", {{10, 0}, {11, 60}, {12, 1}}},
        {"concave arrow", {{0, 0}, {40, 20}, {0, 40}, {15, 20}}},
        {"comb (concave, many spans per row)", {{0, 0}, {50, 0}, {50, 30}, {40, 30}, {40, 5}, {30, 5}, {30, 30},
                                                {20, 30}, {20, 5}, {10, 5}, {10, 30}, {0, 30}}},
        {"self-intersecting bow tie", {{0, 0}, {40, 30}, {40, 0}, {0, 30}}},
        {"pentagram (centre is a hole by even-odd)", {{25, 0}, {40, 48}, {0, 18}, {50, 18}, {10, 48}}},
        {"frame: outer and inner ring joined by a slit", {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0},
                                                          {10, 10}, {10, 30}, {30, 30}, {30, 10}, {10, 10}}},
        {"crossings exactly on pixel centres", {{0, 0}, {3, 7}, {9, 14}, {-5, 21}}},
        {"edges along pixel centres' halves", {{0, 0}, {7, 14}, {14, 0}}},
        {"degenerate: all points on a line", {{0, 0}, {10, 10}, {20, 20}}},
        {"degenerate: one point repeated", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}},
        {"degenerate: zero height", {{0, 5}, {30, 5}, {10, 5}}},
        {"repeated vertices and a spike", {{0, 0}, {0, 0}, {30, 0}, {30, 20}, {60, 20}, {30, 20}, {0, 20}}},
        {"huge coordinates", {{-H, -H}, {H, -H + 3}, {H, H}, {-H + 7, H}}},
        {"huge thin wedge", {{0, 0}, {H, 10}, {H, 11}}},
        {"huge coordinates, steep", {{-3, -H}, {5, H}, {30, H}, {22, -H}}},
        {"negative coordinates", {{-30, -20}, {-2, -25}, {-8, -1}}},
        {"huge wedge seen far from the origin", {{0, 0}, {H, 80}, {0, 80}}},
    };
}

TEST(RasterisersAgree, SpanRegionAndPixelRegionCoverTheSamePixels) {
    const brushkit::CRect limits[] = {{-40, -40, 80, 80}, {3, 4, 17, 33}, {(1 << 27) - 40, 0, (1 << 27) + 40, 80}};
    for (const PolyCase& c : Cases()) {
        for (const brushkit::CRect& limit : limits) {
            SCOPED_TRACE(std::string(c.what) + " in " + std::to_string(limit.left) + "," + std::to_string(limit.top));
            brushkit::CSpanRegion span;
            span.Build(c.pts.data(), c.pts.size(), limit);
            std::vector<PixelPoint> pp;
            for (const CPoint& p : c.pts) pp.push_back(PixelPoint{p.x, p.y});
            const CPixelRegion pix =
                CPixelRegion::FromPolygon(pp.data(), int(pp.size()), PolyFillMode::Alternate, &limit);
            int differ = 0, inside = 0;
            for (int y = limit.top; y < limit.bottom; ++y)
                for (int x = limit.left; x < limit.right; ++x) {
                    const bool a = span.Contains(x, y), b = pix.Contains(x, y);
                    inside += a;
                    if (a != b && ++differ <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": span " << a << ", pixel region " << b;
                }
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(span.BoundingBox(), pix.BoundingBox());
        }
    }
}

// Pixel-centre test by casting a ray to the right: an edge counts when the centre's row lies in
// its half-open height [ymin, ymax) and it crosses right of the centre. The same half-open rule as
// the scan, worked out point by point.
int Crossings(const std::vector<LFPOINT>& poly, double xc, double yc, bool winding) {
    int n = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        LFPOINT a = poly[i], b = poly[(i + 1) % poly.size()];
        if (a.y == b.y) continue;
        int dir = 1;
        if (a.y > b.y) {
            std::swap(a, b);
            dir = -1;
        }
        if (yc < a.y || yc >= b.y) continue;
        const double x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x > xc) n += winding ? dir : 1;
    }
    return n;
}

// Random polygons with sub-pixel vertices, self-intersecting as they come, by both fill rules.
TEST(RasterisersAgree, PixelRegionMatchesAPointByPointTestOnSubPixelPolygons) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> coord(-5.0, 45.0);
    const CRect clip{-8, -8, 50, 50};
    for (int poly = 0; poly < 60; ++poly) {
        std::vector<LFPOINT> pts(3 + rng() % 9);
        for (LFPOINT& p : pts) {
            // Every third polygon snaps to half pixels, so crossings fall on pixel centres.
            p = LFPOINT{coord(rng), coord(rng)};
            if (poly % 3 == 0) p = LFPOINT{std::round(p.x * 2) / 2, std::round(p.y * 2) / 2};
        }
        for (const bool winding : {false, true}) {
            SCOPED_TRACE("polygon " + std::to_string(poly) + (winding ? " winding" : " even-odd"));
            const CPixelRegion r = CPixelRegion::FromPolygon(
                pts.data(), int(pts.size()), winding ? PolyFillMode::Winding : PolyFillMode::Alternate, &clip);
            int differ = 0;
            for (int y = clip.top; y < clip.bottom; ++y)
                for (int x = clip.left; x < clip.right; ++x) {
                    const int c = Crossings(pts, x + 0.5, y + 0.5, winding);
                    const bool in = winding ? c != 0 : (c & 1) != 0;
                    if (in != r.Contains(x, y) && ++differ <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
                }
            EXPECT_EQ(differ, 0);
        }
    }
}

} // namespace
