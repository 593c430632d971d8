#include "bench/check/code_walk.h"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace bench::check {

namespace {

// The most instructions the walk decodes, over all its roots: far beyond any gauge module, and
// a bound on the work a crafted file can ask for.
constexpr size_t max_steps = 4'000'000;
// The most entries a jump table may have.
constexpr size_t max_jump_table = 1024;
// The services table has 42 slots; a displacement beyond a few hundred either way is no slot of
// it. Within that, a slot before or past the table is still a slot: a call of one is a fault the
// checks name.
constexpr int64_t max_service_slot = 255;

bool service_displacement(int64_t disp) {
  return disp % 4 == 0 && disp / 4 <= max_service_slot && disp / 4 >= -max_service_slot;
}

// The instruction sets of the original Pentium: the 8086 to 486 integer sets, the Pentium's own
// additions (cpuid is filed under the 486, rdtsc and cmpxchg8b under the Pentium) and the x87.
// lahf and sahf are filed apart because 64-bit mode made them optional; every 32-bit x86 has them.
bool original_pentium(ZydisISASet set) {
  switch (set) {
    case ZYDIS_ISA_SET_I86:
    case ZYDIS_ISA_SET_I186:
    case ZYDIS_ISA_SET_I286REAL:
    case ZYDIS_ISA_SET_I286PROTECTED:
    case ZYDIS_ISA_SET_I386:
    case ZYDIS_ISA_SET_I486REAL:
    case ZYDIS_ISA_SET_I486:
    case ZYDIS_ISA_SET_PENTIUMREAL:
    case ZYDIS_ISA_SET_X87:
    case ZYDIS_ISA_SET_LAHF: return true;
    default: return false;
  }
}

// Which processor first had a set the Pentium lacks, for the message; null where it is not one
// line's worth.
const char* first_had(ZydisISASet set) {
  switch (set) {
    case ZYDIS_ISA_SET_CMOV:
    case ZYDIS_ISA_SET_FCMOV:
    case ZYDIS_ISA_SET_PPRO:
    case ZYDIS_ISA_SET_FAT_NOP:
    case ZYDIS_ISA_SET_RDPMC: return "the Pentium Pro";
    case ZYDIS_ISA_SET_PENTIUMMMX: return "the Pentium MMX";
    case ZYDIS_ISA_SET_SSE:
    case ZYDIS_ISA_SET_SSE_PREFETCH:
    case ZYDIS_ISA_SET_SSEMXCSR:
    case ZYDIS_ISA_SET_FXSAVE: return "the Pentium III";
    case ZYDIS_ISA_SET_SSE2:
    case ZYDIS_ISA_SET_SSE2MMX: return "the Pentium 4";
    default: return nullptr;
  }
}

// Comparisons that raise the invalid-operation exception for a quiet NaN, which traps in a host
// that has it unmasked; fucom and its kin compare the same way quietly.
bool signalling_compare(ZydisMnemonic m) {
  switch (m) {
    case ZYDIS_MNEMONIC_FCOM:
    case ZYDIS_MNEMONIC_FCOMP:
    case ZYDIS_MNEMONIC_FCOMPP:
    case ZYDIS_MNEMONIC_FICOM:
    case ZYDIS_MNEMONIC_FICOMP:
    case ZYDIS_MNEMONIC_FTST:
    case ZYDIS_MNEMONIC_FCOMI:
    case ZYDIS_MNEMONIC_FCOMIP:
    case ZYDIS_MNEMONIC_COMISS:
    case ZYDIS_MNEMONIC_COMISD: return true;
    default: return false;
  }
}

// What a register holds, as far as the walk needs to know: the services table's address, a
// slot read from it, or an imported function's address.
struct Held {
  enum class Kind { services_table, services_slot, import } kind;
  int32_t slot = 0;
  std::string import;
};
using Registers = std::map<ZydisRegister, Held>;

ZydisRegister whole(ZydisRegister r) { return ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LEGACY_32, r); }

struct Decoded {
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
};

class Walker {
 public:
  Walker(const CodeSpace& space, const std::vector<CodeRoot>& roots) : space_(space), roots_(roots) {
    ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_ATT);
  }

  CodeWalk run() {
    for (size_t i = 0; i < roots_.size(); ++i) walk_root(i);
    walk_.instructions = seen_.size();
    walk_.absolute_addresses = address_fields_.size();
    for (auto& [key, finding] : findings_) walk_.findings.push_back(std::move(finding));
    return std::move(walk_);
  }

 private:
  const CodeSpace& space_;
  const std::vector<CodeRoot>& roots_;
  ZydisDecoder decoder_;
  ZydisFormatter formatter_;
  CodeWalk walk_;
  std::set<uint64_t> seen_;
  std::set<uint64_t> address_fields_;
  std::map<std::pair<uint64_t, int>, CodeFinding> findings_;
  size_t steps_ = 0;

  const CodeRoot* root_ = nullptr;
  RootWalk* root_walk_ = nullptr;
  struct Pending {
    uint64_t address;
    Registers registers;
  };
  std::vector<Pending> pending_;
  std::set<uint64_t> visited_;

  void report(CodeFinding::Kind kind, uint64_t address, const std::string& instruction, const std::string& detail) {
    if (kind == CodeFinding::Kind::gap) ++root_walk_->gaps;
    const auto key = std::make_pair(address, static_cast<int>(kind));
    const auto at = findings_.find(key);
    if (at != findings_.end()) {
      // Told once; a callback that reaches it is the telling place.
      if (root_->callback && !at->second.from_callback) {
        at->second.root = root_->name;
        at->second.from_callback = true;
      }
      return;
    }
    findings_.emplace(key, CodeFinding{kind, address, instruction, root_->name, root_->callback, detail});
  }

  std::string text(const Decoded& d, uint64_t address) const {
    char buffer[256];
    if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter_, &d.insn, d.ops, d.insn.operand_count_visible, buffer,
                                                      sizeof buffer, address, nullptr)))
      return "(an instruction)";
    return buffer;
  }

  uint32_t word_at(uint64_t address) const {
    uint32_t w = 0;
    std::memcpy(&w, space_.bytes.data() + (address - space_.base), 4);
    return w;
  }

  void walk_root(size_t index) {
    root_ = &roots_[index];
    walk_.roots.emplace_back();
    root_walk_ = &walk_.roots.back();
    visited_.clear();
    pending_.push_back({root_->address, {}});
    while (!pending_.empty()) {
      Pending p = std::move(pending_.back());
      pending_.pop_back();
      follow(p.address, std::move(p.registers));
    }
    root_walk_->instructions = visited_.size();
    const auto by_address = [](const WalkPlace& a, const WalkPlace& b) { return a.address < b.address; };
    std::sort(root_walk_->memory_writes.begin(), root_walk_->memory_writes.end(), by_address);
    std::sort(root_walk_->backward_branches.begin(), root_walk_->backward_branches.end(), by_address);
  }

  // An instruction that writes memory other than the stack: through a memory operand whose base
  // is neither esp nor ebp (a string store's edi among them), or at an absolute address.
  void note_memory_writes(const Decoded& d, uint64_t address, const std::string& shown) {
    for (uint8_t i = 0; i < d.insn.operand_count; ++i) {
      const ZydisDecodedOperand& op = d.ops[i];
      if (op.type != ZYDIS_OPERAND_TYPE_MEMORY || !(op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE)) continue;
      const ZydisRegister base = whole(op.mem.base);
      if (base == ZYDIS_REGISTER_ESP || base == ZYDIS_REGISTER_EBP) continue;
      const bool absolute = op.mem.base == ZYDIS_REGISTER_NONE && op.mem.index == ZYDIS_REGISTER_NONE;
      root_walk_->memory_writes.push_back(
          {address, shown, absolute ? static_cast<uint64_t>(static_cast<uint32_t>(op.mem.disp.value)) : 0});
      return;
    }
  }

  // Runs straight on from `address` until the path ends, queueing the other ways it can go.
  void follow(uint64_t address, Registers registers) {
    while (!visited_.count(address)) {
      if (++steps_ > max_steps) {
        report(CodeFinding::Kind::gap, address, "",
               "the walk stopped after " + std::to_string(max_steps) + " instructions; the code beyond is unchecked");
        return;
      }
      visited_.insert(address);
      const uint64_t available =
          std::min<uint64_t>(space_.executable_bytes_from(address), ZYDIS_MAX_INSTRUCTION_LENGTH);
      if (available == 0) {
        report(CodeFinding::Kind::gap, address, "",
               space_.in_image(address) ? "the code runs into bytes that are not executable"
                                        : "the code runs to an address outside the module");
        return;
      }
      Decoded d;
      if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, space_.bytes.data() + (address - space_.base), available,
                                               &d.insn, d.ops))) {
        report(CodeFinding::Kind::gap, address, "", "bytes that decode as no x86 instruction");
        return;
      }
      seen_.insert(address);
      const std::string shown = text(d, address);
      examine(d, address, shown);
      note_memory_writes(d, address, shown);
      const uint64_t next = address + d.insn.length;
      switch (d.insn.meta.category) {
        case ZYDIS_CATEGORY_COND_BR: {
          if (const auto target = direct_target(d, address)) {
            if (*target <= address) root_walk_->backward_branches.push_back({address, shown});
            pending_.push_back({*target, registers});
          }
          break;
        }
        case ZYDIS_CATEGORY_UNCOND_BR: {
          if (const auto target = direct_target(d, address)) {
            if (*target <= address) root_walk_->backward_branches.push_back({address, shown});
            address = *target;
            continue;
          }
          indirect(d, address, shown, registers, false);
          return;
        }
        case ZYDIS_CATEGORY_CALL: {
          ++root_walk_->calls;
          if (const auto target = direct_target(d, address)) {
            pending_.push_back({*target, {}});
          } else {
            indirect(d, address, shown, registers, true);
          }
          // What the callee may change under the calling convention.
          for (ZydisRegister r : {ZYDIS_REGISTER_EAX, ZYDIS_REGISTER_ECX, ZYDIS_REGISTER_EDX}) registers.erase(r);
          address = next;
          continue;
        }
        case ZYDIS_CATEGORY_RET: return;
        default: break;
      }
      switch (d.insn.mnemonic) {
        case ZYDIS_MNEMONIC_INT3:
        case ZYDIS_MNEMONIC_HLT:
        case ZYDIS_MNEMONIC_UD0:
        case ZYDIS_MNEMONIC_UD1:
        case ZYDIS_MNEMONIC_UD2:
        case ZYDIS_MNEMONIC_IRET:
        case ZYDIS_MNEMONIC_IRETD: return;
        default: break;
      }
      track(d, registers);
      address = next;
    }
  }

  // The target of a relative jump or call; nothing for one through a register or memory.
  std::optional<uint64_t> direct_target(const Decoded& d, uint64_t address) const {
    const ZydisDecodedOperand& op = d.ops[0];
    if (d.insn.operand_count_visible == 0 || op.type != ZYDIS_OPERAND_TYPE_IMMEDIATE || !op.imm.is_relative)
      return std::nullopt;
    ZyanU64 target = 0;
    if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&d.insn, &op, address, &target))) return std::nullopt;
    return static_cast<uint64_t>(static_cast<uint32_t>(target));
  }

  // An indirect call or jump: a services slot, an import, a jump table, or a gap.
  void indirect(const Decoded& d, uint64_t address, const std::string& shown, const Registers& registers, bool call) {
    const ZydisDecodedOperand& op = d.ops[0];
    const char* how = call ? "call" : "jump";
    const auto service = [&](int32_t slot) {
      ++walk_.service_calls;
      root_walk_->service_slots.push_back(slot);
    };
    const auto imported = [&](const std::string& name) {
      ++walk_.import_calls;
      root_walk_->imports.push_back(name);
    };
    if (op.type == ZYDIS_OPERAND_TYPE_MEMORY) {
      const auto& m = op.mem;
      const auto disp = static_cast<uint32_t>(m.disp.value);
      if (m.base == ZYDIS_REGISTER_NONE && m.index == ZYDIS_REGISTER_NONE) {
        if (const auto slot = space_.import_slots.find(disp); slot != space_.import_slots.end())
          return imported(slot->second);
      } else if (m.index == ZYDIS_REGISTER_NONE) {
        const auto held = registers.find(whole(m.base));
        if (held != registers.end() && held->second.kind == Held::Kind::services_table &&
            service_displacement(m.disp.value))
          return service(static_cast<int32_t>(m.disp.value / 4));
      } else if (!call && m.base == ZYDIS_REGISTER_NONE && m.scale == 4 && space_.in_image(disp)) {
        if (jump_table(disp, registers)) return;
      }
    } else if (op.type == ZYDIS_OPERAND_TYPE_REGISTER) {
      const auto held = registers.find(whole(op.reg.value));
      if (held != registers.end() && held->second.kind == Held::Kind::services_slot) return service(held->second.slot);
      if (held != registers.end() && held->second.kind == Held::Kind::import) return imported(held->second.import);
    }
    report(CodeFinding::Kind::gap, address, shown,
           std::string("an indirect ") + how + " whose target the walk cannot tell; the code it reaches is unchecked");
  }

  // The entries of a jump table: relocated words that hold addresses of executable code.
  bool jump_table(uint64_t table, const Registers& registers) {
    size_t entries = 0;
    for (; entries < max_jump_table; ++entries) {
      const uint64_t entry = table + 4 * entries;
      if (!space_.is_relocated(entry) || !space_.in_image(entry + 3)) break;
      const uint32_t target = word_at(entry);
      if (space_.executable_bytes_from(target) == 0) break;
      pending_.push_back({target, registers});
    }
    if (entries) ++walk_.jump_tables;
    return entries != 0;
  }

  // Keeps what each register holds: a load of ImportTable's services field, of a slot through
  // it, or of an import address table slot; any other write forgets it.
  void track(const Decoded& d, Registers& registers) const {
    const std::optional<Held> loaded = load(d, registers);
    for (uint8_t i = 0; i < d.insn.operand_count; ++i) {
      const ZydisDecodedOperand& op = d.ops[i];
      if (op.type == ZYDIS_OPERAND_TYPE_REGISTER && (op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE))
        registers.erase(whole(op.reg.value));
    }
    if (loaded) registers[whole(d.ops[0].reg.value)] = *loaded;
  }

  // What a 32-bit load into a register brings, read from the registers as they were before it.
  std::optional<Held> load(const Decoded& d, const Registers& registers) const {
    if (d.insn.mnemonic != ZYDIS_MNEMONIC_MOV || d.insn.operand_count_visible != 2) return std::nullopt;
    const ZydisDecodedOperand& to = d.ops[0];
    const ZydisDecodedOperand& from = d.ops[1];
    if (to.type != ZYDIS_OPERAND_TYPE_REGISTER || to.size != 32 || from.type != ZYDIS_OPERAND_TYPE_MEMORY)
      return std::nullopt;
    const auto& m = from.mem;
    if (m.base == ZYDIS_REGISTER_NONE && m.index == ZYDIS_REGISTER_NONE) {
      const auto disp = static_cast<uint32_t>(m.disp.value);
      if (space_.services_fields.count(disp)) return Held{Held::Kind::services_table, 0, {}};
      if (const auto slot = space_.import_slots.find(disp); slot != space_.import_slots.end())
        return Held{Held::Kind::import, 0, slot->second};
    } else if (m.index == ZYDIS_REGISTER_NONE) {
      const auto held = registers.find(whole(m.base));
      if (held != registers.end() && held->second.kind == Held::Kind::services_table &&
          service_displacement(m.disp.value))
        return Held{Held::Kind::services_slot, static_cast<int32_t>(m.disp.value / 4), {}};
    }
    return std::nullopt;
  }

  // The rules every reachable instruction is held to.
  void examine(const Decoded& d, uint64_t address, const std::string& shown) {
    const ZydisISASet set = d.insn.meta.isa_set;
    if (!original_pentium(set)) {
      const char* first = first_had(set);
      report(
          CodeFinding::Kind::not_pentium, address, shown,
          std::string("of the ") + ZydisISASetGetString(set) + " instruction set" +
              (first ? std::string(", which came with ") + first : std::string(", which the original Pentium lacks")));
    }
    if (signalling_compare(d.insn.mnemonic))
      report(CodeFinding::Kind::signalling_compare, address, shown,
             "a signalling comparison: a NaN raises the invalid-operation exception, which traps in a host that "
             "unmasks it");
    // A 32-bit field (a displacement or an immediate) that holds an address of the module must be
    // one the loader adjusts when it maps the module elsewhere.
    const auto field = [&](uint8_t offset, uint8_t size, uint64_t value) {
      if (size != 32 || !space_.in_image(static_cast<uint32_t>(value))) return;
      const uint64_t at = address + offset;
      address_fields_.insert(at);
      if (!space_.is_relocated(at)) {
        char held[16];
        std::snprintf(held, sizeof held, "0x%08X", static_cast<uint32_t>(value));
        report(CodeFinding::Kind::unrelocated_address, address, shown,
               std::string("holds the module's address ") + held + " with no base relocation for it");
      }
    };
    if (d.insn.raw.disp.size)
      field(d.insn.raw.disp.offset, d.insn.raw.disp.size, static_cast<uint64_t>(d.insn.raw.disp.value));
    for (const auto& imm : d.insn.raw.imm)
      if (imm.size && !imm.is_relative) field(imm.offset, imm.size, imm.value.u);
  }
};

}  // namespace

uint64_t CodeSpace::executable_bytes_from(uint64_t address) const {
  for (const Range& r : executable)
    if (address >= r.begin && address < r.end && in_image(address)) {
      const uint64_t end = std::min<uint64_t>(r.end, base + bytes.size());
      return end - address;
    }
  return 0;
}

CodeWalk walk_code(const CodeSpace& space, const std::vector<CodeRoot>& roots) { return Walker(space, roots).run(); }

std::vector<EntryReturn> entry_returns(const CodeSpace& space, uint64_t entry) {
  constexpr size_t max_ways = 256, max_steps_a_way = 256;
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisFormatter formatter;
  ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_ATT);
  struct Way {
    uint64_t address;
    std::optional<uint32_t> eax;
  };
  std::vector<Way> ways{{entry, std::nullopt}};
  std::vector<EntryReturn> returns;
  std::set<std::pair<uint64_t, std::optional<uint32_t>>> told;  // each return and value once
  for (size_t started = 1; !ways.empty();) {
    Way way = ways.back();
    ways.pop_back();
    for (size_t step = 0; step < max_steps_a_way; ++step) {
      const uint64_t available =
          std::min<uint64_t>(space.executable_bytes_from(way.address), ZYDIS_MAX_INSTRUCTION_LENGTH);
      Decoded d;
      if (available == 0 || !ZYAN_SUCCESS(ZydisDecoderDecodeFull(
                                &decoder, space.bytes.data() + (way.address - space.base), available, &d.insn, d.ops)))
        break;
      const uint64_t here = way.address;
      way.address += d.insn.length;
      const ZydisDecodedOperand& first = d.ops[0];
      const auto target = [&]() -> std::optional<uint64_t> {
        ZyanU64 to = 0;
        if (d.insn.operand_count_visible == 0 || first.type != ZYDIS_OPERAND_TYPE_IMMEDIATE || !first.imm.is_relative ||
            !ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&d.insn, &first, here, &to)))
          return std::nullopt;
        return static_cast<uint64_t>(static_cast<uint32_t>(to));
      };
      const ZydisInstructionCategory category = d.insn.meta.category;
      if (category == ZYDIS_CATEGORY_RET) {
        if (told.insert({here, way.eax}).second) {
          char text[256];
          if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &d.insn, d.ops, d.insn.operand_count_visible,
                                                            text, sizeof text, here, nullptr)))
            std::snprintf(text, sizeof text, "ret");
          const uint32_t popped =
              d.insn.operand_count_visible && first.type == ZYDIS_OPERAND_TYPE_IMMEDIATE ? first.imm.value.u : 0;
          returns.push_back({here, text, way.eax, popped});
        }
        break;
      }
      if (category == ZYDIS_CATEGORY_CALL) break;
      if (category == ZYDIS_CATEGORY_COND_BR || category == ZYDIS_CATEGORY_UNCOND_BR) {
        const auto to = target();
        if (!to || *to <= here) break;
        if (category == ZYDIS_CATEGORY_UNCOND_BR) {
          way.address = *to;
          continue;
        }
        if (started++ < max_ways) ways.push_back({*to, way.eax});
        continue;
      }
      // eax: a constant moved in, or the arithmetic on a known one; anything else that writes it
      // leaves it unknown.
      const bool to_eax = d.insn.operand_count_visible >= 1 && first.type == ZYDIS_OPERAND_TYPE_REGISTER &&
                          whole(first.reg.value) == ZYDIS_REGISTER_EAX;
      const ZydisDecodedOperand& second = d.ops[1];
      const bool whole_eax = to_eax && first.reg.value == ZYDIS_REGISTER_EAX;
      const bool imm = d.insn.operand_count_visible == 2 && second.type == ZYDIS_OPERAND_TYPE_IMMEDIATE;
      const bool self = d.insn.operand_count_visible == 2 && second.type == ZYDIS_OPERAND_TYPE_REGISTER &&
                        second.reg.value == ZYDIS_REGISTER_EAX;
      const auto v = static_cast<uint32_t>(imm ? second.imm.value.u : 0);
      std::optional<uint32_t> next;
      switch (d.insn.mnemonic) {
        case ZYDIS_MNEMONIC_MOV:
          if (whole_eax && imm) next = v;
          break;
        case ZYDIS_MNEMONIC_XOR:
        case ZYDIS_MNEMONIC_SUB:
          if (whole_eax && self)
            next = 0;
          else if (whole_eax && imm && way.eax)
            next = d.insn.mnemonic == ZYDIS_MNEMONIC_XOR ? *way.eax ^ v : *way.eax - v;
          break;
        case ZYDIS_MNEMONIC_ADD:
          if (whole_eax && imm && way.eax) next = *way.eax + v;
          break;
        case ZYDIS_MNEMONIC_OR:
          if (whole_eax && imm && way.eax) next = *way.eax | v;
          break;
        case ZYDIS_MNEMONIC_AND:
          if (whole_eax && imm && way.eax) next = *way.eax & v;
          break;
        case ZYDIS_MNEMONIC_INC:
          if (whole_eax && way.eax) next = *way.eax + 1;
          break;
        case ZYDIS_MNEMONIC_DEC:
          if (whole_eax && way.eax) next = *way.eax - 1;
          break;
        default: break;
      }
      bool writes_eax = false;
      for (uint8_t i = 0; i < d.insn.operand_count; ++i)
        writes_eax = writes_eax || (d.ops[i].type == ZYDIS_OPERAND_TYPE_REGISTER &&
                                    (d.ops[i].actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) &&
                                    whole(d.ops[i].reg.value) == ZYDIS_REGISTER_EAX);
      if (writes_eax) way.eax = next;
    }
  }
  std::sort(returns.begin(), returns.end(),
            [](const EntryReturn& a, const EntryReturn& b) { return a.address < b.address; });
  return returns;
}

std::string module_offset(const CodeSpace& space, uint64_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "module+0x%llX", static_cast<unsigned long long>(address - space.base));
  return text;
}

}  // namespace bench::check
