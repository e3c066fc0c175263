// The windows of the vector property commands: the path-property dialog with its line-style
// list, the point-symbol-property dialog with its symbol list, the font dialog with a colour,
// the colour button and the colour list. What they decide lives in VectorPropLogic; the
// commands run in CViewPropCommands.
#pragma once

#include "CViewPropCommands.h"
#include "VectorPropLogic.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

class CSblLib;
class QCheckBox;
class QFontDialog;

// Fills VectorPropDialogs::Get() with these windows.
void InstallVectorPropDialogs();

// A button that shows a colour and picks another with the colour dialog.
class CColourButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColourButton(QWidget* parent = nullptr);
    COLORREF Colour() const { return m_colour; }
    void SetColour(COLORREF c);

signals:
    void colourChanged(COLORREF c);

private:
    COLORREF m_colour = 0;
};

// A number edit with a spin's keys: Up and Down step the number within its range; any text may
// be typed, the dialog checks it on OK.
class CStepEdit : public QLineEdit {
    Q_OBJECT
public:
    CStepEdit(int low, int high, QWidget* parent = nullptr);
    void SetRange(int low, int high);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    int m_low, m_high;
};

// An owner-drawn list whose entries hold no text: what an entry shows is painted from its index
// through the symbol library.
class CSymbolListBox : public QComboBox {
    Q_OBJECT
public:
    using Painter = void (*)(QPainter&, const QRect&, int, const CSblLib*, const std::vector<int>&);
    CSymbolListBox(Painter paint, int entryHeight, QWidget* parent);
    // The library whose symbols the list shows (null or unconnected: none).
    void SetLibrary(const CSblLib* lib);
    // Appends n empty entries (nothing for n <= 0).
    void AddItems(int n);
    const CSblLib* Library() const { return m_pLib; }
    const std::vector<int>& Ids() const { return m_ids; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Painter m_paint;
    const CSblLib* m_pLib = nullptr;
    std::vector<int> m_ids;
};

// The line-style list: five dash styles, then the line symbols of the line-symbol library drawn
// along a sample line.
class CLineCombox : public CSymbolListBox {
    Q_OBJECT
public:
    explicit CLineCombox(QWidget* parent = nullptr);

protected:
    // A list of the same kind whose entries another painter draws.
    CLineCombox(Painter paint, int entryHeight, QWidget* parent) : CSymbolListBox(paint, entryHeight, parent) {}
};

// The point-symbol list: the symbols of the point-symbol library, 30 pixels high each.
class CSymbolCombox : public CSymbolListBox {
    Q_OBJECT
public:
    explicit CSymbolCombox(QWidget* parent = nullptr);
};

// The 16 named colours, and one more under the name "newOne" for a colour not in the table.
class CColorCombox : public QComboBox {
    Q_OBJECT
public:
    explicit CColorCombox(QWidget* parent = nullptr);
    void SetColour(COLORREF c);
    COLORREF Colour() const;
    static constexpr int kNamed = 16;
};

class CCurvePropDlg : public QDialog {
    Q_OBJECT
public:
    CCurvePropDlg(CCurvePropLogic& logic, const CSblLib* lineLib, QWidget* parent = nullptr);
    CStepEdit* WidthEdit() const { return m_width; }
    QComboBox* UnitList() const { return m_unit; }
    CLineCombox* LineStyleList() const { return m_style; }
    CColourButton* LineColour() const { return m_line; }
    CColourButton* FillColour() const { return m_fill; }
    QCheckBox* FillCheck() const { return m_fillCheck; }
    // OK: the width must be within its limits (message, the dialog stays open).
    void accept() override;

private:
    void OnUnitChanged(int unit);

    CCurvePropLogic& m_logic;
    CStepEdit* m_width;
    QComboBox* m_unit;
    CLineCombox* m_style;
    CColourButton* m_line;
    CColourButton* m_fill;
    QCheckBox* m_fillCheck;
};

class CSymbolPropDlg : public QDialog {
    Q_OBJECT
public:
    CSymbolPropDlg(CSymbolPropLogic& logic, const CSblLib* pointLib, QWidget* parent = nullptr);
    CSymbolCombox* SymbolList() const { return m_list; }
    CStepEdit* RadiusEdit() const { return m_radius; }
    // OK: the radius must be within 1 to 100 (message, the dialog stays open).
    void accept() override;

private:
    CSymbolPropLogic& m_logic;
    CSymbolCombox* m_list;
    CStepEdit* m_radius;
};

// The platform font dialog with a colour button under it.
class CFontColourDlg : public QDialog {
    Q_OBJECT
public:
    CFontColourDlg(const PlxLogFont& font, COLORREF colour, QWidget* parent = nullptr);
    QFontDialog* FontDialog() const { return m_font; }
    CColourButton* ColourButton() const { return m_colour; }
    PlxLogFont Font() const;
    COLORREF Colour() const;

private:
    QFontDialog* m_font;
    CColourButton* m_colour;
    PlxLogFont m_base;
};
