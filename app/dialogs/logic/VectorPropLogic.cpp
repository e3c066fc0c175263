/*
 * Holds the state behind the path and point-symbol dialogs, paints their list entries, and
 * converts text fonts and colours to and from Qt. A logic object is preset from existing
 * attributes, its fields are edited, typed numbers go through ChangeUnit or Accept, and Result or
 * ResultSymbol then gives the outcome. List positions tie the parts together: the logic classes
 * and the painters look symbols up by index in an id vector, so they must be given the same ids in
 * the same order.
 */
#include "VectorPropLogic.h"

#include "SblLib.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

std::vector<int> SymbolListIds(const CSblLib* lib) {
    std::vector<int> ids;
    if (!lib || !lib->IsConnected()) return ids;
    ids.reserve(lib->Symbols().size());
    // Ids without a symbol object are left out, so a list position is not a position in the
    // library's own table.
    for (const auto& [id, symbol] : lib->Symbols())
        if (symbol) ids.push_back(id);
    return ids;
}

QString VecPropInputError::Text(unsigned language) const {
    const bool chinese = language == 0;
    switch (kind) {
    case kNotANumber: return chinese ? QString::fromUtf16(u"请输入一个整数。") : QStringLiteral("Please enter an integer.");
    case kOutOfRange:
        return (chinese ? QString::fromUtf16(u"请输入 %1 到 %2 之间的整数。")
                        : QStringLiteral("Please enter an integer between %1 and %2."))
            .arg(low)
            .arg(high);
    case kNone: break;
    }
    return {};
}

namespace {

// A whole number typed into an edit (spaces around it allowed).
bool ParseInt(const QString& text, int& out) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok) out = v;
    return ok;
}

int EntryOf(const std::vector<int>& ids, int id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

} // namespace

// ---- Path properties ------------------------------------------------------------------------

CCurvePropLogic::CCurvePropLogic(const PlxPathAttr& path, std::vector<int> lineSymbols, Convert toUnit,
                                 Convert toLineWidth)
    : m_nWidth(path.width), m_nShownWidth(path.width), m_clrLine(path.line), m_clrFill(path.fill),
      m_nTransparency(path.transparency), m_bFill(path.fillType != kFillNone), m_lineSymbols(std::move(lineSymbols)),
      m_toUnit(std::move(toUnit)), m_toLineWidth(std::move(toLineWidth)) {
    // A line symbol the library no longer has is drawn as the plain line: its dash style shows.
    const int entry = path.lineSymbol != 0 ? EntryOf(m_lineSymbols, path.lineSymbol) : -1;
    // With line symbols {4, 9}, a path using symbol 9 finds entry 1 and gets style 5 + 1 = 6.
    // Without a match the low four bits of the style count, and a value such as 7 is clamped to 4,
    // the last dash style.
    m_nLineStyle = entry >= 0 ? kDashStyles + entry : std::clamp(path.style & 0xF, 0, kDashStyles - 1);
}

int CCurvePropLogic::Convert_(const Convert& f, int value, int unit) const {
    // A missing converter and a failed conversion both come back as 0, which the width checks
    // refuse as not positive.
    bool ok = false;
    const int v = f ? f(value, unit, ok) : 0;
    return ok ? v : 0;
}

void CCurvePropLogic::ShowWidth() { m_nShownWidth = Convert_(m_toUnit, m_nWidth, m_nUnit); }

int CCurvePropLogic::MaxShownWidth(int unit) const {
    // The clamp keeps the limit usable: a failed conversion, 0, becomes 1, and a unit with very
    // small steps stops at 9999.
    return std::clamp(Convert_(m_toUnit, PlxPathAttr::kMaxWidth, unit), kMinShownWidth, kMaxShownWidth);
}

VecPropInputError CCurvePropLogic::ChangeUnit(const QString& widthText, int newUnit) {
    if (newUnit < 0 || newUnit >= kUnits) return {};
    int shown = 0;
    if (!ParseInt(widthText, shown)) return VecPropInputError{VecPropInputError::kNotANumber};
    // An untouched number is not converted back. The shown value is a whole number in the old
    // unit, so a round trip could change the stored width just by switching units.
    if (shown != m_nShownWidth) {
        const int high = MaxShownWidth(m_nUnit);
        const int width = Convert_(m_toLineWidth, shown, m_nUnit);
        if (shown < kMinShownWidth || shown > high || width <= 0)
            return VecPropInputError{VecPropInputError::kOutOfRange, kMinShownWidth, high};
        m_nShownWidth = shown;
        m_nWidth = width;
    }
    // The unit must change before ShowWidth, which converts m_nWidth into whatever m_nUnit holds.
    m_nUnit = newUnit;
    ShowWidth();
    return {};
}

VecPropInputError CCurvePropLogic::Accept(const QString& widthText, int unit) {
    if (unit < 0 || unit >= kUnits) unit = m_nUnit;
    int shown = 0;
    if (!ParseInt(widthText, shown)) return VecPropInputError{VecPropInputError::kNotANumber};
    const int high = MaxShownWidth(unit);
    const int width = Convert_(m_toLineWidth, shown, unit);
    // The upper limit is itself a rounded whole number, so a shown value within it may still
    // convert to more than kMaxWidth; the stored width is therefore tested as well. The fields are
    // assigned only after every test, which keeps a refusal free of side effects.
    if (shown < kMinShownWidth || shown > high || width <= 0 || width > PlxPathAttr::kMaxWidth)
        return VecPropInputError{VecPropInputError::kOutOfRange, kMinShownWidth, high};
    m_nUnit = unit;
    m_nShownWidth = shown;
    m_nWidth = width;
    return {};
}

PlxPathAttr CCurvePropLogic::Result(const PlxPathAttr& base) const {
    // Starting from base keeps the attributes the dialog does not edit.
    PlxPathAttr a = base;
    a.lineAlpha = 255;
    a.width = m_nWidth;
    // Undoes the offset of the list: entry 6 is symbol index 1, while the dash entries 0 to 4 give
    // a negative index and take the other branch.
    const int symbol = m_nLineStyle - kDashStyles;
    if (symbol >= 0 && symbol < static_cast<int>(m_lineSymbols.size())) {
        // The symbol is drawn along the line; the plain solid line stands in where it cannot be.
        a.style = 0;
        a.lineSymbol = m_lineSymbols[static_cast<size_t>(symbol)];
    } else {
        a.style = std::clamp(m_nLineStyle, 0, kDashStyles - 1);
        a.lineSymbol = 0;
    }
    a.line = m_clrLine;
    a.transparency = m_nTransparency;
    a.fillAlpha = 255;
    a.fill = m_clrFill;
    a.fillType = m_bFill ? 0 : kFillNone;
    return a;
}

// ---- Point-symbol properties ----------------------------------------------------------------

CSymbolPropLogic::CSymbolPropLogic(int symbolId, int radius, std::vector<int> symbols)
    : m_nSymbol(EntryOf(symbols, symbolId)), m_nRadius(std::clamp(radius, kMinRadius, kMaxRadius)),
      m_symbols(std::move(symbols)), m_oldSymbol(symbolId) {}

VecPropInputError CSymbolPropLogic::Accept(const QString& radiusText) {
    int r = 0;
    if (!ParseInt(radiusText, r)) return VecPropInputError{VecPropInputError::kNotANumber};
    if (r < kMinRadius || r > kMaxRadius) return VecPropInputError{VecPropInputError::kOutOfRange, kMinRadius, kMaxRadius};
    m_nRadius = r;
    return {};
}

int CSymbolPropLogic::ResultSymbol() const {
    // Falling back to the old id lets a symbol missing from the library survive an OK that changes
    // just the radius.
    if (m_nSymbol >= 0 && m_nSymbol < EntryCount()) return m_symbols[static_cast<size_t>(m_nSymbol)];
    return m_oldSymbol;
}

// ---- List entries ---------------------------------------------------------------------------

void PaintLineStyleEntry(QPainter& p, const QRect& r, int entry, const CSblLib* lib, const std::vector<int>& ids) {
    const QPoint a(r.left() + 2, r.bottom() - 10), b(r.right() - 2, r.bottom() - 10);
    if (entry < CCurvePropLogic::kDashStyles) {
        static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                   Qt::DashDotDotLine};
        // Entries from 5 up never reach this table, and a negative entry, meaning no valid choice,
        // is drawn as a solid line instead of indexing before the array.
        const Qt::PenStyle style = entry >= 0 ? kStyles[entry] : Qt::SolidLine;
        p.save();
        p.setPen(QPen(QColor(0, 0, 255), 3, style));
        p.drawLine(a, b);
        p.restore();
        return;
    }
    const size_t k = static_cast<size_t>(entry - CCurvePropLogic::kDashStyles);
    if (!lib || k >= ids.size()) return;
    const QPoint pts[2] = {a, b};
    COLORREF blue = PlxRGB(0, 0, 255);
    p.save();
    lib->DrawSblLine(ids[k], &p, pts, 2, 2.0f, 2.0f, blue, blue);
    p.restore();
}

void PaintSymbolEntry(QPainter& p, const QRect& r, int entry, const CSblLib* lib, const std::vector<int>& ids) {
    if (!lib || entry < 0 || static_cast<size_t>(entry) >= ids.size()) return;
    const int id = ids[static_cast<size_t>(entry)];
    STYPE kind = -1;
    if (!lib->GetSblType(id, kind)) return;
    p.save();
    if (kind == 0) {
        QPoint anchor;
        lib->GetSblAnchor(id, anchor);
        // The anchor is scaled by the same 0.2 as the drawing. An anchor of (50, 100) in a cell at
        // (10, 0) puts the symbol at (20, 20).
        const QPoint at(static_cast<int>(std::trunc(anchor.x() * 0.2 + r.left())),
                        static_cast<int>(std::trunc(anchor.y() * 0.2 + r.top())));
        lib->DrawSbl(id, &p, at, 0.2);
    } else if (kind == 1) {
        lib->DrawSbl(id, &p, QPoint(r.left() + 4, r.top() + 4), 0.1);
    }
    p.restore();
}

// ---- Fonts ----------------------------------------------------------------------------------

namespace {
constexpr double kMinPoints = 1.0, kMaxPoints = 1000.0;
}

QFont FontBlockToQFont(const PlxLogFont& f) {
    // The sign of the height is dropped and hundredths become points: -1200 gives 12. A height of
    // 0 is raised to 1 point.
    const double points = std::clamp(std::abs(static_cast<double>(f.lfHeight)) / 100.0, kMinPoints, kMaxPoints);
    QFont q = PlxTextMeasure::MakeFont(f, PlxTextMeasure::LPToPixels(points * 100.0));
    // MakeFont supplies the face and attributes; stretch and size are then overridden, so the font
    // dialog starts from an unstretched font with a size in points.
    q.setStretch(QFont::Unstretched);
    q.setPointSizeF(points);
    return q;
}

PlxLogFont QFontToFontBlock(const QFont& font, const PlxLogFont& base) {
    PlxLogFont f = base;
    double points = font.pointSizeF();
    // Qt reports -1 as the point size of a font that was set in pixels. The negated test also
    // catches NaN.
    if (!(points > 0)) points = PlxTextMeasure::PixelsToLP(font.pixelSize()) / 100.0;
    // The finite check comes first because clamp would pass NaN on to lround. A size of 12.5
    // points is stored as 1250.
    points = std::clamp(std::isfinite(points) ? points : 12.0, kMinPoints, kMaxPoints);
    f.lfHeight = static_cast<int32_t>(std::lround(points * 100.0));
    // Zero leaves the width to the face, so a width in base does not distort the newly chosen
    // font.
    f.lfWidth = 0;
    f.lfWeight = std::clamp(static_cast<int>(font.weight()), 1, 1000);
    f.lfItalic = font.italic() ? 1 : 0;
    f.lfUnderline = font.underline() ? 1 : 0;
    f.lfStrikeOut = font.strikeOut() ? 1 : 0;
    // The face name field holds 31 characters and a terminator.
    f.SetFaceName(font.family().left(31).toStdU16String());
    return f;
}

QColor ColourOf(COLORREF c) {
    return QColor(static_cast<int>(PlxGetR(c)), static_cast<int>(PlxGetG(c)), static_cast<int>(PlxGetB(c)));
}

COLORREF ColourRefOf(const QColor& c) {
    return PlxRGB(static_cast<unsigned>(c.red()), static_cast<unsigned>(c.green()), static_cast<unsigned>(c.blue()));
}
