// Fuzz target: the raster readers around the outside decoders (the run-length walk that
// refuses truncated TGA files, the colour tables taken as palettes, the georeferencing record
// taken from the file). The first byte picks the extension (.tga, .bmp, .gif, .tif, .pcx,
// .png), the rest is the file. A read gives a whole image of sane size whose channels all have
// it, or nothing; the pixel store holds nothing once the image is dropped.
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

#include "ImgData.h"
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
    if (!ready || size < 1 || size > (size_t(1) << 20)) return 0;
    static const char* const kExt[] = {"tga", "bmp", "gif", "tif", "pcx", "png"};
    const QString path = dir.filePath(QStringLiteral("in.") + QLatin1String(kExt[data[0] % 6]));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    std::unique_ptr<CRasterImage> img;
    GEODataStructure geo;
    QString err;
    const bool ok = plx::ReadRasterImage(path, &tmp, nullptr, img, geo, err);
    if (ok != (img != nullptr)) __builtin_trap();
    if (!ok && err.isEmpty()) __builtin_trap();
    // The coordinate system's definition always ends within its field.
    if (!std::memchr(geo.m_szCrs, 0, sizeof geo.m_szCrs)) __builtin_trap();
    if (ok) {
        const int channels = img->GetChannelCount();
        if (img->m_nWidth <= 0 || img->m_nHeight <= 0 || channels < 1 || channels > 4) __builtin_trap();
        if (int64_t(img->m_nWidth) * img->m_nHeight > plx::kMaxPixels) __builtin_trap();
        for (int c = 0; c < channels; ++c) {
            const CImgData* d = img->GetImgData(c);
            if (!d || d->GetWidth() != img->m_nWidth || d->GetHeight() != img->m_nHeight) __builtin_trap();
        }
        // Every pixel of a small image reads (a palette index names an entry of the table).
        if (int64_t(img->m_nWidth) * img->m_nHeight <= 4096) {
            std::vector<uint8_t> px(size_t(img->m_nWidth) * size_t(img->m_nHeight));
            for (int c = 0; c < channels; ++c)
                if (!img->GetImgData(c)->GetRawRectData(px.data(), PlxRect{0, 0, img->m_nWidth, img->m_nHeight}))
                    __builtin_trap();
        }
    }
    img.reset();
    if (tmp.UsedCount() != 0) __builtin_trap();
    return 0;
}
