// The spatial index of a shape list: drawing through it paints exactly what walking the whole
// list paints, after every kind of edit; it reports the boxes of what changed; its memory and
// the shapes a frame visits stay bounded on hostile layers.
#include "CAnnotation.h"
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CShapeIndex.h"
#include "CShapeList.h"
#include "PlxDrawCancel.h"
#include "PlxTextMeasure.h"
#include "VectorTestSupport.h"

#include <QImage>
#include <QPicture>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <tuple>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

// Paths (some wide, dashed or filled), texts and point symbols scattered over 4000 x 4000.
void Fill(CShapeList& l, int n) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0, 3800), step(-30, 30);
    for (int i = 0; i < n; ++i) {
        const double x = pos(rng), y = pos(rng);
        if (i % 10 == 3) {
            PlxLogFont f;
            l.AddTail(new CAnnotation(P(PlxTextMeasure::PixelsToLP(x), PlxTextMeasure::PixelsToLP(y)),
                                      PlxRGB(i % 255, 0, 90), f, u"Text " + std::u16string(1, char16_t('A' + i % 26))));
        } else if (i % 10 == 7) {
            l.AddTail(new CPointUnit(int(x), int(y), nullptr));
        } else {
            std::vector<LFPOINT> pts;
            double px = x, py = y;
            for (int k = 0; k < 6; ++k) pts.push_back(P(px += step(rng) + 8, py += step(rng)));
            CBezierVector* v = MakePolyPath(pts, i % 2 == 1, i % 4 == 1 ? 0 : kFillNone);
            PlxPathAttr a = v->GetAttr();
            a.width = 75 + (i % 5) * 300;
            a.style = i % 7 == 0 ? 1 : 0;
            a.line = PlxRGB(i % 200, 40, 200 - i % 200);
            v->SetAttr(a);
            l.AddTail(v);
        }
    }
}

struct Window {
    double zoom;
    QPointF origin; // zoomed canvas coordinates of the window's corner
};

// Draws the list into a 300 x 200 window: through the list's own drawing (indexed), or by
// visiting every shape (the reference).
QImage Render(const CShapeList& l, const Window& w, bool indexed) {
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(-w.origin);
    PlxDrawContext dc;
    dc.zoom = w.zoom;
    dc.visible = QRectF(w.origin.x() / w.zoom, w.origin.y() / w.zoom, 300 / w.zoom, 200 / w.zoom);
    dc.showPoints = true;
    if (indexed) {
        l.Draw(p, dc);
    } else {
        l.ForEach([&](CVectorShape* s, PlxPos) {
            if (!s->IsRemoved()) s->Draw(p, dc);
        });
    }
    p.end();
    return img;
}

const Window kWindows[] = {{0.25, {100, 100}}, {1.0, {1500, 1700}}, {4.0, {8000, 8000}}, {1.0, {0, 0}}};

CBezierVector* NthPath(const CShapeList& l, int n) {
    CBezierVector* found = nullptr;
    l.ForEach([&](CVectorShape* s, PlxPos) {
        if (!found && s->GetKind() == CVectorShape::kPath && n-- == 0) found = static_cast<CBezierVector*>(s);
    });
    return found;
}

} // namespace

TEST(ShapeIndex, DrawingMatchesTheWholeListAfterEveryEdit) {
    EnsureGuiApp();
    CShapeList l;
    Fill(l, 3000);
    // The shape most of the windows show: moved, reshaped, removed and restored into view.
    struct Edit {
        const char* name;
        std::function<void(CShapeList&)> apply;
    };
    const Edit edits[] = {
        {"none", [](CShapeList&) {}},
        {"move a path into the windows", [](CShapeList& s) { NthPath(s, 5)->Translate(1600 - NthPath(s, 5)->GetBox().left, 1750 - NthPath(s, 5)->GetBox().top); }},
        {"reshape it",
         [](CShapeList& s) {
             CBezierVector* v = NthPath(s, 5);
             v->GetAt(v->GetHeadPosition())->Translate(-20, 60);
             v->UpdateBorderBox();
             v->UpdateAnCtrlBox();
         }},
        {"widen its line",
         [](CShapeList& s) {
             PlxPathAttr a = NthPath(s, 5)->GetAttr();
             a.width = 4000;
             NthPath(s, 5)->SetAttr(a);
         }},
        {"delete it", [](CShapeList& s) { NthPath(s, 5)->SetRemoved(true); }},
        {"undo the delete", [](CShapeList& s) { NthPath(s, 5)->SetRemoved(false); }},
        {"move a text", [](CShapeList& s) {
             s.ForEach([](CVectorShape* sh, PlxPos) {
                 if (sh->GetKind() == CVectorShape::kText) sh->Translate(3, -2);
             });
         }},
        {"release a shape", [](CShapeList& s) { s.RemoveAt(s.Find(NthPath(s, 9))); }},
        {"bring the last shape to the front", [](CShapeList& s) { s.AddHead(s.Detach(s.GetTailPosition())); }},
        {"add a path over everything", [](CShapeList& s) { s.AddTail(MakePolyPath({P(0, 0), P(4000, 4000), P(0, 4000)}, true, 0)); }},
        {"remove everything and add anew", [](CShapeList& s) {
             s.DeleteAll();
             Fill(s, 200);
         }},
    };
    for (const Edit& e : edits) {
        e.apply(l);
        for (const Window& w : kWindows) {
            const QImage direct = Render(l, w, false);
            const QImage indexed = Render(l, w, true);
            ASSERT_TRUE(direct == indexed) << e.name << " at zoom " << w.zoom;
        }
    }
}

TEST(ShapeIndex, SyncReportsTheOldAndNewBoxesOfChangedShapesOnly) {
    EnsureGuiApp();
    CShapeList l;
    Fill(l, 500);
    CShapeIndex& idx = *l.Index();
    std::vector<LFRECT> changed;
    idx.Sync(l, &changed);
    EXPECT_EQ(changed.size(), 500u); // everything is new
    changed.clear();
    idx.Sync(l, &changed);
    EXPECT_TRUE(changed.empty());

    CBezierVector* v = NthPath(l, 3);
    const LFRECT before = CShapeIndex::DrawnBox(*v);
    v->Translate(100, 0);
    idx.Sync(l, &changed);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0], before);
    EXPECT_EQ(changed[1], CShapeIndex::DrawnBox(*v));

    changed.clear();
    v->SetRemoved(true);
    idx.Sync(l, &changed);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], CShapeIndex::DrawnBox(*v));
    changed.clear();
    v->SetRemoved(false);
    idx.Sync(l, &changed);
    EXPECT_EQ(changed.size(), 1u);

    // A query finds the moved shape at its new place only.
    std::vector<PlxPos> hits;
    const LFRECT b = CShapeIndex::DrawnBox(*v);
    const QRectF at(b.left + 1, b.top + 1, 2, 2), old(before.left - 20, before.top, 10, 10);
    idx.Query(at, hits);
    EXPECT_NE(std::find(hits.begin(), hits.end(), l.Find(v)), hits.end());
    idx.Query(old, hits);
    EXPECT_EQ(std::find(hits.begin(), hits.end(), l.Find(v)), hits.end());
}

// A sync on a thread whose drawing was cancelled stops early: the index then answers no query
// (the caller walks the list), and the next sync goes through. Every change is reported once,
// whichever sync found it, and the shapes showing marks are listed by the syncs that went
// through the whole list.
TEST(ShapeIndex, ACancelledSyncLosesNoChangeAndListsMarksOnlyWhenWhole) {
    EnsureGuiApp();
    CShapeList l;
    Fill(l, 6000);
    CShapeIndex& idx = *l.Index();
    std::vector<LFRECT> changed;
    bool marks = false;
    EXPECT_EQ(idx.LastSyncMs(), 0.0) << "no whole sync yet";
    idx.Sync(l);
    const double wholeSyncMs = idx.LastSyncMs();
    EXPECT_GT(wholeSyncMs, 0.0) << "a whole sync gives its time";
    idx.TakeChanges(changed, marks);
    EXPECT_TRUE(marks) << "the first whole sync lists the marked shapes";
    ASSERT_TRUE(idx.Marked());
    const size_t markedAtStart = idx.Marked()->size();
    changed.clear();

    // A change near the head and one near the tail, and a path selected near the tail.
    CBezierVector* first = NthPath(l, 1);
    CBezierVector* last = NthPath(l, 4000);
    const LFRECT firstBefore = CShapeIndex::DrawnBox(*first), lastBefore = CShapeIndex::DrawnBox(*last);
    first->Translate(40, 0);
    last->Translate(0, 40);
    last->SetSelected(true);
    // The records cannot tell what changed: the sync compares every shape, which the cancel cuts
    // short.
    CVectorShape::NoteUnrecordedChange();
    {
        std::atomic<bool> cancel{true};
        PlxDrawCancel::Scope scope(&cancel);
        idx.SyncForDraw(l);
    }
    EXPECT_FALSE(idx.IsSynced());
    EXPECT_EQ(idx.LastSyncMs(), wholeSyncMs) << "a sync cut short is no measure of a whole one";
    std::vector<PlxPos> hits;
    EXPECT_FALSE(idx.Query(QRectF(0, 0, 100, 100), hits, false));
    idx.TakeChanges(changed, marks);
    EXPECT_FALSE(marks) << "a sync cut short lists no marks";
    EXPECT_EQ(idx.Marked()->size(), markedAtStart);
    const std::vector<LFRECT> expectedFirst{firstBefore, CShapeIndex::DrawnBox(*first)};
    EXPECT_EQ(changed, expectedFirst) << "what the cut sync reached is reported";
    changed.clear();

    idx.SyncForDraw(l);
    EXPECT_TRUE(idx.IsSynced());
    idx.TakeChanges(changed, marks);
    const std::vector<LFRECT> expectedLast{lastBefore, CShapeIndex::DrawnBox(*last)};
    EXPECT_EQ(changed, expectedLast) << "the rest once, and the first change not again";
    EXPECT_TRUE(marks);
    const auto marked = idx.Marked();
    EXPECT_EQ(marked->size(), markedAtStart + 1);
    EXPECT_NE(std::find(marked->begin(), marked->end(), l.Find(last)), marked->end());
    EXPECT_TRUE(idx.Query(QRectF(0, 0, 100, 100), hits, false));

    // Past the bound of kept boxes, one box covering everything stands for them.
    l.ForEach([](CVectorShape* s, PlxPos) { s->Translate(1, 0); });
    idx.SyncForDraw(l);
    changed.clear();
    idx.TakeChanges(changed, marks);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_LE(changed[0].left, -1e300);
    EXPECT_GE(changed[0].right, 1e300);
}

namespace {

// What an index holds: every live shape it finds over the whole canvas with its box, and the
// shapes it lists as showing marks.
struct IndexState {
    std::vector<PlxPos> found;
    std::vector<LFRECT> boxes;
    std::vector<PlxPos> marked;
    bool operator==(const IndexState&) const = default;
};

IndexState StateOf(const CShapeIndex& idx) {
    IndexState st;
    EXPECT_TRUE(idx.Query(QRectF(), st.found, true, &st.boxes));
    if (const auto m = idx.Marked()) st.marked = *m;
    return st;
}

bool BoxLess(const LFRECT& a, const LFRECT& b) {
    return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
}

} // namespace

// After edits of every kind, an index synced by what the shapes and the list recorded holds
// what an index that compares every shape holds (the same shapes with the same boxes, the same
// marked shapes), and reports the old and new boxes of exactly what changed. Edits the records
// cannot tell (a watched flag written directly, a point symbol's fields, a shape taken out of
// the list or put in its middle) are found by a sync that compares every shape.
TEST(ShapeIndex, SyncsByTheRecordsFindWhatComparingEveryShapeFinds) {
    EnsureGuiApp();
    CShapeList l;
    Fill(l, 3000);
    CShapeIndex& idx = *l.Index();
    idx.Sync(l);
    EXPECT_EQ(idx.FullSyncs(), 1u);
    std::vector<LFRECT> changed;
    bool marks = false;
    idx.TakeChanges(changed, marks);
    CBezierVector* a = NthPath(l, 10);
    CBezierVector* b = NthPath(l, 1700);
    CAnnotation* text = nullptr;
    CPointUnit* point = nullptr;
    l.ForEach([&](CVectorShape* sh, PlxPos) {
        if (!text && sh->GetKind() == CVectorShape::kText) text = static_cast<CAnnotation*>(sh);
        if (!point && sh->GetKind() == CVectorShape::kPoint) point = static_cast<CPointUnit*>(sh);
    });
    ASSERT_TRUE(a && b && text && point);
    struct Edit {
        const char* name;
        bool recorded; // the sync compares only the shapes the edit recorded
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"path moved", true, [&] { a->Translate(25, -10); }},
        {"path selected", true, [&] { a->SetSelected(true); }},
        {"anchors of another path shown", true, [&] { b->SetPtSelected(true); }},
        {"nothing changed", true, [] {}},
        {"path deselected", true, [&] { a->UnSelecte(); }},
        {"line widened", true, [&] { b->ChangeAttr().width = 2400; }},
        {"attributes put back", true, [&] {
             PlxPathAttr at = b->GetAttr();
             at.width = 75;
             b->SetAttr(at);
         }},
        {"anchor moved, the boxes updated", true, [&] {
             b->GetHead()->SetAnchor(P(b->GetHead()->Anchor().x - 300, b->GetHead()->Anchor().y + 120));
             b->UpdateBorderBox();
             b->UpdateAnCtrlBox();
         }},
        {"path flagged removed", true, [&] { a->SetRemoved(true); }},
        {"removal undone", true, [&] { a->SetRemoved(false); }},
        {"text moved and selected", true, [&] {
             text->Translate(140, 60);
             text->SetSelected(true);
         }},
        {"paths added at the tail", true, [&] {
             l.AddTail(MakePolyPath({P(100, 100), P(180, 140), P(120, 210)}));
             auto* t = new CAnnotation(P(PlxTextMeasure::PixelsToLP(200.0), PlxTextMeasure::PixelsToLP(90.0)),
                                       PlxRGB(0, 0, 0), PlxLogFont{}, u"Added");
             t->SetSelected(true);
             l.AddTail(t);
         }},
        {"the added path moved", true, [&] { l.GetAt(l.Prev(l.GetTailPosition()))->Translate(5, 5); }},
        {"point symbol moved by its fields", true, [&] {
             point->m_x += 70;
             point->m_nValue = 30;
         }},
        {"anchors shown by a direct write", false, [&] { a->m_bEdit = true; }},
        {"anchors hidden by the setter", true, [&] { a->SetEdit(false); }},
        {"path taken out of the list", false, [&] { l.RemoveAt(l.Find(b)); }},
        {"path put after the head", false, [&] { l.InsertAfter(l.GetHeadPosition(), MakePolyPath({P(900, 900), P(960, 1010)})); }},
        {"many paths moved", false, [&] {
             int k = 0;
             l.ForEach([&](CVectorShape* sh, PlxPos) {
                 if (k++ % 4 == 0) sh->Translate(3, 0);
             });
         }},
    };
    CShapeIndex before;
    before.Sync(l);
    for (const Edit& e : edits) {
        const uint64_t full = idx.FullSyncs(), recorded = idx.RecordedSyncs();
        e.apply();
        idx.Sync(l);
        EXPECT_EQ(idx.RecordedSyncs() - recorded, e.recorded ? 1u : 0u) << e.name;
        EXPECT_EQ(idx.FullSyncs() - full, e.recorded ? 0u : 1u) << e.name;
        // The reference: an index that is not the list's own compares every shape.
        CShapeIndex reference;
        reference.Sync(l);
        EXPECT_EQ(reference.FullSyncs(), 1u);
        const IndexState want = StateOf(reference), got = StateOf(idx);
        EXPECT_EQ(got.found, want.found) << e.name;
        EXPECT_EQ(got.boxes, want.boxes) << e.name;
        EXPECT_EQ(got.marked, want.marked) << e.name;
        // What changed: the old and the new box of each shape whose box differs.
        const IndexState was = StateOf(before);
        std::map<PlxPos, LFRECT> old, now;
        for (size_t i = 0; i < was.found.size(); ++i) old[was.found[i]] = was.boxes[i];
        for (size_t i = 0; i < want.found.size(); ++i) now[want.found[i]] = want.boxes[i];
        std::vector<LFRECT> expected;
        for (const auto& [pos, box] : old)
            if (!now.count(pos) || !(now[pos] == box)) expected.push_back(box);
        for (const auto& [pos, box] : now)
            if (!old.count(pos) || !(old[pos] == box)) expected.push_back(box);
        changed.clear();
        idx.TakeChanges(changed, marks);
        if (expected.size() + 2 <= CShapeIndex::kMaxPending) {
            std::sort(expected.begin(), expected.end(), BoxLess);
            std::sort(changed.begin(), changed.end(), BoxLess);
            EXPECT_EQ(changed, expected) << e.name;
        }
        EXPECT_EQ(marks, was.marked != want.marked) << e.name;
        before.Sync(l);
    }
}

// The selected shapes of a list found among the shapes the index names as maybe showing marks
// are those a walk over every shape finds, in list order, whatever happened since the last sync:
// shapes selected and deselected, flagged removed, added at the tail, a flag written directly,
// a shape taken out; before any sync the list is walked.
TEST(ShapeIndex, TheSelectionFoundFromTheRecordsIsTheOneAWalkFinds) {
    EnsureGuiApp();
    CShapeList l;
    Fill(l, 2000);
    CShapeIndex& idx = *l.Index();
    auto walked = [&] {
        std::vector<CVectorShape*> out;
        l.ForEach([&](CVectorShape* s, PlxPos) {
            if (!s->IsRemoved() && s->IsSelected()) out.push_back(s);
        });
        return out;
    };
    auto check = [&](const std::string& when, bool fromRecords) {
        std::vector<PlxPos> candidates;
        EXPECT_EQ(idx.MarkCandidates(l, candidates), fromRecords) << when;
        EXPECT_EQ(l.SelectedShapes(), walked()) << when;
        std::vector<CBezierVector*> paths;
        for (CVectorShape* s : walked())
            if (s->GetKind() == CVectorShape::kPath) paths.push_back(static_cast<CBezierVector*>(s));
        EXPECT_EQ(l.SelectedPaths(), paths) << when;
        EXPECT_EQ(l.GetBSelNum(), int(walked().size())) << when;
    };
    std::mt19937 rng(7);
    std::vector<CVectorShape*> shapes;
    l.ForEach([&](CVectorShape* s, PlxPos) { shapes.push_back(s); });
    std::uniform_int_distribution<size_t> any(0, shapes.size() - 1);
    for (int i = 0; i < 40; ++i) shapes[any(rng)]->SetSelected(true);
    check("before any sync", false);
    idx.Sync(l);
    check("synced", true);
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 30; ++i) {
            CVectorShape* s = shapes[any(rng)];
            switch (i % 5) {
            case 0: s->SetSelected(!s->IsSelected()); break;
            case 1: s->SetSelected(true); break;
            case 2: s->SetRemoved(!s->IsRemoved()); break;
            case 3: s->UnSelecte(); break;
            default: s->Translate(3, -2); break;
            }
        }
        check("round " + std::to_string(round) + " before its sync", true);
        if (round == 2) {
            auto* v = MakePolyPath({P(10, 10), P(60, 40)});
            v->SetSelected(true);
            l.AddTail(v);
            shapes.push_back(v);
            check("a selected path added at the tail", true);
        }
        if (round == 4) {
            NthPath(l, 77)->m_bEdit = true;
            NthPath(l, 78)->SetSelected(true);
            check("a flag written directly", false);
        }
        idx.Sync(l);
        check("round " + std::to_string(round) + " synced", true);
    }
    CVectorShape* gone = walked().front();
    std::erase(shapes, gone);
    l.RemoveAt(l.Find(gone));
    check("a selected shape taken out", false);
    idx.Sync(l);
    check("synced after the shape went", true);
}

// A million paths of two anchors each, a pixel long: the index holds a bounded number of bytes
// and cell slots per shape, and a window at zoom 1 visits only the shapes in it.
TEST(ShapeIndex, AMillionTinyPathsStayBounded) {
    CShapeList l;
    constexpr int kSide = 1000; // a 1000 x 1000 grid of paths 20 pixels apart
    for (int i = 0; i < kSide * kSide; ++i) {
        const double x = (i % kSide) * 20.0, y = (i / kSide) * 20.0;
        l.AddTail(MakePolyPath({P(x, y), P(x + 1, y + 1)}));
    }
    CShapeIndex& idx = *l.Index();
    idx.Sync(l);
    EXPECT_EQ(idx.EntryCount(), size_t(kSide) * kSide);
    EXPECT_LE(idx.CellSlots(), size_t(CShapeIndex::kMaxCellsPerShape) * idx.EntryCount());
    EXPECT_LE(idx.MemoryBytes(), 200u * idx.EntryCount());
    std::vector<PlxPos> hits;
    // A 1920 x 1080 window at zoom 1 holds 96 x 54 grid points.
    idx.Query(QRectF(5000, 5000, 1920, 1080), hits);
    EXPECT_GE(hits.size(), 96u * 54u);
    EXPECT_LE(hits.size(), 100u * 58u);
    // With boxes asked for, the same positions, each beside the box it is looked up by.
    {
        std::vector<PlxPos> again;
        std::vector<LFRECT> boxes{LFRECT{1, 2, 3, 4}};
        idx.Query(QRectF(5000, 5000, 1920, 1080), again, true, &boxes);
        EXPECT_EQ(again, hits);
        ASSERT_EQ(boxes.size(), again.size());
        for (size_t i = 0; i < again.size(); ++i) ASSERT_EQ(boxes[i], CShapeIndex::DrawnBox(*l.GetAt(again[i]))) << i;
    }
    // Drawing it at zoom 1 with a window touches nothing else: the index answers first.
    EXPECT_TRUE(idx.Query(QRectF(5000, 5000, 1920, 1080), hits, false));
    // What the painter is given is that window's shapes only: recorded, it holds a few dozen
    // bytes per shape drawn, far less than a million shapes would need.
    QPicture recorded;
    {
        QPainter p(&recorded);
        PlxDrawContext dc;
        dc.visible = QRectF(5000, 5000, 1920, 1080);
        l.Draw(p, dc);
    }
    EXPECT_LE(size_t(recorded.size()), 200u * hits.size());
}

// One path 10^8 pixels long: it is kept in the short list of wide shapes instead of occupying a
// row of cells, and the index stays small whatever its length.
TEST(ShapeIndex, AHugePathTakesNoCells) {
    CShapeList l;
    l.AddTail(MakePolyPath({P(0, 10), P(1e8, 10)}));
    for (int i = 0; i < 100; ++i) l.AddTail(MakePolyPath({P(i * 10.0, 0), P(i * 10.0 + 1, 1)}));
    CShapeIndex& idx = *l.Index();
    idx.Sync(l);
    EXPECT_LE(idx.CellSlots(), size_t(CShapeIndex::kMaxCellsPerShape) * 101);
    EXPECT_LE(idx.MemoryBytes(), 64u * 1024u);
    std::vector<PlxPos> hits;
    idx.Query(QRectF(5e7, 0, 100, 100), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], l.GetHeadPosition());
    // Drawn at zoom 8 in a window in its middle, solid, dashed and wide: the line shows, and
    // what the painter is given stays small (its one-pixel line in at most 4096 pieces, its
    // wide dashes left to the painter's own clipping past a bound).
    EnsureGuiApp();
    CBezierVector* line = static_cast<CBezierVector*>(l.GetHead());
    for (const auto& [width, style] : {std::pair{75, 0}, std::pair{75, 1}, std::pair{900, 1}, std::pair{900, 0}}) {
        PlxPathAttr attr = line->GetAttr();
        attr.width = width;
        attr.style = style;
        line->SetAttr(attr);
        PlxDrawContext dc;
        dc.zoom = 8;
        dc.visible = QRectF(5e7, 0, 300 / 8.0, 200 / 8.0);
        QPicture recorded;
        {
            QPainter p(&recorded);
            p.translate(-4e8, 0);
            line->Draw(p, dc);
        }
        EXPECT_LE(recorded.size(), 1 << 20) << width << " " << style;
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            p.translate(-4e8, 0);
            line->Draw(p, dc);
        }
        EXPECT_NE(img.pixel(150, 80), qRgb(255, 255, 255)) << width << " " << style;
    }
    // An anchor that is not a number leaves the index working.
    l.AddTail(MakePolyPath({P(0, 0), P(std::nan(""), 5)}));
    idx.Sync(l);
    idx.Query(QRectF(5e7, 0, 100, 100), hits);
    EXPECT_EQ(hits.size(), 1u);
}

// The view draws a frame in bands on several threads, all through the same index: the first
// band of a frame syncs it, the others query it meanwhile. Loose draws out of a frame (each
// syncs) may also run at once. Every band must be what walking the whole list paints, and the
// sync must never run while another thread queries (the threaded drawing tests run under
// ThreadSanitizer in CI).
TEST(ShapeIndexThreads, BandsDrawnAtOnceMatchTheWholeList) {
    EnsureGuiApp();
    CShapeList l;
    Fill(l, 3000);
    constexpr int kThreads = 6;
    for (int round = 0; round < 4; ++round) {
        // An edit before each frame, so that every frame's first band has something to sync.
        NthPath(l, 5)->Translate(round % 2 ? -400 : 400, 150);
        std::vector<QImage> expected;
        for (const Window& w : kWindows) expected.push_back(Render(l, w, false));
        for (const bool inFrame : {true, false}) {
            std::optional<CShapeIndexFrame> frame;
            if (inFrame) frame.emplace();
            std::vector<std::vector<QImage>> got(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (size_t k = 0; k < std::size(kWindows); ++k) {
                        const Window& w = kWindows[(k + size_t(t)) % std::size(kWindows)];
                        got[size_t(t)].push_back(Render(l, w, true));
                    }
                });
            for (std::thread& th : threads) th.join();
            for (int t = 0; t < kThreads; ++t)
                for (size_t k = 0; k < std::size(kWindows); ++k)
                    EXPECT_TRUE(got[size_t(t)][k] == expected[(k + size_t(t)) % std::size(kWindows)])
                        << "round " << round << (inFrame ? ", in a frame" : ", loose") << ", thread " << t;
        }
    }
}
