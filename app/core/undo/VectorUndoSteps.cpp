/*
 * Turns each vector-editing undo step into a flat byte record and rebuilds it from one.
 * WriteVectorStep visits the step with Writer, whose overloads put the fields out in a fixed
 * order; ReadVectorStep picks the layout from the step type and pulls the same fields back through
 * Reader. The two sides share no layout table, so a change to one overload needs the matching
 * change in its case. The record does not hold its own type, so the reader must be given the type
 * the step was written under. A failed read leaves the caller's step as it was.
 */
#include "undo/VectorUndoSteps.h"

#include "undo/CUndoStepRecord.h"

#include <algorithm>

namespace {

// One overload per step struct, chosen by std::visit at compile time; a step struct added to the
// variant without an overload here does not compile. Members are put out one by one, never as raw
// structs, so padding and member order in the structs do not affect the record.
struct Writer {
    CUndoStepRecord& r;
    void Id(uint32_t v) { r.PutU32(v); }
    void Int(int32_t v) { r.PutI32(v); }
    void Pt(const LFPOINT& p) {
        r.PutF64(p.x);
        r.PutF64(p.y);
    }
    // Counts take 32 bits in the record whatever the width of size_t, and the reader takes them
    // back with U32.
    void Count(size_t n) { r.PutU32(static_cast<uint32_t>(n)); }

    void operator()(const VecStepNewPath& s) {
        Id(s.layer);
        Id(s.pos);
    }
    void operator()(const VecStepAnchorAdded& s) {
        Id(s.path);
        Id(s.anchor);
    }
    void operator()(const VecStepPathEnded& s) { Id(s.path); }
    // The count leads and the layer comes after the offsets, unlike the layer-first order of most
    // other lists. Each anchor then takes 12 bytes, which is the figure the reader checks the
    // count against.
    void operator()(const VecStepAnchorsMoved& s) {
        Count(s.anchors.size());
        Int(s.dx);
        Int(s.dy);
        Id(s.layer);
        for (const VecAnchorShown& a : s.anchors) {
            Id(a.anchor);
            Int(a.fwdShown);
            Int(a.bwdShown);
        }
    }
    void operator()(const VecStepHandleMoved& s) {
        Id(s.layer);
        Id(s.path);
        Id(s.anchor);
        Pt(s.fwdBefore);
        Pt(s.bwdBefore);
        Pt(s.fwdAfter);
        Pt(s.bwdAfter);
    }
    // Serves types 6 and 26 with one layout. No layer is written; the shape ids alone name what
    // moved.
    void operator()(const VecStepShapesMoved& s) {
        Count(s.shapes.size());
        Int(s.dx);
        Int(s.dy);
        for (PlxId id : s.shapes) Id(id);
    }
    // The two smooth flags sit between the handles before and the handles after, so the order is
    // not simply all of before followed by all of after.
    void operator()(const VecStepPointConverted& s) {
        Id(s.layer);
        Id(s.path);
        Id(s.anchor);
        Pt(s.fwdBefore);
        Pt(s.bwdBefore);
        Int(s.smoothBefore);
        Int(s.smoothAfter);
        Pt(s.fwdAfter);
        Pt(s.bwdAfter);
    }
    // Both neighbours' handles before the insertion come first, then both after it. The new
    // anchor's id closes the record, apart from the other ids.
    void operator()(const VecStepAnchorInserted& s) {
        Id(s.layer);
        Id(s.path);
        Id(s.p);
        Id(s.q);
        Pt(s.pFwdBefore);
        Pt(s.qBwdBefore);
        Pt(s.pFwdAfter);
        Pt(s.qBwdAfter);
        Id(s.newAnchor);
    }
    void operator()(const VecStepAnchorDeleted& s) {
        Id(s.layer);
        Id(s.path);
        Id(s.anchor);
    }
    void operator()(const VecStepSegmentReshaped& s) {
        Id(s.layer);
        Id(s.path);
        Id(s.p);
        Id(s.q);
        Pt(s.pFwdBefore);
        Pt(s.pFwdAfter);
        // A zero q means there is no second anchor, so its two points are left out and the record
        // is 32 bytes shorter. The reader decides by the same test on the q it has just read,
        // which is why the ids must come before the points.
        if (s.q) {
            Pt(s.qBwdBefore);
            Pt(s.qBwdAfter);
        }
    }
    // Puts out one side of a box transform: the handle, four corners, then the anchors at 52 bytes
    // each (a 4-byte id and three points of 16). It writes no count of its own.
    void Group(int32_t handle, const std::array<LFPOINT, 4>& box, const std::vector<VecBoxAnchor>& anchors) {
        Int(handle);
        for (const LFPOINT& c : box) Pt(c);
        for (const VecBoxAnchor& a : anchors) {
            Id(a.anchor);
            Pt(a.anchorPt);
            Pt(a.fwd);
            Pt(a.bwd);
        }
    }
    // One count, taken from the before list, serves both groups, so before and after must hold the
    // same number of anchors. With unequal lists the reader would split the bytes in the wrong
    // place. Three anchors give two groups of 4 + 64 + 156 = 224 bytes.
    void operator()(const VecStepBoxTransform& s) {
        Id(s.layer);
        Count(s.before.size());
        Group(s.handleBefore, s.boxBefore, s.before);
        Group(s.handleAfter, s.boxAfter, s.after);
    }
    void operator()(const VecStepPathsJoined& s) {
        Id(s.layer);
        Id(s.joined);
        Id(s.penPath);
        Id(s.hitPath);
    }
    void operator()(const VecStepRegionCleared& s) {
        Id(s.layer);
        Id(s.path);
    }
    void operator()(const VecStepRegionMade& s) {
        Id(s.layer);
        Id(s.pos);
        Id(s.slotBefore);
        Id(s.newPath);
        Int(s.closed);
    }
    void operator()(const VecStepShapeList& s) {
        Id(s.layer);
        Count(s.shapes.size());
        for (PlxId id : s.shapes) Id(id);
    }
    // Fonts go through their fixed byte form of PlxLogFont::kSize bytes, which lets the reader
    // compute entry sizes for the font lists.
    void Font(const PlxLogFont& f) {
        uint8_t b[PlxLogFont::kSize];
        f.ToBytes(b);
        r.PutBytes(b, sizeof b);
    }
    void Corners(const std::array<LFPOINT, 4>& c) {
        for (const LFPOINT& p : c) Pt(p);
    }
    // A fixed field of kVecTextField UTF-16 units, little-endian: the text cut to one unit less,
    // a terminating zero, zero padding.
    void Field(const std::u16string& t) {
        uint8_t b[kVecTextField * 2] = {};
        // Cutting to one unit less than the field leaves the last unit zero from the initializer,
        // so even an overlong text gets the terminator the reader insists on.
        const size_t n = std::min(t.size(), kVecTextField - 1);
        for (size_t i = 0; i < n; ++i) {
            b[2 * i] = static_cast<uint8_t>(t[i] & 0xFF);
            b[2 * i + 1] = static_cast<uint8_t>(t[i] >> 8);
        }
        r.PutBytes(b, sizeof b);
    }
    // Writes bare units with no terminator or padding, low byte first, so U+4E2D becomes 2D 4E.
    // The length must already be in the record, since nothing here marks the end.
    void Units(const std::u16string& t) {
        for (char16_t c : t) {
            const uint8_t b[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
            r.PutBytes(b, 2);
        }
    }
    // The three byte-sized fields are written as single bytes between the 32-bit ones, giving 1 +
    // 12 + 2 + 12 = 27 bytes with no alignment gaps.
    void Attr(const PlxPathAttr& a) {
        const uint8_t b0 = a.lineAlpha, b4 = a.transparency, b5 = a.fillAlpha;
        r.PutBytes(&b0, 1);
        Int(a.width);
        Int(a.style);
        Id(a.line);
        r.PutBytes(&b4, 1);
        r.PutBytes(&b5, 1);
        Id(a.fill);
        Int(a.lineSymbol);
        Int(a.fillType);
    }
    void operator()(const VecStepShapeAdded& s) {
        Id(s.layer);
        Id(s.shape);
    }
    // The new attributes are stored once because every path gets the same ones; the old attributes
    // differ from path to path and so follow each id. The shared block stands before the list,
    // after the count.
    void operator()(const VecStepPathAttrs& s) {
        Id(s.layer);
        Count(s.paths.size());
        Attr(s.attrAfter);
        for (const VecPathAttrOld& p : s.paths) {
            Id(p.path);
            Attr(p.attr);
        }
    }
    void Frame(const VecTextFrame& f) {
        r.PutF64(f.angle);
        Font(f.font);
        Corners(f.corners);
    }
    void operator()(const VecStepTextFrame& s) {
        Id(s.layer);
        Id(s.text);
        Frame(s.before);
        Frame(s.after);
    }
    void operator()(const VecStepTextsMoved& s) {
        Id(s.layer);
        Int(s.dx);
        Int(s.dy);
        Count(s.texts.size());
        for (PlxId id : s.texts) Id(id);
    }
    void Props(const VecTextProps& p) {
        Font(p.font);
        Id(p.colour);
        Field(p.text);
        Corners(p.corners);
    }
    void operator()(const VecStepTextProps& s) {
        Id(s.layer);
        Id(s.text);
        Props(s.before);
        Props(s.after);
    }
    // Same idea as the path attributes: one new symbol and value for all the points, and the old
    // pair kept with each point id.
    void operator()(const VecStepPointProps& s) {
        Id(s.layer);
        Count(s.points.size());
        Int(s.symbolAfter);
        Int(s.valueAfter);
        for (const VecPointOld& p : s.points) {
            Id(p.point);
            Int(p.symbol);
            Int(p.value);
        }
    }
    // Both arrays have a fixed length, so no count is written.
    void operator()(const VecStepInfoBoxEdge& s) {
        for (int32_t v : s.before) Int(v);
        for (int32_t v : s.after) Int(v);
    }
    // Both lengths go out before either text, so the reader can check their sum against the bytes
    // left before it allocates anything.
    void operator()(const VecStepInfoCellText& s) {
        Int(s.cell);
        Count(s.before.size());
        Count(s.after.size());
        Units(s.before);
        Units(s.after);
    }
    void operator()(const VecStepInfoCellFont& s) {
        Int(s.cell);
        Font(s.fontBefore);
        Id(s.colourBefore);
        Font(s.fontAfter);
        Id(s.colourAfter);
    }
    void operator()(const VecStepTextFonts& s) {
        Count(s.texts.size());
        for (const VecTextFontChange& t : s.texts) {
            Id(t.text);
            Font(t.before);
            // Only type 34 carries the underline flags, each straight after its font. The entry
            // size therefore depends on the type, and a type 34 record read as 32 or 33 would take
            // a flag for the start of the next font.
            if (s.type == 34) Int(t.underlineBefore);
            Font(t.after);
            if (s.type == 34) Int(t.underlineAfter);
        }
    }
    void operator()(const VecStepTextColours& s) {
        Count(s.texts.size());
        for (const VecTextColourChange& t : s.texts) {
            Id(t.text);
            Id(t.before);
            Id(t.after);
        }
    }
    void PathText(const VecPathText& t) {
        Font(t.font);
        Id(t.colour);
        Field(t.text);
    }
    void operator()(const VecStepPathText& s) {
        Id(s.layer);
        Id(s.path);
        PathText(s.before);
        PathText(s.after);
    }
};

// True for step structs tied to one type through a static kType; the others serve several types
// and keep the actual one in a type member.
template <class T> constexpr bool kHasFixedType = requires { T::kType; };

} // namespace

int VectorStepType(const VectorStep& step) {
    return std::visit(
        [](const auto& s) -> int {
            using T = std::decay_t<decltype(s)>;
            // The choice has to be made at compile time, because a struct with kType need not have
            // a type member and the untaken branch would not compile.
            if constexpr (kHasFixedType<T>) return T::kType;
            else return s.type;
        },
        step);
}

// Appends the fields only. A caller that needs the type to read the record back gets it from
// VectorStepType.
void WriteVectorStep(const VectorStep& step, CUndoStepRecord& out) {
    Writer w{out};
    std::visit(w, step);
}

namespace {

// Mirror of Writer. Each helper returns false at the first short read, and callers chain them with
// &&, whose left-to-right order is what fixes the layout: reordering the operands changes the
// format.
struct Reader {
    CUndoStepReader& r;
    bool Id(uint32_t& v) { return r.U32(v); }
    bool Int(int32_t& v) { return r.I32(v); }
    bool Pt(LFPOINT& p) { return r.F64(p.x) && r.F64(p.y); }
    bool Box(std::array<LFPOINT, 4>& box) {
        for (LFPOINT& c : box)
            if (!Pt(c)) return false;
        return true;
    }
    // Resizes before reading, so the caller must first have checked n against the bytes left;
    // otherwise a damaged count could ask for a huge allocation. Ids relies on the same check.
    bool Anchors(std::vector<VecBoxAnchor>& out, uint32_t n) {
        out.resize(n);
        for (VecBoxAnchor& a : out)
            if (!(Id(a.anchor) && Pt(a.anchorPt) && Pt(a.fwd) && Pt(a.bwd))) return false;
        return true;
    }
    bool Ids(std::vector<PlxId>& out, uint32_t n) {
        out.resize(n);
        for (PlxId& id : out)
            if (!Id(id)) return false;
        return true;
    }
    bool Font(PlxLogFont& f) {
        uint8_t b[PlxLogFont::kSize];
        if (!r.Bytes(b, sizeof b)) return false;
        f = PlxLogFont::FromBytes(b);
        return true;
    }
    bool Corners(std::array<LFPOINT, 4>& c) { return Box(c); }
    // The fixed text field: damaged when no terminating zero is within it.
    bool Field(std::u16string& t) {
        uint8_t b[kVecTextField * 2];
        // The whole field is consumed before the terminator is looked for, so the next read starts
        // in the right place however short the text is.
        if (!r.Bytes(b, sizeof b)) return false;
        std::u16string out;
        // Text ends at the first zero unit, and t is assigned only once that zero is found.
        for (size_t i = 0; i < kVecTextField; ++i) {
            const char16_t c = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
            if (!c) {
                t = std::move(out);
                return true;
            }
            out.push_back(c);
        }
        return false;
    }
    bool Units(std::u16string& t, uint32_t n) {
        // Dividing the bytes left, rather than doubling n, keeps a huge n from wrapping round and
        // passing the check.
        if (n > r.Remaining() / 2) return false;
        std::vector<uint8_t> b(size_t(n) * 2);
        // An empty text skips the read, as the data pointer of an empty vector may be null.
        if (n && !r.Bytes(b.data(), b.size())) return false;
        t.resize(n);
        for (uint32_t i = 0; i < n; ++i) t[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
        return true;
    }
    bool Attr(PlxPathAttr& a) {
        return r.Bytes(&a.lineAlpha, 1) && Int(a.width) && Int(a.style) && Id(a.line) && r.Bytes(&a.transparency, 1) &&
               r.Bytes(&a.fillAlpha, 1) && Id(a.fill) && Int(a.lineSymbol) && Int(a.fillType);
    }
    bool Frame(VecTextFrame& f) { return r.F64(f.angle) && Font(f.font) && Corners(f.corners); }
    bool Props(VecTextProps& p) { return Font(p.font) && Id(p.colour) && Field(p.text) && Corners(p.corners); }
    bool PathText(VecPathText& p) { return Font(p.font) && Id(p.colour) && Field(p.text); }
};

// Stores the step only when every read succeeded, which is what keeps out untouched on failure.
// Callers pass a local s, which binds by reference, so the fields filled while computing ok are
// the ones copied.
template <class T> bool Done(bool ok, T&& step, VectorStep& out) {
    if (ok) out = std::forward<T>(step);
    return ok;
}

} // namespace

// Where a list follows, its count is compared with the bytes left divided by the entry size before
// any resize. The step is built in a local and handed over through Done, so a half-read one never
// reaches out.
bool ReadVectorStep(int type, CUndoStepReader& in, VectorStep& out) {
    Reader rd{in};
    uint32_t n = 0;
    switch (type) {
    case 0: {
        VecStepNewPath s;
        return Done(rd.Id(s.layer) && rd.Id(s.pos), s, out);
    }
    case 1: {
        VecStepAnchorAdded s;
        return Done(rd.Id(s.path) && rd.Id(s.anchor), s, out);
    }
    case 2:
    case 3: {
        VecStepPathEnded s;
        // Structs shared by several types get their type from the argument, since the record does
        // not hold it; VectorStepType later reports this value.
        s.type = type;
        return Done(rd.Id(s.path), s, out);
    }
    case 4: {
        VecStepAnchorsMoved s;
        if (!(in.U32(n) && rd.Int(s.dx) && rd.Int(s.dy) && rd.Id(s.layer))) return false;
        // Each entry is 12 bytes. Multiplying instead would wrap in 32 bits: 357913942 entries
        // times 12 comes out as 8 and would pass in a tiny record.
        if (n > in.Remaining() / 12) return false;
        s.anchors.resize(n);
        for (VecAnchorShown& a : s.anchors)
            if (!(rd.Id(a.anchor) && rd.Int(a.fwdShown) && rd.Int(a.bwdShown))) return false;
        return Done(true, s, out);
    }
    case 5: {
        VecStepHandleMoved s;
        return Done(rd.Id(s.layer) && rd.Id(s.path) && rd.Id(s.anchor) && rd.Pt(s.fwdBefore) && rd.Pt(s.bwdBefore) &&
                        rd.Pt(s.fwdAfter) && rd.Pt(s.bwdAfter),
                    s, out);
    }
    case 6:
    case 26: {
        VecStepShapesMoved s;
        s.type = type;
        if (!(in.U32(n) && rd.Int(s.dx) && rd.Int(s.dy)) || n > in.Remaining() / 4) return false;
        return Done(rd.Ids(s.shapes, n), s, out);
    }
    case 7:
    case 8: {
        VecStepPointConverted s;
        s.type = type;
        return Done(rd.Id(s.layer) && rd.Id(s.path) && rd.Id(s.anchor) && rd.Pt(s.fwdBefore) && rd.Pt(s.bwdBefore) &&
                        rd.Int(s.smoothBefore) && rd.Int(s.smoothAfter) && rd.Pt(s.fwdAfter) && rd.Pt(s.bwdAfter),
                    s, out);
    }
    case 9: {
        VecStepAnchorInserted s;
        return Done(rd.Id(s.layer) && rd.Id(s.path) && rd.Id(s.p) && rd.Id(s.q) && rd.Pt(s.pFwdBefore) &&
                        rd.Pt(s.qBwdBefore) && rd.Pt(s.pFwdAfter) && rd.Pt(s.qBwdAfter) && rd.Id(s.newAnchor),
                    s, out);
    }
    case 10: {
        VecStepAnchorDeleted s;
        return Done(rd.Id(s.layer) && rd.Id(s.path) && rd.Id(s.anchor), s, out);
    }
    case 11: {
        VecStepSegmentReshaped s;
        if (!(rd.Id(s.layer) && rd.Id(s.path) && rd.Id(s.p) && rd.Id(s.q) && rd.Pt(s.pFwdBefore) && rd.Pt(s.pFwdAfter)))
            return false;
        // With q zero the two reads are skipped and the step is complete; the q points then keep
        // their initial values.
        return Done(!s.q || (rd.Pt(s.qBwdBefore) && rd.Pt(s.qBwdAfter)), s, out);
    }
    case 12: {
        VecStepBoxTransform s;
        if (!(rd.Id(s.layer) && in.U32(n))) return false;
        // Each anchor appears in both groups, so half of the remaining bytes must hold n entries
        // of 52. The handles and boxes are not counted, making this a bound on the allocation; the
        // reads that follow still catch a record that is slightly short.
        if (n > (in.Remaining() / 2) / 52) return false;
        if (!(rd.Int(s.handleBefore) && rd.Box(s.boxBefore) && rd.Anchors(s.before, n))) return false;
        return Done(rd.Int(s.handleAfter) && rd.Box(s.boxAfter) && rd.Anchors(s.after, n), s, out);
    }
    case 13: {
        VecStepPathsJoined s;
        return Done(rd.Id(s.layer) && rd.Id(s.joined) && rd.Id(s.penPath) && rd.Id(s.hitPath), s, out);
    }
    case 15: {
        VecStepRegionCleared s;
        return Done(rd.Id(s.layer) && rd.Id(s.path), s, out);
    }
    case 16: {
        VecStepRegionMade s;
        return Done(rd.Id(s.layer) && rd.Id(s.pos) && rd.Id(s.slotBefore) && rd.Id(s.newPath) && rd.Int(s.closed), s, out);
    }
    case 17:
    case 18:
    case 19: {
        VecStepShapeList s;
        s.type = type;
        if (!(rd.Id(s.layer) && in.U32(n)) || n > in.Remaining() / 4) return false;
        return Done(rd.Ids(s.shapes, n), s, out);
    }
    case 20:
    case 25: {
        VecStepShapeAdded s;
        s.type = type;
        return Done(rd.Id(s.layer) && rd.Id(s.shape), s, out);
    }
    case 21: {
        VecStepPathAttrs s;
        // The shared attributes are read before the comparison, so the bytes left cover just the
        // list of id and old attributes.
        if (!(rd.Id(s.layer) && in.U32(n) && rd.Attr(s.attrAfter)) || n > in.Remaining() / (4 + PlxPathAttr::kSize))
            return false;
        s.paths.resize(n);
        for (VecPathAttrOld& p : s.paths)
            if (!(rd.Id(p.path) && rd.Attr(p.attr))) return false;
        return Done(true, s, out);
    }
    case 22: {
        VecStepTextFrame s;
        return Done(rd.Id(s.layer) && rd.Id(s.text) && rd.Frame(s.before) && rd.Frame(s.after), s, out);
    }
    case 23: {
        VecStepTextsMoved s;
        if (!(rd.Id(s.layer) && rd.Int(s.dx) && rd.Int(s.dy) && in.U32(n)) || n > in.Remaining() / 4) return false;
        return Done(rd.Ids(s.texts, n), s, out);
    }
    case 24: {
        VecStepTextProps s;
        return Done(rd.Id(s.layer) && rd.Id(s.text) && rd.Props(s.before) && rd.Props(s.after), s, out);
    }
    case 27: {
        VecStepPointProps s;
        if (!(rd.Id(s.layer) && in.U32(n) && rd.Int(s.symbolAfter) && rd.Int(s.valueAfter)) || n > in.Remaining() / 12)
            return false;
        s.points.resize(n);
        for (VecPointOld& p : s.points)
            if (!(rd.Id(p.point) && rd.Int(p.symbol) && rd.Int(p.value))) return false;
        return Done(true, s, out);
    }
    case 28: {
        VecStepInfoBoxEdge s;
        for (int32_t& v : s.before)
            if (!rd.Int(v)) return false;
        for (int32_t& v : s.after)
            if (!rd.Int(v)) return false;
        return Done(true, s, out);
    }
    case 29: {
        VecStepInfoCellText s;
        uint32_t a = 0, b = 0;
        // The first test ensures the subtraction in the second cannot go below zero. With 10 bytes
        // left there is room for 5 units: a of 3 allows b up to 2, and a of 6 is refused before b
        // is looked at.
        if (!(rd.Int(s.cell) && in.U32(a) && in.U32(b)) || a > in.Remaining() / 2 || b > in.Remaining() / 2 - a)
            return false;
        return Done(rd.Units(s.before, a) && rd.Units(s.after, b), s, out);
    }
    case 30: {
        VecStepInfoCellFont s;
        return Done(rd.Int(s.cell) && rd.Font(s.fontBefore) && rd.Id(s.colourBefore) && rd.Font(s.fontAfter) &&
                        rd.Id(s.colourAfter),
                    s, out);
    }
    case 32:
    case 33:
    case 34: {
        VecStepTextFonts s;
        s.type = type;
        // An id and two fonts, plus two 4-byte underline flags for type 34 only, matching what
        // Writer puts out for the type.
        const size_t entry = 4 + 2 * PlxLogFont::kSize + (type == 34 ? 8 : 0);
        if (!in.U32(n) || n > in.Remaining() / entry) return false;
        s.texts.resize(n);
        for (VecTextFontChange& t : s.texts) {
            if (!(rd.Id(t.text) && rd.Font(t.before) && (type != 34 || rd.Int(t.underlineBefore)) && rd.Font(t.after) &&
                  (type != 34 || rd.Int(t.underlineAfter))))
                return false;
        }
        return Done(true, s, out);
    }
    case 35: {
        VecStepTextColours s;
        if (!in.U32(n) || n > in.Remaining() / 12) return false;
        s.texts.resize(n);
        for (VecTextColourChange& t : s.texts)
            if (!(rd.Id(t.text) && rd.Id(t.before) && rd.Id(t.after))) return false;
        return Done(true, s, out);
    }
    case 36: {
        VecStepPathText s;
        return Done(rd.Id(s.layer) && rd.Id(s.path) && rd.PathText(s.before) && rd.PathText(s.after), s, out);
    }
    // Types 14, 31 and 37 have no layout here and are refused along with everything above 36 and
    // below 0.
    default: return false;
    }
}
