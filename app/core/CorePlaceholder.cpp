// Core library anchor.
extern "C" int tessaron_core_anchor() { return 0; }
