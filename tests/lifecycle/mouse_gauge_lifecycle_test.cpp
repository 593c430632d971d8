// The seven routines of a gauge with a mouse list, driven by the bench host through the real
// loaded module, and checked against the host's trace of service calls.
#include <gtest/gtest.h>

#include <memory>

#include "bench/core/element_tree.h"
#include "bench/core/host.h"
#include "panel/mouse_rect.h"
#include "support/test_paths.h"

namespace {

using bench::ServiceCall;

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

std::string describe(const std::vector<ServiceCall>& trace) {
  std::string text;
  for (const ServiceCall& c : trace) {
    text += "  table " + std::to_string(c.table) + " " + c.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i) text += (i ? ", " : "") + std::to_string(c.args[i]);
    text += ")\n";
  }
  return text.empty() ? "  (no calls)\n" : text;
}

class MouseGaugeLifecycle : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    module = std::make_unique<bench::LoadedModule>(test_paths::module_path(GetParam()));
    host = std::make_unique<bench::Host>(*module);
    root = host->root();
  }
  void TearDown() override {
    // Leave the module as loaded for the next test: unbound state is restored by unloading.
    host.reset();
    module.reset();
  }

  ServiceCall call(uint32_t slot, std::vector<uintptr_t> args, int table = 0) {
    return {table, slot, panel_service_name(slot), std::move(args), ""};
  }

  std::unique_ptr<bench::LoadedModule> module;
  std::unique_ptr<bench::Host> host;
  StaticElement* root = nullptr;
};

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

TEST_P(MouseGaugeLifecycle, ForwardingRoutinesMakeOneCallEachWithTheRoot) {
  struct Case {
    const char* routine;
    void (*run)(bench::Host&);
    ServiceCall expected;
  };
  const uintptr_t r = word(root);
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
    host->trace.clear();
    c.run(*host);
    EXPECT_EQ(host->trace, std::vector<ServiceCall>{c.expected}) << c.routine << " made:\n" << describe(host->trace);
  }
}

TEST_P(MouseGaugeLifecycle, ServicesAddressIsReadAfreshForEveryCall) {
  host->draw();
  host->bind(1);
  host->draw();
  host->install(3);  // three calls, all through the table bound now
  host->bind(0);
  host->kill();
  ASSERT_EQ(host->trace.size(), 7u) << describe(host->trace);
  const int expected_tables[] = {0, 1, 1, 1, 1, 0, 0};
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(host->trace[i].table, expected_tables[i]) << "call " << i << ":\n" << describe(host->trace);
}

TEST_P(MouseGaugeLifecycle, OnlyQueryFollowsAChangedRootVar) {
  GaugeHeader* header = host->gauge();
  StaticElement other_root{};
  StaticElement* other_root_var = &other_root;
  StaticElement** original = header->root_var;
  header->root_var = &other_root_var;
  host->query();
  host->initialize();
  host->update();
  host->draw();
  header->root_var = original;
  ASSERT_EQ(host->trace.size(), 4u) << describe(host->trace);
  EXPECT_EQ(host->trace[0].args.at(0), word(&other_root)) << "gauge_query reads the root through root_var";
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ(host->trace[i].args.at(0), word(root)) << host->trace[i].name << " must keep the root-element variable";
}

TEST_P(MouseGaugeLifecycle, ServiceResultsChangeNothing) {
  std::vector<std::vector<ServiceCall>> traces;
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

TEST_P(MouseGaugeLifecycle, ModuleRoutinesCallNothing) {
  for (int i = 0; i < 3; ++i) {
    host->module_init();
    host->module_deinit();
  }
  host->module_deinit();
  EXPECT_TRUE(host->trace.empty()) << describe(host->trace);
}

INSTANTIATE_TEST_SUITE_P(Modules, MouseGaugeLifecycle, testing::Values("Dravel", "Kestrune"));

}  // namespace
