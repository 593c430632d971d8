#pragma once
// The environment a gauge host runs with. Module code reads its host's environment, and the
// user's whole one holds what no module should see (access tokens, keys, the paths of agents'
// sockets), which it could print into a picture or a readout. A host gets only what it and Wine
// read: PATH, HOME, USER, LOGNAME, the language, locale and time zone (LANG, LANGUAGE, LC_*,
// TZ), TMPDIR, Wine's own settings (WINE*) and the sanitizers' options (ASAN_* and the like);
// and every variable that $GAUGE_HOST_PASSENV names, a list of names or patterns (NAME, or
// PREFIX_* to match the start of a name) separated by commas or spaces, by which a test hands
// its instructions to a test module or a stand-in host.
#include <string>
#include <vector>

namespace bench {

// Of `environment` (NAME=VALUE entries, the bench's own), those a host is given, in their order.
std::vector<std::string> host_environment(const std::vector<std::string>& environment);

}  // namespace bench
