// The progress bar as a terminal sees it: gauge-bench run with its stderr on a pseudo-terminal
// shows the frames drawn and then the encoding of the sheet, each stage to its end.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "bench_program_test.h"
#include "support/test_paths.h"

namespace {

// Runs the program with stdin, stdout and stderr on a new pseudo-terminal; returns what it wrote.
std::string terminal_output(const std::vector<std::string>& args) {
  std::vector<std::string> all{GAUGE_BENCH_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  return out;
}

class ProgressBarTest : public BenchProgramTest {};

// 36 frames make a sheet large enough to be encoded row by row.
TEST_F(ProgressBarTest, ASweepShowsItsFramesAndThenItsEncodingToTheEnd) {
  const std::string out = terminal_output({"sweep", test_paths::module_path("Dravel"), "--var", "138", "--from", "0", "--to",
                                           "10000", "--steps", "36", "-o", path("sheet.png")});
  const size_t drawn = out.find("sweep: drawing  [########################################] 36/36");
  const size_t encoded = out.find("sweep: encoding [########################################] 100%");
  EXPECT_NE(drawn, std::string::npos) << "the drawing stage does not reach its end:\n" << out;
  EXPECT_NE(encoded, std::string::npos) << "the encoding stage does not reach its end:\n" << out;
  EXPECT_LT(drawn, encoded);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(sweep: encoding \[#+\.+\] +[1-9][0-9]?%)")))
      << "the encoding stage shows no progress on its way:\n" << out;
}

}  // namespace
