// What the path-property and point-symbol-property dialogs do, without widgets: their fields, the
// width and its unit, the checks of OK, the entries of the line-style and symbol lists and how
// an entry is painted through the symbol library; and the font block of texts as a QFont for
// the font dialog. The dialog widgets show these fields and call these operations.
#pragma once

#include "CBezierVector.h"
#include "PlxTextMeasure.h"
#include "PlximTypes.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class CSblLib;
class QPainter;

// The symbol ids a library lists, in ascending order; none for a null or unconnected library.
// List entry k stands for the k-th of them.
std::vector<int> SymbolListIds(const CSblLib* lib);

// A value the user typed that OK refuses: why, and the limits to tell.
struct VecPropInputError {
    enum Kind { kNone = 0, kNotANumber, kOutOfRange } kind = kNone;
    int low = 0, high = 0;
    explicit operator bool() const { return kind != kNone; }
    // The message to show in a language (0 Chinese, otherwise English).
    QString Text(unsigned language) const;
};

class CCurvePropLogic {
public:
    static constexpr int kDashStyles = 5; // entries 0..4 of the line-style list
    static constexpr int kUnits = 5;      // dots, twips, points, 0.01 mm, 0.001 inch
    static constexpr int kMinShownWidth = 1, kMaxShownWidth = 9999;

    // A width (1/7200 inch) in another unit and back; ok false for a unit the conversion does
    // not know. The view gives the controller's conversions (its screen's resolution).
    using Convert = std::function<int(int value, int unit, bool& ok)>;

    // Preset from the first selected path; `lineSymbols` are the line-symbol library's ids.
    CCurvePropLogic(const PlxPathAttr& path, std::vector<int> lineSymbols, Convert toUnit, Convert toLineWidth);

    int EntryCount() const { return kDashStyles + static_cast<int>(m_lineSymbols.size()); }
    const std::vector<int>& LineSymbols() const { return m_lineSymbols; }

    // The width shown for the current unit (dialog opening).
    void ShowWidth();
    // A new unit chosen with the width edit's text: a changed number is taken in the old unit
    // first. A refused number leaves everything as it was.
    VecPropInputError ChangeUnit(const QString& widthText, int newUnit);
    // OK: the width edit's text in the chosen unit must be a whole number from 1 to the largest
    // width a path holds in that unit. A refused number leaves the fields as they were.
    VecPropInputError Accept(const QString& widthText, int unit);
    // The largest width the edit takes in a unit.
    int MaxShownWidth(int unit) const;

    // The attributes that OK gives the selected paths: the width, style or line symbol,
    // colours, transparency and fill switch of the dialog over `base`.
    PlxPathAttr Result(const PlxPathAttr& base) const;

    int m_nWidth = 0;      // 1/7200 inch
    int m_nShownWidth = 0; // in unit m_nUnit
    int m_nUnit = 0;
    int m_nLineStyle = 0;  // 0..4 a dash style, 5 + k the k-th line symbol
    COLORREF m_clrLine = 0;
    COLORREF m_clrFill = 0;
    uint8_t m_nTransparency = 0;
    bool m_bFill = false;

private:
    int Convert_(const Convert& f, int value, int unit) const;
    std::vector<int> m_lineSymbols;
    Convert m_toUnit, m_toLineWidth;
};

class CSymbolPropLogic {
public:
    static constexpr int kMinRadius = 1, kMaxRadius = 100;

    // Preset from a point symbol: its symbol id (an id the library does not have selects no
    // entry, shown as none) and radius.
    CSymbolPropLogic(int symbolId, int radius, std::vector<int> symbols);
    void SetSymbolIndex(int entry) { m_nSymbol = entry; }
    int EntryCount() const { return static_cast<int>(m_symbols.size()); }
    // OK: the radius text must be a whole number from 1 to 100.
    VecPropInputError Accept(const QString& radiusText);
    // The symbol id OK gives: the chosen entry's, or the old one when no entry is chosen.
    int ResultSymbol() const;

    int m_nSymbol = -1; // entry of the symbol list, -1 none
    int m_nRadius = 1;

private:
    std::vector<int> m_symbols;
    int m_oldSymbol = 0;
};

// Paints entry `entry` of the line-style list into r: entries 0..4 a blue line in that dash
// style, later entries the line symbol along a sample line. Nothing for a symbol entry without
// a library or beyond its ids.
void PaintLineStyleEntry(QPainter& p, const QRect& r, int entry, const CSblLib* lib, const std::vector<int>& ids);
// Paints entry `entry` of the symbol list into r: a vector symbol at a fifth of its size with
// its design origin at the entry's corner, a raster symbol at a tenth, 4 pixels in.
void PaintSymbolEntry(QPainter& p, const QRect& r, int entry, const CSblLib* lib, const std::vector<int>& ids);

// A text font block as a QFont at its size on the screen, and a QFont chosen in the font dialog
// back as a font block (height in hundredths of a point). Sizes are kept within 1 to 1000 points.
QFont FontBlockToQFont(const PlxLogFont& f);
PlxLogFont QFontToFontBlock(const QFont& font, const PlxLogFont& base);
QColor ColourOf(COLORREF c);
COLORREF ColourRefOf(const QColor& c);
