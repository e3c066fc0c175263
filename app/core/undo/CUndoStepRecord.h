// Building an undo record in memory and reading one back from the undo file.
//
// A record is written whole or not at all: the recorder builds it with CUndoStepRecord, then
// records the step and hands the bytes to the undo file in one write. Handlers read it back
// with CUndoStepReader, whose first failed read makes every later read fail too, so a damaged
// or truncated record stops the handler instead of feeding it garbage. All fields are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CUndoFile;

class CUndoStepRecord {
public:
    void PutI32(int32_t v) { PutU32(static_cast<uint32_t>(v)); }
    void PutU32(uint32_t v);
    void PutF64(double v);
    void PutBytes(const void* data, size_t n);
    // A count in characters followed by that many UTF-16 code units.
    void PutText16(const std::u16string& text);
    // Appends another record's bytes.
    void Append(const CUndoStepRecord& other) { PutBytes(other.Data(), other.Size()); }

    const unsigned char* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_bytes.size(); }
    // False once memory ran out while building; such a record must not be written.
    bool Ok() const { return m_bOk; }
    void Clear() {
        m_bytes.clear();
        m_bOk = true;
    }

private:
    std::vector<unsigned char> m_bytes;
    bool m_bOk = true;
};

class CUndoStepReader {
public:
    explicit CUndoStepReader(CUndoFile& file) : m_file(file) {}

    bool I32(int32_t& v);
    bool U32(uint32_t& v);
    bool F64(double& v);
    bool Bytes(void* out, size_t n);
    bool Skip(size_t n);
    // Reads a count of entries of entrySize bytes each and checks that that many entries can
    // still be read before anything is allocated for them.
    bool Count(uint32_t& n, size_t entrySize);
    // A count in characters then the UTF-16 text; at most maxChars characters.
    bool Text16(std::u16string& text, uint32_t maxChars);
    // Bytes that can still be read (up to the end of the record or of the written data).
    uint32_t Remaining() const;

    bool Ok() const { return m_bOk; }
    CUndoFile& File() { return m_file; }

private:
    CUndoFile& m_file;
    bool m_bOk = true;
};
