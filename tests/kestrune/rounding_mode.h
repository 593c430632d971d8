#pragma once
// Putting the FPU in one of its four rounding modes for the length of a scope. The win32 modules
// compute on the x87 unit, so there the control word's rounding bits are set directly; natively
// fesetround sets both the x87 unit and SSE.
#include <cstdint>

#if !defined(_WIN32)
#include <cfenv>
#include <cmath>
#endif

enum class RoundingMode { nearest, downward, upward, toward_zero };

inline const char* rounding_mode_name(RoundingMode mode) {
  switch (mode) {
    case RoundingMode::nearest: return "to nearest";
    case RoundingMode::downward: return "downward";
    case RoundingMode::upward: return "upward";
    case RoundingMode::toward_zero: return "toward zero";
  }
  return "?";
}

inline constexpr RoundingMode all_rounding_modes[] = {RoundingMode::nearest, RoundingMode::downward,
                                                      RoundingMode::upward, RoundingMode::toward_zero};

#if defined(_WIN32)
// x87 control word bits 10 and 11: 00 nearest, 01 down, 10 up, 11 toward zero.
inline uint16_t x87_control_word() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
inline void set_x87_control_word(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
inline uint16_t x87_rounding_bits(RoundingMode mode) { return static_cast<uint16_t>(static_cast<int>(mode) << 10); }
#else
inline int fenv_rounding(RoundingMode mode) {
  switch (mode) {
    case RoundingMode::nearest: return FE_TONEAREST;
    case RoundingMode::downward: return FE_DOWNWARD;
    case RoundingMode::upward: return FE_UPWARD;
    case RoundingMode::toward_zero: return FE_TOWARDZERO;
  }
  return FE_TONEAREST;
}
#endif

class RoundingModeScope {
 public:
  explicit RoundingModeScope(RoundingMode mode) {
#if defined(_WIN32)
    saved_ = x87_control_word();
    set_x87_control_word(static_cast<uint16_t>((saved_ & ~0x0C00) | x87_rounding_bits(mode)));
#else
    saved_ = std::fegetround();
    std::fesetround(fenv_rounding(mode));
#endif
  }
  ~RoundingModeScope() {
#if defined(_WIN32)
    set_x87_control_word(saved_);
#else
    std::fesetround(saved_);
#endif
  }
  RoundingModeScope(const RoundingModeScope&) = delete;
  RoundingModeScope& operator=(const RoundingModeScope&) = delete;

 private:
#if defined(_WIN32)
  uint16_t saved_;
#else
  int saved_;
#endif
};

// A value rounded to a whole number by the FPU in its current mode, to show that a scope took
// effect on the unit the modules compute on.
inline double fpu_round(double value) {
#if defined(_WIN32)
  double result;
  asm volatile("fldl %1\n\tfrndint\n\tfstpl %0" : "=m"(result) : "m"(value));
  return result;
#else
  volatile double v = value;  // kept from folding, so the rounding happens at run time
  return std::nearbyint(v);
#endif
}
