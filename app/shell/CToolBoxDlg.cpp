/*
 * Turns presses on tool buttons, flyout choices and typed letters into one call, SelectTool, which
 * pushes the right button, stores the tool in the shared settings and then emits toolSelected. A
 * button press first asks the pending check, which may take the press and leave the tool alone.
 * Flyouts and letters give the button its new variant before selecting it, so button and settings
 * agree. The box also filters the events of the whole application to feed its hints, and collapses
 * to its header by resizing itself and disabling the children below.
 */
#include "CToolBoxDlg.h"

#include "CBalloonTip.h"
#include "CMainFrameBase.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "common/StringTable.h"
#include "ToolPictures.h"
#include "input/ToolTable.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>

namespace {

// One check serves every tool box; as a function-local static it is built on first use, whatever
// the order of static initialisation.
CToolBoxDlg::PendingCheck& PendingSeam() {
    static CToolBoxDlg::PendingCheck check;
    return check;
}

// With the suffix a title "Pen" and letter 'P' give "Pen (P)"; without it the title stays bare.
QString HintTitle(int titleId, bool suffix, char letter) {
    QString title = GetQString(titleId);
    if (suffix)
        title += QStringLiteral(" (%1)").arg(QLatin1Char(letter));
    return title;
}

} // namespace

// ---- CToolButton --------------------------------------------------------------------------------

CToolButton::CToolButton(int controlId, int variant, CToolBoxDlg* box)
    : QAbstractButton(box), m_controlId(controlId), m_variant(variant), m_shown(variant), m_box(box) {
    setObjectName(QStringLiteral("ToolButton%1").arg(controlId));
    setFocusPolicy(Qt::NoFocus);
    // Qt delivers moves without a held button only to widgets that track the mouse, and the hints
    // depend on those moves.
    setMouseTracking(true);
    // Without a button the pointer only shows the button's hint (the tool box's hints watch
    // every move).
    CTessaronView::MarkHoverOnly(this);
    // A press held for half a second opens the flyout, like a right click.
    m_hold.setSingleShot(true);
    m_hold.setInterval(500);
    // The button may have been let go or cancelled by the time the timer fires, so the menu opens
    // only while it is still down.
    connect(&m_hold, &QTimer::timeout, this, [this] {
        if (isDown())
            m_box->ShowGroupMenu(m_variant);
    });
}

// Changes both the variant a click selects and the picture. ShowVariantPicture alone changes just
// the picture, so a click would still select the old variant.
void CToolButton::SetVariant(int variant) {
    m_variant = variant;
    ShowVariantPicture(variant);
}

void CToolButton::ShowVariantPicture(int variant) {
    m_shown = variant;
    update();
}

void CToolButton::SetPushed(bool pushed) {
    // SelectTool clears all buttons before pushing one, so this test spares a repaint for those
    // that were up already.
    if (pushed == m_pushed)
        return;
    m_pushed = pushed;
    update();
}

void CToolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, m_pushed ? QColor(200, 200, 200) : palette().color(QPalette::Button));
    // Raised when up, sunken when pushed.
    const QColor light = m_pushed ? QColor(110, 110, 110) : QColor(255, 255, 255);
    // The two edge colours swap when pushed: the top and left edges turn dark, the bottom and
    // right ones light.
    const QColor dark = m_pushed ? QColor(255, 255, 255) : QColor(110, 110, 110);
    p.setPen(light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    const QPixmap icon = toolpictures::ToolIcon(m_shown);
    // Centres the icon and moves it one pixel right and down when pushed: a 16-pixel icon in a
    // 26-pixel button starts at x = 5, or 6 when pushed.
    const QPoint at((r.width() - icon.width()) / 2 + (m_pushed ? 1 : 0), (r.height() - icon.height()) / 2 + (m_pushed ? 1 : 0));
    if (!isEnabled())
        p.setOpacity(0.4);
    p.drawPixmap(at, icon);
    // Groups with a flyout show a small corner mark.
    if (tools::FlyoutOfVariant(m_variant)) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        // In a 26 x 22 button the bottom right pixel is (25, 21), so the mark has the corners (24,
        // 17), (24, 20) and (21, 20).
        p.drawPolygon(QPolygon({r.bottomRight() - QPoint(1, 4), r.bottomRight() - QPoint(1, 1), r.bottomRight() - QPoint(4, 1)}));
    }
}

bool CToolButton::PendingTakesPress() {
    return CToolBoxDlg::PendingTakesPress();
}

// Selects on the press, not on the release, and does not call the base handler, so a mouse click
// here emits no clicked signal.
void CToolButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setDown(true);
        if (PendingTakesPress())
            return;
        // Edit > Free transform started without a change: the press leaves that mode.
        if (CTessaronView* view = GetActiveTessaronView()) {
            if (view->m_bFreeTransform) {
                view->m_bFreeTransform = false;
                view->RefreshView();
            }
        }
        m_box->SelectTool(m_variant);
        // Started only after the tool is selected, so a long press opens the flyout on a tool that
        // is already current.
        m_hold.start();
    } else if (event->button() == Qt::RightButton) {
        if (PendingTakesPress())
            return;
        m_box->ShowGroupMenu(m_variant);
    }
    event->accept();
}

// Stopping the timer is what makes a press shorter than 500 ms a plain selection without a menu.
void CToolButton::mouseReleaseEvent(QMouseEvent* event) {
    m_hold.stop();
    setDown(false);
    event->accept();
}

// Builds a fresh menu on each call. It deletes itself on closing, so callers must not keep the
// returned pointer beyond that.
QMenu* CToolButton::ShowFlyoutMenu() {
    const tools::Flyout* flyout = tools::FlyoutOfVariant(m_variant);
    if (!flyout)
        return nullptr;
    const tools::ToolGroup* group = tools::GroupOfVariant(m_variant);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("Flyout%1").arg(flyout->menuId));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const tools::FlyoutItem& item : flyout->items) {
        // Qt shows the text after the tab in the menu's shortcut column; it only displays the
        // letter and binds no key.
        QAction* a = menu->addAction(QIcon(toolpictures::ToolIcon(item.variant)),
                                     GetQString(item.stringId) + QLatin1Char('\t') + QLatin1Char(group->letter));
        a->setData(item.command);
        const int command = item.command;
        connect(a, &QAction::triggered, this, [this, command] { OnFlyoutCommand(command); });
    }
    // The box holds the menu in a QPointer, which turns null by itself once the menu is deleted.
    m_box->SetOpenFlyout(menu);
    // popup returns at once; a choice arrives later through the triggered connection above.
    menu->popup(mapToGlobal(QPoint(width(), 0)));
    return menu;
}

// A command without a variant changes nothing. Otherwise the button is switched first, because
// SelectTool pushes the group's button but does not change which variant it stands for.
void CToolButton::OnFlyoutCommand(int command) {
    const int variant = tools::VariantOfFlyoutCommand(command);
    if (variant < 0)
        return;
    SetVariant(variant);
    m_box->SelectTool(variant);
}

// ---- CToolBoxDlg --------------------------------------------------------------------------------

CToolBoxDlg::PendingCheck CToolBoxDlg::SetPendingCheck(PendingCheck check) {
    // Hands back the previous check so that the caller can restore it later.
    PendingCheck old = std::move(PendingSeam());
    PendingSeam() = std::move(check);
    return old;
}

bool CToolBoxDlg::PendingTakesPress() {
    const PendingCheck& check = PendingSeam();
    // Calling an empty std::function throws, so with no check installed the answer is simply
    // false.
    return check && check();
}

CToolBoxDlg::CToolBoxDlg(CToolSettings& tools, QWidget* frame)
    : QWidget(frame, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_tools(tools) {
    setObjectName(QStringLiteral("ToolBox"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A move without a button drags nothing (the strip drags the box with the button held).
    CTessaronView::MarkHoverOnly(this);
    resize(kWidth, kHeight);

    // Header: the navy strip (drawn by the box) and the header picture below it.
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("ToolBoxHeader"));
    // Lets presses and double clicks on the header fall through to the box, whose own handlers
    // drag and collapse it.
    m_header->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_header->setGeometry(0, 0, kWidth, 38);

    // One button per tool group, each starting on the group's start variant; Button finds them
    // later by control id.
    for (const tools::ToolGroup& g : tools::Groups()) {
        auto* b = new CToolButton(g.controlId, g.startVariant, this);
        b->setGeometry(g.left, g.top, 26, 22);
        m_buttons.append(b);
    }
    m_swatch = new CColorBoxDlg(tools, this);
    m_swatch->setGeometry(1, 248, 53, 52);

    m_hints = new CBalloonTip(this);
    m_hints->SetFillColour(QColor(0xFF, 0xFF, 0xE1));
    m_hints->SetFrameColour(Qt::black);
    // Needs both the buttons and the balloon to exist, so it comes after them.
    SetHintTexts();
    qApp->installEventFilter(this);
}

CToolBoxDlg::~CToolBoxDlg() {
    // Taken off first, so that no event enters eventFilter while the box is being torn down.
    qApp->removeEventFilter(this);
}

void CToolBoxDlg::SetHintTexts() {
    for (const tools::ToolGroup& g : tools::Groups()) {
        CToolButton* b = Button(g.controlId);
        // A button that stands for another variant than its start keeps that variant's hint.
        tools::HintText h = tools::StartHint(g);
        // A control id of 0 means the variant has no hint of its own; the group's start hint then
        // stays.
        if (b->Variant() != g.startVariant && tools::HintForVariant(b->Variant()).controlId != 0)
            h = tools::HintForVariant(b->Variant());
        const QString title = HintTitle(h.titleId, h.suffix, g.letter);
        const QString text = GetQString(h.textId);
        // Null title and text together mean the button is not registered yet: the first call adds
        // the hints, later calls replace their texts.
        if (m_hints->TitleOf(g.controlId).isNull() && m_hints->TextOf(g.controlId).isNull())
            m_hints->AddTool(g.controlId, b, title, text);
        else
            m_hints->UpdateTipText(g.controlId, title, text);
    }
}

CToolButton* CToolBoxDlg::Button(int controlId) const {
    for (CToolButton* b : m_buttons)
        if (b->ControlId() == controlId)
            return b;
    return nullptr;
}

CToolButton* CToolBoxDlg::ButtonOfVariant(int variant) const {
    const tools::ToolGroup* g = tools::GroupOfVariant(variant);
    return g ? Button(g->controlId) : nullptr;
}

// An unknown variant leaves no button pushed, sets the current variant to -1 and shows the blank
// option bar, but keeps the stored tool code and cursor id.
void CToolBoxDlg::SelectTool(int variant) {
    for (CToolButton* b : m_buttons)
        b->SetPushed(false);
    const tools::ToolVariant* v = tools::Variant(variant);
    m_current = v ? variant : -1;
    if (v) {
        ButtonOfVariant(variant)->SetPushed(true);
        m_tools.ShowOptionBar(int(v->bar), v->codeIntoBar ? v->toolCode : 0);
        // A gesture or text entry in progress ends before the new tool is stored.
        m_tools.AnnounceToolChange(v->toolCode);
        m_tools.SetToolCode(v->toolCode);
        m_tools.SetCursorId(v->cursorId);
        const tools::HintText h = tools::HintForVariant(variant);
        if (h.controlId != 0) {
            const tools::ToolGroup* g = tools::GroupOfControl(h.controlId);
            // The button's hint follows the variant just chosen from its group.
            m_hints->UpdateTipText(h.controlId, HintTitle(h.titleId, h.suffix, g->letter), GetQString(h.textId));
        }
    } else {
        m_tools.ShowOptionBar(int(tools::OptionBar::Blank), 0);
    }
    // Emitted last, so listeners already find the new tool in the settings.
    emit toolSelected(variant);
}

// Keeps the order of SelectTool, announcing before storing, but leaves the option bar alone and
// emits no toolSelected. The buttons keep their variants.
void CToolBoxDlg::ResetButtons() {
    for (CToolButton* b : m_buttons)
        b->SetPushed(false);
    m_current = -1;
    m_tools.AnnounceToolChange(tools::NoTool);
    m_tools.SetToolCode(tools::NoTool);
    m_tools.SetCursorId(tools::CursorDefault);
}

void CToolBoxDlg::ShowGroupMenu(int variant) {
    if (CToolButton* b = ButtonOfVariant(variant))
        b->ShowFlyoutMenu();
}

bool CToolBoxDlg::SelectByLetter(int letter) {
    const tools::ToolGroup* group = nullptr;
    // Group letters are compared in upper case, so 'p' and 'P' find the same group.
    for (const tools::ToolGroup& g : tools::Groups())
        if (g.letter == std::toupper(letter))
            group = &g;
    if (!group)
        return false;
    CToolButton* b = Button(group->controlId);
    // Gets the letter as typed and the variant now shown, so the result can depend on both. A
    // negative result leaves the button untouched.
    const int variant = tools::VariantForLetter(letter, b->ShownVariant());
    if (variant < 0)
        return false;
    // The button stands for the variant it now shows, so a later click selects the same tool.
    b->SetVariant(variant);
    SelectTool(variant);
    return true;
}

// Returns true also when the box is already in the wanted state.
bool CToolBoxDlg::SetExpanded(bool expand) {
    if (expand == m_expanded)
        return true;
    if (!m_header)
        return false;
    const QRect header = m_header->geometry();
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == m_header || child->isWindow())
            continue;
        // Children that touch the header stay enabled; those below it are disabled while the
        // smaller box cuts them off.
        if (!child->geometry().intersects(header))
            child->setEnabled(expand);
    }
    if (!expand) {
        // Saved at the first collapse only; later collapses reuse that size.
        if (!m_savedSize.isValid())
            m_savedSize = size();
        // QRect's right and bottom are the last pixels inside, hence the + 1: a 62 x 38 header
        // gives 61 + 1 and 37 + 1.
        resize(header.right() + 1, header.bottom() + 1);
        m_expanded = false;
    } else {
        resize(m_savedSize);
        m_expanded = true;
        KeepOnScreen(this); // the expanded box stays within the screen
    }
    return true;
}

void CToolBoxDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    // The strip fills rows 0 to 11, and the band below takes the remaining 26 rows of the 38-pixel
    // header.
    p.fillRect(QRect(0, 0, width(), kStripHeight + 1), QColor(0, 0, 0x80));
    // Header picture: a light band with the program's mark, a small lens over a grid.
    const QRect band(0, kStripHeight + 1, width(), m_header->height() - kStripHeight - 1);
    QLinearGradient g(band.topLeft(), band.topRight());
    g.setColorAt(0, QColor(210, 220, 240));
    g.setColorAt(1, QColor(245, 245, 250));
    p.fillRect(band, g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 140, 180), 1));
    for (int x = band.left() + 6; x < band.right(); x += 8)
        p.drawLine(x, band.top() + 4, x, band.bottom() - 4);
    p.setPen(QPen(QColor(0, 0, 0x80), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(band.center().x() - 3, band.center().y() - 1), 7, 7);
    p.drawLine(QPointF(band.center().x() + 2, band.center().y() + 4), QPointF(band.center().x() + 8, band.center().y() + 10));
}

void CToolBoxDlg::mousePressEvent(QMouseEvent* event) {
    if (!m_drag.Press(this, event, kStripHeight))
        QWidget::mousePressEvent(event);
}

void CToolBoxDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.Move(this, event))
        QWidget::mouseMoveEvent(event);
}

void CToolBoxDlg::mouseReleaseEvent(QMouseEvent* event) {
    m_drag.Stop();
    QWidget::mouseReleaseEvent(event);
}

// The test includes row 11, the last painted row of the strip. Any drag ends before the box
// changes size.
void CToolBoxDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->position().y() <= kStripHeight) {
        m_drag.Stop();
        SetExpanded(!m_expanded);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

bool CToolBoxDlg::eventFilter(QObject* watched, QEvent* event) {
    // The hints see the mouse and the keys of every window of the program.
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        // The balloon's own events are left out, so it does not react to itself.
        if (m_hints && watched != m_hints)
            m_hints->RelayEvent(watched, event);
        break;
    default:
        break;
    }
    // The base filter returns false, so the events still reach their targets; the hints only
    // listen.
    return QWidget::eventFilter(watched, event);
}
