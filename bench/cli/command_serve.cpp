// gauge-bench serve: the gauges on one page in a browser, their variables on sliders, frames
// pushed to the page as they change, and a timeline played in real time.
#include <poll.h>

#include <atomic>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/panel_options.h"
#include "bench/serve/edited_panel.h"
#include "bench/serve/guarded_server.h"
#include "bench/serve/live_panel.h"
#include "bench/serve/live_server.h"
#include "bench/serve/panel_editing_routes.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/stop_signals.h"
#include "bench/view/gauge_view.h"
#include "bench/view/timeline.h"

namespace bench::cli {

namespace {

// Turns the command line into a running live view. The action returned by add_serve_command
// rejects option combinations that contradict each other and then calls serve, which builds one
// source of gauges (an edited panel, a configured panel or loose modules), puts it behind a slot
// and blocks while the server runs. A StopOnSignal spans the whole run: its thread watches for a
// signal and stops whichever server is registered with it at that moment. The server must
// therefore be registered only once it is bound, and withdrawn before it is destroyed.
constexpr int default_port = 8098;

struct ServeOptions {
  PanelOptions panel;  // --panel PANEL.cfg instead of the modules
  std::vector<std::string> modules;
  std::string module_dir;
  std::string timeline;
  std::string time_unit;
  int port = default_port;
  std::string listen = "127.0.0.1";
  bool edit = false;  // --edit: the panel's configuration edited on the page
};

// The modules given, or those of the three gauges that are built in the directory.
std::vector<std::string> module_paths(const ServeOptions& o) {
  // Modules named on the command line win outright; no directory is searched for them.
  if (!o.modules.empty()) return o.modules;
  const std::string dir = o.module_dir.empty() ? default_module_dir() : o.module_dir;
  std::vector<std::string> paths;
  for (const char* module : {"Dravel", "Kestrune", "Ombrisk"}) {
    // A module the directory lacks is skipped, so one of the three is enough to serve; only
    // finding none is an error.
    if (const std::string path = module_file_in(dir, module); !path.empty()) paths.push_back(path);
  }
  if (paths.empty()) throw BenchError("no module found in \"" + dir + "\"");
  return paths;
}

// Takes SIGINT, SIGTERM and SIGHUP while the live view runs (stop_signals.h) and then stops the
// server as soon as there is one serving, however early the signal came; a server that does not
// stop within the grace is ended with the bench.
class StopOnSignal {
 public:
  StopOnSignal() : thread_([this] { watch(); }) {}
  // The order matters: the server is withdrawn first so that the watcher can't touch it again,
  // then the loop is told to end, then the thread is joined. With no signal pending the join can
  // take up to the 100 ms of one poll.
  ~StopOnSignal() {
    serving(nullptr);
    done_ = true;
    thread_.join();
  }
  // The signal that asked for the stop, or 0.
  int requested() const { return graceful_.received(); }
  // The server to stop, or null once it may go.
  void serving(serve::LiveServer* server) {
    // The watcher holds this mutex while it calls stop(), so serving(nullptr) returns only when no
    // such call is under way and the server may then be destroyed.
    std::lock_guard lock(mutex_);
    server_ = server;
  }

 private:
  void watch() {
    while (!done_) {
      if (!graceful_.received()) {
        // A signal ends the wait early through the descriptor; the 100 ms limit is there so that
        // done_ is noticed when no signal comes.
        pollfd wake{graceful_.wake_fd(), POLLIN, 0};
        ::poll(&wake, 1, 100);
        continue;
      }
      // Again and again until the server has stopped: a stop just before it starts would be lost.
      {
        std::lock_guard lock(mutex_);
        if (server_) server_->stop();
      }
      // Slept outside the lock, so that serving() can get the mutex between two attempts.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Declared before the thread, so it exists before watch() first reads it and is destroyed after
  // the thread has been joined.
  stop_signals::Graceful graceful_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  // Guarded by mutex_, and not owned: serve keeps the server on its own stack.
  serve::LiveServer* server_ = nullptr;
  std::thread thread_;  // last: it starts once the rest is made
};

// Runs the live view to its end and returns the exit status; failures leave as exceptions.
int serve(const ServeOptions& o) {
  // Comes first so that a signal during the slow start of the gauges is already caught. It is
  // remembered, and acted on once the server is about to run.
  StopOnSignal stop;
  std::optional<Timeline> timeline;
  if (!o.timeline.empty()) {
    timeline = read_timeline(o.timeline, o.time_unit);
    if (!timeline->warning.empty()) print_note("serve", timeline->warning);
  }
  // The port is taken before any gauge host starts: a port in use fails in a moment.
  std::optional<serve::PortReservation> reserved;
  // Port 0 leaves the choice to the system at bind time, so there is nothing to reserve.
  if (o.port != 0) reserved.emplace(o.listen, o.port);
  std::unique_ptr<Panel> configured;
  std::unique_ptr<serve::EditedPanel> edited;
  if (o.edit) {
    // The timeline is moved into whichever source is built. Just one of the three branches runs,
    // so it is moved only once; don't read it after this point.
    edited = std::make_unique<serve::EditedPanel>(o.panel.config, panel_setup(o.panel), std::move(timeline));
    for (const std::string& note : edited->layout().notes) print_note("serve", note);
  } else if (!o.panel.config.empty()) {
    configured = std::make_unique<Panel>(panel_plan(o.panel));
    for (const std::string& note : configured->notes()) print_note("serve", note);
  }
  // An edited panel brings its own slot, which the editing routes and the server then share;
  // otherwise a new slot is made around a single live panel.
  const std::shared_ptr<serve::LiveViewSlot> slot =
      edited ? edited->slot()
             : std::make_shared<serve::LiveViewSlot>(
                   configured ? std::make_shared<serve::LivePanel>(std::move(configured), std::move(timeline))
                              : std::make_shared<serve::LivePanel>(module_paths(o), std::move(timeline)));
  for (const std::string& warning : slot->current()->warnings()) print_note("serve", warning);
  serve::LiveServer server(slot);
  // The routes keep a reference to the edited panel. That holds because `edited` is declared
  // before the server and so is destroyed after it.
  if (edited) server.add_routes([&](httplib::Server& routes) { serve::install_editing_routes(routes, *edited); });
  if (!serve::is_loopback(o.listen))
    print_note("serve", "warning: listening on " + o.listen +
                            ", where other machines may reach the live view; it has no access control");
  // Released only now, directly before the bind that needs the same port, so that the port is held
  // during the whole start of the gauges.
  if (reserved) reserved->release();
  // The port returned is the one to print: with --port 0 it differs from o.port.
  const int port = server.bind(o.listen, o.port);
  // An IPv6 address contains colons and needs brackets in a URL, so ::1 is printed as [::1].
  const std::string host = o.listen.find(':') != std::string::npos ? "[" + o.listen + "]" : o.listen;
  // std::endl flushes, so a program reading this through a pipe gets the address before run()
  // blocks.
  std::cout << "gauge-bench serve: the live view is at http://" << host << ":" << port << "/ (Ctrl-C ends it)"
            << std::endl;
  stop.serving(&server);
  // A signal that came during the start skips run() altogether and counts as a normal end, not as
  // a failure.
  const bool served = stop.requested() || server.run();
  // From here on the watcher has no server to stop, so the local one can go out of scope.
  stop.serving(nullptr);
  // The panel is finished before the result is looked at, so this also happens when serving
  // failed.
  if (edited)
    edited->finish();
  else
    slot->current()->finish();
  if (!served) throw BenchError("serving failed");
  std::cout << "gauge-bench serve: stopped" << std::endl;
  // A stop by signal is reported in the status: SIGINT, number 2, gives 130. A server that ended
  // without one gives 0.
  return stop.requested() ? stop_signals::exit_status(stop.requested()) : 0;
}

}  // namespace

CommandAction add_serve_command(CLI::App& bench) {
  Command* command = add_command(bench, "serve", "the gauges live in a browser, on 127.0.0.1");
  command->footer(
      "Serves one page with the gauges side by side, a slider and a number box per host variable\n"
      "they read, with its unit and what the gauge reads for it, a value and a 0/1 switch per named\n"
      "cell and a day/night switch for each gauge, and with --timeline play, pause, step, speed\n"
      "(0.25x to 8x), loop and a scrubber. The page gets what changed in each frame as it is drawn;\n"
      "the whole frame is the picture render writes for the same values. On loopback only requests\n"
      "whose Host names this machine (127.0.0.1, localhost, [::1] or the --listen address) are\n"
      "answered, and only the page itself may be asked for from another site.\n"
      "With --panel PANEL.cfg, the page shows the panel's windows (or --window N), each gauge at its\n"
      "place and size (--scale F) over the window's background, one gauge host per gauge line; a\n"
      "click on a gauge selects its controls, and a named cell set on one gauge reaches every gauge\n"
      "that registers it. The modules are then found in --gauges DIR, as for panel.\n"
      "With --edit as well, the panel is edited on the page: a gauge dragged, sized by its corner\n"
      "handle (its aspect kept unless Shift is held) or moved by the arrow keys (one unit, ten with\n"
      "Shift), gauges added from the modules of --gauges DIR and removed, a window's file, size_mm,\n"
      "position, visible, ident and title set; Ctrl+Z and Ctrl+Shift+Z undo and redo; Save (Ctrl+S)\n"
      "writes PANEL.cfg, changing only the edited lines, and keeps the file before as PANEL.cfg.bak.\n"
      "A file changed on disk since it was read is not saved over unless asked.\n"
      "Otherwise the modules are the files given, or the three gauges' modules in\n"
      "--modules DIR (the shipped Dravel.dll, Kestrune.dll and Ombrisk.gau, run under Wine, or else\n"
      "their native twins; by default the win32 build's modules, as for panel).\n"
      "Ctrl-C (SIGINT), SIGTERM or SIGHUP ends it, with exit status 128 + the signal's number.\n");
  // The parser writes into this struct after this function has returned, so it lives on the heap;
  // the returned action shares it and keeps it alive.
  auto o = std::make_shared<ServeOptions>();
  command->add_option("MODULE", o->modules, "the gauge modules to show")->type_name("");
  command->add_option("--modules", o->module_dir, "the directory of the three gauges' modules")->type_name("DIR");
  command->add_option("--panel", o->panel.config, "show a panel configuration's windows instead of the modules")
      ->type_name("PANEL.cfg");
  add_panel_options(*command, o->panel);
  command->add_flag("--edit", o->edit, "edit the panel's configuration on the page (with --panel)");
  command->add_option("--timeline", o->timeline, "a timeline to play, as for play")->type_name("FILE.csv");
  add_time_unit_option(*command, o->time_unit);
  command->add_option("--port", o->port, "the port; 0 for any free one")
      ->check(Range(0, 65535).description(""))
      ->type_name("N")
      ->capture_default_str();
  command->add_option("--listen", o->listen, "the address to listen on; one beyond this machine with a warning")
      ->type_name("ADDR")
      ->capture_default_str();
  // These rules span several options, so they are checked once parsing is complete, and before any
  // port or gauge is touched.
  return [o] {
    if (!o->modules.empty() && !o->module_dir.empty()) throw UsageError("give MODULE... or --modules DIR, not both");
    // The message names whichever conflicting form was used: --modules if no MODULE was given,
    // else MODULE.
    if (!o->panel.config.empty() && (!o->modules.empty() || !o->module_dir.empty()))
      throw UsageError("--panel " + o->panel.config + " and " + (o->modules.empty() ? "--modules" : "MODULE") +
                       " both given: serve a panel's windows or the modules");
    if (o->panel.config.empty() && (!o->panel.gauges.empty() || !o->panel.scale.empty() || o->panel.window))
      throw UsageError("--gauges, --scale and --window go with --panel PANEL.cfg");
    if (o->edit && o->panel.config.empty()) throw UsageError("--edit goes with --panel PANEL.cfg, the file it edits");
    return serve(*o);
  };
}

}  // namespace bench::cli
