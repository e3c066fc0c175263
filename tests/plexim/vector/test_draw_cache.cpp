// A path keeps the flattening it was last drawn with and draws from it again while its anchors
// stay: the pixels must be those of a path drawn for the first time, after edits that keep the
// path's box, with the kept bytes over budget, and with several threads drawing at once.
#include "BenchPaths.h"
#include "CShapeIndex.h"
#include "CShapeList.h"
#include "VectorTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

// The benchmark's paths on a 4000 x 4000 canvas: 20 smooth and corner anchors each, half closed
// and filled, lines one to four pixels wide at zoom 1, a third dashed; a few translucent or
// with a text along them.
void Scatter(CShapeList& l, int paths) {
    std::unique_ptr<CShapeList> made(MakeBenchPaths(paths, 20, 4000));
    int i = 0;
    made->ForEach([&](CVectorShape* s, PlxPos) {
        auto* v = static_cast<CBezierVector*>(s->CloneShape().release());
        if (i % 13 == 0) v->m_attr.lineAlpha = 120;
        if (i % 50 == 0) v->m_text = u"along";
        ++i;
        l.AddTail(v);
    });
}

// Copies of the shapes, which have kept nothing from earlier draws.
void CopyInto(const CShapeList& from, CShapeList& to) {
    from.ForEach([&](CVectorShape* s, PlxPos) { to.AddTail(s->CloneShape().release()); });
}

struct Window {
    double zoom;
    QPointF centre; // image pixels
};
// Zoom 0.1 (the whole canvas), about the fit of a window, 1, 4 and 8.
const Window kWindows[] = {{0.1, {2000, 2000}}, {0.09, {2000, 2000}}, {0.27, {1800, 2100}}, {1.0, {2000, 1900}},
                           {4.0, {1500, 2500}}, {8.0, {2600, 1400}}};

QImage Render(const CShapeList& l, const Window& w) {
    QImage img(420, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QPointF origin = w.centre * w.zoom - QPointF(210, 150);
    p.translate(-origin);
    PlxDrawContext dc;
    dc.zoom = w.zoom;
    dc.visible = QRectF(origin / w.zoom, QSizeF(420, 300) / w.zoom);
    l.Draw(p, dc);
    p.end();
    return img;
}

// Renders `l` in every window and compares it with copies drawn for the first time.
void ExpectSameAsFresh(const CShapeList& l, const char* what) {
    CShapeList fresh;
    CopyInto(l, fresh);
    for (const Window& w : kWindows) EXPECT_TRUE(Render(l, w) == Render(fresh, w)) << what << ", zoom " << w.zoom;
}

// The paths the windows show most of: every edit is made on each of them.
std::vector<CBezierVector*> EditedPaths(CShapeList& l) {
    std::vector<CBezierVector*> out;
    l.ForEach([&](CVectorShape* s, PlxPos) {
        const LFRECT b = s->GetBox();
        if (b.left > 1400 && b.right < 2700 && b.top > 1300 && b.bottom < 2600 && out.size() < 12)
            out.push_back(static_cast<CBezierVector*>(s));
    });
    return out;
}

CBezierPoint* InnerAnchor(CBezierVector& v, int n) {
    PlxPos pos = v.GetHeadPosition();
    for (int i = 0; i < n && pos; ++i) pos = v.GetNextPos(pos);
    return v.GetAt(pos);
}

} // namespace

TEST(DrawCache, KeptFlatteningsDrawTheSamePixelsAsFreshOnes) {
    EnsureGuiApp();
    CShapeList l;
    Scatter(l, 1500);
    // A first draw keeps flattenings, a second draws from them.
    for (const Window& w : kWindows) {
        const QImage first = Render(l, w);
        const int64_t kept = CBezierVector::DrawCacheBytes();
        EXPECT_GT(kept, 0) << w.zoom;
        EXPECT_TRUE(Render(l, w) == first) << w.zoom;
        EXPECT_EQ(CBezierVector::DrawCacheBytes(), kept) << "drawing again keeps nothing new, zoom " << w.zoom;
    }
    ExpectSameAsFresh(l, "no edit");
}

TEST(DrawCache, EditsThatKeepTheBoxShowAtOnce) {
    EnsureGuiApp();
    CShapeList l;
    Scatter(l, 1500);
    const std::vector<CBezierVector*> edited = EditedPaths(l);
    ASSERT_GE(edited.size(), 6u);
    // Each edit changes what a path draws but not, or not necessarily, its box, and can be
    // made again: at every zoom the paths are drawn first, so that each keeps a flattening the
    // edit must not reuse.
    const std::vector<std::pair<const char*, std::function<void(CBezierVector&)>>> edits = {
        {"inner anchor moved by a thousandth", [](CBezierVector& v) { InnerAnchor(v, 6)->m_anchor.x += 0.001; }},
        {"forward control moved", [](CBezierVector& v) { InnerAnchor(v, 9)->m_fwd.y += 7; }},
        {"backward control moved", [](CBezierVector& v) { InnerAnchor(v, 11)->m_bwd.x -= 5; }},
        {"anchor removed or restored", [](CBezierVector& v) { InnerAnchor(v, 4)->m_bRemoved ^= true; }},
        {"closed or opened", [](CBezierVector& v) { v.m_bClosed = !v.m_bClosed; }},
        {"line made wide or thin", [](CBezierVector& v) { v.m_attr.width = v.m_attr.width == 900 ? 75 : 900; }},
        {"line dashed or solid", [](CBezierVector& v) { v.m_attr.style = v.m_attr.style == 2 ? 0 : 2; }},
        {"text along added or taken off", [](CBezierVector& v) { v.m_text = v.m_text.empty() ? u"abc" : u""; }},
        {"anchor added", [](CBezierVector& v) { v.AddTail(new CBezierPoint(P(2000, 2000), P(2000, 2000), P(2000, 2000), 0, 0, 0, 0)); }},
        {"moved by a translation", [](CBezierVector& v) { v.Translate(0.25, -0.5); }},
    };
    for (const auto& [what, edit] : edits) {
        for (const Window& w : kWindows) {
            Render(l, w);
            for (CBezierVector* v : edited) edit(*v);
            CShapeList fresh;
            CopyInto(l, fresh);
            EXPECT_TRUE(Render(l, w) == Render(fresh, w)) << what << ", zoom " << w.zoom;
        }
    }
    // An undo puts the very values back: the drawing is again that of the start.
    CShapeList undone, start;
    Scatter(undone, 1500);
    Scatter(start, 1500);
    std::vector<LFPOINT> was;
    for (CBezierVector* v : EditedPaths(undone)) was.push_back(InnerAnchor(*v, 3)->m_anchor);
    for (CBezierVector* v : EditedPaths(undone)) InnerAnchor(*v, 3)->m_anchor.x += 40;
    for (const Window& w : kWindows) Render(undone, w);
    size_t i = 0;
    for (CBezierVector* v : EditedPaths(undone)) InnerAnchor(*v, 3)->m_anchor = was[i++];
    for (const Window& w : kWindows) EXPECT_TRUE(Render(undone, w) == Render(start, w)) << "undo, zoom " << w.zoom;
}

TEST(DrawCache, OverTheBudgetPathsAreFlattenedAtEveryDraw) {
    EnsureGuiApp();
    CShapeList l;
    Scatter(l, 1500);
    const int64_t before = CBezierVector::DrawCacheBytes();
    for (const int64_t budget : {int64_t(0), before + 40000}) {
        CBezierVector::SetDrawCacheBudget(budget);
        for (const Window& w : kWindows) {
            CShapeList fresh;
            CopyInto(l, fresh);
            EXPECT_TRUE(Render(l, w) == Render(fresh, w)) << "budget " << budget << ", zoom " << w.zoom;
            EXPECT_LE(CBezierVector::DrawCacheBytes(), std::max(budget, before)) << "budget " << budget;
        }
        for (CBezierVector* v : EditedPaths(l)) InnerAnchor(*v, 7)->m_anchor.y += 3;
    }
    CBezierVector::SetDrawCacheBudget(CBezierVector::kDrawCacheBudget);
    ExpectSameAsFresh(l, "budget back");
}

TEST(DrawCache, ThreadsDrawingTheSamePathsAtOnceAgree) {
    EnsureGuiApp();
    CShapeList l;
    Scatter(l, 1500);
    for (const Window& w : kWindows) {
        CShapeList fresh;
        CopyInto(l, fresh);
        const QImage expected = Render(fresh, w);
        // Four threads draw the same window of the same paths (none kept yet at the first
        // round, all kept later): out of any frame, where each draw syncs the layer's index,
        // and inside one drawing frame, as the view's bands do.
        for (int round = 0; round < 4; ++round) {
            const bool inFrame = round % 2 == 1;
            std::optional<CShapeIndexFrame> frame;
            if (inFrame) frame.emplace();
            QImage images[4];
            std::vector<std::thread> threads;
            for (QImage& img : images) threads.emplace_back([&] { img = Render(l, w); });
            for (std::thread& t : threads) t.join();
            for (const QImage& img : images)
                EXPECT_TRUE(img == expected) << "zoom " << w.zoom << ", round " << round << (inFrame ? ", in a frame" : ", loose");
        }
    }
}
