// The progress bar as a terminal sees it: gauge-bench run with its stderr on a pseudo-terminal
// shows the frames drawn and then the encoding of the sheet, each stage to its end.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_system.h"
#include "tests/cli/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace {

// Runs the program with stdin, stdout and stderr on a new pseudo-terminal; returns what it wrote.
std::string terminal_output(const std::vector<std::string>& args) {
  int controller = -1, terminal = -1;
  if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return {};
  }
  const bench::FileDescriptor ours(controller);
  bench::FileDescriptor theirs(terminal);
  bench::ChildProcess child({.program = GAUGE_BENCH_PATH,
                             .args = args,
                             .environment = bench::current_environment(),
                             .input_fd = theirs.get(),
                             .output_fd = theirs.get(),
                             .error_fd = theirs.get(),
                             .own_group = false});
  theirs.close();  // the terminal reads as ended once the program is done with it
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ours.get(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  const std::string how = child.finish(std::chrono::steady_clock::now() + program_time_limit);
  EXPECT_EQ(how, "exit status 0") << out;
  return out;
}

class ProgressBarTest : public BenchProgramTest {};

TEST_F(ProgressBarTest, ASweepShowsItsFramesAndThenItsEncodingToTheEnd) {
  const std::string out = terminal_output({"sweep", test_paths::module_path("Dravel"), "--var", "138", "--from", "0", "--to",
                                           "10000", "--steps", "13", "-o", path("sheet.png")});
  const size_t drawn = out.find("sweep: drawing  [########################################] 13/13");
  const size_t encoded = out.find("sweep: encoding [########################################] 100%");
  EXPECT_NE(drawn, std::string::npos) << "the drawing stage does not reach its end:\n" << out;
  EXPECT_NE(encoded, std::string::npos) << "the encoding stage does not reach its end:\n" << out;
  EXPECT_LT(drawn, encoded);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(sweep: encoding \[#+\.+\] +[1-9][0-9]?%)")))
      << "the encoding stage shows no progress on its way:\n" << out;
}

}  // namespace
