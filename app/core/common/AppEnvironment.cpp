/*
 * Supplies the process-wide language index, the user profile and the per-user folders, and clears
 * files left by earlier runs. The folder functions build on one another: the cache folders go
 * through EnsurePrivateFolder, which ends in IsUsableFolder, and RuntimeFolder falls back to the
 * temporary folder. Failure is reported as an empty path, so callers must test for that before
 * adding a file name.
 */
#include "common/AppEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int g_nLanguage = 1;

namespace appenv {

std::unique_ptr<QSettings> OpenProfile() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(kProfileOrganisation),
                                       QString::fromLatin1(kProfileApplication));
}

int LanguageFromName(const QString& name) {
    if (name == QLatin1String("Chinese"))
        return 0;
    if (name == QLatin1String("English"))
        return 1;
    if (name == QLatin1String("French"))
        return 2;
    if (name == QLatin1String("German"))
        return 3;
    return 1;
}

int ReadLanguage(QSettings& profile) {
    const QVariant v = profile.value(QString::fromLatin1(kLanguageKey));
    if (!v.isValid())
        return 1;
    return LanguageFromName(v.toString());
}

QString WithSlash(const QString& folder) {
    // An empty path stays empty; adding a slash would turn "no folder" into the root folder.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

QString ProgramFolder() {
    return WithSlash(QCoreApplication::applicationDirPath());
}

bool IsUsableFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QFileInfo fi(folder);
    if (!fi.isDir())
        return false;
    const QByteArray native = QFile::encodeName(fi.absoluteFilePath());
    // Creating or removing entries in a folder needs both write and search permission, so both are
    // asked for.
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

bool EnsurePrivateFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    // The path is made absolute and cleaned first because the loop below rebuilds it from the
    // root, one part at a time.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // Create missing parents one by one so that every folder made here is private.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // EEXIST is accepted for each part, and folders that already exist keep their rights. It
        // also occurs when the name belongs to a plain file; the final IsUsableFolder call rejects
        // that.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return IsUsableFolder(clean);
}

namespace {
QString CacheBase() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String("/.cache");
    return base + QLatin1String("/Tessaron/");
}
} // namespace

QString PrivateTempFolder() {
    const QString folder = CacheBase() + QLatin1String("tmp/");
    if (!EnsurePrivateFolder(folder))
        return {};
    // The folder may exist from before with looser rights: keep it private.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

QString DefaultUndoFolder() {
    const QString folder = CacheBase() + QLatin1String("undo/");
    return EnsurePrivateFolder(folder) ? folder : QString();
}

QString RuntimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty() && IsUsableFolder(folder))
        return WithSlash(folder);
    // Used when the system offers no runtime folder or it cannot be written. The result is still
    // empty if the private folder cannot be made either.
    folder = PrivateTempFolder();
    return folder;
}

// Checks each candidate through an open descriptor, so the type, owner and lock are tested on the
// same file. Anything that fails a test is skipped without stopping the loop.
int RemoveLeftoverFiles(const QString& folder) {
    if (!IsUsableFolder(folder))
        return 0;
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!name.contains(QLatin1String(kTempFileTag)) && !name.contains(QLatin1String(kUndoFileTag)))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        // Open without following links and without blocking; a file another process holds under
        // an exclusive lock stays.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Only this user's own regular files.
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        // The lock is tried only on files that passed the ownership test, and LOCK_NB makes a held
        // file fail at once instead of waiting.
        const bool free = regular && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The name is removed while the lock is still held; the descriptor is closed afterwards in
        // either case.
        if (free && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd); // releases the lock
    }
    return removed;
}

} // namespace appenv
