// The colour swatch at the foot of the tool box: the foreground square over the background
// square, a swap button (1219) in the top-right corner and a reset button (1220) in the
// bottom-left one. It shows the program's two colours (CToolSettings) and repaints whenever they
// change. A click on a square opens the colour dialog with that colour; on OK the colour
// becomes the new foreground (background) colour. Swap exchanges the two colours, reset makes
// them black and white.
#pragma once

#include "PlximTypes.h"

#include <QAbstractButton>
#include <QRect>
#include <QWidget>

#include <functional>

class CToolSettings;

// The colour dialog of the swatch and the colour page: true with the chosen colour on OK,
// false when cancelled. A seam, so that tests answer it.
namespace colourdialog {
using Chooser = std::function<bool(QWidget* parent, COLORREF current, COLORREF* chosen)>;
Chooser SetChooser(Chooser chooser);
bool Choose(QWidget* parent, COLORREF current, COLORREF* chosen);
} // namespace colourdialog

// A small button showing one of the swatch's own pictures.
class CSwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    CSwatchButton(int controlId, QWidget* parent);
    int ControlId() const { return m_id; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_id;
};

class CColorBoxDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwapId = 1219;
    static constexpr int kResetId = 1220;

    CColorBoxDlg(CToolSettings& tools, QWidget* parent);

    QRect ForeSquare() const { return m_fore; }
    QRect BackSquare() const { return m_back; }
    CSwatchButton* SwapButton() const { return m_swap; }
    CSwatchButton* ResetButton() const { return m_reset; }
    void OnSwap();
    void OnReset();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CToolSettings& m_tools;
    QRect m_fore;
    QRect m_back;
    CSwatchButton* m_swap;
    CSwatchButton* m_reset;
};
