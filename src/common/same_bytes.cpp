#include "common/same_bytes.hpp"

#include <openssl/crypto.h>

namespace zel {

bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zel
