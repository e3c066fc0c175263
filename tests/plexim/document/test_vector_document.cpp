// A document holding image and vector layers: shapes get ids from the document's registry,
// survive the document file, and point symbols are drawn through a connected symbol library.
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CShapeList.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "Sbl.h"
#include "SblLib.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Both tests call this first, so either can run alone: the first call creates the application and
// later ones return the same object. It is never deleted, and argc and argv are static because Qt
// keeps referring to them for as long as the application lives.
QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

// Each corner is passed as all three points of its CBezierPoint, so no handle bends the sides.
// Square(4, 4, 10) runs through (4, 4), (14, 4), (14, 14) and (4, 14), and closing the path joins
// the last corner to the first.
CBezierVector* Square(double x, double y, double s) {
    auto* v = new CBezierVector(0, 100, 0, ColorRGB(0, 0, 0), ColorRGB(0, 255, 0), nullptr);
    for (LFPOINT p : {LFPOINT{x, y}, LFPOINT{x + s, y}, LFPOINT{x + s, y + s}, LFPOINT{x, y + s}})
        v->AddTail(new CBezierPoint(p, p, p, 0, 0, 0, 0));
    v->m_bClosed = true;
    v->m_bEdit = false;
    // The boxes are computed once the last corner is in, so that they cover all four.
    v->UpdateBorderBox();
    v->UpdateAnCtrlBox();
    return v;
}

} // namespace

TEST(VectorDocument, ShapesAreNamedByIdsAndSurviveTheDocumentFile) {
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CImageManager m;
    m.SetTmpFolder(dir.path());
    auto* img = new CRasterImage;
    ASSERT_TRUE(img->Create(m.GetTmpFileObJ(), 64, 48, CImage::kTrueColor));
    auto* bg = new CImageLayer;
    bg->AddRasterImage(img);
    m.AddLayer(bg);
    m.SetCanvasSize(64, 48, 2835);

    auto* vl = new CVectorLayer;
    vl->m_strName = QStringLiteral("Paths");
    m.AddLayer(vl); // a layer added without shapes gets an empty list bound to the registry
    ASSERT_NE(vl->m_pShapeList, nullptr);
    CBezierVector* sq = Square(4, 4, 10);
    vl->m_pShapeList->AddTail(sq);
    auto* pu = new CPointUnit(30, 20, nullptr);
    pu->m_nSymbol = 7;
    vl->m_pShapeList->AddTail(pu);
    // Zero would mean the shape got no id, and the lookup by id below would prove nothing.
    ASSERT_NE(sq->GetId(), 0u);
    EXPECT_EQ(m.m_registry.Get<CVectorShape>(sq->GetId(), PlxObjKind::Shape), sq);

    const QString path = dir.filePath(QStringLiteral("doc.qdx"));
    ASSERT_TRUE(m.WriteFile(path)) << m.GetLastError().toStdString();
    // A second manager reads the file, so what is checked below comes from the disk and not from
    // the shapes still held by the first.
    CImageManager r;
    r.SetTmpFolder(dir.path());
    ASSERT_TRUE(r.ReadFile(path)) << r.GetLastError().toStdString();
    ASSERT_EQ(r.GetLayerCount(), 2);
    auto* rl = dynamic_cast<CVectorLayer*>(r.GetLayer(1));
    ASSERT_TRUE(rl && rl->m_pShapeList);
    ASSERT_EQ(rl->m_pShapeList->GetCount(), 2u);
    // The ids are looked up in the reader's own registry; they are not required to equal those of
    // the saved document.
    for (CVectorShape* s : rl->m_pShapeList->LiveShapes()) {
        ASSERT_NE(s->GetId(), 0u);
        EXPECT_EQ(r.m_registry.Get<CVectorShape>(s->GetId(), PlxObjKind::Shape), s);
    }
    // The point symbol was added last, so finding it at the tail also shows that the order of the
    // shapes is kept.
    auto* rp = dynamic_cast<CPointUnit*>(rl->m_pShapeList->GetTail());
    ASSERT_NE(rp, nullptr);
    EXPECT_EQ(rp->m_nSymbol, 7);
}

TEST(VectorDocument, PointSymbolsDrawThroughTheLibraryOnlyWhenConnected) {
    App();
    CImageManager m; // connects the symbol drawing
    CSblLib lib;
    auto sym = std::make_unique<CSummary>();
    sym->symbol_id = 7;
    sym->symbol_name = "box";
    auto box = std::make_unique<CRectangle>();
    box->graph_type = 5;
    box->rect = CRect{40, 40, 160, 160};
    box->edge_color = ColorRGB(255, 0, 0);
    box->edge_width = 1;
    box->is_fill = 1;
    box->fill_color = ColorRGB(255, 0, 0);
    sym->glyphs.push_back(std::move(box));
    lib.AddSymbol(std::move(sym));

    // Each call paints on a fresh white image at zoom 1, so a pixel of another colour can only
    // come from the shape.
    auto draw = [](CPointUnit& pu) {
        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        PlxDrawContext dc;
        dc.zoom = 1.0;
        dc.visible = QRectF(0, 0, 100, 100);
        pu.Draw(p, dc);
        // The painter must let go of the image before it is returned.
        p.end();
        return img;
    };
    CPointUnit pu(50, 50, &lib);
    pu.m_nSymbol = 7;
    pu.m_nValue = 20; // a 40-pixel symbol
    // Not connected: nothing is drawn.
    EXPECT_EQ(draw(pu).pixel(50, 50), qRgb(255, 255, 255));

    // Connected through the archive: the box is drawn around the point, within the symbol size.
    QTemporaryDir dir;
    // Kept in a variable so that the pointer from constData stays valid for both the save and the
    // open.
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("p.sbl")));
    ASSERT_EQ(lib.SaveSblFile(file.constData()), 1);
    CSblLib opened;
    ASSERT_EQ(opened.OpenSblFile(file.constData()), 1);
    // Same place, symbol and value as the first point; only the library differs, so the library
    // accounts for the different result.
    CPointUnit connected(50, 50, &opened);
    connected.m_nSymbol = 7;
    connected.m_nValue = 20;
    const QImage img = draw(connected);
    EXPECT_EQ(img.pixel(50, 50), qRgb(255, 0, 0));
    // Around (50, 50) a 40-pixel symbol reaches from 30 to 70, so 25 and 75 lie 5 pixels outside
    // it.
    EXPECT_EQ(img.pixel(50, 25), qRgb(255, 255, 255)) << "the symbol stays inside its 40-pixel size";
    EXPECT_EQ(img.pixel(75, 50), qRgb(255, 255, 255));

    // Unknown symbol id: nothing is drawn.
    CPointUnit unknown(50, 50, &opened);
    // The opened library is used again, so a blank result comes from the id and not from a missing
    // connection.
    unknown.m_nSymbol = 99;
    EXPECT_EQ(draw(unknown).pixel(50, 50), qRgb(255, 255, 255));
}
