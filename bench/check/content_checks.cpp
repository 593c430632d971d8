// The records and resources groups: the element tree decoded from the file, the mouse list the
// install routine hands over, the routine addresses, the bitmaps the elements name and the
// version record.
#include <map>
#include <set>

#include "panel/panel_services.h"

#include "bench/check/check_context.h"
#include "bench/file/byte_reader.h"
#include "bench/file/dib_image.h"
#include "bench/file/install_references.h"
#include "bench/file/version_record.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench::check {

namespace {

const char* const tree_expected =
    "records that decode from Linkage to a valid element tree: known kinds, lists ended, bitmaps present, dial "
    "tables ascending and of their stated count, no cycles";
const char* const mouse_expected = "the mouse list the install routine hands over ended by a record of kind 0";
const char* const code_expected =
    "every routine and callback address inside the module's code, not in the tables that share its section";
const char* const bitmaps_expected =
    "every bitmap an element names present, and an 8-bit, 256-colour, uncompressed, bottom-up device-independent "
    "bitmap whose palette and rows are all there";
const char* const version_expected =
    "a version record (type 16, id 1) that parses, with signature 0xFEEF04BD, structure version 1.0, flags within "
    "their mask, and a known operating system and file type";

void check_tree(CheckContext& c) {
  if (!c.gauge) return c.fail("records.tree", tree_expected, c.decode_error);
  std::string kinds;
  for (const ElementNode& node : c.gauge->elements()) kinds += (kinds.empty() ? "" : ", ") + node.path;
  c.ok("records.tree", tree_expected,
       "gauge \"" + printable_text(c.gauge->gauge_name()) + "\": " + std::to_string(c.gauge->elements().size()) +
           " elements (" + kinds + ")");
}

void check_mouse_list(CheckContext& c) {
  if (!c.gauge) return c.skip("records.mouse_list", mouse_expected, "the records do not decode");
  const InstallReferences refs = find_install_references(*c.gauge);
  bool hands_list = false;
  if (const auto install = c.gauge->code_offset_of(c.gauge->header()->gauge_install); install && c.space)
    if (const RootWalk* walk = c.root_walk(c.space->base + *install))
      for (uint32_t slot : walk->service_slots) hands_list = hands_list || slot == mouse_install_slot;
  if (refs.mouse_list.empty()) {
    if (hands_list)
      return c.fail("records.mouse_list", mouse_expected,
                    "gauge_install calls mouse_install, but none of the addresses its code holds is a mouse list ended "
                    "by a kind-0 record within " +
                        std::to_string(max_mouse_records) + " records");
    return c.ok("records.mouse_list", mouse_expected, "the gauge hands over no mouse list");
  }
  c.ok("records.mouse_list", mouse_expected,
       std::to_string(refs.mouse_list.size()) + " records, the last of kind 0" +
           (hands_list ? ", handed to mouse_install" : ""));
}

void check_code_addresses(CheckContext& c) {
  if (!c.gauge) return c.skip("records.code_addresses", code_expected, "the records do not decode");
  const std::vector<uint32_t> offsets = c.gauge->code_offsets();
  std::vector<std::string> wrong;
  std::set<std::string> sections;
  if (c.pe && c.headers) {
    // The code section may hold the export table, read-only data and (in older layouts) the
    // resources and import tables; a routine address among those is no routine.
    const struct {
      unsigned index;
      const char* name;
    } tables[] = {{directory_export, "the export table"},
                  {directory_import, "the import table"},
                  {directory_resource, "the resources"},
                  {directory_import_address, "the import address table"}};
    for (uint32_t o : offsets) {
      const int s = section_holding(c.file, o);
      if (s >= 0) sections.insert(printable_text(c.file.sections[static_cast<size_t>(s)].name));
      for (const auto& t : tables) {
        const DataDirectory d = c.headers->directories[t.index];
        if (d.rva && o >= d.rva && o - d.rva < d.size) wrong.push_back("module+" + hex(o) + " lies in " + t.name);
      }
    }
  }
  if (!wrong.empty()) return c.fail("records.code_addresses", code_expected, join_words(wrong));
  std::vector<std::string> names(sections.begin(), sections.end());
  c.ok("records.code_addresses", code_expected,
       std::to_string(offsets.size()) + " routine and callback addresses, all in the code" +
           (names.empty() ? std::string() : " (" + join_words(names) + ")"));
}

void check_bitmaps(CheckContext& c) {
  if (!c.gauge)
    return c.skip("resources.bitmaps", bitmaps_expected,
                  "the records do not decode, so which bitmaps they name is unknown");
  std::map<int32_t, std::string> named;  // id -> the first element that names it
  for (const ElementNode& node : c.gauge->elements())
    if (node.element->bitmap_id != no_bitmap) named.emplace(node.element->bitmap_id, node.path);
  std::vector<std::string> wrong, shown;
  for (const auto& [id, path] : named) {
    const std::string name = hex(static_cast<uint32_t>(id));
    const FileResource* r = id >= 0 ? find_resource(c.file, resource_type_bitmap, static_cast<uint32_t>(id)) : nullptr;
    if (!r) {
      wrong.push_back("bitmap " + name + ", named by \"" + path + "\", is missing");
      continue;
    }
    try {
      const DibImage image = decode_dib(r->data);
      shown.push_back(name + " (" + std::to_string(image.width()) + "x" + std::to_string(image.height()) + ")");
    } catch (const BenchError& e) {
      wrong.push_back("bitmap " + name + ", named by \"" + path + "\": " + e.what());
    }
  }
  if (!wrong.empty()) return c.fail("resources.bitmaps", bitmaps_expected, join_words(wrong));
  if (shown.empty()) return c.ok("resources.bitmaps", bitmaps_expected, "no element names a bitmap");
  c.ok("resources.bitmaps", bitmaps_expected, join_words(shown) + ": present, 8-bit, 256 colours, bottom-up");
}

void check_version(CheckContext& c) {
  const FileResource* r = find_resource(c.file, resource_type_version, 1);
  if (!r) return c.fail("resources.version", version_expected, "the module has no version record (type 16, id 1)");
  VersionInfo v;
  try {
    v = parse_version_info(r->data);
  } catch (const BenchError& e) {
    return c.fail("resources.version", version_expected, std::string("the version record does not parse: ") + e.what());
  }
  std::vector<std::string> wrong;
  if (v.signature != 0xFEEF04BD) wrong.push_back("signature " + hex32(v.signature));
  if (v.struct_version != 0x00010000) wrong.push_back("structure version " + hex32(v.struct_version));
  if (v.flags_mask & ~0x3Fu) wrong.push_back("flags mask " + hex32(v.flags_mask) + " names undefined flags");
  if (v.flags & ~v.flags_mask) wrong.push_back("flags " + hex32(v.flags) + " outside the mask " + hex32(v.flags_mask));
  // VOS_DOS_WINDOWS32, VOS_NT, VOS_NT_WINDOWS32 and VOS__WINDOWS32: the systems a 32-bit module is for.
  const std::set<uint32_t> systems = {0x00010004, 0x00040000, 0x00040004, 0x00000004};
  if (!systems.count(v.file_os)) wrong.push_back("operating system " + hex32(v.file_os) + ", not a 32-bit Windows");
  // VFT_APP or VFT_DLL, whose subtype is 0.
  if (v.file_type != 1 && v.file_type != 2)
    wrong.push_back("file type " + std::to_string(v.file_type) + ", neither 1 nor 2");
  else if (v.file_subtype != 0)
    wrong.push_back("file subtype " + std::to_string(v.file_subtype) + ", not 0");
  if (!wrong.empty()) return c.fail("resources.version", version_expected, join_words(wrong));
  const auto part = [](uint32_t word) { return std::to_string(word >> 16) + "." + std::to_string(word & 0xFFFF); };
  c.ok("resources.version", version_expected,
       "file version " + part(v.file_version_ms) + "." + part(v.file_version_ls) + ", " +
           std::to_string(v.strings.size()) + " strings");
}

}  // namespace

void check_records(CheckContext& c) {
  check_tree(c);
  check_mouse_list(c);
  check_code_addresses(c);
}

void check_resources(CheckContext& c) {
  check_bitmaps(c);
  check_version(c);
}

}  // namespace bench::check
