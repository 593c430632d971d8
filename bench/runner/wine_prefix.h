#pragma once
// The one Wine prefix the bench, make demo and make check run PE modules in: $WINEPREFIX when it
// is set, else the win32 build's own, build/win32/wineprefix (../../win32/wineprefix from this
// program's folder, beside the gauge host it runs there). The build's prefix is made once, as
// tools/wine-prefix makes it and under the same lock, with a line on standard error saying so.
#include <string>

namespace bench {

struct WinePrefix {
  std::string path;
  bool given = false;  // named by $WINEPREFIX: used as it is, only filled where it is empty
};

WinePrefix wine_prefix();

// Makes the prefix if Wine has not made it yet (a 32-bit prefix, Mono and Gecko left out),
// waiting for whoever else is making it, outside any sandbox: a sandbox shows the prefix only
// read-only (sandbox.h). A prefix given by $WINEPREFIX is filled where it is empty and never
// remade; the build's own is made again when a making was interrupted. `wine` is the wine
// program found on PATH, beside which wineboot and wineserver stand. Throws BenchError when
// Wine cannot make it.
void make_wine_prefix_once(const WinePrefix& prefix, const std::string& wine);

}  // namespace bench
