// The records and resources groups: the element tree decoded from the file, the mouse list the
// install routine hands over, the routine addresses, the bitmaps the elements name and the
// version record.
#include <map>
#include <optional>
#include <set>

#include "panel/panel_services.h"

#include "bench/check/check_context.h"
#include "bench/file/byte_reader.h"
#include "bench/file/dib_image.h"
#include "bench/file/element_points.h"
#include "bench/file/install_references.h"
#include "bench/file/version_record.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench::check {

Finding check_tree(const CheckContext& c) {
  if (!c.gauge) return failed(c.decode_error);
  std::string kinds;
  for (const ElementNode& node : c.gauge->elements()) kinds += (kinds.empty() ? "" : ", ") + node.path;
  return passed("gauge \"" + printable_text(c.gauge->gauge_name()) +
                "\": " + std::to_string(c.gauge->elements().size()) + " elements (" + kinds + ")");
}

Finding check_mouse_list(const CheckContext& c) {
  const InstallReferences refs = find_install_references(*c.gauge);
  bool hands_list = false;
  if (const RootWalk* walk = c.walk_of(c.gauge->header()->gauge_install))
    for (int32_t slot : walk->service_slots) hands_list = hands_list || slot == mouse_install_slot;
  if (refs.mouse_list.empty()) {
    if (hands_list)
      return failed(
          "gauge_install calls mouse_install, but none of the addresses its code holds is a mouse list ended by a "
          "kind-0 record within " +
          std::to_string(max_mouse_records) + " records");
    return passed("the gauge hands over no mouse list");
  }
  return passed(std::to_string(refs.mouse_list.size()) + " records, the last of kind 0" +
                (hands_list ? ", handed to mouse_install" : ""));
}

Finding check_code_addresses(const CheckContext& c) {
  const std::vector<uint32_t> offsets = c.gauge->code_offsets();
  std::vector<std::string> wrong;
  std::set<std::string> sections;
  if (c.pe) {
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
        const DataDirectory d = c.file.pe.directories[t.index];
        if (d.rva && o >= d.rva && o - d.rva < d.size) wrong.push_back("module+" + hex(o) + " lies in " + t.name);
      }
    }
  }
  if (!wrong.empty()) return failed(join_words(wrong));
  std::vector<std::string> names(sections.begin(), sections.end());
  return passed(std::to_string(offsets.size()) + " routine and callback addresses, all in the code" +
                (names.empty() ? std::string() : " (" + join_words(names) + ")"));
}

namespace {

// A bitmap resource as messages name it: "bitmap 0x1000", with its language when the module
// holds the identifier under more than one.
std::string resource_name(const FileResource& r, bool with_language) {
  std::string name = r.name.empty() ? "bitmap " + bitmap_name(static_cast<int32_t>(r.id))
                                    : "bitmap \"" + printable_text(r.name) + "\"";
  return with_language ? name + " (language " + std::to_string(r.language) + ")" : name;
}

}  // namespace

// Every bitmap resource, named by an element or not, in the module's format: the elements that
// name one get the first of its identifier in the file, and a bitmap no element names is art a
// builder may yet name, so all are held to it. A palette entry is blue, green, red and a
// reserved byte that is 0.
Finding check_bitmaps(const CheckContext& c) {
  std::map<int32_t, std::string> named;  // id -> the first element that names it
  if (c.gauge)
    for (const ElementNode& node : c.gauge->elements())
      if (node.element->bitmap_id != no_bitmap) named.emplace(node.element->bitmap_id, node.path);
  std::map<uint32_t, int> languages_of;  // bitmap id -> how many languages hold it
  for (const FileResource& r : c.file.resources)
    if (r.type == resource_type_bitmap && r.type_name.empty() && r.name.empty()) ++languages_of[r.id];
  std::vector<std::string> wrong, shown;
  bool unconverted = false;  // a bitmap not in the format whose reason does not name reskin, which converts it
  for (const auto& [id, path] : named) {
    if (id < 0 || !find_resource(c.file, resource_type_bitmap, static_cast<uint32_t>(id)))
      wrong.push_back("bitmap " + bitmap_name(id) + ", named by \"" + path + "\", is missing");
  }
  for (const FileResource& r : c.file.resources) {
    if (r.type != resource_type_bitmap || !r.type_name.empty()) continue;
    const bool several = r.name.empty() && languages_of[r.id] > 1;
    std::string name = resource_name(r, several);
    if (r.name.empty() && r.id <= INT32_MAX)
      if (const auto by = named.find(static_cast<int32_t>(r.id)); by != named.end())
        name += ", named by \"" + by->second + "\"";
    try {
      const DibImage image = decode_dib(r.data);
      std::vector<std::string> entries;
      for (size_t i = 0; i < image.palette.size(); ++i)
        if (const uint8_t reserved = r.data[image.header.header_size + 4 * i + 3]; reserved != 0)
          entries.push_back(std::to_string(i) + " (" + hex(reserved) + ")");
      if (!entries.empty()) {
        wrong.push_back(name + ": the reserved byte of palette " + (entries.size() == 1 ? "entry " : "entries ") +
                        (entries.size() > 4 ? join_words({entries.begin(), entries.begin() + 4}) + " and " +
                                                  std::to_string(entries.size() - 4) + " more"
                                            : join_words(entries)) +
                        " is not 0");
        continue;
      }
      shown.push_back(bitmap_name(static_cast<int32_t>(r.id)) +
                      (several ? " (" + std::to_string(r.language) + ")" : "") + " (" + std::to_string(image.width()) +
                      "x" + std::to_string(image.height()) + ")");
    } catch (const BenchError& e) {
      std::string why = e.what();
      if (why.starts_with("bitmap: ")) why.erase(0, 8);
      wrong.push_back(name + ": " + why);
      unconverted = unconverted || why.find("gauge-bench reskin") == std::string::npos;
    }
  }
  if (!wrong.empty())
    return failed(join_words(wrong) +
                  (unconverted ? " (gauge-bench reskin puts any PNG or BMP into a module in this format)" : ""));
  if (shown.empty()) return passed("the module has no bitmap");
  return passed(join_words(shown) + ": 8-bit, 256 colours, bottom-up, palettes' reserved bytes 0" +
                (c.gauge ? "" : " (the records do not decode, so which of them the elements name is unknown)"));
}

// Every resource under one language: an element names a bitmap by identifier alone, and which
// of several languages a host's lookup meets first is the host's, so a second language shows a
// builder one face on the bench and another in the host.
Finding check_language(const CheckContext& c) {
  const auto name_of = [](const FileResource& r) {
    const std::string type = r.type == resource_type_bitmap    ? "bitmap "
                             : r.type == resource_type_version ? "version record "
                             : !r.type_name.empty()            ? "type \"" + printable_text(r.type_name) + "\" "
                                                               : "type " + std::to_string(r.type) + " ";
    return type + (r.name.empty() ? bitmap_name(static_cast<int32_t>(r.id)) : "\"" + printable_text(r.name) + "\"");
  };
  std::map<uint32_t, std::vector<std::string>> by_language;
  std::map<std::string, std::set<uint32_t>> languages_of;  // a resource's name -> its languages
  for (const FileResource& r : c.file.resources) {
    by_language[r.language].push_back(name_of(r));
    languages_of[name_of(r)].insert(r.language);
  }
  if (by_language.empty()) return skipped("the module has no resources");
  if (by_language.size() == 1)
    return passed("all " + std::to_string(by_language.begin()->second.size()) + " resources under language " +
                  std::to_string(by_language.begin()->first));
  std::vector<std::string> repeated, parts;
  for (const auto& [name, languages] : languages_of)
    if (languages.size() > 1) {
      std::vector<std::string> numbers;
      for (uint32_t language : languages) numbers.push_back(std::to_string(language));
      repeated.push_back(name + " under languages " + join_words(numbers));
    }
  for (const auto& [language, names] : by_language)
    parts.push_back(std::to_string(language) + ": " +
                    (names.size() > 6 ? std::to_string(names.size()) + " resources" : join_words(names)));
  std::string found = repeated.empty() ? "" : join_words(repeated) + "; ";
  for (size_t i = 0; i < parts.size(); ++i) found += (i ? "; " : "by language, ") + parts[i];
  return failed(found +
                ". A host finds a bitmap by identifier alone, and which language it meets first is its own (the "
                "bench shows the first in the file)");
}

namespace {

// With --against, when every bitmap in `ids` has another size than the original's bitmap of
// that identifier: "bitmap 0x1000 (200x200, the original's 302x302) do so because it was resized
// from the original", the reason check_points is skipped: against.resources fails the resize and
// names the points it moved off the bitmap, so that one fault is one failure.
template <class SizeOf>
std::optional<std::string> resized_from_original(const CheckContext& c, const std::set<int32_t>& ids,
                                                 const SizeOf& size_of) {
  if (!c.options.against || c.options.against->format != c.file.format || ids.empty()) return std::nullopt;
  std::vector<std::string> resized;
  for (int32_t id : ids) {
    const FileResource* was =
        id >= 0 ? find_resource(*c.options.against, resource_type_bitmap, static_cast<uint32_t>(id)) : nullptr;
    const auto now = size_of(id);
    if (!was || !now) return std::nullopt;
    try {
      const DibImage original = decode_dib(was->data);
      if (original.width() == now->first && original.height() == now->second) return std::nullopt;
      resized.push_back("bitmap " + bitmap_name(id) + " (" + std::to_string(now->first) + "x" +
                        std::to_string(now->second) + ", the original's " + std::to_string(original.width()) + "x" +
                        std::to_string(original.height()) + ")");
    } catch (const BenchError&) {
      return std::nullopt;
    }
  }
  return join_words(resized) + " do so because " + (resized.size() == 1 ? "it was" : "they were") +
         " resized from the original";
}

}  // namespace

// Every point of the records inside the bitmap it is measured in (element_points.h): a pivot
// or a dial point outside the face, a pivot pixel outside the needle, a readout's box or an
// icon reaching past the background are drawn where the records' author never meant them.
Finding check_points(const CheckContext& c) {
  std::map<int32_t, std::optional<std::pair<int, int>>> sizes;  // id -> width and height, if it decodes
  const auto size_of = [&](int32_t id) -> std::optional<std::pair<int, int>> {
    if (const auto known = sizes.find(id); known != sizes.end()) return known->second;
    std::optional<std::pair<int, int>> size;
    if (const FileResource* r =
            id >= 0 ? find_resource(c.file, resource_type_bitmap, static_cast<uint32_t>(id)) : nullptr)
      try {
        const DibImage image = decode_dib(r->data);
        size = std::pair{image.width(), image.height()};
      } catch (const BenchError&) {
      }
    return sizes[id] = size;
  };
  const auto point_text = [](int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; };
  std::vector<std::string> outside, unknown;
  std::set<int32_t> outside_of;  // the bitmaps the points outside belong to
  size_t checked = 0;
  for (const MeasuredPoint& p : measured_points(c.gauge->elements())) {
    if (!p.bound || p.bitmap_id == no_bitmap) continue;
    const auto frame = size_of(p.bitmap_id);
    if (!frame) {
      unknown.push_back(bitmap_name(p.bitmap_id));
      continue;
    }
    const auto [width, height] = *frame;
    const std::string frame_text =
        "bitmap " + bitmap_name(p.bitmap_id) + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    const std::string what = "\"" + p.element + "\" " + p.meaning + " (" + p.field + ")";
    ++checked;
    if (p.is_box()) {
      if (p.x < 0 || p.y < 0 || int64_t{p.x} + p.width > width || int64_t{p.y} + p.height > height) {
        outside.push_back(what + " " + std::to_string(p.width) + "x" + std::to_string(p.height) + " at " +
                          point_text(p.x, p.y) + " reaches past " + frame_text);
        outside_of.insert(p.bitmap_id);
      }
      continue;
    }
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) {
      outside.push_back(what + " " + point_text(p.x, p.y) + " lies outside " + frame_text);
      outside_of.insert(p.bitmap_id);
      continue;
    }
    if (p.placed_bitmap == no_bitmap || p.placed_bitmap == p.bitmap_id) continue;
    if (const auto placed = size_of(p.placed_bitmap);
        placed && (int64_t{p.x} + placed->first > width || int64_t{p.y} + placed->second > height))
      if (p.meaning == "top-left") {  // a sprite moves, so only where it rests is asked of it
        outside.push_back("\"" + p.element + "\" bitmap " + bitmap_name(p.placed_bitmap) + " (" +
                          std::to_string(placed->first) + "x" + std::to_string(placed->second) + ") at " +
                          point_text(p.x, p.y) + " reaches past " + frame_text);
        outside_of.insert(p.bitmap_id);
      }
  }
  if (!outside.empty()) {
    if (const auto resized = resized_from_original(c, outside_of, size_of))
      return skipped("the points that lie outside " + *resized + " (against.resources)");
    return failed(join_words(outside));
  }
  std::set<std::string> missing(unknown.begin(), unknown.end());
  if (checked == 0 && !missing.empty())
    return skipped("the bitmaps the points are measured in (" + join_words({missing.begin(), missing.end()}) +
                   ") do not decode");
  return passed(
      std::to_string(checked) + (checked == 1 ? " point" : " points") + " inside the bitmaps they are measured in" +
      (missing.empty()
           ? std::string()
           : "; those in " + join_words({missing.begin(), missing.end()}) + " are not checked, as it does not decode"));
}

Finding check_version(const CheckContext& c) {
  const FileResource* r = find_resource(c.file, resource_type_version, 1);
  if (!r) return failed("the module has no version record (type 16, id 1)");
  VersionInfo v;
  try {
    v = parse_version_info(r->data);
  } catch (const BenchError& e) {
    return failed(std::string("the version record does not parse: ") + e.what());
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
  if (!wrong.empty()) return failed(join_words(wrong));
  const auto part = [](uint32_t word) { return std::to_string(word >> 16) + "." + std::to_string(word & 0xFFFF); };
  return passed("file version " + part(v.file_version_ms) + "." + part(v.file_version_ls) + ", " +
                std::to_string(v.strings.size()) + " strings");
}

}  // namespace bench::check
