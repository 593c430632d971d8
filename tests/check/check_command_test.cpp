// gauge-bench check, run as a program: on the three shipped modules (the win32 files, their
// contract run under Wine) every check passes, and on their native twins every check that applies;
// each planted module, built with one fault or patched from a copy of a shipped file, fails
// exactly the check for that fault, with a message that names it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/check/contract_client.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/module_file.h"
#include "bench/file/pe_checksum.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string win32_dir = std::string(WIN32_BUILD_DIR);

// One run of the command and what it said of each check.
struct Checked {
  ProgramResult program;
  json document;
  std::map<std::string, json> checks;  // by name
  std::set<std::string> with(const std::string& result) const {
    std::set<std::string> names;
    for (const auto& [name, c] : checks)
      if (c["result"] == result) names.insert(name);
    return names;
  }
};

class CheckCommand : public testing::Test {
 public:
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("gauge_bench_check_" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }

  ProgramResult run(const std::vector<std::string>& args) const {
    return run_program(GAUGE_BENCH_PATH, args, scratch.string());
  }

  Checked check(const std::string& module, std::vector<std::string> extra = {}) const {
    Checked c;
    std::vector<std::string> args{"check", module, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    c.program = run(args);
    c.document = json::parse(c.program.out, nullptr, false);
    if (c.document.is_discarded()) {
      ADD_FAILURE() << module << ": not one JSON document: " << c.program.out << c.program.err;
      return c;
    }
    for (const json& one : c.document["checks"]) c.checks[one["name"]] = one;
    return c;
  }

  // A copy of a shipped file, changed by `patch`, in the scratch folder.
  std::string patched(const std::string& shipped, const std::function<void(std::vector<uint8_t>&)>& patch) const {
    std::vector<uint8_t> bytes = module_file_test::read_bytes(shipped);
    patch(bytes);
    const fs::path path = scratch / fs::path(shipped).filename();
    module_file_test::write_bytes(path, bytes);
    return path.string();
  }

  fs::path scratch;
};

std::string shipped(const char* file) { return win32_dir + "/modules/" + file; }
std::string planted(const char* file) { return win32_dir + "/test-modules/" + file; }
std::string native(const char* module) { return std::string(NATIVE_MODULE_DIR) + "/" + module + ".so"; }

std::string failures_of(const Checked& c) {
  std::string text;
  for (const auto& [name, one] : c.checks)
    if (one["result"] == "fail" || one["result"] == "warn")
      text += "\n  " + name + ": " + one["found"].get<std::string>();
  return text;
}

TEST_F(CheckCommand, EveryShippedModulePassesEveryCheck) {
  for (const char* file : {"Dravel.dll", "Kestrune.dll", "Ombrisk.gau"}) {
    const Checked c = check(shipped(file));
    EXPECT_EQ(c.program.exit_code, 0) << file << ":" << failures_of(c) << c.program.err;
    EXPECT_EQ(c.with("fail"), std::set<std::string>{}) << file << ":" << failures_of(c);
    // A PE module is checked in full: nothing is skipped, the contract ran under Wine.
    EXPECT_EQ(c.with("skipped"), std::set<std::string>{}) << file;
    EXPECT_EQ(c.document["passed"], true) << file;
    EXPECT_EQ(c.document["format"], "PE32 i386") << file;
    // The exceptions check says what it cannot ask: a denormal loaded where denormal-operand is
    // unmasked, a signalling NaN at all.
    const std::string exceptions = c.checks.at("contract.exceptions")["found"];
    EXPECT_NE(exceptions.find("with denormal-operand unmasked alone"), std::string::npos) << exceptions;
    EXPECT_NE(exceptions.find("no signalling NaN is among the values"), std::string::npos) << exceptions;
    for (const char* group : {"file", "records", "resources", "code", "contract"}) {
      size_t in_group = 0;
      for (const auto& [name, one] : c.checks) in_group += one["group"] == group;
      EXPECT_GT(in_group, 0u) << file << ": no check of the " << group << " group";
    }
  }
}

TEST_F(CheckCommand, NativeTwinsPassWhatAppliesAndSayWhyTheRestIsSkipped) {
  // What a twin cannot show: the PE file's own rules, its i386 code, and the 32-bit convention.
  const std::set<std::string> pe_only = {"file.windows_9x",    "file.resources_section",
                                         "file.relocations",   "file.checksum",
                                         "file.imports",       "file.tls",
                                         "file.entry",         "code.walk",
                                         "code.pentium",       "code.quiet_compares",
                                         "code.services",      "contract.entry",
                                         "contract.arguments", "contract.registers",
                                         "contract.fpu_stack"};
  for (const char* module : {"Dravel", "Kestrune", "Ombrisk"}) {
    const Checked c = check(native(module));
    EXPECT_EQ(c.program.exit_code, 0) << module << ":" << failures_of(c);
    EXPECT_EQ(c.with("skipped"), pe_only) << module;
    for (const std::string& name : pe_only) EXPECT_FALSE(c.checks.at(name)["found"].get<std::string>().empty()) << name;
    // The contract ran natively: its checks that apply say how many calls they saw.
    EXPECT_NE(c.checks.at("contract.control_word")["found"].get<std::string>().find(" calls"), std::string::npos);
  }
}

// A planted module and the one check it must fail (or warn of), with a word of the message that
// names the fault.
struct Planted {
  std::string what;
  std::function<std::string(const CheckCommand&)> module;
  std::string fails;
  std::string message;
  std::vector<std::string> options{};
  std::string result = "fail";
};

// The PE header's checksum, recomputed after a patch, so that the patch is the only fault.
void sign(std::vector<uint8_t>& bytes) {
  const bench::StoredChecksum sum = bench::read_pe_checksum(bytes);
  module_file_test::put32(bytes, sum.offset, sum.computed);
}

// The file offset of a section's header.
size_t section_header(const std::vector<uint8_t>& bytes, size_t index) {
  const uint32_t pe = module_file_test::get32(bytes, 0x3C);
  return pe + 24 + module_file_test::get16(bytes, pe + 20) + 40 * index;
}

// A byte of the headers' padding, after the section table, changed: the file is no longer the
// one its checksum was computed for.
void change_after_signing(std::vector<uint8_t>& bytes) {
  const bench::ModuleFile file = bench::parse_module_file(bytes, "shipped");
  const size_t padding = section_header(bytes, file.sections.size());
  ASSERT_LT(padding, file.header_size);
  bytes.at(padding) ^= 0x5A;
}

// The base relocation of the first module address in gauge_draw's code made an empty entry, as
// a tool that rewrites code without its relocations leaves it.
void drop_a_code_relocation(std::vector<uint8_t>& bytes) {
  const bench::ModuleFile file = bench::parse_module_file(bytes, "shipped");
  const bench::DecodedGauge gauge = bench::decode_gauge(file);
  const uint32_t draw = *gauge.code_offset_of(gauge.header()->gauge_draw);
  const auto dir = file.pe.directories[bench::directory_base_relocation];
  const int s = bench::section_holding(file, dir.rva);
  ASSERT_GE(s, 0);
  const size_t start =
      file.sections[static_cast<size_t>(s)].file_offset + (dir.rva - file.sections[static_cast<size_t>(s)].rva);
  for (size_t block = start; block + 8 <= start + dir.size;) {
    const uint32_t page = module_file_test::get32(bytes, block), size = module_file_test::get32(bytes, block + 4);
    for (size_t e = block + 8; e + 2 <= block + size; e += 2) {
      const uint16_t entry = module_file_test::get16(bytes, e);
      const uint32_t at = page + (entry & 0xFFF);
      if (entry >> 12 == 3 && at >= draw && at < draw + 32) {
        module_file_test::put16(bytes, e, 0);
        sign(bytes);
        return;
      }
    }
    block += size;
  }
  FAIL() << "no relocation in gauge_draw";
}

// The file offset of the PE optional header.
size_t optional_header(const std::vector<uint8_t>& bytes) { return module_file_test::get32(bytes, 0x3C) + 24; }

// A header word of the optional header changed, the checksum written again.
std::function<void(std::vector<uint8_t>&)> header_word(size_t offset, uint16_t value) {
  return [=](std::vector<uint8_t>& bytes) {
    module_file_test::put16(bytes, optional_header(bytes) + offset, value);
    sign(bytes);
  };
}

// A data directory pointed at zeros in the headers' padding, after the section table: a table
// of that kind, empty, which the Windows 9x loaders would not process.
std::function<void(std::vector<uint8_t>&)> directory_in_padding(unsigned index, uint32_t size) {
  return [=](std::vector<uint8_t>& bytes) {
    const bench::ModuleFile file = bench::parse_module_file(bytes, "shipped");
    const size_t padding = section_header(bytes, file.sections.size());
    ASSERT_LE(padding + size, file.header_size);
    module_file_test::put32(bytes, optional_header(bytes) + 96 + 8 * index, static_cast<uint32_t>(padding));
    module_file_test::put32(bytes, optional_header(bytes) + 100 + 8 * index, size);
    sign(bytes);
  };
}

// The base relocations taken out, as a linker does with relocations stripped.
void strip_relocations(std::vector<uint8_t>& bytes) {
  constexpr uint16_t relocs_stripped = 0x0001;
  const uint32_t pe = module_file_test::get32(bytes, 0x3C);
  module_file_test::put16(bytes, pe + 22, module_file_test::get16(bytes, pe + 22) | relocs_stripped);
  module_file_test::put32(bytes, optional_header(bytes) + 96 + 8 * bench::directory_base_relocation, 0);
  module_file_test::put32(bytes, optional_header(bytes) + 100 + 8 * bench::directory_base_relocation, 0);
  sign(bytes);
}

// gauge_draw's call of list_draw through the services table (call [eax + 0x74], slot 29) made a
// call of another slot.
std::function<void(std::vector<uint8_t>&)> draw_calls_slot(int slot) {
  return [=](std::vector<uint8_t>& bytes) {
    const bench::ModuleFile file = bench::parse_module_file(bytes, "shipped");
    const bench::DecodedGauge gauge = bench::decode_gauge(file);
    const uint32_t draw = *gauge.code_offset_of(gauge.header()->gauge_draw);
    const int s = bench::section_holding(file, draw);
    ASSERT_GE(s, 0);
    const size_t at =
        file.sections[static_cast<size_t>(s)].file_offset + (draw - file.sections[static_cast<size_t>(s)].rva);
    for (size_t i = at; i + 3 <= at + 32; ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] == 0x50 && bytes[i + 2] == 4 * 29) {
        bytes[i + 2] = static_cast<uint8_t>(4 * slot);
        sign(bytes);
        return;
      }
    FAIL() << "no call of list_draw in gauge_draw";
  };
}

// The section that holds the resources marked as code, executable, as a module linked with its
// resources in its code section has them.
void resources_into_code(std::vector<uint8_t>& bytes) {
  const bench::ModuleFile file = bench::parse_module_file(bytes, "shipped");
  const int s = bench::section_holding(file, file.pe.directories[bench::directory_resource].rva);
  ASSERT_GE(s, 0);
  constexpr uint32_t code_section = 0x60000020;  // code, executable, readable
  module_file_test::put32(bytes, section_header(bytes, static_cast<size_t>(s)) + 36, code_section);
  sign(bytes);
}

// The shipped entry, "mov $1, %eax; ret $12", changed at `at` bytes into it to `bytes`.
std::function<void(std::vector<uint8_t>&)> entry_changed(size_t at, std::vector<uint8_t> changed) {
  return [=](std::vector<uint8_t>& bytes) {
    const bench::ModuleFile file = bench::parse_module_file(bytes, "shipped");
    const int s = bench::section_holding(file, file.entry_point_rva);
    ASSERT_GE(s, 0);
    const bench::FileSection& section = file.sections[static_cast<size_t>(s)];
    const size_t entry = section.file_offset + (file.entry_point_rva - section.rva);
    const std::vector<uint8_t> shipped_entry = {0xB8, 1, 0, 0, 0, 0xC2, 12, 0};
    ASSERT_TRUE(std::equal(shipped_entry.begin(), shipped_entry.end(), bytes.begin() + entry));
    std::copy(changed.begin(), changed.end(), bytes.begin() + entry + at);
    sign(bytes);
  };
}

// The resource section and directory made 16 bytes shorter than their data, as a resource
// editor leaves them when it grows a resource within the section's file alignment.
void resources_past_their_section(std::vector<uint8_t>& bytes) {
  const bench::ModuleFile file = bench::parse_module_file(bytes, "shipped");
  const size_t directory = optional_header(bytes) + 96 + 8 * bench::directory_resource;
  const int s = bench::section_holding(file, module_file_test::get32(bytes, directory));
  ASSERT_GE(s, 0);
  const size_t virtual_size = section_header(bytes, static_cast<size_t>(s)) + 8;
  module_file_test::put32(bytes, virtual_size, module_file_test::get32(bytes, virtual_size) - 16);
  module_file_test::put32(bytes, directory + 4, module_file_test::get32(bytes, directory + 4) - 16);
  sign(bytes);
}

constexpr uint32_t section_code = 0x20, section_writable = 0x80000000, section_executable = 0x20000000;

// The flags `added` set on the first section that `chosen` picks, the checksum written again.
void add_section_flags(std::vector<uint8_t>& bytes, const std::function<bool(const bench::FileSection&)>& chosen,
                       uint32_t added) {
  const bench::ModuleFile file = bench::parse_module_file(bytes, "shipped");
  for (size_t s = 0; s < file.sections.size(); ++s)
    if (chosen(file.sections[s])) {
      module_file_test::put32(bytes, section_header(bytes, s) + 36, file.sections[s].characteristics | added);
      sign(bytes);
      return;
    }
  FAIL() << "no such section";
}

// The base relocations' section made writable and executable, without the code flag: a section
// both writable and executable, whatever it says it holds.
void relocations_writable_and_executable(std::vector<uint8_t>& bytes) {
  add_section_flags(
      bytes, [](const bench::FileSection& s) { return s.name == ".reloc" && !(s.characteristics & section_code); },
      section_writable | section_executable);
}

// "12 of 40 calls", as the contract's checks count what failed.
const std::regex of_calls("([0-9]+) of ([0-9]+) calls");

TEST_F(CheckCommand, EachPlantedModuleFailsExactlyItsCheck) {
  const std::vector<Planted> cases = {
      {"a Pentium Pro instruction in a callback", [](auto&) { return planted("PlantedPentiumPro.dll"); },
       "code.pentium", "cmovz"},
      {"a signalling compare in a callback", [](auto&) { return planted("PlantedSignallingCompare.dll"); },
       "code.quiet_compares", "fcompp"},
      {"a callback that leaves its argument on the stack", [](auto&) { return planted("PlantedCdeclCallback.dll"); },
       "contract.arguments", "popped 0 bytes of arguments, not 4"},
      {"a callback that leaves the FPU rounding toward zero", [](auto&) { return planted("PlantedChopMode.dll"); },
       "contract.control_word", "left the control word at"},
      {"a callback that traps on a denormal where underflow is unmasked",
       [](auto&) { return planted("PlantedDenormalStore.dll"); }, "contract.exceptions", "an FPU underflow exception"},
      {"a string callback that writes past its buffer", [](auto&) { return planted("PlantedTextOverrun.dll"); },
       "contract.text_buffer", "wrote past the 5 bytes (text_length)"},
      {"a value callback that counts its calls in its TokenVar's host words",
       [](auto&) { return planted("PlantedHostWordsWrite.dll"); }, "contract.writes",
       "wrote element \"static/needle[0]\" variable.host_words[0] (module+0x"},
      {"a value callback that writes its needle's reserved words",
       [](auto&) { return planted("PlantedReservedWordsWrite.dll"); }, "contract.writes",
       "wrote element \"static/needle[0]\" reserved_words[0]"},
      {"a value callback that hides its own needle by bit 30",
       [](auto&) { return planted("PlantedHidesItsNeedle.dll"); }, "contract.writes", "image_flags (module+0x"},
      {"a lighting switch that sets bits 29 and 30", [](auto&) { return planted("PlantedLightingBits.dll"); },
       "contract.writes", "(bits 0x20000000 changed beside bit 30, which alone may)"},
      {"a value callback whose last instruction, fistp, leaves invalid-operation pending on a NaN",
       [](auto&) { return planted("PlantedFistp.dll"); }, "contract.exceptions",
       "left invalid-operation pending (raised at module+0x"},
      {"a value callback that tests the value by ftst, which traps on a NaN",
       [](auto&) { return planted("PlantedFtst.dll"); }, "code.quiet_compares", "ftst at module+0x"},
      {"an entry that writes into Linkage", [](auto&) { return planted("PlantedEntryWritesLinkage.dll"); },
       "file.entry", ", into Linkage reserved[0])"},
      {"an entry that loops before it returns", [](auto&) { return planted("PlantedEntryLoops.dll"); }, "file.entry",
       "has a loop: a backward branch (jnz"},
      {"an entry that never returns", [](auto&) { return planted("PlantedEntryHangs.dll"); }, "file.entry",
       "has a loop"},
      {"an entry that fails thread attach", [](auto&) { return planted("PlantedEntryRefusesThreads.dll"); },
       "contract.entry", "the entry (thread attach): 43 of 43 calls, the first under control word 0x027F: returned 0"},
      {"an entry that returns 0, which fails the load",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), entry_changed(1, {0})); }, "file.entry",
       "with 0 in eax), which fails the load or the thread it was called for"},
      {"an entry that leaves its arguments on the loader's stack",
       [](const CheckCommand& t) {
         return t.patched(shipped("Dravel.dll"), entry_changed(5, {0xC3, 0x90, 0x90}));
       },
       "file.entry", "returns without popping its 12 bytes of arguments (ret at module+0x"},
      {"a file changed after its checksum was written",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), change_after_signing); }, "file.checksum",
       "the file changed after it was written"},
      {"an address in code without its base relocation",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), drop_a_code_relocation); },
       "file.relocations", "with no base relocation"},
      {"resources in a code section",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), resources_into_code); },
       "file.resources_section", "is executable"},
      {"resource data past the end of its section",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), resources_past_their_section); },
       "file.resources_section", "ends 16 bytes past the end of .rsrc"},
      {"a section writable and executable, not marked as code",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), relocations_writable_and_executable); },
       "file.sections", "is both writable and executable"},
      {"a header that asks for Windows XP (subsystem version 5.1)",
       [](const CheckCommand& t) {
         return t.patched(shipped("Ombrisk.gau"), [](std::vector<uint8_t>& bytes) {
           header_word(48, 5)(bytes);
           header_word(50, 1)(bytes);
         });
       },
       "file.windows_9x", "subsystem version 5.1, which the Windows 9x loaders refuse"},
      {"a header that asks for Windows 6.0 (operating system version)",
       [](const CheckCommand& t) { return t.patched(shipped("Ombrisk.gau"), header_word(40, 6)); }, "file.windows_9x",
       "operating system version 6.0, which the Windows 9x loaders refuse"},
      {"a delay-load import table",
       [](const CheckCommand& t) {
         return t.patched(shipped("Dravel.dll"), directory_in_padding(bench::directory_delay_import, 32));
       },
       "file.windows_9x", "a delay-load import table"},
      {"a CLR header",
       [](const CheckCommand& t) {
         return t.patched(shipped("Dravel.dll"), directory_in_padding(bench::directory_clr, 72));
       },
       "file.windows_9x", "a CLR header"},
      {"base relocations stripped",
       [](const CheckCommand& t) { return t.patched(shipped("Kestrune.dll"), strip_relocations); }, "file.relocations",
       "the file has no base relocations"},
      {"gauge_draw calling list_update instead of list_draw",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), draw_calls_slot(27)); },
       "code.services",
       "gauge_draw calls list_update, where the frame's calls list_draw",
       {},
       "warn"},
      {"gauge_draw calling slot -1, before the services table",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), draw_calls_slot(-1)); }, "code.services",
       "gauge_draw calls services slot -1"},
      {"gauge_draw calling slot 30, which no gauge uses",
       [](const CheckCommand& t) { return t.patched(shipped("Dravel.dll"), draw_calls_slot(30)); }, "code.services",
       "gauge_draw calls services slot 30"},
      {"an import beyond the allowed list",
       [](auto&) { return shipped("Kestrune.dll"); },
       "file.imports",
       "USER32.dll!wsprintfA",
       {"--allow-import", "none"}},
  };
  for (const Planted& p : cases) {
    const Checked c = check(p.module(*this), p.options);
    const bool warning = p.result == "warn";
    EXPECT_EQ(c.program.exit_code, warning ? 0 : 1) << p.what << ": " << c.program.err;
    EXPECT_EQ(c.with(p.result), std::set<std::string>{p.fails}) << p.what << ":" << failures_of(c);
    if (warning) {
      EXPECT_EQ(c.with("fail"), std::set<std::string>{}) << p.what << ":" << failures_of(c);
    }
    if (!c.checks.count(p.fails)) continue;
    const std::string found = c.checks.at(p.fails)["found"];
    EXPECT_NE(found.find(p.message), std::string::npos) << p.what << ": " << found;
    EXPECT_EQ(c.document["passed"], warning) << p.what;
    // Counts are true: no check tells of more failing calls than it made.
    for (const auto& [name, one] : c.checks) {
      const std::string text = one["found"];
      for (std::sregex_iterator m(text.begin(), text.end(), of_calls), end; m != end; ++m)
        EXPECT_LE(std::stoul((*m)[1]), std::stoul((*m)[2])) << p.what << ": " << name << ": " << text;
    }
  }
}

// The section of the records, and of the exports with them, made executable as well: exports
// are data, and executable memory is no place for them, whatever else then fails.
void records_executable(std::vector<uint8_t>& bytes) {
  add_section_flags(
      bytes, [](const bench::FileSection& s) { return (s.characteristics & section_writable) != 0; },
      section_executable);
}

TEST_F(CheckCommand, AnExportInExecutableMemoryFailsTheExportsCheck) {
  const Checked c = check(patched(shipped("Dravel.dll"), records_executable), {"--no-contract"});
  EXPECT_EQ(c.program.exit_code, 1) << c.program.err;
  ASSERT_TRUE(c.with("fail").count("file.exports")) << failures_of(c);
  const std::string found = c.checks.at("file.exports")["found"];
  EXPECT_NE(found.find("Linkage does not lie in writable data"), std::string::npos) << found;
}

// What the contract run finds of an entry, before the report tells it once: file.entry fails
// these entries from their code, and the report then skips contract.entry; here the run's own
// result shows that running them finds the fault too (a write at load, a hang bounded by the
// call limit).
TEST_F(CheckCommand, TheContractRunFindsWhatTheEntryDoes) {
  const struct {
    const char* module;
    const char* message;
  } cases[] = {
      {"PlantedEntryWritesLinkage.dll",
       "the entry (process attach, at load): 1 of 1 calls, the first as the loader called it: wrote Linkage "
       "reserved[0] (module+0x"},
      {"PlantedEntryHangs.dll", "the module hung: module code ran for more than 5000 ms in the module's entry"},
  };
  for (const auto& one : cases) {
    const bench::OpenedModule module(planted(one.module));
    std::map<std::string, bench::check::CheckResult> results;
    for (const bench::check::ContractResult& r : bench::check::run_contract(module)) results[r.result.name] = r.result;
    ASSERT_TRUE(results.count("contract.entry")) << one.module;
    EXPECT_EQ(results["contract.entry"].outcome, bench::check::Outcome::failed) << one.module;
    EXPECT_NE(results["contract.entry"].found.find(one.message), std::string::npos)
        << one.module << ": " << results["contract.entry"].found;
    for (const auto& [name, r] : results) {
      if (name == "contract.entry") continue;
      EXPECT_NE(r.outcome, bench::check::Outcome::failed) << one.module << ": " << name;
    }
  }
}

// A resource editor changes a file and leaves its old checksum: --fix-checksum writes the true
// one, changing those four bytes alone, and leaves a file whose checksum is true as it is.
TEST_F(CheckCommand, FixChecksumWritesTheTrueChecksumAndNothingElse) {
  const std::string module = patched(shipped("Dravel.dll"), change_after_signing);
  const std::vector<uint8_t> before = module_file_test::read_bytes(module);
  const bench::StoredChecksum stale = bench::read_pe_checksum(before);
  ASSERT_NE(stale.stored, stale.computed);

  const Checked fixed = check(module, {"--fix-checksum", "--no-contract"});
  EXPECT_EQ(fixed.program.exit_code, 0) << failures_of(fixed);
  EXPECT_EQ(fixed.with("fail"), std::set<std::string>{});
  EXPECT_NE(fixed.program.err.find("wrote the checksum"), std::string::npos) << fixed.program.err;
  const std::vector<uint8_t> after = module_file_test::read_bytes(module);
  ASSERT_EQ(after.size(), before.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(i);
  for (size_t i : changed) EXPECT_TRUE(i >= stale.offset && i < stale.offset + 4) << "byte " << i << " changed";
  EXPECT_EQ(bench::read_pe_checksum(after).stored, stale.computed);

  const Checked again = check(module, {"--fix-checksum", "--no-contract"});
  EXPECT_EQ(again.program.exit_code, 0);
  EXPECT_NE(again.program.err.find("true already"), std::string::npos) << again.program.err;
  EXPECT_TRUE(module_file_test::read_bytes(module) == after);

  const ProgramResult twin = run({"check", native("Dravel"), "--fix-checksum"});
  EXPECT_EQ(twin.exit_code, 2) << twin.err;
  EXPECT_NE(twin.err.find("not a PE file"), std::string::npos) << twin.err;
}

TEST_F(CheckCommand, TextIsOneLinePerCheckAndASummary) {
  const std::string module = shipped("Ombrisk.gau");
  const ProgramResult text = run({"check", module});
  const Checked c = check(module);
  ASSERT_EQ(text.exit_code, c.program.exit_code) << text.err;
  std::vector<std::string> lines;
  std::istringstream in(text.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The module, a line per check, the summary.
  ASSERT_EQ(lines.size(), c.checks.size() + 2) << text.out;
  EXPECT_EQ(lines.front().rfind(module + " (PE32 i386, gauge \"KMV PT67R ITT 1\")", 0), 0u) << lines.front();
  size_t i = 1;
  for (const json& one : c.document["checks"]) {
    const std::string& line = lines[i++];
    const std::string result = one["result"] == "fail" ? "FAIL" : one["result"].get<std::string>();
    EXPECT_EQ(line.rfind("  " + result + " ", 0), 0u) << line;
    EXPECT_NE(line.find(one["name"].get<std::string>()), std::string::npos) << line;
    if (result == "FAIL" || result == "warn") {
      EXPECT_NE(line.find("expected " + one["expected"].get<std::string>() + "; found "), std::string::npos) << line;
    }
  }
  EXPECT_EQ(lines.back(), module + ": " + std::to_string(c.checks.size()) + " checks, " +
                              std::to_string(c.with("ok").size()) + " ok, " + std::to_string(c.with("warn").size()) +
                              " warned, " + std::to_string(c.with("fail").size()) + " failed, " +
                              std::to_string(c.with("skipped").size()) + " skipped");
  // Every check in the document carries all its fields.
  for (const json& one : c.document["checks"])
    for (const char* field : {"name", "group", "result", "expected", "found"})
      EXPECT_TRUE(one.contains(field)) << one.dump();
  EXPECT_EQ(c.document["summary"]["checks"], c.checks.size());
}

TEST_F(CheckCommand, WithoutTheContractItsChecksAreSkipped) {
  const Checked c = check(shipped("Dravel.dll"), {"--no-contract"});
  for (const auto& [name, one] : c.checks) {
    if (one["group"] != "contract") continue;
    EXPECT_EQ(one["result"], "skipped") << name;
    EXPECT_NE(one["found"].get<std::string>().find("--no-contract"), std::string::npos) << name;
  }
}

TEST_F(CheckCommand, AFileThatIsNoModuleFailsItsFirstCheckAndSkipsTheRest) {
  const std::string path = (scratch / "notes.dll").string();
  std::ofstream(path) << "MZ, but nothing more";
  const Checked c = check(path);
  EXPECT_EQ(c.program.exit_code, 1);
  EXPECT_EQ(c.with("fail"), std::set<std::string>{"file.format"});
  EXPECT_NE(c.checks.at("file.format")["found"].get<std::string>().find("notes.dll"), std::string::npos);
  EXPECT_EQ(c.with("ok"), std::set<std::string>{});
  EXPECT_EQ(c.document["format"], nullptr);
}

// A DLL that is no gauge module says so first, once, and every check that presupposes a gauge
// module is skipped naming that failure: here the fuel-flow module with its two exports renamed.
TEST_F(CheckCommand, ADllThatIsNoGaugeModuleSaysSoOnce) {
  const std::string module = patched(shipped("Dravel.dll"), [](std::vector<uint8_t>& bytes) {
    for (const std::string name : {"ImportTable", "Linkage"}) {
      const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end() + 1);  // with its zero
      ASSERT_NE(at, bytes.end()) << name;
      *at = 'X';
    }
    sign(bytes);
  });
  const Checked c = check(module);
  EXPECT_EQ(c.program.exit_code, 1);
  EXPECT_EQ(c.with("fail"), std::set<std::string>{"file.exports"}) << failures_of(c);
  EXPECT_EQ(c.with("ok"), std::set<std::string>{"file.format"});
  const std::string found = c.checks.at("file.exports")["found"];
  EXPECT_EQ(found.rfind("not a gauge module: it exports neither Linkage nor ImportTable", 0), 0u) << found;
  EXPECT_NE(found.find("XmportTable"), std::string::npos) << found;
  for (const auto& [name, one] : c.checks) {
    if (one["result"] != "skipped") continue;
    EXPECT_NE(one["found"].get<std::string>().find("no gauge module"), std::string::npos) << name << ": " << one;
  }
}

TEST_F(CheckCommand, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check"},
                                             {"check", shipped("Dravel.dll"), "--allow-import", "wsprintfA"},
                                             {"check", "--frobnicate", "x"}}) {
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, 2) << args.back() << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
