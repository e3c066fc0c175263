/*
 * Stores, loads, copies and paints symbols and the glyphs that make up vector symbols. A Serialize
 * method serves both directions by asking the archive for its mode, and derived classes call their
 * base first, so reads must follow the same order as writes. When a CSummary loads, the archive
 * finds each glyph's class in kClasses, creates it and lets it read itself. Drawing scales design
 * coordinates, adds the target position and passes the result through SblTrunc.
 */
#include "Sbl.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cstring>

// ---- class table ----

namespace {
// Gives the table one plain function pointer per class. The caller owns the new object; ReadObject
// wraps it in a unique_ptr at once.
template <class T>
CSblObject* Create() { return new T; }

// Names must equal what GetClassName returns, since WriteObject stores that text and FindClass
// looks it up. The family must match the real base class, because CSummary casts loaded objects to
// CGlyph on the strength of it. A class without an entry can be stored but not loaded.
const SblClassInfo kClasses[] = {
    {"CSymbl", SblFamily::Symbol, &Create<CSymbl>},
    {"CRaster", SblFamily::Symbol, &Create<CRaster>},
    {"CSummary", SblFamily::Symbol, &Create<CSummary>},
    {"CGlyph", SblFamily::Glyph, &Create<CGlyph>},
    {"CRectangle", SblFamily::Glyph, &Create<CRectangle>},
    {"CPolygon", SblFamily::Glyph, &Create<CPolygon>},
    {"CCurve", SblFamily::Glyph, &Create<CCurve>},
    {"CBezier", SblFamily::Glyph, &Create<CBezier>},
};
}  // namespace

// Compares the whole name with case, and returns a pointer into the static table, so it stays
// valid in the archive's class map. ReadObject turns a null result into an exception.
const SblClassInfo* CSblArchive::FindClass(const QByteArray& name) {
    for (const SblClassInfo& c : kClasses)
        if (name == c.name) return &c;
    return nullptr;
}

QPen SblMakePen(int style, int width, COLORREF color) {
    Qt::PenStyle s = Qt::SolidLine;
    switch (style) {
    case 1: s = Qt::DashLine; break;
    case 2: s = Qt::DotLine; break;
    case 3: s = Qt::DashDotLine; break;
    case 4: s = Qt::DashDotDotLine; break;
    case 5: s = Qt::NoPen; break;
    default: s = Qt::SolidLine; break;
    }
    // NoPen is left out of this rule, otherwise a wide invisible pen would become a visible solid
    // one.
    if (width > 1 && s != Qt::NoPen) s = Qt::SolidLine;
    QPen pen(SblColor(color));
    pen.setStyle(s);
    // Negative widths become 0, which Qt draws as a line one pixel wide whatever the painter's
    // transformation.
    pen.setWidth(std::max(0, width));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// ---- symbols ----

void CSymbl::Serialize(CSblArchive& ar) {
    // The order of these calls is the file layout: the name precedes the type, unlike in the class
    // declaration. is_vector travels in 16 bits and returns without sign, so -1 would load as
    // 65535.
    if (ar.IsStoring()) {
        ar.WriteI32(symbol_id);
        ar.WriteString(symbol_name);
        ar.WriteString(symbol_type);
        ar.WritePoint(anchor);
        ar.WriteU16(static_cast<std::uint16_t>(is_vector & 0xFFFF));
    } else {
        symbol_id = ar.ReadI32();
        symbol_name = ar.ReadString();
        symbol_type = ar.ReadString();
        anchor = ar.ReadPoint();
        is_vector = ar.ReadU16();
    }
}

void CSymbl::Draw(QPainter*, int, int, double) {}

void CRaster::Serialize(CSblArchive& ar) {
    CSymbl::Serialize(ar);
    if (ar.IsStoring()) {
        QByteArray bmp;
        if (dib.Write(bmp) == 0) {
            // A symbol without an image: fourteen bytes that the image reader consumes and
            // refuses, so that the file stays readable and the symbol loads without image.
            bmp = QByteArray(14, '\0');
        }
        ar.WriteRaw(bmp);
    } else {
        // The image carries no length of its own in the archive; Read decides where it ends. A
        // refused image raises no exception: dib stays empty, the symbol still loads, and Draw
        // paints nothing.
        dib.Read(ar.Reader());
    }
}

// One image pixel covers 10 * scale units, so a scale of one tenth shows the image pixel for
// pixel. With x = 10 and scale 0.5 the right edge is 10 + 160 = 170. The source is the top-left 32
// x 32 pixels, whatever size the header gives.
void CRaster::Draw(QPainter* painter, int x, int y, double scale) {
    CRect dest;
    dest.left = x;
    dest.top = y;
    dest.right = SblTrunc(x + 32 * scale * 10);
    dest.bottom = SblTrunc(y + 32 * scale * 10);
    CRect src{0, 0, 32, 32};
    dib.Paint(painter, dest, src);
}

void CSummary::Serialize(CSblArchive& ar) {
    CSymbl::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(glyphs.size()));
        for (auto& g : glyphs) ar.WriteObject(*g);
    } else {
        // Loading replaces the old glyphs. If a later glyph fails, the exception leaves those read
        // so far in the list.
        glyphs.clear();
        const std::uint32_t n = ar.ReadCount();
        for (std::uint32_t i = 0; i < n; ++i) {
            // ReadObject throws instead of returning null and has checked the family, so the cast
            // below is valid and the list holds no null entries.
            std::unique_ptr<CSblObject> obj = ar.ReadObject(SblFamily::Glyph);
            glyphs.emplace_back(static_cast<CGlyph*>(obj.release()));
        }
    }
}

void CSummary::Draw(QPainter* painter, int x, int y, double scale) {
    // The anchor's x places the symbol in both directions.
    const int ox = SblTrunc(x - anchor.x() * scale);
    const int oy = SblTrunc(y - anchor.x() * scale);
    // List order is painting order: later glyphs cover earlier ones.
    for (auto& g : glyphs) g->Draw(painter, ox, oy, scale);
}

// Adds to whatever the target already holds. The target must be a different symbol, since copying
// into this one would grow the list while it is being walked.
void CSummary::CopyGlyphsTo(CSummary* target) const {
    for (const auto& g : glyphs) g->CopyTo(target);
}

// ---- glyphs ----

void CGlyph::Serialize(CSblArchive& ar) {
    // graph_type comes first and is complete before a derived class continues, which CRectangle
    // needs to know whether a corner follows.
    if (ar.IsStoring()) {
        ar.WriteU16(static_cast<std::uint16_t>(graph_type & 0xFFFF));
        ar.WriteBox(rect);
        ar.WriteI32(is_fill);
        ar.WriteI32(edge_width);
        ar.WriteU32(edge_color);
        ar.WriteU32(fill_color);
        ar.WriteI32(edge_type);
        ar.WriteI32(fill_type);
    } else {
        graph_type = ar.ReadU16();
        rect = ar.ReadBox();
        is_fill = ar.ReadI32();
        edge_width = ar.ReadI32();
        edge_color = ar.ReadU32();
        fill_color = ar.ReadU32();
        edge_type = ar.ReadI32();
        fill_type = ar.ReadI32();
    }
}

void CGlyph::CopyTo(CSummary*) const {}
void CGlyph::Draw(QPainter*, int, int, double) {}

// Covers the base fields only, graph_type included, so a copy that changes kind has to set its
// type after this call.
void CGlyph::CopyFieldsTo(CGlyph& g) const {
    g.graph_type = graph_type;
    g.edge_color = edge_color;
    g.edge_width = edge_width;
    g.fill_color = fill_color;
    g.is_fill = is_fill;
    g.edge_type = edge_type;
    g.fill_type = fill_type;
    g.rect = rect;
}

void CRectangle::Serialize(CSblArchive& ar) {
    CGlyph::Serialize(ar);
    // Only type 4 has a corner in the archive; reading one for another type would shift everything
    // behind it by 8 bytes.
    if (graph_type == 4) {
        if (ar.IsStoring())
            ar.WritePoint(corner);
        else
            corner = ar.ReadPoint();
    }
}

void CRectangle::CopyTo(CSummary* target) const {
    std::unique_ptr<CGlyph> copy;
    // A plain rectangle is copied as a closed four-point polygon; type 6 makes CPolygon::Draw join
    // the last point to the first. Sorting the sides handles a reversed box: left 50 and right 10
    // give l = 10 and r = 50.
    if (graph_type == 2) {
        auto poly = std::make_unique<CPolygon>();
        CopyFieldsTo(*poly);
        poly->graph_type = 6;
        const int l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
        const int t = std::min(rect.top, rect.bottom), b = std::max(rect.top, rect.bottom);
        poly->SetPoints({QPoint(l, t), QPoint(r, t), QPoint(r, b), QPoint(l, b)});
        copy = std::move(poly);
    } else {
        auto r = std::make_unique<CRectangle>();
        CopyFieldsTo(*r);
        copy = std::move(r);
    }
    // Without a target the copy is simply destroyed.
    if (target) target->glyphs.push_back(std::move(copy));
}

namespace {
// Region of a rectangle, rounded rectangle or ellipse over [l, r) x [t, b).
QPainterPath RegionPath(int type, const QRectF& box, const QPointF& corner) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (box.width() <= 0 || box.height() <= 0) return path;
    // The corner holds the full width and height of the ellipse while Qt expects radii, hence the
    // halving. The clamp catches corners that became negative when the frame was shrunk.
    if (type == 2)
        path.addRect(box);
    else if (type == 4)
        path.addRoundedRect(box, std::max(0.0, corner.x() / 2), std::max(0.0, corner.y() / 2));
    else
        path.addEllipse(box);
    return path;
}
}  // namespace

void CRectangle::Draw(QPainter* painter, int x, int y, double scale) {
    if (!painter) return;
    const int l = SblTrunc(x + rect.left * scale);
    const int t = SblTrunc(y + rect.top * scale);
    const int r = SblTrunc(x + rect.right * scale);
    const int b = SblTrunc(y + rect.bottom * scale);
    painter->save();
    // A line keeps its unsorted ends, because sorting them would mirror a line that rises to the
    // right.
    if (graph_type == 1) {
        painter->setPen(SblMakePen(0, edge_width, edge_color));
        painter->setBrush(Qt::NoBrush);
        painter->drawLine(QPoint(l, t), QPoint(r, b));
    } else if (graph_type == 2 || graph_type == 4 || graph_type == 5) {
        const double x0 = std::min(l, r), x1 = std::max(l, r);
        const double y0 = std::min(t, b), y1 = std::max(t, b);
        const QRectF box(x0, y0, x1 - x0, y1 - y0);
        const QPainterPath region = RegionPath(graph_type, box, corner);
        if (is_fill == 1) painter->fillPath(region, QBrush(SblColor(fill_color)));
        // The edge is a filled ring lying inside the box, painted over the fill. With a box of
        // 0..100, width 3 and corner 20, the hole spans 3..97 with corner 14. If no hole remains,
        // as with a box 5 wide, the whole region takes the edge colour.
        if (edge_width > 0) {
            const double w = edge_width;
            QPainterPath frame = region;
            const QRectF inner = box.adjusted(w, w, -w, -w);
            if (inner.width() > 0 && inner.height() > 0)
                frame = region.subtracted(RegionPath(graph_type, inner, corner - QPointF(2 * w, 2 * w)));
            painter->fillPath(frame, QBrush(SblColor(edge_color)));
        }
    }
    painter->restore();
}

void CPolygon::SetPoints(std::vector<QPoint> pts) {
    // The count has 16 bits: without the cut, 65536 points would give a graph_num of 0. Points
    // beyond the limit are dropped.
    if (pts.size() > 0xFFFF) pts.resize(0xFFFF);
    points = std::move(pts);
    graph_num = static_cast<std::uint16_t>(points.size());
}

void CPolygon::Serialize(CSblArchive& ar) {
    CGlyph::Serialize(ar);
    if (ar.IsStoring()) {
        const std::size_t n = std::min<std::size_t>(points.size(), 0xFFFF);
        ar.WriteU16(static_cast<std::uint16_t>(n));
        for (std::size_t i = 0; i < n; ++i) ar.WritePoint(points[i]);
    } else {
        const std::uint16_t n = ar.ReadU16();
        // A point takes 8 bytes, so 10 points need 80. Checking up front avoids building a list
        // the data cannot fill; the reader is moved to the end before throwing, as in Need.
        if (ar.Remaining() / 8 < n) {
            ar.Reader().Read(nullptr, ar.Remaining());
            throw CSblArchiveException(SblArchiveEndOfFile, QStringLiteral("point list"));
        }
        std::vector<QPoint> pts;
        pts.reserve(n);
        for (int i = 0; i < n; ++i) pts.push_back(ar.ReadPoint());
        SetPoints(std::move(pts));
    }
}

void CPolygon::CopyTo(CSummary* target) const {
    auto p = std::make_unique<CPolygon>();
    CopyFieldsTo(*p);
    p->points = points;
    p->graph_num = graph_num;
    if (target) target->glyphs.push_back(std::move(p));
}

namespace {
// The count must not exceed the size of pts, as elements are accessed unchecked; callers limit it
// first.
std::vector<QPoint> MapPoints(const std::vector<QPoint>& pts, int count, int x, int y, double scale) {
    std::vector<QPoint> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out.emplace_back(SblTrunc(pts[i].x() * scale + x), SblTrunc(pts[i].y() * scale + y));
    return out;
}
}  // namespace

void CPolygon::Draw(QPainter* painter, int x, int y, double scale) {
    if (!painter) return;
    // Both members are public and can differ, so the smaller one bounds the access.
    const int n = std::min<int>(graph_num, static_cast<int>(points.size()));
    if (n == 0) return;
    painter->save();
    const std::vector<QPoint> p = MapPoints(points, n, x, y, scale);
    // The filled area is closed even when the outline stays open, and the odd-even rule leaves
    // doubly enclosed parts unfilled.
    if (is_fill != 0) {
        QPainterPath region;
        region.setFillRule(Qt::OddEvenFill);
        region.addPolygon(QPolygonF(QPolygon(QList<QPoint>(p.begin(), p.end()))));
        region.closeSubpath();
        painter->fillPath(region, QBrush(SblColor(fill_color)));
    }
    if (edge_width != 0 && n > 1) {
        painter->setPen(SblMakePen(0, edge_width, edge_color));
        painter->setBrush(Qt::NoBrush);
        QList<QPoint> line(p.begin(), p.end());
        // Repeating the first point closes the outline; other types remain open polylines.
        if (graph_type == 6) line.push_back(p[0]);
        painter->drawPolyline(line.constData(), static_cast<int>(line.size()));
    }
    painter->restore();
}

void CBezier::Draw(QPainter* painter, int x, int y, double scale) {
    if (!painter) return;
    const int n = std::min<int>(graph_num, static_cast<int>(points.size()));
    if (n == 0) return;
    // Uses a start point plus whole groups of three. With n = 9, 9 - (8 % 3) = 7 points are used
    // and the loop adds two segments, at i = 1 and i = 4. Fewer than 4 points draw nothing.
    const int used = SblBezierCount(n);
    if (used < 4 || edge_width == 0) return;
    const std::vector<QPoint> p = MapPoints(points, used, x, y, scale);
    QPainterPath path(p[0]);
    for (int i = 1; i + 2 < used; i += 3) path.cubicTo(p[i], p[i + 1], p[i + 2]);
    painter->save();
    painter->setPen(SblMakePen(0, edge_width, edge_color));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}
