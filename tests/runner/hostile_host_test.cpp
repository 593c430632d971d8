// A gauge host that lies. Module code runs in the host and can write to its channel, so the bench
// takes everything a host says as hostile: here a scripted stand-in speaks the protocol for the
// flight display (its true element tree, so that the bench goes on past the start) and then
// lies, and each lie must end the command's run of the gauge, the whole of it as a command runs
// it (start, settings, step, drawing, kill), in one line naming the module, in about the time
// the bench allows, with the stand-in gone. Under the sanitizers (make sanitize) a write outside
// a record that a lie led to fails the case too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/host/gauge_session.h"
#include "bench/runner/host_protocol.h"
#include "bench/sys/bench_error.h"
#include "bench/view/gauge_view.h"

#include "tests/support/environment_setting.h"
#include "tests/support/process_table.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
namespace proto = bench::protocol;
using namespace std::chrono_literals;

// The stand-in: the start it is given, then for each request it reads the reply named after the
// request's first word (HOSTILE_step, HOSTILE_clear, ...), and it ends after its reply to the
// kill. A reply of "@silence" stops it answering and reading; "@flood" writes ten megabytes
// without a line end; a reply that ends in "@exit" ends it there.
constexpr const char* hostile_host_script = R"(#!/bin/sh
reply() {
  case "$1" in
    @silence) exec sleep 600 ;;
    @flood) head -c 10000000 /dev/zero | tr '\0' x ;;
    *@exit) printf '%b' "${1%@exit}"; exit 0 ;;
    *) printf '%b' "$1" ;;
  esac
}
reply "$HOSTILE_start"
while read -r request rest; do
  eval "answer=\${HOSTILE_$request-}"
  reply "$answer"
  [ "$request" = kill ] && exit 0
done
)";

std::string hex(const std::string& text) { return proto::hex_bytes(text); }

std::string line(std::initializer_list<std::string> words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out + "\\n";  // the stand-in's printf turns it into a line end
}

struct Gauge {
  std::string path = test_paths::module_dir() + "/Kestrune.so";
  std::string start, step;  // what the true host says at the start and after a step
  Gauge() {
    bench::GaugeSession session(path);
    start = line({"gauge", hex(session.gauge_name())});
    for (size_t i = 0; i < session.elements().size(); ++i)
      start += line({"element", std::to_string(i), std::to_string(session.elements()[i].element->kind),
                     hex(session.elements()[i].path)});
    start += line({"ready"});
    // Element 1 is the sprite (three variables), 2 a readout (a string element).
    step = line({"flags", "0", "00000001"}) + line({"value", "1", "0", proto::double_bits(0), proto::double_bits(0)}) +
           line({"text", "2", hex("  12")}) + line({"done"});
  }
};

struct Lie {
  const char* what;
  std::string start;              // empty: the true start
  std::string step, clear, kill;  // the replies to those requests (empty: the true ones)
  std::string mentions;           // a part of the one-line error
  std::chrono::milliseconds allowed = proto::call_time_limit;
};

class HostileHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hostile-host-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    script_ = dir_ / "gauge-host";
    std::ofstream(script_) << hostile_host_script;
    fs::permissions(script_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the gauge as a command does against the lie; the error it ended with, or "".
  std::string run(const Lie& lie) {
    const EnvironmentSetting host("GAUGE_HOST", script_.string()),
        start("HOSTILE_start", lie.start.empty() ? gauge_.start : lie.start),
        step("HOSTILE_step", lie.step.empty() ? gauge_.step : lie.step), clear("HOSTILE_clear", lie.clear),
        named("HOSTILE_named", line({"done"})), kill("HOSTILE_kill", lie.kill.empty() ? line({"bye"}) : lie.kill);
    bench::RemoteOptions options;
    options.request_timeout = lie.allowed;
    options.native_start_timeout = lie.allowed;
    try {
      bench::cli::GaugeView view(gauge_.path, options);
      host_group_ = view.host_process();
      bench::cli::GaugeSettings settings;
      settings.variables = {{78, 5.0}, {61, 12.0}};
      view.apply(settings);
      view.render(false);
      view.apply(settings);
      view.finish();
    } catch (const bench::BenchError& e) {
      return e.what();
    }
    return "";
  }

  Gauge gauge_;
  fs::path dir_, script_;
  pid_t host_group_ = 0;
};

TEST_F(HostileHost, EveryLieEndsTheRunInOneLineNamingTheModule) {
  const std::string& start = gauge_.start;
  const std::string done = line({"done"});
  const std::string one = proto::double_bits(1.0);
  const std::string flags = line({"flags", "0", "00000001"});
  const Lie lies[] = {
      // Indices and counts out of range.
      {"flags of an element past the last", "", line({"flags", "5", "00000001"}) + done, "", "", "an element index"},
      {"an element index beyond any number", "", line({"flags", "99999999999999999999999", "0"}) + done, "", "",
       "an element index"},
      {"a negative element index", "", line({"text", "-1", hex("x")}) + done, "", "", "an element index"},
      {"a variable past its element's", "", line({"value", "1", "3", one, one}) + done, "", "", "a variable index"},
      {"a value of the background, which has none", "", line({"value", "0", "0", one, one}) + done, "", "",
       "no variable"},
      {"a text of the sprite, which shows none", "", line({"text", "1", hex("12")}) + done, "", "", "shows none"},
      {"a text longer than its readout holds", "", line({"text", "2", hex(std::string(30000, '9'))}) + done, "", "",
       "a text of 30000 bytes for element static/string[1], which holds 5"},
      {"elements out of order",
       line({"gauge", hex("v62_Kestrune")}) + line({"element", "1", "0", hex("static")}) + line({"ready"}), "", "", "",
       "element 1 where element 0 comes next"},
      {"an element of a kind nobody knows",
       line({"gauge", hex("v62_Kestrune")}) + line({"element", "0", "99", hex("x")}) + line({"ready"}), "", "", "",
       "kind 99"},
      {"a cell the gauge never registered", "", line({"cell", hex("itt2_on"), "1"}) + done, "", "", "did not register"},
      // Extra and missing words, and reports twice.
      {"an extra word", "", line({"flags", "0", "00000001", "more"}) + done, "", "", "\"flags 0 00000001 more\""},
      {"a missing word", "", line({"value", "1", "0", one}) + done, "", "", "\"value 1 0 " + one + "\""},
      {"the same flags twice", "", flags + flags + done, "", "", "twice"},
      {"the same variable twice", "", line({"value", "1", "2", one, one}) + line({"value", "1", "2", one, one}) + done,
       "", "", "the value of a variable twice"},
      {"a value of fifteen hex digits", "", line({"value", "1", "0", one.substr(1), one}) + done, "", "",
       "not 16 hex digits"},
      {"the gauge named twice", line({"gauge", hex("a")}) + start, "", "", "", "named twice"},
      {"ready before a name", line({"ready"}), "", "", "", "before the gauge's name"},
      {"a kill's reply in a step", "", line({"bye"}), "", "", "during a step"},
      {"a step's reply to the kill", "", "", "", gauge_.step, "during the kill"},
      // Huge lengths.
      {"ten megabytes without a line end", "", "@flood", "", "", "a line of more than 65536 bytes"},
      {"a refusal of many lines", "", line({"fail", hex("first\nsecond\n\x1b[2Jthird")}), "", "",
       "first\\x0Asecond\\x0A\\x1B[2Jthird"},
      {"a crash report with escapes", "", line({"crash", hex("SIGSEGV\r\nok")}), "", "",
       "crashed its host: SIGSEGV\\x0D\\x0Aok"},
      {"a service error with a line break", "", line({"error", hex("slot 30\nok")}) + done, "", "", "slot 30\\x0Aok"},
      // Replies to requests never made.
      {"a reply before any request", start + done, "", "", "", "nobody asked for"},
      {"a second reply to a step", "", gauge_.step + done, "", "", "nobody asked for"},
      {"a reply to the variables, which take none", "", "", done, "", "nobody asked for"},
      {"a line after its last word", "", "", "", line({"bye"}) + done, "nobody asked for"},
      // Silence, and an end without a word.
      {"silence at the start", "@silence", "", "", "", "did not answer the start", 300ms},
      {"silence after a step", "", "@silence", "", "", "did not answer a step", 300ms},
      {"silence after the variables, reading nothing more", "", "", "@silence", "", "did not answer a step", 300ms},
      {"an end in the middle of a step", "", flags + "@exit", "", "", ""},
      {"an end in the middle of the start", line({"gauge", hex("v62_Kestrune")}) + "@exit", "", "", "",
       "stopped answering"},
  };
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.what);
    host_group_ = 0;
    const auto started = std::chrono::steady_clock::now();
    const std::string message = run(lie);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(message.empty()) << "the lie was taken";
    EXPECT_TRUE(message.starts_with("Kestrune.so: ")) << message;
    EXPECT_NE(message.find(lie.mentions), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_LT(message.size(), 600u) << message;
    // A bound on the bench, not a speed: the longest wait it allows (twice the start, a step),
    // and then some for a loaded machine.
    EXPECT_LT(took, 2 * lie.allowed + 3 * proto::reply_margin + 20s);
    if (host_group_ != 0) {
      for (const ProcessEntry& p : process_table())
        EXPECT_FALSE(p.group == host_group_ && p.live()) << "the stand-in's process " << p.pid << " lives on";
    }
  }
}

// A host that stops reading its requests cannot hold the bench: requests longer than a pipe holds
// end in the time a request is allowed.
TEST_F(HostileHost, AHostThatStopsReadingCannotHoldTheBench) {
  const EnvironmentSetting host("GAUGE_HOST", script_.string()), start("HOSTILE_start", gauge_.start),
      clear("HOSTILE_clear", "@silence");
  bench::RemoteOptions options;
  options.request_timeout = 300ms;
  bench::cli::GaugeView view(gauge_.path, options);
  bench::cli::GaugeSettings settings;
  for (int32_t token = 1; token <= 20000; ++token) settings.variables[token] = 1.0;  // about 600 kB of requests
  try {
    view.apply(settings);
    ADD_FAILURE() << "the requests were taken";
  } catch (const bench::BenchError& e) {
    EXPECT_NE(std::string(e.what()).find("Kestrune.so: the gauge host ended"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no longer reads its requests"), std::string::npos) << e.what();
  }
}

}  // namespace
