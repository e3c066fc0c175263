// The .vpf file: header and georeferencing record bytes, the reader's checks and messages, the
// mapping of layers from another canvas, round trips, and truncated or hostile files.
#include "VecFilesTestSupport.h"

#include "vectorfiles/VectorFile.h"

#include <QBuffer>
#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>

using namespace vftest;

namespace {

class VpfFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApp(); }
};

GEODataStructure Geo(int proj, double px, double py, double ulx, double uly) {
    GEODataStructure g;
    g.m_nProjType = proj;
    g.m_dPixelWidth = px;
    g.m_dPixelHeight = py;
    g.m_dULX = ulx;
    g.m_dULY = uly;
    g.m_nEpsg = proj ? 32633 : 0;
    if (proj)
        std::strcpy(g.m_szCrs, "EPSG:32633");
    return g;
}

QByteArray WriteToBytes(const std::vector<const CVectorLayer*>& layers, const GEODataStructure& geo) {
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(vpf::Write(buf, layers, geo));
    return buf.data();
}

vpf::ReadResult ReadBytes(const QByteArray& bytes, const GEODataStructure& docGeo) {
    QByteArray copy = bytes;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return vpf::Read(buf, docGeo);
}

uint32_t U32(const QByteArray& b, int at) {
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

void PutU32(QByteArray& b, int at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

double F64(const QByteArray& b, int at) {
    double v = 0;
    std::memcpy(&v, b.constData() + at, 8);
    return v;
}

TEST_F(VpfFile, HeaderBytesWithAndWithoutGeoreferencing) {
    for (bool georef : {false, true}) {
        SCOPED_TRACE(georef ? "georeferenced" : "plain");
        const GEODataStructure geo = georef ? Geo(1, 0.5, 0.75, 350000.0, 4200000.0) : GEODataStructure{};
        auto a = NewLayer("a");
        auto b = NewLayer("b");
        const QByteArray bytes = WriteToBytes({a.get(), b.get()}, geo);
        ASSERT_GT(bytes.size(), 1032);
        EXPECT_EQ(QByteArray(bytes.constData(), 16), QByteArray("@KOVA_VECTOR_FE\0", 16));
        EXPECT_EQ(QByteArray(bytes.constData() + 16, 8), QByteArray("LMRT2.1\0", 8));
        EXPECT_EQ(U32(bytes, 24), 2u);
        EXPECT_EQ(U32(bytes, 28), 1032u);
        EXPECT_EQ(bytes.mid(32, 480), QByteArray(480, '\0'));
        // The record byte for byte, with the fields the reader uses at their offsets.
        EXPECT_EQ(std::memcmp(bytes.constData() + 512, &geo, 520), 0);
        EXPECT_EQ(int32_t(U32(bytes, 512)), georef ? 1 : 0);
        EXPECT_EQ(F64(bytes, 512 + 48), geo.m_dPixelWidth);
        EXPECT_EQ(F64(bytes, 512 + 56), geo.m_dPixelHeight);
        EXPECT_EQ(F64(bytes, 512 + 64), geo.m_dULX);
        EXPECT_EQ(F64(bytes, 512 + 72), geo.m_dULY);
        // The bodies follow at once, one per layer, nothing after them.
        const std::vector<uint8_t> ba = BodyBytes(*a), bb = BodyBytes(*b);
        ASSERT_EQ(size_t(bytes.size()), 1032 + ba.size() + bb.size());
        EXPECT_EQ(std::memcmp(bytes.constData() + 1032, ba.data(), ba.size()), 0);
        EXPECT_EQ(std::memcmp(bytes.constData() + 1032 + ba.size(), bb.data(), bb.size()), 0);
    }
}

TEST_F(VpfFile, RoundTripOfEveryShapeKind) {
    auto layer = EveryKindLayer();
    CBezierVector* removed = PolyPath({P(1, 1), P(2, 2)}, false);
    removed->SetRemoved(true);
    layer->m_pShapeList->AddTail(removed);
    auto second = NewLayer(QString::fromUtf16(u"第二层"));
    second->m_pShapeList->AddTail(new CPointUnit(-5, 7, nullptr));
    second->m_bVisible = false;

    const GEODataStructure geo = Geo(1, 2.0, 2.0, 1000.0, 2000.0);
    const QByteArray bytes = WriteToBytes({layer.get(), second.get()}, geo);
    vpf::ReadResult r = ReadBytes(bytes, geo);
    ASSERT_TRUE(r.ok) << r.detail;
    EXPECT_EQ(r.messageId, 0);
    EXPECT_FALSE(r.newerVersion);
    EXPECT_TRUE(r.transform.IsIdentity());
    ASSERT_EQ(r.layers.size(), 2u);
    // The removed path never reaches the file; everything else comes back as it was.
    layer->m_pShapeList->RemoveAt(layer->m_pShapeList->GetTailPosition());
    EXPECT_EQ(BodyBytes(*r.layers[0]), BodyBytes(*layer));
    EXPECT_EQ(BodyBytes(*r.layers[1]), BodyBytes(*second));
    EXPECT_EQ(r.layers[0]->m_pShapeList->GetCount(), 4u);
    EXPECT_EQ(r.layers[0]->m_strName, "every kind");
    EXPECT_EQ(r.layers[0]->m_nOpacity, 200);
    EXPECT_EQ(r.layers[1]->m_strName, QString::fromUtf16(u"第二层"));
    EXPECT_FALSE(r.layers[1]->m_bVisible);
    EXPECT_EQ(r.layers[0]->m_strVersion, "LMRT2.1");
}

TEST_F(VpfFile, ReaderRefusesWithItsMessages) {
    auto layer = EveryKindLayer();
    const GEODataStructure geo = Geo(1, 1.0, 1.0, 0, 0);
    const QByteArray good = WriteToBytes({layer.get()}, geo);

    struct Case {
        const char* name;
        QByteArray bytes;
        GEODataStructure docGeo;
        int message;
    };
    QByteArray badTag = good;
    badTag[3] = 'X';
    QByteArray longTag = good;
    longTag[15] = 'E'; // the tag runs on without its NUL
    std::vector<Case> cases = {
        {"empty", QByteArray(), geo, 369},
        {"shorter than the header", good.left(300), geo, 369},
        {"header without record", good.left(700), geo, 369},
        {"wrong tag", badTag, geo, 369},
        {"tag without NUL", longTag, geo, 369},
        {"other projection type", good, Geo(2, 1.0, 1.0, 0, 0), 371},
        {"canvas without georeferencing", good, GEODataStructure{}, 371},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vpf::ReadResult r = ReadBytes(c.bytes, c.docGeo);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.messageId, c.message);
        EXPECT_TRUE(r.layers.empty());
    }
}

TEST_F(VpfFile, VersionAfterOursIsReadWithAWarning) {
    auto layer = EveryKindLayer();
    const QByteArray good = WriteToBytes({layer.get()}, GEODataStructure{});
    struct Case {
        const char* version;
        bool newer;
    } cases[] = {{"LMRT2.2", true}, {"LMRT3", true}, {"LMRT2.0", false}, {"LMRT1.9", false}, {"LMRT2.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        QByteArray b = good;
        std::memset(b.data() + 16, 0, 8);
        std::memcpy(b.data() + 16, c.version, std::strlen(c.version));
        vpf::ReadResult r = ReadBytes(b, GEODataStructure{});
        ASSERT_TRUE(r.ok) << r.detail;
        EXPECT_EQ(r.newerVersion, c.newer);
        ASSERT_EQ(r.layers.size(), 1u);
        EXPECT_EQ(r.layers[0]->m_strVersion, QString::fromLatin1(c.version));
    }
}

TEST_F(VpfFile, NoLayersReadsSuccessfully) {
    const QByteArray bytes = WriteToBytes({}, GEODataStructure{});
    EXPECT_EQ(bytes.size(), 1032);
    vpf::ReadResult r = ReadBytes(bytes, GEODataStructure{});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.layers.empty());
}

TEST_F(VpfFile, LayersOfAnotherResolutionAndOriginAreMapped) {
    // File: 2 ground units per pixel, corner (100, 500). Document: 1 unit per pixel, corner (90, 510).
    // File pixel (10, 10) lies at ground (120, 480), which is document pixel (30, 30).
    const GEODataStructure fileGeo = Geo(1, 2.0, 2.0, 100.0, 500.0);
    const GEODataStructure docGeo = Geo(1, 1.0, 1.0, 90.0, 510.0);
    const vpf::Transform t = vpf::ComputeTransform(docGeo, fileGeo);
    EXPECT_DOUBLE_EQ(t.sx, 0.5);
    EXPECT_DOUBLE_EQ(t.sy, 0.5);
    EXPECT_DOUBLE_EQ(t.dx, 10.0);
    EXPECT_DOUBLE_EQ(t.dy, 10.0);

    auto layer = NewLayer("moved");
    layer->m_pShapeList->AddTail(new CPointUnit(10, 10, nullptr));
    layer->m_pShapeList->AddTail(PolyPath({P(10, 10), P(20, 15)}, false));
    vpf::ReadResult r = ReadBytes(WriteToBytes({layer.get()}, fileGeo), docGeo);
    ASSERT_TRUE(r.ok) << r.detail;
    ASSERT_EQ(r.layers.size(), 1u);
    CShapeList& shapes = *r.layers[0]->m_pShapeList;
    auto* pt = dynamic_cast<CPointUnit*>(shapes.GetHead());
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(pt->m_x, 30);
    EXPECT_EQ(pt->m_y, 30);
    auto* path = dynamic_cast<CBezierVector*>(shapes.GetTail());
    ASSERT_NE(path, nullptr);
    EXPECT_DOUBLE_EQ(path->GetHead()->Anchor().x, 30.0);
    EXPECT_DOUBLE_EQ(path->GetHead()->Anchor().y, 30.0);
    EXPECT_DOUBLE_EQ(path->GetTail()->Anchor().x, 50.0);
    EXPECT_DOUBLE_EQ(path->GetTail()->Anchor().y, 40.0);

    // Into a canvas whose pixels are half as large, same corner: twice the coordinates.
    const vpf::Transform half = vpf::ComputeTransform(Geo(1, 1.0, 1.0, 100.0, 500.0), fileGeo);
    EXPECT_DOUBLE_EQ(half.sx, 0.5);
    EXPECT_DOUBLE_EQ(half.dx, 0.0);
    EXPECT_DOUBLE_EQ(half.dy, 0.0);
}

TEST_F(VpfFile, ZeroOrNonFinitePixelSizeGivesTheIdentity) {
    const double bad[] = {0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double v : bad) {
        SCOPED_TRACE(v);
        const GEODataStructure good = Geo(1, 1.0, 1.0, 0, 0);
        for (int side = 0; side < 4; ++side) {
            GEODataStructure d = good, f = Geo(1, 2.0, 2.0, 50, 50);
            (side == 0 ? d.m_dPixelWidth : side == 1 ? d.m_dPixelHeight : side == 2 ? f.m_dPixelWidth
                                                                                      : f.m_dPixelHeight) = v;
            const vpf::Transform t = vpf::ComputeTransform(d, f);
            EXPECT_TRUE(t.IsIdentity()) << side;
        }
    }
    // A corner far enough out to overflow also gives the identity.
    const vpf::Transform t = vpf::ComputeTransform(Geo(1, 1e-300, 1e-300, 0, 0), Geo(1, 1.0, 1.0, 1e300, 0));
    EXPECT_TRUE(t.IsIdentity());
}

TEST_F(VpfFile, BadCountsAndOffsetsAreRefusedBeforeAnythingIsRead) {
    auto layer = EveryKindLayer();
    const QByteArray good = WriteToBytes({layer.get(), layer.get()}, GEODataStructure{});
    struct Case {
        const char* name;
        int at;
        uint32_t value;
    } cases[] = {
        {"count of 4 billion", 24, 0xFFFFFFFFu},
        {"one body more than written", 24, 3},
        {"offset inside the header", 28, 16},
        {"offset past the end", 28, uint32_t(good.size() + 1)},
        {"offset at the end with bodies", 28, uint32_t(good.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray b = good;
        PutU32(b, c.at, c.value);
        vpf::ReadResult r = ReadBytes(b, GEODataStructure{});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.messageId, 369);
        EXPECT_TRUE(r.layers.empty());
    }
}

TEST_F(VpfFile, EveryTruncationIsAllOrNothing) {
    auto layer = EveryKindLayer();
    auto other = NewLayer("second");
    other->m_pShapeList->AddTail(new CPointUnit(1, 2, nullptr));
    const QByteArray good = WriteToBytes({layer.get(), other.get()}, GEODataStructure{});
    for (qsizetype n = 0; n < good.size(); ++n) {
        vpf::ReadResult r = ReadBytes(good.left(n), GEODataStructure{});
        ASSERT_FALSE(r.ok) << n;
        ASSERT_TRUE(r.layers.empty()) << n;
        ASSERT_EQ(r.messageId, 369) << n;
    }
    // Every single corrupted byte in the bodies: read or refused whole, never a crash.
    for (qsizetype at = 1032; at < good.size(); ++at) {
        QByteArray b = good;
        b[at] = char(b[at] ^ 0xA5);
        vpf::ReadResult r = ReadBytes(b, GEODataStructure{});
        ASSERT_TRUE(r.ok ? r.layers.size() == 2 : r.layers.empty()) << at;
    }
}

TEST_F(VpfFile, BodiesOfAnotherProgramAreRefusedCleanly) {
    // A file whose header and record are right but whose bodies are in another program's form.
    QByteArray b = QByteArray(reinterpret_cast<const char*>(vpf::MakeHeader(1, GEODataStructure{}).data()), 1032);
    QByteArray foreign(400, '\0');
    for (int i = 0; i < foreign.size(); ++i)
        foreign[i] = char((i * 37 + 11) & 0xFF);
    b += foreign;
    vpf::ReadResult r = ReadBytes(b, GEODataStructure{});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.unknownBody);
    EXPECT_EQ(r.messageId, 369);
    EXPECT_TRUE(r.layers.empty());
}

TEST_F(VpfFile, WriteFileReplacesTheTargetOnlyWhenWritten) {
    const QString dir = NewFolder();
    const QString path = dir + "/plan.vpf";
    auto layer = EveryKindLayer();
    ASSERT_TRUE(vpf::WriteFile(path, {layer.get()}, GEODataStructure{}));
    const qint64 size = QFileInfo(path).size();
    EXPECT_GT(size, 1032);
    // A failed write (a null layer) leaves the file as it was and no temporary file behind.
    QString error;
    EXPECT_FALSE(vpf::WriteFile(path, {layer.get(), nullptr}, GEODataStructure{}, &error));
    EXPECT_EQ(QFileInfo(path).size(), size);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A folder that does not exist is reported.
    EXPECT_FALSE(vpf::WriteFile(dir + "/missing/plan.vpf", {layer.get()}, GEODataStructure{}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(VpfFile, WriteFileIsASafeSave) {
    const QString dir = NewFolder();
    QDir().mkpath(dir + "/data");
    auto layer = EveryKindLayer();
    const QString real = dir + "/data/real.vpf";
    ASSERT_TRUE(vpf::WriteFile(real, {layer.get()}, GEODataStructure{}));
    ::chmod(QFile::encodeName(real).constData(), 0640);
    ASSERT_EQ(::symlink("data/real.vpf", QFile::encodeName(dir + "/link.vpf").constData()), 0);
    auto other = NewLayer("other");
    QString error;
    // Through a link the real file is replaced, its mode kept, the link left a link.
    ASSERT_TRUE(vpf::WriteFile(dir + "/link.vpf", {other.get()}, GEODataStructure{}, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir + "/link.vpf").isSymLink());
    EXPECT_EQ(QFileInfo(real).size(), qint64(1032 + BodyBytes(*other).size()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
    // A read-only file is refused, also for root (the mode bits are checked), and stays.
    ::chmod(QFile::encodeName(real).constData(), 0444);
    const qint64 size = QFileInfo(real).size();
    EXPECT_FALSE(vpf::WriteFile(real, {layer.get()}, GEODataStructure{}, &error));
    EXPECT_EQ(error, "The file is read-only.");
    EXPECT_EQ(QFileInfo(real).size(), size);
    EXPECT_EQ(QDir(dir + "/data").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(VpfFile, NothingBeyondWhatADocumentHoldsIsReadOrWritten) {
    // Coordinates near the stored limit, mapped by a ratio of pixel sizes, go beyond it.
    auto layer = NewLayer("far");
    layer->m_pShapeList->AddTail(PolyPath({P(-9e8, 0), P(9e8, 10)}, false));
    const QByteArray bytes = WriteToBytes({layer.get()}, Geo(1, 2.0, 2.0, 0, 0));
    vpf::ReadResult same = ReadBytes(bytes, Geo(1, 2.0, 2.0, 0, 0));
    EXPECT_TRUE(same.ok) << same.detail;
    vpf::ReadResult scaled = ReadBytes(bytes, Geo(1, 1.0, 1.0, 0, 0));
    EXPECT_FALSE(scaled.ok);
    EXPECT_TRUE(scaled.beyondLimits) << scaled.detail;
    EXPECT_TRUE(scaled.layers.empty());
    // A pixel size of 1e300 in the file gives infinite coordinates.
    auto near = NewLayer("near");
    near->m_pShapeList->AddTail(PolyPath({P(1, 1), P(2, 2)}, false));
    vpf::ReadResult huge = ReadBytes(WriteToBytes({near.get()}, Geo(1, 1e300, 1e300, 0, 0)), Geo(1, 1.0, 1.0, 0, 0));
    EXPECT_FALSE(huge.ok);
    EXPECT_TRUE(huge.beyondLimits) << huge.detail;

    // More layer bodies than a document holds.
    PlxByteWriter w;
    CShapeList none;
    PlxVectorBody::Write(none, VectorBodyInfo{}, w);
    const QByteArray body(reinterpret_cast<const char*>(w.Data().data()), qsizetype(w.Data().size()));
    const uint32_t count = kPlxMaxLayers + 1;
    const std::vector<uint8_t> head = vpf::MakeHeader(count, GEODataStructure{});
    QByteArray many(reinterpret_cast<const char*>(head.data()), qsizetype(head.size()));
    many += body.repeated(qsizetype(count));
    vpf::ReadResult r = ReadBytes(many, GEODataStructure{});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.beyondLimits) << r.detail;
    PutU32(many, 24, kPlxMaxLayers);
    EXPECT_TRUE(ReadBytes(many, GEODataStructure{}).ok) << "the limit itself is taken";

    // The writer refuses a layer the reader would refuse (the document holds no such shape
    // from an import, but editing may move one there).
    auto beyond = NewLayer("beyond");
    beyond->m_pShapeList->AddTail(PolyPath({P(0, 0), P(1e9 + 1, 0)}, false));
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    EXPECT_FALSE(vpf::Write(buf, {beyond.get()}, GEODataStructure{}));
    const QString dir = NewFolder();
    ASSERT_TRUE(vpf::WriteFile(dir + "/a.vpf", {near.get()}, GEODataStructure{}));
    const qint64 size = QFileInfo(dir + "/a.vpf").size();
    QString error;
    EXPECT_FALSE(vpf::WriteFile(dir + "/a.vpf", {beyond.get()}, GEODataStructure{}, &error));
    EXPECT_EQ(QFileInfo(dir + "/a.vpf").size(), size);
}

} // namespace
