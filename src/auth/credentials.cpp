/*
 * Hashes and checks staff PINs and passwords. A PIN takes one SHA-256 over PIN and salt, and the
 * caller keeps that salt beside the hash. A password goes through bcrypt in run_crypt, which both
 * hashing and verification use; its stored text carries its own cost and salt, so nothing else
 * needs keeping. A failure while hashing a password becomes an ApiError, while a failed bcrypt run
 * during verification just answers false.
 */
#include "auth/credentials.hpp"

#include <crypt.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/loaded_library.hpp"
#include "common/random.hpp"
#include "common/same_bytes.hpp"
#include "common/text.hpp"
#include "platform/digest.hpp"

namespace zel::auth {
namespace {

constexpr int kBcryptCost = 12;
// "$2b$12$" is 7 characters, then 22 of salt and 31 of hash: 60.
constexpr std::size_t kBcryptLength = 60;
// A cost-12 hash of a text nobody types; only its cost matters.
constexpr std::string_view kDecoyHash = "$2b$12$azSza5139/fTi/dYmdcSO.n2eeNqd/c2Yh2PveaLvoENkH1kCcH4O";

bool is_bcrypt_char(char c) {
  return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "$2a$", "$2b$" or "$2y$", two cost digits, "$", then 53 characters of bcrypt's alphabet.
bool is_bcrypt_hash(std::string_view text) {
  // Must come first: the fixed indexes below rely on the length.
  if (text.size() != kBcryptLength) return false;
  if (text[0] != '$' || text[1] != '2' || text[3] != '$' || text[6] != '$') return false;
  if (text[2] != 'a' && text[2] != 'b' && text[2] != 'y') return false;
  if (text[4] < '0' || text[4] > '3' || text[5] < '0' || text[5] > '9') return false;
  for (std::size_t i = 7; i < text.size(); ++i) {
    if (!is_bcrypt_char(text[i])) return false;
  }
  return true;
}

// libxcrypt's bcrypt, loaded by the first password hashed or checked rather than by every start.
// Without it every hash fails as a refused one does.
struct Xcrypt {
  // decltype takes only the types from crypt.h and makes no call, so the program needs no link to
  // the library.
  decltype(&crypt_rn) crypt;
  decltype(&crypt_gensalt_rn) gensalt;
};

Xcrypt load_xcrypt() {
  void* library = open_library("libcrypt.so.1");
  Xcrypt x{};
  // Both functions must be found, or the throw keeps a half-filled Xcrypt from being used.
  if (library == nullptr || !find_function(library, "crypt_rn", x.crypt) ||
      !find_function(library, "crypt_gensalt_rn", x.gensalt)) {
    throw std::runtime_error("libcrypt.so.1 unavailable");
  }
  return x;
}

// crypt_rn of the password with a setting or a stored hash; empty when it refuses.
std::string run_crypt(std::string_view password, std::string_view setting) {
  const auto* x = load_once(&load_xcrypt);
  if (x == nullptr) return {};
  // crypt_data is tens of kilobytes, too much for a small thread stack, and make_unique zeroes it
  // as libxcrypt expects before a first use. One per call keeps concurrent hashes apart.
  const auto data = std::make_unique<crypt_data>();
  // The copies supply the ending NUL that a string_view does not promise.
  const std::string phrase(password);
  const std::string how(setting);
  const char* out = x->crypt(phrase.c_str(), how.c_str(), data.get(), sizeof(crypt_data));
  // libxcrypt marks failure with null or a text starting with "*", which no real hash does.
  if (out == nullptr || out[0] == '*') return {};
  return out;
}

}  // namespace

std::string new_pin_salt() { return new_id(); }

std::string sha256_hex(std::string_view bytes) {
  const auto digest = platform::sha256(bytes);
  if (!digest) throw std::runtime_error("SHA-256 indisponible");
  std::string out;
  out.reserve(digest->size() * 2);
  // Two digits per byte, zero-padded: 0x0a gives "0a", so 32 bytes make 64 characters.
  for (const unsigned char b : *digest) out += fmt::format("{:02x}", b);
  return out;
}

std::string hash_pin(std::string_view pin, std::string_view salt) {
  // PIN "1234" with salt "ab" hashes "1234ab". The order and the missing separator are part of the
  // stored format: changing either would stop every stored PIN from matching.
  std::string input(pin);
  input += salt;
  return sha256_hex(input);
}

bool pin_matches(std::string_view pin, std::string_view salt, std::string_view stored_hash) {
  return same_bytes(hash_pin(pin, salt), stored_hash);
}

void check_password(std::string_view password) {
  if (password.find('\0') != std::string_view::npos) {
    throw ApiError::bad_request("le mot de passe ne doit pas contenir de caractere nul");
  }
  if (password.empty()) throw ApiError::bad_request("le mot de passe ne doit pas etre vide");
  // The minimum counts code points and the maximum bytes: eight "é" pass as 8 code points in 16
  // bytes, while forty take 80 bytes and are refused below.
  if (code_point_count(password) < kMinPasswordLength) {
    throw ApiError::bad_request(
        fmt::format("le mot de passe doit contenir au moins {} caracteres", kMinPasswordLength));
  }
  if (password.size() > kMaxPasswordBytes) {
    throw ApiError::bad_request(fmt::format("le mot de passe ne doit pas depasser {} octets", kMaxPasswordBytes));
  }
}

std::string hash_password(std::string_view password) {
  check_password(password);
  std::array<unsigned char, 16> random{};
  try {
    random_bytes(random);
  } catch (const std::runtime_error& e) {
    throw ApiError::bad_request(e.what());
  }
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  const auto* x = load_once(&load_xcrypt);
  // Encodes prefix, cost and the 16 random bytes into one setting text, "$2b$12$" followed by 22
  // salt characters.
  if (x == nullptr || x->gensalt("$2b$", kBcryptCost, reinterpret_cast<const char*>(random.data()), random.size(),
                                 setting.data(), setting.size()) == nullptr) {
    throw ApiError::bad_request(std::strerror(errno));
  }
  // The result begins with that setting, which is how verify_password later recovers the cost and
  // salt.
  auto hash = run_crypt(password, setting.data());
  if (hash.empty()) throw ApiError::bad_request(std::strerror(errno));
  return hash;
}

bool verify_password(std::string_view password, std::string_view stored_hash) {
  if (!is_bcrypt_hash(stored_hash) || password.find('\0') != std::string_view::npos) {
    // The result is dropped on purpose: the run only spends the time, and even a password matching
    // the decoy must be refused.
    run_crypt(password, kDecoyHash);
    return false;
  }
  // The stored hash serves as the setting, so a hash made at another cost is recomputed at its own
  // cost and still verifies.
  const auto computed = run_crypt(password, stored_hash);
  return !computed.empty() && same_bytes(computed, stored_hash);
}

}  // namespace zel::auth
