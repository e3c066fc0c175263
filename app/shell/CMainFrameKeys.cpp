// The main frame's keyboard (shortcuts, tool letters, F1), its menu prompts, the key-state panes
// of the status bar and the first showing of its tool windows.
#include "CMainFrame.h"

#include "CDocManager.h"
#include "COptionBars.h"
#include "CTessaronView.h"
#include "CToolBoxDlg.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "CParamDlg.h"
#include "common/StringTable.h"
#include "input/ToolTable.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>

#if __has_include(<QtGui/qguiapplication_platform.h>)
#include <QtGui/qguiapplication_platform.h>
#endif
#include <dlfcn.h>

bool CMainFrame::IsTextField(const QWidget* w) {
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    if (auto* t = qobject_cast<const QTextEdit*>(w))
        return !t->isReadOnly();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(w))
        return !t->isReadOnly();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->isEditable();
    return false;
}

namespace {
// A field of the tool-option strip or of a floating panel: the frame's own fields.
bool IsFrameField(const CMainFrame& frame, const QWidget* field) {
    const QWidget* owners[] = {frame.OptionBars(), frame.NavigatorPanel(), frame.HistoryPanel(), frame.LayerPanel()};
    for (const QWidget* owner : owners)
        if (owner && owner->isAncestorOf(field))
            return true;
    return false;
}

// Whether the field edits with the key: plain keys are always its own; with Ctrl, Shift or Alt
// the field says so by taking the shortcut-override event (typed capitals, Ctrl+Z, Ctrl+C, ...).
bool FieldEditsWith(QWidget* field, const QKeyEvent* key) {
    if (!(key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)))
        return true;
    QKeyEvent probe(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                    ushort(key->count()));
    probe.ignore();
    static_cast<QObject*>(field)->event(&probe); // straight to the field: no filter sees the probe
    return probe.isAccepted();
}
} // namespace

bool CMainFrame::FieldLeavesKeyToFrame(QWidget* field, QKeyEvent* key) {
    if (!IsFrameField(*this, field))
        return false;
    const int k = key->key();
    if (key->type() == QEvent::KeyPress && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape)) {
        // The field takes its Enter or Esc first; then the keys go back to the document window.
        QTimer::singleShot(0, this, [this] {
            activateWindow();
            if (CTessaronView* view = ActiveView())
                view->setFocus(Qt::OtherFocusReason);
            else
                setFocus(Qt::OtherFocusReason);
        });
        return false;
    }
    return !FieldEditsWith(field, key);
}

bool CMainFrame::IsKeyForFrame(QObject* receiver) const {
    // Nothing while a modal window or a menu has the keys.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    auto* w = qobject_cast<QWidget*>(receiver);
    if (!w)
        return false;
    QWidget* top = w->window();
    if (top != this && top->parentWidget() != this)
        return false;
    // A key the widget does not take travels up to its parents: only its first receiver counts.
    QWidget* first = top->focusWidget() ? top->focusWidget() : top;
    return w == first;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return CMainFrameBase::eventFilter(watched, event);
    if (!IsKeyForFrame(watched))
        return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    const int key = ke->key();
    const Qt::KeyboardModifiers mods = ke->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (key == Qt::Key_F1) {
        if (type == QEvent::KeyPress && !ke->isAutoRepeat())
            OnOnlineHelp();
        ke->accept();
        return true;
    }
    if (CToolSettings::Program().TextEntryActive())
        return false;
    if (auto* field = qobject_cast<QWidget*>(watched); IsTextField(field) && !FieldLeavesKeyToFrame(field, ke))
        return false;
    if (key == Qt::Key_F6 && !mods) {
        // F6 moves to the next pane: the next document window.
        if (type == QEvent::KeyPress && m_mdiArea)
            m_mdiArea->activateNextSubWindow();
        ke->accept();
        return true;
    }
    const bool hasShortcut = tools::ShortcutCommand(mods, key) != 0;
    if (type == QEvent::ShortcutOverride) {
        // Keys of the table win over menu access keys and other shortcuts.
        if (hasShortcut) {
            ke->accept();
            return true;
        }
        return false;
    }
    if (ke->isAutoRepeat())
        return hasShortcut;
    // A key with a shortcut runs only that: Shift+Z redoes and leaves the zoom tool alone.
    if (hasShortcut) {
        TranslateShortcut(key, mods);
        return true;
    }
    // Tool letters, also with a Shift that has no shortcut of its own for the letter.
    if (!mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        OnKeyDown(key);
    return false;
}

bool CMainFrame::TranslateShortcut(int key, Qt::KeyboardModifiers modifiers) {
    const int command = tools::ShortcutCommand(modifiers, key);
    if (command == 0)
        return false;
    // A command that is disabled now (no document, not available yet) does nothing.
    m_commands->Execute(command);
    return true;
}

bool CMainFrame::OnKeyDown(int letter) {
    return m_toolBox && m_toolBox->SelectByLetter(letter);
}

void CMainFrame::OnMenuSelect(int commandId) {
    const int prompt = tools::PromptStringOf(commandId);
    SetStatusText(prompt >= 0 ? GetQString(prompt) : QString());
}

void CMainFrame::RegisterToolCommands() {
    for (const tools::ToolVariant& v : tools::Variants()) {
        const tools::Flyout* flyout = tools::FlyoutOfVariant(v.variant);
        QList<int> commands;
        if (flyout)
            for (const tools::FlyoutItem& item : flyout->items)
                if (item.variant == v.variant)
                    commands.append(item.command);
        if (v.variant == 20)
            commands.append(32794);
        if (v.variant == 35)
            commands.append(32865);
        for (int command : commands) {
            // The zoom tools' entries share their ids with the view's zoom commands, which keep them.
            if (command == cmd::ZoomIn || command == cmd::ZoomOut)
                continue;
            const int variant = v.variant;
            m_commands->Register(
                command,
                [this, command, variant] {
                    if (CToolButton* b = m_toolBox->ButtonOfVariant(variant))
                        b->OnFlyoutCommand(command);
                },
                [this, variant](CCmdUI& ui) { ui.SetCheck(m_toolBox->CurrentVariant() == variant); });
            m_commands->AddToExclusiveGroup(kToolGroup, command);
        }
    }
    connect(m_toolBox, &CToolBoxDlg::toolSelected, m_commands, &CCommandRegistry::RefreshStates);
    // Shift+R opens the recent files at the mouse, as the File menu shows it.
    m_commands->Register(
        cmd::FileMru,
        [this] {
            for (QMenu* recent : m_recentMenus)
                if (recent->isEnabled() && recent->parentWidget() &&
                    MenuBarMenus(m_currentMenu).contains(qobject_cast<QMenu*>(recent->parentWidget()))) {
                    recent->popup(QCursor::pos());
                    return;
                }
        },
        [this](CCmdUI& ui) { ui.Enable(m_docs && !m_docs->RecentFiles().isEmpty()); });
    connect(&CToolSettings::Program(), &CToolSettings::toolChanged, m_commands, &CCommandRegistry::RefreshStates);
}

void CMainFrame::ConnectPrompts(QMenu* menu) {
    if (!menu)
        return;
    connect(menu, &QMenu::hovered, this, [this](QAction* a) {
        OnMenuSelect(a && !a->menu() && !a->isSeparator() ? a->data().toInt() : 0);
    });
    connect(menu, &QMenu::aboutToHide, this, [this] { OnMenuSelect(0); });
    for (QAction* a : menu->actions())
        if (a->menu())
            ConnectPrompts(a->menu());
}

void CMainFrame::showEvent(QShowEvent* event) {
    CMainFrameBase::showEvent(event);
    if (!m_toolWindowsShown) {
        m_toolWindowsShown = true;
        // Tool windows shown before their main window existed on screen may be placed behind
        // it: show them again once the main window is there, above it.
        QTimer::singleShot(0, this, [this] { ShowToolWindows(); });
    }
}

void CMainFrame::ShowToolWindows() {
    QList<QWidget*> windows{m_toolBox};
    for (CParamDlg* p : m_panels)
        windows.append(p);
    for (QWidget* w : windows) {
        if (!w || w->isHidden())
            continue;
        const QRect g = w->geometry();
        w->hide();
        w->setGeometry(g);
        w->show();
        w->raise();
    }
    // The keys stay with the main window unless another window of the program has them.
    QWidget* active = QApplication::activeWindow();
    if (!active || active == this || windows.contains(active))
        activateWindow();
}

namespace {
// Reads the keyboard indicators through XKB where the program runs on X11; false elsewhere.
bool ReadIndicators(unsigned int* state) {
#if __has_include(<QtGui/qguiapplication_platform.h>) && QT_CONFIG(xcb)
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return false;
    using GetIndicatorState = int (*)(void*, unsigned int, unsigned int*);
    static GetIndicatorState get = [] {
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        return lib ? reinterpret_cast<GetIndicatorState>(dlsym(lib, "XkbGetIndicatorState")) : nullptr;
    }();
    constexpr unsigned int kUseCoreKeyboard = 0x0100;
    return get && get(x11->display(), kUseCoreKeyboard, state) == 0;
#else
    (void)state;
    return false;
#endif
}
} // namespace

void CMainFrame::UpdateKeyIndicators() {
    unsigned int state = 0;
    if (!ReadIndicators(&state)) {
        for (QLabel* l : m_indicators)
            l->clear();
        return;
    }
    static const char* const kNames[3] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3 && i < m_indicators.size(); ++i)
        m_indicators[i]->setText(state & (1u << i) ? QString::fromLatin1(kNames[i]) : QString());
    // Read again shortly: the indicators change outside the program too.
    QTimer::singleShot(500, this, &CMainFrame::UpdateKeyIndicators);
}
