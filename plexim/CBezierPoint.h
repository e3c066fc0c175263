// One anchor of a Bezier path: the anchor, its forward control (toward the next anchor) and
// backward control (toward the previous anchor), their saved copies, and its flags.
#pragma once

#include "PlximTypes.h"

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

    PlxId GetId() const { return m_id; }
    void AttachRegistry(CObjectRegistry* reg);

    LFPOINT m_anchor{};
    LFPOINT m_fwd{};
    LFPOINT m_bwd{};
    LFPOINT m_bakAnchor{};
    LFPOINT m_bakFwd{};
    LFPOINT m_bakBwd{};
    bool m_bSmooth = false;
    bool m_bSelected = false; // anchor selected
    bool m_bFwdShown = false; // forward control drawn with its handle
    bool m_bBwdShown = false; // backward control drawn with its handle
    bool m_bRemoved = false;  // deleted, kept for undo

private:
    PlxId m_id = 0;
    CObjectRegistry* m_reg = nullptr;
};
