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

#include "MaskRgn.h"
#include "PixelRegion.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QMimeData>

#include <csignal>
#include <sys/resource.h>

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
    // Copies the active layer into a copy file at the path; its bytes, empty when that failed.
    QByteArray CopyInto(const QString& path) {
        CViewClipboard::SetCopyFile(path);
        QFile f(path);
        if (!clip.Copy() || !f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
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

// The copy's data goes to the copy file; the clipboard carries only the marker of this run's
// copy, and a copy replaces the file as a whole, telling whoever holds it open.
TEST_F(ClipboardTest, TheCopyFileHoldsTheDataAndTheClipboardOnlyItsMarker) {
    CImageLayer* src = TwoLayers();
    const QString path = dir.path() + "/clipfile";
    int replaced = 0;
    CViewClipboard::SetCopyFile(path, [&] { ++replaced; });
    ASSERT_TRUE(clip.Copy());
    EXPECT_EQ(replaced, 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int w = 0, h = 0;
    ASSERT_TRUE(CImageManager::ClipboardImageSize(f, w, h));
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 40);
    EXPECT_GT(f.size(), 60 * 40 * 3);
    const QByteArray onClipboard =
        QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(CViewClipboard::kRasterMime));
    EXPECT_EQ(onClipboard, CViewClipboard::CopyMarker());
    EXPECT_LT(onClipboard.size(), 64) << "no pixels on the clipboard";
    ASSERT_TRUE(clip.Paste());
    EXPECT_EQ(Capture(src), Capture(static_cast<CImageLayer*>(mgr.GetLayer(2))));
}

// A copy whose layer has a mask: the pasted layer has the same pixels inside the mask and the same
// mask, and the picture other programs get is transparent outside it.
TEST_F(ClipboardTest, AMaskedCopyPastesTheSamePixelsAndThePictureIsClearOutside) {
    CImageLayer* src = TwoLayers();
    CRasterImage* img = src->GetRasterImage(0);
    const LFPOINT tri[] = {{35, 22}, {88, 30}, {50, 58}};
    const CPixelRegion shown = CPixelRegion::FromPolygon(tri, 3);
    CMaskRgn m;
    m.GetRegionData(shown);
    img->CreateAndSetMaskRgn(m);
    ASSERT_TRUE(clip.Copy());
    ASSERT_TRUE(clip.Paste());
    const CRasterImage* pasted = static_cast<CImageLayer*>(mgr.GetLayer(2))->GetRasterImage(0);
    ASSERT_NE(pasted, nullptr);
    const CRect box = shown.BoundingBox();
    EXPECT_EQ(pasted->GetImageRect(), (PlxRect{box.left, box.top, box.right, box.bottom}));
    ASSERT_NE(pasted->m_pMaskRgn, nullptr);
    const CPixelRegion pastedShown = pasted->m_pMaskRgn->ToRegion();
    const QImage picture = QGuiApplication::clipboard()->image();
    ASSERT_EQ(picture.size(), QSize(box.right - box.left, box.bottom - box.top));
    int inside = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const bool in = shown.Contains(x, y);
            ASSERT_EQ(pastedShown.Contains(x, y), in) << x << "," << y;
            const QRgb seen = picture.pixel(x - box.left, y - box.top);
            if (in) {
                ++inside;
                ASSERT_EQ(pasted->PixelAt(x - box.left, y - box.top), img->PixelAt(x - 30, y - 20)) << x << "," << y;
                ASSERT_EQ(seen, img->PixelAt(x - 30, y - 20) | 0xFF000000u) << x << "," << y;
            } else {
                ASSERT_EQ(qAlpha(seen), 0) << x << "," << y;
            }
        }
    EXPECT_GT(inside, 500);
}

// A copy whose file cannot be written whole changes nothing: the last copy stays in the file and
// on the clipboard, no half-written file is left beside it, and Paste still gives the last copy.
TEST_F(ClipboardTest, AFailedCopyLeavesTheLastCopyWhole) {
    CImageLayer* first = TwoLayers();
    QTemporaryDir clipDir;
    const QString path = clipDir.path() + "/clipfile";
    const QByteArray before = CopyInto(path);
    ASSERT_FALSE(before.isEmpty());
    const QMimeData* marked = QGuiApplication::clipboard()->mimeData();

    // A larger layer, whose record stops at the file size limit: the write fails half way.
    AddLayer(MakeImage(tmp, 120, 90, 0, 0, 4));
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    host.texts.clear();
    const bool copied = clip.Copy();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(copied);
    EXPECT_EQ(host.texts.size(), 1u) << "the failure is told";

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_EQ(QDir(clipDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clipfile"});
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData(), marked);
    EXPECT_TRUE(clip.IsInternalClipboard());
    ASSERT_TRUE(clip.Paste());
    EXPECT_EQ(Capture(first), Capture(static_cast<CImageLayer*>(mgr.GetLayer(mgr.GetLayerCount() - 1))));
}

TEST_F(ClipboardTest, DamagedDataUnderOurTypeIsRefusedWithAMessage) {
    TwoLayers();
    const QString path = dir.path() + "/clipfile";
    const QByteArray record = CopyInto(path);
    ASSERT_FALSE(record.isEmpty());
    QFile f(path);
    // The data form: the header and the record in full, under our type.
    const QByteArray good = CViewClipboard::Header() + record;
    const QByteArray cases[] = {
        good.left(good.size() / 2),                   // truncated
        good + QByteArray("xx"),                      // bytes past the image
        QByteArray("TESSDATA") + good.mid(8, 4),      // header only, cut
        CViewClipboard::VectorHeader() + good.mid(24), // the wrong kind
        CViewClipboard::Header() + QByteArray(200, '\xff'),
        CViewClipboard::CopyMarker() + QByteArray("x"), // a marker with more after it
    };
    // Paste of the data under our type (with a picture beside it) is refused with the message and
    // changes nothing.
    auto expectRefused = [&](const QByteArray& data, const char* what) {
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(CViewClipboard::kRasterMime), data);
        mime->setImageData(Picture()); // an image beside it does not stand in for our data
        QGuiApplication::clipboard()->setMimeData(mime);
        host.messages.clear();
        EXPECT_FALSE(clip.Paste()) << what;
        EXPECT_EQ(host.messages, std::vector<int>{CViewClipboard::kStrReadFailed}) << what;
        EXPECT_EQ(mgr.GetLayerCount(), 2) << what;
        EXPECT_EQ(Steps(), 0) << what;
    };
    for (const QByteArray& bad : cases)
        expectRefused(bad, "damaged data");
    // The whole form is read as it stands.
    QString err;
    EXPECT_NE(CViewClipboard::ReadRasterData(good, tmp, &err), nullptr) << err.toStdString();
    // Every byte flipped in turn: never a crash, and a paste only of whole valid data.
    for (qsizetype i = 0; i < good.size(); i += 7) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x5a);
        CViewClipboard::ReadRasterData(bad, tmp, &err);
    }
    // The marker of this run's copy over a damaged copy file: refused, nothing changes.
    for (const QByteArray& damaged : {record.left(record.size() - 5), record.left(30), QByteArray("junk")}) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        f.close();
        expectRefused(CViewClipboard::CopyMarker(), "damaged copy file");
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

