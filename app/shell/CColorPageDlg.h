// The colour page of the history-and-colour panel: the foreground and background squares, one of
// them selected for editing, three sliders (red, green, blue) and three edit boxes holding the
// selected colour's channels.
//
// The page edits the program's two colours (CToolSettings), which the paint and vector tools
// read: every change through a slider, an edit box or the colour dialog is written there at
// once, and a change made elsewhere (the pick-colour tool, the tool box's swatch, a colour
// conversion) is shown here. The first click on the unselected square selects it; a click on the
// selected square opens the colour dialog. While the active layer of the active view is a grey
// image, the colours edited here stay grey: a slider or an edit box sets all three channels, and
// a colour taken from the dialog becomes its grey level.
//
// An edit box takes whole numbers 0 to 255. A larger number brings a message and becomes 255;
// text that is not a whole number (letters, signs, decimals in any locale) brings a message and
// the box returns to the current value; an empty box changes nothing and shows the current value
// again when it loses the keys.
#pragma once

#include "PlximTypes.h"

#include <QRect>
#include <QWidget>

#include <array>

class CColorSlider;
class CToolSettings;
class QLineEdit;

class CColorPageDlg : public QWidget {
    Q_OBJECT
public:
    explicit CColorPageDlg(CToolSettings& tools, QWidget* parent = nullptr);

    void SetForeColor(COLORREF colour);
    void SetBackColor(COLORREF colour);
    COLORREF GetForeColor() const { return m_fore; }
    COLORREF GetBackColor() const { return m_back; }
    // 0: the foreground square is selected, 1: the background square.
    int SelectedSquare() const { return m_selected; }
    // The selected colour's channels as the sliders and edit boxes hold them.
    const std::array<int, 3>& Channels() const { return m_channels; }

    QRect ForeSquare() const { return QRect(QPoint(0, 8), QPoint(19, 27)); }
    QRect BackSquare() const { return QRect(QPoint(10, 20), QPoint(28, 38)); }
    CColorSlider* Slider(int channel) const { return m_sliders[size_t(channel)]; }
    QLineEdit* Edit(int channel) const { return m_edits[size_t(channel)]; }
    void RepaintSliders();

    // Seam: whether the active layer of the active view is a grey image (by default asks the
    // main frame's active view).
    using GreyCheck = bool (*)();
    static GreyCheck SetGreyCheck(GreyCheck check);
    static bool ActiveLayerIsGrey();
    // When the active layer is a grey image, both colours become the grey of their own red
    // level (the layer list calls it after a click on a layer's name).
    static void GreyColoursForGreyLayer(CToolSettings& tools);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void OnSliderValue(int channel, int value);
    void OnEditText(int channel);
    void OnEditFinished(int channel);
    // Sets one channel (all three for a grey layer), moves the sliders, refreshes the edit
    // boxes other than the one being typed in, and takes the channels as the selected colour.
    void SetChannel(int channel, int value, int typedIn);
    // Stores a square's colour, loads it into the sliders and edits when that square is the
    // selected one (and asked to), repaints and writes it to the tool settings.
    void SetSquareColour(int square, COLORREF colour, bool loadChannels);
    void LoadChannels(COLORREF colour);
    void RefreshEdits(int except = -1);
    void TakeChannels();
    void FollowTools();

    CToolSettings& m_tools;
    COLORREF m_fore = PlxRGB(0, 0, 0);
    COLORREF m_back = PlxRGB(255, 255, 255);
    int m_selected = 0;
    std::array<int, 3> m_channels{0, 0, 0};
    std::array<CColorSlider*, 3> m_sliders{};
    std::array<QLineEdit*, 3> m_edits{};
    bool m_pushing = false;
};
