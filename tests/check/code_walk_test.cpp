// The code walk of the check command on a few instructions laid out by hand: what it follows
// (direct calls, a jump table, the services table, an import) and what it reports (an
// instruction the Pentium lacks and a signalling compare, both reached from a callback through
// a call, an indirect jump it cannot follow, an address of the module without its relocation).
#include "bench/check/code_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using bench::check::CodeFinding;
using bench::check::CodeRoot;
using bench::check::CodeSpace;

constexpr uint64_t base = 0x10000000;

struct Crafted {
  CodeSpace space;
  Crafted() {
    space.base = base;
    space.bytes.assign(0x3000, 0xCC);
    space.executable.push_back({base + 0x1000, base + 0x1100});
  }
  void put(uint64_t offset, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), space.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  void put32(uint64_t offset, uint64_t word, bool relocated) {
    const auto w = static_cast<uint32_t>(word);
    std::memcpy(space.bytes.data() + offset, &w, 4);
    if (relocated) space.mark_relocated(base + offset);
  }
};

std::vector<const CodeFinding*> of_kind(const bench::check::CodeWalk& walk, CodeFinding::Kind kind) {
  std::vector<const CodeFinding*> found;
  for (const CodeFinding& f : walk.findings)
    if (f.kind == kind) found.push_back(&f);
  return found;
}

TEST(CodeWalk, FollowsWhatTheCodeCanTellAndReportsTheRest) {
  Crafted c;
  const uint64_t services_field = base + 0x2004, import_slot = base + 0x2020;
  c.space.services_fields.insert(services_field);
  c.space.import_slots[import_slot] = "USER32.dll!wsprintfA";
  // A callback: calls a helper, then services slot 25 through ImportTable's field, and returns.
  c.put(0x1000, {0xE8, 0x1B, 0x00, 0x00, 0x00});  // call +0x1020
  c.put(0x1005, {0xA1});                          // mov eax, [services_field]
  c.put32(0x1006, services_field, true);
  c.put(0x100A, {0xFF, 0x50, 0x64});  // call [eax + 0x64]
  c.put(0x100D, {0xC2, 0x04, 0x00});  // ret 4
  // The helper: a conditional move and a signalling compare.
  c.put(0x1020, {0x0F, 0x44, 0xC1, 0xDE, 0xD9, 0xC3});  // cmovz eax, ecx; fcompp; ret
  // A routine whose jump goes through a register nothing tells.
  c.put(0x1040, {0xFF, 0xE0});  // jmp eax
  // A routine with a jump table of two relocated entries.
  c.put(0x1050, {0xFF, 0x24, 0x85});  // jmp [eax*4 + table]
  c.put32(0x1053, base + 0x2010, true);
  c.put32(0x2010, base + 0x1060, true);
  c.put32(0x2014, base + 0x1068, true);
  c.put(0x1060, {0xC3});
  c.put(0x1068, {0x90, 0xC3});
  // A routine that holds an address of the module with no relocation for it.
  c.put(0x1070, {0xB8});  // mov eax, base + 0x2000
  c.put32(0x1071, base + 0x2000, false);
  c.put(0x1075, {0xC3});
  // A routine that calls an import through its address table slot.
  c.put(0x1080, {0xFF, 0x15});  // call [import_slot]
  c.put32(0x1082, import_slot, true);
  c.put(0x1086, {0xC3});

  const std::vector<CodeRoot> roots = {{"the callback", base + 0x1000, true},
                                       {"the routine with a register jump", base + 0x1040, false},
                                       {"the routine with a jump table", base + 0x1050, false},
                                       {"the routine with an unrelocated address", base + 0x1070, false},
                                       {"the routine that imports", base + 0x1080, false}};
  const auto walk = bench::check::walk_code(c.space, roots);

  EXPECT_EQ(walk.service_calls, 1u);
  EXPECT_EQ(walk.roots[0].service_slots, std::vector<int32_t>{25});
  EXPECT_EQ(walk.roots[0].calls, 2u);
  EXPECT_EQ(walk.jump_tables, 1u);
  EXPECT_EQ(walk.roots[2].instructions, 4u);  // the jump, both targets, the nop's ret
  EXPECT_EQ(walk.import_calls, 1u);
  EXPECT_EQ(walk.roots[4].imports, std::vector<std::string>{"USER32.dll!wsprintfA"});

  const auto foreign = of_kind(walk, CodeFinding::Kind::not_pentium);
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_EQ(foreign[0]->address, base + 0x1020);
  EXPECT_EQ(foreign[0]->root, "the callback");
  EXPECT_NE(foreign[0]->detail.find("Pentium Pro"), std::string::npos) << foreign[0]->detail;

  const auto signalling = of_kind(walk, CodeFinding::Kind::signalling_compare);
  ASSERT_EQ(signalling.size(), 1u);
  EXPECT_EQ(signalling[0]->address, base + 0x1023);
  EXPECT_TRUE(signalling[0]->from_callback);
  EXPECT_EQ(signalling[0]->instruction, "fcompp");

  const auto gaps = of_kind(walk, CodeFinding::Kind::gap);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0]->address, base + 0x1040);
  EXPECT_NE(gaps[0]->detail.find("indirect jump"), std::string::npos);

  const auto unrelocated = of_kind(walk, CodeFinding::Kind::unrelocated_address);
  ASSERT_EQ(unrelocated.size(), 1u);
  EXPECT_EQ(unrelocated[0]->address, base + 0x1070);
  // The relocated fields: the services field, the table, and the import slot.
  EXPECT_EQ(walk.absolute_addresses, 4u);
}

// What the entry's check asks of a root: the instructions that write memory other than the
// stack, the branches back (a loop), and a call of a services slot before the table's first.
TEST(CodeWalk, TellsWritesLoopsAndSlotsBeforeTheTable) {
  Crafted c;
  const uint64_t services_field = base + 0x2004;
  c.space.services_fields.insert(services_field);
  c.put(0x1000, {0xA3});  // mov [base + 0x2100], eax: a write at an absolute address
  c.put32(0x1001, base + 0x2100, true);
  c.put(0x1005, {0x89, 0x44, 0x24, 0x04});  // mov [esp + 4], eax: the stack
  c.put(0x1009, {0x50});                    // push eax: the stack
  c.put(0x100A, {0xF3, 0xAA});              // rep stosb: a write through edi
  c.put(0x100C, {0x58, 0x49});              // pop eax; dec ecx
  c.put(0x100E, {0x75, 0xF0});              // jnz 0x1000: back
  c.put(0x1010, {0xA1});                    // mov eax, [services_field]
  c.put32(0x1011, services_field, true);
  c.put(0x1015, {0xFF, 0x50, 0xFC});  // call [eax - 4]: slot -1
  c.put(0x1018, {0xC3});
  const auto walk = bench::check::walk_code(c.space, {{"the entry", base + 0x1000, false}});
  const bench::check::RootWalk& root = walk.roots[0];
  std::vector<uint64_t> writes, loops;
  for (const auto& w : root.memory_writes) writes.push_back(w.address);
  for (const auto& b : root.backward_branches) loops.push_back(b.address);
  EXPECT_EQ(writes, (std::vector<uint64_t>{base + 0x1000, base + 0x100A}));
  EXPECT_EQ(loops, std::vector<uint64_t>{base + 0x100E});
  EXPECT_EQ(root.service_slots, std::vector<int32_t>{-1});
  EXPECT_EQ(root.gaps, 0u);
}

TEST(CodeWalk, CodeThatRunsOutOfTheExecutableBytesIsAGap) {
  for (const auto& [what, bytes] : std::vector<std::pair<const char*, std::vector<uint8_t>>>{
           {"runs off the end", {0x90, 0x90}},                 // nops up to the end of the code
           {"jumps outside", {0xE9, 0x00, 0x10, 0x00, 0x00}},  // jmp +0x1000, into data
           {"cannot be decoded", {0x0F, 0x04}}}) {
    Crafted c;
    const uint64_t at = 0x1100 - bytes.size();
    std::copy(bytes.begin(), bytes.end(), c.space.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    const auto walk = bench::check::walk_code(c.space, {{"the routine", base + at, false}});
    EXPECT_EQ(of_kind(walk, CodeFinding::Kind::gap).size(), 1u) << what;
  }
}

}  // namespace

// What the entry returns, each way through it followed apart: a value set on one branch is not
// taken for the other's where the two meet at one ret, and what no constant tells is unknown.
TEST(CodeWalk, EntryReturnsAreToldWayByWay) {
  const struct {
    const char* what;
    std::vector<uint8_t> code;                                          // at 0x1000
    std::vector<std::pair<std::optional<uint32_t>, uint32_t>> returns;  // eax and bytes popped, by address
  } cases[] = {
      {"mov $1, %eax; ret $12", {0xB8, 1, 0, 0, 0, 0xC2, 12, 0}, {{1, 12}}},
      {"xor %eax, %eax; inc %eax; ret", {0x31, 0xC0, 0x40, 0xC3}, {{1, 0}}},
      // cmpl $0, 8(%esp); je L; mov $1, %eax; jmp R; L: xor %eax, %eax; R: ret $12
      {"two ways meeting at one ret",
       {0x83, 0x7C, 0x24, 0x08, 0x00, 0x74, 0x07, 0xB8, 1, 0, 0, 0, 0xEB, 0x02, 0x31, 0xC0, 0xC2, 12, 0},
       {{0, 12}, {1, 12}}},
      // xor %eax, %eax; cmpl $2, 8(%esp); setne %al; ret $12: the flags' value is not followed
      {"a value the flags give",
       {0x31, 0xC0, 0x83, 0x7C, 0x24, 0x08, 0x02, 0x0F, 0x95, 0xC0, 0xC2, 12, 0},
       {{std::nullopt, 12}}},
  };
  for (const auto& one : cases) {
    Crafted c;
    std::copy(one.code.begin(), one.code.end(), c.space.bytes.begin() + 0x1000);
    std::vector<std::pair<std::optional<uint32_t>, uint32_t>> found;
    for (const bench::check::EntryReturn& r : bench::check::entry_returns(c.space, base + 0x1000))
      found.emplace_back(r.eax, r.popped);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, one.returns) << one.what;
  }
}
