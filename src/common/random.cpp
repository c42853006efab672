#include "common/random.hpp"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace zel {

std::string random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("le generateur aleatoire du systeme a echoue");
  }
  std::string out;
  out.reserve(byte_count * 2);
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace zel
