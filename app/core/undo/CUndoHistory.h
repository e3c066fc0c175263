// The document's undo history: its undo file, the list of recorded steps with the step in
// effect, the history names shown in the history panel, and the dispatch of undo, redo and
// release to the handlers of each step type.
//
// The document owns one CUndoHistory and reaches the rest of the program through the hooks
// (string table, message box, history panel, modified flag, active view). The history names
// and the history position are derived from the step list, so they cannot drift apart:
// entry 0 is "New image", entry k the name of step k, and the position is the index of the
// entry in effect.
#pragma once

#include "undo/CUndoFile.h"
#include "undo/CUndoStep.h"
#include "undo/CUndoStepRecord.h"
#include "undo/UndoDispatch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CUndoHistory : public CUndoFileOwner {
public:
    enum : int {
        kStrNewImage = 118,
        kStrUndoInitFailed = 77, // "Failed to initialize history file!"
        kStrAskNewHistoryPath = 90,
        kStrValidOnNextDocument = 91,
        kStrAskClearHistory = 92,
    };

    // Outcome of choosing a new undo folder.
    enum class FolderChange {
        Unchanged, // the folder in use was chosen again: nothing to do, nothing to store
        Restarted, // the history restarted with a new file in the new folder
        Deferred,  // the user kept the history; the new folder is used from the next file on
    };

    struct Hooks {
        // UI string of the current language by id.
        std::function<QString(int id)> getString;
        // Shows a message by string id; true for OK, false for Cancel.
        std::function<bool(int id)> message;
        // Refills the history panel with the names and selects the entry in effect.
        std::function<void(const QStringList& names, int pos)> updateHistoryList;
        std::function<void()> setModified;
        // The document that handlers get; a handler runs only when it is set.
        std::function<CTessaronDoc*()> handlerDocument;
        // An undo or redo could not run (no handler serves the step's type, or no document):
        // the history stayed where it was. Tells the user.
        std::function<void(int type, UndoRole role)> cannotRun;
        // Shows (true) and ends (false) the wait cursor around a handler.
        std::function<void(bool)> waitCursor;
        // Every step was discarded without release actions (clear, restart, close): what only
        // those steps kept (the raster records' block holders, the blocks their records name)
        // can go.
        std::function<void()> stepsCleared;
        // The newest step was dropped before its record was complete (abandoned, or the record
        // could not be stored): storage that only its edit left behind can go.
        std::function<void()> stepDropped;
    };

    explicit CUndoHistory(Hooks hooks = {}, const CUndoFile::Config& config = {});
    ~CUndoHistory() override;
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    CUndoFile& File() { return m_file; }
    const CUndoFile& File() const { return m_file; }
    CUndoDispatch& Dispatch() { return m_dispatch; }
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    void SetFileSystem(CUndoFileSystem* fs) { m_file.SetFileSystem(fs); }
    // The program-wide counter that numbers undo files (the main frame's); without one the
    // history numbers its own files.
    void SetFileCounter(int* counter) { m_pCounter = counter; }

    // Names and opens the undo file "UndoDoc<n>.lumeritund" in the folder; on success the
    // counter moves on, on failure undo stays off for the document (message 77).
    bool OpenUndoFile(const QString& folder);
    const QString& UndoFolder() const { return m_strUndoFolder; }
    QString UndoFilePath() const { return QString::fromStdString(m_file.Path()); }
    // When the document closes: deletes every step and closes and deletes the undo file.
    void CloseUndoFile();

    // Recording an edit:
    //   1. AddUndoStep(type) before the edit changes anything: the undone steps are released
    //      (their storage may be freed, so this must come before the edit takes block tables),
    //      and the new step is added at the write position;
    //   2. the recorder builds the record in memory while it edits;
    //   3. WriteStepRecord(record) stores it whole, or AbandonStep() when the recorder cannot
    //      finish: either way a step without a complete record does not stay in the history.
    // Types outside 0 to 82, and types whose handlers are not all registered (see
    // CUndoDispatch::CanRecord), are refused before anything changes. The undone steps are
    // released even when the file takes no records (then no step is added and false is
    // returned; the edit goes ahead unrecorded).
    bool AddUndoStep(int type);
    // Writes the record of the step just added; false (and the step dropped) when there is no
    // such step or the record cannot be stored.
    bool WriteStepRecord(const CUndoStepRecord& record);
    // Drops the step just added; the write position returns to its record.
    void AbandonStep();
    // The three calls in one, for a record that names nothing a release could free.
    bool RecordStep(int type, const CUndoStepRecord& record);
    // Gives the newest step a history name of its own (a string id) where the command that
    // recorded it is not the one its type names; the history panel follows.
    void NameLastStep(int nameId);
    // True between AddUndoStep and WriteStepRecord / AbandonStep.
    bool StepPending() const { return m_pPending != nullptr; }
    // Undo and redo of one step. When the step cannot run (see Hooks::cannotRun) the history
    // stays where it is, the user is told, and false is returned.
    bool Undo();
    bool Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    // Undoes or redoes until the history entry is in effect (a click in the history panel).
    void GoToHistoryEntry(int entry);
    // Discards the undone steps, newest first, running their release handlers.
    void ReleaseLaterSteps();
    // Drops the step whose record is being written (the undo file calls this when the file
    // cannot grow); the write position returns to that step's record. No other step is dropped.
    void DropLastStep() override;
    // Deletes every step without release actions.
    void ClearUndoSteps();
    // Starts the history anew: the old file is deleted, every step discarded, and a new file
    // with the next number opened in the same folder. False only when refused because a
    // handler or a message of the undo file is running.
    bool RestartUndo();
    // The same with the new file in the folder given (a separator is appended when missing).
    bool RestartUndoIn(const QString& folder);

    // Settings > History file path, once a folder was chosen: the folder becomes the undo folder
    // (a separator is appended when missing). With steps recorded the user is asked whether to
    // start a new history there now. The caller stores the folder in the settings and in the
    // main frame unless the result is Unchanged.
    FolderChange ChangeUndoFolder(const QString& chosen);
    // Settings > Clear history: asks, and on OK starts the history anew. True when it restarted.
    bool ClearHistoryCommand();
    bool CanClearHistory() const { return !m_steps.empty() && !Busy(); }

    // While a gesture or stroke is in progress, undo and redo are disabled.
    void SetGestureInProgress(bool on) { m_bGesture = on; }
    bool GestureInProgress() const { return m_bGesture; }
    // True while a handler or a message of the undo file runs: editing must not re-enter.
    bool Busy() const { return m_bInHandler || m_file.InMessage(); }

    int StepCount() const { return static_cast<int>(m_steps.size()); }
    const CUndoStep* Step(int index) const;
    // Index of the step in effect, -1 when none is.
    int CurrentIndex() const { return m_nCur; }
    // Index of the history entry in effect: 0 when no step is in effect.
    int HistoryPos() const { return m_nCur + 1; }
    QStringList HistoryNames() const;
    // The undo file's write position when the newest step was recorded.
    uint32_t LastStepPos() const { return m_nLastStepPos; }
    // Calls fn for every complete step, oldest first, with the undo file standing at the start
    // of its record and reads limited to it (as for a handler, without a role); the file's
    // positions are as before afterwards. Not while a handler runs.
    void VisitSteps(const std::function<void(const CUndoCall&)>& fn);

private:
    void SealPending();
    void DropPending();
    CUndoCall CallFor(const CUndoStep& step);
    bool CanRunStep(const CUndoStep& step, UndoRole role) const;
    void RunHandler(const CUndoStep& step, UndoRole role);
    void StepDropped();
    void NotifyHistory();
    bool Tell(int id);

    Hooks m_hooks;
    CUndoFile m_file;
    CUndoDispatch m_dispatch;
    std::vector<std::unique_ptr<CUndoStep>> m_steps;
    int m_nCur = -1;
    CUndoStep* m_pPending = nullptr; // the newest step while its record is being written
    QString m_strUndoFolder;
    uint32_t m_nLastStepPos = 0;
    int* m_pCounter = nullptr;
    int m_nOwnCounter = 0;
    bool m_bGesture = false;
    bool m_bInHandler = false;
};
