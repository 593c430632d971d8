// The fuel-flow needle's callback, broken in one way chosen by PLANTED_CASE, for the check
// command's tests: each planted module is Dravel with this callback in place of its own, so
// that exactly one check of gauge-bench check fails on it. The faults are written in assembly
// where the compiler would not make them.
#include "gauges/dravel/fuel_needle_clamp.h"

#define PLANTED_PENTIUM_PRO 1         // a conditional move, which came with the Pentium Pro
#define PLANTED_SIGNALLING_COMPARE 2  // fcompp, which traps on a NaN where invalid is unmasked
#define PLANTED_CDECL 3               // leaves its argument on the stack for the caller to remove
#define PLANTED_CHOP_MODE 4           // leaves the FPU rounding toward zero
#define PLANTED_DENORMAL_STORE 5      // stores its argument again from the x87 stack

#if PLANTED_CASE == PLANTED_CDECL
// The callback as a cdecl routine would be: the same work, but a plain ret where the host's
// convention has the callee pop its one argument word.
__asm__(
    ".text\n"
    ".globl __Z17fuel_needle_clampP8TokenVar@4\n"
    "__Z17fuel_needle_clampP8TokenVar@4:\n"
    "  movl 4(%esp), %eax\n"
    "  fldl 12(%eax)\n"
    "  ret\n");
#else
double GAUGE_CALL fuel_needle_clamp(TokenVar* variable) {
  const double v = variable->value;
#if PLANTED_CASE == PLANTED_PENTIUM_PRO
  // Picks 1 or 2 without a branch; the result is not used for the value shown.
  int picked = 1;
  const int other = 2;
  __asm__ volatile("testl %1, %1\n\tcmovz %1, %0" : "+r"(picked) : "r"(other));
  (void)picked;
#elif PLANTED_CASE == PLANTED_SIGNALLING_COMPARE
  // Compares two constants, never a NaN, so it raises nothing when it runs; the code still
  // holds a comparison that would trap on one.
  unsigned short status = 0;
  __asm__ volatile("fld1\n\tfldz\n\tfcompp\n\tfnstsw %0" : "=a"(status));
  (void)status;
#elif PLANTED_CASE == PLANTED_DENORMAL_STORE
  // Exact, so it raises no flag where underflow is masked; but a denormal stored from the x87
  // stack traps where underflow is unmasked.
  __asm__ volatile("fldl %1\n\tfstpl %0" : "=m"(variable->value) : "m"(variable->value));
#elif PLANTED_CASE == PLANTED_CHOP_MODE
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control |= 0x0C00;
  __asm__ volatile("fldcw %0" : : "m"(control));
#endif
  if (__builtin_isgreater(v, 10000.0)) return 10000.0;
  if (__builtin_isless(v, 0.0) || __builtin_isunordered(v, v)) return 0.0;
  return v;
}
#endif
