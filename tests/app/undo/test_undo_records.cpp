// Building records in memory and reading them back, and the view-state record.
#include "undo/CUndoFile.h"
#include "undo/CUndoHistoryViewState.h"
#include "undo/CUndoStepRecord.h"
#include "UndoTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks that undo records built in memory can be written to a file and read back with the same
// values, and that damaged or shortened records are refused. The fixture opens a fresh undo file
// for each test; a test fills a record, stores it and reads it through a reader that starts at the
// file's current position. Fields carry no names or tags in these checks, so the order of reads
// must match the order of writes.
class UndoRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        CUndoFile::Config c;
        c.windowSize = 16384;
        c.capacity = 65536;
        c.growth = 32768;
        file = std::make_unique<CUndoFile>(c);
        ASSERT_TRUE(file->Open(dir.File("r.lumeritund"), nullptr));
    }
    // Writes at the current position, then rewinds for the reader. A test that stores more than
    // once must seek to 0 first, or the new record lands behind the old one and the old one is
    // read again.
    void Store(const CUndoStepRecord& r) {
        ASSERT_TRUE(r.Ok());
        ASSERT_TRUE(file->Write(r.Data(), static_cast<uint32_t>(r.Size())));
        file->Seek(0);
    }
    // Declared before the file because members are destroyed in reverse order: the file object
    // goes first, then the folder it was opened in.
    TempDir dir;
    std::unique_ptr<CUndoFile> file;
};

TEST_F(UndoRecordTest, FieldsRoundTripLittleEndian) {
    CUndoStepRecord r;
    r.PutI32(-2);
    r.PutU32(0x01020304u);
    r.PutF64(-1.5);
    r.PutText16(u"h\u00e9\u4e2d");
    // The text takes a 4-byte count plus three 2-byte UTF-16 units, so the whole record is 26
    // bytes.
    ASSERT_EQ(r.Size(), 4u + 4u + 8u + 4u + 6u);
    EXPECT_EQ(r.Data()[4], 0x04);
    EXPECT_EQ(r.Data()[7], 0x01);
    Store(r);
    CUndoStepReader rd(*file);
    int32_t i;
    uint32_t u;
    double d;
    std::u16string s;
    // && evaluates left to right and stops at the first failure, which keeps the reads in the
    // order of the writes.
    ASSERT_TRUE(rd.I32(i) && rd.U32(u) && rd.F64(d) && rd.Text16(s, 100));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(d, -1.5);
    EXPECT_EQ(s, u"h\u00e9\u4e2d");
    EXPECT_EQ(rd.Remaining(), 0u);
    EXPECT_FALSE(rd.I32(i));
    EXPECT_FALSE(rd.Ok());
}

// A damaged count is caught before anything is allocated for it, and the reader stays failed.
TEST_F(UndoRecordTest, DamagedCountsStopTheReader) {
    CUndoStepRecord r;
    r.PutU32(0x40000000u); // entries of 8 bytes: far more than the record holds
    r.PutU32(3);
    Store(r);
    CUndoStepReader rd(*file);
    uint32_t n = 0;
    // 0x40000000 * 8 is 0x200000000, which wraps to 0 in 32 bits, so a check on a 32-bit product
    // would let this count through.
    EXPECT_FALSE(rd.Count(n, 8));
    uint32_t v;
    EXPECT_FALSE(rd.U32(v)); // sticky

    // Starts at the second word, so its 3 is taken as a text length. A new reader is needed
    // because the first one stays failed.
    file->Seek(4);
    CUndoStepReader rd2(*file);
    std::u16string s;
    EXPECT_FALSE(rd2.Text16(s, 100)); // 3 characters announced, none present
    EXPECT_TRUE(s.empty());
    file->Seek(0);
    CUndoStepReader rd3(*file);
    // The record is 8 bytes, so this skip goes one byte past the end.
    EXPECT_FALSE(rd3.Skip(9));
}

CUndoViewState SampleState(bool headHasBox, bool docHasBox) {
    CUndoViewState s;
    for (size_t i = 0; i < s.head.size(); ++i)
        s.head[i] = static_cast<unsigned char>(i * 7);
    // Must follow the loop, which writes every byte of head and would overwrite a state kept
    // there.
    s.SetHeadInfoBoxState(headHasBox ? 2 : -1);
    s.canvasHeight = 480;
    s.canvasWidth = 640;
    s.frameLeft = -3;
    s.frameTop = 9;
    s.hasInfoBox = docHasBox;
    s.infoBox.width = 100;
    s.infoBox.height = 50;
    s.infoBox.row1 = 10;
    s.infoBox.col1 = 20;
    s.infoBox.col2 = 30;
    s.infoBox.raw = {7, -8, 9};
    for (int k = 0; k < CUndoViewState::kItemCount; ++k) {
        auto& item = s.infoBox.items[k];
        item.font.fill(static_cast<unsigned char>(k + 1));
        item.color = 0x00112233u + k;
        // Item k gets k characters: item 0 covers the empty text, and the differing lengths expose
        // items that are swapped or misaligned.
        item.text = std::u16string(static_cast<size_t>(k), u'\u6587');
    }
    return s;
}

TEST_F(UndoRecordTest, ViewStateWritesTheInfoBoxPartExactlyWhenBothSayThereIsOne) {
    struct Case {
        bool head, doc, part;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.head << c.doc);
        CUndoViewState s = SampleState(c.head, c.doc);
        CUndoStepRecord r;
        AppendViewState(r, s);
        size_t expected = 544 + 16 + 4;
        if (c.part) {
            expected += 32;
            for (int k = 0; k < 5; ++k)
                expected += 8 + 92 + 2 * k; // an item of n characters: 8 + 92 + 2n
        }
        // 564 bytes without the part; with it 32 + 5 * 100 + 2 * (0+1+2+3+4) = 552 more, so 1116.
        EXPECT_EQ(r.Size(), expected);
        r.PutI32(0x7777); // the next field of the enclosing record
        // The previous case left the position after its last read; rewinding makes this record
        // replace the earlier one.
        file->Seek(0);
        Store(r);
        CUndoStepReader rd(*file);
        CUndoViewState back;
        ASSERT_TRUE(ReadViewState(rd, back));
        EXPECT_EQ(back.head, s.head);
        EXPECT_EQ(back.canvasWidth, 640);
        EXPECT_EQ(back.frameLeft, -3);
        // Compared with c.part, not s.hasInfoBox: in the case {false, true} the source flag is
        // set, yet no part is written and it reads back as false.
        EXPECT_EQ(back.hasInfoBox, c.part);
        if (c.part) {
            EXPECT_EQ(back.infoBox.raw, s.infoBox.raw);
            EXPECT_EQ(back.infoBox.col2, 30);
            for (int k = 0; k < 5; ++k) {
                EXPECT_EQ(back.infoBox.items[k].text, s.infoBox.items[k].text);
                EXPECT_EQ(back.infoBox.items[k].font, s.infoBox.items[k].font);
                EXPECT_EQ(back.infoBox.items[k].color, s.infoBox.items[k].color);
            }
        }
        int32_t next;
        ASSERT_TRUE(rd.I32(next)); // reader and writer agree on where the record ends
        EXPECT_EQ(next, 0x7777);
    }
}

TEST_F(UndoRecordTest, TruncatedViewStateLeavesTheTargetUnchanged) {
    CUndoStepRecord r;
    AppendViewState(r, SampleState(true, true));
    const size_t full = r.Size();
    // With full at 1116, the cuts are: nothing, inside the leading bytes, one byte short of the
    // presence word's end, the fixed part without its announced info box, and only the last byte
    // missing.
    for (size_t cut : {size_t(0), size_t(100), size_t(563), size_t(564), full - 1}) {
        SCOPED_TRACE(cut);
        TempDir d2;
        CUndoFile f;
        ASSERT_TRUE(f.Open(d2.File("t.lumeritund"), nullptr));
        ASSERT_TRUE(f.Write(r.Data(), static_cast<uint32_t>(cut)));
        f.Seek(0);
        CUndoStepReader rd(f);
        CUndoViewState target;
        // Differs from the sample's 640, so a width copied before the read failed would show.
        target.canvasWidth = 1234;
        EXPECT_FALSE(ReadViewState(rd, target));
        EXPECT_EQ(target.canvasWidth, 1234);
    }
    // A presence word other than 0 or 1 is damage.
    CUndoStepRecord bad;
    CUndoViewState s = SampleState(false, false);
    AppendViewState(bad, s);
    std::vector<unsigned char> bytes(bad.Data(), bad.Data() + bad.Size());
    // The presence word fills bytes 560 to 563, low byte first, so this turns its 0 into 7.
    bytes[560] = 7;
    ASSERT_TRUE(file->Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
    file->Seek(0);
    CUndoStepReader rd(*file);
    CUndoViewState target;
    EXPECT_FALSE(ReadViewState(rd, target));
}

} // namespace
