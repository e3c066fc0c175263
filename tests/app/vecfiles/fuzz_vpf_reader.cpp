// Fuzz target: the .vpf reader. Whatever the file holds, a read either hands back every layer the
// header counts or none, and never reads outside the file. The first byte chooses whether the
// document is georeferenced, so that the projection check and the mapping both run.
#include "VecFilesTestSupport.h"

#include "QlvLayer.h"
#include "VectorBody.h"
#include "vectorfiles/VectorFile.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vftest::EnsureApp();
    if (size < 1 || size > (1u << 20))
        return 0;
    GEODataStructure doc;
    if (data[0] & 1) {
        doc.m_nProjType = 1;
        doc.m_dPixelWidth = 0.5;
        doc.m_dPixelHeight = 2.0;
        doc.m_dULX = 100.0;
        doc.m_dULY = -50.0;
    }
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    vpf::ReadResult r = vpf::Read(buf, doc);
    if (!r.ok) {
        if (!r.layers.empty() || r.messageId == 0)
            std::abort(); // a refusal adds nothing and says why
        return 0;
    }
    uint32_t count = 0;
    std::memcpy(&count, bytes.constData() + 24, 4);
    if (r.layers.size() != count)
        std::abort();
    for (const auto& l : r.layers)
        if (!l->m_pShapeList)
            std::abort();
    return 0;
}
