// Line symbols drawn on several threads at once (the view draws in bands on several threads):
// every thread paints what one thread alone paints, and the count of live drawers comes back to
// zero. Runs under ThreadSanitizer in CI.
#include "GlyphTestUtil.h"
#include "SblLineDrawer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <memory>
#include <thread>
#include <vector>

using namespace gvtest;

namespace {

QImage DrawZigzag(const CSblLib& lib, int shift) {
    QImage img(240, 120, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QPoint pts[] = {{10, 20 + shift}, {80, 90}, {150, 15}, {230, 100 - shift}};
    EXPECT_EQ(lib.DrawSblLine(0, &p, pts, 4, 1.5f, 2.0f), 1);
    p.end();
    return img;
}

} // namespace

TEST(SblLineThreads, ThreadsDrawingLineSymbolsAtOnceAgree) {
    CSblLib lib;
    auto s = MakeSummary(0);
    s->glyphs.push_back(MakeRect(1, {0, 40, 200, 40}, ColorRGB(0, 0, 255), 3));
    s->glyphs.push_back(MakeRect(1, {50, 10, 150, 70}, ColorRGB(200, 0, 0), 1));
    lib.AddSymbol(std::move(s));
    constexpr int kShifts = 5;
    std::vector<QImage> expected;
    for (int k = 0; k < kShifts; ++k) expected.push_back(DrawZigzag(lib, k));
    ASSERT_EQ(CSblLineDrawer::LiveCount(), 0);

    constexpr int kThreads = 6, kRounds = 40;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                if (DrawZigzag(lib, (r + t) % kShifts) != expected[size_t((r + t) % kShifts)]) ++mismatches[size_t(t)];
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(CSblLineDrawer::LiveCount(), 0);
}

TEST(SblLineThreads, LiveCountKeepsEveryDrawerMadeAndGone) {
    // Made and dropped on many threads at once, and many alive together: the count is exact.
    constexpr int kThreads = 8, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) CSblLineDrawer d;
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(CSblLineDrawer::LiveCount(), 0);
    {
        std::vector<std::unique_ptr<CSblLineDrawer>> alive;
        for (int i = 0; i < 40000; ++i) alive.push_back(std::make_unique<CSblLineDrawer>());
        EXPECT_EQ(CSblLineDrawer::LiveCount(), 40000);
    }
    EXPECT_EQ(CSblLineDrawer::LiveCount(), 0);
}
