/*
 * Turns each kind of vector step into a flat undo record and back. WriteVectorStep visits the
 * variant with Writer, which appends the fields one after another; ReadVectorStep picks the struct
 * from the type number and fills it through Reader in the same order. A record carries neither
 * field tags nor its own type, so the type from VectorStepType has to be kept beside it and handed
 * back when reading. Any change to a field's order or width in Writer must be matched in the case
 * that reads it, or every later field shifts.
 */
#include "VectorUndoSteps.h"

#include "CUndoStepRecord.h"

namespace {

// One overload for each alternative of VectorStep, so a new alternative without an overload fails
// to compile. The order of calls inside an overload is the stored layout, which need not follow
// the order of the struct's members.
struct Writer {
    CUndoStepRecord& r;
    void Id(uint32_t v) { r.PutU32(v); }
    void Int(int32_t v) { r.PutI32(v); }
    void Pt(const LFPOINT& p) {
        r.PutF64(p.x);
        r.PutF64(p.y);
    }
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
    // The count leads this record, ahead of the offsets and the layer, unlike the shape list and
    // the box transform, where the layer comes first.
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
    void operator()(const VecStepShapesMoved& s) {
        Count(s.shapes.size());
        Int(s.dx);
        Int(s.dy);
        for (PlxId id : s.shapes) Id(id);
    }
    void operator()(const VecStepPointConverted& s) {
        Id(s.layer);
        Id(s.path);
        Id(s.anchor);
        Pt(s.fwdBefore);
        Pt(s.bwdBefore);
        // The two smooth values stand between the points before and the points after, and the
        // reader expects them there.
        Int(s.smoothBefore);
        Int(s.smoothAfter);
        Pt(s.fwdAfter);
        Pt(s.bwdAfter);
    }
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
    // Points are grouped by anchor here, not by before and after as in the inserted-anchor record.
    // That puts the pair of q at the end, where it can be left out when q is 0. Such a record ends
    // 32 bytes earlier, and the reader decides from q alone whether to expect the pair.
    void operator()(const VecStepSegmentReshaped& s) {
        Id(s.layer);
        Id(s.path);
        Id(s.p);
        Id(s.q);
        Pt(s.pFwdBefore);
        Pt(s.pFwdAfter);
        if (s.q) {
            Pt(s.qBwdBefore);
            Pt(s.qBwdAfter);
        }
    }
    // Writes one state of the box: handle, four corners, then the anchors. The anchor count is not
    // written here because the caller stores it once for both states.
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
    void operator()(const VecStepBoxTransform& s) {
        Id(s.layer);
        // This one count serves both groups, so `after` must hold exactly as many entries as
        // `before`; otherwise the reader would take the second group from the wrong offset.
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
};

// True for steps with a static kType; the others serve several type numbers and carry theirs in a
// `type` member.
template <class T> constexpr bool kHasFixedType = requires { T::kType; };

} // namespace

int VectorStepType(const VectorStep& step) {
    return std::visit(
        [](const auto& s) -> int {
            using T = std::decay_t<decltype(s)>;
            // This must be `if constexpr`: the branch not taken would name a member that T lacks
            // and would not compile.
            if constexpr (kHasFixedType<T>) return T::kType;
            else return s.type;
        },
        step);
}

void WriteVectorStep(const VectorStep& step, CUndoStepRecord& out) {
    Writer w{out};
    std::visit(w, step);
}

namespace {

// Counterpart of Writer. Each helper returns false at the first value that cannot be read, so
// calls chained with && stop there and leave the rest of the step at its defaults.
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
    // Sizes the list before reading, so the caller must first have checked n against the bytes
    // left.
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
};

// Stores the step only when all its reads succeeded, which keeps `out` untouched on failure. The
// step comes in by reference, so the reads in the `ok` argument have filled it by the time this
// body runs, whichever argument is evaluated first.
template <class T> bool Done(bool ok, T&& step, VectorStep& out) {
    if (ok) out = std::forward<T>(step);
    return ok;
}

} // namespace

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
        // Two type numbers share this layout and the record does not tell them apart, so the
        // caller's number is put into the step for VectorStepType to return later.
        s.type = type;
        return Done(rd.Id(s.path), s, out);
    }
    case 4: {
        VecStepAnchorsMoved s;
        if (!(in.U32(n) && rd.Int(s.dx) && rd.Int(s.dy) && rd.Id(s.layer))) return false;
        // An entry takes 12 bytes: an id and two 32-bit values. Dividing the remaining bytes,
        // rather than multiplying n, cannot overflow. With 30 bytes left, 30 / 12 = 2, so a count
        // of 3 is refused before the resize.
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
        // The count is compared only after the offsets have been read, so Remaining() covers just
        // the ids, at 4 bytes each.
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
        // With q at 0 the && part is skipped and the two points of q keep their defaults, matching
        // a record that ends after the points of p.
        return Done(!s.q || (rd.Pt(s.qBwdBefore) && rd.Pt(s.qBwdAfter)), s, out);
    }
    case 12: {
        VecStepBoxTransform s;
        if (!(rd.Id(s.layer) && in.U32(n))) return false;
        // An anchor takes 52 bytes, an id and three 16-byte points, and appears in both groups.
        // The handles and boxes are still unread, so this is only an upper bound: three anchors
        // leave 2 * (4 + 64 + 156) = 448 bytes, and 448 / 2 / 52 = 4 lets them pass. A record that
        // is still too short fails in the reads below.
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
    // Numbers without a case, such as 14 or 20, are refused without reading anything.
    default: return false;
    }
}
