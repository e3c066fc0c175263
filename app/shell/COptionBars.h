// The tool-option strip under the menus: one bar per kind of tool option (tools::OptionBar), all
// in one stacked widget, switched with the tool. Each bar shows the values of CToolSettings and
// writes back what the user accepts; the paint tools and the vector tools read them from there.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QToolBar>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;
class CToolSettings;
class CPatternPicker;
class CTextToolBar;

// An integer edit with spin arrows. Every change of the text is checked at once: a text that
// is an integer within the accepted range is taken (valueAccepted); anything else (no number,
// empty, out of range, too large for an int, a decimal with comma or point) puts the last
// accepted value back. The arrows and the Up/Down keys step within the spin range, which may be
// narrower than the accepted range.
class CSpinEdit : public QWidget {
    Q_OBJECT
public:
    CSpinEdit(int minimum, int maximum, QWidget* parent = nullptr);

    int Value() const { return m_value; }
    // Shows a value without announcing it (values from the settings).
    void SetValue(int value);
    void SetSpinRange(int minimum, int maximum);
    // A whole number above the maximum brings the standard range message before the last
    // accepted value comes back (otherwise it comes back silently).
    void SetMessageAbove(bool on) { m_messageAbove = on; }
    int Minimum() const { return m_min; }
    int Maximum() const { return m_max; }
    int SpinMinimum() const { return m_spinMin; }
    int SpinMaximum() const { return m_spinMax; }
    QLineEdit* Edit() const { return m_edit; }
    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }
    // One spin step up (+1) or down (-1), clamped to the spin range.
    void Step(int delta);

    // Reads the text as an integer; false for text that is no integer of the int range.
    static bool ParseInteger(const QString& text, int* value);

signals:
    void valueAccepted(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTextEdited(const QString& text);

    QLineEdit* m_edit;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min, m_max;
    int m_spinMin, m_spinMax;
    int m_value;
    bool m_messageAbove = false;
};

// The pattern picker: a small pop-up of the ten patterns in two rows. A click chooses a
// pattern (shown pushed) and leaves the picker open; Esc, Enter or a click elsewhere hides it.
class CPatternPicker : public QFrame {
    Q_OBJECT
public:
    explicit CPatternPicker(QWidget* parent = nullptr);
    // The button of pattern 1..10; null outside.
    QToolButton* PatternButton(int pattern) const;
    void SetPattern(int pattern);

signals:
    void patternChosen(int pattern);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<QToolButton*> m_buttons;
};

class COptionBarStrip : public QToolBar {
    Q_OBJECT
public:
    explicit COptionBarStrip(CToolSettings& tools, QWidget* parent = nullptr);

    // The bar shown now (a tools::OptionBar value) and each bar's page.
    int ShownBar() const;
    QWidget* Bar(int bar) const;
    QStackedWidget* Stack() const { return m_stack; }

    // Controls of the bars by name ("radius", "range", "red", "green", "blue", "width", ...),
    // for the program's own wiring and for tests; null when the bar has no such control.
    CSpinEdit* SpinEdit(int bar, const char* name) const;
    QAbstractButton* Button(int bar, const char* name) const;
    QComboBox* UnitCombo() const { return m_unit; }
    QLabel* IconArea(int bar) const;
    CPatternPicker* PatternPicker() const { return m_picker; }
    // The pattern-stamp bar's picture of the chosen pattern and the button that opens the picker.
    QLabel* PatternSwatch() const { return m_swatch; }
    QToolButton* ChooseButton() const { return m_choose; }
    CTextToolBar* TextBar() const { return m_text; }
    // Shows the pattern picker at its place (PickerPlace), or hides it when it is open.
    void ShowPatternPicker();
    // Where the pattern picker opens: a fixed place of the main frame, in screen coordinates.
    static QPoint PickerPlace(const QWidget* frame);

    // Relabels the bars from the string tables (after the language is chosen).
    void SetTexts();
    // Shows the settings' values in every bar.
    void Refresh();

    // The dots per inch of the active document window, 0 when there is none. The line width
    // is converted only while a document window is open.
    using DpiSource = std::function<int()>;
    void SetDpiSource(DpiSource source) { m_dpi = std::move(source); }

private:
    QWidget* MakePage(int bar);
    CSpinEdit* AddSpin(QWidget* page, const char* name, int min, int max, int spinMax,
                       std::function<void(int)> store);
    QAbstractButton* AddRadio(QWidget* page, const char* name, std::function<void()> onClick);
    QLabel* AddLabel(QWidget* page, const char* name);
    void ShowBar(int bar);
    void UpdateIcon();
    void OnWidthAccepted(int width);
    void OnUnitChanged(int unit);
    template <typename F>
    void Store(F change);

    CToolSettings& m_tools;
    QStackedWidget* m_stack;
    QComboBox* m_unit = nullptr;
    CPatternPicker* m_picker = nullptr;
    QLabel* m_swatch = nullptr;
    QToolButton* m_choose = nullptr;
    CTextToolBar* m_text = nullptr;
    int m_unitIndex = 0;
    int m_width = 1;
    DpiSource m_dpi;
};
