// The canvas info box: a framed table of five text cells drawn on the map sheet, in image
// pixels throughout. Its left/top corner, width and height, the row line (row 1, from the top)
// and two column lines (column 1 and column 2, from the left) are dragged with the mouse:
//
//   +---------+-----------------+   cell 0: top row left of column 1
//   | cell 0  | cell 1          |   cell 1: top row right of column 1
//   +---------+--------+--------+   cell 2: bottom row left of column 1
//   | cell 2  | cell 3 | cell 4 |   cell 3: bottom row between the columns
//   +---------+--------+--------+   cell 4: bottom row right of column 2
//
// Cell texts are edited in place by the view; the box keeps the text from before the edit and
// calls its "cell edited" notification when an edit changed a cell.
#pragma once

#include "PlxTextMeasure.h"
#include "PlximTypes.h"

#include <QRect>

#include <array>
#include <functional>
#include <string>

class QPainter;
class PlxByteReader;
class PlxByteWriter;

class CScription {
public:
    static constexpr int kCells = 5;
    static constexpr int kMinExtent = 10; // smallest cell width or height while dragging
    static constexpr int kEdgeTol = 3;    // image pixels around a line that grab it
    // Text formats (the DrawText flags of the alignment commands).
    static constexpr uint32_t kAlignLeft = 0x12010, kAlignCenter = 0x12011, kAlignRight = 0x12012;
    // Cursor ids reported while over the box.
    static constexpr int kCursorSizeWE = 13, kCursorSizeNS = 16;

    struct Cell {
        PlxLogFont font;
        COLORREF colour = 0;
        std::u16string text;
        uint32_t format = kAlignLeft;
    };

    CScription();

    // ---- Geometry ----
    int GetLeft() const { return m_x; }
    int GetTop() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetRow1() const { return m_row1; }
    int GetCol1() const { return m_col1; }
    int GetCol2() const { return m_col2; }
    void SetLeft(int v) { m_x = v; }
    void SetTop(int v) { m_y = v; }
    void SetWidth(int v) { m_width = v; }
    void SetHeight(int v) { m_height = v; }
    void SetRow1(int v) { m_row1 = v; }
    void SetCol1(int v) { m_col1 = v; }
    void SetCol2(int v) { m_col2 = v; }
    // Saved copy of the five dragged values (taken at a press and by bak()).
    void bak();
    int GetbakWidth() const { return m_bak[0]; }
    int GetbakHeight() const { return m_bak[1]; }
    int GetbakRow1() const { return m_bak[2]; }
    int GetbakCol1() const { return m_bak[3]; }
    int GetbakCol2() const { return m_bak[4]; }
    // Three further stored values: left, top and the current cell.
    void GetRawFields(int32_t out[3]) const;
    void SetRawFields(const int32_t in[3]);

    QRect GetBox() const;           // the whole box
    QRect GetCellRect(int i) const; // empty for a bad index
    int CellAt(LFPOINT pt) const;   // -1 outside

    // ---- Cells ----
    Cell& GetCell(int i) { return m_cells[Clamp(i)]; }
    const Cell& GetCell(int i) const { return m_cells[Clamp(i)]; }
    void SetCellText(int i, std::u16string text);
    int GetCurCell() const { return m_nCurCell; }
    void SetCurCell(int i) { m_nCurCell = Clamp(i); }

    // ---- Mouse (image pixels) ----
    // Non-zero when the press is on the box: on a line it starts an edge drag; inside a cell
    // it only takes the press from the tools. `dragging` is set. The geometry is saved first
    // (bak).
    int OLMouseDown(LFPOINT pt, int& dragging);
    // Non-zero while the mouse is over the box or the box is being dragged. Over a line it
    // sets the cursor id; during an edge drag with `dragging` set it applies the drag, within
    // kMinExtent of the neighbouring lines; oldRect is the box before.
    int OnMouseMove(LFPOINT pt, int dragging, int& mouseShape, QRect& oldRect);
    // Non-zero when the current or last drag moved a line of the box.
    int IsDragEdged() const { return m_bEdgeDragged ? 1 : 0; }
    void OnLBUp(LFPOINT pt);
    // True when the point is on the box; the cell under it becomes the current cell.
    bool OnRButtonDown(LFPOINT pt);

    // ---- In-place cell editing ----
    bool BeginEdit(int cell);
    bool IsEditing() const { return m_nEditCell >= 0; }
    int GetEditCell() const { return m_nEditCell; }
    // Text of the edited cell from before the edit.
    const std::u16string& GetEditCopy() const { return m_editCopy; }
    // Ends the edit: with commit the text becomes the cell's and, when it changed, the
    // "cell edited" notification runs.
    void EndEdit(bool commit, const std::u16string& text);
    void DestroyEdit(); // ends an edit without changing the cell
    std::function<void()> m_onCellEdited;

    void Draw(QPainter& p, double zoom) const;

    // Stored form: the five values, the three raw ones, then per cell font, colour, format and
    // text. Read changes nothing on bad input.
    void Write(PlxByteWriter& w) const;
    bool Read(PlxByteReader& r);

private:
    static int Clamp(int i) { return i < 0 ? 0 : (i >= kCells ? kCells - 1 : i); }
    enum Grab { kNone = 0, kGrabCol1, kGrabCol2, kGrabRow1, kGrabRight, kGrabBottom, kGrabMove };
    Grab HitLine(LFPOINT pt) const;

    int m_x = 20, m_y = 20;
    int m_width = 400, m_height = 160;
    int m_row1 = 50, m_col1 = 130, m_col2 = 270;
    int m_bak[5] = {};
    std::array<Cell, kCells> m_cells;
    int m_nCurCell = 0;

    Grab m_grab = kNone;
    bool m_bEdgeDragged = false;
    LFPOINT m_ptPress{};

    int m_nEditCell = -1;
    std::u16string m_editCopy;
};
