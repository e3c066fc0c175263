// Line-symbol renderer: lays a vector symbol's pattern period after period along a polyline,
// bending each period around the polyline's vertices and cutting the last one at its end.
#pragma once

#include "Sbl.h"
#include "SblTypes.h"

#include <QPoint>
#include <QTransform>

#include <memory>
#include <vector>

class QPainter;

// A point of two single-precision floats.
struct CSblPointF {
    float x = 0;
    float y = 0;
    bool operator==(const CSblPointF&) const = default;
};

// A 2 x 3 affine matrix: (x, y) maps to (x*eM11 + y*eM21 + eDx, x*eM12 + y*eM22 + eDy).
class CSblXForm {
public:
    float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;

    CSblXForm() = default;
    // Appends a translation.
    void Translate(float dx, float dy);
    // Appends another mapping; refuses (0, unchanged) when that one is not invertible.
    int Multiply(const CSblXForm& o);
    // Appends a rotation about (cx, cy); positive angles turn clockwise on a y-down screen.
    void Rotate(double degrees, float cx, float cy);
    QTransform ToQTransform() const { return QTransform(eM11, eM12, eM21, eM22, eDx, eDy); }
};

class CSblLineDrawer {
public:
    CSblLineDrawer();
    ~CSblLineDrawer();
    CSblLineDrawer(const CSblLineDrawer&) = delete;
    CSblLineDrawer& operator=(const CSblLineDrawer&) = delete;

    // Takes a private copy of the symbol's glyphs; the symbol itself is never changed.
    void SetSymbol(const CSummary* source);
    // Draws the symbol along the n points: period f1 x 10, f2 across. Glyphs without edge
    // width get the default width; non-zero colours replace the symbol's. One SetSymbol
    // serves one Draw. Returns 1.
    int Draw(QPainter* painter, const QPoint* points, int n, float f1, float f2, int id, int defaultEdgeWidth,
             COLORREF edgeColor, COLORREF fillColor);

    // Number of drawers alive.
    static int LiveCount();

    // Geometry steps, public for tests.
    static int CellAlong(int value, float f1);
    static int CellAcross(int value, float f2);
    static CSblPointF MapOnSegment(CSblPointF a, CSblPointF b, double u, double v);
    static CSblPointF OffsetAlongDir(CSblPointF direction, CSblPointF point, double u, double v);
    static double VertexAngle(CSblPointF a, CSblPointF b, CSblPointF c);
    static int TurnSide(CSblPointF a, CSblPointF b, CSblPointF c);
    static CSblPointF Bisector(CSblPointF a, CSblPointF b);
    static double Distance(CSblPointF a, CSblPointF b);
    static CSblPointF PointAtDistance(double r, CSblPointF a, CSblPointF b);

    // Edge placement on the current piece (set with SetPiece); P and Q in glyph units with
    // P.x <= Q.x. Return the number of points written.
    void SetPiece(const std::vector<CSblPointF>& piece) { m_piece = piece; }
    int MitreEdge(CSblPointF p, CSblPointF q, std::vector<CSblPointF>& out) const;
    int ClipEdge(CSblPointF p, CSblPointF q, std::vector<CSblPointF>& out) const;

private:
    struct Mapper;
    void ScaleSymbol(float f1, float f2, int defaultEdgeWidth, COLORREF edgeColor, COLORREF fillColor);
    double PieceLength(std::size_t k) const;
    void AppendPiece(CSblPointF p);
    CSblPointF DrawWholePeriods(QPainter* painter, CSblPointF a, CSblPointF b);
    CSblPointF DrawPeriodStraight(QPainter* painter, CSblPointF a, CSblPointF b);
    void DrawPeriodSloped(QPainter* painter, float m, CSblPointF s, CSblPointF e);
    void DrawPeriodVertical(QPainter* painter, CSblPointF s, CSblPointF e);
    void DrawGlyphsStraight(QPainter* painter, const Mapper& map, double degrees);
    void DrawPeriodBent(QPainter* painter);
    void DrawRemainder(QPainter* painter);
    void DrawAlongPiece(QPainter* painter, bool remainder);
    static bool IsVertical(CSblPointF a, CSblPointF b);

    float m_period = 0;
    float m_acrossScale = 0;
    std::vector<CSblPointF> m_piece;
    std::unique_ptr<CSummary> m_symbol;
};
