#pragma once

#include <string>

namespace zel {

// A new random UUID version 4, hyphenated lower-case text.
std::string new_id();

}  // namespace zel
