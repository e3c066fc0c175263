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

signals:
    void toolChanged(int toolCode);
    void cursorChanged(int cursorId);
    void coloursChanged();
    void lineWidthChanged(int width);
    void textFontChanged();
    void optionsChanged();

private:
    int m_toolCode = 0;
    int m_cursorId = 0;
    COLORREF m_crFore = 0x000000;
    COLORREF m_crBack = 0xFFFFFF;
    int m_nLineWidth = 100;
    PlxLogFont m_textFont;
    COLORREF m_crText = 0x660000;
    ToolOptionValues m_options;
};
