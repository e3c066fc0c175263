/*
 * Flood-fills an image that is read tile by tile and keeps the result as one bitmap per tile. Find
 * grows horizontal runs from the seed, fetching tiles through Get, which holds a limited number of
 * them decoded. Afterwards only the bitmaps remain, and FilledTiles, PaintTile and IsFilled answer
 * from them, so Find has to run first. A failed read or a lack of memory makes Find return -1 with
 * nothing marked.
 */
#include "TiledPaintBucket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

using brushkit::CPoint;
using brushkit::CRect;

namespace {

inline bool Bit(const uint64_t* bits, int i) { return (bits[i >> 6] >> (i & 63)) & 1u; }
inline void SetBit(uint64_t* bits, int i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }

} // namespace

// Reads no tile and checks neither size nor seed; Find does both.
CTiledPaintBucket::CTiledPaintBucket(CBucketTileSource& source, int width, int height, CPoint seed, COLORREF colour,
                                     CPoint*& clip, int count, int redTolerance, int greenTolerance, int blueTolerance)
    : m_source(source), m_nWidth(width), m_nHeight(height), m_ptSeed(seed), m_nRedTol(redTolerance),
      m_nGreenTol(greenTolerance), m_nBlueTol(blueTolerance) {
    m_nKind = 7;
    m_crColor = colour;
    TakeClip(clip, count);
}

CTiledPaintBucket::~CTiledPaintBucket() = default;

// Also the way out of a failed or pointless fill: with m_tiles empty, the query methods report
// nothing filled.
void CTiledPaintBucket::Reset() {
    m_decoded.clear();
    m_spare.clear();
    m_last = nullptr;
    m_tiles.clear();
    m_written = 0;
    m_failed = false;
}

// Returns the tile with its pixels decoded, or null after a failed read, which also sets m_failed.
// The pointer stays in m_last and m_decoded, so entries of m_tiles must not move while a fill
// runs. A later call may take the pixels away again, so callers finish with one tile before asking
// for the next.
CTiledPaintBucket::Tile* CTiledPaintBucket::Get(int tx, int ty) {
    if (m_last && m_last->tx == tx && m_last->ty == ty) return m_last;
    const uint64_t key = (uint64_t(uint32_t(ty)) << 32) | uint32_t(tx);
    auto [it, added] = m_tiles.try_emplace(key);
    Tile& t = it->second;
    const CRect r(tx * kTile, ty * kTile, std::min(m_nWidth, (tx + 1) * kTile), std::min(m_nHeight, (ty + 1) * kTile));
    if (added) {
        t.tx = tx;
        t.ty = ty;
        t.done = std::make_unique<uint64_t[]>(kWords);
        if (m_bClipped) {
            auto outside = std::make_unique<uint64_t[]>(kWords);
            bool any = false;
            const CRect box = m_region.BoundingBox();
            const bool meets = !box.Intersected(r).IsEmpty();
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    if (!meets || !m_region.Contains(x, y)) {
                        SetBit(outside.get(), (y - r.top) * kTile + (x - r.left));
                        any = true;
                    }
            // A null mask means that no pixel of the tile is excluded, which spares the bitmap for
            // tiles wholly inside the selection.
            if (any) t.outside = std::move(outside);
        }
    }
    if (t.pixels) {
        // Moves the tile to the front, so the back of the list is the one unused for longest.
        m_decoded.splice(m_decoded.begin(), m_decoded, t.use);
    } else {
        std::unique_ptr<uint8_t[]> buffer;
        if (m_decoded.size() >= m_capacity && !m_decoded.empty()) {
            // Only the pixel buffer is taken from the old tile; its entry keeps the done bitmap,
            // so filled pixels are not forgotten. Find sets a capacity of at least 16, so the tile
            // at the back is never m_last, which sits at the front.
            Tile* old = m_decoded.back();
            m_decoded.pop_back();
            buffer = std::move(old->pixels);
        } else if (!m_spare.empty()) {
            buffer = std::move(m_spare.back());
            m_spare.pop_back();
        } else {
            buffer.reset(new uint8_t[size_t(3) * kArea]);
        }
        uint8_t* const planes[3] = {buffer.get(), buffer.get() + kArea, buffer.get() + 2 * kArea};
        if (!m_source.ReadTile(r, planes, kTile)) {
            // The buffer goes back for reuse, and the tile stays without pixels and out of
            // m_decoded.
            m_spare.push_back(std::move(buffer));
            m_failed = true;
            return nullptr;
        }
        t.pixels = std::move(buffer);
        m_decoded.push_front(&t);
        t.use = m_decoded.begin();
        m_peakDecoded = std::max(m_peakDecoded, m_decoded.size());
    }
    m_last = &t;
    return &t;
}

// Returns the leftmost column of the run that contains x, taking x itself as given. Reaching the
// tile's left edge leaves lx at -1, so a becomes left and the search goes on in the next tile; a
// failing column 5 gives left + 6 and ends it.
int CTiledPaintBucket::ExtendLeft(int y, int x) {
    int a = x;
    while (a > 0) {
        const Tile* t = TileOf(a - 1, y);
        if (!t) return a;
        const int left = t->tx * kTile, row = (y - t->ty * kTile) * kTile;
        int lx = a - 1 - left;
        while (lx >= 0 && Qualifies(*t, row + lx)) --lx;
        a = left + lx + 1;
        if (lx >= 0) break;
    }
    return a;
}

int CTiledPaintBucket::ExtendRight(int y, int x) {
    int b = x;
    while (b + 1 < m_nWidth) {
        const Tile* t = TileOf(b + 1, y);
        if (!t) return b;
        const int left = t->tx * kTile, row = (y - t->ty * kTile) * kTile;
        // Last column inside the tile, counted from its left edge and cut at the image's right
        // edge.
        const int end = std::min(m_nWidth, left + kTile) - 1 - left;
        int lx = b + 1 - left;
        while (lx <= end && Qualifies(*t, row + lx)) ++lx;
        b = left + lx - 1;
        if (lx <= end) break;
    }
    return b;
}

int CTiledPaintBucket::NextQualifying(int y, int x, int last) {
    while (x <= last) {
        const Tile* t = TileOf(x, y);
        // The same value as for a row with no match, so the caller's loop ends; m_failed tells the
        // two apart.
        if (!t) return last + 1;
        const int left = t->tx * kTile, row = (y - t->ty * kTile) * kTile;
        const int end = std::min(last, std::min(m_nWidth, left + kTile) - 1);
        for (; x <= end; ++x)
            if (Qualifies(*t, row + x - left)) return x;
    }
    return last + 1;
}

// Marks columns x0 to x1, both included, and counts them. It does not look at bits already set, so
// a run handed in twice would be counted twice.
void CTiledPaintBucket::FillRun(int y, int x0, int x1) {
    int x = x0;
    while (x <= x1) {
        Tile* t = TileOf(x, y);
        if (!t) return;
        const int left = t->tx * kTile, row = (y - t->ty * kTile) * kTile;
        const int end = std::min(x1, left + kTile - 1);
        // Whole words at a time: a tile row is two words, so a run sets one or two of them.
        for (int i = row + x - left, last = row + end - left; i <= last;) {
            const int bit = i & 63, n = std::min(64 - bit, last - i + 1);
            // For columns 60 to 70 of row 0, the first pass sets 4 bits from bit 60 and the second
            // 7 bits from bit 0. A full word has its own case because shifting a 64-bit value by
            // 64 is undefined.
            t->done[i >> 6] |= (n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1)) << bit;
            i += n;
        }
        t->filled += end - x + 1;
        m_written += end - x + 1;
        x = end + 1;
    }
}

int64_t CTiledPaintBucket::Find() {
    Reset();
    const int w = m_nWidth, h = m_nHeight;
    if (w <= 0 || h <= 0) return 0;
    if (m_ptSeed.x < 0 || m_ptSeed.y < 0 || m_ptSeed.x >= w || m_ptSeed.y >= h) return 0;
    if (ClipBroken()) return 0;
    try {
        m_bClipped = !Clip().empty();
        if (m_bClipped) m_region.Build(Clip().data(), Clip().size(), CRect(0, 0, w, h));
        // Enough decoded tiles for two rows of tiles: a fill sweeping the image row by row reads
        // every tile once. Wider images than that cache covers only read some tiles again.
        const size_t across = size_t(w + kTile - 1) / kTile;
        // An image 8 tiles across gets 2 * 8 + 8 = 24 decoded tiles; a narrow one still gets 16.
        m_capacity = std::clamp<size_t>(2 * across + 8, 16, 1024);

        const int sx = m_ptSeed.x, sy = m_ptSeed.y;
        Tile* t = TileOf(sx, sy);
        if (!t) {
            Reset();
            return -1;
        }
        const int si = (sy - t->ty * kTile) * kTile + (sx - t->tx * kTile);
        // The planes lie one after another in the buffer: blue, green, red.
        m_sb = t->pixels[si];
        m_sg = t->pixels[kArea + si];
        m_sr = t->pixels[2 * kArea + si];
        // Packed like a COLORREF, red lowest: blue 10, green 20, red 30 give 0x0A141E.
        const uint32_t seedValue = (uint32_t(m_sb) << 16) | (uint32_t(m_sg) << 8) | uint32_t(m_sr);
        if (seedValue == (m_crColor & 0xFFFFFFu) || (t->outside && Bit(t->outside.get(), si))) {
            Reset(); // already the fill colour, or the seed is outside the selection
            return 0;
        }
        // The seed is filled whatever the tolerances; its run grows from it.
        SetBit(t->done.get(), si);
        struct Run {
            int y, x0, x1;
        };
        std::vector<Run> runs;
        const int l = ExtendLeft(sy, sx), r = ExtendRight(sy, sx);
        FillRun(sy, l, r);
        runs.push_back({sy, l, r});
        while (!runs.empty() && !m_failed) {
            const Run run = runs.back();
            runs.pop_back();
            // Looks at the rows above and below, also back toward the row the run came from,
            // because a run can reach past its parent and touch pixels there that the parent never
            // saw. Only columns x0 to x1 are searched, so the fill does not spread diagonally.
            for (int dir = -1; dir <= 1 && !m_failed; dir += 2) {
                const int y = run.y + dir;
                if (y < 0 || y >= h) continue;
                int x = NextQualifying(y, run.x0, run.x1);
                while (x <= run.x1 && !m_failed) {
                    const int a = ExtendLeft(y, x), b = ExtendRight(y, x);
                    FillRun(y, a, b);
                    runs.push_back({y, a, b});
                    // Column b + 1 is what stopped ExtendRight, so the search can resume at b + 2.
                    x = NextQualifying(y, b + 2, run.x1);
                }
            }
        }
        if (m_failed) {
            Reset();
            return -1;
        }
    } catch (const std::bad_alloc&) {
        Reset();
        return -1;
    }
    // The decoded pixels are done with; the bitmaps stay for the tiles to write.
    for (Tile* d : m_decoded) d->pixels.reset();
    m_decoded.clear();
    m_spare.clear();
    // Get's shortcut would otherwise hand out a tile whose pixels have just been freed.
    m_last = nullptr;
    return m_written;
}

std::vector<CRect> CTiledPaintBucket::FilledTiles() const {
    std::vector<const Tile*> hit;
    for (const auto& [key, t] : m_tiles)
        if (t.filled > 0) hit.push_back(&t);
    std::sort(hit.begin(), hit.end(), [](const Tile* a, const Tile* b) {
        return a->ty != b->ty ? a->ty < b->ty : a->tx < b->tx;
    });
    std::vector<CRect> out;
    out.reserve(hit.size());
    for (const Tile* t : hit)
        out.emplace_back(t->tx * kTile, t->ty * kTile, std::min(m_nWidth, (t->tx + 1) * kTile),
                         std::min(m_nHeight, (t->ty + 1) * kTile));
    return out;
}

void CTiledPaintBucket::PaintTile(const CRect& tile, uint8_t* const planes[3], size_t stride) const {
    // Accepts only a rectangle that starts on the tile grid, such as those from FilledTiles. The
    // planes point at the tile's own top-left pixel, in the order blue, green, red.
    if (tile.left % kTile || tile.top % kTile) return;
    const uint64_t key = (uint64_t(uint32_t(tile.top / kTile)) << 32) | uint32_t(tile.left / kTile);
    const auto it = m_tiles.find(key);
    if (it == m_tiles.end() || it->second.filled == 0) return;
    const uint64_t* done = it->second.done.get();
    const uint8_t fb = uint8_t(ColorB(m_crColor)), fg = uint8_t(ColorG(m_crColor)),
                  fr = uint8_t(ColorR(m_crColor));
    const int tw = std::min(tile.Width(), kTile), th = std::min(tile.Height(), kTile);
    for (int y = 0; y < th; ++y) {
        for (int x0 = 0; x0 < tw; x0 += 64) {
            const uint64_t word = done[(y * kTile + x0) >> 6];
            if (word == 0) continue;
            const size_t at = size_t(y) * stride + size_t(x0);
            const int n = std::min(64, tw - x0);
            // FillRun sets no bit beyond the image's edge, so a word cut by that edge is never
            // full and takes the loop below.
            if (word == ~uint64_t(0)) { // 64 filled pixels in a row (n is 64 then: tiles end on a word)
                std::memset(planes[0] + at, fb, size_t(n));
                std::memset(planes[1] + at, fg, size_t(n));
                std::memset(planes[2] + at, fr, size_t(n));
                continue;
            }
            for (int i = 0; i < n; ++i)
                if ((word >> i) & 1u) {
                    planes[0][at + size_t(i)] = fb;
                    planes[1][at + size_t(i)] = fg;
                    planes[2][at + size_t(i)] = fr;
                }
        }
    }
}

bool CTiledPaintBucket::IsFilled(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return false;
    const auto it = m_tiles.find((uint64_t(uint32_t(y / kTile)) << 32) | uint32_t(x / kTile));
    // A tile missing from the map was never reached by the fill.
    return it != m_tiles.end() && Bit(it->second.done.get(), (y % kTile) * kTile + x % kTile);
}
