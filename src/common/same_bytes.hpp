#pragma once

#include <string_view>

namespace zel {

// Compares secrets in a time that does not tell how many leading bytes matched.
bool same_bytes(std::string_view a, std::string_view b);

}  // namespace zel
