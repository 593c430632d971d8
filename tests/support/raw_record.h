#pragma once
// A record of a loaded module as the host reads it: little-endian words at byte offsets, not
// the bench's record structs, reached from an exported record by the 32-bit addresses the
// records hold (the win32 layout; the suites that use it run on the win32 build). A record is
// checked to lie inside the module, and each read to lie inside the record.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/host/loaded_module.h"

class RawRecord {
 public:
  RawRecord() = default;
  RawRecord(const bench::LoadedModule& module, uintptr_t address, size_t size, std::string name)
      : module_(&module), address_(address), size_(size), name_(std::move(name)) {
    if (!address || !module.contains(reinterpret_cast<const void*>(address), size))
      throw std::runtime_error(name_ + " at 0x" + std::to_string(address) + " does not lie inside the module");
  }
  RawRecord(const bench::LoadedModule& module, const void* address, size_t size, std::string name)
      : RawRecord(module, reinterpret_cast<uintptr_t>(address), size, std::move(name)) {}

  uintptr_t address() const { return address_; }
  const std::string& name() const { return name_; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(address_); }

  uint32_t u32(size_t offset) const { return read<uint32_t>(offset); }
  int32_t i32(size_t offset) const { return read<int32_t>(offset); }
  uint64_t u64(size_t offset) const { return read<uint64_t>(offset); }
  double f64(size_t offset) const { return read<double>(offset); }
  // The record whose address this one holds at `offset`.
  RawRecord follow(size_t offset, size_t size, const std::string& name) const {
    return RawRecord(*module_, u32(offset), size, name);
  }
  // The first non-zero byte in [from, to), or -1 when all are zero.
  long first_non_zero(size_t from, size_t to) const {
    if (to > size_) throw std::runtime_error(name_ + ": byte " + std::to_string(to) + " is past the record");
    for (size_t i = from; i < to; ++i)
      if (bytes()[i] != 0) return static_cast<long>(i);
    return -1;
  }
  // Whether the `count` bytes from `offset` are all zero.
  bool zero(size_t offset, size_t count) const { return first_non_zero(offset, offset + count) == -1; }

 private:
  template <typename T>
  T read(size_t offset) const {
    if (offset + sizeof(T) > size_)
      throw std::runtime_error(name_ + ": offset " + std::to_string(offset) + " is past the record");
    T value;
    std::memcpy(&value, bytes() + offset, sizeof value);
    return value;
  }

  const bench::LoadedModule* module_ = nullptr;
  uintptr_t address_ = 0;
  size_t size_ = 0;
  std::string name_;
};

#define EXPECT_ZERO(record, from, to) \
  EXPECT_EQ((record).first_non_zero(from, to), -1) << (record).name() << ": bytes " #from " to " #to " must be zero"
