#pragma once
// The memory that a gauge's records may be followed through: a module mapped by the platform's
// loader, or the bench's own copies of records decoded from a module file. The walk of an
// element tree follows an address only after its space says the bytes are there.
#include <cstddef>

namespace bench {

class AddressSpace {
 public:
  virtual ~AddressSpace() = default;
  // Whether [address, address + size) lies wholly in this space.
  virtual bool contains(const void* address, size_t size) const = 0;
  // Whether the bench may write [address, address + size): it lies in the space's writable
  // parts. In a space the bench may write wherever it reads, that is `contains`.
  virtual bool writable(const void* address, size_t size) const { return contains(address, size); }
  // Whether the bench may take `address` for a routine of the module: it lies in its code.
  virtual bool executable(const void* address) const = 0;
};

}  // namespace bench
