// Dialog routines library anchor.
extern "C" int tessaron_dialogs_logic_anchor() { return 0; }
