#include "common/random.hpp"

#include <openssl/rand.h>

#include <bit>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace zel {
namespace {

void fill_random(unsigned char* bytes, std::size_t count) {
  if (RAND_bytes(bytes, static_cast<int>(count)) != 1) {
    throw std::runtime_error("le generateur aleatoire du systeme a echoue");
  }
}

}  // namespace

std::string random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  fill_random(bytes.data(), bytes.size());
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
    fill_random(bytes, sizeof bytes);
    const std::uint32_t draw = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                               std::uint32_t{bytes[3]} << 24;
    const std::uint64_t product = std::uint64_t{draw} * bound;
    if (static_cast<std::uint32_t>(product) <= zone) return static_cast<std::uint32_t>(product >> 32);
  }
}

}  // namespace zel
