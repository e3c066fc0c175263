// Fuzz target: the .qdx document reader on arbitrary bytes, with the real vector layer-body
// reader installed (as the program has it), so that shapes inside documents are reached too.
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>

#include "QlvLayer.h"
#include "RasterIO.h"
#include "TmpFile.h"
#include "VectorBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir* dir = nullptr;
    static CTmpFile* tmp = nullptr;
    static bool ready = [] {
        // Text shapes measure their text, which needs the application's fonts.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char arg0[] = "plexim_fuzz_qdx";
        static char* argv[] = {arg0, nullptr};
        if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
        PlxVectorBody::InstallLayerHooks();
        CTmpFile::SetDefaultCacheLimit(size_t(8) << 20);
        dir = new QTemporaryDir;
        tmp = new CTmpFile;
        tmp->SetCacheLimit(size_t(8) << 20);
        return dir->isValid() && tmp->Open(dir->path());
    }();
    if (!ready) return 0;
    QString path = dir->filePath(QStringLiteral("in.qdx"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        if (size) f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    size_t before = tmp->UsedCount();
    {
        plx::QdxDocument doc;
        QString err;
        bool ok = plx::ReadQdx(path, tmp, doc, err);
        if (!ok && err.isEmpty() && !doc.layers.empty()) __builtin_trap(); // failure must not keep layers half-read silently
        if (ok && (doc.canvasWidth < 1 || doc.canvasHeight < 1)) __builtin_trap(); // no canvas without a size
    }
    // Everything read is released with the document.
    if (tmp->UsedCount() != before) __builtin_trap();
    return 0;
}
