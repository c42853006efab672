/*
 * Creates, normalises and hashes the recovery code, and keeps the hash in the settings document.
 * Storing and checking both go through hash_recovery_code, so a typed code matches whatever its
 * case or separators. ensure_recovery_code ties the pieces together at start-up and relies on the
 * store's update for the final check.
 */
#include "recovery/recovery_code.hpp"

#include <array>

#include "auth/credentials.hpp"
#include "common/api_error.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/random.hpp"
#include "db/write.hpp"
#include "settings/lookup.hpp"

namespace zel::recovery {
namespace {

constexpr std::size_t kGroups = 4;
constexpr std::size_t kGroupLength = 6;

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string generate_recovery_code() {
  static_assert(kCodeAlphabet.size() == 32, "a byte's low five bits pick a character uniformly");
  std::array<unsigned char, kGroups * kGroupLength> draws{};
  random_bytes(draws);
  std::string code;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    // Dashes go before positions 6, 12 and 18, so 24 characters become 27.
    if (i > 0 && i % kGroupLength == 0) code += '-';
    code += kCodeAlphabet[draws[i] & 31];
  }
  return code;
}

std::string normalize_recovery_code(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Explicit ASCII ranges keep the result independent of the locale: "abcd-ef 23" becomes
    // "ABCDEF23". Text without letters or digits becomes empty.
    if (!is_ascii_alnum(c)) continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::string hash_recovery_code(std::string_view text) { return auth::sha256_hex(normalize_recovery_code(text)); }

bool has_recovery_code_hash(const nlohmann::json& document) {
  return settings::setting_at(document, {"security", "recovery_code_hash"}).is_string();
}

void set_recovery_section(nlohmann::json& document, const std::string& hash, const Clock& clock) {
  if (!document.is_object()) document = nlohmann::json::object();
  // The whole section is assigned, so any other member of "security" is dropped; the rest of the
  // document stays.
  document["security"] = {{"recovery_code_hash", hash}, {"recovery_code_created_at", now_rfc3339(clock)}};
}

void ensure_recovery_code(settings::SettingsStore& store) {
  try {
    // Read first: every start but the first finds it, without the write lock.
    if (has_recovery_code_hash(*store.effective())) return;
    store.update([&store](db::Write&, nlohmann::json& document) {
      // Looked at again inside the update, since another writer may have stored a hash after the
      // first read. Returning false leaves that hash in place.
      if (has_recovery_code_hash(document)) return false;
      set_recovery_section(document, hash_recovery_code(generate_recovery_code()), store.clock());
      return true;
    });
  } catch (const ApiError& e) {  // a stored text that cannot be read, kept as it is
    logger()->error("Zel Davud: code de recuperation non cree: {}", e.message);
  }
}

}  // namespace zel::recovery
