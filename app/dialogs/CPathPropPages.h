// Two property pages for a path's look and the fill-pattern list they use. Nothing in the
// program opens them: path properties are edited in the path properties dialog. They stand
// ready for a caller that wants the line and the fill on pages of their own.
#pragma once

#include "CVectorPropDialogs.h"

#include <QWidget>

class QCheckBox;
class QSpinBox;

// The fill-pattern list: an entry for no pattern, then the six hatch patterns (horizontal,
// vertical, forward diagonal, backward diagonal, cross, diagonal cross).
class CRgnCombox : public CLineCombox {
    Q_OBJECT
public:
    static constexpr int kEntries = 7;
    explicit CRgnCombox(QWidget* parent = nullptr);
    // Draws entry `index` into the rectangle: a framed sample of its pattern.
    static void PaintEntry(QPainter& p, const QRect& r, int index);
    // The brush style of an entry (NoBrush for entry 0 and outside the list).
    static Qt::BrushStyle Pattern(int index);
};

// The line page: width (with a spin and its unit), colour, line style and transparency.
class CBVCurvePPage : public QWidget {
    Q_OBJECT
public:
    explicit CBVCurvePPage(const CSblLib* lineLib = nullptr, QWidget* parent = nullptr);
    QSpinBox* WidthBox() const { return m_width; }
    QComboBox* UnitList() const { return m_unit; }
    CColorCombox* ColourList() const { return m_colour; }
    CLineCombox* StyleList() const { return m_style; }
    QSpinBox* TransparencyBox() const { return m_transparency; }

private:
    QSpinBox* m_width;
    QComboBox* m_unit;
    CColorCombox* m_colour;
    CLineCombox* m_style;
    QSpinBox* m_transparency;
};

// The fill page: pattern, background and grid-line colours, their transparencies and the fill
// switch.
class CBVFillPPage : public QWidget {
    Q_OBJECT
public:
    explicit CBVFillPPage(QWidget* parent = nullptr);
    CRgnCombox* PatternList() const { return m_pattern; }
    CColorCombox* BackgroundList() const { return m_background; }
    CColorCombox* GridLineList() const { return m_grid; }
    QSpinBox* BackgroundTransparency() const { return m_backAlpha; }
    QSpinBox* GridTransparency() const { return m_gridAlpha; }
    QCheckBox* FillCheck() const { return m_fill; }

private:
    CRgnCombox* m_pattern;
    CColorCombox* m_background;
    CColorCombox* m_grid;
    QSpinBox* m_backAlpha;
    QSpinBox* m_gridAlpha;
    QCheckBox* m_fill;
};
