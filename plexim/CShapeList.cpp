#include "CShapeList.h"
#include "CShapeIndex.h"

#include "CAnnotation.h"
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "PlxCoverageRaster.h"
#include "PlxDrawCancel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Cache lines of a shape asked for ahead of its drawing: a path's drawing reads its attributes,
// boxes, anchor list and kept flattening, which lie within its first few lines.
constexpr size_t kShapeLinesAhead = 6;
// The same of each anchor of a path: its points and its removed flag.
constexpr size_t kAnchorLinesAhead = 2;
} // namespace

CShapeList::CShapeList() : m_index(std::make_unique<CShapeIndex>()) {}
CShapeList::~CShapeList() = default;
CShapeList::CShapeList(CShapeList&&) noexcept = default;
CShapeList& CShapeList::operator=(CShapeList&&) noexcept = default;

void CShapeList::SetRegistry(CObjectRegistry* reg) {
    m_reg = reg;
    ForEach([&](CVectorShape* s, PlxPos) { s->AttachRegistry(reg); });
}

PlxPos CShapeList::AddTail(CVectorShape* s) {
    if (!s) return 0;
    if (m_reg) s->AttachRegistry(m_reg);
    const PlxPos pos = PlxList<CVectorShape>::AddTail(s);
    if (m_index && pos) m_index->NoteAppended(pos);
    return pos;
}

void CShapeList::RemoveAt(PlxPos pos) { PlxList<CVectorShape>::RemoveAt(pos); }

std::vector<CShapeList::AnchorRef> CShapeList::SelectedAnchors() const {
    std::vector<AnchorRef> out;
    ForEach([&](CVectorShape* s, PlxPos) {
        if (s->IsRemoved() || s->GetKind() != CVectorShape::kPath) return;
        auto* v = static_cast<CBezierVector*>(s);
        std::as_const(*v).Points().ForEach([&](CBezierPoint* p, PlxPos) {
            if (v->IsTransformTarget(p)) out.push_back(AnchorRef{v, p});
        });
    });
    return out;
}

// Visits, in list order, the shapes that may be selected: those the index names as maybe
// showing marks (every selected shape shows them) when its records can tell, else every shape.
template <class F> static void ForEachMaybeSelected(const CShapeList& l, F&& f) {
    std::vector<PlxPos> candidates;
    if (l.Index() && l.Index()->MarkCandidates(l, candidates)) {
        for (PlxPos pos : candidates)
            if (CVectorShape* s = l.GetAt(pos)) f(s, pos);
        return;
    }
    l.ForEach(f);
}

template <class T> static std::vector<T*> LiveSelectedOfKind(const CShapeList& l, int kind) {
    std::vector<T*> out;
    ForEachMaybeSelected(l, [&](CVectorShape* s, PlxPos) {
        if (!s->IsRemoved() && s->IsSelected() && s->GetKind() == kind) out.push_back(static_cast<T*>(s));
    });
    return out;
}

std::vector<CBezierVector*> CShapeList::SelectedPaths() const {
    return LiveSelectedOfKind<CBezierVector>(*this, CVectorShape::kPath);
}
std::vector<CAnnotation*> CShapeList::SelectedTexts() const {
    return LiveSelectedOfKind<CAnnotation>(*this, CVectorShape::kText);
}
std::vector<CPointUnit*> CShapeList::SelectedPoints() const {
    return LiveSelectedOfKind<CPointUnit>(*this, CVectorShape::kPoint);
}

std::vector<CVectorShape*> CShapeList::SelectedShapes() const {
    std::vector<CVectorShape*> out;
    ForEachMaybeSelected(*this, [&](CVectorShape* s, PlxPos) {
        if (s->IsRemoved() || !s->IsSelected()) return;
        // The live selection region of a layer is never cut, deleted or pasted with the shapes.
        if (s->GetKind() == CVectorShape::kPath && static_cast<CBezierVector*>(s)->m_bRgnActive) return;
        out.push_back(s);
    });
    return out;
}

std::vector<CVectorShape*> CShapeList::LiveShapes() const {
    std::vector<CVectorShape*> out;
    ForEach([&](CVectorShape* s, PlxPos) {
        if (!s->IsRemoved()) out.push_back(s);
    });
    return out;
}

int CShapeList::GetBSelectedNum() const { return static_cast<int>(SelectedAnchors().size()); }

int CShapeList::GetSelectedBVNum(CBezierVector** first) const {
    auto v = SelectedPaths();
    if (first) *first = v.empty() ? nullptr : v.front();
    return static_cast<int>(v.size());
}

int CShapeList::GetSelTextNum() const { return static_cast<int>(SelectedTexts().size()); }
int CShapeList::GetBSelPtNum() const { return static_cast<int>(SelectedPoints().size()); }
int CShapeList::GetBSelNum() const { return static_cast<int>(SelectedShapes().size()); }

bool CShapeList::IsExistVector() const {
    bool any = false;
    ForEach([&](CVectorShape* s, PlxPos) { any = any || !s->IsRemoved(); });
    return any;
}

void CShapeList::UnSelBVector() {
    ForEach([&](CVectorShape* s, PlxPos) { s->UnSelecte(); });
}

void CShapeList::MoveAnchorOneStep(double dx, double dy) {
    ForEach([&](CVectorShape* s, PlxPos) {
        if (!s->IsRemoved() && s->GetKind() == CVectorShape::kPath)
            static_cast<CBezierVector*>(s)->MoveAnchorOneStep(dx, dy);
    });
}

void CShapeList::MovePointUnit(double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const int ix = static_cast<int>(std::clamp(std::trunc(dx), -2.0e9, 2.0e9));
    const int iy = static_cast<int>(std::clamp(std::trunc(dy), -2.0e9, 2.0e9));
    for (CPointUnit* p : SelectedPoints()) p->Move(ix, iy);
}

void CShapeList::BakSelection() {
    ForEach([&](CVectorShape* s, PlxPos) { s->Backup(); });
}

void CShapeList::UpdateBVBorderBox() {
    ForEach([&](CVectorShape* s, PlxPos) {
        if (s->GetKind() == CVectorShape::kPath) static_cast<CBezierVector*>(s)->UpdateBorderBox();
    });
}

void CShapeList::UpdateBVAnCtrlBox() {
    ForEach([&](CVectorShape* s, PlxPos) {
        if (s->GetKind() == CVectorShape::kPath) static_cast<CBezierVector*>(s)->UpdateAnCtrlBox();
    });
}

int CShapeList::DelSelected() {
    auto v = SelectedShapes();
    for (CVectorShape* s : v) s->SetRemoved(true);
    return static_cast<int>(v.size());
}

void CShapeList::SetSelectBVPro(uint8_t lineAlpha, int32_t width, int32_t style, COLORREF line,
                                uint8_t transparency, uint8_t fillAlpha, COLORREF fill, int32_t lineSymbol,
                                int32_t fillType) {
    PlxPathAttr a{lineAlpha, width, style, line, transparency, fillAlpha, fill, lineSymbol, fillType};
    for (CBezierVector* v : SelectedPaths())
        if (!v->m_bRgnActive) v->SetAttr(a);
}

void CShapeList::ScaleTranslation(double sx, double sy, double dx, double dy) {
    ForEach([&](CVectorShape* s, PlxPos) { s->ScaleTranslation(sx, sy, dx, dy); });
}

void CShapeList::DrawMarks(QPainter& p, const PlxDrawContext& dc) const {
    ForEach([&](CVectorShape* s, PlxPos) {
        if (!s->IsRemoved()) s->DrawMarks(p, dc);
    });
}

void CShapeList::DrawSyncedMarks(QPainter& p, const PlxDrawContext& dc) const {
    const auto marked = m_index && GetCount() >= kIndexedDrawMin ? m_index->Marked() : nullptr;
    if (!marked) return DrawMarks(p, dc);
    // Positions are never reused: one whose shape went away gives none.
    for (PlxPos pos : *marked)
        if (CVectorShape* s = GetAt(pos); s && !s->IsRemoved()) s->DrawMarks(p, dc);
}

void CShapeList::Draw(QPainter& p, const PlxDrawContext& dc) const {
    // The painter's image, worked out once for all the paths drawn here.
    const PlxCoverage::Scope direct(p);
    // The shapes are separate allocations scattered over more memory than the caches hold, and
    // so are a path's anchors: what a shape's drawing reads is asked for in stages ahead of it
    // (the shape three places ahead, the anchor list of the next but one, its anchors and the
    // pixels of the next), so that the loads overlap the drawing of the one before.
    auto askFor = [](const CVectorShape* s) {
        if (s)
            for (size_t line = 0; line < kShapeLinesAhead; ++line) __builtin_prefetch(reinterpret_cast<const char*>(s) + 64 * line);
    };
    auto anchorsOf = [](const CVectorShape* s) -> const PlxList<CBezierPoint>* {
        return s && s->GetKind() == CVectorShape::kPath ? &static_cast<const CBezierVector*>(s)->Points() : nullptr;
    };
    auto askForList = [&](const CVectorShape* s) {
        if (const auto* a = anchorsOf(s)) a->PrefetchNodes();
    };
    auto askForAnchors = [&](const CVectorShape* s) {
        if (const auto* a = anchorsOf(s)) {
            a->PrefetchObjects(kAnchorLinesAhead);
            static_cast<const CBezierVector*>(s)->PrefetchDrawing();
        }
    };
    if (m_index && !dc.visible.isEmpty() && GetCount() >= kIndexedDrawMin) {
        m_index->SyncForDraw(*this);
        // A cancelled sync leaves the index unsure: nothing more is drawn.
        if (PlxDrawCancel::Requested()) return;
        thread_local std::vector<PlxPos> near;
        thread_local std::vector<LFRECT> boxes;
        if (m_index->Query(dc.visible, near, false, &boxes)) {
            const PlxCoverage::Target* target = PlxCoverage::Current(p);
            const size_t n = near.size();
            for (size_t k = 0; k < n; ++k) {
                if (PlxDrawCancel::Requested()) return;
                if (k + 3 < n) askFor(GetAt(near[k + 3]));
                if (k + 2 < n) askForList(GetAt(near[k + 2]));
                if (k + 1 < n) {
                    askForAnchors(GetAt(near[k + 1]));
                    // The pixels, by the box the index keeps for the shape.
                    if (target) {
                        const LFRECT& b = boxes[k + 1];
                        PlxCoverage::Prefetch(*target, QRectF(QPointF(b.left * dc.zoom, b.top * dc.zoom), QPointF(b.right * dc.zoom, b.bottom * dc.zoom)));
                    }
                }
                if (CVectorShape* s = GetAt(near[k]); s && !s->IsRemoved()) s->Draw(p, dc);
            }
            return;
        }
    }
    PlxPos ahead1 = Next(GetHeadPosition()), ahead2 = Next(ahead1), ahead3 = Next(ahead2);
    for (PlxPos pos = GetHeadPosition(); pos; pos = Next(pos)) {
        if (PlxDrawCancel::Requested()) return;
        askFor(GetAt(ahead3));
        askForList(GetAt(ahead2));
        askForAnchors(GetAt(ahead1));
        ahead1 = ahead2, ahead2 = ahead3, ahead3 = Next(ahead3);
        if (CVectorShape* s = GetAt(pos); s && !s->IsRemoved()) s->Draw(p, dc);
    }
}
