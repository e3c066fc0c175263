// The floating tool box: a small tool window kept above the main window, with a navy header strip
// that drags it (a double click collapses it to its header and expands it again), eighteen tool
// buttons in two columns, the colour swatch and the balloon hints of the buttons.
//
// It owns the choice of the current tool: SelectTool turns one of the 36 tool variants into the
// program's tool settings (tool code, cursor id, option bar) and presses its group's button.
// A left click on a button selects the variant the button stands for; a right click (or a press
// held for half a second) opens the group's flyout menu, whose entries change what the button
// stands for and select it.
#pragma once

#include "ToolWindowDrag.h"
#include "CColorBoxDlg.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class CBalloonTip;

class CToolBoxDlg;
class CToolSettings;
#include <QMenu>

class CToolButton : public QAbstractButton {
    Q_OBJECT
public:
    CToolButton(int controlId, int variant, CToolBoxDlg* box);

    int ControlId() const { return m_controlId; }
    // The variant the button stands for (a click selects it) and the one whose picture it shows.
    int Variant() const { return m_variant; }
    int ShownVariant() const { return m_shown; }
    void SetVariant(int variant);
    void ShowVariantPicture(int variant);
    // The pushed look of the current tool's button.
    bool IsPushed() const { return m_pushed; }
    void SetPushed(bool pushed);

    // Opens the flyout menu of the button's group at its top-right corner (non-blocking); null
    // when the group has none.
    QMenu* ShowFlyoutMenu();
    // A flyout entry was chosen: the button stands for its variant, which is selected.
    void OnFlyoutCommand(int command);

    QSize sizeHint() const override { return QSize(26, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Steps shared by both buttons: true when a pending transform or crop took the press.
    bool PendingTakesPress();

    int m_controlId;
    int m_variant;
    int m_shown;
    bool m_pushed = false;
    CToolBoxDlg* m_box;
    QTimer m_hold;
};

class CToolBoxDlg : public QWidget {
    Q_OBJECT
public:
    CToolBoxDlg(CToolSettings& tools, QWidget* frame);
    ~CToolBoxDlg() override;

    void SelectTool(int variant);
    void ResetButtons();
    void ShowGroupMenu(int variant);
    // A typed tool letter: picks the variant (letter table), gives the group's button that
    // variant and selects it. False when the letter selects nothing.
    bool SelectByLetter(int letter);
    bool SetExpanded(bool expand);
    bool IsExpanded() const { return m_expanded; }
    // The variant selected last; -1 after a reset or before the first selection.
    int CurrentVariant() const { return m_current; }

    CToolSettings& Tools() const { return m_tools; }
    CToolButton* Button(int controlId) const;
    CToolButton* ButtonOfVariant(int variant) const;
    const QList<CToolButton*>& Buttons() const { return m_buttons; }
    CBalloonTip* Hints() const { return m_hints; }
    CColorBoxDlg* ColourSwatch() const { return m_swatch; }
    QWidget* Header() const { return m_header; }
    // The flyout menu open now, null when none.
    QMenu* OpenFlyout() const { return m_flyout.data(); }
    void SetOpenFlyout(QMenu* menu) { m_flyout = menu; }

    // Relabels the hints in the current language (after a change of language).
    void SetHintTexts();

    // Seam: asked before a press on a tool button changes the tool; returns true when a pending
    // free transform or crop of the active view took the press (its confirmation dialog ran).
    using PendingCheck = std::function<bool()>;
    static PendingCheck SetPendingCheck(PendingCheck check);
    static bool PendingTakesPress();

    static constexpr int kWidth = 62;
    static constexpr int kHeight = 316;
    static constexpr int kStripHeight = 11;

signals:
    // After every selection: the frame enables its panels again and takes the focus.
    void toolSelected(int variant);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CToolSettings& m_tools;
    QList<CToolButton*> m_buttons;
    CColorBoxDlg* m_swatch = nullptr;
    CBalloonTip* m_hints = nullptr;
    QWidget* m_header = nullptr;
    bool m_expanded = true;
    int m_current = -1;
    QSize m_savedSize;
    CStripDrag m_drag;
    QPointer<QMenu> m_flyout;
};
