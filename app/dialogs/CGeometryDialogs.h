// The windows of the geometry and layer commands: rotate, free transform, canvas size, new layer,
// new vector layer, the modeless rectification dialog and the alternate display. What they decide
// lives in GeometryLogic; the commands run in CGeometryCommands.
#pragma once

#include "CGeometryCommands.h"
#include "GeometryLogic.h"

#include <QDialog>
#include <QTimer>

class CColourButton;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

// Fills CGeometryCommands::Dialogs() with these windows.
void InstallGeometryDialogs();

class CRotateDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRotateDlg(QWidget* parent = nullptr);
    QLineEdit* AngleEdit() const { return m_edit; }
    double Angle() const { return m_dAngle; }
    // OK: a number within -360..360, else the message and the focus back to the edit.
    void accept() override;

private:
    QLineEdit* m_edit;
    double m_dAngle = 0.0;
};

class CFreeTransformDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFreeTransformDlg(QWidget* parent = nullptr);
    // Apply, Not apply or Cancel as GeometryDialogs::FreeTransformAnswer.
    int Answer() const { return m_nAnswer; }

private:
    int m_nAnswer = GeometryDialogs::Cancel;
};

class CCropDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCropDlg(QWidget* parent = nullptr);
    // Cut, No cut or Cancel as GeometryDialogs::FreeTransformAnswer.
    int Answer() const { return m_nAnswer; }

private:
    int m_nAnswer = GeometryDialogs::Cancel;
};

class CCanvasSizeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCanvasSizeDlg(const CanvasSizeValues& values, QWidget* parent = nullptr);
    const CanvasSizeValues& Values() const { return m_logic.Values(); }
    QDoubleSpinBox* FrameWidthBox() const { return m_frameW; }
    QDoubleSpinBox* FrameHeightBox() const { return m_frameH; }
    QDoubleSpinBox* CanvasWidthBox() const { return m_canvasW; }
    QCheckBox* KeepRatioBox() const { return m_keepRatio; }
    CColourButton* BackgroundButton() const { return m_background; }
    CColourButton* FrameLineColourButton() const { return m_lineColour; }
    // OK: the checks of the canvas-size logic, with their messages.
    void accept() override;

private:
    void ReadBack();
    void WriteOut();

    CanvasSizeLogic m_logic;
    bool m_bUpdating = false;
    QDoubleSpinBox *m_canvasW, *m_canvasH, *m_frameX, *m_frameY, *m_frameW, *m_frameH, *m_lineWidth;
    QCheckBox *m_keepRatio, *m_frameLine;
    CColourButton *m_background, *m_lineColour;
};

class CNewLayerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNewLayerDlg(QWidget* parent = nullptr);
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* OpacityEdit() const { return m_opacity; }
    QString Name() const;
    unsigned Opacity() const { return m_nOpacity; }
    // OK: a name of at most 10 characters and an opacity 0..255.
    void accept() override;

private:
    QLineEdit* m_name;
    QLineEdit* m_opacity;
    unsigned m_nOpacity = 255;
};

class CNewVectorLayerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNewVectorLayerDlg(const QString& name, QWidget* parent = nullptr);
    QString Name() const;
    QLineEdit* NameEdit() const { return m_name; }

private:
    QLineEdit* m_name;
};

class CRectifyPointDlg : public QDialog, public CRectifyPanel {
    Q_OBJECT
public:
    explicit CRectifyPointDlg(CGeometryCommands& commands, QWidget* parent = nullptr);
    void ShowPanel() override;
    void HidePanel() override;
    void UpdatePointTexts() override;
    // The twelve point edits (reference rows 1-3 x, y, then the target's) and the two layer numbers.
    QLineEdit* PointEdit(int i) const { return m_points[i]; }
    QLineEdit* ReferenceNumberEdit() const { return m_refNumber; }
    QLineEdit* TargetNumberEdit() const { return m_targetNumber; }
    bool IsActive() const { return m_bActive; }
    void accept() override;
    void reject() override;

private:
    CGeometryCommands& m_commands;
    QLineEdit* m_points[12];
    QLineEdit* m_refNumber;
    QLineEdit* m_targetNumber;
    bool m_bActive = true;
};

class CAlternateShowDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAlternateShowDlg(CTessaronView& view, QWidget* parent = nullptr);
    AlternateShowLogic& Logic() { return m_logic; }
    QSlider* Slider() const { return m_slider; }
    QRadioButton* ModeButton(int mode) const { return m_modes[mode]; }
    QCheckBox* AutoBox() const { return m_auto; }
    QSpinBox* IntervalBox() const { return m_interval; }
    bool IsTimerRunning() const { return m_timer.isActive(); }
    // One tick of the automatic mode.
    void OnTimer();
    void Nudge(int dx, int dy);

    // Enter and Esc leave the dialog open: only the close box ends it, putting the top layer back.
    void accept() override {}
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyDisplay();
    void SetRatio(int ratio);

    CTessaronView& m_view;
    AlternateShowLogic m_logic;
    QTimer m_timer;
    QSlider* m_slider;
    QLabel* m_ratioText;
    QSpinBox* m_ratioSpin;
    QRadioButton* m_modes[3];
    QCheckBox* m_auto;
    QSpinBox* m_interval;
};
