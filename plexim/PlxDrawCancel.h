// Abandoning a drawing that runs on a worker thread. The thread that draws installs its owner's
// flag for as long as it draws (Scope); once the owner sets the flag, the drawing loops stop at
// their next shape or layer (a raster picture at its next band of rows), leaving the device half
// drawn (the owner throws it away). A thread without a flag never stops.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace PlxDrawCancel {

inline thread_local const std::atomic<bool>* t_flag = nullptr;
// Set by the owner once it waits for the drawing to end (a held checkpoint lets it through).
inline thread_local const std::atomic<bool>* t_awaited = nullptr;

// True when the drawing on this thread should stop now.
inline bool Requested() {
    const std::atomic<bool>* f = t_flag;
    return f && f->load(std::memory_order_relaxed);
}

// Test hook (set only through PlxDrawCancelTestHook.h): while `hold` is on, a drawing with a
// flag waits at a checkpoint once `pass` more went by; `held` counts the waits begun.
namespace testhook {
inline std::atomic<bool> hold{false};
inline std::atomic<int> pass{0};
inline std::atomic<int> held{0};
// While `holdRead` is on, a drawing with a flag waits inside its next read of pixels (the
// store held); `heldRead` counts the waits begun.
inline std::atomic<bool> holdRead{false};
inline std::atomic<int> heldRead{0};
inline std::atomic<int> inRead{0}; // the drawings waiting inside a read now
} // namespace testhook

// Between two parts of a long drawing (a band of raster rows): true when the drawing on this
// thread should stop now.
inline bool Checkpoint() {
    if (!t_flag) return false;
    if (testhook::hold.load() && !Requested() && testhook::pass.fetch_sub(1) <= 0) {
        ++testhook::held;
        while (testhook::hold.load() && !Requested() && !(t_awaited && t_awaited->load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Requested();
}

// Inside a read of pixels that holds the store: only the test hook waits here.
inline void InsideRead() {
    if (!t_flag || !testhook::holdRead.load()) return;
    ++testhook::heldRead;
    ++testhook::inRead;
    while (testhook::holdRead.load() && !Requested() && !(t_awaited && t_awaited->load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --testhook::inRead;
}

// Installs a flag (and the owner's wait for the end) for this thread while it lives.
class Scope {
public:
    explicit Scope(const std::atomic<bool>* flag, const std::atomic<bool>* awaited = nullptr)
        : m_old(t_flag), m_oldAwaited(t_awaited) {
        t_flag = flag;
        t_awaited = awaited;
    }
    ~Scope() {
        t_flag = m_old;
        t_awaited = m_oldAwaited;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const std::atomic<bool>* m_old;
    const std::atomic<bool>* m_oldAwaited;
};

} // namespace PlxDrawCancel
