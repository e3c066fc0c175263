// A picture loaded from one of the program's device-independent bitmap resources (a
// BITMAPINFOHEADER, its colour table and the pixel rows, bottom row first), with the picture's
// own palette. Loaded with replaceGrey, every palette entry that is exactly light grey
// (192, 192, 192) shows in the button face colour instead, so the picture blends into a button.
//
// The resources are the program's own pictures (DibResource); LoadDib reads any such block and
// refuses a damaged one (nothing is loaded).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRgb>

// The bitmap resource of an id (the curve dialog's tool pictures 551 to 554); empty when none.
QByteArray DibResource(unsigned id);

class CWzdBitmap {
public:
    CWzdBitmap() = default;

    bool LoadDibResource(unsigned id, bool replaceGrey);
    bool LoadDib(const QByteArray& dib, bool replaceGrey);

    bool IsNull() const { return m_image.isNull(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The palette of the last picture with a colour table (empty for none), grey replaced.
    const QList<QRgb>& Palette() const { return m_palette; }
    const QImage& Image() const { return m_image; }
    QPixmap Pixmap() const { return QPixmap::fromImage(m_image); }

private:
    int m_width = 0;
    int m_height = 0;
    QList<QRgb> m_palette;
    QImage m_image;
};
