// The floating panels of the main frame: frameless tool windows kept above the main window,
// each with its own navy caption strip (drag it to move the panel, double-click it to roll the
// panel up to the strip and its tab row and down again) and two small buttons at its top right,
// one rolling the panel up or down, one hiding it. Esc hides a panel, Enter does nothing; a
// release of the mouse on the panel itself hands the keys back to the main window.
//
// Inside, the body (widget()) holds the panel's tab strip and pages (BuildPanelTabs).
#pragma once

#include "ToolWindowDrag.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class CParamDlg;

// One of the two 11 x 11 caption buttons: roll up / down, or close.
class CCaptionButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { RollUp, Close };
    CCaptionButton(Kind kind, CParamDlg* panel);
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    CParamDlg* m_panel;
};

class CParamDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 11; // the caption strip: rows 0..11
    static constexpr int kButtonsRight = 0; // the close button ends at the right edge

    // A panel of the frame (its transient parent), named for the profile, of the given size.
    CParamDlg(QWidget* frame, const QString& name, const QSize& size);

    // Where the pages go.
    QWidget* widget() const { return m_body; }
    CCaptionButton* RollUpButton() const { return m_rollUp; }
    CCaptionButton* CloseButton() const { return m_close; }

    // Rolls the panel up to its strip and tab row (false) or expands it to the size it had
    // when it was rolled up (true). True when the state now equals the request.
    bool SetExpanded(bool expand);
    bool IsExpanded() const { return m_expanded; }
    // The place the panel takes when expanded (its place now while it is expanded).
    QRect ExpandedGeometry() const;
    // The rectangle (panel coordinates) that stays visible when the panel is rolled up.
    QRect RolledUpRect() const;

    // Hides the panel (Esc and the close button).
    void OnCancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Gives the keys back to the main window.
    void FocusFrame();

    QWidget* m_body;
    CCaptionButton* m_rollUp;
    CCaptionButton* m_close;
    QPointer<QWidget> m_frame;
    bool m_expanded = true;
    QSize m_savedSize; // invalid until the first roll-up
    CStripDrag m_drag;
};
