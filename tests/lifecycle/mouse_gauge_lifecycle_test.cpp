// Install and kill of the gauges with a mouse list, driven by the bench host through the real
// loaded module, and checked against the host's trace of service calls.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "panel/mouse_rect.h"

#include "bench/file/element_tree.h"
#include "bench/host/host.h"

#include "tests/support/loaded_gauge.h"
#include "tests/support/service_trace.h"
#include "tests/support/test_paths.h"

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

  // The list handed over is the module's three-record mouse list, ended by a kind-0 record that
  // is a whole record like the others; only the first record carries the host's identifier.
  const uint32_t first_host_id = std::string(GetParam()) == "Dravel" ? 0xA604u : 0xA505u;
  const struct {
    uint32_t kind;
    uint32_t host_id;
  } records[] = {{1, first_host_id}, {3, 0}, {0, 0}};
  auto* rects = reinterpret_cast<MouseRect*>(list);
  ASSERT_TRUE(module->contains(rects, 3 * sizeof(MouseRect)));
  for (size_t i = 0; i < std::size(records); ++i) {
    SCOPED_TRACE(testing::Message() << "mouse record " << i + 1);
    EXPECT_EQ(rects[i].kind, records[i].kind);
    EXPECT_EQ(rects[i].option, -1) << "every record's option is -1, the end record's too";
    EXPECT_EQ(rects[i].host_id, records[i].host_id);
    for (uint32_t w : rects[i].box) EXPECT_EQ(w, 0u) << "box";
    for (uint32_t w : rects[i].tail_words) EXPECT_EQ(w, 0u) << "tail_words";
  }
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
