// The calling contract's calls natively (x86-64): ordinary calls with the FPU set as the host
// asks (the x87 control word, and the same rounding and unmasked exceptions in the SSE control
// register, which x86-64 code computes doubles with), and a fault inside the call caught by a
// signal handler that jumps back out of it.
#include <csetjmp>
#include <csignal>
#include <cstring>

#include "bench/runner/contract_call.h"

namespace bench::contract {

namespace {

using Routine0 = void (*)();
using Routine1 = void (*)(uint32_t);
using ValueCallback = double (*)(TokenVar*);
using StringCallback = double (*)(double);

// The SSE control word for an x87 one: its exception masks (bits 0 to 5 there, 7 to 12 here)
// and its rounding (bits 10 and 11 there, 13 and 14 here); flushing to zero off.
uint32_t mxcsr_for(const FpuSetting& s) {
  const uint32_t masks = s.control_word & fpu::all_exceptions;
  const uint32_t rounding = (s.control_word & fpu::rounding_bits) >> 10;
  return masks << 7 | rounding << 13 | (s.status_flags & fpu::all_exceptions);
}

constexpr uint32_t default_mxcsr = 0x1F80;
constexpr uint16_t default_x87 = 0x037F;

sigjmp_buf resume;
volatile sig_atomic_t in_call = 0;
volatile int fault_signal = 0, fault_code = 0;
volatile uintptr_t fault_access = 0;

struct sigaction previous[NSIG];

void on_signal(int sig, siginfo_t* info, void*) {
  if (!in_call) {
    // Not a call of ours: the handler from before (the host's crash report) takes the fault
    // when the instruction faults again.
    sigaction(sig, &previous[sig], nullptr);
    return;
  }
  in_call = 0;
  fault_signal = sig;
  fault_code = info ? info->si_code : 0;
  fault_access = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  siglongjmp(resume, 1);
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = on_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &action, &previous[sig]);
}

void reset_fpu() {
  const uint32_t m = default_mxcsr;
  const uint16_t cw = default_x87;
  __asm__ volatile("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(cw), "m"(m) : "memory");
}

std::string describe(int sig, int code) {
  if (sig == SIGFPE) {
    switch (code) {
      case FPE_FLTINV: return "an invalid-operation exception (SIGFPE)";
      case FPE_FLTDIV: return "a zero-divide exception (SIGFPE)";
      case FPE_FLTOVF: return "an overflow exception (SIGFPE)";
      case FPE_FLTUND: return "an underflow exception (SIGFPE)";
      case FPE_FLTRES: return "a precision exception (SIGFPE)";
      case FPE_INTDIV: return "an integer division by zero (SIGFPE)";
      default: return "an arithmetic fault (SIGFPE)";
    }
  }
  if (sig == SIGSEGV) return "an access violation (SIGSEGV)";
  if (sig == SIGBUS) return "a bus error (SIGBUS)";
  if (sig == SIGILL) return "an illegal instruction (SIGILL)";
  return "a signal";
}

// What the call left, kept where a jump out of a fault cannot lose it.
struct After {
  uint16_t control_word, status_word;
  uint32_t mxcsr;
  uint64_t flags;
  double result;
};

enum class Shape { routine0, routine1, value, string };

// Makes the call between setting the FPU and reading it back, with nothing of the compiler's
// in between that could compute a double.
__attribute__((noinline)) void make_call(Shape shape, const void* target, uint32_t word, TokenVar* variable,
                                         double value, uint16_t control_word, uint32_t mxcsr, volatile After* after) {
  __asm__ volatile("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(control_word), "m"(mxcsr) : "memory");
  double result = 0;
  switch (shape) {
    case Shape::routine0: reinterpret_cast<Routine0>(const_cast<void*>(target))(); break;
    case Shape::routine1: reinterpret_cast<Routine1>(const_cast<void*>(target))(word); break;
    case Shape::value: result = reinterpret_cast<ValueCallback>(const_cast<void*>(target))(variable); break;
    case Shape::string: result = reinterpret_cast<StringCallback>(const_cast<void*>(target))(value); break;
  }
  uint16_t cw = 0, sw = 0;
  uint32_t m = 0;
  uint64_t flags = 0;
  __asm__ volatile("pushfq\n\tpopq %0" : "=r"(flags) : : "memory");
  __asm__ volatile("fnstcw %0\n\tfnstsw %1\n\tstmxcsr %2" : "=m"(cw), "=m"(sw), "=m"(m) : : "memory");
  after->control_word = cw;
  after->status_word = sw;
  after->mxcsr = m;
  after->flags = flags;
  after->result = result;
}

CallOutcome call(Shape shape, const void* target, uint32_t word, TokenVar* variable, double value,
                 const FpuSetting& s) {
  install_handlers();
  CallOutcome out;
  out.sse = true;
  out.mxcsr_set = mxcsr_for(s);
  static volatile After after;
  if (sigsetjmp(resume, 1)) {
    reset_fpu();
    out.faulted = true;
    out.fpu_exception = fault_signal == SIGFPE && fault_code != FPE_INTDIV;
    out.fault = describe(fault_signal, fault_code);
    out.fault_code = static_cast<uint32_t>(fault_signal);
    out.access_address = fault_access;
    if (out.fpu_exception) out.fpu_instruction = fault_access;  // for SIGFPE, si_addr is the instruction
    return out;
  }
  in_call = 1;
  make_call(shape, target, word, variable, value, s.control_word, out.mxcsr_set, &after);
  in_call = 0;
  reset_fpu();
  out.control_word = after.control_word;
  out.status_word = after.status_word;
  out.mxcsr = after.mxcsr;
  out.direction_flag = (after.flags & 0x400) != 0;
  out.result = after.result;
  return out;
}

}  // namespace

bool calls_through_thunk() { return false; }

void clear_direction_flag() { __asm__ volatile("cld" ::: "memory"); }

ServiceState service_state() {
  ServiceState s;
  uint64_t flags = 0;
  __asm__ volatile("fnstcw %0\n\tstmxcsr %1" : "=m"(s.control_word), "=m"(s.mxcsr));
  __asm__ volatile("pushfq\n\tpopq %0" : "=r"(flags));
  s.direction_flag = (flags & 0x400) != 0;
  return s;
}

CallOutcome call_routine(const void* target, const std::vector<uint32_t>& words, const FpuSetting& fpu) {
  return words.empty() ? call(Shape::routine0, target, 0, nullptr, 0, fpu)
                       : call(Shape::routine1, target, words[0], nullptr, 0, fpu);
}

CallOutcome call_value_callback(const void* target, TokenVar* variable, const FpuSetting& fpu) {
  return call(Shape::value, target, 0, variable, 0, fpu);
}

CallOutcome call_string_callback(const void* target, double value, const FpuSetting& fpu) {
  return call(Shape::string, target, 0, nullptr, value, fpu);
}

}  // namespace bench::contract
