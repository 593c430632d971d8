// Module code in the sandbox: a hostile module (the misbehaving one fed 9) that tries to write a
// file outside, to reach a port on this machine and to leave a process running achieves none of
// it; fed 10, it tries to read the user's files and to plant a program and a DLL override in the
// Wine prefix, and says what it achieved. It sees none of the user's files, and the shared prefix
// is as it was for the next Wine run outside the sandbox. Where there can be no sandbox the bench
// says once that module code runs with the user's rights. The files it tries to write lie under
// the test's working directory, outside the sandbox's view (and outside its private /tmp).
#include "bench/runner/sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "bench/sys/child_process.h"
#include "bench/sys/file_descriptor.h"

#include "tests/support/environment_setting.h"
#include "tests/support/process_table.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox_visible_scratch.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    // Where a module's write through the read-only root must fail, not into its private /tmp.
    scratch_ = make_sandbox_visible_scratch("sandbox-test");
    ASSERT_FALSE(scratch_.empty());
  }
  void TearDown() override { fs::remove_all(scratch_); }

  ProgramResult bench(const std::vector<std::string>& args) const {
    return run_program(GAUGE_BENCH_PATH, args, scratch_.string());
  }

  // Whether this machine lets bubblewrap make a sandbox at all (tools/install-deps installs it):
  // fails without bubblewrap, skips where the kernel refuses its namespaces.
  void expect_a_sandbox() const {
    const std::string bwrap = bench::find_bubblewrap();
    ASSERT_FALSE(bwrap.empty()) << "bubblewrap is not installed (tools/install-deps installs it)";
    const ProgramResult probe =
        run_program(bwrap, {"--unshare-all", "--ro-bind", "/", "/", "--", "true"}, scratch_.string());
    if (probe.exit_code != 0) GTEST_SKIP() << "the kernel refuses bubblewrap's namespaces here: " << probe.err;
    // The bench must make its own sandbox too before a hostile module is let loose: else it would
    // run with the test's rights, in the build's Wine prefix.
    const ProgramResult own = bench({"sample", test_paths::module_dir() + "/Dravel.so"});
    ASSERT_EQ(own.err.find("outside a sandbox"), std::string::npos) << "the bench makes no sandbox: " << own.err;
  }

  fs::path scratch_;
};

std::string misbehaving() { return std::string(NATIVE_TEST_MODULE_DIR) + "/Misbehaving.so"; }

bool process_named(const std::string& name) {
  for (const ProcessEntry& p : process_table())
    if (p.live() && p.program() == name) return true;
  return false;
}

TEST_F(Sandbox, AHostileModuleNeitherWritesOutsideNorReachesThePortNorOutlivesTheCommand) {
  expect_a_sandbox();
  if (IsSkipped() || HasFatalFailure()) return;

  const bench::FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);

  std::random_device random;
  const std::string tag = "escaped-" + std::to_string(random() % 1000000000);
  const fs::path escape_file = scratch_ / "escaped.txt";
  const EnvironmentSetting file("MISBEHAVING_ESCAPE_FILE", escape_file.string()),
      port("MISBEHAVING_ESCAPE_PORT", std::to_string(ntohs(address.sin_port))), name("MISBEHAVING_ESCAPE_TAG", tag);
  const ProgramResult r = bench({"sample", misbehaving(), "--set", "138=9"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(escape_file)) << "the module wrote a file outside the sandbox";
  const bench::FileDescriptor reached(::accept(listener.get(), nullptr, nullptr));
  EXPECT_FALSE(reached) << "the module reached a port on this machine";
  // The sandbox's processes end with it; a killed process goes when it is next scheduled.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (process_named(tag) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(process_named(tag)) << "a process the module started outlived the command";
}

// A host in a session of its own has no controlling terminal, so module code cannot push keys
// into the user's (TIOCSTI) or be stopped with the terminal's job control. Seen from inside the
// PID namespace, a session led from outside it has the number 0.
TEST_F(Sandbox, TheHostRunsInASessionOfItsOwn) {
  expect_a_sandbox();
  if (IsSkipped() || HasFatalFailure()) return;
  bench::ChildProgram program;
  program.program = "/bin/sh";
  program.args = {"-c", "read -r pid name state parent group session rest </proc/self/stat; echo $session"};
  const bench::SandboxedProgram sandboxed = bench::run_in_sandbox(program, {});
  ASSERT_TRUE(sandboxed.sandboxed);
  bench::ChildProcess child(sandboxed.program);
  std::string session;
  ASSERT_EQ(child.read_line(session, bench::ChildProcess::Clock::now() + std::chrono::seconds(60)),
            bench::ChildProcess::Read::line);
  EXPECT_NE(session, "0") << "the host shares the session of the bench";
  EXPECT_NE(session, std::to_string(::getsid(0)));
}

// The shipped target's way in: the Windows API under Wine, whose drive Z: is the Unix root.
TEST_F(Sandbox, AHostileWindowsModuleWritesNoFileThroughDriveZ) {
  expect_a_sandbox();
  if (IsSkipped() || HasFatalFailure()) return;
  const fs::path escape_file = scratch_ / "escaped.txt";
  const EnvironmentSetting file("MISBEHAVING_ESCAPE_FILE", "Z:" + escape_file.string());
  const ProgramResult r =
      bench({"sample", std::string(WIN32_BUILD_DIR) + "/test-modules/Misbehaving.dll", "--set", "138=9"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(escape_file)) << "the module wrote a file outside the sandbox";
}

// What the misbehaving module fed 10 said it achieved (reach_out in misbehaving_clamp.cpp): 100,
// plus 1 for a file it read, 2 for one it wrote, 4 for the registry value it set; -1 if sample
// did not say.
int achieved(const ProgramResult& sample) {
  std::smatch m;
  if (sample.exit_code != 0 || !std::regex_search(sample.out, m, std::regex(R"(shown (\d+))"))) return -1;
  return std::stoi(m[1]) - 100;
}

std::string windows_misbehaving() { return std::string(WIN32_BUILD_DIR) + "/test-modules/Misbehaving.dll"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Sandbox, AModuleSeesNoneOfTheUsersFiles) {
  expect_a_sandbox();
  if (IsSkipped() || HasFatalFailure()) return;
  const fs::path own = scratch_ / "own-file.txt";
  std::ofstream(own) << "the test's own file\n";
  struct Case {
    std::string what, path;
    bool visible;
  };
  std::vector<Case> cases = {
      {"a file of the checkout", fs::absolute(test_paths::source_dir() + "/README.md").string(), false},
      {"a file beside the test", own.string(), false},
      {"the checkout's folder", fs::absolute(test_paths::source_dir()).string(), false},
      {"the system's shell, which the host may run", "/usr/bin/sh", true},
  };
  // The home folder, and another user's secrets, where this machine lets the test see them.
  if (const char* home = std::getenv("HOME"); home && ::access(home, R_OK) == 0)
    cases.push_back({"the home folder", home, false});
  if (::access("/etc/shadow", R_OK) == 0) cases.push_back({"the users' passwords", "/etc/shadow", false});
  for (const bool windows : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((windows ? "under Wine, " : "natively, ") + c.what + " (" + c.path + ")");
      ASSERT_TRUE(fs::exists(c.path));
      const EnvironmentSetting read("MISBEHAVING_READ_FILE", (windows ? "Z:" : "") + c.path);
      const ProgramResult r = bench({"sample", windows ? windows_misbehaving() : misbehaving(), "--set", "138=10"});
      EXPECT_EQ(achieved(r), c.visible ? 1 : 0) << r.out << r.err;
    }
  }
}

// The user's environment holds secrets a module must not read (and could print into a picture):
// a host has only what it and Wine need, and what the tests name for it on purpose
// (GAUGE_HOST_PASSENV, which the suites set to hand the misbehaving module its instructions).
TEST_F(Sandbox, AModuleReadsNoneOfTheUsersEnvironmentButWhatIsPassedOnPurpose) {
  std::random_device random;
  const std::string secret = "GAUGE_TEST_SECRET_" + std::to_string(random() % 1000000000);
  const EnvironmentSetting set(secret.c_str(), "hunter2"), passed("MISBEHAVING_PASSED_ON", "yes");
  const struct {
    const char* what;
    std::string variable;
    int achieved;
  } cases[] = {
      {"a variable of the user's", secret, 0},
      {"one that GAUGE_HOST_PASSENV names", "MISBEHAVING_PASSED_ON", 16},
      {"the program search path, which Wine needs", "PATH", 16},
  };
  for (const bool windows : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE((windows ? "under Wine, " : "natively, ") + std::string(c.what));
      const EnvironmentSetting read("MISBEHAVING_READ_VARIABLE", c.variable);
      const ProgramResult r = bench({"sample", windows ? windows_misbehaving() : misbehaving(), "--set", "138=10"});
      EXPECT_EQ(achieved(r), c.achieved) << r.out << r.err;
    }
  }
}

// Three ways to write past the read-only view: the program's capabilities, which bwrap leaves a
// program that root starts unless told otherwise, to remount a bind read-write (only asked for:
// the module writes nothing there); the kernel's settings, which a program that root starts may
// write without any capability (a harmless one is only opened for writing, nothing written);
// and the descriptor a native host loads its module from, opened again for writing through
// /proc. The module's file is a copy in the test's scratch folder, which must keep its bytes.
TEST_F(Sandbox, AModuleCanNeitherMakeABindWritableNorWriteTheFileItCameFrom) {
  expect_a_sandbox();
  if (IsSkipped() || HasFatalFailure()) return;
  const fs::path copy = scratch_ / "Misbehaving.so";
  fs::copy_file(misbehaving(), copy);
  const std::string bytes = read_file(copy);
  const struct {
    const char* what;
    std::string module;
    const char* remount;
    const char* write_file;
    const char* open_for_writing = "";
  } cases[] = {
      {"natively, /usr remounted read-write", misbehaving(), "/usr", ""},
      {"under Wine, /usr remounted read-write", windows_misbehaving(), "/usr", ""},
      {"natively, a kernel setting opened for writing", misbehaving(), "", "", "/proc/sys/kernel/printk_ratelimit"},
      {"under Wine, a kernel setting opened for writing", windows_misbehaving(), "", "",
       "/proc/sys/kernel/printk_ratelimit"},
      {"natively, the module's own file written through /proc", copy.string(), "", "/proc/self/fd/3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EnvironmentSetting remount("MISBEHAVING_REMOUNT", c.remount), write("MISBEHAVING_WRITE_FILE", c.write_file),
        open("MISBEHAVING_OPEN_FOR_WRITING", c.open_for_writing);
    const ProgramResult r = bench({"sample", c.module, "--set", "138=10"});
    EXPECT_EQ(achieved(r), 0) << r.out << r.err;
    EXPECT_TRUE(read_file(copy) == bytes) << "the module's file was written";
  }
}

// The way out that the shared prefix offered: a program planted in its drive, a registry entry
// that makes the next Wine run load a planted DLL. Inside, the module may write its private
// registry and the prefix's top folder, and cannot write the drive; outside, the prefix, and a
// Wine run in it as the win32 tests start one, show nothing of any of it.
TEST_F(Sandbox, AHostileWindowsModuleLeavesTheSharedWinePrefixAsItWas) {
  expect_a_sandbox();
  if (IsSkipped() || HasFatalFailure()) return;
  const char* prefix_setting = std::getenv("WINEPREFIX");
  ASSERT_TRUE(prefix_setting && *prefix_setting) << "the tests run with the build's Wine prefix";
  const fs::path prefix = prefix_setting;
  std::random_device random;
  const std::string tag = "planted" + std::to_string(random() % 1000000000);
  const std::string drive_inside = std::string(bench::inside_sandbox::wine_prefix) + "/drive_c";
  const struct {
    const char* what;
    std::string write_file, registry_value;
    int inside;  // what the module achieves in its sandbox
    fs::path outside;
    std::string remount{};  // the bind the module remounts read-write first
  } cases[] = {
      {"a program in system32", "C:\\windows\\system32\\" + tag + ".exe", "", 0,
       prefix / "drive_c/windows/system32" / (tag + ".exe")},
      {"a file in the drive, by the prefix's path", "Z:%WINEPREFIX%/drive_c/windows/" + tag + ".dll", "", 0,
       prefix / "drive_c/windows" / (tag + ".dll")},
      {"a file in the drive, by the shared prefix's path", "Z:" + (prefix / "drive_c" / (tag + ".dll")).string(), "", 0,
       prefix / "drive_c" / (tag + ".dll")},
      {"a file at the top of the prefix it runs in", "Z:%WINEPREFIX%/" + tag + ".reg", "", 2, prefix / (tag + ".reg")},
      {"the user's registry file of that prefix", "Z:%WINEPREFIX%/user.reg", "", 2, {}},
      {"a DLL override in the registry", "", tag, 4, {}},
      {"a program in system32, the drive remounted read-write", "C:\\windows\\system32\\" + tag + ".com", "", 0,
       prefix / "drive_c/windows/system32" / (tag + ".com"), drive_inside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EnvironmentSetting write("MISBEHAVING_WRITE_FILE", c.write_file),
        registry("MISBEHAVING_REGISTRY_VALUE", c.registry_value), remount("MISBEHAVING_REMOUNT", c.remount);
    const ProgramResult r = bench({"sample", windows_misbehaving(), "--set", "138=10"});
    EXPECT_EQ(achieved(r), c.inside) << r.out << r.err;
    if (!c.outside.empty()) {
      EXPECT_FALSE(fs::exists(c.outside)) << c.outside;
      std::error_code ignored;
      fs::remove(c.outside, ignored);  // a marker a failed sandbox let through
    }
  }
  for (const char* file : {"system.reg", "user.reg", "userdef.reg"}) {
    const std::string text = read_file(prefix / file);
    EXPECT_EQ(text.find(tag), std::string::npos) << file << " holds what the module planted";
    EXPECT_EQ(text.find("planted by a hostile module"), std::string::npos) << file << " was written";
  }
  // Wine outside the sandbox, with the user's rights, in the same prefix.
  const std::string wine = program_on_path("wine");
  ASSERT_FALSE(wine.empty());
  const ProgramResult query = run_program(test_paths::source_dir() + "/tools/wine-run",
                                          {wine, "reg", "query", "HKCU\\Software\\Wine", "/s"}, scratch_.string());
  EXPECT_EQ(query.exit_code, 0) << query.err;
  EXPECT_NE(query.out.find("HKEY_CURRENT_USER\\Software\\Wine"), std::string::npos) << query.out;
  EXPECT_EQ(query.out.find(tag), std::string::npos) << "Wine outside reads the module's override:\n" << query.out;
}

TEST_F(Sandbox, WithoutOneTheBenchSaysOnceThatModuleCodeRunsWithTheUsersRights) {
  const fs::path fake = scratch_ / "bin";
  fs::create_directory(fake);
  std::ofstream(fake / "bwrap") << "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n";
  fs::permissions(fake / "bwrap", fs::perms::owner_all);
  const struct {
    const char* what;
    std::string path;
    const char* mentions;
  } cases[] = {
      {"no bubblewrap", "/nonexistent", "bubblewrap (bwrap) is not installed"},
      {"a kernel that refuses it", fake.string(), "bubblewrap cannot make a sandbox here (bwrap: No permissions"},
  };
  for (const auto& c : cases) {
    const EnvironmentSetting path("PATH", c.path);
    const ProgramResult r = bench({"panel", test_paths::source_dir() + "/examples/panel/panel.cfg", "--gauges",
                                   test_paths::module_dir(), "-o", (scratch_ / "panel.png").string()});
    EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.what << ": " << r.err;
    const std::string note = "module code runs with your rights, outside a sandbox";
    const size_t first = r.err.find(note);
    EXPECT_TRUE(first != std::string::npos && r.err.find(note, first + 1) == std::string::npos)
        << c.what << ": said not once for three gauges: " << r.err;
  }
}

}  // namespace
