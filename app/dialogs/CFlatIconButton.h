// A push button with an icon and a flat look: no edge until the pointer is over it, then a thin
// raised edge and the active colours; pressed, a thin sunken edge with the icon and caption moved
// by one pixel. The icon sits left of the caption (align 0) or above it (align 1), centred when
// there is no caption. A second icon may be shown while hovered or pressed. With flat off it draws
// as a classic 3-D button.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCursor>
#include <QPixmap>

#include <optional>

class CFlatIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CFlatIconButton(QWidget* parent = nullptr);

    // The icon shown while hovered or pressed (in) and otherwise (out; the in icon when null),
    // drawn at width x height; repaints at once.
    void SetIcon(const QPixmap& in, const QPixmap& out, int width, int height);
    bool SetBtnCursor(const std::optional<QCursor>& cursor);
    void SetFlat(bool flat);
    void SetAlign(int align);
    void SetShowText(bool show);
    void SetFlatFocus(bool flatFocus, bool repaint = false);
    void SetInactiveBgColor(const std::optional<QColor>& colour = std::nullopt, bool repaint = true);
    void SetInactiveFgColor(const std::optional<QColor>& colour = std::nullopt, bool repaint = true);
    void SetActiveBgColor(const std::optional<QColor>& colour = std::nullopt, bool repaint = true);
    void SetActiveFgColor(const std::optional<QColor>& colour = std::nullopt, bool repaint = true);

    bool IsFlat() const { return m_flat; }
    int Align() const { return m_align; }
    bool ShowsText() const { return m_showText; }
    bool IsMouseOn() const { return m_mouseOn; }
    QSize IconSize() const { return QSize(m_iconWidth, m_iconHeight); }
    // Where the icon is drawn now (empty without an icon).
    QRect IconRect() const;

    static const char* GetVersionC() { return "2.3"; }
    static short GetVersionI() { return 23; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void SetMouseOn(bool on);
    void SetColour(std::optional<QColor>& member, const std::optional<QColor>& colour, bool repaint);
    // The icon's and the caption's places for the current state.
    void Layout(QRect* icon, QRect* caption) const;

    int m_align = 0;
    bool m_showText = true;
    bool m_drawBorder = true;
    bool m_flat = true;
    bool m_mouseOn = false;
    bool m_flatFocus = false;
    QPixmap m_iconIn;
    QPixmap m_iconOut;
    int m_iconWidth = 0;
    int m_iconHeight = 0;
    std::optional<QColor> m_inactiveBg, m_inactiveFg, m_activeBg, m_activeFg;
};
