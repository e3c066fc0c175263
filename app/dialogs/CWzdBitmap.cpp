/*
 * Turns device-independent bitmap bytes into a QImage, and makes such bytes for four small
 * drawings kept as text. An id selects a drawing, BuildDib encodes it as a 4-bit bitmap, and
 * LoadDib decodes the result just as it would a block from elsewhere. LoadDib checks the header
 * and sizes before it touches the pixels and fills the members only at the end, so a refused block
 * leaves the earlier picture in place.
 */
#include "CWzdBitmap.h"

#include <QApplication>
#include <QPalette>
#include <QtEndian>

#include <cstring>

namespace {

// The tool pictures of the curve dialog, 20 x 14 pixels in 16 colours of the classic palette:
// '.' light grey (index 7), '#' black (0), 'b' navy (4), 'w' white (15), 'd' dark grey (8),
// 'y' yellow (11), 'r' maroon (1).
struct Picture {
    unsigned id;
    // BuildDib reads 14 rows of 20 characters without checking, so a new drawing needs exactly
    // that size.
    const char* rows[14];
};
constexpr Picture kPictures[] = {
    {551, // pencil, not selected
     {"....................", "...............##...", "..............#yy#..", ".............#yyy#..",
      "............#yyy#...", "...........#yyy#....", "..........#yyy#.....", ".........#yyy#......",
      "........#yyy#.......", ".......#rrr#........", "......#ww#..........", "......###...........",
      "....................", "...................."}},
    {552, // pencil, selected
     {"dddddddddddddddddddd", "dwwwwwwwwwwwwww##wwd", "dwwwwwwwwwwwww#yy#wd", "dwwwwwwwwwwww#yyy#wd",
      "dwwwwwwwwwww#yyy#wwd", "dwwwwwwwwww#yyy#wwwd", "dwwwwwwwww#yyy#wwwwd", "dwwwwwwww#yyy#wwwwwd",
      "dwwwwwww#yyy#wwwwwwd", "dwwwwww#rrr#wwwwwwwd", "dwwwww#ww#wwwwwwwwwd", "dwwwww###wwwwwwwwwwd",
      "dwwwwwwwwwwwwwwwwwwd", "dddddddddddddddddddd"}},
    {553, // curve, selected
     {"dddddddddddddddddddd", "dwwwwwwwwwwwwwwwbbwd", "dwwwwwwwwwwwwwwbwwwd", "dwwwwwwwwwwwwwbwwwwd",
      "dwwwwwwwwwwwwbwwwwwd", "dwwwwwwwwwwbbwwwwwwd", "dwwwwwwwwbbwwwwwwwwd", "dwwwwwwwbwwwwwwwwwwd",
      "dwwwwwwbwwwwwwwwwwwd", "dwwwwwbwwwwwwwwwwwwd", "dwwwwbwwwwwwwwwwwwwd", "dwwbbwwwwwwwwwwwwwwd",
      "dwwwwwwwwwwwwwwwwwwd", "dddddddddddddddddddd"}},
    {554, // curve, not selected
     {"....................", "...............bb...", "..............b.....", ".............b......",
      "............b.......", "..........bb........", "........bb..........", ".......b............",
      "......b.............", ".....b..............", "....b...............", "..bb................",
      "....................", "...................."}},
};

// The 16 colours of the classic palette, as red, green, blue.
constexpr unsigned char kColours[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// A character without a case, such as '.', becomes 7, the light grey that LoadDib can swap for the
// button face.
int IndexOf(char c) {
    switch (c) {
    case '#': return 0;
    case 'r': return 1;
    case 'b': return 4;
    case 'd': return 8;
    case 'y': return 11;
    case 'w': return 15;
    default: return 7;
    }
}

void PutU32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void PutU16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

// Lays out 40 header bytes, 64 colour bytes and 14 rows of 12 bytes, 272 in total. A row has 80
// bits of pixels; (80 + 31) / 32 gives 3 words of 4 bytes, so 10 bytes carry pixels and 2 are
// padding.
QByteArray BuildDib(const Picture& pic) {
    const int w = 20, h = 14;
    const int stride = ((w * 4 + 31) / 32) * 4;
    QByteArray out;
    PutU32(out, 40);
    PutU32(out, quint32(w));
    PutU32(out, quint32(h));
    PutU16(out, 1);
    PutU16(out, 4);
    PutU32(out, 0);
    PutU32(out, quint32(stride * h));
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 16);
    PutU32(out, 0);
    // Colour entries are stored blue, green, red, zero.
    for (const auto& c : kColours) {
        out.append(char(c[2]));
        out.append(char(c[1]));
        out.append(char(c[0]));
        out.append(char(0));
    }
    // The positive height in the header means bottom row first, so the drawing is written from its
    // last row up.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(stride, 0);
        for (int x = 0; x < w; ++x) {
            const int v = IndexOf(pic.rows[y][x]);
            // The left pixel of a pair takes the high four bits: 'b' then 'w' gives 0x4F.
            row[x / 2] = char(row[x / 2] | (x % 2 == 0 ? v << 4 : v));
        }
        out.append(row);
    }
    return out;
}

// Does no bounds check: LoadDib has made sure of 40 bytes first, and its furthest header read ends
// at byte 35.
quint32 U32(const QByteArray& d, int at) {
    return qFromLittleEndian<quint32>(d.constData() + at);
}
quint16 U16(const QByteArray& d, int at) {
    return qFromLittleEndian<quint16>(d.constData() + at);
}

} // namespace

QByteArray DibResource(unsigned id) {
    for (const Picture& p : kPictures)
        if (p.id == id)
            return BuildDib(p);
    return QByteArray();
}

bool CWzdBitmap::LoadDibResource(unsigned id, bool replaceGrey) {
    const QByteArray dib = DibResource(id);
    return !dib.isEmpty() && LoadDib(dib, replaceGrey);
}

bool CWzdBitmap::LoadDib(const QByteArray& dib, bool replaceGrey) {
    if (dib.size() < 40)
        return false;
    const quint32 headerSize = U32(dib, 0);
    // Width and height are read as signed, because a negative height marks rows stored top first.
    const qint32 width = qint32(U32(dib, 4));
    const qint32 height = qint32(U32(dib, 8));
    const int bits = U16(dib, 14);
    const quint32 compression = U32(dib, 16);
    const quint32 used = U32(dib, 32);
    // Uncompressed pictures of 1, 4, 8 or 24 bits, of a sane size, only.
    if (headerSize < 40 || headerSize > quint32(dib.size()) || compression != 0 || width <= 0 || width > 4096 ||
        height == 0 || height < -4096 || height > 4096 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return false;
    // A count of 0 stands for the full table, 16 entries at 4 bits, and for no table at 24 bits.
    const qint64 colours = used != 0 ? qint64(used) : bits <= 8 ? (qint64(1) << bits) : 0;
    if (colours > 256)
        return false;
    const qint64 tableAt = headerSize;
    const qint64 bitsAt = tableAt + 4 * colours;
    const int rows = qAbs(height);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which makes 16 bytes.
    const qint64 stride = ((qint64(width) * bits + 31) / 32) * 4;
    // Keeps the table and pixel reads below inside the block.
    if (bitsAt + stride * rows > dib.size())
        return false;

    QList<QRgb> palette;
    const QRgb face = QApplication::palette().color(QPalette::Button).rgb();
    for (qint64 i = 0; i < colours; ++i) {
        const auto* q = reinterpret_cast<const unsigned char*>(dib.constData() + tableAt + 4 * i);
        QRgb c = qRgb(q[2], q[1], q[0]);
        // Swapped in the table rather than in the pixels, so Palette() and the image agree; 24-bit
        // pixels bypass the table and keep their grey.
        if (replaceGrey && q[2] == 192 && q[1] == 192 && q[0] == 192)
            c = face;
        palette.append(c);
    }

    QImage img(width, rows, QImage::Format_RGB32);
    if (img.isNull())
        return false;
    const auto* pixels = reinterpret_cast<const unsigned char*>(dib.constData() + bitsAt);
    for (int y = 0; y < rows; ++y) {
        // Bottom row first unless the height is negative.
        const unsigned char* row = pixels + stride * (height > 0 ? rows - 1 - y : y);
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (bits == 24) {
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                continue;
            }
            const int perByte = 8 / bits;
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1
            // by 0; at 1 bit, x = 0 shifts by 7.
            const int shift = 8 - bits * (x % perByte + 1);
            const int index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
            // The table may be shorter than the pixel values reach; such an index shows black
            // instead of reading past the list.
            out[x] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
        }
    }
    m_width = width;
    m_height = rows;
    m_palette = palette;
    m_image = img;
    return true;
}
