#pragma once
// Calling a module's routine through the assembly thunk (contract_thunk.S) and reading what the
// call left: the bytes popped, the registers the callee must keep, the FPU's words and stack,
// the direction flag, and any fault the call raised (caught and reported, not let through).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct ContractCall {
  const void* target;
  uint32_t word_count;
  const uint32_t* words;
  uint16_t control_word;  // loaded into the FPU before the call
  uint16_t status_flags;  // exception flags set in the status word before the call
};

struct ContractResult {
  uint32_t popped;  // bytes the callee removed besides its return address
  uint32_t ebx, esi, edi, ebp;
  uint32_t eflags;
  uint32_t eax, edx;
  uint16_t control_word, status_word, tag_word, unused;
  double st0;  // the top of the x87 stack, when it holds a value
  uint32_t fault_code;  // the exception the call raised, 0 if none
  uint32_t fault_address;
};
static_assert(sizeof(ContractCall) == 16);
static_assert(offsetof(ContractResult, control_word) == 32 && offsetof(ContractResult, st0) == 40);
static_assert(offsetof(ContractResult, fault_code) == 48);

namespace fpu {
inline constexpr uint16_t invalid = 0x01, denormal = 0x02, zero_divide = 0x04, overflow = 0x08, underflow = 0x10,
                          precision = 0x20;
inline constexpr uint16_t all_exceptions = 0x3F;
inline constexpr uint16_t stack_top_shift = 11;
// The words a host may set: Windows' own (53-bit precision, nearest, all masked), and variants.
inline constexpr uint16_t windows_default = 0x027F;
inline constexpr uint16_t round_down = 0x0400, round_up = 0x0800, chop = 0x0C00;
inline constexpr uint16_t precision_64 = 0x0300;
}  // namespace fpu

// The outcome of one call, checked against the contract for a routine or a value callback.
struct ContractOutcome {
  ContractResult result{};
  uint16_t control_word_set = 0;
  uint16_t status_flags_set = 0;

  // Values held on the x87 register stack after the call, from the tag word.
  int x87_depth() const;
  // Every breach of the contract for a callee that takes `argument_bytes` of arguments and
  // leaves `values` on the x87 stack, as readable lines; empty when the call kept it.
  std::vector<std::string> breaches(uint32_t argument_bytes, int values) const;
};

// Calls `target` with these argument words under this FPU control word and preset status flags.
ContractOutcome contract_call(const void* target, std::initializer_list<uint32_t> words,
                              uint16_t control_word = fpu::windows_default, uint16_t status_flags = 0);

// The words of a double argument, as pushed for a callee that takes one.
std::vector<uint32_t> double_words(double value);
ContractOutcome contract_call(const void* target, const std::vector<uint32_t>& words, uint16_t control_word,
                              uint16_t status_flags = 0);

// A word in hexadecimal with this many digits, for the messages.
std::string hex(uint32_t word, int digits = 8);
