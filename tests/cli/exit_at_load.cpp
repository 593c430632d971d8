// Linked into a copy of a gauge module: ends any process that loads it, before anything else of
// the module runs. A command that reads the module without running it never meets it.
#include <unistd.h>

__attribute__((constructor)) static void exit_at_load() { _exit(77); }
