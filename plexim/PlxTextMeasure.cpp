#include "PlxTextMeasure.h"

#include "PlxByteIO.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {
double g_screenDpi = 96.0;

void PutI32(uint8_t* p, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetI32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}
} // namespace

void PlxLogFont::SetFaceName(std::u16string_view name) {
    lfFaceName.fill(0);
    const size_t n = std::min<size_t>(name.size(), lfFaceName.size() - 1);
    for (size_t i = 0; i < n; ++i) lfFaceName[i] = name[i];
}

std::u16string PlxLogFont::FaceName() const {
    std::u16string s;
    for (char16_t c : lfFaceName) {
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

void PlxLogFont::ToBytes(uint8_t out[kSize]) const {
    PutI32(out + 0, lfHeight);
    PutI32(out + 4, lfWidth);
    PutI32(out + 8, lfEscapement);
    PutI32(out + 12, lfOrientation);
    PutI32(out + 16, lfWeight);
    out[20] = lfItalic;
    out[21] = lfUnderline;
    out[22] = lfStrikeOut;
    out[23] = lfCharSet;
    out[24] = lfOutPrecision;
    out[25] = lfClipPrecision;
    out[26] = lfQuality;
    out[27] = lfPitchAndFamily;
    for (size_t i = 0; i < lfFaceName.size(); ++i) {
        out[28 + 2 * i] = static_cast<uint8_t>(lfFaceName[i]);
        out[29 + 2 * i] = static_cast<uint8_t>(lfFaceName[i] >> 8);
    }
}

PlxLogFont PlxLogFont::FromBytes(const uint8_t in[kSize]) {
    PlxLogFont f;
    f.lfHeight = GetI32(in + 0);
    f.lfWidth = GetI32(in + 4);
    f.lfEscapement = GetI32(in + 8);
    f.lfOrientation = GetI32(in + 12);
    f.lfWeight = GetI32(in + 16);
    f.lfItalic = in[20];
    f.lfUnderline = in[21];
    f.lfStrikeOut = in[22];
    f.lfCharSet = in[23];
    f.lfOutPrecision = in[24];
    f.lfClipPrecision = in[25];
    f.lfQuality = in[26];
    f.lfPitchAndFamily = in[27];
    for (size_t i = 0; i < f.lfFaceName.size(); ++i)
        f.lfFaceName[i] = static_cast<char16_t>(in[28 + 2 * i] | (in[29 + 2 * i] << 8));
    return f;
}

void PlxLogFont::Write(PlxByteWriter& w) const {
    uint8_t b[kSize];
    ToBytes(b);
    w.Bytes(b, kSize);
}

bool PlxLogFont::Read(PlxByteReader& r) {
    uint8_t b[kSize];
    if (!r.Bytes(b, kSize)) return false;
    *this = FromBytes(b);
    return true;
}

double PlxTextMeasure::ScreenDpi() { return g_screenDpi; }

void PlxTextMeasure::SetScreenDpi(double dpi) {
    if (std::isfinite(dpi) && dpi >= 1.0 && dpi <= 10000.0) g_screenDpi = dpi;
}

bool PlxTextMeasure::HasFontMetrics() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont PlxTextMeasure::MakeFont(const PlxLogFont& lf, double pixelSize) {
    QFont f(QString::fromStdU16String(lf.FaceName()));
    // Qt refuses pixel sizes below 1; tiny texts are drawn at 1 pixel.
    int px = 1;
    if (std::isfinite(pixelSize)) px = static_cast<int>(std::lround(std::clamp(pixelSize, 1.0, 100000.0)));
    f.setPixelSize(px);
    // Glyphs on whole pixels: a font engine that places glyphs between pixels picks how many
    // places it tells apart from the first glyph it ever renders, and every thread keeps
    // engines of its own, so the same text drawn on another thread came out a few grey levels
    // different. Whole-pixel placement draws it the same on any thread. Very large glyphs are
    // left to the default: FreeType fails to render some of them hinted, and the font engine then
    // copies from a glyph it never got.
    f.setHintingPreference(px <= 1024 ? QFont::PreferFullHinting : QFont::PreferDefaultHinting);
    int weight = lf.lfWeight <= 0 ? 400 : std::clamp(lf.lfWeight, 1, 1000);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    if (lf.lfWidth > 0 && lf.lfHeight != 0) {
        // A given character width stretches the font relative to its natural average width,
        // which is about half the height for ordinary faces.
        double natural = std::abs(static_cast<double>(lf.lfHeight)) * 0.5;
        int stretch = static_cast<int>(std::clamp(100.0 * lf.lfWidth / natural, 1.0, 4000.0));
        f.setStretch(stretch);
    }
    return f;
}

QSizeF PlxTextMeasure::Measure(const PlxLogFont& lf, double pixelSize, const QString& text) {
    if (!std::isfinite(pixelSize) || pixelSize < 0) pixelSize = 0;
    if (!HasFontMetrics()) {
        // Estimate: average character width 0.6 em, line height 1.2 em.
        qsizetype longest = 0;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& l : lines) longest = std::max(longest, l.size());
        return QSizeF(0.6 * pixelSize * static_cast<double>(longest), 1.2 * pixelSize * static_cast<double>(lines.size()));
    }
    // Texts are measured again at every draw: the sizes found are kept, per thread (font
    // metrics lock Qt's font database, which threads drawing at once would queue on).
    if (text.size() > kMeasuredLength) return MeasureWithFont(lf, pixelSize, text);
    thread_local std::unordered_map<std::string, QSizeF> measured;
    std::string key(PlxLogFont::kSize + sizeof(double) + size_t(text.size()) * sizeof(char16_t), '\0');
    lf.ToBytes(reinterpret_cast<uint8_t*>(key.data()));
    std::memcpy(key.data() + PlxLogFont::kSize, &pixelSize, sizeof(double));
    std::memcpy(key.data() + PlxLogFont::kSize + sizeof(double), text.utf16(), size_t(text.size()) * sizeof(char16_t));
    if (const auto it = measured.find(key); it != measured.end()) return it->second;
    if (measured.size() >= kMeasuredTexts) measured.clear();
    return measured[key] = MeasureWithFont(lf, pixelSize, text);
}

QSizeF PlxTextMeasure::MeasureWithFont(const PlxLogFont& lf, double pixelSize, const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    QFontMetricsF fm(MakeFont(lf, pixelSize));
    double w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    double h = fm.height() * static_cast<double>(lines.size());
    // The Qt font was rounded to whole pixels; scale back to the asked size.
    double px = std::max(1.0, std::round(pixelSize));
    double k = pixelSize > 0 ? pixelSize / px : 0.0;
    return QSizeF(std::max(0.0, w * k), std::max(0.0, h * k));
}
