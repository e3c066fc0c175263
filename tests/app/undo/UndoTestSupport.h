// Shared helpers of the undo tests: a private temporary folder, a file system whose free space
// and block reservations can be made to fail, and a message box that records what it shows.
#pragma once

#include "document/CTessaronDoc.h"
#include "undo/CUndoFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

// The document that handlers get where the tests' handlers never use it.
inline CTessaronDoc* HandlerDoc() {
    static CTessaronDoc doc;
    return &doc;
}

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/tessaron-undo-XXXXXX";
        char* p = ::mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
};

struct FakeFs : CUndoFileSystem {
    std::deque<uint64_t> freeSeq; // answers of FreeBytes in turn; then `free`
    uint64_t free = UINT64_MAX;
    int failReserves = 0; // this many reservations fail with ENOSPC
    int reserveCalls = 0;
    uint64_t FreeBytes(const std::string&) override {
        if (!freeSeq.empty()) {
            uint64_t v = freeSeq.front();
            freeSeq.pop_front();
            return v;
        }
        return free;
    }
    int openErrno = 0;              // when set, creating a file fails with this error
    bool folderOverride = false;    // when set, the folder is reported with these owner and mode
    uid_t folderUid = 0;
    mode_t folderMode = 0;
    int OpenFile(const std::string& path, int flags, mode_t mode) override {
        if (openErrno) {
            errno = openErrno;
            return -1;
        }
        return CUndoFileSystem::OpenFile(path, flags, mode);
    }
    int StatFolder(const std::string& folder, struct stat& st) override {
        int rc = CUndoFileSystem::StatFolder(folder, st);
        if (rc == 0 && folderOverride) {
            st.st_uid = folderUid;
            st.st_mode = S_IFDIR | folderMode;
        }
        return rc;
    }
    int Reserve(int fd, uint64_t off, uint64_t len) override {
        ++reserveCalls;
        if (failReserves > 0) {
            --failReserves;
            return ENOSPC;
        }
        return CUndoFileSystem::Reserve(fd, off, len);
    }
};

struct MessageLog {
    std::vector<int> shown;
    std::deque<bool> answers; // OK = true; Cancel once they run out
    bool operator()(int id) {
        shown.push_back(id);
        if (answers.empty())
            return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

inline long long FileSizeOnDisk(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

inline bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    uint32_t x = seed * 2654435761u + 1u;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}
