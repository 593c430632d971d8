#pragma once
// What the gauge host's check mode knows of the memory a module's code can reach, and how it
// sees the code write it: every byte of the module's writable data and of the host's own
// memory that the module is handed (its host record, its services tables, its text buffers) is
// copied before each call and compared after it, and every byte that changed is named as a
// record and a field ("element \"static/needle[0]\" image_flags") so that a write outside what
// the contract allows can be told in the words of the records.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/file/record_layouts.h"

namespace bench::contract {

// The records of a gauge as laid out in memory: each leaf field (a number, an address, an
// array of numbers) with its name, so that any address in them can be named.
class RecordMap {
 public:
  // A record of a type with a layout list, and the fields of its nested records; `name` names
  // the record ("element \"static\"", "Linkage").
  template <class Record>
  void add_record(const Record* record, const std::string& name) {
    add_fields<Record>(reinterpret_cast<uintptr_t>(record), name, "");
  }
  // An array of records: each one named "name[i]".
  template <class Record>
  void add_records(const Record* records, size_t count, const std::string& name) {
    for (size_t i = 0; i < count; ++i) add_record(records + i, name + "[" + std::to_string(i) + "]");
  }
  // Plain bytes: a text, a cell.
  void add_bytes(const void* at, size_t size, const std::string& name);

  struct Leaf {
    uintptr_t begin = 0, end = 0;
    std::string name;  // "element \"static/needle[0]\" variable.value"
    size_t unit = 0;   // for an array of numbers, the size of one, so that "host_words[3]" can be told
  };
  // The leaf that holds this address, or null.
  const Leaf* leaf_at(uintptr_t address) const;

 private:
  template <class Record>
  void add_fields(uintptr_t base, const std::string& record, const std::string& prefix) {
    RecordLayout<Record>::for_each_field([&](auto field) {
      using Type = typename decltype(field)::type;
      const uintptr_t at = base + field.native_offset;
      // An element's head is part of the element: its fields are the element's own.
      const std::string name = prefix + (std::string(field.name) == "head" ? "" : std::string(field.name));
      if constexpr (HasRecordLayout<Type>) {
        add_fields<Type>(at, record, name.empty() ? "" : name + ".");
      } else if constexpr (std::is_array_v<Type> && HasRecordLayout<std::remove_extent_t<Type>>) {
        using Element = std::remove_extent_t<Type>;
        for (size_t i = 0; i < std::extent_v<Type>; ++i)
          add_fields<Element>(at + i * sizeof(Element), record, name + "[" + std::to_string(i) + "].");
      } else {
        const size_t unit = std::is_array_v<Type> ? sizeof(std::remove_all_extents_t<Type>) : 0;
        add_leaf(at, sizeof(Type), record + " " + name, unit);
      }
    });
  }
  void add_leaf(uintptr_t begin, size_t size, std::string name, size_t unit);

  std::map<uintptr_t, Leaf> leaves_;  // by start, not overlapping
};

// A piece of memory the run watches, and what to call an address in it that no record holds.
struct WatchedRegion {
  uintptr_t begin = 0, end = 0;
  std::string what;  // "the module's writable data, in no record", "the host's record ..."
  bool in_module = false;
  bool text_buffer = false;  // a host text buffer, whose writes by a string callback are judged apart
};

// A run of changed bytes inside one leaf field (or one region, where no field holds them).
struct ChangedBytes {
  uintptr_t address = 0;
  std::vector<uint8_t> before, after;
  const RecordMap::Leaf* leaf = nullptr;  // null where no record holds them
  const WatchedRegion* region = nullptr;
};

class WriteWatch {
 public:
  void add_region(WatchedRegion region);
  // Remembers every watched byte as it is now.
  void snapshot();
  // Takes these bytes for the region that starts at `begin` instead, as what it should hold.
  void expect(uintptr_t begin, std::vector<uint8_t> bytes);
  size_t watched_bytes() const;
  // The bytes that differ from the snapshot, cut at field boundaries, in address order.
  std::vector<ChangedBytes> changes(const RecordMap& records) const;

 private:
  std::vector<WatchedRegion> regions_;
  std::vector<std::vector<uint8_t>> copies_;
};

// The bytes of the module's writable data in [begin, end) as its file says the loader leaves
// them when it maps the module at `base`: the file's bytes with the base relocations applied
// there, and the import address table's slots as they stand (the loader fills them). Throws
// BenchError if the file cannot be read or laid out.
std::vector<uint8_t> expected_at_load(const std::string& file, uintptr_t base, uintptr_t begin, uintptr_t end);

// "element \"static/needle[0]\" image_flags (module+0x2088): 03 00 00 00 -> 03 00 00 40": a change
// in the words of the records. `module_base` turns a module address into its offset.
std::string describe_change(const ChangedBytes& change, uintptr_t module_base);

}  // namespace bench::contract
