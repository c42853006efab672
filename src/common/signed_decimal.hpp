#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zel {

// A signed decimal integer: an optional "+" or "-", then one or more ASCII digits and nothing
// else, within the signed 64-bit range ("-9223372036854775808" included). None otherwise:
// blanks, a fraction, an exponent, other digits, a sign alone.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

}  // namespace zel
