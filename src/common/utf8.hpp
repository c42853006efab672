#pragma once

#include <string>
#include <string_view>

namespace zel {

bool is_valid_utf8(std::string_view text);

// The text with every byte that starts no valid sequence replaced by U+FFFD.
std::string with_invalid_utf8_replaced(std::string_view text);

}  // namespace zel
