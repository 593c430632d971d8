// The real Dravel module (as this target builds it) with one record damaged in its file: each
// is refused by decode_gauge with one line that names the file and the record, and none is
// followed outside the module's image.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "panel/needle_element.h"
#include "panel/static_element.h"

#include "bench/file/byte_reader.h"
#include "bench/file/decoded_gauge.h"
#include "bench/file/module_file.h"
#include "bench/fuzz/byte_writer.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where Dravel's records stand, from the undamaged file, and how to damage them in its bytes.
struct Layout {
  // The undamaged module as parsed. The segments, sections and image base used below come from
  // here, so they describe the bytes before any damage.
  bench::ModuleFile file;
  bool pe = false;
  // Offsets from the start of the module's image, not positions in the file; file_offset turns one
  // into the other. root_var and children are places that hold an address, so they can be handed
  // to point as fields.
  uint64_t linkage = 0, header = 0, root_var = 0, root = 0, children = 0, needle = 0, dial_table = 0;

  // Decodes the undamaged file and turns each record's address into an image offset. Only numbers
  // are kept, because the decoded gauge is gone when this returns. The needle is taken as element
  // 1 of the walk without a check of its kind, so this holds only while Dravel's needle comes
  // right after the root.
  static Layout of(const Bytes& bytes) {
    Layout l;
    l.file = bench::parse_module_file(bytes, "Dravel");
    l.pe = l.file.format == bench::ModuleFile::Format::pe32;
    const bench::DecodedGauge g = bench::decode_gauge(l.file);
    const auto* root = g.elements().at(0).element;
    const auto* needle = reinterpret_cast<const NeedleElement*>(g.elements().at(1).element);
    l.linkage = *g.image_offset(g.linkage());
    l.header = *g.image_offset(g.header());
    l.root_var = *g.image_offset(g.header()->root_var);
    l.root = *g.image_offset(root);
    l.children = *g.image_offset(root->children);
    l.needle = *g.image_offset(needle);
    l.dial_table = *g.image_offset(needle->dial_table);
    return l;
  }

  // A field's place: its offset in the 32-bit records, or in the native ones.
  uint64_t field(uint64_t record, uint32_t pe_offset, size_t native_offset) const {
    // The needle's callback, for example, is at record + 88 in a PE file and at record +
    // offsetof(NeedleElement, callback) otherwise.
    return record + (pe ? pe_offset : native_offset);
  }

  // Looks for the segment whose bytes in the file cover the offset: with address 0x1000 and file
  // offset 0x400, image offset 0x1010 gives 0x410. Memory past a segment's file_size has no bytes
  // to damage and ends in the throw.
  size_t file_offset(uint64_t image_offset) const {
    for (const bench::ImageSegment& s : file.segments)
      if (image_offset >= s.address && image_offset - s.address < s.file_size)
        return static_cast<size_t>(s.file_offset + (image_offset - s.address));
    // Damages are applied outside bench_error_of, so this ends the test instead of passing for the
    // refusal it expects.
    throw std::runtime_error("image offset " + bench::hex(image_offset) + " is not in the file");
  }

  void put32(Bytes& b, uint64_t image_offset, uint32_t value) const {
    crafted::write_u32(b, file_offset(image_offset), value);
  }

  // Makes an address field that the loader relocates lead to `target`: in a PE file the field
  // holds the linked address; in an ELF file the relocation's addend is the address.
  void point(Bytes& b, uint64_t field_offset, uint64_t target) const {
    // With image base 0x10000000, target 0x3000 is stored as 0x10003000. The target is not
    // checked, since one damage needs an address past the image.
    if (pe) {
      put32(b, field_offset, static_cast<uint32_t>(file.image_base + target));
      return;
    }
    for (const bench::FileSection& s : file.sections) {
      if (s.name != ".rela.dyn") continue;
      // Entries are 24 bytes: the field's address, an info word with the relocation type in its
      // low 32 bits, and the addend at byte 16. Type 8, the x86-64 relative relocation, sets the
      // field to load base plus addend, so changing the field's own bytes would have no effect.
      for (size_t at = s.file_offset; at + 24 <= s.file_offset + s.file_size; at += 24) {
        if (bench::read_u64(b, at) == field_offset && (bench::read_u64(b, at + 8) & 0xFFFFFFFF) == 8) {
          crafted::write_u64(b, at + 16, target);
          return;
        }
      }
    }
    throw std::runtime_error("no relocation for the field at " + bench::hex(field_offset));
  }

  // Clears the writable permission of the part of the file that holds the records.
  void make_data_read_only(Bytes& b) const {
    if (pe) {
      // The section table follows the 4-byte signature, the 20-byte file header and the optional
      // header, whose length is read at header + 20. Parsed section i is taken to be table entry
      // i. Clearing the top bit turns characteristics 0xC0000040 into 0x40000040.
      const size_t header = bench::read_u32(b, 0x3C);
      const size_t table = header + 24 + bench::read_u16(b, header + 20);
      for (size_t i = 0; i < file.sections.size(); ++i)
        if (file.sections[i].characteristics & 0x80000000u)
          crafted::write_u32(b, table + 40 * i + 36, file.sections[i].characteristics & ~0x80000000u);
      return;
    }
    // In an ELF file the program headers carry the permissions of mapped memory. Loadable entries
    // (type 1) lose flag 2: read and write, 6, becomes 4, while read and execute, 5, stays 5.
    const size_t table = bench::read_u64(b, 32);
    for (size_t i = 0; i < bench::read_u16(b, 56); ++i)
      if (bench::read_u32(b, table + 56 * i) == 1)
        crafted::write_u32(b, table + 56 * i + 4, bench::read_u32(b, table + 56 * i + 4) & ~2u);
  }
};

struct Damage {
  std::string what;
  std::function<void(const Layout&, Bytes&)> apply;
  std::string fault;  // expected in the message
};

TEST(DecodeErrors, EachDamagedRecordIsOneLineNamingIt) {
  const Bytes original = module_file_test::read_bytes(test_paths::module_path("Dravel"));
  const Layout l = Layout::of(original);
  // Messages give numbers in decimal, so 0x12 is looked for as 18. A dial_count of 200 is within 1
  // to 256, so that case must be refused over the table itself, not over the count's range.
  const Damage damages[] = {
      {"Linkage.version 0x12", [](const Layout& l, Bytes& b) { l.put32(b, l.linkage, 0x12); },
       "Linkage: version is 18"},
      {"gauge header version 611", [](const Layout& l, Bytes& b) { l.put32(b, l.header, 611); },
       "gauge header: version is 611"},
      {"the root static's kind 3", [](const Layout& l, Bytes& b) { l.put32(b, l.root, 3); },
       "element root: kind 3 is not a known element kind"},
      {"the root-element variable leading past the image",
       [](const Layout& l, Bytes& b) { l.point(b, l.root_var, l.file.image_size + 0x1000); },
       "outside the module's image"},
      {"the root's child list naming the root (a cycle)",
       [](const Layout& l, Bytes& b) { l.point(b, l.children, l.root); }, "reached twice"},
      {"the root's child misaligned", [](const Layout& l, Bytes& b) { l.point(b, l.children, l.needle + 1); },
       "misaligned"},
      {"the needle's callback leading into its dial table",
       [](const Layout& l, Bytes& b) {
         // The dial table is inside the image, so this case shows that being in bounds is not
         // enough for a routine's address.
         l.point(b, l.field(l.needle, 88, offsetof(NeedleElement, callback)), l.dial_table);
       },
       "element \"static/needle[0]\": callback: the routine address"},
      {"the needle's dial_count 0",
       [](const Layout& l, Bytes& b) { l.put32(b, l.field(l.needle, 116, offsetof(NeedleElement, dial_count)), 0); },
       "dial_count 0 is outside 1 to 256"},
      {"the needle's dial table with two equal values (a division by zero where the needle turns)",
       [](const Layout& l, Bytes& b) {
         // A point's value is at its byte 8. Copying the first value over the second makes the two
         // equal, and the message counts points from 1, hence point 2.
         const uint64_t first_value = bench::read_u64(b, l.file_offset(l.dial_table + 8));
         crafted::write_u64(b, l.file_offset(l.dial_table + sizeof(DialPoint) + 8), first_value);
       },
       "dial_table is not ascending at point 2"},
      {"the needle's dial_count beyond the image",
       [](const Layout& l, Bytes& b) { l.put32(b, l.field(l.needle, 116, offsetof(NeedleElement, dial_count)), 200); },
       "dial_table"},
      {"the records in read-only data", [](const Layout& l, Bytes& b) { l.make_data_read_only(b); },
       "ImportTable entry 0: the record at"},
      {"no export named Linkage",
       [](const Layout&, Bytes& b) {
         const std::string name = "Linkage";
         // Every occurrence is changed, since the name may stand in more than one string table.
         // Replacing one letter keeps the length, so nothing else in the file moves.
         for (auto at = std::search(b.begin(), b.end(), name.begin(), name.end()); at != b.end();
              at = std::search(at + 1, b.end(), name.begin(), name.end()))
           *at = 'l';
       },
       "not a gauge module: it exports no Linkage"},
  };
  for (const Damage& d : damages) {
    // A fresh copy for each case keeps damages from adding up. The offsets in l stay valid because
    // each damage overwrites bytes in place.
    Bytes bytes = original;
    d.apply(l, bytes);
    const std::string message = module_file_test::bench_error_of(
        [&] { bench::decode_gauge(bench::parse_module_file(bytes, "damaged")); }, d.what);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // the name given to parse_module_file.
    EXPECT_EQ(message.rfind("damaged: ", 0), 0u) << d.what << ": " << message;
    EXPECT_NE(message.find(d.fault), std::string::npos) << d.what << ": expected \"" << d.fault << "\" in: " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << d.what << ": " << message;
  }
}

TEST(DecodeErrors, AnImageLargerThanTheFileCanHoldIsRefused) {
  Bytes bytes = module_file_test::read_bytes(test_paths::module_path("Dravel"));
  bench::ModuleFile file = bench::parse_module_file(bytes, "Dravel");
  // Raised in the parsed record, not in the bytes, so the refusal has to come from laying out the
  // image. One over the limit is the smallest size that must fail.
  file.image_size = bench::max_image_size + 1;
  const std::string message = module_file_test::bench_error_of([&] { bench::ModuleImage image(file); }, "huge image");
  EXPECT_NE(message.find("larger than the"), std::string::npos) << message;
}

}  // namespace
