// The bench's gauge host, natively and under Wine: what it reports is what the gauge does in the
// bench's own process, bit for bit; module code that crashes, hangs, ends the process or calls a
// services slot the bench does not provide ends the request with a one-line error naming it; the
// host's process group is gone afterwards; the file loaded is the file opened.
#include "bench/runner/remote_gauge.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/host/gauge_session.h"
#include "bench/sys/bench_error.h"

#include "tests/support/double_bits.h"
#include "tests/support/environment_setting.h"
#include "tests/support/process_table.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// Takes the bare module name and adds the extension itself, whereas win32_module takes the whole
// file name, as in "Dravel.dll".
std::string native_module(const std::string& name) { return test_paths::module_dir() + "/" + name + ".so"; }
std::string win32_module(const std::string& file) { return std::string(WIN32_BUILD_DIR) + "/modules/" + file; }

// No process of the group is left running. Killed processes that nobody has reaped yet (their
// parent may be a PID 1 that does not reap) are ended, and so are not counted.
bool process_group_gone(pid_t group) {
  // One live member is enough to answer false. A group with no entry in the table counts as gone,
  // so the caller must pass the right id for a true answer to mean anything.
  for (const ProcessEntry& p : process_table())
    if (p.group == group && p.live()) return false;
  return true;
}

// A fresh temporary folder that lives as long as the object. The destructor removes it with its
// contents, so a test that throws or stops at a fatal assertion still leaves nothing behind. Each
// object owns its folder: a copy would remove the same one.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "runner-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer. The path it
    // returns points into that buffer and is copied into path_ before the string dies.
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One run of a module: the values of its numbered variables and of its named cells, given alike to
// the session in this process and to the host.
struct SettingsCase {
  std::string module;
  VariableValues variables;
  std::vector<std::pair<std::string, int32_t>> named;
};

// The shipped native modules run in the host report what they report run in this process.
TEST(RemoteGauge, ReportsWhatTheGaugeDoesInTheBenchItself) {
  // A quiet NaN with 0xBEEF in its low bits. A reply path that turned numbers into ordinary text
  // and back could keep it a NaN and still lose those bits.
  const double nan_with_payload = double_from_bits(0x7FF800000000BEEFull);
  const std::vector<SettingsCase> cases = {
      {"Dravel", {{138, 2500.0}}, {}},
      {"Dravel", {{138, nan_with_payload}}, {}},
      {"Dravel", {{138, -infinity}}, {}},
      {"Kestrune", {{61, 87.9}, {73, -12345.6}, {78, 10.0}, {80, -30.0}, {83, 271.5}}, {}},
      {"Kestrune", {{61, quiet_nan}, {73, 1e12}}, {}},
      {"Ombrisk", {{144, 8000.0}}, {{"itt2_on", 1}}},
      {"Ombrisk", {{144, 16384.0}}, {{"itt2_on", 0}}},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.module);
    const std::string path = native_module(c.module);
    // The session in this process supplies the expected results. Both sides get the same settings
    // before their step and are stepped exactly once, so that they are compared in the same state.
    GaugeSession local(path);
    local.variables = c.variables;
    for (const auto& [name, value] : c.named) local.host().set_named(name, value);
    const SampledValues& expected = local.step();

    // Declared before the host that is started from it, so it is destroyed after it.
    OpenedModule opened(path);
    RemoteGauge remote(opened);
    remote.set_variables(c.variables);
    for (const auto& [name, value] : c.named) remote.set_named(name, value);
    const RemoteFrame& frame = remote.step();

    EXPECT_EQ(remote.gauge_name(), local.gauge_name());
    ASSERT_EQ(remote.elements().size(), local.elements().size());
    // Counts, over the elements' variables, those the local step sampled. The lookup goes by
    // variable, so one that two elements share counts twice, as the host reports values per
    // element.
    size_t expected_values = 0;
    for (size_t i = 0; i < local.elements().size(); ++i) {
      const ElementNode& node = local.elements()[i];
      EXPECT_EQ(remote.elements()[i].path, node.path);
      EXPECT_EQ(frame.image_flags[i], node.element->image_flags) << node.path;
      const auto variables = element_variables(node.element);
      for (size_t j = 0; j < variables.size(); ++j)
        if (expected.by_variable.count(variables[j].variable)) ++expected_values;
    }
    // The loop below checks only what the host sent, and would pass on an empty list. The count is
    // what catches a value left out.
    ASSERT_EQ(frame.values.size(), expected_values);
    for (const RemoteValue& v : frame.values) {
      // The host names a value by two indexes, of the element and of the variable within it, which
      // are resolved here against the local tree. A value the local step never sampled makes at()
      // throw.
      const ElementNode& node = local.elements()[v.element];
      const SampledVariable& want = expected.by_variable.at(element_variables(node.element)[v.variable].variable);
      // Compared as bits because a NaN is unequal even to itself, and because 0.0 == -0.0 would
      // hide a lost sign.
      EXPECT_EQ(bits_of(v.value.sampled), bits_of(want.sampled)) << node.path << " variable " << v.variable;
      EXPECT_EQ(bits_of(v.value.shown), bits_of(want.shown))
          << node.path << " variable " << v.variable << ": host " << describe_double(v.value.shown) << ", in process "
          << describe_double(want.shown);
    }
    for (size_t i = 0; i < local.elements().size(); ++i) {
      // The kind must be checked before the cast below, which is valid only for string elements.
      if (local.elements()[i].element->kind != element_string) continue;
      const auto* s = reinterpret_cast<const StringElement*>(local.elements()[i].element);
      // strnlen stops at text_length, so a buffer filled to the end without a terminator is not
      // read past.
      EXPECT_EQ(frame.texts.at(i), std::string(s->text_buffer, strnlen(s->text_buffer, s->text_length)));
    }
    for (const std::string& cell : local.host().named_cells())
      EXPECT_EQ(frame.named_cells.at(cell), local.host().named_value(cell).value());
    // The host's process id serves as the group id in the check that follows, so the host must
    // lead a process group of its own.
    remote.kill();
    EXPECT_TRUE(process_group_gone(remote.host_process()));
  }
}

// Every message part must occur in the error, in whatever order.
struct MisbehaviourCase {
  std::string module;  // the misbehaving module's file
  double value;        // what it is fed, which says how it misbehaves
  std::vector<std::string> message_parts;
};

TEST(RemoteGauge, EndsTheRequestWithAMessageWhenModuleCodeMisbehaves) {
  const std::string native = std::string(NATIVE_TEST_MODULE_DIR) + "/Misbehaving.so";
  const std::string windows = std::string(WIN32_BUILD_DIR) + "/test-modules/Misbehaving.dll";
  const std::string needle = "value callback of element static/needle[0] (variable)";
  // Value 4 has no Windows row because the module compiles that branch only for native builds; it
  // also names no callback, since the process simply exits. Values 3 and 8 call the same slot,
  // without and with arguments, and must read the same.
  const std::vector<MisbehaviourCase> cases = {
      {native, 1.0, {"Misbehaving.so: the module crashed its host: SIGSEGV", needle}},
      {native, 2.0, {"Misbehaving.so: the module hung: module code ran for more than 1000 ms in", needle}},
      {native, 3.0, {"Misbehaving.so: the module called services slot 30, which no gauge uses", needle}},
      {native, 8.0, {"Misbehaving.so: the module called services slot 30, which no gauge uses", needle}},
      {native, 4.0, {"Misbehaving.so: the gauge host ended (exit status 3) during a step"}},
      {windows, 1.0, {"Misbehaving.dll: the module crashed its host: access violation (exception 0xC0000005)", needle}},
      {windows, 2.0, {"Misbehaving.dll: the module hung: module code ran for more than 1000 ms in", needle}},
      {windows, 3.0, {"Misbehaving.dll: the module called services slot 30, which no gauge uses", needle}},
      {windows, 8.0, {"Misbehaving.dll: the module called services slot 30, which no gauge uses", needle}},
  };
  for (const MisbehaviourCase& c : cases) {
    SCOPED_TRACE(c.module + " fed " + std::to_string(c.value));
    OpenedModule opened(c.module);
    RemoteOptions options;
    // The "more than 1000 ms" in the expected messages is this value: change them together.
    options.request_timeout = std::chrono::milliseconds(1000);
    RemoteGauge remote(opened, options);
    // 5 matches no branch of the misbehaving callback. This step succeeding shows that the host
    // started properly and that the failure afterwards comes from the value fed next.
    remote.set_variables({{138, 5.0}});
    remote.step();  // behaves for any other value
    remote.set_variables({{138, c.value}});
    const auto started = std::chrono::steady_clock::now();
    try {
      remote.step();
      ADD_FAILURE() << "the step succeeded";
    } catch (const BenchError& e) {
      const std::string message = e.what();
      for (const std::string& part : c.message_parts) EXPECT_NE(message.find(part), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // Far looser than the one-second limit, to leave time for ending the host, yet it fails if the
    // bench waits long on a module that spins.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Nothing has called kill() and the remote gauge is still in scope, so the failed step itself
    // must have ended the group.
    const pid_t group = remote.host_process();
    EXPECT_TRUE(process_group_gone(group)) << "the host's group lives on";
  }
}

// A stand-in for the gauge host that says what its environment tells it to: FAKE_HELLO at the
// start, FAKE_STEP after each step request, or a flood of output without a line end.
constexpr const char* fake_host_script = R"(#!/bin/sh
[ -n "$FAKE_SLEEP" ] && sleep "$FAKE_SLEEP"
printf '%b' "$FAKE_HELLO"
while read -r request; do
  case "$request" in
    step) if [ -n "$FAKE_FLOOD" ]; then head -c 10000000 /dev/zero | tr '\0' x; else printf '%b' "$FAKE_STEP"; fi ;;
  esac
done
)";

// Runs the script above as the host and feeds it one malformed reply per case. Cases with a bad
// hello fail while RemoteGauge is constructed, the others in step(), so both calls stand in the
// same try block.
TEST(RemoteGauge, AHostReplyThatIsNotExactlyTheProtocolEndsTheHost) {
  ScratchDir dir;
  const fs::path script = dir.path() / "fake-host";
  std::ofstream(script) << fake_host_script;
  // A newly written file is not executable. The stream above is a temporary, closed at the end of
  // its statement, so the script is complete before it is run.
  fs::permissions(script, fs::perms::owner_all);
  const EnvironmentSetting host("GAUGE_HOST", script.c_str());
  // The doubled backslashes leave a literal \n in the environment variable, which the script's
  // printf '%b' turns into a line end.
  const std::string hello = "gauge 41\\nelement 0 1 2f\\nready\\n";
  const struct {
    const char* what;
    std::string hello, step;
    bool flood;
    const char* mentions;
  } cases[] = {
      {"an element out of order", "gauge 41\\nelement 3 1 2f\\nready\\n", "", false,
       "during the start (\"element 3 1 2f\")"},
      {"a name that is not hex", "gauge zz\\nready\\n", "", false, "during the start (\"gauge zz\")"},
      {"a word the protocol lacks", "gauge 41\\nbanner hello\\nready\\n", "", false, "(\"banner hello\")"},
      {"flags that are not hex", hello, "flags 0 zz\\ndone\\n", false, "during a step (\"flags 0 zz\")"},
      {"flags of nine digits", hello, "flags 0 0000000f1\\ndone\\n", false, "(\"flags 0 0000000f1\")"},
      {"a cell's value that is no number", hello, "cell 6974 12x\\ndone\\n", false, "(\"cell 6974 12x\")"},
      {"a value short of a word", hello, "value 0 0 3ff0000000000000\\ndone\\n", false,
       "(\"value 0 0 3ff0000000000000\")"},
      {"an empty line", hello, "\\ndone\\n", false, "during a step (\"\")"},
      {"output without a line end", hello, "", true, "a line of more than 65536 bytes during a step"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the host is started, since a process takes its environment at its start.
    const EnvironmentSetting hello_text("FAKE_HELLO", c.hello.c_str()), step_text("FAKE_STEP", c.step.c_str()),
        flood("FAKE_FLOOD", c.flood ? "1" : "");
    OpenedModule opened(native_module("Dravel"));
    try {
      RemoteGauge remote(opened);
      remote.step();
      ADD_FAILURE() << "the reply was taken";
    } catch (const BenchError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
      // The flood case sends 10,000,000 bytes without a line end. The bound shows that the error
      // does not quote such a line back.
      EXPECT_LT(message.size(), 400u) << message;
    }
  }
}

TEST(RemoteGauge, AStartThatTimesOutSaysTheTimeItWasGiven) {
  ScratchDir dir;
  const fs::path script = dir.path() / "fake-host";
  std::ofstream(script) << fake_host_script;
  fs::permissions(script, fs::perms::owner_all);
  // The script sleeps 30 seconds before it says anything, far beyond the time allowed below.
  const EnvironmentSetting host("GAUGE_HOST", script.c_str()), sleep("FAKE_SLEEP", "30");
  OpenedModule opened(native_module("Dravel"));
  RemoteOptions options;
  // The start is given both limits together, 1000 + 500 = 1500 ms, and the message must state that
  // sum rather than either part.
  options.native_start_timeout = std::chrono::milliseconds(1000);
  options.request_timeout = std::chrono::milliseconds(500);
  try {
    RemoteGauge remote(opened, options);
    ADD_FAILURE() << "started";
  } catch (const BenchError& e) {
    EXPECT_NE(std::string(e.what()).find("did not answer the start within 1500 ms"), std::string::npos) << e.what();
  }
}

TEST(RemoteGauge, LoadsTheFileItOpenedNotWhatThePathNamesLater) {
  ScratchDir dir;
  const fs::path path = dir.path() / "gauge.so";
  fs::copy_file(native_module("Dravel"), path);
  OpenedModule opened(path.string());
  fs::copy_file(native_module("Kestrune"), dir.path() / "other.so");
  // The rename points the path at another file and leaves the opened one intact. Writing over the
  // path instead would change the very file that is open, and the test would prove nothing.
  fs::rename(dir.path() / "other.so", path);
  RemoteGauge remote(opened);
  EXPECT_EQ(remote.gauge_name(), "SDK.FUEL");
}

TEST(RemoteGauge, ABareFileNameIsTheFileInTheCurrentFolderNotOneOnTheLibraryPath) {
  ScratchDir dir;
  // Ombrisk's module under Dravel's file name, while the real Dravel.so lies on the library path:
  // the gauge name then tells which file was loaded. The loader searches that path for names
  // without a slash.
  fs::copy_file(native_module("Ombrisk"), dir.path() / "Dravel.so");
  // The current folder belongs to the whole process, so it is put back on the normal path and on a
  // throw alike, or later tests would run in a removed folder.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const EnvironmentSetting library_path("LD_LIBRARY_PATH", test_paths::module_dir().c_str());
  std::string name;
  try {
    OpenedModule opened("Dravel.so");
    // The temporary gauge ends with this statement, after its name has been copied out.
    name = RemoteGauge(opened).gauge_name();
  } catch (...) {
    fs::current_path(before);
    throw;
  }
  fs::current_path(before);
  EXPECT_EQ(name, "KMV PT67R ITT 1");
}

TEST(RemoteGauge, AWindowsModuleWithoutWineSaysHowToInstallIt) {
  OpenedModule opened(win32_module("Dravel.dll"));
  // Hides Wine even on a machine that has it. The module is already open by then, so the error
  // comes from starting the host.
  const EnvironmentSetting path("PATH", "/nonexistent");
  try {
    RemoteGauge remote(opened);
    ADD_FAILURE() << "started without Wine";
  } catch (const BenchError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("Dravel.dll: a Windows module runs in a 32-bit host under Wine, which is not installed"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("apt-get install wine wine32:i386"), std::string::npos) << message;
  }
}

TEST(RemoteGauge, AMissingHostProgramIsNamed) {
  OpenedModule opened(win32_module("Dravel.dll"));
  const EnvironmentSetting host("GAUGE_HOST_EXE", "/nonexistent/gauge-host.exe");
  EXPECT_THROW(
      {
        try {
          RemoteGauge remote(opened);
        } catch (const BenchError& e) {
          EXPECT_NE(std::string(e.what()).find("/nonexistent/gauge-host.exe is not built"), std::string::npos)
              << e.what();
          // Thrown on so that EXPECT_THROW sees it: the inner catch checks the text, the outer
          // macro that a BenchError was thrown at all.
          throw;
        }
      },
      BenchError);
}

}  // namespace
