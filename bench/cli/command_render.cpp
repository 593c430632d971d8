// gauge-bench render: one picture of a gauge at the given values.
#include <memory>

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/output_file.h"
#include "bench/draw/png_output.h"
#include "bench/view/gauge_view.h"
#include "bench/view/token_table.h"

namespace bench::cli {

namespace {

// Turns the parsed options into settings and a ground, applies the settings to one GaugeView,
// draws it and encodes its canvas as a PNG. The option fields are bound when the command is
// registered and read when the returned action runs. The settings must be applied before the
// drawing, as the picture shows the state they lead to.
struct RenderOptions {
  std::string module;
  GaugeOptions gauge;
  std::string ground;
  std::string output;
  int png_level = png_default_level;
};

int run_render(const RenderOptions& o) {
  const GaugeSettings settings = gauge_settings(o.gauge);
  // parse_ground is called only for a text that is not empty; otherwise the default Ground stands.
  const Ground ground = o.ground.empty() ? Ground{} : parse_ground(o.ground);
  OutputFiles outputs({o.module});
  outputs.add("-o", o.output);
  GaugeView view(o.module);
  view.apply(settings);
  view.render(settings.night, ground);
  view.finish();
  // The encoding is done before write is entered, so a failure while drawing or encoding never
  // reaches the output step.
  outputs.write({encode_png(view.canvas().surface(), o.png_level)});
  warn_of_unread_tokens("render", settings.variables, tokens_read(view.elements()));
  return 0;
}

}  // namespace

CommandAction add_render_command(CLI::App& bench) {
  Command* command = add_command(bench, "render", "one picture of the gauge at the given values");
  command->footer(
      "Draws the gauge after one step with the host variables set by --set (unset ones are 0) and the\n"
      "named cells set by --named. --night dims every element that is not lit (image-flag bit 2).\n"
      "The gauge's transparent pixels (the key colour (0, 0, 0) of an element with image-flag bit 0)\n"
      "show the bench's panel grey, the colour --ground R,G,B gives, or with --ground none nothing: the\n"
      "picture is then an RGBA PNG, to be laid over a background.\n"
      "\n" +
      std::string(runs_module_code));
  // The action's copy of the shared pointer keeps the bound fields alive after this function
  // returns.
  auto o = std::make_shared<RenderOptions>();
  add_module_argument(*command, o->module);
  add_gauge_options(*command, o->gauge);
  add_ground_option(*command, o->ground);
  add_output_option(*command, o->output, "FILE.png");
  add_png_level_option(*command, o->png_level);
  return [o] { return run_render(*o); };
}

}  // namespace bench::cli
