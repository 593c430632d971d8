// The code group: the module's code followed from the addresses its headers and records name,
// every reachable instruction held to the original Pentium's instruction set, no signalling
// comparison among them, and the services each routine calls held to the frame's.
#include <algorithm>
#include <cstring>
#include <map>

#include "panel/panel_services.h"
#include "panel/string_element.h"

#include "bench/check/check_context.h"
#include "bench/file/element_tree.h"
#include "bench/file/module_image.h"
#include "bench/sys/bench_error.h"

namespace bench::check {

namespace {

// The most findings a line tells in full.
constexpr size_t findings_told = 3;

// A finding without instruction text, such as code that runs into bytes that are not executable,
// opens with its address instead: "at module+0x1234 (reached from gauge_draw): ...".
std::string describe(const CodeSpace& space, const CodeFinding& f) {
  std::string text = f.instruction.empty() ? "at " + module_offset(space, f.address)
                                           : f.instruction + " at " + module_offset(space, f.address);
  return text + " (reached from " + f.root + "): " + f.detail;
}

// The findings of one kind, told as one line: the first few, then how many more.
std::string tell(const CodeSpace& space, const std::vector<const CodeFinding*>& findings) {
  std::string text;
  // With five findings the first three are told in full and the line ends "; and 2 more"; with
  // three or fewer there is no tail.
  for (size_t i = 0; i < findings.size() && i < findings_told; ++i)
    text += (i ? "; " : "") + describe(space, *findings[i]);
  if (findings.size() > findings_told) text += "; and " + std::to_string(findings.size() - findings_told) + " more";
  return text;
}

// The pointers lead into walk.findings, so they hold only while the walk lives and its list is
// unchanged. The walker hands its findings over sorted by address, and that order is kept here.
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
  // Adds a root, or joins the name to a root already at that address: module_init and
  // module_deinit at one offset become "module_init and module_deinit", walked once. A field that
  // yields no offset adds nothing.
  const auto add = [&](const std::string& name, std::optional<uint32_t> offset, bool callback) {
    if (!offset) return;
    for (CodeRoot& r : roots)
      if (r.address == base + *offset) {
        r.name += " and " + name;
        // Once any of the joined names is a callback the root counts as one, so check_services
        // then allows it no service call at all.
        r.callback = r.callback || callback;
        return;
      }
    roots.push_back({name, base + *offset, callback});
  };
  // An entry address of zero means the module has no entry, so it must not become a root at the
  // image's base.
  if (c.file.entry_point_rva != 0) add("the entry", c.file.entry_point_rva, false);
  // When the records did not decode, the entry is the only root there can be.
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
    // These roots are marked as callbacks. check_services holds them to calling no service, and a
    // finding that both a routine and a callback reach is told under the callback's name.
    for (const ElementNode& node : g.elements()) {
      for (const ElementVariable& v : element_variables(node.element))
        add("the " + std::string(v.role) + " callback of \"" + node.path + "\"", g.code_offset_of(v.callback), true);
      if (const ElementText text = element_text_slots(node.element))
        add("the string callback of \"" + node.path + "\"", g.code_offset_of(*text.callback), true);
    }
  }
  // The order settled here matters: the walk adds one RootWalk for each root in turn, and the
  // service checks pair the two lists by index.
  c.roots = std::move(roots);
}

}  // namespace

// If the reader throws a BenchError, its text goes into layout_error and both space and walk stay
// empty, which is how check_walk knows that there was no layout.
void walk_module_code(CheckContext& c) {
  const ModuleFile& file = c.file;
  // The image as linked: without its relocations the reader lays it out at its preferred base.
  ModuleFile linked = file;
  linked.relocations.clear();
  try {
    const ModuleImage image(linked);
    CodeSpace space;
    space.base = image.base();
    // The buffer spans the whole image, zero-filled, so that an address less the base is always
    // its index, even in the gaps between segments.
    space.bytes.assign(static_cast<size_t>(file.image_size), 0);
    for (const ImageSegment& s : file.segments) {
      if (s.memory_size == 0) continue;
      const Bytes mapped = image.bytes(space.base + s.address, s.memory_size);
      std::copy(mapped.begin(), mapped.end(), space.bytes.begin() + static_cast<std::ptrdiff_t>(s.address));
      // The end is exclusive: with a base of 0x10000000, a segment at 0x1000 of 0x200 bytes covers
      // 0x10001000 up to, but not including, 0x10001200.
      if (s.executable) space.executable.push_back({space.base + s.address, space.base + s.address + s.memory_size});
    }
    // Taken from the file itself, as the copy's list was emptied above. The walk needs these marks
    // to accept jump table entries and to tell which address fields the loader adjusts.
    for (const ImageRelocation& r : file.relocations)
      if (space.in_image(space.base + r.address)) space.mark_relocated(space.base + r.address);
    // Keyed by the slot's absolute address, because that is the displacement in a call or load
    // through the import address table.
    for (const FileImport& i : file.imports) space.import_slots[space.base + i.slot_rva] = i.library + "!" + i.function;
    if (const FileExport* table = find_export(file, "ImportTable")) {
      for (size_t i = 0; i < max_import_entries; ++i) {
        // Each entry is 8 bytes, an id and then a pointer. For a table at offset 0x3000, the
        // second entry starts at 0x3008 and its pointer field is at 0x300C. The field's address is
        // what gets recorded, since the code loads the services table from there. An id of zero
        // ends the table.
        const uint64_t entry = space.base + table->rva + 8 * i;
        if (!image.contains(entry, 8)) break;
        const uint32_t id = image.u32(entry);
        if (id == 0) break;
        if (id == panel_services_import_id) space.services_fields.insert(entry + 4);
      }
    }
    // Stored only once it is complete, so a throw part way leaves no half-built space behind.
    c.space = std::move(space);
  } catch (const BenchError& e) {
    c.layout_error = e.what();
    return;
  }
  // Comes after the space is stored, whose base it reads, and before the walk, which starts from
  // the roots it collects.
  add_roots(c);
  c.walk = walk_code(*c.space, c.roots);
}

namespace {

// The services the frame's routines call, by routine: the sets a routine's calls may make, the
// first the plain one. Order is the run's to check (contract.lifecycle).
struct ServiceRule {
  const char* routine;
  // Slots may stand in any order, as both sides are sorted before they are compared. A rule needs
  // either one variant or at least three: with more than one, check_services names the second and
  // the third in its message.
  std::vector<std::vector<int32_t>> variants;
};

// The doubled empty braces of module_init and module_deinit give one variant with no slots,
// meaning that no service may be called, rather than a rule without variants.
std::vector<ServiceRule> frame_service_rules() {
  return {
      {"module_init", {{}}},
      {"module_deinit", {{}}},
      {"gauge_query", {{list_query_slot}}},
      {"gauge_install",
       {{list_install_slot},
        {list_install_slot, mouse_install_slot, mouse_register_slot},
        {list_install_slot, named_var_register_slot}}},
      {"gauge_initialize", {{list_initialize_slot}}},
      {"gauge_update", {{list_update_slot}}},
      {"gauge_generate", {{list_generate_slot}}},
      {"gauge_draw", {{list_draw_slot}}},
      {"gauge_kill",
       {{list_kill_slot}, {mouse_unregister_slot, list_kill_slot}, {list_kill_slot, named_var_unregister_slot}}},
  };
}

// The routine fields of the records, by the name the rules use.
std::optional<uint32_t> routine_offset(const DecodedGauge& g, const std::string& routine) {
  const GaugeHeader& h = *g.header();
  if (routine == "module_init") return g.code_offset_of(g.linkage()->module_init);
  if (routine == "module_deinit") return g.code_offset_of(g.linkage()->module_deinit);
  if (routine == "gauge_query") return g.code_offset_of(h.gauge_query);
  if (routine == "gauge_install") return g.code_offset_of(h.gauge_install);
  if (routine == "gauge_initialize") return g.code_offset_of(h.gauge_initialize);
  if (routine == "gauge_update") return g.code_offset_of(h.gauge_update);
  if (routine == "gauge_generate") return g.code_offset_of(h.gauge_generate);
  if (routine == "gauge_draw") return g.code_offset_of(h.gauge_draw);
  if (routine == "gauge_kill") return g.code_offset_of(h.gauge_kill);
  // A rule whose name has no branch above ends here and check_services passes over it silently, so
  // a new rule needs its branch too.
  return std::nullopt;
}

std::string slot_name(int32_t slot) {
  // The sign is tested before the cast, which would turn -1 into 4294967295. The walk does report
  // negative slots, for calls through a displacement below the table's start.
  const char* name = slot >= 0 ? panel_service_name(static_cast<uint32_t>(slot)) : nullptr;
  return name ? name : "services slot " + std::to_string(slot);
}

std::string slot_names(const std::vector<int32_t>& slots) {
  if (slots.empty()) return "no service";
  std::vector<std::string> names;
  for (int32_t s : slots) names.push_back(slot_name(s));
  return join_words(names);
}

// A slot that no gauge may call: one the frame's routines never call, before or past the table.
bool forbidden_slot(int32_t slot) { return slot < 0 || !panel_service_name(static_cast<uint32_t>(slot)); }

// Sorting comes first because std::unique drops only neighbouring repeats: 31, 24, 31 becomes 24,
// 31. The comparisons in check_services also rely on the sorted result.
std::vector<int32_t> distinct(std::vector<int32_t> slots) {
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

// Every call of a forbidden slot, as "gauge_draw calls services slot -1"; the entry's calls are
// file.entry's to tell.
std::vector<std::string> forbidden_calls(const CheckContext& c) {
  std::vector<std::string> calls;
  for (size_t i = 0; i < c.roots.size() && i < c.walk->roots.size(); ++i) {
    // The entry is known by its address, not its name, since other names may have been joined to
    // it.
    if (c.pe && c.file.entry_point_rva && c.roots[i].address == c.space->base + c.file.entry_point_rva) continue;
    for (int32_t slot : distinct(c.walk->roots[i].service_slots))
      if (forbidden_slot(slot)) calls.push_back(c.roots[i].name + " calls " + slot_name(slot));
  }
  return calls;
}

}  // namespace

std::vector<uint32_t> signalling_compare_offsets(const CheckContext& c) {
  std::vector<uint32_t> offsets;
  // An empty list therefore means either no such comparison or no walk; a caller that must tell
  // them apart has to look at c.walk.
  if (!c.walk || !c.space) return offsets;
  for (const CodeFinding& f : c.walk->findings)
    if (f.kind == CodeFinding::Kind::signalling_compare)
      offsets.push_back(static_cast<uint32_t>(f.address - c.space->base));
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

std::string forbidden_service_call(const CheckContext& c) {
  // forbidden_calls dereferences the walk untested, so this guard has to come first.
  if (!c.walk || !c.gauge) return {};
  const std::vector<std::string> calls = forbidden_calls(c);
  return calls.empty() ? std::string() : calls.front() + ", which no gauge may call";
}

Finding check_walk(const CheckContext& c) {
  // Only this check of the group copes with a missing walk; the other three dereference c.walk
  // directly and may run only when it exists.
  if (!c.walk) return failed("the code cannot be laid out: " + c.layout_error);
  const CodeWalk& w = *c.walk;
  const auto gaps = of_kind(w, CodeFinding::Kind::gap);
  if (!gaps.empty()) return failed(tell(*c.space, gaps));
  // Instructions are counted once per address over all roots, but service and import calls once
  // per root that reaches them: a helper shared by two routines adds its calls twice.
  std::string found = std::to_string(w.instructions) + " instructions from " + std::to_string(c.roots.size()) +
                      " routines and callbacks; " + std::to_string(w.service_calls) +
                      " calls of the host's services, " + std::to_string(w.import_calls) + " of imports";
  if (w.jump_tables) found += ", " + std::to_string(w.jump_tables) + " jump tables";
  return passed(found);
}

Finding check_pentium(const CheckContext& c) {
  const CodeWalk& w = *c.walk;
  const auto foreign = of_kind(w, CodeFinding::Kind::not_pentium);
  if (!foreign.empty()) return failed(tell(*c.space, foreign));
  // Gaps do not fail this check, as check_walk already does; they only narrow the claim to the
  // instructions that could be followed.
  return passed("all " + std::to_string(w.instructions) + " reachable instructions" +
                (of_kind(w, CodeFinding::Kind::gap).empty() ? "" : " that could be followed"));
}

Finding check_quiet_compares(const CheckContext& c) {
  // A comiss shows up both here and in check_pentium, because findings are kept by address and
  // kind together.
  const auto signalling = of_kind(*c.walk, CodeFinding::Kind::signalling_compare);
  if (!signalling.empty()) return failed(tell(*c.space, signalling));
  return passed("no signalling comparison among the reachable instructions");
}

Finding check_services(const CheckContext& c) {
  // Forbidden slots are settled first and fail the module; the differences from the frame's habits
  // looked for below only warn.
  const std::vector<std::string> forbidden = forbidden_calls(c);
  if (!forbidden.empty())
    return failed(join_words(forbidden) +
                  ": no gauge may call a slot the frame's routines never call (they call slots 24 to 29, 31 to 34, 37 "
                  "and 41 of the table's 42)");
  std::vector<std::string> unlike, shown;
  for (const ServiceRule& rule : frame_service_rules()) {
    const auto offset = routine_offset(*c.gauge, rule.routine);
    const RootWalk* walk = offset ? c.root_walk(c.space->base + *offset) : nullptr;
    if (!walk) continue;
    // Includes calls made in helpers that the routine calls directly, since the walk follows those
    // under the same root.
    const std::vector<int32_t> called = distinct(walk->service_slots);
    bool matches = false;
    for (const std::vector<int32_t>& variant : rule.variants) {
      // For example, a gauge_install seen to call only mouse_install_slot matches its second
      // variant if the walk has gaps, but is reported as unlike if it was followed completely.
      const std::vector<int32_t> wanted = distinct(variant);
      // A routine the walk could not wholly follow may make calls it did not see: only what it
      // did see is held to the rule.
      matches = matches || (walk->gaps ? std::includes(wanted.begin(), wanted.end(), called.begin(), called.end())
                                       : called == wanted);
    }
    // Where a rule has several variants, a match is noted as well, so that the passing line says
    // which services were seen.
    if (!matches)
      unlike.push_back(std::string(rule.routine) + " calls " + slot_names(called) + ", where the frame's calls " +
                       slot_names(rule.variants.front()) +
                       (rule.variants.size() > 1
                            ? " (or " + slot_names(rule.variants[1]) + ", or " + slot_names(rule.variants[2]) + ")"
                            : ""));
    else if (rule.variants.size() > 1)
      shown.push_back(std::string(rule.routine) + " " + slot_names(called));
  }
  // A callback is called with values, not to hand anything to the host.
  for (size_t i = 0; i < c.roots.size() && i < c.walk->roots.size(); ++i)
    if (c.roots[i].callback && !c.walk->roots[i].service_slots.empty())
      unlike.push_back(c.roots[i].name + " calls " + slot_names(distinct(c.walk->roots[i].service_slots)) +
                       ", where a callback calls no service");
  if (!unlike.empty())
    return warned(join_words(unlike) + ": not what the frame's routines do; a warning, in case it is not meant");
  return passed("each routine calls what the frame's calls (" + join_words(shown) +
                "; the others their list service alone); no callback calls a service");
}

}  // namespace bench::check
