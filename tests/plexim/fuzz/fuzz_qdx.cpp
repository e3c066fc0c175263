// Fuzz target: the .qdx document reader on arbitrary bytes.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "QlvLayer.h"
#include "RasterIO.h"
#include "TmpFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static CTmpFile tmp;
    static bool ready = [] {
        CTmpFile::SetDefaultCacheLimit(size_t(8) << 20);
        tmp.SetCacheLimit(size_t(8) << 20);
        // A vector body reader that accepts anything, so that the bytes after it are reached.
        CVectorLayer::s_readBody = [](CVectorLayer&, const uint8_t*, size_t) { return true; };
        return dir.isValid() && tmp.Open(dir.path());
    }();
    if (!ready) return 0;
    QString path = dir.filePath(QStringLiteral("in.qdx"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        if (size) f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    size_t before = tmp.UsedCount();
    {
        plx::QdxDocument doc;
        QString err;
        bool ok = plx::ReadQdx(path, &tmp, doc, err);
        if (!ok && err.isEmpty() && !doc.layers.empty()) __builtin_trap(); // failure must not keep layers half-read silently
    }
    // Everything read is released with the document.
    if (tmp.UsedCount() != before) __builtin_trap();
    return 0;
}
