/*
 * Turns the text of a panel command's options into a checked setup, then reads the panel's config
 * against that setup to build the plan.
 */
#include "bench/cli/panel_options.h"

#include <sys/stat.h>

#include "bench/view/gauge_view.h"

namespace bench::cli {

void add_panel_options(Command& command, PanelOptions& options) {
  command.add_option("--gauges", options.gauges, "where the gauge lines' modules are (default: the shipped modules)")
      ->type_name("DIR");
  command.add_option("--scale", options.scale, "picture pixels per design unit (default 1)")->type_name("F");
  command.add_option("--window", options.window, "only the window [WindowNN]")->type_name("N");
}

PanelSetup panel_setup(const PanelOptions& o) {
  PanelSetup setup;
  if (!o.gauges.empty()) {
    struct stat st {};
    // stat follows links, so a link to a directory is accepted.
    if (::stat(o.gauges.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw UsageError("--gauges \"" + o.gauges + "\" is not a directory");
    setup.gauges_dir = o.gauges;
  } else {
    setup.gauges_dir = default_module_dir();
  }
  if (!o.scale.empty()) {
    setup.scale = parse_number(o.scale, "--scale");
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(setup.scale >= min_panel_scale && setup.scale <= max_panel_scale))
      throw UsageError("--scale " + o.scale + " is outside 1/16 to 16");
  }
  // Tests presence, not content: an empty --window still reaches parse_whole, while an empty
  // --gauges or --scale counts as not given.
  if (o.window) setup.window = static_cast<int>(parse_whole(*o.window, "--window", 0, 99));
  return setup;
}

PanelDescription panel_description(const PanelOptions& o, const PanelSetup& setup) {
  return describe_panel(read_panel_config(o.config), setup.gauges_dir);
}

PanelPlan panel_plan(const PanelOptions& o) {
  // Made first, so a bad option throws before the config is read.
  const PanelSetup setup = panel_setup(o);
  return PanelPlan(panel_description(o, setup), setup);
}

}  // namespace bench::cli
