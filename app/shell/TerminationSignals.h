// SIGTERM and SIGINT (a desktop logout, kill, Ctrl+C in a terminal) end the program promptly:
// the event loops are left without asking about unsaved documents, so that the normal exit
// (CTessaronApp::ExitInstance) closes the documents and removes the temporary and undo files.
#pragma once

class QObject;

namespace termination {

// Installs the handlers once. The signal handler only writes a byte to a socket pair; the
// application's event loop reads it and ends every running event loop, modal ones included.
// Returns false when the socket pair cannot be made (the signals then keep their default).
bool InstallHandlers(QObject* owner);

// True once a signal was handled: a start-up still under way (no event loop to leave yet) ends
// instead of entering the main loop.
bool Requested();

} // namespace termination
