// The fuel-flow needle's callback, broken in one way chosen by PLANTED_CASE, for the check
// command's tests: each planted module is Dravel with this callback in place of its own, so
// that exactly one check of gauge-bench check fails on it. The faults are written in assembly
// where the compiler would not make them.
#include <cstddef>

#include "gauges/dravel/fuel_needle_clamp.h"
#include "panel/needle_element.h"

#define PLANTED_PENTIUM_PRO 1         // a conditional move, which came with the Pentium Pro
#define PLANTED_SIGNALLING_COMPARE 2  // fcompp, which traps on a NaN where invalid is unmasked
#define PLANTED_CDECL 3               // leaves its argument on the stack for the caller to remove
#define PLANTED_CHOP_MODE 4           // leaves the FPU rounding toward zero
#define PLANTED_DENORMAL_STORE 5      // stores its argument again from the x87 stack
#define PLANTED_HOST_WORDS 6          // counts its calls in its TokenVar's host words
#define PLANTED_RESERVED_WORDS 7      // notes in its needle's reserved words whether the value is above 0
#define PLANTED_HIDES_ITS_NEEDLE 8    // sets bit 30 of its needle's image flags above the scale
#define PLANTED_FTST 9                // tests the value against zero with ftst, which traps on a NaN
#define PLANTED_FISTP 10              // stores the value as a whole number, which traps on a NaN

// The needle the callback's TokenVar lies in, as a callback that reaches beyond its argument
// finds it.
[[maybe_unused]] static NeedleElement* needle_of(TokenVar* variable) {
  return reinterpret_cast<NeedleElement*>(reinterpret_cast<char*>(variable) - offsetof(NeedleElement, variable));
}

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
#elif PLANTED_CASE == PLANTED_FISTP
// The value returned as it came, after a copy of it is stored as a whole number that nothing
// reads: the last FPU instruction, so that an invalid-operation a NaN raises there is still
// pending at the return, and traps at the host's next FPU instruction.
__asm__(
    ".text\n"
    ".globl __Z17fuel_needle_clampP8TokenVar@4\n"
    "__Z17fuel_needle_clampP8TokenVar@4:\n"
    "  movl 4(%esp), %eax\n"
    "  fldl 12(%eax)\n"
    "  subl $4, %esp\n"
    "  fld %st(0)\n"
    "  fistpl (%esp)\n"
    "  addl $4, %esp\n"
    "  ret $4\n");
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
#elif PLANTED_CASE == PLANTED_HOST_WORDS
  volatile uint32_t* calls = &variable->host_words[0];
  *calls = *calls + 1;
#elif PLANTED_CASE == PLANTED_RESERVED_WORDS
  volatile uint32_t* reserved = needle_of(variable)->reserved_words;
  reserved[0] = static_cast<uint32_t>(__builtin_isgreater(v, 0.0) ? 1 : 0);
#elif PLANTED_CASE == PLANTED_HIDES_ITS_NEEDLE
  if (__builtin_isgreater(v, 10000.0)) {
    volatile uint32_t* flags = &needle_of(variable)->head.image_flags;
    *flags = *flags | image_hidden;
  }
#elif PLANTED_CASE == PLANTED_FTST
  // Whether the value is below zero, by the signalling test; the status word is not used.
  unsigned short status = 0;
  __asm__ volatile("fldl %1\n\tftst\n\tfnstsw %0\n\tfstp %%st(0)" : "=a"(status) : "m"(variable->value));
  (void)status;
#endif
  if (__builtin_isgreater(v, 10000.0)) return 10000.0;
  if (__builtin_isless(v, 0.0) || __builtin_isunordered(v, v)) return 0.0;
  return v;
}
#endif
