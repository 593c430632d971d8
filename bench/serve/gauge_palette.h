#pragma once
// The gauges a panel builder may add while editing a panel in the live view: one per module file
// of the gauges folder (the module a gauge line finds by its name: MODULE.dll or MODULE.gau, else
// the native twin MODULE.so), each with its gauge's name and size, read from the file without
// running it, and a small picture of the gauge, drawn once by running it in a gauge host as the
// panel would (made when first asked for).
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/runner/remote_gauge.h"

namespace bench::serve {

struct PaletteEntry {
  std::string path;           // the module file
  std::string module;         // its name without extension, as a MODULE!GAUGE line names it
  std::string gauge;          // the gauge its Linkage lists
  int width = 0, height = 0;  // the gauge's own size, in pixels
  // Whether no other module of the folder lists a gauge of that name, so that a line that names
  // the gauge alone (the 1998 form) finds this module.
  bool gauge_name_unique = true;
};

// The longest side of a palette picture, in pixels.
inline constexpr int palette_picture_side = 96;

class GaugePalette {
 public:
  // Reads the folder's module files; one that does not decode is left out, with a line on
  // standard error saying why.
  GaugePalette(const std::string& gauges_dir, const RemoteOptions& remote);

  const std::vector<PaletteEntry>& entries() const { return entries_; }
  // The entry's picture as PNG, at most palette_picture_side a side; throws BenchError when the
  // gauge cannot be run or drawn (and again when asked again: a module may be mended meanwhile).
  std::string picture(size_t entry);

 private:
  std::vector<PaletteEntry> entries_;
  RemoteOptions remote_;
  std::mutex mutex_;  // one picture drawn at a time
  std::map<size_t, std::string> pictures_;
};

}  // namespace bench::serve
