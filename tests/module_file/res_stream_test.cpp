// The compiled .res stream that windres writes and the native modules carry.
#include <gtest/gtest.h>

#include <set>

#include "bench/file/module_file.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using module_file_test::bench_error_of;
using module_file_test::put32;
using Bytes = std::vector<uint8_t>;

// A resource type or name as a .res header stores it: a number, or a string.
struct ResName {
  uint16_t id = 0;
  std::u16string text;
};

void add16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void add32(Bytes& b, uint32_t v) {
  add16(b, static_cast<uint16_t>(v));
  add16(b, static_cast<uint16_t>(v >> 16));
}
void add_name(Bytes& b, const ResName& name) {
  if (name.text.empty()) {
    add16(b, 0xFFFF);
    add16(b, name.id);
  } else {
    for (char16_t c : name.text) add16(b, c);
    add16(b, 0);
  }
}
void pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// One entry: sizes, type, name, the fixed fields, then the data, each padded to four bytes.
void add_entry(Bytes& stream, const ResName& type, const ResName& name, uint16_t language, const Bytes& data) {
  Bytes header;
  add_name(header, type);
  add_name(header, name);
  pad4(header);
  add32(header, 0);     // data version
  add16(header, 0x30);  // memory flags
  add16(header, language);
  add32(header, 0);  // version
  add32(header, 0);  // characteristics
  add32(stream, static_cast<uint32_t>(data.size()));
  add32(stream, static_cast<uint32_t>(header.size() + 8));
  stream.insert(stream.end(), header.begin(), header.end());
  stream.insert(stream.end(), data.begin(), data.end());
  pad4(stream);
}

Bytes stream_with(const std::function<void(Bytes&)>& entries) {
  Bytes stream;
  add_entry(stream, {0, u""}, {0, u""}, 0, {});
  entries(stream);
  return stream;
}

TEST(ResStream, NumberedAndNamedEntriesWithUnalignedData) {
  const Bytes stream = stream_with([](Bytes& s) {
    add_entry(s, {2, u""}, {4096, u""}, 1033, {1, 2, 3});
    add_entry(s, {0, u"PNG"}, {0, u"Zifferblatt-\u00e4\U0001F6E9"}, 1031, {4, 5, 6, 7, 8});
    add_entry(s, {16, u""}, {1, u""}, 1033, {});
  });
  const auto resources = bench::parse_res_stream(stream);
  ASSERT_EQ(resources.size(), 3u);
  EXPECT_EQ(resources[0].type, 2u);
  EXPECT_EQ(resources[0].id, 4096u);
  EXPECT_EQ(resources[0].language, 1033u);
  EXPECT_EQ(resources[0].data, (Bytes{1, 2, 3}));
  EXPECT_EQ(resources[1].type, 0u);
  EXPECT_EQ(resources[1].type_name, "PNG");
  EXPECT_EQ(resources[1].id, 0u);
  EXPECT_EQ(resources[1].name, "Zifferblatt-\xC3\xA4\xF0\x9F\x9B\xA9");
  EXPECT_EQ(resources[1].language, 1031u);
  EXPECT_EQ(resources[1].data, (Bytes{4, 5, 6, 7, 8}));
  EXPECT_EQ(resources[2].type, 16u);
  EXPECT_TRUE(resources[2].data.empty());
}

TEST(ResStream, MalformedStreamsAreRefused) {
  struct Case {
    std::string what;
    Bytes stream;
    std::string fault;
  };
  const Bytes good = stream_with([](Bytes& s) { add_entry(s, {2, u""}, {4096, u""}, 1033, {1, 2, 3, 4}); });
  auto changed = [&](size_t at, uint32_t value) {
    Bytes b = good;
    put32(b, at, value);
    return b;
  };
  Bytes unterminated = stream_with([](Bytes& s) {
    add32(s, 0);
    add32(s, 32);
    s.insert(s.end(), 24, 'A');  // a type name of twelve "AA" units and no end within the header
  });
  Bytes stray = good;
  stray.push_back(0);
  Bytes no_marker;
  add_entry(no_marker, {2, u""}, {4096, u""}, 1033, {1, 2, 3, 4});
  const std::vector<Case> cases = {
      {"empty", {}, "empty"},
      {"no opening empty entry", no_marker, "empty marker entry"},
      {"header size below the fixed fields", changed(32 + 4, 16), "below 32"},
      {"header size past the end", changed(32 + 4, 0x1000), "header runs past"},
      {"data size past the end", changed(32, 5), "run past the end"},
      {"data size near 4 GiB", changed(32, 0xFFFFFFF0), "run past the end"},
      {"type name not terminated", unterminated, "not terminated"},
      {"a stray byte after the last entry", stray, "past the end"},
  };
  for (const Case& c : cases) {
    const std::string message = bench_error_of([&] { bench::parse_res_stream(c.stream); }, c.what);
    EXPECT_NE(message.find(c.fault), std::string::npos) << c.what << ": expected \"" << c.fault << "\" in: " << message;
  }
}

#if !defined(_WIN32)
// Where each entry of a .res stream begins, where its header's fixed fields and its whole header
// end, and where its data ends without and with the padding to a 4-byte boundary.
struct EntryBounds {
  std::vector<size_t> boundaries;
  std::set<size_t> entry_ends;  // a stream cut here holds whole entries
};

EntryBounds entry_bounds(std::span<const uint8_t> stream) {
  EntryBounds bounds;
  for (size_t at = 0; at + 8 <= stream.size();) {
    const size_t data_size = module_file_test::get32(stream, at), header_size = module_file_test::get32(stream, at + 4);
    const size_t end = at + header_size + data_size, padded = (end + 3) / 4 * 4;
    bounds.boundaries.insert(bounds.boundaries.end(), {at, at + 8, at + header_size, end, padded});
    bounds.entry_ends.insert({end, padded});
    at = padded;
  }
  return bounds;
}

// The native module's own stream: read as the module's resources, and the stream cut short is
// either refused or, cut at the end of an entry, yields exactly the entries before the cut.
// Every cut in the first entries and around each entry's boundaries, a stride through the data.
TEST(ResStream, CutsOfTheNativeModuleStream) {
  const bench::ModuleFile file = bench::read_module_file(test_paths::module_path("Dravel"));
  const auto bytes = module_file_test::read_bytes(file.path);
  const bench::FileSection* section = nullptr;
  for (const auto& s : file.sections) {
    if (s.name == ".gauge_resources") section = &s;
  }
  ASSERT_NE(section, nullptr);
  const std::span whole = std::span(bytes).subspan(section->file_offset, section->file_size);
  const auto all = bench::parse_res_stream(whole);
  ASSERT_EQ(all.size(), file.resources.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].data, file.resources[i].data) << "resource " << i;

  const EntryBounds bounds = entry_bounds(whole);
  module_file_test::GuardedBuffer buffer(whole.size());
  for (size_t length : module_file_test::cut_lengths(whole.size(), bounds.boundaries)) {
    const auto prefix = buffer.place(whole.first(length));
    try {
      const auto some = bench::parse_res_stream(prefix);
      EXPECT_TRUE(bounds.entry_ends.count(length)) << "a cut of " << length << " bytes inside an entry is accepted";
      ASSERT_LT(some.size(), all.size()) << "prefix of " << length << " bytes";
      for (size_t i = 0; i < some.size(); ++i) {
        ASSERT_EQ(some[i].id, all[i].id) << "prefix of " << length << " bytes, entry " << i;
        ASSERT_EQ(some[i].data, all[i].data) << "prefix of " << length << " bytes, entry " << i;
      }
    } catch (const bench::BenchError&) {
    }
  }
  // A cut at the padded end of each entry but the last is a whole, shorter stream, whose
  // opening empty entry is no resource.
  size_t whole_entries = 0;
  for (size_t end : bounds.entry_ends) {
    if (end % 4 != 0 || end >= whole.size()) continue;
    ++whole_entries;
    EXPECT_EQ(bench::parse_res_stream(buffer.place(whole.first(end))).size(), whole_entries - 1)
        << "the stream cut after its entry " << whole_entries;
  }
  EXPECT_EQ(whole_entries, all.size());
}
#endif

}  // namespace
