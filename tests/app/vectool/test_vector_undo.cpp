// Undo and redo of the vector steps: each step the controller records is written to an undo
// file, read back whole and applied; undo gives the content from before the step and redo the
// content after it. A randomised run of gestures interleaved with undo and redo compares the
// content with snapshots and drops undone steps (their release) while later steps still name
// other objects.
#include "VectorToolFakes.h"

#include "CPointUnit.h"
#include "CShapeIndex.h"
#include "undo/CUndoFile.h"
#include "undo/CUndoStepRecord.h"
#include "undo/CVectorUndo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

using namespace VecTool;

namespace {

// The constructor makes the folder and the destructor deletes it with its contents. If creation
// fails the path stays empty, and the destructor then removes nothing.
struct TempFolder {
    std::string path;
    TempFolder() {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tessaron-vecundo-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal without throwing, which matters inside
        // a destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// A linear history over an undo file: steps are written as records, read back for undo and
// redo, and released when a new step replaces the undone ones.
struct FileHistory : IVectorStepRecorder {
    // The record occupies the bytes from begin up to but not including end. The step type is kept
    // here because the record is read by passing the type in from outside.
    struct Entry {
        int type;
        uint32_t begin, end;
    };
    // Declared before the file on purpose: members are destroyed in reverse order, so the file
    // object goes first and the folder is deleted after it. The constructor also needs the path
    // before it opens the file.
    TempFolder dir;
    CUndoFile file;
    std::vector<Entry> entries;
    // Number of steps now applied. Entries below this index can be undone, those from it onwards
    // have been undone and can be redone.
    size_t current = 0;
    // File offset just past the last kept record, where the next one goes. Undo and redo leave it
    // alone; it moves back only when undone steps are dropped.
    uint32_t written = 0;
    CVectorUndo::Target target;
    // Counts records that could not be read back for undo or redo; the tests expect it to stay 0.
    int damaged = 0;

    FileHistory() { EXPECT_TRUE(file.Open(dir.path + "/v.und", nullptr)); }

    // Drops the undone steps first, then appends the new one. With records at 0-40 and 40-70 and
    // one step undone, the second is released, written falls back to 40, and the new record starts
    // there. If the write fails, the dropped steps are gone but entries, current and written still
    // agree.
    bool RecordVectorStep(const VectorStep& s) override {
        while (entries.size() > current) {
            VectorStep dropped;
            // The step must be read before its bytes are overwritten, since Release works on the
            // objects it names. Going from the newest entry to the oldest leaves written at the
            // start of the oldest dropped record.
            if (Read(entries.back(), dropped)) CVectorUndo::Release(dropped, target);
            written = entries.back().begin;
            entries.pop_back();
        }
        CUndoStepRecord r;
        WriteVectorStep(s, r);
        file.SetWritePos(written);
        if (!file.Write(r.Data(), static_cast<uint32_t>(r.Size()))) return false;
        entries.push_back(Entry{VectorStepType(s), written, written + static_cast<uint32_t>(r.Size())});
        written += static_cast<uint32_t>(r.Size());
        current = entries.size();
        return true;
    }
    // Reads one record between its own bounds. Success also requires that nothing remains unread,
    // so a reader that consumes fewer bytes than the writer produced counts as a failure. The
    // limit is lifted and the write position put back whether or not the read succeeded.
    bool Read(const Entry& e, VectorStep& out) {
        file.Seek(e.begin);
        file.SetReadLimit(e.end);
        CUndoStepReader in(file);
        const bool ok = ReadVectorStep(e.type, in, out) && in.Remaining() == 0;
        file.ClearReadLimit();
        file.SetWritePos(written);
        return ok;
    }
    // A paste's pair runs the other way round.
    bool Apply(const Entry& e, bool redo) {
        VectorStep step;
        if (!Read(e, step)) {
            ++damaged;
            return false;
        }
        // For type 19 the direction is flipped: an undo calls the step with true and a redo with
        // false. Other types pass the direction through.
        return CVectorUndo::Apply(step, e.type == 19 ? !redo : redo, target);
    }
    // The position moves down before the step is applied, so it names the step being undone and
    // stays lowered even if applying fails. False means either that nothing is left to undo or
    // that the step failed, which also ends the loops that undo everything.
    bool Undo() {
        if (current == 0) return false;
        --current;
        return Apply(entries[current], false);
    }
    bool Redo() {
        if (current >= entries.size()) return false;
        // The index is used first and advanced afterwards, so the step at the current position is
        // applied and then counted as done, whatever the result.
        return Apply(entries[current++], true);
    }
};

// Coordinates are rounded to thousandths and printed as integers: 12.3456 becomes 12346. Smaller
// floating-point differences after a move and its undo do not show, and a tiny negative value
// prints as 0 and not as -0.
std::string PointText(const LFPOINT& p) {
    std::ostringstream o;
    o << std::llround(p.x * 1000) << ',' << std::llround(p.y * 1000);
    return o.str();
}

// The live content of every layer: shapes in list order with their geometry. A path reads the
// same walked either way (continuing a path from its head turns it round).
std::string Snapshot(CImageManager& doc) {
    std::ostringstream o;
    for (CQlvLayer* l : doc.m_layers) {
        // A layer without a region prints 0, so gaining or losing one changes the text.
        o << "layer " << l->m_id << " region " << (l->m_pRegionPath ? l->m_pRegionPath->GetId() : 0) << '\n';
        if (!l->m_pShapeList) continue;
        for (CVectorShape* s : l->m_pShapeList->LiveShapes()) {
            o << " kind " << s->GetKind();
            if (s->GetKind() == CVectorShape::kPoint) {
                const LFRECT b = s->GetBox();
                o << " box " << PointText({b.left, b.top}) << '\n';
                continue;
            }
            auto* v = static_cast<CBezierVector*>(s);
            std::vector<std::string> fwd, bwd;
            v->Points().ForEach([&](CBezierPoint* p, PlxPos) {
                if (p->IsRemoved()) return;
                fwd.push_back(PointText(p->Anchor()) + "/" + PointText(p->Fwd()) + "/" + PointText(p->Bwd()));
                // The reversed text is built by inserting at the front, with the two handles
                // swapped, because the handle leading out of an anchor leads into it when the path
                // is walked the other way.
                bwd.insert(bwd.begin(), PointText(p->Anchor()) + "/" + PointText(p->Bwd()) + "/" + PointText(p->Fwd()));
            });
            std::string a, b;
            for (auto& t : fwd) a += t + " ";
            for (auto& t : bwd) b += t + " ";
            // Taking the smaller text makes the direction irrelevant: anchors A, B give "A B" and
            // "B A", a path stored as B, A gives the same two, and both pick the same one.
            // Selection and line attributes are left out, so a change to those alone does not
            // alter the snapshot.
            o << " closed " << v->m_bClosed << " " << std::min(a, b) << '\n';
        }
    }
    return o.str();
}

// What a view is asked to repaint by the steps applied: image rectangles, and whole repaints.
struct Repaints {
    std::vector<LFRECT> rects;
    int whole = 0;
    // The callbacks keep the address of this object, so it must not move or be destroyed while
    // steps are still applied through the target.
    void Attach(CVectorUndo::Target& t) {
        t.invalidateRect = [this](const LFRECT& r) { rects.push_back(r); };
        t.invalidateAll = [this] { ++whole; };
    }
    void Clear() {
        rects.clear();
        whole = 0;
    }
    // One single rectangle has to contain the whole box, edges included. For a box from 10 to 60,
    // two rectangles of 10-40 and 40-60 do not count, although together they cover it. A whole
    // repaint covers everything.
    bool Covers(const LFRECT& b) const {
        return whole > 0 || std::any_of(rects.begin(), rects.end(), [&](const LFRECT& r) {
                   return r.left <= b.left && r.top <= b.top && r.right >= b.right && r.bottom >= b.bottom;
               });
    }
};

// Each shape of the document with what its drawing depends on: its drawn box, its removed flag,
// its anchors and attributes.
std::map<const CVectorShape*, std::pair<LFRECT, std::string>> DrawnState(CImageManager& doc) {
    // Keyed by address, so a shape can be matched with itself before and after a step. The removed
    // flag is part of the text, so a shape that is deleted or brought back counts as changed even
    // when its geometry is the same.
    std::map<const CVectorShape*, std::pair<LFRECT, std::string>> out;
    for (CQlvLayer* l : doc.m_layers) {
        if (!l->m_pShapeList) continue;
        l->m_pShapeList->ForEach([&](CVectorShape* s, PlxPos) {
            std::ostringstream o;
            o << s->IsRemoved();
            if (s->GetKind() == CVectorShape::kPath) {
                auto* v = static_cast<const CBezierVector*>(s);
                o << v->m_bClosed << v->GetAttr().width << ',' << v->GetAttr().style;
                v->Points().ForEach([&](CBezierPoint* p, PlxPos) {
                    o << ' ' << p->IsRemoved() << PointText(p->Anchor()) << PointText(p->Fwd()) << PointText(p->Bwd());
                });
            } else {
                const LFRECT b = s->GetBox();
                // Both corners are written, so a change of size is noticed as well as a move.
                o << PointText({b.left, b.top}) << PointText({b.right, b.bottom});
            }
            out[s] = {CShapeIndex::DrawnBox(*s), o.str()};
        });
    }
    return out;
}

// After a step was applied: every path's boxes are those of its anchors, and every shape the
// step changed repaints where it was drawn before and where it is drawn now.
void ExpectRepaintedWhereChanged(CImageManager& doc, const Repaints& repaints,
                                 const std::map<const CVectorShape*, std::pair<LFRECT, std::string>>& before,
                                 const std::string& when) {
    for (CQlvLayer* l : doc.m_layers) {
        if (!l->m_pShapeList) continue;
        l->m_pShapeList->ForEach([&](CVectorShape* s, PlxPos) {
            if (s->GetKind() != CVectorShape::kPath) return;
            auto* v = static_cast<CBezierVector*>(s);
            // The stored boxes are copied before being recomputed from the anchors; a difference
            // means the step moved anchors without updating the boxes. The recomputation
            // overwrites the stored values, so the drawn boxes taken further down are based on
            // fresh ones.
            const LFRECT border = v->GetBorderBox(), ctrl = v->GetCtrlBox();
            v->UpdateBorderBox();
            v->UpdateAnCtrlBox();
            EXPECT_EQ(border, v->GetBorderBox()) << when << ": a path's box did not follow its anchors";
            EXPECT_EQ(ctrl, v->GetCtrlBox()) << when;
        });
    }
    for (const auto& [shape, now] : DrawnState(doc)) {
        const auto was = before.find(shape);
        // Equal box and equal text mean the step did not touch this shape, so no repaint is
        // demanded. A shape with no earlier state has only its new place to check.
        if (was != before.end() && was->second == now) continue;
        EXPECT_TRUE(repaints.Covers(now.first)) << when << ": a changed shape's new place was not repainted";
        if (was != before.end()) EXPECT_TRUE(repaints.Covers(was->second.first)) << when << ": its old place";
    }
}

// Connects the tool rig to the history: steps reaching the rig's recorder are forwarded to the
// file history, and undo works on the rig's own document and tool. Those belong to the base class,
// so they outlive the history that points at them.
struct UndoRig : VectorToolRig {
    FileHistory history;
    UndoRig() {
        recorder.forward = &history;
        history.target.manager = &doc;
        history.target.tool = tool.get();
    }
};

// ---------------------------------------------------------------------------------------------

struct Scripted {
    const char* name;
    int type;
    std::function<void(UndoRig&)> setup;
    std::function<void(UndoRig&)> gesture;
};

// Relies on the newly drawn shape being the last live path. The rectangle tool stays selected
// afterwards.
CBezierVector* Rect(UndoRig& rig, QPoint a, QPoint b) {
    rig.SetTool(kRectangle);
    rig.Drag(a, b);
    return rig.LivePaths().back();
}

// Leaves the path unfinished, so a following click or drag with the pen continues it. Callers that
// need it ended open the context menu, which is what records a type 3 step.
void PenPath(UndoRig& rig, std::initializer_list<QPoint> pts) {
    rig.SetTool(kPen, kCurPenNew);
    for (QPoint p : pts) rig.Click(p);
}

// A path whose middle anchor has handles, selected for the convert-point tool.
void ConvertSetup(UndoRig& r) {
    PenPath(r, {{10, 10}});
    // Pressing at (60, 10) and dragging to (80, 10) creates the anchor and pulls out its handle;
    // the handle case below later grabs that handle at (80, 10).
    r.Drag({60, 10}, {80, 10});
    r.Click({110, 10});
    r.LivePaths().back()->m_bPtSelected = true;
    r.SetTool(kConvertPoint, kCurDirect);
}

// Each case gets a fresh rig, so its steps do not depend on the other cases. The content is
// captured around one gesture, then compared after undoing and redoing that gesture, and again
// after undoing and redoing the whole history, setup steps included.
TEST(VectorUndo, EveryRecordedStepUndoesToBeforeAndRedoesToAfter) {
    const Scripted cases[] = {
        {"new path", 0, nullptr, [](UndoRig& r) { PenPath(r, {{10, 10}}); }},
        {"anchor added", 1, [](UndoRig& r) { PenPath(r, {{10, 10}}); }, [](UndoRig& r) { r.Drag({60, 10}, {80, 30}); }},
        {"closed", 2, [](UndoRig& r) { PenPath(r, {{10, 10}, {60, 10}, {60, 60}}); }, [](UndoRig& r) { r.Click({10, 10}); }},
        {"ended", 3, [](UndoRig& r) { PenPath(r, {{10, 10}, {60, 10}}); },
         [](UndoRig& r) { r.tool->ShowContextMenu({200, 200}); }},
        {"anchors moved", 4, [](UndoRig& r) { Rect(r, {10, 10}, {60, 60}); },
         [](UndoRig& r) {
             r.SetTool(kDirectSelect, kCurDirect);
             r.Drag({60, 10}, {90, 25});
         }},
        {"handle moved", 5,
         [](UndoRig& r) {
             PenPath(r, {{10, 10}});
             r.Drag({60, 10}, {80, 30});
             r.tool->ShowContextMenu({200, 200});
             r.SetTool(kDirectSelect, kCurDirect);
             // Clicking the anchor first selects it, so that the gesture can take hold of its
             // handle at (80, 30).
             r.Click({60, 10});
         },
         [](UndoRig& r) { r.Drag({80, 30}, {90, 60}); }},
        {"paths moved", 6, [](UndoRig& r) { Rect(r, {10, 10}, {60, 60}); },
         [](UndoRig& r) {
             r.SetTool(kPathSelect, kCurPathSelect);
             // The drag starts on the left edge, halfway between the corners at y 10 and y 60, so
             // it takes hold of the path and not of an anchor.
             r.Drag({10, 30}, {40, 50});
         }},
        {"point converted", 7,
         ConvertSetup,
         [](UndoRig& r) { r.Drag({60, 10}, {60, 40}); }},
        {"handle converted", 8,
         ConvertSetup,
         [](UndoRig& r) { r.Drag({80, 10}, {90, 40}); }},
        {"anchor inserted", 9, [](UndoRig& r) { Rect(r, {10, 10}, {110, 60}); },
         [](UndoRig& r) {
             r.SetTool(kAddAnchor, kCurDirect);
             // (60, 10) is the middle of the top edge, which runs from x 10 to x 110, well away
             // from the existing corners.
             r.Click({60, 10});
         }},
        {"anchor deleted", 10, [](UndoRig& r) { Rect(r, {10, 10}, {110, 60}); },
         [](UndoRig& r) {
             r.SetTool(kDeleteAnchor, kCurDirect);
             r.Click({110, 60});
         }},
        {"segment reshaped", 11,
         [](UndoRig& r) {
             PenPath(r, {{10, 10}, {110, 10}});
             r.tool->ShowContextMenu({200, 200});
             r.SetTool(kDirectSelect, kCurDirect);
         },
         [](UndoRig& r) { r.Drag({60, 10}, {60, 40}); }},
        {"box transform", 12,
         [](UndoRig& r) {
             Rect(r, {100, 100}, {200, 160})->SetSelected(true);
             // The gesture then drags (200, 160), the lower right corner of the rectangle and so
             // of its transform box.
             r.tool->BeginFreeTransform(1);
         },
         [](UndoRig& r) { r.Drag({200, 160}, {240, 200}); }},
        {"joined", 13,
         [](UndoRig& r) {
             PenPath(r, {{10, 10}, {50, 10}});
             // Ending the first path makes the next one separate. The second is left unfinished,
             // and the gesture joins the two by clicking the first anchor of the first path.
             r.tool->ShowContextMenu({200, 200});
             PenPath(r, {{10, 100}, {50, 100}});
         },
         [](UndoRig& r) { r.Click({10, 10}); }},
        {"region cleared", 15,
         [](UndoRig& r) {
             r.doc.m_nActiveLayer = 0;
             r.SetTool(kRectMarquee);
             r.Drag({10, 10}, {80, 80});
         },
         [](UndoRig& r) { r.Click({200, 200}); }},
        {"region made", 16,
         [](UndoRig& r) {
             r.doc.m_nActiveLayer = 0;
             r.SetTool(kRectMarquee);
             r.Drag({10, 10}, {80, 80});
             r.SetTool(kEllipseMarquee);
         },
         [](UndoRig& r) { r.Drag({30, 30}, {120, 90}); }},
        {"deleted", 18,
         [](UndoRig& r) {
             Rect(r, {10, 10}, {60, 60})->SetSelected(true);
             Rect(r, {100, 10}, {160, 60});
         },
         [](UndoRig& r) {
             // The selection has to be recorded before it is deleted, while the shapes the step
             // must name are still selected.
             r.tool->RecordSelection(18);
             r.Shapes().DelSelected();
         }},
        {"point symbols moved", 26,
         [](UndoRig& r) {
             auto* p = new CPointUnit(50, 50, nullptr);
             p->bak();
             r.Shapes().AddTail(p);
             r.SetTool(kPathSelect, kCurPathSelect);
         },
         [](UndoRig& r) { r.Drag({50, 50}, {90, 70}); }},
    };
    for (const Scripted& c : cases) {
        SCOPED_TRACE(c.name);
        UndoRig rig;
        Repaints repaints;
        repaints.Attach(rig.history.target);
        if (c.setup) c.setup(rig);
        const size_t stepsBefore = rig.history.entries.size();
        const std::string before = Snapshot(rig.doc);
        c.gesture(rig);
        const std::string after = Snapshot(rig.doc);
        // Counted from after the setup, because the setup usually records steps of its own. An
        // extra or missing step would make the single undo below compare against the wrong
        // content.
        ASSERT_EQ(rig.history.entries.size(), stepsBefore + 1);
        EXPECT_EQ(rig.history.entries.back().type, c.type);
        if (c.type != 3) EXPECT_NE(before, after); // ending a path changes only its selection
        // A step that changes only shapes repaints them alone; a marquee region step (drawn by
        // the view over its picture) repaints the whole view.
        const bool onlyShapes = c.type != 15 && c.type != 16;
        for (const bool redo : {false, true}) {
            // Taken anew before each direction, so that the redo is judged against the undone
            // state. The repaints are cleared for the same reason: those left from setup or undo
            // could hide a missing one.
            const auto state = DrawnState(rig.doc);
            repaints.Clear();
            ASSERT_TRUE(redo ? rig.history.Redo() : rig.history.Undo());
            EXPECT_EQ(Snapshot(rig.doc), redo ? after : before);
            EXPECT_EQ(repaints.whole, onlyShapes ? 0 : 1) << (redo ? "redo" : "undo");
            ExpectRepaintedWhereChanged(rig.doc, repaints, state, redo ? "redo" : "undo");
        }
        // Undo all and redo all.
        while (rig.history.Undo()) {}
        while (rig.history.Redo()) {}
        EXPECT_EQ(Snapshot(rig.doc), after);
        EXPECT_EQ(rig.history.damaged, 0);
    }
}

// Covers three kinds of bad input: records cut short, steps naming unknown objects, and an
// impossible count. The content is compared with the snapshot taken before the first two.
TEST(VectorUndo, DamagedAndTruncatedRecordsChangeNothing) {
    UndoRig rig;
    PenPath(rig, {{10, 10}, {60, 10}, {60, 60}});
    rig.tool->ShowContextMenu({200, 200});
    Rect(rig, {100, 100}, {200, 160})->SetSelected(true);
    rig.tool->BeginFreeTransform(1);
    rig.Drag({200, 160}, {240, 200});
    const std::string now = Snapshot(rig.doc);
    for (const FileHistory::Entry& e : rig.history.entries) {
        // Tries prefixes at every third byte, starting with an empty one: a 10-byte record is cut
        // to 0, 3, 6 and 9 bytes. The full length is excluded, so each attempt has to fail.
        for (uint32_t cut = e.begin; cut < e.end; cut += 3) {
            rig.history.file.Seek(e.begin);
            rig.history.file.SetReadLimit(cut);
            CUndoStepReader in(rig.history.file);
            VectorStep step;
            EXPECT_FALSE(ReadVectorStep(e.type, in, step)) << "type " << e.type << " cut at " << cut - e.begin;
            rig.history.file.ClearReadLimit();
        }
    }
    rig.history.file.SetWritePos(rig.history.written);
    // Records naming objects the document does not have change nothing.
    VecStepAnchorsMoved moved;
    moved.dx = 5;
    moved.anchors = {{999999, 1, 1}};
    EXPECT_FALSE(CVectorUndo::Apply(moved, true, rig.history.target));
    VecStepShapeList gone;
    // A real path is listed before the unknown id, so a step applied item by item would already
    // have changed the document when it reached the bad one. The snapshot comparison shows that it
    // was refused as a whole.
    gone.shapes = {rig.LivePaths()[0]->GetId(), 888888};
    EXPECT_FALSE(CVectorUndo::Apply(gone, true, rig.history.target));
    EXPECT_EQ(Snapshot(rig.doc), now);
    // A count larger than the record is refused before anything is allocated.
    CUndoStepRecord huge;
    // Announces 2147483647 items, with just two values following.
    huge.PutU32(0x7FFFFFFF);
    huge.PutI32(1);
    huge.PutI32(1);
    // Written past the last record without advancing the history's own offset, so the history does
    // not know of it and no entry is damaged.
    rig.history.file.SetWritePos(rig.history.written);
    rig.history.file.Write(huge.Data(), uint32_t(huge.Size()));
    rig.history.file.Seek(rig.history.written);
    rig.history.file.SetReadLimit(rig.history.written + uint32_t(huge.Size()));
    CUndoStepReader in(rig.history.file);
    VectorStep step;
    EXPECT_FALSE(ReadVectorStep(6, in, step));
    rig.history.file.ClearReadLimit();
}

// ---------------------------------------------------------------------------------------------

std::string Types(UndoRig& rig) {
    std::string t = " steps:";
    for (auto& e : rig.history.entries) t += " " + std::to_string(e.type);
    return t;
}

// All choices are drawn from one seeded generator, so with the same standard library a failing
// seed replays the same gestures. The rig is held by reference and must outlive this object. The
// test initialises the fields by position, so the rig and the generator must stay first, in this
// order.
struct RandomGestures {
    UndoRig& rig;
    std::mt19937 rng;
    // Both ends are included, so Rand(0, 3) == 0 is true one time in four.
    int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    QPoint Pt() { return QPoint(Rand(5, 390), Rand(5, 290)); }
    Qt::KeyboardModifiers Mods() {
        Qt::KeyboardModifiers m;
        if (Rand(0, 3) == 0) m |= Qt::ShiftModifier;
        if (Rand(0, 3) == 0) m |= Qt::ControlModifier;
        return m;
    }
    // A point far from every live anchor, so that a click adds rather than edits.
    QPoint FreePt() {
        // The number of attempts is bounded so that a crowded canvas cannot hang the test; after
        // 50 failures any point is accepted, even one close to an anchor.
        for (int tries = 0; tries < 50; ++tries) {
            QPoint p = Pt();
            bool near = false;
            // Distance is the sum of the horizontal and vertical offsets: 10 and 9 give 19, which
            // is too close, while 12 and 12 give 24, which is accepted.
            for (CBezierVector* v : rig.LivePaths())
                for (QPoint a : AnchorsOf(v)) near = near || (a - p).manhattanLength() < 20;
            if (!near) return p;
        }
        return Pt();
    }
    // An anchor of a random live path, or none.
    bool AnchorPt(QPoint& out) {
        auto paths = rig.LivePaths();
        if (paths.empty()) return false;
        // The path is picked first and the anchor second, so a path with many anchors is not
        // favoured over a short one. The output is left untouched when false is returned.
        auto anchors = AnchorsOf(paths[Rand(0, int(paths.size()) - 1)]);
        if (anchors.empty()) return false;
        out = anchors[Rand(0, int(anchors.size()) - 1)];
        return true;
    }

    // Lists the gestures so far as kind and history position, such as g5@7, to be printed when a
    // comparison fails.
    std::string log;
    void Gesture() {
        rig.doc.m_nActiveLayer = 1;
        // Kinds 1 and 2 share one branch, which makes dragged shapes twice as likely as any other
        // gesture; 11 falls to the default branch.
        const int kind = Rand(0, 11);
        log += " g" + std::to_string(kind) + "@" + std::to_string(rig.history.current);
        switch (kind) {
        case 0: { // pen path
            rig.SetTool(kPen, kCurPenNew);
            // Clears a gesture still in progress, so the first click starts a path and does not
            // continue an earlier one.
            rig.tool->ResetGesture();
            const int n = Rand(1, 4);
            QPoint first = FreePt();
            rig.Click(first);
            for (int i = 1; i < n; ++i) {
                QPoint p = FreePt();
                if (Rand(0, 1)) rig.Drag(p, p + QPoint(Rand(-30, 30), Rand(-30, 30)));
                else rig.Click(p);
            }
            // A path is closed only when it has at least three anchors, and then half the time.
            // Otherwise it is ended open, possibly with a single anchor.
            if (n > 2 && Rand(0, 1)) rig.Click(first);
            else rig.tool->ShowContextMenu({0, 0});
            break;
        }
        case 1:
        case 2: {
            static const int tools[] = {kLine, kRectangle, kEllipse, kCustomShape};
            rig.SetTool(tools[Rand(0, 3)]);
            rig.Drag(FreePt(), Pt(), Mods());
            break;
        }
        case 3: {
            rig.SetTool(Rand(0, 1) ? kPolygon : kPolyline);
            for (int i = Rand(1, 3); i > 0; --i) rig.Click(FreePt());
            const QPoint last = FreePt();
            rig.Click(last);
            // Follows the order in which Qt delivers a double click: press, release, double click,
            // release. The click above supplies the first two.
            rig.tool->OnLButtonDblClk(last, Qt::NoModifier);
            rig.Up(last);
            break;
        }
        case 4: { // direct selection: move an anchor or drag a rubber band
            QPoint a;
            rig.SetTool(kDirectSelect, kCurDirect);
            if (AnchorPt(a)) rig.Drag(a, a + QPoint(Rand(-40, 40), Rand(-40, 40)), Rand(0, 3) ? Qt::NoModifier : Qt::ShiftModifier);
            else rig.Drag(Pt(), Pt());
            break;
        }
        case 5: { // path selection and move
            QPoint a;
            if (!AnchorPt(a)) break;
            rig.SetTool(kPathSelect, kCurPathSelect);
            rig.Drag(a, a + QPoint(Rand(-50, 50), Rand(-50, 50)), Rand(0, 2) ? Qt::NoModifier : Qt::ShiftModifier);
            break;
        }
        case 6: { // transform box
            QPoint a;
            if (!AnchorPt(a)) break;
            rig.SetTool(kPathSelect, kCurPathSelect);
            rig.Click(a);
            if (!rig.tool->BeginFreeTransform(Rand(0, 1))) break;
            const auto box = rig.tool->Box();
            const LFPOINT c = box[Rand(0, 3)];
            // Two times in three the drag starts at a corner, otherwise at the centre, the mean of
            // corners 0 and 2: (100, 100) and (200, 160) give (150, 130).
            QPoint from = Rand(0, 2) ? QPoint(int(c.x), int(c.y))
                                     : QPoint(int((box[0].x + box[2].x) / 2), int((box[0].y + box[2].y) / 2));
            // One time in four the start is shifted right and up by 30, so drags beginning away
            // from the corner or centre are exercised too.
            if (Rand(0, 3) == 0) from += QPoint(30, -30);
            rig.Drag(from, from + QPoint(Rand(-60, 60), Rand(-60, 60)));
            rig.tool->EndFreeTransform();
            break;
        }
        case 7: { // delete the selection
            QPoint a;
            if (!AnchorPt(a)) break;
            rig.SetTool(kPathSelect, kCurPathSelect);
            rig.Click(a);
            // The click may leave nothing selected; without this check a step naming no shapes
            // would be recorded.
            if (rig.Shapes().GetBSelNum() > 0) {
                rig.tool->RecordSelection(18);
                rig.Shapes().DelSelected();
            }
            break;
        }
        case 8: { // add or delete an anchor
            QPoint a;
            if (!AnchorPt(a)) break;
            rig.SetTool(Rand(0, 1) ? kDeleteAnchor : kAddAnchor, kCurDirect);
            // The tool was chosen at random just above, so it is read back from the settings.
            // Deleting aims exactly at the anchor, while adding is offset by up to 3 in each
            // direction.
            rig.Click(rig.settings.ToolCode() == kAddAnchor ? a + QPoint(Rand(-3, 3), Rand(-3, 3)) : a);
            break;
        }
        case 9: { // convert a point of a selected path
            QPoint a;
            if (!AnchorPt(a)) break;
            // Marks all live paths, so the chosen anchor can be converted whichever path it
            // belongs to.
            for (CBezierVector* v : rig.LivePaths()) v->m_bPtSelected = true;
            rig.SetTool(kConvertPoint, kCurDirect);
            rig.Drag(a, a + QPoint(Rand(-30, 30), Rand(-30, 30)));
            break;
        }
        case 10: { // marquees on the image layer
            rig.doc.m_nActiveLayer = 0;
            rig.SetTool(Rand(0, 1) ? kRectMarquee : kEllipseMarquee);
            if (Rand(0, 3) == 0) rig.Click(Pt());
            else rig.Drag(Pt(), Pt(), Mods());
            rig.doc.m_nActiveLayer = 1;
            break;
        }
        default: { // continue or join open paths with the pen
            QPoint a;
            rig.SetTool(kPen, kCurPenNew);
            if (!AnchorPt(a)) break;
            rig.Click(a);
            rig.Click(FreePt());
            rig.tool->ShowContextMenu({0, 0});
            break;
        }
        }
        rig.doc.m_nActiveLayer = 1;
        rig.Move({0, 0});
    }
};

TEST(VectorUndo, RandomGesturesInterleavedWithUndoAndRedoMatchTheirSnapshots) {
    const char* env = std::getenv("TESSARON_VECTOR_UNDO_SEEDS");
    // Unset means 12 seeds. A value that is not a number reads as 0 and is raised to 1, so at
    // least one run takes place.
    const int seeds = env ? std::max(1, std::atoi(env)) : 12;
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        UndoRig rig;
        RandomGestures g{rig, std::mt19937(seed)};
        // Keyed by the number of applied steps; key 0 holds the content before any gesture.
        std::map<size_t, std::string> snapshots{{0, Snapshot(rig.doc)}};
        for (int i = 0; i < 60; ++i) {
            const size_t branch = rig.history.current;
            const size_t stepsBefore = rig.history.entries.size();
            g.Gesture();
            // A gesture that recorded steps after undo replaced the undone ones: their
            // snapshots go too.
            if (rig.history.entries.size() != stepsBefore || rig.history.current != branch)
                snapshots.erase(snapshots.upper_bound(branch), snapshots.end());
            // A gesture may record several steps, and only the position after the last gets a
            // snapshot. Positions in between have none, which is why the comparisons below look
            // the key up first.
            snapshots[rig.history.current] = Snapshot(rig.doc);
            if (g.Rand(0, 3) == 0) {
                for (int k = g.Rand(1, 4); k > 0 && rig.history.Undo();) {
                    --k;
                    if (auto it = snapshots.find(rig.history.current); it != snapshots.end())
                        ASSERT_EQ(Snapshot(rig.doc), it->second) << "after undo at step " << rig.history.current << g.log << Types(rig);
                }
                // Redoing fewer steps than were undone leaves some waiting, so the next gesture
                // that records has to drop and release them.
                for (int k = g.Rand(0, 2); k > 0 && rig.history.Redo(); --k) {
                    if (auto it = snapshots.find(rig.history.current); it != snapshots.end())
                        ASSERT_EQ(Snapshot(rig.doc), it->second) << "after redo at step " << rig.history.current;
                }
            }
        }
        // Steps may still be undone at this point, so the final redo stops at this position and
        // not at the end of the entries; going further would pass the content saved here.
        const size_t end = rig.history.current;
        const std::string last = Snapshot(rig.doc);
        while (rig.history.Undo()) {}
        EXPECT_EQ(Snapshot(rig.doc), snapshots[0]);
        while (rig.history.current < end && rig.history.Redo()) {}
        EXPECT_EQ(Snapshot(rig.doc), last);
        EXPECT_EQ(rig.history.damaged, 0);
    }
}

} // namespace
