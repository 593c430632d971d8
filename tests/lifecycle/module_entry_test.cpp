// The entry routine and the start and stop routines: they succeed and change nothing.
#include <gtest/gtest.h>

#include "bench/host/loaded_module.h"

#include "tests/support/module_snapshot.h"
#include "tests/support/test_paths.h"

namespace {

// The parameter is a module name; each test loads that module itself, so the fixture holds no
// state.
class ModuleEntry : public testing::TestWithParam<const char*> {};

TEST_P(ModuleEntry, StartAndStopRoutinesChangeNothingHoweverOftenCalled) {
  bench::LoadedModule module(test_paths::module_path(GetParam()));
  const ModuleSnapshot before(module);
  ModuleLinkage* linkage = module.linkage();
  // Stopping comes first, before any start, and the loop below starts twice for each stop, so the
  // routines are shown not to depend on balanced calls.
  for (int i = 0; i < 5; ++i) linkage->module_deinit();
  for (int i = 0; i < 5; ++i) {
    linkage->module_init();
    linkage->module_init();
    linkage->module_deinit();
  }
  EXPECT_EQ(ModuleSnapshot::difference(before, ModuleSnapshot(module)), "");
}

#if defined(_WIN32)
TEST_P(ModuleEntry, EntryReturnsOneForEveryReasonAndChangesNothing) {
  bench::LoadedModule module(test_paths::module_path(GetParam()));
  // This must be an ASSERT, since going on would call through address 0.
  ASSERT_NE(module.entry_address(), 0u) << "the module has no entry routine";
  using Entry = int32_t(__stdcall*)(void*, uint32_t, void*);
  // The cast must keep __stdcall: in 32-bit code the called routine removes its own arguments, and
  // a mismatch would upset the stack.
  auto entry = reinterpret_cast<Entry>(module.entry_address());
  const ModuleSnapshot before(module);
  // Reasons 1 and 0 come round again after the others, and each pass compares with the snapshot
  // taken before the first call, so a lasting change is reported at the reason that caused it.
  for (uint32_t reason : {0u, 1u, 2u, 3u, 1u, 0u}) {
    EXPECT_EQ(entry(reinterpret_cast<void*>(module.base_address()), reason, nullptr), 1) << "reason " << reason;
    EXPECT_EQ(ModuleSnapshot::difference(before, ModuleSnapshot(module)), "") << "after reason " << reason;
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Modules, ModuleEntry, testing::Values("Dravel", "Kestrune", "Ombrisk"));

TEST(ModuleRoutines, KestruneNamesOneRoutineInBothSlotsTheOthersTwo) {
  const struct {
    const char* module;
    bool one_routine;
  } cases[] = {{"Dravel", false}, {"Kestrune", true}, {"Ombrisk", false}};
  for (const auto& c : cases) {
    bench::LoadedModule module(test_paths::module_path(c.module));
    const ModuleLinkage* linkage = module.linkage();
    // Both slots are checked for null before they are compared: two null slots would count as one
    // routine, and a single null as two different ones.
    ASSERT_NE(linkage->module_init, nullptr) << c.module;
    ASSERT_NE(linkage->module_deinit, nullptr) << c.module;
    EXPECT_EQ(linkage->module_init == linkage->module_deinit, c.one_routine)
        << c.module << (c.one_routine ? " should name one routine in both slots" : " should name two routines");
  }
}

}  // namespace
