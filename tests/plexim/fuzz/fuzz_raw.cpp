// Fuzz target: the .raw reader. The first 24 bytes are the parameters (width, height, header
// size, channels, interleaving, data type as little-endian int32), the rest is the file.
#include <cstring>

#include <QFile>
#include <QTemporaryDir>

#include "RasterIO.h"
#include "RasterImage.h"
#include "TmpFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static CTmpFile tmp;
    static bool ready = [] {
        tmp.SetCacheLimit(size_t(8) << 20);
        return dir.isValid() && tmp.Open(dir.path());
    }();
    if (!ready || size < 24) return 0;
    RawParams p;
    std::memcpy(&p, data, 24);
    QString path = dir.filePath(QStringLiteral("in.raw"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data + 24), qint64(size - 24));
    }
    std::unique_ptr<CRasterImage> img;
    QString err;
    bool ok = plx::ReadRaw(path, p, &tmp, img, err);
    if (ok != (img != nullptr)) __builtin_trap();
    if (ok && (img->m_nWidth != p.width || img->m_nHeight != p.height || img->GetChannelCount() != p.channels))
        __builtin_trap();
    img.reset();
    if (tmp.UsedCount() != 0) __builtin_trap();
    return 0;
}
