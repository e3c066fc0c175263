/*
 * Builds the hooks from two lambdas that capture nothing, so the returned object depends on no
 * local state.
 */
#include "CUndoHistoryProgramHooks.h"

#include "CMessageDlg.h"
#include "StringTable.h"

CUndoHistory::Hooks UndoHooksForProgram() {
    CUndoHistory::Hooks hooks;
    hooks.getString = [](int id) { return GetQString(id); };
    hooks.message = [](int id) { return ShowMessage(GetQString(id)) == IDOK; };
    return hooks;
}
