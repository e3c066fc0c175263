// File > New: the name, size (in millimetres, centimetres or pixels) and background of a new
// blank image. The program keeps one dialog for the whole run, so the values of one use are
// there at the next; the caller reads the pixel size, name and fill choice after OK.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QRadioButton;

class CNewImageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNewImageDlg(QWidget* parent = nullptr);

    // Pixels per unit (edit to pixels) and the reverse, by unit index 0 mm, 1 cm, 2 pixel.
    static double PixelsPerUnit(int unit);
    static double UnitsPerPixel(int unit);

    // Shows the dialog modally after the opening steps; IDOK or IDCANCEL (1 or 2).
    int DoModal();
    // The opening steps (also run by DoModal): the name becomes "No title", White is chosen,
    // both units become Pixel and the pixel sizes are taken from the shown numbers.
    void OnInitDialog();
    // A unit was chosen for the width (axis 0) or the height (axis 1).
    void OnUnitChanged(int axis, int unit);
    // The width or height text changed: every field is read back and the pixel value derived.
    void OnEditChanged(int axis);
    // OK: true (dialog accepted) when both pixel sizes are at least 0.001; otherwise the
    // "Wrong image size!" message and the dialog stays open.
    bool OnOK();

    QLineEdit* WidthEdit() const { return m_editWidth; }
    QLineEdit* HeightEdit() const { return m_editHeight; }
    QComboBox* WidthUnit() const { return m_unitWidth; }
    QComboBox* HeightUnit() const { return m_unitHeight; }
    QLineEdit* NameEdit() const { return m_editName; }
    QRadioButton* WhiteButton() const { return m_radioWhite; }
    QRadioButton* BackgroundButton() const { return m_radioBack; }

    float m_fPixelWidth = 100.0f;
    float m_fPixelHeight = 200.0f;
    int m_nFillChoice = 0;
    float m_fShownHeight = 200.0f;
    QString m_strName;
    float m_fShownWidth = 100.0f;

private:
    // Reads the fields back with their checks; false (values unread) when one fails.
    bool ReadBack();
    void SetShown(int axis, double value);

    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editWidth = nullptr;
    QLineEdit* m_editHeight = nullptr;
    QComboBox* m_unitWidth = nullptr;
    QComboBox* m_unitHeight = nullptr;
    QRadioButton* m_radioWhite = nullptr;
    QRadioButton* m_radioBack = nullptr;
    bool m_bUpdating = false;
};
