// Dialogs library anchor.
extern "C" int tessaron_dialogs_anchor() { return 0; }
