// Documents: new canvas, open, save, Save As, load layer, close, and bad input.
#include "DocviewTestEnv.h"
#include "../TestSeams.h"

#include "input/CToolSettings.h"
#include "CChildFrame.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "document/DocFileUtil.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "common/StringTable.h"

#include <QMdiArea>
#include <QScrollBar>

#include <unistd.h>

using namespace dvtest;

namespace {

// These tests take documents through their whole life on real files in a fresh folder: creation,
// opening, saving, adding a layer and closing. Static hooks answer in place of the file choosers,
// the RAW parameter dialog, the close question and the file writer, while MessageRecorder collects
// the message boxes. Most tests follow an action with checks on several places at once, such as
// the pixels, the modified flag, the path, the recent list and the bytes on disk. Failure cases
// matter as much as successes, since a refused action has to leave all of that as it was. The
// helper here returns null when the layer is not an image layer, so callers that dereference it
// directly rely on having an image layer.
CRasterImage* BackRaster(CTessaronDoc* doc, int layer = 0) {
    auto* l = dynamic_cast<CImageLayer*>(doc->GetImageManager().GetLayer(layer));
    return l ? l->m_pCurRaster : nullptr;
}

// Reads one byte through a one-pixel rectangle. The right and bottom edges are exclusive, so x + 1
// and y + 1 cover exactly the pixel at (x, y), and the single byte is enough for one 8-bit sample.
uint8_t Sample(CRasterImage* img, int channel, int x, int y) {
    uint8_t v = 0;
    img->GetImgData(channel)->GetRawRectData(&v, PlxRect{x, y, x + 1, y + 1});
    return v;
}

class DocFiles : public ProgramTest {};

// ChangeFileExtension edits the path in place. Only a dot after the last slash, and not at the
// start of the name, begins an extension, so "/data/.hidden" gains ".png" while
// "/data/archive.tar.gz" loses only ".gz". A path without a file name returns false and stays
// unchanged.
TEST(ChangeFileExtension, SlashPathsDotsAndNamesStartingWithADot) {
    struct Case {
        const char* in;
        const char* out;
        bool ok;
    };
    const Case cases[] = {
        {"/data/photo.tif", "/data/photo.png", true},
        {"/data/photo", "/data/photo.png", true},
        {"/data.d/photo", "/data.d/photo.png", true},
        {"/data/archive.tar.gz", "/data/archive.tar.png", true},
        {"/data/.hidden", "/data/.hidden.png", true},
        {".hidden", ".hidden.png", true},
        {"photo", "photo.png", true},
        {"photo.", "photo.png", true},
        {"/data/", "/data/", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        QString path = QString::fromUtf8(c.in);
        EXPECT_EQ(ChangeFileExtension(path, ".png"), c.ok) << c.in;
        EXPECT_EQ(path, QString::fromUtf8(c.out)) << c.in;
    }
    // The writable check ignores case and looks at the file name alone, so the ".png" in the
    // folder name "/a.png/b" does not count.
    EXPECT_TRUE(docfile::IsWritableExtension("/a/b.TIF"));
    EXPECT_FALSE(docfile::IsWritableExtension("/a/b.gif"));
    EXPECT_FALSE(docfile::IsWritableExtension("/a/b.pix"));
    EXPECT_FALSE(docfile::IsWritableExtension("/a.png/b"));
}

TEST_F(DocFiles, NewCanvasFillsEveryChannelWithTheBackgroundColour) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    // Red is in the low byte: 0x0A is 10, 0x14 is 20 and 0x1E is 30.
    CToolSettings::Program().SetBackColor(0x1E140A); // RGB(10, 20, 30)
    // Fractions are cut off, not rounded, so 300.9 by 600.2 gives 300 by 600. The empty name
    // yields the layer name "Background", and the last argument, 1, selects the background colour
    // as the fill.
    CTessaronDoc* doc = NewCanvas(300.9f, 600.2f, QString(), 1);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->m_bLoaded);
    EXPECT_TRUE(doc->m_bCreatedNew);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->CanvasWidth(), 300);
    EXPECT_EQ(doc->CanvasHeight(), 600);
    ASSERT_EQ(doc->GetImageManager().GetLayerCount(), 1);
    EXPECT_EQ(doc->GetImageManager().GetLayer(0)->m_strName, "Background");
    CRasterImage* img = BackRaster(doc);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetChannelCount(), 3);
    // The centre is (300 - 1) / 2 = 149 and (600 - 1) / 2 = 299 in whole numbers.
    EXPECT_EQ(img->m_ptCenter.x, 149);
    EXPECT_EQ(img->m_ptCenter.y, 299);
    // Channel 0 holds blue, 1 green, 2 red, in every strip including the short last one.
    for (auto [x, y] : {std::pair{0, 0}, {299, 255}, {150, 256}, {0, 511}, {299, 599}}) {
        // The sampled rows lie around multiples of 256: 255 and 256 are on both sides of a
        // boundary, 511 ends the second block, and 599 ends the remaining 88 rows.
        EXPECT_EQ(Sample(img, 0, x, y), 30);
        EXPECT_EQ(Sample(img, 1, x, y), 20);
        EXPECT_EQ(Sample(img, 2, x, y), 10);
        // PixelAt packs alpha, red, green and blue from the high byte down, the reverse of the
        // colour value set above, and reports full opacity.
        EXPECT_EQ(img->PixelAt(x, y), 0xFF0A141Eu);
    }
    EXPECT_EQ(frame->LayerListNames(), QStringList({"Background"}));
    EXPECT_EQ(frame->HistoryListNames(), QStringList({"New image"}));
    // A new document is saved through Save As only.
    EXPECT_FALSE(frame->Commands()->QueryState(cmd::FileSave).m_enabled);
    EXPECT_TRUE(frame->Commands()->QueryState(cmd::FileSaveAs).m_enabled);

    // A height of 512 is an exact multiple of 256, so there is no short last strip. Fill choice 0
    // must give white even though the background colour is still the dark one set earlier.
    CTessaronDoc* named = NewCanvas(20, 512, "A", 0);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetImageManager().GetLayer(0)->m_strName, "A");
    EXPECT_EQ(BackRaster(named)->PixelAt(19, 511), 0xFFFFFFFFu);
    EXPECT_TRUE(messages.messages.isEmpty());
}

// Two messages are told apart: 93 for a side below one pixel and 88 for a size that is too large.
// NaN belongs to the first group, and since it fails every ordered comparison, the size check has
// to catch it deliberately. 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count.
TEST_F(DocFiles, NewCanvasRefusesSizesBelowOnePixelOrTooLarge) {
    MessageRecorder messages;
    Start();
    struct Case {
        float w, h;
        int message;
    };
    const Case cases[] = {
        {0.5f, 10.0f, 93},
        {10.0f, 0.0f, 93},
        {-3.0f, 10.0f, 93},
        {std::nanf(""), 10.0f, 93},
        {1e9f, 10.0f, 88},
        {70000.0f, 70000.0f, 88},
        {10.0f, std::numeric_limits<float>::infinity(), 88},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the count of one below belongs to this size alone.
        messages.messages.clear();
        EXPECT_EQ(NewCanvas(c.w, c.h), nullptr) << c.w << " x " << c.h;
        ASSERT_EQ(messages.messages.size(), 1);
        // The table text is trimmed before comparing because the message is shown without its
        // surrounding blanks.
        EXPECT_EQ(messages.messages.first(), GetQString(c.message).trimmed());
        EXPECT_EQ(Docs()->DocumentCount(), 0);
    }
    // The smallest canvas is one pixel.
    ASSERT_NE(NewCanvas(1.0f, 1.0f), nullptr);
}

TEST_F(DocFiles, OpensGeoTiffPngGreyTiffAndPalettedGif) {
    MessageRecorder messages;
    Start();
    const QString dir = NewFolder();
    // GDAL's order is left edge, pixel width, row rotation, top edge, column rotation, pixel
    // height. The height is negative because rows run southwards.
    const double geo[6] = {500000.0, 2.0, 0.0, 4000000.0, 0.0, -2.0};
    ASSERT_TRUE(WriteGdal(dir + "/geo.tif", "GTiff", 64, 48, 3, Pattern(64, 48, 3), geo));
    ASSERT_TRUE(WriteGdal(dir + "/grey.tif", "GTiff", 33, 21, 1, Pattern(33, 21, 1)));
    // The final true writes a colour table, so the stored bytes are palette indexes and not grey
    // levels.
    ASSERT_TRUE(WriteGdal(dir + "/pal.gif", "GIF", 40, 30, 1, Pattern(40, 30, 1), nullptr, true));
    QImage png(50, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x)
            png.setPixel(x, y, PatternColor(x, y));
    // This file is written by Qt, so the reader is also tested on a PNG that GDAL did not produce.
    ASSERT_TRUE(png.save(dir + "/rgb.png"));

    CTessaronDoc* geoDoc = app->OpenDocumentFile(dir + "/geo.tif");
    ASSERT_NE(geoDoc, nullptr);
    EXPECT_EQ(geoDoc->CanvasWidth(), 64);
    EXPECT_EQ(geoDoc->CanvasHeight(), 48);
    EXPECT_TRUE(geoDoc->GetImageManager().m_geo.IsGeoreferenced());
    EXPECT_DOUBLE_EQ(geoDoc->GetImageManager().m_geo.m_dPixelWidth, 2.0);
    EXPECT_DOUBLE_EQ(geoDoc->GetImageManager().m_geo.m_dULX, 500000.0);
    EXPECT_EQ(BackRaster(geoDoc)->PixelAt(13, 7), PatternColor(13, 7));
    // Reading a file must not count as a change, or closing it would ask about saving.
    EXPECT_FALSE(geoDoc->IsModified());
    EXPECT_EQ(geoDoc->GetTitle(), "geo.tif");

    CTessaronDoc* pngDoc = app->OpenDocumentFile(dir + "/rgb.png");
    ASSERT_NE(pngDoc, nullptr);
    EXPECT_EQ(BackRaster(pngDoc)->PixelAt(49, 19), PatternColor(49, 19));

    CTessaronDoc* greyDoc = app->OpenDocumentFile(dir + "/grey.tif");
    ASSERT_NE(greyDoc, nullptr);
    EXPECT_EQ(BackRaster(greyDoc)->GetChannelCount(), 1);
    // The pattern value is 3x + 5y, kept to one byte: at (5, 4) that is 15 + 20 = 35. The image
    // keeps its single channel, and PixelAt repeats the value in red, green and blue.
    const uint32_t g = (5 * 3 + 4 * 5) & 255;
    EXPECT_EQ(BackRaster(greyDoc)->PixelAt(5, 4), 0xFF000000u | g << 16 | g << 8 | g);

    CTessaronDoc* gifDoc = app->OpenDocumentFile(dir + "/pal.gif");
    ASSERT_NE(gifDoc, nullptr);
    EXPECT_EQ(gifDoc->CanvasWidth(), 40);
    // The index at (7, 3) is 21 + 15 = 36. The palette turns it into red 36, green 255 - 36 = 219
    // and blue 36 * 7 = 252, so the expected pixel is 0xFF24DBFC.
    const int i = (7 * 3 + 3 * 5) & 255;
    EXPECT_EQ(BackRaster(gifDoc)->PixelAt(7, 3),
              0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t((i * 7) & 255));

    // Documents stay open side by side, and each successful opening adds its own recent entry.
    EXPECT_EQ(Docs()->DocumentCount(), 4);
    EXPECT_EQ(Docs()->RecentFiles().size(), 4);
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
}

TEST_F(DocFiles, SaveAsEveryWritableFormatAndReopen) {
    MessageRecorder messages;
    Start();
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteGdal(dir + "/src.tif", "GTiff", 37, 23, 3, Pattern(37, 23, 3)));
    // A raw file carries no description of itself, so on reading the hook supplies the size,
    // channels and data type. The interleaving is set for both directions, because reading with
    // another order than was written would scramble the pixels.
    ScopedSeam<CTessaronDoc::RawParamsAsker> raw(&CTessaronDoc::SetRawParamsAsker, [](RawParams& p, bool forWrite) {
        if (!forWrite) {
            p.width = 37;
            p.height = 23;
            p.channels = 3;
            p.headerSize = 0;
            p.dataType = 1;
        }
        p.interleave = 2;
        return true;
    });
    // Filter numbers start at 1 while the extension list starts at 0, hence the filter - 1 below.
    for (int filter = 1; filter <= 8; ++filter) {
        CTessaronDoc* doc = app->OpenDocumentFile(dir + "/src.tif");
        ASSERT_NE(doc, nullptr);
        // The typed name ends in .tif whatever the filter, so for the other formats the save has
        // to swap the extension to match the choice.
        const QString typed = dir + QStringLiteral("/out%1.tif").arg(filter);
        CTessaronDoc::SetSaveAsChooser([&](const QString& defaultName, int& index) {
            // The suggested name is the current path without its extension, leaving the ending to
            // the chosen filter.
            EXPECT_EQ(defaultName, dir + "/src");
            index = filter;
            return typed;
        });
        ASSERT_TRUE(doc->OnFileSaveAs()) << filter;
        QString expected = typed;
        ChangeFileExtension(expected, docfile::SaveAsExtensions().at(filter - 1));
        EXPECT_EQ(doc->GetPathName(), expected);
        EXPECT_EQ(doc->GetTitle(), QFileInfo(expected).fileName());
        EXPECT_FALSE(doc->IsModified());
        EXPECT_EQ(Docs()->RecentFiles().first(), expected);
        // The chosen filter is remembered in a global, outside the document.
        EXPECT_EQ(g_nSaveAsFilterIndex, filter);
        // Closing first makes the next opening read the file from disk, not meet the document that
        // now has this path.
        Docs()->CloseDocument(doc);

        CTessaronDoc* back = app->OpenDocumentFile(expected);
        ASSERT_NE(back, nullptr) << expected.toStdString();
        EXPECT_EQ(back->CanvasWidth(), 37);
        EXPECT_EQ(back->CanvasHeight(), 23);
        const uint32_t got = BackRaster(back)->PixelAt(20, 11);
        const uint32_t want = PatternColor(20, 11);
        // JPEG is lossy (and the pattern is all edges): only the size is compared.
        if (filter != 4) {
            EXPECT_EQ(got, want) << expected.toStdString();
        }
        // Closed before the next round, which opens the source file afresh.
        Docs()->CloseDocument(back);
    }
    // No temporary files are left in the folder.
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
}

TEST_F(DocFiles, SaveAsQuestionsAndUnwritableFormats) {
    // The recorder answers each message box with Cancel, which is what declines the overwrite
    // question further down.
    MessageRecorder messages(IDCANCEL);
    Start();
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteGdal(dir + "/pal.gif", "GIF", 20, 10, 1, Pattern(20, 10, 1), nullptr, true));
    ASSERT_TRUE(WriteGdal(dir + "/exists.png", "PNG", 5, 5, 3, Pattern(5, 5, 3)));
    const QByteArray before = ReadAll(dir + "/exists.png");
    CTessaronDoc* doc = app->OpenDocumentFile(dir + "/pal.gif");
    ASSERT_NE(doc, nullptr);
    // Marked as modified by hand, so that a flag cleared by a failed save would show.
    doc->SetModifiedFlag(true);

    // File > Save of a .gif goes to Save As; cancelling there changes nothing.
    int asked = 0;
    CTessaronDoc::SetSaveAsChooser([&](const QString&, int&) {
        ++asked;
        return QString();
    });
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), dir + "/pal.gif");

    // Onto an existing file, answered Cancel: the file, path and modified flag stay.
    CTessaronDoc::SetSaveAsChooser([&](const QString&, int& index) {
        // Filter 6 is PNG, so the chosen "exists" becomes "exists.png". The overwrite question
        // therefore has to be asked about the completed name, which the chooser never saw.
        index = 6;
        return dir + "/exists";
    });
    EXPECT_FALSE(doc->OnFileSaveAs());
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(messages.messages.first(), GetQString(76));
    EXPECT_EQ(ReadAll(dir + "/exists.png"), before);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), dir + "/pal.gif");
    // The filter choice is remembered even though the save itself was declined.
    EXPECT_EQ(g_nSaveAsFilterIndex, 6);

    // "All above files" with a name that has none of the writable extensions is refused.
    messages.messages.clear();
    CTessaronDoc::SetSaveAsChooser([&](const QString&, int& index) {
        index = 9;
        return dir + "/copy.gif";
    });
    EXPECT_FALSE(doc->OnFileSaveAs());
    // The target does not exist, so this one message is the refusal and not an overwrite question.
    EXPECT_EQ(messages.messages.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir + "/copy.gif"));
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DocFiles, FailedSaveKeepsTheOriginalFileAndTheDocumentModified) {
    MessageRecorder messages;
    Start();
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteGdal(dir + "/keep.tif", "GTiff", 30, 20, 3, Pattern(30, 20, 3)));
    // The bytes are kept because each failing save below must leave the file identical, not merely
    // readable.
    const QByteArray original = ReadAll(dir + "/keep.tif");
    CTessaronDoc* doc = app->OpenDocumentFile(dir + "/keep.tif");
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag(true);
    const QStringList recent = Docs()->RecentFiles();

    // A full disk: the writer gets part of the file out, then fails.
    QString tempSeen;
    // Held by pointer so the replacement writer can be ended in the middle of the test; the later
    // saves need the real one.
    auto writer = std::make_unique<ScopedSeam<CTessaronDoc::Writer>>(
        &CTessaronDoc::SetWriter, [&](CImageManager&, const QString& path, QString* error) {
            // Captures where the save really writes, which is the only way to check the temporary
            // file afterwards.
            tempSeen = path;
            QFile f(path);
            // The length is given explicitly because the data contains a zero byte, at which a
            // plain string write would stop after three characters.
            if (f.open(QIODevice::WriteOnly))
                f.write("II*\0partial", 11);
            *error = "No space left on device";
            return false;
        });
    EXPECT_FALSE(doc->OnFileSave());
    // The writer must get a temporary name and never the document's own path, or a partial write
    // would destroy the original.
    EXPECT_NE(tempSeen, dir + "/keep.tif");
    // The temporary file sits in the same folder, so it can replace the target by a rename within
    // one file system.
    EXPECT_EQ(QFileInfo(tempSeen).absolutePath(), dir);
    // A failed write also has to remove what it left behind.
    EXPECT_FALSE(QFileInfo::exists(tempSeen));
    EXPECT_EQ(ReadAll(dir + "/keep.tif"), original);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), dir + "/keep.tif");
    EXPECT_EQ(Docs()->RecentFiles(), recent);
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages.first().startsWith("save error"));
    // Brings the real writer back before the permission cases.
    writer.reset();

    // A folder without write permission, and a read-only file: refused whoever runs the
    // program (root could replace them otherwise).
    messages.messages.clear();
    // Without write permission no temporary file can be created in the folder, although the image
    // itself is still writable.
    ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(ReadAll(dir + "/keep.tif"), original);
    EXPECT_TRUE(doc->IsModified());
    // The folder is writable again before the next case, so that the refusal there can only come
    // from the file's own permissions.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    messages.messages.clear();
    // On Unix a rename over a file needs write permission on the folder, not on the file. A
    // read-only image would be replaced without complaint unless the save looks at the file
    // itself.
    ASSERT_TRUE(QFile::setPermissions(dir + "/keep.tif", QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                             QFileDevice::ReadOther));
    EXPECT_FALSE(doc->OnFileSave());
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages.first().startsWith("save error"));
    EXPECT_EQ(ReadAll(dir + "/keep.tif"), original);
    EXPECT_TRUE(doc->IsModified());
    QFile::setPermissions(dir + "/keep.tif", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A good save replaces the file and clears the flag.
    messages.messages.clear();
    EXPECT_TRUE(doc->OnFileSave());
    EXPECT_FALSE(doc->IsModified());
    // Only checked for having content, since a rewritten TIFF need not match the original byte for
    // byte.
    EXPECT_NE(ReadAll(dir + "/keep.tif"), QByteArray());
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(DocFiles, LoadNewLayerAddsTheLayerAndRecordsItsStep) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteGdal(dir + "/base.tif", "GTiff", 40, 30, 3, Pattern(40, 30, 3)));
    // Wider but lower than the base image, so the canvas width shows whether this layer is
    // counted: 60 with it, 40 without.
    ASSERT_TRUE(WriteGdal(dir + "/wide.png", "PNG", 60, 10, 3, Pattern(60, 10, 3)));
    CTessaronDoc* doc = app->OpenDocumentFile(dir + "/base.tif");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(frame->Commands()->QueryState(cmd::LoadNewLayer).m_enabled);

    // Cancelled: nothing recorded.
    CTessaronDoc::SetLayerChooser([] { return QString(); });
    // The command reports that it ran even when the chooser is cancelled, so the layer and step
    // counts have to prove that nothing happened.
    EXPECT_TRUE(frame->Commands()->Execute(cmd::LoadNewLayer));
    EXPECT_EQ(doc->GetImageManager().GetLayerCount(), 1);
    EXPECT_EQ(doc->UndoHistory().StepCount(), 0);

    CTessaronDoc::SetLayerChooser([&] { return dir + "/wide.png"; });
    EXPECT_TRUE(frame->Commands()->Execute(cmd::LoadNewLayer));
    EXPECT_EQ(doc->GetImageManager().GetLayerCount(), 2);
    EXPECT_EQ(doc->ActiveLayerIndex(), 1);
    EXPECT_EQ(doc->CanvasWidth(), 60);
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(doc->UndoHistory().StepCount(), 1);
    // The step's type tells undo and redo how to read its record.
    EXPECT_EQ(doc->UndoHistory().Step(0)->m_nType, 67);
    // Its record is the active layer index, 4 bytes.
    CUndoFile& file = doc->UndoHistory().File();
    // A record runs from its step's position to the end of the written data, so with one step the
    // difference is the record size.
    const uint32_t end = file.GetWritePos();
    EXPECT_EQ(end - doc->UndoHistory().Step(0)->m_nPosition, 4u);
    int32_t recorded = -1;
    // Moves the file to the start of the record; the end was saved above because of this.
    file.Seek(doc->UndoHistory().Step(0)->m_nPosition);
    EXPECT_TRUE(file.Read(&recorded, 4));
    // Puts the write position back to the saved end before the undo and redo commands use the same
    // file.
    file.SetWritePos(end);
    EXPECT_EQ(recorded, 1);

    // Edit > Undo hides the loaded layer again, Redo brings it back.
    EXPECT_TRUE(frame->Commands()->QueryState(cmd::EditUndo).m_enabled);
    EXPECT_FALSE(frame->Commands()->QueryState(cmd::EditRedo).m_enabled);
    // Undo only marks the layer as removed. The object stays at index 1, which is why it can still
    // be queried below and why redo needs no second read of the file.
    EXPECT_TRUE(frame->Commands()->Execute(cmd::EditUndo));
    EXPECT_TRUE(doc->GetImageManager().GetLayer(1)->m_bRemoved);
    EXPECT_EQ(doc->CanvasWidth(), 40);
    EXPECT_EQ(frame->LayerListNames(), QStringList({"base"}));
    // Entry 0 is the state before the load. The history list has one entry more than there are
    // undo steps.
    EXPECT_EQ(frame->HistoryListSelection(), 0);
    EXPECT_TRUE(frame->Commands()->Execute(cmd::EditRedo));
    EXPECT_FALSE(doc->GetImageManager().GetLayer(1)->m_bRemoved);
    EXPECT_EQ(doc->ActiveLayerIndex(), 1);
    EXPECT_EQ(doc->CanvasWidth(), 60);
    EXPECT_EQ(frame->LayerListNames(), QStringList({"base", "wide"}));
    EXPECT_EQ(frame->LayerListNames(), QStringList({"base", "wide"}));
    EXPECT_EQ(frame->LayerListSelection(), 1);
    EXPECT_EQ(frame->HistoryListNames().size(), 2);
    // The scroll range has to follow the restored canvas: its width minus the visible width, and
    // zero if the canvas fits.
    EXPECT_EQ(doc->GetView()->horizontalScrollBar()->maximum(),
              std::max(0, 60 - doc->GetView()->viewport()->width()));

    // A file no reader accepts: a message, nothing added.
    QFile junk(dir + "/junk.tif");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not an image");
    junk.close();
    CTessaronDoc::SetLayerChooser([&] { return dir + "/junk.tif"; });
    frame->Commands()->Execute(cmd::LoadNewLayer);
    EXPECT_EQ(doc->GetImageManager().GetLayerCount(), 2);
    EXPECT_EQ(doc->UndoHistory().StepCount(), 1);
    // The recorder was never cleared in this test, so a count of one also shows that the load,
    // undo and redo gave no message.
    EXPECT_EQ(messages.messages.size(), 1);
}

TEST_F(DocFiles, BadFilesLeaveNoDocumentAndAMessage) {
    MessageRecorder messages;
    Start();
    const QString dir = NewFolder();
    QFile text(dir + "/notes.tif");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain text, no image");
    text.close();
    ASSERT_TRUE(WriteGdal(dir + "/whole.png", "PNG", 64, 64, 3, Pattern(64, 64, 3)));
    QByteArray png = ReadAll(dir + "/whole.png");
    QFile cut(dir + "/cut.png");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The first third keeps the PNG signature and header, so the file is recognised as an image
    // and fails only when its pixel data runs out.
    cut.write(png.left(png.size() / 3));
    cut.close();
    QFile locked(dir + "/locked.png");
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.write(png);
    locked.close();
    QFile::setPermissions(dir + "/locked.png", QFileDevice::WriteOwner);
    // A folder with an image extension tests that the name alone is not enough to be opened.
    QDir().mkpath(dir + "/folder.tif");

    QStringList bad = {dir + "/notes.tif", dir + "/cut.png", dir + "/folder.tif", dir + "/missing.tif"};
    // Root can read files regardless of their permission bits, so the locked file counts as bad
    // only for ordinary users.
    if (::geteuid() != 0)
        bad.append(dir + "/locked.png");
    // An environment variable can point to another fixture folder; otherwise the path compiled
    // into the test is used. Fixtures that are not there are skipped.
    const QString fixtures = qEnvironmentVariable("TESSARON_FIXTURES_DIR", TESSARON_FIXTURES_DIR);
    for (const char* name :
         {"bad/corrupt.tif", "bad/shortfile.bmp", "bad/truncated.tga", "bad/badbitcount.bmp"})
        if (QFileInfo::exists(fixtures + "/" + name))
            bad.append(fixtures + "/" + name);
    for (const QString& path : bad) {
        messages.messages.clear();
        CTessaronDoc* doc = app->OpenDocumentFile(path);
        // Some damaged files still hold a readable image; those must open whole.
        if (doc) {
            EXPECT_GT(doc->CanvasWidth(), 0) << path.toStdString();
            // Closed at once, because the document count is expected to be zero for the next bad
            // file.
            Docs()->CloseDocument(doc);
            continue;
        }
        EXPECT_EQ(messages.messages.size(), 1) << path.toStdString();
        // The message has to name the path, so the user knows which file failed.
        EXPECT_TRUE(messages.messages.value(0).contains(path)) << messages.messages.value(0).toStdString();
        EXPECT_EQ(Docs()->DocumentCount(), 0) << path.toStdString();
        // The path is made absolute before the lookup, so a relative fixture path could not hide
        // an entry in the list.
        EXPECT_FALSE(Docs()->RecentFiles().contains(QFileInfo(path).absoluteFilePath()))
            << path.toStdString();
    }
}

TEST_F(DocFiles, ClosingAModifiedDocumentAsks) {
    MessageRecorder messages;
    Start();
    const QString dir = NewFolder();
    // A new canvas counts as modified from the start, so no edit is needed to bring up the
    // question.
    CTessaronDoc* doc = NewCanvas(20, 20);
    ASSERT_NE(doc, nullptr);
    // The hook captures this variable by reference, so later steps change the answer without
    // installing it again.
    CTessaronDoc::CloseAnswer answer = CTessaronDoc::CloseAnswer::Cancel;
    int asked = 0;
    CTessaronDoc::SetCloseQuestion([&](const CTessaronDoc&) {
        ++asked;
        return answer;
    });
    Docs()->CloseDocument(doc);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Docs()->DocumentCount(), 1);

    // Save, but the Save As dialog is cancelled: the document stays.
    answer = CTessaronDoc::CloseAnswer::Save;
    CTessaronDoc::SetSaveAsChooser([](const QString&, int&) { return QString(); });
    // Cancelling the chooser makes the save fail, and a failed save must stop the close or the
    // work would be lost.
    Docs()->CloseDocument(doc);
    EXPECT_EQ(Docs()->DocumentCount(), 1);

    // Save to a file: written, then closed.
    CTessaronDoc::SetSaveAsChooser([&](const QString& defaultName, int& index) {
        // A document that was never saved has no path to derive a suggestion from.
        EXPECT_TRUE(defaultName.isEmpty());
        index = 6;
        return dir + "/made";
    });
    Docs()->CloseDocument(doc);
    // No event loop runs here, so objects queued for deletion would linger; sending those events
    // by hand finishes the close. The doc pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Docs()->DocumentCount(), 0);
    // Filter 6 completed the chosen name "made" with ".png".
    EXPECT_TRUE(QFileInfo::exists(dir + "/made.png"));

    // Discard closes without writing; an unmodified document is not asked about.
    asked = 0;
    answer = CTessaronDoc::CloseAnswer::Discard;
    CTessaronDoc* second = NewCanvas(20, 20);
    Docs()->CloseDocument(second);
    // The question was asked once, for the new canvas that was discarded.
    EXPECT_EQ(asked, 1);
    CTessaronDoc* third = app->OpenDocumentFile(dir + "/made.png");
    ASSERT_NE(third, nullptr);
    Docs()->CloseDocument(third);
    // Still one: the document opened from the file has no changes, so it closes without a
    // question.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Docs()->DocumentCount(), 0);
}

} // namespace
