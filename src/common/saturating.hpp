#pragma once
// A floating-point figure read back as an integer, for sums of rows that may pass the 64-bit
// range: each bound stands for anything past it, and NaN for 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace zel {

inline std::int64_t saturated_int64(double value) {
  using Limits = std::numeric_limits<std::int64_t>;
  if (std::isnan(value)) return 0;
  // 2^63 is the first double past the maximum; -2^63 is the minimum itself.
  if (value >= 0x1p63) return Limits::max();
  if (value <= -0x1p63) return Limits::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace zel
