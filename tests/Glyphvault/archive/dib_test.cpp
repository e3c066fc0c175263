// Raster symbol images: reading, writing and refusing BMP data.
#include "GlyphTestUtil.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace gvtest;

TEST(SblDib, ReadsAndWritesAnEightBitImage) {
    // The extra bytes show that the reader stops at the end of the image.
    const QByteArray bmp = MakeBmp() + QByteArray("tail");
    CSblByteReader r(bmp);
    CDib dib;
    // Read returns the offset of the pixels, 14 + 40 + 256 * 4, while the reader itself moves on
    // past the pixels to 2102, leaving the tail unread.
    EXPECT_EQ(dib.Read(r), 1078);
    EXPECT_EQ(r.Position(), 14u + 1064u + 1024u);
    EXPECT_EQ(dib.Width(), 32);
    EXPECT_EQ(dib.NumColors(), 256);
    EXPECT_TRUE(dib.HasPalette());
    EXPECT_EQ(dib.Palette()[1], qRgb(255, 0, 0));

    QByteArray out;
    // Write returns the size of the whole file, unlike Read.
    EXPECT_EQ(dib.Write(out), 14 + 40 + 1024 + 1024);
    EXPECT_EQ(out, MakeBmp());
    CDib again;
    EXPECT_EQ(again.ReadFromMemory(out), 1078);
    EXPECT_EQ(again.Info(), dib.Info());
    EXPECT_EQ(again.Bits(), dib.Bits());

    // Rows are stored bottom-up: the last stored row is the top of the picture.
    const QImage img = dib.ToImage();
    ASSERT_EQ(img.size(), QSize(32, 32));
    // Multiplication binds tighter than &, so this is 997 * 7 = 6979, and its low byte is 67.
    const int index = (31 * 32 + 5) * 7 & 0xFF;  // stored row 31, column 5
    EXPECT_EQ(img.pixel(5, 0), dib.Palette()[index]);
}

TEST(SblDib, ImagesWithoutColourTable) {
    // 16 x 16 at 24 bits: 768 bytes of rows inside the 1024 read; no palette.
    CDib dib;
    ASSERT_EQ(dib.ReadFromMemory(MakeBmp(16, 16, 24, 0, 1024)), 54);
    EXPECT_FALSE(dib.HasPalette());
    // Reports success even though there is no colour table to build a palette from.
    EXPECT_EQ(dib.CreatePalette(), 1);
    EXPECT_EQ(dib.ToImage().size(), QSize(16, 16));
    QByteArray out;
    // A row takes 16 * 3 = 48 bytes, so only 768 of the 1024 bytes read are written back.
    EXPECT_EQ(dib.Write(out), 14 + 40 + 768);
}

TEST(SblDib, RefusesBadFiles) {
    struct Case {
        const char* what;
        QByteArray data;
    };
    // Each case edits a fresh copy of a valid image, so only the named field can be the reason for
    // the refusal. The offsets are the standard ones: 10 pixel offset, 14 header size, 18 width,
    // 22 height, 28 bit count, 30 compression, 46 colours used.
    auto with = [](auto edit) {
        QByteArray a = MakeBmp();
        edit(a);
        return a;
    };
    const Case cases[] = {
        {"no BM", with([](QByteArray& a) { a[0] = 'X'; })},
        {"shorter than a file header", MakeBmp().left(10)},
        {"pixel offset inside the file header", with([](QByteArray& a) { PutU32(a, 10, 3); })},
        {"pixel offset beyond the data", with([](QByteArray& a) { PutU32(a, 10, 0xFFFFFFF0u); })},
        {"fewer than 1024 pixel bytes", MakeBmp().left(14 + 1064 + 1000)},
        {"header size 12", with([](QByteArray& a) { PutU32(a, 14, 12); })},
        {"header size 124", with([](QByteArray& a) { PutU32(a, 14, 124); })},
        {"zero width", with([](QByteArray& a) { PutI32(a, 18, 0); })},
        {"negative width", with([](QByteArray& a) { PutI32(a, 18, -32); })},
        {"huge width", with([](QByteArray& a) { PutI32(a, 18, 0x7FFFFFFF); })},
        {"rows beyond 1024 bytes", with([](QByteArray& a) { PutI32(a, 22, 33); })},
        {"huge height", with([](QByteArray& a) { PutI32(a, 22, -0x7FFFFFFF - 1); })},
        {"zero height", with([](QByteArray& a) { PutI32(a, 22, 0); })},
        {"bit count 7", with([](QByteArray& a) { PutU16(a, 28, 7); })},
        {"run-length compressed", with([](QByteArray& a) { PutU32(a, 30, 1); })},
        {"colour count beyond the depth", with([](QByteArray& a) { PutU32(a, 46, 257); })},
        {"colour count beyond the table", MakeBmp(32, 32, 8, 16, 1024).replace(46, 1, "\x20", 1)},
        {"colour count enormous", with([](QByteArray& a) { PutU32(a, 46, 0xFFFFFFFFu); })},
    };
    // A refused image must leave the object empty, and writing or painting it must then report 0
    // as well. The height of 33 fails because 33 * 32 = 1056 exceeds 1024.
    for (const Case& c : cases) {
        CDib dib;
        EXPECT_EQ(dib.ReadFromMemory(c.data), 0) << c.what;
        EXPECT_TRUE(dib.IsEmpty()) << c.what;
        EXPECT_FALSE(dib.HasPalette()) << c.what;
        QByteArray out;
        EXPECT_EQ(dib.Write(out), 0) << c.what;
        QImage canvas(8, 8, QImage::Format_RGB32);
        QPainter p(&canvas);
        EXPECT_EQ(dib.Paint(&p, CRect{0, 0, 8, 8}, CRect{0, 0, 32, 32}), 0) << c.what;
    }
}

TEST(SblDib, PaintCopiesOrStretches) {
    CDib dib;
    QByteArray bmp = MakeBmp();
    // Make stored row 0 (the bottom row of the picture) all index 1 (red).
    for (int i = 0; i < 32; ++i) bmp[1078 + i] = 1;
    ASSERT_EQ(dib.ReadFromMemory(bmp), 1078);
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is read or filled again.
        QPainter p(&canvas);
        EXPECT_EQ(dib.Paint(&p, CRect{10, 10, 42, 42}, CRect{0, 0, 32, 32}), 1);
    }
    EXPECT_EQ(canvas.pixel(10, 41), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(41, 41), qRgb(255, 0, 0));
    // The right edge of the target is exclusive: columns 10 to 41 are painted, 42 is not.
    EXPECT_EQ(canvas.pixel(42, 41), qRgb(255, 255, 255));
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        EXPECT_EQ(dib.Paint(&p, CRect{0, 0, 64, 64}, CRect{0, 0, 32, 32}), 1);
    }
    // At double size each stored row covers two canvas rows. The red one fills rows 62 and 63, and
    // row 61 belongs to the row above it.
    EXPECT_EQ(canvas.pixel(0, 62), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(63, 63), qRgb(255, 0, 0));
    EXPECT_NE(canvas.pixel(0, 61), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(64, 63), qRgb(255, 255, 255));
}
