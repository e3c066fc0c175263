// Random sequences of recording, undo, redo, restarts and injected full disks, checked after
// every operation against a model of the step list: every handler reads back exactly the
// record its step wrote, releases come newest first, and a record that could not be stored
// leaves no step behind.
#include "undo/CUndoHistory.h"
#include "UndoTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

namespace {


// Drives one undo history through 3000 seeded operations and compares it with a plain list of step
// ids and a current index. The handlers for undo, redo and release parse the record they are
// given, check its bytes, and append role and id to a shared list that is emptied before each
// operation. Each branch works out from the model what that list must hold and then updates the
// model. The checks at the end of the loop compare step count, position, names and record order
// with it.
struct Seen {
    UndoRole role;
    uint32_t id;
};

TEST(UndoHistoryRandom, MatchesTheModelAfterEveryOperation) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // With 4096-byte pages the window is 16384 bytes and the file starts at 32768. The largest
    // records here reach 49151 body bytes, more than a window and more than the starting capacity.
    const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    CUndoFile::Config cfg;
    cfg.windowSize = 4 * page;
    cfg.capacity = 8 * page;
    cfg.growth = 4 * page;
    FakeFs fs;
    MessageLog msgs;
    std::vector<Seen> seen;
    bool badRecord = false;

    CUndoHistory::Hooks hooks;
    hooks.message = [&](int id) { return msgs(id); };
    hooks.handlerDocument = [] { return HandlerDoc(); };
    CUndoHistory h(hooks, cfg);
    h.SetFileSystem(&fs);
    // The role is captured by value because the loop variable is gone by the time a handler runs.
    for (UndoRole role : {UndoRole::Undo, UndoRole::Redo, UndoRole::Release}) {
        h.Dispatch().SetHandler(kUndoFamilyRasterBlocks, role, [&, role](const CUndoCall& call) {
            CUndoStepReader rd(*call.file);
            uint32_t id = 0, len = 0;
            std::vector<unsigned char> body;
            if (!rd.U32(id) || !rd.Count(len, 1)) {
                badRecord = true;
                return;
            }
            body.resize(len);
            // A record is the id, the length and then the body, so 600 body bytes make a 608-byte
            // record. The body is recomputed from the id, so the test need not store it.
            if (!rd.Bytes(body.data(), len) || body != Pattern(len, id) || rd.Remaining() != 0 ||
                call.recordEnd - call.recordPos != 8 + len)
                badRecord = true;
            seen.push_back({role, id});
        });
    }
    ASSERT_TRUE(h.OpenUndoFile(QString::fromStdString(dir.path)));

    std::mt19937 rng(12345);
    std::vector<uint32_t> model; // ids of the steps
    // Index of the last step in effect, with -1 for none. Steps after it are undone but can still
    // be redone.
    int cur = -1;
    uint32_t nextId = 1;
    bool gesture = false;
    int dropped = 0, restarts = 0, releases = 0, grown = 0;

    for (int op = 0; op < 3000; ++op) {
        SCOPED_TRACE(op);
        seen.clear();
        msgs.shown.clear();
        const int pick = static_cast<int>(rng() % 100);
        if (pick < 45) {
            const uint32_t id = nextId++;
            uint32_t len = rng() % 4 == 0 ? rng() % (3 * cfg.windowSize) : rng() % 600;
            if (rng() % 25 == 0)
                fs.failReserves = 1; // the next growth finds the disk full
            // Read before recording, because a failed store clears the flag and the reason for the
            // failure could no longer be told.
            const bool writableBefore = h.File().m_bWritable;
            CUndoStepRecord r;
            r.PutU32(id);
            r.PutU32(len);
            auto body = Pattern(len, id);
            r.PutBytes(body.data(), body.size());
            const bool ok = h.RecordStep(38 + static_cast<int>(rng() % 18), r);
            // The undone steps are released newest first in every case.
            std::vector<uint32_t> released(model.begin() + (cur + 1), model.end());
            // With five steps and cur at 1, steps 4, 3 and 2 are released in that order, even if
            // the new record then fails to store.
            ASSERT_EQ(seen.size(), released.size());
            for (size_t k = 0; k < released.size(); ++k) {
                EXPECT_EQ(seen[k].role, UndoRole::Release);
                EXPECT_EQ(seen[k].id, released[released.size() - 1 - k]);
            }
            releases += static_cast<int>(released.size());
            model.resize(cur + 1);
            if (ok) {
                model.push_back(id);
                cur = static_cast<int>(model.size()) - 1;
            } else {
                const bool diskFull =
                    std::find(msgs.shown.begin(), msgs.shown.end(), 384) != msgs.shown.end();
                EXPECT_TRUE(!writableBefore || diskFull);
                if (diskFull)
                    ++dropped;
                EXPECT_FALSE(h.File().m_bWritable);
            }
        } else if (pick < 70) {
            h.Undo();
            // A gesture in progress blocks undo and redo, but not recording.
            if (cur >= 0 && !gesture) {
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_EQ(seen[0].role, UndoRole::Undo);
                EXPECT_EQ(seen[0].id, model[cur]);
                --cur;
            } else {
                EXPECT_TRUE(seen.empty());
            }
        } else if (pick < 93) {
            h.Redo();
            if (cur + 1 < static_cast<int>(model.size()) && !gesture) {
                ++cur;
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_EQ(seen[0].role, UndoRole::Redo);
                EXPECT_EQ(seen[0].id, model[cur]);
            } else {
                EXPECT_TRUE(seen.empty());
            }
        } else if (pick < 97) {
            gesture = !gesture;
            h.SetGestureInProgress(gesture);
        } else if (pick < 98 || !h.File().m_bWritable) {
            // A failure that was armed but not yet met must not hit the restart, which has to
            // succeed.
            fs.failReserves = 0;
            if (h.File().Capacity() > cfg.capacity)
                ++grown;
            ASSERT_TRUE(h.RestartUndo());
            ++restarts;
            EXPECT_TRUE(seen.empty()); // no release actions
            model.clear();
            cur = -1;
        }
        ASSERT_FALSE(badRecord);
        ASSERT_EQ(h.StepCount(), static_cast<int>(model.size()));
        ASSERT_EQ(h.CurrentIndex(), cur);
        ASSERT_EQ(h.HistoryPos(), cur + 1);
        // The names hold one entry more than the steps, for the starting state.
        ASSERT_EQ(h.HistoryNames().size(), static_cast<qsizetype>(model.size() + 1));
        for (int k = 1; k < h.StepCount(); ++k)
            ASSERT_GE(h.Step(k)->m_nPosition, h.Step(k - 1)->m_nPosition);
        ASSERT_TRUE(h.File().m_bEnabled);
    }
    // The sequence went through every path.
    EXPECT_GT(dropped, 3);
    EXPECT_GT(restarts, 3);
    EXPECT_GT(releases, 100);
    EXPECT_GT(grown, 3);
    // Everything still undoes back to the start.
    h.SetGestureInProgress(false);
    // The gesture had to end first, or the undos would be ignored.
    seen.clear();
    const int inEffect = cur + 1;
    h.GoToHistoryEntry(0);
    EXPECT_EQ(static_cast<int>(seen.size()), inEffect);
    EXPECT_FALSE(badRecord);
}

} // namespace
