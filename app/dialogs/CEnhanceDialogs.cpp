/*
 * Runs the image enhancement commands, either at once or from a dialog with a live preview.
 * RegisterEnhanceCommands ties the ids to RunEnhanceCommand, which calls RunEnhancement directly
 * or opens a dialog through DoModal. The controls of a dialog write to its m_logic object, and
 * UpdatePreview renders Job() into a small picture without touching the document. OnOK passes the
 * same Job() to RunEnhancement, which does the real work behind a progress bar. A derived dialog
 * adds its controls with SetControls in its constructor, and DoModal must build the preview before
 * anything can be drawn.
 */
#include "CEnhanceDialogs.h"

#include "CMessageDlg.h"
#include "CProgressBar.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "ImageManager.h"
#include "RasterImage.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

constexpr int kStrTargetHidden = 82;
constexpr int kStrNoRaster = 81;
constexpr int kStrMemoryNotEnough = 88;
constexpr int kStrOK = 177;
constexpr int kStrCancel = 178;
constexpr int kStrPreview = 208;
constexpr int kPreviewFrameW = 220;
constexpr int kPreviewFrameH = 180;

// A static inside a function is built on first use, so the hook can be set at any point of
// start-up. It is empty until SetExecHook fills it.
CEnhanceDialog::ExecHook& Hook() {
    static CEnhanceDialog::ExecHook hook;
    return hook;
}

// While a run lasts: the user's input is held back (no command can start inside another), Esc
// asks to cancel, and the window keeps repainting.
class CEscapeWatch : public QObject {
public:
    CEscapeWatch() {
        // A filter on the application object sees events before the widgets they are meant for, so
        // one filter covers all windows. It lasts exactly as long as this object.
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~CEscapeWatch() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }
    bool Pressed() const { return m_pressed; }
    // Lets queued events through now and then (the first call at once).
    void Poll() {
        // The timer is invalid until its first restart, which lets the first call through. Later
        // calls return at once within 50 ms, so frequent progress reports do not slow the
        // computation.
        if (m_since.isValid() && m_since.elapsed() < 50) return;
        // The computation goes on changing its document afterwards: no render is left running.
        CTessaronView::RenderWaitScope waits;
        QCoreApplication::processEvents();
        // Restarted after the events were handled, so the time they took does not count towards
        // the 50 ms.
        m_since.restart();
    }

protected:
    // Returning true swallows the event. Esc is swallowed too but remembered, and stays remembered
    // until the run ends. Close is held back so that no window goes away under the computation;
    // paint and timer events take the default branch and pass.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) m_pressed = true;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }

private:
    bool m_pressed = false;
    QElapsedTimer m_since;
};

void Message(int id, QWidget* parent) {
    // Id 0 means there is nothing to tell the user.
    if (id) ShowMessage(GetQString(id), parent);
}

QScrollBar* MakeBar(int lo, int hi, int pos, QWidget* parent) {
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setRange(lo, hi);
    bar->setSingleStep(1);
    // A page is a tenth of the range but at least 1: -180 to 180 gives 36, while a range of 5
    // would otherwise give 0.
    bar->setPageStep(std::max(1, (hi - lo) / 10));
    // Set before the caller connects a slot, so building a dialog does not trigger its change
    // handler.
    bar->setValue(pos);
    bar->setMinimumWidth(160);
    return bar;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Runs

CEnhanceCommand::Outcome RunEnhancement(CTessaronDoc* doc, const EnhanceJob& job, QWidget* parent) {
    using Outcome = CEnhanceCommand::Outcome;
    // Works in two stages: Run starts only if Prepare returned Done, and the outcome of the last
    // stage reached picks the message.
    CEnhanceCommand run(doc);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Outcome outcome = run.Prepare(job);
    if (outcome == Outcome::Done) {
        CProgressBar bar;
        // The bar counts in int, so the row count is capped; the callback caps its progress at the
        // same value.
        const int64_t rows = std::min<int64_t>(run.Rows(), INT_MAX);
        bar.Create(GetQString(CEnhanceCommand::ProgressTextId(job.kind)), 40, int(rows));
        CEscapeWatch esc;
        int64_t shown = 0;
        outcome = run.Run([&](int64_t done, int64_t) {
            // The run reports a running total while the bar wants increments: after a report of
            // 10, a report of 25 advances it by 15. A report without progress leaves the bar alone
            // but still polls for Esc.
            const int64_t step = std::min<int64_t>(done, rows) - shown;
            if (step > 0) {
                bar.SetStep(int(step));
                bar.StepIt();
                shown += step;
            }
            esc.Poll();
            // False tells the run to stop.
            return !esc.Pressed();
        });
    }
    // The bar and the Esc watch ended with the block above. The message box below depends on that,
    // because the watch would swallow its clicks and keys.
    QApplication::restoreOverrideCursor();
    Message(CEnhanceCommand::MessageOf(outcome), parent);
    return outcome;
}

void RunEnhanceCommand(CTessaronView* view, int id) {
    CTessaronDoc* doc = view ? view->GetDocument() : nullptr;
    // A missing view ends here as well, since it gives a null document.
    if (!doc || !doc->m_bLoaded || !CEnhanceCommand::IsEnhanceCommand(id)) return;
    if (!CEnhanceCommand::IsDialogCommand(id)) {
        RunEnhancement(doc, CEnhanceCommand::JobOf(id), view);
        return;
    }
    // Checked before a dialog is built, so the user does not set values for a layer that cannot
    // take them. The direct commands above rely on the outcome of Prepare instead.
    if (!doc->GetImageManager().GetActiveImageLayer()) {
        Message(kStrTargetHidden, view);
        return;
    }
    std::unique_ptr<CEnhanceDialog> dlg;
    switch (id) {
    case cmd::Sharpen:
        dlg = std::make_unique<CSharpenDlg>(doc, view);
        break;
    case cmd::HueSaturation:
        dlg = std::make_unique<CHueSaturationDlg>(doc, view);
        break;
    case cmd::EdgeEnhance:
        dlg = std::make_unique<CEdgeEnhanceDlg>(doc, view);
        break;
    // Catches any dialog command without a case of its own, so a new one has to be added above or
    // it opens the curve dialog.
    default:
        dlg = std::make_unique<CCurveStretchDlg>(doc, view);
        break;
    }
    dlg->DoModal();
}

void RegisterEnhanceCommands(CCommandRegistry& registry, std::function<CTessaronView*()> activeView) {
    const int ids[] = {cmd::Sharpen,       cmd::HueSaturation, cmd::EdgeEnhance, cmd::CurveStretch, cmd::LinearStretch,
                       cmd::LogStretch,    cmd::Negative,      cmd::Equalize,    cmd::Adaptive};
    // The lambdas outlive this call, so they hold copies of id and activeView. They ask for the
    // view each time they run, and the command therefore acts on the view active at that moment,
    // not at registration.
    for (int id : ids)
        registry.Register(
            id, [id, activeView] { RunEnhanceCommand(activeView ? activeView() : nullptr, id); },
            [activeView](CCmdUI& ui) {
                CTessaronView* v = activeView ? activeView() : nullptr;
                CEnhanceCommand::UpdateCommand(v ? v->GetDocument() : nullptr, v && v->m_bFreeTransform,
                                               v && v->m_bCropMode, ui);
            });
}

// ---------------------------------------------------------------------------------------------
// Common dialog frame

CEnhanceDialog::ExecHook CEnhanceDialog::SetExecHook(ExecHook hook) {
    ExecHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

// Builds only the part common to the dialogs: the preview and the two buttons. OK goes to OnOK and
// not straight to accept, because the job has to run before the dialog closes.
CEnhanceDialog::CEnhanceDialog(CTessaronDoc* doc, int captionId, QWidget* parent) : QDialog(parent), m_doc(doc) {
    setWindowTitle(GetQString(captionId));
    m_previewLabel = new QLabel(this);
    m_previewLabel->setFixedSize(kPreviewFrameW, kPreviewFrameH);
    m_previewLabel->setFrameShape(QFrame::Box);
    m_previewLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* ok = new QPushButton(GetQString(kStrOK), this);
    auto* cancel = new QPushButton(GetQString(kStrCancel), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CEnhanceDialog::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(GetQString(kStrPreview), this));
    right->addWidget(m_previewLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addLayout(right);
}

void CEnhanceDialog::SetControls(QWidget* controls) {
    // Position 0 puts the controls left of the preview column that the constructor added.
    if (auto* top = qobject_cast<QHBoxLayout*>(layout())) top->insertWidget(0, controls);
}

// Returns IDCANCEL without showing the dialog if there is no usable raster or the preview cannot
// be built.
int CEnhanceDialog::DoModal() {
    CRasterImage* raster = m_doc ? m_doc->GetImageManager().GetBackRasterImageInActiveLayer() : nullptr;
    if (!raster || raster->GetChannelCount() < 1 || raster->m_nWidth < 1 || raster->m_nHeight < 1) {
        Message(kStrNoRaster, parentWidget());
        return IDCANCEL;
    }
    if (!m_preview.Build(raster, kPreviewFrameW, kPreviewFrameH)) {
        // Nothing to show and nothing the dialog could safely apply from: it closes at once.
        Message(kStrMemoryNotEnough, parentWidget());
        return IDCANCEL;
    }
    // Has to follow Build, because UpdatePreview returns at once while no preview exists.
    UpdatePreview();
    // A hook takes the place of exec() and gets the dialog with its preview already drawn; its
    // result is returned unchanged.
    if (Hook()) return Hook()(*this);
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CEnhanceDialog::UpdatePreview() {
    if (!m_preview.IsBuilt()) return;
    const std::vector<uint8_t> rgb = m_preview.Render(Job());
    const int w = m_preview.Width(), h = m_preview.Height();
    QImage img(w, h, QImage::Format_RGB888);
    // The copy below trusts the buffer to hold three bytes for each pixel. If the size does not
    // match, the previous picture stays.
    if (img.isNull() || rgb.size() != size_t(w) * size_t(h) * 3) return;
    // Copied row by row because QImage pads its lines to multiples of 4 bytes: a row 5 pixels wide
    // has 15 bytes of colour but takes 16.
    for (int y = 0; y < h; ++y) std::copy_n(rgb.data() + size_t(y) * size_t(w) * 3, size_t(w) * 3, img.scanLine(y));
    m_image = img;
    // The pixmap fills the whole frame in the window colour, and the picture is drawn at its
    // offset within it, so a smaller or narrower image leaves a plain margin.
    QPixmap pm(kPreviewFrameW, kPreviewFrameH);
    pm.fill(palette().color(QPalette::Window));
    QPainter p(&pm);
    p.drawImage(m_preview.X(), m_preview.Y(), m_image);
    p.end();
    m_previewLabel->setPixmap(pm);
}

// The dialog closes whatever the outcome. A run stopped with Esc or failed counts as rejected, and
// RunEnhancement has shown its message by then.
void CEnhanceDialog::OnOK() {
    m_outcome = RunEnhancement(m_doc, Job(), this);
    if (m_outcome == CEnhanceCommand::Outcome::Done)
        accept();
    else
        reject();
}

// ---------------------------------------------------------------------------------------------
// Sharpen

CSharpenDlg::CSharpenDlg(CTessaronDoc* doc, QWidget* parent) : CEnhanceDialog(doc, 52, parent) {
    auto* box = new QWidget(this);
    auto* lay = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(GetQString(207), box));
    m_readout = new QLabel(QString::fromStdString(m_logic.StrengthText()), box);
    row->addWidget(m_readout);
    lay->addLayout(row);
    m_bar = MakeBar(CSharpenLogic::kMin, CSharpenLogic::kMax, m_logic.Position(), box);
    lay->addWidget(m_bar);
    lay->addStretch();
    SetControls(box);
    // The logic object takes the value first, because both the readout and the preview are made
    // from it.
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int v) {
        m_logic.SetPosition(v);
        m_readout->setText(QString::fromStdString(m_logic.StrengthText()));
        UpdatePreview();
    });
}

// ---------------------------------------------------------------------------------------------
// Edge enhancement

CEdgeEnhanceDlg::CEdgeEnhanceDlg(CTessaronDoc* doc, QWidget* parent) : CEnhanceDialog(doc, 55, parent) {
    auto* group = new QGroupBox(GetQString(215), this);
    auto* lay = new QVBoxLayout(group);
    m_group = new QButtonGroup(this);
    for (int k = kEdgeLaplace; k <= kEdgeRoberts; ++k) {
        auto* b = new QRadioButton(GetQString(215 + k), group);
        // The button's id is the kind itself, so idClicked can feed SetKind directly. The captions
        // are strings 215 + k, which ties the string table to the numbering of the kinds.
        m_group->addButton(b, k);
        lay->addWidget(b);
    }
    // Checking a button from code does not emit idClicked, so SetKind does not run here.
    m_group->button(kEdgeLaplace)->setChecked(true);
    SetControls(group);
    connect(m_group, &QButtonGroup::idClicked, this, &CEdgeEnhanceDlg::SetKind);
}

void CEdgeEnhanceDlg::SetKind(int kind) {
    m_logic.SetKind(kind);
    // The kind is read back from the logic, so the checked button shows what was kept and not
    // merely what was asked for.
    if (QAbstractButton* b = m_group->button(m_logic.Kind())) b->setChecked(true);
    UpdatePreview();
}

// ---------------------------------------------------------------------------------------------
// Hue, saturation and lightness

CHueSaturationDlg::CHueSaturationDlg(CTessaronDoc* doc, QWidget* parent) : CEnhanceDialog(doc, 209, parent) {
    auto* group = new QGroupBox(GetQString(213), this);
    auto* lay = new QVBoxLayout(group);
    // The order hue, saturation, lightness is the index order of m_bars and m_readouts, which
    // OnBar and SetValues rely on.
    const int names[3] = {210, 211, 212};
    const int range[3] = {180, 100, 100};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(GetQString(names[i]), group));
        m_readouts[i] = new QLabel(QStringLiteral("0"), group);
        row->addStretch();
        row->addWidget(m_readouts[i]);
        lay->addLayout(row);
        m_bars[i] = MakeBar(-range[i], range[i], 0, group);
        lay->addWidget(m_bars[i]);
        // OnBar reads all three bars, so it must not run before the last one exists. MakeBar has
        // set the value already, and nothing moves a bar until the loop is done.
        connect(m_bars[i], &QScrollBar::valueChanged, this, &CHueSaturationDlg::OnBar);
    }
    SetControls(group);
}

// Whichever bar moved, all three values are passed on. The readouts show what the logic object
// kept.
void CHueSaturationDlg::OnBar() {
    m_logic.SetHue(m_bars[0]->value());
    m_logic.SetSaturation(m_bars[1]->value());
    m_logic.SetLightness(m_bars[2]->value());
    const int v[3] = {m_logic.Hue(), m_logic.Saturation(), m_logic.Lightness()};
    for (int i = 0; i < 3; ++i) m_readouts[i]->setText(QString::number(v[i]));
    UpdatePreview();
}

void CHueSaturationDlg::SetValues(int hue, int saturation, int lightness) {
    const int v[3] = {hue, saturation, lightness};
    for (int i = 0; i < 3; ++i) {
        // With signals blocked, OnBar runs once at the end instead of after each bar with a mix of
        // old and new values. The scroll bar limits the value itself, so a hue of 200 becomes 180.
        QSignalBlocker block(m_bars[i]);
        m_bars[i]->setValue(v[i]);
    }
    OnBar();
}

// ---------------------------------------------------------------------------------------------
// Curve stretch

CCurveBox::CCurveBox(CCurveStretchLogic* logic, QWidget* parent) : QWidget(parent), m_logic(logic) {
    setFixedSize(258, 258);
    // Moves must arrive without a button held too, for the coordinate readouts and the cursor.
    setMouseTracking(true);
}

// Maps a widget pixel to curve coordinates from 0 to 255, with y pointing up. In the 258-pixel box
// x = 0 gives 0, x = 128 gives 127 and x = 257 gives 255, while y = 257 gives 0. A drag outside
// the box yields values beyond that range. The minimum of 2 avoids a division by zero.
QPoint CCurveBox::ToCurve(const QPoint& p) const {
    const int w = std::max(2, width()), h = std::max(2, height());
    return QPoint(p.x() * 255 / (w - 1), 255 - p.y() * 255 / (h - 1));
}

const QCursor& CCurveBox::PencilCursor() {
    static const QCursor cursor = [] {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Body from the upper right down to the point at the lower left.
        const QPointF body[4] = {QPointF(24, 3), QPointF(29, 8), QPointF(9, 28), QPointF(4, 23)};
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 255, 0));
        p.drawPolygon(body, 4);
        const QPointF tip[3] = {QPointF(4, 23), QPointF(9, 28), QPointF(1, 31)};
        p.setBrush(QColor(255, 255, 255));
        p.drawPolygon(tip, 3);
        p.drawLine(QPointF(21, 6), QPointF(26, 11));
        p.end();
        // The hot spot sits at the tip of the pencil, in the lower left corner.
        return QCursor(pm, 1, 30);
    }();
    return cursor;
}

CGreyRamp::CGreyRamp(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), m_orientation(orientation) {
    if (orientation == Qt::Vertical)
        setFixedSize(12, 258);
    else
        setFixedSize(258, 12);
}

void CGreyRamp::paintEvent(QPaintEvent*) {
    // 255 grey levels across the ramp's length: a line of grey v at step v.
    QPainter p(this);
    const bool vertical = m_orientation == Qt::Vertical;
    const double length = vertical ? height() : width();
    for (int v = 0; v < 255; ++v) {
        // Each band starts where the one before it ended, so rounding leaves no gaps. At length
        // 258 the band of v = 84 runs from 84 to 86 and is 2 pixels wide; most others are 1.
        const int from = int(v * length / 255), to = int((v + 1) * length / 255);
        const QRect band = vertical ? QRect(0, from, width(), std::max(1, to - from))
                                    : QRect(from, 0, std::max(1, to - from), height());
        p.fillRect(band, QColor(v, v, v));
    }
}

void CCurveBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const double sx = (width() - 1) / 255.0, sy = (height() - 1) / 255.0;
    // The inverse of ToCurve: (0, 0) lands at the bottom left and (255, 255) at the top right.
    auto at = [&](int x, int y) { return QPointF(x * sx, (255 - y) * sy); };
    p.setPen(QColor(200, 200, 200));
    for (int g : {63, 127, 191}) {
        p.drawLine(at(g, 0), at(g, 255));
        p.drawLine(at(0, g), at(255, g));
    }
    p.setPen(Qt::black);
    const auto& t = m_logic->Table();
    // The line is drawn from the lookup table, not from the control points, so both modes show the
    // mapping the table holds.
    for (int x = 1; x < 256; ++x) p.drawLine(at(x - 1, t[size_t(x - 1)]), at(x, t[size_t(x)]));
    // Control points exist for the user only in curve mode; the selected one is filled black.
    if (m_logic->CurveMode()) {
        const auto& pts = m_logic->Points();
        for (size_t i = 0; i < pts.size(); ++i) {
            const QPointF c = at(pts[i].x, pts[i].y);
            const QRectF r(c.x() - 3, c.y() - 3, 6, 6);
            p.fillRect(r, int(i) == m_logic->Selected() ? Qt::black : Qt::white);
            p.drawRect(r);
        }
    }
}

void CCurveBox::mousePressEvent(QMouseEvent* e) {
    const QPoint c = ToCurve(e->position().toPoint());
    m_logic->Press(c.x(), c.y());
    emit position(c.x(), c.y(), rect().contains(e->position().toPoint()));
    emit changed();
}

void CCurveBox::mouseMoveEvent(QMouseEvent* e) {
    const QPoint c = ToCurve(e->position().toPoint());
    // Qt goes on sending moves to the pressed widget when the pointer leaves it, so a drag can
    // report a point outside; the dialog then blanks its readouts.
    const bool inside = rect().contains(e->position().toPoint());
    if (m_logic->FreehandMode())
        setCursor(PencilCursor());
    else
        setCursor(m_logic->NearCurve(c.x(), c.y()) ? Qt::CrossCursor : Qt::ArrowCursor);
    emit position(c.x(), c.y(), inside);
    // Without the left button a move updates only the cursor and the readouts, and the curve stays
    // as it is.
    if (e->buttons() & Qt::LeftButton) {
        m_logic->Move(c.x(), c.y());
        emit changed();
    }
}

void CCurveBox::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint c = ToCurve(e->position().toPoint());
    m_logic->Release(c.x(), c.y());
    emit changed();
}

CCurveStretchDlg::CCurveStretchDlg(CTessaronDoc* doc, QWidget* parent) : CEnhanceDialog(doc, 56, parent) {
    auto* group = new QGroupBox(GetQString(259), this);
    auto* lay = new QVBoxLayout(group);
    m_box = new CCurveBox(&m_logic, group);
    // The output ramp left of the curve box, the input ramp below it.
    m_outputRamp = new CGreyRamp(Qt::Vertical, group);
    m_inputRamp = new CGreyRamp(Qt::Horizontal, group);
    auto* curve = new QGridLayout;
    curve->setSpacing(3);
    curve->addWidget(m_outputRamp, 0, 0);
    curve->addWidget(m_box, 0, 1);
    curve->addWidget(m_inputRamp, 1, 1);
    lay->addLayout(curve);
    auto* row = new QHBoxLayout;
    m_input = new QLabel(group);
    m_output = new QLabel(group);
    row->addWidget(new QLabel(GetQString(257), group));
    row->addWidget(m_input);
    row->addWidget(new QLabel(GetQString(258), group));
    row->addWidget(m_output);
    row->addStretch();
    m_curveButton = new QToolButton(group);
    m_freeButton = new QToolButton(group);
    // The tool pictures: each button shows its selected or plain picture, light grey shown
    // as the button face.
    for (unsigned id = 0; id < 4; ++id)
        m_pictures[id].LoadDibResource(551 + id, true);
    m_curveButton->setObjectName(QStringLiteral("CurveModeButton"));
    m_freeButton->setObjectName(QStringLiteral("FreehandModeButton"));
    // Both buttons take their icon size from the first picture, so the pictures have to be loaded
    // before this.
    for (QToolButton* b : {m_curveButton, m_freeButton})
        b->setIconSize(QSize(m_pictures[0].Width(), m_pictures[0].Height()));
    m_curveButton->setCheckable(true);
    m_freeButton->setCheckable(true);
    // Must precede ShowModePictures, which reads the checked state to choose the pictures.
    m_curveButton->setChecked(true);
    ShowModePictures();
    row->addWidget(m_curveButton);
    row->addWidget(m_freeButton);
    lay->addLayout(row);
    SetControls(group);
    connect(m_curveButton, &QToolButton::clicked, this, &CCurveStretchDlg::OnCurveMode);
    connect(m_freeButton, &QToolButton::clicked, this, &CCurveStretchDlg::OnFreehandMode);
    // Every edit in the box ends in this signal, which redraws the curve and renders the preview
    // again.
    connect(m_box, &CCurveBox::changed, this, [this] {
        m_box->update();
        UpdatePreview();
    });
    connect(m_box, &CCurveBox::position, this, [this](int x, int y, bool inside) {
        m_input->setText(inside ? QString::number(x) : QString());
        m_output->setText(inside ? QString::number(y) : QString());
    });
}

void CCurveStretchDlg::ShowModePictures() {
    // 551 pencil, 552 pencil selected, 553 curve selected, 554 curve.
    const bool curve = m_curveButton->isChecked();
    // Picture i is resource 551 + i. Curve mode takes indexes 2 and 0, the selected curve and the
    // plain pencil; freehand mode takes 3 and 1, the plain curve and the selected pencil.
    m_curveButton->setIcon(m_pictures[curve ? 2 : 3].Pixmap());
    m_freeButton->setIcon(m_pictures[curve ? 0 : 1].Pixmap());
}

void CCurveStretchDlg::OnCurveMode() {
    m_logic.SetCurveMode();
    // A checkable button toggles itself before clicked arrives, so a click on the active mode
    // would switch it off. Setting both buttons explicitly keeps exactly one checked.
    m_curveButton->setChecked(true);
    m_freeButton->setChecked(false);
    ShowModePictures();
    m_box->update();
    UpdatePreview();
}

void CCurveStretchDlg::OnFreehandMode() {
    m_logic.SetFreehandMode();
    m_curveButton->setChecked(false);
    m_freeButton->setChecked(true);
    ShowModePictures();
    // Redraws the box without its control points. The preview is rendered again with the next
    // changed signal.
    m_box->update();
}
