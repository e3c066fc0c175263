// Byte buffers handed back for reuse. A large buffer allocated afresh has its pages cleared by
// the system one by one as they are first written, which costs more than the work done in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class CRecycledBuffers {
public:
    // Keeps at most `keep` buffers handed back.
    explicit CRecycledBuffers(size_t keep = SIZE_MAX) : m_keep(keep) {}

    // A buffer of n bytes (a kept one when there is any; its contents are left as they were).
    std::vector<uint8_t> Take(size_t n) {
        std::vector<uint8_t> b;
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
    void Give(std::vector<uint8_t>&& b) {
        if (b.empty()) return;
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_free.size() < m_keep) m_free.push_back(std::move(b));
    }

private:
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_free;
    const size_t m_keep;
};
