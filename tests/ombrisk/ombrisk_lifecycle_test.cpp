// The seven routines of the turbine-temperature gauge, driven by the bench host through the real
// loaded module and checked against the host's trace of service calls.
#include <gtest/gtest.h>

#include <cstring>

#include "ombrisk_fixture.h"

namespace {

using bench::ServiceCall;

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

std::string describe(const std::vector<ServiceCall>& trace) {
  std::string text;
  for (const ServiceCall& c : trace) {
    text += "  table " + std::to_string(c.table) + " " + c.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i) text += (i ? ", " : "") + std::to_string(c.args[i]);
    text += ")";
    if (!c.text.empty()) text.append(" \"").append(c.text).append("\"");
    text += "\n";
  }
  return text.empty() ? "  (no calls)\n" : text;
}

ServiceCall call(uint32_t slot, std::vector<uintptr_t> args, std::string text = {}, int table = 0) {
  return {table, slot, panel_service_name(slot), std::move(args), std::move(text)};
}

bool in_writable_data(const bench::LoadedModule& module, uintptr_t address, size_t size) {
  for (const auto& r : module.writable_ranges())
    if (address >= r.begin && address + size <= r.end) return true;
  return false;
}

using OmbriskLifecycle = OmbriskTest;

TEST_F(OmbriskLifecycle, InstallHandsOverTheElementListThenRegistersTheCell) {
  StaticElement* root = host->root();
  host->install(7);
  ASSERT_EQ(host->trace.size(), 2u) << describe(host->trace);
  const uintptr_t cell = host->trace[1].args.at(0);
  const uintptr_t name = host->trace[1].args.at(2);
  const std::vector<ServiceCall> expected = {
      call(list_install_slot, {word(root), 7}),
      call(named_var_register_slot, {cell, 19, name}, "itt2_on"),
  };
  EXPECT_EQ(host->trace, expected) << "got:\n" << describe(host->trace);
  EXPECT_TRUE(in_writable_data(*module, cell, 4)) << "the cell must be a word of the module's writable data";
  EXPECT_TRUE(in_writable_data(*module, name, 8)) << "the name must lie in the module";
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(name), "itt2_on", 8), 0) << "the name with its zero byte";
  EXPECT_EQ(host->named_cells(), std::vector<std::string>{"itt2_on"});
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

TEST_F(OmbriskLifecycle, KillKillsTheElementListThenWithdrawsTheNameByItsSecondCopy) {
  StaticElement* root = host->root();
  host->install(0);
  const uintptr_t registered_name = host->trace.at(1).args.at(2);
  host->trace.clear();
  host->kill();
  ASSERT_EQ(host->trace.size(), 2u) << describe(host->trace);
  const uintptr_t withdrawn_name = host->trace[1].args.at(0);
  const std::vector<ServiceCall> expected = {
      call(list_kill_slot, {word(root)}),
      call(named_var_unregister_slot, {withdrawn_name}, "itt2_on"),
  };
  EXPECT_EQ(host->trace, expected) << "got:\n" << describe(host->trace);
  EXPECT_NE(withdrawn_name, registered_name) << "kill must pass its own copy of the name";
  EXPECT_TRUE(in_writable_data(*module, withdrawn_name, 8));
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(withdrawn_name), reinterpret_cast<const char*>(registered_name), 8), 0)
      << "both copies hold \"itt2_on\" and its zero byte";
  EXPECT_TRUE(host->named_cells().empty()) << "the host matched the name by its characters";
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

TEST_F(OmbriskLifecycle, InstallAfterKillRegistersTheSameCellAgain) {
  host->install(1);
  const ServiceCall first = host->trace.at(1);
  host->kill();
  host->trace.clear();
  host->install(2);
  ASSERT_EQ(host->trace.size(), 2u) << describe(host->trace);
  EXPECT_EQ(host->trace[1], first) << "got:\n" << describe(host->trace);
  EXPECT_EQ(host->named_cells(), std::vector<std::string>{"itt2_on"});
}

TEST_F(OmbriskLifecycle, ForwardingRoutinesMakeOneCallEachWithTheRoot) {
  struct Case {
    const char* routine;
    void (*run)(bench::Host&);
    ServiceCall expected;
  };
  const uintptr_t r = word(host->root());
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
    host->trace.clear();
    c.run(*host);
    EXPECT_EQ(host->trace, std::vector<ServiceCall>{c.expected}) << c.routine << " made:\n" << describe(host->trace);
  }
}

TEST_F(OmbriskLifecycle, OnlyQueryFollowsAChangedRootVar) {
  StaticElement* root = host->root();
  host->install(0);
  host->trace.clear();
  GaugeHeader* header = host->gauge();
  StaticElement other_root{};
  StaticElement* other_root_var = &other_root;
  StaticElement** original = header->root_var;
  header->root_var = &other_root_var;
  host->query();
  host->initialize();
  host->update();
  host->generate(0);
  host->draw();
  header->root_var = original;
  ASSERT_EQ(host->trace.size(), 5u) << describe(host->trace);
  EXPECT_EQ(host->trace[0].args.at(0), word(&other_root)) << "gauge_query reads the root through root_var";
  for (size_t i = 1; i < 5; ++i)
    EXPECT_EQ(host->trace[i].args.at(0), word(root)) << host->trace[i].name << " must keep the root-element variable";
}

TEST_F(OmbriskLifecycle, ServicesAddressIsReadAfreshForEveryCall) {
  host->draw();
  host->bind(1);
  host->install(3);  // both calls through the table bound now
  host->update();
  host->bind(0);
  host->kill();
  ASSERT_EQ(host->trace.size(), 6u) << describe(host->trace);
  const int expected_tables[] = {0, 1, 1, 1, 0, 0};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(host->trace[i].table, expected_tables[i]) << "call " << i << ":\n" << describe(host->trace);
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

TEST_F(OmbriskLifecycle, ServiceResultsChangeNothing) {
  std::vector<std::vector<ServiceCall>> traces;
  for (uint32_t result : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
    host->service_result = result;
    host->trace.clear();
    host->install(5);
    host->update();
    host->kill();
    traces.push_back(host->trace);
  }
  ASSERT_EQ(traces[0].size(), 5u) << describe(traces[0]);
  for (size_t i = 1; i < traces.size(); ++i) EXPECT_EQ(traces[i], traces[0]) << describe(traces[i]);
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

}  // namespace
