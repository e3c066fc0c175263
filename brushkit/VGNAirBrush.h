// The airbrush. Bitmap mode (mode 1): a chain of soft round dabs along the mouse path, each a
// disc of the stroke colour whose opacity falls linearly from the centre to its rim, blended with
// per-pixel alpha. Pixel mode (any other mode): a cloud of single dots sprayed at random within a
// circle around the mouse position, added for as long as the caller keeps calling Gashing.
#pragma once

#include "PaintShape.h"

#include <QImage>
#include <vector>

class CVGNAirBrush : public CPaintShape {
public:
    // A radius below 2 becomes 2.
    CVGNAirBrush(COLORREF colour, int radius, brushkit::CPoint*& clip, int count, int mode);
    ~CVGNAirBrush() override;

    // Bitmap-mode input: adds dab centres along the path (points closer than trunc(sqrt(radius))
    // to the last dab are dropped, long jumps are filled with evenly spaced dabs).
    void AddPoint(brushkit::CPoint point);
    // Pixel-mode input: sprays 2 x radius attempts of dots around the point with std::rand()
    // (the caller seeds it). In bitmap mode it only grows the bounds and opens a spray record.
    void Gashing(brushkit::CPoint point);
    int isBitmapBrush() const { return m_nMode; }

    brushkit::CRect GetBoundingRect() override;
    brushkit::CRect GetBoundRect() { return GetBoundingRect(); }
    void Draw(QPainter* pDC, const brushkit::CRect* pView, double zoom) override;

    // Builds the premultiplied dab image of size x size (a size below 2 becomes 2): alpha is
    // 255 - trunc(distance * 510 / size) from the centre pixel (size / 2, size / 2), limited to
    // 0..255, and each colour byte is trunc(byte * alpha / 255).
    QImage CreateDIBBrush(int size) const;
    // Blends one dab whose top-left corner is (x - size / 2, y - size / 2), scaled to size x size
    // (a size below 2 becomes 2).
    static void Apply(QPainter* pDest, const QImage& source, int x, int y, int size);
    // Draws, at zoom 1 and with the view's top-left at device (0, 0), only what was added since
    // the previous call: the new dabs, or the last spray record's dots.
    void DrawatPoint(QPainter* pDC, const brushkit::CRect* pView, brushkit::CPoint& point);

    struct SprayRecord {
        brushkit::CPoint centre;
        std::vector<brushkit::CPoint> dots;
    };
    // Dab centres are kept as runs: the centres from + i * step, i = 1 .. count, each coordinate
    // clamped to the coordinate limit. A single dab is a run of one with no step from its own
    // centre; a long jump is one run, however many dabs fill it.
    struct DabRun {
        brushkit::CPoint from;
        int64_t sx = 0, sy = 0;
        int64_t count = 1;
        brushkit::CPoint At(int64_t i) const {
            return brushkit::CPoint(brushkit::ClampCoord(from.x + i * sx), brushkit::ClampCoord(from.y + i * sy));
        }
    };
    const std::vector<DabRun>& DabRuns() const { return m_runs; }
    // Number of dabs of the stroke and the last one (only with at least one dab).
    int64_t DabCount() const { return m_nDabs; }
    brushkit::CPoint LastDab() const { return m_runs.back().At(m_runs.back().count); }
    // Every dab centre in order, the runs spelt out (a far jump gives up to 65,536 of them).
    std::vector<brushkit::CPoint> DabCentres() const;
    const std::vector<SprayRecord>& SprayRecords() const { return m_sprays; }
    int GetRadius() const { return m_nRadius; }

private:
    void DrawDots(QPainter* pDC, const brushkit::CRect& view, double zoom, const std::vector<SprayRecord>& records, size_t first);
    // Blends the dabs of runs first .. end that reach the view, in stroke order.
    void DrawDabs(QPainter* pDC, const brushkit::CRect& view, double zoom, int size, const QImage& dab, size_t first);

    int m_nMode;
    int m_nRadius;
    brushkit::CRect m_rcBounds;
    bool m_bHasBounds = false;
    size_t m_nDrawnRuns = 0; // progress of DrawatPoint
    std::vector<DabRun> m_runs;
    int64_t m_nDabs = 0;
    std::vector<SprayRecord> m_sprays;
    const QImage& DabFor(int size);

    QImage m_dab;       // the dab of the last Draw
    int m_nDabSize = 0; // the size it was built for
};
