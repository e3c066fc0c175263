// Library version marker; the tool classes live in their own files.
extern "C" int brushkit_version() { return 1; }
