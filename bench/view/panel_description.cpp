/*
 * Resolves a parsed panel configuration against the files on disk and reports how its layout turns
 * out. describe_panel finds and measures each window's background and each gauge's module, then
 * places the gauge in the window's design units. A fault in one bitmap or gauge is stored as text
 * beside it, so the rest is still described. The windows and gauges of the description stand at
 * the same indices as those of its config, and layout_warnings and description_notes read the two
 * side by side. A ModuleIndex shared by the lines of one call opens each module file once.
 */
#include "bench/view/panel_description.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "bench/file/decoded_gauge.h"
#include "bench/file/dib_image.h"
#include "bench/file/window_bitmap.h"
#include "bench/runner/opened_module.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"
#include "bench/sys/file_system.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/word_list.h"
#include "bench/view/command_values.h"

namespace bench::cli {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a folder, sorted (none for a folder that cannot be read).
std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  // readdir() gives names in no set order, and sorting makes the choices and messages below the
  // same on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// The entry `name` of `dir` as written, or else in any case (the host's file names are Windows
// names), for which `wanted` holds; empty when there is none, and an error when several differ
// only in case.
template <class Wanted>
std::string entry_in_any_case(const std::string& dir, const std::string& name, Wanted wanted) {
  // The exact spelling wins at once, even where another entry differs only in case; the scan and
  // its error are for names that do not match as written.
  if (wanted(dir + "/" + name)) return dir + "/" + name;
  std::vector<std::string> found;
  for (const std::string& n : folder_names(dir))
    if (lower(n) == lower(name) && wanted(dir + "/" + n)) found.push_back(n);
  if (found.size() > 1)
    throw BenchError("\"" + dir + "\" holds " + found[0] + " and " + found[1] + ", which differ only in case");
  return found.empty() ? std::string() : dir + "/" + found[0];
}

// A file= path (steps split by '/' or '\') below `dir`, each step in any case; empty when there
// is no such file.
std::string file_below(const std::string& dir, const std::string& path) {
  // Walks one step at a time: for "Art\Panel.bmp" it finds a folder art, then a file panel.bmp
  // inside. The parser's stays_below has already refused "..", drives and leading separators, so
  // no step leads up.
  std::string at = dir;
  size_t from = 0;
  while (true) {
    const size_t end = path.find_first_of("/\\", from);
    const std::string step = path.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (end == std::string::npos) return entry_in_any_case(at, step, is_file);
    if (step.empty()) {  // a doubled separator
      from = end + 1;
      continue;
    }
    at = entry_in_any_case(at, step, is_directory);
    if (at.empty()) return {};
    from = end + 1;
  }
}

// The gauge's own picture: the root static's position plus its bitmap's size, as it is drawn.
std::pair<int, int> own_size(const ModuleFile& file, const DecodedGauge& gauge) {
  const ElementHeader& root = *gauge.elements().front().element;
  constexpr uint32_t bitmap_type = 2;
  const FileResource* resource = find_resource(file, bitmap_type, static_cast<uint32_t>(root.bitmap_id));
  if (!resource) throw BenchError(file_name(file.path) + ": the background's bitmap is not in the module");
  const DibImage image = decode_dib(resource->data);
  // A root at 4,6 with a bitmap of 100 x 80 gives 104 x 86. A BenchError thrown in this function
  // ends up in ModuleEntry::error.
  return {root.position.x + image.width(), root.position.y + image.height()};
}

// A module file of the folder as the panel sees it: the gauge its Linkage lists and its size.
struct ModuleEntry {
  std::string path;
  std::string error;  // why it cannot be read as a gauge module
  // Filled in before the size is measured, so it may be set even where `error` is; test `error`
  // first.
  std::string gauge_name;
  int width = 0, height = 0;
};

// Remembers what each module file yielded, failures included, so a file named by many lines is
// decoded once. The references and pointers it hands out stay valid while it lives, because
// std::map does not move its entries when others are added.
class ModuleIndex {
 public:
  explicit ModuleIndex(std::string dir) : dir_(std::move(dir)) {}

  const ModuleEntry& at(const std::string& path) {
    auto it = by_path_.find(path);
    if (it != by_path_.end()) return it->second;
    ModuleEntry e;
    e.path = path;
    try {
      const OpenedModule module(path);
      const DecodedGauge gauge = decode_gauge(module.file());
      e.gauge_name = gauge.gauge_name();
      std::tie(e.width, e.height) = own_size(module.file(), gauge);
    } catch (const BenchError& error) {
      e.error = error.what();
    }
    return by_path_.emplace(path, std::move(e)).first->second;
  }

  // Every module of the folder, one per name (the shipped file before its native twin).
  const std::vector<const ModuleEntry*>& all() {
    // The folder is read on first need, as only lines that name a gauge alone call this. A module
    // that failed to decode is in the list too, so callers check its error.
    if (listed_) return all_;
    listed_ = true;
    std::vector<std::string> stems;
    for (const std::string& name : folder_names(dir_)) {
      const size_t dot = name.rfind('.');
      if (dot == std::string::npos || dot == 0) continue;
      const std::string extension = lower(name.substr(dot));
      if (extension != ".dll" && extension != ".gau" && extension != ".so") continue;
      // Fuel.dll, fuel.gau and FUEL.so share the stem "fuel"; the first one met stands for it, and
      // find_panel_module decides which file is used.
      const std::string stem = lower(name.substr(0, dot));
      if (std::find(stems.begin(), stems.end(), stem) != stems.end()) continue;
      stems.push_back(stem);
      try {
        all_.push_back(&at(find_panel_module(dir_, name.substr(0, dot))));
      } catch (const BenchError&) {
        // Two files for one name: a line naming that module says so; no gauge is found in them.
      }
    }
    return all_;
  }

 private:
  std::string dir_;
  std::map<std::string, ModuleEntry> by_path_;
  bool listed_ = false;
  std::vector<const ModuleEntry*> all_;
};

// The module file of a gauge line that names a gauge alone: the module that lists the gauge, or
// else the module file of that name.
void resolve_by_name(const PanelGaugeLine& line, const std::string& dir, ModuleIndex& index, DescribedGauge& g) {
  // A gauge name must match exactly, case included. Two or more listings are an error and do not
  // fall back to the file name, as the choice would be arbitrary.
  std::vector<const ModuleEntry*> listing;
  std::vector<std::string> names;
  for (const ModuleEntry* e : index.all()) {
    if (!e->error.empty()) continue;
    if (e->gauge_name == line.gauge) listing.push_back(e);
    if (std::find(names.begin(), names.end(), e->gauge_name) == names.end()) names.push_back(e->gauge_name);
  }
  const std::string quoted = "\"" + printable_excerpt(line.gauge) + "\"";
  if (listing.size() > 1) {
    std::vector<std::string> files;
    for (const ModuleEntry* e : listing) files.push_back(file_name(e->path));
    const std::string second = file_name(listing[1]->path);
    g.error = "the gauge " + quoted + " is listed by " + join_words(files) + ": name the module file instead (gauge" +
              two_digits(line.number) + "=" + second.substr(0, second.rfind('.')) + ", X, Y) or write MODULE!" +
              printable_excerpt(line.gauge);
    return;
  }
  // A listed gauge name is preferred to a module file of the same name; `found` records which way
  // it went, for description_notes.
  if (listing.size() == 1) {
    g.module_path = listing[0]->path;
    g.found = GaugeFound::gauge_name;
    return;
  }
  // A module file by its name, written with or without its extension.
  std::string stem = line.gauge;
  // Only the known extensions are cut off, since gauge names may hold dots themselves: "fuel.dll"
  // becomes "fuel", "SDK.FUEL" stays whole.
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos) {
    const std::string extension = lower(stem.substr(dot));
    if (extension == ".dll" || extension == ".gau" || extension == ".so") stem.resize(dot);
  }
  std::string path;
  try {
    path = find_panel_module(dir, stem);
  } catch (const BenchError& e) {
    const std::string what = e.what();
    // An error of another kind, such as two files for one module, already says what to do and is
    // kept as it is. A plain miss is replaced by a message that also lists the gauges the folder
    // offers.
    if (what.find(" not found: ") == std::string::npos) {
      g.error = what;
      return;
    }
    g.error = "no module in \"" + dir + "\" lists a gauge " + quoted + ", and none is named " +
              printable_excerpt(stem) + ".dll, .gau or .so" +
              (names.empty() ? " (it holds no gauge module)" : " (its gauges: " + join_words(names) + ")") +
              did_you_mean(line.gauge, names);
    return;
  }
  g.module_path = path;
  g.found = GaugeFound::module_file;
}

// Where the gauge stands in the window's design units.
void place(const PanelGaugeLine& line, DescribedGauge& g) {
  // The gauge's own size must be set beforehand. Without W or H the gauge keeps that size; W alone
  // scales the height alongside: 200 x 100 with W 50 gives 50 * 100 / 200 = 25. The double keeps
  // fractions that integer division would drop.
  g.x = line.x;
  g.y = line.y;
  g.width = line.width ? *line.width : g.own_width;
  g.height = line.height ? *line.height : line.width ? *line.width * double(g.own_height) / g.own_width : g.own_height;
}

std::string units(double v) { return std::to_string(std::lround(v)); }

std::string box_text(const DescribedGauge& g) {
  return "at " + units(g.x) + "," + units(g.y) + ", " + units(g.width) + " x " + units(g.height);
}

std::string gauge_label(const PanelGaugeLine& line) {
  return "gauge" + two_digits(line.number) + " " + printable_excerpt(line.name(), 80);
}

}  // namespace

std::string find_panel_module(const std::string& gauges_dir, const std::string& module) {
  std::vector<std::string> shipped, native;
  for (const std::string& name : folder_names(gauges_dir)) {
    const size_t dot = name.rfind('.');
    // Cut at the last dot, so a module named SDK.FUEL is found as SDK.FUEL.dll.
    if (dot == std::string::npos || lower(name.substr(0, dot)) != lower(module)) continue;
    const std::string extension = lower(name.substr(dot));
    if (!is_file(gauges_dir + "/" + name)) continue;
    if (extension == ".dll" || extension == ".gau") shipped.push_back(name);
    if (extension == ".so") native.push_back(name);
  }
  // An .so counts only when there is no .dll or .gau, so fuel.dll beside fuel.so is no conflict,
  // while fuel.dll beside fuel.gau, or beside Fuel.dll, is.
  const std::vector<std::string>& found = shipped.empty() ? native : shipped;
  if (found.size() > 1)
    throw BenchError("module " + printable_excerpt(module) + ": \"" + gauges_dir + "\" holds both " + found[0] +
                     " and " + found[1] + "; keep one");
  if (found.empty()) {
    // The host names a module without its extension; a name copied with one says so.
    const size_t dot = module.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : lower(module.substr(dot));
    const bool with_extension = extension == ".dll" || extension == ".gau" || extension == ".so";
    // resolve_by_name recognises this case by the words " not found: " in the message, so the two
    // must be changed together.
    throw BenchError("module " + printable_excerpt(module) + " not found: \"" + gauges_dir + "\" holds no " +
                     printable_excerpt(module) + ".dll, .gau or .so (in any case)" +
                     (with_extension ? "; name the module without its extension: " +
                                           printable_excerpt(module.substr(0, dot)) + "!GAUGE NAME"
                                     : ""));
  }
  return gauges_dir + "/" + found[0];
}

PanelDescription describe_panel(PanelConfig config, const std::string& gauges_dir) {
  // Checked up front because folder_names treats an unreadable folder as empty, and each gauge
  // would then be reported as missing.
  if (!is_directory(gauges_dir)) throw BenchError("the gauges folder \"" + gauges_dir + "\" is not a directory");
  PanelDescription d;
  d.config = std::move(config);
  d.gauges_dir = gauges_dir;
  ModuleIndex index(gauges_dir);
  const std::string config_dir = folder_of(d.config.path);
  for (const PanelWindowConfig& wc : d.config.windows) {
    // Added before anything can fail, so that indices keep matching d.config.windows.
    DescribedWindow& w = d.windows.emplace_back();
    if (wc.file) {
      try {
        w.background_path = file_below(config_dir, wc.file->value);
        if (w.background_path.empty()) {
          w.background_error = "no such bitmap below the configuration's folder, \"" + config_dir + "\"";
        } else {
          const WindowBitmap bitmap = read_window_bitmap(w.background_path);
          w.bitmap_width = bitmap.width;
          w.bitmap_height = bitmap.height;
        }
      } catch (const BenchError& e) {
        w.background_error = e.what();
      }
      if (!w.background_error.empty())
        w.background_error = "file=" + printable_excerpt(wc.file->value) + ": " + w.background_error;
    }
    // A size W,H takes precedence over the bitmap's pixels. When the background failed and there
    // is no such size, neither branch runs, and the gauges are still resolved below.
    if (wc.design_sized()) {
      w.design_width = wc.size_mm->value.width;
      w.design_height = *wc.size_mm->value.height;
    } else if (w.background_error.empty()) {
      w.design_width = w.bitmap_width;
      w.design_height = w.bitmap_height;
    }
    for (const PanelGaugeLine& line : wc.gauges) {
      DescribedGauge& g = w.gauges.emplace_back();
      try {
        if (line.module.empty()) {
          resolve_by_name(line, gauges_dir, index, g);
        } else {
          g.module_path = find_panel_module(gauges_dir, line.module);
        }
      } catch (const BenchError& e) {
        g.error = e.what();
      }
      if (!g.error.empty()) continue;
      const ModuleEntry& module = index.at(g.module_path);
      if (!module.error.empty()) {
        g.error = module.error;
        continue;
      }
      g.gauge_name = module.gauge_name;
      // Only MODULE!GAUGE lines state both names and can disagree. A line that named the module
      // file alone accepts whatever gauge it lists.
      if (!line.module.empty() && module.gauge_name != line.gauge) {
        g.error = file_name(g.module_path) + " lists no gauge \"" + printable_excerpt(line.gauge) +
                  "\"; its Linkage list names \"" + printable_excerpt(module.gauge_name) + "\"";
        continue;
      }
      g.own_width = module.width;
      g.own_height = module.height;
      place(line, g);
    }
  }
  return d;
}

std::vector<PanelWarning> layout_warnings(const PanelDescription& d) {
  std::vector<PanelWarning> warnings;
  // It spans all windows, so the same module placed in two windows is reported as well.
  std::map<std::string, const PanelGaugeLine*> placed;  // by module file: the first line that places it
  for (size_t w = 0; w < d.windows.size(); ++w) {
    const PanelWindowConfig& wc = d.config.windows[w];
    const DescribedWindow& window = d.windows[w];
    for (size_t i = 0; i < window.gauges.size(); ++i) {
      const DescribedGauge& g = window.gauges[i];
      const PanelGaugeLine& line = wc.gauges[i];
      if (!g.resolved()) continue;
      if (window.design_width > 0) {
        // In a window 640 wide, a gauge 100 wide at x 600 ends at 700 and lies partly outside; at
        // x 640 it lies wholly outside.
        const bool wholly =
            g.x + g.width <= 0 || g.y + g.height <= 0 || g.x >= window.design_width || g.y >= window.design_height;
        // Half a unit is allowed at the right and bottom, where scaled heights bring fractions; x
        // and y are whole numbers and need none.
        const bool partly = g.x < 0 || g.y < 0 || g.x + g.width > window.design_width + 0.5 ||
                            g.y + g.height > window.design_height + 0.5;
        if (wholly || partly)
          warnings.push_back({line.line, 0,
                              gauge_label(line) + " " + box_text(g) + " lies " + (wholly ? "wholly" : "partly") +
                                  " outside " + wc.name() + " (" + std::to_string(window.design_width) + " x " +
                                  std::to_string(window.design_height) + ")"});
      }
      // Looking only at earlier gauges reports each pair once, and the later one is on top since
      // the gauges are sorted by number.
      for (size_t k = 0; k < i; ++k) {
        const DescribedGauge& earlier = window.gauges[k];
        if (!earlier.resolved()) continue;
        // The shared stretch on each axis: 0 to 100 and 80 to 180 give min(180, 100) - max(80, 0)
        // = 20. Boxes apart give a negative number.
        const double across = std::min(g.x + g.width, earlier.x + earlier.width) - std::max(g.x, earlier.x);
        const double down = std::min(g.y + g.height, earlier.y + earlier.height) - std::max(g.y, earlier.y);
        // Boxes that only touch, or meet by less than half a unit (a rounded edge), do not overlap.
        if (across < 0.5 || down < 0.5) continue;
        const PanelGaugeLine& other = wc.gauges[k];
        warnings.push_back({line.line, other.line,
                            gauge_label(line) + " " + box_text(g) + " overlaps " + gauge_label(other) + " (line " +
                                std::to_string(other.line) + ") by " + units(across) + " x " + units(down) +
                                ", and is drawn over it"});
      }
      // emplace leaves an existing entry alone, so a third placement is also compared with the
      // first, not the second.
      const auto [first, inserted] = placed.emplace(g.module_path, &line);
      if (!inserted)
        warnings.push_back({line.line, first->second->line,
                            gauge_label(line) + " places " + file_name(g.module_path) + " again, as gauge" +
                                two_digits(first->second->number) + " does (line " +
                                std::to_string(first->second->line) +
                                "): the host attaches a module file once: place a copy under another name"});
    }
  }
  // Warnings were gathered by window and gauge number; this puts them in file order, and stability
  // keeps those of one line in the order of the checks above.
  std::stable_sort(warnings.begin(), warnings.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
  return warnings;
}

std::string warning_line(const PanelConfig& config, const PanelWarning& warning) {
  return config.path + ":" + std::to_string(warning.line) + ": warning: " + warning.text;
}

std::vector<std::string> description_notes(const PanelDescription& d) {
  std::vector<std::string> notes;
  if (std::string note = unread_keys_note(d.config); !note.empty()) notes.push_back(std::move(note));
  for (const Keyed<std::string>& r : d.config.remarks)
    notes.push_back(d.config.path + ":" + std::to_string(r.line) + ": note: " + r.value);
  // Which module each line that names a gauge alone stands for, on one line.
  constexpr size_t listed = 12;
  std::vector<std::string> found;
  size_t count = 0;
  for (size_t w = 0; w < d.windows.size(); ++w)
    for (size_t i = 0; i < d.windows[w].gauges.size(); ++i) {
      const DescribedGauge& g = d.windows[w].gauges[i];
      const PanelGaugeLine& line = d.config.windows[w].gauges[i];
      if (!g.resolved() || !line.module.empty()) continue;
      // Counting goes on past the limit so that the note can say how many were left out: of 15, it
      // lists 12 and adds "and 3 more".
      if (count++ >= listed) continue;
      found.push_back(
          "gauge" + two_digits(line.number) + " (line " + std::to_string(line.line) + ") " +
          (g.found == GaugeFound::gauge_name
               ? "is " + printable_excerpt(g.gauge_name, 80) + " of " + file_name(g.module_path)
               : "is " + file_name(g.module_path) + ", whose gauge is " + printable_excerpt(g.gauge_name, 80)));
    }
  if (!found.empty()) {
    std::string note = d.config.path + ": note: gauges named without their module: ";
    for (size_t i = 0; i < found.size(); ++i) note += (i ? "; " : "") + found[i];
    if (count > listed) note += "; and " + std::to_string(count - listed) + " more";
    notes.push_back(std::move(note));
  }
  return notes;
}

}  // namespace bench::cli
