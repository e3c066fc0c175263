/*
 * Turns a list of vector shapes plus a layer's name, opacity and visibility into one
 * length-prefixed binary body, and parses such a body back. Both writing entry points run through
 * WriteIf and differ only in the predicate that picks the shapes. Read builds everything in locals
 * and hands it to the caller only once the whole body has passed its checks. The device, check and
 * CVectorLayer functions wrap these two paths, and InstallLayerHooks ties the shape list's drawing
 * to the layers.
 */
#include "VectorBody.h"

#include "CAnnotation.h"
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "ImageManager.h"
#include "PlxByteIO.h"
#include "QlvLayer.h"

#include <QIODevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace PlxVectorBody {

namespace {
constexpr uint8_t kFlagRemoved = 1, kFlagSelected = 2;
// Kind (1) + flags (1) + payload length (4): the least a stored shape can take, which lets Read
// bound the shape count.
constexpr size_t kShapeHeader = 6;

// Returns false so that a caller can set the reason and leave in one statement; a null error is
// accepted.
bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}
} // namespace

namespace {
template <class Pred>
void WriteIf(const CShapeList& shapes, const VectorBodyInfo& info, PlxByteWriter& w, bool keepRemoved, Pred take);
}

void Write(const CShapeList& shapes, const VectorBodyInfo& info, PlxByteWriter& w, bool keepRemoved) {
    // keepRemoved acts twice: here it picks whole shapes, and WriteIf passes it on to each shape's
    // WriteBody.
    WriteIf(shapes, info, w, keepRemoved, [&](const CVectorShape* s) { return keepRemoved || !s->IsRemoved(); });
}

void WriteSelected(const CShapeList& shapes, const VectorBodyInfo& info, PlxByteWriter& w) {
    auto sel = shapes.SelectedShapes();
    // Shapes come out in the order of the list, not of the selection. Each shape is searched for
    // in sel, so the cost grows with shapes times selected shapes.
    WriteIf(shapes, info, w, false,
            [&](const CVectorShape* s) { return std::find(sel.begin(), sel.end(), s) != sel.end(); });
}

namespace {
template <class Pred>
void WriteIf(const CShapeList& shapes, const VectorBodyInfo& info, PlxByteWriter& w, bool keepRemoved, Pred take) {
    // The header is 4 + 2 + 2 + 4 = 12 bytes and has to stay equal to kHeaderSize, which ReadFrom
    // reads in one piece.
    w.U32(kMagic);
    w.U16(kVersion);
    w.U16(0);
    // Taken from the writer and not fixed at 8, because the body is appended to whatever w already
    // holds.
    const size_t lengthAt = w.Size();
    w.U32(0);
    // Read refuses a name above kMaxName units, so a longer one is cut here to keep the body
    // readable.
    std::u16string name = info.name.substr(0, kMaxName);
    w.Text16(name);
    w.I32(info.opacity);
    w.U8(info.visible ? 1 : 0);
    const size_t countAt = w.Size();
    // Placeholder: the count is known only after the predicate has seen the shapes.
    w.U32(0);
    uint32_t count = 0;
    shapes.ForEach([&](CVectorShape* s, PlxPos) {
        if (!take(s)) return;
        w.U8(static_cast<uint8_t>(s->GetKind()));
        w.U8((s->IsRemoved() ? kFlagRemoved : 0) | (s->IsSelected() ? kFlagSelected : 0));
        const size_t payloadAt = w.Size();
        w.U32(0);
        s->WriteBody(w, keepRemoved);
        // The length leaves out its own four bytes: with payloadAt 100 and a 20-byte payload the
        // size is 124, and 124 - 100 - 4 = 20.
        w.PatchU32(payloadAt, static_cast<uint32_t>(w.Size() - payloadAt - 4));
        ++count;
    });
    w.PatchU32(countAt, count);
    // Counts from just behind the length field, the same point that Read calls bodyStart. It must
    // be patched after the last shape.
    w.PatchU32(lengthAt, static_cast<uint32_t>(w.Size() - lengthAt - 4));
}
} // namespace

bool Read(PlxByteReader& r, CShapeList& out, VectorBodyInfo& info, std::string* error) {
    uint32_t magic = 0, length = 0;
    uint16_t version = 0, reserved = 0;
    r.U32(magic);
    r.U16(version);
    r.U16(reserved);
    r.U32(length);
    // The four reads are checked together here; their targets start at zero, so nothing undefined
    // is looked at.
    if (!r.Ok()) return Fail(error, "truncated layer body header");
    if (magic != kMagic) return Fail(error, "not a vector layer body");
    if (version == 0 || version > kVersion) return Fail(error, "vector layer body of an unknown version");
    if (length > r.Remaining()) return Fail(error, "vector layer body longer than the data");
    const size_t bodyStart = r.Pos();

    VectorBodyInfo in;
    if (!r.Text16(in.name, kMaxName)) return Fail(error, "bad layer name");
    uint8_t visible = 0;
    r.I32(in.opacity);
    r.U8(visible);
    uint32_t count = 0;
    r.U32(count);
    // The reader spans all the data, so the name can run past the declared length without a read
    // failing. This test also keeps the unsigned subtraction for bodyLeft from wrapping.
    if (!r.Ok() || r.Pos() - bodyStart > length) return Fail(error, "truncated layer body");
    if (in.opacity < 0 || in.opacity > 255) return Fail(error, "bad layer opacity");
    in.visible = visible != 0;
    const size_t bodyLeft = length - (r.Pos() - bodyStart);
    // Bounds the reserve below: with 80 bytes left, 80 / 6 allows 13 shapes, and a count of 14 is
    // refused.
    if (count > bodyLeft / kShapeHeader) return Fail(error, "shape count larger than the body");

    // Owns the shapes until the body is accepted, so each early return frees them.
    std::vector<std::unique_ptr<CVectorShape>> shapes;
    shapes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t kind = 0, flags = 0;
        uint32_t payload = 0;
        r.U8(kind);
        r.U8(flags);
        r.U32(payload);
        if (!r.Ok()) return Fail(error, "truncated shape");
        const size_t used = r.Pos() - bodyStart;
        // used is tested first so that length - used cannot wrap; comparing with the difference
        // also avoids overflow in used + payload.
        if (used > length || payload > length - used) return Fail(error, "shape longer than the body");
        {
            // The payload is read through its own reader so that it can never run into the next.
            std::vector<uint8_t> tmp(payload);
            if (!r.Bytes(tmp.data(), payload)) return Fail(error, "truncated shape");
            PlxByteReader sub(tmp.data(), tmp.size());
            std::unique_ptr<CVectorShape> s;
            switch (kind) {
            case CVectorShape::kPath: s = CBezierVector::ReadBody(sub, version); break;
            case CVectorShape::kText: s = CAnnotation::ReadBody(sub, version); break;
            case CVectorShape::kPoint: s = CPointUnit::ReadBody(sub, version); break;
            default: return Fail(error, "unknown shape kind");
            }
            // Bytes that the shape's reader left over in sub are not an error.
            if (!s || !sub.Ok()) return Fail(error, "bad shape data");
            s->SetRemoved(flags & kFlagRemoved);
            s->SetSelected(flags & kFlagSelected);
            shapes.push_back(std::move(s));
        }
    }
    // Bytes after the shapes belong to a later version of the body.
    const size_t used = r.Pos() - bodyStart;
    // With length 50 and 42 bytes used, 8 are skipped, which leaves the reader exactly behind this
    // body.
    if (used > length || !r.Skip(length - used)) return Fail(error, "truncated layer body");

    // Nothing below can refuse the body, so ownership passes to out only here and info is replaced
    // last.
    for (auto& s : shapes) out.AddTail(s.release());
    info = std::move(in);
    return true;
}

// Parses into a throwaway list and also demands that no byte is left over, which Read alone does
// not.
bool ReadsBack(const std::vector<uint8_t>& body, std::string* error) {
    if (body.size() > kMaxBodySize) return Fail(error, "layer body larger than a document holds");
    PlxByteReader r(body.data(), body.size());
    CShapeList shapes;
    VectorBodyInfo info;
    if (!Read(r, shapes, info, error)) return false;
    return r.Remaining() == 0 || Fail(error, "bytes after the layer body");
}

bool ReadsBack(const CShapeList& shapes, const VectorBodyInfo& info, std::string* error) {
    PlxByteWriter w;
    Write(shapes, info, w);
    return ReadsBack(w.Data(), error);
}

// The body is built in memory first because its length fields are patched afterwards; the device
// is never asked to seek. A short write counts as failure.
bool WriteTo(QIODevice& dev, const CShapeList& shapes, const VectorBodyInfo& info, bool keepRemoved) {
    PlxByteWriter w;
    Write(shapes, info, w, keepRemoved);
    const auto& d = w.Data();
    return dev.write(reinterpret_cast<const char*>(d.data()), static_cast<qint64>(d.size())) ==
           static_cast<qint64>(d.size());
}

// Looks at the header only to learn the length, then leaves version and content checks to Read.
// After a success the device stands behind the body.
bool ReadFrom(QIODevice& dev, CShapeList& out, VectorBodyInfo& info, std::string* error) {
    uint8_t head[kHeaderSize];
    if (dev.read(reinterpret_cast<char*>(head), kHeaderSize) != static_cast<qint64>(kHeaderSize))
        return Fail(error, "truncated layer body header");
    PlxByteReader hr(head, kHeaderSize);
    uint32_t magic = 0, length = 0;
    uint16_t version = 0, reserved = 0;
    hr.U32(magic);
    hr.U16(version);
    hr.U16(reserved);
    hr.U32(length);
    if (magic != kMagic) return Fail(error, "not a vector layer body");
    // What the device still holds bounds the allocation.
    qint64 left = dev.isSequential() ? dev.bytesAvailable() : dev.size() - dev.pos();
    if (left < 0 || static_cast<uint64_t>(length) > static_cast<uint64_t>(left))
        return Fail(error, "vector layer body longer than the file");
    // The header goes back in front of the rest because Read parses a body from its magic on.
    std::vector<uint8_t> buf(kHeaderSize + static_cast<size_t>(length));
    std::copy(head, head + kHeaderSize, buf.begin());
    if (dev.read(reinterpret_cast<char*>(buf.data() + kHeaderSize), length) != static_cast<qint64>(length))
        return Fail(error, "truncated layer body");
    PlxByteReader r(buf.data(), buf.size());
    return Read(r, out, info, error);
}

void InstallLayerHooks() {
    CQlvLayer::s_drawShapes = [](CQlvLayer& l, QPainter& p, const QRectF& visible, double zoom) {
        // Written as !(zoom > 0) so that NaN is refused too; the visible area is divided by zoom
        // below.
        if (!l.m_pShapeList || !(zoom > 0) || !std::isfinite(zoom)) return;
        PlxDrawContext dc;
        dc.zoom = zoom;
        // The layer gives the visible area in zoomed canvas coordinates.
        dc.visible = QRectF(visible.x() / zoom, visible.y() / zoom, visible.width() / zoom, visible.height() / zoom);
        // Selection marks are not part of a layer's picture: the view paints them over it.
        dc.showPoints = false;
        dc.showSelection = false;
        // The selection outline of an image layer moves with the view's timer: the view paints it.
        dc.showRegionOutlines = l.GetKind() != CQlvLayer::kImageLayer;
        dc.transient = PlxTransientDrawing::Active();
        l.m_pShapeList->Draw(p, dc);
    };
}

} // namespace PlxVectorBody

// The vector layer's own body and bounds: plain calls into the shape model.

void CVectorLayer::WriteBody(std::vector<uint8_t>& out) const {
    PlxByteWriter w;
    VectorBodyInfo info{m_strName.toStdU16String(), m_nOpacity, m_bVisible};
    // Stands in for a missing shape list, so the layer still writes a valid body with a count of
    // 0.
    CShapeList none;
    PlxVectorBody::Write(m_pShapeList ? *m_pShapeList : none, info, w);
    out.insert(out.end(), w.Data().begin(), w.Data().end());
}

// Takes exactly one body and appends its shapes behind those the layer already has. The name,
// opacity and visibility that were read are not applied here.
bool CVectorLayer::ReadBody(const uint8_t* data, size_t size) {
    PlxByteReader r(data, size);
    CShapeList read;
    VectorBodyInfo info;
    if (!PlxVectorBody::Read(r, read, info) || r.Remaining() != 0) return false;
    // Created only after a successful read, so a bad body leaves the layer without a list if it
    // had none.
    if (!m_pShapeList) m_pShapeList = new CShapeList;
    while (!read.IsEmpty()) m_pShapeList->AddTail(read.Detach(read.GetHeadPosition()));
    return true;
}

PlxRect CVectorLayer::GetContentRect() const {
    PlxRect r;
    if (!m_pShapeList) return r;
    for (CVectorShape* s : m_pShapeList->LiveShapes()) {
        LFRECT b = s->GetBox();
        // Clamping before the cast keeps it within int, even for hi's extra 1. A box from 1.2 to
        // 3.5 gives lo 1 and hi 5, one pixel beyond the rounded-up edge.
        auto lo = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -2.0e9, 2.0e9)); };
        auto hi = [](double v) { return static_cast<int>(std::clamp(std::ceil(v), -2.0e9, 2.0e9)) + 1; };
        r = r.United(PlxRect{lo(b.left), lo(b.top), hi(b.right), hi(b.bottom)});
    }
    return r;
}
