// Little-endian byte writer and bounds-checked reader for the model's own binary formats.
// The reader never reads past its buffer: every Get reports failure instead, and once a read
// has failed the reader stays failed so that a parser can check once at the end.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class PlxByteWriter {
public:
    void U8(uint8_t v) { m_buf.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F64(double v) { U64(std::bit_cast<uint64_t>(v)); }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_buf.insert(m_buf.end(), b, b + n);
    }
    // UTF-16 text: u32 count of code units, then the units.
    void Text16(const std::u16string& s) {
        U32(static_cast<uint32_t>(s.size()));
        for (char16_t c : s) U16(static_cast<uint16_t>(c));
    }
    // Overwrite a u32 written earlier (for lengths known only afterwards).
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) m_buf[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t Size() const { return m_buf.size(); }
    const std::vector<uint8_t>& Data() const { return m_buf; }
    std::vector<uint8_t>& Data() { return m_buf; }

private:
    std::vector<uint8_t> m_buf;
};

class PlxByteReader {
public:
    PlxByteReader(const uint8_t* data, size_t size) : m_p(data), m_size(data ? size : 0) {}

    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    size_t Remaining() const { return m_ok ? m_size - m_pos : 0; }
    size_t Pos() const { return m_pos; }

    bool Skip(size_t n) {
        if (!Need(n)) return false;
        m_pos += n;
        return true;
    }
    bool U8(uint8_t& v) {
        if (!Need(1)) return false;
        v = m_p[m_pos++];
        return true;
    }
    bool U16(uint16_t& v) {
        if (!Need(2)) return false;
        v = static_cast<uint16_t>(m_p[m_pos] | (m_p[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (!Need(4)) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_p[m_pos + i]) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u = 0;
        if (!U32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool U64(uint64_t& v) {
        if (!Need(8)) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(m_p[m_pos + i]) << (8 * i);
        m_pos += 8;
        return true;
    }
    // A double that must be finite: NaN and infinities count as bad input.
    bool F64(double& v) {
        uint64_t u = 0;
        if (!U64(u)) return false;
        v = std::bit_cast<double>(u);
        if (!std::isfinite(v)) {
            m_ok = false;
            return false;
        }
        return true;
    }
    bool Bytes(void* out, size_t n) {
        if (!Need(n)) return false;
        if (n) std::memcpy(out, m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    // UTF-16 text written by PlxByteWriter::Text16; the count is checked against what remains
    // and against maxUnits before anything is allocated.
    bool Text16(std::u16string& s, uint32_t maxUnits) {
        uint32_t n = 0;
        if (!U32(n)) return false;
        if (n > maxUnits || n > Remaining() / 2) {
            m_ok = false;
            return false;
        }
        s.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t c = 0;
            U16(c);
            s[i] = static_cast<char16_t>(c);
        }
        return m_ok;
    }

private:
    bool Need(size_t n) {
        if (!m_ok || n > m_size - m_pos) {
            m_ok = false;
            return false;
        }
        return true;
    }
    const uint8_t* m_p;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};
