// Symbols and their drawing elements (glyphs). A symbol is a raster symbol (a small image)
// or a vector symbol (an ordered list of glyphs); both draw themselves through a QPainter.
#pragma once

#include "Dib.h"
#include "SblArchive.h"
#include "SblTypes.h"

#include <QByteArray>
#include <QPoint>

#include <memory>
#include <vector>

class QPainter;
class CSummary;

// Base of both symbol kinds.
class CSymbl : public CSblObject {
public:
    CSymbl() = default;
    const char* GetClassName() const override { return "CSymbl"; }
    void Serialize(CSblArchive& ar) override;
    // Draws the symbol with its design origin at (x, y); nothing in the base class.
    virtual void Draw(QPainter* painter, int x, int y, double scale);

    std::int32_t symbol_id = 0;
    QByteArray symbol_type;
    QByteArray symbol_name;
    int is_vector = 0;
    QPoint anchor{100, 100};
};

// A raster symbol: a 32 x 32 image drawn with its top-left corner at the point.
class CRaster : public CSymbl {
public:
    CRaster() { is_vector = 1; }
    const char* GetClassName() const override { return "CRaster"; }
    void Serialize(CSblArchive& ar) override;
    void Draw(QPainter* painter, int x, int y, double scale) override;

    CDib dib;
};

// Drawing element of a vector symbol.
class CGlyph : public CSblObject {
public:
    CGlyph() = default;
    const char* GetClassName() const override { return "CGlyph"; }
    void Serialize(CSblArchive& ar) override;
    // Appends a deep copy to the target's glyph list; nothing in the base class.
    virtual void CopyTo(CSummary* target) const;
    virtual void Draw(QPainter* painter, int x, int y, double scale);

    int graph_type = 0;
    COLORREF edge_color = 0;
    int edge_width = 0;
    COLORREF fill_color = 0;
    int is_fill = 0;
    int edge_type = 0;
    int fill_type = 0;
    CRect rect;

protected:
    void CopyFieldsTo(CGlyph& g) const;
};

// Line, rectangle, rounded rectangle or ellipse given by its box.
class CRectangle : public CGlyph {
public:
    const char* GetClassName() const override { return "CRectangle"; }
    void Serialize(CSblArchive& ar) override;
    void CopyTo(CSummary* target) const override;
    void Draw(QPainter* painter, int x, int y, double scale) override;

    QPoint corner;  // width and height of the corner ellipse of a rounded rectangle
};

// Closed polygon or open polyline given by its points.
class CPolygon : public CGlyph {
public:
    const char* GetClassName() const override { return "CPolygon"; }
    void Serialize(CSblArchive& ar) override;
    void CopyTo(CSummary* target) const override;
    void Draw(QPainter* painter, int x, int y, double scale) override;
    // Replaces the points; the count is kept equal to the number of points.
    void SetPoints(std::vector<QPoint> pts);

    std::vector<QPoint> points;
    std::uint16_t graph_num = 0;
};

// Curve: carried and stored, never drawn.
class CCurve : public CPolygon {
public:
    const char* GetClassName() const override { return "CCurve"; }
    void Draw(QPainter*, int, int, double) override {}
};

// Cubic Bezier curve through its points.
class CBezier : public CPolygon {
public:
    const char* GetClassName() const override { return "CBezier"; }
    void Draw(QPainter* painter, int x, int y, double scale) override;
};

// A vector symbol: its glyphs in drawing order.
class CSummary : public CSymbl {
public:
    CSummary() = default;
    const char* GetClassName() const override { return "CSummary"; }
    void Serialize(CSblArchive& ar) override;
    void Draw(QPainter* painter, int x, int y, double scale) override;
    void CopyGlyphsTo(CSummary* target) const;

    std::vector<std::unique_ptr<CGlyph>> glyphs;
};

// Number of leading points a cubic Bezier uses out of n: the largest 3k + 1 not above n.
inline int SblBezierCount(int n) { return n <= 0 ? 0 : n - ((n - 1) % 3); }

// Pen of a glyph: the style number, width and colour as a line of the glyph's outline is
// drawn. Styled pens wider than one unit are drawn solid.
class QPen;
QPen SblMakePen(int style, int width, COLORREF color);
