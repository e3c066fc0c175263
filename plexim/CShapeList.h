// Ordered, owning lists with stable 32-bit positions (the anchors of a path, the shapes of a
// vector layer). A position stays valid until its node is removed and is never reused, so that
// undo records can store it in 4 bytes. 0 is "no position".
#pragma once

#include "PlximTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using PlxPos = uint32_t;

template <class T> class PlxList {
public:
    PlxList() = default;
    PlxList(const PlxList&) = delete;
    PlxList& operator=(const PlxList&) = delete;
    PlxList(PlxList&& o) noexcept { *this = std::move(o); }
    PlxList& operator=(PlxList&& o) noexcept {
        if (this != &o) {
            DeleteAll();
            m_nodes = std::move(o.m_nodes);
            m_head = o.m_head;
            m_tail = o.m_tail;
            m_count = o.m_count;
            m_version = o.m_version + 1;
            ++o.m_version;
            o.m_nodes.clear();
            o.m_head = o.m_tail = 0;
            o.m_count = 0;
        }
        return *this;
    }
    ~PlxList() { DeleteAll(); }

    size_t GetCount() const { return m_count; }
    // Advances with every change of the list itself (a node added or taken out, the list
    // cleared or moved), by one for each node added.
    uint64_t Version() const { return m_version; }
    bool IsEmpty() const { return m_count == 0; }
    PlxPos GetHeadPosition() const { return m_head; }
    PlxPos GetTailPosition() const { return m_tail; }
    bool IsValid(PlxPos pos) const { return pos != 0 && pos <= m_nodes.size() && m_nodes[pos - 1].obj != nullptr; }
    T* GetAt(PlxPos pos) const { return IsValid(pos) ? m_nodes[pos - 1].obj : nullptr; }
    T* GetHead() const { return GetAt(m_head); }
    T* GetTail() const { return GetAt(m_tail); }
    PlxPos Next(PlxPos pos) const { return IsValid(pos) ? m_nodes[pos - 1].next : 0; }
    PlxPos Prev(PlxPos pos) const { return IsValid(pos) ? m_nodes[pos - 1].prev : 0; }

    // Takes ownership; returns the new position (0 for a null object).
    PlxPos AddTail(T* obj) { return InsertAfter(m_tail, obj); }
    PlxPos AddHead(T* obj) {
        if (!obj) return 0;
        PlxPos p = NewNode(obj);
        Link(p, 0, m_head);
        return p;
    }
    // after == 0 inserts at the head.
    PlxPos InsertAfter(PlxPos after, T* obj) {
        if (!obj) return 0;
        if (after != 0 && !IsValid(after)) return 0;
        PlxPos p = NewNode(obj);
        Link(p, after, after ? m_nodes[after - 1].next : m_head);
        return p;
    }

    // Unlinks the node and hands the object back to the caller.
    T* Detach(PlxPos pos) {
        if (!IsValid(pos)) return nullptr;
        Node& n = m_nodes[pos - 1];
        T* obj = n.obj;
        if (n.prev) m_nodes[n.prev - 1].next = n.next;
        else m_head = n.next;
        if (n.next) m_nodes[n.next - 1].prev = n.prev;
        else m_tail = n.prev;
        n = Node{};
        --m_count;
        ++m_version;
        return obj;
    }
    // Unlinks and destroys.
    void RemoveAt(PlxPos pos) { delete Detach(pos); }

    PlxPos Find(const T* obj) const {
        for (PlxPos p = m_head; p; p = m_nodes[p - 1].next)
            if (m_nodes[p - 1].obj == obj) return p;
        return 0;
    }
    // Zero-based index of a position in list order, or -1.
    long IndexOf(PlxPos pos) const {
        long i = 0;
        for (PlxPos p = m_head; p; p = m_nodes[p - 1].next, ++i)
            if (p == pos) return i;
        return -1;
    }

    void DeleteAll() {
        // Deleting through an incomplete type would skip the destructor: make that a build error.
        static_assert(sizeof(T) > 0, "the list's element type must be complete where the list is destroyed");
        for (Node& n : m_nodes) {
            delete n.obj;
            n.obj = nullptr;
        }
        m_nodes.clear();
        m_head = m_tail = 0;
        m_count = 0;
        ++m_version;
    }

    // Visits the objects in list order: f(T*, PlxPos).
    template <class F> void ForEach(F&& f) const {
        for (PlxPos p = m_head; p; p = m_nodes[p - 1].next) f(m_nodes[p - 1].obj, p);
    }
    // Asks memory for the list's nodes, or for the first `lines` cache lines of each of its
    // objects (as a hint: a caller about to walk many small lists asks for the next ones while
    // it works on one).
    void PrefetchNodes() const {
        const char* p = reinterpret_cast<const char*>(m_nodes.data());
        for (size_t at = 0, bytes = m_nodes.size() * sizeof(Node); at < bytes; at += 64) __builtin_prefetch(p + at);
    }
    void PrefetchObjects(size_t lines) const {
        for (const Node& n : m_nodes)
            if (n.obj)
                for (size_t l = 0; l < lines; ++l) __builtin_prefetch(reinterpret_cast<const char*>(n.obj) + 64 * l);
    }
    // True when f(const T*) holds for every object, visited in list order up to the first that
    // fails.
    template <class F> bool AllOf(F&& f) const {
        // The objects are separate allocations, each read after its node: all are asked from
        // memory first, so that their loads overlap instead of waiting one after the other.
        for (const Node& n : m_nodes)
            if (n.obj) {
                __builtin_prefetch(n.obj);
                if constexpr (sizeof(T) > 64) __builtin_prefetch(reinterpret_cast<const char*>(n.obj) + 64);
            }
        for (PlxPos p = m_head; p; p = m_nodes[p - 1].next)
            if (!f(static_cast<const T*>(m_nodes[p - 1].obj))) return false;
        return true;
    }

private:
    struct Node {
        T* obj = nullptr;
        PlxPos prev = 0;
        PlxPos next = 0;
    };
    PlxPos NewNode(T* obj) {
        m_nodes.push_back(Node{obj, 0, 0});
        ++m_count;
        ++m_version;
        return static_cast<PlxPos>(m_nodes.size());
    }
    void Link(PlxPos p, PlxPos prev, PlxPos next) {
        m_nodes[p - 1].prev = prev;
        m_nodes[p - 1].next = next;
        if (prev) m_nodes[prev - 1].next = p;
        else m_head = p;
        if (next) m_nodes[next - 1].prev = p;
        else m_tail = p;
    }

    std::vector<Node> m_nodes;
    PlxPos m_head = 0;
    PlxPos m_tail = 0;
    size_t m_count = 0;
    uint64_t m_version = 0;
};

class QPainter;
struct PlxDrawContext;
class CVectorShape;
class CBezierVector;
class CAnnotation;
class CPointUnit;
class CBezierPoint;
class CShapeIndex;

// The shape list of a vector layer (and of an image layer's region paths). Owns its shapes;
// removed shapes stay listed, flagged, until their release. With a registry attached every
// added shape (and every anchor of a path) gets a per-document id.
class CShapeList : public PlxList<CVectorShape> {
public:
    CShapeList();
    ~CShapeList();
    CShapeList(CShapeList&&) noexcept;
    CShapeList& operator=(CShapeList&&) noexcept;

    void SetRegistry(CObjectRegistry* reg);
    CObjectRegistry* GetRegistry() const { return m_reg; }

    // Adds at the tail; the spatial index hears of it (CShapeIndex::NoteAppended), so that its
    // next sync looks at the new shape alone. The other changes of the list itself make the
    // next sync compare every shape.
    PlxPos AddTail(CVectorShape* s);
    // Removes and destroys the shape at pos (the release of a step that made it).
    void RemoveAt(PlxPos pos);

    // ---- Selection enumerators. Every writer, mover and count uses these, so they agree. ----
    // The selected shapes are looked for among those the spatial index names as maybe showing
    // marks (CShapeIndex::MarkCandidates) when its records can tell, else in the whole list.
    struct AnchorRef {
        CBezierVector* path;
        CBezierPoint* point;
    };
    // Anchors that move with the selection, in list order: not removed, on a live path, and
    // anchor-selected or on a selected path.
    std::vector<AnchorRef> SelectedAnchors() const;
    std::vector<CBezierVector*> SelectedPaths() const; // live selected paths
    std::vector<CAnnotation*> SelectedTexts() const;   // live selected texts
    std::vector<CPointUnit*> SelectedPoints() const;   // live selected point symbols
    std::vector<CVectorShape*> SelectedShapes() const; // any live selected shape
    std::vector<CVectorShape*> LiveShapes() const;     // every shape not removed

    int GetBSelectedNum() const; // anchors of ForEachSelectedAnchor
    // Selected live paths; first, when given, receives the first of them.
    int GetSelectedBVNum(CBezierVector** first = nullptr) const;
    int GetSelTextNum() const;
    int GetBSelPtNum() const;
    int GetBSelNum() const; // all selected live shapes

    bool IsExistVector() const; // at least one live shape

    // Operations on the selection.
    void UnSelBVector();                          // clears every selection flag of every shape
    void MoveAnchorOneStep(double dx, double dy); // selected anchors, from their backups
    void MovePointUnit(double dx, double dy);     // selected point symbols, from their backups
    void BakSelection();                          // backups of every shape = current
    void UpdateBVBorderBox();
    void UpdateBVAnCtrlBox();
    int DelSelected(); // flags the selected shapes removed; returns how many
    // Applies the nine path attributes to every selected live path.
    void SetSelectBVPro(uint8_t lineAlpha, int32_t width, int32_t style, COLORREF line, uint8_t transparency,
                        uint8_t fillAlpha, COLORREF fill, int32_t lineSymbol, int32_t fillType);
    void ScaleTranslation(double sx, double sy, double dx, double dy);

    // Draws the live shapes in list order (painter coordinates: image pixels × zoom). A long
    // list draws only the shapes its spatial index finds near the visible area.
    void Draw(QPainter& p, const PlxDrawContext& dc) const;
    // The selection marks of the live shapes (CVectorShape::DrawMarks), in list order.
    void DrawMarks(QPainter& p, const PlxDrawContext& dc) const;
    // The same for the shapes that showed marks at the last sync of the index (CShapeIndex::
    // Marked), without visiting the others: for a caller that syncs the index after every
    // change of selection and paints again when the marked shapes changed. A short list, or
    // one whose index never went through a whole sync, is walked.
    void DrawSyncedMarks(QPainter& p, const PlxDrawContext& dc) const;
    // The spatial index over the shapes (CShapeIndex.h); null after the list was moved from.
    CShapeIndex* Index() const { return m_index.get(); }
    // Lists shorter than this are drawn by walking them.
    static constexpr size_t kIndexedDrawMin = 64;

private:
    CObjectRegistry* m_reg = nullptr;
    std::unique_ptr<CShapeIndex> m_index;
};
