// Every node of the record lies inside its parent and the nodes of one level follow each other,
// so a parse reads each byte of the record a bounded number of times.
#include "bench/file/version_record.h"

#include <algorithm>

#include "bench/file/byte_reader.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& message) { throw BenchError(message); }

// One node of a version record: length, value length, type, key, value, then children.
struct VersionNode {
  // Offsets from the start of the whole record, not of the parent; end excludes alignment padding.
  uint64_t begin = 0, end = 0;
  std::string key{};
  // A view into the caller's bytes, valid only as long as they are; empty when the node has no
  // value.
  Bytes value{};
  uint16_t type = 0;
  uint64_t children = 0;
};

// Reads the node at begin, which must end by limit: the parent's end, or the record's size for the
// root. Here what only words the error messages.
VersionNode read_version_node(Bytes b, uint64_t begin, uint64_t limit, const char* what) {
  const std::string where = std::string(what) + " at offset " + hex(begin);
  if (!fits(limit, begin, 6)) fail("truncated version record: the " + where + " is incomplete");
  VersionNode node{.begin = begin};
  const uint16_t length = read_u16(b, begin);
  const uint16_t value_length = read_u16(b, begin + 2);
  node.type = read_u16(b, begin + 4);
  // A length below the 6-byte header would put the end inside the header; the minimum also makes
  // version_children move forward on each pass.
  if (length < 6) fail("malformed version record: the " + where + " has length " + std::to_string(length));
  if (!fits(limit, begin, length)) {
    fail("truncated version record: the " + where + " (" + std::to_string(length) + " bytes) runs past its end");
  }
  node.end = begin + length;
  const auto key_units = utf16_length(b, begin + 6, node.end);
  if (!key_units) fail("malformed version record: the key of the " + where + " is not terminated");
  node.key = utf8_from_utf16(b, begin + 6, *key_units);
  // Padding counts from the record's start. For a root keyed VS_VERSION_INFO, 15 units and the
  // terminator end at 6 + 32 = 38, so the value starts at 40.
  const uint64_t value_at = align4(begin + 6 + 2 * (*key_units + 1));
  // Type 1 is text, whose value length counts UTF-16 units: 5 means 10 bytes. Otherwise it counts
  // bytes.
  const uint64_t value_bytes = node.type == 1 ? 2 * uint64_t{value_length} : value_length;
  // A node without a value may end right after its key, at 38 say, while value_at is 40; that is
  // no error, so the check is skipped.
  if (value_bytes != 0 && !fits(node.end, value_at, value_bytes)) {
    fail("malformed version record: the value of the " + where + " runs past its end");
  }
  node.value = value_bytes != 0 ? b.subspan(value_at, value_bytes) : Bytes{};
  // Clamped since padding can pass the node's end, which would put the children beyond it.
  node.children = std::min(align4(value_at + value_bytes), node.end);
  return node;
}

std::vector<VersionNode> version_children(Bytes b, const VersionNode& parent, const char* what) {
  std::vector<VersionNode> children;
  for (uint64_t at = parent.children; at < parent.end;) {
    children.push_back(read_version_node(b, at, parent.end, what));
    at = align4(children.back().end);
  }
  return children;
}

// The node must have been read from this same b, as its value's offset is recovered by subtracting
// pointers.
std::string version_text(Bytes b, const VersionNode& node) {
  if (node.value.empty()) return {};
  const uint64_t at = node.value.data() - b.data();
  const auto units = utf16_length(b, at, at + node.value.size());
  // Text stops at the first terminator; without one the whole value is taken, an odd last byte
  // dropped.
  return utf8_from_utf16(b, at, units ? *units : node.value.size() / 2);
}

}  // namespace

VersionInfo parse_version_info(std::span<const uint8_t> bytes) {
  const VersionNode root = read_version_node(bytes, 0, bytes.size(), "version record");
  if (root.key != "VS_VERSION_INFO") {
    fail("malformed version record: its key is \"" + printable_text(root.key) + "\", not VS_VERSION_INFO");
  }
  VersionInfo info;
  if (!root.value.empty()) {
    // Thirteen 32-bit fields; a record without this value keeps zeros.
    if (root.value.size() != 52) {
      fail("malformed version record: the fixed file information is " + std::to_string(root.value.size()) +
           " bytes, not 52");
    }
    info.signature = read_u32(root.value, 0);
    info.struct_version = read_u32(root.value, 4);
    info.file_version_ms = read_u32(root.value, 8);
    info.file_version_ls = read_u32(root.value, 12);
    info.product_version_ms = read_u32(root.value, 16);
    info.product_version_ls = read_u32(root.value, 20);
    info.flags_mask = read_u32(root.value, 24);
    info.flags = read_u32(root.value, 28);
    info.file_os = read_u32(root.value, 32);
    info.file_type = read_u32(root.value, 36);
    info.file_subtype = read_u32(root.value, 40);
    info.file_date_ms = read_u32(root.value, 44);
    info.file_date_ls = read_u32(root.value, 48);
  }
  for (const auto& block : version_children(bytes, root, "version block")) {
    if (block.key == "StringFileInfo") {
      for (const auto& table : version_children(bytes, block, "string table")) {
        // Taken before the push, which makes the list non-empty. Later tables give only their
        // keys, yet their strings are still parsed, so a malformed one fails the record.
        const bool first = info.string_tables.empty();
        info.string_tables.push_back(table.key);
        for (const auto& string : version_children(bytes, table, "version string")) {
          if (first) info.strings.push_back({string.key, version_text(bytes, string)});
        }
      }
    } else if (block.key == "VarFileInfo") {
      for (const auto& var : version_children(bytes, block, "version variable")) {
        if (var.key != "Translation") continue;
        if (var.value.size() % 4 != 0) {
          fail("malformed version record: the translation value is " + std::to_string(var.value.size()) +
               " bytes, not a multiple of 4");
        }
        // Bytes 09 04 B0 04 become 0x04B00409.
        for (uint64_t at = 0; at < var.value.size(); at += 4) {
          info.translations.push_back(read_u16(var.value, at) | uint32_t{read_u16(var.value, at + 2)} << 16);
        }
      }
    }
  }
  return info;
}

}  // namespace bench
