// Byte buffers handed back for reuse. A large buffer allocated afresh has its pages cleared by
// the system one by one as they are first written, which costs more than the work done in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// An allocator whose resize leaves new bytes as they come (no clearing): for buffers that are
// written whole before they are read.
template <class T>
struct UninitAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using ByteBuffer = std::vector<uint8_t, UninitAllocator<uint8_t>>;

class CRecycledBuffers {
public:
    // Keeps at most `keep` buffers handed back.
    explicit CRecycledBuffers(size_t keep = SIZE_MAX) : m_keep(keep) {}

    // A buffer of n bytes (a kept one when there is any; its contents are left as they were).
    ByteBuffer Take(size_t n) {
        ByteBuffer b;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_free.empty()) {
                b = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        b.resize(n);
        return b;
    }
    void Give(ByteBuffer&& b) {
        if (b.empty()) return;
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_free.size() < m_keep) m_free.push_back(std::move(b));
    }

private:
    std::mutex m_lock;
    std::vector<ByteBuffer> m_free;
    const size_t m_keep;
};
