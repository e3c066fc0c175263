// Fuzz target of the clipboard readers: arbitrary bytes as our raster data and as our vector
// data, each with a valid header in front. A reader either returns whole, valid data or nothing.
#include "layertools/CViewClipboard.h"

#include "CShapeList.h"
#include "CVectorShape.h"
#include "ImageManager.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir* dir = new QTemporaryDir;
    static CImageManager* mgr = [] {
        auto* m = new CImageManager;
        m->SetTmpFolder(dir->path());
        return m;
    }();
    CTmpFile* tmp = mgr->GetTmpFileObJ();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString err;
    CViewClipboard::ReadRasterData(bytes, tmp, &err);
    CViewClipboard::ReadRasterData(CViewClipboard::Header() + bytes, tmp, &err);
    CShapeList list;
    list.SetRegistry(&mgr->m_registry);
    CViewClipboard::ReadVectorData(CViewClipboard::VectorHeader() + bytes, list, &err);
    return 0;
}
