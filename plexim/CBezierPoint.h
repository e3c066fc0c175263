// One anchor of a Bezier path: the anchor, its forward control (toward the next anchor) and
// backward control (toward the previous anchor), their saved copies, and its flags.
#pragma once

#include "PlximTypes.h"

#include <atomic>
#include <cstdint>
#include <cstring>

class CBezierPoint {
public:
    CBezierPoint() = default;
    // Anchor, forward control, backward control. A new anchor is selected with both handles
    // shown unless the four flags say otherwise (smooth, selected, forward shown, backward shown).
    CBezierPoint(LFPOINT anchor, LFPOINT fwd, LFPOINT bwd, int smooth = 0, int selected = 1, int fwdShown = 1,
                 int bwdShown = 1);
    // A corner at p: all three points equal.
    explicit CBezierPoint(LFPOINT p) : CBezierPoint(p, p, p) {}
    CBezierPoint(const CBezierPoint& o);
    CBezierPoint& operator=(const CBezierPoint&) = delete;
    ~CBezierPoint();

    // Saved copies = current points.
    void BakPoint() {
        m_bakAnchor = m_anchor;
        m_bakFwd = m_fwd;
        m_bakBwd = m_bwd;
    }
    // Exchanges the forward and backward controls (and their saved copies and shown flags), as
    // needed when a path is walked the other way.
    void ExchangeHT();
    // Current and saved points moved by (dx, dy).
    void Translate(double dx, double dy);
    // Current points = saved points + (dx, dy).
    void MoveFromBak(double dx, double dy);
    // x' = x / sx + dx, y' = y / sy + dy on the current points; saved copies follow.
    void ScaleTranslation(double sx, double sy, double dx, double dy);
    bool IsCorner() const { return m_fwd == m_anchor && m_bwd == m_anchor; }

    // The points that shape the curve, and whether the anchor is deleted (kept for undo). They
    // change only through the setters and edits above, each of which advances ShapeEpoch() when
    // it changes one of them (bit for bit: a move by nothing leaves the count alone).
    const LFPOINT& Anchor() const { return m_anchor; }
    const LFPOINT& Fwd() const { return m_fwd; }
    const LFPOINT& Bwd() const { return m_bwd; }
    bool IsRemoved() const { return m_bRemoved; }
    void SetAnchor(LFPOINT p) { SetPoints(p, m_fwd, m_bwd); }
    void SetFwd(LFPOINT p) { SetPoints(m_anchor, p, m_bwd); }
    void SetBwd(LFPOINT p) { SetPoints(m_anchor, m_fwd, p); }
    // Anchor and both controls at once.
    void SetPoints(LFPOINT anchor, LFPOINT fwd, LFPOINT bwd) {
        if (Same(m_anchor, anchor) && Same(m_fwd, fwd) && Same(m_bwd, bwd)) return;
        m_anchor = anchor, m_fwd = fwd, m_bwd = bwd;
        BumpShapeEpoch();
    }
    void SetRemoved(bool removed) {
        if (m_bRemoved == removed) return;
        m_bRemoved = removed;
        BumpShapeEpoch();
    }

    // A count that advances with every change of any anchor's points or deleted flag and of any
    // path's list of anchors, in the whole process: while it stands still, no curve changed, and
    // what was computed from the curves still holds. Drawing and editing never run at once, so
    // the order of its updates against other memory is of no concern.
    static uint64_t ShapeEpoch() { return s_shapeEpoch.load(std::memory_order_relaxed); }
    static void BumpShapeEpoch() { s_shapeEpoch.fetch_add(1, std::memory_order_relaxed); }

    PlxId GetId() const { return m_id; }
    void AttachRegistry(CObjectRegistry* reg);

    LFPOINT m_bakAnchor{};
    LFPOINT m_bakFwd{};
    LFPOINT m_bakBwd{};
    bool m_bSmooth = false;
    bool m_bSelected = false; // anchor selected
    bool m_bFwdShown = false; // forward control drawn with its handle
    bool m_bBwdShown = false; // backward control drawn with its handle

private:
    static bool Same(const LFPOINT& a, const LFPOINT& b) { return std::memcmp(&a, &b, sizeof(LFPOINT)) == 0; }

    LFPOINT m_anchor{};
    LFPOINT m_fwd{};
    LFPOINT m_bwd{};
    bool m_bRemoved = false; // deleted, kept for undo
    inline static std::atomic<uint64_t> s_shapeEpoch{1};
    PlxId m_id = 0;
    CObjectRegistry* m_reg = nullptr;
};
