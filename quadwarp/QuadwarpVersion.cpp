// Library version marker; the free-transform box lives in its own files.
extern "C" int quadwarp_version() { return 1; }
