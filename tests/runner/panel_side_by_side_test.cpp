// A panel's gauge hosts step side by side, as gauge-bench's own system calls show it: every host
// is sent its step before the bench reads any step's reply, so that the hosts step at once rather
// than one after another. (That they also start at once is the work crew's, tested with it: the
// order of starts on several threads is the scheduler's.) Traced with strace on the native twins:
// the order is the bench's own, whatever the module, and Wine under the tracer would only add its
// own calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class PanelSideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "panel-side-by-side-XXXXXX").string();
    scratch = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(scratch); }
  std::string path(const std::string& name) const { return (scratch / name).string(); }
  fs::path scratch;
};

// The bench's part of a trace: the starts of its hosts' processes, its writes of step requests
// and its reads of their replies, in the order they happened.
struct Event {
  enum Kind { host_started, step_sent, step_reply_read } kind;
};

std::vector<Event::Kind> events_of(const std::string& trace) {
  std::vector<Event::Kind> events;
  std::set<std::string> hosts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::string who = line.substr(0, line.find(' '));
    if (line.find(" execve(") != std::string::npos && line.find("/gauge-host\"") != std::string::npos &&
        line.find("/bwrap\", [") == std::string::npos) {
      if (hosts.insert(who).second) events.push_back(Event::host_started);
    } else if (line.find(" write(") != std::string::npos && line.find("step\\n") != std::string::npos) {
      events.push_back(Event::step_sent);
    } else if (line.find(" read(") != std::string::npos && line.find("done\\n") != std::string::npos) {
      events.push_back(Event::step_reply_read);
    }
  }
  return events;
}

TEST_F(PanelSideBySide, EveryHostIsSentItsStepBeforeTheBenchWaitsForOne) {
  const std::string strace = program_on_path("strace");
  ASSERT_FALSE(strace.empty()) << "strace is not installed (tools/install-deps installs it)";
  std::ofstream(path("four.cfg")) << "[Window00]\nsize_mm=1300,420\n"
                                     "gauge00=Dravel!SDK.FUEL, 0,0, 300\n"
                                     "gauge01=Kestrune!v62_Kestrune, 320,0, 300\n"
                                     "gauge02=Ombrisk!KMV PT67R ITT 1, 640,0, 300\n"
                                     "gauge03=Dravel!SDK.FUEL, 960,0, 300\n";
  for (const char* module : {"Dravel", "Kestrune", "Ombrisk"})
    fs::copy_file(test_paths::module_dir() + "/" + module + ".so", scratch / (std::string(module) + ".so"));
  const ProgramResult r = run_program(strace,
                                      {"-f", "-qq", "-s", "65536", "-e", "trace=execve,read,write", "-e", "signal=none",
                                       "-o", path("trace"), GAUGE_BENCH_PATH, "panel", path("four.cfg"), "--gauges",
                                       scratch.string(), "--set", "138=4000", "-o", path("four.png")},
                                      scratch.string());
  if (r.exit_code != 0 && r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Event::Kind> events = events_of(read_whole(path("trace")));
  const auto count = [&](Event::Kind kind, auto first, auto last) { return std::count(first, last, kind); };
  EXPECT_EQ(count(Event::host_started, events.begin(), events.end()), 4) << "one host per gauge line";
  const auto first_reply = std::find(events.begin(), events.end(), Event::step_reply_read);
  EXPECT_EQ(count(Event::step_sent, events.begin(), events.end()), 4) << "one step per gauge";
  EXPECT_EQ(count(Event::step_sent, events.begin(), first_reply), 4)
      << "a host was sent its step only after the bench read another's reply";
}

}  // namespace
