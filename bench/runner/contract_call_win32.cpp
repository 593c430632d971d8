// The calling contract's calls on win32: through the assembly thunk, with a vectored exception
// handler that records a fault inside the call and sends the thread back into the thunk's
// clean-up, which restores the caller's stack and registers.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "bench/runner/contract_call.h"

namespace bench::contract {

namespace {

struct ThunkCall {
  const void* target;
  uint32_t word_count;
  const uint32_t* words;
  uint16_t control_word;  // loaded into the FPU before the call
  uint16_t status_flags;  // exception flags set in the status word before the call
};

// Filled in by the assembly thunk at fixed byte offsets, so no field may move or change size:
// unused takes bytes 38 and 39, which keeps st0 at 40.
struct ThunkResult {
  uint32_t popped;
  uint32_t ebx, esi, edi, ebp;
  uint32_t eflags;
  uint32_t eax, edx;
  uint16_t control_word, status_word, tag_word, unused;
  double st0;
  uint32_t fpu_instruction;  // the FPU's last instruction pointer
};
// Four bytes of pointer, four of count, four of pointer and two fields of two bytes make 16, which
// holds only where pointers take 4 bytes.
static_assert(sizeof(ThunkCall) == 16);
static_assert(offsetof(ThunkResult, control_word) == 32 && offsetof(ThunkResult, st0) == 40 &&
              offsetof(ThunkResult, fpu_instruction) == 48);

}  // namespace

}  // namespace bench::contract

// The thunk (contract_thunk.S): a ThunkCall in, a ThunkResult out.
extern "C" uint32_t contract_call(const void* call, void* result);
extern "C" void contract_fault_resume();
extern "C" const uint32_t contract_sentinels[4];

namespace bench::contract {

namespace {

struct Fault {
  bool happened = false;
  DWORD code = 0;
  uintptr_t address = 0, access = 0;
  uintptr_t fpu_instruction = 0;
};
// Volatile because on_fault reads and clears it outside the normal flow of control, so the stores
// in call() must really happen before and after the thunk runs.
volatile bool call_in_progress = false;
Fault fault;

// Leaves an exception outside a call to the next handler. Inside one, it copies what call() will
// report and edits the saved thread context, so that continuing execution starts at
// contract_fault_resume and not at the faulting instruction again.
LONG CALLBACK on_fault(EXCEPTION_POINTERS* exception) {
  if (!call_in_progress) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  fault.happened = true;
  fault.code = record->ExceptionCode;
  fault.address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  // An access violation carries the address it touched as its second parameter; an exception with
  // fewer than two parameters gives 0.
  fault.access = record->NumberParameters >= 2 ? record->ExceptionInformation[1] : 0;
  CONTEXT* context = exception->ContextRecord;
  // An FPU exception traps at the next floating-point instruction after the one that raised it;
  // the FPU keeps the raising one's address.
  fault.fpu_instruction = context->FloatSave.ErrorOffset;
  context->FloatSave.StatusWord &= ~0xFFu;  // no pending exception to raise again on resuming
  // Masked as well, so that no flag raised on the way out of the call can trap.
  context->FloatSave.ControlWord |= fpu::all_exceptions;
  context->Eip = reinterpret_cast<DWORD>(&contract_fault_resume);
  // Cleared before the thread resumes, so that a second fault, during the clean-up, is passed on
  // instead of being sent back to the clean-up without end.
  call_in_progress = false;
  return EXCEPTION_CONTINUE_EXECUTION;
}

const char* fault_name(DWORD code) {
  switch (code) {
    case EXCEPTION_FLT_INVALID_OPERATION: return "an FPU invalid-operation exception";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "an FPU zero-divide exception";
    case EXCEPTION_FLT_OVERFLOW: return "an FPU overflow exception";
    case EXCEPTION_FLT_UNDERFLOW: return "an FPU underflow exception";
    case EXCEPTION_FLT_INEXACT_RESULT: return "an FPU precision exception";
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "an FPU denormal-operand exception";
    case EXCEPTION_FLT_STACK_CHECK: return "an FPU stack fault";
    case EXCEPTION_ACCESS_VIOLATION: return "an access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "an illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "a privileged instruction";
    case EXCEPTION_STACK_OVERFLOW: return "a stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "an integer division by zero";
    default: return "an exception";
  }
}

bool is_fpu_exception(DWORD code) {
  switch (code) {
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK: return true;
    default: return false;
  }
}

std::string hex(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

CallOutcome call(const void* target, const std::vector<uint32_t>& words, const FpuSetting& setting) {
  // A static, so the handler is registered once, at the first call, and stays; the 1 puts it ahead
  // of the vectored handlers already registered.
  static PVOID handler = AddVectoredExceptionHandler(1, on_fault);
  (void)handler;
  const ThunkCall c{target, static_cast<uint32_t>(words.size()), words.data(), setting.control_word,
                    setting.status_flags};
  ThunkResult r{};
  fault = {};
  // Raised last before the thunk and dropped first after it, so that on_fault claims only
  // exceptions that come up during the call.
  call_in_progress = true;
  contract_call(&c, &r);
  call_in_progress = false;
  CallOutcome out;
  out.thunk = true;
  if (fault.happened) {
    out.faulted = true;
    out.fpu_exception = is_fpu_exception(fault.code);
    out.fault = std::string(fault_name(fault.code)) + " (" + hex(fault.code) + ")";
    out.fault_code = fault.code;
    out.fault_address = fault.address;
    out.access_address = fault.access;
    // After another kind of fault the FPU's address is just that of some earlier instruction, so 0
    // is given.
    out.fpu_instruction = out.fpu_exception ? fault.fpu_instruction : 0;
    return out;  // the rest of the state is the fault's, not the return's
  }
  out.popped = r.popped;
  const struct {
    const char* name;
    uint32_t after;
  } kept[] = {{"ebx", r.ebx}, {"esi", r.esi}, {"edi", r.edi}, {"ebp", r.ebp}};
  // The order of kept must be that of contract_sentinels: ebx, esi, edi, ebp.
  for (int i = 0; i < 4; ++i)
    if (kept[i].after != contract_sentinels[i])
      out.registers_changed.push_back(std::string(kept[i].name) + " was " + hex(contract_sentinels[i]) +
                                      " before the call and " + hex(kept[i].after) + " after it");
  // Two tag bits stand for each of the eight registers, and 3 means empty: 0xFFFF gives depth 0,
  // 0x3FFF gives 1.
  for (int reg = 0; reg < 8; ++reg) out.x87_depth += ((r.tag_word >> (2 * reg)) & 3) != 3;
  out.tag_word = r.tag_word;
  out.eax = r.eax;
  out.control_word = r.control_word;
  out.status_word = r.status_word;
  out.direction_flag = (r.eflags & 0x400) != 0;
  out.result = r.st0;
  out.fpu_instruction = r.fpu_instruction;
  return out;
}

uint32_t word_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

bool calls_through_thunk() { return true; }

void clear_direction_flag() { __asm__ volatile("cld" ::: "memory"); }

ServiceState service_state() {
  ServiceState s;
  uint32_t flags = 0;
  // The form without a wait, so that reading the control word cannot itself set off a pending FPU
  // exception.
  __asm__ volatile("fnstcw %0" : "=m"(s.control_word));
  __asm__ volatile("pushfl; popl %0" : "=r"(flags));
  s.direction_flag = (flags & 0x400) != 0;
  return s;
}

CallOutcome call_routine(const void* target, const std::vector<uint32_t>& words, const FpuSetting& fpu) {
  return call(target, words, fpu);
}

CallOutcome call_value_callback(const void* target, TokenVar* variable, const FpuSetting& fpu) {
  return call(target, {word_of(variable)}, fpu);
}

CallOutcome call_string_callback(const void* target, double value, const FpuSetting& fpu) {
  uint32_t w[2];
  // Copies the bits, low half first, as a double lies on the stack: 1.0 becomes 0x00000000 and
  // 0x3FF00000.
  std::memcpy(w, &value, sizeof value);
  return call(target, {w[0], w[1]}, fpu);
}

}  // namespace bench::contract
