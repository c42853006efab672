#pragma once
// Text rules shared by the forms. Inputs are valid UTF-8 (they come from JSON).

#include <cstddef>
#include <string>
#include <string_view>

namespace zel {

// Without the Unicode white space (White_Space property) at both ends.
std::string trim_white_space(std::string_view text);

// The number of Unicode code points.
std::size_t code_point_count(std::string_view text);

// Trimmed, then lower-cased by the full Unicode mapping (a final capital sigma becomes "ς").
std::string normalize_email(std::string_view text);

// Every byte a tab or visible ASCII (0x20 to 0x7E): a header value that is readable as text.
bool is_visible_ascii(std::string_view text);

// The only test an address gets: it holds an "@" (an empty text does not).
bool looks_like_email(std::string_view text);

}  // namespace zel
