// A text annotation of a vector layer. Its geometry is held in hundredths of a point (7200 per
// inch, converted to image pixels at the screen resolution): a position (the top-left corner of
// the text), four frame corners (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, turned
// by the text angle) and the bounding rectangle of the frame, each with a saved copy.
#pragma once

#include "CVectorShape.h"
#include "PlxTextMeasure.h"

#include <array>
#include <string>

class CAnnotation : public CVectorShape {
public:
    // The longest text an annotation holds, in UTF-16 units.
    static constexpr size_t kMaxText = 1023;

    CAnnotation(LFPOINT posLP, COLORREF colour, const PlxLogFont& font, std::u16string text);
    CAnnotation(const CAnnotation& o) = default;

    // ---- Data ----
    LFPOINT m_ptPos{};        // top-left corner of the text, hundredths of a point
    COLORREF m_cr = 0;
    PlxLogFont m_font;
    int32_t m_nUnderline = 0; // drawn underlined when non-zero (as well as by the font)
    double m_dAngle = 0;      // text angle, degrees counter-clockwise on the screen
    std::array<LFPOINT, 4> m_corner{};

    const std::u16string& GetText() const { return m_text; }
    // Texts longer than kMaxText are cut.
    void SetText(std::u16string text);

    // ---- Backup ----
    void bakPt();
    void Backup() override { bakPt(); }
    LFPOINT m_bakPos{};
    PlxLogFont m_bakFont;
    double m_bakAngle = 0;
    std::array<LFPOINT, 4> m_bakCorner{};

    // ---- Geometry (hundredths of a point) ----
    // Measures the text and lays the frame out from the position, font and angle.
    void UpdateBoxFrame();
    // The bounding rectangle of the four corners.
    void UpdateBorderRect();
    LFRECT GetBorderBox() const { return m_rcBorder; }
    LFRECT GetBox() const override; // image pixels
    // Position and frame = saved copy + (dx, dy).
    void Move(double dxLP, double dyLP);
    // Resizes the text from its saved copy by dragging a frame handle (0..3 corners, 4 top,
    // 5 right, 6 bottom, 7 left edge middle) from ptPress to ptNow; the opposite corner or
    // edge stays where it was.
    void FreeTransForm(LFPOINT ptNowLP, LFPOINT ptPressLP, int handle);
    bool IsPtInArea(LFPOINT ptLP) const;
    // kind 1: a handle (0..7) is under the point; kind 2: a frame edge (0..3). False, kind 0
    // otherwise. tolLP defaults to five screen pixels.
    bool IsPtOnBorPt(LFPOINT ptLP, int& kind, int& handle, double tolLP = -1) const;
    LFPOINT HandlePoint(int handle) const;

    void Translate(double dx, double dy) override; // image pixels
    void ScaleTranslation(double sx, double sy, double dx, double dy) override;
    void Draw(QPainter& p, const PlxDrawContext& dc) const override;
    void DrawMarks(QPainter& p, const PlxDrawContext& dc) const override;
    std::unique_ptr<CVectorShape> CloneShape() const override;
    void WriteBody(PlxByteWriter& w, bool keepRemoved) const override;
    static std::unique_ptr<CAnnotation> ReadBody(PlxByteReader& r, uint16_t version);

private:
    // Size of the text in hundredths of a point for a font.
    static QSizeF TextSizeLP(const PlxLogFont& f, const std::u16string& text);
    void LayOut(double wLP, double hLP);
    std::u16string m_text;
    LFRECT m_rcBorder{};
};
