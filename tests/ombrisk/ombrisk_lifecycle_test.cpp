// Install and kill of the turbine-temperature gauge, driven by the bench host through the real
// loaded module and checked against the host's trace of service calls.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ombrisk/ombrisk_fixture.h"
#include "tests/support/service_trace.h"

namespace {

using bench::ServiceCall;
using trace::call;
using trace::describe;
using trace::word;

bool in_writable_data(const bench::LoadedModule& module, uintptr_t address, size_t size) {
  for (const auto& r : module.writable_ranges())
    if (address >= r.begin && address + size <= r.end) return true;
  return false;
}

using OmbriskLifecycle = OmbriskTest;

// The cell and name addresses are known only once the module is loaded, so they are read from the
// trace and put back into the expected calls. The trace comparison therefore pins the order, the
// slots and the arguments 7 and 19, while the checks after it pin where the two addresses point.
TEST_F(OmbriskLifecycle, InstallHandsOverTheElementListThenRegistersTheCell) {
  StaticElement* root = host->root();
  host->install(7);
  // Stops the test here when a call is absent, because trace[1] is indexed on the next lines.
  ASSERT_EQ(host->trace.size(), 2u) << describe(host->trace);
  const uintptr_t cell = host->trace[1].args.at(0);
  const uintptr_t name = host->trace[1].args.at(2);
  const std::vector<ServiceCall> expected = {
      call(list_install_slot, {word(root), 7}),
      call(named_var_register_slot, {cell, 19, name}, "itt2_on"),
  };
  EXPECT_EQ(host->trace, expected) << "got:\n" << describe(host->trace);
  EXPECT_TRUE(in_writable_data(*module, cell, 4)) << "the cell must be a word of the module's writable data";
  // Eight bytes are the seven characters of itt2_on plus the terminating zero.
  EXPECT_TRUE(module->contains(reinterpret_cast<const void*>(name), 8)) << "the name must lie in the module";
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(name), "itt2_on", 8), 0) << "the name with its zero byte";
  EXPECT_EQ(host->named_cells(), std::vector<std::string>{"itt2_on"});
  // The streamed message is evaluated only when the expectation fails, so front() is not reached
  // on an empty list.
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

TEST_F(OmbriskLifecycle, KillKillsTheElementListThenWithdrawsTheNameByItsSecondCopy) {
  StaticElement* root = host->root();
  host->install(0);
  const uintptr_t registered_name = host->trace.at(1).args.at(2);
  // The name's address has to be read before this, and clearing makes the calls of kill start at
  // index 0.
  host->trace.clear();
  host->kill();
  ASSERT_EQ(host->trace.size(), 2u) << describe(host->trace);
  const uintptr_t withdrawn_name = host->trace[1].args.at(0);
  const std::vector<ServiceCall> expected = {
      call(list_kill_slot, {word(root)}),
      call(named_var_unregister_slot, {withdrawn_name}, "itt2_on"),
  };
  EXPECT_EQ(host->trace, expected) << "got:\n" << describe(host->trace);
  // Different addresses here and equal bytes below together prove two copies: a shared string
  // would fail this check, a misspelt one the comparison.
  EXPECT_NE(withdrawn_name, registered_name) << "kill must pass its own copy of the name";
  EXPECT_TRUE(module->contains(reinterpret_cast<const void*>(withdrawn_name), 8))
      << "the second name must lie in the module";
  EXPECT_EQ(
      std::memcmp(reinterpret_cast<const char*>(withdrawn_name), reinterpret_cast<const char*>(registered_name), 8), 0)
      << "both copies hold \"itt2_on\" and its zero byte";
  EXPECT_TRUE(host->named_cells().empty()) << "the host matched the name by its characters";
  EXPECT_TRUE(host->errors.empty()) << host->errors.front();
}

// A second kill withdraws a name that is no longer registered: the host reports it, naming it,
// and a first kill after an install gives no such error.
TEST_F(OmbriskLifecycle, TheHostReportsTheWithdrawalOfANameNeverRegistered) {
  host->install(0);
  host->kill();
  // Checked between the two kills so that the single error counted afterwards can only come from
  // the second.
  ASSERT_TRUE(host->errors.empty()) << host->errors.front();
  host->kill();
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0], "named_var_unregister of a name never registered: itt2_on");
  EXPECT_TRUE(host->named_cells().empty());
}

TEST_F(OmbriskLifecycle, InstallAfterKillRegistersTheSameCellAgain) {
  host->install(1);
  // Held by value, since a reference into the trace would dangle once it is cleared.
  const ServiceCall first = host->trace.at(1);
  host->kill();
  host->trace.clear();
  host->install(2);
  ASSERT_EQ(host->trace.size(), 2u) << describe(host->trace);
  // Only the registration is compared, because the list install before it now carries 2 where the
  // first run had 1.
  EXPECT_EQ(host->trace[1], first) << "got:\n" << describe(host->trace);
  EXPECT_EQ(host->named_cells(), std::vector<std::string>{"itt2_on"});
}

}  // namespace
