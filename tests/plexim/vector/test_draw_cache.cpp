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

#include <cmath>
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
        if (i % 13 == 0) v->ChangeAttr().lineAlpha = 120;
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

// The benchmark's paths in `l`; the ones every edit is made on.
std::vector<CBezierVector*> ScatterForEdits(CShapeList& l) {
    EnsureGuiApp();
    Scatter(l, 1500);
    return EditedPaths(l);
}

CBezierPoint* InnerAnchor(CBezierVector& v, int n) {
    PlxPos pos = v.GetHeadPosition();
    for (int i = 0; i < n && pos; ++i) pos = v.GetNextPos(pos);
    return v.GetAt(pos);
}

LFPOINT Moved(LFPOINT p, double dx, double dy) { return LFPOINT{p.x + dx, p.y + dy}; }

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
    CShapeList l;
    const std::vector<CBezierVector*> edited = ScatterForEdits(l);
    ASSERT_GE(edited.size(), 6u);
    // Each edit changes what a path draws but not, or not necessarily, its box, and can be
    // made again: at every zoom the paths are drawn first, so that each keeps a flattening the
    // edit must not reuse.
    const std::vector<std::pair<const char*, std::function<void(CBezierVector&)>>> edits = {
        {"inner anchor moved by a thousandth", [](CBezierVector& v) {
             CBezierPoint* p = InnerAnchor(v, 6);
             p->SetAnchor(Moved(p->Anchor(), 0.001, 0));
         }},
        {"forward control moved", [](CBezierVector& v) {
             CBezierPoint* p = InnerAnchor(v, 9);
             p->SetFwd(Moved(p->Fwd(), 0, 7));
         }},
        {"backward control moved", [](CBezierVector& v) {
             CBezierPoint* p = InnerAnchor(v, 11);
             p->SetBwd(Moved(p->Bwd(), -5, 0));
         }},
        {"anchor removed or restored", [](CBezierVector& v) {
             CBezierPoint* p = InnerAnchor(v, 4);
             p->SetRemoved(!p->IsRemoved());
         }},
        {"closed or opened", [](CBezierVector& v) { v.m_bClosed = !v.m_bClosed; }},
        {"line made wide or thin", [](CBezierVector& v) { v.ChangeAttr().width = v.GetAttr().width == 900 ? 75 : 900; }},
        {"line dashed or solid", [](CBezierVector& v) { v.ChangeAttr().style = v.GetAttr().style == 2 ? 0 : 2; }},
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
    for (CBezierVector* v : EditedPaths(undone)) was.push_back(InnerAnchor(*v, 3)->Anchor());
    for (CBezierVector* v : EditedPaths(undone)) InnerAnchor(*v, 3)->SetAnchor(Moved(InnerAnchor(*v, 3)->Anchor(), 40, 0));
    for (const Window& w : kWindows) Render(undone, w);
    size_t i = 0;
    for (CBezierVector* v : EditedPaths(undone)) InnerAnchor(*v, 3)->SetAnchor(was[i++]);
    for (const Window& w : kWindows) EXPECT_TRUE(Render(undone, w) == Render(start, w)) << "undo, zoom " << w.zoom;
}

// The path's edits as the program makes them (tools, undo, transforms, file reads go through
// these calls), each on paths that have kept a flattening at the window's zoom: the next draw
// must show the edit, on one thread and on three drawing the same paths at once.
TEST(DrawCache, EditsThroughThePathsOwnCallsShowAtOnce) {
    CShapeList l;
    const std::vector<CBezierVector*> edited = ScatterForEdits(l);
    ASSERT_GE(edited.size(), 6u);
    auto posOf = [](CBezierVector& v, int n) {
        PlxPos pos = v.GetHeadPosition();
        for (int i = 0; i < n && pos; ++i) pos = v.GetNextPos(pos);
        return pos;
    };
    auto centre = [](CBezierVector& v) {
        const LFRECT b = v.GetBox();
        return P((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    };
    const std::vector<std::pair<const char*, std::function<void(CBezierVector&)>>> edits = {
        {"selected anchor moved from its backup", [](CBezierVector& v) {
             CBezierPoint* p = InnerAnchor(v, 5);
             p->m_bSelected = true;
             v.BakBPoint();
             v.MoveAnchorOneStep(3, -2);
             p->m_bSelected = false;
         }},
        {"every anchor moved from its backup", [](CBezierVector& v) {
             v.BakBPoint();
             v.Move(2.5, 1);
         }},
        {"forward control dragged", [&](CBezierVector& v) {
             v.BakBPoint();
             v.AlterCtrlPt(posOf(v, 7), 6, -4, 1);
         }},
        {"backward control of a smooth anchor dragged, the other turning with it", [&](CBezierVector& v) {
             InnerAnchor(v, 8)->m_bSmooth = true;
             v.BakBPoint();
             v.AlterCtrlPt(posOf(v, 8), -5, 9, 0);
         }},
        {"anchor added on a segment", [&](CBezierVector& v) {
             ASSERT_TRUE(v.AddAnchor(posOf(v, 3), v.GetPoint(posOf(v, 3), 0.4)));
         }},
        {"anchor taken out of the list", [&](CBezierVector& v) { v.Points().RemoveAt(posOf(v, 2)); }},
        {"anchor put before the head", [](CBezierVector& v) {
             v.Points().AddHead(new CBezierPoint(P(1900, 1800), P(1950, 1790), P(1880, 1820), 1, 0, 0, 0));
         }},
        {"direction reversed", [](CBezierVector& v) { v.Reverse(); }},
        {"controls of an anchor exchanged", [](CBezierVector& v) { InnerAnchor(v, 9)->ExchangeHT(); }},
        {"scaled and moved", [](CBezierVector& v) { v.ScaleTranslation(1.25, 0.8, -400, 500); }},
        {"turned about its centre", [&](CBezierVector& v) {
             v.SetSelected(true);
             v.BakBPoint();
             v.RotatePt(std::sin(0.3), std::cos(0.3), centre(v));
             v.SetSelected(false);
         }},
        {"anchor and controls set at once", [](CBezierVector& v) {
             CBezierPoint* p = InnerAnchor(v, 10);
             const LFPOINT a = p->Anchor();
             p->SetPoints(P(a.x + 4, a.y - 3), P(a.x + 20, a.y + 6), P(a.x - 11, a.y - 9));
         }},
        {"anchor deleted (kept for undo) or brought back", [](CBezierVector& v) {
             CBezierPoint* p = InnerAnchor(v, 6);
             p->SetRemoved(!p->IsRemoved());
         }},
        {"closed or opened", [](CBezierVector& v) { v.m_bClosed = !v.m_bClosed; }},
    };
    // What the edits change: the live points in list order and the closed flag.
    auto curve = [](const CBezierVector& v) {
        std::vector<double> out{v.m_bClosed ? 1.0 : 0.0};
        v.Points().ForEach([&](const CBezierPoint* b, PlxPos) {
            if (!b->IsRemoved())
                for (const LFPOINT& q : {b->Anchor(), b->Fwd(), b->Bwd()}) out.insert(out.end(), {q.x, q.y});
        });
        return out;
    };
    for (const auto& [what, edit] : edits) {
        for (const Window& w : kWindows) {
            Render(l, w);
            const std::vector<double> before = curve(*edited[0]);
            for (CBezierVector* v : edited) edit(*v);
            EXPECT_NE(curve(*edited[0]), before) << what << ": the edit changed nothing";
            CShapeList fresh;
            CopyInto(l, fresh);
            const QImage expected = Render(fresh, w);
            // Every other window first: some on three threads at once, the last on one.
            QImage images[3];
            std::vector<std::thread> threads;
            for (QImage& img : images) threads.emplace_back([&] { img = Render(l, w); });
            for (std::thread& t : threads) t.join();
            for (const QImage& img : images) EXPECT_TRUE(img == expected) << what << ", zoom " << w.zoom << ", three threads";
            EXPECT_TRUE(Render(l, w) == expected) << what << ", zoom " << w.zoom;
        }
    }
}

// Drawing and reading the paths change no curve: the count of curve changes stands still, and
// the kept flattenings are then used without their points being compared. A setter that puts
// back the value a point has, or a move by nothing, changes nothing either; any real change and
// any hand-out of a path's list for changes advance it.
TEST(DrawCache, OnlyChangesOfCurvesAdvanceTheirCount) {
    EnsureGuiApp();
    CShapeList l;
    Scatter(l, 300);
    for (const Window& w : kWindows) Render(l, w);
    const uint64_t start = CBezierPoint::ShapeEpoch();
    for (const Window& w : kWindows) Render(l, w);
    CBezierVector* v = EditedPaths(l).at(0);
    const CBezierVector& cv = *v;
    EXPECT_GT(cv.Points().GetCount(), 0u);
    CBezierPoint* p = InnerAnchor(*v, 4);
    p->SetAnchor(p->Anchor());
    p->SetPoints(p->Anchor(), p->Fwd(), p->Bwd());
    p->SetRemoved(p->IsRemoved());
    v->Translate(0, 0);
    v->BakBPoint();
    v->Move(0, 0);
    EXPECT_EQ(CBezierPoint::ShapeEpoch(), start) << "drawing, reading and changes by nothing";

    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"anchor set", [&] { p->SetAnchor(P(p->Anchor().x + 1, p->Anchor().y)); }},
        {"forward control set", [&] { p->SetFwd(P(p->Fwd().x, p->Fwd().y - 0.5)); }},
        {"backward control set", [&] { p->SetBwd(P(p->Bwd().x + 1e-9, p->Bwd().y)); }},
        {"anchor deleted", [&] { p->SetRemoved(!p->IsRemoved()); }},
        {"translated", [&] { v->Translate(0.25, 0); }},
        {"list handed out for changes", [&] { v->Points(); }},
        {"anchor appended", [&] { v->AddTail(new CBezierPoint(P(5, 5))); }},
    };
    for (const auto& [what, change] : changes) {
        const uint64_t before = CBezierPoint::ShapeEpoch();
        change();
        EXPECT_GT(CBezierPoint::ShapeEpoch(), before) << what;
    }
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
        for (CBezierVector* v : EditedPaths(l)) InnerAnchor(*v, 7)->SetAnchor(Moved(InnerAnchor(*v, 7)->Anchor(), 0, 3));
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
