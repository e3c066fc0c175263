/*
 * Draws two overlapping colour squares with two small picture buttons and turns clicks on them
 * into writes to the shared CToolSettings. The widget keeps no copy of the colours: painting,
 * clicking and swapping read them from the settings, and the coloursChanged signal brings the
 * repaint. Square positions are worked out on resize and then used for both drawing and hit
 * testing. The colour question goes through one process-wide replaceable function, with the Qt
 * dialog as the fallback.
 */
#include "CColorBoxDlg.h"

#include "input/CToolSettings.h"
#include "common/StringTable.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace colourdialog {

namespace {
// The static lives inside the function, so it is constructed on first use, whatever the start-up
// order. An empty function means that the Qt dialog is used.
Chooser& Seam() {
    static Chooser chooser;
    return chooser;
}
} // namespace

// Returns the previous chooser so that the caller can put it back; passing an empty one brings
// back the Qt dialog. The moved-from value has no defined content, so it is assigned again at
// once.
Chooser SetChooser(Chooser chooser) {
    Chooser old = std::move(Seam());
    Seam() = std::move(chooser);
    return old;
}

// On false from the Qt dialog, *chosen is left as it was. The pointer is written without a null
// check, so callers must pass a real one.
bool Choose(QWidget* parent, COLORREF current, COLORREF* chosen) {
    if (const Chooser& seam = Seam())
        return seam(parent, current, chosen);
    const QColor c = QColorDialog::getColor(QColor(int(PlxGetR(current)), int(PlxGetG(current)), int(PlxGetB(current))),
                                            parent);
    // QColorDialog reports a cancel as an invalid colour.
    if (!c.isValid())
        return false;
    *chosen = PlxRGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
    return true;
}

} // namespace colourdialog

namespace {
QColor ToQColor(COLORREF c) {
    return QColor(int(PlxGetR(c)), int(PlxGetG(c)), int(PlxGetB(c)));
}
} // namespace

// ---- CSwatchButton ------------------------------------------------------------------------------

CSwatchButton::CSwatchButton(int controlId, QWidget* parent) : QAbstractButton(parent), m_id(controlId) {
    setObjectName(controlId == CColorBoxDlg::kSwapId ? QStringLiteral("SwapColours") : QStringLiteral("ResetColours"));
    // A click must not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    resize(12, 11);
}

void CSwatchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Button));
    // A held button draws its picture one pixel right and down, which gives the pressed look.
    const QPoint shift = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    if (m_id == CColorBoxDlg::kSwapId) {
        // A bent double arrow: from the top-left round to the bottom-right.
        p.setPen(Qt::black);
        p.drawLine(QPoint(2, 2) + shift, QPoint(8, 2) + shift);
        p.drawLine(QPoint(8, 2) + shift, QPoint(8, 8) + shift);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygon({QPoint(0, 2), QPoint(3, 0), QPoint(3, 4)}).translated(shift));
        p.drawPolygon(QPolygon({QPoint(8, 10), QPoint(6, 7), QPoint(10, 7)}).translated(shift));
    } else {
        // Small black square over a small white one.
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        // The squares overlap from 4 to 7 in both directions, so the white one has to be drawn
        // first for the black one to lie on top.
        p.drawRect(QRect(QPoint(4, 4), QSize(6, 6)).translated(shift));
        p.setBrush(Qt::black);
        p.drawRect(QRect(QPoint(1, 1), QSize(6, 6)).translated(shift));
    }
}

// ---- CColorBoxDlg -------------------------------------------------------------------------------

CColorBoxDlg::CColorBoxDlg(CToolSettings& tools, QWidget* parent) : QWidget(parent), m_tools(tools) {
    setObjectName(QStringLiteral("ColourSwatch"));
    // Qt does not clear the background for this attribute, so paintEvent must fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_swap = new CSwatchButton(kSwapId, this);
    m_reset = new CSwatchButton(kResetId, this);
    connect(m_swap, &QAbstractButton::clicked, this, &CColorBoxDlg::OnSwap);
    connect(m_reset, &QAbstractButton::clicked, this, &CColorBoxDlg::OnReset);
    connect(&tools, &CToolSettings::coloursChanged, this, qOverload<>(&QWidget::update));
}

void CColorBoxDlg::resizeEvent(QResizeEvent*) {
    // Squares and buttons follow the client size: the foreground square from the top-left
    // corner to a little past the middle, the background square from a little before the
    // middle to the right edge.
    const int w = width(), h = height();
    // A QRect made of two points includes the second one, hence the -1 terms. At 60 by 60 the
    // foreground runs from (2,2) to (37,35) and the background from (24,20) to (59,53), so they
    // overlap in the middle.
    m_fore = QRect(QPoint(2, 2), QPoint(w / 2 + 8 - 1, h / 2 + 6 - 1));
    m_back = QRect(QPoint(w / 2 - 6, h / 2 - 10), QPoint(w - 1, h - 6 - 1));
    m_swap->setGeometry(w - 12, 0, 12, 11);
    m_reset->setGeometry(1, h - 18, 12, 11);
}

void CColorBoxDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    auto square = [&p](const QRect& r, COLORREF c) {
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height,
        // so the size is reduced to keep the outline inside r. The second call is one pixel
        // further in and adds the white line and the fill.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::white);
        p.setBrush(ToQColor(c));
        p.drawRect(r.adjusted(1, 1, -2, -2));
    };
    // Background first, so that the foreground square covers the overlap, matching the order of
    // the hit test.
    square(m_back, m_tools.BackColor());
    square(m_fore, m_tools.ForeColor());
}

void CColorBoxDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // The foreground square lies over the background square.
    const bool fore = m_fore.contains(at);
    if (!fore && !m_back.contains(at))
        return;
    const COLORREF current = fore ? m_tools.ForeColor() : m_tools.BackColor();
    COLORREF chosen = current;
    if (!colourdialog::Choose(this, current, &chosen))
        return;
    if (fore)
        m_tools.SetForeColor(chosen);
    else
        m_tools.SetBackColor(chosen);
}

void CColorBoxDlg::OnSwap() {
    // Saved first, because the next line overwrites it. Between the two writes both colours are
    // equal, and a listener reading then sees that state.
    const COLORREF fore = m_tools.ForeColor();
    m_tools.SetForeColor(m_tools.BackColor());
    m_tools.SetBackColor(fore);
}

void CColorBoxDlg::OnReset() {
    m_tools.SetForeColor(PlxRGB(0, 0, 0));
    m_tools.SetBackColor(PlxRGB(255, 255, 255));
}
