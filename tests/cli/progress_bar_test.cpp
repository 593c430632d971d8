// The progress bar as a terminal sees it: gauge-bench run with its stderr on a pseudo-terminal
// shows the frames drawn and then the encoding of the sheet, each stage to its end, and a summary;
// and as a log sees it.
#include "bench/cli/progress_bar.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_system.h"

#include "tests/support/bench_program_test.h"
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

TEST_F(ProgressBarTest, ASweepShowsItsFramesThenItsEncodingThenOneSummaryLine) {
  // 36 frames make a sheet large enough to be encoded row by row.
  const std::string out = terminal_output({"sweep", test_paths::module_path("Dravel"), "--var", "138", "--from", "0",
                                           "--to", "10000", "--steps", "36", "-o", path("sheet.png")});
  const size_t drawn = out.find("sweep: drawing  [##############################] 36/36 frames");
  const std::regex encoded(R"(sweep: encoding \[#{30}\] (\d+)/\1 rows)");
  std::smatch encoded_match;
  EXPECT_NE(drawn, std::string::npos) << "the drawing stage does not reach its end:\n" << out;
  ASSERT_TRUE(std::regex_search(out, encoded_match, encoded)) << "the encoding stage does not reach its end:\n" << out;
  EXPECT_LT(drawn, static_cast<size_t>(encoded_match.position(0)));
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(sweep: encoding \[#+\.+\] +[1-9]\d*/\d+ rows)")))
      << "the encoding stage shows no progress on its way:\n"
      << out;
  // The last line: what was made, how long it took and where it went, the bar cleared.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\r\x1b\[Ksweep: 36 frames in \d+\.\d s into \S*sheet\.png\r?\n$)")))
      << "no summary line at the end:\n"
      << out;
}

// Off a terminal, work over the quiet time reports a line at each tenth of the way and its
// summary; work within it says nothing.
TEST(ProgressOffATerminal, ALinePerTenthPastTheQuietTimeAndASummary) {
  struct Case {
    double quiet_seconds;
    int total;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0.0,
       20,
       {"play: 10%, 2/20 frames", "play: 20%, 4/20 frames", "play: 30%, 6/20 frames", "play: 40%, 8/20 frames",
        "play: 50%, 10/20 frames", "play: 60%, 12/20 frames", "play: 70%, 14/20 frames", "play: 80%, 16/20 frames",
        "play: 90%, 18/20 frames", "play: 100%, 20/20 frames", "play: 20 frames in 0.0 s into frames/"}},
      // Three steps of a hundred jump one line each: no tenth is reported twice or skipped over.
      {0.0,
       3,
       {"play: 30%, 1/3 frames", "play: 60%, 2/3 frames", "play: 100%, 3/3 frames",
        "play: 3 frames in 0.0 s into frames/"}},
      {60.0, 20, {}},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    {
      bench::cli::ProgressBar progress("play", c.total, "frames", false, c.quiet_seconds);
      for (int i = 0; i < c.total; ++i) progress.advance();
      progress.finish(std::to_string(c.total) + " frames", "frames/");
    }
    std::vector<std::string> lines;
    std::istringstream text(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << "quiet for " << c.quiet_seconds << " s, " << c.total << " frames";
  }
}

}  // namespace
