#pragma once

#include <cstddef>
#include <string>

namespace zel {

// Cryptographically strong random bytes, written as lower-case hex.
std::string random_hex(std::size_t byte_count);

}  // namespace zel
