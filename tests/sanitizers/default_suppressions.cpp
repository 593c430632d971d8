// The sanitizers' suppressions, compiled into every program of a sanitizer build rather than read
// from a file named in the environment: a gauge host in its sandbox has a private /tmp, so a file
// under a checkout there would be out of its sight, and the runtime stops at start-up without it.

// ThreadSanitizer (make thread-sanitize). cpp-httplib comes as Debian's shared library, built
// without ThreadSanitizer: its clients share the std::regex objects it compiles once, which TSan,
// seeing only the reads from the header's inlined matcher and not the library's own start-up,
// takes for a race.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

// LeakSanitizer (make sanitize). fontconfig keeps its configuration and pattern caches for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:FcValueSave\n"; }
