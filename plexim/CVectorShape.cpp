/*
 * Holds what the vector shapes share: an id in a document's registry, the trail of changes left
 * for a spatial index, and small unit and rectangle helpers. The index hands a shape its log and
 * list position through JoinChangeLog; after that Changed, called by the setters, puts the
 * position into the log once per round, under the log's lock.
 */
#include "CVectorShape.h"

#include "PlxTextMeasure.h"

#include <algorithm>
#include <cmath>

namespace {
thread_local bool t_transientDrawing = false;
}

PlxTransientDrawing::PlxTransientDrawing() : m_was(t_transientDrawing) { t_transientDrawing = true; }
PlxTransientDrawing::~PlxTransientDrawing() { t_transientDrawing = m_was; }
bool PlxTransientDrawing::Active() { return t_transientDrawing; }

// The copy starts without id, registry or change log; with a copied id, its destructor would
// unregister the original.
CVectorShape::CVectorShape(const CVectorShape& o)
    : m_nKind(o.m_nKind), m_bRemoved(o.m_bRemoved), m_bSelected(o.m_bSelected) {}

void CVectorShape::Changed() const {
    PlxShapeChangeLog* log = m_changeLog.get();
    if (!log) return;
    std::lock_guard<std::mutex> l(log->lock);
    if (m_changeRound == log->round) return;
    m_changeRound = log->round;
    if (log->overflow) return;
    if (log->positions.size() >= PlxShapeChangeLog::kMaxListed) {
        log->overflow = true;
        // Assigning a new vector gives the storage back, which clear() would keep.
        log->positions = std::vector<uint32_t>();
        return;
    }
    log->positions.push_back(m_changePos);
}

void CVectorShape::JoinChangeLog(const std::shared_ptr<PlxShapeChangeLog>& log, uint32_t pos) const {
    // A full sync joins every shape again: nothing is written when nothing differs.
    if (m_changeLog == log && m_changePos == pos) return;
    m_changeLog = log;
    m_changePos = pos;
    // Rounds of a log start at 1, so 0 lets the next Changed() record the shape in its new log.
    m_changeRound = 0;
}

CVectorShape::~CVectorShape() {
    if (m_reg && m_id) m_reg->Unregister(m_id);
}

void CVectorShape::AttachRegistry(CObjectRegistry* reg) {
    if (reg == m_reg) return;
    if (m_reg && m_id) m_reg->Unregister(m_id);
    m_reg = reg;
    m_id = reg ? reg->Register(this, PlxObjKind::Shape) : 0;
}

int CVectorShape::LPtoPixel(int lp) {
    return static_cast<int>(std::trunc(PlxTextMeasure::LPToPixels(lp)));
}

int CVectorShape::PixeltoLP(int px) {
    // The clamp must come before the cast, since converting a double outside the range of int is
    // undefined.
    return static_cast<int>(std::clamp(std::trunc(PlxTextMeasure::PixelsToLP(px)), -2147483647.0, 2147483647.0));
}

PlxSymbolHooks& CVectorShape::SymbolHooks() {
    static PlxSymbolHooks hooks;
    return hooks;
}

bool PlxRectsTouch(const LFRECT& a, const QRectF& v) {
    if (v.isEmpty()) return true;
    return !(a.right < v.left() || a.left > v.right() || a.bottom < v.top() || a.top > v.bottom());
}

LFRECT PlxUnion(const LFRECT& a, const LFRECT& b) {
    return LFRECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

LFRECT PlxInflate(const LFRECT& r, double d) { return LFRECT{r.left - d, r.top - d, r.right + d, r.bottom + d}; }
