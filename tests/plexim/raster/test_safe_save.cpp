// Saving safely: through links, onto read-only targets and folders, the modes and owners of new
// and replaced files in every writable format, and faults between writing and renaming
// injected through the file-system seam, so that they run for any user (also root).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "RasterIO.h"
#include "SafeSave.h"
#include "test_util.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Names in a folder, hidden ones too (temporary files start with a dot).
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class SafeSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        m.SetTmpFolder(tmpDir.path());
        ASSERT_NE(m.GetTmpFileObJ(), nullptr);
        OneLayerDocument(m, MakePatternImage(m.GetTmpFileObJ(), 24, 16, CImage::kTrueColor));
        m.m_rawParams = [](RawParams& p, bool) {
            p.interleave = 0;
            p.dataType = 1;
            p.headerSize = 0;
            return true;
        };
    }
    void TearDown() override { plx::SetSaveFileSystem(nullptr); }
    QString Sub(const QString& name) {
        QDir(dir.path()).mkpath(name);
        return dir.filePath(name);
    }
    QTemporaryDir dir, tmpDir;
    CImageManager m;
};

TEST_F(SafeSaveTest, SavingThroughALinkUpdatesTheRealFileAndKeepsTheLink) {
    const QString real = Sub(QStringLiteral("data")) + QStringLiteral("/real.png");
    const QString links = Sub(QStringLiteral("links"));
    WriteBytes(real, "old contents");
    struct Case {
        const char* name;
        QString target;
    };
    const Case cases[] = {
        {"abs.png", real},
        {"rel.png", QStringLiteral("../data/real.png")},
        {"chain.png", QStringLiteral("rel.png")}, // a link to the relative link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = links + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(), QFile::encodeName(link).constData()), 0);
        WriteBytes(real, "old contents");
        ASSERT_TRUE(m.WriteFile(link)) << m.GetLastError().toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        const QByteArray now = ReadAll(real);
        EXPECT_TRUE(now.startsWith("\x89PNG")) << now.left(16).toStdString();
        CImageManager back;
        back.SetTmpFolder(tmpDir.path());
        ASSERT_TRUE(back.ReadFile(real));
        EXPECT_EQ(back.m_nCanvasWidth, 24);
    }
    // Nothing is left beside either file.
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("data"))), QStringList{QStringLiteral("real.png")});
    EXPECT_EQ(Entries(links).size(), 3);

    // A link to a file that does not exist yet makes that file.
    const QString dangling = links + QStringLiteral("/new.qdx");
    ASSERT_EQ(::symlink("../data/made.qdx", QFile::encodeName(dangling).constData()), 0);
    ASSERT_TRUE(m.WriteFile(dangling)) << m.GetLastError().toStdString();
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_TRUE(ReadAll(dir.filePath(QStringLiteral("data/made.qdx"))).startsWith("TESSQDX"));
}

// Mode bits are checked by themselves, so the refusal holds for root too.
TEST_F(SafeSaveTest, ReadOnlyTargetsAndFoldersAreRefusedAndKeptWhoeverRuns) {
    const QString folder = Sub(QStringLiteral("ro"));
    const QString file = folder + QStringLiteral("/keep.tif");
    WriteBytes(file, "original bytes");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    EXPECT_FALSE(m.WriteFile(file));
    EXPECT_TRUE(m.GetLastError().contains(QLatin1String("read-only"))) << m.GetLastError().toStdString();
    EXPECT_EQ(ReadAll(file), QByteArray("original bytes"));
    EXPECT_EQ(ModeOf(file), mode_t(0444));

    // A writable file in a folder without write bits: the rename would need the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    EXPECT_FALSE(m.WriteFile(file));
    EXPECT_FALSE(m.WriteFile(folder + QStringLiteral("/new.qdx")));
    EXPECT_TRUE(m.GetLastError().contains(QLatin1String("read-only")));
    EXPECT_EQ(ReadAll(file), QByteArray("original bytes"));
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("keep.tif")});
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(SafeSaveTest, NewFilesFollowTheUmaskAndReplacedFilesKeepModeAndOwner) {
    const char* exts[] = {"qdx", "raw", "bmp", "jpg", "pcx", "png", "tga", "tif"};
    const mode_t old = ::umask(022);
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        ::umask(mask);
        for (const char* ext : exts) {
            SCOPED_TRACE(std::string(ext) + " umask " + std::to_string(mask));
            const QString path = dir.filePath(QStringLiteral("new-%1.%2").arg(mask).arg(QLatin1String(ext)));
            ASSERT_TRUE(m.WriteFile(path)) << m.GetLastError().toStdString();
            EXPECT_EQ(ModeOf(path), mode_t(0666 & ~mask));
            // Replacing keeps whatever mode the file had.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
            ASSERT_TRUE(m.WriteFile(path)) << m.GetLastError().toStdString();
            EXPECT_EQ(ModeOf(path), mode_t(0640));
        }
    }
    ::umask(old);

    // The owner stays too, where the program may give files away (root).
    const QString owned = dir.filePath(QStringLiteral("owned.png"));
    WriteBytes(owned, "x");
    if (::chown(QFile::encodeName(owned).constData(), 65534, 65534) == 0) {
        ASSERT_TRUE(m.WriteFile(owned)) << m.GetLastError().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(owned).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, uid_t(65534));
        EXPECT_EQ(st.st_gid, gid_t(65534));
    }
}

// A file system that records the calls of a save and fails the one it is told to.
struct FaultFs : plx::SaveFileSystem {
    enum Fault { None, FolderTakesNoFile, SyncFails, CrashAtRename };
    Fault fault = None;
    QString target;
    QByteArray targetAtRename;
    std::vector<std::string> calls;
    int tempFd = -1;
    int Open(const char* path, int flags, mode_t mode) override {
        if ((flags & O_CREAT) && fault == FolderTakesNoFile) {
            errno = EACCES;
            return -1;
        }
        int fd = plx::SaveFileSystem::Open(path, flags, mode);
        if (flags & O_CREAT) {
            tempFd = fd;
            calls.push_back("create");
        } else if (flags & O_DIRECTORY) {
            tempFd = -1; // the number may come back for the folder
        }
        return fd;
    }
    int Fsync(int fd) override {
        calls.push_back(fd == tempFd ? "sync file" : "sync folder");
        if (fault == SyncFails && fd == tempFd) {
            errno = EIO;
            return -1;
        }
        return plx::SaveFileSystem::Fsync(fd);
    }
    int Rename(const char* from, const char* to) override {
        calls.push_back("rename");
        if (fault == CrashAtRename) {
            // The moment the power goes: what is on disk under the target's name now.
            targetAtRename = ReadAll(target);
            errno = EIO;
            return -1;
        }
        return plx::SaveFileSystem::Rename(from, to);
    }
};

TEST_F(SafeSaveTest, FaultsBetweenWriteAndRenameLeaveTheOriginalByteIdentical) {
    const QString folder = Sub(QStringLiteral("f"));
    FaultFs fs;
    plx::SetSaveFileSystem(&fs);
    for (const char* ext : {"qdx", "png", "tga", "raw"}) {
        const QString path = folder + QStringLiteral("/doc.") + QLatin1String(ext);
        WriteBytes(path, "the original");
        fs.target = path;
        for (FaultFs::Fault fault : {FaultFs::FolderTakesNoFile, FaultFs::SyncFails, FaultFs::CrashAtRename}) {
            SCOPED_TRACE(std::string(ext) + " fault " + std::to_string(int(fault)));
            fs.fault = fault;
            fs.calls.clear();
            fs.targetAtRename.clear();
            EXPECT_FALSE(m.WriteFile(path));
            EXPECT_FALSE(m.GetLastError().isEmpty());
            EXPECT_EQ(ReadAll(path), QByteArray("the original"));
            EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("doc.") + QLatin1String(ext)});
            if (fault == FaultFs::CrashAtRename) {
                // Everything was on disk before the rename was tried; the target was untouched.
                EXPECT_EQ(fs.targetAtRename, QByteArray("the original"));
                const std::vector<std::string> expect = {"create", "sync file", "rename"};
                EXPECT_EQ(fs.calls, expect);
            }
        }
        // Without a fault: synced, renamed, and the folder synced after.
        fs.fault = FaultFs::None;
        fs.calls.clear();
        ASSERT_TRUE(m.WriteFile(path)) << m.GetLastError().toStdString();
        const std::vector<std::string> expect = {"create", "sync file", "rename", "sync folder"};
        EXPECT_EQ(fs.calls, expect);
        EXPECT_NE(ReadAll(path), QByteArray("the original"));
        QFile::remove(path);
    }
}

} // namespace
