#include "common/random.hpp"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace zel {

// The kernel's generator: the one OpenSSL's seeds itself from, without setting up its own.
void random_bytes(std::span<unsigned char> out) {
  while (!out.empty()) {
    const auto got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("le generateur aleatoire du systeme a echoue");
    out = out.subspan(static_cast<std::size_t>(got));
  }
}

std::string random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  random_bytes(bytes);
  std::string out;
  out.reserve(byte_count * 2);
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::uint32_t random_below(std::uint32_t bound) {
  if (bound == 0) throw std::invalid_argument("random_below: empty range");
  // The high half of draw * bound picks the number. Each number owns the same count of low
  // halves up to `zone` (zone + 1 is a multiple of bound), so a draw whose low half lies above
  // it is drawn again.
  const std::uint32_t zone = (bound << std::countl_zero(bound)) - 1;
  for (;;) {
    unsigned char bytes[4];
    random_bytes(bytes);
    const std::uint32_t draw = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                               std::uint32_t{bytes[3]} << 24;
    const std::uint64_t product = std::uint64_t{draw} * bound;
    if (static_cast<std::uint32_t>(product) <= zone) return static_cast<std::uint32_t>(product >> 32);
  }
}

}  // namespace zel
