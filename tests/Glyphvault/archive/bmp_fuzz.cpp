// Fuzz target: a raster symbol image read from arbitrary bytes, converted, painted, written.
#include "Dib.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CDib dib;
    if (dib.ReadFromMemory(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))) == 0)
        return 0;
    QImage canvas(40, 40, QImage::Format_RGB32);
    {
        QPainter p(&canvas);
        dib.Paint(&p, CRect{0, 0, 40, 40}, CRect{0, 0, 32, 32});
    }
    QByteArray out;
    dib.Write(out);
    return 0;
}
