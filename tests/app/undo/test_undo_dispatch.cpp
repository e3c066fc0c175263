// The step-type table: history names and which handler serves each type in each role.
#include "document/CTessaronDoc.h"
#include "undo/CUndoHistory.h"
#include "undo/UndoDispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// History-name string ids of types 0 to 82 (-1: the fixed text "HIS").
const int kNames[kUndoTypeCount] = {
    123, 124, 125, 126, 129, 71,  133, 132, 130, 134, 135, 131, 138, 139, 64,  137, 136, 140, 141, 142, 127,
    143, 145, 146, 144, 128, 147, 148, 149, 150, 150, 65,  151, 152, 153, 154, 155, 156, 350, -1,  352, 353,
    354, 355, 356, 357, 358, 350, -1,  352, 353, 354, 355, 356, 357, 358, 359, 171, 172, 175, 349, 157, 173,
    362, 71,  360, 361, 174, 158, 159, 160, 161, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 176};

TEST(UndoDispatchTable, HistoryNames) {
    auto lookup = [](int id) { return QStringLiteral("#%1").arg(id); };
    for (int t = 0; t < kUndoTypeCount; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(UndoHistoryNameId(t), kNames[t]);
        EXPECT_EQ(UndoHistoryName(t, lookup), kNames[t] < 0 ? QStringLiteral("HIS") : lookup(kNames[t]));
    }
    // 83 is one past the last type and -1 one before the first. Both must give kUndoNameNone and,
    // for 83, an empty text rather than "HIS".
    EXPECT_EQ(UndoHistoryNameId(83), kUndoNameNone);
    EXPECT_EQ(UndoHistoryNameId(-1), kUndoNameNone);
    EXPECT_TRUE(UndoHistoryName(83, lookup).isEmpty());
    EXPECT_EQ(UndoTypeInfo(83), nullptr);
}

// The slots one type should have. Member order matters, because the brace initialisers below fill
// undo, redo and release by position.
struct Expect {
    UndoHandlerRef undo, redo, release;
};

// The cast is needed because brace initialisation rejects narrowing a non-constant int to int16_t.
UndoHandlerRef Ref(int f, UndoRole r) {
    return UndoHandlerRef{static_cast<int16_t>(f), r};
}

// The expected table, built from the rules rather than copied from the code's table.
Expect Expected(int t) {
    const UndoHandlerRef none{};
    // The usual shape: one family serves undo and redo in their own roles, and release too when
    // asked; otherwise the release slot stays empty.
    auto pair = [&](int f, bool release) {
        return Expect{Ref(f, UndoRole::Undo), Ref(f, UndoRole::Redo),
                      release ? Ref(f, UndoRole::Release) : none};
    };
    if (t <= 37) {
        // These types have a release handler under their own number, even where undo and redo are
        // shared.
        static const std::set<int> released = {0, 1, 13, 14, 16, 19, 20, 25, 37};
        int f = t;
        if (t == 8)
            f = 7;
        if (t == 18 || t == 19)
            f = 17;
        if (t == 33 || t == 34)
            f = 32;
        Expect e = pair(f, false);
        // Type 19 runs family 17 backwards: its undo is 17's redo and its redo is 17's undo, while
        // its release stays 19. Type 18 uses 17 the normal way round.
        if (t == 19)
            std::swap(e.undo, e.redo);
        if (released.count(t))
            e.release = Ref(t, UndoRole::Release);
        return e;
    }
    if ((t >= 38 && t <= 55) || (t >= 68 && t <= 75) || (t >= 77 && t <= 81))
        return pair(38, true);
    if ((t >= 56 && t <= 59) || t == 65 || t == 66)
        return pair(56, true);
    if (t == 60 || t == 76)
        return pair(t, true);
    // The mirror of type 62: undoing 67 runs 62's redo, and the reverse. It has nothing to
    // release.
    if (t == 67)
        return Expect{Ref(62, UndoRole::Redo), Ref(62, UndoRole::Undo), none};
    return pair(t, false); // 61, 62, 63, 64, 82
}

TEST(UndoDispatchTable, HandlerSlotsOfEveryType) {
    for (int t = 0; t < kUndoTypeCount; ++t) {
        SCOPED_TRACE(t);
        Expect e = Expected(t);
        EXPECT_EQ(CUndoDispatch::Slot(t, UndoRole::Undo), e.undo);
        EXPECT_EQ(CUndoDispatch::Slot(t, UndoRole::Redo), e.redo);
        EXPECT_EQ(CUndoDispatch::Slot(t, UndoRole::Release), e.release);
    }
    EXPECT_TRUE(CUndoDispatch::Slot(83, UndoRole::Undo).IsNone());
}

// Every type in every role reaches the handler of its slot, and only that one; slots without a
// handler do nothing.
TEST(UndoDispatchTable, RunReachesTheRegisteredHandler) {
    CTessaronDoc doc;
    CUndoCall call;
    call.doc = &doc;

    // With no handler registered, Run must return false even for types whose undo slot names a
    // family.
    CUndoDispatch empty;
    for (int t = 0; t < kUndoTypeCount; ++t)
        EXPECT_FALSE(empty.Run(t, UndoRole::Undo, call));

    CUndoDispatch d;
    std::vector<std::pair<int, UndoRole>> log;
    // Every family and role gets a handler, including pairs that no slot names, so a call sent to
    // the wrong place shows up in the log. The lambda copies f and r because the loops change
    // them.
    for (int f = 0; f < kUndoTypeCount; ++f)
        for (UndoRole r : {UndoRole::Undo, UndoRole::Redo, UndoRole::Release})
            d.SetHandler(f, r, [&log, f, r](const CUndoCall&) { log.emplace_back(f, r); });
    EXPECT_FALSE(d.SetHandler(83, UndoRole::Undo, [](const CUndoCall&) {}));

    for (int t = 0; t < kUndoTypeCount; ++t) {
        for (UndoRole r : {UndoRole::Undo, UndoRole::Redo, UndoRole::Release}) {
            SCOPED_TRACE(testing::Message() << "type " << t << " role " << int(r));
            log.clear();
            UndoHandlerRef slot = CUndoDispatch::Slot(t, r);
            EXPECT_EQ(d.Run(t, r, call), !slot.IsNone());
            if (slot.IsNone()) {
                EXPECT_TRUE(log.empty());
            } else {
                // Fatal on failure, so log[0] is never read from an empty log. For type 19 in the
                // undo role, the one entry must be family 17, role Redo.
                ASSERT_EQ(log.size(), 1u);
                EXPECT_EQ(log[0].first, slot.family);
                EXPECT_EQ(log[0].second, slot.role);
            }
        }
    }
    log.clear();
    EXPECT_FALSE(d.Run(83, UndoRole::Undo, call));
    CUndoCall noDoc = call;
    noDoc.doc = nullptr;
    // Type 38 has its undo handler registered here, so only the null document can make this call
    // fail.
    EXPECT_FALSE(d.Run(38, UndoRole::Undo, noDoc));
    EXPECT_TRUE(log.empty());
}

// In a document, the raster, layer, canvas and control-point types and the vector types that
// have handlers can be recorded; a type waits as long as one of its slots has no handler.
TEST(UndoDispatchTable, ADocumentRecordsOnlyTypesWithHandlers) {
    CTessaronDoc doc;
    const CUndoDispatch& d = doc.UndoHistory().Dispatch();
    for (int t = 0; t < kUndoTypeCount; ++t) {
        SCOPED_TRACE(t);
        // Undo and redo must both be runnable; release counts only if the type has a release slot.
        const bool served = d.CanRun(t, UndoRole::Undo) && d.CanRun(t, UndoRole::Redo) &&
                            (CUndoDispatch::Slot(t, UndoRole::Release).IsNone() || d.CanRun(t, UndoRole::Release));
        EXPECT_EQ(d.CanRecord(t), served);
        // The comparison above would also pass if nothing were registered, so these types must be
        // recordable outright.
        if (t >= kUndoStepSharpen || CVectorUndo::Serves(t)) {
            EXPECT_TRUE(d.CanRecord(t));
        }
    }
    EXPECT_TRUE(d.CanRecord(kUndoStepBucket));
    EXPECT_FALSE(d.CanRecord(-1));
    EXPECT_FALSE(d.CanRecord(kUndoTypeCount));
}

} // namespace
