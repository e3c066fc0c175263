// End-to-end driver: runs the real program in-process on the offscreen platform and works it as
// a user would, through its windows.
//
//   e2e::MainWindowDriver ui;                  // private HOME/config/cache, one QApplication
//   ASSERT_TRUE(ui.Start());                   // CTessaronApp::InitInstance, English (Start(0): Chinese)
//   ui.NewDocument(300, 200);                  // File > New through the command, dialog answered
//   ui.AddVectorLayer();                       // Layer > New vector layer, dialog answered
//   ui.ClickToolButton(1213);                  // a tool button by control id (left click)
//   ui.ChooseFromFlyout(1000, 1);              // right click on a button, click the entry of a variant
//   ui.SelectVariant(27);                      // any variant the way a user reaches it
//   ui.Key(Qt::Key_M);                         // a key press and release through the window system
//   ui.Key(Qt::Key_Z, Qt::ControlModifier);    //   (shortcut overrides, focus and filters included)
//   ui.Press(ui.ImageToWindow({10, 10}));      // mouse on the view's viewport, window pixels
//   ui.Move({40, 30}); ui.Release({40, 30});   //   buttons held are tracked; modifiers per call
//   ui.Drag({10, 10}, {60, 40}, Qt::AltModifier);
//   ui.DoubleClick({20, 20});
//   ui.Run(cmd::EditUndo);                     // a menu command by id (true when it ran)
//   ui.Document(); ui.View(); ui.History();    // read back the document, view and history names
//   ui.GrabView().pixelColor(...);             // the view's pixels as shown
//   ui.ShownCursor();                          // the cursor the view shows now
//   ui.Messages();                             // message boxes shown (recorded, answered OK)
//   ui.Tools().ToolCode(); ui.PushedButtons();  // the tool settings and the tool box's state
//   ui.Frame(); ui.ToolBox(); ui.Commands();   // the real objects, for anything else
//
// Mouse events go to the view's viewport (or the widget given) as the window system would send
// them; keys go through the window system to the focus widget of the active window, so the main
// frame's shortcut handling, menus and text fields see them as they see a user's keys.
//
// CommandSpy counts the commands the registry runs. Everything the driver installs (message
// recorder, dialog answers, seams) is restored when it is destroyed; the program is ended then.
#pragma once

#include "CMainFrame.h"
#include "CTessaronApp.h"
#include "CToolBoxDlg.h"

#include <QCursor>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QPointF>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class CAnnotation;
class CBezierVector;
class CCommandRegistry;
class CTessaronDoc;
class CTessaronView;
class CToolSettings;

namespace e2e {

class MainWindowDriver {
public:
    MainWindowDriver();
    ~MainWindowDriver();
    MainWindowDriver(const MainWindowDriver&) = delete;
    MainWindowDriver& operator=(const MainWindowDriver&) = delete;

    // Starts the program with the language (0 Chinese, 1 English) and arguments; waits until
    // the main window is shown and active.
    bool Start(int language = 1, const QStringList& args = {});
    // A user setting that the next Start writes into the fresh profile (e.g. a symbol library).
    void SetProfileValue(const QString& key, const QVariant& value) { m_profileValues[key] = value; }
    // Ends the program (also done by the destructor).
    void Stop();

    CTessaronApp* App() const { return m_app.get(); }
    CMainFrame* Frame() const;
    CToolBoxDlg* ToolBox() const;
    CCommandRegistry* Commands() const;
    CToolSettings& Tools() const;

    // Documents.
    CTessaronDoc* NewDocument(int width, int height, bool backgroundFill = false);
    CTessaronDoc* OpenDocument(const QString& path);
    // Layer > New vector layer with its name dialog answered OK; true when the active layer of the
    // active document is then a vector layer.
    bool AddVectorLayer();
    CTessaronDoc* Document() const;
    CTessaronView* View() const;
    QWidget* ViewWidget() const; // the view's viewport, which receives the mouse
    QStringList History() const;
    int HistoryPosition() const;

    // The tool box.
    CToolButton* Button(int controlId) const;
    void ClickToolButton(int controlId, Qt::MouseButton button = Qt::LeftButton);
    // Opens the flyout of a button by a right click; the open menu, null when none opened.
    QMenu* OpenFlyout(int controlId);
    // Right-clicks the button and clicks the entry that selects the variant; false when the
    // flyout or the entry is missing.
    bool ChooseFromFlyout(int controlId, int variant);
    // Selects a variant the way a user would: a click when its button stands for it, else its
    // flyout entry. False for a variant no button or flyout offers.
    bool SelectVariant(int variant);
    // The first variant of a tool code chosen as SelectVariant does; true when that tool is on.
    bool SelectTool(int toolCode);
    // The buttons shown pushed.
    QList<int> PushedButtons() const;

    // Keys: press and release through the active window (or the given window).
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* window = nullptr);
    void KeyPress(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false,
                  QWidget* window = nullptr);
    void KeyRelease(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* window = nullptr);

    // Mouse on a widget (the view's viewport unless given), window pixels of that widget.
    QPoint ImageToWindow(const QPointF& image) const;
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier,
               QWidget* target = nullptr);
    void Move(QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* target = nullptr);
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 QWidget* target = nullptr);
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier,
               QWidget* target = nullptr);
    void DoubleClick(QPoint at, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* target = nullptr);
    // Press, moves in steps, release.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier, int steps = 4,
              Qt::MouseButton button = Qt::LeftButton);

    // Commands.
    bool Run(int commandId);
    bool IsEnabled(int commandId) const;

    // Read back.
    QImage GrabView() const;
    QCursor ShownCursor() const;
    QString StatusText() const;
    const QStringList& Messages() const;
    void ClearMessages();
    // Lets queued events and timers run.
    static void Settle(int ms = 0);

private:
    struct Seams;
    void SendMouse(QWidget* target, int type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods);

    std::unique_ptr<Seams> m_seams;
    std::unique_ptr<CTessaronApp> m_app;
    Qt::MouseButtons m_buttons = Qt::NoButton;
    QMap<QString, QVariant> m_profileValues;
};

// Counts the commands the registry runs, by id.
class CommandSpy {
public:
    explicit CommandSpy(CCommandRegistry* registry);
    ~CommandSpy();
    int Count(int id) const { return m_counts.value(id); }
    int Total() const;
    void Clear() { m_counts.clear(); }
    const QMap<int, int>& Counts() const { return m_counts; }

private:
    QMap<int, int> m_counts;
    QMetaObject::Connection m_connection;
};

// The paths of the document's active layer that are not removed, in list order.
std::vector<CBezierVector*> LivePaths(CTessaronDoc* doc);
// The texts of the document's active layer that are not removed, in list order.
std::vector<CAnnotation*> LiveTexts(CTessaronDoc* doc);

} // namespace e2e
