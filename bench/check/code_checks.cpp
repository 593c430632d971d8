// The code group: the module's code followed from the addresses its headers and records name,
// every reachable instruction held to the original Pentium's instruction set, and no
// signalling comparison among them.
#include <algorithm>
#include <cstring>
#include <map>

#include "panel/string_element.h"

#include "bench/check/check_context.h"
#include "bench/file/module_image.h"
#include "bench/sys/bench_error.h"

namespace bench::check {

namespace {

const char* const walk_expected =
    "every instruction reachable from the entry, the routines and the callbacks decoded and followed, each "
    "indirect call or jump resolved (a services slot, an import, a jump table)";
const char* const pentium_expected =
    "only instructions of the original Pentium (8086 to 486 integer, the Pentium's own, x87): no cmov, fcmov, "
    "fcomi, fucomi, MMX or SSE";
const char* const compares_expected =
    "quiet floating-point comparisons only (fucom and its kin), none that traps on a NaN (fcom, ficom, ftst, "
    "fcomi), in every callback and routine";

// The most findings a line tells in full.
constexpr size_t findings_told = 3;

std::string describe(const CodeSpace& space, const CodeFinding& f) {
  std::string text = f.instruction.empty() ? "at " + module_offset(space, f.address)
                                           : f.instruction + " at " + module_offset(space, f.address);
  return text + " (reached from " + f.root + "): " + f.detail;
}

// The findings of one kind, told as one line: the first few, then how many more.
std::string tell(const CodeSpace& space, const std::vector<const CodeFinding*>& findings) {
  std::string text;
  for (size_t i = 0; i < findings.size() && i < findings_told; ++i)
    text += (i ? "; " : "") + describe(space, *findings[i]);
  if (findings.size() > findings_told) text += "; and " + std::to_string(findings.size() - findings_told) + " more";
  return text;
}

std::vector<const CodeFinding*> of_kind(const CodeWalk& walk, CodeFinding::Kind kind) {
  std::vector<const CodeFinding*> found;
  for (const CodeFinding& f : walk.findings)
    if (f.kind == kind) found.push_back(&f);
  return found;
}

// The routines and callbacks the records name, each once: two slots that name one routine (a
// module's start and stop routines, two readouts' value callbacks) are one root named twice.
void add_roots(CheckContext& c) {
  std::vector<CodeRoot> roots;
  const uint64_t base = c.space->base;
  const auto add = [&](const std::string& name, std::optional<uint32_t> offset, bool callback) {
    if (!offset) return;
    for (CodeRoot& r : roots)
      if (r.address == base + *offset) {
        r.name += " and " + name;
        r.callback = r.callback || callback;
        return;
      }
    roots.push_back({name, base + *offset, callback});
  };
  if (c.file.entry_point_rva != 0) add("the entry", c.file.entry_point_rva, false);
  if (c.gauge) {
    const DecodedGauge& g = *c.gauge;
    add("module_init", g.code_offset_of(g.linkage()->module_init), false);
    add("module_deinit", g.code_offset_of(g.linkage()->module_deinit), false);
    const GaugeHeader& h = *g.header();
    add("gauge_query", g.code_offset_of(h.gauge_query), false);
    add("gauge_install", g.code_offset_of(h.gauge_install), false);
    add("gauge_initialize", g.code_offset_of(h.gauge_initialize), false);
    add("gauge_update", g.code_offset_of(h.gauge_update), false);
    add("gauge_generate", g.code_offset_of(h.gauge_generate), false);
    add("gauge_draw", g.code_offset_of(h.gauge_draw), false);
    add("gauge_kill", g.code_offset_of(h.gauge_kill), false);
    for (const ElementNode& node : g.elements()) {
      for (const ElementVariable& v : element_variables(node.element))
        add("the " + std::string(v.role) + " callback of \"" + node.path + "\"", g.code_offset_of(v.callback), true);
      if (const StringElement* s = element_as<StringElement>(node.element))
        add("the string callback of \"" + node.path + "\"", g.code_offset_of(s->string_callback), true);
    }
  }
  c.roots = std::move(roots);
}

}  // namespace

void walk_module_code(CheckContext& c) {
  const ModuleFile& file = c.file;
  // The image as linked: without its relocations the reader lays it out at its preferred base.
  ModuleFile linked = file;
  linked.relocations.clear();
  try {
    const ModuleImage image(linked);
    CodeSpace space;
    space.base = image.base();
    space.bytes.assign(static_cast<size_t>(file.image_size), 0);
    for (const ImageSegment& s : file.segments) {
      if (s.memory_size == 0) continue;
      const Bytes mapped = image.bytes(space.base + s.address, s.memory_size);
      std::copy(mapped.begin(), mapped.end(), space.bytes.begin() + static_cast<std::ptrdiff_t>(s.address));
      if (s.executable) space.executable.push_back({space.base + s.address, space.base + s.address + s.memory_size});
    }
    for (const ImageRelocation& r : file.relocations)
      if (space.in_image(space.base + r.address)) space.mark_relocated(space.base + r.address);
    for (const auto& [rva, name] : c.headers->import_slots) space.import_slots[space.base + rva] = name;
    if (const FileExport* table = find_export(file, "ImportTable")) {
      for (size_t i = 0; i < max_import_entries; ++i) {
        const uint64_t entry = space.base + table->rva + 8 * i;
        if (!image.contains(entry, 8)) break;
        const uint32_t id = image.u32(entry);
        if (id == 0) break;
        if (id == panel_services_import_id) space.services_fields.insert(entry + 4);
      }
    }
    c.space = std::move(space);
  } catch (const BenchError& e) {
    c.decode_error = c.decode_error.empty() ? e.what() : c.decode_error;
    return;
  }
  add_roots(c);
  c.walk = walk_code(*c.space, c.roots);
}

void check_code(CheckContext& c) {
  if (!c.pe) {
    const char* why =
        "a native twin runs x86-64 code built for this machine; the Pentium's instruction set and the host's "
        "floating-point rules are asked of the PE module";
    c.skip("code.walk", walk_expected, why);
    c.skip("code.pentium", pentium_expected, why);
    c.skip("code.quiet_compares", compares_expected, why);
    return;
  }
  if (!c.walk) {
    c.fail("code.walk", walk_expected, "the code cannot be laid out: " + c.decode_error);
    c.skip("code.pentium", pentium_expected, "no code could be followed");
    c.skip("code.quiet_compares", compares_expected, "no code could be followed");
    return;
  }
  if (!c.gauge) {
    const std::string why = "only the entry could be followed: the records do not decode";
    c.skip("code.walk", walk_expected, why);
    c.skip("code.pentium", pentium_expected, why);
    c.skip("code.quiet_compares", compares_expected, why);
    return;
  }
  const CodeWalk& w = *c.walk;
  const CodeSpace& space = *c.space;
  const auto gaps = of_kind(w, CodeFinding::Kind::gap);
  if (!gaps.empty()) {
    c.fail("code.walk", walk_expected, tell(space, gaps));
  } else {
    std::string found = std::to_string(w.instructions) + " instructions from " + std::to_string(c.roots.size()) +
                        " routines and callbacks; " + std::to_string(w.service_calls) +
                        " calls of the host's services, " + std::to_string(w.import_calls) + " of imports";
    if (w.jump_tables) found += ", " + std::to_string(w.jump_tables) + " jump tables";
    c.ok("code.walk", walk_expected, found);
  }
  const auto foreign = of_kind(w, CodeFinding::Kind::not_pentium);
  if (!foreign.empty()) {
    c.fail("code.pentium", pentium_expected, tell(space, foreign));
  } else {
    c.ok("code.pentium", pentium_expected,
         "all " + std::to_string(w.instructions) + " reachable instructions" +
             (gaps.empty() ? "" : " that could be followed"));
  }
  const auto signalling = of_kind(w, CodeFinding::Kind::signalling_compare);
  if (!signalling.empty()) {
    c.fail("code.quiet_compares", compares_expected, tell(space, signalling));
  } else {
    c.ok("code.quiet_compares", compares_expected, "no signalling comparison among the reachable instructions");
  }
}

}  // namespace bench::check
