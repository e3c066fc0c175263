// The tool state of the program in one widget-free object: the current tool (`ToolCode`) and
// cursor (`CursorId`), the foreground and background colours, the line width of new paths and
// shapes, the text tool's font and colour, and the values of the tool-option bars. The tool box
// and the option bars write it; the view, the vector-editing controller and the paint-stroke
// driver read it and may observe its signals.
#pragma once

#include "PlxTextMeasure.h"
#include "PlximTypes.h"

#include <QObject>

// Values of the tool-option bars that the paint tools read at every press.
struct ToolOptionValues {
    int radius = 10;              // radius bar: 1..5000
    int airRadius = 15;           // airbrush bar: 1..5000
    int airMode = 1;              // 1 bitmap airbrush, 0 pixel airbrush
    int cloneRadius = 10;         // clone stamp bar: 1..5000
    int cloneRange = 800;         // clone stamp operation range: > 0
    int retouchRadius = 10;       // retouch bar: 1..5000
    int retouchRange = 400;       // retouch operation range: 1..1000000
    int patternRadius = 10;       // pattern stamp bar: 1..5000
    int fillStyle = 0;            // fill-style bar: its four buttons give 0, 1, 3, 2
    int toleranceR = 10;          // tolerance bar: 0..255 each
    int toleranceG = 10;
    int toleranceB = 10;
    int spongeRadius = 10;        // sponge bar: 1..5000
    int spongeRange = 400;        // 1..1000000
    int spongeMode = 1;           // 1 lessen saturation, 0 raise saturation
    int pattern = 1;              // pattern picker: 1..10
};

class CToolSettings : public QObject {
    Q_OBJECT
public:
    explicit CToolSettings(QObject* parent = nullptr);

    // The settings of the program (one per run; tests may reset them with ResetToDefaults).
    static CToolSettings& Program();
    void ResetToDefaults();
    // The text tool's start font takes the face of the current language (string 89): reset it
    // after the language is chosen.
    void ResetTextFont();

    int ToolCode() const { return m_toolCode; }
    int CursorId() const { return m_cursorId; }
    void SetToolCode(int code);
    void SetCursorId(int id);

    COLORREF ForeColor() const { return m_crFore; }
    COLORREF BackColor() const { return m_crBack; }
    void SetForeColor(COLORREF c);
    void SetBackColor(COLORREF c);

    // Line width of new paths and shapes, in hundredths of a point.
    int LineWidth() const { return m_nLineWidth; }
    void SetLineWidth(int width);

    // The text tool's font and colour: each new text annotation takes both.
    const PlxLogFont& TextFont() const { return m_textFont; }
    COLORREF TextColor() const { return m_crText; }
    void SetTextFont(const PlxLogFont& font);
    void SetTextColor(COLORREF c);

    const ToolOptionValues& Options() const { return m_options; }
    void SetOptions(const ToolOptionValues& options);

    // The option bar the current tool shows (a tools::OptionBar value) and the tool code that
    // bar draws as its icon (0 when the tool does not hand its code to the bar).
    int ShownOptionBar() const { return m_shownBar; }
    int BarToolCode() const { return m_barToolCode; }
    void ShowOptionBar(int bar, int barToolCode);

    // True while an in-place text entry of a view (the text tool's entry, the info box's cell
    // edit) takes the typed keys: tool letters and shortcuts then leave the keys to it.
    bool TextEntryActive() const { return m_textEntry; }
    void SetTextEntryActive(bool active) { m_textEntry = active; }

    // Announces a change of tool before it is stored, so that a gesture in progress (a drag, a
    // stroke, a rubber band) ends the way it ends on a tool change and nothing stays
    // half-recorded. The tool box calls it on every selection and reset.
    void AnnounceToolChange(int newCode) { emit toolChanging(m_toolCode, newCode); }

signals:
    void toolChanged(int toolCode);
    void cursorChanged(int cursorId);
    void coloursChanged();
    void lineWidthChanged(int width);
    void textFontChanged();
    void optionsChanged();
    void optionBarChanged(int bar);
    void toolChanging(int oldCode, int newCode);

private:
    int m_toolCode = 0;
    int m_cursorId = 0;
    COLORREF m_crFore = 0x000000;
    COLORREF m_crBack = 0xFFFFFF;
    int m_nLineWidth = 75; // one dot at 96 dots per inch, in 1/7200 inch
    PlxLogFont m_textFont;
    COLORREF m_crText = 0x660000;
    ToolOptionValues m_options;
    int m_shownBar = 0;
    int m_barToolCode = 0;
    bool m_textEntry = false;
};
