// What every gauge's routines share, whatever their install and kill do: each forwarding routine
// makes one service call with the root, the services address is read afresh for every call,
// only gauge_query follows root_var, and no service result changes anything.
#include <gtest/gtest.h>

#include <memory>

#include "bench/host/host.h"

#include "tests/support/loaded_gauge.h"
#include "tests/support/service_trace.h"
#include "tests/support/test_paths.h"

namespace {

using bench::ServiceCall;
using trace::call;
using trace::describe;
using trace::word;

using GaugeRoutines = LoadedGauge;

// Each case pairs a captureless lambda, which converts to a plain function pointer, with the one
// call it must leave in the trace. The whole trace is compared, so an extra call fails as surely
// as a wrong slot or argument.
TEST_P(GaugeRoutines, ForwardingRoutinesMakeOneCallEachWithTheRoot) {
  struct Case {
    const char* routine;
    void (*run)(bench::Host&);
    ServiceCall expected;
  };
  const uintptr_t r = word(root);
  host->install(0);
  const Case cases[] = {
      {"gauge_query", [](bench::Host& h) { h.query(); }, call(list_query_slot, {r})},
      {"gauge_initialize", [](bench::Host& h) { h.initialize(); }, call(list_initialize_slot, {r})},
      {"gauge_update", [](bench::Host& h) { h.update(); }, call(list_update_slot, {r})},
      {"gauge_generate(9)", [](bench::Host& h) { h.generate(9); }, call(list_generate_slot, {r, 9})},
      {"gauge_generate(0xFFFFFFFF)", [](bench::Host& h) { h.generate(0xFFFFFFFFu); },
       call(list_generate_slot, {r, 0xFFFFFFFFu})},
      {"gauge_draw", [](bench::Host& h) { h.draw(); }, call(list_draw_slot, {r})},
  };
  for (const Case& c : cases) {
    // Clearing here also drops what install recorded before the loop, leaving only the calls of
    // the routine under test.
    host->trace.clear();
    c.run(*host);
    EXPECT_EQ(host->trace, std::vector<ServiceCall>{c.expected}) << c.routine << " made:\n" << describe(host->trace);
  }
}

TEST_P(GaugeRoutines, ServicesAddressIsReadAfreshForEveryCall) {
  host->draw();
  // The two sizes mark where the table changes. If install makes three calls, draw is call 0, the
  // second draw, install and update are calls 1 to 5 and must show table 1, and kill starts at
  // call 6, back on table 0.
  const size_t before_rebind = host->trace.size();
  host->bind(1);
  host->draw();
  host->install(3);  // every call of install goes through the table bound now
  host->update();
  const size_t before_restore = host->trace.size();
  host->bind(0);
  host->kill();
  // Without a call from kill, the loop would pass without checking anything after table 0 was
  // bound again.
  ASSERT_GT(host->trace.size(), before_restore) << describe(host->trace);
  for (size_t i = 0; i < host->trace.size(); ++i) {
    const int expected = i >= before_rebind && i < before_restore ? 1 : 0;
    EXPECT_EQ(host->trace[i].table, expected) << "call " << i << ":\n" << describe(host->trace);
  }
  // The streamed part is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

TEST_P(GaugeRoutines, OnlyQueryFollowsAChangedRootVar) {
  host->install(0);
  host->trace.clear();
  GaugeHeader* header = host->gauge();
  StaticElement other_root{};
  StaticElement* other_root_var = &other_root;
  StaticElement** original = header->root_var;
  // The header now points at a local variable, so the original pointer is put back before the
  // first ASSERT, which could leave the test early.
  header->root_var = &other_root_var;
  host->query();
  host->initialize();
  host->update();
  host->generate(0);
  host->draw();
  header->root_var = original;
  ASSERT_EQ(host->trace.size(), 5u) << describe(host->trace);
  // Query ran first, so its call is at index 0; the four routines after it fill 1 to 4.
  EXPECT_EQ(host->trace[0].args.at(0), word(&other_root)) << "gauge_query reads the root through root_var";
  for (size_t i = 1; i < 5; ++i)
    EXPECT_EQ(host->trace[i].args.at(0), word(root)) << host->trace[i].name << " must keep the root-element variable";
}

TEST_P(GaugeRoutines, ServiceResultsChangeNothing) {
  std::vector<std::vector<ServiceCall>> traces;
  // The last two values are negative when read as signed 32-bit numbers, so a routine testing for
  // either nonzero or negative results would give a different trace from the first pass.
  for (uint32_t result : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
    host->service_result = result;
    host->trace.clear();
    host->install(5);
    host->update();
    host->kill();
    traces.push_back(host->trace);
  }
  for (size_t i = 1; i < traces.size(); ++i) EXPECT_EQ(traces[i], traces[0]) << describe(traces[i]);
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

TEST_P(GaugeRoutines, ModuleRoutinesCallNothing) {
  for (int i = 0; i < 3; ++i) {
    host->module_init();
    host->module_deinit();
  }
  // One stop more than there were starts, and no install at all; the trace is not cleared here, so
  // a call from any round would show.
  host->module_deinit();
  EXPECT_TRUE(host->trace.empty()) << describe(host->trace);
}

TEST_P(GaugeRoutines, ALongRunKeepsOnlyTheLatestCalls) {
  host->install(0);
  const uint64_t calls_before = host->calls_dropped + host->trace.size();
  // Two calls a frame make six times the limit plus 14: with a limit of 100, 307 frames make 614
  // calls, so old calls must be dropped repeatedly.
  const size_t frames = 3 * bench::Host::trace_limit + 7;
  for (size_t i = 0; i < frames; ++i) {
    host->update();
    host->draw();
    ASSERT_LE(host->trace.size(), bench::Host::trace_limit) << "after frame " << i;
  }
  // Dropping may remove many calls at once, but at least half the limit must remain.
  ASSERT_GE(host->trace.size(), bench::Host::trace_limit / 2);
  EXPECT_EQ(host->trace.back().slot, list_draw_slot);
  EXPECT_EQ(host->trace[host->trace.size() - 2].slot, list_update_slot);
  for (const ServiceCall& c : host->trace) EXPECT_NE(c.slot, list_install_slot) << "the install call is the oldest";
  // Every call is either still in the trace or counted as dropped.
  EXPECT_EQ(host->calls_dropped + host->trace.size(), calls_before + 2 * frames);
}

// Ombrisk runs here too, so the tests above do not fix how many calls install or kill makes.
INSTANTIATE_TEST_SUITE_P(Modules, GaugeRoutines, testing::Values("Dravel", "Kestrune", "Ombrisk"));

}  // namespace
