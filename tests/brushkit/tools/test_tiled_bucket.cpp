// The tiled paint bucket against the whole-plane one: on the same planes both must fill the same
// pixels with the same colour and report the same count, whatever the image size, seed,
// tolerances and selection; and a small fill on a huge image reads only the tiles around it.
#include "BrushkitTestUtil.h"
#include "TiledPaintBucket.h"
#include "VGNPaintBucket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace bktest;

namespace {

// The side of a tile in pixels. Painted also uses it as the row stride of its tile buffers.
constexpr int kT = CTiledPaintBucket::kTile;

// Three planes (blue, green, red) made by f(x, y) -> 0xRRGGBB.
struct Image {
    int w = 0, h = 0;
    // Index 0 is blue, 1 green and 2 red, the same order in which both buckets receive their
    // planes.
    std::vector<uint8_t> p[3];
    Image(int w_, int h_, const std::function<uint32_t(int, int)>& f) : w(w_), h(h_) {
        // Widening w before the multiplication keeps the product from being computed in int.
        for (auto& q : p) q.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t c = f(x, y);
                p[0][size_t(y) * w + x] = uint8_t(c);
                p[1][size_t(y) * w + x] = uint8_t(c >> 8);
                p[2][size_t(y) * w + x] = uint8_t(c >> 16);
            }
    }
};

// Reads tiles out of whole planes; counts the reads; can be told to fail from the nth read on.
class CPlaneTiles : public CBucketTileSource {
public:
    // Only a reference is kept, so the image has to outlive the source.
    explicit CPlaneTiles(const Image& img) : m_img(img) {}
    // r is in image coordinates and must lie inside the image, as the rows are copied unchecked.
    // Tiles at the right and bottom edges may be smaller than a full tile; only r.Width() bytes of
    // each row are written, the rest of the stride is left as it was.
    bool ReadTile(const CRect& r, uint8_t* const planes[3], size_t stride) override {
        // The refusal comes before the count, so reads holds successful reads only. With failFrom
        // at 1 the first read succeeds and all later ones fail; a negative value turns failing
        // off.
        if (failFrom >= 0 && reads >= failFrom) return false;
        ++reads;
        for (int c = 0; c < 3; ++c)
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(planes[c] + size_t(y - r.top) * stride, m_img.p[c].data() + size_t(y) * m_img.w + r.left,
                            size_t(r.Width()));
        return true;
    }
    int reads = 0;
    int failFrom = -1;

private:
    const Image& m_img;
};

// The image the tiled bucket gives: the source with each filled tile painted.
std::vector<uint8_t> Painted(const Image& img, const CTiledPaintBucket& bucket, int c) {
    // Starting from the source plane means that a tile missing from FilledTiles shows up as
    // unpainted pixels in the comparison.
    std::vector<uint8_t> out = img.p[c];
    std::vector<uint8_t> tile[3];
    for (auto& t : tile) t.resize(size_t(kT) * kT);
    for (const CRect& r : bucket.FilledTiles()) {
        // Filled tiles must start on the tile grid, even though their right and bottom ends may be
        // cut by the image.
        EXPECT_EQ(r.left % kT, 0);
        EXPECT_EQ(r.top % kT, 0);
        // All three planes are loaded although only plane c is returned, because PaintTile works
        // on a whole pixel. In a narrow edge tile, leftovers from the previous tile stay beyond
        // r.Width() and are not copied back.
        for (int k = 0; k < 3; ++k)
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(tile[k].data() + size_t(y - r.top) * kT, img.p[k].data() + size_t(y) * img.w + r.left,
                            size_t(r.Width()));
        uint8_t* const planes[3] = {tile[0].data(), tile[1].data(), tile[2].data()};
        // PaintTile changes the buffers in place, so they must hold the source pixels first: those
        // it does not fill are copied back unchanged.
        bucket.PaintTile(r, planes, kT);
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(out.data() + size_t(y) * img.w + r.left, tile[c].data() + size_t(y - r.top) * kT,
                        size_t(r.Width()));
    }
    return out;
}

// A hash of the position instead of a random generator: the value depends only on x, y and salt,
// not on the order of calls. The unsigned arithmetic wraps by definition. The result is 0 to
// spread - 1, so spread must be above 0.
uint32_t Noise(int x, int y, uint32_t salt, int spread) {
    uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ salt * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return v % uint32_t(spread);
}

// Grey 0x808080 with each channel moved by up to `spread` - 1.
std::function<uint32_t(int, int)> Speckled(int spread) {
    // Each channel starts at 0x60, so a spread of 30 gives 96 to 125. The three salts make the
    // channels vary independently. A spread above 160 would carry into the next channel.
    return [spread](int x, int y) {
        return ((0x60 + Noise(x, y, 1, spread)) << 16) | ((0x60 + Noise(x, y, 2, spread)) << 8) |
               (0x60 + Noise(x, y, 3, spread));
    };
}

// Walls across the image every 20 rows with a gap at alternate ends: the open area is one path
// that snakes through every tile, up and down the image.
uint32_t Maze(int x, int y, int w) {
    // Rows 19, 39, 59 and so on are walls. The open rows vary by 0 to 2 in blue, which the cases'
    // tolerance of 10 absorbs.
    if (y % 20 != 19) return 0x336699 + Noise(x, y, 4, 3);
    const bool gapRight = (y / 20) % 2 == 0;
    // The gap is 3 pixels wide: at the right in rows 19 and 59, at the left in row 39. The
    // right-hand gap is measured from w, so w must be the width of the image being made.
    const bool gap = gapRight ? x >= w - 3 : x < 3;
    return gap ? 0x336699 : 0x000000;
}

// Discs of different colours on a speckled ground.
uint32_t Discs(int x, int y) {
    const int cx[] = {60, 200, 330}, cy[] = {70, 180, 90}, rr[] = {55, 90, 60};
    const uint32_t col[] = {0xc03030, 0x30c030, 0xc03030};
    // The discs do not overlap. The first and third share a colour but are separate areas, so a
    // fill must not jump from one to the other.
    for (int i = 0; i < 3; ++i)
        if ((x - cx[i]) * (x - cx[i]) + (y - cy[i]) * (y - cy[i]) < rr[i] * rr[i]) return col[i];
    // Only green varies, by 0 to 7. A tolerance of 12 therefore takes the whole ground and stops
    // at the discs.
    return 0x202020 + (Noise(x, y, 5, 8) << 8);
}

struct Case {
    std::string name;
    int w, h;
    std::function<uint32_t(int, int)> f;
    CPoint seed;
    int tol;
    std::vector<CPoint> clip;
    // Lets a case pass a point count that differs from the polygon's real size.
    int clipCount = -1; // -1: the clip's size
    COLORREF colour = ColorRGB(255, 0, 0);
};

} // namespace

TEST(TiledPaintBucket, FillsWhatTheWholePlaneBucketFills) {
    const auto star = Star(200, 150, 160);
    const std::vector<CPoint> off = {{-40, -30}, {250, 20}, {150, 400}}; // reaches past the image
    const std::vector<CPoint> rect = {{100, 100}, {300, 100}, {300, 200}, {100, 200}};
    // Makes an image function that gives the same colour everywhere.
    auto flat = [](uint32_t c) { return [c](int, int) { return c; }; };
    // The seeds sit at corners, edges and beside a tile corner (127, 128), where a run has to
    // continue in another tile. For tolerance 255 the seed pixel is forced to 0, so a pixel of 255
    // differs by exactly 255 and stays out, while 256 takes everything. The last rows expect a
    // count of 0: a seed outside the selection or the image, and a polygon of two points.
    const std::vector<Case> cases = {
        {"1x1", 1, 1, flat(0x445566), {0, 0}, 20, {}},
        {"1x1 already the colour", 1, 1, flat(0xff0000), {0, 0}, 20, {}},
        {"column", 1, 300, Speckled(30), {0, 299}, 20, {}},
        {"row", 300, 1, Speckled(30), {299, 0}, 20, {}},
        {"tolerance 0 fills the seed only", 300, 260, flat(0x808080), {150, 130}, 0, {}},
        {"typical tolerance, top-left corner", 385, 257, Speckled(30), {0, 0}, 25, {}},
        {"typical tolerance, bottom-right corner", 385, 257, Speckled(30), {384, 256}, 25, {}},
        {"typical tolerance, top-right corner", 385, 257, Speckled(40), {384, 0}, 25, {}},
        {"typical tolerance, left edge", 385, 257, Speckled(40), {0, 128}, 25, {}},
        {"tile corner seed", 385, 257, Speckled(40), {127, 128}, 25, {}},
        {"tolerance 255, full range", 300, 200, [](int x, int y) { return x == 5 && y == 5 ? 0u : Noise(x, y, 9, 256) * 0x010101u; }, {5, 5}, 255, {}},
        {"tolerance 256 fills all", 130, 129, [](int x, int y) { return Noise(x, y, 9, 256) * 0x010101u; }, {5, 5}, 256, {}},
        {"colour inside the tolerance", 200, 150, Speckled(10), {100, 75}, 30, {}, -1, ColorRGB(0x62, 0x62, 0x62)},
        {"maze snakes through the tiles", 300, 260, [](int x, int y) { return Maze(x, y, 300); }, {1, 1}, 10, {}},
        {"maze larger than the tile cache", 640, 640, [](int x, int y) { return Maze(x, y, 640); }, {639, 630}, 10, {}},
        {"discs", 400, 280, Discs, {200, 180}, 40, {}},
        {"ground around the discs", 400, 280, Discs, {0, 279}, 12, {}},
        {"star selection", 400, 300, Speckled(20), {200, 40}, 30, star},
        {"star selection, lower arm", 400, 300, Speckled(20), {130, 230}, 30, star},
        {"selection past the image", 300, 260, Speckled(20), {10, 10}, 30, off},
        {"rectangle selection over a disc", 400, 280, Discs, {200, 180}, 40, rect},
        {"seed outside the selection", 400, 280, Discs, {20, 20}, 40, rect},
        {"broken selection", 100, 100, Speckled(20), {10, 10}, 30, {{0, 0}, {50, 0}}},
        {"seed outside the image", 100, 100, Speckled(20), {100, 10}, 30, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Image img(k.w, k.h, k.f);
        // The whole-plane bucket paints into this copy. img stays as it was, since the tiled
        // bucket reads from it and Painted starts from it.
        Image whole = img;
        uint8_t* const planes[3] = {whole.p[0].data(), whole.p[1].data(), whole.p[2].data()};
        const int count = k.clipCount < 0 ? int(k.clip.size()) : k.clipCount;
        // Each bucket takes over the polygon it is given, so the two need separate ones.
        CPoint* c1 = k.clip.empty() ? nullptr : NewPoly(k.clip);
        CVGNPaintBucket reference(planes, 3, k.w, k.h, k.seed, k.colour, c1, count, k.tol, k.tol, k.tol);
        const int64_t expected = reference.SetPaint();

        CPlaneTiles source(img);
        CPoint* c2 = k.clip.empty() ? nullptr : NewPoly(k.clip);
        CTiledPaintBucket tiled(source, k.w, k.h, k.seed, k.colour, c2, count, k.tol, k.tol, k.tol);
        EXPECT_EQ(c2, nullptr);
        EXPECT_EQ(tiled.m_nKind, 7);
        // Find must run before anything is asked of the tiled bucket. A wrong count ends the test
        // here, before the longer comparison of pixels.
        ASSERT_EQ(tiled.Find(), expected);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(Painted(img, tiled, c), whole.p[c]) << "plane " << c;
        }
        // With nothing filled there may be no tile in the list at all, not even the one holding
        // the seed.
        if (expected == 0) {
            EXPECT_TRUE(tiled.FilledTiles().empty());
        }
    }
}

TEST(TiledPaintBucket, PerChannelTolerancesAndOrder) {
    // Each channel has its own tolerance; blue is the first plane, red the third.
    const Image img(260, 140, [](int x, int y) {
        // Red varies by up to 29, green by up to 9 and blue by up to 59, so each channel reacts to
        // a different tolerance.
        return ((0x40 + Noise(x, y, 1, 30)) << 16) | ((0x40 + Noise(x, y, 2, 10)) << 8) | (0x40 + Noise(x, y, 3, 60));
    });
    // The order is red, green, blue, the reverse of the planes. {30, 10, 60} is just above each
    // largest difference and lets every pixel match. {31, 1, 61} leaves green alone to decide, so
    // swapped tolerances would change the count.
    for (auto [r, g, b] : {std::tuple{30, 10, 60}, {25, 12, 40}, {31, 1, 61}, {10, 10, 10}}) {
        Image whole = img;
        uint8_t* const planes[3] = {whole.p[0].data(), whole.p[1].data(), whole.p[2].data()};
        CPoint* none = nullptr;
        // As a COLORREF, 0x123456 has red 0x56 and blue 0x12, so writing the colour to the planes
        // in the wrong order would show.
        CVGNPaintBucket reference(planes, 3, img.w, img.h, {130, 70}, 0x123456, none, 0, r, g, b);
        const int64_t expected = reference.SetPaint();
        CPlaneTiles source(img);
        CTiledPaintBucket tiled(source, img.w, img.h, {130, 70}, 0x123456, none, 0, r, g, b);
        ASSERT_EQ(tiled.Find(), expected) << r << " " << g << " " << b;
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(Painted(img, tiled, c), whole.p[c]);
        }
    }
}

// A procedural image too large to hold: uniform ground with one square patch of another colour.
class CHugeImage : public CBucketTileSource {
public:
    // The side is 1048576, so one plane would take 2 to the power of 40 bytes. The patch covers
    // 500000 to 500299 on both axes.
    static constexpr int kSide = 1 << 20, kPatch = 300, kAt = 500000;
    bool ReadTile(const CRect& r, uint8_t* const planes[3], size_t stride) override {
        ++reads;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const bool in = x >= kAt && x < kAt + kPatch && y >= kAt && y < kAt + kPatch;
                // The patch has 0x90, 0x91 and 0x92 in the three planes against a ground of 0x10,
                // at least 128 apart, so a tolerance of 8 stops cleanly at its edge.
                for (int c = 0; c < 3; ++c)
                    planes[c][size_t(y - r.top) * stride + size_t(x - r.left)] = in ? uint8_t(0x90 + c) : 0x10;
            }
        return true;
    }
    int reads = 0;
};

TEST(TiledPaintBucket, ASmallFillOnAHugeImageReadsOnlyTheTilesAroundIt) {
    CHugeImage img;
    CPoint* none = nullptr;
    CTiledPaintBucket bucket(img, CHugeImage::kSide, CHugeImage::kSide, {CHugeImage::kAt + 10, CHugeImage::kAt + 200},
                             0x0000ff, none, 0, 8, 8, 8);
    // The cast makes the product 64-bit, like the count Find returns. It is 300 * 300 = 90000
    // pixels.
    ASSERT_EQ(bucket.Find(), int64_t(CHugeImage::kPatch) * CHugeImage::kPatch);
    // The patch covers 3 x 3 tiles; the ring around it is looked at where runs end.
    EXPECT_LE(bucket.TouchedTiles(), 25u);
    // 25 is 5 x 5: the 3 x 3 tiles of the patch and one tile more on each side. A tile that was
    // thrown away and read again would also count here.
    EXPECT_LE(img.reads, 25);
    // The patch starts 32 pixels into a tile and ends at offset 332, so on each axis it uses
    // offsets 32 to 127, 128 to 255 and 256 to 331.
    EXPECT_EQ(bucket.FilledTiles().size(), 9u); // 500000 = 3906 * 128 + 32: 300 pixels over 3 tiles
    EXPECT_TRUE(bucket.IsFilled(CHugeImage::kAt, CHugeImage::kAt));
    // The pixel just left of the patch and the first one to its right must stay out, even though
    // both lie in tiles that are partly filled.
    EXPECT_FALSE(bucket.IsFilled(CHugeImage::kAt - 1, CHugeImage::kAt));
    EXPECT_FALSE(bucket.IsFilled(CHugeImage::kAt + CHugeImage::kPatch, CHugeImage::kAt + 5));
}

TEST(TiledPaintBucket, AnUnreadableTileFillsNothing) {
    const Image img(400, 300, [](int, int) { return 0x404040u; });
    // The image has 4 x 3 = 12 tiles of one colour, and the fill needs all of them. 0 fails on the
    // very first read; 1 and 5 fail when part of the area has already been found.
    for (int failFrom : {0, 1, 5}) {
        CPlaneTiles source(img);
        source.failFrom = failFrom;
        CPoint* none = nullptr;
        CTiledPaintBucket bucket(source, img.w, img.h, {200, 150}, 0x0000ff, none, 0, 5, 5, 5);
        // -1 marks a failed read and is distinct from 0, which means that there was nothing to
        // fill.
        EXPECT_EQ(bucket.Find(), -1) << failFrom;
        // What was found before the failure must be dropped, or a caller could paint half a fill.
        // Even the seed then counts as not filled.
        EXPECT_TRUE(bucket.FilledTiles().empty());
        EXPECT_FALSE(bucket.IsFilled(200, 150));
    }
}
