// Shell library anchor.
extern "C" int tessaron_shell_anchor() { return 0; }
