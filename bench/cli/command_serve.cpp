// gauge-bench serve: the gauges on one page in a browser, their variables on sliders, frames
// pushed to the page as they change, and a timeline played in real time.
#include <CLI/CLI.hpp>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <iostream>
#include <optional>
#include <thread>

#include "../serve/live_panel.h"
#include "../serve/live_server.h"
#include "command_line.h"
#include "commands.h"
#include "gauge_view.h"
#include "timeline.h"

namespace bench::cli {

namespace {

constexpr int default_port = 8098;

struct ServeOptions {
  std::vector<std::string> modules;
  std::string module_dir;
  std::string timeline;
  int port = default_port;
  std::string listen = "127.0.0.1";
};

// The modules given, or those of the three gauges that are built in the directory.
std::vector<std::string> module_paths(const ServeOptions& o) {
  if (!o.modules.empty()) return o.modules;
  const std::string dir = o.module_dir.empty() ? default_module_dir() : o.module_dir;
  std::vector<std::string> paths;
  for (const char* module : {"Dravel", "Kestrune", "Ombrisk"}) {
    const std::string path = dir + "/" + native_module_file(module);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) paths.push_back(path);
  }
  if (paths.empty()) throw BenchError("no module found in \"" + dir + "\"");
  return paths;
}

int serve(const ServeOptions& o) {
  // SIGINT and SIGTERM go to one thread that stops the server; every thread started from here on
  // inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::optional<Timeline> timeline;
  if (!o.timeline.empty()) timeline = read_timeline(o.timeline);
  serve::LivePanel panel(module_paths(o), std::move(timeline));
  serve::LiveServer server(panel);
  if (o.listen != "127.0.0.1")
    std::cerr << "gauge-bench serve: warning: listening on " << o.listen
              << ", where other machines may reach the live view; it has no access control\n";
  const int port = server.bind(o.listen, o.port);
  const std::string host = o.listen.find(':') != std::string::npos ? "[" + o.listen + "]" : o.listen;
  std::cout << "gauge-bench serve: the live view is at http://" << host << ":" << port << "/ (Ctrl-C ends it)"
            << std::endl;

  std::atomic<bool> done{false};
  std::thread signal_watch([&] {
    const timespec poll{.tv_sec = 0, .tv_nsec = 100'000'000};
    while (!done) {
      if (sigtimedwait(&stop_signals, nullptr, &poll) > 0) {
        server.stop();
        return;
      }
    }
  });
  const bool served = server.run();
  done = true;
  signal_watch.join();
  panel.close();
  if (!served) throw BenchError("serving failed");
  std::cout << "gauge-bench serve: stopped" << std::endl;
  return 0;
}

}  // namespace

int run_serve(const Args& raw) {
  ServeOptions o;
  CLI::App app{"Serves one page on 127.0.0.1 with the gauges side by side, a slider and a number box per host "
               "variable they read, a control per named cell and a day/night switch for each, and with --timeline "
               "play, pause and a scrubber. The page gets each new frame as it is drawn. The modules are the files "
               "given, or Dravel.so, Kestrune.so and Ombrisk.so in --modules DIR (by default the modules directory "
               "beside this program).",
               "gauge-bench serve"};
  app.add_option("MODULE", o.modules, "the modules to show");
  app.add_option("--modules", o.module_dir, "the directory of the three gauges' modules")->type_name("DIR");
  app.add_option("--timeline", o.timeline, "a timeline to play (time,COLUMN,... rows, as for play)")->type_name("FILE.csv");
  app.add_option("--port", o.port, "the port, 0 for any free one")->check(CLI::Range(0, 65535))->capture_default_str();
  app.add_option("--listen", o.listen, "the address to listen on; other than 127.0.0.1 with a warning")
      ->type_name("ADDR")
      ->capture_default_str();
  std::vector<std::string> reversed(raw.rbegin(), raw.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  if (!o.modules.empty() && !o.module_dir.empty()) throw UsageError("give MODULE... or --modules DIR, not both");
  return serve(o);
}

}  // namespace bench::cli
