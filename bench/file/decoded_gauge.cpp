#include "bench/file/decoded_gauge.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <tuple>

#include "panel/icon_element.h"
#include "panel/moving_element.h"
#include "panel/needle_element.h"
#include "panel/sprite_element.h"
#include "panel/static_element.h"
#include "panel/string_element.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench {

// A field's place in both layouts: its offset in the module's 32-bit records (PE) and in the
// bench's own (ELF modules are built with the bench's layout).
#define AT(record, field, pe_offset) (pe_offset), offsetof(record, field)

namespace {

// What an element's `gauge` field holds when it names another header than the gauge's own, so
// that the tree walk reports it.
char foreign_gauge;

// The largest text buffer the bench gives a string element.
constexpr uint32_t max_text_length = 256;

}  // namespace

DecodedGauge::~DecodedGauge() = default;

void* DecodedGauge::allocate(size_t size, std::optional<uint32_t> image_offset) {
  const size_t rounded = (std::max<size_t>(size, 1) + 15) / 16 * 16;
  auto bytes = std::make_unique<std::byte[]>(rounded);  // zeroed
  void* start = bytes.get();
  blocks_.emplace(reinterpret_cast<uintptr_t>(start), Block{std::move(bytes), size, image_offset});
  return start;
}

const void* DecodedGauge::code_marker(uint32_t offset) {
  auto& marker = markers_by_offset_[offset];
  if (!marker) {
    marker = std::make_unique<std::byte>();
    offsets_by_marker_[reinterpret_cast<uintptr_t>(marker.get())] = offset;
  }
  return marker.get();
}

std::optional<uint32_t> DecodedGauge::code_offset(const void* field_value) const {
  const auto at = offsets_by_marker_.find(reinterpret_cast<uintptr_t>(field_value));
  if (at == offsets_by_marker_.end()) return std::nullopt;
  return at->second;
}

std::optional<uint32_t> DecodedGauge::image_offset(const void* copy) const {
  const auto at = blocks_.find(reinterpret_cast<uintptr_t>(copy));
  if (at == blocks_.end()) return std::nullopt;
  return at->second.image_offset;
}

std::vector<uint32_t> DecodedGauge::code_offsets() const {
  std::vector<uint32_t> offsets;
  for (const auto& [offset, marker] : markers_by_offset_) offsets.push_back(offset);
  return offsets;
}

bool DecodedGauge::decoded_from(uint32_t offset) const {
  for (const auto& [start, block] : blocks_)
    if (block.image_offset == offset) return true;
  return false;
}

bool DecodedGauge::contains(const void* address, size_t size) const {
  const auto begin = reinterpret_cast<uintptr_t>(address);
  auto block = blocks_.upper_bound(begin);
  if (block == blocks_.begin()) return false;
  --block;
  return begin - block->first <= block->second.size && size <= block->second.size - (begin - block->first);
}

std::vector<MouseRect> DecodedGauge::mouse_list_at(uint32_t offset) const {
  const uint64_t address = image_->base() + offset;
  const std::string where = "mouse list at module offset " + hex(offset);
  if (address % 4 != 0) throw BenchError(where + ": misaligned");
  std::vector<MouseRect> list;
  for (size_t i = 0; i < max_mouse_records; ++i) {
    const uint64_t at = address + sizeof(MouseRect) * i;
    if (!image_->contains(at, sizeof(MouseRect)))
      throw BenchError(where + ": record " + std::to_string(i + 1) + " lies outside the module's image");
    MouseRect r{};
    std::memcpy(&r, image_->bytes(at, sizeof r).data(), sizeof r);  // the same 44 bytes in both layouts
    list.push_back(r);
    if (r.kind == mouse_rect_end) return list;
  }
  throw BenchError(where + ": no end record within " + std::to_string(max_mouse_records) + " records");
}

class GaugeDecoder {
 public:
  explicit GaugeDecoder(DecodedGauge& gauge) : gauge_(gauge), image_(*gauge.image_), pe_(image_.is_pe()) {}

  void run() {
    if (!image_.export_address("Linkage")) fail("not a gauge module", "it exports no Linkage");
    decode_import_table();
    decode_linkage();
  }

 private:
  DecodedGauge& gauge_;
  const ModuleImage& image_;
  const bool pe_;
  uint64_t header_address_ = 0;
  std::map<uint64_t, ElementHeader*> elements_;
  std::map<uint64_t, ElementHeader**> child_lists_;
  std::map<uint64_t, FailureRule*> failure_lists_;
  std::map<std::pair<uint64_t, uint32_t>, DialPoint*> dial_tables_;

  [[noreturn]] void fail(const std::string& record, const std::string& what) const {
    throw BenchError(record + ": " + what);
  }

  uint64_t field(uint64_t record, uint32_t pe_offset, size_t native_offset) const {
    return record + (pe_ ? pe_offset : native_offset);
  }
  template <class T>
  void copy(T& out, uint64_t record, uint32_t pe_offset, size_t native_offset) const {
    std::memcpy(&out, image_.bytes(field(record, pe_offset, native_offset), sizeof(T)).data(), sizeof(T));
  }
  uint64_t pointer(uint64_t record, uint32_t pe_offset, size_t native_offset) const {
    return image_.pointer(field(record, pe_offset, native_offset));
  }
  uint32_t offset_of(uint64_t address) const { return static_cast<uint32_t>(image_.offset_of(address)); }

  // A record the bench reads (and, if `written`, writes) must be there, aligned and inside the
  // module; one the host writes must lie in writable data.
  void check_record(const std::string& what, uint64_t address, size_t pe_size, size_t native_size,
                    size_t native_alignment, bool written) const {
    const size_t size = pe_ ? pe_size : native_size;
    if (address == 0) fail(what, "the address is null");
    if (address % (pe_ ? 4 : native_alignment) != 0) fail(what, "the address " + hex(address) + " is misaligned");
    if (!image_.contains(address, size))
      fail(what, "the record (" + std::to_string(size) + " bytes at " + hex(address) + ") lies outside the module's image");
    if (written && !image_.writable(address, size))
      fail(what, "the record at " + hex(address) + " lies in read-only data, but the host writes into it");
  }

  // A routine or callback field: null, or an address in the module's code, kept as a marker.
  template <class Routine>
  void code(Routine& out, uint64_t record, uint32_t pe_offset, size_t native_offset, const std::string& what) {
    const uint64_t address = pointer(record, pe_offset, native_offset);
    if (address == 0) {
      out = nullptr;
      return;
    }
    if (!image_.executable(address)) fail(what, "the routine address " + hex(address) + " lies outside the module's code");
    out = reinterpret_cast<Routine>(const_cast<void*>(gauge_.code_marker(offset_of(address))));
  }

  void decode_import_table() {
    const auto address = image_.export_address("ImportTable");
    if (!address) fail("not a gauge module", "it exports no ImportTable");
    size_t count = 0;
    for (;; ++count) {
      if (count == max_import_entries)
        fail("ImportTable", "no entry with id 0 within " + std::to_string(max_import_entries) + " entries");
      const uint64_t entry = *address + (pe_ ? 8 : sizeof(ImportEntry)) * count;
      check_record("ImportTable entry " + std::to_string(count), entry, 8, sizeof(ImportEntry), alignof(ImportEntry), true);
      if (image_.u32(entry) == 0) break;
    }
    bool services = false;
    for (size_t i = 0; i < count; ++i)
      services = services || image_.u32(*address + (pe_ ? 8 : sizeof(ImportEntry)) * i) == panel_services_import_id;
    if (!services) fail("ImportTable", "it has no entry 0x0F for the panel services");
    ImportEntry* table = gauge_.allocate_array<ImportEntry>(count + 1, offset_of(*address));
    for (size_t i = 0; i <= count; ++i) {
      const uint64_t entry = *address + (pe_ ? 8 : sizeof(ImportEntry)) * i;
      copy(table[i].id, entry, AT(ImportEntry, id, 0));
      table[i].address = nullptr;  // the host's to fill
    }
    gauge_.import_table_ = table;
  }

  void decode_linkage() {
    const auto address = image_.export_address("Linkage");
    if (!address) fail("not a gauge module", "it exports no Linkage");
    check_record("Linkage", *address, 32, sizeof(ModuleLinkage), alignof(ModuleLinkage), false);
    auto* linkage = gauge_.allocate_array<ModuleLinkage>(1, offset_of(*address));
    copy(linkage->version, *address, AT(ModuleLinkage, version, 0));
    if (linkage->version != module_linkage_version)
      fail("Linkage", "version is " + std::to_string(linkage->version) + ", expected " + std::to_string(module_linkage_version));
    copy(linkage->reserved, *address, AT(ModuleLinkage, reserved, 12));
    code(linkage->module_init, *address, AT(ModuleLinkage, module_init, 4), "Linkage: module_init");
    code(linkage->module_deinit, *address, AT(ModuleLinkage, module_deinit, 8), "Linkage: module_deinit");
    const size_t width = image_.pointer_width();
    header_address_ = pointer(*address, AT(ModuleLinkage, gauges, 24));
    if (header_address_ == 0) fail("Linkage", "its gauge list is empty");
    if (pointer(*address, 24 + 4, offsetof(ModuleLinkage, gauges) + width) != 0)
      fail("Linkage", "its gauge list does not end after the first gauge");
    gauge_.linkage_ = linkage;
    linkage->gauges[0] = decode_header(header_address_);
    linkage->gauges[1] = nullptr;
  }

  GaugeHeader* decode_header(uint64_t address) {
    const std::string what = "gauge header";
    check_record(what, address, 88, sizeof(GaugeHeader), alignof(GaugeHeader), true);
    auto* h = gauge_.allocate_array<GaugeHeader>(1, offset_of(address));
    gauge_.header_ = h;
    copy(h->version, address, AT(GaugeHeader, version, 0));
    if (h->version != gauge_header_version)
      fail(what, "version is " + std::to_string(h->version) + ", expected " + std::to_string(gauge_header_version));
    copy(h->reserved, address, AT(GaugeHeader, reserved, 40));
    copy(h->nominal_size, address, AT(GaugeHeader, nominal_size, 44));
    copy(h->host_words, address, AT(GaugeHeader, host_words, 48));
    code(h->gauge_query, address, AT(GaugeHeader, gauge_query, 12), what + ": gauge_query");
    code(h->gauge_install, address, AT(GaugeHeader, gauge_install, 16), what + ": gauge_install");
    code(h->gauge_initialize, address, AT(GaugeHeader, gauge_initialize, 20), what + ": gauge_initialize");
    code(h->gauge_update, address, AT(GaugeHeader, gauge_update, 24), what + ": gauge_update");
    code(h->gauge_generate, address, AT(GaugeHeader, gauge_generate, 28), what + ": gauge_generate");
    code(h->gauge_draw, address, AT(GaugeHeader, gauge_draw, 32), what + ": gauge_draw");
    code(h->gauge_kill, address, AT(GaugeHeader, gauge_kill, 36), what + ": gauge_kill");

    const uint64_t name = pointer(address, AT(GaugeHeader, gauge_name, 4));
    if (name == 0) fail(what, "gauge_name is null");
    const auto text = image_.c_string(name, max_gauge_name_length);
    if (!text)
      fail(what, "gauge_name at " + hex(name) + " is not a text of at most " + std::to_string(max_gauge_name_length) +
                     " characters ended inside the module's image");
    char* copied = gauge_.allocate_array<char>(text->size() + 1, offset_of(name));
    std::memcpy(copied, text->c_str(), text->size() + 1);
    h->gauge_name = copied;

    const uint64_t root_var = pointer(address, AT(GaugeHeader, root_var, 8));
    check_record(what + ": root_var", root_var, 4, sizeof(StaticElement*), alignof(StaticElement*), false);
    auto** slot = gauge_.allocate_array<StaticElement*>(1, offset_of(root_var));
    h->root_var = slot;
    const uint64_t root = image_.pointer(root_var);
    if (root == 0) fail(what, "the root-element variable holds no element");
    *slot = reinterpret_cast<StaticElement*>(decode_element(root, "", 0, 0));
    return h;
  }

  void decode_token_var(TokenVar& out, uint64_t at) const {
    copy(out.token, at, AT(TokenVar, token, 0));
    copy(out.host_words, at, AT(TokenVar, host_words, 4));
    copy(out.value, at, AT(TokenVar, value, 12));
    copy(out.host_tail, at, AT(TokenVar, host_tail, 20));
  }

  // Where an element is named in messages, as the tree walk names it.
  static std::string where(const std::string& parent_path, int index) {
    return parent_path.empty() ? "root" : parent_path + " child " + std::to_string(index);
  }

  template <class Record>
  Record* element_record(uint64_t address, size_t pe_size, const std::string& name) {
    check_record(name, address, pe_size, sizeof(Record), alignof(Record), true);
    auto* record = gauge_.allocate_array<Record>(1, offset_of(address));
    elements_[address] = &record->head;
    return record;
  }

  ElementHeader* decode_element(uint64_t address, const std::string& parent_path, int index, int depth) {
    if (const auto known = elements_.find(address); known != elements_.end()) return known->second;
    const std::string short_name = "element " + where(parent_path, index);
    if (depth > max_tree_depth) fail(short_name, "the tree is deeper than " + std::to_string(max_tree_depth));
    check_record(short_name, address, 60, sizeof(ElementHeader), alignof(ElementHeader), false);
    const auto kind = static_cast<int32_t>(image_.u32(address));
    if (element_record_size(kind) == 0)
      fail(short_name, "kind " + std::to_string(kind) + " is not a known element kind");
    const std::string path = (parent_path.empty() ? "" : parent_path + "/") + element_kind_name(kind);
    const std::string name = "element \"" + path + "\"";
    ElementHeader* head = nullptr;
    switch (kind) {
      case element_static: {
        auto* s = element_record<StaticElement>(address, 80, name);
        copy(s->host_words, address, AT(StaticElement, host_words, 64));
        s->host_ref = nullptr;  // the host's to fill
        head = &s->head;
        break;
      }
      case element_needle: {
        auto* n = element_record<NeedleElement>(address, 224, name);
        decode_token_var(n->variable, field(address, AT(NeedleElement, variable, 60)));
        code(n->callback, address, AT(NeedleElement, callback, 88), name + ": callback");
        copy(n->reserved_words, address, AT(NeedleElement, reserved_words, 92));
        copy(n->needle_point, address, AT(NeedleElement, needle_point, 104));
        copy(n->dial_count, address, AT(NeedleElement, dial_count, 116));
        copy(n->needle_setting, address, AT(NeedleElement, needle_setting, 120));
        copy(n->host_words, address, AT(NeedleElement, host_words, 124));
        n->dial_table = decode_dial_table(pointer(address, AT(NeedleElement, dial_table, 112)), n->dial_count, name);
        head = &n->head;
        break;
      }
      case element_string: {
        auto* s = element_record<StringElement>(address, 312, name);
        for (size_t i = 0; i < 3; ++i) {
          decode_token_var(s->variables[i], address + (pe_ ? 60 + 28 * i : offsetof(StringElement, variables) + sizeof(TokenVar) * i));
          code(s->callbacks[i], address, static_cast<uint32_t>(168 + 4 * i),
               offsetof(StringElement, callbacks) + sizeof(ValueCallback) * i, name + ": callback " + std::to_string(i + 1));
        }
        copy(s->reserved_words, address, AT(StringElement, reserved_words, 144));
        code(s->string_callback, address, AT(StringElement, string_callback, 180), name + ": string_callback");
        copy(s->reserved_word, address, AT(StringElement, reserved_word, 188));
        copy(s->box_size, address, AT(StringElement, box_size, 192));
        copy(s->reserved_pair, address, AT(StringElement, reserved_pair, 200));
        copy(s->text_colour, address, AT(StringElement, text_colour, 208));
        copy(s->reserved_block, address, AT(StringElement, reserved_block, 212));
        copy(s->font_face, address, AT(StringElement, font_face, 248));
        copy(s->font_weight, address, AT(StringElement, font_weight, 280));
        copy(s->string_setting, address, AT(StringElement, string_setting, 284));
        copy(s->text_flags, address, AT(StringElement, text_flags, 288));
        copy(s->text_length, address, AT(StringElement, text_length, 292));
        copy(s->host_words, address, AT(StringElement, host_words, 296));
        if (s->text_length == 0 || s->text_length > max_text_length)
          fail(name, "text_length " + std::to_string(s->text_length) + " is outside 1 to " + std::to_string(max_text_length));
        // The bench's own buffer, of the element's length, for the texts a run reports.
        s->text_buffer = gauge_.allocate_array<char>(s->text_length, std::nullopt);
        head = &s->head;
        break;
      }
      case element_icon: {
        auto* i = element_record<IconElement>(address, 132, name);
        decode_token_var(i->variable, field(address, AT(IconElement, variable, 60)));
        code(i->callback, address, AT(IconElement, callback, 88), name + ": callback");
        copy(i->reserved_words, address, AT(IconElement, reserved_words, 92));
        copy(i->icon_setting, address, AT(IconElement, icon_setting, 112));
        copy(i->host_words, address, AT(IconElement, host_words, 116));
        head = &i->head;
        break;
      }
      case element_moving: {
        auto* m = element_record<MovingElement>(address, 248, name);
        decode_token_var(m->x_variable, field(address, AT(MovingElement, x_variable, 60)));
        code(m->x_callback, address, AT(MovingElement, x_callback, 88), name + ": x_callback");
        copy(m->x_min, address, AT(MovingElement, x_min, 92));
        copy(m->x_max, address, AT(MovingElement, x_max, 100));
        decode_token_var(m->y_variable, field(address, AT(MovingElement, y_variable, 108)));
        code(m->y_callback, address, AT(MovingElement, y_callback, 136), name + ": y_callback");
        copy(m->y_min, address, AT(MovingElement, y_min, 140));
        copy(m->y_max, address, AT(MovingElement, y_max, 148));
        copy(m->host_words, address, AT(MovingElement, host_words, 156));
        head = &m->head;
        break;
      }
      case element_sprite: {
        auto* s = element_record<SpriteElement>(address, 320, name);
        decode_token_var(s->x_variable, field(address, AT(SpriteElement, x_variable, 60)));
        code(s->x_callback, address, AT(SpriteElement, x_callback, 88), name + ": x_callback");
        copy(s->x_scale, address, AT(SpriteElement, x_scale, 92));
        decode_token_var(s->y_variable, field(address, AT(SpriteElement, y_variable, 100)));
        code(s->y_callback, address, AT(SpriteElement, y_callback, 128), name + ": y_callback");
        copy(s->y_scale, address, AT(SpriteElement, y_scale, 132));
        decode_token_var(s->angle_variable, field(address, AT(SpriteElement, angle_variable, 140)));
        code(s->angle_callback, address, AT(SpriteElement, angle_callback, 168), name + ": angle_callback");
        copy(s->angle_scale, address, AT(SpriteElement, angle_scale, 172));
        copy(s->float_settings, address, AT(SpriteElement, float_settings, 180));
        copy(s->int_settings, address, AT(SpriteElement, int_settings, 188));
        copy(s->host_words, address, AT(SpriteElement, host_words, 196));
        head = &s->head;
        break;
      }
      default: fail(short_name, "kind " + std::to_string(kind) + " is not a known element kind");
    }
    decode_head(*head, address, path, name, depth);
    return head;
  }

  void decode_head(ElementHeader& e, uint64_t address, const std::string& path, const std::string& name, int depth) {
    copy(e.kind, address, AT(ElementHeader, kind, 0));
    copy(e.bitmap_id, address, AT(ElementHeader, bitmap_id, 4));
    copy(e.position, address, AT(ElementHeader, position, 8));
    copy(e.host_pair, address, AT(ElementHeader, host_pair, 16));
    copy(e.second_point, address, AT(ElementHeader, second_point, 24));
    copy(e.host_word, address, AT(ElementHeader, host_word, 36));
    copy(e.image_flags, address, AT(ElementHeader, image_flags, 48));
    copy(e.reserved, address, AT(ElementHeader, reserved, 52));
    const uint64_t gauge = pointer(address, AT(ElementHeader, gauge, 32));
    e.gauge = gauge == header_address_ ? gauge_.header_
              : gauge == 0            ? nullptr
                                      : reinterpret_cast<GaugeHeader*>(&foreign_gauge);
    e.failures = decode_failures(pointer(address, AT(ElementHeader, failures, 44)), name);
    e.children = decode_children(pointer(address, AT(ElementHeader, children, 40)), path, name, depth);
  }

  ElementHeader** decode_children(uint64_t address, const std::string& path, const std::string& name, int depth) {
    if (address == 0) return nullptr;
    if (const auto known = child_lists_.find(address); known != child_lists_.end()) return known->second;
    const unsigned width = image_.pointer_width();
    size_t count = 0;
    for (;; ++count) {
      if (count == max_list_entries)
        fail(name, "children list has no null end within " + std::to_string(max_list_entries) + " entries");
      check_record(name + ": children list", address + width * count, width, sizeof(void*), alignof(void*), false);
      if (image_.pointer(address + width * count) == 0) break;
    }
    auto** list = gauge_.allocate_array<ElementHeader*>(count + 1, offset_of(address));
    child_lists_[address] = list;
    for (size_t i = 0; i < count; ++i)
      list[i] = decode_element(image_.pointer(address + width * i), path, static_cast<int>(i), depth + 1);
    return list;
  }

  FailureRule* decode_failures(uint64_t address, const std::string& name) {
    if (address == 0) return nullptr;
    if (const auto known = failure_lists_.find(address); known != failure_lists_.end()) return known->second;
    size_t count = 0;
    for (;; ++count) {
      if (count == max_list_entries)
        fail(name, "failures list has no zero rule within " + std::to_string(max_list_entries) + " rules");
      check_record(name + ": failures list", address + sizeof(FailureRule) * count, 12, sizeof(FailureRule),
                   alignof(FailureRule), false);
      if (image_.u32(address + sizeof(FailureRule) * count) == 0) break;
    }
    auto* rules = gauge_.allocate_array<FailureRule>(count + 1, offset_of(address));
    // The same 12 bytes in both layouts.
    std::memcpy(rules, image_.bytes(address, sizeof(FailureRule) * (count + 1)).data(), sizeof(FailureRule) * (count + 1));
    failure_lists_[address] = rules;
    return rules;
  }

  DialPoint* decode_dial_table(uint64_t address, uint32_t count, const std::string& name) {
    if (count == 0 || count > max_dial_points)
      fail(name, "dial_count " + std::to_string(count) + " is outside 1 to " + std::to_string(max_dial_points));
    const auto key = std::make_pair(address, count);
    if (const auto known = dial_tables_.find(key); known != dial_tables_.end()) return known->second;
    check_record(name + ": dial_table", address, 24 * size_t{count}, sizeof(DialPoint) * count, alignof(DialPoint), false);
    auto* points = gauge_.allocate_array<DialPoint>(count, offset_of(address));
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = address + 24 * uint64_t{i};  // the same 24 bytes in both layouts
      copy(points[i].x, at, AT(DialPoint, x, 0));
      copy(points[i].y, at, AT(DialPoint, y, 4));
      copy(points[i].value, at, AT(DialPoint, value, 8));
      copy(points[i].host_tail, at, AT(DialPoint, host_tail, 16));
    }
    dial_tables_[key] = points;
    return points;
  }
};

DecodedGauge decode_gauge(const ModuleFile& file) {
  DecodedGauge gauge;
  gauge.image_ = std::make_unique<ModuleImage>(file);
  const std::string name = file_name(file.path);
  try {
    GaugeDecoder(gauge).run();
    gauge.elements_ = walk_element_tree(gauge, gauge.header_, &file);
  } catch (const BenchError& e) {
    throw BenchError(name + ": " + e.what());
  }
  return gauge;
}

}  // namespace bench
