#pragma once

#include <string>
#include <string_view>

namespace zel::http {

// What a plus sign means: itself in a path, a space in a form's text.
enum class PlusSign { Literal, Space };

// "%" with two hexadecimal digits becomes the byte they write; any other "%" stays as it is.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::Literal);

}  // namespace zel::http
