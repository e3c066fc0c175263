// Replacing a file safely: every writer of the data model writes into a temporary file created
// beside the real target and renames it over the target only when it is complete and on disk.
//
// - A path that is a symbolic link (absolute or relative, through any number of links) is
//   followed, so the real file is replaced and the link stays.
// - A target or folder without any write permission bit is refused, also for root, who could
//   otherwise replace it; a target the user may not write is refused too.
// - The temporary file is created once, exclusively and without following links, mode 0600;
//   outside writers (GDAL, GraphicsMagick) write into that name.
// - Before the rename the data are synced; the file gets the target's mode and owner, or
//   0666 & ~umask when the target is new; after the rename the folder entry is synced.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

namespace plx {

// The system calls a save makes. Tests install their own to make one fail (a full disk, a crash
// between write and rename, a folder that takes no new file) whoever runs them.
class SaveFileSystem {
public:
    virtual ~SaveFileSystem() = default;
    // Each returns what the system call returns, with errno set on failure.
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual int Close(int fd);
    virtual int Fsync(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Link(const char* from, const char* to);
    virtual int Unlink(const char* path);
    virtual int Lstat(const char* path, struct stat* st);
    virtual int Stat(const char* path, struct stat* st);
    virtual int Fstat(int fd, struct stat* st);
    virtual int Fchmod(int fd, mode_t mode);
    virtual int Fchown(int fd, uid_t uid, gid_t gid);
    virtual ssize_t Readlink(const char* path, char* buf, size_t size);
    // access(path, W_OK) for the real user.
    virtual int AccessWrite(const char* path);
    // The process's file creation mask.
    virtual mode_t Umask();
};

// The instance saves use; SetSaveFileSystem(nullptr) puts the system's back. Returns the
// previous one.
SaveFileSystem& CurrentSaveFileSystem();
SaveFileSystem* SetSaveFileSystem(SaveFileSystem* fs);

class SafeSave {
public:
    SafeSave() = default;
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Resolves the path, checks the target and its folder and creates the temporary file.
    // False with the reason in err.
    bool Begin(const QString& path, QString& err);
    // The real file that will be replaced (links followed).
    const QString& Target() const { return m_target; }
    // The temporary file beside it, created empty.
    const QString& TempPath() const { return m_temp; }
    // Open descriptor of the temporary file (write only).
    int Fd() const { return m_fd; }
    // Syncs the temporary file, gives it the target's mode and owner, renames it over the target
    // and syncs the folder. On failure the temporary file is removed and the target unchanged.
    bool Commit(QString& err);
    // Removes the temporary file (done by the destructor when not committed).
    void Abort();

private:
    friend class SafeSaveSet;
    // The steps of Commit: the checked, synced temporary file with the target's mode and owner;
    // the rename over the target; the folder entry to the disk.
    bool Prepare(QString& err);
    bool Publish(QString& err);
    bool SyncFolder(QString& err);

    QString m_target;
    QString m_temp;
    int m_fd = -1;
    bool m_bExists = false;
    struct stat m_targetStat {};
};

// Files that belong together (a shapefile's .shp, .shx and .dbf) replaced as a whole or not at
// all. Every member follows the rules of SafeSave. At the commit the existing targets are kept
// under a second name until every member is in place: a rename that fails puts back the members
// already replaced, so the old set stays as it was or the new one is whole.
class SafeSaveSet {
public:
    SafeSaveSet() = default;
    SafeSaveSet(const SafeSaveSet&) = delete;
    SafeSaveSet& operator=(const SafeSaveSet&) = delete;

    // Begins a save of every path; false with the first refusal in err (nothing is created then).
    bool Begin(const QStringList& paths, QString& err);
    int Count() const { return int(m_members.size()); }
    SafeSave& Member(int i) { return *m_members[size_t(i)]; }
    // Replaces the targets, then removes the files named in stale (stale companions of the old
    // set that no longer describe the new one; links among them are removed, not followed).
    bool Commit(QString& err, const QStringList& stale = {});
    void Abort();

private:
    std::vector<std::unique_ptr<SafeSave>> m_members;
};

// Begin, the writer (which fills the temporary file by its name or its descriptor), Commit.
bool SaveFileSafely(const QString& path, const std::function<bool(SafeSave&, QString& err)>& write, QString& err);

// Creates a new, empty file exclusively (no link followed, mode 0600) at a name made of the
// prefix, six random characters and the suffix; its path, or empty when none can be made.
QString CreateExclusiveFile(const QString& prefix, const QString& suffix);

} // namespace plx
