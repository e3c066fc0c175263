// Font block of texts (the 92-byte LOGFONTW layout with a UTF-16 face name) and the one helper
// through which the model measures and builds fonts. Measuring uses QFontMetricsF when a
// QGuiApplication exists (it works on the offscreen platform) and a fixed estimate otherwise,
// so that the model stays usable and testable without a display.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

class PlxByteReader;
class PlxByteWriter;

// Same field order and sizes as LOGFONTW: 28 bytes of numbers, then 32 UTF-16 units of face
// name (zero-terminated unless all 32 are used).
struct PlxLogFont {
    int32_t lfHeight = 1500;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0; // tenths of a degree, counter-clockwise on the screen
    int32_t lfOrientation = 0;
    int32_t lfWeight = 400;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    std::array<char16_t, 32> lfFaceName{};

    static constexpr size_t kSize = 92;

    PlxLogFont() { SetFaceName(u"Arial"); }

    void SetFaceName(std::u16string_view name);
    std::u16string FaceName() const;

    // Exactly 92 bytes, little-endian, in the LOGFONTW layout.
    void ToBytes(uint8_t out[kSize]) const;
    static PlxLogFont FromBytes(const uint8_t in[kSize]);
    void Write(PlxByteWriter& w) const;
    bool Read(PlxByteReader& r);

    friend bool operator==(const PlxLogFont&, const PlxLogFont&) = default;
};
static_assert(sizeof(int32_t) * 5 + 8 + 32 * sizeof(char16_t) == PlxLogFont::kSize);

class PlxTextMeasure {
public:
    // Screen resolution used for the hundredths-of-a-point unit (7200 per inch). 96 unless set.
    static double ScreenDpi();
    static void SetScreenDpi(double dpi);

    // Hundredths of a point to screen pixels at ScreenDpi, and back.
    static double LPToPixels(double lp) { return lp * ScreenDpi() / 7200.0; }
    static double PixelsToLP(double px) { return px * 7200.0 / ScreenDpi(); }

    // The Qt font for a font block drawn with the given pixel size (|lfHeight| scaled by the
    // caller). The escapement is not applied here: callers rotate the painter.
    static QFont MakeFont(const PlxLogFont& lf, double pixelSize);

    // Size in pixels of the text (lines split at '\n') drawn with the font at pixelSize.
    // Never negative, never NaN; an empty text has the height of one line and width 0.
    static QSizeF Measure(const PlxLogFont& lf, double pixelSize, const QString& text);
    // Sizes a thread keeps of texts it measured (all are forgotten when there are more), and
    // the longest text kept.
    static constexpr size_t kMeasuredTexts = 4096;
    static constexpr qsizetype kMeasuredLength = 1024;

    // True when real font metrics are available (a QGuiApplication exists).
    static bool HasFontMetrics();

private:
    static QSizeF MeasureWithFont(const PlxLogFont& lf, double pixelSize, const QString& text);
};
