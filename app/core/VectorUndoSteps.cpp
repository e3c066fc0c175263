#include "VectorUndoSteps.h"

#include "CUndoStepRecord.h"

namespace {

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

template <class T> constexpr bool kHasFixedType = requires { T::kType; };

} // namespace

int VectorStepType(const VectorStep& step) {
    return std::visit(
        [](const auto& s) -> int {
            using T = std::decay_t<decltype(s)>;
            if constexpr (kHasFixedType<T>) return T::kType;
            else return s.type;
        },
        step);
}

void WriteVectorStep(const VectorStep& step, CUndoStepRecord& out) {
    Writer w{out};
    std::visit(w, step);
}
