#pragma once
// A panel configuration (panel.cfg) as the host reads it: INI-style text, ASCII or UTF-8 with or
// without a byte-order mark, CRLF or LF line ends, `//` and `;` starting comments, section names
// and keys in any case, spaces around `=` and `,` ignored.
//
// Both forms the hosts wrote are read. The 1998 host's: `size_mm=W` (one number: the window's
// size relative to the main window, its picture the background bitmap's own pixels, in which
// gauges are placed), `window_size_ratio`, numeric `position` and `ident`, `visible`, and gauge
// lines that name one gauge without its module (`gauge03=SDK.FUEL, X, Y`), with the sections
// [Window Titles], [8 Bit Colors] and [Default View]. The later hosts': `size_mm=W,H` (a design
// size in which gauges are placed) and `gaugeNN=MODULE!GAUGE NAME, X, Y[, W[, H[, PARAMETER]]]`.
//
// Reading is in two steps: lex_panel_config splits the text into lines (a section header, a
// KEY=VALUE entry, or other text), through the lossless document an editor keeps
// (panel_document.h), and PanelConfigReader gives each its meaning, checks it and keeps it with
// its line number.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench::cli {

// The largest configuration read, in bytes: panel files are a few kilobytes.
inline constexpr size_t max_panel_config_bytes = 1u << 20;
// The largest design size, position or gauge size, in design units (or bitmap pixels).
inline constexpr int max_panel_units = 16384;
// The range of window_size_ratio.
inline constexpr double min_window_size_ratio = 1.0 / 16, max_window_size_ratio = 16;
// [Default View] is given in 8192ths of the screen.
inline constexpr int default_view_units = 8192;

// A value of the configuration with the line it stands on (from 1).
template <class T>
struct Keyed {
  T value{};
  int line = 0;
};

// One gauge line of a window.
struct PanelGaugeLine {
  int number = 0;      // NN of gaugeNN
  int line = 0;        // where it stands in the file, from 1
  std::string module;  // MODULE of MODULE!GAUGE, as written; empty where the line names a gauge alone
  // The gauge's name in the module's Linkage list, exactly as written; where the line names no
  // module, the name of a gauge or of a module file holding one gauge (without its extension).
  std::string gauge;
  int x = 0, y = 0;                      // the gauge's top-left in the window's design units
  std::optional<int> width;              // W: scales the gauge to this width (keeping its aspect without H)
  std::optional<int> height;             // H: with W, scales it to the box W x H
  std::optional<std::string> parameter;  // a later host's fifth field, passed to the gauge there
  // The name as the line gives it: "Dravel!SDK.FUEL" or "SDK.FUEL".
  std::string name() const { return module.empty() ? gauge : module + "!" + gauge; }
};

// A window's ident: a number (0 is the main window) or a word (MAIN_PANEL, ENGINES).
struct PanelIdent {
  std::string text;           // as written
  std::optional<int> number;  // when it is a whole number
};

// size_mm= of a window. At namespace scope: clang reads a nested class's member initializers only
// once the class around it is complete, too late for the Keyed<> beside it.
struct PanelSizeMm {
  int width = 0;
  std::optional<int> height;  // the later form's design height; none in the 1998 form
};

struct PanelWindowConfig {
  int number = 0;  // NN of [WindowNN]
  int line = 0;    // the section's header line
  // file=: the background bitmap, a path below the configuration's folder ('/' or '\' between
  // folders), in any case.
  std::optional<Keyed<std::string>> file;
  using SizeMm = PanelSizeMm;
  std::optional<Keyed<SizeMm>> size_mm;
  std::optional<Keyed<double>> size_ratio;  // window_size_ratio: the picture's height is stretched by it
  std::optional<Keyed<int>> position;       // 0 (upper left) to 8 (lower right), in reading order
  std::optional<Keyed<bool>> visible;
  std::optional<Keyed<PanelIdent>> ident;
  std::optional<Keyed<std::string>> title;  // from [Window Titles]
  std::vector<PanelGaugeLine> gauges;       // by gauge number, drawn in that order

  // Whether size_mm gives a design size (W,H) in which gauges are placed, rather than the 1998
  // form's relative width, whose gauges are placed in the background's pixels.
  bool design_sized() const { return size_mm && size_mm->value.height.has_value(); }
  double ratio() const { return size_ratio ? size_ratio->value : 1.0; }
  bool is_visible() const { return !visible || visible->value; }
  // "[Window00]", or `[Window00] "Main panel"` with a title, as messages name the window.
  std::string name() const;
  // "[Window00]"
  std::string section() const;
};

// A colour of [8 Bit Colors] (colorNN=R, G, B): the host's palette for 8-bit displays.
struct PanelColour {
  int number = 0;
  uint8_t red = 0, green = 0, blue = 0;
  int line = 0;
};

// [Default View]: where the outside view stands on the screen, in 8192ths of its width and height.
struct DefaultView {
  int line = 0;  // the section's header
  Keyed<int> x{0, 0}, y{0, 0}, width{default_view_units, 0}, height{default_view_units, 0};
};

// A key the bench accepts without reading it.
struct UnreadKey {
  std::string key;  // as written
  int line = 0;
};

struct PanelConfig {
  std::string path;                        // the file, as messages name it
  std::vector<PanelWindowConfig> windows;  // by window number
  std::vector<PanelColour> colours;        // by colour number
  std::optional<DefaultView> default_view;
  std::vector<UnreadKey> unread_keys;       // keys of the read sections that mean nothing to the bench, in file order
  std::vector<Keyed<std::string>> remarks;  // what is read but does not take effect, in file order
};

// One line of a configuration as a lexer gives it to the reader.
struct PanelConfigLine {
  enum class Kind {
    section,  // "[NAME]": `name` is the text between the brackets, trimmed
    entry,    // "KEY = VALUE": `name` is the key, `value` the value, both trimmed
    text,     // a line with no "=": `value` is its text, trimmed
  };
  Kind kind = Kind::text;
  int number = 0;  // from 1
  std::string_view name, value;
};

// Gives each line its meaning. Lines come in file order; blank lines and comments need not come
// at all. Throws BenchError "SOURCE:LINE: what is wrong" (SOURCE alone for the whole file).
class PanelConfigReader {
 public:
  explicit PanelConfigReader(const std::string& source);
  void read(const PanelConfigLine& line);
  // The checks of the whole file, and the windows, gauges and colours in order of their numbers.
  PanelConfig finish();

 private:
  enum class Section { other, window, titles, colours, default_view };
  [[noreturn]] void fail(const std::string& what) const;
  void start_section(std::string_view name);
  void read_window_key(std::string_view key, std::string_view value);
  void read_title(std::string_view key, std::string_view value);
  void read_colour(std::string_view key, std::string_view value);
  void read_default_view(std::string_view key, std::string_view value);
  // A key a section holds once; a second one is an error naming the first.
  void once(const std::string& key, const std::string& section);
  int whole(std::string_view text, const std::string& what, int low, int high) const;
  PanelGaugeLine gauge_line(int number, std::string_view key, std::string_view value) const;

  PanelConfig config_;
  Section section_ = Section::other;
  size_t window_ = 0;                              // the window being read, in config_.windows
  std::vector<std::pair<std::string, int>> seen_;  // keys read once in the section, with their lines
  std::vector<Keyed<std::pair<int, std::string>>> titles_;
  int line_ = 0;
};

// Splits configuration text into lines and hands each that is not blank or a comment to `take`.
// Throws BenchError for text that is no such file (UTF-16, a NUL byte, a header without "]").
void lex_panel_config(std::string_view text, const std::string& source,
                      const std::function<void(const PanelConfigLine&)>& take);

// Reads and checks a configuration file (a regular file of at most max_panel_config_bytes);
// throws BenchError naming the file, and the line where one is at fault.
PanelConfig read_panel_config(const std::string& path);
// Checks configuration text that `source` names in messages ("SOURCE:LINE: what is wrong").
PanelConfig parse_panel_config(std::string_view text, const std::string& source);
// The same for text already held as a document (an editor's), lexed once for both.
class PanelDocument;
PanelConfig parse_panel_document(const PanelDocument& document, const std::string& source);

// The one-line note listing the unread keys (empty when there are none).
std::string unread_keys_note(const PanelConfig& config);

// The window's picture's file name: IDENT.png when the ident is a word that makes a safe file
// name that no other window's picture takes, else windowNN.png.
std::string window_picture_name(const PanelConfig& config, size_t window);

// The index in config.windows of the main window: the one whose ident is 0 (or MAIN_PANEL),
// else the first.
size_t main_window(const PanelConfig& config);

}  // namespace bench::cli
