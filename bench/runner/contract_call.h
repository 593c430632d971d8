#pragma once
// One call of a module's routine or callback as the host makes it, with what the call left
// behind for the calling contract's checks. On win32 the call goes through an assembly thunk
// (contract_thunk.S) that sets the FPU as the host does, pushes the argument words and records
// the bytes the callee popped, ebx, esi, edi and ebp, the x87 stack, the control and status words
// and the direction flag. Natively (x86-64) the call is an ordinary one, and what is recorded is
// what applies there: the x87 control word and SSE control and status register, and the
// direction flag. A fault inside the call (an FPU exception, a bad address) is caught and
// recorded, never let through.
#include <cstdint>
#include <string>
#include <vector>

#include "panel/element_header.h"

namespace bench::contract {

namespace fpu {
inline constexpr uint16_t invalid = 0x01, denormal = 0x02, zero_divide = 0x04, overflow = 0x08, underflow = 0x10,
                          precision = 0x20;
inline constexpr uint16_t all_exceptions = 0x3F;
// Windows' own control word: 53-bit precision, round to nearest, every exception masked.
inline constexpr uint16_t windows_default = 0x027F;
inline constexpr uint16_t rounding_bits = 0x0C00, round_down = 0x0400, round_up = 0x0800, chop = 0x0C00;
inline constexpr uint16_t precision_bits = 0x0300, precision_24 = 0x0000, precision_53 = 0x0200, precision_64 = 0x0300;
}  // namespace fpu

// The FPU as the host sets it before a call: the x87 control word (natively also carried into
// the SSE control register: the same rounding and the same exceptions unmasked), and the
// exception flags already set in the status word.
struct FpuSetting {
  uint16_t control_word = fpu::windows_default;
  uint16_t status_flags = 0;
};

struct CallOutcome {
  // A fault: the exception's description, its code (win32) or signal (natively), where the
  // instruction was and the address it touched (for an access violation).
  bool faulted = false;
  bool fpu_exception = false;  // the fault was a floating-point exception
  std::string fault;
  uint32_t fault_code = 0;
  uintptr_t fault_address = 0;
  uintptr_t access_address = 0;
  // The last floating-point instruction the callee ran, as the FPU records it: for an FPU
  // exception, the instruction that raised it (win32; natively the faulting instruction).
  uintptr_t fpu_instruction = 0;

  bool thunk = false;                          // the call went through the thunk: the five fields below are known
  uint32_t popped = 0;                         // bytes the callee removed besides its return address
  std::vector<std::string> registers_changed;  // "ebx was 0xB1B1B1B1 before the call and 0x00000000 after it"
  int x87_depth = 0;
  uint32_t eax = 0;
  uint16_t tag_word = 0;

  uint16_t control_word = 0;  // after the call
  uint16_t status_word = 0;   // x87 status word after the call
  bool sse = false;           // natively: the SSE control and status register below
  uint32_t mxcsr_set = 0, mxcsr = 0;
  bool direction_flag = false;
  double result = 0;  // the callee's double result, for a callback
};

// What the host's services saw of the FPU and the flags when a module called them.
struct ServiceState {
  uint16_t control_word = 0;
  uint32_t mxcsr = 0;  // natively
  bool direction_flag = false;
};
// Read first thing in a service, before the host's own code can change them.
ServiceState service_state();
void clear_direction_flag();

// A routine: argument words, pushed last first; no result.
CallOutcome call_routine(const void* target, const std::vector<uint32_t>& words, const FpuSetting& fpu);
// A value callback: the address of its TokenVar; a double result.
CallOutcome call_value_callback(const void* target, TokenVar* variable, const FpuSetting& fpu);
// A string callback: the value as a double; a double result.
CallOutcome call_string_callback(const void* target, double value, const FpuSetting& fpu);

// Whether this build calls through the thunk (win32), so that the popped bytes, registers and
// x87 stack are checked.
bool calls_through_thunk();

}  // namespace bench::contract
