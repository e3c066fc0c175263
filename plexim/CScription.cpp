/*
 * Moves a box's outer edges and inner lines with the mouse, edits and paints its cells, and stores
 * the result. OLMouseDown asks HitLine what was pressed and saves the geometry; OnMouseMove then
 * works from that saved copy until OnLBUp ends the grab. CellAt and Draw both take their
 * rectangles from GetCellRect, so hit testing and painting agree. The setters store values
 * unchecked, so GetCellRect clamps the lines itself. An edit is open while m_nEditCell is not
 * negative, from BeginEdit to EndEdit or DestroyEdit.
 */
#include "CScription.h"

#include "PlxByteIO.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// Read accepts geometry up to this size and the right and bottom drags stop at it.
constexpr int kMaxGeom = 1 << 24;
constexpr uint32_t kMaxCellText = 1u << 16;
// Clamps while still in double, since casting an out-of-range double to int is undefined. NaN and
// both infinities give lo. Needs lo <= hi.
int ClampInt(double v, int lo, int hi) {
    if (!std::isfinite(v)) return lo;
    return static_cast<int>(std::clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
}
} // namespace

CScription::CScription() {
    for (Cell& c : m_cells) c.font.lfHeight = 1200;
    bak();
}

// The slot order is relied on by the Getbak getters and by the drag code in OnMouseMove.
void CScription::bak() {
    m_bak[0] = m_width;
    m_bak[1] = m_height;
    m_bak[2] = m_row1;
    m_bak[3] = m_col1;
    m_bak[4] = m_col2;
}

void CScription::GetRawFields(int32_t out[3]) const {
    out[0] = m_x;
    out[1] = m_y;
    out[2] = m_nCurCell;
}

void CScription::SetRawFields(const int32_t in[3]) {
    m_x = in[0];
    m_y = in[1];
    // A stored index may be anything: 7 becomes 4 and -1 becomes 0, so it stays usable as a cell
    // index.
    m_nCurCell = Clamp(in[2]);
}

QRect CScription::GetBox() const { return QRect(m_x, m_y, std::max(0, m_width), std::max(0, m_height)); }

QRect CScription::GetCellRect(int i) const {
    const int w = std::max(0, m_width), h = std::max(0, m_height);
    // Lines outside the box or out of order give empty cells, not negative sizes. With the default
    // geometry cell 3 is x 20+130=150, y 20+50=70, width 270-130=140, height 160-50=110.
    const int r1 = std::clamp(m_row1, 0, h);
    const int c1 = std::clamp(m_col1, 0, w);
    const int c2 = std::clamp(m_col2, c1, w);
    switch (i) {
    case 0: return QRect(m_x, m_y, c1, r1);
    case 1: return QRect(m_x + c1, m_y, w - c1, r1);
    case 2: return QRect(m_x, m_y + r1, c1, h - r1);
    case 3: return QRect(m_x + c1, m_y + r1, c2 - c1, h - r1);
    case 4: return QRect(m_x + c2, m_y + r1, w - c2, h - r1);
    default: return QRect();
    }
}

int CScription::CellAt(LFPOINT pt) const {
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return -1;
    for (int i = 0; i < kCells; ++i) {
        QRect r = GetCellRect(i);
        // Half-open test: a point on a shared line belongs to the cell right of it or below it.
        // QRect::right() is left+width-1, hence the explicit sums.
        if (pt.x >= r.left() && pt.x < r.left() + r.width() && pt.y >= r.top() && pt.y < r.top() + r.height()) return i;
    }
    return -1;
}

void CScription::SetCellText(int i, std::u16string text) {
    if (text.size() > kMaxCellText) text.resize(kMaxCellText);
    m_cells[Clamp(i)].text = std::move(text);
}

CScription::Grab CScription::HitLine(LFPOINT pt) const {
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return kNone;
    const double l = m_x, t = m_y, r = m_x + m_width, b = m_y + m_height;
    if (pt.x < l - kEdgeTol || pt.x > r + kEdgeTol || pt.y < t - kEdgeTol || pt.y > b + kEdgeTol) return kNone;
    auto near = [](double a, double b) { return std::abs(a - b) <= kEdgeTol; };
    // The order settles overlaps: the bottom right corner grabs the right edge, and column 2 wins
    // over a column 1 within tolerance. The left and top edges have no grab of their own and end
    // as kGrabMove.
    if (near(pt.x, r)) return kGrabRight;
    if (near(pt.y, b)) return kGrabBottom;
    if (near(pt.y, t + m_row1) && pt.x > l && pt.x < r) return kGrabRow1;
    // Column 2 divides the bottom row only, so above row 1 it cannot be grabbed.
    if (near(pt.x, l + m_col2) && pt.y > t + m_row1 && pt.y < b) return kGrabCol2;
    if (near(pt.x, l + m_col1) && pt.y > t && pt.y < b) return kGrabCol1;
    return kGrabMove;
}

int CScription::OLMouseDown(LFPOINT pt, int& dragging) {
    Grab g = HitLine(pt);
    if (g == kNone) return 0;
    bak();
    m_grab = g;
    m_bEdgeDragged = false;
    m_ptPress = pt;
    dragging = 1;
    return 1;
}

int CScription::OnMouseMove(LFPOINT pt, int dragging, int& mouseShape, QRect& oldRect) {
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return 0;
    if (m_grab == kNone || !dragging) {
        // Drops a grab left over from a press whose release never came here, so that it cannot
        // resume later.
        m_grab = dragging ? m_grab : kNone;
        Grab g = HitLine(pt);
        switch (g) {
        case kNone: return 0;
        case kGrabCol1:
        case kGrabCol2:
        case kGrabRight: mouseShape = kCursorSizeWE; break;
        case kGrabRow1:
        case kGrabBottom: mouseShape = kCursorSizeNS; break;
        case kGrabMove: break; // inside a cell: the cursor stays as it is
        }
        return 1;
    }
    oldRect = GetBox();
    // Offsets count from the press, not the last move, so rounding does not add up and a line
    // pressed slightly off centre does not jump.
    const double dx = pt.x - m_ptPress.x, dy = pt.y - m_ptPress.y;
    const int bW = m_bak[0], bH = m_bak[1], bR1 = m_bak[2], bC1 = m_bak[3], bC2 = m_bak[4];
    switch (m_grab) {
    case kGrabMove:
        // The box's place belongs to the map sheet's layout: a press inside it only keeps the
        // tools away (and lets the view edit a cell).
        return 1;
    // Pressed at x 151 and moved to 201, column 1 goes from 130 to 180, within 10..260 when column
    // 2 is 270. The std::max keeps the upper bound from falling below the lower one.
    case kGrabCol1: m_col1 = ClampInt(bC1 + dx, kMinExtent, std::max(kMinExtent, m_col2 - kMinExtent)); break;
    case kGrabCol2: m_col2 = ClampInt(bC2 + dx, m_col1 + kMinExtent, std::max(m_col1 + kMinExtent, m_width - kMinExtent)); break;
    case kGrabRow1: m_row1 = ClampInt(bR1 + dy, kMinExtent, std::max(kMinExtent, m_height - kMinExtent)); break;
    case kGrabRight: m_width = ClampInt(bW + dx, m_col2 + kMinExtent, kMaxGeom); break;
    case kGrabBottom: m_height = ClampInt(bH + dy, m_row1 + kMinExtent, kMaxGeom); break;
    case kNone: break;
    }
    mouseShape = (m_grab == kGrabRow1 || m_grab == kGrabBottom) ? kCursorSizeNS : kCursorSizeWE;
    // Compared with the press values, so dragging a line back to its start clears the flag.
    m_bEdgeDragged = m_width != bW || m_height != bH || m_row1 != bR1 || m_col1 != bC1 || m_col2 != bC2;
    return 1;
}

// The edge flag and the saved geometry stay, so both can still be read after the release.
void CScription::OnLBUp(LFPOINT) { m_grab = kNone; }

bool CScription::OnRButtonDown(LFPOINT pt) {
    int c = CellAt(pt);
    // Just outside the frame but within kEdgeTol there is no cell: the click counts, and the
    // current cell stays.
    if (c < 0) return HitLine(pt) != kNone;
    m_nCurCell = c;
    return true;
}

bool CScription::BeginEdit(int cell) {
    if (cell < 0 || cell >= kCells) return false;
    if (IsEditing()) DestroyEdit();
    m_nEditCell = cell;
    m_nCurCell = cell;
    m_editCopy = m_cells[cell].text;
    return true;
}

void CScription::EndEdit(bool commit, const std::u16string& text) {
    if (!IsEditing()) return;
    const int cell = m_nEditCell;
    // Cleared before the notification, so the callback sees no open edit and may begin another.
    m_nEditCell = -1;
    if (!commit || text == m_cells[cell].text) return;
    SetCellText(cell, text);
    if (m_onCellEdited) m_onCellEdited();
}

void CScription::DestroyEdit() { m_nEditCell = -1; }

void CScription::Draw(QPainter& p, double zoom) const {
    if (!std::isfinite(zoom) || zoom <= 0) zoom = 1.0;
    auto z = [zoom](const QRect& r) { return QRectF(r.x() * zoom, r.y() * zoom, r.width() * zoom, r.height() * zoom); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRectF box = z(GetBox());
    p.fillRect(box, Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    for (int i = 0; i < kCells; ++i) {
        const Cell& c = m_cells[i];
        QRectF r = z(GetCellRect(i));
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(r);
        if (c.text.empty() || r.width() < 1 || r.height() < 1) continue;
        double px = PlxTextMeasure::LPToPixels(std::abs(static_cast<double>(c.font.lfHeight))) * zoom;
        // Written as a negation so that a NaN size is skipped too.
        if (!(px >= 0.5) || px > 4096) continue;
        p.setFont(PlxTextMeasure::MakeFont(c.font, px));
        p.setPen(QColor(static_cast<int>(ColorR(c.colour)), static_cast<int>(ColorG(c.colour)),
                        static_cast<int>(ColorB(c.colour))));
        int flags = Qt::AlignTop;
        // The low two bits choose the alignment: 0x12011 & 3 is 1, centred. Bit 0x10, set in all
        // three kAlign constants, turns on word wrap.
        switch (c.format & 3) {
        case 1: flags |= Qt::AlignHCenter; break;
        case 2: flags |= Qt::AlignRight; break;
        default: flags |= Qt::AlignLeft; break;
        }
        if (c.format & 0x10) flags |= Qt::TextWordWrap;
        // Confines the clip to this cell; otherwise it would cut off the next cell's frame.
        p.save();
        p.setClipRect(r);
        p.drawText(r.adjusted(2, 2, -2, -2), flags, QString::fromStdU16String(c.text));
        p.restore();
    }
    p.restore();
}

void CScription::Write(PlxByteWriter& w) const {
    w.I32(m_width);
    w.I32(m_height);
    w.I32(m_row1);
    w.I32(m_col1);
    w.I32(m_col2);
    int32_t raw[3];
    GetRawFields(raw);
    for (int32_t v : raw) w.I32(v);
    for (const Cell& c : m_cells) {
        c.font.Write(w);
        w.U32(c.colour);
        w.U32(c.format);
        w.Text16(c.text);
    }
}

bool CScription::Read(PlxByteReader& r) {
    int32_t g[5] = {}, raw[3] = {};
    for (int32_t& v : g) r.I32(v);
    for (int32_t& v : raw) r.I32(v);
    // Checked before the range test, which the initial zeros would pass.
    if (!r.Ok()) return false;
    for (int32_t v : g)
        if (v < -kMaxGeom || v > kMaxGeom) return false;
    // Filled apart from m_cells, so a failure halfway leaves the box as it was.
    std::array<Cell, kCells> cells;
    for (Cell& c : cells) {
        c.font.Read(r);
        r.U32(c.colour);
        r.U32(c.format);
        if (!r.Text16(c.text, kMaxCellText)) return false;
    }
    if (!r.Ok()) return false;
    m_width = g[0];
    m_height = g[1];
    m_row1 = g[2];
    m_col1 = g[3];
    m_col2 = g[4];
    SetRawFields(raw);
    m_cells = std::move(cells);
    bak();
    return true;
}
