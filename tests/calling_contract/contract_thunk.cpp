/*
 * Runs one routine through the assembly thunk and turns the state it left into readable breaches
 * of the calling contract. The C++ overloads pack the target, argument words and FPU settings into
 * a ContractCall, and the thunk fills the ContractResult inside the outcome. A vectored exception
 * handler shares that result through one global pointer, so a fault ends up in the same outcome.
 * Because of that pointer, calls must run one at a time, neither nested nor on two threads.
 * Judging comes afterwards and reads the stored outcome alone.
 */
#include "tests/calling_contract/contract_thunk.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" uint32_t contract_call(const ContractCall* call, ContractResult* result);
extern "C" void contract_fault_resume();
extern "C" const uint32_t contract_sentinels[4];

namespace {

ContractResult* call_in_progress = nullptr;

// A fault inside a call (an FPU exception, a bad address) is recorded and the call abandoned:
// the thread resumes in the thunk's clean-up, which restores the caller's stack and registers.
LONG CALLBACK on_fault(EXCEPTION_POINTERS* exception) {
  // Outside a call the exception belongs to someone else, so it goes on to the other handlers.
  if (!call_in_progress) return EXCEPTION_CONTINUE_SEARCH;
  call_in_progress->fault_code = exception->ExceptionRecord->ExceptionCode;
  call_in_progress->fault_address = reinterpret_cast<uintptr_t>(exception->ExceptionRecord->ExceptionAddress);
  CONTEXT* context = exception->ContextRecord;
  context->FloatSave.StatusWord &= ~0xFFu;  // no pending exception to raise again on resuming
  context->FloatSave.ControlWord |= fpu::all_exceptions;
  // Resuming at the faulting instruction would only raise the fault again.
  context->Eip = reinterpret_cast<DWORD>(&contract_fault_resume);
  // Cleared before resuming, so a second fault in the clean-up is passed on instead of sending the
  // thread round this handler forever.
  call_in_progress = nullptr;
  return EXCEPTION_CONTINUE_EXECUTION;
}

const char* fault_name(uint32_t code) {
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
    default: return "an exception";
  }
}

}  // namespace

std::string hex(uint32_t word, int digits) {
  char text[16];
  // The digits are a minimum width: 0x27F with 4 gives 0x027F, and a wider value is not cut.
  std::snprintf(text, sizeof text, "0x%0*X", digits, word);
  return text;
}

ContractOutcome contract_call(const void* target, const std::vector<uint32_t>& words, uint16_t control_word,
                              uint16_t status_flags) {
  // The static registers the handler once, at the first call; the 1 puts it ahead of the vectored
  // handlers already there.
  static PVOID handler = AddVectoredExceptionHandler(1, on_fault);
  (void)handler;
  ContractOutcome outcome;
  outcome.control_word_set = control_word;
  outcome.status_flags_set = status_flags;
  // The call borrows the vector's storage, so the words must outlive the thunk's run.
  const ContractCall call{target, static_cast<uint32_t>(words.size()), words.data(), control_word, status_flags};
  call_in_progress = &outcome.result;
  // The pointer types select the extern "C" thunk here, not this function again.
  contract_call(&call, &outcome.result);
  call_in_progress = nullptr;
  return outcome;
}

ContractOutcome contract_call(const void* target, std::initializer_list<uint32_t> words, uint16_t control_word,
                              uint16_t status_flags) {
  // The explicit vector selects the other overload; passing the list itself would recurse.
  return contract_call(target, std::vector<uint32_t>(words), control_word, status_flags);
}

std::vector<uint32_t> double_words(double value) {
  uint32_t w[2];
  std::memcpy(w, &value, sizeof value);
  // Low word first, as x86 stores it: 1.0 gives 0x00000000, 0x3FF00000.
  return {w[0], w[1]};
}

int ContractOutcome::x87_depth() const {
  int depth = 0;
  // Each register has two tag bits, and 3 means empty: 0xFFFF gives depth 0, 0x3FFF gives 1.
  for (int r = 0; r < 8; ++r) depth += ((result.tag_word >> (2 * r)) & 3) != 3;
  return depth;
}

std::vector<std::string> ContractOutcome::breaches(uint32_t argument_bytes, int values) const {
  std::vector<std::string> found;
  const ContractResult& r = result;
  if (r.fault_code) {
    found.push_back(std::string("raised ") + fault_name(r.fault_code) + " (" + hex(r.fault_code) + ") at " +
                    hex(r.fault_address));
    return found;  // the rest of the state is the fault's, not the return's
  }
  if (r.popped != argument_bytes)
    found.push_back("popped " + std::to_string(r.popped) + " bytes of arguments, expected " +
                    std::to_string(argument_bytes) + " (the callee removes its own arguments)");
  const struct {
    const char* name;
    uint32_t after;
  } kept[] = {{"ebx", r.ebx}, {"esi", r.esi}, {"edi", r.edi}, {"ebp", r.ebp}};
  // The sentinels are matched by index, so their order must stay ebx, esi, edi, ebp.
  for (int i = 0; i < 4; ++i)
    if (kept[i].after != contract_sentinels[i])
      found.push_back(std::string(kept[i].name) + " was " + hex(contract_sentinels[i]) + " before the call and " +
                      hex(kept[i].after) + " after it");
  if (x87_depth() != values)
    found.push_back("left " + std::to_string(x87_depth()) + " values on the x87 stack (tag word " +
                    hex(r.tag_word, 4) + "), expected " + std::to_string(values));
  // The whole word must match: 0x0E7F after 0x027F means rounding was left at chop.
  if (r.control_word != control_word_set)
    found.push_back("left the FPU control word at " + hex(r.control_word, 4) + ", the host set " +
                    hex(control_word_set, 4));
  const uint16_t raised = r.status_word & fpu::all_exceptions;
  // Precision and denormal are left out, since ordinary arithmetic such as 1.0 / 3.0 raises
  // precision.
  const uint16_t watched = fpu::invalid | fpu::zero_divide | fpu::overflow | fpu::underflow;
  // Flags the host preset are not blamed on the callee: with 0x04 preset and 0x0C found, only 0x08
  // is reported.
  if (raised & watched & ~status_flags_set)
    found.push_back("raised FPU exception flags " + hex(raised & watched & ~status_flags_set, 2) +
                    " (invalid 0x01, zero-divide 0x04, overflow 0x08, underflow 0x10) in the status word " +
                    hex(r.status_word, 4));
  // The preset flags must lie within 0x3F, because any other bit is already masked out of raised
  // and would look cleared.
  if ((raised & status_flags_set) != status_flags_set)
    found.push_back("cleared FPU exception flags the host had set: status word " + hex(r.status_word, 4) +
                    ", flags set before the call " + hex(status_flags_set, 2));
  if (r.eflags & 0x400) found.push_back("left the direction flag set");
  return found;
}
