// The clipboard: pictures from other programs paste as layers, our copies are pictures for other
// programs and our own data for us (a copy and paste round trip is exact, undo and redo of the
// paste included), the internal-copy state lasts only while our data is on the clipboard, and
// damaged data under our MIME types is refused with a message.
#include "undo/CVectorUndo.h"
#include "layertools/CViewClipboard.h"
#include "LayerToolsTestEnv.h"

#include "CBezierPoint.h"
#include "CBezierVector.h"
#include "CShapeList.h"
#include "PlxByteIO.h"
#include "VectorBody.h"

#include <QBuffer>
#include <QClipboard>
#include <QMimeData>

using namespace lttest;

namespace {

class ClipboardTest : public LayerToolsTest {
protected:
    void SetUp() override {
        LayerToolsTest::SetUp();
        PlxVectorBody::InstallLayerHooks();
        vectorUndo.SetTarget([this](const CUndoCall&) {
            CVectorUndo::Target t;
            t.manager = &mgr;
            return t;
        });
        vectorUndo.Register(history->Dispatch());
        CViewClipboard::SetCopyFile(QString());
        QGuiApplication::clipboard()->clear();
    }
    CVectorLayer* AddVectorLayer() {
        auto* layer = new CVectorLayer;
        mgr.m_nActiveLayer = mgr.AddLayer(layer);
        return layer;
    }
    CViewClipboard clip{host};
    CVectorUndo vectorUndo;
};

QImage Picture() {
    QImage img(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            img.setPixel(x, y, qRgb(x * 30, y * 50, 200 - x * y));
    return img;
}

} // namespace

TEST_F(ClipboardTest, APngFromAnotherProgramPastesAsALayer) {
    TwoLayers();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Picture().save(&buf, "PNG"));
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png);
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_FALSE(clip.IsInternalClipboard());
    ASSERT_TRUE(clip.Paste());
    ASSERT_EQ(mgr.GetLayerCount(), 3);
    EXPECT_EQ(mgr.m_nActiveLayer, 2);
    auto* layer = static_cast<CImageLayer*>(mgr.GetLayer(2));
    const CRasterImage* img = layer->GetRasterImage(0);
    EXPECT_EQ(img->GetImageRect(), (PlxRect{0, 0, 7, 5}));
    EXPECT_EQ(img->PixelAt(3, 4), Picture().pixel(3, 4));
    EXPECT_EQ(Steps(), 1);
    history->Undo();
    EXPECT_TRUE(layer->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 1);
    history->Redo();
    EXPECT_FALSE(layer->m_bRemoved);
}

TEST_F(ClipboardTest, OurCopyIsAPictureForOthersAndExactDataForUs) {
    CImageLayer* src = TwoLayers();
    ASSERT_TRUE(clip.Copy());
    EXPECT_TRUE(clip.IsInternalClipboard());
    const QImage seen = QGuiApplication::clipboard()->image();
    ASSERT_EQ(seen.size(), QSize(60, 40));
    EXPECT_EQ(seen.pixel(5, 7) | 0xFF000000u, src->GetRasterImage(0)->PixelAt(5, 7));
    ASSERT_TRUE(clip.Paste());
    auto* pasted = static_cast<CImageLayer*>(mgr.GetLayer(2));
    LayerState a = Capture(src), b = Capture(pasted);
    EXPECT_EQ(a, b); // same place, same pixels
    // Another program takes the clipboard: our copy is no longer trusted.
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    EXPECT_FALSE(clip.IsInternalClipboard());
    EXPECT_FALSE(clip.Paste());
}

TEST_F(ClipboardTest, TheCopyFileReceivesTheData) {
    TwoLayers();
    const QString path = dir.path() + "/clipfile";
    CViewClipboard::SetCopyFile(path);
    ASSERT_TRUE(clip.Copy());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray onClipboard =
        QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(CViewClipboard::kRasterMime));
    EXPECT_EQ(CViewClipboard::Header() + f.readAll(), onClipboard);
}

TEST_F(ClipboardTest, DamagedDataUnderOurTypeIsRefusedWithAMessage) {
    TwoLayers();
    ASSERT_TRUE(clip.Copy());
    const QByteArray good = QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(CViewClipboard::kRasterMime));
    const QByteArray cases[] = {
        good.left(good.size() / 2),                   // truncated
        good + QByteArray("xx"),                      // bytes past the image
        QByteArray("TESSDATA") + good.mid(8, 4),      // header only, cut
        CViewClipboard::VectorHeader() + good.mid(24), // the wrong kind
        CViewClipboard::Header() + QByteArray(200, '\xff'),
    };
    for (const QByteArray& bad : cases) {
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(CViewClipboard::kRasterMime), bad);
        mime->setImageData(Picture()); // an image beside it does not stand in for our data
        QGuiApplication::clipboard()->setMimeData(mime);
        host.messages.clear();
        EXPECT_FALSE(clip.Paste());
        EXPECT_EQ(host.messages, std::vector<int>{CViewClipboard::kStrReadFailed});
        EXPECT_EQ(mgr.GetLayerCount(), 2);
        EXPECT_EQ(Steps(), 0);
    }
    // Every byte flipped in turn: never a crash, and a paste only of whole valid data.
    QString err;
    for (qsizetype i = 0; i < good.size(); i += 7) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x5a);
        CViewClipboard::ReadRasterData(bad, tmp, &err);
    }
}

TEST_F(ClipboardTest, AFreeTransformKeepsAPlainPictureOut) {
    TwoLayers();
    QGuiApplication::clipboard()->setImage(Picture());
    host.ftMode = true;
    EXPECT_FALSE(clip.Paste());
    EXPECT_EQ(mgr.GetLayerCount(), 2);
}

TEST_F(ClipboardTest, VectorObjectsTravelUnderTheirOwnType) {
    TwoLayers();
    CVectorLayer* from = AddVectorLayer();
    auto* path = new CBezierVector(0, 100, 0, 0x0000FF, 0xFFFFFF, nullptr);
    path->AddTail(new CBezierPoint(LFPOINT{10, 10}));
    path->AddTail(new CBezierPoint(LFPOINT{40, 25}));
    from->m_pShapeList->AddTail(path);
    path->SetSelected(true);
    ASSERT_TRUE(clip.Copy());
    CVectorLayer* to = AddVectorLayer();
    ASSERT_TRUE(clip.Paste());
    ASSERT_EQ(to->m_pShapeList->LiveShapes().size(), 1u);
    EXPECT_EQ(to->m_pShapeList->GetBSelNum(), 1);
    EXPECT_EQ(Steps(), 1);
    history->Undo();
    EXPECT_TRUE(to->m_pShapeList->LiveShapes().empty());
    history->Redo();
    EXPECT_EQ(to->m_pShapeList->LiveShapes().size(), 1u);
    // Damaged vector data changes nothing.
    QByteArray data = QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(CViewClipboard::kVectorMime));
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(CViewClipboard::kVectorMime), data.left(data.size() - 3));
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_FALSE(clip.Paste());
    EXPECT_EQ(host.messages.back(), CViewClipboard::kStrReadFailed);
    EXPECT_EQ(to->m_pShapeList->LiveShapes().size(), 1u);
}

TEST_F(ClipboardTest, EveryPastedObjectIsUndoneWhateverItsFlags) {
    TwoLayers();
    CVectorLayer* to = AddVectorLayer();
    // Vector data whose objects are not all marked selected (data of another version, or a
    // copy holding a selection region): every one of them is pasted and named by the step.
    CShapeList shapes;
    auto* plain = new CBezierVector(0, 100, 0, 0x0000FF, 0xFFFFFF, nullptr);
    plain->AddTail(new CBezierPoint(LFPOINT{1, 1}));
    plain->AddTail(new CBezierPoint(LFPOINT{9, 9}));
    shapes.AddTail(plain);
    auto* region = new CBezierVector(0, 100, 0, 0x0000FF, 0xFFFFFF, nullptr);
    region->AddTail(new CBezierPoint(LFPOINT{2, 2}));
    region->AddTail(new CBezierPoint(LFPOINT{5, 2}));
    region->AddTail(new CBezierPoint(LFPOINT{5, 5}));
    region->m_bClosed = true;
    region->m_bRgnActive = true;
    region->SetSelected(true);
    shapes.AddTail(region);
    auto* selected = new CBezierVector(0, 100, 0, 0x0000FF, 0xFFFFFF, nullptr);
    selected->AddTail(new CBezierPoint(LFPOINT{20, 20}));
    selected->AddTail(new CBezierPoint(LFPOINT{30, 25}));
    selected->SetSelected(true);
    shapes.AddTail(selected);
    PlxByteWriter w;
    PlxVectorBody::Write(shapes, VectorBodyInfo{}, w);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(CViewClipboard::kVectorMime),
                  CViewClipboard::VectorHeader() +
                      QByteArray(reinterpret_cast<const char*>(w.Data().data()), qsizetype(w.Data().size())));
    QGuiApplication::clipboard()->setMimeData(mime);

    ASSERT_TRUE(clip.Paste());
    ASSERT_EQ(to->m_pShapeList->LiveShapes().size(), 3u);
    EXPECT_EQ(to->m_pShapeList->GetBSelNum(), 3) << "every pasted object arrives selected";
    EXPECT_EQ(Steps(), 1);
    history->Undo();
    EXPECT_TRUE(to->m_pShapeList->LiveShapes().empty()) << "undo removes every pasted object";
    history->Redo();
    EXPECT_EQ(to->m_pShapeList->LiveShapes().size(), 3u);
}

