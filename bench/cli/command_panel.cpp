// gauge-bench panel: the windows of a panel configuration, each gauge placed and scaled as the
// host lays it out, at one set of values.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/output_file.h"
#include "bench/cli/panel_options.h"
#include "bench/draw/png_output.h"
#include "bench/sys/printable_text.h"
#include "bench/view/panel_json.h"

namespace bench::cli {

namespace {

// The parser writes into these members through references bound in add_panel_command. A member
// whose option is not given keeps its initial value, so an empty string stands for "not given" in
// run_panel's checks.
struct PanelCommandOptions {
  PanelOptions panel;
  GaugeOptions gauge;
  std::string output;
  std::string screen;  // --screen WxH
  bool all_windows = false;
  bool boxes = false;
  bool json = false;
  int png_level = png_default_level;
  // The options of the three-in-a-row picture that a configuration replaces.
  std::string dravel, kestrune, ombrisk, modules;
};

// A path that does not exist or cannot be examined counts as no directory. stat follows symbolic
// links, so a link to a folder is a folder here.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -o names a folder of pictures when it is one, ends in "/" or does not end in ".png".
bool names_folder(const std::string& output) {
  // Standard output has to be ruled out first: "-" does not end in .png, so the last test would
  // take it for a folder.
  if (output == "-") return false;
  // An existing directory counts as a folder even if its name ends in .png.
  if (output.ends_with('/') || is_directory(output)) return true;
  // A name shorter than four characters is compared whole, since size() - 4 would wrap around to a
  // huge offset. So "out" and "a.jpg" name folders, while "Panel.PNG" is lowered to .png and names
  // a file.
  std::string tail = output.size() >= 4 ? output.substr(output.size() - 4) : output;
  // The character is taken as unsigned because tolower is undefined for the negative values a
  // plain char can have for non-ASCII bytes.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail != ".png";
}

// Used both in the option table and in run_panel's message for a missing -o, so the help and the
// error describe the output alike.
constexpr const char* output_shape = "FILE.png|DIR";
constexpr const char* output_help = "the picture, - for standard output, or a folder of pictures";

// --screen WxH: a screen of 16 to 16384 pixels a side.
PanelScreen screen_size(const std::string& text, bool all_windows) {
  // The first x of either case splits the text: 1024X768 gives the width 1024 and the height 768.
  const size_t x = text.find_first_of("xX");
  const std::string shape = "--screen " + printable_excerpt(text) + ": expected WIDTHxHEIGHT, such as 1024x768";
  if (x == std::string::npos) throw UsageError(shape);
  PanelScreen screen;
  try {
    screen.width = static_cast<int>(parse_whole(text.substr(0, x), "--screen width", 16, 16384));
    screen.height = static_cast<int>(parse_whole(text.substr(x + 1), "--screen height", 16, 16384));
  } catch (const UsageError& e) {
    // The error for one side is thrown again with the whole expected form in front and the
    // particular cause in brackets, so the user sees both.
    throw UsageError(shape + " (" + e.what() + ")");
  }
  screen.all_windows = all_windows;
  return screen;
}

void print_notes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) print_note("panel", note);
}

// panel --json without -o: the description alone, no module run.
int describe(const PanelCommandOptions& o) {
  // Nothing here builds a Panel; the description comes from the configuration and the setup alone.
  const PanelSetup setup = panel_setup(o.panel);
  const PanelDescription description = panel_description(o.panel, setup);
  const nlohmann::ordered_json document = panel_description_json(description);
  // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
  // character; by default dump would throw on them, and names read from a configuration may hold
  // such bytes.
  std::cout << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  // The document has already been printed when this is tested, so a panel that does not resolve
  // still gives its full description, with exit status 1. The message goes to standard error to
  // leave the JSON on standard output parseable. The document is const, so looking up a key does
  // not create it: panel_description_json must write "resolved".
  if (!document["resolved"].get<bool>()) {
    std::cerr << "gauge-bench panel: " << printable_text(o.panel.config)
              << ": the panel does not resolve wholly; each line's \"error\" says why\n";
    return 1;
  }
  return 0;
}

// Works in a fixed order: refuse options that contradict each other, plan the panel, register the
// outputs, then build the Panel, draw, and commit. Faults of the command line thus end the run
// before a Panel exists and before any picture is written.
int run_panel(const PanelCommandOptions& o) {
  for (const auto& [option, value] : {std::pair{"--dravel", &o.dravel},
                                      {"--kestrune", &o.kestrune},
                                      {"--ombrisk", &o.ombrisk},
                                      {"--modules", &o.modules}})
    if (!value->empty())
      throw UsageError(std::string(option) +
                       " is gone: the panel is drawn from a panel configuration, such as examples/panel/panel.cfg "
                       "(gauge-bench panel PANEL.cfg --gauges DIR -o panel.png)");
  // The configuration is asked for before the output, which the option table leaves to here.
  if (o.panel.config.empty()) throw UsageError("PANEL.cfg is required: the panel configuration to draw");
  if (o.all_windows && o.screen.empty()) throw UsageError("--all-windows goes with --screen WxH");
  if (!o.screen.empty() && o.panel.window)
    throw UsageError("--screen and --window both given: a screen shows every visible window");
  if (!o.screen.empty() && !o.panel.scale.empty())
    throw UsageError("--screen and --scale both given: on a screen the windows take the sizes it gives them");
  // This has to precede the check for a missing output, because --json is the one form that may go
  // without -o.
  if (o.json && o.output.empty()) return describe(o);
  if (o.output.empty())
    throw UsageError(std::string("-o/--output ") + output_shape + " is required (" + output_help + ")");
  // Both would write to standard output, and the picture's bytes would be mixed with the JSON.
  if (o.json && o.output == "-")
    throw UsageError(
        "-o - and --json both given: the description goes to standard output; write the picture to a file");
  const GaugeSettings settings = gauge_settings(o.gauge);
  PanelSetup setup = panel_setup(o.panel);
  // The screen is set before the plan is made from the setup. From here on setup.screen, not the
  // option's text, decides between one composed picture and separate windows.
  if (!o.screen.empty()) setup.screen = screen_size(o.screen, o.all_windows);
  PanelPlan plan(panel_description(o.panel, setup), setup);
  // A screen always makes one picture, whatever the name looks like, so this is false with
  // --screen and a folder name is refused further down.
  const bool to_folder = !setup.screen && names_folder(o.output);

  // The plan's files are handed over first so that each output added later can be checked against
  // them.
  OutputFiles outputs(plan.input_files());
  const PanelConfig& config = plan.config();
  const size_t windows = plan.window_count();
  if (!to_folder) {
    // One file cannot hold several separate windows. After this check, a run with neither screen
    // nor folder has no more than one window to draw.
    if (windows > 1 && !setup.screen)
      throw UsageError("-o " + o.output + ": " + config.path + " has " + std::to_string(windows) +
                       " windows; -o DIR writes one picture each, --window N draws one, or --screen WxH lays "
                       "them out on a screen");
    if (setup.screen && names_folder(o.output) && o.output != "-")
      throw UsageError("-o " + o.output + ": --screen draws one picture; name a .png file");
    outputs.add("-o", o.output);
  }

  // Taken now because the plan is moved into the Panel next. For the same reason config, which
  // refers into the plan, must not be read after the move; windows is a copied number.
  const nlohmann::ordered_json description =
      o.json ? panel_description_json(plan.description()) : nlohmann::ordered_json();
  Panel panel(std::move(plan));
  panel.apply(settings);
  // The hosts end while the pictures are drawn; every gauge has ended before any output is
  // committed.
  panel.begin_finish();
  if (setup.screen) {
    panel.draw(settings.night, o.boxes);
    // The composed surface is a temporary that lives until the end of this statement, so it has to
    // be encoded within the same expression. The result is a plain byte vector that no longer
    // needs it.
    const std::vector<uint8_t> png = encode_png(compose_screen(panel, settings.night).get(), o.png_level);
    panel.await_finish();
    outputs.write({png});
  } else if (!to_folder) {
    // Several windows were refused above, so the front one is the one to draw.
    PanelWindow& window = panel.windows().front();
    window.draw(settings.night, o.boxes);
    const std::vector<uint8_t> png = encode_png(window.canvas().surface(), o.png_level);
    panel.await_finish();
    outputs.write({png});
  } else {
    // The folder and each picture's place in it are checked like any output: none may be an input.
    std::vector<std::string> names;
    // Names are collected in window order, because the loop below writes each picture by index:
    // names[i] belongs to windows()[i].
    for (const PanelWindow& w : panel.windows()) names.push_back(w.picture_name());
    const std::unique_ptr<FrameDirectory> pictures = outputs.frames("-o", o.output, names, FrameDirectory::Older::kept);
    // One window's picture at a time: drawn, written, and let go.
    for (size_t i = 0; i < panel.windows().size(); ++i) {
      PanelWindow& window = panel.windows()[i];
      window.draw(settings.night, o.boxes);
      pictures->write(i, encode_png(window.canvas().surface(), o.png_level));
      window.release_pictures();
    }
    panel.await_finish();
    // The list of single files is empty, as this form writes only the folder's pictures.
    commit_outputs({}, pictures.get());
  }
  // Printed only after the outputs are committed, so a run that fails earlier leaves standard
  // output empty instead of describing pictures that were not written.
  if (o.json) std::cout << description.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  print_notes(panel.notes());
  // Compares the variables that were set with the tokens the panel's gauges read. This is only a
  // warning, and the command still returns 0.
  warn_of_unread_tokens("panel", settings.variables, panel.tokens_read());
  return 0;
}

}  // namespace

// Only builds the option table. Nothing is drawn until the returned action is called, which must
// be after parsing, when the options hold their values.
CommandAction add_panel_command(CLI::App& bench) {
  Command* command = add_command(bench, "panel", "the windows of a panel configuration (panel.cfg)");
  command->footer(
      "Draws each [WindowNN] of the panel configuration as the host lays it out. In the 1998 host's form,\n"
      "size_mm=W gives the window's size against the main window's, and the picture is its file= bitmap at\n"
      "its own pixels (times --scale, its height times window_size_ratio), in which the gauges stand; in\n"
      "the later hosts' form, size_mm=W,H is a design size in which they stand, and the bitmap is stretched\n"
      "over it (a plain dark grey without one). Each gaugeNN=GAUGE NAME, X, Y[, W[, H]] or\n"
      "gaugeNN=MODULE!GAUGE NAME, X, Y[, W[, H]] line's gauge stands with its top-left at X, Y: at its own\n"
      "size, scaled to width W with its aspect kept, or to the box W x H, laid over what lies beneath it\n"
      "with its key colour transparent, as the host composes. MODULE is MODULE.dll or MODULE.gau (any\n"
      "case) in --gauges DIR, or else the native MODULE.so, and must list GAUGE NAME; a line that names\n"
      "a gauge alone takes the one module of DIR that lists it, or else the module file of that name.\n"
      "DIR is by default the win32 build's modules folder (../../win32/modules from this program) when it\n"
      "holds a module, else the native modules beside this program. Every gauge line runs its own gauge\n"
      "host. --set and --night apply to every gauge; --named sets a cell of the panel, which reaches every\n"
      "gauge that registers it (at least one must).\n"
      "\n"
      "-o FILE.png (or -) writes a panel of one window, or the one --window N names; -o DIR (a folder, a\n"
      "name ending in / or not in .png) writes every window, each as IDENT.png after its ident= or as\n"
      "windowNN.png. --screen WxH -o FILE.png lays every visible window (with --all-windows the hidden\n"
      "ones too) out on a screen of that size: the main window (ident 0, else the first) as wide as the\n"
      "screen, the others as wide against it as their size_mm says, each at its position= (0 upper left\n"
      "to 8 lower right, 7 by default), in ident order, over the [Default View] as plain sky and ground.\n"
      "--boxes draws each gauge's box and its gaugeNN over the picture. --json prints the panel's\n"
      "description (every window and gauge line with its line number, what it resolved to, the layout\n"
      "warnings); without -o it runs no module. A fault of the configuration names its file and line;\n"
      "gauges that overlap, lie partly or wholly outside their window, or place a module file twice are\n"
      "warnings.\n"
      "\n"
      "Runs each module's code in a gauge host process of its own: natively gauge-host, for a PE module\n"
      "gauge-host.exe under Wine (see gauge-bench --help).\n");
  // The options are bound now but filled and read after this function has returned. The returned
  // action holds a copy of this pointer, which keeps the bound members alive and at the same
  // address.
  auto o = std::make_shared<PanelCommandOptions>();
  command->add_option("PANEL", o->panel.config, "the panel configuration")->type_name("PANEL.cfg");
  add_panel_options(*command, o->panel);
  add_gauge_options(*command, o->gauge);
  // Required, but checked by run_panel after the configuration, so that a bare `panel` asks for that first.
  command->add_option("-o,--output", o->output, output_help)->type_name(output_shape);
  command->add_option("--screen", o->screen, "lay the visible windows out on a screen of this size")->type_name("WxH");
  command->add_flag("--all-windows", o->all_windows, "with --screen, the hidden windows too");
  command->add_flag("--boxes", o->boxes, "draw each gauge's box and its gaugeNN label over the picture");
  command->add_flag("--json", o->json, "print the panel's description as JSON (without -o, run no module)");
  // The level already holds its default from the struct, so leaving the option out needs no
  // further handling.
  add_png_level_option(*command, o->png_level);
  // These names are still parsed, so an older command line reaches run_panel's explanation instead
  // of failing as an unknown option. Each pair holds a pointer to the member, so the parser fills
  // the shared options and not a copy.
  for (auto [name, value] : {std::pair{"--dravel", &o->dravel},
                             {"--kestrune", &o->kestrune},
                             {"--ombrisk", &o->ombrisk},
                             {"--modules", &o->modules}})
    command->add_option(name, *value)->group("");  // hidden: named only to say what replaced them
  return [o] { return run_panel(*o); };
}

}  // namespace bench::cli
