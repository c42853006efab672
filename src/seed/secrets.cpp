#include "seed/secrets.hpp"

#include <string_view>

#include "common/random.hpp"

namespace zel::seed {
namespace {

// Each character drawn uniformly: bytes that would favour the first characters are redrawn.
std::string random_text(std::string_view alphabet, std::size_t length) {
  const std::size_t limit = 256 - 256 % alphabet.size();
  std::string out;
  while (out.size() < length) {
    unsigned char bytes[32];
    random_bytes(bytes);
    for (unsigned char b : bytes) {
      if (b < limit && out.size() < length) out += alphabet[b % alphabet.size()];
    }
  }
  return out;
}

}  // namespace

std::string generate_password() { return random_text("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789", 12); }

std::string generate_pin() { return random_text("0123456789", 8); }

}  // namespace zel::seed
