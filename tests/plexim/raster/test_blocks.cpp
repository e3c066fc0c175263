// Block store and channel behaviour: copy-on-write against handed-out block tables, table swaps,
// release of unreachable storage, reduced levels, bounded cache.
#include <gtest/gtest.h>
#include <cstring>
#include <algorithm>
#include <deque>

#include <QTemporaryDir>
#include <numeric>
#include <random>
#include <thread>

#include "ImgData.h"
#include "MaskRgn.h"
#include "PixelRegion.h"
#include "TmpFile.h"

namespace {

struct Table {
    std::vector<int32_t> nums;
    std::vector<uint32_t> addrs;
    int n = 0;
};

Table Take(CImgData& d, PlxRect r) {
    Table t;
    EXPECT_TRUE(d.GetCurRectDataInfo(r, t.nums, t.addrs, t.n, 1));
    EXPECT_EQ(size_t(t.n), t.nums.size());
    return t;
}

std::vector<uint8_t> ReadAll(CImgData& d) {
    std::vector<uint8_t> v(size_t(d.GetWidth()) * size_t(d.GetHeight()));
    EXPECT_TRUE(d.GetRawRectData(v.data(), PlxRect{0, 0, d.GetWidth(), d.GetHeight()}));
    return v;
}

std::vector<uint8_t> Pattern(int w, int h, int seed) {
    std::vector<uint8_t> v(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[size_t(y) * size_t(w) + size_t(x)] = uint8_t((x * 7 + y * 13 + seed) & 0xff);
    return v;
}

class Blocks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(tmp.Open(dir.path()));
    }
    QTemporaryDir dir;
    CTmpFile tmp;
};

TEST_F(Blocks, WriteReadRoundTripAcrossBlockEdgesAndOutside) {
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 300, 200, 8));
    auto p = Pattern(300, 200, 1);
    ASSERT_TRUE(d.Write(p.data(), PlxRect{0, 0, 300, 200}));
    EXPECT_EQ(ReadAll(d), p);
    // A rectangle reaching outside the channel reads zeros there.
    std::vector<uint8_t> buf(20 * 10, 0xAA);
    ASSERT_TRUE(d.GetRawRectData(buf.data(), PlxRect{290, 195, 310, 205}));
    EXPECT_EQ(buf[0], p[size_t(195) * 300 + 290]);
    EXPECT_EQ(buf[15], 0);           // x = 305
    EXPECT_EQ(buf[size_t(9) * 20], 0); // y = 204
    // Absurd requests fail instead of allocating.
    EXPECT_FALSE(d.GetRawRectData(buf.data(), PlxRect{5, 5, 5, 9}));
    CImgData bad;
    EXPECT_FALSE(bad.Initialize(&tmp, 0, 10, 8));
    EXPECT_FALSE(bad.Initialize(&tmp, 10, 10, 16));
    EXPECT_FALSE(bad.Initialize(&tmp, CImgData::kMaxSide + 1, 1, 8));
}

TEST_F(Blocks, EditLeavesOldTableReadingOldPixelsAndSwapIsExact) {
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 500, 400, 8));
    auto p = Pattern(500, 400, 3);
    ASSERT_TRUE(d.Write(p.data(), PlxRect{0, 0, 500, 400}));
    ASSERT_TRUE(d.FinishPyramid());
    PlxRect box{100, 90, 260, 300};
    Table before = Take(d, box);

    std::vector<uint8_t> edit(size_t(box.Width()) * size_t(box.Height()), 7);
    ASSERT_TRUE(d.Write(edit.data(), box));
    ASSERT_TRUE(d.FinishWrite(box));
    Table after = Take(d, box);
    auto edited = ReadAll(d);
    EXPECT_EQ(edited[size_t(100) * 500 + 150], 7);
    EXPECT_EQ(edited[size_t(10) * 500 + 10], p[size_t(10) * 500 + 10]);

    // Same blocks numbered the same way; changed blocks moved to new storage.
    EXPECT_EQ(before.nums, after.nums);
    EXPECT_NE(before.addrs, after.addrs);

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(d.ReplaceBlocks(before.nums.data(), before.addrs.data(), before.n));
        EXPECT_EQ(ReadAll(d), p);
        ASSERT_TRUE(d.ReplaceBlocks(after.nums.data(), after.addrs.data(), after.n));
        EXPECT_EQ(ReadAll(d), edited);
    }
    // Reduced levels follow the swap: the 4x reduced view of the edited box shows the edit.
    ASSERT_TRUE(d.ReplaceBlocks(before.nums.data(), before.addrs.data(), before.n));
    std::vector<uint8_t> lv(1);
    ASSERT_TRUE(d.GetLevelRect(2, PlxRect{40, 40, 41, 41}, lv.data(), 1));
    EXPECT_NE(lv[0], 7);
    ASSERT_TRUE(d.ReplaceBlocks(after.nums.data(), after.addrs.data(), after.n));
    ASSERT_TRUE(d.GetLevelRect(2, PlxRect{40, 40, 41, 41}, lv.data(), 1));
    EXPECT_EQ(lv[0], 7);
}

TEST_F(Blocks, ReleaseFreesExactlyUnreachableStorageAndReusesIt) {
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 512, 512, 8));
    auto p = Pattern(512, 512, 5);
    ASSERT_TRUE(d.Write(p.data(), PlxRect{0, 0, 512, 512}));
    ASSERT_TRUE(d.FinishPyramid());
    size_t used0 = tmp.UsedCount();

    // The edit touches level-0 blocks (0,0) and (1,0) of a 4 x 4 grid.
    PlxRect box{10, 10, 200, 100};
    Table before = Take(d, box);
    std::vector<uint8_t> edit(size_t(box.Width()) * size_t(box.Height()), 200);
    ASSERT_TRUE(d.Write(edit.data(), box));
    ASSERT_TRUE(d.FinishWrite(box));
    Table after = Take(d, box);
    size_t used1 = tmp.UsedCount();
    size_t changed = 0;
    for (int i = 0; i < after.n; ++i) changed += before.addrs[size_t(i)] != after.addrs[size_t(i)];
    EXPECT_EQ(used1 - used0, changed);
    EXPECT_GE(changed, 2u + 2u); // two level-0 blocks and at least one block per reduced level

    // Releasing the after table while it is current frees nothing.
    EXPECT_EQ(d.ReleaseBlocks(after.addrs.data(), after.n), 0);
    // Undo, then release the edit's storage: exactly the changed blocks return.
    ASSERT_TRUE(d.ReplaceBlocks(before.nums.data(), before.addrs.data(), before.n));
    EXPECT_EQ(size_t(d.ReleaseBlocks(after.addrs.data(), after.n)), changed);
    EXPECT_EQ(tmp.UsedCount(), used0);
    EXPECT_EQ(ReadAll(d), p);
    // Releasing twice changes nothing more.
    EXPECT_EQ(d.ReleaseBlocks(after.addrs.data(), after.n), 0);
    // A new edit reuses freed storage instead of growing the file.
    size_t slotCount = tmp.SlotCount();
    ASSERT_TRUE(d.Write(edit.data(), box));
    ASSERT_TRUE(d.FinishWrite(box));
    EXPECT_EQ(tmp.SlotCount(), slotCount);
    EXPECT_EQ(ReadAll(d)[size_t(50) * 512 + 50], 200);
}

TEST_F(Blocks, OriginalOffsetsKeepPreEditPixelsReadable) {
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 260, 140, 8));
    auto p = Pattern(260, 140, 9);
    ASSERT_TRUE(d.Write(p.data(), PlxRect{0, 0, 260, 140}));
    d.SaveOriginalOffsets();
    std::vector<uint8_t> band(260 * 20, 1);
    ASSERT_TRUE(d.Write(band.data(), PlxRect{0, 0, 260, 20}));
    std::vector<uint8_t> orig(260 * 20), cur(260 * 20);
    ASSERT_TRUE(d.GetOriginalRawRectData(orig.data(), PlxRect{0, 0, 260, 20}));
    ASSERT_TRUE(d.GetRawRectData(cur.data(), PlxRect{0, 0, 260, 20}));
    EXPECT_TRUE(std::equal(orig.begin(), orig.end(), p.begin()));
    EXPECT_EQ(cur, band);
    d.CleanOriginalOffsets();
    ASSERT_TRUE(d.GetOriginalRawRectData(orig.data(), PlxRect{0, 0, 260, 20}));
    EXPECT_EQ(orig, band);
}

TEST_F(Blocks, HolderKeepsBlocksAfterImageDeletedAndCleanUpFreesThem) {
    auto* img = new CImgData;
    ASSERT_TRUE(img->Initialize(&tmp, 300, 300, 8));
    auto p = Pattern(300, 300, 11);
    ASSERT_TRUE(img->Write(p.data(), PlxRect{0, 0, 300, 300}));
    ASSERT_TRUE(img->FinishPyramid());
    Table whole = Take(*img, PlxRect{0, 0, 300, 300});
    size_t used = tmp.UsedCount();
    delete img; // a table names the blocks: they stay
    EXPECT_EQ(tmp.UsedCount(), used);

    CImgData holder;
    ASSERT_TRUE(holder.Initialize(&tmp, 300, 300, 8));
    ASSERT_TRUE(holder.ReplaceBlocks(whole.nums.data(), whole.addrs.data(), whole.n));
    EXPECT_EQ(ReadAll(holder), p);
    holder.CleanUp();
    EXPECT_EQ(tmp.UsedCount(), 0u);
}

TEST_F(Blocks, ReplaceBlocksSkipsBadEntries) {
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 200, 200, 8));
    auto p = Pattern(200, 200, 2);
    ASSERT_TRUE(d.Write(p.data(), PlxRect{0, 0, 200, 200}));
    int32_t nums[] = {-1, 99999, 0};
    uint32_t addrs[] = {0, 0, 123456};
    EXPECT_FALSE(d.ReplaceBlocks(nums, addrs, 3));
    EXPECT_EQ(ReadAll(d), p);
    EXPECT_FALSE(d.ReplaceBlocks(nullptr, nullptr, 2));
}

TEST_F(Blocks, CacheStaysBoundedAndDataSurvivesEviction) {
    tmp.SetCacheLimit(0); // the minimum
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 2048, 1024, 8)); // 128 level-0 blocks
    auto p = Pattern(2048, 1024, 4);
    for (int y = 0; y < 1024; y += 256)
        ASSERT_TRUE(d.WritePBottom(p.data() + size_t(y) * 2048, PlxRect{0, y, 2048, y + 256}));
    ASSERT_TRUE(d.FinishPyramid());
    EXPECT_LE(tmp.CachedBlocks(), CTmpFile::kMinCacheBlocks);
    EXPECT_EQ(ReadAll(d), p);
    EXPECT_FALSE(tmp.Failed());
}

// A block read back from the file brings the blocks after it there along: slots read in any
// order (runs that start anywhere, slots freed and given out again in between, slots that end
// the file) give what was written, with the least cache and a larger one; a block handed out
// stays valid for kMinCacheBlocks / 2 accesses whatever they bring along; the cache stays
// within its bound.
TEST_F(Blocks, BlocksReadAlongWithOthersAreTheOnesWritten) {
    for (const size_t limitBlocks : {size_t(0), size_t(128), size_t(1024)}) {
        SCOPED_TRACE(limitBlocks);
        QTemporaryDir own;
        CTmpFile store;
        ASSERT_TRUE(store.Open(own.path()));
        store.SetCacheLimit(limitBlocks * CTmpFile::kBlockBytes);
        const size_t count = 900;
        auto fill = [](uint32_t slot, size_t round) { return uint8_t((slot * 31 + round * 7) & 0xff); };
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t s = store.Alloc();
            ASSERT_NE(s, CTmpFile::kNoBlock);
            std::memset(store.Modify(s), fill(s, 0), CTmpFile::kBlockBytes);
            ids.push_back(s);
        }
        std::vector<size_t> round(count, 0);
        // Some ids freed and given out again with other contents.
        for (size_t i = 5; i < count; i += 37) {
            store.Free(ids[i]);
            const uint32_t s = store.Alloc();
            ASSERT_EQ(s, ids[i]);
            std::memset(store.Modify(s), fill(s, 1), CTmpFile::kBlockBytes);
            round[i] = 1;
        }
        std::mt19937 rng(3);
        std::vector<size_t> order(count);
        for (size_t i = 0; i < count; ++i) order[i] = i;
        for (int pass = 0; pass < 3; ++pass) {
            if (pass == 1) std::shuffle(order.begin(), order.end(), rng);
            if (pass == 2) std::reverse(order.begin(), order.end());
            // Each block is checked again kMinCacheBlocks / 2 - 1 accesses after it was handed out.
            std::deque<std::pair<const uint8_t*, size_t>> held;
            for (size_t i : order) {
                const uint8_t* b = store.Read(ids[i]);
                ASSERT_EQ(b[0], fill(ids[i], round[i]));
                ASSERT_EQ(b[CTmpFile::kBlockBytes - 1], fill(ids[i], round[i]));
                held.emplace_back(b, i);
                if (held.size() == CTmpFile::kMinCacheBlocks / 2) {
                    const auto [p, j] = held.front();
                    ASSERT_EQ(p[CTmpFile::kBlockBytes / 2], fill(ids[j], round[j])) << "pass " << pass;
                    held.pop_front();
                }
                ASSERT_LE(store.CachedBlocks(), std::max(limitBlocks, CTmpFile::kMinCacheBlocks));
            }
        }
        EXPECT_FALSE(store.Failed());
    }
}

TEST_F(Blocks, ReducedLevelsAverageAndHistogram) {
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 301, 3, 8));
    std::vector<uint8_t> v(301 * 3);
    for (int x = 0; x < 301; ++x)
        for (int y = 0; y < 3; ++y) v[size_t(y) * 301 + size_t(x)] = uint8_t(x % 2 ? 100 : 0);
    ASSERT_TRUE(d.Write(v.data(), PlxRect{0, 0, 301, 3}));
    ASSERT_TRUE(d.FinishPyramid());
    ASSERT_GE(d.GetLevelCount(), 2);
    EXPECT_EQ(d.LevelWidth(1), 151);
    EXPECT_EQ(d.LevelHeight(1), 2);
    std::vector<uint8_t> l1(151 * 2);
    ASSERT_TRUE(d.GetLevelRect(1, PlxRect{0, 0, 151, 2}, l1.data(), 151));
    EXPECT_EQ(l1[0], 50);
    EXPECT_EQ(l1[150], 0); // odd edge column replicates its last sample
    uint32_t hist[256];
    EXPECT_EQ(d.GetHistogram(hist), 903u);
    EXPECT_EQ(hist[100], 150u * 3);
    EXPECT_EQ(hist[0], 151u * 3);
    CMaskRgn rgn;
    rgn.GetRegionData({PlxRect{0, 0, 4, 1}, PlxRect{299, 2, 400, 3}});
    EXPECT_EQ(d.GetHistogram(hist, rgn), 6u);
    EXPECT_EQ(hist[100], 3u);
    // The same through the pixel-region type, and the mask's round trip through it.
    CPixelRegion pr = rgn.ToRegion();
    EXPECT_EQ(pr.PixelCount(), 4 + 101);
    EXPECT_EQ(d.GetHistogram(hist, pr), 6u);
    EXPECT_EQ(hist[100], 3u);
    CMaskRgn back;
    back.GetRegionData(pr);
    EXPECT_EQ(back.ToRegion(), pr);
}

// Items handed to four real threads at once (item i to thread i % 4).
void FourThreads(int n, const std::function<void(int)>& fn) {
    std::vector<std::thread> t;
    for (int k = 0; k < 4; ++k)
        t.emplace_back([&, k] {
            for (int i = k; i < n; i += 4) fn(i);
        });
    for (std::thread& x : t) x.join();
}

std::vector<uint8_t> LevelOf(CImgData& d, int k) {
    std::vector<uint8_t> v(size_t(d.LevelWidth(k)) * size_t(d.LevelHeight(k)));
    EXPECT_TRUE(d.GetLevelRect(k, PlxRect{0, 0, d.LevelWidth(k), d.LevelHeight(k)}, v.data(), size_t(d.LevelWidth(k))));
    return v;
}

// The calls that share their block copies and reductions among threads store and read the same
// samples as the one-thread calls, levels included, with the least cache and a larger one, on
// channels larger than the cache; blocks that are not cached are read past the cache (the blocks
// it keeps stay, and the pass adds none); the pins are gone afterwards (the cache is back within
// its bound); original offsets read the pixels before the edit.
TEST_F(Blocks, ThreadedCopiesStoreAndReadWhatOneThreadDoes) {
    const CImgData::ParallelFor pf = FourThreads;
    for (const size_t limitBlocks : {size_t(0), size_t(200)}) {
        SCOPED_TRACE(limitBlocks);
        tmp.SetCacheLimit(limitBlocks * CTmpFile::kBlockBytes);
        const int W = 1100, H = 1001; // 9 x 8 blocks a channel, odd sizes at every level
        const auto p = Pattern(W, H, 3), q = Pattern(W, H, 90);
        CImgData one, many;
        ASSERT_TRUE(one.Initialize(&tmp, W, H, 8));
        ASSERT_TRUE(many.Initialize(&tmp, W, H, 8));
        ASSERT_TRUE(one.Write(p.data(), PlxRect{0, 0, W, H}));
        ASSERT_TRUE(one.FinishPyramid());
        // Strips that start and end inside blocks.
        for (int y0 : {0, 300, 777}) {
            const int y1 = y0 == 777 ? H : (y0 == 0 ? 300 : 777);
            ASSERT_TRUE(many.Write(p.data() + size_t(y0) * W, PlxRect{0, y0, W, y1}, pf));
        }
        ASSERT_TRUE(many.FinishPyramid());
        for (int k = 0; k < one.GetLevelCount(); ++k) ASSERT_EQ(LevelOf(many, k), LevelOf(one, k)) << "level " << k;
        // Level 1 is the rounded 2 x 2 mean (the last row of an odd height repeats).
        const auto l1 = LevelOf(many, 1);
        for (int y : {0, 250, 500})
            for (int x : {0, 1, 333, 549}) {
                const int y1 = std::min(2 * y + 1, H - 1);
                const unsigned sum = unsigned(p[size_t(2 * y) * W + size_t(2 * x)]) + p[size_t(2 * y) * W + size_t(2 * x + 1)] +
                                     p[size_t(y1) * W + size_t(2 * x)] + p[size_t(y1) * W + size_t(2 * x + 1)];
                EXPECT_EQ(l1[size_t(y) * size_t(many.LevelWidth(1)) + size_t(x)], uint8_t((sum + 2) / 4)) << x << "," << y;
            }

        // Reads: rectangles across block edges, reaching outside, one pixel, at several levels.
        const struct {
            int level;
            PlxRect r;
        } reads[] = {{0, {0, 0, W, H}},         {0, {127, 129, 900, 1001}}, {0, {-5, -3, 40, 20}},
                     {0, {1090, 990, 1200, 1100}}, {0, {500, 500, 501, 501}}, {1, {3, 7, 550, 501}},
                     {2, {0, 0, 275, 251}},      {3, {-1, 10, 200, 130}}};
        for (const auto& rd : reads) {
            SCOPED_TRACE(rd.level);
            const size_t stride = size_t(rd.r.Width()) + 3;
            std::vector<uint8_t> a(stride * size_t(rd.r.Height()), 7), b(a.size(), 7);
            ASSERT_TRUE(one.GetLevelRect(rd.level, rd.r, a.data(), stride));
            ASSERT_TRUE(one.GetLevelRect(rd.level, rd.r, b.data(), stride, pf));
            EXPECT_EQ(a, b);
        }

        // A block the cache holds stays there through a threaded pass over the other channel,
        // which adds nothing to the cache.
        std::vector<uint8_t> corner(128 * 128);
        ASSERT_TRUE(one.GetRawRectData(corner.data(), PlxRect{0, 0, 128, 128}));
        const uint32_t kept = Take(one, PlxRect{0, 0, 1, 1}).addrs[0];
        ASSERT_NE(tmp.Peek(kept), nullptr);
        const size_t cached = tmp.CachedBlocks();
        std::vector<uint8_t> all(size_t(W) * H);
        ASSERT_TRUE(many.GetLevelRect(0, PlxRect{0, 0, W, H}, all.data(), size_t(W), pf));
        EXPECT_EQ(all, p);
        EXPECT_NE(tmp.Peek(kept), nullptr);
        EXPECT_EQ(tmp.CachedBlocks(), cached);

        // An edit with the levels reduced from the rows in memory, under saved original offsets.
        many.SaveOriginalOffsets();
        ASSERT_TRUE(many.WriteWithLevels(q.data(), 0, 512, 2, pf));
        ASSERT_TRUE(many.WriteWithLevels(q.data() + size_t(512) * W, 512, H - 512, 2, pf));
        ASSERT_TRUE(many.FinishWrite(PlxRect{0, 0, W, H}, 3));
        std::vector<uint8_t> old(size_t(W) * 400);
        ASSERT_TRUE(many.GetOriginalRawRectData(old.data(), PlxRect{0, 500, W, 900}, pf));
        EXPECT_TRUE(std::equal(old.begin(), old.end(), p.begin() + size_t(500) * W));
        many.CleanOriginalOffsets();
        ASSERT_TRUE(one.Write(q.data(), PlxRect{0, 0, W, H}));
        ASSERT_TRUE(one.FinishPyramid());
        for (int k = 0; k < one.GetLevelCount(); ++k) ASSERT_EQ(LevelOf(many, k), LevelOf(one, k)) << "level " << k;
        EXPECT_LE(tmp.CachedBlocks(), std::max(limitBlocks, CTmpFile::kMinCacheBlocks));
        EXPECT_FALSE(tmp.Failed());
    }
}

TEST_F(Blocks, RectDibIsBottomUpAndInterleaved) {
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 5, 3, 8));
    std::vector<uint8_t> v(15);
    std::iota(v.begin(), v.end(), uint8_t(1));
    ASSERT_TRUE(d.Write(v.data(), PlxRect{0, 0, 5, 3}));
    int table[256];
    for (int i = 0; i < 256; ++i) table[i] = 255 - i;
    const size_t S = ((3 * 2 + 3) / 4) * 4; // 2 pixels wide
    std::vector<uint8_t> dib(S * 2, 0);
    ASSERT_TRUE(d.GetRectDIB(PlxRect{1, 0, 3, 2}, 1.0, dib.data(), table, 3, 2));
    EXPECT_EQ(dib[2], 255 - 7);     // bottom row (y = 1) first, x = 1
    EXPECT_EQ(dib[5], 255 - 8);
    EXPECT_EQ(dib[S + 2], 255 - 2); // then y = 0
    EXPECT_EQ(dib[0], 0);           // other channels untouched
}

} // namespace

namespace {

TEST_F(Blocks, ResampledReadsForPreviews) {
    CImgData d;
    ASSERT_TRUE(d.Initialize(&tmp, 400, 300, 8));
    std::vector<uint8_t> v(400 * 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) v[size_t(y) * 400 + size_t(x)] = uint8_t((x / 8) * 4 + (y / 8));
    ASSERT_TRUE(d.Write(v.data(), PlxRect{0, 0, 400, 300}));
    ASSERT_TRUE(d.FinishPyramid());
    // Half and quarter size previews sample the matching source pixels.
    for (double scale : {0.5, 0.25, 2.0}) {
        int w = int(400 * scale), h = int(300 * scale);
        std::vector<uint8_t> out(size_t(w) * size_t(h));
        ASSERT_TRUE(d.GetRectData(PlxRect{0, 0, w, h}, scale, out.data()));
        for (int y = 0; y < h; y += 5)
            for (int x = 0; x < w; x += 7) {
                int sx = int(x / scale), sy = int(y / scale);
                ASSERT_EQ(out[size_t(y) * size_t(w) + size_t(x)], v[size_t(sy) * 400 + size_t(sx)]) << scale << " " << x << "," << y;
            }
    }
    std::vector<uint8_t> out(4);
    EXPECT_FALSE(d.GetRectData(PlxRect{0, 0, 2, 2}, 0.0, out.data()));
    EXPECT_FALSE(d.GetRectData(PlxRect{0, 0, 2, 2}, -1.0, out.data()));
}

} // namespace

// Rows loaded top to bottom into a level that goes to the file as it loads (strips that end
// within rows of blocks, a last row of blocks cut short): each row of blocks leaves the cache as
// soon as it is complete, and nothing else does; the pixels and the levels built from them are
// those of the same rows kept in the cache; an edit over them and its undo read them back.
TEST_F(Blocks, LoadedRowsWrittenOutLeaveTheCacheAndReadBack) {
    const int w = 1000, h = 700, strip = 100, across = (w + CTmpFile::kTile - 1) / CTmpFile::kTile;
    const auto p = Pattern(w, h, 9);
    CImgData kept, out;
    ASSERT_TRUE(kept.Initialize(&tmp, w, h, 8));
    ASSERT_TRUE(out.Initialize(&tmp, w, h, 8));
    for (int y0 = 0; y0 < h; y0 += strip)
        ASSERT_TRUE(kept.LoadLevelRows(0, p.data() + size_t(y0) * w, y0, std::min(strip, h - y0)));
    const size_t keptBlocks = tmp.CachedBlocks();
    ASSERT_EQ(keptBlocks, size_t(across) * size_t((h + CTmpFile::kTile - 1) / CTmpFile::kTile));
    for (int y0 = 0; y0 < h; y0 += strip) {
        const int end = std::min(h, y0 + strip);
        ASSERT_TRUE(out.LoadLevelRows(0, p.data() + size_t(y0) * w, y0, end - y0, true));
        // Still cached: the blocks of the row of blocks the strip left open.
        const size_t open = end == h || end % CTmpFile::kTile == 0 ? 0 : size_t(across);
        EXPECT_EQ(tmp.CachedBlocks(), keptBlocks + open) << "rows " << y0 << " .. " << end;
    }
    EXPECT_EQ(ReadAll(out), p);
    ASSERT_TRUE(kept.FinishLoad(1));
    ASSERT_TRUE(out.FinishLoad(1));
    ASSERT_EQ(out.GetLevelCount(), kept.GetLevelCount());
    for (int k = 0; k < out.GetLevelCount(); ++k) {
        const PlxRect all{0, 0, out.LevelWidth(k), out.LevelHeight(k)};
        std::vector<uint8_t> a(size_t(all.Width()) * size_t(all.Height())), b(a.size());
        ASSERT_TRUE(kept.GetLevelRect(k, all, a.data(), size_t(all.Width())));
        ASSERT_TRUE(out.GetLevelRect(k, all, b.data(), size_t(all.Width())));
        EXPECT_TRUE(a == b) << "level " << k;
    }
    const PlxRect box{100, 90, 260, 300};
    Table before = Take(out, box);
    std::vector<uint8_t> edit(size_t(box.Width()) * size_t(box.Height()), 7);
    ASSERT_TRUE(out.Write(edit.data(), box));
    ASSERT_TRUE(out.FinishWrite(box));
    auto edited = p;
    for (int y = box.top; y < box.bottom; ++y)
        std::fill_n(edited.begin() + y * w + box.left, box.Width(), uint8_t(7));
    EXPECT_EQ(ReadAll(out), edited);
    ASSERT_TRUE(out.ReplaceBlocks(before.nums.data(), before.addrs.data(), before.n));
    EXPECT_EQ(ReadAll(out), p);
    EXPECT_FALSE(tmp.Failed());
}
