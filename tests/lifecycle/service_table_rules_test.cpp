// How the routines reach the host, against a services table of the tests' own: the services
// address is read from ImportTable before every service call, also between two calls of one
// routine, and install reads host_ref from the background record itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/recorded_gauge.h"

namespace {

using recording::describe;
using recording::word;

class ServiceTableRules : public RecordedGauge {
 protected:
  void SetUp() override {
    RecordedGauge::SetUp();
    background = *gauge->root_var;
  }

  StaticElement* background = nullptr;
};

TEST_P(ServiceTableRules, EveryServiceCallReadsTheTableBoundAtThatMoment) {
  // After every call the host binds the other table, so the n-th call of a routine (begun with
  // table 0 bound) must go through table n % 2; a routine that kept the address would not.
  ImportEntry* imports = module->import_table();
  recording::recorder().after_call = [imports](const recording::Call& c) { recording::bind(imports, 1 - c.table); };
  const struct {
    const char* routine;
    void (*run)(GaugeHeader*);
  } routines[] = {
      {"gauge_install", [](GaugeHeader* g) { g->gauge_install(4); }},
      {"gauge_query", [](GaugeHeader* g) { g->gauge_query(); }},
      {"gauge_initialize", [](GaugeHeader* g) { g->gauge_initialize(); }},
      {"gauge_update", [](GaugeHeader* g) { g->gauge_update(); }},
      {"gauge_generate", [](GaugeHeader* g) { g->gauge_generate(2); }},
      {"gauge_draw", [](GaugeHeader* g) { g->gauge_draw(); }},
      {"gauge_kill", [](GaugeHeader* g) { g->gauge_kill(); }},
  };
  size_t most_calls = 0;
  for (const auto& r : routines) {
    recording::bind(imports, 0);
    recording::recorder().calls.clear();
    r.run(gauge);
    const auto& calls = recording::recorder().calls;
    ASSERT_FALSE(calls.empty()) << r.routine << " made no service call";
    for (size_t n = 0; n < calls.size(); ++n)
      EXPECT_EQ(calls[n].table, static_cast<int>(n % 2)) << r.routine << ", call " << n << ":\n" << describe(calls);
    most_calls = std::max(most_calls, calls.size());
  }
  EXPECT_GE(most_calls, 2u) << "install and kill make more than one call each";
  EXPECT_TRUE(recording::recorder().errors.empty()) << recording::recorder().errors.front();
}

INSTANTIATE_TEST_SUITE_P(Modules, ServiceTableRules, testing::Values("Dravel", "Kestrune", "Ombrisk"));

using MouseGaugeHostRef = ServiceTableRules;

TEST_P(MouseGaugeHostRef, InstallReadsHostRefFromTheBackgroundRecordNotThroughTheRootVariable) {
  // The root-element variable now names another static, which list_install is given and
  // points at table 0's host record; the background's own host_ref holds a record of the
  // test's. The address mouse_install receives must come from the background itself.
  StaticElement other_root{};
  StaticElement** root_variable = gauge->root_var;
  recording::HostRecord background_record;
  background->host_ref = &background_record;
  *root_variable = &other_root;
  gauge->gauge_install(0);
  *root_variable = background;
  const auto& calls = recording::recorder().calls;
  ASSERT_EQ(calls.size(), 3u) << describe(calls);
  EXPECT_EQ(calls[0].args.at(0), word(&other_root)) << "list_install takes the root from the root-element variable";
  EXPECT_EQ(other_root.host_ref, &recording::recorder().host_records[0]);
  EXPECT_EQ(calls[1].args.at(2), word(&background_record) + 4)
      << "mouse_install must get 4 past the background's host_ref (" << word(&background_record)
      << "), not past the host_ref of the root the variable names (" << word(other_root.host_ref) << ")";
}

INSTANTIATE_TEST_SUITE_P(Modules, MouseGaugeHostRef, testing::Values("Dravel", "Kestrune"));

}  // namespace
