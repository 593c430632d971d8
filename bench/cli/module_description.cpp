/*
 * Turns a module file and its decoded gauge into one ModuleDescription of plain values for
 * printing. A single pass copies the file's tables, then the linkage and gauge header, then walks
 * the elements, and last adds what needs the whole element list: measured points, install
 * references, drawing hints and resources. Text taken from the module goes through printable_text
 * on the way, while routines and callbacks become offsets. Elements, hints and resources share one
 * cache of decoded bitmaps, so a broken bitmap is reported as an error text in each place rather
 * than ending the description.
 */
#include "bench/cli/module_description.h"

#include <cstring>
#include <map>
#include <type_traits>

#include "bench/draw/text_face.h"
#include "bench/file/dib_image.h"
#include "bench/file/element_kinds.h"
#include "bench/file/element_points.h"
#include "bench/file/install_references.h"
#include "bench/file/record_layouts.h"
#include "bench/sys/printable_text.h"
#include "bench/view/token_table.h"

namespace bench::cli {

namespace {

// Holds references to the file and the gauge, so both must outlive it; describe_module makes one
// for each call, and the bitmap cache goes with it.
class Describer {
 public:
  Describer(const ModuleFile& file, const DecodedGauge& gauge) : file_(file), gauge_(gauge) {}

  ModuleDescription describe() {
    ModuleDescription d;
    d.file = &file_;
    // The loop variable is a copy, so the escaped name goes into the description and the file's
    // own record keeps its raw bytes. Imports and sections are treated the same way.
    for (FileExport e : file_.exports) {
      e.name = printable_text(e.name);
      d.exports.push_back(std::move(e));
    }
    for (FileImport i : file_.imports) {
      i.library = printable_text(i.library);
      i.function = printable_text(i.function);
      d.imports.push_back(std::move(i));
    }
    for (FileSection s : file_.sections) {
      s.name = printable_text(s.name);
      d.sections.push_back(std::move(s));
    }
    const ModuleLinkage& linkage = *gauge_.linkage();
    d.linkage_version = linkage.version;
    d.module_routines = routines(linkage);
    // The id is stored before it is tested, so the end entry's 0 is listed too: ids 1, 4, 0 give
    // three entries. The table must end with id 0, as nothing else stops the loop.
    for (const ImportEntry* e = gauge_.import_table();; ++e) {
      d.import_ids.push_back(e->id);
      if (e->id == 0) break;
    }
    const GaugeHeader& h = *gauge_.header();
    d.gauge_name = printable_text(gauge_.gauge_name());
    d.header_version = h.version;
    d.nominal_size = h.nominal_size;
    d.gauge_routines = routines(h);

    // Elements refer to their parents by address and measured points name them by path; these maps
    // turn both into positions in d.elements, which is filled in the same order as
    // gauge_.elements().
    std::map<const ElementHeader*, size_t> index_of;
    std::map<std::string, size_t> index_by_path;
    for (size_t i = 0; i < gauge_.elements().size(); ++i) {
      const ElementNode& node = gauge_.elements()[i];
      index_of[node.element] = i;
      index_by_path[node.path] = i;
      ElementDescription e = element(node);
      e.index = i;
      // A parent has to come before its children in the element list, since at() throws for an
      // element not yet indexed.
      if (node.parent) e.parent = index_of.at(node.parent);
      d.elements.push_back(std::move(e));
    }
    for (const MeasuredPoint& p : measured_points(gauge_.elements())) {
      // Drops an array index, so "dial_table[3]" becomes "dial_table", while "position" has no
      // bracket and stays whole. emplace keeps the first bitmap recorded for a field, so the later
      // points of one table change nothing.
      const std::string field = p.field.substr(0, p.field.find('['));
      d.elements[index_by_path.at(p.element)].measured_in.emplace(field, p.bitmap_id);
    }
    const InstallReferences references = find_install_references(gauge_);
    for (const std::string& name : references.named_cells) d.named_cells.push_back(printable_text(name));
    d.mouse_list = references.mouse_list;
    // A bitmap that is absent or cannot be decoded has no size to offer, so the hints get nullopt
    // instead of a width and height of 0.
    d.hints = drawing_hints_for(gauge_.elements(), [this](int32_t id) -> std::optional<std::pair<int, int>> {
      const BitmapDescription& b = bitmap(id);
      if (b.error) return std::nullopt;
      return std::pair{b.width, b.height};
    });
    for (const FileResource& r : file_.resources) d.resources.push_back(resource(r));
    return d;
  }

 private:
  const ModuleFile& file_;
  const DecodedGauge& gauge_;
  std::map<int32_t, BitmapDescription> bitmaps_;  // each bitmap decoded once

  CodeOffset code(const void* marker) const { return gauge_.code_offset(marker); }

  // The routine fields of a record, in record order, by the names its layout list gives them.
  template <class Record>
  std::vector<NamedOffset> routines(const Record& record) const {
    std::vector<NamedOffset> out;
    // Fields that are not function pointers are dropped at compile time, because the cast to a
    // code address would not suit them. A new routine in the record's layout list is therefore
    // picked up here without a change.
    RecordLayout<Record>::for_each_field([&](auto field) {
      using Type = typename decltype(field)::type;
      if constexpr (std::is_pointer_v<Type> && std::is_function_v<std::remove_pointer_t<Type>>)
        out.push_back({field.name, code(reinterpret_cast<const void*>(record.*field.member))});
    });
    return out;
  }

  // A BenchError from the decoder becomes the description's error text, with the sizes left at 0;
  // other exceptions pass through to the caller.
  static BitmapDescription decoded_bitmap(int32_t id, const std::vector<uint8_t>& data) {
    BitmapDescription b{.id = id, .error = std::nullopt};
    try {
      const DibImage image = decode_dib(data);
      b.width = image.width();
      b.height = image.height();
      b.bits_per_pixel = image.header.bits_per_pixel;
    } catch (const BenchError& e) {
      b.error = e.what();
    }
    return b;
  }

  // A bitmap's size, decoded once for all the elements and the resource list that name it.
  const BitmapDescription& bitmap(int32_t id) {
    // Failures are cached like successes, so a missing bitmap is looked up once. The returned
    // reference stays valid as more bitmaps are added, because std::map does not move its entries.
    if (const auto known = bitmaps_.find(id); known != bitmaps_.end()) return known->second;
    const FileResource* r = find_resource(file_, resource_type_bitmap, static_cast<uint32_t>(id));
    BitmapDescription b =
        r ? decoded_bitmap(id, r->data) : BitmapDescription{.id = id, .error = "no such bitmap resource"};
    return bitmaps_[id] = b;
  }

  VariableDescription variable(const ElementVariable& v) const {
    VariableDescription out;
    out.meaning = v.meaning;
    out.token = v.variable->token;
    out.callback = code(reinterpret_cast<const void*>(v.callback));
    // A token without an entry in the table leaves quantity and unit unset, and its number is
    // still reported.
    if (const TokenInfo* t = token_info(v.variable->token)) {
      out.quantity = std::string(t->quantity);
      out.unit = std::string(t->unit);
    }
    return out;
  }

  // Each kind's own fields.
  ElementDetails details(const StaticElement&) { return std::monostate{}; }
  ElementDetails details(const IconElement&) { return std::monostate{}; }
  ElementDetails details(const NeedleElement& n) {
    NeedleDetails out{.dial_table = {}, .needle_point = n.needle_point};
    for (uint32_t i = 0; i < n.dial_count; ++i)
      out.dial_table.push_back({n.dial_table[i].value, n.dial_table[i].x, n.dial_table[i].y});
    return out;
  }
  ElementDetails details(const StringElement& s) {
    // The face name may fill its whole array with no terminator, so the length is bounded by the
    // array's size.
    const std::string face(s.font_face, strnlen(s.font_face, sizeof s.font_face));
    std::string matched;
    // The family that text would be drawn in depends on the faces found here; finding none is
    // noted in the result and does not stop the description.
    try {
      matched = match_text_face(face, s.font_weight).family;
    } catch (const BenchError&) {
      matched = "no face found";
    }
    return StringDetails{.box_width = s.box_size[0],
                         .box_height = s.box_size[1],
                         .text_colour = s.text_colour,
                         .font_face = printable_text(face),
                         .drawn_in = matched,
                         .font_weight = s.font_weight,
                         .text_flags = s.text_flags,
                         .text_length = s.text_length,
                         .string_callback = code(reinterpret_cast<const void*>(s.string_callback))};
  }
  ElementDetails details(const MovingElement& m) { return MovingDetails{m.x_min, m.x_max, m.y_min, m.y_max}; }
  // The order is fixed by SpriteDetails: x shift, y shift, turn.
  ElementDetails details(const SpriteElement& s) { return SpriteDetails{{s.x_scale, s.y_scale, s.angle_scale}}; }

  // Fills in what the node alone can tell. The index, the parent and measured_in need the whole
  // list, so describe() adds them afterwards.
  ElementDescription element(const ElementNode& node) {
    const ElementHeader& e = *node.element;
    ElementDescription out;
    out.depth = node.depth;
    out.kind = element_kind_name(e.kind);
    out.path = node.path;
    // A negative identifier means the element has no bitmap; 0 is a valid one and is looked up.
    if (e.bitmap_id >= 0) out.bitmap = bitmap(e.bitmap_id);
    out.position = e.position;
    out.second_point = e.second_point;
    out.image_flags = e.image_flags;
    if (e.image_flags & image_bit0) out.flag_meanings.push_back("black transparent");
    if (e.image_flags & image_bit2) out.flag_meanings.push_back("lit");
    if (e.image_flags & image_hidden) out.flag_meanings.push_back("hidden");
    // The rules end at the first key of 0, which is not listed itself, and a null pointer gives an
    // empty list.
    for (const FailureRule* r = e.failures; r && r->key != 0; ++r) out.failures.emplace_back(r->key, r->action);
    for (const ElementVariable& v : element_variables(node.element)) out.variables.push_back(variable(v));
    // visit_element hands over the record as its own kind, and overload resolution then picks the
    // matching details(). A new kind needs an overload of its own.
    out.details = visit_element(e, [&](const auto& record) { return details(record); });
    return out;
  }

  ResourceDescription resource(const FileResource& r) {
    // The description keeps a pointer to the file's resource, not a copy of its data.
    ResourceDescription out{&r, std::nullopt, false};
    if (r.type != resource_type_bitmap) return out;
    // The bitmap an element would find by this identifier is described once for both.
    out.element_bitmap =
        r.name.empty() && r.type_name.empty() && r.id <= INT32_MAX && find_resource(file_, r.type, r.id) == &r;
    // The cache is keyed by number alone, so only the resource that a lookup by that number finds
    // may use it. A named bitmap, or a second one with the same number, is decoded from its own
    // data; otherwise it would show the size of another picture.
    if (out.element_bitmap)
      out.bitmap = bitmap(static_cast<int32_t>(r.id));
    else
      out.bitmap = decoded_bitmap(static_cast<int32_t>(r.id), r.data);
    return out;
  }
};

}  // namespace

ModuleDescription describe_module(const ModuleFile& file, const DecodedGauge& gauge) {
  return Describer(file, gauge).describe();
}

}  // namespace bench::cli
