/*
 * Serialises the fields of an undo step into a growing byte buffer and reads them back from the
 * undo file. Wider values are built on the 4-byte writer and reader, and everything ends in
 * PutBytes or Bytes, where the bounds are checked. Each side keeps a sticky flag, so callers can
 * chain calls and test the result once at the end.
 */
#include "undo/CUndoStepRecord.h"

#include "undo/CUndoFile.h"

#include <cstring>
#include <new>

void CUndoStepRecord::PutU32(uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    PutBytes(b, 4);
}

void CUndoStepRecord::PutF64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutU32(static_cast<uint32_t>(bits));
    PutU32(static_cast<uint32_t>(bits >> 32));
}

void CUndoStepRecord::PutBytes(const void* data, size_t n) {
    if (!m_bOk || n == 0)
        return;
    // The subtraction cannot wrap because this same check keeps the buffer within UINT32_MAX
    // bytes, so a record's size fits in 32 bits.
    if (!data || n > UINT32_MAX - m_bytes.size()) {
        m_bOk = false;
        return;
    }
    try {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
    } catch (const std::bad_alloc&) {
        m_bOk = false;
    }
}

void CUndoStepRecord::PutText16(const std::u16string& text) {
    if (text.size() > UINT32_MAX / 2) {
        m_bOk = false;
        return;
    }
    PutU32(static_cast<uint32_t>(text.size()));
    for (char16_t c : text) {
        unsigned char b[2] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8)};
        PutBytes(b, 2);
    }
}

uint32_t CUndoStepReader::Remaining() const {
    uint32_t end = m_file.ReadableEnd();
    uint32_t pos = m_file.GetReadPos();
    // A position at or past the end gives 0 instead of wrapping to a huge count.
    return end > pos ? end - pos : 0;
}

bool CUndoStepReader::Bytes(void* out, size_t n) {
    if (!m_bOk)
        return false;
    if (n > Remaining() || !m_file.Read(out, static_cast<uint32_t>(n))) {
        m_bOk = false;
        return false;
    }
    return true;
}

bool CUndoStepReader::U32(uint32_t& v) {
    unsigned char b[4];
    if (!Bytes(b, 4))
        return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool CUndoStepReader::I32(int32_t& v) {
    uint32_t u;
    if (!U32(u))
        return false;
    v = static_cast<int32_t>(u);
    return true;
}

bool CUndoStepReader::F64(double& v) {
    uint32_t lo, hi;
    if (!U32(lo) || !U32(hi))
        return false;
    uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
    std::memcpy(&v, &bits, 8);
    return true;
}

bool CUndoStepReader::Skip(size_t n) {
    if (!m_bOk)
        return false;
    // Checked for the whole length first, so a skip that is too long fails before the read
    // position moves.
    if (n > Remaining()) {
        m_bOk = false;
        return false;
    }
    unsigned char buf[4096];
    while (n > 0) {
        // Skipping 10000 bytes reads pieces of 4096, 4096 and 1808.
        size_t piece = n < sizeof buf ? n : sizeof buf;
        if (!Bytes(buf, piece))
            return false;
        n -= piece;
    }
    return true;
}

bool CUndoStepReader::Count(uint32_t& n, size_t entrySize) {
    if (!U32(n))
        return false;
    // Dividing avoids the overflow that n * entrySize could cause. With 10 bytes left and 4-byte
    // entries, 10 / 4 = 2, so a count of 3 is refused.
    if (entrySize != 0 && n > Remaining() / entrySize) {
        m_bOk = false;
        return false;
    }
    return true;
}

bool CUndoStepReader::Text16(std::u16string& text, uint32_t maxChars) {
    uint32_t n;
    if (!Count(n, 2))
        return false;
    if (n > maxChars) {
        m_bOk = false;
        return false;
    }
    std::u16string s;
    try {
        s.resize(n);
    } catch (const std::bad_alloc&) {
        m_bOk = false;
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char b[2];
        if (!Bytes(b, 2))
            return false;
        s[i] = static_cast<char16_t>(b[0] | (b[1] << 8));
    }
    // Assigned only after every unit was read, so a failure leaves the caller's text unchanged.
    text = std::move(s);
    return true;
}
