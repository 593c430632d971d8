// Preloaded into gauge-bench by the stop-signal tests (LD_PRELOAD): once mkdtemp or mkostemps has
// made a name that holds $SIGNAL_AT_CREATION, the process sends itself SIGINT, there, before the
// call returns -- the moment between making a temporary and listing it for the clean-up.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

namespace {

void signal_if_named(const char* made) {
  const char* wanted = getenv("SIGNAL_AT_CREATION");
  if (wanted && *wanted && strstr(made, wanted)) raise(SIGINT);
}

}  // namespace

extern "C" char* mkdtemp(char* pattern) {
  static const auto real = reinterpret_cast<char* (*)(char*)>(dlsym(RTLD_NEXT, "mkdtemp"));
  char* made = real(pattern);
  if (made) signal_if_named(made);
  return made;
}

extern "C" int mkostemps(char* pattern, int suffix_length, int flags) {
  static const auto real = reinterpret_cast<int (*)(char*, int, int)>(dlsym(RTLD_NEXT, "mkostemps"));
  const int fd = real(pattern, suffix_length, flags);
  if (fd >= 0) signal_if_named(pattern);
  return fd;
}
