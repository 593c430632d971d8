// gauge-bench: loads gauge modules as their host does, and shows, samples and draws them.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "command_line.h"
#include "commands.h"

namespace {

constexpr const char* usage = R"(usage: gauge-bench COMMAND [ARGUMENTS] (gauge-bench COMMAND --help for each)

commands:
  info MODULE                      the gauge's name, element tree and resources
  sample MODULE [--set T=V]...     the values sampled and shown, and the texts, after one step
  render MODULE ... -o FILE.png    one picture at the given values
  sweep MODULE --var T ... -o FILE.png
                                   a contact sheet as one variable runs across a range
  play MODULE --timeline CSV -o DIR
                                   one picture per row of a timeline
  panel [--modules DIR] ... -o FILE.png
                                   the three gauges side by side
  serve [MODULE]... [--timeline CSV] [--port N]
                                   the gauges live in a browser, on 127.0.0.1
)";

// The message on one line, whatever it holds.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bench::cli;
  const Args all(argv + 1, argv + argc);
  if (all.empty()) {
    std::cerr << "gauge-bench: no command given (gauge-bench --help lists them)\n";
    return 2;
  }
  const std::string command = all[0];
  const Args rest(all.begin() + 1, all.end());
  const std::string prefix = "gauge-bench " + command + ": ";
  try {
    if (command == "--help" || command == "-h" || command == "help") {
      std::cout << usage;
      return 0;
    }
    if (command == "info") return run_info(rest);
    if (command == "sample") return run_sample(rest);
    if (command == "render") return run_render(rest);
    if (command == "sweep") return run_sweep(rest);
    if (command == "play") return run_play(rest);
    if (command == "panel") return run_panel(rest);
    if (command == "serve") return run_serve(rest);
    std::cerr << "gauge-bench: unknown command \"" << one_line(command) << "\" (gauge-bench --help lists them)\n";
    return 2;
  } catch (const UsageError& e) {
    std::cerr << prefix << one_line(e.what()) << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << prefix << one_line(e.what()) << "\n";
    return 1;
  } catch (...) {
    std::cerr << prefix << "unexpected failure\n";
    return 1;
  }
}
