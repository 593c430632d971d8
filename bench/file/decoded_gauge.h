#pragma once
// A gauge read from its module file alone, without running a byte of the module: from the
// exported Linkage and ImportTable through the gauge header and the root-element variable to
// the element tree, its dial tables and failure lists. Every address is checked against the
// module's image (module_image) before it is followed; a fault is a BenchError of one line that
// names the file and the record.
//
// The records are copied into an arena the gauge owns, in the bench's own layout (the structs
// of panel/ as compiled for the bench), with the addresses between records pointing at the
// copies, so the tree walk, sampling keys and the drawing code work on them as on a loaded
// module. Routine and callback addresses cannot be called there: each such field holds a
// marker, never called, that is not null exactly when the module's field is not, and
// code_offset() gives the routine's offset in the module.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/gauge_header.h"
#include "panel/module_linkage.h"
#include "panel/mouse_rect.h"

#include "bench/file/address_space.h"
#include "bench/file/element_tree.h"
#include "bench/file/module_file.h"
#include "bench/file/module_image.h"

namespace bench {

// The longest gauge name the bench reads from a module.
inline constexpr size_t max_gauge_name_length = 255;
// The most entries of ImportTable the bench reads before it must have met the end entry.
inline constexpr size_t max_import_entries = 64;
// The most records of a mouse list the bench reads before it must have met the end record.
inline constexpr size_t max_mouse_records = 64;

class DecodedGauge : public AddressSpace {
 public:
  DecodedGauge(DecodedGauge&&) = default;
  DecodedGauge& operator=(DecodedGauge&&) = default;
  DecodedGauge(const DecodedGauge&) = delete;
  DecodedGauge& operator=(const DecodedGauge&) = delete;
  ~DecodedGauge() override;

  // The copies of the module's records.
  ModuleLinkage* linkage() const { return linkage_; }
  ImportEntry* import_table() const { return import_table_; }  // ended by the entry with id 0
  GaugeHeader* header() const { return header_; }
  std::string gauge_name() const { return header_->gauge_name; }
  // Every element, parent before children in child-list order, as walk_element_tree gives it.
  const std::vector<ElementNode>& elements() const { return elements_; }

  // The module's offset (RVA) of the routine or callback whose marker a record field holds;
  // nothing for null or for a value that is no marker.
  std::optional<uint32_t> code_offset(const void* field_value) const;
  template <class Routine>
  std::optional<uint32_t> code_offset_of(Routine routine) const {
    return code_offset(reinterpret_cast<const void*>(routine));
  }
  // The module's offset of the record that a copy was made from (the copy of a record, a list
  // or a table); nothing for anything else.
  std::optional<uint32_t> image_offset(const void* copy) const;

  // The offsets of every routine and callback the records name, ascending.
  std::vector<uint32_t> code_offsets() const;
  // Whether a record, list or table was decoded from this module offset.
  bool decoded_from(uint32_t offset) const;

  // The mouse list at a module offset (as the module hands it to mouse_install), read up to and
  // with its end record; throws BenchError if it is not a mouse list inside the module.
  std::vector<MouseRect> mouse_list_at(uint32_t offset) const;

  const ModuleImage& image() const { return *image_; }
  const std::vector<FileExport>& exports() const { return image_->exports(); }

  bool contains(const void* address, size_t size) const override;
  // The routine fields hold markers, made only for addresses in the module's code.
  bool executable(const void* address) const override { return code_offset(address).has_value(); }

 private:
  friend class GaugeDecoder;
  DecodedGauge() = default;

  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    size_t size = 0;
    std::optional<uint32_t> image_offset;
  };
  // A zeroed, suitably aligned block of the arena.
  void* allocate(size_t size, std::optional<uint32_t> image_offset);
  template <class T>
  T* allocate_array(size_t count, std::optional<uint32_t> image_offset) {
    return static_cast<T*>(allocate(sizeof(T) * count, image_offset));
  }
  const void* code_marker(uint32_t offset);

  std::unique_ptr<ModuleImage> image_;
  std::map<uintptr_t, Block> blocks_;  // by start address
  std::map<uint32_t, std::unique_ptr<std::byte>> markers_by_offset_;
  std::map<uintptr_t, uint32_t> offsets_by_marker_;
  ModuleLinkage* linkage_ = nullptr;
  ImportEntry* import_table_ = nullptr;
  GaugeHeader* header_ = nullptr;
  std::vector<ElementNode> elements_;

  friend DecodedGauge decode_gauge(const ModuleFile& file);
};

// Decodes the module's one gauge. Throws BenchError naming the file and the record: a missing
// export, an address outside the image, a misaligned or null record, a routine outside the
// module's code, a record the host writes outside its writable data, a wrong kind, a cycle, or
// anything walk_element_tree refuses.
DecodedGauge decode_gauge(const ModuleFile& file);

}  // namespace bench
