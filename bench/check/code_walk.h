#pragma once
// Following a 32-bit module's code from the addresses its records and headers name, as the
// processor would run it: every instruction reachable from a root is decoded by Zydis, direct
// calls and jumps are followed (both ways of a conditional one), and an indirect call or jump
// is followed where its target can be told from the code: a slot of the host's services table
// (read through ImportTable's entry 0x0F; a slot before or past the table's is told as such,
// so that a call of it can be refused), an imported function (through the import address
// table) or a jump table of relocated code addresses. Anything else is a gap in the walk and is
// reported, as is every instruction the original Pentium lacks, every signalling floating-point
// comparison, and every absolute address of the module that no base relocation covers.
//
// The code is read as linked, at the module's preferred base, relocations not applied, so that
// what the walk finds does not depend on the relocations it checks.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bench::check {

struct CodeSpace {
  uint64_t base = 0;           // the address of bytes[0]: the module's preferred base
  std::vector<uint8_t> bytes;  // the image as mapped there
  struct Range {
    uint64_t begin, end;
  };
  std::vector<Range> executable;                 // addresses of the executable parts
  std::vector<bool> relocated;                   // per byte of `bytes`: whether a relocated word starts there
  std::map<uint64_t, std::string> import_slots;  // import address table slots: "USER32.dll!wsprintfA"
  std::set<uint64_t> services_fields;            // where ImportTable's entry 0x0F holds the table's address

  bool in_image(uint64_t address) const { return address >= base && address - base < bytes.size(); }
  bool is_relocated(uint64_t address) const {
    return in_image(address) && address - base < relocated.size() && relocated[static_cast<size_t>(address - base)];
  }
  // Marks the word at `address`, which lies in the image, as one the base relocations adjust.
  void mark_relocated(uint64_t address) {
    if (relocated.size() < bytes.size()) relocated.resize(bytes.size(), false);
    relocated[static_cast<size_t>(address - base)] = true;
  }
  // The executable bytes from `address` to the end of its executable part (empty if none).
  uint64_t executable_bytes_from(uint64_t address) const;
};

// An address the walk starts from: a routine or a callback, named as messages name it.
struct CodeRoot {
  std::string name;
  uint64_t address = 0;
  bool callback = false;  // a value or string callback, which the host calls with its values
};

struct CodeFinding {
  enum class Kind { gap, not_pentium, signalling_compare, unrelocated_address };
  Kind kind = Kind::gap;
  uint64_t address = 0;     // of the instruction
  std::string instruction;  // as the disassembler writes it, or empty where none decodes
  std::string root;         // the first root it was reached from
  bool from_callback = false;
  std::string detail;  // what is wrong, in words
};

// An instruction the walk tells of: its address and its text.
struct WalkPlace {
  uint64_t address = 0;
  std::string instruction;
  uint64_t target = 0;  // for a write at an absolute address, that address; else 0
};

struct RootWalk {
  size_t instructions = 0;
  size_t calls = 0;                    // direct and indirect calls made on the way
  size_t gaps = 0;                     // places the walk could not follow on from
  std::vector<int32_t> service_slots;  // services slots called or jumped to, in the order met
  std::vector<std::string> imports;    // imported functions called or jumped to
  // Instructions that write memory other than the stack (through a base other than esp or
  // ebp, or at an absolute address), and branches to an address at or before their own (a
  // loop), in address order.
  std::vector<WalkPlace> memory_writes;
  std::vector<WalkPlace> backward_branches;
};

struct CodeWalk {
  size_t instructions = 0;        // distinct instructions reached from all roots
  size_t absolute_addresses = 0;  // distinct places in them that hold an address of the module
  size_t service_calls = 0, import_calls = 0, jump_tables = 0;
  std::vector<RootWalk> roots;        // one for each root given, in their order
  std::vector<CodeFinding> findings;  // in address order, each place and kind once
};

CodeWalk walk_code(const CodeSpace& space, const std::vector<CodeRoot>& roots);

// A return of the shared-library entry, on one way through its code: what eax holds there, where
// a move of a constant (and the arithmetic on it the walk follows) tells it, and the bytes the
// ret pops.
struct EntryReturn {
  uint64_t address = 0;
  std::string instruction;
  std::optional<uint32_t> eax;
  uint32_t popped = 0;
};

// Every return of the entry at `entry`, each way through its code followed apart so that a
// value set on one branch is not taken for another's. The ways end at a return, a call, an
// indirect jump, a backward branch or anything that does not decode (the code walk tells those);
// at most a few hundred ways of a few hundred instructions are followed.
std::vector<EntryReturn> entry_returns(const CodeSpace& space, uint64_t entry);

// "module+0x1A40": an address as the bench's messages give it, relative to the image's start.
std::string module_offset(const CodeSpace& space, uint64_t address);

}  // namespace bench::check
