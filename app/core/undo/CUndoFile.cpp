#include "undo/CUndoFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

uint64_t CUndoFileSystem::FreeBytes(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) {
        // Unknown: let the creation of the file report the problem instead of asking about space.
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

int CUndoFileSystem::Reserve(int fd, uint64_t offset, uint64_t length) {
    int rc;
    do {
        rc = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (rc == EINTR);
    return rc;
}

int CUndoFileSystem::OpenFile(const std::string& path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags, mode);
}

int CUndoFileSystem::StatFolder(const std::string& folder, struct stat& st) {
    return ::stat(folder.empty() ? "." : folder.c_str(), &st);
}

uid_t CUndoFileSystem::User() {
    return ::geteuid();
}

CUndoFileSystem& CUndoFileSystem::Default() {
    static CUndoFileSystem fs;
    return fs;
}

namespace {
uint32_t PageSize() {
    long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<uint32_t>(p) : 4096u;
}
} // namespace

CUndoFile::CUndoFile() : CUndoFile(Config{}) {}

CUndoFile::CUndoFile(const Config& config) : m_config(config), m_fs(&CUndoFileSystem::Default()) {
    m_nGranularity = PageSize();
    // The window must be a whole number of mapping units so that a following window starts on
    // a unit boundary; a new file holds at least one window, and a growth adds at least one
    // window so that a window placed at the write position always lies inside the file.
    uint64_t ws = std::max<uint64_t>(m_config.windowSize, m_nGranularity);
    ws = (ws + m_nGranularity - 1) / m_nGranularity * m_nGranularity;
    m_config.windowSize = static_cast<uint32_t>(std::min<uint64_t>(ws, 0x80000000u));
    m_config.capacity = std::max(m_config.capacity, m_config.windowSize);
    m_config.growth = std::max(m_config.growth, m_config.windowSize);
    if (m_config.maxSize > 0xFFFFFFFFu)
        m_config.maxSize = 0xFFFFFFFFu;
    ResetFresh();
}

CUndoFile::~CUndoFile() {
    Close();
}

void CUndoFile::ResetFresh() {
    m_bReadMovesWrite = false;
    m_bEnabled = true;
    m_bWritable = true;
    m_nCapacity = m_config.capacity;
    m_nGrowth = m_config.growth;
    m_nReadPos = 0;
    m_nWritePos = 0;
    m_nWrittenEnd = 0;
    m_nReadLimit = 0;
    m_bReadLimit = false;
    m_nWindowOffset = 0;
    m_nWindowSize = m_config.windowSize;
    m_nMapCount = 0;
}

bool CUndoFile::Ask(int stringId) {
    if (!m_message)
        return false;
    ++m_nInMessage;
    bool ok = m_message(stringId);
    --m_nInMessage;
    return ok;
}

std::string CUndoFile::Folder() const {
    size_t slash = m_strPath.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return m_strPath.substr(0, slash);
}

bool CUndoFile::WaitForRoom(uint64_t needed) {
    while (m_fs->FreeBytes(Folder()) <= needed) {
        m_bWritable = false;
        if (!Ask(kMsgDiskFull))
            return false;
    }
    return true;
}

int CUndoFile::ReserveWithRoom(uint64_t offset, uint64_t length) {
    for (;;) {
        int rc = m_fs->Reserve(m_fd, offset, length);
        if (rc == 0)
            return 1;
        if (rc != ENOSPC && rc != EDQUOT)
            return -1;
        m_bWritable = false;
        if (!Ask(kMsgDiskFull))
            return 0;
    }
}

void CUndoFile::UnmapWindow() {
    if (m_pWindow) {
        ::munmap(m_pWindow, m_nWindowSize);
        m_pWindow = nullptr;
    }
}

bool CUndoFile::PlaceWindow(uint32_t pos) {
    UnmapWindow();
    uint32_t offset = pos / m_nGranularity * m_nGranularity;
    void* p = ::mmap(nullptr, m_nWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd,
                     static_cast<off_t>(offset));
    if (p == MAP_FAILED)
        return false;
    m_pWindow = static_cast<unsigned char*>(p);
    m_nWindowOffset = offset;
    ++m_nMapCount;
    return true;
}

// Large copies into the window would take one write fault per page; asking the kernel to make
// the pages writable in one call is much cheaper. Only a hint: failure changes nothing.
void CUndoFile::PrefaultForWrite(uint32_t pos, uint32_t n) {
#ifdef MADV_POPULATE_WRITE
    if (n < 8 * m_nGranularity)
        return;
    const uint32_t first = (pos - m_nWindowOffset) / m_nGranularity * m_nGranularity;
    const uint32_t end = pos - m_nWindowOffset + n;
    ::madvise(m_pWindow + first, end - first, MADV_POPULATE_WRITE);
#else
    (void)pos;
    (void)n;
#endif
}

bool CUndoFile::FolderIsSafe(const struct stat& st, uid_t user) {
    return S_ISDIR(st.st_mode) &&
           (st.st_uid == user || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

bool CUndoFile::Open(const std::string& path, CUndoFileOwner* owner) {
    return OpenFile(path, owner, nullptr);
}

bool CUndoFile::OpenNumbered(const std::string& folder, int& number, CUndoFileOwner* owner) {
    // Names are taken only by files left behind or planted; a bounded search gives up on a
    // folder that is full of them.
    for (int tries = 0; tries < 1000 && number >= 0; ++tries, ++number) {
        bool taken = false;
        if (OpenFile(folder + "UndoDoc" + std::to_string(number) + ".lumeritund", owner, &taken))
            return true;
        if (!taken)
            return false;
    }
    Tell(kMsgCreateFailed);
    m_bEnabled = false;
    return false;
}

bool CUndoFile::OpenFile(const std::string& path, CUndoFileOwner* owner, bool* nameTaken) {
    if (m_fd >= 0)
        Close();
    ResetFresh();
    m_pOwner = owner;
    m_strPath = path;

    // Room for the whole first size of the file, asked about until there is or the user gives up.
    if (m_fs->FreeBytes(Folder()) <= m_nCapacity) {
        m_bEnabled = false;
        if (!WaitForRoom(m_nCapacity)) {
            m_bEnabled = false;
            m_bWritable = false;
            Tell(kMsgNoUndoAtOpen);
            m_strPath.clear();
            return false;
        }
    }
    m_bEnabled = true;
    m_bWritable = true;

    // Another user who can replace names in the folder could read or change the records.
    struct stat dir {};
    if (m_fs->StatFolder(Folder(), dir) == 0 && !FolderIsSafe(dir, m_fs->User())) {
        Tell(kMsgNoUndoAtOpen);
        m_bEnabled = false;
        m_bWritable = false;
        m_strPath.clear();
        return false;
    }
    // Always a new file: a name someone else made first is never opened.
    m_fd = m_fs->OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        const bool taken = errno == EEXIST;
        m_bEnabled = false;
        m_strPath.clear();
        if (taken && nameTaken)
            *nameTaken = true;
        else
            Tell(kMsgCreateFailed);
        return false;
    }
    auto giveUp = [this] {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_strPath.c_str());
        m_strPath.clear();
    };
    int r = ReserveWithRoom(0, m_nCapacity);
    if (r == 0) {
        m_bEnabled = false;
        m_bWritable = false;
        Tell(kMsgNoUndoAtOpen);
        giveUp();
        return false;
    }
    if (r < 0) {
        Tell(kMsgCreateFailed);
        m_bEnabled = false;
        giveUp();
        return false;
    }
    m_bWritable = true;
    if (!PlaceWindow(0)) {
        Tell(kMsgMappingFailed);
        m_bEnabled = false;
        giveUp();
        return false;
    }
    return true;
}

bool CUndoFile::Close() {
    UnmapWindow();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_strPath.empty()) {
        ::unlink(m_strPath.c_str());
        m_strPath.clear();
    }
    return true;
}

bool CUndoFile::Write(const void* buffer, uint32_t n) {
    if (!m_bEnabled || !m_bWritable || m_fd < 0)
        return false;
    if (n == 0)
        return true;
    if (!buffer)
        return false;

    const uint64_t end = static_cast<uint64_t>(m_nWritePos) + n;
    if (end > m_nCapacity || static_cast<uint64_t>(m_nWritePos) + m_nWindowSize > m_nCapacity) {
        const uint64_t newSize = end + m_nGrowth;
        if (newSize >= m_config.maxSize) {
            Tell(kMsgFileFull);
            m_bWritable = false;
            if (m_pOwner)
                m_pOwner->DropLastStep();
            return false;
        }
        const uint64_t more = newSize - m_nCapacity;
        if (!WaitForRoom(more)) {
            Tell(kMsgReleaseHistory);
            if (m_pOwner)
                m_pOwner->DropLastStep();
            return false;
        }
        m_bWritable = true;
        int r = ReserveWithRoom(m_nCapacity, more);
        if (r == 0) {
            Tell(kMsgReleaseHistory);
            if (m_pOwner)
                m_pOwner->DropLastStep();
            return false;
        }
        if (r < 0) {
            Tell(kMsgCreateFailed);
            m_bEnabled = false;
            return false;
        }
        m_bWritable = true;
        UnmapWindow();
        m_nCapacity = static_cast<uint32_t>(newSize);
        if (!PlaceWindow(m_nWritePos)) {
            Tell(kMsgMappingFailed);
            m_bEnabled = false;
            return false;
        }
    }

    const unsigned char* src = static_cast<const unsigned char*>(buffer);
    uint32_t left = n;
    while (left > 0) {
        const uint32_t pos = m_nWritePos;
        uint32_t piece = 0;
        if (!MapPiece(pos, left, piece))
            return false;
        PrefaultForWrite(pos, piece);
        std::memcpy(m_pWindow + (pos - m_nWindowOffset), src, piece);
        src += piece;
        left -= piece;
        m_nWritePos = pos + piece;
        m_nWrittenEnd = std::max(m_nWrittenEnd, m_nWritePos);
    }
    return true;
}

bool CUndoFile::MapPiece(uint32_t pos, uint32_t left, uint32_t& piece) {
    // The window holding pos, mapped when needed; piece = the bytes of `left` that lie in it.
    if (!m_pWindow || pos < m_nWindowOffset || pos - m_nWindowOffset >= m_nWindowSize) {
        if (!PlaceWindow(pos)) {
            Tell(kMsgMappingFailed);
            m_bEnabled = false;
            return false;
        }
    }
    piece = static_cast<uint32_t>(std::min<uint64_t>(left, static_cast<uint64_t>(m_nWindowOffset) + m_nWindowSize - pos));
    return true;
}

uint32_t CUndoFile::ReadableEnd() const {
    return m_bReadLimit ? std::min(m_nReadLimit, m_nWrittenEnd) : m_nWrittenEnd;
}

bool CUndoFile::Read(void* buffer, uint32_t n) {
    if (!m_bEnabled || m_fd < 0)
        return false;
    if (n == 0)
        return true;
    if (!buffer)
        return false;
    // Only bytes that were written can be read: a damaged record ends in a failed read instead
    // of a read of stale or unreserved parts of the file.
    if (static_cast<uint64_t>(m_nReadPos) + n > ReadableEnd())
        return false;

    unsigned char* dst = static_cast<unsigned char*>(buffer);
    uint32_t left = n;
    while (left > 0) {
        const uint32_t pos = m_nReadPos;
        uint32_t piece = 0;
        if (!MapPiece(pos, left, piece))
            return false;
        std::memcpy(dst, m_pWindow + (pos - m_nWindowOffset), piece);
        dst += piece;
        left -= piece;
        m_nReadPos = pos + piece;
        if (m_bReadMovesWrite)
            m_nWritePos += piece;
    }
    return true;
}

bool CUndoFile::Seek(uint32_t offset) {
    m_nReadPos = offset;
    m_nWritePos = offset;
    return true;
}
