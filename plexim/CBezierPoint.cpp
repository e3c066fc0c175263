/*
 * Moves, scales and reverses one anchor, passing new points to SetPoints so that the shape epoch
 * advances only on a real change and kept flattenings can tell they are stale.
 */
#include "CBezierPoint.h"

#include <cmath>
#include <utility>

CBezierPoint::CBezierPoint(LFPOINT anchor, LFPOINT fwd, LFPOINT bwd, int smooth, int selected, int fwdShown,
                           int bwdShown)
    : m_bakAnchor(anchor), m_bakFwd(fwd), m_bakBwd(bwd), m_bSmooth(smooth != 0), m_bSelected(selected != 0),
      m_bFwdShown(fwdShown != 0), m_bBwdShown(bwdShown != 0), m_anchor(anchor), m_fwd(fwd), m_bwd(bwd) {}

// The copy starts with id 0 and no registry, so destroying it leaves the source registered.
CBezierPoint::CBezierPoint(const CBezierPoint& o)
    : m_bakAnchor(o.m_bakAnchor), m_bakFwd(o.m_bakFwd), m_bakBwd(o.m_bakBwd), m_bSmooth(o.m_bSmooth),
      m_bSelected(o.m_bSelected), m_bFwdShown(o.m_bFwdShown), m_bBwdShown(o.m_bBwdShown), m_anchor(o.m_anchor),
      m_fwd(o.m_fwd), m_bwd(o.m_bwd), m_bRemoved(o.m_bRemoved) {}

CBezierPoint::~CBezierPoint() {
    if (m_reg && m_id) m_reg->Unregister(m_id);
}

void CBezierPoint::AttachRegistry(CObjectRegistry* reg) {
    if (reg == m_reg) return;
    if (m_reg && m_id) m_reg->Unregister(m_id);
    m_reg = reg;
    m_id = reg ? reg->Register(this, PlxObjKind::Anchor) : 0;
}

void CBezierPoint::ExchangeHT() {
    std::swap(m_fwd, m_bwd);
    std::swap(m_bakFwd, m_bakBwd);
    std::swap(m_bFwdShown, m_bBwdShown);
    // The swaps bypass SetPoints, so the epoch must be advanced by hand.
    BumpShapeEpoch();
}

static LFPOINT Shifted(LFPOINT p, double dx, double dy) { return LFPOINT{p.x + dx, p.y + dy}; }

void CBezierPoint::Translate(double dx, double dy) {
    for (LFPOINT* p : {&m_bakAnchor, &m_bakFwd, &m_bakBwd}) *p = Shifted(*p, dx, dy);
    SetPoints(Shifted(m_anchor, dx, dy), Shifted(m_fwd, dx, dy), Shifted(m_bwd, dx, dy));
}

void CBezierPoint::MoveFromBak(double dx, double dy) {
    // Offsets count from the saved points and don't add up: 3 then 5 ends 5 away, not 8.
    SetPoints(Shifted(m_bakAnchor, dx, dy), Shifted(m_bakFwd, dx, dy), Shifted(m_bakBwd, dx, dy));
}

void CBezierPoint::ScaleTranslation(double sx, double sy, double dx, double dy) {
    // The factors divide: x 30 with sx 2 and dx 5 gives 20. Zero is not checked here;
    // CBezierVector::ScaleTranslation rejects it beforehand.
    auto map = [&](LFPOINT p) { return LFPOINT{p.x / sx + dx, p.y / sy + dy}; };
    SetPoints(map(m_anchor), map(m_fwd), map(m_bwd));
    BakPoint();
}
