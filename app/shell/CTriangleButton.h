// A small push button whose window is an upward-pointing triangle: the marker under the colour
// sliders and the thumb of the navigator's zoom slider.
//
// Its size is always made even (an odd last pixel is dropped) and its mask is the triangle
// (w/2, 0), (w, h), (0, h), so presses outside the triangle never reach it. It draws a raised,
// pressed or flat bevel in the palette's 3-D colours, a dotted focus outline and a light dot in
// its middle; it shows no caption. What a press does is up to the owner (the ordinary
// QAbstractButton signals: pressed, released, clicked; Space presses it from the keyboard).
#pragma once

#include <QAbstractButton>
#include <QPolygon>

class CTriangleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CTriangleButton(QWidget* parent = nullptr);

    // The flat look: a black outline with a highlight triangle inside, no bevel.
    void SetFlat(bool flat);
    bool IsFlat() const { return m_flat; }

    // The size the button takes for a requested size: each side made even.
    static QSize EvenSize(const QSize& size);
    // The triangle of a button of the given (even) size, in its own coordinates.
    static QPolygon TrianglePolygon(const QSize& size);
    // The triangle the button is masked to now.
    QPolygon Triangle() const { return m_triangle; }

    QSize sizeHint() const override { return QSize(12, 8); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void Reshape();

    QPolygon m_triangle;
    bool m_flat = false;
};
