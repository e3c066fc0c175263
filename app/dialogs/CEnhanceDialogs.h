// The Enhancement menu's commands and their dialogs: linear and logarithmic stretch, negative,
// histogram equalisation and local adaptive enhancement run at once; sharpen, hue/saturation,
// edge enhancement and curve stretch open a dialog with a preview first. Every run shows the
// status-bar progress bar and the wait cursor, can be cancelled with Esc (the image is then as
// it was) and records one undo step.
//
// The widgets here only show the dialog logic objects (EnhanceDialogLogic.h) and pass the user's
// input on; the runs are CEnhanceCommand's.
#pragma once

#include "document/CEnhanceCommand.h"
#include "CWzdBitmap.h"
#include "EnhanceDialogLogic.h"

#include <QDialog>
#include <QCursor>
#include <QImage>

#include <functional>

class CCommandRegistry;
class CTessaronDoc;
class CTessaronView;
class QButtonGroup;
class QLabel;
class QScrollBar;
class QToolButton;

// Runs an enhancement on the document's active image layer with the progress bar; Esc cancels.
// Messages of the outcome are shown over the parent.
CEnhanceCommand::Outcome RunEnhancement(CTessaronDoc* doc, const EnhanceJob& job, QWidget* parent);
// One of the nine commands on the view's document: the direct ones run, the others open their
// dialog (or say "Target layer hidden" without an active image layer).
void RunEnhanceCommand(CTessaronView* view, int id);
// Registers the nine commands with their enabling rule; activeView gives the view they work on.
void RegisterEnhanceCommands(CCommandRegistry& registry, std::function<CTessaronView*()> activeView);

class CEnhanceDialog : public QDialog {
    Q_OBJECT
public:
    CEnhanceDialog(CTessaronDoc* doc, int captionId, QWidget* parent = nullptr);

    // Builds the preview and runs the dialog: IDOK when OK applied the enhancement, IDCANCEL
    // otherwise. When the preview cannot be built the dialog says why and closes at once.
    int DoModal();
    // The enhancement that OK applies and the preview shows.
    virtual EnhanceJob Job() const = 0;
    // Redraws the preview from the current parameters.
    void UpdatePreview();
    // OK: applies Job() to the whole image or the selection, then closes.
    void OnOK();

    const CEnhancePreview& Preview() const { return m_preview; }
    const QImage& PreviewImage() const { return m_image; }
    CEnhanceCommand::Outcome LastOutcome() const { return m_outcome; }

    // Test seam: while set, DoModal calls the hook on the opened dialog instead of showing it;
    // the hook's answer is DoModal's result (it may call OnOK or change the parameters first).
    using ExecHook = std::function<int(CEnhanceDialog&)>;
    static ExecHook SetExecHook(ExecHook hook);

protected:
    // Places the dialog's own controls to the left of the preview.
    void SetControls(QWidget* controls);

private:
    CTessaronDoc* m_doc;
    CEnhancePreview m_preview;
    QImage m_image;
    QLabel* m_previewLabel = nullptr;
    CEnhanceCommand::Outcome m_outcome = CEnhanceCommand::Outcome::NotLoaded;
};

class CSharpenDlg : public CEnhanceDialog {
    Q_OBJECT
public:
    explicit CSharpenDlg(CTessaronDoc* doc, QWidget* parent = nullptr);
    EnhanceJob Job() const override { return m_logic.Job(); }
    CSharpenLogic& Logic() { return m_logic; }
    QScrollBar* StrengthBar() const { return m_bar; }

private:
    CSharpenLogic m_logic;
    QScrollBar* m_bar = nullptr;
    QLabel* m_readout = nullptr;
};

class CEdgeEnhanceDlg : public CEnhanceDialog {
    Q_OBJECT
public:
    explicit CEdgeEnhanceDlg(CTessaronDoc* doc, QWidget* parent = nullptr);
    EnhanceJob Job() const override { return m_logic.Job(); }
    // Chooses a kind (1 Laplace .. 5 Roberts) as its radio button does.
    void SetKind(int kind);

private:
    CEdgeEnhanceLogic m_logic;
    QButtonGroup* m_group = nullptr;
};

class CHueSaturationDlg : public CEnhanceDialog {
    Q_OBJECT
public:
    explicit CHueSaturationDlg(CTessaronDoc* doc, QWidget* parent = nullptr);
    EnhanceJob Job() const override { return m_logic.Job(); }
    // Moves the bars (hue −180..180, saturation and lightness −100..100).
    void SetValues(int hue, int saturation, int lightness);

private:
    void OnBar();

    CHueSaturationLogic m_logic;
    QScrollBar* m_bars[3] = {};
    QLabel* m_readouts[3] = {};
};

// The curve box of the curve-stretch dialog: shows the curve, its control points and the grid,
// and hands mouse positions in curve coordinates (0..255, y up) to the editor.
class CCurveBox : public QWidget {
    Q_OBJECT
public:
    explicit CCurveBox(CCurveStretchLogic* logic, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(258, 258); }
    // Curve coordinates of a widget point.
    QPoint ToCurve(const QPoint& p) const;
    // The free-hand mode's cursor: a pencil with its point at the hot spot.
    static const QCursor& PencilCursor();

signals:
    void changed();
    void position(int x, int y, bool inside);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CCurveStretchLogic* m_logic;
};

// A grey ramp beside the curve box, black to white: downwards along the output axis (vertical)
// or rightwards along the input axis (horizontal).
class CGreyRamp : public QWidget {
    Q_OBJECT
public:
    CGreyRamp(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Qt::Orientation m_orientation;
};

class CCurveStretchDlg : public CEnhanceDialog {
    Q_OBJECT
public:
    explicit CCurveStretchDlg(CTessaronDoc* doc, QWidget* parent = nullptr);
    EnhanceJob Job() const override { return m_logic.Job(); }
    CCurveStretchLogic& Logic() { return m_logic; }
    CCurveBox* Box() const { return m_box; }
    void OnCurveMode();
    void OnFreehandMode();
    QToolButton* CurveButton() const { return m_curveButton; }
    QToolButton* FreehandButton() const { return m_freeButton; }
    CGreyRamp* OutputRamp() const { return m_outputRamp; }
    CGreyRamp* InputRamp() const { return m_inputRamp; }

private:
    void ShowModePictures();

    CCurveStretchLogic m_logic;
    CWzdBitmap m_pictures[4];
    CCurveBox* m_box = nullptr;
    QToolButton* m_curveButton = nullptr;
    QToolButton* m_freeButton = nullptr;
    QLabel* m_input = nullptr;
    QLabel* m_output = nullptr;
    CGreyRamp* m_outputRamp = nullptr;
    CGreyRamp* m_inputRamp = nullptr;
};
