// Install and kill of the gauges with a mouse list, driven by the bench host through the real
// loaded module, and checked against the host's trace of service calls.
#include <gtest/gtest.h>

#include <memory>

#include "bench/core/element_tree.h"
#include "bench/core/host.h"
#include "panel/mouse_rect.h"
#include "support/loaded_gauge.h"
#include "support/service_trace.h"
#include "support/test_paths.h"

namespace {

using bench::ServiceCall;
using trace::call;
using trace::describe;
using trace::word;

using MouseGaugeLifecycle = LoadedGauge;

TEST_P(MouseGaugeLifecycle, InstallHandsOverElementListThenMouseList) {
  ASSERT_EQ(root->host_ref, nullptr) << "host_ref must be null until list_install has run";
  host->install(7);
  ASSERT_EQ(host->trace.size(), 3u) << describe(host->trace);
  const uintptr_t list = host->trace[1].args.at(0);
  const uintptr_t p = word(&host->host_record()) + 4;
  const std::vector<ServiceCall> expected = {
      call(list_install_slot, {word(root), 7}),
      call(mouse_install_slot, {list, word(host->gauge()), p}),
      call(mouse_register_slot, {list, word(host->gauge())}),
  };
  EXPECT_EQ(host->trace, expected) << "got:\n" << describe(host->trace);
  EXPECT_EQ(root->host_ref, &host->host_record());

  // The list handed over is the module's three-record mouse list, ended by a kind-0 record.
  auto* rects = reinterpret_cast<MouseRect*>(list);
  ASSERT_TRUE(module->contains(rects, 3 * sizeof(MouseRect)));
  EXPECT_EQ(rects[0].kind, 1u);
  EXPECT_EQ(rects[1].kind, 3u);
  EXPECT_EQ(rects[2].kind, 0u);
  EXPECT_EQ(rects[2].option, -1) << "the end record is a whole record with option -1";
}

TEST_P(MouseGaugeLifecycle, KillWithdrawsTheSameMouseListBeforeKillingTheElementList) {
  host->install(0);
  const std::vector<uintptr_t> handed_over = {host->trace[2].args.at(0), host->trace[2].args.at(1)};
  host->trace.clear();
  host->kill();
  const std::vector<ServiceCall> expected = {
      call(mouse_unregister_slot, handed_over),
      call(list_kill_slot, {word(root)}),
  };
  EXPECT_EQ(host->trace, expected) << "got:\n" << describe(host->trace);
  EXPECT_FALSE(host->mouse_registered());
}






INSTANTIATE_TEST_SUITE_P(Modules, MouseGaugeLifecycle, testing::Values("Dravel", "Kestrune"));

}  // namespace
