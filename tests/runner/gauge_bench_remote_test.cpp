// gauge-bench as a program on the shipped PE modules and on misbehaving ones: the picture of a
// .dll is the picture of its .so, byte for byte; module code that crashes, hangs or calls a slot
// the bench does not provide ends the command with one line on stderr and exit status 1; one
// command starts one gauge host, however many frames it draws.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"

#include "tests/support/environment_setting.h"
#include "tests/support/process_table.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class GaugeBenchRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bench-remote-XXXXXX").string();
    scratch = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(scratch); }

  ProgramResult bench(const std::vector<std::string>& args) const {
    return run_program(GAUGE_BENCH_PATH, args, scratch);
  }
  std::string path(const std::string& name) const { return (scratch / name).string(); }

  fs::path scratch;
};

// The command run under strace in a process group of its own, which is gone when this returns:
// should strace end first (it detaches a tracee it loses, which then runs on), nothing it
// started is left writing into the scratch folder.
ProgramResult run_traced(const std::string& strace, const std::vector<std::string>& args, const fs::path& scratch) {
  const std::string out_path = (scratch / ".trace-out").string(), err_path = (scratch / ".trace-err").string();
  const auto create = [](const std::string& path) {
    return bench::FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  };
  const bench::FileDescriptor out = create(out_path), err = create(err_path);
  ProgramResult r;
  pid_t group = 0;
  {
    bench::ChildProcess child({.program = strace,
                               .args = args,
                               .environment = bench::current_environment(),
                               .output_fd = out.get(),
                               .error_fd = err.get(),
                               .own_group = true});
    group = child.pid();
    child.finish(std::chrono::steady_clock::now() + program_time_limit);
    r.exit_code = child.exit_code();
    r.signal = child.end_signal();
    ::kill(-group, SIGKILL);
  }
  // Killed processes end when they are next scheduled, however busy the machine.
  for (bool running = true; running;) {
    running = false;
    for (const ProcessEntry& p : process_table()) running |= p.group == group && p.live();
    if (running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.out = read_whole(out_path);
  r.err = read_whole(err_path);
  return r;
}

std::string win32_module(const std::string& file) { return std::string(WIN32_BUILD_DIR) + "/modules/" + file; }
std::string native_module(const std::string& name) { return test_paths::module_dir() + "/" + name + ".so"; }

// The processes that an execve trace (strace -f -e trace=execve) shows running a gauge host:
// the native gauge-host as the program, or gauge-host.exe as Wine's argument. Wine re-executes
// itself (wine, its preloader) within one process, so processes are counted, not calls; the
// sandbox (bwrap), which names the host among its own arguments, is not one.
size_t host_processes(const std::string& trace) {
  std::istringstream lines(trace);
  std::set<std::string> processes;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" execve(") == std::string::npos || line.find("/bwrap\", [") != std::string::npos) continue;
    if (line.find("/gauge-host\"") != std::string::npos || line.find("/gauge-host.exe\"") != std::string::npos)
      processes.insert(line.substr(0, line.find(' ')));
  }
  return processes.size();
}

TEST_F(GaugeBenchRemote, ThePictureOfTheShippedFileIsThePictureOfItsNativeTwin) {
  const struct {
    std::string shipped, native;
    std::vector<std::string> settings;
  } cases[] = {
      {"Dravel.dll", "Dravel", {"--set", "138=2500"}},
      {"Kestrune.dll",
       "Kestrune",
       {"--set", "61=87.9", "--set", "73=-1234", "--set", "78=10", "--set", "80=30", "--set", "83=271.5"}},
      {"Ombrisk.gau", "Ombrisk", {"--set", "144=8000", "--named", "itt2_on=1", "--night"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> dll{"render", win32_module(c.shipped), "-o", path("dll.png")};
    std::vector<std::string> so{"render", native_module(c.native), "-o", path("so.png")};
    dll.insert(dll.end(), c.settings.begin(), c.settings.end());
    so.insert(so.end(), c.settings.begin(), c.settings.end());
    const ProgramResult a = bench(dll), b = bench(so);
    ASSERT_EQ(a.exit_code, 0) << c.shipped << ": " << a.err;
    ASSERT_EQ(b.exit_code, 0) << c.native << ": " << b.err;
    const std::string dll_png = read_whole(path("dll.png")), so_png = read_whole(path("so.png"));
    EXPECT_FALSE(dll_png.empty());
    EXPECT_TRUE(dll_png == so_png) << c.shipped << " and " << c.native << ".so draw different pictures";
  }
}

TEST_F(GaugeBenchRemote, MisbehavingModuleCodeEndsTheCommandWithOneLine) {
  const std::string native = std::string(NATIVE_TEST_MODULE_DIR) + "/Misbehaving.so";
  const std::string windows = std::string(WIN32_BUILD_DIR) + "/test-modules/Misbehaving.dll";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  } cases[] = {
      {{"sample", native, "--set", "138=1"}, {"SIGSEGV", "value callback of element static/needle[0]"}},
      {{"render", windows, "--set", "138=1", "-o", path("out.png")}, {"access violation", "value callback"}},
      {{"sample", windows, "--set", "138=2"}, {"hung", "more than 5000 ms", "value callback"}},
      {{"sample", native, "--set", "138=3"}, {"services slot 30"}},
      {{"sweep", windows, "--var", "138", "--from", "3", "--to", "5", "--steps", "3", "-o", path("out.png")},
       {"services slot 30"}},
  };
  for (const auto& c : cases) {
    std::string what = "gauge-bench";
    for (const std::string& a : c.args) what += " " + a;
    const ProgramResult r = bench(c.args);
    EXPECT_EQ(r.exit_code, 1) << what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
    for (const std::string& m : c.mentions) EXPECT_NE(r.err.find(m), std::string::npos) << what << ": " << r.err;
    EXPECT_FALSE(fs::exists(path("out.png"))) << what;
  }
}

// Every command ends its gauge in the host (gauge_kill, module_deinit) before it writes anything:
// a module that faults or hangs there fails the command like any other fault, and leaves no output.
TEST_F(GaugeBenchRemote, AFaultInTheGaugesTeardownFailsTheCommand) {
  const std::string native = std::string(NATIVE_TEST_MODULE_DIR) + "/Misbehaving.so";
  const std::string windows = std::string(WIN32_BUILD_DIR) + "/test-modules/Misbehaving.dll";
  std::ofstream(path("timeline.csv")) << "time,138\n0,5\n0.5,6\n";
  std::ofstream(path("panel.cfg")) << "[Window00]\nsize_mm=320,320\ngauge00=Misbehaving!SDK.FUEL, 0,0\n";
  // Hosts that end side by side, into a folder of pictures (-o DIR/).
  std::ofstream(path("two.cfg")) << "[Window00]\nsize_mm=640,320\ngauge00=Misbehaving!SDK.FUEL, 0,0\n"
                                    "gauge01=Misbehaving!SDK.FUEL, 320,0\n";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  } cases[] = {
      {{"render", native, "--set", "138=6", "-o", path("out.png")}, {"crashed its host: SIGSEGV", "in gauge_kill"}},
      {{"sample", native, "--set", "138=7"}, {"hung", "in gauge_kill"}},
      {{"render", windows, "--set", "138=6", "-o", path("out.png")}, {"access violation", "in gauge_kill"}},
      {{"sweep", native, "--var", "138", "--from", "5", "--to", "6", "--steps", "2", "-o", path("out.png")},
       {"crashed its host", "in gauge_kill"}},
      {{"play", native, "--timeline", path("timeline.csv"), "-o", path("out.png")},
       {"crashed its host", "in gauge_kill"}},
      {{"panel", path("panel.cfg"), "--gauges", NATIVE_TEST_MODULE_DIR, "--set", "138=6", "-o", path("out.png")},
       {"crashed its host", "in gauge_kill"}},
      {{"panel", path("two.cfg"), "--gauges", NATIVE_TEST_MODULE_DIR, "--set", "138=6", "-o", path("out.png") + "/"},
       {"crashed its host", "in gauge_kill"}},
  };
  for (const auto& c : cases) {
    std::string what = "gauge-bench";
    for (const std::string& a : c.args) what += " " + a;
    const ProgramResult r = bench(c.args);
    EXPECT_EQ(r.exit_code, 1) << what << ": " << r.err;
    for (const std::string& m : c.mentions) EXPECT_NE(r.err.find(m), std::string::npos) << what << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << what << ": " << r.out;
    EXPECT_FALSE(fs::exists(path("out.png"))) << what;
  }
}

// The module's own start-up code tells which program loaded it: only ever the gauge host. It
// writes into a FIFO, which the sandbox would not show it: the commands run without one (no
// bubblewrap on their PATH), as on a machine that has none.
TEST_F(GaugeBenchRemote, ModuleCodeRunsOnlyInTheGaugeHost) {
  const std::string module = std::string(NATIVE_TEST_MODULE_DIR) + "/Misbehaving.so";
  const fs::path folder = scratch / "loaded-by-folder";
  fs::create_directory(folder);
  const std::string marker = (folder / "loaded-by").string();
  ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
  const bench::FileDescriptor reader(::open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  ::setenv("MISBEHAVING_MARKER", marker.c_str(), 1);
  const EnvironmentSetting no_sandbox("PATH", folder.string());
  const ProgramResult info = bench({"info", module});
  const auto drain = [&] {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  };
  const bool marked_by_info = !drain().empty();
  const ProgramResult sample = bench({"sample", module, "--set", "138=5"});
  const ProgramResult render = bench({"render", module, "--set", "138=5", "-o", path("out.png")});
  ::unsetenv("MISBEHAVING_MARKER");
  EXPECT_NE(sample.err.find("outside a sandbox"), std::string::npos) << sample.err;
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_FALSE(marked_by_info) << "info ran the module's code";
  EXPECT_EQ(sample.exit_code, 0) << sample.err;
  EXPECT_EQ(render.exit_code, 0) << render.err;
  const std::string loaded = drain();
  std::istringstream lines(loaded);
  int loads = 0;
  for (std::string line; std::getline(lines, line); ++loads)
    EXPECT_EQ(fs::path(line).filename(), "gauge-host") << "the module ran in " << line;
  EXPECT_EQ(loads, 2) << "sample and render each load the module once, in the gauge host";
}

// Every process a command starts is traced, so a host started per frame (or a second one at any
// time) shows however it is started. The shipped files are the subject; the native twin shows
// that the count sees the native host too. A panel starts one host per gauge line, once.
TEST_F(GaugeBenchRemote, OneCommandStartsOneGaugeHostWhateverItsFrames) {
  const std::string strace = program_on_path("strace");
  ASSERT_FALSE(strace.empty()) << "strace is not installed (tools/install-deps installs it)";
  // LeakSanitizer cannot work under ptrace: a sanitized bench leaves leak checks to the other tests.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check =
      std::string("ASAN_OPTIONS=") + (asan_options ? asan_options + std::string(":") : "") + "detect_leaks=0";
  const std::vector<std::string> tracing{"-f",           "-qq", "--seccomp-bpf", "-s", "4096",        "-e",
                                         "trace=execve", "-e",  "signal=none",   "-E", no_leak_check, "-o",
                                         path("trace")};
  const ProgramResult probe = run_program(
      strace,
      [&] {
        auto args = tracing;
        args.push_back("/bin/true");
        return args;
      }(),
      scratch.string());
  if (probe.exit_code != 0) GTEST_SKIP() << "strace cannot trace here (is ptrace allowed?): " << probe.err;

  std::ofstream(path("timeline.csv")) << [] {
    std::string rows = "time,138\n";
    for (int i = 0; i < 1000; ++i) rows += std::to_string(i / 30.0) + "," + std::to_string(i * 10) + "\n";
    return rows;
  }();
  std::ofstream(path("twin.cfg")) << "[Window00]\nsize_mm=630,310\ngauge00=Dravel!SDK.FUEL, 0,0\n"
                                     "gauge01=Dravel!SDK.FUEL, 315,0\ngauge02=Ombrisk!KMV PT67R ITT 1, 0,0, 60\n";
  const struct {
    std::string what;
    std::vector<std::string> args;
    size_t hosts = 1;
  } cases[] = {
      {"play of 1,000 rows of Dravel.dll",
       {"play", win32_module("Dravel.dll"), "--timeline", path("timeline.csv"), "-o", path("frames")}},
      {"sweep of 100 steps of Ombrisk.gau",
       {"sweep", win32_module("Ombrisk.gau"), "--var", "144", "--from", "0", "--to", "16384", "--steps", "100", "-o",
        path("sweep.png")}},
      {"render of Kestrune.dll", {"render", win32_module("Kestrune.dll"), "--set", "83=45", "-o", path("render.png")}},
      {"sweep of 100 steps of Dravel.so",
       {"sweep", native_module("Dravel"), "--var", "138", "--from", "0", "--to", "12000", "--steps", "100", "-o",
        path("sweep.png")}},
      {"play of 1,000 rows of a panel with Dravel.dll twice and Ombrisk.gau",
       {"play", "--panel", path("twin.cfg"), "--gauges", std::string(WIN32_BUILD_DIR) + "/modules", "--timeline",
        path("timeline.csv"), "-o", path("frames")},
       3},
  };
  for (const auto& c : cases) {
    fs::remove_all(path("frames"));
    fs::create_directory(path("frames"));
    std::vector<std::string> args = tracing;
    args.push_back(GAUGE_BENCH_PATH);
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = run_traced(strace, args, scratch);
    // strace has races of its own with a tracee that ends while it stops it (ptrace(PTRACE_LISTEN)
    // fails with EIO, more often on a busy machine), which no waiting here can prevent: then the
    // command runs once more, and the log says so.
    if (r.exit_code != 0 && r.err.find("ptrace(PTRACE_") != std::string::npos) {
      std::cout << "[ RETRY    ] " << c.what << ": strace lost a tracee (" << r.err.substr(0, r.err.find('\n'))
                << "); running the command once more" << std::endl;
      fs::remove_all(path("frames"));
      fs::create_directory(path("frames"));
      r = run_traced(strace, args, scratch);
    }
    ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(host_processes(read_whole(path("trace"))), c.hosts)
        << c.what << " started its gauge hosts more than once, or never";
    if (c.args[0] == "play") {
      EXPECT_EQ(std::distance(fs::directory_iterator(path("frames")), fs::directory_iterator()), 1000) << c.what;
    }
  }
}

TEST_F(GaugeBenchRemote, HelpSaysWhichCommandsRunModuleCode) {
  const ProgramResult all = bench({"--help"});
  EXPECT_NE(all.out.find("info, bitmaps and reskin read the module file alone and run none of its code"),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("GAUGE_HOST_EXE"), std::string::npos) << all.out;
  for (const char* command : {"sample", "render", "sweep", "play", "panel"}) {
    const ProgramResult r = bench({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command;
    EXPECT_NE(r.out.find("code in a gauge host process of its own"), std::string::npos) << command << ": " << r.out;
  }
}

}  // namespace
