// The command registry: every menu command has a numeric id, one QAction, a handler and an
// enabler. Commands are routed first through the active command targets (view, then document)
// and then to the handlers registered for the whole program (frame, application). States are
// refreshed when a menu opens, after each command and when a document becomes active.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QAction;

// The state an enabler sets for one command.
class CCmdUI {
public:
    explicit CCmdUI(int id) : m_nID(id) {}
    void Enable(bool on = true) { m_enabled = on; }
    void SetCheck(bool on = true) { m_checked = on; }
    void SetText(const QString& text) { m_text = text; }

    int m_nID;
    bool m_enabled = true;
    std::optional<bool> m_checked;
    std::optional<QString> m_text;
};

// A document or view that handles some commands itself.
class CCommandTarget {
public:
    virtual ~CCommandTarget() = default;
    // Runs the command when this target handles it; true when handled.
    virtual bool OnCommand(int id) { return false; }
    // Sets the command's state when this target handles it; true when handled.
    virtual bool OnUpdateCommand(CCmdUI& ui) { return false; }
};

class CCommandRegistry : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;
    using Enabler = std::function<void(CCmdUI&)>;

    explicit CCommandRegistry(QObject* parent = nullptr);
    ~CCommandRegistry() override;

    // The action of an id, created on first use (owned by the registry).
    QAction* Action(int id);
    bool HasAction(int id) const;

    // Registers the program-wide handler and enabler of an id (either may be empty).
    void SetHandler(int id, Handler handler);
    void SetEnabler(int id, Enabler enabler);
    // Registers both, creating the action.
    QAction* Register(int id, Handler handler, Enabler enabler = {});

    // The targets tried before the program-wide handlers, in order (usually the active view and
    // its document). The function is asked afresh for every command.
    void SetRoute(std::function<QList<CCommandTarget*>()> route);

    // Runs the command when it is enabled; returns true when a handler ran. Afterwards all
    // states are refreshed.
    bool Execute(int id);
    // Computes the state of one id (enabled, check mark, text) as the enablers set it. An id that
    // no target and no registered handler serves is disabled.
    CCmdUI QueryState(int id);
    // Refreshes the states whenever this menu (or one of its submenus) is about to show: any
    // object with an aboutToShow() signal (a QMenu).
    void AttachMenu(QObject* menu);
    // Makes the command's action checkable and one of an exclusive group (at most one of the
    // group's actions is checked; the enablers decide which).
    void AddToExclusiveGroup(int groupId, int id);
    QList<int> ExclusiveGroup(int groupId) const;

public slots:
    // Applies QueryState to every action.
    void RefreshStates();

signals:
    void commandExecuted(int id);

private:
    struct Entry {
        QAction* action = nullptr;
        Handler handler;
        Enabler enabler;
    };
    Entry& EntryOf(int id);

    std::map<int, Entry> m_entries;
    std::map<int, class QActionGroup*> m_groups;
    std::function<QList<CCommandTarget*>()> m_route;
};
