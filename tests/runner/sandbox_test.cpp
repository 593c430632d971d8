// Module code in the sandbox: a hostile module (the misbehaving one fed 9) that tries to write a
// file outside, to reach a port on this machine and to leave a process running achieves none of
// it; where there can be no sandbox the bench says once that module code runs with the user's
// rights. The file it tries to write lies under the test's working directory, which the sandbox
// shows read-only (unlike the scratch folder under /tmp, which its private /tmp hides).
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
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
  ASSERT_TRUE(bench::run_in_sandbox(program, {}));
  bench::ChildProcess child(program);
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
