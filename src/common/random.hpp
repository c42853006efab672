#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zel {

// Fills `out` with cryptographically strong random bytes; throws std::runtime_error when the
// system cannot give them.
void random_bytes(std::span<unsigned char> out);

// Cryptographically strong random bytes, written as lower-case hex.
std::string random_hex(std::size_t byte_count);

// A number drawn uniformly from 0 to bound - 1 (bound at least 1) from the same source, without
// modulo bias.
std::uint32_t random_below(std::uint32_t bound);

}  // namespace zel
