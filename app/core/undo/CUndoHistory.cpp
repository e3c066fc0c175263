/*
 * Keeps the list of undo steps in memory and their records in the undo file, and runs the handlers
 * that undo, redo or release them. AddUndoStep puts a step at the file's write position,
 * WriteStepRecord fills it, and SealPending fixes its end. Undo and Redo move m_nCur, the index of
 * the newest step still applied (-1 for none), and point the file at the step's record before its
 * handler runs. List and file must stay in step: whatever removes steps from the end also moves
 * the write position back, and a restart discards both.
 */
#include "undo/CUndoHistory.h"

#include <QFile>

#include <new>

CUndoHistory::CUndoHistory(Hooks hooks, const CUndoFile::Config& config)
    : m_hooks(std::move(hooks)), m_file(config) {
    // The handler captures this, so the history must stay at the same address while the file can
    // show messages.
    m_file.SetMessageHandler([this](int id) { return Tell(id); });
}

CUndoHistory::~CUndoHistory() {
    m_pPending = nullptr;
    m_steps.clear();
}

// Without a message hook the answer is Cancel, which also ends the file's repeated disk-full
// question.
bool CUndoHistory::Tell(int id) {
    return m_hooks.message ? m_hooks.message(id) : false;
}

const CUndoStep* CUndoHistory::Step(int index) const {
    return index >= 0 && index < StepCount() ? m_steps[index].get() : nullptr;
}

QStringList CUndoHistory::HistoryNames() const {
    QStringList names;
    names.reserve(StepCount() + 1);
    // Entry 0 stands for the state before the first step, so step i is entry i + 1.
    names << (m_hooks.getString ? m_hooks.getString(kStrNewImage) : QString());
    for (const auto& s : m_steps)
        names << (s->m_nNameId >= 0 && m_hooks.getString ? m_hooks.getString(s->m_nNameId)
                                                         : UndoHistoryName(s->m_nType, m_hooks.getString));
    return names;
}

void CUndoHistory::NameLastStep(int nameId) {
    if (m_steps.empty())
        return;
    m_steps.back()->m_nNameId = nameId;
    NotifyHistory();
}

void CUndoHistory::NotifyHistory() {
    if (m_hooks.updateHistoryList)
        m_hooks.updateHistoryList(HistoryNames(), HistoryPos());
}

bool CUndoHistory::OpenUndoFile(const QString& folder) {
    QString dir = folder;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    m_strUndoFolder = dir;
    // The counter ends one past the number used: starting at 3 with 3 taken, the file gets 4 and
    // the counter becomes 5.
    int& counter = m_pCounter ? *m_pCounter : m_nOwnCounter;
    // A name already taken in the folder moves the counter on to the next free number.
    if (m_file.OpenNumbered(QFile::encodeName(dir).toStdString(), counter, this)) {
        ++counter;
        return true;
    }
    Tell(kStrUndoInitFailed);
    m_file.m_bEnabled = false;
    return false;
}

void CUndoHistory::CloseUndoFile() {
    ClearUndoSteps();
    m_file.Close();
}

// The record of the newest step is complete once another history operation begins.
void CUndoHistory::SealPending() {
    if (!m_pPending)
        return;
    uint32_t end = m_file.GetWritePos();
    // A write position before the record's start yields an empty record, never an end below its
    // beginning.
    m_pPending->m_nEnd = end >= m_pPending->m_nPosition ? end : m_pPending->m_nPosition;
    m_pPending->m_bSealed = true;
    m_pPending = nullptr;
}

CUndoCall CUndoHistory::CallFor(const CUndoStep& step) {
    CUndoCall call;
    if (m_hooks.handlerDocument)
        call.doc = m_hooks.handlerDocument();
    call.file = &m_file;
    call.history = this;
    call.type = step.m_nType;
    call.recordPos = step.m_nPosition;
    // An unsealed step has no end of its own yet, so its limit is the end of everything written.
    call.recordEnd = step.m_bSealed ? step.m_nEnd : m_file.WrittenEnd();
    return call;
}

bool CUndoHistory::CanRunStep(const CUndoStep& step, UndoRole role) const {
    return m_dispatch.CanRun(step.m_nType, role) && m_hooks.handlerDocument && m_hooks.handlerDocument();
}

// Seek moves the write position too, so callers must set it again afterwards. The read limit makes
// a read past the record fail instead of running into the next one.
void CUndoHistory::RunHandler(const CUndoStep& step, UndoRole role) {
    const CUndoCall call = CallFor(step);
    m_file.Seek(step.m_nPosition);
    // A handler reads its own record only.
    m_file.SetReadLimit(call.recordEnd);
    m_bInHandler = true;
    if (m_hooks.waitCursor)
        m_hooks.waitCursor(true);
    m_dispatch.Run(step.m_nType, role, call);
    if (m_hooks.waitCursor)
        m_hooks.waitCursor(false);
    m_bInHandler = false;
    m_file.ClearReadLimit();
}

// Lets the caller read each sealed record without changing the history.
void CUndoHistory::VisitSteps(const std::function<void(const CUndoCall&)>& fn) {
    if (m_bInHandler || !fn || !m_file.IsOpen())
        return;
    const uint32_t readPos = m_file.GetReadPos();
    const uint32_t writePos = m_file.GetWritePos();
    const bool readMovesWrite = m_file.m_bReadMovesWrite;
    m_file.m_bReadMovesWrite = false;
    for (const auto& step : m_steps) {
        if (!step->m_bSealed)
            continue;
        const CUndoCall call = CallFor(*step);
        m_file.Seek(step->m_nPosition);
        m_file.SetReadLimit(call.recordEnd);
        fn(call);
        m_file.ClearReadLimit();
    }
    m_file.m_bReadMovesWrite = readMovesWrite;
    // Seek sets both positions, so the write position has to be restored after it: for read 100
    // and write 400, Seek leaves 400 lost until the next line.
    m_file.Seek(readPos);
    m_file.SetWritePos(writePos);
}

// True means a step is pending at the end of the list and its record should follow. False can
// still mean that undone steps were released, as when the file is not writable.
bool CUndoHistory::AddUndoStep(int type) {
    if (Busy() || !IsUndoStepType(type) || !m_dispatch.CanRecord(type))
        return false;
    SealPending();
    m_nLastStepPos = m_file.GetWritePos();
    if (!m_file.m_bEnabled)
        return false;
    // The new edit makes the undone steps unreachable whether or not its own record can be
    // stored: redoing them over the new edit would corrupt the document.
    ReleaseLaterSteps();
    if (!m_file.m_bWritable)
        return false;
    if (m_hooks.setModified)
        m_hooks.setModified();
    CUndoStep* step = new (std::nothrow) CUndoStep(type, m_file.GetWritePos());
    if (!step)
        return false;
    // The list owns the step only once emplace_back succeeds; if growing the list throws, the step
    // must be deleted here.
    try {
        m_steps.emplace_back(step);
    } catch (const std::bad_alloc&) {
        delete step;
        return false;
    }
    m_nCur = StepCount() - 1;
    m_pPending = step;
    NotifyHistory();
    return true;
}

bool CUndoHistory::WriteStepRecord(const CUndoStepRecord& record) {
    CUndoStep* step = m_pPending;
    if (!step)
        return false;
    // File positions are 32 bits wide, so a larger record cannot be addressed.
    if (!record.Ok() || record.Size() > UINT32_MAX) {
        DropPending();
        StepDropped();
        return false;
    }
    bool ok = m_file.Write(record.Data(), static_cast<uint32_t>(record.Size()));
    if (!ok) {
        // The file may already have dropped the step (it could not grow); otherwise drop it here.
        if (m_pPending == step)
            DropPending();
        StepDropped();
        return false;
    }
    SealPending();
    return true;
}

bool CUndoHistory::RecordStep(int type, const CUndoStepRecord& record) {
    if (!AddUndoStep(type))
        return false;
    return WriteStepRecord(record);
}

// Removes the steps behind m_nCur, newest first, running each Release handler while its step and
// record still exist. With five steps and m_nCur = 2, steps 4 and 3 go, and writing resumes at the
// start of step 3.
void CUndoHistory::ReleaseLaterSteps() {
    if (m_bInHandler || !m_file.m_bEnabled || m_steps.empty())
        return;
    m_file.m_bReadMovesWrite = false;
    bool released = false;
    uint32_t oldest = 0;
    while (StepCount() - 1 > m_nCur) {
        CUndoStep* step = m_steps.back().get();
        if (step == m_pPending)
            m_pPending = nullptr;
        RunHandler(*step, UndoRole::Release);
        oldest = step->m_nPosition;
        m_steps.pop_back();
        released = true;
    }
    if (released) {
        // The next record overwrites the released ones.
        m_file.Seek(oldest);
        NotifyHistory();
    }
}

bool CUndoHistory::Undo() {
    if (Busy() || m_bGesture)
        return false;
    SealPending();
    if (!m_file.m_bEnabled || m_steps.empty())
        return false;
    m_file.m_bReadMovesWrite = false;
    if (m_nCur < 0)
        return false;
    CUndoStep* step = m_steps[m_nCur].get();
    if (!CanRunStep(*step, UndoRole::Undo)) {
        if (m_hooks.cannotRun)
            m_hooks.cannotRun(step->m_nType, UndoRole::Undo);
        return false;
    }
    // Moved only after the check, so a step that cannot run leaves the history where it was.
    --m_nCur;
    RunHandler(*step, UndoRole::Undo);
    // The undone record stays in the file for Redo, but a new step would begin here and overwrite
    // it.
    m_file.Seek(step->m_nPosition);
    NotifyHistory();
    return true;
}

bool CUndoHistory::Redo() {
    if (Busy() || m_bGesture)
        return false;
    SealPending();
    if (!m_file.m_bEnabled || m_steps.empty())
        return false;
    // While the handler reads, the write position follows; it serves as the record's end below if
    // the step is unsealed.
    m_file.m_bReadMovesWrite = true;
    if (m_nCur + 1 >= StepCount())
        return false;
    CUndoStep* step = m_steps[m_nCur + 1].get();
    if (!CanRunStep(*step, UndoRole::Redo)) {
        m_file.m_bReadMovesWrite = false;
        if (m_hooks.cannotRun)
            m_hooks.cannotRun(step->m_nType, UndoRole::Redo);
        return false;
    }
    ++m_nCur;
    RunHandler(*step, UndoRole::Redo);
    // The next record begins behind the redone one, however much of it the handler read.
    m_file.Seek(step->m_bSealed ? step->m_nEnd : m_file.GetWritePos());
    NotifyHistory();
    return true;
}

bool CUndoHistory::CanUndo() const {
    return m_file.m_bEnabled && !m_steps.empty() && m_nCur >= 0 && !m_bGesture && !Busy();
}

bool CUndoHistory::CanRedo() const {
    return m_file.m_bEnabled && !m_steps.empty() && m_nCur + 1 < StepCount() && !m_bGesture && !Busy();
}

void CUndoHistory::GoToHistoryEntry(int entry) {
    while (HistoryPos() > entry && CanUndo()) {
        int before = m_nCur;
        Undo();
        // A refused step leaves m_nCur unchanged while CanUndo may still be true, so without this
        // the loop would not end.
        if (m_nCur == before)
            break;
    }
    while (HistoryPos() < entry && CanRedo()) {
        int before = m_nCur;
        Redo();
        if (m_nCur == before)
            break;
    }
}

// Called by the file from inside Write. It does not report the loss, because WriteStepRecord does
// so once Write returns false.
void CUndoHistory::DropLastStep() {
    DropPending();
}

void CUndoHistory::AbandonStep() {
    const bool had = m_pPending != nullptr;
    DropPending();
    if (had)
        StepDropped();
}

void CUndoHistory::StepDropped() {
    if (m_hooks.stepDropped)
        m_hooks.stepDropped();
}

// Takes back the pending step if it is the last one, and returns its file space by moving the
// write position to its start. Otherwise only the pointer is forgotten.
void CUndoHistory::DropPending() {
    if (!m_pPending || m_steps.empty() || m_steps.back().get() != m_pPending) {
        m_pPending = nullptr;
        return;
    }
    const uint32_t pos = m_pPending->m_nPosition;
    m_pPending = nullptr;
    m_steps.pop_back();
    m_nCur = StepCount() - 1;
    m_file.SetWritePos(pos);
    NotifyHistory();
}

// No Release handlers run here, unlike in ReleaseLaterSteps; the stepsCleared hook is told once
// instead.
void CUndoHistory::ClearUndoSteps() {
    m_pPending = nullptr;
    while (!m_steps.empty())
        m_steps.pop_back();
    m_nCur = -1;
    if (m_hooks.stepsCleared)
        m_hooks.stepsCleared();
}

// True means that the old history is gone, even if no new file could be opened; undo is then
// disabled.
bool CUndoHistory::RestartUndo() {
    if (Busy())
        return false;
    m_file.Close();
    ClearUndoSteps();
    NotifyHistory();
    OpenUndoFile(m_strUndoFolder);
    return true;
}

bool CUndoHistory::RestartUndoIn(const QString& folder) {
    if (Busy())
        return false;
    m_strUndoFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return RestartUndo();
}

CUndoHistory::FolderChange CUndoHistory::ChangeUndoFolder(const QString& chosen) {
    QString folder = chosen;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (folder == m_strUndoFolder)
        return FolderChange::Unchanged;
    // Stored before the question, so after Cancel the running history keeps its file and the next
    // restart uses the new folder.
    m_strUndoFolder = folder;
    if (!m_steps.empty() && !Tell(kStrAskNewHistoryPath)) {
        Tell(kStrValidOnNextDocument);
        return FolderChange::Deferred;
    }
    return RestartUndo() ? FolderChange::Restarted : FolderChange::Deferred;
}

// Cancel, or a missing message hook, leaves the history untouched.
bool CUndoHistory::ClearHistoryCommand() {
    if (Busy() || !Tell(kStrAskClearHistory))
        return false;
    return RestartUndo();
}
