// The document's undo file: one temporary file per document holding the undo records of its
// steps end to end, written and read through a memory-mapped window of the file.
//
// The file has no header and no framing; a record is found only through the position kept in
// its step. Its blocks are reserved on disk (posix_fallocate) before they are mapped, so a full
// disk shows up as a failed reservation and the program's "disk full" path, never as SIGBUS when
// a page of the mapping is first touched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Told by the undo file when a record cannot be stored because the file cannot grow: the
// owner then drops the step whose record it was.
class CUndoFileOwner {
public:
    virtual ~CUndoFileOwner() = default;
    virtual void DropLastStep() = 0;
};

// What the undo file asks of the system. Tests replace it to simulate a full disk.
class CUndoFileSystem {
public:
    virtual ~CUndoFileSystem() = default;
    // Bytes available to this user on the file system that holds the folder (UTF-8 path).
    virtual uint64_t FreeBytes(const std::string& folder);
    // Reserves [offset, offset + length) of the open file, extending it; 0 or an errno value.
    virtual int Reserve(int fd, uint64_t offset, uint64_t length);
    // open(2): a descriptor, or -1 with errno set.
    virtual int OpenFile(const std::string& path, int flags, mode_t mode);
    // stat(2) of a folder: 0 or -1.
    virtual int StatFolder(const std::string& folder, struct stat& st);
    // The user the program runs as (owner of the files it makes).
    virtual uid_t User();
    // The default instance (statvfs and posix_fallocate).
    static CUndoFileSystem& Default();
};

class CUndoFile {
public:
    // Message ids of the undo file's messages (UI string table).
    enum : int {
        kMsgDiskFull = 379, // question: OK checks again, Cancel gives up
        kMsgNoUndoAtOpen = 380,
        kMsgCreateFailed = 381,
        kMsgMappingFailed = 382,
        kMsgFileFull = 383,
        kMsgReleaseHistory = 384,
    };

    // Sizes of a fresh file. Tests use small values; the program uses the defaults.
    struct Config {
        uint32_t capacity = 0x3200000;  // 50 MiB: the size of a new file
        uint32_t growth = 0x1900000;    // 25 MiB: added beyond the needed size when it grows
        uint32_t windowSize = 0x200000; // 2 MiB: the mapped window
        uint64_t maxSize = 0xFFFFFFFFu; // a growth to this size or more means "file full"
    };

    // Shows a message by string id and returns true for OK, false for Cancel.
    using MessageFn = std::function<bool(int stringId)>;

    CUndoFile();
    explicit CUndoFile(const Config& config);
    virtual ~CUndoFile();
    CUndoFile(const CUndoFile&) = delete;
    CUndoFile& operator=(const CUndoFile&) = delete;

    void SetMessageHandler(MessageFn fn) { m_message = std::move(fn); }
    void SetFileSystem(CUndoFileSystem* fs) { m_fs = fs ? fs : &CUndoFileSystem::Default(); }

    // Creates the file at the path (UTF-8) and maps its first window. Every open starts from
    // the configured sizes with both positions at 0. The file is made new (never an existing
    // name, never through a link), mode 0600, and only in a folder where no one else can
    // replace it: one owned by the user, or writable by nobody but its owner, or sticky. A
    // folder that fails is refused with kMsgNoUndoAtOpen, one that takes no file with
    // kMsgCreateFailed.
    bool Open(const std::string& path, CUndoFileOwner* owner);
    // Opens "UndoDoc<number>.lumeritund" in the folder (which ends with '/' or is empty for the
    // current folder); a name already taken (by a file or a link someone left or planted) is
    // passed over for the next number. On success `number` is the number used.
    bool OpenNumbered(const std::string& folder, int& number, CUndoFileOwner* owner);
    // Whether files made in the folder are safe from other users (see Open).
    static bool FolderIsSafe(const struct stat& st, uid_t user);
    // Unmaps the window, closes the file and deletes it. Always true.
    bool Close();

    // Appends n bytes at the write position; false when the file is disabled or not writable
    // (nothing is written) or when it cannot take the bytes.
    bool Write(const void* buffer, uint32_t n);
    // Copies n bytes from the read position; false, with nothing copied, when the file is
    // disabled or the bytes lie beyond what was written (or beyond the current read limit).
    bool Read(void* buffer, uint32_t n);
    // Sets both positions; maps nothing. Always true.
    bool Seek(uint32_t offset);
    uint32_t GetWritePos() const { return m_nWritePos; }
    void SetWritePos(uint32_t pos) { m_nWritePos = pos; }
    uint32_t GetReadPos() const { return m_nReadPos; }

    // Reads stop at this offset until the limit is cleared (a handler reads only its own record).
    void SetReadLimit(uint32_t end) {
        m_nReadLimit = end;
        m_bReadLimit = true;
    }
    void ClearReadLimit() { m_bReadLimit = false; }
    // The offset up to which reads are allowed now.
    uint32_t ReadableEnd() const;
    // End of the bytes written since the file was opened.
    uint32_t WrittenEnd() const { return m_nWrittenEnd; }

    bool IsOpen() const { return m_fd >= 0; }
    uint32_t Capacity() const { return m_nCapacity; }
    uint32_t WindowOffset() const { return m_nWindowOffset; }
    uint32_t WindowSize() const { return m_nWindowSize; }
    bool WindowMapped() const { return m_pWindow != nullptr; }
    uint32_t Granularity() const { return m_nGranularity; }
    const std::string& Path() const { return m_strPath; }
    // Number of times a window was mapped since the file was opened.
    uint64_t WindowMapCount() const { return m_nMapCount; }
    // True while one of the file's messages is shown (editing must not re-enter then).
    bool InMessage() const { return m_nInMessage > 0; }

    // Flags read and set directly by the document.
    bool m_bReadMovesWrite = false;
    bool m_bEnabled = true;
    bool m_bWritable = true;

private:
    // Open; when nameTaken is given, an existing name only sets it (no message).
    bool OpenFile(const std::string& path, CUndoFileOwner* owner, bool* nameTaken);
    bool PlaceWindow(uint32_t pos);
    bool MapPiece(uint32_t pos, uint32_t left, uint32_t& piece);
    void UnmapWindow();
    void PrefaultForWrite(uint32_t pos, uint32_t n);
    bool Ask(int stringId);
    void Tell(int stringId) { (void)Ask(stringId); }
    std::string Folder() const;
    // Waits for room through the disk-full question; false when answered Cancel.
    bool WaitForRoom(uint64_t needed);
    // Reserves [offset, offset + length); 1 done, 0 given up after a full disk, -1 other error.
    int ReserveWithRoom(uint64_t offset, uint64_t length);
    void ResetFresh();

    Config m_config;
    CUndoFileSystem* m_fs;
    MessageFn m_message;
    CUndoFileOwner* m_pOwner = nullptr;
    int m_fd = -1;
    uint32_t m_nCapacity = 0;
    uint32_t m_nGrowth = 0;
    uint32_t m_nReadPos = 0;
    uint32_t m_nWritePos = 0;
    uint32_t m_nWrittenEnd = 0;
    uint32_t m_nReadLimit = 0;
    bool m_bReadLimit = false;
    uint32_t m_nWindowOffset = 0;
    uint32_t m_nWindowSize = 0;
    unsigned char* m_pWindow = nullptr;
    std::string m_strPath;
    uint32_t m_nGranularity = 4096;
    uint64_t m_nMapCount = 0;
    int m_nInMessage = 0;
};
