#include "seed/secrets.hpp"

#include <openssl/rand.h>

#include <stdexcept>
#include <string_view>

namespace zel::seed {
namespace {

// Each character drawn uniformly: bytes that would favour the first characters are redrawn.
std::string random_text(std::string_view alphabet, std::size_t length) {
  const std::size_t limit = 256 - 256 % alphabet.size();
  std::string out;
  while (out.size() < length) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("le generateur aleatoire du systeme a echoue");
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
