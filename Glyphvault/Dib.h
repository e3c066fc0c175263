// Image of a raster symbol: a device-independent bitmap read from and written as a BMP file.
#pragma once

#include "SblArchive.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>

class QPainter;

class CDib {
public:
    // Bytes of pixel data a symbol image carries, whatever its header says.
    static constexpr int kPixelBytes = 1024;

    CDib() = default;
    ~CDib() { Free(); }
    CDib(const CDib&) = default;
    CDib& operator=(const CDib&) = default;

    // Releases the image; every field becomes empty.
    void Free();
    // Reads a BMP file from the reader's position: the 14-byte file header, the information
    // header and colour table up to the pixel offset, then exactly 1024 bytes of pixels.
    // Returns the pixel offset, or 0 (image empty) when the file is not a usable image.
    int Read(CSblByteReader& f);
    int ReadFromMemory(const QByteArray& bytes);
    // Appends the image as a BMP file; returns the bytes written, 0 when there is no image.
    int Write(QByteArray& out);
    // Rebuilds the colour table used for painting; 1 when the image has no colour table.
    int CreatePalette();
    // Paints the source rectangle of the image onto the destination rectangle (both given as
    // left, top, right, bottom); 0 when there is no image.
    int Paint(QPainter* painter, const CRect& dest, const CRect& src) const;

    bool IsEmpty() const { return m_info.isEmpty(); }
    int Width() const;
    int Height() const;  // as stored: negative for top-down rows
    int BitCount() const;
    int NumColors() const;
    const QByteArray& Bits() const { return m_bits; }
    const QByteArray& Info() const { return m_info; }
    const QList<QRgb>& Palette() const { return m_palette; }
    bool HasPalette() const { return !m_palette.isEmpty(); }
    // The image as a 32-bit QImage (null when empty).
    QImage ToImage() const;

private:
    bool HeaderIsUsable() const;
    std::uint32_t InfoU32(int offset) const;
    std::int32_t InfoI32(int offset) const;
    std::uint16_t InfoU16(int offset) const;
    int RowBytes() const;

    QByteArray m_bits;      // pixel rows, bottom-up unless the height is negative
    QByteArray m_info;      // information header and colour table as in the file
    QList<QRgb> m_palette;  // colour table as RGB values; empty without a colour table
};
