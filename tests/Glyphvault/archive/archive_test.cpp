// Symbol archives: the byte encoding, golden files, round trips and refused input.
#include "GlyphTestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace gvtest;

namespace {

// Takes ints so that values above 127, such as 0xFF, can be listed without a narrowing error.
QByteArray Bytes(std::initializer_list<int> v) {
    QByteArray a;
    for (int b : v) a.append(static_cast<char>(b));
    return a;
}

QByteArray I32(qint32 v) {
    QByteArray a(4, '\0');
    qToLittleEndian(v, a.data());
    return a;
}

// Loads the data into a fresh library and returns the cause of the exception, or -1 when nothing
// was thrown.
int LoadCause(const QByteArray& data) {
    CSblLib lib;
    CSblArchive ar(data);
    try {
        lib.Serialize(ar);
    } catch (const CSblArchiveException& e) {
        return e.m_cause;
    }
    return -1;
}

// A library holding every class, a raster symbol with its image first.
void FillAllClasses(CSblLib& lib) {
    lib.AddSymbol(MakeRaster(0, MakeBmp()));
    auto s = MakeSummary(1, "every glyph", QPoint(60, 40));
    s->glyphs.push_back(MakeRect(1, {0, 100, 200, 100}));
    s->glyphs.push_back(MakeRect(2, {10, 20, 180, 160}, ColorRGB(1, 2, 3), 3, 1, ColorRGB(4, 5, 6)));
    // Graph type 4 is the rounded rectangle, the type whose corner is stored as well.
    auto rr = MakeRect(4, {0, 0, 100, 50});
    rr->corner = QPoint(12, 8);
    s->glyphs.push_back(std::move(rr));
    s->glyphs.push_back(MakeRect(5, {20, 40, 120, 140}, ColorRGB(9, 9, 9), 2, 2));
    s->glyphs.push_back(MakePoly(6, {{0, 0}, {100, 0}, {50, 80}}, ColorRGB(7, 7, 7), 0, 1, ColorRGB(255, 0, 0)));
    s->glyphs.push_back(MakePoly(7, {{0, 100}, {100, 60}, {200, 100}}));
    s->glyphs.push_back(MakePoly<CCurve>(8, {{1, 2}, {3, 4}}));
    s->glyphs.push_back(MakePoly<CBezier>(9, {{0, 0}, {30, 60}, {60, 60}, {90, 0}, {120, 5}}));
    // A polygon without points covers a stored point count of zero.
    s->glyphs.push_back(MakePoly(7, {}));
    // The bare base class is stored under its own name, so it must be creatable on loading too.
    auto base = std::make_unique<CGlyph>();
    base->graph_type = 3;
    base->edge_type = 2;
    base->fill_type = 7;
    s->glyphs.push_back(std::move(base));
    lib.AddSymbol(std::move(s));
    auto plain = std::make_unique<CSymbl>();
    plain->symbol_id = 7;
    // 300 characters do not fit a one-byte length, which brings the longer string form into the
    // round trip.
    plain->symbol_name = QByteArray(300, 'n');
    plain->is_vector = 0;
    lib.AddSymbol(std::move(plain));
}

// Writes test data into a directory that QTemporaryDir removes on destruction, so a returned path
// is usable only while this object lives. Writing again under the same name replaces the earlier
// file.
class TempFile {
public:
    QString Write(const QByteArray& data, const char* name = "lib.sbl") {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The data reaches the disk when f is closed by its destructor on return, before the
        // caller opens the path.
        f.write(data);
        return path;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST(SblArchive, EmptyLibraryGoldenBytes) {
    CSblLib lib;
    // One length byte, the six letters of the tag, then a 16-bit symbol count of zero: nine bytes
    // in all.
    const QByteArray expect = Bytes({6, 'Q', 'L', 'V', 'S', 'B', 'L', 0, 0});
    EXPECT_EQ(Store(lib), expect);
    TempFile tmp;
    CSblLib back;
    ASSERT_EQ(back.OpenSblFile(tmp.Write(expect).toUtf8().constData()), 1);
    EXPECT_EQ(back.GetSblCount(), 0);
    // A library without symbols still counts as connected once its file has been opened.
    EXPECT_EQ(back.IsConnected(), 1);
}

TEST(SblArchive, OneSymbolGoldenBytes) {
    CSblLib lib;
    auto s = MakeSummary(0, "A");
    s->symbol_type = "B";
    s->glyphs.push_back(MakeRect(1, {0, 100, 200, 100}, 0x0000FF, 1));
    lib.AddSymbol(std::move(s));
    // After the tag come the count 1 and the record of a new class: FF FF, a 16-bit schema of 0
    // and a 16-bit name length of 8, followed by the name itself.
    QByteArray expect = Bytes({6, 'Q', 'L', 'V', 'S', 'B', 'L', 1, 0, 0xFF, 0xFF, 0, 0, 8, 0});
    expect += "CSummary";
    // The id takes four bytes, each string a length byte and its text, and 0x64 is 100 as a 32-bit
    // number.
    expect += Bytes({0, 0, 0, 0, 1, 'A', 1, 'B', 0x64, 0, 0, 0, 0x64, 0, 0, 0, 0, 0});
    // The glyph count 1 is followed by another new-class record, this time with a name of 10
    // letters.
    expect += Bytes({1, 0, 0xFF, 0xFF, 0, 0, 10, 0});
    expect += "CRectangle";
    expect += Bytes({1, 0});
    expect += I32(0) + I32(100) + I32(200) + I32(100);               // box
    expect += I32(0) + I32(1) + I32(0xFF) + I32(0) + I32(0) + I32(0);  // fill, width, colours, types
    // Hex text makes a mismatch readable in the failure output.
    EXPECT_EQ(Store(lib).toHex(' '), expect.toHex(' '));

    // Reading the hand-written bytes, not the stored ones, keeps a matching error in writer and
    // reader from going unnoticed.
    CSblLib back;
    CSblArchive ar(expect);
    back.Serialize(ar);
    ASSERT_EQ(back.GetSblCount(), 1);
    const auto* sum = dynamic_cast<const CSummary*>(back.FindSymbol(0));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->symbol_name, "A");
    EXPECT_EQ(sum->symbol_type, "B");
    ASSERT_EQ(sum->glyphs.size(), 1u);
    EXPECT_EQ(sum->glyphs[0]->edge_color, 0xFFu);
    EXPECT_EQ(sum->glyphs[0]->rect, (CRect{0, 100, 200, 100}));
}

TEST(SblArchive, EveryClassRoundTripsByteForByte) {
    CSblLib lib;
    FillAllClasses(lib);
    const QByteArray first = Store(lib);
    TempFile tmp;
    CSblLib back;
    ASSERT_EQ(back.OpenSblFile(tmp.Write(first).toUtf8().constData()), 1) << back.LastError().toStdString();
    ASSERT_EQ(back.GetSblCount(), 3);
    // Comparing the bytes also covers the fields that the checks below leave out.
    EXPECT_EQ(Store(back), first);

    const auto* raster = dynamic_cast<const CRaster*>(back.FindSymbol(0));
    ASSERT_TRUE(raster);
    EXPECT_FALSE(raster->dib.IsEmpty());
    // The pixels start after the 14-byte file header, the 40-byte info header and 256 palette
    // entries of 4 bytes, at offset 1078.
    EXPECT_EQ(raster->dib.Bits(), MakeBmp().mid(14 + 40 + 1024));
    const auto* sum = dynamic_cast<const CSummary*>(back.FindSymbol(1));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->anchor, QPoint(60, 40));
    ASSERT_EQ(sum->glyphs.size(), 10u);
    EXPECT_STREQ(sum->glyphs[2]->GetClassName(), "CRectangle");
    EXPECT_EQ(static_cast<const CRectangle&>(*sum->glyphs[2]).corner, QPoint(12, 8));
    EXPECT_STREQ(sum->glyphs[6]->GetClassName(), "CCurve");
    EXPECT_STREQ(sum->glyphs[7]->GetClassName(), "CBezier");
    EXPECT_EQ(static_cast<const CPolygon&>(*sum->glyphs[7]).graph_num, 5);
    EXPECT_STREQ(sum->glyphs[9]->GetClassName(), "CGlyph");
    EXPECT_EQ(sum->glyphs[9]->fill_type, 7);
    EXPECT_STREQ(back.FindSymbol(7)->GetClassName(), "CSymbl");
    EXPECT_EQ(back.FindSymbol(7)->symbol_name, QByteArray(300, 'n'));
}

TEST(SblArchive, EncodingDetails) {
    // The second object of a class refers to the class by number.
    CSblLib two;
    two.AddSymbol(MakeSummary(1));
    two.AddSymbol(MakeSummary(2));
    const QByteArray bytes = Store(two);
    // Steps from the first class name over the rest of the first symbol to the tag of the second.
    // The two bytes there read 0x8001 in little-endian order: the class flag 0x8000 plus class
    // number 1.
    const int second = bytes.indexOf("CSummary") + 8 + 4 + 2 + 2 + 8 + 2 + 2;
    EXPECT_EQ(static_cast<unsigned char>(bytes[second]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(bytes[second + 1]), 0x80);

    // A rounded rectangle carries its corner, 8 bytes more than a plain rectangle.
    auto sizeWith = [](std::unique_ptr<CGlyph> g) {
        CSblLib lib;
        auto s = MakeSummary(0);
        s->glyphs.push_back(std::move(g));
        lib.AddSymbol(std::move(s));
        return Store(lib).size();
    };
    EXPECT_EQ(sizeWith(MakeRect(4, {})) - sizeWith(MakeRect(2, {})), 8);
    // An empty point list stores only its count.
    EXPECT_EQ(sizeWith(MakePoly(6, {})) - sizeWith(MakeRect(2, {})), 2 + 8 - 10);  // "CPolygon" is 2 shorter

    // Long strings: 300 bytes take FF 2C 01; 70000 bytes FF FF FF and a 32-bit length.
    CSblLib names;
    names.AddSymbol(MakeSummary(0, QByteArray(300, 'x')));
    // 300 is 0x012C, low byte first. The letter after it proves that the text follows the length
    // directly.
    EXPECT_TRUE(Store(names).contains(Bytes({0xFF, 0x2C, 0x01, 'x'})));
    CSblLib huge;
    huge.AddSymbol(MakeSummary(0, QByteArray(70000, 'y')));
    const QByteArray hb = Store(huge);
    // FF announces a 16-bit length, and FF FF in that place announces a 32-bit one; 70000 is
    // 0x00011170.
    EXPECT_TRUE(hb.contains(Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00, 'y'})));
    CSblLib hugeBack;
    CSblArchive ar(hb);
    hugeBack.Serialize(ar);
    EXPECT_EQ(hugeBack.FindSymbol(0)->symbol_name.size(), 70000);
}

TEST(SblArchive, LargeCountsAndClassNumbers) {
    // 70000 symbols: the count takes its long form, and a class first met after object
    // number 0x7FFF is referred to with the long class tag.
    CSblLib lib;
    // Classes and objects share one numbering, so these symbols use up the numbers below 70000
    // before CSummary is first met.
    for (int i = 0; i < 69998; ++i) {
        auto s = std::make_unique<CSymbl>();
        s->symbol_id = i;
        lib.AddSymbol(std::move(s));
    }
    lib.AddSymbol(MakeSummary(69998));
    // A second CSummary is needed because the first writes the class name in full; only this one
    // refers back to it.
    lib.AddSymbol(MakeSummary(69999));
    const QByteArray bytes = Store(lib);
    // The count follows the seven tag bytes: FF FF as the marker, then 70000 in 32 bits.
    EXPECT_EQ(bytes.mid(7, 6), Bytes({0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}));
    // CSymbl is class 1 and objects 2..69999; CSummary becomes class 70000 = 0x11170.
    EXPECT_TRUE(bytes.contains(Bytes({0xFF, 0x7F, 0x70, 0x11, 0x01, 0x80})));
    CSblLib back;
    CSblArchive ar(bytes);
    back.Serialize(ar);
    EXPECT_EQ(back.GetSblCount(), 70000);
    EXPECT_STREQ(back.FindSymbol(69999)->GetClassName(), "CSummary");
    EXPECT_EQ(Store(back), bytes);
}

TEST(SblArchive, DuplicateIdKeepsTheLaterSymbol) {
    QByteArray a = Bytes({6, 'Q', 'L', 'V', 'S', 'B', 'L', 2, 0, 0xFF, 0xFF, 0, 0, 6, 0});
    a += "CSymbl";
    // Both records carry id 5, and the file announces two symbols although one remains after
    // loading.
    a += I32(5) + Bytes({5, 'f', 'i', 'r', 's', 't', 0}) + I32(1) + I32(2) + Bytes({0, 0});
    // The tag 0x8001 refers back to CSymbl, which got number 1 when the first record named it.
    a += Bytes({0x01, 0x80}) + I32(5) + Bytes({6, 's', 'e', 'c', 'o', 'n', 'd', 0}) + I32(3) + I32(4) + Bytes({0, 0});
    CSblLib lib;
    CSblArchive ar(a);
    lib.Serialize(ar);
    EXPECT_EQ(lib.GetSblCount(), 1);
    QByteArray name;
    ASSERT_EQ(lib.GetSblName(5, name), 1);
    EXPECT_EQ(name, "second");
}

TEST(SblArchive, RefusedInput) {
    const QByteArray head = Bytes({6, 'Q', 'L', 'V', 'S', 'B', 'L', 1, 0});
    // Builds the record that introduces a class: FF FF, schema, name length, name. The schema and
    // length must stay below 256 here, as their high bytes are fixed at zero.
    auto newClass = [](const char* name, int schema = 0) {
        return Bytes({0xFF, 0xFF, schema, 0, static_cast<int>(strlen(name)), 0}) + QByteArray(name);
    };
    // Id 0, two empty strings, 100 twice and two zero bytes: the same layout as in the golden file
    // above.
    const QByteArray symbolData = I32(0) + Bytes({0, 0}) + I32(100) + I32(100) + Bytes({0, 0});
    // In the reference cases CSymbl is number 1 and its object number 2. Tag 0x0002 therefore
    // names an object already read, 0x8002 uses an object's number as a class, and 0x8005 a number
    // not yet given. The point count FF FF announces a 32-bit count that the data no longer holds,
    // and FF FE FF is the marker of a wide string.
    struct Case {
        const char* what;
        QByteArray data;
        int cause;
    } cases[] = {
        {"lower-case tag", Bytes({6, 'q', 'l', 'v', 's', 'b', 'l', 0, 0}), SblArchiveBadIndex},
        {"longer tag", Bytes({7, 'Q', 'L', 'V', 'S', 'B', 'L', 'X', 0, 0}), SblArchiveBadIndex},
        {"unknown class", head + newClass("CFoo") + symbolData, SblArchiveBadClass},
        {"glyph where a symbol belongs", head + newClass("CRectangle"), SblArchiveBadClass},
        {"schema 1", head + newClass("CSummary", 1) + symbolData + Bytes({0, 0}), SblArchiveBadSchema},
        {"null object", head + Bytes({0, 0}), SblArchiveBadIndex},
        {"back reference", Bytes({6, 'Q', 'L', 'V', 'S', 'B', 'L', 2, 0}) + newClass("CSymbl") + symbolData +
                               Bytes({0x02, 0x00}),
         SblArchiveBadIndex},
        {"class number of an object", Bytes({6, 'Q', 'L', 'V', 'S', 'B', 'L', 2, 0}) + newClass("CSymbl") +
                                          symbolData + Bytes({0x02, 0x80}),
         SblArchiveBadIndex},
        {"class number never given", head + Bytes({0x05, 0x80}), SblArchiveBadIndex},
        {"symbol where a glyph belongs",
         head + newClass("CSummary") + symbolData + Bytes({1, 0}) + Bytes({0x01, 0x80}), SblArchiveBadClass},
        {"point count beyond the data",
         head + newClass("CSummary") + symbolData + Bytes({1, 0}) + newClass("CPolygon") + QByteArray(42, '\0') +
             Bytes({0xFF, 0xFF}),
         SblArchiveEndOfFile},
        {"wide string", head + newClass("CSymbl") + I32(0) + Bytes({0xFF, 0xFE, 0xFF, 1, 'a', 0}), SblArchiveGeneric},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadCause(c.data), c.cause) << c.what;
}

TEST(SblArchive, EveryTruncatedPrefixFailsCleanly) {
    CSblLib lib;
    FillAllClasses(lib);
    const QByteArray full = Store(lib);
    // Every prefix is refused, and a refused load adds nothing to the library.
    CSblLib keep;
    // Id 99 does not occur in the full library, so any symbol leaking in from a refused load would
    // raise the count above 1.
    keep.AddSymbol(MakeSummary(99));
    // Prefixes that end inside the raster image are among these, and they too must report the end
    // of the file instead of loading a symbol without image.
    for (int n = 1; n < full.size(); ++n) {
        CSblArchive ar(full.left(n));
        bool refused = false;
        try {
            keep.Serialize(ar);
        } catch (const CSblArchiveException& e) {
            refused = true;
            EXPECT_EQ(e.m_cause, SblArchiveEndOfFile) << "prefix " << n;
        }
        ASSERT_TRUE(refused) << "prefix " << n;
        ASSERT_EQ(keep.GetSblCount(), 1) << "prefix " << n;
    }
    // Opening a truncated file keeps the library that was loaded, symbols and connection.
    TempFile tmp;
    // Has a name of its own because the truncated files below overwrite the default one. The
    // QByteArray is kept so that constData() stays valid.
    const QByteArray good = tmp.Write(full, "good.sbl").toUtf8();
    CSblLib target;
    ASSERT_EQ(target.OpenSblFile(good.constData()), 1);
    const long count = target.GetSblCount();
    // Each round writes and opens a file, so only every 61st prefix is tried: 1, 62, 123 and so
    // on.
    for (int n = 1; n < full.size(); n += 61) {
        const QByteArray path = tmp.Write(full.left(n)).toUtf8();
        ASSERT_EQ(target.OpenSblFile(path.constData()), 0) << "prefix " << n;
        ASSERT_EQ(target.GetSblCount(), count) << "prefix " << n;
        ASSERT_EQ(target.IsConnected(), 1) << "prefix " << n;
        ASSERT_FALSE(target.LastError().isEmpty());
    }
}

TEST(SblArchive, RasterImageProblemsKeepTheSymbol) {
    // An image without "BM": the reader takes its 14 bytes, refuses it, and the load goes on.
    CSblLib lib;
    lib.AddSymbol(MakeRaster(0, MakeBmp()));
    lib.AddSymbol(MakeSummary(1));
    QByteArray bytes = Store(lib);
    const int bm = bytes.indexOf("BM");
    // indexOf returns -1 when nothing is found, and the offsets below would then be meaningless.
    ASSERT_GT(bm, 0);
    // The second symbol follows directly after the 14 filler bytes, so it loads only if the reader
    // consumed exactly those.
    QByteArray noBm = bytes.left(bm) + QByteArray(14, 'z') + bytes.mid(bm + MakeBmp().size());
    CSblLib back;
    CSblArchive ar(noBm);
    back.Serialize(ar);
    ASSERT_EQ(back.GetSblCount(), 2);
    EXPECT_TRUE(static_cast<const CRaster*>(back.FindSymbol(0))->dib.IsEmpty());
    // Storing a raster symbol without image keeps the file readable.
    const QByteArray again = Store(back);
    CSblLib third;
    CSblArchive ar3(again);
    third.Serialize(ar3);
    EXPECT_EQ(third.GetSblCount(), 2);
    // The symbol that lost its image must store the same bytes again after another load.
    EXPECT_EQ(Store(third), again);

    // An image header the reader refuses (a 4096-pixel-wide row) is skipped over whole.
    QByteArray wide = bytes;
    // Offset 18 is the width field: 14 bytes of file header plus the 4-byte header size. The
    // length of the data is unchanged, so the next symbol is found only if the complete image is
    // passed over.
    PutI32(wide, bm + 18, 4096);
    CSblLib w;
    CSblArchive arw(wide);
    w.Serialize(arw);
    ASSERT_EQ(w.GetSblCount(), 2);
    EXPECT_TRUE(static_cast<const CRaster*>(w.FindSymbol(0))->dib.IsEmpty());
}

TEST(SblArchive, FuzzSeedsAreValid) {
    TempFile tmp;
    CSblLib lib;
    ASSERT_EQ(lib.OpenSblFile(GV_SEED_DIR "/archive/sample.sbl"), 1) << lib.LastError().toStdString();
    EXPECT_EQ(lib.GetSblCount(), 3);
    const auto* raster = dynamic_cast<const CRaster*>(lib.FindSymbol(0));
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->dib.NumColors(), 16);
    const auto* sum = dynamic_cast<const CSummary*>(lib.FindSymbol(1));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->glyphs.size(), 5u);
    QFile f(QStringLiteral(GV_SEED_DIR "/archive/sample.sbl"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The sample must match what the library writes byte for byte, not merely load.
    EXPECT_EQ(Store(lib), f.readAll());
    QFile b(QStringLiteral(GV_SEED_DIR "/bmp/pal16.bmp"));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    CDib dib;
    // The result is the pixel offset, with 16 palette entries of 4 bytes after the two headers:
    // 118.
    EXPECT_EQ(dib.ReadFromMemory(b.readAll()), 14 + 40 + 64);
}
