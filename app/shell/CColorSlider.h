// One channel slider of the colour page: a 100-pixel bar showing the channel's range from 0 to
// 255 with the two other channels held at the page's current values, and a triangle marker
// under it at the channel's value.
//
// A press on the slider (or on its marker) and a drag move the marker to the pointer, limited
// to the bar, and set the channel to the value under it; without an open document the slider
// does not follow the mouse. With the keys: Left and Right step by 1, Page Up and Page Down by
// 16, Home and End go to 0 and 255. The page learns of each value a user sets through
// valueChosen; SetValue (from the page) moves the marker without that signal.
#pragma once

#include <QWidget>

#include <array>

class CTriangleButton;

namespace colourmath {

// The bar runs from x 7 to 107; the marker's centre may go from 7 to 107.
inline constexpr int kTrackLeft = 7;
inline constexpr int kTrackRight = 107;
// The channel value under a pointer at x: x limited to 8..107, giving 0 at 8 and 255 at 107.
int ValueAtX(int x);
// The marker's centre for a channel value (0..255): 7 for 0, 106 for 255.
int MarkerCentre(int value);
// The grey level of a colour: (77 red + 151 green + 28 blue) / 256.
int GreyLevel(int red, int green, int blue);

// What a typed channel text means: a whole number 0..255 (Ok), above 255 (TooLarge, value 255),
// empty (Empty: nothing to take yet) or anything else (Invalid: signs, decimals, letters).
struct ChannelInput {
    enum Kind { Ok, TooLarge, Empty, Invalid } kind;
    int value;
};
ChannelInput ParseChannel(const QString& text);

} // namespace colourmath

class CColorSlider : public QWidget {
    Q_OBJECT
public:
    // channel: 0 red, 1 green, 2 blue; channels: the page's three current values, which the
    // bar is painted from (shared by the page's three sliders).
    CColorSlider(int channel, const std::array<int, 3>* channels, QWidget* parent);

    int Channel() const { return m_channel; }
    int Value() const { return (*m_channels)[size_t(m_channel)]; }
    // Moves the marker to a value (the page stores the value in the shared channels first).
    void SetValue(int value);
    CTriangleButton* Marker() const { return m_marker; }

    static constexpr int kWidth = 114;
    static constexpr int kHeight = 15;

    // Seam: whether the slider may follow the mouse (an active document view); by default asks
    // the main frame for its active view.
    using ViewCheck = bool (*)();
    static ViewCheck SetViewCheck(ViewCheck check);

signals:
    // A user set the channel's value with the mouse or the keys.
    void valueChosen(int channel, int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PlaceMarker(int centre);
    void FollowPointer(int x);
    void Choose(int value);

    int m_channel;
    const std::array<int, 3>* m_channels;
    CTriangleButton* m_marker;
    bool m_dragging = false;
};
