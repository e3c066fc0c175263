/*
 * Builds the Qt windows that ask for the settings of the geometry and layer commands, and stores
 * callbacks that open them in CGeometryCommands. Each modal callback builds its dialog on the
 * stack, runs exec and passes the result back by reference or as a return value. Where accept is
 * overridden, it runs its check first and closes through QDialog::accept only when that succeeds.
 * Two windows act while they are open instead: the modeless rectification panel calls the commands
 * from OK and Cancel, and the alternate display changes the document's images with every setting
 * until closeEvent hands them to the logic's Close.
 */
#include "CGeometryDialogs.h"

#include "CFlatIconButton.h"
#include "CMainFrameBase.h"
#include "CMessageDlg.h"
#include "CVectorPropDialogs.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "ImageManager.h"
#include "common/StringTable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

QString S(int id) {
    return GetQString(id);
}

// OK and Cancel buttons with the table's texts, wired to accept and reject.
QDialogButtonBox* OkCancel(QDialog* dlg, int okText = 177) {
    auto* box = new QDialogButtonBox(dlg);
    box->addButton(S(okText), QDialogButtonBox::AcceptRole);
    box->addButton(S(178), QDialogButtonBox::RejectRole);
    // accept and reject are virtual, so the click reaches the override of the dialog's own class.
    // That is how the checks in CRotateDlg::accept or CCanvasSizeDlg::accept run without a
    // connection of their own.
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}

// Language 0 gets the Chinese sentence, any other value the English one. QString::arg writes a
// double in its short form, so 0 and 255 give "between 0 and 255" without decimals.
QString RangeMessage(double low, double high) {
    return GetLanguage() == 0 ? QString::fromUtf16(u"请输入 %1 到 %2 之间的数。").arg(low).arg(high)
                              : QStringLiteral("Please enter a number between %1 and %2.").arg(low).arg(high);
}

QDoubleSpinBox* MmBox(QWidget* parent, double value) {
    auto* b = new QDoubleSpinBox(parent);
    b->setDecimals(2);
    // The range has to be set before the value: a new QDoubleSpinBox ends at 99.99 and would cut a
    // width of 210 down to that. The box also rounds to two decimals, so 12.345 cannot be read
    // back exactly.
    b->setRange(-100000.0, 100000.0);
    b->setSuffix(QStringLiteral(" mm"));
    b->setValue(value);
    return b;
}

} // namespace

// ---- Rotate -------------------------------------------------------------------------------------

CRotateDlg::CRotateDlg(QWidget* parent) : QDialog(parent), m_edit(new QLineEdit(QStringLiteral("0"), this)) {
    setWindowTitle(S(326));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(S(327), this));
    row->addWidget(m_edit);
    row->addWidget(new QLabel(S(328), this));
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(row);
    lay->addWidget(OkCancel(this));
}

// The angle is stored only after ParseAngle succeeds. On failure the dialog stays open with the
// whole text selected, so the next key typed replaces it, and m_dAngle keeps its earlier value.
void CRotateDlg::accept() {
    double a = 0;
    if (!rotatelogic::ParseAngle(m_edit->text(), a)) {
        ShowMessage(RangeMessage(-rotatelogic::kMaxAngle, rotatelogic::kMaxAngle), this);
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    m_dAngle = a;
    QDialog::accept();
}

// ---- Free transform -----------------------------------------------------------------------------

namespace {

// A question with three answers: apply (accept), not apply (reject) and Cancel (reject).
void ThreeButtons(QDialog* dlg, int caption, int question, int applyText, int notApplyText, int& answer) {
    dlg->setWindowTitle(S(caption));
    auto* lay = new QVBoxLayout(dlg);
    lay->addWidget(new QLabel(S(question), dlg));
    auto* row = new QHBoxLayout;
    auto* apply = new QPushButton(S(applyText), dlg);
    auto* notApply = new QPushButton(S(notApplyText), dlg);
    auto* cancel = new QPushButton(S(178), dlg);
    row->addWidget(apply);
    row->addWidget(cancel);
    row->addWidget(notApply);
    lay->addLayout(row);
    // The answer is captured by reference and refers to the dialog's own m_nAnswer, so it lives as
    // long as the dialog that is the connection's context. It must be set before accept or reject,
    // which end exec.
    QObject::connect(apply, &QPushButton::clicked, dlg, [dlg, &answer] {
        answer = GeometryDialogs::Apply;
        dlg->accept();
    });
    QObject::connect(notApply, &QPushButton::clicked, dlg, [dlg, &answer] {
        answer = GeometryDialogs::NotApply;
        dlg->reject();
    });
    // Cancel writes no answer, so the caller reads the value m_nAnswer was initialised with,
    // GeometryDialogs::Cancel. Not-apply rejects as well, which means the exec result alone cannot
    // tell the two apart.
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
}

} // namespace

CFreeTransformDlg::CFreeTransformDlg(QWidget* parent) : QDialog(parent) {
    ThreeButtons(this, 46, 181, 179, 180, m_nAnswer);
}

CCropDlg::CCropDlg(QWidget* parent) : QDialog(parent) {
    ThreeButtons(this, 175, 324, 175, 323, m_nAnswer);
}

// ---- Canvas size --------------------------------------------------------------------------------

CCanvasSizeDlg::CCanvasSizeDlg(const CanvasSizeValues& values, QWidget* parent) : QDialog(parent), m_logic(values) {
    setWindowTitle(S(47));
    const CanvasSizeValues& v = m_logic.Values();
    m_canvasW = MmBox(this, v.canvasWidth);
    m_canvasH = MmBox(this, v.canvasHeight);
    m_frameX = MmBox(this, v.frameLeft);
    m_frameY = MmBox(this, v.frameTop);
    m_frameW = MmBox(this, v.frameWidth);
    m_frameH = MmBox(this, v.frameHeight);
    m_lineWidth = MmBox(this, v.frameLineWidth);
    m_keepRatio = new QCheckBox(S(265), this);
    m_keepRatio->setChecked(v.keepRatio);
    m_keepRatio->setEnabled(m_logic.KeepRatioEditable());
    m_frameLine = new QCheckBox(S(260), this);
    m_frameLine->setChecked(v.drawFrameLine);
    // Set by hand because the toggled handler is connected only at the end of the constructor and
    // does not see the setChecked above.
    m_lineWidth->setEnabled(v.drawFrameLine);
    m_background = new CColourButton(this);
    m_background->setObjectName(QStringLiteral("background"));
    m_background->SetColour(v.background);
    m_lineColour = new CColourButton(this);
    m_lineColour->setObjectName(QStringLiteral("frameLineColour"));
    m_lineColour->SetColour(v.frameLineColour);

    auto* outline = new QGroupBox(S(262), this);
    auto* og = new QGridLayout(outline);
    og->addWidget(new QLabel(S(266), outline), 0, 0, 1, 2);
    og->addWidget(new QLabel(QStringLiteral("X:"), outline), 1, 0);
    og->addWidget(m_frameX, 1, 1);
    og->addWidget(new QLabel(QStringLiteral("Y:"), outline), 2, 0);
    og->addWidget(m_frameY, 2, 1);
    og->addWidget(new QLabel(S(267), outline), 3, 0, 1, 2);
    og->addWidget(new QLabel(S(187), outline), 4, 0);
    og->addWidget(m_frameW, 4, 1);
    og->addWidget(new QLabel(S(188), outline), 5, 0);
    og->addWidget(m_frameH, 5, 1);
    og->addWidget(m_keepRatio, 6, 0, 1, 2);
    og->addWidget(new QLabel(S(268), outline), 7, 0, 1, 2);
    og->addWidget(m_frameLine, 8, 0, 1, 2);
    og->addWidget(new QLabel(S(186), outline), 9, 0);
    og->addWidget(m_lineWidth, 9, 1);
    og->addWidget(m_lineColour, 10, 1);

    auto* canvas = new QGroupBox(S(263), this);
    auto* cg = new QGridLayout(canvas);
    cg->addWidget(new QLabel(S(187), canvas), 0, 0);
    cg->addWidget(m_canvasW, 0, 1);
    cg->addWidget(new QLabel(S(188), canvas), 1, 0);
    cg->addWidget(m_canvasH, 1, 1);
    cg->addWidget(new QLabel(S(252), canvas), 2, 0);
    cg->addWidget(m_background, 2, 1);
    auto* image = new QGroupBox(S(264), this);
    auto* ig = new QGridLayout(image);
    ig->addWidget(new QLabel(S(187), image), 0, 0);
    ig->addWidget(new QLabel(QString::number(v.imageWidth), image), 0, 1);
    ig->addWidget(new QLabel(S(188), image), 1, 0);
    ig->addWidget(new QLabel(QString::number(v.imageHeight), image), 1, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(canvas);
    right->addWidget(image);
    right->addStretch(1);
    right->addWidget(OkCancel(this));
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(outline);
    lay->addLayout(right);

    // These handlers are connected after all boxes have been filled, so the initial values do not
    // pass through the ratio logic. Each one reads the boxes, lets the logic react to the changed
    // side and writes both sides back.
    connect(m_frameW, &QDoubleSpinBox::valueChanged, this, [this](double w) {
        if (m_bUpdating)
            return;
        // The keep-ratio box has no handler of its own; its state reaches the logic through this
        // call, which therefore has to come before FrameWidthChanged.
        ReadBack();
        m_logic.FrameWidthChanged(float(w));
        WriteOut();
    });
    connect(m_frameH, &QDoubleSpinBox::valueChanged, this, [this](double h) {
        if (m_bUpdating)
            return;
        ReadBack();
        m_logic.FrameHeightChanged(float(h));
        WriteOut();
    });
    connect(m_frameLine, &QCheckBox::toggled, this, [this](bool on) { m_lineWidth->setEnabled(on); });
}

// Copies every editable control into the logic's values. Only the frame's width and height report
// changes as they are typed, so the canvas size, the offsets, the colours and the check boxes
// depend on this call before anything is computed or checked. The image size is shown in plain
// labels and is not read.
void CCanvasSizeDlg::ReadBack() {
    CanvasSizeValues& v = m_logic.Values();
    v.canvasWidth = float(m_canvasW->value());
    v.canvasHeight = float(m_canvasH->value());
    v.frameLeft = float(m_frameX->value());
    v.frameTop = float(m_frameY->value());
    v.frameWidth = float(m_frameW->value());
    v.frameHeight = float(m_frameH->value());
    v.frameLineWidth = float(m_lineWidth->value());
    v.keepRatio = m_keepRatio->isChecked();
    v.drawFrameLine = m_frameLine->isChecked();
    v.background = m_background->Colour();
    v.frameLineColour = m_lineColour->Colour();
}

// setValue emits valueChanged when the number differs. Without the flag, a height edit that leads
// to a new width would start the width handler in the middle of the height handler, and its
// ReadBack would overwrite the logic's values from boxes that are only half updated.
void CCanvasSizeDlg::WriteOut() {
    m_bUpdating = true;
    m_frameW->setValue(m_logic.Values().frameWidth);
    m_frameH->setValue(m_logic.Values().frameHeight);
    m_bUpdating = false;
}

void CCanvasSizeDlg::accept() {
    ReadBack();
    switch (m_logic.Validate()) {
    case CanvasSizeLogic::Ok:
        break;
    // This result is a question rather than an error: the dialog closes if the user confirms with
    // OK and stays open otherwise. The enumerator also serves as the number of the message text.
    case CanvasSizeLogic::NeedsResample:
        if (ShowMessage(S(CanvasSizeLogic::NeedsResample), this) != IDOK)
            return;
        break;
    case CanvasSizeLogic::BadFrame:
        ShowMessage(GetLanguage() == 0 ? QString::fromUtf16(u"图廓的宽度和高度必须大于0。")
                                       : QStringLiteral("The outline's width and height must be greater than 0."),
                    this);
        return;
    // The remaining results are string table numbers themselves, so a new result added to Validate
    // needs either a text under its own number or a case here, as BadFrame has.
    default:
        ShowMessage(S(m_logic.Validate()), this);
        return;
    }
    QDialog::accept();
}

// ---- New layer and new vector layer -------------------------------------------------------------

CNewLayerDlg::CNewLayerDlg(QWidget* parent)
    : QDialog(parent), m_name(new QLineEdit(this)), m_opacity(new QLineEdit(QStringLiteral("255"), this)) {
    setWindowTitle(S(205));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(S(206), this), 0, 0);
    g->addWidget(m_name, 0, 1);
    g->addWidget(new QLabel(S(112), this), 1, 0);
    g->addWidget(m_opacity, 1, 1);
    g->addWidget(new QLabel(QString::fromUtf16(u"(0～255)"), this), 1, 2);
    g->addWidget(OkCancel(this), 2, 0, 1, 3);
}

QString CNewLayerDlg::Name() const {
    return m_name->text();
}

// The opacity goes into a local first and reaches m_nOpacity only when both fields are valid, so
// Opacity() does not return a rejected entry. The name is not stored at all; Name() reads it from
// the edit, which still exists after exec returns.
void CNewLayerDlg::accept() {
    unsigned opacity = 0;
    if (!newlayerlogic::Validate(m_name->text(), m_opacity->text(), opacity)) {
        // Validate gives one result for both fields, so the length is tested again to pick the
        // message. With a name that is too long and an opacity of 300, the user hears about the
        // name first, and about the range 0 to 255 on the next try.
        ShowMessage(m_name->text().size() > newlayerlogic::kMaxNameLength
                        ? (GetLanguage() == 0 ? QString::fromUtf16(u"名称最多10个字符。")
                                              : QStringLiteral("The name can hold at most 10 characters."))
                        : RangeMessage(0, 255),
                    this);
        return;
    }
    m_nOpacity = opacity;
    QDialog::accept();
}

CNewVectorLayerDlg::CNewVectorLayerDlg(const QString& name, QWidget* parent)
    : QDialog(parent), m_name(new QLineEdit(name, this)) {
    setWindowTitle(S(121));
    auto* group = new QGroupBox(S(245), this);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(S(246), group));
    row->addWidget(m_name);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(group);
    lay->addWidget(OkCancel(this));
}

QString CNewVectorLayerDlg::Name() const {
    return m_name->text();
}

// ---- Rectification ------------------------------------------------------------------------------

CRectifyPointDlg::CRectifyPointDlg(CGeometryCommands& commands, QWidget* parent)
    : QDialog(parent), m_commands(commands), m_refNumber(new QLineEdit(this)), m_targetNumber(new QLineEdit(this)) {
    setWindowTitle(S(284));
    // Modeless, so the main window stays usable while the panel is open; the edits are filled
    // through UpdatePointTexts and not by typing.
    setModal(false);
    auto* group = new QGroupBox(S(276), this);
    auto* g = new QGridLayout(group);
    g->addWidget(new QLabel(S(279), group), 0, 0);
    g->addWidget(new QLabel(S(283), group), 0, 1, 1, 4);
    g->addWidget(new QLabel(S(285), group), 0, 5, 1, 4);
    auto numberRow = [&](QLineEdit* edit, int col) {
        edit->setReadOnly(true);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(S(277), group));
        row->addWidget(edit);
        row->addWidget(new QLabel(S(278), group));
        g->addLayout(row, 1, col, 1, 4);
    };
    numberRow(m_refNumber, 1);
    numberRow(m_targetNumber, 5);
    for (int i = 0; i < 12; ++i) {
        m_points[i] = new QLineEdit(group);
        m_points[i]->setEnabled(false);
    }
    for (int r = 0; r < 3; ++r) {
        g->addWidget(new QLabel(S(280 + r), group), 2 + r, 0);
        for (int side = 0; side < 2; ++side)
            for (int xy = 0; xy < 2; ++xy) {
                // Each side takes four grid columns: label and edit for X, then for Y. The
                // target's Y in the third row (side 1, r 2, xy 1) has its label in column 1 + 4 +
                // 2 = 7, its edit in column 8, and uses m_points[6 + 4 + 1], the last of the
                // twelve.
                const int col = 1 + side * 4 + xy * 2;
                g->addWidget(new QLabel(xy == 0 ? QStringLiteral("X:") : QStringLiteral("Y:"), group), 2 + r, col);
                g->addWidget(m_points[side * 6 + r * 2 + xy], 2 + r, col + 1);
            }
    }
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(group);
    lay->addWidget(OkCancel(this, 275));
    // Has to come last, because it writes to all the edits created above.
    UpdatePointTexts();
}

void CRectifyPointDlg::ShowPanel() {
    m_bActive = true;
    // The view owns the dialog, so it has no parent widget; it is the main window's transient
    // window all the same, and so stays above it.
    if (QWidget* frame = GetMainFrame(); frame && !parentWidget()) {
        // Asking for winId makes Qt create the native window. Before the first show windowHandle()
        // would otherwise be null, and the transient parent could not be set.
        winId();
        if (QWindow* own = windowHandle(); own && frame->windowHandle())
            own->setTransientParent(frame->windowHandle());
    }
    showNormal();
}

// Only hides the window: m_bActive stays as it is, and neither Rectify nor CancelRectify is
// called. ShowPanel can bring the panel back with its texts in place.
void CRectifyPointDlg::HidePanel() {
    hide();
}

void CRectifyPointDlg::UpdatePointTexts() {
    const RectifyPoints& p = m_commands.Points();
    const QStringList texts = p.PointTexts();
    // The index order of PointTexts has to match m_points: six reference values, then six target
    // values. If the list is shorter than twelve, the remaining edits keep their previous text.
    for (int i = 0; i < 12 && i < texts.size(); ++i)
        m_points[i]->setText(texts.at(i));
    m_refNumber->setText(p.ReferenceNumberText());
    m_targetNumber->setText(p.TargetNumberText());
}

void CRectifyPointDlg::accept() {
    if (!m_commands.Rectify())
        return; // the message was shown; the dialog stays
    m_bActive = false;
    QDialog::accept();
}

// Reached from the Cancel button, from Esc and from the close box, since QDialog's close handling
// calls reject on a visible dialog. Each of these ways out therefore cancels the rectification
// too.
void CRectifyPointDlg::reject() {
    m_commands.CancelRectify();
    m_bActive = false;
    QDialog::reject();
}

// ---- Alternate display --------------------------------------------------------------------------

namespace {
// A dark arrow pointing along (dx, dy) on a transparent 32 x 32 picture.
QPixmap ArrowPicture(int dx, int dy) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the centre of the picture so that the rotation turns the arrow in place.
    p.translate(16, 16);
    // The polygon below points right. Y grows downwards, so positive angles turn clockwise: (0, 1)
    // gives 90 and points down, (0, -1) gives 270 and points up. A dx other than 0 takes
    // precedence over dy.
    p.rotate(dx > 0 ? 0 : dx < 0 ? 180 : dy > 0 ? 90 : 270);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawPolygon(QPolygonF({QPointF(13, 0), QPointF(1, -11), QPointF(1, -5), QPointF(-12, -5), QPointF(-12, 5),
                             QPointF(1, 5), QPointF(1, 11)}));
    return pm;
}
} // namespace

CAlternateShowDlg::CAlternateShowDlg(CTessaronView& view, QWidget* parent)
    : QDialog(parent), m_view(view), m_slider(new QSlider(Qt::Horizontal, this)),
      m_ratioText(new QLabel(QStringLiteral("50"), this)), m_ratioSpin(new QSpinBox(this)),
      m_auto(new QCheckBox(S(235), this)), m_interval(new QSpinBox(this)) {
    setWindowTitle(S(229));
    m_slider->setRange(0, 100);
    // A page left or right (a click beside the handle, Page Up, Page Down) leaves the ratio alone.
    m_slider->setPageStep(0);
    m_slider->setSingleStep(1);
    m_slider->setTickInterval(10);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setValue(50);
    m_ratioSpin->setRange(0, 100);
    m_ratioSpin->setValue(50);
    m_interval->setRange(5, 500);
    m_interval->setValue(5);

    auto* ratio = new QGroupBox(S(230), this);
    auto* rl = new QHBoxLayout(ratio);
    rl->addWidget(m_ratioText);
    rl->addWidget(m_ratioSpin);
    rl->addWidget(new QLabel(QStringLiteral("0"), ratio));
    rl->addWidget(m_slider, 1);
    rl->addWidget(new QLabel(QStringLiteral("100"), ratio));
    auto* dir = new QGroupBox(S(231), this);
    auto* dl = new QVBoxLayout(dir);
    const int texts[3] = {232, 233, 234};
    for (int m = 0; m < 3; ++m) {
        m_modes[m] = new QRadioButton(S(texts[m]), dir);
        dl->addWidget(m_modes[m]);
        // clicked reports only the user's choice. The setChecked after this loop therefore does
        // not call ApplyDisplay, and opening the dialog leaves the images as they are. The
        // button's index is stored directly as the logic's mode, so the order of the texts must
        // follow the mode numbers.
        connect(m_modes[m], &QRadioButton::clicked, this, [this, m] {
            m_logic.m_nMode = m;
            ApplyDisplay();
        });
    }
    m_modes[0]->setChecked(true);
    auto* autoGroup = new QGroupBox(S(236), this);
    auto* al = new QHBoxLayout(autoGroup);
    al->addWidget(m_auto);
    al->addWidget(new QLabel(S(237), autoGroup));
    al->addWidget(m_interval);
    auto* inch = new QGroupBox(S(238), this);
    auto* il = new QHBoxLayout(inch);
    const struct {
        const char* text;
        int dx, dy;
    } arrows[4] = {{"\u2190", -1, 0}, {"\u2192", 1, 0}, {"\u2191", 0, -1}, {"\u2193", 0, 1}};
    for (const auto& a : arrows) {
        // Flat buttons with the program's own 32 x 32 arrow pictures; the arrow as their name.
        auto* b = new CFlatIconButton(inch);
        b->SetIcon(ArrowPicture(a.dx, a.dy), QPixmap(), 32, 32);
        // The name joins both steps without a separator: left is "Nudge-10", right "Nudge10", up
        // "Nudge0-1" and down "Nudge01".
        b->setObjectName(QStringLiteral("Nudge%1%2").arg(a.dx).arg(a.dy));
        b->setToolTip(QString::fromUtf8(a.text));
        b->setAccessibleName(QString::fromUtf8(a.text));
        b->setFixedSize(38, 38);
        il->addWidget(b);
        // Copied into locals so that the lambda holds plain values; the arrow table is local to
        // the constructor and gone by the time a button is clicked.
        const int dx = a.dx, dy = a.dy;
        connect(b, &QPushButton::clicked, this, [this, dx, dy] { Nudge(dx, dy); });
    }
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(ratio);
    lay->addWidget(dir);
    lay->addWidget(autoGroup);
    lay->addWidget(inch);

    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (v != m_logic.m_nRatio)
            SetRatio(v);
    });
    connect(m_ratioSpin, &QSpinBox::valueChanged, this, [this](int v) {
        if (v != m_logic.m_nRatio)
            SetRatio(v);
    });
    // The interval is in milliseconds, as QTimer takes it. start on a running timer begins anew
    // with the new period; with the timer stopped, the value waits in the logic until the
    // automatic box is ticked.
    connect(m_interval, &QSpinBox::valueChanged, this, [this](int v) {
        m_logic.m_nInterval = v;
        if (m_timer.isActive())
            m_timer.start(v);
    });
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_timer.start(m_logic.m_nInterval);
        else
            m_timer.stop();
        // In automatic mode the ticks set the ratio, so both manual controls are locked until the
        // mode ends.
        m_slider->setEnabled(!on);
        m_ratioSpin->setEnabled(!on);
    });
    connect(&m_timer, &QTimer::timeout, this, &CAlternateShowDlg::OnTimer);
    // Going to the interval box ends the automatic mode.
    m_interval->installEventFilter(this);
}

// Clearing the check box emits toggled, and that handler stops the timer and unlocks the ratio
// controls. The event still goes on to the base class, so the box receives its focus as usual.
bool CAlternateShowDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_interval && event->type() == QEvent::FocusIn)
        m_auto->setChecked(false);
    return QDialog::eventFilter(watched, event);
}

// The single path for a new ratio, whether from the slider, the spin box or a timer tick. Signals
// of both controls are blocked while they are aligned; otherwise setting one would call back
// through its handler while the other still showed the old number.
void CAlternateShowDlg::SetRatio(int ratio) {
    m_logic.m_nRatio = ratio;
    const QSignalBlocker a(m_slider), b(m_ratioSpin);
    m_slider->setValue(ratio);
    m_ratioSpin->setValue(ratio);
    m_ratioText->setText(QString::number(ratio));
    ApplyDisplay();
}

void CAlternateShowDlg::ApplyDisplay() {
    if (CTessaronDoc* doc = m_view.GetDocument()) {
        m_logic.Apply(doc->GetImageManager());
        doc->UpdateAllViews();
    }
}

void CAlternateShowDlg::OnTimer() {
    m_logic.Tick();
    // Flicker needs only a redraw after the tick. In the other modes the ratio goes through
    // SetRatio, so the slider, spin box and label follow the automatic change.
    if (m_logic.m_nMode == AlternateShowLogic::Flicker)
        ApplyDisplay();
    else
        SetRatio(m_logic.m_nRatio);
}

void CAlternateShowDlg::Nudge(int dx, int dy) {
    if (CTessaronDoc* doc = m_view.GetDocument()) {
        // The document is marked as modified only when the logic reports a change, while the views
        // are redrawn in either case.
        if (AlternateShowLogic::Nudge(doc->GetImageManager(), dx, dy))
            doc->SetModifiedFlag(true);
        doc->UpdateAllViews();
    }
}

void CAlternateShowDlg::closeEvent(QCloseEvent* event) {
    // Stopped before Close runs, so that no later tick applies the alternate display again to
    // images that Close has dealt with.
    m_timer.stop();
    if (CTessaronDoc* doc = m_view.GetDocument()) {
        m_logic.Close(doc->GetImageManager());
        doc->UpdateAllViews();
    }
    // reject() does nothing here, so the base's close handling would keep the dialog open.
    QDialog::done(QDialog::Rejected);
    event->accept();
}

// Only keys that the focused control has not used arrive here: with the focus on the slider, the
// arrow keys move the ratio and not the layer. Without a document, or with layer 0 active, the
// base class gets the key; its Esc handling ends in the empty reject().
void CAlternateShowDlg::keyPressEvent(QKeyEvent* event) {
    CTessaronDoc* doc = m_view.GetDocument();
    if (!doc || doc->GetImageManager().m_nActiveLayer == 0)
        return QDialog::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
        Nudge(-1, 0);
        break;
    case Qt::Key_Right:
        Nudge(1, 0);
        break;
    case Qt::Key_Up:
        Nudge(0, -1);
        break;
    case Qt::Key_Down:
        Nudge(0, 1);
        break;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        break; // Enter and Esc leave the dialog open
    default:
        // Any other key takes the same path with a zero step, which at least redraws the views.
        Nudge(0, 0);
        break;
    }
}

// ---- Installing ---------------------------------------------------------------------------------

void InstallGeometryDialogs() {
    GeometryDialogs& d = CGeometryCommands::Dialogs();
    // Returns false on Cancel and leaves the caller's angle alone. The callbacks for canvas size,
    // new vector layer and new layer follow the same pattern, so callers may use their arguments
    // only after true.
    d.rotate = [](double& angle) {
        CRotateDlg dlg(GetMainFrame());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        angle = dlg.Angle();
        return true;
    };
    d.canvasSize = [](CanvasSizeValues& values) {
        CCanvasSizeDlg dlg(values, GetMainFrame());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        values = dlg.Values();
        return true;
    };
    d.newVectorLayer = [](QString& name) {
        CNewVectorLayerDlg dlg(name, GetMainFrame());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        name = dlg.Name();
        return true;
    };
    d.newLayer = [](QString& name, unsigned& opacity) {
        CNewLayerDlg dlg(GetMainFrame());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        name = dlg.Name();
        opacity = dlg.Opacity();
        return true;
    };
    d.alternateShow = [](CTessaronView& view) {
        CAlternateShowDlg dlg(view, GetMainFrame());
        dlg.exec();
    };
    // The exec result is ignored on purpose: it is Rejected for both Cancel and not-apply, and
    // only Answer() separates them. The crop callback does the same.
    d.freeTransform = [] {
        CFreeTransformDlg dlg(GetMainFrame());
        dlg.exec();
        return dlg.Answer();
    };
    d.crop = [] {
        CCropDlg dlg(GetMainFrame());
        dlg.exec();
        return dlg.Answer();
    };
    d.makeRectifyPanel = [](CGeometryCommands& commands) -> CRectifyPanel* {
        return new CRectifyPointDlg(commands); // no parent: the view owns it
    };
}
