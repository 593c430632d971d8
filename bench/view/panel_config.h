#pragma once
// A panel configuration (panel.cfg) as the host reads it: INI-style text, ASCII or UTF-8 with or
// without a byte-order mark, CRLF or LF line ends, `//` and `;` starting comments, section names
// and keys in any case, spaces around `=` and `,` ignored. The bench reads the [WindowNN]
// sections: each window's background bitmap (file=), its design size (size_mm=W,H), its picture's
// name (ident=) and its gauge lines (gaugeNN=MODULE!GAUGE NAME, X, Y[, W[, H]]). Other sections
// are accepted and ignored; keys of a window the bench does not read are accepted and listed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench::cli {

// The largest configuration read, in bytes: panel files are a few kilobytes.
inline constexpr size_t max_panel_config_bytes = 1u << 20;
// The largest design size, position or gauge size, in design units.
inline constexpr int max_panel_units = 16384;

// One gauge line of a window.
struct PanelGaugeLine {
  int number = 0;             // NN of gaugeNN
  int line = 0;               // where it stands in the file, from 1
  std::string module;         // the module's file name without extension, as written
  std::string gauge;          // the gauge's name in the module's Linkage list, exactly as written
  int x = 0, y = 0;           // the gauge's top-left in the window's design units
  std::optional<int> width;   // W: scales the gauge to this width (keeping its aspect without H)
  std::optional<int> height;  // H: with W, scales it to the box W x H
};

struct PanelWindowConfig {
  int number = 0;    // NN of [WindowNN]
  int line = 0;      // the section's header line
  std::string file;  // the background bitmap's name beside the configuration; empty for none
  int file_line = 0;
  struct Size {
    int width = 0, height = 0;
  };
  std::optional<Size> size_mm;  // the design size; without it the background's own size
  int size_line = 0;
  std::string ident;                   // names the window's picture when not empty
  std::vector<PanelGaugeLine> gauges;  // by gauge number, drawn in that order
};

// A key of a window the bench accepts without reading it.
struct UnreadKey {
  std::string key;  // as written
  int line = 0;
};

struct PanelConfig {
  std::string path;                        // the file, as messages name it
  std::vector<PanelWindowConfig> windows;  // by window number
  std::vector<UnreadKey> unread_keys;      // keys of windows that mean nothing to the bench, in file order
};

// Reads and checks a configuration file (a regular file of at most max_panel_config_bytes);
// throws BenchError naming the file, and the line where one is at fault.
PanelConfig read_panel_config(const std::string& path);
// Checks configuration text that `source` names in messages ("SOURCE:LINE: what is wrong").
PanelConfig parse_panel_config(std::string_view text, const std::string& source);

// The one-line note listing the unread keys (empty when there are none).
std::string unread_keys_note(const PanelConfig& config);

// The window's picture's file name: ident.png when the ident makes a safe file name that no
// other window's picture takes, else windowNN.png.
std::string window_picture_name(const PanelConfig& config, size_t window);

}  // namespace bench::cli
