/*
 * Maps command ids to QActions and decides who serves each command. A trigger enters Execute,
 * which asks QueryState whether the command is enabled, offers it to the route's targets in order
 * and falls back to the registered handler. Afterwards all actions are refreshed from QueryState,
 * so menus and toolbars sharing an action agree. Entries are created on demand, so actions,
 * handlers and enablers can be set in any order.
 */
#include "input/CommandRegistry.h"

#include <QAction>
#include <QActionGroup>

CCommandRegistry::CCommandRegistry(QObject* parent) : QObject(parent) {}

CCommandRegistry::~CCommandRegistry() = default;

CCommandRegistry::Entry& CCommandRegistry::EntryOf(int id) {
    Entry& e = m_entries[id];
    if (!e.action) {
        e.action = new QAction(this);
        e.action->setData(id);
        // The lambda captures the id, not the entry, so handlers set or replaced later take
        // effect.
        connect(e.action, &QAction::triggered, this, [this, id] { Execute(id); });
    }
    return e;
}

QAction* CCommandRegistry::Action(int id) {
    return EntryOf(id).action;
}

bool CCommandRegistry::HasAction(int id) const {
    return m_entries.count(id) != 0;
}

void CCommandRegistry::SetHandler(int id, Handler handler) {
    EntryOf(id).handler = std::move(handler);
}

void CCommandRegistry::SetEnabler(int id, Enabler enabler) {
    EntryOf(id).enabler = std::move(enabler);
}

QAction* CCommandRegistry::Register(int id, Handler handler, Enabler enabler) {
    Entry& e = EntryOf(id);
    e.handler = std::move(handler);
    e.enabler = std::move(enabler);
    return e.action;
}

void CCommandRegistry::SetRoute(std::function<QList<CCommandTarget*>()> route) {
    m_route = std::move(route);
}

CCmdUI CCommandRegistry::QueryState(int id) {
    CCmdUI ui(id);
    if (m_route) {
        for (CCommandTarget* t : m_route()) {
            // The first target that answers settles the state, and the registry's own enabler is
            // then not asked.
            if (t && t->OnUpdateCommand(ui))
                return ui;
        }
    }
    auto it = m_entries.find(id);
    // An entry made only by Action or AddToExclusiveGroup has neither function and counts as
    // unserved.
    if (it == m_entries.end() || (!it->second.handler && !it->second.enabler)) {
        // Nothing serves this command here; a target on the route may still run it.
        ui.Enable(false);
        return ui;
    }
    if (it->second.enabler)
        it->second.enabler(ui);
    if (!it->second.handler)
        ui.Enable(false); // an enabler alone cannot make a command runnable
    return ui;
}

bool CCommandRegistry::Execute(int id) {
    // The state is queried afresh rather than read from the action, so a call from code is also
    // refused while the command is disabled.
    const CCmdUI state = QueryState(id);
    bool ran = false;
    if (state.m_enabled) {
        if (m_route) {
            for (CCommandTarget* t : m_route()) {
                // Returning false passes the command on, first to the next target and finally to
                // the registered handler.
                if (t && t->OnCommand(id)) {
                    ran = true;
                    break;
                }
            }
        }
        if (!ran) {
            auto it = m_entries.find(id);
            if (it != m_entries.end() && it->second.handler) {
                // Copy: the handler may replace its own registration.
                Handler h = it->second.handler;
                h();
                ran = true;
            }
        }
    }
    // Runs even when nothing was executed: Qt toggles a checkable action when it is triggered, and
    // this restores the check mark if the state reports one. It precedes the signal, so listeners
    // see updated actions.
    RefreshStates();
    if (ran)
        emit commandExecuted(id);
    return ran;
}

void CCommandRegistry::RefreshStates() {
    for (auto& [id, e] : m_entries) {
        const CCmdUI ui = QueryState(id);
        e.action->setEnabled(ui.m_enabled);
        // Check mark and text are optional; when unset, the action keeps what it has.
        if (ui.m_checked) {
            e.action->setCheckable(true);
            e.action->setChecked(*ui.m_checked);
        }
        if (ui.m_text)
            e.action->setText(*ui.m_text);
    }
}

void CCommandRegistry::AttachMenu(QObject* menu) {
    if (!menu)
        return;
    // Connected by name, so that the registry needs no widget class.
    connect(menu, SIGNAL(aboutToShow()), this, SLOT(RefreshStates()));
}

void CCommandRegistry::AddToExclusiveGroup(int groupId, int id) {
    // A reference to the map's slot, null on first use, so the new group is stored by the
    // assignment below.
    QActionGroup*& group = m_groups[groupId];
    if (!group) {
        group = new QActionGroup(this);
        // The optional policy lets the checked action be unchecked, leaving none checked.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    QAction* a = Action(id);
    a->setCheckable(true);
    group->addAction(a);
}

QList<int> CCommandRegistry::ExclusiveGroup(int groupId) const {
    QList<int> ids;
    auto it = m_groups.find(groupId);
    if (it != m_groups.end())
        for (QAction* a : it->second->actions())
            ids.append(a->data().toInt());
    return ids;
}
