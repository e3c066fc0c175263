// The step list: recording, undo and redo, release of undone steps, dropping a step whose
// record cannot be stored, restarting the history and naming the undo files.
#include "undo/CUndoHistory.h"
#include "UndoTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Call {
    UndoRole role;
    int type;
    uint32_t pos;
    int32_t id; // first field of the record, -1 when it could not be read
};

class UndoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
        cfg.windowSize = 4 * page;
        cfg.capacity = 16 * page;
        cfg.growth = 8 * page;
        h = MakeHistory(cfg);
        ASSERT_TRUE(h->OpenUndoFile(QString::fromStdString(dir.path)));
    }

    std::unique_ptr<CUndoHistory> MakeHistory(const CUndoFile::Config& c) {
        CUndoHistory::Hooks hooks;
        hooks.getString = [](int id) {
            return id == 118 ? QStringLiteral("New image") : QStringLiteral("S%1").arg(id);
        };
        hooks.message = [this](int id) { return msgs(id); };
        hooks.updateHistoryList = [this](const QStringList& names, int pos) {
            panelNames = names;
            panelPos = pos;
        };
        hooks.setModified = [this] { ++modified; };
        hooks.handlerDocument = [this] { return docMissing ? nullptr : HandlerDoc(); };
        hooks.cannotRun = [this](int type, UndoRole role) { refused.emplace_back(type, role); };
        auto hist = std::make_unique<CUndoHistory>(hooks, c);
        hist->SetFileSystem(&fs);
        hist->SetFileCounter(&counter);
        // The raster-edit family reads the record's first field and logs the call.
        for (UndoRole role : {UndoRole::Undo, UndoRole::Redo, UndoRole::Release}) {
            hist->Dispatch().SetHandler(kUndoFamilyRasterBlocks, role, [this, role](const CUndoCall& call) {
                CUndoStepReader rd(*call.file);
                int32_t id = -1;
                if (!rd.I32(id))
                    id = -1;
                // A handler cannot read past its own record.
                if (readTooFar) {
                    EXPECT_FALSE(rd.Skip(call.recordEnd - call.recordPos));
                }
                calls.push_back({role, call.type, call.recordPos, id});
            });
        }
        return hist;
    }

    // Records a raster-edit step whose record is the id followed by `extra` filler bytes.
    bool Record(int32_t id, size_t extra = 0, int type = 42) {
        CUndoStepRecord r;
        r.PutI32(id);
        std::vector<unsigned char> fill(extra, static_cast<unsigned char>(id));
        r.PutBytes(fill.data(), fill.size());
        return h->RecordStep(type, r);
    }

    TempDir dir;
    FakeFs fs;
    MessageLog msgs;
    CUndoFile::Config cfg;
    uint32_t page = 4096;
    int counter = 0;
    int modified = 0;
    bool docMissing = false;
    std::vector<std::pair<int, UndoRole>> refused; // undo or redo that could not run
    bool readTooFar = false;
    QStringList panelNames;
    int panelPos = -1;
    std::vector<Call> calls;
    std::unique_ptr<CUndoHistory> h;
};

TEST_F(UndoHistoryTest, RecordThreeUndoTwoRecordOneReleasesNewestFirst) {
    ASSERT_TRUE(Record(1, 10));
    ASSERT_TRUE(Record(2, 20));
    ASSERT_TRUE(Record(3, 30));
    const uint32_t pos2 = h->Step(1)->m_nPosition;
    const uint32_t pos3 = h->Step(2)->m_nPosition;
    EXPECT_EQ(pos2, 14u);
    EXPECT_EQ(pos3, 38u);
    EXPECT_EQ(h->HistoryPos(), 3);

    h->Undo();
    h->Undo();
    EXPECT_EQ(h->HistoryPos(), 1);
    EXPECT_EQ(panelPos, 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 3);
    EXPECT_EQ(calls[1].id, 2);
    calls.clear();

    ASSERT_TRUE(Record(4, 5, 70));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].role, UndoRole::Release);
    EXPECT_EQ(calls[0].id, 3);
    EXPECT_EQ(calls[0].pos, pos3);
    EXPECT_EQ(calls[1].role, UndoRole::Release);
    EXPECT_EQ(calls[1].id, 2);
    EXPECT_EQ(calls[1].pos, pos2);
    // The new record overwrites the released ones.
    ASSERT_EQ(h->StepCount(), 2);
    EXPECT_EQ(h->Step(1)->m_nPosition, pos2);
    EXPECT_EQ(h->File().GetWritePos(), pos2 + 9);
    EXPECT_EQ(h->HistoryNames(), (QStringList{"New image", "S354", "S160"}));
    EXPECT_EQ(panelNames, h->HistoryNames());
    EXPECT_EQ(panelPos, 2);

    // Both records read back as written.
    calls.clear();
    h->Undo();
    h->Undo();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 4);
    EXPECT_EQ(calls[1].id, 1);
}

TEST_F(UndoHistoryTest, UndoAndRedoAtBothEnds) {
    EXPECT_FALSE(h->CanUndo());
    EXPECT_FALSE(h->CanRedo());
    h->Undo();
    h->Redo();
    EXPECT_TRUE(calls.empty());

    ASSERT_TRUE(Record(1));
    ASSERT_TRUE(Record(2));
    EXPECT_TRUE(h->CanUndo());
    EXPECT_FALSE(h->CanRedo());
    h->Redo(); // newest in effect: nothing
    EXPECT_TRUE(calls.empty());

    h->Undo();
    h->Undo();
    EXPECT_FALSE(h->CanUndo());
    EXPECT_TRUE(h->CanRedo());
    EXPECT_EQ(h->CurrentIndex(), -1);
    h->Undo(); // nothing in effect: nothing
    EXPECT_EQ(calls.size(), 2u);

    h->Redo(); // the first step
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back().role, UndoRole::Redo);
    EXPECT_EQ(calls.back().id, 1);
    EXPECT_EQ(h->HistoryPos(), 1);
    h->Redo();
    EXPECT_EQ(calls.back().id, 2);
    EXPECT_EQ(h->HistoryPos(), 2);
    EXPECT_FALSE(h->CanRedo());

    // The history panel's click: straight to an entry, one step at a time.
    calls.clear();
    h->GoToHistoryEntry(0);
    EXPECT_EQ(h->HistoryPos(), 0);
    EXPECT_EQ(calls.size(), 2u);
    h->GoToHistoryEntry(2);
    EXPECT_EQ(h->HistoryPos(), 2);
    EXPECT_EQ(calls.size(), 4u);
}

// After a redo the next record begins behind the redone one, even when the handler read none
// of it (a step whose handlers are not there, or a handler that stopped early).
TEST_F(UndoHistoryTest, RedoLeavesTheWritePositionBehindTheRecord) {
    CUndoStepRecord r;
    r.PutI32(5);
    r.PutI32(6);
    r.PutI32(7);
    auto none = [](const CUndoCall&) {};
    ASSERT_TRUE(h->Dispatch().SetFamilyHandlers(61, none, none)); // handlers that read nothing
    ASSERT_TRUE(h->RecordStep(61, r));
    ASSERT_TRUE(h->RecordStep(61, r));
    const uint32_t end2 = h->File().GetWritePos();
    EXPECT_EQ(end2, 24u);
    h->Undo();
    EXPECT_EQ(h->File().GetWritePos(), 12u);
    h->Redo();
    EXPECT_EQ(h->File().GetWritePos(), end2);
    ASSERT_TRUE(Record(9));
    EXPECT_EQ(h->Step(2)->m_nPosition, end2);
}

TEST_F(UndoHistoryTest, HandlersReadOnlyTheirOwnRecord) {
    ASSERT_TRUE(Record(1, 4));
    ASSERT_TRUE(Record(2, 4));
    readTooFar = true;
    h->Undo();
    h->Undo();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(UndoHistoryTest, TypesOutsideTheTableAreRefused) {
    CUndoStepRecord r;
    r.PutI32(1);
    for (int type : {-1, 83, 1000}) {
        EXPECT_FALSE(h->AddUndoStep(type));
        EXPECT_FALSE(h->RecordStep(type, r));
    }
    EXPECT_EQ(h->StepCount(), 0);
    EXPECT_EQ(h->File().GetWritePos(), 0u);
    EXPECT_EQ(h->HistoryNames(), QStringList{"New image"});
    auto none = [](const CUndoCall&) {};
    ASSERT_TRUE(h->Dispatch().SetFamilyHandlers(82, none, none));
    ASSERT_TRUE(h->AddUndoStep(82));
    EXPECT_EQ(h->HistoryNames(), (QStringList{"New image", "S176"}));
    EXPECT_EQ(modified, 1);
}

TEST_F(UndoHistoryTest, GestureInProgressDisablesUndoAndRedo) {
    ASSERT_TRUE(Record(1));
    ASSERT_TRUE(Record(2));
    h->Undo();
    h->SetGestureInProgress(true);
    EXPECT_FALSE(h->CanUndo());
    EXPECT_FALSE(h->CanRedo());
    h->Undo();
    h->Redo();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(h->HistoryPos(), 1);
    h->SetGestureInProgress(false);
    EXPECT_TRUE(h->CanUndo());
    EXPECT_TRUE(h->CanRedo());
}

// A type is recorded only when its handlers are all there: a step that undo would skip is never
// kept. Refusing changes nothing, not even the undone steps a new step would release.
TEST_F(UndoHistoryTest, TypesWithoutHandlersAreRefused) {
    ASSERT_TRUE(Record(1));
    ASSERT_TRUE(Record(2));
    h->Undo();
    calls.clear();
    CUndoStepRecord r;
    r.PutI32(1);
    std::vector<int> unserved;
    for (int t = 0; t < kUndoTypeCount; ++t)
        if (CUndoDispatch::Slot(t, UndoRole::Undo).family != kUndoFamilyRasterBlocks)
            unserved.push_back(t);
    for (int type : unserved) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(h->Dispatch().CanRecord(type));
        EXPECT_FALSE(h->RecordStep(type, r));
    }
    EXPECT_EQ(h->StepCount(), 2);
    EXPECT_EQ(h->HistoryPos(), 1);
    EXPECT_TRUE(calls.empty()); // step 2 was not released
    // Registering the family makes its types recordable; a release slot the type names needs
    // its handler too (type 0 has one).
    auto none = [](const CUndoCall&) {};
    ASSERT_TRUE(h->Dispatch().SetFamilyHandlers(kUndoStepNewCurve, none, none));
    EXPECT_FALSE(h->Dispatch().CanRecord(kUndoStepNewCurve));
    ASSERT_TRUE(h->Dispatch().SetHandler(kUndoStepNewCurve, UndoRole::Release, none));
    EXPECT_TRUE(h->Dispatch().CanRecord(kUndoStepNewCurve));
    ASSERT_TRUE(h->Dispatch().SetFamilyHandlers(kUndoStepChangeAnchor, none, none));
    EXPECT_TRUE(h->Dispatch().CanRecord(kUndoStepMoveAngle)); // 8 runs 7's pair
    EXPECT_TRUE(h->RecordStep(kUndoStepMoveAngle, r));
}

// An undo or redo that cannot run leaves the history where it is and says so.
TEST_F(UndoHistoryTest, AnUndoThatCannotRunStopsTheHistory) {
    ASSERT_TRUE(Record(1));
    ASSERT_TRUE(Record(2));
    docMissing = true;
    EXPECT_FALSE(h->Undo());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(h->HistoryPos(), 2);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], std::make_pair(42, UndoRole::Undo));
    docMissing = false;
    ASSERT_TRUE(h->Undo());
    // The redo handler goes away: redo stops too, and clicking an entry stops at the step.
    ASSERT_TRUE(h->Dispatch().SetHandler(kUndoFamilyRasterBlocks, UndoRole::Redo, {}));
    EXPECT_FALSE(h->Redo());
    EXPECT_EQ(h->HistoryPos(), 1);
    h->GoToHistoryEntry(0);
    EXPECT_EQ(h->HistoryPos(), 0);
    h->GoToHistoryEntry(2);
    EXPECT_EQ(h->HistoryPos(), 0);
    EXPECT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused.back(), std::make_pair(42, UndoRole::Redo));
}

// A record that cannot be stored takes its step with it, back to the step's own position.
TEST_F(UndoHistoryTest, StepWhoseRecordCannotBeStoredIsDropped) {
    CUndoFile::Config c = cfg;
    c.maxSize = cfg.capacity + cfg.growth;
    h = MakeHistory(c);
    ASSERT_TRUE(h->OpenUndoFile(QString::fromStdString(dir.path)));
    ASSERT_TRUE(Record(1, 100));
    ASSERT_TRUE(Record(2, 100));
    h->Undo(); // step 2 undone: the write position stands at its record
    calls.clear();
    const uint32_t pos2 = h->Step(1)->m_nPosition;

    EXPECT_FALSE(Record(3, cfg.capacity)); // too big for the file's limit
    EXPECT_EQ(msgs.shown, std::vector<int>{383});
    // The undone step was released although the new record could not be stored.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].role, UndoRole::Release);
    EXPECT_EQ(calls[0].id, 2);
    EXPECT_EQ(h->StepCount(), 1);
    EXPECT_EQ(h->HistoryPos(), 1);
    EXPECT_EQ(h->File().GetWritePos(), pos2);
    EXPECT_EQ(panelNames, (QStringList{"New image", "S354"}));
    EXPECT_EQ(panelPos, 1);

    // The file takes no records now; a new edit still releases nothing wrongly and adds nothing.
    EXPECT_FALSE(h->File().m_bWritable);
    EXPECT_FALSE(Record(4));
    EXPECT_EQ(h->StepCount(), 1);
    // Existing steps still undo and redo.
    h->Undo();
    EXPECT_EQ(calls.back().id, 1);
    h->Redo();
    EXPECT_EQ(calls.back().id, 1);

    // Clearing the history recovers: a fresh file with the next number takes records again.
    const QString oldPath = h->UndoFilePath();
    EXPECT_TRUE(h->RestartUndo());
    EXPECT_FALSE(FileExists(oldPath.toStdString()));
    EXPECT_EQ(h->StepCount(), 0);
    EXPECT_EQ(h->HistoryNames(), QStringList{"New image"});
    EXPECT_EQ(panelNames, QStringList{"New image"});
    EXPECT_EQ(panelPos, 0);
    EXPECT_TRUE(h->UndoFilePath().endsWith("UndoDoc2.lumeritund"));
    EXPECT_TRUE(h->File().m_bWritable);
    EXPECT_EQ(h->File().GetWritePos(), 0u);
    ASSERT_TRUE(Record(5, 100));
    h->Undo();
    EXPECT_EQ(calls.back().id, 5);
}

TEST_F(UndoHistoryTest, ReleaseOnRecordEvenWhenTheFileTakesNoRecords) {
    ASSERT_TRUE(Record(1));
    ASSERT_TRUE(Record(2));
    h->Undo();
    calls.clear();
    h->File().m_bWritable = false;
    EXPECT_FALSE(h->AddUndoStep(42));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].role, UndoRole::Release);
    EXPECT_EQ(h->StepCount(), 1);
    EXPECT_FALSE(h->CanRedo());
    EXPECT_EQ(panelNames.size(), 2);
}

TEST_F(UndoHistoryTest, FileNamesAreNumberedAndAFailedOpenUsesNoNumber) {
    EXPECT_TRUE(h->UndoFilePath().endsWith("/UndoDoc0.lumeritund"));
    EXPECT_TRUE(FileExists(dir.File("UndoDoc0.lumeritund")));
    EXPECT_EQ(counter, 1);

    auto other = MakeHistory(cfg);
    EXPECT_FALSE(other->OpenUndoFile(QString::fromStdString(dir.File("missing"))));
    EXPECT_EQ(msgs.shown, (std::vector<int>{381, 77}));
    EXPECT_EQ(counter, 1);
    EXPECT_FALSE(other->File().m_bEnabled);
    // Without an undo file nothing is recorded and nothing can be undone.
    EXPECT_FALSE(other->AddUndoStep(42));
    EXPECT_FALSE(other->CanUndo());
    EXPECT_FALSE(other->CanRedo());

    auto third = MakeHistory(cfg);
    ASSERT_TRUE(third->OpenUndoFile(QString::fromStdString(dir.path + "/")));
    EXPECT_TRUE(third->UndoFilePath().endsWith("/UndoDoc1.lumeritund"));
    EXPECT_EQ(counter, 2);
    ASSERT_TRUE(h->RestartUndo());
    EXPECT_TRUE(h->UndoFilePath().endsWith("/UndoDoc2.lumeritund"));
    EXPECT_FALSE(FileExists(dir.File("UndoDoc0.lumeritund")));

    h->CloseUndoFile();
    EXPECT_FALSE(FileExists(dir.File("UndoDoc2.lumeritund")));
}

// While the undo file shows a message in the middle of a write, nothing may re-enter the
// history: the message box's loop could deliver input or timers.
TEST_F(UndoHistoryTest, NoReentryWhileTheUndoFileShowsAMessage) {
    ASSERT_TRUE(Record(1));
    ASSERT_TRUE(Record(2));
    h->Undo();
    calls.clear();
    int reentries = 0;
    CUndoHistory::Hooks hooks;
    hooks.message = [&](int id) {
        EXPECT_TRUE(h->Busy());
        EXPECT_FALSE(h->CanUndo());
        h->Undo();
        h->Redo();
        if (h->AddUndoStep(42))
            ++reentries;
        EXPECT_FALSE(h->RestartUndo());
        return false;
    };
    hooks.handlerDocument = [] { return HandlerDoc(); };
    h->SetHooks(hooks);
    fs.failReserves = 1;
    EXPECT_FALSE(Record(3, cfg.capacity)); // needs growth, reservation fails, answered Cancel
    EXPECT_EQ(reentries, 0);
    EXPECT_EQ(h->StepCount(), 1); // 2 released, 3 dropped
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].role, UndoRole::Release);
    EXPECT_FALSE(h->Busy());
}

TEST_F(UndoHistoryTest, ClearUndoStepsRunsNoReleaseAction) {
    ASSERT_TRUE(Record(1));
    ASSERT_TRUE(Record(2));
    h->Undo();
    calls.clear();
    h->ClearUndoSteps();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(h->StepCount(), 0);
    EXPECT_EQ(h->HistoryPos(), 0);
    EXPECT_FALSE(h->CanUndo());
    EXPECT_FALSE(h->CanRedo());
}

TEST_F(UndoHistoryTest, ClearHistoryAsksFirst) {
    ASSERT_TRUE(Record(1));
    msgs.answers = {false};
    EXPECT_FALSE(h->ClearHistoryCommand());
    EXPECT_EQ(h->StepCount(), 1);
    EXPECT_TRUE(h->UndoFilePath().endsWith("UndoDoc0.lumeritund"));
    msgs.answers = {true};
    EXPECT_TRUE(h->ClearHistoryCommand());
    EXPECT_EQ(msgs.shown, (std::vector<int>{92, 92}));
    EXPECT_EQ(h->HistoryNames(), QStringList{"New image"});
    EXPECT_TRUE(h->UndoFilePath().endsWith("UndoDoc1.lumeritund"));
}

TEST_F(UndoHistoryTest, ChangingTheUndoFolder) {
    TempDir other;
    const QString here = QString::fromStdString(dir.path);
    const QString there = QString::fromStdString(other.path);
    // The folder in use, with or without its separator: nothing happens.
    EXPECT_EQ(h->ChangeUndoFolder(here), CUndoHistory::FolderChange::Unchanged);
    EXPECT_EQ(h->ChangeUndoFolder(here + "/"), CUndoHistory::FolderChange::Unchanged);
    EXPECT_TRUE(msgs.shown.empty());

    // With steps, Cancel keeps the history and the file; the folder serves the next file.
    ASSERT_TRUE(Record(1));
    msgs.answers = {false};
    EXPECT_EQ(h->ChangeUndoFolder(there), CUndoHistory::FolderChange::Deferred);
    EXPECT_EQ(msgs.shown, (std::vector<int>{90, 91}));
    EXPECT_EQ(h->StepCount(), 1);
    EXPECT_TRUE(FileExists(dir.File("UndoDoc0.lumeritund")));
    EXPECT_EQ(h->UndoFolder(), there + "/");

    // OK restarts at once in the new folder.
    msgs.shown.clear();
    msgs.answers = {true};
    EXPECT_EQ(h->ChangeUndoFolder(here), CUndoHistory::FolderChange::Restarted);
    EXPECT_EQ(msgs.shown, std::vector<int>{90});
    EXPECT_TRUE(FileExists(dir.File("UndoDoc1.lumeritund")));
    EXPECT_FALSE(FileExists(dir.File("UndoDoc0.lumeritund")));

    // Without steps it restarts without asking.
    msgs.shown.clear();
    EXPECT_EQ(h->ChangeUndoFolder(there), CUndoHistory::FolderChange::Restarted);
    EXPECT_TRUE(msgs.shown.empty());
    EXPECT_TRUE(FileExists(other.File("UndoDoc2.lumeritund")));
    EXPECT_FALSE(FileExists(dir.File("UndoDoc1.lumeritund")));
}

// A recorder adds its step before it edits, builds the record meanwhile and stores it whole;
// one that cannot finish takes its step back out.
TEST_F(UndoHistoryTest, TwoPhaseRecording) {
    ASSERT_TRUE(Record(1, 6)); // 10 bytes
    ASSERT_TRUE(Record(2, 6));
    h->Undo();
    calls.clear();

    ASSERT_TRUE(h->AddUndoStep(42));
    ASSERT_EQ(calls.size(), 1u); // the undone step is released before the edit
    EXPECT_EQ(calls[0].role, UndoRole::Release);
    EXPECT_TRUE(h->StepPending());
    h->AbandonStep();
    EXPECT_FALSE(h->StepPending());
    EXPECT_EQ(h->StepCount(), 1);
    EXPECT_EQ(h->File().GetWritePos(), 10u);
    EXPECT_EQ(panelNames.size(), 2);

    CUndoStepRecord r;
    r.PutI32(3);
    EXPECT_FALSE(h->WriteStepRecord(r)); // no step pending
    EXPECT_EQ(h->File().GetWritePos(), 10u);
    ASSERT_TRUE(h->AddUndoStep(42));
    ASSERT_TRUE(h->WriteStepRecord(r));
    EXPECT_FALSE(h->StepPending());
    EXPECT_EQ(h->Step(1)->m_nPosition, 10u);
    EXPECT_TRUE(h->Step(1)->m_bSealed);
    EXPECT_EQ(h->Step(1)->m_nEnd, 14u);
    calls.clear();
    h->Undo();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 3);
}

} // namespace
