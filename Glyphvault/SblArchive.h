// Object archive of symbol-library files: the byte encoding of strings, counts, points, boxes
// and class-tagged objects that symbol archives use, with a storing and a loading side.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CRect.h"

class CSblArchive;

// Causes of an archive failure, numbered as archive files' original library numbered them.
enum SblArchiveCause {
    SblArchiveNone = 0,
    SblArchiveGeneric = 1,
    SblArchiveReadOnly = 2,
    SblArchiveEndOfFile = 3,
    SblArchiveWriteOnly = 4,
    SblArchiveBadIndex = 5,
    SblArchiveBadClass = 6,
    SblArchiveBadSchema = 7,
};

class CSblArchiveException : public std::exception {
public:
    CSblArchiveException(int cause, QString detail);
    int m_cause;
    QString m_detail;
    QString Description() const;
    const char* what() const noexcept override;

private:
    std::string m_what;
};

// Sequential reader over bytes held in memory. Reads never go past the end: a short read
// returns what is there.
class CSblByteReader {
public:
    CSblByteReader() = default;
    CSblByteReader(const char* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit CSblByteReader(const QByteArray& a)
        : m_data(a.constData()), m_size(static_cast<std::size_t>(a.size())) {}
    std::size_t Remaining() const { return m_size - m_pos; }
    std::size_t Position() const { return m_pos; }
    // Copies up to n bytes into dst (may be null to skip) and advances; returns the count.
    std::size_t Read(void* dst, std::size_t n);
    // Takes up to n bytes.
    QByteArray Take(std::size_t n);

private:
    const char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
};

// Family of a serialisable class: which kind of object a reference must name.
enum class SblFamily { Symbol, Glyph };

// Base of every class stored in a symbol archive.
class CSblObject {
public:
    virtual ~CSblObject() = default;
    // Class name as stored in archives.
    virtual const char* GetClassName() const = 0;
    virtual void Serialize(CSblArchive& ar) = 0;
};

// One serialisable class: its stored name, family and factory.
struct SblClassInfo {
    const char* name;
    SblFamily family;
    CSblObject* (*create)();
};

// The archive itself. A storing archive collects bytes in memory (Data()); a loading archive
// reads from a byte array. Reading errors throw CSblArchiveException.
class CSblArchive {
public:
    enum Mode { store, load };
    // A storing archive.
    CSblArchive();
    // A loading archive over the given bytes (the archive keeps its own copy).
    explicit CSblArchive(const QByteArray& data);

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }

    // Storing.
    void WriteU8(std::uint8_t v);
    void WriteU16(std::uint16_t v);
    void WriteI32(std::int32_t v);
    void WriteU32(std::uint32_t v);
    void WriteRaw(const char* data, std::size_t n);
    void WriteRaw(const QByteArray& a) { WriteRaw(a.constData(), static_cast<std::size_t>(a.size())); }
    void WriteString(const QByteArray& s);
    void WriteCount(std::uint32_t n);
    void WritePoint(const QPoint& p);
    // A box as four 32-bit values, left, top, right, bottom (a line glyph keeps its end points in it).
    void WriteBox(const CRect& r);
    void WriteObject(CSblObject& obj);
    const QByteArray& Data() const { return m_out; }

    // Loading.
    std::uint8_t ReadU8();
    std::uint16_t ReadU16();
    std::int32_t ReadI32();
    std::uint32_t ReadU32();
    QByteArray ReadRaw(std::size_t n);
    QByteArray ReadString();
    std::uint32_t ReadCount();
    QPoint ReadPoint();
    CRect ReadBox();
    // Reads a class-tagged object that must belong to the given family. Null objects and
    // references to objects read earlier are refused.
    std::unique_ptr<CSblObject> ReadObject(SblFamily family);
    std::size_t Remaining() const { return m_reader.Remaining(); }
    // Direct access to the bytes that follow, for data stored outside the tagged encoding.
    CSblByteReader& Reader() { return m_reader; }

    // The classes known to the archive.
    static const SblClassInfo* FindClass(const QByteArray& name);

private:
    void Need(std::size_t n);

    Mode m_mode;
    QByteArray m_out;
    QByteArray m_in;
    CSblByteReader m_reader;
    // Numbering shared by classes and objects, starting at 1.
    std::uint32_t m_mapCount = 1;
    std::map<std::string, std::uint32_t> m_storedClasses;
    // Loading map: index -> class (null for an object entry and for index 0).
    std::vector<const SblClassInfo*> m_loadMap;
};
