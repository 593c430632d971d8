#pragma once
// A resource as a module file holds it, and the index by which the bench finds one by type and
// identifier without searching the whole list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

inline constexpr uint32_t resource_type_bitmap = 2;
inline constexpr uint32_t resource_type_version = 16;

// A resource type or identifier as a file gives it: a number, or a name (then `id` is 0).
struct ResourceName {
  uint32_t id = 0;
  std::string name{};
};

// One resource by numeric type, numeric identifier and language. Named types or identifiers
// are kept with type or id 0 and their name (converted from UTF-16 to UTF-8) in `type_name`
// or `name`, so that "nothing else" can be checked.
struct FileResource {
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t language = 0;
  std::string name;       // the identifier's name, for a named resource
  std::string type_name;  // the type's name, for a resource of a named type
  std::vector<uint8_t> data;
};

// The numeric resources of a list sorted by (type, id, language, place in the list), built once
// after the list is read, so that a lookup costs a logarithm of the list's length.
class ResourceIndex {
 public:
  ResourceIndex() = default;
  explicit ResourceIndex(const std::vector<FileResource>& resources);
  // The first resource in list order with this type and id (and language, if given), or null.
  // An index built for a list of another length (a list built by hand, or changed since) is not
  // used: the list is searched instead. Copies of the indexed list keep their index.
  const FileResource* find(const std::vector<FileResource>& resources, uint32_t type, uint32_t id,
                           std::optional<uint32_t> language) const;

 private:
  struct Key {
    uint32_t type, id, language, place;
  };
  std::vector<Key> by_language_;  // sorted by (type, id, language, place)
  std::vector<Key> by_place_;     // sorted by (type, id, place)
  size_t indexed_count_ = 0;
};

}  // namespace bench
