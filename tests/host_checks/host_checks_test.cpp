// The bench checks a module's records before it calls an address or writes a field they hold:
// each broken module gets a one-line error naming the record, never a crash. Native only: the
// broken modules are built as native shared objects (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bench/host/gauge_session.h"
#include "bench/host/loaded_module.h"
#include "bench/sys/bench_error.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/run_program.h"

namespace {

std::string broken(const std::string& name) { return std::string(BROKEN_MODULE_DIR) + "/broken_" + name + ".so"; }

TEST(HostChecks, BrokenRecordsAreNamedBeforeTheBenchCallsOrWrites) {
  const struct {
    const char* module;
    const char* mentions;
  } cases[] = {
      {"read_only_import_table", "ImportTable lies in read-only data"},
      {"null_root", "*root_var is null"},
      {"misaligned_root", "element root: address is misaligned"},
      {"update_in_data", "GaugeHeader.gauge_update does not lie in the module's code"},
      {"string_callback_in_data", "element \"static/string[0]\": string_callback does not lie in the module's code"},
      {"far_position", "element \"static/string[0]\": position (2147483647, 10) lies beyond 1048576 pixels"},
  };
  for (const auto& c : cases) {
    const std::string message =
        module_file_test::bench_error_of([&] { bench::GaugeSession session(broken(c.module)); }, c.module);
    EXPECT_NE(message.find(c.mentions), std::string::npos)
        << c.module << ": expected \"" << c.mentions << "\", got: " << message;
    EXPECT_NE(message.find("broken_" + std::string(c.module) + ".so"), std::string::npos)
        << c.module << ": " << message;
  }
}

// In the process that runs the module the call is recorded with the routine it came in; the
// command reports it (below).
TEST(HostChecks, ACallOfASlotTheBenchDoesNotProvideIsRecordedWithItsRoutine) {
  bench::GaugeSession session(broken("unprovided_slot"));
  ASSERT_EQ(session.host().errors.size(), 1u);
  EXPECT_EQ(session.host().errors[0], "the module called services slot 5, which no gauge uses (during gauge_install)");
}

TEST(HostChecks, TheSoundModuleRunsAndShowsItsText) {
  bench::GaugeSession session(broken("none"));
  session.step();
  ASSERT_EQ(session.elements().size(), 2u);
  const auto* readout = reinterpret_cast<const StringElement*>(session.elements()[1].element);
  EXPECT_EQ(std::string(readout->text_buffer), "42");
}

// Finishing a session kills the gauge and then runs module_deinit, once (this module's
// module_deinit calls list_query, so that the call shows in the host's trace).
TEST(HostChecks, FinishingASessionKillsTheGaugeThenRunsModuleDeinitOnce) {
  bench::GaugeSession session(broken("deinit_call"));
  session.step();
  session.host().trace.clear();
  session.finish();
  ASSERT_EQ(session.host().trace.size(), 2u);
  EXPECT_EQ(session.host().trace[0].name, "list_kill");
  EXPECT_EQ(session.host().trace[1].name, "list_query") << "module_deinit after the kill";
  session.finish();
  EXPECT_EQ(session.host().trace.size(), 2u) << "a second finish runs nothing";
  EXPECT_TRUE(session.host().errors.empty()) << session.host().errors.front();
}

TEST(HostChecksDeathTest, AStringCallbackWritingPastItsBufferIsReportedNotCorruption) {
  bench::GaugeSession session(broken("text_overrun"));
  EXPECT_EXIT(session.step(), testing::ExitedWithCode(1),
              "broken_text_overrun.so: element \"static/string\\[0\\]\": its string callback wrote past the end of its "
              "16-byte text buffer");
}

// A frame too large for any sheet, with or without --columns: the refusal says so, and names no
// count of columns that was never given.
TEST(HostChecks, ASweepWhoseOneFrameIsTooLargeForASheetIsRefusedWithTheReason) {
  module_file_test::ScratchDir scratch;
  for (const std::vector<std::string>& columns : {std::vector<std::string>{}, {"--columns", "1"}}) {
    std::vector<std::string> args{"sweep",   broken("huge"),
                                  "--var",   "61",
                                  "--from",  "0",
                                  "--to",    "1",
                                  "--steps", "1",
                                  "-o",      (scratch.path() / "sheet.png").string()};
    args.insert(args.end(), columns.begin(), columns.end());
    const ProgramResult r = run_program(GAUGE_BENCH_PATH, args, scratch.path().string());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("one frame of this gauge (8000 x 8100 pixels) does not fit a sheet"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("give fewer --columns"), std::string::npos) << r.err;
  }
}

// The string callbacks run under the trap for writes past their buffers, whose fault handler must
// not need the overflowed stack: a callback that exhausts its stack while the trap is armed is
// still reported.
TEST(HostChecks, AStringCallbackThatExhaustsTheStackIsReported) {
  module_file_test::ScratchDir scratch;
  const ProgramResult r =
      run_program(GAUGE_BENCH_PATH, {"sample", broken("stack_overflow"), "--set", "61=1"}, scratch.path().string());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("the module crashed its host: SIGSEGV"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("string callback of element static/string"), std::string::npos) << r.err;
}

// The caps on elements and bitmap pixels refuse a crafted module at once, naming the cap; a
// gauge within them is drawn (how fast is bench/perf's business: here only a generous bound).
TEST(HostChecks, AGaugeOfTooManyElementsOrPixelsIsRefusedAndOneWithinTheCapsDrawn) {
  module_file_test::ScratchDir scratch;
  const struct {
    const char* module;
    const char* mentions;  // empty: drawn
  } cases[] = {
      {"crowded_30000_needle", "the gauge has more than 1024 elements"},
      {"crowded_200_background", "the gauge's elements show more than 16 megapixels of bitmaps in all"},
      {"crowded_150_background", ""},
  };
  for (const auto& c : cases) {
    const std::string module = std::string(BROKEN_MODULE_DIR) + "/" + c.module + ".so";
    for (const char* command : {"info", "render"}) {
      std::vector<std::string> args{command, module};
      if (std::string(command) == "render") args.insert(args.end(), {"-o", (scratch.path() / "out.png").string()});
      const auto started = std::chrono::steady_clock::now();
      const ProgramResult r = run_program(GAUGE_BENCH_PATH, args, scratch.path().string());
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.module << " " << command;
      if (*c.mentions) {
        EXPECT_EQ(r.exit_code, 1) << c.module << " " << command << ": " << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.module << " " << command << ": " << r.err;
      } else {
        EXPECT_EQ(r.exit_code, 0) << c.module << " " << command << ": " << r.err;
      }
    }
  }
}

TEST(HostChecks, TheCommandsExitNonZeroWithTheModulesFault) {
  module_file_test::ScratchDir scratch;
  const struct {
    const char* module;
    const char* mentions;
  } cases[] = {
      {"unprovided_slot", "services slot 5"},
      {"text_overrun", "wrote past the end of its 16-byte text buffer"},
      {"read_only_import_table", "lies in read-only data"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_program(GAUGE_BENCH_PATH, {"sample", broken(c.module)}, scratch.path().string());
    EXPECT_EQ(r.signal, 0) << c.module << ": killed by a signal; stderr: " << r.err;
    EXPECT_EQ(r.exit_code, 1) << c.module << ": stderr: " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.module << ": stderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.module << ": one line expected: " << r.err;
  }
}

// A library without the two records is refused once, and unloaded once: the error path leaves
// every member to its own destructor (a sanitizer run would report a second free).
TEST(HostChecks, ALibraryWithoutTheRecordsIsRefusedAndUnloaded) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string message = module_file_test::bench_error_of([] { bench::LoadedModule module(NOT_A_GAUGE_PATH); },
                                                                 "loading a library without the records");
    EXPECT_NE(message.find("it exports no Linkage"), std::string::npos) << message;
  }
}

}  // namespace
