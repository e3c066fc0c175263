// Resource library anchor.
extern "C" int tessaron_res_anchor() { return 0; }
