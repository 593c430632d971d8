// gauge-bench: loads gauge modules as their host does, and shows, samples and draws them.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "bench/cli/build_version.h"
#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/help_formatter.h"
#include "bench/cli/usage_messages.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/stop_signals.h"
#include "bench/sys/word_list.h"

namespace {

using namespace bench::cli;

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// Which commands run module code, and where: the footer of the program's help.
constexpr const char* running_modules =
    R"(gauge-bench COMMAND --help (or gauge-bench help COMMAND) tells each command's options.

info, bitmaps and reskin read the module file alone and run none of its code. sample, render,
sweep, play, panel and check (for its calling contract) run the module's code, never inside
gauge-bench: each module runs in a gauge host process of its own. A native module (.so) runs in gauge-host beside this
program (or $GAUGE_HOST), under resource limits; a PE module (.dll, .gau) runs in the 32-bit
gauge-host.exe under Wine, found at ../../win32/bin/gauge-host.exe from this program's folder (or
$GAUGE_HOST_EXE), in the Wine prefix $WINEPREFIX, or else the win32 build's own,
../../win32/wineprefix, which make check and make demo use too and which the first such command
makes, once, saying so. Where bubblewrap (bwrap) is installed and allowed, the host runs in a
sandbox: it sees the system's programs and libraries, the host, the module and the Wine prefix,
all read-only, and a private /tmp (the prefix's registry is a private copy, and no home folder,
checkout or other user's file is there); no network, and every process it starts ended with it;
elsewhere the bench notes once that module code runs with your rights. Every call into the module may take at most 5 seconds (Wine's start-up up to 3
minutes, for a new prefix); a crash, a hang or a call of a services slot the bench does not
provide ends the command with a one-line error, and the host process is always ended.

SIGINT (Ctrl-C), SIGTERM and SIGHUP end any command with exit status 128 + the signal's number,
its hosts ended and its temporary files removed.)";

// The message on one line, whatever it holds: names from a module or a timeline in it have
// their control characters escaped, line breaks included, and a message that still quotes too
// much of its input is cut (each quote is cut to a few hundred bytes where it is made).
std::string one_line(const std::string& text) { return bench::message_line(text); }

std::string version_text() {
  return std::string("gauge-bench ") + GAUGE_BENCH_VERSION + " (commit " + GAUGE_BENCH_COMMIT + ")";
}

// The program's parser: one subcommand per command, each with its own option table.
struct Bench {
  CLI::App app{"Loads panel gauge modules as their host does, and shows, samples and draws them.", "gauge-bench"};
  std::map<const CLI::App*, CommandAction> actions;
  std::string help_topic;

  Bench() {
    app.formatter(std::make_shared<HelpFormatter>());
    app.option_defaults()->group("options");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", version_text(), "print the version and the commit built from");
    app.require_subcommand(1);
    app.footer(running_modules);
    for (auto add : {add_info_command, add_sample_command, add_render_command, add_sweep_command, add_play_command,
                     add_panel_command, add_serve_command, add_check_command, add_bitmaps_command,
                     add_reskin_command}) {
      CommandAction action = add(app);
      CLI::App* command = app.get_subcommands({}).back();
      command->group("commands");
      command->get_help_ptr()->group("options");
      actions[command] = std::move(action);
    }
    CLI::App* help = app.add_subcommand("help", "the usage of gauge-bench, or of one command")->group("commands");
    help->get_help_ptr()->group("options");
    help->footer("");
    help->add_option("COMMAND", help_topic, "the command to tell about");
    actions[help] = [this] { return print_help(); };
  }

  int print_help() const {
    if (help_topic.empty()) {
      // The program's own help: app.help() would tell the help command's, as that one was chosen.
      std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
      return 0;
    }
    const CLI::App* command = find_command(help_topic);
    if (!command) throw UsageError(unknown_command(help_topic));
    std::cout << command->help(app.get_name());
    return 0;
  }

  const CLI::App* find_command(const std::string& name) const {
    for (const CLI::App* c : app.get_subcommands({}))
      if (c->get_name() == name) return c;
    return nullptr;
  }

  std::string unknown_command(const std::string& name) const {
    std::vector<std::string> names;
    for (const CLI::App* c : app.get_subcommands({})) names.push_back(c->get_name());
    return "unknown command \"" + one_line(name) + "\"" + did_you_mean(name, names) +
           " (gauge-bench --help lists them)";
  }

  // The program's own options are --help and --version; anything else before a command is a
  // command's option given too early, or a mistyped one of these two.
  int refuse_early_option(const std::string& word) const {
    const std::string name = word.substr(0, word.find('='));
    std::vector<std::string> taking;
    for (const CLI::App* c : app.get_subcommands({}))
      if (c->get_option_no_throw(name) && name.size() > 1) taking.push_back(c->get_name());
    std::string text = "gauge-bench: " + one_line(word) + " is not an option of gauge-bench itself";
    if (!taking.empty()) {
      text += " but of " + bench::join_words(taking) + ": give the command first, as in gauge-bench " + taking[0] +
              " ... " + one_line(word);
    } else {
      const std::string near = did_you_mean(name, {"--help", "--version"});
      text += (near.empty() ? "." : near) +
              " Options follow a command: gauge-bench COMMAND [OPTIONS] (gauge-bench --help lists the commands)";
    }
    std::cerr << text << "\n";
    return exit_usage;
  }

  int run(int argc, char** argv) {
    if (argc < 2) {
      std::cerr << "gauge-bench: no command given (gauge-bench --help lists them)\n";
      return exit_usage;
    }
    const std::string first = argv[1];
    if (first.empty() || (first[0] != '-' && !find_command(first))) {
      std::cerr << "gauge-bench: " << unknown_command(first) << "\n";
      return exit_usage;
    }
    if (first[0] == '-' && first != "-h" && first != "--help" && first != "--version")
      return refuse_early_option(first);
    const std::string prefix = first[0] == '-' ? "gauge-bench: " : "gauge-bench " + first + ": ";
    try {
      app.parse(argc, argv);
      return actions.at(app.get_subcommands().at(0))();
    } catch (const CLI::Success& e) {  // --help, --version
      return app.exit(e);
    } catch (const CLI::ParseError& e) {
      const CLI::App* command = first[0] == '-' ? &app : find_command(first);
      const std::vector<std::string> words(argv + 2, argv + argc);
      std::cerr << prefix << one_line(usage_message(*command, "gauge-bench " + first, words, e)) << "\n";
      return exit_usage;
    } catch (const UsageError& e) {
      std::cerr << prefix << one_line(e.what()) << "\n";
      return exit_usage;
    } catch (const std::exception& e) {
      std::cerr << prefix << one_line(e.what()) << "\n";
      return exit_failure;
    } catch (...) {
      std::cerr << prefix << "unexpected failure\n";
      return exit_failure;
    }
  }
};

// A standard stream closed at start is opened on /dev/null the wrong way round (input for
// writing, output for reading), as the C library does for privileged programs: the descriptor
// is then never a file the bench opens itself, and reading or writing it fails as it would have.
void occupy_closed_standard_streams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// What was written to standard output reached it: a command whose output is lost has failed.
int check_standard_output(const char* argv1, int status) {
  std::cout.flush();
  errno = 0;
  const bool flushed = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  int error = flushed ? 0 : errno;
  // The stream may have failed long before (and errno moved on): the descriptor tells its reason.
  if (!flushed && error == 0) error = ::write(STDOUT_FILENO, "", 0) < 0 ? errno : EIO;
  if (flushed && ::close(STDOUT_FILENO) != 0 && errno != EBADF) error = errno;
  if (error == 0) return status;
  const std::string command = argv1 && argv1[0] != '-' ? std::string(" ") + one_line(argv1) : "";
  std::cerr << "gauge-bench" << command << ": cannot write standard output: " << std::strerror(error) << "\n";
  return status == 0 ? exit_failure : status;
}

}  // namespace

int main(int argc, char** argv) {
  occupy_closed_standard_streams();
  bench::stop_signals::install();
  Bench bench;
  const int status = bench.run(argc, argv);
  return check_standard_output(argc > 1 ? argv[1] : nullptr, status);
}
