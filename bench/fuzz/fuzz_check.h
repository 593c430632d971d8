#pragma once
// A fuzz target's check of what a reader or writer promises: a broken promise stops the run
// as a crash, which libFuzzer keeps as the input that did it.

namespace bench::fuzz {

inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace bench::fuzz
