// Files: round trips of every writable format, georeferencing from GeoTIFF, own document format,
// raw parameters, files made by other programs, and bad input that must fail cleanly.
#include <gtest/gtest.h>

#include <QDir>
#include <QSize>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <random>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "CPointUnit.h"
#include "CShapeList.h"
#include "PixelRegion.h"
#include "QlvLayer.h"
#include "RasterIO.h"
#include "test_util.h"

namespace {

QString Fixtures() {
    QByteArray env = qgetenv("TESSARON_FIXTURES_DIR");
    return env.isEmpty() ? QStringLiteral(TESSARON_FIXTURES_DIR) : QString::fromLocal8Bit(env);
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        m.SetTmpFolder(dir.path());
        ASSERT_NE(m.GetTmpFileObJ(), nullptr);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    CImageManager m;
};

struct Case {
    const char* ext;
    int kind;
    int expectChannels;
    int expectKind;
    int tolerance;
};

TEST_F(Files, RoundTripOfEveryWritableFormat) {
    const Case cases[] = {
        {"tif", CImage::kTrueColor, 3, CImage::kTrueColor, 0}, {"tif", CImage::kGrey, 1, CImage::kGrey, 0},
        {"tif", CImage::kFalseColor, 1, CImage::kFalseColor, 0}, {"png", CImage::kTrueColor, 3, CImage::kTrueColor, 0},
        {"png", CImage::kGrey, 1, CImage::kGrey, 0}, {"png", CImage::kFalseColor, 1, CImage::kFalseColor, 0},
        {"bmp", CImage::kTrueColor, 3, CImage::kTrueColor, 0}, {"bmp", CImage::kGrey, 1, CImage::kGrey, 0},
        {"bmp", CImage::kFalseColor, 1, CImage::kFalseColor, 0}, {"jpg", CImage::kTrueColor, 3, CImage::kTrueColor, 10},
        {"jpg", CImage::kGrey, 1, CImage::kGrey, 6}, {"pcx", CImage::kTrueColor, 3, CImage::kTrueColor, 0},
        {"pcx", CImage::kGrey, 1, CImage::kGrey, 0}, {"tga", CImage::kTrueColor, 3, CImage::kTrueColor, 0},
        {"tga", CImage::kGrey, 1, CImage::kGrey, 0}, {"qdx", CImage::kTrueColor, 3, CImage::kTrueColor, 0},
        {"qdx", CImage::kFalseColor, 1, CImage::kFalseColor, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " kind " + std::to_string(c.kind));
        CImageManager src;
        src.SetTmpFolder(dir.path());
        CRasterImage* img = MakePatternImage(src.GetTmpFileObJ(), 150, 70, c.kind);
        ASSERT_NE(img, nullptr);
        OneLayerDocument(src, img);
        QString path = Path(QStringLiteral("rt_%1.%2").arg(c.kind).arg(QString::fromLatin1(c.ext)));
        ASSERT_TRUE(src.WriteFile(path)) << src.GetLastError().toStdString();

        CImageManager dst;
        dst.SetTmpFolder(dir.path());
        ASSERT_TRUE(dst.ReadFile(path)) << dst.GetLastError().toStdString();
        CRasterImage* back = FirstImage(dst);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->m_nWidth, 150);
        EXPECT_EQ(back->m_nHeight, 70);
        ASSERT_EQ(back->GetChannelCount(), c.expectChannels);
        EXPECT_EQ(back->m_nColorKind, c.expectKind);
        EXPECT_EQ(dst.m_nCanvasWidth, 150);
        // Lossless formats: every sample equal. JPEG (quality 95, chroma subsampled, on a pattern
        // full of hard edges): mean absolute error within the tolerance.
        int64_t worst = 0, sum = 0, count = 0;
        for (int ch = 0; ch < c.expectChannels; ++ch) {
            auto a = Channel(img, ch), b = Channel(back, ch);
            for (size_t i = 0; i < a.size(); ++i) {
                int d = std::abs(int(a[i]) - int(b[i]));
                worst = std::max<int64_t>(worst, d);
                sum += d;
                ++count;
            }
        }
        if (c.tolerance == 0) EXPECT_EQ(worst, 0);
        else EXPECT_LE(double(sum) / double(count), c.tolerance);
        if (c.expectKind == CImage::kFalseColor)
            for (int i = 0; i < 256; i += 51) {
                EXPECT_EQ(back->m_palette[i].red, img->m_palette[i].red);
                EXPECT_EQ(back->m_palette[i].green, img->m_palette[i].green);
                EXPECT_EQ(back->m_palette[i].blue, img->m_palette[i].blue);
            }
        // No temporary file stays next to the target.
        QStringList left = QDir(dir.path()).entryList(QStringList{QStringLiteral(".rt_*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(Files, RawRoundTripInEveryInterleavingAndType) {
    for (int inter = 0; inter < 3; ++inter)
        for (int type : {1, 2, 4}) {
            SCOPED_TRACE("interleave " + std::to_string(inter) + " type " + std::to_string(type));
            CImageManager src;
            src.SetTmpFolder(dir.path());
            CRasterImage* img = MakePatternImage(src.GetTmpFileObJ(), 33, 17, CImage::kTrueColor);
            OneLayerDocument(src, img);
            src.m_rawParams = [&](RawParams& p, bool forWrite) {
                EXPECT_TRUE(forWrite);
                EXPECT_EQ(p.width, 33);
                EXPECT_EQ(p.channels, 3);
                p.interleave = inter;
                p.dataType = type;
                p.headerSize = 12;
                return true;
            };
            QString path = Path(QStringLiteral("r.raw"));
            ASSERT_TRUE(src.WriteFile(path)) << src.GetLastError().toStdString();
            const int bps = type == 1 ? 1 : type == 4 ? 4 : 2;
            EXPECT_EQ(QFileInfo(path).size(), 12 + 33 * 17 * 3 * bps);
            CImageManager dst;
            dst.SetTmpFolder(dir.path());
            dst.m_rawParams = [&](RawParams& p, bool forWrite) {
                EXPECT_FALSE(forWrite);
                p = RawParams{33, 17, 12, 3, inter, type};
                return true;
            };
            ASSERT_TRUE(dst.ReadFile(path)) << dst.GetLastError().toStdString();
            CRasterImage* back = FirstImage(dst);
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->GetChannelCount(), 3);
            if (type == 1) { // wider types are stretched to their own range on reading
                for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Channel(back, ch), Channel(img, ch));
            }
        }
}

TEST_F(Files, RawOneBitAndBadParameters) {
    // 10 x 2, one channel, one bit, rows padded to two bytes.
    QFile f(Path(QStringLiteral("bits.raw")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const char bits[] = {'\xA0', '\x40', '\xFF', '\xC0'};
    f.write(bits, 4);
    f.close();
    std::unique_ptr<CRasterImage> img;
    QString err;
    ASSERT_TRUE(plx::ReadRaw(f.fileName(), RawParams{10, 2, 0, 1, 1, 0}, m.GetTmpFileObJ(), img, err)) << err.toStdString();
    auto v = Channel(img.get(), 0);
    EXPECT_EQ(v[0], 255);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 255);
    EXPECT_EQ(v[9], 255);
    EXPECT_EQ(v[10], 255);

    const RawParams bad[] = {
        {10, 3, 0, 1, 1, 0},              // more rows than the file holds
        {4, 2, 1, 1, 1, 1},               // header pushes the samples past the end
        {0, 2, 0, 1, 0, 1},               // no width
        {1 << 30, 1 << 30, 0, 1, 0, 1},   // absurd size
        {2, 2, -1, 1, 0, 1},              // negative header
        {2, 2, 0, 0, 0, 1},               // no channel
        {2, 2, 0, 1, 7, 1},               // unknown interleaving
        {2, 2, 0, 1, 0, 9},               // unknown type
        {1000, 1000, 0, 3, 2, 4},         // far more bytes than present
    };
    for (const RawParams& p : bad) {
        img.reset();
        err.clear();
        EXPECT_FALSE(plx::ReadRaw(f.fileName(), p, m.GetTmpFileObJ(), img, err));
        EXPECT_FALSE(err.isEmpty());
        EXPECT_EQ(img, nullptr);
    }
    // Without a parameters callback the document is not touched.
    CRasterImage* keep = MakePatternImage(m.GetTmpFileObJ(), 8, 8, CImage::kGrey);
    OneLayerDocument(m, keep);
    EXPECT_FALSE(m.ReadFile(f.fileName()));
    EXPECT_EQ(FirstImage(m), keep);
}

namespace {
// The sample of channel c at (x, y) of a raw file body laid out with the interleaving
// (0 by pixel, 1 by line, 2 by band), bps bytes a sample: its byte offset in the body.
size_t RawSampleAt(int inter, size_t w, size_t h, size_t ch, size_t x, size_t y, size_t c, size_t bps) {
    if (inter == 0) return ((y * w + x) * ch + c) * bps;
    if (inter == 1) return ((y * ch + c) * w + x) * bps;
    return ((c * h + y) * w + x) * bps;
}
} // namespace

// A raw file of random bytes reads back as exactly those bytes: every interleaving, odd sizes
// and header lengths, any number of reading threads, every run the same.
TEST_F(Files, RawFilesReadBackTheirBytesEveryTime) {
    const int oldThreads = plx::OpenThreads();
    struct Shape {
        int w, h, ch, header, runs;
    };
    const Shape shapes[] = {{791, 718, 3, 0, 4}, {333, 1027, 3, 7, 2}, {257, 301, 2, 1, 2}, {1, 513, 3, 0, 2},
                            {613, 1, 1, 3, 2}};
    std::mt19937 rng(20261217);
    for (const Shape& s : shapes) {
        const size_t n = size_t(s.w) * size_t(s.h) * size_t(s.ch);
        QByteArray body(qsizetype(n), '\0');
        for (auto& b : body) b = char(rng() & 0xff);
        for (int inter = 0; inter < 3; ++inter) {
            const QString path = Path(QStringLiteral("random_%1.raw").arg(inter));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(s.header, '\x5a'));
            f.write(body);
            f.close();
            // The expected planes, sample by sample from the layout.
            std::vector<std::vector<uint8_t>> expect(size_t(s.ch), std::vector<uint8_t>(size_t(s.w) * size_t(s.h)));
            for (size_t c = 0; c < size_t(s.ch); ++c)
                for (size_t y = 0; y < size_t(s.h); ++y)
                    for (size_t x = 0; x < size_t(s.w); ++x)
                        expect[c][y * size_t(s.w) + x] =
                            uint8_t(body[qsizetype(RawSampleAt(inter, size_t(s.w), size_t(s.h), size_t(s.ch), x, y, c, 1))]);
            for (const int threads : {1, 2, 8}) {
                plx::SetOpenThreads(threads);
                for (int run = 0; run < s.runs; ++run) {
                    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << " x " << s.ch << ", interleave " << inter
                                                    << ", threads " << threads << ", run " << run);
                    std::unique_ptr<CRasterImage> img;
                    QString err;
                    ASSERT_TRUE(plx::ReadRaw(path, RawParams{s.w, s.h, s.header, s.ch, inter, 1}, m.GetTmpFileObJ(), img,
                                             err))
                        << err.toStdString();
                    ASSERT_EQ(img->GetChannelCount(), s.ch);
                    for (int c = 0; c < s.ch; ++c) {
                        const std::vector<uint8_t> got = Channel(img.get(), c);
                        size_t wrongRows = 0;
                        for (size_t y = 0; y < size_t(s.h); ++y)
                            wrongRows += std::memcmp(got.data() + y * size_t(s.w), expect[size_t(c)].data() + y * size_t(s.w),
                                                     size_t(s.w)) != 0;
                        EXPECT_EQ(wrongRows, 0u) << "channel " << c;
                    }
                }
            }
        }
    }
    plx::SetOpenThreads(oldThreads);
}

// Wider samples are stretched from the band's own smallest to its largest value onto 0 .. 255:
// every sample counts, not a sampled estimate of the range.
TEST_F(Files, RawWideSamplesStretchOverTheirWholeRange) {
    const int w = 301, h = 203, ch = 2;
    std::mt19937 rng(7);
    for (int type : {2, 3, 4}) {
        for (int inter = 0; inter < 3; ++inter) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", interleave " << inter);
            const size_t bps = type == 4 ? 4 : 2;
            QByteArray body(qsizetype(size_t(w) * h * ch * bps), '\0');
            std::vector<std::vector<double>> values(ch, std::vector<double>(size_t(w) * h));
            for (int c = 0; c < ch; ++c)
                for (size_t i = 0; i < size_t(w) * h; ++i) {
                    double v = type == 2 ? double(rng() % 60000) : type == 3 ? double(int(rng() % 60000) - 30000)
                                                                              : double(rng() % 100000) / 8.0 - 5000.0;
                    // One extreme on a single pixel in the middle of the band.
                    if (i == size_t(w) * (h / 2) + 17) v = c == 0 ? 65000 : (type == 2 ? 0 : -32000);
                    values[size_t(c)][i] = v;
                    const size_t at = RawSampleAt(inter, w, h, ch, i % size_t(w), i / size_t(w), size_t(c), bps);
                    if (type == 2) {
                        const uint16_t u = uint16_t(v);
                        std::memcpy(body.data() + at, &u, 2);
                    } else if (type == 3) {
                        const int16_t u = int16_t(std::clamp(v, -32768.0, 32767.0));
                        values[size_t(c)][i] = u;
                        std::memcpy(body.data() + at, &u, 2);
                    } else {
                        const float u = float(v);
                        std::memcpy(body.data() + at, &u, 4);
                    }
                }
            const QString path = Path(QStringLiteral("wide.raw"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(body);
            f.close();
            std::unique_ptr<CRasterImage> img;
            QString err;
            ASSERT_TRUE(plx::ReadRaw(path, RawParams{w, h, 0, ch, inter, type}, m.GetTmpFileObJ(), img, err))
                << err.toStdString();
            for (int c = 0; c < ch; ++c) {
                const auto& v = values[size_t(c)];
                const double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
                const std::vector<uint8_t> got = Channel(img.get(), c);
                size_t wrong = 0;
                for (size_t i = 0; i < v.size(); ++i)
                    wrong += got[i] != uint8_t(std::clamp((v[i] - lo) * (255.0 / (hi - lo)) + 0.5, 0.0, 255.0));
                EXPECT_EQ(wrong, 0u) << "channel " << c;
            }
        }
    }
}

TEST_F(Files, GeoTiffGeoreferencingLandsAtTheOffsets) {
    QString path = Path(QStringLiteral("geo.tif"));
    {
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), QFile::encodeName(path).constData(), 40, 30, 3,
                                     GDT_Byte, nullptr);
        ASSERT_NE(ds, nullptr);
        double gt[6] = {500000.0, 2.5, 0.0, 4100000.0, 0.0, -2.5};
        GDALSetGeoTransform(ds, gt);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 32618);
        char* wkt = nullptr;
        OSRExportToWkt(srs, &wkt);
        GDALSetProjection(ds, wkt);
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
        std::vector<uint8_t> px(40 * 30, 9);
        for (int b = 1; b <= 3; ++b)
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, b), GF_Write, 0, 0, 40, 30, px.data(), 40, 30, GDT_Byte, 0, 0), CE_None);
        GDALClose(ds);
    }
    ASSERT_TRUE(m.ReadFile(path)) << m.GetLastError().toStdString();
    unsigned char raw[520];
    std::memcpy(raw, &m.m_geo, 520);
    int32_t flag;
    double pw, ph, ulx, uly;
    std::memcpy(&flag, raw + 0, 4);
    std::memcpy(&pw, raw + 48, 8);
    std::memcpy(&ph, raw + 56, 8);
    std::memcpy(&ulx, raw + 64, 8);
    std::memcpy(&uly, raw + 72, 8);
    EXPECT_NE(flag, 0);
    EXPECT_DOUBLE_EQ(pw, 2.5);
    EXPECT_DOUBLE_EQ(ph, 2.5);
    EXPECT_DOUBLE_EQ(ulx, 500000.0);
    EXPECT_DOUBLE_EQ(uly, 4100000.0);
    EXPECT_EQ(m.m_geo.m_nEpsg, 32618);
    EXPECT_EQ(m.m_geo.m_nZone, 18);
    EXPECT_STREQ(m.m_geo.m_szCrs, "EPSG:32618");

    // Written again as GeoTIFF, the georeferencing survives.
    QString again = Path(QStringLiteral("again.tif"));
    ASSERT_TRUE(m.WriteFile(again)) << m.GetLastError().toStdString();
    CImageManager m2;
    m2.SetTmpFolder(dir.path());
    ASSERT_TRUE(m2.ReadFile(again));
    EXPECT_EQ(std::memcmp(&m2.m_geo, &m.m_geo, 520), 0);

    // A PNG carries none.
    CImageManager m3;
    m3.SetTmpFolder(dir.path());
    ASSERT_TRUE(m.WriteFile(Path(QStringLiteral("plain.png"))));
    ASSERT_TRUE(m3.ReadFile(Path(QStringLiteral("plain.png"))));
    EXPECT_EQ(m3.m_geo.m_nProjType, 0);
}

TEST_F(Files, QdxReloadsLayersExactly) {
    CRasterImage* bg = MakePatternImage(m.GetTmpFileObJ(), 300, 200, CImage::kTrueColor);
    OneLayerDocument(m, bg, QStringLiteral("Bottom"));
    CRasterImage* top = MakePatternImage(m.GetTmpFileObJ(), 40, 30, CImage::kGrey);
    top->SetImageRect(PlxRect{100, 50, 140, 80});
    CMaskRgn mask;
    mask.GetRegionData({PlxRect{100, 50, 120, 60}});
    top->CreateAndSetMaskRgn(mask);
    auto* l2 = new CImageLayer;
    l2->m_strName = QStringLiteral("Über 层");
    l2->m_nOpacity = 128;
    l2->m_bVisible = false;
    l2->AddRasterImage(top);
    m.AddLayer(l2);
    auto* removed = new CImageLayer;
    removed->m_bRemoved = true;
    m.AddLayer(removed);
    auto* vl = new CVectorLayer;
    vl->m_strName = QStringLiteral("Paths");
    vl->m_strVersion = QStringLiteral("LMRT2.1");
    vl->m_nOpacity = 77;
    vl->m_pShapeList = new CShapeList;
    vl->m_pShapeList->AddTail(new CPointUnit(100, 50, nullptr));
    auto* gone = new CPointUnit(7, 7, nullptr);
    gone->SetRemoved(true);
    vl->m_pShapeList->AddTail(gone);
    m.AddLayer(vl);
    m.m_nActiveLayer = 3;
    m.m_geo.m_nProjType = 1;
    m.m_geo.m_dPixelWidth = 0.5;
    std::strcpy(m.m_geo.m_szCrs, "EPSG:4326");
    m.m_head.m_nInfoBoxState = 1;

    QString path = Path(QStringLiteral("doc.qdx"));
    ASSERT_TRUE(m.WriteFile(path)) << m.GetLastError().toStdString();
    CImageManager r;
    r.SetTmpFolder(dir.path());
    ASSERT_TRUE(r.ReadFile(path)) << r.GetLastError().toStdString();
    ASSERT_EQ(r.GetLayerCount(), 3); // the removed layer is not saved
    EXPECT_EQ(r.m_nActiveLayer, 2);
    EXPECT_EQ(std::memcmp(&r.m_geo, &m.m_geo, sizeof m.m_geo), 0);
    EXPECT_EQ(std::memcmp(&r.m_head, &m.m_head, sizeof m.m_head), 0);
    EXPECT_EQ(r.m_nCanvasWidth, 300);
    auto* a = dynamic_cast<CImageLayer*>(r.GetLayer(0));
    auto* b = dynamic_cast<CImageLayer*>(r.GetLayer(1));
    auto* c = dynamic_cast<CVectorLayer*>(r.GetLayer(2));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->m_strName, QStringLiteral("Bottom"));
    EXPECT_EQ(b->m_strName, QStringLiteral("Über 层"));
    EXPECT_EQ(b->m_nOpacity, 128);
    EXPECT_FALSE(b->m_bVisible);
    EXPECT_TRUE(a->m_bVisible);
    EXPECT_EQ(c->m_nOpacity, 77);
    EXPECT_EQ(c->m_strVersion, QStringLiteral("LMRT2.1"));
    // The layer body holds the live shapes only.
    ASSERT_NE(c->m_pShapeList, nullptr);
    ASSERT_EQ(c->m_pShapeList->GetCount(), 1u);
    EXPECT_EQ(c->GetContentRect(), vl->GetContentRect());
    ASSERT_NE(b->m_pCurRaster, nullptr);
    EXPECT_EQ(b->m_pCurRaster->GetImageRect(), (PlxRect{100, 50, 140, 80}));
    ASSERT_NE(b->m_pCurRaster->m_pMaskRgn, nullptr);
    EXPECT_EQ(b->m_pCurRaster->m_pMaskRgn->Rects().size(), 1u);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Channel(a->m_pCurRaster, ch), Channel(bg, ch));
    EXPECT_EQ(Channel(b->m_pCurRaster, 0), Channel(top, 0));
    // Ids are registered for the loaded objects.
    EXPECT_EQ(r.m_registry.Get<CQlvLayer>(a->m_id, PlxObjKind::Layer), a);
    EXPECT_EQ(r.m_registry.Get<CRasterImage>(a->m_pCurRaster->m_id, PlxObjKind::RasterImage), a->m_pCurRaster);
}

TEST_F(Files, StoredQdxSeedStillReads) {
    // The fuzzer's seed is a document of the current format version: it must keep reading.
    QString seed = QDir(QStringLiteral(QDX_SEEDS_DIR)).filePath(QStringLiteral("small.qdx"));
    ASSERT_TRUE(m.ReadFile(seed)) << m.GetLastError().toStdString();
    ASSERT_EQ(m.GetLayerCount(), 3);
    auto* vec = dynamic_cast<CVectorLayer*>(m.GetLayer(2));
    ASSERT_NE(vec, nullptr);
    ASSERT_NE(vec->m_pShapeList, nullptr);
    EXPECT_EQ(vec->m_pShapeList->GetCount(), 0u);
    EXPECT_EQ(m.GetLayer(1)->m_strName, QStringLiteral("Top"));
    EXPECT_EQ(m.GetLayer(1)->m_nOpacity, 128);
    EXPECT_EQ(m.m_nActiveLayer, 1);
    CRasterImage* bg = FirstImage(m);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->m_nWidth, 8);
    EXPECT_EQ(bg->m_nColorKind, CImage::kGrey);
    EXPECT_EQ(Channel(bg, 0)[3], 15);
    EXPECT_DOUBLE_EQ(bg->m_geo.m_dULX, 100.0);
}

TEST_F(Files, DamagedQdxFailsCleanlyAndChangesNothing) {
    CRasterImage* img = MakePatternImage(m.GetTmpFileObJ(), 20, 10, CImage::kTrueColor);
    OneLayerDocument(m, img);
    QString good = Path(QStringLiteral("good.qdx"));
    ASSERT_TRUE(m.WriteFile(good));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray all = f.readAll();
    f.close();

    CImageManager target;
    target.SetTmpFolder(dir.path());
    CRasterImage* keep = MakePatternImage(target.GetTmpFileObJ(), 5, 5, CImage::kGrey);
    OneLayerDocument(target, keep, QStringLiteral("keep"));
    size_t usedBefore = target.GetTmpFileObJ()->UsedCount();
    QString bad = Path(QStringLiteral("bad.qdx"));
    auto tryBytes = [&](const QByteArray& bytes) {
        QFile o(bad);
        EXPECT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        o.write(bytes);
        o.close();
        EXPECT_FALSE(target.ReadFile(bad));
        EXPECT_FALSE(target.GetLastError().isEmpty());
        EXPECT_EQ(target.GetLayerCount(), 1);
        EXPECT_EQ(FirstImage(target), keep);
        EXPECT_EQ(target.GetTmpFileObJ()->UsedCount(), usedBefore);
    };
    // Truncations: a spread of prefixes, and every one of the last bytes.
    for (int n = 0; n < all.size(); n += (n + 64 < all.size() ? 13 : 1)) tryBytes(all.left(n));
    // Absurd sizes in the header and in an image record.
    const int layersAt = 8 + 8 + 544 + 520 + 5 * 4;
    QByteArray many = all;
    uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(many.data() + layersAt, &huge, 4);
    tryBytes(many);
    // Image width field: after layer kind, opacity, flags, name, centre, count, current,
    // leading, head, kind, palette, description.
    int nameLen = int(QStringLiteral("Background").size());
    int widthAt = layersAt + 4 + 4 * 3 + 4 + nameLen * 2 + 8 + 4 + 4 + 4 + 32 + 4 + 768 + 88;
    for (int32_t v : {0x7FFFFFFF, -5, 0x00FFFFFF}) {
        QByteArray w = all;
        std::memcpy(w.data() + widthAt, &v, 4);
        tryBytes(w);
    }
    QByteArray wrongMagic = all;
    wrongMagic[0] = 'X';
    tryBytes(wrongMagic);
}

// Documents crafted to carry placements no canvas can have: every coordinate and rectangle is
// held to the bounds of the undo records, the canvas to 1 x 1 up to the largest side. Each is
// refused with a message and leaves the open document as it was. With TESSARON_WRITE_QDX_SEEDS
// set to a folder, the crafted files are also written there (the fuzzer's seeds).
TEST_F(Files, CraftedQdxPlacementsAreRefused) {
    CRasterImage* img = MakePatternImage(m.GetTmpFileObJ(), 24, 16, CImage::kGrey);
    img->SetImageRect(PlxRect{3331, 3332, 3331 + 24, 3332 + 16});
    img->m_ptCenter = PlxPoint{6661, 6662};
    img->m_ptZoomCenter = PlxPoint{6663, 6664};
    img->m_ptOffset = PlxPoint{6665, 6666};
    CMaskRgn mask;
    mask.GetRegionData({PlxRect{3331, 3332, 3341, 3342}});
    img->CreateAndSetMaskRgn(mask);
    OneLayerDocument(m, img);
    static_cast<CImageLayer*>(m.GetLayer(0))->m_ptCenter = PlxPoint{5551, 5552};
    m.m_ptOrigin = PlxPoint{4441, 4442};
    m.m_nCanvasWidth = 24;
    m.m_nCanvasHeight = 16;
    const QString good = Path(QStringLiteral("good.qdx"));
    ASSERT_TRUE(m.WriteFile(good)) << m.GetLastError().toStdString();
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    const int canvasAt = 8 + 8 + 544 + 520;

    CImageManager target;
    target.SetTmpFolder(dir.path());
    ASSERT_TRUE(target.ReadFile(good)) << target.GetLastError().toStdString();
    const int layers = target.GetLayerCount();
    CRasterImage* keep = FirstImage(target);
    EXPECT_EQ(keep->m_pMaskRgn->Bounds(), (PlxRect{3331, 3332, 3341, 3342}));

    // Every int32 equal to `from` (all of them must be found) becomes `to`.
    auto patch = [&](QByteArray bytes, int32_t from, int32_t to) {
        int found = 0;
        for (int i = 0; i + 4 <= bytes.size(); ++i) {
            int32_t v;
            std::memcpy(&v, bytes.constData() + i, 4);
            if (v == from && i >= canvasAt) {
                std::memcpy(bytes.data() + i, &to, 4);
                ++found;
            }
        }
        EXPECT_GT(found, 0) << from;
        return bytes;
    };
    auto at = [&](QByteArray bytes, int offset, int32_t v) {
        std::memcpy(bytes.data() + offset, &v, 4);
        return bytes;
    };
    const int32_t kFar = INT32_MIN + 5;
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"canvas_0_wide", at(all, canvasAt, 0), "canvas size"},
        {"canvas_0_high", at(all, canvasAt + 4, 0), "canvas size"},
        {"canvas_too_wide", at(all, canvasAt, CImgData::kMaxSide + 1), "canvas size"},
        {"canvas_negative", at(all, canvasAt, -7), "canvas size"},
        {"origin_int_min", patch(all, 4441, kFar), "header"},
        {"layer_centre_int_min", patch(all, 5551, kFar), "layer"},
        {"rect_left_int_min", patch(all, 3331, kFar), "placement"},
        {"rect_bottom_int_max", patch(all, 3332 + 15, INT32_MAX), "placement"},
        {"rect_inverted", patch(all, 3331 + 23, 3000), "placement"},
        {"centre_int_min", patch(all, 6661, kFar), "placement"},
        {"zoom_centre_far", patch(all, 6664, (1 << 30) + 1), "placement"},
        {"offset_int_min", patch(all, 6666, kFar), "placement"},
        {"mask_far", patch(all, 3341, INT32_MAX - 1), "mask"},
    };
    const QByteArray seeds = qgetenv("TESSARON_WRITE_QDX_SEEDS");
    const QString bad = Path(QStringLiteral("bad.qdx"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile o(bad);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        o.write(c.bytes);
        o.close();
        EXPECT_FALSE(target.ReadFile(bad));
        EXPECT_TRUE(target.GetLastError().contains(QLatin1String(c.message))) << target.GetLastError().toStdString();
        EXPECT_EQ(target.GetLayerCount(), layers);
        EXPECT_EQ(FirstImage(target), keep);
        if (!seeds.isEmpty()) {
            QFile s(QDir(QString::fromLocal8Bit(seeds)).filePath(QLatin1String(c.name) + QStringLiteral(".qdx")));
            ASSERT_TRUE(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
            s.write(c.bytes);
        }
    }
    // A mask that declares more data than any region holds is refused before it is allocated.
    const uint32_t maskSize = img->m_pMaskRgn->GetSize();
    QByteArray maskStart(reinterpret_cast<const char*>(&maskSize), 4);
    maskStart.append(reinterpret_cast<const char*>(img->m_pMaskRgn->GetData()), 8);
    const int maskSizeAt = int(all.indexOf(maskStart));
    ASSERT_GT(maskSizeAt, canvasAt);
    QByteArray hugeMask = at(all, maskSizeAt, int32_t(0xFFFFFFF0u));
    QFile o(bad);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
    o.write(hugeMask);
    o.close();
    EXPECT_FALSE(target.ReadFile(bad));
    EXPECT_FALSE(target.GetLastError().isEmpty());
    EXPECT_EQ(target.GetLayerCount(), layers);
    if (!seeds.isEmpty()) {
        QFile s(QDir(QString::fromLocal8Bit(seeds)).filePath(QStringLiteral("mask_huge_size.qdx")));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
        s.write(hugeMask);
    }
}

// A vector layer whose body is damaged refuses the whole document with a message and adds no
// layer: its shapes are never dropped silently.
TEST_F(Files, QdxWithDamagedVectorBodyIsRefused) {
    OneLayerDocument(m, MakePatternImage(m.GetTmpFileObJ(), 8, 8, CImage::kGrey));
    auto* vl = new CVectorLayer;
    vl->m_pShapeList = new CShapeList;
    vl->m_pShapeList->AddTail(new CPointUnit(3, 4, nullptr));
    m.AddLayer(vl);
    const QString path = Path(QStringLiteral("vec.qdx"));
    ASSERT_TRUE(m.WriteFile(path)) << m.GetLastError().toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    const qsizetype body = good.lastIndexOf("PLXV");
    ASSERT_GT(body, 0);
    {
        CImageManager r;
        r.SetTmpFolder(dir.path());
        ASSERT_TRUE(r.ReadFile(path)) << r.GetLastError().toStdString();
        auto* back = dynamic_cast<CVectorLayer*>(r.GetLayer(1));
        ASSERT_TRUE(back && back->m_pShapeList);
        EXPECT_EQ(back->m_pShapeList->GetCount(), 1u);
    }
    struct Damage {
        const char* what;
        qsizetype offset; // from the body's start
        char value;
    } damages[] = {
        {"magic", 3, 'W'},
        {"body length beyond its size", 8, char(0x7f)},
        // After the 12-byte head: the (empty) name's count, the opacity, the visible flag.
        {"shape count beyond the body", 12 + 4 + 4 + 1, char(0x40)},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        QByteArray bad = good;
        bad[body + d.offset] = d.value;
        const QString badPath = Path(QStringLiteral("bad.qdx"));
        QFile out(badPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bad);
        out.close();
        CImageManager r;
        r.SetTmpFolder(dir.path());
        EXPECT_FALSE(r.ReadFile(badPath));
        EXPECT_TRUE(r.GetLastError().contains(QLatin1String("vector"))) << r.GetLastError().toStdString();
        EXPECT_EQ(r.GetLayerCount(), 0);
    }
}

TEST_F(Files, FilesMadeByOtherPrograms) {
    QString fx = Fixtures();
    if (!QDir(fx).exists()) GTEST_SKIP() << "fixtures folder absent: " << fx.toStdString();
    struct F {
        const char* path;
        int w, h, channels, kind;
        bool geo;
    };
    const F files[] = {
        {"raster/RGB.byte.tif", 791, 718, 3, CImage::kTrueColor, true},
        {"raster/world.rgb.tif", 512, 256, 3, CImage::kTrueColor, true},
        {"raster/shade.tif", 1024, 1024, 1, CImage::kGrey, true},
        {"raster/byte.tif", 20, 20, 1, CImage::kGrey, true},
        {"raster/hopper.png", 128, 128, 3, CImage::kTrueColor, false},
        {"raster/hopper.jpg", 128, 128, 3, CImage::kTrueColor, false},
        {"gif/hopper.gif", 128, 128, 1, CImage::kFalseColor, false},
        {"bmp/pal8.bmp", 127, 64, 1, CImage::kFalseColor, false},
        {"bmp/pal8topdown.bmp", 127, 64, 1, CImage::kFalseColor, false},
        {"bmp/rgb24.bmp", 127, 64, 3, CImage::kTrueColor, false},
        {"bmp/rgb32.bmp", 127, 64, 3, CImage::kTrueColor, false},
        {"bmp/pal4rle.bmp", 127, 64, 3, CImage::kTrueColor, false},
        {"pcx/odd_stride.pcx", 0, 0, 0, -1, false},
        {"pcx/pil184.pcx", 0, 0, 0, -1, false},
        {"pcx/p_4_planes.pcx", 0, 0, 0, -1, false},
        {"tga/200x32_rgb_tl_raw.tga", 200, 32, 3, CImage::kTrueColor, false},
        {"tga/200x32_rgb_bl_rle.tga", 200, 32, 3, CImage::kTrueColor, false},
        {"tga/200x32_l_bl_rle.tga", 200, 32, 1, CImage::kGrey, false},
        {"tga/200x32_p_bl_raw.tga", 200, 32, 1, CImage::kFalseColor, false},
    };
    std::map<std::string, std::vector<uint32_t>> bmpPixels; // by depth: pal8 or rgb
    for (const F& f : files) {
        SCOPED_TRACE(f.path);
        CImageManager d;
        d.SetTmpFolder(dir.path());
        ASSERT_TRUE(d.ReadFile(fx + QLatin1Char('/') + QLatin1String(f.path))) << d.GetLastError().toStdString();
        CRasterImage* img = FirstImage(d);
        ASSERT_NE(img, nullptr);
        if (f.w) {
            EXPECT_EQ(img->m_nWidth, f.w);
            EXPECT_EQ(img->m_nHeight, f.h);
            EXPECT_EQ(img->GetChannelCount(), f.channels);
            EXPECT_EQ(img->m_nColorKind, f.kind);
        }
        EXPECT_EQ(d.m_geo.IsGeoreferenced(), f.geo);
        // The BMP test-suite images show the same picture, bottom-up or top-down, 24 or 32 bits.
        if (QByteArray(f.path).startsWith("bmp/") && !QByteArray(f.path).contains("rle")) {
            std::vector<uint32_t> px;
            for (int y = 0; y < 64; y += 7)
                for (int x = 0; x < 127; x += 9) px.push_back(img->PixelAt(x, y));
            auto& ref = bmpPixels[QByteArray(f.path).contains("pal8") ? "pal8" : "rgb"];
            if (ref.empty()) ref = px;
            else EXPECT_EQ(px, ref);
        }
    }
    // Coordinate systems of the georeferenced ones.
    CImageManager d;
    d.SetTmpFolder(dir.path());
    ASSERT_TRUE(d.ReadFile(fx + QStringLiteral("/raster/RGB.byte.tif")));
    EXPECT_EQ(d.m_geo.m_nEpsg, 32618);
    EXPECT_DOUBLE_EQ(d.m_geo.m_dPixelWidth, 300.0379266750948);
    ASSERT_TRUE(d.ReadFile(fx + QStringLiteral("/raster/world.rgb.tif")));
    EXPECT_EQ(d.m_geo.m_nProjType, 2);
    EXPECT_EQ(d.m_geo.m_nUnits, 1);
}

TEST_F(Files, BadFilesFromOtherProgramsFailCleanly) {
    QString fx = Fixtures();
    if (!QDir(fx).exists()) GTEST_SKIP() << "fixtures folder absent: " << fx.toStdString();
    CRasterImage* keep = MakePatternImage(m.GetTmpFileObJ(), 5, 5, CImage::kGrey);
    OneLayerDocument(m, keep, QStringLiteral("keep"));
    const char* bad[] = {"bad/corrupt.tif", "bad/ossfuzz-crasher.pcx", "bad/truncated.tga", "bad/shortfile.bmp",
                         "bad/badbitcount.bmp", "bad/badheadersize.bmp", "bad/decompression_bomb.gif",
                         "bad/unusual-header.pcx"};
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        bool ok = m.ReadFile(fx + QLatin1Char('/') + QLatin1String(b));
        // Only the PCX that GraphicsMagick may or may not accept is allowed to read.
        if (!QByteArray(b).contains("unusual-header")) {
            EXPECT_FALSE(ok);
        }
        if (ok) { // a reader may recover the picture; then it must be a sane image
            CRasterImage* img = FirstImage(m);
            ASSERT_NE(img, nullptr);
            EXPECT_GT(img->m_nWidth, 0);
            keep = MakePatternImage(m.GetTmpFileObJ(), 5, 5, CImage::kGrey);
            m.ClearLayers();
            OneLayerDocument(m, keep, QStringLiteral("keep"));
            continue;
        }
        EXPECT_FALSE(m.GetLastError().isEmpty());
        EXPECT_EQ(m.GetLayerCount(), 1);
        EXPECT_EQ(FirstImage(m), keep);
    }
    EXPECT_FALSE(m.ReadFile(Path(QStringLiteral("missing.tif"))));
    EXPECT_FALSE(m.WriteFile(Path(QStringLiteral("x.gif"))));
    EXPECT_FALSE(m.WriteFile(QStringLiteral("/nonexistent-folder/x.tif")));
}

TEST_F(Files, LargeFilesReadTheirPixelsLazilyAndEditLikeOthers) {
    // A tiled GeoTIFF read with the lazy path forced on.
    CImageManager src;
    src.SetTmpFolder(dir.path());
    CRasterImage* img = MakePatternImage(src.GetTmpFileObJ(), 700, 500, CImage::kTrueColor);
    OneLayerDocument(src, img);
    QString path = Path(QStringLiteral("big.tif"));
    ASSERT_TRUE(src.WriteFile(path));
    int64_t old = plx::LazyPixelThreshold();
    plx::SetLazyPixelThreshold(1000);
    bool read = m.ReadFile(path);
    plx::SetLazyPixelThreshold(old);
    ASSERT_TRUE(read) << m.GetLastError().toStdString();
    CRasterImage* lazy = FirstImage(m);
    ASSERT_NE(lazy, nullptr);
    ASSERT_TRUE(lazy->GetImgData(0)->HasSource());
    // Nothing of level 0 was copied in: only the reduced levels use storage.
    size_t used = m.GetTmpFileObJ()->UsedCount();
    EXPECT_LT(used, size_t(3 * 6 * 4));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Channel(lazy, c), Channel(img, c));
    std::vector<uint8_t> l2(175 * 125), l2ref(175 * 125);
    ASSERT_TRUE(lazy->GetImgData(1)->GetLevelRect(2, PlxRect{0, 0, 175, 125}, l2.data(), 175));
    ASSERT_TRUE(img->GetImgData(1)->GetLevelRect(2, PlxRect{0, 0, 175, 125}, l2ref.data(), 175));
    EXPECT_EQ(l2, l2ref);

    // Undo tables over blocks still in the file work like any others.
    CImgData* ch = lazy->GetImgData(2);
    std::vector<int32_t> nb, na;
    std::vector<uint32_t> ab, aa;
    int n = 0;
    PlxRect box{300, 200, 420, 330};
    ASSERT_TRUE(ch->GetCurRectDataInfo(box, nb, ab, n));
    ch->SaveOriginalOffsets();
    std::vector<uint8_t> ones(size_t(box.Width()) * size_t(box.Height()), 1);
    ASSERT_TRUE(ch->Write(ones.data(), box));
    ASSERT_TRUE(ch->FinishWrite(box));
    std::vector<uint8_t> orig(size_t(box.Width()) * size_t(box.Height()));
    ASSERT_TRUE(ch->GetOriginalRawRectData(orig.data(), box));
    EXPECT_EQ(orig[0], PatternValue(300, 200, 2));
    ch->CleanOriginalOffsets();
    ASSERT_TRUE(ch->GetCurRectDataInfo(box, na, aa, n));
    ASSERT_TRUE(ch->ReplaceBlocks(nb.data(), ab.data(), int(nb.size())));
    EXPECT_EQ(Channel(lazy, 2), Channel(img, 2));
    ASSERT_TRUE(ch->ReplaceBlocks(na.data(), aa.data(), int(na.size())));
    EXPECT_EQ(Channel(lazy, 2)[size_t(250) * 700 + 350], 1);
}

TEST_F(Files, LoadLayerStacksOnTopAndBecomesActive) {
    CRasterImage* img = MakePatternImage(m.GetTmpFileObJ(), 30, 20, CImage::kTrueColor);
    OneLayerDocument(m, img);
    QString p = Path(QStringLiteral("layer.png"));
    ASSERT_TRUE(m.WriteFile(p));
    ASSERT_TRUE(m.LoadImgLayerFromFile(p));
    EXPECT_EQ(m.GetLayerCount(), 2);
    EXPECT_EQ(m.m_nActiveLayer, 1);
    EXPECT_EQ(m.GetActiveImageLayer()->m_strName, QStringLiteral("layer"));
    EXPECT_FALSE(m.LoadImgLayerFromFile(Path(QStringLiteral("none.png"))));
    EXPECT_EQ(m.GetLayerCount(), 2);
}

} // namespace

namespace {

TEST_F(Files, ClipboardCopiesTheRegionAndPastesAsALayer) {
    CRasterImage* img = MakePatternImage(m.GetTmpFileObJ(), 200, 100, CImage::kTrueColor);
    OneLayerDocument(m, img);
    QString clip = Path(QStringLiteral("clip.tmp"));
    // A triangle-ish region reaching outside the image: only the inside is copied.
    PixelPoint tri[3] = {{150, 50}, {220, 50}, {150, 120}};
    CPixelRegion rgn = CPixelRegion::FromPolygon(tri, 3);
    ASSERT_TRUE(m.DrawActiveLayerToClipBoard(&rgn, 0, clip)) << m.GetLastError().toStdString();
    std::unique_ptr<CRasterImage> part(m.FromClipboardToRasterIamge(clip, m.GetTmpFileObJ()));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->GetImageRect(), (PlxRect{150, 50, 200, 100}));
    ASSERT_NE(part->m_pMaskRgn, nullptr);
    EXPECT_TRUE(part->m_pMaskRgn->Contains(151, 51));
    EXPECT_FALSE(part->m_pMaskRgn->Contains(199, 99));
    EXPECT_EQ(part->PixelAt(5, 7), img->PixelAt(155, 57));

    // A rectangle copies without a mask; pasting adds an active top layer at the same place.
    CPixelRegion rect = CPixelRegion::FromRect(10, 10, 30, 20);
    ASSERT_TRUE(m.DrawActiveLayerToClipBoard(&rect, 0, clip));
    EXPECT_EQ(m.AddOenLayerFromClipboard(clip, m.GetTmpFileObJ()), 1);
    CRasterImage* pasted = m.GetBackRasterImageInActiveLayer();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->m_pMaskRgn, nullptr);
    EXPECT_EQ(pasted->GetImageRect(), (PlxRect{10, 10, 30, 20}));
    EXPECT_EQ(pasted->PixelAt(0, 0), img->PixelAt(10, 10));

    // Nothing of the image in the region, and damaged clipboard data, fail cleanly.
    CPixelRegion outside = CPixelRegion::FromRect(500, 500, 510, 510);
    EXPECT_FALSE(m.DrawActiveLayerToClipBoard(&outside, 0, clip));
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(200);
    f.close();
    EXPECT_EQ(m.FromClipboardToRasterIamge(clip, m.GetTmpFileObJ()), nullptr);
    EXPECT_EQ(m.AddOenLayerFromClipboard(clip, m.GetTmpFileObJ()), -1);
    EXPECT_EQ(m.GetLayerCount(), 2);
}

} // namespace

namespace {

TEST_F(Files, TruncatedFilesOfEveryFormatFailCleanly) {
    CImageManager src;
    src.SetTmpFolder(dir.path());
    OneLayerDocument(src, MakePatternImage(src.GetTmpFileObJ(), 160, 120, CImage::kTrueColor));
    CRasterImage* keep = MakePatternImage(m.GetTmpFileObJ(), 5, 5, CImage::kGrey);
    OneLayerDocument(m, keep, QStringLiteral("keep"));
    for (const char* ext : {"tif", "png", "jpg", "bmp", "pcx", "tga", "qdx"}) {
        QString full = Path(QStringLiteral("full.%1").arg(QLatin1String(ext)));
        ASSERT_TRUE(src.WriteFile(full)) << ext;
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray all = f.readAll();
        f.close();
        for (double part : {0.0, 0.1, 0.5, 0.9}) {
            SCOPED_TRACE(std::string(ext) + " " + std::to_string(part));
            QString cut = Path(QStringLiteral("cut.%1").arg(QLatin1String(ext)));
            QFile o(cut);
            ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
            o.write(all.left(int(all.size() * part)));
            o.close();
            EXPECT_FALSE(m.ReadFile(cut));
            EXPECT_FALSE(m.GetLastError().isEmpty());
            EXPECT_EQ(FirstImage(m), keep);
        }
    }
}

// A little-endian TIFF of one band whose one block (a strip of the whole image, or one tile)
// names far more bytes than the file holds: the tags and a few deflated bytes.
QByteArray HugeBlockTiff(uint32_t w, uint32_t h, uint16_t bits, uint32_t tile) {
    const QByteArray body = qCompress(QByteArray(64, 0)).mid(4); // zlib stream without Qt's size
    std::vector<std::pair<uint16_t, uint32_t>> tags = {
        {256, w}, {257, h}, {258, bits}, {259, 8}, {262, 1}, {277, 1}};
    if (tile) {
        tags.insert(tags.end(), {{322, tile}, {323, tile}, {324, 8}, {325, uint32_t(body.size())}});
    } else {
        tags.insert(tags.end(), {{273, 8}, {278, h}, {279, uint32_t(body.size())}});
    }
    std::sort(tags.begin(), tags.end());
    QByteArray out("II*\0", 4);
    auto put32 = [&out](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&out](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    put32(uint32_t(8 + body.size()));
    out.append(body);
    put16(uint16_t(tags.size()));
    for (const auto& [tag, value] : tags) {
        const bool shortTag = tag == 258 || tag == 259 || tag == 262 || tag == 277;
        put16(tag);
        put16(shortTag ? 3 : 4);
        put32(1);
        if (shortTag) {
            put16(uint16_t(value));
            put16(0);
        } else {
            put32(value);
        }
    }
    put32(0);
    return out;
}

// A small file that names one block of a gigabyte or more is refused before the decoder takes
// that memory; the document keeps what it had.
TEST_F(Files, FilesNamingHugeBlocksAreRefused) {
    CRasterImage* keep = MakePatternImage(m.GetTmpFileObJ(), 5, 5, CImage::kGrey);
    OneLayerDocument(m, keep, QStringLiteral("keep"));
    struct Huge {
        uint32_t w, h;
        uint16_t bits;
        uint32_t tile;
    };
    for (const Huge& c : {Huge{30000, 30000, 16, 0}, Huge{60000, 60000, 8, 32768}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const QString path = Path(QStringLiteral("huge.tif"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(HugeBlockTiff(c.w, c.h, c.bits, c.tile));
        f.close();
        EXPECT_FALSE(m.ReadFile(path));
        EXPECT_TRUE(m.GetLastError().contains(QStringLiteral("too large"))) << m.GetLastError().toStdString();
        EXPECT_EQ(FirstImage(m), keep);
    }
}

// A file named as an image is judged by the drivers of images only: the header of a grid of
// another kind under an image's name is refused; an image under another image format's name
// still opens.
TEST_F(Files, FilesNamedAsImagesAreReadAsImagesOnly) {
    CRasterImage* keep = MakePatternImage(m.GetTmpFileObJ(), 5, 5, CImage::kGrey);
    OneLayerDocument(m, keep, QStringLiteral("keep"));
    QByteArray grid(160, '\0');
    grid.replace(0, 9, "CTABLE V2");
    const double corner[4] = {0.0, 0.0, 0.001, 0.001};
    std::memcpy(grid.data() + 96, corner, sizeof corner);
    const int32_t size[2] = {200000000, 1};
    std::memcpy(grid.data() + 128, size, sizeof size);
    grid.append(QByteArray(64, '\x08'));
    for (const char* ext : {"tga", "tif", "bmp"}) {
        SCOPED_TRACE(ext);
        const QString path = Path(QStringLiteral("grid.%1").arg(QLatin1String(ext)));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(grid);
        f.close();
        EXPECT_FALSE(m.ReadFile(path));
        EXPECT_FALSE(m.GetLastError().isEmpty());
        EXPECT_EQ(FirstImage(m), keep);
    }
    CImageManager src;
    src.SetTmpFolder(dir.path());
    OneLayerDocument(src, MakePatternImage(src.GetTmpFileObJ(), 40, 30, CImage::kTrueColor));
    ASSERT_TRUE(src.WriteFile(Path(QStringLiteral("picture.bmp"))));
    ASSERT_TRUE(QFile::rename(Path(QStringLiteral("picture.bmp")), Path(QStringLiteral("picture.tif"))));
    ASSERT_TRUE(m.ReadFile(Path(QStringLiteral("picture.tif")))) << m.GetLastError().toStdString();
    EXPECT_EQ(FirstImage(m)->m_nWidth, 40);
    EXPECT_EQ(FirstImage(m)->m_nHeight, 30);
}

} // namespace

namespace {
// Every level of every channel of an image, level after level.
std::vector<uint8_t> AllLevels(CRasterImage* img) {
    std::vector<uint8_t> out;
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        CImgData* d = img->GetImgData(c);
        for (int l = 0; l < d->GetLevelCount(); ++l) {
            const int w = d->LevelWidth(l), h = d->LevelHeight(l);
            std::vector<uint8_t> level(size_t(w) * size_t(h));
            EXPECT_TRUE(d->GetLevelRect(l, PlxRect{0, 0, w, h}, level.data(), size_t(w)));
            out.insert(out.end(), level.begin(), level.end());
        }
    }
    return out;
}
} // namespace

// Strips read on several threads, each with its own handle of the file and reduced on the
// thread that read it, give the very pixels and reduced levels the store builds itself from the
// same pixels: with the full-size pixels copied in and read lazily, odd sizes (a last strip of
// an odd row count, a last column of its own) included.
TEST_F(Files, ReadingOnSeveralThreadsGivesTheStoresOwnPyramid) {
    const int oldThreads = plx::OpenThreads();
    const int64_t oldLazy = plx::LazyPixelThreshold();
    const QSize sizes[] = {{1500, 1100}, {1501, 1101}, {2049, 777}};
    for (const QSize size : sizes) {
        CImageManager src;
        src.SetTmpFolder(dir.path());
        CRasterImage* made = MakePatternImage(src.GetTmpFileObJ(), size.width(), size.height(), CImage::kTrueColor);
        ASSERT_NE(made, nullptr);
        const std::vector<uint8_t> reference = AllLevels(made);
        OneLayerDocument(src, made);
        const QString path = Path(QStringLiteral("threads.tif"));
        ASSERT_TRUE(src.WriteFile(path));
        for (const int64_t lazy : {oldLazy, int64_t(1000)}) {
            plx::SetLazyPixelThreshold(lazy);
            for (const int threads : {1, 3, 8}) {
                SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height() << ", lazy threshold "
                                                << lazy << ", threads " << threads);
                plx::SetOpenThreads(threads);
                CImageManager read;
                read.SetTmpFolder(dir.path());
                ASSERT_TRUE(read.ReadFile(path)) << read.GetLastError().toStdString();
                CRasterImage* img = FirstImage(read);
                ASSERT_NE(img, nullptr);
                EXPECT_TRUE(AllLevels(img) == reference);
            }
        }
    }
    plx::SetOpenThreads(oldThreads);
    plx::SetLazyPixelThreshold(oldLazy);
}

namespace {
// Levels of one channel, each level apart.
std::vector<std::vector<uint8_t>> ChannelLevels(CImgData* d) {
    std::vector<std::vector<uint8_t>> out;
    for (int l = 0; l < d->GetLevelCount(); ++l) {
        const int w = d->LevelWidth(l), h = d->LevelHeight(l);
        out.emplace_back(size_t(w) * size_t(h));
        EXPECT_TRUE(d->GetLevelRect(l, PlxRect{0, 0, w, h}, out.back().data(), size_t(w)));
    }
    return out;
}
} // namespace

// A large JPEG opens from its scaled decoding: the coarse levels are there at once, the full-size
// pixels and the finer levels come from a decoding behind it and are the very ones a whole read
// gives, also under an edit; closing at once does not wait for the decoding; a cut file fails.
namespace {
// A 1500 x 1100 colour JPEG of smooth waves, large enough for its scaled decoding.
void WriteLargeJpeg(const QTemporaryDir& dir, QString& path) {
    CImageManager src;
    src.SetTmpFolder(dir.path());
    const int w = 1500, h = 1100;
    auto* made = new CRasterImage;
    ASSERT_TRUE(made->Create(src.GetTmpFileObJ(), w, h, CImage::kTrueColor));
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[size_t(y) * size_t(w) + size_t(x)] =
                    uint8_t(128 + 100 * std::sin(x / (40.0 + 10 * c)) * std::cos(y / 70.0));
        made->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
        made->GetImgData(c)->FinishPyramid();
    }
    OneLayerDocument(src, made);
    path = dir.filePath(QStringLiteral("large.jpg"));
    ASSERT_TRUE(src.WriteFile(path)) << src.GetLastError().toStdString();
}
} // namespace

namespace {
// A window of the document at a zoom, drawn with pictures of up to `keep` pixels kept whole
// (larger parts drawn in bands).
QImage ViewOf(CImageManager& m, double zoom, QRect window, int64_t keep) {
    QImage out(window.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.translate(-window.topLeft());
    const int64_t old = CRasterImage::SetKeptPicturePixels(keep);
    m.Draw(p, window, zoom);
    CRasterImage::SetKeptPicturePixels(old);
    return out;
}
} // namespace

TEST_F(Files, LargeJpegOpensFromItsScaledDecoding) {
    const int64_t oldLazy = plx::LazyPixelThreshold();
    QString path;
    ASSERT_NO_FATAL_FAILURE(WriteLargeJpeg(dir, path));

    // The whole file read at once (small enough to be copied in).
    plx::SetLazyPixelThreshold(int64_t(1) << 40);
    CImageManager whole;
    whole.SetTmpFolder(dir.path());
    ASSERT_TRUE(whole.ReadFile(path)) << whole.GetLastError().toStdString();
    ASSERT_FALSE(FirstImage(whole)->GetImgData(0)->HasSource());

    plx::SetLazyPixelThreshold(1000);
    CImageManager scaled;
    scaled.SetTmpFolder(dir.path());
    ASSERT_TRUE(scaled.ReadFile(path)) << scaled.GetLastError().toStdString();
    CRasterImage* img = FirstImage(scaled);
    ASSERT_TRUE(img->GetImgData(0)->HasSource());
    // Views of the levels the decoding behind gives, drawn in bands, show what the whole read
    // shows drawn from kept pictures.
    for (const double zoom : {0.15, 0.3, 0.7})
        EXPECT_TRUE(ViewOf(scaled, zoom, QRect(0, 0, int(1500 * zoom), int(1100 * zoom)), 1000) ==
                    ViewOf(whole, zoom, QRect(0, 0, int(1500 * zoom), int(1100 * zoom)), int64_t(1) << 40))
            << zoom;
    const PlxRect edit{600, 400, 900, 700};
    std::vector<uint8_t> patch(size_t(edit.Width()) * size_t(edit.Height()));
    for (size_t i = 0; i < patch.size(); ++i) patch[i] = uint8_t(i * 7);
    for (int round = 0; round < 2; ++round) {
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c << (round ? ", after an edit" : ""));
            const auto a = ChannelLevels(FirstImage(whole)->GetImgData(c));
            const auto b = ChannelLevels(img->GetImgData(c));
            ASSERT_EQ(a.size(), b.size());
            ASSERT_GE(a.size(), 4u); // 1500, 750, 375, 188: the file's 1/8 decoding is level 3
            for (size_t l = 0; l < 3; ++l) EXPECT_TRUE(a[l] == b[l]) << "level " << l;
            // Level 3 and up from the scaled decoding: the mean of each 8 x 8 square as decoded,
            // within the rounding of three halvings of the whole read.
            for (size_t l = 3; l < a.size(); ++l) {
                int worst = 0;
                for (size_t i = 0; i < a[l].size(); ++i) worst = std::max(worst, std::abs(int(a[l][i]) - int(b[l][i])));
                EXPECT_LE(worst, 4) << "level " << l;
            }
        }
        for (CRasterImage* target : {FirstImage(whole), img})
            for (int c = 0; c < 3; ++c) {
                ASSERT_TRUE(target->GetImgData(c)->Write(patch.data(), edit));
                ASSERT_TRUE(target->GetImgData(c)->FinishWrite(edit));
            }
    }

    // Closed while the decoding may still run.
    for (int i = 0; i < 3; ++i) {
        CImageManager quick;
        quick.SetTmpFolder(dir.path());
        ASSERT_TRUE(quick.ReadFile(path));
    }

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    const QString cut = Path(QStringLiteral("large-cut.jpg"));
    QFile o(cut);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
    o.write(all.left(all.size() * 6 / 10));
    o.close();
    CImageManager broken;
    broken.SetTmpFolder(dir.path());
    EXPECT_FALSE(broken.ReadFile(cut));
    EXPECT_FALSE(broken.GetLastError().isEmpty());
    EXPECT_EQ(broken.GetLayerCount(), 0);
    plx::SetLazyPixelThreshold(oldLazy);
}

namespace {
// The file an image was opened from, gone bad after the open.
class FailingSource : public CBlockSource {
public:
    bool ReadRect(int, const PlxRect&, uint8_t*) override { return false; }
};
} // namespace

// Pixels that can no longer be read from the file the image came from read as zeros; saving
// such an image would put those zeros in place of the picture, so every writer refuses and the
// file already at the target stays as it was.
TEST_F(Files, AFailedIntermediateTiffIsRemoved) {
    // A large image for a format written through a copy goes through a TIFF beside the target.
    // When that TIFF cannot be made, neither it nor anything else is left in the folder.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    OneLayerDocument(m, MakePatternImage(m.GetTmpFileObJ(), 40, 30, CImage::kTrueColor));
    const int64_t oldBytes = plx::SetCopyInMemoryBytes(0);
    const QString path = out.filePath("big.png");
    // Through the intermediate TIFF the PNG is written and nothing else is left.
    ASSERT_TRUE(m.WriteFile(path)) << m.GetLastError().toStdString();
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"big.png"});
    QFile::remove(path);
    // Without a TIFF writer the intermediate file cannot be made.
    GDALDriverH gtiff = GDALGetDriverByName("GTiff");
    ASSERT_NE(gtiff, nullptr);
    GDALDeregisterDriver(gtiff);
    const bool written = m.WriteFile(path);
    GDALRegisterDriver(gtiff);
    EXPECT_FALSE(written);
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    plx::SetCopyInMemoryBytes(oldBytes);
}

TEST_F(Files, AnImageWhoseSourceFailedIsNotSaved) {
    CImageManager m;
    m.SetTmpFolder(dir.path());
    auto* img = new CRasterImage;
    ASSERT_TRUE(img->Create(m.GetTmpFileObJ(), 600, 400, CImage::kTrueColor));
    std::vector<uint8_t> left(300 * 400, 90);
    for (int c = 0; c < 3; ++c) img->GetImgData(c)->Write(left.data(), PlxRect{0, 0, 300, 400});
    img->GetImgData(1)->SetSource(std::make_shared<FailingSource>(), 1);
    OneLayerDocument(m, img);
    for (const char* name : {"kept.tif", "kept.png", "kept.qdx"}) {
        SCOPED_TRACE(name);
        const QString path = Path(QString::fromLatin1(name));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("the user's earlier file");
        old.close();
        EXPECT_FALSE(m.WriteFile(path));
        EXPECT_TRUE(m.GetLastError().contains(QLatin1String("could not be read"))) << m.GetLastError().toStdString();
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), QByteArray("the user's earlier file"));
    }
}

// Programs the application starts (the help browser) inherit none of its temporary pixel files:
// the document's block store and the file a large JPEG's full-size pixels are decoded into are
// both closed on exec.
TEST_F(Files, PixelFilesAreNotInheritedByStartedPrograms) {
    const int64_t oldLazy = plx::LazyPixelThreshold();
    QString path;
    ASSERT_NO_FATAL_FAILURE(WriteLargeJpeg(dir, path));
    plx::SetLazyPixelThreshold(1000);
    CImageManager scaled;
    scaled.SetTmpFolder(dir.path());
    ASSERT_TRUE(scaled.ReadFile(path)) << scaled.GetLastError().toStdString();
    ASSERT_TRUE(FirstImage(scaled)->GetImgData(0)->HasSource());
    plx::SetLazyPixelThreshold(oldLazy);

    // The open descriptors of this process that name a pixel file (removed from the folder at
    // once, so the link reads "<folder>/TessaronPixels_... (deleted)").
    const QByteArray kPixels = "/TessaronPixels_";
    int pixelFiles = 0;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd).constData(), target, sizeof target);
        if (n <= 0 || !QByteArray(target, n).contains(kPixels)) continue;
        ++pixelFiles;
        const int flags = fcntl(fd.toInt(), F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << QByteArray(target, n).toStdString();
    }
    EXPECT_GE(pixelFiles, 3); // this test's store, the reading manager's, the decoder's file

    // A started program sees none of them.
    FILE* child = popen("ls -l /proc/self/fd/ 2>/dev/null", "r");
    ASSERT_NE(child, nullptr);
    QByteArray listing;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, child)) > 0;) listing.append(buf, qsizetype(n));
    EXPECT_EQ(pclose(child), 0);
    EXPECT_TRUE(listing.contains("/proc/self/fd") || listing.contains("total")) << listing.toStdString();
    EXPECT_FALSE(listing.contains(kPixels)) << listing.toStdString();
}

namespace {
// What the overview of the given factor of band b stores at (x, y) in the files below: values
// no reduction of the full-size pattern gives, so a level that shows them came from the file.
uint8_t OverviewMark(int x, int y, int band, int factor) { return uint8_t((x * 11 + y * 7 + band * 40 + factor) & 0xff); }

// A 3-band GeoTIFF of PatternValue pixels (channel c in band 3 - c) with overviews of the
// factors made by GDAL, their pixels then set to OverviewMark.
bool MakeTiffWithOverviews(const QString& path, int w, int h, bool tiled, std::vector<int> factors, int bands = 3) {
    GDALAllRegister();
    char** opts = tiled ? CSLSetNameValue(nullptr, "TILED", "YES") : nullptr;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), QFile::encodeName(path).constData(), w, h, bands, GDT_Byte, opts);
    CSLDestroy(opts);
    if (!ds) return false;
    bool ok = true;
    std::vector<uint8_t> v(size_t(w) * size_t(h));
    for (int band = 1; band <= bands; ++band) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v[size_t(y) * size_t(w) + size_t(x)] = PatternValue(x, y, 3 - band);
        ok = GDALRasterIO(GDALGetRasterBand(ds, band), GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Byte, 0, 0) == CE_None && ok;
    }
    ok = GDALBuildOverviews(ds, "NEAREST", int(factors.size()), factors.data(), 0, nullptr, nullptr, nullptr) == CE_None && ok;
    for (int band = 1; band <= bands; ++band)
        for (int i = 0; i < GDALGetOverviewCount(GDALGetRasterBand(ds, band)); ++i) {
            GDALRasterBandH ov = GDALGetOverview(GDALGetRasterBand(ds, band), i);
            const int ow = GDALGetRasterBandXSize(ov), oh = GDALGetRasterBandYSize(ov);
            const int factor = (w + ow - 1) / ow;
            std::vector<uint8_t> o(size_t(ow) * size_t(oh));
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) o[size_t(y) * size_t(ow) + size_t(x)] = OverviewMark(x, y, band, factor);
            ok = GDALRasterIO(ov, GF_Write, 0, 0, ow, oh, o.data(), ow, oh, GDT_Byte, 0, 0) == CE_None && ok;
        }
    GDALClose(ds);
    return ok;
}
} // namespace

// A large TIFF with overviews of its own opens without reading its pixels: the first view at a
// zoom an overview serves shows that overview, the levels between come from the store's own
// reduction of the level below (the full-size pixels, or an overview), and the full-size pixels
// are exactly the file's, also under an edit and its undo.
TEST_F(Files, LargeTiffOpensFromItsOwnOverviews) {
    const int64_t oldLazy = plx::LazyPixelThreshold();
    const int w = 2000, h = 1400;
    for (const bool tiled : {true, false}) {
        SCOPED_TRACE(tiled ? "tiled" : "striped");
        const QString path = Path(QStringLiteral("overviews.tif"));
        QFile::remove(path);
        ASSERT_TRUE(MakeTiffWithOverviews(path, w, h, tiled, {4, 8}));
        plx::SetLazyPixelThreshold(1000);
        CImageManager read;
        read.SetTmpFolder(dir.path());
        const bool opened = read.ReadFile(path);
        plx::SetLazyPixelThreshold(oldLazy);
        ASSERT_TRUE(opened) << read.GetLastError().toStdString();
        CRasterImage* img = FirstImage(read);
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(img->GetImgData(0)->GetLevelCount(), 5);
        // Nothing read at open.
        EXPECT_EQ(read.GetTmpFileObJ()->UsedCount(), 0u);

        // The first view at 1/4 shows level 2 pixel for pixel: the file's overview of factor 4.
        QImage view(w / 4, h / 4, QImage::Format_RGB32);
        view.fill(Qt::black);
        {
            QPainter p(&view);
            read.Draw(p, QRect(0, 0, view.width(), view.height()), 0.25);
        }
        for (const QPoint at : {QPoint(0, 0), QPoint(17, 123), QPoint(w / 4 - 1, h / 4 - 1)}) {
            const QRgb px = view.pixel(at);
            EXPECT_EQ(qRed(px), OverviewMark(at.x(), at.y(), 1, 4));
            EXPECT_EQ(qGreen(px), OverviewMark(at.x(), at.y(), 2, 4));
            EXPECT_EQ(qBlue(px), OverviewMark(at.x(), at.y(), 3, 4));
        }
        // That view read the overview straight from the file: the store holds none of it.
        EXPECT_EQ(read.GetTmpFileObJ()->UsedCount(), 0u);

        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            CImgData* d = img->GetImgData(c);
            const std::vector<std::vector<uint8_t>> levels = ChannelLevels(d);
            // Levels 2 and 3 are the overviews of factors 4 and 8.
            for (const int k : {2, 3}) {
                bool same = true;
                for (int y = 0; y < d->LevelHeight(k); ++y)
                    for (int x = 0; x < d->LevelWidth(k); ++x)
                        same = same && levels[size_t(k)][size_t(y) * size_t(d->LevelWidth(k)) + size_t(x)] ==
                                           OverviewMark(x, y, 3 - c, 1 << k);
                EXPECT_TRUE(same) << "level " << k;
            }
            // Level 1 is the store's reduction of the full-size pixels, level 4 that of level 3.
            for (const int k : {1, 4}) {
                const PlxRect dst{0, 0, d->LevelWidth(k), d->LevelHeight(k)};
                std::vector<uint8_t> want(size_t(dst.Width()) * size_t(dst.Height()));
                CImgData::ReduceRect(levels[size_t(k) - 1].data(), PlxRect{0, 0, d->LevelWidth(k - 1), d->LevelHeight(k - 1)},
                                     size_t(d->LevelWidth(k - 1)), d->LevelWidth(k - 1), d->LevelHeight(k - 1), dst,
                                     want.data(), size_t(dst.Width()));
                EXPECT_TRUE(levels[size_t(k)] == want) << "level " << k;
            }
            // Full size: the file's pixels.
            bool exact = true;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    exact = exact && levels[0][size_t(y) * size_t(w) + size_t(x)] == PatternValue(x, y, c);
            EXPECT_TRUE(exact);
        }

        // The overview levels still come from the file, read again whenever used; the same
        // blocks copied into the store read the same.
        CImgData* ch = img->GetImgData(1);
        const std::vector<std::vector<uint8_t>> before = ChannelLevels(ch);
        size_t stored = 0; // blocks of a channel's levels 0, 1 and 4
        for (const int k : {0, 1, 4})
            stored += size_t((ch->LevelWidth(k) + CTmpFile::kTile - 1) / CTmpFile::kTile) *
                      size_t((ch->LevelHeight(k) + CTmpFile::kTile - 1) / CTmpFile::kTile);
        EXPECT_EQ(read.GetTmpFileObJ()->UsedCount(), 3 * stored);
        ASSERT_TRUE(ch->MaterializeAll());
        EXPECT_EQ(read.GetTmpFileObJ()->UsedCount(), 3 * stored + 4 * 3 + 2 * 2);
        EXPECT_TRUE(ChannelLevels(ch) == before);

        // An edit reduces its own pixels into every level; its undo gives the overviews back.
        std::vector<int32_t> numbers;
        std::vector<uint32_t> addresses;
        int n = 0;
        const PlxRect box{256, 512, 768, 1024};
        ASSERT_TRUE(ch->GetCurRectDataInfo(box, numbers, addresses, n));
        ch->SaveOriginalOffsets();
        std::vector<uint8_t> ones(size_t(box.Width()) * size_t(box.Height()), 1);
        ASSERT_TRUE(ch->Write(ones.data(), box));
        ASSERT_TRUE(ch->FinishWrite(box));
        ch->CleanOriginalOffsets();
        std::vector<uint8_t> l2(4);
        ASSERT_TRUE(ch->GetLevelRect(2, PlxRect{100, 150, 102, 152}, l2.data(), 2));
        EXPECT_EQ(l2, std::vector<uint8_t>(4, 1));
        ASSERT_TRUE(ch->ReplaceBlocks(numbers.data(), addresses.data(), n));
        EXPECT_TRUE(ChannelLevels(ch) == before);
    }
}

// The first views of a large TIFF with overviews, in tiles or strips, of one band or three,
// drawn in bands straight from the file's overviews (nothing kept in the store), show what
// drawing the whole kept picture shows, and the overview's pixels one to one; so do a scroll,
// other zooms, and the view after an edit is undone.
TEST_F(Files, FirstViewsFromOverviewsShowWhatTheWholePictureShows) {
    const int64_t oldLazy = plx::LazyPixelThreshold();
    const int w = 1500, h = 1100;
    for (const bool tiled : {true, false})
        for (const int bands : {1, 3}) {
            SCOPED_TRACE(testing::Message() << (tiled ? "tiled " : "striped ") << bands);
            const QString path = Path(QStringLiteral("firstview.tif"));
            QFile::remove(path);
            ASSERT_TRUE(MakeTiffWithOverviews(path, w, h, tiled, {2, 4}, bands));
            plx::SetLazyPixelThreshold(1000);
            CImageManager banded, kept;
            banded.SetTmpFolder(dir.path());
            kept.SetTmpFolder(dir.path());
            const bool opened = banded.ReadFile(path) && kept.ReadFile(path);
            plx::SetLazyPixelThreshold(oldLazy);
            ASSERT_TRUE(opened);
            // The fit view (level 1, reduced smoothly), the overview's samples one to one, a
            // scroll, and a zoom on the full-size pixels.
            const struct {
                double zoom;
                QRect window;
            } views[] = {{0.4, QRect(0, 0, 600, 440)}, {0.5, QRect(0, 0, 750, 550)}, {0.5, QRect(90, 40, 500, 400)},
                         {0.8, QRect(300, 200, 700, 500)}};
            std::vector<QImage> first;
            for (const auto& v : views) {
                first.push_back(ViewOf(banded, v.zoom, v.window, 1000));
                EXPECT_TRUE(first.back() == ViewOf(kept, v.zoom, v.window, int64_t(1) << 40)) << v.zoom;
                // Views of the overviews read nothing into the store.
                if (v.zoom <= 0.5) EXPECT_EQ(banded.GetTmpFileObJ()->UsedCount(), 0u) << v.zoom;
            }
            for (const QPoint at : {QPoint(0, 0), QPoint(333, 217), QPoint(749, 549)}) {
                const QRgb px = first[1].pixel(at);
                EXPECT_EQ(qRed(px), OverviewMark(at.x(), at.y(), 1, 2));
                EXPECT_EQ(qBlue(px), OverviewMark(at.x(), at.y(), bands == 3 ? 3 : 1, 2));
            }
            // An edit shows, its undo gives the first views back.
            CRasterImage* img = FirstImage(banded);
            ASSERT_NE(img, nullptr);
            CImgData* ch = img->GetImgData(0);
            const PlxRect box{256, 256, 900, 700};
            std::vector<int32_t> numbers;
            std::vector<uint32_t> addresses;
            int n = 0;
            ASSERT_TRUE(ch->GetCurRectDataInfo(box, numbers, addresses, n));
            std::vector<uint8_t> ones(size_t(box.Width()) * size_t(box.Height()), 1);
            ASSERT_TRUE(ch->Write(ones.data(), box));
            ASSERT_TRUE(ch->FinishWrite(box));
            EXPECT_FALSE(ViewOf(banded, views[0].zoom, views[0].window, 1000) == first[0]);
            ASSERT_TRUE(ch->ReplaceBlocks(numbers.data(), addresses.data(), n));
            for (size_t i = 0; i < std::size(views); ++i)
                EXPECT_TRUE(ViewOf(banded, views[i].zoom, views[i].window, 1000) == first[i]) << i;
        }
}

// Blocks of a lazily read TIFF come in pieces with their neighbours (and the other channels):
// asked for in any order, one block at a time, every level of every channel is what the same
// file gives read in order, level by level; for a file whose blocks are taller than the store's
// (tiles of 256), one in strips of a row, with and without overviews (levels reduced from the
// full size and from an overview), and sizes that end inside a piece.
TEST_F(Files, LazyBlocksInAnyOrderEqualTheLevelsReadInOrder) {
    const int64_t oldLazy = plx::LazyPixelThreshold();
    struct Case {
        bool tiled;
        std::vector<int> factors;
        int w, h;
    } const cases[] = {{true, {}, 2300, 700}, {false, {}, 2300, 700}, {true, {4}, 2100, 900}, {false, {2, 8}, 1300, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tiled ? "tiled" : "striped") << " overviews " << c.factors.size());
        const QString path = Path(QStringLiteral("pieces.tif"));
        QFile::remove(path);
        ASSERT_TRUE(MakeTiffWithOverviews(path, c.w, c.h, c.tiled, c.factors));
        plx::SetLazyPixelThreshold(1000);
        CImageManager inOrder, shuffled;
        inOrder.SetTmpFolder(dir.path());
        shuffled.SetTmpFolder(dir.path());
        const bool opened = inOrder.ReadFile(path) && shuffled.ReadFile(path);
        plx::SetLazyPixelThreshold(oldLazy);
        ASSERT_TRUE(opened);
        CRasterImage* a = FirstImage(inOrder);
        CRasterImage* b = FirstImage(shuffled);
        ASSERT_TRUE(a && b);
        const std::vector<uint8_t> want = AllLevels(a);
        // Every block of every level and channel, one at a time, in a shuffled order.
        struct Block {
            int c, level, x, y;
        };
        std::vector<Block> blocks;
        constexpr int T = CTmpFile::kTile;
        for (int ch = 0; ch < 3; ++ch) {
            CImgData* d = b->GetImgData(ch);
            for (int l = 0; l < d->GetLevelCount(); ++l)
                for (int y = 0; y < d->LevelHeight(l); y += T)
                    for (int x = 0; x < d->LevelWidth(l); x += T) blocks.push_back({ch, l, x, y});
        }
        std::mt19937 rng(7);
        std::shuffle(blocks.begin(), blocks.end(), rng);
        std::vector<uint8_t> one(size_t(T) * T);
        for (const Block& k : blocks) {
            CImgData* d = b->GetImgData(k.c);
            const PlxRect r{k.x, k.y, std::min(k.x + T, d->LevelWidth(k.level)), std::min(k.y + T, d->LevelHeight(k.level))};
            ASSERT_TRUE(d->GetLevelRect(k.level, r, one.data(), size_t(r.Width())));
        }
        EXPECT_TRUE(AllLevels(b) == want);
        // And what that is: the file's pixels at full size and in its overviews; without
        // overviews, the very levels of the file read whole at open.
        for (int ch = 0; ch < 3; ++ch) {
            CImgData* d = b->GetImgData(ch);
            EXPECT_FALSE(d->SourceFailed());
            const std::vector<std::vector<uint8_t>> levels = ChannelLevels(d);
            bool exact = true;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    exact = exact && levels[0][size_t(y) * size_t(c.w) + size_t(x)] == PatternValue(x, y, ch);
            EXPECT_TRUE(exact) << "channel " << ch;
            for (const int f : c.factors) {
                const int k = f == 2 ? 1 : f == 4 ? 2 : 3;
                bool mark = true;
                for (int y = 0; y < d->LevelHeight(k); ++y)
                    for (int x = 0; x < d->LevelWidth(k); ++x)
                        mark = mark && levels[size_t(k)][size_t(y) * size_t(d->LevelWidth(k)) + size_t(x)] ==
                                           OverviewMark(x, y, 3 - ch, f);
                EXPECT_TRUE(mark) << "channel " << ch << " factor " << f;
            }
        }
        if (c.factors.empty()) {
            CImageManager eager;
            eager.SetTmpFolder(dir.path());
            ASSERT_TRUE(eager.ReadFile(path));
            EXPECT_TRUE(AllLevels(FirstImage(eager)) == want);
        }
    }
}

namespace {
// Writes a TIFF of `bands` bands with the creation options, sample (x, y) of band b being
// value(x, y, b), then reads it lazily and copied in, on each of the thread counts: every level
// of every channel must be the store's own pyramid of the same samples. Channel ch holds band
// 3 - ch of a colour file (blue first), band 1 of a grey one.
void ExpectTiffReadsAsStoresPyramid(const QString& path, const QString& folder, const std::vector<QByteArray>& options,
                                    int bands, int w, int h, const std::function<uint8_t(int, int, int)>& value,
                                    std::initializer_list<int> threadCounts) {
    const int oldThreads = plx::OpenThreads();
    const int64_t oldLazy = plx::LazyPixelThreshold();
    QFile::remove(path);
    GDALAllRegister();
    std::vector<const char*> opts;
    for (const QByteArray& o : options) opts.push_back(o.constData());
    opts.push_back(nullptr);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), QFile::encodeName(path).constData(), w, h, bands,
                                 GDT_Byte, const_cast<char**>(opts.data()));
    ASSERT_NE(ds, nullptr);
    std::vector<uint8_t> v(size_t(w) * size_t(h));
    for (int band = 1; band <= bands; ++band) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v[size_t(y) * size_t(w) + size_t(x)] = value(x, y, band);
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, band), GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Byte, 0, 0),
                  CE_None);
    }
    GDALClose(ds);
    const int channels = bands >= 3 ? 3 : 1;
    CImageManager ref;
    ref.SetTmpFolder(folder);
    auto* made = new CRasterImage;
    ASSERT_TRUE(made->Create(ref.GetTmpFileObJ(), w, h, channels == 3 ? CImage::kTrueColor : CImage::kGrey));
    for (int ch = 0; ch < channels; ++ch) {
        const int band = channels == 3 ? 3 - ch : 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v[size_t(y) * size_t(w) + size_t(x)] = value(x, y, band);
        made->GetImgData(ch)->Write(v.data(), PlxRect{0, 0, w, h});
        made->GetImgData(ch)->FinishPyramid();
    }
    const std::vector<uint8_t> want = AllLevels(made);
    delete made;
    for (const int64_t lazy : {oldLazy, int64_t(1000)})
        for (const int threads : threadCounts) {
            SCOPED_TRACE(testing::Message() << "lazy " << lazy << ", threads " << threads);
            plx::SetLazyPixelThreshold(lazy);
            plx::SetOpenThreads(threads);
            CImageManager read;
            read.SetTmpFolder(folder);
            const bool ok = read.ReadFile(path);
            plx::SetLazyPixelThreshold(oldLazy);
            plx::SetOpenThreads(oldThreads);
            ASSERT_TRUE(ok) << read.GetLastError().toStdString();
            CRasterImage* img = FirstImage(read);
            ASSERT_NE(img, nullptr);
            ASSERT_EQ(img->GetChannelCount(), channels);
            EXPECT_TRUE(AllLevels(img) == want);
        }
}
} // namespace

// Uncompressed TIFFs in strips or tiles are read straight from their bytes: strips of several
// rows (the last one short), tiles that overhang the right and bottom edges, four samples side
// by side and a single band give the file's very samples at full size and the store's own
// reduced levels, lazily or copied in, on one thread or several.
TEST_F(Files, StripsReadFromTheFileBytesAreTheFilesSamples) {
    struct Case {
        int bands, blockW, blockH, w, h; // blockW 0: strips
    } const cases[] = {{3, 0, 37, 1301, 1001}, {4, 0, 5, 900, 1203}, {1, 0, 64, 1500, 999},
                       {3, 256, 256, 1301, 1001}, {4, 64, 32, 900, 1203}, {1, 128, 16, 1500, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, blocks " << c.blockW << " x " << c.blockH);
        std::vector<QByteArray> opts{c.blockW ? "TILED=YES" : "TILED=NO", "BLOCKYSIZE=" + QByteArray::number(c.blockH)};
        if (c.blockW) opts.push_back("BLOCKXSIZE=" + QByteArray::number(c.blockW));
        ExpectTiffReadsAsStoresPyramid(Path(QStringLiteral("strips.tif")), dir.path(), opts, c.bands, c.w, c.h,
                                       [](int x, int y, int band) { return PatternValue(x, y, band + 1); }, {1, 4});
        if (HasFatalFailure()) return;
    }
}

// A large file in tiles narrower than the image is read a piece of columns at a time and reduced
// piece by piece: compressed or not, tiles whose width is no power of two, a last piece narrower
// than the others and an odd last column and row, lazily or copied in, on one thread or several,
// the full-size pixels and every reduced level are the store's own from the same pixels.
TEST_F(Files, TiledFilesReadInPiecesOfColumnsGiveTheStoresOwnPyramid) {
    struct Case {
        const char* compress;
        int bands, tileW, tileH, w, h;
    } const cases[] = {{"DEFLATE", 3, 256, 256, 6001, 601}, {"LZW", 3, 48, 32, 7001, 515},
                       {"NONE", 3, 64, 64, 6145, 300},     {"DEFLATE", 1, 16, 16, 9001, 259}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compress << ", " << c.bands << " bands, tiles " << c.tileW << " x "
                                        << c.tileH);
        ExpectTiffReadsAsStoresPyramid(Path(QStringLiteral("pieces.tif")), dir.path(),
                                       {"TILED=YES", QByteArray("COMPRESS=") + c.compress,
                                        "BLOCKXSIZE=" + QByteArray::number(c.tileW),
                                        "BLOCKYSIZE=" + QByteArray::number(c.tileH)},
                                       c.bands, c.w, c.h, ScrambledValue, {1, 3});
        if (HasFatalFailure()) return;
    }
}
