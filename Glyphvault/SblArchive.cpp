/*
 * Writes and reads a binary object stream with little-endian numbers. The constructor fixes the
 * direction: storing appends to m_out, loading takes from m_reader. A tag before each object
 * either introduces its class by name or refers to a class introduced earlier by number. Classes
 * and objects share one number sequence, so WriteObject and ReadObject must count in the same
 * order or later references point to the wrong entry. The archive's own read functions check the
 * remaining length through Need, and bad input ends in a CSblArchiveException.
 */
#include "SblArchive.h"

#include <QtEndian>

#include <cstring>

CSblArchiveException::CSblArchiveException(int cause, QString detail)
    : m_cause(cause), m_detail(std::move(detail)) {
    // The text is built here because what() returns a bare pointer, which has to stay valid as
    // long as the exception lives.
    m_what = Description().toStdString();
}

QString CSblArchiveException::Description() const {
    QString base;
    switch (m_cause) {
    case SblArchiveEndOfFile: base = QStringLiteral("unexpected end of file"); break;
    case SblArchiveBadIndex: base = QStringLiteral("bad index"); break;
    case SblArchiveBadClass: base = QStringLiteral("bad class"); break;
    case SblArchiveBadSchema: base = QStringLiteral("bad schema"); break;
    default: base = QStringLiteral("invalid archive"); break;
    }
    // A detail follows the base text, as in "bad index: null object"; unknown causes read "invalid
    // archive".
    return m_detail.isEmpty() ? base : base + QStringLiteral(": ") + m_detail;
}

const char* CSblArchiveException::what() const noexcept { return m_what.c_str(); }

// Delivers what is left when less than n remains, so with 10 bytes left a request for 14 returns
// 10. A null dst skips the bytes, and the position cannot pass the end.
std::size_t CSblByteReader::Read(void* dst, std::size_t n) {
    const std::size_t k = n < Remaining() ? n : Remaining();
    if (dst && k) std::memcpy(dst, m_data + m_pos, k);
    m_pos += k;
    return k;
}

// Shortens the result like Read does. The returned array owns a copy of the bytes, so it does not
// depend on the reader's data.
QByteArray CSblByteReader::Take(std::size_t n) {
    const std::size_t k = n < Remaining() ? n : Remaining();
    QByteArray a(m_data + m_pos, static_cast<qsizetype>(k));
    m_pos += k;
    return a;
}

CSblArchive::CSblArchive() : m_mode(store) {}

CSblArchive::CSblArchive(const QByteArray& data) : m_mode(load), m_in(data), m_reader(m_in) {
    m_loadMap.push_back(nullptr);  // index 0 is the null object
}

// ---- storing ----

void CSblArchive::WriteU8(std::uint8_t v) { m_out.append(static_cast<char>(v)); }

void CSblArchive::WriteU16(std::uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    m_out.append(b, 2);
}

void CSblArchive::WriteI32(std::int32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    m_out.append(b, 4);
}

void CSblArchive::WriteU32(std::uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    m_out.append(b, 4);
}

void CSblArchive::WriteRaw(const char* data, std::size_t n) {
    m_out.append(data, static_cast<qsizetype>(n));
}

void CSblArchive::WriteString(const QByteArray& s) {
    const std::size_t n = static_cast<std::size_t>(s.size());
    // Short lengths take one byte. Longer ones follow a 0xFF byte in 16 bits, so 300 is written as
    // FF 2C 01, and the longest add FF FF and 32 bits. The middle form stops below 0xFFFE because
    // ReadString takes that value as the mark of a wide string.
    if (n < 255) {
        WriteU8(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        WriteU8(0xFF);
        WriteU16(static_cast<std::uint16_t>(n));
    } else {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(static_cast<std::uint32_t>(n));
    }
    WriteRaw(s);
}

void CSblArchive::WriteCount(std::uint32_t n) {
    // 65535 itself needs the long form, since 0xFFFF announces a 32-bit count.
    if (n < 0xFFFF) {
        WriteU16(static_cast<std::uint16_t>(n));
    } else {
        WriteU16(0xFFFF);
        WriteU32(n);
    }
}

void CSblArchive::WritePoint(const QPoint& p) {
    WriteI32(p.x());
    WriteI32(p.y());
}

void CSblArchive::WriteBox(const CRect& r) {
    WriteI32(r.left);
    WriteI32(r.top);
    WriteI32(r.right);
    WriteI32(r.bottom);
}

void CSblArchive::WriteObject(CSblObject& obj) {
    const std::string name = obj.GetClassName();
    auto it = m_storedClasses.find(name);
    if (it != m_storedClasses.end()) {
        const std::uint32_t n = it->second;
        // A class number of 1 gives the tag 0x8001. The short form ends below 0x7FFF, because
        // 0x8000 | 0x7FFF would be 0xFFFF, the tag for a new class.
        if (n < 0x7FFF) {
            WriteU16(static_cast<std::uint16_t>(0x8000u | n));
        } else {
            WriteU16(0x7FFF);
            WriteU32(0x80000000u | n);
        }
    } else {
        // The first object of a class carries schema, name length and name. The class takes a
        // number of its own, ahead of the object's.
        WriteU16(0xFFFF);
        WriteU16(0);  // schema
        WriteU16(static_cast<std::uint16_t>(name.size()));
        WriteRaw(name.data(), name.size());
        m_storedClasses.emplace(name, m_mapCount++);
    }
    // Counted before Serialize, so that objects nested inside get higher numbers than their
    // container, just as on loading.
    ++m_mapCount;  // the object's own number
    obj.Serialize(*this);
}

// ---- loading ----

void CSblArchive::Need(std::size_t n) {
    // Moves to the end before throwing, so nothing remains to be read after a failure.
    if (m_reader.Remaining() < n) {
        m_reader.Read(nullptr, m_reader.Remaining());
        throw CSblArchiveException(SblArchiveEndOfFile, QString());
    }
}

std::uint8_t CSblArchive::ReadU8() {
    Need(1);
    std::uint8_t v;
    m_reader.Read(&v, 1);
    return v;
}

std::uint16_t CSblArchive::ReadU16() {
    Need(2);
    char b[2];
    m_reader.Read(b, 2);
    return qFromLittleEndian<std::uint16_t>(b);
}

std::int32_t CSblArchive::ReadI32() {
    Need(4);
    char b[4];
    m_reader.Read(b, 4);
    return qFromLittleEndian<std::int32_t>(b);
}

std::uint32_t CSblArchive::ReadU32() {
    Need(4);
    char b[4];
    m_reader.Read(b, 4);
    return qFromLittleEndian<std::uint32_t>(b);
}

QByteArray CSblArchive::ReadRaw(std::size_t n) {
    // Take alone would return a shortened array; checking first also makes an absurd length throw
    // before memory is allocated for it.
    Need(n);
    return m_reader.Take(n);
}

QByteArray CSblArchive::ReadString() {
    std::uint32_t len = ReadU8();
    // 0xFF announces a 16-bit length, and 0xFFFF there announces a 32-bit one. A string has no
    // terminator, so the length alone decides where the next field starts.
    if (len == 0xFF) {
        const std::uint16_t w = ReadU16();
        if (w == 0xFFFE)  // wide-character strings are not used by symbol archives
            throw CSblArchiveException(SblArchiveGeneric, QStringLiteral("wide string"));
        if (w < 0xFFFF) {
            len = w;
        } else {
            len = ReadU32();
            if (len == 0xFFFFFFFFu)
                throw CSblArchiveException(SblArchiveGeneric, QStringLiteral("string too long"));
        }
    }
    return ReadRaw(len);
}

std::uint32_t CSblArchive::ReadCount() {
    // The count is not compared with the data that remains. In CSummary an excessive count ends
    // when ReadObject runs out of bytes and throws.
    const std::uint16_t w = ReadU16();
    if (w != 0xFFFF) return w;
    return ReadU32();
}

QPoint CSblArchive::ReadPoint() {
    // Separate statements fix x before y; as constructor arguments the two reads could run in
    // either order.
    const std::int32_t x = ReadI32();
    const std::int32_t y = ReadI32();
    return QPoint(x, y);
}

CRect CSblArchive::ReadBox() {
    CRect r;
    r.left = ReadI32();
    r.top = ReadI32();
    r.right = ReadI32();
    r.bottom = ReadI32();
    return r;
}

std::unique_ptr<CSblObject> CSblArchive::ReadObject(SblFamily family) {
    const std::uint16_t tag = ReadU16();
    const SblClassInfo* cls = nullptr;
    if (tag == 0xFFFF) {
        const std::uint16_t schema = ReadU16();
        const std::uint16_t len = ReadU16();
        const QByteArray name = ReadRaw(len);
        cls = FindClass(name);
        if (!cls)
            throw CSblArchiveException(SblArchiveBadClass,
                                       QStringLiteral("unknown class %1").arg(QString::fromLatin1(name)));
        if (schema != 0)
            throw CSblArchiveException(SblArchiveBadSchema,
                                       QStringLiteral("schema %1 of %2").arg(schema).arg(QString::fromLatin1(cls->name)));
        m_loadMap.push_back(cls);
        ++m_mapCount;
    } else {
        // Widens a short tag to the 32-bit layout with the class flag in the top bit: 0x8001
        // becomes 0x80000001, which gives index 1.
        std::uint32_t obTag;
        if (tag == 0x7FFF)
            obTag = ReadU32();
        else
            obTag = (static_cast<std::uint32_t>(tag & 0x8000u) << 16) | (tag & 0x7FFFu);
        if (!(obTag & 0x80000000u)) {
            // A null object or a reference to an object read before: a library never holds
            // either, and sharing one object between two owners is not allowed.
            throw CSblArchiveException(SblArchiveBadIndex, obTag == 0 ? QStringLiteral("null object")
                                                                      : QStringLiteral("object reference"));
        }
        const std::uint32_t index = obTag & 0x7FFFFFFFu;
        // Objects occupy null slots in the map, so a class reference that lands on an object's
        // number is refused too.
        if (index == 0 || index >= m_loadMap.size() || m_loadMap[index] == nullptr)
            throw CSblArchiveException(SblArchiveBadIndex, QStringLiteral("class reference %1").arg(index));
        cls = m_loadMap[index];
    }
    // Tested before creation, so an object of the wrong family is never constructed.
    if (cls->family != family)
        throw CSblArchiveException(SblArchiveBadClass,
                                   QStringLiteral("class %1 not expected here").arg(QString::fromLatin1(cls->name)));
    // Must precede Serialize to match WriteObject. In a CSummary with two CRectangle glyphs, the
    // class is 1, the symbol 2, the glyph class 3 and the glyphs 4 and 5; the second glyph's tag
    // is 0x8003.
    m_loadMap.push_back(nullptr);  // the object's own number
    ++m_mapCount;
    // Owned from the start, so an exception in Serialize destroys the half-read object.
    std::unique_ptr<CSblObject> obj(cls->create());
    obj->Serialize(*this);
    return obj;
}
