/*
 * Stores the tool state and announces changes through signals. Most setters return early on an
 * unchanged value, so observers hear only of real changes; the font and option setters always
 * emit. The constructor and ResetToDefaults share one set of start values, and Program creates the
 * shared instance on first use.
 */
#include "input/CToolSettings.h"

#include "common/StringTable.h"

CToolSettings::CToolSettings(QObject* parent) : QObject(parent) { ResetToDefaults(); }

CToolSettings& CToolSettings::Program() {
    static CToolSettings settings;
    return settings;
}

// Fields are written directly, not through the setters, so the only signal of a reset is the
// textFontChanged from ResetTextFont.
void CToolSettings::ResetToDefaults() {
    m_toolCode = 0;
    m_cursorId = 0;
    m_crFore = 0x000000;
    m_crBack = 0xFFFFFF;
    m_nLineWidth = 75;
    m_crText = 0x660000;
    m_options = ToolOptionValues{};
    m_shownBar = 0;
    m_barToolCode = 0;
    m_textEntry = false;
    ResetTextFont();
}

void CToolSettings::ResetTextFont() {
    // The text tool starts with a 22.5-point font of the language's default face.
    m_textFont = PlxLogFont{};
    // Height is in hundredths of a point: 2250 is 22.5 points.
    m_textFont.lfHeight = 2250;
    m_textFont.lfOrientation = 40;
    m_textFont.lfWeight = 400;
    m_textFont.lfCharSet = 134;
    m_textFont.lfOutPrecision = 4;
    m_textFont.lfQuality = 4;
    m_textFont.SetFaceName(GetQString(89).toStdU16String());
    emit textFontChanged();
}

void CToolSettings::SetToolCode(int code) {
    if (code == m_toolCode) return;
    m_toolCode = code;
    emit toolChanged(code);
}

void CToolSettings::SetCursorId(int id) {
    if (id == m_cursorId) return;
    m_cursorId = id;
    emit cursorChanged(id);
}

void CToolSettings::SetForeColor(COLORREF c) {
    if (c == m_crFore) return;
    m_crFore = c;
    emit coloursChanged();
}

void CToolSettings::SetBackColor(COLORREF c) {
    if (c == m_crBack) return;
    m_crBack = c;
    emit coloursChanged();
}

void CToolSettings::SetLineWidth(int width) {
    if (width == m_nLineWidth) return;
    m_nLineWidth = width;
    emit lineWidthChanged(width);
}

void CToolSettings::SetTextFont(const PlxLogFont& font) {
    m_textFont = font;
    emit textFontChanged();
}

void CToolSettings::SetTextColor(COLORREF c) {
    if (c == m_crText) return;
    m_crText = c;
    // The colour has no signal of its own; font observers must read TextColor as well.
    emit textFontChanged();
}

void CToolSettings::SetOptions(const ToolOptionValues& options) {
    m_options = options;
    emit optionsChanged();
}

void CToolSettings::ShowOptionBar(int bar, int barToolCode) {
    // Both values must match to skip the signal, since two tools can share a bar but differ in its
    // icon. The signal carries only the bar, so observers fetch the code from BarToolCode.
    if (bar == m_shownBar && barToolCode == m_barToolCode) return;
    m_shownBar = bar;
    m_barToolCode = barToolCode;
    emit optionBarChanged(bar);
}
