/*
 * Draws each code as a number and pads it with zeros, so 42 becomes "000042" or "0042".
 */
#include "tables/codes.hpp"

#include <fmt/format.h>

#include "common/random.hpp"

namespace zel::tables {

std::string random_six_digit_code() { return fmt::format("{:06}", random_below(1'000'000)); }

std::string random_four_digit_code() { return fmt::format("{:04}", random_below(10'000)); }

}  // namespace zel::tables
