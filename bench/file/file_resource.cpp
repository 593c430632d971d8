/*
 * Answers lookups by binary search over two sorted key lists, one for a given language and one for
 * any. Keys hold places in the resource list, not pointers, so the caller passes the list to each
 * lookup and an index also serves a copy of it.
 */
#include "bench/file/file_resource.h"

#include <algorithm>
#include <tuple>

namespace bench {

ResourceIndex::ResourceIndex(const std::vector<FileResource>& resources) : indexed_count_(resources.size()) {
  for (uint32_t place = 0; place < resources.size(); ++place) {
    const FileResource& r = resources[place];
    // Named resources carry 0 as type or id and would pass for numeric ones.
    if (!r.name.empty() || !r.type_name.empty()) continue;
    by_language_.push_back({r.type, r.id, r.language, place});
  }
  by_place_ = by_language_;
  std::sort(by_language_.begin(), by_language_.end(), [](const Key& a, const Key& b) {
    return std::tie(a.type, a.id, a.language, a.place) < std::tie(b.type, b.id, b.language, b.place);
  });
  std::sort(by_place_.begin(), by_place_.end(), [](const Key& a, const Key& b) {
    return std::tie(a.type, a.id, a.place) < std::tie(b.type, b.id, b.place);
  });
}

const FileResource* ResourceIndex::find(const std::vector<FileResource>& resources, uint32_t type, uint32_t id,
                                        std::optional<uint32_t> language) const {
  // Only lengths are compared, named resources included, so a default index sends any non-empty
  // list to this search.
  if (resources.size() != indexed_count_) {
    for (const FileResource& r : resources)
      if (r.type == type && r.id == id && r.name.empty() && r.type_name.empty() &&
          (!language || r.language == *language))
        return &r;
    return nullptr;
  }
  if (language) {
    // Place 0 sorts before any duplicate, so the search lands on the earliest one.
    const Key wanted{type, id, *language, 0};
    const auto at = std::lower_bound(by_language_.begin(), by_language_.end(), wanted, [](const Key& a, const Key& b) {
      return std::tie(a.type, a.id, a.language, a.place) < std::tie(b.type, b.id, b.language, b.place);
    });
    if (at == by_language_.end() || at->type != type || at->id != id || at->language != *language) return nullptr;
    return &resources[at->place];
  }
  // With language 9 at place 0 and language 7 at place 4, this order finds place 0, where
  // by_language_ would give 4.
  const Key wanted{type, id, 0, 0};
  const auto at = std::lower_bound(by_place_.begin(), by_place_.end(), wanted, [](const Key& a, const Key& b) {
    return std::tie(a.type, a.id, a.place) < std::tie(b.type, b.id, b.place);
  });
  if (at == by_place_.end() || at->type != type || at->id != id) return nullptr;
  return &resources[at->place];
}

}  // namespace bench
