/*
 * Keeps a BMP image as raw header and colour table bytes plus a pixel block of fixed size, and
 * decodes header fields on demand instead of storing them parsed. Read fills both blocks,
 * HeaderIsUsable decides whether they may stay, and CreatePalette then derives the colour list; a
 * refused image is emptied again through Free. Write and ToImage compute positions in the blocks
 * from row size and height, so they depend on that check. Paint works through ToImage, which
 * decodes the pixels anew on each call.
 */
#include "Dib.h"

#include <QPainter>
#include <QtEndian>

#include <cstdlib>
#include <limits>

namespace {
constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40;
}  // namespace

void CDib::Free() {
    // An empty m_info is the mark for "no image" that IsEmpty, Write, ToImage and Paint test.
    m_bits.clear();
    m_info.clear();
    m_palette.clear();
}

// Offsets count from the start of the information header, so they are 14 less than the position in
// the file. A header too short for the field gives 0, which lets the getters run on an empty
// image.
std::uint32_t CDib::InfoU32(int offset) const {
    if (m_info.size() < offset + 4) return 0;
    return qFromLittleEndian<std::uint32_t>(m_info.constData() + offset);
}

std::int32_t CDib::InfoI32(int offset) const {
    if (m_info.size() < offset + 4) return 0;
    return qFromLittleEndian<std::int32_t>(m_info.constData() + offset);
}

std::uint16_t CDib::InfoU16(int offset) const {
    if (m_info.size() < offset + 2) return 0;
    return qFromLittleEndian<std::uint16_t>(m_info.constData() + offset);
}

int CDib::Width() const { return InfoI32(4); }
int CDib::Height() const { return InfoI32(8); }
int CDib::BitCount() const { return InfoU16(14); }

// A stored count of 0 stands for the full table of the depth, and for no table at 16 bits and
// above. Counts beyond the int range are capped so that they cannot turn negative.
int CDib::NumColors() const {
    const std::uint32_t used = InfoU32(32);
    if (used != 0) return used > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(used);
    switch (BitCount()) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

int CDib::RowBytes() const {
    const long long w = Width();
    // Rows are padded to whole groups of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 groups, so 16 bytes.
    return static_cast<int>(((w * BitCount() + 31) / 32) * 4);
}

// An image is kept only when everything painting and writing use lies inside what was read:
// a plain 40-byte header, a positive width, pixel rows that fit into the 1024 bytes read,
// uncompressed pixels and a colour table inside the header block.
bool CDib::HeaderIsUsable() const {
    if (m_info.size() < kInfoHeader || m_bits.size() != kPixelBytes) return false;
    if (InfoU32(0) != kInfoHeader) return false;
    const std::int32_t w = Width();
    const std::int32_t h = Height();
    // The smallest 32-bit integer has no positive counterpart, so std::abs on it would overflow
    // here and in Write and ToImage.
    if (w <= 0 || h == 0 || h == std::numeric_limits<std::int32_t>::min()) return false;
    const int bpp = BitCount();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (InfoU32(16) != 0) return false;  // compression
    // Must precede RowBytes, whose cast to int needs a small width. Even at 1 bit per pixel, 1024
    // bytes hold no more than 8192 pixels.
    if (w > kPixelBytes * 8) return false;  // keeps the row size small
    const int row = RowBytes();
    // Dividing avoids an overflowing product. A 32-pixel row at 8 bits takes 32 bytes, so 1024 /
    // 32 = 32 rows just fit; at 24 bits it takes 96 bytes and the limit is 10 rows.
    if (row <= 0 || std::abs(h) > kPixelBytes / row) return false;
    const std::uint32_t used = InfoU32(32);
    if (bpp <= 8 && used > (1u << bpp)) return false;
    if (used > static_cast<std::uint32_t>((m_info.size() - kInfoHeader) / 4)) return false;
    // Covers a stored count of 0, which passes the tests above although it implies a full table:
    // at 8 bits, 1024 bytes of colours must be present.
    const int colours = NumColors();
    if (colours > (m_info.size() - kInfoHeader) / 4) return false;
    return true;
}

int CDib::Read(CSblByteReader& f) {
    Free();
    char head[kFileHeader];
    if (f.Read(head, kFileHeader) < static_cast<std::size_t>(kFileHeader)) return 0;
    // Refusing here has consumed just the file header, so the reader stands directly behind those
    // 14 bytes.
    if (head[0] != 'B' || head[1] != 'M') return 0;
    const std::uint32_t offset = qFromLittleEndian<std::uint32_t>(head + 10);
    // The header and colour table run up to the pixel offset. An offset before the end of the
    // file header, or beyond the data, can only be read up to the end: the image is refused.
    if (offset < static_cast<std::uint32_t>(kFileHeader) || offset - kFileHeader > f.Remaining()) {
        f.Read(nullptr, f.Remaining());
        return 0;
    }
    // The pixel offset counts from the start of the file. An offset of 1078 leaves 1064 bytes: 40
    // of header and 256 colours of 4 bytes.
    QByteArray info = f.Take(offset - kFileHeader);
    if (f.Remaining() < static_cast<std::size_t>(kPixelBytes)) {
        f.Read(nullptr, f.Remaining());
        return 0;
    }
    QByteArray bits = f.Take(kPixelBytes);
    // HeaderIsUsable examines the members, so they are filled before the check and emptied again
    // if it fails.
    m_info = std::move(info);
    m_bits = std::move(bits);
    if (!HeaderIsUsable() || offset > 0x7FFFFFFFu) {
        Free();
        return 0;
    }
    CreatePalette();
    return static_cast<int>(offset);
}

// Bytes behind the pixel block are ignored and do not cause a refusal.
int CDib::ReadFromMemory(const QByteArray& bytes) {
    CSblByteReader r(bytes);
    return Read(r);
}

// Builds a new file header and stores the computed image size back into m_info at offset 20, so
// writing changes the object. Bytes between the colour table and the pixels are not carried over,
// which is why the pixel offset is computed anew.
int CDib::Write(QByteArray& out) {
    if (m_info.isEmpty()) return 0;
    const int row = RowBytes();
    const int height = std::abs(Height());
    std::uint32_t imageSize = static_cast<std::uint32_t>(row) * static_cast<std::uint32_t>(height);
    const std::uint32_t compression = InfoU32(16);
    if (compression == 1 || compression == 2)
        imageSize = InfoU32(20);
    else
        qToLittleEndian<std::uint32_t>(imageSize, m_info.data() + 20);
    const std::uint32_t headerSize = InfoU32(0);
    const std::uint32_t colours = static_cast<std::uint32_t>(NumColors());
    char fh[kFileHeader] = {'B', 'M'};
    // For 32 x 32 pixels at 8 bits with 256 colours the file size is 40 + 1024 + 1024 + 14 = 2102,
    // and the pixel offset below is 1078.
    qToLittleEndian<std::uint32_t>(headerSize + 4 * colours + imageSize + kFileHeader, fh + 2);
    qToLittleEndian<std::uint16_t>(0, fh + 6);
    qToLittleEndian<std::uint16_t>(0, fh + 8);
    qToLittleEndian<std::uint32_t>(headerSize + 4 * colours + kFileHeader, fh + 10);
    const qsizetype before = out.size();
    out.append(fh, kFileHeader);
    out.append(m_info.constData(), kInfoHeader + 4 * static_cast<qsizetype>(colours));
    out.append(m_bits.constData(), static_cast<qsizetype>(row) * height);
    return static_cast<int>(out.size() - before);
}

int CDib::CreatePalette() {
    m_palette.clear();
    const int n = NumColors();
    if (n <= 0) return 1;
    if (n > (m_info.size() - kInfoHeader) / 4) return 0;
    m_palette.reserve(n);
    for (int i = 0; i < n; ++i) {
        const unsigned char* q = reinterpret_cast<const unsigned char*>(m_info.constData()) + kInfoHeader + 4 * i;
        // Table entries are stored as blue, green, red and a fourth byte that is skipped.
        m_palette.push_back(qRgb(q[2], q[1], q[0]));
    }
    return 1;
}

QImage CDib::ToImage() const {
    if (m_info.isEmpty() || !HeaderIsUsable()) return QImage();
    const int w = Width();
    const int h = std::abs(Height());
    const bool bottomUp = Height() > 0;
    const int bpp = BitCount();
    const int row = RowBytes();
    QImage img(w, h, QImage::Format_RGB32);
    const unsigned char* bits = reinterpret_cast<const unsigned char*>(m_bits.constData());
    for (int y = 0; y < h; ++y) {
        // Output rows run from the top, so in a bottom-up image of 32 rows, output row 0 comes
        // from stored row 31.
        const unsigned char* src = bits + static_cast<std::size_t>(bottomUp ? h - 1 - y : y) * row;
        QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            QRgb c = qRgb(0, 0, 0);
            if (bpp <= 8) {
                const int perByte = 8 / bpp;
                const int byte = src[x / perByte];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and
                // x = 1 gives shift 0, both within byte 0.
                const int shift = 8 - bpp * (x % perByte + 1);
                const int index = (byte >> shift) & ((1 << bpp) - 1);
                // A table may be shorter than the depth allows; indexes beyond it stay black.
                if (index < m_palette.size()) c = m_palette[index];
            } else if (bpp == 16) {
                // Five bits per channel with the top bit ignored; each is stretched from 0..31 to
                // 0..255, so 16 becomes 131.
                const int v = src[2 * x] | (src[2 * x + 1] << 8);
                c = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
            } else {
                const int step = bpp / 8;
                c = qRgb(src[step * x + 2], src[step * x + 1], src[step * x]);
            }
            dst[x] = c;
        }
    }
    return img;
}

int CDib::Paint(QPainter* painter, const CRect& d, const CRect& s) const {
    if (!painter || m_info.isEmpty()) return 0;
    const QImage img = ToImage();
    if (img.isNull()) return 0;
    // Widened before subtracting, because the difference of two int coordinates can overflow.
    // Empty or reversed rectangles are refused below.
    const long long dw = static_cast<long long>(d.right) - d.left, dh = static_cast<long long>(d.bottom) - d.top;
    const long long sw = static_cast<long long>(s.right) - s.left, sh = static_cast<long long>(s.bottom) - s.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || dw > (1 << 24) || dh > (1 << 24)) return 0;
    painter->save();
    // Without smoothing, enlarged pixels keep hard edges; save and restore keep the hint from
    // reaching later drawing.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect source(s.left, s.top, static_cast<int>(sw), static_cast<int>(sh));
    if (dw == sw && dh == sh)
        painter->drawImage(QPoint(d.left, d.top), img, source);
    else
        painter->drawImage(QRect(d.left, d.top, static_cast<int>(dw), static_cast<int>(dh)), img, source);
    painter->restore();
    return 1;
}
