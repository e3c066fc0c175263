/*
 * Writes lists of vector shapes to the layer-body format, reads them back and compares them, then
 * damages the bytes and requires a refusal that leaves the target unchanged. The fixture builds a
 * list with one path, one text and one point symbol, and wraps the writer and the reader; paths
 * are compared anchor by anchor. Tests that patch bytes rely on fixed offsets, which hold only for
 * an empty name and, inside the path, only while the path comes first in the list. The path
 * attributes and the info box are also tested through their own Write and Read, without a body
 * around them.
 */
#include "CAnnotation.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "PlxByteIO.h"
#include "VectorBody.h"
#include "VectorTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// The tests share no shapes: each one fills its own lists. Only the application object lasts from
// one test to the next.
class BodyTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the application exists by the time Fill works
    // out the text's box.
    static void SetUpTestSuite() { EnsureGuiApp(); }

    // One shape of every kind with every attribute away from its default.
    static void Fill(CShapeList& l) {
        auto* v = new CBezierVector(3, 150, 4, ColorRGB(10, 20, 30), ColorRGB(40, 50, 60), nullptr);
        v->ChangeAttr().lineAlpha = 200;
        v->ChangeAttr().transparency = 77;
        v->ChangeAttr().fillAlpha = 128;
        v->ChangeAttr().lineSymbol = 4711;
        // The four flags here, 1, 1, 0, 1, are the inverse of the next anchor's, so a flag that is
        // lost or stuck at one value shows up in one of the two.
        v->AddTail(new CBezierPoint(P(1.25, 2.5), P(3.75, -4.125), P(0.5, 0.25), 1, 1, 0, 1));
        v->AddTail(new CBezierPoint(P(100, 200), P(100, 200), P(90, 180), 0, 0, 1, 0));
        auto* gone = new CBezierPoint(P(7, 7));
        // A removed anchor stays in the list. It is written only with keepRemoved, which gives the
        // path three anchors in one mode and two in the other.
        gone->SetRemoved(true);
        v->AddTail(gone);
        v->m_bClosed = true;
        v->m_bEdit = false;
        v->m_bPtSelected = true;
        v->m_nForm = 3;
        v->m_bMarquee = true;
        v->m_text = u"沿路径 text ✓";
        v->m_textFont.SetFaceName(u"Noto Sans CJK SC");
        v->m_crText = ColorRGB(1, 2, 3);
        v->SetSelected(true);
        l.AddTail(v);

        PlxLogFont f;
        f.lfHeight = -2400;
        f.lfWeight = 700;
        f.lfItalic = 1;
        f.SetFaceName(u"Arial");
        // The last character lies outside the 16-bit range and takes two UTF-16 units, so the
        // stored length must count units, not characters.
        auto* t = new CAnnotation(P(720, 1440), ColorRGB(200, 0, 100), f, u"Grüße, 世界 \U0001F600");
        t->m_nUnderline = 1;
        t->m_dAngle = 12.5;
        // The box is worked out after the angle and the underline are set, because the round-trip
        // test compares the stored corners.
        t->UpdateBoxFrame();
        l.AddTail(t);

        auto* p = new CPointUnit(-5, 123456, nullptr);
        p->m_nSymbol = 31337;
        p->m_nValue = 12;
        p->m_cr = ColorRGB(9, 8, 7);
        // This makes the symbol the one shape that depends on keepRemoved: three shapes are
        // written with it and two without.
        p->SetRemoved(true);
        l.AddTail(p);
    }

    // The default info has an empty name, which the fixed offsets further down depend on.
    static std::vector<uint8_t> Bytes(const CShapeList& l, bool keepRemoved, const VectorBodyInfo& info = {}) {
        PlxByteWriter w;
        PlxVectorBody::Write(l, info, w, keepRemoved);
        return w.Data();
    }

    // The info is copied out even when the read fails, and bytes left over after the body are not
    // reported, so tests that care about these use a reader of their own.
    static bool ReadAll(const std::vector<uint8_t>& b, CShapeList& out, VectorBodyInfo* infoOut = nullptr) {
        PlxByteReader r(b.data(), b.size());
        VectorBodyInfo info;
        bool ok = PlxVectorBody::Read(r, out, info);
        if (infoOut) *infoOut = info;
        return ok;
    }
};

// Takes the source path first and the path read back second. The order matters, as the filter for
// removed anchors and the backup check treat the two sides differently.
void ExpectSamePath(const CBezierVector& a, const CBezierVector& b, bool withRemoved) {
    EXPECT_EQ(a.GetAttr(), b.GetAttr());
    EXPECT_EQ(a.m_bClosed, b.m_bClosed);
    EXPECT_EQ(a.m_bEdit, b.m_bEdit);
    EXPECT_EQ(a.m_bPtSelected, b.m_bPtSelected);
    EXPECT_EQ(a.m_nForm, b.m_nForm);
    EXPECT_EQ(a.m_bMarquee, b.m_bMarquee);
    EXPECT_EQ(a.m_bRgnActive, b.m_bRgnActive);
    EXPECT_EQ(a.m_text, b.m_text);
    EXPECT_EQ(a.m_textFont, b.m_textFont);
    EXPECT_EQ(a.m_crText, b.m_crText);
    EXPECT_EQ(a.IsSelected(), b.IsSelected());
    std::vector<const CBezierPoint*> pa, pb;
    a.Points().ForEach([&](CBezierPoint* p, PlxPos) {
        // Only the source is filtered. A removed anchor that was written by mistake then makes the
        // two lists differ in length.
        if (withRemoved || !p->IsRemoved()) pa.push_back(p);
    });
    b.Points().ForEach([&](CBezierPoint* p, PlxPos) { pb.push_back(p); });
    // This must be an ASSERT: the loop below indexes both lists by the length of the first.
    ASSERT_EQ(pa.size(), pb.size());
    for (size_t i = 0; i < pa.size(); ++i) {
        EXPECT_EQ(pa[i]->Anchor(), pb[i]->Anchor());
        EXPECT_EQ(pa[i]->Fwd(), pb[i]->Fwd());
        EXPECT_EQ(pa[i]->Bwd(), pb[i]->Bwd());
        EXPECT_EQ(pa[i]->m_bSmooth, pb[i]->m_bSmooth);
        EXPECT_EQ(pa[i]->m_bSelected, pb[i]->m_bSelected);
        EXPECT_EQ(pa[i]->m_bFwdShown, pb[i]->m_bFwdShown);
        EXPECT_EQ(pa[i]->m_bBwdShown, pb[i]->m_bBwdShown);
        EXPECT_EQ(pa[i]->IsRemoved(), pb[i]->IsRemoved());
        EXPECT_EQ(pb[i]->m_bakAnchor, pb[i]->Anchor()) << "a read anchor's backup is its position";
    }
}

TEST_F(BodyTest, EveryKindRoundTripsExactly) {
    CShapeList src;
    Fill(src);
    VectorBodyInfo info{u"Слой 1 — 图层", 180, false};
    auto b = Bytes(src, true, info);
    CShapeList dst;
    VectorBodyInfo got;
    ASSERT_TRUE(ReadAll(b, dst, &got));
    EXPECT_EQ(got.name, info.name);
    EXPECT_EQ(got.opacity, 180);
    EXPECT_FALSE(got.visible);
    // Stops the test here if a shape is missing, since the code below steps through both lists
    // without checking for their end.
    ASSERT_EQ(dst.GetCount(), 3u);

    PlxPos s = src.GetHeadPosition(), d = dst.GetHeadPosition();
    ExpectSamePath(*static_cast<CBezierVector*>(src.GetAt(s)), *static_cast<CBezierVector*>(dst.GetAt(d)), true);

    // Both lists advance together, so shapes are compared by position and a change of order shows
    // up as a wrong kind.
    s = src.Next(s), d = dst.Next(d);
    auto* ta = static_cast<CAnnotation*>(src.GetAt(s));
    auto* tb = static_cast<CAnnotation*>(dst.GetAt(d));
    // The kind is checked before any field is used, because the static_cast above does not check
    // it.
    ASSERT_EQ(tb->GetKind(), CVectorShape::kText);
    EXPECT_EQ(ta->GetText(), tb->GetText());
    EXPECT_EQ(ta->m_font, tb->m_font);
    EXPECT_EQ(ta->m_cr, tb->m_cr);
    EXPECT_EQ(ta->m_ptPos, tb->m_ptPos);
    EXPECT_EQ(ta->m_corner, tb->m_corner);
    EXPECT_EQ(ta->m_dAngle, tb->m_dAngle);
    EXPECT_EQ(ta->m_nUnderline, tb->m_nUnderline);

    s = src.Next(s), d = dst.Next(d);
    auto* pa = static_cast<CPointUnit*>(src.GetAt(s));
    auto* pb = static_cast<CPointUnit*>(dst.GetAt(d));
    ASSERT_EQ(pb->GetKind(), CVectorShape::kPoint);
    // The negative coordinate shows that the sign survives storage.
    EXPECT_EQ(pb->m_x, -5);
    EXPECT_EQ(pb->m_y, 123456);
    EXPECT_EQ(pb->m_nSymbol, pa->m_nSymbol);
    EXPECT_EQ(pb->m_nValue, 12);
    EXPECT_EQ(pb->m_cr, pa->m_cr);
    EXPECT_TRUE(pb->IsRemoved());

    // Writing what was read gives the same bytes.
    EXPECT_EQ(Bytes(dst, true, got), b);
}

TEST_F(BodyTest, RemovedShapesAndAnchorsAreLeftOutByDefault) {
    CShapeList src;
    Fill(src);
    CShapeList dst;
    ASSERT_TRUE(ReadAll(Bytes(src, false), dst));
    ASSERT_EQ(dst.GetCount(), 2u) << "the removed point symbol is not written";
    // With false, the source's removed anchor is skipped, and two anchors are compared on each
    // side.
    ExpectSamePath(*static_cast<CBezierVector*>(src.GetHead()), *static_cast<CBezierVector*>(dst.GetHead()), false);
}

TEST_F(BodyTest, TwoBodiesFromOneDevice) {
    CShapeList a, b;
    Fill(a);
    b.AddTail(new CPointUnit(1, 2, nullptr));
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ASSERT_TRUE(PlxVectorBody::WriteTo(buf, a, VectorBodyInfo{u"a"}, false));
    ASSERT_TRUE(PlxVectorBody::WriteTo(buf, b, VectorBodyInfo{u"b"}, false));
    buf.seek(0);
    CShapeList ra, rb;
    VectorBodyInfo ia, ib;
    // Reading the first body must leave the device exactly at its end, or the second read would
    // start in the wrong place.
    ASSERT_TRUE(PlxVectorBody::ReadFrom(buf, ra, ia));
    ASSERT_TRUE(PlxVectorBody::ReadFrom(buf, rb, ib));
    EXPECT_EQ(ia.name, u"a");
    EXPECT_EQ(ib.name, u"b");
    EXPECT_EQ(ra.GetCount(), 2u);
    EXPECT_EQ(rb.GetCount(), 1u);
    EXPECT_TRUE(buf.atEnd());
    CShapeList none;
    VectorBodyInfo in;
    // At the end of the device the read must fail, and not deliver an empty list as a success.
    EXPECT_FALSE(PlxVectorBody::ReadFrom(buf, none, in)) << "nothing left";
}

TEST_F(BodyTest, EveryTruncationFailsAndAddsNothing) {
    CShapeList src;
    Fill(src);
    auto b = Bytes(src, true);
    // Tries each length from 0 to one byte less than the whole, so the cut falls inside every
    // field once.
    for (size_t n = 0; n < b.size(); ++n) {
        std::vector<uint8_t> cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        CShapeList dst;
        dst.AddTail(new CPointUnit(0, 0, nullptr)); // what a layer already holds stays
        // These values must survive the failure, so the reader may hand over the info only after
        // the whole body has been read.
        VectorBodyInfo info{u"keep", 9, true};
        PlxByteReader r(cut.data(), cut.size());
        std::string err;
        ASSERT_FALSE(PlxVectorBody::Read(r, dst, info, &err)) << n;
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(dst.GetCount(), 1u) << n;
        EXPECT_EQ(info.name, u"keep");
    }
}

// Offsets inside the body written by Fill with keepRemoved and an empty name.
constexpr size_t kOffLength = 8, kOffName = 12, kOffOpacity = 16, kOffCount = 21, kOffKind = 25, kOffPayload = 27,
                 kOffFirst = 31;

// Stores the value with its lowest byte first, as the format does: 0x0102 becomes 02 01 00 00. The
// range is not checked, so at + 3 must lie inside the vector.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(BodyTest, HostileFieldsFailCleanly) {
    CShapeList src;
    Fill(src);
    const auto good = Bytes(src, true);
    // Guards the offsets: if Fill put another shape first, the edits below would hit other fields
    // than their names say.
    ASSERT_EQ(good[kOffKind], 0); // the first shape is the path
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers and fit in one
        // table.
        void (*edit)(std::vector<uint8_t>&);
    } cases[] = {
        {"bad magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xff; }},
        {"newer version", [](std::vector<uint8_t>& b) { b[4] = 9; }},
        {"huge body length", [](std::vector<uint8_t>& b) { PutU32(b, kOffLength, 0xffffffffu); }},
        {"huge name", [](std::vector<uint8_t>& b) { PutU32(b, kOffName, 0x7fffffffu); }},
        {"negative opacity", [](std::vector<uint8_t>& b) { PutU32(b, kOffOpacity, 0xffffffffu); }},
        {"huge shape count", [](std::vector<uint8_t>& b) { PutU32(b, kOffCount, 0x40000000u); }},
        {"bad kind", [](std::vector<uint8_t>& b) { b[kOffKind] = 7; }},
        {"huge payload", [](std::vector<uint8_t>& b) { PutU32(b, kOffPayload, 0xfffffff0u); }},
        {"short payload", [](std::vector<uint8_t>& b) { PutU32(b, kOffPayload, 10); }},
        {"NaN coordinate",
         [](std::vector<uint8_t>& b) {
             // The first anchor's x comes after the attributes, flags, form, font, colour,
             // text and point count of the path.
             size_t textLen = b[kOffFirst + 27 + 1 + 4 + 92 + 4];
             // For Fill's path the text length sits at 31 + 128 = 159. The text has 10 units of
             // two bytes, so the point count follows at 159 + 4 + 20 = 183 and the first x at 187.
             size_t at = kOffFirst + 27 + 1 + 4 + 92 + 4 + 4 + 2 * textLen + 4;
             double nan = std::numeric_limits<double>::quiet_NaN();
             std::memcpy(&b[at], &nan, 8);
         }},
        {"huge point count",
         [](std::vector<uint8_t>& b) {
             // The same sum without the last 4 ends at the point count itself, offset 183 for this
             // text.
             size_t textLen = b[kOffFirst + 27 + 1 + 4 + 92 + 4];
             PutU32(b, kOffFirst + 27 + 1 + 4 + 92 + 4 + 4 + 2 * textLen, 0x10000000u);
         }},
        {"bad form", [](std::vector<uint8_t>& b) { PutU32(b, kOffFirst + 28, 0xfffffffeu); }},
        {"absurd line width", [](std::vector<uint8_t>& b) { PutU32(b, kOffFirst + 1, 0x70627a4bu); }},
        {"negative line width", [](std::vector<uint8_t>& b) { PutU32(b, kOffFirst + 1, 0xffffff00u); }},
    };
    for (const auto& c : cases) {
        // Each case edits a fresh copy, so a refusal can only come from that one change.
        auto b = good;
        c.edit(b);
        CShapeList dst;
        VectorBodyInfo info;
        std::string err;
        PlxByteReader r(b.data(), b.size());
        EXPECT_FALSE(PlxVectorBody::Read(r, dst, info, &err)) << c.name;
        EXPECT_EQ(dst.GetCount(), 0u) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
    }
}

TEST_F(BodyTest, PayloadBytesOfALaterVersionAreSkipped) {
    CShapeList src;
    src.AddTail(new CPointUnit(3, 4, nullptr));
    auto b = Bytes(src, false);
    // Grow the point's payload by four unknown bytes, and the body by as many.
    const size_t payloadLenAt = kOffKind + 2;
    // Two bytes of the length are enough here, as the payload of a point symbol is far shorter
    // than 65536 bytes.
    uint32_t len = b[payloadLenAt] | (b[payloadLenAt + 1] << 8);
    // The new bytes go right behind the known payload, past the kind bytes, the four length bytes
    // and len bytes of data.
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(payloadLenAt + 4 + len), {1, 2, 3, 4});
    PutU32(b, payloadLenAt, len + 4);
    uint32_t body = b[kOffLength] | (b[kOffLength + 1] << 8);
    // Both lengths must grow by the same four bytes, or the payload would reach past the end of
    // its body.
    PutU32(b, kOffLength, body + 4);
    // This byte is not counted in the body length, so the reader must leave it unread.
    b.push_back(0xEE); // and the next thing in the file
    CShapeList dst;
    VectorBodyInfo info;
    PlxByteReader r(b.data(), b.size());
    ASSERT_TRUE(PlxVectorBody::Read(r, dst, info));
    EXPECT_EQ(static_cast<CPointUnit*>(dst.GetHead())->m_y, 4);
    EXPECT_EQ(r.Remaining(), 1u) << "the reader stands right after the body";
}

TEST_F(BodyTest, ClipboardBodyHoldsTheSelectionOnly) {
    CShapeList src;
    Fill(src); // the path is selected, the text is not, the point symbol is removed
    // The tail is the removed symbol. Selecting it shows that being removed outweighs being
    // selected.
    src.GetTail()->SetSelected(true);
    PlxByteWriter w;
    PlxVectorBody::WriteSelected(src, VectorBodyInfo{}, w);
    CShapeList pasted;
    ASSERT_TRUE(ReadAll(w.Data(), pasted));
    ASSERT_EQ(pasted.GetCount(), 1u);
    EXPECT_EQ(pasted.GetHead()->GetKind(), CVectorShape::kPath);
    EXPECT_EQ(pasted.GetBSelNum(), 1) << "pasted shapes arrive selected";
}

TEST_F(BodyTest, PathAttributesAre27Bytes) {
    PlxPathAttr a;
    // Each byte of the width is different, so a wrong byte order cannot pass.
    a.width = 0x00010203;
    a.fillType = -2;
    PlxByteWriter w;
    a.Write(w);
    ASSERT_EQ(w.Size(), PlxPathAttr::kSize);
    EXPECT_EQ(w.Data()[1], 0x03); // width right after the first byte
    // As a 32-bit value -2 is 0xfffffffe. Finding 0xff and not 0xfe at the end shows that the
    // field is wider than one byte and has its high byte last.
    EXPECT_EQ(w.Data()[26], 0xff); // fill type -2 ends the record
    PlxByteReader r(w.Data().data(), w.Size());
    PlxPathAttr b;
    ASSERT_TRUE(b.Read(r));
    EXPECT_EQ(a, b);
}

TEST_F(BodyTest, InfoBoxRoundTripsAndRefusesDamage) {
    CScription a;
    a.SetLeft(-7);
    a.SetTop(33);
    a.SetWidth(500);
    a.SetRow1(44);
    a.SetCol2(300);
    a.SetCurCell(3);
    a.SetCellText(1, u"比例尺 1:50 000");
    a.GetCell(1).format = CScription::kAlignCenter;
    a.GetCell(4).colour = ColorRGB(1, 2, 3);
    a.GetCell(4).font.SetFaceName(u"Noto Serif");
    PlxByteWriter w;
    a.Write(w);
    CScription b;
    PlxByteReader r(w.Data().data(), w.Size());
    ASSERT_TRUE(b.Read(r));
    // The read must use up exactly what was written, or whatever follows the box would be read
    // from the wrong place.
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(b.GetBox(), a.GetBox());
    EXPECT_EQ(b.GetRow1(), 44);
    EXPECT_EQ(b.GetCol2(), 300);
    EXPECT_EQ(b.GetCurCell(), 3);
    // Cells that were left at their defaults are compared as well, so a value stored in the wrong
    // cell is noticed.
    for (int i = 0; i < CScription::kCells; ++i) {
        EXPECT_EQ(b.GetCell(i).text, a.GetCell(i).text);
        EXPECT_EQ(b.GetCell(i).font, a.GetCell(i).font);
        EXPECT_EQ(b.GetCell(i).colour, a.GetCell(i).colour);
        EXPECT_EQ(b.GetCell(i).format, a.GetCell(i).format);
    }
    // Every truncation fails and leaves the box as it was.
    for (size_t n = 0; n < w.Size(); ++n) {
        // A fresh box for each length means its default width and empty text show whether a failed
        // read changed anything.
        CScription c;
        PlxByteReader t(w.Data().data(), n);
        EXPECT_FALSE(c.Read(t)) << n;
        EXPECT_EQ(c.GetWidth(), CScription().GetWidth());
        EXPECT_TRUE(c.GetCell(1).text.empty());
    }
    // A huge text count is refused before anything is allocated.
    auto bad = w.Data();
    // The parts are eight 32-bit values, which make 32 bytes, a font of 92 bytes, and 4 bytes each
    // for colour and format, so the first text count is at 132.
    const size_t firstText = 32 + 92 + 8; // five values, three raw, then cell 0's font, colour, format
    // The count becomes 4294967295 units, which would need about 8 GB.
    for (int i = 0; i < 4; ++i) bad[firstText + i] = 0xff;
    CScription d;
    PlxByteReader t(bad.data(), bad.size());
    EXPECT_FALSE(d.Read(t));
}

TEST_F(BodyTest, FuzzSeedsAreValidBodies) {
    // The seeds are written by hand to the format; they must stay readable so that the fuzzer
    // starts from bodies that reach the shape readers.
    QDir dir(QStringLiteral(VECTOR_SEEDS_DIR));
    const auto files = dir.entryList({QStringLiteral("*.bin")}, QDir::Files);
    // Without this check a wrong or empty directory would let the test pass, as the loop would not
    // run at all.
    ASSERT_GE(files.size(), 3);
    for (const QString& f : files) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        CShapeList out;
        VectorBodyInfo info;
        std::string err;
        EXPECT_TRUE(PlxVectorBody::ReadFrom(file, out, info, &err)) << f.toStdString() << ": " << err;
        // A seed holds exactly one body, so bytes left over mean that its stored lengths do not
        // match its contents.
        EXPECT_TRUE(file.atEnd()) << f.toStdString();
    }
}

} // namespace
