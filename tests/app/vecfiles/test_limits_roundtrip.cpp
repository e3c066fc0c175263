// One set of limits for import, editing, writing and reading: a randomised round trip (import a
// shapefile or a .vpf file, edit, save the document, open it again) over shapes at and beyond
// every limit never leaves a document file the program cannot open, and a refused save leaves
// the old file as it was.
#include "VecFilesTestSupport.h"

#include "ImageManager.h"
#include "RasterIO.h"
#include "vectorfiles/ShapeFileIO.h"
#include "vectorfiles/VectorFile.h"

#include <QBuffer>
#include <QFile>

#include <shapefil.h>

#include <gtest/gtest.h>

#include <random>

using namespace vftest;

namespace {

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

GEODataStructure Geo(double px) {
    GEODataStructure g;
    g.m_nProjType = 1;
    g.m_dPixelWidth = px;
    g.m_dPixelHeight = px;
    return g;
}

class Rig {
public:
    explicit Rig(std::mt19937& rng) : m_rng(rng) {}
    // A coordinate at, just inside or just beyond a limit, or an ordinary one.
    double Coord() {
        static const double kEdges[] = {1e9, 1e9 - 1, 1e9 + 1, 999999999.5, 1e9 + 1e-6, double(kPlxCoordLimit),
                                        2e9, 0.0, 1.0, 12345.5};
        const double v = Pick(kEdges);
        return (m_rng() & 1) ? -v : v;
    }
    double Shift() {
        static const double kShifts[] = {0.0, 0.0, 1.0, 0.5, 1000.0, 1e9, 2e9};
        const double v = Pick(kShifts);
        return (m_rng() & 1) ? -v : v;
    }
    double PixelSize() {
        static const double kSizes[] = {1.0, 1.0, 0.5, 2.0, 1e-3, 1e300, 1e-300};
        return Pick(kSizes);
    }
    template <size_t N>
    double Pick(const double (&a)[N]) {
        return a[m_rng() % N];
    }

private:
    std::mt19937& m_rng;
};

} // namespace

TEST(LimitsRoundTrip, ImportEditSaveReopenNeverWritesAnUnreadableDocument) {
    EnsureApp();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    CImageManager m;
    m.SetTmpFolder(tmp.path());
    m.SetCanvasSize(100, 100, 2835);
    m.m_geo = Geo(1.0);
    const QString dir = NewFolder();
    const QString doc = dir + "/doc.qdx";
    QString err;
    ASSERT_TRUE(plx::WriteQdx(doc, m, err)) << err.toStdString();

    std::mt19937 rng(20261217);
    Rig rig(rng);
    int imported = 0, refusedImports = 0, saved = 0, refusedSaves = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<CVectorLayer>> layers;
        if (rng() & 1) {
            // A shapefile line of three vertices.
            const QString base = dir + QStringLiteral("/in%1").arg(round);
            SHPHandle h = SHPCreate(QFile::encodeName(base).constData(), SHPT_ARC);
            ASSERT_NE(h, nullptr);
            double xs[3] = {rig.Coord(), rig.Coord(), 0.0}, ys[3] = {rig.Coord(), 0.0, rig.Coord()};
            SHPObject* o = SHPCreateSimpleObject(SHPT_ARC, 3, xs, ys, nullptr);
            SHPWriteObject(h, -1, o);
            SHPDestroyObject(o);
            SHPClose(h);
            shpio::ImportResult r = shpio::Import(base + ".shp", shpio::PathStyle{});
            if (r.result)
                layers.push_back(std::move(r.layer));
        } else {
            // A .vpf layer with a path, a text and a point symbol, drawn on a canvas of another
            // pixel size.
            auto layer = NewLayer("vpf");
            layer->m_pShapeList->AddTail(PolyPath({P(rig.Coord(), rig.Coord()), P(rig.Coord(), 0)}, false));
            PlxLogFont font;
            layer->m_pShapeList->AddTail(new CAnnotation(P(rig.Coord(), 3), 0, font, u"t"));
            layer->m_pShapeList->AddTail(new CPointUnit(int(rng() % 2000) - 1000, 7, nullptr));
            QBuffer buf;
            buf.open(QIODevice::WriteOnly);
            if (!vpf::Write(buf, {layer.get()}, Geo(rig.PixelSize()))) {
                ++refusedImports; // nothing beyond the limits is written in the first place
                continue;
            }
            buf.close();
            buf.open(QIODevice::ReadOnly);
            vpf::ReadResult r = vpf::Read(buf, m.m_geo);
            for (auto& l : r.layers)
                layers.push_back(std::move(l));
        }
        if (layers.empty()) {
            ++refusedImports;
            continue;
        }
        ++imported;
        std::vector<CVectorLayer*> added;
        for (auto& l : layers) {
            CVectorLayer* raw = l.release();
            m.AddLayer(raw);
            added.push_back(raw);
        }
        // Edit: move every shape of the new layers.
        const double dx = rig.Shift(), dy = rig.Shift();
        for (CVectorLayer* l : added)
            l->m_pShapeList->ScaleTranslation(1.0, 1.0, dx, dy);

        const QByteArray before = Bytes(doc);
        if (plx::WriteQdx(doc, m, err)) {
            ++saved;
        } else {
            ++refusedSaves;
            EXPECT_EQ(Bytes(doc), before) << "a refused save leaves the old file";
            for (CVectorLayer* l : added)
                l->m_bRemoved = true; // the user removes what could not be saved
        }
        plx::QdxDocument back;
        ASSERT_TRUE(plx::ReadQdx(doc, m.GetTmpFileObJ(), back, err)) << err.toStdString();
    }
    // The cases reach every branch.
    EXPECT_GT(imported, 50);
    EXPECT_GT(refusedImports, 20);
    EXPECT_GT(saved, 20);
    EXPECT_GT(refusedSaves, 20);
}
