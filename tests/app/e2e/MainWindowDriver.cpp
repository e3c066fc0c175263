/*
 * Runs the whole program inside a test and works it through synthetic mouse and key events and
 * registry commands, in place of a user. Start builds the application on a fresh profile, the
 * input and command methods act on its frame, tool box or active view, and Stop closes it again.
 * Dialogs and questions are answered by replaced callbacks, which are put back after use. Input
 * and commands end in Settle, which handles queued events and finishes background rendering, so a
 * test can read the result at once. The queries return null, an empty value or -1 while no frame
 * exists.
 */
#include "MainWindowDriver.h"

#include "CAnnotation.h"
#include "CBezierVector.h"
#include "QlvLayer.h"

#include "../shell/ShellTestEnv.h"

#include "CDocManager.h"
#include "CGeometryCommands.h"
#include "CNewImageDlg.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "input/ToolTable.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

namespace e2e {

// Holds what is replaced for the driver's whole life, not for one run, so the recorded messages
// outlast Stop and a second Start.
struct MainWindowDriver::Seams {
    shelltest::MessageRecorder messages{IDOK};
    CTessaronApp::NewImageRunner oldRunner;
};

MainWindowDriver::MainWindowDriver() {
    shelltest::App();
    m_seams = std::make_unique<Seams>();
    // Accepts the new image dialog with the values it already has. NewDocument swaps in its own
    // runner for one call and then returns to this one.
    m_seams->oldRunner = CTessaronApp::SetNewImageRunner([](CNewImageDlg&) { return true; });
}

// Stop comes first, while the message recorder and the runner are still in place for whatever the
// closing program asks. The tool settings belong to the process, so they are reset for the next
// test.
MainWindowDriver::~MainWindowDriver() {
    Stop();
    CTessaronApp::SetNewImageRunner(std::move(m_seams->oldRunner));
    CToolSettings::Program().ResetToDefaults();
}

// Language 0 is Chinese and any other value English. False can also mean that the program started
// but its frame did not become active within two seconds; the application then still exists until
// Stop.
bool MainWindowDriver::Start(int language, const QStringList& args) {
    shelltest::ResetProfile(language == 0 ? QVariant(QStringLiteral("Chinese")) : QVariant(QStringLiteral("English")));
    if (!m_profileValues.isEmpty()) {
        // Written after the reset, which would otherwise drop the values, and synced before the
        // application is made, so that it starts with them.
        auto profile = appenv::OpenProfile();
        for (auto it = m_profileValues.cbegin(); it != m_profileValues.cend(); ++it) profile->setValue(it.key(), it.value());
        profile->sync();
    }
    m_app = std::make_unique<CTessaronApp>();
    if (m_app->InitInstance(args) != CTessaronApp::Start::Started) {
        m_app.reset();
        return false;
    }
    CMainFrame* frame = m_app->MainFrame();
    // The tool windows are shown again once the frame is on screen; then the frame has the keys.
    Settle();
    // Activated only after the first Settle, because tool windows shown late could take the
    // activation back.
    frame->activateWindow();
    if (!QTest::qWaitForWindowActive(frame, 2000))
        return false;
    Settle();
    return frame->isActiveWindow();
}

// Does nothing without a running application, so a test may call it before the destructor does.
// The discard answer holds only during the exit and the previous question is then restored.
void MainWindowDriver::Stop() {
    if (!m_app)
        return;
    // Documents close without questions.
    auto oldQuestion = CTessaronDoc::SetCloseQuestion([](const CTessaronDoc&) { return CTessaronDoc::CloseAnswer::Discard; });
    m_app->ExitInstance();
    m_app.reset();
    CTessaronDoc::SetCloseQuestion(std::move(oldQuestion));
    // A button still held when the program stops must not appear as held in the next run.
    m_buttons = Qt::NoButton;
}

CMainFrame* MainWindowDriver::Frame() const {
    return m_app ? m_app->MainFrame() : nullptr;
}

CToolBoxDlg* MainWindowDriver::ToolBox() const {
    return Frame() ? Frame()->ToolBox() : nullptr;
}

CCommandRegistry* MainWindowDriver::Commands() const {
    return Frame() ? Frame()->Commands() : nullptr;
}

CToolSettings& MainWindowDriver::Tools() const {
    return CToolSettings::Program();
}

// The runner refers to the arguments of this call, so it has to be replaced before returning. The
// result is whichever document is active afterwards: if the command did not run, that is the
// earlier document or null.
CTessaronDoc* MainWindowDriver::NewDocument(int width, int height, bool backgroundFill) {
    auto old = CTessaronApp::SetNewImageRunner([&](CNewImageDlg& d) {
        d.m_fPixelWidth = float(width);
        d.m_fPixelHeight = float(height);
        d.m_nFillChoice = backgroundFill ? 1 : 0;
        return true;
    });
    Run(cmd::FileNew);
    CTessaronApp::SetNewImageRunner(std::move(old));
    Settle();
    return Document();
}

CTessaronDoc* MainWindowDriver::OpenDocument(const QString& path) {
    auto old = CTessaronApp::SetOpenFileChooser([path] { return path; });
    Run(cmd::FileOpen);
    CTessaronApp::SetOpenFileChooser(std::move(old));
    Settle();
    return Document();
}

bool MainWindowDriver::AddVectorLayer() {
    // The callback is saved and put back by hand, since the dialogs table is shared by the
    // process. The result needs more than a command that ran: the active layer must also be a
    // vector layer.
    auto saved = CGeometryCommands::Dialogs().newVectorLayer;
    CGeometryCommands::Dialogs().newVectorLayer = [](QString&) { return true; };
    const bool added = Run(cmd::NewVectorLayer);
    CGeometryCommands::Dialogs().newVectorLayer = saved;
    Settle();
    CTessaronDoc* doc = Document();
    const CQlvLayer* active = doc ? doc->GetImageManager().GetActiveLayer() : nullptr;
    return added && active && active->GetKind() == CQlvLayer::kVectorLayer;
}

CTessaronDoc* MainWindowDriver::Document() const {
    return Frame() ? Frame()->ActiveDocument() : nullptr;
}

CTessaronView* MainWindowDriver::View() const {
    return Frame() ? Frame()->ActiveView() : nullptr;
}

// Mouse events go to the viewport, the widget whose coordinates ImageToWindow returns.
QWidget* MainWindowDriver::ViewWidget() const {
    CTessaronView* v = View();
    return v ? v->viewport() : nullptr;
}

QStringList MainWindowDriver::History() const {
    return Frame() ? Frame()->HistoryListNames() : QStringList();
}

int MainWindowDriver::HistoryPosition() const {
    return Frame() ? Frame()->HistoryListSelection() : -1;
}

CToolButton* MainWindowDriver::Button(int controlId) const {
    return ToolBox() ? ToolBox()->Button(controlId) : nullptr;
}

void MainWindowDriver::ClickToolButton(int controlId, Qt::MouseButton button) {
    if (CToolButton* b = Button(controlId))
        QTest::mouseClick(b, button, Qt::NoModifier, b->rect().center());
    Settle();
}

// Returns the menu only if it is really on screen after the right click, so a button without a
// flyout gives null. The caller then has an open popup to click in or close.
QMenu* MainWindowDriver::OpenFlyout(int controlId) {
    CToolButton* b = Button(controlId);
    if (!b)
        return nullptr;
    QTest::mousePress(b, Qt::RightButton, Qt::NoModifier, b->rect().center());
    QTest::mouseRelease(b, Qt::RightButton, Qt::NoModifier, b->rect().center());
    Settle();
    QMenu* menu = ToolBox()->OpenFlyout();
    return menu && menu->isVisible() ? menu : nullptr;
}

// Clicks the item where it is drawn instead of triggering the action, so the menu handles the
// choice and closes as it does for a user.
bool MainWindowDriver::ChooseFromFlyout(int controlId, int variant) {
    QMenu* menu = OpenFlyout(controlId);
    if (!menu)
        return false;
    for (QAction* a : menu->actions()) {
        if (tools::VariantOfFlyoutCommand(a->data().toInt()) != variant)
            continue;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
        Settle();
        return true;
    }
    // With no match the popup is closed, or it would take the input that follows.
    menu->close();
    Settle();
    return false;
}

// Only the first variant with this tool code is tried. The settings are read afterwards, so true
// means that the tool is really the current one.
bool MainWindowDriver::SelectTool(int toolCode) {
    for (const tools::ToolVariant& v : tools::Variants())
        if (v.toolCode == toolCode) return SelectVariant(v.variant) && Tools().ToolCode() == toolCode;
    return false;
}

bool MainWindowDriver::SelectVariant(int variant) {
    const tools::ToolGroup* g = tools::GroupOfVariant(variant);
    if (!g)
        return false;
    CToolButton* b = Button(g->controlId);
    // A button that already shows the variant needs a plain click; any other variant of the group
    // is reached through the flyout.
    if (b->Variant() == variant) {
        ClickToolButton(g->controlId);
        return true;
    }
    return ChooseFromFlyout(g->controlId, variant);
}

QList<int> MainWindowDriver::PushedButtons() const {
    QList<int> ids;
    if (ToolBox())
        for (CToolButton* b : ToolBox()->Buttons())
            if (b->IsPushed())
                ids.append(b->ControlId());
    return ids;
}

namespace {
// Without a given widget the keys go to the active window, which may be a dialog or a tool window,
// and to the frame only when no window is active.
QWindow* KeyWindow(QWidget* window, CMainFrame* frame) {
    QWidget* w = window ? window->window() : QApplication::activeWindow();
    if (!w)
        w = frame;
    return w ? w->windowHandle() : nullptr;
}
// Qt's codes for letters equal their capitals, so Key_A gives "a", or "A" with Shift. With Ctrl or
// Alt there is no text, so that a shortcut doesn't also type a character.
QString KeyText(int key, Qt::KeyboardModifiers mods) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        const QChar c(key);
        return mods & Qt::ShiftModifier ? QString(c) : QString(c.toLower());
    }
    // Digits type themselves, as on a keyboard's top row.
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(mods & (Qt::ControlModifier | Qt::AltModifier)))
        return QString(QChar(key));
    return QString();
}
} // namespace

void MainWindowDriver::Key(int key, Qt::KeyboardModifiers modifiers, QWidget* window) {
    KeyPress(key, modifiers, false, window);
    KeyRelease(key, modifiers, window);
}

void MainWindowDriver::KeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, QWidget* window) {
    if (QWindow* w = KeyWindow(window, Frame())) {
        // Of the two QTest calls only simulateEvent takes the repeat flag, so a held key has to go
        // through it.
        if (autoRepeat)
            QTest::simulateEvent(w, true, key, modifiers, KeyText(key, modifiers), true);
        else
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key(key), KeyText(key, modifiers), modifiers);
    }
    Settle();
}

void MainWindowDriver::KeyRelease(int key, Qt::KeyboardModifiers modifiers, QWidget* window) {
    if (QWindow* w = KeyWindow(window, Frame()))
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key(key), KeyText(key, modifiers), modifiers);
    Settle();
}

// The offset is divided by the zoom, so it is half a window pixel at any zoom and keeps rounding
// errors from tipping the result into the pixel before. At zoom 2, with no scroll or origin, image
// 10 becomes 10.25, then 20.5, and the result is 20.
QPoint MainWindowDriver::ImageToWindow(const QPointF& image) const {
    CTessaronView* v = View();
    if (!v)
        return {};
    // The centre of the image pixel.
    const QPointF w = v->ImageToWindow(image + QPointF(0.5, 0.5) / v->GetZoom());
    // Floor and not a plain cast, which would turn -0.5 into 0 and move a point just outside the
    // view to its edge.
    return QPoint(int(std::floor(w.x())), int(std::floor(w.y())));
}

void MainWindowDriver::SendMouse(QWidget* target, int type, QPoint at, Qt::MouseButton button,
                                 Qt::KeyboardModifiers mods) {
    if (!target)
        target = ViewWidget();
    if (!target)
        return;
    const auto t = QEvent::Type(type);
    // The held buttons are updated before the event is built: a press already contains its own
    // button and a release no longer does. Moves in between carry what is still held.
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
        m_buttons |= button;
    else if (t == QEvent::MouseButtonRelease)
        m_buttons &= ~Qt::MouseButtons(button);
    QMouseEvent e(t, QPointF(at), target->mapToGlobal(QPointF(at)), button, m_buttons, mods);
    QApplication::sendEvent(target, &e);
    Settle();
}

void MainWindowDriver::Press(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods, QWidget* target) {
    SendMouse(target, QEvent::MouseButtonPress, at, button, mods);
}

void MainWindowDriver::Move(QPoint to, Qt::KeyboardModifiers mods, QWidget* target) {
    // A move has no button of its own; the held ones are added from the driver's state.
    SendMouse(target, QEvent::MouseMove, to, Qt::NoButton, mods);
}

void MainWindowDriver::Release(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods, QWidget* target) {
    SendMouse(target, QEvent::MouseButtonRelease, at, button, mods);
}

void MainWindowDriver::Click(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods, QWidget* target) {
    Press(at, button, mods, target);
    Release(at, button, mods, target);
}

void MainWindowDriver::DoubleClick(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods, QWidget* target) {
    // As the window system sends it: press, release, double click, release.
    Click(at, button, mods, target);
    SendMouse(target, QEvent::MouseButtonDblClick, at, button, mods);
    Release(at, button, mods, target);
}

void MainWindowDriver::Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods, int steps, Qt::MouseButton button) {
    Press(from, button, mods);
    // At least one move is sent, so the target is reached before the release. Multiplying before
    // dividing makes the last move land exactly on it: from 0 to 10 in 3 steps gives 3, 7 and 10.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i)
        Move(from + (to - from) * i / steps, mods);
    Release(to, button, mods);
}

// Settles even when the command did not run. False covers a missing frame as well as a refusal by
// the registry.
bool MainWindowDriver::Run(int commandId) {
    CCommandRegistry* c = Commands();
    const bool ran = c && c->Execute(commandId);
    Settle();
    return ran;
}

bool MainWindowDriver::IsEnabled(int commandId) const {
    CCommandRegistry* c = Commands();
    return c && c->QueryState(commandId).m_enabled;
}

QImage MainWindowDriver::GrabView() const {
    CTessaronView* v = View();
    if (!v)
        return QImage();
    // The complete picture, and no render left running behind the test's next direct call. The
    // shot's own repaint renders what it exposes (a change the view was not told of shows
    // there) and waits for that render: a shot never holds a picture still rendering.
    CTessaronView::FinishAllRendering();
    // Taken between two waits: the first completes what is already running, the second what the
    // shot itself may have started.
    const QImage shot = v->ShownPixels();
    CTessaronView::FinishAllRendering();
    return shot;
}

QCursor MainWindowDriver::ShownCursor() const {
    QWidget* w = ViewWidget();
    return w ? w->cursor() : QCursor();
}

QString MainWindowDriver::StatusText() const {
    return Frame() ? Frame()->StatusText() : QString();
}

// A reference to the live list: later messages appear in it and ClearMessages empties it, so copy
// it to compare.
const QStringList& MainWindowDriver::Messages() const {
    return m_seams->messages.messages;
}

void MainWindowDriver::ClearMessages() {
    m_seams->messages.messages.clear();
}

// The wait is extra time for timers; with 0 or less only queued events are handled.
void MainWindowDriver::Settle(int ms) {
    QCoreApplication::processEvents();
    if (ms > 0)
        QTest::qWait(ms);
    QCoreApplication::processEvents();
    // Views render in the background: their complete pictures are shown before the test goes
    // on (and no render reads a document the test then changes directly).
    // A repaint the events queued (a new zoom, changed shapes) renders now, whether or not
    // the event loop has delivered it yet; events that follow may start renders again.
    for (int i = 0; i < 20; ++i) {
        CTessaronView::FinishAllRendering();
        QCoreApplication::processEvents();
        if (!CTessaronView::AnyRendering())
            break;
    }
}

CommandSpy::CommandSpy(CCommandRegistry* registry) {
    // The lambda holds the spy's address and has no receiver object that would end the connection,
    // so the destructor must cut it and the spy must stay where it was made.
    m_connection = QObject::connect(registry, &CCommandRegistry::commandExecuted, [this](int id) { ++m_counts[id]; });
}

CommandSpy::~CommandSpy() {
    QObject::disconnect(m_connection);
}

// Adds up executions, not different commands: one id run twice and another once give 3.
int CommandSpy::Total() const {
    int n = 0;
    for (int c : m_counts)
        n += c;
    return n;
}

namespace {
// The cast is unchecked, so the kind passed in must be the one that belongs to T. Only the active
// layer is searched, and a layer without a shape list gives an empty result.
template <class T> std::vector<T*> LiveShapesOf(CTessaronDoc* doc, int kind) {
    std::vector<T*> out;
    CQlvLayer* layer = doc->GetImageManager().GetActiveLayer();
    if (!layer || !layer->m_pShapeList) return out;
    for (CVectorShape* s : layer->m_pShapeList->LiveShapes())
        if (s->GetKind() == kind) out.push_back(static_cast<T*>(s));
    return out;
}
} // namespace

std::vector<CBezierVector*> LivePaths(CTessaronDoc* doc) { return LiveShapesOf<CBezierVector>(doc, CVectorShape::kPath); }

std::vector<CAnnotation*> LiveTexts(CTessaronDoc* doc) { return LiveShapesOf<CAnnotation>(doc, CVectorShape::kText); }

} // namespace e2e
