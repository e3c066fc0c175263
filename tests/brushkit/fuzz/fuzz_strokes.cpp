// Builds one stroke of any tool from the input bytes (points anywhere, any widths, ranges and
// sizes, clip polygons of any count, handed-over bitmaps of any content and length) and draws it
// at an arbitrary zoom and view into a small image, then fills small planes with the bucket, whole-plane and tiled, which must agree.
// Nothing may crash, overflow or hang.
#include "Brushkit.h"
#include "TiledPaintBucket.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using brushkit::CPoint;
using brushkit::CRect;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t U8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int32_t I32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
        int32_t r;
        std::memcpy(&r, &v, 4);
        return r;
    }
    // Mostly small values, sometimes far, rarely anything: most strokes then lie near the small
    // view and are drawn, while far points (an airbrush jump of up to 65,536 dabs, kept as one
    // run and drawn only where it reaches the view) still come often enough to test the limits.
    int Coord() {
        const uint8_t sel = U8();
        if (sel < 248) return static_cast<int>(U8()) - 40;
        if (sel < 255) return I32() % 2048;
        return U8() == 255 ? I32() : I32() % 65536;
    }
    CPoint Point() {
        const int x = Coord();
        return CPoint(x, Coord());
    }
};

// Tiles of planes of w x h pixels, rows of w bytes, planes kMax * kMax bytes apart.
struct PlaneTiles : CBucketTileSource {
    const uint8_t* planes;
    int w, side;
    PlaneTiles(const uint8_t* p, int width, int max) : planes(p), w(width), side(max) {}
    bool ReadTile(const CRect& r, uint8_t* const out[3], size_t stride) override {
        for (int c = 0; c < 3; ++c)
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(out[c] + size_t(y - r.top) * stride, planes + size_t(c) * side * side + size_t(y) * w + r.left,
                            size_t(r.Width()));
        return true;
    }
};

CPoint* Clip(Reader& r, int* count) {
    const int sel = r.U8();
    if (sel < 100) {
        *count = 0;
        return nullptr;
    }
    int n = r.U8() % 12;
    if (sel > 250) *count = -n; // a count that cannot be
    else *count = n;
    if (n == 0) return (sel & 1) ? new CPoint[1] : nullptr;
    CPoint* c = new CPoint[n];
    for (int i = 0; i < n; ++i) c[i] = r.Point();
    return c;
}

void* Bitmap(Reader& r, size_t* bytes, int wantW, int wantH) {
    // Either a well-formed bitmap of the wanted size or raw bytes.
    const uint8_t sel = r.U8();
    if (sel < 128 && wantW > 0 && wantH > 0 && wantW <= 512 && wantH <= 512) {
        std::vector<uint8_t> dib = brushkit::MakePackedDib24(wantW, wantH);
        for (size_t i = brushkit::kDibHeaderSize; i < dib.size(); ++i) dib[i] = r.U8();
        if (sel < 16 && !dib.empty()) dib.resize(dib.size() - 1 - sel); // short
        uint8_t* out = new uint8_t[dib.size() + 1];
        std::memcpy(out, dib.data(), dib.size());
        *bytes = (sel >= 16 && sel < 24) ? dib.size() + 1000000 : dib.size(); // claimed size
        if (*bytes > dib.size() + 1) *bytes = dib.size(); // never claim more than allocated
        return out;
    }
    const size_t len = std::min<size_t>(r.n, r.U8() * 4u);
    uint8_t* out = new uint8_t[len + 1];
    std::memcpy(out, r.p, len);
    r.p += len;
    r.n -= len;
    *bytes = len;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The spray draws its dots with std::rand(): seeded for every input, so that an input
    // replays exactly whatever ran before it.
    std::srand(1);
    Reader r{data, size};
    const int tool = r.U8() % 10;
    int count = 0;
    CPoint* clip = Clip(r, &count);
    std::unique_ptr<CPaintShape> s;
    // Small widths and short strokes keep an input to well under a millisecond, so the fuzzer
    // runs thousands a second; now and then a width of any value checks the limits.
    const uint8_t wsel = r.U8();
    const int width = wsel < 252 ? r.U8() % 48 : wsel < 255 ? r.I32() % 512 : r.I32();
    const int points = r.U8() % 12;
    switch (tool) {
    case 0: {
        auto t = std::make_unique<CVGNPencil>(r.I32(), clip, count);
        for (int i = 0; i < points; ++i) t->AddPoint(r.Point());
        s = std::move(t);
        break;
    }
    case 1: {
        auto t = std::make_unique<CVGNPaintBrush>(width, r.I32(), clip, count);
        for (int i = 0; i < points; ++i) t->AddPoint(r.Point());
        s = std::move(t);
        break;
    }
    case 2: {
        size_t bytes = 0;
        void* pat = Bitmap(r, &bytes, 1 + r.U8() % 16, 1 + r.U8() % 16);
        auto t = std::make_unique<CVGNPatStamp>(width, pat, bytes, clip, count);
        for (int i = 0; i < points; ++i) t->AddPoint(r.Point());
        s = std::move(t);
        break;
    }
    case 3: {
        const int mode = r.U8() & 1;
        // The spray makes 2 x radius dots a point and the dab image grows with the radius:
        // radii stay below 128 (the tool's own clamp of larger ones is a single comparison).
        auto t = std::make_unique<CVGNAirBrush>(r.I32(), width % 128, clip, count, mode);
        for (int i = 0; i < points; ++i) {
            if (mode)
                t->AddPoint(r.Point());
            else
                t->Gashing(r.Point());
        }
        s = std::move(t);
        break;
    }
    case 4: {
        auto t = std::make_unique<CVGNGradient>(r.U8() % 5, r.Point(), r.Point(), clip, count, r.I32(), r.I32());
        t->FinishGradient();
        s = std::move(t);
        break;
    }
    case 5: {
        const int iw = r.Coord(), ih = r.Coord();
        auto t = std::make_unique<CVGNRubStamp>(width, iw, ih, r.Point(), r.Point(), clip, count, r.Coord());
        size_t bytes = 0;
        void* dib = Bitmap(r, &bytes, t->GetDibWidth(), t->GetDibHeight());
        if (r.U8() & 1) t->SetDIBStamps(dib, bytes);
        else delete[] static_cast<uint8_t*>(dib);
        for (int i = 0; i < points; ++i) {
            const uint8_t op = r.U8() % 6;
            if (op == 0) t->AddPointMouseDown(r.Point(), r.Coord());
            else if (op == 1) t->SetLineVisible(r.U8() % 3);
            else if (op == 2) t->DelLastLine();
            else if (op == 3) t->RemoveUnvisibleLine();
            else t->AddPointMouseMove(r.Point());
        }
        const CRect part(r.Coord(), r.Coord(), r.Coord(), r.Coord());
        (void)t->GetRectDIB(part);
        s = std::move(t);
        break;
    }
    case 6:
    case 7:
    case 8: {
        const int iw = r.Coord(), ih = r.Coord();
        std::unique_ptr<CRetouchBrush> t;
        if (tool == 6)
            t = std::make_unique<CVGNBlurSharpen>(r.U8() & 1, width, iw, ih, r.Point(), clip, count, r.Coord());
        else
            t = std::make_unique<CVGNLightnessHue>(r.U8() % 3, width, iw, ih, r.Point(), clip, count, r.Coord(), r.U8() & 1);
        size_t bytes = 0;
        void* dib = Bitmap(r, &bytes, t->GetDibWidth(), t->GetDibHeight());
        t->SetDIBBits(dib, bytes);
        for (int i = 0; i < points; ++i) t->AddPoint(r.Point());
        s = std::move(t);
        break;
    }
    default: {
        constexpr int kMax = 32;
        std::vector<uint8_t> planes(3 * kMax * kMax);
        for (auto& b : planes) b = r.U8();
        uint8_t* ptrs[3] = {planes.data(), planes.data() + kMax * kMax, planes.data() + 2 * kMax * kMax};
        const int w = r.U8() % (kMax + 1) - (r.U8() == 7 ? 5 : 0), h = r.U8() % (kMax + 1);
        const int wh = (w > 0 && h > 0 && w * h <= kMax * kMax) ? w : 0;
        const int channels = 3 - (r.U8() == 9);
        const CPoint seed = r.Point();
        const COLORREF colour = COLORREF(r.I32());
        const int tr = r.Coord(), tg = r.Coord(), tb = r.Coord();
        // The tiled bucket on the same pixels must fill exactly what the whole-plane one fills.
        CPoint* clip2 = nullptr;
        if (clip) {
            const int n = std::max(1, std::abs(count));
            clip2 = new CPoint[n];
            std::copy(clip, clip + n, clip2);
        }
        const std::vector<uint8_t> pristine = planes;
        CVGNPaintBucket b(ptrs, channels, wh, h, seed, colour, clip, count, tr, tg, tb);
        const int64_t filled = b.SetPaint();
        PlaneTiles source{pristine.data(), wh, kMax};
        CTiledPaintBucket tiled(source, wh, h, seed, colour, clip2, count, tr, tg, tb);
        if (channels != 3) return 0;
        if (tiled.Find() != filled) std::abort();
        std::vector<uint8_t> painted = pristine;
        uint8_t* const out[3] = {painted.data(), painted.data() + kMax * kMax, painted.data() + 2 * kMax * kMax};
        for (const CRect& t : tiled.FilledTiles()) tiled.PaintTile(t, out, size_t(wh));
        if (painted != planes) std::abort();
        return 0;
    }
    }
    if (r.U8() & 1) s->OffSetMouseMove(r.Coord(), r.Coord());
    if (r.U8() & 1) s->OffSet(0, 0);
    s->SetVisible(r.U8() != 3);
    (void)s->GetBoundingRect();
    static const double zooms[] = {1.0, 2.0, 0.5, 0.25, 3.0, 8.0, 0.1, 1.7, 64.0, 0.0, -1.0};
    double zoom = zooms[r.U8() % (sizeof(zooms) / sizeof(zooms[0]))];
    // A wide brush at a high zoom builds dab images of thousands of pixels a side: correct but
    // slow, so only narrow brushes are drawn at such zooms.
    if (zoom > 3.0 && (width < 0 || width > 8)) zoom = 3.0;
    QImage img(48, 40, QImage::Format_RGB32);
    img.fill(0);
    // A view anywhere, its far corner still an int.
    const CPoint v = r.Point();
    const int vx = std::min(v.x, INT_MAX - 48), vy = std::min(v.y, INT_MAX - 40);
    const CRect view(vx, vy, vx + 48, vy + 40);
    QPainter p(&img);
    s->Draw(&p, &view, zoom);
    return 0;
}
