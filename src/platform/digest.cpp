/*
 * Computes SHA-2 digests and an HMAC through function pointers looked up in libcrypto at run time.
 * The public functions get their pointers from crypto() and return an empty optional when it has
 * none to give. sha256 and sha384 share digest_of, which learns the algorithm from a pointer to a
 * member of Crypto.
 */
#include "platform/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>

#include <stdexcept>
#include <string>

#include "common/loaded_library.hpp"

namespace zel::platform {
namespace {

// Typed from its own header; nothing here refers to the library, so the linker leaves it out.
struct Crypto {
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_sha384) sha384;
  decltype(&EVP_Digest) digest;
  decltype(&HMAC) hmac;
};

Crypto load_crypto() {
  // The major version comes from the headers that typed the pointers, so the library opened
  // matches them: major 3 asks for libcrypto.so.3.
  const auto file = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
  void* library = open_library(file.c_str());
  Crypto c{};
  // One missing function fails the whole load, so a returned Crypto has all its pointers set.
  if (library == nullptr || !find_function(library, "EVP_sha256", c.sha256) ||
      !find_function(library, "EVP_sha384", c.sha384) || !find_function(library, "EVP_Digest", c.digest) ||
      !find_function(library, "HMAC", c.hmac)) {
    throw std::runtime_error(file + " unavailable");
  }
  return c;
}

const Crypto* crypto() { return load_once(&load_crypto); }

template <class Digest>
std::optional<Digest> digest_of(std::string_view bytes, decltype(&EVP_sha256) Crypto::*kind) {
  const auto* c = crypto();
  if (c == nullptr) return std::nullopt;
  Digest out{};
  unsigned int length = 0;
  // EVP_Digest returns 1 on success. The length must also equal the array's size, 32 or 48 bytes,
  // so a digest that does not fill Digest exactly is never returned.
  if (c->digest(bytes.data(), bytes.size(), out.data(), &length, (c->*kind)(), nullptr) != 1 || length != out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<Sha256> sha256(std::string_view bytes) { return digest_of<Sha256>(bytes, &Crypto::sha256); }

std::optional<Sha384> sha384(std::string_view bytes) { return digest_of<Sha384>(bytes, &Crypto::sha384); }

std::optional<Sha256> hmac_sha256(std::string_view key, std::string_view message) {
  const auto* c = crypto();
  if (c == nullptr) return std::nullopt;
  Sha256 out{};
  unsigned int length = 0;
  // HMAC reports failure with a null pointer, unlike EVP_Digest, and takes the key length as an
  // int, hence the cast.
  if (c->hmac(c->sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &length) == nullptr ||
      length != out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace zel::platform
