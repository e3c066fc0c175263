// Library version marker; the library classes live in their own files.
extern "C" int glyphvault_version() { return 1; }
