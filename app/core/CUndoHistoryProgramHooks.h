// The undo history's hooks wired to the program's string table and message box. The document
// adds its own hooks (history panel, modified flag, active view) to these.
#pragma once

#include "CUndoHistory.h"

// getString: the UI string table of the current language; message: the program's message box
// (caption string 0, OK string 177, Cancel), true when answered OK.
CUndoHistory::Hooks UndoHooksForProgram();
