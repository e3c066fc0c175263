// Abandoning a drawing that runs on a worker thread. The thread that draws installs its owner's
// flag for as long as it draws (Scope); once the owner sets the flag, the drawing loops stop at
// their next shape or layer, leaving the device half drawn (the owner throws it away). A thread
// without a flag never stops.
#pragma once

#include <atomic>

namespace PlxDrawCancel {

inline thread_local const std::atomic<bool>* t_flag = nullptr;

// True when the drawing on this thread should stop now.
inline bool Requested() {
    const std::atomic<bool>* f = t_flag;
    return f && f->load(std::memory_order_relaxed);
}

// Installs a flag for this thread while it lives.
class Scope {
public:
    explicit Scope(const std::atomic<bool>* flag) : m_old(t_flag) { t_flag = flag; }
    ~Scope() { t_flag = m_old; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const std::atomic<bool>* m_old;
};

} // namespace PlxDrawCancel
