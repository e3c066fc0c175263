/*
 * Keeps a point symbol at whole image pixels and moves, draws, hit-tests and stores it. Drags run
 * from a saved position: Move reads it without changing it, while Translate and ScaleTranslation
 * change the current position and then save it again. Drawing scales position and radius by the
 * zoom and hands the symbol to a library hook, then adds the selection frame on top.
 */
#include "CPointUnit.h"

#include "PlxByteIO.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

CSblLib* CPointUnit::m_slib = nullptr;

namespace {
constexpr int32_t kMaxRadius = 1 << 20;
// Bounding to two billion before the cast keeps the result within int, and a NaN or infinity
// becomes 0.
int ClampInt(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::round(v), -2.0e9, 2.0e9));
}
} // namespace

CPointUnit::CPointUnit(int x, int y, CSblLib* lib) : CVectorShape(kPoint), m_x(x), m_y(y), m_bakX(x), m_bakY(y), m_pLib(lib) {}

LFRECT CPointUnit::GetBox() const {
    double r = std::max(0, m_nValue);
    return LFRECT{m_x - r, m_y - r, m_x + r, m_y + r};
}

bool CPointUnit::IsPointInArea(LFPOINT pt) const {
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return false;
    // The area is a square, at least 3 pixels each way from the centre, so tiny symbols can still
    // be hit.
    double r = std::max(3, m_nValue);
    return std::abs(pt.x - m_x) <= r && std::abs(pt.y - m_y) <= r;
}

void CPointUnit::Move(int dx, int dy) {
    // The sum is made in double, so a large offset is clamped instead of overflowing int.
    m_x = ClampInt(static_cast<double>(m_bakX) + dx);
    m_y = ClampInt(static_cast<double>(m_bakY) + dy);
}

void CPointUnit::Translate(double dx, double dy) {
    m_x = ClampInt(m_x + dx);
    m_y = ClampInt(m_y + dy);
    bak();
}

void CPointUnit::ScaleTranslation(double sx, double sy, double dx, double dy) {
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0 || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    // The scale divides: x = 100 with sx = 2 and dx = 5 gives 55. The radius stays as it was.
    m_x = ClampInt(m_x / sx + dx);
    m_y = ClampInt(m_y / sy + dy);
    bak();
}

void CPointUnit::Draw(QPainter& p, const PlxDrawContext& dc) const {
    if (m_bRemoved) return;
    const double zoom = (std::isfinite(dc.zoom) && dc.zoom > 0) ? dc.zoom : 1.0;
    if (!PlxRectsTouch(PlxInflate(GetBox(), 1), dc.visible)) return;
    const QPointF c(m_x * zoom, m_y * zoom);
    const double size = 2.0 * std::max(0, m_nValue) * zoom;
    CSblLib* lib = m_pLib ? m_pLib : m_slib;
    if (lib && SymbolHooks().drawPoint) SymbolHooks().drawPoint(lib, p, m_nSymbol, c, size, m_cr);
    if (dc.showSelection) DrawMarks(p, dc);
}

void CPointUnit::DrawMarks(QPainter& p, const PlxDrawContext& dc) const {
    if (m_bRemoved || !m_bSelected) return;
    const double zoom = (std::isfinite(dc.zoom) && dc.zoom > 0) ? dc.zoom : 1.0;
    if (!PlxRectsTouch(PlxInflate(GetBox(), 1), dc.visible)) return;
    const QPointF c(m_x * zoom, m_y * zoom);
    const double size = 2.0 * std::max(0, m_nValue) * zoom;
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // At zoom 0.25 a radius of 8 gives 2, so the frame uses 3.
        double h = std::max(3.0, size / 2);
        p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
        p.restore();
    }
}

std::unique_ptr<CVectorShape> CPointUnit::CloneShape() const { return std::make_unique<CPointUnit>(*this); }

void CPointUnit::WriteBody(PlxByteWriter& w, bool) const {
    w.I32(m_x);
    w.I32(m_y);
    w.I32(m_nSymbol);
    w.I32(m_nValue);
    w.U32(m_cr);
}

std::unique_ptr<CPointUnit> CPointUnit::ReadBody(PlxByteReader& r, uint16_t) {
    int32_t x = 0, y = 0, sym = 0, val = 0;
    uint32_t cr = 0;
    r.I32(x);
    r.I32(y);
    r.I32(sym);
    r.I32(val);
    r.U32(cr);
    // One check after all reads covers a short body as well as a radius out of range.
    if (!r.Ok() || val < 0 || val > kMaxRadius) return nullptr;
    auto p = std::make_unique<CPointUnit>(x, y, m_slib);
    p->m_nSymbol = sym;
    p->m_nValue = val;
    p->m_cr = cr;
    return p;
}
