// gauge-bench stopped by SIGINT, SIGTERM or SIGHUP in the middle of its work: it exits with 128 +
// the signal's number and leaves no temporary file, no staging folder, no private copy of a
// module and no gauge host behind; killed outright (SIGKILL), it leaves no host running either.
// Each run copies its module under a name of its own, which the host's command line carries, so
// that the test finds the processes that run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_system.h"
#include "bench/sys/usable_cores.h"

#include "tests/support/process_table.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The processes (zombies aside) whose command line holds `text`.
std::vector<pid_t> processes_mentioning(const std::string& text) {
  std::vector<pid_t> found;
  for (const ProcessEntry& p : process_table())
    if (p.live() && p.mentions(text)) found.push_back(p.pid);
  return found;
}

// Waits for an event, polling; `limit` is a bound on a bench gone wrong, far beyond what a busy
// machine takes, never an assumed speed.
// Those processes, one a line with their state and parent, for a failure's message.
std::string described(const std::string& text) {
  std::string out;
  for (const ProcessEntry& p : process_table()) {
    if (!p.live() || !p.mentions(text)) continue;
    std::string command = p.command_line;
    std::replace(command.begin(), command.end(), '\0', ' ');
    out += "\n  " + std::to_string(p.pid) + " (state " + p.state + ", parent " + std::to_string(p.parent) +
           "): " + command;
  }
  return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class StopSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "stop-signals-XXXXXX").string();
    scratch_ = ::mkdtemp(pattern.data());
    fs::create_directory(scratch_ / "tmp");
    std::random_device random;
    tag_ = "stopsig" + std::to_string(random() % 1000000000);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // The module copied into the scratch folder under this test's own name.
  std::string module_copy(const std::string& from, const std::string& extension) {
    const fs::path to = scratch_ / (tag_ + extension);
    fs::copy_file(from, to);
    return to.string();
  }

  std::unique_ptr<bench::ChildProcess> start_bench(const std::vector<std::string>& args,
                                                   const std::vector<std::string>& settings = {}) {
    std::vector<std::string> environment = bench::current_environment();
    std::vector<std::string> own = settings;
    own.push_back("TMPDIR=" + (scratch_ / "tmp").string());
    for (const std::string& setting : own) {
      const std::string name = setting.substr(0, setting.find('=') + 1);
      std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      environment.push_back(setting);
    }
    return std::make_unique<bench::ChildProcess>(
        bench::ChildProgram{.program = GAUGE_BENCH_PATH, .args = args, .environment = environment, .own_group = false});
  }

  // Sends `signal` once `ready` holds, and checks the bench's end and what it left.
  void stop_and_check(bench::ChildProcess& bench, int signal, const std::function<bool()>& ready,
                      const std::vector<std::string>& left) {
    ASSERT_TRUE(wait_until(ready, std::chrono::seconds(120))) << "the command never reached the point to stop it at";
    bench.signal(signal);
    ASSERT_TRUE(bench.ended_by(Clock::now() + std::chrono::seconds(60))) << "the bench did not end on the signal";
    bench.finish(Clock::now());
    EXPECT_EQ(bench.exit_code(), 128 + signal)
        << "ended by signal " << bench.end_signal() << "; " << bench.error_tail();
    EXPECT_TRUE(wait_until([&] { return processes_mentioning(tag_).empty(); }, std::chrono::seconds(60)))
        << "a process of the command outlived it:" << described(tag_);
    EXPECT_EQ(entries(scratch_), left);
    // Wine's server keeps a folder of its own there while it runs.
    check_tmpdir_clean();
  }

  void check_tmpdir_clean() {
    for (const std::string& name : entries(scratch_ / "tmp"))
      if (name.rfind("wine-", 0) != 0) ADD_FAILURE() << "left in $TMPDIR: " << name;
  }

  // A gauge host (the bench's own command line names the module too).
  bool host_running() const {
    for (const ProcessEntry& p : process_table())
      if (p.live() && p.mentions(tag_) && p.mentions("gauge-host")) return true;
    return false;
  }

  fs::path scratch_;
  std::string tag_;
};

std::string native_misbehaving() { return std::string(NATIVE_TEST_MODULE_DIR) + "/Misbehaving.so"; }
std::string windows_misbehaving() { return std::string(WIN32_BUILD_DIR) + "/test-modules/Misbehaving.dll"; }

TEST_F(StopSignals, PlayStoppedPartWayLeavesNeitherFramesNorItsStagingFolder) {
  const std::string module = module_copy(test_paths::module_dir() + "/Dravel.so", ".so");
  {
    std::ofstream timeline(scratch_ / "timeline.csv");
    timeline << "time,138\n";
    for (int i = 0; i < 20000; ++i) timeline << i / 30.0 << "," << (i * 7) % 10000 << "\n";
  }
  auto bench = start_bench(
      {"play", module, "--timeline", (scratch_ / "timeline.csv").string(), "-o", (scratch_ / "frames").string()});
  const auto staged_frames = [&] {
    for (const auto& e : fs::directory_iterator(scratch_))
      if (e.path().filename().string()[0] == '.' && e.is_directory() && !fs::is_empty(e.path())) return true;
    return false;
  };
  stop_and_check(*bench, SIGINT, staged_frames, {tag_ + ".so", "timeline.csv", "tmp"});
}

TEST_F(StopSignals, ASweepWaitingOnASlowFifoLeavesNoTemporaryFile) {
  const std::string module = module_copy(test_paths::module_dir() + "/Ombrisk.so", ".so");
  const fs::path fifo = scratch_ / "slow.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that opens the FIFO and never reads: the sheet's bytes fill the pipe and the bench waits.
  const bench::FileDescriptor reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  auto bench = start_bench({"sweep", module, "--var", "144", "--from", "0", "--to", "16384", "--steps", "9", "-o",
                            fifo.string(), "--animation", (scratch_ / "sheet.png").string()});
  // Its outputs staged, the bench writes into the FIFO, which it holds open from then on.
  const auto writing = [&] {
    const fs::path fds = "/proc/" + std::to_string(bench->pid()) + "/fd";
    std::error_code error;
    for (const auto& e : fs::directory_iterator(fds, error))
      if (fs::read_symlink(e.path(), error) == fifo) return true;
    return false;
  };
  stop_and_check(*bench, SIGTERM, writing, {"slow.fifo", tag_ + ".so", "tmp"});
}

TEST_F(StopSignals, AHangingNativeHostEndsWithTheBench) {
  const std::string module = module_copy(native_misbehaving(), ".so");
  auto bench = start_bench({"sample", module, "--set", "138=2"});  // the needle's callback spins
  stop_and_check(*bench, SIGHUP, [&] { return host_running(); }, {tag_ + ".so", "tmp"});
}

TEST_F(StopSignals, APeRunStoppedLeavesNoCopyOfTheModuleAndNoHost) {
  const std::string module = module_copy(windows_misbehaving(), ".dll");
  auto bench = start_bench({"sample", module, "--set", "138=2"});
  // The host is up once the copy is there and Wine runs it; then the callback spins.
  const auto spinning = [&] {
    if (!host_running() || fs::is_empty(scratch_ / "tmp")) return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return true;
  };
  stop_and_check(*bench, SIGINT, spinning, {tag_ + ".dll", "tmp"});
}

// A signal the moment a temporary is made, before the bench has listed it (sent by the library
// preloaded into the bench): the bench ends on it all the same and leaves nothing.
TEST_F(StopSignals, ASignalTheMomentATemporaryIsMadeLeavesNothing) {
  const std::string native = module_copy(test_paths::module_dir() + "/Dravel.so", ".so");
  const std::string windows = module_copy(windows_misbehaving(), ".dll");
  std::ofstream(scratch_ / "timeline.csv") << "time,138\n0,100\n1,200\n";
  const std::string timeline = (scratch_ / "timeline.csv").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* made;  // a part of the temporary's name
  } cases[] = {
      {"render's picture", {"render", native, "--set", "138=5", "-o", (scratch_ / "out.png").string()}, ".out.png."},
      {"play's staging folder",
       {"play", native, "--timeline", timeline, "-o", (scratch_ / "frames").string()},
       ".frames."},
      {"play's animation",
       {"play", native, "--timeline", timeline, "--animation", (scratch_ / "a.png").string()},
       ".a.png."},
      {"a PE module's private copy", {"sample", windows, "--set", "138=5"}, "gauge-bench-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bench =
        start_bench(c.args, {"LD_PRELOAD=" + std::string(BENCH_MOMENTS_LIBRARY),
                             "SIGNAL_AT_CREATION=" + std::string(c.made), "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_TRUE(bench->ended_by(Clock::now() + std::chrono::seconds(60)));
    bench->finish(Clock::now());
    EXPECT_EQ(bench->exit_code(), 128 + SIGINT) << bench->error_tail();
    EXPECT_EQ(entries(scratch_), (std::vector<std::string>{tag_ + ".dll", tag_ + ".so", "timeline.csv", "tmp"}));
    check_tmpdir_clean();
  }
}

// Not a signal, but the same leak: a host that fails to start leaves no copy of its module.
TEST_F(StopSignals, APeHostThatFailsToStartLeavesNoCopyOfTheModule) {
  const std::string module = module_copy(windows_misbehaving(), ".dll");
  std::ofstream(scratch_ / "not-a-host.exe") << "not a program\n";
  auto bench = start_bench({"sample", module}, {"GAUGE_HOST_EXE=" + (scratch_ / "not-a-host.exe").string()});
  ASSERT_TRUE(bench->ended_by(Clock::now() + std::chrono::seconds(120)));
  bench->finish(Clock::now());
  EXPECT_EQ(bench->exit_code(), 1) << bench->error_tail();
  check_tmpdir_clean();
}

TEST_F(StopSignals, ABenchKilledOutrightTakesItsHostWithIt) {
  const std::string module = module_copy(native_misbehaving(), ".so");
  auto bench = start_bench({"sample", module, "--set", "138=2"});
  ASSERT_TRUE(wait_until([&] { return host_running(); }, std::chrono::seconds(30)));
  bench->signal(SIGKILL);
  ASSERT_TRUE(bench->ended_by(Clock::now() + std::chrono::seconds(60)));
  EXPECT_TRUE(wait_until([&] { return processes_mentioning(tag_).empty(); }, std::chrono::seconds(60)))
      << "the host outlived the bench:" << described(tag_);
}

// ffmpeg, which writes play's video, is no host, and dies with the bench all the same. The test
// holds its input open as well, as if frames were still on their way, so that it cannot end by
// itself at the end of its input: only the system's kill at the bench's end ends it.
TEST_F(StopSignals, ABenchKilledOutrightTakesFfmpegWithIt) {
  const std::string module = module_copy(test_paths::module_dir() + "/Dravel.so", ".so");
  {
    std::ofstream timeline(scratch_ / "timeline.csv");
    timeline << "time,138\n";
    for (int i = 0; i < 20000; ++i) timeline << i / 30.0 << "," << (i * 7) % 10000 << "\n";
  }
  auto bench = start_bench({"play", module, "--timeline", (scratch_ / "timeline.csv").string(), "--video",
                            (scratch_ / (tag_ + ".webm")).string()});
  const auto started = [&] {
    for (const ProcessEntry& p : process_table())
      if (p.live() && p.parent == bench->pid() && p.program().ends_with("ffmpeg")) return p.pid;
    return pid_t(0);
  };
  ASSERT_TRUE(wait_until([&] { return started() != 0; }, std::chrono::seconds(60))) << "ffmpeg never started";
  const pid_t encoder = started();
  const auto ffmpeg = [&] {
    for (const ProcessEntry& p : process_table())
      if (p.live() && p.pid == encoder && p.program().ends_with("ffmpeg")) return p.pid;
    return pid_t(0);
  };
  const bench::FileDescriptor input(
      ::open(("/proc/" + std::to_string(encoder) + "/fd/0").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(input) << "ffmpeg's input: " << std::strerror(errno);
  bench->signal(SIGKILL);
  ASSERT_TRUE(bench->ended_by(Clock::now() + std::chrono::seconds(60)));
  const bool ended = wait_until([&] { return ffmpeg() == 0; }, std::chrono::seconds(60));
  EXPECT_TRUE(ended) << "ffmpeg outlived the bench";
  if (!ended) ::kill(encoder, SIGKILL);
}

// Nothing of the bench runs after SIGKILL, so nothing of it can clean up: what a killed run
// staged must either vanish with it (the animation and the video, files without a name until
// they are placed) or be recognised and removed by the next run into the same place (the frames'
// staging folder, the video's segments, the PE module's private copy in $TMPDIR). The bench is
// killed (by the library preloaded into it) the moment every output is staged, and, where the
// video is cut into segments, from outside while ffmpeg writes them; into a new frames folder,
// then into the one the last run made.
TEST_F(StopSignals, WhatABenchKilledOutrightLeavesTheNextRunRemoves) {
  const std::string module = module_copy(std::string(WIN32_BUILD_DIR) + "/modules/Dravel.dll", ".dll");
  {
    std::ofstream timeline(scratch_ / "timeline.csv");
    timeline << "time,138\n";
    for (int i = 0; i < 400; ++i) timeline << i / 30.0 << "," << (i * 37) % 10000 << "\n";
  }
  const std::vector<std::string> play{"play",        module,
                                      "--timeline",  (scratch_ / "timeline.csv").string(),
                                      "-o",          (scratch_ / "frames").string(),
                                      "--animation", (scratch_ / "a.png").string(),
                                      "--video",     (scratch_ / "v.webm").string()};
  const auto staged_names = [&] {
    std::vector<std::string> found;
    for (const fs::path& dir : {scratch_, scratch_ / "frames"}) {
      std::error_code error;
      for (const auto& e : fs::directory_iterator(dir, error))
        if (const std::string name = e.path().filename();
            name.find("a.png.") != std::string::npos || name.find("v.webm.") != std::string::npos)
          found.push_back(name);
    }
    return found;
  };
  const auto segments_staged = [&] {
    for (const auto& e : fs::directory_iterator(scratch_))
      if (e.path().filename().string().starts_with(".segments.") && !fs::is_empty(e.path())) return true;
    return false;
  };
  const auto killed = [&](bench::ChildProcess& bench) {
    EXPECT_TRUE(bench.ended_by(Clock::now() + std::chrono::seconds(120)));
    bench.finish(Clock::now());
    EXPECT_EQ(bench.end_signal(), SIGKILL) << "exit status " << bench.exit_code() << "; " << bench.error_tail();
  };
  for (const bool into_existing : {false, true}) {
    SCOPED_TRACE(into_existing ? "into the frames folder the last run made" : "into a new frames folder");
    {
      auto bench = start_bench(play, {"LD_PRELOAD=" + std::string(BENCH_MOMENTS_LIBRARY), "KILL_AT=first-sync",
                                      "ASAN_OPTIONS=verify_asan_link_order=0"});
      killed(*bench);
      EXPECT_EQ(staged_names(), std::vector<std::string>{}) << "a staged file took a name";
    }
    if (!into_existing && bench::usable_cores() > 1) {
      auto bench = start_bench(play);
      ASSERT_TRUE(wait_until(segments_staged, std::chrono::seconds(120))) << "no segment was ever staged";
      bench->signal(SIGKILL);
      killed(*bench);
    }
    auto bench = start_bench(play);
    ASSERT_TRUE(bench->ended_by(Clock::now() + std::chrono::seconds(300)));
    bench->finish(Clock::now());
    ASSERT_EQ(bench->exit_code(), 0) << bench->error_tail();
    std::vector<std::string> outputs{tag_ + ".dll", "a.png", "frames", "timeline.csv", "tmp", "v.webm"};
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(entries(scratch_), outputs);
    std::vector<std::string> frames;
    for (int i = 0; i < 400; ++i)
      frames.push_back("frame_" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + ".png");
    EXPECT_EQ(entries(scratch_ / "frames"), frames);
    check_tmpdir_clean();
  }
}

TEST_F(StopSignals, ServeEndsItsHostsOnASignal) {
  const std::string module = module_copy(test_paths::module_dir() + "/Kestrune.so", ".so");
  auto bench = start_bench({"serve", module, "--port", "0"});
  std::string line;
  ASSERT_EQ(bench->read_line(line, Clock::now() + std::chrono::seconds(60)), bench::ChildProcess::Read::line)
      << bench->error_tail();
  ASSERT_NE(line.find("the live view is at"), std::string::npos) << line;
  ASSERT_TRUE(host_running());
  stop_and_check(*bench, SIGTERM, [] { return true; }, {tag_ + ".so", "tmp"});
}

}  // namespace
