// A point symbol of a vector layer: an integer position in image pixels, the symbol index in
// the point-symbol library, a radius in image pixels, a colour, and a saved position.
#pragma once

#include "CVectorShape.h"

#include <QPoint>

class CPointUnit : public CVectorShape {
public:
    CPointUnit(int x, int y, CSblLib* lib);
    CPointUnit(QPoint pt, CSblLib* lib) : CPointUnit(pt.x(), pt.y(), lib) {}
    CPointUnit(const CPointUnit& o) = default;

    // Library of point symbols that new point symbols get and drawing uses.
    static CSblLib* m_slib;

    int m_x = 0, m_y = 0;
    int m_bakX = 0, m_bakY = 0;
    int32_t m_nSymbol = 0;  // symbol index
    int32_t m_nValue = 8;   // radius, image pixels
    COLORREF m_cr = 0;
    CSblLib* m_pLib = nullptr;

    LFRECT GetBox() const override;
    bool IsPointInArea(LFPOINT pt) const;
    // Position = saved position + (dx, dy).
    void Move(int dx, int dy);
    void bak() {
        m_bakX = m_x;
        m_bakY = m_y;
    }
    void Backup() override { bak(); }

    void Translate(double dx, double dy) override;
    void ScaleTranslation(double sx, double sy, double dx, double dy) override;
    void Draw(QPainter& p, const PlxDrawContext& dc) const override;
    void DrawMarks(QPainter& p, const PlxDrawContext& dc) const override;
    std::unique_ptr<CVectorShape> CloneShape() const override;
    void WriteBody(PlxByteWriter& w, bool keepRemoved) const override;
    static std::unique_ptr<CPointUnit> ReadBody(PlxByteReader& r, uint16_t version);
};
