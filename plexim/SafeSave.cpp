/*
 * Replaces files so that a failed save leaves the old content in place. New data goes into a
 * temporary file beside the target, which is then synced, given the old file's mode and owner, and
 * renamed over the target. SafeSave does this for one file in the order Begin, Prepare, Publish,
 * SyncFolder. SafeSaveSet prepares all its members before it publishes one, and holds the old
 * files under second names so that it can go back. File operations go through a replaceable
 * SaveFileSystem, whose default methods pass straight to the system.
 */
#include "SafeSave.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace plx {

int SaveFileSystem::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SaveFileSystem::Close(int fd) { return ::close(fd); }
// A signal can interrupt the sync before the data is on the disk, so EINTR means try again, not
// failure.
int SaveFileSystem::Fsync(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}
int SaveFileSystem::Rename(const char* from, const char* to) { return std::rename(from, to); }
int SaveFileSystem::Link(const char* from, const char* to) { return ::link(from, to); }
int SaveFileSystem::Unlink(const char* path) { return ::unlink(path); }
int SaveFileSystem::Lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int SaveFileSystem::Stat(const char* path, struct stat* st) { return ::stat(path, st); }
int SaveFileSystem::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int SaveFileSystem::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SaveFileSystem::Fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
ssize_t SaveFileSystem::Readlink(const char* path, char* buf, size_t size) { return ::readlink(path, buf, size); }
int SaveFileSystem::AccessWrite(const char* path) { return ::access(path, W_OK); }

mode_t SaveFileSystem::Umask() {
    // Read without changing it where the system tells; otherwise set and put back at once.
    QFile status(QStringLiteral("/proc/self/status"));
    // umask() can be queried only by setting it, and the value belongs to the whole process: a
    // file made by another thread in between would get the wrong mode. Hence the status file is
    // tried first.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal text after the six characters of "Umask:", so "0022" is read
                // as 022.
                const uint v = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return mode_t(v & 0777);
            }
    }
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

namespace {

// Returns a reference to the pointer so that SetSaveFileSystem can assign through it. Null stands
// for the system's own calls.
SaveFileSystem*& Installed() {
    static SaveFileSystem* fs = nullptr;
    return fs;
}

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int kMaxLinks = 40;

QByteArray Enc(const QString& s) { return QFile::encodeName(s); }

// The folder part as text, without asking the disk: "a.dat" gives ".", "/a.dat" gives "/",
// "/d/a.dat" gives "/d".
QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QStringLiteral(".");
    if (slash == 0) return QStringLiteral("/");
    return path.left(slash);
}

// Follows the links of the last path component until a non-link or a missing name.
bool ResolveLinks(SaveFileSystem& fs, const QString& path, QString& out, QString& err) {
    QString p = QFileInfo(path).absoluteFilePath();
    // There are 41 lookups for 40 links: a chain of 40 still reaches its end in the last round,
    // while a longer chain or a loop falls through to the error.
    for (int i = 0; i <= kMaxLinks; ++i) {
        struct stat st {};
        // A name that cannot be looked up also ends the search, so a new file, or a link to a file
        // not made yet, resolves to the path to create.
        if (fs.Lstat(Enc(p).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        char buf[PATH_MAX];
        const ssize_t n = fs.Readlink(Enc(p).constData(), buf, sizeof buf - 1);
        if (n <= 0) break;
        const QString link = QFile::decodeName(QByteArray(buf, int(n)));
        // A relative link counts from the folder that holds the link, not from the working
        // directory.
        p = link.startsWith(QLatin1Char('/')) ? link : FolderOf(p) + QLatin1Char('/') + link;
        p = QFileInfo(p).absoluteFilePath(); // removes "." and ".." of the text only
    }
    err = QStringLiteral("The file is a link that cannot be followed.");
    return false;
}

// Opens a new file exclusively (no link followed, mode 0600) at prefix + six random characters
// + suffix; its descriptor, or -1.
int OpenExclusive(SaveFileSystem& fs, const QString& prefix, const QString& suffix, QString& name) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(62)]);
        name += suffix;
        const int fd = fs.Open(Enc(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // Only a name already taken is worth another draw; any other error would come back with
        // each new name.
        if (errno != EEXIST) break;
    }
    // An empty name tells callers that no file was made. Abort relies on it, as it unlinks
    // whatever m_temp names.
    name.clear();
    return -1;
}

} // namespace

SaveFileSystem& CurrentSaveFileSystem() {
    static SaveFileSystem system;
    SaveFileSystem* fs = Installed();
    return fs ? *fs : system;
}

// Hands back the previous pointer so that the caller can reinstall it. The object is not owned
// here and must outlive its use.
SaveFileSystem* SetSaveFileSystem(SaveFileSystem* fs) {
    SaveFileSystem* old = Installed();
    Installed() = fs;
    return old;
}

// The empty file stays on the disk after the descriptor is closed, which keeps the name taken.
// Removing it is up to the caller. The result is empty when no file could be made.
QString CreateExclusiveFile(const QString& prefix, const QString& suffix) {
    SaveFileSystem& fs = CurrentSaveFileSystem();
    QString name;
    const int fd = OpenExclusive(fs, prefix, suffix, name);
    if (fd >= 0) fs.Close(fd);
    return name;
}

SafeSave::~SafeSave() { Abort(); }

bool SafeSave::Begin(const QString& path, QString& err) {
    // Drops an unfinished earlier save first, so that one object can be used again without leaving
    // its temporary file behind.
    Abort();
    SaveFileSystem& fs = CurrentSaveFileSystem();
    // m_target is the end of the link chain, so the rename later replaces the file itself and the
    // link stays a link.
    if (path.isEmpty() || !ResolveLinks(fs, path, m_target, err)) {
        if (err.isEmpty()) err = QStringLiteral("No file name was given.");
        return false;
    }
    const QByteArray target = Enc(m_target);
    // The stat taken here is what Prepare copies mode and owner from. When it fails, errno must
    // reach the ENOENT test below unchanged: only a missing file counts as a new one.
    m_bExists = fs.Stat(target.constData(), &m_targetStat) == 0;
    if (m_bExists) {
        if (S_ISDIR(m_targetStat.st_mode)) {
            err = QStringLiteral("This is a folder.");
            return false;
        }
        if (!S_ISREG(m_targetStat.st_mode)) {
            err = QStringLiteral("This is not a plain file.");
            return false;
        }
        // Mode bits are checked by themselves: root would be allowed to replace the file.
        if ((m_targetStat.st_mode & kAnyWrite) == 0 || fs.AccessWrite(target.constData()) != 0) {
            err = QStringLiteral("The file is read-only.");
            return false;
        }
    } else if (errno != ENOENT) {
        err = QStringLiteral("The file cannot be reached.");
        return false;
    }
    const QString folder = FolderOf(m_target);
    struct stat dir {};
    if (fs.Stat(Enc(folder).constData(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        err = QStringLiteral("The folder does not exist.");
        return false;
    }
    // Tested by mode bits for the same reason as the file above.
    if ((dir.st_mode & kAnyWrite) == 0) {
        err = QStringLiteral("The folder is read-only.");
        return false;
    }
    const QFileInfo fi(m_target);
    const QString suffix = fi.suffix().isEmpty() ? QString() : QStringLiteral(".") + fi.suffix();
    // The temporary file must lie in the target's folder, because a rename cannot cross file
    // systems. For "/d/scan.v2.dat" the name is like "/d/.scan.v2.save-Ab3xYz.dat", with the
    // extension still last.
    m_fd = OpenExclusive(fs, folder + QStringLiteral("/.") + fi.completeBaseName() + QStringLiteral(".save-"), suffix,
                         m_temp);
    if (m_fd < 0) {
        err = QStringLiteral("The folder cannot be written.");
        return false;
    }
    return true;
}

void SafeSave::Abort() {
    SaveFileSystem& fs = CurrentSaveFileSystem();
    if (m_fd >= 0) fs.Close(m_fd);
    m_fd = -1;
    // After Publish m_temp is empty, so a late Abort, such as the destructor's, cannot delete the
    // new file. Calling it twice does no harm.
    if (!m_temp.isEmpty()) fs.Unlink(Enc(m_temp).constData());
    m_temp.clear();
}

// Each step runs only if the one before succeeded. When SyncFolder is the one that fails, the
// result is false although the target has already been replaced.
bool SafeSave::Commit(QString& err) { return Prepare(err) && Publish(err) && SyncFolder(err); }

// Does all that can be done without touching the target, so that a set can prepare every member
// before the first is published. On failure the temporary file is gone.
bool SafeSave::Prepare(QString& err) {
    SaveFileSystem& fs = CurrentSaveFileSystem();
    if (m_fd < 0) {
        err = QStringLiteral("The file cannot be written.");
        return false;
    }
    auto fail = [&](const QString& why) {
        err = why;
        Abort();
        return false;
    };
    // The name must still be the file created for this save: a writer that deleted and made it
    // again, or anyone who swapped it, would otherwise have us publish a file we did not check.
    struct stat mine {}, named {};
    // Device and inode together identify a file, so this compares the open descriptor with
    // whatever now bears the name.
    if (fs.Fstat(m_fd, &mine) != 0 || fs.Lstat(Enc(m_temp).constData(), &named) != 0 ||
        mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)
        return fail(QStringLiteral("The temporary file was replaced while it was written."));
    // The data must be on the disk before the rename; otherwise a crash could leave the target's
    // name on a file whose content was never written.
    if (fs.Fsync(m_fd) != 0) return fail(QStringLiteral("The file cannot be written to the disk."));
    // The temporary file was made with mode 0600, so both cases need a new mode. A replaced file
    // hands on its own bits; a new one gets what a plain create would give, for example 0666 with
    // umask 022 makes 0644.
    if (m_bExists) {
        // The mask strips the file type from st_mode: 0100644 becomes 0644. A failure here ends
        // the save, while the later owner changes are best effort.
        if (fs.Fchmod(m_fd, m_targetStat.st_mode & 07777) != 0)
            return fail(QStringLiteral("The file's permissions cannot be kept."));
        // Giving a file away needs privileges: keep the group at least where only that works.
        if ((mine.st_uid != m_targetStat.st_uid || mine.st_gid != m_targetStat.st_gid) &&
            fs.Fchown(m_fd, m_targetStat.st_uid, m_targetStat.st_gid) != 0)
            (void)fs.Fchown(m_fd, uid_t(-1), m_targetStat.st_gid);
        // chown clears set-id bits: put the mode back.
        (void)fs.Fchmod(m_fd, m_targetStat.st_mode & 07777);
    } else if (fs.Fchmod(m_fd, 0666 & ~fs.Umask()) != 0) {
        return fail(QStringLiteral("The file's permissions cannot be set."));
    }
    return true;
}

bool SafeSave::Publish(QString& err) {
    SaveFileSystem& fs = CurrentSaveFileSystem();
    // The rename swaps the file in one step, so other programs see either the old content or the
    // new, and a failed rename leaves the target as it was.
    if (m_fd < 0 || fs.Rename(Enc(m_temp).constData(), Enc(m_target).constData()) != 0) {
        err = QStringLiteral("The file cannot be replaced.");
        Abort();
        return false;
    }
    m_temp.clear(); // it is the target now
    fs.Close(m_fd);
    m_fd = -1;
    return true;
}

namespace {

// The new folder entries go to the disk too. File systems that cannot sync a folder say so with
// an error other than EIO; only a failed write is reported (the files are replaced then).
bool SyncFolderOf(SaveFileSystem& fs, const QString& target, QString& err) {
    const int dfd = fs.Open(Enc(FolderOf(target)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // errno is read before the folder is closed, since closing may change it. A folder that cannot
    // be opened counts as success.
    const bool ioError = dfd >= 0 && fs.Fsync(dfd) != 0 && errno == EIO;
    if (dfd >= 0) fs.Close(dfd);
    if (ioError) {
        err = QStringLiteral("The folder cannot be written to the disk.");
        return false;
    }
    return true;
}

// Gives the file a second, new name beside it (".name.old-XXXXXX"): a hard link where the file
// system has them, else the file itself is moved (its name is then empty until the new file
// takes it). The second name, or empty.
QString KeepAside(SaveFileSystem& fs, const QString& target, bool& moved) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QFileInfo fi(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = FolderOf(target) + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".old-");
        for (int i = 0; i < 6; ++i) name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(62)]);
        struct stat st {};
        // A rename would silently overwrite a file of this name, so taken names are skipped before
        // either way is tried.
        if (fs.Lstat(Enc(name).constData(), &st) == 0) continue;
        moved = false;
        if (fs.Link(Enc(target).constData(), Enc(name).constData()) == 0) return name;
        // The name was taken after the check above, so another is drawn.
        if (errno == EEXIST) continue;
        // These errors mean that no hard link can be made here, which the move below gets round.
        // Any other error gives up with the target untouched.
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
            return QString();
        moved = true;
        if (fs.Rename(Enc(target).constData(), Enc(name).constData()) == 0) return name;
        return QString();
    }
    return QString();
}

} // namespace

bool SafeSave::SyncFolder(QString& err) { return SyncFolderOf(CurrentSaveFileSystem(), m_target, err); }

bool SafeSaveSet::Begin(const QStringList& paths, QString& err) {
    Abort();
    for (const QString& path : paths) {
        auto member = std::make_unique<SafeSave>();
        if (!member->Begin(path, err)) {
            Abort();
            return false;
        }
        m_members.push_back(std::move(member));
    }
    return true;
}

// Destroying the members runs their own Abort, which removes the temporary files not yet
// published.
void SafeSaveSet::Abort() { m_members.clear(); }

bool SafeSaveSet::Commit(QString& err, const QStringList& stale) {
    SaveFileSystem& fs = CurrentSaveFileSystem();
    for (auto& m : m_members)
        if (!m->Prepare(err)) {
            Abort();
            return false;
        }
    struct Kept {
        QString name; // empty: the target did not exist
        bool moved = false;
    };
    // Runs parallel to m_members, so the members must not be cleared before restore has run.
    std::vector<Kept> kept(m_members.size());
    // A moved file's second name is the only copy of the old content, so it is left on the disk if
    // it could not be put back.
    auto dropKept = [&] {
        for (const Kept& k : kept)
            if (!k.name.isEmpty() && !k.moved) fs.Unlink(Enc(k.name).constData());
    };
    // Puts the old files back under their names; the members from `published` on are not in place.
    auto restore = [&](size_t published) {
        // For example, with three members and a failure at the third, restore(2) renames the
        // first's old file over its new one and deletes the second if it had no old file. The
        // third's link is only dropped, or renamed back if the file had been moved.
        for (size_t i = 0; i < kept.size(); ++i) {
            const QByteArray target = Enc(m_members[i]->m_target);
            if (!kept[i].name.isEmpty()) {
                // A second link to a target still in place is only dropped (a rename between two
                // names of one file does nothing).
                if ((kept[i].moved || i < published) &&
                    fs.Rename(Enc(kept[i].name).constData(), target.constData()) == 0)
                    kept[i].name.clear();
            } else if (i < published) {
                fs.Unlink(target.constData());
            }
        }
        dropKept();
    };
    for (size_t i = 0; i < m_members.size(); ++i) {
        if (!m_members[i]->m_bExists) continue;
        kept[i].name = KeepAside(fs, m_members[i]->m_target, kept[i].moved);
        if (kept[i].name.isEmpty()) {
            // Nothing is published yet, so only files that were moved need to go back.
            restore(0);
            Abort();
            err = QStringLiteral("The old files cannot be kept while they are replaced.");
            return false;
        }
    }
    for (size_t i = 0; i < m_members.size(); ++i)
        if (!m_members[i]->Publish(err)) {
            restore(i);
            for (auto& m : m_members) SyncFolderOf(fs, m->m_target, err);
            Abort();
            // Set last, because syncing the folders may have written its own message to err.
            err = QStringLiteral("The files cannot be replaced; the old ones are kept.");
            return false;
        }
    // All new files are in place, so there is no going back from here: the old ones are deleted,
    // moved ones included.
    for (Kept& k : kept)
        if (!k.name.isEmpty()) fs.Unlink(Enc(k.name).constData());
    for (const QString& s : stale) {
        struct stat st {};
        // Lstat looks at the name itself, so a link is removed and not the file it points to.
        // Folders are left alone.
        if (fs.Lstat(Enc(s).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) fs.Unlink(Enc(s).constData());
    }
    bool ok = true;
    QStringList synced;
    for (auto& m : m_members) {
        const QString folder = FolderOf(m->m_target);
        if (synced.contains(folder)) continue;
        synced << folder;
        // The sync stands before "&& ok" so that the remaining folders are still synced after one
        // has failed.
        ok = SyncFolderOf(fs, m->m_target, err) && ok;
    }
    for (const QString& s : stale) {
        const QString folder = FolderOf(QFileInfo(s).absoluteFilePath());
        if (synced.contains(folder)) continue;
        synced << folder;
        // The "/x" is only there for SyncFolderOf to cut off again; no such file is used.
        ok = SyncFolderOf(fs, folder + QStringLiteral("/x"), err) && ok;
    }
    Abort();
    return ok;
}

bool SaveFileSafely(const QString& path, const std::function<bool(SafeSave&, QString& err)>& write, QString& err) {
    SafeSave save;
    if (!save.Begin(path, err)) return false;
    // The writer must fill the existing temporary file and not put another in its place, or
    // Prepare refuses it. If it returns false, the target has not been touched.
    if (!write(save, err)) {
        if (err.isEmpty()) err = QStringLiteral("The file cannot be written.");
        save.Abort();
        return false;
    }
    return save.Commit(err);
}

} // namespace plx
