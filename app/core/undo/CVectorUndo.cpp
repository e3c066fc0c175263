#include "undo/CVectorUndo.h"

#include "CAnnotation.h"
#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CScription.h"
#include "CShapeIndex.h"
#include "undo/CUndoStepRecord.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "undo/UndoDispatch.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace {

// Objects named by a record; `ok` turns false at the first one the document does not have.
struct Resolver {
    CObjectRegistry& reg;
    bool ok = true;

    template <class T> T* Need(T* p) {
        ok = ok && p;
        return p;
    }
    CQlvLayer* Layer(PlxId id) { return Need(reg.Get<CQlvLayer>(id, PlxObjKind::Layer)); }
    CVectorShape* Shape(PlxId id) { return Need(reg.Get<CVectorShape>(id, PlxObjKind::Shape)); }
    CBezierVector* Path(PlxId id) {
        CVectorShape* s = reg.Get<CVectorShape>(id, PlxObjKind::Shape);
        return Need(s && s->GetKind() == CVectorShape::kPath ? static_cast<CBezierVector*>(s) : nullptr);
    }
    CPointUnit* Point(PlxId id) {
        CVectorShape* s = reg.Get<CVectorShape>(id, PlxObjKind::Shape);
        return Need(s && s->GetKind() == CVectorShape::kPoint ? static_cast<CPointUnit*>(s) : nullptr);
    }
    CAnnotation* Text(PlxId id) {
        CVectorShape* s = reg.Get<CVectorShape>(id, PlxObjKind::Shape);
        return Need(s && s->GetKind() == CVectorShape::kText ? static_cast<CAnnotation*>(s) : nullptr);
    }
    // A text for type 20, a point symbol for 25.
    CVectorShape* Added(int type, PlxId id) {
        return type == 20 ? static_cast<CVectorShape*>(Text(id)) : Point(id);
    }
    CBezierPoint* Anchor(PlxId id) { return Need(reg.Get<CBezierPoint>(id, PlxObjKind::Anchor)); }
    // An optional anchor: 0 names none.
    CBezierPoint* MaybeAnchor(PlxId id) { return id ? Anchor(id) : nullptr; }
};

// The shape at a list position of a layer.
CVectorShape* ShapeAt(CQlvLayer* layer, PlxPos pos) {
    return layer && layer->m_pShapeList ? layer->m_pShapeList->GetAt(pos) : nullptr;
}

void SetPoints(CBezierPoint* p, const LFPOINT* fwd, const LFPOINT* bwd) {
    if (fwd) p->SetFwd(*fwd);
    if (bwd) p->SetBwd(*bwd);
    p->BakPoint();
}

bool LayerInDocument(const CImageManager& mgr, const CQlvLayer* layer) {
    return std::find(mgr.m_layers.begin(), mgr.m_layers.end(), layer) != mgr.m_layers.end();
}

struct Applier {
    bool redo;
    const CVectorUndo::Target& t;
    Resolver r;
    // The open path a pen step leaves to the pen, and whether the pen was placing its anchors
    // before the path's head.
    CBezierVector* penPath = nullptr;
    bool penAtHead = false;
    // The shapes the step changes, each with its drawn box before the change: only they need
    // their boxes computed again and their old and new places repainted. `whole`: the step
    // changes more than shapes (the info box, the marquee region), or its shapes were not all
    // found; the whole view then repaints.
    std::vector<CVectorShape*> touched;
    std::vector<LFRECT> boxesBefore;
    std::unordered_set<const CVectorShape*> seen;
    bool whole = false;

    // Called once the step's objects are resolved and before any of them changes.
    void Touch(CVectorShape* s) {
        if (!s || !seen.insert(s).second) return;
        touched.push_back(s);
        boxesBefore.push_back(CShapeIndex::DrawnBox(*s));
    }
    // The paths that hold these anchors: the named path when it holds them all, else every path
    // of the named layer holding one of them. An anchor found on no path makes the step whole.
    void TouchOwners(PlxId layerId, PlxId pathId, const std::vector<CBezierPoint*>& anchors) {
        if (anchors.empty()) return;
        std::unordered_set<const CBezierPoint*> left(anchors.begin(), anchors.end());
        if (CBezierVector* path = pathId ? PathNamed(pathId) : nullptr) {
            std::as_const(*path).Points().ForEach([&](CBezierPoint* p, PlxPos) { left.erase(p); });
            if (left.empty()) return Touch(path);
            left.insert(anchors.begin(), anchors.end());
        }
        CQlvLayer* layer = r.reg.Get<CQlvLayer>(layerId, PlxObjKind::Layer);
        if (!layer || !layer->m_pShapeList) {
            whole = true;
            return;
        }
        layer->m_pShapeList->ForEach([&](CVectorShape* sh, PlxPos) {
            if (left.empty() || sh->GetKind() != CVectorShape::kPath) return;
            auto* path = static_cast<CBezierVector*>(sh);
            bool holds = false;
            std::as_const(*path).Points().ForEach([&](CBezierPoint* p, PlxPos) { holds = left.erase(p) || holds; });
            if (holds) Touch(path);
        });
        if (!left.empty()) whole = true;
    }
    CBezierVector* PathNamed(PlxId id) const {
        CVectorShape* s = r.reg.Get<CVectorShape>(id, PlxObjKind::Shape);
        return s && s->GetKind() == CVectorShape::kPath ? static_cast<CBezierVector*>(s) : nullptr;
    }

    // Whether the pen placed an anchor before the path's head: no anchor in effect precedes it
    // and one follows (the anchor's own removed flag does not matter, so this holds for undo and
    // redo alike).
    static bool AddedAtHead(const CBezierVector* path, PlxPos pos) {
        return pos && !path->m_bClosed && !path->LivePrev(pos) && path->LiveNext(pos);
    }
    // The pen's anchors before a given one: p is the anchor placed before it, o the one before
    // p. A pen continuing a path from its head places anchors before the head, so there they
    // follow it in the list.
    static void Neighbours(CBezierVector* path, CBezierPoint* a, CBezierPoint*& p, CBezierPoint*& o) {
        const PlxPos pos = std::as_const(*path).Points().Find(a);
        const bool atHead = AddedAtHead(path, pos);
        auto step = [&](PlxPos q) { return atHead ? path->LiveNext(q) : path->LivePrev(q); };
        const PlxPos pp = pos ? step(pos) : 0;
        p = path->GetAt(pp);
        o = pp ? path->GetAt(step(pp)) : nullptr;
        if (o == a) o = nullptr;
        if (p == a) p = nullptr;
    }

    bool operator()(const VecStepNewPath& s) {
        CVectorShape* shape = ShapeAt(r.Layer(s.layer), s.pos);
        if (!r.ok || !shape) return false;
        Touch(shape);
        shape->SetRemoved(!redo);
        // A new path brought back is the pen's again, to go on from its last anchor.
        if (redo && shape->GetKind() == CVectorShape::kPath) penPath = static_cast<CBezierVector*>(shape);
        return true;
    }
    bool operator()(const VecStepAnchorAdded& s) {
        CBezierVector* path = r.Path(s.path);
        CBezierPoint* a = r.Anchor(s.anchor);
        if (!r.ok || !std::as_const(*path).Points().Find(a)) return false;
        Touch(path);
        CBezierPoint *p = nullptr, *o = nullptr;
        Neighbours(path, a, p, o);
        penAtHead = AddedAtHead(path, std::as_const(*path).Points().Find(a));
        a->SetRemoved(!redo);
        // The pen goes on from the anchor placed last: the one brought back, or the one before
        // the anchor taken away.
        penPath = path;
        if (!redo) {
            if (p) {
                p->BakPoint();
                p->m_bSelected = p->m_bFwdShown = p->m_bBwdShown = true;
            }
            if (o) o->m_bFwdShown = true;
        } else {
            a->m_bFwdShown = a->m_bBwdShown = a->m_bSelected = true;
            if (p) {
                p->m_bFwdShown = true;
                p->m_bBwdShown = p->m_bSelected = false;
            }
            if (o) o->m_bFwdShown = false;
            a->BakPoint();
        }
        path->UpdateBorderBox();
        path->UpdateAnCtrlBox();
        return true;
    }
    bool operator()(const VecStepPathEnded& s) {
        CBezierVector* path = r.Path(s.path);
        if (!r.ok) return false;
        Touch(path);
        if (s.type == 2) path->m_bClosed = redo;
        path->SetEdit(!redo);
        const PlxPos tail = path->LiveTail();
        if (CBezierPoint* last = path->GetAt(tail)) last->m_bSelected = last->m_bFwdShown = last->m_bBwdShown = !redo;
        if (CBezierPoint* before = path->GetAt(path->LivePrev(tail)); before && before != path->GetAt(tail))
            before->m_bFwdShown = !redo;
        // Undone, the path is open again and the pen goes on from its tail; redone, the pen
        // lets it go (the gesture was reset before the step was applied).
        if (!redo) penPath = path;
        return true;
    }
    bool operator()(const VecStepAnchorsMoved& s) {
        std::vector<CBezierPoint*> pts;
        for (const VecAnchorShown& a : s.anchors) pts.push_back(r.Anchor(a.anchor));
        if (!r.ok) return false;
        TouchOwners(s.layer, 0, pts);
        const double d = redo ? 1.0 : -1.0;
        for (size_t i = 0; i < pts.size(); ++i) {
            CBezierPoint* p = pts[i];
            p->m_bSelected = true;
            p->m_bFwdShown = s.anchors[i].fwdShown != 0;
            p->m_bBwdShown = s.anchors[i].bwdShown != 0;
            p->MoveFromBak(d * s.dx, d * s.dy);
            p->BakPoint();
        }
        return true;
    }
    bool operator()(const VecStepHandleMoved& s) {
        CBezierPoint* a = r.Anchor(s.anchor);
        if (!r.ok) return false;
        TouchOwners(s.layer, s.path, {a});
        SetPoints(a, redo ? &s.fwdAfter : &s.fwdBefore, redo ? &s.bwdAfter : &s.bwdBefore);
        return true;
    }
    bool operator()(const VecStepShapesMoved& s) {
        std::vector<CVectorShape*> shapes;
        for (PlxId id : s.shapes) shapes.push_back(s.type == 26 ? static_cast<CVectorShape*>(r.Point(id)) : r.Path(id));
        if (!r.ok) return false;
        for (CVectorShape* sh : shapes) Touch(sh);
        const int d = redo ? 1 : -1;
        for (CVectorShape* sh : shapes) {
            sh->SetSelected(true);
            if (s.type == 26) {
                auto* pu = static_cast<CPointUnit*>(sh);
                pu->Move(d * s.dx, d * s.dy);
                pu->bak();
            } else {
                auto* v = static_cast<CBezierVector*>(sh);
                v->MoveBSAnchorOneStep(d * s.dx, d * s.dy);
                v->BakBPoint();
            }
        }
        return true;
    }
    bool operator()(const VecStepPointConverted& s) {
        CBezierPoint* a = r.Anchor(s.anchor);
        if (!r.ok) return false;
        TouchOwners(s.layer, s.path, {a});
        a->m_bSmooth = (redo ? s.smoothAfter : s.smoothBefore) != 0;
        SetPoints(a, redo ? &s.fwdAfter : &s.fwdBefore, redo ? &s.bwdAfter : &s.bwdBefore);
        return true;
    }
    bool operator()(const VecStepAnchorInserted& s) {
        CBezierPoint* p = r.Anchor(s.p);
        CBezierPoint* q = r.Anchor(s.q);
        CBezierPoint* n = r.Anchor(s.newAnchor);
        if (!r.ok) return false;
        TouchOwners(s.layer, s.path, {p, q, n});
        SetPoints(p, redo ? &s.pFwdAfter : &s.pFwdBefore, nullptr);
        SetPoints(q, nullptr, redo ? &s.qBwdAfter : &s.qBwdBefore);
        n->SetRemoved(!redo);
        return true;
    }
    bool operator()(const VecStepAnchorDeleted& s) {
        CBezierPoint* a = r.Anchor(s.anchor);
        if (!r.ok) return false;
        TouchOwners(s.layer, s.path, {a});
        a->SetRemoved(redo);
        return true;
    }
    bool operator()(const VecStepSegmentReshaped& s) {
        CBezierPoint* p = r.Anchor(s.p);
        CBezierPoint* q = r.MaybeAnchor(s.q);
        if (!r.ok) return false;
        TouchOwners(s.layer, s.path, q ? std::vector<CBezierPoint*>{p, q} : std::vector<CBezierPoint*>{p});
        SetPoints(p, redo ? &s.pFwdAfter : &s.pFwdBefore, nullptr);
        if (q) SetPoints(q, nullptr, redo ? &s.qBwdAfter : &s.qBwdBefore);
        return true;
    }
    bool operator()(const VecStepBoxTransform& s) {
        const std::vector<VecBoxAnchor>& g = redo ? s.after : s.before;
        std::vector<CBezierPoint*> pts;
        for (const VecBoxAnchor& a : g) pts.push_back(r.Anchor(a.anchor));
        if (!r.ok) return false;
        TouchOwners(s.layer, 0, pts);
        for (size_t i = 0; i < pts.size(); ++i) {
            pts[i]->SetAnchor(g[i].anchorPt);
            pts[i]->SetFwd(g[i].fwd);
            pts[i]->SetBwd(g[i].bwd);
            pts[i]->BakPoint();
        }
        if (t.tool) t.tool->OnBoxStepApplied();
        return true;
    }
    bool operator()(const VecStepPathsJoined& s) {
        CBezierVector* joined = r.Path(s.joined);
        CBezierVector* a = r.Path(s.penPath);
        CBezierVector* b = r.Path(s.hitPath);
        if (!r.ok) return false;
        for (CVectorShape* sh : {static_cast<CVectorShape*>(joined), static_cast<CVectorShape*>(a), static_cast<CVectorShape*>(b)}) Touch(sh);
        joined->SetRemoved(!redo);
        a->SetRemoved(redo);
        b->SetRemoved(redo);
        return true;
    }
    bool operator()(const VecStepRegionCleared& s) {
        CQlvLayer* layer = r.Layer(s.layer);
        CBezierVector* path = r.Path(s.path);
        if (!r.ok) return false;
        whole = true;
        path->SetRemoved(redo);
        layer->m_pRegionPath = redo ? nullptr : path;
        return true;
    }
    bool operator()(const VecStepRegionMade& s) {
        CQlvLayer* layer = r.Layer(s.layer);
        CBezierVector* made = r.Path(s.newPath);
        CBezierVector* before = s.slotBefore ? r.Path(s.slotBefore) : nullptr;
        if (!r.ok) return false;
        whole = true;
        auto retire = [](CBezierVector* v) {
            if (v->m_bMarquee) v->SetRemoved(true);
            else v->m_bRgnActive = false;
        };
        if (!redo) {
            if (before) {
                before->SetRemoved(false);
                before->m_bRgnActive = true;
            }
            layer->m_pRegionPath = before;
            retire(made);
            if (!made->m_bMarquee) made->m_bClosed = s.closed != 0;
        } else {
            made->SetRemoved(false);
            made->m_bRgnActive = true;
            made->m_bClosed = true;
            layer->m_pRegionPath = made;
            if (before) retire(before);
        }
        return true;
    }
    bool operator()(const VecStepShapeList& s) {
        // The pair of cut and delete: undo shows the shapes, redo hides them (a paste uses the
        // pair the other way round).
        std::vector<CVectorShape*> shapes;
        for (PlxId id : s.shapes) shapes.push_back(r.Shape(id));
        if (!r.ok) return false;
        for (CVectorShape* sh : shapes) Touch(sh);
        for (CVectorShape* sh : shapes) sh->SetRemoved(redo);
        return true;
    }
    bool operator()(const VecStepShapeAdded& s) {
        r.Layer(s.layer);
        CVectorShape* shape = r.Added(s.type, s.shape);
        if (!r.ok) return false;
        Touch(shape);
        shape->SetRemoved(!redo);
        return true;
    }
    bool operator()(const VecStepPathAttrs& s) {
        std::vector<CBezierVector*> paths;
        for (const VecPathAttrOld& p : s.paths) paths.push_back(r.Path(p.path));
        if (!r.ok) return false;
        for (CBezierVector* v : paths) Touch(v);
        for (size_t i = 0; i < paths.size(); ++i) paths[i]->SetAttr(redo ? s.attrAfter : s.paths[i].attr);
        return true;
    }
    bool operator()(const VecStepTextFrame& s) {
        CAnnotation* a = r.Text(s.text);
        if (!r.ok) return false;
        Touch(a);
        const VecTextFrame& f = redo ? s.after : s.before;
        a->m_dAngle = f.angle;
        a->m_font = f.font;
        a->m_corner = f.corners;
        a->UpdateBorderRect();
        a->bakPt();
        return true;
    }
    bool operator()(const VecStepTextsMoved& s) {
        CQlvLayer* layer = r.Layer(s.layer);
        std::vector<CAnnotation*> texts;
        for (PlxId id : s.texts) texts.push_back(r.Text(id));
        if (!r.ok) return false;
        for (CAnnotation* a : texts) Touch(a);
        // Only the listed texts end up selected, as after the drag that recorded the step.
        if (layer->m_pShapeList)
            for (CVectorShape* sh : layer->m_pShapeList->LiveShapes())
                if (sh->GetKind() == CVectorShape::kText) sh->SetSelected(false);
        const double d = redo ? 1.0 : -1.0;
        for (CAnnotation* a : texts) {
            a->SetSelected(true);
            a->bakPt();
            a->Move(d * s.dx, d * s.dy);
            a->bakPt();
        }
        return true;
    }
    bool operator()(const VecStepTextProps& s) {
        CAnnotation* a = r.Text(s.text);
        if (!r.ok) return false;
        Touch(a);
        const VecTextProps& p = redo ? s.after : s.before;
        a->m_font = p.font;
        a->m_cr = p.colour;
        a->SetText(p.text);
        a->m_corner = p.corners;
        a->UpdateBorderRect();
        a->bakPt();
        return true;
    }
    bool operator()(const VecStepPointProps& s) {
        std::vector<CPointUnit*> pts;
        for (const VecPointOld& p : s.points) pts.push_back(r.Point(p.point));
        if (!r.ok) return false;
        for (CPointUnit* pu : pts) Touch(pu);
        for (size_t i = 0; i < pts.size(); ++i) {
            pts[i]->m_nSymbol = redo ? s.symbolAfter : s.points[i].symbol;
            pts[i]->m_nValue = redo ? s.valueAfter : s.points[i].value;
        }
        return true;
    }
    bool operator()(const VecStepInfoBoxEdge& s) {
        CScription* box = t.manager->m_pScription;
        if (!box) return false;
        whole = true;
        const std::array<int32_t, 5>& v = redo ? s.after : s.before;
        box->SetCol2(v[0]);
        box->SetCol1(v[1]);
        box->SetRow1(v[2]);
        box->SetHeight(v[3]);
        box->SetWidth(v[4]);
        box->bak();
        return true;
    }
    static CScription* Cell(const CVectorUndo::Target& t, int32_t cell) {
        CScription* box = t.manager->m_pScription;
        return box && cell >= 0 && cell < CScription::kCells ? box : nullptr;
    }
    bool operator()(const VecStepInfoCellText& s) {
        CScription* box = Cell(t, s.cell);
        if (!box) return false;
        whole = true;
        box->SetCellText(s.cell, redo ? s.after : s.before);
        return true;
    }
    bool operator()(const VecStepInfoCellFont& s) {
        CScription* box = Cell(t, s.cell);
        if (!box) return false;
        whole = true;
        CScription::Cell& c = box->GetCell(s.cell);
        c.font = redo ? s.fontAfter : s.fontBefore;
        c.colour = redo ? s.colourAfter : s.colourBefore;
        return true;
    }
    bool operator()(const VecStepTextFonts& s) {
        std::vector<CAnnotation*> texts;
        for (const VecTextFontChange& c : s.texts) texts.push_back(r.Text(c.text));
        if (!r.ok) return false;
        for (CAnnotation* a : texts) Touch(a);
        for (size_t i = 0; i < texts.size(); ++i) {
            const VecTextFontChange& c = s.texts[i];
            texts[i]->m_font = redo ? c.after : c.before;
            if (s.type == 34) texts[i]->m_nUnderline = redo ? c.underlineAfter : c.underlineBefore;
            // The frame follows the font, as when the change was made.
            texts[i]->UpdateBoxFrame();
            texts[i]->bakPt();
        }
        return true;
    }
    bool operator()(const VecStepTextColours& s) {
        std::vector<CAnnotation*> texts;
        for (const VecTextColourChange& c : s.texts) texts.push_back(r.Text(c.text));
        if (!r.ok) return false;
        for (CAnnotation* a : texts) Touch(a);
        for (size_t i = 0; i < texts.size(); ++i) texts[i]->m_cr = redo ? s.texts[i].after : s.texts[i].before;
        return true;
    }
    bool operator()(const VecStepPathText& s) {
        CBezierVector* path = r.Path(s.path);
        if (!r.ok) return false;
        Touch(path);
        const VecPathText& p = redo ? s.after : s.before;
        path->m_textFont = p.font;
        path->m_crText = p.colour;
        path->m_text = p.text;
        return true;
    }
};

} // namespace

bool CVectorUndo::Serves(int type) {
    return (type >= 0 && type <= 13) || (type >= 15 && type <= 30) || (type >= 32 && type <= 36);
}

bool CVectorUndo::Apply(const VectorStep& step, bool redo, const Target& target) {
    if (!target.manager) return false;
    // The controller lets go of every object before any of them changes.
    if (target.tool) target.tool->ResetGesture();
    Applier a{redo, target, Resolver{target.manager->m_registry}, nullptr, false, {}, {}, {}, false};
    const bool ok = std::visit(a, step);
    if (ok && a.penPath && target.tool) target.tool->TakeUpPenPath(a.penPath, a.penAtHead);
    // The boxes of the paths the step changed follow their anchors, on whichever layer.
    for (CVectorShape* sh : a.touched)
        if (sh->GetKind() == CVectorShape::kPath) {
            auto* v = static_cast<CBezierVector*>(sh);
            v->UpdateBorderBox();
            v->UpdateAnCtrlBox();
        }
    // A step that changed only shapes repaints their old and new places, as after the edit
    // itself: the other shapes and the picture kept of them stay as they are. Anything else, or
    // a step that changed nothing, repaints the whole view.
    const bool shapesOnly = ok && !a.whole && !a.touched.empty() && target.invalidateRect;
    if (!shapesOnly) {
        if (CQlvLayer* l = target.manager->GetActiveLayer(); l && l->m_pShapeList) {
            l->m_pShapeList->UpdateBVBorderBox();
            l->m_pShapeList->UpdateBVAnCtrlBox();
        }
        if (target.invalidateAll) target.invalidateAll();
        return ok;
    }
    std::vector<LFRECT> repaint;
    repaint.reserve(2 * a.touched.size());
    for (size_t i = 0; i < a.touched.size(); ++i) {
        repaint.push_back(a.boxesBefore[i]);
        repaint.push_back(CShapeIndex::DrawnBox(*a.touched[i]));
    }
    // Many boxes repaint as the one box around them all.
    constexpr size_t kMaxBoxes = 64;
    if (repaint.size() > kMaxBoxes) {
        LFRECT all = repaint.front();
        for (const LFRECT& b : repaint)
            all = LFRECT{std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
                         std::max(all.bottom, b.bottom)};
        repaint.assign(1, all);
    }
    // A box beyond any canvas (a shape of absurd coordinates or width) repaints the view.
    auto sane = [](const LFRECT& b) {
        constexpr double kFar = 1e9;
        return std::abs(b.left) < kFar && std::abs(b.top) < kFar && std::abs(b.right) < kFar && std::abs(b.bottom) < kFar;
    };
    if (!std::all_of(repaint.begin(), repaint.end(), sane)) {
        if (target.invalidateAll) target.invalidateAll();
        return ok;
    }
    for (const LFRECT& b : repaint) target.invalidateRect(b);
    // Marks and the tool's feedback over the picture follow the step.
    if (target.repaintOverlay) target.repaintOverlay();
    return ok;
}

void CVectorUndo::Release(const VectorStep& step, const Target& target) {
    if (!target.manager) return;
    CImageManager& mgr = *target.manager;
    Resolver r{mgr.m_registry};
    // Released objects were made by undone steps; the undo let the controller forget them, and
    // it cannot have found them since (hit tests skip removed objects), so the gesture that is
    // recording the next step goes on.
    auto removeShape = [&](CQlvLayer* layer, CVectorShape* shape) {
        if (!layer || !layer->m_pShapeList || !shape) return;
        if (layer->m_pRegionPath == shape) layer->m_pRegionPath = nullptr;
        if (const PlxPos pos = layer->m_pShapeList->Find(shape)) layer->m_pShapeList->RemoveAt(pos);
    };
    auto layerOf = [&](const CVectorShape* shape) -> CQlvLayer* {
        for (CQlvLayer* l : mgr.m_layers)
            if (l && l->m_pShapeList && l->m_pShapeList->Find(shape)) return l;
        return nullptr;
    };
    if (const auto* s = std::get_if<VecStepNewPath>(&step)) {
        CQlvLayer* layer = r.Layer(s->layer);
        removeShape(layer, ShapeAt(layer, s->pos));
    } else if (const auto* s = std::get_if<VecStepAnchorAdded>(&step)) {
        CBezierVector* path = r.Path(s->path);
        CBezierPoint* a = r.Anchor(s->anchor);
        if (r.ok)
            if (const PlxPos pos = path->Points().Find(a)) path->Points().RemoveAt(pos);
    } else if (const auto* s = std::get_if<VecStepPathsJoined>(&step)) {
        CBezierVector* joined = r.Path(s->joined);
        if (r.ok) removeShape(layerOf(joined), joined);
    } else if (const auto* s = std::get_if<VecStepRegionMade>(&step)) {
        CQlvLayer* layer = r.Layer(s->layer);
        CBezierVector* made = r.Path(s->newPath);
        if (r.ok && made->m_bMarquee && LayerInDocument(mgr, layer)) removeShape(layer, made);
    } else if (const auto* s = std::get_if<VecStepShapeAdded>(&step)) {
        CQlvLayer* layer = r.Layer(s->layer);
        CVectorShape* shape = r.Added(s->type, s->shape);
        if (r.ok && LayerInDocument(mgr, layer)) removeShape(layer, shape);
    } else if (const auto* s = std::get_if<VecStepShapeList>(&step); s && s->type == 19) {
        for (PlxId id : s->shapes) {
            CVectorShape* shape = mgr.m_registry.Get<CVectorShape>(id, PlxObjKind::Shape);
            if (shape) removeShape(layerOf(shape), shape);
        }
    }
}

void CVectorUndo::Register(CUndoDispatch& d) {
    auto run = [this](const CUndoCall& call, UndoRole role) {
        if (!call.file || !m_target) return;
        Target t = m_target(call);
        if (!t.manager) return;
        CUndoStepReader in(*call.file);
        VectorStep step;
        if (!ReadVectorStep(call.type, in, step)) {
            if (t.reportDamaged) t.reportDamaged();
            return;
        }
        if (role == UndoRole::Release) Release(step, t);
        else if (!Apply(step, role == UndoRole::Redo, t) && t.reportDamaged) t.reportDamaged();
    };
    for (int type = 0; type < kUndoTypeCount; ++type) {
        if (!Serves(type)) continue;
        for (UndoRole role : {UndoRole::Undo, UndoRole::Redo, UndoRole::Release}) {
            const UndoHandlerRef slot = CUndoDispatch::Slot(type, role);
            if (slot.IsNone() || d.HasHandler(slot.family, slot.role)) continue;
            d.SetHandler(slot.family, slot.role, [run, role = slot.role](const CUndoCall& call) { run(call, role); });
        }
    }
}
