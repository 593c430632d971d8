/*
 * Rebuilds a gauge's records from a module image as linked copies in the bench's memory.
 * decode_gauge creates the image, lets GaugeDecoder follow the addresses from the two exports down
 * to the element tree, and then walks the finished copies to list the elements. Each step checks a
 * record before reading it, copies its plain fields, and only then replaces its null addresses
 * with pointers to further copies. DecodedGauge owns the blocks and the code markers, and its
 * lookups translate a copy or marker back to a module offset. The decoder's maps live only during
 * decoding and keep records shared in the module shared in the copy.
 */
#include "bench/file/decoded_gauge.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <tuple>

#include "bench/file/element_kinds.h"
#include "bench/file/record_layouts.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench {

namespace {

// What an element's `gauge` field holds when it names another header than the gauge's own, so
// that the tree walk reports it.
char foreign_gauge;

// The largest text buffer the bench gives a string element.
constexpr uint32_t max_text_length = 256;

}  // namespace

// The maps own the blocks and the markers, so every pointer into the copied records ends with the
// gauge.
DecodedGauge::~DecodedGauge() = default;

void* DecodedGauge::allocate(size_t size, std::optional<uint32_t> image_offset) {
  // Rounds up to whole 16-byte units: 20 bytes take 32, and a request for 0 still takes 16, so
  // that each block has an address of its own.
  const size_t rounded = (std::max<size_t>(size, 1) + 15) / 16 * 16;
  auto bytes = std::make_unique<std::byte[]>(rounded);  // zeroed
  void* start = bytes.get();
  // The block keeps the size asked for, not the rounded one, so contains() does not accept the
  // padding. The bytes stay where they are on the heap when the gauge is moved, which keeps the
  // links between copies valid.
  blocks_.emplace(reinterpret_cast<uintptr_t>(start), Block{std::move(bytes), size, image_offset});
  return start;
}

const void* DecodedGauge::code_marker(uint32_t offset) {
  // The lookup inserts an empty entry for a new offset, filled just below. Later fields naming the
  // same routine get the same marker, so equal routines still compare equal. The reverse map must
  // be filled along with it, or code_offset() would not know the marker.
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
  // Only the start of a block matches: a pointer to the second entry of a copied table gives
  // nothing, and so does a block allocated without a module offset.
  const auto at = blocks_.find(reinterpret_cast<uintptr_t>(copy));
  if (at == blocks_.end()) return std::nullopt;
  return at->second.image_offset;
}

std::vector<uint32_t> DecodedGauge::code_offsets() const {
  std::vector<uint32_t> offsets;
  // The map is keyed by offset, which makes the result ascending and free of duplicates.
  for (const auto& [offset, marker] : markers_by_offset_) offsets.push_back(offset);
  return offsets;
}

bool DecodedGauge::decoded_from(uint32_t offset) const {
  // Blocks are ordered by their address in memory, not by module offset, so this has to scan them.
  // A block without an offset compares unequal to any number.
  for (const auto& [start, block] : blocks_)
    if (block.image_offset == offset) return true;
  return false;
}

bool DecodedGauge::contains(const void* address, size_t size) const {
  const auto begin = reinterpret_cast<uintptr_t>(address);
  // upper_bound gives the first block that starts after the address, so only the one before it can
  // hold the range.
  auto block = blocks_.upper_bound(begin);
  if (block == blocks_.begin()) return false;
  --block;
  // Comparing with the bytes that remain avoids an overflowing sum. In a block of 20 bytes, 4
  // bytes at offset 16 fit, while 8 bytes there do not.
  return begin - block->first <= block->second.size && size <= block->second.size - (begin - block->first);
}

std::vector<MouseRect> DecodedGauge::mouse_list_at(uint32_t offset) const {
  const uint64_t address = image_->base() + offset;
  const std::string where = "mouse list at module offset " + hex(offset);
  if (address % 4 != 0) throw BenchError(where + ": misaligned");
  std::vector<MouseRect> list;
  // The length is known only once the end record is met, so each record is checked just before it
  // is read. The end record must be among the first max_mouse_records; the message counts records
  // from 1.
  for (size_t i = 0; i < max_mouse_records; ++i) {
    const uint64_t at = address + sizeof(MouseRect) * i;
    if (!image_->contains(at, sizeof(MouseRect)))
      throw BenchError(where + ": record " + std::to_string(i + 1) + " lies outside the module's image");
    // This equality is what lets one stride and one plain copy serve both module layouts.
    static_assert(host_width<MouseRect>() == sizeof(MouseRect), "a mouse record is alike in both layouts");
    MouseRect r{};
    std::memcpy(&r, image_->bytes(at, sizeof r).data(), sizeof r);
    list.push_back(r);
    if (r.kind == mouse_rect_end) return list;
  }
  throw BenchError(where + ": no end record within " + std::to_string(max_mouse_records) + " records");
}

// Decodes one gauge in a single run. The maps go from module addresses to finished or started
// copies; looking there first stops repeated copying and, for elements and child lists, endless
// recursion.
class GaugeDecoder {
 public:
  // The image must already be set in the gauge, since it is dereferenced here.
  explicit GaugeDecoder(DecodedGauge& gauge) : gauge_(gauge), image_(*gauge.image_), pe_(image_.is_pe()) {}

  void run() {
    if (!image_.export_address("Linkage")) fail("not a gauge module", "it exports no Linkage");
    decode_import_table();
    decode_linkage();
  }

 private:
  DecodedGauge& gauge_;
  const ModuleImage& image_;
  const bool pe_;  // the host's 32-bit layout; otherwise the bench's own
  // Set by decode_linkage before any element is decoded, because decode_element compares each
  // element's gauge address with it.
  uint64_t header_address_ = 0;
  std::map<uint64_t, ElementHeader*> elements_;
  std::map<uint64_t, ElementHeader**> child_lists_;
  std::map<uint64_t, FailureRule*> failure_lists_;
  // Keyed by address and point count, because needles may use the same table with different
  // counts; a copy made for 3 points would be too short for one that reads 5.
  std::map<std::pair<uint64_t, uint32_t>, DialPoint*> dial_tables_;

  // Never returns, so code after a failed test may rely on the tested condition. decode_gauge puts
  // the file's name in front of the message.
  [[noreturn]] void fail(const std::string& record, const std::string& what) const {
    throw BenchError(record + ": " + what);
  }

  // Where a field of the record at `record` lies in the module's layout.
  template <class Record, class Type>
  uint64_t at(uint64_t record, const RecordField<Record, Type>& field) const {
    return record + (pe_ ? field.host_offset : field.native_offset);
  }
  template <class Record>
  size_t size_of() const {
    return record_size<Record>(pe_);
  }
  uint64_t pointer_at(uint64_t address) const { return image_.pointer(address); }
  uint32_t offset_of(uint64_t address) const { return static_cast<uint32_t>(image_.offset_of(address)); }

  // A record the bench reads (and, if `written`, writes) must be there, aligned and inside the
  // module; one the host writes must lie in writable data.
  template <class Record>
  void check_record(const std::string& what, uint64_t address, bool written, size_t count = 1) const {
    const size_t size = size_of<Record>() * count;
    if (address == 0) fail(what, "the address is null");
    // Alignment follows the module's layout: a multiple of 4 is enough in the 32-bit one, even
    // where the bench's own struct needs more.
    if (address % (pe_ ? 4 : alignof(Record)) != 0) fail(what, "the address " + hex(address) + " is misaligned");
    if (!image_.contains(address, size))
      fail(what,
           "the record (" + std::to_string(size) + " bytes at " + hex(address) + ") lies outside the module's image");
    if (written && !image_.writable(address, size))
      fail(what, "the record at " + hex(address) + " lies in read-only data, but the host writes into it");
  }

  // A routine or callback field: null, or an address in the module's code, kept as a marker.
  template <class Routine>
  void code(Routine& out, uint64_t address, const std::string& what) {
    // `address` is where the field lies; the routine's address is the value stored there.
    const uint64_t routine = pointer_at(address);
    if (routine == 0) {
      out = nullptr;
      return;
    }
    if (!image_.executable(routine))
      fail(what, "the routine address " + hex(routine) + " lies outside the module's code");
    out = reinterpret_cast<Routine>(const_cast<void*>(gauge_.code_marker(offset_of(routine))));
  }

  // Reads every field of the record the module holds at `address` (checked to lie inside it):
  // numbers, points and text as they are, routines and callbacks as markers. The addresses of
  // other records are left null, for the caller to follow.
  template <class Record>
  void read_record(Record& out, uint64_t address, const std::string& what) {
    // Each field is read from its place in the module's layout and stored through its member
    // pointer, so the two layouts may differ in offsets and pointer width.
    RecordLayout<Record>::for_each_field(
        [&](auto field) { read_field(out.*field.member, at(address, field), what, field.name); });
  }
  template <class T>
  void read_field(T& out, uint64_t address, const std::string& what, const std::string& name) {
    // Function pointers must be tested first: they are pointers too, and the next branch would
    // turn every routine into null.
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
      code(out, address, what + ": " + name);
    } else if constexpr (std::is_pointer_v<T>) {
      // A module address means nothing as a pointer in the bench, so it is not copied even for a
      // moment. A caller that needs it reads it again with address_in().
      out = nullptr;
    } else if constexpr (HasRecordLayout<T>) {
      read_record(out, address, what);
    } else if constexpr (std::is_array_v<T> && !is_plain_field<T>()) {
      using Entry = std::remove_extent_t<T>;
      // The step is the entry's width in the module, which for addresses can differ from the width
      // in the bench's array.
      for (size_t i = 0; i < std::extent_v<T>; ++i)
        read_field(out[i], address + i * (pe_ ? host_width<Entry>() : sizeof(Entry)), what,
                   name + "[" + std::to_string(i) + "]");
    } else {
      // A raw copy is right only for a type of the same size in both layouts; any other type stops
      // the build here.
      static_assert(is_plain_field<T>() && host_width<T>() == sizeof(T));
      std::memcpy(&out, image_.bytes(address, sizeof(T)).data(), sizeof(T));
    }
  }
  // Where a field named at compile time lies in the record at `record`.
  template <auto Member>
  uint64_t field_address(uint64_t record) const {
    constexpr auto field = field_of(Member);
    return at(record, field);
  }
  // A number field alone, as read_record reads it.
  template <auto Member>
  auto read(uint64_t record) const {
    using Type = typename decltype(field_of(Member))::type;
    Type value{};
    // Lets a caller look at a version, kind or end key before it allocates a copy. The record must
    // have passed check_record first.
    std::memcpy(&value, image_.bytes(field_address<Member>(record), sizeof(Type)).data(), sizeof(Type));
    return value;
  }
  // The address an address field holds (`entry` of an array of addresses).
  template <auto Member>
  uint64_t address_in(uint64_t record, size_t entry = 0) const {
    // Entries are one module pointer apart: with 4-byte pointers, entry 1 lies 4 bytes after entry
    // 0.
    return pointer_at(field_address<Member>(record) + image_.pointer_width() * entry);
  }

  void decode_import_table() {
    const auto address = image_.export_address("ImportTable");
    if (!address) fail("not a gauge module", "it exports no ImportTable");
    const size_t entry_size = size_of<ImportEntry>();
    size_t count = 0;
    bool services = false;
    // The first pass finds the end entry and the second copies. With two entries before the end,
    // count is 2 and three entries are copied. The end must come among the first
    // max_import_entries, itself included.
    for (;; ++count) {
      if (count == max_import_entries)
        fail("ImportTable", "no entry with id 0 within " + std::to_string(max_import_entries) + " entries");
      const uint64_t entry = *address + entry_size * count;
      // Checked as written, since the host fills in the table; this covers the end entry as well.
      check_record<ImportEntry>("ImportTable entry " + std::to_string(count), entry, true);
      const uint32_t id = read<&ImportEntry::id>(entry);
      if (id == 0) break;
      services = services || id == panel_services_import_id;
    }
    if (!services) fail("ImportTable", "it has no entry 0x0F for the panel services");
    ImportEntry* table = gauge_.allocate_array<ImportEntry>(count + 1, offset_of(*address));
    for (size_t i = 0; i <= count; ++i)
      read_record(table[i], *address + entry_size * i, "ImportTable");  // addresses: the host's to fill
    gauge_.import_table_ = table;
  }

  void decode_linkage() {
    const auto address = image_.export_address("Linkage");
    if (!address) fail("not a gauge module", "it exports no Linkage");
    check_record<ModuleLinkage>("Linkage", *address, false);
    // The version is tested before anything else in the record is used, since the other fields are
    // read on the assumption of this layout.
    const uint32_t version = read<&ModuleLinkage::version>(*address);
    if (version != module_linkage_version)
      fail("Linkage", "version is " + std::to_string(version) + ", expected " + std::to_string(module_linkage_version));
    auto* linkage = gauge_.allocate_array<ModuleLinkage>(1, offset_of(*address));
    read_record(*linkage, *address, "Linkage");
    header_address_ = address_in<&ModuleLinkage::gauges>(*address, 0);
    if (header_address_ == 0) fail("Linkage", "its gauge list is empty");
    // The list must hold one gauge and then null, because the decoder keeps a single header and a
    // single header address.
    if (address_in<&ModuleLinkage::gauges>(*address, 1) != 0)
      fail("Linkage", "its gauge list does not end after the first gauge");
    gauge_.linkage_ = linkage;
    // read_record left both entries null; the first now points at the copied header.
    linkage->gauges[0] = decode_header(header_address_);
    linkage->gauges[1] = nullptr;
  }

  GaugeHeader* decode_header(uint64_t address) {
    const std::string what = "gauge header";
    check_record<GaugeHeader>(what, address, true);
    const uint32_t version = read<&GaugeHeader::version>(address);
    if (version != gauge_header_version)
      fail(what, "version is " + std::to_string(version) + ", expected " + std::to_string(gauge_header_version));
    auto* h = gauge_.allocate_array<GaugeHeader>(1, offset_of(address));
    // Must be set before the root element is decoded: decode_element puts this pointer into each
    // element that names this gauge.
    gauge_.header_ = h;
    read_record(*h, address, what);

    const uint64_t name = address_in<&GaugeHeader::gauge_name>(address);
    if (name == 0) fail(what, "gauge_name is null");
    const auto text = image_.c_string(name, max_gauge_name_length);
    if (!text)
      fail(what, "gauge_name at " + hex(name) + " is not a text of at most " + std::to_string(max_gauge_name_length) +
                     " characters ended inside the module's image");
    // One more byte than the text, for its terminating zero. The copy keeps the name's module
    // offset, so image_offset() works on it too.
    char* copied = gauge_.allocate_array<char>(text->size() + 1, offset_of(name));
    std::memcpy(copied, text->c_str(), text->size() + 1);
    h->gauge_name = copied;

    // root_var is the address of a variable that in turn holds the root element's address. The
    // copy keeps both steps, with `slot` standing for the variable.
    const uint64_t root_var = address_in<&GaugeHeader::root_var>(address);
    check_record<StaticElement*>(what + ": root_var", root_var, false);
    auto** slot = gauge_.allocate_array<StaticElement*>(1, offset_of(root_var));
    h->root_var = slot;
    const uint64_t root = pointer_at(root_var);
    if (root == 0) fail(what, "the root-element variable holds no element");
    *slot = reinterpret_cast<StaticElement*>(decode_element(root, "", -1, 0));
    return h;
  }

  // The kind's own fields that the generic reading leaves: a needle's dial table, the bench's
  // text buffer for a string.
  void finish(StaticElement&, uint64_t, const std::string&) {}
  // Overloads are chosen by the record type in decode_element; these kinds need nothing after the
  // generic reading.
  void finish(IconElement&, uint64_t, const std::string&) {}
  void finish(MovingElement&, uint64_t, const std::string&) {}
  void finish(SpriteElement&, uint64_t, const std::string&) {}
  void finish(NeedleElement& n, uint64_t address, const std::string& name) {
    // Relies on read_record having filled dial_count already, so finish() has to run after it.
    n.dial_table = decode_dial_table(address_in<&NeedleElement::dial_table>(address), n.dial_count, name);
  }
  void finish(StringElement& s, uint64_t, const std::string& name) {
    // The length comes from the module and sets the size of an allocation, so it is bounded first.
    // The new buffer is zeroed and therefore starts as an empty text.
    if (s.text_length == 0 || s.text_length > max_text_length)
      fail(name,
           "text_length " + std::to_string(s.text_length) + " is outside 1 to " + std::to_string(max_text_length));
    // The bench's own buffer, of the element's length, for the texts a run reports.
    s.text_buffer = gauge_.allocate_array<char>(s.text_length, std::nullopt);
  }

  // Copies an element and everything below it, depth first. The root has an empty parent path,
  // index -1 and depth 0.
  ElementHeader* decode_element(uint64_t address, const std::string& parent_path, int index, int depth) {
    // An element reached a second time gives the copy already made, so errors found inside it name
    // the path by which it was first reached.
    if (const auto known = elements_.find(address); known != elements_.end()) return known->second;
    // Named as the tree walk names it; the variants' roles are not known until the tree is.
    const std::string short_name =
        "element " + (parent_path.empty() ? "root" : parent_path + " child " + std::to_string(index));
    if (depth > max_tree_depth) fail(short_name, "the tree is deeper than " + std::to_string(max_tree_depth));
    // Only the common head is checked here, because the kind read from it decides how large the
    // whole record is; the full check follows once the type is known.
    check_record<ElementHeader>(short_name, address, false);
    const int32_t kind = read<&ElementHeader::kind>(address);
    if (!element_kind(kind)) fail(short_name, "kind " + std::to_string(kind) + " is not a known element kind");
    const std::string path = element_path(parent_path, kind, index);
    const std::string name = "element \"" + path + "\"";
    ElementHeader* head = with_kind_record(kind, [&]<class Record>(std::type_identity<Record>) {
      check_record<Record>(name, address, true);
      auto* record = gauge_.allocate_array<Record>(1, offset_of(address));
      // Registered before its children are decoded. An element that is its own descendant then
      // finds this copy and the recursion ends, which leaves the cycle in the copies for
      // walk_element_tree to meet.
      elements_[address] = &record->head;
      read_record(*record, address, name);
      finish(*record, address, name);
      return &record->head;
    });
    const uint64_t gauge = address_in<&ElementHeader::gauge>(address);
    // The gauge's own address becomes the copied header and null stays null. Any other address
    // becomes the foreign_gauge marker, which equals neither; it must only be compared, not read
    // as a header.
    head->gauge = gauge == header_address_ ? gauge_.header_
                  : gauge == 0             ? nullptr
                                           : reinterpret_cast<GaugeHeader*>(&foreign_gauge);
    head->failures = decode_failures(address_in<&ElementHeader::failures>(address), name);
    head->children = decode_children(address_in<&ElementHeader::children>(address), path, name, depth);
    return head;
  }

  ElementHeader** decode_children(uint64_t address, const std::string& path, const std::string& name, int depth) {
    // Null is allowed and means no children.
    if (address == 0) return nullptr;
    if (const auto known = child_lists_.find(address); known != child_lists_.end()) return known->second;
    const unsigned width = image_.pointer_width();
    size_t count = 0;
    for (;; ++count) {
      if (count == max_list_entries)
        fail(name, "children list has no null end within " + std::to_string(max_list_entries) + " entries");
      // Each slot is checked before it is read, as the list's length is not known until its null
      // end is found.
      check_record<ElementHeader*>(name + ": children list", address + width * count, false);
      if (pointer_at(address + width * count) == 0) break;
    }
    auto** list = gauge_.allocate_array<ElementHeader*>(count + 1, offset_of(address));
    // Registered while still unfilled, since decoding a child may lead back to this same list. The
    // last slot is never assigned: it is null from the zeroed block and ends the copy.
    child_lists_[address] = list;
    for (size_t i = 0; i < count; ++i)
      list[i] = decode_element(pointer_at(address + width * i), path, static_cast<int>(i), depth + 1);
    return list;
  }

  FailureRule* decode_failures(uint64_t address, const std::string& name) {
    if (address == 0) return nullptr;
    if (const auto known = failure_lists_.find(address); known != failure_lists_.end()) return known->second;
    const size_t rule_size = size_of<FailureRule>();
    size_t count = 0;
    for (;; ++count) {
      if (count == max_list_entries)
        fail(name, "failures list has no zero rule within " + std::to_string(max_list_entries) + " rules");
      check_record<FailureRule>(name + ": failures list", address + rule_size * count, false);
      // A rule with key 0 ends the list, whatever its other fields hold.
      if (read<&FailureRule::key>(address + rule_size * count) == 0) break;
    }
    auto* rules = gauge_.allocate_array<FailureRule>(count + 1, offset_of(address));
    // Copies the end rule as well, so whoever walks the copy finds the same end. Rules lead to no
    // further records here, so the list can be registered after it is filled.
    for (size_t i = 0; i <= count; ++i) read_record(rules[i], address + rule_size * i, name + ": failures list");
    failure_lists_[address] = rules;
    return rules;
  }

  DialPoint* decode_dial_table(uint64_t address, uint32_t count, const std::string& name) {
    // Bounded before the count is multiplied into a size for the check and the allocation.
    if (count == 0 || count > max_dial_points)
      fail(name, "dial_count " + std::to_string(count) + " is outside 1 to " + std::to_string(max_dial_points));
    const auto key = std::make_pair(address, count);
    if (const auto known = dial_tables_.find(key); known != dial_tables_.end()) return known->second;
    // Unlike children and failures, a dial table may not be null: check_record refuses address 0.
    check_record<DialPoint>(name + ": dial_table", address, false, count);
    auto* points = gauge_.allocate_array<DialPoint>(count, offset_of(address));
    for (uint32_t i = 0; i < count; ++i)
      read_record(points[i], address + size_of<DialPoint>() * i, name + ": dial_table");
    dial_tables_[key] = points;
    return points;
  }
};

DecodedGauge decode_gauge(const ModuleFile& file) {
  DecodedGauge gauge;
  // Comes before the decoder, whose constructor uses the image.
  gauge.image_ = std::make_unique<ModuleImage>(file);
  const std::string name = file_name(file.path);
  try {
    GaugeDecoder(gauge).run();
    // The walk needs complete links between the copies, so it runs after decoding. It stays inside
    // the try block so that its errors also get the file's name.
    gauge.elements_ = walk_element_tree(gauge, gauge.header_, &file);
  } catch (const BenchError& e) {
    throw BenchError(name + ": " + e.what());
  }
  return gauge;
}

}  // namespace bench
