// The undo file: windows, growth, positions, limits and the full-disk paths.
#include "undo/CUndoFile.h"
#include "UndoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

struct CountingOwner : CUndoFileOwner {
    int drops = 0;
    void DropLastStep() override { ++drops; }
};

class UndoFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
        cfg.windowSize = 4 * page;
        cfg.capacity = 16 * page;
        cfg.growth = 8 * page;
    }
    std::unique_ptr<CUndoFile> Make(const CUndoFile::Config& c) {
        auto f = std::make_unique<CUndoFile>(c);
        f->SetFileSystem(&fs);
        f->SetMessageHandler([this](int id) { return msgs(id); });
        return f;
    }
    std::unique_ptr<CUndoFile> OpenNew(const std::string& name = "u.lumeritund") {
        auto f = Make(cfg);
        path = dir.File(name);
        EXPECT_TRUE(f->Open(path, &owner));
        return f;
    }
    TempDir dir;
    FakeFs fs;
    MessageLog msgs;
    CountingOwner owner;
    CUndoFile::Config cfg;
    uint32_t page = 4096;
    std::string path;
};

TEST_F(UndoFileTest, DefaultsAreTheDocumentedSizes) {
    CUndoFile f;
    EXPECT_EQ(f.Capacity(), 52428800u);
    EXPECT_EQ(f.WindowSize(), 2097152u);
    EXPECT_TRUE(f.m_bEnabled);
    EXPECT_TRUE(f.m_bWritable);
    EXPECT_FALSE(f.m_bReadMovesWrite);
    EXPECT_EQ(f.GetWritePos(), 0u);
}

TEST_F(UndoFileTest, OpenReservesTheFirstSizeAndMapsWindowZero) {
    auto f = OpenNew();
    EXPECT_EQ(FileSizeOnDisk(path), static_cast<long long>(cfg.capacity));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, static_cast<long long>(cfg.capacity)); // reserved
    EXPECT_TRUE(f->WindowMapped());
    EXPECT_EQ(f->WindowOffset(), 0u);
    EXPECT_EQ(f->WindowMapCount(), 1u);
    f->Close();
    EXPECT_FALSE(FileExists(path));
}

// A transfer that ends exactly at the window's end needs no new window; one byte more does.
TEST_F(UndoFileTest, WindowBoundaryPlusMinusOneByte) {
    struct Case {
        int64_t delta;
        uint64_t maps;
    } cases[] = {{-1, 1}, {0, 1}, {+1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        auto f = OpenNew("b" + std::to_string(c.delta));
        const uint32_t n = static_cast<uint32_t>(cfg.windowSize + c.delta);
        auto data = Pattern(n, 7);
        ASSERT_TRUE(f->Write(data.data(), n));
        EXPECT_EQ(f->WindowMapCount(), c.maps);
        EXPECT_EQ(f->GetWritePos(), n);
        std::vector<unsigned char> back(n);
        f->Seek(0);
        ASSERT_TRUE(f->Read(back.data(), n));
        EXPECT_EQ(back, data);
    }
}

TEST_F(UndoFileTest, RecordLargerThanAWindowStraddlesEveryWindow) {
    auto f = OpenNew();
    auto head = Pattern(100, 1);
    ASSERT_TRUE(f->Write(head.data(), 100));
    const uint32_t n = 2 * cfg.windowSize + cfg.windowSize / 2 + 3;
    auto data = Pattern(n, 2);
    ASSERT_TRUE(f->Write(data.data(), n));
    EXPECT_EQ(f->GetWritePos(), 100 + n);
    // Windows at 0, ws, 2ws: the pieces meet at the window boundaries.
    EXPECT_EQ(f->WindowMapCount(), 3u);
    EXPECT_EQ(f->WindowOffset(), 2 * cfg.windowSize);

    std::vector<unsigned char> back(n);
    f->Seek(100);
    ASSERT_TRUE(f->Read(back.data(), n));
    EXPECT_EQ(back, data);
    EXPECT_EQ(f->GetReadPos(), 100 + n);
    std::vector<unsigned char> h(100);
    f->Seek(0);
    ASSERT_TRUE(f->Read(h.data(), 100));
    EXPECT_EQ(h, head);
}

// The file grows when the window at the write position would pass its end, even when the
// record itself would fit; it grows to exactly write position + record + growth.
TEST_F(UndoFileTest, GrowthKeepsAWindowInsideTheFile) {
    auto f = OpenNew();
    const uint32_t first = cfg.capacity - cfg.windowSize + 1;
    auto a = Pattern(first, 3);
    ASSERT_TRUE(f->Write(a.data(), first));
    EXPECT_EQ(f->Capacity(), cfg.capacity);
    unsigned char one = 0x5a;
    ASSERT_TRUE(f->Write(&one, 1));
    const uint32_t grown = first + 1 + cfg.growth;
    EXPECT_EQ(f->Capacity(), grown);
    EXPECT_EQ(FileSizeOnDisk(path), static_cast<long long>(grown));
    EXPECT_EQ(f->WindowOffset(), first / page * page);
    EXPECT_TRUE(msgs.shown.empty());

    // A record bigger than the whole file grows it at once.
    const uint32_t big = 2 * grown;
    auto b = Pattern(big, 4);
    ASSERT_TRUE(f->Write(b.data(), big));
    EXPECT_EQ(f->Capacity(), first + 1 + big + cfg.growth);
    EXPECT_EQ(FileSizeOnDisk(path), static_cast<long long>(f->Capacity()));
    std::vector<unsigned char> back(big);
    f->Seek(first + 1);
    ASSERT_TRUE(f->Read(back.data(), big));
    EXPECT_EQ(back, b);
    f->Seek(first);
    unsigned char r = 0;
    ASSERT_TRUE(f->Read(&r, 1));
    EXPECT_EQ(r, 0x5a);
}

TEST_F(UndoFileTest, ReadMovesWriteOnlyWhenFlagged) {
    auto f = OpenNew();
    auto data = Pattern(300, 5);
    ASSERT_TRUE(f->Write(data.data(), 300));
    unsigned char buf[120];
    f->Seek(50);
    ASSERT_TRUE(f->Read(buf, 120));
    EXPECT_EQ(f->GetReadPos(), 170u);
    EXPECT_EQ(f->GetWritePos(), 50u);
    f->m_bReadMovesWrite = true;
    f->Seek(50);
    ASSERT_TRUE(f->Read(buf, 120));
    EXPECT_EQ(f->GetReadPos(), 170u);
    EXPECT_EQ(f->GetWritePos(), 170u);
}

TEST_F(UndoFileTest, SeekMapsNothingUntilTheNextTransfer) {
    auto f = OpenNew();
    const uint32_t n = 3 * cfg.windowSize;
    auto data = Pattern(n, 6);
    ASSERT_TRUE(f->Write(data.data(), n));
    const uint64_t maps = f->WindowMapCount();
    f->Seek(10);
    EXPECT_EQ(f->WindowMapCount(), maps);
    unsigned char b;
    ASSERT_TRUE(f->Read(&b, 1));
    EXPECT_EQ(b, data[10]);
    EXPECT_EQ(f->WindowMapCount(), maps + 1);
    EXPECT_EQ(f->WindowOffset(), 0u);
}

TEST_F(UndoFileTest, ReadsStopAtWhatWasWrittenAndAtTheReadLimit) {
    auto f = OpenNew();
    auto data = Pattern(40, 8);
    ASSERT_TRUE(f->Write(data.data(), 40));
    unsigned char buf[64];
    f->Seek(0);
    EXPECT_FALSE(f->Read(buf, 41));
    EXPECT_EQ(f->GetReadPos(), 0u); // nothing consumed
    EXPECT_TRUE(f->Read(buf, 40));
    f->Seek(10);
    f->SetReadLimit(20);
    EXPECT_FALSE(f->Read(buf, 11));
    EXPECT_TRUE(f->Read(buf, 10));
    EXPECT_FALSE(f->Read(buf, 1));
    f->ClearReadLimit();
    EXPECT_TRUE(f->Read(buf, 20));
    EXPECT_TRUE(f->m_bEnabled); // a refused read is the reader's problem, not the file's
    // Far beyond the end: no wrap-around in the check.
    f->Seek(0xFFFFFFF0u);
    EXPECT_FALSE(f->Read(buf, 32));
}

TEST_F(UndoFileTest, FlagsClearRefuseTransfers) {
    auto f = OpenNew();
    unsigned char b[4] = {1, 2, 3, 4};
    f->m_bWritable = false;
    EXPECT_FALSE(f->Write(b, 4));
    EXPECT_EQ(f->GetWritePos(), 0u);
    f->m_bWritable = true;
    ASSERT_TRUE(f->Write(b, 4));
    f->m_bEnabled = false;
    f->Seek(0);
    EXPECT_FALSE(f->Read(b, 4));
    EXPECT_FALSE(f->Write(b, 4));
    EXPECT_EQ(f->GetReadPos(), 0u);
}

TEST_F(UndoFileTest, CreationFailuresDisableTheFile) {
    auto f = Make(cfg);
    EXPECT_FALSE(f->Open(dir.File("missing/u.lumeritund"), &owner));
    EXPECT_FALSE(f->m_bEnabled);
    EXPECT_EQ(msgs.shown, std::vector<int>{381});

    // A link planted at the file's name is not followed.
    msgs.shown.clear();
    std::string target = dir.File("target");
    std::string link = dir.File("link.lumeritund");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    auto g = Make(cfg);
    EXPECT_FALSE(g->Open(link, &owner));
    EXPECT_EQ(msgs.shown, std::vector<int>{381});
    EXPECT_FALSE(FileExists(target));
}

// Names someone else made first (a file, a link) are never opened: the next number is used,
// and what was planted stays as it was.
TEST_F(UndoFileTest, NumberedOpenPassesOverPlantedNamesWithoutTouchingThem) {
    const std::string planted = dir.File("UndoDoc3.lumeritund");
    {
        FILE* p = std::fopen(planted.c_str(), "w");
        ASSERT_NE(p, nullptr);
        std::fputs("planted", p);
        std::fclose(p);
        ::chmod(planted.c_str(), 0666);
    }
    const std::string target = dir.File("elsewhere");
    ASSERT_EQ(::symlink(target.c_str(), dir.File("UndoDoc4.lumeritund").c_str()), 0);
    auto f = Make(cfg);
    int number = 3;
    ASSERT_TRUE(f->OpenNumbered(dir.path + "/", number, &owner));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(f->Path(), dir.File("UndoDoc5.lumeritund"));
    EXPECT_TRUE(msgs.shown.empty());
    struct stat st {};
    ASSERT_EQ(::stat(f->Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(FileExists(target));
    f->Close();
    ASSERT_EQ(::stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 7);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_TRUE(FileExists(dir.File("UndoDoc4.lumeritund")));

    // The plain open of a taken name fails with the creation message and leaves it alone.
    auto g = Make(cfg);
    EXPECT_FALSE(g->Open(planted, &owner));
    EXPECT_EQ(msgs.shown, std::vector<int>{381});
    EXPECT_EQ(FileSizeOnDisk(planted), 7);
}

// The folder must be one where no other user can replace the file: owned by the user, or
// writable by nobody but its owner, or sticky. The cases run for any user through the seam.
TEST_F(UndoFileTest, FolderThatOthersCanChangeIsRefused) {
    struct Case {
        uid_t uid;
        mode_t mode;
        bool ok;
    };
    const uid_t me = ::geteuid(), other = me == 65534 ? 65533 : 65534;
    const Case cases[] = {
        {me, 0777, true},      {other, 0755, true},  {other, 01777, true},
        {other, 0777, false},  {other, 0775, false}, {other, 0757, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uid) + " " + std::to_string(c.mode));
        msgs.shown.clear();
        fs.folderOverride = true;
        fs.folderUid = c.uid;
        fs.folderMode = c.mode;
        auto f = Make(cfg);
        EXPECT_EQ(f->Open(dir.File("f.lumeritund"), &owner), c.ok);
        EXPECT_EQ(f->m_bEnabled, c.ok);
        EXPECT_EQ(FileExists(dir.File("f.lumeritund")), c.ok);
        if (!c.ok)
            EXPECT_EQ(msgs.shown, std::vector<int>{380});
        f->Close();
    }
    fs.folderOverride = false;

    // A real folder of another user, open to all: made so where the tests may change owners.
    const std::string shared = dir.File("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ::chmod(shared.c_str(), 0777);
    if (::chown(shared.c_str(), other, other) == 0) {
        msgs.shown.clear();
        auto f = Make(cfg);
        int number = 0;
        EXPECT_FALSE(f->OpenNumbered(shared + "/", number, &owner));
        EXPECT_EQ(msgs.shown, std::vector<int>{380});
        EXPECT_FALSE(FileExists(shared + "/UndoDoc0.lumeritund"));
    }

    // A folder that takes no file (as an unprivileged user would find it).
    msgs.shown.clear();
    fs.openErrno = EACCES;
    auto g = Make(cfg);
    int number = 0;
    EXPECT_FALSE(g->OpenNumbered(dir.path + "/", number, &owner));
    EXPECT_EQ(msgs.shown, std::vector<int>{381});
    EXPECT_FALSE(g->m_bEnabled);
    fs.openErrno = 0;
}

TEST_F(UndoFileTest, DiskFullAtOpenAsksUntilThereIsRoomOrCancel) {
    {
        // Too little space twice, OK both times, then room: the file opens.
        fs.freeSeq = {0, 0, 0};
        msgs.answers = {true, true};
        auto f = Make(cfg);
        EXPECT_TRUE(f->Open(dir.File("a.lumeritund"), &owner));
        EXPECT_EQ(msgs.shown, (std::vector<int>{379, 379}));
        EXPECT_TRUE(f->m_bEnabled);
        EXPECT_TRUE(f->m_bWritable);
    }
    {
        // Cancel: 380, both flags clear, nothing left on disk.
        msgs.shown.clear();
        fs.free = 10;
        msgs.answers = {true};
        auto f = Make(cfg);
        EXPECT_FALSE(f->Open(dir.File("b.lumeritund"), &owner));
        EXPECT_EQ(msgs.shown, (std::vector<int>{379, 379, 380}));
        EXPECT_FALSE(f->m_bEnabled);
        EXPECT_FALSE(f->m_bWritable);
        EXPECT_FALSE(FileExists(dir.File("b.lumeritund")));
    }
    {
        // The space query was wrong: the reservation itself fails; Cancel gives up cleanly.
        msgs.shown.clear();
        fs.free = UINT64_MAX;
        fs.failReserves = 5;
        auto f = Make(cfg);
        EXPECT_FALSE(f->Open(dir.File("c.lumeritund"), &owner));
        EXPECT_EQ(msgs.shown, (std::vector<int>{379, 380}));
        EXPECT_FALSE(FileExists(dir.File("c.lumeritund")));
    }
}

// A full disk while growing is an error path with the program's messages, never a fault when a
// page is touched: the reservation fails before the larger file is used.
TEST_F(UndoFileTest, DiskFullWhileGrowing) {
    auto f = OpenNew();
    const uint32_t n = cfg.capacity - cfg.windowSize + 1; // the next write must grow the file
    auto data = Pattern(n, 9);
    ASSERT_TRUE(f->Write(data.data(), n));

    // Reservation refused, answered OK, then granted: the record is stored.
    fs.failReserves = 1;
    msgs.answers = {true};
    unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(f->Write(b, 8));
    EXPECT_EQ(msgs.shown, std::vector<int>{379});
    EXPECT_TRUE(f->m_bWritable);
    EXPECT_EQ(owner.drops, 0);

    // Refused and answered Cancel: 384, the step is dropped, the file takes no more records but
    // still reads.
    msgs.shown.clear();
    ASSERT_GT(f->Capacity(), f->GetWritePos() + cfg.windowSize);
    const uint32_t fill = f->Capacity() - f->GetWritePos() - cfg.windowSize + 1;
    auto more = Pattern(fill, 10);
    ASSERT_TRUE(f->Write(more.data(), fill));
    const uint32_t cap = f->Capacity();
    fs.failReserves = 1;
    EXPECT_FALSE(f->Write(b, 8));
    EXPECT_EQ(msgs.shown, (std::vector<int>{379, 384}));
    EXPECT_EQ(owner.drops, 1);
    EXPECT_FALSE(f->m_bWritable);
    EXPECT_TRUE(f->m_bEnabled);
    EXPECT_EQ(f->Capacity(), cap);
    EXPECT_EQ(FileSizeOnDisk(path), static_cast<long long>(cap));
    EXPECT_FALSE(f->Write(b, 8));
    std::vector<unsigned char> back(n);
    f->Seek(0);
    ASSERT_TRUE(f->Read(back.data(), n));
    EXPECT_EQ(back, data);

    // Not enough free space reported by the system: the same path through the question.
    msgs.shown.clear();
    auto g = OpenNew("g.lumeritund");
    ASSERT_TRUE(g->Write(data.data(), n));
    fs.free = 0;
    msgs.answers = {true};
    EXPECT_FALSE(g->Write(b, 8));
    EXPECT_EQ(msgs.shown, (std::vector<int>{379, 379, 384}));
    EXPECT_EQ(owner.drops, 2);
}

TEST_F(UndoFileTest, FileFullThenReopenStartsFresh) {
    CUndoFile::Config c = cfg;
    c.maxSize = cfg.capacity + cfg.growth + 4 * page;
    auto f = Make(c);
    path = dir.File("full.lumeritund");
    ASSERT_TRUE(f->Open(path, &owner));
    const uint32_t n = cfg.capacity;
    auto data = Pattern(n, 11);
    ASSERT_TRUE(f->Write(data.data(), n));  // fills the file exactly
    EXPECT_FALSE(f->Write(data.data(), n)); // would pass the limit
    EXPECT_EQ(msgs.shown, std::vector<int>{383});
    EXPECT_EQ(owner.drops, 1);
    EXPECT_FALSE(f->m_bWritable);

    // Restart: close and open a new file; sizes, positions and window are fresh.
    f->Close();
    EXPECT_FALSE(FileExists(path));
    std::string path2 = dir.File("full2.lumeritund");
    ASSERT_TRUE(f->Open(path2, &owner));
    EXPECT_TRUE(f->m_bWritable);
    EXPECT_EQ(f->Capacity(), cfg.capacity);
    EXPECT_EQ(f->GetWritePos(), 0u);
    EXPECT_EQ(f->GetReadPos(), 0u);
    EXPECT_EQ(f->WindowOffset(), 0u);
    EXPECT_EQ(f->WrittenEnd(), 0u);
    EXPECT_EQ(FileSizeOnDisk(path2), static_cast<long long>(cfg.capacity));
    ASSERT_TRUE(f->Write(data.data(), 100));
    unsigned char b[100];
    f->Seek(0);
    ASSERT_TRUE(f->Read(b, 100));
    EXPECT_EQ(0, std::memcmp(b, data.data(), 100));
}

} // namespace
